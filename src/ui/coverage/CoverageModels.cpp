#include "ui/coverage/CoverageModels.h"

#include "core/coverage/CoverageTables.h"
#include "core/store/LogText.h"
#include "ui/coverage/CoverageUiTexts.h"

#include <QDateTime>

#include <algorithm>

namespace {

QVariant alignment(bool numeric)
{
    return QVariant::fromValue(Qt::Alignment(numeric ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter));
}

QString textOf(std::string_view bytes)
{
    return textOfUtf8(bytes);
}

} // namespace

QString coverageSummary(const CoverageResult &result)
{
    const double percent = result.listUrls == 0 ? 0.0 : 100.0 * double(result.listCrawled) / double(result.listUrls);
    return CoverageUiTexts::Summary.arg(result.listUrls).arg(result.listCrawled).arg(percent, 0, 'f', 1).arg(result.listMissed());
}

UrlTableModel::UrlTableModel(QObject *parent) : QAbstractTableModel(parent), m_zone(QTimeZone::utc()) {}

int UrlTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int UrlTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_result && m_result->hasList ? InList + 1 : InList;
}

QString UrlTableModel::text(qint64 row, int column) const
{
    return cellText(*m_table, row, column, m_zone);
}

QString UrlTableModel::cellText(const ResultTable &table, qint64 row, int column, const QTimeZone &zone)
{
    // The cell as the URL table's description gives it: the page, its export and the command line alike.
    CellFormat format;
    format.zone = zone;
    return ::cellText(table.columns()[size_t(column)], table.value(row, column), format);
}

QVariant UrlTableModel::data(const QModelIndex &index, int role) const
{
    if (!m_result || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return text(m_rows[size_t(index.row())], index.column());
    if (role == Qt::TextAlignmentRole)
        return alignment(m_table->columns()[size_t(index.column())].numeric());
    return {};
}

QVariant UrlTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const ResultTablePtr captions = [] {
        auto withList = std::make_shared<CoverageResult>();
        withList->hasList = true;
        return urlTable(std::move(withList));
    }();
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) && section >= 0
        && size_t(section) < captions->columns().size())
        return captions->columns()[size_t(section)].caption;
    return {};
}

void UrlTableModel::setResult(std::shared_ptr<const CoverageResult> result, const QTimeZone &zone)
{
    beginResetModel();
    m_result = std::move(result);
    m_table = m_result ? urlTable(m_result) : nullptr;
    m_zone = zone;
    m_directory = -1;
    m_rows.clear();
    if (m_result) {
        m_rows.resize(m_result->rows.size());
        for (size_t r = 0; r < m_rows.size(); ++r)
            m_rows[r] = qint32(r);
        applyOrder();
    }
    endResetModel();
}

void UrlTableModel::setTimeZone(const QTimeZone &zone)
{
    m_zone = zone;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, First), index(rowCount() - 1, Last), { Qt::DisplayRole });
}

void UrlTableModel::setDirectory(int node)
{
    if (!m_result)
        return;
    beginResetModel();
    m_directory = node;
    m_rows.clear();
    const qint32 from = node < 0 ? 0 : node;
    const qint32 to = node < 0 ? qint32(m_result->directories.size()) : m_result->directories[size_t(node)].end;
    for (size_t r = 0; r < m_result->rows.size(); ++r) {
        const qint32 directory = m_result->rows[r].directory;
        if (node < 0 || (directory >= from && directory < to))
            m_rows.push_back(qint32(r));
    }
    applyOrder();
    endResetModel();
}

void UrlTableModel::sort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    Q_EMIT layoutAboutToBeChanged();
    applyOrder();
    Q_EMIT layoutChanged();
}

void UrlTableModel::applyOrder()
{
    if (!m_result || m_sortColumn < 0)
        return;
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    // The rows come most crawled first, then by URL: that order needs no sort.
    if (m_sortColumn == Count && descending) {
        std::sort(m_rows.begin(), m_rows.end());
        return;
    }
    const CoverageResult &result = *m_result;
    const auto key = [&](const UrlRow &row) -> qint64 {
        switch (m_sortColumn) {
        case Type: return qint64(row.type);
        case Count: return row.count;
        case Crawlers: return row.crawlerCount();
        case S2xx: case S3xx: case S4xx: case S5xx: return row.statuses[size_t(m_sortColumn - S2xx)];
        case LastStatus: return row.lastStatus;
        case First: return row.first;
        case Last: return row.last;
        case AverageMs: return row.timeCount ? row.timeSum * 1000 / row.timeCount : -1;
        case Bytes: return row.bytes;
        case InList: return row.inList;
        }
        return 0;
    };
    // Ties keep URL order, so that a sort reads the same every time.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](qint32 a, qint32 b) {
        const UrlRow &x = result.rows[size_t(a)], &y = result.rows[size_t(b)];
        if (m_sortColumn == Url)
            return descending ? result.textOf(y) < result.textOf(x) : result.textOf(x) < result.textOf(y);
        const qint64 kx = key(x), ky = key(y);
        if (kx != ky)
            return descending ? ky < kx : kx < ky;
        return result.textOf(x) < result.textOf(y);
    });
}

ItemTableActions::RowSource UrlTableModel::rowSource() const
{
    if (!m_result)
        return {};
    // The result is immutable and shared; the order and the zone are copied as they are now.
    return { qint64(m_rows.size()),
             [table = m_table, rows = m_rows, zone = m_zone](qint64 row, const QList<int> &columns) {
                 QStringList cells;
                 cells.reserve(columns.size());
                 for (const int column : columns)
                     cells.append(cellText(*table, rows[size_t(row)], column, zone));
                 return cells;
             } };
}

