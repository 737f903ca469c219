#include "core/crawlers/CrawlerAgents.h"

namespace {

char lowerAscii(char c)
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
bool isTokenByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
           || c == '.';
}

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
    m_crawlers.resize(table.size());
    for (size_t c = 0; c < table.size(); ++c) {
        for (const CrawlerAgent &agent : table[c].agents) {
            Rule rule;
            rule.device = agent.device;
            for (const QString &token : agent.tokens) {
                if (!token.isEmpty())
                    rule.tokens.push_back(foldedLower(token.toUtf8().toStdString()));
            }
            m_crawlers[c].push_back(std::move(rule));
        }
    }
}

void AgentClassifier::setUserAgent(std::string_view userAgent)
{
    m_folded.assign(userAgent);
    for (char &c : m_folded)
        c = lowerAscii(c);
    m_mobile = -1;
}

int AgentClassifier::agentOf(size_t crawler)
{
    const std::vector<Rule> &rules = m_crawlers[crawler];
    if (rules.empty())
        return 0;
    for (size_t r = 0; r < rules.size(); ++r) {
        const Rule &rule = rules[r];
        bool holds = false;
        for (const std::string &token : rule.tokens) {
            if (holdsWholeToken(m_folded, token)) {
                holds = true;
                break;
            }
        }
        if (!holds)
            continue;
        if (rule.device != AgentDevice::Any) {
            if (m_mobile < 0) {
                m_mobile = 0;
                for (const std::string_view mark : MobileMarks) {
                    if (holdsWholeToken(m_folded, mark)) {
                        m_mobile = 1;
                        break;
                    }
                }
            }
            if ((m_mobile == 1) != (rule.device == AgentDevice::Mobile))
                continue;
        }
        return int(r);
    }
    return int(rules.size());
}

QString agentName(const Crawler &crawler, int agent)
{
    return agent >= 0 && size_t(agent) < crawler.agents.size() ? crawler.agents[size_t(agent)].name : OtherAgentName;
}
