#include "FakeDialogs.h"
#include "TestLogs.h"

#include "core/referrals/ReferralSources.h"
#include "ui/coverage/CoveragePage.h"
#include "ui/form/Unit1.h"
#include "ui/referrals/ReferralsPage.h"
#include "ui/referrals/SourcesDialog.h"
#include "ui/tables/ItemTableActions.h"
#include "ui/tables/ResultTableModel.h"

#include <QComboBox>
#include <QDateEdit>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace {

using namespace TestLogs;

// A generated week of a small site: each hour brings visitors from ChatGPT (by referer and by its
// utm_source alone), from Baidu and from the site itself, GPTBot's, Baiduspider's and ClaudeBot's
// crawls, and records that are no visit (a POST, a 404, an image, a crawler with a referer). The
// counts follow from the loop.
struct Generated
{
    std::string log;
    qint64 openAiVisits = 0, openAiCrawls = 0, baiduVisits = 0, baiduCrawls = 0, claudeCrawls = 0;
    std::set<std::string> openAiIps;
};

Generated generated(bool withReferer = true)
{
    Generated g;
    g.log = Header3
            + (withReferer ? "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query c-ip cs(User-Agent) cs(Referer) sc-status\r\n"
                           : "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query c-ip cs(User-Agent) sc-status\r\n");
    char line[512];
    for (int day = 1; day <= 7; ++day) {
        for (int hour = 0; hour < 24; ++hour) {
            const auto add = [&](const char *method, const std::string &stem, const char *query, const std::string &ip,
                                 const char *agent, const char *referer, int status) {
                if (withReferer)
                    std::snprintf(line, sizeof line, "2024-03-%02d %02d:%02d:00 10.0.0.1 %s %s %s %s %s %s %d\r\n", day, hour,
                                  int(g.log.size() % 60), method, stem.c_str(), query, ip.c_str(), agent, referer, status);
                else
                    std::snprintf(line, sizeof line, "2024-03-%02d %02d:%02d:00 10.0.0.1 %s %s %s %s %s %d\r\n", day, hour,
                                  int(g.log.size() % 60), method, stem.c_str(), query, ip.c_str(), agent, status);
                g.log += line;
            };
            const std::string page = "/p/" + std::to_string(hour % 6) + ".html";
            const std::string visitor = "9.9." + std::to_string(day) + "." + std::to_string(hour);
            add("GET", page, "-", visitor, "Mozilla/5.0", "https://chatgpt.com/", 200);
            add("GET", page, "utm_source=chatgpt.com", visitor, "Mozilla/5.0", "-", 200);
            add("GET", page, "-", "8.8.8.8", "Mozilla/5.0", "https://www.baidu.com/s?wd=x", 304);
            add("GET", page, "-", "8.8.8.8", "Mozilla/5.0", "https://www.example.com/", 200);
            add("POST", page, "-", "8.8.8.8", "Mozilla/5.0", "https://chatgpt.com/", 200);
            add("GET", page, "-", "8.8.8.8", "Mozilla/5.0", "https://chatgpt.com/", 404);
            add("GET", "/img/a.png", "-", "8.8.8.8", "Mozilla/5.0", "https://chatgpt.com/", 200);
            add("GET", "/p/crawled-only.html", "-", "20.171.206.1", "GPTBot/1.2", "https://chatgpt.com/", 200);
            add("GET", page, "-", "220.181.108.1", "Baiduspider/2.0", "-", 200);
            add("GET", page, "-", "160.79.104.1", "ClaudeBot/1.0", "-", 200);
            if (withReferer) {
                g.openAiVisits += 2;
                g.baiduVisits += 1;
            } else {
                g.openAiVisits += 1;
            }
            g.openAiIps.insert(visitor);
            g.openAiCrawls += 1;
            g.baiduCrawls += 1;
            g.claudeCrawls += 1;
        }
    }
    return g;
}

