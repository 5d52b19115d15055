/*
 * Tests that changing a branch's type swaps in a new main graphic that keeps the old one's graphic
 * number, style, internal ordering and branch. Every reference to the old shape (child connections
 * above and below, link lines, the selection and the number lookup) must move to the new one, all
 * in a single undo step that undo and redo reverse in full. The fixture's build() makes the same
 * small tree for each run. Each test changes the type with publicChangeToBranchType and then
 * checks bounds, notifications and undo. Later tests cover no-op changes, room for circle text,
 * corner preferences, flexi selection, first-level connections, selection order over many
 * branches, and selection index bookkeeping.
 */
#include "BranchTestSupport.h"
#include "graphics/TWCircle.h"
#include "graphics/TWFlexiBranch.h"
#include "graphics/TWLine.h"
#include "graphics/TWRectangle.h"

using namespace BranchTest;

namespace {

// Gives a readable label for SCOPED_TRACE, with the code used directly as the array index; code 0
// and any code outside 0..7 both give "?".
const char *typeName(int type)
{
    static const char *const names[] = {"?",     "line",  "rectangle", "circle",
                                        "image", "flexi", "cloud",     "custom"};
    return type >= 0 && type <= 7 ? names[type] : "?";
}

class TWBranchTypeChangeTest : public BranchFixture
{
protected:
    // root -> first -> b (of the type) -> leaf; a link line from b to the
    // root, b's shape selected.
    struct Tree
    {
        // first hangs under the root, b under first, and leaf under b, so a change to b must
        // repoint the connections on both sides of it.
        std::shared_ptr<TWMapBranch> first, b, leaf;
        // The link line starts at b's main graphic, so after a change its start graphic must
        // become the new shape.
        std::shared_ptr<TWLinkLine> line;
    };
    // textPosition is passed to setTextRelativePosition; the circle test uses it to put the text
    // at the top, middle or bottom.
    Tree build(int type, int textPosition = 0)
    {
        Tree t;
        t.first = child(root, 100, "first");
        t.b = TWMapBranch::createWithGraphic(
            TWMapBranch::makeMainGraphicOfType(type, Rect(600, 120, 90, 40)), t.first.get(),
            map.get());
        t.b->enclosedTextArea()->setString("b");
        // Fixes the text at 20 high; the expected bounds in the tests below are worked out from
        // this height.
        t.b->enclosedTextArea()->setBounds(Rect(605, 125, 50, 20));
        t.b->setTextRelativePosition(textPosition);
        t.leaf = child(t.b, 150, "leaf", 750);
        t.line = TWGraphic::make<TWLinkLine>();
        t.line->connect(t.b->mainGraphic(), root->mainGraphic());
        t.line->setBranch(t.b.get());
        map->insertObjectInLinkLinesAtIndex(t.line, 0);
        // Clears the selection first so that b's shape is the only selected graphic.
        map->removeAllSelectedGraphics();
        map->insertObjectInSelectedGraphicsAtIndex(t.b->mainGraphic(), 0);
        settle();
        return t;
    }
};

TEST_F(TWBranchTypeChangeTest, EveryPairOfTypesCarriesNumberConnectionsLinksAndSelection)
{
    // Line, rectangle, circle and flexi; every ordered pair of distinct codes gives 4 × 3 = 12
    // runs.
    const int types[] = {1, 2, 3, 5};
    for (int from : types) {
        for (int to : types) {
            if (from == to)
                continue;
            SCOPED_TRACE(std::string(typeName(from)) + " -> " + typeName(to));
            Tree t = build(from);
            const std::shared_ptr<TWGraphic> old = t.b->mainGraphic();
            // A style and an ordering are set on the old shape so the new shape can be checked for
            // carrying them over.
            old->setStyleID(QStringLiteral("style-7"));
            old->setInternalOrdering(4);
            settle();
            const Rect o = old->bounds();
            const Rect text = t.b->enclosedTextArea()->bounds();
            const long number = old->graphicNumber();
            // Recorded so the test can check that the change adds exactly one undo step.
            const int stepsBefore = undo->undoStepCount();
            // Text editing is switched on so the test can check that the change does not end it.
            t.b->enclosedTextArea()->setIsEditing(true);
            Recorder recorder({TWMapBranch::BranchTypeChangedNotification,
                               TWGraphic::BranchDidResizeNotification});

            t.b->publicChangeToBranchType(to);
            const std::shared_ptr<TWGraphic> now = t.b->mainGraphic();
            EXPECT_EQ(t.b->branchType(), to);
            EXPECT_EQ(now->graphicNumber(), number);
            EXPECT_EQ(now->styleID(), QStringLiteral("style-7"));
            EXPECT_EQ(now->internalOrdering(), 4);
            EXPECT_EQ(now->branch(), t.b.get());
            EXPECT_TRUE(t.b->enclosedTextArea()->isEditing());
            // Resize notifications may come first, but the type-changed notification must come
            // exactly once and last.
            ASSERT_FALSE(recorder.names().isEmpty());
            EXPECT_TRUE(recorder.names().contains(TWGraphic::BranchDidResizeNotification));
            EXPECT_EQ(recorder.names().last(), TWMapBranch::BranchTypeChangedNotification);
            EXPECT_EQ(recorder.count(TWMapBranch::BranchTypeChangedNotification), 1);

            // Fitted to the text when a line becomes a shape or a shape a line.
            const Rect b = now->bounds();
            // From a line, the new shape stands on the line's place, one text height plus 6 high:
            // with 20-high text it is 26 high and its top is o.y() - 26.
            if (from == 1) {
                EXPECT_EQ(b,
                          Rect(o.x(), o.y() - (text.height() + 6), o.width(), text.height() + 6));
            } else if (to == 1) {
                // To a line, the line has zero height and sits 3 below the text: if the text's
                // maxY is 145, the line is at y 148.
                EXPECT_EQ(b, Rect(o.x(), text.maxY() + 3, o.width(), 0));
                EXPECT_TRUE(now->drawsStroke());
            } else if (to != 5) {
                EXPECT_EQ(b, o);
            }

            // Everything that pointed at the old shape points at the new one.
            auto *connection = dynamic_cast<TWChildConnection *>(t.b->connectionGraphic().get());
            ASSERT_NE(connection, nullptr);
            EXPECT_EQ(connection->childGraphic(), now);
            auto *below = dynamic_cast<TWChildConnection *>(t.leaf->connectionGraphic().get());
            ASSERT_NE(below, nullptr);
            EXPECT_EQ(below->parentGraphic(), now);
            EXPECT_EQ(t.line->startGraphic(), now);
            EXPECT_TRUE(map->isGraphicSelected(now.get()));
            EXPECT_FALSE(map->isGraphicSelected(old.get()));
            // Because the graphic number carries over, looking it up finds the new shape and not
            // the old one.
            EXPECT_EQ(map->findGraphicWithGraphicNumber(number), now);

            settle();
            // Read after settle(), once the change is done; the whole type change must count as
            // one step with the name below.
            EXPECT_EQ(undo->undoStepCount(), stepsBefore + 1);
            EXPECT_EQ(undo->undoActionName(), QStringLiteral("Change branch type"));
            t.b->enclosedTextArea()->setIsEditing(false);
            settle();

            // One undo puts the old shape back everywhere; redo the new one.
            undo->undo();
            EXPECT_EQ(t.b->mainGraphic(), old);
            EXPECT_EQ(old->bounds(), o);
            EXPECT_EQ(connection->childGraphic(), old);
            EXPECT_EQ(below->parentGraphic(), old);
            EXPECT_EQ(t.line->startGraphic(), old);
            EXPECT_TRUE(map->isGraphicSelected(old.get()));
            EXPECT_EQ(map->findGraphicWithGraphicNumber(number), old);
            undo->redo();
            EXPECT_EQ(t.b->mainGraphic(), now);
            EXPECT_EQ(t.line->startGraphic(), now);
            EXPECT_EQ(connection->childGraphic(), now);

            // Takes this run's branches and link lines out so the next pair builds on an empty
            // root.
            t.first->removeChild(t.leaf);
            root->removeChild(t.first);
            map->removeAllLinkLines();
            settle();
        }
    }
}

// Changing a branch to the type it already has must keep the same graphic, add no undo step and
// post no notification.
TEST_F(TWBranchTypeChangeTest, TheSameTypeLeavesEverythingAlone)
{
    for (int type : {1, 2, 3, 5}) {
        SCOPED_TRACE(typeName(type));
        Tree t = build(type);
        const std::shared_ptr<TWGraphic> shape = t.b->mainGraphic();
        const int steps = undo->undoStepCount();
        Recorder recorder({TWMapBranch::BranchTypeChangedNotification});
        t.b->publicChangeToBranchType(type);
        settle();
        EXPECT_EQ(t.b->mainGraphic(), shape);
        EXPECT_EQ(undo->undoStepCount(), steps);
        EXPECT_TRUE(recorder.names().isEmpty());
        root->removeChild(t.first);
        settle();
    }
}

// Circles keep the text clear: with text at the top or bottom, the circle must be at least text
// height plus 12 high.
TEST_F(TWBranchTypeChangeTest, CirclesLeaveRoomForTextAboveOrBelow)
{
    struct Case
    {
        const char *what;
        int from;
        int position;
        float shapeHeight; // of the old shape
        bool grows;
    };
    // The text is 20 high: a circle with text at the top or bottom needs 32.
    const Case cases[] = {
        {"rectangle, text at the top, too low", 2, 1, 25, true},
        {"rectangle, text at the bottom, too low", 2, 3, 30, true},
        {"rectangle, text at the top, high enough", 2, 1, 40, false},
        {"rectangle, text in the middle", 2, 2, 25, false},
        {"line, text at the top", 1, 1, 0, true},
        {"line, text in the middle", 1, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Tree t = build(c.from, c.position);
        // Overrides the bounds from build() so that each case can set its own height for the old
        // shape.
        const Rect before(600, 120, 90, c.shapeHeight);
        t.b->mainGraphic()->setBounds(before);
        settle();
        const Rect text = t.b->enclosedTextArea()->bounds();
        ASSERT_EQ(text.height(), 20);
        t.b->publicChangeToBranchType(3);
        const Rect b = t.b->mainGraphic()->bounds();
        EXPECT_EQ(b.x(), before.x());
        EXPECT_EQ(b.width(), before.width());
        // From a line the circle again stands on the line's place: 32 high if the text is at the
        // top (top at before.y() - 32), otherwise 26.
        if (c.from == 1) {
            // A shape standing on the line's place.
            const float h = c.grows ? text.height() + 12 : text.height() + 6;
            EXPECT_EQ(b, Rect(before.x(), before.y() - h, before.width(), h));
        } else if (c.grows) {
            // A rectangle that is too low grows upward, keeping its bottom: 600,120,90x25 has maxY
            // 145 and becomes 90x32 at y 113.
            EXPECT_EQ(b.height(), text.height() + 12);
            EXPECT_EQ(b.maxY(), before.maxY());
        } else {
            EXPECT_EQ(b, before);
        }
        root->removeChild(t.first);
        settle();
    }
}

TEST_F(TWBranchTypeChangeTest, RectanglesTakeThePreferredCornersOthersKeepTheirs)
{
    // The preference is set before the change, and only a change to a rectangle reads it.
    TWPreferences::setRectCornerMode(2);
    Tree t = build(3);
    t.b->mainGraphic()->setCornerMode(0);
    t.b->mainGraphic()->setCornerAmount(4);
    // The rectangle takes corner mode 2 and amount 15 from the preference, ignoring the circle's
    // own mode 0 and amount 4.
    t.b->changeToBranchType(2);
    EXPECT_EQ(t.b->mainGraphic()->cornerMode(), 2);
    EXPECT_EQ(t.b->mainGraphic()->cornerAmount(), 15.0f);
    t.b->mainGraphic()->setCornerAmount(7);
    // Changing to a circle with setBranchType keeps the amount the rectangle was given instead of
    // resetting it.
    t.b->setBranchType(3);
    EXPECT_EQ(t.b->mainGraphic()->cornerAmount(), 7.0f);
    // Neither names an undo action: the caller does.
    settle();
    EXPECT_EQ(undo->undoActionName(), QString());
}

// When a branch becomes flexi, a selection held by its text area moves to the new shape.
TEST_F(TWBranchTypeChangeTest, FlexiShapesTakeOverTheSelectedText)
{
    Tree t = build(2);
    map->removeAllSelectedGraphics();
    map->insertObjectInSelectedGraphicsAtIndex(t.b->enclosedTextArea(), 0);
    settle();
    t.b->publicChangeToBranchType(5);
    EXPECT_FALSE(map->isGraphicSelected(t.b->enclosedTextArea().get()));
    EXPECT_TRUE(map->isGraphicSelected(t.b->mainGraphic().get()));
    // Undo leaves the branch selected by its old shape, never by a shape
    // that is no longer in the map.
    undo->closeEventGroup();
    undo->undo();
    EXPECT_EQ(t.b->branchType(), 2);
    EXPECT_EQ(map->selectedGraphics(), TWMap::GraphicList{t.b->mainGraphic()});
}

// A first-level branch is tied to the root by a title connection and to its own children by child
// connections; both must end at its new shape.
TEST_F(TWBranchTypeChangeTest, FirstLevelBranchesAndTheRootRepointTheirConnections)
{
    auto first = child(root, 100, "first");
    auto below = child(first, 150, "below", 700);
    settle();
    first->publicChangeToBranchType(3);
    auto *title = dynamic_cast<TWTitleConnection *>(first->connectionGraphic().get());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->connectedGraphic(), first->mainGraphic());
    auto *connection = dynamic_cast<TWChildConnection *>(below->connectionGraphic().get());
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->parentGraphic(), first->mainGraphic());

