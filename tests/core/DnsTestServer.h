#pragma once

// DNS servers for the crawler check's tests, all on loopback: Debian's dnsmasq with
// the records a test gives it, a silent socket where queries go unanswered, and a tiny responder
// that sends the crafted answers no well-behaved server would. QDnsLookup in Qt 6.4 asks port 53
// only, so they bind 127.53.x.y:53, one set of addresses per process (tests run side by side).

#include <QByteArray>
#include <QCoreApplication>
#include <QDnsLookup>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <functional>
#include <unistd.h>

namespace DnsTest {

// The index-th of this process's loopback addresses (0 to 3).
inline QHostAddress loopbackAddress(int index)
{
    const int n = int(getpid() % 15000);
    return QHostAddress(QStringLiteral("127.53.%1.%2").arg(1 + n / 62).arg(4 * (n % 62) + 1 + index));
}

// Whether a lookup of `name` (type A) at `server` gets an answer within `ms`.
inline bool answers(const QHostAddress &server, const QString &name, int ms)
{
    QDnsLookup lookup(QDnsLookup::A, name, server);
    QEventLoop loop;
    QObject::connect(&lookup, &QDnsLookup::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    lookup.lookup();
    loop.exec();
    return lookup.isFinished() && lookup.error() == QDnsLookup::NoError;
}

// Whether a test server resolves the public names that the check probes (baidu.com, google.com,
// bing.com), as every resolver that sees the public DNS does.
enum class PublicNames { Resolved, NoSuchName };

// dnsmasq serving only the records given, nothing from the machine's own files or upstream.
class Dnsmasq
{
public:
    // Whether the dnsmasq program is installed.
    static bool available() { return !QStandardPaths::findExecutable(QStringLiteral("dnsmasq")).isEmpty(); }

    ~Dnsmasq() { stop(); }

    // Starts dnsmasq on `address`:53 with `records` (--host-record=… and the like) and, unless
    // told otherwise, the probed public names; true once it answers. `error` says why not.
    bool start(const QHostAddress &address, const QStringList &records, QString *error,
               PublicNames publicNames = PublicNames::Resolved)
    {
        m_address = address;
        QStringList args {
            QStringLiteral("--keep-in-foreground"), QStringLiteral("--conf-file=/dev/null"),
            QStringLiteral("--no-resolv"), QStringLiteral("--no-hosts"), QStringLiteral("--pid-file="),
            QStringLiteral("--port=53"), QStringLiteral("--bind-interfaces"),
            QStringLiteral("--listen-address=") + address.toString(), QStringLiteral("--log-facility=-"),
            // Names and reverse zones it has no record for get "no such name", as from a real zone.
            QStringLiteral("--local=/in-addr.arpa/"), QStringLiteral("--local=/ip6.arpa/"),
            QStringLiteral("--local=/com/"), QStringLiteral("--local=/example/"), QStringLiteral("--local=/jp/"),
            QStringLiteral("--host-record=ready.ostrevan.test,127.0.0.1"),
        };
        if (publicNames == PublicNames::Resolved) {
            args += QStringList { QStringLiteral("--host-record=baidu.com,192.0.2.1"),
                                  QStringLiteral("--host-record=google.com,192.0.2.2"),
                                  QStringLiteral("--host-record=bing.com,192.0.2.3") };
        }
        args += records;
        // A server left behind by a test process that was killed would answer in this one's
        // place, with the other's records: the address must be free.
        {
            QUdpSocket probe;
            // Not shared: two sockets that both allow reuse (as dnsmasq's do) may bind alike.
            if (!probe.bind(address, 53, QAbstractSocket::DontShareAddress)) {
                *error = QStringLiteral("%1:53 is taken: %2").arg(address.toString(), probe.errorString());
                return false;
            }
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("dnsmasq"), args);
        if (!m_process.waitForStarted(5000)) {
            *error = QStringLiteral("dnsmasq did not start: ") + m_process.errorString();
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            if (m_process.state() != QProcess::Running) {
                *error = QStringLiteral("dnsmasq stopped: ") + QString::fromLocal8Bit(m_process.readAll());
                return false;
            }
            if (answers(address, QStringLiteral("ready.ostrevan.test"), 200))
                return true;
        }
        *error = QStringLiteral("dnsmasq does not answer: ") + QString::fromLocal8Bit(m_process.readAll());
        return false;
    }

    // Stops it.
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

private:
    QHostAddress m_address;
    QProcess m_process;
};

// A UDP socket on `address`:53 that answers through `respond` (query in, answer out; an empty
// answer sends nothing). Lives on the thread that makes it; the verifier's event loop serves it.
class Responder : public QObject
{
public:
    using Respond = std::function<QByteArray(const QByteArray &query)>;

    // Binds; false (with `error`) when the address cannot be had.
    bool bind(const QHostAddress &address, Respond respond, QString *error)
    {
        m_respond = std::move(respond);
        if (!m_socket.bind(address, 53)) {
            *error = m_socket.errorString();
            return false;
        }
        QObject::connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket.hasPendingDatagrams()) {
                QByteArray query(qsizetype(m_socket.pendingDatagramSize()), '\0');
                QHostAddress from;
                quint16 port = 0;
                m_socket.readDatagram(query.data(), query.size(), &from, &port);
                const QByteArray answer = m_respond ? m_respond(query) : QByteArray();
                if (!answer.isEmpty())
                    m_socket.writeDatagram(answer, from, port);
            }
        });
        return true;
    }

