/*
 * Tests of the add palette and its drag tiles. TWAddPalettes is checked for tile types and their
 * order, keyboard presses, tile parentage and its single palette table entry. TWDragAssetImageView
 * is checked for the drag that a mouse press starts, recorded through a replaceable drag runner,
 * and for its hover cursor and shadow.
 */
#include "palettes/TWAddPalettes.h"
#include "palettes/TWDragAssetImageView.h"

#include <QApplication>
#include <QDrag>
#include <QEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// Each tile must have Tab-only focus. Space and Return each emit shapePressed with the tile's
// type, while A emits nothing. Each tile must also have a non-null image and the add palette as
// its parent.
TEST(TWAddPalettes, TilesCarryTheCanvasTypesInOrder)
{
    TWAddPalettes group;
    const QStringList expected = {
        "TWPBoardTypeBranchLine",
        "TWPBoardTypeBranchRectangle",
        "TWPBoardTypeBranchRoundedRectangle",
        "TWPBoardTypeBranchCircle",
        "TWPBoardTypeBranchFlexi",
        "TWPBoardTypeGraphicAttachedText",
        "TWPBoardTypeGraphicRectange",
        "TWPBoardTypeGraphicRoundedRectange",
        "TWPBoardTypeGraphicOval",
        "TWPBoardTypeGraphicLinkLine",
    };
    QStringList types, pressed;
    QObject::connect(&group, &TWAddPalettes::shapePressed,
                     [&](const QString &type) { pressed << type; });
    for (TWDragAssetImageView *tile : group.tiles()) {
        types.append(tile->pBoardType());
        // Reached by Tab, not by a click, and pressed by Space or Return.
        EXPECT_EQ(tile->focusPolicy(), Qt::TabFocus);
        QTest::keyClick(tile, Qt::Key_Space);
        QTest::keyClick(tile, Qt::Key_Return);
        QTest::keyClick(tile, Qt::Key_A);
        EXPECT_EQ(pressed, QStringList({tile->pBoardType(), tile->pBoardType()}));
        pressed.clear();
        EXPECT_FALSE(tile->image().isNull());
        EXPECT_EQ(tile->parentWidget(), group.addPalette());
    }
    EXPECT_EQ(types, expected);

    // The table holds only one key, and its entry uses the same colour for border and background.
    const TWPaletteTable table = group.paletteDictionary();
    ASSERT_EQ(table.keys(), QStringList{"TWPaletteAdd"});
    const TWPaletteEntry entry = table.value(QStringLiteral("TWPaletteAdd"));
    EXPECT_EQ(entry.palette, group.addPalette());
    EXPECT_EQ(entry.title, QStringLiteral("Add Branches & Graphics"));
    EXPECT_EQ(entry.backgroundColor, Color::colorWithDeviceRed(0.2, 0.4, 0.6, 1.0));
    EXPECT_EQ(entry.borderColor, entry.backgroundColor);
}

TEST(TWDragAssetImageView, DragOffersOneTypeWithoutDataAndA48PointImage)
{
    struct Drag
    {
        QStringList formats;
        QByteArray data;
        QSize pixmap;
        QPoint hotSpot;
    };
    std::vector<Drag> drags;
    // The runner records each drag instead of running it and answers IgnoreAction. It is put back
    // to exec at the end, so no later test keeps the recorder.
    TWDragAssetImageView::setDragRunner([&](QDrag *drag) {
        const QMimeData *mime = drag->mimeData();
        drags.push_back({mime->formats(), mime->data(mime->formats().value(0)),
                         drag->pixmap().size(), drag->hotSpot()});
        return Qt::IgnoreAction;
    });
    struct Case
    {
        QSize image;
        QString type;
        bool drags;
        QSize dragged;
    };
    // The dragged image is scaled so its longer side is 48, keeping its proportions: 64x32 becomes
    // 48x24, 16x16 grows to 48x48, and 30x90 becomes 16x48. A tile with no image or no type starts
    // no drag.
    const Case cases[] = {
        {{64, 32}, "TWPBoardTypeGraphicOval", true, {48, 24}},
        {{16, 16}, "TWPBoardTypeBranchLine", true, {48, 48}},
        {{30, 90}, "TWPBoardTypeBranchFlexi", true, {16, 48}},
        {{}, "TWPBoardTypeBranchLine", false, {}}, // no image
        {{64, 32}, QString(), false, {}},          // no type
    };
    for (const Case &c : cases) {
        // The trace label encodes the image size, for example 6432 for 64x32.
        SCOPED_TRACE(c.image.width() * 100 + c.image.height());
        drags.clear();
        TWDragAssetImageView tile;
        tile.resize(64, 64);
        if (!c.image.isEmpty()) {
            QImage image(c.image, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::red);
            tile.setImage(image);
        }
        tile.setPBoardType(c.type);
        const QPointF at(40, 30);
        QMouseEvent press(QEvent::MouseButtonPress, at, at, tile.mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&tile, &press);
        // A single press, with no move, is enough to start the drag.
        ASSERT_EQ(drags.size(), c.drags ? 1u : 0u);
        if (!c.drags)
            continue;
        EXPECT_EQ(drags[0].formats, QStringList{c.type});
        EXPECT_TRUE(drags[0].data.isEmpty());
        EXPECT_EQ(drags[0].pixmap, c.dragged);
        // The image is centred on the tile, under the pointer where it went down.
        const QPointF origin((64 - c.dragged.width()) / 2.0, (64 - c.dragged.height()) / 2.0);
        EXPECT_EQ(tile.dragImageOrigin(), origin);
        EXPECT_EQ(drags[0].hotSpot, (at - origin).toPoint());
    }
    TWDragAssetImageView::setDragRunner(
        [](QDrag *drag) { return drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction); });
}

TEST(TWDragAssetImageView, HoverShowsTheOpenHandAndAShadow)
{
    TWDragAssetImageView tile;
    tile.resize(40, 40);
    // The 24x24 image is transparent except for an opaque square from 4 to 19. Centred on the
    // 40x40 tile at an offset of 8, the square's far corner reaches 28, so (29, 29) lies just
    // outside it.
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    for (int y = 4; y < 20; ++y)
        for (int x = 4; x < 20; ++x)
            image.setPixel(x, y, qRgba(0, 0, 255, 255));
    tile.setImage(image);
    tile.show();
    const QImage plain = tile.grab().toImage();

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), tile.mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(&tile, &enter);
    EXPECT_TRUE(tile.mouseOver());
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::OpenHandCursor);
    // The shadow falls right of and below the picture.
    const QImage hovered = tile.grab().toImage();
    const QPoint shadowSpot(8 + 20 + 1, 8 + 20 + 1);
    // Unhovered, that spot is as transparent as the tile's corner; hovered, the shadow changes it.
    EXPECT_EQ(qAlpha(plain.pixel(shadowSpot)), qAlpha(plain.pixel(0, 0)));
    EXPECT_NE(hovered.pixel(shadowSpot), plain.pixel(shadowSpot));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&tile, &leave);
    EXPECT_FALSE(tile.mouseOver());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Leaving twice gives back no cursor that another pushed.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::sendEvent(&tile, &leave);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QGuiApplication::restoreOverrideCursor();
}

} // namespace
