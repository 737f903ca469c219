#include "DnsTestServer.h"
#include "core/crawlers/IpRanges.h"
#include "core/verify/CrawlerDomains.h"
#include "core/verify/CrawlerVerifier.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QSet>

#include <cstdlib>

// The check against real DNS servers on loopback: dnsmasq for the well-formed answers, a
// hand-written responder for hostile ones, a silent socket for timeouts.

namespace {

using namespace DnsTest;

const QStringList BaiduDomains { QStringLiteral("baidu.com"), QStringLiteral("baidu.jp") };
const QStringList GoogleDomains { QStringLiteral("googlebot.com"), QStringLiteral("google.com"),
                                  QStringLiteral("googleusercontent.com") };

// One run to its end; the result, and how long it took in `elapsedMs`.
VerificationResult runToEnd(CrawlerVerifier &verifier, const QList<VerifyCrawler> &crawlers,
                            qint64 *elapsedMs = nullptr, QList<qint64> *progress = nullptr)
{
    VerificationResult result;
    bool done = false;
    QEventLoop loop;
    QObject context;
    QObject::connect(&verifier, &CrawlerVerifier::finished, &context, [&](const VerificationResult &r) {
        result = r;
        done = true;
        loop.quit();
    });
    if (progress) {
        QObject::connect(&verifier, &CrawlerVerifier::progress, &context,
                         [progress](qint64 decided, qint64) { progress->append(decided); });
    }
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    verifier.start(crawlers);
    EXPECT_FALSE(done) << "finished is never emitted from inside start()";
    loop.exec();
    EXPECT_TRUE(done) << "the run did not end";
    if (elapsedMs)
        *elapsedMs = clock.elapsed();
    return result;
}

const IpVerdict *find(const VerificationResult &result, const QString &crawler, const QString &ip)
{
    for (const CrawlerVerdicts &c : result.crawlers) {
        if (c.name != crawler)
            continue;
        for (const IpVerdict &v : c.ips) {
            if (v.ip == ip)
                return &v;
        }
    }
    return nullptr;
}

class CrawlerVerifierTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The resolver behind QDnsLookup gives up on a silent server after one second instead of
        // fifteen, so that lookups the verifier gave up on do not hold the process at its end.
        setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
    }

    // Starts dnsmasq with `records` at this process's first address. Port 53 needs root (as
    // here and in CI); elsewhere the test is skipped, saying why.
    void startDnsmasq(const QStringList &records, PublicNames publicNames = PublicNames::Resolved)
    {
        if (!Dnsmasq::available())
            FAIL() << "dnsmasq is not installed (scripts/install-deps installs dnsmasq-base)";
        QString error;
        if (!m_dnsmasq.start(loopbackAddress(0), records, &error, publicNames)) {
            if (getuid() != 0)
                GTEST_SKIP() << "dnsmasq needs port 53, which only root may bind: " << error.toStdString();
            FAIL() << error.toStdString();
        }
    }

    // Binds a responder at this process's address `index`; as startDnsmasq, skipped without root.
    void bindResponder(Responder &responder, int index, Responder::Respond respond = {})
    {
        QString error;
        if (!responder.bind(loopbackAddress(index), std::move(respond), &error)) {
            if (getuid() != 0)
                GTEST_SKIP() << "port 53 needs root: " << error.toStdString();
            FAIL() << "cannot bind " << loopbackAddress(index).toString().toStdString() << ":53: "
                   << error.toStdString();
        }
    }

    // Whether the test must stop here (a server could not be started).
    bool stopped() { return HasFatalFailure() || IsSkipped(); }

    Dnsmasq m_dnsmasq;
    Responder m_silent;
    Responder m_hostile;
};

