/*
 * Tests how branch boundaries are drawn, hit and moved in a map. The fixture builds three
 * first-level branches, each with two children and a boundary in corner style 0, 1 or 2. It draws
 * every boundary under the root into a 480 by 220 white image, which may be clipped and may be
 * culled to a rectangle. The tests check a golden image, compare culled drawing with full drawing
 * pixel for pixel, and check each boundary's proxy for colour, hit testing and following its
 * branch through a move and its undo.
 */
#include "GoldenImage.h"
#include "LayoutTestSupport.h"

#include "graphics/TWBoundaryProxy.h"
#include "mapdrawing/TWBoundaryDrawing.h"
#include "mapdrawing/TWMapBranch_Layout.h"
#include "render/DrawingContext.h"

#include <QPainter>
#include <functional>

using namespace LayoutTest;

namespace {

// Three first-level branches, each with two children and a boundary: plain,
// rounded and bevelled.
class TWBoundaryDrawing : public LayoutFixture
{
protected:
    TWBoundaryDrawing()
    {
        // Boundaries are shown for the whole map here; the first test turns this off to check that
        // nothing is drawn.
        map->setShowBoundaries(true);
        const int styles[] = {0, 1, 2};
        // Each branch sits 150 map units right of the one before (x = 40, 190, 340), so the three
        // outlines stay apart and leave the gap the culling test probes.
        for (int i = 0; i < 3; ++i) {
            auto f = add(root, Rect(40 + 150 * i, 60, 60, 24), "F");
            add(f, Rect(40 + 150 * i, 110, 50, 20), "a");
            add(f, Rect(90 + 150 * i, 150, 40, 20), "b");
            f->setBoundaryCornerStyle(styles[i]);
            f->setBoundaryCurveRadius(12);
            f->setBoundaryMargin(4);
            f->setBoundaryLineWidth(2);
            f->setBoundaryDrawsLine(true);
            f->setBoundaryDrawsFill(true);
            f->setBoundaryFillColor(Color::colorWithCalibratedRed(0.8, 0.9, 1.0));
            f->setBoundaryLineColor(Color::colorWithCalibratedRed(0.1, 0.3, 0.7));
            // The third boundary takes line style 2 and the others take 1, so the drawing holds
            // both styles.
            f->setBoundaryLineStyle(i == 2 ? 2 : 1);
            f->setHasBoundary(true);
            f->boundaryProxy(); // made on first use, which registers its branch
            boundaries.append(f);
        }
        // Settling after all the edits lays out the branches and boundary paths before any test
        // reads them.
        settle();
    }
    QImage draw(const TWMap::GraphicList *selection, std::optional<Rect> clip = std::nullopt,
                std::optional<Rect> culling = std::nullopt)
    {
        // Scale 1.0 gives one pixel per map unit, so map coordinates can be read straight off
        // image pixels.
        QImage image = DrawingContext::makeImage(Size(480, 220), 1.0, Qt::white);
        QPainter painter(&image);
        // The clip limits which pixels may change. The culling rectangle, passed on to
        // drawBoundaryInView, limits which boundaries are drawn at all.
        if (clip)
            painter.setClipRect(clip->toQt());
        DrawingContext context(painter, false);
        ::TWBoundaryDrawing::drawBoundaryInView(context, *root, selection, culling);
        return image;
    }
    BranchList boundaries;
};

TEST_F(TWBoundaryDrawing, DrawsPlainRoundedAndBevelledBoundaries)
{
    // The middle boundary's proxy is selected, so it is drawn as selected in the golden image.
    const TWMap::GraphicList selection{boundaries.at(1)->boundaryProxy()};
    EXPECT_TRUE(GoldenImage::matches(draw(&selection), "boundaries"));
    map->setShowBoundaries(false);
    // A null selection draws nothing as selected. With boundaries hidden, the point (70, 100)
    // inside the first outline stays white.
    const QImage blank = draw(nullptr);
    EXPECT_EQ(blank.pixel(70, 100), qRgb(255, 255, 255)) << "hidden boundaries draw nothing";
}

// Drawing only the boundaries that may reach a rectangle leaves its pixels
// as drawing them all does: strokes, glows and corners that stick out of
// an outline's path are drawn where they reach.
TEST_F(TWBoundaryDrawing, BoundariesDrawnForARectangleLeaveItsPixelsAsAll)
{
    // A 6-unit line on the first boundary makes its stroke and corners reach past its path's
    // bounds, which the thick-corner case probes.
    boundaries.at(0)->setBoundaryLineWidth(6);
    settle();
    const TWMap::GraphicList selection{boundaries.at(1)->boundaryProxy()};
    // Path bounds cover the outline's path only, not its stroke or selection glow, so the case
    // rectangles below lie just outside them.
    const Rect glowing = TWBranchLayout::boundaryPath(*boundaries.at(1))->bounds();
    const Rect thick = TWBranchLayout::boundaryPath(*boundaries.at(0))->bounds();
    // Each case's rectangle serves as both clip and culling rectangle. For example, the first is a
    // 3-unit strip starting half a unit right of the selected path, where only its glow can reach.
    const struct
    {
        const char *what;
        Rect rect;
        bool inked; // whether drawing everything leaves ink there
    } cases[] = {
        {"the glow right of a path", Rect(glowing.maxX() + 0.5f, glowing.y(), 3, glowing.height()),
         true},
        {"the glow above a path", Rect(glowing.x(), glowing.y() - 4, glowing.width(), 3.5f), true},
        {"a thick line's corner", Rect(thick.x() - 3, thick.y() - 3, 3, 3), true},
        {"between two boundaries", Rect(thick.maxX() + 6, 0, glowing.x() - thick.maxX() - 12, 220),
         false},
        {"nothing near", Rect(470, 210, 10, 10), false},
        {"everything", Rect(0, 0, 480, 220), true},
    };
    // Counts non-white pixels; any count above zero means there is ink.
    auto inked = [](const QImage &image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, y) != qRgb(255, 255, 255);
        return n;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QImage all = draw(&selection, c.rect);
        // Culling to the clip rectangle must give identical pixels, so no boundary skipped by
        // culling may have touched the clipped area.
        EXPECT_EQ(draw(&selection, c.rect, c.rect), all);
        // Guards against a match that proves nothing: the inked cases must hold ink and the others
        // must stay blank.
        EXPECT_EQ(inked(all) > 0, c.inked);
    }
}

