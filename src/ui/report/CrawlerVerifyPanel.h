#pragma once

#include "core/verify/CrawlerVerifier.h"

#include <QWidget>

class ImpostorListModel;
class QLabel;
class QModelIndex;
class QPushButton;
class QTableView;
class VerifySummaryModel;

// The crawler check as a piece of a page: the buttons "验证真伪" and "取消验证", a note, the summary
// (真实 | 冒充 | 未验证 per crawler) and the list of impostor IPs. It knows nothing of the page that
// holds it: the page answers verifyRequested by calling start() with the IPs of the crawlers to
// check, shows progressText in status panel 2, and runs the keyword search on
// keywordSearchRequested.
class CrawlerVerifyPanel : public QWidget
{
    Q_OBJECT

public:
    explicit CrawlerVerifyPanel(QWidget *parent = nullptr);

    // Starts checking `crawlers` (a check still going is dropped); the buttons follow.
    void start(const QList<VerifyCrawler> &crawlers);
    // Drops any check and empties the tables, as for a newly loaded log. The session's answers stay.
    void clear();

    // The handlers the buttons and the list run.
    void verifyClick();
    void cancelClick();
    void impostorDoubleClick(const QModelIndex &index);

    // Shows `text` (plain text) in the note above the impostor list; an empty note takes no room.
    void setNote(const QString &text);

    // The check's engine, for its settings (a test's name server).
    CrawlerVerifier *verifier() const { return m_verifier; }
    // The last finished check's result (empty before one).
    const VerificationResult &result() const { return m_result; }

    QPushButton *verifyButton() const { return m_verifyButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QLabel *noteLabel() const { return m_note; }
    QTableView *summaryTable() const { return m_summaryTable; }
    QTableView *impostorTable() const { return m_impostorTable; }
    VerifySummaryModel *summaryModel() const { return m_summary; }
    ImpostorListModel *impostorModel() const { return m_impostors; }

Q_SIGNALS:
    // The user asked for a check: the page calls start() with the crawlers to check.
    void verifyRequested();
    // A text for status panel 2: progress while checking, the totals or the cause at the end.
    void progressText(const QString &text);
    // The user double-clicked an impostor: the page runs the keyword search for `ip`.
    void keywordSearchRequested(const QString &ip);
    // A check ended (also when cancelled), its result shown.
    void finished(const VerificationResult &result);

private:
    void showResult(const VerificationResult &result);
    void setRunning(bool running);

    CrawlerVerifier *m_verifier;
    VerificationResult m_result;
    QPushButton *m_verifyButton;
    QPushButton *m_cancelButton;
    QLabel *m_note;
    QTableView *m_summaryTable;
    QTableView *m_impostorTable;
    VerifySummaryModel *m_summary;
    ImpostorListModel *m_impostors;
};