// Every verdict of the check in one run against dnsmasq: genuine IPv4 and IPv6, impostors by name
// and by forward answer, no PTR at all, a timeout while the server answers the rest, a crawler
// without domains, a log text that is no address.
TEST_F(CrawlerVerifierTest, VerdictsAgainstALocalServer)
{
    bindResponder(m_silent, 1);
    if (stopped())
        return;
    const QString silent = loopbackAddress(1).toString();
    startDnsmasq({
                QStringLiteral("--host-record=Baiduspider-180-76-15-1.CRAWL.Baidu.com,180.76.15.1"),
                QStringLiteral("--host-record=baiduspider-123-125-71-9.crawl.baidu.jp,123.125.71.9"),
                QStringLiteral("--ptr-record=7.113.0.203.in-addr.arpa,baiduspider.baidu.com.evil.example"),
                QStringLiteral("--address=/baidu.com.evil.example/203.0.113.7"),
                QStringLiteral("--ptr-record=8.113.0.203.in-addr.arpa,fake-8.crawl.baidu.com"),
                QStringLiteral("--host-record=fake-8.crawl.baidu.com,198.51.100.200"),
                QStringLiteral("--server=/9.113.0.203.in-addr.arpa/") + silent,
                QStringLiteral("--host-record=crawl-2001-db8-4860-1.googlebot.com,2001:db8:4860::1"),
                QStringLiteral("--ptr-record=2.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.6.8.4.8.b.d.0.1.0.0.2.ip6.arpa,"
                               "crawl-2.googlebot.com"),
                QStringLiteral("--host-record=crawl-2.googlebot.com,2001:db8:4860::99"),
    });
    if (stopped())
        return;

    CrawlerVerifier verifier;
    verifier.setNameserver(loopbackAddress(0));
    verifier.setLookupTimeoutMs(500);
    const QList<VerifyCrawler> crawlers {
        { QStringLiteral("百度搜索"), BaiduDomains, {
                { QStringLiteral("180.76.15.1"), 40 },
                { QStringLiteral("123.125.71.9"), 2 },
                { QStringLiteral("::ffff:180.76.15.1"), 1 },
                { QStringLiteral("203.0.113.7"), 7 },
                { QStringLiteral("203.0.113.8"), 5 },
                { QStringLiteral("203.0.113.10"), 3 },
                { QStringLiteral("203.0.113.9"), 11 },
                { QStringLiteral("-"), 13 },
        } },
        { QStringLiteral("谷歌搜索"), GoogleDomains, {
                { QStringLiteral("2001:db8:4860::1"), 17 },
                { QStringLiteral("2001:db8:4860::2"), 19 },
        } },
        { QStringLiteral("360搜索"), {}, { { QStringLiteral("180.76.15.1"), 23 } } },
    };
    qint64 elapsed = 0;
    QList<qint64> progress;
    const VerificationResult result = runToEnd(verifier, crawlers, &elapsed, &progress);

    struct Expected { const char16_t *crawler; const char16_t *ip; Verdict verdict; UnverifiedCause cause; };
    const Expected expected[] = {
        { u"百度搜索", u"180.76.15.1", Verdict::Genuine, UnverifiedCause::None },
        { u"百度搜索", u"123.125.71.9", Verdict::Genuine, UnverifiedCause::None },
        { u"百度搜索", u"::ffff:180.76.15.1", Verdict::Genuine, UnverifiedCause::None },
        { u"百度搜索", u"203.0.113.7", Verdict::Impostor, UnverifiedCause::None },   // name outside the domain
        { u"百度搜索", u"203.0.113.8", Verdict::Impostor, UnverifiedCause::None },   // forward gives another IP
        { u"百度搜索", u"203.0.113.10", Verdict::Impostor, UnverifiedCause::None },  // no PTR, public names seen
        { u"百度搜索", u"203.0.113.9", Verdict::Unverified, UnverifiedCause::NoAnswer }, // timed out
        { u"百度搜索", u"-", Verdict::Unverified, UnverifiedCause::NotAnAddress },
        { u"谷歌搜索", u"2001:db8:4860::1", Verdict::Genuine, UnverifiedCause::None },
        { u"谷歌搜索", u"2001:db8:4860::2", Verdict::Impostor, UnverifiedCause::None },
        { u"360搜索", u"180.76.15.1", Verdict::Unverified, UnverifiedCause::NoDomains },
    };
    for (const Expected &e : expected) {
        const IpVerdict *v = find(result, QString::fromUtf16(e.crawler), QString::fromUtf16(e.ip));
        ASSERT_NE(v, nullptr) << QString::fromUtf16(e.ip).toStdString();
        EXPECT_EQ(int(v->verdict), int(e.verdict)) << QString::fromUtf16(e.ip).toStdString();
        EXPECT_EQ(int(v->cause), int(e.cause)) << QString::fromUtf16(e.ip).toStdString();
    }
    EXPECT_EQ(find(result, QStringLiteral("百度搜索"), QStringLiteral("203.0.113.7"))->names,
              QStringList { QStringLiteral("baiduspider.baidu.com.evil.example") });

    const VerdictCounts &baidu = result.crawlers[0].counts;
    EXPECT_EQ(baidu.records, (std::array<qint64, 3> { 43, 15, 24 }));
    EXPECT_EQ(baidu.ips, (std::array<qint64, 3> { 3, 3, 2 }));
    EXPECT_EQ(result.crawlers[2].counts.records, (std::array<qint64, 3> { 0, 0, 23 }));
    EXPECT_FALSE(result.noServerAnswered);
    EXPECT_FALSE(result.cancelled);
    EXPECT_LT(elapsed, 3000) << "a lookup that gets no answer ends at its time limit";
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.last(), 11);

    // The session's answers serve a second run; only the lookup that got none is asked again.
    const VerificationResult again = runToEnd(verifier, crawlers);
    EXPECT_EQ(again.lookups, 1);
    EXPECT_EQ(again.crawlers[0].counts.records, baidu.records);
}

