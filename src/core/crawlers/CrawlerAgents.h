#pragma once

#include "core/crawlers/CrawlerTable.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Which of its crawler's agents a record is, from the tokens of its user agent. A token counts
// where it stands whole: neither side touches a letter, a digit, "-", "_" or "." (so that
// "Googlebot-Image" holds no "Googlebot" and the address "bingbot.htm" no "bingbot"); the letters
// a-z and A-Z are taken as equal, and a space is "+" as IIS writes it.

// The name of the last agent of every crawler: the records that none of its agents claims.
inline const QString OtherAgentName = QStringLiteral("其他");

// The agents of a table's crawlers made ready for many records. One per thread: it keeps what it
// read of the record's user agent.
class AgentClassifier
{
public:
    explicit AgentClassifier(const CrawlerTable &table);

    // The number of agents of crawler `crawler`, "其他" included.
    int agentCount(size_t crawler) const { return int(m_crawlers[crawler].size()) + 1; }
    // Takes the user agent of the record that agentOf then answers for; it must stay valid until
    // then. The user agent is read once, however many crawlers the record names.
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
    // A token of one word is found by reading the user agent's words once; a token of several
    // ("Sogou+web+spider") by a search of the folded text.
    struct Token
    {
        int word = -1;      // its index among m_words, or -1
        std::string folded; // a token of several words, folded to lower case
    };
    struct Rule
    {
        std::vector<Token> tokens;
        AgentDevice device = AgentDevice::Any;
    };
    void readWords();
    bool holds(const Token &token);

    std::vector<std::vector<Rule>> m_crawlers;
    std::vector<std::string> m_words;   // every one-word token, folded, and the phone marks
    // The words by their length and first letter, so that a word of the user agent meets few.
    static size_t bucketOf(size_t length, char firstFolded) { return (length * 31 + size_t(quint8(firstFolded))) & 255; }
    std::vector<std::vector<int>> m_buckets;
    std::array<bool, 256> m_bucketUsed {};
    int m_firstMark = 0;                // where the phone marks begin among m_words
    std::string_view m_userAgent;
    bool m_read = false;                // whether m_found holds the words of m_userAgent
    std::vector<char> m_found;          // for each of m_words: whether the user agent holds it
    bool m_mobile = false;
    std::string m_folded;               // the user agent folded, once a token of several words asks
    bool m_hasFolded = false;
    // The agents found for the user agents seen last, by their hash: a crawler sends few distinct
    // user agents, so most records find theirs here. A place holds one user agent and its agent
    // for each crawler asked (-1 where none was).
    struct Seen
    {
        quint64 hash = 0;
        std::string text;
        std::vector<qint16> agents;
    };
    std::vector<Seen> m_seen;
    Seen *m_current = nullptr;
    int agentFound(size_t crawler);
};

// The name of agent `agent` of `crawler`: one of its agents, or "其他".
QString agentName(const Crawler &crawler, int agent);

// Whether `foldedText` holds `foldedToken` whole, as above (both folded to lower case).
bool holdsWholeToken(std::string_view foldedText, std::string_view foldedToken);
