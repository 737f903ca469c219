// The page "来源分析" in the real window, offscreen, through its button. Prints `name value unit`
// lines; times are medians of several runs, each taken in turn with its baseline.
//
//   referrals_bench --runs N FILE    referrals_1g_vs_grep: from the click to the filled page,
//                                    against grep -c -i -F baiduspider; referrals_max_event_gap_ms
#include "BenchDialogs.h"
#include "BenchFigures.h"
#include "ui/common/Dialogs.h"
#include "ui/form/Unit1.h"
#include "ui/referrals/ReferralsPage.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <cstdio>
#include <vector>

namespace {

using bench::longestEventGapMs;
using bench::median;
using bench::print;
using bench::secondsOf;
using bench::secondsOfCommand;

double analyse(ReferralsPage *page)
{
    return secondsOf([&] {
        page->ButtonAnalyse->click();
        if (!page->waitUntilIdle(600000)) {
            std::fprintf(stderr, "the page did not end its work\n");
            std::exit(1);
        }
    });
}

int figures(int runs, const QString &file)
{
    BenchDialogs boxes;
    setDialogs(&boxes);
    TForm1 form;
    form.show();
    boxes.path = file;
    form.IIS1Click();
    ReferralsPage *page = form.ReferralPage;
    form.PageControl1->setCurrentWidget(page);
    const QByteArray grep = "grep -c -i -F baiduspider '" + QFile::encodeName(file) + "' | cat";
    analyse(page); // untimed: the first touch of the store's pages
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        theirs.push_back(secondsOfCommand(grep));
        ours.push_back(analyse(page));
    }
    print("referrals_1g_vs_grep", median(ours) / median(theirs), "ratio");
    std::fprintf(stderr, "referrals: %.3f s, grep: %.3f s; %s\n", median(ours), median(theirs),
                 qPrintable(form.statusPanel(2)->text()));
    std::vector<double> gaps;
    for (int i = 0; i < runs; ++i)
        gaps.push_back(longestEventGapMs([&] { analyse(page); }));
    print("referrals_max_event_gap_ms", median(gaps), "ms");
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
    std::fprintf(stderr, "usage: referrals_bench --runs N FILE\n");
    return 2;
}