// No server there: every IP ends unverified within about one time limit, and the result says so;
// a silent server and an address that refuses alike.
TEST_F(CrawlerVerifierTest, NoServerAnswers)
{
    bindResponder(m_silent, 1);
    if (stopped())
        return;
    QList<VerifyIp> ips;
    for (int i = 1; i <= 300; ++i)
        ips.append({ QStringLiteral("180.76.%1.%2").arg(i / 200).arg(i % 200 + 1), i });
    ips.append({ QStringLiteral("2001:db8::7"), 1 });
    const QList<VerifyCrawler> crawlers { { QStringLiteral("百度搜索"), BaiduDomains, ips } };

    struct Case { const char *what; QHostAddress server; };
    const Case cases[] = {
        { "silent", loopbackAddress(1) },
        { "refusing", loopbackAddress(3) },
    };
    for (const Case &c : cases) {
        CrawlerVerifier verifier;
        verifier.setNameserver(c.server);
        verifier.setLookupTimeoutMs(400);
        qint64 elapsed = 0;
        const VerificationResult result = runToEnd(verifier, crawlers, &elapsed);
        EXPECT_TRUE(result.noServerAnswered) << c.what;
        EXPECT_EQ(result.crawlers[0].counts.ips, (std::array<qint64, 3> { 0, 0, 301 })) << c.what;
        EXPECT_EQ(result.crawlers[0].ips[0].cause, UnverifiedCause::NoAnswer) << c.what;
        EXPECT_LT(elapsed, 1500) << c.what;
    }
}

// Whether the check probes `name` to see whether its resolver sees the public DNS.
bool isProbedName(const QByteArray &name)
{
    return name == "baidu.com" || name == "google.com" || name == "bing.com";
}

// What the probed public names get from a resolver that cannot see the public DNS.
enum class Blindness { NoSuchName, ServerFailure, Silent, EmptyAnswer };

// An answer for `query` from a resolver that knows no PTR record and treats the probed public
// names as `blindness` says.
QByteArray blindAnswer(const QByteArray &query, Blindness blindness)
{
    const Question q = questionOf(query);
    if (q.name.isEmpty())
        return {};
    if (!isProbedName(q.name))
        return reply(query, q, {}, 3);
    switch (blindness) {
    case Blindness::NoSuchName: return reply(query, q, {}, 3);
    case Blindness::ServerFailure: return reply(query, q, {}, 2);
    case Blindness::Silent: return {};
    case Blindness::EmptyAnswer: return reply(query, q, {});
    }
    return {};
}

