/*
 * Google Test cases that check TWMapBranch: the graphics and defaults a new branch gets, how
 * changes to its child and graphic arrays post notifications and undo as single steps, its answers
 * about levels, visibility, selection and drawing order, and how it lets go of memory once its
 * document is gone. Each case works on BranchFixture's document, map, root, undo manager and
 * recording layout service, whose calls list logs layout requests in order. child() adds a branch
 * under a parent at a given y, and settle() runs before a Recorder or step count is taken, so
 * setup work stays out of what is checked. Most changes are followed by undo->closeEventGroup()
 * before undo() or redo(), because the steps are grouped by that call.
 */
#include "BranchTestSupport.h"
#include "graphics/TWEnclosedGraphic.h"
#include "model/TWAttachedText.h"
#include "model/TWMapsDoc_ChangedBranches.h"
#include "platform/FreedMemory.h"
#include "platform/GraphicNumberSet.h"
#include "support/TWPreferences.h"

#include <QAction>
#include <QSet>

using namespace BranchTest;

namespace {

// Stand-ins for records whose classes other parts of the model define: the
// arrays only hold and hand them back.
template <class T> std::shared_ptr<T> opaque()
{
    // The int only supplies the ownership; the aliasing constructor on the next line shares it, so
    // every call gives a distinct, non-null address that stays valid while any copy is held, and
    // the tests here only compare these pointers by address.
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<T>(owner, reinterpret_cast<T *>(owner.get()));
}

// Adds nothing to BranchFixture; it gives the cases below their shared name.
class TWMapBranchTest : public BranchFixture
{};

TEST_F(TWMapBranchTest, PlainInitGivesTheDetachedDefaults)
{
    // Created without a graphic, parent or map, so every value checked here is the branch's own
    // starting value, with nothing inherited from a map.
    auto branch = TWMapBranch::create();
    EXPECT_EQ(branch->textRelativePosition(), 0);
    EXPECT_EQ(branch->mainGraphic(), nullptr);
    EXPECT_EQ(branch->enclosedTextArea(), nullptr);
    EXPECT_EQ(branch->map(), nullptr);
    EXPECT_EQ(branch->percentageComplete(), -1);
    EXPECT_EQ(branch->durationUnits(), 3);
    EXPECT_EQ(branch->childrenConnectionSide(), 1);
    EXPECT_EQ(branch->childrenConnectionStyle(), 4);
    EXPECT_TRUE(branch->printScreenWriterText());
    EXPECT_TRUE(branch->outlineNumber().isEmpty());
    // Making a branch takes a number from the run-wide set, even with no map.
    EXPECT_TRUE(GraphicNumberSet::shared().isInUse(branch->branchNumber()));
    // With no own limit and no map, the width falls back to the unlimited value 999999.
    EXPECT_EQ(branch->textMaxWidth(), 999999);

    // The own limit first, then the map's, then none.
    auto mapped = child(root, 100, "a");
    // Both the map's flag and its value are set; with the branch's own flag still off, the map's
    // 120 is what the branch reports.
    map->branchDisplaySettingsForUpdate().textMaxWidthSet = true;
    map->branchDisplaySettingsForUpdate().textMaxWidth = 120;
    EXPECT_EQ(mapped->textMaxWidth(), 120);
    // The branch's own 80 takes over once its flag is on, even though the map's 120 is still set.
    mapped->setTextMaxWidth(80);
    mapped->setTextMaxWidthSet(true);
    EXPECT_EQ(mapped->textMaxWidth(), 80);
}

// The font of the new text depends on depth: no parent gives the centre font, a child of the root
// the first-level font, anything deeper the branch font.
TEST_F(TWMapBranchTest, NewBranchesTakeTextFontAndConnectionByDepth)
{
    // Preferences are set before the branches are made, since the fonts are read at creation.
    TWPreferences::setCenterFont({"Helvetica-Bold", 20});
    TWPreferences::setFirstLevelFont({"Helvetica", 16});
    TWPreferences::setBranchFont({"Times-Roman", 11});
    // A null parent makes a root-like branch: "Main Idea" text and no connection graphic.
    auto rootless = TWMapBranch::createWithGraphic(TWGraphic::createWithBounds(Rect(0, 0, 100, 40)),
                                                   nullptr, map.get());
    auto first = TWMapBranch::createWithGraphic(TWGraphic::createWithBounds(Rect(500, 100, 80, 30)),
                                                root.get(), map.get());
    auto deeper = TWMapBranch::createWithGraphic(
        TWGraphic::createWithBounds(Rect(700, 100, 60, 20)), first.get(), map.get());

    // Each case pairs a branch with the text, font and connection class its depth should give; an
    // empty class name stands for no connection at all.
    struct Case
    {
        std::shared_ptr<TWMapBranch> branch;
        QString text;
        Font font;
        QString connection;
    } cases[] = {
        {rootless, "Main Idea", Font("Helvetica-Bold", 20), ""},
        {first, "New Branch", Font("Helvetica", 16), "TWTitleConnection"},
        {deeper, "New Branch", Font("Times-Roman", 11), "TWChildConnection"},
    };
    // The same boundary defaults hold at every depth; only text, font and connection differ.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " " + c.font.fontName().toStdString());
        const auto &text = c.branch->enclosedTextArea();
        EXPECT_EQ(text->text().string(), c.text);
        EXPECT_EQ(text->text().attribute(NSFontAttributeName, 0).value<Font>(), c.font);
        EXPECT_FALSE(text->drawsStroke());
        EXPECT_FALSE(text->drawsFill());
        EXPECT_EQ(text->branch(), c.branch.get());
        EXPECT_EQ(c.branch->mainGraphic()->branch(), c.branch.get());
        // className() is only called when a connection exists, so the rootless case compares an
        // empty name.
        EXPECT_EQ(c.branch->connectionGraphic() ? c.branch->connectionGraphic()->className() : "",
                  c.connection);
        EXPECT_EQ(c.branch->textRelativePosition(), 2);
        EXPECT_EQ(c.branch->boundaryCurveRadius(), 10);
        EXPECT_EQ(c.branch->boundaryLineWidth(), 1);
        EXPECT_EQ(c.branch->boundaryMargin(), 3);
        EXPECT_EQ(c.branch->boundaryLineColor(), Color::colorWithCalibratedRed(0, 0, 0, 1));
        EXPECT_TRUE(c.branch->boundaryInheritsLineColor());
        EXPECT_EQ(c.branch->overriddenChildRepel(), -1);
        EXPECT_EQ(c.branch->overriddenChildrenColorMode(), -1);
    }
    // The text sits across the middle of the shape, 5 in from each side.
    EXPECT_EQ(first->enclosedTextArea()->bounds(), Rect(505, 115, 70, 20));
    // A title connection starts at the centre of the root's shape.
    auto title = std::static_pointer_cast<TWTitleConnection>(first->connectionGraphic());
    EXPECT_EQ(title->position(), Point(350, 220));
    // A child connection refers to its two ends by graphic number, not by pointer.
    auto link = std::static_pointer_cast<TWChildConnection>(deeper->connectionGraphic());
    EXPECT_EQ(link->parentGraphicNumber(), first->mainGraphic()->graphicNumber());
    EXPECT_EQ(link->childGraphicNumber(), deeper->mainGraphic()->graphicNumber());
    // Creating with a parent appends to that parent's children: root gains only first, and deeper
    // sits under first, not under root.
    EXPECT_EQ(root->children(), TWMapBranch::BranchList({first}));
    EXPECT_EQ(first->parent(), root.get());
    EXPECT_EQ(deeper->map(), map.get());
}

