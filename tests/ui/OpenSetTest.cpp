#include "FakeDialogs.h"
#include "TestArchives.h"
#include "TestLogs.h"

#include "ui/common/CommandGuard.h"
#include "ui/form/OpenFiles.h"
#include "ui/form/Unit1.h"
#include "ui/tables/LogTableModel.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using namespace TestLogs;

constexpr int Bing = 4; // the crawler list's entry for bingbot

// A day's log: its own header block and four records, one of them bingbot's.
std::string dayLog(int day)
{
    const std::string date = "2024-03-" + std::to_string(day);
    std::string text = Header3 + Fields4;
    for (int i = 0; i < 4; ++i)
        text += date + " 10.0.0." + std::to_string(i) + " GET "
                + (i == 2 ? "Mozilla/5.0+(compatible;+bingbot/2.0)" : "浏览器/" + std::to_string(i)) + "\r\n";
    return text;
}

QStringList linesOf(const LogStore &store)
{
    QStringList lines;
    for (qint64 i = 0; i < store.lineCount(); ++i)
        lines.append(store.lineText(i));
    return lines;
}

QStringList captionsOf(QTableView *table)
{
    QStringList rows;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        rows.append(table->model()->index(row, 0).data().toString() + u'|'
                    + table->model()->index(row, 3).data().toString());
    return rows;
}

class OpenSet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Selection order, not name order.
        for (int day : { 12, 9, 15, 10, 14, 11, 13 }) {
            const QString name = u"u_ex2403%1.log"_s.arg(day);
            const std::string text = dayLog(day);
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text.data(), qint64(text.size()));
            week.append(file.fileName());
            const QString gz = dir.filePath(name + u".gz"_s);
            TestArchives::write(gz, TestArchives::Kind::Gzip, { { name.toStdString(), text } });
            weekGz.append(gz);
        }
        form.show();
    }

    void loadFromDialog(const QStringList &paths)
    {
        boxes.logFileSetAnswers.push_back(paths);
        form.LoadLogs1->trigger();
    }

    // What the window shows of the loaded log.
    QStringList shown() const
    {
        return QStringList { form.statusPanel(0)->text(), form.statusPanel(1)->text() } + linesOf(*form.LogLines)
                + captionsOf(form.ListView1);
    }

    FakeDialogs boxes;
    TForm1 form;
    QTemporaryDir dir;
    QStringList week;
    QStringList weekGz;
};

TEST_F(OpenSet, AWeekLoadsAlikeFromTheDialogTheCommandLineAndADrop)
{
    loadFromDialog(week);
    ASSERT_TRUE(boxes.errors.isEmpty()) << boxes.errors.join(u'\n').toStdString();
    const QStringList fromDialog = shown();
    EXPECT_EQ(form.statusPanel(0)->text(), u"日志文件加载完毕...（7个文件）"_s);
    // Seven days of four records and six later header blocks of four lines.
    EXPECT_EQ(form.statusPanel(1)->text(), u"日志共52条"_s);
    EXPECT_EQ(form.ListView1->model()->index(0, 0).data().toString(), u"2024-03-9"_s);
    EXPECT_EQ(form.LogFileName, dir.filePath(u"u_ex24039.log"_s));

    // The compressed forms give the same.
    loadFromDialog(weekGz);
    EXPECT_EQ(shown(), fromDialog);

    // The command line, names after "--" taken as they are.
    form.runCommand(&TForm1::Button_ChuShiHuaClick);
    const QStringList argv = QStringList { u"ostrevan"_s, u"--"_s } + week;
    runGuarded([&] { form.openFiles(commandLineFiles(argv, argv)); });
    EXPECT_EQ(shown(), fromDialog);

    // A drop.
    boxes.logFileAnswers.push_back(realLog("brianary_ex031118_iis50_crlf_short_record.log"));
    form.IIS1->trigger();
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : week)
        urls.append(QUrl::fromLocalFile(path));
    urls.append(QUrl::fromLocalFile(dir.path())); // a folder among them is left out
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&form, &drop);
    const QDeadlineTimer deadline(10000);
    while (form.LogLines->lineCount() != 52 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(shown(), fromDialog);
    EXPECT_TRUE(boxes.errors.isEmpty()) << boxes.errors.join(u'\n').toStdString();
}

