/*
 * Checks where TWBranchPlacement puts a new branch for each layout assistance mode and ordering
 * mode, either round the root or beside a first-level branch. The fixture builds first-level
 * branches on a circle of radius 100 round the root's centre. A table of cases pairs each setup
 * with the pasted branch's expected origin and, where the loose layout re-spaces the root's
 * children, their new centres. The last test places two to five branches in a row through one
 * placement object, attaching each one before the next. It then checks their order twice: once
 * with orderChildrenByPosition and once with readingPlace, which reads the order from positions
 * alone.
 */
#include "BranchTestSupport.h"
#include "model/TWBranchOrdering.h"
#include "model/TWBranchPlacement.h"

#include <cmath>
#include <functional>

using namespace BranchTest;

namespace {

class TWPastePlacementTest : public BranchFixture
{
public:
    using BranchFixture::newBranch;
    using BranchFixture::root;

    // A first-level branch centred at the clockwise angle (degrees), 100 from
    // the root's centre (350, 220).
    std::shared_ptr<TWMapBranch> firstLevelAt(double degrees, const QString &name)
    {
        // Sine gives x and minus cosine gives y, so 0 degrees is 12 o'clock and angles run
        // clockwise with y growing downwards; 90 gives the centre (450, 220) and the origin (410,
        // 205).
        const double a = degrees * M_PI / 180;
        return newBranch(
            root.get(),
            Rect(float(350 + 100 * std::sin(a) - 40), float(220 - 100 * std::cos(a) - 15), 80, 30),
            name);
    }
    // Uses the main graphic's bounds, not branchBounds, so a branch's own children never shift its
    // centre.
    static Point centreOf(const TWMapBranch &b)
    {
        const Rect r = b.mainGraphic()->bounds();
        return Point(r.midX(), r.midY());
    }
};

// layout and ordering are stored unchanged in layoutAssistanceMode and orderingMode; an
// expectedOrigin of (0, 0) means the pasted branch stays where it was created.
struct Case
{
    const char *name;
    int layout;
    int ordering;
    // Builds the branches and names the parent (null: the root).
    std::function<std::shared_ptr<TWMapBranch>(TWPastePlacementTest &)> setUp;
    Point expectedOrigin;
    // Centres of the root's children afterwards, when they move.
    QList<Point> siblingCentres;
};

// Where a branch stands in the order a reader takes them, worked out here
// from where it stands: round the root by its clockwise angle from 12
// o'clock as the ordering mode reads the circle; beside a branch by its
// height, from the bottom up where the numbers run upwards.
double readingPlace(const TWMapBranch &branch, const TWMapBranch &parent, bool aroundRoot,
                    int ordering, bool upwards)
{
    // Beside a branch, midY puts the higher branch first in y-down coordinates; negating it puts
    // the bottom one first.
    const Rect shape = branch.mainGraphic()->bounds();
    if (!aroundRoot)
        return upwards ? -shape.midY() : shape.midY();
    const Rect centre = parent.mainGraphic()->bounds();
    // atan2(dx, -dy) is the clockwise angle from 12 o'clock: a branch straight right of the centre
    // gives dx > 0 and dy 0, so π/2.
    double angle = std::atan2(double(shape.midX() - centre.midX()),
                              double(centre.midY() - shape.midY()));
    // Folds atan2's (-π, π] into [0, 2π), so 9 o'clock reads 3π/2 rather than -π/2.
    if (angle < 0)
        angle += 2 * M_PI;
    // Exactly 6 o'clock (π) counts as the right half.
    const bool left = angle > M_PI;
    switch (ordering) {
    case 2: // from 3 o'clock
        // Shifts by 3π/2 so 3 o'clock reads 0 and 12 o'clock reads 3π/2, the last place.
        return std::fmod(angle + 1.5 * M_PI, 2 * M_PI);
    case 3: // the left half first, each half from the top down
        // The left half maps into (0, π), its top near 0; the right half maps into [π, 2π], with
        // 12 o'clock at π and 6 o'clock at 2π.
        return left ? 2 * M_PI - angle : M_PI + angle;
    case 4: // the right half first
        // The right half keeps [0, π]; the left half maps into [π, 2π), with its top (angle near
        // 2π) at π.
        return left ? 3 * M_PI - angle : angle;
    default:
        return angle;
    }
}

// The centre firstLevelAt gives a branch at that angle, used for expected sibling centres.
Point onCircle(double degrees)
{
    const double a = degrees * M_PI / 180;
    return Point(float(350 + 100 * std::sin(a)), float(220 - 100 * std::cos(a)));
}

TEST_F(TWPastePlacementTest, PastedBranchGoesWhereTheLayoutPutsIt)
{
    using T = TWPastePlacementTest;
    // Builds nothing, so the parent is a root with no children.
    const auto none = [](T &) { return std::shared_ptr<TWMapBranch>(); };
    // Makes first-level branches f0, f1 and so on at the given angles, and leaves the root as
    // parent.
    const auto at = [](std::initializer_list<double> list) {
        const QList<double> degrees(list);
        return [degrees](T &t) {
            int i = 0;
            for (double d : degrees)
                t.firstLevelAt(d, QString("f%1").arg(i++));
            return std::shared_ptr<TWMapBranch>();
        };
    };
    // Expected origins subtract half of the pasted 60 by 20 graphic, (30, 10), from a centre on
    // the circle.
    const Point n270 = onCircle(300);
    const Point n315 = onCircle(315);
    // In the loose cases, two branches at 0 and 180 move to 60 and 180, and the new one takes 300,
    // a third apart; three branches at 60, 180 and 300 become 45, 135 and 225, with the new one at
    // 315.
    const Case cases[] = {
        {"free, empty root, below", 1, 1, none, Point(320, 340), {}},
        {"free, empty root, left", 1, 2, none, Point(140, 210), {}},
        {"free, three, six, nine: twelve", 1, 1, at({90, 180, 270}), Point(320, 110), {}},
        {"free, three and nine: the wrapping gap wins", 1, 1, at({90, 270}), Point(320, 110), {}},
        {"loose, empty root, below", 2, 1, none, Point(320, 310), {}},
        {"tight, empty root, left", 3, 2, none, Point(220, 210), {}},
        {"loose, one below: above", 2, 3, at({180}), Point(320, 110), {}},
        {"loose, one left: right", 2, 2, at({270}), Point(420, 210), {}},
        {"loose, one elsewhere: widest gap", 2, 1, at({90}), Point(220, 210), {}},
        {"loose, two placed: a third of the circle each",
         2,
         1,
         at({0, 180}),
         Point(n270.x - 30, n270.y - 10),
         {onCircle(60), onCircle(180)}},
        {"loose, two placed, side-first ordering: kept", 2, 3, at({0, 180}), Point(0, 0), {}},
        {"loose, three evenly spaced: re-spaced",
         2,
         1,
         at({60, 180, 300}),
         Point(n315.x - 30, n315.y - 10),
         {onCircle(45), onCircle(135), onCircle(225)}},
        {"tight, three, side-first ordering: kept", 3, 4, at({10, 100, 200}), Point(0, 0), {}},
        {"no layout mode: kept", 0, 1, at({90}), Point(0, 0), {}},
        {"right of a childless branch",
         1,
         1,
         [](T &t) { return t.newBranch(t.root.get(), Rect(500, 100, 80, 30), "p"); },
         Point(610, 105),
         {}},
        {"left of a childless branch on the left",
         2,
         1,
         [](T &t) { return t.newBranch(t.root.get(), Rect(100, 100, 80, 30), "p"); },
         Point(10, 105),
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty root, and every setting is written again because earlier
        // cases change them.
        root->setChildren({});
        map->branchDisplaySettingsForUpdate().layoutAssistanceMode = c.layout;
        map->branchDisplaySettingsForUpdate().orderingMode = c.ordering;
        map->setFirstLevelSpacing(100);
        map->setInterChildSpacing(30);
        map->setRepelDistance(10);
        std::shared_ptr<TWMapBranch> parent = c.setUp(*this);
        TWMapBranch &p = parent ? *parent : *root;
        // Created at (0, 0) with no parent, so an origin that placement did not touch reads (0,
        // 0).
        auto pasted = TWMapBranch::createWithGraphic(
            TWGraphic::createWithBounds(Rect(0, 0, 60, 20)), nullptr, map.get());
        // place only moves the pasted branch; it is not added to the parent, so root->children()
        // below holds just the branches setUp made.
        TWBranchPlacement(*map, p).place(*pasted);
        const Rect r = pasted->mainGraphic()->bounds();
        EXPECT_NEAR(r.x(), c.expectedOrigin.x, 0.01);
        EXPECT_NEAR(r.y(), c.expectedOrigin.y, 0.01);
        // Sibling centres are checked only where the case lists them.
        if (!c.siblingCentres.isEmpty()) {
            QList<std::shared_ptr<TWMapBranch>> kids = root->children();
            ASSERT_EQ(kids.size(), c.siblingCentres.size());
            for (int i = 0; i < kids.size(); ++i) {
                EXPECT_NEAR(centreOf(*kids.at(i)).x, c.siblingCentres.at(i).x, 0.01) << i;
                EXPECT_NEAR(centreOf(*kids.at(i)).y, c.siblingCentres.at(i).y, 0.01) << i;
            }
        }
    }
}

TEST_F(TWPastePlacementTest, UnderABranchWithChildren)
{
    map->setInterChildSpacing(30);
    map->setRepelDistance(10);
    auto p = newBranch(root.get(), Rect(500, 100, 80, 30), "p");
    auto c1 = newBranch(p.get(), Rect(620, 40, 80, 30), "c1");
    auto c2 = newBranch(p.get(), Rect(640, 80, 80, 30), "c2");
    auto pasted = TWMapBranch::createWithGraphic(TWGraphic::createWithBounds(Rect(0, 0, 60, 20)),
                                                 nullptr, map.get());

    // Free: below the last child's bounds, left edges aligned.
    map->branchDisplaySettingsForUpdate().layoutAssistanceMode = 1;
    TWBranchPlacement(*map, *p).place(*pasted);
    // x 640 is c2's left edge; y is the bottom of c2's branchBounds plus the repel distance of 10.
    EXPECT_EQ(pasted->mainGraphic()->bounds().origin, Point(640, c2->branchBounds().maxY() + 10));

    // Loose: the children and the new branch stacked, centred on the parent.
    map->branchDisplaySettingsForUpdate().layoutAssistanceMode = 2;
    // The same unattached branch is placed again, now in the loose layout; p still has only c1 and
    // c2.
    TWBranchPlacement(*map, *p).place(*pasted);
    const float h1 = c1->branchBounds().height(), h2 = c2->branchBounds().height();
    const float hn = pasted->branchBounds().height();
    // The parent's centre y is 100 + 30 / 2 = 115; the stack is the three heights plus two gaps of
    // 10 (the repel distance), centred there, and x 610 lies 30, the inter-child spacing, right of
    // the parent's right edge at 580.
    float y = 115 - (h1 + h2 + hn + 20) / 2;
    EXPECT_EQ(c1->mainGraphic()->bounds().origin, Point(610, y + h1 / 2));
    y += h1 + 10;
    EXPECT_EQ(c2->mainGraphic()->bounds().origin, Point(610, y + h2 / 2));
    y += h2 + 10;
    EXPECT_EQ(pasted->mainGraphic()->bounds().origin, Point(610, y + hn / 2));
}

// Branches placed one after another under one parent (a new map's first
// level, several grafted at once) stand in the order given, however the
// layout fills its places: round the root in every ordering, and beside a
// branch on either side, numbered down or up.
TEST_F(TWPastePlacementTest, BranchesPlacedTogetherStandInTheOrderGiven)
{
    // parentX below zero means the root is the parent.
    struct Case
    {
        int layout;
        int ordering;
        float parentX; // a first-level parent there, else the root
        bool topDown = false;
    };
    QList<Case> cases;
    // Twelve cases round the root, one for each layout with each ordering.
    for (int layout : {1, 2, 3})
        for (int ordering : {1, 2, 3, 4})
            cases.append({layout, ordering, -1});
    // Eight cases beside a parent right (600) or left (100) of the root, each numbered down and
    // up, all with ordering 1.
    for (int layout : {1, 2})
        for (float x : {600.0f, 100.0f})
            for (bool topDown : {false, true})
                cases.append({layout, 1, x, topDown});
    for (const Case &c : cases) {
        for (int count = 2; count <= 5; ++count) {
            SCOPED_TRACE(testing::Message() << "layout " << c.layout << ", ordering " << c.ordering
                                            << ", parent at " << c.parentX << ", top down "
                                            << c.topDown << ", " << count << " branches");
            root->setChildren({});
            map->branchDisplaySettingsForUpdate().layoutAssistanceMode = c.layout;
            map->branchDisplaySettingsForUpdate().orderingMode = c.ordering;
            map->branchDisplaySettingsForUpdate().childOutlineNumberingTopDown = c.topDown;
            map->setFirstLevelSpacing(100);
            map->setInterChildSpacing(30);
            map->setRepelDistance(10);
            const std::shared_ptr<TWMapBranch> parent =
                c.parentX < 0 ? root : newBranch(root.get(), Rect(c.parentX, 100, 80, 30), "p");
            // One placement object serves every branch, so each place call sees the siblings
            // attached before it.
            TWBranchPlacement placement(*map, *parent);
            QStringList given;
            // Origins scatter as x = 97 × (5i mod 7) and y = 61 × (3i mod 5), so i = 1 starts at
            // (485, 183) and i = 2 at (291, 61); the heights 20 + i differ.
            for (int i = 0; i < count; ++i) {
                // Copies from scattered places, where some layouts leave them.
                auto branch = TWMapBranch::createWithGraphic(
                    TWGraphic::createWithBounds(
                        Rect(float(97 * ((i * 5) % 7)), float(61 * ((i * 3) % 5)), 60, 20 + i)),
                    nullptr, map.get());
                // Each label is its index, so names() in the given order reads 0, 1, 2 and so on.
                branch->enclosedTextArea()->setString(QString::number(i));
                given << QString::number(i);
                placement.place(*branch);
                // Attached at the end of the children after placing, so the next place call counts
                // it as a sibling.
                branch->setParent(parent.get());
                parent->insertObjectInChildrenAtIndex(branch, parent->countOfChildren());
            }
            TWMapBranch::BranchList standing = parent->children();
            // stable_sort keeps ties in child order; a comparator result below zero means a stands
            // first.
            std::stable_sort(standing.begin(), standing.end(), [](const auto &a, const auto &b) {
                return orderChildrenByPosition(*a, *b) < 0;
            });
            EXPECT_EQ(names(standing), given);
            // The same order read from the positions alone.
            const bool upwards = c.parentX >= 0 && c.parentX < root->mainGraphic()->bounds().midX() &&
                                 !c.topDown && c.ordering <= 2;
            // upwards holds only for a parent left of the root that is numbered bottom-up; every
            // side case here has ordering 1, so the ordering test never rules it out.
            TWMapBranch::BranchList read = parent->children();
            std::stable_sort(read.begin(), read.end(), [&](const auto &a, const auto &b) {
                // Only a root parent is read round the circle; any other parent is read by height.
                return readingPlace(*a, *parent, parent == root, c.ordering, upwards) <
                       readingPlace(*b, *parent, parent == root, c.ordering, upwards);
            });
            EXPECT_EQ(names(read), given);
        }
    }
}

} // namespace