const QList<VerifyCrawler> BlindCheck {
    { QStringLiteral("百度搜索"), BaiduDomains, {
            { QStringLiteral("180.76.15.1"), 3 },   // Baidu's own, were its PTR reachable
            { QStringLiteral("203.0.113.7"), 2 },
    } },
    { QStringLiteral("360搜索"), {}, { { QStringLiteral("10.1.1.1"), 4 } } },
};

// A resolver that answers but cannot resolve the public names calls no IP an impostor: every IP
// that only DNS could check is unverified for that one reason, and its answers are not kept.
// dnsmasq that says "no such name" to everything, and a responder whose probed names fail in
// each other way while it still says "no such name" to every PTR.
TEST_F(CrawlerVerifierTest, AResolverBlindToPublicNamesDecidesNoImpostor)
{
    Blindness blindness = Blindness::NoSuchName;
    bindResponder(m_hostile, 2, [&blindness](const QByteArray &query) { return blindAnswer(query, blindness); });
    if (stopped())
        return;
    startDnsmasq({}, PublicNames::NoSuchName);
    if (stopped())
        return;

    struct Case { const char *what; QHostAddress server; Blindness blindness; };
    const Case cases[] = {
        { "dnsmasq, no such name", loopbackAddress(0), Blindness::NoSuchName },
        { "server failure", loopbackAddress(2), Blindness::ServerFailure },
        { "probe unanswered", loopbackAddress(2), Blindness::Silent },
        { "empty answer", loopbackAddress(2), Blindness::EmptyAnswer },
    };
    for (const Case &c : cases) {
        blindness = c.blindness;
        CrawlerVerifier verifier;
        verifier.setNameserver(c.server);
        verifier.setLookupTimeoutMs(400);
        qint64 elapsed = 0;
        const VerificationResult result = runToEnd(verifier, BlindCheck, &elapsed);
        EXPECT_TRUE(result.dnsBlind) << c.what;
        EXPECT_FALSE(result.noServerAnswered) << c.what;
        EXPECT_EQ(result.crawlers[0].counts.ips, (std::array<qint64, 3> { 0, 0, 2 })) << c.what;
        for (const IpVerdict &ip : result.crawlers[0].ips) {
            EXPECT_EQ(ip.cause, UnverifiedCause::DnsBlind) << c.what << " " << ip.ip.toStdString();
            EXPECT_EQ(ip.method, VerifyMethod::None) << c.what;
        }
        EXPECT_EQ(result.crawlers[1].ips[0].cause, UnverifiedCause::NoDomains) << c.what;
        EXPECT_LT(elapsed, 1500) << c.what;

        // The blind run's "no such name" answers are not kept: the next run asks again.
        EXPECT_EQ(runToEnd(verifier, BlindCheck).lookups, 2) << c.what;
    }
}

// When not one IP came out genuine the probe is asked again, and only its second answer lets the
// impostors stand: a resolver that keeps seeing the public names, and one that sees them when the
// check starts and no more by its end (each name resolves once).
TEST_F(CrawlerVerifierTest, AllImpostorsAskTheProbeAgain)
{
    int probes = 0;
    bool goesBlind = false;
    // Going blind: after its first answer to a probe, the resolver resolves no public name at all
    // (the first probe may have sent one name or all three, as the machine's pace allows).
    bool answeredOnce = false;
    bindResponder(m_hostile, 2, [&](const QByteArray &query) {
        const Question q = questionOf(query);
        if (q.name.isEmpty())
            return QByteArray();
        if (!isProbedName(q.name))
            return reply(query, q, {}, 3);
        ++probes;
        if (goesBlind && answeredOnce)
            return reply(query, q, {}, 3);
        answeredOnce = true;
        return reply(query, q, { record(questionPointer(), 1, QByteArray("\xC0\x00\x02\x01", 4)) });
    });
    if (stopped())
        return;
    const QList<VerifyCrawler> crawlers { { QStringLiteral("百度搜索"), BaiduDomains, {
            { QStringLiteral("203.0.113.7"), 2 }, { QStringLiteral("203.0.113.8"), 5 } } } };

    // Blind first: the probe's last answers of a run may still come in after it, and then count
    // for the next case.
    struct Case { const char *what; bool goesBlind; std::array<qint64, 3> ips; };
    const Case cases[] = {
        { "went blind", true, { 0, 0, 2 } },
        { "still sees", false, { 0, 2, 0 } },
    };
    for (const Case &c : cases) {
        probes = 0;
        goesBlind = c.goesBlind;
        answeredOnce = false;
        CrawlerVerifier verifier;
        verifier.setNameserver(loopbackAddress(2));
        // Long enough that a busy machine's late answer is not taken for no answer.
        verifier.setLookupTimeoutMs(1500);
        const VerificationResult result = runToEnd(verifier, crawlers);
        // Blind is seen only by asking again at the end: the first probe was answered.
        EXPECT_GE(probes, 2) << c.what;
        EXPECT_EQ(result.dnsBlind, c.goesBlind) << c.what;
        EXPECT_EQ(result.crawlers[0].counts.ips, c.ips) << c.what;
    }
}

