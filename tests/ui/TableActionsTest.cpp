#include "FakeDialogs.h"
#include "TestLogs.h"

#include "ui/common/UiTexts.h"
#include "ui/form/Unit1.h"
#include "ui/tables/LogTableModel.h"
#include "ui/tables/TableActions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <string>

using namespace Qt::StringLiterals;

namespace {

using namespace TestLogs;

// Five records: field 0 names the record, time-taken holds numbers and "-", the query holds text
// with a comma, a quote and Chinese.
const std::string SortLog = Header3 + "#Fields: date time-taken cs-uri-query\r\n"
                            "r0 15 q=b\r\n"
                            "r1 - q=\"quoted\"\r\n"
                            "#Date: between\r\n"
                            "r2 3 q=中文,x\r\n"
                            "r3 15 Baiduspider\r\n"
                            "r4 200 q=a\r\n";

class TableActionsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    void loadBytes(const std::string &bytes)
    {
        const QString path = folder.filePath(u"test.log"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), qint64(bytes.size()));
        file.close();
        boxes.logFileAnswers.push_back(path);
        form.IIS1->trigger();
    }

    // Clicks the caption of `column` of `table` and waits until the sort has landed.
    void clickCaption(QTableView *table, int column)
    {
        Q_EMIT table->horizontalHeader()->sectionClicked(column);
        waitIdle(table);
    }

    static TableActions *actionsOf(QTableView *table)
    {
        return table == Form1->ListView1 ? Form1->ListView1Actions : Form1->ListView2Actions;
    }

    static void waitIdle(QTableView *table)
    {
        QElapsedTimer clock;
        clock.start();
        while (actionsOf(table)->busy() && clock.elapsed() < 20'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_FALSE(actionsOf(table)->busy());
    }

    static QStringList captions(QTableView *table)
    {
        QStringList result;
        for (int r = 0; r < table->model()->rowCount(); ++r)
            result.append(table->model()->index(r, 0).data().toString());
        return result;
    }

    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir folder;
    FakeDialogs boxes;
    TForm1 form;
};

TEST_F(TableActionsTest, SortsByNumbersThenReversesThenBackToLogOrder)
{
    loadBytes(SortLog);
    QTableView *table = form.ListView1;
    QHeaderView *header = table->horizontalHeader();
    ASSERT_EQ(captions(table), QStringList({ u"r0"_s, u"r1"_s, u"r2"_s, u"r3"_s, u"r4"_s }));
    EXPECT_FALSE(header->isSortIndicatorShown());

    // "-" first, equal numbers in log order; then reversed, still stable; then the log's order.
    clickCaption(table, 1);
    EXPECT_EQ(captions(table), QStringList({ u"r1"_s, u"r2"_s, u"r0"_s, u"r3"_s, u"r4"_s }));
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    clickCaption(table, 1);
    EXPECT_EQ(captions(table), QStringList({ u"r4"_s, u"r0"_s, u"r3"_s, u"r2"_s, u"r1"_s }));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    clickCaption(table, 1);
    EXPECT_EQ(captions(table), QStringList({ u"r0"_s, u"r1"_s, u"r2"_s, u"r3"_s, u"r4"_s }));
    EXPECT_FALSE(header->isSortIndicatorShown());

    // Text as UTF-8 bytes: "B" < "q=" and after "q=": '"' < 'a' < 'b' < '中'.
    clickCaption(table, 2);
    EXPECT_EQ(captions(table), QStringList({ u"r3"_s, u"r1"_s, u"r4"_s, u"r0"_s, u"r2"_s }));
    // Another column starts ascending again; the caption column sorts too.
    clickCaption(table, 0);
    clickCaption(table, 0);
    EXPECT_EQ(captions(table), QStringList({ u"r4"_s, u"r3"_s, u"r2"_s, u"r1"_s, u"r0"_s }));
    EXPECT_EQ(form.statusPanel(2)->text(), u"加载日志共5条"_s);
}

