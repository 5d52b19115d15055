/*
 * Exercises the canvas context menu on an untitled document whose map has a root with two
 * children, A and B, where A has a child A1. rightClick() first lets the controller prepare for
 * the click and then builds the menu, which is kept in a unique_ptr so each new right-click
 * deletes the previous menu. Items are found by slash-separated title paths with itemAt(), and
 * whole menus are compared as title lists in which separators read as "-". The tests cover the
 * empty canvas, view options, branch, attached-graphic and text-editor menus, right-click
 * selection rules, and the Style submenu after palettes refresh.
 */
#include "DocumentTestSupport.h"

#include "application/TWCanvasContextMenu.h"
#include "canvas/SpellableTextView.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "palettes/TWDockedPalettesController.h"
#include "palettes/TWGraphicBindingController.h"
#include "palettes/TWGraphicStyleController.h"
#include "palettes/TWStylePalettes.h"
#include "palettes/TWStyleView.h"

#include <QAction>
#include <QMenu>

namespace {

// The item titled `path` ("Add Branch/Oval Branch"), or null.
QAction *itemAt(QMenu *menu, const QString &path)
{
    const QStringList steps = path.split(u'/');
    QMenu *current = menu;
    for (int i = 0; current && i < steps.size(); ++i) {
        QAction *found = nullptr;
        // When titles repeat, the last matching action is kept.
        for (QAction *action : current->actions())
            if (action->text() == steps.at(i))
                found = action;
        // Returns at the last step, or null when a step has no match; a middle item without a
        // submenu makes current null and ends the loop.
        if (!found || i == steps.size() - 1)
            return found;
        current = found->menu();
    }
    return nullptr;
}

QStringList titles(QMenu *menu)
{
    QStringList list;
    for (QAction *action : menu->actions())
        list << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return list;
}

Point centreOf(const TWGraphic &graphic)
{
    // The centre of a graphic's bounds serves as the click point.
    const Rect b = graphic.bounds();
    return Point(b.midX(), b.midY());
}

} // namespace

class ContextMenuTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        document = untitled();
        show(document);
        map = document->mapsDocument()->currentMap().get();
        view = document->graphicView();
        // Ends any text editing so no text editor is active when the tests start.
        view->endEditingTextNotification();
        settle();
        // The root with two children; the first has a child of its own.
        map->removeAllSelectedGraphics();
        // made holds the branches just created, and the first of them is A.
        const TWMap::BranchList made = map->publicCreateChildrenOfType(2, QString("A"), false);
        map->removeAllSelectedGraphics();
        map->publicCreateChildrenOfType(2, QString("B"), false);
        settle();
        first = made.first();
        // Selecting A makes the next creation a child of A.
        map->setSelectedBranches({first});
        map->publicCreateChildrenOfType(2, QString("A1"), false);
        map->removeAllSelectedGraphics();
        settle();
    }
    QMenu *rightClick(Point point)
    {
        // Must run before menuForEvent; it is the step the tests show changing the selection.
        TWCContextMenuController::prepareForEvent(point, *view);
        // Replacing the stored menu deletes the one from the previous right-click.
        menu.reset(TWCContextMenuController::menuForEvent(point, *view, nullptr));
        return menu.get();
    }
    QStringList selectedTexts() const
    {
        QStringList texts;
        for (TWMapBranch *branch : map->selectedBranches())
            texts << branch->enclosedTextArea()->text().string();
        // Sorted so comparisons do not depend on the order of the selection.
        texts.sort();
        return texts;
    }
    Point emptyPoint() const
    {
        const Rect all = map->getBoundingDrawingRectForAllGraphics();
        // 200 units beyond the far corner of all graphics, where no graphic lies.
        return Point(all.maxX() + 200, all.maxY() + 200);
    }

    TWDocument *document = nullptr;
    TWMap *map = nullptr;
    TWGraphicView *view = nullptr;
    std::shared_ptr<TWMapBranch> first;
    std::unique_ptr<QMenu> menu;
};

TEST_F(ContextMenuTest, EmptyCanvasClearsTheSelectionAndAddsABranchWhereClicked)
{
    map->setSelectedBranches({first});
    const Point point = emptyPoint();
    QMenu *m = rightClick(point);
    ASSERT_NE(m, nullptr);
    // A right-click on empty canvas clears the selection.
    EXPECT_TRUE(map->selectedGraphics().isEmpty());
    EXPECT_EQ(titles(m), QStringList({"Add Branch", "Auto Arrange", "Style", "View Options"}));
    const TWMap::BranchList before = map->root()->children();
    itemAt(m, "Add Branch/Oval Branch")->trigger();
    settle();
    ASSERT_EQ(map->root()->countOfChildren(), before.size() + 1);
    std::shared_ptr<TWMapBranch> added;
    // The new branch is the only child that was absent before the item was triggered.
    for (const std::shared_ptr<TWMapBranch> &child : map->root()->children())
        if (!before.contains(child))
            added = child;
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->branchType(), TWCContextMenuController::OvalType);
    // Beside the click, not where new branches go by default.
    const Rect placed = added->mainGraphic()->bounds();
    // The new branch must lie within one branch height of the click point.
    EXPECT_NEAR(placed.x(), point.x, placed.height());
    EXPECT_NEAR(placed.y(), point.y, placed.height());
}

