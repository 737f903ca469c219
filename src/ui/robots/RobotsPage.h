#pragma once

#include "core/robots/RobotsAnalysis.h"
#include "core/store/LogStore.h"
#include "core/verify/CrawlerVerifier.h"
#include "ui/common/WorkerThreads.h"

#include <QTimeZone>
#include <QWidget>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;
class QTableWidget;
class QTimer;
class ResultTableModel;
class RobotsDownload;

// The page "robots协议": the copies of the site's robots.txt (each for a host, from a date on),
// which crawler obeyed them and where not, and a tester. The analysis runs on a worker over the
// immutable store; a new store empties the page and drops a running analysis; the copies stay.
class RobotsPage : public QWidget
{
    Q_OBJECT

public:
    RobotsPage(QLabel *statusPanel, const QTimeZone &zone = QTimeZone::systemTimeZone(), QWidget *parent = nullptr);
    ~RobotsPage() override;

    void setStore(LogStorePtr store);
    void refreshCrawlers();
    void setTimeZone(const QTimeZone &zone);
    void setGenuineIps(std::shared_ptr<const std::unordered_set<std::string>> ips);
    void addVerification(const VerificationResult &result);

    // The buttons' clicks.
    void ButtonAnalyseClick();
    void ButtonCancelClick();
    void ButtonImportClick();
    void ButtonDownloadClick();
    void ButtonClearClick();
    void ButtonTestClick();
    void ButtonImportSitemapClick();
    // The import's and the download's work once the files or the address are chosen.
    void importFiles(const QStringList &paths);
    void downloadRobots(const QString &address);

    bool isBusy() const;
    bool waitUntilIdle(int timeoutMs = 60000);
    const std::vector<RobotsCopy> &copies() const { return m_copies; }
    // Sets the day from which copy `index` is in force.
    void setCopyDate(int index, QDate from);
    RobotsFilter currentFilter() const;
    const std::shared_ptr<const RobotsResult> &result() const { return m_result; }

    QComboBox *CrawlerBox = nullptr;
    QDateEdit *FromDate = nullptr;
    QDateEdit *ToDate = nullptr;
    QCheckBox *GenuineOnly = nullptr;
    QPushButton *ButtonAnalyse = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QPushButton *ButtonImport = nullptr;
    QPushButton *ButtonDownload = nullptr;
    QPushButton *ButtonClear = nullptr;
    QTableWidget *CopyTable = nullptr;
    QDateEdit *CopyDate = nullptr;
    QListWidget *SitemapList = nullptr;
    QPushButton *ButtonImportSitemap = nullptr;
    QTableView *CrawlerTable = nullptr;
    QTableView *ViolationTable = nullptr;
    QLineEdit *TestUrl = nullptr;
    QComboBox *TestToken = nullptr;
    QPushButton *ButtonTest = nullptr;
    QLabel *TestResult = nullptr;

    ResultTableModel *crawlerModel() const { return m_crawlerModel; }
    ResultTableModel *violationModel() const { return m_violationModel; }

Q_SIGNALS:
    // A double click on a URL: the keyword search should run for it.
    void keywordSearchRequested(const QString &keyword);
    // The sitemaps at `addresses` should become the URL page's list.
    void sitemapImportRequested(const QStringList &addresses);

private:
    struct Job;

    void buildControls();
    void addCopy(const QString &source, std::shared_ptr<const RobotsTxt> file);
    void showCopies();
    void showResult(std::shared_ptr<const RobotsResult> result);
    void showProgress();
    void dropAnalysis();
    void setBusyButtons();
    void reanalyse();

    QLabel *m_statusPanel;
    QTimeZone m_zone;
    LogStorePtr m_store;
    std::vector<RobotsCopy> m_copies;
    std::shared_ptr<const std::unordered_set<std::string>> m_genuineIps;
    std::optional<std::pair<QDate, QDate>> m_logDays;
    std::shared_ptr<const RobotsResult> m_result;
    ResultTableModel *m_crawlerModel = nullptr;
    ResultTableModel *m_violationModel = nullptr;
    QTimer *m_progressTimer = nullptr;
    RobotsDownload *m_download = nullptr;
    std::shared_ptr<Job> m_job;
    quint64 m_generation = 0;
    bool m_showingCopies = false;
    // Last, so that its threads have ended before anything they report to goes.
    WorkerThreads m_workers;
};
