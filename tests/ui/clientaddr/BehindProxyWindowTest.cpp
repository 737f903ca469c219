#include "DnsTestServer.h"
#include "FakeDialogs.h"

#include "core/crawlers/RangeFiles.h"
#include "core/tables/TableTexts.h"
#include "ui/clientaddr/ClientAddressBar.h"
#include "ui/form/Unit1.h"
#include "ui/report/CrawlerReportModel.h"
#include "ui/report/CrawlerReportPage.h"
#include "ui/report/CrawlerVerifyModels.h"
#include "ui/report/CrawlerVerifyPanel.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// The summary's columns used here.
enum Column { Name = 0, Ips = 5, Genuine = 14, Impostor, Unverified, Note };

// The generator's networks (gen-iis-log): each crawler's own, its impostors', the CDN's edges and
// the load balancer behind them.
struct Networks
{
    const char *token;
    std::vector<std::string> own;
};
const Networks Baidu { "baiduspider", { "220.181.108.", "116.179.32.", "123.125.71.", "180.76.15." } };
const Networks Google { "googlebot", { "66.249.66.", "66.249.68.", "66.249.79." } };
const Networks GptBot { "gptbot", { "20.171.206.", "20.171.207.", "52.230.152." } };
const std::vector<std::string> FakeNets { "45.136.15.", "185.191.171.", "103.151.172.", "47.242.63.", "152.32.189." };
const std::vector<std::string> EdgeNets { "172.70.", "172.71.", "172.64.", "162.158.", "162.159.", "104.16.", "104.23." };

bool inAny(const std::string &ip, const std::vector<std::string> &nets)
{
    return std::any_of(nets.begin(), nets.end(), [&](const std::string &net) { return ip.starts_with(net); });
}

// What the log says of one crawler's records, as the generator made them: the visitor's own
// address is the forwarding field's first entry behind an edge or the balancer, else c-ip.
struct Expected
{
    std::set<std::string> ips;                        // as the report counts them
    std::map<std::string, qint64> genuine, impostors; // records by address
    std::map<std::string, qint64> unverifiable;       // an edge that forwarded nothing
};

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

