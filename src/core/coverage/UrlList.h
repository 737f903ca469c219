#pragma once

#include "core/base/ByteBuffer.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

// The site's URL list as imported: each URL's text as the list wrote it. The URLs of one file are
// held in one block of bytes with the end of each (a million URLs cost their bytes and 8 bytes
// each, not a string each); the blocks of several files are kept as they were parsed, so that
// joining the sitemaps of an index copies nothing.
class UrlList
{
public:
    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    std::string_view at(qint64 index) const
    {
        const Block &block = blockOf(index);
        const size_t k = size_t(index - block.first);
        const qint64 begin = k == 0 ? 0 : block.ends[k - 1];
        return { block.texts.data() + begin, size_t(block.ends[k] - begin) };
    }
    void add(std::string_view url)
    {
        if (m_blocks.empty())
            m_blocks.emplace_back();
        Block &block = m_blocks.back();
        block.texts.append(url);
        block.ends.push_back(block.texts.size());
        ++m_size;
        m_textBytes += qint64(url.size());
        m_namesHosts = m_namesHosts || url.find("://") != std::string_view::npos;
        m_version = nextVersion();
    }
    // The bytes of all URLs together.
    qint64 textBytes() const { return m_textBytes; }
    // Room for `urls` more URLs of `bytes` bytes in all, so that a long list is copied never.
    void reserve(qint64 urls, qint64 bytes)
    {
        if (m_blocks.empty())
            m_blocks.emplace_back();
        Block &block = m_blocks.back();
        block.ends.reserve(block.ends.size() + size_t(urls));
        block.texts.reserve(block.texts.size() + bytes);
    }
    // Appends every URL of `other`.
    void append(const UrlList &other)
    {
        UrlList copy(other);
        append(std::move(copy));
    }
    // Appends every URL of `other`, taking its blocks as they are.
    void append(UrlList &&other)
    {
        for (Block &block : other.m_blocks) {
            if (block.ends.empty())
                continue;
            block.first = m_size;
            m_size += qint64(block.ends.size());
            // Complete now: the room reserved and not filled goes back.
            block.texts.shrinkToFit();
            m_blocks.push_back(std::move(block));
        }
        m_textBytes += other.m_textBytes;
        m_namesHosts = m_namesHosts || other.m_namesHosts;
        m_version = nextVersion();
        other = UrlList();
    }
    // Whether any URL names a host (has a scheme).
    bool namesHosts() const { return m_namesHosts; }
    // Differs between lists of different contents, so that tables derived from a list can be
    // kept and reused for it; a copy keeps its original's.
    quint64 version() const { return m_version; }

private:
    struct Block
    {
        Block() = default;
        Block(Block &&) = default;
        Block &operator=(Block &&) = default;
        Block(const Block &other) : first(other.first), texts(ByteBuffer::fromBytes(other.texts.view())), ends(other.ends) {}
        Block &operator=(const Block &other)
        {
            Block copy(other);
            return *this = std::move(copy);
        }

        qint64 first = 0; // the index of its first URL in the list
        // Pages of their own: the bytes grow without being copied, on huge pages when many.
        ByteBuffer texts;
        std::vector<qint64> ends;
    };
    std::vector<Block> m_blocks;
    qint64 m_size = 0;
    qint64 m_textBytes = 0;
    bool m_namesHosts = false;
    quint64 m_version = 0;

    const Block &blockOf(qint64 index) const
    {
        if (m_blocks.size() == 1)
            return m_blocks.front();
        return *(std::upper_bound(m_blocks.begin(), m_blocks.end(), index,
                                  [](qint64 i, const Block &block) { return i < block.first; })
                 - 1);
    }

    // Each thread takes versions from a range of its own: a list parsed on two threads at once
    // does not make them wait for each other a million times.
    static quint64 nextVersion()
    {
        constexpr quint64 Range = quint64(1) << 20;
        static std::atomic<quint64> lastRange { 0 };
        thread_local quint64 next = 0, end = 0;
        if (next == end) {
            next = (lastRange.fetch_add(1, std::memory_order_relaxed) + 1) * Range;
            end = next + Range;
        }
        return next++;
    }
};
