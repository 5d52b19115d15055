/*
 * Buffers appended text in blocks of blockSize bytes and hands it back in order through read, so
 * that at most one block at each end is held as plain text. append fills the last block, and when
 * it is full it calls pack just before starting the next one. pack swaps the block's bytes for
 * their deflated form plus a CRC-32 of the text. read calls unpackFront to inflate and verify the
 * front block, copies from m_readAt, and drops each block once it has been read to its end.
 * m_unread counts bytes appended but not yet read; the compressor and decompressor are made on
 * first use and freed by the destructor.
 */
#include "support/ReadOnceText.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>

ReadOnceText::ReadOnceText() = default;

// Frees only the libdeflate objects that were made; the blocks release their buffers through their
// unique_ptr.
ReadOnceText::~ReadOnceText()
{
    if (m_compressor)
        libdeflate_free_compressor(m_compressor);
    if (m_decompressor)
        libdeflate_free_decompressor(m_decompressor);
}

// Each pass fills the last block as far as it can. Packing the full block only when its successor
// is created keeps the last block plain and writable. Example: appending 1.5 MiB to an empty
// buffer copies 1 MiB into a new block, then packs it, opens a second block and copies the
// remaining 0.5 MiB.
void ReadOnceText::append(const char *bytes, qint64 size)
{
    while (size > 0) {
        if (m_blocks.empty() || m_blocks.back().length == blockSize) {
            if (!m_blocks.empty())
                pack(m_blocks.back());
            Block block;
            block.bytes = std::make_unique_for_overwrite<char[]>(size_t(blockSize));
            m_blocks.push_back(std::move(block));
        }
        Block &last = m_blocks.back();
        const qint64 n = std::min(size, blockSize - last.length);
        std::memcpy(last.bytes.get() + last.length, bytes, size_t(n));
        last.length += n;
        // While a block is plain, the bytes held equal its text; pack later sets size to the
        // compressed count.
        last.size = last.length;
        m_unread += n;
        bytes += n;
        size -= n;
    }
}

// Uses level 1. If the compressor cannot be made, the block stays plain text, and read handles it
// just the same.
void ReadOnceText::pack(Block &block)
{
    // The fastest level: the block is packed once and read once.
    if (!m_compressor)
        m_compressor = libdeflate_alloc_compressor(1);
    if (!m_compressor)
        return;
    const size_t bound = libdeflate_deflate_compress_bound(m_compressor, size_t(block.length));
    auto packed = std::make_unique_for_overwrite<char[]>(bound);
    const size_t n = libdeflate_deflate_compress(m_compressor, block.bytes.get(),
                                                 size_t(block.length), packed.get(), bound);
    // Zero means the output did not fit in the bound; a result no smaller than the text would save
    // nothing. In both cases the plain bytes are kept.
    if (n == 0 || qint64(n) >= block.length)
        return;
    // Deflate checks nothing: a block damaged while held could unpack to
    // other text of the same length.
    block.check = libdeflate_crc32(0, block.bytes.get(), size_t(block.length));
    // length still holds the text length, which unpackFront uses as the exact output size.
    block.bytes = std::make_unique_for_overwrite<char[]>(n);
    std::memcpy(block.bytes.get(), packed.get(), n);
    block.size = qint64(n);
    block.packed = true;
}

// A plain block needs nothing done. A packed one is accepted only when inflation succeeds, fills
// exactly length bytes and matches the stored CRC; on failure the block stays packed and read
// returns -1.
bool ReadOnceText::unpackFront()
{
    Block &front = m_blocks.front();
    if (!front.packed)
        return true;
    if (!m_decompressor)
        m_decompressor = libdeflate_alloc_decompressor();
    if (!m_decompressor)
        return false;
    auto text = std::make_unique_for_overwrite<char[]>(size_t(front.length));
    size_t written = 0;
    if (libdeflate_deflate_decompress(m_decompressor, front.bytes.get(), size_t(front.size),
                                      text.get(), size_t(front.length),
                                      &written) != LIBDEFLATE_SUCCESS ||
        qint64(written) != front.length || libdeflate_crc32(0, text.get(), written) != front.check)
        return false;
    front.bytes = std::move(text);
    front.size = front.length;
    front.packed = false;
    return true;
}

// m_unread > 0 means a front block exists. When a block has been read to its end, it is popped at
// once to free its memory. A max of 0 or an empty buffer returns 0.
qint64 ReadOnceText::read(char *data, qint64 max)
{
    qint64 done = 0;
    while (done < max && m_unread > 0) {
        if (!unpackFront())
            return -1;
        Block &front = m_blocks.front();
        const qint64 n = std::min(max - done, front.length - m_readAt);
        std::memcpy(data + done, front.bytes.get() + m_readAt, size_t(n));
        done += n;
        m_readAt += n;
        m_unread -= n;
        if (m_readAt == front.length) {
            m_blocks.pop_front();
            m_readAt = 0;
        }
    }
    return done;
}

int ReadOnceText::heldBlocks() const
{
    return int(m_blocks.size());
}

// Packed blocks count their compressed bytes and plain ones count their text, so this is the
// memory actually held.
qint64 ReadOnceText::heldBytes() const
{
    qint64 bytes = 0;
    for (const Block &block : m_blocks)
        bytes += block.size;
    return bytes;
}
