#pragma once

#include "core/referrals/ReferralSources.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class ResultTableModel;

// The dialog "自定义来源...": the built-in sources for reference, and the user's own, each with an
// owner (the owner's name as the crawler table writes it, so that its crawlers' crawls join), a
// kind, hosts and utm_source values. Nothing is kept until OK: then the entries are checked,
// written to their file atomically and made the sources in force; a problem is named in a box and
// the dialog stays open.
class SourcesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SourcesDialog(QWidget *parent = nullptr);

    void addClick();
    void removeClick();
    // OK: checks, writes and applies; closes only when all went well.
    void accept() override;

    // The entries as edited so far.
    std::vector<ReferralSource> entries();

    QTableView *BuiltInTable = nullptr;
    QListWidget *List = nullptr;
    QPushButton *AddButton = nullptr;
    QPushButton *RemoveButton = nullptr;
    QLineEdit *OwnerEdit = nullptr;
    QComboBox *KindBox = nullptr;
    QPlainTextEdit *HostsEdit = nullptr;
    QPlainTextEdit *UtmEdit = nullptr;
    QDialogButtonBox *Buttons = nullptr;

private:
    void keepShown();
    void showEntry(int row);
    QString problemOf(const std::vector<ReferralSource> &sources) const;

    ResultTableModel *m_builtIn = nullptr;
    std::vector<ReferralSource> m_entries;
    int m_shown = -1;
    bool m_showing = false;
};

// Reads the user's sources at start and makes them those in force; returns the text of the box
// that names a damaged file (the file is then ignored and left as it is), else an empty text.
QString loadCustomSourcesAtStart();
