#pragma once

// Shared by the fuzz targets: a check that ends the run with a message (libFuzzer then keeps the
// input as a crash), and the rules written out the plain, slow way to compare the core against.

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Bytes as printable ASCII, everything else as \xNN.
inline std::string describe(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && u != '\\') {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        }
    }
    return out;
}

// A text as its UTF-8 bytes, described.
inline std::string describe(const QString &text)
{
    return describe(std::string_view(text.toUtf8().toStdString()));
}

template<typename Unit>
std::string describe(const std::vector<std::basic_string<Unit>> &list)
{
    std::string out = "[";
    for (const auto &item : list) {
        if (out.size() > 1)
            out += ", ";
        if constexpr (sizeof(Unit) == 1)
            out += '"' + describe(std::string_view(item)) + '"';
        else
            out += '"' + describe(QString::fromUtf16(item.data(), qsizetype(item.size()))) + '"';
    }
    return out + "]";
}

// What a broken check reports: a message as it stands, a text described.
inline std::string detailOf(const std::string &message)
{
    return message;
}

inline std::string detailOf(const char *message)
{
    return message;
}

inline std::string detailOf(const QString &text)
{
    return describe(text);
}

[[noreturn]] inline void fail(const char *condition, const char *file, int line, const std::string &detail)
{
    std::fprintf(stderr, "\n*** Property broken: %s\n    at %s:%d\n    %s\n", condition, file, line, detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// Well-formed UTF-8, decoded the long way: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool isValidUtf8(std::string_view s)
{
    static constexpr char32_t Smallest[] = { 0, 0x80, 0x800, 0x10000 };
    size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        int extra;
        char32_t cp;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return false;
        }
        if (s.size() - i <= size_t(extra))
            return false;
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if (cp < Smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += size_t(extra) + 1;
    }
    return true;
}

// The lines of a text: it ends at the first NUL; a line ends at CR, LF or CR LF; a line end at the
// very end adds no empty line; an empty text has no line.
template<typename Unit>
std::vector<std::basic_string<Unit>> referenceLines(std::basic_string_view<Unit> text)
{
    const size_t nul = text.find(Unit(0));
    if (nul != text.npos)
        text = text.substr(0, nul);
    std::vector<std::basic_string<Unit>> lines;
    std::basic_string<Unit> current;
    bool open = false; // something stands after the last line end
    for (size_t i = 0; i < text.size(); ++i) {
        const Unit c = text[i];
        if (c == Unit('\r') || c == Unit('\n')) {
            lines.push_back(current);
            current.clear();
            open = false;
            if (c == Unit('\r') && i + 1 < text.size() && text[i + 1] == Unit('\n'))
                ++i;
        } else {
            current.push_back(c);
            open = true;
        }
    }
    if (open)
        lines.push_back(current);
    return lines;
}

// UTF-16 code units as UTF-8; an unpaired surrogate becomes U+FFFD.
inline std::string utf8Of(std::u16string_view units)
{
    std::string out;
    auto put = [&](char32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    };
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        const bool high = u >= 0xD800 && u <= 0xDBFF;
        const bool low = u >= 0xDC00 && u <= 0xDFFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            put(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else {
            put((high || low) ? char32_t(0xFFFD) : char32_t(u));
        }
    }
    return out;
}

inline bool hasLoneSurrogate(std::u16string_view units)
{
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            ++i;
        else if (u >= 0xD800 && u <= 0xDFFF)
            return true;
    }
    return false;
}

// a-z as A-Z, every other code unit as it is.
template<typename Unit>
Unit foldUnit(Unit c)
{
    return (c >= Unit('a') && c <= Unit('z')) ? Unit(c - Unit('a') + Unit('A')) : c;
}

// Offset of the first occurrence of `needle` in `text` with a-z and A-Z taken as equal; npos when
// there is none or the needle is empty.
template<typename Unit>
size_t naiveFoldedFind(std::basic_string_view<Unit> text, std::basic_string_view<Unit> needle)
{
    if (needle.empty() || needle.size() > text.size())
        return text.npos;
    for (size_t at = 0; at + needle.size() <= text.size(); ++at) {
        size_t k = 0;
        while (k < needle.size() && foldUnit(text[at + k]) == foldUnit(needle[k]))
            ++k;
        if (k == needle.size())
            return at;
    }
    return text.npos;
}

// UTF-8 bytes as text, every character kept: unlike QString::fromUtf8, a U+FEFF at the start too.
inline QString textOf(std::string_view bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

inline std::u16string_view unitsOf(const QString &text)
{
    return { reinterpret_cast<const char16_t *>(text.utf16()), size_t(text.size()) };
}

} // namespace fuzz

#define FUZZ_CHECK(condition, detail)                                         \
    do {                                                                      \
        if (!(condition))                                                     \
            ::fuzz::fail(#condition, __FILE__, __LINE__, ::fuzz::detailOf(detail)); \
    } while (false)
