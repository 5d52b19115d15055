/*
 * Makes images from raw bytes and answers questions about them through their representation list.
 * initWithData asks the bitmap, PDF and EPS readers in that order and keeps the first that accepts
 * the bytes as the only representation, together with the bytes, their type and the size it
 * reports. toQImage, TIFFRepresentation and storedData each use the first bitmap in the list, so
 * adding or removing representations changes what they return. Equality compares every field,
 * including the drawing flags.
 */
#include "support/Image.h"

#include <QtDebug>

std::optional<Image> Image::initWithData(const QByteArray &data)
{
    Image image;
    // The first reader that accepts the bytes wins, and the bitmap readers are asked first, so
    // their format name becomes the data type.
    if (std::optional<BitmapImageRep> bitmap = BitmapImageRep::imageRepWithData(data)) {
        image.m_dataType = bitmap->format();
        image.m_size = bitmap->size();
        image.m_representations.append(std::move(*bitmap));
    } else if (std::optional<PDFImageRep> pdf = PDFImageRep::imageRepWithData(data)) {
        image.m_dataType = "pdf";
        image.m_size = pdf->size();
        image.m_representations.append(std::move(*pdf));
    } else if (std::optional<EPSImageRep> eps = EPSImageRep::imageRepWithData(data)) {
        image.m_dataType = "eps";
        image.m_size = eps->size();
        image.m_representations.append(std::move(*eps));
    } else {
        return std::nullopt;
    }
    // The source bytes are kept only once some reader has accepted them; a failed read returns
    // nothing and no partly filled image.
    image.m_data = data;
    return image;
}

void Image::addRepresentation(const ImageRepresentation &rep)
{
    m_representations.append(rep);
}

void Image::removeRepresentation(int index)
{
    // An index outside the list is ignored rather than treated as an error.
    if (index >= 0 && index < m_representations.size())
        m_representations.removeAt(index);
}

QImage Image::toQImage(QSize within) const
{
    for (const ImageRepresentation &rep : m_representations)
        if (const BitmapImageRep *bitmap = std::get_if<BitmapImageRep>(&rep))
            return bitmap->imageWithin(within);
    return {};
}

std::pair<QByteArray, QByteArray> Image::storedData() const
{
    // A page description is handed back exactly as it was read, whatever representations were
    // added or removed since.
    if (m_dataType == "pdf" || m_dataType == "eps")
        return {m_data, m_dataType};
    // A bitmap keeps the bytes it was read from: their TIFF would hold the
    // whole picture decoded, made while the caller waits.
    for (const ImageRepresentation &rep : m_representations) {
        if (const BitmapImageRep *bitmap = std::get_if<BitmapImageRep>(&rep)) {
            if (!bitmap->data().isEmpty())
                return {bitmap->data(), bitmap->format()};
            // Only the first bitmap is considered; when it holds no bytes of its own, the TIFF
            // below is made from that same bitmap.
            break;
        }
    }
    const QByteArray tiff = TIFFRepresentation();
    if (!tiff.isEmpty())
        return {tiff, "tiff"};
    // Reached when no bitmap gave TIFF; with no source bytes either, there is nothing to keep.
    if (m_data.isEmpty())
        return {};
    return {m_data, m_dataType};
}

QByteArray Image::TIFFRepresentation() const
{
    for (const ImageRepresentation &rep : m_representations)
        if (const BitmapImageRep *bitmap = std::get_if<BitmapImageRep>(&rep))
            return bitmap->TIFFRepresentation();
    return {};
}

bool operator==(const Image &a, const Image &b)
{
    return a.m_data == b.m_data && a.m_dataType == b.m_dataType && a.m_size == b.m_size &&
           a.m_representations == b.m_representations &&
           a.m_backgroundColor == b.m_backgroundColor && a.m_name == b.m_name &&
           a.m_cacheDepthMatchesImageDepth == b.m_cacheDepthMatchesImageDepth &&
           a.m_cacheMode == b.m_cacheMode && a.m_isCachedSeparately == b.m_isCachedSeparately &&
           a.m_isDataRetained == b.m_isDataRetained && a.m_isFlipped == b.m_isFlipped &&
           a.m_matchesOnMultipleResolution == b.m_matchesOnMultipleResolution &&
           a.m_prefersColorMatch == b.m_prefersColorMatch &&
           a.m_scalesWhenResized == b.m_scalesWhenResized &&
           a.m_usesEPSOnResolutionMismatch == b.m_usesEPSOnResolutionMismatch;
}