    // The root's first-level connections end at the children, not at it.
    root->publicChangeToBranchType(3);
    EXPECT_EQ(title->connectedGraphic(), first->mainGraphic());
    EXPECT_EQ(root->branchType(), 3);
}

} // namespace

// A change over many selected branches: undo puts each old shape in its
// new shape's place in the selection and redo the other way round, with one
// undo name for the whole step.
TEST_F(TWBranchTypeChangeTest, ManySelectedBranchesKeepTheirPlacesThroughUndoAndRedo)
{
    // Branches with an even index hang under the root and those with an odd index under
    // branches[0], at x 100, 160, … 400.
    QList<std::shared_ptr<TWMapBranch>> branches;
    for (int i = 0; i < 6; ++i)
        branches << child(i % 2 ? branches.first() : root, 100 + 60 * i, "b");
    settle();
    // Shapes and a label mixed, out of tree order.
    const TWMap::GraphicList before{branches[3]->mainGraphic(), branches[0]->mainGraphic(),
                                    branches[5]->enclosedTextArea(), branches[4]->mainGraphic(),
                                    branches[1]->mainGraphic()};
    map->removeAllSelectedGraphics();
    // Each graphic is added at the end, so the selection keeps exactly the order of before.
    for (const auto &g : before)
        map->insertObjectInSelectedGraphicsAtIndex(g, map->countOfSelectedGraphics());
    settle();
    for (TWMapBranch *b : map->selectedBranches())
        b->publicChangeToBranchType(3);
    settle();
    // The changed shapes are selected anew, after the label.
    TWMap::GraphicList changed{branches[5]->enclosedTextArea()};
    for (int i : {3, 0, 4, 1})
        changed << branches[i]->mainGraphic();
    // After undo, the label comes first and the old shapes follow in their original order.
    const TWMap::GraphicList unchanged{branches[5]->enclosedTextArea(), before[0], before[1],
                                       before[3], before[4]};
    EXPECT_EQ(map->selectedGraphics(), changed);
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Change branch type"));

    // Two rounds check that undo and redo can be repeated without the selection drifting.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        undo->undo();
        settle();
        EXPECT_EQ(map->selectedGraphics(), unchanged);
        // Each old shape is back in its own branch.
        for (const auto &[branch, shape] : {std::pair{3, 0}, {0, 1}, {4, 3}, {1, 4}})
            EXPECT_EQ(branches[branch]->mainGraphic(), before[shape]) << branch;
        undo->redo();
        settle();
        EXPECT_EQ(map->selectedGraphics(), changed);
        // The index kept for each graphic must match its real position after redo.
        for (int i = 0; i < changed.size(); ++i)
            EXPECT_EQ(map->lastIndexOfSelectedGraphic(changed[i].get()), i);
    }
}

