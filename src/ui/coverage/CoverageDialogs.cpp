#include "ui/coverage/CoverageDialogs.h"

#include "ui/coverage/CoverageUiTexts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QStandardPaths>

namespace {

class RealCoverageDialogs final : public CoverageDialogs
{
public:
    std::optional<QStringList> chooseListFiles(QWidget *parent) override
    {
        const QStringList files = QFileDialog::getOpenFileNames(
                parent, CoverageUiTexts::ListFilesTitle,
                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), CoverageUiTexts::ListFilesFilter);
        if (files.isEmpty())
            return std::nullopt;
        return files;
    }
    std::optional<QString> askSitemapAddress(QWidget *parent) override
    {
        bool ok = false;
        const QString address = QInputDialog::getText(parent, CoverageUiTexts::AddressTitle, CoverageUiTexts::AddressPrompt,
                                                       QLineEdit::Normal, QString(), &ok);
        if (!ok || address.trimmed().isEmpty())
            return std::nullopt;
        return address.trimmed();
    }
};

CoverageDialogs *installed = nullptr;

} // namespace

CoverageDialogs &coverageDialogs()
{
    static RealCoverageDialogs real;
    return installed ? *installed : real;
}

CoverageDialogs *setCoverageDialogs(CoverageDialogs *replacement)
{
    CoverageDialogs *previous = installed;
    installed = replacement;
    return previous;
}
