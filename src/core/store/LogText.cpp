#include "core/store/LogText.h"

#include "core/base/Failure.h"
#include "core/base/Texts.h"
#include "core/store/FileText.h"

#include <QStringDecoder>

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr unsigned char Utf8Mark[] = { 0xEF, 0xBB, 0xBF };
constexpr char ReplacementUtf8[] = "\xEF\xBF\xBD"; // U+FFFD

struct CutResult
{
    qint64 textEnd = 0;     // where the text ends: at the first NUL, else at the end
    qint64 firstInvalid = -1; // first byte that is not valid UTF-8, when validating
};

enum class Validation { None, Utf8, Ascii };

// The one rule for cutting bytes into lines: lines end at LF, CR or CR LF, a NUL ends the text.
// Goes from `p` while p < limit (looking ahead until `end`) and calls lineStart(k) for every line
// start k, nul(k) for the first NUL (after which only the check goes on, and only for UTF-8), and
// stops at the first byte that fails the check, returning its offset with `failed` set. ASCII
// without line ends is skipped 16 bytes at a time.
template<typename StartFn, typename NulFn>
qint64 cutBytes(const unsigned char *bytes, qint64 p, qint64 limit, qint64 end, Validation validation, bool &indexing,
                bool &failed, StartFn &&lineStart, NulFn &&nul)
{
    const bool validate = validation != Validation::None;
#ifdef __SSE2__
    // 64 bytes at a time: a mask of the bytes that need a look, then each of them in turn. A line
    // end or a character may reach past the block; the next block starts behind it.
    {
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i zero = _mm_setzero_si128();
        auto special = [&](const unsigned char *at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                             _mm_cmpeq_epi8(v, zero));
            return quint64(unsigned(_mm_movemask_epi8(hit)) | (validate ? unsigned(_mm_movemask_epi8(v)) : 0u));
        };
        while (p + 64 <= limit) {
            quint64 mask = special(bytes + p) | special(bytes + p + 16) << 16 | special(bytes + p + 32) << 32
                    | special(bytes + p + 48) << 48;
            const qint64 base = p;
            p += 64;
            qint64 next = base; // the first byte not yet looked at
            while (mask) {
                const qint64 at = base + __builtin_ctzll(mask);
                mask &= mask - 1;
                if (at < next)
                    continue; // part of a CR LF or of a character already read
                const unsigned char b = bytes[at];
                if (b == '\n') {
                    next = at + 1;
                    if (indexing)
                        lineStart(next);
                } else if (b == '\r') {
                    next = at + ((at + 1 < end && bytes[at + 1] == '\n') ? 2 : 1);
                    if (indexing)
                        lineStart(next);
                } else if (b == 0) {
                    next = at + 1;
                    if (indexing) {
                        nul(at);
                        indexing = false;
                        if (validation != Validation::Utf8)
                            return end;
                    }
                } else {
                    const int length = validation == Validation::Utf8 ? utf8SequenceLength(bytes + at, end - at) : 0;
                    if (length == 0) {
                        failed = true;
                        return at;
                    }
                    next = at + length;
                }
            }
            p = std::max(p, next);
        }
    }
#endif
    while (p < limit) {
#ifdef __SSE2__
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i zero = _mm_setzero_si128();
        while (p + 16 <= limit) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + p));
            const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                                 _mm_cmpeq_epi8(v, zero));
            const unsigned mask = unsigned(_mm_movemask_epi8(special))
                    | (validate ? unsigned(_mm_movemask_epi8(v)) : 0u);
            if (mask == 0) {
                p += 16;
                continue;
            }
            p += __builtin_ctz(mask);
            break;
        }
        if (p >= limit)
            break;
