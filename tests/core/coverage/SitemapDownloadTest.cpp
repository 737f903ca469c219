#include "core/coverage/SitemapDownload.h"
#include "coverage/TestHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryDir>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <map>

namespace {

QByteArray gzipped(const QByteArray &bytes)
{
    z_stream stream {};
    deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(bytes.size()))) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray urlset(const QByteArray &loc)
{
    return "<?xml version=\"1.0\"?><urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\"><url><loc>" + loc
            + "</loc></url></urlset>";
}

ImportOutcome download(SitemapDownload &downloader, const QString &address, qint64 waitMs = 20000)
{
    bool done = false;
    const QMetaObject::Connection connection = QObject::connect(&downloader, &SitemapDownload::finished, [&] { done = true; });
    downloader.start(address);
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < waitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    QObject::disconnect(connection);
    EXPECT_TRUE(done) << address.toStdString();
    return downloader.outcome();
}

std::vector<std::string> urlsOf(const UrlList &list)
{
    std::vector<std::string> urls;
    for (qint64 k = 0; k < list.size(); ++k)
        urls.emplace_back(list.at(k));
    return urls;
}

TEST(SitemapDownloadTest, IndexAndItsSitemapsFollowingARedirect)
{
    TestHttpServer server;
    server.answers["/a.xml"] = TestHttpServer::ok(urlset("https://s.cn/a"));
    server.answers["/b.xml.gz"] = TestHttpServer::ok(gzipped(urlset("https://s.cn/b")), false);
    server.answers["/moved.xml"] = "HTTP/1.1 301 Moved\r\nLocation: /a.xml\r\nContent-Length: 0\r\n\r\n";
    server.answers["/index.xml"] = TestHttpServer::ok("<sitemapindex><sitemap><loc>" + server.address("/moved.xml").toUtf8()
                                                      + "</loc></sitemap><sitemap><loc>" + server.address("/b.xml.gz").toUtf8()
                                                      + "</loc></sitemap></sitemapindex>");
    SitemapDownload downloader;
    const ImportOutcome outcome = download(downloader, server.address("/index.xml"));
    ASSERT_FALSE(outcome.failure) << outcome.failure->cause.toStdString();
    EXPECT_EQ(urlsOf(outcome.list), (std::vector<std::string> { "https://s.cn/a", "https://s.cn/b" }));
}

