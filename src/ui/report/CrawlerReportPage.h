#pragma once

#include "core/crawlers/CrawlerReport.h"
#include "core/store/LogStore.h"
#include "core/verify/CrawlerVerifier.h"
#include "core/verify/VerifyTables.h"
#include "ui/common/WorkerThreads.h"

#include <QTimeZone>
#include <QWidget>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ClientAddressBar;
class CrawlerSummaryModel;
class CrawlerVerifyPanel;
class QCheckBox;
class QChartView;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableView;
class QThread;
class RangeFilePanel;
class QTimer;
class ReportListModel;
class ResultTableModel;

// The page "抓取统计": how each crawler visited the loaded log. The button computes the report on a
// worker thread over the store it was given; progress goes to a status panel. A new store empties
// the page and drops a report still running for the old one. The check "验证真伪" looks up the IPs
// of the selected crawler (or of all) by DNS and appends its verdicts to the summary.
class CrawlerReportPage : public QWidget
{
    Q_OBJECT

public:
    // A page that writes its progress into `statusPanel` and shows times in `localZone`.
    CrawlerReportPage(QLabel *statusPanel, const QTimeZone &localZone = QTimeZone::systemTimeZone(),
                      QWidget *parent = nullptr);
    // Stops a running report and waits for its thread.
    ~CrawlerReportPage() override;

    // The log that the next report covers; empties the page and drops a running report.
    void setStore(LogStorePtr store);
    // The click of the button: starts a report over the store (the information box when there is none).
    void ButtonReportClick();
    // Whether a report is running.
    bool isRunning() const;
    // Processes events until no report is running, for at most about `timeoutMs` (looked at with
    // every event); returns whether none runs.
    bool waitForReport(int timeoutMs = 60000);
    // The zone that times are shown in now: the local one, or UTC while the switch is on.
    QTimeZone shownZone() const;
    // Whether a check is going: its IPs being collected, or their lookups.
    bool isVerifying() const;
    // Processes events until no check is going, for at most about `timeoutMs`; returns whether none is.
    bool waitForVerification(int timeoutMs = 60000);
    // Takes `zone` as the local one (the computer's, or a fixed one in tests) and shows times in it.
    void setLocalZone(const QTimeZone &zone);

    QGroupBox *Strip = nullptr;
    QPushButton *ButtonReport = nullptr;
    QLabel *ZoneLabel = nullptr;
    QCheckBox *UtcSwitch = nullptr;
    QTableView *SummaryTable = nullptr;
    QTableView *TopUrlTable = nullptr;
    QTableView *ErrorUrlTable = nullptr;
    QChartView *DayChart = nullptr;
    QChartView *HourChart = nullptr;
    // The agents of the selected crawler (of all, with the row of all crawlers), and the switch
    // that stacks the charts of one crawler by its agents.
    QLabel *AgentTitle = nullptr;
    QTableView *AgentTable = nullptr;
    QCheckBox *AgentSplit = nullptr;
    // The strip's two rows: the report's and the check's controls, then the range files. A
    // control added later goes at the end of its row.
    QHBoxLayout *StripControls = nullptr;
    QHBoxLayout *StripRanges = nullptr;
    // The check's buttons (moved into the strip), its note and the list of impostor IPs.
    CrawlerVerifyPanel *VerifyPanel = nullptr;
    // The range files beside the check: their buttons and dates.
    RangeFilePanel *RangePanel = nullptr;
    // Below the strip: how client addresses are read, and what the last report used.
    ClientAddressBar *ClientBar = nullptr;

    CrawlerSummaryModel *summaryModel() const { return m_summary; }
    ReportListModel *topUrlModel() const { return m_topUrls; }
    ReportListModel *errorUrlModel() const { return m_errorUrls; }
    ResultTableModel *agentModel() const { return m_agents; }

Q_SIGNALS:
    // A double click on a crawler's row: its crawler filter should run.
    void crawlerFilterRequested(int crawlerIndex);
    // A double click on a URL: the keyword search should run for it.
    void keywordSearchRequested(const QString &keyword);

private:
    struct Job;
    struct VerifyJob;

    void showReport(std::shared_ptr<const CrawlerReport> report);
    void clearReport();
    // The crawler whose details are shown: the selected summary row's, or -1 for all of them.
    int selectedCrawler() const;
    void showDetails();
    void showCharts(int crawler);
    void showLists(int crawler);
    void showAgents(int crawler);
    void showProgress();
    void dropRunningReport();
    void showZone();
    // The check: collects the IPs on a worker, then hands them to the panel's lookups.
    void startVerification();
    void cancelVerification();
    void dropVerification();
    void showVerification(const VerificationResult &result);
    void setVerifyButtons(bool running);

    QLabel *m_statusPanel;
    QTimeZone m_localZone;
    LogStorePtr m_store;
    CrawlerSummaryModel *m_summary = nullptr;
    ReportListModel *m_topUrls = nullptr;
    ReportListModel *m_errorUrls = nullptr;
    ResultTableModel *m_agents = nullptr;
    // The first of the check's columns in the summary.
    int m_firstVerdictColumn = 0;
    QTimer *m_progressTimer = nullptr;
    std::shared_ptr<Job> m_job;
    // Counts loads and reports: a result that arrives for an older one is dropped.
    quint64 m_generation = 0;
    std::shared_ptr<VerifyJob> m_verifyJob;
    // A check asked for before there was a report: it starts when the report is shown.
    bool m_verifyAfterReport = false;
    // Counts loads and checks: IPs collected for an older one are dropped.
    quint64 m_verifyGeneration = 0;
    // The crawlers of the check going or last done, in the order given to the panel.
    std::vector<int> m_verifyCrawlers;
    // Each crawler's verdicts from the last check that covered it, by index in the report's table, with
    // what that check said of the whole run (whether any server answered), for the note.
    std::map<int, CheckedCrawler> m_verdicts;
    // Last, so that its threads have ended before anything they report to goes.
    WorkerThreads m_workers;
};
