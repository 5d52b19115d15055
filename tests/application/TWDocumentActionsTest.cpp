/*
 * Checks a document's menu dispatcher. Validation sets each item's enabled state, title and check
 * mark from the selection and the default branch type, and opening a menu validates its actions.
 * The tests also cover tagged commands such as zoom steps, branch operations and layout modes, and
 * the naming of the Undo and Redo items. One long test reopens a saved document for each row,
 * performs a command through a menu, a canvas key, a palette, a drag or a panel, and expects
 * exactly one new undo step with that row's name. Others cover adding maps, revert, shortcuts of
 * disabled commands, the order of the menu bar and the find commands across documents.
 */
#include "TWMenuTestSupport.h"
#include "application/TWDDocument.h"
#include "application/TWTemplateSelectorPanelController.h"
#include "interface/ColorWell.h"
#include "interface/MenuBarKeys.h"
#include "palettes/TWDockedPalettesController.h"
#include "palettes/TWGraphicBindingController.h"
#include "palettes/TWGraphicStyleController.h"
#include "palettes/TWMapStyleController.h"
#include "palettes/TWPaletteMapping.h"
#include "palettes/TWStylePalettes.h"
#include "palettes/TWStyleView.h"
#include "platform/NumberField.h"

#include "canvas/TWFindController.h"
#include "canvas/TWFindPanel.h"
#include "graphics/TWTextArea.h"
#include "platform/UserDefaults.h"
#include "support/TWPreferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

namespace {

// The branch a validation case selects before validating: nothing, the root, or the one child made
// for the test.
enum class Selection { None, Root, Child };

// One row of expected validation: the selector and tag sent, the default graphic type set first,
// the selection, and the expected enabled state, title and check mark.
struct ValidationCase
{
    const char *selector;
    int tag;
    int defaultType;
    Selection selection;
    bool enabled;
    const char *title; // null: the title is left alone
    // 0 expects an unchecked item and 1 a checked one.
    int checked;       // -1: no check mark given
};

} // namespace

// Runs every row against one untitled document with a single child under the root. The default
// type and the selection are set afresh on each row, so no row depends on what an earlier row
// left.
TEST_F(MenuTest, ValidationGivesEnablingTitlesAndCheckMarks)
{
    // For branchOperations: tag 0, the title follows the default type: types 1 to 5 name their
    // branch, while types 6, 7 and 0 give a disabled plain "New Branch". Tags 1 and 2 are enabled
    // only when a branch below the root is selected, and tag 2 keeps its title either way.
    const ValidationCase cases[] = {
        {"branchOperations:", 0, 1, Selection::Root, true, "New Line Branch", -1},
        {"branchOperations:", 0, 2, Selection::Root, true, "New Rectangle Branch", -1},
        {"branchOperations:", 0, 3, Selection::Root, true, "New Oval Branch", -1},
        {"branchOperations:", 0, 4, Selection::Root, true, "New Image Branch", -1},
        {"branchOperations:", 0, 5, Selection::Root, true, "New FlexiBranch", -1},
        {"branchOperations:", 0, 6, Selection::Root, false, "New Branch", -1},
        {"branchOperations:", 0, 7, Selection::Root, false, "New Branch", -1},
        {"branchOperations:", 0, 0, Selection::None, false, "New Branch", -1},
        // Only the root's text selected.
        {"selectSiblings:", 0, 1, Selection::Root, false, nullptr, -1},
        {"deleteSelectedBranches:", 0, 1, Selection::Root, false, nullptr, -1},
        {"branchOperations:", 1, 1, Selection::Root, false, nullptr, -1},
        {"branchOperations:", 2, 1, Selection::Root, false, "New Sibling Branch", -1},
        {"selectDescendants:", 0, 1, Selection::Root, true, nullptr, -1},
        // A branch below the root.
        {"selectSiblings:", 0, 1, Selection::Child, true, nullptr, -1},
        {"deleteSelectedBranches:", 0, 1, Selection::Child, true, nullptr, -1},
        {"branchOperations:", 1, 1, Selection::Child, true, nullptr, -1},
        {"branchOperations:", 2, 1, Selection::Child, true, "New Sibling Branch", -1},
        // Nothing selected.
        {"selectDescendants:", 0, 1, Selection::None, false, nullptr, -1},
        {"selectSiblings:", 0, 1, Selection::None, false, nullptr, -1},
        {"branchOperations:", 1, 1, Selection::None, false, nullptr, -1},
        // The default type's item carries the check mark.
        {"setDefaultGraphicType:", 3, 3, Selection::None, true, nullptr, 1},
        {"setDefaultGraphicType:", 2, 3, Selection::None, true, nullptr, 0},
        {"toggleContinuousSpellCheck:", 0, 1, Selection::None, true, nullptr, 0},
        {"spellingType:", 0, 1, Selection::None, true, nullptr, 1},
        {"spellingType:", 1, 1, Selection::None, true, nullptr, 0},
        // Withdrawn operations are disabled items, whatever is selected.
        {"attachGraphic:", 0, 1, Selection::Child, false, nullptr, -1},
        {"attachGraphic:", 3, 1, Selection::Child, false, nullptr, -1},
        {"attachGraphic:", 2, 1, Selection::None, false, nullptr, -1},
        {"sendGraphic:", 1, 1, Selection::Child, false, nullptr, -1},
        // Find and spelling work whatever is selected.
        {"search:", 0, 1, Selection::Child, true, nullptr, -1},
        {"checkSpelling:", 0, 1, Selection::None, true, nullptr, -1},
        {"performFindPanelAction:", 2, 1, Selection::None, true, nullptr, -1},
        // The theme panels follow the standard rule.
        {"chooseTheme:", 0, 1, Selection::Child, true, nullptr, -1},
        {"saveTheme:", 0, 1, Selection::None, true, nullptr, -1},
        // The standard rules: an untitled document has nothing to revert to.
        {"revertDocumentToSaved:", 0, 1, Selection::None, false, nullptr, -1},
        {"zoomIn:", 0, 1, Selection::None, true, nullptr, -1},
        {"noSuchCommand:", 0, 1, Selection::None, false, nullptr, -1},
    };
    TWDocument *document = untitled();
    TWMap &map = mapOf(document);
    const auto child = addChild(map, QStringLiteral("child"));
    ASSERT_TRUE(child);
    // Continuous spell checking is turned off, so the toggleContinuousSpellCheck: row expects an
    // unchecked item.
    map.setContinuousSpellCheck(false);
    for (const ValidationCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 tag %2 type %3 selection %4")
                         .arg(QLatin1String(c.selector))
                         .arg(c.tag)
                         .arg(c.defaultType)
                         .arg(int(c.selection))
                         .toStdString());
        // Set before validating, so the branchOperations: title reflects this row's type.
        document->mapsDocument()->setGraphicClassIdentifier(c.defaultType);
        // Selection::None passes null, which leaves nothing selected.
        selectOnly(map, c.selection == Selection::Root    ? map.root()
                        : c.selection == Selection::Child ? child
                                                          : nullptr);
        TWMenuItem item;
        item.selector = QString::fromLatin1(c.selector);
        item.tag = c.tag;
        EXPECT_EQ(document->menuDispatcher()->validateItem(item), c.enabled);
        // A null expected title means validation must leave the title unset, not just unchanged.
        if (c.title)
            EXPECT_EQ(item.title.value_or(QString()), QString::fromUtf8(c.title));
        else
            EXPECT_FALSE(item.title.has_value());
        if (c.checked >= 0)
            EXPECT_EQ(item.checked, std::optional<bool>(c.checked == 1));
        else
            EXPECT_FALSE(item.checked.has_value());
    }
}

