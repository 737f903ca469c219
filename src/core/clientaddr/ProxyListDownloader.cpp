#include "core/clientaddr/ProxyListDownloader.h"

using namespace Qt::StringLiterals;

ProxyListDownloader::ProxyListDownloader(QObject *parent) : QObject(parent)
{
    m_fetch.setMaxBytes(MaxProxyListBytes);
    connect(&m_fetch, &BoundedFetch::progress, this,
            [this](qint64 bytes) { Q_EMIT progress(m_current, int(m_sources.size()), bytes); });
    connect(&m_fetch, &BoundedFetch::finished, this, &ProxyListDownloader::onFetched);
}

ProxyListDownloader::~ProxyListDownloader() = default;

void ProxyListDownloader::start(const QList<ProxyListSource> &sources)
{
    m_fetch.abort();
    m_running = true;
    m_sources = sources;
    m_results.clear();
    m_current = -1;
    QMetaObject::invokeMethod(this, &ProxyListDownloader::next, Qt::QueuedConnection);
}

void ProxyListDownloader::cancel()
{
    if (!m_running)
        return;
    m_fetch.abort();
    finish(true);
}

void ProxyListDownloader::next()
{
    if (!m_running || m_fetch.isRunning())
        return;
    ++m_current;
    Q_EMIT progress(m_current, int(m_sources.size()), 0);
    if (m_current >= m_sources.size()) {
        finish(false);
        return;
    }
    const ProxyListSource &source = m_sources[m_current];
    QUrl url = source.url;
    if (!m_testServer.isEmpty()) {
        url.setScheme(m_testServer.scheme());
        url.setHost(m_testServer.host());
        url.setPort(m_testServer.port());
    } else if (url.scheme() != u"https"_s || url.host().isEmpty()) {
        m_results.append(ProxyFetchResult { source.name, source.owner, ProxyFetchOutcome::NotHttps, {}, 0 });
        QMetaObject::invokeMethod(this, &ProxyListDownloader::next, Qt::QueuedConnection);
        return;
    }
    // A list's gzip is left to Qt Network to unpack.
    m_fetch.start(url, false);
}

void ProxyListDownloader::onFetched(BoundedFetch::Outcome outcome, const QString &detail, const QByteArray &body)
{
    switch (outcome) {
    case BoundedFetch::Outcome::TooLarge:
        endList(ProxyFetchOutcome::TooLarge);
        return;
    case BoundedFetch::Outcome::TimedOut:
        endList(ProxyFetchOutcome::TimedOut);
        return;
    case BoundedFetch::Outcome::HttpError:
        endList(ProxyFetchOutcome::HttpError, detail);
        return;
    case BoundedFetch::Outcome::NetworkError:
        endList(ProxyFetchOutcome::NetworkError, detail);
        return;
    case BoundedFetch::Outcome::Done:
        break;
    }
    QString why;
    const std::optional<QStringList> prefixes = parseProxyList(body, m_sources[m_current].format, &why);
    if (!prefixes)
        endList(ProxyFetchOutcome::Invalid, why);
    else if (!storeProxyList(m_sources[m_current].name, *prefixes, QDateTime::currentDateTimeUtc(), &why))
        endList(ProxyFetchOutcome::NotWritten, why);
    else
        endList(ProxyFetchOutcome::Stored, {}, int(prefixes->size()));
}

void ProxyListDownloader::endList(ProxyFetchOutcome outcome, const QString &detail, int prefixes)
{
    const ProxyListSource &source = m_sources[m_current];
    m_results.append(ProxyFetchResult { source.name, source.owner, outcome, detail, prefixes });
    next();
}

void ProxyListDownloader::finish(bool cancelled)
{
    for (qsizetype i = m_results.size(); i < m_sources.size(); ++i)
        m_results.append(ProxyFetchResult { m_sources[i].name, m_sources[i].owner, ProxyFetchOutcome::Cancelled, {}, 0 });
    m_running = false;
    const QList<ProxyFetchResult> results = std::move(m_results);
    m_results.clear();
    Q_EMIT finished(results, cancelled);
}
