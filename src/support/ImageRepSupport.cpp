/*
 * Reads facts about pictures straight from their bytes without decoding any pixels: whether PNG,
 * JPEG or GIF data stops early, the page size a PDF or EPS declares, the resolution a PNG, JPEG or
 * TIFF declares, the sizes GIF and BMP headers give, and how much memory a JPEG or GIF decoder
 * will hold. The walkers step from block to block using the length fields and check their bounds
 * before reading. Most of them stop at the first structure they cannot place and return a neutral
 * answer. ByteReader supplies bounds and byte order to the resolution and size readers, and
 * firstBox does the regex search for both PDF and EPS.
 */
#include "support/ImageRepSupport.h"

#include "platform/CFormat.h"

#include <QList>
#include <QRegularExpression>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace ImageRepSupport {

namespace {

// Headers sit at the start; PDF allows a little junk before its own.
constexpr qsizetype kHeaderWindow = 1024;
// Page boxes are near the start of ordinary files; a hostile one gains
// nothing from a longer search.
constexpr qsizetype kSearchWindow = 4 * 1024 * 1024;

// Takes the absolute differences between the corners, so corners given in either order count: [0 0
// 612 792] and [612 792 0 0] both give 612 x 792. A difference too large for a float becomes
// infinite and is refused.
std::optional<Size> sizeFromNumbers(const QList<QByteArray> &numbers)
{
    if (numbers.size() != 4)
        return std::nullopt;
    double v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = CFormat::doubleValue(QString::fromLatin1(numbers[i]));
    const float width = float(std::fabs(v[2] - v[0]));
    const float height = float(std::fabs(v[3] - v[1]));
    if (!std::isfinite(width) || !std::isfinite(height))
        return std::nullopt;
    return Size(width, height);
}

// Bytes are read as Latin-1, so each byte becomes one character; the pattern must capture the four
// numbers as groups 1 to 4.
std::optional<Size> firstBox(const QByteArray &data, const QRegularExpression &pattern)
{
    const QString text = QString::fromLatin1(data.left(kSearchWindow));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QList<QByteArray> numbers;
    for (int i = 1; i <= 4; ++i)
        numbers.append(match.captured(i).toLatin1());
    return sizeFromNumbers(numbers);
}

} // namespace

// Only checks whether the end mark appears in the tail. For GIF, trailing zero bytes are skipped
// first, so a tail ending ";\0\0" still counts as closed; a tail of only zeros counts as cut
// short.
bool mayBeCutShort(const QByteArray &head, const QByteArray &tail)
{
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return !tail.contains("IEND");
    if (head.startsWith("\xFF\xD8\xFF"))
        return !tail.contains("\xFF\xD9");
    if (head.startsWith("GIF8")) {
        qsizetype end = tail.size();
        while (end > 0 && tail.at(end - 1) == '\0')
            --end;
        return end == 0 || tail.at(end - 1) != ';';
    }
    return false;
}

