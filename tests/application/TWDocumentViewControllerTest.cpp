/*
 * Tests the document view controller through a shown window, built with the DocumentTest helpers
 * `untitled`, `show`, `open` and `settle`. They cover zoom, scale, fitting, page frames, printing
 * and the paper choice, and check the widget stack, map geometry, undo state and notifications.
 * The DocumentViewTest fixture gives each test a fresh document with a root of known bounds, and
 * its helpers add a far branch or widen the drawing to a set number of printable pages. Every
 * change is followed by `settle()` before anything is checked. The print tests trigger File menu
 * actions, drive the shared print controller and read the PDF written with Poppler.
 */
#include "DocumentTestSupport.h"
#include "PrintDialogs.h"

#include "application/TWScaleView.h"
#include "application/TWZoomView.h"
#include "graphics/TWGraphic.h"
#include "interface/TWCSliderCell.h"
#include "mapdrawing/TWDPrintController.h"
#include "mapdrawing/TWDPrintSetupPanel.h"
#include "mapdrawing/TWPrintCanvasController.h"
#include "mapdrawing/TWPrintView.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QWheelEvent>
#include <poppler-qt6.h>

namespace {

// The map point at the centre of the canvas's window.
Point centreOf(TWGraphicView &view)
{
    // The centre is taken in map coordinates from the visible rect, so it stays comparable when
    // the zoom changes; the tests compare it within one map unit.
    const Rect v = view.visibleRect();
    return Point(v.midX(), v.midY());
}

} // namespace

// Each test gets one untitled document, shown, with its controller and current map cached; tests
// that loop over cases replace these three pointers with a fresh document.
class DocumentViewTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        document = untitled();
        show(document);
        controller = document->documentViewController();
        map = document->mapsDocument()->currentMap().get();
        // A known root rectangle at (100, 100), 120 by 40, gives later expectations fixed numbers
        // to work from, such as the offsets of 500 and 350 in the left-of-origin test.
        map->root()->mainGraphic()->setBounds(Rect(100, 100, 120, 40));
    }
    // A child far out, so that the canvas scrolls.
    void growFarBranch(Rect bounds)
    {
        // Making the root's text area the only selection makes the created child hang from the
        // root; the selection is cleared again afterwards so it does not affect later checks.
        map->removeAllSelectedGraphics();
        map->insertObjectInSelectedGraphicsAtIndex(map->root()->enclosedTextArea(), 0);
        const auto added = map->publicCreateChildrenOfType(2, QStringLiteral("far"), false);
        // The first created branch is placed at the given bounds; with a far rectangle the
        // drawing, and so the canvas, grows past the window and scrolls.
        added.first()->mainGraphic()->setBounds(bounds);
        map->removeAllSelectedGraphics();
        // The update and settle let the canvas resize to the new drawing before the caller
        // measures anything.
        controller->update();
        settle();
    }
    // Widens the root until the drawing is exactly `factor` printable pages wide.
    void makeDrawingPagesWide(float factor)
    {
        // The target is a multiple of the printable page width from the print canvas controller,
        // so it follows the current print setup.
        const float page = controller->printCanvasController().printablePageSize().width;
        // Each pass adds the shortfall between the target and the measured drawing width to the
        // root, then settles and measures again, in case the drawing does not grow one for one
        // with the root. Example: page 500, factor 2, drawing 200 wide gives the root 800 more
        // width.
        for (int i = 0; i < 3; ++i) {
            const Rect b = map->getBoundingDrawingRectForAllGraphics();
            Rect r = map->root()->mainGraphic()->bounds();
            r.size.width += page * factor - b.width();
            map->root()->mainGraphic()->setBounds(r);
            settle();
        }
    }

    TWDocument *document = nullptr;
    TWDocumentViewController *controller = nullptr;
    TWMap *map = nullptr;
};

// Checks the nesting scroll area, zoom view, print view, scale view, graphic view, and that zoom
// and scale both start at 100.
TEST_F(DocumentViewTest, TheViewsAreStackedInsideOneScrollArea)
{
    EXPECT_EQ(controller->scrollView()->widget(), controller->zoomView());
    EXPECT_EQ(controller->graphicView(), document->graphicView());
    EXPECT_EQ(controller->zoomAmount(), 100);
    EXPECT_EQ(controller->scaleAmount(), 100);
    // The canvas fills the window and reaches the drawing.
    const QSize shown = controller->graphicView()->viewport()->size();
    EXPECT_GE(map->canvasSize().width, float(shown.width()));
    EXPECT_GE(map->canvasSize().height, float(shown.height()));
    EXPECT_EQ(controller->graphicView()->size(), controller->contentSize());
    EXPECT_GE(map->canvasSize().width, map->getBoundingDrawingRectForAllGraphics().maxX());

    // The document's print view goes in between, holding the scale view.
    TWPrintView *printView = controller->printView();
    ASSERT_NE(printView, nullptr);
    EXPECT_EQ(document->printView(), printView);
    EXPECT_EQ(printView->printCanvasController(), &controller->printCanvasController());
    EXPECT_EQ(controller->printLayer(), printView);
    EXPECT_EQ(printView->parentWidget(), controller->zoomView());
    EXPECT_EQ(controller->scaleView()->parentWidget(), printView);
    EXPECT_EQ(controller->graphicView()->parentWidget(), controller->scaleView());
}

