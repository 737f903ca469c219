#include "core/crawlers/CrawlerAgentTable.h"
#include "core/crawlers/CrawlerAgents.h"
#include "core/crawlers/CrawlerMatcher.h"
#include "core/crawlers/CrawlerReport.h"
#include "core/coverage/UrlCoverage.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"

#include <QBuffer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;

namespace {

const CrawlerTable BuiltIns;

// Spaces as IIS writes them in a log.
std::string iis(std::string agent)
{
    std::replace(agent.begin(), agent.end(), ' ', '+');
    return agent;
}

struct AgentCase
{
    const char *userAgent;
    const char16_t *crawler;
    const char16_t *agent; // null: the crawler does not select the record
};

// User agents as the owners' pages show them ("W.X.Y.Z" filled in), then near misses.
const AgentCase Cases[] = {
    // Google's common crawlers.
    { "Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/122.0.6261.94 Mobile Safari/537.36 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
      u"谷歌搜索", u"Googlebot Smartphone" },
    { "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; Googlebot/2.1; +http://www.google.com/bot.html) "
      "Chrome/122.0.6261.94 Safari/537.36",
      u"谷歌搜索", u"Googlebot Desktop" },
    { "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", u"谷歌搜索", u"Googlebot Desktop" },
    { "Googlebot/2.1 (+http://www.google.com/bot.html)", u"谷歌搜索", u"Googlebot Desktop" },
    { "Googlebot-Image/1.0", u"谷歌搜索", u"Googlebot-Image" },
    { "Googlebot-Video/1.0", u"谷歌搜索", u"Googlebot-Video" },
    { "Googlebot-Imagexyz/1.0", u"谷歌搜索", u"其他" },
    { "Mozilla/5.0 (compatible; GOOGLEBOT/2.1)", u"谷歌搜索", u"Googlebot Desktop" },
    { "Mozilla/5.0 (compatible; MyGooglebot/1.0)", u"谷歌搜索", u"其他" },
    // Google's special-case crawlers and user-triggered fetchers.
    { "AdsBot-Google (+http://www.google.com/adsbot.html)", u"谷歌其他爬虫", u"AdsBot-Google" },
    { "Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/122.0.6261.94 Mobile Safari/537.36 (compatible; AdsBot-Google-Mobile; +http://www.google.com/mobile/adsbot.html)",
      u"谷歌其他爬虫", u"AdsBot-Google-Mobile" },
    { "Mediapartners-Google", u"谷歌其他爬虫", u"Mediapartners-Google" },
    { "Mozilla/5.0 (X11; Linux x86_64; Storebot-Google/1.0) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/79.0.3945.88 Safari/537.36",
      u"谷歌其他爬虫", u"Storebot-Google" },
    { "Mozilla/5.0 (compatible; Google-InspectionTool/1.0;)", u"谷歌其他爬虫", u"Google-InspectionTool" },
    { "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GoogleOther) Chrome/122.0.6261.94 Safari/537.36",
      u"谷歌其他爬虫", u"GoogleOther" },
    { "GoogleOther-Image/1.0", u"谷歌其他爬虫", u"GoogleOther-Image" },
    { "GoogleOther-Video/1.0", u"谷歌其他爬虫", u"GoogleOther-Video" },
    { "APIs-Google (+https://developers.google.com/webmasters/APIs-Google.html)", u"谷歌其他爬虫", u"APIs-Google" },
    { "FeedFetcher-Google; (+http://www.google.com/feedfetcher.html)", u"谷歌其他爬虫", u"FeedFetcher-Google" },
    { "Googlebot/2.1 (+http://www.google.com/bot.html)", u"谷歌其他爬虫", nullptr },
    // Baidu.
    { "Mozilla/5.0 (Linux;u;Android 4.2.2;zh-cn;) AppleWebKit/534.46 (KHTML,like Gecko) Version/5.1 Mobile "
      "Safari/10600.6.3 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)",
      u"百度搜索", u"Baiduspider 移动" },
    { "Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)", u"百度搜索", u"Baiduspider PC" },
    { "Mozilla/5.0 (compatible; Baiduspider-render/2.0; +http://www.baidu.com/search/spider.html)", u"百度搜索",
      u"Baiduspider-render" },
    { "Mozilla/5.0 (iPhone; CPU iPhone OS 9_1 like Mac OS X) AppleWebKit/601.1.46 (KHTML, like Gecko) Version/9.0 "
      "Mobile/13B143 Safari/601.1 (compatible; Baiduspider-render/2.0; +http://www.baidu.com/search/spider.html)",
      u"百度搜索", u"Baiduspider-render" },
    { "Baiduspider-image+(+http://www.baidu.com/search/spider.htm)", u"百度搜索", u"Baiduspider-image" },
    { "Baiduspider-video", u"百度搜索", u"Baiduspider-video" },
    { "Baiduspider-news", u"百度搜索", u"Baiduspider-news" },
    // A browser naming Android, with the token only in the address it came from.
    { "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 Mobile "
      "Safari/537.36 https://example.com/?q=Baiduspider",
      u"百度搜索", u"Baiduspider 移动" },
    { "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 Mobile Safari/537.36",
      u"百度搜索", nullptr },
    // Bing.
    { "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm) "
      "Chrome/120.0.0.0 Safari/537.36 Edg/120.0.0.0",
      u"必应搜索", u"bingbot 桌面" },
    { "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", u"必应搜索", u"bingbot 桌面" },
    { "Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/120.0.0.0 Mobile Safari/537.36 Edg/120.0.0.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
      u"必应搜索", u"bingbot 移动" },
    { "Mozilla/5.0 (compatible; adidxbot/2.0; +http://www.bing.com/bingbot.htm)", u"必应搜索", u"AdIdxBot" },
    { "Mozilla/5.0 (compatible; adidxbot/2.0; +http://www.bing.com/bingbot.htm)", u"必应其他爬虫", u"AdIdxBot" },
    { "Mozilla/5.0 (iPhone; CPU iPhone OS 7_0 like Mac OS X) AppleWebKit/537.51.1 (KHTML, like Gecko) Version/7.0 "
      "Mobile/11A465 Safari/9537.53 (compatible; adidxbot/2.0; +http://www.bing.com/bingbot.htm)",
      u"必应其他爬虫", u"AdIdxBot" },
    { "Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/534+ (KHTML, like Gecko) BingPreview/1.0b", u"必应其他爬虫",
      u"BingPreview" },
    { "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; MicrosoftPreview/2.0; +https://aka.ms/MicrosoftPreview) "
      "Chrome/120.0.0.0 Safari/537.36",
      u"必应其他爬虫", u"MicrosoftPreview" },
    // AI owners.
    { "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.1; +https://openai.com/gptbot)",
      u"OpenAI GPTBot", u"GPTBot" },
    { "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; ClaudeBot/1.0; +claudebot@anthropic.com",
      u"Anthropic Claude", u"ClaudeBot" },
    { "Claude-User/1.0", u"Anthropic Claude", u"Claude-User" },
    { "Claude-SearchBot/1.0", u"Anthropic Claude", u"Claude-SearchBot" },
    { "meta-externalfetcher/1.1", u"Meta AI爬虫", u"meta-externalfetcher" },
    { "Mozilla/5.0 (compatible; Sogou web spider/4.0; +http://www.sogou.com/docs/help/webmasters.htm#07)", u"搜狗搜索",
      u"Sogou web spider" },
};

TEST(CrawlerAgentsTest, RealUserAgentsFindTheirAgent)
{
    const CrawlerMatcher matcher(BuiltIns);
    AgentClassifier agents(BuiltIns);
    for (const AgentCase &c : Cases) {
        const std::string userAgent = iis(c.userAgent);
        const int crawler = BuiltIns.indexOf(QStringView(c.crawler));
        ASSERT_GE(crawler, 0) << QString::fromUtf16(c.crawler).toStdString();
        const bool selected = matcher.crawlersOf(userAgent) & (quint64(1) << crawler);
        EXPECT_EQ(selected, c.agent != nullptr) << c.userAgent;
        if (!c.agent)
            continue;
        const int agent = agents.agentOf(size_t(crawler), userAgent);
        EXPECT_EQ(agentName(BuiltIns[size_t(crawler)], agent).toStdString(), QString::fromUtf16(c.agent).toStdString())
                << c.userAgent;
    }
}

TEST(CrawlerAgentsTest, WholeTokensOnly)
{
    EXPECT_TRUE(holdsWholeToken("googlebot/2.1", "googlebot"));
    EXPECT_TRUE(holdsWholeToken("x+googlebot", "googlebot"));
    EXPECT_FALSE(holdsWholeToken("googlebot-image/1.0", "googlebot"));
    EXPECT_FALSE(holdsWholeToken("http://www.bing.com/bingbot.htm", "bingbot"));
    EXPECT_FALSE(holdsWholeToken("mygooglebot", "googlebot"));
    // A later place may hold it whole where the first does not.
    EXPECT_TRUE(holdsWholeToken("googlebot-image;googlebot", "googlebot"));
    EXPECT_FALSE(holdsWholeToken("anything", ""));
}

TEST(CrawlerAgentsTest, FiveEntriesAndTheOrderStay)
{
    const char16_t *const first[] = { u"百度搜索", u"谷歌搜索", u"搜狗搜索", u"360搜索", u"必应搜索", u"神马搜索",
                                      u"头条搜索", u"华为花瓣搜索", u"搜狗其他蜘蛛", u"DuckDuckGo搜索", u"Yandex搜索",
                                      u"谷歌其他爬虫", u"必应其他爬虫", u"OpenAI GPTBot" };
    for (size_t i = 0; i < std::size(first); ++i)
        EXPECT_EQ(BuiltIns[i].displayName.toStdString(), QString::fromUtf16(first[i]).toStdString()) << i;
    EXPECT_EQ(BuiltIns[0].tokens, QStringList { u"Baiduspider"_s });
    EXPECT_EQ(BuiltIns[1].tokens, QStringList { u"Googlebot"_s });
    EXPECT_EQ(BuiltIns[4].tokens, QStringList { u"bingbot"_s });
    for (const Crawler &entry : BuiltIns) {
        EXPECT_FALSE(entry.agents.empty()) << entry.displayName.toStdString();
        EXPECT_FALSE(entry.owner.isEmpty()) << entry.displayName.toStdString();
    }
}

const std::string Header = "#Software: Microsoft Internet Information Services 10.0\n"
                           "#Version: 1.0\n"
                           "#Date: 2026-12-01 00:00:00\n";

LogStorePtr storeOf(const std::string &bytes)
{
    const LoadResult loaded = loadLogBytes(bytes, "UTF-8");
    EXPECT_TRUE(loaded.ok()) << loaded.error.toStdString();
    return loaded.store;
}

// A log of Google's and Baidu's agents, with a field block whose fields stand elsewhere and one
// without a user agent field, where the whole line decides.
std::string agentLog()
{
    const std::string phone = iis("Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 "
                                  "(KHTML, like Gecko) Chrome/122.0 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
                                  "+http://www.google.com/bot.html)");
    const std::string desktop = iis("Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)");
    std::string log = Header + "#Fields: date time c-ip cs-uri-stem sc-status sc-bytes time-taken cs(User-Agent)\n";
    for (int i = 0; i < 40; ++i) {
        const std::string time = "2026-12-0" + std::to_string(1 + i % 3) + " 0" + std::to_string(i % 10) + ":00:00 ";
        const std::string ip = "66.249.66." + std::to_string(i % 7) + " ";
        const std::string url = "/p" + std::to_string(i % 9) + " ";
        const std::string status = i % 5 == 0 ? "404 " : "200 ";
        const std::string agent = i % 4 == 0 ? "Googlebot-Image/1.0" : i % 4 == 1 ? desktop : i % 4 == 2 ? phone
                                                                                  : "Baiduspider-render/2.0";
        log += time + ip + url + status + std::to_string(100 + i) + " " + std::to_string(i) + " " + agent + "\n";
    }
    // A browser with the token in its address, and a record of two crawlers.
    log += "2026-12-03 10:00:00 1.2.3.4 /googlebot 200 1 1 Mozilla/5.0+(Linux;+Android+14)+Mobile\n";
    log += "2026-12-03 11:00:00 1.2.3.5 /x 200 1 1 Googlebot-Video/1.0;Baiduspider/2.0\n";
    log += "#Fields: cs(User-Agent) date time sc-status cs-uri-stem\n";
    log += phone + " 2026-12-03 12:00:00 200 /late\n";
    log += "#Fields: date time cs-uri-stem\n";
    log += "2026-12-03 13:00:00 /Googlebot-Image/x.png\n";
    return log;
}

TEST(CrawlerAgentsTest, AgentsAddUpToTheirCrawler)
{
    const LogStorePtr store = storeOf(agentLog());
    for (const int threads : { 1, 2 }) {
        const std::optional<CrawlerReport> report = computeCrawlerReport(*store, nullptr, threads);
        ASSERT_TRUE(report);
        ASSERT_EQ(report->agents.size(), BuiltIns.size());
        for (size_t c = 0; c < BuiltIns.size(); ++c) {
            const CrawlerFigures &whole = report->crawlers[c];
            const std::vector<CrawlerFigures> &agents = report->agents[c];
            ASSERT_EQ(agents.size(), BuiltIns[c].agents.size() + 1);
            qint64 records = 0, bytes = 0;
            std::array<qint64, 4> classes {};
            std::map<qint64, qint64> quarters;
            for (const CrawlerFigures &agent : agents) {
                records += agent.records;
                bytes += agent.bytes.value_or(0);
                for (size_t k = 0; k < 4; ++k)
                    classes[k] += agent.statusClasses.value_or(std::array<qint64, 4> {})[k];
                for (const auto &[quarter, count] : agent.quarterHours)
                    quarters[quarter] += count;
            }
            EXPECT_EQ(records, whole.records) << c;
            EXPECT_EQ(bytes, whole.bytes.value_or(0)) << c;
            EXPECT_EQ(classes, whole.statusClasses.value_or(std::array<qint64, 4> {})) << c;
            EXPECT_EQ(quarters, whole.quarterHours) << c;
        }
        const auto count = [&](int crawler, const char16_t *agent) {
            const Crawler &entry = BuiltIns[size_t(crawler)];
            for (size_t a = 0; a <= entry.agents.size(); ++a) {
                if (agentName(entry, int(a)) == QStringView(agent))
                    return report->agents[size_t(crawler)][a].records;
            }
            return qint64(-1);
        };
        const int google = BuiltIns.indexOf(u"谷歌搜索");
        const int baidu = BuiltIns.indexOf(u"百度搜索");
        EXPECT_EQ(count(google, u"Googlebot Smartphone"), 11); // ten, and the block with the agent first
        EXPECT_EQ(count(google, u"Googlebot Desktop"), 10);
        EXPECT_EQ(count(google, u"Googlebot-Image"), 11);       // ten, and the block with no agent field
        EXPECT_EQ(count(google, u"Googlebot-Video"), 1);
        EXPECT_EQ(count(google, u"其他"), 1);                    // the browser
        EXPECT_EQ(count(baidu, u"Baiduspider-render"), 10);
        EXPECT_EQ(count(baidu, u"Baiduspider PC"), 1);
        EXPECT_NEAR(mobileShare(*report, google).value_or(-1), 11.0 / 34.0, 1e-9);
        EXPECT_FALSE(mobileShare(*report, BuiltIns.indexOf(u"OpenAI GPTBot")));
        // Figures per agent: Googlebot Desktop fetched /p1, /p5, /p0, /p4, /p8, /p3, /p7, /p2, /p6.
        EXPECT_EQ(report->agents[size_t(google)][1].distinctUrls, 9);
    }
}

TEST(CrawlerAgentsTest, TheAgentTableNamesCrawlerAndAgent)
{
    const LogStorePtr store = storeOf(agentLog());
    const auto report = std::make_shared<const CrawlerReport>(*computeCrawlerReport(*store));
    const int google = BuiltIns.indexOf(u"谷歌搜索");
    const ResultTablePtr one = agentResultTable(report, google);
    ASSERT_EQ(one->rowCount(), qint64(BuiltIns[size_t(google)].agents.size() + 1));
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(writeResultTableJson(*one, {}, false, out));
    const QJsonArray rows = QJsonDocument::fromJson(out.data()).array();
    ASSERT_EQ(rows.size(), one->rowCount());
    EXPECT_EQ(rows[0].toObject().value("crawler"_L1).toString(), u"谷歌搜索"_s);
    EXPECT_EQ(rows[0].toObject().value("agent"_L1).toString(), u"Googlebot Smartphone"_s);
    EXPECT_EQ(rows[0].toObject().value("records"_L1).toInt(), 11);
    EXPECT_EQ(rows.last().toObject().value("agent"_L1).toString(), u"其他"_s);
    // Every crawler with records, each with all its agents.
    const ResultTablePtr all = agentResultTable(report);
    qint64 sum = 0;
    for (qint64 r = 0; r < all->rowCount(); ++r)
        sum += std::get<qint64>(all->value(r, 2));
    qint64 crawled = 0;
    for (const CrawlerFigures &figures : report->crawlers)
        crawled += figures.records;
    EXPECT_EQ(sum, crawled);
}

TEST(CrawlerAgentsTest, TheUrlAnalysisTakesOneAgent)
{
    const LogStorePtr store = storeOf(agentLog());
    const int google = BuiltIns.indexOf(u"谷歌搜索");
    CoverageFilter filter;
    filter.crawler = google;
    const auto urlsOf = [&](int agent) {
        filter.agent = agent;
        std::set<std::string> urls;
        qint64 records = 0;
        for (const int threads : { 1, 3 }) {
            const std::optional<CoverageResult> result = computeUrlCoverage(*store, filter, nullptr, nullptr, threads);
            EXPECT_TRUE(result);
            urls.clear();
            records = 0;
            for (const UrlRow &row : result->rows) {
                urls.emplace(result->textOf(row));
                records += row.count;
            }
        }
        return std::pair { urls, records };
    };
    // The phone's ten records in the first block fetched every page; its eleventh, /late.
    const auto [phone, phoneRecords] = urlsOf(0);
    EXPECT_EQ(phone, (std::set<std::string> { "/p2", "/p6", "/p1", "/p5", "/p0", "/p4", "/p8", "/p3", "/p7", "/late" }));
    EXPECT_EQ(phoneRecords, 11);
    const auto [other, otherRecords] = urlsOf(4);
    EXPECT_EQ(other, (std::set<std::string> { "/googlebot" }));
    const auto [all, allRecords] = urlsOf(-1);
    EXPECT_EQ(allRecords, 34);
}

} // namespace
