#include "support/ReadOnceText.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr qint64 block = ReadOnceText::blockSize;

enum class Damage {
    None,
    Flipped, // a byte of the block's packed bytes changed
    Swapped, // the block holds the next block's packed bytes: valid, other text
};

struct Case
{
    const char *name;
    qint64 length;
    qint64 writePiece;
    qint64 readPiece;
    bool noise; // bytes that do not pack, held as they are
    Damage damage = Damage::None;
    int damaged = 1; // the block damaged while held
};

std::string textOf(qint64 length, bool noise)
{
    std::string text(size_t(length), '\0');
    std::mt19937 random(7);
    for (qint64 i = 0; i < length; ++i)
        text[size_t(i)] = noise ? char(random()) : "<TWGraphic><bounds>12.5</bounds>"[i % 32];
    return text;
}

} // namespace

// Damages what a text holds, as memory gone bad would.
struct ReadOnceTextProbe
{
    static void damage(ReadOnceText &text, Damage damage, int index)
    {
        ReadOnceText::Block &block = text.m_blocks[size_t(index)];
        ASSERT_TRUE(block.packed);
        if (damage == Damage::Flipped) {
            block.bytes[size_t(block.size / 2)] ^= 0x10;
            return;
        }
        ReadOnceText::Block &next = text.m_blocks[size_t(index + 1)];
        ASSERT_TRUE(next.packed);
        ASSERT_EQ(next.length, block.length);
        std::swap(block.bytes, next.bytes);
        std::swap(block.size, next.size);
    }
};

namespace {

// Reads back what was written, across block ends, packed or not, holding
// no block it has read past.
TEST(ReadOnceText, GivesBackWhatWasWrittenAndLetsEachBlockGoOnceRead)
{
    const std::vector<Case> cases{
        {"nothing", 0, 1, 4096, false},
        {"one byte", 1, 1, 4096, false},
        {"a block less one", block - 1, 4093, block, false},
        {"one block", block, block, 4096, false},
        {"a block and a byte", block + 1, 7, block, false},
        {"pieces over block ends", 2 * block + block / 2, block + 3, 65536, false},
        {"read wider than held", 3 * block + 5, block / 3, 3 * block, false},
        {"noise over block ends", 2 * block + 9, block / 2 + 1, 65536, true},
        // A block that does not unpack to what it held fails the read,
        // after the blocks before it were given whole.
        {"a packed block damaged", 3 * block + 5, block / 3, 65536, false, Damage::Flipped},
        {"a packed block holding other text", 3 * block + 5, block / 3, 65536, false,
         Damage::Swapped},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string written = textOf(c.length, c.noise);
        // Each block's text its own.
        for (qint64 at = 0; at < c.length; at += block)
            written[size_t(at)] = char('A' + at / block % 26);
        ReadOnceText text;
        for (qint64 at = 0; at < c.length; at += c.writePiece)
            text.append(written.data() + at, std::min(c.writePiece, c.length - at));
        if (c.damage != Damage::None)
            ReadOnceTextProbe::damage(text, c.damage, c.damaged);
        const qint64 blocks = (c.length + block - 1) / block;
        EXPECT_EQ(text.unread(), c.length);
        EXPECT_EQ(text.heldBlocks(), int(blocks));
        // Every full block but the last is held packed, when it packs.
        if (!c.noise && blocks > 2)
            EXPECT_LT(text.heldBytes(), 2 * block);
        if (c.noise)
            EXPECT_EQ(text.heldBytes(), c.length);

        std::string read;
        std::vector<char> piece(size_t(c.readPiece));
        for (;;) {
            const qint64 n = text.read(piece.data(), c.readPiece);
            if (c.damage != Damage::None) {
                if (n < 0)
                    break;
                ASSERT_NE(n, 0) << "a damaged block was read as text";
            }
            ASSERT_GE(n, 0);
            if (n == 0)
                break;
            read.append(piece.data(), size_t(n));
            // A block read to its end is let go at once.
            const qint64 done = qint64(read.size());
            EXPECT_EQ(text.heldBlocks(), done == c.length ? 0 : int(blocks - done / block));
        }
        if (c.damage != Damage::None) {
            EXPECT_TRUE(read == written.substr(0, size_t(c.damaged * block)));
            continue;
        }
        EXPECT_TRUE(read == written);
        EXPECT_TRUE(text.isEmpty());
        EXPECT_EQ(text.heldBlocks(), 0);
        EXPECT_EQ(text.read(piece.data(), c.readPiece), 0);
    }
}

} // namespace
