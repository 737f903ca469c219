#include "ui/common/TransientUserSettings.h"

#include <QSettings>

using namespace Qt::StringLiterals;

TransientUserSettings::TransientUserSettings()
{
    // Without a temporary folder, a folder that can never be created: the writes then fail quietly
    // and still nothing is left behind.
    const QString folder = m_folder.isValid() ? m_folder.path() : u"/dev/null/ostrevan"_s;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

QString TransientUserSettings::path() const
{
    return m_folder.path();
}
