#include "FakeDialogs.h"

#include "ui/report/CrawlerReportModel.h"
#include "ui/report/CrawlerReportPage.h"
#include "ui/report/CrawlerVerifyModels.h"
#include "ui/report/CrawlerVerifyPanel.h"
#include "ui/form/Unit1.h"
#include "core/crawlers/CrawlerTable.h"
#include "ui/crawlers/CustomCrawlerDialog.h"
#include "core/crawlers/CustomCrawlers.h"
#include "ui/crawlers/RangeFilePanel.h"
#include "core/crawlers/RangeFiles.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The summary's columns used here.
enum Column { Name = 0, Kind = 1, Records = 2, Genuine = 14, Impostor, Unverified, Note };

class AiCrawlers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(customCrawlerFile());
        QDir(rangeFileFolder()).removeRecursively();
        setCustomCrawlers({});
        log = folder.filePath(u"ai.log"_s);
        QProcess generator;
        generator.start(QStringLiteral(OSTREVAN_GEN_IIS_LOG),
                        { u"--size"_s, u"600K"_s, u"--more-crawlers"_s, u"--ai-crawlers"_s, u"--out"_s, log });
        if (!generator.waitForFinished(60000) || generator.exitCode() != 0)
            GTEST_SKIP() << "the log generator of ../shared/bench did not run";
    }
    void TearDown() override
    {
        QFile::remove(customCrawlerFile());
        QDir(rangeFileFolder()).removeRecursively();
        setCustomCrawlers({});
    }

    static void storeRanges(const QString &name, const QByteArray &json)
    {
        QString error;
        ASSERT_TRUE(storeRangeFile(name, *IpRanges::parse(json), QDateTime::currentDateTimeUtc(), &error))
                << error.toStdString();
    }

    int rowOf(CrawlerReportPage *page, const QString &name) const
    {
        for (int row = 0; row < page->summaryModel()->rowCount(); ++row) {
            if (page->summaryModel()->index(row, Name).data().toString() == name)
                return row;
        }
        return -1;
    }

    QTemporaryDir folder;
    QString log;
    FakeDialogs boxes;
};

} // namespace

