#include "platform/TWHTTPFetch.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {
// What the network thread may hold before this thread takes it: the size cap
// is checked as bytes are taken, so however busy this thread is, no more than
// this waits beyond the cap.
constexpr qint64 ReadBufferSize = 64 * 1024;
} // namespace

TWHTTPFetch::TWHTTPFetch(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)), m_deadline(new QTimer(this))
{
    m_deadline->setSingleShot(true);
    // Reported as a time-out, like an abort.
    connect(m_deadline, &QTimer::timeout, this, [this] {
        if (m_reply)
            m_reply->abort();
    });
}

TWHTTPFetch::~TWHTTPFetch()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

bool TWHTTPFetch::isAcceptableURL(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    if (scheme != u"http")
        return false;
    const QString host = url.host().toLower();
    if (host == u"localhost")
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl TWHTTPFetch::urlWithBase(const QString &base, const QString &path)
{
    QString text = base.trimmed();
    while (text.endsWith(u'/'))
        text.chop(1);
    if (text.isEmpty())
        return QUrl();
    const QUrl url(text + path, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

bool TWHTTPFetch::get(const QUrl &url, Completion done)
{
    if (m_reply)
        return false;
    m_done = std::move(done);
    m_tooLarge = false;
    m_data.clear();
    if (!isAcceptableURL(url)) {
        // Reported like any other failure, after the caller has returned.
        QMetaObject::invokeMethod(
            this,
            [this] {
                finish({false, {}, tr("The address is not a secure web address.")});
            },
            Qt::QueuedConnection);
        return true;
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // No transfer time-out: it starts again at every byte, and a server
    // sending one a second would never meet it. The deadline is for the whole.
    QNetworkReply *reply = m_manager->get(request);
    reply->setReadBufferSize(ReadBufferSize);
    m_reply = reply;
    m_deadline->start(m_timeout);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > m_maximumSize &&
            !m_tooLarge) {
            m_tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { takeArrived(reply); });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this](qint64 received, qint64 expected) {
                if (!m_tooLarge)
                    emit progress(received, expected);
            });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        m_deadline->stop();
        if (reply->error() == QNetworkReply::NoError)
            takeArrived(reply);
        reply->deleteLater();
        m_reply = nullptr;
        QByteArray data = std::exchange(m_data, {});
        if (m_tooLarge) {
            finish({false, {}, tr("The server sent more data than expected.")});
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() == QNetworkReply::OperationCanceledError)
            finish({false, {}, tr("The request timed out.")});
        else if (status >= 300 && status < 400)
            finish({false, {}, tr("The server redirected the request elsewhere.")});
        else if (reply->error() != QNetworkReply::NoError)
            finish({false, {}, reply->errorString()});
        else
            finish({true, std::move(data), {}});
    });
    return true;
}

void TWHTTPFetch::takeArrived(QNetworkReply *reply)
{
    if (m_tooLarge)
        return;
    // One byte beyond the cap is enough to know it is passed.
    m_data += reply->read(m_maximumSize - m_data.size() + 1);
    if (m_data.size() > m_maximumSize) {
        m_tooLarge = true;
        m_data.clear();
        reply->abort();
    }
}

void TWHTTPFetch::abort()
{
    if (m_reply)
        m_reply->abort();
}

void TWHTTPFetch::cancel()
{
    m_deadline->stop();
    m_done = nullptr;
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_data.clear();
}

void TWHTTPFetch::finish(const Result &result)
{
    // The callback may start the next fetch.
    Completion done = std::exchange(m_done, nullptr);
    if (done)
        done(result);
}
