#pragma once

#include "core/crawlers/CrawlerReport.h"
#include "core/tables/ResultTable.h"

#include <memory>
#include <optional>
#include <vector>

// The agents of a crawler report as one result table ("代理明细"): a row per agent with the
// summary's figures and its share of its crawler's records. The page shows one crawler's agents,
// the command line every crawler's (the table `agents`).

// Crawler `crawler`'s agents, every one of them (or its agent `agent` alone); with -1 the agents of
// every crawler that has records, in the table's order. JSON keys: crawler, agent, records,
// share_of_crawler, urls, ips, status_2xx..status_5xx, bytes, average_ms, first_visit, last_visit.
ResultTablePtr agentResultTable(std::shared_ptr<const CrawlerReport> report, int crawler = -1, int agent = -1);

// The share of `crawler`'s records that its phone agents made, or nothing when it has no such
// agent or no record.
std::optional<double> mobileShare(const CrawlerReport &report, int crawler);

// `summary` with one more column, "移动端占比" (key mobile_share), after its own: the phone share of
// the crawler of each row (`rowCrawlers`, -1 for the row of all crawlers, which has none).
ResultTablePtr withMobileShare(ResultTablePtr summary, std::shared_ptr<const CrawlerReport> report,
                               std::vector<int> rowCrawlers);
