#pragma once

#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QWidget>

// Holds back the paints of a widget from start() to end(), or to its own end however a command
// leaves: a long command shows what it has so far, then the rest at once.
class PaintPause
{
public:
    explicit PaintPause(QWidget *widget) : m_widget(widget) {}
    ~PaintPause() { end(); }
    PaintPause(const PaintPause &) = delete;
    PaintPause &operator=(const PaintPause &) = delete;

    void start()
    {
        if (!m_paused && m_widget && m_widget->updatesEnabled()) {
            m_widget->setUpdatesEnabled(false);
            m_paused = true;
        }
    }
    // Whether paints were held back (the widget has one to come).
    bool end()
    {
        if (!m_paused)
            return false;
        m_paused = false;
        if (m_widget)
            m_widget->setUpdatesEnabled(true);
        return true;
    }

private:
    QPointer<QWidget> m_widget;
    bool m_paused = false;
};

// Holds back the layout that a table does after each batch of rows it is given, from start() to
// end() or to its own end: that layout walks the position of every row, tens of milliseconds at
// millions of rows, in each round of events while rows arrive. The table is laid out once at the
// end, so its scroll bar then covers every row.
class RowLayoutPause
{
public:
    explicit RowLayoutPause(QTableView *table) : m_table(table) {}
    ~RowLayoutPause() { end(); }
    RowLayoutPause(const RowLayoutPause &) = delete;
    RowLayoutPause &operator=(const RowLayoutPause &) = delete;

    void start()
    {
        // The table lays itself out when its row header reports a new count.
        if (!m_paused && m_table && !m_table->verticalHeader()->signalsBlocked()) {
            m_table->verticalHeader()->blockSignals(true);
            m_paused = true;
        }
    }
    void end()
    {
        if (!m_paused)
            return;
        m_paused = false;
        if (m_table) {
            m_table->verticalHeader()->blockSignals(false);
            m_table->doItemsLayout();
        }
    }

private:
    QPointer<QTableView> m_table;
    bool m_paused = false;
};
