#include "support/BitmapImageRep.h"
#include "support/ImageRepSupport.h"
#include "support/PNGScaledReader.h"
#include "support/PNGSideChunks.h"
#include "support/RowAverager.h"
#include "support/TWXMLValues.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>

struct BitmapImageRep::Decoded
{
    std::mutex mutex;
    // Made once: every branch showing one shared picture stores these bytes.
    std::optional<QByteArray> tiff;
    // A PNG's colour profile, read once: every decoding at any size uses it.
    std::once_flag profileRead;
    std::optional<QColorSpace> profile;
    std::atomic<bool> profileKnown{false};
    // What the reader is handed when it is not the bytes themselves.
    qint64 readerCopyBytes = 0;
    // Set once the reader has refused the data: it is not tried again.
    std::atomic<bool> undecodable{false};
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

// What the decoder makes of a pixel, by the format it says it decodes to:
// four bytes when it does not say.
int bytesPerPixel(QImage::Format format)
{
    if (format == QImage::Format_Invalid)
        return 4;
    return std::max(1, int(QImage::toPixelFormat(format).bitsPerPixel() / 8));
}

// The pixels as the bytes' orientation says, as Qt turns them.
QImage upright(QImage image, QImageIOHandler::Transformations transformation)
{
    if (transformation == QImageIOHandler::TransformationNone || image.isNull())
        return image;
    image = std::move(image).mirrored(transformation & QImageIOHandler::TransformationMirror,
                                      transformation & QImageIOHandler::TransformationFlip);
    if (turnsSideways(transformation))
        image = image.transformed(QTransform().rotate(90));
    return image;
}

// Pixels kept and drawn are 32 bits, premultiplied where they have alpha.
QImage in32Bits(QImage image)
{
    if (image.isNull())
        return image;
    const QImage::Format wanted =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != wanted)
        image.convertTo(wanted);
    return image;
}

constexpr qint64 tiffWriterBytes = 16LL * 1024 * 1024;

// Decodings running at once, on any thread, share the bound one decoding
// has: a large one waits for the others to end. Small ones never wait, so
// that the window's own never queues behind a large one.
class DecodeBudget
{
public:
    static constexpr qint64 smallBytes = 16LL * 1024 * 1024;

    static std::atomic<qint64> &taken()
    {
        static std::atomic<qint64> bytes{0};
        return bytes;
    }

    class Hold
    {
    public:
        explicit Hold(qint64 bytes) : m_bytes(bytes)
        {
            shared().take(bytes);
            taken() += bytes;
        }
        ~Hold() { shared().give(m_bytes); }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

    private:
        qint64 m_bytes;
    };

private:
    static DecodeBudget &shared()
    {
        static DecodeBudget *budget = new DecodeBudget;
        return *budget;
    }
    void take(qint64 bytes)
    {
        std::unique_lock lock(m_mutex);
        if (bytes > smallBytes)
            m_freed.wait(lock, [&] {
                return m_used == 0 || m_used + bytes <= BitmapImageRep::maxDecodingBytes;
            });
        m_used += bytes;
    }
    void give(qint64 bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            m_used -= bytes;
        }
        m_freed.notify_all();
    }

    std::mutex m_mutex;
    std::condition_variable m_freed;
    qint64 m_used = 0;
};

} // namespace

