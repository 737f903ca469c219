// The program: one window over one log. Files named on its command line are loaded once the
// window shows; it leaves no file behind.

#include "ui/common/Appearance.h"
#include "ui/common/CommandGuard.h"
#include "ui/common/Settings.h"
#include "ui/common/TransientUserSettings.h"
#include "ui/common/UiTexts.h"
#include "ui/form/OpenFiles.h"
#include "ui/form/Unit1.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QFile>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    // Before anything can open the user's settings.
    const TransientUserSettings transientSettings;

    // The command line as given, before Qt takes its own options out of it.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments.append(QFile::decodeName(argv[i]));

    QApplication application(argc, argv);
    QApplication::setApplicationName(UiTexts::AppTitle);
    QGuiApplication::setDesktopFileName(u"ostrevan"_s);
    QApplication::setWindowIcon(applicationIcon());

    // Qt's own dialogs and buttons speak the desktop's language, where Qt has a translation for it.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(), u"qtbase"_s, u"_"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    // The window is built in the style, so the style comes first.
    applyStyle(Settings::StyleName);

    TForm1 window;
    window.show();
    const QStringList files = commandLineFiles(rawArguments, QApplication::arguments());
    if (!files.isEmpty())
        QTimer::singleShot(0, &window, [&window, files] { runGuarded([&] { window.openFiles(files); }); });
    return QApplication::exec();
}
