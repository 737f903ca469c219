// The window on a log in the form that the environment chose (OSTREVAN_STORE_FORM=index keeps the
// text on disk, =memory reads it in), offscreen, through its handlers. Prints `name value unit`
// lines named after the form; times are medians of several runs, each taken in turn with its
// baseline from the same run.
//
//   disk_bench --runs N FILE      range view near the end, keyword search, crawler report
//   disk_bench --steps FILE CSV   one session: load, a page near the end, the search for
//                                 Baiduspider, the report, the export of the search's rows into CSV;
//                                 prints what each step counted and the process's peak address space
#include "BenchDialogs.h"
#include "BenchFigures.h"
#include "core/store/LogStore.h"
#include "ui/common/Dialogs.h"
#include "ui/common/UiTexts.h"
#include "ui/form/Unit1.h"
#include "ui/report/CrawlerReportModel.h"
#include "ui/report/CrawlerReportPage.h"
#include "ui/tables/TableActions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using bench::median;
using bench::print;
using bench::procStatusKib;
using bench::secondsOf;
using bench::secondsOfCommand;
using bench::longestEventGapMs;

// CPU seconds (user and system) of this process, or of its ended children.
double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// "index_" or "memory_", after the form that the environment asks for.
std::string formPrefix()
{
    return qgetenv("OSTREVAN_STORE_FORM") == "memory" ? "memory_" : "index_";
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Loads `file` through the menu command; ends the run when the store is not in the form asked for.
void load(TForm1 &form, BenchDialogs &boxes, const QString &file)
{
    boxes.path = file;
    form.IIS1Click();
    if (!form.LogLines)
        fail("the log did not load");
    const bool onDisk = !form.LogLines->text().inMemory();
    if (onDisk != (formPrefix() == "index_"))
        fail("the log was loaded in the other form");
}

// The range view of the 100 lines that start `fromEnd` lines before the end, to the painted table.
void showPage(TForm1 &form, qint64 fromEnd)
{
    const qint64 from = std::max<qint64>(0, form.LogLines->lineCount() - fromEnd);
    form.Edit_FID->setText(QString::number(from));
    form.Edit_EID->setText(QString::number(from + 100));
    form.ButtonReadIDClick();
    // The rows are read for painting only now, from the file for a log kept on disk.
    form.ListView1->viewport()->repaint();
    QCoreApplication::processEvents();
}

void search(TForm1 &form, const QString &keyword)
{
    form.Edit_SearchKey->setText(keyword);
    form.Button3Click();
    form.ListView1->viewport()->repaint();
    QCoreApplication::processEvents();
}

void report(TForm1 &form)
{
    form.ReportPage->ButtonReport->click();
    if (!form.ReportPage->waitForReport(1800000))
        fail("the report did not end");
}

int figures(int runs, const QString &file)
{
    const std::string prefix = formPrefix();
    BenchDialogs boxes;
    setDialogs(&boxes);
    TForm1 form;
    form.show();
    load(form, boxes, file);

    // A different page each run, all near the end, so that no piece the program keeps of the last
    // page serves the next; the file itself is in the page cache.
    // On a busy machine the CPU time tells what the page costs apart from the wait for a core.
    std::vector<double> page, pageCpu, handler;
    for (int i = 0; i < runs; ++i) {
        const double cpu = cpuSeconds(RUSAGE_SELF);
        page.push_back(secondsOf([&] { showPage(form, 100 * (i + 2)); }));
        pageCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu);
        handler.push_back(secondsOf([&] { form.ButtonReadIDClick(); }));
    }
    if (form.ListView1->model()->rowCount() != 100)
        fail("the page does not hold 100 rows");
    print(prefix + "range_view_1g_ms", median(page) * 1000, "ms");
    std::fprintf(stderr, "%srange_view_1g_ms: %.1f..%.1f ms, CPU %.1f ms; the same page again, its handler alone: %.1f ms\n",
                 prefix.c_str(), *std::min_element(page.begin(), page.end()) * 1000,
                 *std::max_element(page.begin(), page.end()) * 1000, median(pageCpu) * 1000, median(handler) * 1000);

    const QByteArray grep = "grep -c -i -F baiduspider '" + QFile::encodeName(file) + "' | cat";
    double longestGap = 0;
    auto compare = [&](const std::string &name, const std::function<void()> &command) {
        command(); // untimed: the first touch of the program's own memory for it
        std::vector<double> ours, theirs, oursCpu, theirsCpu;
        for (int i = 0; i < runs; ++i) {
            const double children = cpuSeconds(RUSAGE_CHILDREN);
            theirs.push_back(secondsOfCommand(grep));
            theirsCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - children);
            const double self = cpuSeconds(RUSAGE_SELF);
            ours.push_back(secondsOf([&] { longestGap = std::max(longestGap, longestEventGapMs(command)); }));
            oursCpu.push_back(cpuSeconds(RUSAGE_SELF) - self);
        }
        print(name, median(ours) / median(theirs), "ratio");
        std::fprintf(stderr, "%s: ours %.3f s (%.3f..%.3f, CPU %.3f s), grep %.3f s (%.3f..%.3f, CPU %.3f s)\n",
                     name.c_str(), median(ours), *std::min_element(ours.begin(), ours.end()),
                     *std::max_element(ours.begin(), ours.end()), median(oursCpu), median(theirs),
                     *std::min_element(theirs.begin(), theirs.end()), *std::max_element(theirs.begin(), theirs.end()),
                     median(theirsCpu));
    };
    compare(prefix + "search_baidu_1g_vs_grep", [&] { search(form, u"Baiduspider"_s); });
    compare(prefix + "report_1g_vs_grep", [&] { report(form); });
    print(prefix + "max_event_gap_ms", longestGap, "ms");
    setDialogs(nullptr);
    return 0;
}

