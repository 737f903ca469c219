#pragma once

#include "LogText.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

// A loaded log: its records and later directive lines (the four header lines removed) and the field
// names of its fourth line. Immutable once built and shared by pointer, so a view that is running
// keeps the store that it started with while a new load replaces the program's store.
class LogStore
{
public:
    static constexpr int HeaderLines = 4;
    static constexpr int FieldLine = 3;
    static constexpr int MaxFieldNames = 50;

    // Takes the field names from line 3 and removes the header lines. Throws the
    // "List index out of bounds (0)" Failure when the text has fewer than four lines.
    LogStore(LogText text, QString fileName);
    // A store whose field names are given; the text's first four lines are not read.
    LogStore(LogText text, QStringList fieldNames, QString fileName);

    // Number of lines after the header.
    qint64 lineCount() const { return m_text.lineCount() - HeaderLines; }
    // A reader of lines 0..lineCount()-1 (0 is the first line after the header) as UTF-8 bytes
    // without their line ends; it must not outlive the store.
    LineReader reader() const { return LineReader(m_text, HeaderLines); }
    // Lines first..end-1, numbered as reader() numbers them.
    LineChunk chunk(qint64 first, qint64 end) const { return m_text.chunk(HeaderLines, first, end); }
    // The lines from `first` on for about `byteBudget` bytes, the last one whole, at least one,
    // none from `endLimit` on (-1: the end).
    LineChunk chunkOfBytes(qint64 first, qint64 byteBudget, qint64 endLimit = -1) const
    {
        return m_text.chunkOfBytes(HeaderLines, first, byteBudget, endLimit);
    }
    // Where each line starts in the text, numbered as reader() numbers them; one more entry than
    // lines, the end of the text.
    std::span<const qint64> lineStarts() const { return m_text.lineStarts().subspan(HeaderLines); }
    // A copy of line `index`'s bytes, for a look at one line; scans use reader() or chunks.
    std::string lineBytes(qint64 index) const;
    // Line `index` as text; throws the "List index out of bounds" Failure outside 0..lineCount()-1.
    QString lineText(qint64 index) const;
    const QStringList &fieldNames() const { return m_fieldNames; }
    int fieldCount() const { return int(m_fieldNames.size()); }
    const QString &fileName() const { return m_fileName; }
    const LogText &text() const { return m_text; }
    TextEncoding encoding() const { return m_text.encoding(); }

private:
    LogText m_text;
    QStringList m_fieldNames;
    QString m_fileName;
};

using LogStorePtr = std::shared_ptr<const LogStore>;

// Fields 1 to 50 of `fieldLine` that are not empty, in order.
QStringList fieldNamesOf(std::string_view fieldLine);

// What a load gives: the new store, or the message of the failure that stopped it.
struct LoadResult
{
    LogStorePtr store;
    QString error;
    bool ok() const { return store != nullptr; }
};

// Reads the file at `path` into a new store. Never throws: every failure (cannot open, not a
// regular file, invalid UTF-8 after the mark, fewer than four lines, out of memory) comes back as
// the message the user reads. No lock is taken: a file being appended to is read as it stands.
LoadResult loadLogFile(const QString &path, QByteArrayView ansiCodePage = systemAnsiCodePage());

// A store of its own that holds lines lineOf(0)..lineOf(count-1) of `from` as its lines 0..count-1,
// with the same field names and file name; it keeps nothing of `from` alive. Throws the
// out-of-memory Failure.
LogStorePtr copyLines(const LogStore &from, qint64 count, const std::function<qint64(qint64)> &lineOf);

// Builds a store from bytes as if they were a file's content; for tests and fuzzing.
LoadResult loadLogBytes(std::string_view bytes, QByteArrayView ansiCodePage, const QString &fileName = {});
