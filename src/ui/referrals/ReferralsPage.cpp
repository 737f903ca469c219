#include "ui/referrals/ReferralsPage.h"

#include "core/base/Texts.h"
#include "core/coverage/UrlCoverage.h"
#include "core/coverage/UrlKey.h"
#include "core/referrals/ReferralTables.h"
#include "ui/common/Dialogs.h"
#include "ui/common/UiTexts.h"
#include "ui/coverage/CoverageUiTexts.h"
#include "ui/referrals/ReferralUiTexts.h"
#include "ui/referrals/SourcesDialog.h"
#include "ui/report/CrawlerReportPage.h"
#include "ui/report/CrawlerVerifyPanel.h"
#include "ui/tables/ItemTableActions.h"
#include "ui/tables/ResultTableModel.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <new>

using namespace Qt::StringLiterals;
namespace T = ReferralUiTexts;

namespace {

constexpr int ProgressIntervalMs = 100;

template<typename Control>
Control *named(Control *control, const QString &objectName, const QString &accessibleName)
{
    control->setObjectName(objectName);
    control->setAccessibleName(accessibleName);
    return control;
}

QLabel *makeLabel(QWidget *parent, const QString &text, QWidget *buddy = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setAccessibleName(text);
    if (buddy)
        label->setBuddy(buddy);
    return label;
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &caption)
{
    auto *button = named(new QPushButton(caption, parent), name, caption);
    button->setAutoDefault(false);
    return button;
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
    table->setSortingEnabled(true);
    // Columns fit the first rows: measuring a thousand rows of each column kept the window waiting.
    table->horizontalHeader()->setResizeContentsPrecision(200);
    return table;
}

// What the source drop-down shows for a group.
QString groupText(const OwnerGroup &group)
{
    return group.owner + u"（"_s + kindText(group.kind) + u"）"_s;
}

} // namespace

struct ReferralsPage::Job
{
    LogStorePtr store;
    ReferralFilter filter;
    std::shared_ptr<const std::vector<ReferralSource>> sources;
    ReportProgress progress;
    qint64 totalBytes = 1;
    quint64 generation = 0;
};

// The tables and the chart of one result for one choice of source, made on a worker.
struct ReferralsPage::Views
{
    int group = -1;
    ResultTablePtr owners;
    ResultTablePtr landing;
    ResultTablePtr crawledNotVisited;
    ResultTablePtr visitedNotCrawled;
    std::vector<DayCounts> days;
    QString groupName;

    static std::shared_ptr<const Views> of(const std::shared_ptr<const ReferralResult> &result, int group,
                                           const QTimeZone &zone, bool withOwners)
    {
        auto views = std::make_shared<Views>();
        views->group = group;
        if (withOwners)
            views->owners = referralOwnerTable(*result);
        views->landing = landingPageTable(result, group);
        views->crawledNotVisited = crawledNotVisitedTable(result, group);
        views->visitedNotCrawled = visitedNotCrawledTable(result, group);
        views->days = dailyCounts(*result, group, zone);
        views->groupName = group >= 0 ? groupText(result->groups[size_t(group)]) : T::AllSources;
        return views;
    }
};

ReferralsPage::ReferralsPage(QLabel *statusPanel, const QTimeZone &zone, QWidget *parent)
    : QWidget(parent), m_statusPanel(statusPanel), m_zone(zone)
{
    setObjectName(u"ReferralsPage"_s);
    m_owners = new ResultTableModel(this);
    m_landing = new ResultTableModel(this);
    m_crawledNotVisited = new ResultTableModel(this);
    m_visitedNotCrawled = new ResultTableModel(this);
    for (ResultTableModel *model : { m_owners, m_landing, m_crawledNotVisited, m_visitedNotCrawled })
        model->setFormat(CellFormat { m_zone });
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(ProgressIntervalMs);
    connect(m_progressTimer, &QTimer::timeout, this, &ReferralsPage::showProgress);
    buildControls();
    showChart(nullptr);
}

ReferralsPage::~ReferralsPage()
{
    dropAnalysis();
}

