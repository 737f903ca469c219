#include "core/clientaddr/ProxyListDownloader.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

using namespace Qt::StringLiterals;

ProxyListDownloader::ProxyListDownloader(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_reply) {
            m_timedOut = true;
            m_reply->abort();
        }
    });
}

ProxyListDownloader::~ProxyListDownloader()
{
    dropReply();
}

void ProxyListDownloader::dropReply()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    m_deadline.stop();
}

void ProxyListDownloader::start(const QList<ProxyListSource> &sources)
{
    dropReply();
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
    dropReply();
    finish(true);
}

void ProxyListDownloader::next()
{
    if (!m_running || m_reply)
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
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    m_body.clear();
    m_tooLarge = false;
    m_timedOut = false;
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(64 * 1024);
    connect(m_reply, &QNetworkReply::readyRead, this, &ProxyListDownloader::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &ProxyListDownloader::onFinished);
    m_deadline.start(m_timeoutMs * 4);
}

void ProxyListDownloader::onReadyRead()
{
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_maxBytes) {
        m_tooLarge = true;
        m_reply->abort();
        return;
    }
    m_body += m_reply->read(m_maxBytes + 1 - m_body.size());
    if (m_body.size() > m_maxBytes) {
        m_tooLarge = true;
        m_reply->abort();
        return;
    }
    Q_EMIT progress(m_current, int(m_sources.size()), m_body.size());
}

void ProxyListDownloader::onFinished()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    m_deadline.stop();
    reply->disconnect(this);
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_tooLarge) {
        endList(ProxyFetchOutcome::TooLarge);
    } else if (m_timedOut || reply->error() == QNetworkReply::OperationCanceledError
               || reply->error() == QNetworkReply::TimeoutError) {
        endList(ProxyFetchOutcome::TimedOut);
    } else if (status >= 400) {
        endList(ProxyFetchOutcome::HttpError, QString::number(status));
    } else if (reply->error() != QNetworkReply::NoError) {
        endList(ProxyFetchOutcome::NetworkError, reply->errorString());
    } else {
        m_body += reply->read(m_maxBytes + 1 - m_body.size());
        QString why;
        if (m_body.size() > m_maxBytes) {
            endList(ProxyFetchOutcome::TooLarge);
            return;
        }
        const std::optional<QStringList> prefixes = parseProxyList(m_body, m_sources[m_current].format, &why);
        if (!prefixes)
            endList(ProxyFetchOutcome::Invalid, why);
        else if (!storeProxyList(m_sources[m_current].name, *prefixes, QDateTime::currentDateTimeUtc(), &why))
            endList(ProxyFetchOutcome::NotWritten, why);
        else
            endList(ProxyFetchOutcome::Stored, {}, int(prefixes->size()));
    }
}

void ProxyListDownloader::endList(ProxyFetchOutcome outcome, const QString &detail, int prefixes)
{
    const ProxyListSource &source = m_sources[m_current];
    m_results.append(ProxyFetchResult { source.name, source.owner, outcome, detail, prefixes });
    m_body.clear();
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
