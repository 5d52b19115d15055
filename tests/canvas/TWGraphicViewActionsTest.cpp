/*
 * Exercises the canvas view's menu-action layer: how TWGraphicView validates items by selector and
 * tag, and what performing them does to the map, the preferences and the undo manager. The
 * CanvasActions fixture builds the root with children a and b and a grandchild leaf under a, and
 * empties the clipboard around each test. Its helpers select branches by their main shapes, write
 * a red PNG into the temporary directory, and ask the view for an item's state. Tests drive the
 * view directly, through performAction with a selector and tag, through the action router, or
 * through the QActions from menuActions. They call settle before reading an undo step's name.
 */
#include "CanvasTestSupport.h"
#include "graphics/TWImage.h"
#include "graphics/TWLine.h"
#include "canvas/SpellableTextView.h"
#include "model/TWMapDrawingServices.h"
#include "support/Font.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QRegularExpression>

using namespace CanvasTest;

namespace {

// Lays the map out by moving the root, so that the action runs an undo step.
class MovingDrawingServices : public TWMapDrawingStandIn
{
public:
    // Counts autoArrange calls, so a test can tell whether an arrange action reached these
    // services.
    int arranged = 0;
    void autoArrange(TWMap &map) override
    {
        ++arranged;
        // Moving the root by one point gives the arrange a change to record; the undo test later
        // checks that the root's x falls back by exactly 1.
        map.root()->moveBranchBy(1, 0, true);
    }
};

// Fixture whose tree gives a one child (leaf) and b none; the hide-children, label-commit and
// arrange cases depend on that shape.
class CanvasActions : public CanvasFixture
{
protected:
    CanvasActions()
    {
        // An empty clipboard keeps data left by another test from enabling paste items.
        QGuiApplication::clipboard()->clear();
        a = child(root, 100, "a");
        b = child(root, 300, "b");
        leaf = child(a, 120, "leaf", 700);
        settle();
        // Drops any alerts or beeps raised while building the tree, so each test counts only its
        // own.
        alerts.clear();
    }
    ~CanvasActions() override { QGuiApplication::clipboard()->clear(); }

