#pragma once

#include <QIcon>
#include <QString>

// Applies the visual style called `name`, compared without regard to letter case: first among Qt's
// own styles, then among the style sheets stored in the program (":/styles/<name>.qss", built over
// Fusion). When neither has it, the missing-style dialog is shown and the plain look stays.
// Returns whether the style was found. Call before the window is built.
bool applyStyle(const QString &name);

// The application icon in all its sizes.
QIcon applicationIcon();
