#include "core/crawlers/CrawlerTable.h"

#include <QUrl>

#include <algorithm>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

using Kind = CrawlerKind;

// Tokens, domains and range files as each owner documents them for its crawlers:
// Baidu, Google (developers.google.com/crawling/docs/crawlers-fetchers/), Sogou, Bing
// (www.bing.com/webmaster/help/how-to-verify-bingbot-3905dc26), Petal; OpenAI
// (developers.openai.com/api/docs/bots), Anthropic (support.claude.com/en/articles/8896518),
// Perplexity (docs.perplexity.ai/docs/resources/perplexity-crawlers), Apple
// (support.apple.com/en-us/119829), Amazon (developer.amazon.com/support/amazonbot), Meta
// (developers.facebook.com/docs/sharing/webmasters/web-crawlers), Common Crawl
// (commoncrawl.org/faq), DuckDuckGo (duckduckgo.com/duckduckgo-help-pages/results/duckduckbot),
// Yandex (yandex.com/support/webmaster/robot-workings/check-yandex-robots.html). Range files only
// where the owner's own pages name their address; Google moved its files to /crawling/ipranges/
// (developers.google.com/search/blog/2026/03/crawler-ip-ranges).
// Each entry's agents by the product tokens of their user agents, as the owners' pages of each
// crawler's user agent strings give them: Google's common, special-case and user-triggered
// crawlers (developers.google.com/crawling/docs/crawlers-fetchers/), Baidu's spider page
// (www.baidu.com/search/spider.html), Bing's crawlers (www.bing.com/webmaster/help/
// which-crawlers-does-bing-use-8c184ec0) and the AI owners' pages above. Google sends Googlebot-News
// with Googlebot's own user agents, so no agent can tell it apart.
void addAgents(std::vector<Crawler> &entries)
{
    using Device = AgentDevice;
    struct Agents
    {
        QString crawler;
        std::vector<CrawlerAgent> agents;
    };
    const std::vector<Agents> all {
        { u"百度搜索"_s,
          { { u"Baiduspider 移动"_s, { u"Baiduspider"_s }, Device::Mobile },
            { u"Baiduspider PC"_s, { u"Baiduspider"_s }, Device::Desktop },
            { u"Baiduspider-image"_s, { u"Baiduspider-image"_s } },
            { u"Baiduspider-video"_s, { u"Baiduspider-video"_s } },
            { u"Baiduspider-render"_s, { u"Baiduspider-render"_s } },
            { u"Baiduspider-news"_s, { u"Baiduspider-news"_s } } } },
        { u"谷歌搜索"_s,
          { { u"Googlebot Smartphone"_s, { u"Googlebot"_s }, Device::Mobile },
            { u"Googlebot Desktop"_s, { u"Googlebot"_s }, Device::Desktop },
            { u"Googlebot-Image"_s, { u"Googlebot-Image"_s } },
            { u"Googlebot-Video"_s, { u"Googlebot-Video"_s } } } },
        { u"搜狗搜索"_s, { { u"Sogou web spider"_s, { u"Sogou+web+spider"_s } } } },
        { u"360搜索"_s, { { u"360Spider"_s, { u"360Spider"_s } } } },
        // Bing's AdIdxBot links bingbot's page from its user agent, so this entry selects it too.
        { u"必应搜索"_s,
          { { u"bingbot 移动"_s, { u"bingbot"_s }, Device::Mobile },
            { u"bingbot 桌面"_s, { u"bingbot"_s }, Device::Desktop },
            { u"AdIdxBot"_s, { u"adidxbot"_s } } } },
        { u"神马搜索"_s, { { u"YisouSpider"_s, { u"YisouSpider"_s } } } },
        { u"头条搜索"_s, { { u"Bytespider"_s, { u"Bytespider"_s } } } },
        { u"华为花瓣搜索"_s, { { u"PetalBot"_s, { u"PetalBot"_s } } } },
        { u"搜狗其他蜘蛛"_s,
          { { u"Sogou inst spider"_s, { u"Sogou+inst+spider"_s } },
            { u"Sogou Pic Spider"_s, { u"Sogou+Pic+Spider"_s } },
            { u"Sogou News Spider"_s, { u"Sogou+News+Spider"_s } } } },
        { u"DuckDuckGo搜索"_s, { { u"DuckDuckBot"_s, { u"DuckDuckBot"_s } } } },
        { u"Yandex搜索"_s, { { u"YandexBot"_s, { u"YandexBot"_s } } } },
        { u"谷歌其他爬虫"_s,
          { { u"AdsBot-Google"_s, { u"AdsBot-Google"_s } },
            { u"AdsBot-Google-Mobile"_s, { u"AdsBot-Google-Mobile"_s }, Device::Mobile },
            { u"Mediapartners-Google"_s, { u"Mediapartners-Google"_s } },
            { u"Storebot-Google"_s, { u"Storebot-Google"_s } },
            { u"Google-InspectionTool"_s, { u"Google-InspectionTool"_s } },
            { u"GoogleOther"_s, { u"GoogleOther"_s } },
            { u"GoogleOther-Image"_s, { u"GoogleOther-Image"_s } },
            { u"GoogleOther-Video"_s, { u"GoogleOther-Video"_s } },
            { u"APIs-Google"_s, { u"APIs-Google"_s } },
            { u"FeedFetcher-Google"_s, { u"FeedFetcher-Google"_s } } } },
        { u"必应其他爬虫"_s,
          { { u"AdIdxBot"_s, { u"adidxbot"_s } },
            { u"BingPreview"_s, { u"BingPreview"_s } },
            { u"MicrosoftPreview"_s, { u"MicrosoftPreview"_s } } } },
        { u"OpenAI GPTBot"_s, { { u"GPTBot"_s, { u"GPTBot"_s } } } },
        { u"OpenAI OAI-SearchBot"_s, { { u"OAI-SearchBot"_s, { u"OAI-SearchBot"_s } } } },
        { u"OpenAI ChatGPT-User"_s, { { u"ChatGPT-User"_s, { u"ChatGPT-User"_s } } } },
        { u"Anthropic Claude"_s,
          { { u"ClaudeBot"_s, { u"ClaudeBot"_s } },
            { u"Claude-User"_s, { u"Claude-User"_s } },
            { u"Claude-SearchBot"_s, { u"Claude-SearchBot"_s } } } },
        { u"Perplexity PerplexityBot"_s, { { u"PerplexityBot"_s, { u"PerplexityBot"_s } } } },
        { u"Perplexity-User"_s, { { u"Perplexity-User"_s, { u"Perplexity-User"_s } } } },
        { u"Apple Applebot"_s, { { u"Applebot"_s, { u"Applebot"_s } } } },
        { u"Amazon Amazonbot"_s, { { u"Amazonbot"_s, { u"Amazonbot"_s } } } },
        { u"Meta AI爬虫"_s,
          { { u"meta-externalagent"_s, { u"meta-externalagent"_s } },
            { u"meta-externalfetcher"_s, { u"meta-externalfetcher"_s } } } },
        { u"Common Crawl CCBot"_s, { { u"CCBot"_s, { u"CCBot"_s } } } },
    };
    for (const Agents &of : all) {
        for (Crawler &entry : entries) {
            if (entry.displayName == of.crawler)
                entry.agents = of.agents;
        }
    }
}