// Where a branch stands against its parent, by their shapes' centres; a
// root, or a branch without a shape, stands nowhere.
TEST_F(TWMapBranchTest, ABranchIsLeftOfOrAboveItsParentByTheCentres)
{
    // The root's centre is (350, 220).
    const struct
    {
        // Shape bounds for one child of the root, with the sides its centre should give.
        Rect bounds;
        bool left, above;
    } cases[] = {
        {Rect(100, 100, 80, 30), true, true},   {Rect(500, 300, 80, 30), false, false},
        {Rect(100, 300, 80, 30), true, false},  {Rect(500, 100, 80, 30), false, true},
        {Rect(310, 205, 80, 30), false, false}, // centred on the parent's centre
    };
    // Worked example: Rect(100, 100, 80, 30) has its centre at (140, 115), left of 350 and above
    // 220, so y grows downward; the last case sits exactly on (350, 220) and gives false for both,
    // so both comparisons are strict.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bounds.x());
        // Each case uses a fresh child, removed again at the end of the loop so the cases do not
        // pile up under the root.
        auto b = newBranch(root.get(), c.bounds, "b");
        EXPECT_EQ(b->isToLeftOfParent(), c.left);
        EXPECT_EQ(b->isAboveParent(), c.above);
        b->remove();
    }
    // The root has no parent, so it is neither left of nor above anything.
    EXPECT_FALSE(root->isToLeftOfParent());
    EXPECT_FALSE(root->isAboveParent());
}

// Inserting children straight into the array, with no parent link, and then checking what is
// posted at once and what only after the queue is flushed.
TEST_F(TWMapBranchTest, ChildrenChangesPostInOrderAndReloadTheOutlineOncePerPass)
{
    // The Recorder only keeps these three notification names.
    Recorder recorder({TWMapBranch::SubtreeNeedsRedrawNotification,
                       TWMapBranch::BranchDidResizeNotification,
                       TWMapBranch::OutlineNeedsReloadNotification});
    auto a = TWMapBranch::create(), b = TWMapBranch::create(), c = TWMapBranch::create();
    for (const auto &branch : {a, b, c}) {
        // The map is set before insertion; insertion itself leaves the parent unset, as checked
        // below.
        branch->setPrimitiveMap(map.get());
        root->insertObjectInChildrenAtIndex(branch, root->countOfChildren());
    }
    // Each insertion posts at once: a redraw from the new child, then a resize from the parent; no
    // reload appears until the queue is flushed.
    EXPECT_EQ(recorder.names(),
              QStringList({"SubtreeNeedsRedrawNotification", "BranchDidResizeNotification",
                           "SubtreeNeedsRedrawNotification", "BranchDidResizeNotification",
                           "SubtreeNeedsRedrawNotification", "BranchDidResizeNotification"}));
    EXPECT_EQ(recorder.notifications[0].sender, a.get());
    // The resize comes from root, the branch whose children changed.
    EXPECT_EQ(recorder.notifications[1].sender, root.get());
    // The caller sets the parent.
    EXPECT_EQ(a->parent(), nullptr);

    recorder.clear();
    // Three insertions give one queued reload, sent by the document rather than by a branch.
    NotificationQueue::defaultQueue().flush();
    ASSERT_EQ(recorder.names(), QStringList({"TWOutlineNeedsReloadNotification"}));
    EXPECT_EQ(recorder.notifications[0].sender, document.get());

    // Removal: the redraw while the child is still in place, then the tree's upkeep.
    auto x = child(root, 400, "x");
    // A grandchild, so the removal below must also clear x1 from the root's boundary.
    child(x, 400, "x1");
    settle();
    recorder.clear();
    root->removeChild(x);
    EXPECT_EQ(recorder.names(),
              QStringList({"SubtreeNeedsRedrawNotification", "BranchDidResizeNotification"}));
    EXPECT_EQ(recorder.notifications[0].sender, x.get());
    // Order of the layout requests: tooltips for x, x taken out of its own boundary, then x and
    // its child x1 out of the root's boundary.
    EXPECT_EQ(layout->calls,
              QStringList({"tooltips x", "remove from boundary x: x",
                           "remove from boundary root: x", "remove from boundary root: x1"}));
    EXPECT_EQ(root->children(), TWMapBranch::BranchList({a, b, c}));
    // The removed child keeps its links (weak): undo puts it back in place.
    EXPECT_EQ(x->parent(), root.get());
    // Removing a branch that is not a child changes nothing: the count stays 3.
    root->removeChild(TWMapBranch::create());
    EXPECT_EQ(root->countOfChildren(), 3);
    // Undo puts x back at the end, after a, b and c; redo takes it out again.
    undo->closeEventGroup();
    undo->undo();
    EXPECT_EQ(root->children(), TWMapBranch::BranchList({a, b, c, x}));
    undo->redo();
    EXPECT_EQ(root->children(), TWMapBranch::BranchList({a, b, c}));
}

// Replacing the whole children list only reorders: nothing is posted at once and nothing is laid
// out.
TEST_F(TWMapBranchTest, SettingChildrenReloadsTheOutlineWithoutRedraw)
{
    auto a = child(root, 100, "a"), b = child(root, 200, "b");
    settle();
    Recorder recorder;
    // Reversing a and b still queues the outline reload, seen only after the flush.
    root->setChildren({b, a});
    EXPECT_EQ(recorder.names(), QStringList());
    NotificationQueue::defaultQueue().flush();
    EXPECT_EQ(recorder.names(), QStringList({"TWOutlineNeedsReloadNotification"}));
    EXPECT_TRUE(layout->calls.isEmpty());
    undo->closeEventGroup();
    undo->undo();
    EXPECT_EQ(root->children(), TWMapBranch::BranchList({a, b}));
}

// Attached graphics keep a run of internal orderings; removing one closes the gap on its side of
// zero.
TEST_F(TWMapBranchTest, RemovingALinkedGraphicClosesTheGapInTheZOrder)
{
    // Worked examples: removing -2 from {-3, -2, -1, 0, 2} moves -3 up to -2; removing 0 from {-1,
    // 0, 1, 2} moves 1 and 2 down to 0 and 1; removing 3 from {3, -1, 5} moves 5 down to 4, while
    // the orderings on the other side keep their values.
    struct Case
    {
        QList<int> orderings;
        int removed;
        QList<int> expected;
    } cases[] = {
        {{-3, -2, -1, 0, 2}, 1, {-2, -1, 0, 2}},
        {{-1, 0, 1, 2}, 1, {-1, 0, 1}},
        {{3, -1, 5}, 0, {-1, 4}},
    };
    for (const Case &c : cases) {
        // Each case uses a new child, so earlier cases' graphics do not mix in.
        auto branch = child(root, 100, "b");
        for (int ordering : c.orderings) {
            auto g = TWGraphic::createWithBounds(Rect(0, 0, 10, 10));
            g->setInternalOrdering(ordering);
            g->setBranch(branch.get());
            branch->insertObjectInLinkedGraphicsAtIndex(g, branch->countOfLinkedGraphics());
        }
        // Settled before recording, so only the removal's redraw is counted.
        settle();
        Recorder recorder({TWGraphic::GraphicNeedsRedrawNotification});
        const auto removed = branch->objectInLinkedGraphicsAtIndex(c.removed);
        // The removed graphic is held first, to match it with the redraw's sender.
        branch->removeObjectFromLinkedGraphicsAtIndex(c.removed);
        QList<int> orderings;
        for (const auto &g : branch->linkedGraphics())
            orderings << g->internalOrdering();
        EXPECT_EQ(orderings, c.expected);
        // Exactly one redraw, for the removed graphic and none for those renumbered.
        ASSERT_EQ(recorder.notifications.size(), 1);
        EXPECT_EQ(recorder.notifications[0].sender, removed.get());
        // One step restores the graphic and the others' numbers.
        undo->closeEventGroup();
        undo->undo();
        orderings.clear();
        for (const auto &g : branch->linkedGraphics())
            orderings << g->internalOrdering();
        EXPECT_EQ(orderings, c.orderings);
    }
}

