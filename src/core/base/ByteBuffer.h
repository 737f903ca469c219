#pragma once

#include <QtGlobal>

#include <string_view>
#include <vector>

// A growable block of bytes taken straight from the system's pages. Large logs live in one of
// these: it asks for huge pages, grows without copying (mremap), and reports a failed allocation
// as an out-of-memory Failure instead of ending the process. A big one is given back to the system
// on a thread of its own once released.
class ByteBuffer
{
public:
    ByteBuffer() = default;
    // A buffer of `size` bytes whose content is unspecified; throws the out-of-memory Failure.
    explicit ByteBuffer(qint64 size);
    ~ByteBuffer();
    ByteBuffer(ByteBuffer &&other) noexcept;
    ByteBuffer &operator=(ByteBuffer &&other) noexcept;
    ByteBuffer(const ByteBuffer &) = delete;
    ByteBuffer &operator=(const ByteBuffer &) = delete;

    // A buffer holding a copy of `bytes`.
    static ByteBuffer fromBytes(std::string_view bytes);

    char *data() { return m_data; }
    const char *data() const { return m_data; }
    qint64 size() const { return m_size; }
    qint64 capacity() const { return m_capacity; }
    std::string_view view() const { return { m_data, size_t(m_size) }; }

    // Makes room for `capacity` bytes, keeping the content; throws the out-of-memory Failure.
    void reserve(qint64 capacity);
    // Sets the size; grows the capacity when needed (new bytes are unspecified).
    void resize(qint64 size);
    void append(std::string_view bytes);
    // Gives back the pages behind the content.
    void shrinkToFit();

private:
    void release() noexcept;

    char *m_data = nullptr;
    qint64 m_size = 0;
    qint64 m_capacity = 0;
};

// Asks for huge pages behind the whole ones of them that lie in data..data+bytes, memory of this
// process's own that is about to be filled and never grown in place; a hint that may do nothing.
void adviseHugePages(void *data, qint64 bytes);

// Room for `count` items, asked for on huge pages: arrays of tens of megabytes filled at once
// paid a fault for every 4 KiB page of their first touch.
template<typename T>
void reserveHugePages(std::vector<T> &items, size_t count)
{
    items.reserve(count);
    adviseHugePages(items.data(), qint64(items.capacity() * sizeof(T)));
}

// Gives the whole pages in data..data+bytes, memory of this process's own that it reads no more,
// back to the system; what they held is lost.
void releasePages(void *data, qint64 bytes);

// Waits until the big buffers released so far are given back to the system, so that the memory
// that a load finds free counts them out.
void waitForReleasedBuffers();
