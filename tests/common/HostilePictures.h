#pragma once

#include <QByteArray>
#include <QList>
#include <QColorSpace>
#include <QPointF>
#include <QSize>
#include <algorithm>
#include <iterator>

#include <zlib.h>

// Pictures made to cost a reader much from few bytes, as anyone can make
// them: compressed chunks that inflate to gigabytes, padded colour profiles,
// JPEG data in scans. Small to make and to keep; the tests and benchmarks
// share them.
namespace PictureTestData {

inline QByteArray bigEndian32(quint32 v)
{
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((v >> shift) & 0xff));
    return bytes;
}

// A PNG chunk: length, type, data and checksum.
inline QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray body = QByteArray(type) + data;
    return bigEndian32(quint32(data.size())) + body +
           bigEndian32(quint32(
               crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))));
}

// The PNG with `chunks` after its header, and `last` before its end.
inline QByteArray withChunks(const QByteArray &png, const QByteArray &chunks,
                             const QByteArray &last = {})
{
    const qsizetype afterHeader = 8 + 25; // signature and IHDR
    const qsizetype end = png.size() - 12;
    return png.left(afterHeader) + chunks + png.mid(afterHeader, end - afterHeader) + last +
           png.mid(end);
}

// A zlib stream of `prefix` and then zeros, `inflated` bytes in all, as
// anyone can make one: after the prefix, one flushed block of zeros over and
// over. Gigabytes cost the test a few megabytes.
inline QByteArray deflatedZerosAfter(const QByteArray &prefix, qint64 inflated)
{
    constexpr qint64 block = 1 << 20;
    z_stream stream{};
    deflateInit(&stream, 9);
    const auto flushed = [&stream](const QByteArray &in) {
        QByteArray out(in.size() + 1024, '\0');
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        stream.avail_in = uInt(in.size());
        stream.next_out = reinterpret_cast<Bytef *>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, Z_FULL_FLUSH);
        out.truncate(out.size() - stream.avail_out);
        return out;
    };
    // The first block holds the stream's header; each after a full flush
    // stands alone.
    QByteArray data = flushed(prefix);
    quint32 adler = quint32(adler32(1, reinterpret_cast<const Bytef *>(prefix.constData()),
                                    uInt(prefix.size())));
    const qint64 zeros = inflated - prefix.size();
    const QByteArray full(block, '\0');
    const QByteArray again = flushed(full);
    const quint32 fullSum = quint32(adler32(1, reinterpret_cast<const Bytef *>(full.constData()),
                                            uInt(block)));
    for (qint64 i = 0; i < zeros / block; ++i) {
        data += again;
        adler = quint32(adler32_combine(adler, fullSum, block));
    }
    if (const qint64 rest = zeros % block) {
        const QByteArray part(rest, '\0');
        data += flushed(part);
        adler = quint32(adler32_combine(
            adler, adler32(1, reinterpret_cast<const Bytef *>(part.constData()), uInt(rest)),
            rest));
    }
    deflateEnd(&stream);
    data += QByteArray("\x03\x00", 2); // the last block, empty
    return data + bigEndian32(adler);
}

