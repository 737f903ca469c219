#include "core/base/Failure.h"
#include "core/store/LogText.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

std::vector<std::string> linesOf(const LogText &text)
{
    std::vector<std::string> lines;
    for (qint64 i = 0; i < text.lineCount(); ++i)
        lines.emplace_back(text.line(i));
    return lines;
}

std::vector<std::string> decode(const std::string &bytes, const char *codePage = "UTF-8")
{
    return linesOf(decodeLogText(ByteBuffer::fromBytes(bytes), codePage));
}

QString failureOf(const std::string &bytes)
{
    try {
        decodeLogText(ByteBuffer::fromBytes(bytes), "UTF-8");
    } catch (const Failure &failure) {
        return failure.message();
    }
    return {};
}

const QString NoMapping = QStringLiteral("No mapping for the Unicode character exists in the target multi-byte code page");

struct LineCase
{
    std::string bytes;
    std::vector<std::string> lines;
};

TEST(Reading, LineEnds)
{
    const LineCase cases[] = {
        { "", {} },
        { "a", { "a" } },
        { "a\n", { "a" } },
        { "a\r\nb\rc\nd", { "a", "b", "c", "d" } },
        { "a\n\rb", { "a", "", "b" } },          // LF CR is two line ends
        { "a\r\r\nb", { "a", "", "b" } },
        { "\n", { "" } },
        { "\r\n\r\n", { "", "" } },
        { "a\n\n", { "a", "" } },
        { "ab\0cd\nef"s, { "ab" } },             // a NUL ends the text
        { "a\n\0b"s, { "a" } },
        { "a\r\0\nb"s, { "a" } },
        { "\0abc"s, {} },
        { std::string(40, 'x') + "\r\n" + std::string(17, 'y'), { std::string(40, 'x'), std::string(17, 'y') } },
    };
    for (const LineCase &c : cases)
        EXPECT_EQ(decode(c.bytes), c.lines) << testing::PrintToString(c.bytes);
}

TEST(Reading, MarksChooseTheEncoding)
{
    // UTF-8 mark: not part of line 0; characters beyond ASCII survive.
    EXPECT_EQ(decode("\xEF\xBB\xBF#Fields: \xE4\xB8\xAD\r\nx"), (std::vector<std::string> { "#Fields: \xE4\xB8\xAD", "x" }));
    // UTF-16 little-endian and big-endian, with a character outside the BMP and an odd last byte.
    EXPECT_EQ(decode("\xFF\xFE" "a\0\r\0\n\0\x2D\x4E\x3D\xD8\x00\xDE" "b\0!"s),
              (std::vector<std::string> { "a", "\xE4\xB8\xAD\xF0\x9F\x98\x80" "b" }));
    EXPECT_EQ(decode("\xFE\xFF" "\0a\0\n\0b"s), (std::vector<std::string> { "a", "b" }));
    // FF FE 00 00 is the UTF-16 LE mark followed by a NUL character.
    EXPECT_EQ(decode("\xFF\xFE\0\0a\0"s), std::vector<std::string> {});
    // An unpaired surrogate cannot be kept in UTF-8 and becomes U+FFFD.
    EXPECT_EQ(decode("\xFF\xFE\x00\xD8x\0"s), (std::vector<std::string> { "\xEF\xBF\xBDx" }));
    // Shorter than a mark: no mark.
    EXPECT_EQ(decode("\xEF\xBB"), (std::vector<std::string> { "\xEF\xBF\xBD" }));
}

TEST(Reading, StrictUtf8AfterTheMarkFailsTheWholeRead)
{
    const std::string invalid[] = {
        "\xC0\xAF",             // overlong "/"
        "\xE0\x80\xAF",         // overlong
        "\xED\xA0\x80",         // encoded surrogate
        "\xF4\x90\x80\x80",     // above U+10FFFF
        "\xF5\x80\x80\x80",
        "\x80",                 // lone continuation byte
        "\xE4\xB8",             // cut short at the end
        "abc\0\xFF"s,           // invalid after a NUL still counts: the whole file is decoded
    };
    for (const std::string &bytes : invalid)
        EXPECT_EQ(failureOf("\xEF\xBB\xBF" + bytes), NoMapping) << testing::PrintToString(bytes);
    EXPECT_EQ(failureOf("\xEF\xBB\xBF\xF4\x8F\xBF\xBF\xEF\xBF\xBF"), QString());
    // A UTF-16 mark followed by one single byte.
    EXPECT_EQ(failureOf("\xFF\xFEx"), NoMapping);
    EXPECT_EQ(failureOf("\xFE\xFFx"), NoMapping);
}

TEST(Reading, AnsiCodePageNeverFails)
{
    // The locale's UTF-8: invalid bytes become U+FFFD, the rest stays.
    EXPECT_EQ(decode("a\xFF" "b\n\xC0\xAF" "c"), (std::vector<std::string> { "a\xEF\xBF\xBD" "b", "\xEF\xBF\xBD" "c" }));
    // GBK: "中" is D6 D0.
    EXPECT_EQ(decode("GET /\xD6\xD0\r\nx", "GBK"), (std::vector<std::string> { "GET /\xE4\xB8\xAD", "x" }));
    // windows-1252: 0x80 is the euro sign.
    EXPECT_EQ(decode("\x80 5\n", "windows-1252"), (std::vector<std::string> { "\xE2\x82\xAC 5" }));
    // A NUL read in a code page ends the text, as a UTF-16 file without its mark shows.
    EXPECT_EQ(decode("#\0S\0\r\0\n\0"s, "windows-1252"), (std::vector<std::string> { "#" }));
    // A lead byte with nothing behind it is a substitute too, and the line that it makes stays.
    EXPECT_EQ(decode("abc\n\x81", "GBK"), (std::vector<std::string> { "abc", "\xEF\xBF\xBD" }));
    EXPECT_EQ(decode("x\x81\r\n", "GBK"), (std::vector<std::string> { "x\xEF\xBF\xBD" }));
}

TEST(Reading, CodePageSlicesLoseNoCharacter)
{
    // A big file is converted in slices of 8 MiB; a character open at the end of one slice is
    // finished, or substituted, by the bytes at the start of the next.
    const std::string before = std::string(8 * 1024 * 1024 - 5, 'a') + "\nbbb"; // the slice's last byte is next
    struct Case { std::string tail; std::string line; };
    const Case cases[] = {
        { "\xD6\xD0\nc", "bbb\xE4\xB8\xAD" }, // "中" is D6 D0, cut after D6
        { "\x81\nc", "bbb\xEF\xBF\xBD" },      // a lead byte, then an LF in the next slice
    };
    for (const Case &c : cases) {
        const std::vector<std::string> lines = decode(before + c.tail, "GBK");
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], c.line);
        EXPECT_EQ(lines[2], "c");
    }
}

TEST(Reading, SystemCodePageIsNeverEmpty)
{
    EXPECT_FALSE(systemAnsiCodePage().isEmpty());
}

} // namespace