// The same insert, remove, replace and remove-all checks run over five arrays through one table.
TEST_F(TWMapBranchTest, EveryIndexedArrayOperationIsUndone)
{
    auto branch = child(root, 100, "b");
    settle();
    // One row per array; the lambdas capture branch by reference so every row acts on the same
    // branch.
    struct Array
    {
        const char *name;
        std::function<void()> insertTwo;
        std::function<void()> removeFirst;
        std::function<void()> replaceFirst; // empty where the array has no replace
        std::function<void()> removeAll;
        std::function<QList<const void *>()> contents;
    };
    // Turns a list of shared pointers into raw addresses, so arrays of different element types
    // compare the same way.
    auto ids = [](const auto &list) {
        QList<const void *> result;
        for (const auto &item : list)
            result << static_cast<const void *>(item.get());
        return result;
    };
    QStringList formatsSeen;
    std::vector<Array> arrays = {
        {"linked graphics",
         [&] {
             // Both inserts go to index 0, so the second sits in front of the first.
             for (int i = 0; i < 2; ++i)
                 branch->insertObjectInLinkedGraphicsAtIndex(TWGraphic::create(), 0);
         },
         [&] { branch->removeObjectFromLinkedGraphicsAtIndex(0); },
         {},
         [&] { branch->removeAllLinkedGraphics(); },
         [&] { return ids(branch->linkedGraphics()); }},
        {"other enclosed graphics",
         [&] {
             for (int i = 0; i < 2; ++i)
                 branch->insertObjectInOtherEnclosedGraphicsAtIndex(
                     std::make_shared<TWEnclosedGraphic>("icon", std::nullopt, TWGraphic::create()),
                     0);
         },
         [&] { branch->removeObjectFromOtherEnclosedGraphicsAtIndex(0); },
         {},
         [&] { branch->removeAllOtherEnclosedGraphics(); },
         [&] { return ids(branch->otherEnclosedGraphics()); }},
        {"attached texts",
         [&] {
             for (int i = 0; i < 2; ++i)
                 branch->insertObjectInAttachedTextArrayAtIndex(std::make_shared<TWAttachedText>(std::nullopt, nullptr), 0);
         },
         [&] { branch->removeObjectFromAttachedTextArrayAtIndex(0); },
         {},
         [&] { branch->removeAllAttachedTextArray(); },
         [&] { return ids(branch->attachedTextArray()); }},
        {"hyperlinks",
         [&] {
             for (int i = 0; i < 2; ++i)
                 branch->insertObjectInHyperlinksAtIndex(opaque<TWHyperlink>(), 0);
         },
         [&] { branch->removeObjectFromHyperlinksAtIndex(0); },
         [&] { branch->replaceObjectInHyperlinksAtIndex(0, opaque<TWHyperlink>()); },
         [&] { branch->removeAllHyperlinks(); }, [&] { return ids(branch->hyperlinks()); }},
        {"tracked changes",
         [&] {
             for (int i = 0; i < 2; ++i)
                 branch->insertObjectInTrackedChangesAtIndex(opaque<TWTrackedChange>(), 0);
         },
         [&] { branch->removeObjectFromTrackedChangesAtIndex(0); },
         [&] { branch->replaceObjectInTrackedChangesAtIndex(0, opaque<TWTrackedChange>()); },
         [&] { branch->removeAllTrackedChanges(); }, [&] { return ids(branch->trackedChanges()); }},
    };
    // For each array: two inserts make one step, then each change must differ from that pair, be
    // undone back to the same two items in the same order, be redone, and be undone once more
    // before the next change.
    for (const Array &array : arrays) {
        SCOPED_TRACE(array.name);
        array.insertTwo();
        settle();
        const QList<const void *> two = array.contents();
        ASSERT_EQ(two.size(), 2);
        // Replace is only tried where the row has one.
        std::vector<std::function<void()>> changes = {array.removeFirst, array.removeAll};
        if (array.replaceFirst)
            changes.push_back(array.replaceFirst);
        for (const auto &change : changes) {
            change();
            undo->closeEventGroup();
            // Inequality proves the change did something before its undo is tested.
            EXPECT_NE(array.contents(), two);
            undo->undo();
            EXPECT_EQ(array.contents(), two);
            undo->redo();
            EXPECT_NE(array.contents(), two);
            // Returns to the two-item state so the next change starts from it.
            undo->undo();
        }
        // Undoing the insertions empties the array again.
        undo->undo();
        EXPECT_TRUE(array.contents().isEmpty());
    }
}

// What the array setters ask of layout and which notifications they post.
TEST_F(TWMapBranchTest, ArraySideEffects)
{
    auto branch = child(root, 100, "b");
    settle();
    Recorder recorder({TWMapBranch::BranchNeedsRedrawNotification,
                       TWMapBranch::BranchOutlineFormatSettingChangedNotification});
    // A hyperlink asks for one natural size measurement and posts a branch redraw.
    branch->insertObjectInHyperlinksAtIndex(opaque<TWHyperlink>(), 0);
    EXPECT_EQ(layout->calls, QStringList({"natural size b 1 1"}));
    EXPECT_EQ(recorder.names(), QStringList({"BranchNeedsRedrawNotification"}));

    // Each format change announces itself, and emptying once more at the end.
    recorder.clear();
    // The insert, the replace and the remove-all give four notifications between them; a second
    // remove-all on the already empty list still adds one more, so posting here does not depend on
    // anything being removed.
    branch->insertObjectInChildrenOutlineNumberFormatOverrideAtIndex("Numeric", 0);
    branch->replaceObjectInChildrenOutlineNumberFormatOverrideAtIndex(0, "Upper case roman");
    EXPECT_EQ(branch->childrenOutlineNumberFormatOverride(), QStringList({"Upper case roman"}));
    branch->removeAllChildrenOutlineNumberFormatOverride();
    EXPECT_EQ(recorder.count("BranchOutlineFormatSettingChangedNotification"), 4);
    branch->removeAllChildrenOutlineNumberFormatOverride();
    EXPECT_EQ(recorder.count("BranchOutlineFormatSettingChangedNotification"), 5);

    // The reserved width is measured before an enclosed graphic arrives.
    layout->calls.clear();
    // Layout is asked to reposition before the icon is counted, and the reserved width for one
    // icon comes out at 22.
    branch->insertObjectInOtherEnclosedGraphicsAtIndex(
        std::make_shared<TWEnclosedGraphic>("icon", std::nullopt, TWGraphic::create()), 0);
    EXPECT_EQ(layout->calls, QStringList({"reposition b from 3"}));
    EXPECT_EQ(branch->totalWidthToAllowForOtherEnclosedGraphics(), 22);
}

