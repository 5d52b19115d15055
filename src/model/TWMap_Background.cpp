/*
 * Holds a map's background picture: the decoded image, the path under which its bytes sit in the
 * document's cached data, and its offset, size, opacity and scale lock. setBackgroundImage is the
 * entry point. It records undo for the picture, stores the image's bytes in the document under a
 * fresh path, names that path as the file name, and sizes the background to the image.
 * backgroundImage decodes lazily from the cached bytes when only the file name is held. The width
 * and height setters keep the picture's aspect ratio while the scale lock is on.
 */
#include "model/TWMap_Private.h"
#include "model/TWMapsDoc.h"
#include "platform/Random.h"
#include "support/Image.h"

#include <cmath>

namespace {

// Each call builds a new path with a random number in the folder name and the given extension, so
// a new picture's bytes are stored under a path of their own.
QString freshBackgroundPath(const char *extension)
{
    return QStringLiteral("Images/DocumentBackground%1/ExtractedImage.%2")
        .arg(Random::next())
        .arg(QLatin1String(extension));
}

// The picture's size when it can scale the other side; a missing or empty
// picture cannot.
std::optional<Size> proportionsOf(const std::shared_ptr<Image> &picture)
{
    // The negated comparisons also reject a NaN side, which a plain "<= 0" test would let through.
    if (!picture || !(picture->size().width > 0) || !(picture->size().height > 0))
        return std::nullopt;
    return picture->size();
}

} // namespace

std::shared_ptr<Image> TWMap::backgroundImage()
{
    // Decodes only when no image is held but a file name and a document exist; bytes that fail to
    // decode leave it null, so the next call tries again.
    if (!m_backgroundImage && m_backgroundImageFilename && m_document) {
        if (const std::optional<QByteArray> data =
                m_document->pictureInCachedData(*m_backgroundImageFilename)) {
            if (std::optional<Image> image = Image::initWithData(*data))
                m_backgroundImage = std::make_shared<Image>(std::move(*image));
        }
    }
    return m_backgroundImage;
}

void TWMap::restoreBackgroundPicture(const std::shared_ptr<Image> &picture, bool locked)
{
    // The inverse captures the picture and lock as they are before this change and replays them
    // through this same method, so Undo in turn records a Redo.
    registerUndo([old = m_backgroundImage, oldLocked = m_backgroundImageScaleLocked](TWMap &m) {
        m.restoreBackgroundPicture(old, oldLocked);
    });
    m_backgroundImage = picture;
    m_backgroundImageScaleLocked = locked;
}

void TWMap::setBackgroundImage(const std::shared_ptr<Image> &image)
{
    // Compared by pointer after a lazy load, so passing the held image does nothing, while an
    // equal picture in another object still goes through every step.
    if (image == backgroundImage())
        return;
    // Every step below records its own inverse; this one brings back the
    // picture object and the lock, which no setter records. Undo runs it
    // last, after the file name, data, size and opacity are back.
    restoreBackgroundPicture(image, m_backgroundImageScaleLocked);
    if (!image) {
        setBackgroundImageFilename(std::nullopt);
    } else {
        // Only a fully transparent background is made opaque so the new picture shows; any other
        // opacity is kept.
        if (m_backgroundImageOpacity == 0.0f)
            setBackgroundImageOpacity(1.0f);
        // The new picture is already held here, so with the lock on the width setter derives the
        // image's own height and the height call then changes nothing; with it off, each call sets
        // one side.
        setBackgroundImageWidth(image->size().width);
        setBackgroundImageHeight(image->size().height);
        // Locking after sizing rescales height from width, which already matches: a 640x480 image
        // gives 640 / 640 * 480 = 480.
        setBackgroundImageScaleLocked(true);

        std::optional<QString> path;
        QByteArray data;
        // The last PDF or EPS representation found wins, and its bytes are stored in place of a
        // bitmap encoding.
        for (const ImageRepresentation &rep : image->representations()) {
            if (const auto *pdf = std::get_if<PDFImageRep>(&rep)) {
                path = freshBackgroundPath("pdf");
                data = pdf->PDFRepresentation();
            } else if (const auto *eps = std::get_if<EPSImageRep>(&rep)) {
                path = freshBackgroundPath("eps");
                data = eps->EPSRepresentation();
            }
        }
        // With no PDF or EPS representation, the image's own stored bytes are kept with their type
        // as the extension, or "tiff" when the type is empty.
        if (!path) {
            QByteArray type;
            std::tie(data, type) = image->storedData();
            path = freshBackgroundPath(type.isEmpty() ? "tiff" : type.constData());
        }
        // Without a document the bytes go nowhere, yet the file name is still set.
        if (m_document)
            m_document->setObjectInCachedData(data, *path);
        setBackgroundImageFilename(path);
        // The file name setter forgets the picture; this is the one it names.
        m_backgroundImage = image;
    }
    // Named last: the steps above name their own actions on the way.
    nameUndoAction("Change background image");
}

