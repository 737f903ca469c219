#include "core/crawlers/CrawlerReport.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"
#include "core/verify/CrawlerIps.h"
#include "core/views/TextSearch.h"

#include <QDir>

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// The built-in crawlers, which these cases count on.
const CrawlerTable BuiltIns;

const std::string Header = "#Software: Microsoft Internet Information Services 10.0\n"
                           "#Version: 1.0\n"
                           "#Date: 2026-12-01 00:00:00\n";

LogStorePtr storeOf(const std::string &bytes)
{
    const LoadResult loaded = loadLogBytes(bytes, "UTF-8");
    EXPECT_TRUE(loaded.ok()) << loaded.error.toStdString();
    return loaded.store;
}

// The lines that the crawler filter selects for crawler `index`.
std::vector<qint64> filterLines(const LogStore &store, size_t index)
{
    std::vector<FoldedNeedle> needles;
    for (const QString &token : BuiltIns[index].tokenList())
        needles.emplace_back(token);
    std::vector<qint64> lines;
    ScanStep step;
    while (!step.finished)
        step = scanRecordsForAny(store, needles, step.nextLine, 1 << 20, [&](qint64 line) { lines.push_back(line); });
    return lines;
}

// The distinct values of field `field` among `lines`, by the views' own field rule.
qint64 distinctFields(const LogStore &store, const std::vector<qint64> &lines, int field)
{
    std::set<std::string> values;
    LineReader reader = store.reader();
    for (const qint64 line : lines) {
        if (const std::optional<std::string_view> value = fieldOf(reader.line(line), field))
            values.emplace(*value);
    }
    return qint64(values.size());
}

// The distinct addresses in field `field` among `lines`: "-" and an empty value are none.
qint64 distinctAddresses(const LogStore &store, const std::vector<qint64> &lines, int field)
{
    std::set<std::string> values;
    LineReader reader = store.reader();
    for (const qint64 line : lines) {
        if (const std::optional<std::string_view> value = fieldOf(reader.line(line), field); value && !value->empty() && *value != "-")
            values.emplace(*value);
    }
    return qint64(values.size());
}

qint64 recordCount(const LogStore &store)
{
    qint64 count = 0;
    LineReader reader = store.reader();
    for (qint64 i = 0; i < store.lineCount(); ++i)
        count += isRecordLine(reader.line(i));
    return count;
}

// The report agrees with the filter for every crawler, and the two halves add up to one pass.
void expectAgreesWithFilter(const LogStore &store)
{
    const std::optional<CrawlerReport> one = computeCrawlerReport(store, nullptr, 1);
    const std::optional<CrawlerReport> two = computeCrawlerReport(store, nullptr, 2);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->records, recordCount(store));
    EXPECT_EQ(two->records, one->records);
    ASSERT_EQ(one->crawlers.size(), BuiltIns.size());
    const int uri = int(store.fieldNames().indexOf(u"cs-uri-stem"_s));
    for (size_t c = 0; c < BuiltIns.size(); ++c) {
        const std::vector<qint64> lines = filterLines(store, c);
        EXPECT_EQ(one->crawlers[c].records, qint64(lines.size())) << c;
        if (uri >= 0) {
            EXPECT_EQ(one->crawlers[c].distinctUrls, distinctFields(store, lines, uri)) << c;
        }
        EXPECT_EQ(two->crawlers[c].records, one->crawlers[c].records) << c;
        EXPECT_EQ(two->crawlers[c].distinctUrls, one->crawlers[c].distinctUrls) << c;
        EXPECT_EQ(two->crawlers[c].quarterHours, one->crawlers[c].quarterHours) << c;
    }
    EXPECT_EQ(two->anyCrawler.records, one->anyCrawler.records);
    EXPECT_EQ(two->anyCrawler.distinctIps, one->anyCrawler.distinctIps);

    // The crawler check's IPs come from the same records: every record with an address counted
    // once, and as many IPs as the report counts (where no value is cut at 64 bytes).
    std::vector<int> all(BuiltIns.size());
    std::iota(all.begin(), all.end(), 0);
    const std::atomic<bool> keepGoing { false };
    const std::optional<std::vector<QList<VerifyIp>>> ips = crawlerIpsByCrawler(store, BuiltIns, all, keepGoing);
    ASSERT_TRUE(ips);
    const int ip = int(store.fieldNames().indexOf(u"c-ip"_s));
    for (size_t c = 0; c < BuiltIns.size() && ip >= 0; ++c) {
        qint64 withAddress = 0;
        size_t longest = 0;
        LineReader reader = store.reader();
        for (const qint64 line : filterLines(store, c)) {
            if (const std::optional<std::string_view> value = fieldOf(reader.line(line), ip); value && !value->empty() && *value != "-") {
                ++withAddress;
                longest = std::max(longest, value->size());
            }
        }
        qint64 records = 0;
        for (const VerifyIp &entry : (*ips)[c])
            records += entry.records;
        EXPECT_EQ(records, withAddress) << c;
        if (longest <= 64) {
            EXPECT_EQ(qint64((*ips)[c].size()), distinctAddresses(store, filterLines(store, c), ip)) << c;
            EXPECT_EQ(qint64((*ips)[c].size()), one->crawlers[c].distinctIps.value_or(-1)) << c;
        }
    }
}

