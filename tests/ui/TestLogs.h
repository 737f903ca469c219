#pragma once

#include "core/store/LogStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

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

// Whether a log that a load replaced is let go of: the window gives it back on a thread of its
// own, a few milliseconds after the new log is shown (seconds in a sanitized build).
inline bool letGoOf(const std::weak_ptr<const LogStore> &replaced)
{
    QElapsedTimer waited;
    waited.start();
    while (!replaced.expired() && waited.elapsed() < 30000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return replaced.expired();
}

} // namespace TestLogs
