#include "core/robots/RobotsDownload.h"

#include "core/robots/RobotsTexts.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

RobotsDownload::RobotsDownload(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_reply) {
            m_abortCause = RobotsTexts::TimedOut.arg(m_limits.timeoutMs / 1000);
            m_reply->abort();
        }
    });
}

RobotsDownload::~RobotsDownload()
{
    ++m_generation;
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

QUrl RobotsDownload::robotsAddress(const QString &typed)
{
    QUrl url(typed.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return {};
    if (url.path().isEmpty() || url.path() == QLatin1String("/"))
        url.setPath(QStringLiteral("/robots.txt"));
    return url;
}

void RobotsDownload::start(const QString &address)
{
    if (isRunning())
        cancel();
    ++m_generation;
    m_outcome = {};
    m_address = address.trimmed();
    const QUrl url = robotsAddress(address);
    if (url.isEmpty()) {
        // Told after start() returns, as every other end is.
        m_pending = true;
        QTimer::singleShot(0, this, [this, generation = m_generation] {
            if (generation == m_generation)
                fail(RobotsTexts::BadAddress);
        });
        return;
    }
    m_address = url.toString();
    m_abortCause.clear();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_limits.maxRedirects);
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    m_timer->start(m_limits.timeoutMs);
    const auto tooLarge = [this, reply](qint64 bytes) {
        if (bytes > m_limits.maxBytes) {
            m_abortCause = RobotsTexts::TooLarge.arg(m_limits.maxBytes / (1024 * 1024));
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            tooLarge(length.toLongLong());
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [tooLarge](qint64 received, qint64) { tooLarge(received); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { arrived(reply); });
}

void RobotsDownload::cancel()
{
    if (!isRunning())
        return;
    ++m_generation;
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_timer->stop();
    fail(RobotsTexts::Cancelled);
}

void RobotsDownload::arrived(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    m_timer->stop();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!m_abortCause.isEmpty())
        return fail(m_abortCause);
    if (reply->error() == QNetworkReply::TooManyRedirectsError)
        return fail(RobotsTexts::TooManyRedirects.arg(m_limits.maxRedirects));
    if (status >= 400)
        return fail(RobotsTexts::HttpStatus.arg(status));
    if (reply->error() != QNetworkReply::NoError)
        return fail(RobotsTexts::NetworkError.arg(reply->errorString()));
    const QByteArray bytes = reply->read(m_limits.maxBytes + 1);
    if (bytes.size() > m_limits.maxBytes)
        return fail(RobotsTexts::TooLarge.arg(m_limits.maxBytes / (1024 * 1024)));
    m_outcome = robotsFromBytes(bytes);
    m_pending = false;
    Q_EMIT finished();
}

void RobotsDownload::fail(const QString &cause)
{
    m_outcome = {};
    m_outcome.error = cause;
    m_pending = false;
    Q_EMIT finished();
}

bool RobotsDownload::isRunning() const
{
    return m_reply || m_pending;
}
