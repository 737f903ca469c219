#include "CrawlerReportPage.h"

#include "CrawlerReportModel.h"
#include "Dialogs.h"
#include "Texts.h"
#include "UiTexts.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <new>

using namespace Qt::StringLiterals;

namespace {

// The strip above the page's tables keeps the height of the other pages' strips.
constexpr int StripHeight = 57;
constexpr int ProgressIntervalMs = 100;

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
    ReportProgress progress;
    qint64 totalBytes = 1;
    quint64 generation = 0;
};

CrawlerReportPage::CrawlerReportPage(QLabel *statusPanel, const QTimeZone &localZone, QWidget *parent)
    : QWidget(parent), m_statusPanel(statusPanel), m_localZone(localZone)
{
    setObjectName(u"CrawlerReportPage"_s);
    m_summary = new CrawlerSummaryModel(this);
    m_topUrls = new ReportListModel({ UiTexts::ReportUrlColumn, UiTexts::ReportCountColumn }, 1, this);
    m_errorUrls = new ReportListModel({ UiTexts::ReportUrlColumn, UiTexts::ReportStatusColumn, UiTexts::ReportCountColumn },
                                      1, this);
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(ProgressIntervalMs);
    connect(m_progressTimer, &QTimer::timeout, this, &CrawlerReportPage::showProgress);

    Strip = new QGroupBox(this);
    Strip->setObjectName(u"ReportStrip"_s);
    Strip->setFixedHeight(StripHeight);
    ButtonReport = new QPushButton(UiTexts::ReportButton, Strip);
    ButtonReport->setObjectName(u"ButtonReport"_s);
    ButtonReport->setAccessibleName(UiTexts::ReportButtonName);
    ButtonReport->setAutoDefault(false);
    ButtonReport->setGeometry(16, 19, 75, 25);
    ZoneLabel = new QLabel(Strip);
    ZoneLabel->setObjectName(u"ZoneLabel"_s);
    ZoneLabel->move(110, 24);
    UtcSwitch = new QCheckBox(UiTexts::ReportUtcSwitch, Strip);
    UtcSwitch->setObjectName(u"UtcSwitch"_s);
    UtcSwitch->setAccessibleName(UiTexts::ReportUtcSwitch);
    UtcSwitch->move(400, 21);
    UtcSwitch->adjustSize();

    SummaryTable = makeReportTable(this, u"SummaryTable"_s, UiTexts::ReportSummaryName, m_summary);
    SummaryTable->horizontalHeader()->setStretchLastSection(true);
    TopUrlTable = makeReportTable(this, u"TopUrlTable"_s, UiTexts::ReportTopUrlsTitle, m_topUrls);
    ErrorUrlTable = makeReportTable(this, u"ErrorUrlTable"_s, UiTexts::ReportErrorUrlsTitle, m_errorUrls);
    // The URL takes the width that the counts leave.
    for (QTableView *list : { TopUrlTable, ErrorUrlTable }) {
        list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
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
    listColumn->addWidget(TopUrlTable);
    listColumn->addWidget(makeTitle(lists, UiTexts::ReportErrorUrlsTitle));
    listColumn->addWidget(ErrorUrlTable);

    auto *details = new QSplitter(Qt::Horizontal, this);
    details->addWidget(charts);
    details->addWidget(lists);
    details->setStretchFactor(0, 3);
    details->setStretchFactor(1, 2);
    details->setSizes({ 580, 400 });
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(SummaryTable);
    split->addWidget(details);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    SummaryTable->setMinimumHeight((SummaryTable->verticalHeader()->defaultSectionSize()) * 12);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(Strip);
    page->addWidget(split, 1);

    connect(ButtonReport, &QPushButton::clicked, this, &CrawlerReportPage::ButtonReportClick);
    connect(UtcSwitch, &QCheckBox::toggled, this, &CrawlerReportPage::showZone);
    connect(SummaryTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CrawlerReportPage::showDetails);
    connect(SummaryTable, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (const int crawler = CrawlerSummaryModel::crawlerOfRow(index.row()); crawler >= 0 && m_summary->report())
            Q_EMIT crawlerFilterRequested(crawler);
    });
    for (QTableView *list : { TopUrlTable, ErrorUrlTable }) {
        connect(list, &QTableView::doubleClicked, this, [this, list](const QModelIndex &index) {
            const QString url = static_cast<ReportListModel *>(list->model())->firstCell(index.row());
            if (!url.isEmpty())
                Q_EMIT keywordSearchRequested(url);
        });
    }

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
    ZoneLabel->adjustSize();
    m_summary->setTimeZone(zone);
    showDetails();
}

