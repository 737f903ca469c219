#include "ui/report/CrawlerReportModel.h"

#include "ui/common/UiTexts.h"

#include <QColor>
#include <QHash>

#include <iterator>

namespace {

QString numberText(qint64 value)
{
    return QString::number(value);
}

template<typename T, typename Show>
QString orNoValue(const std::optional<T> &value, Show show)
{
    return value ? show(*value) : UiTexts::ReportNoValue;
}

QString dateTimeText(const std::optional<QDateTime> &time, const QTimeZone &zone)
{
    return orNoValue(time, [&](const QDateTime &t) { return t.toTimeZone(zone).toString(UiTexts::ReportDateTimeFormat); });
}

CrawlerSummaryModel::CellText statusClassColumn(int index)
{
    return [index](const CrawlerReport &, const CrawlerFigures &f, int) {
        return orNoValue(f.statusClasses, [&](const std::array<qint64, 4> &c) { return numberText(c[size_t(index)]); });
    };
}

} // namespace

CrawlerSummaryModel::CrawlerSummaryModel(QObject *parent) : QAbstractTableModel(parent), m_zone(QTimeZone::utc())
{
    m_columns = {
        { UiTexts::ReportCrawlerColumn,
          [](const CrawlerReport &r, const CrawlerFigures &, int crawler) {
              return crawler < 0 ? UiTexts::ReportAllCrawlers : (*r.table)[size_t(crawler)].displayName;
          },
          false },
        { UiTexts::ReportKindColumn,
          [](const CrawlerReport &r, const CrawlerFigures &, int crawler) {
              return crawler < 0 ? QString() : crawlerKindText((*r.table)[size_t(crawler)].kind);
          },
          false },
        { UiTexts::ReportRecordsColumn, [](const CrawlerReport &, const CrawlerFigures &f, int) { return numberText(f.records); } },
        { UiTexts::ReportShareColumn,
          [](const CrawlerReport &r, const CrawlerFigures &f, int) {
              if (r.records == 0)
                  return UiTexts::ReportNoValue;
              return UiTexts::ReportPercent.arg(100.0 * double(f.records) / double(r.records), 0, 'f', 2);
          } },
        { UiTexts::ReportUrlsColumn,
          [](const CrawlerReport &, const CrawlerFigures &f, int) { return orNoValue(f.distinctUrls, numberText); } },
        { UiTexts::ReportIpsColumn,
          [](const CrawlerReport &, const CrawlerFigures &f, int) { return orNoValue(f.distinctIps, numberText); } },
        { UiTexts::Report2xxColumn, statusClassColumn(0) },
        { UiTexts::Report3xxColumn, statusClassColumn(1) },
        { UiTexts::Report4xxColumn, statusClassColumn(2) },
        { UiTexts::Report5xxColumn, statusClassColumn(3) },
        { UiTexts::ReportBytesColumn,
          [](const CrawlerReport &, const CrawlerFigures &f, int) { return orNoValue(f.bytes, readableBytes); } },
        { UiTexts::ReportTimeColumn,
          [](const CrawlerReport &, const CrawlerFigures &f, int) {
              return orNoValue(f.averageMs, [](double ms) { return QString::number(ms, 'f', 1); });
          } },
    };
    // The visits are shown in the zone chosen now, so these two read the model's zone.
    m_columns.push_back({ UiTexts::ReportFirstColumn,
                          [this](const CrawlerReport &, const CrawlerFigures &f, int) { return dateTimeText(f.firstVisit, m_zone); },
                          false });
    m_columns.push_back({ UiTexts::ReportLastColumn,
                          [this](const CrawlerReport &, const CrawlerFigures &f, int) { return dateTimeText(f.lastVisit, m_zone); },
                          false });
}

int CrawlerSummaryModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_report)
        return 0;
    return int(m_report->crawlers.size()) + 1;
}

int CrawlerSummaryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

int CrawlerSummaryModel::crawlerOfRow(int row) const
{
    return m_report && row >= 0 && row < int(m_report->crawlers.size()) ? row : -1;
}

const CrawlerFigures &CrawlerSummaryModel::figuresOfRow(int row) const
{
    const int crawler = crawlerOfRow(row);
    return crawler < 0 ? m_report->anyCrawler : m_report->crawlers[size_t(crawler)];
}

QVariant CrawlerSummaryModel::data(const QModelIndex &index, int role) const
{
    if (!m_report || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const Column &column = m_columns[size_t(index.column())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return column.text(*m_report, figuresOfRow(index.row()), crawlerOfRow(index.row()));
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(column.numeric ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter));
    // The crawler's colour in the charts, beside its name.
    if (role == Qt::DecorationRole && index.column() == 0 && crawlerOfRow(index.row()) >= 0)
        return crawlerColour(crawlerOfRow(index.row()));
    return {};
}

QVariant CrawlerSummaryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // A row's header names its crawler, for a view scrolled past the first column.
    if (orientation == Qt::Vertical && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) && section >= 0
        && section < rowCount()) {
        const int crawler = crawlerOfRow(section);
        return crawler < 0 ? UiTexts::ReportAllCrawlers : (*m_report->table)[size_t(crawler)].displayName;
    }
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_columns[size_t(section)].caption;
    return {};
}

void CrawlerSummaryModel::setReport(std::shared_ptr<const CrawlerReport> report, const QTimeZone &zone)
{
    beginResetModel();
    m_report = std::move(report);
    m_zone = zone;
    endResetModel();
}

void CrawlerSummaryModel::setTimeZone(const QTimeZone &zone)
{
    m_zone = zone;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), { Qt::DisplayRole });
}

void CrawlerSummaryModel::refreshCells()
{
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), { Qt::DisplayRole });
}

void CrawlerSummaryModel::appendColumn(const QString &caption, CellText text, bool numeric)
{
    const int at = columnCount();
    beginInsertColumns({}, at, at);
    m_columns.push_back({ caption, std::move(text), numeric });
    endInsertColumns();
}

ReportListModel::ReportListModel(QStringList captions, int firstNumeric, QObject *parent)
    : QAbstractTableModel(parent), m_captions(std::move(captions)), m_firstNumeric(firstNumeric)
{
}

int ReportListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ReportListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_captions.size());
}

QVariant ReportListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_rows[index.row()].value(index.column());
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(index.column() >= m_firstNumeric ? Qt::AlignRight | Qt::AlignVCenter
                                                                                 : Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole))
        return m_captions.value(section);
    return {};
}

void ReportListModel::setRows(QList<QStringList> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

QString ReportListModel::firstCell(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].value(0) : QString();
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

QString crawlerKindText(CrawlerKind kind)
{
    return kind == CrawlerKind::AiCrawler ? UiTexts::KindAiCrawler : UiTexts::KindSearchEngine;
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
