#include "core/crawlers/CrawlerTable.h"
#include "core/crawlers/CustomCrawlers.h"
#include "core/crawlers/IpRanges.h"
#include "core/crawlers/RangeFiles.h"

#include "core/crawlers/CrawlerReport.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"
#include "core/views/TextSearch.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

IpRanges rangesOf(const QByteArray &json)
{
    QString error;
    std::optional<IpRanges> ranges = IpRanges::parse(json, &error);
    EXPECT_TRUE(ranges) << error.toStdString();
    return ranges ? *ranges : IpRanges();
}

QByteArray fileOf(std::initializer_list<const char *> v4, std::initializer_list<const char *> v6 = {})
{
    QByteArray json = R"({"creationTime": "x", "prefixes": [)";
    bool first = true;
    for (const char *p : v4) {
        json += QByteArray(first ? "" : ",") + R"({"ipv4Prefix": ")" + p + R"("})";
        first = false;
    }
    for (const char *p : v6) {
        json += QByteArray(first ? "" : ",") + R"({"ipv6Prefix": ")" + p + R"("})";
        first = false;
    }
    return json + "]}";
}

} // namespace

// The first and last address of a prefix are in it, their neighbours outside; IPv4-mapped IPv6
// counts as IPv4; the whole space and single addresses at both ends of it.
TEST(IpRanges, PrefixEdges)
{
    const IpRanges ranges = rangesOf(fileOf({ "192.0.2.0/24", "198.51.100.7/32", "255.255.255.255/32" },
                                            { "2001:db8::/32", "::/128", "2600:1f00::/120" }));
    struct Case { const char *ip; bool inside; };
    const Case cases[] = {
        { "192.0.2.0", true },          { "192.0.2.255", true },        { "192.0.1.255", false },
        { "192.0.3.0", false },         { "198.51.100.7", true },       { "198.51.100.6", false },
        { "198.51.100.8", false },      { "255.255.255.255", true },    { "0.0.0.0", false },
        { "::ffff:192.0.2.9", true },   { "::ffff:192.0.3.9", false },  { "::ffff:c000:0201", true },
        { "2001:db8::", true },         { "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", true },
        { "2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", false },             { "2001:db9::", false },
        { "::", true },                 { "::1", false },               { "2600:1f00::ff", true },
        { "2600:1f00::100", false },    { "2001:DB8::1", true },        { "-", false },
        { "192.0.2", false },           { "2001:db8::1%eth0", true },
    };
    for (const Case &c : cases)
        EXPECT_EQ(ranges.containsText(QString::fromLatin1(c.ip)), c.inside) << c.ip;

    const IpRanges widest = rangesOf(fileOf({ "0.0.0.0/8", "255.0.0.0/8" }, { "::/16", "ffff::/16" }));
    for (const char *ip : { "0.0.0.0", "255.255.255.255", "::", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff" })
        EXPECT_TRUE(widest.containsText(QString::fromLatin1(ip))) << ip;
    EXPECT_FALSE(widest.containsText(u"1.0.0.0"));
    EXPECT_FALSE(widest.containsText(u"1::"));

    // An IPv4-mapped prefix is the IPv4 prefix it maps, found by either form of an address.
    const IpRanges mapped = rangesOf(fileOf({}, { "::ffff:1.2.3.0/120", "::ffff:5.6.0.0/112" }));
    for (const char *ip : { "1.2.3.7", "::ffff:1.2.3.255", "5.6.7.8" })
        EXPECT_TRUE(mapped.containsText(QString::fromLatin1(ip))) << ip;
    for (const char *ip : { "1.2.4.0", "5.7.0.0", "::1.2.3.7" })
        EXPECT_FALSE(mapped.containsText(QString::fromLatin1(ip))) << ip;
}

// A prefix wider than any owner publishes would make every address genuine: the file is refused,
// naming the entry.
TEST(IpRanges, RefusesPrefixesThatProveNothing)
{
    struct Case { QByteArray json; const char *named; };
    const Case cases[] = {
        { fileOf({ "20.171.206.0/24", "0.0.0.0/0" }), "prefixes[1]: shorter than /8: 0.0.0.0/0" },
        { fileOf({ "10.0.0.0/7" }), "prefixes[0]: shorter than /8: 10.0.0.0/7" },
        { fileOf({}, { "::/0" }), "prefixes[0]: shorter than /16: ::/0" },
        { fileOf({}, { "2001::/15" }), "prefixes[0]: shorter than /16: 2001::/15" },
        { fileOf({}, { "::ffff:0.0.0.0/96" }), "prefixes[0]: shorter than /104: ::ffff:0.0.0.0/96" },
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_FALSE(IpRanges::parse(c.json, &error)) << c.named;
        EXPECT_EQ(error, QString::fromLatin1(c.named));
    }
}

// Neighbouring and overlapping prefixes merge, host bits are cleared, and the stored form reads
// back as the same ranges.
TEST(IpRanges, MergesAndWritesBack)
{
    const IpRanges ranges = rangesOf(fileOf({ "10.0.0.128/25", "10.0.0.0/25", "10.0.0.77/24", "10.0.1.0/24" },
                                            { "2001:db8::/33", "2001:db8:8000::/33" }));
    EXPECT_EQ(ranges.intervalCount(), 2);
    const QByteArray written = ranges.toJson(QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC));
    EXPECT_TRUE(written.contains(R"("ipv4Prefix": "10.0.0.0/23")")) << written.constData();
    EXPECT_TRUE(written.contains(R"("ipv6Prefix": "2001:db8::/32")")) << written.constData();
    EXPECT_TRUE(written.contains(R"("fetched": "2026-01-02T03:04:00Z")")) << written.constData();
    const IpRanges again = rangesOf(written);
    for (const char *ip : { "10.0.0.0", "10.0.1.255", "10.0.2.0", "9.255.255.255", "2001:db8:ffff::1", "2001:db9::" })
        EXPECT_EQ(again.containsText(QString::fromLatin1(ip)), ranges.containsText(QString::fromLatin1(ip))) << ip;
}

// A file is taken whole or not at all: anything malformed in it rejects it, naming why.
TEST(IpRanges, RejectsMalformedFiles)
{
    const char *bad[] = {
        "",
        "{",
        "[]",
        R"({"prefixes": {}})",
        R"({"syncToken": "1"})",
        R"({"prefixes": [1]})",
        R"({"prefixes": [{}]})",
        R"({"prefixes": [{"ipv4Prefix": "1.2.3.0/24", "ipv6Prefix": "2001:db8::/32"}]})",
        R"({"prefixes": [{"ipv4Prefix": 17}]})",
        R"({"prefixes": [{"ipv4Prefix": "1.2.3.4"}]})",
        R"({"prefixes": [{"ipv4Prefix": "1.2.3.0/33"}]})",
        R"({"prefixes": [{"ipv4Prefix": "256.1.1.0/24"}]})",
        R"({"prefixes": [{"ipv4Prefix": "1.2.3/24"}]})",
        R"({"prefixes": [{"ipv4Prefix": " 1.2.3.0/24"}]})",
        R"({"prefixes": [{"ipv4Prefix": "1.2.3.0/-1"}]})",
        R"({"prefixes": [{"ipv4Prefix": "2001:db8::/32"}]})",
        R"({"prefixes": [{"ipv6Prefix": "1.2.3.0/24"}]})",
        R"({"prefixes": [{"ipv6Prefix": "2001:db8::/129"}]})",
        R"({"prefixes": [{"ipv6Prefix": "fe80::1%eth0/64"}]})",
        R"({"prefixes": [{"ipv6Prefix": "2001:db8::g/32"}]})",
        R"({"prefixes": [{"ipv4Prefix": "1.2.3.0/24"}, {"ipv4Prefix": "x"}]})",
    };
    for (const char *json : bad) {
        QString error;
        EXPECT_FALSE(IpRanges::parse(QByteArray(json), &error)) << json;
        EXPECT_FALSE(error.isEmpty()) << json;
    }
    // An empty list is a valid file that vouches for no address.
    const IpRanges empty = rangesOf(R"({"prefixes": []})");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.containsText(u"1.2.3.4"));
}

