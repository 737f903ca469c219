// The check by published IP ranges: 100,000 distinct IPs (IPv4 and IPv6, about half inside) against
// range files of a realistic size (several thousand prefixes), through the verifier as the window
// runs it, without any lookup. Prints the median of the runs.
//   ranges_bench [--runs N]
#include "BenchFigures.h"

#include "core/verify/CrawlerVerifier.h"
#include "core/crawlers/IpRanges.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QRandomGenerator>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int runs = args.size() > 2 && args[1] == u"--runs" ? args[2].toInt() : 5;

    // 4,000 IPv4 prefixes of /20 to /28 and 2,000 IPv6 prefixes of /44 to /64, as files list them.
    QRandomGenerator random(19);
    QByteArray json = R"({"prefixes": [)";
    for (int i = 0; i < 4000; ++i) {
        const int length = 20 + int(random.bounded(9));
        const quint32 base = (random.generate() & ~((1u << (32 - length)) - 1));
        json += QByteArray(i ? "," : "") + R"({"ipv4Prefix": ")" + QHostAddress(base).toString().toLatin1() + "/"
                + QByteArray::number(length) + R"("})";
    }
    for (int i = 0; i < 2000; ++i) {
        json += R"(,{"ipv6Prefix": "2001:db8:)" + QByteArray::number(random.bounded(0x10000u), 16) + ":"
                + QByteArray::number(random.bounded(0x10000u) & 0xfff0, 16) + R"(::/)"
                + QByteArray::number(44 + random.bounded(21u)) + R"("})";
    }
    json += "]}";
    const auto ranges = std::make_shared<const IpRanges>(*IpRanges::parse(json));

    // 100,000 distinct IPs: 60,000 IPv4, 40,000 IPv6 under the same /32 as the prefixes.
    QList<VerifyIp> ips;
    QSet<QString> seen;
    while (ips.size() < 100000) {
        QString ip;
        if (ips.size() < 60000)
            ip = QHostAddress(random.generate()).toString();
        else
            ip = QStringLiteral("2001:db8:%1:%2::%3").arg(random.bounded(0x10000u), 0, 16).arg(random.bounded(0x10000u), 0, 16)
                         .arg(random.bounded(0x10000u), 0, 16);
        if (!seen.contains(ip)) {
            seen.insert(ip);
            ips.append(VerifyIp { ip, 1 });
        }
    }
    const QList<VerifyCrawler> crawlers { { QStringLiteral("OpenAI GPTBot"), {}, ips, ranges } };

    std::vector<double> times;
    qint64 genuine = 0;
    for (int run = 0; run < runs; ++run) {
        CrawlerVerifier verifier;
        QEventLoop loop;
        QObject::connect(&verifier, &CrawlerVerifier::finished, &loop, [&](const VerificationResult &result) {
            genuine = result.crawlers[0].counts.ips[0];
            loop.quit();
        });
        times.push_back(bench::secondsOf([&] {
            verifier.start(crawlers);
            loop.exec();
        }));
    }
    std::fprintf(stderr, "%lld of 100000 inside %lld intervals\n", static_cast<long long>(genuine),
                 static_cast<long long>(ranges->intervalCount()));
    std::printf("verify_ranges_100k_ips_ms %.1f ms\n", bench::median(times) * 1000.0);
    return 0;
}
