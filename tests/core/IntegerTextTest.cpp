#include "core/base/Failure.h"
#include "core/base/IntegerText.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(IntegerText, ReadingRule)
{
    struct Case { const char16_t *text; std::optional<qint32> value; };
    const Case cases[] = {
        { u"0", 0 }, { u"100", 100 }, { u"010", 10 }, { u"-0", 0 }, { u"+7", 7 },
        { u" 100", 100 }, { u"   -5", -5 },
        { u"$10", 16 }, { u"x1f", 31 }, { u"X1F", 31 }, { u"0x10", 16 }, { u"0X10", 16 }, { u"-$10", -16 },
        { u"$FFFFFFFF", -1 }, { u"$80000000", std::numeric_limits<qint32>::min() }, { u"$000000001", 1 },
        { u"2147483647", 2147483647 }, { u"-2147483648", std::numeric_limits<qint32>::min() },
        { u"00000000002147483647", 2147483647 },
        // Broken: the empty text, blanks after or inside, tabs, overflow, no digits, stray characters.
        { u"", std::nullopt }, { u" ", std::nullopt }, { u"100 ", std::nullopt }, { u"- 1", std::nullopt },
        { u"\t1", std::nullopt }, { u"2147483648", std::nullopt }, { u"-2147483649", std::nullopt },
        { u"$100000000", std::nullopt }, { u"$", std::nullopt }, { u"0x", std::nullopt }, { u"+", std::nullopt },
        { u"1e3", std::nullopt }, { u"12a", std::nullopt }, { u"$G", std::nullopt }, { u"--1", std::nullopt },
        { u"\uFF11", std::nullopt }, // a full-width digit is no digit
    };
    for (const Case &c : cases)
        EXPECT_EQ(readInteger(QStringView(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
}

TEST(IntegerText, FailureNamesTheWholeText)
{
    try {
        StrToInt(u"100 ");
        FAIL();
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.message(), QStringLiteral("'100 ' is not a valid integer value"));
    }
}

TEST(IntegerText, WritingRuleAndWrapAround)
{
    EXPECT_EQ(IntToStr(0), QStringLiteral("0"));
    EXPECT_EQ(IntToStr(-100), QStringLiteral("-100"));
    EXPECT_EQ(IntToStr(std::numeric_limits<qint32>::min()), QStringLiteral("-2147483648"));
    EXPECT_EQ(wrappingAdd(2147483647, 100), -2147483549);
    EXPECT_EQ(wrappingAdd(std::numeric_limits<qint32>::min(), -100), 2147483548);
    // Every number written reads back as itself.
    for (const qint32 v : { 0, 1, -1, 99, 2147483647, -2147483647 - 1 })
        EXPECT_EQ(readInteger(IntToStr(v)), v);
}

} // namespace
