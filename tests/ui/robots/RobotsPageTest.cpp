#include "FakeDialogs.h"
#include "coverage/TestHttpServer.h"

#include "core/crawlers/CustomCrawlers.h"
#include "core/robots/RobotsTxt.h"
#include "ui/crawlers/CustomCrawlerDialog.h"
#include "ui/form/Unit1.h"
#include "ui/coverage/CoveragePage.h"
#include "ui/robots/RobotsPage.h"
#include "ui/tables/ResultTableModel.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QProcess>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class RobotsPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log = folder.filePath(u"site.log"_s);
        robots = folder.filePath(u"robots.txt"_s);
        QProcess generator;
        // A worktree beside the others finds the generator through the environment.
        generator.start(qEnvironmentVariable("OSTREVAN_GEN_IIS_LOG", QStringLiteral(OSTREVAN_GEN_IIS_LOG)), { u"--size"_s, u"1M"_s, u"--more-crawlers"_s, u"--ai-crawlers"_s,
                                                                u"--extended-fields"_s, u"--days"_s, u"3"_s, u"--robots"_s, robots,
                                                                u"--out"_s, log });
        if (!generator.waitForFinished(60000) || generator.exitCode() != 0)
            GTEST_SKIP() << "the log generator of ../shared/bench did not run";
        boxes.logFileAnswers.push_back(log);
        form.IIS1->trigger();
        ASSERT_TRUE(boxes.errors.isEmpty());
        page = form.RobotsTxtPage;
    }

    // The text of `column` in the crawler table's row for `crawler`.
    QString crawlerCell(const QString &crawler, int column) const
    {
        const ResultTableModel *model = page->crawlerModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data().toString() == crawler)
                return model->index(row, column).data().toString();
        }
        return {};
    }

    // Baiduspider's records that the file forbids, counted here record by record.
    qint64 baiduDisallowed(QDate from) const
    {
        QFile file(robots);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const RobotsTxt rules = RobotsTxt::parse(file.readAll());
        QFile text(log);
        EXPECT_TRUE(text.open(QIODevice::ReadOnly));
        QList<QByteArray> fields;
        qint64 count = 0;
        while (!text.atEnd()) {
            const QByteArray line = text.readLine().trimmed();
            if (line.startsWith("#Fields:")) {
                fields = line.mid(9).split(' ');
                continue;
            }
            if (line.startsWith('#') || !line.toLower().contains("baiduspider"))
                continue;
            const QList<QByteArray> values = line.split(' ');
            const auto valueOf = [&](const char *name) { return values.value(fields.indexOf(name)); };
            if (QDate::fromString(QString::fromLatin1(valueOf("date")), u"yyyy-MM-dd"_s) < from)
                continue;
            QByteArray url = valueOf("cs-uri-stem");
            if (valueOf("cs-uri-query") != "-")
                url += '?' + valueOf("cs-uri-query");
            if (!rules.decide({ u"Baiduspider"_s }, url.toStdString()).allowed)
                ++count;
        }
        return count;
    }

    QTemporaryDir folder;
    QString log;
    QString robots;
    FakeDialogs boxes;
    TForm1 form;
    RobotsPage *page = nullptr;
};

TEST_F(RobotsPageTest, SitsAfterTheUrlPage)
{
    QTabWidget *pages = form.PageControl1;
    EXPECT_EQ(pages->indexOf(page), pages->indexOf(form.UrlCoveragePage) + 1);
    EXPECT_GT(pages->indexOf(form.TabSheet2), pages->indexOf(page));
    EXPECT_EQ(pages->tabText(pages->indexOf(page)), u"robots协议"_s);
}

