#pragma once

class QAction;
class QAbstractItemView;

// The context menu that every table of the window carries, in this order: copy (Ctrl+C while the
// table has the focus), copy with the column captions, export. The table owns the entries.
struct TableMenu
{
    QAction *copy = nullptr;
    QAction *copyWithCaptions = nullptr;
    QAction *exportRows = nullptr;
};

// Lets `table` select several rows and gives it the menu; the caller connects the entries.
TableMenu addTableMenu(QAbstractItemView *table);
