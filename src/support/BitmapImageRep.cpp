#include "support/BitmapImageRep.h"
#include "support/ImageRepSupport.h"
#include "support/PNGScaledReader.h"
#include "support/TWXMLValues.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QtDebug>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <optional>

#include <zlib.h>

struct BitmapImageRep::Decoded
{
    std::mutex mutex;
    bool tried = false;
    QImage image;
    // Made once: every branch showing one shared picture stores these bytes.
    std::optional<QByteArray> tiff;
    // A PNG's colour profile, read once: every decoding at any size uses it.
    std::once_flag profileRead;
    std::optional<QColorSpace> profile;
};

namespace {

// The formats pictures in documents come in. Other formats Qt happens to
// read (SVG above all) are not taken from documents.
QByteArray bitmapFormat(const QByteArray &detected)
{
    if (detected == "png" || detected == "gif" || detected == "bmp")
        return detected;
    if (detected == "jpeg" || detected == "jpg")
        return "jpeg";
    if (detected == "tiff" || detected == "tif")
        return "tiff";
    return {};
}

// The most a colour profile may inflate to, as libpng allows an ancillary
// chunk by default. Real profiles take a few kilobytes, rarely a megabyte; a
// chunk that inflates to more is taken for damage or a decompression bomb.
constexpr qsizetype maxProfileBytes = 8000000;
// A profile's header and tag count; the header's first word is its length.
constexpr qsizetype profileHeaderBytes = 132;

// The first `limit` bytes the zlib stream inflates to, or fewer when it ends
// before (`ended` says whether it did); nothing when it is damaged.
std::optional<QByteArray> inflateUpTo(const QByteArray &deflated, qsizetype limit, bool *ended)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    QByteArray out;
    out.resize(std::min<qsizetype>(limit, std::max<qsizetype>(4096, deflated.size() * 4)));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(deflated.constData()));
    stream.avail_in = uInt(deflated.size());
    int result = Z_OK;
    while (result == Z_OK && qsizetype(stream.total_out) < limit) {
        if (qsizetype(stream.total_out) == out.size())
            out.resize(std::min(limit, out.size() * 2));
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + stream.total_out);
        stream.avail_out = uInt(out.size() - qsizetype(stream.total_out));
        result = inflate(&stream, Z_NO_FLUSH);
        // Input used up before the stream's end: it is cut short.
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0)
            result = Z_DATA_ERROR;
    }
    const qsizetype size = qsizetype(stream.total_out);
    inflateEnd(&stream);
    if (result != Z_OK && result != Z_STREAM_END)
        return std::nullopt;
    *ended = result == Z_STREAM_END;
    out.truncate(size);
    return out;
}

