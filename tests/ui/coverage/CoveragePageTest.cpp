#include "FakeDialogs.h"
#include "TestLogs.h"

#include "ui/report/CrawlerReportPage.h"
#include "ui/tables/ItemTableActions.h"
#include "ui/form/Unit1.h"
#include "ui/coverage/CoverageDialogs.h"
#include "ui/coverage/CoverageModels.h"
#include "ui/coverage/CoveragePage.h"
#include "coverage/TestHttpServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>

#include <deque>

using namespace Qt::StringLiterals;

namespace {

using namespace TestLogs;

class FakeCoverageDialogs final : public CoverageDialogs
{
public:
    FakeCoverageDialogs() : m_previous(setCoverageDialogs(this)) {}
    ~FakeCoverageDialogs() override { setCoverageDialogs(m_previous); }
    std::deque<QStringList> files;
    std::optional<QStringList> chooseListFiles(QWidget *) override
    {
        if (files.empty())
            return std::nullopt;
        QStringList answer = files.front();
        files.pop_front();
        return answer;
    }
    std::deque<QString> addresses;
    std::optional<QString> askSitemapAddress(QWidget *) override
    {
        if (addresses.empty())
            return std::nullopt;
        QString answer = addresses.front();
        addresses.pop_front();
        return answer;
    }

private:
    CoverageDialogs *m_previous;
};

// Beijing time: the first record is on 1 December there, the rest on 2 December.
const std::string SiteLog = Header3
        + "#Fields: date time c-ip cs-uri-stem cs-uri-query sc-status sc-bytes time-taken cs(User-Agent)\r\n"
          "2026-12-01 15:00:00 1.1.1.1 /news/a.html - 200 1000 10 Baiduspider/2.0\r\n"
          "2026-12-01 16:30:00 1.1.1.2 /news/a.html - 404 500 30 Googlebot\r\n"
          "2026-12-01 17:00:00 1.1.1.1 /img/logo.png - 200 2048 20 Baiduspider\r\n"
          "2026-12-01 18:00:00 9.9.9.9 /news/b.html - 200 1 1 Mozilla/5.0\r\n"
          "2026-12-01 19:00:00 1.1.1.3 /about - 301 0 5 bingbot\r\n";

class CoveragePageTest : public ::testing::Test
{
protected:
    CoveragePageTest() { page->setTimeZone(QTimeZone(8 * 3600)); }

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
    QStringList column(QAbstractItemModel *model, int c) const
    {
        QStringList cells;
        for (int r = 0; r < model->rowCount(); ++r)
            cells.append(model->index(r, c).data().toString());
        return cells;
    }
    QStringList urls() const
    {
        QStringList shown = column(page->urlModel(), UrlTableModel::Url);
        shown.sort();
        return shown;
    }

