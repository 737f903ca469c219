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

// A file of a set or an archive that failed: its path (an archive's file as ARCHIVE/NAME) and the cause.
inline const QString CannotReadFile = QStringLiteral("Cannot read file \"%1\". %2");
inline const QString ArchiveHoldsNoFile = QStringLiteral("The archive holds no file");
inline const QString DamagedArchive = QStringLiteral("The archive is damaged or truncated");
// A load given up because the window closed while it ran; never shown.
inline const QString LoadCancelled = QStringLiteral("The load was cancelled");

} // namespace Texts