private:
    QUdpSocket m_socket;
    Respond m_respond;
};

// The pieces of a DNS message that the hand-written responder builds.
struct Question
{
    QByteArray name; // dotted, lower case
    quint16 type = 0;
    qsizetype end = 0; // offset after the question
};

// The question of `query`, or an empty name when it has none.
inline Question questionOf(const QByteArray &query)
{
    Question q;
    qsizetype p = 12;
    while (p < query.size()) {
        const int length = quint8(query[p]);
        if (length == 0) {
            ++p;
            break;
        }
        if (!q.name.isEmpty())
            q.name += '.';
        q.name += query.mid(p + 1, length).toLower();
        p += length + 1;
    }
    if (p + 4 > query.size())
        return {};
    q.type = quint16((quint8(query[p]) << 8) | quint8(query[p + 1]));
    q.end = p + 4;
    return q;
}

// A name in wire form from its labels, which may hold any bytes.
inline QByteArray wireName(const QList<QByteArray> &labels)
{
    QByteArray wire;
    for (const QByteArray &label : labels) {
        wire += char(label.size());
        wire += label;
    }
    wire += '\0';
    return wire;
}

inline void append16(QByteArray &out, quint16 v)
{
    out += char(v >> 8);
    out += char(v & 0xFF);
}

// One resource record: owner `owner` (wire form or a 2-byte pointer), type, a TTL of 60, `data`.
inline QByteArray record(const QByteArray &owner, quint16 type, const QByteArray &data)
{
    QByteArray r = owner;
    append16(r, type);
    append16(r, 1);
    append16(r, 0);
    append16(r, 60);
    append16(r, quint16(data.size()));
    r += data;
    return r;
}

// The answer to `query` with `answers` (records in wire form) and `rcode`.
inline QByteArray reply(const QByteArray &query, const Question &q, const QList<QByteArray> &answers, int rcode = 0)
{
    QByteArray out = query.left(2);
    append16(out, quint16(0x8580 | rcode)); // answer, authoritative, recursion desired and available
    append16(out, 1);
    append16(out, quint16(answers.size()));
    append16(out, 0);
    append16(out, 0);
    out += query.mid(12, q.end - 12);
    for (const QByteArray &a : answers)
        out += a;
    return out;
}

// A pointer to the question's name, which starts right after the 12-byte header.
inline QByteArray questionPointer()
{
    return QByteArray("\xC0\x0C", 2);
}

} // namespace DnsTest
