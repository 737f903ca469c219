#include "ui/coverage/CoveragePage.h"

#include "ui/common/Dialogs.h"
#include "core/base/Failure.h"
#include "core/base/Texts.h"
#include "ui/common/UiTexts.h"
#include "ui/coverage/CoverageDialogs.h"
#include "ui/coverage/CoverageModels.h"
#include "ui/coverage/CoverageUiTexts.h"
#include "core/coverage/CoverageTexts.h"
#include "core/coverage/SitemapDownload.h"
#include "core/crawlers/CrawlerAgents.h"
#include "core/crawlers/CrawlerTable.h"
#include "core/coverage/UrlListImport.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <new>

using namespace Qt::StringLiterals;

namespace {

constexpr int ProgressIntervalMs = 100;

QTableView *makeTable(QWidget *parent, const QString &name, const QString &accessibleName, QAbstractItemModel *model)
{
    auto *table = new QTableView(parent);
    table->setObjectName(name);
    table->setAccessibleName(accessibleName);
    table->setModel(model);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Columns fit the first rows, the most crawled: measuring a thousand rows of each column, as
    // Qt does by default, kept the window waiting for 30 ms and more when a result came.
    table->horizontalHeader()->setResizeContentsPrecision(200);
    return table;
}

QLabel *makeLabel(QWidget *parent, const QString &text, QWidget *buddy = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setAccessibleName(text);
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

template<typename Control>
Control *named(Control *control, const QString &objectName, const QString &accessibleName)
{
    control->setObjectName(objectName);
    control->setAccessibleName(accessibleName);
    return control;
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *button = named(new QPushButton(caption, parent), name, caption);
    button->setAutoDefault(false);
    return button;
}

// The URL that a keyword search looks for: the stem, the query (kept apart in the log) left out.
QString stemOf(const QString &url)
{
    const qsizetype question = url.indexOf(u'?');
    return question < 0 ? url : url.left(question);
}

} // namespace

struct CoveragePage::Job
{
    LogStorePtr store;
    std::shared_ptr<const UrlList> list;
    CoverageFilter filter;
    ReportProgress progress;
    qint64 totalBytes = 1;
    quint64 generation = 0;
};

struct CoveragePage::ImportJob
{
    QStringList paths;
    std::atomic<bool> cancel { false };
    quint64 generation = 0;
};

CoveragePage::CoveragePage(QLabel *statusPanel, const QTimeZone &zone, QWidget *parent)
    : QWidget(parent), m_statusPanel(statusPanel), m_zone(zone)
{
    setObjectName(u"CoveragePage"_s);
    m_urls = new UrlTableModel(this);
    m_tree = new DirectoryTreeModel(this);
    m_neverCrawled = new NeverCrawledModel(this);
    m_outside = new OutsideListModel(this);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(ProgressIntervalMs);
    connect(m_progressTimer, &QTimer::timeout, this, &CoveragePage::showProgress);
    m_download = new SitemapDownload(this);
    buildControls();

    connect(m_download, &SitemapDownload::progress, this, [this](int done, int total) {
        m_statusPanel->setText(CoverageUiTexts::Downloading.arg(u"%1/%2"_s.arg(done).arg(total)));
    });
    connect(m_download, &SitemapDownload::finished, this, [this] {
        setBusyButtons();
        const ImportOutcome &outcome = m_download->outcome();
        if (outcome.failure) {
            if (outcome.failure->cause == CoverageTexts::Cancelled) {
                m_statusPanel->setText(CoverageUiTexts::Cancelled);
                return;
            }
            m_statusPanel->clear();
            showErrorBox(CoverageUiTexts::ImportFailed.arg(outcome.failure->name, outcome.failure->cause));
            return;
        }
        takeList(std::make_shared<const UrlList>(outcome.list));
    });
    showList();
    setBusyButtons();
}

void CoveragePage::refreshCrawlers()
{
    // All crawlers first, then the entries in the order of the other drop-downs, each followed by
    // its agents where it has more than one ("其他" last). An item keeps its entry's name and its
    // agent (-1 for the whole entry).
    const QString chosen = CrawlerBox->currentText();
    CrawlerBox->clear();
    CrawlerBox->addItem(CoverageUiTexts::AllCrawlers);
    const CrawlerTablePtr table = currentCrawlerTable();
    for (const int index : table->listOrder()) {
        const Crawler &entry = (*table)[size_t(index)];
        CrawlerBox->addItem(entry.displayName, QVariantList { entry.displayName, -1 });
        if (entry.agents.size() < 2)
            continue;
        for (int agent = 0; agent <= int(entry.agents.size()); ++agent)
            CrawlerBox->addItem(CoverageUiTexts::CrawlerAgentItem.arg(entry.displayName, agentName(entry, agent)),
                                QVariantList { entry.displayName, agent });
    }
    CrawlerBox->setCurrentIndex(std::max(0, CrawlerBox->findText(chosen, Qt::MatchExactly)));
    CrawlerBox->view()->setMinimumWidth(CrawlerBox->view()->sizeHintForColumn(0) + 24);
}

void CoveragePage::buildControls()
{
    auto *strip = new QWidget(this);
    strip->setObjectName(u"CoverageStrip"_s);
    auto *grid = new QGridLayout(strip);
    grid->setContentsMargins(8, 6, 8, 2);

    CrawlerBox = named(new QComboBox(strip), u"CrawlerBox"_s, CoverageUiTexts::CrawlerLabel);
    refreshCrawlers();
    // An agent's long item shows whole in the open list, not by widening the strip.
    CrawlerBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    CrawlerBox->setMinimumContentsLength(18);
    connect(CrawlerBox, &QComboBox::currentTextChanged, CrawlerBox, &QComboBox::setToolTip);
    CrawlerBox->setToolTip(CrawlerBox->currentText());
    StatusBox = named(new QComboBox(strip), u"StatusBox"_s, CoverageUiTexts::StatusLabel);
    StatusBox->addItems(CoverageUiTexts::StatusEntries);
    TypeBox = named(new QComboBox(strip), u"TypeBox"_s, CoverageUiTexts::TypeLabel);
    TypeBox->addItem(CoverageUiTexts::All);
    TypeBox->addItems(CoverageUiTexts::TypeNames);
    FromDate = named(new QDateEdit(strip), u"FromDate"_s, CoverageUiTexts::FromLabel);
    ToDate = named(new QDateEdit(strip), u"ToDate"_s, CoverageUiTexts::ToLabel);
    for (QDateEdit *edit : { FromDate, ToDate }) {
        edit->setDisplayFormat(CoverageUiTexts::DateFormat);
        edit->setCalendarPopup(true);
    }
    UrlContains = named(new QLineEdit(strip), u"UrlContains"_s, CoverageUiTexts::ContainsLabel);
    GenuineOnly = named(new QCheckBox(CoverageUiTexts::GenuineOnly, strip), u"GenuineOnly"_s, CoverageUiTexts::GenuineOnly);
    GenuineOnly->setEnabled(false);
    QuerySwitch = named(new QCheckBox(CoverageUiTexts::WithQuery, strip), u"QuerySwitch"_s, CoverageUiTexts::WithQuery);
    CaseSwitch = named(new QCheckBox(CoverageUiTexts::CaseSensitive, strip), u"CaseSwitch"_s, CoverageUiTexts::CaseSensitive);
    ButtonAnalyse = makeButton(strip, u"ButtonAnalyse"_s, CoverageUiTexts::Analyse);
    ButtonCancel = makeButton(strip, u"ButtonCancelCoverage"_s, CoverageUiTexts::Cancel);
    ButtonImport = makeButton(strip, u"ButtonImportList"_s, CoverageUiTexts::ImportList);
    ButtonDownload = makeButton(strip, u"ButtonDownloadSitemap"_s, CoverageUiTexts::DownloadSitemap);
    ButtonClear = makeButton(strip, u"ButtonClearList"_s, CoverageUiTexts::ClearList);
    ListLabel = named(new QLabel(strip), u"ListLabel"_s, QString());

    auto *first = new QHBoxLayout;
    first->addWidget(makeLabel(strip, CoverageUiTexts::CrawlerLabel, CrawlerBox));
    first->addWidget(CrawlerBox);
    first->addWidget(makeLabel(strip, CoverageUiTexts::StatusLabel, StatusBox));
    first->addWidget(StatusBox);
    first->addWidget(makeLabel(strip, CoverageUiTexts::TypeLabel, TypeBox));
    first->addWidget(TypeBox);
    first->addWidget(makeLabel(strip, CoverageUiTexts::FromLabel, FromDate));
    first->addWidget(FromDate);
    first->addWidget(makeLabel(strip, CoverageUiTexts::ToLabel, ToDate));
    first->addWidget(ToDate);
    first->addWidget(makeLabel(strip, CoverageUiTexts::ContainsLabel, UrlContains));
    first->addWidget(UrlContains, 1);
    auto *second = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *> { GenuineOnly, QuerySwitch, CaseSwitch, ButtonAnalyse, ButtonCancel })
        second->addWidget(w);
    second->addSpacing(24);
    for (QWidget *w : std::initializer_list<QWidget *> { ButtonImport, ButtonDownload, ButtonClear, ListLabel })
        second->addWidget(w);
    second->addStretch(1);
    grid->addLayout(first, 0, 0);
    grid->addLayout(second, 1, 0);

