#pragma once

#include "core/store/LogStore.h"

#include <QObject>

#include <functional>

class QTimer;
class QWidget;

// Tells the user, once per loaded log, that the files of a log kept on disk were changed or could
// not be read since the load, and repaints the window so that the rows that are lost show empty.
// Everything happens on the window's thread: it polls the store's flag, which the readers on any
// thread set, rather than taking a call from a reader's thread, where the window may be gone.
class LogChangeWatch : public QObject
{
    Q_OBJECT

public:
    // How often the flag is looked at while no command runs, in milliseconds.
    static constexpr int PollMs = 300;

    // Watches for `window`, whose item views repaint after the box; no box shows while `busy` says
    // that work is under way (a load).
    LogChangeWatch(QWidget *window, std::function<bool()> busy);

    // Watches `store` from now on, as a new load does, and forgets any box shown for the last one.
    // A store in memory, or none, is never watched: its text cannot change.
    void watch(const LogStorePtr &store);
    // Holds the box back while a command runs.
    void hold() { ++m_holds; }
    // Ends a hold(), then looks at once, so the box follows the command that found the change.
    void release();
    // Shows the box now when the watched log has changed, none was shown for it yet and nothing
    // stands in the way: a command running, a modal dialog open, or `busy`.
    void check();

private:
    QWidget *m_window;
    std::function<bool()> m_busy;
    QTimer *m_poll;
    LogStorePtr m_store; // null when nothing is watched: in memory, or the box was shown
    int m_holds = 0;
    bool m_showing = false;
};
