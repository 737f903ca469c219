#include "ui/report/CrawlerReportPage.h"

#include "core/base/Texts.h"
#include "core/crawlers/CrawlerAgentTable.h"
#include "core/crawlers/CrawlerAgents.h"
#include "core/crawlers/ReportTables.h"
#include "core/verify/CrawlerIps.h"
#include "ui/common/Dialogs.h"
#include "ui/clientaddr/ClientAddressBar.h"
#include "ui/common/UiTexts.h"
#include "ui/crawlers/RangeFilePanel.h"
#include "ui/report/CrawlerReportModel.h"
#include "ui/report/CrawlerVerifyModels.h"
#include "ui/report/CrawlerVerifyPanel.h"
#include "ui/tables/ResultTableModel.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <atomic>
#include <new>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int ProgressIntervalMs = 100;
constexpr int ButtonWidth = 75;

// The colour of agent `agent` of crawler `crawler` in the charts split by agents: shades of the
// crawler's colour, "其他" grey.
QColor agentColour(int crawler, int agent, int agentCount)
{
    if (agent == agentCount - 1)
        return QColor(0xa0, 0xa0, 0xa0);
    const QColor base = crawlerColour(crawler);
    if (agent == 0)
        return base;
    return agent % 2 ? base.lighter(130 + 25 * (agent / 2)) : base.darker(130 + 25 * (agent / 2));
}

QTableView *makeReportTable(QWidget *parent, const QString &name, const QString &accessibleName,
                            QAbstractItemModel *model)
{
    auto *table = new QTableView(parent);
    table->setObjectName(name);
    table->setAccessibleName(accessibleName);
    table->setModel(model);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

QLabel *makeTitle(QWidget *parent, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setAccessibleName(text);
    return label;
}

QChartView *makeChartView(QWidget *parent, const QString &name, const QString &accessibleName)
{
    auto *view = new QChartView(parent);
    view->setObjectName(name);
    view->setAccessibleName(accessibleName);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(160);
    return view;
}

} // namespace

// One report run: the store it reads, the progress it shares with its thread, and what came back.
struct CrawlerReportPage::Job
{
    LogStorePtr store;
    ClientAddressChoice clients;
    ReportProgress progress;
    qint64 totalBytes = 1;
    quint64 generation = 0;
};

// One collection of a check's IPs: the store it reads and the flag that drops it.
struct CrawlerReportPage::VerifyJob
{
    LogStorePtr store;
    CrawlerTablePtr table;
    std::vector<int> crawlers;
    ClientAddressChoice clients;
    std::atomic<bool> cancel { false };
    quint64 generation = 0;
};