namespace {

// restoreBytes is the largest, in bytes, of the clipped frames that restore what was under them.
struct GIFBlocks
{
    bool framePixelsBegin = false; // the first frame has pixel data
    qint64 restoreBytes = 0;
};

// The blocks of a GIF as its reader meets them, skipped over; stops at the
// trailer, at a block it does not know, or where the data ends.
GIFBlocks walkGIF(const QByteArray &data)
{
    GIFBlocks found;
    // Both GIF fields read here are little-endian.
    const auto u8 = [&data](qsizetype at) { return quint32(quint8(data[at])); };
    const auto u16 = [&](qsizetype at) { return u8(at) | u8(at + 1) << 8; };
    // A table is present when bit 7 is set and holds 3 << (n + 1) bytes, n being the low three
    // bits: flags 0x87 give 768 bytes.
    const auto colourTable = [](quint32 flags) {
        return flags & 0x80 ? qsizetype(3) << ((flags & 7) + 1) : 0;
    };
    if (!data.startsWith("GIF8") || data.size() < 13)
        return found;
    const qint64 screenWidth = u16(6), screenHeight = u16(8);
    // Six signature bytes plus the seven-byte screen descriptor give 13, followed by the global
    // table if there is one.
    qsizetype at = 13 + colourTable(u8(10));
    quint32 disposal = 0;
    bool firstFrame = true;
    while (at < data.size()) {
        const quint32 introducer = u8(at);
        if (introducer == 0x21) { // an extension: its label, then sub-blocks
            if (at + 1 >= data.size())
                break;
            // In a graphic control extension the first sub-block's size byte sits at `at` and its
            // packed byte at at + 1, with the disposal method in bits 2 to 4. The value is kept
            // until another control extension replaces it.
            const bool control = u8(at + 1) == 0xF9;
            at += 2;
            if (control && at + 1 < data.size() && u8(at) >= 1)
                disposal = (u8(at + 1) >> 2) & 7;
        } else if (introducer == 0x2C) {
            if (at + 10 > data.size())
                break;
            const qint64 left = u16(at + 1), top = u16(at + 3);
            const qint64 width = u16(at + 5), height = u16(at + 7);
            if (disposal == 3) {
                // As the reader keeps it: the frame clipped to a screen it fills.
                const qint64 sw = screenWidth ? screenWidth : width;
                const qint64 sh = screenHeight ? screenHeight : height;
                // Clips the frame to the screen: with a 100-pixel screen, left 90 and width 20, w
                // = 99 - 90 + 1 = 10. A screen side of zero means the frame's own side is used.
                const qint64 w = std::min(sw - 1, left + width - 1) - std::min(sw - 1, left) + 1;
                const qint64 h = std::min(sh - 1, top + height - 1) - std::min(sh - 1, top) + 1;
                if (w > 0 && h > 0)
                    found.restoreBytes = std::max(found.restoreBytes, w * h * 4);
            }
            // Ten descriptor bytes, then the local colour table, then the one-byte LZW minimum
            // code size; `at` then points at the first sub-block.
            at += 10 + colourTable(u8(at + 9)) + 1; // and the code size
            // A nonzero first sub-block size with at least one byte after it means the first
            // frame's pixel data has begun.
            if (firstFrame && at + 1 < data.size() && u8(at) > 0)
                found.framePixelsBegin = true;
            firstFrame = false;
        } else {
            break; // the trailer, or what no reader takes
        }
        // Skips sub-blocks up to the zero-size terminator for extensions and frames alike; `at`
        // may step past the end, which ends both loops.
        while (at < data.size()) {
            const quint32 size = u8(at);
            at += 1 + size;
            if (size == 0)
                break;
        }
    }
    return found;
}

bool jpegIsCutShort(const QByteArray &data)
{
    const auto u8 = [&data](qsizetype at) { return quint32(quint8(data[at])); };
    bool scanned = false;
    // Starts just after the two-byte SOI marker.
    qsizetype at = 2;
    while (at < data.size()) {
        // Between markers: pixel data, or bytes a decoder passes over.
        if (u8(at) != 0xFF) {
            ++at;
            continue;
        }
        if (at + 1 >= data.size())
            break;
        const quint32 marker = u8(at + 1);
        if (marker == 0x00 || marker == 0xFF) { // a data byte, or fill
            // FF 00 is a stuffed data byte, so both bytes are skipped; a fill FF moves on by one
            // so the next FF can be read as a marker.
            at += marker == 0x00 ? 2 : 1;
            continue;
        }
        if (marker == 0xD9)
            return false;
        // TEM, SOI and the restart markers have no length field.
        if (marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // A marker whose segment does not come whole stops the decoder.
        if (at + 4 > data.size())
            return true;
        // The length counts its own two bytes, so the segment spans at + 2 to at + 2 + length.
        const qsizetype length = qsizetype(u8(at + 2) << 8 | u8(at + 3));
        if (length < 2 || at + 2 + length > data.size())
            return true;
        // A scan counts only once its whole SOS header is present.
        scanned = scanned || marker == 0xDA;
        at += 2 + length;
    }
    // Data that ends without EOI is cut short only if no scan began: a file ending inside
    // entropy-coded data after a complete SOS header returns false.
    return !scanned;
}

bool pngIsCutShort(const QByteArray &data)
{
    qsizetype at = 8;
    while (at + 8 <= data.size()) {
        // IEND is recognised from its type before its length is checked, so a truncated CRC after
        // it still counts as complete.
        if (QByteArrayView(data).sliced(at + 4, 4) == "IEND")
            return false;
        // Each chunk is 4 length bytes, 4 type bytes, data and a 4-byte CRC: IHDR at 8 with length
        // 13 moves `at` to 33. The length is built in 64 bits, so a high first byte cannot make it
        // negative.
        const qint64 length = qint64(quint8(data[at])) << 24 | quint8(data[at + 1]) << 16 |
                              quint8(data[at + 2]) << 8 | quint8(data[at + 3]);
        if (at + 12 + length > data.size())
            return true;
        at += 12 + qsizetype(length);
    }
    return true;
}

} // namespace

bool isCutShort(const QByteArray &data)
{
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return pngIsCutShort(data);
    if (data.startsWith("\xFF\xD8\xFF"))
        return jpegIsCutShort(data);
    if (data.startsWith("GIF8"))
        return !walkGIF(data).framePixelsBegin;
    return false;
}

qint64 gifRestoreBytes(const QByteArray &data)
{
    return walkGIF(data).restoreBytes;
}

bool endsWithMark(const QByteArray &head)
{
    return head.startsWith("\x89PNG\r\n\x1a\n") || head.startsWith("\xFF\xD8\xFF") ||
           head.startsWith("GIF8");
}

bool looksLikePDF(const QByteArray &data)
{
    // The marker may appear anywhere in the first 1024 bytes, not only at offset 0.
    return data.left(kHeaderWindow).contains("%PDF-");
}

bool looksLikeEPS(const QByteArray &data)
{
    // Plain PostScript, or the DOS EPS binary header that wraps it.
    return data.startsWith("%!PS-Adobe") || data.startsWith("\xC5\xD0\xD3\xC6");
}

std::optional<Size> pdfMediaBoxSize(const QByteArray &data)
{
    static const QRegularExpression pattern(QStringLiteral(
        "/MediaBox\\s*\\[\\s*([-+0-9.]+)\\s+([-+0-9.]+)\\s+([-+0-9.]+)\\s+([-+0-9.]+)"
        "\\s*\\]"));
    return firstBox(data, pattern);
}

std::optional<Size> epsBoundingBoxSize(const QByteArray &data)
{
    static const QRegularExpression pattern(QStringLiteral(
        "%%BoundingBox:[ \\t]*([-+0-9.]+)[ \\t]+([-+0-9.]+)[ \\t]+([-+0-9.]+)[ \\t]+([-+0-9.]+)"));
    return firstBox(data, pattern);
}

} // namespace ImageRepSupport

