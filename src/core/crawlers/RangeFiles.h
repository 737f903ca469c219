#pragma once

#include "core/crawlers/CrawlerTable.h"
#include "core/crawlers/IpRanges.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <memory>
#include <vector>

// The range files kept in the user's cache folder, one per owner's file name ("gptbot.json"), each
// in the form IpRanges::toJson writes with the date it was fetched. Written only on the user's
// command (a download or an import), atomically.

struct StoredRangeFile
{
    QString name;
    QDateTime fetched; // UTC
    IpRanges ranges;
};

// Stored files by name.
using RangeFiles = std::map<QString, StoredRangeFile>;

// Days after which a stored file is called old.
inline constexpr int RangeFileMaxAgeDays = 30;

// The folder of the stored files: "ip-ranges" in QStandardPaths::CacheLocation.
QString rangeFileFolder();
// Whether `name` may name a stored file: lower-case letters, digits, ".", "-" and "_", ending in
// ".json", no path.
bool isRangeFileName(const QString &name);
// Every stored file that reads back valid; a damaged one is left out (and left on disk).
RangeFiles loadRangeFiles();
// Stores `ranges` as `name` with `fetched`, replacing the file whole or not at all; false with
// `error` saying why.
bool storeRangeFile(const QString &name, const IpRanges &ranges, const QDateTime &fetched, QString *error);

// The names of the files that hold `crawler`'s ranges: those of its addresses, then the name under
// which a file the user assigned to it by hand is kept.
QStringList rangeFileNamesOf(const Crawler &crawler);
// The name under which a file assigned to `crawler` by hand is kept.
QString assignedRangeFileName(const Crawler &crawler);
// The ranges of `crawler` in `files`, or null when none of its files is stored.
std::shared_ptr<const IpRanges> rangesOf(const Crawler &crawler, const RangeFiles &files);
// The crawlers of `table` (indices) one of whose addresses names `fileName` (compared in lower case).
std::vector<int> crawlersOfRangeFile(const CrawlerTable &table, const QString &fileName);

// Largest range file read or downloaded: the biggest owner's file is some hundred kilobytes.
inline constexpr qint64 MaxRangeFileBytes = 8 * 1024 * 1024;

// Reads the range file at `path` and stores it as `storeAs`, dated by the file's last change;
// false with `error` saying why (unreadable, too large, invalid), the stored copy then untouched.
bool importRangeFile(const QString &path, const QString &storeAs, QString *error);
