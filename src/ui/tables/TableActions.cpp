#include "ui/tables/TableActions.h"

#include "core/store/LogText.h"
#include "core/tables/CsvExport.h"
#include "ui/common/Dialogs.h"
#include "ui/common/UiTexts.h"
#include "ui/tables/LogTableModel.h"
#include "ui/tables/TableMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

// How often the status panel shows an export's progress.
constexpr int ProgressIntervalMs = 100;
// The window's time that one slice of copying line numbers takes at most, and the rows between two
// looks at the clock.
constexpr qint64 CopySliceMs = 20;
constexpr int CopyStepRows = 16 * 1024;

// The rows of `ranges` in ascending order, each once, up to `limit` of them; `total` is the count
// of all of them.
std::vector<int> selectedRows(const QItemSelection &ranges, qint64 limit, qint64 &total)
{
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange &range : ranges)
        spans.emplace_back(range.top(), range.bottom());
    std::sort(spans.begin(), spans.end());
    std::vector<int> rows;
    total = 0;
    int next = 0; // rows below this one are counted already
    for (const auto &[top, bottom] : spans) {
        for (int row = std::max(top, next); row <= bottom; ++row) {
            if (qint64(rows.size()) < limit)
                rows.push_back(row);
            else {
                total += bottom - row + 1;
                break;
            }
            ++total;
        }
        next = std::max(next, bottom + 1);
    }
    return rows;
}

} // namespace

struct TableActions::SortJob
{
    LogStorePtr store;
    std::vector<qint64> lines;
    int column = 0;
    int fieldCount = 0;
    SortOrder order = SortOrder::Ascending;
    quint64 generation = 0;
    QString panelBefore;
    std::atomic<bool> cancel { false };
    SortResult result;
};

struct TableActions::ExportJob
{
    CsvTable table;
    qint64 rows = 0;
    QString path;
    std::atomic<bool> cancel { false };
    std::atomic<qint64> rowsWritten { 0 };
    QString panelBefore;
    ExportResult result;
};

TableActions::TableActions(QTableView *table, QLabel *status, QStatusBar *statusBar)
    : QObject(table), m_table(table), m_status(status)
{
    const TableMenu menu = addTableMenu(table);
    copyAction = menu.copy;
    copyWithCaptionsAction = menu.copyWithCaptions;
    exportAction = menu.exportRows;
    connect(copyAction, &QAction::triggered, this, [this] { copyRows(false); });
    connect(copyWithCaptionsAction, &QAction::triggered, this, [this] { copyRows(true); });
    connect(exportAction, &QAction::triggered, this, &TableActions::exportTable);
    // Ctrl+C reaches the table as a key press when no shortcut takes it first.
    table->installEventFilter(this);

    cancelButton = new QPushButton(UiTexts::CancelExport, statusBar);
    cancelButton->setObjectName(table->objectName() + QStringLiteral("CancelExport"));
    cancelButton->setAutoDefault(false);
    statusBar->addPermanentWidget(cancelButton);
    cancelButton->hide();
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        if (m_export)
            m_export->cancel = true;
    });

    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(ProgressIntervalMs);
    connect(m_progressTimer, &QTimer::timeout, this, &TableActions::showExportProgress);

    QHeaderView *header = table->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, &TableActions::sortByColumn);
    // Rows that change bring back log order, and make a sort still running stale.
    auto backToLogOrder = [this] {
        m_sortColumn = -1;
        if (m_sort)
            m_sort->cancel = true;
        showSortIndicator();
    };
    connect(table->model(), &QAbstractItemModel::modelReset, this, backToLogOrder);
    connect(table->model(), &QAbstractItemModel::rowsInserted, this, backToLogOrder);
}

TableActions::~TableActions()
{
    if (m_sort)
        m_sort->cancel = true;
    if (m_export)
        m_export->cancel = true;
    for (QThread *thread : m_threads) {
        thread->wait();
        delete thread;
    }
}

