#include "LogText.h"

#include "Failure.h"
#include "Texts.h"

#include <QStringDecoder>

#include <langinfo.h>
#include <locale.h>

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

// One pass over the bytes: appends line starts up to the first NUL to `starts` (empty, or ending
// with `begin`) and, when asked, checks that every byte (also after a NUL) is valid UTF-8. ASCII
// without line ends is skipped 16 bytes at a time.
CutResult cutLines(const char *data, qint64 begin, qint64 end, bool validate, std::vector<qint64> &starts)
{
    CutResult result { end, -1 };
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    bool indexing = true;
    if (starts.empty() || starts.back() != begin)
        starts.push_back(begin);
    qint64 p = begin;
    while (p < end) {
#ifdef __SSE2__
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i nul = _mm_setzero_si128();
        while (p + 16 <= end) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + p));
            const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                                                 _mm_cmpeq_epi8(v, nul));
            const unsigned mask = unsigned(_mm_movemask_epi8(special))
                    | (validate ? unsigned(_mm_movemask_epi8(v)) : 0u);
            if (mask == 0) {
                p += 16;
                continue;
            }
            p += __builtin_ctz(mask);
            break;
        }
        if (p >= end)
            break;
#endif
        const unsigned char b = bytes[p];
        if (b == '\n') {
            ++p;
            if (indexing)
                starts.push_back(p);
        } else if (b == '\r') {
            p += (p + 1 < end && bytes[p + 1] == '\n') ? 2 : 1;
            if (indexing)
                starts.push_back(p);
        } else if (b == 0) {
            if (indexing) {
                result.textEnd = p;
                indexing = false;
                if (!validate)
                    break;
            }
            ++p;
        } else if (b < 0x80 || !validate) {
            ++p;
        } else {
            const int length = utf8SequenceLength(bytes + p, end - p);
            if (length == 0) {
                result.firstInvalid = p;
                return result;
            }
            p += length;
        }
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

bool isUtf8Name(QByteArrayView name)
{
    const QByteArray n = name.toByteArray().toLower();
    return n == "utf-8" || n == "utf8";
}

LogText indexed(ByteBuffer text, qint64 begin, TextEncoding encoding)
{
    std::vector<qint64> starts;
    starts.reserve(size_t(text.size() / 128 + 16));
    cutLines(text.data(), begin, text.size(), false, starts);
    return LogText(std::move(text), std::move(starts), encoding);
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

LogText::LogText(ByteBuffer bytes, std::vector<qint64> lineStarts, TextEncoding encoding)
    : m_bytes(std::move(bytes)), m_lineStarts(std::move(lineStarts)), m_encoding(encoding)
{
}

std::string_view LogText::line(qint64 index) const
{
    const qint64 start = m_lineStarts[size_t(index)];
    qint64 end = m_lineStarts[size_t(index) + 1];
    const char *d = m_bytes.data();
    // The next line starts behind this one's line end: LF, CR or CR LF.
    if (end > start && d[end - 1] == '\n')
        --end;
    if (end > start && d[end - 1] == '\r')
        --end;
    return { d + start, size_t(end - start) };
}

qint64 LogText::memoryBytes() const
{
    return m_bytes.size() + qint64(m_lineStarts.capacity() * sizeof(qint64));
}

LogText decodeLogText(ByteBuffer raw, QByteArrayView ansiCodePage)
{
    try {
        const auto *b = reinterpret_cast<const unsigned char *>(raw.data());
        const qint64 size = raw.size();
        if (size >= 3 && std::memcmp(b, Utf8Mark, 3) == 0) {
            std::vector<qint64> starts;
            starts.reserve(size_t(size / 128 + 16));
            if (cutLines(raw.data(), 3, size, true, starts).firstInvalid >= 0)
                throw Failure(Texts::NoUnicodeMapping);
            return LogText(std::move(raw), std::move(starts), TextEncoding::Utf8Mark);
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
        if (isUtf8Name(ansiCodePage)) {
            // Logs are nearly always valid UTF-8: keep the bytes as they are, repair only if needed.
            std::vector<qint64> starts;
            starts.reserve(size_t(size / 128 + 16));
            if (cutLines(raw.data(), 0, size, true, starts).firstInvalid < 0)
                return LogText(std::move(raw), std::move(starts), TextEncoding::AnsiCodePage);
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

TextEncoding decodeAppendedFile(ByteBuffer &text, qint64 begin, QByteArrayView ansiCodePage, std::vector<qint64> &lineStarts)
{
    try {
        // The file's lines go straight into the index of the whole; a second try starts over here.
        const size_t indexed = lineStarts.size();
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
            return cutLines(text.data(), begin, text.size(), false, lineStarts);
        };
        const auto *b = reinterpret_cast<const unsigned char *>(text.data() + begin);
        CutResult cut;
        TextEncoding encoding = TextEncoding::AnsiCodePage;
        if (size >= 3 && std::memcmp(b, Utf8Mark, 3) == 0) {
            encoding = TextEncoding::Utf8Mark;
            // The mark is no part of the first line: the text moves over it.
            std::memmove(text.data() + begin, text.data() + begin + 3, size_t(size - 3));
            text.resize(text.size() - 3);
            cut = cutLines(text.data(), begin, text.size(), true, lineStarts);
            if (cut.firstInvalid >= 0)
                throw Failure(Texts::NoUnicodeMapping);
        } else if (size >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
            if (size == 3)
                throw Failure(Texts::NoUnicodeMapping);
            const bool bigEndian = b[0] == 0xFE;
            encoding = bigEndian ? TextEncoding::Utf16BigEndian : TextEncoding::Utf16LittleEndian;
            cut = replaceBy(utf16ToUtf8(text.view().substr(size_t(begin) + 2), bigEndian));
        } else if (isUtf8Name(ansiCodePage)) {
            cut = cutLines(text.data(), begin, text.size(), true, lineStarts);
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

QString textOfUtf8(std::string_view bytes)
{
    if (bytes.size() < 3 || std::memcmp(bytes.data(), Utf8Mark, 3) != 0)
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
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
