#pragma once

#include "core/store/LineFields.h"

#include <string_view>

// The whole text of `column` in the row built from `line` under `fieldCount` field names, as UTF-8
// bytes: column 0 is field 0, column k is field k while k < fieldCount; a field that the line lacks,
// or a column past the field names, is empty. Unlike a shown cell it is never cut.
inline std::string_view wholeCell(std::string_view line, int column, int fieldCount)
{
    if (column > 0 && column >= fieldCount)
        return {};
    return fieldAt(line, column);
}
