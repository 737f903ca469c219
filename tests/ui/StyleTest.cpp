#include "FakeDialogs.h"

#include "ui/common/Appearance.h"

#include <QApplication>
#include <QStyle>

using namespace Qt::StringLiterals;

namespace {

// The name of the style under the style sheet, if any.
QString baseStyleName()
{
    const QString sheet = qApp->styleSheet();
    qApp->setStyleSheet(QString());
    const QString name = QApplication::style()->name();
    qApp->setStyleSheet(sheet);
    return name;
}

class Style : public ::testing::Test
{
protected:
    void TearDown() override { qApp->setStyleSheet(QString()); }

    FakeDialogs boxes;
};

TEST_F(Style, SkyIsStoredAndFoundInAnyLetterCase)
{
    for (const QString &name : { u"Sky"_s, u"sKY"_s }) {
        qApp->setStyleSheet(QString());
        EXPECT_TRUE(applyStyle(name)) << name.toStdString();
        EXPECT_EQ(baseStyleName(), u"fusion"_s);
        EXPECT_TRUE(qApp->styleSheet().contains(u"QMenuBar"_s)) << "the stored sheet is applied";
    }
    EXPECT_TRUE(boxes.missingStyles.isEmpty());
}

TEST_F(Style, QtsOwnStylesComeFirst)
{
    EXPECT_TRUE(applyStyle(u"WINDOWS"_s));
    EXPECT_EQ(baseStyleName(), u"windows"_s);
    EXPECT_FALSE(qApp->styleSheet().contains(u"QMenuBar"_s));
    EXPECT_TRUE(boxes.missingStyles.isEmpty());
}

TEST_F(Style, AMissingStyleCostsOneDialogAndLeavesThePlainLook)
{
    EXPECT_FALSE(applyStyle(u"Storm"_s));
    EXPECT_EQ(boxes.missingStyles, QStringList { u"Style 'Storm' not found"_s });
    EXPECT_FALSE(qApp->styleSheet().contains(u"QMenuBar"_s));
    // The tabs still look like buttons.
    EXPECT_TRUE(qApp->styleSheet().contains(u"PageControl1"_s));
    EXPECT_TRUE(boxes.errors.isEmpty());
}

} // namespace
