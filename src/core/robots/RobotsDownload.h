#pragma once

#include "core/robots/RobotsTables.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Fetches a robots.txt from an http or https address into memory, on the thread it lives on,
// without blocking it: redirects only as far as they stay as safe (no https to http) and at most
// `maxRedirects`, the whole answer within `timeoutMs` and `maxBytes`.
class RobotsDownload : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        int maxRedirects = 5;
        int timeoutMs = 30'000;
        qint64 maxBytes = RobotsTxt::ParseLimit;
    };

    explicit RobotsDownload(QObject *parent = nullptr);
    ~RobotsDownload() override;

    // Starts fetching `address` (a site's address gets "/robots.txt" where it names no path); ends
    // with finished(). A download still running is cancelled.
    void start(const QString &address);
    void cancel();
    bool isRunning() const;
    void setLimits(const Limits &limits) { m_limits = limits; }
    // The address fetched, the file, or the failure.
    const QString &address() const { return m_address; }
    const RobotsLoad &outcome() const { return m_outcome; }

    // The address that `typed` stands for: a site's address without a path gets "/robots.txt";
    // invalid or not http(s): empty.
    static QUrl robotsAddress(const QString &typed);

Q_SIGNALS:
    void finished();

private:
    void arrived(QNetworkReply *reply);
    void fail(const QString &cause);

    QNetworkAccessManager *m_network;
    QTimer *m_timer;
    Limits m_limits;
    QPointer<QNetworkReply> m_reply;
    QString m_abortCause;
    QString m_address;
    RobotsLoad m_outcome;
    bool m_pending = false;
    quint64 m_generation = 0;
};
