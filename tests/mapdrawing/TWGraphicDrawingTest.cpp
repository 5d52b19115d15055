/*
 * Tests how graphics draw: shapes of each kind, connections, text areas and pictures, with their
 * shadows, selection glows, handles and outline styles. The fixture turns on shadows for the map,
 * gives each branch's shape its own fill, outline and kShadow through giveLook, and stores picture
 * bytes in the document under an "Images/" path that a TWImage then names. Each test renders into
 * a white QImage through render, which draws off the screen, or through its own DrawingContext. It
 * then compares the result with a golden image or probes chosen pixels. EditingView lets a test
 * mark one text area as under edit, which changes how that label is drawn.
 */
#include "BranchTestSupport.h"
#include "GoldenImage.h"
#include "PictureTestData.h"
#include "graphics/TWCircle.h"
#include "graphics/TWCloud.h"
#include "graphics/TWCustomBranchShape.h"
#include "graphics/TWCustomBranchShapeDefinition.h"
#include "graphics/TWGraphicDrawing.h"
#include "graphics/TWImage.h"
#include "graphics/TWLine.h"
#include "graphics/TWRectangle.h"
#include "render/DrawingContext.h"
#include "render/PictureDrawing.h"
#include "render/TWDrawingView.h"
#include "render/TWTextLayout.h"
#include "support/Font.h"

#include <QPainter>
#include <QUrl>

using namespace BranchTest;
using namespace PictureTestData;

namespace {

// A drawing view whose editingTextArea answers with whatever the test stores in `editing`, so one
// label can be drawn as if its editor were open.
class EditingView : public TWDrawingView
{
public:
    // Null means no text area is under edit; the text-area test points it at a branch label before
    // drawing.
    const TWTextArea *editing = nullptr;
    const TWTextArea *editingTextArea() const override { return editing; }
};

// One shadow, offset (4, -4) with blur 4 and the third argument left empty, shared by every
// graphic giveLook styles and by the EPS picture.
const Shadow kShadow(Size(4, -4), 4, std::nullopt);

class GraphicDrawingTest : public BranchFixture
{
protected:
    // Without this the shadows set by giveLook would not appear in the rendered images.
    GraphicDrawingTest() { map->setShowShadows(true); }