void ReferralsPage::buildControls()
{
    auto *strip = new QWidget(this);
    strip->setObjectName(u"ReferralsStrip"_s);
    auto *grid = new QGridLayout(strip);
    grid->setContentsMargins(8, 6, 8, 2);

    SourceBox = named(new QComboBox(strip), u"SourceBox"_s, T::SourceLabel);
    SourceBox->addItem(T::AllSources, -1);
    SourceBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    TypeBox = named(new QComboBox(strip), u"ReferralTypeBox"_s, T::TypeLabel);
    TypeBox->addItem(T::All);
    TypeBox->addItems(CoverageUiTexts::TypeNames);
    // Visits are page views: by default crawls are counted on pages too, so that both sides match.
    TypeBox->setCurrentIndex(1 + int(UrlType::Page));
    FromDate = named(new QDateEdit(strip), u"ReferralFromDate"_s, T::FromLabel);
    ToDate = named(new QDateEdit(strip), u"ReferralToDate"_s, T::ToLabel);
    for (QDateEdit *edit : { FromDate, ToDate }) {
        edit->setDisplayFormat(T::DateFormat);
        edit->setCalendarPopup(true);
        edit->setEnabled(false);
    }
    HostContains = named(new QLineEdit(strip), u"HostContains"_s, T::HostLabel);
    GenuineOnly = named(new QCheckBox(T::GenuineOnly, strip), u"ReferralGenuineOnly"_s, T::GenuineOnly);
    GenuineOnly->setEnabled(false);
    ButtonAnalyse = makeButton(strip, u"ButtonAnalyseReferrals"_s, T::Analyse);
    ButtonCancel = makeButton(strip, u"ButtonCancelReferrals"_s, T::Cancel);
    ButtonCancel->setEnabled(false);
    ButtonSources = makeButton(strip, u"ButtonSources"_s, T::EditSources);

    auto *first = new QHBoxLayout;
    first->addWidget(makeLabel(strip, T::SourceLabel, SourceBox));
    first->addWidget(SourceBox);
    first->addWidget(makeLabel(strip, T::TypeLabel, TypeBox));
    first->addWidget(TypeBox);
    first->addWidget(makeLabel(strip, T::FromLabel, FromDate));
    first->addWidget(FromDate);
    first->addWidget(makeLabel(strip, T::ToLabel, ToDate));
    first->addWidget(ToDate);
    first->addWidget(makeLabel(strip, T::HostLabel, HostContains));
    first->addWidget(HostContains, 1);
    auto *second = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *> { GenuineOnly, ButtonAnalyse, ButtonCancel, ButtonSources })
        second->addWidget(w);
    NoteLabel = named(new QLabel(strip), u"NoRefererNote"_s, QString());
    NoteLabel->setStyleSheet(u"color: #a05000;"_s);
    second->addSpacing(16);
    second->addWidget(NoteLabel, 1);
    grid->addLayout(first, 0, 0);
    grid->addLayout(second, 1, 0);

    OwnerTable = makeTable(this, u"OwnerTable"_s, T::OwnerTableName, m_owners);
    DayChart = named(new QChartView(this), u"ReferralDayChart"_s, T::ChartName);
    DayChart->setRenderHint(QPainter::Antialiasing);
    DayChart->setMinimumHeight(160);
    LandingTable = makeTable(this, u"LandingTable"_s, T::LandingTableName, m_landing);
    CrawledNotVisitedTable = makeTable(this, u"CrawledNotVisitedTable"_s, T::CrawledNotVisitedTitle, m_crawledNotVisited);
    VisitedNotCrawledTable = makeTable(this, u"VisitedNotCrawledTable"_s, T::VisitedNotCrawledTitle, m_visitedNotCrawled);

    auto *top = new QSplitter(Qt::Horizontal, this);
    top->addWidget(OwnerTable);
    top->addWidget(DayChart);
    top->setStretchFactor(0, 3);
    top->setStretchFactor(1, 2);
    top->setSizes({ 560, 420 });
    auto *lists = new QWidget(this);
    auto *listsLayout = new QVBoxLayout(lists);
    listsLayout->setContentsMargins(0, 0, 0, 0);
    listsLayout->addWidget(makeLabel(lists, T::CrawledNotVisitedTitle));
    listsLayout->addWidget(CrawledNotVisitedTable, 1);
    listsLayout->addWidget(makeLabel(lists, T::VisitedNotCrawledTitle));
    listsLayout->addWidget(VisitedNotCrawledTable, 1);
    auto *landing = new QWidget(this);
    auto *landingLayout = new QVBoxLayout(landing);
    landingLayout->setContentsMargins(0, 0, 0, 0);
    landingLayout->addWidget(makeLabel(landing, T::LandingTableName));
    landingLayout->addWidget(LandingTable, 1);
    auto *bottom = new QSplitter(Qt::Horizontal, this);
    bottom->addWidget(landing);
    bottom->addWidget(lists);
    bottom->setStretchFactor(0, 3);
    bottom->setStretchFactor(1, 2);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(top);
    split->addWidget(bottom);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(strip);
    layout->addWidget(split, 1);

    connect(ButtonAnalyse, &QPushButton::clicked, this, &ReferralsPage::ButtonAnalyseClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &ReferralsPage::ButtonCancelClick);
    connect(ButtonSources, &QPushButton::clicked, this, &ReferralsPage::ButtonSourcesClick);
    connect(SourceBox, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            chooseGroup();
    });
}

