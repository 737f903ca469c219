#pragma once

#include "ui/common/Dialogs.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

// Answers the file-open dialogs with `paths` (or the one `path`) and the save dialog with
// `exportPath`; a box of any kind means the run went wrong, and ends it.
class BenchDialogs final : public Dialogs
{
public:
    QString path;
    QStringList paths;
    QString exportPath;
    std::optional<QString> chooseLogFile(QWidget *) override
    {
        return paths.isEmpty() ? path : paths.front();
    }
    std::optional<QStringList> chooseLogFiles(QWidget *) override
    {
        return paths.isEmpty() ? QStringList { path } : paths;
    }
    std::optional<QString> chooseExportFile(QWidget *) override { return exportPath; }
    void information(const QString &text) override { fail(text); }
    void error(const QString &text) override { fail(text); }
    void styleNotFound(const QString &) override { }
    void openInBrowser(const QString &) override { }

private:
    static void fail(const QString &text)
    {
        std::fprintf(stderr, "unexpected box: %s\n", text.toUtf8().constData());
        std::exit(1);
    }
};
