#include "FakeDialogs.h"
#include "TestLogs.h"

#include "ui/form/Unit1.h"
#include "ui/report/CrawlerReportModel.h"
#include "ui/report/CrawlerReportPage.h"

#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QValueAxis>

#include <algorithm>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// The built-in crawlers, which these cases count on.
const CrawlerTable BuiltIns;

using namespace TestLogs;

// Columns of the summary table.
enum Column { Name, Kind, Records, Share, Urls, Ips, S2xx, S3xx, S4xx, S5xx, Traffic, AverageMs, First, Last };

const std::string KnownLog =
        Header3 + "#Fields: date time c-ip cs-method cs-uri-stem sc-status sc-bytes time-taken cs(User-Agent)\r\n"
        "2026-12-01 23:50:00 1.1.1.1 GET /a 200 1000 10 Baiduspider/2.0\r\n"
        "2026-12-02 00:10:00 1.1.1.2 GET /b 404 500 30 baiduSPIDER\r\n"
        "2026-12-02 01:00:00 1.1.1.1 GET /a 301 0 20 Mozilla+Baiduspider\r\n"
        "2026-12-02 02:00:00 2.2.2.2 GET /googlebot.html 200 2048 - Mozilla/5.0\r\n"
        "2026-12-02 03:00:00 3.3.3.3 GET /x 503 100 40 Sogou+Pic+Spider;Sogou+News+Spider\r\n"
        "2026-12-02 04:00:00 3.3.3.3 GET /b 404 100 50 Sogou+web+spider;Baiduspider\r\n"
        "#Remark: Baiduspider Googlebot\r\n"
        "2026-12-02 05:00:00 9.9.9.9 GET /z 200 1 1 Mozilla/5.0\r\n"
        "2026-12-03 06:00:00 4.4.4.4 GET /bingbot - - - YisouSpider PetalBot Bytespider 360Spider\r\n";

class ReportPage : public ::testing::Test
{
protected:
    ReportPage() { page->setLocalZone(QTimeZone(8 * 3600)); }

    void loadBytes(const std::string &bytes, const QString &name = u"test.log"_s)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), qint64(bytes.size()));
        file.close();
        load(path);
    }

    void load(const QString &path)
    {
        boxes.logFileAnswers.push_back(path);
        form.IIS1->trigger();
    }

    void report()
    {
        page->ButtonReport->click();
        ASSERT_TRUE(page->waitForReport());
    }

    QString cell(int row, int column) const
    {
        return page->summaryModel()->index(row, column).data().toString();
    }

    // The values of the bars of the hour chart, summed over its sets.
    std::vector<double> hourBars() const
    {
        std::vector<double> bars(24, 0.0);
        for (QAbstractSeries *series : page->HourChart->chart()->series()) {
            for (const QBarSet *set : static_cast<QStackedBarSeries *>(series)->barSets()) {
                for (int h = 0; h < set->count() && h < 24; ++h)
                    bars[size_t(h)] += set->at(h);
            }
        }
        return bars;
    }

    QString panel2() const { return form.statusPanel(2)->text(); }

    QTemporaryDir folder;
    FakeDialogs boxes;
    TForm1 form;
    CrawlerReportPage *page = form.ReportPage;
};

TEST_F(ReportPage, WithoutALogSaysSo)
{
    page->ButtonReport->click();
    EXPECT_EQ(boxes.informations, QStringList { u"请加载日志文件！"_s });
    EXPECT_FALSE(page->isRunning());
    EXPECT_EQ(page->summaryModel()->rowCount(), 0);
}

