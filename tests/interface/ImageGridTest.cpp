/*
 * Tests TWImageGrid, a widget that lays out one preview cell per model row in columns and rows.
 * Selection works through clicks, a rubber band, keys and right clicks; double clicks and Return
 * go to the delegate as ok, and the grid sizes itself to its scroll view. The fixture fills a
 * QStandardItemModel with titled 60 by 40 solid images, attaches it with a selection model, and
 * shows and draws the grid before the tests read cell centres from its location cache. Input comes
 * from QTest events, and selectedRows is read back as row numbers. A last test checks that titles
 * are shrunk to fit.
 */
#include "interface/OAStringDrawing.h"
#include "interface/TWImageGrid.h"

#include "InterfaceTestSupport.h"

#include <QFontMetricsF>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QtTest/QTest>
#include <functional>

namespace {

// Counts ok calls and menu requests and remembers the grid of the last ok; it returns no menu.
class CountingDelegate : public TWImageGridDelegate
{
public:
    void ok(TWImageGrid *grid) override
    {
        ++oks;
        lastGrid = grid;
    }
    QMenu *imageGridMenuForEvent(QContextMenuEvent *) override
    {
        ++menuRequests;
        return nullptr;
    }
    int oks = 0;
    int menuRequests = 0;
    TWImageGrid *lastGrid = nullptr;
};

QImage solid(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

class ImageGrid : public ::testing::Test
{
protected:
    // The model is cleared first, so repeated calls replace the items. A hue of 40 * i % 360 gives
    // each of the first nine items its own colour.
    void fill(int count)
    {
        model.clear();
        for (int i = 0; i < count; ++i) {
            auto *item = new QStandardItem(QStringLiteral("Map %1").arg(i + 1));
            item->setData(solid(60, 40, QColor::fromHsv(40 * i % 360, 200, 220)),
                          Qt::DecorationRole);
            model.appendRow(item);
        }
    }
    // Lays the grid out at the given width and draws it once.
    void show(int count, int width, int height = 400)
    {
        fill(count);
        // The model and delegate are set again on each show, because fill cleared the model.
        grid.setModel(&model, &selection);
        grid.setDelegate(&delegate);
        grid.resize(width, height);
        grid.show();
        // The test waits for the window to be exposed before drawing, so the grab lays the grid
        // out at its real size.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        grid.grab();
    }
    QPoint centreOf(int item) const
    {
        // The centre of an item's hit rectangle, in grid coordinates, is used as a click target.
        return grid.locationCache().at(item).toQt().center().toPoint();
    }
    // Moving through a midpoint gives the band a real drag. It must match the rect from press to
    // release point while held, and must be gone after release.
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mousePress(&grid, Qt::LeftButton, modifiers, from);
        const QPoint middle = (from + to) / 2;
        QTest::mouseMove(&grid, middle);
        QTest::mouseMove(&grid, to);
        EXPECT_TRUE(grid.draggingSelection());
        EXPECT_EQ(grid.dragRect(), RectFromPoints(Point::fromQt(from), Point::fromQt(to)));
        QTest::mouseRelease(&grid, Qt::LeftButton, modifiers, to);
        EXPECT_FALSE(grid.draggingSelection());
    }
    QList<int> selected() const { return grid.selectedRows(); }

    QStandardItemModel model;
    QItemSelectionModel selection{&model};
    CountingDelegate delegate;
    TWImageGrid grid;
};

TEST_F(ImageGrid, ColumnsRowsAndCellPositions)
{
    const struct
    {
        int count, width;
        bool drawTitle;
        int wide, high;
        float x0, x1, y1;
    } cases[] = {
        // cell 130; free width shared in n + 1 gaps
        {3, 300, true, 2, 2, 40.f / 3 + 15, 80.f / 3 + 145, 182},
        {3, 300, false, 2, 2, 40.f / 3 + 15, 80.f / 3 + 145, 145},
        {3, 650, true, 5, 1, 80, 275, 182}, // room for five, three shown: gaps of 65
        {7, 520, true, 4, 2, 15, 145, 182}, // no free width
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " items, width " << c.width);
        grid.setDrawTitle(c.drawTitle);
        show(c.count, c.width);
        EXPECT_EQ(grid.imagesWide(), c.wide);
        EXPECT_EQ(grid.imagesHigh(), c.high);
        EXPECT_FLOAT_EQ(grid.frameForImageAt(0, 0).x(), c.x0);
        EXPECT_FLOAT_EQ(grid.frameForImageAt(1, 0).x(), c.x1);
        EXPECT_FLOAT_EQ(grid.frameForImageAt(0, 0).y(), 15);
        EXPECT_FLOAT_EQ(grid.frameForImageAt(0, 1).y(), c.y1);
        EXPECT_EQ(grid.frameForImageAt(0, 0).size, Size(100, 100));
        // Hit rectangles: the cell around the preview, title strip included.
        ASSERT_EQ(grid.locationCache().size(), c.count);
        const Rect hit = grid.locationCache().at(1);
        // The hit rect starts 13.5 left of the preview (15 back, then 1.5 in) and is a full cell
        // wide; with titles it is 152 high.
        EXPECT_FLOAT_EQ(hit.x(), c.x1 - 15 + 1.5f);
        EXPECT_FLOAT_EQ(hit.y(), 0);
        EXPECT_FLOAT_EQ(hit.width(), 130);
        EXPECT_FLOAT_EQ(hit.height(), c.drawTitle ? 152 : 130);
    }
}