// Tree used below: root with a (holding a1, which holds a11) and b.
TEST_F(TWMapBranchTest, LevelsAndTheHiddenRule)
{
    auto a = child(root, 100, "a");
    auto a1 = child(a, 100, "a1");
    auto a11 = child(a1, 100, "a11");
    auto b = child(root, 300, "b");

    // For each branch: its depth, the depth of the deepest branch in its subtree counted from the
    // root, its index path starting with the root's 0, and the name of its first-level ancestor,
    // or empty.
    struct Level
    {
        std::shared_ptr<TWMapBranch> branch;
        int level, maximum;
        QList<int> indexPath;
        QString topLevel;
    } levels[] = {
        {root, 0, 3, {0}, ""},
        {a, 1, 3, {0, 0}, "a"},
        {a11, 3, 3, {0, 0, 0, 0}, "a"},
        {b, 1, 1, {0, 1}, "b"},
    };
    // Worked example: b is the root's second child, so its path is {0, 1}, its level 1, and with
    // no children its maximum is 1.
    for (const Level &l : levels) {
        SCOPED_TRACE(nameOf(*l.branch).toStdString());
        EXPECT_EQ(l.branch->getThisBranchLevel(), l.level);
        EXPECT_EQ(l.branch->getMaximumBranchLevel(), l.maximum);
        EXPECT_EQ(l.branch->indexPath(), l.indexPath);
        TWMapBranch *top = l.branch->findTopLevelBranch();
        EXPECT_EQ(top ? nameOf(*top) : QString(), l.topLevel);
    }
    // levelsBelowMe adds the depth of the subtree to the value passed: 7 + 0 for the leaf a11, 0 +
    // 3 for the root.
    EXPECT_EQ(a11->levelsBelowMe(7), 7);
    EXPECT_EQ(root->levelsBelowMe(0), 3);
    EXPECT_TRUE(root->isRoot());
    EXPECT_EQ(root->expansionSide(), 2);
    EXPECT_TRUE(a11->isDescendantOf(a.get()));
    // A branch counts as a descendant of itself.
    EXPECT_TRUE(a->isDescendantOf(a.get()));
    EXPECT_FALSE(a->isDescendantOf(a11.get()));
    // True when any branch in the list is an ancestor; here a1 is.
    EXPECT_TRUE(a11->isDescendantOfBranchInArray({b, a1}));
    EXPECT_EQ(root->findBranchWithBranchNumber(a11->branchNumber()), a11.get());
    // An unknown number gives null rather than any branch.
    EXPECT_EQ(root->findBranchWithBranchNumber(-5), nullptr);
    int count = 0;
    // Counts the root and all four branches below it: 5.
    root->countInto(&count);
    EXPECT_EQ(count, 5);

    // Collapsing hides the descendants, not the collapsed branch.
    a->setChildrenHidden(true);
    // a stays shown itself; only its subtree is hidden.
    EXPECT_FALSE(a->hidden());
    EXPECT_TRUE(a1->hidden());
    EXPECT_TRUE(a11->hidden());
    EXPECT_EQ(names(root->getNonHiddenChildren()), QStringList({"a", "b"}));
    TWMapBranch::BranchList visible, all;
    // With false, hidden branches are left out; both lists are in preorder and start with the
    // root.
    root->allDescendantsIntoArray(visible, false);
    root->buildBranchArray(all);
    EXPECT_EQ(names(visible), QStringList({"root", "a", "b"}));
    EXPECT_EQ(names(all), QStringList({"root", "a", "a1", "a11", "b"}));
    a->setChildrenHidden(false);

    // The map's hide level hides what lies deeper.
    map->branchDisplaySettingsForUpdate().branchHideLevel = 1;
    // a is at level 1 and stays shown; a1 at level 2 lies deeper than the hide level 1 and is
    // hidden.
    EXPECT_FALSE(a->hidden());
    EXPECT_TRUE(a1->hidden());
    TWMapBranch::BranchList toLevel, atLevel;
    // The hide level is lifted again so the collections below are not cut by it.
    map->branchDisplaySettingsForUpdate().branchHideLevel = 99;
    // Up to level 2 includes a1 but not a11 at level 3.
    root->allDescendantsToLevel(2, toLevel, true);
    EXPECT_EQ(names(toLevel), QStringList({"root", "a", "a1", "b"}));
    // Only the level 1 branches, in child order.
    root->fillArray(atLevel, 1, 0);
    EXPECT_EQ(names(atLevel), QStringList({"a", "b"}));
}

// Collapsing a takes a1's selected text out of the map's selection and is undone as one step named
// "Hide Children".
TEST_F(TWMapBranchTest, CollapsingChildrenDropsTheirSelectionAndIsOneNamedStep)
{
    auto a = child(root, 100, "a");
    auto a1 = child(a, 100, "a1");
    auto b = child(root, 300, "b");
    map->insertObjectInSelectedGraphicsAtIndex(b->mainGraphic(), 0);
    map->insertObjectInSelectedGraphicsAtIndex(a1->enclosedTextArea(), 1);
    map->insertObjectInSelectedGraphicsAtIndex(a->mainGraphic(), 2);
    settle();
    // With this layout mode set, collapsing also asks layout to arrange a.
    map->branchDisplaySettingsForUpdate().layoutAssistanceMode = 3;
    Recorder recorder({TWMapBranch::SubtreeNeedsRedrawNotification,
                       TWMapBranch::HideChildrenNotification,
                       TWMapBranch::EndEditingTextNotification});
    a->setChildrenHidden(true);
    // Order of the posts: the subtree redraw, the hide, then the end of text editing.
    EXPECT_EQ(recorder.names(),
              QStringList({"SubtreeNeedsRedrawNotification", "HideChildrenNotification",
                           "EndEditingTextNotification"}));
    // The selection keeps b's and a's shapes in their old order, with a1's text gone.
    EXPECT_EQ(map->selectedGraphics(), TWMap::GraphicList({b->mainGraphic(), a->mainGraphic()}));
    EXPECT_TRUE(layout->calls.contains("remove from boundary a1: a1"));
    EXPECT_TRUE(layout->calls.contains("arrange a"));
    undo->closeEventGroup();
    EXPECT_EQ(undo->undoActionName(), "Hide Children");
    undo->undo();
    EXPECT_FALSE(a->childrenHidden());
}

// Worked order: negative attached graphics ascending (-2, -1), then text, icon, enclosed image,
// shape, positive attached graphics ascending (3, 5), and the connection last.
TEST_F(TWMapBranchTest, FrontToBackListsPutNegativeAttachedGraphicsInFront)
{
    auto branch = child(root, 100, "b");
    auto picture = TWGraphic::createWithBounds(Rect(0, 0, 5, 5));
    branch->setEnclosedImage(picture);
    auto icon = TWGraphic::create();
    branch->insertObjectInOtherEnclosedGraphicsAtIndex(
        std::make_shared<TWEnclosedGraphic>("icon", std::nullopt, icon), 0);
    std::map<int, std::shared_ptr<TWGraphic>> linked;
    for (int ordering : {3, -1, 5, -2}) {
        auto g = TWGraphic::create();
        g->setInternalOrdering(ordering);
        g->setBranch(branch.get());
        linked[ordering] = g;
        branch->insertObjectInLinkedGraphicsAtIndex(g, branch->countOfLinkedGraphics());
    }
    const auto text = std::static_pointer_cast<TWGraphic>(branch->enclosedTextArea());
    const auto connection = std::static_pointer_cast<TWGraphic>(branch->connectionGraphic());
    TWMapBranch::GraphicList list;
    // The first flag is false here; the last two ask for outgoing and incoming link lines, which
    // do not exist yet.
    branch->graphicsForThisBranchOnlyIntoArray(list, false, true, true);
    EXPECT_EQ(list,
              TWMapBranch::GraphicList({linked[-2], linked[-1], text, icon, picture,
                                        branch->mainGraphic(), linked[3], linked[5], connection}));
    // The lowest attached ordering, -2 of {3, -1, 5, -2}.
    EXPECT_EQ(branch->getMinimumAttachedGraphicNumber(), -2);
    // The drag image takes only text, icon and shape: no enclosed image, attached graphics or
    // connection.
    EXPECT_EQ(branch->branchGraphicsForDragImage(),
              TWMapBranch::GraphicList({text, icon, branch->mainGraphic()}));

    // Attached graphics that are not shown are left out; the rest stays.
    map->branchDisplaySettingsForUpdate().showAttachedGraphics = false;
    // With attached graphics not shown, all four are left out, whatever their ordering.
    list.clear();
    branch->graphicsForThisBranchOnlyIntoArray(list, false, false, false);
    EXPECT_EQ(list,
              TWMapBranch::GraphicList({text, icon, picture, branch->mainGraphic(), connection}));
    map->branchDisplaySettingsForUpdate().showAttachedGraphics = true;

    // Link lines follow, each once, whichever of the branch's graphics they join.
    auto other = child(root, 300, "other");
    // inner joins two of the branch's own graphics, outgoing leaves from its shape, and incoming
    // ends on attached graphic 3, which still counts as the branch's.
    auto inner = std::make_shared<TWLinkLine>();
    inner->init();
    inner->connect(text, branch->mainGraphic());
    auto outgoing = std::make_shared<TWLinkLine>();
    outgoing->init();
    outgoing->connect(branch->mainGraphic(), other->mainGraphic());
    auto incoming = std::make_shared<TWLinkLine>();
    incoming->init();
    incoming->connect(other->mainGraphic(), linked[3]);
    for (const auto &line : {inner, outgoing, incoming})
        map->insertObjectInLinkLinesAtIndex(line, map->countOfLinkLines());
    // inner is listed whenever either flag is on but only once when both are, and not at all when
    // neither is.
    struct Flags
    {
        bool outgoing, incoming;
        TWMapBranch::GraphicList lines;
    } flags[] = {
        {true, true, {inner, outgoing, incoming}},
        {true, false, {inner, outgoing}},
        {false, true, {inner, incoming}},
        {false, false, {}},
    };
    for (const Flags &f : flags) {
        list.clear();
        branch->graphicsForThisBranchOnlyIntoArray(list, false, f.outgoing, f.incoming);
        // The first nine entries are the branch's own graphics listed above; the lines follow
        // them.
        EXPECT_EQ(list.mid(9), f.lines) << f.outgoing << f.incoming;
    }

    // A hidden branch gives nothing unless all are asked for; nor does its subtree.
    auto below = child(branch, 100, "below");
    // Hiding the root's children hides branch and below as well.
    root->setChildrenHidden(true);
    list.clear();
    // Without asking for all, the root's subtree adds nothing.
    root->graphicsForBranchIntoArray(list, false, true, true);
    EXPECT_EQ(list.size(), 2); // the root's text and shape
    list.clear();
    // With all asked for, the nine graphics of branch come first, then below's three.
    branch->graphicsForBranchIntoArray(list, true, false, false);
    EXPECT_EQ(list.size(), 9 + 3);
}

