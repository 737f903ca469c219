#include "core/robots/RobotsTxt.h"

#include <QByteArrayView>

#include <algorithm>
#include <cstring>

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool sameKey(std::string_view key, std::string_view lower)
{
    if (key.size() != lower.size())
        return false;
    for (size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

// Decodes `text` into `out` and returns its length in octets, an escape counting as one.
int appendDecoded(std::string &out, std::string_view text)
{
    int octets = 0;
    for (size_t i = 0; i < text.size(); ++i, ++octets) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(char(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return octets;
}

RobotsRule makeRule(bool allow, int line, std::string_view lineText, std::string_view value)
{
    RobotsRule rule;
    rule.allow = allow;
    rule.line = line;
    rule.text = QString::fromUtf8(lineText.data(), qsizetype(lineText.size()));
    // A path of a rule ends at the first blank, as paths hold none.
    if (const size_t blank = value.find_first_of(" \t"); blank != std::string_view::npos)
        value = value.substr(0, blank);
    if (value.empty()) {
        rule.empty = true;
        return rule;
    }
    if (value.back() == '$') {
        rule.anchored = true;
        value.remove_suffix(1);
        ++rule.length;
    }
    size_t start = 0;
    for (;;) {
        const size_t star = value.find('*', start);
        std::string piece;
        rule.length += appendDecoded(piece, value.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start));
        rule.pieces.push_back(std::move(piece));
        if (star == std::string_view::npos)
            break;
        ++rule.length;
        start = star + 1;
    }
    return rule;
}

} // namespace

bool RobotsRule::matches(std::string_view path) const
{
    if (empty)
        return false;
    const std::string &first = pieces.front();
    if (path.substr(0, first.size()) != first)
        return false;
    if (pieces.size() == 1)
        return !anchored || path.size() == first.size();
    size_t at = first.size();
    // Every piece but the last at its first place: that leaves the most room for those after it.
    for (size_t p = 1; p + 1 < pieces.size(); ++p) {
        const size_t found = path.find(pieces[p], at);
        if (found == std::string_view::npos)
            return false;
        at = found + pieces[p].size();
    }
    const std::string &last = pieces.back();
    if (anchored)
        return path.size() >= at + last.size() && path.substr(path.size() - last.size()) == last;
    return path.find(last, at) != std::string_view::npos;
}

RobotsRuleSet::RobotsRuleSet(std::vector<RobotsRule> rules, QString group, std::optional<double> crawlDelay)
    : m_rules(std::move(rules)), m_group(std::move(group)), m_crawlDelay(crawlDelay)
{
    std::stable_sort(m_rules.begin(), m_rules.end(), [](const RobotsRule &a, const RobotsRule &b) {
        if (a.length != b.length)
            return a.length > b.length;
        return a.allow && !b.allow;
    });
    for (int r = 0; r < int(m_rules.size()); ++r) {
        const RobotsRule &rule = m_rules[size_t(r)];
        if (rule.empty)
            continue;
        const std::string &first = rule.pieces.front();
        if (first.size() >= 2) {
            m_bySecond[static_cast<unsigned char>(first[1])].push_back(r);
        } else {
            for (std::vector<int> &bucket : m_bySecond)
                bucket.push_back(r);
        }
    }
}

RobotsDecision RobotsRuleSet::decide(std::string_view decodedPath) const
{
    RobotsDecision decision;
    decision.group = m_group;
    const std::string_view stem = decodedPath.substr(0, decodedPath.find('?'));
    if (stem == "/robots.txt")
        return decision;
    // Paths of one octet ("/") meet only the rules that every path meets.
    const std::vector<int> &candidates = m_bySecond[decodedPath.size() >= 2 ? static_cast<unsigned char>(decodedPath[1]) : 0];
    for (const int r : candidates) {
        const RobotsRule &rule = m_rules[size_t(r)];
        if (decodedPath.size() < 2 && rule.pieces.front().size() >= 2)
            continue;
        if (rule.matches(decodedPath)) {
            decision.allowed = rule.allow;
            decision.rule = &rule;
            return decision;
        }
    }
    return decision;
}

RobotsTxt RobotsTxt::parse(const QByteArray &bytes)
{
    RobotsTxt file;
    std::string_view text(bytes.constData(), size_t(std::min<qint64>(bytes.size(), ParseLimit)));
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    // Whether the current group has had a rule (a User-agent line after one starts a new group).
    bool inRules = false;
    int lineNumber = 0;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find_first_of("\r\n", at);
        const std::string_view whole = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
        ++lineNumber;
        std::string_view line = whole.substr(0, whole.find('#'));
        line = trimmed(line);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (sameKey(key, "user-agent")) {
            if (inRules || file.m_groups.empty()) {
                file.m_groups.push_back({});
                file.m_groups.back().firstLine = lineNumber;
                inRules = false;
            }
            file.m_groups.back().agents.append(productToken(QString::fromUtf8(value.data(), qsizetype(value.size()))));
        } else if (sameKey(key, "allow") || sameKey(key, "disallow")) {
            // Rules before the first User-agent line belong to no group.
            if (file.m_groups.empty())
                continue;
            inRules = true;
            file.m_rules.push_back(makeRule(sameKey(key, "allow"), lineNumber, line, value));
            file.m_groups.back().rules.push_back(int(file.m_rules.size()) - 1);
        } else if (sameKey(key, "crawl-delay")) {
            if (file.m_groups.empty())
                continue;
            inRules = true;
            bool ok = false;
            const double seconds = QByteArrayView(value.data(), qsizetype(value.size())).toDouble(&ok);
            if (ok && seconds >= 0)
                file.m_groups.back().crawlDelay = seconds;
        } else if (sameKey(key, "sitemap")) {
            // Sitemap lines stand apart from the groups.
            const QString address = QString::fromUtf8(value.data(), qsizetype(value.size()));
            if (!address.isEmpty() && !file.m_sitemaps.contains(address))
                file.m_sitemaps.append(address);
        }
    }
    file.m_lines = lineNumber;
    return file;
}

RobotsRuleSet RobotsTxt::ruleSetFor(const QStringList &tokens) const
{
    const auto groupsOf = [this](const QString &token) {
        std::vector<const RobotsGroup *> found;
        for (const RobotsGroup &group : m_groups) {
            for (const QString &agent : group.agents) {
                if (agent.compare(token, Qt::CaseInsensitive) == 0) {
                    found.push_back(&group);
                    break;
                }
            }
        }
        return found;
    };
    std::vector<const RobotsGroup *> groups;
    QString name;
    for (const QString &given : tokens) {
        const QString token = productToken(given);
        if (token.isEmpty() || token == u"*")
            continue;
        groups = groupsOf(token);
        if (!groups.empty()) {
            name = token;
            break;
        }
    }
    if (groups.empty()) {
        groups = groupsOf(QStringLiteral("*"));
        if (groups.empty())
            return {};
        name = QStringLiteral("*");
    } else {
        // The group's own spelling of the token, as the file writes it.
        for (const QString &agent : groups.front()->agents) {
            if (agent.compare(name, Qt::CaseInsensitive) == 0) {
                name = agent;
                break;
            }
        }
    }
    std::vector<RobotsRule> rules;
    std::optional<double> delay;
    for (const RobotsGroup *group : groups) {
        for (const int r : group->rules)
            rules.push_back(m_rules[size_t(r)]);
        if (group->crawlDelay && !delay)
            delay = group->crawlDelay;
    }
    return RobotsRuleSet(std::move(rules), name, delay);
}

RobotsDecision RobotsTxt::decide(const QStringList &tokens, std::string_view url) const
{
    const RobotsRuleSet set = ruleSetFor(tokens);
    RobotsDecision decision = set.decide(decodePath(pathOfUrl(url)));
    if (decision.rule) {
        const int line = decision.rule->line;
        decision.rule = &*std::find_if(m_rules.begin(), m_rules.end(), [line](const RobotsRule &r) { return r.line == line; });
    }
    return decision;
}

std::string decodePath(std::string_view path)
{
    std::string decoded;
    decoded.reserve(path.size());
    appendDecoded(decoded, path);
    return decoded;
}

std::string pathOfUrl(std::string_view url)
{
    const auto startsWithFolded = [url](std::string_view prefix) {
        return url.size() >= prefix.size() && sameKey(url.substr(0, prefix.size()), prefix);
    };
    if (startsWithFolded("http://") || startsWithFolded("https://")) {
        url.remove_prefix(url.find("//") + 2);
        const size_t path = url.find_first_of("/?#");
        url = path == std::string_view::npos ? std::string_view() : url.substr(path);
    }
    url = url.substr(0, url.find('#'));
    std::string path(url);
    if (path.empty() || path.front() == '?')
        path.insert(0, 1, '/');
    return path;
}

QString productToken(QStringView value)
{
    value = value.trimmed();
    const qsizetype space = value.indexOf(u' ');
    return (space < 0 ? value : value.left(space)).toString();
}
