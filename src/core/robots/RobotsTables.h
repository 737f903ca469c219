#pragma once

#include "core/robots/RobotsAnalysis.h"
#include "core/tables/ResultTable.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The result tables of the robots analysis, one description each for the page, its export and
// the command line. JSON keys: crawler, records, disallowed, violation_ratio, disallowed_urls,
// robots_requests, last_robots_request, robots_statuses, crawl_delay, minutes_over_delay, note;
// url, crawler, records, first, last, rule, group (and line).

// A row per crawler with records.
ResultTablePtr robotsCrawlerTable(std::shared_ptr<const RobotsResult> result);
// A row per URL, crawler and deciding line; `withLine` adds the line number in a column of its
// own after the rule (for the command line, whose JSON names it).
ResultTablePtr robotsViolationTable(std::shared_ptr<const RobotsResult> result, bool withLine = false);
// The note on a crawler: what its owner says about user-triggered fetches and Crawl-delay.
QString robotsNote(const Crawler &crawler);

// A robots.txt file read from disk or from a download, or why it cannot be used: more than
// RobotsTxt::ParseLimit octets, or no text.
struct RobotsLoad
{
    std::shared_ptr<const RobotsTxt> file;
    QString error;
};
RobotsLoad robotsFromBytes(const QByteArray &bytes);
RobotsLoad robotsFromFile(const QString &path);

// The lines of `robots-test`: for each URL, "allowed" or "disallowed", a tab, the deciding line
// (0 when none), a tab, the URL.
QStringList robotsTestLines(const RobotsTxt &file, const QString &token, const QStringList &urls);
