#include "ui/form/Unit1.h"

#include "core/base/Failure.h"
#include "core/views/LogRules.h"
#include "ui/common/Appearance.h"
#include "ui/common/CommandGuard.h"
#include "ui/common/Dialogs.h"
#include "ui/common/Settings.h"
#include "ui/common/UiTexts.h"
#include "ui/common/WrappingLabel.h"
#include "ui/coverage/CoverageModels.h"
#include "core/clientaddr/TrustedProxies.h"
#include "ui/clientaddr/ClientAddressBar.h"
#include "ui/coverage/CoveragePage.h"
#include "ui/coverage/CoverageUiTexts.h"
#include "ui/crawlers/CrawlerChoices.h"
#include "ui/crawlers/CrawlerTexts.h"
#include "ui/crawlers/CustomCrawlerDialog.h"
#include "ui/form/LogChangeWatch.h"
#include "ui/form/LogLoadRun.h"
#include "ui/form/OpenFiles.h"
#include "ui/report/CrawlerReportPage.h"
#include "ui/referrals/ReferralsPage.h"
#include "ui/report/CrawlerVerifyPanel.h"
#include "ui/robots/RobotsPage.h"
#include "ui/robots/RobotsUiTexts.h"
#include "ui/tables/ItemTableActions.h"
#include "ui/tables/LogTableModel.h"
#include "ui/tables/ResultTableModel.h"
#include "ui/tables/TableActions.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TForm1 *Form1 = nullptr;

namespace {

// The client area that the window opens with, below the menu bar.
constexpr QSize ClientSize(987, 727);
// The input strips above the result tables keep this height at every window size.
constexpr int StripHeight = 57;
constexpr int FontPixels = 12;
constexpr int AboutFontPixels = 24;
constexpr int AboutLabelWidth = 144;

template<typename Widget>
Widget *make(QWidget *parent, const QString &name)
{
    auto *widget = new Widget(parent);
    widget->setObjectName(name);
    return widget;
}

// A label at `place` that takes the size of its text.
QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, QPoint place)
{
    auto *label = make<QLabel>(parent, name);
    label->setText(text);
    label->move(place);
    label->adjustSize();
    return label;
}

QLineEdit *makeEdit(QWidget *parent, const QString &name, const QString &text, const QRect &place,
                    const QString &accessibleName)
{
    auto *edit = make<QLineEdit>(parent, name);
    edit->setText(text);
    edit->setGeometry(place);
    edit->setAccessibleName(accessibleName);
    return edit;
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text, const QRect &place,
                        const QString &accessibleName = {})
{
    auto *button = make<QPushButton>(parent, name);
    button->setText(text);
    button->setGeometry(place);
    button->setAutoDefault(false);
    if (!accessibleName.isEmpty())
        button->setAccessibleName(accessibleName);
    return button;
}

// An input strip without caption at the top of a page.
QGroupBox *makeStrip(QWidget *page, const QString &name)
{
    auto *strip = make<QGroupBox>(page, name);
    strip->setFixedHeight(StripHeight);
    return strip;
}

// A result table filling its frame: empty, no headers, no grid, whole rows selected one at a time.
// The views give it its model.
QTableView *makeResultTable(QGroupBox *frame, const QString &name, const QString &accessibleName)
{
    auto *table = make<QTableView>(frame, name);
    table->setAccessibleName(accessibleName);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    // One line of text a row, as a list view shows it; fixed heights also spare the view from
    // measuring millions of rows.
    table->setWordWrap(false);
    // Log text is drawn without kerning, as list views draw it: shaping each cell's text took a
    // third of a page's paint. Scripts that cannot do without shaping keep it.
    QFont font = table->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    table->setFont(font);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->setShowGrid(false);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A row's caption can be edited in place, as in a list view; the edit changes the table only.
    table->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    table->setModel(new LogTableModel(table));
    auto *fill = new QVBoxLayout(frame);
    fill->setContentsMargins(2, 2, 2, 2);
    fill->addWidget(table);
    return table;
}

// A page of an input strip above a result table's frame.
void stackStripAndTable(QWidget *page, QGroupBox *strip, QGroupBox *tableFrame)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(strip);
    column->addWidget(tableFrame, 1);
}

