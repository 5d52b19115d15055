/*
 * Checks DrawingContext, which paints in points on a QPainter: images are made at a chosen number
 * of pixels per point, shadows are drawn from a painting callback with positive heights pointing
 * up, and PDF pages are measured in points whatever the writer's resolution. Contexts made with
 * true as the second argument also align rectangles to device pixels and fill huge figures to
 * match the non-screen drawing of the same thing. Images are checked against stored references
 * through GoldenImage, and PDFs are searched as text for image widths and rendered back with
 * Poppler.
 */
#include "GoldenImage.h"
#include "render/DrawingContext.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <poppler-qt6.h>

namespace {

// Makes an image filled with white, sized in points, so any ink drawn later shows as a gray level
// below 255.
QImage whiteImage(Size points, qreal pixelsPerPoint = 1.0)
{
    return DrawingContext::makeImage(points, pixelsPerPoint, Qt::white);
}

// A black square at (20, 20), 20 points wide, of which only the shadow is drawn.
QImage shadowedSquare(const Shadow &shadow, qreal pixelsPerPoint = 1.0)
{
    QImage image = whiteImage(Size(80, 80), pixelsPerPoint);
    QPainter painter(&image);
    DrawingContext context(painter, false);
    const QRectF square(20, 20, 20, 20);
    context.drawShadowOnly(shadow, square,
                           [&](DrawingContext &c) { c.painter().fillRect(square, Qt::black); });
    return image;
}

TEST(DrawingContext, RoundedRectangleWithShadowMatchesReference)
{
    QImage image = whiteImage(Size(160, 110));
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        DrawingContext context(painter, false);
        const BezierPath path = BezierPath::bezierPathWithRect(Rect(20, 15, 110, 65), 12, 3);
        const auto paint = [&](DrawingContext &c) {
            c.fillPath(path, QColor(255, 214, 102));
            c.strokePath(path, QColor(40, 70, 160));
        };
        // The shadow's bounds are the path's bounds grown by 2 points each side; paint then draws
        // the figure itself over the shadow.
        context.drawWithShadow(Shadow(Size(5, -5), 5, std::nullopt),
                               path.bounds().toQt().adjusted(-2, -2, 2, 2), paint);
        paint(context);
    }
    // The image is compared with the stored reference named rounded-rect-shadow.
    EXPECT_TRUE(GoldenImage::matches(image, "rounded-rect-shadow"));

    // A second painter on the same image checks that drawWithShadow leaves its translation and
    // half opacity as they were.
    QPainter painter(&image);
    painter.translate(3, 4);
    painter.setOpacity(0.5);
    const QTransform before = painter.worldTransform();
    DrawingContext context(painter, true);
    context.drawWithShadow(Shadow(Size(2, -2), 3, std::nullopt), QRectF(5, 5, 10, 10),
                           [](DrawingContext &c) { c.painter().drawRect(5, 5, 10, 10); });
    EXPECT_EQ(painter.worldTransform(), before);
    EXPECT_EQ(painter.opacity(), 0.5);
}

