#pragma once

#include "core/clientaddr/ClientAddress.h"
#include "core/crawlers/CrawlerReport.h"
#include "core/store/LogStore.h"
#include "core/coverage/UrlKey.h"
#include "core/coverage/UrlList.h"

#include <QDate>
#include <QTimeZone>

#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Which URLs the crawlers fetched: one pass over the store gives a row per URL, the directory tree
// of their paths and, with the site's URL list, the list's URLs never fetched and the fetched URLs
// outside it. Records are those of the crawlers (as the crawler filter selects them) that pass the
// filter; values are read by field name.

// What the analysis counts; every part narrows the records (and the list's URLs where it can).
struct CoverageFilter
{
    int crawler = -1;     // index in the crawler table in force; -1: any crawler
    int agent = -1;       // with a crawler, the index of one of its agents ("其他" last); -1: any
    int statusClass = 0;  // 2..5 for 2xx..5xx; 0: any status
    int type = -1;        // a UrlType; -1: any type
    // Records from `fromSeconds` up to but not including `toSeconds` (UTC seconds since 1970).
    qint64 fromSeconds = std::numeric_limits<qint64>::min();
    qint64 toSeconds = std::numeric_limits<qint64>::max();
    std::string urlContains; // UTF-8; a-z and A-Z taken as equal; empty: any URL
    // Only records whose client address (as `clients` reads it) is one of these (those found
    // genuine); null: any IP. A record with no address to check (through a proxy with nothing
    // forwarded) is never among them.
    std::shared_ptr<const std::unordered_set<std::string>> onlyIps;
    ClientAddressChoice clients;
    bool withQuery = false;
    bool caseSensitive = false;

    bool hasTimeRange() const
    {
        return fromSeconds != std::numeric_limits<qint64>::min() || toSeconds != std::numeric_limits<qint64>::max();
    }
};

// The UTC seconds that days `from`..`to` (both included) cover in `zone`, as a filter takes them.
std::pair<qint64, qint64> secondsOfDays(QDate from, QDate to, const QTimeZone &zone);

// The days of the log's first and last record in `zone`, or nothing when no record has a date.
std::optional<std::pair<QDate, QDate>> logDays(const LogStore &store, const QTimeZone &zone);

// Status classes of a row or a node: 2xx, 3xx, 4xx, 5xx.
using StatusClasses = std::array<qint64, 4>;

// One URL of the log. Times are UTC seconds since 1970; a figure whose field the log lacks stays 0.
struct UrlRow
{
    qint64 textOffset = 0;    // the URL as the log writes it (stem, and "?query" with queries apart)
    quint32 textLength = 0;
    qint32 directory = 0;     // its node in the tree
    qint64 count = 0;         // records
    StatusClasses statuses {};
    qint64 first = std::numeric_limits<qint64>::max();
    qint64 last = std::numeric_limits<qint64>::min();
    qint64 timeSum = 0;       // time-taken, milliseconds
    qint64 timeCount = 0;
    qint64 bytes = 0;         // sc-bytes
    quint64 crawlers = 0;     // one bit per crawler of the crawler table
    qint16 lastStatus = -1;   // the status of the latest record; -1 when none had one
    UrlType type = UrlType::Other;
    qint8 inList = -1;        // 1 or 0 with a list; -1 without

    bool hasTime() const { return first <= last; }
    int crawlerCount() const { return __builtin_popcount(crawlers); }
};

// A directory of the paths: "/", "/news/", "/news/2024/"... in depth-first order, so that a node's
// descendants are the nodes after it up to `end`. Sums include the descendants.
struct DirectoryNode
{
    qint64 textOffset = 0;   // the whole path of the directory, decoded
    quint32 textLength = 0;
    qint32 parent = -1;
    qint32 end = 0;
    qint32 depth = 0;
    qint64 urls = 0;
    qint64 count = 0;
    StatusClasses statuses {};
    qint64 listUrls = 0;
    qint64 listCrawled = 0;
};

// A URL of the list that no record (under the filter) fetched.
struct MissedUrl
{
    qint64 listIndex = 0;   // in the list given
    qint32 directory = 0;
};

struct CoverageResult
{
    std::string texts;                    // every URL's and directory's bytes
    std::vector<UrlRow> rows;             // most crawled first, then by URL in byte order
    std::vector<DirectoryNode> directories;
    bool hasList = false;
    qint64 listUrls = 0;                  // distinct list URLs under the filter
    qint64 listCrawled = 0;
    std::vector<MissedUrl> neverCrawled;  // in list order
    std::vector<qint32> outsideList;      // rows not in the list, in row order
    // The fields that the log has, for the columns that need them.
    bool hasStatus = false;
    bool hasTimeTaken = false;
    bool hasBytes = false;
    bool hasDateTime = false;

    std::string_view textOf(const UrlRow &row) const { return { texts.data() + row.textOffset, row.textLength }; }
    std::string_view textOf(const DirectoryNode &node) const { return { texts.data() + node.textOffset, node.textLength }; }
    qint64 listMissed() const { return listUrls - listCrawled; }
};

// The threads that an analysis pays off on: more parts cost more memory, each holding the rows of
// the URLs it saw, and a longer merge; on a gigabyte log eight still take a third less time than four.
inline constexpr int CoverageThreadsMax = 8;

// The coverage of `store` under `filter`, compared with `list` when given. Splits the work over
// `threads` threads; the IPs that `filter.onlyIps` names are read by `clientAddress`. Returns
// nothing when `progress` asked it to stop; throws nothing but std::bad_alloc.
std::optional<CoverageResult> computeUrlCoverage(const LogStore &store, const CoverageFilter &filter,
                                                 const UrlList *list = nullptr, ReportProgress *progress = nullptr,
                                                 int threads = 1, const ClientAddressChoice &clientAddress = {});
