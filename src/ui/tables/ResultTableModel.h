#pragma once

#include "core/tables/ResultTable.h"
#include "ui/tables/ItemTableActions.h"

#include <QAbstractTableModel>

#include <vector>

// A result table as the page shows it: every cell's text made when the view asks for it, numbers
// to the right, sorted by the cells' values, not their texts.
class ResultTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit ResultTableModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Shows `table` (null: nothing, with no columns), in its own order until sorted again.
    void setTable(ResultTablePtr table);
    // Shows the times in `format`'s zone.
    void setFormat(const CellFormat &format);
    const ResultTablePtr &table() const { return m_table; }
    const CellFormat &format() const { return m_format; }
    // The table's row shown at `row`.
    qint64 sourceRow(int row) const;
    // The rows as shown now, for an export on a worker.
    ItemTableActions::RowSource rowSource() const;

private:
    void applyOrder();

    ResultTablePtr m_table;
    CellFormat m_format;
    std::vector<qint64> m_order; // empty: the table's own order
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// Whether `a` sorts before `b`: none first, numbers by value, texts by their code points, times by time.
bool cellValueLess(const CellValue &a, const CellValue &b);
