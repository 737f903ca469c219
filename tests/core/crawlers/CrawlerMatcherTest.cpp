#include "core/crawlers/CrawlerMatcher.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"
#include "core/views/FoldedNeedle.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The plain rule: a crawler is named by a line that holds one of its tokens, a-z and A-Z as equal.
quint64 expectedCrawlers(const CrawlerTable &table, std::string_view line)
{
    quint64 mask = 0;
    for (size_t c = 0; c < table.size(); ++c) {
        for (const QString &token : table[c].tokenList()) {
            if (FoldedNeedle(QStringView(token)).findIn(line) != std::string_view::npos)
                mask |= quint64(1) << c;
        }
    }
    return mask;
}

Crawler customCrawler(const QString &name, QStringList tokens)
{
    Crawler crawler;
    crawler.displayName = name;
    crawler.tokens = std::move(tokens);
    crawler.custom = true;
    return crawler;
}

// Tables that take each of the scan's ways: the built-in one; past 8 anchors (the scan by
// buckets); a token of one byte, and past 255 anchors (both searched line by line).
struct TableCase
{
    const char *name;
    CrawlerTable table;
};

std::vector<TableCase> tableCases()
{
    std::vector<TableCase> cases;
    cases.push_back({ "built-in", CrawlerTable() });
    cases.push_back({ "many anchors",
                      CrawlerTable({ customCrawler(u"A"_s, { u"zqx"_s, u"Wv9"_s, u"k;j"_s, u"%7e"_s, u"yY"_s }),
                                     customCrawler(u"B"_s, { u"(8)"_s, u"_u_"_s, u"Fetch=1"_s, u"MyAgent/2"_s }),
                                     customCrawler(u"C"_s, { u"qq"_s, u"jx"_s, u"vz"_s, u"x7"_s, u"]["_s }) }) });
    cases.push_back({ "one byte", CrawlerTable({ customCrawler(u"Q"_s, { u"Q"_s }) }) });
    QStringList pairs;
    for (char a = 'a'; a <= 'z'; ++a) {
        for (char b = '0'; b <= '9' && pairs.size() < 300; ++b)
            pairs.append(QString::fromLatin1(std::string { a, b }));
    }
    cases.push_back({ "over 255 anchors", CrawlerTable({ customCrawler(u"P"_s, pairs) }) });
    return cases;
}

// Lines that stress the places where a scan goes wrong: a token at every offset across the 16
// and 32 byte blocks and at the very end of the line, in upper case, tokens that overlap or share
// their anchor, and random lines of the tokens' own letters.
std::vector<std::string> trickyLines(const CrawlerTable &table)
{
    std::vector<std::string> lines = {
        "Googlebot", "GOOGLEBOT/2.1", "bingbotGooglebot", "botbotbot", "spiderbaiduspider", "Baiduspide",
        "YisouSpider-User+Baiduspider", "x", "bo", "b", "+", "~",
    };
    std::vector<std::string> tokens;
    for (const Crawler &crawler : table) {
        for (const QString &token : crawler.tokenList())
            tokens.push_back(token.toStdString());
    }
    for (size_t t = 0; t < tokens.size(); t += std::max<size_t>(1, tokens.size() / 12)) {
        std::string upper = tokens[t];
        for (char &c : upper)
            c = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
        for (size_t offset = 0; offset <= 70; ++offset) {
            for (size_t tail = 0; tail <= 2; ++tail)
                lines.push_back(std::string(offset, '-') + (offset % 2 ? upper : tokens[t]) + std::string(tail, '1'));
        }
    }
    // A token's digit or sign given as the byte that differs from it only in the bit that tells a
    // letter's case ("360spider" as "\x13\x16\x10spider", "sogou+web" as "sogou\x0bweb"): no match.
    for (const std::string &token : tokens) {
        for (size_t j = 0; j < token.size(); ++j) {
            const auto c = static_cast<unsigned char>(token[j]);
            const auto other = static_cast<unsigned char>(c & ~0x20);
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || !(c & 0x20) || other == '\r' || other == '\n' || other == 0)
                continue;
            std::string near = token;
            near[j] = char(other);
            for (const size_t offset : { 0, 5, 40 })
                lines.push_back(std::string(offset, '-') + near);
        }
    }
    std::string alphabet = " -+/";
    for (const std::string &token : tokens)
        alphabet += token;
    std::mt19937 random(18);
    for (int n = 0; n < 3000; ++n) {
        std::string line(random() % 120 + 1, ' ');
        for (char &c : line) {
            c = alphabet[random() % alphabet.size()];
            if (random() % 4 == 0 && c >= 'a' && c <= 'z')
                c = char(c - 32);
        }
        lines.push_back(line);
    }
    return lines;
}