class BehindProxy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
        QDir(rangeFileFolder()).removeRecursively();
        QProcess generator;
        const QString generated = folder.filePath(u"generated.log"_s);
        generator.start(QStringLiteral(OSTREVAN_GEN_IIS_LOG), { u"--size"_s, u"600K"_s, u"--behind-proxy"_s, u"--more-crawlers"_s,
                                                               u"--ai-crawlers"_s, u"--out"_s, generated });
        if (!generator.waitForFinished(60000) || generator.exitCode() != 0)
            GTEST_SKIP() << "the log generator of ../shared/bench did not run";
        if (!DnsTest::Dnsmasq::available())
            FAIL() << "dnsmasq is not installed (scripts/install-deps installs dnsmasq-base)";
        // The crawlers' own networks have their owners' names, forward and reverse; the impostors' none.
        QString error;
        if (!dnsmasq.start(DnsTest::loopbackAddress(0), {
                    u"--synth-domain=crawl.baidu.com,220.181.108.0/24,baiduspider-"_s,
                    u"--synth-domain=crawl.baidu.com,116.179.32.0/24,baiduspider-"_s,
                    u"--synth-domain=crawl.baidu.com,123.125.71.0/24,baiduspider-"_s,
                    u"--synth-domain=crawl.baidu.com,180.76.15.0/24,baiduspider-"_s,
                    u"--synth-domain=googlebot.com,66.249.66.0/24,crawl-"_s,
                    u"--synth-domain=googlebot.com,66.249.68.0/24,crawl-"_s,
                    u"--synth-domain=googlebot.com,66.249.79.0/24,crawl-"_s,
            }, &error)) {
            if (getuid() != 0)
                GTEST_SKIP() << "dnsmasq needs port 53, which only root may bind: " << error.toStdString();
            FAIL() << error.toStdString();
        }

        // Every fifth Baiduspider record from an edge loses its forwarding value: the log cannot
        // say who sent it.
        QFile in(generated);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QByteArray out;
        int ipField = -1, agentField = -1, edgeBaidu = 0;
        for (QByteArray line : in.readAll().split('\n')) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (line.isEmpty())
                continue;
            if (line.startsWith("#Fields: ")) {
                const QList<QByteArray> names = line.mid(9).split(' ');
                ipField = int(names.indexOf("c-ip"));
                agentField = int(names.indexOf("cs(User-Agent)"));
            } else if (!line.startsWith('#')) {
                QList<QByteArray> fields = line.split(' ');
                const std::string ip = fields[ipField].toStdString();
                if (lower(fields[agentField].toStdString()).find(Baidu.token) != std::string::npos && inAny(ip, EdgeNets)
                    && ++edgeBaidu % 5 == 0) {
                    fields.back() = "-";
                    line = fields.join(' ');
                }
                records.push_back({ ip, lower(fields[agentField].toStdString()), fields.back().toStdString() });
            }
            out += line + "\r\n";
        }
        log = folder.filePath(u"behind-proxy.log"_s);
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(out);
    }
    void TearDown() override { QDir(rangeFileFolder()).removeRecursively(); }

    Expected expected(const Networks &crawler) const
    {
        Expected e;
        for (const Record &r : records) {
            if (r.agent.find(crawler.token) == std::string::npos)
                continue;
            const bool proxied = inAny(r.ip, EdgeNets) || r.ip == "10.20.0.7";
            std::string client = r.ip;
            if (proxied && r.forwarded == "-") {
                e.ips.insert(r.ip);
                ++e.unverifiable[r.ip];
                continue;
            }
            if (proxied)
                client = r.forwarded.substr(0, r.forwarded.find_first_of(",:"));
            e.ips.insert(client);
            if (inAny(client, crawler.own))
                ++e.genuine[client];
            else if (inAny(client, FakeNets))
                ++e.impostors[client];
            else
                ADD_FAILURE() << client << " is in neither network of " << crawler.token;
        }
        return e;
    }

    static QString verdictText(const std::map<std::string, qint64> &byIp)
    {
        qint64 records = 0;
        for (const auto &[ip, count] : byIp)
            records += count;
        return u"%1 (%2个IP)"_s.arg(records).arg(byIp.size());
    }

    int rowOf(const QString &name) const
    {
        for (int row = 0; row < page->summaryModel()->rowCount(); ++row) {
            if (page->summaryModel()->index(row, Name).data().toString() == name)
                return row;
        }
        return -1;
    }
    QString cell(int row, int column) const { return page->summaryModel()->index(row, column).data().toString(); }

    void verify(int row)
    {
        page->SummaryTable->selectRow(row);
        page->VerifyPanel->verifyButton()->click();
        ASSERT_TRUE(page->waitForVerification(30000));
    }

    struct Record
    {
        std::string ip, agent, forwarded;
    };
    std::vector<Record> records;
    DnsTest::Dnsmasq dnsmasq;
    QTemporaryDir folder;
    QString log;
    FakeDialogs boxes;
    CrawlerReportPage *page = nullptr;
};

} // namespace

