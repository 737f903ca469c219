#pragma once

#include "core/coverage/UrlList.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

// Reading the site's URL list: XML sitemaps (urlset) and sitemap indexes (sitemapindex), either
// gzip-compressed, plain text with one URL a line, and CSV files. XML is read by libxml2 with the
// network and external entities off.

// The sitemap protocol's limits for one file, and this program's for one index.
inline constexpr qint64 MaxSitemapBytes = 50 * 1024 * 1024;
inline constexpr qint64 MaxSitemapUrls = 50'000;
inline constexpr int MaxIndexFiles = 1'000;
// A text or CSV list may be longer than a sitemap, within reason.
inline constexpr qint64 MaxListFileBytes = 1024LL * 1024 * 1024;
// Longest URL taken; the protocol allows fewer than 2,048 characters.
inline constexpr qint64 MaxUrlBytes = 8 * 1024;

// Why a file or an address could not be taken: it is named, with the cause.
struct ImportFailure
{
    QString name;
    QString cause;
};

// What one file's bytes hold: URLs, or, for an index, the addresses of its sitemaps.
struct ParsedList
{
    bool isIndex = false;
    UrlList urls;
    std::optional<QString> error;
};

// What the bytes of one file (compressed or not) hold. `csv` reads text as CSV; `maxUrls` (0: no
// limit) bounds the URLs taken from a sitemap.
ParsedList parseListBytes(const QByteArray &bytes, bool csv, qint64 maxUrls = 0);

// The outcome of an import: the URLs of every file, in order, or the first failure; an index's
// sitemaps that are not in its folder are named and skipped, and so are its entries whose last
// segment is no plain file name (`refused`, as the index wrote them).
struct ImportOutcome
{
    UrlList list;
    QStringList missing;
    QStringList refused;
    std::optional<ImportFailure> failure;
};

// Reads `paths`; an index's sitemaps are looked for in its folder under the last segment of their
// address, and read on `threads` threads. Returns the cancelled failure once `cancel` turns true.
// Out of memory, throws std::bad_alloc or the out-of-memory Failure, as parseListBytes does.
ImportOutcome importUrlFiles(const QStringList &paths, const std::atomic<bool> *cancel = nullptr, int threads = 1);
