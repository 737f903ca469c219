#include "FakeDialogs.h"
#include "TestLogs.h"

#include "ui/form/Unit1.h"
#include "ui/robots/RobotsPage.h"
#include "ui/referrals/ReferralsPage.h"
#include "ui/report/CrawlerReportPage.h"
#include "ui/coverage/CoveragePage.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {

using namespace TestLogs;

// A log of 254 lines: 250 after the header, 17 field names.
const char *const BotsLog = "lnav_iis85_many_header_blocks_bots.log";

class Window : public ::testing::Test
{
protected:
    // Picks the menu entry as a click would, with the dialog answering `answer` (null: cancel).
    void load(const QString &answer)
    {
        boxes.logFileAnswers.push_back(answer);
        form.IIS1->trigger();
    }

    QStringList statusTexts() const
    {
        return { form.statusPanel(0)->text(), form.statusPanel(1)->text(), form.statusPanel(2)->text() };
    }

    FakeDialogs boxes; // installed before the window exists
    TForm1 form;
};

TEST_F(Window, StartsAsLaidOut)
{
    form.show();
    EXPECT_EQ(Form1, &form);
    EXPECT_EQ(form.windowTitle(), u"Ostrevan1.03.20150427"_s);
    EXPECT_EQ(form.AppCode, u"Kestova"_s);
    EXPECT_EQ(form.AppTitle, u"Ostrevan"_s);

    QTabWidget *pages = form.PageControl1;
    // The crawler report page, the URL page, the robots page and the sources' page come between the
    // crawler page and the About page.
    ASSERT_EQ(pages->count(), 7);
    EXPECT_EQ(pages->widget(0), form.TabSheet1);
    EXPECT_EQ(pages->widget(1), form.TabSheet3);
    EXPECT_EQ(pages->widget(2), form.ReportPage);
    EXPECT_EQ(pages->widget(3), static_cast<QWidget *>(form.UrlCoveragePage));
    EXPECT_EQ(pages->widget(4), static_cast<QWidget *>(form.RobotsTxtPage));
    EXPECT_EQ(pages->widget(5), static_cast<QWidget *>(form.ReferralPage));
    EXPECT_EQ(pages->widget(6), form.TabSheet2);
    EXPECT_EQ(pages->tabText(0), u"Ostrevan"_s);
    EXPECT_EQ(pages->tabText(1), u"搜索引擎抓取日志"_s);
    EXPECT_EQ(pages->tabText(2), u"抓取统计"_s);
    EXPECT_EQ(pages->tabText(3), u"抓取网址"_s);
    EXPECT_EQ(pages->tabText(4), u"robots协议"_s);
    EXPECT_EQ(pages->tabText(5), u"来源分析"_s);
    EXPECT_EQ(pages->tabText(6), u"关于"_s);
    EXPECT_EQ(pages->currentIndex(), 0);

    EXPECT_EQ(form.Edit_FID->text(), u"0"_s);
    EXPECT_EQ(form.Edit_EID->text(), u"100"_s);
    EXPECT_TRUE(form.Edit_SearchKey->text().isEmpty());
    QComboBox *crawlers = form.ComboBoxSpiderName;
    EXPECT_FALSE(crawlers->isEditable());
    // The five of the first form first, then the crawlers added later: search engines (Google's and
    // Bing's other crawlers after those that had their places), then AI crawlers.
    const QStringList items { u"百度搜索"_s, u"谷歌搜索"_s, u"搜狗搜索"_s, u"360搜索"_s, u"必应搜索"_s,
                              u"神马搜索"_s, u"头条搜索"_s, u"华为花瓣搜索"_s, u"搜狗其他蜘蛛"_s,
                              u"DuckDuckGo搜索"_s, u"Yandex搜索"_s, u"谷歌其他爬虫"_s, u"必应其他爬虫"_s,
                              u"OpenAI GPTBot"_s };
    ASSERT_GT(crawlers->count(), items.size());
    for (int i = 0; i < items.size(); ++i)
        EXPECT_EQ(crawlers->itemText(i), items[i]);
    EXPECT_EQ(crawlers->currentText(), u"百度搜索"_s);
    EXPECT_EQ(form.Label1->text(), u"ostrevan.example"_s);

    EXPECT_EQ(statusTexts(), QStringList({ QString(), QString(), QString() }));
    for (QTableView *table : { form.ListView1, form.ListView2 }) {
        EXPECT_TRUE(table->model() == nullptr || table->model()->rowCount() == 0);
        EXPECT_TRUE(table->horizontalHeader()->isHidden());
        EXPECT_FALSE(table->showGrid());
        // The window's font, drawn without kerning.
        EXPECT_EQ(table->font().family(), form.font().family());
        EXPECT_EQ(table->font().pixelSize(), form.font().pixelSize());
        EXPECT_TRUE(table->font().styleStrategy() & QFont::PreferNoShaping);
    }
    EXPECT_EQ(form.LogLines, nullptr);
    EXPECT_TRUE(form.FieldNames.isEmpty());
    EXPECT_TRUE(form.LogFileName.isEmpty());

    // The hidden group never shows, yet holds the version text.
    EXPECT_FALSE(form.GroupBox3->isVisible());
    EXPECT_FALSE(form.Button_ChuShiHua->isVisible());
    EXPECT_EQ(form.Edit_SoftVer->text(), u"1.03.20150427"_s);

    // Client area below the menu bar.
    EXPECT_EQ(form.width(), 987);
    EXPECT_EQ(form.height() - form.MainMenu1->height(), 727);
    EXPECT_EQ(form.GroupBox4->height(), 57);
    EXPECT_EQ(form.GroupBox5->height(), 57);
}

