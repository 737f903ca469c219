#include "FakeDialogs.h"

#include "core/base/Failure.h"
#include "core/base/Texts.h"
#include "ui/common/CommandGuard.h"
#include "ui/common/UiTexts.h"

#include <functional>
#include <new>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

TEST(ErrorBoxText, AddsAFullStopOnlyAfterACharacterAboveTheFullStop)
{
    struct Case { QString message; QString shown; };
    const Case cases[] = {
        { u""_s, u""_s },
        { u"abc"_s, u"abc."_s },
        { u"abc."_s, u"abc."_s },
        { u"a/"_s, u"a/."_s },         // "/" is U+002F, one above "."
        { u"a-"_s, u"a-"_s },          // "-" is U+002D, one below
        { u"a,"_s, u"a,"_s },
        { u"a "_s, u"a "_s },
        { u"a!"_s, u"a!"_s },
        { u"List index out of bounds (0)"_s, u"List index out of bounds (0)"_s },
        { u"'x' is not a valid integer value"_s, u"'x' is not a valid integer value."_s },
        { u"日志"_s, u"日志."_s },
        { u"a\U0001F600"_s, u"a\U0001F600."_s }, // a surrogate pair ends in a high code unit
    };
    for (const Case &c : cases)
        EXPECT_EQ(errorBoxText(c.message), c.shown) << c.message.toStdString();
}

TEST(CommandGuard, TurnsEveryEscapingFailureIntoOneErrorBox)
{
    struct Case { const char *what; std::function<void()> command; QString shown; };
    const Case cases[] = {
        { "Failure", [] { throw Failure(Texts::NotAValidInteger.arg(u"x"_s)); }, u"'x' is not a valid integer value."_s },
        { "Failure ending in a parenthesis", [] { throw listIndexFailure(0); }, u"List index out of bounds (0)"_s },
        { "out of memory", [] { throw std::bad_alloc(); }, errorBoxText(Texts::OutOfMemory) },
        { "other exception", [] { throw std::runtime_error("disk on fire"); }, u"disk on fire."_s },
        { "not an exception", [] { throw 42; }, errorBoxText(UiTexts::UnknownFailure) },
    };
    for (const Case &c : cases) {
        FakeDialogs boxes;
        EXPECT_FALSE(runGuarded(c.command)) << c.what;
        EXPECT_EQ(boxes.errors, QStringList { c.shown }) << c.what;
        EXPECT_TRUE(boxes.informations.isEmpty()) << c.what;
    }

    FakeDialogs boxes;
    bool ran = false;
    EXPECT_TRUE(runGuarded([&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(boxes.errors.isEmpty());
}

} // namespace
