#pragma once

#include "core/store/LogStore.h"

#include <QHash>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class CrawlerReportPage;
class CoveragePage;
class RobotsPage;
class ReferralsPage;
class QAction;
class LogChangeWatch;
class LogLoadRun;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTableView;
class TableActions;

// The main window: its components in their places, the menu, and the commands that clicks run.
// Every component's objectName is its member's name. This file wires; the views' commands live in
// Unit1Views.cpp.
class TForm1 : public QMainWindow
{
    Q_OBJECT

public:
    // Builds every component, wires the commands and runs FormCreate; Form1 refers to the window
    // from the first moment of its construction.
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    QStatusBar *StatusBar1 = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet2 = nullptr;
    QLabel *Label1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QTableView *ListView1 = nullptr;
    QMenuBar *MainMenu1 = nullptr;
    QMenu *N1 = nullptr;
    QAction *IIS1 = nullptr;
    QWidget *TabSheet3 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QTableView *ListView2 = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QPushButton *Button_ShuaXin = nullptr;
    QGroupBox *GroupBox4 = nullptr;
    QLineEdit *Edit_SoftVer = nullptr;
    QGroupBox *GroupBox5 = nullptr;
    QLineEdit *Edit_FID = nullptr;
    QLineEdit *Edit_EID = nullptr;
    QPushButton *ButtonReadID = nullptr;
    QLabel *Label2 = nullptr;
    QComboBox *ComboBoxSpiderName = nullptr;
    QPushButton *Button_ReadSpider = nullptr;
    QLabel *Label3 = nullptr;
    QPushButton *Button_ChuShiHua = nullptr;
    QLineEdit *Edit_SearchKey = nullptr;
    QPushButton *Button3 = nullptr;
    QLabel *Label4 = nullptr;
    QPushButton *Button5 = nullptr;
    QPushButton *Button6 = nullptr;
    QAction *N2 = nullptr;
    QMenu *N3 = nullptr;
    QAction *N4 = nullptr;
    // The crawler report page, after the crawler page.
    CrawlerReportPage *ReportPage = nullptr;
    // The page "抓取网址", after the report's.
    CoveragePage *UrlCoveragePage = nullptr;
    RobotsPage *RobotsTxtPage = nullptr;
    // The page "来源分析", after "抓取网址".
    ReferralsPage *ReferralPage = nullptr;
    // Loads several files chosen at once as one log; in the file menu right after IIS1.
    QAction *LoadLogs1 = nullptr;
    // Exports the table of the page shown; in the file menu between loading and leaving.
    QAction *ExportTable1 = nullptr;
    // The dialog of the user's own crawlers.
    QAction *CustomCrawlers1 = nullptr;
    // Copy, export and sort of each result table.
    TableActions *ListView1Actions = nullptr;
    TableActions *ListView2Actions = nullptr;

    // The creation handler: product code, title, the window caption and the first page's caption.
    void FormCreate();
    // Loads a log chosen in the file-open dialog; a failed load changes nothing and throws its Failure.
    void IIS1Click();
    // As IIS1Click, for the files chosen in the dialog that takes several.
    void LoadLogs1Click();
    // Loads `paths` as one log, as the load command does with the files chosen in its dialog; the
    // command line and dropped files come in here. Refused with a box while a load runs.
    void openFiles(const QStringList &paths);
    // Whether a load runs now.
    bool loading() const;
    // The range view.
    void ButtonReadIDClick();
    // The width refresh of the result tables.
    void Button_ShuaXinClick();
    // The crawler filter.
    void Button_ReadSpiderClick();
    // The column set-up of both result tables.
    void Button_ChuShiHuaClick();
    // The keyword search.
    void Button3Click();
    // The next page.
    void Button5Click();
    // The previous page.
    void Button6Click();
    // Closes the window, which ends the program.
    void N2Click();
    // Hands the update address to the default browser.
    void N4Click();
    // Exports the result table of the page shown to a CSV file chosen in the save dialog.
    void ExportTable1Click();
    // Opens the dialog of the user's own crawlers; on OK the drop-down list follows the new table.
    void CustomCrawlers1Click();

    // Runs the click handler of `button` at once, on the same thread, whether the button is visible
    // and enabled or not; a failure inside the handler reaches the caller.
    void clickButton(QPushButton *button);
    // Runs `handler` as the event loop runs a command: a failure that escapes it goes to the error box.
    // Returns whether the handler ran to its end.
    bool runCommand(void (TForm1::*handler)());
    // Status panel 0 (load progress), 1 (line count) or 2 (the views' result).
    QLabel *statusPanel(int index) const;

    // The loaded log; null until the first load succeeds.
    LogStorePtr LogLines;
    // The field names of the loaded log.
    QStringList FieldNames;
    // The path of the loaded log; empty until the first load succeeds.
    QString LogFileName;
    QString AppCode;
    QString AppTitle;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    using Handler = void (TForm1::*)();

    // The keyword search and the crawler filter: selects the records that hold any of the needles, then
    // shows them in `table`, with the status text for the count of rows in the table.
    void filterRecords(QTableView *table, const std::function<QStringList()> &needleTexts,
                       const std::function<QString(int)> &statusText);

    void buildStatusBar();
    void buildRangePage();
    void buildCrawlerPage();
    void buildReportPage();
    void buildCoveragePage();
    void buildRobotsPage();
    void buildAboutPage();
    void buildHiddenGroup();
    void buildMenu();
    void setTabOrders();
    void wireCommands();
    void sizeAndCentre();

    std::array<QLabel *, 3> m_statusPanels {};
    QHash<QPushButton *, Handler> m_buttonHandlers;
    std::unique_ptr<LogLoadRun> m_loads;
    LogChangeWatch *m_changeWatch = nullptr; // tells when the loaded log's file changes underneath
};

// The one main window.
extern TForm1 *Form1;
