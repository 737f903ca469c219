#pragma once

#include "core/store/LogStore.h"
#include "core/views/FoldedNeedle.h"
#include "core/views/LogRules.h"
#include "core/views/RowList.h"

#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

// Appends to `rows` every record (no directive, not empty) among lines first..end-1 of `store`.
void appendRecordLines(const LogStore &store, qint64 first, qint64 end, RowList &rows);

// Where a scan of the store has come to.
struct ScanStep
{
    qint64 nextLine = 0; // the first line not yet examined
    bool finished = false;
};

// Examines the records of `store` from `firstLine` on, for about `byteBudget` bytes of text, and
// calls select(line) or select(line, bytes) for every record (no directive, not empty) that
// contains `needle`, in order; the bytes are valid during the call.
template<typename SelectFn>
ScanStep scanRecords(const LogStore &store, const FoldedNeedle &needle, qint64 firstLine, qint64 byteBudget,
                     SelectFn &&select);

// As scanRecords, for a record that contains any of `needles`: each record selected once, in order.
template<typename SelectFn>
ScanStep scanRecordsForAny(const LogStore &store, const std::vector<FoldedNeedle> &needles, qint64 firstLine,
                           qint64 byteBudget, SelectFn &&select);

#include "core/views/TextSearch_impl.h"