    // Selects only the main shapes, appending each at the current end so selection order follows
    // the list; labels are never added.
    void selectShapes(const QList<std::shared_ptr<TWMapBranch>> &branches)
    {
        map->removeAllSelectedGraphics();
        for (const auto &x : branches)
            map->insertObjectInSelectedGraphicsAtIndex(x->mainGraphic(),
                                                       map->countOfSelectedGraphics());
    }
    // Writes a width×height solid red RGB32 image into tempDir. A failed save is reported as a
    // test failure, but the path is still returned.
    QString writePicture(const QString &name, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        // 72 dpi: a pixel is a point.
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        const QString path = tempDir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // A default QVariant stands for an untagged item; tagged items such as branch types pass their
    // number here.
    TWResponder::ItemState state(const char *selector, const QVariant &tag = {}) const
    {
        return view.validateMenuItem(QString::fromLatin1(selector), tag);
    }

    std::shared_ptr<TWMapBranch> a, b, leaf;
};

TEST_F(CanvasActions, ValidationEnablesItemsBySelection)
{
    // One row per check: how to select, which item to ask about, its tag, and whether it should
    // come back enabled.
    struct Case
    {
        const char *what;
        std::function<void()> select;
        const char *selector;
        QVariant tag;
        bool enabled;
    };
    // Copies the initializer_list into a QList captured by value, because the list's storage would
    // not outlive the returned closure.
    const auto only = [this](std::initializer_list<std::shared_ptr<TWMapBranch>> list) {
        return [this, branches = QList<std::shared_ptr<TWMapBranch>>(list)] { select(branches); };
    };
    const auto nothing = [this] { map->removeAllSelectedGraphics(); };
    const auto twoRectangles = [this] { selectShapes({a, b}); };
    // Turning b into type 1 before selecting gives a mixed selection; the rows show that every
    // type tag, including 2, is then enabled.
    const auto rectangleAndLine = [this] {
        b->changeToBranchType(1);
        selectShapes({a, b});
    };
    // clang-format off
    const Case cases[] = {
        {"root alone: no sibling", only({root}), "addSiblingBranch:", {}, false},
        {"root and a child: sibling", only({root, a}), "addSiblingBranch:", {}, true},
        {"nothing: no sibling", nothing, "addSiblingBranch:", {}, false},
        {"two rectangles: no rectangle", twoRectangles, "doChangeBranchType:", 2, false},
        {"two rectangles: line", twoRectangles, "doChangeBranchType:", 1, true},
        {"two rectangles: circle", twoRectangles, "doChangeBranchType:", 3, true},
        {"two rectangles: flexi", twoRectangles, "doChangeBranchType:", 5, true},
        {"two rectangles: other tags", twoRectangles, "doChangeBranchType:", 7, true},
        {"rectangle and line: line", rectangleAndLine, "doChangeBranchType:", 1, true},
        {"rectangle and line: rectangle", rectangleAndLine, "doChangeBranchType:", 2, true},
        {"rectangle and line: circle", rectangleAndLine, "doChangeBranchType:", 3, true},
        {"rectangle and line: flexi", rectangleAndLine, "doChangeBranchType:", 5, true},
        {"nothing: line", nothing, "doChangeBranchType:", 1, false},
        {"nothing: rectangle", nothing, "doChangeBranchType:", 2, false},
        {"nothing: circle", nothing, "doChangeBranchType:", 3, false},
        {"nothing: flexi", nothing, "doChangeBranchType:", 5, false},
        {"nothing: no bigger", nothing, "increaseFontSize:", {}, false},
        {"nothing: no smaller", nothing, "decreaseFontSize:", {}, false},
        {"a label: bigger", only({b}), "increaseFontSize:", {}, true},
        {"nothing: no attaching", nothing, "doAttachRectangle:", {}, false},
        {"a branch: attach", only({b}), "doAttachImage:", {}, true},
        {"nothing: no clearing", nothing, "clear:", {}, false},
        {"nothing: no alignment", nothing, "alignTWTextCenter:", {}, false},
        {"a label: align", only({b}), "alignTWTextLeft:", {}, true},
        {"a leaf: nothing to hide", only({b}), "toggleHideChildren:", {}, false},
        {"a parent: hide", only({b, a}), "toggleHideChildren:", {}, true},
        {"no attached graphics: no z-order", only({a}), "doBringToFront:", {}, false},
        {"a shape: natural size", [this] { selectShapes({a}); }, "makeNaturalSize:", {}, true},
        {"a line: no natural size", [this] { a->changeToBranchType(1); selectShapes({a}); },
         "makeNaturalSize:", {}, false},
        {"anything else", nothing, "selectAll:", {}, true},
    };
    // clang-format on
    for (const Case &c : cases) {
        // Reset both to type 2 before each row, because some selection closures change a branch's
        // type and the next row would inherit it.
        SCOPED_TRACE(c.what);
        a->changeToBranchType(2);
        b->changeToBranchType(2);
        c.select();
        // For two rectangles the rows show tag 2 disabled and the other tags enabled: changing to
        // the type every selected branch already has is refused.
        EXPECT_EQ(state(c.selector, c.tag).enabled, c.enabled);
        // The router asks the canvas about the actions it takes (no tag).
        if (c.tag.isNull()) {
            // Only untagged rows are compared, since the router's validateAction takes a selector
            // alone.
            EXPECT_EQ(view.actionRouter().validateAction(QString::fromLatin1(c.selector)),
                      c.enabled);
        }
    }
}

TEST_F(CanvasActions, ZOrderItemsFollowAttachedGraphics)
{
    // With no attached graphics on a, the z-order items are disabled.
    select({a});
    EXPECT_FALSE(state("doSendToBack:").enabled);
    // Attaching one graphic of type 2 with an empty size is enough to enable all four z-order
    // items.
    a->publicCreateLinkedGraphicOfType(2, Size(), std::nullopt, {});
    for (const char *selector :
         {"doBringToFront:", "doBringForward:", "doSendBack:", "doSendToBack:"})
        EXPECT_TRUE(state(selector).enabled) << selector;
}

TEST_F(CanvasActions, HideChildrenItemReadsShowAsSoonAsOneBranchHidesItsChildren)
{
    // Neither branch hides its children yet, so the item offers to hide them.
    select({a, b});
    EXPECT_EQ(state("toggleHideChildren:").title, QStringLiteral("Hide Children"));
    a->setChildrenHidden(true);
    // b is listed first, so the title turns to Show as soon as any selected branch hides children,
    // whatever its place in the selection.
    select({b, a});
    EXPECT_EQ(state("toggleHideChildren:").title, QStringLiteral("Show Children"));
    // With a hiding its children the toggle shows them; the undo step carries one name for either
    // direction.
    view.toggleHideChildren();
    EXPECT_FALSE(a->childrenHidden());
    settle();
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Show/Hide Children"));
}

TEST_F(CanvasActions, CheckMarksShowSettingsAndRetiredItemsStayDisabled)
{
    // The doBranchTypes items are disabled, but the check mark follows this preference: only tag 3
    // is checked.
    TWPreferences::setBranchType(3);
    for (int tag : {1, 3, 6}) {
        SCOPED_TRACE(tag);
        const auto s = state("doBranchTypes:", tag);
        EXPECT_FALSE(s.enabled);
        EXPECT_EQ(s.checked, tag == 3);
    }
    EXPECT_FALSE(state("doDisplayOutlineNumbersForToolbar:").enabled);
    // Performing them changes nothing and does not throw.
    view.performAction("doBranchTypes:", 2);
    view.performAction("doDisplayOutlineNumbersForToolbar:", {});
    EXPECT_EQ(TWPreferences::branchType(), 3);

    // The layout-assistance check mark follows the map's mode tag by tag, and performing a tag
    // sets the mode to it.
    map->setLayoutAssistanceMode(2);
    EXPECT_EQ(state("doLayoutAssistanceMode:", 2).checked, true);
    EXPECT_EQ(state("doLayoutAssistanceMode:", 3).checked, false);
    view.performAction("doLayoutAssistanceMode:", 1);
    EXPECT_EQ(map->layoutAssistanceMode(), 1);

    // Reads the current value first so the test holds whichever way the map starts.
    const bool numbers = map->showOutlineNumbers();
    EXPECT_EQ(state("doDisplayOutlineNumbers:").checked, numbers);
    view.doDisplayOutlineNumbers();
    EXPECT_EQ(map->showOutlineNumbers(), !numbers);

    // Running both values proves that each check mark tracks its preference and that each action
    // flips it.
    for (bool on : {true, false}) {
        TWPreferences::setSnapLines(on);
        TWPreferences::setContinuousSpellCheck(on);
        EXPECT_EQ(state("doSnapLinesMode:").checked, on);
        EXPECT_EQ(state("doCheckSpelling:").checked, on);
        view.doSnapLinesMode();
        view.doCheckSpelling();
        EXPECT_EQ(TWPreferences::snapLines(), !on);
        EXPECT_EQ(TWPreferences::continuousSpellCheck(), !on);
    }

    // A copied branch or graphic cannot be pasted into an attached graphic.
    EXPECT_TRUE(state("pasteToAttachedGraphic:").enabled);
    // setMimeData hands ownership of this object to the clipboard, so it is not deleted here.
    auto *copied = new QMimeData;
    // Data of the private branch type on the clipboard disables paste-to-attached-graphic.
    copied->setData(TWGraphicView::BranchPboardType, "<XMLObj/>");
    QGuiApplication::clipboard()->setMimeData(copied);
    EXPECT_FALSE(state("pasteToAttachedGraphic:").enabled);
}

TEST_F(CanvasActions, MenuItemsAreValidatedBeforeMenusOpenAndShortcutsFire)
{
    // Actions are keyed by selector; tagged ones are keyed by selector plus tag, as in
    // "doChangeBranchType:2".
    const QHash<QString, QAction *> &actions = view.menuActions();
    QAction *attach = actions.value("doAttachRectangle:");
    QAction *hide = actions.value("toggleHideChildren:");
    ASSERT_NE(attach, nullptr);
    ASSERT_NE(hide, nullptr);
    // No menu item exists for this selector.
    EXPECT_FALSE(actions.contains("toggleInkEditingMode:"));

    QMenu menu;
    menu.addAction(attach);
    menu.addAction(hide);
    // Hooks the menu's aboutToShow to revalidate its actions; emitting the signal by hand stands
    // in for the menu opening.
    view.actionRouter().validateBeforeShowing(&menu, &view);
    // With nothing selected, both items are disabled once the menu "opens".
    map->removeAllSelectedGraphics();
    emit menu.aboutToShow();
    EXPECT_FALSE(attach->isEnabled());
    EXPECT_FALSE(hide->isEnabled());

    // After selecting a branch that hides its children, reopening the menu enables both items and
    // renames the hide item.
    a->setChildrenHidden(true);
    select({a});
    emit menu.aboutToShow();
    EXPECT_TRUE(attach->isEnabled());
    EXPECT_TRUE(hide->isEnabled());
    EXPECT_EQ(hide->text(), QStringLiteral("Show Children"));

    // Triggering sends the selector along the chain.
    attach->trigger();
    EXPECT_EQ(a->countOfLinkedGraphics(), 1);

    // Tagged items carry their tag.
    QAction *rectangle = actions.value("doChangeBranchType:2");
    QAction *circle = actions.value("doChangeBranchType:3");
    ASSERT_NE(rectangle, nullptr);
    ASSERT_NE(circle, nullptr);
    a->changeToBranchType(2);
    b->changeToBranchType(2);
    selectShapes({a, b});
    // Two rectangles are selected, so the rectangle item is disabled and the circle item enabled,
    // matching the validation table.
    view.actionRouter().validateActions({rectangle, circle});
    EXPECT_FALSE(rectangle->isEnabled());
    EXPECT_TRUE(circle->isEnabled());
    // The action's tag (3) travels with the selector and changes both selected branches.
    circle->trigger();
    EXPECT_EQ(a->branchType(), 3);
    EXPECT_EQ(b->branchType(), 3);
    QAction *tight = actions.value("doLayoutAssistanceMode:3");
    ASSERT_NE(tight, nullptr);
    map->setLayoutAssistanceMode(3);
    // Validation sets the checked state of a tagged check item from the map's current mode.
    view.actionRouter().validateAction(tight);
    EXPECT_TRUE(tight->isChecked());

    // A shortcut's item is validated as the key arrives.
    attach->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    map->removeAllSelectedGraphics();
    // On ShortcutOverride the view revalidates the action owning the key, so its enabled state
    // follows the selection at that moment; the same event is sent twice, once with each
    // selection.
    QKeyEvent press(QEvent::ShortcutOverride, Qt::Key_R, Qt::ControlModifier);
    QApplication::sendEvent(&view, &press);
    EXPECT_FALSE(attach->isEnabled());
    select({b});
    QApplication::sendEvent(&view, &press);
    EXPECT_TRUE(attach->isEnabled());
}

TEST_F(CanvasActions, AttachedGraphicsBecomeTheSelection)
{
    struct Case
    {
        const char *selector;
        const char *className;
        const char *actionName;
    };
    // Each attach selector, the class of graphic it creates, and the undo name it records.
    const Case cases[] = {{"doAttachRectangle:", "TWRectangle", "Attach Rectangle"},
                          {"doAttachOval:", "TWCircle", "Attach Oval"},
                          {"doAttachText:", "TWTextArea", "Attach Text"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selector);
        // Shape and label of one branch count once.
        map->removeAllSelectedGraphics();
        // a's shape and label plus b's label: a must count once, so exactly two graphics are
        // attached, one per branch, in selection order.
        map->insertObjectInSelectedGraphicsAtIndex(a->mainGraphic(), 0);
        map->insertObjectInSelectedGraphicsAtIndex(a->enclosedTextArea(), 1);
        map->insertObjectInSelectedGraphicsAtIndex(b->enclosedTextArea(), 2);
        ASSERT_TRUE(view.actionRouter().sendAction(c.selector));
        // The new attached graphics replace the whole selection.
        ASSERT_EQ(map->countOfSelectedGraphics(), 2);
        // The newest attached graphic is first in linkedGraphics, so after the loop a's first
        // graphic is the text from the last row.
        EXPECT_EQ(map->selectedGraphics().at(0), a->linkedGraphics().first());
        EXPECT_EQ(map->selectedGraphics().at(1), b->linkedGraphics().first());
        EXPECT_EQ(map->selectedGraphics().at(0)->className(), c.className);
        settle();
        EXPECT_EQ(undo->undoActionName(), c.actionName);
    }
    // An attached text starts 150 wide.
    EXPECT_EQ(a->linkedGraphics().first()->bounds().width(), 150);
}

// Pictures larger than 120 points on a side are scaled so the longer side is 120, keeping the
// ratio: 240×60 halves to 120×30, 60×240 to 30×120, and 80×100 already fits, so it stays
// unchanged.
TEST_F(CanvasActions, AttachedPicturesFitIn120Points)
{
    struct Case
    {
        const char *file;
        int width, height;
        Size expected;
    };
    const Case cases[] = {{"wide.png", 240, 60, Size(120, 30)},
                          {"small.png", 80, 100, Size(80, 100)},
                          {"tall.png", 60, 240, Size(30, 120)}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = writePicture(c.file, c.width, c.height);
        select({a, b});
        // Queues the file the next open panel returns, so doAttachImage reads this path without a
        // real dialog.
        alerts.queueOpenResponse({path});
        view.doAttachImage();
        // Exactly one panel was shown; it lists png, pdf and eps among its types and allows a
        // single file.
        ASSERT_EQ(alerts.openPanels().size(), 1);
        EXPECT_TRUE(alerts.openPanels().first().fileTypes.contains("png"));
        EXPECT_TRUE(alerts.openPanels().first().fileTypes.contains("pdf"));
        EXPECT_TRUE(alerts.openPanels().first().fileTypes.contains("eps"));
        EXPECT_FALSE(alerts.openPanels().first().allowsMultipleSelection);
        // Clears the recorded panels so the next row again expects exactly one.
        alerts.clear();
        ASSERT_EQ(map->countOfSelectedGraphics(), 2);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Both selected branches get their own image, each selected and sized as expected.
        for (const auto &x : {a, b}) {
            const std::shared_ptr<TWGraphic> picture = x->linkedGraphics().first();
            EXPECT_TRUE(map->isGraphicSelected(picture.get()));
            EXPECT_EQ(picture->className(), QStringLiteral("TWImage"));
            EXPECT_EQ(picture->bounds().size, c.expected);
            // The stored name is Images/Branch<n>/Graphic<m>/<digits>.png, and the document's
            // cached data under that name holds the file's exact bytes.
            const QRegularExpression form(QString("^Images/Branch%1/Graphic%2/[0-9]+\\.png$")
                                              .arg(x->branchNumber())
                                              .arg(picture->graphicNumber()));
            ASSERT_TRUE(picture->imageFilename());
            EXPECT_TRUE(form.match(*picture->imageFilename()).hasMatch());
            EXPECT_EQ(document->objectForKeyInCachedData(*picture->imageFilename()), bytes);
        }
        settle();
        EXPECT_EQ(undo->undoActionName(), QStringLiteral("Attach Image"));
    }

    // Cancel attaches nothing; a file that is no picture is refused with an alert.
    const int count = a->countOfLinkedGraphics();
    select({a});
    // Nothing is queued for this panel: the cancel case of the comment above.
    view.doAttachImage();
    // The file is named .png but holds text, so refusing it depends on its content, not its
    // extension.
    QFile text(tempDir.filePath("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture");
    text.close();
    alerts.queueOpenResponse({text.fileName()});
    view.doAttachImage();
    // Neither the cancel nor the refused file attached anything, and only the refused file raised
    // an alert.
    EXPECT_EQ(a->countOfLinkedGraphics(), count);
    EXPECT_EQ(alerts.alerts().size(), 1);
}

TEST_F(CanvasActions, BranchTypesChangeEachSelectedBranchOnce)
{
    map->removeAllSelectedGraphics();
    // a's shape and label plus b's label; each branch must change exactly once.
    map->insertObjectInSelectedGraphicsAtIndex(a->mainGraphic(), 0);
    map->insertObjectInSelectedGraphicsAtIndex(a->enclosedTextArea(), 1);
    map->insertObjectInSelectedGraphicsAtIndex(b->enclosedTextArea(), 2);
    view.performAction("doChangeBranchType:", 3);
    EXPECT_EQ(a->branchType(), 3);
    EXPECT_EQ(b->branchType(), 3);
    settle();
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Change branch type"));
    const int steps = undo->undoStepCount();
    // Tag 4 is not taken: a stays type 3 and no undo step is added.
    view.performAction("doChangeBranchType:", 4);
    settle();
    EXPECT_EQ(a->branchType(), 3);
    EXPECT_EQ(undo->undoStepCount(), steps);
}

TEST_F(CanvasActions, AlignmentReachesEachLabelOnceAndAttachedTexts)
{
    // Type 8 with a 150×75 size creates an attached text; the cast is checked just below.
    auto note = std::dynamic_pointer_cast<TWTextArea>(
        a->publicCreateLinkedGraphicOfType(8, Size(150, 75), std::nullopt, {}));
    // An attached graphic of type 2 has no text; it joins a later selection to show that it is
    // skipped.
    auto box = a->publicCreateLinkedGraphicOfType(2, Size(), std::nullopt, {});
    ASSERT_NE(note, nullptr);
    settle();
    // Returns -1 when the text area has no current alignment, so a missing alignment still
    // compares.
    const auto alignment = [](const TWTextArea &t) {
        return t.currentAlignment() ? t.currentAlignment()->alignment : -1;
    };
    select({a});
    // Counts redraw notifications; once is the count for one label aligned one time, the baseline
    // for the next section.
    Recorder redraws({TWMapBranch::RedrawInRectNotification});
    view.alignText(2);
    const int once = redraws.count(TWMapBranch::RedrawInRectNotification);
    EXPECT_GT(once, 0);
    EXPECT_EQ(alignment(*a->enclosedTextArea()), 2);
    settle();
    // Undoing restores the label, so the next section aligns it again from the same starting
    // point.
    undo->undo();

    // Shape and label selected: the label is still aligned once.
    map->removeAllSelectedGraphics();
    map->insertObjectInSelectedGraphicsAtIndex(a->mainGraphic(), 0);
    map->insertObjectInSelectedGraphicsAtIndex(a->enclosedTextArea(), 1);
    map->insertObjectInSelectedGraphicsAtIndex(box, 2);
    redraws.clear();
    view.performAction("alignTWTextCenter:", {});
    // An equal count shows the label was aligned once, even though both its shape and the label
    // itself were selected.
    EXPECT_EQ(redraws.count(TWMapBranch::RedrawInRectNotification), once);
    // Center gives alignment 2, the same value alignText(2) set above.
    EXPECT_EQ(alignment(*a->enclosedTextArea()), 2);
    settle();
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Center"));

    // An attached text aligns itself, not the label.
    map->removeAllSelectedGraphics();
    map->insertObjectInSelectedGraphicsAtIndex(note, 0);
    // Only the selected attached text changes (to 1); a's label keeps 2.
    view.performAction("alignRight:", {});
    EXPECT_EQ(alignment(*note), 1);
    EXPECT_EQ(alignment(*a->enclosedTextArea()), 2);

    // A label being typed in and laid out again, by each way there is, keeps
    // what was typed (a's label commits it late: a has a child), its caret
    // and its selection: the next key replaces only what was selected.
    a->changeToBranchType(2);
    select({a});
    // Opens a's label in the editor; each relay below then runs while that edit is open.
    view.startEditingSelectedBranch();
    SpellableTextView *editor = view.editorView();
    const std::pair<const char *, std::function<void()>> relays[] = {
        {"Align Left by the menus", [&] { view.performAction("alignTWTextLeft:", {}); }},
        {"Center by the label's editor", [&] { editor->performAction("alignCenter:", {}); }},
        {"a change of shape", [&] { view.performAction("doChangeBranchType:", 3); }},
    };
    QString typed = editor->toPlainText();
    for (const auto &[what, relay] : relays) {
        SCOPED_TRACE(what);
        ASSERT_EQ(view.editingTextArea(), a->enclosedTextArea().get());
        // End, then "xy", then Shift+Left, leaves the caret after "x" with "y" selected.
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, "xy");
        QTest::keyClick(editor, Qt::Key_Left, Qt::ShiftModifier);
        // The relay lays the label out again mid-edit; the checks after it show the edit, text and
        // selection survive.
        relay();
        EXPECT_EQ(view.editingTextArea(), a->enclosedTextArea().get());
        EXPECT_EQ(editor->toPlainText(), typed + "xy");
        EXPECT_EQ(editor->textCursor().selectedText(), "y");
        // Z replaces only the selected "y", so the text gains "xz".
        QTest::keyClick(editor, Qt::Key_Z);
        typed += "xz";
        EXPECT_EQ(editor->toPlainText(), typed);
    }
    // The shape change took effect even though it arrived while the label was being edited.
    EXPECT_EQ(a->branchType(), 3);
    view.endEditingTextArea();
    // Once the edit ends, the label holds everything typed; the center relay was the last
    // alignment, so 2 remains.
    EXPECT_EQ(a->enclosedTextArea()->text().string(), typed);
    EXPECT_EQ(alignment(*a->enclosedTextArea()), 2);
}

TEST_F(CanvasActions, FontSizeStepsOnceABranchAndALabelThatCannotShrinkBeeps)
{
    // Reports 0 when a text area has no font.
    const auto sizeOf = [](const TWTextArea &t) { return t.font() ? t.font()->pointSize() : 0; };
    a->enclosedTextArea()->setText(
        AttributedString("a", {{NSFontAttributeName, QVariant::fromValue(Font("Helvetica", 12))}}));
    b->enclosedTextArea()->setText(
        AttributedString("b", {{NSFontAttributeName, QVariant::fromValue(Font("Helvetica", 1))}}));
    auto note = std::dynamic_pointer_cast<TWTextArea>(
        a->publicCreateLinkedGraphicOfType(8, Size(150, 75), std::nullopt, {}));
    const double noteSize = sizeOf(*note);
    settle();

    map->removeAllSelectedGraphics();
    // a's shape and label, b's label and the note: each label steps by one point once; a goes 12
    // to 11, the note drops by 1, and b cannot go below 1, so it stays and beeps once.
    for (const auto &g :
         TWMap::GraphicList{a->mainGraphic(), a->enclosedTextArea(), b->enclosedTextArea(), note})
        map->insertObjectInSelectedGraphicsAtIndex(g, map->countOfSelectedGraphics());
    view.performAction("decreaseFontSize:", {});
    EXPECT_EQ(sizeOf(*a->enclosedTextArea()), 11);
    EXPECT_EQ(sizeOf(*b->enclosedTextArea()), 1);
    EXPECT_EQ(sizeOf(*note), noteSize - 1);
    EXPECT_EQ(alerts.beepCount(), 1);

    // Increasing steps every label back up (b from 1 to 2) and raises no new beep.
    view.performAction("increaseFontSize:", {});
    EXPECT_EQ(sizeOf(*a->enclosedTextArea()), 12);
    EXPECT_EQ(sizeOf(*b->enclosedTextArea()), 2);
    EXPECT_EQ(alerts.beepCount(), 1);
}

TEST_F(CanvasActions, SelectAllAutoArrangeAndUndo)
{
    // selectAll reaches every branch, the grandchild leaf included.
    view.selectAll();
    for (const auto &x : {root, a, b, leaf})
        EXPECT_TRUE(x->hasSelectedGraphic()) << BranchTest::nameOf(*x).toStdString();

    // The map takes these services, so autoArrange above counts each arrange and moves the root.
    auto services = std::make_shared<MovingDrawingServices>();
    map->setDrawingServices(services);
    settle();
    view.autoArrangeTree();
    settle();
    EXPECT_EQ(services->arranged, 1);
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Auto-arrange Tree"));
    // With the root among the selection the whole map is arranged.
    select({a, root});
    view.autoArrangeSelectedBranch();
    settle();
    EXPECT_EQ(services->arranged, 2);
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Auto-arrange Branch"));

    // The item names the step it undoes; with nothing to undo it is disabled
    // unless text is being typed.
    EXPECT_TRUE(state("undo:").enabled);
    // The undo item's title names the last step.
    EXPECT_EQ(state("undo:").title, QStringLiteral("Undo Auto-arrange Branch"));

    // Undo ends an edit first, then undoes the last step.
    const Rect before = root->mainGraphic()->bounds();
    // An edit is set up by hand; undo must end it before it undoes the arrange step.
    view.setEditingTextArea(b->enclosedTextArea());
    b->enclosedTextArea()->setIsEditing(true);
    view.performAction("undo:", {});
    EXPECT_FALSE(b->enclosedTextArea()->isEditing());
    EXPECT_EQ(root->mainGraphic()->bounds().x(), before.x() - 1);
    view.setEditingTextArea(nullptr);

    // With nothing left to undo the item is disabled and plain "Undo", but an open edit enables it
    // again.
    undo->removeAllActions();
    EXPECT_FALSE(state("undo:").enabled);
    EXPECT_EQ(state("undo:").title, QStringLiteral("Undo"));
    view.setEditingTextArea(b->enclosedTextArea());
    EXPECT_TRUE(state("undo:").enabled);
    view.setEditingTextArea(nullptr);

    // Leaves the map without these services once the test is over.
    map->setDrawingServices(nullptr);
}

} // namespace
