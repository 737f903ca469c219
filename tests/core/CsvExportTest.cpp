#include "OrdinaryFileRights.h"
#include "core/store/LogSources.h"
#include "core/tables/CsvExport.h"
#include "core/tables/TableCells.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

LogStorePtr storeOf(const std::string &records)
{
    const LoadResult loaded = loadLogBytes("#1\n#2\n#3\n#Fields: date c-ip cs-uri-query\n" + records, "UTF-8");
    EXPECT_TRUE(loaded.ok()) << loaded.error.toStdString();
    return loaded.store;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

ExportResult exportTo(const CsvTable &table, const QString &path)
{
    std::atomic<bool> cancel { false };
    std::atomic<qint64> rows { 0 };
    return exportCsv(table, path, cancel, rows);
}

class CsvExport : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Line 0: a comma; line 1: a quote and a short line; line 2 is a directive left out; line 3:
    // Chinese text and one field more than the names.
    CsvTable table()
    {
        CsvTable t;
        t.store = storeOf("2026-12-01 1.2.3.4 a=1,b=2\n"
                          "2026-12-02 \"quoted\"\n"
                          "#Date: x\n"
                          "中文 5.6.7.8 q=搜索 extra\n");
        t.fieldCount = 3;
        t.captions = { u"date"_s, u"c-ip"_s, u"cs-uri,query"_s };
        t.lines = { 3, 0, 1 };
        return t;
    }

    QTemporaryDir folder;
};

TEST_F(CsvExport, WritesMarkCaptionsAndQuotedWholeCells)
{
    CsvTable t = table();
    t.editedCaptions.insert(1, u"line\nbreak \"x\""_s);
    const QString path = folder.filePath(u"out.csv"_s);
    const ExportResult result = exportTo(t, path);
    ASSERT_EQ(result.outcome, ExportOutcome::Written) << result.error.toStdString();
    EXPECT_EQ(contentOf(path), QByteArray("\xEF\xBB\xBF"
                                          "date,c-ip,\"cs-uri,query\"\r\n"
                                          "中文,5.6.7.8,q=搜索\r\n"
                                          "2026-12-01,1.2.3.4,\"a=1,b=2\"\r\n"
                                          "\"line\nbreak \"\"x\"\"\",\"\"\"quoted\"\"\",\r\n"));
    // Only the file itself is left in the folder.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"out.csv"_s });
}

// Random lines of every length, with and without characters that need quotes, under more and fewer
// captions than fields: the export equals the rows built cell by cell.
TEST_F(CsvExport, MatchesRowsBuiltCellByCell)
{
    std::mt19937 random(11);
    const char alphabet[] = "ab  ,\"\r-x";
    std::string records;
    for (int n = 0; n < 3000; ++n) {
        const size_t length = 1 + random() % 140;
        std::string line(1, 'r');
        for (size_t i = 1; i < length; ++i)
            line.push_back(random() % 9 ? alphabet[random() % 2 + (random() % 3 == 0 ? 2 : 0)] : alphabet[random() % 9]);
        records += line + "\n";
    }
    const LogStorePtr store = storeOf(records);
    for (const int captions : { 1, 3, 7 }) {
        CsvTable t;
        t.store = store;
        t.fieldCount = 3;
        for (int c = 0; c < captions; ++c)
            t.captions.append(QString::number(c));
        std::string expected = "\xEF\xBB\xBF" + t.captions.join(u',').toStdString() + "\r\n";
        LineReader reader = store->reader();
        for (qint64 line = 0; line < store->lineCount(); ++line) {
            if (reader.line(line).empty() || reader.line(line).front() == '#')
                continue;
            t.lines.push_back(line);
            for (int c = 0; c < captions; ++c) {
                if (c > 0)
                    expected += ',';
                appendCsvField(expected, wholeCell(reader.line(line), c, t.fieldCount));
            }
            expected += "\r\n";
        }
        const QString path = folder.filePath(u"random.csv"_s);
        ASSERT_EQ(exportTo(t, path).outcome, ExportOutcome::Written);
        EXPECT_EQ(contentOf(path).toStdString(), expected) << captions;
    }
}

