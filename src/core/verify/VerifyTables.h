#pragma once

#include "core/tables/ResultTable.h"
#include "core/verify/CrawlerVerifier.h"

#include <map>
#include <vector>

// The crawler check's tables, one description each: its columns beside the report's summary, the
// impostors of the panel's list and every IP's verdict for the command line. Names from DNS answers
// are outside input and show as plain text, escaped by displaySafeName.

// A verdict's cell: records, then distinct IPs, as "120 (3个IP)".
QString verdictCellText(qint64 records, qint64 ips);

// What the summary's note says about `crawler` in `result`: why it cannot be verified, that no
// server answered or the server cannot see public names, how many lookups failed; empty when every
// IP was decided.
QString verifyNoteText(const CrawlerVerdicts &crawler, const VerificationResult &result);

// How an impostor's reverse names show in one cell: the first name, and how many there are.
QString reverseNamesText(const QStringList &names);

// A verdict in words: 真实, 冒充, 未验证; and as the command line's key: genuine, impostor, unverified.
QString verdictText(Verdict verdict);
QString verdictKey(Verdict verdict);

// A crawler's verdicts, and the run that gave them.
struct CheckedCrawler
{
    CrawlerVerdicts verdicts;
    VerificationResult run; // its crawlers left out
};

// `summary` (the report's, `rowCrawlers` the crawler of each of its rows, -1 for none) with the
// check's columns after its own: 真实, 冒充, 未验证 (shown "120 (3个IP)", their keys genuine,
// impostor and unverified giving the records) and 说明 (key verify_note); empty cells for a crawler
// not in `checked`.
ResultTablePtr summaryWithVerdicts(ResultTablePtr summary, std::vector<int> rowCrawlers,
                                   std::map<int, CheckedCrawler> checked);

// An IP's verdict and the crawler it came as.
struct CrawlerIpRow
{
    IpVerdict ip;
    QString crawler;
};
using CrawlerIpTable = VectorResultTable<CrawlerIpRow>;

// The impostor IPs of every crawler of `result`, most records first, then by IP. Keys: ip, records,
// reverse_names, crawler.
std::shared_ptr<const CrawlerIpTable> impostorTable(const VerificationResult &result);

// Every IP of every crawler of `result`, crawler by crawler, most records first. Keys: ip, crawler,
// records, verdict (genuine, impostor or unverified), note.
ResultTablePtr crawlerIpTable(const VerificationResult &result);