namespace ImageRepSupport {

namespace {

// Declared resolutions outside 1 to 100000 dots per inch are treated as absent.
constexpr double kMinimumDPI = 1.0;
constexpr double kMaximumDPI = 100000.0;

std::optional<QSizeF> plausible(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y) || x < kMinimumDPI || y < kMinimumDPI ||
        x > kMaximumDPI || y > kMaximumDPI)
        return std::nullopt;
    return QSizeF(x, y);
}

// Reads integers of either byte order without running past the data.
class ByteReader
{
public:
    // Offsets are relative to `base`, and `end` is clamped to the data size. The reader keeps a
    // reference, so it must not outlive `data`.
    ByteReader(const QByteArray &data, qsizetype base = 0, qsizetype end = -1)
        : m_data(data), m_base(base), m_end(end < 0 ? data.size() : std::min(end, data.size()))
    {}
    void setBigEndian(bool big) { m_big = big; }
    bool has(qsizetype offset, qsizetype count) const
    {
        // Written as m_end - count so that offset + count is never formed.
        return offset >= 0 && count >= 0 && m_base + offset <= m_end - count;
    }
    quint32 u8(qsizetype offset) const { return quint8(m_data[m_base + offset]); }
    quint32 u16(qsizetype offset) const
    {
        const quint32 a = u8(offset), b = u8(offset + 1);
        // Big-endian by default; u32 combines two u16 reads in the same order.
        return m_big ? (a << 8 | b) : (b << 8 | a);
    }
    quint32 u32(qsizetype offset) const
    {
        const quint32 a = u16(offset), b = u16(offset + 2);
        return m_big ? (a << 16 | b) : (b << 16 | a);
    }

private:
    const QByteArray &m_data;
    qsizetype m_base;
    qsizetype m_end;
    bool m_big = true;
};

std::optional<QSizeF> pngResolution(const QByteArray &data)
{
    ByteReader bytes(data);
    qsizetype offset = 8; // signature
    // pHYs must come before the image data, so the search stops at IDAT or IEND.
    while (bytes.has(offset, 8)) {
        const quint32 length = bytes.u32(offset);
        const QByteArray type = data.mid(offset + 4, 4);
        if (type == "IDAT" || type == "IEND")
            break;
        if (type == "pHYs" && length >= 9 && bytes.has(offset + 8, 9)) {
            // The unit byte is the ninth data byte, after the two four-byte densities.
            if (bytes.u8(offset + 16) != 1) // only an aspect ratio
                return std::nullopt;
            // Pixels per metre; writers convert from whole dots per inch,
            // so 5669 is 144 dpi, not 143.99.
            return plausible(std::round(bytes.u32(offset + 8) * 0.0254),
                             std::round(bytes.u32(offset + 12) * 0.0254));
        }
        offset += 12 + qsizetype(length);
    }
    return std::nullopt;
}

