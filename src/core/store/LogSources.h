#pragma once

#include "core/store/LogStore.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <string_view>

// How far a load has come: bytes read of the files as they lie on disk (compressed bytes for an
// archive) out of their total. The loading thread writes it; any thread may read it.
struct LoadProgress
{
    std::atomic<qint64> done { 0 };
    std::atomic<qint64> total { 0 };
};

// Whether `a` comes before `b` in natural order: runs of digits compare as numbers ("a2" before
// "a10"), the rest character by character, ignoring case first.
bool naturalLess(const QString &a, const QString &b);

// `paths` in the order of their file names, natural order ("u_ex240309.log" before "u_ex240310.log");
// equal names keep the order of their whole paths.
QStringList inNameOrder(QStringList paths);

// Reads the files at `paths` as one log: their logs in name order, each decoded by its own mark,
// their lines joined; the first four lines of the whole are the header. A .gz, .bz2, .xz or .zip
// file (known by its content, not its name) gives the logs inside it, a zip's (or a compressed
// tar's) files in name order, folders walked.
// All or nothing: any failing file fails the load with a message that names it. An archive whose
// content outgrows the memory available fails with the out-of-memory message. One plain file gives
// what loadLogFile gives. Never throws; `progress` and `cancel` may be null.
// `form` OnDisk keeps the text on disk wherever its bytes are their text as they stand, whatever
// the memory: for a command that reads each log once and should not fill a buffer of its size.
enum class LoadForm { Fitting, OnDisk };
LoadResult loadLogFiles(const QStringList &paths, LoadProgress *progress = nullptr,
                        const std::atomic<bool> *cancel = nullptr,
                        QByteArrayView ansiCodePage = systemAnsiCodePage(), LoadForm form = LoadForm::Fitting);

// Memory that the system can still give without swapping, in bytes (MemAvailable); -1 when unknown.
qint64 availableMemoryBytes();

// Makes availableMemoryBytes ask `source` instead of the system (tests); an empty function puts
// the system back.
void setAvailableMemorySource(std::function<qint64()> source);

// A store kept on disk of `bytes` as a file's content, in a file of its own that the system deletes
// with the store; nothing when those bytes must be decoded in memory. For loadLogBytes.
std::optional<LoadResult> indexLogBytes(std::string_view bytes, QByteArrayView ansiCodePage, const QString &fileName);

// Whether logs of `bytes` stay on disk with only their line index in memory: when they would take
// more than a quarter of the memory the program may use, or more than is available now.
bool logsStayOnDisk(qint64 bytes, qint64 usableMemory, qint64 availableMemory);

// logsStayOnDisk for this machine, this process's limits and the memory available now, or always
// for LoadForm::OnDisk. The environment variable OSTREVAN_STORE_FORM ("index" or "memory"), which
// only tests and benchmarks set, forces either form.
bool keepsLogsOnDisk(qint64 bytes, LoadForm form = LoadForm::Fitting);

// Reads the file at `path` into a new store. Never throws: every failure (cannot open, not a
// regular file, invalid UTF-8 after the mark, fewer than four lines, out of memory) comes back as
// the message the user reads. No lock is taken: a file being appended to is read as it stands.
LoadResult loadLogFile(const QString &path, QByteArrayView ansiCodePage = systemAnsiCodePage());

// Builds a store from bytes as if they were a file's content; for tests and fuzzing.
LoadResult loadLogBytes(std::string_view bytes, QByteArrayView ansiCodePage, const QString &fileName = {});
