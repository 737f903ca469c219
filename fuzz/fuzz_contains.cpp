// Case-insensitive containment: the UTF-16 form, the byte form that the views use on the lines, and
// the scan of a whole store.
//
// Input: byte 0, bit 0 picks a small alphabet of UTF-8 pieces (one byte a piece, always valid UTF-8)
// instead of raw bytes; bits 1-7 are the scan's byte budget. Byte 1 is the needle's length in
// pieces (or bytes), modulo 16. Then the needle, then the text. Raw bytes are also read as UTF-16
// code units, two a unit, for the UTF-16 form.

#include "FuzzCheck.h"

#include "core/store/LogSources.h"
#include "core/store/LogStore.h"
#include "core/views/LogRules.h"
#include "core/views/TextSearch.h"

#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

// Letters in both cases, the bytes just outside a-z and A-Z ("@", "[", "`", "{"), letters that are
// not ASCII (two of them differing by 0x20 in their second byte), a full-width letter, an emoji,
// the space, "#" and both line ends.
const char *const Alphabet[] = { "a", "A", "z", "Z", "k", "K", "@", "[", "`", "{", "\xC3\xA4", "\xC3\x84",
                                 "\xC3\x80", "\xC3\xA0", "\xEF\xBD\x81", "\xF0\x9F\x98\x80", " ", "#", "\n", "\r", "0" };

QString foldedReference(const QString &text)
{
    QString out;
    for (const QChar c : text)
        out.append(QChar(fuzz::foldUnit(c.unicode())));
    return out;
}

void checkUtf16Form(const QString &text, const QString &needle)
{
    const QString folded = foldAsciiLetters(text);
    FUZZ_CHECK(folded.size() == text.size(), "folding changed the length");
    FUZZ_CHECK(folded == foldedReference(text), "folding changed more than a-z");
    FUZZ_CHECK(foldAsciiLetters(folded) == folded, "folding twice changed the text");
    const bool expected = fuzz::naiveFoldedFind(fuzz::unitsOf(text), fuzz::unitsOf(needle)) != std::u16string_view::npos;
    FUZZ_CHECK(containsFolded(QStringView(text), QStringView(needle)) == expected,
               fuzz::describe(text) + " / " + fuzz::describe(needle));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const bool alphabet = data[0] & 1;
    const qint64 budget = (data[0] >> 1) + 1;
    const size_t needlePieces = data[1] % 16;
    std::string needle;
    std::string text;
    for (size_t i = 2; i < size; ++i) {
        std::string &to = (i - 2 < needlePieces) ? needle : text;
        if (alphabet)
            to += Alphabet[data[i] % std::size(Alphabet)];
        else
            to += char(data[i]);
    }

    // The byte form finds the first occurrence, letters folded, as a plain search does.
    const size_t first = fuzz::naiveFoldedFind(std::string_view(text), std::string_view(needle));
    const FoldedNeedle folded(needle);
    FUZZ_CHECK(folded.findIn(text) == first, fuzz::describe(text) + " / " + fuzz::describe(needle) + ": at "
                       + std::to_string(folded.findIn(text)) + " instead of " + std::to_string(first));
    FUZZ_CHECK(containsFolded(std::string_view(text), std::string_view(needle)) == (first != std::string::npos),
               "containsFolded on bytes");

    // The UTF-16 form, and on well-formed UTF-8 the byte form agrees with it.
    if (fuzz::isValidUtf8(text) && fuzz::isValidUtf8(needle)) {
        const QString text16 = fuzz::textOf(text);
        const QString needle16 = fuzz::textOf(needle);
        checkUtf16Form(text16, needle16);
        FUZZ_CHECK(containsFolded(QStringView(text16), QStringView(needle16)) == (first != std::string::npos),
                   "the byte form and the UTF-16 form disagree on " + fuzz::describe(text) + " / " + fuzz::describe(needle));
        FUZZ_CHECK(FoldedNeedle(QStringView(needle16)).findIn(text) == first, "the needle made from UTF-16");
    }
    if (!alphabet) {
        const auto units = [](const std::string &bytes) {
            QString out;
            for (size_t i = 0; i + 1 < bytes.size(); i += 2)
                out.append(QChar(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8)));
            return out;
        };
        checkUtf16Form(units(text), units(needle));
    }

    // The scan of a store finds exactly the records (not directives, not empty) that hold the needle,
    // in order, however small the slices of its work.
    const LoadResult loaded = loadLogBytes("#Software: x\n#Version: 1.0\n#Date: x\n#Fields: a b\n" + text, "UTF-8");
    FUZZ_CHECK(loaded.ok(), loaded.error);
    const LogStore &store = *loaded.store;
    std::vector<qint64> expected;
    LineReader reader = store.reader();
    for (qint64 i = 0; i < store.lineCount(); ++i) {
        const std::string_view line = reader.line(i);
        if (isRecordLine(line) && fuzz::naiveFoldedFind(line, std::string_view(needle)) != std::string_view::npos)
            expected.push_back(i);
    }
    std::vector<qint64> selected;
    ScanStep step;
    do {
        const qint64 from = step.nextLine;
        step = scanRecords(store, folded, from, budget, [&](qint64 line) {
            FUZZ_CHECK(line >= from && line < store.lineCount(), "selected a line outside the slice");
            selected.push_back(line);
        });
        FUZZ_CHECK(step.nextLine > from || step.finished, "the scan makes no progress");
    } while (!step.finished);
    FUZZ_CHECK(selected == expected, "scan of " + fuzz::describe(text) + " for " + fuzz::describe(needle));
    return 0;
}