TEST(CrawlerMatcher, NamesTheCrawlersOfEachLineAsThePlainRuleDoes)
{
    for (const TableCase &tableCase : tableCases()) {
        SCOPED_TRACE(tableCase.name);
        const CrawlerMatcher matcher(tableCase.table);
        for (const std::string &line : trickyLines(tableCase.table))
            ASSERT_EQ(matcher.crawlersOf(line), expectedCrawlers(tableCase.table, line)) << line;
    }
}

// The scan of a chunk finds each record as crawlersOf does, never a directive or an empty line
// (with CR LF line ends too), and counts every line.
TEST(CrawlerMatcher, ScanOfAChunkFindsTheRecordsOfCrawlers)
{
    for (const TableCase &tableCase : tableCases()) {
        SCOPED_TRACE(tableCase.name);
        const CrawlerMatcher matcher(tableCase.table);
        const std::vector<std::string> lines = trickyLines(tableCase.table);
        std::string bytes = "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n"
                            "#Date: 2026-12-01 00:00:00\r\n#Fields: date cs(User-Agent)\r\n#Software: Googlebot\r\n";
        std::vector<std::string> written = { "#Software: Googlebot" };
        for (size_t k = 0; k < lines.size(); ++k) {
            bytes += lines[k] + (k % 3 ? "\n" : "\r\n");
            written.push_back(lines[k]);
            if (k % 97 == 0) {
                bytes += "\n#Remark: bingbot\n";
                written.insert(written.end(), { "", "#Remark: bingbot" });
            }
        }
        const LoadResult loaded = loadLogBytes(bytes, "UTF-8");
        ASSERT_TRUE(loaded.ok());
        const LogStore &store = *loaded.store;
        ASSERT_EQ(store.lineCount(), qint64(written.size()));

        std::vector<std::pair<qint64, quint64>> found;
        CrawlerMatcher::LineCounts counts;
        for (qint64 at = 0; at < store.lineCount();) {
            // Small chunks, so that lines and chunks begin at many offsets.
            const LineChunk chunk = store.chunkOfBytes(at, 4096, store.lineCount());
            const CrawlerMatcher::LineCounts part = matcher.scan(chunk, [&](qint64 line, std::string_view text, quint64 crawlers) {
                EXPECT_EQ(text, written[size_t(line)]);
                found.emplace_back(line, crawlers);
            });
            counts.nonEmpty += part.nonEmpty;
            counts.directives += part.directives;
            at = chunk.endLine();
        }
        std::vector<std::pair<qint64, quint64>> expected;
        CrawlerMatcher::LineCounts expectedCounts;
        for (size_t k = 0; k < written.size(); ++k) {
            const std::string &line = written[k];
            if (line.empty())
                continue;
            ++expectedCounts.nonEmpty;
            if (line.front() == '#') {
                ++expectedCounts.directives;
                continue;
            }
            if (const quint64 mask = expectedCrawlers(tableCase.table, line))
                expected.emplace_back(qint64(k), mask);
        }
        EXPECT_EQ(found, expected);
        EXPECT_EQ(counts.nonEmpty, expectedCounts.nonEmpty);
        EXPECT_EQ(counts.directives, expectedCounts.directives);
    }
}

} // namespace