TEST_F(RobotsPageTest, ListsViolationsWithTheirRuleAndJudgesByTheCopysDate)
{
    page->importFiles({ robots });
    ASSERT_TRUE(page->waitUntilIdle());
    ASSERT_TRUE(page->result());
    ASSERT_EQ(page->copies().size(), 1u);
    EXPECT_EQ(page->copies()[0].host, u"www.example.com.cn"_s);
    const qint64 expected = baiduDisallowed(QDate());
    ASSERT_GT(expected, 0);
    EXPECT_EQ(crawlerCell(u"百度搜索"_s, 2).remove(u','), QString::number(expected));
    // CCBot may fetch nothing but /robots.txt.
    const auto number = [&](int column) { return crawlerCell(u"Common Crawl CCBot"_s, column).remove(u',').toLongLong(); };
    EXPECT_GT(number(1), 0);
    EXPECT_EQ(number(2), number(1) - number(5));
    EXPECT_FALSE(crawlerCell(u"谷歌搜索"_s, 10).isEmpty());
    EXPECT_EQ(crawlerCell(u"头条搜索"_s, 8), u"10"_s);

    const ResultTableModel *violations = page->violationModel();
    ASSERT_GT(violations->rowCount(), 0);
    for (int row = 0; row < violations->rowCount(); ++row) {
        EXPECT_TRUE(violations->index(row, 5).data().toString().startsWith(u"第"_s));
        EXPECT_FALSE(violations->index(row, 6).data().toString().isEmpty());
    }

    // A copy in force from the last day judges nothing before it.
    const QDate last = page->ToDate->date();
    page->setCopyDate(0, last);
    ASSERT_TRUE(page->waitUntilIdle());
    EXPECT_EQ(crawlerCell(u"百度搜索"_s, 2).remove(u','), QString::number(baiduDisallowed(last)));
    for (int row = 0; row < violations->rowCount(); ++row)
        EXPECT_GE(violations->index(row, 3).data().toString().left(10), last.toString(u"yyyy-MM-dd"_s));

    // A double click runs the keyword search for the URL.
    const QString url = violations->index(0, 0).data().toString();
    Q_EMIT page->ViolationTable->doubleClicked(page->ViolationTable->model()->index(0, 0));
    EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet1);
    EXPECT_EQ(form.Edit_SearchKey->text(), url.section(u'?', 0, 0));
}

TEST_F(RobotsPageTest, TesterAndBadFiles)
{
    page->importFiles({ robots });
    ASSERT_TRUE(page->waitUntilIdle());
    page->TestUrl->setText(u"/upload/2023/01/a.jpg"_s);
    page->TestToken->setCurrentText(u"百度搜索"_s);
    page->ButtonTestClick();
    EXPECT_TRUE(page->TestResult->text().startsWith(u"允许"_s)) << page->TestResult->text().toStdString();
    EXPECT_TRUE(page->TestResult->text().contains(u"Allow: /upload/2023/01/"_s));
    page->TestToken->setCurrentText(u"SomeOtherBot"_s);
    page->TestUrl->setText(u"/member/x"_s);
    page->ButtonTestClick();
    EXPECT_TRUE(page->TestResult->text().startsWith(u"禁止"_s));
    EXPECT_TRUE(page->TestResult->text().contains(u"组：*"_s));

    // Not text: a box names the file and the cause; the copy loaded stays.
    const QString binary = folder.filePath(u"image.txt"_s);
    QFile file(binary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(64, '\0'));
    file.close();
    page->importFiles({ binary });
    ASSERT_EQ(boxes.errors.size(), 1);
    EXPECT_TRUE(boxes.errors[0].contains(binary));
    EXPECT_TRUE(boxes.errors[0].contains(u"不是文本文件"_s));
    EXPECT_EQ(page->copies().size(), 1u);
    page->ButtonClearClick();
    EXPECT_TRUE(page->copies().empty());
}

TEST_F(RobotsPageTest, ADownloadThatFailsKeepsTheRulesAndNamesTheAddressAndTheCause)
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    TestHttpServer server;
    server.answers["/loop"] = "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    server.answers["/down"] = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    server.answers["/robots.txt"] = "HTTP/1.1 200 OK\r\nContent-Length: 25\r\nConnection: close\r\n\r\nUser-agent: *\nDisallow: /\n";
    page->importFiles({ robots });
    ASSERT_TRUE(page->waitUntilIdle());
    const qint64 violations = page->violationModel()->rowCount();
    ASSERT_GT(violations, 0);
    const struct
    {
        const char *path;
        QString cause;
    } cases[] = { { "/missing", u"HTTP 404"_s }, { "/down", u"HTTP 503"_s }, { "/loop", u"重定向超过 5 次"_s } };
    for (const auto &c : cases) {
        page->downloadRobots(server.address(c.path));
        ASSERT_TRUE(page->waitUntilIdle());
        ASSERT_FALSE(boxes.errors.isEmpty()) << c.path;
        EXPECT_TRUE(boxes.errors.last().contains(server.address(c.path))) << boxes.errors.last().toStdString();
        EXPECT_TRUE(boxes.errors.last().contains(c.cause)) << boxes.errors.last().toStdString();
        EXPECT_EQ(page->copies().size(), 1u);
        EXPECT_EQ(page->violationModel()->rowCount(), violations);
    }
    const qsizetype errors = boxes.errors.size();
    page->downloadRobots(server.address(""));
    ASSERT_TRUE(page->waitUntilIdle());
    EXPECT_EQ(boxes.errors.size(), errors);
    ASSERT_EQ(page->copies().size(), 2u);
    EXPECT_EQ(page->copies().back().source, server.address("/robots.txt"));
}