TEST(SitemapDownloadTest, SeveralAddressesGiveOneListAndTheFirstFailureNamesItsAddress)
{
    TestHttpServer server;
    server.answers["/a.xml"] = TestHttpServer::ok(urlset("https://s.cn/a"));
    server.answers["/index.xml"] = TestHttpServer::ok("<sitemapindex><sitemap><loc>" + server.address("/b.xml").toUtf8()
                                                      + "</loc></sitemap></sitemapindex>");
    server.answers["/b.xml"] = TestHttpServer::ok(urlset("https://s.cn/b"));
    SitemapDownload downloader;
    bool done = false;
    QObject::connect(&downloader, &SitemapDownload::finished, [&] { done = true; });
    const auto run = [&](const QStringList &addresses) {
        done = false;
        downloader.start(addresses);
        QElapsedTimer clock;
        clock.start();
        while (!done && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        EXPECT_TRUE(done);
        return downloader.outcome();
    };
    const ImportOutcome both = run({ server.address("/a.xml"), server.address("/index.xml") });
    ASSERT_FALSE(both.failure) << both.failure->cause.toStdString();
    EXPECT_EQ(urlsOf(both.list), (std::vector<std::string> { "https://s.cn/a", "https://s.cn/b" }));
    const ImportOutcome failed = run({ server.address("/a.xml"), server.address("/missing.xml"), server.address("/index.xml") });
    ASSERT_TRUE(failed.failure);
    EXPECT_EQ(failed.failure->name, server.address("/missing.xml"));
    EXPECT_TRUE(failed.list.isEmpty());
    EXPECT_EQ(server.hits["/b.xml"], 1);
}

TEST(SitemapDownloadTest, FailuresNameTheAddressAndTheCause)
{
    TestHttpServer server;
    server.answers["/loop"] = "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    server.answers["/slow"] = QByteArray(); // never answers
    server.answers["/big"] = TestHttpServer::ok(urlset("https://s.cn/" + QByteArray(5000, 'x')));
    server.answers["/big-unannounced"] = TestHttpServer::ok(urlset("https://s.cn/" + QByteArray(5000, 'x')), false);
    server.answers["/many"] = TestHttpServer::ok("<urlset><url><loc>/1</loc></url><url><loc>/2</loc></url><url><loc>/3</loc></url></urlset>");
    server.answers["/html"] = TestHttpServer::ok("<html><body>Not found</body></html>");
    struct Case
    {
        QString address;
        const char *cause;
    };
    const Case cases[] = {
        { server.address("/loop"), "重定向超过 5 次" },
        { server.address("/slow"), "1 秒内未下载完" },
        { server.address("/big"), "超过 0 MiB" },
        { server.address("/big-unannounced"), "超过 0 MiB" },
        { server.address("/many"), "网址超过 2 个" },
        { server.address("/missing"), "HTTP 404" },
        { server.address("/html"), "不是网站地图" },
        { QStringLiteral("ftp://127.0.0.1/sitemap.xml"), "不是 http 或 https 网址" },
        { QStringLiteral("sitemap.xml"), "不是 http 或 https 网址" },
    };
    SitemapDownload downloader;
    SitemapDownload::Limits limits;
    limits.timeoutMs = 1000;
    limits.maxBytes = 4096;
    limits.maxUrls = 2;
    downloader.setLimits(limits);
    for (const Case &c : cases) {
        const ImportOutcome outcome = download(downloader, c.address);
        ASSERT_TRUE(outcome.failure) << c.address.toStdString();
        EXPECT_EQ(outcome.failure->name, QUrl(c.address).toDisplayString());
        EXPECT_TRUE(outcome.failure->cause.contains(QString::fromUtf8(c.cause))) << c.address.toStdString() << ": "
                                                                                 << outcome.failure->cause.toStdString();
        EXPECT_TRUE(outcome.list.isEmpty());
    }
    EXPECT_EQ(server.hits["/loop"], 6); // the request and five redirects
}

TEST(SitemapDownloadTest, CancelEndsAtOnce)
{
    TestHttpServer server;
    server.answers["/slow"] = QByteArray();
    SitemapDownload downloader;
    bool finished = false;
    QObject::connect(&downloader, &SitemapDownload::finished, [&] { finished = true; });
    downloader.start(server.address("/slow"));
    QTimer::singleShot(200, &downloader, [&] { downloader.cancel(); });
    QElapsedTimer clock;
    clock.start();
    while (!finished && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(finished);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_FALSE(downloader.isRunning());
    EXPECT_EQ(downloader.outcome().failure->cause, QStringLiteral("已取消"));
}

// The process's peak resident memory so far, in bytes.
qint64 peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// A server on loopback whose /endless sends a chunked body without end, as fast as the connection
// takes it; any other path is a small sitemap.
class EndlessServer
{
public:
    EndlessServer()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QByteArray request = socket->readAll();
                    if (!request.startsWith("GET /endless")) {
                        socket->write(TestHttpServer::ok(urlset("https://s.cn/after")));
                        socket->disconnectFromHost();
                        return;
                    }
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nTransfer-Encoding: chunked\r\n\r\n");
                    const auto more = [socket] {
                        static const QByteArray chunk = QByteArray::number(1 << 20, 16) + "\r\n" + QByteArray(1 << 20, 'x') + "\r\n";
                        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 << 20)
                            socket->write(chunk);
                    };
                    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
                    more();
                });
            }
        });
    }
    QString address(const char *path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(QLatin1String(path)); }

private:
    QTcpServer m_server;
};