// Hostile answers: more names than any host has, names with control characters and escapes that
// claim the engine's domain, a forward answer with many addresses. Nothing breaks, names are kept
// within bounds, and the one IP that a forward answer holds is still found.
TEST_F(CrawlerVerifierTest, HostileAnswers)
{
    const QHostAddress address = loopbackAddress(2);
    bindResponder(m_hostile, 2, [](const QByteArray &query) {
        const Question q = questionOf(query);
        if (q.name.isEmpty())
            return QByteArray();
        QList<QByteArray> answers;
        if (q.name == "1.100.51.198.in-addr.arpa" && q.type == 12) {
            // Twenty names, each "n<i>" on top of the first one's "baidu.com.evil.example".
            const QByteArray suffix = wireName({ "baidu", "com", "evil", "example" });
            answers.append(record(questionPointer(), 12, wireName({ "n0" }).chopped(1) + suffix));
            const quint16 suffixAt = quint16(q.end + 12 + 3); // after the first record's header and "n0"
            for (int i = 1; i < 20; ++i) {
                QByteArray data = wireName({ "n" + QByteArray::number(i) }).chopped(1);
                append16(data, quint16(0xC000 | suffixAt));
                answers.append(record(questionPointer(), 12, data));
            }
        } else if (q.name == "2.100.51.198.in-addr.arpa" && q.type == 12) {
            // Control characters, a label with a dot inside, and the engine's domain at the end.
            const QByteArray dirty = QByteArray("\x1b[31m\x07zz\n\r", 10) + QByteArray(40, 'a');
            const QByteArray dotted = QByteArray(50, 'b') + ".baidu";
            answers.append(record(questionPointer(), 12, wireName({ dirty, dotted, QByteArray(60, 'c'),
                                                                    QByteArray(60, 'd'), "baidu", "com" })));
        } else if (q.name == "3.100.51.198.in-addr.arpa" && q.type == 12) {
            answers.append(record(questionPointer(), 12, wireName({ "many", "crawl", "baidu", "com" })));
        } else if (q.name == "many.crawl.baidu.com" && q.type == 1) {
            for (int i = 0; i < 27; ++i)
                answers.append(record(questionPointer(), 1, QByteArray("\xC6\x33\x64", 3) + char(100 + i)));
            answers.append(record(questionPointer(), 1, QByteArray("\xC6\x33\x64\x03", 4)));
        } else if (isProbedName(q.name) && q.type == 1) {
            answers.append(record(questionPointer(), 1, QByteArray("\xC0\x00\x02\x01", 4)));
        } else {
            return reply(query, q, {}, 3);
        }
        return reply(query, q, answers);
    });
    if (stopped())
        return;

    CrawlerVerifier verifier;
    verifier.setNameserver(address);
    verifier.setLookupTimeoutMs(1000);
    const QList<VerifyCrawler> crawlers { { QStringLiteral("百度搜索"), BaiduDomains, {
            { QStringLiteral("198.51.100.1"), 1 },
            { QStringLiteral("198.51.100.2"), 1 },
            { QStringLiteral("198.51.100.3"), 1 },
    } } };
    const VerificationResult result = runToEnd(verifier, crawlers);
    ASSERT_EQ(result.crawlers.size(), 1);
    const QList<IpVerdict> &ips = result.crawlers[0].ips;

    EXPECT_EQ(ips[0].verdict, Verdict::Impostor);
    ASSERT_EQ(ips[0].names.size(), MaxPtrNames);
    EXPECT_EQ(ips[0].names[1], QStringLiteral("n1.baidu.com.evil.example"));

    EXPECT_EQ(ips[1].verdict, Verdict::Impostor) << "a name the resolver had to escape is no host name";
    ASSERT_EQ(ips[1].names.size(), 1);
    // Qt hands over a name it cannot read as an empty one; either way what is shown stays safe.
    const QString shown = displaySafeName(ips[1].names[0]);
    EXPECT_LE(shown.size(), MaxHostNameChars + 1);
    for (QChar c : shown)
        EXPECT_FALSE(c.unicode() < 0x20 || c.unicode() == 0x7F || c.category() == QChar::Other_Format);

    EXPECT_EQ(ips[2].verdict, Verdict::Genuine) << "the 28th address of the forward answer is the IP";
    EXPECT_FALSE(result.noServerAnswered);
}

