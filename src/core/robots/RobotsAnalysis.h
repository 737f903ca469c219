#pragma once

#include "core/clientaddr/ClientAddress.h"
#include "core/crawlers/CrawlerReport.h"
#include "core/crawlers/CrawlerTable.h"
#include "core/robots/RobotsTxt.h"
#include "core/store/LogStore.h"

#include <QDate>
#include <QString>
#include <QTimeZone>

#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// Which crawler obeyed robots.txt: one pass over the crawlers' records judges each by the copy of
// the file in force for its host on its day, so that a rule added later judges nothing before it.

// One copy of a site's robots.txt as the user loaded it.
struct RobotsCopy
{
    QString source;   // the file or the address it came from
    QString host;     // the cs-host it is for, lower case; empty: every host
    QDate from;       // in force from this day on (in the zone the analysis reads days in)
    std::shared_ptr<const RobotsTxt> file;
};

// What the analysis counts.
struct RobotsFilter
{
    int crawler = -1; // index in the crawler table; -1: every crawler
    // Records from `fromSeconds` up to but not including `toSeconds` (UTC seconds since 1970).
    qint64 fromSeconds = std::numeric_limits<qint64>::min();
    qint64 toSeconds = std::numeric_limits<qint64>::max();
    // Only records from these client addresses (those found genuine); null: any.
    std::shared_ptr<const std::unordered_set<std::string>> onlyIps;
    ClientAddressChoice clientAddress;
    // The zone in which copies' days start.
    QTimeZone zone = QTimeZone::utc();
};

// One crawler's figures. Times are UTC seconds since 1970.
struct RobotsCrawlerRow
{
    int crawler = 0;                       // in the result's table
    qint64 records = 0;
    qint64 judged = 0;                     // records with a copy in force
    qint64 disallowed = 0;
    qint64 disallowedUrls = 0;
    qint64 robotsRequests = 0;
    std::optional<qint64> lastRobotsRequest;
    std::map<int, qint64> robotsStatuses;  // status -> requests of /robots.txt
    std::optional<double> crawlDelay;      // of the group that applied to its latest record
    qint64 minutesOverDelay = 0;
};

// A URL that a crawler fetched against the rule that forbade it.
struct RobotsViolation
{
    QString url;       // stem, and "?query" when it had one
    int crawler = 0;
    qint64 count = 0;
    qint64 first = 0;
    qint64 last = 0;
    int copy = 0;      // index in the copies given
    int line = 0;
    QString rule;      // the deciding line's text
    QString group;
};

struct RobotsResult
{
    CrawlerTablePtr table;
    std::vector<RobotsCrawlerRow> crawlers;     // crawlers with records, in table order
    std::vector<RobotsViolation> violations;    // most records first, then by URL, then crawler
    qint64 unjudged = 0;                        // records before any copy's day or for no host's copy
};

// The copy in force for a record of `host` at `seconds`, as an index in `copies`, or -1: of the
// copies for that host (or, when none names it, those for every host), the latest whose day has
// begun in `zone`.
int copyInForce(const std::vector<RobotsCopy> &copies, std::string_view host, qint64 seconds, const QTimeZone &zone);

// The analysis of `store` against `copies` under `filter`, for the crawler table in force (or
// `table`), over `threads` threads. Nothing when `progress` asked it to stop; throws nothing but
// std::bad_alloc.
std::optional<RobotsResult> computeRobotsAnalysis(const LogStore &store, const std::vector<RobotsCopy> &copies,
                                                  const RobotsFilter &filter, ReportProgress *progress = nullptr,
                                                  int threads = 1, CrawlerTablePtr table = nullptr);

// The host that a copy from `source` (a file name or an address) is for, from its name
// ("www.example.com-robots.txt", "https://www.example.com/robots.txt") or else its Sitemap lines;
// lower case, empty when none.
QString hostOfCopy(const QString &source, const RobotsTxt &file);
// The distinct hosts of `store`'s cs-host field, lower case, most records first (at most `limit`).
QStringList hostsOfLog(const LogStore &store, int limit = 200);