// A second click while a sort runs replaces it: the replaced sort, landing first, leaves the
// panel to the one that runs, and the last one puts back what the panel said before either.
TEST_F(TableActionsTest, AReplacedSortLeavesThePanelToTheSortThatRuns)
{
    loadBytes(SortLog);
    QTableView *table = form.ListView1;
    TableActions *actions = actionsOf(table);
    const QString before = form.statusPanel(2)->text();
    int ended = 0;
    QString panelAtFirstEnd;
    bool busyAtFirstEnd = false;
    QObject::connect(actions, &TableActions::sortEnded, actions, [&] {
        if (ended++ == 0) {
            panelAtFirstEnd = form.statusPanel(2)->text();
            busyAtFirstEnd = actions->busy();
        }
    });
    Q_EMIT table->horizontalHeader()->sectionClicked(1);
    Q_EMIT table->horizontalHeader()->sectionClicked(2);
    waitIdle(table);
    ASSERT_EQ(ended, 2);
    EXPECT_TRUE(busyAtFirstEnd);
    EXPECT_EQ(panelAtFirstEnd, UiTexts::Sorting);
    EXPECT_EQ(form.statusPanel(2)->text(), before);
    EXPECT_EQ(captions(table), QStringList({ u"r3"_s, u"r1"_s, u"r4"_s, u"r0"_s, u"r2"_s }));
}

TEST_F(TableActionsTest, EditedCaptionTravelsWithItsRowAndANewViewShowsLogOrder)
{
    loadBytes(SortLog);
    QTableView *table = form.ListView1;
    ASSERT_TRUE(table->model()->setData(table->model()->index(4, 0), u"mine"_s));
    clickCaption(table, 1);
    clickCaption(table, 1);
    EXPECT_EQ(captions(table), QStringList({ u"mine"_s, u"r0"_s, u"r3"_s, u"r2"_s, u"r1"_s }));

    form.ButtonReadID->click();
    EXPECT_EQ(captions(table), QStringList({ u"r0"_s, u"r1"_s, u"r2"_s, u"r3"_s, u"r4"_s }));
    EXPECT_FALSE(table->horizontalHeader()->isSortIndicatorShown());

    // A search started while a sort runs wins: the sort's order never shows.
    Q_EMIT table->horizontalHeader()->sectionClicked(2);
    form.Edit_SearchKey->setText(u"q="_s);
    form.Button3->click();
    waitIdle(table);
    EXPECT_EQ(captions(table), QStringList({ u"r0"_s, u"r1"_s, u"r2"_s, u"r4"_s }));
    EXPECT_FALSE(table->horizontalHeader()->isSortIndicatorShown());
}

TEST_F(TableActionsTest, CopiesSelectedRowsWholeWithAndWithoutCaptions)
{
    const std::string longQuery = "q=" + std::string(5000, 'x');
    loadBytes(Header3 + "#Fields: date time-taken cs-uri-query\r\n"
              "r0 15 " + longQuery + "\r\n"
              "r1 - 中文\r\n"
              "r2 3\r\n");
    QTableView *table = form.ListView1;
    ASSERT_EQ(table->model()->rowCount(), 3);
    ASSERT_TRUE(table->model()->setData(table->model()->index(2, 0), u"edited"_s));
    table->setFocus();
    // Ctrl+click style: rows 2 and 0, not 1.
    table->selectionModel()->select(table->model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(table, &copy);
    const QString rows = u"r0\t15\t"_s + QString::fromStdString(longQuery) + u"\nedited\t3\t\n"_s;
    EXPECT_EQ(QApplication::clipboard()->text(), rows);

    form.ListView1Actions->copyWithCaptionsAction->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), u"date\ttime-taken\tcs-uri-query\n"_s + rows);

    // Ctrl+A selects every row.
    QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(table, &all);
    form.ListView1Actions->copyAction->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().count(u'\n'), 3);
    EXPECT_EQ(table->actions(), QList<QAction *>({ form.ListView1Actions->copyAction,
                                                   form.ListView1Actions->copyWithCaptionsAction,
                                                   form.ListView1Actions->exportAction }));
    EXPECT_EQ(form.ListView1Actions->copyAction->text(), u"复制"_s);
    EXPECT_EQ(form.ListView1Actions->copyWithCaptionsAction->text(), u"复制（含列名）"_s);
    EXPECT_EQ(form.ListView1Actions->exportAction->text(), u"导出..."_s);
}

TEST_F(TableActionsTest, ACopyOfMoreRowsThanTheCapTakesTheFirstAndSaysSo)
{
    std::string log = Header3 + "#Fields: a b\r\n";
    const int records = int(TableActions::MaxCopyRows) + 5;
    for (int i = 0; i < records; ++i)
        log += "r" + std::to_string(i) + " x\r\n";
    loadBytes(log);
    form.Edit_SearchKey->setText(u"x"_s);
    form.Button3->click();
    ASSERT_EQ(form.ListView1->model()->rowCount(), records);
    form.ListView1->selectAll();
    form.ListView1Actions->copyAction->trigger();
    const QString text = QApplication::clipboard()->text();
    EXPECT_EQ(text.count(u'\n'), TableActions::MaxCopyRows);
    EXPECT_TRUE(text.startsWith(u"r0\tx\n"_s));
    EXPECT_EQ(form.statusPanel(2)->text(), u"只复制了选中的前100000条（共选中100005条）"_s);
}