// Whether the outline number label is added, listed and given room depends on the map's switch and
// on the level limit.
TEST_F(TWMapBranchTest, TheOutlineNumberLabelIsListedAndMeasuredOnlyWhereShown)
{
    auto a = child(root, 100, "a");
    auto a1 = child(a, 100, "a1");
    auto a11 = child(a1, 100, "a11");
    map->branchDisplaySettingsForUpdate().showOutlineNumbers = true;
    // Each branch gets an icon first; setting its number puts the label at index 0, in front of
    // it.
    for (const auto &b : {a, a1, a11}) {
        b->insertObjectInOtherEnclosedGraphicsAtIndex(
            std::make_shared<TWEnclosedGraphic>("icon", std::nullopt, TWGraphic::create()), 0);
        b->setOutlineNumber("1.2");
        ASSERT_EQ(b->countOfOtherEnclosedGraphics(), 2);
        EXPECT_EQ(b->objectInOtherEnclosedGraphicsAtIndex(0)->name(), "outlineNumberKey");
    }
    // The label is as wide as the text layout measures its number.
    const auto label =
        std::static_pointer_cast<TWTextArea>(a->objectInOtherEnclosedGraphicsAtIndex(0)->graphic());
    // The label's width is the text layout's measure of the number with no width limit.
    const float w = label->bounds().width();
    EXPECT_EQ(w, label->requiredSizeForWidth(TWMapBranch::UnlimitedTextWidth).width);
    EXPECT_GT(w, TWTextArea::MinimumSize.width);
    // A branch that shows its label reserves the icon's 22, the label's width and 3 more.
    const float full = 22 + w + 3;
    // Widths and listed graphic counts per branch, in the order a, a1, a11.
    struct Case
    {
        int toLevel;
        QList<float> widths; // a, a1, a11
        QList<int> listed;
    } cases[] = {
        {2, {full, full, 22}, {4, 4, 3}},
        {0, {full, full, full}, {4, 4, 4}},
        {-1, {full, full, full}, {4, 4, 4}},
    };
    // Limit 2 shows labels at levels 1 and 2 only, so a11 keeps 22 and lists one graphic fewer; 0
    // and -1 both show labels at every level.
    for (const Case &c : cases) {
        map->branchDisplaySettingsForUpdate().outlineNumbersToLevel = c.toLevel;
        int i = 0;
        for (const auto &b : {a, a1, a11}) {
            EXPECT_EQ(b->totalWidthToAllowForOtherEnclosedGraphics(), c.widths[i]) << c.toLevel;
            TWMapBranch::GraphicList own;
            b->insertBranchGraphicsIntoArray(own, false);
            EXPECT_EQ(own.size(), c.listed[i]) << c.toLevel << " " << i;
            ++i;
        }
    }
    // An empty number takes the label away again.
    a->setOutlineNumber(QString());
    // Only the icon remains, moved up to index 0.
    EXPECT_EQ(a->countOfOtherEnclosedGraphics(), 1);
    EXPECT_EQ(a->objectInOtherEnclosedGraphicsAtIndex(0)->name(), "icon");
}

// Each shown suffix indicator reserves 19, on top of a base of 3 even when there are none.
TEST_F(TWMapBranchTest, SuffixImagesReserveOneSlotEach)
{
    auto b = child(root, 100, "b");
    EXPECT_EQ(b->totalWidthForSuffixImages(), 3);
    b->insertObjectInHyperlinksAtIndex(opaque<TWHyperlink>(), 0);
    b->insertObjectInAttachedTextArrayAtIndex(std::make_shared<TWAttachedText>(std::nullopt, nullptr), 0);
    b->setShowCheckBox(true);
    b->setPercentageComplete(0);
    b->setPriority(2);
    // Five indicators are asked for with the resource one on top: hyperlink, attached text, check
    // box, percentage and priority.
    b->setResourcesAllocated({"r1"});
    // The resource icon is never drawn, whatever the stored switch says, so
    // it gets no room either.
    ASSERT_TRUE(map->storedShowResourcesAllocated());
    // The resource indicator reports itself not shown although the map's stored switch is on.
    EXPECT_FALSE(b->showsResourcesAllocatedIndicator());
    // Five slots: 5 × 19 + 3 = 98.
    EXPECT_EQ(b->totalWidthForSuffixImages(), 5 * 19 + 3);
    map->branchDisplaySettingsForUpdate().showTextIndicators = false;
    map->branchDisplaySettingsForUpdate().showPriorities = false;
    // Turning off text indicators and priorities frees two slots: 3 × 19 + 3 = 60.
    EXPECT_EQ(b->totalWidthForSuffixImages(), 3 * 19 + 3);
    // A percentage that draws nothing keeps no slot either.
    b->setPercentageComplete(-0.5);
    // A percentage of -0.5 gives no slot: 2 × 19 + 3 = 41, and the percentage icon is off.
    EXPECT_EQ(b->totalWidthForSuffixImages(), 2 * 19 + 3);
    EXPECT_FALSE(b->suffixIcons().percentage);
}

