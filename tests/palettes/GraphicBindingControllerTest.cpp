/*
 * Tests how TWGraphicBindingController merges the properties of a map selection into one palette
 * value per key, and how its setters write values back to the selected graphics and branches. A
 * value of -1 means mixed: the selected graphics disagree. The fixture builds three rectangle
 * branches a, b and c under the root. select() replaces the map's selection in the given order,
 * settles, and calls update() directly, so the getters reflect the new selection at once. The
 * controller reaches the document through a lambda. The address of documentIdentity is the object
 * it compares posted notifications against. The last test drives the delayed refresh that
 * selection-change notifications trigger.
 */
#include "BranchTestSupport.h"
#include "StyleTestSupport.h"

#include "graphics/TWImage.h"
#include "graphics/TWLine.h"
#include "graphics/TWRectangle.h"
#include "palettes/TWGraphicBindingController.h"
#include "support/AttributedString.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using GraphicList = TWGraphicBindingController::GraphicList;

// Shared colour that the shadow and fill tests compare against.
const Color Red = Color::colorWithCalibratedRed(1, 0, 0);

// Encodes a solid blue image of the given size as PNG bytes, for use as a branch picture; the
// picture tests depend on its width and height.
QByteArray pngOfSize(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class GraphicBindingController : public BranchTest::BranchFixture
{
protected:
    GraphicBindingController()
    {
        // Three branches stacked at y 100, 200 and 300, named after their variables so a failure
        // can name the branch; settle() leaves the map consistent before any test selects.
        a = rectangleChild(100, "a");
        b = rectangleChild(200, "b");
        c = rectangleChild(300, "c");
        settle();
    }
    // Makes an 80 by 30 rectangle branch at x 500 under the root and writes the name into its
    // label.
    std::shared_ptr<TWMapBranch> rectangleChild(float y, const QString &name)
    {
        auto branch = TWMapBranch::createWithGraphic(
            TWGraphic::make<TWRectangle>(Rect(500, y, 80, 30)), root.get(), map.get());
        branch->enclosedTextArea()->setString(name);
        return branch;
    }
    // Selection order matters, because each graphic is appended at the current end and several
    // getters read the first or last qualifying graphic. update() is called here so no test waits
    // for the delayed refresh.
    void select(const GraphicList &graphics)
    {
        map->removeAllSelectedGraphics();
        for (const auto &g : graphics)
            map->insertObjectInSelectedGraphicsAtIndex(g, map->countOfSelectedGraphics());
        settle();
        controller.update();
    }
    // A free link line attached to no branch, with the given start and end arrow styles.
    std::shared_ptr<TWLinkLine> linkLine(int startArrow, int endArrow = 0)
    {
        auto line = TWGraphic::make<TWLinkLine>();
        line->setStartArrowStyle(startArrow);
        line->setEndArrowStyle(endArrow);
        return line;
    }

    StyleTest::ScopedDataHome home;
    int documentIdentity = 0;
    // Members are built in declaration order, so home and documentIdentity exist before the
    // controller takes the identity's address; the lambda fetches the document only when the
    // controller asks.
    TWGraphicBindingController controller{[this] { return document.get(); }, &documentIdentity};
    std::shared_ptr<TWMapBranch> a, b, c;
};

// Maps a checkbox value to the value a click sets: mixed (-1) and off (0) both turn on, on (1)
// turns off, and any other value gives nothing.
TEST(TWMixedNegateBooleanTest, MixedAndOffEnableOnDisablesOthersGiveNothing)
{
    const struct
    {
        int value;
        std::optional<bool> expected;
    } cases[] = {{-1, true}, {0, true}, {1, false}, {2, std::nullopt}};
    for (const auto &c : cases)
        EXPECT_EQ(TWMixedNegateBoolean(c.value), c.expected) << c.value;
}

// In the "differ" cases, a draws fill and b does not, so drawsFill is -1 in either order. Lines
// are not fillable, so a selection of only lines merges nothing and shows no colour. A line before
// a shape is skipped, leaving b's values.
TEST_F(GraphicBindingController, FillFlagsMergeOverFillableGraphicsOnly)
{
    a->mainGraphic()->setDrawsFill(true);
    b->mainGraphic()->setDrawsFill(false);
    // a's label is set not to fill, yet the "label first" case still shows 1, which proves the
    // label's own flag is ignored.
    a->enclosedTextArea()->setDrawsFill(false);
    const struct
    {
        const char *name;
        GraphicList selection;
        int inheritsFill, drawsFill;
        bool hasColor;
    } cases[] = {
        {"differ, a first", {a->mainGraphic(), b->mainGraphic()}, 1, -1, true},
        {"differ, b first", {b->mainGraphic(), a->mainGraphic()}, 1, -1, true},
        {"lines only", {TWGraphic::make<TWLine>(), linkLine(1)}, 0, 0, false},
        // The label stands for its shape and its own flag is never compared.
        {"label first", {a->enclosedTextArea(), a->mainGraphic()}, 1, 1, true},
        {"line then shape", {linkLine(0), b->mainGraphic()}, 1, 0, true},
    };
    for (const auto &t : cases) {
        select(t.selection);
        EXPECT_EQ(controller.inheritsFill(), t.inheritsFill) << t.name;
        EXPECT_EQ(controller.drawsFill(), t.drawsFill) << t.name;
        EXPECT_EQ(controller.fillColor().has_value(), t.hasColor) << t.name;
    }
}

TEST_F(GraphicBindingController, StrokeAndShadowReadTheFirstSettingsGraphic)
{
    a->mainGraphic()->setStrokeWidth(3);
    a->mainGraphic()->setInheritsShadow(false);
    a->mainGraphic()->setShadow(Shadow(Size(2, -4), 7, Red));
    b->mainGraphic()->setInheritsShadow(true);
    // The label is first, but it stands for a's shape, so stroke width and shadow come from a. Its
    // inheritsShadow of false against b's true gives -1.
    select({a->enclosedTextArea(), b->mainGraphic()});
    EXPECT_EQ(controller.strokeWidth(), 3);
    EXPECT_EQ(controller.inheritsShadow(), -1);
    EXPECT_EQ(controller.shadowBlurRadius(), 7);
    EXPECT_EQ(controller.shadowOffsetWidth(), 2);
    EXPECT_EQ(controller.shadowOffsetHeight(), -4);
    EXPECT_EQ(controller.shadowColor(), std::optional<Color>(Red));
}

TEST_F(GraphicBindingController, BranchGroupMergesTheDistinctSelectedBranches)
{
    // settle() again after setting the picture, so the branch's change is processed before the
    // selections.
    a->setEnclosedImageData(pngOfSize(20, 10));
    settle();
    const struct
    {
        const char *name;
        GraphicList selection;
        size_t branches;
        bool picture;
    } cases[] = {
        {"shape and its label", {a->mainGraphic(), a->enclosedTextArea()}, 1, true},
        {"one branch with a picture", {a->mainGraphic()}, 1, true},
        {"picture then none", {a->mainGraphic(), b->mainGraphic()}, 2, false},
        {"none then picture", {b->mainGraphic(), a->mainGraphic()}, 2, false},
        {"a link line is no branch graphic", {linkLine(1)}, 0, false},
    };
    // A shape and its own label count as one branch. The picture shows only when the one selected
    // branch has one; two branches show none, in either order.
    for (const auto &t : cases) {
        select(t.selection);
        EXPECT_EQ(
            TWGraphicBindingController::actuallySelectedBranchesFromGraphics(t.selection).size(),
            t.branches)
            << t.name;
        EXPECT_EQ(controller.enclosedImageData().has_value(), t.picture) << t.name;
    }
    // After the loop the selection is the lone link line. With no branches selected, both
    // branch-level values read -1.
    EXPECT_EQ(controller.branchType(), -1);
    EXPECT_EQ(controller.textRelativePosition(), -1);
}

TEST_F(GraphicBindingController, WidthConstraintShowsTheLaterWidthOr20WhenOff)
{
    // With no width constraint on either branch, the switch reads 0 and the width field shows 20.
    select({a->mainGraphic(), b->mainGraphic()});
    EXPECT_EQ(controller.textMaxWidthSet(), 0);
    EXPECT_EQ(controller.textMaxWidth(), 20.0f);

    a->setTextMaxWidth(100);
    a->setTextMaxWidthSet(true);
    b->setTextMaxWidth(150);
    b->setTextMaxWidthSet(true);
    // The getters recompute only on update(), so the selection is applied again after the branch
    // setters. With both widths set, the later branch's 150 is shown.
    select({a->mainGraphic(), b->mainGraphic()});
    EXPECT_EQ(controller.textMaxWidthSet(), 1);
    EXPECT_EQ(controller.textMaxWidth(), 150);

    b->setTextMaxWidthSet(false);
    // b is now off while a stays on, so the switch is mixed and the width shown is a's 100.
    select({a->mainGraphic(), b->mainGraphic()});
    EXPECT_EQ(controller.textMaxWidthSet(), -1);
    EXPECT_EQ(controller.textMaxWidth(), 100);
}

TEST_F(GraphicBindingController, OverrideSwitchIsMixedOnceBranchesDisagree)
{
    // Only b overrides its children's outline format, so any pair that includes b disagrees. The
    // list shown is b's non-empty one in either order.
    b->setChildrenOutlineNumberFormatOverride({"Upper case roman"});
    const struct
    {
        const char *name;
        GraphicList selection;
        int enabled;
        QStringList formats;
    } cases[] = {
        {"none", {a->mainGraphic(), c->mainGraphic()}, 0, {}},
        {"none then some", {a->mainGraphic(), b->mainGraphic()}, -1, {"Upper case roman"}},
        {"some then none", {b->mainGraphic(), a->mainGraphic()}, -1, {"Upper case roman"}},
        {"some", {b->mainGraphic()}, 1, {"Upper case roman"}},
    };
    for (const auto &t : cases) {
        select(t.selection);
        EXPECT_EQ(controller.childrenOutlineNumberFormatOverrideEnabled(), t.enabled) << t.name;
        EXPECT_EQ(controller.childrenOutlineNumberFormatOverride(), t.formats) << t.name;
    }
}

TEST_F(GraphicBindingController, TerminatorsComeFromLinkLinesOnly)
{
    // Start arrows 1 and 3 differ, giving -1; both end arrows are 2. The rectangle branch
    // contributes nothing to the terminators.
    select({a->mainGraphic(), linkLine(1, 2), linkLine(3, 2)});
    EXPECT_TRUE(controller.terminatorEnabled());
    EXPECT_EQ(controller.terminatorAtStart(), -1);
    EXPECT_EQ(controller.terminatorAtEnd(), 2);

    // Without a link line the terminator controls are disabled, both through the getter and
    // through the key-value lookup.
    select({a->mainGraphic(), b->mainGraphic()});
    EXPECT_FALSE(controller.terminatorEnabled());
    EXPECT_EQ(controller.valueForKey("terminatorEnabled"), QVariant(false));

    auto rectangle = TWGraphic::make<TWRectangle>(Rect(0, 0, 10, 10));
    rectangle->setCornerMode(2);
    // With this selection the corner controls are enabled and the mode reads 2.
    select({linkLine(0), rectangle, a->mainGraphic()});
    EXPECT_TRUE(controller.cornerEnabled());
    EXPECT_EQ(controller.cornerMode(), 2);

    // Keys are gathered per graphic and duplicates are kept, so two link lines list
    // terminatorAtStart twice.
    const QStringList keys =
        TWGraphicBindingController::styleKeysForGraphics({linkLine(0), linkLine(0)});
    EXPECT_EQ(keys.count("terminatorAtStart"), 2);
    EXPECT_EQ(keys.size(), 14 + 12);
}

TEST_F(GraphicBindingController, AStyleFromMixedValuesLeavesThemOut)
{
    a->mainGraphic()->setDrawsFill(true);
    b->mainGraphic()->setDrawsFill(false);
    // a draws fill and b does not, so the style is built from a selection whose drawsFill is
    // mixed.
    select({a->mainGraphic(), b->mainGraphic()});
    ASSERT_EQ(controller.drawsFill(), -1);
    EXPECT_TRUE(controller.currentStyleIsNew());
    const std::shared_ptr<TWStyle> style = controller.currentStyle();
    ASSERT_TRUE(style);
    const OrderedDictionary graphic = style->group(TWStyle::GraphicGroup);
    // A mixed value is left out of the style. The fill's other keys stay, and applyFill is set.
    EXPECT_FALSE(graphic.contains("drawsFill"));
    EXPECT_TRUE(graphic.contains("inheritsFill"));
    EXPECT_TRUE(graphic.contains("fillColor"));
    EXPECT_TRUE(graphic.value("applyFill").toBool());
    EXPECT_EQ(style->group(TWStyle::BranchGroup).value("branchType"), QVariant(a->branchType()));
    // No entry in the graphic group may carry the mixed marker -1.
    for (const auto &entry : graphic)
        EXPECT_NE(entry.second, QVariant(-1)) << entry.first.toStdString();

    // Applied, the style leaves each graphic's own drawsFill alone.
    controller.applyStyleToSelection(style);
    EXPECT_TRUE(a->mainGraphic()->drawsFill());
    EXPECT_FALSE(b->mainGraphic()->drawsFill());
    EXPECT_FALSE(controller.applyingStyle());
}

TEST_F(GraphicBindingController, ABurstOfSelectionChangesCostsOneRefresh)
{
    int refreshes = 0;
    QObject::connect(&controller, &TWGraphicBindingController::currentStyleChanged,
                     [&refreshes] { ++refreshes; });
    b->mainGraphic()->setDrawsFill(false);
    // These selection changes go straight to the map with no update() call, so only the
    // controller's own notification handling reacts.
    for (const auto &g : {a->mainGraphic(), b->mainGraphic()}) {
        map->insertObjectInSelectedGraphicsAtIndex(g, map->countOfSelectedGraphics());
        settle();
    }
    // Two changes in a row leave one refresh pending and no currentStyleChanged yet.
    EXPECT_TRUE(controller.updatePending());
    EXPECT_EQ(refreshes, 0);
    // Waits for the delay's end by its event: a busy machine outruns a clock.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.updatePending(); }, 30000));
    // After the pending flag clears, processEvents delivers the queued signal, and exactly one
    // refresh has happened.
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(controller.drawsFill(), -1);

    // Another document's map is not ours; after closing, nothing is followed.
    NotificationCenter::defaultCenter().post(TWMap::SelectedGraphicsChangedNotification,
                                             &documentIdentity);
    EXPECT_FALSE(controller.updatePending());
    // After the close notice, the controller no longer follows this map's selection changes.
    NotificationCenter::defaultCenter().post(
        TWGraphicBindingController::DocumentWillCloseNotification, &documentIdentity);
    map->removeAllSelectedGraphics();
    settle();
    EXPECT_FALSE(controller.updatePending());
}

// --- setters ---

TEST_F(GraphicBindingController, AMixedCheckBoxSendsMinusOneAndEverythingTurnsOn)
{
    b->mainGraphic()->setDrawsFill(true);
    a->mainGraphic()->setDrawsFill(false);
    select({a->mainGraphic(), b->mainGraphic()});
    // b draws fill and a does not, so the checkbox shows mixed.
    ASSERT_EQ(controller.drawsFill(), -1);

    QStringList announced;
    QObject::connect(&controller, &KeyValueBindable::valueChanged,
                     [&announced](const QString &key) { announced << key; });
    // Setting -1 turns the flag on for every selected graphic. The re-read value becomes 1.
    controller.setValueForKey(-1, "drawsFill");
    EXPECT_TRUE(a->mainGraphic()->drawsFill());
    EXPECT_TRUE(b->mainGraphic()->drawsFill());
    EXPECT_EQ(controller.drawsFill(), 1);
    // One more valueChanged for drawsFill arrives only after the event loop runs; the announcement
    // is queued rather than sent during the setter.
    const int before = int(announced.count("drawsFill"));
    QCoreApplication::processEvents();
    EXPECT_EQ(announced.count("drawsFill"), before + 1);
}

TEST_F(GraphicBindingController, AFillColourOnInheritingGraphicsIsOneUndoStep)
{
    // All three shapes inherit their fill and draw none of their own.
    for (const auto &branch : {a, b, c}) {
        branch->mainGraphic()->setInheritsFill(true);
        branch->mainGraphic()->setDrawsFill(false);
    }
    // b is selected through its label, which stands for b's shape.
    select({a->mainGraphic(), b->enclosedTextArea(), c->mainGraphic()});
    const int steps = undo->undoStepCount();
    controller.setValueForKey(QVariant::fromValue(Red), "fillColor");
    // The group is closed before counting, so the writes to all three graphics count as one undo
    // step.
    undo->closeEventGroup();
    EXPECT_EQ(undo->undoStepCount(), steps + 1);
    // Each graphic now has its own red fill: inheritance is off and drawsFill is on. Undo restores
    // all three.
    for (const auto &branch : {a, b, c}) {
        EXPECT_FALSE(branch->mainGraphic()->inheritsFill())
            << BranchTest::nameOf(*branch).toStdString();
        EXPECT_TRUE(branch->mainGraphic()->drawsFill());
        EXPECT_EQ(branch->mainGraphic()->fillColor(), std::optional<Color>(Red));
    }
    EXPECT_EQ(controller.inheritsFill(), 0);
    EXPECT_EQ(controller.drawsFill(), 1);

    undo->undo();
    for (const auto &branch : {a, b, c}) {
        EXPECT_TRUE(branch->mainGraphic()->inheritsFill());
        EXPECT_FALSE(branch->mainGraphic()->drawsFill());
    }
}

TEST_F(GraphicBindingController, AShadowPartKeepsTheOtherInheritedParts)
{
    // The root's shadow is what a's shape inherits.
    root->mainGraphic()->setShadow(Shadow(Size(3, -6), 4, Red));
    TWGraphic &shape = *a->mainGraphic();
    shape.setInheritsShadow(true);
    select({a->mainGraphic()});
    const std::optional<Shadow> inherited = shape.inheritedShadow();
    ASSERT_TRUE(inherited);
    // Setting one part of the shadow gives the shape a shadow of its own. It takes width 9, while
    // the height, blur and colour come from the inherited shadow, and both inheritsShadow and
    // drawsShadow change.
    controller.setShadowOffsetWidth(9);
    ASSERT_TRUE(shape.shadow());
    EXPECT_FALSE(shape.inheritsShadow());
    EXPECT_TRUE(shape.drawsShadow());
    EXPECT_EQ(shape.shadow()->shadowOffset().width, 9);
    EXPECT_EQ(shape.shadow()->shadowOffset().height, inherited->shadowOffset().height);
    EXPECT_EQ(shape.shadow()->shadowBlurRadius(), inherited->shadowBlurRadius());
    EXPECT_EQ(shape.shadow()->shadowColor(), inherited->shadowColor());
    EXPECT_EQ(controller.shadowOffsetWidth(), 9);
}

TEST_F(GraphicBindingController, TerminatorsReachSelectedLinkLinesOnly)
{
    auto line = linkLine(0, 0);
    select({line, a->mainGraphic(), a->enclosedTextArea()});
    // Only the link line takes the arrow styles. The -1 for the start (mixed) is written as 1.
    controller.setTerminatorAtEnd(2);
    controller.setTerminatorAtStart(-1);
    EXPECT_EQ(line->endArrowStyle(), 2);
    EXPECT_EQ(line->startArrowStyle(), 1);
    EXPECT_EQ(controller.terminatorAtStart(), 1);
    // If a's connection graphic is a link line, its end arrow is left at 0, because it was not
    // selected.
    if (auto *connection = dynamic_cast<TWLinkLine *>(a->connectionGraphic().get()))
        EXPECT_EQ(connection->endArrowStyle(), 0);
}

TEST_F(GraphicBindingController, ABranchPictureIsScaledTo120UnlessShiftIsHeld)
{
    // The picture is scaled to fit within 120 keeping its aspect ratio: 1200 by 600 becomes 120 by
    // 60, and 400 by 800 becomes 60 by 120. With shift held, or when the picture already fits (100
    // by 80), it keeps its own size.
    const struct
    {
        const char *name;
        int width, height;
        bool shift;
        std::optional<Size> expected; // none: the picture's own size
    } cases[] = {
        {"wide", 1200, 600, false, Size(120, 60)},   {"tall", 400, 800, false, Size(60, 120)},
        {"square", 600, 600, false, Size(120, 120)}, {"shift", 1200, 600, true, std::nullopt},
        {"small", 100, 80, false, std::nullopt},
    };
    for (const auto &t : cases) {
        const QByteArray data = pngOfSize(t.width, t.height);
        const std::optional<Image> image =
            TWGraphicBindingController::enclosedImageFromData(data, t.shift);
        ASSERT_TRUE(image) << t.name;
        EXPECT_EQ(image->size(), t.expected.value_or(Image::initWithData(data)->size())) << t.name;
    }
    // Bytes that do not decode as an image give no picture.
    EXPECT_FALSE(TWGraphicBindingController::enclosedImageFromData("no picture", false));

    select({a->mainGraphic(), b->enclosedTextArea()});
    const int steps = undo->undoStepCount();
    // Both branches, a by its shape and b by its label, get the picture in one undo step; two
    // branches show no picture in the palette.
    controller.setEnclosedImageData(pngOfSize(600, 300), false);
    undo->closeEventGroup();
    EXPECT_EQ(undo->undoStepCount(), steps + 1);
    EXPECT_TRUE(a->enclosedImage());
    EXPECT_TRUE(b->enclosedImage());
    EXPECT_FALSE(controller.enclosedImageData()) << "two branches never show one picture";
}

TEST_F(GraphicBindingController, OutlineOverrideSwitchStartsFromTheMapsFormats)
{
    const struct
    {
        const char *name;
        QStringList mapFormats;
        int value;
        QStringList expected;
    } cases[] = {
        {"no map formats", {}, 1, {"Numeric"}},
        {"map formats",
         {"Upper case alpha", "Lower case roman"},
         1,
         {"Upper case alpha", "Lower case roman"}},
        {"mixed click", {}, -1, {"Numeric"}},
        {"off", {"Upper case alpha"}, 0, {}},
    };
    // a's override is cleared before each case, so every case starts from off.
    for (const auto &t : cases) {
        a->setChildrenOutlineNumberFormatOverride({});
        map->setOutlineFormatSettings(t.mapFormats);
        select({a->mainGraphic()});
        // Turning the override on copies the map's outline formats, or uses Numeric when the map
        // has none. A mixed click counts as on, and off clears the list.
        controller.setChildrenOutlineNumberFormatOverrideEnabled(t.value);
        EXPECT_EQ(a->childrenOutlineNumberFormatOverride(), t.expected) << t.name;
        EXPECT_EQ(controller.childrenOutlineNumberFormatOverrideEnabled(),
                  t.expected.isEmpty() ? 0 : 1)
            << t.name;
    }
}

TEST_F(GraphicBindingController, BranchSettersWriteEveryBranchAndReread)
{
    // Records the palette-update notices posted while the branch setters run.
    BranchTest::Recorder palettes({TWGraphicBindingController::PalettesNeedsUpdateNotification});
    select({a->mainGraphic(), b->enclosedTextArea()});

    // A mixed value written to hasBoundary turns it on for both branches.
    controller.setHasBoundary(-1);
    EXPECT_TRUE(a->hasBoundary());
    EXPECT_TRUE(b->hasBoundary());
    EXPECT_EQ(controller.hasBoundary(), 1);

    // Setting a width also turns the constraint on. Turning it off makes the field show 20 again.
    controller.setTextMaxWidth(140);
    EXPECT_TRUE(a->textMaxWidthSet());
    EXPECT_EQ(b->ownTextMaxWidth(), 140);
    controller.setTextMaxWidthSet(0);
    EXPECT_FALSE(b->textMaxWidthSet());
    EXPECT_EQ(controller.textMaxWidth(), 20.0f);

    // A mixed branch type changes nothing and posts no notice. A real type is written to both
    // branches and posts one palette update.
    controller.setBranchType(-1);
    EXPECT_EQ(palettes.notifications.size(), 0);
    controller.setBranchType(4);
    EXPECT_EQ(palettes.notifications.size(), 1);
    EXPECT_EQ(a->branchType(), 4);
    EXPECT_EQ(b->branchType(), 4);
    EXPECT_EQ(controller.branchType(), 4);
}

TEST_F(GraphicBindingController, FontColourChangesTheTextsButNotTheShownAttributes)
{
    select({a->mainGraphic(), b->mainGraphic()});
    const std::optional<QVariantMap> shown = controller.stringAttributes();
    ASSERT_TRUE(shown);
    // The font colour reaches each selected branch's label as its foreground colour.
    controller.setFontColor(Red);
    for (const auto &branch : {a, b}) {
        const auto attributes = branch->enclosedTextArea()->stringAttributes();
        ASSERT_TRUE(attributes);
        EXPECT_EQ(attributes->value(NSForegroundColorAttributeName).value<Color>(), Red);
    }
    // The shown attributes stay as they were until update() rereads them; after that, the font
    // colour shows red.
    EXPECT_EQ(controller.stringAttributes(), shown);
    controller.update();
    EXPECT_EQ(controller.fontColor(), Red);
}

} // namespace