// Cancel ends the run at once: finished comes before cancel() returns, with every open IP
// unverified as cancelled, and nothing follows it.
TEST_F(CrawlerVerifierTest, CancelEndsAtOnce)
{
    bindResponder(m_silent, 1);
    if (stopped())
        return;
    CrawlerVerifier verifier;
    verifier.setNameserver(loopbackAddress(1));
    verifier.setLookupTimeoutMs(500);
    QList<VerificationResult> results;
    QObject::connect(&verifier, &CrawlerVerifier::finished, [&](const VerificationResult &r) { results.append(r); });
    verifier.start({ { QStringLiteral("必应搜索"), { QStringLiteral("search.msn.com") },
                       { { QStringLiteral("157.55.39.1"), 4 }, { QStringLiteral("157.55.39.2"), 6 } } } });
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(verifier.isRunning());
    verifier.cancel();
    ASSERT_EQ(results.size(), 1);
    EXPECT_TRUE(results[0].cancelled);
    EXPECT_FALSE(verifier.isRunning());
    EXPECT_EQ(results[0].crawlers[0].counts.records, (std::array<qint64, 3> { 0, 0, 10 }));
    EXPECT_EQ(results[0].crawlers[0].ips[1].cause, UnverifiedCause::Cancelled);

    QTimer::singleShot(800, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(results.size(), 1) << "a cancelled run reports nothing more";
}

} // namespace

