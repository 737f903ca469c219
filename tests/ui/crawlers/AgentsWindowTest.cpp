#include "FakeDialogs.h"

#include "core/crawlers/CrawlerTable.h"
#include "core/crawlers/CustomCrawlers.h"
#include "core/crawlers/RangeFiles.h"
#include "ui/common/UiTexts.h"
#include "ui/coverage/CoverageModels.h"
#include "ui/coverage/CoveragePage.h"
#include "ui/crawlers/CustomCrawlerDialog.h"
#include "ui/crawlers/RangeFilePanel.h"
#include "ui/form/Unit1.h"
#include "ui/report/CrawlerReportModel.h"
#include "ui/report/CrawlerReportPage.h"
#include "ui/tables/ResultTableModel.h"

#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTemporaryDir>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;

namespace {

// The agents' table's columns used here.
enum AgentColumn { CrawlerName = 0, Agent = 1, Records = 2 };

class Agents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(customCrawlerFile());
        QDir(rangeFileFolder()).removeRecursively();
        setCustomCrawlers({});
        log = folder.filePath(u"agents.log"_s);
        QProcess generator;
        generator.start(QStringLiteral(OSTREVAN_GEN_IIS_LOG),
                        { u"--size"_s, u"800K"_s, u"--more-crawlers"_s, u"--days"_s, u"3"_s, u"--site-pages"_s, u"3000"_s,
                          u"--sitemap"_s, folder.filePath(u"sitemaps"_s), u"--out"_s, log });
        if (!generator.waitForFinished(60000) || generator.exitCode() != 0)
            GTEST_SKIP() << "the log generator of ../shared/bench did not run";
        boxes.logFileAnswers.push_back(log);
        form.IIS1->trigger();
        ASSERT_TRUE(boxes.errors.isEmpty());
    }
    void TearDown() override
    {
        QFile::remove(customCrawlerFile());
        setCustomCrawlers({});
    }

    void report()
    {
        form.ReportPage->ButtonReport->click();
        ASSERT_TRUE(form.ReportPage->waitForReport());
    }
    int rowOf(const QString &name) const
    {
        CrawlerSummaryModel *summary = form.ReportPage->summaryModel();
        for (int row = 0; row < summary->rowCount(); ++row) {
            if (summary->index(row, 0).data().toString() == name)
                return row;
        }
        return -1;
    }
    // The agents' rows shown: agent name to records.
    std::map<QString, qint64> agentRows() const
    {
        std::map<QString, qint64> rows;
        ResultTableModel *model = form.ReportPage->agentModel();
        for (int row = 0; row < model->rowCount(); ++row)
            rows[model->index(row, Agent).data().toString()] += model->index(row, Records).data().toString().toLongLong();
        return rows;
    }
    // The URL page's rows under its filter now: URL to fetches.
    std::map<QString, qint64> analysed()
    {
        CoveragePage *page = form.UrlCoveragePage;
        page->ButtonAnalyse->click();
        EXPECT_TRUE(page->waitUntilIdle());
        std::map<QString, qint64> rows;
        for (int row = 0; row < page->urlModel()->rowCount(); ++row)
            rows[page->urlModel()->index(row, UrlTableModel::Url).data().toString()] =
                    page->urlModel()->index(row, UrlTableModel::Count).data().toString().toLongLong();
        return rows;
    }

    QTemporaryDir folder;
    QString log;
    FakeDialogs boxes;
    TForm1 form;
};

} // namespace

