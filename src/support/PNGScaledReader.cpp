#include "support/PNGScaledReader.h"
#include "support/RowAverager.h"

#include <cstring>
#include <new>
#include <vector>

#include <png.h>

// libpng reports errors by longjmp to the setjmp of the function that called
// it: the functions that call it below hold nothing with a destructor, and
// the buffers they fill belong to their caller.
namespace PNGScaledReader {

namespace {

struct Source
{
    const png_byte *data;
    png_size_t size;
    png_size_t at;
};

void readBytes(png_structp png, png_bytep out, png_size_t length)
{
    auto *source = static_cast<Source *>(png_get_io_ptr(png));
    if (length > source->size - source->at)
        png_error(png, "data ends early");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

// The caller logs what did not decode.
void fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignore(png_structp, png_const_charp) {}

struct Header
{
    png_uint_32 width = 0, height = 0;
    bool interlaced = false;
};

// Reads the header and asks for 8-bit RGBA rows whatever the picture holds.
bool readHeader(png_structp png, png_infop info, Header *header)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png, info, &header->width, &header->height, &depth, &colour, &interlace, nullptr,
                 nullptr);
    header->interlaced = interlace != PNG_INTERLACE_NONE;
    if (header->interlaced)
        return true;
    png_set_expand(png); // palette and grey below 8 bits to 8, transparency to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER); // only where there is no alpha
    png_read_update_info(png, info);
    return png_get_channels(png, info) == 4 && png_get_bit_depth(png, info) == 8 &&
           png_get_rowbytes(png, info) == png_size_t(header->width) * 4;
}

// Hands the rows to `averager` as pixels.
bool readRows(png_structp png, const Header *header, png_bytep row, QRgb *pixels,
              RowAverager *averager)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (quint64 y = 0; y < header->height; ++y) {
        png_read_row(png, row, nullptr);
        for (quint64 x = 0; x < header->width; ++x) {
            const png_byte *p = row + 4 * x;
            pixels[x] = qRgba(p[0], p[1], p[2], p[3]);
        }
        averager->addRow(pixels);
    }
    return true;
}

} // namespace

std::optional<QImage> read(const QByteArray &data, QSize size)
{
    if (size.isEmpty() || data.size() < 8 ||
        png_sig_cmp(reinterpret_cast<png_const_bytep>(data.constData()), 0, 8) != 0)
        return QImage();
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, ignore);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return QImage();
    }
    Source source{reinterpret_cast<png_const_bytep>(data.constData()), png_size_t(data.size()), 0};
    png_set_read_fn(png, &source, readBytes);

    std::optional<QImage> result;
    bool outOfMemory = false;
    Header header;
    if (!readHeader(png, info, &header)) {
        result = QImage();
    } else if (header.interlaced) {
        result = std::nullopt;
    } else if (quint64(size.width()) > header.width || quint64(size.height()) > header.height) {
        result = QImage();
    } else {
        try {
            std::vector<png_byte> row(size_t(header.width) * 4);
            std::vector<QRgb> pixels(size_t(header.width));
            RowAverager averager(QSize(int(header.width), int(header.height)), size);
            result = readRows(png, &header, row.data(), pixels.data(), &averager)
                         ? averager.result()
                         : QImage();
        } catch (const std::bad_alloc &) {
            outOfMemory = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (outOfMemory)
        throw std::bad_alloc();
    return result;
}

} // namespace PNGScaledReader
