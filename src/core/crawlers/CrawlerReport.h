#pragma once

#include "core/clientaddr/ClientAddress.h"
#include "core/crawlers/CrawlerTable.h"
#include "core/store/LogStore.h"
#include "core/views/LogRules.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <array>
#include <atomic>
#include <map>
#include <optional>
#include <vector>

// How each crawler of a crawler table visited a log: one pass over the store gives plain figures that
// the window shows. A crawler's records are exactly those its crawler filter selects: records (not
// directives, not empty) that contain one of its tokens, the letters a-z and A-Z taken as equal.

// Length of the report's lists of URLs.
inline constexpr int TopListLength = 20;

// A URL and how often the crawler asked for it.
struct UrlCount
{
    QString url;
    qint64 count = 0;
};

// A URL, a status of 400 or more that it answered with, and how often.
struct UrlStatusCount
{
    QString url;
    int status = 0;
    qint64 count = 0;
};

// The figures of one crawler, or of all of them together. A figure that needs a field the log
// lacks is empty; a record too short for a field counts in every figure whose field it has.
struct CrawlerFigures
{
    qint64 records = 0;
    std::optional<qint64> distinctUrls;                  // cs-uri-stem
    std::optional<qint64> distinctIps;                   // client addresses (ClientAddressReader)
    std::optional<std::array<qint64, 4>> statusClasses; // sc-status: 2xx, 3xx, 4xx, 5xx
    std::optional<qint64> bytes;                         // sc-bytes, summed
    std::optional<double> averageMs;                     // time-taken; empty too when no record had one
    std::optional<QDateTime> firstVisit;                 // date and time, in UTC
    std::optional<QDateTime> lastVisit;
    // The most crawled URLs: count descending, then URL in byte order.
    std::vector<UrlCount> topUrls;
    // The URLs that most often answered 400 or more: count descending, then URL, then status.
    std::vector<UrlStatusCount> topErrorUrls;
    // Records per UTC quarter hour, counted from 1970-01-01 00:00 UTC; zones differ from UTC by
    // whole quarter hours, so any zone's days and hours follow from these.
    std::map<qint64, qint64> quarterHours;
};

// The whole report.
struct CrawlerReport
{
    qint64 records = 0;                    // every record of the log
    CrawlerTablePtr table;                 // the crawlers counted
    std::vector<CrawlerFigures> crawlers;  // in the order of `table`
    // Each crawler's agents, in the order of its agents, "其他" last: they add up to the crawler.
    std::vector<std::vector<CrawlerFigures>> agents;
    CrawlerFigures anyCrawler;             // the records of any crawler, each once
    // How the client addresses were read: the choice, the forwarding fields the log has, and the
    // records of any crawler by ClientSource.
    ClientAddressChoice clientChoice;
    QStringList forwardingFields;
    std::array<qint64, 4> clientSources {};
};

// Shared between a running report and whoever watches it: how far it came, and a request to stop.
struct ReportProgress
{
    std::atomic<qint64> bytesDone { 0 };
    std::atomic<bool> cancel { false };
};

// The threads that a report pays off on: past eight the scan waits on memory, not on the cores.
inline constexpr int CrawlerReportThreadsMax = 8;

// The report over every record of `store` for the crawlers of `table` (the table in force when
// null), in one pass split over `threads` threads (at most CrawlerReportThreadsMax), IPs counted
// by the client addresses that `choice` reads under the proxies in force. Returns nothing when
// `progress` asked it to stop. Throws nothing but std::bad_alloc.
std::optional<CrawlerReport> computeCrawlerReport(const LogStore &store, ReportProgress *progress = nullptr,
                                                  int threads = 1, CrawlerTablePtr table = nullptr,
                                                  const ClientAddressChoice &choice = {});

// Crawls per day and per hour of the day as seen in one time zone.
struct CrawlTimeline
{
    std::map<QDate, qint64> perDay;
    std::array<qint64, 24> perHour {};
};

// The quarter-hour counts of a report in `zone`.
CrawlTimeline timelineIn(const std::map<qint64, qint64> &quarterHours, const QTimeZone &zone);

// The instant that starts UTC quarter hour `quarter`.
QDateTime quarterHourStart(qint64 quarter);