TEST_F(TableActionsTest, ExportsTheTableOfThePageShownInItsOrder)
{
    loadBytes(SortLog);
    clickCaption(form.ListView1, 1);
    const QString path = folder.filePath(u"out.csv"_s);
    boxes.exportFileAnswers.push_back(path);
    form.ExportTable1->trigger();
    waitIdle(form.ListView1);
    EXPECT_TRUE(boxes.errors.isEmpty());
    EXPECT_EQ(contentOf(path), QByteArray("\xEF\xBB\xBF"
                                          "date,time-taken,cs-uri-query\r\n"
                                          "r1,-,\"q=\"\"quoted\"\"\"\r\n"
                                          "r2,3,\"q=中文,x\"\r\n"
                                          "r0,15,q=b\r\n"
                                          "r3,15,Baiduspider\r\n"
                                          "r4,200,q=a\r\n"));
    EXPECT_EQ(form.statusPanel(2)->text(), u"已导出5条到%1"_s.arg(path));

    // The crawler page exports its own table, from the context menu as well; a cancelled dialog
    // writes nothing.
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    form.Button_ReadSpider->click();
    boxes.exportFileAnswers.push_back(QString());
    form.ExportTable1->trigger();
    const QString crawler = folder.filePath(u"crawler.csv"_s);
    boxes.exportFileAnswers.push_back(crawler);
    form.ListView2Actions->exportAction->trigger();
    waitIdle(form.ListView2);
    EXPECT_EQ(contentOf(crawler), QByteArray("\xEF\xBB\xBF" "date,time-taken,cs-uri-query\r\nr3,15,Baiduspider\r\n"));

    form.PageControl1->setCurrentWidget(form.TabSheet2);
    form.ExportTable1->trigger();
    EXPECT_EQ(boxes.informations, QStringList { u"当前页面没有表格！"_s });
    EXPECT_TRUE(boxes.exportFileAnswers.empty());
}

// The crawler table before its first query shows no log's rows: it exports and copies its captions
// alone.
TEST_F(TableActionsTest, TheCrawlerTableExportsItsCaptionsBeforeItsFirstQuery)
{
    loadBytes(SortLog);
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    const QString path = folder.filePath(u"empty.csv"_s);
    boxes.exportFileAnswers.push_back(path);
    form.ExportTable1->trigger();
    waitIdle(form.ListView2);
    EXPECT_TRUE(boxes.errors.isEmpty());
    EXPECT_EQ(contentOf(path), QByteArray("\xEF\xBB\xBF" "date,time-taken,cs-uri-query\r\n"));
    EXPECT_EQ(form.statusPanel(2)->text(), u"已导出0条到%1"_s.arg(path));
    form.ListView2Actions->copyWithCaptionsAction->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), u"date\ttime-taken\tcs-uri-query\n"_s);
}

TEST_F(TableActionsTest, AFailedExportShowsTheErrorBoxAndKeepsTheExistingFile)
{
    loadBytes(SortLog);
    // A target below a file can never be created, whoever runs the test.
    const QString existing = folder.filePath(u"keep.csv"_s);
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    boxes.exportFileAnswers.push_back(existing + u"/out.csv"_s);
    form.ExportTable1->trigger();
    waitIdle(form.ListView1);
    boxes.exportFileAnswers.push_back(folder.path());
    form.ExportTable1->trigger();
    waitIdle(form.ListView1);
    EXPECT_EQ(boxes.errors,
              QStringList({ u"Cannot write file \"%1/out.csv\". %2."_s.arg(existing, QString::fromLocal8Bit(std::strerror(ENOTDIR))),
                            u"Cannot write file \"%1\". Is a directory."_s.arg(folder.path()) }));
    EXPECT_EQ(contentOf(existing), QByteArray("old"));
    EXPECT_EQ(form.statusPanel(2)->text(), u"加载日志共5条"_s);
    EXPECT_TRUE(form.ListView1Actions->exportAction->isEnabled());

    // A cancel while the export runs writes nothing and leaves the existing file.
    boxes.exportFileAnswers.push_back(existing);
    form.ExportTable1->trigger();
    EXPECT_FALSE(form.ListView1Actions->exportAction->isEnabled());
    EXPECT_FALSE(form.ListView1Actions->cancelButton->isHidden());
    form.ListView1Actions->cancelButton->click();
    waitIdle(form.ListView1);
    EXPECT_EQ(contentOf(existing), QByteArray("old"));
    EXPECT_EQ(form.statusPanel(2)->text(), u"已取消导出"_s);
    EXPECT_TRUE(form.ListView1Actions->cancelButton->isHidden());
    EXPECT_EQ(boxes.errors.size(), 2);
}

