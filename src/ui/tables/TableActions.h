#pragma once

#include "core/tables/TableSort.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class LogTableModel;
class QAction;
class QLabel;
class QPushButton;
class QStatusBar;
class QTableView;
class QThread;
class QTimer;

// What a result table does beyond the views' fills: several rows selected at once, copy (Ctrl+C and
// the context menu), export to CSV, and sort by a click on a column caption. Sorts and exports run
// on a worker thread over the immutable store and land on the window's thread; a sort started for
// rows that have changed meanwhile (a new view, search, crawler query or load) is dropped.
class TableActions : public QObject
{
    Q_OBJECT

public:
    // Most rows that one copy puts on the clipboard; a larger selection copies its first rows and
    // says so in the status panel.
    static constexpr qint64 MaxCopyRows = 100'000;

    // Equips `table`, whose model is a LogTableModel. Long work reports in `status`; the button that
    // cancels an export is added to `statusBar` and shows only while one runs.
    TableActions(QTableView *table, QLabel *status, QStatusBar *statusBar);
    // Cancels the work still running and waits for its thread.
    ~TableActions() override;

    // The context menu's entries, in order: copy, copy with captions, export.
    QAction *copyAction = nullptr;
    QAction *copyWithCaptionsAction = nullptr;
    QAction *exportAction = nullptr;
    // Shown while an export runs; a click cancels it.
    QPushButton *cancelButton = nullptr;

    // Puts the selected rows on the clipboard as tab-separated lines, each cell whole, the column
    // captions first when `withCaptions`.
    void copyRows(bool withCaptions);
    // Asks for a file in the save dialog and exports the table to it as CSV on a worker.
    void exportTable();
    // As a click on the caption of `column`: sorts by it, reverses, then back to log order.
    void sortByColumn(int column);
    // Whether a sort or an export is still running.
    bool busy() const;

Q_SIGNALS:
    // A sort has ended, whether its order was shown or dropped.
    void sortEnded();
    // An export has ended: written, cancelled or failed.
    void exportEnded();

private:
    struct SortJob;
    struct ExportJob;

    LogTableModel *model() const;
    // Copies the line numbers of the rows shown (in log order, or in the table's order) a slice of
    // the window's time at a go, as fresh memory costs much on first touch; then calls `done` with
    // them. Gives up, calling `dropped`, once the rows change or `wanted` turns false.
    void copyLinesInSlices(bool logOrder, std::function<bool()> wanted,
                           std::function<void(std::vector<qint64> &&)> done, std::function<void()> dropped);
    void startSort(const std::shared_ptr<SortJob> &job);
    void startExport(const std::shared_ptr<ExportJob> &job);
    void showSortIndicator();
    void sortLanded(const std::shared_ptr<SortJob> &job);
    void exportLanded(const std::shared_ptr<ExportJob> &job);
    void showExportProgress();
    void setPanelText(const QString &text);
    bool eventFilter(QObject *watched, QEvent *event) override;

    QTableView *m_table;
    QPointer<QLabel> m_status;
    QString m_lastPanelText; // what this table last wrote into the panel
    int m_sortColumn = -1; // the sort asked for last; -1 is log order
    SortOrder m_sortOrder = SortOrder::Ascending;
    std::shared_ptr<SortJob> m_sort;
    std::shared_ptr<ExportJob> m_export;
    QTimer *m_progressTimer = nullptr;
    std::vector<QThread *> m_threads; // every worker still running, joined on destruction
};
