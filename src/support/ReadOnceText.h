#pragma once

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

// Text written whole, then read once from its start: held in blocks, each
// freed as soon as it has been read, so that the text and what is made of
// it are not both held whole. Reading may happen on another thread than the
// writing, once the writing is over.
class ReadOnceText
{
public:
    static constexpr qint64 blockSize = qint64(1) << 20;

    void append(const char *bytes, qint64 size)
    {
        while (size > 0) {
            if (m_blocks.empty() || m_lastFill == blockSize) {
                m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size_t(blockSize)));
                m_lastFill = 0;
            }
            const qint64 n = std::min(size, blockSize - m_lastFill);
            std::memcpy(m_blocks.back().get() + m_lastFill, bytes, size_t(n));
            m_lastFill += n;
            m_unread += n;
            bytes += n;
            size -= n;
        }
    }

    // Up to `max` bytes: the count, 0 once everything was read.
    qint64 read(char *data, qint64 max)
    {
        qint64 done = 0;
        while (done < max && m_unread > 0) {
            const qint64 end = m_blocks.size() == 1 ? m_lastFill : blockSize;
            const qint64 n = std::min(max - done, end - m_readAt);
            std::memcpy(data + done, m_blocks.front().get() + m_readAt, size_t(n));
            done += n;
            m_readAt += n;
            m_unread -= n;
            if (m_readAt == end) {
                m_blocks.pop_front();
                m_readAt = 0;
                if (m_blocks.empty())
                    m_lastFill = 0;
            }
        }
        return done;
    }

    qint64 unread() const { return m_unread; }
    bool isEmpty() const { return m_unread == 0; }
    int heldBlocks() const { return int(m_blocks.size()); }

private:
    std::deque<std::unique_ptr<char[]>> m_blocks;
    qint64 m_lastFill = 0; // bytes written into the last block
    qint64 m_readAt = 0;   // bytes read from the first block
    qint64 m_unread = 0;
};
