#include "FakeDialogs.h"
#include "TestLogs.h"

#include "StoreForm.h"
#include "core/store/FileText.h"
#include "ui/common/UiTexts.h"
#include "ui/form/LogChangeWatch.h"
#include "ui/form/Unit1.h"
#include "ui/tables/LogTableModel.h"
#include "ui/tables/TableActions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

#include <string>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using namespace TestLogs;

constexpr int Records = 8000;

// Record i of the test log, without its line end: long enough that the log spans several blocks.
std::string record(int i)
{
    return "r" + std::to_string(i) + " 10.0.0." + std::to_string(i % 250) + " GET agent" + std::to_string(i)
        + "/with-some-padding-to-fill-blocks";
}

// How the file of a loaded log changes underneath.
enum class Change { Truncate, Rewrite };

void PrintTo(Change change, std::ostream *out)
{
    *out << (change == Change::Truncate ? "truncated" : "rewritten");
}

// The logs of these tests stay on disk, whichever form the run asks for.
class LogChanges : public ::testing::Test
{
protected:
    LogChanges()
    {
        for (int i = 0; i < Records; ++i)
            log += record(i) + "\r\n";
        log = Header3 + Fields4 + log;
    }
    void write(const std::string &bytes, QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(mode));
        file.write(bytes.data(), qint64(bytes.size()));
    }

    void load()
    {
        boxes.logFileAnswers.push_back(path);
        form.IIS1->trigger();
        ASSERT_TRUE(form.LogLines);
        ASSERT_FALSE(form.LogLines->text().inMemory());
    }

    // Changes the second half of the log's file: cut off, or the same number of other bytes.
    void change(Change how)
    {
        const qint64 half = qint64(log.size()) / 2;
        if (how == Change::Truncate) {
            ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), half), 0);
            return;
        }
        std::string other = log.substr(size_t(half));
        for (size_t at = 0; (at = other.find("GET", at)) != std::string::npos;)
            other.replace(at, 3, "PUT");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(half));
        ASSERT_EQ(file.write(other.data(), qint64(other.size())), qint64(other.size()));
    }

    // The records that certainly survive a change of the second half (the blocks before the one it
    // starts in), and those that might (every record before it).
    std::pair<int, int> survivors() const
    {
        const qint64 half = qint64(log.size()) / 2;
        const qint64 intact = half / FileText::HashBlock * FileText::HashBlock;
        int surely = 0;
        int maybe = 0;
        qint64 end = qint64(Header3.size() + Fields4.size());
        for (int i = 0; i < Records; ++i) {
            end += qint64(record(i).size()) + 2;
            surely += end <= intact ? 1 : 0;
            maybe += end <= half ? 1 : 0;
        }
        return { surely, maybe };
    }

    // Runs the window's events for `ms` milliseconds, or until `done` holds.
    static void runEvents(int ms, const std::function<bool()> &done = [] { return false; })
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
    }

    static QString row(QTableView *table, int r)
    {
        QStringList cells;
        for (int c = 0; c < table->model()->columnCount(); ++c)
            cells.append(table->model()->index(r, c).data().toString());
        return cells.join(u' ');
    }

    // The text of the record on line `line` after the header, as the table shows its four fields.
    static QString recordOnLine(qint64 line)
    {
        const QString whole = QString::fromStdString(record(int(line)));
        return whole.section(u' ', 0, 3);
    }

    void search(const QString &keyword)
    {
        form.Edit_SearchKey->setText(keyword);
        form.Button3->click();
    }

    void showRange(int from, int to)
    {
        form.Edit_FID->setText(QString::number(from));
        form.Edit_EID->setText(QString::number(to));
        form.ButtonReadID->click();
    }

    std::string log;
    QTemporaryDir folder;
    QString path = folder.filePath(u"u_ex261201.log"_s);
    FakeDialogs boxes;
    TForm1 form;

private:
    const StoreForm m_onDisk { "index" }; // these logs stay on disk, whichever form the run asks for
};

class LogChangedUnderneath : public LogChanges, public ::testing::WithParamInterface<Change>
{
};