// Long lines of long fields, so that fields and quoted fields span the blocks a row is scanned in,
// and enough rows that the export is written in many pieces, some of them cut inside a run of rows:
// the file equals the rows built cell by cell, in order, with edited captions where they belong.
// Both with the processor's wide vector instructions (where it has them) and without.
class CsvExportBlocks : public CsvExport, public testing::WithParamInterface<bool>
{
protected:
    void TearDown() override { allowWideCsvBlocks(true); }
};

INSTANTIATE_TEST_SUITE_P(Widths, CsvExportBlocks, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &wide) { return wide.param ? "Wide" : "Narrow"; });

TEST_P(CsvExportBlocks, LargeExportsMatchRowsBuiltCellByCell)
{
    allowWideCsvBlocks(GetParam());
    std::mt19937 random(5);
    std::string records;
    for (int n = 0; n < 6000; ++n) {
        std::string line = "r";
        const int fields = int(random() % 20);
        for (int f = 0; f < fields; ++f) {
            line.push_back(' ');
            const size_t length = random() % 4 == 0 ? random() % 1200 : random() % 20;
            for (size_t i = 0; i < length; ++i) {
                const unsigned pick = random() % 200;
                line.push_back(pick == 0 ? '"' : pick == 1 ? ',' : pick < 20 ? '-' : char('a' + pick % 26));
            }
        }
        records += line + "\n";
    }
    const LogStorePtr store = storeOf(records);
    for (const int captions : { 3, 15, 17 }) {
        CsvTable t;
        t.store = store;
        t.fieldCount = 15;
        for (int c = 0; c < captions; ++c)
            t.captions.append(QString::number(c));
        // Rows in an order of their own, some of them twice.
        for (qint64 line = store->lineCount() - 1; line >= 0; line -= 2)
            t.lines.push_back(line);
        for (qint64 line = 0; line < store->lineCount(); line += 3)
            t.lines.push_back(line);
        for (const size_t row : { size_t(0), size_t(4095), size_t(4096), t.lines.size() - 1 })
            t.editedCaptions.insert(t.lines[row], u"编辑, %1"_s.arg(row));
        std::string expected = "\xEF\xBB\xBF" + t.captions.join(u',').toStdString() + "\r\n";
        LineReader reader = store->reader();
        for (const qint64 line : t.lines) {
            for (int c = 0; c < captions; ++c) {
                if (c > 0)
                    expected += ',';
                const auto edited = t.editedCaptions.constFind(line);
                appendCsvField(expected, c == 0 && edited != t.editedCaptions.cend()
                                       ? edited->toStdString()
                                       : std::string(wholeCell(reader.line(line), c, t.fieldCount)));
            }
            expected += "\r\n";
        }
        // Under all the fields, the first run of rows alone makes more than one write.
        if (captions >= 15) {
            ASSERT_GT(expected.size(), size_t(6 << 20));
        }
        const QString path = folder.filePath(u"large.csv"_s);
        std::atomic<bool> cancel { false };
        std::atomic<qint64> rows { 0 };
        ASSERT_EQ(exportCsv(t, path, cancel, rows).outcome, ExportOutcome::Written);
        EXPECT_EQ(rows.load(), qint64(t.lines.size()));
        const std::string written = contentOf(path).toStdString();
        ASSERT_EQ(written.size(), expected.size()) << captions;
        const auto differs = std::mismatch(written.begin(), written.end(), expected.begin()).first;
        EXPECT_TRUE(written == expected) << captions << ": first difference at byte " << differs - written.begin();
    }
}

