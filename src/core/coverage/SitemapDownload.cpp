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

namespace {

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

SitemapDownload::SitemapDownload(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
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
    if (m_running)
        cancel();
    ++m_generation;
    m_outcome = {};
    m_queue.clear();
    m_done = 0;
    m_total = 1;
    m_inIndex = false;
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    m_running = true;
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
    if (!m_running)
        return;
    ++m_generation;
    m_abortCause = CoverageTexts::Cancelled;
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_timer->stop();
    fail(m_current, CoverageTexts::Cancelled);
}

void SitemapDownload::fetch(const QUrl &address)
{
    m_current = address;
    m_abortCause.clear();
    QNetworkRequest request(address);
    // Redirects only to an address at least as safe; never from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_limits.maxRedirects);
    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    m_timer->start(m_limits.timeoutMs);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > m_limits.maxBytes) {
            m_abortCause = CoverageTexts::TooLarge.arg(m_limits.maxBytes / (1024 * 1024));
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        if (received > m_limits.maxBytes) {
            m_abortCause = CoverageTexts::TooLarge.arg(m_limits.maxBytes / (1024 * 1024));
            reply->abort();
        }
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
    const QByteArray bytes = reply->readAll();
    if (qint64(bytes.size()) > m_limits.maxBytes) {
        fail(address, CoverageTexts::TooLarge.arg(m_limits.maxBytes / (1024 * 1024)));
        return;
    }
    // A sitemap of 50 MiB takes a while to read: on a thread of its own, handed back here.
    const quint64 generation = m_generation;
    const qint64 maxUrls = m_limits.maxUrls;
    // The result goes through the application object, so that it is dropped safely if this
    // download has gone meanwhile.
    QThread *thread = QThread::create([self = QPointer<SitemapDownload>(this), bytes, maxUrls, generation] {
        ParsedList list;
        try {
            list = parseListBytes(bytes, false, maxUrls);
        } catch (const std::bad_alloc &) {
            list.error = Texts::OutOfMemory;
        } catch (const Failure &failure) {
            list.error = failure.message();
        }
        QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, list = std::move(list), generation]() mutable {
                    if (self && generation == self->m_generation)
                        self->parsed(std::move(list));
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
        for (qint64 k = 0; k < list.urls.size(); ++k) {
            const QUrl url(QString::fromUtf8(list.urls.at(k)));
            if (!isWebAddress(url)) {
                fail(url, CoverageTexts::BadAddress);
                return;
            }
            m_queue.push_back(url);
        }
        m_total = int(m_queue.size()) + m_done;
        std::reverse(m_queue.begin(), m_queue.end());
    } else {
        if (list.urls.isEmpty() && !m_inIndex) {
            fail(m_current, CoverageTexts::NotAList);
            return;
        }
        m_outcome.list.append(std::move(list.urls));
    }
    Q_EMIT progress(m_done, m_total);
    if (m_queue.empty()) {
        finish();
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
    finish();
}

void SitemapDownload::finish()
{
    m_running = false;
    Q_EMIT finished();
}
