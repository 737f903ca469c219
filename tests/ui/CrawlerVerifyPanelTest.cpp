#include "DnsTestServer.h"
#include "ui/common/UiTexts.h"
#include "ui/report/CrawlerVerifyModels.h"
#include "ui/report/CrawlerVerifyPanel.h"

#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

QString row(QAbstractItemModel *model, int r)
{
    QStringList cells;
    for (int c = 0; c < model->columnCount(); ++c)
        cells.append(model->index(r, c).data().toString());
    return cells.join(u'|');
}

IpVerdict verdict(const QString &ip, qint64 records, Verdict v, UnverifiedCause cause = UnverifiedCause::None,
                  const QStringList &names = {})
{
    return IpVerdict { ip, records, v, cause, names };
}

CrawlerVerdicts crawler(const QString &name, const QStringList &domains, const QList<IpVerdict> &ips)
{
    CrawlerVerdicts c { name, domains, ips, {} };
    for (const IpVerdict &ip : ips) {
        c.counts.records[size_t(ip.verdict)] += ip.records;
        c.counts.ips[size_t(ip.verdict)] += 1;
    }
    return c;
}

// The tables from a result made by hand: cells, notes, the order of impostors, and names from
// hostile answers shown escaped, as text.
TEST(CrawlerVerifyPanel, TablesShowTheResult)
{
    VerificationResult result;
    result.crawlers = {
        crawler(u"百度搜索"_s, { u"baidu.com"_s }, {
                verdict(u"180.76.15.1"_s, 40, Verdict::Genuine),
                verdict(u"203.0.113.7"_s, 7, Verdict::Impostor, UnverifiedCause::None,
                        { u"<a href=\"x\">\x1b[31mevil\u202E.example"_s }),
                verdict(u"203.0.113.8"_s, 9, Verdict::Impostor, UnverifiedCause::None,
                        { u"a.example"_s, u"b.example"_s, u"c\n.example"_s }),
                verdict(u"203.0.113.9"_s, 7, Verdict::Impostor),
                verdict(u"203.0.113.6"_s, 1, Verdict::Impostor, UnverifiedCause::None, { QString() }),
                verdict(u"203.0.113.10"_s, 3, Verdict::Unverified, UnverifiedCause::NoAnswer),
                verdict(u"-"_s, 2, Verdict::Unverified, UnverifiedCause::NotAnAddress),
        }),
        crawler(u"360搜索"_s, {}, { verdict(u"180.76.15.1"_s, 5, Verdict::Unverified, UnverifiedCause::NoDomains) }),
    };

    CrawlerVerifyPanel panel;
    VerifySummaryModel &summary = *panel.summaryModel();
    summary.setResult(result);
    ASSERT_EQ(summary.rowCount(), 2);
    EXPECT_EQ(summary.headerData(1, Qt::Horizontal).toString(), u"真实"_s);
    EXPECT_EQ(row(&summary, 0), u"百度搜索|40 (1个IP)|24 (4个IP)|5 (2个IP)|1个IP的DNS查询超时或失败；1个IP不是有效的地址"_s);
    EXPECT_EQ(row(&summary, 1), u"360搜索|0 (0个IP)|0 (0个IP)|5 (1个IP)|"_s + UiTexts::CannotVerify);
    result.noServerAnswered = true;
    summary.setResult(result);
    EXPECT_EQ(summary.index(0, 4).data().toString(), UiTexts::NoDnsServerAnswered);

    ImpostorListModel &impostors = *panel.impostorModel();
    impostors.setResult(result);
    ASSERT_EQ(impostors.rowCount(), 4);
    EXPECT_EQ(row(&impostors, 0), u"203.0.113.8|9|a.example 等3个名称|百度搜索"_s);
    EXPECT_EQ(row(&impostors, 1), u"203.0.113.7|7|<a href=\"x\">\\x1b[31mevil\\u{202e}.example|百度搜索"_s);
    EXPECT_EQ(row(&impostors, 2), u"203.0.113.9|7|"_s + UiTexts::NoReverseName + u"|百度搜索"_s);
    EXPECT_EQ(row(&impostors, 3), u"203.0.113.6|1|"_s + UiTexts::UnreadableReverseName + u"|百度搜索"_s);
    EXPECT_EQ(impostors.index(0, 2).data(Qt::ToolTipRole).toString(), u"a.example\nb.example\nc\\x0a.example"_s);

    // Double-clicking an impostor asks for the keyword search of its IP, never of anything else.
    panel.impostorModel()->setResult(result);
    QStringList searched;
    QObject::connect(&panel, &CrawlerVerifyPanel::keywordSearchRequested, &panel,
                     [&](const QString &ip) { searched.append(ip); });
    panel.impostorDoubleClick(impostors.index(1, 2));
    panel.impostorDoubleClick(QModelIndex());
    EXPECT_EQ(searched, QStringList { u"203.0.113.7"_s });
}