QDateTime utc(const char *text)
{
    QDateTime time = QDateTime::fromString(QString::fromLatin1(text), u"yyyy-MM-dd HH:mm:ss"_s);
    time.setTimeZone(QTimeZone::utc());
    return time;
}

const std::string KnownLog =
        Header + "#Fields: date time c-ip cs-method cs-uri-stem sc-status sc-bytes time-taken cs(User-Agent)\n"
        "2026-12-01 23:50:00 1.1.1.1 GET /a 200 1000 10 Baiduspider/2.0\n"
        "2026-12-02 00:10:00 1.1.1.2 GET /b 404 500 30 baiduSPIDER\n"
        "2026-12-02 01:00:00 1.1.1.1 GET /a 301 0 20 Mozilla+Baiduspider\n"
        "2026-12-02 02:00:00 2.2.2.2 GET /googlebot.html 200 2048 - Mozilla/5.0\n"  // the token in the address
        "2026-12-02 03:00:00 3.3.3.3 GET /x 503 100 40 Sogou+Pic+Spider;Sogou+News+Spider\n"
        "2026-12-02 04:00:00 3.3.3.3 GET /b 404 100 50 Sogou+web+spider;Baiduspider\n" // two crawlers
        "#Remark: Baiduspider Googlebot\n"
        "\n"
        "2026-12-02 05:00:00 9.9.9.9 GET /z 200 1 1 Mozilla/5.0\n"
        "2026-12-03 06:00:00 4.4.4.4 GET /bingbot\n" // short: no status, bytes, time, agent
        "bingbot\n";                                 // shorter still: only a first field

enum Crawlers { Baidu, Google, SogouWeb, So360, Bing, Yisou, Byte, Petal, SogouOther };

