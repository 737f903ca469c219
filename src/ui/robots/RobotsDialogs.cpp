#include "ui/robots/RobotsDialogs.h"

#include "ui/robots/RobotsUiTexts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QStandardPaths>

namespace {

class RealRobotsDialogs final : public RobotsDialogs
{
public:
    std::optional<QStringList> chooseRobotsFiles(QWidget *parent) override
    {
        const QStringList files = QFileDialog::getOpenFileNames(parent, RobotsUiTexts::FilesTitle,
                                                                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                                                RobotsUiTexts::FilesFilter);
        if (files.isEmpty())
            return std::nullopt;
        return files;
    }
    std::optional<QString> askRobotsAddress(QWidget *parent) override
    {
        bool ok = false;
        const QString address = QInputDialog::getText(parent, RobotsUiTexts::AddressTitle, RobotsUiTexts::AddressPrompt,
                                                      QLineEdit::Normal, QString(), &ok);
        if (!ok || address.trimmed().isEmpty())
            return std::nullopt;
        return address.trimmed();
    }
    std::optional<QString> chooseHost(QWidget *parent, const QString &source, const QStringList &hosts) override
    {
        bool ok = false;
        const QString host = QInputDialog::getItem(parent, RobotsUiTexts::HostTitle, RobotsUiTexts::HostPrompt.arg(source), hosts, 0,
                                                   true, &ok);
        if (!ok)
            return std::nullopt;
        return host;
    }
};

RobotsDialogs *installed = nullptr;

} // namespace

RobotsDialogs &robotsDialogs()
{
    static RealRobotsDialogs real;
    return installed ? *installed : real;
}

RobotsDialogs *setRobotsDialogs(RobotsDialogs *replacement)
{
    RobotsDialogs *previous = installed;
    installed = replacement;
    return previous;
}
