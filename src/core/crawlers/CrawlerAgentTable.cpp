#include "core/crawlers/CrawlerAgentTable.h"

#include "core/crawlers/CrawlerAgents.h"
#include "core/crawlers/CrawlerTexts.h"

using namespace Qt::StringLiterals;

namespace {

struct AgentRow
{
    int crawler = 0;
    int agent = 0;
};

enum Column { Crawler_, Agent, Records, Share, Urls, Ips, S2xx, S3xx, S4xx, S5xx, Bytes, Time, First, Last };

template<typename T>
CellValue valueOr(const std::optional<T> &value)
{
    if (!value)
        return std::monostate {};
    if constexpr (std::is_same_v<T, QDateTime>)
        return *value;
    else if constexpr (std::is_same_v<T, double>)
        return *value;
    else
        return qint64(*value);
}

} // namespace

ResultTablePtr agentResultTable(std::shared_ptr<const CrawlerReport> report, int crawler, int agent)
{
    std::vector<TableColumn> columns {
        { CrawlerTexts::CrawlerColumn, u"crawler"_s, CellKind::Text },
        { CrawlerTexts::AgentColumn, u"agent"_s, CellKind::Text },
        { CrawlerTexts::RecordsColumn, u"records"_s, CellKind::Integer },
        { CrawlerTexts::ShareOfCrawlerColumn, u"share_of_crawler"_s, CellKind::Percent },
        { CrawlerTexts::UrlsColumn, u"urls"_s, CellKind::Integer },
        { CrawlerTexts::IpsColumn, u"ips"_s, CellKind::Integer },
        { u"2xx"_s, u"status_2xx"_s, CellKind::Integer },
        { u"3xx"_s, u"status_3xx"_s, CellKind::Integer },
        { u"4xx"_s, u"status_4xx"_s, CellKind::Integer },
        { u"5xx"_s, u"status_5xx"_s, CellKind::Integer },
        { CrawlerTexts::BytesColumn, u"bytes"_s, CellKind::Bytes },
        { CrawlerTexts::TimeColumn, u"average_ms"_s, CellKind::Decimal1 },
        { CrawlerTexts::FirstColumn, u"first_visit"_s, CellKind::DateTime },
        { CrawlerTexts::LastColumn, u"last_visit"_s, CellKind::DateTime },
    };
    std::vector<AgentRow> rows;
    if (report) {
        for (int c = 0; c < int(report->agents.size()); ++c) {
            if (crawler >= 0 ? c != crawler : report->crawlers[size_t(c)].records == 0)
                continue;
            for (int a = 0; a < int(report->agents[size_t(c)].size()); ++a) {
                if (crawler < 0 || agent < 0 || a == agent)
                    rows.push_back({ c, a });
            }
        }
    }
    return makeResultTable<AgentRow>(std::move(columns), std::move(rows), [report](const AgentRow &row, int column) -> CellValue {
        const Crawler &entry = (*report->table)[size_t(row.crawler)];
        const CrawlerFigures &of = report->agents[size_t(row.crawler)][size_t(row.agent)];
        switch (Column(column)) {
        case Crawler_:
            return entry.displayName;
        case Agent:
            return agentName(entry, row.agent);
        case Records:
            return of.records;
        case Share: {
            const qint64 all = report->crawlers[size_t(row.crawler)].records;
            return all > 0 ? CellValue(double(of.records) / double(all)) : CellValue(std::monostate {});
        }
        case Urls:
            return valueOr(of.distinctUrls);
        case Ips:
            return valueOr(of.distinctIps);
        case S2xx:
        case S3xx:
        case S4xx:
        case S5xx:
            return of.statusClasses ? CellValue((*of.statusClasses)[size_t(column - S2xx)]) : CellValue(std::monostate {});
        case Bytes:
            return valueOr(of.bytes);
        case Time:
            return valueOr(of.averageMs);
        case First:
            return valueOr(of.firstVisit);
        case Last:
            return valueOr(of.lastVisit);
        }
        return std::monostate {};
    });
}

std::optional<double> mobileShare(const CrawlerReport &report, int crawler)
{
    if (crawler < 0 || size_t(crawler) >= report.agents.size())
        return std::nullopt;
    const Crawler &entry = (*report.table)[size_t(crawler)];
    bool hasMobile = false;
    qint64 mobile = 0;
    for (size_t a = 0; a < entry.agents.size(); ++a) {
        if (entry.agents[a].device == AgentDevice::Mobile) {
            hasMobile = true;
            mobile += report.agents[size_t(crawler)][a].records;
        }
    }
    const qint64 all = report.crawlers[size_t(crawler)].records;
    if (!hasMobile || all == 0)
        return std::nullopt;
    return double(mobile) / double(all);
}

namespace {

// A table and one column more, read from the report.
class MobileShareColumn final : public ResultTable
{
public:
    MobileShareColumn(ResultTablePtr summary, std::shared_ptr<const CrawlerReport> report, std::vector<int> rowCrawlers)
        : m_summary(std::move(summary)), m_report(std::move(report)), m_rowCrawlers(std::move(rowCrawlers)),
          m_columns(m_summary->columns())
    {
        m_columns.push_back({ CrawlerTexts::MobileShareColumn, u"mobile_share"_s, CellKind::Percent });
    }
    const std::vector<TableColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return m_summary->rowCount(); }
    CellValue value(qint64 row, int column) const override
    {
        if (column < int(m_columns.size()) - 1)
            return m_summary->value(row, column);
        if (!m_report || row < 0 || size_t(row) >= m_rowCrawlers.size())
            return std::monostate {};
        const std::optional<double> share = mobileShare(*m_report, m_rowCrawlers[size_t(row)]);
        return share ? CellValue(*share) : CellValue(std::monostate {});
    }

private:
    ResultTablePtr m_summary;
    std::shared_ptr<const CrawlerReport> m_report;
    std::vector<int> m_rowCrawlers;
    std::vector<TableColumn> m_columns;
};

} // namespace

ResultTablePtr withMobileShare(ResultTablePtr summary, std::shared_ptr<const CrawlerReport> report,
                               std::vector<int> rowCrawlers)
{
    return std::make_shared<const MobileShareColumn>(std::move(summary), std::move(report), std::move(rowCrawlers));
}