// A generated log with AI crawlers and their impostors: the drop-down lists them after the search
// engines, the report counts them with their kind, the check tells genuine from impostor by the
// range files at hand; a custom crawler added in the dialog works in the filter, report and check.
TEST_F(AiCrawlers, DropDownReportAndCheckWithRangesAndACustomCrawler)
{
    // The networks the generator gives GPTBot; its impostors come from others.
    storeRanges(u"gptbot.json"_s, R"({"prefixes": [{"ipv4Prefix": "20.171.206.0/24"}, {"ipv4Prefix": "20.171.207.0/24"},
                                                   {"ipv4Prefix": "52.230.152.0/24"}, {"ipv6Prefix": "2a0a:5e80::/32"}]})");
    TForm1 form;
    CrawlerReportPage *page = form.ReportPage;
    EXPECT_TRUE(page->RangePanel->datesLabel()->text().contains(u"gptbot.json"_s));
    EXPECT_FALSE(page->RangePanel->datesLabel()->text().contains(u"超过30天"_s));
    page->RangePanel->setToday(QDate::currentDate().addDays(31));
    EXPECT_TRUE(page->RangePanel->datesLabel()->text().contains(u"超过30天"_s));
    EXPECT_EQ(page->RangePanel->updateButton()->text(), u"更新IP段"_s);
    EXPECT_EQ(page->RangePanel->importButton()->text(), u"导入IP段文件..."_s);

    // The dialog: a cancel keeps nothing; OK writes the file and the drop-down follows.
    const auto fill = [](QDialog &dialog) {
        auto &custom = static_cast<CustomCrawlerDialog &>(dialog);
        custom.addClick();
        custom.NameEdit->setText(u"通用抓取FAQ"_s);
        custom.KindBox->setCurrentIndex(1);
        custom.TokensEdit->setPlainText(u"commoncrawl.org/faq\n"_s);
    };
    boxes.dialogAnswer = [&](QDialog &dialog) {
        fill(dialog);
        dialog.reject();
        return dialog.result();
    };
    form.CustomCrawlers1->trigger();
    EXPECT_FALSE(QFile::exists(customCrawlerFile()));
    boxes.dialogAnswer = [&](QDialog &dialog) {
        fill(dialog);
        dialog.accept();
        return dialog.result();
    };
    form.CustomCrawlers1->trigger();
    ASSERT_TRUE(QFile::exists(customCrawlerFile()));
    QComboBox *list = form.ComboBoxSpiderName;
    const int gptbotItem = list->findText(u"OpenAI GPTBot"_s);
    const int customItem = list->findText(u"通用抓取FAQ"_s);
    ASSERT_GT(gptbotItem, list->findText(u"Yandex搜索"_s)); // search engines first
    ASSERT_EQ(customItem, list->count() - 1);                // the user's after the built-in ones

    boxes.logFileAnswers.push_back(log);
    form.IIS1->trigger();
    ASSERT_TRUE(boxes.errors.isEmpty());
    QMap<QString, int> filtered;
    for (const int item : { gptbotItem, customItem, list->findText(u"Anthropic Claude"_s) }) {
        list->setCurrentIndex(item);
        form.runCommand(&TForm1::Button_ReadSpiderClick);
        filtered[list->itemText(item)] = form.ListView2->model()->rowCount();
        EXPECT_GT(filtered[list->itemText(item)], 0) << list->itemText(item).toStdString();
    }

    page->ButtonReportClick();
    ASSERT_TRUE(page->waitForReport());
    const auto cell = [&](int row, int column) { return page->summaryModel()->index(row, column).data().toString(); };
    const int gptbot = rowOf(page, u"OpenAI GPTBot"_s);
    const int custom = rowOf(page, u"通用抓取FAQ"_s);
    ASSERT_GE(gptbot, 0);
    ASSERT_EQ(custom, page->summaryModel()->rowCount() - 2); // before the row of all
    EXPECT_EQ(cell(gptbot, Kind), u"AI爬虫"_s);
    EXPECT_EQ(cell(0, Kind), u"搜索引擎"_s);
    for (const auto &[name, count] : filtered.asKeyValueRange())
        EXPECT_EQ(cell(rowOf(page, name), Records), QString::number(count)) << name.toStdString();

    // The check of GPTBot alone: no DNS name to ask, the ranges decide.
    page->SummaryTable->selectRow(gptbot);
    page->VerifyPanel->verifyButton()->click();
    ASSERT_TRUE(page->waitForVerification(15000));
    EXPECT_FALSE(cell(gptbot, Genuine).startsWith(u"0 "_s)) << cell(gptbot, Genuine).toStdString();
    EXPECT_FALSE(cell(gptbot, Impostor).startsWith(u"0 "_s)) << cell(gptbot, Impostor).toStdString();
    EXPECT_TRUE(cell(gptbot, Unverified).startsWith(u"0 "_s)) << cell(gptbot, Unverified).toStdString();
    EXPECT_TRUE(cell(gptbot, Note).contains(u"按公布的IP段判定"_s)) << cell(gptbot, Note).toStdString();
    const QAbstractItemModel *impostors = page->VerifyPanel->impostorModel();
    ASSERT_GT(impostors->rowCount(), 0);
    for (int row = 0; row < impostors->rowCount(); ++row) {
        const QString ip = impostors->index(row, 0).data().toString();
        EXPECT_TRUE(ip.startsWith(u"45.136.15."_s) || ip.startsWith(u"103.151.172."_s)) << ip.toStdString();
    }

    // The custom crawler: neither domains nor ranges, so its IPs stay unverified, said why.
    page->SummaryTable->selectRow(custom);
    page->VerifyPanel->verifyButton()->click();
    ASSERT_TRUE(page->waitForVerification(15000));
    EXPECT_TRUE(cell(custom, Genuine).startsWith(u"0 "_s));
    EXPECT_FALSE(cell(custom, Unverified).startsWith(u"0 "_s));
    EXPECT_TRUE(boxes.errors.isEmpty());
}

