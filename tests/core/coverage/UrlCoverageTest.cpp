#include "core/coverage/UrlCoverage.h"
#include "core/crawlers/CrawlerTable.h"

#include "core/store/LogSources.h"
#include "core/views/TextSearch.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <stdexcept>

namespace {

const std::string Header = "#Software: Microsoft Internet Information Services 10.0\n"
                           "#Version: 1.0\n"
                           "#Date: 2024-03-01 00:00:00\n";

LogStorePtr storeOf(const std::string &bytes)
{
    const LoadResult loaded = loadLogBytes(bytes, "UTF-8");
    EXPECT_TRUE(loaded.ok()) << loaded.error.toStdString();
    return loaded.store;
}

// A small site: one URL asked for in two spellings of its case, an image, a page with queries,
// a browser's request that no crawler made, and a page a level deeper on the next day.
const std::string SiteLog = Header
        + "#Fields: date time cs-uri-stem cs-uri-query c-ip cs(User-Agent) sc-status sc-bytes time-taken\n"
          "2024-03-01 10:00:00 /news/a.html - 1.1.1.1 Baiduspider/2.0 200 100 10\n"
          "2024-03-01 11:00:00 /news/a.html - 1.1.1.2 Googlebot/2.1 404 50 20\n"
          "2024-03-01 12:00:00 /News/A.html - 1.1.1.1 baiduspider 200 100 30\n"
          "2024-03-01 13:00:00 /img/logo.PNG - 1.1.1.1 Baiduspider 304 0 5\n"
          "2024-03-01 14:00:00 /p.aspx id=1 1.1.1.3 bingbot 500 10 100\n"
          "2024-03-01 15:00:00 /p.aspx id=2 1.1.1.3 Mozilla/5.0 200 10 100\n"
          "2024-03-02 01:00:00 /news/2024/b.html - 1.1.1.1 Baiduspider 301 0 1\n";

std::map<std::string, qint64> countsOf(const CoverageResult &result)
{
    std::map<std::string, qint64> counts;
    for (const UrlRow &row : result.rows)
        counts[std::string(result.textOf(row))] = row.count;
    return counts;
}

const UrlRow &rowOf(const CoverageResult &result, std::string_view url)
{
    for (const UrlRow &row : result.rows) {
        if (result.textOf(row) == url)
            return row;
    }
    throw std::runtime_error("no row");
}

TEST(UrlKeyTest, LogAndListUrlsMatchAfterDecoding)
{
    struct Case
    {
        const char *stem;
        const char *query;
        const char *host;
        const char *listUrl;
        UrlMatchOptions options;
        bool same;
    };
    const Case cases[] = {
        { "/新闻/a.html", "-", "", "https://h/%E6%96%B0%E9%97%BB/a.html", {}, true },
        { "/%E6%96%B0%E9%97%BB/", "-", "", "/新闻/", {}, true },
        { "/a+b.html", "-", "", "/a%20b.html", {}, true },
        { "/a%20b.html", "-", "", "/a b.html", {}, true },
        { "/a+b.html", "-", "", "/a+b.html", {}, false }, // "+" is a space only in the log
        { "/News/A.html", "-", "", "/news/a.html", {}, true },
        { "/News/A.html", "-", "", "/news/a.html", { false, true, false }, false },
        { "/news", "-", "", "/news/", {}, false },
        { "/p.aspx", "id=1", "", "/p.aspx?id=1", { true, false, false }, true },
        { "/p.aspx", "id=1", "", "/p.aspx?id=2", { true, false, false }, false },
        { "/p.aspx", "id=1", "", "/p.aspx?id=2", {}, true },
        { "/p.aspx", "-", "", "/p.aspx?id=2", { true, false, false }, false },
        { "/x", "-", "WWW.A.com", "https://www.a.com:443/x#top", { false, false, true }, true },
        { "/x", "-", "www.b.com", "https://www.a.com/x", { false, false, true }, false },
        { "/x", "-", "www.b.com", "https://www.a.com/x", {}, true },
        { "/", "-", "", "https://www.a.com", {}, true },
    };
    for (const Case &c : cases) {
        std::string logKey, listKey;
        appendUrlKey(logKey, { c.host, c.stem, c.query }, true, c.options);
        appendUrlKey(listKey, listUrlParts(c.listUrl), false, c.options);
        EXPECT_EQ(logKey == listKey, c.same) << c.stem << " ? " << c.query << " vs " << c.listUrl;
    }
}

TEST(UrlKeyTest, TypeByExtension)
{
    const std::pair<const char *, UrlType> cases[] = {
        { "/", UrlType::Page },          { "/news/", UrlType::Page },      { "/about", UrlType::Page },
        { "/a.HTML", UrlType::Page },    { "/x.Aspx", UrlType::Page },     { "/v1.2/list", UrlType::Page },
        { "/i/logo.PNG", UrlType::Image }, { "/a.jpeg", UrlType::Image },  { "/s/site.CSS", UrlType::Style },
        { "/app.js", UrlType::Script },  { "/doc.pdf", UrlType::Other },   { "/archive.tar.gz", UrlType::Other },
    };
    for (const auto &[path, type] : cases)
        EXPECT_EQ(urlTypeOf(path), type) << path;
    // A list's URL is typed by its path, its query aside.
    EXPECT_EQ(urlTypeOf(listUrlParts("https://h/a.css?v=3.html").path), UrlType::Style);
}

TEST(UrlCoverageTest, RowsOfAllCrawlers)
{
    const LogStorePtr store = storeOf(SiteLog);
    const std::optional<CoverageResult> result = computeUrlCoverage(*store, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(countsOf(*result), (std::map<std::string, qint64> { { "/news/a.html", 3 },
                                                                 { "/img/logo.PNG", 1 },
                                                                 { "/p.aspx", 1 },
                                                                 { "/news/2024/b.html", 1 } }));
    const UrlRow &a = rowOf(*result, "/news/a.html");
    EXPECT_EQ(a.crawlerCount(), 2);
    EXPECT_EQ(a.statuses, (StatusClasses { 2, 0, 1, 0 }));
    EXPECT_EQ(a.lastStatus, 200);
    EXPECT_EQ(a.timeSum / a.timeCount, 20);
    EXPECT_EQ(a.bytes, 250);
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(a.first, QTimeZone::utc()).toString(Qt::ISODate).toStdString(), "2024-03-01T10:00:00+00:00");
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(a.last, QTimeZone::utc()).toString(Qt::ISODate).toStdString(), "2024-03-01T12:00:00+00:00");
    EXPECT_EQ(a.type, UrlType::Page);
    EXPECT_EQ(a.inList, -1);
    EXPECT_EQ(rowOf(*result, "/img/logo.PNG").type, UrlType::Image);
    EXPECT_FALSE(result->hasList);
}

