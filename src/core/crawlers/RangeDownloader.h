#pragma once

#include "core/base/BoundedFetch.h"
#include "core/crawlers/CrawlerTable.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

// One owner's range file to fetch, and the name it is stored under.
struct RangeDownload
{
    QString name;
    QUrl url;
};

// How the fetch of one file ended.
enum class RangeFetchOutcome : quint8 {
    Stored,       // valid, and stored in place of the previous copy
    NotHttps,     // the address is no HTTPS address: nothing was asked
    NetworkError, // no answer, or the connection failed (`detail` says how)
    HttpError,    // the server answered with an error status (`detail` holds it)
    TimedOut,     // nothing came for too long, or the whole took too long
    TooLarge,     // the answer grew past the size limit
    Invalid,      // the answer is no valid range file (`detail` says why)
    NotWritten,   // valid, but the cache folder could not take it (`detail` says why)
    Cancelled,    // the user cancelled before it was done
};

struct RangeFetchResult
{
    QString name;
    QUrl url;
    RangeFetchOutcome outcome = RangeFetchOutcome::Cancelled;
    QString detail;
};

// The files to fetch for `table`: each distinct address once, by its file name.
QList<RangeDownload> rangeDownloadsOf(const CrawlerTable &table);

// Fetches range files one after another with Qt Network, on the user's command only: HTTPS
// addresses only (certificates checked, no redirect to a less safe address), a time limit without
// data and for the whole, a size limit. A file that arrives valid is stored (storeRangeFile); one
// that fails leaves the stored copy as it was.
class RangeDownloader : public QObject
{
    Q_OBJECT

public:
    explicit RangeDownloader(QObject *parent = nullptr);
    ~RangeDownloader() override;

    // Time without data after which a file is given up (default 20 s); the whole file gets four times that.
    void setTimeoutMs(int ms) { m_fetch.setTimeoutMs(ms); }
    // Largest answer taken (default MaxRangeFileBytes).
    void setMaxBytes(qint64 bytes) { m_fetch.setMaxBytes(bytes); }
    // For tests only: every address is asked of `server` instead (its scheme, host and port; the
    // address's path kept), plain HTTP on loopback allowed. An empty URL restores the real addresses.
    void setTestServer(const QUrl &server) { m_testServer = server; }

    // Starts fetching `files`, dropping a run still going. Emits progress, then finished exactly once.
    void start(const QList<RangeDownload> &files);
    // Stops now: the file under way and those not begun are cancelled; finished comes before this returns.
    void cancel();
    bool isRunning() const { return m_running; }

Q_SIGNALS:
    // Files done out of all, and the bytes of the file under way.
    void progress(int done, int total, qint64 bytes);
    void finished(const QList<RangeFetchResult> &results, bool cancelled);

private:
    void next();
    void onFetched(BoundedFetch::Outcome outcome, const QString &detail, const QByteArray &body);
    void endFile(RangeFetchOutcome outcome, const QString &detail = {});
    void finish(bool cancelled);

    BoundedFetch m_fetch;
    QUrl m_testServer;

    bool m_running = false;
    QList<RangeDownload> m_files;
    QList<RangeFetchResult> m_results;
    int m_current = -1;
};
