// The crawler report in the real window, offscreen, through its button. Prints `name value unit`
// lines; times are medians of several runs, each taken in turn with its baseline.
//
//   report_bench --runs N FILE   report_1g_vs_grep and report_max_event_gap_ms on FILE
//   report_bench --memory FILE   report_peak_rss_vs_size: the whole process after load and report
//   report_bench --mixed N FILE...   report_mixed_fields_1g_vs_grep: the report on a set of files whose
//                                    field lists differ, against grep over the same files
//   report_bench --proxy N FILE  report_proxy_1g_vs_plain and report_proxy_1g_vs_grep: the report by
//                                client addresses from X-Forwarded-For against the same log's by c-ip
#include "BenchDialogs.h"
#include "BenchFigures.h"
#include "core/clientaddr/TrustedProxies.h"
#include "ui/clientaddr/ClientAddressBar.h"
#include "ui/common/Dialogs.h"
#include "ui/form/Unit1.h"
#include "ui/report/CrawlerReportPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using bench::median;
using bench::print;
using bench::procStatusKib;
using bench::secondsOfCommand;

// From the click to the filled page.
double reportSeconds(TForm1 &form)
{
    QElapsedTimer timer;
    timer.start();
    form.ReportPage->ButtonReport->click();
    if (!form.ReportPage->waitForReport(600000)) {
        std::fprintf(stderr, "the report did not end\n");
        std::exit(1);
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

int figures(int runs, const QString &file)
{
    BenchDialogs boxes;
    setDialogs(&boxes);
    TForm1 form;
    form.show();
    boxes.path = file;
    form.IIS1Click();
    reportSeconds(form); // untimed: the first touch of the store's pages

    const QByteArray grep = "grep -c -i -F baiduspider '" + QFile::encodeName(file) + "' | cat";
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        theirs.push_back(secondsOfCommand(grep));
        ours.push_back(reportSeconds(form));
    }
    print("report_1g_vs_grep", median(ours) / median(theirs), "ratio");

    // The longest wait of a 1 ms timer while reports run: the window's responsiveness.
    double longest = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.nsecsElapsed();
        qint64 gap = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            gap = std::max(gap, now - last);
            last = now;
        });
        ticker.start();
        last = clock.nsecsElapsed();
        reportSeconds(form);
        QCoreApplication::processEvents();
        gap = std::max(gap, clock.nsecsElapsed() - last);
        longest = std::max(longest, double(gap) / 1e6);
    }
    print("report_max_event_gap_ms", longest, "ms");
    setDialogs(nullptr);
    return 0;
}

int memory(const QString &file)
{
    BenchDialogs boxes;
    setDialogs(&boxes);
    TForm1 form;
    form.show();
    boxes.path = file;
    form.IIS1Click();
    reportSeconds(form);
    print("report_peak_rss_vs_size", double(procStatusKib("VmHWM:")) * 1024 / double(QFileInfo(file).size()), "ratio");
    setDialogs(nullptr);
    return 0;
}

int mixed(int runs, const QStringList &files)
{
    BenchDialogs boxes;
    setDialogs(&boxes);
    TForm1 form;
    form.show();
    form.openFiles(files);
    reportSeconds(form); // untimed: the first touch of the store's pages

    QByteArray grep = "grep -c -i -F baiduspider";
    for (const QString &file : files)
        grep += " '" + QFile::encodeName(file) + "'";
    grep += " | cat";
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        theirs.push_back(secondsOfCommand(grep));
        ours.push_back(reportSeconds(form));
    }
    print("report_mixed_fields_1g_vs_grep", median(ours) / median(theirs), "ratio");
    setDialogs(nullptr);
    return 0;
}

int proxy(int runs, const QString &file)
{
    BenchDialogs boxes;
    setDialogs(&boxes);
    TForm1 form;
    form.show();
    boxes.path = file;
    form.IIS1Click();
    // The edges of the generator's --behind-proxy log, as a user's prefixes (no list is fetched here).
    setTrustedProxies(makeTrustedProxies({}, UserProxySettings { { u"104.16.0.0/13"_s, u"104.24.0.0/14"_s, u"162.158.0.0/15"_s,
                                                                   u"172.64.0.0/13"_s, u"108.162.192.0/18"_s,
                                                                   u"141.101.64.0/18"_s, u"173.245.48.0/20"_s,
                                                                   u"188.114.96.0/20"_s, u"190.93.240.0/20"_s,
                                                                   u"197.234.240.0/22"_s, u"198.41.128.0/17"_s,
                                                                   u"103.21.244.0/22"_s, u"103.22.200.0/22"_s,
                                                                   u"103.31.4.0/22"_s, u"131.0.72.0/22"_s },
                                                                 {} }));
    ClientAddressBar *bar = form.ReportPage->ClientBar;
    const auto choose = [bar](ClientAddressChoice::Mode mode) {
        bar->setChoice(ClientAddressChoice { mode, mode == ClientAddressChoice::Mode::Field ? u"X-Forwarded-For"_s : QString(), false });
    };
    choose(ClientAddressChoice::Mode::Field);
    reportSeconds(form); // untimed: the first touch of the store's pages

    const QByteArray grep = "grep -c -i -F baiduspider '" + QFile::encodeName(file) + "' | cat";
    std::vector<double> field, plain, theirs;
    for (int i = 0; i < runs; ++i) {
        theirs.push_back(secondsOfCommand(grep));
        choose(ClientAddressChoice::Mode::CIp);
        plain.push_back(reportSeconds(form));
        choose(ClientAddressChoice::Mode::Field);
        field.push_back(reportSeconds(form));
    }
    print("report_proxy_1g_vs_plain", median(field) / median(plain), "ratio");
    print("report_proxy_1g_vs_grep", median(field) / median(theirs), "ratio");
    setDialogs(nullptr);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args[1] == u"--memory")
        return memory(args[2]);
    if (args.size() == 4 && args[1] == u"--runs")
        return figures(std::max(1, args[2].toInt()), args[3]);
    if (args.size() == 4 && args[1] == u"--proxy")
        return proxy(std::max(1, args[2].toInt()), args[3]);
    if (args.size() >= 4 && args[1] == u"--mixed")
        return mixed(std::max(1, args[2].toInt()), args.mid(3));
    std::fprintf(stderr, "usage: report_bench --runs N FILE | report_bench --memory FILE | report_bench --mixed N FILE...\n");
    return 2;
}
