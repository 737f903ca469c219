#pragma once

#include "core/store/LogStore.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// A table as it is exported: its column captions, and its rows in the table's order as line numbers
// into an immutable store, with the captions edited in place by line number.
struct CsvTable
{
    LogStorePtr store;
    int fieldCount = 0;
    QStringList captions;
    std::vector<qint64> lines;
    QHash<qint64, QString> editedCaptions;
};

// How an export ended.
enum class ExportOutcome { Written, Cancelled, Failed };

// What an export gives: how it ended, and for a failure the message the user reads.
struct ExportResult
{
    ExportOutcome outcome = ExportOutcome::Failed;
    QString error;
};

// Appends `field` to `out` as one CSV field: quoted, with its quotes doubled, when it holds a comma,
// a quote or a line break, else as it is.
void appendCsvField(std::string &out, std::string_view field);

// Writes `table` to `path` as CSV: a UTF-8 byte-order mark, the captions as the first row, then one
// row per line, every cell whole, fields quoted as appendCsvField does, rows ended by CR LF. The
// bytes go to a new file in the same folder that replaces `path` only once complete, so a failure or
// a cancel leaves no partial file and any existing file at `path` as it was. Reads only the
// immutable store, so it may run on any thread; formats the rows on a thread per core, at most
// four, the caller's among them. Counts the rows written in `rowsWritten` and gives up soon after
// `cancel` turns true. A failure's message names the path and the system's cause.
ExportResult exportCsv(const CsvTable &table, const QString &path, const std::atomic<bool> &cancel,
                       std::atomic<qint64> &rowsWritten);

// Writes `rows` of texts to `path` as CSV, by the rules of exportCsv: the mark, `captions` as the
// first row, then the rows in order, each padded with empty cells to the captions' count, every
// field quoted where needed; written beside the target and renamed over it only once complete.
// Meant for small tables: it gathers the whole file in memory and writes it at once.
ExportResult exportCsvRows(const QStringList &captions, const QList<QStringList> &rows, const QString &path);

// Writes `count` rows made one at a time by `cellsOf(row)`, for a table too large to gather: the
// same file as exportCsvRows gives, streamed to disk in pieces. May run on any thread where
// `cellsOf` may; counts the rows written in `rowsWritten` and gives up soon after `cancel` turns
// true, leaving no file.
ExportResult exportCsvRowSource(const QStringList &captions, qint64 count, const std::function<QStringList(qint64)> &cellsOf,
                                const QString &path, const std::atomic<bool> &cancel, std::atomic<qint64> &rowsWritten);

// The bytes exportCsvRowSource writes for the same rows, gathered in memory.
std::string csvBytes(const QStringList &captions, qint64 count, const std::function<QStringList(qint64)> &cellsOf);

// Lets exports started from now on use the processor's wider vector instructions where it has
// them (the default), or keeps them to the narrower ones every processor has; tests check both.
void allowWideCsvBlocks(bool allowed);