TEST_F(ImageGrid, FrameIsAtLeastOneCellWideAndAllRowsHigh)
{
    // Five items at width 300 fit two to a row, giving three rows.
    show(5, 300, 100);
    ASSERT_EQ(grid.imagesHigh(), 3);
    // A small size is widened to one cell and raised to all rows at 167 each, while a larger size
    // is kept.
    EXPECT_EQ(grid.adjustedFrameSize(QSizeF(50, 10)), QSizeF(130, 3 * 167));
    EXPECT_EQ(grid.adjustedFrameSize(QSizeF(900, 800)), QSizeF(900, 800));
    grid.setDrawTitle(false);
    EXPECT_EQ(grid.adjustedFrameSize(QSizeF(50, 10)), QSizeF(130, 3 * 130));

    // A view narrower than one cell still shows one column.
    grid.setDrawTitle(true);
    // A width of 40 is narrower than a 130 cell, yet one column is still used, and updateFrame
    // widens the grid to 130.
    show(2, 40);
    EXPECT_EQ(grid.imagesWide(), 1);
    EXPECT_EQ(grid.imagesHigh(), 2);
    grid.updateFrame();
    EXPECT_EQ(grid.width(), 130);
}

TEST_F(ImageGrid, EmptyGridHitsNothing)
{
    show(0, 200);
    // With no items the grid still reports one column and one row, but no hit rects, so clicks and
    // tooltips find nothing.
    EXPECT_EQ(grid.imagesWide(), 1);
    EXPECT_EQ(grid.imagesHigh(), 1);
    EXPECT_TRUE(grid.locationCache().isEmpty());
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    EXPECT_EQ(grid.itemAt(QPointF(60, 60)), -1);
    EXPECT_FALSE(grid.toolTipAt(QPointF(60, 60)).has_value());
    grid.scrollToSelection();
    EXPECT_TRUE(selected().isEmpty());
}

TEST_F(ImageGrid, ClickSelectionWithMultipleSelection)
{
    grid.setAllowMultipleSelection(true);
    show(4, 600);
    const struct
    {
        int item;
        Qt::KeyboardModifiers modifiers;
        QList<int> after;
    } steps[] = {
        {0, Qt::NoModifier, {0}},
        {1, Qt::NoModifier, {1}},
        {0, Qt::ShiftModifier, {0, 1}},
        {2, Qt::ControlModifier, {0, 1, 2}}, // Command
        {3, Qt::MetaModifier, {0, 1, 2, 3}}, // Control
        {1, Qt::ShiftModifier, {0, 2, 3}},   // toggles off
        {2, Qt::NoModifier, {2}},            // a plain click keeps only it
        {-1, Qt::NoModifier, {}},            // empty space clears
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.item);
        // A negative item means (5, 390), which is empty space below the single row of four items.
        const QPoint at = step.item < 0 ? QPoint(5, 390) : centreOf(step.item);
        QTest::mouseClick(&grid, Qt::LeftButton, step.modifiers, at);
        EXPECT_EQ(selected(), step.after);
    }
}

TEST_F(ImageGrid, RubberBandSelectsWhatItTouches)
{
    grid.setAllowMultipleSelection(true);
    show(6, 600); // four columns, two rows
    const QPoint below(5, 390);
    // From empty space below the second row up into the first row's items 0 and 1.
    drag(below, centreOf(1));
    EXPECT_EQ(selected(), QList<int>({0, 1, 4, 5}));
    // Shrinking the band drops what it leaves, unless extending.
    QTest::mousePress(&grid, Qt::LeftButton, Qt::NoModifier, below);
    QTest::mouseMove(&grid, centreOf(0));
    QTest::mouseMove(&grid, centreOf(4));
    // Ending the band over item 4 drops the items it no longer touches, leaving only 4.
    QTest::mouseRelease(&grid, Qt::LeftButton, Qt::NoModifier, centreOf(4));
    EXPECT_EQ(selected(), QList<int>({4}));
    // Shift keeps 4, and the new band adds 5.
    drag(below, centreOf(5), Qt::ShiftModifier);
    EXPECT_EQ(selected(), QList<int>({4, 5}));
}

