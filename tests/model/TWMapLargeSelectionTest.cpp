#include "BranchTestSupport.h"
#include "graphics/TWTextArea.h"

#include <ctime>
#include <limits>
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
// per selected branch: its processor time doubles with the branches, where a
// walk per branch would take four times as long. Each size takes the least
// time of several runs (a busy machine only ever adds to it), measured on this
// thread alone, and the bound leaves a generous margin either way.
TEST_F(TWMapLargeSelectionTest, WorkOverALargeSelectionGrowsAsTheSelectionDoes)
{
    constexpr int count = 4000;
    constexpr int runs = 6;
    const auto addBranches = [this](int more) {
        undo->disableUndoRegistration();
        const int had = int(root->children().size());
        for (int i = had; i < had + more; ++i)
            TWMapBranch::createWithGraphic(
                TWMapBranch::makeMainGraphicOfType(2, Rect(500, 10 * i, 80, 30)), root.get(),
                map.get());
        undo->enableUndoRegistration();
        settle();
    };
    // Each branch by its shape and its label, as Select All leaves them:
    // the shapes a change replaces lie between labels it keeps.
    const auto shapesAndLabels = [this] {
        TWMap::GraphicList graphics;
        for (const auto &b : root->children())
            graphics << b->mainGraphic() << b->enclosedTextArea();
        return graphics;
    };
    const auto threadSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    };
    const struct
    {
        const char *what;
        std::function<void(int run)> work;
    } cases[] = {
        {"a type change over every selected branch",
         [&](int run) {
             const TWMap::SelectionMovesBatch batch(*map);
             for (TWMapBranch *b : map->selectedBranches())
                 b->publicChangeToBranchType(run % 2 ? 2 : 3);
         }},
        {"asking each branch whether it is selected",
         [&](int) {
             int selected = 0;
             for (const auto &b : root->children())
                 selected += b->hasSelectedGraphic() && b->ancestorHasSelectedGraphic();
             EXPECT_EQ(selected, int(root->children().size()));
             EXPECT_FALSE(root->hasSelectedGraphic());
         }},
        {"the places a moved selection may snap to",
         [&](int) {
             QList<Rect> places;
             root->addCoordsToArray(places);
             EXPECT_TRUE(places.isEmpty());
         }},
    };
    // The least time of each case, at `count` branches and at twice as many.
    double least[std::size(cases)][2];
    for (auto size : {0, 1}) {
        addBranches(count);
        const int branches = int(root->children().size());
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].what);
            least[i][size] = std::numeric_limits<double>::infinity();
            // An even number of runs: a type change leaves every shape as it found it.
            for (int run = 0; run < runs; ++run) {
                select(shapesAndLabels());
                const double started = threadSeconds();
                cases[i].work(run);
                settle();
                least[i][size] = std::min(least[i][size], threadSeconds() - started);
                EXPECT_EQ(map->countOfSelectedGraphics(), 2 * branches);
                for (const auto &g : shapesAndLabels())
                    ASSERT_TRUE(map->isGraphicSelected(g.get()));
            }
        }
    }
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_LT(least[i][1], 3 * least[i][0])
            << cases[i].what << ": " << least[i][0] << " s for " << count << " branches, "
            << least[i][1] << " s for twice as many";
}

} // namespace