// The panel against a local DNS server: the page answers verifyRequested with the crawlers' IPs,
// progress and the totals go to status panel 2, the buttons follow the run, cancel ends it.
TEST(CrawlerVerifyPanel, ChecksAgainstALocalServer)
{
    using namespace DnsTest;
    setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
    if (!Dnsmasq::available())
        FAIL() << "dnsmasq is not installed (scripts/install-deps installs dnsmasq-base)";
    Dnsmasq dnsmasq;
    QString error;
    if (!dnsmasq.start(loopbackAddress(0), {
                u"--host-record=baiduspider-180-76-15-1.crawl.baidu.com,180.76.15.1"_s,
                u"--ptr-record=7.113.0.203.in-addr.arpa,baiduspider.baidu.com.evil.example"_s,
                u"--host-record=crawl-2001-db8-4860-1.googlebot.com,2001:db8:4860::1"_s,
        }, &error)) {
        if (getuid() != 0)
            GTEST_SKIP() << "dnsmasq needs port 53, which only root may bind: " << error.toStdString();
        FAIL() << error.toStdString();
    }

    CrawlerVerifyPanel panel;
    panel.verifier()->setNameserver(loopbackAddress(0));
    panel.verifier()->setLookupTimeoutMs(1000);
    const QList<VerifyCrawler> crawlers {
        { u"百度搜索"_s, { u"baidu.com"_s, u"baidu.jp"_s }, { { u"180.76.15.1"_s, 12 }, { u"203.0.113.7"_s, 5 } } },
        { u"谷歌搜索"_s, { u"googlebot.com"_s }, { { u"2001:db8:4860::1"_s, 3 } } },
        { u"360搜索"_s, {}, { { u"180.76.15.9"_s, 2 } } },
    };
    QObject::connect(&panel, &CrawlerVerifyPanel::verifyRequested, &panel, [&] { panel.start(crawlers); });
    QStringList panel2;
    QObject::connect(&panel, &CrawlerVerifyPanel::progressText, &panel, [&](const QString &t) { panel2.append(t); });
    int finished = 0;
    QEventLoop loop;
    QObject::connect(&panel, &CrawlerVerifyPanel::finished, &panel, [&] {
        ++finished;
        loop.quit();
    });

    panel.verifyClick();
    ASSERT_FALSE(panel2.isEmpty());
    EXPECT_EQ(panel2.first(), u"正在验证搜索引擎IP：0/4"_s);
    EXPECT_FALSE(panel.verifyButton()->isEnabled());
    EXPECT_TRUE(panel.cancelButton()->isEnabled());
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(finished, 1);
    EXPECT_TRUE(panel.verifyButton()->isEnabled());
    EXPECT_FALSE(panel.cancelButton()->isEnabled());
    ASSERT_FALSE(panel2.isEmpty());
    EXPECT_EQ(panel2.last(), u"验证完成：真实15条，冒充5条，未验证2条"_s);
    EXPECT_EQ(row(panel.summaryModel(), 0), u"百度搜索|12 (1个IP)|5 (1个IP)|0 (0个IP)|"_s);
    EXPECT_EQ(row(panel.summaryModel(), 2), u"360搜索|0 (0个IP)|0 (0个IP)|2 (1个IP)|"_s + UiTexts::CannotVerify);
    ASSERT_EQ(panel.impostorModel()->rowCount(), 1);
    EXPECT_EQ(row(panel.impostorModel(), 0), u"203.0.113.7|5|baiduspider.baidu.com.evil.example|百度搜索"_s);

    // Cancel against a server that never answers: the check ends at once and says so.
    Responder silent;
    ASSERT_TRUE(silent.bind(loopbackAddress(1), {}, &error)) << error.toStdString();
    panel.verifier()->setNameserver(loopbackAddress(1));
    panel.verifier()->setLookupTimeoutMs(5000);
    panel.verifyClick();
    QEventLoop wait;
    QTimer::singleShot(100, &wait, &QEventLoop::quit);
    wait.exec();
    ASSERT_EQ(finished, 1);
    panel.cancelClick();
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(panel2.last(), UiTexts::VerifyCancelled);
    EXPECT_EQ(panel.noteLabel()->text(), UiTexts::VerifyCancelledNote);
    EXPECT_EQ(panel.noteLabel()->accessibleName(), UiTexts::VerifyCancelledNote);
    EXPECT_TRUE(panel.verifyButton()->isEnabled());

    // A new log empties the panel.
    panel.clear();
    EXPECT_EQ(panel.summaryModel()->rowCount(), 0);
    EXPECT_EQ(panel.impostorModel()->rowCount(), 0);
}

} // namespace