TEST_F(ImageGrid, SingleSelectionTakesOnlyOneItemWhateverTheModifiersOrTheBand)
{
    show(6, 600);
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, centreOf(1));
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::ShiftModifier, centreOf(2));
    EXPECT_EQ(selected(), QList<int>({2}));
    // In single selection a Shift click on the selected item neither adds nor toggles it off.
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::ShiftModifier, centreOf(2));
    EXPECT_EQ(selected(), QList<int>({2}));
    // A band that touches several items still leaves one; in both checks it is the item the band
    // ends on.
    drag(QPoint(5, 390), centreOf(1));
    EXPECT_EQ(selected(), QList<int>({1}));
    drag(QPoint(5, 390), centreOf(4));
    EXPECT_EQ(selected(), QList<int>({4}));
    // A band that touches nothing clears, unless extending.
    drag(QPoint(5, 390), QPoint(20, 395), Qt::ShiftModifier);
    EXPECT_EQ(selected(), QList<int>({4}));
    drag(QPoint(5, 390), QPoint(20, 395));
    EXPECT_TRUE(selected().isEmpty());
}

TEST_F(ImageGrid, DoubleClickAsksForOkAndLeavesTheSelectionAlone)
{
    grid.setAllowMultipleSelection(true);
    show(3, 600);
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, centreOf(0));
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::ShiftModifier, centreOf(1));
    ASSERT_EQ(selected(), QList<int>({0, 1}));

    // The toolkit's own sequence: press, release, press, double click, release.
    const QPoint at = centreOf(2);
    // Each event is sent at item 2's centre with Shift held; a release reports no buttons still
    // down.
    const auto send = [&](QEvent::Type type, quint64 time) {
        QMouseEvent event(type, at, grid.mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                          Qt::ShiftModifier);
        event.setTimestamp(time);
        QApplication::sendEvent(&grid, &event);
    };
    const quint64 t = 1000000;
    send(QEvent::MouseButtonPress, t);
    send(QEvent::MouseButtonRelease, t + 20);
    EXPECT_EQ(selected(), QList<int>({0, 1, 2})); // the first click selects
    send(QEvent::MouseButtonPress, t + 80);
    // The second press comes with the double click, so the grid reports one ok and does not toggle
    // item 2 off as a second Shift click would.
    send(QEvent::MouseButtonDblClick, t + 80);
    send(QEvent::MouseButtonRelease, t + 100);
    EXPECT_EQ(delegate.oks, 1);
    EXPECT_EQ(delegate.lastGrid, &grid);
    EXPECT_EQ(selected(), QList<int>({0, 1, 2}));
    EXPECT_FALSE(grid.draggingSelection());

    // A lone double-click event (as synthesised by tests and some platforms).
    QTest::mouseDClick(&grid, Qt::LeftButton, Qt::ShiftModifier, centreOf(0));
    EXPECT_EQ(delegate.oks, 2);
    EXPECT_EQ(selected(), QList<int>({0, 1, 2}));
}

TEST_F(ImageGrid, RightClickPreparesTheSelectionForTheMenu)
{
    grid.setAllowMultipleSelection(true);
    show(3, 600);
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, centreOf(0));
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::ShiftModifier, centreOf(1));
    // A right press on a selected item keeps the selection. On an unselected item it selects that
    // item alone, and on empty space it clears the selection.
    QTest::mousePress(&grid, Qt::RightButton, Qt::NoModifier, centreOf(1));
    EXPECT_EQ(selected(), QList<int>({0, 1})); // on a selected item: kept
    QTest::mouseRelease(&grid, Qt::RightButton, Qt::NoModifier, centreOf(1));
    QTest::mousePress(&grid, Qt::RightButton, Qt::NoModifier, centreOf(2));
    EXPECT_EQ(selected(), QList<int>({2}));
    QTest::mouseRelease(&grid, Qt::RightButton, Qt::NoModifier, centreOf(2));
    QTest::mousePress(&grid, Qt::RightButton, Qt::NoModifier, QPoint(5, 390));
    EXPECT_TRUE(selected().isEmpty());
    QTest::mouseRelease(&grid, Qt::RightButton, Qt::NoModifier, QPoint(5, 390));

    // A context menu event asks the delegate for a menu once, even over empty space.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(5, 390),
                                grid.mapToGlobal(QPoint(5, 390)));
    QApplication::sendEvent(&grid, &menuEvent);
    EXPECT_EQ(delegate.menuRequests, 1);
}

