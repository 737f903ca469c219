#include "core/robots/RobotsDownload.h"
#include "core/robots/RobotsTexts.h"
#include "coverage/TestHttpServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkProxy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const RobotsLoad &download(RobotsDownload &downloader, const QString &address)
{
    bool done = false;
    const QMetaObject::Connection connection = QObject::connect(&downloader, &RobotsDownload::finished, [&] { done = true; });
    downloader.start(address);
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    QObject::disconnect(connection);
    EXPECT_TRUE(done) << address.toStdString();
    return downloader.outcome();
}

QByteArray answer(const QByteArray &status, const QByteArray &body = {})
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n\r\n" + body;
}

TEST(RobotsDownloadTest, ASiteAddressGetsItsRobotsTxtThroughARedirect)
{
    TestHttpServer server;
    server.answers["/robots.txt"] = "HTTP/1.1 301 Moved\r\nLocation: /files/robots.txt\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    server.answers["/files/robots.txt"] = answer("200 OK", "User-agent: *\nDisallow: /member/\nSitemap: https://a.example/s.xml\n");
    RobotsDownload downloader;
    const RobotsLoad &load = download(downloader, server.address(""));
    ASSERT_TRUE(load.file) << load.error.toStdString();
    EXPECT_EQ(load.file->rules().size(), 1u);
    EXPECT_EQ(load.file->sitemaps(), QStringList { u"https://a.example/s.xml"_s });
    EXPECT_EQ(downloader.address(), server.address("/robots.txt"));
}

TEST(RobotsDownloadTest, FailuresNameTheAddressAndTheCause)
{
    TestHttpServer server;
    server.answers["/loop"] = "HTTP/1.1 302 Found\r\nLocation: /loop\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    server.answers["/gone"] = answer("410 Gone");
    server.answers["/down"] = answer("503 Service Unavailable", "busy");
    server.answers["/error"] = answer("500 Internal Server Error");
    server.answers["/big"] = answer("200 OK", "User-agent: *\n" + QByteArray(5000, '#'));
    server.answers["/big-unannounced"] = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nUser-agent: *\n" + QByteArray(5000, '#');
    server.answers["/slow"] = QByteArray(); // never answers
    server.answers["/image"] = answer("200 OK", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\0", 12));
    const struct
    {
        QString address;
        QString cause;
    } cases[] = {
        { server.address("/loop"), RobotsTexts::TooManyRedirects.arg(5) },
        { server.address("/missing"), RobotsTexts::HttpStatus.arg(404) },
        { server.address("/gone"), RobotsTexts::HttpStatus.arg(410) },
        { server.address("/down"), RobotsTexts::HttpStatus.arg(503) },
        { server.address("/error"), RobotsTexts::HttpStatus.arg(500) },
        { server.address("/big"), RobotsTexts::TooLarge.arg(0) },
        { server.address("/big-unannounced"), RobotsTexts::TooLarge.arg(0) },
        { server.address("/slow"), RobotsTexts::TimedOut.arg(1) },
        { server.address("/image"), RobotsTexts::NotText },
        { u"ftp://127.0.0.1/robots.txt"_s, RobotsTexts::BadAddress },
        { u"robots.txt"_s, RobotsTexts::BadAddress },
    };
    RobotsDownload downloader;
    RobotsDownload::Limits limits;
    limits.timeoutMs = 1000;
    limits.maxBytes = 4096;
    downloader.setLimits(limits);
    for (const auto &c : cases) {
        const RobotsLoad &load = download(downloader, c.address);
        EXPECT_FALSE(load.file) << c.address.toStdString();
        EXPECT_EQ(load.error, c.cause) << c.address.toStdString();
        EXPECT_EQ(downloader.address(), c.address);
        EXPECT_FALSE(downloader.isRunning());
    }
    EXPECT_EQ(server.hits["/loop"], 6); // the request and five redirects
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
