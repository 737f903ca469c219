#include "core/views/TextSearch.h"

void appendRecordLines(const LogStore &store, qint64 first, qint64 end, RowList &rows)
{
    LineReader reader = store.reader();
    for (qint64 line = first; line < end; ++line) {
        if (isRecordLine(reader.line(line)))
            rows.append(line);
    }
}
