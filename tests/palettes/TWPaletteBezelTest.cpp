/*
 * Checks TWPaletteBezel, the framed holder of one palette view with a title bar, a border and
 * collapse, flip and close buttons. The tests cover its frame geometry for given palette and frame
 * sizes, collapsing and expanding, title-bar clicks and keys, dragging and tear-off, hover
 * tracking and its preview image. Each test first builds a Fixture, then makes bezels with
 * makeBezel and drives them with click, sendMouse, key clicks and runScheduled. Collapse state is
 * shared by every bezel with one palette ID and stored in UserDefaults under the ID plus
 * "Collapsed", so a test that reuses an ID either clears that key or relies on it.
 * TWPaletteBezel::setDragRunner is static, so a test that replaces it puts back a runner calling
 * QDrag::exec.
 */
#include "PaletteTestSupport.h"

#include "palettes/TWPaletteWindow.h"

#include <QDrag>
#include <QMimeData>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace PaletteTest;

namespace {

TEST(TWPaletteBezel, GeometryFollowsFrameAndPalette)
{
    Fixture fixture;
    struct Case
    {
        QSize palette;
        int width, height, type;
        Size minimum;
        Point origin;
        Rect border, title, collapse, flip;
    };
    // Worked for the first type-0 case. The minimum is the palette plus 7 wide and plus 25 high,
    // 293 by 225. Origin x is (300 - 286 - 3) / 2 = 5.5 and origin y is 5. The border is the frame
    // less 3, 297 by 222, starting at y 3. The title line sits at palette height + 1 = 201 and is
    // frame width - 10 = 290 wide. Both buttons are 13 square at y 209, collapse at x 22 and flip
    // at frame width - 21 = 279.
    const Case cases[] = {
        {{286, 200},
         300,
         225,
         0,
         {293, 225},
         {5.5f, 5},
         {0, 3, 297, 222},
         {2, 201, 290, 0},
         {22, 209, 13, 13},
         {279, 209, 13, 13}},
        {{200, 100},
         300,
         125,
         0,
         {207, 125},
         {48.5f, 5},
         {0, 3, 297, 122},
         {2, 101, 290, 0},
         {22, 109, 13, 13},
         {279, 109, 13, 13}},
        {{150, 40},
         180,
         65,
         0,
         {157, 65},
         {13.5f, 5},
         {0, 3, 177, 62},
         {2, 41, 170, 0},
         {22, 49, 13, 13},
         {159, 49, 13, 13}},
        // Any other bezel type has no frame at all.
        {{286, 200}, 300, 225, 1, {}, {}, {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        // The trace joins the frame and palette widths, e.g. 300286 for the first case and 180150
        // for the third.
        SCOPED_TRACE(c.width * 1000 + c.palette.width());
        std::unique_ptr<TWPaletteBezel> bezel(makeBezel(QStringLiteral("P"), c.palette, c.width));
        bezel->setBezelType(c.type);
        bezel->resize(c.width, c.height);
        EXPECT_EQ(bezel->minimumSize(), c.minimum);
        EXPECT_EQ(bezel->paletteOrigin(), c.origin);
        EXPECT_EQ(bezel->borderRect(), c.border);
        EXPECT_EQ(bezel->titleRect(), c.title);
        EXPECT_EQ(bezel->collapseButtonRect(), c.collapse);
        EXPECT_EQ(bezel->flipButtonRect(), c.flip);
        if (c.type == 0) {
            // The palette view sits at the origin, counted from the bottom.
            EXPECT_EQ(bezel->palette()->y(), c.height - 5 - c.palette.height());
            // Widget x is the origin cut to an int: 5 for 5.5, 48 for 48.5.
            EXPECT_EQ(bezel->palette()->x(), int(c.origin.x));
        }
    }
}

TEST(TWPaletteBezel, CollapsedIs23HighWithCornerTwo)
{
    Fixture fixture;
    std::unique_ptr<TWPaletteBezel> bezel(makeBezel(QStringLiteral("P")));
    bezel->collapse();
    // Collapsed, only the 23-point title bar is left and the palette view is hidden.
    EXPECT_EQ(bezel->height(), 23);
    EXPECT_FALSE(bezel->palette()->isVisibleTo(bezel.get()));
    // (height - 16) / 2 = 2, so the collapsed border is 20 high.
    EXPECT_FLOAT_EQ((bezel->borderRect().height() - 16) / 2, 2.0f);
    bezel->expand();
    // 225 is the expanded height of a makeBezel bezel built without a palette size.
    EXPECT_EQ(bezel->height(), 225);
    EXPECT_TRUE(bezel->palette()->isVisibleTo(bezel.get()));
}

TEST(TWPaletteBezel, CollapseIsSharedByEveryBezelOfThePaletteAndKept)
{
    Fixture fixture;
    const QString id = QStringLiteral("TWPaletteMapStyle");
    std::unique_ptr<TWPaletteBezel> main(makeBezel(id));
    std::unique_ptr<TWPaletteBezel> alternate(makeBezel(id, QSize(286, 120)));
    // main and alternate are linked as partners both ways; otherWindow shares only the ID, and
    // otherPalette has a different one.
    main->setAlternateBezel(alternate.get());
    alternate->setMainBezel(main.get());
    std::unique_ptr<TWPaletteBezel> otherWindow(makeBezel(id));
    std::unique_ptr<TWPaletteBezel> otherPalette(makeBezel(QStringLiteral("Other")));

    struct Step
    {
        TWPaletteBezel *acting;
        bool collapse;
    };
    // Each step acts on a different bezel and changes the state. Every bezel of the ID must follow
    // whichever one acted, otherPalette must never change, and the stored key must match. The last
    // step leaves the palette collapsed for the relaunch.
    for (const Step &step :
         {Step{main.get(), true}, Step{otherWindow.get(), false}, Step{alternate.get(), true}}) {
        step.collapse ? step.acting->collapse() : step.acting->expand();
        for (TWPaletteBezel *bezel : {main.get(), alternate.get(), otherWindow.get()})
            EXPECT_EQ(bezel->isCollapsed(), step.collapse);
        EXPECT_FALSE(otherPalette->isCollapsed());
        EXPECT_EQ(UserDefaults::standard().boolForKey(id + QStringLiteral("Collapsed")),
                  step.collapse);
    }
    // A new launch shows the palette as it was left.
    fixture.restartDefaults();
    // After restartDefaults, a new bezel of the same ID reads the stored value and starts
    // collapsed at 23 points.
    std::unique_ptr<TWPaletteBezel> relaunched(makeBezel(id));
    EXPECT_TRUE(relaunched->isCollapsed());
    EXPECT_EQ(relaunched->height(), 23);
}

TEST(TWPaletteBezel, ClicksOnTheTitleBar)
{
    Fixture fixture;
    // Widget y of the buttons' middle: 16 - 6.5 points below the top.
    const qreal buttonY = 9.5;
    struct Case
    {
        const char *name;
        bool withPartner, floating;
        qreal x;
        bool collapsed, flipped, closed;
        Qt::Key key = Qt::Key_unknown; // pressed by the keyboard instead
    };
    // x values are button centres: the collapse button spans 22 to 35, hence 28.5, and flip spans
    // 279 to 292, hence 285.5. Close is hit at 11.5. A flip needs a partner, a close acts only in
    // a floating window, and both keys toggle collapse.
    const Case cases[] = {
        {"collapse", false, false, 28.5, true, false, false},
        {"flip", true, false, 285.5, false, true, false},
        {"flip without a partner", false, false, 285.5, false, false, false},
        {"close docked", false, false, 11.5, false, false, false},
        {"close floating", false, true, 11.5, false, false, true},
        {"title", true, false, 150, false, false, false},
        {"Space on the title bar", true, false, 0, true, false, false, Qt::Key_Space},
        {"Return on the title bar", false, true, 0, true, false, false, Qt::Key_Return},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // P's collapse state is stored and shared, so it is cleared for every case to start
        // expanded.
        UserDefaults::standard().removeObjectForKey(QStringLiteral("PCollapsed"));
        std::unique_ptr<TWPaletteWindow> window;
        std::unique_ptr<TWPaletteBezelContainerView> dock;
        TWPaletteBezelContainerView *container;
        // Floating cases use a TWPaletteWindow's own container; docked cases use a bare container
        // 300 wide.
        if (c.floating) {
            window = std::make_unique<TWPaletteWindow>(QRect(100, 100, 300, 100));
            container = window->bezelContainer();
        } else {
            dock = std::make_unique<TWPaletteBezelContainerView>();
            dock->resize(300, 10);
            container = dock.get();
        }
        TWPaletteBezel *first = makeBezel(QStringLiteral("First"));
        TWPaletteBezel *bezel = makeBezel(QStringLiteral("P"));
        std::unique_ptr<TWPaletteBezel> alternate(makeBezel(QStringLiteral("P")));
        if (c.withPartner) {
            bezel->setAlternateBezel(alternate.get());
            alternate->setMainBezel(bezel);
        }
        container->setBezels({first, bezel});
        int notices = 0;
        // Counts closed-palette notices while the token lives and checks that each one names P.
        ObserverToken token = NotificationCenter::defaultCenter().observe(
            TWPaletteServices::FloatingPaletteClosedNotification, nullptr,
            [&](const Notification &n) {
                EXPECT_EQ(n.userInfo.value(TWPaletteServices::PaletteIDKey).toString(),
                          QStringLiteral("P"));
                ++notices;
            });
        // Key cases first require P to accept Tab focus, then press the key on it instead of
        // clicking.
        if (c.key != Qt::Key_unknown) {
            EXPECT_TRUE(bezel->focusPolicy() & Qt::TabFocus);
            QTest::keyClick(bezel, c.key);
        } else {
            click(bezel, QPointF(c.x, buttonY));
        }
        EXPECT_EQ(bezel->isCollapsed(), c.collapsed);
        // A flip puts the alternate in the container. Closed means P left the container without
        // being flipped out.
        EXPECT_EQ(container->bezels().contains(alternate.get()), c.flipped);
        EXPECT_EQ(bezel->displayingAlternateBezel(), c.flipped);
        EXPECT_EQ(!container->bezels().contains(bezel) && !c.flipped, c.closed);
        EXPECT_EQ(notices, c.closed ? 1 : 0);
        // Runs scheduled work while the bezels still exist. Then the test deletes the raw first
        // and bezel, and alternate goes with its unique_ptr.
        fixture.runScheduled();
        delete first;
        delete bezel;
    }
}

TEST(TWPaletteBezel, DragsAfterTenPointsAndTearsOffWhenNobodyTakesIt)
{
    Fixture fixture;
    std::vector<std::pair<QStringList, QByteArray>> drags;
    Qt::DropAction answer = Qt::IgnoreAction;
    // Records each drag's MIME formats and its PasteboardType payload, and answers with the case's
    // drop action instead of running a real drag loop.
    TWPaletteBezel::setDragRunner([&](QDrag *drag) {
        const QMimeData *data = drag->mimeData();
        drags.emplace_back(data->formats(), data->data(TWPaletteBezel::PasteboardType));
        EXPECT_FALSE(drag->pixmap().isNull());
        return answer;
    });
    struct Case
    {
        QPointF move;
        Qt::DropAction answer;
        bool drags, detaches;
    };
    // A drag starts once the pointer is 10 from the press: (6, 8) gives exactly 10. The answer
    // decides tear-off. Only an ignored drag detaches the palette through the fixture's services.
    const Case cases[] = {
        {{6, 7}, Qt::IgnoreAction, false, false}, // 9.2 points: still a click
        {{6, 8}, Qt::IgnoreAction, true, true},   // 10 points
        {{0, 30}, Qt::MoveAction, true, false},   // taken by a dock
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.move.y());
        drags.clear();
        // Cleared so that each case counts only its own tear-off.
        fixture.services.detached.clear();
        answer = c.answer;
        TWPaletteBezelContainerView dock;
        dock.resize(300, 10);
        TWPaletteBezel *bezel = makeBezel(QStringLiteral("TWPaletteMapStyle"));
        dock.setBezels({bezel});
        const QPointF down(150, 100);
        sendMouse(bezel, QEvent::MouseButtonPress, down);
        sendMouse(bezel, QEvent::MouseMove, down + c.move);
        EXPECT_EQ(bezel->didDrag(), c.drags);
        ASSERT_EQ(drags.size(), c.drags ? 1u : 0u);
        if (c.drags) {
            EXPECT_EQ(drags[0].first, QStringList{TWPaletteBezel::PasteboardType});
            // The payload is the palette ID's bytes.
            EXPECT_EQ(drags[0].second, QByteArray("TWPaletteMapStyle"));
        }
        ASSERT_EQ(fixture.services.detached.size(), c.detaches ? 1u : 0u);
        if (c.detaches)
            EXPECT_EQ(fixture.services.detached[0].first, QStringLiteral("TWPaletteMapStyle"));
        // The release, with no button held, ends the gesture, and the bezel is still expanded
        // afterwards.
        sendMouse(bezel, QEvent::MouseButtonRelease, down + c.move, Qt::NoButton);
        EXPECT_FALSE(bezel->isCollapsed());
        delete bezel;
    }
    // The drag runner is static, so the runner that calls QDrag::exec is put back for later tests.
    TWPaletteBezel::setDragRunner([](QDrag *drag) { return drag->exec(Qt::MoveAction); });
}

TEST(TWPaletteBezel, HoverFollowsThePointerOverTheButtons)
{
    Fixture fixture;
    std::unique_ptr<TWPaletteBezel> bezel(makeBezel(QStringLiteral("P")));
    struct Case
    {
        QPointF at;
        bool over, flip, collapse, close;
    };
    // Moves run in order on one bezel: inside its body, then onto the flip (285, 9), collapse (28,
    // 9) and close (11, 9) buttons, and last outside at (-5, -5), where every flag is false.
    const Case cases[] = {
        {{150, 100}, true, false, false, false}, {{285, 9}, true, true, false, false},
        {{28, 9}, true, false, true, false},     {{11, 9}, true, false, false, true},
        {{-5, -5}, false, false, false, false},
    };
    for (const Case &c : cases) {
        sendMouse(bezel.get(), QEvent::MouseMove, c.at, Qt::NoButton);
        EXPECT_EQ(bezel->mouseOver(), c.over);
        EXPECT_EQ(bezel->mouseOverFlipButton(), c.flip);
        EXPECT_EQ(bezel->mouseOverCollapseButton(), c.collapse);
        EXPECT_EQ(bezel->mouseOverCloseButton(), c.close);
    }
}

TEST(TWPaletteBezel, PreviewIsTransparentWhereNothingIsDrawn)
{
    Fixture fixture;
    std::unique_ptr<TWPaletteBezel> bezel(makeBezel(QStringLiteral("P")));
    const QImage preview = bezel->previewImage();
    // In a 300-wide bezel the border rect spans x 0 to 297, so column 299 lies outside it.
    ASSERT_EQ(preview.size(), bezel->size());
    // The shadow strip at the right is left clear; the body is painted.
    EXPECT_EQ(qAlpha(preview.pixel(299, 100)), 0);
    EXPECT_GT(qAlpha(preview.pixel(150, 10)), 0);
}

} // namespace