// Re-sorting children by y drops the cached drawing extents of each branch whose order changed and
// of its ancestors, and keeps the rest.
TEST_F(TWMapBranchTest, ReSortingKeepsCachedExtentsOnlyWhereTheOrderStays)
{
    // Each case lays out the root's children and the first child's children, and says which of the
    // two lists is out of y order.
    struct Case
    {
        const char *what;
        QList<float> ys;           // of the root's children, in the order they are added
        QList<float> grandchildYs; // of the first child's children
        bool rootReordered;
        bool firstReordered;
    } cases[] = {
        {"all in order", {100, 200, 300}, {150, 250}, false, false},
        {"the root's children out of order", {300, 100, 200}, {150, 250}, true, false},
        {"only deeper children out of order", {100, 200}, {250, 150}, false, true},
        {"both out of order", {200, 100}, {250, 150}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QList<std::shared_ptr<TWMapBranch>> top;
        for (float y : c.ys)
            top << child(root, y, QString::number(y));
        for (float y : c.grandchildYs)
            child(top.first(), y, QString::number(y), 700);
        settle();
        // The same extent is cached under the same key 5 on the root, the first child and the last
        // child before the sort.
        const Rect cached(1, 2, 3, 4);
        for (const auto &b : {root, top.first(), top.last()})
            b->setSubtreeDrawingExtent(cached, 5);
        // Worked case "only deeper children out of order": the first child's 250, 150 get swapped,
        // so it and the root lose their extents while the last child keeps its own.
        root->reSortChildrenByPositionRecursively(true);
        // A new order drops the extents from the reordered branch upwards.
        EXPECT_EQ(root->subtreeDrawingExtent(5).has_value(), !c.rootReordered && !c.firstReordered);
        EXPECT_EQ(top.first()->subtreeDrawingExtent(5).has_value(), !c.firstReordered);
        EXPECT_EQ(top.last()->subtreeDrawingExtent(5).has_value(), true);
        for (const auto &b : {root, top.first()}) {
            const auto &kids = b->children();
            EXPECT_TRUE(std::is_sorted(kids.cbegin(), kids.cend(), [](auto &x, auto &y) {
                return x->mainGraphic()->bounds().y() < y->mainGraphic()->bounds().y();
            }));
        }
        // Empties the root so the next case starts with no children.
        while (root->countOfChildren() > 0)
            root->removeObjectFromChildrenAtIndex(0);
        settle();
    }
}

// A re-sort that changes the order makes one undo step; one that finds the order already right
// makes none and posts no reload, but both empty the map's graphic order cache.
TEST_F(TWMapBranchTest, ReSortingStoresOnlyAChangedOrderButAlwaysEmptiesTheCache)
{
    auto low = child(root, 300, "low");
    auto high = child(root, 100, "high");
    auto middle = child(root, 200, "middle");
    settle();
    // Steps counted after settle(), so only the re-sort can add one.
    const int steps = undo->undoStepCount();
    map->insertObjectInGraphicOrderCacheAtIndex(root->mainGraphic(), 0);
    // Children added at 300, 100 and 200 come out ordered by y.
    root->reSortChildrenByPositionRecursively(false);
    EXPECT_EQ(names(root->children()), QStringList({"high", "middle", "low"}));
    EXPECT_TRUE(map->graphicOrderCache().isEmpty());
    undo->closeEventGroup();
    ASSERT_EQ(undo->undoStepCount(), steps + 1);

    // Already in order: no new step, no outline reload, the cache still emptied.
    NotificationQueue::defaultQueue().flush();
    // An entry is put back into the cache to show the second, no-change re-sort still empties it.
    map->insertObjectInGraphicOrderCacheAtIndex(root->mainGraphic(), 0);
    Recorder recorder({TWMapBranch::OutlineNeedsReloadNotification});
    root->reSortChildrenByPositionRecursively(true);
    undo->closeEventGroup();
    NotificationQueue::defaultQueue().flush();
    EXPECT_EQ(undo->undoStepCount(), steps + 1);
    EXPECT_TRUE(recorder.notifications.isEmpty());
    EXPECT_TRUE(map->graphicOrderCache().isEmpty());

    // Siblings are found after the re-sort; the ends have none.
    root->setChildren({low, middle, high});
    // Asking for a sibling re-sorts first: after setting the children in reverse, middle's sibling
    // above is high and the list is back in y order.
    EXPECT_EQ(middle->siblingBranchAbove(), high);
    EXPECT_EQ(names(root->children()), QStringList({"high", "middle", "low"}));
    EXPECT_EQ(high->siblingBranchAbove(), nullptr);
    EXPECT_EQ(low->siblingBranchBelow(), nullptr);
    EXPECT_EQ(high->siblingBranchBelow(), middle);
}

// Which graphics of a branch can be selected themselves, which hand the selection to the shape,
// and how a selection marks the branch and its subtree.
TEST_F(TWMapBranchTest, SelectionRules)
{
    auto a = child(root, 100, "a");
    auto a1 = child(a, 100, "a1");
    auto b = child(root, 300, "b");
    auto picture = TWGraphic::create();
    a->setEnclosedImage(picture);
    auto icon = TWGraphic::create();
    a->insertObjectInOtherEnclosedGraphicsAtIndex(
        std::make_shared<TWEnclosedGraphic>("icon", std::nullopt, icon), 0);

    // The enclosed image's layout mode decides between the two: mode 0 makes it select the shape,
    // mode 1 lets it be selected itself.
    struct Case
    {
        const TWGraphic *graphic;
        int layoutMode;
        bool canBeSelected, selectsMain;
    } cases[] = {
        {a->connectionGraphic().get(), 0, false, false},
        {picture.get(), 0, false, true},
        {picture.get(), 1, true, false},
        {icon.get(), 0, false, true},
        {a->mainGraphic().get(), 0, true, false},
        {a->enclosedTextArea().get(), 0, true, false},
    };
    // The icon and the connection give the same answers in every mode they are tried in; the
    // connection neither selects nor hands over.
    for (const Case &c : cases) {
        a->setEnclosedImageLayoutMode(c.layoutMode);
        EXPECT_EQ(a->canGraphicBeSelected(c.graphic), c.canBeSelected);
        EXPECT_EQ(a->shouldSelectMainForGraphic(c.graphic), c.selectsMain);
    }

    EXPECT_FALSE(a->isSelected());
    // Selecting the connection alone makes a count as selected, and its child a1 sees a selected
    // ancestor; b, beside it, does not.
    map->insertObjectInSelectedGraphicsAtIndex(a->connectionGraphic(), 0);
    EXPECT_TRUE(a->isSelected());
    EXPECT_TRUE(a->hasSelectedGraphic());
    EXPECT_TRUE(a1->ancestorHasSelectedGraphic());
    EXPECT_FALSE(b->ancestorHasSelectedGraphic());

    // A selected branch and its subtree give no coordinates; nor does the root.
    QList<Rect> coords;
    // Only b's bounds: a and a1 are skipped as a selected branch and its subtree, and the root
    // gives none.
    root->addCoordsToArray(coords);
    EXPECT_EQ(coords, QList<Rect>({b->branchBounds()}));

    // A link line that belongs to the branch selects it too.
    map->removeAllSelectedGraphics();
    auto line = std::make_shared<TWLinkLine>();
    line->init();
    // The line is tied to b, so selecting the line selects b.
    line->setPrimitiveBranch(b.get());
    map->insertObjectInLinkLinesAtIndex(line, 0);
    map->insertObjectInSelectedGraphicsAtIndex(line, 0);
    EXPECT_TRUE(b->isSelected());
}

// Removing a branch empties its own children and attached graphics, clears the map's selected
// branch and graphics, and one undo step restores all of it.
TEST_F(TWMapBranchTest, RemovingABranchTakesItsSubtreeOutAndUndoPutsItBack)
{
    auto a = child(root, 100, "a");
    auto a1 = child(a, 100, "a1");
    auto attached = TWGraphic::create();
    attached->setBranch(a.get());
    a->insertObjectInLinkedGraphicsAtIndex(attached, 0);
    map->setSelectedBranch(a);
    map->insertObjectInSelectedGraphicsAtIndex(a->mainGraphic(), 0);
    map->insertObjectInSelectedGraphicsAtIndex(attached, 1);
    settle();

    // a was the root's only child, so the root is left empty.
    a->remove();
    EXPECT_TRUE(root->children().isEmpty());
    EXPECT_TRUE(a->children().isEmpty());
    EXPECT_TRUE(a->linkedGraphics().isEmpty());
    EXPECT_EQ(map->selectedBranch(), nullptr);
    EXPECT_TRUE(map->selectedGraphics().isEmpty());
    undo->closeEventGroup();
    // The whole subtree and the attached graphic come back from one step.
    undo->undo();
    EXPECT_EQ(root->children(), TWMapBranch::BranchList({a}));
    EXPECT_EQ(a->children(), TWMapBranch::BranchList({a1}));
    EXPECT_EQ(a->linkedGraphics(), TWMapBranch::GraphicList({attached}));
}

// The expansion side follows the connection side; for some sides it also depends on which side of
// the root the branch lies.
TEST_F(TWMapBranchTest, ExpansionSideFollowsTheConnectionSide)
{
    // right sits at x 600 and left at x 50, on either side of the root's centre at 350.
    auto right = child(root, 100, "right", 600);
    auto left = child(root, 100, "left", 50);
    // For sides 1 and 7 the two branches give 1 and 0; sides 4 to 6 give 2 for both; side 3 gives
    // 0 and side 2 gives 1 for both.
    struct Case
    {
        int side;
        int rightResult, leftResult;
    } cases[] = {{1, 1, 0}, {7, 1, 0}, {3, 0, 0}, {4, 2, 2}, {5, 2, 2}, {6, 2, 2}, {2, 1, 1}};
    for (const Case &c : cases) {
        right->connectionGraphic()->setConnectionToParentSide(c.side);
        left->connectionGraphic()->setConnectionToParentSide(c.side);
        EXPECT_EQ(right->expansionSide(), c.rightResult) << c.side;
        EXPECT_EQ(left->expansionSide(), c.leftResult) << c.side;
    }
    // Left of the root, children are drawn bottom-up unless numbered top-down.
    auto l1 = child(left, 100, "l1", 10), l2 = child(left, 200, "l2", 10);
    // l1 lies above l2, yet a branch left of the root draws its children bottom-up: l2 first.
    EXPECT_EQ(names(left->childrenArrangedForDrawing()), QStringList({"l2", "l1"}));
    // Top-down numbering puts the drawing order back to top-down.
    map->branchDisplaySettingsForUpdate().childOutlineNumberingTopDown = true;
    EXPECT_EQ(names(left->childrenArrangedForDrawing()), QStringList({"l1", "l2"}));
}

// A number label read with the document, which already says the number in
// the numbers' font, keeps the size it was saved with; any other text or
// font is measured again.
TEST_F(TWMapBranchTest, ANumberLabelThatAlreadySaysItsNumberKeepsItsSize)
{
    // Labels are shown, so setting a number keeps or replaces the label read with the document.
    map->branchDisplaySettingsForUpdate().showOutlineNumbers = true;
    // The font the numbers are written in: the user font at its default size.
    const Font numbers(TWPreferences::UserFontName, TWPreferences::UserFontDefaultSize);
    const struct
    {
        const char *what;
        QString saidBefore;
        Font font;
        bool kept;
    } cases[] = {
        {"the same number and font", "1.2", numbers, true},
        {"another number", "1.3", numbers, false},
        {"another font", "1.2", Font("Courier", 30), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto b = child(root, 100, "b");
        // The label as read from a file: 61 by 17, with the text and font of the case.
        auto read = TWGraphic::make<TWTextArea>(Rect(5, 6, 61, 17));
        read->setText(
            AttributedString(c.saidBefore, {{NSFontAttributeName, QVariant::fromValue(c.font)}}));
        b->insertObjectInOtherEnclosedGraphicsAtIndex(
            std::make_shared<TWEnclosedGraphic>("outlineNumberKey", std::nullopt, read), 0);
        // Setting a number reuses the label already there instead of adding a second one.
        b->setOutlineNumber("1.2");
        ASSERT_EQ(b->countOfOtherEnclosedGraphics(), 1);
        const Size size = b->objectInOtherEnclosedGraphicsAtIndex(0)->graphic()->bounds().size;
        // Only the same number in the same font keeps 61 by 17; anything else takes the measured
        // size.
        if (c.kept)
            EXPECT_EQ(size, Size(61, 17));
        else
            EXPECT_EQ(size, read->requiredSizeForWidth(TWMapBranch::UnlimitedTextWidth));
    }
}

// Fresh numbers are handed out across a subtree, and a number read from a file is marked as taken.
TEST_F(TWMapBranchTest, FreshNumbersAndNumbersReadFromFiles)
{
    auto a = child(root, 100, "a");
    auto a1 = child(a, 100, "a1");
    const int before = a->branchNumber();
    // a gets a new number, and a1 a different one of its own.
    a->setBranchNumberRecursively();
    EXPECT_NE(a->branchNumber(), before);
    EXPECT_NE(a->branchNumber(), a1->branchNumber());

    // A number read from a file is never handed out afresh.
    int stored = 123456;
    // Moves on to a number not yet in use, so storing it cannot clash.
    while (GraphicNumberSet::shared().isInUse(stored))
        ++stored;
    // The stored number is kept as is and counted as in use.
    a1->setStoredBranchNumber(stored);
    EXPECT_EQ(a1->branchNumber(), stored);
    EXPECT_TRUE(GraphicNumberSet::shared().isInUse(stored));
}

// toggle() flips the boolean named by the menu item's data; a sender that is not a QAction, or
// null, changes nothing.
TEST_F(TWMapBranchTest, ToggleFlipsTheMenuItemsKey)
{
    auto b = child(root, 100, "b");
    QAction item;
    // The data names the key to flip.
    item.setData(QStringLiteral("showCheckBox"));
    b->toggle(&item);
    EXPECT_TRUE(b->showCheckBox());
    b->toggle(&item);
    EXPECT_FALSE(b->showCheckBox());
    QObject notAMenuItem;
    // A plain QObject and a null sender both leave the check box off.
    b->toggle(&notAMenuItem);
    b->toggle(nullptr);
    EXPECT_FALSE(b->showCheckBox());
    // An unknown key is reported as not set.
    EXPECT_FALSE(b->setValueForKey(true, "noSuchKey"));
}

// Branch redraw requests turn into redraws of areas, each carrying the map it belongs to.
TEST_F(TWMapBranchTest, RedrawRequestsBecomeDelayedRedraws)
{
    auto a = child(root, 100, "a");
    auto a1 = child(a, 100, "a1");
    Recorder recorder(
        {TWMapBranch::DelayedRedrawInRectNotification, TWMapBranch::RedrawInRectNotification});
    // Posted straight to the centre, as if from elsewhere, for a and its subtree.
    NotificationCenter::defaultCenter().post(TWMapBranch::SubtreeNeedsRedrawNotification, a.get());
    // One area covering a's text, shape and connection and a1's.
    TWMapBranch::GraphicList graphics;
    a->graphicsForBranchIntoArray(graphics, false, true, true);
    // Six graphics: text, shape and connection for a and for a1.
    ASSERT_EQ(graphics.size(), 6);
    QRectF covered;
    for (const auto &graphic : graphics)
        covered |= graphic->drawingBounds().toQt();
    ASSERT_EQ(recorder.notifications.size(), 1);
    // One delayed redraw whose area is the union of those six drawing bounds.
    EXPECT_EQ(recorder.notifications[0].userInfo.value(TWMapBranch::RectKey).toRectF(), covered);
    EXPECT_EQ(
        recorder.notifications[0].userInfo.value(TWMapBranch::MapKey).value<NotificationObject>(),
        map.get());
    recorder.clear();
    // A plain branch redraw gives three area redraws.
    NotificationCenter::defaultCenter().post(TWMapBranch::BranchNeedsRedrawNotification, a.get());
    EXPECT_EQ(recorder.notifications.size(), 3);

    // The boundary redraw covers the path grown by the line width, or nothing.
    recorder.clear();
    // With no boundary path, redraw() has nothing to cover and posts nothing.
    a->redraw();
    EXPECT_TRUE(recorder.notifications.isEmpty());
    // Changing the width redraws the boundary before and after: the path grown by the old width 1
    // on each side, (9, 9, 102, 52), then by the new width 4, (6, 6, 108, 58).
    layout->boundaryPath = Rect(10, 10, 100, 50);
    a->setBoundaryLineWidth(4);
    ASSERT_EQ(recorder.notifications.size(), 2);
    EXPECT_EQ(recorder.notifications[0].userInfo.value(TWMapBranch::RectKey).toRectF(),
              QRectF(9, 9, 102, 52));
    EXPECT_EQ(recorder.notifications[1].userInfo.value(TWMapBranch::RectKey).toRectF(),
              QRectF(6, 6, 108, 58));
}

// Branches that change are queued in their own document, and only that document lays them out.
TEST_F(TWMapBranchTest, ResizesAreLaidOutOnlyByTheirOwnDocument)
{
    auto otherDocument = TWMapsDoc::create();
    auto otherMap = TWMap::create(otherDocument.get());
    otherDocument->addMap(otherMap, true);
    auto otherRoot = TWMapBranch::createWithGraphic(TWGraphic::createWithBounds(Rect(0, 0, 10, 10)),
                                                    nullptr, otherMap.get());
    otherMap->setRoot(otherRoot);
    auto mine = child(root, 100, "mine");
    auto theirs = TWMapBranch::createWithGraphic(TWGraphic::createWithBounds(Rect(0, 50, 10, 10)),
                                                 otherRoot.get(), otherMap.get());
    // Each new root is queued in its own document only.
    EXPECT_EQ(document->changedBranches(), TWMapBranch::BranchList({root}));
    EXPECT_EQ(otherDocument->changedBranches(), TWMapBranch::BranchList({otherRoot}));

    // Resizing a shape queues its branch in the branch's document and no other.
    mine->mainGraphic()->setBounds(Rect(500, 100, 90, 30));
    theirs->mainGraphic()->setBounds(Rect(0, 50, 20, 10));
    EXPECT_EQ(document->changedBranches(), TWMapBranch::BranchList({root, mine}));
    EXPECT_EQ(otherDocument->changedBranches(), TWMapBranch::BranchList({otherRoot, theirs}));

    // The document's own services lay out its changed branches, map by map.
    map->branchDisplaySettingsForUpdate().layoutAssistanceMode = 2;
    // Layout mode 2 and stale outline numbers make the update renumber before arranging.
    map->setOutlineNumbersNeedUpdating(true);
    layout->calls.clear();
    // The fixture's layout service sees only this document's root and mine, renumbered first and
    // then arranged together; the list empties and the flag clears.
    document->updateChangedBranches();
    EXPECT_TRUE(document->changedBranches().isEmpty());
    EXPECT_EQ(layout->calls, QStringList({"renumber", "arrange root mine"}));
    EXPECT_FALSE(map->outlineNumbersNeedUpdating());
    // Detached here, as this document is not the fixture's.
    otherDocument->detach();
}

// After a document is detached and every owner lets go, freeing the branches posts nothing and
// adds no undo step.
TEST_F(TWMapBranchTest, FreeingAWholeDocumentPostsAndRegistersNothing)
{
    auto a = child(root, 100, "a");
    auto a1 = child(a, 100, "a1");
    auto attached = TWGraphic::create();
    attached->setBranch(a.get());
    a->insertObjectInLinkedGraphicsAtIndex(attached, 0);
    a->setOutlineNumber("1");
    auto removed = child(root, 300, "removed");
    // The removed branch leaves an undo step that holds it after the reset below.
    root->removeChild(removed);
    removed.reset();
    settle();
    // There must be steps still held, checked at the end.
    const int steps = undo->undoStepCount();

    Recorder recorder;
    // What closing a window does, then every owner lets go.
    document->detach();
    // Detaching cuts map, parent and branch links before anyone lets go.
    EXPECT_EQ(a->map(), nullptr);
    EXPECT_EQ(a1->parent(), nullptr);
    EXPECT_EQ(attached->branch(), nullptr);
    std::weak_ptr<TWMapBranch> watchedRoot = root;
    root.reset();
    a.reset();
    a1.reset();
    attached.reset();
    map.reset();
    document.reset();
    // Held only by the undo steps after every other owner has let go.
    EXPECT_TRUE(watchedRoot.expired() == false); // the undo steps still hold the tree
    // The undo steps go last: freeing what they held posts and registers nothing.
    undo->removeAllActions();
    // Clearing the steps frees the tree.
    EXPECT_TRUE(watchedRoot.expired());
    NotificationQueue::defaultQueue().flush();
    undo->closeEventGroup();
    EXPECT_TRUE(recorder.notifications.isEmpty()) << recorder.names().join(", ").toStdString();
    EXPECT_EQ(undo->undoStepCount(), 0);
    // Shows there were steps to clear, so freeing them was tested.
    EXPECT_GE(steps, 1);
    // The fixture's tear-down uses document again, so it needs one.
    document = TWMapsDoc::create(); // for the fixture's tear-down
}

// The run-wide tables that find a branch or graphic by what it posts grow
// with a big document; once it has gone they give the room back, so a
// session's biggest map is not kept for its rest. (Graphic numbers stay
// taken for the run, at most 16 bytes each.)
TEST_F(TWMapBranchTest, BranchesLetGoOfLeaveTheRunWideTablesSmall)
{
    // Once small first, so whatever a branch's first making caches is in place.
    for (const int count : {10, 8000}) {
        // Flushed first so queued work from earlier does not count towards before.
        NotificationQueue::defaultQueue().flush();
        const qint64 before = qint64(FreedMemory::bytesInUse());
        // Numbers taken during this pass are allowed for below, at 16 bytes each.
        const int numbers = GraphicNumberSet::shared().count();
        qint64 made = 0;
        {
            // Everything made in this block goes when it ends, apart from what the run-wide tables
            // keep.
            auto closing = TWMapsDoc::create();
            auto steps = std::make_shared<UndoManager>();
            // Its own undo manager, so the fixture's steps hold none of these branches.
            closing->setUndoManager(steps);
            auto itsMap = TWMap::create(closing.get());
            closing->addMap(itsMap, true);
            // Every branch is made at x 500, y given, under the parent passed.
            const auto branch = [&itsMap](TWMapBranch *parent, float y) {
                return TWMapBranch::createWithGraphic(
                    TWGraphic::createWithBounds(Rect(500, y, 80, 30)), parent, itsMap.get());
            };
            auto top = branch(nullptr, 0);
            itsMap->setRoot(top);
            for (int i = 0; i < count; ++i)
                branch(top.get(), float(i));
            steps->closeEventGroup();
            NotificationQueue::defaultQueue().flush();
            // How much the pass made, only shown in the failure message.
            made = qint64(FreedMemory::bytesInUse()) - before;
            // Detached before the block ends, as closing a window would.
            closing->detach();
        }
        NotificationQueue::defaultQueue().flush();
        const qint64 kept = qint64(FreedMemory::bytesInUse()) - before;
        // Allowance for numbers taken during the pass, which stay taken for the run.
        const qint64 numbered = 16 * qint64(GraphicNumberSet::shared().count() - numbers);
        // Only the 8000-branch pass is checked: what stays must be under 64 KiB plus the numbers'
        // allowance.
        if (count > 10)
            EXPECT_LT(kept, 64 * 1024 + numbered) << "of " << made;
    }
}

} // namespace