TEST(CrawlerReport, FiguresOfASmallLog)
{
    const LogStorePtr store = storeOf(KnownLog);
    const std::optional<CrawlerReport> report = computeCrawlerReport(*store);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->records, 9);

    const CrawlerFigures &baidu = report->crawlers[Baidu];
    EXPECT_EQ(baidu.records, 4);
    EXPECT_EQ(baidu.distinctUrls, 2);
    EXPECT_EQ(baidu.distinctIps, 3);
    EXPECT_EQ(baidu.statusClasses, (std::array<qint64, 4> { 1, 1, 2, 0 }));
    EXPECT_EQ(baidu.bytes, 1600);
    EXPECT_EQ(baidu.averageMs, 27.5);
    EXPECT_EQ(baidu.firstVisit, utc("2026-12-01 23:50:00"));
    EXPECT_EQ(baidu.lastVisit, utc("2026-12-02 04:00:00"));
    // A tie goes to the URL that sorts first.
    ASSERT_EQ(baidu.topUrls.size(), 2u);
    EXPECT_EQ(baidu.topUrls[0].url, u"/a"_s);
    EXPECT_EQ(baidu.topUrls[1].url, u"/b"_s);
    EXPECT_EQ(baidu.topUrls[1].count, 2);
    ASSERT_EQ(baidu.topErrorUrls.size(), 1u);
    EXPECT_EQ(baidu.topErrorUrls[0].url, u"/b"_s);
    EXPECT_EQ(baidu.topErrorUrls[0].status, 404);
    EXPECT_EQ(baidu.topErrorUrls[0].count, 2);

    // Its one record has no time: the average is unknown, not zero.
    EXPECT_EQ(report->crawlers[Google].records, 1);
    EXPECT_EQ(report->crawlers[Google].bytes, 2048);
    EXPECT_EQ(report->crawlers[Google].averageMs, std::nullopt);
    // A record with two tokens of one crawler counts once.
    EXPECT_EQ(report->crawlers[SogouOther].records, 1);
    EXPECT_EQ(report->crawlers[SogouOther].statusClasses, (std::array<qint64, 4> { 0, 0, 0, 1 }));
    EXPECT_EQ(report->crawlers[SogouWeb].records, 1);
    // Short records count where they can.
    const CrawlerFigures &bing = report->crawlers[Bing];
    EXPECT_EQ(bing.records, 2);
    EXPECT_EQ(bing.distinctUrls, 1);
    EXPECT_EQ(bing.distinctIps, 1);
    EXPECT_EQ(bing.statusClasses, (std::array<qint64, 4> {}));
    EXPECT_EQ(bing.bytes, 0);
    EXPECT_EQ(bing.averageMs, std::nullopt);
    EXPECT_EQ(bing.firstVisit, utc("2026-12-03 06:00:00"));
    EXPECT_EQ(bing.lastVisit, bing.firstVisit);
    for (const Crawlers none : { So360, Yisou, Byte, Petal }) {
        EXPECT_EQ(report->crawlers[none].records, 0);
        EXPECT_EQ(report->crawlers[none].firstVisit, std::nullopt);
    }

    // The whole counts a record of two crawlers once.
    const CrawlerFigures &any = report->anyCrawler;
    EXPECT_EQ(any.records, 8);
    EXPECT_EQ(any.distinctIps, 5);
    EXPECT_EQ(any.bytes, 1000 + 500 + 0 + 2048 + 100 + 100);
    const QStringList topUrls { u"/a"_s, u"/b"_s, u"/bingbot"_s, u"/googlebot.html"_s, u"/x"_s };
    ASSERT_EQ(any.topUrls.size(), size_t(topUrls.size()));
    for (qsizetype i = 0; i < topUrls.size(); ++i)
        EXPECT_EQ(any.topUrls[size_t(i)].url, topUrls[i]) << i;
    ASSERT_EQ(any.topErrorUrls.size(), 2u);
    EXPECT_EQ(any.topErrorUrls[1].url, u"/x"_s);
    EXPECT_EQ(any.topErrorUrls[1].status, 503);

    expectAgreesWithFilter(*store);
}