// A write that fails after the first pieces are in the file (here: beyond the size limit of the
// process) stops the export: its message names the cause, and nothing is left but the old file.
TEST_F(CsvExport, FailureMidwayLeavesExistingFileIntact)
{
    const QString existing = folder.filePath(u"keep.csv"_s);
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old content");
    }
    CsvTable big = table();
    big.lines.assign(400'000, 0);
    struct rlimit limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const struct rlimit small { 2 << 20, limit.rlim_max };
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::atomic<bool> cancel { false };
    std::atomic<qint64> rows { 0 };
    const ExportResult result = exportCsv(big, existing, cancel, rows);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(result.outcome, ExportOutcome::Failed);
    EXPECT_EQ(result.error, u"Cannot write file \"%1\". %2"_s.arg(existing, QString::fromLocal8Bit(std::strerror(EFBIG))));
    EXPECT_GT(rows.load(), 0);
    EXPECT_LT(rows.load(), qint64(big.lines.size()));
    EXPECT_EQ(contentOf(existing), QByteArray("old content"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"keep.csv"_s });
}

TEST_F(CsvExport, CellsAreNeverCut)
{
    CsvTable t;
    const std::string longField(100'000, 'x');
    t.store = storeOf("d " + longField + " q\n");
    t.fieldCount = 3;
    t.captions = { u"a"_s, u"b"_s, u"c"_s };
    t.lines = { 0 };
    const QString path = folder.filePath(u"long.csv"_s);
    ASSERT_EQ(exportTo(t, path).outcome, ExportOutcome::Written);
    EXPECT_EQ(contentOf(path), QByteArray("\xEF\xBB\xBF" "a,b,c\r\nd,") + QByteArray::fromStdString(longField) + ",q\r\n");
}

// A failed or cancelled export leaves no partial file and an existing file as it was, and its
// message names the path and the system's cause.
TEST_F(CsvExport, FailureAndCancelLeaveExistingFilesIntact)
{
    const QString existing = folder.filePath(u"keep.csv"_s);
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old content");
    }

    std::atomic<bool> cancel { true };
    std::atomic<qint64> rows { 0 };
    CsvTable big = table();
    big.lines.assign(100'000, 0); // more than one write's worth, so the cancel is seen
    EXPECT_EQ(exportCsv(big, existing, cancel, rows).outcome, ExportOutcome::Cancelled);
    EXPECT_EQ(contentOf(existing), QByteArray("old content"));

    const QString asFolder = folder.filePath(u"sub"_s);
    ASSERT_TRUE(QDir(folder.path()).mkdir(u"sub"_s));
    const QString underFile = existing + u"/x.csv"_s;
    const struct
    {
        QString path;
        QString cause;
    } failures[] = {
        { asFolder, u"Is a directory"_s },
        { underFile, QString::fromLocal8Bit(std::strerror(ENOTDIR)) },
        { folder.filePath(u"missing/x.csv"_s), QString::fromLocal8Bit(std::strerror(ENOENT)) },
    };
    for (const auto &f : failures) {
        const ExportResult result = exportTo(table(), f.path);
        EXPECT_EQ(result.outcome, ExportOutcome::Failed) << f.path.toStdString();
        EXPECT_EQ(result.error, u"Cannot write file \"%1\". %2"_s.arg(f.path, f.cause));
    }
    EXPECT_EQ(contentOf(existing), QByteArray("old content"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"keep.csv"_s });
}

TEST_F(CsvExport, ReadOnlyFolderFailsWithPermissionDenied)
{
    const QString existing = folder.filePath(u"keep.csv"_s);
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old content");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0555), 0);
    // Root may write into any folder: the attempt runs with an ordinary user's file rights.
    const ExportResult result = [&] {
        const OrdinaryFileRights ordinary;
        return exportTo(table(), existing);
    }();
    ::chmod(QFile::encodeName(folder.path()).constData(), 0755);
    EXPECT_EQ(result.outcome, ExportOutcome::Failed);
    EXPECT_EQ(result.error, u"Cannot write file \"%1\". %2"_s.arg(existing, QString::fromLocal8Bit(std::strerror(EACCES))));
    EXPECT_EQ(contentOf(existing), QByteArray("old content"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"keep.csv"_s });
}

TEST_F(CsvExport, RowsOfTextsFollowTheSameRules)
{
    // Short rows are padded to the captions; commas, quotes, line breaks and Chinese as in the
    // store's export; an existing file is replaced whole.
    const QString path = folder.filePath(u"rows.csv"_s);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old content that is longer than the new one, so a partial write would show");
    }
    const QList<QStringList> rows { { u"百度"_s, u"1,234"_s, u"say \"hi\""_s }, { u"two\nlines"_s }, {} };
    const ExportResult result = exportCsvRows({ u"搜索引擎"_s, u"抓取次数"_s, u"备注"_s }, rows, path);
    EXPECT_EQ(result.outcome, ExportOutcome::Written);
    EXPECT_EQ(contentOf(path), QByteArray("\xEF\xBB\xBF"
                                          "搜索引擎,抓取次数,备注\r\n"
                                          "百度,\"1,234\",\"say \"\"hi\"\"\"\r\n"
                                          "\"two\nlines\",,\r\n"
                                          ",,\r\n"));

    // A folder as target fails before anything is written.
    const ExportResult failed = exportCsvRows({ u"a"_s }, rows, folder.path());
    EXPECT_EQ(failed.outcome, ExportOutcome::Failed);
    EXPECT_EQ(failed.error, u"Cannot write file \"%1\". Is a directory"_s.arg(folder.path()));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"rows.csv"_s });
}

