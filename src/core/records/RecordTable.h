#pragma once

#include "core/clientaddr/ClientAddress.h"
#include "core/crawlers/CrawlerReport.h"
#include "core/store/LogStore.h"
#include "core/tables/ResultTable.h"
#include "core/verify/CrawlerVerifier.h"

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// One row per record: the crawler records (as the crawler filter selects them), or every record.
// A row holds its line's number and its crawler; its cells are read from the line when asked, by
// field name under the #Fields in force for it.

struct RecordTableOptions
{
    CrawlerTablePtr crawlers;  // null: the table in force
    int crawler = -1;          // only this crawler's records; -1: any crawler's
    bool allRecords = false;   // every record, a crawler's or not
    ClientAddressChoice clientAddress;
    // Only the records whose client address is one of these; null: any.
    std::shared_ptr<const std::unordered_set<std::string>> genuineIps;
    // A check's verdicts, for the verdict column: the crawlers checked (indices in `crawlers`) and
    // the result, its crawlers in that order. Without a result the table has no verdict column.
    std::vector<int> checkedCrawlers;
    std::shared_ptr<const VerificationResult> verification;
    int threads = 1;
};

// The records of `store`. Keys: time (UTC), crawler, kind, owner, client_ip, verdict (after a
// check: genuine, impostor or unverified, none for an address not checked), host, url, query,
// status, bytes, time_taken_ms, user_agent. A field the log lacks, or "-", is none. Null when
// `progress` asked to stop. Throws std::bad_alloc.
ResultTablePtr recordTable(LogStorePtr store, const RecordTableOptions &options, ReportProgress *progress = nullptr);
