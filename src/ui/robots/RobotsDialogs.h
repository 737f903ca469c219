#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// What the page "robots协议" asks of the user outside its controls: the files to import, the
// address to download from and the host a file is for. Tests install answers (setRobotsDialogs).
class RobotsDialogs
{
public:
    virtual ~RobotsDialogs() = default;
    virtual std::optional<QStringList> chooseRobotsFiles(QWidget *parent) = 0;
    virtual std::optional<QString> askRobotsAddress(QWidget *parent) = 0;
    // One of `hosts` (the first is the default), or nothing when cancelled.
    virtual std::optional<QString> chooseHost(QWidget *parent, const QString &source, const QStringList &hosts) = 0;
};

RobotsDialogs &robotsDialogs();
// Installs `replacement` (nullptr: the real ones); returns the previous one.
RobotsDialogs *setRobotsDialogs(RobotsDialogs *replacement);
