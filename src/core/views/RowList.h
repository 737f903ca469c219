#pragma once

#include "core/base/ByteBuffer.h"

#include <utility>
#include <vector>

// The rows of a view as line numbers into its store, eight bytes a row. Kept in fixed chunks so
// that growing to millions of rows never copies, and taken straight from the system's pages so
// that a cleared list gives its memory back at once.
class RowList
{
public:
    RowList() = default;
    RowList(RowList &&other) noexcept : m_chunks(std::move(other.m_chunks)), m_size(std::exchange(other.m_size, 0)) { }
    RowList &operator=(RowList &&other) noexcept
    {
        m_chunks = std::move(other.m_chunks);
        m_size = std::exchange(other.m_size, 0);
        return *this;
    }

    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    qint64 at(qint64 row) const { return lines(m_chunks[size_t(row >> ChunkBits)])[row & ChunkMask]; }

    // Throws the out-of-memory Failure when memory runs out.
    void append(qint64 line)
    {
        if ((m_size & ChunkMask) == 0)
            m_chunks.emplace_back(ChunkSize * qint64(sizeof(qint64)));
        lines(m_chunks.back())[m_size & ChunkMask] = line;
        ++m_size;
    }

    // Memory that the rows take, in bytes.
    qint64 memoryBytes() const { return qint64(m_chunks.size()) * ChunkSize * qint64(sizeof(qint64)); }

    void clear()
    {
        m_chunks.clear();
        m_size = 0;
    }

private:
    static constexpr int ChunkBits = 16;
    static constexpr qint64 ChunkSize = qint64(1) << ChunkBits;
    static constexpr qint64 ChunkMask = ChunkSize - 1;

    static qint64 *lines(ByteBuffer &chunk) { return reinterpret_cast<qint64 *>(chunk.data()); }
    static const qint64 *lines(const ByteBuffer &chunk) { return reinterpret_cast<const qint64 *>(chunk.data()); }

    std::vector<ByteBuffer> m_chunks;
    qint64 m_size = 0;
};
