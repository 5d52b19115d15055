#pragma once

#include <QtGlobal>

#include <deque>
#include <memory>

struct libdeflate_compressor;
struct libdeflate_decompressor;

// Text written whole, then read once from its start. Each full block is
// kept packed (markup packs to about a tenth) and unpacked when the reading
// comes to it, then let go, so that the text is never held whole beside
// what is made of it. Reading may happen on another thread than the
// writing, once the writing is over.
class ReadOnceText
{
public:
    static constexpr qint64 blockSize = qint64(1) << 20;

    ReadOnceText();
    ~ReadOnceText();
    ReadOnceText(const ReadOnceText &) = delete;
    ReadOnceText &operator=(const ReadOnceText &) = delete;

    void append(const char *bytes, qint64 size);
    // Up to `max` bytes: the count, 0 once everything was read, -1 when a
    // block cannot be unpacked or does not unpack to the text it held.
    qint64 read(char *data, qint64 max);

    qint64 unread() const { return m_unread; }
    bool isEmpty() const { return m_unread == 0; }
    // Blocks not yet read to their end, the one being read included.
    int heldBlocks() const;
    // Bytes held for them.
    qint64 heldBytes() const;

private:
    friend struct ReadOnceTextProbe; // tests damage a held block
    struct Block
    {
        std::unique_ptr<char[]> bytes;
        qint64 size = 0;    // bytes held
        qint64 length = 0;  // bytes of text
        bool packed = false;
        quint32 check = 0; // CRC-32 of the text of a packed block
    };
    void pack(Block &block);
    bool unpackFront();

    std::deque<Block> m_blocks;
    qint64 m_readAt = 0; // bytes read from the first block
    qint64 m_unread = 0;
    libdeflate_compressor *m_compressor = nullptr;
    libdeflate_decompressor *m_decompressor = nullptr;
};
