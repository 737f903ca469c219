#pragma once

#include <QtGlobal>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <optional>
#include <string_view>

// Numbers and times as IIS writes them in a record's fields; inline, as the report and the URL
// analysis read them on every record.

// A field of only decimal digits as a number; anything else ("-", empty, too long) is none.
inline std::optional<qint64> numberOf(std::string_view text)
{
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
inline qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

// Calls fieldEnd(field, end) for each of the first `wanted` fields of `line` (pieces cut at single
// spaces), in order, with the offset where the field ends; the last field ends at the line's end.
// Sixteen bytes are looked at a time: a record's user agent alone is a hundred bytes or more.
template<typename FieldEnd>
inline void forFieldEnds(std::string_view line, size_t wanted, FieldEnd &&fieldEnd)
{
    size_t field = 0;
    size_t i = 0;
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(' ');
    for (; i + 16 <= line.size() && field < wanted; i += 16) {
        unsigned mask = unsigned(
                _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(line.data() + i)), space)));
        while (mask && field < wanted) {
            fieldEnd(field++, i + size_t(__builtin_ctz(mask)));
            mask &= mask - 1;
        }
    }
#endif
    for (; i < line.size() && field < wanted; ++i) {
        if (line[i] == ' ')
            fieldEnd(field++, i);
    }
    if (field < wanted)
        fieldEnd(field, line.size());
}

namespace fieldvalues {

// The number of `count` decimal digits at `at`, or -1.
inline int digitsAt(std::string_view text, size_t at, size_t count)
{
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace fieldvalues

// Seconds since 1970 of a "YYYY-MM-DD" date and an "HH:MM:SS" time (a fraction after it ignored).
inline std::optional<qint64> secondsOf(std::string_view date, std::string_view time)
{
    using fieldvalues::digitsAt;
    if (date.size() != 10 || date[4] != '-' || date[7] != '-' || time.size() < 8 || time[2] != ':' || time[5] != ':')
        return std::nullopt;
    const int y = digitsAt(date, 0, 4), mo = digitsAt(date, 5, 2), d = digitsAt(date, 8, 2);
    const int h = digitsAt(time, 0, 2), mi = digitsAt(time, 3, 2), s = digitsAt(time, 6, 2);
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60)
        return std::nullopt;
    return daysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + s;
}