// An endless body is cut the moment it passes the limit, with no more than the limit held, and the
// next download works.
TEST(SitemapDownloadTest, AnEndlessBodyStopsAtTheLimitAndTheNextDownloadWorks)
{
    EndlessServer server;
    SitemapDownload downloader;
    const qint64 before = peakMemory();
    for (int round = 0; round < 2; ++round) {
        const ImportOutcome endless = download(downloader, server.address("/endless"));
        ASSERT_TRUE(endless.failure);
        EXPECT_EQ(endless.failure->cause, QStringLiteral("超过 50 MiB 的上限"));
        const ImportOutcome after = download(downloader, server.address("/after.xml"));
        ASSERT_FALSE(after.failure) << after.failure->cause.toStdString();
        EXPECT_EQ(urlsOf(after.list), std::vector<std::string> { "https://s.cn/after" });
    }
    EXPECT_LT(peakMemory() - before, 160LL * 1024 * 1024);
}

// A gzip body sent as Content-Encoding is unpacked within the sitemap's limit, as a .xml.gz is.
TEST(SitemapDownloadTest, AGzipEncodedBombSaysItUnpacksPastTheLimit)
{
    TestHttpServer server;
    const QByteArray bomb = gzipped("<urlset>" + QByteArray(60 * 1024 * 1024, ' ') + "</urlset>");
    const QByteArray packed = gzipped(urlset("https://s.cn/packed"));
    const auto encoded = [](const QByteArray &body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/xml\r\nContent-Encoding: gzip\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    };
    server.answers["/bomb.xml"] = encoded(bomb);
    server.answers["/bomb.xml.gz"] = TestHttpServer::ok(bomb);
    server.answers["/packed.xml"] = encoded(packed);
    SitemapDownload downloader;
    for (const char *path : { "/bomb.xml", "/bomb.xml.gz" }) {
        const ImportOutcome outcome = download(downloader, server.address(path));
        ASSERT_TRUE(outcome.failure) << path;
        EXPECT_EQ(outcome.failure->cause, QStringLiteral("解压后超过 50 MiB 的上限")) << path;
    }
    const ImportOutcome outcome = download(downloader, server.address("/packed.xml"));
    ASSERT_FALSE(outcome.failure) << outcome.failure->cause.toStdString();
    EXPECT_EQ(urlsOf(outcome.list), std::vector<std::string> { "https://s.cn/packed" });
}

