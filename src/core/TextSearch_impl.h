#pragma once

#include <algorithm>

template<typename SelectFn>
ScanStep scanRecords(const LogStore &store, const FoldedNeedle &needle, qint64 firstLine, qint64 byteBudget,
                     SelectFn &&select)
{
    const qint64 lines = store.lineCount();
    if (firstLine >= lines)
        return { lines, true };
    if (needle.isEmpty() || !needle.fitsInALine())
        return { lines, true };

    // Offsets are taken in the text's own index, where the header lines still count.
    const LogText &text = store.text();
    const std::vector<qint64> &starts = text.lineStarts();
    const qint64 skip = LogStore::HeaderLines;
    const qint64 beginByte = starts[size_t(firstLine + skip)];
    const qint64 textEnd = starts.back();
    const qint64 endByte = std::min(textEnd, beginByte + std::max<qint64>(byteBudget, 1));
    // Finish the line in which the budget runs out.
    qint64 lastLine = qint64(std::upper_bound(starts.begin() + (firstLine + skip), starts.end() - 1, endByte - 1)
                             - starts.begin()) - 1 - skip; // the line that holds byte endByte-1
    const qint64 stopByte = starts[size_t(lastLine + skip + 1)];
    const char *base = text.bytes();

    qint64 line = firstLine;
    qint64 at = beginByte;
    while (at < stopByte) {
        const size_t hit = needle.findIn(std::string_view(base + at, size_t(stopByte - at)));
        if (hit == std::string_view::npos)
            break;
        const qint64 pos = at + qint64(hit);
        // Find the line holding `pos`: with a common needle it is the current line, else search.
        if (starts[size_t(line + skip + 1)] <= pos)
            line = qint64(std::upper_bound(starts.begin() + (line + skip + 1), starts.begin() + (lastLine + skip + 1), pos)
                          - starts.begin()) - 1 - skip;
        if (isRecordLine(store.line(line)))
            select(line);
        at = starts[size_t(line + skip + 1)];
        ++line;
        if (line > lastLine)
            break;
    }
    return { lastLine + 1, lastLine + 1 >= lines };
}

template<typename SelectFn>
ScanStep scanRecordsForAny(const LogStore &store, const std::vector<FoldedNeedle> &needles, qint64 firstLine,
                           qint64 byteBudget, SelectFn &&select)
{
    std::vector<const FoldedNeedle *> usable;
    for (const FoldedNeedle &needle : needles) {
        if (!needle.isEmpty() && needle.fitsInALine())
            usable.push_back(&needle);
    }
    if (usable.empty())
        return { store.lineCount(), true };
    if (usable.size() == 1)
        return scanRecords(store, *usable.front(), firstLine, byteBudget, select);

    // Every needle examines the same lines for the same budget; a line that holds several of them
    // is selected once.
    std::vector<qint64> lines;
    ScanStep step;
    for (const FoldedNeedle *needle : usable)
        step = scanRecords(store, *needle, firstLine, byteBudget, [&](qint64 line) { lines.push_back(line); });
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    for (const qint64 line : lines)
        select(line);
    return step;
}