// Ranges and DNS disagreeing: either passing makes an IP genuine, and the verdict says which; an
// IP outside the ranges that DNS cannot settle is an impostor by the ranges; a crawler with
// ranges and no domains needs no lookup at all.
TEST_F(CrawlerVerifierTest, RangesAndDnsDisagreeing)
{
    bindResponder(m_silent, 1);
    if (stopped())
        return;
    startDnsmasq({
            QStringLiteral("--host-record=crawl-66-249-66-1.googlebot.com,66.249.66.1"),
            QStringLiteral("--ptr-record=5.113.0.203.in-addr.arpa,crawl.googlebot.com.evil.example"),
            QStringLiteral("--ptr-record=6.113.0.203.in-addr.arpa,spoof.example"),
            QStringLiteral("--server=/9.113.0.203.in-addr.arpa/") + loopbackAddress(1).toString(),
    });
    if (stopped())
        return;
    const auto ranges = std::make_shared<const IpRanges>(*IpRanges::parse(
            R"({"prefixes": [{"ipv4Prefix": "203.0.113.0/29"}, {"ipv6Prefix": "2001:db8:1::/48"}]})"));
    CrawlerVerifier verifier;
    verifier.setNameserver(loopbackAddress(0));
    verifier.setLookupTimeoutMs(400);
    const QList<VerifyCrawler> crawlers {
        { QStringLiteral("谷歌搜索"), GoogleDomains, {
                { QStringLiteral("203.0.113.5"), 1 },  // in the ranges, DNS says impostor
                { QStringLiteral("66.249.66.1"), 2 },  // outside, DNS says genuine
                { QStringLiteral("203.0.113.10"), 3 }, // outside, no PTR: both say impostor
                { QStringLiteral("203.0.113.9"), 4 },  // outside, DNS times out
        }, ranges },
        { QStringLiteral("OpenAI GPTBot"), {}, {
                { QStringLiteral("::ffff:203.0.113.6"), 5 },
                { QStringLiteral("2001:db8:1:ffff::1"), 6 },
                { QStringLiteral("2001:db8:2::1"), 7 },
                { QStringLiteral("not-an-ip"), 8 },
        }, ranges },
    };
    const VerificationResult result = runToEnd(verifier, crawlers);
    struct Expected { const char16_t *crawler; const char16_t *ip; Verdict verdict; VerifyMethod method; };
    const Expected expected[] = {
        { u"谷歌搜索", u"203.0.113.5", Verdict::Genuine, VerifyMethod::Ranges },
        { u"谷歌搜索", u"66.249.66.1", Verdict::Genuine, VerifyMethod::Dns },
        { u"谷歌搜索", u"203.0.113.10", Verdict::Impostor, VerifyMethod::Dns },
        { u"谷歌搜索", u"203.0.113.9", Verdict::Impostor, VerifyMethod::Ranges },
        { u"OpenAI GPTBot", u"::ffff:203.0.113.6", Verdict::Genuine, VerifyMethod::Ranges },
        { u"OpenAI GPTBot", u"2001:db8:1:ffff::1", Verdict::Genuine, VerifyMethod::Ranges },
        { u"OpenAI GPTBot", u"2001:db8:2::1", Verdict::Impostor, VerifyMethod::Ranges },
        { u"OpenAI GPTBot", u"not-an-ip", Verdict::Unverified, VerifyMethod::None },
    };
    for (const Expected &e : expected) {
        const IpVerdict *v = find(result, QString::fromUtf16(e.crawler), QString::fromUtf16(e.ip));
        ASSERT_NE(v, nullptr) << QString::fromUtf16(e.ip).toStdString();
        EXPECT_EQ(int(v->verdict), int(e.verdict)) << QString::fromUtf16(e.ip).toStdString();
        EXPECT_EQ(int(v->method), int(e.method)) << QString::fromUtf16(e.ip).toStdString();
    }
    EXPECT_TRUE(result.crawlers[1].hasRanges);
}

// A resolver blind to the public names leaves unverified only what DNS alone would decide: an IP
// of a crawler with ranges is genuine inside them and an impostor outside, by the ranges.
TEST_F(CrawlerVerifierTest, RangesDecideWhatABlindResolverCannot)
{
    startDnsmasq({}, PublicNames::NoSuchName);
    if (stopped())
        return;
    QList<VerifyCrawler> crawlers = BlindCheck;
    crawlers[0].ranges = std::make_shared<const IpRanges>(
            *IpRanges::parse(R"({"prefixes": [{"ipv4Prefix": "180.76.15.0/24"}]})"));
    CrawlerVerifier verifier;
    verifier.setNameserver(loopbackAddress(0));
    verifier.setLookupTimeoutMs(400);
    const VerificationResult result = runToEnd(verifier, crawlers);
    EXPECT_TRUE(result.dnsBlind);
    const QList<IpVerdict> &ips = result.crawlers[0].ips;
    EXPECT_EQ(int(ips[0].verdict), int(Verdict::Genuine));
    EXPECT_EQ(int(ips[1].verdict), int(Verdict::Impostor));
    for (const IpVerdict &ip : ips)
        EXPECT_EQ(int(ip.method), int(VerifyMethod::Ranges)) << ip.ip.toStdString();
    EXPECT_EQ(result.crawlers[0].counts.ips, (std::array<qint64, 3> { 1, 1, 0 }));
    EXPECT_EQ(result.crawlers[1].ips[0].cause, UnverifiedCause::NoDomains);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