TEST(CrawlerReport, HoursAndDaysInAZone)
{
    const LogStorePtr store = storeOf(KnownLog);
    const std::optional<CrawlerReport> report = computeCrawlerReport(*store);
    const std::map<qint64, qint64> &baidu = report->crawlers[Baidu].quarterHours;
    struct Case { QTimeZone zone; std::map<QDate, qint64> days; std::vector<int> hours; };
    const Case cases[] = {
        { QTimeZone::utc(), { { QDate(2026, 12, 1), 1 }, { QDate(2026, 12, 2), 3 } }, { 0, 1, 4, 23 } },
        // East of UTC the evening of the 1st is the morning of the 2nd ...
        { QTimeZone(8 * 3600), { { QDate(2026, 12, 2), 4 } }, { 7, 8, 9, 12 } },
        // ... and west of it the small hours of the 2nd are the evening of the 1st.
        { QTimeZone(-5 * 3600), { { QDate(2026, 12, 1), 4 } }, { 18, 19, 20, 23 } },
        // A zone half an hour off: 23:50 UTC is 05:20 the next day.
        { QTimeZone(5 * 3600 + 1800), { { QDate(2026, 12, 2), 4 } }, { 5, 5, 6, 9 } },
    };
    for (const Case &c : cases) {
        const CrawlTimeline timeline = timelineIn(baidu, c.zone);
        EXPECT_EQ(timeline.perDay, c.days) << c.zone.id().toStdString();
        std::array<qint64, 24> hours {};
        for (const int h : c.hours)
            ++hours[size_t(h)];
        EXPECT_EQ(timeline.perHour, hours) << c.zone.id().toStdString();
    }
}

// Days and hours across summer time's start and end, and in zones a half or three quarters of an
// hour off, agree with each quarter hour turned into the zone's time one by one.
TEST(CrawlerReport, HoursAndDaysAcrossSummerTime)
{
    std::map<qint64, qint64> quarters;
    const qint64 start = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch() / 900;
    for (qint64 q = start; q < start + 96 * 366; q += 7) // every 105 minutes through the year
        quarters[q] = q % 5 + 1;
    for (const char *name : { "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu",
                              "Asia/Shanghai", "America/Santiago" }) {
        const QTimeZone zone(name);
        if (!zone.isValid())
            continue; // no time zone data on this machine
        CrawlTimeline expected;
        for (const auto &[quarter, count] : quarters) {
            const QDateTime local = quarterHourStart(quarter).toTimeZone(zone);
            expected.perDay[local.date()] += count;
            expected.perHour[size_t(local.time().hour())] += count;
        }
        const CrawlTimeline timeline = timelineIn(quarters, zone);
        EXPECT_EQ(timeline.perDay, expected.perDay) << name;
        EXPECT_EQ(timeline.perHour, expected.perHour) << name;
    }
}

TEST(CrawlerReport, FieldsTheLogLacksGiveNoFigure)
{
    const LogStorePtr store = storeOf(Header + "#Fields: time cs-uri-stem cs(User-Agent)\n"
                                               "01:00:00 /a Baiduspider\n"
                                               "02:00:00 /a Baiduspider\n");
    const std::optional<CrawlerReport> report = computeCrawlerReport(*store);
    const CrawlerFigures &baidu = report->crawlers[Baidu];
    EXPECT_EQ(baidu.records, 2);
    EXPECT_EQ(baidu.distinctUrls, 1);
    EXPECT_EQ(baidu.distinctIps, std::nullopt);
    EXPECT_EQ(baidu.statusClasses, std::nullopt);
    EXPECT_EQ(baidu.bytes, std::nullopt);
    EXPECT_EQ(baidu.averageMs, std::nullopt);
    EXPECT_EQ(baidu.firstVisit, std::nullopt); // a time without a date is no instant
    EXPECT_TRUE(baidu.quarterHours.empty());
    EXPECT_TRUE(baidu.topErrorUrls.empty());
}

