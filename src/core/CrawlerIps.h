#pragma once

#include "CrawlerVerifier.h"
#include "LogStore.h"
#include "RowList.h"

// The IPs to check for one crawler: the distinct values of field `ipField` (the index of "c-ip" in
// the store's field names) among `rows` of `store`, each with the number of those rows that carry
// it, most rows first and then by text. Rows too short for the field and lines that are no record
// are left out; a value longer than 64 bytes is cut (it is no address either way). Reads only the
// immutable store, so it may run on a worker thread.
QList<VerifyIp> crawlerIpsOf(const LogStore &store, const RowList &rows, int ipField);
