#include "ui/tables/LogTableModel.h"

#include "core/views/LogRules.h"

#include <algorithm>
#include <limits>

namespace {

// A view counts rows in int; a log of more records than that shows the first ones.
constexpr qint64 MaxRows = std::numeric_limits<int>::max();

} // namespace

LogTableModel::LogTableModel(QObject *parent) : QAbstractTableModel(parent) { }

int LogTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_shown);
}

int LogTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

std::string_view LogTableModel::lineBytes(qint64 line) const
{
    // Made anew whenever the rows take another store.
    if (!m_reader) {
        m_reader.emplace(m_store->reader());
        m_blocks.emplace(*m_store);
    }
    return m_reader->line(line);
}

QVariant LogTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole))
        return {};
    if (index.column() == 0) {
        const auto edited = m_editedCaptions.constFind(lineOf(index.row()));
        if (edited != m_editedCaptions.cend())
            return *edited;
    }
    const qint64 line = lineOf(index.row());
    const std::string_view bytes = lineBytes(line);
    // Each line's value is read by the field list in force for it.
    const QString text = index.column() > 0 && index.column() >= m_fieldCount
            ? QString()
            : shownText(fieldValue(bytes, m_blocks->at(line), index.column()));
    if (role == Qt::ToolTipRole && text.size() < 40)
        return {};
    return text;
}

bool LogTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::EditRole)
        return false;
    m_editedCaptions.insert(lineOf(index.row()), value.toString());
    Q_EMIT dataChanged(index, index, { Qt::DisplayRole, Qt::EditRole });
    return true;
}

Qt::ItemFlags LogTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 0)
        result |= Qt::ItemIsEditable;
    return result;
}

QVariant LogTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_columns.size())
        return m_shownCaptions.at(section);
    return {};
}

void LogTableModel::setColumns(const QStringList &captions)
{
    // The header measures every caption whenever its layout changes: a field name of megabytes
    // would hold the window for minutes. Only the part that can be shown is converted: any longer
    // caption has more than MaxCellBytes bytes in its first MaxCellBytes + 1 characters.
    auto shownCaption = [](const QString &caption) {
        const QByteArray head = caption.left(MaxCellBytes + 1).toUtf8();
        return shownText(std::string_view(head.constData(), size_t(head.size())));
    };
    // The columns there are stay in their places and only change their captions; the surplus goes
    // from the end and the missing come behind. Taking all of them away and back made the table
    // lay itself out and paint its scroll bars twice over on every load.
    const int before = int(m_columns.size());
    const int after = int(captions.size());
    if (after < before) {
        beginRemoveColumns({}, after, before - 1);
        m_columns.resize(after);
        m_shownCaptions.resize(after);
        endRemoveColumns();
    }
    int firstChanged = -1;
    int lastChanged = -1;
    for (int i = 0; i < std::min(before, after); ++i) {
        if (m_columns.at(i) == captions.at(i))
            continue;
        m_columns[i] = captions.at(i);
        m_shownCaptions[i] = shownCaption(captions.at(i));
        if (firstChanged < 0)
            firstChanged = i;
        lastChanged = i;
    }
    if (firstChanged >= 0)
        Q_EMIT headerDataChanged(Qt::Horizontal, firstChanged, lastChanged);
    if (after > before) {
        beginInsertColumns({}, before, after - 1);
        for (int i = before; i < after; ++i) {
            m_columns.append(captions.at(i));
            m_shownCaptions.append(shownCaption(captions.at(i)));
        }
        endInsertColumns();
    }
}

void LogTableModel::clearRows(const LogStorePtr &store)
{
    beginResetModel();
    m_rows.clear();
    m_shown = 0;
    m_editedCaptions.clear();
    m_order.clear();
    ++m_generation;
    m_store = store;
    m_reader.reset();
    m_blocks.reset();
    m_fieldCount = store ? store->fieldCount() : 0;
    endResetModel();
}

