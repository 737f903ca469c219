#include "core/coverage/SitemapDownload.h"

#include "core/base/Failure.h"
#include "core/base/Texts.h"
#include "core/coverage/CoverageTexts.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <new>
#include <utility>

namespace {

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

SitemapDownload::SitemapDownload(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_timer(new QTimer(this)), m_wholeTimer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_wholeTimer->setSingleShot(true);
    connect(m_wholeTimer, &QTimer::timeout, this, [this] {
        if (m_running)
            stop(CoverageTexts::WholeTimedOut.arg(m_limits.totalTimeoutMs / 60'000));
    });
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_reply) {
            m_abortCause = CoverageTexts::TimedOut.arg(m_limits.timeoutMs / 1000);
            m_reply->abort();
        }
    });
}

SitemapDownload::~SitemapDownload()
{
    ++m_generation;
    if (m_reply)
        m_reply->abort();
}

void SitemapDownload::start(const QString &address)
{
    start(QStringList { address });
}

void SitemapDownload::start(const QStringList &addresses)
{
    if (m_running)
        cancel();
    ++m_generation;
    m_outcome = {};
    m_queue.clear();
    m_next = addresses;
    m_done = 0;
    m_total = int(addresses.size());
    m_running = true;
    m_wholeTimer->start(m_limits.totalTimeoutMs);
    startNext();
}

void SitemapDownload::startNext()
{
    const QString address = m_next.isEmpty() ? QString() : m_next.takeFirst();
    // Each address given is a sitemap or an index of its own.
    m_inIndex = false;
    m_secure = false;
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!isWebAddress(url)) {
        m_current = url;
        // Reported after start() returns, as every other end is.
        QTimer::singleShot(0, this, [this, address, generation = m_generation] {
            if (generation == m_generation)
                fail(QUrl(address), CoverageTexts::BadAddress);
        });
        m_current = QUrl(address);
        return;
    }
    fetch(url);
}

void SitemapDownload::cancel()
{
    if (m_running)
        stop(CoverageTexts::Cancelled);
}

void SitemapDownload::stop(const QString &cause)
{
    ++m_generation;
    m_abortCause = cause;
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_timer->stop();
    fail(m_current, cause);
}

void SitemapDownload::fetch(const QUrl &address)
{
    m_current = address;
    m_abortCause.clear();
    QNetworkRequest request(address);
    // Redirects only to an address at least as safe; never from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_limits.maxRedirects);
    // Asked for by name, a gzip body comes as it was sent, not unpacked by Qt Network without a
    // bound: the sitemap's reader unpacks it, within the sitemap's limit, as it does a .xml.gz.
    request.setRawHeader("Accept-Encoding", "gzip");
    m_body.clear();
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    // The body is taken as it arrives, and no more of it is read from the connection than this
    // while it waits: an endless body never grows past the limit in memory.
    reply->setReadBufferSize(256 * 1024);
    m_timer->start(m_limits.timeoutMs);
    const auto tooLarge = [this, reply] {
        m_abortCause = CoverageTexts::TooLarge.arg(m_limits.maxBytes / (1024 * 1024));
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_limits.maxBytes)
            tooLarge();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, tooLarge] {
        if (reply != m_reply)
            return;
        m_body += reply->read(m_limits.maxBytes + 1 - qint64(m_body.size()));
        if (qint64(m_body.size()) > m_limits.maxBytes)
            tooLarge();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { arrived(reply); });
}

