// Drives the real window offscreen through its handlers on generated logs and prints one
// `name value unit` line per figure, each time the median of several runs taken in turn with its
// baseline from the same run.
//
//   ui_bench --runs N --work DIR   figures on DIR/1g.log (and a small log it writes into DIR)
//   ui_bench --memory FILE        memory of a whole session on FILE in a fresh process
//   ui_bench --tables N DIR       sort and export of the "GET" rows of DIR/1g.log
#include "BenchDialogs.h"
#include "BenchFigures.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"
#include "ui/common/Dialogs.h"
#include "ui/form/Unit1.h"
#include "ui/tables/LogTableModel.h"
#include "ui/tables/TableActions.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using bench::median;
using bench::print;
using bench::procStatusKib;
using bench::secondsOf;
using bench::secondsOfCommand;
using bench::longestEventGapMs;

// One session in a fresh process, as a user would have it: load, the first page, the search with
// the most rows, a crawler. Prints the memory that the search added per row shown and the peak.
int sessionRun(const QString &file)
{
    BenchDialogs boxes;
    setDialogs(&boxes);
    TForm1 form;
    form.show();
    boxes.path = file;
    form.IIS1Click();
    QCoreApplication::processEvents();
    const long long before = procStatusKib("VmRSS:");
    form.Edit_SearchKey->setText(u"GET"_s);
    form.Button3Click();
    QCoreApplication::processEvents();
    const long long after = procStatusKib("VmRSS:");
    const auto *model = static_cast<const LogTableModel *>(form.ListView1->model());
    // The whole process's growth, and the rows' own part of it; the rest is the view's header.
    print("search_bytes_per_row", double(after - before) * 1024 / model->rowCount(), "bytes");
    print("search_model_bytes_per_row", double(model->rowMemoryBytes()) / model->rowCount(), "bytes");
    form.Button_ReadSpiderClick();
    print("window_peak_rss_vs_size", double(procStatusKib("VmHWM:")) * 1024 / double(QFileInfo(file).size()), "ratio");
    setDialogs(nullptr);
    return 0;
}

int figures(int runs, const QString &work)
{
    const QString big = work + u"/1g.log"_s;
    const QByteArray bigNative = QFile::encodeName(big);
    const QString small = work + u"/small.log"_s;
    {
        QFile in(big), out(small);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return 2;
        out.write(in.read(64 * 1024)); // the first records of the same log
    }

    BenchDialogs boxes;
    setDialogs(&boxes);
    TForm1 form;
    form.show();

    // The load through the window, to the first page shown, against the core's load alone. One
    // untimed round first: the first big allocations of a process pay for the system's huge pages.
    // Nine rounds a run: a load takes some 40 ms on many cores, loads of the same file vary by a
    // quarter on a virtual machine, and about one in eight takes twice as long. Each timed load
    // comes right after an untimed one of the same kind, so that both find the memory that a load
    // just gave back: memory given back a while before costs this machine's host its first touch
    // again, which fell now on one side and now on the other.
    std::vector<double> window, core;
    boxes.path = big;
    for (int i = -1; i < 9 * runs; ++i) {
        loadLogFile(big);
        if (i >= 0)
            core.push_back(secondsOf([&] { loadLogFile(big); }));
        form.IIS1Click();
        if (i >= 0)
            window.push_back(secondsOf([&] { form.IIS1Click(); }));
    }
    print("load_window_1g_vs_core", median(window) / median(core), "ratio");

    // A page of 100 lines costs the same on a small log and on a big one.
    std::vector<double> rangeBig, rangeSmall;
    for (int i = 0; i < runs; ++i)
        rangeBig.push_back(secondsOf([&] { form.ButtonReadIDClick(); }));
    boxes.path = small;
    form.IIS1Click();
    for (int i = 0; i < runs; ++i)
        rangeSmall.push_back(secondsOf([&] { form.ButtonReadIDClick(); }));
    print("range_view_1g_ms", median(rangeBig) * 1000, "ms");
    print("range_view_small_ms", median(rangeSmall) * 1000, "ms");

    boxes.path = big;
    form.IIS1Click();
    double longestGap = 0;
    auto compare = [&](const char *name, const QByteArray &grep, const std::function<void()> &command) {
        std::vector<double> ours, theirs;
        for (int i = 0; i < runs; ++i) {
            theirs.push_back(secondsOfCommand(grep + " '" + bigNative + "' | cat"));
            ours.push_back(secondsOf([&] { longestGap = std::max(longestGap, longestEventGapMs(command)); }));
        }
        print(name, median(ours) / median(theirs), "ratio");
    };
    compare("search_baidu_1g_vs_grep", "grep -c -i -F baiduspider", [&] {
        form.Edit_SearchKey->setText(u"Baiduspider"_s);
        form.Button3Click();
    });
    compare("search_get_1g_vs_grep", "grep -c -F GET", [&] {
        form.Edit_SearchKey->setText(u"GET"_s);
        form.Button3Click();
    });
    const char *crawlerNames[] = { "crawler_baidu_1g_vs_grep", "crawler_google_1g_vs_grep", "crawler_sogou_1g_vs_grep",
                                   "crawler_360_1g_vs_grep", "crawler_bing_1g_vs_grep" };
    const char *tokens[] = { "Baiduspider", "Googlebot", "Sogou+web+spider", "360Spider", "bingbot" };
    for (int c = 0; c < 5; ++c) {
        compare(crawlerNames[c], QByteArray("grep -c -i -F '") + tokens[c] + "'", [&, c] {
            form.ComboBoxSpiderName->setCurrentIndex(c);
            form.Button_ReadSpiderClick();
        });
    }
    print("search_max_event_gap_ms", longestGap, "ms");

    setDialogs(nullptr);
    return 0;
}

