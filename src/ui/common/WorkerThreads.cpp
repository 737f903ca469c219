#include "ui/common/WorkerThreads.h"

#include <QThread>

WorkerThreads::WorkerThreads(QObject *parent) : QObject(parent) { }

WorkerThreads::~WorkerThreads()
{
    for (QThread *thread : std::as_const(m_threads)) {
        thread->wait();
        delete thread;
    }
}

void WorkerThreads::run(Work work)
{
    QThread *thread = QThread::create([this, work = std::move(work)]() mutable {
        std::function<void()> landing = work();
        // Queued to the window's thread with the work, so both are destroyed there.
        QMetaObject::invokeMethod(
                this,
                [work = std::move(work), landing = std::move(landing)] {
                    if (landing)
                        landing();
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
