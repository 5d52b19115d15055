#include "support/BitmapImageRep.h"
#include "support/ImageRepSupport.h"
#include "support/PNGScaledReader.h"
#include "support/PNGSideChunks.h"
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
    buffer.setData(PNGSideChunks::forReader(data));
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
    if (format == "jpeg")
        rep.m_scanBytes = ImageRepSupport::jpegScanBytes(data);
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

QImage BitmapImageRep::decodedImage(const QByteArray &data)
{
    const std::optional<BitmapImageRep> rep = imageRepWithData(data);
    return rep ? rep->image() : QImage();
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

qint64 BitmapImageRep::decodingBytes(QSize decoded) const
{
    return area(decoded) * 4 + m_scanBytes;
}

bool BitmapImageRep::isTooLarge() const
{
    if (!m_pixelSize.isValid())
        return false;
    // The least the picture is read at, however small it is drawn.
    return decodingBytes(decodedSize(m_format, m_pixelSize, m_transformation, QSize(1, 1))) >
           maxDecodingBytes;
}

QImage BitmapImageRep::imageScaledTo(QSize pixels) const
{
    const QSize decoded = decodedSize(m_format, m_pixelSize, m_transformation, pixels);
    if (m_pixelSize.isValid() && decodingBytes(decoded) > maxDecodingBytes) {
        qWarning("Image of %d x %d pixels%s is too large to decode at %d x %d",
                 m_pixelSize.width(), m_pixelSize.height(), m_scanBytes ? " in scans" : "",
                 decoded.width(), decoded.height());
        return {};
    }
    const bool scaled = pixels.isValid() && !pixels.isEmpty() && pixels != m_pixelSize;
    const bool png = m_format == "png";
    std::optional<QColorSpace> profile;
    if (png && m_decoded) {
        std::call_once(m_decoded->profileRead,
                       [this] { m_decoded->profile = PNGSideChunks::profile(m_data); });
        profile = m_decoded->profile;
    }
    // Readers see none of the chunks the pixels do not need; the profile is
    // given to the pixels here.
    const QByteArray readable = PNGSideChunks::forReader(m_data);
    if (scaled && png && m_transformation == QImageIOHandler::TransformationNone &&
        pixels.width() <= m_pixelSize.width() && pixels.height() <= m_pixelSize.height()) {
        if (std::optional<QImage> image = PNGScaledReader::read(readable, pixels)) {
            if (image->isNull())
                qWarning("Image data could not be decoded (png)");
            else if (profile)
                image->setColorSpace(*profile);
            return inSRGB(*image);
        }
    }
    QBuffer buffer;
    buffer.setData(readable);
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
    if (profile && !image.isNull())
        image.setColorSpace(*profile);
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