TEST_F(ImageGrid, ToolTipsAreTheTitles)
{
    show(3, 600);
    EXPECT_EQ(grid.toolTipAt(centreOf(1)), std::optional<QString>("Map 2"));
    EXPECT_FALSE(grid.toolTipAt(QPointF(5, 390)).has_value());
    // Titles and previews under role names of the model's own.
    model.setItemRoleNames({{Qt::UserRole + 1, "name"}, {Qt::UserRole + 2, "previewImage"}});
    model.item(1)->setData(QStringLiteral("Named"), Qt::UserRole + 1);
    EXPECT_EQ(grid.toolTipAt(centreOf(1)), std::optional<QString>("Named"));
    EXPECT_FALSE(grid.toolTipAt(centreOf(0)).has_value()); // no name: no tip
}

TEST_F(ImageGrid, KeysSelectAllOnlyWhenSeveralItemsMayBeSelected)
{
    show(3, 600);
    // In single selection Ctrl+A selects nothing.
    QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(selected().isEmpty());
    grid.setAllowMultipleSelection(true);
    QTest::keyClick(&grid, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected(), QList<int>({0, 1, 2}));

    // Seven items four to a row: the arrows walk the cells as they are laid out.
    show(7, 600);
    ASSERT_EQ(grid.imagesWide(), 4);
    const struct
    {
        QList<int> from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QList<int> to;
        // The number of ok calls the key should send; it defaults to none.
        int oks = 0;
    } cases[] = {
        {{}, Qt::Key_Right, {}, {0}},      {{0}, Qt::Key_Right, {}, {1}},
        {{3}, Qt::Key_Right, {}, {4}},     {{6}, Qt::Key_Right, {}, {6}},
        {{0}, Qt::Key_Left, {}, {0}},      {{1}, Qt::Key_Down, {}, {5}},
        {{3}, Qt::Key_Down, {}, {6}}, // the last row is short of that column
        {{5}, Qt::Key_Down, {}, {5}},      {{5}, Qt::Key_Up, {}, {1}},
        {{1}, Qt::Key_Up, {}, {1}},        {{2}, Qt::Key_End, {}, {6}},
        {{2}, Qt::Key_Home, {}, {0}},      {{1}, Qt::Key_Right, Qt::ShiftModifier, {1, 2}},
        {{2}, Qt::Key_Return, {}, {2}, 1}, // outside a panel Return opens, as a double click
        {{}, Qt::Key_Return, {}, {}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from.size() << " from, key " << c.key);
        // Multiple selection is enabled only for the Shift case, so plain keys replace the
        // selection.
        grid.setAllowMultipleSelection(c.modifiers != Qt::NoModifier);
        selection.clearSelection();
        for (int row : c.from)
            selection.select(model.index(row, 0), QItemSelectionModel::Select);
        // The current index is set to the last starting row without changing the selection, so the
        // keys move from there.
        selection.setCurrentIndex(c.from.isEmpty() ? QModelIndex() : model.index(c.from.last(), 0),
                                  QItemSelectionModel::NoUpdate);
        delegate.oks = 0;
        QTest::keyClick(&grid, c.key, c.modifiers);
        EXPECT_EQ(selected(), c.to);
        EXPECT_EQ(delegate.oks, c.oks);
    }
}

