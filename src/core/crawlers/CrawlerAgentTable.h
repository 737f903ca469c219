#pragma once

#include "core/crawlers/CrawlerReport.h"
#include "core/tables/ResultTable.h"

#include <memory>

// The agents of a crawler report as one result table ("代理明细"): a row per agent with the
// summary's figures and its share of its crawler's records. The page shows one crawler's agents,
// the command line every crawler's (the table `agents`).

// Crawler `crawler`'s agents, every one of them; with -1 the agents of every crawler that has
// records, in the table's order. JSON keys: crawler, agent, records, share_of_crawler, urls, ips,
// status_2xx..status_5xx, bytes, average_ms, first_visit, last_visit.
ResultTablePtr agentResultTable(std::shared_ptr<const CrawlerReport> report, int crawler = -1);

// The share of `crawler`'s records that its phone agents made, or nothing when it has no such
// agent or no record.
std::optional<double> mobileShare(const CrawlerReport &report, int crawler);