std::optional<BitmapImageRep> BitmapImageRep::imageRepWithData(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    try {
        const QByteArray readable = PNGSideChunks::forReader(data);
        QBuffer buffer;
        buffer.setData(readable);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QByteArray format = bitmapFormat(reader.format());
        // A BMP of more pixels than Qt reads is still a BMP: too large to draw.
        std::optional<QSize> declared;
        if (format.isEmpty() && (declared = ImageRepSupport::bmpSize(data)))
            format = "bmp";
        if (format.isEmpty())
            return std::nullopt;

        BitmapImageRep rep;
        rep.m_data = data;
        rep.m_format = format;
        rep.m_decoded = std::make_shared<Decoded>();
        rep.m_decoded->readerCopyBytes =
            readable.constData() == data.constData() ? 0 : readable.size();
        if (!declared) {
            rep.m_pixelSize = reader.size();
            rep.m_transformation = reader.transformation();
            rep.m_bytesPerPixel = bytesPerPixel(reader.imageFormat());
            if (!rep.m_pixelSize.isValid() && format == "bmp")
                declared = ImageRepSupport::bmpSize(data);
        }
        if (declared)
            rep.m_pixelSize = *declared;
        // A GIF is decoded onto its whole screen, whatever its first frame.
        if (format == "gif")
            if (const std::optional<QSize> screen = ImageRepSupport::gifScreenSize(data))
                rep.m_pixelSize = *screen;
        if (format == "jpeg")
            rep.m_scanBytes = ImageRepSupport::jpegScanBytes(data);
        if (format == "png") {
            rep.m_interlaced = data.size() > 28 && data.at(28) != 0;
            rep.m_profileBytes = PNGSideChunks::declaredProfileBytes(data).value_or(0);
        }
        if (format == "gif")
            rep.m_restoreBytes = ImageRepSupport::gifRestoreBytes(data);
        if (rep.m_pixelSize.isValid() && turnsSideways(rep.m_transformation))
            rep.m_pixelSize.transpose();
        if (!rep.m_pixelSize.isValid()) {
            // The header does not say: the pixels must.
            const QImage image = rep.image();
            if (image.isNull())
                return std::nullopt;
            rep.m_pixelSize = image.size();
        }
        rep.m_resolution =
            ImageRepSupport::bitmapResolution(data, format).value_or(QSizeF(72.0, 72.0));
        if (turnsSideways(rep.m_transformation))
            rep.m_resolution.transpose();
        rep.m_size = Size(float(rep.m_pixelSize.width() * 72.0 / rep.m_resolution.width()),
                          float(rep.m_pixelSize.height() * 72.0 / rep.m_resolution.height()));
        return rep;
    } catch (const std::bad_alloc &) {
        qWarning("Image data could not be read: out of memory");
        return std::nullopt;
    }
}

QImage BitmapImageRep::decodedImage(const QByteArray &data, QSize within)
{
    const std::optional<BitmapImageRep> rep = imageRepWithData(data);
    return rep ? rep->imageWithin(within) : QImage();
}