TEST_F(CsvExport, RowsMadeOneAtATimeStreamTheSameFileAndACancelLeavesNone)
{
    // Enough rows for several pieces: the streamed file is byte for byte the gathered one.
    QList<QStringList> rows;
    for (int row = 0; row < 40000; ++row)
        rows.append({ u"/新闻/%1?q=a,b"_s.arg(row), QString::number(row), row % 3 ? u"x"_s : QString() });
    const QStringList captions { u"网址"_s, u"抓取次数"_s, u"备注"_s };
    const QString gathered = folder.filePath(u"gathered.csv"_s);
    const QString streamed = folder.filePath(u"streamed.csv"_s);
    ASSERT_EQ(exportCsvRows(captions, rows, gathered).outcome, ExportOutcome::Written);
    std::atomic<bool> cancel = false;
    std::atomic<qint64> written = 0;
    const auto cellsOf = [&](qint64 row) { return rows[qsizetype(row)]; };
    ASSERT_EQ(exportCsvRowSource(captions, rows.size(), cellsOf, streamed, cancel, written).outcome, ExportOutcome::Written);
    EXPECT_EQ(contentOf(streamed), contentOf(gathered));
    EXPECT_EQ(written.load(), rows.size());

    // No rows: the captions alone.
    const QString empty = folder.filePath(u"empty.csv"_s);
    ASSERT_EQ(exportCsvRowSource(captions, 0, cellsOf, empty, cancel, written).outcome, ExportOutcome::Written);
    EXPECT_EQ(contentOf(empty), QByteArray("\xEF\xBB\xBF网址,抓取次数,备注\r\n"));

    // Cancelled halfway: no file, and the one that was there stays as it was.
    const auto cancelling = [&](qint64 row) {
        if (row == 20000)
            cancel = true;
        return rows[qsizetype(row)];
    };
    EXPECT_EQ(exportCsvRowSource(captions, rows.size(), cancelling, streamed, cancel, written).outcome,
              ExportOutcome::Cancelled);
    EXPECT_EQ(contentOf(streamed), contentOf(gathered));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList { u"empty.csv"_s, u"gathered.csv"_s, u"streamed.csv"_s }));
}

TEST_F(CsvExport, ReplacesAnExistingFileKeepingItsPermissions)
{
    const QString path = folder.filePath(u"again.csv"_s);
    ASSERT_EQ(exportTo(table(), path).outcome, ExportOutcome::Written);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    CsvTable t = table();
    t.lines = { 0 };
    ASSERT_EQ(exportTo(t, path).outcome, ExportOutcome::Written);
    EXPECT_TRUE(contentOf(path).endsWith("\"a=1,b=2\"\r\n"));
    EXPECT_EQ(contentOf(path).count("\r\n"), 2);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

} // namespace
