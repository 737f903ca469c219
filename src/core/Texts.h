#pragma once

#include <QString>

// Every text that the core hands to the user. The window's own texts live in src/ui/UiTexts.h.
namespace Texts {

inline const QString ListIndexOutOfBounds = QStringLiteral("List index out of bounds (%1)");
inline const QString NotAValidInteger = QStringLiteral("'%1' is not a valid integer value");
inline const QString ArgumentOutOfRange = QStringLiteral("Argument out of range");
inline const QString CannotOpenFile = QStringLiteral("Cannot open file \"%1\". %2");
// An export that could not write its file: the path and the system's cause.
inline const QString CannotWriteFile = QStringLiteral("Cannot write file \"%1\". %2");
inline const QString NoUnicodeMapping =
        QStringLiteral("No mapping for the Unicode character exists in the target multi-byte code page");
inline const QString OutOfMemory = QStringLiteral("Out of memory: the file is too large for the memory available");

// Causes of "Cannot open file" that the operating system has no text for.
inline const QString NotARegularFile = QStringLiteral("It is not a regular file");
inline const QString IsADirectory = QStringLiteral("Is a directory");

} // namespace Texts
