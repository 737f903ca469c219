#pragma once

#include "core/verify/CrawlerVerifier.h"
#include "core/store/LogStore.h"
#include "core/coverage/UrlCoverage.h"
#include "core/coverage/UrlList.h"
#include "ui/common/WorkerThreads.h"

#include <QTimeZone>
#include <QWidget>

#include <memory>
#include <string>
#include <unordered_set>

class DirectoryTreeModel;
class NeverCrawledModel;
class OutsideListModel;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QThread;
class QTimer;
class QTreeView;
class SitemapDownload;
class UrlTableModel;

// The page "抓取网址": which URLs the crawlers fetched, under the filters at its top, and how that
// compares with the site's URL list. The analysis and the import run on worker threads over
// immutable data, the download on the window's thread without blocking it; progress goes to a
// status panel. A new store empties the page and drops a running analysis; the list stays.
class CoveragePage : public QWidget
{
    Q_OBJECT

public:
    CoveragePage(QLabel *statusPanel, const QTimeZone &zone = QTimeZone::systemTimeZone(), QWidget *parent = nullptr);
    ~CoveragePage() override;

    // The log that the next analysis covers; empties the page and drops a running analysis.
    void setStore(LogStorePtr store);
    // Lists the crawler table in force in the crawler drop-down, keeping the choice where it can.
    void refreshCrawlers();
    // Shows times and reads the date range in `zone` (the one the report page shows).
    void setTimeZone(const QTimeZone &zone);
    // The IPs that the crawler check found genuine (null: no check yet, the switch stays off).
    void setGenuineIps(std::shared_ptr<const std::unordered_set<std::string>> ips);
    // How client addresses are read (the report page's choice); another choice drops the IPs found genuine.
    void setClientChoice(const ClientAddressChoice &choice);
    // Adds the IPs that a finished crawler check found genuine to those the switch keeps.
    void addVerification(const VerificationResult &result);

    // The buttons' clicks.
    void ButtonAnalyseClick();
    void ButtonImportClick();
    void ButtonDownloadClick();
    void ButtonClearClick();
    void ButtonCancelClick();
    // Imports `paths` as the list (the import button's work once the files are chosen).
    void importFiles(const QStringList &paths);
    // Downloads the sitemap or index at `address` as the list.
    void downloadSitemap(const QString &address);
    // Downloads each of `addresses` in turn, their URLs together as the list.
    void downloadSitemaps(const QStringList &addresses);

    // Whether an analysis, an import or a download runs.
    bool isBusy() const;
    // Processes events until nothing runs, for at most about `timeoutMs`; returns whether nothing does.
    bool waitUntilIdle(int timeoutMs = 60000);
    // The filter that the controls describe now.
    CoverageFilter currentFilter() const;
    const std::shared_ptr<const UrlList> &urlList() const { return m_list; }
    // The zone that times are shown in.
    const QTimeZone &timeZone() const { return m_zone; }

    QComboBox *CrawlerBox = nullptr;
    QComboBox *StatusBox = nullptr;
    QComboBox *TypeBox = nullptr;
    QDateEdit *FromDate = nullptr;
    QDateEdit *ToDate = nullptr;
    QLineEdit *UrlContains = nullptr;
    QCheckBox *GenuineOnly = nullptr;
    QCheckBox *QuerySwitch = nullptr;
    QCheckBox *CaseSwitch = nullptr;
    QPushButton *ButtonAnalyse = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QPushButton *ButtonImport = nullptr;
    QPushButton *ButtonDownload = nullptr;
    QPushButton *ButtonClear = nullptr;
    QLabel *ListLabel = nullptr;
    QTreeView *DirectoryTree = nullptr;
    QTableView *UrlTable = nullptr;
    QLabel *SummaryLabel = nullptr;
    QTableView *NeverCrawledTable = nullptr;
    QTableView *OutsideListTable = nullptr;

    UrlTableModel *urlModel() const { return m_urls; }
    DirectoryTreeModel *treeModel() const { return m_tree; }
    NeverCrawledModel *neverCrawledModel() const { return m_neverCrawled; }
    OutsideListModel *outsideListModel() const { return m_outside; }

Q_SIGNALS:
    // A double click on a URL: the keyword search should run for it.
    void keywordSearchRequested(const QString &keyword);

private:
    struct Job;
    struct ImportJob;

    void buildControls();
    void showResult(std::shared_ptr<const CoverageResult> result);
    void clearResult();
    void showProgress();
    void dropAnalysis();
    void dropImport();
    void takeList(std::shared_ptr<const UrlList> list);
    void showList();
    void setBusyButtons();
    void searchFor(const QString &url);

    QLabel *m_statusPanel;
    QTimeZone m_zone;
    LogStorePtr m_store;
    std::shared_ptr<const UrlList> m_list;
    std::shared_ptr<const std::unordered_set<std::string>> m_genuineIps;
    ClientAddressChoice m_clientChoice;
    std::optional<std::pair<QDate, QDate>> m_logDays;
    UrlTableModel *m_urls = nullptr;
    DirectoryTreeModel *m_tree = nullptr;
    NeverCrawledModel *m_neverCrawled = nullptr;
    OutsideListModel *m_outside = nullptr;
    QTimer *m_progressTimer = nullptr;
    std::shared_ptr<Job> m_job;
    std::shared_ptr<ImportJob> m_import;
    SitemapDownload *m_download = nullptr;
    // Counts loads and analyses: a result that arrives for an older one is dropped.
    quint64 m_generation = 0;
    quint64 m_importGeneration = 0;
    // Last, so that its threads have ended before anything they report to goes.
    WorkerThreads m_workers;
};