TEST(CrawlerReport, TopListsKeepTwentyInAStatedOrder)
{
    std::string log = Header + "#Fields: cs-uri-stem sc-status cs(User-Agent)\n";
    // URL u<k> is asked for k % 5 + 1 times, alternating 404 and 500.
    for (int k = 0; k < 30; ++k) {
        for (int n = 0; n <= k % 5; ++n)
            log += "/u" + std::to_string(k + 10) + (n % 2 ? " 500" : " 404") + " PetalBot\n";
    }
    const std::optional<CrawlerReport> report = computeCrawlerReport(*storeOf(log));
    const CrawlerFigures &petal = report->crawlers[Petal];
    ASSERT_EQ(petal.topUrls.size(), 20u);
    // Six URLs were asked for 5 times (k = 4, 9, ... 29), then six for 4 times, ...
    EXPECT_EQ(petal.topUrls[0].url, u"/u14"_s);
    EXPECT_EQ(petal.topUrls[5].url, u"/u39"_s);
    EXPECT_EQ(petal.topUrls[6].url, u"/u13"_s);
    EXPECT_EQ(petal.topUrls[6].count, 4);
    EXPECT_EQ(petal.topUrls[19].count, 2);
    ASSERT_EQ(petal.topErrorUrls.size(), 20u);
    // A URL asked 5 times answered 404 three times: those come first, by URL.
    EXPECT_EQ(petal.topErrorUrls[0].url, u"/u14"_s);
    EXPECT_EQ(petal.topErrorUrls[0].status, 404);
    EXPECT_EQ(petal.topErrorUrls[0].count, 3);
    // Among equal counts by URL, and the same URL's lower status first.
    const auto it = std::find_if(petal.topErrorUrls.begin(), petal.topErrorUrls.end(),
                                 [](const UrlStatusCount &e) { return e.count == 2; });
    ASSERT_LE(it + 3, petal.topErrorUrls.end());
    const std::pair<QString, int> next[] = { { u"/u12"_s, 404 }, { u"/u13"_s, 404 }, { u"/u13"_s, 500 } };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ((it + i)->url, next[i].first) << i;
        EXPECT_EQ((it + i)->status, next[i].second) << i;
    }
}

// Tokens in any case and any place, split across line ends, next to directives and empty lines:
// the report's counts are the filter's counts, with one thread or two.
TEST(CrawlerReport, AgreesWithTheFilterOnMixedLines)
{
    const char *pieces[] = { "Baiduspider", "GOOGLEBOT", "sogou+web+SPIDER", "360spider", "BingBot", "yisouspider",
                             "bytespider", "petalbot", "Sogou+Pic+Spider", "sogou+news+spider", "Sogou+inst+spider",
                             "bot", "spider", "pider", "robots.txt", "Baiduspide", "Googlebo", "#", " ", "x", "é",
                             "Sogou web spider", "b", "p", "-" };
    std::mt19937 random(7);
    for (const char *eol : { "\n", "\r\n", "\r" }) {
        std::string log = Header + "#Fields: date time c-ip cs-uri-stem sc-status cs(User-Agent)" + eol;
        for (int line = 0; line < 3000; ++line) {
            if (random() % 40 == 0) {
                log += eol; // an empty line
                continue;
            }
            if (random() % 30 == 0)
                log += "#";
            const int count = int(random() % 8);
            for (int p = 0; p < count; ++p)
                log += pieces[random() % std::size(pieces)];
            log += eol;
        }
        const LogStorePtr store = storeOf(log);
        expectAgreesWithFilter(*store);
    }
}

TEST(CrawlerReport, AgreesWithTheFilterOnRealLogs)
{
    const QDir folder(QStringLiteral(OSTREVAN_REAL_LOGS));
    const QStringList files = folder.entryList({ u"*.log"_s }, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    qint64 crawled = 0;
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        const LoadResult loaded = loadLogFile(folder.filePath(file));
        ASSERT_TRUE(loaded.ok());
        expectAgreesWithFilter(*loaded.store);
        crawled += computeCrawlerReport(*loaded.store)->anyCrawler.records;
    }
    EXPECT_GT(crawled, 0);
}