QString UrlTableModel::urlOf(int row) const
{
    if (!m_result || row < 0 || row >= rowCount())
        return {};
    return textOf(m_result->textOf(m_result->rows[size_t(m_rows[size_t(row)])]));
}

DirectoryTreeModel::DirectoryTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

void DirectoryTreeModel::setResult(std::shared_ptr<const CoverageResult> result)
{
    beginResetModel();
    m_result = std::move(result);
    m_table = m_result ? directoryTable(m_result) : nullptr;
    m_children.clear();
    m_rowInParent.clear();
    if (m_result) {
        const auto &nodes = m_result->directories;
        m_children.resize(nodes.size());
        m_rowInParent.resize(nodes.size());
        for (size_t n = 1; n < nodes.size(); ++n) {
            std::vector<qint32> &siblings = m_children[size_t(nodes[n].parent)];
            m_rowInParent[n] = qint32(siblings.size());
            siblings.push_back(qint32(n));
        }
    }
    endResetModel();
}

QModelIndex DirectoryTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!m_result || m_result->directories.empty() || column < 0 || column >= columnCount())
        return {};
    if (!parent.isValid())
        return row == 0 ? createIndex(0, column, quintptr(0)) : QModelIndex();
    const std::vector<qint32> &children = m_children[size_t(parent.internalId())];
    if (row < 0 || size_t(row) >= children.size())
        return {};
    return createIndex(row, column, quintptr(children[size_t(row)]));
}

QModelIndex DirectoryTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    const qint32 parentNode = m_result->directories[size_t(child.internalId())].parent;
    return createIndex(parentNode == 0 ? 0 : m_rowInParent[size_t(parentNode)], 0, quintptr(parentNode));
}

QModelIndex DirectoryTreeModel::indexOfNode(int node) const
{
    if (!m_result || node < 0 || size_t(node) >= m_result->directories.size())
        return {};
    return createIndex(node == 0 ? 0 : m_rowInParent[size_t(node)], 0, quintptr(node));
}

int DirectoryTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!m_result || m_result->directories.empty())
        return 0;
    if (!parent.isValid())
        return 1;
    if (parent.column() != 0)
        return 0;
    return int(m_children[size_t(parent.internalId())].size());
}

int DirectoryTreeModel::columnCount(const QModelIndex &) const
{
    return m_result && m_result->hasList ? Coverage + 1 : ListUrls;
}

QVariant DirectoryTreeModel::data(const QModelIndex &index, int role) const
{
    if (!m_result || !index.isValid())
        return {};
    const int node = int(index.internalId());
    const TableColumn &column = m_table->columns()[size_t(index.column())];
    if (role == Qt::TextAlignmentRole)
        return alignment(column.numeric());
    // Copied and exported, a directory is named by its whole path, as the description gives it.
    if (role == ItemTableActions::WholeTextRole && index.column() == Name)
        return cellText(column, directoryValue(*m_result, node, Name), CellFormat {});
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    // A node shows its own segment; the root its "/".
    if (index.column() == Name)
        return directorySegment(*m_result, node);
    return cellText(column, directoryValue(*m_result, node, index.column()), CellFormat {});
}

QVariant DirectoryTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const ResultTablePtr captions = [] {
        auto withList = std::make_shared<CoverageResult>();
        withList->hasList = true;
        return directoryTable(std::move(withList));
    }();
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) && section >= 0
        && size_t(section) < captions->columns().size())
        return captions->columns()[size_t(section)].caption;
    return {};
}

NeverCrawledModel::NeverCrawledModel(QObject *parent) : QAbstractTableModel(parent), m_table(neverCrawledTable(nullptr, nullptr)) {}

int NeverCrawledModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_table->rowCount());
}

int NeverCrawledModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_table->columns().size());
}

QVariant NeverCrawledModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    return cellText(m_table->columns()[size_t(index.column())], m_table->value(index.row(), index.column()), CellFormat {});
}

QVariant NeverCrawledModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) && section >= 0
        && section < columnCount())
        return m_table->columns()[size_t(section)].caption;
    return {};
}

void NeverCrawledModel::setResult(std::shared_ptr<const CoverageResult> result, std::shared_ptr<const UrlList> list)
{
    beginResetModel();
    m_table = neverCrawledTable(std::move(result), std::move(list));
    endResetModel();
}

OutsideListModel::OutsideListModel(QObject *parent) : QAbstractTableModel(parent), m_table(outsideListTable(nullptr)) {}

int OutsideListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_table->rowCount());
}

int OutsideListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_table->columns().size());
}

QVariant OutsideListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const TableColumn &column = m_table->columns()[size_t(index.column())];
    if (role == Qt::TextAlignmentRole)
        return alignment(column.numeric());
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
        return {};
    return cellText(column, m_table->value(index.row(), index.column()), CellFormat {});
}

QVariant OutsideListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) && section >= 0
        && section < columnCount())
        return m_table->columns()[size_t(section)].caption;
    return {};
}

void OutsideListModel::setResult(std::shared_ptr<const CoverageResult> result)
{
    beginResetModel();
    m_result = result && result->hasList ? std::move(result) : nullptr;
    m_table = outsideListTable(m_result);
    endResetModel();
}

QString OutsideListModel::urlOf(int row) const
{
    if (!m_result || row < 0 || row >= rowCount())
        return {};
    return textOf(m_result->textOf(m_result->rows[size_t(m_result->outsideList[size_t(row)])]));
}
