#pragma once

#include "core/crawlers/CrawlerTable.h"

#include <QString>

#include <optional>
#include <vector>

// The user's own crawlers, kept as JSON in QStandardPaths::AppConfigLocation:
// {"crawlers": [{"name": ..., "kind": "search" | "ai", "tokens": [...], "domains": [...],
// "rangeFiles": [...], "robotsTokens": [...], "agents": [{"name": ..., "token": ...}]}]}. Written
// only when the user confirms the dialog, replaced whole. "robotsTokens" (the robots.txt product
// tokens the crawler obeys) may be absent: such a crawler follows the "*" group. "agents" may be
// absent too.

// The file's path.
QString customCrawlerFile();

// The entries read from the file at `path`.
struct CustomCrawlerRead
{
    std::vector<Crawler> crawlers;
    // Set when the file is there but cannot be used; it is then left as it is.
    std::optional<QString> damage;
};

// Reads `path`: no file is no entry; a file that is no valid list of entries is damaged as a whole.
CustomCrawlerRead readCustomCrawlers(const QString &path = customCrawlerFile());
// Writes `crawlers` to `path` atomically (the old file stays whole until the new one is complete);
// false with `error` saying why.
bool writeCustomCrawlers(const std::vector<Crawler> &crawlers, QString *error, const QString &path = customCrawlerFile());

// A token as IIS writes it in a log: trimmed, each space as "+".
QString iisToken(const QString &typed);
