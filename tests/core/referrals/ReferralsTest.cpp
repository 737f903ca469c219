#include "core/coverage/UrlKey.h"
#include "core/referrals/CustomSources.h"
#include "core/referrals/ReferralAnalysis.h"
#include "core/referrals/ReferralTables.h"
#include "core/store/LogSources.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace Qt::StringLiterals;

namespace {

const std::string Header = "#Software: Microsoft Internet Information Services 10.0\n"
                           "#Version: 1.0\n"
                           "#Date: 2024-03-01 00:00:00\n";
const std::string Fields = "#Fields: date time cs-method cs-uri-stem cs-uri-query c-ip cs(User-Agent) cs(Referer) sc-status\n";

LogStorePtr storeOf(const std::string &bytes)
{
    const LoadResult loaded = loadLogBytes(bytes, "UTF-8");
    EXPECT_TRUE(loaded.ok()) << loaded.error.toStdString();
    return loaded.store;
}

ReferralResult analyse(const std::string &log, const ReferralFilter &filter = {})
{
    const std::optional<ReferralResult> result = computeReferrals(*storeOf(log), filter, builtInSources(), nullptr, 2);
    EXPECT_TRUE(result.has_value());
    return result ? *result : ReferralResult();
}

// "Owner/kind" of each group with a visit, with its count.
std::map<std::string, qint64> visitsOf(const ReferralResult &result)
{
    std::map<std::string, qint64> visits;
    for (size_t g = 0; g < result.groups.size(); ++g) {
        if (result.figures[g].visits)
            visits[(result.groups[g].owner + u'/' + kindKey(result.groups[g].kind)).toStdString()] = result.figures[g].visits;
    }
    return visits;
}

const OwnerFigures &figuresOf(const ReferralResult &result, const QString &owner, SourceKind kind)
{
    for (size_t g = 0; g < result.groups.size(); ++g) {
        if (result.groups[g].owner == owner && result.groups[g].kind == kind)
            return result.figures[g];
    }
    static const OwnerFigures none;
    ADD_FAILURE() << "no group " << owner.toStdString();
    return none;
}

TEST(ReferralSourcesTest, EachRecordGoesToItsSourceOrToNone)
{
    struct Case
    {
        const char *method;
        const char *stem;
        const char *query;
        const char *agent;
        const char *referer;
        const char *status;
        const char *owner; // "Owner/kind", or "" for no visit
    };
    const Case cases[] = {
        { "GET", "/a.html", "-", "Mozilla/5.0", "https://www.baidu.com/s?wd=%E9%97%A8%E9%94%81", "200", "Baidu/search" },
        { "GET", "/a.html", "-", "Mozilla/5.0", "http://m.baidu.com/from=844b/s?word=x", "200", "Baidu/search" },
        { "GET", "/a.html", "-", "Mozilla/5.0", "https://baidu.com/", "200", "Baidu/search" },
        { "GET", "/a.html", "-", "Mozilla/5.0", "https://news.baidu.com/", "200", "" },
        { "GET", "/a.html", "-", "Mozilla/5.0", "https://yiyan.baidu.com/chat/1", "200", "Baidu/ai" },
        { "GET", "/a.html", "-", "Mozilla/5.0", "https://www.baidu.com.evil.cn/", "200", "" },
        { "GET", "/", "-", "Mozilla/5.0", "https://www.google.com/", "304", "Google/search" },
        { "GET", "/", "-", "Mozilla/5.0", "https://www.google.de/search?q=x", "200", "Google/search" },
        { "GET", "/", "-", "Mozilla/5.0", "https://www.google.co.jp/", "200", "Google/search" },
        { "GET", "/", "-", "Mozilla/5.0", "https://www.google.com.hk/url?q=x", "200", "Google/search" },
        { "GET", "/", "-", "Mozilla/5.0", "https://www.google.evil.example/", "200", "" },
        { "GET", "/", "-", "Mozilla/5.0", "https://gemini.google.com/app", "200", "Google/ai" },
        { "GET", "/", "-", "Mozilla/5.0", "HTTPS://CN.BING.COM/search?q=x", "200", "Microsoft/search" },
        { "GET", "/", "-", "Mozilla/5.0", "https://copilot.microsoft.com/", "200", "Microsoft/ai" },
        { "GET", "/", "-", "Mozilla/5.0", "https://wap.sogou.com/web?q=x", "200", "Sogou/search" },
        { "GET", "/", "-", "Mozilla/5.0", "https://www.so.com/s?q=x", "200", "Qihoo 360/search" },
        { "GET", "/", "-", "Mozilla/5.0", "https://m.sm.cn/s?q=x", "200", "Alibaba/search" },
        { "GET", "/", "-", "Mozilla/5.0", "https://so.toutiao.com/search?keyword=x", "200", "ByteDance/search" },
        { "GET", "/", "-", "Mozilla/5.0", "https://www.doubao.com/chat/", "200", "ByteDance/ai" },
        { "GET", "/", "-", "Mozilla/5.0", "https://chatgpt.com/", "200", "OpenAI/ai" },
        { "GET", "/", "-", "Mozilla/5.0", "http://chat.openai.com:443/c/1", "200", "OpenAI/ai" },
        { "GET", "/", "-", "Mozilla/5.0", "https://notchatgpt.com/", "200", "" },
        { "GET", "/", "-", "Mozilla/5.0", "https://www.perplexity.ai/search/x", "200", "Perplexity/ai" },
        { "GET", "/", "-", "Mozilla/5.0", "https://claude.ai/chat/x", "200", "Anthropic/ai" },
        { "GET", "/", "-", "Mozilla/5.0", "https://chat.deepseek.com/", "200", "DeepSeek/ai" },
        { "GET", "/", "-", "Mozilla/5.0", "https://kimi.moonshot.cn/chat/x", "200", "Moonshot AI/ai" },
        { "GET", "/", "-", "Mozilla/5.0", "https://yuanbao.tencent.com/chat", "200", "Tencent/ai" },
        { "GET", "/", "-", "Mozilla/5.0", "https://tongyi.aliyun.com/qianwen/", "200", "Alibaba/ai" },
        { "GET", "/", "-", "Mozilla/5.0", "https://duckduckgo.com/", "200", "DuckDuckGo/search" },
        { "GET", "/", "-", "Mozilla/5.0", "https://yandex.ru/search/?text=x", "200", "" },
        // The referer names the source before the query does; a query names it without one.
        { "GET", "/a.html", "utm_source=chatgpt.com", "Mozilla/5.0", "-", "200", "OpenAI/ai" },
        { "GET", "/a.html", "page=2&utm_source=chatgpt.com&utm_medium=x", "Mozilla/5.0", "-", "200", "OpenAI/ai" },
        { "GET", "/a.html", "utm_source=ChatGPT%2Ecom", "Mozilla/5.0", "-", "200", "OpenAI/ai" },
        { "GET", "/a.html", "utm%5Fsource=chatgpt.com", "Mozilla/5.0", "-", "200", "OpenAI/ai" },
        { "GET", "/a.html", "utm_source=chatgpt.com", "Mozilla/5.0", "https://www.bing.com/", "200", "Microsoft/search" },
        { "GET", "/a.html", "utm_source=chatgpt.com", "Mozilla/5.0", "https://www.example.com.cn/", "200", "OpenAI/ai" },
        { "GET", "/a.html", "x_utm_source=chatgpt.com", "Mozilla/5.0", "-", "200", "" },
        { "GET", "/a.html", "UTM_SOURCE=chatgpt.com", "Mozilla/5.0", "-", "200", "OpenAI/ai" },
        { "GET", "/a.html", "%75tm%5Fsource=chatgpt.com", "Mozilla/5.0", "-", "200", "OpenAI/ai" },
        // An address in the query comes before the referer's; a user and a port stand around a host.
        { "GET", "/a.html", "go=https://www.example.com.cn/x", "Mozilla/5.0", "https://chatgpt.com/", "200", "OpenAI/ai" },
        { "GET", "/a.html", "-", "Mozilla/5.0", "https://u:p@claude.ai:443/x", "200", "Anthropic/ai" },
        { "GET", "/a.html", "utm_source=baidu&utm_medium=cpc", "Mozilla/5.0", "-", "200", "" },
        // Records that are no referred visit: a crawler's, a POST, an error, an image, no referer.
        { "GET", "/a.html", "-", "Baiduspider/2.0", "https://www.baidu.com/", "200", "" },
        { "POST", "/a.html", "-", "Mozilla/5.0", "https://www.baidu.com/", "200", "" },
        { "GET", "/a.html", "-", "Mozilla/5.0", "https://www.baidu.com/", "404", "" },
        { "GET", "/img/a.png", "-", "Mozilla/5.0", "https://www.baidu.com/", "200", "" },
        { "GET", "/a.html", "-", "Mozilla/5.0", "-", "200", "" },
        { "GET", "/a.html", "-", "Mozilla/5.0", "www.baidu.com", "200", "" },
    };
    for (const Case &c : cases) {
        const std::string log = Header + Fields + "2024-03-01 10:00:00 " + c.method + " " + c.stem + " " + c.query
                + " 9.9.9.9 " + c.agent + " " + c.referer + " " + c.status + "\n";
        const std::map<std::string, qint64> visits = visitsOf(analyse(log));
        const std::map<std::string, qint64> expected = *c.owner ? std::map<std::string, qint64> { { c.owner, 1 } }
                                                                 : std::map<std::string, qint64> {};
        EXPECT_EQ(visits, expected) << c.method << " " << c.stem << " " << c.query << " " << c.agent << " " << c.referer;
    }
    // The site's own referers, many in a row, and then a source's in another case: each record is
    // judged by its own referer.
    std::string log = Header + Fields;
    for (const char *referer : { "https://www.example.com.cn/a", "https://www.example.com.cn/b", "https://CHATGPT.com/",
                                 "https://www.example.com.cn/c", "https://chatgpt.com/", "https://www.example.com.cn/" })
        log += std::string("2024-03-01 10:00:00 GET /a.html - 9.9.9.9 Mozilla/5.0 ") + referer + " 200\n";
    EXPECT_EQ(visitsOf(analyse(log)), (std::map<std::string, qint64> { { "OpenAI/ai", 2 } }));
}

// Two field blocks: the second names the referer cs(Referrer) and puts the fields in another order.
const std::string MixedLog = Header
        + "#Fields: date time cs-method cs-uri-stem cs-uri-query c-ip cs(User-Agent) cs(Referer) sc-status\n"
          "2024-03-01 10:00:00 GET /a.html - 1.1.1.1 Mozilla/5.0 https://chatgpt.com/ 200\n"
          "2024-03-01 10:05:00 GET /a.html - 1.1.1.2 Mozilla/5.0 https://chatgpt.com/ 200\n"
          "2024-03-01 11:00:00 GET /a.html - 20.171.206.1 GPTBot/1.2 - 200\n"
          "2024-03-01 11:01:00 GET /b.html - 20.171.206.1 GPTBot/1.2 - 200\n"
          "2024-03-01 11:02:00 GET /b.html - 20.171.206.9 GPTBot/1.2 - 200\n"
          "2024-03-01 11:03:00 GET /c.html - 160.79.104.1 ClaudeBot/1.0 - 200\n"
          "#Fields: time date cs(Referrer) sc-status cs-uri-stem cs-method c-ip cs(User-Agent) cs-uri-query\n"
          "09:00:00 2024-03-02 https://chatgpt.com/ 200 /A.HTML GET 1.1.1.1 Mozilla/5.0 -\n"
          "09:30:00 2024-03-02 - 200 /d.html GET 1.1.1.3 Mozilla/5.0 utm_source=chatgpt.com\n"
          "10:00:00 2024-03-02 https://www.baidu.com/ 200 /e.html GET 2.2.2.2 Mozilla/5.0 -\n";

TEST(ReferralAnalysisTest, CountsVisitsAndCrawlsPerOwnerAcrossFieldBlocks)
{
    const ReferralResult result = analyse(MixedLog);
    EXPECT_TRUE(result.hasReferer);
    const OwnerFigures &openAi = figuresOf(result, u"OpenAI"_s, SourceKind::Ai);
    EXPECT_EQ(openAi.visits, 4);
    EXPECT_EQ(openAi.visitorIps, 3);
    EXPECT_EQ(openAi.crawls, 3);
    EXPECT_EQ(openAi.crawledUrls, 2);  // /a.html and /b.html
    EXPECT_EQ(openAi.visitedUrls, 2);  // /a.html (in two spellings of its case) and /d.html
    EXPECT_EQ(openAi.firstVisit, QDateTime(QDate(2024, 3, 1), QTime(10, 0), QTimeZone::utc()).toSecsSinceEpoch());
    EXPECT_EQ(openAi.lastVisit, QDateTime(QDate(2024, 3, 2), QTime(9, 30), QTimeZone::utc()).toSecsSinceEpoch());
    const OwnerFigures &anthropic = figuresOf(result, u"Anthropic"_s, SourceKind::Ai);
    EXPECT_EQ(anthropic.visits, 0);
    EXPECT_EQ(anthropic.crawls, 1);
    EXPECT_EQ(figuresOf(result, u"Baidu"_s, SourceKind::Search).visits, 1);

    // The owner table: the ratio is crawls per visit, none without a visit.
    const ResultTablePtr owners = referralOwnerTable(result);
    std::map<QString, QStringList> rows;
    for (qint64 r = 0; r < owners->rowCount(); ++r) {
        const QStringList texts = rowTexts(*owners, r, {});
        rows[texts[0] + u'/' + texts[1]] = texts;
    }
    ASSERT_TRUE(rows.contains(u"OpenAI/AI助手"_s));
    EXPECT_EQ(rows[u"OpenAI/AI助手"_s][5], u"0.8"_s);
    ASSERT_TRUE(rows.contains(u"Anthropic/AI助手"_s));
    EXPECT_EQ(rows[u"Anthropic/AI助手"_s][5], u"—"_s);
    for (qint64 r = 0; r < owners->rowCount(); ++r) {
        if (std::get<QString>(owners->value(r, 0)) == u"Anthropic"_s) {
            EXPECT_EQ(cellJson(owners->columns()[5], owners->value(r, 5), {}), QJsonValue(QJsonValue::Null));
            EXPECT_EQ(cellJson(owners->columns()[1], owners->value(r, 1), {}), QJsonValue(u"ai"_s));
        }
    }
    EXPECT_EQ(owners->columns()[0].key, u"source"_s);
    EXPECT_EQ(owners->columns()[2].key, u"visits"_s);
    EXPECT_EQ(owners->columns()[4].key, u"crawls"_s);
    EXPECT_EQ(owners->columns()[5].key, u"crawls_per_visit"_s);
    EXPECT_EQ(crawlsPerVisit(5, 0), std::nullopt);
    EXPECT_EQ(crawlsPerVisit(0, 0), std::nullopt);
}

TEST(ReferralAnalysisTest, LandingPagesAndTheTwoListsOfOneOwner)
{
    const auto result = std::make_shared<const ReferralResult>(analyse(MixedLog));
    int openAi = -1;
    for (size_t g = 0; g < result->groups.size(); ++g) {
        if (result->groups[g].owner == u"OpenAI"_s && result->groups[g].kind == SourceKind::Ai)
            openAi = int(g);
    }
    ASSERT_GE(openAi, 0);
    const auto texts = [](const ResultTablePtr &table) {
        std::vector<QStringList> rows;
        for (qint64 r = 0; r < table->rowCount(); ++r)
            rows.push_back(rowTexts(*table, r, {}));
        return rows;
    };
    const std::vector<QStringList> landing = texts(landingPageTable(result, openAi));
    ASSERT_EQ(landing.size(), 2u);
    EXPECT_EQ(landing[0], (QStringList { u"/a.html"_s, u"3"_s, u"1"_s, u"2024-03-01 11:00:00"_s, u"2024-03-02 09:00:00"_s }));
    EXPECT_EQ(landing[1], (QStringList { u"/d.html"_s, u"1"_s, u"0"_s, u"—"_s, u"2024-03-02 09:30:00"_s }));
    const std::vector<QStringList> unvisited = texts(crawledNotVisitedTable(result, openAi));
    ASSERT_EQ(unvisited.size(), 1u);
    EXPECT_EQ(unvisited[0][0], u"/b.html"_s);
    EXPECT_EQ(unvisited[0][1], u"2"_s);
    const std::vector<QStringList> uncrawled = texts(visitedNotCrawledTable(result, openAi));
    ASSERT_EQ(uncrawled.size(), 1u);
    EXPECT_EQ(uncrawled[0][0], u"/d.html"_s);
    // Every group together: /e.html from Baidu too, /c.html crawled by Anthropic's crawler.
    EXPECT_EQ(texts(landingPageTable(result, -1)).size(), 3u);
    EXPECT_EQ(texts(crawledNotVisitedTable(result, -1)).size(), 2u);

    const std::vector<DayCounts> days = dailyCounts(*result, openAi, QTimeZone::utc());
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].visits, 2);
    EXPECT_EQ(days[0].crawls, 3);
    EXPECT_EQ(days[1].visits, 2);
    EXPECT_EQ(days[1].crawls, 0);
}

