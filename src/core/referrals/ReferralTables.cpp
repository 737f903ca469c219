#include "core/referrals/ReferralTables.h"

#include "core/referrals/ReferralTexts.h"
#include "core/store/LogText.h"

#include <QDateTime>

#include <algorithm>

using namespace Qt::StringLiterals;
namespace T = ReferralTexts;

namespace {

CellValue timeCell(qint64 seconds)
{
    if (seconds == std::numeric_limits<qint64>::min() || seconds == std::numeric_limits<qint64>::max())
        return std::monostate();
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
}

// One URL's figures for a group, or for every group together (visits summed, crawls summed over
// groups: a record of two groups' crawlers counts in each).
struct PageRow
{
    qint32 page = 0;
    qint64 visits = 0;
    qint64 crawls = 0;
    qint64 lastVisit = std::numeric_limits<qint64>::min();
    qint64 lastCrawl = std::numeric_limits<qint64>::min();
};

std::vector<PageRow> pageRows(const ReferralResult &result, int group)
{
    std::vector<PageRow> rows;
    for (const PageFigures &pair : result.pairs) {
        if (group >= 0 && pair.group != group)
            continue;
        // Pairs come by page: a page's pairs follow one another.
        if (rows.empty() || rows.back().page != pair.page)
            rows.push_back(PageRow { pair.page });
        PageRow &row = rows.back();
        row.visits += pair.visits;
        row.crawls += pair.crawls;
        row.lastVisit = std::max(row.lastVisit, pair.lastVisit);
        row.lastCrawl = std::max(row.lastCrawl, pair.lastCrawl);
    }
    return rows;
}

// The rows that `keep` takes, ordered by `count` descending, then by URL.
template<typename Keep, typename Count>
std::vector<PageRow> chosen(const ReferralResult &result, int group, Keep keep, Count count)
{
    std::vector<PageRow> rows = pageRows(result, group);
    std::erase_if(rows, [&](const PageRow &row) { return !keep(row); });
    std::sort(rows.begin(), rows.end(), [&](const PageRow &a, const PageRow &b) {
        if (count(a) != count(b))
            return count(a) > count(b);
        return result.pageText(a.page) < result.pageText(b.page);
    });
    return rows;
}

// The page shows a kind's name, JSON its key.
QString shownKind(const QString &key)
{
    const std::optional<SourceKind> kind = kindOfKey(key);
    return kind ? kindText(*kind) : key;
}

} // namespace

QString kindText(SourceKind kind)
{
    return kind == SourceKind::Ai ? T::KindAi : T::KindSearch;
}

std::vector<int> referralOwnerRows(const ReferralResult &result)
{
    std::vector<int> rows;
    for (size_t g = 0; g < result.figures.size(); ++g) {
        if (result.figures[g].visits > 0 || result.figures[g].crawls > 0)
            rows.push_back(int(g));
    }
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const OwnerFigures &x = result.figures[size_t(a)], &y = result.figures[size_t(b)];
        return x.visits != y.visits ? x.visits > y.visits : x.crawls > y.crawls;
    });
    return rows;
}

ResultTablePtr referralOwnerTable(const ReferralResult &result)
{
    struct Row
    {
        OwnerGroup group;
        OwnerFigures figures;
    };
    std::vector<Row> rows;
    for (const int g : referralOwnerRows(result)) {
        Row row { result.groups[size_t(g)], result.figures[size_t(g)] };
        row.figures.quarterHours.clear(); // the table needs none of them
        rows.push_back(std::move(row));
    }
    std::vector<TableColumn> columns {
        { T::SourceColumn, u"source"_s, CellKind::Text },
        { T::KindColumn, u"kind"_s, CellKind::Text, shownKind },
        { T::VisitsColumn, u"visits"_s, CellKind::Integer },
        { T::VisitorIpsColumn, u"visitor_ips"_s, CellKind::Integer },
        { T::CrawlsColumn, u"crawls"_s, CellKind::Integer },
        { T::CrawlsPerVisitColumn, u"crawls_per_visit"_s, CellKind::Decimal1 },
        { T::CrawledUrlsColumn, u"crawled_urls"_s, CellKind::Integer },
        { T::VisitedUrlsColumn, u"visited_urls"_s, CellKind::Integer },
        { T::FirstVisitColumn, u"first_visit"_s, CellKind::DateTime },
        { T::LastVisitColumn, u"last_visit"_s, CellKind::DateTime },
    };
    return makeResultTable<Row>(std::move(columns), std::move(rows), [](const Row &row, int column) -> CellValue {
        const OwnerFigures &f = row.figures;
        switch (column) {
        case 0:
            return row.group.owner;
        case 1:
            return kindKey(row.group.kind);
        case 2:
            return f.visits;
        case 3:
            return f.visitorIps;
        case 4:
            return f.crawls;
        case 5:
            if (const std::optional<double> ratio = crawlsPerVisit(f.crawls, f.visits))
                return *ratio;
            return std::monostate();
        case 6:
            return f.crawledUrls;
        case 7:
            return f.visitedUrls;
        case 8:
            return timeCell(f.firstVisit);
        case 9:
            return timeCell(f.lastVisit);
        }
        return std::monostate();
    });
}

