#pragma once

#include <QPointer>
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