// Files go to their crawler by the owner's file name; an assigned file joins the crawler's own.
TEST(RangeFiles, StoredFilesBelongToTheirCrawlers)
{
    QStandardPaths::setTestModeEnabled(true);
    QDir(rangeFileFolder()).removeRecursively();
    const CrawlerTable table;
    const int gptbot = table.indexOf(u"OpenAI GPTBot");
    const int perplexity = table.indexOf(u"Perplexity PerplexityBot");
    EXPECT_EQ(crawlersOfRangeFile(table, u"GPTBot.json"_s), std::vector<int> { gptbot });
    EXPECT_EQ(crawlersOfRangeFile(table, u"perplexitybot.json"_s), std::vector<int> { perplexity });
    EXPECT_TRUE(crawlersOfRangeFile(table, u"other.json"_s).empty());
    EXPECT_FALSE(isRangeFileName(u"../x.json"_s));
    EXPECT_FALSE(isRangeFileName(u"gptbot.txt"_s));

    QString error;
    ASSERT_TRUE(storeRangeFile(u"gptbot.json"_s, rangesOf(fileOf({ "20.171.206.0/24" })), QDateTime::currentDateTimeUtc(), &error))
            << error.toStdString();
    ASSERT_TRUE(storeRangeFile(assignedRangeFileName(table[size_t(gptbot)]), rangesOf(fileOf({ "192.0.2.0/24" })),
                               QDateTime::currentDateTimeUtc(), &error));
    EXPECT_FALSE(storeRangeFile(u"a/b.json"_s, IpRanges(), QDateTime(), &error));
    // A damaged file in the folder is passed over.
    QFile damaged(rangeFileFolder() + u"/searchbot.json"_s);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{ not json");
    damaged.close();

    const RangeFiles files = loadRangeFiles();
    EXPECT_EQ(files.size(), 2u);
    const std::shared_ptr<const IpRanges> ranges = rangesOf(table[size_t(gptbot)], files);
    ASSERT_TRUE(ranges);
    EXPECT_TRUE(ranges->containsText(u"20.171.206.9"));
    EXPECT_TRUE(ranges->containsText(u"192.0.2.9"));
    EXPECT_EQ(rangesOf(table[size_t(table.indexOf(u"OpenAI OAI-SearchBot"))], files), nullptr);
    QDir(rangeFileFolder()).removeRecursively();
}

// The user's crawlers: written whole, read back; a damaged file is named and left as it was.
TEST(CustomCrawlers, WrittenAtomicallyAndDamagedFilesLeftAlone)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"config/custom-crawlers.json"_s);
    EXPECT_TRUE(readCustomCrawlers(path).crawlers.empty());
    EXPECT_FALSE(readCustomCrawlers(path).damage);

    const std::vector<Crawler> crawlers {
        { u"站长工具"_s, CrawlerKind::SearchEngine, { iisToken(u" Site Checker "_s) }, { u"example.com"_s }, {}, true },
        { u"某AI"_s, CrawlerKind::AiCrawler, { u"SomeAI"_s, u"SomeAI-User"_s }, {}, { u"https://example.com/someai.json"_s }, true,
          {}, { u"SomeAI"_s, u"SomeAI-User"_s } },
    };
    QString error;
    ASSERT_TRUE(writeCustomCrawlers(crawlers, &error, path)) << error.toStdString();
    const CustomCrawlerRead read = readCustomCrawlers(path);
    ASSERT_FALSE(read.damage);
    ASSERT_EQ(read.crawlers.size(), 2u);
    EXPECT_EQ(read.crawlers[0].tokens, QStringList { u"Site+Checker"_s });
    EXPECT_EQ(read.crawlers[1].kind, CrawlerKind::AiCrawler);
    EXPECT_EQ(read.crawlers[1].rangeFiles, crawlers[1].rangeFiles);
    EXPECT_TRUE(read.crawlers[0].robotsTokens.isEmpty());
    EXPECT_EQ(read.crawlers[1].robotsTokens, crawlers[1].robotsTokens);
    // Nothing but the file itself is left in the folder (QSaveFile's temporary is gone).
    EXPECT_EQ(QDir(folder.filePath(u"config"_s)).entryList(QDir::Files), QStringList { u"custom-crawlers.json"_s });

    // A file written before entries named their robots.txt tokens reads as it did.
    {
        QFile older(path);
        ASSERT_TRUE(older.open(QIODevice::WriteOnly | QIODevice::Truncate));
        older.write(R"({"crawlers": [{"name": "x", "kind": "search", "tokens": ["a"], "domains": [], "rangeFiles": []}]})");
    }
    ASSERT_EQ(readCustomCrawlers(path).crawlers.size(), 1u);
    EXPECT_TRUE(readCustomCrawlers(path).crawlers[0].robotsTokens.isEmpty());

    for (const QByteArray &damaged : { QByteArray("{"), QByteArray(R"({"crawlers": [{"name": "x"}]})"),
                                      QByteArray(R"({"crawlers": [{"name": "x", "kind": "ai", "tokens": ["a"], "robotsTokens": "a"}]})"),
                                      QByteArray(R"({"crawlers": [{"name": "x", "kind": "bot", "tokens": ["a"]}]})"),
                                      QByteArray("[]") }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        file.close();
        const CustomCrawlerRead bad = readCustomCrawlers(path);
        EXPECT_TRUE(bad.damage) << damaged.constData();
        EXPECT_TRUE(bad.crawlers.empty());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), damaged);
    }
}