TEST_F(TableActionsTest, SortAndExportWorkOnARealLog)
{
    boxes.logFileAnswers.push_back(realLog("lnav_iis85_many_header_blocks_bots.log"));
    form.IIS1->trigger();
    QTableView *table = form.ListView1;
    const int column = int(form.FieldNames.indexOf(u"time-taken"_s));
    ASSERT_GE(column, 0);
    clickCaption(table, column);
    ASSERT_EQ(table->model()->rowCount(), 64);
    for (int r = 1; r < 64; ++r) {
        EXPECT_LE(table->model()->index(r - 1, column).data().toString().toDouble(),
                  table->model()->index(r, column).data().toString().toDouble());
    }
    const QString path = folder.filePath(u"real.csv"_s);
    boxes.exportFileAnswers.push_back(path);
    form.ExportTable1->trigger();
    waitIdle(table);
    EXPECT_EQ(contentOf(path).count("\r\n"), 65);
    EXPECT_TRUE(boxes.errors.isEmpty());
}

TEST_F(TableActionsTest, ASortedCrawlerTableKeepsItsOrderAndEditsAcrossANewLoad)
{
    // Baidu's rows with times out of order, other rows between them so that the line numbers of
    // the crawler rows are not their row numbers.
    loadBytes(Header3 + "#Fields: date time-taken cs(User-Agent)\r\n"
              "x0 1 Mozilla\r\n"
              "b1 30 Baiduspider\r\n"
              "x2 1 Mozilla\r\n"
              "b3 10 Baiduspider\r\n"
              "#Date: between\r\n"
              "b4 - Baiduspider\r\n"
              "x5 1 Mozilla\r\n"
              "b6 20 Baiduspider\r\n");
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    form.ComboBoxSpiderName->setCurrentIndex(0);
    form.Button_ReadSpider->click();
    QTableView *table = form.ListView2;
    ASSERT_EQ(captions(table), QStringList({ u"b1"_s, u"b3"_s, u"b4"_s, u"b6"_s }));
    form.ListView2Actions->sortByColumn(1);
    waitIdle(table);
    ASSERT_EQ(captions(table), QStringList({ u"b4"_s, u"b3"_s, u"b6"_s, u"b1"_s }));
    ASSERT_TRUE(table->model()->setData(table->model()->index(1, 0), u"edited"_s));
    const auto rowsOf = [table] {
        QStringList rows;
        for (int r = 0; r < table->model()->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->model()->columnCount(); ++c)
                cells.append(table->model()->index(r, c).data().toString());
            rows.append(cells.join(u'|'));
        }
        return rows;
    };
    const QStringList before = rowsOf();
    ASSERT_EQ(before, QStringList({ u"b4|-|Baiduspider"_s, u"edited|10|Baiduspider"_s, u"b6|20|Baiduspider"_s,
                                    u"b1|30|Baiduspider"_s }));
    std::weak_ptr<const LogStore> previous = form.LogLines;

    loadBytes(Header3 + "#Fields: date time-taken cs(User-Agent)\r\nother 5 Mozilla\r\n");
    ASSERT_TRUE(boxes.errors.isEmpty());
    EXPECT_EQ(rowsOf(), before);
    EXPECT_TRUE(table->horizontalHeader()->isSortIndicatorShown());
    EXPECT_TRUE(letGoOf(previous)) << "the previous log is still held " << previous.use_count() << " times";

    // The kept rows sort on: a second click reverses them, the edit still with its row; a third
    // brings back the log's order.
    form.ListView2Actions->sortByColumn(1);
    waitIdle(table);
    EXPECT_EQ(captions(table), QStringList({ u"b1"_s, u"b6"_s, u"edited"_s, u"b4"_s }));
    form.ListView2Actions->sortByColumn(1);
    waitIdle(table);
    EXPECT_EQ(captions(table), QStringList({ u"b1"_s, u"edited"_s, u"b4"_s, u"b6"_s }));
}

} // namespace
