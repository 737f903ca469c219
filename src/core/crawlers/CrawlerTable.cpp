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
// The first five keep the places of the first form; those added later follow, AI crawlers last.
const std::vector<Crawler> &builtIns()
{
    static const std::vector<Crawler> table {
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
