#include "ui/common/Appearance.h"

#include "ui/common/Dialogs.h"
#include "ui/common/UiTexts.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStyle>
#include <QStyleFactory>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

QString readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// What the window's components need whatever the style: the tab control's tabs drawn as buttons.
// Its colours come from the palette, so any style may recolour it.
QString componentSheet()
{
    return readResource(u":/ButtonTabs.qss"_s);
}

// The stored style sheet called `name` (any letter case), or nothing.
std::optional<QString> storedStyle(const QString &name)
{
    QDirIterator stored(u":/styles"_s, { u"*.qss"_s }, QDir::Files);
    while (stored.hasNext()) {
        const QString path = stored.next();
        if (QFileInfo(path).completeBaseName().compare(name, Qt::CaseInsensitive) == 0)
            return readResource(path);
    }
    return std::nullopt;
}

} // namespace

bool applyStyle(const QString &name)
{
    const QStringList loaded = QStyleFactory::keys();
    for (const QString &key : loaded) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            QApplication::setStyle(key);
            qApp->setStyleSheet(componentSheet());
            return true;
        }
    }
    if (const std::optional<QString> sheet = storedStyle(name)) {
        // Fusion draws the same on every desktop, so the sheet looks the same everywhere.
        QApplication::setStyle(u"Fusion"_s);
        qApp->setStyleSheet(componentSheet() + u'\n' + *sheet);
        return true;
    }
    dialogs().styleNotFound(UiTexts::StyleNotFound.arg(name));
    qApp->setStyleSheet(componentSheet());
    return false;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (const int size : { 16, 32, 48, 64, 128, 256 })
        icon.addFile(u":/icons/ostrevan-%1.png"_s.arg(size), QSize(size, size));
    return icon;
}