// A zlib stream of `prefix`, zeros and `suffix`, `inflated` bytes in all:
// the zeros cost the test a few megabytes however many they are.
inline QByteArray deflatedZerosBetween(const QByteArray &prefix, qint64 inflated,
                                       const QByteArray &suffix)
{
    const qint64 zeros = inflated - prefix.size() - suffix.size();
    QByteArray stream = deflatedZerosAfter(prefix, prefix.size() + zeros);
    stream.chop(6); // its last block, empty, and its checksum
    // Blocks after a full flush stand alone: the suffix follows as a raw
    // stream of its own that ends the whole.
    z_stream raw{};
    deflateInit2(&raw, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray tail(suffix.size() + 1024, '\0');
    raw.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(suffix.constData()));
    raw.avail_in = uInt(suffix.size());
    raw.next_out = reinterpret_cast<Bytef *>(tail.data());
    raw.avail_out = uInt(tail.size());
    deflate(&raw, Z_FINISH);
    tail.truncate(tail.size() - raw.avail_out);
    deflateEnd(&raw);
    const auto sum = [](quint32 adler, const QByteArray &bytes) {
        return quint32(
            adler32(adler, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
    };
    quint32 adler = sum(1, prefix);
    const QByteArray block(1 << 20, '\0');
    for (qint64 left = zeros; left > 0; left -= block.size()) {
        const qint64 n = std::min<qint64>(left, block.size());
        adler = quint32(adler32_combine(adler, sum(1, block.left(n)), n));
    }
    adler = quint32(adler32_combine(adler, sum(1, suffix), suffix.size()));
    return stream + tail + bigEndian32(adler);
}

inline QByteArray littleEndian(quint32 v, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
    return out;
}

// A GIF of 36 bytes whose screen is `canvas` and whose one frame is a pixel.
inline QByteArray canvasGIF(QSize canvas)
{
    QByteArray gif("GIF89a");
    gif += littleEndian(quint32(canvas.width()), 2) + littleEndian(quint32(canvas.height()), 2);
    gif += QByteArray("\x80\0\0"
                      "\xff\0\0"
                      "\0\0\xff",
                      9);                                // two colours: red, blue
    gif += QByteArray("\x2c\0\0\0\0\x01\0\x01\0\0", 10); // a frame of a pixel
    gif += QByteArray("\x02\x02\x44\x01\0\x3b", 6);
    return gif;
}

// A GIF of 43 bytes whose one frame covers its screen of `canvas` and
// restores what was under it once shown: its reader keeps those pixels too.
inline QByteArray restoringGIF(QSize canvas)
{
    QByteArray gif("GIF89a");
    gif += littleEndian(quint32(canvas.width()), 2) + littleEndian(quint32(canvas.height()), 2);
    gif += QByteArray("\x80\0\0"
                      "\xff\0\0"
                      "\0\0\xff",
                      9);
    gif += QByteArray("\x21\xf9\x04\x0c\0\0\0\0", 8); // disposal: restore to previous
    gif += QByteArray("\x2c\0\0\0\0", 5) + littleEndian(quint32(canvas.width()), 2) +
           littleEndian(quint32(canvas.height()), 2) + QByteArray(1, '\0');
    gif += QByteArray("\x02\x02\x44\x01\0\x3b", 6);
    return gif;
}

// The same GIF, its pixel's codes past the decoder's table: damaged.
inline QByteArray damagedGIF(QSize canvas)
{
    QByteArray gif = canvasGIF(canvas);
    return gif.replace(gif.size() - 4, 2, "\xff\xff");
}

// An 8-bit run-length BMP of `size`, its first row filled by runs and the
// rest left to the end-of-picture code: a kilobyte or so.
inline QByteArray rleBMP(QSize size)
{
    QByteArray pixels;
    for (int left = size.width(); left > 0; left -= 255)
        pixels += char(std::min(255, left)) + QByteArray(1, '\1');
    pixels += QByteArray("\0\0\0\1", 4);
    const QByteArray palette("\0\0\xff\0\xff\0\0\0", 8); // red, blue
    const QByteArray info = littleEndian(40, 4) + littleEndian(quint32(size.width()), 4) +
                            littleEndian(quint32(size.height()), 4) + littleEndian(1, 2) +
                            littleEndian(8, 2) + littleEndian(1, 4) +
                            littleEndian(quint32(pixels.size()), 4) + littleEndian(2835, 4) +
                            littleEndian(2835, 4) + littleEndian(2, 4) + littleEndian(0, 4);
    const quint32 offset = 14 + 40 + 8;
    return "BM" + littleEndian(offset + quint32(pixels.size()), 4) + littleEndian(0, 4) +
           littleEndian(offset, 4) + info + palette + pixels;
}

// A TIFF of `size` RGBA pixels, all clear, in one deflated strip: a few
// hundred kilobytes for the largest picture decoded.
inline QByteArray deflatedTIFF(QSize size)
{
    const qint64 bytes = qint64(size.width()) * size.height() * 4;
    const QByteArray strip = deflatedZerosAfter({}, bytes);
    struct Entry
    {
        quint16 tag, type;
        quint32 count, value;
    };
    const quint32 bitsAt = 8, dataAt = 16;
    const Entry entries[] = {
        {256, 4, 1, quint32(size.width())},
        {257, 4, 1, quint32(size.height())},
        {258, 3, 4, bitsAt},
        {259, 3, 1, 8}, // deflate
        {262, 3, 1, 2},
        {273, 4, 1, dataAt},
        {277, 3, 1, 4},
        {278, 4, 1, quint32(size.height())},
        {279, 4, 1, quint32(strip.size())},
        {284, 3, 1, 1},
        {338, 3, 1, 2}, // unassociated alpha
    };
    QByteArray tiff = QByteArray("II*\0", 4) + littleEndian(quint32(dataAt + strip.size()), 4);
    tiff += littleEndian(8, 2) + littleEndian(8, 2) + littleEndian(8, 2) + littleEndian(8, 2);
    tiff += strip;
    tiff += littleEndian(quint32(std::size(entries)), 2);
    for (const Entry &e : entries)
        tiff += littleEndian(e.tag, 2) + littleEndian(e.type, 2) + littleEndian(e.count, 4) +
                littleEndian(e.value, e.type == 3 && e.count == 1 ? 2 : 4) +
                QByteArray(e.type == 3 && e.count == 1 ? 2 : 0, '\0');
    return tiff + littleEndian(0, 4);
}

// A colour profile with the red and blue primaries of sRGB swapped (red
// shows blue), declaring `declared` bytes: its tags, then zeros.
inline QByteArray swappedProfile(qint64 declared = 0)
{
    QByteArray profile = QColorSpace(QPointF(0.3127, 0.3290), QPointF(0.15, 0.06),
                                     QPointF(0.30, 0.60), QPointF(0.64, 0.33),
                                     QColorSpace::TransferFunction::SRgb)
                             .iccProfile();
    if (declared > profile.size())
        profile.replace(0, 4, bigEndian32(quint32(declared)));
    return profile;
}

// An iCCP chunk whose profile is `prefix` and then zeros, `inflated` in all.
inline QByteArray profileChunk(const QByteArray &prefix, qint64 inflated)
{
    return pngChunk("iCCP", QByteArray("bomb\0\0", 6) + deflatedZerosAfter(prefix, inflated));
}

// An iCCP chunk whose profile declares `declared` bytes, its header and tag
// table first, then zeros, and the data of its tags last: the primaries of
// swappedProfile (red shows blue).
inline QByteArray spreadProfileChunk(qint64 declared)
{
    const QByteArray tight = swappedProfile();
    const auto u32 = [&tight](qsizetype at) {
        return quint32(quint8(tight[at])) << 24 | quint32(quint8(tight[at + 1])) << 16 |
               quint32(quint8(tight[at + 2])) << 8 | quint8(tight[at + 3]);
    };
    const quint32 tags = u32(128);
    const qsizetype tableEnd = 132 + 12 * qsizetype(tags);
    qsizetype first = tight.size();
    for (quint32 i = 0; i < tags; ++i)
        first = std::min<qsizetype>(first, u32(132 + 12 * i + 4));
    const QByteArray data = tight.mid(first);
    // Moved as one block to the end, on a four-byte boundary.
    const qint64 at = (declared - data.size()) & ~qint64(3);
    QByteArray head = tight.left(tableEnd);
    head.replace(0, 4, bigEndian32(quint32(declared)));
    for (quint32 i = 0; i < tags; ++i)
        head.replace(132 + 12 * i + 4, 4, bigEndian32(quint32(u32(132 + 12 * i + 4) - first + at)));
    const QByteArray suffix = data + QByteArray(declared - at - data.size(), '\0');
    return pngChunk("iCCP",
                    QByteArray("spread\0\0", 8) + deflatedZerosBetween(head, declared, suffix));
}

// An iCCP chunk whose profile holds, before the data of the swappedProfile
// tags (red shows blue), a private tag of `tagBytes` zeros: what no colour
// conversion reads, as some makers add.
inline QByteArray fatTagProfileChunk(qint64 tagBytes)
{
    const QByteArray tight = swappedProfile();
    const auto u32 = [&tight](qsizetype at) {
        return quint32(quint8(tight[at])) << 24 | quint32(quint8(tight[at + 1])) << 16 |
               quint32(quint8(tight[at + 2])) << 8 | quint8(tight[at + 3]);
    };
    const quint32 tags = u32(128);
    qsizetype first = tight.size();
    for (quint32 i = 0; i < tags; ++i)
        first = std::min<qsizetype>(first, u32(132 + 12 * i + 4));
    const QByteArray data = tight.mid(first);
    const qint64 tableEnd = 132 + 12 * qint64(tags + 1);
    const qint64 privateAt = (tableEnd + 3) & ~qint64(3);
    const qint64 dataAt = (privateAt + tagBytes + 3) & ~qint64(3);
    QByteArray head = tight.left(132);
    head.replace(128, 4, bigEndian32(tags + 1));
    for (quint32 i = 0; i < tags; ++i)
        head += tight.mid(132 + 12 * i, 4) + bigEndian32(quint32(u32(132 + 12 * i + 4) - first + dataAt)) +
                tight.mid(132 + 12 * i + 8, 4);
    head += QByteArray("zzzz") + bigEndian32(quint32(privateAt)) + bigEndian32(quint32(tagBytes));
    const qint64 declared = dataAt + data.size();
    head.replace(0, 4, bigEndian32(quint32(declared)));
    return pngChunk("iCCP", QByteArray("fat\0\0", 5) + deflatedZerosBetween(head, declared, data));
}

// A JPEG of `size` pixels whose data comes in more than one scan: as a
// progressive photo's does, or (not `progressive`) one scan a component.
// Made by hand, every coefficient zero (a grey picture), a bit or two a
// block: a hundred megapixels take a few hundred kilobytes. Not `whole`, it
// ends a few bytes into its data: a forged header.
inline QByteArray scannedJPEG(QSize size, int components, bool progressive, bool whole = true)
{
    const auto segment = [](quint8 marker, const QByteArray &data) {
        const int length = int(data.size()) + 2;
        return QByteArray("\xFF", 1) + char(marker) + char(length >> 8) + char(length & 0xFF) + data;
    };
    const auto u16 = [](int v) { return QByteArray(1, char(v >> 8)) + char(v & 0xFF); };
    QByteArray jpeg("\xFF\xD8", 2);
    jpeg += segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\1'));
    QByteArray frame = QByteArray(1, '\x08') + u16(size.height()) + u16(size.width()) +
                       char(components);
    for (int c = 1; c <= components; ++c)
        frame += QByteArray(1, char(c)) + QByteArray("\x11\0", 2);
    jpeg += segment(progressive ? 0xC2 : 0xC0, frame);
    // One code each of one bit: a difference of nothing, and the end of a block.
    const QByteArray oneCode = QByteArray(1, '\1') + QByteArray(15, '\0') + QByteArray(1, '\0');
    jpeg += segment(0xC4, QByteArray(1, '\x00') + oneCode);
    jpeg += segment(0xC4, QByteArray(1, '\x10') + oneCode);
    const qint64 blocks = qint64((size.width() + 7) / 8) * ((size.height() + 7) / 8);
    const auto scan = [&](int first, int count, int end, qint64 bits) {
        QByteArray header(1, char(count));
        for (int c = first; c < first + count; ++c)
            header += QByteArray(1, char(c)) + '\0';
        header += QByteArray(1, '\0') + char(end) + '\0';
        return segment(0xDA, header) + QByteArray(whole ? (bits + 7) / 8 : 16, '\0');
    };
    if (progressive) // the first scan: every component's first coefficient
        jpeg += scan(1, components, 0, blocks * components);
    else
        for (int c = 1; c <= components; ++c)
            jpeg += scan(c, 1, 63, blocks * 2);
    return jpeg + QByteArray("\xFF\xD9", 2);
}

// A PDF of `objects`, numbered from 1 (the first is the catalogue), with its
// cross-reference table.
inline QByteArray pdfOf(const QList<QByteArray> &objects)
{
    QByteArray pdf = "%PDF-1.5\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    const QByteArray count = QByteArray::number(objects.size() + 1);
    pdf += "xref\n0 " + count + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    return pdf + "trailer\n<< /Size " + count + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
}

inline QByteArray pdfStream(const QByteArray &dictionary, const QByteArray &data)
{
    return "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" +
           data + "\nendstream";
}

// A page of 40 x 20 points, red on the left half and blue on the right, and
// then `content` drawn with `resources`; `objects` follow the page's own
// four, numbered from 5.
inline QByteArray halvesPDF(const QByteArray &content = {}, const QByteArray &resources = {},
                            const QList<QByteArray> &objects = {})
{
    return pdfOf(QList<QByteArray>{"<< /Type /Catalog /Pages 2 0 R >>",
                                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 40 20] "
                                   "/Resources << " + resources + " >> /Contents 4 0 R >>",
                                   pdfStream({}, "1 0 0 rg 0 0 20 20 re f 0 0 1 rg 20 0 20 20 "
                                                 "re f " + content)} +
                 objects);
}

// A grey image of 40,000 x 40,000 pixels with a soft mask that has a matte
// colour, over the whole page: 3 MB that a reader holds as gigabytes.
inline QByteArray mattePDF()
{
    const QByteArray zeros = deflatedZerosAfter({}, qint64(40000) * 40000);
    const QByteArray image = "/Type /XObject /Subtype /Image /Width 40000 /Height 40000 "
                             "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode";
    return halvesPDF("q 40 0 0 20 0 0 cm /Im0 Do Q", "/XObject << /Im0 5 0 R >>",
                     {pdfStream(image + " /SMask 6 0 R", zeros),
                      pdfStream(image + " /Matte [0]", zeros)});
}

// Nine forms, each drawing the next ten times: a billion squares from 2 KB.
// Fewer levels make a sound page that takes its renderer a while; `salt`
// makes pages otherwise alike different pictures.
inline QByteArray nestedFormsPDF(int levels = 9, int salt = 0)
{
    QList<QByteArray> forms;
    for (int level = 1; level <= levels; ++level) {
        const QByteArray form = "/Type /XObject /Subtype /Form /BBox [0 0 40 20]";
        forms << (level < levels ? pdfStream(form + " /Resources << /XObject << /F " +
                                                 QByteArray::number(5 + level) + " 0 R >> >>",
                                             QByteArray("/F Do ").repeated(10))
                                 : pdfStream(form, "0 g 0 0 1 1 re f"));
    }
    return halvesPDF("/F1 Do %" + QByteArray::number(salt) + "\n", "/XObject << /F1 5 0 R >>",
                     forms);
}

// A forged progressive JPEG of 40,000 x 40,000 grey pixels as an image in
// the page's corner: under a kilobyte.
inline QByteArray forgedJPEGPDF()
{
    return halvesPDF("q 1 0 0 1 0 0 cm /Im0 Do Q", "/XObject << /Im0 5 0 R >>",
                     {pdfStream("/Type /XObject /Subtype /Image /Width 40000 /Height 40000 "
                                "/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                                scannedJPEG(QSize(40000, 40000), 1, true, false))});
}

} // namespace PictureTestData