// IIS starts a new field list when the logged fields change: each record is read under its own,
// whatever the order, and a field that a list lacks counts as not logged.
TEST(UrlCoverageTest, FieldListChangingMidFile)
{
    const LogStorePtr store = storeOf(Header
        + "#Fields: date time cs-uri-stem c-ip cs(User-Agent) sc-status sc-bytes\n"
          "2024-03-01 10:00:00 /a.html 1.1.1.1 Baiduspider 200 100\n"
          "#Fields: sc-status time-taken cs-uri-stem cs(User-Agent) date time c-ip sc-bytes cs-uri-query\n"
          "404 30 /a.html Baiduspider 2024-03-02 11:00:00 1.1.1.1 7 x=1\n"
          "500 10 /b.html Googlebot 2024-03-02 12:00:00 1.1.1.2 5 -\n");
    ASSERT_EQ(store->fieldBlocks().size(), 2u);
    const std::optional<CoverageResult> result = computeUrlCoverage(*store, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(countsOf(*result), (std::map<std::string, qint64> { { "/a.html", 2 }, { "/b.html", 1 } }));
    const UrlRow &a = rowOf(*result, "/a.html");
    EXPECT_EQ(a.statuses, (StatusClasses { 1, 0, 1, 0 }));
    EXPECT_EQ(a.lastStatus, 404);
    EXPECT_EQ(a.bytes, 107);
    EXPECT_EQ(a.timeCount, 1); // the first list has no time-taken
    EXPECT_EQ(a.timeSum, 30);
    EXPECT_EQ(QDateTime::fromSecsSinceEpoch(a.last, QTimeZone::utc()).toString(Qt::ISODate).toStdString(), "2024-03-02T11:00:00+00:00");
    EXPECT_EQ(rowOf(*result, "/b.html").statuses, (StatusClasses { 0, 0, 0, 1 }));
    const auto days = logDays(*store, QTimeZone::utc());
    ASSERT_TRUE(days);
    EXPECT_EQ(days->first, QDate(2024, 3, 1));
    EXPECT_EQ(days->second, QDate(2024, 3, 2));
}

TEST(UrlCoverageTest, EachFilterAloneAndCombined)
{
    const LogStorePtr store = storeOf(SiteLog);
    const auto ips = std::make_shared<const std::unordered_set<std::string>>(std::unordered_set<std::string> { "1.1.1.2" });
    struct Case
    {
        const char *name;
        CoverageFilter filter;
        std::map<std::string, qint64> counts;
    };
    const auto filter = [](auto set) {
        CoverageFilter f;
        set(f);
        return f;
    };
    const Case cases[] = {
        { "crawler", filter([](CoverageFilter &f) { f.crawler = 0; }),
          { { "/news/a.html", 2 }, { "/img/logo.PNG", 1 }, { "/news/2024/b.html", 1 } } },
        { "status", filter([](CoverageFilter &f) { f.statusClass = 2; }), { { "/news/a.html", 2 } } },
        { "type", filter([](CoverageFilter &f) { f.type = int(UrlType::Image); }), { { "/img/logo.PNG", 1 } } },
        { "contains", filter([](CoverageFilter &f) { f.urlContains = "NEWS"; }),
          { { "/news/a.html", 3 }, { "/news/2024/b.html", 1 } } },
        { "ips", filter([&](CoverageFilter &f) { f.onlyIps = ips; }), { { "/news/a.html", 1 } } },
        { "query", filter([](CoverageFilter &f) { f.withQuery = true; f.urlContains = "?id"; }), { { "/p.aspx?id=1", 1 } } },
        { "case", filter([](CoverageFilter &f) { f.caseSensitive = true; f.urlContains = "a.html"; }),
          { { "/news/a.html", 2 }, { "/News/A.html", 1 } } },
        { "combined", filter([](CoverageFilter &f) { f.crawler = 0; f.statusClass = 3; f.urlContains = "news"; }),
          { { "/news/2024/b.html", 1 } } },
        { "nothing", filter([](CoverageFilter &f) { f.crawler = 1; f.statusClass = 2; }), {} },
    };
    for (const Case &c : cases) {
        const std::optional<CoverageResult> result = computeUrlCoverage(*store, c.filter);
        ASSERT_TRUE(result);
        EXPECT_EQ(countsOf(*result), c.counts) << c.name;
    }
}

TEST(UrlCoverageTest, DaysAreThoseOfTheZoneShown)
{
    // 15:59:59 UTC is the last second of 1 March in Beijing, 16:00:00 the first of 2 March.
    const LogStorePtr store = storeOf(Header + "#Fields: date time cs-uri-stem cs(User-Agent)\n"
                                               "2024-03-01 15:59:59 /before Baiduspider\n"
                                               "2024-03-01 16:00:00 /after Baiduspider\n"
                                               "2024-03-02 15:59:59 /late Baiduspider\n"
                                               "2024-03-02 16:00:00 /next Baiduspider\n");
    const QTimeZone beijing("Asia/Shanghai");
    CoverageFilter filter;
    std::tie(filter.fromSeconds, filter.toSeconds) = secondsOfDays(QDate(2024, 3, 2), QDate(2024, 3, 2), beijing);
    const std::optional<CoverageResult> result = computeUrlCoverage(*store, filter);
    ASSERT_TRUE(result);
    EXPECT_EQ(countsOf(*result), (std::map<std::string, qint64> { { "/after", 1 }, { "/late", 1 } }));
    EXPECT_EQ(logDays(*store, beijing), std::pair(QDate(2024, 3, 1), QDate(2024, 3, 3)));
    EXPECT_EQ(logDays(*store, QTimeZone::utc()), std::pair(QDate(2024, 3, 1), QDate(2024, 3, 2)));
}

TEST(UrlCoverageTest, ListGivesCoverageAndTheTreeAddsUp)
{
    const LogStorePtr store = storeOf(SiteLog);
    UrlList list;
    for (const char *url : { "https://www.example.com/news/a.html", "https://www.example.com/news/c.html", "/img/logo.png",
                             "https://www.example.com/news/a.html", "https://www.example.com/news/2024/" })
        list.add(url);
    for (const int threads : { 1, 2 }) {
        const std::optional<CoverageResult> result = computeUrlCoverage(*store, {}, &list, nullptr, threads);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->listUrls, 4); // the repeated URL once
        EXPECT_EQ(result->listCrawled, 2);
        EXPECT_EQ(result->listMissed(), 2);
        std::vector<std::string> missed;
        for (const MissedUrl &m : result->neverCrawled)
            missed.push_back(std::string(list.at(m.listIndex)) + " in " + std::string(result->textOf(result->directories[size_t(m.directory)])));
        EXPECT_EQ(missed, (std::vector<std::string> { "https://www.example.com/news/c.html in /news/",
                                                      "https://www.example.com/news/2024/ in /news/2024/" }));
        std::set<std::string> outside;
        for (const qint32 r : result->outsideList)
            outside.insert(std::string(result->textOf(result->rows[size_t(r)])));
        EXPECT_EQ(outside, (std::set<std::string> { "/p.aspx", "/news/2024/b.html" }));
        EXPECT_EQ(rowOf(*result, "/img/logo.PNG").inList, 1);

        // Directories in depth-first order, each summing its subtree.
        std::vector<std::string> names;
        for (const DirectoryNode &node : result->directories)
            names.push_back(std::string(result->textOf(node)));
        EXPECT_EQ(names, (std::vector<std::string> { "/", "/img/", "/news/", "/news/2024/" }));
        const DirectoryNode &root = result->directories[0];
        qint64 records = 0;
        StatusClasses statuses {};
        for (const UrlRow &row : result->rows) {
            records += row.count;
            for (size_t k = 0; k < 4; ++k)
                statuses[k] += row.statuses[k];
        }
        EXPECT_EQ(root.urls, qint64(result->rows.size()));
        EXPECT_EQ(root.count, records);
        EXPECT_EQ(root.statuses, statuses);
        EXPECT_EQ(root.listUrls, 4);
        EXPECT_EQ(root.listCrawled, 2);
        EXPECT_EQ(root.end, 4);
        const DirectoryNode &news = result->directories[2];
        EXPECT_EQ(news.parent, 0);
        EXPECT_EQ(news.end, 4);
        EXPECT_EQ(news.urls, 2);
        EXPECT_EQ(news.count, 4);
        EXPECT_EQ(news.listUrls, 3);
        EXPECT_EQ(news.listCrawled, 1);
        EXPECT_EQ(result->directories[3].parent, 2);
    }
}

