#include "ui/tables/TableMenu.h"

#include "ui/common/UiTexts.h"

#include <QAction>
#include <QKeySequence>
#include <QAbstractItemView>

TableMenu addTableMenu(QAbstractItemView *table)
{
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TableMenu menu;
    menu.copy = new QAction(UiTexts::CopyRows, table);
    menu.copy->setShortcut(QKeySequence::Copy);
    menu.copy->setShortcutContext(Qt::WidgetShortcut);
    menu.copyWithCaptions = new QAction(UiTexts::CopyRowsWithCaptions, table);
    menu.exportRows = new QAction(UiTexts::ExportRows, table);
    table->addActions({ menu.copy, menu.copyWithCaptions, menu.exportRows });
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    return menu;
}
