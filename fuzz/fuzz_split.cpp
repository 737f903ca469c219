// SplitByDelimiter and LeftChars, and the byte form of the splitting that the field names use.
//
// Input: byte 0, bits 0-2 give the delimiter's length in code units; bit 3 picks a small alphabet
// (one byte a code unit, so that delimiters recur) instead of raw UTF-16 (two bytes a code unit,
// little-endian). Bytes 1 and 2 are the count for LeftChars. Then the delimiter's code units, then
// the text's.

#include "FuzzCheck.h"

#include "core/base/Failure.h"
#include "core/base/Texts.h"
#include "core/base/Unit_Vantrel_Function.h"

#include <cstdint>

namespace {

// A space and a tab, a letter in both cases, a non-ASCII letter, both halves of an emoji and "#".
constexpr char16_t Alphabet[] = { u' ', u'a', u'A', u'\t', u'\u00E4', char16_t(0xD83D), char16_t(0xDE00), u'#' };

// Occurrences of `delimiter` in `text`, from left to right without overlap.
size_t occurrences(std::u16string_view text, std::u16string_view delimiter)
{
    size_t count = 0;
    for (size_t at = 0; at + delimiter.size() <= text.size();) {
        if (text.substr(at, delimiter.size()) == delimiter) {
            ++count;
            at += delimiter.size();
        } else {
            ++at;
        }
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const size_t delimiterLength = data[0] & 7;
    const bool alphabet = data[0] & 8;
    const quint16 count = quint16(data[1] | data[2] << 8);
    std::u16string units;
    if (alphabet) {
        for (size_t i = 3; i < size; ++i)
            units.push_back(Alphabet[data[i] % std::size(Alphabet)]);
    } else {
        for (size_t i = 3; i + 1 < size; i += 2)
            units.push_back(char16_t(data[i] | data[i + 1] << 8));
    }
    const size_t cut = std::min(delimiterLength, units.size());
    const QString delimiter = QString::fromUtf16(units.data(), qsizetype(cut));
    const QString text = QString::fromUtf16(units.data() + cut, qsizetype(units.size() - cut));
    const std::u16string_view t = fuzz::unitsOf(text);
    const std::u16string_view d = fuzz::unitsOf(delimiter);

    const TextList pieces = SplitByDelimiter(text, delimiter);
    if (text.isEmpty()) {
        FUZZ_CHECK(pieces.isEmpty(), "an empty text has no piece");
    } else if (delimiter.isEmpty() || delimiter.size() > text.size()) {
        FUZZ_CHECK(pieces.items() == QStringList { text }, "a delimiter that cannot occur gives the text as one piece");
    } else {
        FUZZ_CHECK(size_t(pieces.count()) == occurrences(t, d) + 1,
                   std::to_string(pieces.count()) + " pieces for " + std::to_string(occurrences(t, d)) + " delimiters");
        FUZZ_CHECK(pieces.items().join(delimiter) == text, "the pieces joined do not give back the text");
        for (const QString &piece : pieces.items())
            FUZZ_CHECK(!piece.contains(delimiter), "a piece holds the delimiter: " + fuzz::describe(piece));
    }
    // Asking for a piece that the list does not have fails with the index.
    for (const qsizetype outside : { qsizetype(-1), pieces.count() }) {
        QString message;
        try {
            pieces.at(outside);
        } catch (const Failure &f) {
            message = f.message();
        }
        FUZZ_CHECK(message == Texts::ListIndexOutOfBounds.arg(outside), message);
    }

    // The same cut on UTF-8 bytes (the field names are taken so) gives the same pieces, as long as
    // both texts are well-formed: UTF-8 never puts a whole character inside a longer one.
    if (!fuzz::hasLoneSurrogate(t) && !fuzz::hasLoneSurrogate(d)) {
        const std::string text8 = fuzz::utf8Of(t);
        const std::string delimiter8 = fuzz::utf8Of(d);
        std::vector<std::string> bytePieces;
        Vantrel::forEachPiece(std::string_view(text8), std::string_view(delimiter8),
                              [&](std::string_view piece) { bytePieces.emplace_back(piece); });
        std::vector<std::string> expected;
        for (const QString &piece : pieces.items())
            expected.push_back(fuzz::utf8Of(fuzz::unitsOf(piece)));
        FUZZ_CHECK(bytePieces == expected, fuzz::describe(bytePieces) + " instead of " + fuzz::describe(expected));
    }

    // LeftChars: the first min(count, length) code units.
    const QString left = LeftChars(text, count);
    FUZZ_CHECK(left.size() == std::min<qsizetype>(count, text.size()), "LeftChars length");
    FUZZ_CHECK(text.startsWith(left), "LeftChars is not the start of the text");
    FUZZ_CHECK(LeftChars(text, 0).isEmpty(), "LeftChars with 0");
    if (text.size() <= 65535)
        FUZZ_CHECK(LeftChars(text, 65535) == text, "LeftChars with a count past the end");
    return 0;
}