void ReferralsPage::setStore(LogStorePtr store)
{
    dropAnalysis();
    ++m_generation;
    ++m_viewGeneration;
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
    ButtonCancel->setEnabled(false);
}

void ReferralsPage::setTimeZone(const QTimeZone &zone)
{
    if (zone == m_zone)
        return;
    const bool wholeLog = m_logDays && FromDate->date() == m_logDays->first && ToDate->date() == m_logDays->second;
    m_zone = zone;
    for (ResultTableModel *model : { m_owners, m_landing, m_crawledNotVisited, m_visitedNotCrawled })
        model->setFormat(CellFormat { m_zone });
    m_logDays = m_store ? logDays(*m_store, m_zone) : std::nullopt;
    if (m_logDays) {
        FromDate->setDateRange(m_logDays->first, m_logDays->second);
        ToDate->setDateRange(m_logDays->first, m_logDays->second);
        if (wholeLog) {
            FromDate->setDate(m_logDays->first);
            ToDate->setDate(m_logDays->second);
        }
    }
    if (m_result)
        chooseGroup(); // the chart's days are the zone's
}

void ReferralsPage::setGenuineIps(std::shared_ptr<const std::unordered_set<std::string>> ips)
{
    m_genuineIps = std::move(ips);
    GenuineOnly->setEnabled(m_genuineIps != nullptr);
    if (!m_genuineIps)
        GenuineOnly->setChecked(false);
}

void ReferralsPage::addVerification(const VerificationResult &result)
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

ReferralFilter ReferralsPage::currentFilter() const
{
    ReferralFilter filter;
    filter.type = TypeBox->currentIndex() - 1;
    if (m_logDays && (FromDate->date() != m_logDays->first || ToDate->date() != m_logDays->second))
        std::tie(filter.fromSeconds, filter.toSeconds) = secondsOfDays(FromDate->date(), ToDate->date(), m_zone);
    filter.hostContains = HostContains->text().trimmed().toStdString();
    if (GenuineOnly->isChecked() && m_genuineIps)
        filter.genuineIps = m_genuineIps;
    return filter;
}

int ReferralsPage::chosenGroup() const
{
    return SourceBox->currentData().isValid() ? SourceBox->currentData().toInt() : -1;
}

bool ReferralsPage::isBusy() const
{
    return m_job != nullptr || !m_workers.idle();
}

