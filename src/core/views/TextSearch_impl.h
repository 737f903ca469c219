#pragma once

#include <algorithm>
#include <type_traits>

namespace textsearch_detail {

// Calls select(line, bytes) or select(line), whichever the caller wrote.
template<typename SelectFn>
void selectLine(SelectFn &select, qint64 line, std::string_view bytes)
{
    if constexpr (std::is_invocable_v<SelectFn &, qint64, std::string_view>)
        select(line, bytes);
    else
        select(line);
}

// Calls found(line) for every record of `chunk` that holds `needle`, in order.
template<typename FoundFn>
void scanChunk(const LineChunk &chunk, const FoldedNeedle &needle, FoundFn &&found)
{
    const std::span<const qint64> starts = chunk.lineStarts();
    const qint64 lastLine = chunk.endLine() - 1;
    const qint64 beginByte = chunk.beginByte();
    const qint64 stopByte = chunk.endByte();
    const char *base = chunk.data();

    qint64 line = chunk.firstLine();
    qint64 at = beginByte;
    while (at < stopByte && line <= lastLine) {
        const size_t hit = needle.findIn(std::string_view(base + (at - beginByte), size_t(stopByte - at)));
        if (hit == std::string_view::npos)
            break;
        const qint64 pos = at + qint64(hit);
        // Find the line holding `pos`: with a common needle it is the current line, else search.
        if (starts[size_t(line + 1)] <= pos)
            line = qint64(std::upper_bound(starts.begin() + (line + 1), starts.begin() + (lastLine + 1), pos)
                          - starts.begin()) - 1;
        if (isRecordLine(chunk.line(line)))
            found(line);
        at = starts[size_t(line + 1)];
        ++line;
    }
}

} // namespace textsearch_detail

template<typename SelectFn>
ScanStep scanRecords(const LogStore &store, const FoldedNeedle &needle, qint64 firstLine, qint64 byteBudget,
                     SelectFn &&select)
{
    return scanRecordsForAny(store, std::vector<FoldedNeedle> { needle }, firstLine, byteBudget,
                             std::forward<SelectFn>(select));
}

template<typename SelectFn>
ScanStep scanRecordsForAny(const LogStore &store, const std::vector<FoldedNeedle> &needles, qint64 firstLine,
                           qint64 byteBudget, SelectFn &&select)
{
    const qint64 lines = store.lineCount();
    if (firstLine >= lines)
        return { lines, true };
    std::vector<const FoldedNeedle *> usable;
    for (const FoldedNeedle &needle : needles) {
        if (!needle.isEmpty() && needle.fitsInALine())
            usable.push_back(&needle);
    }
    if (usable.empty())
        return { lines, true };

    // The budget's lines are read once (from disk, for a log kept there) and examined by every
    // needle; a line that holds several of them is selected once.
    const LineChunk chunk = store.chunkOfBytes(firstLine, byteBudget);
    if (usable.size() == 1) {
        textsearch_detail::scanChunk(chunk, *usable.front(), [&](qint64 line) {
            textsearch_detail::selectLine(select, line, chunk.line(line));
        });
    } else {
        std::vector<qint64> found;
        for (const FoldedNeedle *needle : usable)
            textsearch_detail::scanChunk(chunk, *needle, [&](qint64 line) { found.push_back(line); });
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        for (const qint64 line : found)
            textsearch_detail::selectLine(select, line, chunk.line(line));
    }
    return { chunk.endLine(), chunk.endLine() >= lines };
}