QFont pixelFont(int pixels)
{
    QFont font(UiTexts::FontFamily);
    font.setPixelSize(pixels);
    return font;
}

} // namespace

TForm1::TForm1(QWidget *parent) : QMainWindow(parent), m_loads(std::make_unique<LogLoadRun>())
{
    Form1 = this;
    setAcceptDrops(true);
    setObjectName(u"Form1"_s);
    setFont(pixelFont(FontPixels));
    setWindowIcon(applicationIcon());

    buildStatusBar();
    PageControl1 = make<QTabWidget>(this, u"PageControl1"_s);
    PageControl1->setAccessibleName(UiTexts::PagesName);
    setCentralWidget(PageControl1);
    buildRangePage();
    // The user's crawlers join the table before any list shows it.
    const QString damagedCrawlers = loadCustomCrawlersAtStart();
    buildCrawlerPage();
    buildReportPage();
    buildCoveragePage();
    buildRobotsPage();
    ReferralPage = addReferralsPage(PageControl1, statusPanel(2), ReportPage);
    buildAboutPage();
    PageControl1->setCurrentWidget(TabSheet1);
    buildHiddenGroup();
    ListView1Actions = new TableActions(ListView1, statusPanel(2), StatusBar1);
    ListView2Actions = new TableActions(ListView2, statusPanel(2), StatusBar1);
    buildMenu();
    setTabOrders();
    wireCommands();
    m_changeWatch = new LogChangeWatch(this, [this] { return loading(); });
    sizeAndCentre();

    FormCreate();
    if (!damagedCrawlers.isEmpty())
        QTimer::singleShot(0, this, [damagedCrawlers] { showInformationBox(damagedCrawlers); });
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::buildStatusBar()
{
    StatusBar1 = statusBar();
    StatusBar1->setObjectName(u"StatusBar1"_s);
    // A panel's name is the text it shows, so that a screen reader speaks it; what it is for is its
    // description.
    const QString descriptions[] = { UiTexts::ProgressPanelDescription, UiTexts::LineCountPanelDescription,
                                     UiTexts::ResultPanelDescription };
    for (int i = 0; i < 3; ++i) {
        QLabel *panel = make<QLabel>(StatusBar1, u"StatusPanel%1"_s.arg(i));
        panel->setAccessibleDescription(descriptions[i]);
        m_statusPanels[size_t(i)] = panel;
    }
    m_statusPanels[0]->setFixedWidth(500);
    m_statusPanels[1]->setFixedWidth(250);
    // The last panel takes what is left, so that the views' counts can be read in full.
    m_statusPanels[2]->setMinimumWidth(50);
    StatusBar1->addWidget(m_statusPanels[0]);
    StatusBar1->addWidget(m_statusPanels[1]);
    StatusBar1->addWidget(m_statusPanels[2], 1);
}

void TForm1::buildRangePage()
{
    TabSheet1 = make<QWidget>(PageControl1, u"TabSheet1"_s);
    PageControl1->addTab(TabSheet1, QString()); // captioned by FormCreate

    GroupBox4 = makeStrip(TabSheet1, u"GroupBox4"_s);
    Label3 = makeLabel(GroupBox4, u"Label3"_s, UiTexts::ByRangeLabel, { 16, 24 });
    Edit_FID = makeEdit(GroupBox4, u"Edit_FID"_s, UiTexts::InitialRangeStart, { 72, 21, 57, 20 },
                        UiTexts::RangeStartName);
    Edit_EID = makeEdit(GroupBox4, u"Edit_EID"_s, UiTexts::InitialRangeEnd, { 152, 21, 57, 20 },
                        UiTexts::RangeEndName);
    ButtonReadID = makeButton(GroupBox4, u"ButtonReadID"_s, UiTexts::ShowButton, { 215, 19, 75, 25 },
                              UiTexts::ShowRangeName);
    Button5 = makeButton(GroupBox4, u"Button5"_s, UiTexts::NextPageButton, { 296, 19, 75, 25 });
    Button6 = makeButton(GroupBox4, u"Button6"_s, UiTexts::PreviousPageButton, { 377, 19, 75, 25 });
    Label4 = makeLabel(GroupBox4, u"Label4"_s, UiTexts::ByKeywordLabel, { 704, 24 });
    Edit_SearchKey = makeEdit(GroupBox4, u"Edit_SearchKey"_s, QString(), { 757, 21, 121, 20 }, UiTexts::KeywordName);
    Button3 = makeButton(GroupBox4, u"Button3"_s, UiTexts::ShowButton, { 883, 19, 75, 25 },
                         UiTexts::ShowKeywordName);
    Label3->setBuddy(Edit_FID);
    Label4->setBuddy(Edit_SearchKey);

    GroupBox1 = make<QGroupBox>(TabSheet1, u"GroupBox1"_s);
    ListView1 = makeResultTable(GroupBox1, u"ListView1"_s, UiTexts::LogTableName);
    // Its four columns from the form, unseen until the first log replaces them by the field names.
    static_cast<LogTableModel *>(ListView1->model())
            ->setColumns({ UiTexts::FirstFormColumn, QString(), QString(), QString() });
    stackStripAndTable(TabSheet1, GroupBox4, GroupBox1);
}

void TForm1::buildCrawlerPage()
{
    TabSheet3 = make<QWidget>(PageControl1, u"TabSheet3"_s);
    PageControl1->addTab(TabSheet3, UiTexts::CrawlerPage);

    GroupBox5 = makeStrip(TabSheet3, u"GroupBox5"_s);
    Label2 = makeLabel(GroupBox5, u"Label2"_s, UiTexts::CrawlerLabel, { 16, 24 });
    ComboBoxSpiderName = make<QComboBox>(GroupBox5, u"ComboBoxSpiderName"_s);
    ComboBoxSpiderName->setEditable(false);
    fillCrawlerList(ComboBoxSpiderName);
    ComboBoxSpiderName->setCurrentIndex(0);
    ComboBoxSpiderName->setGeometry(142, 21, 145, 20);
    ComboBoxSpiderName->setAccessibleName(UiTexts::CrawlerName);
    Label2->setBuddy(ComboBoxSpiderName);
    Button_ReadSpider = makeButton(GroupBox5, u"Button_ReadSpider"_s, UiTexts::ShowButton, { 293, 19, 75, 25 },
                                   UiTexts::ShowCrawlerName);

    GroupBox2 = make<QGroupBox>(TabSheet3, u"GroupBox2"_s);
    ListView2 = makeResultTable(GroupBox2, u"ListView2"_s, UiTexts::CrawlerTableName);
    stackStripAndTable(TabSheet3, GroupBox5, GroupBox2);
}

void TForm1::buildReportPage()
{
    // The trusted proxies (the CDNs' stored lists, the user's own) are read once, as the user's crawlers are.
    loadTrustedProxies();
    ReportPage = new CrawlerReportPage(statusPanel(2), QTimeZone::systemTimeZone(), PageControl1);
    PageControl1->addTab(ReportPage, UiTexts::ReportPage);
    // Its tables copy and export as the result tables do.
    for (QTableView *table : { ReportPage->SummaryTable, ReportPage->TopUrlTable, ReportPage->ErrorUrlTable,
                               ReportPage->VerifyPanel->impostorTable() })
        new ItemTableActions(table, statusPanel(2));
    // Its links run the existing commands, on their own pages.
    connect(ReportPage, &CrawlerReportPage::crawlerFilterRequested, this, [this](int crawler) {
        ComboBoxSpiderName->setCurrentIndex(crawler);
        PageControl1->setCurrentWidget(TabSheet3);
        runCommand(&TForm1::Button_ReadSpiderClick);
    });
    connect(ReportPage, &CrawlerReportPage::keywordSearchRequested, this, [this](const QString &keyword) {
        Edit_SearchKey->setText(keyword);
        PageControl1->setCurrentWidget(TabSheet1);
        runCommand(&TForm1::Button3Click);
    });
}

void TForm1::buildCoveragePage()
{
    UrlCoveragePage = new CoveragePage(statusPanel(2), ReportPage->shownZone(), PageControl1);
    PageControl1->addTab(UrlCoveragePage, CoverageUiTexts::Page);
    for (QTableView *table : { UrlCoveragePage->UrlTable, UrlCoveragePage->NeverCrawledTable, UrlCoveragePage->OutsideListTable })
        new ItemTableActions(table, statusPanel(2));
    new ItemTableActions(UrlCoveragePage->DirectoryTree, statusPanel(2));
    // A site's million URLs are written on a worker, not gathered on the window's thread.
    ItemTableActions::of(UrlCoveragePage->UrlTable)->setRowSource([model = UrlCoveragePage->urlModel()] { return model->rowSource(); });
    connect(ReportPage->UtcSwitch, &QCheckBox::toggled, UrlCoveragePage,
            [this] { UrlCoveragePage->setTimeZone(ReportPage->shownZone()); });
    connect(ReportPage->VerifyPanel, &CrawlerVerifyPanel::finished, UrlCoveragePage, &CoveragePage::addVerification);
    // One choice of client address for both pages.
    UrlCoveragePage->setClientChoice(ReportPage->ClientBar->choice());
    connect(ReportPage->ClientBar, &ClientAddressBar::choiceChanged, UrlCoveragePage, &CoveragePage::setClientChoice);
    connect(UrlCoveragePage, &CoveragePage::keywordSearchRequested, this, [this](const QString &keyword) {
        Edit_SearchKey->setText(keyword);
        PageControl1->setCurrentWidget(TabSheet1);
        runCommand(&TForm1::Button3Click);
    });
}

void TForm1::buildRobotsPage()
{
    RobotsTxtPage = new RobotsPage(statusPanel(2), ReportPage->shownZone(), PageControl1);
    PageControl1->addTab(RobotsTxtPage, RobotsUiTexts::Page);
    for (QTableView *table : { RobotsTxtPage->CrawlerTable, RobotsTxtPage->ViolationTable }) {
        auto *model = static_cast<ResultTableModel *>(table->model());
        new ItemTableActions(table, statusPanel(2));
        ItemTableActions::of(table)->setRowSource([model] { return model->rowSource(); });
    }
    connect(ReportPage->UtcSwitch, &QCheckBox::toggled, RobotsTxtPage, [this] { RobotsTxtPage->setTimeZone(ReportPage->shownZone()); });
    connect(ReportPage->VerifyPanel, &CrawlerVerifyPanel::finished, RobotsTxtPage, &RobotsPage::addVerification);
    connect(RobotsTxtPage, &RobotsPage::keywordSearchRequested, this, [this](const QString &keyword) {
        Edit_SearchKey->setText(keyword);
        PageControl1->setCurrentWidget(TabSheet1);
        runCommand(&TForm1::Button3Click);
    });
    connect(RobotsTxtPage, &RobotsPage::sitemapImportRequested, this, [this](const QStringList &addresses) {
        PageControl1->setCurrentWidget(UrlCoveragePage);
        UrlCoveragePage->downloadSitemaps(addresses);
    });
}

void TForm1::buildAboutPage()
{
    TabSheet2 = make<QWidget>(PageControl1, u"TabSheet2"_s);
    PageControl1->addTab(TabSheet2, UiTexts::AboutPage);

    auto *label = make<WrappingLabel>(TabSheet2, u"Label1"_s);
    label->setFont(pixelFont(AboutFontPixels));
    label->setText(Settings::MakerWebAddress);
    // Wraps within its width and grows downwards to fit.
    label->setGeometry(400, 256, AboutLabelWidth, label->heightForWidth(AboutLabelWidth));
    Label1 = label;
}

void TForm1::buildHiddenGroup()
{
    // Lies on the window itself and is never shown: its buttons only serve programmatic clicks, and
    // its field holds the version text.
    GroupBox3 = make<QGroupBox>(this, u"GroupBox3"_s);
    GroupBox3->setTitle(UiTexts::HiddenGroupCaption);
    GroupBox3->setGeometry(360, 184, 361, 345);
    Button_ChuShiHua = makeButton(GroupBox3, u"Button_ChuShiHua"_s, UiTexts::ColumnSetUpButton, { 24, 23, 161, 25 });
    Button_ShuaXin = makeButton(GroupBox3, u"Button_ShuaXin"_s, UiTexts::RefreshButton, { 24, 54, 161, 25 });
    Edit_SoftVer = makeEdit(GroupBox3, u"Edit_SoftVer"_s, UiTexts::SoftVersion, { 24, 85, 121, 20 },
                            UiTexts::VersionName);
    Edit_SoftVer->hide();
    GroupBox3->hide();
}

void TForm1::buildMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(u"MainMenu1"_s);

    N1 = MainMenu1->addMenu(UiTexts::MenuFile);
    N1->setObjectName(u"N1"_s);
    N1->menuAction()->setObjectName(u"N1"_s);
    IIS1 = N1->addAction(UiTexts::MenuLoadLog);
    IIS1->setObjectName(u"IIS1"_s);
    LoadLogs1 = N1->addAction(UiTexts::MenuLoadLogs);
    LoadLogs1->setObjectName(u"LoadLogs1"_s);
    ExportTable1 = N1->addAction(UiTexts::MenuExportTable);
    ExportTable1->setObjectName(u"ExportTable1"_s);
    N2 = N1->addAction(UiTexts::MenuExit);
    N2->setObjectName(u"N2"_s);
    CustomCrawlers1 = N1->addAction(CrawlerTexts::CustomMenuEntry);
    CustomCrawlers1->setObjectName(u"CustomCrawlers1"_s);

    N3 = MainMenu1->addMenu(UiTexts::MenuAbout);
    N3->setObjectName(u"N3"_s);
    N3->menuAction()->setObjectName(u"N3"_s);
    N4 = N3->addAction(UiTexts::MenuUpdate);
    N4->setObjectName(u"N4"_s);
}

