// The number reading and writing rules of the range fields.
//
// Input: the bytes are the text, one code unit each: bytes below 0x80 are themselves, the others
// stand for look-alikes that must never count as digits, signs or blanks (full-width and
// Arabic-Indic digits, no-break and ideographic spaces, a tab, the minus sign, ...). The first
// eight bytes, when there are eight, are also two 32-bit numbers to write and read back.

#include "FuzzCheck.h"

#include "core/base/Failure.h"
#include "core/base/IntegerText.h"
#include "core/base/Texts.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr char16_t LookAlikes[] = {
    u'\uFF10', u'\uFF11', u'\uFF19', u'\u0660', u'\u0669', u'\u00B2', u'\u00A0', u'\u3000', u'\t',
    u'\u2212', u'\uFF0B', u'\uFF0D', u'\uFF04', u'\uFF58', u'\uFF21', u'\u0000', u'\uFEFF', u'\u2009',
};

// The rule read with a pattern and the value taken from the digits as a string, apart from the
// code under test.
std::optional<qint32> referenceRead(const QString &text)
{
    static const QRegularExpression pattern(
            uR"(\A *([+-]?)(?:([0-9]+)|(?:\$|0[xX]|[xX])([0-9A-Fa-f]+))\z)"_s);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const bool negative = match.captured(1) == u"-"_s;
    const bool hex = match.capturedLength(2) == 0;
    QString digits = match.captured(hex ? 3 : 2);
    while (digits.size() > 1 && digits.front() == u'0')
        digits.remove(0, 1);
    if (digits.size() > (hex ? 8 : 10))
        return std::nullopt;
    bool ok = false;
    const qint64 magnitude = digits.toLongLong(&ok, hex ? 16 : 10);
    FUZZ_CHECK(ok, "reference digits " + fuzz::describe(digits));
    if (hex) {
        const quint32 pattern32 = quint32(magnitude);
        return qint32(negative ? quint32(0u - pattern32) : pattern32);
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value < -2147483648LL || value > 2147483647LL)
        return std::nullopt;
    return qint32(value);
}

bool isWrittenForm(const QString &text)
{
    static const QRegularExpression pattern(uR"(\A-?(0|[1-9][0-9]*)\z)"_s);
    return pattern.match(text).hasMatch() && text != u"-0"_s;
}

void checkRoundTrip(qint32 value)
{
    const QString written = IntToStr(value);
    FUZZ_CHECK(isWrittenForm(written), written);
    FUZZ_CHECK(readInteger(written) == value, "written " + fuzz::describe(written) + " does not read back");
    FUZZ_CHECK(readInteger(u"   "_s + written) == value, "leading blanks");
    FUZZ_CHECK(!readInteger(written + u" "_s), "a blank after the number must break the rule");
    if (value >= 0)
        FUZZ_CHECK(readInteger(u"+"_s + written) == value, "plus sign");
    const QString hex = QString::number(quint32(value), 16);
    FUZZ_CHECK(readInteger(u"$"_s + hex.toUpper()) == value, "$" + fuzz::describe(hex));
    FUZZ_CHECK(readInteger(u"0x"_s + hex) == value, "0x" + fuzz::describe(hex));
    FUZZ_CHECK(readInteger(u"X000"_s + hex) == value, "X000" + fuzz::describe(hex));
    FUZZ_CHECK(readInteger(u"-$"_s + hex) == qint32(0u - quint32(value)), "-$" + fuzz::describe(hex));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QString text;
    for (size_t i = 0; i < size; ++i)
        text.append(QChar(data[i] < 0x80 ? char16_t(data[i]) : LookAlikes[data[i] % std::size(LookAlikes)]));

    const std::optional<qint32> value = readInteger(text);
    const std::optional<qint32> expected = referenceRead(text);
    FUZZ_CHECK(value == expected, fuzz::describe(text) + " reads as " + (value ? std::to_string(*value) : "nothing")
                       + " instead of " + (expected ? std::to_string(*expected) : "nothing"));

    QString failure;
    std::optional<qint32> converted;
    try {
        converted = StrToInt(text);
    } catch (const Failure &f) {
        failure = f.message();
    }
    FUZZ_CHECK(converted == value, "StrToInt and readInteger disagree");
    if (!value)
        FUZZ_CHECK(failure == Texts::NotAValidInteger.arg(text), failure);
    else
        checkRoundTrip(*value);

    if (size >= 8) {
        qint32 a;
        qint32 b;
        std::memcpy(&a, data, 4);
        std::memcpy(&b, data + 4, 4);
        checkRoundTrip(a);
        qint64 sum = qint64(a) + qint64(b);
        if (sum > 2147483647LL)
            sum -= 4294967296LL;
        else if (sum < -2147483648LL)
            sum += 4294967296LL;
        FUZZ_CHECK(wrappingAdd(a, b) == sum, std::to_string(a) + " + " + std::to_string(b));
    }
    return 0;
}