TEST_F(ImageGrid, WhatActsOnTheChoiceIsGreyedWhileNothingIsChosen)
{
    QPushButton apply;
    show(3, 600);
    // The button follows the selection. Cases run in order, each starting from the previous state.
    grid.enableWhileChosen(&apply);
    const struct
    {
        const char *what;
        std::function<void()> act;
        bool enabled;
    } cases[] = {
        {"nothing chosen", [] {}, false},
        {"an item clicked", [&] { QTest::mouseClick(&grid, Qt::LeftButton, {}, centreOf(1)); },
         true},
        {"a click beside the items",
         [&] {
             QTest::mouseClick(&grid, Qt::LeftButton, {}, {2, 398});
         },
         false},
        {"an arrow key", [&] { QTest::keyClick(&grid, Qt::Key_Right); }, true},
        {"the items read again", [&] { fill(3); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_EQ(apply.isEnabled(), c.enabled);
    }
}

TEST_F(ImageGrid, PreviewIsScaledToFitAndCentred)
{
    fill(1);
    // A 200 by 50 picture in a 100 by 100 preview is halved to 100 by 25 and centred, so it covers
    // rows 37.5 to 62.5 and the full width: red at 38, 50 and left + 1, but not at 35 or 65.
    model.item(0)->setData(solid(200, 50, Qt::red), Qt::DecorationRole);
    grid.setModel(&model, &selection);
    grid.resize(300, 300);
    const QImage picture = grid.grab().toImage();
    const QRectF preview = grid.frameForImageAt(0, 0).toQt();
    const int x = int(preview.center().x());
    EXPECT_EQ(picture.pixelColor(x, int(preview.top() + 50)), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(x, int(preview.top() + 38)), QColor(Qt::red));
    EXPECT_NE(picture.pixelColor(x, int(preview.top() + 35)), QColor(Qt::red));
    EXPECT_NE(picture.pixelColor(x, int(preview.top() + 65)), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(int(preview.left() + 1), int(preview.top() + 50)),
              QColor(Qt::red));
}

TEST_F(ImageGrid, RefitsOnPreviewSizeAndPreviewNotifications)
{
    show(3, 600);
    const int before = grid.frameUpdateCount();
    grid.setPreviewSize(QSizeF(80, 60));
    // Setting the same size again does not refit, so the count rises by one. The posted
    // notification then refits once more.
    grid.setPreviewSize(QSizeF(80, 60));
    EXPECT_EQ(grid.frameUpdateCount(), before + 1);
    NotificationCenter::defaultCenter().post(TWImageGrid::MapPreviewDidUpdateNotification);
    EXPECT_EQ(grid.frameUpdateCount(), before + 2);
}

TEST(ImageGridScrolling, FollowsItsScrollViewAndScrollsToTheSelection)
{
    QStandardItemModel model;
    for (int i = 0; i < 12; ++i)
        model.appendRow(new QStandardItem(QStringLiteral("Map %1").arg(i + 1)));
    QItemSelectionModel selection(&model);
    QScrollArea area;
    area.resize(320, 260);
    auto *grid = new TWImageGrid;
    grid->setModel(&model, &selection);
    grid->setScrollView(&area);
    // Setting the scroll view leaves the scroll area without focus.
    EXPECT_EQ(area.focusPolicy(), Qt::NoFocus) << "Tab would stop on the scroll area first";
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    grid->grab();
    // The refit after the first drawing is queued, so events are processed before the size is
    // checked.
    QCoreApplication::processEvents(); // the refit after the first drawing
    EXPECT_EQ(grid->width(), area.viewport()->width());
    // Twelve items two to a row make six rows at 167 each.
    EXPECT_EQ(grid->height(), 6 * 167); // two columns, six rows
    area.resize(460, 260);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->width(), area.viewport()->width());

    grid->grab();
    selection.select(model.index(11, 0), QItemSelectionModel::ClearAndSelect);
    grid->scrollToSelection();
    // The grid's position is the negated scroll offset, so this rect is the visible part in grid
    // coordinates.
    const QRect visible(-grid->pos(), area.viewport()->size());
    EXPECT_TRUE(visible.intersects(grid->locationCache().at(11).toQt().toRect()));
    EXPECT_GT(area.verticalScrollBar()->value(), 0);
}

} // namespace

TEST(ImageGridTitles, ANameALittleTooWideIsDrawnSmallerNotCut)
{
    const Font font = OAExtensions::defaultFont().withSize(16);
    const auto advance = [](const Font &f, const QString &title) {
        return QFontMetricsF(f.toQFont()).horizontalAdvance(title);
    };
    const struct
    {
        const char *title;
        float widthShare; // the width offered, as a share of the title at full size
        bool fullSize, fits;
    } cases[] = {
        {"Night", 1.5f, true, true},
        {"Paper Notes", 0.85f, false, true},
        {"White Rainbow", 0.7f, false, true},
        // Far too wide: the smallest size is used and the rest is shortened.
        {"A theme with a very long name indeed", 0.3f, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        const QString title = QString::fromLatin1(c.title);
        // The offered width is the title's full-size advance times the share: 1.5 fits at 16
        // points, while 0.85 and 0.7 need a smaller size.
        const float width = float(advance(font, title) * c.widthShare);
        const Font fitted = TWImageGrid::fittedTitleFont(font, title, width);
        EXPECT_EQ(fitted.pointSize() == font.pointSize(), c.fullSize);
        // The size never falls below 60% of 16 (9.6), with 0.5 allowed for rounding. At a share of
        // 0.3 the title would need about 4.8, so it does not fit even at the smallest size.
        EXPECT_GE(fitted.pointSize(), font.pointSize() * 0.6 - 0.5);
        EXPECT_EQ(advance(fitted, title) <= width, c.fits);
    }
}
