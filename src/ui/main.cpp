// The program: one window over one log. It reads no command line of its own and leaves no file
// behind.

#include "Appearance.h"
#include "Settings.h"
#include "TransientUserSettings.h"
#include "UiTexts.h"
#include "Unit1.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    // Before anything can open the user's settings.
    const TransientUserSettings transientSettings;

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
    return QApplication::exec();
}
