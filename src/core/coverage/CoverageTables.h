#pragma once

#include "core/coverage/UrlCoverage.h"
#include "core/tables/ResultTable.h"

#include <memory>

// The URL page's tables, one description each, read alike by the page, its export and the command
// line. Each reads the rows of the shared result when asked (a million URLs cost no string each).

// The URL table: a row per URL in the result's order; 在网址列表中 only with a list. Keys: url, type,
// count, crawlers, status_2xx, status_3xx, status_4xx, status_5xx, last_status, first, last,
// time_taken_ms, bytes, in_list.
ResultTablePtr urlTable(std::shared_ptr<const CoverageResult> result);
enum UrlTableColumn { UrlColumnUrl, UrlColumnType, UrlColumnCount, UrlColumnCrawlers, UrlColumn2xx, UrlColumn3xx,
                      UrlColumn4xx, UrlColumn5xx, UrlColumnLastStatus, UrlColumnFirst, UrlColumnLast,
                      UrlColumnAverageMs, UrlColumnBytes, UrlColumnInList };

// The directories, depth first, each by its whole path; the list's columns only with a list. Keys:
// directory, urls, count, status_2xx, status_3xx, status_4xx, status_5xx, list_urls, list_crawled,
// coverage.
ResultTablePtr directoryTable(std::shared_ptr<const CoverageResult> result);
// A directory's own segment as the tree shows it ("/" for the root).
QString directorySegment(const CoverageResult &result, int node);
// The cell of directory `node` in `column` of directoryTable.
CellValue directoryValue(const CoverageResult &result, int node, int column);

// The list's URLs never fetched, with their directory. Keys: url, directory.
ResultTablePtr neverCrawledTable(std::shared_ptr<const CoverageResult> result, std::shared_ptr<const UrlList> list);

// The fetched URLs outside the list. Keys: url, count, status_2xx, status_3xx, status_4xx,
// status_5xx, last_status.
ResultTablePtr outsideListTable(std::shared_ptr<const CoverageResult> result);
