// The program: one window over one log. Files named on its command line are loaded once the
// window shows; it leaves no file behind.

#include "cli/report/ReportCommand.h"
#include "ui/common/Appearance.h"
#include "ui/common/CommandGuard.h"
#include "ui/common/Settings.h"
#include "ui/common/TransientUserSettings.h"
#include "ui/common/UiTexts.h"
#include "ui/form/OpenFiles.h"
#include "ui/form/Unit1.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QFile>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Answers --help and --version before any window exists, so that both work without a display (a
// package's checks, a terminal over ssh). Anything else, Qt's own options included, goes on to the
// window as before.
std::optional<int> answerInformationOption(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(u"View IIS W3C access logs by line range, keyword or crawler."_s);
    const QCommandLineOption help({ u"h"_s, u"help"_s }, u"Print this help and exit."_s);
    const QCommandLineOption version({ u"v"_s, u"version"_s }, u"Print the version and exit."_s);
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(u"files"_s, u"Logs to load, several as one log in the order of their names."_s,
                                 u"[FILE...]"_s);
    parser.addPositionalArgument(u"report"_s, u"ostrevan report TABLE [OPTIONS] FILE...: a table with no window "
                                              u"(ostrevan report --help); a log named report opens as ./report."_s,
                                 u"| report TABLE ..."_s);
    if (!parser.parse(arguments))
        return std::nullopt;
    if (parser.isSet(help)) {
        // Without an application object the parser cannot name the program itself.
        QString text = parser.helpText();
        text.replace(u"<executable_name>"_s, u"ostrevan"_s);
        std::fputs(qPrintable(text), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("ostrevan %s\n", OSTREVAN_VERSION);
        return 0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything can open the user's settings.
    const TransientUserSettings transientSettings;

    // The command line as given, before Qt takes its own options out of it.
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments.append(QFile::decodeName(argv[i]));
    // A report is written with no window: before any QApplication, so that it needs no display.
    if (isReportCommand(rawArguments))
        return runReportCommand(argc, argv);
    if (const std::optional<int> answered = answerInformationOption(rawArguments))
        return *answered;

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
