#include "core/coverage/CoverageTables.h"

#include "core/tables/TableTexts.h"
#include "core/store/LogText.h"

using namespace Qt::StringLiterals;

namespace {

QString textOf(std::string_view bytes)
{
    return textOfUtf8(bytes);
}

CellValue statusValue(qint16 status)
{
    return status < 0 ? CellValue() : CellValue(qint64(status));
}

std::vector<TableColumn> urlColumns(bool withList)
{
    std::vector<TableColumn> columns {
        { TableTexts::UrlColumn, u"url"_s, CellKind::Text },
        { TableTexts::KindColumn, u"type"_s, CellKind::Text },
        { TableTexts::CoverageCountColumn, u"count"_s, CellKind::Integer },
        { TableTexts::CrawlersColumn, u"crawlers"_s, CellKind::Integer },
        { TableTexts::S2xxColumn, u"status_2xx"_s, CellKind::Integer },
        { TableTexts::S3xxColumn, u"status_3xx"_s, CellKind::Integer },
        { TableTexts::S4xxColumn, u"status_4xx"_s, CellKind::Integer },
        { TableTexts::S5xxColumn, u"status_5xx"_s, CellKind::Integer },
        { TableTexts::LastStatusColumn, u"last_status"_s, CellKind::Integer },
        { TableTexts::FirstColumn, u"first"_s, CellKind::DateTime },
        { TableTexts::LastColumn, u"last"_s, CellKind::DateTime },
        { TableTexts::TimeColumn, u"time_taken_ms"_s, CellKind::Decimal1 },
        { TableTexts::BytesColumn, u"bytes"_s, CellKind::Bytes },
    };
    if (withList)
        columns.push_back({ TableTexts::InListColumn, u"in_list"_s, CellKind::Text });
    return columns;
}

class UrlTable final : public ResultTable
{
public:
    explicit UrlTable(std::shared_ptr<const CoverageResult> result)
        : m_result(std::move(result)), m_columns(urlColumns(m_result->hasList))
    {
    }
    const std::vector<TableColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return qint64(m_result->rows.size()); }
    CellValue value(qint64 row, int column) const override
    {
        const CoverageResult &result = *m_result;
        const UrlRow &r = result.rows[size_t(row)];
        const auto time = [&](qint64 seconds) {
            return r.hasTime() ? CellValue(QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc())) : CellValue();
        };
        switch (column) {
        case UrlColumnUrl: return textOf(result.textOf(r));
        case UrlColumnType: return TableTexts::TypeNames.value(int(r.type));
        case UrlColumnCount: return r.count;
        case UrlColumnCrawlers: return qint64(r.crawlerCount());
        case UrlColumn2xx: case UrlColumn3xx: case UrlColumn4xx: case UrlColumn5xx:
            return result.hasStatus ? CellValue(r.statuses[size_t(column - UrlColumn2xx)]) : CellValue();
        case UrlColumnLastStatus: return statusValue(r.lastStatus);
        case UrlColumnFirst: return time(r.first);
        case UrlColumnLast: return time(r.last);
        case UrlColumnAverageMs:
            return r.timeCount ? CellValue(double(r.timeSum) / double(r.timeCount)) : CellValue();
        case UrlColumnBytes: return result.hasBytes ? CellValue(r.bytes) : CellValue();
        case UrlColumnInList: return r.inList > 0 ? TableTexts::Yes : TableTexts::No;
        }
        return {};
    }

private:
    std::shared_ptr<const CoverageResult> m_result;
    std::vector<TableColumn> m_columns;
};

enum DirectoryColumn { DirName, DirUrls, DirCount, Dir2xx, Dir3xx, Dir4xx, Dir5xx, DirListUrls, DirListCrawled, DirCoverage };

class DirectoryTable final : public ResultTable
{
public:
    explicit DirectoryTable(std::shared_ptr<const CoverageResult> result) : m_result(std::move(result))
    {
        m_columns = {
            { TableTexts::DirectoryColumn, u"directory"_s, CellKind::Text },
            { TableTexts::UrlsColumn, u"urls"_s, CellKind::Integer },
            { TableTexts::CoverageCountColumn, u"count"_s, CellKind::Integer },
            { TableTexts::S2xxColumn, u"status_2xx"_s, CellKind::Integer },
            { TableTexts::S3xxColumn, u"status_3xx"_s, CellKind::Integer },
            { TableTexts::S4xxColumn, u"status_4xx"_s, CellKind::Integer },
            { TableTexts::S5xxColumn, u"status_5xx"_s, CellKind::Integer },
        };
        if (m_result->hasList) {
            m_columns.push_back({ TableTexts::ListUrlsColumn, u"list_urls"_s, CellKind::Integer });
            m_columns.push_back({ TableTexts::ListCrawledColumn, u"list_crawled"_s, CellKind::Integer });
            m_columns.push_back({ TableTexts::CoverageColumn, u"coverage"_s, CellKind::Percent1 });
        }
    }
    const std::vector<TableColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return qint64(m_result->directories.size()); }
    CellValue value(qint64 row, int column) const override { return directoryValue(*m_result, int(row), column); }

