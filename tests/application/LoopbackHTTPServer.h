#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// A small HTTP server on 127.0.0.1 that answers each path with a canned
// reply, so network code is tested without leaving this machine.
class LoopbackHTTPServer : public QObject
{
public:
    struct Reply
    {
        Reply(int status = 200, QByteArray body = {}, QByteArray extraHeaders = {},
              bool sendLength = true, bool hang = false)
            : status(status), body(std::move(body)), extraHeaders(std::move(extraHeaders)),
              sendLength(sendLength), hang(hang)
        {}
        int status;
        QByteArray body;
        QByteArray extraHeaders; // each line ends with "\r\n"
        bool sendLength;
        bool hang; // accept and never answer
    };

    // Call once the application object exists: the socket needs its event loop.
    bool listen()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
                serve(socket);
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }

    QString baseURL() const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
    }
    void route(const QString &path, const Reply &reply) { m_routes.insert(path, reply); }
    int requests(const QString &path) const { return m_requests.value(path); }

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
        const QString path = line.size() > 1 ? QString::fromLatin1(line.at(1)) : QString();
        m_buffers.remove(socket);
        ++m_requests[path];
        const auto it = m_routes.constFind(path);
        const Reply reply = it != m_routes.cend() ? *it : Reply(404, "not here");
        if (reply.hang)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
        if (reply.sendLength)
            out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        out += reply.extraHeaders + "Connection: close\r\n\r\n" + reply.body;
        socket->write(out);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QString, Reply> m_routes;
    QHash<QString, int> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// A server on a thread of its own that answers every request with a body sent
// without a length, in chunks: it sends while the test's thread is busy, as a
// server does while the window's thread is, and counts what the client took.
class StreamingHTTPServer
{
public:
    // `total` bytes in chunks of `chunk`, `pauseMs` between them.
    StreamingHTTPServer(qint64 total, int chunk, int pauseMs)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
            ::listen(m_listener, 4) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            m_port = ntohs(address.sin_port);
        m_thread = std::thread([=, this] { serve(total, chunk, pauseMs); });
    }
    ~StreamingHTTPServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    StreamingHTTPServer(const StreamingHTTPServer &) = delete;
    StreamingHTTPServer &operator=(const StreamingHTTPServer &) = delete;

    bool isListening() const { return m_port != 0; }
    QString baseURL() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // The bytes of the body the client's side has taken so far.
    qint64 sent() const { return m_sent; }

private:
    // Whether `fd` became ready for `events` within a moment; false once stopped.
    bool ready(int fd, short events) const
    {
        pollfd p{fd, events, 0};
        return !m_stop && ::poll(&p, 1, 20) > 0;
    }

    bool sendAll(int fd, const QByteArray &bytes)
    {
        for (qsizetype done = 0; done < bytes.size();) {
            if (m_stop)
                return false;
            if (!ready(fd, POLLOUT))
                continue;
            const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false; // the client went
            done += std::max<ssize_t>(n, 0);
        }
        return true;
    }

    void serve(qint64 total, int chunk, int pauseMs)
    {
        while (!m_stop) {
            if (!ready(m_listener, POLLIN))
                continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            QByteArray head;
            char buffer[4096];
            while (!head.contains("\r\n\r\n") && !m_stop) {
                if (!ready(fd, POLLIN))
                    continue;
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                head.append(buffer, n);
            }
            const QByteArray piece =
                QByteArray::number(chunk, 16) + "\r\n" + QByteArray(chunk, 'x') + "\r\n";
            bool open = sendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                                    "Connection: close\r\n\r\n");
            for (qint64 done = 0; open && done < total; done += chunk) {
                open = sendAll(fd, piece);
                if (open)
                    m_sent += chunk;
                for (int waited = 0; open && waited < pauseMs && !m_stop; waited += 10)
                    ::usleep(10000);
            }
            if (open)
                sendAll(fd, "0\r\n\r\n");
            ::close(fd);
        }
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_sent{0};
    std::thread m_thread;
};
