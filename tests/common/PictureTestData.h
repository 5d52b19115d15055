#pragma once

#include "../support/ImageTestData.h"
#include "HostilePictures.h"
#include "render/DrawingContext.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <cstring>
#include <gtest/gtest.h>
#include <zlib.h>

// Pictures of each kind a document holds, each with a blue mark at its top
// left so that its orientation shows.
namespace PictureTestData {

// How long a test waits for the pages rendering on threads: far past their
// own limits on a busy machine, so a render that never ends fails at the
// line that waits for it rather than at the shard's timeout.
constexpr int renderWaitMilliseconds = 120000;

inline QByteArray readFixture(const char *name)
{
    QFile file(QStringLiteral(THINKWEB_TEST_DATA "/drawing/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// 4 x 4 pixels at 144 dpi: a blue top-left quarter, red elsewhere but a
// green bottom row.
inline QByteArray pngPicture()
{
    QImage pixels(4, 4, QImage::Format_ARGB32);
    pixels.fill(qRgb(220, 40, 40));
    for (int x = 0; x < 4; ++x)
        pixels.setPixel(x, 3, qRgb(40, 170, 60));
    for (int i = 0; i < 4; ++i)
        pixels.setPixel(i % 2, i / 2, qRgb(30, 60, 220));
    pixels.setDotsPerMeterX(5669);
    pixels.setDotsPerMeterY(5669);
    return ImageTestData::encoded("png", pixels);
}

// A 100 x 50 point page: a blue square at the top left, the left half of
// the rest black, an orange disc on the right.
inline QByteArray pdfPicture()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        DrawingContext::preparePdfWriter(writer, Size(100, 50));
        QPainter painter(&writer);
        DrawingContext context(painter, false);
        painter.fillRect(QRectF(0, 10, 50, 40), Qt::black);
        painter.fillRect(QRectF(0, 0, 10, 10), QColor(30, 60, 220));
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(250, 150, 20));
        painter.drawEllipse(QRectF(60, 10, 30, 30));
    }
    return bytes;
}

// The EPS fixture: 100 x 50 points with the same blue mark.
inline QByteArray epsPicture()
{
    return readFixture("picture.eps");
}

inline bool isNear(QRgb pixel, QRgb expected, int tolerance = 30)
{
    return std::abs(qRed(pixel) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(pixel) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(pixel) - qBlue(expected)) <= tolerance;
}

// An RGB PNG of `size` pixels, `top` above the middle and `bottom` below,
// of 8 or 16 bits a sample, deflated a row at a time: a photo's pixel count
// costs the test little.
inline QByteArray largePNG(QSize size, QRgb top, QRgb bottom, int depth = 8)
{
    const auto chunk = pngChunk;
    QByteArray header;
    for (int v : {size.width(), size.height()})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.append(char((v >> shift) & 0xff));
    header += char(depth);
    header += QByteArray("\x02\x00\x00\x00", 4); // RGB
    QByteArray pixels;
    z_stream stream{};
    deflateInit(&stream, 1);
    QByteArray rows[2];
    for (int half = 0; half < 2; ++half) {
        const QRgb colour = half ? bottom : top;
        rows[half] = QByteArray(1, '\0');
        for (int x = 0; x < size.width(); ++x)
            for (int sample : {qRed(colour), qGreen(colour), qBlue(colour)})
                rows[half].append(QByteArray(depth / 8, char(sample)));
    }
    QByteArray out(1 << 16, Qt::Uninitialized);
    for (int y = 0; y < size.height(); ++y) {
        QByteArray &row = rows[y >= size.height() / 2];
        stream.next_in = reinterpret_cast<Bytef *>(row.data());
        stream.avail_in = uInt(row.size());
        const int flush = y + 1 == size.height() ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, flush);
            pixels.append(out.constData(), out.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", pixels) +
           chunk("IEND", {});
}

// An interlaced RGB PNG of `size` pixels of one colour: its rows come in
// seven passes, so a reader takes it whole to give it at any size.
inline QByteArray interlacedPNG(QSize size, QRgb colour)
{
    QByteArray header;
    for (int v : {size.width(), size.height()})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.append(char((v >> shift) & 0xff));
    header += QByteArray("\x08\x02\x00\x00\x01", 5); // 8-bit RGB, Adam7
    QByteArray raw;
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    QByteArray pixel;
    for (int sample : {qRed(colour), qGreen(colour), qBlue(colour)})
        pixel += char(sample);
    for (const auto &p : passes) {
        const int w = size.width() > p[0] ? (size.width() - p[0] + p[2] - 1) / p[2] : 0;
        const int h = size.height() > p[1] ? (size.height() - p[1] + p[3] - 1) / p[3] : 0;
        if (w > 0)
            raw += (QByteArray(1, '\0') + pixel.repeated(w)).repeated(h);
    }
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", qCompress(raw).mid(4)) + pngChunk("IEND", {});
}

// A JPEG of `size` pixels at 72 dpi, `first` above `second` (or left of it,
// split across), made from one bit a pixel: a photo of a hundred megapixels
// takes a few megabytes to make and to keep.
inline QByteArray largeJPEG(QSize size, QRgb first, QRgb second,
                            Qt::Orientation split = Qt::Vertical)
{
    QImage bits(size, QImage::Format_Mono);
    bits.setColorTable({first, second});
    QByteArray rows[2] = {QByteArray(bits.bytesPerLine(), '\0'),
                          QByteArray(bits.bytesPerLine(), '\xff')};
    if (split == Qt::Horizontal)
        for (int x = 0; x < size.width() / 2; ++x)
            rows[1][x / 8] = char(rows[1][x / 8] & ~(0x80 >> (x % 8)));
    for (int y = 0; y < size.height(); ++y) {
        const QByteArray &row = rows[split == Qt::Horizontal || y >= size.height() / 2];
        std::memcpy(bits.scanLine(y), row.constData(), size_t(row.size()));
    }
    bits.setDotsPerMeterX(2835);
    bits.setDotsPerMeterY(2835);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bits.save(&buffer, "JPEG", 90);
    return bytes;
}

} // namespace PictureTestData