TEST_F(DocumentViewTest, ZoomingThereAndBackRestoresTheScalingAndKeepsTheCentre)
{
    // A branch far out makes the canvas larger than the window so the view can be scrolled away
    // from the origin.
    growFarBranch(Rect(3000, 2400, 100, 40));
    // Undo is emptied first so the final canUndo check sees only what zooming registers.
    document->undoManager()->removeAllActions();
    TWGraphicView &view = *controller->graphicView();
    // Scrolling to a point well inside the canvas makes keeping the centre a real test rather than
    // a pinned corner.
    view.scrollRectToVisible(Rect(1000, 800, 10, 10));
    settle();
    const Point before = centreOf(view);
    const double scaling = controller->zoomView()->unitScale();

    controller->setMapZoomAmount(200);
    settle();
    EXPECT_EQ(map->zoomAmount(), 200);
    // Zoom 200 doubles the zoom view's unit scale exactly; the visible centre then stays within
    // one map unit of where it was.
    EXPECT_EQ(controller->zoomView()->unitScale(), scaling * 2);
    const Point zoomed = centreOf(view);
    EXPECT_NEAR(zoomed.x, before.x, 1.0);
    EXPECT_NEAR(zoomed.y, before.y, 1.0);

    // Returning to 100 must give back the very same unit scale, not one rebuilt with rounding
    // drift.
    controller->setMapZoomAmount(100);
    settle();
    EXPECT_EQ(controller->zoomView()->unitScale(), scaling);
    const Point after = centreOf(view);
    EXPECT_NEAR(after.x, before.x, 1.0);
    EXPECT_NEAR(after.y, before.y, 1.0);
    // The zoom is not an edit.
    EXPECT_FALSE(document->undoManager()->canUndo());
}

