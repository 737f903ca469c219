#include "cli/tables/TableRegistry.h"

#include "core/coverage/CoverageTables.h"
#include "core/coverage/UrlCoverage.h"
#include "core/coverage/UrlKey.h"
#include "core/crawlers/CrawlerAgentTable.h"
#include "core/crawlers/ReportTables.h"
#include "core/records/RecordTable.h"
#include "core/referrals/ReferralTables.h"
#include "core/robots/RobotsTables.h"
#include "core/verify/VerifyTables.h"

#include <map>

using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<const CrawlerReport> reportOf(const TableInput &in)
{
    std::optional<CrawlerReport> report = computeCrawlerReport(*in.store, in.progress, in.threads, in.crawlers, in.clientAddress);
    return report ? std::make_shared<const CrawlerReport>(std::move(*report)) : nullptr;
}

std::shared_ptr<const CoverageResult> coverageOf(const TableInput &in)
{
    CoverageFilter filter;
    filter.crawler = in.crawler;
    filter.agent = in.agent;
    filter.onlyIps = in.genuineIps;
    std::optional<CoverageResult> result = computeUrlCoverage(*in.store, filter, in.urls.get(), in.progress, in.threads,
                                                              in.clientAddress);
    return result ? std::make_shared<const CoverageResult>(std::move(*result)) : nullptr;
}

// The summary; with a check, its verdicts in the columns after the report's, as on the page.
ResultTablePtr crawlersTable(const TableInput &in)
{
    const std::shared_ptr<const CrawlerReport> report = reportOf(in);
    if (!report)
        return nullptr;
    ResultTablePtr summary = crawlerSummaryTable(report, in.crawler);
    // The share of phone agents goes last, after the check's columns, as on the page.
    if (!in.verification)
        return withMobileShare(std::move(summary), report, summaryRowCrawlers(*report, in.crawler));
    std::map<int, CheckedCrawler> checked;
    VerificationResult run = *in.verification;
    run.crawlers.clear();
    for (size_t k = 0; k < in.checkedCrawlers.size() && qsizetype(k) < in.verification->crawlers.size(); ++k)
        checked[in.checkedCrawlers[k]] = CheckedCrawler { in.verification->crawlers[qsizetype(k)], run };
    return withMobileShare(summaryWithVerdicts(std::move(summary), summaryRowCrawlers(*report, in.crawler), std::move(checked)),
                           report, summaryRowCrawlers(*report, in.crawler));
}

// The tables of the report that show one set of figures: the crawler's, else those of any crawler.
template<typename Make>
ResultTablePtr figuresTable(const TableInput &in, Make make)
{
    const std::shared_ptr<const CrawlerReport> report = reportOf(in);
    return report ? make(*report) : nullptr;
}

// Every visitor's record counts; --genuine-only narrows the crawls. Crawls of pages, as the page
// counts them until another type is chosen.
std::shared_ptr<const ReferralResult> referralsOf(const TableInput &in)
{
    ReferralFilter filter;
    filter.type = int(UrlType::Page);
    filter.genuineIps = in.genuineIps;
    filter.addresses = in.clientAddress;
    std::optional<ReferralResult> result = computeReferrals(*in.store, filter, in.sources ? *in.sources : builtInSources(),
                                                            in.progress, std::min(in.threads, ReferralThreadsMax));
    return result ? std::make_shared<const ReferralResult>(std::move(*result)) : nullptr;
}

template<typename Make>
ResultTablePtr coverageTable(const TableInput &in, Make make)
{
    const std::shared_ptr<const CoverageResult> result = coverageOf(in);
    return result ? make(result) : nullptr;
}

// The robots tables: the per-crawler one, or the violations, whose JSON keeps the deciding line's
// number in a key of its own while the CSV stays the page's export.
ResultTablePtr robotsTable(const TableInput &in, bool violations)
{
    RobotsFilter filter;
    filter.crawler = in.crawler;
    filter.onlyIps = in.genuineIps;
    filter.clientAddress = in.clientAddress;
    filter.zone = in.zone;
    std::optional<RobotsResult> result = computeRobotsAnalysis(*in.store, in.robots, filter, in.progress, in.threads, in.crawlers);
    if (!result)
        return nullptr;
    auto shared = std::make_shared<const RobotsResult>(std::move(*result));
    return violations ? robotsViolationTable(std::move(shared), !in.csv) : robotsCrawlerTable(std::move(shared));
}

} // namespace

