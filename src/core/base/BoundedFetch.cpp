#include "core/base/BoundedFetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <optional>

#include <zlib.h>

namespace {

// The bytes of a gzip body unpacked, as long as they stay within `maxBytes`; nothing when they do
// not, or when the body is no complete gzip stream (`tooLarge` tells which).
std::optional<QByteArray> gunzipped(const QByteArray &packed, qint64 maxBytes, bool &tooLarge)
{
    tooLarge = false;
    z_stream stream {};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return std::nullopt;
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    int ret = Z_OK;
    while (ret == Z_OK) {
        const qsizetype at = out.size();
        if (qint64(at) > maxBytes) {
            tooLarge = true;
            break;
        }
        out.resize(at + 64 * 1024);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + at);
        stream.avail_out = uInt(out.size() - at);
        ret = inflate(&stream, Z_NO_FLUSH);
        out.resize(out.size() - qsizetype(stream.avail_out));
    }
    inflateEnd(&stream);
    if (tooLarge || qint64(out.size()) > maxBytes) {
        tooLarge = true;
        return std::nullopt;
    }
    if (ret != Z_STREAM_END)
        return std::nullopt;
    return out;
}

} // namespace

BoundedFetch::BoundedFetch(QObject *parent) : QObject(parent), m_network(new QNetworkAccessManager(this))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_reply) {
            m_timedOut = true;
            m_reply->abort();
        }
    });
}

BoundedFetch::~BoundedFetch()
{
    abort();
}

void BoundedFetch::abort()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    m_deadline.stop();
    m_body.clear();
}

void BoundedFetch::start(const QUrl &url, bool unpackGzip)
{
    abort();
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Asked for by name, a gzip body comes as it was sent, not unpacked by Qt Network without a bound.
    if (unpackGzip)
        request.setRawHeader("Accept-Encoding", "gzip");
    m_unpackGzip = unpackGzip;
    m_tooLarge = false;
    m_timedOut = false;
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(64 * 1024);
    connect(m_reply, &QNetworkReply::readyRead, this, &BoundedFetch::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &BoundedFetch::onFinished);
    m_deadline.start(m_timeoutMs * 4);
}

void BoundedFetch::onReadyRead()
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
    Q_EMIT progress(m_body.size());
}

void BoundedFetch::onFinished()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    m_deadline.stop();
    reply->disconnect(this);
    reply->deleteLater();
    QByteArray body = std::exchange(m_body, QByteArray());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_tooLarge) {
        Q_EMIT finished(Outcome::TooLarge, {}, {});
    } else if (m_timedOut || reply->error() == QNetworkReply::OperationCanceledError
               || reply->error() == QNetworkReply::TimeoutError) {
        Q_EMIT finished(Outcome::TimedOut, {}, {});
    } else if (status >= 400) {
        Q_EMIT finished(Outcome::HttpError, QString::number(status), {});
    } else if (reply->error() != QNetworkReply::NoError) {
        Q_EMIT finished(Outcome::NetworkError, reply->errorString(), {});
    } else {
        body += reply->read(m_maxBytes + 1 - body.size());
        bool unpackedTooLarge = false;
        if (m_unpackGzip && body.size() <= m_maxBytes && reply->rawHeader("Content-Encoding").trimmed().toLower() == "gzip") {
            std::optional<QByteArray> unpacked = gunzipped(body, m_maxBytes, unpackedTooLarge);
            body = unpacked ? std::move(*unpacked) : QByteArray();
        }
        if (body.size() > m_maxBytes || unpackedTooLarge)
            Q_EMIT finished(Outcome::TooLarge, {}, {});
        else
            Q_EMIT finished(Outcome::Done, {}, body);
    }
}
