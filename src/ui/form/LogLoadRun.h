#pragma once

#include "core/base/BackgroundRelease.h"
#include "core/store/LogSources.h"
#include "core/store/LogStore.h"

#include <QStringList>

class QLabel;

// Runs the load of a set of logs on a worker thread while the window's events go on, one load at
// a time. The worker reads only the files and builds a store of its own; the store reaches the
// window on the window's thread, when run returns.
class LogLoadRun
{
public:
    // Whether a load runs now.
    bool running() const { return m_running; }
    // Whether the last load was given up because the application is ending.
    bool cancelled() const { return m_cancelled; }

    // Loads `paths` (loadLogFiles) and waits in a local event loop, so the window repaints and runs
    // commands meanwhile; `panel` shows the loading text with the percentage of bytes read. Returns
    // what the load gave. When the application quits meanwhile, the load is given up.
    LoadResult run(const QStringList &paths, QLabel *panel);

    // Lets go of a log that was replaced, off the caller's thread: its memory goes back to the
    // system while the window shows the new one. A worker that read the log gives its work and
    // its hold on the log back on the window's thread, and the hand-over here takes a lock:
    // whoever lets go last, that comes after every reader in an order ThreadSanitizer follows.
    void release(LogStorePtr replaced) noexcept { m_release.release(std::move(replaced)); }

private:
    BackgroundRelease m_release;
    bool m_running = false;
    bool m_cancelled = false;
};
