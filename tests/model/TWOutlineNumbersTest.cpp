/*
 * Tests outline numbering of map branches: a fixture builds one fixed nine-branch tree under
 * `root`, numbers it through `generateOutlineNumberFromPreviousOutlineNumber` or the map's
 * recalculate and update calls, and compares "name=number" strings with expected ones. Most tests
 * are tables of cases; each case builds the tree, configures it, renumbers, checks and clears the
 * tree again, so no case sees another's branches. Later tests turn to the number labels (enclosed
 * graphics named `OutlineNumberKey`), to undo and redo of renumberings, and to writing, saving and
 * reloading documents. The free helpers `numbersAndLabels`, `numberLabelsOf`, `save` and
 * `MadeDocument` gather what those tests compare.
 */
#include "BranchTestSupport.h"
#include "graphics/TWEnclosedGraphic.h"
#include "graphics/TWTextArea.h"
#include "model/PackageArchive.h"
#include "model/TWFileIO.h"
#include "model/TWOutlineNumbering.h"
#include "platform/NotificationCenter.h"
#include "support/TWPreferences.h"
#include "support/XMLElement.h"
#include "support/XMLStreamWriter.h"

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <functional>
#include <map>
#include <vector>

using namespace BranchTest;

namespace {

// Adds to the branch fixture a named tree that cases can rebuild, configure by name and read back
// as one string.
class TWOutlineNumbersTest : public BranchFixture
{
protected:
    // root: A (A1), B (B1 (c1, c2, c3 (d1 (e1)))); e1 is at level 5.
    void buildTree()
    {
        // Each branch is placed 40 lower than the last: A at y 50, A1 90, B 130, B1 170, c1 210,
        // c2 250, c3 290, d1 330, e1 370. Tests that move branches past each other rely on these
        // positions.
        auto add = [this](const std::shared_ptr<TWMapBranch> &parent, const QString &name) {
            const float y = 50 + 40 * float(branches.size());
            branches[name] = child(parent, y, name);
        };
        add(root, "A");
        add(branches["A"], "A1");
        add(root, "B");
        add(branches["B"], "B1");
        // c1, c2 and c3 are B1's children in this order, so they number 1, 2 and 3 before any
        // move.
        for (const char *name : {"c1", "c2", "c3"})
            add(branches["B1"], name);
        // d1 under c3 and e1 under d1 put e1 five levels below the root, deeper than any case's
        // format list.
        add(branches["c3"], "d1");
        add(branches["d1"], "e1");
    }
    // Removing index 0 until no children are left empties the root; clearing the map as well lets
    // the next case call buildTree again.
    void clearTree()
    {
        while (root->countOfChildren() > 0)
            root->removeObjectFromChildrenAtIndex(0);
        branches.clear();
    }
    // "name=number" for the named branches; "-" stands for a null number.
    QString numbers(const QStringList &names)
    {
        // Names must be "root" or ones buildTree added, since the root is not kept in `branches`.
        QStringList parts;
        for (const QString &name : names) {
            const QString &number =
                name == "root" ? root->outlineNumber() : branches[name]->outlineNumber();
            // Only a null number becomes "-"; an empty one stays empty, which is why the root
            // reads as "root=" in the cases.
            parts << name + "=" + (number.isNull() ? QStringLiteral("-") : number);
        }
        return parts.join(' ');
    }