// A generated log of a site behind Cloudflare: with nothing downloaded, the report counts the
// visitors' own addresses; the check calls the real crawlers behind the CDN genuine, the fakes
// that forged the header straight to the server impostors, and an edge that forwarded nothing
// neither.
TEST_F(BehindProxy, TheReportAndTheCheckUseTheVisitorsOwnAddresses)
{
    QString error;
    ASSERT_TRUE(storeRangeFile(u"gptbot.json"_s,
                               *IpRanges::parse(R"({"prefixes": [{"ipv4Prefix": "20.171.206.0/24"}, {"ipv4Prefix": "20.171.207.0/24"},
                                                                 {"ipv4Prefix": "52.230.152.0/24"}]})"),
                               QDateTime::currentDateTimeUtc(), &error));
    TForm1 form;
    page = form.ReportPage;
    page->VerifyPanel->verifier()->setNameserver(DnsTest::loopbackAddress(0));
    page->VerifyPanel->verifier()->setLookupTimeoutMs(1000);
    EXPECT_TRUE(page->ClientBar->ListsLabel->text().contains(u"Cloudflare 2026-10-01（内置）"_s))
            << page->ClientBar->ListsLabel->text().toStdString();
    EXPECT_TRUE(page->ClientBar->ListsLabel->text().contains(u"CloudFront、Fastly 需下载"_s));
    boxes.logFileAnswers.push_back(log);
    form.IIS1->trigger();
    ASSERT_TRUE(boxes.errors.isEmpty());
    EXPECT_EQ(page->ClientBar->ChoiceBox->itemText(2), u"X-Forwarded-For"_s);

    // The IPs by c-ip are the edges'; by 自动 the visitors' own.
    page->ClientBar->setChoice({ ClientAddressChoice::Mode::CIp, {}, false });
    page->ButtonReportClick();
    ASSERT_TRUE(page->waitForReport());
    const Expected baidu = expected(Baidu), google = expected(Google), gptbot = expected(GptBot);
    const int baiduRow = rowOf(u"百度搜索"_s), googleRow = rowOf(u"谷歌搜索"_s), gptbotRow = rowOf(u"OpenAI GPTBot"_s);
    ASSERT_TRUE(baiduRow >= 0 && googleRow >= 0 && gptbotRow >= 0);
    EXPECT_GT(cell(baiduRow, Ips).toInt(), int(baidu.ips.size()));
    page->ClientBar->setChoice({});
    page->ButtonReportClick();
    ASSERT_TRUE(page->waitForReport());
    EXPECT_EQ(cell(baiduRow, Ips), QString::number(baidu.ips.size()));
    EXPECT_EQ(cell(googleRow, Ips), QString::number(google.ips.size()));
    EXPECT_EQ(cell(gptbotRow, Ips), QString::number(gptbot.ips.size()));
    EXPECT_TRUE(page->ClientBar->SummaryLabel->text().startsWith(u"客户端地址：X-Forwarded-For（经可信代理"_s))
            << page->ClientBar->SummaryLabel->text().toStdString();
    ASSERT_FALSE(baidu.genuine.empty() || baidu.impostors.empty() || baidu.unverifiable.empty());
    ASSERT_FALSE(google.genuine.empty() || google.impostors.empty() || gptbot.genuine.empty() || gptbot.impostors.empty());

    // Baidu and Google by DNS, GPTBot by its published ranges.
    const struct
    {
        int row;
        const Expected &e;
    } checks[] = { { baiduRow, baidu }, { googleRow, google }, { gptbotRow, gptbot } };
    for (const auto &[row, e] : checks) {
        verify(row);
        EXPECT_EQ(cell(row, Genuine), verdictText(e.genuine)) << row;
        EXPECT_EQ(cell(row, Impostor), verdictText(e.impostors)) << row;
        EXPECT_EQ(cell(row, Unverified), verdictText(e.unverifiable)) << row;
        const QAbstractItemModel *impostors = page->VerifyPanel->impostorModel();
        EXPECT_EQ(impostors->rowCount(), int(e.impostors.size())) << row;
        for (int r = 0; r < impostors->rowCount(); ++r) {
            const std::string ip = impostors->index(r, 0).data().toString().toStdString();
            EXPECT_TRUE(e.impostors.contains(ip)) << ip;
        }
    }
    // The edges that forwarded nothing are said to be unverifiable, never impostors.
    verify(baiduRow);
    EXPECT_TRUE(cell(baiduRow, Note).contains(TableTexts::ThroughProxyNote)) << cell(baiduRow, Note).toStdString();
    EXPECT_EQ(page->VerifyPanel->noteLabel()->text(), TableTexts::ThroughProxyNote);
    EXPECT_TRUE(boxes.errors.isEmpty());
}
