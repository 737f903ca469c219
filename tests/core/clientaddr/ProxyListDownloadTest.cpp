#include "core/clientaddr/ProxyListDownloader.h"
#include "core/clientaddr/TrustedProxies.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// An HTTP server on loopback answering each path with its body; "/silent" never answers and a
// path it does not know is a 404.
class ListServer : public QObject
{
public:
    explicit ListServer(std::map<QByteArray, QByteArray> bodies) : m_bodies(std::move(bodies))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray path = socket->readAll().split(' ').value(1);
                    if (path == "/silent")
                        return;
                    const auto found = m_bodies.find(path);
                    const QByteArray status = found == m_bodies.end() ? "404 Not Found" : "200 OK";
                    const QByteArray body = found == m_bodies.end() ? "missing" : found->second;
                    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                                  + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
        m_server.listen(QHostAddress::LocalHost);
    }
    QUrl url() const { return QUrl(u"http://127.0.0.1:%1"_s.arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
    std::map<QByteArray, QByteArray> m_bodies;
};

QList<ProxyFetchResult> fetch(ProxyListDownloader &downloader, const QList<ProxyListSource> &sources)
{
    QList<ProxyFetchResult> results;
    QEventLoop loop;
    QObject context;
    QObject::connect(&downloader, &ProxyListDownloader::finished, &context,
                     [&](const QList<ProxyFetchResult> &r, bool) {
                         results = r;
                         loop.quit();
                     });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    downloader.start(sources);
    loop.exec();
    return results;
}

QByteArray stored(const QString &name)
{
    QFile file(proxyListFolder() + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ProxyListSource source(const char *name, const char *path, ProxyListFormat format)
{
    return { QString::fromLatin1(name), u"Owner"_s, QUrl(u"https://cdn.example"_s + QLatin1StringView(path)), format };
}

} // namespace

// Each way a list's fetch can end, against a server on loopback: a good list is stored and takes
// the built-in copy's place; an empty, huge, unreadable or out-of-range answer, an error status and
// a silent server all leave the stored copy as it was.
TEST(ProxyListDownloader, StoresGoodListsAndKeepsThePreviousCopyOtherwise)
{
    QStandardPaths::setTestModeEnabled(true);
    QDir(proxyListFolder()).removeRecursively();
    const QDateTime old(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc());
    QString error;
    for (const char *name : { "cloudflare-ips-v6.json", "cloudfront.json", "fastly.json" })
        ASSERT_TRUE(storeProxyList(QString::fromLatin1(name), { u"192.0.2.0/24"_s }, old, &error)) << error.toStdString();
    const QByteArray v6Before = stored(u"cloudflare-ips-v6.json"_s);

    ListServer server({ { "/ips-v4", "198.51.100.0/24\n203.0.113.0/24\n" },
                        { "/ips-v6-bad", "2606:4700::/32\n2606:4700::/129\n" },
                        { "/ranges-not-json", "<html>busy</html>" },
                        { "/fastly-huge", "{\"addresses\": [" + QByteArray(64 * 1024, ' ') + "]}" },
                        { "/empty", "" } });
    ProxyListDownloader downloader;
    downloader.setTestServer(server.url());
    downloader.setTimeoutMs(300);
    downloader.setMaxBytes(16 * 1024);
    const QList<ProxyFetchResult> first = fetch(downloader, {
        source("cloudflare-ips-v4.json", "/ips-v4", ProxyListFormat::Lines),
        source("cloudflare-ips-v6.json", "/ips-v6-bad", ProxyListFormat::Lines),
        source("cloudfront.json", "/ranges-not-json", ProxyListFormat::AwsRanges),
        source("fastly.json", "/fastly-huge", ProxyListFormat::Fastly),
    });
    const ProxyFetchOutcome expected[] = { ProxyFetchOutcome::Stored, ProxyFetchOutcome::Invalid, ProxyFetchOutcome::Invalid,
                                           ProxyFetchOutcome::TooLarge };
    ASSERT_EQ(first.size(), std::size(expected));
    for (qsizetype i = 0; i < first.size(); ++i)
        EXPECT_EQ(int(first[i].outcome), int(expected[i])) << first[i].name.toStdString() << ": " << first[i].detail.toStdString();
    EXPECT_EQ(first[0].prefixes, 2);
    EXPECT_EQ(stored(u"cloudflare-ips-v6.json"_s), v6Before);

    StoredProxyLists lists = loadProxyLists();
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(lists.at(u"cloudflare-ips-v4.json"_s).prefixes, (QStringList { u"198.51.100.0/24"_s, u"203.0.113.0/24"_s }));
    for (const char *name : { "cloudflare-ips-v6.json", "cloudfront.json", "fastly.json" })
        EXPECT_EQ(lists.at(QString::fromLatin1(name)).prefixes, QStringList { u"192.0.2.0/24"_s }) << name;

    // The new IPv4 list is newer than the built-in one and replaces it; the IPv6 copy kept is older
    // than the built-in one, which stays in force.
    loadTrustedProxies();
    const TrustedProxiesPtr proxies = currentTrustedProxies();
    EXPECT_TRUE(proxies->trusts(*addressValueOf("198.51.100.7")));
    EXPECT_FALSE(proxies->trusts(*addressValueOf("162.158.1.1")));
    EXPECT_TRUE(proxies->trusts(*addressValueOf("2606:4700::1")));
    EXPECT_TRUE(proxies->lists.at(u"cloudflare-ips-v6.json"_s).builtIn);
    EXPECT_TRUE(proxies->trusts(*addressValueOf("192.0.2.9"))); // the CloudFront copy kept

    // An empty answer, an error status and a silent server: the copies stay as they were.
    const QByteArray v4Before = stored(u"cloudflare-ips-v4.json"_s);
    const QList<ProxyFetchResult> second = fetch(downloader, {
        source("cloudflare-ips-v4.json", "/empty", ProxyListFormat::Lines),
        source("cloudflare-ips-v6.json", "/gone", ProxyListFormat::Lines),
        source("fastly.json", "/silent", ProxyListFormat::Fastly),
    });
    ASSERT_EQ(second.size(), 3);
    EXPECT_EQ(second[0].outcome, ProxyFetchOutcome::Invalid);
    EXPECT_EQ(second[1].outcome, ProxyFetchOutcome::HttpError);
    EXPECT_EQ(second[1].detail, u"404"_s);
    EXPECT_EQ(second[2].outcome, ProxyFetchOutcome::TimedOut);
    EXPECT_EQ(stored(u"cloudflare-ips-v4.json"_s), v4Before);
    EXPECT_EQ(stored(u"cloudflare-ips-v6.json"_s), v6Before);
    EXPECT_EQ(loadProxyLists().size(), 4u);

    // Without the test server only HTTPS addresses are asked.
    ProxyListDownloader plain;
    const QList<ProxyFetchResult> refused
            = fetch(plain, { { u"fastly.json"_s, u"Fastly"_s, QUrl(u"http://127.0.0.1:1/x"_s), ProxyListFormat::Fastly } });
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0].outcome, ProxyFetchOutcome::NotHttps);

    // A named pipe or a device in place of a stored list or of the user's file is read as no file,
    // at once, never waited on; a file past the limit is not read.
    const QString pipe = proxyListFolder() + u"/fastly.json"_s;
    QFile::remove(pipe);
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString settings = userProxySettingsPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).absolutePath()));
    QFile::remove(settings);
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    QFile huge(proxyListFolder() + u"/cloudfront.json"_s);
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(huge.resize(MaxProxyListBytes + 1));
    huge.close();
    QElapsedTimer clock;
    clock.start();
    lists = loadProxyLists();
    EXPECT_EQ(loadUserProxySettings(), UserProxySettings {});
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(lists.contains(u"fastly.json"_s));
    EXPECT_FALSE(lists.contains(u"cloudfront.json"_s));
    EXPECT_TRUE(lists.contains(u"cloudflare-ips-v4.json"_s));
    QFile::remove(settings);
    ASSERT_TRUE(QFile::link(u"/dev/zero"_s, settings));
    EXPECT_EQ(loadUserProxySettings(), UserProxySettings {});
    QFile::remove(settings);
    setTrustedProxies(nullptr);
    QDir(proxyListFolder()).removeRecursively();
}
