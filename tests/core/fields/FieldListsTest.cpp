// Logs whose field list changes: every value is read under the field list in force for its line,
// in both forms of the store.
#include "StoreForm.h"
#include "core/crawlers/CrawlerReport.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"
#include "core/tables/CsvExport.h"
#include "core/tables/TableSort.h"
#include "core/verify/CrawlerIps.h"
#include "core/views/TextSearch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const std::string Head = "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n#Date: 2026-12-01 00:00:00\n";
// The header's list, and the list of a second day whose fields IIS Manager changed.
const std::string FieldsA = "#Fields: date time c-ip cs-uri-stem sc-status sc-bytes cs(User-Agent)\n";
const std::string FieldsB = "#Fields: date time cs-uri-stem c-ip sc-bytes sc-status cs(User-Agent)\n";
const QStringList ColumnsA = { u"date"_s, u"time"_s, u"c-ip"_s, u"cs-uri-stem"_s, u"sc-status"_s, u"sc-bytes"_s,
                               u"cs(User-Agent)"_s };

// Records under A; each time is unique, so it names its row.
const std::string A1 = "2026-12-01 00:00:01 1.1.1.1 /a 200 500 Baiduspider\n";
const std::string A2 = "2026-12-01 00:00:02 2.2.2.2 /b 404 100 Mozilla\n";
const QStringList CellsA1 = { u"2026-12-01"_s, u"00:00:01"_s, u"1.1.1.1"_s, u"/a"_s, u"200"_s, u"500"_s, u"Baiduspider"_s };
const QStringList CellsA2 = { u"2026-12-01"_s, u"00:00:02"_s, u"2.2.2.2"_s, u"/b"_s, u"404"_s, u"100"_s, u"Mozilla"_s };
// Records under B: read under A, their address would show as a URL and their bytes as a status.
const std::string B1 = "2026-12-02 00:00:03 /c 3.3.3.3 300 200 Baiduspider\n";
const std::string B2 = "2026-12-02 00:00:04 /a 1.1.1.1 50 503 Baiduspider\n";
const QStringList CellsB1 = { u"2026-12-02"_s, u"00:00:03"_s, u"3.3.3.3"_s, u"/c"_s, u"200"_s, u"300"_s, u"Baiduspider"_s };
const QStringList CellsB2 = { u"2026-12-02"_s, u"00:00:04"_s, u"1.1.1.1"_s, u"/a"_s, u"503"_s, u"50"_s, u"Baiduspider"_s };

// What a log must show: its columns, its rows' cells in log order, the times of its rows sorted by
// sc-bytes, and Baidu's figures in the report and for the check.
struct Expected
{
    QStringList columns;
    std::vector<QStringList> rows;
    QStringList timesBySize;
    qint64 baiduRecords = 0;
    std::array<qint64, 4> baiduClasses {};
    qint64 baiduBytes = 0;
    qint64 baiduUrls = 0;
    QStringList baiduIps; // "ip:records", most records first
};

struct Case
{
    const char *name;
    std::vector<std::string> files; // loaded as one set, in this order
    Expected expected;
};

QStringList with(QStringList cells, const QStringList &more)
{
    return cells + more;
}