// The first five keep the places of the first form; those added later follow, AI crawlers last.
const std::vector<Crawler> &builtIns()
{
    static const std::vector<Crawler> table = [] {
        std::vector<Crawler> entries {
        { u"百度搜索"_s, Kind::SearchEngine, { u"Baiduspider"_s }, { u"baidu.com"_s, u"baidu.jp"_s }, {} },
        { u"谷歌搜索"_s, Kind::SearchEngine, { u"Googlebot"_s },
          // The common crawlers' file, beside the host names (developers.google.com/crawling/docs/
          // crawlers-fetchers/verifying-googlebot); the special-crawler and user-triggered-fetcher
          // files are other agents' and would call Googlebot's addresses impostors.
          { u"googlebot.com"_s, u"google.com"_s, u"googleusercontent.com"_s },
          { u"https://developers.google.com/static/crawling/ipranges/common-crawlers.json"_s } },
        { u"搜狗搜索"_s, Kind::SearchEngine, { u"Sogou+web+spider"_s }, { u"sogou.com"_s }, {} },
        { u"360搜索"_s, Kind::SearchEngine, { u"360Spider"_s }, {}, {} },
        { u"必应搜索"_s, Kind::SearchEngine, { u"bingbot"_s }, { u"search.msn.com"_s },
          {} },
        { u"神马搜索"_s, Kind::SearchEngine, { u"YisouSpider"_s }, {}, {} },
        { u"头条搜索"_s, Kind::SearchEngine, { u"Bytespider"_s }, {}, {} },
        { u"华为花瓣搜索"_s, Kind::SearchEngine, { u"PetalBot"_s }, { u"petalsearch.com"_s, u"aspiegel.com"_s }, {} },
        { u"搜狗其他蜘蛛"_s, Kind::SearchEngine, { u"Sogou+inst+spider"_s, u"Sogou+Pic+Spider"_s, u"Sogou+News+Spider"_s },
          { u"sogou.com"_s }, {} },
        { u"DuckDuckGo搜索"_s, Kind::SearchEngine, { u"DuckDuckBot"_s }, {}, {} },
        { u"Yandex搜索"_s, Kind::SearchEngine, { u"YandexBot"_s }, { u"yandex.ru"_s, u"yandex.net"_s, u"yandex.com"_s }, {} },
        // Google's crawlers that do not name Googlebot, after the search engines whose places the
        // drop-downs already had; Bing's other agents likewise.
        { u"谷歌其他爬虫"_s, Kind::SearchEngine,
          { u"AdsBot-Google"_s, u"Mediapartners-Google"_s, u"Storebot-Google"_s, u"Google-InspectionTool"_s,
            u"GoogleOther"_s, u"APIs-Google"_s, u"FeedFetcher-Google"_s },
          { u"googlebot.com"_s, u"google.com"_s, u"googleusercontent.com"_s }, {} },
        { u"必应其他爬虫"_s, Kind::SearchEngine, { u"adidxbot"_s, u"BingPreview"_s, u"MicrosoftPreview"_s },
          { u"search.msn.com"_s }, {} },
        { u"OpenAI GPTBot"_s, Kind::AiCrawler, { u"GPTBot"_s }, {}, { u"https://openai.com/gptbot.json"_s } },
        { u"OpenAI OAI-SearchBot"_s, Kind::AiCrawler, { u"OAI-SearchBot"_s }, {}, { u"https://openai.com/searchbot.json"_s } },
        { u"OpenAI ChatGPT-User"_s, Kind::AiCrawler, { u"ChatGPT-User"_s }, {}, { u"https://openai.com/chatgpt-user.json"_s } },
        { u"Anthropic Claude"_s, Kind::AiCrawler, { u"ClaudeBot"_s, u"Claude-User"_s, u"Claude-SearchBot"_s }, {}, {} },
        { u"Perplexity PerplexityBot"_s, Kind::AiCrawler, { u"PerplexityBot"_s }, {},
          { u"https://www.perplexity.com/perplexitybot.json"_s } },
        { u"Perplexity-User"_s, Kind::AiCrawler, { u"Perplexity-User"_s }, {},
          { u"https://www.perplexity.com/perplexity-user.json"_s } },
        { u"Apple Applebot"_s, Kind::AiCrawler, { u"Applebot"_s }, { u"applebot.apple.com"_s },
          {} },
        { u"Amazon Amazonbot"_s, Kind::AiCrawler, { u"Amazonbot"_s }, { u"crawl.amazonbot.amazon"_s }, {} },
        { u"Meta AI爬虫"_s, Kind::AiCrawler, { u"meta-externalagent"_s, u"meta-externalfetcher"_s }, {}, {} },
        { u"Common Crawl CCBot"_s, Kind::AiCrawler, { u"CCBot"_s }, {}, {} },
        };
        addAgents(entries);
        return entries;
    }();
    return table;
}

