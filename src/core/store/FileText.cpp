#include "core/store/FileText.h"

#include <xxhash.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

// Read-aheads kept at once: two for each scan that may run at the same time, and some to spare.
constexpr size_t AheadSlots = 8;
// Buffers of scans are kept for the next scan: a fresh buffer costs a page fault per 4 KiB, more
// than reading the bytes into it. Sizes are rounded up to a multiple of PoolGrain.
constexpr qint64 PoolGrain = 1024 * 1024;
constexpr size_t PoolBuffers = 8;

} // namespace

#ifdef OSTREVAN_AVX2_HASH
unsigned long long blockHashAvx2(const void *data, size_t size);
#endif

quint64 blockHash(const char *data, qint64 size)
{
#ifdef OSTREVAN_AVX2_HASH
    // Every byte of a big log is hashed at its load and again at every scan: twice as fast.
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide)
        return blockHashAvx2(data, size_t(size));
#endif
    return XXH3_64bits(data, size_t(size));
}

struct FileText::Pool
{
    std::mutex mutex;
    std::vector<std::pair<qint64, char *>> free; // capacity, buffer
    ~Pool()
    {
        for (const auto &[capacity, data] : free)
            delete[] data;
    }
};

FileText::FileText(std::vector<IndexedFile> files) : m_files(std::move(files)), m_pool(std::make_shared<Pool>()) { }

std::shared_ptr<char[]> FileText::buffer(qint64 size) const
{
    if (size < PoolGrain)
        return std::shared_ptr<char[]>(new char[size_t(size)]);
    const qint64 capacity = (size + PoolGrain - 1) / PoolGrain * PoolGrain;
    char *data = nullptr;
    {
        const std::lock_guard lock(m_pool->mutex);
        auto &free = m_pool->free;
        const auto found = std::find_if(free.begin(), free.end(), [&](const auto &b) { return b.first == capacity; });
        if (found != free.end()) {
            data = found->second;
            free.erase(found);
        }
    }
    if (!data)
        data = new char[size_t(capacity)];
    // The buffer goes back to the pool when the last chunk that holds it is gone, also after the text.
    std::weak_ptr<Pool> pool = m_pool;
    return std::shared_ptr<char[]>(data, [pool, capacity](char *released) {
        if (const std::shared_ptr<Pool> owner = pool.lock()) {
            const std::lock_guard lock(owner->mutex);
            if (owner->free.size() < PoolBuffers) {
                owner->free.emplace_back(capacity, released);
                return;
            }
        }
        delete[] released;
    });
}

FileText::~FileText()
{
    // A read-ahead still running reads these files: wait for it before they close.
    {
        const std::lock_guard lock(m_aheadMutex);
        m_ahead.clear();
    }
    for (const IndexedFile &file : m_files) {
        if (file.fd >= 0)
            ::close(file.fd);
    }
}

void FileText::noticeChange() const
{
    if (m_changed.exchange(true, std::memory_order_acq_rel))
        return;
    std::function<void()> handler;
    {
        const std::lock_guard lock(m_handlerMutex);
        handler = m_onChange;
    }
    if (handler)
        handler();
}

void FileText::setChangeHandler(std::function<void()> handler) const
{
    {
        const std::lock_guard lock(m_handlerMutex);
        m_onChange = handler;
    }
    if (handler && changed())
        handler();
}

