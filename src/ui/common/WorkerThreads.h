#pragma once

#include <QList>
#include <QObject>

#include <functional>

class QThread;

// The worker threads of one page. Each runs a piece of work off the window's thread and hands the
// function that shows its result back to the window's thread. The work itself goes back with it:
// what it captured (a job and the log it reads) is let go on the window's thread, after the result,
// so that no worker is ever the last holder of a log the window has read.
class WorkerThreads : public QObject
{
    Q_OBJECT

public:
    // The work returns what runs on the window's thread when it is done.
    using Work = std::function<std::function<void()>()>;

    // A page holds it as its last member, so that its threads end before the rest of the page goes.
    explicit WorkerThreads(QObject *parent = nullptr);
    // Waits for every thread that still runs: their results are dropped.
    ~WorkerThreads() override;

    void run(Work work);
    // No thread of this page runs, and none holds what its work captured.
    bool idle() const { return m_threads.isEmpty(); }

private:
    QList<QThread *> m_threads;
};