// Each case must leave zoom and scale at 100 on both controller and map, keep the root where it
// was, and keep the unit scale finite, so no division by a zero amount or zero extent gets
// through.
TEST_F(DocumentViewTest, ZeroAmountsAndEmptyExtentsLeaveZoomAndScaleAlone)
{
    struct Case
    {
        const char *name;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"zoom of 0", [&] { controller->setZoomAmount(0); }},
        {"scale of 0", [&] { controller->setScaleAmount(0); }},
        {"window without size",
         [&] {
             // The map pane pushed shut by the palettes.
             document->mainSplitView()->setSizes({0, 800});
             settle();
             // An ASSERT inside the lambda returns only from the lambda, so the checks after `act`
             // still run for this case.
             ASSERT_EQ(controller->contentSize().width(), 0);
             controller->zoomToFitMapInWindow();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The root's bounds are read before each case, so a case that moved the map would show up
        // even after earlier cases.
        const Rect bounds = map->root()->mainGraphic()->bounds();
        c.act();
        settle();
        EXPECT_EQ(controller->zoomAmount(), 100);
        EXPECT_EQ(controller->scaleAmount(), 100);
        EXPECT_EQ(map->zoomAmount(), 100);
        EXPECT_EQ(map->scaleAmount(), 100);
        EXPECT_EQ(map->root()->mainGraphic()->bounds(), bounds);
        EXPECT_TRUE(std::isfinite(controller->zoomView()->unitScale()));
    }
}

TEST_F(DocumentViewTest, FittingOnOnePageStoresTheWholeScaleAndCentresTheMap)
{
    // The drawing is twice as wide as the page of the map's print setup, and less high.
    makeDrawingPagesWide(2);
    // Preconditions: the drawing is two pages wide to within 0.01 and less than half a page high,
    // so width alone decides the fit.
    const Rect b = map->getBoundingDrawingRectForAllGraphics();
    const Size page = controller->printCanvasController().printablePageSize();
    ASSERT_NEAR(b.width(), page.width * 2, 0.01);
    ASSERT_LT(b.height() * 2, page.height);
    // Counts print canvas layouts from here on, to show that the fit lays out the pages once.
    int updates = 0;
    const ObserverToken counting = NotificationCenter::defaultCenter().observe(
        TWPrintCanvasController::DidUpdateNotification, nullptr,
        [&updates](const Notification &) { ++updates; });
    controller->scaleToFitMapOnSinglePage();
    settle();
    EXPECT_EQ(updates, 1) << "the pages are laid out once, and not again when idle";
    // The stored scale is the whole number 49, while the centring check below uses 0.495.
    EXPECT_EQ(map->scaleAmount(), 49);
    EXPECT_EQ(controller->scaleAmount(), 49);
    const double f = 0.495;
    const Rect moved = map->getBoundingDrawingRectForAllGraphics();
    // The drawing is moved so that it sits in the middle of one page seen at that scale. Example:
    // page width 500 and drawing 1000 give x = (500 / 0.495 − 1000) / 2, about 5.05.
    EXPECT_NEAR(moved.x(), (page.width / f - b.width()) * 0.5, 0.5);
    EXPECT_NEAR(moved.y(), (page.height / f - b.height()) * 0.5, 0.5);
    // The fit is registered for undo under the name "Set Scale Amount", unlike plain zooming.
    EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Set Scale Amount"));
    // The canvas draws at zoom times scale: it fills the window in map units
    // at that scale, and holds the drawing.
    TWGraphicView &view = *controller->graphicView();
    const Size visible = controller->visibleAreaSize();
    // At scale 0.49 the canvas is the larger of the window in map units and the drawing's far
    // edge. Example: a visible width of 800 needs about 1632.7 map units.
    EXPECT_NEAR(map->canvasSize().width, std::max<float>(visible.width / 0.49f, moved.maxX()), 1);
    EXPECT_NEAR(map->canvasSize().height, std::max<float>(visible.height / 0.49f, moved.maxY()), 1);
    // The view draws at zoom times scale, 1.0 × 0.49 here.
    EXPECT_NEAR(view.zoomFactor(), 0.49, 1e-6);
    // The print layer fills the whole content area, with no centring inset.
    EXPECT_EQ(controller->printLayer()->geometry(), QRect(QPoint(), controller->contentSize()));

    // With page frames the whole drawing is on the first page alone.
    document->mapsDocument()->setShowPageFrames(true);
    settle();
    TWPrintCanvasController &pages = controller->printCanvasController();
    // With frames on, the fitted drawing lies on a single page, and the canvas is exactly that
    // page's width at 0.49.
    EXPECT_EQ(pages.pagesWide(), 1);
    EXPECT_EQ(pages.pagesHigh(), 1);
    EXPECT_NEAR(map->canvasSize().width, page.width / 0.49f, 0.5);
}

TEST_F(DocumentViewTest, FittingToTheWindowZoomsSoTheWholeMapShows)
{
    // A far branch makes the drawing larger than the window, so fitting has to zoom out.
    growFarBranch(Rect(1400, 900, 100, 40));
    controller->zoomToFitMapInWindow();
    settle();
    const Rect b = map->getBoundingDrawingRectForAllGraphics();
    // The window's room beside the canvas's scroll bars.
    TWGraphicView &view = *controller->graphicView();
    // The room left for the drawing is the content size less the canvas's scroll bars, as given by
    // their size hints.
    const QSize c = controller->contentSize() - QSize(view.verticalScrollBar()->sizeHint().width(),
                                                      view.horizontalScrollBar()->sizeHint().height());
    // The zoom is the smaller of the two room-to-drawing ratios, times 100. Example: room 800 by
    // 500 for a drawing 1600 by 1200 gives min(0.5, 0.42) × 100, about 41.7.
    const double expected = std::min(c.width() / b.width(), c.height() / b.height()) * 100;
    EXPECT_NEAR(map->zoomAmount(), expected, 0.01);
    EXPECT_EQ(controller->zoomAmount(), map->zoomAmount());
    // All of it shows in the canvas at that zoom.
    const QRectF shown = view.viewportRectFromMap(b);
    EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(view.viewport()->size()))
                    .adjusted(-1, -1, 1, 1)
                    .contains(shown))
        << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
}