CrawlerReportPage::~CrawlerReportPage()
{
    dropRunningReport();
    for (QThread *thread : std::as_const(m_threads)) {
        thread->wait();
        delete thread;
    }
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
    clearReport();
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
    clearReport();

    auto job = std::make_shared<Job>();
    job->store = m_store;
    job->generation = ++m_generation;
    const LogText &text = m_store->text();
    job->totalBytes = std::max<qint64>(1, text.lineStart(text.lineCount()) - text.lineStart(LogStore::HeaderLines));
    m_job = job;

    // The store is immutable and shared: the thread reads it while the window goes on. Its result
    // comes back to the window's thread and is shown only if no load or report came after it.
    const int threads = QThread::idealThreadCount() >= 2 ? 2 : 1;
    QThread *thread = QThread::create([this, job, threads] {
        std::shared_ptr<const CrawlerReport> result;
        bool outOfMemory = false;
        try {
            if (std::optional<CrawlerReport> report = computeCrawlerReport(*job->store, &job->progress, threads))
                result = std::make_shared<const CrawlerReport>(std::move(*report));
        } catch (const std::bad_alloc &) {
            outOfMemory = true;
        }
        QMetaObject::invokeMethod(
                this,
                [this, job, result, outOfMemory] {
                    if (job != m_job || job->generation != m_generation)
                        return;
                    m_job.reset();
                    m_progressTimer->stop();
                    if (outOfMemory) {
                        showErrorBox(Texts::OutOfMemory);
                        return;
                    }
                    if (result)
                        showReport(result);
                },
                Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, this, [this, thread] {
        m_threads.removeOne(thread);
        thread->deleteLater();
    });
    m_threads.append(thread);
    thread->start();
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
    m_summary->setReport(nullptr, shownZone());
    showDetails();
}

void CrawlerReportPage::showReport(std::shared_ptr<const CrawlerReport> report)
{
    const qint64 crawled = report->anyCrawler.records;
    m_summary->setReport(std::move(report), shownZone());
    SummaryTable->resizeColumnsToContents();
    // The row of all crawlers is selected first: the charts show every crawler, stacked. The reset
    // has cleared the selection, so selecting shows the details.
    SummaryTable->selectRow(m_summary->rowCount() - 1);
    m_statusPanel->setText(UiTexts::ReportDone.arg(crawled));
}

int CrawlerReportPage::selectedCrawler() const
{
    const QModelIndexList rows = SummaryTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : CrawlerSummaryModel::crawlerOfRow(rows.first().row());
}

void CrawlerReportPage::showDetails()
{
    const int crawler = selectedCrawler();
    showCharts(crawler);
    showLists(crawler);
}

void CrawlerReportPage::showLists(int crawler)
{
    QList<QStringList> top, errors;
    if (const std::shared_ptr<const CrawlerReport> &report = m_summary->report()) {
        const CrawlerFigures &figures = crawler < 0 ? report->anyCrawler : report->crawlers[size_t(crawler)];
        for (const UrlCount &entry : figures.topUrls)
            top.append({ entry.url, QString::number(entry.count) });
        for (const UrlStatusCount &entry : figures.topErrorUrls)
            errors.append({ entry.url, QString::number(entry.status), QString::number(entry.count) });
    }
    m_topUrls->setRows(std::move(top));
    m_errorUrls->setRows(std::move(errors));
}

void CrawlerReportPage::showCharts(int crawler)
{
    auto *days = new QStackedBarSeries;
    auto *hours = new QStackedBarSeries;
    QStringList dayCategories;
    if (const std::shared_ptr<const CrawlerReport> &report = m_summary->report()) {
        std::vector<int> shown;
        for (int c = 0; c < int(CrawlerTable.size()); ++c) {
            if ((crawler < 0 || c == crawler) && report->crawlers[size_t(c)].records > 0)
                shown.push_back(c);
        }
        const QTimeZone zone = shownZone();
        std::vector<CrawlTimeline> timelines;
        QDate firstDay, lastDay;
        for (const int c : shown) {
            timelines.push_back(timelineIn(report->crawlers[size_t(c)].quarterHours, zone));
            const std::map<QDate, qint64> &perDay = timelines.back().perDay;
            if (!perDay.empty()) {
                firstDay = firstDay.isValid() ? std::min(firstDay, perDay.begin()->first) : perDay.begin()->first;
                lastDay = lastDay.isValid() ? std::max(lastDay, perDay.rbegin()->first) : perDay.rbegin()->first;
            }
        }
        for (QDate day = firstDay; day.isValid() && day <= lastDay; day = day.addDays(1))
            dayCategories.append(day.toString(UiTexts::ReportDayFormat));
        for (size_t k = 0; k < shown.size(); ++k) {
            const QString name = CrawlerTable[size_t(shown[k])].displayName.toString();
            auto *daySet = new QBarSet(name);
            auto *hourSet = new QBarSet(name);
            daySet->setColor(crawlerColour(shown[k]));
            hourSet->setColor(crawlerColour(shown[k]));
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
        auto *chart = new QChart;
        chart->setTitle(title);
        chart->setTitleFont(font());
        chart->addSeries(series);
        auto *x = new QBarCategoryAxis;
        x->append(categories);
        x->setLabelsFont(small);
        auto *y = new QValueAxis;
        y->setLabelFormat(u"%d"_s);
        y->setLabelsFont(small);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(x);
        series->attachAxis(y);
        if (series->barSets().isEmpty())
            y->setRange(0, 1); // an empty chart has no range of its own
        else
            y->applyNiceNumbers();
        // Each crawler has its colour in every chart, and the summary table shows it beside its
        // name: no legend takes the charts' room.
        chart->legend()->setVisible(false);
        chart->setMargins(QMargins(4, 4, 4, 4));
        QChart *old = view->chart();
        view->setChart(chart);
        delete old;
    };
    setUp(DayChart, days, UiTexts::ReportPerDayTitle, dayCategories);
    setUp(HourChart, hours, UiTexts::ReportPerHourTitle, hourCategories);
}
