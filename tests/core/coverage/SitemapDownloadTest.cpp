#include "core/coverage/SitemapDownload.h"
#include "coverage/TestHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

ImportOutcome download(SitemapDownload &downloader, const QString &address)
{
    bool done = false;
    const QMetaObject::Connection connection = QObject::connect(&downloader, &SitemapDownload::finished, [&] { done = true; });
    downloader.start(address);
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 20000)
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Loopback only: no proxy from the environment stands between the test and its server.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
