#include "FakeDialogs.h"
#include "TestLogs.h"

#include "ui/form/Unit1.h"
#include "ui/report/CrawlerReportModel.h"
#include "ui/report/CrawlerReportPage.h"
#include "ui/tables/ItemTableActions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <string>

using namespace Qt::StringLiterals;

namespace {

using namespace TestLogs;

// Two Baidu records, one Google record; a URL with a comma.
const std::string ReportLog =
        Header3 + "#Fields: date time c-ip cs-uri-stem sc-status sc-bytes time-taken cs(User-Agent)\r\n"
        "2026-12-01 10:00:00 1.1.1.1 /a,b 200 1024 10 Baiduspider/2.0\r\n"
        "2026-12-01 11:00:00 1.1.1.2 /a,b 404 1024 30 Baiduspider/2.0\r\n"
        "2026-12-01 12:00:00 1.1.1.1 /c 200 1024 20 Baiduspider/2.0\r\n"
        "2026-12-02 00:30:00 2.2.2.2 /d 200 2048 40 Googlebot/2.1\r\n"
        "2026-12-02 01:00:00 9.9.9.9 /z 200 1 1 Mozilla/5.0\r\n";

class ItemTableActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        page->setLocalZone(QTimeZone(8 * 3600));
        const QString path = folder.filePath(u"test.log"_s);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(ReportLog.data(), qint64(ReportLog.size()));
        file.close();
        boxes.logFileAnswers.push_back(path);
        form.IIS1->trigger();
        page->ButtonReport->click();
        ASSERT_TRUE(page->waitForReport());
        form.PageControl1->setCurrentWidget(page);
    }

    static void selectRows(QTableView *table, std::initializer_list<int> rows)
    {
        table->clearSelection();
        for (const int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Row `row` of the summary as the view shows it, tab-separated.
    QString summaryRow(int row) const
    {
        QStringList cells;
        for (int c = 0; c < page->summaryModel()->columnCount(); ++c)
            cells.append(page->summaryModel()->index(row, c).data().toString());
        return cells.join(u'\t');
    }

    static QByteArray contentOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir folder;
    FakeDialogs boxes;
    TForm1 form;
    CrawlerReportPage *page = form.ReportPage;
};

TEST_F(ItemTableActionsTest, TheReportsTablesCopySelectedRowsWithAndWithoutCaptions)
{
    QTableView *summary = page->SummaryTable;
    ItemTableActions *actions = ItemTableActions::of(summary);
    ASSERT_NE(actions, nullptr);
    EXPECT_EQ(summary->actions(), QList<QAction *>({ actions->copyAction, actions->copyWithCaptionsAction,
                                                     actions->exportAction }));
    EXPECT_EQ(actions->copyAction->text(), u"复制"_s);
    EXPECT_EQ(actions->copyWithCaptionsAction->text(), u"复制（含列名）"_s);
    EXPECT_EQ(actions->exportAction->text(), u"导出..."_s);
    EXPECT_EQ(summary->selectionMode(), QAbstractItemView::ExtendedSelection);

    // Google (row 1) and Baidu (row 0), selected in that order, copy in the table's order.
    selectRows(summary, { 1, 0 });
    summary->setFocus();
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(summary, &copy);
    const QString rows = summaryRow(0) + u'\n' + summaryRow(1) + u'\n';
    EXPECT_TRUE(rows.startsWith(u"百度搜索\t搜索引擎\t3\t60.00%\t2\t2\t2\t0\t1\t0\t3.00 KB\t20.0\t2026-12-01 18:00:00\t2026-12-01 20:00:00"_s)) << rows.toStdString();
    EXPECT_EQ(QApplication::clipboard()->text(), rows);
    actions->copyWithCaptionsAction->trigger();
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith(u"搜索引擎\t类型\t抓取次数\t占全部记录\t网址数\tIP数\t2xx\t"_s));
    EXPECT_TRUE(QApplication::clipboard()->text().endsWith(u"\n"_s + rows));
    EXPECT_EQ(QApplication::clipboard()->text().count(u'\n'), 3);

    // The top list of Baidu: URLs whole, with their commas, counts after a tab.
    selectRows(summary, { 0 });
    QTableView *top = page->TopUrlTable;
    ASSERT_EQ(top->model()->rowCount(), 2);
    top->selectAll();
    ItemTableActions::of(top)->copyAction->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), u"/a,b\t2\n/c\t1\n"_s);
    ItemTableActions::of(top)->copyWithCaptionsAction->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(),
              top->model()->headerData(0, Qt::Horizontal).toString() + u'\t'
                      + top->model()->headerData(1, Qt::Horizontal).toString() + u"\n/a,b\t2\n/c\t1\n"_s);
    ASSERT_NE(ItemTableActions::of(page->ErrorUrlTable), nullptr);
}