    // A branch under `parent` whose shape is `shape`, filled and outlined in
    // colours of its own and casting kShadow.
    std::shared_ptr<TWMapBranch> branchWith(const std::shared_ptr<TWGraphic> &shape,
                                            TWMapBranch *parent, const QColor &fill)
    {
        // A null parent hangs the new branch under the root.
        auto branch = TWMapBranch::createWithGraphic(shape, parent ? parent : root.get(), map.get());
        giveLook(*shape, fill);
        return branch;
    }
    // Clears each inherits flag next to its own value, so the fill, outline of width 2 and kShadow
    // set here are the ones the graphic carries.
    static void giveLook(TWGraphic &graphic, const QColor &fill)
    {
        graphic.setInheritsFill(false);
        graphic.setFillColor(Color::fromQColor(fill));
        graphic.setInheritsStroke(false);
        graphic.setStrokeColor(Color::colorWithCalibratedRed(0.15, 0.25, 0.55));
        graphic.setStrokeWidth(2);
        graphic.setDrawsShadow(true);
        graphic.setInheritsShadow(false);
        graphic.setShadow(kShadow);
    }
    // The picture's bytes in the package, shown by `image`.
    void givePicture(TWImage &image, const QByteArray &bytes, const QString &name)
    {
        // The bytes go into the document's cached data under "Images/<name>", and the image refers
        // to them only by that path; pointing an image at a path never stored leaves it without
        // picture data.
        const QString path = QStringLiteral("Images/") + name;
        document->setObjectInCachedData(bytes, path);
        image.setImageFilename(path);
    }
    // A picture enclosed in `branch`'s shape, filling its bounds.
    std::shared_ptr<TWImage> enclose(TWMapBranch &branch, const QByteArray &bytes,
                                     const QString &name)
    {
        branch.setTextRelativePosition(2);
        // The picture takes the shape's current bounds, so it covers the whole shape.
        auto image = TWGraphic::make<TWImage>(branch.mainGraphic()->bounds());
        branch.setEnclosedImage(image);
        // Both links are made: the branch holds the image, and the image knows its branch.
        image->setBranch(&branch);
        givePicture(*image, bytes, name);
        return image;
    }
    // Renders at scale 1.0 on white with text antialiasing; the false second argument of
    // DrawingContext is the to-screen flag, so these renders draw as off the screen.
    static QImage render(Size size, const std::function<void(const DrawingContext &)> &draw)
    {
        QImage image = DrawingContext::makeImage(size, 1.0, Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        DrawingContext context(painter, false);
        draw(context);
        return image;
    }
    // Drawn as the branch drawing draws it: with its shadow and the glow.
    void draw(const DrawingContext &c, TWGraphic &g, bool selected, bool glow = true)
    {
        // Passes the graphic's inherited shadow, so a shadow set with inheriting switched off is
        // the one drawn; the glow is on unless a caller turns it off.
        g.drawInView(c, &view, selected, g.inheritedShadow(), glow);
    }

    EditingView view;
};

// Each channel above 245 counts as white, so faint antialiasing at an edge still reads as page.
bool isWhite(QRgb p)
{
    return qRed(p) > 245 && qGreen(p) > 245 && qBlue(p) > 245;
}

TEST_F(GraphicDrawingTest, ShapesOfEveryKindWithShadowGlowAndHandles)
{
    // A hexagon inside a 40 by 20 box, registered globally under "hexagon" and unregistered again
    // before the pixel checks so later tests do not see it.
    BezierPath hexagon;
    hexagon.moveToPoint({0, 10});
    hexagon.lineToPoint({10, 0});
    hexagon.lineToPoint({30, 0});
    hexagon.lineToPoint({40, 10});
    hexagon.lineToPoint({30, 20});
    hexagon.lineToPoint({10, 20});
    hexagon.closePath();
    TWCustomBranchShapeDefinition::registerDefinition(
        std::make_shared<TWCustomBranchShapeDefinition>("hexagon", hexagon));

    auto rectangle = TWGraphic::make<TWRectangle>(Rect(20, 20, 100, 50));
    // Corner mode 1, the same mode the picture test uses for its rounded rectangle.
    rectangle->setCornerMode(1);
    auto oval = TWGraphic::make<TWCircle>(Rect(150, 20, 100, 60));
    auto line = TWGraphic::make<TWLine>(Rect(280, 30, 100, 40));
    auto cloud = TWGraphic::make<TWCloud>(Rect(410, 20, 90, 50));
    auto custom = TWGraphic::make<TWCustomBranchShape>(Rect(530, 20, 80, 60));
    custom->setShapeName(QStringLiteral("hexagon"));
    branchWith(rectangle, nullptr, QColor(255, 214, 102));
    branchWith(oval, nullptr, QColor(160, 220, 160));
    branchWith(line, nullptr, QColor(200, 200, 255));
    branchWith(cloud, nullptr, QColor(230, 180, 230));
    branchWith(custom, nullptr, QColor(250, 170, 120));
    // Style 3 is the style the line-style test finds dashed on shapes and child connections.
    oval->setStrokeStyle(3);
    line->setStrokeWidth(3);
    cloud->setStrokeStyle(5);
    custom->setStrokeStyle(8);

    // Below: a branch and its child with the connections between them, the
    // child pulsing as a link target, and the root (a graphic without an
    // outline) selected.
    root->mainGraphic()->setBounds(Rect(500, 170, 100, 40));
    auto parentShape = TWGraphic::make<TWRectangle>(Rect(40, 150, 90, 40));
    auto a = branchWith(parentShape, nullptr, QColor(255, 240, 200));
    auto childShape = TWGraphic::make<TWCircle>(Rect(240, 140, 80, 60));
    auto b = branchWith(childShape, a.get(), QColor(200, 230, 255));
    // Connection bounds are refreshed after both branches are placed, so each connection spans the
    // shapes it joins.
    a->connectionGraphic()->updateBounds();
    b->connectionGraphic()->updateBounds();
    // Step 3 of the pulse; in GlowAndPulseWidths, pulseWidth(2, 3) gives 2 + 1.5 = 3.5 for an
    // outline of 2.
    childShape->drawWithAnimationStep(3);
    settle();
    // Clearing undo after setup means canUndo below can only turn true through something the
    // drawing did.
    undo->removeAllActions();

    // Created just before drawing, so it records only notifications sent while rendering.
    Recorder recorder;
    const QImage image = render(Size(630, 230), [&](const DrawingContext &c) {
        const std::shared_ptr<TWGraphic> shapes[] = {rectangle, oval, line, cloud, custom};
        for (const auto &shape : shapes)
            draw(c, *shape, true);
        // The title connection is drawn without glow and the child's connection with it.
        draw(c, *a->connectionGraphic(), false, false);
        draw(c, *b->connectionGraphic(), false, true);
        draw(c, *parentShape, false, false);
        draw(c, *childShape, false, false);
        draw(c, *root->mainGraphic(), true, true);
    });
    EXPECT_TRUE(GoldenImage::matches(image, "graphic-shapes"));
    // Drawing reads the model and changes nothing in it.
    EXPECT_TRUE(recorder.notifications.isEmpty()) << recorder.names().join(' ').toStdString();
    // The dash pattern and join style used to stroke must not be left on the graphics' stored
    // paths.
    EXPECT_FALSE(undo->canUndo());
    EXPECT_TRUE(rectangle->bezierPath()->lineDashPattern().isEmpty());
    EXPECT_EQ(oval->bezierPath()->lineJoinStyle(), BezierPath::MiterLineJoin);
    TWCustomBranchShapeDefinition::unregisterDefinition(QStringLiteral("hexagon"));

    // Style 8 fills without an outline: the fill reaches the edge of the
    // hexagon, where the glow shows instead of the outline.
    EXPECT_TRUE(isNear(image.pixel(570, 50), qRgb(250, 170, 120), 8));
    // A graphic without an outline shows only its handles.
    EXPECT_TRUE(isWhite(image.pixel(590, 180)));
    // The root's bounds start at (500, 170), where a corner handle lies, while (590, 180) inside
    // it stays white.
    EXPECT_FALSE(isWhite(image.pixel(500, 170)));
    // The plain line offers only its side handles.
    EXPECT_TRUE(isWhite(image.pixel(280, 30)));
    // The line's bounds run from y 30 to 70, so (280, 50) is its left side handle while the corner
    // (280, 30) has none.
    EXPECT_FALSE(isWhite(image.pixel(280, 50)));
}

TEST_F(GraphicDrawingTest, HandlesFollowTheKnobMaskAndNeedAView)
{
    // Mask 2 + 256 sets bits 1 and 8, so only knobs 1 and 8 are expected to show a handle.
    struct CornerKnobs : TWRectangle
    {
        int knobMask() const override { return 2 + 256; }
    };
    auto shape = std::make_shared<CornerKnobs>();
    shape->initWithBounds(Rect(20, 20, 60, 40));
    // With neither outline nor fill, every non-white pixel comes from a handle.
    shape->setDrawsStroke(false);
    shape->setDrawsFill(false);

    const auto handles = [&](const TWDrawingView *v) {
        return render(Size(100, 80), [&](const DrawingContext &c) {
            shape->drawInView(c, v, true, std::nullopt, false);
        });
    };
    const QImage shown = handles(&view);
    for (int knob = 1; knob <= 8; ++knob) {
        const Point p = shape->knobPoint(knob);
        EXPECT_EQ(!isWhite(shown.pixel(int(p.x), int(p.y))), knob == 1 || knob == 8) << knob;
    }
    // Half the handle colour over the white page inside the handle.
    const QColor handle = shape->handleColor().toQColor();
    // Averages a channel with white: a channel of 0 gives (0 + 255) / 2 = 127.
    const auto half = [](int c) { return (c + 255) / 2; };
    EXPECT_TRUE(isNear(shown.pixel(20, 20),
                       qRgb(half(handle.red()), half(handle.green()), half(handle.blue())), 12));
    // Drawn without a view, even the selected shape shows no handles at either corner.
    const QImage offScreen = handles(nullptr);
    EXPECT_TRUE(isWhite(offScreen.pixel(20, 20)));
    EXPECT_TRUE(isWhite(offScreen.pixel(80, 60)));
}

TEST_F(GraphicDrawingTest, LineStylesDashOutlinesButNotTitleConnectionsOrDragImages)
{
    auto a = branchWith(TWGraphic::make<TWRectangle>(Rect(20, 20, 80, 40)), nullptr,
                        QColor(255, 255, 255));
    auto b = branchWith(TWGraphic::make<TWRectangle>(Rect(200, 30, 80, 40)), a.get(),
                        QColor(255, 255, 255));
    a->connectionGraphic()->updateBounds();
    b->connectionGraphic()->updateBounds();
    settle();
    const struct
    {
        const char *name;
        TWGraphic *graphic;
        bool drag, dashed;
    } cases[] = {
        {"shape", a->mainGraphic().get(), false, true},
        {"child connection", b->connectionGraphic().get(), false, true},
        {"title connection", a->connectionGraphic().get(), false, false},
        {"drag image", a->mainGraphic().get(), true, false},
    };
    for (const auto &c : cases) {
        // Sets the style and renders the graphic unselected with no view, either normally or as a
        // drag image; the style stays set after the render.
        const auto drawn = [&](int style) {
            c.graphic->setStrokeStyle(style);
            return render(Size(420, 260), [&](const DrawingContext &context) {
                if (c.drag)
                    c.graphic->drawForDragInView(context, nullptr, 0);
                else
                    c.graphic->drawInView(context, nullptr, false, std::nullopt, false);
            });
        };
        const QImage solid = drawn(1);
        // The solid render must differ from an empty canvas, so a case that draws nothing cannot
        // pass by matching its dashed render.
        EXPECT_NE(solid, render(Size(420, 260), [](const DrawingContext &) {})) << c.name;
        // Style 3 must change the image exactly where dashing applies: shapes and child
        // connections, not title connections or drag images.
        EXPECT_EQ(drawn(3) != solid, c.dashed) << c.name;
    }
}

TEST_F(GraphicDrawingTest, UnusableStrokeWidthsStillDrawTheFill)
{
    auto shape = TWGraphic::make<TWRectangle>(Rect(20, 20, 60, 40));
    auto branch = branchWith(shape, nullptr, QColor(0, 128, 0));
    // Step 4 adds the pulse to each render as well.
    shape->drawWithAnimationStep(4);
    const float widths[] = {std::nanf(""), INFINITY, -3, 0, 5000};
    // NaN fails `width >= 100`, so it is still checked for a green middle; only 5000 is skipped.
    for (float width : widths) {
        shape->setStrokeWidth(width);
        const QImage image = render(Size(100, 80), [&](const DrawingContext &c) {
            draw(c, *shape, true);
            // The drag image is drawn over the normal drawing, and it must also leave the middle
            // green.
            shape->drawForDragInView(c, &view, 0);
        });
        // A wide outline covers the fill; any other leaves its middle green.
        if (!(width >= 100)) {
            EXPECT_TRUE(isNear(image.pixel(50, 40), qRgb(0, 128, 0), 4)) << width;
        }
    }
}

TEST(GraphicDrawing, GlowAndPulseWidths)
{
    using namespace TWGraphicDrawing;
    // Each Glow is compared whole as {alpha, width, flag}; in the table a selected graphic gets
    // alpha 0.5 and the flag set, and a thick outline of 4 widens the selected shape glow from 4
    // to 5.
    const struct
    {
        const char *name;
        Glow glow, expected;
    } glows[] = {
        {"attached, selected, outlined", shapeGlow(2, true, true), {0.5, 4, true}},
        {"attached, selected, no outline", shapeGlow(2, false, true), {0.5, 4, true}},
        {"attached, selected, thick outline", shapeGlow(4, true, true), {0.5, 5, true}},
        {"branch shape, outlined", shapeGlow(2, true, false), {0.8, 7, false}},
        {"branch shape, no outline", shapeGlow(2, false, false), {0.8, 6, false}},
        {"text, selected", textAreaGlow(2, true, true), {0.5, 4, true}},
        {"text, selected, no outline", textAreaGlow(1, false, true), {0.5, 4, true}},
        {"text of a selected branch", textAreaGlow(1, true, false), {1.0, 6, false}},
        {"text of a selected branch, no outline", textAreaGlow(1, false, false), {1.0, 2, false}},
        {"picture in a shape, selected", imageGlow(2, true, true, true), {0.5, 6, true}},
        {"picture in a shape", imageGlow(2, true, false, true), {1.0, 7, false}},
        {"picture in a shape, no outline", imageGlow(2, false, true, true), {0.5, 6, true}},
        {"free picture, selected", imageGlow(2, true, true, false), {0.5, 5, true}},
        {"free picture", imageGlow(2, false, false, false), {1.0, 4, false}},
    };
    for (const auto &c : glows) {
        EXPECT_EQ(c.glow, c.expected) << c.name << ": " << c.glow.alpha << " " << c.glow.width;
    }
    // The extra width rises by 0.5 a step to 2.5 at steps 5 and 6, then falls back to 0.5 at step
    // 10; for example, pulseWidth(2, 6) is 4.5.
    const float widths[] = {0, 0.5f, 1, 1.5f, 2, 2.5f, 2.5f, 2, 1.5f, 1, 0.5f};
    for (int step = 0; step <= 10; ++step)
        EXPECT_FLOAT_EQ(pulseWidth(2, step), 2 + widths[step]) << step;
}

TEST_F(GraphicDrawingTest, AnimationStepIsKeptWithinTheCycleAndRedrawn)
{
    auto shape = TWGraphic::make<TWRectangle>(Rect(0, 0, 10, 10));
    Recorder recorder({TWGraphic::GraphicNeedsRedrawNotification});
    // Steps are kept within 0 to 10: 12 is stored as 10 and -1 as 0.
    for (const auto &[step, kept] : {std::pair{3, 3}, {10, 10}, {0, 0}, {12, 10}, {-1, 0}}) {
        shape->drawWithAnimationStep(step);
        EXPECT_EQ(shape->animationStep(), kept) << step;
    }
    // Every call, clamped or not, asks for one redraw: five calls, five notifications.
    EXPECT_EQ(recorder.count(TWGraphic::GraphicNeedsRedrawNotification), 5);
}

TEST_F(GraphicDrawingTest, TextAreasWithLinksFramesAndTheEditor)
{
    const TextAttributes font{{NSFontAttributeName, QVariant::fromValue(Font("LiberationSans", 12))}};
    AttributedString label("Read the manual first", font);
    // The range {0, 21} covers the whole 21-character label, and {9, 6} covers "manual".
    label.addAttribute(NSForegroundColorAttributeName,
                       QVariant::fromValue(Color::colorWithCalibratedRed(0.6, 0, 0)), {0, 21});
    label.addAttribute(NSLinkAttributeName, QUrl("https://example.org/manual"), {9, 6});

    // An attached text box casts its shadow; the link shows blue and underlined.
    auto a = child(root, 100, "a");
    auto box = TWGraphic::make<TWTextArea>(Rect(20, 20, 150, 40));
    // The box is listed among the branch's linked graphics and also told its branch.
    a->insertObjectInLinkedGraphicsAtIndex(box, 0);
    box->setBranch(a.get());
    box->setText(label);
    giveLook(*box, QColor(255, 250, 205));
    // Overrides giveLook's outline width of 2.
    box->setStrokeWidth(1);

    // Outline style "None" stays without an outline in the shadow's crisp pass.
    auto plain = TWGraphic::make<TWTextArea>(Rect(200, 20, 150, 40));
    a->insertObjectInLinkedGraphicsAtIndex(plain, 1);
    plain->setBranch(a.get());
    plain->setText(AttributedString("No outline", font));
    giveLook(*plain, QColor(220, 240, 255));
    plain->setStrokeStyle(8);

    // The label being edited: a frame just outside, no text, no handles.
    TWTextArea &edited = *a->enclosedTextArea();
    edited.setBounds(Rect(380, 25, 100, 30));
    edited.setText(AttributedString("Being edited", font));
    // From here the view reports this label as the one being edited.
    view.editing = &edited;
    settle();

    const QImage image = render(Size(500, 80), [&](const DrawingContext &c) {
        draw(c, *box, true);
        // Unselected and without glow, so nothing but its fill shows at its edge.
        draw(c, *plain, false, false);
        draw(c, edited, true, false);
    });
    EXPECT_TRUE(GoldenImage::matches(image, "graphic-text-areas"));

    // Looks for any strongly blue pixel inside the first box, where only the link should be blue.
    bool blue = false;
    for (int x = 20; x < 170; ++x)
        for (int y = 20; y < 60; ++y) {
            const QRgb p = image.pixel(x, y);
            blue = blue || (qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60);
        }
    EXPECT_TRUE(blue) << "the link is blue";
    // No outline on the plain box: its fill meets the white page directly.
    EXPECT_TRUE(isNear(image.pixel(200, 40), qRgb(220, 240, 255), 12));
    // The pixel just left of the plain box is page white.
    EXPECT_TRUE(isNear(image.pixel(199, 20), qRgb(255, 255, 255), 12));
    // The editing frame lies in the point outside the bounds, in the knob colour.
    EXPECT_TRUE(isNear(image.pixel(379, 40), SystemColors::knobColor().toQColor().rgb(), 20));
    // ASSERT stops at the first dark pixel inside the edited label, since one stray pixel already
    // proves text or handles were drawn.
    for (int x = 381; x < 480; ++x)
        for (int y = 26; y < 55; ++y)
            ASSERT_TRUE(isWhite(image.pixel(x, y))) << x << "," << y << ": text or handles";
    // Three points below the label's bottom edge is still white, so the frame stays within the
    // point just outside.
    EXPECT_TRUE(isWhite(image.pixel(380 + 50, 25 + 30 + 3)));
}

// A label whose box is a point shorter than its first line (measured where
// its font has shorter lines) shows that line within its box wherever it is
// drawn: on the screen, off it (printing, exports, previews) and as the drag
// image. The lines after it that do not fit stay out.
TEST_F(GraphicDrawingTest, ALabelOnePointTallerThanItsBoxShowsItsFirstLine)
{
    const TextAttributes font{
        {NSFontAttributeName, QVariant::fromValue(Font("LiberationSans", 20))}};
    auto a = child(root, 100, "a");
    auto area = TWGraphic::make<TWTextArea>(Rect(20, 20, 200, 40));
    a->insertObjectInLinkedGraphicsAtIndex(area, 0);
    area->setBranch(a.get());
    area->setText(AttributedString("Hello", font));
    // The height of one line at 20 points; the box heights below are one point under it and half
    // of it, both rounded down.
    const float line = area->requiredSizeForWidth(200).height;
    ASSERT_GT(line, 20);
    area->setText(AttributedString("Hello\nWorld", font));
    area->setDrawsFill(false);
    area->setDrawsStroke(false);
    const struct
    {
        const char *name;
        std::function<void(const DrawingContext &)> draw;
        bool toScreen;
    } drawers[] = {
        {"on the screen", [&](const DrawingContext &c) { draw(c, *area, false, false); }, true},
        {"off the screen", [&](const DrawingContext &c) { draw(c, *area, false, false); }, false},
        {"as the drag image",
         [&](const DrawingContext &c) { area->drawForDragInView(c, nullptr, 0); }, false},
    };
    // One point short, and half the line: cut by the box.
    for (const float height : {std::floor(line) - 1, std::floor(line / 2)}) {
        const Rect box(20, 20, 200, height);
        area->setBounds(box);
        settle();
        for (const auto &d : drawers) {
            SCOPED_TRACE(std::string(d.name) + " " + std::to_string(height));
            QImage image = DrawingContext::makeImage(Size(240, 120), 1.0, Qt::white);
            {
                QPainter painter(&image);
                // The second argument of DrawingContext is the to-screen flag; the painter's scope
                // ends before the pixels are read.
                d.draw(DrawingContext(painter, d.toScreen));
            }
            int inside = 0, below = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) < 128)
                        ++(y < int(box.maxY()) + 1 ? inside : below);
            EXPECT_GT(inside, 50) << "the first line shows";
            EXPECT_EQ(below, 0) << "within its box, the second line left out";
        }
    }
}

