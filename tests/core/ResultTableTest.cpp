#include "core/tables/ResultTable.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Row
{
    QString name;
    qint64 count;
    std::optional<double> share;
    qint64 bytes;
    QDateTime last;
};

ResultTablePtr sample()
{
    std::vector<TableColumn> columns {
        { u"名称"_qs, u"name"_qs, CellKind::Text },       { u"次数"_qs, u"count"_qs, CellKind::Integer },
        { u"占比"_qs, u"share"_qs, CellKind::Percent },    { u"流量"_qs, u"bytes"_qs, CellKind::Bytes },
        { u"最近"_qs, u"last"_qs, CellKind::DateTime },
    };
    std::vector<Row> rows {
        { u"a,\"b\""_qs, 9007199254740993LL, 0.12345, 1536, QDateTime(QDate(2024, 3, 1), QTime(23, 30), QTimeZone::utc()) },
        { u"line\nbreak"_qs, 0, std::nullopt, 0, {} },
    };
    return makeResultTable<Row>(std::move(columns), std::move(rows), [](const Row &r, int c) -> CellValue {
        switch (c) {
        case 0: return r.name;
        case 1: return r.count;
        case 2: return r.share ? CellValue(*r.share) : CellValue();
        case 3: return r.bytes;
        default: return r.last.isValid() ? CellValue(r.last) : CellValue();
        }
    });
}

} // namespace

TEST(ResultTableTest, TextsAreThePagesAndJsonKeepsTypesAndOffsets)
{
    const ResultTablePtr table = sample();
    const CellFormat beijing { QTimeZone("Asia/Shanghai") };
    EXPECT_EQ(rowTexts(*table, 0, beijing),
              QStringList({ u"a,\"b\""_qs, u"9007199254740993"_qs, u"12.35%"_qs, u"1.50 KB"_qs, u"2024-03-02 07:30:00"_qs }));
    EXPECT_EQ(rowTexts(*table, 1, beijing), QStringList({ u"line\nbreak"_qs, u"0"_qs, u"—"_qs, u"0.00 KB"_qs, u"—"_qs }));

    QBuffer lines;
    lines.open(QIODevice::WriteOnly);
    ASSERT_TRUE(writeResultTableJson(*table, beijing, true, lines));
    EXPECT_EQ(lines.data().toStdString(),
              "{\"name\":\"a,\\\"b\\\"\",\"count\":9007199254740993,\"share\":0.12345,\"bytes\":1536,"
              "\"last\":\"2024-03-02T07:30:00+08:00\"}\n"
              "{\"name\":\"line\\nbreak\",\"count\":0,\"share\":null,\"bytes\":0,\"last\":null}\n");

    QBuffer array;
    array.open(QIODevice::WriteOnly);
    ASSERT_TRUE(writeResultTableJson(*makeResultTable<int>({ { u"x"_qs, u"x"_qs, CellKind::Integer } }, {}, {}), beijing,
                                     false, array));
    EXPECT_EQ(array.data().toStdString(), "[]\n");
}

TEST(ResultTableTest, CsvInMemoryIsTheExportedFile)
{
    const ResultTablePtr table = sample();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"t.csv"_qs);
    std::atomic<bool> cancel { false };
    std::atomic<qint64> written { 0 };
    ASSERT_EQ(exportResultTableCsv(*table, {}, path, cancel, written).outcome, ExportOutcome::Written);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes, resultTableCsv(*table, {}));
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains("\"a,\"\"b\"\"\",9007199254740993,12.35%,1.50 KB,2024-03-01 23:30:00\r\n"));
}