TEST(ReferralAnalysisTest, FiltersNarrowVisitsAndCrawls)
{
    ReferralFilter genuine;
    genuine.genuineIps = std::make_shared<const std::unordered_set<std::string>>(std::unordered_set<std::string> { "20.171.206.1" });
    EXPECT_EQ(figuresOf(analyse(MixedLog, genuine), u"OpenAI"_s, SourceKind::Ai).crawls, 2);
    EXPECT_EQ(figuresOf(analyse(MixedLog, genuine), u"OpenAI"_s, SourceKind::Ai).visits, 4);

    ReferralFilter secondDay;
    secondDay.fromSeconds = QDateTime(QDate(2024, 3, 2), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    const ReferralResult day = analyse(MixedLog, secondDay);
    EXPECT_EQ(figuresOf(day, u"OpenAI"_s, SourceKind::Ai).visits, 2);
    EXPECT_EQ(figuresOf(day, u"OpenAI"_s, SourceKind::Ai).crawls, 0);

    ReferralFilter images;
    images.type = int(UrlType::Image);
    EXPECT_EQ(analyse(MixedLog, images).visits, 0);
}

TEST(ReferralAnalysisTest, WithoutARefererOnlyQueriesNameSources)
{
    const std::string log = Header
            + "#Fields: date time cs-method cs-uri-stem cs-uri-query c-ip cs(User-Agent) sc-status\n"
              "2024-03-01 10:00:00 GET /a.html utm_source=chatgpt.com 1.1.1.1 Mozilla/5.0 200\n"
              "2024-03-01 10:00:01 GET /a.html - 1.1.1.1 Mozilla/5.0 200\n";
    const ReferralResult result = analyse(log);
    EXPECT_FALSE(result.hasReferer);
    EXPECT_EQ(result.visits, 1);
}

TEST(CustomSourcesTest, KeptAndReadAgainAndDamagedFilesNamed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"custom-sources.json"_s);
    EXPECT_TRUE(readCustomSources(path).sources.empty());
    const std::vector<ReferralSource> sources {
        { u"Example AI"_s, u"Example AI"_s, SourceKind::Ai, { u"chat.example.ai"_s }, { u"example.ai"_s }, true },
        { u"Naver"_s, u"Naver"_s, SourceKind::Search, { u"search.naver.com"_s }, {}, true },
    };
    QString error;
    ASSERT_TRUE(writeCustomSources(sources, &error, path)) << error.toStdString();
    const CustomSourceRead read = readCustomSources(path);
    ASSERT_FALSE(read.damage);
    ASSERT_EQ(read.sources.size(), 2u);
    EXPECT_EQ(read.sources[0].owner, u"Example AI"_s);
    EXPECT_EQ(read.sources[0].kind, SourceKind::Ai);
    EXPECT_EQ(read.sources[0].utmSources, QStringList { u"example.ai"_s });

    // The user's sources count as the built-in ones do.
    const std::string log = Header + Fields
            + "2024-03-01 10:00:00 GET / utm_source=example.ai 9.9.9.9 Mozilla/5.0 - 200\n"
              "2024-03-01 10:00:00 GET / - 9.9.9.9 Mozilla/5.0 https://search.naver.com/x 200\n";
    const std::optional<ReferralResult> result = computeReferrals(*storeOf(log), {}, allSources(read.sources));
    ASSERT_TRUE(result);
    EXPECT_EQ(visitsOf(*result), (std::map<std::string, qint64> { { "Example AI/ai", 1 }, { "Naver/search", 1 } }));

    for (const QByteArray &bad : { QByteArray("{"), QByteArray("{\"sources\": 1}"),
                                   QByteArray("{\"sources\": [{\"owner\": \"x\", \"kind\": \"other\", \"hosts\": [\"a\"]}]}"),
                                   QByteArray("{\"sources\": [{\"owner\": \"x\", \"kind\": \"ai\"}]}") }) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bad);
        file.close();
        EXPECT_TRUE(readCustomSources(path).damage.has_value()) << bad.toStdString();
    }
    EXPECT_EQ(typedHost(u" https://Chat.Example.AI/path "_s), u"chat.example.ai"_s);
    EXPECT_EQ(typedHost(u"www.google.*"_s), u"www.google.*"_s);
    EXPECT_EQ(typedHost(u"a b"_s), QString());
}

} // namespace