    // The tree's branches by name, filled by buildTree and emptied by clearTree.
    std::map<QString, std::shared_ptr<TWMapBranch>> branches;
};

// Each case gives a format list (one entry per level, the last reused deeper), an optional change
// to the tree and the names to read. For example, with Numeric, Lower case alpha and Lower case
// roman, c3 is B's 2, B1's a and its own iii, giving "2.a.iii"; e1 reuses roman for levels 4 and
// 5, giving "2.a.iii.i.i".
TEST_F(TWOutlineNumbersTest, NumbersFollowFormatsFlagsAndOverrides)
{
    using B = TWMapBranch;
    // clang-format off
    struct Case {
        const char *what;
        QStringList formats;
        // Run on the branch map after the first numbering pass, so it can set hide, reset or
        // override flags; empty for cases that need none.
        std::function<void(std::map<QString, std::shared_ptr<B>> &)> configure;
        QStringList names;
        QString expected;
    } cases[] = {
        {"a format per level, the last one for deeper levels",
         {"Numeric", "Lower case alpha", "Lower case roman"}, {},
         {"root", "A", "c3", "e1"}, "root= A=1 c3=2.a.iii e1=2.a.iii.i.i"},
        {"no formats: numeric everywhere", {}, {},
         {"A", "A1", "B1", "c1"}, "A=1 A1=1.1 B1=2.1 c1=2.1.1"},
        {"a hiding branch keeps its own number, its descendants lose theirs", {},
         [](auto &b) { b["B1"]->setHideChildrenOutlineNumbers(true); },
         {"B", "B1", "c1", "c3", "e1"}, "B=2 B1=2.1 c1=- c3=- e1=-"},
        {"reset with an override starts the children afresh", {},
         [](auto &b) {
             // With reset, B1's children drop B1's "2.1" prefix and count I, II, III in the
             // override's format; d1 then goes on from c3 as "III.I".
             b["B1"]->setResetChildrenOutlineNumbers(true);
             b["B1"]->setChildrenOutlineNumberFormatOverride({"Upper case roman"});
         },
         {"B1", "c1", "c2", "c3", "d1"}, "B1=2.1 c1=I c2=II c3=III d1=III.I"},
        {"an override without reset reaches only the children's level and below",
         {"Numeric", "Numeric", "Numeric"},
         [](auto &b) { b["B"]->setChildrenOutlineNumberFormatOverride({"Lower case alpha"}); },
         {"A1", "B1", "c1"}, "A1=1.1 B1=2.a c1=2.a.1"},
        {"an override deeper than the settings pads them with their last entry",
         {"Lower case roman"},
         [](auto &b) { b["c3"]->setChildrenOutlineNumberFormatOverride({"Upper case alpha"}); },
         {"c3", "d1", "e1"}, "c3=ii.i.iii d1=ii.i.iii.A e1=ii.i.iii.A.A"},
        {"an unknown format leaves that level's numbers as they were",
         {"Numeric", "Fancy", "Numeric"}, {},
         {"B", "B1", "c1"}, "B=2 B1=b.a c1=b.a.1"},
    };
    // clang-format on
    for (const Case &c : cases) {
        // Names the failing case in gtest output, since every case runs inside the same test.
        SCOPED_TRACE(c.what);
        buildTree();
        // Every branch first has a number of its own.
        root->generateOutlineNumberFromPreviousOutlineNumber("", {"Lower case alpha"});
        if (c.configure)
            c.configure(branches);
        // The numbering under test; levels without a usable entry show what this pass did to the
        // earlier numbers.
        root->generateOutlineNumberFromPreviousOutlineNumber("", c.formats);
        EXPECT_EQ(numbers(c.names), c.expected);
        // Clears the tree so the next case starts from the same nine branches with no flags set.
        clearTree();
    }
}

// Renumbers only a subtree, starting at one branch with the number given for its parent. The
// branch's place among its siblings and its level come from where it sits in the tree. Hide and
// reset flags set on ancestors above the start still take effect. For example, c3 started with
// "2.1" becomes "2.1.3" because it is B1's third child, while c1 keeps its "B.A.A".
TEST_F(TWOutlineNumbersTest, NumberingPartOfTheTreeTakesItsPlaceFromTheTree)
{
    using B = TWMapBranch;
    // clang-format off
    struct Case {
        const char *what;
        // Name of the branch the renumbering starts at.
        const char *start;
        // The number passed in as the parent's; an empty one means no prefix, as in the reset case
        // where d1 becomes "1".
        QString previous;
        QStringList formats;
        std::function<void(std::map<QString, std::shared_ptr<B>> &)> configure;
        QStringList names;
        QString expected;
    } cases[] = {
        {"a subtree goes on from its parent's number", "B1", "2", {}, {},
         {"B1", "c2", "e1"}, "B1=2.1 c2=2.1.2 e1=2.1.3.1.1"},
        {"a later sibling keeps its place among the others", "c3", "2.1", {}, {},
         {"c1", "c3", "d1"}, "c1=B.A.A c3=2.1.3 d1=2.1.3.1"},
        {"levels count from the root", "c3", "2.a",
         {"Numeric", "Lower case alpha", "Lower case roman"}, {},
         {"c3", "d1", "e1"}, "c3=2.a.iii d1=2.a.iii.i e1=2.a.iii.i.i"},
        {"hiding by an ancestor above the start still hides", "c3", "2.1", {},
         [](auto &b) { b["B"]->setHideChildrenOutlineNumbers(true); },
         {"c3", "d1", "e1"}, "c3=- d1=- e1=-"},
        {"a reset above the start restarts below it", "d1", "", {},
         [](auto &b) { b["c3"]->setResetChildrenOutlineNumbers(true); },
         {"c3", "d1", "e1"}, "c3=B.A.C d1=1 e1=1.1"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        buildTree();
        // Upper case alpha letters on every branch mark those that the partial renumbering did not
        // reach, such as c1 in the sibling case.
        root->generateOutlineNumberFromPreviousOutlineNumber("", {"Upper case alpha"});
        if (c.configure)
            c.configure(branches);
        // Only the start branch and its descendants are renumbered; its siblings and ancestors
        // keep their letters.
        branches[c.start]->generateOutlineNumberFromPreviousOutlineNumber(c.previous, c.formats);
        EXPECT_EQ(numbers(c.names), c.expected);
        clearTree();
    }
}

// After moves the map lists only the branches whose parents' child order changed, and
// updateOutlineNumbers renumbers just those children and their subtrees. A1 is given "x" after the
// first full numbering; it is renumbered only when the whole map is, or when A's own number
// changes. For example, c1 starts at y 210; moved down 150 it lies past c2 (250) and c3 (290), so
// B1's order becomes c2, c3, c1 and they are numbered 2.1.1, 2.1.2 and 2.1.3.
TEST_F(TWOutlineNumbersTest, AfterMovesOnlyTheChildrenTheyReorderedAreRenumbered)
{
    // Uses the plain layout services, which number the tree themselves.
    map->setLayoutServices(std::make_shared<TWMapLayoutServices>());
    // clang-format off
    struct Case {
        const char *what;
        std::function<void(std::map<QString, std::shared_ptr<TWMapBranch>> &)> change;
        QStringList names;
        // A1 was given "x": renumbered only with the whole map or where A's
        // number changed.
        QString expected;
        // Whether the change should leave the map needing an update; false only when moving the
        // whole tree changed no order.
        bool listsBranches = true;
    } cases[] = {
        {"a move within the order renumbers nothing",
         [](auto &b) { b["c2"]->moveBranchBy(30, 5, true); },
         {"A1", "c1", "c2", "c3"}, "A1=x c1=2.1.1 c2=2.1.2 c3=2.1.3"},
        {"a move past a sibling renumbers those children and below",
         [](auto &b) { b["c1"]->moveBranchBy(0, 150, true); },
         {"A1", "c1", "c2", "c3", "d1", "e1"},
         "A1=x c1=2.1.3 c2=2.1.1 c3=2.1.2 d1=2.1.2.1 e1=2.1.2.1.1"},
        {"a move deep down and a branch added last to the root",
         [this](auto &b) {
             b["c1"]->moveBranchBy(0, 150, true);
             // A branch added far below every other joins the end of the root's order, so A and B
             // keep 1 and 2 and A1 keeps "x".
             map->branchShapeMoved(*child(root, 900, "late"));
             // Tells the map that the root's children changed after the new branch was added.
             map->branchChildrenChanged(*root);
         },
         {"A1", "B", "c1", "c2", "c3", "e1"},
         "A1=x B=2 c1=2.1.3 c2=2.1.1 c3=2.1.2 e1=2.1.2.1.1"},
        {"a first-level subtree moved past its sibling",
         [](auto &b) { b["A"]->moveBranchBy(0, 500, true); },
         {"A", "A1", "B", "B1", "e1"}, "A=2 A1=2.1 B=1 B1=1.1 e1=1.1.3.1.1"},
        {"a first-level branch moved alone",
         [](auto &b) { b["A"]->moveBranchBy(0, 500, false); },
         {"A", "A1", "B", "c3"}, "A=2 A1=2.1 B=1 c3=1.1.3"},
        {"the root moved with its tree: no order changed",
         [this](auto &) { root->moveBranchBy(5, 0, true); },
         {"A1", "c1"}, "A1=x c1=2.1.1", false},
        {"a changed setting with the moves: the whole map",
         [this](auto &b) {
             b["c2"]->moveBranchBy(30, 5, true);
             // Marking the map as a whole forces a full renumbering, which overwrites A1's "x"
             // with "1.1".
             map->setOutlineNumbersNeedUpdating(true);
         },
         {"A1", "c2"}, "A1=1.1 c2=2.1.2"},
        {"a moved branch taken out of the map",
         [](auto &b) {
             b["c1"]->moveBranchBy(0, 150, true);
             // The update must still work when a branch it listed has been taken out of the tree.
             b["B1"]->removeObjectFromChildrenAtIndex(0);
         },
         {"A1", "c2", "c3"}, "A1=x c2=2.1.1 c3=2.1.2"},
        {"a re-ordered subtree taken out of the map keeps its numbers",
         [this](auto &b) {
             b["c1"]->moveBranchBy(0, 150, true);
             // B's whole subtree leaves the root before the update, so c1 and c2 keep the numbers
             // they had before the move.
             root->removeChild(b["B"]);
         },
         {"A", "A1", "c1", "c2"}, "A=1 A1=x c1=2.1.1 c2=2.1.2"},
        {"a branch moved again after a numbering is listed again",
         [this](auto &b) {
             b["c1"]->moveBranchBy(0, 150, true);
             // Clears the list made by the first move, so the second move must list c1's parent
             // again to restore 2.1.1.
             map->updateOutlineNumbers();
             // Marks A1 again, since the update above could have renumbered it.
             b["A1"]->setOutlineNumber("x");
             b["c1"]->moveBranchBy(0, -150, true);
         },
         {"A1", "c1", "c2", "c3"}, "A1=x c1=2.1.1 c2=2.1.2 c3=2.1.3"},
        {"a branch another map listed is listed by its own",
         [this](auto &b) {
             const std::shared_ptr<TWMap> other = TWMap::create(nullptr);
             // While c1 belongs to the other map, its first move is listed there, not here.
             b["c1"]->setPrimitiveMap(other.get());
             b["c1"]->moveBranchBy(0, 1, false);
             b["c1"]->setPrimitiveMap(map.get());
             // Back in its own map, c1 is listed here again, and passing its siblings renumbers
             // B1's children.
             b["c1"]->moveBranchBy(0, 150, false);
         },
         {"A1", "c1", "c2", "c3"}, "A1=x c1=2.1.3 c2=2.1.1 c3=2.1.2"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        buildTree();
        // A full numbering first gives every branch a numeric number, so each case starts from the
        // same numbers.
        map->recalculateOutlineNumbers();
        // "x" is a value no numbering gives, so the results show whether A1 was renumbered.
        branches["A1"]->setOutlineNumber("x");
        c.change(branches);
        // ASSERT rather than EXPECT: a wrong flag makes the number checks that follow meaningless.
        ASSERT_EQ(map->outlineNumbersNeedUpdating(), c.listsBranches);
        map->updateOutlineNumbers();
        // Each update, listed or whole, must leave nothing pending.
        EXPECT_FALSE(map->outlineNumbersNeedUpdating());
        EXPECT_EQ(numbers(c.names), c.expected);
        clearTree();
    }
}

// Twenty-seven children at y 0, 10, … 260, one more than the alphabet, so the last one needs two
// letters.
TEST_F(TWOutlineNumbersTest, AlphaRunsPastTheAlphabet)
{
    QList<std::shared_ptr<TWMapBranch>> children;
    for (int i = 0; i < 27; ++i)
        children << child(root, 10.f * float(i), QString::number(i));
    root->generateOutlineNumberFromPreviousOutlineNumber("", {"Upper case alpha"});
    EXPECT_EQ(children.first()->outlineNumber(), "A");
    // The 27th child is "AA", not a character past "Z".
    EXPECT_EQ(children.last()->outlineNumber(), "AA");
    // Renumbering with a different format replaces every letter, counting on to 27.
    root->generateOutlineNumberFromPreviousOutlineNumber("", {"Numeric"});
    EXPECT_EQ(children.first()->outlineNumber(), "1");
    EXPECT_EQ(children.last()->outlineNumber(), "27");
}

// Letters count from zero: 0 is "a", 25 "z", then two letters follow, 26 "aa" to 51 "az" and 52
// "ba"; 676 "za" is the last accepted value and 677 and negatives give none. Roman numerals run
// from 1 to 4999999; above 3999 the thousands are written in upper case before the lower-case
// rest, so 5555 is "V" (5000) plus "dlv" (555). Zero, negatives and 5000000 give none.
TEST_F(TWOutlineNumbersTest, ConvertersAndTheirRanges)
{
    // clang-format off
    const std::pair<int, const char *> letters[] = {
        {0, "a"}, {25, "z"}, {26, "aa"}, {51, "az"}, {52, "ba"}, {675, "yz"}, {676, "za"},
        {677, nullptr}, {-1, nullptr}};
    // 4000 still uses "mmmm", but 5000 and over switch to upper case for the thousands; 4999999 is
    // 4999 thousands (MMMMCMXCIX) plus 999 (cmxcix).
    const std::pair<int, const char *> romans[] = {
        {1, "i"}, {4, "iv"}, {9, "ix"}, {14, "xiv"}, {49, "xlix"}, {444, "cdxliv"},
        {1999, "mcmxcix"}, {3999, "mmmcmxcix"}, {4000, "mmmm"}, {5000, "V"}, {5555, "Vdlv"},
        {6000, "VI"}, {9999, "IXcmxcix"}, {14000, "Xmmmm"}, {40000, "XL"}, {1000000, "M"},
        {4000000, "MMMM"}, {4999999, "MMMMCMXCIXcmxcix"}, {0, nullptr}, {5000000, nullptr},
        {-3, nullptr}};
    // clang-format on
    for (const auto &[n, text] : letters) {
        SCOPED_TRACE(n);
        EXPECT_EQ(TWMapBranch::convertNumberToLetters(n),
                  text ? std::optional<QString>(text) : std::nullopt);
    }
    for (const auto &[n, text] : romans) {
        SCOPED_TRACE(n);
        EXPECT_EQ(TWMapBranch::convertNumberToRomanNumerals(n),
                  text ? std::optional<QString>(text) : std::nullopt);
    }
}

// Recalculating puts the root's children in position order and numbers them through the map's
// services. lower is added first but sits at y 300, below upper at 60, so upper ends up first. The
// map's single Upper case roman entry serves both levels, so leaf reads "I.I".
TEST_F(TWOutlineNumbersTest, TheMapRenumbersThroughItsServicesAfterSortingByPosition)
{
    // The plain services number the tree themselves.
    map->setLayoutServices(std::make_shared<TWMapLayoutServices>());
    // Sets the display flag directly instead of through the undoable setter.
    map->branchDisplaySettingsForUpdate().showOutlineNumbers = true;
    auto lower = child(root, 300, "lower");
    auto upper = child(root, 60, "upper");
    auto leaf = child(upper, 60, "leaf");
    // The map's one format setting, reused for every level below it.
    map->insertObjectInOutlineFormatSettingsAtIndex("Upper case roman", 0);
    // Without this flag the recalculation would have nothing to renumber and the check at the end
    // would be meaningless.
    map->setOutlineNumbersNeedUpdating(true);

    map->recalculateOutlineNumbers();
    EXPECT_EQ(root->children(), (TWMapBranch::BranchList{upper, lower}));
    EXPECT_EQ(upper->outlineNumber(), "I");
    EXPECT_EQ(lower->outlineNumber(), "II");
    EXPECT_EQ(leaf->outlineNumber(), "I.I");
    EXPECT_FALSE(map->outlineNumbersNeedUpdating());
    // The number is shown by a label inside the shape.
    ASSERT_EQ(leaf->countOfOtherEnclosedGraphics(), 1);
    // The label is the one other enclosed graphic, found by its `OutlineNumberKey` name.
    EXPECT_EQ(leaf->objectInOtherEnclosedGraphicsAtIndex(0)->name(), TWMapBranch::OutlineNumberKey);
}

// Number labels are sized to what their text measures with their own padding. While numbers are
// hidden, a changed number only marks the label pending; no redraw or bounds notification is
// posted for it, even when it is brought up to date. The font check at the end shows that the
// label text takes the map's own outline font when it has one, and otherwise the one in the
// preferences.
TEST_F(TWOutlineNumbersTest, NumberLabelsTakeTheirMeasuredSizeAndHiddenOnesMarkNothing)
{
    map->setLayoutServices(std::make_shared<TWMapLayoutServices>());
    auto first = child(root, 60, "first");
    auto second = child(root, 300, "second");
    map->branchDisplaySettingsForUpdate().showOutlineNumbers = true;
    map->recalculateOutlineNumbers();
    // Finds the label by name; null when the branch has none.
    const auto labelOf = [](const std::shared_ptr<TWMapBranch> &b) -> std::shared_ptr<TWTextArea> {
        for (int i = 0; i < b->countOfOtherEnclosedGraphics(); ++i) {
            const auto record = b->objectInOtherEnclosedGraphicsAtIndex(i);
            if (record->name() == TWMapBranch::OutlineNumberKey)
                return std::dynamic_pointer_cast<TWTextArea>(record->graphic());
        }
        return nullptr;
    };
    // The size a fresh text area with the same padding and text asks for at unlimited width, which
    // is what each label's bounds must equal.
    const auto measured = [](const TWTextArea &label) {
        auto fresh = TWGraphic::make<TWTextArea>(Rect(0, 0, 50, 50));
        fresh->setLineFragmentPadding(label.lineFragmentPadding());
        fresh->setText(label.text());
        return fresh->requiredSizeForWidth(TWMapBranch::UnlimitedTextWidth);
    };
    // Labels read with a document keep the padding they were saved with.
    ASSERT_TRUE(labelOf(first) && labelOf(second));
    // The two labels now differ in padding, so the same number must measure differently in each.
    labelOf(second)->setLineFragmentPadding(5);
    // Redraws and bounds changes asked for the number labels.
    QStringList marks;
    // Tokens for the observers; the observers stay registered as long as these are kept.
    std::vector<ObserverToken> watches;
    for (const QString &name : {TWGraphic::GraphicNeedsRedrawNotification,
                                TWGraphic::GraphicWillChangeBoundsNotification,
                                TWGraphic::GraphicDidChangeBoundsNotification})
        watches.push_back(NotificationCenter::defaultCenter().observe(
            name, nullptr, [&](const Notification &n) {
                // Keeps only notifications sent by one of the two labels, ignoring those from
                // branches and shapes.
                for (const auto &b : {first, second})
                    if (const auto label = labelOf(b); label && n.sender.identity() == label.get())
                        marks << n.name;
            }));
    // clang-format off
    struct Case { const char *what; bool shown; QString number; } cases[] = {
        {"hidden numbers", false, "12.4"},
        {"the same number again, hidden", false, "12.5"},
        {"shown numbers", true, "123.45"},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Hidden labels as a document read with them keeps them.
        map->branchDisplaySettingsForUpdate().showOutlineNumbers = c.shown;
        // Cleared before the numbers change, so the check after the loop covers both setting the
        // number and materializing the label.
        marks.clear();
        // The same number in both labels: one of each padding.
        first->setOutlineNumber(c.number);
        second->setOutlineNumber(c.number);
        // A hidden label says its number once it is brought up to date.
        for (const auto &b : {first, second}) {
            // Pending exactly when hidden: a shown label is updated as soon as the number is set.
            EXPECT_EQ(b->outlineNumberLabelPending(), !c.shown);
            // Brings a pending label up to date; for a shown one this should change nothing.
            b->materializeOutlineNumberLabel();
        }
        for (const auto &b : {first, second}) {
            const auto label = labelOf(b);
            ASSERT_TRUE(label);
            EXPECT_EQ(label->outlineString(), c.number);
            // Each label is measured with its own padding, so first and second can differ in size
            // while showing the same text.
            EXPECT_EQ(label->bounds().size, measured(*label));
        }
        // Prints the recorded names when the check fails.
        EXPECT_EQ(marks.isEmpty(), !c.shown) << marks.join(' ').toStdString();
    }
    // Numbers are set in the font the user chose for them, unless the map has
    // one of its own.
    TWPreferences::setOutlineNumberFont(Font(QStringLiteral("Courier"), 17));
    // First with no map font, so the preference's Courier 17 applies, then with the map's own
    // Times-Roman 9.
    for (const std::optional<Font> &own :
         {std::optional<Font>(), std::optional<Font>(Font(QStringLiteral("Times-Roman"), 9))}) {
        map->setOutlineFont(own);
        // The two passes set different numbers, so the second pass changes the label's text
        // instead of repeating it.
        first->setOutlineNumber(own ? QStringLiteral("7") : QStringLiteral("6"));
        first->materializeOutlineNumberLabel();
        ASSERT_TRUE(labelOf(first));
        // Reads the font of the label text's first character.
        EXPECT_EQ(labelOf(first)->text().attribute(NSFontAttributeName, 0).value<Font>(),
                  own.value_or(Font(QStringLiteral("Courier"), 17)));
    }
}

// Every branch of the tree with its number, "-" for a null one, and what its
// number label says once brought up to date ("" without a label).
QStringList numbersAndLabels(TWMapBranch &top)
{
    // Each entry is "name=number[label]", with "-" for a null number and "[]" when the branch has
    // no label.
    QStringList result;
    TWMapBranch::BranchList all;
    // Collects the branches of `top`'s tree into one list, in the order the method produces.
    top.buildBranchArray(all);
    for (const auto &b : all) {
        // Brings pending labels up to date first, so the label part shows the label's current
        // number and not an old one.
        b->materializeOutlineNumberLabel();
        QString label;
        for (int i = 0; i < b->countOfOtherEnclosedGraphics(); ++i) {
            const auto record = b->objectInOtherEnclosedGraphicsAtIndex(i);
            // If several records carry the key, the last text area found wins.
            if (record->name() == TWMapBranch::OutlineNumberKey)
                if (const auto text = std::dynamic_pointer_cast<TWTextArea>(record->graphic()))
                    label = text->outlineString();
        }
        const QString &n = b->outlineNumber();
        result << nameOf(*b) + "=" + (n.isNull() ? QStringLiteral("-") : n) + "[" + label + "]";
    }
    return result;
}

// A renumbering is one undo step whatever it changed, and undo and redo put
// back every number and what its label says, shown or hidden.
TEST_F(TWOutlineNumbersTest, UndoAndRedoOfARenumberingRestoreEveryNumber)
{
    map->setLayoutServices(std::make_shared<TWMapLayoutServices>());
    // clang-format off
    struct Case {
        const char *what;
        bool shown;
        std::function<void()> edit;
    } cases[] = {
        {"a branch put first among the root's children, numbers hidden", false,
         [this] { child(root, 10, "new"); map->recalculateOutlineNumbers(); }},
        {"the same, numbers shown", true,
         [this] { child(root, 10, "new"); map->recalculateOutlineNumbers(); }},
        {"parents and their descendants renumbered in one pass", false,
         [this] {
             // Sets the reset flag first; the renumbering of the three parents then carries it
             // out.
             branches["B1"]->setResetChildrenOutlineNumbers(true);
             // Renumbers the children of the root, B and c3 in one pass; that pass must still be
             // one undo step.
             renumberChildrenOf({root.get(), branches["B"].get(), branches["c3"].get()},
                                map->outlineFormatSettings());
         }},
        {"descendants' numbers hidden below a branch", true,
         [this] { branches["B"]->setHideChildrenOutlineNumbers(true); }},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clearTree();
        buildTree();
        map->setShowOutlineNumbers(c.shown);
        map->recalculateOutlineNumbers();
        settle();
        // Drops the steps of building and numbering, so the only undo step counted is the edit's.
        undo->removeAllActions();
        const QStringList before = numbersAndLabels(*root);

        c.edit();
        settle();
        const QStringList after = numbersAndLabels(*root);
        // An edit that changed nothing would make the undo and redo checks pass trivially.
        ASSERT_NE(after, before);
        ASSERT_EQ(undo->undoStepCount(), 1);
        // Both lists name every branch: the new one is left out after undo.
        undo->undo();
        settle();
        QStringList undone = numbersAndLabels(*root);
        EXPECT_EQ(undone, before);
        undo->redo();
        settle();
        EXPECT_EQ(numbersAndLabels(*root), after);
        undo->undo();
        settle();
    }
}

// A main branch added as the window adds it renumbers only the main
// branches after it; their descendants take the new numbers up when read.
// Whatever is read first, every number, label, undo and redo is what a
// renumbering of the whole tree gives.
TEST_F(TWOutlineNumbersTest, NumbersHandedDownAreThoseOfAWholeRenumbering)
{
    map->setLayoutServices(std::make_shared<TWMapLayoutServices>());
    // Reads the deepest branches before their ancestors, so each descendant must work out its
    // number before its parents have been read.
    const QStringList deepFirst = {"e1", "d1", "c3", "c1", "B1", "B", "A1", "A"};
    const QStringList topDown = {"A", "A1", "B", "B1", "c1", "c2", "c3", "d1", "e1"};
    // clang-format off
    struct Case {
        const char *what;
        std::function<void()> setUp;
        QStringList readOrder;
        // B's number after the new branch: the third main branch, "III" when level 1 uses roman.
        QString numberOfB; // after the new branch
    } cases[] = {
        {"numeric throughout, deepest read first", [] {}, deepFirst, "3"},
        {"numeric throughout, read from the top", [] {}, topDown, "3"},
        {"a format per level",
         [this] { map->setOutlineFormatSettings({"Upper case roman", "Lower case alpha", "Numeric"}); },
         deepFirst, "III"},
        {"children numbered afresh below a branch",
         [this] { branches["B1"]->setResetChildrenOutlineNumbers(true); }, deepFirst, "3"},
        {"numbers hidden below a branch",
         [this] { branches["c3"]->setHideChildrenOutlineNumbers(true); }, deepFirst, "3"},
        {"a format override below a branch",
         [this] { branches["B1"]->setChildrenOutlineNumberFormatOverride({"Upper case alpha"}); },
         topDown, "3"},
    };
    // clang-format on
    const auto readAll = [this](const QStringList &order) {
        // Reading a number may also bring it up to date, which is why the order of reads is part
        // of each case.
        QStringList read;
        for (const QString &name : order)
            read << name + "=" + branches[name]->outlineNumber();
        return read;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clearTree();
        buildTree();
        // Clears settings a previous case set on the map, before setUp adds its own.
        map->setOutlineFormatSettings({});
        // Hidden, so the snapshots carry no labels and every entry ends in "[]".
        map->setShowOutlineNumbers(false);
        c.setUp();
        map->recalculateOutlineNumbers();
        settle();
        undo->removeAllActions();
        const QStringList before = numbersAndLabels(*root);

        // What Tab on the central branch does: a new first main branch.
        const auto added = child(root, 10, "new");
        // Reports the new branch and the root's changed children as the window does, so only the
        // later main branches are listed for the update.
        map->branchShapeMoved(*added);
        map->branchChildrenChanged(*root);
        map->updateOutlineNumbers();
        settle();
        // ASSERT, since a wrong number at the top level would make every later comparison fail for
        // the same cause.
        ASSERT_EQ(branches["B"]->outlineNumber(), c.numberOfB);
        ASSERT_EQ(undo->undoStepCount(), 1);
        // Undo puts back numbers not read since the renumbering too.
        undo->undo();
        settle();
        EXPECT_EQ(numbersAndLabels(*root), before);
        undo->redo();
        settle();
        // Read between redo and the full renumbering, so the values come from the numbers handed
        // down.
        const QStringList read = readAll(c.readOrder);
        const QStringList after = numbersAndLabels(*root);
        EXPECT_NE(after, before);
        // The same tree numbered whole, with nothing handed down.
        map->recalculateOutlineNumbers();
        EXPECT_EQ(readAll(c.readOrder), read);
        EXPECT_EQ(numbersAndLabels(*root), after);

        undo->undo();
        settle();
        EXPECT_EQ(numbersAndLabels(*root), before);
        undo->redo();
        settle();
        EXPECT_EQ(readAll(c.readOrder), read);
        // Shown now, labels are made saying the numbers handed down.
        map->setShowOutlineNumbers(true);
        QStringList shown = after;
        // Turns "B=3[]" into "B=3[3]" for each non-null, non-empty number; entries like "c1=-[]"
        // or an empty root number stay as they are.
        shown.replaceInStrings(QRegularExpression("^([^=]*)=([^-\\[][^\\[]*)\\[\\]$"),
                               "\\1=\\2[\\2]");
        EXPECT_EQ(numbersAndLabels(*root), shown);
        // Leaves the stack empty for the next case, whose own steps it counts.
        undo->removeAllActions();
    }
}

// Numbers changed while hidden leave the labels a document was read with
// to be brought up to date; writing the branches, either way, writes each
// label with its number. A branch numbered while hidden has no label.
TEST_F(TWOutlineNumbersTest, HiddenNumberLabelsAreWrittenWithTheirNumbers)
{
    map->setLayoutServices(std::make_shared<TWMapLayoutServices>());
    const auto tree = [](TWMapBranch &top) {
        // The branch writes itself into a holder element, and its element is the holder's first
        // child.
        XMLElement holder = XMLElement::create("XMLObj");
        top.addXmlDataToNode(holder.node(), false);
        return holder.elements().at(0).xmlString();
    };
    const auto stream = [](TWMapBranch &top) {
        QByteArray text;
        // The writer hands its output over in chunks; returning true lets it keep writing.
        XMLStreamWriter writer([&text](const char *data, qint64 size) {
            text.append(data, size);
            return true;
        });
        EXPECT_TRUE(top.writeXML(writer));
        EXPECT_TRUE(writer.writeEndDocument());
        return text;
    };
    // The same checks run once for each way of writing.
    const std::function<QByteArray(TWMapBranch &)> writers[] = {tree, stream};
    for (const auto &write : writers) {
        clearTree();
        buildTree();
        // Labels made while shown, then hidden as a document read with them keeps them.
        map->branchDisplaySettingsForUpdate().showOutlineNumbers = true;
        map->recalculateOutlineNumbers();
        map->branchDisplaySettingsForUpdate().showOutlineNumbers = false;
        settle();
        // Every number after the new first branch changes while hidden.
        child(root, 10, "first");
        map->recalculateOutlineNumbers();
        settle();
        // The new first branch changed e1's number while hidden, so its label now waits to be
        // updated.
        ASSERT_TRUE(branches["e1"]->outlineNumberLabelPending());
        // The numbers themselves are not written: the labels say them.
        QStringList expected;
        TWMapBranch::BranchList all;
        root->buildBranchArray(all);
        // Only branches with a non-empty number are listed, since only those have labels to write.
        for (const auto &b : all)
            if (!b->outlineNumber().isEmpty() && nameOf(*b) != "first")
                expected << nameOf(*b) + "[" + b->outlineNumber() + "]";

        const QByteArray xml = write(*root);
        // Writing updated the pending label, so it is no longer pending.
        EXPECT_FALSE(branches["e1"]->outlineNumberLabelPending());
        // Parsing starts at the first branch element, skipping anything written before it.
        const XMLElement element = XMLElement::parse(xml.mid(xml.indexOf("<TWMapBranch")));
        auto otherMap = TWMap::create(document.get());
        const auto read =
            TWMapBranch::initWithXMLNode(element.node(), element.doc(), nullptr, otherMap.get());
        ASSERT_TRUE(read);
        QStringList written;
        // Keeps entries that have a label and strips the "=number" part, leaving "name[label]",
        // since the numbers come only from the written labels.
        for (QString line : numbersAndLabels(*read))
            if (!line.endsWith("[]"))
                written << line.remove(QRegularExpression("=[^\\[]*"));
        EXPECT_EQ(written, expected);
    }
}


// The number labels a tree holds, as "branch=label text".
QStringList numberLabelsOf(const TWMap &map)
{
    // Unlike numbersAndLabels, this reads labels as they stand without bringing them up to date,
    // and lists only branches that have one; "?" marks a record whose graphic is not a text area.
    QStringList labels;
    TWMapBranch::BranchList all;
    map.root()->buildBranchArray(all);
    for (const auto &b : all)
        for (int i = 0; i < b->countOfOtherEnclosedGraphics(); ++i)
            if (const auto record = b->objectInOtherEnclosedGraphicsAtIndex(i);
                record->name() == TWMapBranch::OutlineNumberKey) {
                const auto text = std::dynamic_pointer_cast<TWTextArea>(record->graphic());
                labels << nameOf(*b) + "=" + (text ? text->outlineString() : "?");
            }
    return labels;
}

// What a save of the document writes of its maps' branches: the names of
// their elements, in order, and how many of them are number labels.
struct Saved
{
    // Element names inside each map's root element, the root element included, in document order.
    QStringList elements;
    // Stays -1 unless `save` fills it in.
    qsizetype labels = -1;
};
// Saves to `path`, opens the package and reads its contents entry; a missing package leaves the
// contents empty, giving no elements and no labels.
Saved save(TWMapsDoc &document, const QString &path)
{
    EXPECT_EQ(document.saveToFile(path), TWFileIO::SaveSucceeded);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<PackageData> package = PackageArchive::read(file);
    const QByteArray contents = package ? package->value(TWMapsDoc::ContentsPath) : QByteArray();
    Saved saved;
    // Number label records are counted by their name element as written.
    saved.labels = contents.count("<name>outlineNumberKey</name>");
    QXmlStreamReader reader(contents);
    int inRoot = 0; // depth inside a map's root element
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Starts collecting at a root element and keeps collecting while inside one, so the names
        // of each map's branches are kept and everything outside the roots is skipped.
        if (token == QXmlStreamReader::StartElement && (inRoot > 0 || reader.name() == u"root")) {
            saved.elements << reader.name().toString();
            ++inRoot;
        } else if (token == QXmlStreamReader::EndElement && inRoot > 0) {
            // Back to zero at the root's end tag, so elements between maps are not collected.
            --inRoot;
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return saved;
}

// A document made through the model as the window's commands make one,
// without a window ever numbering it.
struct MadeDocument
{
    std::shared_ptr<TWMapsDoc> document = TWMapsDoc::create();
    std::shared_ptr<TWMap> map;
    // The undo manager is set before the map is created and added, so adding it is recorded like
    // any later edit.
    explicit MadeDocument(const std::shared_ptr<UndoManager> &undo)
    {
        document->setUndoManager(undo);
        map = TWMap::create(document.get());
        document->addMap(map, true);
    }
    // Detaches the document when the helper goes out of scope, which a test uses to end it before
    // reading the saved file back.
    ~MadeDocument() { document->detach(); }
    std::shared_ptr<TWMapBranch> add(const std::shared_ptr<TWMapBranch> &parent, const QString &name)
    {
        // Adds the child as the window's add-child command would, with `-1` passed as the type,
        // and then names it.
        const auto branch = parent->addChildOfType(-1);
        branch->enclosedTextArea()->setString(name);
        return branch;
    }
};

// Whatever made a document, its first save, a second save and the save of
// the document read back write the same elements; number labels are
// written only where numbers are shown.
TEST_F(TWOutlineNumbersTest, EverySaveOfAnUnchangedDocumentWritesTheSameElements)
{
    // clang-format off
    struct Case {
        const char *what;
        std::function<void(MadeDocument &)> make;
    } cases[] = {
        {"branches added through the model", [](MadeDocument &d) {
             const auto a = d.add(d.map->root(), "a");
             d.add(d.add(a, "a1"), "a11");
             d.add(d.map->root(), "b");
             d.add(a, "a2");
         }},
        {"the outline format set before the branches are added", [](MadeDocument &d) {
             d.map->setOutlineFormatSettings({"Upper case roman", "Lower case alpha"});
             const auto a = d.add(d.map->root(), "a");
             d.add(a, "a1");
             d.add(a, "a2");
             d.add(d.map->root(), "b");
         }},
        {"a collapsed branch numbering its children afresh in its own format", [](MadeDocument &d) {
             const auto a = d.add(d.map->root(), "a");
             d.add(a, "a1");
             a->setChildrenHidden(true);
             a->setResetChildrenOutlineNumbers(true);
             a->setChildrenOutlineNumberFormatOverride({"Upper case roman"});
             // Made directly with a shape and `a` as its parent, not through the add-child call,
             // and placed far from the other branches.
             const auto late = TWMapBranch::createWithGraphic(
                 TWGraphic::createWithBounds(Rect(600, 300, 80, 30)), a.get(), d.map.get());
             late->enclosedTextArea()->setString("a2");
             d.add(d.map->root(), "b");
         }},
    };
    // clang-format on
    for (const Case &c : cases) {
        // Each case runs twice, with numbers hidden and shown.
        for (const bool shown : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (shown ? ", numbers shown" : ", numbers hidden"));
            const QString first = tempDir.filePath("first.tweb");
            const QString second = tempDir.filePath("second.tweb");
            const QString reread = tempDir.filePath("reread.tweb");
            Saved firstSave;
            {
                MadeDocument made(undo);
                made.map->setShowOutlineNumbers(shown);
                c.make(made);
                firstSave = save(*made.document, first);
                // A second save of the unchanged document must not add or drop elements.
                EXPECT_EQ(save(*made.document, second).elements, firstSave.elements);
            }
            int error = 0;
            // Passes false for the load's second parameter; `error` is printed if the load fails.
            const auto read = TWMapsDoc::loadFromFile(first, false, &error);
            ASSERT_TRUE(read) << error;
            const Saved again = save(*read, reread);
            // Detached after its save, as MadeDocument does for the documents it makes.
            read->detach();
            EXPECT_EQ(again.elements, firstSave.elements);
            EXPECT_EQ(again.labels, firstSave.labels);
            // Each of the (at least four) branches below the root shows its number.
            if (shown)
                EXPECT_GE(firstSave.labels, 4);
            else
                EXPECT_EQ(firstSave.labels, 0);
        }
    }
}

// Showing numbers makes the labels in one undo step, and undo takes them
// away; hiding them, or some levels of them, leaves them out of the next
// save. A document saved with hidden labels keeps them, saying their numbers.
TEST_F(TWOutlineNumbersTest, NumberLabelsFollowTheShowSetting)
{
    MadeDocument made(undo);
    const auto a = made.add(made.map->root(), "a");
    made.add(a, "a1");
    made.add(made.map->root(), "b");
    made.map->recalculateOutlineNumbers();
    // Closes the group of the building and numbering steps before clearing the stack, so the next
    // change starts an undo step of its own.
    undo->closeEventGroup();
    undo->removeAllActions();
    const QStringList shownLabels{"a=1", "a1=1.1", "b=2"};
    // With numbers not shown, the numbering made no labels.
    EXPECT_EQ(numberLabelsOf(*made.map), QStringList());

    // Showing makes a label for each of the three branches.
    made.map->setShowOutlineNumbers(true);
    undo->closeEventGroup();
    EXPECT_EQ(numberLabelsOf(*made.map), shownLabels);
    // All three labels come from one undo step.
    EXPECT_EQ(undo->undoStepCount(), 1);
    undo->undo();
    EXPECT_EQ(numberLabelsOf(*made.map), QStringList());
    undo->redo();
    EXPECT_EQ(numberLabelsOf(*made.map), shownLabels);
    // Numbers shown down to the first level only: the deeper label goes.
    made.map->setOutlineNumbersToLevel(1);
    undo->closeEventGroup();
    EXPECT_EQ(numberLabelsOf(*made.map), QStringList({"a=1", "b=2"}));
    undo->undo();
    EXPECT_EQ(numberLabelsOf(*made.map), shownLabels);

    made.map->setShowOutlineNumbers(false);
    undo->closeEventGroup();
    // With numbers hidden, the save writes no labels.
    EXPECT_EQ(save(*made.document, tempDir.filePath("hidden.tweb")).labels, 0);

    // As an older save left them: labels made, then numbers hidden.
    made.map->setShowOutlineNumbers(true);
    made.map->branchDisplaySettingsForUpdate().showOutlineNumbers = false;
    const QString older = tempDir.filePath("older.tweb");
    // All three labels are written even though numbers are hidden.
    EXPECT_EQ(save(*made.document, older).labels, 3);
    int error = 0;
    const auto read = TWMapsDoc::loadFromFile(older, false, &error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(save(*read, tempDir.filePath("again.tweb")).labels, 3);
    // Each label of the document read back says its branch's number.
    EXPECT_EQ(numberLabelsOf(*read->maps().first()), shownLabels);
    read->detach();
}

} // namespace

// A number passed on brings its label's size to the branch that takes it
// (a label read with a document has the size it was read with); a number
// nobody had is measured.
TEST_F(TWOutlineNumbersTest, ANumberPassedOnBringsItsLabelsSize)
{
    // If a branch takes a number that another branch's label showed, it takes that label's size
    // too; a label given a new number is measured. first starts above second, so their first
    // numbers are in that order.
    map->setLayoutServices(std::make_shared<TWMapLayoutServices>());
    map->branchDisplaySettingsForUpdate().showOutlineNumbers = true;
    auto first = child(root, 60, "first");
    auto second = child(root, 300, "second");
    map->recalculateOutlineNumbers();
    // Unlike the earlier lookup, this one brings the label up to date before finding it.
    const auto labelOf = [](const std::shared_ptr<TWMapBranch> &b) {
        b->materializeOutlineNumberLabel();
        for (int i = 0; i < b->countOfOtherEnclosedGraphics(); ++i) {
            const auto record = b->objectInOtherEnclosedGraphicsAtIndex(i);
            if (record->name() == TWMapBranch::OutlineNumberKey)
                return std::dynamic_pointer_cast<TWTextArea>(record->graphic());
        }
        return std::shared_ptr<TWTextArea>();
    };
    ASSERT_TRUE(labelOf(first) && labelOf(second));
    const QString one = first->outlineNumber(), two = second->outlineNumber();
    const Size read(77, 11);
    // A size no measurement gives, standing for a label read with a document.
    labelOf(first)->setBounds(Rect(0, 0, read.width, read.height));
    // The two swap numbers: the second takes the first's, the first one
    // the second still holds.
    first->setOutlineNumber(two);
    second->setOutlineNumber(one);
    EXPECT_EQ(labelOf(second)->outlineString(), one);
    // The second takes the first's old number, and with it the 77×11 size set on the first's
    // label.
    EXPECT_EQ(labelOf(second)->bounds().size, read);
    const auto label = labelOf(first);
    EXPECT_EQ(label->outlineString(), two);
    // The first's label is sized by measuring its new text at unlimited width.
    EXPECT_EQ(label->bounds().size, label->requiredSizeForWidth(TWMapBranch::UnlimitedTextWidth));
}