    DirectoryTree = named(new QTreeView(this), u"DirectoryTree"_s, CoverageUiTexts::TreeName);
    DirectoryTree->setModel(m_tree);
    DirectoryTree->setUniformRowHeights(true);
    DirectoryTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    UrlTable = makeTable(this, u"UrlTable"_s, CoverageUiTexts::UrlTableName, m_urls);
    // The core gives the rows most crawled first: that is the order shown until a caption is clicked.
    UrlTable->horizontalHeader()->setSortIndicator(UrlTableModel::Count, Qt::DescendingOrder);
    UrlTable->setSortingEnabled(true);
    SummaryLabel = named(new QLabel(this), u"SummaryLabel"_s, QString());
    NeverCrawledTable = makeTable(this, u"NeverCrawledTable"_s, CoverageUiTexts::NeverCrawledTitle, m_neverCrawled);
    OutsideListTable = makeTable(this, u"OutsideListTable"_s, CoverageUiTexts::OutsideListTitle, m_outside);

    auto *lists = new QWidget(this);
    auto *listsLayout = new QGridLayout(lists);
    listsLayout->setContentsMargins(0, 0, 0, 0);
    listsLayout->addWidget(SummaryLabel, 0, 0, 1, 2);
    listsLayout->addWidget(makeLabel(lists, CoverageUiTexts::NeverCrawledTitle), 1, 0);
    listsLayout->addWidget(makeLabel(lists, CoverageUiTexts::OutsideListTitle), 1, 1);
    listsLayout->addWidget(NeverCrawledTable, 2, 0);
    listsLayout->addWidget(OutsideListTable, 2, 1);

