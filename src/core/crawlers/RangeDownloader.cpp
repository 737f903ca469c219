#include "core/crawlers/RangeDownloader.h"

#include "core/crawlers/RangeFiles.h"

#include <algorithm>

using namespace Qt::StringLiterals;

QList<RangeDownload> rangeDownloadsOf(const CrawlerTable &table)
{
    QList<RangeDownload> files;
    for (const Crawler &crawler : table) {
        for (const QString &address : crawler.rangeFiles) {
            const QString name = rangeFileName(address);
            const bool known = std::any_of(files.begin(), files.end(), [&](const RangeDownload &d) { return d.name == name; });
            if (isRangeFileName(name) && !known)
                files.append(RangeDownload { name, QUrl(address) });
        }
    }
    return files;
}

RangeDownloader::RangeDownloader(QObject *parent) : QObject(parent)
{
    m_fetch.setMaxBytes(MaxRangeFileBytes);
    connect(&m_fetch, &BoundedFetch::progress, this,
            [this](qint64 bytes) { Q_EMIT progress(m_current, int(m_files.size()), bytes); });
    connect(&m_fetch, &BoundedFetch::finished, this, &RangeDownloader::onFetched);
}

RangeDownloader::~RangeDownloader() = default;

void RangeDownloader::start(const QList<RangeDownload> &files)
{
    m_fetch.abort();
    m_running = true;
    m_files = files;
    m_results.clear();
    m_current = -1;
    QMetaObject::invokeMethod(this, &RangeDownloader::next, Qt::QueuedConnection);
}

void RangeDownloader::cancel()
{
    if (!m_running)
        return;
    m_fetch.abort();
    finish(true);
}

void RangeDownloader::next()
{
    if (!m_running || m_fetch.isRunning())
        return;
    ++m_current;
    Q_EMIT progress(m_current, int(m_files.size()), 0);
    if (m_current >= m_files.size()) {
        finish(false);
        return;
    }
    const RangeDownload &file = m_files[m_current];
    QUrl url = file.url;
    if (!m_testServer.isEmpty()) {
        url.setScheme(m_testServer.scheme());
        url.setHost(m_testServer.host());
        url.setPort(m_testServer.port());
    } else if (url.scheme() != u"https"_s || url.host().isEmpty()) {
        m_results.append(RangeFetchResult { file.name, file.url, RangeFetchOutcome::NotHttps, {} });
        QMetaObject::invokeMethod(this, &RangeDownloader::next, Qt::QueuedConnection);
        return;
    }
    m_fetch.start(url, true);
}

void RangeDownloader::onFetched(BoundedFetch::Outcome outcome, const QString &detail, const QByteArray &body)
{
    switch (outcome) {
    case BoundedFetch::Outcome::TooLarge:
        endFile(RangeFetchOutcome::TooLarge);
        return;
    case BoundedFetch::Outcome::TimedOut:
        endFile(RangeFetchOutcome::TimedOut);
        return;
    case BoundedFetch::Outcome::HttpError:
        endFile(RangeFetchOutcome::HttpError, detail);
        return;
    case BoundedFetch::Outcome::NetworkError:
        endFile(RangeFetchOutcome::NetworkError, detail);
        return;
    case BoundedFetch::Outcome::Done:
        break;
    }
    QString why;
    const std::optional<IpRanges> ranges = IpRanges::parse(body, &why);
    if (!ranges)
        endFile(RangeFetchOutcome::Invalid, why);
    else if (!storeRangeFile(m_files[m_current].name, *ranges, QDateTime::currentDateTimeUtc(), &why))
        endFile(RangeFetchOutcome::NotWritten, why);
    else
        endFile(RangeFetchOutcome::Stored);
}

void RangeDownloader::endFile(RangeFetchOutcome outcome, const QString &detail)
{
    const RangeDownload &file = m_files[m_current];
    m_results.append(RangeFetchResult { file.name, file.url, outcome, detail });
    next();
}

void RangeDownloader::finish(bool cancelled)
{
    for (qsizetype i = m_results.size(); i < m_files.size(); ++i)
        m_results.append(RangeFetchResult { m_files[i].name, m_files[i].url, RangeFetchOutcome::Cancelled, {} });
    m_running = false;
    const QList<RangeFetchResult> results = std::move(m_results);
    m_results.clear();
    Q_EMIT finished(results, cancelled);
}
