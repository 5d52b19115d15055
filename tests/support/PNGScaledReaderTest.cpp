#include "support/PNGScaledReader.h"
#include "ImageTestData.h"

#include <gtest/gtest.h>

namespace {

// 4 x 2 pixels: the left half opaque red (black in grey), the right half
// green and fully clear (white and opaque in grey), in the given form.
QByteArray halves(QImage::Format format)
{
    QImage image(4, 2, QImage::Format_ARGB32);
    const bool grey = format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            image.setPixel(x, y,
                           x < 2  ? (grey ? qRgb(0, 0, 0) : qRgba(255, 0, 0, 255))
                           : grey ? qRgb(255, 255, 255)
                                  : qRgba(0, 255, 0, 0));
    if (format == QImage::Format_Indexed8)
        image = image.convertToFormat(format, {qRgba(255, 0, 0, 255), qRgba(0, 255, 0, 0)});
    else
        image = image.convertToFormat(format);
    return ImageTestData::encoded("png", image);
}

// The same bytes marked as interlaced: their rows would come in passes.
QByteArray markedInterlaced(QByteArray png)
{
    const qsizetype header = png.indexOf("IHDR");
    png[header + 16] = 1;
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + header), 17));
    for (int i = 0; i < 4; ++i)
        png[header + 17 + i] = char(crc >> (24 - 8 * i));
    return png;
}

// Every kind of PNG comes down to premultiplied pixels, each the mean of
// those it covers weighted by their alpha: a clear pixel lends no colour.
TEST(PNGScaledReader, EveryKindIsAveragedByAlpha)
{
    struct Case
    {
        const char *what;
        QImage::Format format;
        QRgb halved, whole; // the pixels of 2 x 1 (left) and 1 x 1, premultiplied
    };
    const Case cases[] = {
        {"8-bit colour", QImage::Format_ARGB32, qRgba(255, 0, 0, 255), qRgba(128, 0, 0, 128)},
        {"16-bit colour", QImage::Format_RGBA64, qRgba(255, 0, 0, 255), qRgba(128, 0, 0, 128)},
        {"palette", QImage::Format_Indexed8, qRgba(255, 0, 0, 255), qRgba(128, 0, 0, 128)},
        {"16-bit grey", QImage::Format_Grayscale16, qRgb(0, 0, 0), qRgb(128, 128, 128)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray png = halves(c.format);
        const std::optional<QImage> halved = PNGScaledReader::read(png, QSize(2, 1));
        const std::optional<QImage> whole = PNGScaledReader::read(png, QSize(1, 1));
        ASSERT_TRUE(halved && whole);
        ASSERT_EQ(halved->size(), QSize(2, 1));
        EXPECT_EQ(halved->format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(halved->pixel(0, 0), c.halved);
        EXPECT_EQ(whole->pixel(0, 0), c.whole);
    }
}

TEST(PNGScaledReader, WhatCannotBeReadARowAtATimeIsRefused)
{
    const QByteArray png = halves(QImage::Format_ARGB32);
    EXPECT_FALSE(PNGScaledReader::read(markedInterlaced(png), QSize(2, 1)).has_value());
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QSize size;
    };
    const Case cases[] = {
        {"cut short", png.left(png.indexOf("IEND") - 20), QSize(2, 1)},
        {"not a PNG", ImageTestData::encoded("bmp"), QSize(2, 1)},
        {"larger than the picture", png, QSize(8, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QImage> read = PNGScaledReader::read(c.bytes, c.size);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(read->isNull());
    }
}

} // namespace