void SitemapDownload::arrived(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    m_timer->stop();
    const QUrl address = m_current;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!m_abortCause.isEmpty()) {
        fail(address, m_abortCause);
        return;
    }
    if (reply->error() == QNetworkReply::TooManyRedirectsError) {
        fail(address, CoverageTexts::TooManyRedirects.arg(m_limits.maxRedirects));
        return;
    }
    if (status >= 400) {
        fail(address, CoverageTexts::HttpStatus.arg(status));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(address, CoverageTexts::NetworkError.arg(reply->errorString()));
        return;
    }
    m_body += reply->read(m_limits.maxBytes + 1 - qint64(m_body.size()));
    if (qint64(m_body.size()) > m_limits.maxBytes) {
        fail(address, CoverageTexts::TooLarge.arg(m_limits.maxBytes / (1024 * 1024)));
        return;
    }
    if (!m_inIndex)
        m_secure = reply->url().scheme() == QLatin1String("https");
    // A sitemap of 50 MiB takes a while to read, and the URLs so far a while to join: on a thread
    // of its own, which takes the list so far and hands it back here with the sitemap's URLs.
    const quint64 generation = m_generation;
    const qint64 maxUrls = m_limits.maxUrls;
    const qint64 maxListBytes = m_limits.maxListBytes;
    // The result goes through the application object, so that it is dropped safely if this
    // download has gone meanwhile.
    QThread *thread = QThread::create([self = QPointer<SitemapDownload>(this), bytes = std::exchange(m_body, {}),
                                       so = std::move(m_outcome.list), maxUrls, maxListBytes, generation]() mutable {
        ParsedList list;
        try {
            list = parseListBytes(bytes, false, maxUrls);
            if (!list.error && !list.isIndex) {
                so.append(list.urls);
                list.urls = std::move(so);
                // What the list holds in memory: its texts and an entry for each URL.
                if (list.urls.textBytes() + list.urls.size() * 16 > maxListBytes)
                    list.error = CoverageTexts::ListTooLarge.arg(maxListBytes / (1024 * 1024));
            }
        } catch (const std::bad_alloc &) {
            list.error = Texts::OutOfMemory;
        } catch (const Failure &failure) {
            list.error = failure.message();
        }
        // An index's addresses are no URLs of the list: the URLs so far (of the addresses before
        // it) go back as they came.
        if (!list.isIndex)
            so = {};
        QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, list = std::move(list), so = std::move(so), generation]() mutable {
                    if (self && generation == self->m_generation) {
                        if (list.isIndex)
                            self->m_outcome.list = std::move(so);
                        self->parsed(std::move(list));
                    }
                },
                Qt::QueuedConnection);
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void SitemapDownload::parsed(ParsedList list)
{
    if (list.error) {
        fail(m_current, *list.error);
        return;
    }
    ++m_done;
    if (list.isIndex) {
        if (m_inIndex) {
            fail(m_current, CoverageTexts::NestedIndex);
            return;
        }
        if (list.urls.size() > m_limits.maxFiles) {
            fail(m_current, CoverageTexts::TooManyFiles.arg(m_limits.maxFiles));
            return;
        }
        m_inIndex = true;
        QStringList plain;
        for (qint64 k = 0; k < list.urls.size(); ++k) {
            const QUrl url(QString::fromUtf8(list.urls.at(k)));
            if (!isWebAddress(url)) {
                fail(url, CoverageTexts::BadAddress);
                return;
            }
            if (m_secure && url.scheme() != QLatin1String("https"))
                plain.append(url.toDisplayString());
            m_queue.push_back(url);
        }
        // An index that came over https keeps its sitemaps there: one fetched over plain HTTP could
        // be changed on the way.
        if (!plain.isEmpty()) {
            fail(m_current, CoverageTexts::PlainInSecureIndex.arg(plain.size()).arg(plain.join(QLatin1String("\n"))));
            return;
        }
        m_total = int(m_queue.size() + m_next.size()) + m_done;
        std::reverse(m_queue.begin(), m_queue.end());
    } else {
        if (list.urls.isEmpty() && !m_inIndex) {
            fail(m_current, CoverageTexts::NotAList);
            return;
        }
        // The list so far with this sitemap's URLs, joined off this thread.
        m_outcome.list = std::move(list.urls);
    }
    Q_EMIT progress(m_done, m_total);
    if (m_queue.empty()) {
        if (m_next.isEmpty())
            finish();
        else
            startNext();
        return;
    }
    const QUrl next = m_queue.back();
    m_queue.pop_back();
    fetch(next);
}

void SitemapDownload::fail(const QUrl &address, const QString &cause)
{
    m_outcome.list = {};
    m_outcome.failure = ImportFailure { address.toDisplayString(), cause };
    m_queue.clear();
    m_next.clear();
    finish();
}

void SitemapDownload::finish()
{
    m_running = false;
    m_wholeTimer->stop();
    Q_EMIT finished();
}
