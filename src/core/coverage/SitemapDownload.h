#pragma once

#include "core/coverage/UrlListImport.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// Fetches a sitemap or a sitemap index (then each of its sitemaps, one after the other) from an
// http or https address into memory, on the thread it lives on, without blocking it. Redirects
// are followed only as far as they stay as safe (no https to http), and the sitemap protocol's
// limits hold for every file.
class SitemapDownload : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        int maxRedirects = 5;
        int timeoutMs = 30'000;     // per file, from request to last byte
        qint64 maxBytes = MaxSitemapBytes;
        qint64 maxUrls = MaxSitemapUrls;
        int maxFiles = MaxIndexFiles;
        // For the whole download, an index with all its sitemaps: the time, and the memory its URLs
        // take (a URL list file's limit).
        int totalTimeoutMs = 15 * 60'000;
        qint64 maxListBytes = MaxListFileBytes;
    };

    explicit SitemapDownload(QObject *parent = nullptr);
    ~SitemapDownload() override;

    // Starts fetching `address`; ends with finished(). A download still running is cancelled.
    void start(const QString &address);
    // Starts fetching each of `addresses` (sitemaps or indexes) in turn, their URLs joined into one
    // list; the first failure ends it, naming its address.
    void start(const QStringList &addresses);
    // Stops the download; finished() follows with the cancelled failure.
    void cancel();
    bool isRunning() const { return m_running; }
    void setLimits(const Limits &limits) { m_limits = limits; }
    // What the last download gave: the URLs of every sitemap, or the failure that stopped it.
    const ImportOutcome &outcome() const { return m_outcome; }
    // The address being fetched now.
    QString currentAddress() const { return m_current.toString(); }

Q_SIGNALS:
    // A file has come in: `done` of `total` known so far.
    void progress(int done, int total);
    void finished();

private:
    void startNext();
    void fetch(const QUrl &address);
    void arrived(QNetworkReply *reply);
    void parsed(ParsedList list);
    void stop(const QString &cause);
    void fail(const QUrl &address, const QString &cause);
    void finish();

    QNetworkAccessManager *m_network;
    QTimer *m_timer;
    QTimer *m_wholeTimer;
    Limits m_limits;
    QPointer<QNetworkReply> m_reply;
    QString m_abortCause; // why we aborted the reply, if we did
    QUrl m_current;
    QByteArray m_body;    // of the file under way, as it arrives
    bool m_secure = false; // the index came over https: so must its sitemaps
    std::vector<QUrl> m_queue; // an index's sitemaps still to fetch
    QStringList m_next;        // the addresses given still to start
    int m_done = 0;
    int m_total = 0;
    bool m_running = false;
    bool m_inIndex = false;
    quint64 m_generation = 0;
    ImportOutcome m_outcome;
};
