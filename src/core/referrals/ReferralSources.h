#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <unordered_map>
#include <vector>

// Where visitors come from: the search engines and AI assistants whose pages link to the site, each
// named by the hosts of its pages (as a visitor's referer gives them) or the utm_source values it
// adds to its links. A source's owner is the owner's name as the crawler table writes it, so that a
// source's visits and its owner's crawls meet.

// What a source is.
enum class SourceKind : quint8 { Search = 0, Ai = 1 };

// One source. A host pattern is a host ("www.baidu.com") or a host whose last part is "*"
// ("www.google.*"): a country's suffix, one label ("de") or "com."/"co." and one ("com.hk", "co.jp").
struct ReferralSource
{
    QString owner;          // "OpenAI", "Baidu"...
    QString product;        // what the owner calls it, for the list of sources
    SourceKind kind = SourceKind::Search;
    QStringList hosts;      // lower case
    QStringList utmSources; // utm_source values, lower case
    bool custom = false;
};

// The built-in sources.
const std::vector<ReferralSource> &builtInSources();

// The built-in sources, then `custom`.
std::vector<ReferralSource> allSources(const std::vector<ReferralSource> &custom);

// The sources in force: the built-in ones and the user's. Safe from any thread.
std::shared_ptr<const std::vector<ReferralSource>> currentSources();
void setCustomSources(std::vector<ReferralSource> custom);

// "search" or "ai", as the JSON file and the command line write a kind.
QString kindKey(SourceKind kind);
std::optional<SourceKind> kindOfKey(QStringView key);

// Tells which source a referer or a query names. Built once per analysis; const and safe to share.
class SourceMatcher
{
public:
    explicit SourceMatcher(const std::vector<ReferralSource> &sources);

    // The index of the source whose host is the host of `referer` (an absolute http or https
    // address as the log writes it), or -1.
    int sourceOfReferer(std::string_view referer) const;
    // The index of the source whose utm_source value `query` carries (percent-decoded, "+" as a
    // space, a-z case ignored), or -1.
    int sourceOfQuery(std::string_view query) const;
    // The source of a record: its referer's, else its query's; -1 for none.
    int sourceOf(std::string_view referer, std::string_view query) const
    {
        const int byReferer = sourceOfReferer(referer);
        return byReferer >= 0 ? byReferer : sourceOfQuery(query);
    }

    // False only when no referer and no query in the record `line` can name a source: a check that
    // spares cutting the fields of most visitors' records. `lastOther` keeps, per thread, the last
    // address's authority seen that is no source's, as written: mostly the site's own, in most records.
    bool mayNameSource(std::string_view line, std::string &lastOther) const;

    // The host of an http or https address, lower case, without user, port or a final "."; empty
    // when `address` is none.
    static std::string hostOf(std::string_view address);

private:
    int sourceOfHost(std::string_view host) const;
    int sourceOfWrittenHost(std::string_view written) const;

    struct Wildcard
    {
        std::string prefix; // "www.google."
        int source = -1;
    };
    struct TextHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    // Looked up by a view: a referer's host is never copied into a string of its own.
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> m_hosts;
    std::vector<Wildcard> m_wildcards;
    std::unordered_map<std::string, int> m_utm;
};
