#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Lets go of shared objects on a thread of its own: giving a gigabyte back to the system takes
// milliseconds that are no business of the thread that drops it. One thread for the whole life of
// the object, started by the first hand-over.
class BackgroundRelease
{
public:
    BackgroundRelease() = default;
    BackgroundRelease(const BackgroundRelease &) = delete;
    BackgroundRelease &operator=(const BackgroundRelease &) = delete;
    // Lets go of what is still pending, then ends the thread.
    ~BackgroundRelease();

    // Takes over `object`; its destructor, when this was its last owner, runs on the thread, or
    // here when no thread can be had. Never throws.
    void release(std::shared_ptr<const void> object) noexcept;

    // Returns once everything handed over so far has been let go of.
    void waitIdle();

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<std::shared_ptr<const void>> m_pending;
    bool m_releasing = false;
    bool m_stop = false;
    std::thread m_thread;
};