CrawlerReportPage::CrawlerReportPage(QLabel *statusPanel, const QTimeZone &localZone, QWidget *parent)
    : QWidget(parent), m_statusPanel(statusPanel), m_localZone(localZone)
{
    setObjectName(u"CrawlerReportPage"_s);
    m_summary = new CrawlerSummaryModel(this);
    // The check's four columns follow the summary's own.
    m_firstVerdictColumn = int(crawlerSummaryTable(std::make_shared<const CrawlerReport>())->columns().size());
    m_topUrls = new ReportListModel(topUrlTable(CrawlerFigures {}), this);
    m_errorUrls = new ReportListModel(failingUrlTable(CrawlerFigures {}), this);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(ProgressIntervalMs);
    connect(m_progressTimer, &QTimer::timeout, this, &CrawlerReportPage::showProgress);

    // The strip's controls in two rows, so that at the window's first size every one of them and
    // the range files' dates show whole (the dates wrap where they are long).
    Strip = new QGroupBox(this);
    Strip->setObjectName(u"ReportStrip"_s);
    Strip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *stripRows = new QVBoxLayout(Strip);
    stripRows->setContentsMargins(14, 7, 14, 6);
    stripRows->setSpacing(4);
    StripControls = new QHBoxLayout;
    StripRanges = new QHBoxLayout;
    stripRows->addLayout(StripControls);
    stripRows->addLayout(StripRanges);
    ButtonReport = new QPushButton(UiTexts::ReportButton, Strip);
    ButtonReport->setObjectName(u"ButtonReport"_s);
    ButtonReport->setAccessibleName(UiTexts::ReportButtonName);
    ButtonReport->setAutoDefault(false);
    ButtonReport->setFixedSize(ButtonWidth, 25);
    ZoneLabel = new QLabel(Strip);
    ZoneLabel->setObjectName(u"ZoneLabel"_s);
    UtcSwitch = new QCheckBox(UiTexts::ReportUtcSwitch, Strip);
    UtcSwitch->setObjectName(u"UtcSwitch"_s);
    UtcSwitch->setAccessibleName(UiTexts::ReportUtcSwitch);
    StripControls->addWidget(ButtonReport);
    StripControls->addSpacing(12);
    StripControls->addWidget(ZoneLabel);
    StripControls->addSpacing(16);
    StripControls->addWidget(UtcSwitch);
    StripControls->addStretch(1);

    // The panel's buttons go into the strip; its summary is the report's own, so only its note
    // and the list of impostors stay below, shown once a check has begun.
    VerifyPanel = new CrawlerVerifyPanel(this);
    VerifyPanel->setObjectName(u"VerifyPanel"_s);
    VerifyPanel->verifyButton()->setParent(Strip);
    VerifyPanel->verifyButton()->setObjectName(u"ButtonVerify"_s);
    VerifyPanel->verifyButton()->setFixedSize(ButtonWidth, 25);
    VerifyPanel->cancelButton()->setParent(Strip);
    VerifyPanel->cancelButton()->setObjectName(u"ButtonCancelVerify"_s);
    VerifyPanel->cancelButton()->setFixedSize(ButtonWidth, 25);
    StripControls->addWidget(VerifyPanel->verifyButton());
    StripControls->addWidget(VerifyPanel->cancelButton());
    RangePanel = new RangeFilePanel(Strip);
    RangePanel->setObjectName(u"RangePanel"_s);
    StripRanges->addWidget(RangePanel, 1);
    VerifyPanel->summaryTable()->hide();
    VerifyPanel->hide();
    // The impostor list looks like the page's other lists; a long PTR name is elided, not the
    // crawler's column pushed out of sight.
    QTableView *impostors = VerifyPanel->impostorTable();
    impostors->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    impostors->verticalHeader()->setDefaultSectionSize(impostors->fontMetrics().height() + 6);
    impostors->horizontalHeader()->setStretchLastSection(false);
    impostors->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    impostors->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);

    SummaryTable = makeReportTable(this, u"SummaryTable"_s, UiTexts::ReportSummaryName, m_summary);
    SummaryTable->horizontalHeader()->setStretchLastSection(true);
    TopUrlTable = makeReportTable(this, u"TopUrlTable"_s, UiTexts::ReportTopUrlsTitle, m_topUrls);
    ErrorUrlTable = makeReportTable(this, u"ErrorUrlTable"_s, UiTexts::ReportErrorUrlsTitle, m_errorUrls);
    // The URL takes the width that the counts leave.
    for (QTableView *list : { TopUrlTable, ErrorUrlTable }) {
        list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    m_agents = new ResultTableModel(this);
    AgentTable = makeReportTable(this, u"AgentTable"_s, UiTexts::ReportAgentsName, m_agents);
    AgentTable->horizontalHeader()->setStretchLastSection(true);
    AgentTitle = makeTitle(this, UiTexts::ReportAgentsName);
    AgentTitle->setObjectName(u"AgentTitle"_s);
    AgentSplit = new QCheckBox(UiTexts::ReportSplitByAgents, this);
    AgentSplit->setObjectName(u"AgentSplit"_s);
    AgentSplit->setAccessibleName(UiTexts::ReportSplitByAgents);
    DayChart = makeChartView(this, u"DayChart"_s, UiTexts::ReportPerDayName);
    HourChart = makeChartView(this, u"HourChart"_s, UiTexts::ReportPerHourName);

    auto *charts = new QWidget(this);
    auto *chartColumn = new QVBoxLayout(charts);
    chartColumn->setContentsMargins(0, 0, 0, 0);
    chartColumn->addWidget(DayChart);
    chartColumn->addWidget(HourChart);
    auto *lists = new QWidget(this);
    auto *listColumn = new QVBoxLayout(lists);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->addWidget(makeTitle(lists, UiTexts::ReportTopUrlsTitle));
    // The lists keep most of the column when a check's impostors join them.
    listColumn->addWidget(TopUrlTable, 3);
    listColumn->addWidget(makeTitle(lists, UiTexts::ReportErrorUrlsTitle));
    listColumn->addWidget(ErrorUrlTable, 3);
    listColumn->addWidget(VerifyPanel, 2);

    auto *details = new QSplitter(Qt::Horizontal, this);
    details->addWidget(charts);
    details->addWidget(lists);
    details->setStretchFactor(0, 3);
    details->setStretchFactor(1, 2);
    details->setSizes({ 580, 400 });
    // Each crawler's agents beside the summary: selecting a row shows its agents there.
    auto *agents = new QWidget(this);
    auto *agentColumn = new QVBoxLayout(agents);
    agentColumn->setContentsMargins(0, 0, 0, 0);
    agentColumn->setSpacing(2);
    auto *agentHead = new QHBoxLayout;
    agentHead->addWidget(AgentTitle, 1);
    agentHead->addWidget(AgentSplit);
    agentColumn->addLayout(agentHead);
    agentColumn->addWidget(AgentTable, 1);
    auto *top = new QSplitter(Qt::Horizontal, this);
    top->addWidget(SummaryTable);
    top->addWidget(agents);
    top->setStretchFactor(0, 3);
    top->setStretchFactor(1, 2);
    top->setSizes({ 590, 390 });
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(top);
    split->addWidget(details);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    SummaryTable->setMinimumHeight((SummaryTable->verticalHeader()->defaultSectionSize()) * 12);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    ClientBar = new ClientAddressBar(this);
    // The CDN lists' dates share the range files' row, which has room to spare, so that the page
    // keeps the window's first size.
    ClientBar->ListsLabel->setParent(Strip);
    StripRanges->addWidget(ClientBar->ListsLabel, 1);
    page->addWidget(Strip);
    page->addWidget(ClientBar);
    page->addWidget(split, 1);

    connect(ButtonReport, &QPushButton::clicked, this, &CrawlerReportPage::ButtonReportClick);
    connect(UtcSwitch, &QCheckBox::toggled, this, &CrawlerReportPage::showZone);
    connect(AgentSplit, &QCheckBox::toggled, this, [this] { showCharts(selectedCrawler()); });
    connect(SummaryTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CrawlerReportPage::showDetails);
    connect(SummaryTable, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (const int crawler = m_summary->crawlerOfRow(index.row()); crawler >= 0 && m_summary->report())
            Q_EMIT crawlerFilterRequested(crawler);
    });
    for (QTableView *list : { TopUrlTable, ErrorUrlTable }) {
        connect(list, &QTableView::doubleClicked, this, [this, list](const QModelIndex &index) {
            const QString url = static_cast<ReportListModel *>(list->model())->firstCell(index.row());
            if (!url.isEmpty())
                Q_EMIT keywordSearchRequested(url);
        });
    }

    // Scrolled to the right (to the check's columns) the table names each row's crawler at its
    // left, where the first column was; unscrolled the first column does.
    connect(SummaryTable->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { SummaryTable->verticalHeader()->setVisible(value > 0); });
    connect(VerifyPanel, &CrawlerVerifyPanel::verifyRequested, this, &CrawlerReportPage::startVerification);
    connect(VerifyPanel->cancelButton(), &QPushButton::clicked, this, &CrawlerReportPage::cancelVerification);
    connect(VerifyPanel, &CrawlerVerifyPanel::progressText, m_statusPanel, &QLabel::setText);
    connect(RangePanel, &RangeFilePanel::progressText, m_statusPanel, &QLabel::setText);
    connect(VerifyPanel, &CrawlerVerifyPanel::finished, this, &CrawlerReportPage::showVerification);
    connect(VerifyPanel, &CrawlerVerifyPanel::keywordSearchRequested, this, &CrawlerReportPage::keywordSearchRequested);
    connect(ClientBar, &ClientAddressBar::progressText, m_statusPanel, &QLabel::setText);

    showZone();
    clearReport();
}

