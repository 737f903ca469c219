#include "ui/common/WorkerThreads.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

void waitUntilIdle(const WorkerThreads &workers)
{
    QElapsedTimer clock;
    clock.start();
    while (!workers.idle() && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// What a worker captured (a job and the log it reads) is let go on the window's thread, after its
// result was shown there, whether or not the window still wanted the result.
TEST(WorkerThreads, ResultAndCapturesLandOnTheWindowsThread)
{
    QThread *window = QThread::currentThread();
    QThread *ranOn = nullptr;
    QThread *landedOn = nullptr;
    QThread *releasedOn = nullptr;
    bool releasedAfterLanding = false;
    {
        WorkerThreads workers;
        auto log = std::shared_ptr<int>(new int(7), [&](int *value) {
            releasedOn = QThread::currentThread();
            releasedAfterLanding = landedOn != nullptr;
            delete value;
        });
        workers.run([&, log]() -> std::function<void()> {
            ranOn = QThread::currentThread();
            return [&, value = *log] { landedOn = value == 7 ? QThread::currentThread() : nullptr; };
        });
        log.reset(); // the worker holds the only reference now
        waitUntilIdle(workers);
        EXPECT_TRUE(workers.idle());
        QCoreApplication::processEvents(); // the deleteLater of the ended thread
    }
    EXPECT_NE(ranOn, window);
    EXPECT_EQ(landedOn, window);
    EXPECT_EQ(releasedOn, window);
    EXPECT_TRUE(releasedAfterLanding);
}

// Destroyed while a thread still runs: it waits for it, and the result is dropped, not shown.
TEST(WorkerThreads, DestroyedWhileWorkingWaitsAndDropsTheResult)
{
    std::atomic<bool> started = false;
    std::atomic<bool> finished = false;
    bool landed = false;
    {
        WorkerThreads workers;
        workers.run([&]() -> std::function<void()> {
            started = true;
            QThread::msleep(200);
            finished = true;
            return [&] { landed = true; };
        });
        while (!started)
            QThread::msleep(1);
    }
    EXPECT_TRUE(finished);
    QCoreApplication::processEvents();
    EXPECT_FALSE(landed);
}

} // namespace
