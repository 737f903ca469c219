#include "cli/robots/RobotsTestCommand.h"

#include "cli/robots/RobotsCliTexts.h"
#include "core/robots/RobotsTables.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

void printError(const QString &message)
{
    std::fprintf(stderr, "ostrevan robots-test: %s\n", message.toLocal8Bit().constData());
}

int usage(const QString &fault)
{
    printError(fault + u'\n' + RobotsCliTexts::Usage);
    return 2;
}

} // namespace

bool isRobotsTestCommand(const QStringList &arguments)
{
    return arguments.size() >= 2 && arguments.at(1) == u"robots-test";
}

int runRobotsTestCommand(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"ostrevan"_s);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Whether robots.txt lets a crawler fetch each URL, and the line that decides, "
                                     u"as RFC 9309 matches it."_s);
    const QCommandLineOption help({ u"h"_s, u"help"_s }, u"Print this help and exit."_s);
    parser.addOption(help);
    parser.addPositionalArgument(u"ROBOTS_FILE"_s, u"The robots.txt to read (at most 8 MiB of text)."_s);
    parser.addPositionalArgument(u"TOKEN"_s, u"The crawler's product token, as its User-agent lines name it (Baiduspider)."_s);
    parser.addPositionalArgument(u"URL"_s, u"Paths with their query (/a?b=1) or whole http(s) addresses."_s, u"URL..."_s);
    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser.errorText());
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        text.replace(u"<executable_name>"_s, u"ostrevan robots-test"_s);
        text += u"\nEach URL gives a line: allowed or disallowed, a tab, the deciding line's number (0 when no rule\n"
                u"decided), a tab, the URL.\n"
                u"Exit status: 0 done, 1 a file that cannot be read, 2 bad usage.\n"_s;
        std::fputs(text.toLocal8Bit().constData(), stdout);
        return 0;
    }
    QStringList positional = parser.positionalArguments();
    positional.removeFirst(); // "robots-test"
    if (positional.isEmpty())
        return usage(RobotsCliTexts::NoFile);
    if (positional.size() < 2)
        return usage(RobotsCliTexts::NoToken);
    if (positional.size() < 3)
        return usage(RobotsCliTexts::NoUrls);
    const QString path = positional.at(0);
    const QFileInfo info(path);
    if (!info.exists()) {
        printError(RobotsCliTexts::CannotRead.arg(path, RobotsCliTexts::NoSuchFile));
        return 1;
    }
    const RobotsLoad load = robotsFromFile(path);
    if (!load.file) {
        printError(RobotsCliTexts::CannotRead.arg(path, info.isFile() ? load.error : RobotsCliTexts::NotAFile));
        return 1;
    }
    const QStringList lines = robotsTestLines(*load.file, positional.at(1), positional.mid(2));
    QByteArray out;
    for (const QString &line : lines)
        out += line.toUtf8() + '\n';
    if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size()) || std::fflush(stdout) != 0)
        return 1;
    return 0;
}
