#pragma once

#include <QStringList>

// `ostrevan report TABLE [OPTIONS] FILE...`: one table of the pages written to standard output or a
// file, with no window and no display. Makes its own QCoreApplication; returns the exit code: 0
// done, 1 a failure (a file that cannot be read, a bad list, a failed check), 2 bad usage.
int runReportCommand(int argc, char **argv);

// Whether `arguments` (the program's, its name first) ask for the report command.
bool isReportCommand(const QStringList &arguments);
