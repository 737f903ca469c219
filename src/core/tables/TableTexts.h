#pragma once

#include <QString>

// The texts of result tables' cells, shared by the pages, their exports and the command line.
namespace TableTexts {

inline const QString NoValue = QStringLiteral("—");
inline const QString Percent = QStringLiteral("%1%");
inline const QString DateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
inline const QString DateFormat = QStringLiteral("yyyy-MM-dd");
inline const QString Kilobytes = QStringLiteral("%1 KB");
inline const QString Megabytes = QStringLiteral("%1 MB");
inline const QString Gigabytes = QStringLiteral("%1 GB");

} // namespace TableTexts
