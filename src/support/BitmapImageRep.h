#pragma once

#include "platform/Geometry.h"
#include "support/TWXMLProtocol.h"
#include "support/XMLElement.h"

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QMetaType>
#include <QSize>
#include <QSizeF>
#include <memory>
#include <optional>

#include <libxml/tree.h>

// A bitmap representation: the encoded bytes as they were read (PNG, JPEG,
// TIFF, GIF or BMP), decoded only when the pixels are wanted. Copies share
// the decoded pixels. Pixels come upright, as the bytes' orientation says
// (a photo from a turned camera), and in sRGB when the bytes carry another
// colour space; sizes are those of the upright picture.
class BitmapImageRep
{
public:
    BitmapImageRep() = default;

    // Nothing when the bytes are not one of the bitmap formats above. Only
    // the header is read here; bytes that do not decode show later as a null
    // image (logged once).
    static std::optional<BitmapImageRep> imageRepWithData(const QByteArray &data);

    // The pixels of bitmap bytes, for pictures read from files that are not
    // kept as a representation (text attachments, template previews, HTML
    // exports): scaled down to fit `within` when given, else whole. Null as
    // for image(), or when the bytes are no bitmap.
    static QImage decodedImage(const QByteArray &data, QSize within = {});

    const QByteArray &data() const { return m_data; }
    // "png", "jpeg", "tiff", "gif" or "bmp".
    const QByteArray &format() const { return m_format; }
    QSize pixelSize() const { return m_pixelSize; }
    // In points: the pixels at the resolution the bytes declare, or at 72
    // dots per inch when they declare none. A 144-dpi picture is half as
    // large in points as it has pixels.
    Size size() const { return m_size; }
    // Dots per inch across and down (72 when the bytes declare none).
    QSizeF resolution() const { return m_resolution; }

    // Every decoding below keeps nothing: what is drawn keeps what it shows
    // at the size it shows it (PictureDrawing). Each stays within
    // maxDecodingBytes, counting what the decoder holds, the pixels turned to
    // 32 bits, scaled and turned upright; decodings at once on several
    // threads share that bound, but for small ones. Running out of memory
    // anywhere in one gives a null image.
    //
    // The decoded pixels, whole; a null image when the bytes do not decode or
    // the image is too large to hold in memory.
    QImage image() const;
    // The pixels at `pixels` (a format that can decodes no more), or at
    // decodableSize(pixels) when that is smaller: the caller draws them
    // scaled up. A null image as for image().
    QImage imageScaledTo(QSize pixels) const;
    // `pixels` (empty: whole), or the largest size of its shape below it
    // that decodes within the bound when it does not; empty when not even a
    // pixel does (isTooLarge).
    QSize decodableSize(QSize pixels) const;
    // Whole, or scaled down to fit `within` when it does not (never up).
    QImage imageWithin(QSize within) const;
    // Whether reading it would take more than a picture may, at any size.
    bool isTooLarge() const;
    // Whether it decodes in a moment at any size: few pixels, few bytes, a
    // colour profile of no more than quickProfileBytes. Others are decoded
    // where no window waits.
    bool isQuickToDecode() const;
    // Whether its last decoding failed for its data, not for want of memory.
    bool isDamaged() const;
    // Whether the JPEG decoder holds the whole picture's coefficients,
    // whatever size it is read at (progressive, or components apart).
    bool isReadInScans() const { return m_scanBytes > 0; }
    // The bytes when they are TIFF, else the pixels encoded as TIFF; empty
    // when they do not decode, or when the pixels and their TIFF together
    // would take more than a decoding may.
    QByteArray TIFFRepresentation() const;

    // What decoding to `pixels` takes at most, by the rule above.
    qint64 decodingBytes(QSize pixels) const;
    // What every decoding so far was counted to take, together: a decoding
    // that never ran adds nothing.
    static qint64 decodedBytesSoFar();
    // What the picture keeps besides its bytes: its colour profile and TIFF.
    qint64 keptBytes() const;
    // Pictures of no more pixels than this, in files of no more bytes, are
    // quick to decode.
    static constexpr qint64 quickPixels = 1024LL * 1024;
    static constexpr qint64 quickBytes = 4LL * 1024 * 1024;
    static constexpr qint64 quickProfileBytes = 64LL * 1024;

    // <NSBitmapImageRep> holding the <NSData> of the bitmap's bytes. Bytes in
    // another bitmap format are written as they were read, so nothing is
    // re-encoded or lost; every reader of the element accepts them.
    XMLElement freshXMLElement() const;
    static std::optional<BitmapImageRep> objectWithXMLElement(const XMLElement &element);
    void addXmlDataToNode(xmlNodePtr) const {}

    friend bool operator==(const BitmapImageRep &a, const BitmapImageRep &b)
    {
        return a.m_data == b.m_data;
    }

    // Decoding refuses images with more pixels than this.
    static constexpr qint64 maxDecodedPixels = 8192LL * 8192LL;
    // What one decoding may take: the largest image above at four bytes a
    // pixel, with what the decoder holds besides.
    static constexpr qint64 maxDecodingBytes = maxDecodedPixels * 4;
    // In megabytes; set for every image read by registerSupportTypes.
    static constexpr int decodeLimitMegabytes = int(maxDecodingBytes >> 20);

private:
    QImage decode(QSize pixels) const;

    struct Decoded;
    QByteArray m_data;
    QByteArray m_format;
    QSize m_pixelSize;
    QSizeF m_resolution{72.0, 72.0};
    Size m_size;
    QImageIOHandler::Transformations m_transformation = QImageIOHandler::TransformationNone;
    qint64 m_scanBytes = 0; // what the JPEG decoder holds at any size
    int m_bytesPerPixel = 4;   // of what the decoder makes
    bool m_interlaced = false; // a PNG whose rows come in passes
    qint64 m_restoreBytes = 0; // what a GIF's reader keeps of what a frame covers
    qint64 m_profileBytes = 0; // what a PNG's colour profile declares
    std::shared_ptr<Decoded> m_decoded;
};

Q_DECLARE_METATYPE(BitmapImageRep)