#endif
        const unsigned char b = bytes[p];
        if (b == '\n') {
            ++p;
            if (indexing)
                lineStart(p);
        } else if (b == '\r') {
            p += (p + 1 < end && bytes[p + 1] == '\n') ? 2 : 1;
            if (indexing)
                lineStart(p);
        } else if (b == 0) {
            if (indexing) {
                nul(p);
                indexing = false;
                if (validation != Validation::Utf8)
                    return end;
            }
            ++p;
        } else if (b < 0x80 || !validate) {
            ++p;
        } else {
            const int length = validation == Validation::Utf8 ? utf8SequenceLength(bytes + p, end - p) : 0;
            if (length == 0) {
                failed = true;
                return p;
            }
            p += length;
        }
    }
    return p;
}

// Appends line starts up to the first NUL to `starts` (empty, or ending with `begin`) and the numbers
// of the lines that start with "#Fields" to `fieldLines` and, when asked, checks that every byte
// (also after a NUL) is valid UTF-8.
CutResult cutLines(const char *data, qint64 begin, qint64 end, bool validate, std::vector<qint64> &starts,
                   std::vector<qint64> &fieldLines)
{
    CutResult result { end, -1 };
    if (starts.empty() || starts.back() != begin)
        starts.push_back(begin);
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    // The line's first bytes are at hand while it is cut: one look per line finds the directive.
    if (startsFieldLine(bytes, begin, end))
        fieldLines.push_back(qint64(starts.size()) - 1);
    bool indexing = true;
    bool failed = false;
    const qint64 stop = cutBytes(
            bytes, begin, end, end, validate ? Validation::Utf8 : Validation::None, indexing, failed,
            [&](qint64 k) {
                if (startsFieldLine(bytes, k, end))
                    fieldLines.push_back(qint64(starts.size()));
                starts.push_back(k);
            },
            [&](qint64 k) { result.textEnd = k; });
    if (failed) {
        result.firstInvalid = stop;
        return result;
    }
    if (starts.back() != result.textEnd)
        starts.push_back(result.textEnd);
    return result;
}

// Valid UTF-8 for any bytes: each maximal invalid part becomes U+FFFD.
ByteBuffer repairUtf8(std::string_view in)
{
    ByteBuffer out;
    out.reserve(qint64(in.size()) + qint64(in.size()) / 8 + 16);
    const auto *bytes = reinterpret_cast<const unsigned char *>(in.data());
    const qint64 size = qint64(in.size());
    qint64 p = 0;
    qint64 runStart = 0;
    while (p < size) {
        if (bytes[p] < 0x80) {
            ++p;
            continue;
        }
        const int length = utf8SequenceLength(bytes + p, size - p);
        if (length > 0) {
            p += length;
            continue;
        }
        out.append(in.substr(size_t(runStart), size_t(p - runStart)));
        out.append(std::string_view(ReplacementUtf8, 3));
        // Skip the lead byte and the continuation bytes that it could still have owned.
        ++p;
        while (p < size && (bytes[p] & 0xC0) == 0x80 && utf8SequenceLength(bytes + p, size - p) == 0)
            ++p;
        runStart = p;
    }
    out.append(in.substr(size_t(runStart)));
    return out;
}