// Subtrees the map's kept extents found without boundaries are passed over;
// what is drawn stays what a walk through every branch draws, after the
// edits that can put a boundary where none was.
TEST_F(TWBoundaryDrawing, KeptExtentsLeaveTheDrawnBoundariesAsTheyWere)
{
    // The middle branch's first child, which starts without a boundary.
    const std::shared_ptr<TWMapBranch> leaf = boundaries.at(1)->children().at(0);
    // The third branch, which has a boundary; later cases collapse and expand it.
    const std::shared_ptr<TWMapBranch> collapsed = boundaries.at(2);
    // The cases run in order on the same map, and each builds on the edits before it.
    const struct
    {
        const char *what;
        std::function<void()> edit;
    } cases[] = {
        {"nothing changed", [] {}},
        {"a boundary given to a leaf",
         [&] {
             leaf->setBoundaryDrawsLine(true);
             leaf->setBoundaryLineWidth(3);
             leaf->setHasBoundary(true);
         }},
        {"a branch with a boundary collapsed", [&] { collapsed->setChildrenHidden(true); }},
        {"and shown again", [&] { collapsed->setChildrenHidden(false); }},
        {"a boundary below a collapsed branch without one",
         [&] {
             const auto below = add(leaf, Rect(60 + 150, 190, 30, 16), "c");
             below->setBoundaryDrawsLine(true);
             below->setHasBoundary(true);
             leaf->setHasBoundary(false);
             leaf->setChildrenHidden(true);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Computing the bounding rect before the edit fills the map's kept subtree extents, so the
        // edit itself has to make them stale for the culled drawing to stay right.
        map->getBoundingDrawingRectForAllGraphics();
        c.edit();
        settle();
        map->getBoundingDrawingRectForAllGraphics();
        // Culling to the whole image lets the drawing pass over subtrees by their kept extents.
        const QImage kept = draw(nullptr, std::nullopt, Rect(0, 0, 480, 220));
        // Invalidating every branch's kept extent makes the second drawing walk all branches; the
        // two images must be equal.
        for (const auto &branch : map->allBranches())
            branch->invalidateSubtreeDrawingExtent();
        EXPECT_EQ(kept, draw(nullptr, std::nullopt, Rect(0, 0, 480, 220)));
    }
}

// A boundary that inherits its line colour is drawn in the colour its proxy
// (and so the palette) reports: the colour the branch's line shows.
TEST_F(TWBoundaryDrawing, AnInheritingBoundaryIsDrawnInTheColourItsPaletteShows)
{
    const Color purple = Color::colorWithCalibratedRed(0.5, 0.1, 0.6);
    const Color green = Color::colorWithCalibratedRed(0.1, 0.7, 0.2);
    const Color blue = Color::colorWithCalibratedRed(0.1, 0.3, 0.7);
    const std::shared_ptr<TWMapBranch> parent = boundaries.at(0);
    const std::shared_ptr<TWMapBranch> leaf = parent->children().at(1);
    // The parent loses its boundary and gets a purple line of its own, so colour inherited through
    // it ends at purple.
    parent->setHasBoundary(false);
    parent->mainGraphic()->setStrokeColor(purple);
    parent->mainGraphic()->setInheritsStroke(false);
    parent->mainGraphic()->setDrawsStroke(true);
    // Blue is the boundary's own colour, used only when it does not inherit.
    leaf->setBoundaryLineColor(blue);
    leaf->setBoundaryDrawsFill(false);
    leaf->setBoundaryLineWidth(4);
    leaf->setBoundaryDrawsLine(true);
    leaf->setHasBoundary(true);
    const struct
    {
        const char *what;
        bool boundaryInherits;
        bool lineInherits; // the leaf's own line, which keeps a colour of its own
        Color expected;
    } cases[] = {
        {"a boundary and a line that both inherit", true, true, purple},
        {"an inheriting boundary of a line with its own colour", true, false, green},
        {"a boundary with its own colour", false, true, blue},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The leaf's line is set back to green on each pass; only its inheriting flags change
        // between cases.
        leaf->mainGraphic()->setStrokeColor(green);
        leaf->mainGraphic()->setDrawsStroke(true);
        leaf->mainGraphic()->setInheritsStroke(c.lineInherits);
        leaf->setBoundaryInheritsLineColor(c.boundaryInherits);
        settle();
        // The proxy's reported colour is checked first, then the drawn pixel on the outline's left
        // edge at its vertical middle, where the 4-unit line lies.
        EXPECT_EQ(leaf->boundaryProxy()->inheritedStrokeColor().toQColor().rgb(),
                  c.expected.toQColor().rgb());
        const Rect outline = TWBranchLayout::boundaryPath(*leaf)->bounds();
        const QImage image = draw(nullptr);
        EXPECT_EQ(image.pixel(qRound(outline.x()), qRound(outline.midY())),
                  c.expected.toQColor().rgb());
    }
}

TEST_F(TWBoundaryDrawing, ClicksInsideABoundaryHitItsProxy)
{
    const TWMapBranch &f = *boundaries.at(0);
    // Right of the children and below the shape, inside the outline only.
    const Point inside(boundsOf(boundaries.at(0)).x() + 5, 140);
    const auto hit = map->graphicUnderPoint(inside, nullptr);
    EXPECT_EQ(hit, boundaries.at(0)->boundaryProxy());
    // (20, 200) lies left of and below every outline, so nothing is hit.
    EXPECT_EQ(map->graphicUnderPoint(Point(20, 200), nullptr), nullptr);
    EXPECT_EQ(boundaries.at(0)->boundaryProxy()->bounds(),
              TWBranchLayout::boundaryPath(*boundaries.at(0))->bounds());
    // The outline holds the subtree grown by repel distance, margin and line width.
    const Rect subtree = f.branchBounds()
                             .united(f.children().at(0)->branchBounds())
                             .united(f.children().at(1)->branchBounds());
    // The fixture's margin 4 and line width 2 account for part of the 16 units; the rest is the
    // repel distance.
    EXPECT_EQ(boundaries.at(0)->boundaryProxy()->bounds(), subtree.insetBy(-16, -16));
    map->setShowBoundaries(false);
    // Hidden boundaries are no longer hit.
    EXPECT_EQ(map->graphicUnderPoint(inside, nullptr), nullptr);
}

TEST_F(TWBoundaryDrawing, BoundaryFollowsItsBranch)
{
    const std::shared_ptr<TWMapBranch> &f = boundaries.at(2);
    const Rect before = f->boundaryProxy()->bounds();
    TWBranchLayout::moveBranchBy(*f, 10, 20, true);
    EXPECT_EQ(f->boundaryProxy()->bounds(), before.offsetBy(10, 20));
    // Closing the event group makes the move one undo step; undoing it must bring the proxy back
    // exactly.
    undo->closeEventGroup();
    undo->undo();
    EXPECT_EQ(f->boundaryProxy()->bounds(), before);
}

} // namespace