    auto *right = new QSplitter(Qt::Vertical, this);
    right->addWidget(UrlTable);
    right->addWidget(lists);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 2);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(DirectoryTree);
    split->addWidget(right);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    split->setSizes({ 320, 960 });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(strip);
    layout->addWidget(split, 1);

    connect(ButtonAnalyse, &QPushButton::clicked, this, &CoveragePage::ButtonAnalyseClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &CoveragePage::ButtonCancelClick);
    connect(ButtonImport, &QPushButton::clicked, this, &CoveragePage::ButtonImportClick);
    connect(ButtonDownload, &QPushButton::clicked, this, &CoveragePage::ButtonDownloadClick);
    connect(ButtonClear, &QPushButton::clicked, this, &CoveragePage::ButtonClearClick);
    connect(DirectoryTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { m_urls->setDirectory(DirectoryTreeModel::nodeOf(current)); });
    connect(UrlTable, &QTableView::doubleClicked, this, [this](const QModelIndex &index) { searchFor(m_urls->urlOf(index.row())); });
    connect(OutsideListTable, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { searchFor(m_outside->urlOf(index.row())); });
}

CoveragePage::~CoveragePage()
{
    dropAnalysis();
    dropImport();
}

void CoveragePage::setStore(LogStorePtr store)
{
    dropAnalysis();
    ++m_generation;
    m_store = std::move(store);
    clearResult();
    setGenuineIps(nullptr); // the check belonged to the old log
    m_logDays = m_store ? logDays(*m_store, m_zone) : std::nullopt;
    for (QDateEdit *edit : { FromDate, ToDate }) {
        edit->setEnabled(m_logDays.has_value());
        if (m_logDays)
            edit->setDateRange(m_logDays->first, m_logDays->second);
    }
    if (m_logDays) {
        FromDate->setDate(m_logDays->first);
        ToDate->setDate(m_logDays->second);
    }
    setBusyButtons();
}

