#pragma once

#include "core/store/LogStore.h"
#include "core/views/RowList.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

#include <optional>
#include <string_view>
#include <vector>

// A result table over a loaded log. A row is only a line number into the store that it came from;
// its cells are cut from the line when the view asks for them, so millions of rows cost eight bytes
// each. The model keeps its store alive, so its rows stay valid after another log is loaded.
class LogTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit LogTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Gives the table one column per caption: the columns it has keep their places, and what the
    // view keeps of them, under the new captions. Rows stay.
    void setColumns(const QStringList &captions);
    QStringList columns() const { return m_columns; }

    // Removes every row; rows appended from now on come from `store`, with its field count.
    void clearRows(const LogStorePtr &store);
    // Appends one row for `line` of `store`; ignored when the rows belong to another store.
    void appendRow(const LogStorePtr &store, qint64 line);
    // Appends the rows of `store` listed in rows[first..first+count-1].
    void appendRows(const LogStorePtr &store, const RowList &rows, qint64 first, qint64 count);
    // Takes a whole selection of `store` into the empty table without copying it; its rows show
    // as showTakenRows reveals them. Clearing the table drops what is not shown yet.
    void takeRows(const LogStorePtr &store, RowList &&rows);
    // Shows up to `count` more of the rows taken; returns how many still wait.
    qint64 showTakenRows(qint64 count);

    // Copies the lines of the rows shown into a store of its own, rows 0..n-1 in the same order, so
    // that the store they came from can be released; rows not shown yet are dropped. The table
    // looks the same. Rows of a log kept on disk stay where they are unless their copy is small.
    // Throws the out-of-memory Failure, leaving the rows as they were.
    void keepOwnCopy();

    const LogStorePtr &store() const { return m_store; }
    // The number of columns that the rows' cells are read for.
    int fieldCount() const { return m_fieldCount; }
    // Memory that the rows take of their own, in bytes; the view's header keeps more per row.
    qint64 rowMemoryBytes() const { return m_rows.memoryBytes(); }
    // Line number in the store of `row`, in the order the table shows.
    qint64 lineOf(int row) const { return m_order.empty() ? m_rows.at(row) : m_order[size_t(row)]; }

    // A number that changes whenever the rows change; an order worked out under another is stale.
    quint64 rowsGeneration() const { return m_generation; }
    // Line number in the store of `row` in log order, whatever order the table shows.
    qint64 logOrderLineOf(int row) const { return m_rows.at(row); }
    // Shows the rows in `order`, a permutation of the lines shown, or in log order when it is empty.
    // Ignored, returning false, when the rows changed since `generation`.
    bool setRowOrder(quint64 generation, std::vector<qint64> order);
    // Whether the table shows its rows in an order of its own rather than the log's.
    bool isReordered() const { return !m_order.empty(); }
    // The captions edited in place, by line number.
    const QHash<qint64, QString> &editedCaptions() const { return m_editedCaptions; }

private:
    // The bytes of store line `line`, valid until the next call.
    std::string_view lineBytes(qint64 line) const;

    LogStorePtr m_store;
    // Reads the lines of m_store, reset whenever m_store changes; a log on disk is read in pieces
    // that it keeps for the next cells.
    mutable std::optional<LineReader> m_reader;
    // The field blocks of m_store's lines, made and reset with m_reader.
    mutable std::optional<FieldBlockCursor> m_blocks;
    int m_fieldCount = 0;
    RowList m_rows;
    qint64 m_shown = 0; // rows 0..m_shown-1 are in the table; the rest wait in showTakenRows
    QStringList m_columns;
    QStringList m_shownCaptions; // the columns as the header shows them, each cut like a cell
    QHash<qint64, QString> m_editedCaptions; // by line: an in-place edit changes the table only
    std::vector<qint64> m_order; // the rows' lines as sorted; empty in log order
    quint64 m_generation = 0;

    // A change of the rows: any order worked out so far is stale, and the table goes back to log order.
    void rowsChanging();
};
