#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <span>
#include <vector>

// The crawlers that the filter, the report and the check know: the built-in entries, then the
// user's own. A table is immutable once made; the one in force is swapped whole when the user's
// entries change, so that work running on a worker keeps the table it started with.

// What a crawler fetches for.
enum class CrawlerKind : quint8 { SearchEngine = 0, AiCrawler = 1 };

// Which of an owner's devices an agent's user agent names: any, a phone (it names Android, iPhone
// or "Mobile") or none of them.
enum class AgentDevice : quint8 { Any = 0, Mobile = 1, Desktop = 2 };

// One agent of a crawler: its name as shown and the product tokens of its user agent (a record is
// the agent's when its user agent holds one of them as a whole token: "Googlebot-Image" is no
// "Googlebot"). Where an owner sends one token from phones and computers alike, `device` tells them
// apart. A record that no agent claims is the crawler's last agent, "其他".
struct CrawlerAgent
{
    QString name;
    QStringList tokens;
    AgentDevice device = AgentDevice::Any;
};

// One crawler: its name in the drop-down list, the tokens sought in the lines (a line that holds
// any of them is the crawler's; as IIS writes a user agent, a space as "+"), the domains that its
// owner names for its host names (empty where it names none) and the addresses of the range files
// that its owner publishes (empty where it publishes none); its owner, by the name the pages show
// (one owner may have several entries, and the referrals join crawls to visits by it), and the
// robots.txt product tokens that the entry obeys.
struct Crawler
{
    QString displayName;
    CrawlerKind kind = CrawlerKind::SearchEngine;
    QStringList tokens;
    QStringList domains;
    QStringList rangeFiles;
    bool custom = false;
    QString owner {};
    QStringList robotsTokens {};
    // The agents its owner documents, in the order shown; "其他" is not among them.
    std::vector<CrawlerAgent> agents {};

    // The owner's name: the one given, else the entry's display name.
    const QString &ownerName() const { return owner.isEmpty() ? displayName : owner; }
    // The tokens, in order.
    const QStringList &tokenList() const { return tokens; }
};

// Most entries one table holds, built-in and the user's together: a record's crawlers are kept as
// one bit each in 64 bits.
inline constexpr int MaxCrawlers = 64;
// Most agents of one crawler, "其他" included: a record's agent is kept in a byte.
inline constexpr int MaxAgents = 255;

class CrawlerTable
{
public:
    // The built-in entries only.
    CrawlerTable();
    // The built-in entries, then `custom` (at most MaxCrawlers in all; the rest are dropped).
    explicit CrawlerTable(std::vector<Crawler> custom);

    size_t size() const { return m_entries.size(); }
    const Crawler &operator[](size_t index) const { return m_entries[index]; }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    // The number of built-in entries, which come first.
    static size_t builtInCount();

    // The index of the crawler whose display name is `displayName`, or -1.
    int indexOf(QStringView displayName) const;
    // The order of the drop-down lists: the built-in entries as they stand (their search engines
    // come first), then the user's, their search engines first.
    std::vector<int> listOrder() const;
    // The user's entries.
    std::vector<Crawler> customEntries() const;

private:
    std::vector<Crawler> m_entries;
};

using CrawlerTablePtr = std::shared_ptr<const CrawlerTable>;

// The table in force. Safe from any thread.
CrawlerTablePtr currentCrawlerTable();
// Makes the built-in entries and `custom` the table in force.
void setCustomCrawlers(std::vector<Crawler> custom);

// The index in the table in force of the crawler whose display name is `displayName`, or -1.
int crawlerIndex(QStringView displayName);
// The tokens of the crawler whose display name is `displayName` in the table in force, or nothing.
std::optional<QStringList> crawlerTokens(QStringView displayName);
// The file name of a range file's address ("gptbot.json" for "https://openai.com/gptbot.json"),
// lower case; empty when the address names no file.
QString rangeFileName(const QString &address);