// Emitting aboutToShow on the menu that holds an action validates that menu's items, so texts,
// enabled states and check marks change without calling the dispatcher directly.
TEST_F(MenuTest, AMenuIsValidatedWhenItOpens)
{
    TWDocument *document = untitled();
    // With default type 3 and the root selected, the new-branch item reads "New Oval Branch" and
    // the sibling item is disabled.
    document->mapsDocument()->setGraphicClassIdentifier(3);
    selectOnly(mapOf(document), mapOf(document).root());
    TWMenuDispatcher *dispatcher = document->menuDispatcher();
    QAction *newBranch = dispatcher->actionFor(QStringLiteral("branchOperations:"), 0);
    QAction *sibling = dispatcher->actionFor(QStringLiteral("branchOperations:"), 2);
    QAction *oval = dispatcher->actionFor(QStringLiteral("setDefaultGraphicType:"), 3);
    QAction *line = dispatcher->actionFor(QStringLiteral("setDefaultGraphicType:"), 1);
    ASSERT_TRUE(newBranch && sibling && oval && line);
    emit menuHolding(document, newBranch)->aboutToShow();
    EXPECT_EQ(newBranch->text(), QStringLiteral("New Oval Branch"));
    EXPECT_TRUE(newBranch->isEnabled());
    EXPECT_FALSE(sibling->isEnabled());
    emit menuHolding(document, oval)->aboutToShow();
    EXPECT_TRUE(oval->isChecked());
    EXPECT_FALSE(line->isChecked());

    // Choosing an item runs its command with the item's tag.
    line->trigger();
    // The item's tag 1 becomes the default type.
    EXPECT_EQ(document->mapsDocument()->graphicClassIdentifier(), 1);
    // Showing the menu validates it again, so the check mark moves to the line item and the
    // new-branch title follows the new type.
    emit menuHolding(document, oval)->aboutToShow();
    EXPECT_TRUE(line->isChecked());
    EXPECT_FALSE(oval->isChecked());
    emit menuHolding(document, newBranch)->aboutToShow();
    EXPECT_EQ(newBranch->text(), QStringLiteral("New Line Branch"));
}

// nextZoomStep moves to the next step above or below the zoom, held at the ends. For example, 37
// lies between 25 and 50, so it gives 50 in and 25 out. 100 is itself a step and gives 110 or 90.
// 500 is above the top step, 400, and gives 400 both ways. 12 is below 25 and gives 25 both ways.
TEST_F(MenuTest, ZoomStepsGoToTheNextStepOrTheEnds)
{
    struct Case
    {
        float zoom, in, out;
    };
    const Case cases[] = {
        {100, 110, 90}, {37, 50, 25}, {400, 400, 300}, {500, 400, 400},
        {12, 25, 25},   {25, 50, 25}, {110, 125, 100},
    };
    TWDocument *document = untitled();
    TWMap &map = mapOf(document);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zoom);
        EXPECT_EQ(TWDocument::nextZoomStep(c.zoom, true), c.in);
        EXPECT_EQ(TWDocument::nextZoomStep(c.zoom, false), c.out);
        // The commands change the current map's zoom.
        map.setZoomAmount(c.zoom);
        ASSERT_TRUE(send(document, QStringLiteral("zoomIn:")));
        EXPECT_EQ(map.zoomAmount(), c.in);
        map.setZoomAmount(c.zoom);
        ASSERT_TRUE(send(document, QStringLiteral("zoomOut:")));
        EXPECT_EQ(map.zoomAmount(), c.out);
    }
}

