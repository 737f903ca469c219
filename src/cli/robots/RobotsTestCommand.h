#pragma once

#include <QStringList>

// `ostrevan robots-test ROBOTS_FILE TOKEN URL...`: for each URL (a path with its query, or a whole
// address), "allowed" or "disallowed", a tab, the deciding line's number (0 when none), a tab, the
// URL, as the page's tester decides for the product token. Makes its own QCoreApplication; returns
// the exit code: 0 done, 1 a file that cannot be read, 2 bad usage.
int runRobotsTestCommand(int argc, char **argv);

// Whether `arguments` (the program's, its name first) ask for robots-test.
bool isRobotsTestCommand(const QStringList &arguments);