TEST_F(Window, MenusHoldTheirEntriesWithoutShortcuts)
{
    EXPECT_EQ(form.MainMenu1->actions(), QList<QAction *>({ form.N1->menuAction(), form.N3->menuAction() }));
    EXPECT_EQ(form.N1->title(), u" 文 件 "_s);
    EXPECT_EQ(form.N3->title(), u" 关 于 "_s);
    EXPECT_EQ(form.N1->actions(), QList<QAction *>({ form.IIS1, form.LoadLogs1, form.ExportTable1, form.N2, form.CustomCrawlers1 }));
    EXPECT_EQ(form.N3->actions(), QList<QAction *>({ form.N4 }));
    EXPECT_EQ(form.IIS1->text(), u"加载IIS日志文件"_s);
    EXPECT_EQ(form.LoadLogs1->text(), u"加载多个日志文件..."_s);
    EXPECT_EQ(form.N2->text(), u"退出"_s);
    EXPECT_EQ(form.N4->text(), u"软件升级"_s);
    EXPECT_EQ(form.CustomCrawlers1->text(), u"自定义爬虫..."_s);
    for (QAction *entry : { form.IIS1, form.LoadLogs1, form.N2, form.N4, form.CustomCrawlers1 })
        EXPECT_TRUE(entry->shortcuts().isEmpty()) << entry->text().toStdString();
}

TEST_F(Window, EveryComponentCarriesItsNameAndEveryControlAnAccessibleName)
{
    const char *const names[] = {
        "StatusBar1", "PageControl1", "TabSheet1", "TabSheet2", "Label1", "GroupBox1", "ListView1", "MainMenu1",
        "N1", "IIS1", "TabSheet3", "GroupBox2", "ListView2", "GroupBox3", "Button_ShuaXin", "GroupBox4",
        "Edit_SoftVer", "GroupBox5", "Edit_FID", "Edit_EID", "ButtonReadID", "Label2", "ComboBoxSpiderName",
        "Button_ReadSpider", "Label3", "Button_ChuShiHua", "Edit_SearchKey", "Button3", "Label4", "Button5",
        "Button6", "N2", "N3", "N4",
    };
    for (const char *name : names)
        EXPECT_NE(form.findChild<QObject *>(QString::fromLatin1(name)), nullptr) << name;

    // Controls that a screen reader reaches: a label's name is the text it shows, a button's name
    // contains its caption, and a control without a caption of its own has a name given to it.
    QList<QWidget *> controls;
    for (QWidget *widget : form.findChildren<QWidget *>()) {
        if (widget->objectName().isEmpty() || widget->objectName().startsWith(u"qt_"_s))
            continue; // Qt's own parts of its widgets
        if (qobject_cast<QLineEdit *>(widget) || qobject_cast<QComboBox *>(widget)
            || qobject_cast<QAbstractButton *>(widget) || qobject_cast<QTableView *>(widget)
            || qobject_cast<QLabel *>(widget))
            controls.append(widget);
    }
    EXPECT_GE(controls.size(), 22);
    for (QWidget *control : controls) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(accessible, nullptr) << control->objectName().toStdString();
        const QString name = accessible->text(QAccessible::Name);
        if (auto *label = qobject_cast<QLabel *>(control))
            EXPECT_EQ(name, label->text()) << control->objectName().toStdString();
        else if (auto *button = qobject_cast<QAbstractButton *>(control))
            EXPECT_TRUE(name.contains(button->text())) << control->objectName().toStdString();
        else
            EXPECT_FALSE(name.isEmpty()) << control->objectName().toStdString();
    }
}

