#pragma once

#include "core/referrals/ReferralAnalysis.h"
#include "core/tables/ResultTable.h"
#include "core/verify/CrawlerVerifier.h"
#include "core/store/LogStore.h"
#include "ui/common/WorkerThreads.h"

#include <QTimeZone>
#include <QWidget>

#include <memory>
#include <string>
#include <unordered_set>

class CrawlerReportPage;
class QChartView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;
class ResultTableModel;

// The page "来源分析": per owner and kind, the visits that search engines and AI assistants sent
// and the crawls their crawlers made, a daily chart of both, the landing pages and, for one owner,
// the pages it crawled and sent no one to and those it sent visitors to without crawling them.
// The pass runs on a worker over the immutable store; a new store empties the page and drops a
// running pass.
class ReferralsPage : public QWidget
{
    Q_OBJECT

public:
    ReferralsPage(QLabel *statusPanel, const QTimeZone &zone = QTimeZone::systemTimeZone(), QWidget *parent = nullptr);
    ~ReferralsPage() override;

    // The log that the next pass covers; empties the page and drops a running pass.
    void setStore(LogStorePtr store);
    // Shows times and reads the date range in `zone`.
    void setTimeZone(const QTimeZone &zone);
    // Adds the IPs that a finished crawler check found genuine to those the switch keeps.
    void addVerification(const VerificationResult &result);

    void ButtonAnalyseClick();
    void ButtonCancelClick();
    void ButtonSourcesClick();

    bool isBusy() const;
    // Processes events until nothing runs, for at most about `timeoutMs`; returns whether nothing does.
    bool waitUntilIdle(int timeoutMs = 60000);
    ReferralFilter currentFilter() const;
    const std::shared_ptr<const ReferralResult> &result() const { return m_result; }
    // The group that the source drop-down picks; -1 for all.
    int chosenGroup() const;

    QComboBox *SourceBox = nullptr;
    QComboBox *TypeBox = nullptr;
    QDateEdit *FromDate = nullptr;
    QDateEdit *ToDate = nullptr;
    QLineEdit *HostContains = nullptr;
    QCheckBox *GenuineOnly = nullptr;
    QPushButton *ButtonAnalyse = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QPushButton *ButtonSources = nullptr;
    QLabel *NoteLabel = nullptr;
    QTableView *OwnerTable = nullptr;
    QChartView *DayChart = nullptr;
    QTableView *LandingTable = nullptr;
    QTableView *CrawledNotVisitedTable = nullptr;
    QTableView *VisitedNotCrawledTable = nullptr;

    ResultTableModel *ownerModel() const { return m_owners; }
    ResultTableModel *landingModel() const { return m_landing; }
    ResultTableModel *crawledNotVisitedModel() const { return m_crawledNotVisited; }
    ResultTableModel *visitedNotCrawledModel() const { return m_visitedNotCrawled; }

private:
    struct Job;
    struct Views;

    void buildControls();
    void showResult(std::shared_ptr<const ReferralResult> result, std::shared_ptr<const Views> views);
    void showViews(const std::shared_ptr<const Views> &views);
    void showChart(const Views *views);
    void fillSources();
    void chooseGroup();
    void clearResult();
    void showProgress();
    void dropAnalysis();
    void setGenuineIps(std::shared_ptr<const std::unordered_set<std::string>> ips);

    QLabel *m_statusPanel;
    QTimeZone m_zone;
    LogStorePtr m_store;
    std::shared_ptr<const std::unordered_set<std::string>> m_genuineIps;
    std::optional<std::pair<QDate, QDate>> m_logDays;
    std::shared_ptr<const ReferralResult> m_result;
    ResultTableModel *m_owners = nullptr;
    ResultTableModel *m_landing = nullptr;
    ResultTableModel *m_crawledNotVisited = nullptr;
    ResultTableModel *m_visitedNotCrawled = nullptr;
    QTimer *m_progressTimer = nullptr;
    std::shared_ptr<Job> m_job;
    bool m_filling = false;
    // Counts loads, passes and choices of a source: what arrives for an older one is dropped.
    quint64 m_generation = 0;
    quint64 m_viewGeneration = 0;
    // Last, so that its threads have ended before anything they report to goes.
    WorkerThreads m_workers;
};

// Adds the page to `pages` and wires it to the report page (its zone and its crawler check), with
// copy and export on its tables; the form calls this once and hands the page each new store.
ReferralsPage *addReferralsPage(QTabWidget *pages, QLabel *statusPanel, CrawlerReportPage *report);