void CoveragePage::setTimeZone(const QTimeZone &zone)
{
    if (zone == m_zone)
        return;
    // The days chosen stay the same days, now read in the new zone; the defaults follow the log.
    const bool wholeLog = m_logDays && FromDate->date() == m_logDays->first && ToDate->date() == m_logDays->second;
    m_zone = zone;
    m_urls->setTimeZone(zone);
    m_logDays = m_store ? logDays(*m_store, m_zone) : std::nullopt;
    if (m_logDays) {
        FromDate->setDateRange(m_logDays->first, m_logDays->second);
        ToDate->setDateRange(m_logDays->first, m_logDays->second);
        if (wholeLog) {
            FromDate->setDate(m_logDays->first);
            ToDate->setDate(m_logDays->second);
        }
    }
}

void CoveragePage::setGenuineIps(std::shared_ptr<const std::unordered_set<std::string>> ips)
{
    m_genuineIps = std::move(ips);
    GenuineOnly->setEnabled(m_genuineIps != nullptr);
    if (!m_genuineIps)
        GenuineOnly->setChecked(false);
}

void CoveragePage::setClientChoice(const ClientAddressChoice &choice)
{
    if (choice == m_clientChoice)
        return;
    m_clientChoice = choice;
    // The genuine IPs are addresses as the old choice read them.
    setGenuineIps(nullptr);
}

void CoveragePage::addVerification(const VerificationResult &result)
{
    auto ips = std::make_shared<std::unordered_set<std::string>>(m_genuineIps ? *m_genuineIps : std::unordered_set<std::string>());
    for (const CrawlerVerdicts &crawler : result.crawlers) {
        for (const IpVerdict &ip : crawler.ips) {
            if (ip.verdict == Verdict::Genuine)
                ips->insert(ip.ip.toStdString());
        }
    }
    setGenuineIps(std::move(ips));
}

CoverageFilter CoveragePage::currentFilter() const
{
    CoverageFilter filter;
    if (const QVariantList item = CrawlerBox->currentData().toList(); CrawlerBox->currentIndex() > 0 && item.size() == 2) {
        filter.crawler = currentCrawlerTable()->indexOf(item[0].toString());
        filter.agent = filter.crawler >= 0 ? item[1].toInt() : -1;
    }
    filter.statusClass = StatusBox->currentIndex() == 0 ? 0 : StatusBox->currentIndex() + 1;
    filter.type = TypeBox->currentIndex() - 1;
    // The whole log needs no range; a narrower one is read in the zone shown.
    if (m_logDays && (FromDate->date() != m_logDays->first || ToDate->date() != m_logDays->second))
        std::tie(filter.fromSeconds, filter.toSeconds) = secondsOfDays(FromDate->date(), ToDate->date(), m_zone);
    filter.urlContains = UrlContains->text().toStdString();
    if (GenuineOnly->isChecked() && m_genuineIps)
        filter.onlyIps = m_genuineIps;
    filter.clients = m_clientChoice;
    filter.withQuery = QuerySwitch->isChecked();
    filter.caseSensitive = CaseSwitch->isChecked();
    return filter;
}

