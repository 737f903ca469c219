#pragma once

#include "ui/common/WorkerThreads.h"

#include <QModelIndexList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QAbstractItemView;
class QAction;
class QHeaderView;
class QLabel;
class QTableView;
class QTimer;
class QTreeView;

// Copy and export for a small table over any item model (the crawler report's tables), as the
// result tables do them: several rows selected at once, Ctrl+C and the context menu's "复制",
// "复制（含列名）" and "导出...", the same clipboard lines and the same CSV file. The tables are
// small, so the work runs at once on the window's thread, unless the table gives a source of its
// rows for a worker. A tree's rows are its nodes, depth first, expanded or not. Attached from
// outside the page: one line per table.
class ItemTableActions : public QObject
{
    Q_OBJECT

public:
    // The role in which a model gives a cell's whole text where it shows less of it; a cell
    // without it copies and exports its DisplayRole text.
    static constexpr int WholeTextRole = Qt::UserRole + 0x0c5e;

    // Equips `table` (owned by it). A finished export says so in `status`, when given.
    explicit ItemTableActions(QAbstractItemView *table, QLabel *status = nullptr);
    // An export still running is dropped, its file not written.
    ~ItemTableActions() override;

    // The actions attached to `table`, or null when it has none.
    static ItemTableActions *of(QAbstractItemView *table);

    // The context menu's entries, in order: copy, copy with captions, export.
    QAction *copyAction = nullptr;
    QAction *copyWithCaptionsAction = nullptr;
    QAction *exportAction = nullptr;

    // Puts the selected rows on the clipboard as tab-separated lines in the table's order, each cell
    // whole, the column captions first when `withCaptions`.
    void copyRows(bool withCaptions);
    // Asks for a file in the save dialog and writes every row of the table to it as CSV; a failure
    // shows the error box.
    void exportTable();

    // The rows of a table too large to gather on the window's thread, as shown when asked: their
    // count, and a function that makes the whole texts of a row in the model's `columns` from data
    // that no later change of the table touches, on any thread.
    struct RowSource
    {
        qint64 count = 0;
        std::function<QStringList(qint64 row, const QList<int> &columns)> cells;
    };
    // With a source, an export is written on a worker, its progress in the status panel, and the
    // export entry waits until it is done.
    void setRowSource(std::function<RowSource()> source);
    bool exporting() const { return m_export != nullptr; }

    // The captions of the columns shown, in order.
    QStringList captions() const;
    // The whole texts of the cells shown in `row` (of the top level).
    QStringList cells(int row) const;
    QStringList cells(const QModelIndex &row) const;

private:
    struct ExportJob
    {
        qint64 count = 0;
        std::atomic<bool> cancel { false };
        std::atomic<qint64> written { 0 };
    };

    bool eventFilter(QObject *watched, QEvent *event) override;
    QList<int> shownColumns() const;
    QHeaderView *header() const;
    bool isColumnHidden(int column) const;
    // Every row in the order shown: a table's rows, or a tree's nodes depth first.
    QModelIndexList allRows() const;
    QModelIndexList selectedRows() const;
    void exportOnWorker(const QString &path);

    QAbstractItemView *m_table;
    QTreeView *m_tree = nullptr; // when the view is a tree
    QPointer<QLabel> m_status;
    std::function<RowSource()> m_rowSource;
    std::shared_ptr<ExportJob> m_export;
    QTimer *m_progressTimer = nullptr;
    // Last, so that its thread has ended before anything it reports to goes.
    WorkerThreads m_workers;
};
