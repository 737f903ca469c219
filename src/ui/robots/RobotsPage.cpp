#include "ui/robots/RobotsPage.h"

#include "core/coverage/UrlCoverage.h"
#include "core/crawlers/CrawlerTable.h"
#include "core/robots/RobotsDownload.h"
#include "core/robots/RobotsTables.h"
#include "core/robots/RobotsTexts.h"
#include "core/base/Texts.h"
#include "ui/common/Dialogs.h"
#include "ui/common/UiTexts.h"
#include "ui/robots/RobotsDialogs.h"
#include "ui/robots/RobotsUiTexts.h"
#include "ui/tables/ResultTableModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <new>

using namespace Qt::StringLiterals;

namespace {

constexpr int ProgressIntervalMs = 100;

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

QLabel *makeLabel(QWidget *parent, const QString &text, QWidget *buddy = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setAccessibleName(text);
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

QTableView *makeTable(QWidget *parent, const QString &name, const QString &accessibleName, QAbstractItemModel *model)
{
    auto *table = named(new QTableView(parent), name, accessibleName);
    table->setModel(model);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setResizeContentsPrecision(200);
    // The core's order (table order, most fetched first) until a caption is clicked.
    table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table->setSortingEnabled(true);
    return table;
}

} // namespace

struct RobotsPage::Job
{
    LogStorePtr store;
    std::vector<RobotsCopy> copies;
    RobotsFilter filter;
    ReportProgress progress;
    qint64 totalBytes = 1;
    quint64 generation = 0;
};

RobotsPage::RobotsPage(QLabel *statusPanel, const QTimeZone &zone, QWidget *parent)
    : QWidget(parent), m_statusPanel(statusPanel), m_zone(zone)
{
    setObjectName(u"RobotsPage"_s);
    m_crawlerModel = new ResultTableModel(this);
    m_violationModel = new ResultTableModel(this);
    m_crawlerModel->setFormat(CellFormat { m_zone });
    m_violationModel->setFormat(CellFormat { m_zone });
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(ProgressIntervalMs);
    connect(m_progressTimer, &QTimer::timeout, this, &RobotsPage::showProgress);
    m_download = new RobotsDownload(this);
    connect(m_download, &RobotsDownload::finished, this, [this] {
        setBusyButtons();
        const RobotsLoad &outcome = m_download->outcome();
        m_statusPanel->clear();
        if (!outcome.file) {
            if (outcome.error == RobotsTexts::Cancelled) {
                m_statusPanel->setText(RobotsUiTexts::Cancelled);
                return;
            }
            // A failure keeps the copies loaded.
            showErrorBox(RobotsUiTexts::LoadFailed.arg(m_download->address(), outcome.error));
            return;
        }
        addCopy(m_download->address(), outcome.file);
        showCopies();
        reanalyse();
    });
    buildControls();
    showCopies();
    setBusyButtons();
}

RobotsPage::~RobotsPage()
{
    dropAnalysis();
}

void RobotsPage::buildControls()
{
    auto *strip = new QWidget(this);
    strip->setObjectName(u"RobotsStrip"_s);
    auto *grid = new QGridLayout(strip);
    grid->setContentsMargins(8, 6, 8, 2);
    CrawlerBox = named(new QComboBox(strip), u"RobotsCrawlerBox"_s, RobotsUiTexts::CrawlerLabel);
    FromDate = named(new QDateEdit(strip), u"RobotsFromDate"_s, RobotsUiTexts::FromLabel);
    ToDate = named(new QDateEdit(strip), u"RobotsToDate"_s, RobotsUiTexts::ToLabel);
    for (QDateEdit *edit : { FromDate, ToDate }) {
        edit->setDisplayFormat(RobotsUiTexts::DateFormat);
        edit->setCalendarPopup(true);
    }
    GenuineOnly = named(new QCheckBox(RobotsUiTexts::GenuineOnly, strip), u"RobotsGenuineOnly"_s, RobotsUiTexts::GenuineOnly);
    GenuineOnly->setEnabled(false);
    ButtonAnalyse = makeButton(strip, u"ButtonAnalyseRobots"_s, RobotsUiTexts::Analyse);
    ButtonCancel = makeButton(strip, u"ButtonCancelRobots"_s, RobotsUiTexts::Cancel);
    ButtonImport = makeButton(strip, u"ButtonImportRobots"_s, RobotsUiTexts::Import);
    ButtonDownload = makeButton(strip, u"ButtonDownloadRobots"_s, RobotsUiTexts::Download);
    ButtonClear = makeButton(strip, u"ButtonClearRobots"_s, RobotsUiTexts::Clear);
    CopyDate = named(new QDateEdit(strip), u"RobotsCopyDate"_s, RobotsUiTexts::FromDateLabel);
    CopyDate->setDisplayFormat(RobotsUiTexts::DateFormat);
    CopyDate->setCalendarPopup(true);

    auto *first = new QHBoxLayout;
    first->addWidget(makeLabel(strip, RobotsUiTexts::CrawlerLabel, CrawlerBox));
    first->addWidget(CrawlerBox);
    first->addWidget(makeLabel(strip, RobotsUiTexts::FromLabel, FromDate));
    first->addWidget(FromDate);
    first->addWidget(makeLabel(strip, RobotsUiTexts::ToLabel, ToDate));
    first->addWidget(ToDate);
    for (QWidget *w : std::initializer_list<QWidget *> { GenuineOnly, ButtonAnalyse, ButtonCancel })
        first->addWidget(w);
    first->addStretch(1);
    auto *second = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *> { ButtonImport, ButtonDownload, ButtonClear })
        second->addWidget(w);
    second->addWidget(makeLabel(strip, RobotsUiTexts::FromDateLabel, CopyDate));
    second->addWidget(CopyDate);
    second->addStretch(1);
    grid->addLayout(first, 0, 0);
    grid->addLayout(second, 1, 0);