// A table of URLs with `columns`, each cell of a row from `cell`; the result lives as long as the table.
static ResultTablePtr pageTable(const std::shared_ptr<const ReferralResult> &result, std::vector<PageRow> rows,
                         std::vector<TableColumn> columns, CellValue (*cell)(const PageRow &, int))
{
    return makeResultTable<PageRow>(std::move(columns), std::move(rows), [result, cell](const PageRow &row, int column) -> CellValue {
        if (column == 0)
            return textOfUtf8(result->pageText(row.page));
        return cell(row, column);
    });
}

ResultTablePtr landingPageTable(const std::shared_ptr<const ReferralResult> &result, int group)
{
    std::vector<PageRow> rows = chosen(
            *result, group, [](const PageRow &row) { return row.visits > 0; }, [](const PageRow &row) { return row.visits; });
    return pageTable(result, std::move(rows),
                     { { T::UrlColumn, u"url"_s, CellKind::Text },
                       { T::VisitsColumn, u"visits"_s, CellKind::Integer },
                       { T::SourceCrawlsColumn, u"crawls"_s, CellKind::Integer },
                       { T::LastCrawlColumn, u"last_crawl"_s, CellKind::DateTime },
                       { T::LastVisitColumn, u"last_visit"_s, CellKind::DateTime } },
                     [](const PageRow &row, int column) -> CellValue {
                         switch (column) {
                         case 1:
                             return row.visits;
                         case 2:
                             return row.crawls;
                         case 3:
                             return timeCell(row.lastCrawl);
                         case 4:
                             return timeCell(row.lastVisit);
                         }
                         return std::monostate();
                     });
}

ResultTablePtr crawledNotVisitedTable(const std::shared_ptr<const ReferralResult> &result, int group)
{
    std::vector<PageRow> rows = chosen(
            *result, group, [](const PageRow &row) { return row.crawls > 0 && row.visits == 0; },
            [](const PageRow &row) { return row.crawls; });
    return pageTable(result, std::move(rows),
                     { { T::UrlColumn, u"url"_s, CellKind::Text },
                       { T::CrawlsColumn, u"crawls"_s, CellKind::Integer },
                       { T::LastCrawlColumn, u"last_crawl"_s, CellKind::DateTime } },
                     [](const PageRow &row, int column) -> CellValue {
                         return column == 1 ? CellValue(row.crawls) : timeCell(row.lastCrawl);
                     });
}

ResultTablePtr visitedNotCrawledTable(const std::shared_ptr<const ReferralResult> &result, int group)
{
    std::vector<PageRow> rows = chosen(
            *result, group, [](const PageRow &row) { return row.visits > 0 && row.crawls == 0; },
            [](const PageRow &row) { return row.visits; });
    return pageTable(result, std::move(rows),
                     { { T::UrlColumn, u"url"_s, CellKind::Text },
                       { T::VisitsColumn, u"visits"_s, CellKind::Integer },
                       { T::LastVisitColumn, u"last_visit"_s, CellKind::DateTime } },
                     [](const PageRow &row, int column) -> CellValue {
                         return column == 1 ? CellValue(row.visits) : timeCell(row.lastVisit);
                     });
}

ResultTablePtr sourceListTable(const std::vector<ReferralSource> &sources)
{
    return makeResultTable<ReferralSource>(
            { { T::SourceColumn, u"source"_s, CellKind::Text },
              { T::KindColumn, u"kind"_s, CellKind::Text, shownKind },
              { T::ProductsColumn, u"product"_s, CellKind::Text },
              { T::HostsColumn, u"hosts"_s, CellKind::Text },
              { T::UtmColumn, u"utm_source"_s, CellKind::Text } },
            sources, [](const ReferralSource &source, int column) -> CellValue {
                switch (column) {
                case 0:
                    return source.owner;
                case 1:
                    return kindKey(source.kind);
                case 2:
                    return source.product;
                case 3:
                    return source.hosts.join(u' ');
                case 4:
                    return source.utmSources.join(u' ');
                }
                return std::monostate();
            });
}