const Case Cases[] = {
    { "second file, same fields",
      { Head + FieldsA + A1, Head + FieldsA + A2 },
      { ColumnsA, { CellsA1, CellsA2 }, { u"00:00:01"_s, u"00:00:02"_s }, 1, { 1, 0, 0, 0 }, 500, 1, { u"1.1.1.1:1"_s } } },
    { "second file, fields reordered (CR LF)",
      { Head + FieldsA + A1 + A2, "#Software: x\r\n#Version: 1.0\r\n#Date: y\r\n" + FieldsB.substr(0, FieldsB.size() - 1) + "\r\n" + B1 + B2 },
      { ColumnsA, { CellsA1, CellsA2, CellsB1, CellsB2 }, { u"00:00:01"_s, u"00:00:03"_s, u"00:00:02"_s, u"00:00:04"_s },
        3, { 2, 0, 0, 1 }, 850, 2, { u"1.1.1.1:2"_s, u"3.3.3.3:1"_s } } },
    { "second file that starts with its field line",
      { Head + FieldsA + A1, FieldsB + B1 },
      { ColumnsA, { CellsA1, CellsB1 }, { u"00:00:01"_s, u"00:00:03"_s }, 2, { 2, 0, 0, 0 }, 800, 2,
        { u"1.1.1.1:1"_s, u"3.3.3.3:1"_s } } },
    { "second file, fewer fields",
      { Head + FieldsA + A1, Head + "#Fields: date time c-ip cs(User-Agent)\n2026-12-02 00:00:05 5.5.5.5 Baiduspider\n" },
      { ColumnsA,
        { CellsA1, { u"2026-12-02"_s, u"00:00:05"_s, u"5.5.5.5"_s, {}, {}, {}, u"Baiduspider"_s } },
        { u"00:00:01"_s, u"00:00:05"_s }, 2, { 1, 0, 0, 0 }, 500, 1, { u"1.1.1.1:1"_s, u"5.5.5.5:1"_s } } },
    { "second file, more fields",
      { Head + FieldsA + A1 + A2,
        Head + "#Fields: date time c-ip cs-uri-stem sc-status sc-bytes cs(User-Agent) time-taken cs-host\n"
               "2026-12-02 00:00:06 6.6.6.6 /d 301 70 Baiduspider 15 example.com\n" },
      { with(ColumnsA, { u"time-taken"_s, u"cs-host"_s }),
        { with(CellsA1, { {}, {} }), with(CellsA2, { {}, {} }),
          { u"2026-12-02"_s, u"00:00:06"_s, u"6.6.6.6"_s, u"/d"_s, u"301"_s, u"70"_s, u"Baiduspider"_s, u"15"_s, u"example.com"_s } },
        { u"00:00:01"_s, u"00:00:02"_s, u"00:00:06"_s }, 2, { 1, 1, 0, 0 }, 570, 2, { u"1.1.1.1:1"_s, u"6.6.6.6:1"_s } } },
    { "change in the middle of one file",
      { Head + FieldsA + A1 + Head + FieldsB + B1 },
      { ColumnsA, { CellsA1, CellsB1 }, { u"00:00:01"_s, u"00:00:03"_s }, 2, { 2, 0, 0, 0 }, 800, 2,
        { u"1.1.1.1:1"_s, u"3.3.3.3:1"_s } } },
    { "change and back to the first list",
      { Head + FieldsA + A1 + FieldsB + B1 + B2 + FieldsA + A2 },
      { ColumnsA, { CellsA1, CellsB1, CellsB2, CellsA2 }, { u"00:00:01"_s, u"00:00:03"_s, u"00:00:02"_s, u"00:00:04"_s },
        3, { 2, 0, 0, 1 }, 850, 2, { u"1.1.1.1:2"_s, u"3.3.3.3:1"_s } } },
    { "change on the last line",
      { Head + FieldsA + A1 + A2 + "#Fields: date x-new" },
      { with(ColumnsA, { u"x-new"_s }), { with(CellsA1, { {} }), with(CellsA2, { {} }) },
        { u"00:00:01"_s, u"00:00:02"_s }, 1, { 1, 0, 0, 0 }, 500, 1, { u"1.1.1.1:1"_s } } },
    { "a block whose field line is empty",
      { Head + FieldsA + A1 + "#Fields:\n" + B1 + "#Fields: date time cs-uri-stem c-ip sc-bytes sc-status cs(User-Agent)\n" + B2 },
      { ColumnsA, { CellsA1, { {}, {}, {}, {}, {}, {}, {} }, CellsB2 },
        { u"00:00:01"_s, u"00:00:04"_s, {} }, 3, { 1, 0, 0, 1 }, 550, 1, { u"1.1.1.1:2"_s } } },
};