// The report counts for every crawler exactly the records its filter selects, built-in and custom,
// whatever anchors the tokens get; a custom table with a one-byte token still works.
TEST(CrawlerTable, ReportMatchesTheFilterForAiAndCustomCrawlers)
{
    QByteArray log = "#Fields: date time c-ip cs-uri-stem sc-status cs(User-Agent)\r\n";
    const char *agents[] = {
        "Mozilla/5.0+(compatible;+GPTBot/1.2)", "ChatGPT-User/1.0", "Claude-User", "claude-searchbot",
        "Perplexity-User/1.0", "meta-externalagent/1.1", "META-ExternalFetcher", "CCBot/2.0", "Site+Checker/3",
        "x-user-agent", "Mozilla/5.0+Chrome", "YandexBot/3.0", "DuckDuckBot/1.1", "Baiduspider", "chatgpt-user",
        "#not-a-directive", "/-u/Q",
    };
    for (int i = 0; i < 400; ++i) {
        log += "2026-01-01 00:00:0" + QByteArray::number(i % 10) + " 192.0.2." + QByteArray::number(i % 200)
               + " /p" + QByteArray::number(i % 7) + " 200 " + agents[size_t(i) % std::size(agents)] + "\r\n";
    }
    const LoadResult loaded = loadLogBytes(std::string_view(log.constData(), size_t(log.size())), systemAnsiCodePage());
    ASSERT_TRUE(loaded.ok());
    const LogStore &store = *loaded.store;

    for (const std::vector<Crawler> &custom : {
                 std::vector<Crawler> { { u"站长工具"_s, CrawlerKind::SearchEngine, { u"Site+Checker"_s }, {}, {}, true } },
                 std::vector<Crawler> { { u"单字"_s, CrawlerKind::AiCrawler, { u"Q"_s }, {}, {}, true } } }) {
        const auto table = std::make_shared<const CrawlerTable>(custom);
        const std::optional<CrawlerReport> one = computeCrawlerReport(store, nullptr, 1, table);
        const std::optional<CrawlerReport> two = computeCrawlerReport(store, nullptr, 2, table);
        ASSERT_TRUE(one && two);
        ASSERT_EQ(one->crawlers.size(), table->size());
        for (size_t c = 0; c < table->size(); ++c) {
            std::vector<FoldedNeedle> needles;
            for (const QString &token : (*table)[c].tokenList())
                needles.emplace_back(token);
            qint64 selected = 0;
            ScanStep step;
            while (!step.finished)
                step = scanRecordsForAny(store, needles, step.nextLine, 1 << 16, [&](qint64) { ++selected; });
            EXPECT_EQ(one->crawlers[c].records, selected) << (*table)[c].displayName.toStdString();
            EXPECT_EQ(two->crawlers[c].records, selected) << (*table)[c].displayName.toStdString();
        }
    }
}
