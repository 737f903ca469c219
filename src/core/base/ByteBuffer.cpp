#include "core/base/ByteBuffer.h"

#include "core/base/Failure.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

qint64 pageSize()
{
    static const qint64 size = sysconf(_SC_PAGESIZE);
    return size;
}

qint64 roundToPages(qint64 bytes)
{
    const qint64 page = pageSize();
    return (bytes + page - 1) / page * page;
}

// `data`, a mapping of `bytes`, grown to `grown` bytes, moved if it must be; MAP_FAILED if it cannot.
void *grownMapping(char *data, qint64 bytes, qint64 grown)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer follows mmap and munmap but not mremap: a range that mremap leaves keeps the
    // record of its old reads, and a later mapping there would be reported racing with them.
    void *memory = mmap(nullptr, size_t(grown), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
        std::memcpy(memory, data, size_t(bytes));
        munmap(data, size_t(bytes));
    }
    return memory;
#else
    return mremap(data, size_t(bytes), size_t(grown), MREMAP_MAYMOVE);
#endif
}

// Mappings from this size on are given back on a thread of their own.
constexpr qint64 UnmappedApart = 32 * 1024 * 1024;

// Gives big mappings back to the system on a thread of its own: unmapping a gigabyte of small pages
// takes tens of milliseconds, which a window that replaces its log should not wait for.
class Unmapper
{
public:
    static Unmapper &instance()
    {
        // Never destroyed: its thread may still wait for work while the process ends.
        static Unmapper *const unmapper = [] {
            auto *created = new Unmapper;
            // A child of fork() has the lock as it was and no thread: it starts its own.
            pthread_atfork([] { unmapper->m_mutex.lock(); }, [] { unmapper->m_mutex.unlock(); },
                           [] {
                               unmapper->m_started = false;
                               unmapper->m_busy = false;
                               unmapper->m_mutex.unlock();
                           });
            return created;
        }();
        return *unmapper;
    }

    // False when there is no thread for it: the caller unmaps the mapping itself.
    bool take(void *data, size_t bytes) noexcept
    {
        try {
            std::unique_lock lock(m_mutex);
            if (!m_started) {
                std::thread([this] { run(); }).detach();
                m_started = true;
            }
            m_queue.emplace_back(data, bytes);
        } catch (...) {
            return false;
        }
        m_wake.notify_one();
        return true;
    }

    // Waits until every mapping taken so far is given back.
    void drain()
    {
        std::unique_lock lock(m_mutex);
        if (!m_started) {
            // No thread (in a child of fork()): what it had to give back goes here.
            for (const auto &[data, bytes] : m_queue)
                munmap(data, bytes);
            m_queue.clear();
            return;
        }
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    }

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return !m_queue.empty(); });
            const auto [data, bytes] = m_queue.back();
            m_queue.pop_back();
            m_busy = true;
            lock.unlock();
            munmap(data, bytes);
            lock.lock();
            m_busy = false;
            if (m_queue.empty())
                m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<std::pair<void *, size_t>> m_queue;
    bool m_busy = false;
    bool m_started = false;
};

} // namespace

void waitForReleasedBuffers()
{
    Unmapper::instance().drain();
}

// Huge pages cut the cost of touching fresh memory by about a third on big logs.
void adviseHugePages(void *data, qint64 bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr quintptr hugePage = 2 * 1024 * 1024;
    const quintptr first = (quintptr(data) + hugePage - 1) & ~(hugePage - 1);
    const quintptr end = (quintptr(data) + quintptr(std::max<qint64>(bytes, 0))) & ~(hugePage - 1);
    if (end > first)
        madvise(reinterpret_cast<void *>(first), size_t(end - first), MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(bytes);
#endif
}

void releasePages(void *data, qint64 bytes)
{
    const quintptr page = quintptr(pageSize());
    const quintptr first = (quintptr(data) + page - 1) & ~(page - 1);
    const quintptr end = (quintptr(data) + quintptr(std::max<qint64>(bytes, 0))) & ~(page - 1);
    if (end > first)
        madvise(reinterpret_cast<void *>(first), size_t(end - first), MADV_DONTNEED);
}

ByteBuffer::ByteBuffer(qint64 size)
{
    resize(size);
}

ByteBuffer::~ByteBuffer()
{
    release();
}

ByteBuffer::ByteBuffer(ByteBuffer &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0))
{
}

ByteBuffer &ByteBuffer::operator=(ByteBuffer &&other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

ByteBuffer ByteBuffer::fromBytes(std::string_view bytes)
{
    ByteBuffer buffer;
    buffer.append(bytes);
    return buffer;
}

void ByteBuffer::release() noexcept
{
    if (m_data && (m_capacity < UnmappedApart || !Unmapper::instance().take(m_data, size_t(m_capacity))))
        munmap(m_data, size_t(m_capacity));
    m_data = nullptr;
    m_size = m_capacity = 0;
}

void ByteBuffer::reserve(qint64 capacity)
{
    if (capacity <= m_capacity)
        return;
    if (capacity < 0 || quint64(capacity) > quint64(std::numeric_limits<qint64>::max() / 2))
        throw outOfMemoryFailure();
    const qint64 bytes = roundToPages(capacity);
    void *memory = m_data ? grownMapping(m_data, m_capacity, bytes)
                          : mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        throw outOfMemoryFailure();
    m_data = static_cast<char *>(memory);
    m_capacity = bytes;
#ifdef MADV_HUGEPAGE
    // The whole mapping, not only its whole huge pages: a mapping split by the advice no longer grows
    // with mremap.
    if (m_capacity >= 2 * 1024 * 1024)
        madvise(m_data, size_t(m_capacity), MADV_HUGEPAGE);
#endif
}

void ByteBuffer::resize(qint64 size)
{
    if (size > m_capacity)
        reserve(size);
    m_size = size;
}

void ByteBuffer::append(std::string_view bytes)
{
    if (bytes.empty())
        return;
    const qint64 needed = m_size + qint64(bytes.size());
    if (needed > m_capacity)
        reserve(std::max(needed, m_capacity + m_capacity / 2));
    std::memcpy(m_data + m_size, bytes.data(), bytes.size());
    m_size = needed;
}

void ByteBuffer::shrinkToFit()
{
    if (!m_data)
        return;
    const qint64 keep = roundToPages(std::max<qint64>(m_size, 1));
    if (keep >= m_capacity)
        return;
    if (munmap(m_data + keep, size_t(m_capacity - keep)) == 0)
        m_capacity = keep;
}
