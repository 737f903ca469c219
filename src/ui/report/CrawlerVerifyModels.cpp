#include "ui/report/CrawlerVerifyModels.h"

#include "core/verify/CrawlerDomains.h"
#include "ui/common/UiTexts.h"

#include <algorithm>

VerifySummaryModel::VerifySummaryModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

int VerifySummaryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_result.crawlers.size());
}

int VerifySummaryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(UiTexts::VerifySummaryColumns.size());
}

QVariant VerifySummaryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    const CrawlerVerdicts &crawler = m_result.crawlers[index.row()];
    switch (index.column()) {
    case 0: return crawler.name;
    case 1:
    case 2:
    case 3: {
        const size_t verdict = size_t(index.column() - 1);
        return verdictCellText(crawler.counts.records[verdict], crawler.counts.ips[verdict]);
    }
    case 4: return verifyNoteText(crawler, m_result);
    default: return {};
    }
}

QVariant VerifySummaryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
        && section < UiTexts::VerifySummaryColumns.size())
        return UiTexts::VerifySummaryColumns[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

void VerifySummaryModel::setResult(const VerificationResult &result)
{
    beginResetModel();
    m_result = result;
    endResetModel();
}

ImpostorListModel::ImpostorListModel(QObject *parent)
    : QAbstractTableModel(parent), m_table(impostorTable({}))
{
}

int ImpostorListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_table->rowCount());
}

int ImpostorListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_table->columns().size());
}

QVariant ImpostorListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const CrawlerIpRow &row = m_table->rows()[size_t(index.row())];
    const TableColumn &column = m_table->columns()[size_t(index.column())];
    if (role == Qt::TextAlignmentRole && column.numeric())
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole && index.column() == 2 && row.ip.names.size() > 1) {
        QStringList shown;
        for (const QString &name : row.ip.names)
            shown.append(name.isEmpty() ? UiTexts::UnreadableReverseName : displaySafeName(name));
        return shown.join(u'\n');
    }
    if (role != Qt::DisplayRole)
        return {};
    return cellText(column, m_table->value(index.row(), index.column()), CellFormat {});
}

QVariant ImpostorListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return m_table->columns()[size_t(section)].caption;
    return QAbstractTableModel::headerData(section, orientation, role);
}

void ImpostorListModel::setResult(const VerificationResult &result)
{
    beginResetModel();
    m_table = impostorTable(result);
    endResetModel();
}

QString ImpostorListModel::ipAt(int row) const
{
    return row >= 0 && row < rowCount() ? m_table->rows()[size_t(row)].ip.ip : QString();
}
