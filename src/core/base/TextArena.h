#pragma once

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Copies of texts kept close together: a key compared in a hash table then costs no trip into a
// gigabyte of store.
class TextArena
{
public:
    // A view of a copy of `text` that lives as long as the arena.
    std::string_view keep(std::string_view text)
    {
        if (text.size() > BlockBytes / 4)
            return std::string_view(m_large.emplace_back(text));
        if (m_blocks.empty() || m_used + text.size() > BlockBytes) {
            m_blocks.push_back(std::make_unique<char[]>(BlockBytes));
            m_used = 0;
        }
        char *at = m_blocks.back().get() + m_used;
        std::memcpy(at, text.data(), text.size());
        m_used += text.size();
        return { at, text.size() };
    }

private:
    static constexpr size_t BlockBytes = 64 * 1024;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::deque<std::string> m_large;
    size_t m_used = 0;
};