class FieldLists : public testing::TestWithParam<const char *>
{
protected:
    // Loads the case's files as one set, in the store form of the run.
    LogStorePtr load(const Case &c)
    {
        const StoreForm form(GetParam());
        QStringList paths;
        for (size_t f = 0; f < c.files.size(); ++f) {
            const QString path = folder.filePath(u"u_ex%1.log"_s.arg(f + 1));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.files[f].data(), qint64(c.files[f].size()));
            paths.append(path);
        }
        const LoadResult loaded = loadLogFiles(paths, nullptr, nullptr, "UTF-8");
        EXPECT_TRUE(loaded.ok()) << loaded.error.toStdString();
        EXPECT_EQ(loaded.store->text().inMemory(), std::string_view(GetParam()) == "memory");
        return loaded.store;
    }

    QTemporaryDir folder;
};

// The rows that the range view shows over the whole store.
std::vector<qint64> recordLines(const LogStore &store)
{
    RowList rows;
    appendRecordLines(store, 0, store.lineCount(), rows);
    std::vector<qint64> lines;
    for (qint64 r = 0; r < rows.size(); ++r)
        lines.push_back(rows.at(r));
    return lines;
}

std::vector<QStringList> cellsOf(const LogStore &store, const std::vector<qint64> &lines)
{
    std::vector<QStringList> rows;
    LineReader reader = store.reader();
    for (const qint64 line : lines) {
        QStringList cells;
        for (int c = 0; c < store.fieldCount(); ++c)
            cells.append(textOfUtf8(fieldValue(reader.line(line), store.fieldBlockAt(line), c)));
        rows.push_back(cells);
    }
    return rows;
}

std::string csvOf(const QStringList &columns, const std::vector<QStringList> &rows)
{
    std::string csv = "\xEF\xBB\xBF" + columns.join(u',').toStdString() + "\r\n";
    for (const QStringList &cells : rows)
        csv += cells.join(u',').toStdString() + "\r\n";
    return csv;
}

TEST_P(FieldLists, EveryValueIsReadUnderItsOwnFieldList)
{
    ASSERT_TRUE(folder.isValid());
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.name);
        const LogStorePtr store = load(c);
        ASSERT_TRUE(store);
        const Expected &e = c.expected;
        EXPECT_EQ(store->fieldNames(), e.columns);
        const std::vector<qint64> lines = recordLines(*store);
        EXPECT_EQ(cellsOf(*store, lines), e.rows);

        // A copy of the rows (a table that lets its log go) keeps each row's fields.
        const LogStorePtr copy = copyLines(*store, qint64(lines.size()), [&](qint64 i) { return lines[size_t(i)]; });
        std::vector<qint64> copied(lines.size());
        std::iota(copied.begin(), copied.end(), 0);
        EXPECT_EQ(cellsOf(*copy, copied), e.rows);

        const int size = store->columnOf(u"SC-BYTES");
        const SortResult sorted = sortLines(*store, lines, size, store->fieldCount(), SortOrder::Descending);
        EXPECT_EQ(sorted.kind, SortKind::Numbers);
        QStringList times;
        LineReader reader = store->reader();
        for (const qint64 line : sorted.lines)
            times.append(textOfUtf8(fieldValue(reader.line(line), store->fieldBlockAt(line), 1)));
        EXPECT_EQ(times, e.timesBySize);

        const QString path = folder.filePath(u"rows.csv"_s);
        std::atomic<bool> cancel { false };
        std::atomic<qint64> written { 0 };
        ASSERT_EQ(exportCsv({ store, store->fieldCount(), store->fieldNames(), lines, {} }, path, cancel, written).outcome,
                  ExportOutcome::Written);
        QFile csv(path);
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
        EXPECT_EQ(csv.readAll().toStdString(), csvOf(e.columns, e.rows));

        const std::optional<CrawlerReport> report = computeCrawlerReport(*store, nullptr, 2);
        ASSERT_TRUE(report);
        const CrawlerFigures &baidu = report->crawlers[0];
        EXPECT_EQ(baidu.records, e.baiduRecords);
        EXPECT_EQ(baidu.statusClasses, e.baiduClasses);
        EXPECT_EQ(baidu.bytes, e.baiduBytes);
        EXPECT_EQ(baidu.distinctUrls, e.baiduUrls);
        EXPECT_EQ(baidu.distinctIps, qint64(e.baiduIps.size()));

        const std::atomic<bool> stop { false };
        const auto ips = crawlerIpsByCrawler(*store, { 0 }, stop);
        ASSERT_TRUE(ips);
        QStringList shown;
        for (const VerifyIp &ip : ips->front())
            shown.append(u"%1:%2"_s.arg(ip.ip).arg(ip.records));
        EXPECT_EQ(shown, e.baiduIps);
    }
}