    CopyTable = named(new QTableWidget(0, 4, this), u"RobotsCopyTable"_s, RobotsUiTexts::CopiesName);
    CopyTable->setHorizontalHeaderLabels({ RobotsUiTexts::CopySource, RobotsUiTexts::CopyHost, RobotsUiTexts::CopyFrom, RobotsUiTexts::CopyRules });
    CopyTable->verticalHeader()->hide();
    CopyTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    CopyTable->setSelectionMode(QAbstractItemView::SingleSelection);
    CopyTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CopyTable->horizontalHeader()->setStretchLastSection(true);
    SitemapList = named(new QListWidget(this), u"RobotsSitemapList"_s, RobotsUiTexts::SitemapsName);
    ButtonImportSitemap = makeButton(this, u"ButtonImportSitemap"_s, RobotsUiTexts::ImportSitemap);

    auto *tester = named(new QGroupBox(RobotsUiTexts::Tester, this), u"RobotsTester"_s, RobotsUiTexts::Tester);
    TestUrl = named(new QLineEdit(tester), u"RobotsTestUrl"_s, RobotsUiTexts::TestUrlLabel);
    TestToken = named(new QComboBox(tester), u"RobotsTestToken"_s, RobotsUiTexts::TestTokenLabel);
    TestToken->setEditable(true);
    ButtonTest = makeButton(tester, u"ButtonTestRobots"_s, RobotsUiTexts::Test);
    TestResult = named(new QLabel(RobotsUiTexts::TestHint, tester), u"RobotsTestResult"_s, RobotsUiTexts::TestHint);
    TestResult->setWordWrap(true);
    TestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *testLayout = new QGridLayout(tester);
    // The style draws the group's title inside its frame: the rows start below it.
    testLayout->setContentsMargins(8, tester->fontMetrics().height() + 8, 8, 8);
    testLayout->addWidget(makeLabel(tester, RobotsUiTexts::TestUrlLabel, TestUrl), 0, 0);
    testLayout->addWidget(TestUrl, 0, 1);
    testLayout->addWidget(makeLabel(tester, RobotsUiTexts::TestTokenLabel, TestToken), 1, 0);
    testLayout->addWidget(TestToken, 1, 1);
    testLayout->addWidget(ButtonTest, 2, 0);
    testLayout->addWidget(TestResult, 2, 1);

    auto *side = new QWidget(this);
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(makeLabel(side, RobotsUiTexts::CopiesName, CopyTable));
    sideLayout->addWidget(CopyTable, 2);
    sideLayout->addWidget(makeLabel(side, RobotsUiTexts::SitemapsName, SitemapList));
    sideLayout->addWidget(SitemapList, 1);
    sideLayout->addWidget(ButtonImportSitemap);
    sideLayout->addWidget(tester);

