#include "ui/common/WorkerThreads.h"

#include <QThread>

#include <atomic>
#include <memory>

WorkerThreads::WorkerThreads(QObject *parent) : QObject(parent) { }

WorkerThreads::~WorkerThreads()
{
    for (QThread *thread : std::as_const(m_threads)) {
        thread->wait();
        delete thread;
    }
}

namespace {

// What a finished work hands to the window's thread: the work itself, with all it captured, and the
// function that shows its result. The event queue's lock orders the work before both, but inside
// Qt, where a thread checker cannot see it; the flag says the same in our own code. The worker sets
// it when the work is done, and the window's thread reads it before it lands the result or lets go
// of the work, whichever way the handover goes (run, or dropped with the queue).
struct Handover
{
    std::atomic<bool> done { false };
    WorkerThreads::Work work;
    std::function<void()> landing;

    bool arrived() const { return done.load(std::memory_order_acquire); }
    ~Handover() { (void)arrived(); }
};

} // namespace

void WorkerThreads::run(Work work)
{
    auto handover = std::make_shared<Handover>();
    handover->work = std::move(work);
    QThread *thread = QThread::create([this, handover = std::move(handover)]() mutable {
        handover->landing = handover->work();
        handover->done.store(true, std::memory_order_release);
        // Queued to the window's thread with the work, and taken out of the queued call there: Qt
        // may let go of the call itself on this thread, when the window ran it before the queueing
        // returned here.
        QMetaObject::invokeMethod(
                this,
                [handover = std::move(handover)]() mutable {
                    const std::shared_ptr<Handover> here = std::move(handover);
                    if (here->arrived() && here->landing)
                        here->landing();
                },
                Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, this, [this, thread] {
        m_threads.removeOne(thread);
        thread->deleteLater();
    });
    m_threads.append(thread);
    thread->start();
}