void TForm1::setTabOrders()
{
    // Within each page the result table comes before its input strip.
    const QList<QWidget *> order { PageControl1, ListView1, Edit_FID, Edit_EID, ButtonReadID, Edit_SearchKey,
                                   Button3, Button5, Button6, ListView2, ComboBoxSpiderName,
                                   Button_ReadSpider, Button_ShuaXin, Edit_SoftVer, Button_ChuShiHua };
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TForm1::wireCommands()
{
    m_buttonHandlers = {
        { ButtonReadID, &TForm1::ButtonReadIDClick },
        { Button_ShuaXin, &TForm1::Button_ShuaXinClick },
        { Button_ReadSpider, &TForm1::Button_ReadSpiderClick },
        { Button_ChuShiHua, &TForm1::Button_ChuShiHuaClick },
        { Button3, &TForm1::Button3Click },
        { Button5, &TForm1::Button5Click },
        { Button6, &TForm1::Button6Click },
    };
    for (auto it = m_buttonHandlers.cbegin(); it != m_buttonHandlers.cend(); ++it) {
        const Handler handler = it.value();
        connect(it.key(), &QPushButton::clicked, this, [this, handler] { runCommand(handler); });
    }
    connect(IIS1, &QAction::triggered, this, [this] { runCommand(&TForm1::IIS1Click); });
    connect(LoadLogs1, &QAction::triggered, this, [this] { runCommand(&TForm1::LoadLogs1Click); });
    connect(N2, &QAction::triggered, this, [this] { runCommand(&TForm1::N2Click); });
    connect(N4, &QAction::triggered, this, [this] { runCommand(&TForm1::N4Click); });
    connect(ExportTable1, &QAction::triggered, this, [this] { runCommand(&TForm1::ExportTable1Click); });
    connect(CustomCrawlers1, &QAction::triggered, this, [this] { runCommand(&TForm1::CustomCrawlers1Click); });
}

void TForm1::sizeAndCentre()
{
    resize(ClientSize.width(), ClientSize.height() + MainMenu1->heightForWidth(ClientSize.width()));
    if (const QScreen *screen = this->screen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TForm1::clickButton(QPushButton *button)
{
    const Handler handler = m_buttonHandlers.value(button);
    Q_ASSERT(handler);
    if (handler)
        (this->*handler)();
}

bool TForm1::runCommand(Handler handler)
{
    m_changeWatch->hold();
    const bool ran = runGuarded([this, handler] { (this->*handler)(); });
    m_changeWatch->release();
    return ran;
}

QLabel *TForm1::statusPanel(int index) const
{
    return m_statusPanels.at(size_t(index));
}

void TForm1::FormCreate()
{
    AppCode = Settings::ProductCode;
    AppTitle = UiTexts::AppTitle;
    const QString version = Edit_SoftVer->text();
    Form1->setWindowTitle(AppTitle + version);
    PageControl1->setTabText(PageControl1->indexOf(TabSheet1), AppTitle);
}

void TForm1::IIS1Click()
{
    if (loading()) {
        showInformationBox(UiTexts::LoadRunning);
        return;
    }
    const std::optional<QString> path = dialogs().chooseLogFile(this);
    if (!path || path->isEmpty())
        return;
    openFiles({ *path });
}

void TForm1::LoadLogs1Click()
{
    if (loading()) {
        showInformationBox(UiTexts::LoadRunning);
        return;
    }
    const std::optional<QStringList> paths = dialogs().chooseLogFiles(this);
    if (!paths || paths->isEmpty())
        return;
    openFiles(*paths);
}

void TForm1::openFiles(const QStringList &paths)
{
    if (loading()) {
        showInformationBox(UiTexts::LoadRunning);
        return;
    }
    QLabel *progress = statusPanel(0);
    const QString progressBefore = progress->text();
    progress->setText(UiTexts::Loading);

    // The new log becomes the state only once it has loaded: a failed load leaves the last one.
    // Meanwhile the window lives and its commands act on the last one.
    const LoadResult loaded = m_loads->run(paths, progress);
    if (!loaded.ok()) {
        progress->setText(progressBefore);
        if (m_loads->cancelled())
            return;
        throw Failure(loaded.error);
    }
    // The crawler table keeps its rows until the next query: as copied lines, so that the previous
    // log's store can go.
    auto *crawlerRows = static_cast<LogTableModel *>(ListView2->model());
    if (crawlerRows->store() && crawlerRows->store() != loaded.store)
        crawlerRows->keepOwnCopy();
    // The previous log goes once the new one's first page is shown, and on a thread of its own:
    // let go while that page was built, it made the page take twice as long.
    LogStorePtr previous = LogLines;
    LogLines = loaded.store;
    FieldNames = LogLines->fieldNames();
    LogFileName = LogLines->fileName();
    ReportPage->setStore(LogLines);
    UrlCoveragePage->setStore(LogLines);
    RobotsTxtPage->setStore(LogLines);
    ReferralPage->setStore(LogLines);
    m_changeWatch->watch(LogLines);

    progress->setText(paths.size() > 1 ? UiTexts::LoadedFiles.arg(paths.size()) : UiTexts::Loaded);
    statusPanel(1)->setText(UiTexts::LineCount.arg(LogLines->lineCount()));
    QCoreApplication::processEvents();
    clickButton(Button_ChuShiHua);
    clickButton(ButtonReadID);
    // A range view that stopped early leaves the previous rows: they too let the previous log go.
    auto *logRows = static_cast<LogTableModel *>(ListView1->model());
    if (logRows->store() && logRows->store() != LogLines)
        logRows->keepOwnCopy();
    m_loads->release(std::move(previous));
}

bool TForm1::loading() const
{
    return m_loads->running();
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    const QStringList paths = droppedFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // The drop ends first, so that the program that the files came from is not kept waiting.
    QTimer::singleShot(0, this, [this, paths] { runGuarded([&] { openFiles(paths); }); });
}

void TForm1::N2Click()
{
    close();
}

void TForm1::N4Click()
{
    const QString version = Edit_SoftVer->text();
    dialogs().openInBrowser(Settings::UpdatePageAddress + Settings::UpdateQuery + AppCode + version);
}

void TForm1::ExportTable1Click()
{
    if (PageControl1->currentWidget() == TabSheet1)
        ListView1Actions->exportTable();
    else if (PageControl1->currentWidget() == TabSheet3)
        ListView2Actions->exportTable();
    else if (PageControl1->currentWidget() == ReportPage)
        ItemTableActions::of(ReportPage->SummaryTable)->exportTable();
    else if (PageControl1->currentWidget() == UrlCoveragePage)
        ItemTableActions::of(UrlCoveragePage->UrlTable)->exportTable();
    else if (PageControl1->currentWidget() == RobotsTxtPage)
        ItemTableActions::of(RobotsTxtPage->ViolationTable)->exportTable();
    else if (PageControl1->currentWidget() == ReferralPage)
        ItemTableActions::of(ReferralPage->OwnerTable)->exportTable();
    else
        showInformationBox(UiTexts::NoTableOnPage);
}

void TForm1::CustomCrawlers1Click()
{
    CustomCrawlerDialog dialog(this);
    if (dialogs().execDialog(dialog) == QDialog::Accepted) {
        fillCrawlerList(ComboBoxSpiderName);
        UrlCoveragePage->refreshCrawlers();
        RobotsTxtPage->refreshCrawlers();
    }
}