// A screen reader hears what the status panels show, and hears what each is for as its description.
TEST_F(Window, StatusPanelsSpeakTheirTexts)
{
    auto spoken = [this](QAccessible::Text kind) {
        QStringList texts;
        for (int i = 0; i < 3; ++i)
            texts.append(QAccessible::queryAccessibleInterface(form.statusPanel(i))->text(kind));
        return texts;
    };
    const QStringList descriptions { u"加载进度"_s, u"日志行数"_s, u"查询结果"_s };
    EXPECT_EQ(spoken(QAccessible::Name), QStringList({ QString(), QString(), QString() }));
    EXPECT_EQ(spoken(QAccessible::Description), descriptions);

    load(realLog(BotsLog));
    EXPECT_EQ(spoken(QAccessible::Name), QStringList({ u"日志文件加载完毕..."_s, u"日志共250条"_s, u"加载日志共64条"_s }));
    EXPECT_EQ(spoken(QAccessible::Description), descriptions);

    QTemporaryDir folder;
    load(folder.filePath(u"missing.log"_s));
    EXPECT_EQ(boxes.errors.size(), 1);
    EXPECT_EQ(spoken(QAccessible::Name), statusTexts());
    EXPECT_EQ(spoken(QAccessible::Description), descriptions);
}

TEST_F(Window, LoadsALogChosenInTheDialog)
{
    // Runs inside the load's first processing of events: the progress text must be up by then.
    QString progressDuringRead;
    QMetaObject::invokeMethod(
            &form, [&] { progressDuringRead = form.statusPanel(0)->text(); }, Qt::QueuedConnection);

    const QString path = realLog(BotsLog);
    load(path);

    EXPECT_EQ(progressDuringRead, u"正在加载日志文件..."_s);
    EXPECT_EQ(statusTexts(), QStringList({ u"日志文件加载完毕..."_s, u"日志共250条"_s, u"加载日志共64条"_s }));
    ASSERT_NE(form.LogLines, nullptr);
    EXPECT_EQ(form.LogLines->lineCount(), 250);
    EXPECT_EQ(form.LogFileName, path);
    ASSERT_EQ(form.FieldNames.size(), 17);
    EXPECT_EQ(form.FieldNames.first(), u"date"_s);
    EXPECT_EQ(form.FieldNames.last(), u"time-taken"_s);
    EXPECT_EQ(boxes.fileDialogsOpened, 1);
    EXPECT_TRUE(boxes.errors.isEmpty());
    EXPECT_TRUE(boxes.informations.isEmpty());
}

TEST_F(Window, CancellingTheDialogChangesNothing)
{
    const QStringList quiet { QString(), QString(), QString() };
    load(QString());
    EXPECT_EQ(form.LogLines, nullptr);
    EXPECT_EQ(statusTexts(), quiet);

    load(realLog(BotsLog));
    const LogStorePtr loaded = form.LogLines;
    const QStringList names = form.FieldNames;
    const QStringList status = statusTexts();
    load(QString());

    EXPECT_EQ(form.LogLines, loaded);
    EXPECT_EQ(form.FieldNames, names);
    EXPECT_EQ(form.LogFileName, realLog(BotsLog));
    EXPECT_EQ(statusTexts(), status);
    EXPECT_EQ(boxes.fileDialogsOpened, 3);
    EXPECT_TRUE(boxes.errors.isEmpty());
}