// Tag 150 sets that percentage, and tag 0 fits the map, giving the same zoom as zoomToFit().
TEST_F(MenuTest, TheZoomMenuSetsItsTagOrFits)
{
    TWDocument *document = untitled();
    show(document);
    TWMap &map = mapOf(document);
    ASSERT_TRUE(send(document, QStringLiteral("zoomMenuItemClicked:"), 150));
    EXPECT_EQ(map.zoomAmount(), 150);
    document->zoomToFit();
    const float fitted = map.zoomAmount();
    // The fitted zoom must differ from 150, or the tag-0 check would show no change.
    ASSERT_NE(fitted, 150);
    map.setZoomAmount(150);
    ASSERT_TRUE(send(document, QStringLiteral("zoomMenuItemClicked:"), 0));
    EXPECT_EQ(map.zoomAmount(), fitted);
    // The pop-up's items are the same steps.
    QStringList titles;
    for (QAction *a : document->zoomMenu()->actions())
        if (!a->isSeparator())
            titles << a->text();
    // There is one non-separator item more than zoomSteps() holds, and the last reads "400 %".
    EXPECT_EQ(titles.size(), TWDocument::zoomSteps().size() + 1);
    EXPECT_EQ(titles.last(), QStringLiteral("400 %"));
}

// Sends branch commands to the current map. branchOperations: tag 2 adds a sibling and tag 1
// deletes. The first-level command adds under the root. Deleting the root and a withdrawn attach
// command are both refused. setPageLayoutViewMode: turns page frames on for tags 1 and 7 and off
// for 0.
TEST_F(MenuTest, BranchCommandsWorkOnTheCurrentMap)
{
    TWDocument *document = untitled();
    TWMap &map = mapOf(document);
    const auto child = addChild(map, QStringLiteral("child"));
    // Counts only the root's direct children.
    const auto count = [&map] { return map.root()->children().size(); };
    ASSERT_EQ(count(), 1);

    selectOnly(map, child);
    ASSERT_TRUE(send(document, QStringLiteral("branchOperations:"), 2));
    EXPECT_EQ(count(), 2);
    selectOnly(map, child);
    // The child is selected again, so the delete acts on it whatever the sibling command left
    // selected.
    ASSERT_TRUE(send(document, QStringLiteral("branchOperations:"), 1));
    EXPECT_EQ(count(), 1);
    // First-level: the new branch hangs from the root whatever was selected.
    selectOnly(map, map.root()->children().first());
    ASSERT_TRUE(send(document, QStringLiteral("addNewDefaultFirstLevelGraphic:")));
    EXPECT_EQ(count(), 2);
    // The root cannot be deleted: the command is refused, the map unchanged.
    selectOnly(map, map.root());
    EXPECT_FALSE(send(document, QStringLiteral("deleteSelectedBranches:")));
    EXPECT_EQ(count(), 2);
    // A withdrawn command is refused, never thrown.
    selectOnly(map, child);
    EXPECT_FALSE(send(document, QStringLiteral("attachGraphic:"), 2));

    ASSERT_TRUE(send(document, QStringLiteral("setDefaultGraphicType:"), 5));
    EXPECT_EQ(document->mapsDocument()->graphicClassIdentifier(), 5);
    ASSERT_TRUE(send(document, QStringLiteral("setPageLayoutViewMode:"), 1));
    EXPECT_TRUE(document->mapsDocument()->showPageFrames());
    ASSERT_TRUE(send(document, QStringLiteral("setPageLayoutViewMode:"), 7));
    EXPECT_TRUE(document->mapsDocument()->showPageFrames());
    ASSERT_TRUE(send(document, QStringLiteral("setPageLayoutViewMode:"), 0));
    EXPECT_FALSE(document->mapsDocument()->showPageFrames());

    selectOnly(map, child);
    ASSERT_TRUE(send(document, QStringLiteral("selectSiblings:")));
    // More than one selected shows that the siblings were added to the selected child.
    EXPECT_GT(map.countOfSelectedGraphics(), 1);
    selectOnly(map, map.root());
    ASSERT_TRUE(send(document, QStringLiteral("selectDescendants:")));
    EXPECT_GT(map.countOfSelectedGraphics(), 1);
}

// The document's own validateMenuItem gives a disabled plain "Undo" with nothing to undo, and
// "Undo <name>" once a step exists. The dispatcher's actions then undo and redo the step, and the
// redo item carries the same name.
TEST_F(MenuTest, UndoAndRedoItemsNameTheStep)
{
    TWDocument *document = untitled();
    TWMap &map = mapOf(document);
    settle();
    // The document's own answer, for when the canvas does not take undo.
    TWMenuItem undoItem;
    undoItem.selector = QStringLiteral("undo:");
    EXPECT_FALSE(document->validateMenuItem(undoItem));
    EXPECT_EQ(undoItem.title, std::optional<QString>(QStringLiteral("Undo")));
    addChild(map, QStringLiteral("kept"));
    settle();
    // The step name is read rather than written out, so both titles are checked against whatever
    // name adding a child records.
    const QString name = document->undoManager()->undoActionName();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_TRUE(document->validateMenuItem(undoItem));
    EXPECT_EQ(undoItem.title, std::optional<QString>(QStringLiteral("Undo ") + name));

    TWMenuDispatcher *dispatcher = document->menuDispatcher();
    QAction *undo = dispatcher->actionFor(QStringLiteral("undo:"));
    QAction *redo = dispatcher->actionFor(QStringLiteral("redo:"));
    ASSERT_TRUE(undo && redo);
    EXPECT_FALSE(dispatcher->validate(redo));
    ASSERT_TRUE(dispatcher->validate(undo));
    undo->trigger();
    settle();
    EXPECT_TRUE(map.root()->children().isEmpty());
    EXPECT_TRUE(dispatcher->validate(redo));
    EXPECT_EQ(redo->text(), QStringLiteral("Redo ") + name);
    redo->trigger();
    settle();
    EXPECT_EQ(map.root()->children().size(), 1);
}