// Fitting is a way of looking: on a saved document it leaves the file
// clean and every branch where it was, and shows the whole map in the middle
// of the window by scrolling alone, even where the canvas has little room
// on one side of the drawing.
TEST_F(DocumentViewTest, FittingASavedMapScrollsItToTheMiddleAndEditsNothing)
{
    // Each case puts the root and one far branch so that the fitted drawing has little canvas on
    // one side, or lies far from the origin.
    struct Case
    {
        const char *name;
        Rect root, far;
    };
    const Case cases[] = {
        {"wide, hard against the top", Rect(10, 10, 120, 40), Rect(1900, 40, 100, 40)},
        {"tall, hard against the left", Rect(10, 200, 120, 40), Rect(40, 2400, 100, 40)},
        {"far from the origin", Rect(900, 700, 120, 40), Rect(2600, 1500, 100, 40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh document per case; the fixture's pointers are replaced so that growFarBranch
        // works on it.
        document = untitled();
        show(document);
        controller = document->documentViewController();
        map = document->mapsDocument()->currentMap().get();
        map->root()->mainGraphic()->setBounds(c.root);
        growFarBranch(c.far);
        // The pointer difference gives the case index 0, 1 or 2, so each case writes its own file.
        const QString path = dir.filePath(QStringLiteral("fit-%1.tweb").arg(&c - cases));
        ASSERT_EQ(document->writeToFile(path), TWFileIO::SaveSucceeded);
        TWDocument *opened = open(path);
        ASSERT_NE(opened, nullptr);
        show(opened);
        TWMap *shownMap = opened->mapsDocument()->currentMap().get();
        // Collects every branch's bounds in order, so any move of any branch makes the lists
        // differ.
        const auto places = [shownMap] {
            QList<Rect> all;
            for (const auto &branch : shownMap->allBranches())
                all << branch->mainGraphic()->bounds();
            return all;
        };
        const QList<Rect> before = places();
        // The reopened document starts clean, so a later edited flag can only come from fitting.
        ASSERT_FALSE(opened->isDocumentEdited());

        TWDocumentViewController *fitter = opened->documentViewController();
        fitter->zoomToFitMapInWindow();
        settle();
        EXPECT_FALSE(opened->isDocumentEdited());
        EXPECT_FALSE(opened->undoManager()->canUndo());
        EXPECT_EQ(places(), before);

        const Rect b = shownMap->getBoundingDrawingRectForAllGraphics();
        TWGraphicView &view = *fitter->graphicView();
        const QSize room = fitter->contentSize() -
                         QSize(view.verticalScrollBar()->sizeHint().width(),
                               view.horizontalScrollBar()->sizeHint().height());
        // On a saved map the fit gives the same zoom formula as for an untitled one.
        EXPECT_NEAR(shownMap->zoomAmount(),
                    std::min(room.width() / b.width(), room.height() / b.height()) * 100, 0.01);
        const QRectF port(QPointF(0, 0), QSizeF(view.viewport()->size()));
        const QRectF shown = view.viewportRectFromMap(b);
        EXPECT_TRUE(port.adjusted(-1, -1, 1, 1).contains(shown))
            << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
        // The drawing's centre lands on the viewport's centre within one pixel, which is reached
        // by scrolling alone since branch bounds are unchanged.
        EXPECT_NEAR(shown.center().x(), port.center().x(), 1);
        EXPECT_NEAR(shown.center().y(), port.center().y(), 1);
        // The room the centring took stays while the user only looks.
        fitter->update();
        settle();
        EXPECT_NEAR(view.viewportRectFromMap(b).center().y(), port.center().y(), 1);
        // Closing each opened document keeps windows from piling up across the cases.
        opened->close();
        settle();
    }
}

TEST_F(DocumentViewTest, ASmallDrawingIsCentredInTheWindow)
{
    // A large window and a drawing that, at 20 %, fills little of it.
    controller->setMapZoomAmount(20);
    settle();
    const QRect layer = controller->printLayer()->geometry();
    const QSize c = controller->contentSize();
    const Rect r = controller->printCanvasController().printCanvasRect();
    // The canvas's frame: the drawing and its scroll bars.
    TWGraphicView &view = *controller->graphicView();
    // The canvas frame is the print canvas rect at 20 % plus the canvas's scroll bars. Example: a
    // canvas 2000 wide and a 15 pixel bar give 415 pixels.
    const double w = r.width() * 0.2 + view.verticalScrollBar()->sizeHint().width();
    const double h = r.height() * 0.2 + view.horizontalScrollBar()->sizeHint().height();
    EXPECT_NEAR(layer.width(), w, 1);
    // The layer is inset by half the spare room on each axis, so the small drawing sits in the
    // middle of the window.
    EXPECT_NEAR(layer.x(), (c.width() - w) / 2, 1);
    EXPECT_NEAR(layer.y(), (c.height() - h) / 2, 1);
    EXPECT_EQ(view.size(), layer.size());
    // At full size the canvas fills the window and scrolls the rest.
    controller->setMapZoomAmount(100);
    settle();
    // At 100 % the layer goes back to filling the content area from its corner.
    EXPECT_EQ(controller->printLayer()->geometry(), QRect(QPoint(), c));
}

TEST_F(DocumentViewTest, IdleUpdatesCoalescePerDocument)
{
    // A second shown document checks that idle updates are merged per document, not across all of
    // them.
    TWDocument *other = untitled();
    show(other);
    settle();
    QList<const void *> updated;
    // Records the sender identity of every controller update notification.
    ObserverToken token = NotificationCenter::defaultCenter().observe(
        TWDocumentViewController::DidUpdateNotification, nullptr,
        [&](const Notification &n) { updated << n.sender.identity(); });
    // Three requests each must not post anything at once; the notifications wait in the default
    // queue until flushed.
    for (int i = 0; i < 3; ++i) {
        controller->updateWhenIdle();
        other->documentViewController()->updateWhenIdle();
    }
    EXPECT_TRUE(updated.isEmpty());
    NotificationQueue::defaultQueue().flush();
    // After the flush each document's maps document has sent exactly one update, however many were
    // asked for.
    EXPECT_EQ(updated.count(document->mapsDocument()), 1);
    EXPECT_EQ(updated.count(other->mapsDocument()), 1);
}

TEST_F(DocumentViewTest, TheViewFollowsTheCurrentMapsZoom)
{
    TWMapsDoc *maps = document->mapsDocument();
    // The new map becomes the current one, as the next assertion checks.
    maps->publicCreateNewMapAtIndex(1);
    settle();
    TWMap *second = maps->currentMap().get();
    ASSERT_NE(second, map);
    controller->setMapZoomAmount(150);
    settle();
    EXPECT_EQ(controller->zoomAmount(), 150);
    document->undoManager()->removeAllActions();
    // Switching back shows the first map's own zoom on both controller and zoom slider.
    maps->setCurrentMapNumber(0);
    settle();
    EXPECT_EQ(controller->zoomAmount(), map->zoomAmount());
    EXPECT_EQ(document->zoomSlider()->value(), int(map->zoomAmount()));
    // Switching to the second map again restores its 150, so each map keeps its own zoom.
    maps->setCurrentMapNumber(1);
    settle();
    EXPECT_EQ(controller->zoomAmount(), 150);
    EXPECT_EQ(document->zoomSlider()->value(), 150);
}

TEST_F(DocumentViewTest, TheCanvasWheelZoomIsFollowed)
{
    TWGraphicView &view = *controller->graphicView();
    const QPointF at(view.viewport()->width() / 2.0, view.viewport()->height() / 2.0);
    // A control-wheel event of five notches (120 units per notch) at the viewport's centre makes
    // the canvas zoom itself.
    QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * 5),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    settle();
    ASSERT_NE(map->zoomAmount(), 100);
    EXPECT_EQ(controller->zoomAmount(), map->zoomAmount());
    // The slider holds whole numbers, so it shows the map's zoom rounded.
    EXPECT_EQ(document->zoomSlider()->value(), int(std::lround(map->zoomAmount())));
}

TEST_F(DocumentViewTest, AMapLeftOfTheOriginIsMovedOntoTheCanvasOnce)
{
    // No label is edited (a new document edits its central label).
    controller->graphicView()->endEditingTextArea();
    settle();
    growFarBranch(Rect(-400, -250, 100, 40));
    settle();
    // Starting from 1e9 lets the first branch set the minimum left and top.
    float left = 1e9f, top = 1e9f;
    for (const auto &branch : map->allBranches()) {
        left = std::min(left, branch->branchBounds().x());
        top = std::min(top, branch->branchBounds().y());
    }
    // The drawing, margins and all, starts at the canvas's corner.
    const Rect drawing = map->getBoundingDrawingRectForAllGraphics();
    // The drawing, margins included, starts exactly at the canvas origin, so every branch lies at
    // positive coordinates.
    EXPECT_NEAR(drawing.x(), 0, 0.01);
    EXPECT_NEAR(drawing.y(), 0, 0.01);
    EXPECT_GT(left, 0);
    EXPECT_GT(top, 0);
    const Rect root = map->root()->mainGraphic()->bounds();
    // The whole map moved as one: with the root at (100, 100) and the branch at (−400, −250),
    // their gaps stay 500 and 350.
    EXPECT_EQ(root.x() - left, 500);
    EXPECT_EQ(root.y() - top, 350);
    // Further updates leave it there.
    controller->update();
    controller->update();
    settle();
    EXPECT_EQ(map->root()->mainGraphic()->bounds(), root);
}

// Moving the map onto the canvas keeps the view over the same part of it.
// While a label is edited the map stays where it is, so typing at the map's
// left edge neither jumps the view nor moves the whole map at every key: it
// moves once editing ends.
TEST_F(DocumentViewTest, AMapMovedOntoTheCanvasKeepsTheViewAndTheEditorOverIt)
{
    // The same move is checked with no edit and while the moved branch's label is edited.
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "while a label is edited" : "no edit");
        // A fresh document each time.
        document = untitled();
        show(document);
        controller = document->documentViewController();
        map = document->mapsDocument()->currentMap().get();
        map->root()->mainGraphic()->setBounds(Rect(100, 100, 120, 40));
        // The far branch lets the canvas scroll; the second one, at (300, 300), is the one moved
        // left of the origin below.
        growFarBranch(Rect(3000, 2000, 100, 40));
        growFarBranch(Rect(300, 300, 100, 40));
        // growFarBranch adds its branch as the root's last child, so this is the branch at (300,
        // 300).
        const std::shared_ptr<TWMapBranch> left = map->root()->children().last();
        TWGraphicView *view = document->graphicView();
        // A new document edits its central label.
        view->endEditingTextArea();
        settle();
        if (editing) {
            // Editing begins on the branch that will move, so the view's editing text area must be
            // that branch's.
            left->enclosedTextArea()->setIsEditing(true);
            settle();
            ASSERT_EQ(view->editingTextArea(), left->enclosedTextArea().get());
        }
        // Scrolling away from zero makes keeping the view over the same part of the map a real
        // check.
        view->horizontalScrollBar()->setValue(200);
        view->verticalScrollBar()->setValue(150);
        const Rect rootBefore = map->root()->mainGraphic()->bounds();
        // The seen point is measured from the root, because the move shifts the whole map and the
        // root with it.
        const Point seenBefore(centreOf(*view).x - rootBefore.x(),
                               centreOf(*view).y - rootBefore.y());
        left->mainGraphic()->setBounds(Rect(-400, 300, 100, 40));
        controller->update();
        settle();
        if (editing) {
            // While the label is edited the root stays put; ending the edit lets the pending move
            // happen.
            EXPECT_EQ(map->root()->mainGraphic()->bounds(), rootBefore) << "moved while editing";
            left->enclosedTextArea()->setIsEditing(false);
            settle();
        }
        const Rect rootAfter = map->root()->mainGraphic()->bounds();
        // The root moves right, since the drawing must come back onto the canvas.
        ASSERT_GT(rootAfter.x(), rootBefore.x()) << "the map was not moved";
        const Point seenAfter(centreOf(*view).x - rootAfter.x(),
                              centreOf(*view).y - rootAfter.y());
        // After the move the view shows the same part of the map, relative to the root, within one
        // unit.
        EXPECT_NEAR(seenAfter.x, seenBefore.x, 1);
        EXPECT_NEAR(seenAfter.y, seenBefore.y, 1);
        settle();
    }
}