void LogTableModel::appendRow(const LogStorePtr &store, qint64 line)
{
    if (store != m_store || m_shown != m_rows.size() || m_rows.size() >= MaxRows)
        return;
    rowsChanging();
    const int row = int(m_rows.size());
    beginInsertRows({}, row, row);
    m_rows.append(line);
    m_shown = m_rows.size();
    endInsertRows();
}

void LogTableModel::appendRows(const LogStorePtr &store, const RowList &rows, qint64 first, qint64 count)
{
    count = qMin(count, MaxRows - m_rows.size());
    if (store != m_store || m_shown != m_rows.size() || count <= 0)
        return;
    rowsChanging();
    const int firstRow = int(m_rows.size());
    beginInsertRows({}, firstRow, int(firstRow + count - 1));
    for (qint64 i = first; i < first + count; ++i)
        m_rows.append(rows.at(i));
    m_shown = m_rows.size();
    endInsertRows();
}

void LogTableModel::takeRows(const LogStorePtr &store, RowList &&rows)
{
    if (store != m_store || !m_rows.isEmpty())
        return;
    rowsChanging();
    m_rows = std::move(rows);
    m_shown = 0;
}

qint64 LogTableModel::showTakenRows(qint64 count)
{
    const qint64 limit = qMin(m_rows.size(), MaxRows);
    count = qMin(count, limit - m_shown);
    if (count > 0) {
        rowsChanging();
        beginInsertRows({}, int(m_shown), int(m_shown + count - 1));
        m_shown += count;
        endInsertRows();
    }
    return limit - m_shown;
}

void LogTableModel::keepOwnCopy()
{
    if (!m_store)
        return;
    const qint64 count = m_shown;
    if (!m_store->text().inMemory()) {
        // A log kept on disk holds only its line index: its rows are worth copying (from disk, now)
        // only when the copy is small and smaller than the index it lets go.
        constexpr qint64 MostCopied = 64 * 1024 * 1024;
        const std::span<const qint64> starts = m_store->lineStarts();
        const qint64 indexBytes = qint64(starts.size()) * qint64(sizeof(qint64));
        qint64 copyBytes = 0;
        for (qint64 row = 0; row < count && copyBytes < MostCopied; ++row)
            copyBytes += starts[size_t(m_rows.at(row)) + 1] - starts[size_t(m_rows.at(row))];
        if (copyBytes >= std::min(MostCopied, indexBytes))
            return;
    }
    LogStorePtr own = copyLines(*m_store, count, [this](qint64 row) { return m_rows.at(row); });
    // Row i becomes line i of the copy. The rows are in log order, so an old line's new number is
    // found by halving; edited captions and a sorted order, both kept by line, follow their rows.
    const auto newLineOf = [this, count](qint64 oldLine) {
        qint64 low = 0;
        qint64 high = count;
        while (low < high) {
            const qint64 middle = low + (high - low) / 2;
            if (m_rows.at(middle) < oldLine)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    };
    QHash<qint64, QString> captions;
    for (auto it = m_editedCaptions.cbegin(); it != m_editedCaptions.cend(); ++it)
        captions.insert(newLineOf(it.key()), it.value());
    for (qint64 &line : m_order)
        line = newLineOf(line);
    RowList rows;
    for (qint64 row = 0; row < count; ++row)
        rows.append(row);
    m_rows = std::move(rows);
    m_editedCaptions = std::move(captions);
    m_store = std::move(own);
    m_reader.reset();
    m_blocks.reset();
    // A sort still running counts lines of the old store: its result no longer fits.
    ++m_generation;
}

bool LogTableModel::setRowOrder(quint64 generation, std::vector<qint64> order)
{
    if (generation != m_generation || (!order.empty() && qint64(order.size()) != m_shown))
        return false;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_order = std::move(order);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
}

void LogTableModel::rowsChanging()
{
    ++m_generation;
    if (m_order.empty())
        return;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_order.clear();
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