void CrawlerReportPage::setLocalZone(const QTimeZone &zone)
{
    m_localZone = zone;
    showZone();
}

void CrawlerReportPage::showZone()
{
    const QTimeZone zone = shownZone();
    ZoneLabel->setText(timeZoneCaption(zone, QDateTime::currentDateTimeUtc()));
    ZoneLabel->setAccessibleName(ZoneLabel->text());
    m_summary->setTimeZone(zone);
    m_agents->setFormat(CellFormat { zone });
    showDetails();
}

CrawlerReportPage::~CrawlerReportPage()
{
    dropRunningReport();
    dropVerification();
}

QTimeZone CrawlerReportPage::shownZone() const
{
    return UtcSwitch->isChecked() ? QTimeZone::utc() : m_localZone;
}

void CrawlerReportPage::setStore(LogStorePtr store)
{
    dropRunningReport();
    ++m_generation;
    m_store = std::move(store);
    ClientBar->setStore(m_store);
    clearReport();
    // The check belonged to the old log: its lookups and verdicts go, and so does the list.
    dropVerification();
    VerifyPanel->clear();
    VerifyPanel->hide();
    m_verdicts.clear();
    m_verifyCrawlers.clear();
    m_summary->setVerdicts(m_verdicts);
}

bool CrawlerReportPage::isRunning() const
{
    return m_job != nullptr;
}

