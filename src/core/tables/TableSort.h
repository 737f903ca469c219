#pragma once

#include "core/store/LogStore.h"

#include <QtGlobal>

#include <atomic>
#include <optional>
#include <string_view>
#include <vector>

// Which way a sorted table runs.
enum class SortOrder { Ascending, Descending };

// How a column's values were compared.
enum class SortKind { Numbers, Text };

// The number that `value` reads as when a column sorts as numbers: an optional "-", digits, and an
// optional "." with digits. "-" alone and the empty value are no number but "no value", which sorts
// before every number; anything else is nothing, and then the whole column sorts as text.
std::optional<double> sortNumber(std::string_view value);
// Whether `value` is "no value" in a column of numbers: "-" or empty.
inline bool isNoValue(std::string_view value)
{
    return value.empty() || value == "-";
}

// What a sort gives: the lines in their new order, how they compared, or that it was cancelled.
struct SortResult
{
    std::vector<qint64> lines;
    SortKind kind = SortKind::Text;
    bool cancelled = false;
};

// Orders `lines` of `store` (a table's rows in log order) by the whole value of `column`, each line's
// read by the field list in force for it; a column from `fieldCount` on (other than 0) is empty. Numbers when every value is a number or "no value" (which comes first),
// else the values' UTF-8 bytes. Stable in both orders: rows of equal value keep their log order.
// Reads only the immutable store, so it may run on any thread; it gives up soon after `cancel`
// turns true. Each row's key is read once into a number (for text, its first bytes), then a radix
// sort orders the keys, so millions of rows sort in well under a second.
SortResult sortLines(const LogStore &store, std::vector<qint64> lines, int column, int fieldCount, SortOrder order,
                     const std::atomic<bool> *cancel = nullptr);