// A file whose map lies left of and above the origin opens moved onto the
// canvas with nothing to undo, and what the user does next is undoable.
TEST_F(DocumentTest, AMapOpenedLeftOfTheOriginIsMovedWithNothingToUndo)
{
    const QString path = dir.filePath(QStringLiteral("left.tweb"));
    QList<Rect> saved;
    {
        auto made = BranchDocument::makeDocument(12);
        // The whole map is moved up and left so that its drawing starts before the origin, as the
        // next assertion requires.
        made->currentMap()->root()->moveBranchBy(-900, -700, true);
        ASSERT_LT(made->currentMap()->getBoundingDrawingRectForAllGraphics().x(), 0);
        ASSERT_EQ(made->saveToFile(path), TWFileIO::SaveSucceeded);
        made->detach();
        // As the file reads without a window.
        TWDocument alone;
        ASSERT_TRUE(alone.readFromFile(path));
        EXPECT_FALSE(alone.undoManager()->canUndo()) << "reading is no edit";
        for (const auto &b : alone.mapsDocument()->currentMap()->allBranches())
            saved << b->mainGraphic()->bounds();
    }
    // Opening with windows shows the document, which is when the map is moved onto the canvas.
    documents->setShowsWindows(true);
    TWDocument *document = open(path);
    ASSERT_NE(document, nullptr);
    show(document);
    TWMap *map = document->mapsDocument()->currentMap().get();
    UndoManager &undo = *document->undoManager();
    // Moved as a whole: nothing was laid out anew.
    const auto branches = map->allBranches();
    ASSERT_EQ(branches.size(), saved.size());
    // Every branch must be shifted by the root's offset from its saved place, so the move was one
    // translation and not a new layout.
    const Rect root = branches[0]->mainGraphic()->bounds();
    for (int i = 0; i < branches.size(); ++i)
        EXPECT_EQ(branches[i]->mainGraphic()->bounds(),
                  saved[i].offsetBy(root.x() - saved[0].x(), root.y() - saved[0].y()))
            << i;
    // Each step gives the expected undo state: nothing after opening, the user's move after
    // moving, nothing after undoing it.
    struct Step
    {
        const char *what;
        std::function<void()> act;
        bool canUndo;
    } const steps[] = {
        {"opened", [] {}, false},
        {"a move by the user",
         [map] { map->root()->mainGraphic()->publicMoveBy(Point(5, 5), true); }, true},
        {"undone", [&undo] { undo.undo(); }, false},
    };
    // The bounds after opening are the reference; the root is back there exactly when there is
    // nothing to undo.
    const Rect opened = map->root()->mainGraphic()->bounds();
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        settle();
        EXPECT_TRUE(undo.isUndoRegistrationEnabled());
        EXPECT_EQ(undo.canUndo(), step.canUndo);
        // At every step the drawing stays at or past the origin, with 0.01 of slack.
        EXPECT_GE(map->getBoundingDrawingRectForAllGraphics().x(), -0.01);
        EXPECT_GE(map->getBoundingDrawingRectForAllGraphics().y(), -0.01);
        EXPECT_EQ(map->root()->mainGraphic()->bounds() == opened, !step.canUndo);
    }
}