// The list's keys are kept between analyses: a change of filter, of matching options or of the
// list must still give that run's own answer.
TEST(UrlCoverageTest, RepeatedAnalysesFollowFiltersOptionsAndList)
{
    const LogStorePtr store = storeOf(SiteLog);
    UrlList list;
    for (const char *url : { "/news/a.html", "/p.aspx?id=2", "/img/logo.png" })
        list.add(url);
    struct Case
    {
        bool withQuery;
        bool caseSensitive;
        int type;
        qint64 listUrls;
        qint64 crawled;
    };
    const Case cases[] = {
        { false, false, -1, 3, 3 }, { true, false, -1, 3, 2 },  { false, true, -1, 3, 2 },
        { false, false, int(UrlType::Image), 1, 1 }, { false, false, -1, 3, 3 },
    };
    for (const Case &c : cases) {
        CoverageFilter filter;
        filter.withQuery = c.withQuery;
        filter.caseSensitive = c.caseSensitive;
        filter.type = c.type;
        const std::optional<CoverageResult> result = computeUrlCoverage(*store, filter, &list, nullptr, 1);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->listUrls, c.listUrls) << c.withQuery << c.caseSensitive << c.type;
        EXPECT_EQ(result->listCrawled, c.crawled) << c.withQuery << c.caseSensitive << c.type;
    }
    list.add("/news/2024/b.html");
    const std::optional<CoverageResult> grown = computeUrlCoverage(*store, {}, &list, nullptr, 1);
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->listUrls, 4);
    EXPECT_EQ(grown->listCrawled, 4);
}

