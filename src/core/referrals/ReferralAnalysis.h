#pragma once

#include "core/clientaddr/ClientAddress.h"
#include "core/crawlers/CrawlerReport.h"
#include "core/crawlers/CrawlerTable.h"
#include "core/referrals/ReferralSources.h"
#include "core/store/LogStore.h"

#include <QDate>
#include <QTimeZone>

#include <array>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// What crawling brings back: one pass over the store counts, per owner and kind (a search engine
// or an AI assistant), the visits its pages sent and the crawls its crawlers made.
//
// A referred visit is a record that no crawler entry selects, with method GET, status 2xx or 3xx
// and a page's URL, whose referer's host (cs(Referer), or cs(Referrer) as some writers name it) is
// a source's, or else whose query's utm_source is. A crawl is a record of one of the owner's
// crawler entries of the same kind. Values are read by field name, per field block.

// What the analysis counts; every part narrows visits and crawls alike.
struct ReferralFilter
{
    // Records from `fromSeconds` up to but not including `toSeconds` (UTC seconds since 1970).
    qint64 fromSeconds = std::numeric_limits<qint64>::min();
    qint64 toSeconds = std::numeric_limits<qint64>::max();
    int type = -1;            // a UrlType; -1: any type (a visit is a page view all the same)
    std::string hostContains; // cs-host, UTF-8, a-z and A-Z taken as equal; empty: any host
    // Crawls only from these client addresses (those the check found genuine); null: any.
    std::shared_ptr<const std::unordered_set<std::string>> genuineIps;
    ClientAddressChoice addresses;

    bool hasTimeRange() const
    {
        return fromSeconds != std::numeric_limits<qint64>::min() || toSeconds != std::numeric_limits<qint64>::max();
    }
};

// An owner in one kind: its sources of that kind and its crawler entries of that kind.
struct OwnerGroup
{
    QString owner;
    SourceKind kind = SourceKind::Search;
    QStringList products;     // the names of its sources
    std::vector<int> crawlers; // entries of the crawler table
};

// Times are UTC seconds since 1970.
struct OwnerFigures
{
    qint64 visits = 0;
    qint64 visitorIps = 0;
    qint64 crawls = 0;
    qint64 crawledUrls = 0;
    qint64 visitedUrls = 0;
    qint64 firstVisit = std::numeric_limits<qint64>::max();
    qint64 lastVisit = std::numeric_limits<qint64>::min();
    // Visits and crawls per UTC quarter hour (counted from 1970): any zone's days follow from these.
    std::map<qint64, std::array<qint64, 2>> quarterHours;

    bool hasVisit() const { return visits > 0; }
};

// One URL's visits and crawls of one group.
struct PageFigures
{
    qint32 page = 0;
    qint32 group = 0;
    qint64 visits = 0;
    qint64 crawls = 0;
    qint64 lastVisit = std::numeric_limits<qint64>::min();
    qint64 lastCrawl = std::numeric_limits<qint64>::min();
};

struct ReferralResult
{
    CrawlerTablePtr crawlerTable;
    std::vector<OwnerGroup> groups;
    std::vector<OwnerFigures> figures; // one per group
    std::string texts;                 // the URLs' bytes, as first seen (stem only)
    std::vector<std::pair<qint64, quint32>> pages; // each URL's offset and length in `texts`
    std::vector<PageFigures> pairs;    // by page, then group
    bool hasReferer = false;           // cs(Referer) or cs(Referrer)
    bool hasQuery = false;
    qint64 visits = 0;                 // all groups'
    qint64 crawls = 0;                 // records of any group's crawlers, each once

    std::string_view pageText(qint32 page) const
    {
        return { texts.data() + pages[size_t(page)].first, pages[size_t(page)].second };
    }
};

// The owner groups of `sources` and `crawlers`: each source's (owner, kind) in source order, then
// the crawler entries' whose owner has no source of their kind. A crawler kind maps to a source
// kind (search engines to search, AI crawlers to AI).
std::vector<OwnerGroup> ownerGroups(const std::vector<ReferralSource> &sources, const CrawlerTable &crawlers);

// The owner of a crawler entry: its owner, or its display name where it names none.
QString crawlerOwner(const Crawler &crawler);

// The threads that the pass pays off on.
inline constexpr int ReferralThreadsMax = 12;

// The analysis of `store` under `filter` with `sources` and the crawler table in force. Splits the
// work over `threads` threads. Nothing when `progress` asked it to stop; throws nothing but
// std::bad_alloc.
std::optional<ReferralResult> computeReferrals(const LogStore &store, const ReferralFilter &filter,
                                               const std::vector<ReferralSource> &sources,
                                               ReportProgress *progress = nullptr, int threads = 1);

// Crawls per visit: "none" when there is no visit.
std::optional<double> crawlsPerVisit(qint64 crawls, qint64 visits);

// One day's visits and crawls.
struct DayCounts
{
    QDate day;
    qint64 visits = 0;
    qint64 crawls = 0;
};
// The days of `group` (-1: every group together) in `zone`, in order, every day from the first to
// the last that has a count.
std::vector<DayCounts> dailyCounts(const ReferralResult &result, int group, const QTimeZone &zone);