ReadBytes FileText::readFromFile(const IndexedFile &file, qint64 begin, qint64 end,
                                 std::vector<std::pair<qint64, qint64>> &damaged) const
{
    // Whole blocks are read, so that each can be checked against its hash.
    const qint64 fileBegin = file.fileOffset + (begin - file.textBegin);
    const qint64 fileEnd = fileBegin + (end - begin);
    const qint64 alignedBegin = fileBegin / HashBlock * HashBlock;
    const qint64 alignedEnd = std::min(file.sizeAtLoad, (fileEnd + HashBlock - 1) / HashBlock * HashBlock);
    const qint64 size = alignedEnd - alignedBegin;
    ReadBytes bytes;
    bytes.storage = buffer(size + 1);
    char *at = bytes.storage.get();
    bytes.data = at + (fileBegin - alignedBegin);

    qint64 got = 0;
    while (got < size) {
        const ssize_t n = ::pread(file.fd, at + got, size_t(size - got), alignedBegin + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // truncated, or the disk failed: the blocks not read count as changed
        got += n;
    }
    const qint64 toText = file.textBegin - file.fileOffset;
    for (qint64 block = alignedBegin; block < alignedEnd; block += HashBlock) {
        const qint64 blockEnd = std::min(block + HashBlock, file.sizeAtLoad);
        const size_t index = size_t(block / HashBlock);
        const bool intact = blockEnd <= alignedBegin + got && index < file.blockHashes.size()
                && blockHash(at + (block - alignedBegin), blockEnd - block) == file.blockHashes[index];
        if (intact)
            continue;
        std::memset(at + (block - alignedBegin), 0, size_t(blockEnd - block));
        const qint64 from = std::max(block, fileBegin) + toText;
        const qint64 to = std::min(blockEnd, fileEnd) + toText;
        if (!damaged.empty() && damaged.back().second == from)
            damaged.back().second = to;
        else
            damaged.emplace_back(from, to);
        noticeChange();
    }
    return bytes;
}

ReadBytes FileText::read(qint64 begin, qint64 end) const
{
    ReadBytes bytes;
    if (end <= begin) {
        bytes.storage = buffer(1);
        bytes.data = bytes.storage.get();
        return bytes;
    }
    auto file = std::upper_bound(m_files.begin(), m_files.end(), begin,
                                 [](qint64 offset, const IndexedFile &f) { return offset < f.textBegin; });
    if (file != m_files.begin())
        --file;
    // Mostly the bytes lie in one file, and its blocks are the bytes handed out.
    if (file != m_files.end() && end <= file->textEnd) {
        ReadBytes whole = readFromFile(*file, begin, end, bytes.damaged);
        whole.damaged = std::move(bytes.damaged);
        return whole;
    }
    bytes.storage = buffer(end - begin);
    bytes.data = bytes.storage.get();
    for (; file != m_files.end() && file->textBegin < end; ++file) {
        const qint64 from = std::max(begin, file->textBegin);
        const qint64 to = std::min(end, file->textEnd);
        if (from >= to)
            continue;
        const ReadBytes part = readFromFile(*file, from, to, bytes.damaged);
        std::memcpy(bytes.storage.get() + (from - begin), part.data, size_t(to - from));
    }
    return bytes;
}

ReadBytes FileText::take(qint64 begin, qint64 end) const
{
    std::future<ReadBytes> ahead;
    {
        const std::lock_guard lock(m_aheadMutex);
        const auto found = std::find_if(m_ahead.begin(), m_ahead.end(),
                                        [&](const Ahead &a) { return a.begin == begin && a.end == end; });
        if (found != m_ahead.end()) {
            ahead = std::move(found->bytes);
            m_ahead.erase(found);
        }
    }
    if (ahead.valid())
        return ahead.get();
    return read(begin, end);
}

void FileText::readAhead(qint64 begin, qint64 end) const
{
    std::deque<Ahead> dropped; // waited for outside the lock
    {
        const std::lock_guard lock(m_aheadMutex);
        if (std::any_of(m_ahead.begin(), m_ahead.end(), [&](const Ahead &a) { return a.begin == begin && a.end == end; }))
            return;
        while (m_ahead.size() >= AheadSlots) {
            dropped.push_back(std::move(m_ahead.front()));
            m_ahead.pop_front();
        }
        try {
            m_ahead.push_back({ begin, end, std::async(std::launch::async, [this, begin, end] { return read(begin, end); }) });
        } catch (const std::system_error &) {
            // No thread to spare: the scan reads for itself.
        }
    }
}
