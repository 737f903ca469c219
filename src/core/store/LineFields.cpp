#include "core/store/LineFields.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

std::string_view fieldAt(std::string_view line, int index)
{
    if (line.empty() || index < 0)
        return {};
    const char *data = line.data();
    const size_t size = line.size();
    size_t start = 0;
    size_t i = 0;
    int toSkip = index; // spaces still to pass before the field starts
#if defined(__SSE2__)
    const __m128i spaces = _mm_set1_epi8(' ');
    while (toSkip > 0 && i + 16 <= size) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, spaces)));
        const int found = std::popcount(mask);
        if (found < toSkip) {
            toSkip -= found;
            i += 16;
            continue;
        }
        for (; toSkip > 1; --toSkip)
            mask &= mask - 1; // drop the lowest space
        start = i + size_t(std::countr_zero(mask)) + 1;
        toSkip = 0;
    }
#endif
    for (; toSkip > 0 && i < size; ++i) {
        if (data[i] == ' ' && --toSkip == 0)
            start = i + 1;
    }
    if (toSkip > 0)
        return {};
    const void *space = start < size ? std::memchr(data + start, ' ', size - start) : nullptr;
    const size_t end = space ? size_t(static_cast<const char *>(space) - data) : size;
    return line.substr(start, end - start);
}

std::optional<std::string_view> fieldOf(std::string_view line, int index)
{
    if (line.empty() || index < 0)
        return std::nullopt;
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        const size_t space = line.find(' ', start);
        if (space == std::string_view::npos)
            return std::nullopt;
        start = space + 1;
    }
    const size_t space = line.find(' ', start);
    return line.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
}
