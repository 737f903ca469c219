#include "core/crawlers/CrawlerAgents.h"

#include <xxhash.h>

#include <algorithm>
#include <array>

namespace {

constexpr char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string foldedLower(std::string_view text)
{
    std::string folded(text);
    for (char &c : folded)
        c = lowerAscii(c);
    return folded;
}

// The bytes that go on a product token: a token next to one of them is part of a longer one.
constexpr bool isTokenByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
           || c == '.';
}

bool isOneWord(std::string_view token)
{
    return !token.empty() && std::all_of(token.begin(), token.end(), isTokenByte);
}

// Each byte folded to lower case, 0 for a byte that goes on no product token: a user agent's words
// are read with one look a byte.
struct ByteTable
{
    std::array<char, 256> folded {};
    constexpr ByteTable()
    {
        for (int c = 0; c < 256; ++c) {
            const char byte = char(c);
            folded[size_t(c)] = isTokenByte(byte) ? lowerAscii(byte) : 0;
        }
    }
};
constexpr ByteTable Bytes;

// Whether `word` (as the log has it) is `folded` (lower case), a-z and A-Z taken as equal.
bool sameFolded(std::string_view word, std::string_view folded)
{
    if (word.size() != folded.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (Bytes.folded[quint8(word[i])] != folded[i])
            return false;
    }
    return true;
}

// Places for the user agents seen last.
constexpr size_t SeenPlaces = 1024;

// What a phone's user agent names, as the owners' smartphone agents do.
constexpr std::string_view MobileMarks[] = { "android", "iphone", "mobile" };

} // namespace

bool holdsWholeToken(std::string_view foldedText, std::string_view foldedToken)
{
    if (foldedToken.empty())
        return false;
    for (size_t at = foldedText.find(foldedToken); at != std::string_view::npos;
         at = foldedText.find(foldedToken, at + 1)) {
        const size_t end = at + foldedToken.size();
        if ((at == 0 || !isTokenByte(foldedText[at - 1])) && (end == foldedText.size() || !isTokenByte(foldedText[end])))
            return true;
    }
    return false;
}

AgentClassifier::AgentClassifier(const CrawlerTable &table)
{
    const auto wordOf = [this](const std::string &folded) {
        const auto found = std::find(m_words.begin(), m_words.end(), folded);
        if (found != m_words.end())
            return int(found - m_words.begin());
        m_words.push_back(folded);
        return int(m_words.size()) - 1;
    };
    m_crawlers.resize(table.size());
    for (size_t c = 0; c < table.size(); ++c) {
        for (const CrawlerAgent &agent : table[c].agents) {
            Rule rule;
            rule.device = agent.device;
            for (const QString &token : agent.tokens) {
                const std::string folded = foldedLower(token.toUtf8().toStdString());
                if (folded.empty())
                    continue;
                rule.tokens.push_back(isOneWord(folded) ? Token { wordOf(folded), {} } : Token { -1, folded });
            }
            m_crawlers[c].push_back(std::move(rule));
        }
    }
    m_firstMark = int(m_words.size());
    for (const std::string_view mark : MobileMarks)
        m_words.emplace_back(mark);
    m_found.resize(m_words.size());
    m_buckets.resize(256);
    for (size_t w = 0; w < m_words.size(); ++w) {
        m_buckets[bucketOf(m_words[w].size(), m_words[w][0])].push_back(int(w));
        m_bucketUsed[bucketOf(m_words[w].size(), m_words[w][0])] = true;
    }
}

void AgentClassifier::setUserAgent(std::string_view userAgent)
{
    m_userAgent = userAgent;
    m_read = false;
    m_hasFolded = false;
    if (m_seen.empty())
        m_seen.resize(SeenPlaces);
    const quint64 hash = XXH3_64bits(userAgent.data(), userAgent.size());
    Seen &place = m_seen[hash & (SeenPlaces - 1)];
    if (place.hash != hash || place.agents.empty() || place.text != userAgent) {
        place.hash = hash;
        place.text.assign(userAgent);
        place.agents.assign(m_crawlers.size(), -1);
    }
    m_current = &place;
}

void AgentClassifier::readWords()
{
    std::fill(m_found.begin(), m_found.end(), 0);
    const std::string_view text = m_userAgent;
    const size_t size = text.size();
    for (size_t at = 0; at < size;) {
        const char first = Bytes.folded[quint8(text[at])];
        if (!first) {
            ++at;
            continue;
        }
        size_t end = at + 1;
        while (end < size && Bytes.folded[quint8(text[end])])
            ++end;
        // Most words of a user agent begin as no token does: only those that may be one are compared.
        if (m_bucketUsed[bucketOf(end - at, first)]) {
            const std::string_view word = text.substr(at, end - at);
            for (const int w : m_buckets[bucketOf(word.size(), first)]) {
                if (!m_found[size_t(w)] && sameFolded(word, m_words[size_t(w)]))
                    m_found[size_t(w)] = 1;
            }
        }
        at = end;
    }
    m_mobile = std::any_of(m_found.begin() + m_firstMark, m_found.end(), [](char found) { return found != 0; });
    m_read = true;
}

bool AgentClassifier::holds(const Token &token)
{
    if (token.word >= 0)
        return m_found[size_t(token.word)] != 0;
    if (!m_hasFolded) {
        m_folded = foldedLower(m_userAgent);
        m_hasFolded = true;
    }
    return holdsWholeToken(m_folded, token.folded);
}

int AgentClassifier::agentOf(size_t crawler)
{
    if (!m_current)
        return agentFound(crawler);
    qint16 &known = m_current->agents[crawler];
    if (known < 0)
        known = qint16(agentFound(crawler));
    return known;
}

int AgentClassifier::agentFound(size_t crawler)
{
    const std::vector<Rule> &rules = m_crawlers[crawler];
    if (rules.empty())
        return 0;
    if (!m_read)
        readWords();
    for (size_t r = 0; r < rules.size(); ++r) {
        const Rule &rule = rules[r];
        if (!std::any_of(rule.tokens.begin(), rule.tokens.end(), [this](const Token &token) { return holds(token); }))
            continue;
        if (rule.device != AgentDevice::Any && m_mobile != (rule.device == AgentDevice::Mobile))
            continue;
        return int(r);
    }
    return int(rules.size());
}

QString agentName(const Crawler &crawler, int agent)
{
    return agent >= 0 && size_t(agent) < crawler.agents.size() ? crawler.agents[size_t(agent)].name : OtherAgentName;
}