TEST(DrawingContext, ShadowIsOffsetWithPositiveHeightUpAndScaledToTheDevice)
{
    const struct
    {
        Size offset;
        qreal pixelsPerPoint;
        QPoint shadowed, clear, squareOnly; // in points
    } cases[] = {
        {Size(10, -10), 1, QPoint(45, 45), QPoint(15, 15), QPoint(22, 22)},
        {Size(-10, 10), 1, QPoint(15, 15), QPoint(45, 45), QPoint(38, 38)},
        {Size(10, -10), 2, QPoint(45, 45), QPoint(15, 15), QPoint(22, 22)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pixelsPerPoint);
        const QImage image = shadowedSquare(Shadow(c.offset, 0, std::nullopt), c.pixelsPerPoint);
        const auto darkness = [&](QPoint p) {
            // Points are scaled by the pixels per point to find the pixel; darkness is 255 minus
            // its gray level.
            return 255 - qGray(image.pixel(p * int(c.pixelsPerPoint)));
        };
        // One third of black over white gives 255 / 3 = 85, within 2 for rounding.
        EXPECT_NEAR(darkness(c.shadowed), 85, 2); // black at one third opacity
        EXPECT_EQ(darkness(c.clear), 0);
        EXPECT_EQ(darkness(c.squareOnly), 0);
    }

    const Color red = Color::colorWithCalibratedRed(1, 0, 0, 1);
    // Without blur a red shadow under the square covers just its pixels: x 21 is red and x 18
    // white.
    const QImage sharp = shadowedSquare(Shadow(Size(0, 0), 0, red));
    // A blur of 6 spreads the edge: at x 20 green is about half, at x 17 lighter still but not
    // white, while the middle at x 30 stays fully red.
    const QImage blurred = shadowedSquare(Shadow(Size(0, 0), 6, red));
    EXPECT_EQ(sharp.pixel(21, 30), qRgb(255, 0, 0));
    EXPECT_EQ(sharp.pixel(18, 30), qRgb(255, 255, 255));
    EXPECT_NEAR(qGreen(blurred.pixel(20, 30)), 128, 20);
    EXPECT_LT(qGreen(blurred.pixel(17, 30)), 255);
    EXPECT_GT(qGreen(blurred.pixel(17, 30)), qGreen(blurred.pixel(20, 30)));
    EXPECT_EQ(blurred.pixel(30, 30), qRgb(255, 0, 0));

    // On a printer's 1,200 dots an inch the layer is rasterised at no more
    // than pictures are, and a blurred one no finer than its blur shows; at
    // 72 it keeps the device's pixels. A printer prints it as the screen
    // shows it.
    const struct
    {
        int dpi;
        float blur;
        qreal pixelsPerPoint; // at most, across the layer
    } printed[] = {{72, 6, 1}, {1200, 6, 1}, {72, 0.5, 1}, {1200, 0.5, 300 / 72.0}};
    for (const auto &c : printed) {
        SCOPED_TRACE(std::to_string(c.dpi) + " dpi, blur " + std::to_string(c.blur));
        const Shadow shadow(Size(10, -10), c.blur, std::nullopt);
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            DrawingContext::preparePdfWriter(writer, Size(80, 80));
            writer.setResolution(c.dpi);
            QPainter painter(&writer);
            DrawingContext context(painter, false);
            const QRectF square(20, 20, 20, 20);
            context.drawShadowOnly(shadow, square,
                                   [&](DrawingContext &d) { d.painter().fillRect(square, Qt::black); });
        }
        // Each image in the PDF declares its pixel width after /Width; the widest one bounds the
        // layer's resolution.
        const QRegularExpression widths(QStringLiteral("/Width (\\d+)"));
        int widest = 0;
        for (const QRegularExpressionMatch &m : widths.globalMatch(QString::fromLatin1(pdf)))
            widest = std::max(widest, m.captured(1).toInt());
        // The square and three blur deviations each side.
        const qreal points = 20 + 2 * (3 * c.blur / 2 + 1);
        EXPECT_GT(widest, 0);
        EXPECT_LE(widest, std::ceil(points * c.pixelsPerPoint) + 2);
        std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
        ASSERT_TRUE(document);
        document->setRenderHint(Poppler::Document::Antialiasing);
        // At 144 dpi a point is two pixels, matching the screen image drawn at 2 pixels per point
        // pixel for pixel.
        const QImage page = document->page(0)->renderToImage(144, 144);
        const QImage screen = shadowedSquare(shadow, 2);
        int worst = 0;
        // Rows 60, 80 and 100 are points 30, 40 and 50, across the shadow.
        for (const int y : {60, 80, 100})
            for (int x = 0; x < std::min(page.width(), screen.width()); ++x)
                worst = std::max(worst, std::abs(qGray(page.pixel(x, y)) - qGray(screen.pixel(x, y))));
        // At 72 dpi the page has fewer pixels than the screen drawn here; a
        // sharp edge may fall half a pixel apart.
        if (c.dpi >= 144 && c.blur > 1)
            EXPECT_LT(worst, 24) << "the printed shadow differs from the screen's";
        // Pixel (80, 80) is point (40, 40), inside the shadow's 30..50; pixel (10, 150) is point
        // (5, 75), far from square and shadow.
        EXPECT_LT(qGray(page.pixel(80, 80)), 255 - 60) << "the shadow is drawn where it falls";
        EXPECT_EQ(qGray(page.pixel(10, 150)), 255);
    }

    // A line whose bounds cover the page but which passes beside it puts no
    // picture on the page.
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        DrawingContext::preparePdfWriter(writer, Size(80, 80));
        writer.setResolution(1200);
        QPainter painter(&writer);
        DrawingContext context(painter, false);
        // Bounds of 300 points cover the 80-point page, yet the line along x + y = -100, and its
        // shadow moved 10 right and 10 down, stay outside it.
        context.drawShadowOnly(Shadow(Size(10, -10), 6, std::nullopt), QRectF(-200, -200, 300, 300),
                               [&](DrawingContext &d) {
                                   d.painter().setPen(QPen(Qt::black, 2));
                                   d.painter().drawLine(QPointF(-200, 100), QPointF(100, -200));
                               });
    }
    // No /Width means no image was put into the PDF at all.
    EXPECT_FALSE(pdf.contains("/Width")) << pdf.size();
}

