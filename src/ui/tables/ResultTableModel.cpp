#include "ui/tables/ResultTableModel.h"

#include <algorithm>
#include <numeric>

ResultTableModel::ResultTableModel(QObject *parent) : QAbstractTableModel(parent) { }

int ResultTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_table ? 0 : int(m_table->rowCount());
}

int ResultTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_table ? 0 : int(m_table->columns().size());
}

qint64 ResultTableModel::sourceRow(int row) const
{
    return m_order.empty() ? qint64(row) : m_order[size_t(row)];
}

QVariant ResultTableModel::data(const QModelIndex &index, int role) const
{
    if (!m_table || !index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const TableColumn &column = m_table->columns()[size_t(index.column())];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return cellText(column, m_table->value(sourceRow(index.row()), index.column()), m_format);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(column.numeric() ? Qt::AlignRight | Qt::AlignVCenter
                                                                  : Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

QVariant ResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !m_table || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_table->columns()[size_t(section)].caption;
    return {};
}

bool cellValueLess(const CellValue &a, const CellValue &b)
{
    if (a.index() != b.index()) {
        // Integers and decimals compare by value; otherwise none first, then by kind.
        const auto number = [](const CellValue &v) -> std::optional<double> {
            if (const auto *i = std::get_if<qint64>(&v))
                return double(*i);
            if (const auto *d = std::get_if<double>(&v))
                return *d;
            return std::nullopt;
        };
        const auto x = number(a);
        const auto y = number(b);
        if (x && y)
            return *x < *y;
        return a.index() < b.index();
    }
    return std::visit(
            [&](const auto &x) -> bool {
                using T = std::decay_t<decltype(x)>;
                if constexpr (std::is_same_v<T, std::monostate>)
                    return false;
                else
                    return x < std::get<T>(b);
            },
            a);
}

void ResultTableModel::applyOrder()
{
    m_order.clear();
    if (!m_table || m_sortColumn < 0 || m_sortColumn >= columnCount())
        return;
    m_order.resize(size_t(m_table->rowCount()));
    std::iota(m_order.begin(), m_order.end(), qint64(0));
    const ResultTable &table = *m_table;
    const int column = m_sortColumn;
    std::vector<CellValue> keys(m_order.size());
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = table.value(qint64(i), column);
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    std::stable_sort(m_order.begin(), m_order.end(), [&](qint64 x, qint64 y) {
        return descending ? cellValueLess(keys[size_t(y)], keys[size_t(x)]) : cellValueLess(keys[size_t(x)], keys[size_t(y)]);
    });
}

void ResultTableModel::sort(int column, Qt::SortOrder order)
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_sortColumn = column;
    m_sortOrder = order;
    applyOrder();
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ResultTableModel::setTable(ResultTablePtr table)
{
    beginResetModel();
    m_table = std::move(table);
    applyOrder();
    endResetModel();
}

void ResultTableModel::setFormat(const CellFormat &format)
{
    m_format = format;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), { Qt::DisplayRole });
}

ItemTableActions::RowSource ResultTableModel::rowSource() const
{
    ItemTableActions::RowSource source;
    if (!m_table)
        return source;
    source.count = m_table->rowCount();
    // The worker keeps the table and this order; a later sort or result changes neither.
    source.cells = [table = m_table, order = m_order, format = m_format](qint64 row, const QList<int> &columns) {
        const qint64 at = order.empty() ? row : order[size_t(row)];
        QStringList cells;
        for (const int c : columns)
            cells.append(cellText(table->columns()[size_t(c)], table->value(at, c), format));
        return cells;
    };
    return source;
}
