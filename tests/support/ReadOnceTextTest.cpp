#include "support/ReadOnceText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr qint64 block = ReadOnceText::blockSize;

struct Case
{
    const char *name;
    qint64 length;
    qint64 writePiece;
    qint64 readPiece;
};

// Reads back what was written, across block ends, holding no block it has
// read past.
TEST(ReadOnceText, GivesBackWhatWasWrittenAndLetsEachBlockGoOnceRead)
{
    const std::vector<Case> cases{
        {"nothing", 0, 1, 4096},
        {"one byte", 1, 1, 4096},
        {"a block less one", block - 1, 4093, block},
        {"one block", block, block, 4096},
        {"a block and a byte", block + 1, 7, block},
        {"pieces over block ends", 2 * block + block / 2, block + 3, 65536},
        {"read wider than held", 2 * block + 5, block / 3, 3 * block},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string written(size_t(c.length), '\0');
        for (qint64 i = 0; i < c.length; ++i)
            written[size_t(i)] = char('a' + (i * 7 + i / 251) % 26);
        ReadOnceText text;
        for (qint64 at = 0; at < c.length; at += c.writePiece)
            text.append(written.data() + at, std::min(c.writePiece, c.length - at));
        EXPECT_EQ(text.unread(), c.length);
        EXPECT_EQ(text.heldBlocks(), int((c.length + block - 1) / block));

        std::string read;
        std::vector<char> piece(size_t(c.readPiece));
        for (;;) {
            const qint64 n = text.read(piece.data(), c.readPiece);
            ASSERT_GE(n, 0);
            if (n == 0)
                break;
            read.append(piece.data(), size_t(n));
            // A block read to its end is let go at once.
            const qint64 blocks = (c.length + block - 1) / block;
            EXPECT_EQ(text.heldBlocks(), int(blocks - qint64(read.size()) / block));
        }
        EXPECT_TRUE(read == written);
        EXPECT_TRUE(text.isEmpty());
        EXPECT_EQ(text.heldBlocks(), 0);
        EXPECT_EQ(text.read(piece.data(), c.readPiece), 0);
    }
}

} // namespace
