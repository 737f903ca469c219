#include "core/crawlers/ReportTables.h"

#include "core/tables/TableTexts.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

enum SummaryColumn { Name, Kind, Records, Share, Urls, Ips, S2xx, S3xx, S4xx, S5xx, Bytes, TimeMs, First, Last };

template<typename T>
CellValue orNone(const std::optional<T> &value)
{
    return value ? CellValue(*value) : CellValue();
}

class SummaryTable final : public ResultTable
{
public:
    SummaryTable(std::shared_ptr<const CrawlerReport> report, int onlyCrawler)
        : m_report(std::move(report)), m_rows(summaryRowCrawlers(*m_report, onlyCrawler))
    {
        m_columns = {
            { TableTexts::CrawlerColumn, u"crawler"_s, CellKind::Text },
            { TableTexts::KindColumn, u"kind"_s, CellKind::Text },
            { TableTexts::RecordsColumn, u"records"_s, CellKind::Integer },
            { TableTexts::ShareColumn, u"share"_s, CellKind::Percent },
            { TableTexts::UrlsColumn, u"urls"_s, CellKind::Integer },
            { TableTexts::IpsColumn, u"ips"_s, CellKind::Integer },
            { TableTexts::S2xxColumn, u"status_2xx"_s, CellKind::Integer },
            { TableTexts::S3xxColumn, u"status_3xx"_s, CellKind::Integer },
            { TableTexts::S4xxColumn, u"status_4xx"_s, CellKind::Integer },
            { TableTexts::S5xxColumn, u"status_5xx"_s, CellKind::Integer },
            { TableTexts::BytesColumn, u"bytes"_s, CellKind::Bytes },
            { TableTexts::TimeColumn, u"time_taken_ms"_s, CellKind::Decimal1 },
            { TableTexts::FirstColumn, u"first"_s, CellKind::DateTime },
            { TableTexts::LastColumn, u"last"_s, CellKind::DateTime },
        };
    }

    const std::vector<TableColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return qint64(m_rows.size()); }

    CellValue value(qint64 row, int column) const override
    {
        if (row < 0 || row >= rowCount())
            return {};
        const CrawlerReport &report = *m_report;
        const int crawler = m_rows[size_t(row)];
        const CrawlerFigures &f = figuresOf(report, crawler);
        switch (column) {
        case Name: return crawler < 0 ? TableTexts::AllCrawlers : (*report.table)[size_t(crawler)].displayName;
        case Kind: return crawler < 0 ? QString() : crawlerKindText((*report.table)[size_t(crawler)].kind);
        case Records: return f.records;
        case Share: return report.records == 0 ? CellValue() : CellValue(double(f.records) / double(report.records));
        case Urls: return orNone(f.distinctUrls);
        case Ips: return orNone(f.distinctIps);
        case S2xx: case S3xx: case S4xx: case S5xx:
            return f.statusClasses ? CellValue((*f.statusClasses)[size_t(column - S2xx)]) : CellValue();
        case Bytes: return orNone(f.bytes);
        case TimeMs: return orNone(f.averageMs);
        case First: return orNone(f.firstVisit);
        case Last: return orNone(f.lastVisit);
        }
        return {};
    }

private:
    std::shared_ptr<const CrawlerReport> m_report;
    std::vector<int> m_rows;
    std::vector<TableColumn> m_columns;
};

// The crawlers that the day and hour tables show: those with records, or the one asked for.
std::vector<int> shownCrawlers(const CrawlerReport &report, int onlyCrawler)
{
    std::vector<int> shown;
    for (int c = 0; c < int(report.crawlers.size()); ++c) {
        if ((onlyCrawler < 0 || c == onlyCrawler) && report.crawlers[size_t(c)].records > 0)
            shown.push_back(c);
    }
    return shown;
}

struct TimeRow
{
    CellValue when;
    QString crawler;
    qint64 records;
};

ResultTablePtr timeTable(std::vector<TableColumn> columns, std::vector<TimeRow> rows)
{
    return makeResultTable<TimeRow>(std::move(columns), std::move(rows), [](const TimeRow &row, int column) -> CellValue {
        switch (column) {
        case 0: return row.when;
        case 1: return row.crawler;
        case 2: return row.records;
        }
        return {};
    });
}

} // namespace

QString crawlerKindText(CrawlerKind kind)
{
    return kind == CrawlerKind::AiCrawler ? TableTexts::KindAiCrawler : TableTexts::KindSearchEngine;
}

