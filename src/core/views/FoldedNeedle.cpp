#include "core/views/FoldedNeedle.h"

#include <QByteArray>

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

inline bool isLetter(unsigned char c)
{
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

inline unsigned char lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c | 0x20 : c;
}

// Whether `text` starts with the lower-case `needle`, letters folded.
inline bool matchesAt(const unsigned char *text, const unsigned char *needle, size_t length)
{
    for (size_t j = 0; j < length; ++j) {
        if (lower(text[j]) != needle[j])
            return false;
    }
    return true;
}

} // namespace

FoldedNeedle::FoldedNeedle(std::string_view needle)
{
    m_folded.reserve(needle.size());
    for (const char c : needle) {
        m_folded.push_back(char(lower(static_cast<unsigned char>(c))));
        if (c == '\n' || c == '\r' || c == '\0')
            m_fitsInALine = false;
    }
}

FoldedNeedle::FoldedNeedle(QStringView needle) : FoldedNeedle(std::string_view(needle.toUtf8().toStdString())) { }

size_t FoldedNeedle::findIn(std::string_view haystack) const
{
    const size_t m = m_folded.size();
    const size_t n = haystack.size();
    if (m == 0 || m > n)
        return std::string_view::npos;
    const auto *text = reinterpret_cast<const unsigned char *>(haystack.data());
    const auto *needle = reinterpret_cast<const unsigned char *>(m_folded.data());
    const size_t lastStart = n - m; // the last offset where the needle still fits
    size_t i = 0;
#ifdef __SSE2__
    // Filter by the first and the last byte of the needle, 16 offsets at a time; a letter is
    // compared with its 0x20 bit set so that both cases match.
    const unsigned char first = needle[0];
    const unsigned char last = needle[m - 1];
    const __m128i firstWant = _mm_set1_epi8(char(first));
    const __m128i lastWant = _mm_set1_epi8(char(last));
    const __m128i firstFold = _mm_set1_epi8(isLetter(first) ? 0x20 : 0);
    const __m128i lastFold = _mm_set1_epi8(isLetter(last) ? 0x20 : 0);
    for (; i + 16 <= lastStart + 1; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + m - 1));
        const __m128i hitA = _mm_cmpeq_epi8(_mm_or_si128(a, firstFold), firstWant);
        const __m128i hitB = _mm_cmpeq_epi8(_mm_or_si128(b, lastFold), lastWant);
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(hitA, hitB)));
        while (mask) {
            const unsigned bit = unsigned(__builtin_ctz(mask));
            // The filter lets through bytes that equal a letter only with 0x20 set (such as "@"
            // for "`"); the full comparison below rejects them.
            if (matchesAt(text + i + bit, needle, m))
                return i + bit;
            mask &= mask - 1;
        }
    }
#endif
    for (; i <= lastStart; ++i) {
        if (matchesAt(text + i, needle, m))
            return i;
    }
    return std::string_view::npos;
}

