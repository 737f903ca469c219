#pragma once

#include "core/crawlers/CrawlerTable.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// The dialog "自定义爬虫...": the user's own crawlers, each with a display name, a kind, one or more
// tokens and optional host-name domains, range-file addresses, robots.txt product tokens and
// agents. Nothing is kept until OK: then
// the entries are checked, written to their file atomically and made the table in force; a
// problem is named in a box and the dialog stays open.
class CustomCrawlerDialog : public QDialog
{
    Q_OBJECT

public:
    // A dialog over the user's entries of the table in force.
    explicit CustomCrawlerDialog(QWidget *parent = nullptr);

    // The handlers of the buttons.
    void addClick();
    void removeClick();
    // OK: checks, writes and applies; closes only when all went well.
    void accept() override;

    // The entries as edited so far.
    std::vector<Crawler> entries();

    QListWidget *List = nullptr;
    QPushButton *AddButton = nullptr;
    QPushButton *RemoveButton = nullptr;
    QLineEdit *NameEdit = nullptr;
    QComboBox *KindBox = nullptr;
    QPlainTextEdit *TokensEdit = nullptr;
    QPlainTextEdit *DomainsEdit = nullptr;
    QPlainTextEdit *RangesEdit = nullptr;
    QPlainTextEdit *RobotsTokensEdit = nullptr;
    // The entry's agents, one a line: "name=token" (a token alone names itself).
    QPlainTextEdit *AgentsEdit = nullptr;
    QDialogButtonBox *Buttons = nullptr;

private:
    void keepShown();
    void showEntry(int row);
    // The first problem with `crawlers`, or an empty text.
    QString problemOf(const std::vector<Crawler> &crawlers) const;

    std::vector<Crawler> m_entries;
    int m_shown = -1;
    bool m_showing = false;
};

// Reads the user's crawlers at start and makes them the table in force; returns the text of the
// box that names a damaged file (the file is then ignored and left as it is), else an empty text.
QString loadCustomCrawlersAtStart();