// A compressed ICC profile, inflated only as far as its header says it
// goes; nothing when that is more than a profile may be, or the stream
// does not end there.
std::optional<QByteArray> inflateProfile(const QByteArray &deflated)
{
    bool ended = false;
    const std::optional<QByteArray> header = inflateUpTo(deflated, profileHeaderBytes, &ended);
    if (!header || header->size() < profileHeaderBytes)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(header->constData());
    const qint64 length = qint64(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    if (length < profileHeaderBytes || length > maxProfileBytes)
        return std::nullopt;
    // One byte more than declared shows a stream that goes on.
    std::optional<QByteArray> profile = inflateUpTo(deflated, qsizetype(length) + 1, &ended);
    if (!profile || !ended || profile->size() != length)
        return std::nullopt;
    return profile;
}

// The colour profile a PNG embeds (its iCCP chunk), read from the bytes so
// that pictures decoded at a smaller size by the scaled reader are converted
// as those decoded whole. Only a profile counts: a gamma or primaries alone
// are taken as sRGB, at every size alike, and so is a profile refused.
std::optional<QColorSpace> pngProfile(const QByteArray &data)
{
    qsizetype at = 8;
    while (at + 8 <= data.size()) {
        const auto *p = reinterpret_cast<const uchar *>(data.constData() + at);
        const qint64 length = qint64(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        const QByteArray type = data.mid(at + 4, 4);
        if (type == "IDAT" || type == "IEND" || at + 12 + length > data.size())
            break;
        if (type == "iCCP") {
            const QByteArray chunk = data.mid(at + 8, length);
            const qsizetype nameEnd = chunk.indexOf('\0');
            if (nameEnd < 0 || nameEnd + 2 > chunk.size())
                break;
            const std::optional<QByteArray> profile = inflateProfile(chunk.mid(nameEnd + 2));
            if (!profile) {
                qWarning("PNG colour profile is damaged or larger than %lld bytes: taken as sRGB",
                         qint64(maxProfileBytes));
                break;
            }
            const QColorSpace space = QColorSpace::fromIccProfile(*profile);
            if (space.isValid())
                return space;
            break;
        }
        at += 12 + length;
    }
    return std::nullopt;
}

// The size the JPEG decoder reads a picture at to give `wanted` (both as
// stored): the eighths of the picture that still cover it.
QSize jpegDecodedSize(QSize full, QSize wanted)
{
    const double f = std::min(double(full.width()) / wanted.width(),
                              double(full.height()) / wanted.height());
    const int eighths = std::clamp(int(std::ceil(8.0 / f)), 1, 8);
    return QSize(int((qint64(full.width()) * eighths + 7) / 8),
                 int((qint64(full.height()) * eighths + 7) / 8));
}

qint64 area(QSize size)
{
    return qint64(size.width()) * qint64(size.height());
}

bool turnsSideways(QImageIOHandler::Transformations transformation)
{
    return transformation & QImageIOHandler::TransformationRotate90;
}

// The pixels across and down decoded to give `pixels` of a picture of
// `full` (upright): all of them, but for a JPEG, which is read at an eighth
// of its size or more.
QSize decodedSize(const QByteArray &format, QSize full,
                  QImageIOHandler::Transformations transformation, QSize pixels)
{
    if (!pixels.isValid() || pixels.isEmpty() || pixels == full || format != "jpeg")
        return full;
    const bool sideways = turnsSideways(transformation);
    const QSize stored = sideways ? full.transposed() : full;
    const QSize read = jpegDecodedSize(stored, sideways ? pixels.transposed() : pixels);
    return sideways ? read.transposed() : read;
}

// Pixels drawn on an sRGB screen: a picture in another colour space (an
// Adobe RGB photo) is converted, else its colours come out wrong.
QImage inSRGB(QImage image)
{
    const QColorSpace space = image.colorSpace();
    if (image.isNull() || !space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return image;
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                              : QImage::Format_RGB32);
        break;
    default:
        break;
    }
    image.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    return image;
}

} // namespace

std::optional<BitmapImageRep> BitmapImageRep::imageRepWithData(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QByteArray format = bitmapFormat(reader.format());
    if (format.isEmpty())
        return std::nullopt;

    BitmapImageRep rep;
    rep.m_data = data;
    rep.m_format = format;
    rep.m_decoded = std::make_shared<Decoded>();
    rep.m_pixelSize = reader.size();
    rep.m_transformation = reader.transformation();
    if (rep.m_pixelSize.isValid() && turnsSideways(rep.m_transformation))
        rep.m_pixelSize.transpose();
    if (!rep.m_pixelSize.isValid()) {
        // The header does not say: the pixels must.
        const QImage image = rep.image();
        if (image.isNull())
            return std::nullopt;
        rep.m_pixelSize = image.size();
    }
    rep.m_resolution = ImageRepSupport::bitmapResolution(data, format).value_or(QSizeF(72.0, 72.0));
    if (turnsSideways(rep.m_transformation))
        rep.m_resolution.transpose();
    rep.m_size = Size(float(rep.m_pixelSize.width() * 72.0 / rep.m_resolution.width()),
                      float(rep.m_pixelSize.height() * 72.0 / rep.m_resolution.height()));
    return rep;
}

