#pragma once

#include <QtGlobal>

// How far the paging commands move the range.
inline constexpr qint32 PageStep = 100;

// The lines that the range view examines: first..end-1.
struct LineRange
{
    qint64 first = 0;
    qint64 end = 0;
    bool isEmpty() const { return first >= end; }
};

// The range view's lines for the numbers in its two fields: from up to but not including to, cut at
// the end of the store. A from-value below 0 starts at line 0, so paging back past the start still
// shows the first lines.
inline LineRange rangeToExamine(qint64 lineCount, qint32 from, qint32 to)
{
    const qint64 end = qMin<qint64>(to, lineCount);
    return { qMax<qint64>(from, 0), end };
}