namespace {

// The actions of the window's File menu, by text.
QAction *fileAction(TWDocument *document, const QString &text)
{
    // Searches every menu of the window's menu bar, not only File, and returns the first action
    // with that exact text, or null if none has it.
    for (QAction *menu : document->documentWindow()->menuBar()->actions())
        if (menu->menu())
            for (QAction *action : menu->menu()->actions())
                if (action->text() == text)
                    return action;
    return nullptr;
}

// Whether the two pictures differ in the column at x (viewport pixels),
// away from the top and bottom, where the frame runs across.
bool columnsDiffer(const QImage &a, const QImage &b, int x)
{
    // Ten rows at the top and bottom are skipped, and only rows that both images have are
    // compared.
    for (int y = 10; y < std::min(a.height(), b.height()) - 10; ++y)
        if (a.pixel(x, y) != b.pixel(x, y))
            return true;
    return false;
}

} // namespace

TEST_F(DocumentViewTest, PageFramesComeAndGoAndScrollWithTheMap)
{
    // Wide enough that the canvas beside the palettes shows a whole page.
    show(document, QSize(1100, 600));
    TWGraphicView &view = *controller->graphicView();
    const float page = controller->printCanvasController().printablePageSize().width;
    // A branch on the second page, and nothing drawn near the first page's edge.
    growFarBranch(Rect(page * 1.5f, 60, 100, 40));
    EXPECT_EQ(document->pageGrid(), std::nullopt);

    document->mapsDocument()->setShowPageFrames(true);
    settle();
    const std::optional<TWMapDrawing::PageGrid> grid = document->pageGrid();
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->pagesWide, 2);
    EXPECT_EQ(grid->printablePageSize, controller->printCanvasController().printablePageSize());
    // With frames on, the canvas is exactly two page widths wide.
    EXPECT_NEAR(map->canvasSize().width, page * 2, 0.01);

    // The line between the pages, where the canvas has scrolled it: the
    // pictures with and without frames differ there and nowhere near.
    const int edge = int(std::lround(page));
    ASSERT_LT(edge, view.viewport()->width());
    view.horizontalScrollBar()->setValue(0);
    const QImage framed = view.renderVisibleImage();
    view.horizontalScrollBar()->setValue(50);
    const QImage framedScrolled = view.renderVisibleImage();

    document->mapsDocument()->setShowPageFrames(false);
    settle();
    EXPECT_EQ(document->pageGrid(), std::nullopt);
    view.horizontalScrollBar()->setValue(0);
    const QImage plain = view.renderVisibleImage();
    view.horizontalScrollBar()->setValue(50);
    const QImage plainScrolled = view.renderVisibleImage();
    // Framed and plain pictures differ at the line and not 20 pixels before it; once scrolled,
    // they differ 50 pixels left and not at the old place or further left.
    EXPECT_TRUE(columnsDiffer(framed, plain, edge));
    EXPECT_FALSE(columnsDiffer(framed, plain, edge - 20));
    EXPECT_TRUE(columnsDiffer(framedScrolled, plainScrolled, edge - 50));
    EXPECT_FALSE(columnsDiffer(framedScrolled, plainScrolled, edge));
    EXPECT_FALSE(columnsDiffer(framedScrolled, plainScrolled, edge - 70));
}

