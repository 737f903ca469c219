#pragma once

#include "core/crawlers/CrawlerTable.h"
#include "core/store/LogText.h"

#include <memory>
#include <string_view>
#include <type_traits>

// Which crawlers of a crawler table a log line names: a crawler is named by a line that contains
// one of its tokens, the letters a-z and A-Z taken as equal, anywhere in the line. The answer has
// one bit per crawler, bit c for entry c of the table.
//
// The tokens are sought where a pair of their bytes (their anchor) stands: a fast scan of the
// bytes for the few anchors of the whole table finds every place where a token may stand, so a
// chunk of the log is read once for any number of crawlers.
class CrawlerMatcher
{
public:
    explicit CrawlerMatcher(const CrawlerTable &table);
    ~CrawlerMatcher();
    CrawlerMatcher(CrawlerMatcher &&) noexcept;
    CrawlerMatcher &operator=(CrawlerMatcher &&) noexcept;

    // One bit per crawler whose token `line` holds.
    quint64 crawlersOf(std::string_view line) const;

    // What a scan saw of the lines it passed.
    struct LineCounts
    {
        qint64 nonEmpty = 0;   // lines that are neither empty nor unreadable, directives included
        qint64 directives = 0;
    };

    // Walks the lines of `chunk` in order and calls found(line, text, crawlers) for each record
    // (neither empty, nor unreadable, nor a directive) that names a crawler, with the line's number,
    // its text without the line end, and its crawlers; counts every line passed.
    template<typename Found>
    LineCounts scan(const LineChunk &chunk, Found &&found) const
    {
        using Callable = std::remove_reference_t<Found>;
        return scanLines(
                chunk,
                [](void *context, qint64 line, std::string_view text, quint64 crawlers) {
                    (*static_cast<Callable *>(context))(line, text, crawlers);
                },
                const_cast<void *>(static_cast<const void *>(std::addressof(found))));
    }

private:
    struct Tables; // the anchors and their tokens

    using FoundLine = void (*)(void *context, qint64 line, std::string_view text, quint64 crawlers);
    LineCounts scanLines(const LineChunk &chunk, FoundLine found, void *context) const;

    std::unique_ptr<const Tables> m_tables;
};