TEST_F(RobotsPageTest, TheSitemapButtonImportsEverySitemapLineIntoTheUrlList)
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    TestHttpServer server;
    server.answers["/a.xml"] = TestHttpServer::ok("<urlset><url><loc>https://s.cn/a</loc></url></urlset>");
    server.answers["/b.xml"] = TestHttpServer::ok("<urlset><url><loc>https://s.cn/b</loc></url><url><loc>https://s.cn/c</loc></url></urlset>");
    const QString withSitemaps = folder.filePath(u"sitemaps.txt"_s);
    QFile file(withSitemaps);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("User-agent: *\nDisallow: /member/\nSitemap: " + server.address("/a.xml").toUtf8() + "\nSitemap: "
               + server.address("/b.xml").toUtf8() + "\n");
    file.close();
    page->importFiles({ withSitemaps });
    ASSERT_TRUE(page->waitUntilIdle());
    ASSERT_EQ(page->SitemapList->count(), 2);
    page->SitemapList->setCurrentRow(0);
    page->ButtonImportSitemap->click();
    EXPECT_EQ(form.PageControl1->currentWidget(), form.UrlCoveragePage);
    ASSERT_TRUE(form.UrlCoveragePage->waitUntilIdle());
    EXPECT_TRUE(boxes.errors.isEmpty()) << boxes.errors.join(u'\n').toStdString();
    EXPECT_EQ(form.UrlCoveragePage->ListLabel->text(), u"网址列表：3个网址"_s);
}

TEST_F(RobotsPageTest, TheUsersCrawlerFollowsTheRobotsTokensGivenInTheDialog)
{
    const QString rules = folder.filePath(u"checker.txt"_s);
    QFile file(rules);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("User-agent: *\nDisallow: /member/\n\nUser-agent: sitechecker\nDisallow: /tools/\n");
    file.close();
    page->importFiles({ rules });
    ASSERT_TRUE(page->waitUntilIdle());
    const auto test = [&](const QString &crawler, const QString &url) {
        page->TestToken->setCurrentText(crawler);
        page->TestUrl->setText(url);
        page->ButtonTestClick();
        return page->TestResult->text();
    };
    boxes.dialogAnswer = [](QDialog &dialog) {
        auto &custom = static_cast<CustomCrawlerDialog &>(dialog);
        custom.addClick();
        custom.NameEdit->setText(u"站长工具"_s);
        custom.TokensEdit->setPlainText(u"SiteChecker/1.0\n"_s);
        custom.RobotsTokensEdit->setPlainText(u" SiteChecker extra\n"_s);
        dialog.accept();
        return dialog.result();
    };
    form.CustomCrawlers1->trigger();
    const QString answer = test(u"站长工具"_s, u"/tools/a"_s);
    EXPECT_TRUE(answer.startsWith(u"禁止"_s)) << answer.toStdString();
    EXPECT_TRUE(answer.contains(u"Disallow: /tools/"_s)) << answer.toStdString();
    EXPECT_TRUE(test(u"站长工具"_s, u"/member/a"_s).startsWith(u"允许"_s));
    // Kept in the file, and shown again when the dialog opens.
    EXPECT_EQ(readCustomCrawlers().crawlers.at(0).robotsTokens, QStringList { u"SiteChecker"_s });
    QString shown;
    boxes.dialogAnswer = [&](QDialog &dialog) {
        shown = static_cast<CustomCrawlerDialog &>(dialog).RobotsTokensEdit->toPlainText();
        dialog.reject();
        return dialog.result();
    };
    form.CustomCrawlers1->trigger();
    EXPECT_EQ(shown, u"SiteChecker"_s);
    QFile::remove(customCrawlerFile());
    setCustomCrawlers({});
}

} // namespace