std::optional<QByteArray> TWMap::backgroundImageData() const
{
    if (!m_backgroundImageFilename || !m_document)
        return std::nullopt;
    return m_document->pictureInCachedData(*m_backgroundImageFilename);
}

void TWMap::setBackgroundImageData(const std::optional<QByteArray> &data)
{
    // Bytes that are absent or fail to decode clear the background, the same as
    // setBackgroundImage(nullptr).
    std::optional<Image> image = data ? Image::initWithData(*data) : std::nullopt;
    setBackgroundImage(image ? std::make_shared<Image>(std::move(*image)) : nullptr);
}

void TWMap::setBackgroundImageOffsetX(float x)
{
    // Offsets are kept whole: the fraction is dropped toward zero, so 12.7 gives 12 and -3.9 gives
    // -3, and a value with the same whole part as the current offset changes nothing.
    const float whole = std::trunc(x);
    if (whole != std::trunc(m_backgroundImageOffset.x))
        setBackgroundImageOffset(Point(whole, m_backgroundImageOffset.y));
}

void TWMap::setBackgroundImageOffsetY(float y)
{
    const float whole = std::trunc(y);
    if (whole != std::trunc(m_backgroundImageOffset.y))
        setBackgroundImageOffset(Point(m_backgroundImageOffset.x, whole));
}

void TWMap::setBackgroundImageWidth(float width)
{
    if (std::trunc(width) == std::trunc(m_backgroundImageSize.width))
        return;
    // With the lock on and a usable picture the height follows the width: a 200x100 picture set to
    // width 300 gives 300 / 200 * 100 = 150; otherwise the height is kept.
    float height = m_backgroundImageSize.height;
    if (const std::optional<Size> picture = proportionsOf(backgroundImage());
        picture && m_backgroundImageScaleLocked)
        height = width / picture->width * picture->height;
    setBackgroundImageSize(Size(width, height));
}

void TWMap::setBackgroundImageHeight(float height)
{
    if (std::trunc(height) == std::trunc(m_backgroundImageSize.height))
        return;
    // Mirror of the width setter: a 200x100 picture set to height 50 gives width 50 / 100 * 200 =
    // 100.
    float width = m_backgroundImageSize.width;
    if (const std::optional<Size> picture = proportionsOf(backgroundImage());
        picture && m_backgroundImageScaleLocked)
        width = height / picture->height * picture->width;
    setBackgroundImageSize(Size(width, height));
}

void TWMap::setBackgroundImageScaleLocked(bool locked)
{
    if (locked == m_backgroundImageScaleLocked)
        return;
    m_backgroundImageScaleLocked = locked;
    // The flag is set directly with no undo step of its own; unlocking changes no size, while
    // locking snaps the height to the picture's proportions at the current width.
    if (!locked)
        return;
    if (const std::optional<Size> picture = proportionsOf(backgroundImage())) {
        const float width = m_backgroundImageSize.width;
        setBackgroundImageSize(Size(width, width / picture->width * picture->height));
    }
}