long long reportedBaiduRecords(TForm1 &form)
{
    // Row 0 is the first crawler of the table, Baiduspider; its records are in the column of that
    // caption, wherever the summary puts it.
    const QAbstractItemModel *summary = form.ReportPage->summaryModel();
    for (int column = 0; column < summary->columnCount(); ++column) {
        if (summary->headerData(column, Qt::Horizontal).toString() != UiTexts::ReportRecordsColumn)
            continue;
        bool ok = false;
        const long long count = summary->index(0, column).data().toString().toLongLong(&ok);
        return ok ? count : -1;
    }
    return -1;
}

int steps(const QString &file, const QString &csv)
{
    BenchDialogs boxes;
    setDialogs(&boxes);
    TForm1 form;
    form.show();
    boxes.path = file;
    // As the menu runs it: a load that fails shows its box, which ends the run.
    form.runCommand(&TForm1::IIS1Click);
    if (!form.LogLines)
        fail("the log did not load");
    const long long lines = form.LogLines->lineCount() + LogStore::HeaderLines;

    showPage(form, 150);
    const long long page = form.ListView1->model()->rowCount();

    search(form, u"Baiduspider"_s);
    const long long found = form.ListView1->model()->rowCount();

    report(form);
    const long long reported = reportedBaiduRecords(form);

    boxes.exportPath = csv;
    form.ListView1Actions->exportTable();
    while (form.ListView1Actions->busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();

    std::printf("form %s lines %lld page %lld search %lld report %lld vmpeak_kib %lld hwm_kib %lld\n",
                form.LogLines->text().inMemory() ? "memory" : "index", lines, page, found, reported,
                procStatusKib("VmPeak:"), procStatusKib("VmHWM:"));
    setDialogs(nullptr);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == u"--runs")
        return figures(std::max(1, args[2].toInt()), args[3]);
    if (args.size() == 4 && args[1] == u"--steps")
        return steps(args[2], args[3]);
    std::fprintf(stderr, "usage: disk_bench --runs N FILE | disk_bench --steps FILE CSV\n");
    return 2;
}
