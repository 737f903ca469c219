#include "ui/tables/ItemTableActions.h"

#include "core/tables/CsvExport.h"
#include "ui/common/Dialogs.h"
#include "ui/common/UiTexts.h"
#include "ui/tables/TableMenu.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSet>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

ItemTableActions::ItemTableActions(QAbstractItemView *table, QLabel *status)
    : QObject(table), m_table(table), m_tree(qobject_cast<QTreeView *>(table)), m_status(status)
{
    setObjectName(table->objectName() + QStringLiteral("Actions"));
    const TableMenu menu = addTableMenu(table);
    copyAction = menu.copy;
    copyWithCaptionsAction = menu.copyWithCaptions;
    exportAction = menu.exportRows;
    connect(copyAction, &QAction::triggered, this, [this] { copyRows(false); });
    connect(copyWithCaptionsAction, &QAction::triggered, this, [this] { copyRows(true); });
    connect(exportAction, &QAction::triggered, this, &ItemTableActions::exportTable);
    // Ctrl+C reaches the table as a key press when no shortcut takes it first; the view's own copy
    // would take only the current cell.
    table->installEventFilter(this);
}

ItemTableActions::~ItemTableActions()
{
    if (m_export)
        m_export->cancel = true;
}

void ItemTableActions::setRowSource(std::function<RowSource()> source)
{
    m_rowSource = std::move(source);
}

ItemTableActions *ItemTableActions::of(QAbstractItemView *table)
{
    return table ? table->findChild<ItemTableActions *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool ItemTableActions::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Copy)) {
        copyRows(false);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QHeaderView *ItemTableActions::header() const
{
    return m_tree ? m_tree->header() : static_cast<QTableView *>(m_table)->horizontalHeader();
}

bool ItemTableActions::isColumnHidden(int column) const
{
    return m_tree ? m_tree->isColumnHidden(column) : static_cast<QTableView *>(m_table)->isColumnHidden(column);
}

QList<int> ItemTableActions::shownColumns() const
{
    // In the order the header shows them, hidden ones left out.
    const QHeaderView *shown = header();
    QList<int> columns;
    for (int visual = 0; visual < shown->count(); ++visual) {
        const int column = shown->logicalIndex(visual);
        if (!isColumnHidden(column))
            columns.append(column);
    }
    return columns;
}

QModelIndexList ItemTableActions::allRows() const
{
    const QAbstractItemModel *model = m_table->model();
    QModelIndexList rows;
    // Depth first, each node before its children; a table's rows have none.
    QModelIndexList pending { m_table->rootIndex() };
    while (!pending.isEmpty()) {
        const QModelIndex parent = pending.takeLast();
        if (parent != m_table->rootIndex())
            rows.append(parent);
        if (!m_tree && parent != m_table->rootIndex())
            continue;
        for (int row = model->rowCount(parent) - 1; row >= 0; --row)
            pending.append(model->index(row, 0, parent));
    }
    return rows;
}

QModelIndexList ItemTableActions::selectedRows() const
{
    QList<int> rows;
    QSet<QModelIndex> nodes;
    for (const QItemSelectionRange &range : m_table->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (m_tree)
                nodes.insert(range.model()->index(row, 0, range.parent()));
            else
                rows.append(row);
        }
    }
    if (m_tree) {
        // In the order the tree shows them.
        QModelIndexList ordered;
        for (const QModelIndex &node : allRows()) {
            if (nodes.contains(node))
                ordered.append(node);
        }
        return ordered;
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QModelIndexList result;
    result.reserve(rows.size());
    for (const int row : std::as_const(rows))
        result.append(m_table->model()->index(row, 0, m_table->rootIndex()));
    return result;
}

QStringList ItemTableActions::captions() const
{
    QStringList result;
    for (const int column : shownColumns())
        result.append(m_table->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
    return result;
}

QStringList ItemTableActions::cells(int row) const
{
    return cells(m_table->model()->index(row, 0, m_table->rootIndex()));
}

QStringList ItemTableActions::cells(const QModelIndex &row) const
{
    QStringList result;
    for (const int column : shownColumns()) {
        const QModelIndex index = row.siblingAtColumn(column);
        const QVariant whole = index.data(WholeTextRole);
        result.append(whole.isValid() ? whole.toString() : index.data(Qt::DisplayRole).toString());
    }
    return result;
}

void ItemTableActions::copyRows(bool withCaptions)
{
    QString text;
    if (withCaptions)
        text = captions().join(u'\t') + u'\n';
    for (const QModelIndex &row : selectedRows())
        text += cells(row).join(u'\t') + u'\n';
    QApplication::clipboard()->setText(text);
}

void ItemTableActions::exportTable()
{
    const std::optional<QString> path = dialogs().chooseExportFile(m_table->window());
    if (!path)
        return;
    if (m_rowSource) {
        exportOnWorker(*path);
        return;
    }
    QList<QStringList> rows;
    const QModelIndexList shown = allRows();
    const qsizetype count = shown.size();
    rows.reserve(count);
    for (const QModelIndex &row : shown)
        rows.append(cells(row));
    const ExportResult result = exportCsvRows(captions(), rows, *path);
    if (result.outcome != ExportOutcome::Written) {
        showErrorBox(result.error);
        return;
    }
    if (m_status)
        m_status->setText(UiTexts::ExportDone.arg(count).arg(*path));
}

void ItemTableActions::exportOnWorker(const QString &path)
{
    if (m_export)
        return;
    auto job = std::make_shared<ExportJob>();
    RowSource source = m_rowSource();
    job->count = source.count;
    m_export = job;
    exportAction->setEnabled(false);
    if (!m_progressTimer) {
        m_progressTimer = new QTimer(this);
        m_progressTimer->setInterval(200);
        connect(m_progressTimer, &QTimer::timeout, this, [this] {
            if (m_export && m_status)
                m_status->setText(UiTexts::ExportProgress.arg(m_export->written.load()).arg(m_export->count));
        });
    }
    if (m_status)
        m_status->setText(UiTexts::ExportProgress.arg(0).arg(job->count));
    m_progressTimer->start();
    m_workers.run([this, job, path, captions = captions(), columns = shownColumns(),
                   cells = std::move(source.cells)]() -> std::function<void()> {
        const ExportResult result = exportCsvRowSource(
                captions, job->count, [&](qint64 row) { return cells(row, columns); }, path, job->cancel, job->written);
        return [this, job, path, result] {
            m_export.reset();
            m_progressTimer->stop();
            exportAction->setEnabled(true);
            if (result.outcome == ExportOutcome::Failed)
                showErrorBox(result.error);
            else if (result.outcome == ExportOutcome::Written && m_status)
                m_status->setText(UiTexts::ExportDone.arg(job->count).arg(path));
        };
    });
}
