#include "core/crawlers/RangeDownloader.h"

#include "core/crawlers/RangeFiles.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <zlib.h>

using namespace Qt::StringLiterals;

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

RangeDownloader::RangeDownloader(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_maxBytes(MaxRangeFileBytes)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        if (m_reply) {
            m_timedOut = true;
            m_reply->abort();
        }
    });
}

RangeDownloader::~RangeDownloader()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void RangeDownloader::start(const QList<RangeDownload> &files)
{
    if (m_running) {
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
            m_reply = nullptr;
        }
        m_deadline.stop();
    }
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
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
        m_reply = nullptr;
    }
    m_deadline.stop();
    finish(true);
}

void RangeDownloader::next()
{
    if (!m_running || m_reply)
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
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // Asked for by name, a gzip body comes as it was sent, not unpacked by Qt Network without a
    // bound: it is unpacked here within the size limit.
    request.setRawHeader("Accept-Encoding", "gzip");
    m_body.clear();
    m_tooLarge = false;
    m_timedOut = false;
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(64 * 1024);
    connect(m_reply, &QNetworkReply::readyRead, this, &RangeDownloader::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &RangeDownloader::onFinished);
    m_deadline.start(m_timeoutMs * 4);
}

void RangeDownloader::onReadyRead()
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
    Q_EMIT progress(m_current, int(m_files.size()), m_body.size());
}

void RangeDownloader::onFinished()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    m_deadline.stop();
    reply->disconnect(this);
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_tooLarge) {
        endFile(RangeFetchOutcome::TooLarge);
    } else if (m_timedOut || reply->error() == QNetworkReply::OperationCanceledError
               || reply->error() == QNetworkReply::TimeoutError) {
        endFile(RangeFetchOutcome::TimedOut);
    } else if (status >= 400) {
        endFile(RangeFetchOutcome::HttpError, QString::number(status));
    } else if (reply->error() != QNetworkReply::NoError) {
        endFile(RangeFetchOutcome::NetworkError, reply->errorString());
    } else {
        m_body += reply->read(m_maxBytes + 1 - m_body.size());
        bool unpackedTooLarge = false;
        if (m_body.size() <= m_maxBytes && reply->rawHeader("Content-Encoding").trimmed().toLower() == "gzip") {
            std::optional<QByteArray> unpacked = gunzipped(m_body, m_maxBytes, unpackedTooLarge);
            m_body = unpacked ? std::move(*unpacked) : QByteArray();
        }
        QString why;
        const std::optional<IpRanges> ranges = m_body.size() > m_maxBytes ? std::nullopt : IpRanges::parse(m_body, &why);
        if (m_body.size() > m_maxBytes || unpackedTooLarge)
            endFile(RangeFetchOutcome::TooLarge);
        else if (!ranges)
            endFile(RangeFetchOutcome::Invalid, why);
        else if (!storeRangeFile(m_files[m_current].name, *ranges, QDateTime::currentDateTimeUtc(), &why))
            endFile(RangeFetchOutcome::NotWritten, why);
        else
            endFile(RangeFetchOutcome::Stored);
    }
}

void RangeDownloader::endFile(RangeFetchOutcome outcome, const QString &detail)
{
    const RangeDownload &file = m_files[m_current];
    m_results.append(RangeFetchResult { file.name, file.url, outcome, detail });
    m_body.clear();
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
