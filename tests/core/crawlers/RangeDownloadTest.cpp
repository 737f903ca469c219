#include "core/crawlers/RangeDownloader.h"
#include "core/crawlers/RangeFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray gzipped(const QByteArray &bytes)
{
    z_stream stream {};
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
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

// A tiny HTTP server on loopback answering by path: a valid file, a server that never answers, an
// answer past the size limit, invalid JSON, a missing file.
class RangeServer : public QObject
{
public:
    RangeServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    const QByteArray request = socket->readAll();
                    const QByteArray path = request.split(' ').value(1);
                    QByteArray status = "200 OK", body, encoding;
                    if (path == "/packed.json" || path == "/bomb.json")
                        encoding = "Content-Encoding: gzip\r\n";
                    if (path == "/packed.json")
                        body = gzipped(R"({"prefixes": [{"ipv4Prefix": "66.249.64.0/27"}]})");
                    else if (path == "/bomb.json")
                        body = gzipped("{\"prefixes\": [" + QByteArray(64 * 1024 * 1024, ' ') + "]}");
                    else if (path == "/gptbot.json")
                        body = R"({"creationTime": "2026", "prefixes": [{"ipv4Prefix": "20.171.206.0/24"}]})";
                    else if (path == "/searchbot.json")
                        return; // silent
                    else if (path == "/chatgpt-user.json")
                        body = QByteArray(64 * 1024, ' ');
                    else if (path == "/perplexitybot.json")
                        body = R"({"prefixes": [{"ipv4Prefix": "not a prefix"}]})";
                    else
                        status = "404 Not Found", body = "missing";
                    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nConnection: close\r\n" + encoding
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
};

QList<RangeFetchResult> fetch(RangeDownloader &downloader, const QList<RangeDownload> &files, bool cancelSoon = false)
{
    QList<RangeFetchResult> results;
    QEventLoop loop;
    QObject context;
    QObject::connect(&downloader, &RangeDownloader::finished, &context,
                     [&](const QList<RangeFetchResult> &r, bool) {
                         results = r;
                         loop.quit();
                     });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    downloader.start(files);
    if (cancelSoon)
        QTimer::singleShot(100, &downloader, &RangeDownloader::cancel);
    loop.exec();
    return results;
}

QByteArray stored(const QString &name)
{
    QFile file(rangeFileFolder() + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each way a fetch can end, against a server on loopback; a failed file keeps its previous copy.
TEST(RangeDownloader, FetchesValidatesAndKeepsThePreviousCopy)
{
    QStandardPaths::setTestModeEnabled(true);
    QDir(rangeFileFolder()).removeRecursively();
    QString error;
    const auto previous = IpRanges::parse(R"({"prefixes": [{"ipv4Prefix": "192.0.2.0/24"}]})");
    for (const QString &name : { u"searchbot.json"_s, u"chatgpt-user.json"_s, u"perplexitybot.json"_s, u"missing.json"_s })
        ASSERT_TRUE(storeRangeFile(name, *previous, QDateTime(QDate(2026, 1, 1), QTime(), Qt::UTC), &error));
    const QByteArray before = stored(u"searchbot.json"_s);

    RangeServer server;
    RangeDownloader downloader;
    downloader.setTestServer(server.url());
    downloader.setTimeoutMs(300);
    downloader.setMaxBytes(16 * 1024);
    const QList<RangeDownload> files {
        { u"gptbot.json"_s, QUrl(u"https://openai.com/gptbot.json"_s) },
        { u"searchbot.json"_s, QUrl(u"https://openai.com/searchbot.json"_s) },
        { u"chatgpt-user.json"_s, QUrl(u"https://openai.com/chatgpt-user.json"_s) },
        { u"perplexitybot.json"_s, QUrl(u"https://www.perplexity.com/perplexitybot.json"_s) },
        { u"missing.json"_s, QUrl(u"https://example.com/missing.json"_s) },
    };
    const QList<RangeFetchResult> results = fetch(downloader, files);
    ASSERT_EQ(results.size(), files.size());
    const RangeFetchOutcome expected[] = { RangeFetchOutcome::Stored, RangeFetchOutcome::TimedOut, RangeFetchOutcome::TooLarge,
                                           RangeFetchOutcome::Invalid, RangeFetchOutcome::HttpError };
    for (qsizetype i = 0; i < results.size(); ++i)
        EXPECT_EQ(int(results[i].outcome), int(expected[i])) << results[i].name.toStdString();
    EXPECT_EQ(results[4].detail, u"404"_s);

    const RangeFiles loaded = loadRangeFiles();
    ASSERT_TRUE(loaded.contains(u"gptbot.json"_s));
    EXPECT_TRUE(loaded.at(u"gptbot.json"_s).ranges.containsText(u"20.171.206.1"));
    EXPECT_GE(loaded.at(u"gptbot.json"_s).fetched, QDateTime::currentDateTimeUtc().addSecs(-60));
    EXPECT_EQ(stored(u"searchbot.json"_s), before);
    for (const QString &name : { u"chatgpt-user.json"_s, u"perplexitybot.json"_s, u"missing.json"_s })
        EXPECT_TRUE(loaded.at(name).ranges.containsText(u"192.0.2.1")) << name.toStdString();

    // Without the test server only HTTPS addresses are asked; a cancel ends the run at once.
    RangeDownloader plain;
    const QList<RangeFetchResult> refused = fetch(plain, { { u"x.json"_s, QUrl(u"http://127.0.0.1:1/x.json"_s) } });
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0].outcome, RangeFetchOutcome::NotHttps);
    downloader.setTimeoutMs(5000);
    const QList<RangeFetchResult> cancelled = fetch(downloader, { files[1], files[0] }, true);
    ASSERT_EQ(cancelled.size(), 2);
    EXPECT_EQ(cancelled[0].outcome, RangeFetchOutcome::Cancelled);
    EXPECT_EQ(cancelled[1].outcome, RangeFetchOutcome::Cancelled);

    // A body sent gzip-packed is unpacked within the size limit: a bomb is too large at once, not
    // after the time limit, and a packed file is taken. (Here, as the range folder is this test's.)
    downloader.setTimeoutMs(10000);
    downloader.setMaxBytes(1024 * 1024);
    QElapsedTimer clock;
    clock.start();
    const QList<RangeFetchResult> packed = fetch(downloader, { { u"bomb.json"_s, QUrl(u"https://x.cn/bomb.json"_s) },
                                                               { u"packed.json"_s, QUrl(u"https://x.cn/packed.json"_s) } });
    EXPECT_LT(clock.elapsed(), 8000);
    ASSERT_EQ(packed.size(), 2);
    EXPECT_EQ(int(packed[0].outcome), int(RangeFetchOutcome::TooLarge));
    EXPECT_EQ(int(packed[1].outcome), int(RangeFetchOutcome::Stored)) << packed[1].detail.toStdString();
    EXPECT_TRUE(loadRangeFiles().at(u"packed.json"_s).ranges.containsText(u"66.249.64.31"));
    QDir(rangeFileFolder()).removeRecursively();
}