const std::vector<ReportTableEntry> &reportTables()
{
    // One entry a table. `build` gets the log and the options' choices and returns the table's
    // description, the one its page shows.
    static const std::vector<ReportTableEntry> tables {
        { u"crawlers"_s, u"the crawler report's summary: one row per crawler, then all crawlers"_s, NeedsNothing, crawlersTable },
        { u"agents"_s, u"each crawler's agents (of --crawler, or that agent alone) with the summary's figures"_s, NeedsNothing,
          [](const TableInput &in) {
              const std::shared_ptr<const CrawlerReport> report = reportOf(in);
              return report ? agentResultTable(report, in.crawler, in.agent) : nullptr;
          } },
        { u"days"_s, u"crawls per day and crawler"_s, NeedsNothing,
          [](const TableInput &in) { return figuresTable(in, [&](const CrawlerReport &r) { return crawlDayTable(r, in.zone, in.crawler); }); } },
        { u"hours"_s, u"crawls per hour of the day and crawler"_s, NeedsNothing,
          [](const TableInput &in) { return figuresTable(in, [&](const CrawlerReport &r) { return crawlHourTable(r, in.zone, in.crawler); }); } },
        { u"top-urls"_s, u"the most crawled URLs (of --crawler, else of every crawler)"_s, NeedsNothing,
          [](const TableInput &in) { return figuresTable(in, [&](const CrawlerReport &r) { return topUrlTable(figuresOf(r, in.crawler)); }); } },
        { u"failing-urls"_s, u"the URLs that most often answered 400 or more"_s, NeedsNothing,
          [](const TableInput &in) { return figuresTable(in, [&](const CrawlerReport &r) { return failingUrlTable(figuresOf(r, in.crawler)); }); } },
        { u"ips"_s, u"every crawler IP with its verdict (needs --verify or --ranges)"_s, NeedsCheck,
          [](const TableInput &in) { return crawlerIpTable(*in.verification); } },
        { u"urls"_s, u"the URL page's table: one row per URL the crawlers fetched"_s, NeedsNothing,
          [](const TableInput &in) { return coverageTable(in, [](auto r) { return urlTable(r); }); } },
        { u"directories"_s, u"the directories of the URLs' paths, depth first"_s, NeedsNothing,
          [](const TableInput &in) { return coverageTable(in, [](auto r) { return directoryTable(r); }); } },
        { u"never-crawled"_s, u"the listed URLs never fetched (needs --urls)"_s, NeedsUrlList,
          [](const TableInput &in) { return coverageTable(in, [&](auto r) { return neverCrawledTable(r, in.urls); }); } },
        { u"outside-list"_s, u"the fetched URLs outside the list (needs --urls)"_s, NeedsUrlList,
          [](const TableInput &in) { return coverageTable(in, [](auto r) { return outsideListTable(r); }); } },
        { u"referrals"_s,
          u"per source of visitors (search engine or AI assistant): the visits it sent and its crawlers' crawls\n"
          u"keys: source, kind (search or ai), visits, visitor_ips, crawls, crawls_per_visit, crawled_urls,\n"
          u"visited_urls, first_visit, last_visit"_s,
          NeedsSources,
          [](const TableInput &in) {
              const std::shared_ptr<const ReferralResult> result = referralsOf(in);
              return result ? referralOwnerTable(*result) : nullptr;
          } },
        { u"landing-pages"_s,
          u"the URLs that sources sent visitors to, with the source's crawls (of --source, else of every source)\n"
          u"keys: url, visits, crawls, last_crawl, last_visit"_s,
          NeedsSources,
          [](const TableInput &in) {
              const std::shared_ptr<const ReferralResult> result = referralsOf(in);
              return result ? landingPageTable(result, in.sourceGroup) : nullptr;
          } },
        { u"records"_s, u"one row per crawler record (every record with --all-records)"_s, NeedsLogInMemory,
          [](const TableInput &in) {
              RecordTableOptions options;
              options.crawlers = in.crawlers;
              options.crawler = in.crawler;
              options.allRecords = in.allRecords;
              options.clientAddress = in.clientAddress;
              options.genuineIps = in.genuineIps;
              options.checkedCrawlers = in.checkedCrawlers;
              options.verification = in.verification;
              options.threads = in.threads;
              return recordTable(in.store, options, in.progress);
          } },
        { u"robots"_s, u"which crawler obeyed robots.txt: one row per crawler (needs --robots)"_s, NeedsRobots,
          [](const TableInput &in) { return robotsTable(in, false); } },
        { u"violations"_s, u"the URLs fetched against robots.txt, with the deciding rule (needs --robots)"_s, NeedsRobots,
          [](const TableInput &in) { return robotsTable(in, true); } },
    };
    return tables;
}

const ReportTableEntry *reportTable(QStringView name)
{
    for (const ReportTableEntry &entry : reportTables()) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}
