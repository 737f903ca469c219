#include "core/clientaddr/AddressText.h"
#include "core/clientaddr/ClientAddress.h"
#include "core/clientaddr/ProxyLists.h"
#include "core/coverage/UrlCoverage.h"
#include "core/crawlers/CrawlerReport.h"
#include "core/store/LogSources.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const std::string Header = "#Software: Microsoft Internet Information Services 10.0\n#Version: 1.0\n#Date: 2026-12-01 00:00:00\n";

LogStorePtr storeOf(const std::string &bytes)
{
    const LoadResult loaded = loadLogBytes(bytes, "UTF-8");
    EXPECT_TRUE(loaded.ok()) << loaded.error.toStdString();
    return loaded.store;
}

// A CDN edge range, a load balancer in the built-in private ranges.
TrustedProxiesPtr proxies()
{
    StoredProxyLists lists;
    lists[u"cloudflare-ips-v4.json"_s] = StoredProxyList { u"cloudflare-ips-v4.json"_s, {}, { u"162.158.0.0/15"_s } };
    return makeTrustedProxies(lists, UserProxySettings { { u"2001:db8:cd::/48"_s }, {} });
}

struct Read
{
    std::string text;
    ClientSource source;
    bool operator==(const Read &) const = default;
};

std::vector<Read> readAll(const LogStore &store, const ClientAddressChoice &choice)
{
    ClientAddressReader reader(store, choice, proxies());
    FieldBlockCursor blocks(store);
    LineReader lines = store.reader();
    std::vector<Read> out;
    for (qint64 i = 0; i < store.lineCount(); ++i) {
        const std::string_view line = lines.line(i);
        if (line.empty() || line.front() == '#')
            continue;
        const ClientAddress address = reader.of(line, blocks.at(i));
        out.push_back({ std::string(address.text), address.source });
    }
    return out;
}

constexpr ClientSource Direct = ClientSource::Direct, Forwarded = ClientSource::Forwarded,
                       Unverifiable = ClientSource::Unverifiable, None = ClientSource::None;