TEST_F(DocumentViewTest, PrintingFromTheFileMenuPrintsTheWindowsPages)
{
    document->mapsDocument()->setShowPageFrames(true);
    const float page = controller->printCanvasController().printablePageSize().width;
    growFarBranch(Rect(page * 1.5f, 60, 100, 40));
    // Page Setup must exist too, though only Print is used here.
    ASSERT_NE(fileAction(document, QStringLiteral("Page Setup...")), nullptr);
    QAction *print = fileAction(document, QStringLiteral("Print..."));
    ASSERT_NE(print, nullptr);

    TWDPrintController &sheet = TWDPrintController::shared();
    const QString path = QDir(QDir::tempPath()).filePath(QStringLiteral("docwin-print.pdf"));
    int updates = 0;
    const ObserverToken counting = NotificationCenter::defaultCenter().observe(
        TWPrintCanvasController::DidUpdateNotification, nullptr,
        [&updates](const Notification &) { ++updates; });
    // First at the window's scale, giving two pages, then fitted to one page.
    for (const bool fit : {false, true}) {
        SCOPED_TRACE(fit ? "fitted on one page" : "at the window's scale");
        QFile::remove(path);
        print->trigger();
        ASSERT_TRUE(sheet.isOpen());
        EXPECT_EQ(sheet.document(), static_cast<TWPrintDocument *>(document));
        // Setting the fit key on the print controller changes the layout before printing.
        sheet.setValueForKey(fit, "scaleToFitSinglePage");
        settle();
        // The count starts after opening and setting, so only the layouts caused by printing are
        // counted.
        updates = 0;
        QSignalSpy ran(&sheet, &TWDPrintController::printOperationDidRun);
        sheet.print();
        if (fit)
            EXPECT_EQ(updates, 2) << "the new setup and the fit lay out once, then the print";
        EXPECT_TRUE(PrintDialogs::printThroughTheDialog(path, ran));

        auto pdf = Poppler::Document::load(path);
        ASSERT_TRUE(pdf);
        // The PDF has as many pages as the print canvas reports, and its text includes the far
        // branch's label "far".
        EXPECT_EQ(pdf->numPages(), controller->printCanvasController().numberOfPages());
        EXPECT_EQ(pdf->numPages(), fit ? 1 : 2);
        QString text;
        for (int i = 0; i < pdf->numPages(); ++i)
            text += pdf->page(i)->text(QRectF());
        EXPECT_TRUE(text.contains(QStringLiteral("far")));
    }
    QFile::remove(path);
}