TEST(DrawingContext, EveryDeviceCountsInPoints)
{
    // 10.2 points round up to 11 pixels at one pixel per point, and without a fill colour the
    // image starts transparent.
    const QImage once = DrawingContext::makeImage(Size(10.2f, 3));
    EXPECT_EQ(once.size(), QSize(11, 3));
    EXPECT_EQ(once.logicalDpiX(), 72);
    EXPECT_EQ(once.pixel(0, 0), qRgba(0, 0, 0, 0));
    QImage twice = whiteImage(Size(40, 40), 2.0);
    ASSERT_EQ(twice.size(), QSize(80, 80));
    // At 2 pixels per point the image reports 144 dots an inch.
    EXPECT_EQ(twice.logicalDpiY(), 144);
    // On this image a non-screen context counts 2 pixels per point and a screen one 1.
    EXPECT_EQ(DrawingContext::pointScale(twice, false), 2.0);
    EXPECT_EQ(DrawingContext::pointScale(twice, true), 1.0);
    {
        QPainter painter(&twice);
        DrawingContext context(painter, false);
        // The 10-point square covers pixels 0..19, so pixel 19 is black and pixel 21 white.
        painter.fillRect(QRectF(0, 0, 10, 10), Qt::black);
        EXPECT_EQ(context.devicePixelsPerPoint(), 2.0);
    }
    EXPECT_EQ(qGray(twice.pixel(19, 19)), 0);
    EXPECT_EQ(qGray(twice.pixel(21, 21)), 255);

    for (int resolution : {72, 300}) {
        SCOPED_TRACE(resolution);
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            DrawingContext::preparePdfWriter(writer, Size(200, 100));
            writer.setResolution(resolution);
            QPainter painter(&writer);
            DrawingContext context(painter, false);
            // Whatever resolution the writer is set to, the context reports 300 / 72 pixels per
            // point.
            EXPECT_NEAR(context.devicePixelsPerPoint(), 300.0 / 72.0, 1e-9)
                << "pictures are rasterised for print";
            painter.fillRect(QRectF(0, 0, 100, 100), Qt::black);
        }
        std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
        ASSERT_TRUE(document);
        std::unique_ptr<Poppler::Page> page = document->page(0);
        ASSERT_TRUE(page);
        // The page stays 200 by 100 points and the fill 100 points wide at either resolution:
        // rendered at 72 dpi, pixel 90 is inside and 110 outside.
        EXPECT_NEAR(page->pageSizeF().width(), 200, 0.5);
        EXPECT_NEAR(page->pageSizeF().height(), 100, 0.5);
        const QImage rendered = page->renderToImage(72, 72);
        EXPECT_EQ(qGray(rendered.pixel(90, 50)), 0);
        EXPECT_EQ(qGray(rendered.pixel(110, 50)), 255);
    }
}

TEST(DrawingContext, PensCarryThePlatformStrokingDefaults)
{
    // A default StrokeStyle gives a 1-wide pen with flat caps, SVG miter joins and a miter limit
    // of 10.
    const QPen plain = DrawingContext::pen(Qt::black, StrokeStyle());
    EXPECT_EQ(plain.widthF(), 1.0);
    EXPECT_EQ(plain.capStyle(), Qt::FlatCap);
    EXPECT_EQ(plain.joinStyle(), Qt::SvgMiterJoin);
    EXPECT_EQ(plain.miterLimit(), 10.0);

    const struct
    {
        float width;
        QList<float> multiples;
        QList<qreal> penDashes; // in pen widths, as Qt counts
    } cases[] = {
        {3, {3, 2, 1, 2}, {3, 2, 1, 2}},
        {2, {1, 2, 3}, {1, 2, 3, 1, 2, 3}}, // an odd pattern repeats with on and off swapped
        {0, {2, 1}, {}},                    // a hairline: dashes of zero widths would draw solid
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        StrokeStyle style = StrokeStyle::withWidth(c.width);
        style.dash = StrokeStyle::dashInWidths(c.multiples, c.width);
        const QPen pen = DrawingContext::pen(Qt::red, style);
        EXPECT_EQ(pen.widthF(), c.width);
        // A zero width is a hairline, whose pen is expected to be solid.
        if (c.width > 0)
            EXPECT_EQ(pen.dashPattern(), c.penDashes);
        else
            EXPECT_EQ(pen.style(), Qt::SolidLine);
    }

    BezierPath path;
    path.setLineWidth(5);
    path.setLineCapStyle(BezierPath::RoundLineCap);
    path.setLineJoinStyle(BezierPath::BevelLineJoin);
    // Dashes of 10 and 5 with phase 5 on a 5-wide line become 2 and 1 pen widths, and the phase 5
    // / 5 = 1.
    path.setLineDash({10, 5}, 5);
    const QPen fromPath = DrawingContext::pen(Qt::black, StrokeStyle::ofPath(path));
    EXPECT_EQ(fromPath.capStyle(), Qt::RoundCap);
    EXPECT_EQ(fromPath.joinStyle(), Qt::BevelJoin);
    EXPECT_EQ(fromPath.dashPattern(), QList<qreal>({2, 1}));
    EXPECT_EQ(fromPath.dashOffset(), 1.0);
}