// Each built-in entry's owner and the product tokens its crawlers obey in robots.txt, from the same
// owners' pages; an entry with none here is judged by the "*" group.
struct OwnerOfEntry
{
    QString displayName;
    QString owner;
    QStringList robotsTokens;
};

const std::vector<OwnerOfEntry> &ownersOfEntries()
{
    static const std::vector<OwnerOfEntry> owners {
        { u"百度搜索"_s, u"Baidu"_s, { u"Baiduspider"_s } },
        { u"谷歌搜索"_s, u"Google"_s, { u"Googlebot"_s } },
        { u"搜狗搜索"_s, u"Sogou"_s, { u"Sogou web spider"_s } },
        { u"360搜索"_s, u"Qihoo 360"_s, { u"360Spider"_s } },
        { u"必应搜索"_s, u"Microsoft"_s, { u"bingbot"_s } },
        { u"神马搜索"_s, u"Alibaba"_s, { u"YisouSpider"_s } },
        { u"头条搜索"_s, u"ByteDance"_s, { u"Bytespider"_s } },
        { u"华为花瓣搜索"_s, u"Huawei"_s, { u"PetalBot"_s } },
        { u"搜狗其他蜘蛛"_s, u"Sogou"_s, {} },
        { u"DuckDuckGo搜索"_s, u"DuckDuckGo"_s, { u"DuckDuckBot"_s } },
        // YandexBot follows a "Yandex" group where no group names it (yandex.com/support/webmaster/en/robot-workings/user-agent).
        { u"Yandex搜索"_s, u"Yandex"_s, { u"YandexBot"_s, u"Yandex"_s } },
        // Google's tokens for robots.txt of the agents it lists; Feedfetcher obeys none. Bing's pages
        // name no robots.txt token for its other agents.
        { u"谷歌其他爬虫"_s, u"Google"_s,
          { u"AdsBot-Google"_s, u"AdsBot-Google-Mobile"_s, u"Mediapartners-Google"_s, u"Storebot-Google"_s,
            u"Google-InspectionTool"_s, u"GoogleOther"_s, u"GoogleOther-Image"_s, u"GoogleOther-Video"_s,
            u"APIs-Google"_s } },
        { u"必应其他爬虫"_s, u"Microsoft"_s, {} },
        { u"OpenAI GPTBot"_s, u"OpenAI"_s, { u"GPTBot"_s } },
        { u"OpenAI OAI-SearchBot"_s, u"OpenAI"_s, { u"OAI-SearchBot"_s } },
        { u"OpenAI ChatGPT-User"_s, u"OpenAI"_s, { u"ChatGPT-User"_s } },
        { u"Anthropic Claude"_s, u"Anthropic"_s, { u"ClaudeBot"_s, u"Claude-User"_s, u"Claude-SearchBot"_s } },
        { u"Perplexity PerplexityBot"_s, u"Perplexity"_s, { u"PerplexityBot"_s } },
        { u"Perplexity-User"_s, u"Perplexity"_s, { u"Perplexity-User"_s } },
        { u"Apple Applebot"_s, u"Apple"_s, { u"Applebot"_s } },
        { u"Amazon Amazonbot"_s, u"Amazon"_s, { u"Amazonbot"_s } },
        { u"Meta AI爬虫"_s, u"Meta"_s, { u"meta-externalagent"_s, u"meta-externalfetcher"_s } },
        { u"Common Crawl CCBot"_s, u"Common Crawl"_s, { u"CCBot"_s } },
    };
    return owners;
}