TEST_F(ItemTableActionsTest, TheMenuExportsTheSummaryOfTheReportPage)
{
    const QString path = folder.filePath(u"summary.csv"_s);
    boxes.exportFileAnswers.push_back(path);
    form.ExportTable1->trigger();
    EXPECT_TRUE(boxes.errors.isEmpty());
    EXPECT_TRUE(boxes.informations.isEmpty());
    const QByteArray bytes = contentOf(path);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    ASSERT_TRUE(bytes.endsWith("\r\n"));
    QList<QByteArray> lines = bytes.mid(3).split('\n');
    lines.removeLast();
    const int rows = page->summaryModel()->rowCount();
    ASSERT_EQ(lines.size(), rows + 1);
    // The columns of the report as built here; later checks append columns of their own after them.
    const QList<QByteArray> expected {
        "搜索引擎,类型,抓取次数,占全部记录,网址数,IP数,2xx,3xx,4xx,5xx,流量,平均耗时(毫秒),首次抓取,最近抓取",
        "百度搜索,搜索引擎,3,60.00%,2,2,2,0,1,0,3.00 KB,20.0,2026-12-01 18:00:00,2026-12-01 20:00:00",
        "谷歌搜索,搜索引擎,1,20.00%,1,1,1,0,0,0,2.00 KB,40.0,2026-12-02 08:30:00,2026-12-02 08:30:00",
    };
    for (int i = 0; i < int(expected.size()); ++i) {
        EXPECT_TRUE(lines[i].endsWith('\r')) << i;
        const QByteArray line = lines[i].chopped(1);
        EXPECT_TRUE(line == expected[i] || line.startsWith(expected[i] + ',')) << line.toStdString();
    }
    EXPECT_TRUE(lines.last().startsWith("合计,,4,80.00%,")) << lines.last().toStdString();
    EXPECT_EQ(form.statusPanel(2)->text(), u"已导出%1条到%2"_s.arg(rows).arg(path));

    // The context menu's entry of a top list writes that list; a cancelled dialog writes nothing.
    boxes.exportFileAnswers.push_back(QString());
    ItemTableActions::of(page->TopUrlTable)->exportAction->trigger();
    const QString top = folder.filePath(u"top.csv"_s);
    boxes.exportFileAnswers.push_back(top);
    ItemTableActions::of(page->TopUrlTable)->exportAction->trigger();
    EXPECT_TRUE(contentOf(top).endsWith("\r\n\"/a,b\",2\r\n/c,1\r\n/d,1\r\n")) << contentOf(top).toStdString();
    EXPECT_TRUE(boxes.exportFileAnswers.empty());
}

TEST_F(ItemTableActionsTest, AFailedExportShowsTheErrorBoxAndKeepsTheExistingFile)
{
    const QString existing = folder.filePath(u"keep.csv"_s);
    {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    const QString before = form.statusPanel(2)->text();
    boxes.exportFileAnswers.push_back(folder.path());
    form.ExportTable1->trigger();
    boxes.exportFileAnswers.push_back(existing + u"/out.csv"_s);
    ItemTableActions::of(page->ErrorUrlTable)->exportAction->trigger();
    EXPECT_EQ(boxes.errors,
              QStringList({ u"Cannot write file \"%1\". Is a directory."_s.arg(folder.path()),
                            u"Cannot write file \"%1/out.csv\". %2."_s.arg(existing, QString::fromLocal8Bit(std::strerror(ENOTDIR))) }));
    EXPECT_EQ(contentOf(existing), QByteArray("old"));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({ u"keep.csv"_s, u"test.log"_s }));
    EXPECT_EQ(form.statusPanel(2)->text(), before);
}

TEST(ItemTableActions, AModelsWholeTextWinsOverTheTextItShows)
{
    QStandardItemModel model(2, 2);
    model.setHorizontalHeaderLabels({ u"网址"_s, u"次数"_s });
    model.setItem(0, 0, new QStandardItem(u"/long…"_s));
    model.item(0, 0)->setData(u"/long/path/whole"_s, ItemTableActions::WholeTextRole);
    model.setItem(0, 1, new QStandardItem(u"7"_s));
    model.setItem(1, 0, new QStandardItem(u"/short"_s));
    QTableView table;
    table.setModel(&model);
    auto *actions = new ItemTableActions(&table);
    EXPECT_EQ(ItemTableActions::of(&table), actions);
    table.setColumnHidden(1, true);
    table.selectAll();
    actions->copyWithCaptionsAction->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), u"网址\n/long/path/whole\n/short\n"_s);
}

} // namespace