TEST_F(ContextMenuTest, ViewOptionsShowAndFlipTheCurrentMapsSettings)
{
    struct Case
    {
        const char *title;
        const char *key;
    };
    const Case cases[] = {{"Show Shadows", "showShadows"},
                          {"Show Link Lines", "showLinkLines"},
                          {"Show Outline Numbers", "showOutlineNumbers"},
                          {"Show Collapse Symbol", "showCollapseSign"}};
    for (const Case &c : cases) {
        // The current map value, which the item's check mark must mirror.
        const bool before = map->valueForKey(c.key).toBool();
        QAction *item = itemAt(rightClick(emptyPoint()), QString("View Options/") + c.title);
        ASSERT_NE(item, nullptr) << c.title;
        EXPECT_EQ(item->isChecked(), before) << c.title;
        item->trigger();
        EXPECT_EQ(map->valueForKey(c.key).toBool(), !before) << c.title;
        // A fresh menu is built, because the previous right-click's menu and its items are deleted
        // when menu is replaced.
        EXPECT_EQ(itemAt(rightClick(emptyPoint()), QString("View Options/") + c.title)->isChecked(),
                  !before)
            << c.title;
    }
}

TEST_F(ContextMenuTest, BranchMenuDisablesSiblingsOfTheRootAndHidingWithoutChildren)
{
    struct Case
    {
        const char *name;
        std::function<std::shared_ptr<TWMapBranch>()> branch;
        bool collapse;
        bool siblingEnabled;
        bool hideEnabled;
        bool hideChecked;
    };
    // The root cannot get siblings, the leaf B has no children to hide, and A has A1; the
    // collapsed case leaves A's children hidden for the check after the loop.
    const Case cases[] = {
        {"root", [&] { return map->root(); }, false, false, true, false},
        {"leaf", [&] { return map->root()->children().last(); }, false, true, false, false},
        {"expanded", [&] { return first; }, false, true, true, false},
        {"collapsed", [&] { return first; }, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<TWMapBranch> branch = c.branch();
        if (c.collapse)
            branch->setValueForKey(true, "childrenHidden");
        settle();
        QMenu *m = rightClick(centreOf(*branch->mainGraphic()));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(titles(m).mid(0, 6), QStringList({"Shape", "Style", "-", "Add Sibling Branch",
                                                    "Add Child Branch", "Delete Branch"}));
        EXPECT_EQ(itemAt(m, "Add Sibling Branch")->isEnabled(), c.siblingEnabled);
        EXPECT_EQ(itemAt(m, "Hide Children")->isEnabled(), c.hideEnabled);
        EXPECT_EQ(itemAt(m, "Hide Children")->isChecked(), c.hideChecked);
        ASSERT_NE(itemAt(m, "Style")->menu(), nullptr) << "the graphic styles' menu";
        EXPECT_FALSE(itemAt(m, "Style")->menu()->actions().isEmpty());
    }
    // The check mark's item flips the branch back.
    itemAt(menu.get(), "Hide Children")->trigger();
    EXPECT_FALSE(first->childrenHidden());
}

TEST_F(ContextMenuTest, ARightClickSelectsAnUnselectedBranchAloneAndKeepsALargerSelection)
{
    const std::shared_ptr<TWMapBranch> second = map->root()->children().last();
    struct Case
    {
        const char *name;
        QList<std::shared_ptr<TWMapBranch>> selectedBefore;
        std::shared_ptr<TWMapBranch> clicked;
        QStringList selectedAfter;
    };
    // An unselected branch becomes the only selection, a branch already selected keeps the whole
    // selection, and with nothing selected the clicked branch is selected.
    const Case cases[] = {
        {"unselected", {first}, second, {"B"}},
        {"part of the selection", {first, second}, second, {"A", "B"}},
        {"nothing selected", {}, first, {"A"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        map->setSelectedBranches(c.selectedBefore);
        rightClick(centreOf(*c.clicked->mainGraphic()));
        EXPECT_EQ(selectedTexts(), c.selectedAfter);
    }
    // Its operations then act on every selected branch.
    map->setSelectedBranches({first, second});
    QMenu *m = rightClick(centreOf(*second->mainGraphic()));
    const int a = first->countOfChildren(), b = second->countOfChildren();
    // One trigger adds a child to each of the two selected branches.
    itemAt(m, "Add Child Branch/Rectangle Branch")->trigger();
    EXPECT_EQ(first->countOfChildren(), a + 1);
    EXPECT_EQ(second->countOfChildren(), b + 1);
}

TEST_F(ContextMenuTest, AnAttachedGraphicOffersOrderingAndTheEditedTextItsEditorsMenu)
{
    // A graphic attached to A; its menu offers deleting and the ordering items, and the
    // right-click selects it.
    const std::shared_ptr<TWGraphic> box =
        first->publicCreateLinkedGraphicOfType(2, Size(40, 30), std::nullopt, QVariant());
    ASSERT_NE(box, nullptr);
    settle();
    QMenu *m = rightClick(centreOf(*box));
    EXPECT_EQ(titles(m), QStringList({"Delete Branch", "-", "Bring To Front", "Bring Forward",
                                      "Send To Back", "Send Back", "-", "Style"}));
    EXPECT_TRUE(map->isGraphicSelected(box.get()));

    const std::shared_ptr<TWGraphic> note =
        first->publicCreateLinkedGraphicOfType(8, Size(80, 30), std::nullopt, QVariant());
    // The second attached graphic must be a text area so that it can be edited.
    auto text = std::dynamic_pointer_cast<TWTextArea>(note);
    ASSERT_NE(text, nullptr);
    settle();
    view->startEditingTextArea(text);
    settle();
    ASSERT_EQ(view->editingTextArea(), text.get());
    // The selection is set while the text is being edited, and it must be unchanged after the
    // right-click on the edited text.
    map->setSelectedBranches({first});
    const QStringList before = selectedTexts();
    m = rightClick(centreOf(*text));
    ASSERT_NE(m, nullptr);
    EXPECT_FALSE(titles(m).contains("Add Sibling Branch"));
    EXPECT_FALSE(titles(m).contains("Bring To Front"));
    EXPECT_FALSE(m->actions().isEmpty()) << "the editor's own items";
    EXPECT_EQ(selectedTexts(), before);
}

// The palettes refresh after the right-click changed the selection; the
// open menu keeps its Style submenu through it, and a style chosen there
// goes to the selection.
TEST_F(ContextMenuTest, TheStyleSubmenuStaysThroughAPaletteRefreshAndItsStylesApply)
{
    const std::shared_ptr<TWGraphic> box =
        first->publicCreateLinkedGraphicOfType(2, Size(40, 30), std::nullopt, QVariant());
    const std::shared_ptr<TWMapBranch> second = map->root()->children().last();
    // A link line from A's main graphic to B's, giving a graphic that belongs to no branch.
    map->publicCreateLinkLineFromGraphic(first->mainGraphic(), second->mainGraphic(), Point(0, 0),
                                         true);
    ASSERT_TRUE(box && map->countOfLinkLines() == 1);
    const std::shared_ptr<TWGraphic> line = map->objectInLinkLinesAtIndex(0);
    settle();
    TWGraphicStyleController *styles =
        document->dockedPalettesController()->stylePalettes()->graphicController();

    struct Case
    {
        const char *what;
        std::shared_ptr<TWGraphic> clicked;
        std::function<QMenu *()> open;
    };
    const Case cases[] = {
        {"a branch", second->mainGraphic(),
         [&] { return rightClick(centreOf(*second->mainGraphic())); }},
        {"an attached graphic", box, [&] { return rightClick(centreOf(*box)); }},
        // A link line is a graphic of no branch's own: its menu is the graphics'.
        {"a link line", line,
         [&] {
             // menuForGraphic skips prepareForEvent, so the line is selected by hand.
             map->publicAddGraphicToSelection(line);
             menu.reset(TWCContextMenuController::menuForGraphic(*line, Point(0, 0), nullptr));
             return menu.get();
         }},
    };
    int applied = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        map->removeAllSelectedGraphics();
        settle();
        QMenu *m = c.open();
        ASSERT_NE(m, nullptr);
        ASSERT_NE(itemAt(m, "Style"), nullptr);
        // What follows the selection change: the inspector's refresh, then
        // the style palette's.
        document->graphicBindingController()->update();
        styles->update();
        settle();
        // Looked up again, because the refresh must not have removed the Style item from the open
        // menu.
        QAction *style = itemAt(m, "Style");
        ASSERT_NE(style, nullptr) << "the Style item left the open menu";
        ASSERT_NE(style->menu(), nullptr);
        std::shared_ptr<TWStyle> chosen;
        // Picks the first offered style that differs from the clicked graphic's current one, with
        // an absent style compared as an empty string, so the change can be seen.
        for (QAction *item : style->menu()->actions())
            if (const std::shared_ptr<TWStyle> offered = TWStyleView::styleOfAction(item);
                offered && offered->identifier() != c.clicked->styleID().value_or(QString())) {
                chosen = offered;
                item->trigger();
                break;
            }
        ASSERT_NE(chosen, nullptr) << "the Style submenu offers no other style";
        settle();
        EXPECT_EQ(c.clicked->styleID().value_or(QString()), chosen->identifier());
        ++applied;
    }
    // All three cases ran to their end.
    EXPECT_EQ(applied, 3);
}
