// Bytes to lines: every way in which a file's bytes become the lines of a log.
//
// Input: byte 0 picks the code page that stands for the system's ANSI code page (UTF-8,
// windows-1252, GBK, or a name that no converter knows); the other bytes are the file, marks
// included.

#include "FuzzCheck.h"

#include "core/base/Failure.h"
#include "core/base/Texts.h"
#include "core/store/LogText.h"

#include <QStringDecoder>

#include <cstdint>
#include <optional>

namespace {

const char *const CodePages[] = { "UTF-8", "windows-1252", "GBK", "x-no-such-code-page" };

bool isUtf8CodePage(const char *name)
{
    return std::string_view(name) == "UTF-8" || std::string_view(name) == "x-no-such-code-page";
}

std::string asciiOf(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) < 0x80)
            out += c;
    }
    return out;
}

// One line's bytes read alone in `codePage`. The LF behind it ends a character that the line's last
// bytes left open, as the line end does in the file: a lead byte without its trail byte is a
// substitute character too.
std::string decodedAlone(const std::string &line, const char *codePage)
{
    QStringDecoder decoder(codePage);
    QString text = decoder.decode(QByteArray::fromStdString(line + '\n'));
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.toUtf8().toStdString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const char *codePage = CodePages[data[0] % std::size(CodePages)];
    const std::string_view file(reinterpret_cast<const char *>(data + 1), size - 1);
    const auto *b = reinterpret_cast<const unsigned char *>(file.data());
    const bool utf8Mark = file.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF;
    const bool utf16Mark = !utf8Mark && file.size() >= 2
            && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF));

    std::optional<LogText> text;
    QString failure;
    try {
        text.emplace(decodeLogText(ByteBuffer::fromBytes(file), codePage));
    } catch (const Failure &f) {
        failure = f.message();
    }

    if (!text) {
        // Only invalid UTF-8 after its mark, or a UTF-16 mark followed by a single byte, may fail.
        FUZZ_CHECK(failure == Texts::NoUnicodeMapping, failure);
        FUZZ_CHECK((utf8Mark && !fuzz::isValidUtf8(file.substr(3))) || (utf16Mark && file.size() == 3),
                   "the read failed on bytes that must read: " + fuzz::describe(file));
        return 0;
    }

    std::vector<std::string> lines;
    for (qint64 i = 0; i < text->lineCount(); ++i) {
        FUZZ_CHECK(text->lineStart(i) <= text->lineStart(i + 1), "line starts go backwards");
        const std::string_view line = text->line(i);
        FUZZ_CHECK(line.find_first_of(std::string_view("\r\n\0", 3)) == line.npos,
                   "a line holds CR, LF or NUL: " + fuzz::describe(line));
        FUZZ_CHECK(fuzz::isValidUtf8(line), "a line is not valid UTF-8: " + fuzz::describe(line));
        lines.emplace_back(line);
    }

    if (utf8Mark) {
        FUZZ_CHECK(text->encoding() == TextEncoding::Utf8Mark, "not read as UTF-8");
        FUZZ_CHECK(fuzz::isValidUtf8(file.substr(3)), "invalid UTF-8 after the mark was read without failure");
        const auto expected = fuzz::referenceLines(file.substr(3));
        FUZZ_CHECK(lines == expected, fuzz::describe(lines) + " instead of " + fuzz::describe(expected));
        return 0;
    }

    if (utf16Mark) {
        const bool bigEndian = b[0] == 0xFE;
        FUZZ_CHECK(text->encoding() == (bigEndian ? TextEncoding::Utf16BigEndian : TextEncoding::Utf16LittleEndian),
                   "not read as UTF-16");
        std::u16string units;
        for (size_t i = 2; i + 1 < file.size(); i += 2) // an odd last byte is ignored
            units.push_back(bigEndian ? char16_t(b[i] << 8 | b[i + 1]) : char16_t(b[i + 1] << 8 | b[i]));
        std::vector<std::string> expected;
        for (const std::u16string &line : fuzz::referenceLines(std::u16string_view(units)))
            expected.push_back(fuzz::utf8Of(line));
        FUZZ_CHECK(lines == expected, fuzz::describe(lines) + " instead of " + fuzz::describe(expected));
        return 0;
    }

    // No mark: the code page. CR, LF and NUL are never part of a longer character in any of the
    // code pages tried, so the lines are the lines of the raw bytes, each one decoded.
    FUZZ_CHECK(text->encoding() == TextEncoding::AnsiCodePage, "not read in the code page");
    const auto raw = fuzz::referenceLines(file);
    FUZZ_CHECK(lines.size() == raw.size(), std::to_string(lines.size()) + " lines instead of "
                       + std::to_string(raw.size()) + ": " + fuzz::describe(lines) + " from " + fuzz::describe(file));
    if (isUtf8CodePage(codePage)) {
        if (fuzz::isValidUtf8(file)) {
            FUZZ_CHECK(lines == raw, fuzz::describe(lines) + " instead of " + fuzz::describe(raw));
        } else {
            // Invalid parts become substitutes; nothing else changes.
            for (size_t i = 0; i < lines.size(); ++i)
                FUZZ_CHECK(asciiOf(lines[i]) == asciiOf(raw[i]), "line " + std::to_string(i) + " lost or gained ASCII: "
                                   + fuzz::describe(lines[i]) + " from " + fuzz::describe(raw[i]));
        }
    } else {
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string expected = decodedAlone(raw[i], codePage);
            FUZZ_CHECK(lines[i] == expected, "line " + std::to_string(i) + ": " + fuzz::describe(lines[i])
                               + " instead of " + fuzz::describe(expected));
        }
    }

    // Plain ASCII with LF ends only: the lines joined with LF give back the text up to the first NUL.
    const bool plainAscii = std::all_of(file.begin(), file.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 && c != '\r';
    });
    if (plainAscii) {
        std::string_view expected = file.substr(0, file.find('\0'));
        if (!expected.empty() && expected.back() == '\n')
            expected.remove_suffix(1);
        std::string joined;
        for (size_t i = 0; i < lines.size(); ++i)
            joined += (i ? "\n" : "") + lines[i];
        FUZZ_CHECK(joined == expected, "joined lines " + fuzz::describe(joined) + " instead of " + fuzz::describe(expected));
    }
    return 0;
}