bool ReferralsPage::waitUntilIdle(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (isBusy() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return !isBusy();
}

void ReferralsPage::ButtonAnalyseClick()
{
    if (!m_store) {
        showInformationBox(UiTexts::NoLogLoaded);
        return;
    }
    dropAnalysis();
    auto job = std::make_shared<Job>();
    job->store = m_store;
    job->filter = currentFilter();
    job->sources = currentSources();
    job->generation = ++m_generation;
    ++m_viewGeneration;
    const LogText &text = m_store->text();
    job->totalBytes = std::max<qint64>(1, text.lineStart(text.lineCount()) - text.lineStart(LogStore::HeaderLines));
    m_job = job;
    const int threads = std::clamp(QThread::idealThreadCount(), 1, ReferralThreadsMax);
    const QTimeZone zone = m_zone;
    const QString chosen = SourceBox->currentText();
    m_workers.run([this, job, threads, zone, chosen]() -> std::function<void()> {
        std::shared_ptr<const ReferralResult> result;
        std::shared_ptr<const Views> views;
        bool outOfMemory = false;
        try {
            if (std::optional<ReferralResult> computed = computeReferrals(*job->store, job->filter, *job->sources, &job->progress, threads)) {
                result = std::make_shared<const ReferralResult>(std::move(*computed));
                // The choice of source stays where the new result has the same group.
                int group = -1;
                for (size_t g = 0; g < result->groups.size(); ++g) {
                    if (groupText(result->groups[g]) == chosen)
                        group = int(g);
                }
                views = Views::of(result, group, zone, true);
            }
        } catch (const std::bad_alloc &) {
            outOfMemory = true;
        }
        return [this, job, result, views, outOfMemory] {
            if (job != m_job || job->generation != m_generation)
                return;
            m_job.reset();
            m_progressTimer->stop();
            ButtonCancel->setEnabled(false);
            if (outOfMemory) {
                showErrorBox(Texts::OutOfMemory);
                return;
            }
            if (result)
                showResult(result, views);
        };
    });
    ButtonCancel->setEnabled(true);
    showProgress();
    m_progressTimer->start();
}

void ReferralsPage::ButtonCancelClick()
{
    if (!m_job)
        return;
    dropAnalysis();
    ButtonCancel->setEnabled(false);
    m_statusPanel->setText(T::Cancelled);
}

void ReferralsPage::ButtonSourcesClick()
{
    SourcesDialog dialog(window());
    if (dialogs().execDialog(dialog) == QDialog::Accepted && m_result && m_store)
        ButtonAnalyseClick(); // what is shown was counted with the old sources
}

void ReferralsPage::dropAnalysis()
{
    if (m_job) {
        m_job->progress.cancel = true;
        m_job.reset();
    }
    m_progressTimer->stop();
}

void ReferralsPage::showProgress()
{
    if (!m_job)
        return;
    const qint64 done = std::min(m_job->progress.bytesDone.load(), m_job->totalBytes);
    m_statusPanel->setText(T::Running.arg(done * 100 / m_job->totalBytes));
}

void ReferralsPage::clearResult()
{
    m_result.reset();
    m_filling = true;
    SourceBox->clear();
    SourceBox->addItem(T::AllSources, -1);
    m_filling = false;
    for (ResultTableModel *model : { m_owners, m_landing, m_crawledNotVisited, m_visitedNotCrawled })
        model->setTable(nullptr);
    NoteLabel->clear();
    NoteLabel->setAccessibleName(QString());
    showChart(nullptr);
}

void ReferralsPage::showResult(std::shared_ptr<const ReferralResult> result, std::shared_ptr<const Views> views)
{
    m_result = std::move(result);
    fillSources();
    m_owners->setTable(views->owners);
    // The core's order, the most visits first, until a caption is clicked.
    OwnerTable->sortByColumn(2, Qt::DescendingOrder);
    showViews(views);
    const QString note = m_result->hasReferer ? QString() : T::NoReferer;
    NoteLabel->setText(note);
    NoteLabel->setAccessibleName(note);
    OwnerTable->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    m_statusPanel->setText(T::Done.arg(m_result->visits).arg(m_result->crawls));
}

void ReferralsPage::fillSources()
{
    // The groups with a row in the owner table, in its order.
    const int chosen = chosenGroup();
    m_filling = true;
    SourceBox->clear();
    SourceBox->addItem(T::AllSources, -1);
    for (const int g : referralOwnerRows(*m_result))
        SourceBox->addItem(groupText(m_result->groups[size_t(g)]), g);
    SourceBox->setCurrentIndex(std::max(0, SourceBox->findData(chosen)));
    m_filling = false;
}

void ReferralsPage::chooseGroup()
{
    if (!m_result)
        return;
    const quint64 generation = ++m_viewGeneration;
    const std::shared_ptr<const ReferralResult> result = m_result;
    const int group = chosenGroup();
    const QTimeZone zone = m_zone;
    m_workers.run([this, result, group, zone, generation]() -> std::function<void()> {
        std::shared_ptr<const Views> views;
        try {
            views = Views::of(result, group, zone, false);
        } catch (const std::bad_alloc &) {
        }
        return [this, views, result, generation] {
            if (generation != m_viewGeneration || result != m_result)
                return;
            if (!views) {
                showErrorBox(Texts::OutOfMemory);
                return;
            }
            showViews(views);
        };
    });
}

void ReferralsPage::showViews(const std::shared_ptr<const Views> &views)
{
    m_landing->setTable(views->landing);
    m_crawledNotVisited->setTable(views->crawledNotVisited);
    m_visitedNotCrawled->setTable(views->visitedNotCrawled);
    for (QTableView *table : { LandingTable, CrawledNotVisitedTable, VisitedNotCrawledTable }) {
        table->sortByColumn(1, Qt::DescendingOrder);
        table->horizontalHeader()->resizeSections(QHeaderView::ResizeToContents);
    }
    showChart(views.get());
}

void ReferralsPage::showChart(const Views *views)
{
    auto *series = new QBarSeries;
    auto *visits = new QBarSet(T::VisitsSeries);
    auto *crawls = new QBarSet(T::CrawlsSeries);
    visits->setColor(QColor(0x2e, 0x7d, 0x32));
    crawls->setColor(QColor(0x90, 0xa4, 0xae));
    QStringList categories;
    if (views) {
        for (const DayCounts &day : views->days) {
            categories.append(day.day.toString(T::ChartDayFormat));
            visits->append(double(day.visits));
            crawls->append(double(day.crawls));
        }
    }
    series->append(visits);
    series->append(crawls);
    auto *chart = new QChart;
    chart->setTitle(T::ChartTitle.arg(views ? views->groupName : T::AllSources));
    chart->setTitleFont(font());
    chart->addSeries(series);
    QFont small = font();
    small.setPixelSize(std::max(8, font().pixelSize() - 2));
    auto *x = new QBarCategoryAxis;
    x->append(categories);
    x->setLabelsFont(small);
    // More than a week of days stand upright, so that each keeps its label.
    if (categories.size() > 7)
        x->setLabelsAngle(-90);
    auto *y = new QValueAxis;
    y->setLabelFormat(u"%d"_s);
    y->setLabelsFont(small);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    if (categories.isEmpty())
        y->setRange(0, 1); // an empty chart has no range of its own
    else
        y->applyNiceNumbers();
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setFont(small);
    chart->setMargins(QMargins(4, 4, 4, 4));
    QChart *old = DayChart->chart();
    DayChart->setChart(chart);
    delete old;
}

ReferralsPage *addReferralsPage(QTabWidget *pages, QLabel *statusPanel, CrawlerReportPage *report)
{
    // The user's sources join the built-in ones before the first pass.
    if (const QString damaged = loadCustomSourcesAtStart(); !damaged.isEmpty())
        QTimer::singleShot(0, pages, [damaged] { showInformationBox(damaged); });
    auto *page = new ReferralsPage(statusPanel, report->shownZone(), pages);
    pages->addTab(page, T::Page);
    for (QTableView *table : { page->OwnerTable, page->LandingTable, page->CrawledNotVisitedTable, page->VisitedNotCrawledTable }) {
        new ItemTableActions(table, statusPanel);
        auto *model = static_cast<ResultTableModel *>(table->model());
        ItemTableActions::of(table)->setRowSource([model] { return model->rowSource(); });
    }
    QObject::connect(report->UtcSwitch, &QCheckBox::toggled, page, [page, report] { page->setTimeZone(report->shownZone()); });
    QObject::connect(report->VerifyPanel, &CrawlerVerifyPanel::finished, page, &ReferralsPage::addVerification);
    return page;
}