// A log with one field list has one block that reads each field at its own place; a header block
// repeated with the same list is no change.
TEST_P(FieldLists, OneFieldListIsOneBlock)
{
    ASSERT_TRUE(folder.isValid());
    const LogStorePtr store = load({ "", { Head + FieldsA + A1 + Head + FieldsA + A2, Head + FieldsA + A1 }, {} });
    ASSERT_EQ(store->fieldBlocks().size(), 1u);
    EXPECT_EQ(store->fieldBlocks().front().leadingColumns(), 7);
    EXPECT_EQ(store->columnOf(u"CS(user-agent)"), 6);
    EXPECT_EQ(store->columnOf(u"cs-host"), -1);
}

// The cut finds a field line wherever it falls against the pieces in which a log on disk is read.
TEST_P(FieldLists, FieldLineFoundAtEveryPlaceAroundAPieceEdge)
{
    ASSERT_TRUE(folder.isValid());
    constexpr qint64 PieceEdge = 256 * 1024;
    for (qint64 at = PieceEdge - 9; at <= PieceEdge + 2; ++at) {
        std::string first = Head + FieldsA;
        while (qint64(first.size() + A1.size()) + 40 < at)
            first += A1;
        first += std::string(size_t(at - qint64(first.size()) - 1), 'x') + "\n";
        ASSERT_EQ(qint64(first.size()), at);
        const LogStorePtr store = load({ "", { first + FieldsB + B1 }, {} });
        ASSERT_EQ(store->fieldBlocks().size(), 2u) << at;
        const qint64 fieldLine = store->lineCount() - 2;
        EXPECT_EQ(store->fieldBlocks()[1].firstLine, fieldLine) << at;
        EXPECT_EQ(cellsOf(*store, { fieldLine + 1 }).front(), CellsB1) << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, FieldLists, testing::Values("memory", "index"));

// A real log whose server was given other fields twice.
TEST(FieldListsReal, RedefinedFieldsOfARealLog)
{
    const LoadResult loaded = loadLogFile(QStringLiteral(OSTREVAN_REAL_LOGS "/beats_iis10_fields_redefined_mismatched_records.log"), "UTF-8");
    ASSERT_TRUE(loaded.ok());
    const LogStore &store = *loaded.store;
    const int ip = store.columnOf(u"c-ip");
    const int host = store.columnOf(u"cs-host");
    ASSERT_GE(ip, 0);
    ASSERT_GE(host, 0);
    const std::vector<qint64> lines = recordLines(store);
    ASSERT_GE(lines.size(), 3u);
    const std::vector<QStringList> cells = cellsOf(store, { lines[0], lines[1], lines[2] });
    EXPECT_EQ(cells[0][ip], u"81.2.69.143"_s);
    EXPECT_EQ(cells[0][host], QString());
    EXPECT_EQ(cells[1][ip], u"127.0.0.1"_s);
    EXPECT_EQ(cells[1][host], u"example.com"_s);
    EXPECT_EQ(cells[2][ip], u"81.2.69.143"_s);
    EXPECT_EQ(cells[2][host], u"example.com"_s);
}

} // namespace