// Waits, handling events as they come, until the table's sort or export has landed; then shows
// the first page.
void waitForTable(TableActions *actions)
{
    while (actions->busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

// Sort and export of the 3.6 million rows of the "GET" search, against GNU sort on the same lines in
// a file and cp of the whole log into the same folder.
int tableFigures(int runs, const QString &work)
{
    const QString big = work + u"/1g.log"_s;
    BenchDialogs boxes;
    setDialogs(&boxes);
    TForm1 form;
    form.show();
    boxes.path = big;
    form.IIS1Click();
    form.Edit_SearchKey->setText(u"GET"_s);
    form.Button3Click();
    QTableView *table = form.ListView1;
    auto *model = static_cast<const LogTableModel *>(table->model());
    TableActions *actions = form.ListView1Actions;

    // The same lines as a file, for GNU sort.
    const QString lines = work + u"/get-lines.txt"_s;
    {
        QFile out(lines);
        if (!out.open(QIODevice::WriteOnly))
            return 2;
        QByteArray buffer;
        LineReader reader = model->store()->reader();
        for (int r = 0; r < model->rowCount(); ++r) {
            const std::string_view line = reader.line(model->lineOf(r));
            buffer.append(line.data(), qsizetype(line.size()));
            buffer.append('\n');
            if (buffer.size() > (1 << 20)) {
                out.write(buffer);
                buffer.clear();
            }
        }
        out.write(buffer);
    }
    std::fprintf(stderr, "rows %d\n", model->rowCount());
    const QByteArray linesNative = QFile::encodeName(lines);
    secondsOfCommand("cat '" + linesNative + "'"); // page cache warm

    // Times are taken with the window idle between events, as a user's window is; the longest gap
    // between events is taken in a run of its own, as its probe keeps the window thread busy.
    auto click = [&](int column) {
        Q_EMIT table->horizontalHeader()->sectionClicked(column);
        waitForTable(actions);
    };
    double sortGap = 0;
    auto sortFigure = [&](const char *name, int column, const char *key) {
        std::vector<double> ours, theirs;
        for (int i = 0; i < runs; ++i) {
            theirs.push_back(secondsOfCommand(QByteArray("sort -s -t' ' ") + key + " '" + linesNative + "' | cat"));
            // A click sorts ascending; two more go back to log order for the next run.
            ours.push_back(secondsOf([&] { click(column); }));
            click(column);
            click(column);
        }
        sortGap = std::max(sortGap, longestEventGapMs([&] { click(column); }));
        click(column);
        click(column);
        print(name, median(ours) / median(theirs), "ratio");
        std::fprintf(stderr, "%s: ours %.3f s, GNU sort %.3f s\n", name, median(ours), median(theirs));
    };
    sortFigure("sort_get_rows_vs_gnu_sort", 14, "-k15,15n");
    sortFigure("sort_status_rows_vs_gnu_sort", 11, "-k12,12n");
    print("sort_max_event_gap_ms", sortGap, "ms");

    const QByteArray bigNative = QFile::encodeName(big);
    const QByteArray copyNative = QFile::encodeName(work + u"/copy.log"_s);
    boxes.exportPath = work + u"/get.csv"_s;
    auto exportOnce = [&] {
        actions->exportTable();
        waitForTable(actions);
    };
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
        theirs.push_back(secondsOfCommand("cp '" + bigNative + "' '" + copyNative + "'"));
        QFile::remove(QFile::decodeName(copyNative));
        ours.push_back(secondsOf(exportOnce));
        QFile::remove(boxes.exportPath);
    }
    const double exportGap = longestEventGapMs(exportOnce);
    std::fprintf(stderr, "export: %lld bytes\n", QFileInfo(boxes.exportPath).size());
    QFile::remove(boxes.exportPath);
    print("export_get_rows_vs_cp", median(ours) / median(theirs), "ratio");
    std::fprintf(stderr, "export: ours %.3f s, cp %.3f s\n", median(ours), median(theirs));
    print("export_max_event_gap_ms", exportGap, "ms");
    QFile::remove(lines);
    setDialogs(nullptr);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 3 && args[1] == u"--memory")
        return sessionRun(args[2]);
    if (args.size() == 4 && args[1] == u"--tables")
        return tableFigures(std::max(1, args[2].toInt()), args[3]);
    if (args.size() == 5 && args[1] == u"--runs" && args[3] == u"--work")
        return figures(std::max(1, args[2].toInt()), args[4]);
    std::fprintf(stderr, "usage: ui_bench --runs N --work DIR | ui_bench --memory FILE | ui_bench --tables N DIR\n");
    return 2;
}
