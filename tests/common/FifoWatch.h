#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

// Counts the readers that open a FIFO, and lets each go at once. A writer's
// open that does not wait succeeds only while a reader has the FIFO open (or
// waits in open()): each success is a reader, and closing at once gives it
// the end of the data instead of a wait for ever. A reader that hangs on the
// FIFO therefore fails the test that counts, and never hangs it.
class FifoWatch
{
public:
    explicit FifoWatch(const QString &fifo)
        : m_path(QFile::encodeName(fifo)), m_thread([this] { watch(); })
    {}
    ~FifoWatch()
    {
        m_stop = true;
        m_thread.join();
    }
    FifoWatch(const FifoWatch &) = delete;
    FifoWatch &operator=(const FifoWatch &) = delete;

    int readersSeen() const { return m_seen; }

private:
    void watch()
    {
        while (!m_stop) {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ++m_seen;
                ::close(fd);
            }
            ::usleep(1000); // how often it looks, not how long anything may take
        }
    }

    const QByteArray m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_seen{0};
    std::thread m_thread;
};
