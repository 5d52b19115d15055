/*
 * Builds images from single representations, computes sizes and centred rectangles that fit a
 * picture into a box with its aspect ratio kept, and paints scaled or mirrored, faded copies of
 * QImages. sizeScaledToFit is the shared core: scaleToSize, the drawing rectangle and
 * imageScaledToSize all go through it. Separately, dropSize caps a dropped picture's longer side
 * at DropSizeLimit, and visibleSize then lifts any positive side to VisibleSideMinimum.
 */
#include "interface/ImageExtensions.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace ImageExtensions {

std::optional<Image> imageWithRepresentation(const ImageRepresentation *representation)
{
    if (!representation)
        return std::nullopt;
    Image image;
    image.addRepresentation(*representation);
    // std::visit asks whichever alternative the representation holds for its size, so every
    // alternative must offer size().
    image.setSize(std::visit([](const auto &rep) { return rep.size(); }, *representation));
    return image;
}

QSizeF sizeScaledToFit(const QSizeF &imageSize, const QSizeF &size)
{
    // This guard avoids dividing by zero; a zero or negative side returns the size unchanged.
    if (imageSize.width() <= 0 || imageSize.height() <= 0)
        return imageSize;
    // The smaller ratio makes the picture fit both ways. For example, 200×100 into 50×50 gives s =
    // min(0.25, 0.5) = 0.25, so 50×25; 10×20 into 100×100 gives s = 5, so 50×100.
    const qreal s = std::min(size.width() / imageSize.width(), size.height() / imageSize.height());
    return QSizeF(imageSize.width() * s, imageSize.height() * s);
}

void scaleToSize(Image &image, const QSizeF &size)
{
    image.setScalesWhenResized(true);
    image.setSize(Size::fromQt(sizeScaledToFit(image.size().toQt(), size)));
}

QRectF drawinigRectForImageScaledToSize(const QSizeF &imageSize, const QSizeF &size)
{
    const QSizeF scaled = sizeScaledToFit(imageSize, size);
    // The leftover space is split evenly. For example, 50×25 in 50×50 gives the rectangle (0,
    // 12.5, 50, 25).
    return QRectF((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2,
                  scaled.width(), scaled.height());
}

QImage imageScaledToSize(const QImage &image, const QSizeF &size)
{
    // Expanding to at least 1×1 keeps a zero size from making a null image, and the transparent
    // fill clears the margins around the drawn picture.
    QImage result(size.toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    if (image.isNull())
        return result;
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(drawinigRectForImageScaledToSize(image.size(), size), image);
    return result;
}

QImage reflectionImage(const QImage &image, qreal fraction)
{
    QImage result(image.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    if (image.isNull())
        return result;
    const qreal h = image.height();
    QPainter painter(&result);
    // The gradient starts at the mirrored picture's top edge (its foot).
    QLinearGradient gradient(0, 0, 0, h * fraction);
    gradient.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.5));
    gradient.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    painter.fillRect(QRectF(0, 0, image.width(), h * fraction), gradient);
    // SourceIn keeps the gradient's alpha as a mask, so the mirrored picture shows only under the
    // gradient band. For example, with h = 100 and fraction 0.5, rows 0 to 50 fade from half
    // opacity to none, and the rows below stay empty.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.drawImage(0, 0, image.mirrored(false, true));
    return result;
}

Size visibleSize(Size size)
{
    // A side of no length is a size not known, left for the picture to give.
    const auto side = [](float length) {
        // With the minimum at 4, a side of 1 becomes 4 and a side of 0 stays 0.
        return length > 0 ? std::max(length, VisibleSideMinimum) : length;
    };
    return Size(side(size.width), side(size.height));
}

Size dropSize(Size size, bool keepSize)
{
    // For example, 600×30 gives 120×6; 1200×20 gives 120×2, which visibleSize lifts to 120×4;
    // 240×240 falls to the second branch and gives 120×120.
    if (keepSize || (size.width <= DropSizeLimit && size.height <= DropSizeLimit))
        return size;
    // The longer side becomes the limit exactly; the shorter one stays seen.
    if (size.width > size.height)
        return visibleSize(Size(DropSizeLimit, size.height * DropSizeLimit / size.width));
    return visibleSize(Size(size.width * DropSizeLimit / size.height, DropSizeLimit));
}

void scaleForAttachedGraphic(Image &image, bool keepSize)
{
    image.setScalesWhenResized(true);
    image.setSize(dropSize(image.size(), keepSize));
}

void scaleForEnclosedGraphic(Image &image, bool keepSize)
{
    // An enclosed graphic gets exactly the attached graphic's sizing.
    scaleForAttachedGraphic(image, keepSize);
}

} // namespace ImageExtensions
