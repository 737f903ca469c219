#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// Everything the window asks of the user or the desktop outside its own controls: the file-open
// dialog, the two message boxes, the missing-style dialog and the browser. The program uses the
// real ones; tests install an implementation that answers and records (setDialogs).
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // The path chosen in the load dialog of "加载IIS日志文件" (one file), or nothing when the user
    // cancels it. A typed name comes back as it stands, whether or not such a file exists.
    virtual std::optional<QString> chooseLogFile(QWidget *parent) = 0;
    // The paths chosen in the dialog that loads several files (one or more, each existing), or
    // nothing when the user cancels it.
    virtual std::optional<QStringList> chooseLogFiles(QWidget *parent) = 0;
    // The information box: `text`, one OK button, no icon; returns when it is closed.
    virtual void information(const QString &text) = 0;
    // The error box: `text` exactly as given (errorBoxText makes it), an error icon, one OK button.
    virtual void error(const QString &text) = 0;
    // The dialog that reports a style that cannot be found: `text` and one Close button.
    virtual void styleNotFound(const QString &text) = 0;
    // The path chosen in the save dialog of an export, or nothing when the user cancels it. A
    // stand-in that never exports need not answer: by default the dialog is cancelled.
    virtual std::optional<QString> chooseExportFile(QWidget *parent)
    {
        Q_UNUSED(parent);
        return std::nullopt;
    }
    // Hands `address` unchanged to the default web browser; does not wait and reports nothing.
    virtual void openInBrowser(const QString &address) = 0;
};

// The dialogs in use: the installed ones, else the real ones.
Dialogs &dialogs();

// Installs `replacement` as the dialogs in use (nullptr puts the real ones back); returns the
// previous replacement.
Dialogs *setDialogs(Dialogs *replacement);

// The real dialogs, whatever is installed.
Dialogs &realDialogs();

// `message` as the error box shows it: a full stop added when its last character's code is above
// that of "." (U+002E); an empty message or one ending in "." or a lower code gets none.
QString errorBoxText(const QString &message);

// Shows the information box with `text` and waits until it is closed.
void showInformationBox(const QString &text);

// Shows the error box for a failure with `message`, and waits until it is closed.
void showErrorBox(const QString &message);