class ReferralsPageTest : public ::testing::Test
{
protected:
    QString write(const char *name, const std::string &bytes)
    {
        const QString path = folder.filePath(QString::fromUtf8(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), qint64(bytes.size()));
        return path;
    }
    void load(const std::string &bytes)
    {
        boxes.logFileAnswers.push_back(write("site.log", bytes));
        form.IIS1->trigger();
    }
    void analyse()
    {
        page->ButtonAnalyse->click();
        ASSERT_TRUE(page->waitUntilIdle());
    }
    // The owner table's rows by "owner/kind", as the page shows them.
    std::map<QString, QStringList> ownerRows() const
    {
        std::map<QString, QStringList> rows;
        ResultTableModel *model = page->ownerModel();
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < model->columnCount(); ++c)
                cells.append(model->index(r, c).data().toString());
            rows[cells[0] + u'/' + cells[1]] = cells;
        }
        return rows;
    }

    QTemporaryDir folder;
    FakeDialogs boxes;
    TForm1 form;
    ReferralsPage *page = form.ReferralPage;
};

TEST_F(ReferralsPageTest, SitsAfterTheUrlPageAndBeforeAbout)
{
    QTabWidget *pages = form.PageControl1;
    EXPECT_GT(pages->indexOf(page), pages->indexOf(form.UrlCoveragePage));
    EXPECT_EQ(pages->indexOf(form.TabSheet2), pages->indexOf(page) + 1);
    EXPECT_EQ(pages->tabText(pages->indexOf(page)), u"来源分析"_s);
    page->ButtonAnalyse->click();
    EXPECT_EQ(boxes.informations, QStringList { u"请加载日志文件！"_s });
}

TEST_F(ReferralsPageTest, ShowsEachOwnersVisitsCrawlsAndLandingPagesOfAGeneratedLog)
{
    const Generated g = generated();
    load(g.log);
    analyse();
    EXPECT_TRUE(page->NoteLabel->text().isEmpty());
    std::map<QString, QStringList> rows = ownerRows();
    ASSERT_TRUE(rows.contains(u"OpenAI/AI助手"_s));
    const QStringList &openAi = rows[u"OpenAI/AI助手"_s];
    EXPECT_EQ(openAi[2], QString::number(g.openAiVisits));
    EXPECT_EQ(openAi[3], QString::number(qint64(g.openAiIps.size())));
    EXPECT_EQ(openAi[4], QString::number(g.openAiCrawls));
    EXPECT_EQ(openAi[5], QString::number(double(g.openAiCrawls) / double(g.openAiVisits), 'f', 1));
    EXPECT_EQ(openAi[6], u"1"_s); // /p/crawled-only.html
    EXPECT_EQ(openAi[7], u"6"_s);
    ASSERT_TRUE(rows.contains(u"Baidu/搜索引擎"_s));
    EXPECT_EQ(rows[u"Baidu/搜索引擎"_s][2], QString::number(g.baiduVisits));
    EXPECT_EQ(rows[u"Baidu/搜索引擎"_s][4], QString::number(g.baiduCrawls));
    EXPECT_EQ(rows[u"Baidu/搜索引擎"_s][5], u"1.0"_s);
    // Anthropic's crawler came, no one came from Claude: no ratio.
    ASSERT_TRUE(rows.contains(u"Anthropic/AI助手"_s));
    EXPECT_EQ(rows[u"Anthropic/AI助手"_s][2], u"0"_s);
    EXPECT_EQ(rows[u"Anthropic/AI助手"_s][4], QString::number(g.claudeCrawls));
    EXPECT_EQ(rows[u"Anthropic/AI助手"_s][5], u"—"_s);

    // One owner: its landing pages and its two lists.
    const int openAiEntry = page->SourceBox->findText(u"OpenAI（AI助手）"_s);
    ASSERT_GT(openAiEntry, 0);
    page->SourceBox->setCurrentIndex(openAiEntry);
    ASSERT_TRUE(page->waitUntilIdle());
    EXPECT_EQ(page->landingModel()->rowCount(), 6);
    qint64 landingVisits = 0;
    for (int r = 0; r < page->landingModel()->rowCount(); ++r)
        landingVisits += page->landingModel()->index(r, 1).data().toLongLong();
    EXPECT_EQ(landingVisits, g.openAiVisits);
    ASSERT_EQ(page->crawledNotVisitedModel()->rowCount(), 1);
    EXPECT_EQ(page->crawledNotVisitedModel()->index(0, 0).data().toString(), u"/p/crawled-only.html"_s);
    EXPECT_EQ(page->visitedNotCrawledModel()->rowCount(), 6);

    // A week of days, narrowed to one: a seventh of everything.
    page->FromDate->setDate(QDate(2024, 3, 2));
    page->ToDate->setDate(QDate(2024, 3, 2));
    analyse();
    rows = ownerRows();
    EXPECT_EQ(rows[u"OpenAI/AI助手"_s][2], QString::number(g.openAiVisits / 7));
    EXPECT_EQ(rows[u"OpenAI/AI助手"_s][4], QString::number(g.openAiCrawls / 7));
    // The choice of source stays.
    EXPECT_EQ(page->SourceBox->currentText(), u"OpenAI（AI助手）"_s);

    // The export menu writes the owner table as the page shows it.
    form.PageControl1->setCurrentWidget(page);
    const QString path = folder.filePath(u"owners.csv"_s);
    boxes.exportFileAnswers.push_back(path);
    form.ExportTable1Click();
    ItemTableActions *actions = ItemTableActions::of(page->OwnerTable);
    QElapsedTimer clock;
    clock.start();
    while (actions->exporting() && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll()).remove(QChar(0xFEFF));
    EXPECT_TRUE(written.startsWith(u"来源,类型,来访次数,访客IP数,抓取次数,每次来访的抓取次数,被抓取的网址数,有来访的网址数,首次来访,最近来访\r\n"_s))
            << written.toStdString();
    EXPECT_TRUE(written.contains(u"OpenAI,AI助手,"_s + QString::number(g.openAiVisits / 7)));
    EXPECT_TRUE(boxes.errors.isEmpty());
}

