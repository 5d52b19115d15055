#include "model/TWDocumentFetcher.h"

#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <memory>

NetworkDocumentFetcher::NetworkDocumentFetcher(QObject *parent) : QObject(parent)
{
    // Documents are fetched afresh every time and leave nothing behind.
    m_manager.setCache(nullptr);
}

void NetworkDocumentFetcher::fetch(const QUrl &url, Callback done)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        QTimer::singleShot(0, this, [done = std::move(done)] { done({}); });
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_manager.get(request);

    // One limit for the whole fetch: a server that sends a byte now and then
    // must not hold the document back for ever.
    QTimer::singleShot(m_timeoutMs, reply, [reply] { reply->abort(); });
    const qint64 maxSize = m_maxSize;
    // The cap is held where the bytes arrive: the network's thread holds no
    // more than this before this thread takes it, however busy this one is.
    reply->setReadBufferSize(64 * 1024);
    auto body = std::make_shared<QByteArray>();
    const auto take = [reply, body, maxSize] {
        *body += reply->read(maxSize - body->size() + 1);
        return body->size() <= maxSize;
    };
    connect(reply, &QNetworkReply::readyRead, reply, [reply, take] {
        if (!take())
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, maxSize](qint64, qint64 total) {
                if (total > maxSize)
                    reply->abort();
            });
    connect(reply, &QNetworkReply::finished, this, [reply, body, take, done = std::move(done)] {
        reply->deleteLater();
        const bool tooLarge = !take();
        if (reply->error() != QNetworkReply::NoError || tooLarge) {
            qWarning().noquote() << "Fetching" << reply->url().toString() << "failed:"
                                 << (tooLarge ? QStringLiteral("too large") : reply->errorString());
            done({});
            return;
        }
        done(*body);
    });
}
