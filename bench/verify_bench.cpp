// The crawler check on many IPs against a DNS server that answers at once (bench/run starts
// dnsmasq on loopback with the hosts file this program writes).
//
//   verify_bench --hosts FILE --count N    writes N crawler IPs with their names, hosts-file form
//   verify_bench --server ADDR --count N   checks those N IPs against ADDR:53 and prints
//                                          "SECONDS MAX_EVENT_GAP_MS" of one run
#include "core/verify/CrawlerVerifier.h"

#include <QCoreApplication>
#include <QDnsLookup>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

// The i-th IP and its host name, as Baidu names its crawlers.
QString ipOf(int i)
{
    return QStringLiteral("180.%1.%2.%3").arg(76 + i / 62500).arg((i / 250) % 250).arg(i % 250 + 1);
}

QString nameOf(const QString &ip)
{
    return QStringLiteral("baiduspider-") + QString(ip).replace(u'.', u'-') + QStringLiteral(".crawl.baidu.com");
}

int writeHosts(const QString &path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    for (int i = 0; i < count; ++i) {
        const QString ip = ipOf(i);
        file.write((ip + u' ' + nameOf(ip) + u'\n').toLatin1());
    }
    // The public names the check probes first, as a resolver that sees the public DNS has them.
    file.write("192.0.2.1 baidu.com google.com bing.com\n");
    return 0;
}

// Waits until `server` answers for the first name, up to five seconds.
bool serverReady(const QHostAddress &server)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000) {
        QDnsLookup lookup(QDnsLookup::A, nameOf(ipOf(0)), server);
        QEventLoop loop;
        QObject::connect(&lookup, &QDnsLookup::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        lookup.lookup();
        loop.exec();
        if (lookup.isFinished() && lookup.error() == QDnsLookup::NoError)
            return true;
    }
    return false;
}

int verify(const QHostAddress &server, int count)
{
    if (!serverReady(server)) {
        std::fprintf(stderr, "no DNS server answers at %s\n", qPrintable(server.toString()));
        return 1;
    }
    VerifyCrawler crawler { QStringLiteral("百度搜索"), { QStringLiteral("baidu.com"), QStringLiteral("baidu.jp") }, {} };
    crawler.ips.reserve(count);
    for (int i = 0; i < count; ++i)
        crawler.ips.append({ ipOf(i), 1 + i % 7 });

    CrawlerVerifier verifier;
    verifier.setNameserver(server);
    // The event loop's longest stall: a fine timer that notes the longest time between its ticks.
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 maxGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        maxGap = std::max(maxGap, now - lastTick);
        lastTick = now;
    });

    VerificationResult result;
    QEventLoop loop;
    QObject::connect(&verifier, &CrawlerVerifier::finished, [&](const VerificationResult &r) {
        result = r;
        loop.quit();
    });
    clock.start();
    ticker.start();
    verifier.start({ crawler });
    loop.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    ticker.stop();

    const qint64 genuine = result.crawlers.isEmpty() ? 0 : result.crawlers[0].counts.ips[size_t(Verdict::Genuine)];
    if (genuine != count) {
        std::fprintf(stderr, "only %lld of %d IPs verified as genuine\n", static_cast<long long>(genuine), count);
        return 1;
    }
    std::printf("%.3f %.1f\n", seconds, double(maxGap) / 1e6);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString hosts;
    QString server;
    int count = 10000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--hosts") == 0)
            hosts = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--server") == 0)
            server = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--count") == 0)
            count = std::atoi(argv[i + 1]);
    }
    if (!hosts.isEmpty())
        return writeHosts(hosts, count);
    if (!server.isEmpty())
        return verify(QHostAddress(server), count);
    std::fprintf(stderr, "usage: verify_bench --hosts FILE --count N | --server ADDR --count N\n");
    return 2;
}
