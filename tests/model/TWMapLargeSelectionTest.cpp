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
// per selected branch: on eight times the branches its processor time is
// eight times as long, where a walk per branch would take 64 times. Measured
// on this thread alone, over a map and one eight times its size in turns, so
// that a busy machine weighs on both alike; each takes the least time of its
// runs (being busy only ever adds). The bound sits between the two growths
// with a wide margin either way: a larger map alone costs more per branch on
// a busy machine, whose caches the other programs share.
TEST_F(TWMapLargeSelectionTest, WorkOverALargeSelectionGrowsAsTheSelectionDoes)
{
    constexpr int count = 1000;
    constexpr int times = 8;
    constexpr int runs = 6; // even: a type change leaves every shape as it found it
    struct Sized
    {
        std::shared_ptr<TWMap> map;
        std::shared_ptr<TWMapBranch> root;
    };
    const auto larger = TWMap::create(document.get());
    document->addMap(larger, false);
    larger->branchDisplaySettingsForUpdate() = map->branchDisplaySettings();
    larger->setLayoutServices(layout);
    larger->setRoot(TWMapBranch::createWithGraphic(
        TWGraphic::createWithBounds(Rect(300, 200, 100, 40)), nullptr, larger.get()));
    const Sized sizes[] = {{map, root}, {larger, larger->root()}};
    undo->disableUndoRegistration();
    for (const Sized &sized : sizes)
        for (int i = 0; i < count * (sized.map == map ? 1 : times); ++i)
            TWMapBranch::createWithGraphic(
                TWMapBranch::makeMainGraphicOfType(2, Rect(500, 10 * i, 80, 30)),
                sized.root.get(), sized.map.get());
    undo->enableUndoRegistration();
    settle();
    // Each branch by its shape and its label, as Select All leaves them:
    // the shapes a change replaces lie between labels it keeps.
    const auto shapesAndLabels = [](const Sized &sized) {
        TWMap::GraphicList graphics;
        for (const auto &b : sized.root->children())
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
        std::function<void(const Sized &, int run)> work;
    } cases[] = {
        {"a type change over every selected branch",
         [](const Sized &sized, int run) {
             const TWMap::SelectionMovesBatch batch(*sized.map);
             for (TWMapBranch *b : sized.map->selectedBranches())
                 b->publicChangeToBranchType(run % 2 ? 2 : 3);
         }},
        {"asking each branch whether it is selected",
         [](const Sized &sized, int) {
             int selected = 0;
             for (const auto &b : sized.root->children())
                 selected += b->hasSelectedGraphic() && b->ancestorHasSelectedGraphic();
             EXPECT_EQ(selected, int(sized.root->children().size()));
             EXPECT_FALSE(sized.root->hasSelectedGraphic());
         }},
        {"the places a moved selection may snap to",
         [](const Sized &sized, int) {
             QList<Rect> places;
             sized.root->addCoordsToArray(places);
             EXPECT_TRUE(places.isEmpty());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        double least[2] = {std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::infinity()};
        for (int run = 0; run < runs; ++run)
            for (size_t size = 0; size < 2; ++size) {
                const Sized &sized = sizes[size];
                const TWMap::GraphicList all = shapesAndLabels(sized);
                sized.map->removeAllSelectedGraphics();
                for (const auto &g : all)
                    sized.map->insertObjectInSelectedGraphicsAtIndex(
                        g, sized.map->countOfSelectedGraphics());
                settle();
                const double started = threadSeconds();
                c.work(sized, run);
                settle();
                least[size] = std::min(least[size], threadSeconds() - started);
                EXPECT_EQ(sized.map->countOfSelectedGraphics(), all.size());
                for (const auto &g : shapesAndLabels(sized))
                    ASSERT_TRUE(sized.map->isGraphicSelected(g.get()));
            }
        EXPECT_LT(least[1], 20 * least[0])
            << least[0] << " s for " << count << " branches, " << least[1] << " s for "
            << times << " times as many";
    }
}

} // namespace
