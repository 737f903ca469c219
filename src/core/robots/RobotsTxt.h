#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A robots.txt file read as RFC 9309 reads it, and the answer it gives for a product token and a
// URL path. Lines end at CR, LF or CR LF; a UTF-8 byte-order mark at the start is skipped; "#"
// starts a comment; keys are taken without regard to case; a line that is no known record is
// passed over. A group is one or more User-agent lines and the rules after them; the groups that
// name one product token are merged, and the "*" group serves a token that no group names.
//
// Paths are compared as octets after every percent-escape is decoded: encoding every octet that is
// not unreserved, as the RFC asks, puts two paths into the same class exactly when their decoded
// octets are equal, and decoded octets are quicker to compare. A rule's length is the number of
// octets of its path, an escape counting as one.

// One Allow or Disallow line.
struct RobotsRule
{
    bool allow = false;
    int line = 0;              // 1-based line number in the file
    QString text;              // the line as written, its comment and outer blanks left out
    // The pattern: literal pieces between its "*"s, decoded; `anchored` when it ends in "$".
    std::vector<std::string> pieces;
    bool anchored = false;
    int length = 0;            // octets of the path, an escape counting as one
    bool empty = false;        // "Disallow:" with no path: it matches nothing

    // Whether the pattern matches `path` (decoded, with its query) from its first octet.
    bool matches(std::string_view path) const;
};

// One group: its User-agent values (each up to its first space) and the rules under them.
struct RobotsGroup
{
    QStringList agents;        // as written
    int firstLine = 0;         // of its first User-agent line
    std::vector<int> rules;    // indexes in RobotsTxt::rules(), in file order
    std::optional<double> crawlDelay; // seconds
};

// What a file says about one URL for one crawler.
struct RobotsDecision
{
    bool allowed = true;
    const RobotsRule *rule = nullptr; // the rule that decided; null when none did
    QString group;                    // the group that applied ("*", "Baiduspider"); empty when none

    int line() const { return rule ? rule->line : 0; }
};

// The rules that apply to one crawler, merged and in the order a decision tries them: longest
// first, Allow before Disallow of the same length, so that the first match decides. Immutable once
// made; decide() may be called from any thread.
class RobotsRuleSet
{
public:
    RobotsRuleSet() = default;
    RobotsRuleSet(std::vector<RobotsRule> rules, QString group, std::optional<double> crawlDelay);

    // The decision for `path` (decoded already, see decodePath()); its rule lives as long as this set.
    RobotsDecision decide(std::string_view decodedPath) const;
    const QString &group() const { return m_group; }
    const std::optional<double> &crawlDelay() const { return m_crawlDelay; }
    bool isEmpty() const { return m_rules.empty(); }

    const std::vector<RobotsRule> &rules() const { return m_rules; }

private:
    std::vector<RobotsRule> m_rules;
    // For each second octet of a path: the rules whose pattern can match such a path, in order.
    // Nearly every pattern starts with "/" and a fixed octet after it, so this leaves a few rules
    // of a large file to try.
    std::array<std::vector<int>, 256> m_bySecond;
    QString m_group;
    std::optional<double> m_crawlDelay;
};

class RobotsTxt
{
public:
    // The most octets read of a file; the RFC asks for at least 500 KiB.
    static constexpr qint64 ParseLimit = 8 * 1024 * 1024;

    RobotsTxt() = default;
    // Reads `bytes` (only its first ParseLimit octets).
    static RobotsTxt parse(const QByteArray &bytes);

    const std::vector<RobotsRule> &rules() const { return m_rules; }
    const std::vector<RobotsGroup> &groups() const { return m_groups; }
    // The Sitemap: lines' addresses, in file order, each once.
    const QStringList &sitemaps() const { return m_sitemaps; }
    // Lines read.
    int lineCount() const { return m_lines; }

    // The rules that a crawler obeying `tokens` follows: the groups of the first token that a group
    // names (a-z case ignored; a token is taken up to its first space), else the "*" groups, else none.
    RobotsRuleSet ruleSetFor(const QStringList &tokens) const;
    // The decision for `url` (a path with its query, or a whole http(s) address) for `tokens`; its
    // rule points into this file.
    RobotsDecision decide(const QStringList &tokens, std::string_view url) const;

private:
    std::vector<RobotsRule> m_rules;
    std::vector<RobotsGroup> m_groups;
    QStringList m_sitemaps;
    int m_lines = 0;
};

// A path (and query) with every %XX decoded to its octet; a "%" without two hex digits stays.
std::string decodePath(std::string_view path);
// The path and query of `url`: a whole http(s) address loses its scheme and host, a fragment goes,
// an empty path becomes "/".
std::string pathOfUrl(std::string_view url);
// A User-agent value or a crawler's token as groups compare it: up to its first space, trimmed.
QString productToken(QStringView value);