namespace {

// The paper menu of the page setup dialog open over `window`, whatever
// dialog that is.
QComboBox *openPaperMenu(QWidget *window)
{
    // Looks through visible dialogs under the window and picks the combo box that lists A10, so it
    // does not depend on which dialog class is shown.
    for (QDialog *dialog : window->findChildren<QDialog *>())
        if (dialog->isVisible())
            for (QComboBox *menu : dialog->findChildren<QComboBox *>())
                if (menu->findText(QStringLiteral("A10")) >= 0)
                    return menu;
    return nullptr;
}

QDialog *dialogOf(QWidget *widget)
{
    // Climbs parent widgets until a QDialog is found; gives null if there is none.
    while (widget && !qobject_cast<QDialog *>(widget))
        widget = widget->parentWidget();
    return qobject_cast<QDialog *>(widget);
}

} // namespace

TEST_F(DocumentViewTest, ThePaperChosenIsThePaperPrintedOnAndOfferedAgain)
{
    QAction *pageSetup = fileAction(document, QStringLiteral("Page Setup..."));
    QAction *print = fileAction(document, QStringLiteral("Print..."));
    ASSERT_TRUE(pageSetup && print);
    TWDPrintController &sheet = TWDPrintController::shared();
    const QString path = dir.filePath(QStringLiteral("paper.pdf"));
    QWidget *window = document->mainWindow();

    const struct
    {
        const char *from;
        bool fromSheet;
    } cases[] = {{"File › Page Setup", false}, {"the print sheet's Paper button", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        // An empty print info dictionary brings back the default paper, on which the drawing fits
        // one page.
        document->setPrintInfoDictionary(OrderedDictionary());
        settle();
        ASSERT_EQ(controller->printCanvasController().numberOfPages(), 1);

        if (c.fromSheet) {
            print->trigger();
            ASSERT_TRUE(sheet.isOpen() && sheet.sheet());
            QPushButton *paper = nullptr;
            // The last push button whose text starts with "Paper" is used.
            for (QPushButton *button : sheet.sheet()->findChildren<QPushButton *>())
                if (button->text().startsWith(QStringLiteral("Paper")))
                    paper = button;
            ASSERT_NE(paper, nullptr);
            paper->click();
        } else {
            pageSetup->trigger();
        }
        settle();
        QComboBox *menu = openPaperMenu(window);
        ASSERT_NE(menu, nullptr);
        menu->setCurrentIndex(menu->findText(QStringLiteral("A10")));
        // Accepting the dialog that holds the menu applies A10.
        dialogOf(menu)->accept();
        settle();

        // A10 is 74 by 105 points: the root alone is wider than a page.
        if (c.fromSheet) {
            // From the sheet the page count is read from the sheet; from Page Setup it is read
            // from the controller before Print is opened.
            EXPECT_GT(sheet.pagesWide(), 1);
        } else {
            EXPECT_GT(controller->printCanvasController().pagesWide(), 1);
            print->trigger();
            ASSERT_TRUE(sheet.isOpen());
        }
        QFile::remove(path);
        QSignalSpy ran(&sheet, &TWDPrintController::printOperationDidRun);
        sheet.print();
        EXPECT_TRUE(PrintDialogs::printThroughTheDialog(path, ran));
        auto pdf = Poppler::Document::load(path);
        ASSERT_TRUE(pdf);
        EXPECT_EQ(pdf->numPages(), controller->printCanvasController().numberOfPages());
        EXPECT_GT(pdf->numPages(), 1);
        // The first PDF page is A10 size in points, within one point.
        const QSizeF sheetSize = pdf->page(0)->pageSizeF();
        EXPECT_NEAR(sheetSize.width(), 74, 1);
        EXPECT_NEAR(sheetSize.height(), 105, 1);

        // Page Setup opens again on the paper chosen.
        pageSetup->trigger();
        settle();
        QComboBox *again = openPaperMenu(window);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->currentText(), QStringLiteral("A10"));
        dialogOf(again)->reject();
        settle();
    }
}