// Every command a user can undo names its step, as the Undo item then shows
// it: from the menus, the keys, the palettes, drags on the canvas and the
// panels. Each row starts from the same saved document.
TEST_F(MenuTest, EveryCommandNamesItsStep)
{
    // Keeps the templates panel from showing when the Add Map row creates a map.
    defaults.setBool(false, TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
    const QString path = dir.filePath(QStringLiteral("names.tweb"));
    {
        // Builds the starting document once: three root children, Delta made under Alpha with type
        // -1, and Beta changed to type 2. It is then saved and closed clean, so every row reopens
        // the same state.
        TWDocument *made = untitled();
        TWMap &map = mapOf(made);
        for (const char *label : {"Alpha", "Beta", "Gamma"})
            ASSERT_TRUE(addChild(map, QString::fromLatin1(label)));
        selectOnly(map, map.root()->children().first());
        ASSERT_EQ(map.publicCreateChildrenOfType(-1, QStringLiteral("Delta"), false).size(), 1);
        // A shape with a fill and corners for the palettes that set them.
        map.root()->children().at(1)->changeToBranchType(2);
        ASSERT_EQ(made->writeToFile(path), TWFileIO::SaveSucceeded);
        made->clearChangeCount();
        made->close();
        settle();
    }
    // Reassigned to each row's freshly opened document. The lambdas below capture it by reference,
    // so they act on the current row's document.
    TWDocument *d = nullptr;
    // map(), branch(), alpha() and beta() look their targets up on every call, because each row
    // opens a new copy of the file.
    const auto map = [&]() -> TWMap & { return mapOf(d); };
    const auto branch = [&](int i) { return map().root()->children().at(i); };
    const auto alpha = [&] { return branch(0); };
    const auto beta = [&] { return branch(1); };
    // The branch's shape picked, as a click on it picks it for the palettes.
    const auto pickShape = [&](const std::shared_ptr<TWMapBranch> &b) {
        map().removeAllSelectedGraphics();
        map().publicAddGraphicToSelection(b->mainGraphic());
        // The binding controller is updated straight away, so the palettes reflect the new
        // selection before the row acts.
        d->graphicBindingController()->update();
        settle();
    };
    // Returns an action that selects Alpha. If the dispatcher has an action for the selector and
    // tag, it checks that the action validates and triggers it; otherwise it sends the selector.
    // The returned lambda copies selector and tag and takes the rest by reference.
    const auto menu = [&](const char *selector, int tag = 0) {
        return [&, selector, tag] {
            selectOnly(map(), alpha());
            QAction *item = d->menuDispatcher()->actionFor(QString::fromLatin1(selector), tag);
            if (item) {
                ASSERT_TRUE(d->menuDispatcher()->validate(item)) << selector;
                item->trigger();
            } else {
                ASSERT_TRUE(send(d, QString::fromLatin1(selector), tag)) << selector;
            }
        };
    };
    // Returns an action that selects Alpha and types the key, with its modifiers, on the graphic
    // view.
    const auto keyOnCanvas = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = {}) {
        return [&, k, modifiers] {
            selectOnly(map(), alpha());
            QTest::keyClick(d->graphicView(), k, modifiers);
        };
    };
    // Looks up a docked palette by id and records a failure when none is found. Callers use the
    // result directly.
    const auto palette = [&](const QString &id) {
        QWidget *view = d->dockedPalettesController()->paletteView(id);
        EXPECT_TRUE(view) << id.toStdString();
        return view;
    };
    // Returns an action that picks Beta's shape and clicks the palette check box with the given
    // text. It fails if the box is missing or disabled.
    const auto box = [&](const QString &id, const char *title) {
        return [&, id, title] {
            pickShape(beta());
            QCheckBox *found = nullptr;
            for (QCheckBox *b : palette(id)->findChildren<QCheckBox *>())
                if (b->text() == QString::fromLatin1(title))
                    found = b;
            ASSERT_TRUE(found) << title;
            ASSERT_TRUE(found->isEnabled()) << title;
            found->click();
        };
    };
    // Returns an action that picks Beta's shape and moves the pop-up at the given index to another
    // entry: 1 if it is on 2, otherwise 2, so the value always changes. activated is emitted by
    // hand because setCurrentIndex alone does not emit it.
    const auto popUp = [&](const QString &id, int at) {
        return [&, id, at] {
            pickShape(beta());
            auto *choice = palette(id)->findChildren<QComboBox *>().value(at);
            ASSERT_TRUE(choice);
            const int other = choice->currentIndex() == 2 ? 1 : 2;
            choice->setCurrentIndex(other);
            emit choice->activated(other);
        };
    };
    // Returns an action that focuses the NumberField named key, types 7 over its selected text and
    // presses Return.
    const auto number = [&](const QString &id, const char *key) {
        return [&, id, key] {
            pickShape(beta());
            auto *field = palette(id)->findChild<NumberField *>(QString::fromLatin1(key));
            ASSERT_TRUE(field);
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, QStringLiteral("7"));
            QTest::keyClick(field, Qt::Key_Return);
        };
    };
    // Returns an action that picks Beta's shape and chooses a fixed red in the palette's colour
    // well at the given index.
    const auto well = [&](const QString &id, int at) {
        return [&, id, at] {
            pickShape(beta());
            auto *colour = palette(id)->findChildren<ColorWell *>().value(at);
            ASSERT_TRUE(colour);
            colour->chooseColor(Color::colorWithDeviceRed(0.8, 0.1, 0.1, 1.0));
        };
    };
    // The first style of a style menu that is not the one in use.
    const auto styleFromMenu = [&](TWStyleController *controller) {
        ASSERT_TRUE(controller);
        for (QAction *action : controller->styleMenu()->actions())
            if (TWStyleView::styleOfAction(action) && !action->isChecked()) {
                action->trigger();
                return;
            }
        ADD_FAILURE() << "no style to choose";
    };
    // A drag on the canvas from a branch's shape by the offset, as the
    // window system delivers it.
    const auto drag = [&](const std::shared_ptr<TWMapBranch> &from, QPoint by) {
        // The press point is the centre of the shape's bounds, converted from map coordinates to
        // the viewport and then to the window, because the mouse events below are given in window
        // coordinates.
        QWidget *window = d->documentWindow();
        const Rect b = from->mainGraphic()->bounds();
        const QPoint start = d->graphicView()->viewport()->mapTo(
            window, d->graphicView()
                        ->viewportRectFromMap(Rect(b.midX(), b.midY(), 0, 0))
                        .topLeft()
                        .toPoint());
        QWindow *handle = window->windowHandle();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // Four moves of a quarter of the offset each, so the last lands on start + by. For
        // example, by (0, 120) passes through 30, 60, 90 and 120.
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(handle, start + by * i / 4);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + by);
    };
    using namespace TWPaletteIDs;
    // Each row gives the command it stands for, the action that performs it, and the undo step
    // name expected.
    const struct
    {
        const char *command;
        std::function<void()> act;
        const char *step;
    } rows[] = {
        // The menus.
        {"Map > New Branch", menu("addNewDefaultGraphic:"), "New Branch"},
        {"Map > New First-Level Branch", menu("addNewDefaultFirstLevelGraphic:"), "New Branch"},
        {"Edit > Delete", menu("deleteSelectedBranches:"), "Delete Branches"},
        {"Edit > Cut", menu("cut:"), "Cut"},
        {"Edit > Paste",
         [&] {
             // The row expects one step in total, so copy must add none and only the paste is
             // counted.
             menu("copy:")();
             menu("paste:")();
         },
         "Paste"},
        {"Map > Attach > Rectangle", menu("doAttachRectangle:"), "Attach Rectangle"},
        {"Map > Attach > Oval", menu("doAttachOval:"), "Attach Oval"},
        {"Map > Attach > Text", menu("doAttachText:"), "Attach Text"},
        {"Map > Branch Type > Oval", menu("doChangeBranchType:", 3), "Change branch type"},
        {"Map > Auto-arrange Tree", menu("autoArrangeTree:"), "Auto-arrange Tree"},
        {"Map > Auto-arrange Branch", menu("autoArrangeSelectedBranch:"), "Auto-arrange Branch"},
        {"Map > Hide Children", menu("toggleHideChildren:"), "Show/Hide Children"},
        {"Format > Align Left", menu("alignTWTextLeft:"), "Align Left"},
        {"Format > Align Right", menu("alignTWTextRight:"), "Align Right"},
        {"Format > Center", menu("alignTWTextCenter:"), "Center"},
        {"Format > Bigger", menu("increaseFontSize:"), "Set Font"},
        {"Format > Smaller", menu("decreaseFontSize:"), "Set Font"},
        {"View > Outline Numbers", menu("doDisplayOutlineNumbers:"),
         "Change displaying outline numbering setting"},
        {"Map > Add Map", menu("addMap:"), "Create New Mind Map"},
        {"Map > Duplicate Map", menu("duplicateCurrentMap:"), "Duplicate Map"},
        {"Map > New Map from Branch", menu("createNewMapFromSelectedBranch:"),
         "New Map from Branch"},
        {"View > Page Frames", menu("togglePageFrames:"), "Show/hide page frames"},
        // The keys on the canvas.
        {"Tab", keyOnCanvas(Qt::Key_Tab), "New Branch"},
        {"Shift+Tab", keyOnCanvas(Qt::Key_Backtab, Qt::ShiftModifier), "New Sibling Branch"},
        {"Delete", keyOnCanvas(Qt::Key_Delete), "Delete"},
        {"Ctrl+Right", keyOnCanvas(Qt::Key_Right, Qt::ControlModifier), "Nudge"},
        // The palettes.
        {"Branch > Shape", popUp(BranchMain, 0), "Change branch type"},
        {"Branch > Connection Line", popUp(BranchMain, 1), "Set Graphic Line Style"},
        {"Branch > Boundary", box(BranchMain, "Boundary"), "Add boundary"},
        {"Branch > Check Box", box(BranchMain, "Check Box"), "Add checkbox"},
        {"Branch > Hide Children's Numbers", box(BranchMain, "Hide Children's Numbers"),
         "Show/Hide Children Outline Numbers"},
        {"Branch > Restart Children's Numbers", box(BranchMain, "Restart Children's Numbers"),
         "Reset Children Outline Numbers"},
        {"Branch > Own Numbering for Children", box(BranchMain, "Own Numbering for Children"),
         "Outline format setting change"},
        {"Fill > Inherit Fill", box(GeneralFill, "Inherit Fill"), "Set Inherits Fill Color"},
        {"Fill > Fill", box(GeneralFill, "Fill"), "Set Draws Fill"},
        {"Fill > Color", well(GeneralFill, 0), "Set Fill Color"},
        {"Line > Inherit Line", box(GeneralLine, "Inherit Line"), "Set Inherits Line Color"},
        {"Line > Line", box(GeneralLine, "Line"), "Set Draws Line"},
        {"Line > Color", well(GeneralLine, 0), "Set Line Color"},
        {"Line > Width", number(GeneralLine, "strokeWidth"), "Set Line Width"},
        {"Line > Style", popUp(GeneralLine, 0), "Set Line Style"},
        {"Shadow > Inherit Shadow", box(GeneralShadow, "Inherit Shadow"), "Set Inherits Shadow"},
        {"Shadow > Shadow", box(GeneralShadow, "Shadow"), "Set Draws Shadow"},
        {"Shadow > Color", well(GeneralShadow, 0), "Set Shadow Color"},
        {"Shadow > Blur", number(GeneralShadow, "shadowBlurRadius"), "Set Shadow Blur"},
        {"Corner > Corners", popUp(GeneralCorner, 0), "Set Rounded Rectangle Corners"},
        {"Corner > Amount", number(GeneralCorner, "cornerAmount"), "Set Rectangle Corner Radius"},
        {"Text > Maximum Width", number(GeneralText, "textMaxWidth"), "Set Width Constraint"},
        {"View Options > Link Lines", box(MapViewOptions, "Link Lines"), "Show/hide link lines"},
        {"Outline Numbering > Show Outline Numbers",
         box(MapOutlineNumbering, "Show Outline Numbers"),
         "Change displaying outline numbering setting"},
        {"Map Style", [&] { styleFromMenu(d->dockedPalettesController()->stylePalettes()->mapController()); },
         "Graphic Style"},
        {"Graphic Style",
         [&] {
             pickShape(alpha());
             styleFromMenu(d->dockedPalettesController()->stylePalettes()->graphicController());
         },
         "Graphic Style"},
        // Drags on the canvas.
        {"a branch dragged", [&] { drag(branch(2), QPoint(0, 120)); }, "Move Graphic"},
        // Panels.
        {"Find > Replace All",
         [&] {
             // The shared find controller works on the document made active here, replacing Beta
             // with Bravo. Response 0 answers any alert that replaceAll shows.
             TWFindController &finder = TWFindController::shared();
             app->setCurrentlyActiveDocument(d);
             finder.setFindString(QStringLiteral("Beta"));
             finder.setReplaceString(QStringLiteral("Bravo"));
             alerts.queueAlertResponse(0);
             ASSERT_TRUE(finder.replaceAll());
         },
         "Replace All"},
        {"Document Properties > Author",
         [&] {
             auto *panel = static_cast<TWDDocument *>(d)->documentPropertiesPanel();
             auto *author = panel->findChild<QLineEdit *>(QStringLiteral("creator"));
             ASSERT_TRUE(author);
             author->setText(QStringLiteral("Ann"));
             // editingFinished is emitted by hand because setText alone does not emit it.
             emit author->editingFinished();
         },
         "Update document meta-data"},
        {"Document Properties > Comments",
         [&] {
             auto *panel = static_cast<TWDDocument *>(d)->documentPropertiesPanel();
             auto *comments = panel->findChild<QPlainTextEdit *>(QStringLiteral("comments"));
             ASSERT_TRUE(comments);
             // Only the text is set here, and the row still expects a metadata step.
             comments->setPlainText(QStringLiteral("Read first"));
         },
         "Update document meta-data"},
    };
    // Each row reopens the saved file, runs its action and closes the event group. It then expects
    // exactly one new step, whose name also titles the Undo item. Finally the document is marked
    // clean and closed, so the next open starts from the file again.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.command);
        d = open(path);
        ASSERT_TRUE(d);
        show(d);
        UndoManager &undo = *d->undoManager();
        const int before = undo.undoStepCount();
        row.act();
        settle();
        // The group is closed before counting, so the step the action began is included in
        // undoStepCount().
        undo.closeEventGroup();
        EXPECT_EQ(undo.undoStepCount(), before + 1);
        EXPECT_EQ(undo.undoActionName().toStdString(), row.step);
        QAction *undoItem = d->menuDispatcher()->actionFor(QStringLiteral("undo:"));
        ASSERT_TRUE(undoItem);
        // Text editing on the canvas is ended before the Undo item is validated.
        d->graphicView()->endEditingTextArea();
        d->menuDispatcher()->validate(undoItem);
        EXPECT_EQ(undoItem->text().toStdString(), "Undo " + std::string(row.step));
        d->clearChangeCount();
        d->close();
        settle();
    }
}

