#include "core/base/BackgroundRelease.h"

BackgroundRelease::~BackgroundRelease()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundRelease::release(std::shared_ptr<const void> object) noexcept
{
    if (!object)
        return;
    try {
        std::lock_guard lock(m_mutex);
        // The thread first: an object queued for a thread that never came would be waited for
        // for ever.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        m_pending.push_back(std::move(object));
    } catch (...) {
        // No thread or no room for the queue: the object goes here, once the lock is let go.
        object.reset();
        return;
    }
    m_wake.notify_one();
}

void BackgroundRelease::waitIdle()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_pending.empty() && !m_releasing; });
}

void BackgroundRelease::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_pending.empty(); });
        if (m_pending.empty())
            return; // only when stopping
        std::vector<std::shared_ptr<const void>> batch;
        batch.swap(m_pending);
        m_releasing = true;
        lock.unlock();
        batch.clear(); // the destructors run here, outside the lock
        lock.lock();
        m_releasing = false;
        m_idle.notify_all();
    }
}
