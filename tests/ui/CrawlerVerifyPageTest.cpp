// The crawler check on the report page of the real window, against a local DNS server.
#include "DnsTestServer.h"
#include "FakeDialogs.h"
#include "TestLogs.h"

#include "ui/common/UiTexts.h"
#include "ui/form/Unit1.h"
#include "ui/report/CrawlerReportModel.h"
#include "ui/report/CrawlerReportPage.h"
#include "ui/report/CrawlerVerifyModels.h"
#include "ui/report/CrawlerVerifyPanel.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// The built-in crawlers, which these cases count on.
const CrawlerTable BuiltIns;

using namespace TestLogs;

// The columns that the check appends after the report's thirteen.
enum Column { Name = 0, Genuine = 14, Impostor, Unverified, Note };

// Baidu from its own network and from an impostor (whose browser visit is no crawler record),
// 360 (no domains to check against), Google from nowhere.
const std::string CheckedLog =
        Header3 + "#Fields: date time c-ip cs-method cs-uri-stem sc-status cs(User-Agent)\r\n"
        "2026-12-02 00:00:01 180.76.15.1 GET /a 200 Baiduspider/2.0\r\n"
        "2026-12-02 00:00:02 180.76.15.1 GET /b 200 Baiduspider/2.0\r\n"
        "2026-12-02 00:00:03 203.0.113.7 GET /a 200 Baiduspider/2.0\r\n"
        "2026-12-02 00:00:04 180.76.15.1 GET /c 404 Baiduspider/2.0\r\n"
        "2026-12-02 00:00:05 203.0.113.7 GET /d 200 baiduspider\r\n"
        "2026-12-02 00:00:06 203.0.113.7 GET /e 200 Mozilla/5.0\r\n"
        "2026-12-02 00:00:07 198.51.100.1 GET /f 200 360Spider\r\n";

class VerifyPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
        if (!DnsTest::Dnsmasq::available())
            FAIL() << "dnsmasq is not installed (scripts/install-deps installs dnsmasq-base)";
        QString error;
        if (!dnsmasq.start(DnsTest::loopbackAddress(0), {
                    u"--host-record=baiduspider-180-76-15-1.crawl.baidu.com,180.76.15.1"_s,
                    u"--ptr-record=7.113.0.203.in-addr.arpa,baiduspider.baidu.com.evil.example"_s,
            }, &error)) {
            if (getuid() != 0)
                GTEST_SKIP() << "dnsmasq needs port 53, which only root may bind: " << error.toStdString();
            FAIL() << error.toStdString();
        }
        page->VerifyPanel->verifier()->setNameserver(DnsTest::loopbackAddress(0));
        page->VerifyPanel->verifier()->setLookupTimeoutMs(1000);
    }

    void load(const std::string &bytes)
    {
        // A file of its own each time: the store of the last load may still map the old one.
        const QString path = folder.filePath(u"checked%1.log"_s.arg(++loads));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), qint64(bytes.size()));
        file.close();
        boxes.logFileAnswers.push_back(path);
        form.IIS1->trigger();
    }

    void verify()
    {
        page->VerifyPanel->verifyButton()->click();
        ASSERT_TRUE(page->waitForVerification(15000));
    }

    QString cell(int row, int column) const { return page->summaryModel()->index(row, column).data().toString(); }

    QString impostorRow(int row) const
    {
        QStringList cells;
        const QAbstractItemModel *model = page->VerifyPanel->impostorModel();
        for (int c = 0; c < model->columnCount(); ++c)
            cells.append(model->index(row, c).data().toString());
        return cells.join(u'|');
    }

    DnsTest::Dnsmasq dnsmasq;
    QTemporaryDir folder;
    int loads = 0;
    FakeDialogs boxes;
    TForm1 form;
    CrawlerReportPage *page = form.ReportPage;
};

