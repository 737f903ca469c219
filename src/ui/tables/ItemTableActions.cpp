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
#include <QTableView>

#include <algorithm>

ItemTableActions::ItemTableActions(QTableView *table, QLabel *status)
    : QObject(table), m_table(table), m_status(status)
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

ItemTableActions *ItemTableActions::of(QTableView *table)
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

QList<int> ItemTableActions::shownColumns() const
{
    // In the order the header shows them, hidden ones left out.
    const QHeaderView *header = m_table->horizontalHeader();
    QList<int> columns;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        if (!m_table->isColumnHidden(column))
            columns.append(column);
    }
    return columns;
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
    const QAbstractItemModel *model = m_table->model();
    QStringList result;
    for (const int column : shownColumns()) {
        const QModelIndex index = model->index(row, column, m_table->rootIndex());
        const QVariant whole = index.data(WholeTextRole);
        result.append(whole.isValid() ? whole.toString() : index.data(Qt::DisplayRole).toString());
    }
    return result;
}

void ItemTableActions::copyRows(bool withCaptions)
{
    QList<int> rows;
    for (const QItemSelectionRange &range : m_table->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.append(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    QString text;
    if (withCaptions)
        text = captions().join(u'\t') + u'\n';
    for (const int row : rows)
        text += cells(row).join(u'\t') + u'\n';
    QApplication::clipboard()->setText(text);
}

void ItemTableActions::exportTable()
{
    const std::optional<QString> path = dialogs().chooseExportFile(m_table->window());
    if (!path)
        return;
    QList<QStringList> rows;
    const int count = m_table->model()->rowCount(m_table->rootIndex());
    rows.reserve(count);
    for (int row = 0; row < count; ++row)
        rows.append(cells(row));
    const ExportResult result = exportCsvRows(captions(), rows, *path);
    if (result.outcome != ExportOutcome::Written) {
        showErrorBox(result.error);
        return;
    }
    if (m_status)
        m_status->setText(UiTexts::ExportDone.arg(count).arg(*path));
}
