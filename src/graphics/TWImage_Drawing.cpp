/*
 * Draws an image graphic: the picture, mirrored when flipped, over a fill and a rectangular
 * stroke. When the image is enclosed in a shape kind that holds pictures, everything is clipped to
 * that shape's outline, with an optional cast shadow, selection glow, focus pulse and handles.
 * drawInView sets up frame, clip and shadow and calls drawImage for the pixels. drawForDragInView
 * draws a plain version without clip, shadow or handles. A picture the document holds but has not
 * read is drawn as a placeholder.
 */
#include "graphics/TWGraphicDrawing.h"
#include "graphics/TWImage.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "render/DrawingContext.h"
#include "render/PictureDrawing.h"
#include "render/TWDrawingView.h"
#include "support/BezierPath.h"
#include "support/Image.h"

#include <QFileInfo>
#include <QPainter>

using namespace TWGraphicDrawing;

// Null unless the image is enclosed in a branch whose shape is one of four kinds and has a
// non-empty path. That path then clips the picture, and the shape's outline is stroked over it.
std::shared_ptr<BezierPath> TWImage::enclosingShapePath() const
{
    const TWMapBranch *owner = branch();
    if (!owner || !isEnclosedImage() || !owner->mainGraphic())
        return nullptr;
    // The exact kinds whose outline holds the picture; a line or a flexi
    // branch leaves it free.
    const QString kind = owner->mainGraphic()->className();
    if (kind != QLatin1String("TWCircle") && kind != QLatin1String("TWRectangle") &&
        kind != QLatin1String("TWCustomBranchShape") && kind != QLatin1String("TWCloud"))
        return nullptr;
    const std::shared_ptr<BezierPath> path = owner->mainGraphic()->bezierPath();
    return path && !path->isEmpty() ? path : nullptr;
}

void TWImage::drawImage(const DrawingContext &context)
{
    // cachedImageRep may be null. Nothing is drawn then unless the document's cached entry for the
    // file says it waits for memory.
    const std::shared_ptr<Image> picture = cachedImageRep();
    if (!picture) {
        // Held by the document but not read: memory is short now.
        const std::optional<QString> path = imageFilename();
        const TWMapsDoc *document = map() ? map()->document() : nullptr;
        if (path && document && document->cachedData().value(*path).pictureWaitsForMemory())
            PictureDrawing::drawUnread(context, bounds());
        return;
    }
    const Rect b = bounds();
    QPainter &painter = context.painter();
    DrawingContext::StateSaver saver(context);
    // Mirroring is about the centre of the bounds: translate to the centre, scale a flipped axis
    // by -1, translate back. The result is combined with the current transform and undone by the
    // state saver.
    if (flippedHorizontally() || flippedVertically()) {
        const qreal cx = b.midX(), cy = b.midY();
        QTransform mirror;
        mirror.translate(cx, cy);
        mirror.scale(flippedHorizontally() ? -1 : 1, flippedVertically() ? -1 : 1);
        mirror.translate(-cx, -cy);
        painter.setWorldTransform(mirror, true);
    }
    // The entry's name in the package is no name the user knows.
    PictureDrawing::drawImage(context, *picture, b);
}

void TWImage::drawInView(const DrawingContext &context, const TWDrawingView *view,
                         bool isSelected, const std::optional<Shadow> &shadow,
                         bool drawingSelectionShadow)
{
    const Rect b = bounds();
    const BezierPath frame = rectanglePath(b, strokeWidth());
    const std::shared_ptr<BezierPath> shape = enclosingShapePath();
    const std::optional<Shadow> cast = castShadow(*this, shadow);
    DrawingContext::StateSaver saver(context);
    QPainter &painter = context.painter();
    painter.setRenderHint(QPainter::Antialiasing, true);

    // The glow around the shape or the frame is drawn only when no shadow is cast.
    if (drawingSelectionShadow && !cast) {
        const Glow glow = imageGlow(strokeWidth(), drawsStroke(), isSelected, bool(shape));
        strokeGlow(context, shape ? *shape : frame, glow);
    }

    // The fill covers the whole bounds rectangle and the stroke follows the rectangular frame.
    // Under a shape clip, both are cut to the shape.
    const auto fillAndStroke = [&](const DrawingContext &c) {
        if (drawsFill())
            c.painter().fillRect(b.toQt(), inheritedFillColor().toQColor());
        strokeOutline(c, frame, *this);
    };
    {
        DrawingContext::StateSaver clip(context);
        if (shape)
            painter.setClipPath(shape->toQPainterPath(), Qt::IntersectClip);
        // With a shadow, fill, stroke and picture are first drawn inside the shadowed pass. The
        // selection or yellow outline follows, then fill and stroke again without shadow on top.
        if (cast) {
            context.drawWithShadow(*cast, paintedArea(b, strokeWidth()),
                                   [&](const DrawingContext &c) {
                                       fillAndStroke(c);
                                       drawImage(c);
                                   });
            if (drawingSelectionShadow) {
                if (isSelected)
                    context.strokePath(frame,
                                       SystemColors::selectedControlColor()
                                           .colorWithAlphaComponent(0.75)
                                           .toQColor(),
                                       StrokeStyle::withWidth(10));
                else
                    context.strokePath(frame, SystemColors::yellowColor().toQColor(),
                                       StrokeStyle::withWidth(2));
            }
            fillAndStroke(context);
            // Without a fill the shadowed picture is still there to see.
            if (drawsFill())
                drawImage(context);
        } else {
            fillAndStroke(context);
            drawImage(context);
        }
        // The shape's outline lies over the picture.
        if (shape) {
            // The outline uses the shape's own stroke settings, not the image's.
            const TWGraphic &main = *branch()->mainGraphic();
            strokeOutline(context, *shape, main);
        }
    }

    // A positive animation step draws a focus frame whose width depends on the step.
    if (animationStep() > 0)
        context.strokePath(frame, SystemColors::keyboardFocusIndicatorColor().toQColor(),
                           StrokeStyle::withWidth(pulseWidth(strokeWidth(), animationStep())));
    if (isSelected)
        drawHandlesInView(context, view);
}

// Drag image: no clip, shadow, glow or handles. The stroke is drawn only when the graphic draws
// one, in its inherited colour.
void TWImage::drawForDragInView(const DrawingContext &context, const TWDrawingView *view,
                                int style)
{
    const Rect b = bounds();
    DrawingContext::StateSaver saver(context);
    context.painter().setRenderHint(QPainter::Antialiasing, true);
    if (drawsFill())
        context.painter().fillRect(b.toQt(), inheritedFillColor().toQColor());
    if (drawsStroke())
        context.strokePath(rectanglePath(b, strokeWidth()), inheritedStrokeColor().toQColor());
    drawImage(context);
}
