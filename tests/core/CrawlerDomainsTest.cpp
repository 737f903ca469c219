#include "core/store/LogSources.h"
#include "core/verify/CrawlerDomains.h"
#include "core/verify/CrawlerIps.h"

#include <gtest/gtest.h>

namespace {

TEST(CrawlerDomains, WholeLabelMatch)
{
    struct Case { const char16_t *name; const char16_t *domain; bool in; };
    const Case cases[] = {
        { u"baiduspider-1-2-3-4.crawl.baidu.com", u"baidu.com", true },
        { u"x.baidu.com", u"baidu.com", true },
        { u"baidu.com", u"baidu.com", true },
        { u"X.BAIDU.COM", u"baidu.com", true },
        { u"x.baidu.com", u"BAIDU.com", true },
        { u"x.baidu.com.", u"baidu.com", true },
        { u"x.baidu.com", u"baidu.com.", true },
        { u"msnbot-157-55-33-18.search.msn.com", u"search.msn.com", true },
        { u"x.notbaidu.com", u"baidu.com", false },
        { u"notbaidu.com", u"baidu.com", false },
        { u"baidu.com.evil.example", u"baidu.com", false },
        { u"x.baidu.com.evil.example", u"baidu.com", false },
        { u"x.baidu.co", u"baidu.com", false },
        { u"aidu.com", u"baidu.com", false },
        { u"msn.com", u"search.msn.com", false },
        { u"x.msn.com", u"search.msn.com", false },
        // What no host name is: empty labels, escapes from the resolver, spaces and control
        // characters, letters outside ASCII (a Cyrillic "а" is no "a", and only a-z fold).
        { u".baidu.com", u"baidu.com", false },
        { u"x..baidu.com", u"baidu.com", false },
        { u"x\\.baidu.com", u"baidu.com", false },
        { u"evil\\032x.baidu.com", u"baidu.com", false },
        { u"x y.baidu.com", u"baidu.com", false },
        { u"x\n.baidu.com", u"baidu.com", false },
        { u"x.b\u0430idu.com", u"baidu.com", false },
        { u"x.\u212Aaidu.com", u"kaidu.com", false },
        { u"", u"baidu.com", false },
        { u".", u"baidu.com", false },
        { u"x.baidu.com", u"", false },
        { u"baidu.com", u".", false },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(nameInDomain(c.name, c.domain), c.in)
                << QString::fromUtf16(c.name).toStdString() << " in " << QString::fromUtf16(c.domain).toStdString();
    }
    const QStringList google { QStringLiteral("googlebot.com"), QStringLiteral("google.com"),
                               QStringLiteral("googleusercontent.com") };
    EXPECT_TRUE(nameInDomains(u"crawl-66-249-66-1.googlebot.com", google));
    EXPECT_TRUE(nameInDomains(u"rate-limited-proxy-66-249-90-77.google.com", google));
    EXPECT_TRUE(nameInDomains(u"1-2-3-4.gae.googleusercontent.com", google));
    EXPECT_FALSE(nameInDomains(u"googlebot.com.evil.example", google));
    EXPECT_FALSE(nameInDomains(u"x.google.com", {}));
}

TEST(CrawlerDomains, DisplaySafeName)
{
    struct Case { QString name; QString shown; };
    const Case cases[] = {
        { QStringLiteral("crawl-1.googlebot.com"), QStringLiteral("crawl-1.googlebot.com") },
        { QStringLiteral("a\x1b[31mb\nc\x7f"), QStringLiteral("a\\x1b[31mb\\x0ac\\x7f") },
        { QString::fromUtf16(u"a\u0085b\u202Ec\u200Bd\u2028e"), QStringLiteral("a\\x85b\\u{202e}c\\u{200b}d\\u{2028}e") },
        { QStringLiteral("百度.com"), QStringLiteral("百度.com") },
        { QString::fromUtf16(u"\U0001F600.x"), QString::fromUtf16(u"\U0001F600.x") },
        { QString(QChar(0xD800)) + u'x', QStringLiteral("\\u{d800}x") }, // a lone surrogate
    };
    for (const Case &c : cases)
        EXPECT_EQ(displaySafeName(c.name), c.shown) << c.shown.toStdString();

    const QString tooLong(1000, u'a');
    const QString shown = displaySafeName(tooLong);
    EXPECT_EQ(shown, QString(MaxHostNameChars, u'a') + u'…');
    EXPECT_EQ(displaySafeName(QString(MaxHostNameChars, u'a')), QString(MaxHostNameChars, u'a'));
}

TEST(CrawlerDomains, AddressesAndReverseNames)
{
    struct Case { const char16_t *text; const char *reverse; };
    const Case cases[] = {
        { u"1.2.3.4", "4.3.2.1.in-addr.arpa" },
        { u"220.181.108.75", "75.108.181.220.in-addr.arpa" },
        { u"::ffff:1.2.3.4", "4.3.2.1.in-addr.arpa" },
        { u"2001:db8::1", "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa" },
        { u"2001:DB8::1", "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa" },
        { u"fe80::1%eth0", "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.e.f.ip6.arpa" },
        { u"-", "" },
        { u"", "" },
        { u"1.2.3", "" },
        { u"1.2.3.4; rm -rf /", "" },
        { u"evil.example", "" },
    };
    for (const Case &c : cases) {
        EXPECT_EQ(reverseLookupName(lookupAddress(c.text)), QString::fromLatin1(c.reverse))
                << QString::fromUtf16(c.text).toStdString();
    }
}

} // namespace

namespace {

// The IPs of a crawler's rows, counted: the field found by its index, rows too short for it and
// directive lines left out, most records first and ties by text.
TEST(CrawlerIps, CountsTheRowsOfEachIp)
{
    const LoadResult loaded = loadLogBytes("#Software: x\n#Version: 1.0\n#Date: 2026-01-01\n"
                                           "#Fields: date time c-ip cs(User-Agent)\n"
                                           "d t 1.2.3.4 Baiduspider\n"       // 0
                                           "d t 5.6.7.8 Baiduspider\n"       // 1
                                           "d t 1.2.3.4 Baiduspider\n"       // 2
                                           "d t\n"                           // 3: too short
                                           "#Fields: date time c-ip\n"       // 4: a directive
                                           "d t - Baiduspider\n"             // 5: no address
                                           "d t 2001:db8::1 Baiduspider\n"   // 6
                                           "d t 9.9.9.9 Firefox\n",          // 7: not among the rows
                                           "UTF-8");
    ASSERT_TRUE(loaded.ok());
    const int ipField = int(loaded.store->fieldNames().indexOf(QStringLiteral("c-ip")));
    ASSERT_EQ(ipField, 2);
    RowList rows;
    for (qint64 line : { 0, 1, 2, 3, 4, 5, 6 })
        rows.append(line);
    const QList<VerifyIp> ips = crawlerIpsOf(*loaded.store, rows, ipField);
    QStringList shown;
    for (const VerifyIp &ip : ips)
        shown.append(ip.ip + u'=' + QString::number(ip.records));
    EXPECT_EQ(shown, (QStringList { QStringLiteral("1.2.3.4=2"), QStringLiteral("2001:db8::1=1"),
                                    QStringLiteral("5.6.7.8=1") }));
    EXPECT_TRUE(crawlerIpsOf(*loaded.store, rows, -1).isEmpty()) << "a log without c-ip has no IPs";
}

} // namespace