void TableActions::copyLinesInSlices(bool logOrder, std::function<bool()> wanted,
                                     std::function<void(std::vector<qint64> &&)> done,
                                     std::function<void()> dropped)
{
    struct Copy
    {
        std::vector<qint64> lines;
        quint64 generation = 0;
        int total = 0;
        std::function<void()> step; // holds the copy only weakly; each scheduled slice holds it
    };
    auto copy = std::make_shared<Copy>();
    copy->generation = model()->rowsGeneration();
    copy->total = model()->rowCount();
    copy->lines.reserve(size_t(copy->total)); // reserved only: pages are touched slice by slice
    auto schedule = [this](const std::shared_ptr<Copy> &held) {
        QTimer::singleShot(0, this, [held] { held->step(); });
    };
    copy->step = [this, weak = std::weak_ptr<Copy>(copy), schedule, logOrder, wanted = std::move(wanted),
                  done = std::move(done), dropped = std::move(dropped)] {
        const std::shared_ptr<Copy> held = weak.lock();
        const LogTableModel *table = model();
        if (!held)
            return;
        if (table->rowsGeneration() != held->generation || !wanted()) {
            dropped(); // the copy ends with the last slice that holds it
            return;
        }
        QElapsedTimer slice;
        slice.start();
        int row = int(held->lines.size());
        while (row < held->total && slice.elapsed() < CopySliceMs) {
            const int end = std::min(held->total, row + CopyStepRows);
            for (; row < end; ++row)
                held->lines.push_back(logOrder ? table->logOrderLineOf(row) : table->lineOf(row));
        }
        if (row < held->total)
            schedule(held);
        else
            done(std::move(held->lines));
    };
    schedule(copy);
}

LogTableModel *TableActions::model() const
{
    return static_cast<LogTableModel *>(m_table->model());
}

bool TableActions::busy() const
{
    return m_sort || m_export;
}

void TableActions::setPanelText(const QString &text)
{
    if (m_status) {
        m_status->setText(text);
        m_lastPanelText = text;
    }
}

bool TableActions::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        copyRows(false);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void TableActions::copyRows(bool withCaptions)
{
    const LogTableModel *table = model();
    qint64 total = 0;
    const std::vector<int> rows = selectedRows(m_table->selectionModel()->selection(), MaxCopyRows, total);
    QString text;
    if (withCaptions)
        text = table->columns().join(u'\t') + u'\n';
    const int columns = table->columnCount();
    const QHash<qint64, QString> &edited = table->editedCaptions();
    // A table that never showed a log's rows has no store, and no row to read from one.
    const LogStorePtr store = rows.empty() ? nullptr : table->store();
    std::optional<LineReader> reader;
    std::optional<FieldBlockCursor> blocks;
    if (store) {
        reader.emplace(store->reader());
        blocks.emplace(*store);
    }
    for (const int row : rows) {
        const qint64 line = table->lineOf(row);
        const std::string_view bytes = reader->line(line);
        const FieldBlock &block = blocks->at(line);
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                text += u'\t';
            const auto caption = c == 0 ? edited.constFind(line) : edited.cend();
            const bool logged = c == 0 || c < table->fieldCount();
            text += caption != edited.cend() ? *caption : logged ? textOfUtf8(fieldValue(bytes, block, c)) : QString();
        }
        text += u'\n';
    }
    QApplication::clipboard()->setText(text);
    if (total > qint64(rows.size()))
        setPanelText(UiTexts::CopyCapped.arg(rows.size()).arg(total));
}

void TableActions::sortByColumn(int column)
{
    LogTableModel *table = model();
    // A sort that replaces one still shown as running takes over what the panel said before it.
    QString panelBefore = m_status ? m_status->text() : QString();
    if (m_sort && panelBefore == UiTexts::Sorting && m_lastPanelText == UiTexts::Sorting)
        panelBefore = m_sort->panelBefore;
    if (m_sort)
        m_sort->cancel = true;
    m_sort.reset();

    // A first click sorts, a second reverses, a third goes back to the log's order.
    if (column != m_sortColumn) {
        m_sortColumn = column;
        m_sortOrder = SortOrder::Ascending;
    } else if (m_sortOrder == SortOrder::Ascending) {
        m_sortOrder = SortOrder::Descending;
    } else {
        m_sortColumn = -1;
    }
    if (m_sortColumn < 0 || !table->store()) {
        table->setRowOrder(table->rowsGeneration(), {});
        m_sortColumn = -1;
        showSortIndicator();
        Q_EMIT sortEnded();
        return;
    }

    auto job = std::make_shared<SortJob>();
    job->store = table->store();
    job->column = m_sortColumn;
    job->fieldCount = table->fieldCount();
    job->order = m_sortOrder;
    job->generation = table->rowsGeneration();
    job->panelBefore = panelBefore;
    m_sort = job;
    setPanelText(UiTexts::Sorting);
    copyLinesInSlices(
            true, [job] { return !job->cancel; },
            [this, job](std::vector<qint64> &&lines) {
                job->lines = std::move(lines);
                startSort(job);
            },
            [this, job] {
                job->result.cancelled = true;
                sortLanded(job);
            });
}

