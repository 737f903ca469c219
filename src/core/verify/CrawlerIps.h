#pragma once

#include "core/clientaddr/ClientAddress.h"
#include "core/crawlers/CrawlerTable.h"
#include "core/store/LogStore.h"
#include "core/verify/CrawlerVerifier.h"
#include "core/views/RowList.h"

#include <atomic>
#include <optional>
#include <vector>

// The IPs to check for one crawler: the distinct values of column `ipColumn` (the column of "c-ip"
// in the store's field names), each row's read by the field list in force for it, among `rows` of
// `store`, each with the number of those rows that carry it, most rows first and then by text. Rows
// too short for the field, rows whose field list lacks it, and lines that are no record are left
// out; a value longer than 64 bytes is cut (it is no address either way). Reads only the immutable
// store, so it may run on a worker thread.
QList<VerifyIp> crawlerIpsOf(const LogStore &store, const RowList &rows, int ipColumn);

// The IPs to check for each of `crawlers` (indices in `table`), in that order: for each, what
// crawlerIpsOf gives for exactly the records its crawler filter selects (same tokens, same rules).
// One pass over the store for all of them. Nothing when `cancel` turns true on the way; every list
// empty when the log has no "c-ip" field. Reads only the immutable store (a worker may run it).
std::optional<std::vector<QList<VerifyIp>>> crawlerIpsByCrawler(const LogStore &store, const CrawlerTable &table,
                                                                const std::vector<int> &crawlers,
                                                                const std::atomic<bool> &cancel,
                                                                const ClientAddressChoice &clientAddress = {});
