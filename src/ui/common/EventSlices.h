#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

// Long loops over a log hand the window its pending events once per short slice of work, not after
// every line: one round costs about a microsecond even with nothing pending, which is seconds per
// gigabyte when paid per line.
class EventSlices
{
public:
    // Work between two rounds of event processing, well below what a user notices, leaving room
    // for a paint of a big table in the round after it.
    static constexpr qint64 SliceMs = 20;

    EventSlices() { m_timer.start(); }

    // Whether the current slice has used up its time.
    bool due() const { return m_timer.elapsed() >= SliceMs; }

    // Processes the pending window events and starts a new slice.
    void yield()
    {
        QCoreApplication::processEvents();
        m_timer.restart();
    }

private:
    QElapsedTimer m_timer;
};
