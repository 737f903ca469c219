#pragma once

#include "core/crawlers/CrawlerTable.h"

#include <string>
#include <string_view>
#include <vector>

// Which of its crawler's agents a record is, from the tokens of its user agent. A token counts
// where it stands whole: neither side touches a letter, a digit, "-", "_" or "." (so that
// "Googlebot-Image" holds no "Googlebot" and the address "bingbot.htm" no "bingbot"); the letters
// a-z and A-Z are taken as equal, and a space is "+" as IIS writes it.

// The name of the last agent of every crawler: the records that none of its agents claims.
inline const QString OtherAgentName = QStringLiteral("其他");

// The agents of a table's crawlers made ready for many records. One per thread: it keeps the
// record's user agent, folded.
class AgentClassifier
{
public:
    explicit AgentClassifier(const CrawlerTable &table);

    // The number of agents of crawler `crawler`, "其他" included.
    int agentCount(size_t crawler) const { return int(m_crawlers[crawler].size()) + 1; }
    // Takes the user agent of the record that agentOf then answers for (a record of two crawlers
    // is folded once).
    void setUserAgent(std::string_view userAgent);
    // The agent of crawler `crawler` whose token the record's user agent holds: its index among
    // the crawler's agents, or the index of "其他" (the crawler's agent count less one) when none does.
    int agentOf(size_t crawler);
    // The same for `userAgent`.
    int agentOf(size_t crawler, std::string_view userAgent)
    {
        setUserAgent(userAgent);
        return agentOf(crawler);
    }

private:
    struct Rule
    {
        std::vector<std::string> tokens; // folded to lower case
        AgentDevice device = AgentDevice::Any;
    };
    std::vector<std::vector<Rule>> m_crawlers;
    std::string m_folded; // the record's user agent, folded
    int m_mobile = -1;    // whether it names a phone; -1 until asked
};

// The name of agent `agent` of `crawler`: one of its agents, or "其他".
QString agentName(const Crawler &crawler, int agent);

// Whether `foldedText` holds `foldedToken` whole, as above (both folded to lower case).
bool holdsWholeToken(std::string_view foldedText, std::string_view foldedToken);
