#include "ui/form/LogLoadRun.h"

#include "core/base/Failure.h"
#include "core/store/LogSources.h"
#include "ui/common/UiTexts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <memory>
#include <thread>

namespace {

// How often the window looks at the load: often enough for a smooth percentage, rarely enough to
// cost nothing.
constexpr int PollMs = 40;

// What the worker and the window share; it outlives whichever of the two ends last.
struct SharedLoad
{
    LoadProgress progress;
    std::atomic<bool> cancel { false };
    std::atomic<bool> finished { false };
    LoadResult result;
};

} // namespace

LoadResult LogLoadRun::run(const QStringList &paths, QLabel *panel)
{
    m_running = true;
    m_cancelled = false;
    // The log replaced by the last load is gone before another one comes: never three at once.
    m_release.waitIdle();
    auto shared = std::make_shared<SharedLoad>();
    QEventLoop loop;
    std::thread worker([shared, paths, &loop] {
        try {
            shared->result = loadLogFiles(paths, &shared->progress, &shared->cancel);
        } catch (...) {
            // Nothing may leave a thread; the load reports no more than running out of memory.
            shared->result = { nullptr, outOfMemoryFailure().message() };
        }
        shared->finished.store(true, std::memory_order_release);
        // Ends the wait at once; should the loop not run yet, the poll below sees the end instead.
        // The loop outlives this thread: run joins it before returning.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    // The loading text is painted, and what is pending runs, however short the load: while the
    // worker reads, not before, as a paint of the window takes a few milliseconds.
    QCoreApplication::processEvents();

    QTimer poll;
    poll.setInterval(PollMs);
    int shownPercent = -1;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (shared->finished.load(std::memory_order_acquire)) {
            loop.quit();
            return;
        }
        const qint64 total = shared->progress.total.load(std::memory_order_relaxed);
        const qint64 done = shared->progress.done.load(std::memory_order_relaxed);
        const int percent = total > 0 ? int(qMin<qint64>(100, done * 100 / total)) : 0;
        if (panel && percent != shownPercent) {
            shownPercent = percent;
            panel->setText(UiTexts::LoadingPercent.arg(percent));
        }
    });
    poll.start();
    if (!shared->finished.load(std::memory_order_acquire))
        loop.exec();
    poll.stop();
    // The loop also ends when the application quits: the load is of no use any more.
    if (!shared->finished.load(std::memory_order_acquire)) {
        shared->cancel.store(true);
        m_cancelled = true;
    }
    worker.join();
    m_running = false;
    if (m_cancelled)
        return { nullptr, {} };
    return std::move(shared->result);
}