TEST(DrawingContext, CenterScanRectAlignsToDevicePixels)
{
    // At zoom 2 a device pixel is half a point, so 10.3 and 10.6 land on 10.5; at zoom 1.5 the
    // edge at 1 becomes 1.5 pixels, rounds to 2, and is 4/3 in points, while the far edge 8 is 12
    // pixels and stays 8, so the width is 20/3.
    const struct
    {
        qreal zoom;
        Rect rect, aligned;
    } cases[] = {
        {1.0, Rect(10.3f, 10.6f, 7, 7), Rect(10, 11, 7, 7)},
        {1.0, Rect(-3.5f, 2.49f, 7, 7), Rect(-3, 2, 7, 7)},
        {2.0, Rect(10.3f, 10.6f, 7, 7), Rect(10.5f, 10.5f, 7, 7)},
        {1.5, Rect(1, 1, 7, 7), Rect(4.0f / 3, 4.0f / 3, 20.0f / 3, 20.0f / 3)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.zoom);
        QImage image = whiteImage(Size(40, 40));
        QPainter painter(&image);
        painter.scale(c.zoom, c.zoom);
        DrawingContext context(painter, true);
        // Both corners are compared, so a wrong size fails even when the origin is right.
        const QRectF aligned = context.centerScanRect(c.rect).toQt(), want = c.aligned.toQt();
        for (auto [got, expected] : {std::pair(aligned.topLeft(), want.topLeft()),
                                     std::pair(aligned.bottomRight(), want.bottomRight())}) {
            EXPECT_NEAR(got.x(), expected.x(), 1e-4);
            EXPECT_NEAR(got.y(), expected.y(), 1e-4);
        }
    }
}

// On screen a filled figure far larger than the view is cut to the view
// before it is filled; what shows is what the whole figure gives, for
// figures that pass the view, cover it, or lie within it, at any zoom.
TEST(DrawingContext, HugeFiguresFillTheScreenAsWhole)
{
    // Control points swing far outside the view, so the curves cross it while their ends lie 90000
    // units above and below.
    const auto taper = [](float length) {
        // A connection's tapered curve, running far past the view.
        BezierPath p;
        p.moveToPoint(Point(30, -length));
        p.curveToPoint(Point(140, length), Point(400, -length / 3), Point(-200, length / 3));
        p.lineToPoint(Point(150, length));
        p.curveToPoint(Point(36, -length), Point(-190, length / 3), Point(410, -length / 3));
        p.closePath();
        return p;
    };
    struct Case
    {
        const char *what;
        BezierPath path;
        qreal zoom;
        QPointF scroll;
    };
    const Case cases[] = {
        {"a taper through the view", taper(90000), 1.0, QPointF(0, 0)},
        {"the same zoomed and scrolled", taper(90000), 2.5, QPointF(-100, -40)},
        {"a rectangle covering the view",
         BezierPath::bezierPathWithRect(Rect(-60000, -60000, 120000, 120000), 0, 1), 1.0,
         QPointF(0, 0)},
        {"a rounded rectangle with a corner in view",
         BezierPath::bezierPathWithRect(Rect(50, 40, 90000, 90000), 20, 1), 0.5, QPointF(0, 0)},
        {"a figure within the view", BezierPath::bezierPathWithRect(Rect(20, 20, 100, 60), 12, 1),
         1.0, QPointF(0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto draw = [&](bool screen) {
            // 72 dots an inch: a point is a pixel on either kind of context.
            QImage image = whiteImage(Size(200, 150));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.translate(c.scroll);
            painter.scale(c.zoom, c.zoom);
            DrawingContext context(painter, screen);
            context.fillPath(c.path, QColor(30, 90, 200));
            return image;
        };
        // whole is the non-screen drawing of the entire figure and cut the screen drawing; they
        // are compared pixel by pixel.
        const QImage whole = draw(false), cut = draw(true);
        // At most one pixel in 500 may differ: 200 × 150 / 500 = 60.
        int differing = 0, inked = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x) {
                const QRgb a = whole.pixel(x, y), b = cut.pixel(x, y);
                inked += a != qRgb(255, 255, 255);
                // A pixel differs when any channel is off by more than 8.
                differing += std::abs(qRed(a) - qRed(b)) > 8 ||
                             std::abs(qGreen(a) - qGreen(b)) > 8 ||
                             std::abs(qBlue(a) - qBlue(b)) > 8;
            }
        // Curves flattened once more may move an edge pixel's shade.
        EXPECT_LE(differing, whole.width() * whole.height() / 500);
        // Some ink must show, so two blank images cannot pass.
        EXPECT_GT(inked, 0);
    }
}

} // namespace