double rational(const ByteReader &bytes, qsizetype offset)
{
    // An out-of-range offset or a zero denominator gives 0, which plausible later refuses.
    if (!bytes.has(offset, 8))
        return 0.0;
    const quint32 denominator = bytes.u32(offset + 4);
    return denominator == 0 ? 0.0 : double(bytes.u32(offset)) / double(denominator);
}

// TIFF structure starting at `base` (a TIFF file, or the EXIF block of a JPEG).
std::optional<QSizeF> tiffResolution(const QByteArray &data, qsizetype base, qsizetype end = -1)
{
    ByteReader bytes(data, base, end);
    if (!bytes.has(0, 8))
        return std::nullopt;
    const QByteArray order = data.mid(base, 2);
    if (order != "II" && order != "MM")
        return std::nullopt;
    bytes.setBigEndian(order == "MM");
    // Offsets inside the structure, the first IFD included, are relative to `base`; only that
    // first directory is read.
    const qsizetype ifd = bytes.u32(4);
    if (!bytes.has(ifd, 2))
        return std::nullopt;
    const quint32 count = bytes.u16(ifd);
    double x = 0.0, y = 0.0;
    quint32 unit = 2; // inches unless the file says otherwise
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype entry = ifd + 2 + qsizetype(i) * 12;
        if (!bytes.has(entry, 12))
            break;
        const quint32 tag = bytes.u16(entry);
        const quint32 type = bytes.u16(entry + 2);
        // Tags 282 and 283 are X and Y resolution of type RATIONAL, whose value sits at the offset
        // held in the entry's last four bytes; 296 is the resolution unit as a SHORT.
        if ((tag == 282 || tag == 283) && type == 5) {
            const double value = rational(bytes, bytes.u32(entry + 8));
            (tag == 282 ? x : y) = value;
        } else if (tag == 296 && type == 3) {
            unit = bytes.u16(entry + 8);
        }
    }
    // Unit 3 is centimetres: 118.11 per cm becomes 300 dpi. Any unit other than 2 or 3 gives
    // nothing.
    if (unit == 3) {
        x *= 2.54;
        y *= 2.54;
    } else if (unit != 2) {
        return std::nullopt;
    }
    // A missing Y resolution takes the X value.
    if (x > 0 && !(y > 0))
        y = x;
    return plausible(x, y);
}

std::optional<QSizeF> jpegResolution(const QByteArray &data)
{
    ByteReader bytes(data);
    std::optional<QSizeF> jfif, exif;
    qsizetype offset = 2; // SOI
    while (bytes.has(offset, 4)) {
        if (bytes.u8(offset) != 0xFF)
            break;
        const quint32 marker = bytes.u8(offset + 1);
        if (marker == 0xFF) { // fill byte
            ++offset;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // image data or end: no more headers
            break;
        const qsizetype length = bytes.u16(offset + 2);
        const qsizetype segment = offset + 4;
        if (length < 2 || !bytes.has(segment, length - 2))
            break;
        // In JFIF the unit byte is at 7 and the two big-endian densities at 8 and 10; unit 1 is
        // per inch, unit 2 per centimetre, and unit 0 (aspect ratio only) sets nothing.
        if (marker == 0xE0 && length >= 16 && data.mid(segment, 5) == QByteArray("JFIF\0", 5)) {
            const quint32 unit = bytes.u8(segment + 7);
            const double x = bytes.u16(segment + 8), y = bytes.u16(segment + 10);
            if (unit == 1)
                jfif = plausible(x, y);
            else if (unit == 2)
                jfif = plausible(x * 2.54, y * 2.54);
        } else if (marker == 0xE1 && length >= 16 &&
                   data.mid(segment, 6) == QByteArray("Exif\0\0", 6)) {
            // The TIFF header starts six bytes into the segment, and reads are bounded by the
            // segment's end.
            exif = tiffResolution(data, segment + 6, segment + length - 2);
        }
        offset = segment + length - 2;
    }
    // A JFIF density in real units is what viewers show; EXIF otherwise.
    return jfif ? jfif : exif;
}

} // namespace