bool CoveragePage::isBusy() const
{
    return m_job || m_import || m_download->isRunning();
}

bool CoveragePage::waitUntilIdle(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Sleeps until an event comes, as the event loop does (with a time limit processEvents would
    // spin, taking a core from the worker); the progress timer ticks while an analysis runs.
    while (isBusy() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return !isBusy();
}

void CoveragePage::ButtonAnalyseClick()
{
    if (!m_store) {
        showInformationBox(UiTexts::NoLogLoaded);
        return;
    }
    dropAnalysis();
    clearResult();
    auto job = std::make_shared<Job>();
    job->store = m_store;
    job->list = m_list;
    job->filter = currentFilter();
    job->generation = ++m_generation;
    const LogText &text = m_store->text();
    job->totalBytes = std::max<qint64>(1, text.lineStart(text.lineCount()) - text.lineStart(LogStore::HeaderLines));
    m_job = job;

    // The store and the list are immutable and shared: the worker reads them while the window goes
    // on, and its result is shown only if no load or analysis came after it.
    const int threads = std::clamp(QThread::idealThreadCount(), 1, CoverageThreadsMax);
    m_workers.run([this, job, threads]() -> std::function<void()> {
        std::shared_ptr<const CoverageResult> result;
        bool outOfMemory = false;
        try {
            if (std::optional<CoverageResult> computed = computeUrlCoverage(*job->store, job->filter, job->list.get(), &job->progress, threads))
                result = std::make_shared<const CoverageResult>(std::move(*computed));
        } catch (const std::bad_alloc &) {
            outOfMemory = true;
        }
        return [this, job, result, outOfMemory] {
            if (job != m_job || job->generation != m_generation)
                return;
            m_job.reset();
            m_progressTimer->stop();
            setBusyButtons();
            if (outOfMemory) {
                showErrorBox(Texts::OutOfMemory);
                return;
            }
            if (result)
                showResult(result);
        };
    });
    setBusyButtons();
    showProgress();
    m_progressTimer->start();
}

void CoveragePage::ButtonCancelClick()
{
    if (m_job) {
        dropAnalysis();
        m_statusPanel->setText(CoverageUiTexts::Cancelled);
    }
    if (m_import) {
        dropImport();
        m_statusPanel->setText(CoverageUiTexts::Cancelled);
    }
    if (m_download->isRunning())
        m_download->cancel();
    setBusyButtons();
}

void CoveragePage::ButtonImportClick()
{
    if (const std::optional<QStringList> paths = coverageDialogs().chooseListFiles(window()))
        importFiles(*paths);
}

void CoveragePage::importFiles(const QStringList &paths)
{
    dropImport();
    auto job = std::make_shared<ImportJob>();
    job->paths = paths;
    job->generation = ++m_importGeneration;
    m_import = job;
    m_statusPanel->setText(CoverageUiTexts::Importing);
    const int threads = QThread::idealThreadCount() >= 2 ? 2 : 1;
    m_workers.run([this, job, threads]() -> std::function<void()> {
        auto outcome = std::make_shared<ImportOutcome>();
        bool outOfMemory = false;
        try {
            *outcome = importUrlFiles(job->paths, &job->cancel, threads);
        } catch (const std::bad_alloc &) {
            outOfMemory = true;
        } catch (const Failure &) { // the list's pages could not be had
            outOfMemory = true;
        }
        return [this, job, outcome, outOfMemory] {
            if (job != m_import || job->generation != m_importGeneration)
                return;
            m_import.reset();
            setBusyButtons();
            m_statusPanel->clear();
            if (outOfMemory) {
                showErrorBox(Texts::OutOfMemory);
                return;
            }
            // A failure keeps the list that was loaded.
            if (outcome->failure) {
                showErrorBox(CoverageUiTexts::ImportFailed.arg(outcome->failure->name, outcome->failure->cause));
                return;
            }
            QStringList skipped;
            if (!outcome->missing.isEmpty())
                skipped.append(CoverageUiTexts::MissingSitemaps.arg(outcome->missing.join(u'\n')));
            if (!outcome->refused.isEmpty())
                skipped.append(CoverageUiTexts::RefusedSitemaps.arg(outcome->refused.join(u'\n')));
            if (!skipped.isEmpty())
                showInformationBox(skipped.join(u"\n\n"_s));
            takeList(std::make_shared<const UrlList>(std::move(outcome->list)));
        };
    });
    setBusyButtons();
}

void CoveragePage::ButtonDownloadClick()
{
    if (const std::optional<QString> address = coverageDialogs().askSitemapAddress(window()))
        downloadSitemap(*address);
}

void CoveragePage::downloadSitemap(const QString &address)
{
    downloadSitemaps({ address });
}

void CoveragePage::downloadSitemaps(const QStringList &addresses)
{
    m_statusPanel->setText(CoverageUiTexts::Downloading.arg(addresses.join(u' ')));
    m_download->start(addresses);
    setBusyButtons();
}

void CoveragePage::ButtonClearClick()
{
    takeList(nullptr);
}

void CoveragePage::takeList(std::shared_ptr<const UrlList> list)
{
    m_list = std::move(list);
    showList();
    if (m_list)
        m_statusPanel->setText(CoverageUiTexts::Imported.arg(m_list->size()));
    // What is shown was compared with the old list: compared again with the new one.
    if (m_urls->result() || m_job) {
        if (m_store)
            ButtonAnalyseClick();
    }
}

void CoveragePage::showList()
{
    const QString text = m_list ? CoverageUiTexts::ListLoaded.arg(m_list->size()) : CoverageUiTexts::NoList;
    ListLabel->setText(text);
    ListLabel->setAccessibleName(text);
    ButtonClear->setEnabled(m_list != nullptr);
}

void CoveragePage::setBusyButtons()
{
    ButtonCancel->setEnabled(isBusy());
    ButtonImport->setEnabled(!m_import && !m_download->isRunning());
    ButtonDownload->setEnabled(!m_import && !m_download->isRunning());
}

void CoveragePage::dropAnalysis()
{
    if (m_job) {
        m_job->progress.cancel = true;
        m_job.reset();
    }
    m_progressTimer->stop();
}

void CoveragePage::dropImport()
{
    if (m_import) {
        m_import->cancel = true;
        m_import.reset();
    }
}

void CoveragePage::showProgress()
{
    if (!m_job)
        return;
    const qint64 done = std::min(m_job->progress.bytesDone.load(), m_job->totalBytes);
    m_statusPanel->setText(CoverageUiTexts::Running.arg(done * 100 / m_job->totalBytes));
}

void CoveragePage::clearResult()
{
    showResult(nullptr);
}

void CoveragePage::showResult(std::shared_ptr<const CoverageResult> result)
{
    m_urls->setResult(result, m_zone);
    m_tree->setResult(result);
    m_neverCrawled->setResult(result, result && result->hasList ? m_list : nullptr);
    m_outside->setResult(result);
    const bool withList = result && result->hasList;
    SummaryLabel->setText(withList ? coverageSummary(*result) : QString());
    SummaryLabel->setAccessibleName(SummaryLabel->text());
    if (!result)
        return;
    DirectoryTree->expandToDepth(1);
    DirectoryTree->setCurrentIndex(m_tree->indexOfNode(0));
    for (int c = 1; c < m_tree->columnCount(); ++c)
        DirectoryTree->resizeColumnToContents(c);
    DirectoryTree->resizeColumnToContents(0);
    for (QTableView *table : { UrlTable, NeverCrawledTable, OutsideListTable })
        table->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    m_statusPanel->setText(CoverageUiTexts::Done.arg(qint64(result->rows.size())));
}

void CoveragePage::searchFor(const QString &url)
{
    if (!url.isEmpty())
        Q_EMIT keywordSearchRequested(stemOf(url));
}