TEST_F(Window, AFailedLoadKeepsTheLoadedLogAndShowsOneErrorBox)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString missing = folder.filePath(u"missing.log"_s);
    const QString short3 = folder.filePath(u"three-lines.log"_s);
    {
        QFile file(short3);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#Software: x\r\n#Version: 1.0\r\n#Date: 2026-12-01\r\n");
    }
    struct Case { QString path; QString shown; };
    const Case cases[] = {
        { missing, u"Cannot open file \"%1\". %2."_s.arg(missing, QString::fromLocal8Bit(std::strerror(ENOENT))) },
        { short3, u"List index out of bounds (0)"_s },
        { folder.path(), u"Cannot open file \"%1\". %2."_s.arg(folder.path(), QString::fromLocal8Bit(std::strerror(EISDIR))) },
    };

    load(realLog(BotsLog));
    const LogStorePtr loaded = form.LogLines;
    const QStringList names = form.FieldNames;
    const QStringList status = statusTexts();
    for (const Case &c : cases) {
        boxes.errors.clear();
        load(c.path);
        EXPECT_EQ(boxes.errors, QStringList { c.shown });
        EXPECT_EQ(form.LogLines, loaded);
        EXPECT_EQ(form.FieldNames, names);
        EXPECT_EQ(form.LogFileName, realLog(BotsLog));
        EXPECT_EQ(statusTexts(), status) << "the progress text goes back to what it was";
    }
}

// A path typed into the real load dialog is taken as it stands, even when no such file exists: the
// load tries it and the error box says why it cannot open it. The menu entry for several files
// uses the other dialog.
TEST_F(Window, APathTypedIntoTheRealLoadDialogReachesTheErrorBox)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString missingFile = folder.filePath(u"missing.log"_s);
    const QString inMissingFolder = folder.filePath(u"gone/u_ex261201.log"_s);
    load(realLog(BotsLog));
    const LogStorePtr loaded = form.LogLines;
    ASSERT_NE(loaded, nullptr);
    boxes.realLoadDialog = true;

    for (const QString &typed : { missingFile, inMissingFolder }) {
        bool openEnabled = false;
        QTimer typist;
        typist.setInterval(10);
        QObject::connect(&typist, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            typist.stop();
            auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
            auto *buttons = dialog->findChild<QDialogButtonBox *>(u"buttonBox"_s);
            if (!name || !buttons || !buttons->button(QDialogButtonBox::Open)) {
                ADD_FAILURE() << "the dialog has no name field or no open button";
                dialog->reject();
                return;
            }
            name->setText(typed);
            openEnabled = buttons->button(QDialogButtonBox::Open)->isEnabled();
            buttons->button(QDialogButtonBox::Open)->click();
            // A dialog that refused the name would still be open: close it, so the test ends.
            QTimer::singleShot(1000, dialog, &QDialog::reject);
        });
        typist.start();
        form.IIS1->trigger();
        EXPECT_TRUE(openEnabled) << typed.toStdString();
        EXPECT_EQ(boxes.errors, QStringList { u"Cannot open file \"%1\". %2."_s.arg(typed, QString::fromLocal8Bit(std::strerror(ENOENT))) });
        EXPECT_EQ(form.LogLines, loaded);
        EXPECT_EQ(form.LogFileName, realLog(BotsLog));
        boxes.errors.clear();
    }
}

TEST_F(Window, TheUpdateCommandHandsTheAddressToTheBrowserUnchanged)
{
    form.PageControl1->setCurrentIndex(1);
    form.N4->trigger();
    form.N4->trigger();

    const QString expected = u"https://ostrevan.example/?qq=Kestova1.03.20150427"_s;
    EXPECT_EQ(boxes.browserAddresses, QStringList({ expected, expected }));
    EXPECT_EQ(expected.count(u'?'), 1);
    const QUrl url(expected);
    EXPECT_EQ(url.query(), u"qq=Kestova1.03.20150427"_s);
    EXPECT_EQ(QString::fromLatin1(url.toEncoded()), expected) << "the browser gets the address as built";
    EXPECT_EQ(form.PageControl1->currentIndex(), 1);
    EXPECT_TRUE(boxes.errors.isEmpty());
    EXPECT_TRUE(boxes.informations.isEmpty());
}

TEST_F(Window, ExitClosesTheWindowWithoutAQuestion)
{
    load(realLog(BotsLog));
    form.show();
    form.N2->trigger();

    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(boxes.informations.isEmpty());
    EXPECT_TRUE(boxes.errors.isEmpty());
}

} // namespace
