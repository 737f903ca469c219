#include "core/records/RecordTable.h"
#include "core/store/LogSources.h"
#include "core/tables/ResultTable.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// More rows than one block holds, so that the blocks made on several threads meet in order, and
// the lines a row's own writer leaves to the cells: text that is not ASCII or not UTF-8, quotes,
// commas, control characters, missing fields and times outside the years it writes itself.
std::string recordsLog()
{
    std::string log = "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n#Date: 2024-03-01 00:00:00\n"
                      "#Fields: date time c-ip cs-uri-stem cs-uri-query sc-status sc-bytes time-taken cs(User-Agent) cs-host\n";
    for (int i = 0; i < 20000; ++i) {
        log += "2024-03-01 0" + std::to_string(i % 10) + ":00:0" + std::to_string(i % 6) + " 10.0.0." + std::to_string(i % 250)
                + " /p/" + std::to_string(i) + ".html " + (i % 3 ? "-" : "q=1") + " 200 " + std::to_string(i) + " 7 "
                + (i % 2 ? "Baiduspider/2.0" : "Mozilla/5.0") + " www.example.com\n";
        if (i % 5000 == 0) {
            log += "2024-03-01 10:00:00 1.2.3.4 /中文/页.html a=\"1\",b 404 - 3 Baiduspider+\xff\\x\x01 www.例.cn\n"
                   "0999-01-01 10:00:00 1.2.3.5 /x,\"y\" - 500 9 - Googlebot -\n"
                   "2024-03-02 11:00:00 - /z - x - - Googlebot -\n";
        }
    }
    return log;
}

} // namespace

// The records' rows written straight from their lines, in blocks on several threads, are the
// bytes the cells give one by one, in every form.
TEST(RecordWriterTest, RowsFromTheLinesAreTheCellsBytes)
{
    const LoadResult loaded = loadLogBytes(recordsLog(), "UTF-8");
    ASSERT_TRUE(loaded.ok()) << loaded.error.toStdString();
    for (const bool all : { false, true }) {
        RecordTableOptions options;
        options.allRecords = all;
        options.threads = 3;
        const ResultTablePtr table = recordTable(loaded.store, options);
        ASSERT_TRUE(table);
        ASSERT_GT(table->rowCount(), 10000);
        const QByteArray csv = resultTableCsv(*table, {});
        QBuffer json, lines;
        json.open(QIODevice::WriteOnly);
        lines.open(QIODevice::WriteOnly);
        ASSERT_TRUE(writeResultTableJson(*table, {}, false, json));
        ASSERT_TRUE(writeResultTableJson(*table, {}, true, lines));
        for (const int threads : { 1, 4 }) {
            for (const auto &[form, expected] : { std::pair { TableForm::Csv, csv }, std::pair { TableForm::Json, json.data() },
                                                  std::pair { TableForm::JsonLines, lines.data() } }) {
                QBuffer out;
                out.open(QIODevice::WriteOnly);
                ASSERT_TRUE(writeResultTable(*table, {}, form, out, threads));
                EXPECT_TRUE(out.data() == expected) << "form " << int(form) << ", threads " << threads << ", all " << all;
            }
        }
        EXPECT_TRUE(csv.contains("2024-03-01 10:00:00,百度搜索,搜索引擎,Baidu,1.2.3.4,www.例.cn,/中文/页.html,\"a=\"\"1\"\",b\",404,—,3,"))
                << "all " << all;
    }
    // An empty table: captions alone, an empty array, nothing.
    const LoadResult browsers = loadLogBytes("#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n#Date: 2024-03-01 00:00:00\n"
                                         "#Fields: date time cs-uri-stem cs(User-Agent)\n2024-03-01 00:00:00 / Mozilla/5.0\n",
                                         "UTF-8");
    ASSERT_TRUE(browsers.ok());
    const ResultTablePtr none = recordTable(browsers.store, {});
    for (const auto &[form, expected] : { std::pair { TableForm::Json, "[]\n"_ba }, std::pair { TableForm::JsonLines, ""_ba } }) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(writeResultTable(*none, {}, form, out, 4));
        EXPECT_EQ(out.data(), expected);
    }
}
