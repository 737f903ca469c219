#pragma once

#include "core/base/BoundedFetch.h"
#include "core/clientaddr/ProxyLists.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

// How the fetch of one list ended.
enum class ProxyFetchOutcome : quint8 {
    Stored,       // valid, and stored in place of the previous copy
    NotHttps,     // the address is no HTTPS address: nothing was asked
    NetworkError, // no answer, or the connection failed (`detail` says how)
    HttpError,    // the server answered with an error status (`detail` holds it)
    TimedOut,     // nothing came for too long, or the whole took too long
    TooLarge,     // the answer grew past the size limit
    Invalid,      // the answer is no valid list (`detail` says why)
    NotWritten,   // valid, but the cache folder could not take it (`detail` says why)
    Cancelled,    // the user cancelled before it was done
};

struct ProxyFetchResult
{
    QString name;
    QString owner;
    ProxyFetchOutcome outcome = ProxyFetchOutcome::Cancelled;
    QString detail;
    int prefixes = 0;
};

// Fetches the CDNs' lists one after another with Qt Network, on the user's command only, as the
// range files are fetched: HTTPS only (certificates checked, no redirect to a less safe address),
// a time limit without data and for the whole, a size limit. A list that arrives valid is stored
// (storeProxyList); one that fails leaves the stored copy as it was.
class ProxyListDownloader : public QObject
{
    Q_OBJECT

public:
    explicit ProxyListDownloader(QObject *parent = nullptr);
    ~ProxyListDownloader() override;

    // Time without data after which a list is given up (default 20 s); the whole gets four times that.
    void setTimeoutMs(int ms) { m_fetch.setTimeoutMs(ms); }
    // Largest answer taken (default MaxProxyListBytes).
    void setMaxBytes(qint64 bytes) { m_fetch.setMaxBytes(bytes); }
    // For tests only: every address is asked of `server` instead (its scheme, host and port; the
    // address's path kept), plain HTTP on loopback allowed. An empty URL restores the real addresses.
    void setTestServer(const QUrl &server) { m_testServer = server; }

    // Starts fetching `sources`, dropping a run still going. Emits progress, then finished exactly once.
    void start(const QList<ProxyListSource> &sources = proxyListSources());
    // Stops now: the list under way and those not begun are cancelled; finished comes before this returns.
    void cancel();
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    // Lists done out of all, and the bytes of the list under way.
    void progress(int done, int total, qint64 bytes);
    void finished(const QList<ProxyFetchResult> &results, bool cancelled);

private:
    void next();
    void onFetched(BoundedFetch::Outcome outcome, const QString &detail, const QByteArray &body);
    void endList(ProxyFetchOutcome outcome, const QString &detail = {}, int prefixes = 0);
    void finish(bool cancelled);

    BoundedFetch m_fetch;
    QUrl m_testServer;

    bool m_running = false;
    QList<ProxyListSource> m_sources;
    QList<ProxyFetchResult> m_results;
    int m_current = -1;
};