    CrawlerTable = makeTable(this, u"RobotsCrawlerTable"_s, RobotsUiTexts::CrawlerTableName, m_crawlerModel);
    ViolationTable = makeTable(this, u"RobotsViolationTable"_s, RobotsUiTexts::ViolationTableName, m_violationModel);
    auto *tables = new QSplitter(Qt::Vertical, this);
    tables->addWidget(CrawlerTable);
    tables->addWidget(ViolationTable);
    tables->setStretchFactor(0, 2);
    tables->setStretchFactor(1, 3);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(tables);
    split->addWidget(side);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    split->setSizes({ 700, 280 });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(strip);
    layout->addWidget(split, 1);

    refreshCrawlers();
    connect(ButtonAnalyse, &QPushButton::clicked, this, &RobotsPage::ButtonAnalyseClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &RobotsPage::ButtonCancelClick);
    connect(ButtonImport, &QPushButton::clicked, this, &RobotsPage::ButtonImportClick);
    connect(ButtonDownload, &QPushButton::clicked, this, &RobotsPage::ButtonDownloadClick);
    connect(ButtonClear, &QPushButton::clicked, this, &RobotsPage::ButtonClearClick);
    connect(ButtonTest, &QPushButton::clicked, this, &RobotsPage::ButtonTestClick);
    connect(TestUrl, &QLineEdit::returnPressed, this, &RobotsPage::ButtonTestClick);
    connect(ButtonImportSitemap, &QPushButton::clicked, this, &RobotsPage::ButtonImportSitemapClick);
    connect(CopyTable, &QTableWidget::currentCellChanged, this, [this](int row) {
        CopyDate->setEnabled(row >= 0 && row < int(m_copies.size()));
        if (row >= 0 && row < int(m_copies.size())) {
            m_showingCopies = true;
            CopyDate->setDate(m_copies[size_t(row)].from);
            m_showingCopies = false;
        }
    });
    connect(CopyDate, &QDateEdit::dateChanged, this, [this](QDate date) {
        if (!m_showingCopies && CopyTable->currentRow() >= 0)
            setCopyDate(CopyTable->currentRow(), date);
    });
    connect(ViolationTable, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        const ResultTablePtr &table = m_violationModel->table();
        if (!table)
            return;
        const CellValue url = table->value(m_violationModel->sourceRow(index.row()), 0);
        if (const QString *text = std::get_if<QString>(&url); text && !text->isEmpty())
            Q_EMIT keywordSearchRequested(text->section(u'?', 0, 0));
    });
}

void RobotsPage::refreshCrawlers()
{
    const QString chosen = CrawlerBox->currentText();
    const QString typed = TestToken->currentText();
    CrawlerBox->clear();
    CrawlerBox->addItem(RobotsUiTexts::AllCrawlers);
    TestToken->clear();
    const CrawlerTablePtr table = currentCrawlerTable();
    for (const int index : table->listOrder()) {
        CrawlerBox->addItem((*table)[size_t(index)].displayName);
        TestToken->addItem((*table)[size_t(index)].displayName);
    }
    CrawlerBox->setCurrentIndex(std::max(0, CrawlerBox->findText(chosen, Qt::MatchExactly)));
    if (!typed.isEmpty())
        TestToken->setCurrentText(typed);
}

