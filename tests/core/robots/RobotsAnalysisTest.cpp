#include "core/base/Texts.h"
#include "core/crawlers/CrawlerTable.h"
#include "core/robots/RobotsAnalysis.h"
#include "core/robots/RobotsTables.h"
#include "core/store/LogSources.h"

#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const std::string Header = "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n#Date: 2024-03-01 00:00:00\n";

LogStorePtr storeOf(const std::string &bytes)
{
    const LoadResult loaded = loadLogBytes(bytes, "UTF-8");
    EXPECT_TRUE(loaded.ok()) << loaded.error.toStdString();
    return loaded.store;
}

// Two hosts over two days; Bytespider asks fast enough to pass its Crawl-delay in one minute.
const std::string Log = Header
        + "#Fields: date time cs-host cs-uri-stem cs-uri-query c-ip cs(User-Agent) sc-status\n"
          "2024-03-01 10:00:00 a.example /member/1 - 1.1.1.1 Baiduspider/2.0 200\n"
          "2024-03-01 10:00:05 a.example /news/1 - 1.1.1.1 Baiduspider/2.0 200\n"
          "2024-03-01 10:01:00 a.example /robots.txt - 1.1.1.1 Baiduspider/2.0 200\n"
          "2024-03-02 09:00:00 a.example /member/1 - 1.1.1.1 Baiduspider/2.0 200\n"
          "2024-03-02 09:00:01 a.example /member/2 x=1 1.1.1.1 Baiduspider/2.0 200\n"
          "2024-03-02 09:00:02 a.example /robots.txt - 1.1.1.1 Baiduspider/2.0 404\n"
          "2024-03-02 09:00:03 b.example:443 /member/1 - 1.1.1.1 Baiduspider/2.0 200\n"
          "2024-03-02 10:00:00 a.example /p/1 - 2.2.2.2 Bytespider 200\n"
          "2024-03-02 10:00:10 a.example /p/2 - 2.2.2.2 Bytespider 200\n"
          "2024-03-02 10:00:20 a.example /q/3 - 2.2.2.2 Bytespider 200\n"
          "2024-03-02 10:00:30 a.example /q/4 - 2.2.2.2 Bytespider 200\n"
          "2024-03-02 10:05:00 a.example /q/5 - 2.2.2.2 Bytespider 200\n"
          "2024-03-02 11:00:00 a.example /member/1 - 3.3.3.3 Mozilla/5.0 200\n";

std::shared_ptr<const RobotsTxt> fileOf(const char *text)
{
    return std::make_shared<const RobotsTxt>(RobotsTxt::parse(QByteArray(text)));
}

const RobotsCrawlerRow &rowOf(const RobotsResult &result, const QString &name)
{
    for (const RobotsCrawlerRow &row : result.crawlers) {
        if ((*result.table)[size_t(row.crawler)].displayName == name)
            return row;
    }
    static const RobotsCrawlerRow none;
    ADD_FAILURE() << "no row " << name.toStdString();
    return none;
}

