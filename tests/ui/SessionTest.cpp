#include "FakeDialogs.h"

#include "ui/common/Dialogs.h"
#include "ui/common/TransientUserSettings.h"
#include "ui/form/Unit1.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QStringList filesUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

// Qt's own file dialog writes its history into the user's settings when it closes; a session of
// the program must leave nothing behind all the same. The test's home starts empty (see main.cpp).
TEST(Session, OpeningAndClosingTheFileDialogLeavesNoFileBehind)
{
    const QString home = QDir::homePath();
    ASSERT_TRUE(filesUnder(home).isEmpty());

    QString transientFolder;
    {
        const TransientUserSettings transientSettings;
        transientFolder = transientSettings.path();
        TForm1 form;
        form.show();

        // Both dialogs: the load dialog's one file and the one that takes several.
        int inspected = 0;
        const auto inspectAndCancel = [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            ++inspected;
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
            EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
            EXPECT_TRUE(dialog->isSizeGripEnabled());
            EXPECT_LE(dialog->nameFilters().size(), 1) << "no list of file types";
            dialog->reject();
        };
        QTimer::singleShot(0, inspectAndCancel);
        EXPECT_EQ(realDialogs().chooseLogFile(&form), std::nullopt);
        QTimer::singleShot(0, inspectAndCancel);
        EXPECT_EQ(realDialogs().chooseLogFiles(&form), std::nullopt);
        EXPECT_EQ(inspected, 2);
        form.close();
    }

    EXPECT_EQ(filesUnder(home), QStringList());
    EXPECT_FALSE(QFileInfo::exists(transientFolder));
}

} // namespace