TEST(CommandLine, FilesAfterQtsOptionsAndEverythingAfterTheDoubleDash)
{
    const QStringList raw { u"ostrevan"_s, u"a b.log"_s, u"-style"_s, u"fusion"_s, u"日志.log"_s, u"--"_s,
                            u"-reverse"_s, u"--"_s, u"-x.log"_s };
    const QStringList afterQt { u"ostrevan"_s, u"a b.log"_s, u"日志.log"_s, u"--"_s, u"--"_s, u"-x.log"_s };
    EXPECT_EQ(commandLineFiles(raw, afterQt),
              QStringList({ u"a b.log"_s, u"日志.log"_s, u"-reverse"_s, u"--"_s, u"-x.log"_s }));
    EXPECT_EQ(commandLineFiles({ u"ostrevan"_s }, { u"ostrevan"_s }), QStringList());
}

TEST_F(OpenSet, ASetWithAMissingFileKeepsThePreviousLog)
{
    loadFromDialog(week);
    const LogStorePtr before = form.LogLines;
    const QStringList shownBefore = shown();
    const QString missing = dir.filePath(u"u_ex240316.log"_s);
    loadFromDialog(week + QStringList { missing });
    ASSERT_EQ(boxes.errors.size(), 1);
    EXPECT_TRUE(boxes.errors.at(0).startsWith(u"Cannot open file \"%1\". "_s.arg(missing))) << boxes.errors.at(0).toStdString();
    EXPECT_EQ(form.LogLines, before);
    EXPECT_EQ(shown(), shownBefore);
}

TEST_F(OpenSet, TheNextLoadReleasesThePreviousLogAndTheCrawlerRowsStayAsText)
{
    loadFromDialog(week);
    form.ComboBoxSpiderName->setCurrentIndex(Bing);
    form.runCommand(&TForm1::Button_ReadSpiderClick);
    QAbstractItemModel *crawlerRows = form.ListView2->model();
    ASSERT_EQ(crawlerRows->rowCount(), 7);
    crawlerRows->setData(crawlerRows->index(1, 0), u"edited"_s);
    const QStringList crawlerBefore = captionsOf(form.ListView2);
    std::weak_ptr<const LogStore> previous = form.LogLines;

    boxes.logFileAnswers.push_back(realLog("lnav_iis85_many_header_blocks_bots.log"));
    form.IIS1->trigger();
    ASSERT_TRUE(boxes.errors.isEmpty());
    EXPECT_TRUE(letGoOf(previous)) << "the previous log is still held " << previous.use_count() << " times";
    EXPECT_EQ(captionsOf(form.ListView2), crawlerBefore);
    EXPECT_EQ(crawlerBefore.at(1).section(u'|', 0, 0), u"edited"_s);
    // The crawler query runs anew on the log now loaded.
    form.runCommand(&TForm1::Button_ReadSpiderClick);
    EXPECT_EQ(static_cast<LogTableModel *>(crawlerRows)->store(), form.LogLines);
}

TEST_F(OpenSet, WhileALoadRunsCommandsUseThePreviousLogAndASecondLoadIsRefused)
{
    loadFromDialog(week);
    const LogStorePtr before = form.LogLines;

    // A log big enough that its load is still running when the window's events come round.
    std::string big = Header3 + Fields4;
    while (big.size() < 48u * 1024 * 1024)
        big += "2024-03-16 10.0.0.1 GET Mozilla/5.0+(compatible;+bingbot/2.0)+padding+padding+padding\r\n";
    const QString bigPath = dir.filePath(u"u_ex240316.log"_s);
    {
        QFile file(bigPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(big.data(), qint64(big.size()));
    }
    big = std::string();

    bool sawLoading = false;
    QString progressText;
    LogStorePtr rangeStore;
    QTimer::singleShot(0, &form, [&] {
        sawLoading = form.loading();
        progressText = form.statusPanel(0)->text();
        form.IIS1->trigger();
        form.runCommand(&TForm1::ButtonReadIDClick);
        rangeStore = static_cast<LogTableModel *>(form.ListView1->model())->store();
    });
    const int dialogsBefore = boxes.fileDialogsOpened;
    loadFromDialog({ bigPath });
    ASSERT_TRUE(sawLoading) << "the load ended before the window's events came round";
    EXPECT_TRUE(progressText.startsWith(u"正在加载日志文件..."_s)) << progressText.toStdString();
    EXPECT_EQ(boxes.informations, QStringList { u"正在加载日志文件，请稍候！"_s });
    EXPECT_EQ(boxes.fileDialogsOpened, dialogsBefore + 1);
    EXPECT_EQ(rangeStore, before);
    EXPECT_NE(form.LogLines, before);
    EXPECT_EQ(form.statusPanel(0)->text(), u"日志文件加载完毕..."_s);
}

} // namespace