bool CrawlerReportPage::waitForReport(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Sleeps until an event comes, as the event loop does: the result, or the progress timer's
    // tick, which comes while a report runs. (With a time limit processEvents would spin instead,
    // taking a core from the report.)
    while (isRunning() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return !isRunning();
}

void CrawlerReportPage::ButtonReportClick()
{
    if (!m_store) {
        showInformationBox(UiTexts::NoLogLoaded);
        return;
    }
    dropRunningReport();

    auto job = std::make_shared<Job>();
    job->store = m_store;
    job->clients = ClientBar->choice();
    job->generation = ++m_generation;
    const LogText &text = m_store->text();
    job->totalBytes = std::max<qint64>(1, text.lineStart(text.lineCount()) - text.lineStart(LogStore::HeaderLines));
    m_job = job;

    // The store is immutable and shared: the thread reads it while the window goes on. Its result
    // comes back to the window's thread and is shown only if no load or report came after it.
    const int threads = std::clamp(QThread::idealThreadCount(), 1, CrawlerReportThreadsMax);
    m_workers.run([this, job, threads]() -> std::function<void()> {
        std::shared_ptr<const CrawlerReport> result;
        bool outOfMemory = false;
        try {
            if (std::optional<CrawlerReport> report = computeCrawlerReport(*job->store, &job->progress, threads, nullptr, job->clients))
                result = std::make_shared<const CrawlerReport>(std::move(*report));
        } catch (const std::bad_alloc &) {
            outOfMemory = true;
        }
        return [this, job, result, outOfMemory] {
            if (job != m_job || job->generation != m_generation)
                return;
            m_job.reset();
            m_progressTimer->stop();
            const bool verify = std::exchange(m_verifyAfterReport, false);
            if (outOfMemory) {
                setVerifyButtons(false);
                showErrorBox(Texts::OutOfMemory);
                return;
            }
            if (result)
                showReport(result);
            if (verify && result)
                startVerification();
            else if (verify)
                setVerifyButtons(false);
        };
    });
    // The page is emptied while the report runs: its charts take milliseconds to build even empty.
    clearReport();
    showProgress();
    m_progressTimer->start();
}

void CrawlerReportPage::dropRunningReport()
{
    if (m_job) {
        m_job->progress.cancel = true;
        m_job.reset();
    }
    m_progressTimer->stop();
}

void CrawlerReportPage::showProgress()
{
    if (!m_job)
        return;
    const qint64 done = std::min(m_job->progress.bytesDone.load(), m_job->totalBytes);
    m_statusPanel->setText(UiTexts::ReportRunning.arg(done * 100 / m_job->totalBytes));
}

void CrawlerReportPage::clearReport()
{
    // With no report the charts and lists are empty already; building them anew takes milliseconds
    // of every load.
    if (!m_summary->report())
        return;
    m_summary->setReport(nullptr, shownZone());
    showDetails();
}

void CrawlerReportPage::showReport(std::shared_ptr<const CrawlerReport> report)
{
    const qint64 crawled = report->anyCrawler.records;
    // Verdicts are kept by a crawler's place in the table: a report over another table drops them.
    if (!m_summary->report() || m_summary->report()->table != report->table)
        m_verdicts.clear();
    ClientBar->showSummary(report->clientChoice, report->forwardingFields, report->clientSources);
    m_summary->setReport(std::move(report), shownZone());
    m_summary->setVerdicts(m_verdicts);
    SummaryTable->resizeColumnsToContents();
    // The row of all crawlers is selected first: the charts show every crawler, stacked. The reset
    // has cleared the selection, so selecting shows the details.
    SummaryTable->selectRow(m_summary->rowCount() - 1);
    m_statusPanel->setText(UiTexts::ReportDone.arg(crawled));
}

int CrawlerReportPage::selectedCrawler() const
{
    const QModelIndexList rows = SummaryTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : m_summary->crawlerOfRow(rows.first().row());
}

void CrawlerReportPage::showDetails()
{
    const int crawler = selectedCrawler();
    showCharts(crawler);
    showLists(crawler);
    showAgents(crawler);
}

void CrawlerReportPage::showAgents(int crawler)
{
    const std::shared_ptr<const CrawlerReport> &report = m_summary->report();
    m_agents->setTable(report ? agentResultTable(report, crawler) : nullptr);
    const QString title = !report ? UiTexts::ReportAgentsName
                                  : UiTexts::ReportAgentsTitle.arg(crawler < 0 ? UiTexts::ReportAllCrawlers
                                                                               : (*report->table)[size_t(crawler)].displayName);
    AgentTitle->setText(title);
    AgentTitle->setAccessibleName(title);
    // One crawler's agents need not name it on every row.
    AgentTable->setColumnHidden(0, crawler >= 0);
    if (report)
        AgentTable->resizeColumnsToContents();
}

void CrawlerReportPage::showLists(int crawler)
{
    const std::shared_ptr<const CrawlerReport> &report = m_summary->report();
    const CrawlerFigures none;
    const CrawlerFigures &figures = report ? figuresOf(*report, crawler) : none;
    m_topUrls->setTable(topUrlTable(figures));
    m_errorUrls->setTable(failingUrlTable(figures));
}

void CrawlerReportPage::showCharts(int crawler)
{
    auto *days = new QStackedBarSeries;
    auto *hours = new QStackedBarSeries;
    QStringList dayCategories;
    if (const std::shared_ptr<const CrawlerReport> &report = m_summary->report()) {
        // A series for each crawler shown, or for each agent of the one crawler chosen.
        struct Series
        {
            const CrawlerFigures *figures;
            QString name;
            QColor colour;
        };
        std::vector<Series> shown;
        const CrawlerTable &table = *report->table;
        if (crawler >= 0 && AgentSplit->isChecked()) {
            const std::vector<CrawlerFigures> &agents = report->agents[size_t(crawler)];
            for (int a = 0; a < int(agents.size()); ++a) {
                if (agents[size_t(a)].records > 0)
                    shown.push_back({ &agents[size_t(a)], agentName(table[size_t(crawler)], a),
                                      agentColour(crawler, a, int(agents.size())) });
            }
        } else {
            for (int c = 0; c < int(table.size()); ++c) {
                if ((crawler < 0 || c == crawler) && report->crawlers[size_t(c)].records > 0)
                    shown.push_back({ &report->crawlers[size_t(c)], table[size_t(c)].displayName, crawlerColour(c) });
            }
        }
        const QTimeZone zone = shownZone();
        std::vector<CrawlTimeline> timelines;
        QDate firstDay, lastDay;
        for (const Series &series : shown) {
            timelines.push_back(timelineIn(series.figures->quarterHours, zone));
            const std::map<QDate, qint64> &perDay = timelines.back().perDay;
            if (!perDay.empty()) {
                firstDay = firstDay.isValid() ? std::min(firstDay, perDay.begin()->first) : perDay.begin()->first;
                lastDay = lastDay.isValid() ? std::max(lastDay, perDay.rbegin()->first) : perDay.rbegin()->first;
            }
        }
        for (QDate day = firstDay; day.isValid() && day <= lastDay; day = day.addDays(1))
            dayCategories.append(day.toString(UiTexts::ReportDayFormat));
        for (size_t k = 0; k < shown.size(); ++k) {
            auto *daySet = new QBarSet(shown[k].name);
            auto *hourSet = new QBarSet(shown[k].name);
            daySet->setColor(shown[k].colour);
            hourSet->setColor(shown[k].colour);
            for (QDate day = firstDay; day.isValid() && day <= lastDay; day = day.addDays(1)) {
                const auto it = timelines[k].perDay.find(day);
                daySet->append(double(it == timelines[k].perDay.end() ? 0 : it->second));
            }
            for (const qint64 count : timelines[k].perHour)
                hourSet->append(double(count));
            days->append(daySet);
            hours->append(hourSet);
        }
    }
    QStringList hourCategories;
    for (int h = 0; h < 24; ++h)
        hourCategories.append(QString::number(h));

    // Axis labels a little smaller than the window's text, so that 24 hours fit side by side.
    QFont small = font();
    small.setPixelSize(std::max(8, font().pixelSize() - 2));
    const auto setUp = [&](QChartView *view, QStackedBarSeries *series, const QString &title,
                           const QStringList &categories) {
        // Each view keeps its chart and axes; only the series is made anew. A new chart took a few
        // milliseconds more to make and to put in its view.
        QChart *chart = view->chart();
        auto *x = qobject_cast<QBarCategoryAxis *>(chart->axes(Qt::Horizontal).value(0));
        auto *y = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).value(0));
        if (!x || !y) {
            chart = new QChart;
            chart->setTitle(title);
            chart->setTitleFont(font());
            x = new QBarCategoryAxis;
            x->setLabelsFont(small);
            y = new QValueAxis;
            y->setLabelFormat(u"%d"_s);
            y->setLabelsFont(small);
            chart->addAxis(x, Qt::AlignBottom);
            chart->addAxis(y, Qt::AlignLeft);
            chart->setMargins(QMargins(4, 4, 4, 4));
            chart->legend()->setAlignment(Qt::AlignRight);
            chart->legend()->setFont(small);
            QChart *old = view->chart();
            view->setChart(chart);
            delete old;
        }
        chart->removeAllSeries();
        x->setCategories(categories);
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
        const bool empty = series->barSets().isEmpty();
        // An empty chart has no range of its own, and no number on its axes.
        y->setLabelsVisible(!empty);
        x->setLabelsVisible(!empty);
        // The axis is the last chart's: its range is set from the bars, stacked, as a new axis took
        // it from the series.
        double highest = 1;
        const QList<QBarSet *> sets = series->barSets();
        for (qsizetype i = 0; !empty && i < sets.first()->count(); ++i) {
            double stacked = 0;
            for (const QBarSet *set : sets)
                stacked += set->at(i);
            highest = std::max(highest, stacked);
        }
        y->setRange(0, highest);
        if (!empty)
            y->applyNiceNumbers();
        // Each crawler has its colour in every chart, and the summary table shows it beside its
        // name: no legend takes the charts' room, but one crawler's agents are named beside the
        // days (the hours keep their width for 24 bars).
        chart->legend()->setVisible(view == DayChart && crawler >= 0 && AgentSplit->isChecked() && !empty);
    };
    setUp(DayChart, days, UiTexts::ReportPerDayTitle, dayCategories);
    setUp(HourChart, hours, UiTexts::ReportPerHourTitle, hourCategories);
}