// Importing: a file goes to its crawler by the owner's name, one of an unknown name to the crawler
// the user picks; an invalid file is named in a box and the stored copy stays.
TEST_F(AiCrawlers, ImportsRangeFilesByNameAndKeepsTheCopyOfAnInvalidOne)
{
    TForm1 form;
    RangeFilePanel *panel = form.ReportPage->RangePanel;
    EXPECT_EQ(panel->datesLabel()->text(), u"IP段文件：无（验证AI爬虫请先更新IP段）"_s);
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QDir().mkpath(folder.filePath(u"in"_s));
        QFile file(folder.filePath(u"in/"_s + name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString good = write(u"PerplexityBot.json"_s, R"({"prefixes": [{"ipv4Prefix": "44.221.181.0/24"}]})");
    const QString unknown = write(u"mybot-ranges.json"_s, R"({"prefixes": [{"ipv4Prefix": "192.0.2.0/24"}]})");
    boxes.rangeFileAnswers.push_back({ good, unknown });
    boxes.crawlerAnswers.push_back(0); // the first entry of the list: 百度搜索
    panel->importClick();
    EXPECT_TRUE(boxes.informations.isEmpty()) << boxes.informations.join(u'\n').toStdString();
    const CrawlerTablePtr table = currentCrawlerTable();
    const std::shared_ptr<const IpRanges> perplexity
            = rangesOf((*table)[size_t(table->indexOf(u"Perplexity PerplexityBot"))], panel->files());
    ASSERT_TRUE(perplexity);
    EXPECT_TRUE(perplexity->containsText(u"44.221.181.7"));
    const std::shared_ptr<const IpRanges> baidu = rangesOf((*table)[0], panel->files());
    ASSERT_TRUE(baidu);
    EXPECT_TRUE(baidu->containsText(u"192.0.2.7"));
    EXPECT_TRUE(panel->datesLabel()->text().contains(u"perplexitybot.json"_s));

    const QString bad = write(u"perplexitybot.json"_s, R"({"prefixes": [{"ipv4Prefix": "44.221.181.0/33"}]})");
    boxes.rangeFileAnswers.push_back({ bad });
    panel->importClick();
    ASSERT_EQ(boxes.informations.size(), 1);
    EXPECT_TRUE(boxes.informations[0].contains(u"perplexitybot.json"_s));
    EXPECT_TRUE(boxes.informations[0].contains(u"已保留原有文件"_s));
    EXPECT_TRUE(rangesOf((*table)[size_t(table->indexOf(u"Perplexity PerplexityBot"))], panel->files())
                        ->containsText(u"44.221.181.7"));
}

// A damaged file of the user's crawlers is named in a box at start, ignored and left as it was.
TEST_F(AiCrawlers, ADamagedCustomFileIsNamedAtStartAndLeftAlone)
{
    QDir().mkpath(QFileInfo(customCrawlerFile()).absolutePath());
    QFile file(customCrawlerFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"crawlers\": [");
    file.close();
    TForm1 form;
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.informations.size(), 1);
    EXPECT_TRUE(boxes.informations[0].contains(customCrawlerFile()));
    EXPECT_EQ(form.ComboBoxSpiderName->count(), int(CrawlerTable::builtInCount()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\"crawlers\": ["));
}

// A named pipe at the place of the user's crawler file is no file: the window starts at once and
// names it. Should the start wait on the pipe, a writer comes after a few seconds and the test fails
// instead of hanging.
TEST(CustomCrawlerFile, APipeAtItsPlaceNeverHoldsTheStart)
{
    FakeDialogs boxes;
    QFile::remove(customCrawlerFile());
    setCustomCrawlers({});
    QDir().mkpath(QFileInfo(customCrawlerFile()).absolutePath());
    const QByteArray fifo = QFile::encodeName(customCrawlerFile());
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    std::atomic<bool> started { false };
    std::atomic<bool> waited { false };
    std::thread watchdog([&] {
        for (int k = 0; k < 100 && !started.load(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!started.load()) {
            waited.store(true);
            ::close(::open(fifo.constData(), O_RDWR | O_NONBLOCK));
        }
    });
    {
        TForm1 form;
        started.store(true);
        watchdog.join();
        EXPECT_FALSE(waited.load()) << "the window's start waited on the pipe";
        QCoreApplication::processEvents();
        ASSERT_EQ(boxes.informations.size(), 1);
        EXPECT_TRUE(boxes.informations[0].contains(customCrawlerFile()));
        EXPECT_EQ(form.ComboBoxSpiderName->count(), int(CrawlerTable::builtInCount()));
    }
    QFile::remove(customCrawlerFile());
}

// 删除 in the dialog: the entry goes with OK, stored and out of the drop-down; with Cancel
// nothing changes, neither the file nor the table in force. Edits to the deleted entry go with it.
TEST_F(AiCrawlers, DeletingAnEntryTakesEffectOnOkOnly)
{
    const std::vector<Crawler> stored {
        { u"站长工具"_s, CrawlerKind::SearchEngine, { u"Site+Checker"_s }, { u"checker.example"_s }, {}, true },
        { u"区域搜索"_s, CrawlerKind::AiCrawler, { u"RegioBot"_s, u"Regio-Img"_s }, {}, {}, true },
    };
    QString error;
    ASSERT_TRUE(writeCustomCrawlers(stored, &error)) << error.toStdString();
    QFile file(customCrawlerFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    TForm1 form;
    ASSERT_TRUE(boxes.informations.isEmpty());
    QComboBox *list = form.ComboBoxSpiderName;
    ASSERT_GE(list->findText(u"站长工具"_s), 0);

    // Deletes the first entry after an edit to it; the fields then show the other one.
    const auto deleteFirst = [](QDialog &dialog) {
        auto &custom = static_cast<CustomCrawlerDialog &>(dialog);
        EXPECT_EQ(custom.RemoveButton->text(), u"删除"_s);
        EXPECT_EQ(custom.List->count(), 2);
        custom.List->setCurrentRow(0);
        custom.TokensEdit->setPlainText(u"Edited+Token"_s);
        custom.RemoveButton->click();
        EXPECT_EQ(custom.List->count(), 1);
        EXPECT_EQ(custom.List->item(0)->text(), u"区域搜索"_s);
        EXPECT_EQ(custom.NameEdit->text(), u"区域搜索"_s);
        EXPECT_EQ(custom.TokensEdit->toPlainText(), u"RegioBot\nRegio-Img"_s);
    };
    boxes.dialogAnswer = [&](QDialog &dialog) {
        deleteFirst(dialog);
        dialog.reject();
        return dialog.result();
    };
    form.CustomCrawlers1->trigger();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();
    EXPECT_EQ(currentCrawlerTable()->customEntries().size(), 2u);
    EXPECT_GE(list->findText(u"站长工具"_s), 0);

    boxes.dialogAnswer = [&](QDialog &dialog) {
        deleteFirst(dialog);
        dialog.accept();
        return dialog.result();
    };
    form.CustomCrawlers1->trigger();
    EXPECT_TRUE(boxes.informations.isEmpty());
    const CustomCrawlerRead read = readCustomCrawlers();
    ASSERT_FALSE(read.damage);
    ASSERT_EQ(read.crawlers.size(), 1u);
    EXPECT_EQ(read.crawlers[0].displayName, u"区域搜索"_s);
    EXPECT_EQ(read.crawlers[0].kind, CrawlerKind::AiCrawler);
    EXPECT_EQ(read.crawlers[0].tokens, (QStringList { u"RegioBot"_s, u"Regio-Img"_s }));
    const std::vector<Crawler> inForce = currentCrawlerTable()->customEntries();
    ASSERT_EQ(inForce.size(), 1u);
    EXPECT_EQ(inForce[0].displayName, u"区域搜索"_s);
    EXPECT_EQ(list->findText(u"站长工具"_s), -1);
    EXPECT_EQ(list->findText(u"区域搜索"_s), list->count() - 1);
}