TEST_F(ReportPage, EachCrawlerCountsWhatItsFilterShows)
{
    loadBytes(KnownLog);
    report();
    EXPECT_EQ(panel2(), u"统计完毕，抓取共7条"_s);
    ASSERT_EQ(page->summaryModel()->rowCount(), int(BuiltIns.size()) + 1);
    for (int c = 0; c < int(BuiltIns.size()); ++c) {
        form.ComboBoxSpiderName->setCurrentIndex(c);
        form.Button_ReadSpider->click();
        EXPECT_EQ(cell(c, Name), form.ComboBoxSpiderName->currentText());
        EXPECT_EQ(cell(c, Records), QString::number(form.ListView2->model()->rowCount())) << c;
    }
    EXPECT_TRUE(boxes.errors.isEmpty());

    // Baidu: 4 of the 8 records, 1600 bytes, times 10, 30, 20, 50; shown at UTC+08:00.
    const QStringList baidu { u"百度搜索"_s, u"搜索引擎"_s, u"4"_s, u"50.00%"_s, u"2"_s, u"3"_s, u"1"_s, u"1"_s, u"2"_s, u"0"_s,
                              u"1.56 KB"_s, u"27.5"_s, u"2026-12-02 07:50:00"_s, u"2026-12-02 12:00:00"_s };
    for (int column = 0; column < baidu.size(); ++column)
        EXPECT_EQ(cell(0, column), baidu[column]) << column;
    EXPECT_EQ(cell(1, AverageMs), u"—"_s); // Google's one record has no time
    EXPECT_EQ(cell(4, S2xx), u"0"_s);      // Bing's record has no status
    const int all = int(BuiltIns.size());
    EXPECT_EQ(cell(all, Name), u"合计"_s);
    EXPECT_EQ(cell(all, Records), u"7"_s);
    EXPECT_EQ(cell(all, Share), u"87.50%"_s);
    EXPECT_EQ(cell(all, Traffic), u"3.66 KB"_s);

    // The whole is selected first; the lists follow the selected row.
    EXPECT_EQ(page->topUrlModel()->rowCount(), 5);
    page->SummaryTable->selectRow(0);
    ASSERT_EQ(page->topUrlModel()->rowCount(), 2);
    EXPECT_EQ(page->topUrlModel()->firstCell(0), u"/a"_s);
    ASSERT_EQ(page->errorUrlModel()->rowCount(), 1);
    EXPECT_EQ(page->errorUrlModel()->index(0, 1).data().toString(), u"404"_s);
}

TEST_F(ReportPage, TimesFollowTheZoneAndTheUtcSwitch)
{
    loadBytes(KnownLog);
    report();
    EXPECT_EQ(page->ZoneLabel->text(), u"时间：UTC+08 (UTC+08:00)"_s);
    page->SummaryTable->selectRow(0);
    std::vector<double> expected(24, 0.0);
    for (const int h : { 7, 8, 9, 12 })
        expected[size_t(h)] = 1;
    EXPECT_EQ(hourBars(), expected);

    page->UtcSwitch->setChecked(true);
    EXPECT_EQ(page->ZoneLabel->text(), u"时间：协调世界时 (UTC+00:00)"_s);
    EXPECT_EQ(cell(0, First), u"2026-12-01 23:50:00"_s);
    expected.assign(24, 0.0);
    for (const int h : { 23, 0, 1, 4 })
        expected[size_t(h)] = 1;
    EXPECT_EQ(hourBars(), expected);

    // Named zones say their Chinese name where one is known, else their id.
    if (QTimeZone::isTimeZoneIdAvailable("Asia/Shanghai")) {
        const QDateTime winter(QDate(2026, 12, 1), QTime(0, 0), Qt::UTC);
        EXPECT_EQ(timeZoneCaption(QTimeZone("Asia/Shanghai"), winter), u"时间：北京时间 (UTC+08:00)"_s);
        EXPECT_EQ(timeZoneCaption(QTimeZone("America/New_York"), winter), u"时间：America/New_York (UTC-05:00)"_s);
        EXPECT_EQ(timeZoneCaption(QTimeZone("Asia/Kolkata"), winter), u"时间：Asia/Kolkata (UTC+05:30)"_s);
    }
}

TEST_F(ReportPage, FieldsTheLogLacksShowADash)
{
    loadBytes(Header3 + Fields4 + "2026-12-01 1.1.1.1 GET Baiduspider\r\n");
    report();
    for (const Column column : { Urls, S2xx, S5xx, Traffic, AverageMs, First, Last })
        EXPECT_EQ(cell(0, column), u"—"_s) << column;
    EXPECT_EQ(cell(0, Records), u"1"_s);
    EXPECT_EQ(cell(0, Ips), u"1"_s);
}

TEST_F(ReportPage, DoubleClicksRunTheFilterAndTheSearch)
{
    loadBytes(KnownLog);
    report();
    Q_EMIT page->SummaryTable->doubleClicked(page->summaryModel()->index(0, Name));
    EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet3);
    EXPECT_EQ(form.ComboBoxSpiderName->currentText(), u"百度搜索"_s);
    EXPECT_EQ(form.ListView2->model()->rowCount(), 4);
    EXPECT_EQ(panel2(), u"百度搜索抓取日志共4条"_s);

    page->SummaryTable->selectRow(0);
    Q_EMIT page->TopUrlTable->doubleClicked(page->topUrlModel()->index(0, 1));
    EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet1);
    EXPECT_EQ(form.Edit_SearchKey->text(), u"/a"_s);
    EXPECT_EQ(form.ListView1->model()->rowCount(), 2);

    Q_EMIT page->ErrorUrlTable->doubleClicked(page->errorUrlModel()->index(0, 0));
    EXPECT_EQ(form.Edit_SearchKey->text(), u"/b"_s);
    // The row of all crawlers runs no filter.
    form.PageControl1->setCurrentWidget(page);
    Q_EMIT page->SummaryTable->doubleClicked(page->summaryModel()->index(int(BuiltIns.size()), Name));
    EXPECT_EQ(form.PageControl1->currentWidget(), page);
    EXPECT_TRUE(boxes.errors.isEmpty());
}