// The selection's indexes follow every kind of change, duplicates included:
// each answer is what a walk of the selection gives.
TEST_F(TWBranchTypeChangeTest, SelectionPlacesFollowEveryChange)
{
    // Checks lastIndexOfSelectedGraphic and isGraphicSelected against a plain scan after each
    // change to the selection.
    QList<std::shared_ptr<TWGraphic>> g;
    for (int i = 0; i < 5; ++i)
        g << child(root, 100 + 40 * i, "g")->mainGraphic();
    settle();
    // The reference answer: scanning from the end gives the last index of a graphic, or -1 if it
    // is not selected.
    const auto walked = [this](const TWGraphic *graphic) {
        const TWMap::GraphicList &s = map->selectedGraphics();
        for (int i = int(s.size()) - 1; i >= 0; --i)
            if (s[i].get() == graphic)
                return i;
        return -1;
    };
    const struct
    {
        const char *what;
        std::function<void()> change;
    } steps[] = {
        {"append", [&] { map->insertObjectInSelectedGraphicsAtIndex(g[0], 0); }},
        {"append more", [&] {
             for (int i : {1, 2, 3})
                 map->insertObjectInSelectedGraphicsAtIndex(g[i], map->countOfSelectedGraphics());
         }},
        {"append a duplicate", [&] { map->insertObjectInSelectedGraphicsAtIndex(g[1], 4); }},
        {"remove the last, selected before", [&] { map->removeObjectFromSelectedGraphicsAtIndex(4); }},
        {"replace in place", [&] { map->replaceObjectInSelectedGraphicsAtIndex(2, g[4]); }},
        {"replace by one selected later", [&] { map->replaceObjectInSelectedGraphicsAtIndex(0, g[3]); }},
        {"replace a duplicate", [&] { map->replaceObjectInSelectedGraphicsAtIndex(3, g[2]); }},
        {"insert in front", [&] { map->insertObjectInSelectedGraphicsAtIndex(g[0], 0); }},
        {"remove in the middle", [&] { map->removeObjectFromSelectedGraphicsAtIndex(2); }},
        {"remove the last", [&] { map->removeObjectFromSelectedGraphicsAtIndex(map->countOfSelectedGraphics() - 1); }},
        {"remove all", [&] { map->removeAllSelectedGraphics(); }},
        {"append after all went", [&] { map->insertObjectInSelectedGraphicsAtIndex(g[2], 0); }},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        for (const auto &graphic : g) {
            EXPECT_EQ(map->lastIndexOfSelectedGraphic(graphic.get()), walked(graphic.get()));
            EXPECT_EQ(map->isGraphicSelected(graphic.get()), walked(graphic.get()) >= 0);
        }
    }
}