void RobotsPage::setStore(LogStorePtr store)
{
    dropAnalysis();
    ++m_generation;
    m_store = std::move(store);
    showResult(nullptr);
    setGenuineIps(nullptr);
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

void RobotsPage::setTimeZone(const QTimeZone &zone)
{
    if (zone == m_zone)
        return;
    m_zone = zone;
    m_crawlerModel->setFormat(CellFormat { m_zone });
    m_violationModel->setFormat(CellFormat { m_zone });
    m_logDays = m_store ? logDays(*m_store, m_zone) : std::nullopt;
}

void RobotsPage::setGenuineIps(std::shared_ptr<const std::unordered_set<std::string>> ips)
{
    m_genuineIps = std::move(ips);
    GenuineOnly->setEnabled(m_genuineIps != nullptr);
    if (!m_genuineIps)
        GenuineOnly->setChecked(false);
}

void RobotsPage::addVerification(const VerificationResult &result)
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

RobotsFilter RobotsPage::currentFilter() const
{
    RobotsFilter filter;
    filter.crawler = CrawlerBox->currentIndex() > 0 ? currentCrawlerTable()->indexOf(CrawlerBox->currentText()) : -1;
    if (m_logDays && (FromDate->date() != m_logDays->first || ToDate->date() != m_logDays->second))
        std::tie(filter.fromSeconds, filter.toSeconds) = secondsOfDays(FromDate->date(), ToDate->date(), m_zone);
    if (GenuineOnly->isChecked() && m_genuineIps)
        filter.onlyIps = m_genuineIps;
    filter.zone = m_zone;
    return filter;
}

bool RobotsPage::isBusy() const
{
    return m_job || m_download->isRunning();
}

bool RobotsPage::waitUntilIdle(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (isBusy() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return !isBusy();
}

void RobotsPage::ButtonAnalyseClick()
{
    if (!m_store) {
        showInformationBox(UiTexts::NoLogLoaded);
        return;
    }
    if (m_copies.empty()) {
        showInformationBox(RobotsUiTexts::NoCopy);
        return;
    }
    dropAnalysis();
    showResult(nullptr);
    auto job = std::make_shared<Job>();
    job->store = m_store;
    job->copies = m_copies;
    job->filter = currentFilter();
    job->generation = ++m_generation;
    const LogText &text = m_store->text();
    job->totalBytes = std::max<qint64>(1, text.lineStart(text.lineCount()) - text.lineStart(LogStore::HeaderLines));
    m_job = job;
    const int threads = std::max(1, QThread::idealThreadCount());
    m_workers.run([this, job, threads]() -> std::function<void()> {
        std::shared_ptr<const RobotsResult> result;
        bool outOfMemory = false;
        try {
            if (std::optional<RobotsResult> computed = computeRobotsAnalysis(*job->store, job->copies, job->filter, &job->progress, threads))
                result = std::make_shared<const RobotsResult>(std::move(*computed));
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

void RobotsPage::ButtonCancelClick()
{
    if (m_job) {
        dropAnalysis();
        m_statusPanel->setText(RobotsUiTexts::Cancelled);
    }
    if (m_download->isRunning())
        m_download->cancel();
    setBusyButtons();
}

void RobotsPage::ButtonImportClick()
{
    if (const std::optional<QStringList> paths = robotsDialogs().chooseRobotsFiles(window()))
        importFiles(*paths);
}

void RobotsPage::importFiles(const QStringList &paths)
{
    // Files of at most 8 MiB: read here, as a file dialog's answer is.
    bool added = false;
    for (const QString &path : paths) {
        const RobotsLoad load = robotsFromFile(path);
        if (!load.file) {
            showErrorBox(RobotsUiTexts::LoadFailed.arg(path, load.error));
            continue;
        }
        addCopy(path, load.file);
        added = true;
    }
    if (added) {
        showCopies();
        reanalyse();
    }
}

void RobotsPage::ButtonDownloadClick()
{
    if (const std::optional<QString> address = robotsDialogs().askRobotsAddress(window()))
        downloadRobots(*address);
}

void RobotsPage::downloadRobots(const QString &address)
{
    m_statusPanel->setText(RobotsUiTexts::Downloading.arg(address));
    m_download->start(address);
    setBusyButtons();
}

void RobotsPage::addCopy(const QString &source, std::shared_ptr<const RobotsTxt> file)
{
    RobotsCopy copy;
    copy.source = source;
    copy.file = std::move(file);
    copy.from = m_logDays ? m_logDays->first : QDate::currentDate();
    // With hosts in the log, each copy is for the host the user picks; its name or its Sitemap
    // lines give the default.
    const QStringList hosts = m_store ? hostsOfLog(*m_store) : QStringList();
    if (!hosts.isEmpty()) {
        QStringList choices = hosts;
        const QString guess = hostOfCopy(source, *copy.file);
        if (!guess.isEmpty()) {
            choices.removeAll(guess);
            choices.prepend(guess);
        }
        // A log of one host needs no question.
        if (hosts.size() > 1) {
            const std::optional<QString> host = robotsDialogs().chooseHost(window(), source, choices);
            copy.host = host ? host->trimmed().toLower() : choices.front();
        } else {
            copy.host = hosts.front();
        }
    }
    m_copies.push_back(std::move(copy));
}

void RobotsPage::ButtonClearClick()
{
    m_copies.clear();
    showCopies();
    dropAnalysis();
    showResult(nullptr);
    setBusyButtons();
}

void RobotsPage::setCopyDate(int index, QDate from)
{
    if (index < 0 || index >= int(m_copies.size()) || !from.isValid() || m_copies[size_t(index)].from == from)
        return;
    m_copies[size_t(index)].from = from;
    showCopies();
    reanalyse();
}

void RobotsPage::showCopies()
{
    m_showingCopies = true;
    const int current = CopyTable->currentRow();
    CopyTable->setRowCount(int(m_copies.size()));
    QStringList sitemaps;
    for (int r = 0; r < int(m_copies.size()); ++r) {
        const RobotsCopy &copy = m_copies[size_t(r)];
        const QStringList texts { copy.source, copy.host.isEmpty() ? RobotsUiTexts::AnyHost : copy.host,
                                  copy.from.toString(RobotsUiTexts::DateFormat), QString::number(copy.file->rules().size()) };
        for (int c = 0; c < texts.size(); ++c)
            CopyTable->setItem(r, c, new QTableWidgetItem(texts[c]));
        for (const QString &sitemap : copy.file->sitemaps()) {
            if (!sitemaps.contains(sitemap))
                sitemaps.append(sitemap);
        }
    }
    CopyTable->resizeColumnsToContents();
    const int row = m_copies.empty() ? -1 : std::clamp(current < 0 ? int(m_copies.size()) - 1 : current, 0, int(m_copies.size()) - 1);
    CopyTable->setCurrentCell(row, 0);
    CopyDate->setEnabled(row >= 0);
    if (row >= 0)
        CopyDate->setDate(m_copies[size_t(row)].from);
    SitemapList->clear();
    SitemapList->addItems(sitemaps);
    if (!sitemaps.isEmpty())
        SitemapList->setCurrentRow(0);
    ButtonImportSitemap->setEnabled(!sitemaps.isEmpty());
    ButtonClear->setEnabled(!m_copies.empty());
    m_showingCopies = false;
}

void RobotsPage::reanalyse()
{
    if (m_store && !m_copies.empty())
        ButtonAnalyseClick();
}

void RobotsPage::ButtonTestClick()
{
    if (m_copies.empty()) {
        showInformationBox(RobotsUiTexts::NoCopy);
        return;
    }
    // The copy chosen in the list, else the latest.
    const int row = CopyTable->currentRow();
    const RobotsCopy &copy = m_copies[size_t(row >= 0 && row < int(m_copies.size()) ? row : int(m_copies.size()) - 1)];
    const QString typed = TestToken->currentText().trimmed();
    const CrawlerTablePtr table = currentCrawlerTable();
    const int index = table->indexOf(typed);
    const QStringList tokens = index >= 0 ? (*table)[size_t(index)].robotsTokens : QStringList { typed };
    const RobotsDecision decision = copy.file->decide(tokens, TestUrl->text().trimmed().toStdString());
    const QString line = decision.rule ? RobotsTexts::RuleText.arg(decision.rule->line).arg(decision.rule->text) : RobotsUiTexts::NoRuleDecided;
    const QString text = RobotsUiTexts::TestResult.arg(decision.allowed ? RobotsUiTexts::Allowed : RobotsUiTexts::Disallowed, line,
                                                       decision.group.isEmpty() ? RobotsUiTexts::NoGroup : decision.group);
    TestResult->setText(text);
    TestResult->setAccessibleName(text);
}

void RobotsPage::ButtonImportSitemapClick()
{
    // Every Sitemap line of the copies: together they are the site's list.
    QStringList addresses;
    for (int row = 0; row < SitemapList->count(); ++row)
        addresses.append(SitemapList->item(row)->text());
    if (!addresses.isEmpty())
        Q_EMIT sitemapImportRequested(addresses);
}

void RobotsPage::setBusyButtons()
{
    ButtonCancel->setEnabled(isBusy());
    ButtonDownload->setEnabled(!m_download->isRunning());
}

void RobotsPage::dropAnalysis()
{
    if (m_job) {
        m_job->progress.cancel = true;
        m_job.reset();
    }
    m_progressTimer->stop();
}

void RobotsPage::showProgress()
{
    if (!m_job)
        return;
    const qint64 done = std::min(m_job->progress.bytesDone.load(), m_job->totalBytes);
    m_statusPanel->setText(RobotsUiTexts::Running.arg(done * 100 / m_job->totalBytes));
}

void RobotsPage::showResult(std::shared_ptr<const RobotsResult> result)
{
    m_result = result;
    m_crawlerModel->setTable(result ? robotsCrawlerTable(result) : nullptr);
    m_violationModel->setTable(result ? robotsViolationTable(result) : nullptr);
    if (!result)
        return;
    for (QTableView *table : { CrawlerTable, ViolationTable }) {
        table->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
        // A long URL or note keeps the other columns in sight.
        for (int c = 0; c < table->model()->columnCount(); ++c)
            table->setColumnWidth(c, std::min(table->columnWidth(c), 360));
    }
    m_statusPanel->setText(RobotsUiTexts::Done.arg(qint64(result->crawlers.size())).arg(qint64(result->violations.size())));
}