    QTemporaryDir folder;
    FakeDialogs boxes;
    FakeCoverageDialogs listDialogs;
    TForm1 form;
    CoveragePage *page = form.UrlCoveragePage;
};

TEST_F(CoveragePageTest, SitsBetweenTheReportAndAbout)
{
    QTabWidget *pages = form.PageControl1;
    EXPECT_EQ(pages->indexOf(page), pages->indexOf(form.ReportPage) + 1);
    EXPECT_GT(pages->indexOf(form.TabSheet2), pages->indexOf(page));
    EXPECT_EQ(pages->tabText(pages->indexOf(page)), u"抓取网址"_s);
    page->ButtonAnalyse->click();
    EXPECT_EQ(boxes.informations, QStringList { u"请加载日志文件！"_s });
}

TEST_F(CoveragePageTest, AnalysesFiltersAndNarrowsToADirectory)
{
    load(SiteLog);
    EXPECT_EQ(page->FromDate->date(), QDate(2026, 12, 1));
    EXPECT_EQ(page->ToDate->date(), QDate(2026, 12, 2));
    analyse();
    EXPECT_EQ(form.statusPanel(2)->text(), u"分析完毕，网址共3个"_s);
    EXPECT_EQ(urls(), (QStringList { u"/about"_s, u"/img/logo.png"_s, u"/news/a.html"_s }));

    // The row of /news/a.html, times at UTC+08:00.
    page->UrlTable->sortByColumn(UrlTableModel::Url, Qt::DescendingOrder);
    const QStringList expected { u"/news/a.html"_s, u"页面"_s, u"2"_s, u"2"_s, u"1"_s, u"0"_s, u"1"_s, u"0"_s, u"404"_s,
                                 u"2026-12-01 23:00:00"_s, u"2026-12-02 00:30:00"_s, u"20.0"_s, u"1.46 KB"_s };
    for (int c = 0; c < int(expected.size()); ++c)
        EXPECT_EQ(page->urlModel()->index(0, c).data().toString(), expected[c]) << c;

    // The tree's root sums the table; choosing /news/ narrows the table to it.
    QAbstractItemModel *tree = page->treeModel();
    const QModelIndex root = tree->index(0, 0);
    EXPECT_EQ(tree->index(0, DirectoryTreeModel::Urls).data().toString(), u"3"_s);
    EXPECT_EQ(tree->index(0, DirectoryTreeModel::Count).data().toString(), u"4"_s);
    QModelIndex news;
    for (int r = 0; r < tree->rowCount(root); ++r) {
        if (tree->index(r, 0, root).data().toString() == u"news/"_s)
            news = tree->index(r, 0, root);
    }
    ASSERT_TRUE(news.isValid());
    page->DirectoryTree->setCurrentIndex(news);
    EXPECT_EQ(urls(), QStringList { u"/news/a.html"_s });
    page->DirectoryTree->setCurrentIndex(root);
    EXPECT_EQ(page->urlModel()->rowCount(), 3);

    // Filters: a crawler, a day in the zone shown, a type, a status.
    page->CrawlerBox->setCurrentIndex(1); // Baidu
    analyse();
    EXPECT_EQ(urls(), (QStringList { u"/img/logo.png"_s, u"/news/a.html"_s }));
    page->CrawlerBox->setCurrentIndex(0);
    page->FromDate->setDate(QDate(2026, 12, 2));
    analyse();
    EXPECT_EQ(urls(), (QStringList { u"/about"_s, u"/img/logo.png"_s, u"/news/a.html"_s }));
    EXPECT_EQ(page->urlModel()->index(0, UrlTableModel::Count).data().toString(), u"1"_s);
    page->TypeBox->setCurrentIndex(2); // images
    analyse();
    EXPECT_EQ(urls(), QStringList { u"/img/logo.png"_s });
    page->TypeBox->setCurrentIndex(0);
    page->StatusBox->setCurrentIndex(2); // 3xx
    analyse();
    EXPECT_EQ(urls(), QStringList { u"/about"_s });
    EXPECT_TRUE(boxes.errors.isEmpty());
}

TEST_F(CoveragePageTest, GenuineOnlyOnceTheCheckHasRun)
{
    load(SiteLog);
    EXPECT_FALSE(page->GenuineOnly->isEnabled());
    VerificationResult check;
    CrawlerVerdicts baidu;
    baidu.ips = { IpVerdict { u"1.1.1.1"_s, 2, Verdict::Genuine, UnverifiedCause::None, {} },
                  IpVerdict { u"1.1.1.2"_s, 1, Verdict::Impostor, UnverifiedCause::None, {} } };
    check.crawlers = { baidu };
    page->addVerification(check);
    ASSERT_TRUE(page->GenuineOnly->isEnabled());
    page->GenuineOnly->setChecked(true);
    analyse();
    EXPECT_EQ(urls(), (QStringList { u"/img/logo.png"_s, u"/news/a.html"_s }));
    EXPECT_EQ(page->urlModel()->index(1, UrlTableModel::Count).data().toString(), u"1"_s);
    // The check belonged to that log.
    load(SiteLog);
    EXPECT_FALSE(page->GenuineOnly->isEnabled());
    EXPECT_FALSE(page->GenuineOnly->isChecked());
}

TEST_F(CoveragePageTest, ListGivesCoverageAndBadFilesKeepIt)
{
    load(SiteLog);
    const QString sitemap = write("sitemap-1.xml", "<?xml version=\"1.0\"?><urlset>"
                                                   "<url><loc>https://s.cn/news/a.html</loc></url>"
                                                   "<url><loc>https://s.cn/news/c.html</loc></url></urlset>");
    const QString index = write("index.xml", "<sitemapindex><sitemap><loc>https://s.cn/sitemap-1.xml</loc></sitemap>"
                                             "<sitemap><loc>https://s.cn/sitemap-2.xml</loc></sitemap></sitemapindex>");
    const QString text = write("more.txt", "/about\n/contact\n");
    listDialogs.files.push_back({ index, text });
    page->ButtonImport->click();
    ASSERT_TRUE(page->waitUntilIdle());
    EXPECT_EQ(boxes.informations, QStringList { u"索引中的以下网站地图不在索引所在的文件夹中，已跳过：\nsitemap-2.xml"_s });
    EXPECT_EQ(page->ListLabel->text(), u"网址列表：4个网址"_s);
    analyse();
    EXPECT_EQ(page->SummaryLabel->text(), u"网址列表共4个网址，已抓取2个（50.0%），未抓取2个"_s);
    EXPECT_EQ(column(page->neverCrawledModel(), 0), (QStringList { u"https://s.cn/news/c.html"_s, u"/contact"_s }));
    EXPECT_EQ(column(page->neverCrawledModel(), 1), (QStringList { u"/news/"_s, u"/"_s }));
    EXPECT_EQ(column(page->outsideListModel(), 0), QStringList { u"/img/logo.png"_s });
    EXPECT_EQ(page->urlModel()->columnCount(), UrlTableModel::InList + 1);

    // A bad file names itself and its cause; the list stays, and so does what is shown.
    listDialogs.files.push_back({ write("broken.xml", "<urlset><url>") });
    page->ButtonImport->click();
    ASSERT_TRUE(page->waitUntilIdle());
    ASSERT_EQ(boxes.errors.size(), 1);
    EXPECT_TRUE(boxes.errors[0].startsWith(u"无法导入网址列表“%1”：XML 格式错误"_s.arg(folder.filePath(u"broken.xml"_s))))
            << boxes.errors[0].toStdString();
    EXPECT_EQ(page->ListLabel->text(), u"网址列表：4个网址"_s);
    EXPECT_EQ(page->neverCrawledModel()->rowCount(), 2);

    page->ButtonClear->click();
    ASSERT_TRUE(page->waitUntilIdle());
    EXPECT_EQ(page->ListLabel->text(), u"网址列表：未导入"_s);
    EXPECT_TRUE(page->SummaryLabel->text().isEmpty());
    EXPECT_EQ(page->urlModel()->columnCount(), UrlTableModel::InList);
}

TEST_F(CoveragePageTest, DownloadsASitemapFromALocalServer)
{
    TestHttpServer server;
    server.answers["/sitemap.xml"] = TestHttpServer::ok("<urlset><url><loc>https://s.cn/news/a.html</loc></url>"
                                                        "<url><loc>https://s.cn/gone.html</loc></url></urlset>");
    load(SiteLog);
    analyse();
    listDialogs.addresses.push_back(server.address("/sitemap.xml"));
    page->ButtonDownload->click();
    ASSERT_TRUE(page->waitUntilIdle());
    ASSERT_TRUE(page->waitUntilIdle()); // the analysis that the new list starts
    EXPECT_EQ(page->ListLabel->text(), u"网址列表：2个网址"_s);
    EXPECT_EQ(page->SummaryLabel->text(), u"网址列表共2个网址，已抓取1个（50.0%），未抓取1个"_s);

    // A server error names the address and keeps the list.
    listDialogs.addresses.push_back(server.address("/missing.xml"));
    page->ButtonDownload->click();
    ASSERT_TRUE(page->waitUntilIdle());
    EXPECT_EQ(boxes.errors, QStringList { u"无法导入网址列表“%1”：服务器回答 HTTP 404."_s.arg(server.address("/missing.xml")) });
    EXPECT_EQ(page->ListLabel->text(), u"网址列表：2个网址"_s);
}

// The URL table is written on a worker from the rows as shown when asked (order, directory,
// columns as the header shows them); a new analysis meanwhile does not change the file.
TEST_F(CoveragePageTest, ExportWritesTheRowsAsShownOnAWorker)
{
    load(SiteLog);
    analyse();
    page->UrlTable->sortByColumn(UrlTableModel::Url, Qt::AscendingOrder);
    page->UrlTable->setColumnHidden(UrlTableModel::Type, true);
    page->UrlTable->horizontalHeader()->moveSection(UrlTableModel::Count, 0);
    ItemTableActions *actions = ItemTableActions::of(page->UrlTable);
    QStringList expected { actions->captions().join(u',') };
    for (int r = 0; r < page->urlModel()->rowCount(); ++r)
        expected.append(actions->cells(r).join(u','));

    form.PageControl1->setCurrentWidget(page);
    const QString path = folder.filePath(u"urls.csv"_s);
    boxes.exportFileAnswers.push_back(path);
    form.ExportTable1Click();
    page->CrawlerBox->setCurrentIndex(1);
    page->ButtonAnalyse->click();
    QElapsedTimer clock;
    clock.start();
    while ((actions->exporting() || page->isBusy()) && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_FALSE(actions->exporting());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll()).remove(QChar(0xFEFF));
    EXPECT_EQ(written, expected.join(u"\r\n"_s) + u"\r\n"_s);
    EXPECT_TRUE(expected[0].startsWith(u"抓取次数,网址,爬虫数"_s)) << expected[0].toStdString();
    EXPECT_EQ(expected.size(), 4);
    EXPECT_TRUE(boxes.errors.isEmpty());
}

// The directory tree copies and exports as a table whose rows are its nodes, depth first, each
// named by its whole path.
TEST_F(CoveragePageTest, TheTreeCopiesAndExportsItsNodesByPath)
{
    load(SiteLog);
    analyse();
    ItemTableActions *actions = ItemTableActions::of(page->DirectoryTree);
    ASSERT_NE(actions, nullptr);
    QAbstractItemModel *tree = page->treeModel();
    const QModelIndex root = tree->index(0, 0);
    page->DirectoryTree->collapseAll(); // collapsed nodes are exported all the same

    const QString path = folder.filePath(u"tree.csv"_s);
    boxes.exportFileAnswers.push_back(path);
    actions->exportTable();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).remove(QChar(0xFEFF)).split(u"\r\n"_s);
    ASSERT_EQ(lines.size(), 5) << lines.join(u'|').toStdString(); // captions, /, /img/, /news/, and the end
    EXPECT_TRUE(lines[0].startsWith(u"目录,"_s)) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(u"/,3,4,"_s)) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(u"/img/,1,1,"_s) || lines[2].startsWith(u"/news/,1,2,"_s)) << lines[2].toStdString();
    EXPECT_EQ(lines[4], QString());

    // The selected nodes, in the tree's order whatever the order of selecting.
    QModelIndex news;
    for (int r = 0; r < tree->rowCount(root); ++r) {
        if (tree->index(r, 0, root).data().toString() == u"news/"_s)
            news = tree->index(r, 0, root);
    }
    ASSERT_TRUE(news.isValid());
    page->DirectoryTree->selectionModel()->clearSelection();
    page->DirectoryTree->selectionModel()->select(news, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    page->DirectoryTree->selectionModel()->select(root, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    actions->copyRows(false);
    const QStringList copied = QApplication::clipboard()->text().split(u"\n"_s);
    ASSERT_EQ(copied.size(), 3);
    EXPECT_TRUE(copied[0].startsWith(u"/\t3\t4\t"_s)) << copied[0].toStdString();
    EXPECT_TRUE(copied[1].startsWith(u"/news/\t1\t2\t"_s)) << copied[1].toStdString();
}

TEST_F(CoveragePageTest, DoubleClickSearchesCopyWorksAndANewLoadEmpties)
{
    load(SiteLog);
    page->QuerySwitch->setChecked(true);
    analyse();
    page->UrlTable->sortByColumn(UrlTableModel::Url, Qt::DescendingOrder);
    Q_EMIT page->UrlTable->doubleClicked(page->urlModel()->index(0, 0));
    EXPECT_EQ(form.Edit_SearchKey->text(), u"/news/a.html"_s);
    EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet1);
    EXPECT_EQ(form.ListView1->model()->rowCount(), 2);

    page->UrlTable->selectRow(0);
    ItemTableActions::of(page->UrlTable)->copyRows(true);
    const QStringList lines = QApplication::clipboard()->text().split(u"\n"_s);
    EXPECT_TRUE(lines[0].startsWith(u"网址\t类型\t抓取次数\t爬虫数\t2xx"_s));
    EXPECT_TRUE(lines[1].startsWith(u"/news/a.html\t页面\t2\t2\t"_s));

    page->ButtonAnalyse->click(); // still running when the next log comes
    load(Header3 + "#Fields: date time cs-uri-stem cs(User-Agent)\r\n2026-12-05 01:00:00 /x Baiduspider\r\n");
    EXPECT_FALSE(page->isBusy());
    EXPECT_EQ(page->urlModel()->rowCount(), 0);
    EXPECT_EQ(page->FromDate->date(), QDate(2026, 12, 5));
    analyse();
    EXPECT_EQ(urls(), QStringList { u"/x"_s });
}

} // namespace
