#include "core/store/LogSources.h"
#include "core/store/LogStore.h"
#include "core/views/LogRules.h"
#include "core/views/TextSearch.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(Containment, FoldsOnlyAsciiLetters)
{
    struct Case { const char16_t *text; const char16_t *needle; bool contained; };
    const Case cases[] = {
        { u"GET /index.html", u"get", true },
        { u"Get", u"gET", true },
        { u"xGeTx", u"GET", true },
        { u"GET", u"", false },                       // the empty needle is in nothing
        { u"", u"a", false },
        { u"Ä", u"ä", false },                        // accented letters compare exactly
        { u"ä", u"ä", true },
        { u"ΣΊΣΥΦΟΣ", u"σίσυφος", false },            // Greek too
        { u"ПРИВЕТ", u"привет", false },              // and Cyrillic
        { u"ＡＢＣ", u"ａｂｃ", false },               // full-width letters only match themselves
        { u"ＡＢＣ", u"ＡＢＣ", true },
        { u"\u212Aey", u"key", false },               // the Kelvin sign is no K
        { u"a b", u"A B", true },                     // a space is sought like any character
        { u"@[`{", u"`{", true },
        { u"@[", u"`{", false },                      // 0x40 and 0x60 differ only in bit 0x20
        { u"Mozilla/5.0+(compatible;+Baiduspider/2.0", u"baiduSPIDER", true },
        { u"中文关键词", u"关键", true },
    };
    for (const Case &c : cases) {
        const QStringView text(c.text), needle(c.needle);
        EXPECT_EQ(containsFolded(text, needle), c.contained) << text.toString().toStdString();
        // The byte form over UTF-8 must agree with the UTF-16 rule.
        const QByteArray t = text.toUtf8(), n = needle.toUtf8();
        EXPECT_EQ(containsFolded(std::string_view(t.constData(), size_t(t.size())),
                                 std::string_view(n.constData(), size_t(n.size()))),
                  c.contained) << text.toString().toStdString();
    }
}

TEST(Containment, FindsEveryOffsetAcrossTheFastPath)
{
    // Needles at every position of a long text exercise the 16-byte filter and its tail.
    for (size_t length : { size_t(1), size_t(2), size_t(5), size_t(17) }) {
        const std::string needle = std::string(length - 1, 'q') + "Z";
        for (size_t pos = 0; pos < 70; ++pos) {
            std::string text(80, 'x');
            if (pos + length > text.size())
                continue;
            text.replace(pos, length, needle);
            std::string lowered = needle;
            for (char &c : lowered)
                c = char(std::tolower(c));
            EXPECT_EQ(FoldedNeedle(std::string_view(lowered)).findIn(text), pos) << length << " at " << pos;
        }
    }
}

TEST(Crawlers, TableInDropDownOrder)
{
    // The five of the first form keep their places, names and tokens; the others follow.
    const std::pair<const char16_t *, QStringList> expected[] = {
        { u"百度搜索", { u"Baiduspider"_s } },
        { u"谷歌搜索", { u"Googlebot"_s } },
        { u"搜狗搜索", { u"Sogou+web+spider"_s } },
        { u"360搜索", { u"360Spider"_s } },
        { u"必应搜索", { u"bingbot"_s } },
        { u"神马搜索", { u"YisouSpider"_s } },
        { u"头条搜索", { u"Bytespider"_s } },
        { u"华为花瓣搜索", { u"PetalBot"_s } },
        { u"搜狗其他蜘蛛", { u"Sogou+inst+spider"_s, u"Sogou+Pic+Spider"_s, u"Sogou+News+Spider"_s } },
    };
    ASSERT_EQ(CrawlerTable.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(CrawlerTable[i].displayName, QStringView(expected[i].first));
        EXPECT_EQ(crawlerTokens(expected[i].first), expected[i].second);
        EXPECT_EQ(crawlerIndex(expected[i].first), int(i));
    }
    EXPECT_EQ(crawlerTokens(u"百度"), std::nullopt);
    EXPECT_EQ(crawlerIndex(u"百度"), -1);
}

