#include "CanvasTestSupport.h"

#include "graphics/TWConnectionGraphic.h"
#include "graphics/TWRectangle.h"
#include "mapdrawing/TWMap_Drawing.h"
#include "render/DrawingContext.h"
#include "support/Shadow.h"

#include <QDir>
#include <QScrollBar>

using namespace CanvasTest;

// The map at several zooms. With THINKWEB_CANVAS_SHOTS naming a folder, the
// pictures are written there to be looked at.
class CanvasDrawing : public CanvasFixture
{
protected:
    CanvasDrawing()
    {
        shape = TWGraphic::make<TWRectangle>(Rect(100, 60, 80, 40));
        boxed = TWMapBranch::createWithGraphic(shape, root.get(), map.get());
        boxed->enclosedTextArea()->setString(QStringLiteral("boxed"));
        shape->setInheritsFill(false);
        shape->setDrawsFill(true);
        shape->setFillColor(Color::colorWithCalibratedRed(0, 0, 1));
        settle();
    }
    void keep(const QImage &image, const QString &name)
    {
        const QString folder = qEnvironmentVariable("THINKWEB_CANVAS_SHOTS");
        if (!folder.isEmpty() && QDir().mkpath(folder))
            image.save(QDir(folder).filePath(name));
    }
    std::shared_ptr<TWRectangle> shape;
    std::shared_ptr<TWMapBranch> boxed;
};

TEST_F(CanvasDrawing, TheZoomScalesThePicture)
{
    for (float zoom : {50.0f, 100.0f, 200.0f}) {
        map->setZoomAmount(zoom);
        view.mapGeometryDidChange();
        view.horizontalScrollBar()->setValue(0);
        view.verticalScrollBar()->setValue(0);
        const QImage image = view.renderVisibleImage();
        keep(image, QStringLiteral("canvas-%1.png").arg(int(zoom)));
        const qreal z = zoom / 100.0;
        // Inside the blue shape, left of its label; and empty canvas beside it.
        const QColor inside = image.pixelColor(QPoint(int(104 * z), int(64 * z)));
        const QColor outside = image.pixelColor(QPoint(int(90 * z), int(64 * z)));
        EXPECT_EQ(inside.rgb(), QColor(Qt::blue).rgb()) << zoom;
        EXPECT_EQ(outside.rgb(), QColor(Qt::white).rgb()) << zoom;
    }
}

TEST_F(CanvasDrawing, RubberBandAndSelectionShowOverTheMap)
{
    view.setRubberbandRect(Rect(20, 20, 40, 40));
    QImage image = render(Rect(0, 0, 200, 200));
    const QColor band = image.pixelColor(QPoint(40, 40));
    EXPECT_NE(band.rgb(), QColor(Qt::white).rgb());
    EXPECT_GT(band.blue(), band.green());

    view.setRubberbandRect(Rect());
    image = render(Rect(0, 0, 200, 200));
    EXPECT_EQ(image.pixelColor(QPoint(40, 40)).rgb(), QColor(Qt::white).rgb());
}

// A connection longer than a screen, dashed, shadowed, or glowing with its
// selected branch: the canvas shows the part in view as the whole drawing
// of the map does, effect and all.
TEST_F(CanvasDrawing, ALongConnectionShowsItsDashesShadowAndGlowInView)
{
    map->setShowShadows(true);
    // A child's connection: the central branch's own are never dashed.
    const auto near = newBranch(root.get(), Rect(450, 300, 60, 30), QStringLiteral("near"));
    const auto far = newBranch(near.get(), Rect(1800, 1350, 80, 40), QStringLiteral("far"));
    settle();
    ASSERT_TRUE(far->connectionGraphic());
    // The connection as it stands (an edit may make it again), and the
    // child's line, whose width and shadow it follows.
    const auto line = [&]() -> TWGraphic & { return *far->connectionGraphic(); };
    const auto both = [&](const std::function<void(TWGraphic &)> &set) {
        set(line());
        set(*far->mainGraphic());
    };
    both([](TWGraphic &g) {
        g.setInheritsStroke(false);
        g.setDrawsStroke(true);
        g.setStrokeWidth(4);
        g.setStrokeColor(Color::colorWithCalibratedRed(0.1, 0.2, 0.6));
    });
    settle();
    ASSERT_TRUE(line().bezierPath());
    const QPainterPath shape = line().bezierPath()->toQPainterPath();
    const QRectF extent = shape.controlPointRect();
    ASSERT_GT(std::max(extent.width(), extent.height()), 1100);
    // Its middle, both ends far out of the area.
    const QPointF middle = extent.center();
    const Rect area(float(middle.x() - 150), float(middle.y() - 100), 300, 200);

    const auto wholeDrawing = [&] {
        QImage image(int(area.width()), int(area.height()), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(-area.x(), -area.y());
        painter.setClipRect(area.toQt());
        const DrawingContext context(painter, true);
        TWMapDrawing::drawMapInRect(context, *map, area,
                                    {.drawSelection = true, .drawLinkLines = false});
        return image;
    };
    // Pixels of `a` that are painted, and those `b` paints otherwise.
    const auto compare = [](const QImage &a, const QImage &b) {
        int ink = 0, differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                ink += qAlpha(p) != 0 && (p | 0xff000000) != 0xffffffff;
                differing += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q)),
                                       std::abs(qAlpha(p) - qAlpha(q))}) > 48;
            }
        return std::pair{ink, differing};
    };
    const QImage plain = wholeDrawing();

    const struct
    {
        const char *kind;
        std::function<void(bool)> set;
    } cases[] = {
        {"dashed", [&](bool on) { both([on](TWGraphic &g) { g.setStrokeStyle(on ? 3 : 1); }); }},
        {"shadowed",
         [&](bool on) {
             both([on](TWGraphic &g) {
                 g.setInheritsShadow(false);
                 g.setDrawsShadow(on);
                 g.setShadow(Shadow(Size(8, -8), 2, Color::colorWithCalibratedRed(0.9, 0.1, 0.1)));
             });
         }},
        {"glowing", [&](bool on) { select(on ? QList{far} : QList<std::shared_ptr<TWMapBranch>>{}); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        c.set(true);
        settle();
        const QImage whole = wholeDrawing();
        const QImage shown = render(area);
        keep(shown, QStringLiteral("long-%1.png").arg(QLatin1String(c.kind)));
        // The effect shows in the whole drawing of this part.
        const auto [ink, changed] = compare(whole, plain);
        EXPECT_GT(ink, 500);
        EXPECT_GT(changed, ink / 5);
        // And the canvas shows it as well.
        EXPECT_LE(compare(whole, shown).second, ink / 100);
        c.set(false);
        settle();
    }
}
