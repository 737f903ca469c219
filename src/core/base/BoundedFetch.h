#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// One GET of an address with Qt Network, within bounds: no redirect to a less safe address, a
// time limit without data and four times that for the whole, and a size limit checked on the
// length announced and on every piece read. Asked to, it asks for gzip by name and unpacks it
// itself within the same limit (Qt Network would unpack it without one).
class BoundedFetch : public QObject
{
    Q_OBJECT

public:
    enum class Outcome : quint8 {
        Done,         // the body arrived whole
        NetworkError, // no answer, or the connection failed (`detail` says how)
        HttpError,    // the server answered with an error status (`detail` holds it)
        TimedOut,     // nothing came for too long, or the whole took too long
        TooLarge,     // the body, or what it unpacks to, grew past the size limit
    };

    explicit BoundedFetch(QObject *parent = nullptr);
    ~BoundedFetch() override;

    void setTimeoutMs(int ms) { m_timeoutMs = qMax(1, ms); }
    void setMaxBytes(qint64 bytes) { m_maxBytes = qMax<qint64>(1, bytes); }

    // Asks for `url`, dropping a fetch still under way. Emits progress, then finished once. A gzip
    // body that does not unpack whole comes as an empty body.
    void start(const QUrl &url, bool unpackGzip);
    // Drops the fetch under way: no signal comes of it.
    void abort();
    bool isRunning() const { return m_reply != nullptr; }

Q_SIGNALS:
    void progress(qint64 bytes);
    void finished(BoundedFetch::Outcome outcome, const QString &detail, const QByteArray &body);

private:
    void onReadyRead();
    void onFinished();

    QNetworkAccessManager *m_network;
    QTimer m_deadline;
    int m_timeoutMs = 20000;
    qint64 m_maxBytes = 1;
    QNetworkReply *m_reply = nullptr;
    QByteArray m_body;
    bool m_unpackGzip = false;
    bool m_tooLarge = false;
    bool m_timedOut = false;
};