void appendCodePoint(ByteBuffer &out, char32_t c)
{
    char buf[4];
    int n;
    if (c < 0x80) {
        buf[0] = char(c);
        n = 1;
    } else if (c < 0x800) {
        buf[0] = char(0xC0 | (c >> 6));
        buf[1] = char(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        buf[0] = char(0xE0 | (c >> 12));
        buf[1] = char(0x80 | ((c >> 6) & 0x3F));
        buf[2] = char(0x80 | (c & 0x3F));
        n = 3;
    } else {
        buf[0] = char(0xF0 | (c >> 18));
        buf[1] = char(0x80 | ((c >> 12) & 0x3F));
        buf[2] = char(0x80 | ((c >> 6) & 0x3F));
        buf[3] = char(0x80 | (c & 0x3F));
        n = 4;
    }
    out.append(std::string_view(buf, size_t(n)));
}

// UTF-16 to UTF-8. An unpaired surrogate cannot be written in UTF-8 and becomes U+FFFD.
ByteBuffer utf16ToUtf8(std::string_view in, bool bigEndian)
{
    const qint64 units = qint64(in.size()) / 2; // an odd last byte is ignored
    ByteBuffer out;
    out.reserve(units * 3 / 2 + 16);
    const auto *bytes = reinterpret_cast<const unsigned char *>(in.data());
    auto unitAt = [&](qint64 i) -> char16_t {
        return bigEndian ? char16_t(bytes[2 * i] << 8 | bytes[2 * i + 1])
                         : char16_t(bytes[2 * i + 1] << 8 | bytes[2 * i]);
    };
    char ascii[256];
    int pending = 0;
    auto flush = [&] {
        out.append(std::string_view(ascii, size_t(pending)));
        pending = 0;
    };
    for (qint64 i = 0; i < units; ++i) {
        const char16_t u = unitAt(i);
        if (u < 0x80) {
            ascii[pending++] = char(u);
            if (pending == int(sizeof ascii))
                flush();
            continue;
        }
        flush();
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendCodePoint(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        appendCodePoint(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t(0xFFFD) : char32_t(u));
    }
    flush();
    return out;
}

// Any code page that Qt knows, in slices so that a big log never needs a second full-size copy.
ByteBuffer codePageToUtf8(std::string_view in, QByteArrayView codePage)
{
    QStringDecoder decoder(codePage.toByteArray().constData());
    if (!decoder.isValid())
        return repairUtf8(in); // an unknown locale charset: read as UTF-8, never failing
    ByteBuffer out;
    out.reserve(qint64(in.size()) + qint64(in.size()) / 2 + 16);
    constexpr size_t Slice = 8 * 1024 * 1024;
    for (size_t at = 0; at < in.size(); at += Slice) {
        const std::string_view part = in.substr(at, Slice);
        QString text;
        if (at + part.size() < in.size()) {
            text = decoder.decode(QByteArrayView(part.data(), qsizetype(part.size())));
        } else {
            // The converter drops a character left unfinished at the very end ("\x81" in GBK) with
            // no substitute, even when flushed. An LF behind the last byte, never part of a character,
            // makes it a substitute like any bytes that the code page cannot map; the LF goes again.
            QByteArray withEnd(part.data(), qsizetype(part.size()));
            withEnd.append('\n');
            text = decoder.decode(withEnd);
            if (text.endsWith(u'\n'))
                text.chop(1);
        }
        const QByteArray utf8 = text.toUtf8();
        out.append(std::string_view(utf8.constData(), size_t(utf8.size())));
    }
    const QByteArray tail = QString(decoder.decode(QByteArrayView())).toUtf8();
    out.append(std::string_view(tail.constData(), size_t(tail.size())));
    return out;
}

LogText indexed(ByteBuffer text, qint64 begin, TextEncoding encoding)
{
    std::vector<qint64> starts;
    std::vector<qint64> fieldLines;
    starts.reserve(size_t(text.size() / 128 + 16));
    cutLines(text.data(), begin, text.size(), false, starts, fieldLines);
    return LogText(std::move(text), std::move(starts), encoding, std::move(fieldLines));
}

} // namespace

int utf8SequenceLength(const unsigned char *s, qint64 available)
{
    const unsigned char b = s[0];
    if (b < 0x80)
        return 1;
    auto cont = [&](int i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i < available && s[i] >= lo && s[i] <= hi;
    };
    if (b >= 0xC2 && b <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
        return cont(1) && cont(2) ? 3 : 0;
    if (b == 0xED)
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

LogText::LogText(ByteBuffer bytes, std::vector<qint64> lineStarts, TextEncoding encoding, std::vector<qint64> fieldLines)
    : m_bytes(std::move(bytes)), m_lineStarts(std::move(lineStarts)), m_starts(m_lineStarts), m_encoding(encoding),
      m_fieldLines(std::move(fieldLines))
{
}

LogText::LogText(std::shared_ptr<const FileText> file, ByteBuffer lineStarts, TextEncoding encoding,
                 std::vector<qint64> fieldLines)
    : m_lineStarts(), m_startBytes(std::move(lineStarts)),
      m_starts(reinterpret_cast<const qint64 *>(m_startBytes.data()), size_t(m_startBytes.size()) / sizeof(qint64)),
      m_file(std::move(file)), m_encoding(encoding), m_fieldLines(std::move(fieldLines))
{
}

namespace {

// The line from `start` to the next line's start, its line end (LF, CR or CR LF) cut off.
std::string_view withoutLineEnd(const char *d, qint64 start, qint64 end)
{
    if (end > start && d[end - 1] == '\n')
        --end;
    if (end > start && d[end - 1] == '\r')
        --end;
    return { d + start, size_t(end - start) };
}

} // namespace

std::string_view LogText::line(qint64 index) const
{
    Q_ASSERT(inMemory());
    return withoutLineEnd(m_bytes.data(), m_starts[size_t(index)], m_starts[size_t(index) + 1]);
}

qint64 LogText::memoryBytes() const
{
    return m_bytes.size() + qint64(m_lineStarts.capacity() * sizeof(qint64)) + m_startBytes.size();
}

std::string_view LineChunk::line(qint64 line) const
{
    const qint64 begin = beginByte();
    const std::string_view text = withoutLineEnd(m_data, m_starts[size_t(line)] - begin, m_starts[size_t(line) + 1] - begin);
    // A line that could not be read again is NULs, and no line of a text starts with one.
    if (!text.empty() && text.front() == '\0')
        return {};
    return text;
}

LineChunk LogText::chunk(qint64 skip, qint64 first, qint64 end) const
{
    LineChunk chunk;
    chunk.m_starts = m_starts.subspan(size_t(skip));
    chunk.m_first = first;
    chunk.m_end = std::max(first, end);
    const qint64 begin = chunk.beginByte();
    const qint64 stop = chunk.endByte();
    if (inMemory()) {
        chunk.m_data = m_bytes.data() + begin;
        return chunk;
    }
    try {
        ReadBytes bytes = m_file->take(begin, stop);
        // A line touched by a block that changed is all NULs, so that no scan sees part of it.
        for (const auto &[from, to] : bytes.damaged) {
            const auto lines = chunk.m_starts.subspan(size_t(first), size_t(chunk.m_end - first) + 1);
            const auto firstHit = std::upper_bound(lines.begin(), lines.end(), from) - 1;
            const auto lastHit = std::lower_bound(lines.begin(), lines.end(), to);
            const qint64 blankFrom = *firstHit;
            const qint64 blankTo = lastHit == lines.end() ? stop : *lastHit;
            std::memset(const_cast<char *>(bytes.data) + (blankFrom - begin), 0, size_t(blankTo - blankFrom));
        }
        chunk.m_data = bytes.data;
        chunk.m_storage = std::shared_ptr<const char[]>(std::move(bytes.storage));
        return chunk;
    } catch (const std::bad_alloc &) {
        throw outOfMemoryFailure();
    }
}

LineChunk LogText::chunkOfBytes(qint64 skip, qint64 first, qint64 byteBudget, qint64 endLimit) const
{
    const auto starts = m_starts.subspan(size_t(skip));
    const qint64 lines = endLimit >= 0 ? std::min(endLimit, qint64(starts.size()) - 1) : qint64(starts.size()) - 1;
    if (first >= lines)
        return chunk(skip, lines, lines);
    // Ends behind the line that holds the budget's last byte.
    auto endFor = [&](qint64 from) {
        const qint64 endByte = std::min(starts[size_t(lines)], starts[size_t(from)] + std::max<qint64>(byteBudget, 1));
        const qint64 last = qint64(std::upper_bound(starts.begin() + from, starts.begin() + lines, endByte - 1) - starts.begin()) - 1;
        return std::max(last + 1, from + 1);
    };
    const qint64 end = endFor(first);
    // A scan goes on with the next lines: two pieces of them are read meanwhile, on both cores,
    // so that reading keeps ahead of the scan.
    constexpr qint64 ReadAheadFrom = 1024 * 1024;
    constexpr int PiecesAhead = 2;
    if (!inMemory() && byteBudget >= ReadAheadFrom) {
        qint64 from = end;
        for (int piece = 0; piece < PiecesAhead && from < lines; ++piece) {
            const qint64 to = endFor(from);
            m_file->readAhead(starts[size_t(from)], starts[size_t(to)]);
            from = to;
        }
    }
    return chunk(skip, first, end);
}

LineReader::LineReader(const LogText &text, qint64 skip) : m_text(&text), m_skip(skip) { }

std::string_view LineReader::line(qint64 index)
{
    if (m_text->inMemory())
        return m_text->line(index + m_skip);
    for (const LineChunk &window : m_windows) {
        if (window.holds(index))
            return window.line(index);
    }
    // The lines around this one, a little before and more after: views mostly go forward.
    constexpr qint64 Before = 16 * 1024;
    constexpr qint64 After = 112 * 1024;
    const auto starts = m_text->lineStarts().subspan(size_t(m_skip));
    const qint64 at = starts[size_t(index)];
    const qint64 first = qint64(std::lower_bound(starts.begin(), starts.begin() + index, at - Before) - starts.begin());
    const qint64 end = std::max(index + 1, qint64(std::lower_bound(starts.begin() + index, starts.end() - 1, at + After) - starts.begin()));
    LineChunk &window = m_windows[m_next];
    m_next = (m_next + 1) % Windows;
    window = m_text->chunk(m_skip, first, end);
    return window.line(index);
}

LogText decodeLogText(ByteBuffer raw, QByteArrayView ansiCodePage)
{
    try {
        const auto *b = reinterpret_cast<const unsigned char *>(raw.data());
        const qint64 size = raw.size();
        std::vector<qint64> fieldLines;
        if (size >= 3 && std::memcmp(b, Utf8Mark, 3) == 0) {
            std::vector<qint64> starts;
            starts.reserve(size_t(size / 128 + 16));
            if (cutLines(raw.data(), 3, size, true, starts, fieldLines).firstInvalid >= 0)
                throw Failure(Texts::NoUnicodeMapping);
            return LogText(std::move(raw), std::move(starts), TextEncoding::Utf8Mark, std::move(fieldLines));
        }
        if (size >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
            if (size == 3)
                throw Failure(Texts::NoUnicodeMapping);
            const bool bigEndian = b[0] == 0xFE;
            ByteBuffer text = utf16ToUtf8(raw.view().substr(2), bigEndian);
            raw = ByteBuffer();
            return indexed(std::move(text), 0,
                           bigEndian ? TextEncoding::Utf16BigEndian : TextEncoding::Utf16LittleEndian);
        }
        if (isUtf8CodePage(ansiCodePage)) {
            // Logs are nearly always valid UTF-8: keep the bytes as they are, repair only if needed.
            std::vector<qint64> starts;
            starts.reserve(size_t(size / 128 + 16));
            if (cutLines(raw.data(), 0, size, true, starts, fieldLines).firstInvalid < 0)
                return LogText(std::move(raw), std::move(starts), TextEncoding::AnsiCodePage, std::move(fieldLines));
            ByteBuffer text = repairUtf8(raw.view());
            raw = ByteBuffer();
            return indexed(std::move(text), 0, TextEncoding::AnsiCodePage);
        }
        ByteBuffer text = codePageToUtf8(raw.view(), ansiCodePage);
        raw = ByteBuffer();
        return indexed(std::move(text), 0, TextEncoding::AnsiCodePage);
    } catch (const std::bad_alloc &) {
        throw outOfMemoryFailure();
    } catch (const std::length_error &) {
        throw outOfMemoryFailure();
    }
}

TextEncoding decodeAppendedFile(ByteBuffer &text, qint64 begin, QByteArrayView ansiCodePage, std::vector<qint64> &lineStarts,
                                std::vector<qint64> &fieldLines)
{
    try {
        // The file's lines go straight into the index of the whole; a second try starts over here.
        const size_t indexed = lineStarts.size();
        const size_t fieldLinesBefore = fieldLines.size();
        const qint64 size = text.size() - begin;
        const size_t needed = indexed + size_t(size / 128 + 16);
        if (lineStarts.capacity() < needed)
            lineStarts.reserve(std::max(needed, lineStarts.capacity() * 2));
        // Puts `decoded` in place of the raw bytes and indexes it without checking (it is valid).
        auto replaceBy = [&](ByteBuffer decoded) {
            text.resize(begin);
            text.append(decoded.view());
            decoded = ByteBuffer();
            lineStarts.resize(indexed);
            fieldLines.resize(fieldLinesBefore);
            return cutLines(text.data(), begin, text.size(), false, lineStarts, fieldLines);
        };
        const auto *b = reinterpret_cast<const unsigned char *>(text.data() + begin);
        CutResult cut;
        TextEncoding encoding = TextEncoding::AnsiCodePage;
        if (size >= 3 && std::memcmp(b, Utf8Mark, 3) == 0) {
            encoding = TextEncoding::Utf8Mark;
            // The mark is no part of the first line: the text moves over it.
            std::memmove(text.data() + begin, text.data() + begin + 3, size_t(size - 3));
            text.resize(text.size() - 3);
            cut = cutLines(text.data(), begin, text.size(), true, lineStarts, fieldLines);
            if (cut.firstInvalid >= 0)
                throw Failure(Texts::NoUnicodeMapping);
        } else if (size >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
            if (size == 3)
                throw Failure(Texts::NoUnicodeMapping);
            const bool bigEndian = b[0] == 0xFE;
            encoding = bigEndian ? TextEncoding::Utf16BigEndian : TextEncoding::Utf16LittleEndian;
            cut = replaceBy(utf16ToUtf8(text.view().substr(size_t(begin) + 2), bigEndian));
        } else if (isUtf8CodePage(ansiCodePage)) {
            cut = cutLines(text.data(), begin, text.size(), true, lineStarts, fieldLines);
            if (cut.firstInvalid >= 0)
                cut = replaceBy(repairUtf8(text.view().substr(size_t(begin))));
        } else {
            cut = replaceBy(codePageToUtf8(text.view().substr(size_t(begin)), ansiCodePage));
        }
        // Bytes from a NUL on are no part of the text; the next file starts where this one's ends.
        text.resize(cut.textEnd);
        return encoding;
    } catch (const std::bad_alloc &) {
        throw outOfMemoryFailure();
    } catch (const std::length_error &) {
        throw outOfMemoryFailure();
    }
}

AppendedCut::AppendedCut(const ByteBuffer &text, qint64 begin, qint64 bytes, std::vector<qint64> &lineStarts,
                         std::vector<qint64> &fieldLines)
    : m_text(text), m_begin(begin), m_starts(lineStarts), m_fieldLines(fieldLines), m_firstLine(lineStarts.size() - 1),
      m_fieldLinesBefore(fieldLines.size()), m_at(begin)
{
    Q_ASSERT(!lineStarts.empty() && lineStarts.back() == begin);
    try {
        const size_t needed = lineStarts.size() + size_t(std::max<qint64>(bytes, 0) / 128 + 16);
        if (lineStarts.capacity() < needed) {
            // Tens of megabytes filled at once: in 4 KiB pages their first touch cost a tenth of the load.
            reserveHugePages(lineStarts, std::max(needed, lineStarts.capacity() * 2));
        }
    } catch (const std::bad_alloc &) {
        throw outOfMemoryFailure();
    } catch (const std::length_error &) {
        throw outOfMemoryFailure();
    }
}

void AppendedCut::cut(qint64 limit, qint64 end)
{
    limit = std::min(limit, end);
    if (m_failed || m_at >= limit)
        return;
    const auto *bytes = reinterpret_cast<const unsigned char *>(m_text.data());
    try {
        m_at = cutBytes(
                bytes, m_at, limit, end, Validation::Utf8, m_indexing, m_failed,
                [&](qint64 k) {
                    // Every start lies behind a line end before `limit`, so its first bytes are here.
                    if (startsFieldLine(bytes, k, end))
                        m_fieldLines.push_back(qint64(m_starts.size()));
                    m_starts.push_back(k);
                },
                [&](qint64 k) { m_textEnd = k; });
    } catch (const std::bad_alloc &) {
        throw outOfMemoryFailure();
    }
}

qint64 AppendedCut::finish(qint64 end)
{
    // The first line was looked at only now that its bytes are all here.
    if (startsFieldLine(reinterpret_cast<const unsigned char *>(m_text.data()), m_begin, end))
        m_fieldLines.insert(m_fieldLines.begin() + qsizetype(m_fieldLinesBefore), qint64(m_firstLine));
    const qint64 textEnd = m_textEnd >= 0 ? m_textEnd : end;
    if (m_starts.back() != textEnd)
        m_starts.push_back(textEnd);
    return textEnd;
}

QString textOfUtf8(std::string_view bytes)
{
    if (bytes.size() < 3 || std::memcmp(bytes.data(), Utf8Mark, 3) != 0)
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

bool isUtf8CodePage(QByteArrayView name)
{
    const QByteArray n = name.toByteArray().toLower();
    return n == "utf-8" || n == "utf8";
}

QByteArray systemAnsiCodePage()
{
    QByteArray name;
    if (locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t(nullptr))) {
        name = nl_langinfo_l(CODESET, locale);
        freelocale(locale);
    }
    if (name.isEmpty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII")
        return QByteArrayLiteral("UTF-8");
    return name;
}

void LineCutter::push(qint64 start)
{
    const qint64 size = m_starts.size();
    if (size >= qint64(sizeof(qint64))) {
        qint64 last;
        std::memcpy(&last, m_starts.data() + size - qint64(sizeof last), sizeof last);
        if (last == start)
            return;
    }
    // The buffer grows in place where it can (mremap), so the index is never copied whole.
    m_starts.append(std::string_view(reinterpret_cast<const char *>(&start), sizeof start));
}

void LineCutter::start(qint64 begin)
{
    m_ended = false;
    m_failed = false;
    m_firstLineSeen = false;
    push(begin);
}

qint64 LineCutter::cut(const unsigned char *bytes, qint64 p, qint64 limit, qint64 end, qint64 delta)
{
    // Room for a line start at every byte, so that each start is one store: room that is never
    // written costs no memory, and the buffer grows in place.
    const qint64 needed = m_starts.size() + (end - p + 1) * qint64(sizeof(qint64));
    if (needed > m_starts.capacity())
        m_starts.reserve(std::max(needed, m_starts.capacity() + m_starts.capacity() / 2));
    qint64 *const starts = reinterpret_cast<qint64 *>(m_starts.data());
    qint64 count = m_starts.size() / qint64(sizeof(qint64));
    bool indexing = !m_ended;
    if (!m_firstLineSeen) {
        m_firstLineSeen = true;
        if (startsFieldLine(bytes, p, end))
            m_fieldLines.push_back(count - 1);
    }
    // Each start lies behind a line end that this cut read, so it never repeats the last one. A
    // piece's cut stops 8 bytes before the bytes it holds end, so every line's first bytes are
    // here to tell a field directive.
    const qint64 stop = cutBytes(bytes, p, limit, end, m_check == Check::Utf8 ? Validation::Utf8 : Validation::Ascii,
                                 indexing, m_failed,
                                 [&](qint64 k) {
                                     if (startsFieldLine(bytes, k, end))
                                         m_fieldLines.push_back(count);
                                     starts[count++] = k + delta;
                                 },
                                 [&](qint64 k) {
                                     m_ended = true;
                                     m_textEnd = k + delta;
                                 });
    m_starts.resize(count * qint64(sizeof(qint64)));
    return stop;
}

void LineCutter::finish(qint64 end)
{
    if (!m_ended) {
        m_ended = true;
        m_textEnd = end;
    }
    push(m_textEnd);
}