// Forwarding values from a trusted edge (162.158.1.1): what the visitor's address comes out as.
TEST(ClientAddress, ReadsEachFormOfAForwardingValue)
{
    const struct
    {
        const char *value;
        Read expected;
    } cases[] = {
        { "66.249.66.1", { "66.249.66.1", Forwarded } },
        { "66.249.66.1:33453", { "66.249.66.1", Forwarded } },                  // ARR's port
        { "[2001:db8::1]:443", { "2001:db8::1", Forwarded } },
        { "[2001:db8::1]", { "2001:db8::1", Forwarded } },
        { "2001:db8::1", { "2001:db8::1", Forwarded } },
        { "66.249.66.1,+162.158.1.9", { "66.249.66.1", Forwarded } },           // two: the edge skipped
        { "1.2.3.4,+66.249.66.1,+10.20.0.7", { "66.249.66.1", Forwarded } },    // three: the left one is the client's to write
        { "+66.249.66.1+", { "66.249.66.1", Forwarded } },
        { "unknown,+66.249.66.1", { "66.249.66.1", Forwarded } },
        { "66.249.66.1,+UNKNOWN,+-", { "66.249.66.1", Forwarded } },
        { "::ffff:66.249.66.1", { "66.249.66.1", Forwarded } },                 // IPv4-mapped
        { "::FFFF:4219:4201", { "66.25.66.1", Forwarded } },                    // mapped, in hex groups
        { "10.0.0.1,+10.0.0.2", { "10.0.0.1", Forwarded } },                    // all trusted: the leftmost
        { "2001:db8:cd::5,+2001:db8::7", { "2001:db8::7", Forwarded } },       // the user's prefix trusted
        { "2001:db8::7,+2001:db8:cd::5", { "2001:db8::7", Forwarded } },       // ... and skipped
        { "-", { "162.158.1.1", Unverifiable } },
        { "garbage", { "162.158.1.1", Unverifiable } },
        { "999.1.1.1,+1.2.3", { "162.158.1.1", Unverifiable } },
        { "1.2.3.4:99x", { "162.158.1.1", Unverifiable } },
        { "[::1", { "162.158.1.1", Unverifiable } },
        { "1:2:3:4:5:6:7:8:9", { "162.158.1.1", Unverifiable } },
        { ",,", { "162.158.1.1", Unverifiable } },
    };
    std::string log = Header + "#Fields: date time c-ip cs(User-Agent) X-Forwarded-For\n";
    for (const auto &c : cases)
        log += std::string("d t 162.158.1.1 Googlebot ") + c.value + "\n";
    const std::vector<Read> read = readAll(*storeOf(log), {});
    ASSERT_EQ(read.size(), std::size(cases));
    for (size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(read[i], cases[i].expected) << cases[i].value << " -> " << read[i].text;
}

// Whom a forwarding value is believed from, and how a block's fields are found.
// A set answers as a look at each of its prefixes does, on both sides of every edge: prefixes
// that fill their 65,536-address blocks, share one, span many, sit at the ends of IPv4 and beside
// IPv6 ones.
TEST(ClientAddress, AddressSetAnswersAsItsPrefixes)
{
    const std::vector<std::string> prefixes = { "10.0.0.0/8",      "172.16.0.0/12",  "192.168.1.0/24", "192.168.1.128/25",
                                                "192.168.3.7/32",  "192.168.3.200/30", "100.64.0.0/10", "0.0.0.0/32",
                                                "255.255.255.0/24", "1.2.0.0/16",     "1.3.0.0/15",     "2001:db8::/32",
                                                "::ffff:8.8.8.0/120" };
    AddressSet set;
    std::vector<std::pair<AddressValue, AddressValue>> intervals;
    for (const std::string &prefix : prefixes) {
        const auto interval = prefixInterval(prefix);
        ASSERT_TRUE(interval) << prefix;
        set.add(interval->first, interval->second);
        intervals.push_back(*interval);
    }
    set.seal();
    std::vector<AddressValue> probes;
    for (const auto &[first, last] : intervals) {
        for (const AddressValue edge : { first, last }) {
            for (const int step : { -65536, -2, -1, 0, 1, 2, 65536 })
                probes.push_back(edge + AddressValue(qint64(step)));
        }
    }
    for (const char *address : { "9.255.255.255", "11.0.0.0", "192.168.2.1", "8.8.8.8", "8.8.9.0", "1.4.255.255", "2001:db9::" })
        probes.push_back(*addressValueOf(address));
    for (const AddressValue value : probes) {
        const bool inOne = std::any_of(intervals.begin(), intervals.end(),
                                       [&](const auto &interval) { return interval.first <= value && value <= interval.second; });
        EXPECT_EQ(set.contains(value), inOne) << quint64(value >> 64) << ":" << quint64(value);
    }
}

TEST(ClientAddress, BelievesAForwardingValueOnlyFromATrustedHop)
{
    const LogStorePtr store = storeOf(
            Header + "#Fields: date time c-ip x-forwarded-for\n"       // the name in other case
            "d t 203.0.113.9 66.249.66.1\n"                                // a forged header straight to the server
            "d t 10.20.0.7 66.249.66.2,+162.158.3.4\n"                    // load balancer behind the CDN
            "d t 162.158.1.1 66.249.66.3:1234\n"                          // the CDN's edge
            "d t 162.158.1.1 -\n"                                         // the edge forwarded nothing
            "d t -\n"                                                     // no address at all
            "#Fields: date time c-ip\n"                                   // a block without the field
            "d t 162.158.1.1\n"
            "d t 66.249.66.9\n");
    EXPECT_EQ(ClientAddressReader::forwardingFields(*store, *proxies()), QStringList { u"x-forwarded-for"_s });
    EXPECT_EQ(readAll(*store, {}),
              (std::vector<Read> { { "203.0.113.9", Direct }, { "66.249.66.2", Forwarded }, { "66.249.66.3", Forwarded },
                                   { "162.158.1.1", Unverifiable }, { "", None }, { "162.158.1.1", Unverifiable },
                                   { "66.249.66.9", Direct } }));
    // c-ip as chosen: every address as logged.
    EXPECT_EQ(readAll(*store, { ClientAddressChoice::Mode::CIp, {}, false }),
              (std::vector<Read> { { "203.0.113.9", Direct }, { "10.20.0.7", Direct }, { "162.158.1.1", Direct },
                                   { "162.158.1.1", Direct }, { "", None }, { "162.158.1.1", Direct },
                                   { "66.249.66.9", Direct } }));
    // Every hop trusted: the forged header is believed too, as the choice's note says.
    EXPECT_EQ(readAll(*store, { ClientAddressChoice::Mode::Field, u"x-forwarded-for"_s, true }),
              (std::vector<Read> { { "66.249.66.1", Forwarded }, { "66.249.66.2", Forwarded }, { "66.249.66.3", Forwarded },
                                   { "162.158.1.1", Unverifiable }, { "", None }, { "162.158.1.1", Unverifiable },
                                   { "66.249.66.9", Unverifiable } }));
}

TEST(ClientAddress, FindsTheFieldOnlyInALaterBlockAndTheUsersNames)
{
    const LogStorePtr store = storeOf(Header + "#Fields: date time c-ip cs(User-Agent)\n"
                                               "d t 162.158.1.1 Googlebot\n"
                                               "#Fields: date time c-ip cs(User-Agent) CS(X-FORWARDED-FOR) My-Client\n"
                                               "d t 162.158.1.1 Googlebot 66.249.66.4 -\n"
                                               "d t 162.158.1.1 Googlebot - 66.249.66.5\n");
    EXPECT_EQ(ClientAddressReader::forwardingFields(*store, *proxies()), QStringList { u"CS(X-FORWARDED-FOR)"_s });
    const TrustedProxiesPtr withName = makeTrustedProxies({}, UserProxySettings { {}, { u"my-client"_s } });
    EXPECT_EQ(ClientAddressReader::forwardingFields(*store, *withName),
              (QStringList { u"CS(X-FORWARDED-FOR)"_s, u"My-Client"_s }));
    EXPECT_EQ(readAll(*store, {}), (std::vector<Read> { { "162.158.1.1", Unverifiable }, { "66.249.66.4", Forwarded },
                                                        { "162.158.1.1", Unverifiable } }));
}

// The report counts the visitors' own addresses, and says how they were read.
TEST(ClientAddress, TheReportCountsClientAddresses)
{
    const LogStorePtr store = storeOf(Header + "#Fields: date time c-ip cs-uri-stem cs(User-Agent) X-Forwarded-For\n"
                                               "2026-12-01 00:00:01 203.0.113.9 /a Googlebot 66.249.66.1\n"
                                               "2026-12-01 00:00:02 10.20.0.7 /a Googlebot 66.249.66.2,+162.158.3.4\n"
                                               "2026-12-01 00:00:03 162.158.1.1 /a Googlebot 66.249.66.3:1234\n"
                                               "2026-12-01 00:00:04 162.158.1.2 /a Googlebot 66.249.66.3\n"
                                               "2026-12-01 00:00:05 162.158.1.1 /a Googlebot -\n"
                                               "2026-12-01 00:00:06 162.158.1.1 /a Mozilla 1.1.1.1\n");
    setTrustedProxies(proxies());
    const std::optional<CrawlerReport> byClient = computeCrawlerReport(*store);
    const std::optional<CrawlerReport> byCIp = computeCrawlerReport(*store, nullptr, 2, nullptr,
                                                                    { ClientAddressChoice::Mode::CIp, {}, false });
    setTrustedProxies(nullptr);
    ASSERT_TRUE(byClient && byCIp);
    const int google = CrawlerTable().indexOf(u"谷歌搜索");
    // 203.0.113.9, 66.249.66.2, 66.249.66.3, and the edge that forwarded nothing.
    EXPECT_EQ(byClient->crawlers[size_t(google)].distinctIps, 4);
    EXPECT_EQ(byCIp->crawlers[size_t(google)].distinctIps, 4); // 203.0.113.9, 10.20.0.7, 162.158.1.1, 162.158.1.2
    EXPECT_EQ(byClient->clientSources, (std::array<qint64, 4> { 1, 3, 1, 0 }));
    EXPECT_EQ(byClient->forwardingFields, QStringList { u"X-Forwarded-For"_s });
}

// The report and the URL page's genuine-only filter cut the forwarding field with their own fields;
// a block with two forwarding fields is left to the reader. Both read what the reader reads.
TEST(ClientAddress, TheScansReadTheAddressesTheReaderReads)
{
    const LogStorePtr store = storeOf(Header + "#Fields: date time c-ip cs-uri-stem cs(User-Agent) X-Forwarded-For\n"
                                               "2026-12-01 00:00:01 162.158.1.1 /a Googlebot 66.249.66.1\n"
                                               "2026-12-01 00:00:02 66.249.66.1 /b Googlebot 66.249.66.9\n" // forged
                                      + Header + "#Fields: date time CF-Connecting-IP c-ip cs-uri-stem cs(User-Agent) X-Forwarded-For\n"
                                               "2026-12-01 00:00:03 - 162.158.1.1 /c Googlebot 66.249.66.9\n"
                                               "2026-12-01 00:00:04 66.249.66.7 162.158.1.1 /d Googlebot -\n"
                                               "2026-12-01 00:00:05 - 162.158.1.1 /e Googlebot -\n");
    setTrustedProxies(proxies());
    const std::optional<CrawlerReport> report = computeCrawlerReport(*store, nullptr, 1);
    CoverageFilter filter;
    filter.onlyIps = std::make_shared<const std::unordered_set<std::string>>(
            std::unordered_set<std::string> { "66.249.66.1", "66.249.66.9", "162.158.1.1" });
    const std::optional<CoverageResult> coverage = computeUrlCoverage(*store, filter);
    setTrustedProxies(nullptr);
    ASSERT_TRUE(report && coverage);
    const int google = CrawlerTable().indexOf(u"谷歌搜索");
    EXPECT_EQ(report->crawlers[size_t(google)].distinctIps, 4); // .1, .9, .7 and the edge that forwarded nothing
    EXPECT_EQ(report->clientSources, (std::array<qint64, 4> { 1, 3, 1, 0 }));
    QStringList urls;
    for (const UrlRow &row : coverage->rows)
        urls.append(QString::fromUtf8(coverage->textOf(row)));
    urls.sort();
    EXPECT_EQ(urls, (QStringList { u"/a"_s, u"/b"_s, u"/c"_s })); // not /e: an edge's address says nothing
}

// Cloudflare's list is built in; a downloaded copy takes its place only when it is newer.
TEST(ProxyLists, ACopyNewerThanTheBuiltInListReplacesIt)
{
    const QDateTime builtInDate(QDate(2026, 10, 1), QTime(0, 0), QTimeZone::utc());
    const StoredProxyLists &builtIn = builtInProxyLists();
    ASSERT_EQ(builtIn.size(), 2u);
    for (const auto &[name, list] : builtIn) {
        EXPECT_TRUE(list.builtIn && list.fetched == builtInDate) << name.toStdString();
        for (const QString &prefix : list.prefixes)
            EXPECT_TRUE(prefixLinesOf(prefix).invalid.isEmpty()) << prefix.toStdString();
    }
    EXPECT_EQ(builtIn.at(u"cloudflare-ips-v4.json"_s).prefixes.size(), 15);
    EXPECT_EQ(builtIn.at(u"cloudflare-ips-v6.json"_s).prefixes.size(), 7);

    const auto trusts = [](const StoredProxyLists &lists, const char *address) {
        return makeTrustedProxies(lists, {})->trusts(*addressValueOf(address));
    };
    // With nothing downloaded the built-in lists are in force, IPv4 and IPv6.
    EXPECT_TRUE(trusts(proxyListsInForce({}), "162.158.1.1"));
    EXPECT_TRUE(trusts(proxyListsInForce({}), "2606:4700::6810:84e5"));
    EXPECT_FALSE(trusts(proxyListsInForce({}), "66.249.66.1"));

    const StoredProxyList older { u"cloudflare-ips-v4.json"_s, builtInDate.addDays(-1), { u"198.51.100.0/24"_s } };
    const StoredProxyList newer { u"cloudflare-ips-v4.json"_s, builtInDate.addDays(1), { u"198.51.100.0/24"_s } };
    const StoredProxyList cloudfront { u"cloudfront.json"_s, builtInDate.addDays(-9), { u"13.32.0.0/15"_s } };
    const StoredProxyLists withOlder = proxyListsInForce({ { older.name, older }, { cloudfront.name, cloudfront } });
    EXPECT_TRUE(withOlder.at(older.name).builtIn);
    EXPECT_TRUE(trusts(withOlder, "162.158.1.1"));
    EXPECT_FALSE(trusts(withOlder, "198.51.100.1"));
    EXPECT_TRUE(trusts(withOlder, "13.32.0.1")); // a download-only list as stored
    const StoredProxyLists withNewer = proxyListsInForce({ { newer.name, newer } });
    EXPECT_FALSE(withNewer.at(newer.name).builtIn);
    EXPECT_TRUE(trusts(withNewer, "198.51.100.1"));
    EXPECT_FALSE(trusts(withNewer, "162.158.1.1"));
    EXPECT_TRUE(trusts(withNewer, "2606:4700::1")); // the IPv6 list still the built-in one
}

TEST(ProxyLists, ParsesTheOwnersFormatsAndRefusesHostileOnes)
{
    EXPECT_EQ(parseProxyList("173.245.48.0/20\n103.21.244.0/22\r\n\n", ProxyListFormat::Lines),
              (QStringList { u"173.245.48.0/20"_s, u"103.21.244.0/22"_s }));
    EXPECT_EQ(parseProxyList(R"({"syncToken":"1","createDate":"2026-01-01-00-00-00","prefixes":[
        {"ip_prefix":"13.32.0.0/15","region":"GLOBAL","service":"CLOUDFRONT"},
        {"ip_prefix":"3.5.140.0/22","region":"ap-northeast-2","service":"AMAZON"},
        {"ip_prefix":"3.172.0.0/18","region":"GLOBAL","service":"CLOUDFRONT_ORIGIN_FACING"}],
        "ipv6_prefixes":[{"ipv6_prefix":"2600:9000::/28","service":"CLOUDFRONT"}]})",
                             ProxyListFormat::AwsRanges),
              (QStringList { u"13.32.0.0/15"_s, u"3.172.0.0/18"_s, u"2600:9000::/28"_s }));
    EXPECT_EQ(parseProxyList(R"({"addresses":["23.235.32.0/20"],"ipv6_addresses":["2a04:4e40::/32"]})", ProxyListFormat::Fastly),
              (QStringList { u"23.235.32.0/20"_s, u"2a04:4e40::/32"_s }));
    const struct
    {
        QByteArray body;
        ProxyListFormat format;
    } hostile[] = {
        { "", ProxyListFormat::Lines },                                         // empty
        { "<html>Not found</html>", ProxyListFormat::Lines },                  // not a list
        { "1.2.3.0/33\n", ProxyListFormat::Lines },                            // out of range
        { "300.1.1.0/24\n", ProxyListFormat::Lines },
        { "0.0.0.0/0\n", ProxyListFormat::Lines },                             // trusts the whole Internet
        { "::/1\n", ProxyListFormat::Lines },
        { "not json", ProxyListFormat::Fastly },
        { R"({"addresses":[]})", ProxyListFormat::Fastly },
        { R"({"addresses":["1.2.3.0/24", 5],"ipv6_addresses":[]})", ProxyListFormat::Fastly },
        { R"({"prefixes":[{"ip_prefix":"0.0.0.0/1","service":"CLOUDFRONT"}],"ipv6_prefixes":[]})", ProxyListFormat::AwsRanges },
        { R"({"prefixes":[{"ip_prefix":"3.5.140.0/22","service":"AMAZON"}],"ipv6_prefixes":[]})", ProxyListFormat::AwsRanges },
        { QByteArray("1.2.3.0/24\n").repeated(MaxProxyListPrefixes + 5), ProxyListFormat::Lines }, // huge
    };
    for (const auto &c : hostile) {
        QString why;
        EXPECT_EQ(parseProxyList(c.body, c.format, &why), std::nullopt) << c.body.left(60).toStdString();
        EXPECT_FALSE(why.isEmpty());
    }
}

} // namespace