TEST_P(LogChangedUnderneath, TellsOnceShowsLostRowsEmptyAndANewLoadWorks)
{
    write(log);
    load();
    // The last hundred records in the table, their text not read yet.
    showRange(Records - 100, Records);
    ASSERT_EQ(form.ListView1->model()->rowCount(), 100);

    change(GetParam());
    // A sort on a worker is the first to read them: the window learns of it by itself.
    form.ListView1Actions->sortByColumn(0);
    runEvents(10'000, [&] { return !form.ListView1Actions->busy() && !boxes.informations.isEmpty(); });
    EXPECT_EQ(boxes.informations, QStringList { UiTexts::LogFileChanged });
    for (int r = 0; r < 100; ++r)
        ASSERT_EQ(row(form.ListView1, r), u"   "_s) << r;

    // The window goes on with what can still be read, never with the bytes that replaced the old.
    search(u"t"_s);
    const auto [surely, maybe] = survivors();
    const int found = form.ListView1->model()->rowCount();
    EXPECT_GE(found, surely);
    EXPECT_LE(found, maybe);
    auto *model = static_cast<LogTableModel *>(form.ListView1->model());
    for (int r = 0; r < found; ++r)
        ASSERT_EQ(row(form.ListView1, r), recordOnLine(model->lineOf(r))) << r;
    search(u"PUT"_s);
    EXPECT_EQ(form.ListView1->model()->rowCount(), 0);
    showRange(Records - 100, Records);
    EXPECT_EQ(form.ListView1->model()->rowCount(), 0); // lines that read empty are no records
    showRange(0, 100);
    EXPECT_EQ(row(form.ListView1, 0), recordOnLine(0));
    runEvents(2 * LogChangeWatch::PollMs);
    EXPECT_EQ(boxes.informations.size(), 1);

    // Loaded anew, the file is what it holds now, and no box comes.
    load();
    search(GetParam() == Change::Truncate ? u"GET"_s : u"PUT"_s);
    EXPECT_GT(form.ListView1->model()->rowCount(), 0);
    EXPECT_NE(row(form.ListView1, 0), u"   "_s);
    if (GetParam() == Change::Truncate) {
        EXPECT_GE(form.LogLines->lineCount(), maybe);     // a record cut in two is a line too
        EXPECT_LE(form.LogLines->lineCount(), maybe + 1);
    } else {
        EXPECT_EQ(form.LogLines->lineCount(), Records);
    }
    runEvents(2 * LogChangeWatch::PollMs);
    EXPECT_EQ(boxes.informations.size(), 1);
    EXPECT_TRUE(boxes.errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Changes, LogChangedUnderneath, ::testing::Values(Change::Truncate, Change::Rewrite),
                         [](const auto &test) {
                             return std::string(test.param == Change::Truncate ? "Truncated" : "Rewritten");
                         });

TEST_F(LogChanges, AnAppendedLogShowsWhatItHeldAtTheLoad)
{
    write(log);
    load();
    write(record(Records) + "\r\n" + record(Records + 1) + "\r\n", QIODevice::Append);

    search(u"GET"_s);
    EXPECT_EQ(form.ListView1->model()->rowCount(), Records);
    showRange(Records - 10, Records + 10);
    ASSERT_EQ(form.ListView1->model()->rowCount(), 10);
    EXPECT_EQ(row(form.ListView1, 9), recordOnLine(Records - 1));
    runEvents(2 * LogChangeWatch::PollMs);
    EXPECT_TRUE(boxes.informations.isEmpty());
}

TEST_F(LogChanges, TheBoxWaitsForTheDialogOpenAndForTheCommandToEnd)
{
    write(log);
    load();
    showRange(Records - 100, Records);
    change(Change::Truncate);

    // The rows are read behind the file-open dialog; the box comes when the command ends.
    qsizetype boxesBehindTheDialog = -1;
    boxes.whileFileDialogOpen = [&] {
        for (int r = 0; r < form.ListView1->model()->rowCount(); ++r)
            row(form.ListView1, r);
        runEvents(3 * LogChangeWatch::PollMs);
        boxesBehindTheDialog = boxes.informations.size();
    };
    boxes.logFileAnswers.push_back(QString()); // cancelled
    form.IIS1->trigger();
    EXPECT_EQ(boxesBehindTheDialog, 0);
    EXPECT_EQ(boxes.informations, QStringList { UiTexts::LogFileChanged });
    boxes.whileFileDialogOpen = nullptr;

    form.Button_ShuaXin->click();
    runEvents(2 * LogChangeWatch::PollMs);
    EXPECT_EQ(boxes.informations.size(), 1);
}

} // namespace