bool CrawlerReportPage::isVerifying() const
{
    return m_verifyJob != nullptr || m_verifyAfterReport || VerifyPanel->verifier()->isRunning();
}

bool CrawlerReportPage::waitForVerification(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (isVerifying() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return !isVerifying();
}

void CrawlerReportPage::startVerification()
{
    if (!m_store) {
        showInformationBox(UiTexts::NoLogLoaded);
        return;
    }
    dropVerification();
    // The verdicts show in the summary: when it is not there yet, the report comes first and the
    // check follows it (so that each has status panel 2 in turn).
    if (!m_summary->report()) {
        m_verifyAfterReport = true;
        setVerifyButtons(true);
        if (!isRunning())
            ButtonReportClick();
        return;
    }

    auto job = std::make_shared<VerifyJob>();
    job->store = m_store;
    job->table = m_summary->report()->table;
    // The addresses the report counted.
    job->clients = m_summary->report()->clientChoice;
    job->generation = ++m_verifyGeneration;
    if (const int crawler = selectedCrawler(); crawler >= 0) {
        job->crawlers = { crawler };
    } else {
        for (int c = 0; c < int(m_summary->report()->crawlers.size()); ++c)
            job->crawlers.push_back(c);
    }
    m_verifyJob = job;
    VerifyPanel->setNote({});
    VerifyPanel->show();
    setVerifyButtons(true);
    m_statusPanel->setText(UiTexts::VerifyCollecting);

    // The IPs come from the immutable store on a worker; the lookups then run on the window's
    // thread without blocking it. IPs collected for an older load or check are dropped.
    m_workers.run([this, job]() -> std::function<void()> {
        std::optional<std::vector<QList<VerifyIp>>> ips;
        bool outOfMemory = false;
        try {
            ips = crawlerIpsByCrawler(*job->store, *job->table, job->crawlers, job->cancel, job->clients);
        } catch (const std::bad_alloc &) {
            outOfMemory = true;
        }
        return [this, job, ips = std::move(ips), outOfMemory] {
            if (job != m_verifyJob || job->generation != m_verifyGeneration)
                return;
            m_verifyJob.reset();
            setVerifyButtons(false);
            if (outOfMemory) {
                showErrorBox(Texts::OutOfMemory);
                return;
            }
            if (!ips)
                return;
            if (job->store->fieldNames().filter(u"c-ip"_s, Qt::CaseInsensitive).isEmpty()) {
                VerifyPanel->setNote(UiTexts::VerifyNoIpField);
                m_statusPanel->setText(UiTexts::VerifyNoIpField);
                return;
            }
            QList<VerifyCrawler> crawlers;
            for (size_t k = 0; k < job->crawlers.size(); ++k) {
                const Crawler &entry = (*job->table)[size_t(job->crawlers[k])];
                crawlers.append(VerifyCrawler { entry.displayName, entry.domains, (*ips)[k],
                                                rangesOf(entry, RangePanel->files()) });
            }
            m_verifyCrawlers = job->crawlers;
            VerifyPanel->start(crawlers);
        };
    });
}

void CrawlerReportPage::cancelVerification()
{
    // The lookups are the panel's to cancel; here only a collection still going or waiting.
    if (!m_verifyJob && !std::exchange(m_verifyAfterReport, false))
        return;
    dropVerification();
    setVerifyButtons(false);
    m_statusPanel->setText(UiTexts::VerifyCancelled);
}

void CrawlerReportPage::dropVerification()
{
    m_verifyAfterReport = false;
    if (m_verifyJob) {
        m_verifyJob->cancel = true;
        m_verifyJob.reset();
    }
}

void CrawlerReportPage::setVerifyButtons(bool running)
{
    VerifyPanel->verifyButton()->setEnabled(!running);
    VerifyPanel->cancelButton()->setEnabled(running);
}

void CrawlerReportPage::showVerification(const VerificationResult &result)
{
    VerificationResult run = result;
    run.crawlers.clear();
    for (qsizetype k = 0; k < result.crawlers.size() && size_t(k) < m_verifyCrawlers.size(); ++k)
        m_verdicts[m_verifyCrawlers[size_t(k)]] = CheckedCrawler { result.crawlers[k], run };
    m_summary->setVerdicts(m_verdicts);
    const int firstVerdict = m_firstVerdictColumn;
    for (int column = firstVerdict; column < firstVerdict + 4; ++column)
        SummaryTable->resizeColumnToContents(column);
    // The verdicts sit right of the report's columns: the table scrolls to bring them into view.
    // Once more after the row names have taken their place at the left.
    // The row of the one crawler checked, else the first.
    const int row = m_verifyCrawlers.size() == 1 ? m_verifyCrawlers.front() : 0;
    const auto bringIntoView = [this, firstVerdict, row] {
        if (m_summary->rowCount() > row && firstVerdict < m_summary->columnCount()) {
            SummaryTable->scrollTo(m_summary->index(row, firstVerdict + 3));
            SummaryTable->scrollTo(m_summary->index(row, firstVerdict));
        }
    };
    bringIntoView();
    QTimer::singleShot(0, SummaryTable, bringIntoView);
}
