#pragma once

#include "core/clientaddr/ClientAddress.h"
#include "core/coverage/UrlList.h"
#include "core/crawlers/CrawlerReport.h"
#include "core/robots/RobotsAnalysis.h"
#include "core/referrals/ReferralSources.h"
#include "core/store/LogStore.h"
#include "core/tables/ResultTable.h"
#include "core/verify/CrawlerVerifier.h"

#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// The tables that `ostrevan report TABLE` writes, by name: each entry says what it needs and builds
// its table from the log with the same core functions and the same description as its page. A new
// table is one entry in reportTables() (TableRegistry.cpp).

// What a table is built from: the log as the options narrowed it, and their choices.
struct TableInput
{
    LogStorePtr store;               // the records of --from..--to (and of genuine IPs with --genuine-only)
    CrawlerTablePtr crawlers;        // the crawler table in force
    int crawler = -1;                // --crawler: its index in `crawlers`; -1: every crawler
    int agent = -1;                  // --crawler naming an agent: its index among the crawler's agents
    QTimeZone zone = QTimeZone::utc(); // the computer's zone, UTC with --utc
    std::shared_ptr<const UrlList> urls; // --urls, else null
    // The check (--verify, --ranges): the crawlers checked (indices in `crawlers`) and their verdicts
    // in that order; null without a check.
    std::vector<int> checkedCrawlers;
    std::shared_ptr<const VerificationResult> verification;
    // --genuine-only: the IPs found genuine; null: any IP.
    std::shared_ptr<const std::unordered_set<std::string>> genuineIps;
    ClientAddressChoice clientAddress; // --client-address
    // The sources of visitors, the built-in ones and the user's; set for the tables that need them.
    std::shared_ptr<const std::vector<ReferralSource>> sources;
    int sourceGroup = -1;            // --source: its group in ownerGroups(*sources, *crawlers); -1: every source
    bool allRecords = false;         // --all-records
    int threads = 1;                 // --threads
    // --robots: the copies of robots.txt, each for its host and from its --robots-from day on.
    std::vector<RobotsCopy> robots;
    // Written as CSV, which is the page's export: a table keeps the page's columns exactly.
    bool csv = false;
    ReportProgress *progress = nullptr; // the analysis's progress, for the bar; may be null
};

// What a table needs beyond the log, as flags. NeedsSources: the sources of visitors; such a table
// counts every visitor's record, so that --genuine-only leaves the log whole and narrows its crawls
// only, through `genuineIps`. NeedsLogInMemory: the table reads its records again line by line
// after the scan, which a log in memory serves best; the others read each line once, from a log
// left on disk.
enum TableNeed : unsigned {
    NeedsNothing = 0,
    NeedsUrlList = 1,
    NeedsCheck = 2,
    NeedsRobots = 4,
    NeedsSources = 8,
    NeedsLogInMemory = 16,
};

struct ReportTableEntry
{
    QString name;     // as typed: lower-case English
    QString summary;  // one line of --help
    unsigned needs = NeedsNothing;
    // The table; null when the analysis was stopped. Throws std::bad_alloc or a Failure.
    std::function<ResultTablePtr(const TableInput &)> build;
};

// Every table, in the order --help lists them.
const std::vector<ReportTableEntry> &reportTables();
// The entry named `name`, or null.
const ReportTableEntry *reportTable(QStringView name);