QImage BitmapImageRep::imageWithin(QSize within) const
{
    const QSize full = m_pixelSize;
    if (within.isEmpty() || (full.width() <= within.width() && full.height() <= within.height()))
        return image();
    return imageScaledTo(full.scaled(within, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
}

QImage BitmapImageRep::image() const
{
    return imageScaledTo(QSize());
}

qint64 BitmapImageRep::decodingBytes(QSize pixels) const
{
    if (!m_pixelSize.isValid() || !m_decoded)
        return 0;
    const bool scaled = pixels.isValid() && !pixels.isEmpty() && pixels != m_pixelSize;
    const QSize out = scaled ? pixels : m_pixelSize;
    const qint64 outBytes = area(out) * 4;
    const qint64 reader = m_decoded->readerCopyBytes;
    if (m_format == "png" && scaled && !m_interlaced &&
        m_transformation == QImageIOHandler::TransformationNone &&
        out.width() <= m_pixelSize.width() && out.height() <= m_pixelSize.height())
        // A row at a time: the row as read and as pixels, their sums, the result.
        return reader + qint64(m_pixelSize.width()) * 8 +
               RowAverager::workingBytes(m_pixelSize, out) + outBytes;
    const QSize decoded = decodedSize(m_format, m_pixelSize, m_transformation, pixels);
    qint64 bytes = reader + area(decoded) * m_bytesPerPixel + m_scanBytes;
    // libtiff reads a strip's bytes whole, and one strip may be the file.
    if (m_format == "tiff")
        bytes += m_data.size();
    bytes += m_restoreBytes;
    if (decoded != out) {
        if (m_format == "jpeg") // Qt scales it: in 32 bits, whole
            bytes += (m_bytesPerPixel != 4 ? area(decoded) * 4 : 0) + outBytes;
        else // a band at a time
            bytes += qint64(decoded.width()) * averagedBandRows * (m_bytesPerPixel + 4) +
                     RowAverager::workingBytes(decoded, out) + outBytes;
    } else if (m_bytesPerPixel != 4) {
        bytes += outBytes;
    }
    if (m_transformation != QImageIOHandler::TransformationNone)
        bytes += outBytes;
    return bytes;
}

bool BitmapImageRep::isTooLarge() const
{
    if (!m_pixelSize.isValid())
        return false;
    // The least the picture is read at, however small it is drawn.
    return area(decodedSize(m_format, m_pixelSize, m_transformation, QSize(1, 1))) >
               maxDecodedPixels ||
           decodingBytes(QSize(1, 1)) > maxDecodingBytes;
}

bool BitmapImageRep::isQuickToDecode() const
{
    return m_pixelSize.isValid() && area(m_pixelSize) <= quickPixels &&
           m_data.size() <= quickBytes && m_profileBytes <= quickProfileBytes;
}

qint64 BitmapImageRep::decodedBytesSoFar()
{
    return DecodeBudget::taken();
}

qint64 BitmapImageRep::keptBytes() const
{
    if (!m_decoded)
        return 0;
    qint64 bytes = 0;
    {
        std::lock_guard lock(m_decoded->mutex);
        bytes += m_decoded->tiff ? m_decoded->tiff->size() : 0;
    }
    // Read once, by the decoding that set it: read again only once set.
    if (m_decoded->profileKnown && m_decoded->profile)
        bytes += m_decoded->profile->iccProfile().size();
    return bytes;
}

bool BitmapImageRep::isDamaged() const
{
    return m_decoded && m_decoded->undecodable;
}

QSize BitmapImageRep::decodableSize(QSize pixels) const
{
    const auto fits = [this](QSize size) {
        return area(decodedSize(m_format, m_pixelSize, m_transformation, size)) <=
                   maxDecodedPixels &&
               decodingBytes(size) <= maxDecodingBytes;
    };
    if (!m_pixelSize.isValid() || fits(pixels))
        return pixels;
    const QSize wanted = pixels.isValid() && !pixels.isEmpty() ? pixels : m_pixelSize;
    const qint64 side = std::max(wanted.width(), wanted.height());
    const auto scaled = [&](qint64 longest) {
        return QSize(int(std::max<qint64>(1, wanted.width() * longest / side)),
                     int(std::max<qint64>(1, wanted.height() * longest / side)));
    };
    if (!fits(scaled(1)))
        return {};
    // What decoding takes grows with the size drawn: the largest that fits.
    qint64 low = 1, high = side;
    while (high - low > 1) {
        const qint64 middle = (low + high) / 2;
        (fits(scaled(middle)) ? low : high) = middle;
    }
    return scaled(low);
}

QImage BitmapImageRep::imageScaledTo(QSize wanted) const
{
    if (!m_decoded)
        return {};
    const QSize pixels = decodableSize(wanted);
    const qint64 bytes = decodingBytes(pixels);
    if (m_pixelSize.isValid() &&
        (area(decodedSize(m_format, m_pixelSize, m_transformation, pixels)) > maxDecodedPixels ||
         bytes > maxDecodingBytes)) {
        qWarning("Image of %d x %d pixels%s is too large to decode at %d x %d", m_pixelSize.width(),
                 m_pixelSize.height(), m_scanBytes ? " in scans" : "",
                 wanted.isEmpty() ? m_pixelSize.width() : wanted.width(),
                 wanted.isEmpty() ? m_pixelSize.height() : wanted.height());
        return {};
    }
    try {
        const DecodeBudget::Hold hold(m_pixelSize.isValid() ? bytes : maxDecodingBytes);
        return decode(pixels);
    } catch (const std::bad_alloc &) {
        qWarning("Image data could not be decoded (%s): out of memory", m_format.constData());
        return {};
    }
}

QImage BitmapImageRep::decode(QSize pixels) const
{
    const bool scaled = pixels.isValid() && !pixels.isEmpty() && pixels != m_pixelSize;
    const bool png = m_format == "png";
    std::optional<QColorSpace> profile;
    if (png) {
        std::call_once(m_decoded->profileRead,
                       [this] {
                           m_decoded->profile = PNGSideChunks::profile(m_data);
                           m_decoded->profileKnown = true;
                       });
        profile = m_decoded->profile;
    }
    // Readers see none of the chunks the pixels do not need; the profile is
    // given to the pixels here.
    QByteArray readable = PNGSideChunks::forReader(m_data);
    if (scaled && png && m_transformation == QImageIOHandler::TransformationNone &&
        pixels.width() <= m_pixelSize.width() && pixels.height() <= m_pixelSize.height()) {
        if (std::optional<QImage> image = PNGScaledReader::read(readable, pixels)) {
            if (image->isNull()) {
                qWarning("Image data could not be decoded (png)");
                m_decoded->undecodable = true;
            } else if (profile)
                image->setColorSpace(*profile);
            return inSRGB(*image);
        }
    }
    QBuffer buffer;
    buffer.setData(readable);
    readable = QByteArray();
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, m_format);
    // Turned upright here, once the pixels are as few as they will be.
    reader.setAutoTransform(false);
    const bool sideways = turnsSideways(m_transformation);
    const QSize stored = scaled ? (sideways ? pixels.transposed() : pixels) : QSize();
    if (scaled && m_format == "jpeg")
        reader.setScaledSize(stored);
    if (m_decoded->undecodable)
        return {};
    QImage image = reader.read();
    if (image.isNull()) {
        qWarning("Image data could not be decoded (%s): %s", m_format.constData(),
                 qPrintable(reader.errorString()));
        if (reader.error() != QImageReader::UnknownError)
            m_decoded->undecodable = true;
        return {};
    }
    buffer.close();
    if (scaled && image.size() != stored) {
        const QColorSpace space = image.colorSpace();
        if (stored.width() <= image.width() && stored.height() <= image.height())
            image = averagedDown(image, stored);
        else
            image = in32Bits(std::move(image))
                        .scaled(stored, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image.setColorSpace(space);
    }
    image = upright(in32Bits(std::move(image)), m_transformation);
    if (png && !profile)
        return image;
    if (profile)
        image.setColorSpace(*profile);
    return inSRGB(std::move(image));
}

QByteArray BitmapImageRep::TIFFRepresentation() const
{
    if (m_format == "tiff")
        return m_data;
    if (!m_decoded)
        return {};
    std::lock_guard lock(m_decoded->mutex);
    if (m_decoded->tiff)
        return *m_decoded->tiff;
    // The pixels whole and their TIFF, as many bytes again, and the bands
    // the writer turns them to its own format in.
    const qint64 bytes = decodingBytes(QSize()) + area(m_pixelSize) * 4 + tiffWriterBytes;
    QByteArray tiff;
    if (area(m_pixelSize) > maxDecodedPixels || bytes > maxDecodingBytes) {
        qWarning("Image of %d x %d pixels is too large to write as TIFF", m_pixelSize.width(),
                 m_pixelSize.height());
    } else {
        try {
            const DecodeBudget::Hold hold(bytes);
            const QImage pixels = decode(QSize());
            if (!pixels.isNull()) {
                tiff.reserve(qsizetype(area(pixels.size()) * 4 + 65536));
                QBuffer buffer(&tiff);
                buffer.open(QIODevice::WriteOnly);
                QImageWriter writer(&buffer, "tiff");
                if (!writer.write(pixels)) {
                    qWarning("Image could not be written as TIFF: %s",
                             qPrintable(writer.errorString()));
                    tiff.clear();
                }
            }
        } catch (const std::bad_alloc &) {
            qWarning("Image could not be written as TIFF: out of memory");
            tiff.clear();
        }
    }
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
