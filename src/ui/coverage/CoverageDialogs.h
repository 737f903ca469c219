#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// What the page "抓取网址" asks of the user outside its controls: the list files to import and the
// address of a sitemap. The program uses the real dialogs; tests install answers (setCoverageDialogs).
class CoverageDialogs
{
public:
    virtual ~CoverageDialogs() = default;
    // The files chosen in the file-open dialog, or nothing when it is cancelled.
    virtual std::optional<QStringList> chooseListFiles(QWidget *parent) = 0;
    // The address typed, or nothing when the dialog is cancelled.
    virtual std::optional<QString> askSitemapAddress(QWidget *parent) = 0;
};

// The dialogs in use: the installed ones, else the real ones.
CoverageDialogs &coverageDialogs();
// Installs `replacement` (nullptr: the real ones); returns the previous one.
CoverageDialogs *setCoverageDialogs(CoverageDialogs *replacement);