void TableActions::startSort(const std::shared_ptr<SortJob> &job)
{
    QThread *thread = QThread::create([job] {
        job->result = sortLines(*job->store, std::move(job->lines), job->column, job->fieldCount, job->order,
                                &job->cancel);
    });
    m_threads.push_back(thread);
    connect(thread, &QThread::finished, this, [this, thread, job] {
        std::erase(m_threads, thread);
        thread->deleteLater();
        sortLanded(job);
    });
    thread->start();
}

void TableActions::sortLanded(const std::shared_ptr<SortJob> &job)
{
    // The panel's "sorting" belongs to the sort running now: one that was replaced leaves it be.
    if ((!m_sort || m_sort == job) && m_status && m_status->text() == UiTexts::Sorting
        && m_lastPanelText == UiTexts::Sorting)
        setPanelText(job->panelBefore);
    if (m_sort == job) {
        m_sort.reset();
        if (!job->result.cancelled && model()->setRowOrder(job->generation, std::move(job->result.lines))) {
            // The selection named rows by place; after the sort those places hold other rows.
            m_table->selectionModel()->clearSelection();
            m_table->scrollToTop();
            showSortIndicator();
        }
    }
    Q_EMIT sortEnded();
}

void TableActions::showSortIndicator()
{
    QHeaderView *header = m_table->horizontalHeader();
    if (m_sortColumn < 0 || !model()->isReordered()) {
        header->setSortIndicatorShown(false);
        return;
    }
    header->setSortIndicator(m_sortColumn,
                             m_sortOrder == SortOrder::Ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    header->setSortIndicatorShown(true);
}

void TableActions::exportTable()
{
    if (m_export)
        return;
    const std::optional<QString> path = dialogs().chooseExportFile(m_table->window());
    if (!path)
        return;
    const LogTableModel *table = model();
    auto job = std::make_shared<ExportJob>();
    job->table = { table->store(), table->fieldCount(), table->columns(), {}, table->editedCaptions() };
    job->path = *path;
    job->panelBefore = m_status ? m_status->text() : QString();
    m_export = job;
    exportAction->setEnabled(false);
    cancelButton->show();
    job->rows = table->rowCount();
    showExportProgress();
    m_progressTimer->start();
    copyLinesInSlices(
            false, [job] { return !job->cancel; },
            [this, job](std::vector<qint64> &&lines) {
                job->table.lines = std::move(lines);
                startExport(job);
            },
            [this, job] {
                job->result.outcome = ExportOutcome::Cancelled;
                exportLanded(job);
            });
}

void TableActions::startExport(const std::shared_ptr<ExportJob> &job)
{
    QThread *thread = QThread::create([job] {
        job->result = exportCsv(job->table, job->path, job->cancel, job->rowsWritten);
    });
    m_threads.push_back(thread);
    connect(thread, &QThread::finished, this, [this, thread, job] {
        std::erase(m_threads, thread);
        thread->deleteLater();
        exportLanded(job);
    });
    thread->start();
}

void TableActions::showExportProgress()
{
    if (!m_export || !m_status)
        return;
    // Another command has written its own result into the panel meanwhile: that one stays.
    if (!m_lastPanelText.isEmpty() && m_status->text() != m_lastPanelText && m_export->rowsWritten > 0)
        return;
    setPanelText(UiTexts::ExportProgress.arg(m_export->rowsWritten.load()).arg(m_export->rows));
}

void TableActions::exportLanded(const std::shared_ptr<ExportJob> &job)
{
    m_progressTimer->stop();
    m_export.reset();
    exportAction->setEnabled(true);
    cancelButton->hide();
    switch (job->result.outcome) {
    case ExportOutcome::Written:
        setPanelText(UiTexts::ExportDone.arg(job->rowsWritten.load()).arg(job->path));
        break;
    case ExportOutcome::Cancelled:
        setPanelText(UiTexts::ExportCancelled);
        break;
    case ExportOutcome::Failed:
        setPanelText(job->panelBefore);
        showErrorBox(job->result.error);
        break;
    }
    Q_EMIT exportEnded();
}