TEST_F(GraphicDrawingTest, CachedTextFollowsTheTextAndTheSize)
{
    auto area = TWGraphic::make<TWTextArea>(Rect(0, 0, 200, 20));
    // An empty text measures to the minimum size and lays nothing out.
    EXPECT_EQ(area->requiredSizeForWidth(200), Size(10, 15));
    EXPECT_EQ(area->requiredSizeForWidth(0), Size(10, 15));
    EXPECT_EQ(area->cachedTextLayout(), nullptr);
    EXPECT_FALSE(area->currentAlignment().has_value());
    area->setText(AttributedString("one two three"));
    const TWTextLayout *first = area->cachedTextLayout();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->lineCount(), 1);
    EXPECT_EQ(area->cachedTextLayout(), first) << "kept while nothing changes";
    // Narrowing the bounds to 40 makes the same text wrap onto more than one line.
    area->setBounds(Rect(0, 0, 40, 60));
    const TWTextLayout *narrow = area->cachedTextLayout();
    ASSERT_NE(narrow, nullptr);
    EXPECT_GT(narrow->lineCount(), 1);
    area->setText(AttributedString("one"));
    ASSERT_NE(area->cachedTextLayout(), nullptr);
    EXPECT_EQ(area->cachedTextLayout()->attributedString().string(), "one");
}