private:
    std::shared_ptr<const CoverageResult> m_result;
    std::vector<TableColumn> m_columns;
};

class NeverCrawledTable final : public ResultTable
{
public:
    NeverCrawledTable(std::shared_ptr<const CoverageResult> result, std::shared_ptr<const UrlList> list)
        : m_result(list ? std::move(result) : nullptr), m_list(std::move(list)),
          m_columns { { TableTexts::UrlColumn, u"url"_s, CellKind::Text }, { TableTexts::DirectoryColumn, u"directory"_s, CellKind::Text } }
    {
    }
    const std::vector<TableColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return m_result ? qint64(m_result->neverCrawled.size()) : 0; }
    CellValue value(qint64 row, int column) const override
    {
        const MissedUrl &missed = m_result->neverCrawled[size_t(row)];
        if (column == 0)
            return textOf(m_list->at(missed.listIndex));
        return textOf(m_result->textOf(m_result->directories[size_t(missed.directory)]));
    }

private:
    std::shared_ptr<const CoverageResult> m_result;
    std::shared_ptr<const UrlList> m_list;
    std::vector<TableColumn> m_columns;
};

class OutsideListTable final : public ResultTable
{
public:
    explicit OutsideListTable(std::shared_ptr<const CoverageResult> result)
        : m_result(result && result->hasList ? std::move(result) : nullptr)
    {
        m_columns = {
            { TableTexts::UrlColumn, u"url"_s, CellKind::Text },
            { TableTexts::CoverageCountColumn, u"count"_s, CellKind::Integer },
            { TableTexts::S2xxColumn, u"status_2xx"_s, CellKind::Integer },
            { TableTexts::S3xxColumn, u"status_3xx"_s, CellKind::Integer },
            { TableTexts::S4xxColumn, u"status_4xx"_s, CellKind::Integer },
            { TableTexts::S5xxColumn, u"status_5xx"_s, CellKind::Integer },
            { TableTexts::LastStatusColumn, u"last_status"_s, CellKind::Integer },
        };
    }
    const std::vector<TableColumn> &columns() const override { return m_columns; }
    qint64 rowCount() const override { return m_result ? qint64(m_result->outsideList.size()) : 0; }
    CellValue value(qint64 row, int column) const override
    {
        const UrlRow &r = m_result->rows[size_t(m_result->outsideList[size_t(row)])];
        switch (column) {
        case 0: return textOf(m_result->textOf(r));
        case 1: return r.count;
        case 2: case 3: case 4: case 5: return r.statuses[size_t(column - 2)];
        case 6: return statusValue(r.lastStatus);
        }
        return {};
    }

private:
    std::shared_ptr<const CoverageResult> m_result;
    std::vector<TableColumn> m_columns;
};

} // namespace

ResultTablePtr urlTable(std::shared_ptr<const CoverageResult> result)
{
    return std::make_shared<const UrlTable>(std::move(result));
}

ResultTablePtr directoryTable(std::shared_ptr<const CoverageResult> result)
{
    return std::make_shared<const DirectoryTable>(std::move(result));
}

QString directorySegment(const CoverageResult &result, int node)
{
    const DirectoryNode &n = result.directories[size_t(node)];
    std::string_view path = result.textOf(n);
    if (n.parent >= 0)
        path.remove_prefix(result.directories[size_t(n.parent)].textLength);
    return textOf(path);
}

CellValue directoryValue(const CoverageResult &result, int node, int column)
{
    const DirectoryNode &n = result.directories[size_t(node)];
    switch (column) {
    case DirName: return textOf(result.textOf(n));
    case DirUrls: return n.urls;
    case DirCount: return n.count;
    case Dir2xx: case Dir3xx: case Dir4xx: case Dir5xx: return n.statuses[size_t(column - Dir2xx)];
    case DirListUrls: return n.listUrls;
    case DirListCrawled: return n.listCrawled;
    case DirCoverage: return n.listUrls == 0 ? CellValue() : CellValue(double(n.listCrawled) / double(n.listUrls));
    }
    return {};
}

ResultTablePtr neverCrawledTable(std::shared_ptr<const CoverageResult> result, std::shared_ptr<const UrlList> list)
{
    return std::make_shared<const NeverCrawledTable>(std::move(result), std::move(list));
}

ResultTablePtr outsideListTable(std::shared_ptr<const CoverageResult> result)
{
    return std::make_shared<const OutsideListTable>(std::move(result));
}
