#pragma once

#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

// The rows of a view as line numbers into its store, eight bytes a row. Kept in fixed chunks so
// that growing to millions of rows never copies and never holds twice the memory.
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

    qint64 at(qint64 row) const { return m_chunks[size_t(row >> ChunkBits)][size_t(row & ChunkMask)]; }

    // Throws std::bad_alloc when memory runs out.
    void append(qint64 line)
    {
        if ((m_size & ChunkMask) == 0)
            m_chunks.push_back(std::make_unique_for_overwrite<qint64[]>(ChunkSize));
        m_chunks.back()[size_t(m_size & ChunkMask)] = line;
        ++m_size;
    }

    void clear()
    {
        m_chunks.clear();
        m_size = 0;
    }

private:
    static constexpr int ChunkBits = 16;
    static constexpr qint64 ChunkSize = qint64(1) << ChunkBits;
    static constexpr qint64 ChunkMask = ChunkSize - 1;

    std::vector<std::unique_ptr<qint64[]>> m_chunks;
    qint64 m_size = 0;
};
