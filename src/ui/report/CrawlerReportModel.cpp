#include "ui/report/CrawlerReportModel.h"

#include "core/crawlers/CrawlerAgentTable.h"

#include "ui/common/UiTexts.h"

#include "core/crawlers/ReportTables.h"

#include <QColor>
#include <QHash>

#include <iterator>

CrawlerSummaryModel::CrawlerSummaryModel(QObject *parent) : QAbstractTableModel(parent)
{
    describe();
}

void CrawlerSummaryModel::describe()
{
    // With no report the captions still show: those of an empty report's summary.
    static const auto empty = std::make_shared<const CrawlerReport>();
    const std::shared_ptr<const CrawlerReport> &report = m_report ? m_report : empty;
    const std::vector<int> rows = m_report ? summaryRowCrawlers(*m_report) : std::vector<int> {};
    ResultTablePtr summary = crawlerSummaryTable(report);
    // The share of phone agents after the check's columns, which keep their places.
    m_table = withMobileShare(summaryWithVerdicts(std::move(summary), rows, m_checked), m_report, rows);
}

int CrawlerSummaryModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_report)
        return 0;
    return int(m_report->crawlers.size()) + 1;
}

int CrawlerSummaryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_table->columns().size());
}

int CrawlerSummaryModel::crawlerOfRow(int row) const
{
    return m_report && row >= 0 && row < int(m_report->crawlers.size()) ? row : -1;
}

const CrawlerFigures &CrawlerSummaryModel::figuresOfRow(int row) const
{
    return figuresOf(*m_report, crawlerOfRow(row));
}

QVariant CrawlerSummaryModel::data(const QModelIndex &index, int role) const
{
    if (!m_report || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const TableColumn &column = m_table->columns()[size_t(index.column())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return cellText(column, m_table->value(index.row(), index.column()), m_format);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(column.numeric() ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter));
    // The crawler's colour in the charts, beside its name.
    if (role == Qt::DecorationRole && index.column() == 0 && crawlerOfRow(index.row()) >= 0)
        return crawlerColour(crawlerOfRow(index.row()));
    return {};
}

QVariant CrawlerSummaryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A row's header names its crawler, for a view scrolled past the first column.
    if (orientation == Qt::Vertical && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) && section >= 0
        && section < rowCount())
        return cellText(m_table->columns()[0], m_table->value(section, 0), m_format);
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_table->columns()[size_t(section)].caption;
    return {};
}

void CrawlerSummaryModel::setReport(std::shared_ptr<const CrawlerReport> report, const QTimeZone &zone)
{
    beginResetModel();
    m_report = std::move(report);
    m_format.zone = zone;
    describe();
    endResetModel();
}

void CrawlerSummaryModel::setTimeZone(const QTimeZone &zone)
{
    m_format.zone = zone;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), { Qt::DisplayRole });
}

void CrawlerSummaryModel::setVerdicts(std::map<int, CheckedCrawler> checked)
{
    m_checked = std::move(checked);
    describe();
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), { Qt::DisplayRole });
}

ReportListModel::ReportListModel(ResultTablePtr empty, QObject *parent) : ResultTableModel(parent)
{
    setTable(std::move(empty));
}

QString ReportListModel::firstCell(int row) const
{
    if (!table() || row < 0 || row >= rowCount())
        return {};
    return cellText(table()->columns()[0], table()->value(sourceRow(row), 0), format());
}

QColor crawlerColour(int crawler)
{
    // The built-in entries each have a colour of their own; the user's share them round.
    static const QColor colours[] = { QColor(0x2f, 0x6f, 0xd0), QColor(0xd9, 0x48, 0x3b), QColor(0xf0, 0xa0, 0x20),
                                      QColor(0x2e, 0x9e, 0x4f), QColor(0x00, 0x9e, 0xd6), QColor(0x8e, 0x5c, 0xc4),
                                      QColor(0x33, 0x33, 0x33), QColor(0xd0, 0x40, 0x9a), QColor(0x9a, 0x7a, 0x3a),
                                      QColor(0xde, 0x58, 0x33), QColor(0xcc, 0x00, 0x00), QColor(0x10, 0xa3, 0x7f),
                                      QColor(0x0b, 0x6e, 0x4f), QColor(0x5f, 0xb3, 0x9b), QColor(0xc1, 0x5f, 0x3c),
                                      QColor(0x20, 0x80, 0x8d), QColor(0x13, 0x34, 0x3b), QColor(0x8e, 0x8e, 0x93),
                                      QColor(0xff, 0x99, 0x00), QColor(0x08, 0x66, 0xff), QColor(0x55, 0x55, 0xaa) };
    return colours[size_t(crawler) % std::size(colours)];
}

QString timeZoneCaption(const QTimeZone &zone, const QDateTime &at)
{
    static const QHash<QByteArray, QString> names {
        { "Asia/Shanghai", UiTexts::ZoneBeijing },   { "Asia/Chongqing", UiTexts::ZoneBeijing },
        { "Asia/Chungking", UiTexts::ZoneBeijing },  { "Asia/Harbin", UiTexts::ZoneBeijing },
        { "PRC", UiTexts::ZoneBeijing },             { "Asia/Hong_Kong", UiTexts::ZoneHongKong },
        { "Hongkong", UiTexts::ZoneHongKong },       { "Asia/Macau", UiTexts::ZoneMacau },
        { "Asia/Macao", UiTexts::ZoneMacau },        { "Asia/Taipei", UiTexts::ZoneTaipei },
        { "ROC", UiTexts::ZoneTaipei },              { "Asia/Tokyo", UiTexts::ZoneTokyo },
        { "Japan", UiTexts::ZoneTokyo },             { "Asia/Singapore", UiTexts::ZoneSingapore },
        { "Singapore", UiTexts::ZoneSingapore },     { "UTC", UiTexts::ZoneUtc },
        { "Etc/UTC", UiTexts::ZoneUtc },             { "Etc/UCT", UiTexts::ZoneUtc },
        { "Etc/Universal", UiTexts::ZoneUtc },       { "Universal", UiTexts::ZoneUtc },
        { "Etc/Zulu", UiTexts::ZoneUtc },            { "Zulu", UiTexts::ZoneUtc },
        { "Etc/GMT", UiTexts::ZoneUtc },             { "GMT", UiTexts::ZoneUtc },
    };
    const int offset = zone.offsetFromUtc(at);
    const int minutes = (offset < 0 ? -offset : offset) / 60;
    const QString offsetText = UiTexts::ReportUtcOffset
                                       .arg(offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                                       .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                                       .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    const QString name = names.value(zone.id(), QString::fromUtf8(zone.id()));
    return UiTexts::ReportZoneCaption.arg(name, offsetText);
}
