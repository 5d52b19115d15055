#pragma once

// How long the calling thread's event loop goes without turning: a posted
// call that posts itself again runs at every turn and notes the gap since
// the one before. Work that holds the thread shows as one long gap; a wait
// that turns the loop as it should shows as many short ones.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace BenchLoop {

class LoopTurns
{
public:
    LoopTurns()
    {
        m_clock.start();
        m_again = [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_gaps.emplace_back(now, now - m_last);
            m_last = now;
            QMetaObject::invokeMethod(&m_receiver, m_again, Qt::QueuedConnection);
        };
        QMetaObject::invokeMethod(&m_receiver, m_again, Qt::QueuedConnection);
        QCoreApplication::processEvents();
        m_gaps.clear();
    }
    LoopTurns(const LoopTurns &) = delete;
    LoopTurns &operator=(const LoopTurns &) = delete;

    // Nanoseconds since it began, to split the gaps at.
    qint64 now() const { return m_clock.nsecsElapsed(); }

    // The longest gap in milliseconds, after a last turn that closes the one
    // running; it stops noting.
    double longest()
    {
        stop();
        return longestBetween(0, m_clock.nsecsElapsed() + 1);
    }
    // The longest gap that ended in [from, to), in milliseconds: by the end
    // of a step, the step's gaps.
    double longestBetween(qint64 from, qint64 to) const
    {
        qint64 longest = 0;
        for (const auto &[end, length] : m_gaps)
            if (end >= from && end < to)
                longest = std::max(longest, length);
        return double(longest) / 1e6;
    }
    int turns() const { return int(m_gaps.size()); }

    void stop()
    {
        if (m_stopped)
            return;
        QCoreApplication::processEvents();
        QCoreApplication::removePostedEvents(&m_receiver);
        m_stopped = true;
    }

private:
    QObject m_receiver;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    bool m_stopped = false;
    std::vector<std::pair<qint64, qint64>> m_gaps; // end, length
    std::function<void()> m_again;
};

} // namespace BenchLoop