// The records of each crawler of `table`, as the crawler filter selects them.
std::vector<qint64> filterCounts(const LogStore &store, const CrawlerTable &table)
{
    std::vector<qint64> counts;
    for (const Crawler &crawler : table) {
        std::vector<FoldedNeedle> needles;
        for (const QString &token : crawler.tokenList())
            needles.emplace_back(token);
        qint64 selected = 0;
        ScanStep step;
        while (!step.finished)
            step = scanRecordsForAny(store, needles, step.nextLine, 1 << 16, [&](qint64) { ++selected; });
        counts.push_back(selected);
    }
    return counts;
}

// The user's tokens where the report's prefilter may go wrong: at the ends of lines, in any case,
// cut by a line end, with bytes no log line has, and more anchors than the scan compares one by one.
TEST(CrawlerReport, UserTokensCountedWhereverTheyStand)
{
    const auto entry = [](const char *name, QStringList tokens) {
        return Crawler { QString::fromUtf8(name), CrawlerKind::SearchEngine, std::move(tokens), {}, {}, true };
    };
    struct Case
    {
        const char *what;
        std::vector<Crawler> custom;
        std::vector<std::string> lines; // records after the field line
        std::vector<qint64> expected;   // records of each custom entry
    };
    std::vector<Crawler> many;
    const char *rare[] = { "q1z", "j2x", "v3w", "k4f", "z5q", "x6j", "w7v", "f8k", "m9y", "y0m" };
    for (const char *token : rare)
        many.push_back(entry(token, { QString::fromLatin1(token) }));
    const Case cases[] = {
        { "a token that is the whole line, starts it or ends it",
          { entry("a", { u"ZetaBot"_s }) },
          { "ZetaBot", "ZetaBot/1.0 x", "x ZetaBot", "x ZetaBo", "etaBot", "#ZetaBot" },
          { 3 } },
        { "letters in any case; other bytes as they are",
          { entry("a", { u"Q-Fetch"_s }), entry("b", { u"Bot.X"_s }) },
          { "q-fetch", "Q-FETCH/2", "q_fetch", "Q-FeTcH", "bot.x", "BOT.X", "botnx", "bot.y" },
          { 3, 2 } },
        { "a token cut by a line end belongs to neither line",
          { entry("a", { u"Claude-User"_s }), entry("b", { u"Zz-Crawler"_s }) },
          { "x Claude-", "User y", "Zz-", "Crawler", "Zz-Crawler", "claude-user" },
          { 1, 1 } },
        { "bytes that no log line has, and letters outside ASCII",
          { entry("a", { u"~^~"_s }), entry("b", { u"蜘蛛Bot"_s }), entry("c", { u"ÄÖbot"_s }) },
          { "a~^~b", "~^", "^~", "x 蜘蛛bot y", "蜘蛛", "ÄÖBOT", "äöbot", "äÖbot" },
          { 1, 1, 1 } },
        { "one record of two crawlers, and one crawler's two tokens in one record",
          { entry("a", { u"AlphaSpider"_s, u"Alpha-Img"_s }), entry("b", { u"Spider"_s }) },
          { "AlphaSpider+Alpha-Img", "alpha-img", "spider", "AlphaSpide" },
          { 2, 2 } },
        { "more anchors than the scan compares one by one, no two tokens sharing a pair",
          many,
          { "q1z", "J2X", "a v3w b", "k4", "f z5q", "x6j x6j", "w7v", "f8k", "m9y", "y0m", "q1zj2x" },
          { 2, 2, 1, 0, 1, 1, 1, 1, 1, 1 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const char *eol : { "\n", "\r\n" }) {
            std::string log = Header + "#Fields: date cs(User-Agent)" + eol;
            for (const std::string &line : c.lines)
                log += line + eol;
            const LogStorePtr store = storeOf(log);
            const auto table = std::make_shared<const CrawlerTable>(c.custom);
            const std::vector<qint64> filter = filterCounts(*store, *table);
            for (const int threads : { 1, 2 }) {
                const std::optional<CrawlerReport> report = computeCrawlerReport(*store, nullptr, threads, table);
                ASSERT_TRUE(report);
                for (size_t k = 0; k < c.custom.size(); ++k) {
                    const size_t index = BuiltIns.size() + k;
                    EXPECT_EQ(report->crawlers[index].records, c.expected[k]) << k << " threads " << threads;
                    EXPECT_EQ(filter[index], c.expected[k]) << k;
                }
            }
        }
    }

    // Long lines of those tokens, their pieces and common text, against the filter, for a table
    // of fewer anchors than the scan compares one by one and for one of more.
    const char *pieces[] = { "q1z", "J2X", "v3", "3w", "k4F", "z5q", "x6j", "W7V", "f8k", "m9", "y0m", "Mozilla/5.0+",
                             "(compatible;+", "Googlebot/2.1", "Claude-", "User", "spider", "a-", "#", " ", "é" };
    std::mt19937 random(11);
    std::string log = Header + "#Fields: date time cs-uri-stem cs(User-Agent)\r\n";
    for (int line = 0; line < 4000; ++line) {
        const int count = int(random() % 24);
        for (int p = 0; p < count; ++p)
            log += pieces[random() % std::size(pieces)];
        log += "\r\n";
    }
    const LogStorePtr store = storeOf(log);
    for (const std::vector<Crawler> &custom : { std::vector<Crawler> { many.begin(), many.begin() + 2 }, many }) {
        const auto table = std::make_shared<const CrawlerTable>(custom);
        const std::vector<qint64> filter = filterCounts(*store, *table);
        const std::optional<CrawlerReport> report = computeCrawlerReport(*store, nullptr, 2, table);
        ASSERT_TRUE(report);
        for (size_t c = 0; c < table->size(); ++c)
            EXPECT_EQ(report->crawlers[c].records, filter[c]) << c;
        EXPECT_GT(filter.back(), 0);
    }
}

void expectSameFigures(const CrawlerFigures &a, const CrawlerFigures &b, const std::string &what)
{
    SCOPED_TRACE(what);
    EXPECT_EQ(a.records, b.records);
    EXPECT_EQ(a.distinctUrls, b.distinctUrls);
    EXPECT_EQ(a.distinctIps, b.distinctIps);
    EXPECT_EQ(a.statusClasses, b.statusClasses);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.averageMs, b.averageMs);
    EXPECT_EQ(a.firstVisit, b.firstVisit);
    EXPECT_EQ(a.lastVisit, b.lastVisit);
    EXPECT_EQ(a.quarterHours, b.quarterHours);
    ASSERT_EQ(a.topUrls.size(), b.topUrls.size());
    for (size_t i = 0; i < a.topUrls.size(); ++i)
        EXPECT_TRUE(a.topUrls[i].url == b.topUrls[i].url && a.topUrls[i].count == b.topUrls[i].count) << i;
    ASSERT_EQ(a.topErrorUrls.size(), b.topErrorUrls.size());
    for (size_t i = 0; i < a.topErrorUrls.size(); ++i) {
        EXPECT_TRUE(a.topErrorUrls[i].url == b.topErrorUrls[i].url && a.topErrorUrls[i].status == b.topErrorUrls[i].status
                    && a.topErrorUrls[i].count == b.topErrorUrls[i].count) << i;
    }
}