qint64 jpegScanBytes(const QByteArray &data)
{
    ByteReader bytes(data);
    if (!bytes.has(0, 2) || bytes.u16(0) != 0xFFD8)
        return 0;
    struct Component
    {
        quint32 h, v;
    };
    QList<Component> components;
    quint32 width = 0, height = 0;
    bool progressive = false;
    qsizetype offset = 2;
    while (bytes.has(offset, 4)) {
        if (bytes.u8(offset) != 0xFF)
            return 0;
        const quint32 marker = bytes.u8(offset + 1);
        // A run of fill bytes, TEM and restart markers are stepped over without a length.
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            offset += marker == 0xFF ? 1 : 2; // fill byte, or a marker of no length
            continue;
        }
        if (marker == 0xD9)
            return 0;
        const qsizetype length = bytes.u16(offset + 2);
        const qsizetype segment = offset + 4;
        if (length < 2 || !bytes.has(segment, length - 2))
            return 0;
        // Frames: SOF0-3, 5-7, 9-11, 13-15; progressive ones 2, 6, 10, 14.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
                           marker != 0xC8 && marker != 0xCC;
        // Only the first frame header is used, and each component takes three bytes after the
        // six-byte header start.
        if (frame && components.isEmpty() && length >= 8) {
            height = bytes.u16(segment + 1);
            width = bytes.u16(segment + 3);
            const quint32 count = bytes.u8(segment + 5);
            if (count == 0 || length < 8 + 3 * qsizetype(count))
                return 0;
            for (quint32 i = 0; i < count; ++i) {
                const quint32 sampling = bytes.u8(segment + 6 + 3 * i + 1);
                // High nibble is horizontal and low nibble vertical sampling; a zero factor is
                // read as 1.
                components.append({std::max(1u, sampling >> 4), std::max(1u, sampling & 15)});
            }
            // SOF2, 6, 10 and 14 are the ones whose low two bits are 2.
            progressive = (marker & 3) == 2;
        } else if (marker == 0xDA) {
            if (components.isEmpty() || length < 3)
                return 0;
            // One scan of every component is decoded a row of blocks at a time.
            if (!progressive && bytes.u8(segment) >= quint32(components.size()))
                return 0;
            quint32 maxH = 1, maxV = 1;
            for (const Component &c : std::as_const(components)) {
                maxH = std::max(maxH, c.h);
                maxV = std::max(maxV, c.v);
            }
            const auto blocks = [](quint32 pixels, quint32 sampling, quint32 most) {
                // Blocks of 8 pixels scaled by sampling, then rounded up to a multiple of it:
                // width 100 with h = maxH = 2 gives (200 + 15) / 16 = 13, padded to 14.
                const qint64 count = (qint64(pixels) * sampling + 8 * most - 1) / (8 * most);
                return (count + sampling - 1) / sampling * sampling;
            };
            qint64 total = 0;
            for (const Component &c : std::as_const(components))
                total += blocks(width, c.h, maxH) * blocks(height, c.v, maxV);
            // 64 coefficients per block, two bytes each: a 100 x 100 single-component progressive
            // JPEG has 13 x 13 blocks, giving 169 x 128 = 21632 bytes.
            return total * 64 * 2;
        }
        offset = segment + length - 2;
    }
    return 0;
}

std::optional<QSize> gifScreenSize(const QByteArray &data)
{
    ByteReader bytes(data);
    bytes.setBigEndian(false);
    if (!data.startsWith("GIF8") || !bytes.has(6, 4))
        return std::nullopt;
    // Screen width and height are little-endian at offsets 6 and 8.
    const int width = int(bytes.u16(6)), height = int(bytes.u16(8));
    if (width == 0 || height == 0)
        return std::nullopt;
    return QSize(width, height);
}

std::optional<QSize> bmpSize(const QByteArray &data)
{
    ByteReader bytes(data);
    bytes.setBigEndian(false);
    if (!data.startsWith("BM") || !bytes.has(14, 4))
        return std::nullopt;
    // The info header's size at offset 14 tells its kind: 12 is the old header with 16-bit sides,
    // and the others listed have signed 32-bit ones.
    const quint32 header = bytes.u32(14);
    qint64 width = 0, height = 0;
    if (header == 12 && bytes.has(18, 4)) { // the oldest header: 16-bit sides
        width = bytes.u16(18);
        height = bytes.u16(20);
    } else if ((header == 40 || header == 52 || header == 56 || header == 64 || header == 108 ||
                header == 124) &&
               bytes.has(18, 8)) {
        width = qint32(bytes.u32(18));
        // A negative height marks a top-down picture, so its absolute value is used.
        height = std::abs(qint64(qint32(bytes.u32(22)))); // negative: top down
    }
    // An unknown header leaves both sides 0, which is refused here.
    if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX)
        return std::nullopt;
    return QSize(int(width), int(height));
}

std::optional<QSizeF> bitmapResolution(const QByteArray &data, const QByteArray &format)
{
    if (format == "png")
        return pngResolution(data);
    if (format == "jpeg")
        return jpegResolution(data);
    if (format == "tiff")
        return tiffResolution(data, 0);
    // No declared resolution is looked for in other formats, GIF and BMP included.
    return std::nullopt;
}

} // namespace ImageRepSupport
