#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QAction;
class QLabel;
class QTableView;

// Copy and export for a small table over any item model (the crawler report's tables), as the
// result tables do them: several rows selected at once, Ctrl+C and the context menu's "复制",
// "复制（含列名）" and "导出...", the same clipboard lines and the same CSV file. The tables are
// small, so the work runs at once on the window's thread. Attached from outside the page: one line
// per table.
class ItemTableActions : public QObject
{
    Q_OBJECT

public:
    // The role in which a model gives a cell's whole text where it shows less of it; a cell
    // without it copies and exports its DisplayRole text.
    static constexpr int WholeTextRole = Qt::UserRole + 0x0c5e;

    // Equips `table` (owned by it). A finished export says so in `status`, when given.
    explicit ItemTableActions(QTableView *table, QLabel *status = nullptr);

    // The actions attached to `table`, or null when it has none.
    static ItemTableActions *of(QTableView *table);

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

    // The captions of the columns shown, in order.
    QStringList captions() const;
    // The whole texts of the cells shown in `row`.
    QStringList cells(int row) const;

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    QList<int> shownColumns() const;

    QTableView *m_table;
    QPointer<QLabel> m_status;
};