// Everything an analysis gives, as text, to compare two analyses whole.
std::string describe(const CoverageResult &result, const UrlList &list)
{
    std::string out;
    for (const UrlRow &row : result.rows) {
        out += std::string(result.textOf(row)) + " " + std::to_string(row.count) + " " + std::to_string(row.crawlers) + " "
                + std::to_string(row.statuses[0]) + "/" + std::to_string(row.statuses[1]) + "/" + std::to_string(row.statuses[2])
                + "/" + std::to_string(row.statuses[3]) + " " + std::to_string(row.first) + "-" + std::to_string(row.last) + " "
                + std::to_string(row.timeSum) + "/" + std::to_string(row.timeCount) + " " + std::to_string(row.bytes) + " "
                + std::to_string(row.lastStatus) + " " + std::to_string(int(row.type)) + " " + std::to_string(row.inList) + " "
                + std::string(result.textOf(result.directories[size_t(row.directory)])) + "\n";
    }
    for (const DirectoryNode &node : result.directories) {
        out += std::string(result.textOf(node)) + " " + std::to_string(node.parent) + " " + std::to_string(node.end) + " "
                + std::to_string(node.urls) + " " + std::to_string(node.count) + " " + std::to_string(node.listUrls) + " "
                + std::to_string(node.listCrawled) + "\n";
    }
    out += "list " + std::to_string(result.listUrls) + " " + std::to_string(result.listCrawled) + "\n";
    for (const MissedUrl &missed : result.neverCrawled)
        out += std::string(list.at(missed.listIndex)) + " " + std::to_string(missed.directory) + "\n";
    for (const qint32 row : result.outsideList)
        out += std::to_string(row) + " ";
    return out;
}