TEST(Rows, CellsAndDirectives)
{
    EXPECT_TRUE(IsDirectiveLine("#Fields: a"));
    EXPECT_FALSE(IsDirectiveLine(" #x"));
    EXPECT_FALSE(IsDirectiveLine(""));
    EXPECT_FALSE(isRecordLine(""));
    EXPECT_TRUE(isRecordLine(" #x"));
    // A short record shows the fields it has; the rest are blank; columns past the names are blank.
    const std::string_view line = "2003-11-18 192.168.1.102 /images/address.gif";
    EXPECT_EQ(cellText(line, 0, 4), u"2003-11-18"_s);
    EXPECT_EQ(cellText(line, 2, 4), u"/images/address.gif"_s);
    EXPECT_EQ(cellText(line, 3, 4), QString());
    EXPECT_EQ(cellText(line, 1, 1), QString());
    EXPECT_EQ(cellText(line, 0, 0), u"2003-11-18"_s);
    EXPECT_EQ(cellText("a  b", 1, 3), QString());
    EXPECT_EQ(cellText("a  b", 2, 3), u"b"_s);
    EXPECT_EQ(cellText(" #x", 0, 3), QString());
    // A field of megabytes is cut for the cell, never inside a character.
    EXPECT_EQ(cellText("abcdef x", 0, 2, 4), u"abcd…"_s);
    EXPECT_EQ(cellText("a\xE4\xB8\xAD" "b x", 0, 2, 2), u"a…"_s);
    EXPECT_EQ(cellText("a\xE4\xB8\xAD" "b x", 0, 2, 4), u"a中…"_s);
    EXPECT_EQ(cellText(std::string(5000, 'x'), 0, 1).size(), MaxCellBytes + 1);
}

std::vector<qint64> selected(const LogStore &store, std::string_view needle, qint64 budget)
{
    std::vector<qint64> lines;
    const FoldedNeedle folded(needle);
    ScanStep step;
    do {
        step = scanRecords(store, folded, step.nextLine, budget, [&](qint64 line) { lines.push_back(line); });
    } while (!step.finished);
    return lines;
}

TEST(Scan, SelectsRecordsNeverDirectivesWhateverTheSlices)
{
    const std::string log = "#Software: x\n#Version: 1.0\n#Date: now\n#Fields: date cs-method cs(User-Agent)\n"
                            "d1 GET Baiduspider\n"         // 0
                            "\n"                           // 1: empty
                            "#Fields: baiduspider\n"       // 2: directive holding the token
                            "d2 get x/baiduspider/2.0\n"   // 3
                            "d3 POST Googlebot\n"          // 4
                            " #BAIDUSPIDER\n"              // 5: begins with a space, a record
                            "d4 GET /baiduspider.html\n";  // 6: the token in the address
    const LoadResult result = loadLogBytes(log, "UTF-8");
    ASSERT_TRUE(result.ok());
    for (const qint64 budget : { qint64(1), qint64(7), qint64(30), qint64(1) << 30 }) {
        EXPECT_EQ(selected(*result.store, "BaiduSpider", budget), (std::vector<qint64> { 0, 3, 5, 6 })) << budget;
        EXPECT_EQ(selected(*result.store, "get", budget), (std::vector<qint64> { 0, 3, 6 })) << budget;
        EXPECT_EQ(selected(*result.store, " ", budget), (std::vector<qint64> { 0, 3, 4, 5, 6 })) << budget;
        EXPECT_EQ(selected(*result.store, "GET x", budget), (std::vector<qint64> { 3 })) << budget;
        EXPECT_EQ(selected(*result.store, "d1\nd2", budget), std::vector<qint64> {}) << budget;
    }
}

TEST(Scan, EmptyStoreSelectsNothing)
{
    const LoadResult result = loadLogBytes("a\nb\nc\n#Fields: x\n", "UTF-8");
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(selected(*result.store, "x", 100).empty());
}

} // namespace
