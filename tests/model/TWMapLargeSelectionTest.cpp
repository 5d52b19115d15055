#include "BranchTestSupport.h"
#include "graphics/TWTextArea.h"

#include <optional>

using namespace BranchTest;

namespace {

class TWMapLargeSelectionTest : public BranchFixture
{
protected:
    // Shapes and a label mixed, out of tree order, as in a hand-made selection.
    struct Mixed
    {
        QList<std::shared_ptr<TWMapBranch>> branches;
        TWMap::GraphicList before;
    };
    Mixed selectMixed()
    {
        Mixed m;
        for (int i = 0; i < 6; ++i)
            m.branches << child(i % 2 ? m.branches.first() : root, 100 + 60 * i, "b");
        m.before = {m.branches[3]->mainGraphic(), m.branches[0]->mainGraphic(),
                    m.branches[5]->enclosedTextArea(), m.branches[4]->mainGraphic(),
                    m.branches[1]->mainGraphic()};
        select(m.before);
        return m;
    }
    void select(const TWMap::GraphicList &graphics)
    {
        map->removeAllSelectedGraphics();
        for (const auto &g : graphics)
            map->insertObjectInSelectedGraphicsAtIndex(g, map->countOfSelectedGraphics());
        settle();
    }
};

// A change made inside a batch leaves the selection as the same change made
// one branch at a time: the changed shapes after the rest, in change order.
TEST_F(TWMapLargeSelectionTest, ABatchedTypeChangeSelectsAsOneChangeAtATimeDoes)
{
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "batched" : "one at a time");
        const Mixed m = selectMixed();
        {
            std::optional<TWMap::SelectionMovesBatch> batch;
            if (batched)
                batch.emplace(*map);
            for (TWMapBranch *b : map->selectedBranches())
                b->publicChangeToBranchType(3);
        }
        settle();
        TWMap::GraphicList expected{m.branches[5]->enclosedTextArea()};
        for (int i : {3, 0, 4, 1})
            expected << m.branches[i]->mainGraphic();
        EXPECT_EQ(map->selectedGraphics(), expected);
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ(map->lastIndexOfSelectedGraphic(expected[i].get()), i);
        undo->undo();
        settle();
        EXPECT_EQ(map->selectedGraphics(),
                  (TWMap::GraphicList{m.before[2], m.before[0], m.before[1], m.before[3],
                                      m.before[4]}));
    }
}

// A flexi shape takes over its selected label: the label leaves the
// selection when the branch's shape was selected too.
TEST_F(TWMapLargeSelectionTest, ABatchedFlexiChangeDropsTheLabelOfASelectedShape)
{
    auto a = child(root, 100, "a");
    auto b = child(root, 200, "b");
    select({a->mainGraphic(), a->enclosedTextArea(), b->enclosedTextArea()});
    {
        const TWMap::SelectionMovesBatch batch(*map);
        for (TWMapBranch *branch : map->selectedBranches())
            branch->publicChangeToBranchType(5);
        // Until the batch ends, the new shapes stand in the old places.
        EXPECT_EQ(map->objectInSelectedGraphicsAtIndex(0), a->mainGraphic());
    }
    EXPECT_EQ(map->selectedGraphics(), (TWMap::GraphicList{a->mainGraphic(), b->mainGraphic()}));
}

// Work that reads a large selection walks it a few times in all, never once
// per selected branch: counted in entries visited, so the bound holds
// however busy the machine is.
TEST_F(TWMapLargeSelectionTest, WorkOverALargeSelectionWalksItAFewTimes)
{
    constexpr int count = 5000;
    undo->disableUndoRegistration();
    for (int i = 0; i < count; ++i)
        TWMapBranch::createWithGraphic(
            TWMapBranch::makeMainGraphicOfType(2, Rect(500, 10 * i, 80, 30)), root.get(), map.get());
    undo->enableUndoRegistration();
    // Each branch by its shape and its label, as Select All leaves them:
    // the shapes a change replaces lie between labels it keeps.
    const auto shapesAndLabels = [this] {
        TWMap::GraphicList graphics;
        for (const auto &b : root->children())
            graphics << b->mainGraphic() << b->enclosedTextArea();
        return graphics;
    };
    const struct
    {
        const char *what;
        std::function<void()> work;
    } cases[] = {
        {"a type change over every selected branch",
         [&] {
             const TWMap::SelectionMovesBatch batch(*map);
             for (TWMapBranch *b : map->selectedBranches())
                 b->publicChangeToBranchType(3);
         }},
        {"asking each branch whether it is selected",
         [&] {
             int selected = 0;
             for (const auto &b : root->children())
                 selected += b->hasSelectedGraphic() && b->ancestorHasSelectedGraphic();
             EXPECT_EQ(selected, count);
             EXPECT_FALSE(root->hasSelectedGraphic());
         }},
        {"the places a moved selection may snap to",
         [&] {
             QList<Rect> places;
             root->addCoordsToArray(places);
             EXPECT_TRUE(places.isEmpty());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        select(shapesAndLabels());
        const qint64 before = map->selectionEntriesWalked();
        c.work();
        settle();
        EXPECT_EQ(map->countOfSelectedGraphics(), 2 * count);
        for (const auto &g : shapesAndLabels())
            ASSERT_TRUE(map->isGraphicSelected(g.get()));
        EXPECT_LE(map->selectionEntriesWalked() - before, 20 * count);
    }
}

} // namespace