// Googlebot's row opens onto its agents: smartphone and desktop apart, adding up to the row, with
// the phone share in the summary; the charts split by agent.
TEST_F(Agents, TheReportShowsACrawlersAgentsAddingUpToIt)
{
    report();
    CrawlerReportPage *page = form.ReportPage;
    const int google = rowOf(u"谷歌搜索"_s);
    ASSERT_GE(google, 0);
    page->SummaryTable->selectRow(google);
    EXPECT_EQ(page->AgentTitle->text(), u"代理明细：谷歌搜索"_s);
    const std::map<QString, qint64> agents = agentRows();
    EXPECT_GT(agents.at(u"Googlebot Smartphone"_s), 0);
    EXPECT_GT(agents.at(u"Googlebot Desktop"_s), 0);
    EXPECT_GT(agents.at(u"Googlebot-Image"_s), 0);
    qint64 sum = 0;
    for (const auto &[name, records] : agents)
        sum += records;
    const qint64 records = page->summaryModel()->index(google, 2).data().toString().toLongLong();
    EXPECT_EQ(sum, records);
    const int mobile = page->summaryModel()->columnCount() - 1;
    EXPECT_EQ(page->summaryModel()->headerData(mobile, Qt::Horizontal).toString(), u"移动端占比"_s);
    EXPECT_EQ(page->summaryModel()->index(google, mobile).data().toString(),
              u"%1%"_s.arg(100.0 * double(agents.at(u"Googlebot Smartphone"_s)) / double(records), 0, 'f', 2));
    EXPECT_EQ(page->summaryModel()->index(rowOf(u"OpenAI GPTBot"_s), mobile).data().toString(), u"—"_s);

    // Split by agent, the day chart's series are the agents that crawled, adding up per day.
    page->AgentSplit->setChecked(true);
    auto *days = qobject_cast<QStackedBarSeries *>(page->DayChart->chart()->series().value(0));
    ASSERT_TRUE(days);
    std::set<QString> names;
    double charted = 0;
    for (QBarSet *set : days->barSets()) {
        names.insert(set->label());
        charted += set->sum();
    }
    EXPECT_TRUE(names.contains(u"Googlebot Smartphone"_s));
    EXPECT_TRUE(names.contains(u"Googlebot Desktop"_s));
    EXPECT_FALSE(names.contains(u"谷歌搜索"_s));
    EXPECT_EQ(qint64(charted), records);

    // The row of all crawlers lists every crawler's agents, named by their crawler.
    page->SummaryTable->selectRow(page->summaryModel()->rowCount() - 1);
    EXPECT_FALSE(page->AgentTable->isColumnHidden(CrawlerName));
    qint64 all = 0;
    for (const auto &[name, count] : agentRows())
        all += count;
    qint64 crawled = 0;
    for (int row = 0; row + 1 < page->summaryModel()->rowCount(); ++row)
        crawled += page->summaryModel()->index(row, 2).data().toString().toLongLong();
    EXPECT_EQ(all, crawled);
}

// The URL page's crawler list offers Googlebot's agents under its entry; the smartphone's URLs are
// among Googlebot's, with its fetches, and the list's pages it never fetched include Googlebot's.
TEST_F(Agents, TheUrlPageTakesOneAgent)
{
    report();
    form.ReportPage->SummaryTable->selectRow(rowOf(u"谷歌搜索"_s));
    const qint64 phoneRecords = agentRows().at(u"Googlebot Smartphone"_s);
    CoveragePage *page = form.UrlCoveragePage;
    page->importFiles({ folder.filePath(u"sitemaps/sitemap-index.xml"_s) });
    ASSERT_TRUE(page->waitUntilIdle());
    QComboBox *crawlers = page->CrawlerBox;
    const int google = crawlers->findText(u"谷歌搜索"_s);
    const int phone = crawlers->findText(u"谷歌搜索 / Googlebot Smartphone"_s);
    ASSERT_GT(google, 0);
    EXPECT_EQ(phone, google + 1);
    EXPECT_EQ(crawlers->findText(u"谷歌搜索 / 其他"_s), google + 5);
    EXPECT_LT(crawlers->findText(u"360搜索 / 360Spider"_s), 0); // one agent: the entry says it all

    crawlers->setCurrentIndex(google);
    const std::map<QString, qint64> ofGoogle = analysed();
    const int neverByGoogle = page->neverCrawledModel()->rowCount();
    crawlers->setCurrentIndex(phone);
    const std::map<QString, qint64> ofPhone = analysed();
    ASSERT_FALSE(ofPhone.empty());
    EXPECT_LT(ofPhone.size(), ofGoogle.size());
    qint64 fetches = 0;
    for (const auto &[url, count] : ofPhone) {
        ASSERT_TRUE(ofGoogle.contains(url)) << url.toStdString();
        EXPECT_LE(count, ofGoogle.at(url));
        fetches += count;
    }
    // Every phone record names a URL of the site here.
    EXPECT_EQ(fetches, phoneRecords);
    EXPECT_GT(page->neverCrawledModel()->rowCount(), neverByGoogle);
}