TEST_F(ReferralsPageTest, WithoutARefererTheNoteSaysOnlyUtmSourceCounts)
{
    const Generated g = generated(false);
    load(g.log);
    analyse();
    EXPECT_EQ(page->NoteLabel->text(), u"日志没有cs(Referer)字段，只能按utm_source识别来源"_s);
    EXPECT_EQ(page->NoteLabel->accessibleName(), page->NoteLabel->text());
    const std::map<QString, QStringList> rows = ownerRows();
    ASSERT_TRUE(rows.contains(u"OpenAI/AI助手"_s));
    EXPECT_EQ(rows.at(u"OpenAI/AI助手"_s)[2], QString::number(g.openAiVisits));
    EXPECT_FALSE(rows.contains(u"Baidu/搜索引擎"_s) && rows.at(u"Baidu/搜索引擎"_s)[2] != u"0"_s);
}

TEST_F(ReferralsPageTest, TheUserAddsASourceInTheDialogAndItCounts)
{
    load(Header3 + "#Fields: date time cs-method cs-uri-stem cs-uri-query c-ip cs(User-Agent) cs(Referer) sc-status\r\n"
                   "2024-03-01 10:00:00 GET /a.html - 1.1.1.1 Mozilla/5.0 https://search.naver.com/x 200\r\n");
    boxes.dialogAnswer = [](QDialog &dialog) {
        auto &sources = static_cast<SourcesDialog &>(dialog);
        sources.addClick();
        sources.OwnerEdit->setText(u"Naver"_s);
        sources.HostsEdit->setPlainText(u"https://search.naver.com/"_s);
        sources.accept();
        return dialog.result();
    };
    page->ButtonSourcesClick();
    EXPECT_TRUE(boxes.informations.isEmpty()) << boxes.informations.join(u'\n').toStdString();
    analyse();
    const std::map<QString, QStringList> rows = ownerRows();
    ASSERT_TRUE(rows.contains(u"Naver/搜索引擎"_s));
    EXPECT_EQ(rows.at(u"Naver/搜索引擎"_s)[2], u"1"_s);

    // A host that is none keeps the dialog open and names it.
    boxes.dialogAnswer = [](QDialog &dialog) {
        auto &sources = static_cast<SourcesDialog &>(dialog);
        sources.addClick();
        sources.OwnerEdit->setText(u"Bad"_s);
        sources.HostsEdit->setPlainText(u"not a host"_s);
        sources.accept();
        return dialog.result();
    };
    page->ButtonSourcesClick();
    ASSERT_EQ(boxes.informations.size(), 1);
    EXPECT_TRUE(boxes.informations[0].contains(u"not a host"_s));
    setCustomSources({});
}

} // namespace
