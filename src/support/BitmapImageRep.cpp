#include "support/BitmapImageRep.h"
#include "support/ImageRepSupport.h"
#include "support/PNGScaledReader.h"
#include "support/TWXMLValues.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QtDebug>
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

// The colour profile a PNG embeds (its iCCP chunk), read from the bytes so
// that pictures decoded at a smaller size by the scaled reader are converted
// as those decoded whole. Only a profile counts: a gamma or primaries alone
// are taken as sRGB, at every size alike.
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
            // qUncompress wants the size ahead: a guess it grows from.
            const QByteArray profile =
                qUncompress(QByteArray("\0\1\0\0", 4) + chunk.mid(nameEnd + 2));
            const QColorSpace space = QColorSpace::fromIccProfile(profile);
            if (space.isValid())
                return space;
            break;
        }
        at += 12 + length;
    }
    return std::nullopt;
}

bool turnsSideways(QImageIOHandler::Transformations transformation)
{
    return transformation & QImageIOHandler::TransformationRotate90;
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
    return m_pixelSize.isValid() &&
           qint64(m_pixelSize.width()) * qint64(m_pixelSize.height()) > maxDecodedPixels;
}

QImage BitmapImageRep::imageScaledTo(QSize pixels) const
{
    if (isTooLarge()) {
        qWarning("Image of %d x %d pixels is too large to decode", m_pixelSize.width(),
                 m_pixelSize.height());
        return {};
    }
    const bool scaled = pixels.isValid() && !pixels.isEmpty() && pixels != m_pixelSize;
    const bool png = m_format == "png";
    const std::optional<QColorSpace> profile = png ? pngProfile(m_data) : std::nullopt;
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
