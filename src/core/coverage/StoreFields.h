#pragma once

#include "LogStore.h"

#include <QStringView>

#include <span>
#include <string_view>
#include <vector>

// Reading values by field name from the #Fields line in force for each record. The store will
// give its blocks itself; until then one block covers the whole log under the header's names.
namespace CoverageFields {

// The fields in force from line `firstLine` on until the next block: fieldOfColumn[c] is the
// position of column c's field in such a line, -1 where this block does not log it.
struct FieldBlock
{
    qint64 firstLine = 0;
    std::vector<int> fieldOfColumn;
    int fieldOf(int column) const
    {
        return column >= 0 && size_t(column) < fieldOfColumn.size() ? fieldOfColumn[size_t(column)] : -1;
    }
};

// The blocks of `store` in line order; at least one, the first starting at line 0.
std::vector<FieldBlock> fieldBlocksOf(const LogStore &store);

// The column of a field name (a-z case ignored), or -1.
int columnOf(const LogStore &store, QStringView fieldName);

} // namespace CoverageFields