TEST(RobotsAnalysis, JudgesEachRecordByTheCopyInForceOnItsDay)
{
    const LogStorePtr store = storeOf(Log);
    const auto early = fileOf("User-agent: *\nDisallow: /member/\n");
    const auto later = fileOf("User-agent: *\nDisallow: /member/\n\nUser-agent: Bytespider\nDisallow: /p/\nCrawl-delay: 10\n");
    // The second copy, from the second day, adds the Bytespider group: nothing before it is judged by it.
    std::vector<RobotsCopy> copies { { u"early"_s, QString(), QDate(2024, 3, 1), early }, { u"later"_s, QString(), QDate(2024, 3, 2), later } };
    for (const int threads : { 1, 3 }) {
        const std::optional<RobotsResult> result = computeRobotsAnalysis(*store, copies, RobotsFilter(), nullptr, threads);
        ASSERT_TRUE(result);
        const RobotsCrawlerRow &baidu = rowOf(*result, u"百度搜索"_s);
        EXPECT_EQ(baidu.records, 7);
        EXPECT_EQ(baidu.disallowed, 4);
        EXPECT_EQ(baidu.disallowedUrls, 2); // /member/1 and /member/2?x=1
        EXPECT_EQ(baidu.robotsRequests, 2);
        EXPECT_EQ(baidu.robotsStatuses, (std::map<int, qint64> { { 200, 1 }, { 404, 1 } }));
        const RobotsCrawlerRow &bytes = rowOf(*result, u"头条搜索"_s);
        EXPECT_EQ(bytes.disallowed, 2);
        EXPECT_EQ(bytes.crawlDelay, 10.0);
        EXPECT_EQ(bytes.minutesOverDelay, 0); // 4 in the minute at 10:00 is within 6
        // The most fetched violation first, with the line that decided and its group; a URL that
        // two copies forbade is a row for each.
        ASSERT_FALSE(result->violations.empty());
        const RobotsViolation &top = result->violations.front();
        EXPECT_EQ(top.url, u"/member/1"_s);
        EXPECT_EQ(top.count, 2);
        EXPECT_EQ(top.copy, 1);
        EXPECT_EQ(top.rule, u"Disallow: /member/"_s);
        EXPECT_EQ(top.group, u"*"_s);
    }

    // Dated a day later, the first copy judges nothing of the first day.
    copies = { { u"early"_s, QString(), QDate(2024, 3, 2), early } };
    const std::optional<RobotsResult> result = computeRobotsAnalysis(*store, copies, RobotsFilter());
    ASSERT_TRUE(result);
    EXPECT_EQ(rowOf(*result, u"百度搜索"_s).disallowed, 3);
    EXPECT_EQ(rowOf(*result, u"百度搜索"_s).judged, 4);
    for (const RobotsViolation &v : result->violations)
        EXPECT_GE(v.first, QDateTime(QDate(2024, 3, 2), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch());
}

TEST(RobotsAnalysis, CopiesByHost)
{
    const LogStorePtr store = storeOf(Log);
    const auto forA = fileOf("User-agent: *\nDisallow: /member/\n");
    const auto forB = fileOf("User-agent: *\nDisallow: /\n");
    const auto forAll = fileOf("User-agent: *\nDisallow: /news/\n");
    // b.example's copy serves its records (its port left out); a.example's serves a.example.
    std::vector<RobotsCopy> copies { { u"a"_s, u"a.example"_s, QDate(2024, 3, 1), forA }, { u"b"_s, u"b.example"_s, QDate(2024, 3, 1), forB } };
    EXPECT_EQ(copyInForce(copies, "B.Example:443", QDateTime(QDate(2024, 3, 2), QTime(1, 0), QTimeZone::utc()).toSecsSinceEpoch(), QTimeZone::utc()), 1);
    EXPECT_EQ(copyInForce(copies, "c.example", 1709300000, QTimeZone::utc()), -1);
    std::optional<RobotsResult> result = computeRobotsAnalysis(*store, copies, RobotsFilter());
    ASSERT_TRUE(result);
    EXPECT_EQ(rowOf(*result, u"百度搜索"_s).disallowed, 4);
    // A copy for every host serves hosts that no copy names.
    copies.push_back({ u"all"_s, QString(), QDate(2024, 3, 1), forAll });
    EXPECT_EQ(copyInForce(copies, "c.example", 1709300000, QTimeZone::utc()), 2);
    // A day starts in the zone the page reads days in.
    const QTimeZone beijing("Asia/Shanghai");
    copies = { { u"all"_s, QString(), QDate(2024, 3, 2), forAll } };
    EXPECT_EQ(copyInForce(copies, "a.example", QDateTime(QDate(2024, 3, 1), QTime(16, 30), QTimeZone::utc()).toSecsSinceEpoch(), beijing), 0);
    EXPECT_EQ(copyInForce(copies, "a.example", QDateTime(QDate(2024, 3, 1), QTime(15, 30), QTimeZone::utc()).toSecsSinceEpoch(), beijing), -1);
}

TEST(RobotsAnalysis, CrawlDelayMinutesAndTables)
{
    const LogStorePtr store = storeOf(Log);
    std::vector<RobotsCopy> copies { { u"x"_s, QString(), QDate(2024, 3, 1), fileOf("User-agent: Bytespider\nCrawl-delay: 20\n") } };
    auto result = std::make_shared<const RobotsResult>(*computeRobotsAnalysis(*store, copies, RobotsFilter()));
    EXPECT_EQ(rowOf(*result, u"头条搜索"_s).minutesOverDelay, 1); // 4 in a minute against 3 allowed
    const ResultTablePtr table = robotsCrawlerTable(result);
    ASSERT_EQ(table->columns().size(), 11u);
    QStringList keys;
    for (const TableColumn &column : table->columns())
        keys.append(column.key);
    for (const char *key : { "crawler", "records", "disallowed", "disallowed_urls", "robots_requests" })
        EXPECT_TRUE(keys.contains(QString::fromLatin1(key))) << key;
    // Google's note says it reads no Crawl-delay; user-triggered fetchers are named.
    Crawler google;
    google.robotsTokens = { u"Googlebot"_s };
    EXPECT_TRUE(robotsNote(google).contains(u"Crawl-delay"_s));
    Crawler fetcher;
    fetcher.robotsTokens = { u"ChatGPT-User"_s };
    EXPECT_TRUE(robotsNote(fetcher).contains(u"ChatGPT-User"_s));

    copies = { { u"x"_s, QString(), QDate(2024, 3, 1), fileOf("User-agent: *\n\n\nDisallow: /member/\n") } };
    result = std::make_shared<const RobotsResult>(*computeRobotsAnalysis(*store, copies, RobotsFilter()));
    const ResultTablePtr violations = robotsViolationTable(result);
    ASSERT_GT(violations->rowCount(), 0);
    EXPECT_EQ(std::get<QString>(violations->value(0, 5)), u"第4行 Disallow: /member/"_s);
    const ResultTablePtr withLine = robotsViolationTable(result, true);
    EXPECT_EQ(withLine->columns()[6].key, u"line"_s);
    EXPECT_EQ(std::get<qint64>(withLine->value(0, 6)), 4);
    EXPECT_EQ(std::get<QString>(withLine->value(0, 5)), u"Disallow: /member/"_s);
}

TEST(RobotsAnalysis, HostOfACopy)
{
    const RobotsTxt plain = RobotsTxt::parse("User-agent: *\n");
    const RobotsTxt withSitemap = RobotsTxt::parse("Sitemap: https://Shop.Example/sitemap.xml\n");
    EXPECT_EQ(hostOfCopy(u"/tmp/www.a.example-robots.txt"_s, plain), u"www.a.example"_s);
    EXPECT_EQ(hostOfCopy(u"https://www.b.example/robots.txt"_s, plain), u"www.b.example"_s);
    EXPECT_EQ(hostOfCopy(u"/tmp/robots.txt"_s, withSitemap), u"shop.example"_s);
    EXPECT_EQ(hostOfCopy(u"/tmp/robots.txt"_s, plain), QString());
}

TEST(RobotsAnalysis, BadFilesAndTheTestLines)
{
    QTemporaryDir folder;
    const QString binary = folder.filePath(u"robots.txt"_s);
    QFile file(binary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11));
    file.close();
    EXPECT_EQ(robotsFromFile(binary).error, u"不是文本文件"_s);
    EXPECT_FALSE(robotsFromFile(folder.filePath(u"none.txt"_s)).error.isEmpty());
    // A named pipe with no writer is refused at once instead of waiting for one.
    const QString pipe = folder.filePath(u"pipe.txt"_s);
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    EXPECT_TRUE(robotsFromFile(pipe).error.contains(Texts::NotARegularFile)) << robotsFromFile(pipe).error.toStdString();
    QFile large(folder.filePath(u"large.txt"_s));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    ASSERT_TRUE(large.resize(RobotsTxt::ParseLimit + 1));
    large.close();
    EXPECT_EQ(robotsFromFile(large.fileName()).error, u"超过 8 MiB 的上限"_s);
    EXPECT_EQ(robotsFromBytes(QByteArray(RobotsTxt::ParseLimit + 1, 'a')).error, u"超过 8 MiB 的上限"_s);
    const RobotsTxt robots = RobotsTxt::parse("User-agent: *\nDisallow: /a\nAllow: /a/b\n");
    EXPECT_EQ(robotsTestLines(robots, u"x"_s, { u"/a/c"_s, u"https://s.example/a/b"_s, u"/z"_s }),
              QStringList({ u"disallowed\t2\t/a/c"_s, u"allowed\t3\thttps://s.example/a/b"_s, u"allowed\t0\t/z"_s }));
}

} // namespace