// The user's crawler lists agents in the dialog; they are kept in its file and split its records.
TEST_F(Agents, TheUsersCrawlerHasAgents)
{
    boxes.dialogAnswer = [](QDialog &dialog) {
        auto &custom = static_cast<CustomCrawlerDialog &>(dialog);
        custom.addClick();
        custom.NameEdit->setText(u"谷歌图片"_s);
        custom.TokensEdit->setPlainText(u"Googlebot-Image\n"_s);
        custom.AgentsEdit->setPlainText(u"图片=Googlebot-Image\nVideo only=Googlebot-Video\n"_s);
        dialog.accept();
        return dialog.result();
    };
    form.CustomCrawlers1->trigger();
    const CustomCrawlerRead stored = readCustomCrawlers();
    ASSERT_EQ(stored.crawlers.size(), 1u);
    ASSERT_EQ(stored.crawlers[0].agents.size(), 2u);
    EXPECT_EQ(stored.crawlers[0].agents[1].name, u"Video only"_s);
    EXPECT_EQ(stored.crawlers[0].agents[1].tokens, QStringList { u"Googlebot-Video"_s });

    report();
    form.ReportPage->SummaryTable->selectRow(rowOf(u"谷歌图片"_s));
    const std::map<QString, qint64> agents = agentRows();
    ASSERT_EQ(agents.size(), 3u);
    EXPECT_GT(agents.at(u"图片"_s), 0);
    EXPECT_EQ(agents.at(u"Video only"_s), 0);
    EXPECT_EQ(agents.at(u"其他"_s), 0);

    // An agent without a token is named, and nothing is kept.
    boxes.dialogAnswer = [](QDialog &dialog) {
        auto &custom = static_cast<CustomCrawlerDialog &>(dialog);
        custom.AgentsEdit->setPlainText(u"空="_s);
        custom.accept(); // stays open with the box
        dialog.reject();
        return dialog.result();
    };
    form.CustomCrawlers1->trigger();
    EXPECT_EQ(boxes.informations.value(0), u"“谷歌图片”的代理“空”没有标识"_s);
    EXPECT_EQ(readCustomCrawlers().crawlers[0].agents.size(), 2u);
}

// At the window's first size every control of the report page's strip lies inside the window, the
// range files' note shows whole, and the empty charts carry no numbers.
TEST_F(Agents, TheReportStripFitsTheWindow)
{
    form.PageControl1->setCurrentWidget(form.ReportPage);
    form.show();
    QCoreApplication::processEvents();
    CrawlerReportPage *page = form.ReportPage;
    ASSERT_LE(page->width(), 1000);
    const QRect inside = page->rect();
    for (QWidget *control : page->Strip->findChildren<QWidget *>()) {
        if (!control->isVisibleTo(page))
            continue;
        const QRect at(control->mapTo(page, QPoint(0, 0)), control->size());
        EXPECT_TRUE(inside.contains(at)) << control->objectName().toStdString();
    }
    QLabel *dates = page->RangePanel->datesLabel();
    EXPECT_GE(dates->height(), dates->heightForWidth(dates->width()));
    EXPECT_EQ(dates->toolTip(), dates->text());
    for (QChartView *view : { page->DayChart, page->HourChart }) {
        for (QAbstractAxis *axis : view->chart()->axes())
            EXPECT_FALSE(axis->labelsVisible());
    }
}
