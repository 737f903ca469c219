// The page "抓取网址" in the real window, offscreen, through its buttons. Prints `name value unit`
// lines; times are medians of several runs, each taken in turn with its baseline.
//
//   coverage_bench --runs N FILE DIR    coverage_1g_vs_grep, sitemap_1m_vs_xmllint,
//                                       coverage_list_1m_vs_grep and coverage_max_event_gap_ms;
//                                       DIR holds the generator's sitemaps (sitemap-index.xml)
//   coverage_bench --memory FILE DIR    coverage_peak_rss_vs_size: the whole process after load,
//                                       list and analysis
#include "BenchDialogs.h"
#include "BenchFigures.h"
#include "ui/common/Dialogs.h"
#include "ui/form/Unit1.h"
#include "ui/coverage/CoveragePage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using bench::longestEventGapMs;
using bench::median;
using bench::print;
using bench::procStatusKib;
using bench::secondsOf;
using bench::secondsOfCommand;

void waitFor(CoveragePage *page)
{
    if (!page->waitUntilIdle(600000)) {
        std::fprintf(stderr, "the page did not end its work\n");
        std::exit(1);
    }
}

// From the click to the filled page.
double analyse(CoveragePage *page)
{
    return secondsOf([&] {
        page->ButtonAnalyse->click();
        waitFor(page);
    });
}

double import(CoveragePage *page, const QString &index)
{
    return secondsOf([&] {
        page->importFiles({ index });
        waitFor(page);
    });
}

int figures(int runs, const QString &file, const QString &dir)
{
    BenchDialogs boxes;
    setDialogs(&boxes);
    TForm1 form;
    form.show();
    boxes.path = file;
    form.IIS1Click();
    CoveragePage *page = form.UrlCoveragePage;
    const QString index = QDir(dir).filePath(u"sitemap-index.xml"_s);
    const QByteArray grep = "grep -c -i -F baiduspider '" + QFile::encodeName(file) + "' | cat";
    QByteArray xmllint = "xmllint --stream --noout";
    for (const QFileInfo &sitemap : QDir(dir).entryInfoList({ u"sitemap-*.xml"_s }, QDir::Files, QDir::Name)) {
        if (sitemap.fileName() != u"sitemap-index.xml"_s)
            xmllint += " '" + QFile::encodeName(sitemap.filePath()) + "'";
    }

    // The import first, while no result is shown (one would be analysed again with the new list).
    std::vector<double> ours, theirs, imports, lints, withList, theirsWithList;
    import(page, index); // untimed: the first reading of the files
    for (int i = 0; i < runs; ++i) {
        lints.push_back(secondsOfCommand(xmllint));
        imports.push_back(import(page, index));
    }
    print("sitemap_1m_vs_xmllint", median(imports) / median(lints), "ratio");
    std::fprintf(stderr, "list of %lld URLs\n", static_cast<long long>(page->urlList()->size()));

    analyse(page); // untimed: the first touch of the store's pages
    for (int i = 0; i < runs; ++i) {
        theirsWithList.push_back(secondsOfCommand(grep));
        withList.push_back(analyse(page));
    }
    print("coverage_list_1m_vs_grep", median(withList) / median(theirsWithList), "ratio");
    std::fprintf(stderr, "%s\n", qPrintable(page->SummaryLabel->text()));

    page->ButtonClearClick(); // analyses again, without the list
    waitFor(page);
    for (int i = 0; i < runs; ++i) {
        theirs.push_back(secondsOfCommand(grep));
        ours.push_back(analyse(page));
    }
    print("coverage_1g_vs_grep", median(ours) / median(theirs), "ratio");

    // Each run's longest stretch without events, over an import and an analysis; the median of those.
    std::vector<double> gaps;
    for (int i = 0; i < runs; ++i) {
        gaps.push_back(longestEventGapMs([&] {
            page->importFiles({ index });
            waitFor(page);
            page->ButtonAnalyse->click();
            waitFor(page);
        }));
    }
    print("coverage_max_event_gap_ms", median(gaps), "ms");
    setDialogs(nullptr);
    return 0;
}

int memory(const QString &file, const QString &dir)
{
    BenchDialogs boxes;
    setDialogs(&boxes);
    TForm1 form;
    form.show();
    boxes.path = file;
    form.IIS1Click();
    CoveragePage *page = form.UrlCoveragePage;
    import(page, QDir(dir).filePath(u"sitemap-index.xml"_s));
    analyse(page);
    print("coverage_peak_rss_vs_size", double(procStatusKib("VmHWM:")) * 1024 / double(QFileInfo(file).size()), "ratio");
    setDialogs(nullptr);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args[1] == u"--memory")
        return memory(args[2], args[3]);
    if (args.size() == 5 && args[1] == u"--runs")
        return figures(std::max(1, args[2].toInt()), args[3], args[4]);
    std::fprintf(stderr, "usage: coverage_bench --runs N FILE DIR | coverage_bench --memory FILE DIR\n");
    return 2;
}
