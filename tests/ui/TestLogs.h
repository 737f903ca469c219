#pragma once

#include <QDir>
#include <QString>

#include <string>

// Pieces of the small logs that the window tests write, and the real logs kept beside the project.
namespace TestLogs {

// The first three header lines, as IIS writes them.
inline const std::string Header3 = "#Software: Microsoft Internet Information Services 10.0\r\n"
                                   "#Version: 1.0\r\n"
                                   "#Date: 2026-12-01 00:00:00\r\n";
// A field line of four names.
inline const std::string Fields4 = "#Fields: date c-ip cs-method cs(User-Agent)\r\n";

// Path of a real IIS log from the shared fixtures.
inline QString realLog(const char *name)
{
    return QDir(QStringLiteral(OSTREVAN_REAL_LOGS)).filePath(QString::fromUtf8(name));
}

} // namespace TestLogs