// A log read in any number of parts gives what one part gives: URLs spelled apart in parts of their
// own (case, escapes, "+"), the latest status across parts and within one second, the same page
// on two hosts, and enough URLs (over 65,536) that the rows are sorted in runs and merged.
TEST(UrlCoverageTest, AnyNumberOfThreadsGivesWhatOneGives)
{
    std::mt19937 random(11);
    std::string log = Header + "#Fields: date time cs-host cs-uri-stem cs-uri-query sc-status time-taken sc-bytes cs(User-Agent)\n";
    const char *agents[] = { "Baiduspider", "Googlebot", "bingbot", "Mozilla/5.0" };
    const char *hosts[] = { "www.a.com", "WWW.A.COM", "www.b.com" };
    const char *statuses[] = { "200", "301", "404", "500", "-" };
    for (int k = 0; k < 250000; ++k) {
        const int page = int(random() % 150000);
        std::string stem = "/d" + std::to_string(page % 97) + "/p" + std::to_string(page);
        switch (random() % 5) {
        case 0: stem += ".HTML"; break;          // the same URL in another case
        case 1: stem += "%2Ehtml"; break;        // with its dot escaped
        case 2: stem += ".html"; break;
        case 3: stem = "/a+b/" + std::to_string(page % 50) + ".png"; break; // "+" is a space
        default: stem = "/a%20b/" + std::to_string(page % 50) + ".png"; break;
        }
        // A quarter of the records share one second, so that the latest status is told by order.
        const int second = k % 4 == 0 ? 0 : k / 2;
        char time[32];
        std::snprintf(time, sizeof time, "2024-03-%02d %02d:%02d:%02d", 1 + second / 86400, second / 3600 % 24,
                      second / 60 % 60, second % 60);
        log += std::string(time) + " " + hosts[random() % 3] + " " + stem + " " + (k % 7 ? "-" : "x=1") + " "
                + statuses[random() % 5] + " " + std::to_string(random() % 900) + " " + std::to_string(random() % 99999) + " "
                + agents[random() % 4] + "\n";
    }
    const LogStorePtr store = storeOf(log);
    UrlList list;
    for (int page = 0; page < 160000; page += 3)
        list.add("https://www.a.com/d" + std::to_string(page % 97) + "/p" + std::to_string(page) + ".html");
    list.add("https://www.a.com/a%20b/7.png");
    list.add("https://www.a.com/d1/p1.html"); // again
    for (const bool withQuery : { false, true }) {
        CoverageFilter filter;
        filter.withQuery = withQuery;
        const std::optional<CoverageResult> one = computeUrlCoverage(*store, filter, &list, nullptr, 1);
        ASSERT_TRUE(one);
        ASSERT_GT(one->rows.size(), 65536u);
        ASSERT_GT(one->listCrawled, 0);
        ASSERT_FALSE(one->outsideList.empty());
        const std::string expected = describe(*one, list);
        for (const int threads : { 2, 3, 4, 8 }) {
            const std::optional<CoverageResult> many = computeUrlCoverage(*store, filter, &list, nullptr, threads);
            ASSERT_TRUE(many);
            EXPECT_TRUE(describe(*many, list) == expected) << threads << " threads, queries " << withQuery;
        }
    }
}

