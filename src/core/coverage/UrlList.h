#pragma once

#include <QtGlobal>

#include <algorithm>
#include <atomic>

#include <string>
#include <string_view>
#include <vector>

// The site's URL list as imported: each URL's text as the list wrote it, held in one block of
// bytes (a million URLs cost their bytes and 12 bytes each, not a string each).
class UrlList
{
public:
    qint64 size() const { return qint64(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }
    std::string_view at(qint64 index) const
    {
        const Entry &entry = m_entries[size_t(index)];
        return { m_texts.data() + entry.offset, entry.length };
    }
    void add(std::string_view url)
    {
        m_entries.push_back({ qint64(m_texts.size()), quint32(url.size()) });
        m_texts.append(url);
        m_namesHosts = m_namesHosts || url.find("://") != std::string_view::npos;
        m_version = nextVersion();
    }
    // The bytes of all URLs together.
    qint64 textBytes() const { return qint64(m_texts.size()); }
    // Room for `urls` URLs of `bytes` bytes in all, so that appending many lists copies each once.
    void reserve(qint64 urls, qint64 bytes)
    {
        m_entries.reserve(size_t(urls));
        m_texts.reserve(size_t(bytes));
    }
    // Appends every URL of `other`.
    void append(const UrlList &other)
    {
        if (other.isEmpty())
            return;
        const qint64 offset = qint64(m_texts.size());
        m_texts.append(other.m_texts);
        // Room that grows by half at least: exactly the new size each time copied every entry so
        // far at every list appended.
        const size_t needed = m_entries.size() + other.m_entries.size();
        if (m_entries.capacity() < needed)
            m_entries.reserve(std::max(needed, m_entries.capacity() + m_entries.capacity() / 2));
        for (const Entry &entry : other.m_entries)
            m_entries.push_back({ entry.offset + offset, entry.length });
        m_namesHosts = m_namesHosts || other.m_namesHosts;
        m_version = nextVersion();
    }
    // Whether any URL names a host (has a scheme).
    bool namesHosts() const { return m_namesHosts; }
    // Differs between lists of different contents, so that tables derived from a list can be
    // kept and reused for it; a copy keeps its original's.
    quint64 version() const { return m_version; }

private:
    struct Entry
    {
        qint64 offset;
        quint32 length;
    };
    std::string m_texts;
    std::vector<Entry> m_entries;
    bool m_namesHosts = false;
    quint64 m_version = 0;

    static quint64 nextVersion()
    {
        static std::atomic<quint64> last { 0 };
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }
};
