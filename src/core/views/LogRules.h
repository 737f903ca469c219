#pragma once

#include "core/base/Unit_Vantrel_Function.h"
#include "core/store/LineFields.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>
#include <string_view>

// The rules that every view applies to a line. Lines are UTF-8 bytes: a single space, "#" and the
// letters a-z answer the same on UTF-8 bytes as on UTF-16 code units, since UTF-8 never puts an
// ASCII byte inside a longer character.

// A line whose first field begins with "#": a directive, not a record. An empty line has no first
// field and is no directive either; the views skip it as no record.
inline bool IsDirectiveLine(std::string_view line)
{
    return !line.empty() && line.front() == '#';
}

// A line that a view shows as a row: neither a directive nor empty.
inline bool isRecordLine(std::string_view line)
{
    return !line.empty() && line.front() != '#';
}

// Longest field that a cell shows whole, in bytes: a cell never has to lay out megabytes of text.
inline constexpr qsizetype MaxCellBytes = 4096;

// `text` (UTF-8) as a cell or a column caption shows it: whole up to `maxBytes`, else cut at a
// character boundary and ending in "…".
QString shownText(std::string_view text, qsizetype maxBytes = MaxCellBytes);

// The text shown in `column` of the row built from `line` under `fieldCount` field names: column 0
// is field 0, column k is field k while k < fieldCount; a field that the line lacks is blank. A
// field longer than `maxBytes` is cut as shownText cuts it.
QString cellText(std::string_view line, int column, int fieldCount, qsizetype maxBytes = MaxCellBytes);

// Replaces a-z by A-Z and nothing else, keeping the length.
QString foldAsciiLetters(QStringView text);

// Whether `text` contains `needle` with the letters a-z and A-Z taken as equal; the empty needle is
// contained in nothing.
bool containsFolded(QStringView text, QStringView needle);
bool containsFolded(std::string_view text, std::string_view needle);

// Most tokens, and most domains, that one crawler has.
inline constexpr int MaxCrawlerTokens = 3;
inline constexpr int MaxCrawlerDomains = 3;

// One search-engine crawler: its name in the drop-down list, the tokens sought in the lines (a line
// that holds any of them is the crawler's), and the domains that the engine names for its
// crawlers' host names, empty where it names none. Unused places are empty.
struct Crawler
{
    QStringView displayName;
    std::array<QStringView, MaxCrawlerTokens> tokens;
    std::array<QStringView, MaxCrawlerDomains> domains;

    // The tokens that are set, in order.
    QStringList tokenList() const;
};

// The crawlers in the order of the drop-down list: the five of the first form, then those added
// later. Tokens as IIS writes a user agent (spaces as "+").
inline constexpr std::array<Crawler, 9> CrawlerTable { {
        { u"百度搜索", { u"Baiduspider" }, { u"baidu.com", u"baidu.jp" } },
        { u"谷歌搜索", { u"Googlebot" }, { u"googlebot.com", u"google.com", u"googleusercontent.com" } },
        { u"搜狗搜索", { u"Sogou+web+spider" }, { u"sogou.com" } },
        { u"360搜索", { u"360Spider" }, {} },
        { u"必应搜索", { u"bingbot" }, { u"search.msn.com" } },
        { u"神马搜索", { u"YisouSpider" }, {} },
        { u"头条搜索", { u"Bytespider" }, {} },
        { u"华为花瓣搜索", { u"PetalBot" }, { u"petalsearch.com", u"aspiegel.com" } },
        { u"搜狗其他蜘蛛", { u"Sogou+inst+spider", u"Sogou+Pic+Spider", u"Sogou+News+Spider" }, { u"sogou.com" } },
} };

// The index in CrawlerTable of the crawler whose display name is `displayName`, or -1.
int crawlerIndex(QStringView displayName);

// The tokens of the crawler whose display name is `displayName`, or nothing.
std::optional<QStringList> crawlerTokens(QStringView displayName);