TEST_F(ReportPage, ANewLoadEmptiesThePageAndDropsARunningReport)
{
    loadBytes(KnownLog);
    report();
    ASSERT_GT(page->summaryModel()->rowCount(), 0);
    loadBytes(KnownLog, u"second.log"_s);
    EXPECT_EQ(page->summaryModel()->rowCount(), 0);
    EXPECT_EQ(page->topUrlModel()->rowCount(), 0);

    // A big log, so that the report is still running when the next load arrives.
    std::string big = KnownLog;
    const std::string lines = big.substr(big.find("2026-12-01 23:50"));
    while (big.size() < 40u * 1024 * 1024)
        big += lines;
    loadBytes(big, u"big.log"_s);
    page->ButtonReport->click();
    EXPECT_TRUE(page->isRunning());
    loadBytes(KnownLog, u"third.log"_s);
    EXPECT_FALSE(page->isRunning());
    // Whatever the dropped report had done, nothing of it reaches the page.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(page->summaryModel()->rowCount(), 0);
    EXPECT_EQ(panel2(), u"加载日志共8条"_s);
    report();
    EXPECT_EQ(cell(0, Records), u"4"_s);
}

// The charts keep their axes from report to report: while one runs they are empty with no
// number on them, and after it their range holds its highest bar, however the last one's was.
TEST_F(ReportPage, ChartsFollowEachReport)
{
    const auto valueAxis = [](QChartView *view) {
        return qobject_cast<QValueAxis *>(view->chart()->axes(Qt::Vertical).value(0));
    };
    const auto highestBar = [](QChartView *view) {
        double highest = 0;
        for (QAbstractSeries *series : view->chart()->series()) {
            const QList<QBarSet *> sets = static_cast<QStackedBarSeries *>(series)->barSets();
            for (int i = 0; !sets.isEmpty() && i < sets.first()->count(); ++i) {
                double stacked = 0;
                for (const QBarSet *set : sets)
                    stacked += set->at(i);
                highest = std::max(highest, stacked);
            }
        }
        return highest;
    };
    std::string big = KnownLog;
    const std::string lines = big.substr(big.find("2026-12-01 23:50"));
    for (int i = 0; i < 50; ++i)
        big += lines;
    for (const std::string &log : { KnownLog, big, KnownLog }) {
        loadBytes(log);
        report();
        for (QChartView *view : { page->DayChart, page->HourChart }) {
            QValueAxis *y = valueAxis(view);
            ASSERT_NE(y, nullptr);
            EXPECT_TRUE(y->labelsVisible());
            EXPECT_GE(y->max(), highestBar(view)) << view->objectName().toStdString();
            EXPECT_LT(y->max(), 2 * highestBar(view) + 1) << view->objectName().toStdString();
        }
        page->ButtonReport->click();
        for (QChartView *view : { page->DayChart, page->HourChart }) {
            EXPECT_EQ(highestBar(view), 0);
            EXPECT_FALSE(valueAxis(view)->labelsVisible());
        }
        ASSERT_TRUE(page->waitForReport());
    }
}

TEST_F(ReportPage, RealLogsAgreeWithTheFilter)
{
    const QDir real(QStringLiteral(OSTREVAN_REAL_LOGS));
    const QStringList files = real.entryList({ u"*.log"_s }, QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    int crawled = 0;
    for (const QString &file : files) {
        SCOPED_TRACE(file.toStdString());
        load(real.filePath(file));
        boxes.errors.clear();
        report();
        crawled += cell(int(BuiltIns.size()), Records).toInt();
        for (int c = 0; c < int(BuiltIns.size()); ++c) {
            form.ComboBoxSpiderName->setCurrentIndex(c);
            form.Button_ReadSpider->click();
            // A short record stops the filter with the error box; its count is then partial.
            if (boxes.errors.isEmpty()) {
                EXPECT_EQ(cell(c, Records), QString::number(form.ListView2->model()->rowCount())) << c;
            }
            boxes.errors.clear();
        }
    }
    EXPECT_GT(crawled, 0);
}

} // namespace