// The built-in entries with their owners and product tokens.
std::vector<Crawler> builtInEntries()
{
    std::vector<Crawler> entries = builtIns();
    for (Crawler &entry : entries) {
        for (const OwnerOfEntry &owner : ownersOfEntries()) {
            if (owner.displayName == entry.displayName) {
                entry.owner = owner.owner;
                entry.robotsTokens = owner.robotsTokens;
            }
        }
    }
    return entries;
}

std::mutex tableMutex;
CrawlerTablePtr tableInForce;

} // namespace

CrawlerTable::CrawlerTable()
    : m_entries(builtInEntries())
{
}

CrawlerTable::CrawlerTable(std::vector<Crawler> custom)
    : m_entries(builtInEntries())
{
    for (Crawler &crawler : custom) {
        if (m_entries.size() >= size_t(MaxCrawlers))
            break;
        crawler.custom = true;
        if (crawler.agents.size() >= size_t(MaxAgents))
            crawler.agents.resize(size_t(MaxAgents) - 1);
        m_entries.push_back(std::move(crawler));
    }
}

size_t CrawlerTable::builtInCount()
{
    return builtIns().size();
}

int CrawlerTable::indexOf(QStringView displayName) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].displayName == displayName)
            return int(i);
    }
    return -1;
}

std::vector<int> CrawlerTable::listOrder() const
{
    std::vector<int> order;
    for (size_t i = 0; i < builtInCount() && i < m_entries.size(); ++i)
        order.push_back(int(i));
    for (const Kind kind : { Kind::SearchEngine, Kind::AiCrawler }) {
        for (size_t i = builtInCount(); i < m_entries.size(); ++i) {
            if (m_entries[i].kind == kind)
                order.push_back(int(i));
        }
    }
    return order;
}

std::vector<Crawler> CrawlerTable::customEntries() const
{
    return { m_entries.begin() + qsizetype(std::min(builtInCount(), m_entries.size())), m_entries.end() };
}

CrawlerTablePtr currentCrawlerTable()
{
    std::lock_guard lock(tableMutex);
    if (!tableInForce)
        tableInForce = std::make_shared<const CrawlerTable>();
    return tableInForce;
}

void setCustomCrawlers(std::vector<Crawler> custom)
{
    auto table = std::make_shared<const CrawlerTable>(std::move(custom));
    std::lock_guard lock(tableMutex);
    tableInForce = std::move(table);
}

int crawlerIndex(QStringView displayName)
{
    return currentCrawlerTable()->indexOf(displayName);
}

std::optional<QStringList> crawlerTokens(QStringView displayName)
{
    const CrawlerTablePtr table = currentCrawlerTable();
    const int index = table->indexOf(displayName);
    if (index < 0)
        return std::nullopt;
    return (*table)[size_t(index)].tokens;
}

QString rangeFileName(const QString &address)
{
    return QUrl(address).fileName().toLower();
}