// An index of many large sitemaps: their URLs are joined off the window's thread, which never
// waits long, and the whole list is bounded.
TEST(SitemapDownloadTest, ManyLargeSitemapsKeepTheThreadFreeAndTheListBounded)
{
    TestHttpServer server;
    QByteArray sitemap = "<urlset>";
    for (int k = 0; k < 50'000; ++k)
        sitemap += "<url><loc>/p" + QByteArray::number(k) + "</loc></url>";
    sitemap += "</urlset>";
    // A million URLs in all: enough that an exact-size copy per child would show, few enough for a
    // sanitizer build on a busy machine.
    constexpr int Children = 20;
    QByteArray index = "<sitemapindex>";
    for (int k = 0; k < Children; ++k) {
        const QByteArray path = "/s" + QByteArray::number(k) + ".xml";
        server.answers[path] = TestHttpServer::ok(sitemap);
        index += "<sitemap><loc>" + server.address(path.constData()).toUtf8() + "</loc></sitemap>";
    }
    server.answers["/index.xml"] = TestHttpServer::ok(index + "</sitemapindex>");

    SitemapDownload downloader;
    qint64 longest = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { longest = std::max(longest, tick.restart()); });
    beat.start(5);
    const ImportOutcome outcome = download(downloader, server.address("/index.xml"), 120000);
    beat.stop();
    ASSERT_FALSE(outcome.failure) << outcome.failure->cause.toStdString();
    ASSERT_EQ(outcome.list.size(), qint64(Children) * 50'000);
    EXPECT_EQ(outcome.list.at(qint64(Children) * 50'000 - 1), "/p49999");
    EXPECT_LT(longest, 250) << "the longest wait of the thread, in ms";

    // The whole list within its limit, and the whole download within its time.
    SitemapDownload::Limits limits;
    limits.maxListBytes = 10 * 50'000 * 24;
    downloader.setLimits(limits);
    const ImportOutcome bounded = download(downloader, server.address("/index.xml"), 120000);
    ASSERT_TRUE(bounded.failure);
    EXPECT_TRUE(bounded.failure->cause.startsWith(QStringLiteral("所有网站地图的网址合计超过"))) << bounded.failure->cause.toStdString();
    EXPECT_TRUE(bounded.list.isEmpty());
    // A child that never answers: only the whole's time ends the download, however fast the rest.
    server.answers["/never.xml"] = QByteArray();
    server.answers["/late.xml"] = TestHttpServer::ok("<sitemapindex><sitemap><loc>" + server.address("/s0.xml").toUtf8()
                                                     + "</loc></sitemap><sitemap><loc>" + server.address("/never.xml").toUtf8()
                                                     + "</loc></sitemap></sitemapindex>");
    limits = {};
    limits.totalTimeoutMs = 300;
    downloader.setLimits(limits);
    const ImportOutcome late = download(downloader, server.address("/late.xml"));
    ASSERT_TRUE(late.failure);
    EXPECT_EQ(late.failure->cause, QStringLiteral("整个下载 0 分钟内未完成"));
}

// An https index on loopback, with a certificate made for the test and trusted by it: its https
// sitemap is fetched, an http one refuses the whole index and is named.
TEST(SitemapDownloadTest, AnHttpsIndexKeepsItsSitemapsOnHttps)
{
    QTemporaryDir dir;
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                                               QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                                               QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                                               QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                                               QStringLiteral("-keyout"), dir.filePath(QStringLiteral("key.pem")),
                                               QStringLiteral("-out"), dir.filePath(QStringLiteral("cert.pem")) });
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        GTEST_SKIP() << "openssl could not make a certificate";
    QFile certFile(dir.filePath(QStringLiteral("cert.pem"))), keyFile(dir.filePath(QStringLiteral("key.pem")));
    ASSERT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
    const QSslCertificate certificate(certFile.readAll());
    const QSslKey key(keyFile.readAll(), QSsl::Rsa);
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    const QSslConfiguration before = trusting;
    trusting.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusting);

    std::map<QByteArray, QByteArray> answers;
    QSslServer server;
    QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
    serving.setLocalCertificate(certificate);
    serving.setPrivateKey(key);
    server.setSslConfiguration(serving);
    QObject::connect(&server, &QSslServer::pendingConnectionAvailable, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&answers, socket] {
                const QByteArray path = socket->readAll().split(' ').value(1);
                socket->write(answers.count(path) ? answers[path] : QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
                socket->disconnectFromHost();
            });
        }
    });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    TestHttpServer plain;
    plain.answers["/plain.xml"] = TestHttpServer::ok(urlset("https://s.cn/plain"));
    const QByteArray secure = "https://127.0.0.1:" + QByteArray::number(server.serverPort());
    answers["/a.xml"] = TestHttpServer::ok(urlset("https://s.cn/a"));
    answers["/good.xml"] = TestHttpServer::ok("<sitemapindex><sitemap><loc>" + secure + "/a.xml</loc></sitemap></sitemapindex>");
    answers["/mixed.xml"] = TestHttpServer::ok("<sitemapindex><sitemap><loc>" + secure + "/a.xml</loc></sitemap><sitemap><loc>"
                                               + plain.address("/plain.xml").toUtf8() + "</loc></sitemap></sitemapindex>");
    SitemapDownload downloader;
    const ImportOutcome good = download(downloader, QString::fromUtf8(secure + "/good.xml"));
    ASSERT_FALSE(good.failure) << good.failure->cause.toStdString();
    EXPECT_EQ(urlsOf(good.list), std::vector<std::string> { "https://s.cn/a" });
    const ImportOutcome mixed = download(downloader, QString::fromUtf8(secure + "/mixed.xml"));
    ASSERT_TRUE(mixed.failure);
    EXPECT_TRUE(mixed.failure->cause.contains(plain.address("/plain.xml"))) << mixed.failure->cause.toStdString();
    EXPECT_EQ(plain.hits["/plain.xml"], 0);
    QSslConfiguration::setDefaultConfiguration(before);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Loopback only: no proxy from the environment stands between the test and its server.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