// With no row chosen every crawler is checked, its verdicts counting exactly its records; the
// impostor list links to the keyword search; a new load clears it all.
TEST_F(VerifyPage, ChecksEveryCrawlerAndLinksImpostorsToTheSearch)
{
    load(CheckedLog);
    verify(); // computes the report too, as the verdicts show in it
    EXPECT_TRUE(page->waitForReport());
    ASSERT_EQ(page->summaryModel()->rowCount(), int(BuiltIns.size()) + 1);
    EXPECT_EQ(page->summaryModel()->headerData(Genuine, Qt::Horizontal).toString(), u"真实"_s);
    EXPECT_EQ(page->summaryModel()->headerData(Unverified, Qt::Horizontal).toString(), u"未验证"_s);
    const QStringList baidu { u"3 (1个IP)"_s, u"2 (1个IP)"_s, u"0 (0个IP)"_s, QString() };
    const QStringList google { u"0 (0个IP)"_s, u"0 (0个IP)"_s, u"0 (0个IP)"_s, QString() };
    const QStringList so360 { u"0 (0个IP)"_s, u"0 (0个IP)"_s, u"1 (1个IP)"_s, UiTexts::CannotVerify };
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(cell(0, Genuine + k), baidu[k]) << k;
        EXPECT_EQ(cell(1, Genuine + k), google[k]) << k;
        EXPECT_EQ(cell(3, Genuine + k), so360[k]) << k;
        EXPECT_EQ(cell(int(BuiltIns.size()), Genuine + k), QString()) << k; // 合计
    }
    EXPECT_EQ(form.statusPanel(2)->text(), u"验证完成：真实3条，冒充2条，未验证1条"_s);
    EXPECT_TRUE(page->VerifyPanel->isVisibleTo(page));
    ASSERT_EQ(page->VerifyPanel->impostorModel()->rowCount(), 1);
    EXPECT_EQ(impostorRow(0), u"203.0.113.7|2|baiduspider.baidu.com.evil.example|百度搜索"_s);

    // A double click on the impostor runs the keyword search for its IP on the first page: all
    // three lines of that IP, the browser's too.
    const QModelIndex impostor = page->VerifyPanel->impostorModel()->index(0, 2);
    Q_EMIT page->VerifyPanel->impostorTable()->doubleClicked(impostor);
    EXPECT_EQ(form.PageControl1->currentWidget(), form.TabSheet1);
    EXPECT_EQ(form.Edit_SearchKey->text(), u"203.0.113.7"_s);
    EXPECT_EQ(form.ListView1->model()->rowCount(), 3);

    // A crawler chosen in the summary is checked alone; the others keep their verdicts.
    page->SummaryTable->selectRow(3);
    verify();
    EXPECT_EQ(page->VerifyPanel->result().crawlers.size(), 1);
    EXPECT_EQ(cell(3, Note), UiTexts::CannotVerify);
    EXPECT_EQ(cell(0, Genuine), u"3 (1个IP)"_s);

    // A new load drops the check: no verdicts, no impostors, and none arrive later.
    load(CheckedLog);
    EXPECT_FALSE(page->isVerifying());
    EXPECT_EQ(page->VerifyPanel->impostorModel()->rowCount(), 0);
    EXPECT_FALSE(page->VerifyPanel->isVisibleTo(page));
    page->ButtonReport->click();
    ASSERT_TRUE(page->waitForReport());
    EXPECT_EQ(cell(0, Genuine), QString());
    page->VerifyPanel->verifyButton()->click();
    load(CheckedLog); // while the IPs are collected, or the lookups run
    page->ButtonReport->click();
    ASSERT_TRUE(page->waitForReport());
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_FALSE(page->isVerifying());
    EXPECT_EQ(cell(0, Genuine), QString());
    EXPECT_EQ(page->VerifyPanel->impostorModel()->rowCount(), 0);
    EXPECT_TRUE(page->VerifyPanel->verifyButton()->isEnabled());
    EXPECT_TRUE(boxes.errors.isEmpty());
}

// Without a DNS server that answers, every IP ends unverified within the timeout and the page
// says why.
TEST_F(VerifyPage, WithoutAnAnsweringServerSaysSo)
{
    DnsTest::Responder silent;
    QString error;
    ASSERT_TRUE(silent.bind(DnsTest::loopbackAddress(1), {}, &error)) << error.toStdString();
    page->VerifyPanel->verifier()->setNameserver(DnsTest::loopbackAddress(1));
    page->VerifyPanel->verifier()->setLookupTimeoutMs(300);
    load(CheckedLog);
    verify();
    EXPECT_EQ(cell(0, Unverified), u"5 (2个IP)"_s);
    EXPECT_EQ(cell(0, Note), UiTexts::NoDnsServerAnswered);
    EXPECT_EQ(form.statusPanel(2)->text(), UiTexts::NoDnsServerAnswered);
    EXPECT_EQ(page->VerifyPanel->noteLabel()->text(), UiTexts::NoDnsServerAnswered);

    // A log without c-ip has nothing to check, and the page says so.
    load(Header3 + "#Fields: date time cs-uri-stem cs(User-Agent)\r\n2026-12-02 00:00:01 /a Baiduspider\r\n");
    verify();
    EXPECT_EQ(form.statusPanel(2)->text(), UiTexts::VerifyNoIpField);
    EXPECT_EQ(page->VerifyPanel->noteLabel()->text(), UiTexts::VerifyNoIpField);
    EXPECT_EQ(cell(0, Genuine), QString());
}

// A resolver that says "no such name" to everything, the engines' own names too, cannot tell an
// impostor: Baidu's IPs are unverified with one reason, in the summary, the note and panel 2.
TEST_F(VerifyPage, AResolverThatCannotSeePublicNamesMarksNoImpostor)
{
    DnsTest::Dnsmasq blind;
    QString error;
    ASSERT_TRUE(blind.start(DnsTest::loopbackAddress(2), {}, &error, DnsTest::PublicNames::NoSuchName))
            << error.toStdString();
    page->VerifyPanel->verifier()->setNameserver(DnsTest::loopbackAddress(2));
    load(CheckedLog);
    verify();
    EXPECT_EQ(cell(0, Genuine), u"0 (0个IP)"_s);
    EXPECT_EQ(cell(0, Impostor), u"0 (0个IP)"_s);
    EXPECT_EQ(cell(0, Unverified), u"5 (2个IP)"_s);
    EXPECT_EQ(cell(0, Note), u"DNS服务器无法解析公网域名，无法验证"_s);
    EXPECT_EQ(cell(3, Note), UiTexts::CannotVerify);
    EXPECT_EQ(form.statusPanel(2)->text(), u"DNS服务器无法解析公网域名，无法验证"_s);
    EXPECT_EQ(page->VerifyPanel->noteLabel()->text(), u"DNS服务器无法解析公网域名，无法验证"_s);
    EXPECT_EQ(page->VerifyPanel->impostorModel()->rowCount(), 0);
}

} // namespace
