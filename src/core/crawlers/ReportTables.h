#pragma once

#include "core/crawlers/CrawlerReport.h"
#include "core/tables/ResultTable.h"

#include <memory>
#include <vector>

// The crawler report's tables, one description each, read alike by the page, its export and the
// command line: the summary, the crawls per day and per hour, and the lists of URLs.

// A crawler's kind as the summary shows it.
QString crawlerKindText(CrawlerKind kind);

// The crawler of each row of the summary: the crawlers in the table's order, then -1 for the row of
// all crawlers; with `onlyCrawler` >= 0 that crawler's row alone.
std::vector<int> summaryRowCrawlers(const CrawlerReport &report, int onlyCrawler = -1);

// The summary, rows as summaryRowCrawlers gives them. Keys: crawler, kind, records, share, urls,
// ips, status_2xx, status_3xx, status_4xx, status_5xx, bytes, time_taken_ms, first, last.
ResultTablePtr crawlerSummaryTable(std::shared_ptr<const CrawlerReport> report, int onlyCrawler = -1);

// Crawls per day in `zone`, for each crawler with records (or `onlyCrawler` alone): every day from
// the first to the last, as the page's chart shows them. Keys: date, crawler, records.
ResultTablePtr crawlDayTable(const CrawlerReport &report, const QTimeZone &zone, int onlyCrawler = -1);
// Crawls per hour of the day in `zone`, 0 to 23 for each crawler with records. Keys: hour, crawler, records.
ResultTablePtr crawlHourTable(const CrawlerReport &report, const QTimeZone &zone, int onlyCrawler = -1);

// The most crawled URLs of `figures`. Keys: url, count.
ResultTablePtr topUrlTable(const CrawlerFigures &figures);
// The URLs that most often answered 400 or more. Keys: url, status, count.
ResultTablePtr failingUrlTable(const CrawlerFigures &figures);

// The figures of `crawler` (-1: any crawler).
const CrawlerFigures &figuresOf(const CrawlerReport &report, int crawler);
