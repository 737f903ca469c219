#include "core/base/Failure.h"
#include "core/base/Unit_Vantrel_Function.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct SplitCase
{
    const char *name;
    const char16_t *text;
    const char16_t *delimiter;
    std::vector<QString> pieces;
};

// Shows a case by its text and delimiter when it fails.
void PrintTo(const SplitCase &c, std::ostream *out)
{
    *out << c.name << ": \"" << QString::fromUtf16(c.text).toStdString() << "\" by \""
         << QString::fromUtf16(c.delimiter).toStdString() << '"';
}

class SplitByDelimiterTest : public testing::TestWithParam<SplitCase> { };

TEST_P(SplitByDelimiterTest, CutsAtEveryOccurrenceAndJoinsBack)
{
    const SplitCase &c = GetParam();
    const TextList pieces = SplitByDelimiter(QStringView(c.text), QStringView(c.delimiter));
    EXPECT_EQ(pieces.items(), QStringList(c.pieces.begin(), c.pieces.end()));
    if (!pieces.isEmpty() && !QStringView(c.delimiter).isEmpty()) {
        EXPECT_EQ(pieces.items().join(QStringView(c.delimiter)), QStringView(c.text));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SplitByDelimiterTest, testing::Values(
        SplitCase { "Empty", u"", u" ", {} },
        SplitCase { "OneWord", u"abc", u" ", { u"abc"_s } },
        SplitCase { "ThreeWords", u"a b c", u" ", { u"a"_s, u"b"_s, u"c"_s } },
        SplitCase { "DoubleSpace", u"a  b", u" ", { u"a"_s, u""_s, u"b"_s } },
        SplitCase { "LeadingSpace", u" a", u" ", { u""_s, u"a"_s } },
        SplitCase { "TrailingSpace", u"a ", u" ", { u"a"_s, u""_s } },
        SplitCase { "OnlySpace", u" ", u" ", { u""_s, u""_s } },
        SplitCase { "EmptyDelimiter", u"abc", u"", { u"abc"_s } },
        SplitCase { "DelimiterLongerThanText", u"ab", u"abc", { u"ab"_s } },
        SplitCase { "TwoCharDelimiter", u"x, y, z", u", ", { u"x"_s, u"y"_s, u"z"_s } },
        SplitCase { "OverlappingDelimiter", u"aaa", u"aa", { u""_s, u"a"_s } },
        SplitCase { "CaseSensitive", u"aXbxc", u"x", { u"aXb"_s, u"c"_s } },
        SplitCase { "TabIsNoSpace", u"a\tb c", u" ", { u"a\tb"_s, u"c"_s } },
        // A character outside the BMP is two code units and never matches half of itself.
        SplitCase { "SurrogatePair", u"\U0001F600 \U0001F600", u" ", { u"\U0001F600"_s, u"\U0001F600"_s } }),
        [](const testing::TestParamInfo<SplitCase> &param) { return std::string(param.param.name); });

TEST(SplitByDelimiter, EachCallReturnsItsOwnList)
{
    TextList first = SplitByDelimiter(u"a b", u" ");
    const TextList second = SplitByDelimiter(u"a b", u" ");
    first.removeAt(0);
    EXPECT_EQ(second.count(), 2);
    EXPECT_EQ(first.count(), 1);
}

TEST(TextList, OutOfBoundsFailsWithTheIndex)
{
    const TextList pieces = SplitByDelimiter(u"2003-11-18 192.168.1.102", u" ");
    EXPECT_EQ(pieces.at(1), u"192.168.1.102");
    for (const qsizetype index : { qsizetype(2), qsizetype(-1), qsizetype(5) }) {
        try {
            pieces.at(index);
            FAIL() << "no failure for " << index;
        } catch (const Failure &failure) {
            EXPECT_EQ(failure.message(), QStringLiteral("List index out of bounds (%1)").arg(index));
        }
    }
    EXPECT_THROW(SplitByDelimiter(u"", u" ").at(0), Failure);
}

TEST(LeftChars, TakesAtMostCountCodeUnits)
{
    struct { const char16_t *text; quint16 count; const char16_t *left; } cases[] = {
        { u"#abc", 1, u"#" }, { u"abc", 0, u"" }, { u"abc", 5, u"abc" }, { u"", 1, u"" },
        { u"\U0001F600x", 1, u"\xD83D" }, { u"abc", 65535, u"abc" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(LeftChars(QStringView(c.text), c.count), QStringView(c.left)) << QString::fromUtf16(c.text).toStdString();
}

} // namespace