// A log long enough to be cut into many pieces that the threads share gives the figures of one
// thread's pass, for every crawler, agent and the whole: pieces end inside field blocks, between
// a crawler's records out of time order, and a record of two crawlers falls anywhere.
TEST(CrawlerReport, ThreadsAgreeWithOnePass)
{
    const char *agents[] = { "Mozilla/5.0+(Linux;+Android+6.0.1;+Nexus+5X)+Mobile+(compatible;+Googlebot/2.1)",
                             "Mozilla/5.0+(compatible;+Googlebot/2.1;++http://www.google.com/bot.html)",
                             "Googlebot-Image/1.0", "Mozilla/5.0+(compatible;+Baiduspider/2.0)",
                             "Mozilla/5.0+(iPhone;+CPU+iPhone+OS+9_1)+Mobile+(compatible;+Baiduspider-render/2.0)",
                             "Mozilla/5.0+(compatible;+bingbot/2.0)", "GPTBot/1.1", "Googlebot/2.1;Baiduspider",
                             "Mozilla/5.0+(Windows+NT+10.0)", "Mozilla/5.0+(Windows+NT+10.0)", "Mozilla/5.0+(Windows+NT+10.0)" };
    std::mt19937 random(7);
    std::string log = Header + "#Fields: date time c-ip cs-uri-stem sc-status sc-bytes time-taken cs(User-Agent)\n";
    for (int line = 0; line < 90000; ++line) {
        if (line == 45000)
            log += "#Fields: cs(User-Agent) time date cs-uri-stem c-ip sc-status\n";
        if (line % 9000 == 17)
            log += "#Remark: Googlebot\n\n";
        const std::string agent = agents[random() % std::size(agents)];
        const std::string date = "2026-12-0" + std::to_string(1 + random() % 3);
        const std::string time = std::to_string(10 + random() % 14) + ":" + std::to_string(10 + random() % 50) + ":00";
        const std::string ip = "10.0." + std::to_string(random() % 40) + "." + std::to_string(random() % 200);
        const std::string url = "/p/" + std::to_string(random() % 700);
        const std::string status = std::to_string(random() % 3 ? 200 : 404 + int(random() % 2) * 99);
        if (line < 45000)
            log += date + " " + time + " " + ip + " " + url + " " + status + " " + std::to_string(random() % 5000) + " "
                   + std::to_string(random() % 300) + " " + agent + "\n";
        else
            log += agent + " " + time + " " + date + " " + url + " " + ip + " " + status + "\n";
    }
    const LogStorePtr store = storeOf(log);
    ASSERT_GE(store->lineCount() / 4096, 16); // pieces for eight threads, more than one each
    const std::optional<CrawlerReport> one = computeCrawlerReport(*store, nullptr, 1);
    ASSERT_TRUE(one);
    ASSERT_GT(one->anyCrawler.records, 40000);
    for (const int threads : { 3, 8 }) {
        SCOPED_TRACE(threads);
        const std::optional<CrawlerReport> many = computeCrawlerReport(*store, nullptr, threads);
        ASSERT_TRUE(many);
        EXPECT_EQ(many->records, one->records);
        EXPECT_EQ(many->clientSources, one->clientSources);
        expectSameFigures(many->anyCrawler, one->anyCrawler, "all");
        for (size_t c = 0; c < BuiltIns.size(); ++c) {
            expectSameFigures(many->crawlers[c], one->crawlers[c], BuiltIns[c].displayName.toStdString());
            ASSERT_EQ(many->agents[c].size(), one->agents[c].size());
            for (size_t a = 0; a < one->agents[c].size(); ++a)
                expectSameFigures(many->agents[c][a], one->agents[c][a], BuiltIns[c].displayName.toStdString() + " " + std::to_string(a));
        }
    }
}

TEST(CrawlerReport, StopsWhenAsked)
{
    const LogStorePtr store = storeOf(KnownLog);
    ReportProgress progress;
    progress.cancel = true;
    EXPECT_EQ(computeCrawlerReport(*store, &progress), std::nullopt);
    const std::atomic<bool> cancelled { true };
    EXPECT_EQ(crawlerIpsByCrawler(*store, BuiltIns, { 0, 1 }, cancelled), std::nullopt);
    ReportProgress running;
    EXPECT_TRUE(computeCrawlerReport(*store, &running, 2));
    EXPECT_EQ(running.bytesDone.load(), store->text().lineStart(store->text().lineCount()) - store->text().lineStart(4));
}

} // namespace