// Both addMap: and addMapFromTemplate: append one empty map and make it current, even when the
// template chooser is cancelled. The zero-delay timer cancels the shared chooser once control
// returns to the event loop during the send.
TEST_F(MenuTest, AddingAMapAppendsABlankMapAndMakesItCurrent)
{
    defaults.setBool(false, TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
    TWDocument *document = untitled();
    TWMapsDoc *maps = document->mapsDocument();
    const auto first = maps->currentMap();
    for (const char *selector : {"addMap:", "addMapFromTemplate:"}) {
        SCOPED_TRACE(selector);
        const int before = maps->countOfMaps();
        // The chooser, cancelled, still ends in a blank map.
        QTimer::singleShot(0, [] {
            TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController().cancel();
        });
        ASSERT_TRUE(send(document, QString::fromLatin1(selector)));
        ASSERT_EQ(maps->countOfMaps(), before + 1);
        // The new map's index equals the old count, so it is the last map.
        EXPECT_EQ(maps->currentMapNumber(), before);
        EXPECT_NE(maps->currentMap(), first);
        EXPECT_EQ(maps->currentMap()->root()->children().size(), 0);
    }
}

// Reverting asks through an alert, which is answered 0 for Revert, and afterwards undo is empty
// and both the document and its window are unmodified. Revert then validates as disabled.
// clearChangeCount: alone also marks an edited document clean.
TEST_F(MenuTest, RevertEmptiesUndoAndLeavesTheWindowClean)
{
    const QString path = savedDocument("menu-revert.tweb");
    TWDocument *document = open(path);
    ASSERT_NE(document, nullptr);
    show(document);
    TWMap &map = mapOf(document);
    addChild(map, QStringLiteral("gone"));
    settle();
    ASSERT_TRUE(document->isDocumentEdited());
    ASSERT_TRUE(document->documentWindow()->isWindowModified());
    // The map is flagged for a preview update, so the revert runs with that flag set.
    map.setNeedsUpdatePreviewImage(true);
    QAction *revert =
        document->menuDispatcher()->actionFor(QStringLiteral("revertDocumentToSaved:"));
    ASSERT_TRUE(revert);
    ASSERT_TRUE(document->menuDispatcher()->validate(revert));
    alerts.queueAlertResponse(0); // Revert
    revert->trigger();
    settle();
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(document->documentWindow()->isWindowModified());
    // A clean document has nothing to revert to.
    EXPECT_FALSE(document->menuDispatcher()->validate(revert));

    // clearChangeCount: marks an edited document clean.
    addChild(mapOf(document), QStringLiteral("again"));
    settle();
    ASSERT_TRUE(document->isDocumentEdited());
    ASSERT_TRUE(send(document, QStringLiteral("clearChangeCount:")));
    EXPECT_FALSE(document->isDocumentEdited());
}

// A shortcut must do nothing when its command is disabled at the moment of the key press, even
// though the action was enabled when last validated; the key press leaves the action disabled.
// With the command valid again, the same key runs it.
TEST_F(MenuTest, AShortcutOfADisabledCommandDoesNothing)
{
    TWDocument *document = untitled();
    show(document);
    QWidget *window = document->documentWindow();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    TWMap &map = mapOf(document);
    // The root's label is not being edited, so the key clicks reach the canvas commands.
    map.root()->enclosedTextArea()->setIsEditing(false);
    const auto child = addChild(map, QStringLiteral("one"));
    addChild(map, QStringLiteral("two"));
    QAction *siblings = document->menuDispatcher()->actionFor(QStringLiteral("selectSiblings:"));
    ASSERT_TRUE(siblings);
    // The checks below depend on selectSiblings: having Ctrl+Alt+A as its shortcut.
    ASSERT_EQ(siblings->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+A")));

    // The item was enabled when last shown; the root alone is selected now.
    selectOnly(map, child);
    ASSERT_TRUE(document->menuDispatcher()->validate(siblings));
    selectOnly(map, map.root());
    QTest::keyClick(document->graphicView(), Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    settle();
    // Only the root remains selected.
    EXPECT_EQ(map.countOfSelectedGraphics(), 1);
    EXPECT_FALSE(siblings->isEnabled());
    // A stale item triggered directly does nothing either.
    siblings->setEnabled(true);
    siblings->trigger();
    EXPECT_EQ(map.countOfSelectedGraphics(), 1);

    // Enabled, the same shortcut runs the command.
    selectOnly(map, child);
    QTest::keyClick(document->graphicView(), Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    settle();
    EXPECT_GT(map.countOfSelectedGraphics(), 1);
}

// Canvas commands from the dispatcher reach the canvas. delete: removes the selected child.
// doLayoutAssistanceMode: checks only the current mode's item. doChangeBranchType: with tag 2
// makes the branch type 2. The menu bar begins File, Edit, Map, Format, View.
TEST_F(MenuTest, TheMenuBarRoutesCanvasCommandsToTheCanvas)
{
    TWDocument *document = untitled();
    TWMenuDispatcher *dispatcher = document->menuDispatcher();
    // Every item of the bar names a command somebody on the chain may take;
    // the canvas's own items reach its router.
    QAction *del = dispatcher->actionFor(QStringLiteral("delete:"));
    ASSERT_TRUE(del);
    TWMap &map = mapOf(document);
    const auto child = addChild(map, QStringLiteral("doomed"));
    selectOnly(map, child);
    ASSERT_TRUE(dispatcher->validate(del));
    del->trigger();
    settle();
    EXPECT_TRUE(map.root()->children().isEmpty());
    // Tagged canvas items get their check marks and run with their tag.
    const int mode = map.layoutAssistanceMode();
    QAction *current = dispatcher->actionFor(QStringLiteral("doLayoutAssistanceMode:"), mode);
    // The other mode is 2 when the current one is 1, and 1 otherwise.
    QAction *other =
        dispatcher->actionFor(QStringLiteral("doLayoutAssistanceMode:"), mode == 1 ? 2 : 1);
    ASSERT_TRUE(current && other);
    emit menuHolding(document, current)->aboutToShow();
    EXPECT_TRUE(current->isChecked());
    EXPECT_FALSE(other->isChecked());
    const auto shaped = addChild(map, QStringLiteral("shaped"));
    selectOnly(map, shaped);
    QAction *rectangle = dispatcher->actionFor(QStringLiteral("doChangeBranchType:"), 2);
    ASSERT_TRUE(rectangle && dispatcher->validate(rectangle));
    rectangle->trigger();
    settle();
    EXPECT_EQ(shaped->branchType(), 2);
    // The window's bar: File, the document's menus, then the application's.
    QStringList titles;
    for (QAction *menu : document->documentWindow()->menuBar()->actions())
        titles << withoutMnemonic(menu->text());
    EXPECT_EQ(titles.mid(0, 5), (QStringList{"File", "Edit", "Map", "Format", "View"}));
}

// Opens the Map menu through the menu bar itself and checks that showing it validated the items.
// Default type 3 titles the item "New Oval Branch", and with the root selected, tags 1 and 2 are
// disabled.
TEST_F(MenuTest, OpeningAMenuFromTheBarShowsValidatedItems)
{
    TWDocument *document = untitled();
    show(document, QSize(900, 600));
    QWidget *window = document->documentWindow();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    TWMap &map = mapOf(document);
    map.root()->enclosedTextArea()->setIsEditing(false);
    addChild(map, QStringLiteral("First idea"));
    addChild(map, QStringLiteral("Second idea"));
    document->mapsDocument()->setGraphicClassIdentifier(3);
    selectOnly(map, map.root());
    settle();

    QMenuBar *bar = document->documentWindow()->menuBar();
    QAction *mapMenu = nullptr;
    for (QAction *a : bar->actions())
        if (withoutMnemonic(a->text()) == QLatin1String("Map"))
            mapMenu = a;
    ASSERT_TRUE(mapMenu && mapMenu->menu());
    bar->setActiveAction(mapMenu);
    // QTRY_VERIFY polls until the menu is visible or the default timeout runs out.
    QTRY_VERIFY(mapMenu->menu()->isVisible());
    settle();
    TWMenuDispatcher *dispatcher = document->menuDispatcher();
    EXPECT_EQ(dispatcher->actionFor(QStringLiteral("branchOperations:"), 0)->text(),
              QStringLiteral("New Oval Branch"));
    EXPECT_FALSE(dispatcher->actionFor(QStringLiteral("branchOperations:"), 1)->isEnabled());
    EXPECT_FALSE(dispatcher->actionFor(QStringLiteral("branchOperations:"), 2)->isEnabled());
    // Under a real X server the whole screen can be kept for a look.
    const QString shot = qEnvironmentVariable("THINKWEB_MENU_SCREENSHOT");
    // The whole screen is grabbed and saved to the path only when the variable is set and the
    // platform is xcb.
    if (!shot.isEmpty() && QGuiApplication::platformName() == QLatin1String("xcb"))
        EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(shot));
    // The open menu is closed before the test ends.
    mapMenu->menu()->close();
}

// A local find controller stands in as the shared one for this test. With FindScopeKey set to 3,
// the results come from both documents, the first document's then the second's. Find Next from
// result 0 moves to result 1, makes the second document active and starts editing its label.
TEST_F(MenuTest, FindCommandsSearchEveryOpenDocumentFromTheActiveOne)
{
    TWFindController controller;
    TWFindController::setShared(&controller);
    TWDocument *first = untitled();
    TWDocument *second = untitled();
    ASSERT_TRUE(addChild(mapOf(first), QStringLiteral("needle one")));
    ASSERT_TRUE(addChild(mapOf(second), QStringLiteral("needle two")));
    app->setCurrentlyActiveDocument(first);
    UserDefaults::standard().setInteger(3, QLatin1String(TWPreferences::FindScopeKey));

    EXPECT_TRUE(send(first, QStringLiteral("search:")));
    ASSERT_NE(controller.findPanel(), nullptr);
    EXPECT_TRUE(controller.findPanel()->isVisible());
    controller.setFindString(QStringLiteral("needle"));
    ASSERT_EQ(controller.findResults().size(), 2);
    EXPECT_EQ(controller.findResults().at(0).foundString(), "needle");
    EXPECT_EQ(controller.findResults().at(0).branch()->map(), &mapOf(first));
    EXPECT_EQ(controller.findResults().at(1).branch()->map(), &mapOf(second));

    // Find Next reaches the other document: its window comes forward and its
    // canvas edits the label.
    controller.setSelectionIndex(0);
    // Tag 2 of performFindPanelAction: moves the selection from index 0 to 1 here.
    EXPECT_TRUE(send(first, QStringLiteral("performFindPanelAction:"), 2));
    EXPECT_EQ(controller.selectionIndex(), 1);
    EXPECT_EQ(app->currentlyActiveDocument(), second);
    EXPECT_EQ(second->graphicView()->editingTextArea(),
              controller.findResults().at(1).textArea().get());
    controller.findPanel()->close();
    // The shared pointer is cleared so it no longer points at the local controller once this test
    // returns.
    TWFindController::setShared(nullptr);
}
