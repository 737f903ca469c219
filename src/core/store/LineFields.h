#pragma once

#include <optional>
#include <string_view>

// The fields of a line are its pieces cut at single spaces, counted from 0.

// Field `index` of the line, or nothing when the line has fewer.
std::optional<std::string_view> fieldOf(std::string_view line, int index);

// Field `index` of `line` (pieces cut at single spaces), or the empty value when the line has fewer;
// the same as the views' field rule, found in one pass that skips sixteen bytes at a time, as sorts
// and exports of millions of rows need.
std::string_view fieldAt(std::string_view line, int index);
