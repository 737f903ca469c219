#pragma once

#include <QString>
#include <QTemporaryDir>

// Keeps a session from leaving files behind. Qt's own file dialog stores its history and last
// folder in the user's settings (QtProject.conf) when it closes; while this object lives, settings
// of user scope go to a private temporary folder instead, which is removed when it ends. Create it
// before anything can open settings, and keep it until the last dialog is gone.
class TransientUserSettings
{
public:
    TransientUserSettings();

    // The folder that takes the settings for this session.
    QString path() const;

private:
    QTemporaryDir m_folder;
};