QImage BitmapImageRep::image() const
{
    if (!m_decoded)
        return {};
    std::lock_guard lock(m_decoded->mutex);
    if (m_decoded->tried)
        return m_decoded->image;
    m_decoded->tried = true;

    m_decoded->image = imageScaledTo(QSize());
    return m_decoded->image;
}

bool BitmapImageRep::isTooLarge() const
{
    if (!m_pixelSize.isValid())
        return false;
    // The fewest pixels the picture is read at, however small it is drawn.
    return area(decodedSize(m_format, m_pixelSize, m_transformation, QSize(1, 1))) >
           maxDecodedPixels;
}

QImage BitmapImageRep::imageScaledTo(QSize pixels) const
{
    const QSize decoded = decodedSize(m_format, m_pixelSize, m_transformation, pixels);
    if (m_pixelSize.isValid() && area(decoded) > maxDecodedPixels) {
        qWarning("Image of %d x %d pixels is too large to decode at %d x %d", m_pixelSize.width(),
                 m_pixelSize.height(), decoded.width(), decoded.height());
        return {};
    }
    const bool scaled = pixels.isValid() && !pixels.isEmpty() && pixels != m_pixelSize;
    const bool png = m_format == "png";
    std::optional<QColorSpace> profile;
    if (png && m_decoded) {
        std::call_once(m_decoded->profileRead,
                       [this] { m_decoded->profile = pngProfile(m_data); });
        profile = m_decoded->profile;
    }
    if (scaled && png && m_transformation == QImageIOHandler::TransformationNone &&
        pixels.width() <= m_pixelSize.width() && pixels.height() <= m_pixelSize.height()) {
        if (std::optional<QImage> image = PNGScaledReader::read(m_data, pixels)) {
            if (image->isNull())
                qWarning("Image data could not be decoded (png)");
            else if (profile)
                image->setColorSpace(*profile);
            return inSRGB(*image);
        }
    }
    QBuffer buffer;
    buffer.setData(m_data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, m_format);
    reader.setAutoTransform(true);
    // The size is the stored picture's, before it is turned upright.
    if (scaled)
        reader.setScaledSize(turnsSideways(m_transformation) ? pixels.transposed() : pixels);
    QImage image;
    try {
        image = reader.read();
    } catch (const std::bad_alloc &) {
        image = QImage();
    }
    if (image.isNull())
        qWarning("Image data could not be decoded (%s): %s", m_format.constData(),
                 qPrintable(reader.errorString()));
    if (png && !profile)
        return image;
    return inSRGB(std::move(image));
}

QByteArray BitmapImageRep::TIFFRepresentation() const
{
    if (m_format == "tiff")
        return m_data;
    const QImage pixels = image();
    if (pixels.isNull())
        return {};
    std::lock_guard lock(m_decoded->mutex);
    if (m_decoded->tiff)
        return *m_decoded->tiff;
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    if (!writer.write(pixels)) {
        qWarning("Image could not be written as TIFF: %s", qPrintable(writer.errorString()));
        tiff.clear();
    }
    buffer.close();
    m_decoded->tiff = tiff;
    return tiff;
}

XMLElement BitmapImageRep::freshXMLElement() const
{
    XMLElement element = XMLElement::create("NSBitmapImageRep");
    element.addChild(TWXML::dataFreshXMLElement(m_data));
    return element;
}

std::optional<BitmapImageRep> BitmapImageRep::objectWithXMLElement(const XMLElement &element)
{
    const XMLElement dataElement = element.elementsForName("NSData").value(0);
    const std::optional<QByteArray> data = TWXML::dataWithXMLElement(dataElement);
    if (!data)
        return std::nullopt;
    std::optional<BitmapImageRep> rep = imageRepWithData(*data);
    if (!rep)
        qWarning("NSBitmapImageRep data is no bitmap image");
    return rep;
}