const CrawlerFigures &figuresOf(const CrawlerReport &report, int crawler)
{
    return crawler < 0 || size_t(crawler) >= report.crawlers.size() ? report.anyCrawler : report.crawlers[size_t(crawler)];
}

std::vector<int> summaryRowCrawlers(const CrawlerReport &report, int onlyCrawler)
{
    if (onlyCrawler >= 0 && size_t(onlyCrawler) < report.crawlers.size())
        return { onlyCrawler };
    std::vector<int> rows;
    for (int c = 0; c < int(report.crawlers.size()); ++c)
        rows.push_back(c);
    rows.push_back(-1);
    return rows;
}

ResultTablePtr crawlerSummaryTable(std::shared_ptr<const CrawlerReport> report, int onlyCrawler)
{
    return std::make_shared<const SummaryTable>(std::move(report), onlyCrawler);
}

ResultTablePtr crawlDayTable(const CrawlerReport &report, const QTimeZone &zone, int onlyCrawler)
{
    const std::vector<int> shown = shownCrawlers(report, onlyCrawler);
    std::vector<CrawlTimeline> timelines;
    QDate firstDay, lastDay;
    for (const int c : shown) {
        timelines.push_back(timelineIn(report.crawlers[size_t(c)].quarterHours, zone));
        const std::map<QDate, qint64> &perDay = timelines.back().perDay;
        if (!perDay.empty()) {
            firstDay = firstDay.isValid() ? std::min(firstDay, perDay.begin()->first) : perDay.begin()->first;
            lastDay = lastDay.isValid() ? std::max(lastDay, perDay.rbegin()->first) : perDay.rbegin()->first;
        }
    }
    std::vector<TimeRow> rows;
    for (QDate day = firstDay; day.isValid() && day <= lastDay; day = day.addDays(1)) {
        for (size_t k = 0; k < shown.size(); ++k) {
            const auto it = timelines[k].perDay.find(day);
            rows.push_back({ day, (*report.table)[size_t(shown[k])].displayName, it == timelines[k].perDay.end() ? 0 : it->second });
        }
    }
    return timeTable({ { TableTexts::DayColumn, u"date"_s, CellKind::Date },
                       { TableTexts::CrawlerColumn, u"crawler"_s, CellKind::Text },
                       { TableTexts::RecordsColumn, u"records"_s, CellKind::Integer } },
                     std::move(rows));
}

ResultTablePtr crawlHourTable(const CrawlerReport &report, const QTimeZone &zone, int onlyCrawler)
{
    const std::vector<int> shown = shownCrawlers(report, onlyCrawler);
    std::vector<CrawlTimeline> timelines;
    for (const int c : shown)
        timelines.push_back(timelineIn(report.crawlers[size_t(c)].quarterHours, zone));
    std::vector<TimeRow> rows;
    for (int hour = 0; hour < 24; ++hour) {
        for (size_t k = 0; k < shown.size(); ++k)
            rows.push_back({ qint64(hour), (*report.table)[size_t(shown[k])].displayName, timelines[k].perHour[size_t(hour)] });
    }
    return timeTable({ { TableTexts::HourColumn, u"hour"_s, CellKind::Integer },
                       { TableTexts::CrawlerColumn, u"crawler"_s, CellKind::Text },
                       { TableTexts::RecordsColumn, u"records"_s, CellKind::Integer } },
                     std::move(rows));
}

ResultTablePtr topUrlTable(const CrawlerFigures &figures)
{
    return makeResultTable<UrlCount>({ { TableTexts::UrlColumn, u"url"_s, CellKind::Text },
                                       { TableTexts::CountColumn, u"count"_s, CellKind::Integer } },
                                     figures.topUrls, [](const UrlCount &row, int column) -> CellValue {
                                         return column == 0 ? CellValue(row.url) : CellValue(row.count);
                                     });
}

ResultTablePtr failingUrlTable(const CrawlerFigures &figures)
{
    return makeResultTable<UrlStatusCount>({ { TableTexts::UrlColumn, u"url"_s, CellKind::Text },
                                             { TableTexts::StatusColumn, u"status"_s, CellKind::Integer },
                                             { TableTexts::CountColumn, u"count"_s, CellKind::Integer } },
                                           figures.topErrorUrls, [](const UrlStatusCount &row, int column) -> CellValue {
                                               switch (column) {
                                               case 0: return row.url;
                                               case 1: return qint64(row.status);
                                               case 2: return row.count;
                                               }
                                               return {};
                                           });
}
