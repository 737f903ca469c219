#pragma once

#include <QStringList>

class QMimeData;

// The local files among what is dropped on the window, in the order given; folders and remote
// addresses are left out. Empty when nothing of it is a local file.
QStringList droppedFiles(const QMimeData *data);

// The files named on the command line. `raw` is the command line as the program got it, `afterQt`
// what Qt left of it once it took its own options (both with the program first). Everything after
// "--" is a file whatever it looks like, so "-" at the start of a name never makes it an option.
QStringList commandLineFiles(const QStringList &raw, const QStringList &afterQt);