TEST_F(GraphicDrawingTest, PicturesInShapesAreClippedMirroredAndOutlined)
{
    // The EPS picture is rendered whatever the machine's load: this test is
    // about where pictures are drawn, not how soon.
    PictureDrawing::setEPSTimeLimit(120000);
    // Restores the default EPS time limit when the test ends, so later tests do not inherit the
    // long limit.
    struct Restore
    {
        ~Restore() { PictureDrawing::setEPSTimeLimit(PictureDrawing::epsTimeoutMilliseconds); }
    } restore;
    // PNG in an oval: clipped to it, the oval's outline over the picture.
    auto oval = TWGraphic::make<TWCircle>(Rect(20, 20, 120, 80));
    auto ovalBranch = branchWith(oval, nullptr, QColor(255, 255, 255));
    oval->setStrokeWidth(3);
    enclose(*ovalBranch, pngPicture(), "picture.png");
    // PDF in a rounded rectangle, selected with its glow.
    auto rectangle = TWGraphic::make<TWRectangle>(Rect(170, 20, 140, 80));
    rectangle->setCornerMode(1);
    rectangle->setCornerAmount(14);
    auto rectangleBranch = branchWith(rectangle, nullptr, QColor(255, 255, 255));
    auto pdf = enclose(*rectangleBranch, pdfPicture(), "picture.pdf");
    // EPS above a line: not clipped, casting the line branch's shadow.
    auto line = TWGraphic::make<TWLine>(Rect(340, 20, 120, 70));
    auto lineBranch = branchWith(line, nullptr, QColor(255, 255, 255));
    auto eps = enclose(*lineBranch, epsPicture(), "picture.eps");
    // The EPS picture is 60 tall, ten less than the line's bounds.
    eps->setBounds(Rect(340, 20, 120, 60));
    eps->setDrawsShadow(true);
    eps->setInheritsShadow(false);
    eps->setShadow(kShadow);
    // An attached picture mirrored left to right, selected.
    auto a = child(root, 100, "a");
    auto attached = TWGraphic::make<TWImage>(Rect(490, 30, 60, 60));
    a->insertObjectInLinkedGraphicsAtIndex(attached, 0);
    attached->setBranch(a.get());
    givePicture(*attached, pngPicture(), "attached.png");
    attached->setFlippedHorizontally(true);
    settle();

    const QImage image = render(Size(570, 115), [&](const DrawingContext &c) {
        for (TWMapBranch *b : {ovalBranch.get(), rectangleBranch.get(), lineBranch.get()}) {
            // Only the rounded rectangle's branch is drawn selected, and only it gets the glow.
            const bool selected = b == rectangleBranch.get();
            draw(c, *b->mainGraphic(), selected, selected);
            draw(c, *b->enclosedImage(), false, false);
        }
        draw(c, *attached, true);
    });
    EXPECT_TRUE(GoldenImage::matches(image, "graphic-pictures"));

    EXPECT_TRUE(isWhite(image.pixel(24, 24))) << "the oval's corner is clipped away";
    EXPECT_TRUE(isNear(image.pixel(60, 45), qRgb(30, 60, 220))) << "the picture inside";
    EXPECT_TRUE(isNear(image.pixel(343, 23), qRgb(30, 60, 220))) << "no clip above a line";
    // With the picture mirrored, the pixel probed at the right of the attached picture is expected
    // to match the colour probed at (60, 45), while the pixel at its left matches the other
    // colour.
    EXPECT_TRUE(isNear(image.pixel(545, 35), qRgb(30, 60, 220))) << "the mark moved right";
    EXPECT_TRUE(isNear(image.pixel(495, 35), qRgb(220, 40, 40)));
    // Only the picture enclosed in a closed shape reports a clip path; the picture over the line
    // and the attached picture report none.
    EXPECT_EQ(pdf->enclosingShapePath(), rectangle->bezierPath());
    EXPECT_EQ(eps->enclosingShapePath(), nullptr);
    EXPECT_EQ(attached->enclosingShapePath(), nullptr);

    // Without picture data only the fill is drawn.
    attached->setImageFilename(QStringLiteral("Images/missing.png"));
    attached->setDrawsFill(true);
    attached->setFillColor(Color::colorWithCalibratedRed(0, 0.5, 0));
    const QImage missing = render(Size(570, 115), [&](const DrawingContext &c) {
        draw(c, *attached, false, false);
    });
    // The green fill shows in the middle, while x 480, left of the picture's bounds, stays white.
    EXPECT_TRUE(isNear(missing.pixel(520, 60), qRgb(0, 128, 0), 4));
    EXPECT_TRUE(isWhite(missing.pixel(480, 60)));
}

} // namespace