TEST(UrlCoverageTest, HostCountsOnlyWhenBothSidesNameOne)
{
    const LogStorePtr store = storeOf(Header + "#Fields: date time cs-host cs-uri-stem cs(User-Agent)\n"
                                               "2024-03-01 10:00:00 www.a.com /x.html Baiduspider\n"
                                               "2024-03-01 10:00:01 www.b.com /x.html Baiduspider\n");
    UrlList withHosts, pathsOnly;
    withHosts.add("https://WWW.A.COM/x.html");
    pathsOnly.add("/x.html");
    const std::optional<CoverageResult> hosts = computeUrlCoverage(*store, {}, &withHosts);
    ASSERT_TRUE(hosts);
    ASSERT_EQ(hosts->rows.size(), 2u);
    EXPECT_EQ(hosts->listCrawled, 1);
    EXPECT_EQ(hosts->outsideList.size(), 1u);
    const std::optional<CoverageResult> paths = computeUrlCoverage(*store, {}, &pathsOnly);
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->rows.size(), 1u); // one URL once hosts do not count
    EXPECT_EQ(paths->listCrawled, 1);
    EXPECT_TRUE(paths->outsideList.empty());
}

TEST(UrlCoverageTest, CrawlerRecordsAreThoseTheCrawlerFilterSelects)
{
    // Tokens in any case, anywhere in the line (across 16-byte boundaries, at its start and end),
    // near misses, and a directive that names a crawler.
    std::mt19937 random(7);
    const std::vector<std::string> pieces { "Baiduspider", "BAIDUSPIDER", "googlebot", "Sogou+web+spider", "360Spider",
                                            "bingbot", "YisouSpider", "Bytespider", "PetalBot", "Sogou+Pic+Spider",
                                            "bot", "spide", "pider", "Googlebo", "x", "Mozilla/5.0", "aaaaaaaaaaaaaaa",
                                            // tokens with neither "bot" nor "pider", and near misses of them
                                            "ChatGPT-User", "claude-USER", "meta-externalagent", "Perplexity-User",
                                            "-User", "meta-external", "ChatGPT-Use" };
    std::string log = Header + "#Fields: date time cs-uri-stem cs(User-Agent)\n";
    for (int k = 0; k < 3000; ++k) {
        std::string agent;
        for (int n = int(random() % 4); n >= 0; --n)
            agent += pieces[random() % pieces.size()];
        log += (k % 500 == 7 ? "#Remark: Baiduspider\n" : "")
                + std::string("2024-03-01 10:00:00 /p") + std::to_string(k % 37) + " " + agent + "\n";
    }
    const LogStorePtr store = storeOf(log);
    const CrawlerTablePtr table = currentCrawlerTable();
    for (size_t c = 0; c < table->size(); ++c) {
        std::vector<FoldedNeedle> needles;
        for (const QString &token : (*table)[c].tokenList())
            needles.emplace_back(token);
        qint64 selected = 0;
        ScanStep step;
        while (!step.finished)
            step = scanRecordsForAny(*store, needles, step.nextLine, 1 << 20, [&](qint64) { ++selected; });
        CoverageFilter filter;
        filter.crawler = int(c);
        for (const int threads : { 1, 2 }) {
            const std::optional<CoverageResult> result = computeUrlCoverage(*store, filter, nullptr, nullptr, threads);
            ASSERT_TRUE(result);
            qint64 records = 0;
            for (const UrlRow &row : result->rows)
                records += row.count;
            EXPECT_EQ(records, selected) << c;
        }
    }
}

TEST(UrlCoverageTest, StopsWhenAsked)
{
    const LogStorePtr store = storeOf(SiteLog);
    ReportProgress progress;
    progress.cancel = true;
    EXPECT_FALSE(computeUrlCoverage(*store, {}, nullptr, &progress));
}

} // namespace
