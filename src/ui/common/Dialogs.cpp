#include "ui/common/Dialogs.h"

#include "ui/common/UiTexts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include <utility>

namespace {

class RealDialogs final : public Dialogs
{
public:
    std::optional<QString> chooseLogFile(QWidget *parent) override
    {
        // Any name is let through, so that the load tries a typed path and reports why it cannot
        // open it. The desktop's own dialog would refuse a name that does not exist, hence Qt's.
        QFileDialog dialog(parent);
        setUp(dialog, QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen.front();
    }

    std::optional<QStringList> chooseLogFiles(QWidget *parent) override
    {
        // Several files may be chosen, a day's log each or archives.
        QFileDialog dialog(parent);
        setUp(dialog, QFileDialog::ExistingFiles);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    }

    std::optional<QString> chooseExportFile(QWidget *parent) override
    {
        // The dialog asks before an existing file is replaced; the export writes nothing until then.
        const QString path = QFileDialog::getSaveFileName(parent, UiTexts::ExportDialogTitle, QString(),
                                                          UiTexts::ExportFilter);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    }

    void information(const QString &text) override
    {
        showBox(QMessageBox::NoIcon, text, QMessageBox::Ok);
    }

    void error(const QString &text) override
    {
        showBox(QMessageBox::Critical, text, QMessageBox::Ok);
    }

    void styleNotFound(const QString &text) override
    {
        showBox(QMessageBox::Critical, text, QMessageBox::Close);
    }

    void openInBrowser(const QString &address) override
    {
        // The result is of no use: whatever the desktop shows on a failure is its own.
        QDesktopServices::openUrl(QUrl(address));
    }

private:
    static void setUp(QFileDialog &dialog, QFileDialog::FileMode mode)
    {
        // No filter, no default suffix, no starting folder and no title of our own. Read-only: the
        // dialog must not rename, delete or create anything on the user's behalf.
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(mode);
        dialog.setOption(QFileDialog::ReadOnly);
        dialog.setSizeGripEnabled(true);
    }

    static void showBox(QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButton button)
    {
        // No parent: the box is centred on the screen and blocks the whole application until closed.
        QMessageBox box(icon, UiTexts::AppTitle, text, button);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
};

Dialogs *installed = nullptr;

} // namespace

Dialogs &realDialogs()
{
    static RealDialogs real;
    return real;
}

Dialogs &dialogs()
{
    return installed ? *installed : realDialogs();
}

Dialogs *setDialogs(Dialogs *replacement)
{
    return std::exchange(installed, replacement);
}

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
}

void showInformationBox(const QString &text)
{
    dialogs().information(text);
}

void showErrorBox(const QString &message)
{
    dialogs().error(errorBoxText(message));
}
