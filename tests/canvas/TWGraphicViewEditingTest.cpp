/*
 * Drives the canvas's label editor with real key events and checks how typed text reaches the
 * model, how rapid entry turns Return-separated segments into child branches, and how the editor's
 * geometry, font, colour, spelling and undo steps follow the view. Every test runs on the
 * CanvasEditing fixture. Its edit() opens the shared editor on a branch, type() and typeText()
 * feed keys one event-loop pass apart, and results are read back from branch names, the undo
 * manager and recorded notifications. The view, map and undo stack persist across the cases of a
 * table-driven test, so most loops remove children, reset modes or redraw time, end editing and
 * settle() before the next case. The delay given to setDirivOzazDelay sets the pause after which
 * rapid entry splits finished segments; it is held at 60000 ms unless a test shortens it.
 */
#include "CanvasTestSupport.h"

#include "canvas/SpellableTextView.h"
#include "graphics/TWFlexiBranch.h"
#include "interface/TWHyperlinkableTextView.h"
#include "model/TWRecordSupport.h"
#include "platform/SpellChecker.h"
#include "support/Color.h"
#include "support/Font.h"
#include "support/TWPreferences.h"

#include <QApplication>
#include <QFontDialog>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace CanvasTest;

namespace {

// The character that Return inserts in rapid-entry mode instead of a newline; the tests check that
// it never survives in a finished label or child.
const QChar kMarker(0xFFFC);

} // namespace

// A map whose root (300, 200, 100 x 40) has no children yet; "kid" is added
// where a test needs a branch with children.
class CanvasEditing : public CanvasFixture
{
protected:
    // The editor widget is fetched once and used after every edit() call, so the tests rely on the
    // view reusing one editor for each label it opens.
    CanvasEditing() : editor(view.editorView())
    {
        // Beep counts start at zero for each test, and some tests read them as a running total
        // across their cases.
        alerts.clear();
        // A 60000 ms pause keeps rapid entry from splitting segments while keys are typed, unless
        // a test lowers the delay on purpose.
        view.setDirivOzazDelay(60000);
    }

    // Selects only this branch, then opens the editor on it; the ASSERT returns from this helper
    // only, so a failed open is reported but the calling test keeps running.
    void edit(const std::shared_ptr<TWMapBranch> &branch)
    {
        // The selection must hold exactly this branch, because starting to edit acts on the
        // selected branch and beeps when several are selected.
        select({branch});
        view.startEditingSelectedBranch();
        ASSERT_EQ(view.editingTextArea(), branch->enclosedTextArea().get());
    }
    // Keys typed one event-loop pass apart, as a user types them.
    void type(const QList<int> &keys, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
              int delay = 1)
    {
        // The 1 ms delay before each key lets the event loop run between keystrokes, so timers
        // such as the commit and the split pause can fire as they would for a user.
        for (int key : keys)
            QTest::keyClick(editor, Qt::Key(key), modifiers, delay);
    }
    void typeText(const QString &text, int delay = 1)
    {
        // One keyClicks call per character makes each character its own key event with its own
        // delay, unlike passing the whole string at once.
        for (QChar c : text)
            QTest::keyClicks(editor, QString(c), Qt::NoModifier, delay);
    }
    // Counts how often the label's text reached the model.
    int commitsOf(const Recorder &recorder, const TWTextArea *text) const
    {
        // Only notifications sent by this text area with the outline-string key count; the
        // Recorder itself already filters by notification name.
        int count = 0;
        for (const Notification &n : recorder.notifications)
            if (n.sender.identity() == text &&
                n.userInfo.value(TWRecord::KeyKey).toString() == TWTextArea::OutlineStringKey)
                ++count;
        return count;
    }
    QStringList childNames(const std::shared_ptr<TWMapBranch> &branch) const
    {
        return names(branch->children());
    }

    SpellableTextView *editor;
};

// Unlocked, leaving editing drops the view back to select mode; locked, it stays in rapid entry.
TEST_F(CanvasEditing, RapidEntrySplitsMarkersIntoChildrenWhenEditingEnds)
{
    const struct
    {
        bool locked;
        int modeAfter;
    } cases[] = {{false, TWGraphicView::SelectMode}, {true, TWGraphicView::RapidEntryMode}};
    for (const auto &c : cases) {
        // Clears the children left by the previous case so the expected child list is exact.
        for (const auto &kid : root->children())
            kid->remove();
        root->enclosedTextArea()->setString("root");
        settle();
        view.setDrawingMode(TWGraphicView::RapidEntryMode);
        view.setModeLockedIn(c.locked);
        edit(root);
        // Trace: "a", Return, "b", Return, Return, "c" leaves root "a" with children b and c; the
        // empty segment between the two Returns makes no child.
        type({Qt::Key_A, Qt::Key_Return, Qt::Key_B, Qt::Key_Return, Qt::Key_Return, Qt::Key_C,
              Qt::Key_Escape});
        QCoreApplication::processEvents(); // the mode follows after the key
        settle();
        EXPECT_EQ(view.editingTextArea(), nullptr);
        EXPECT_EQ(BranchTest::nameOf(*root), "a");
        EXPECT_EQ(childNames(root), QStringList({"b", "c"}));
        EXPECT_EQ(view.drawingMode(), c.modeAfter) << c.locked;
        // One step makes both children.
        EXPECT_EQ(undo->undoActionName(), "New Branch");
        // One undo takes both children away, which proves the split was a single step.
        undo->undo();
        EXPECT_TRUE(root->children().empty());
        EXPECT_NE(undo->undoActionName(), "New Branch");
        // Restores an unlocked select mode so the next case starts from the same state.
        view.setModeLockedIn(false);
        view.setDrawingMode(TWGraphicView::SelectMode);
    }
}

// Each case lists the keys typed, the children the pause should split off, and what the editor
// keeps afterwards.
TEST_F(CanvasEditing, RapidEntrySplitsFinishedSegmentsAPauseAfterTheLastKeystroke)
{
    const struct
    {
        QList<int> keys;
        QStringList children;
        QString editorText;
    } cases[] = {
        // The segment being typed stays in the editor.
        {{Qt::Key_A, Qt::Key_Return, Qt::Key_B}, {}, QStringLiteral("a\uFFFCb")},
        {{Qt::Key_A, Qt::Key_Return, Qt::Key_B, Qt::Key_Return}, {"b"}, QStringLiteral("a\uFFFC")},
        {{Qt::Key_A, Qt::Key_Return, Qt::Key_B, Qt::Key_Return, Qt::Key_C},
         {"b"},
         QStringLiteral("a\uFFFCc")},
    };
    view.setDrawingMode(TWGraphicView::RapidEntryMode);
    view.setModeLockedIn(true);
    for (const auto &c : cases) {
        for (const auto &kid : root->children())
            kid->remove();
        settle();
        // The long delay while typing keeps any split from happening before the case's keys are
        // all in.
        view.setDirivOzazDelay(60000);
        edit(root);
        type(c.keys);
        // Only now is the pause shortened, so the split happens after the last keystroke and not
        // between keys.
        view.setDirivOzazDelay(40);
        // A keystroke re-arms the pause.
        type({Qt::Key_Shift});
        // 150 ms is well past the 40 ms pause, so any split has had time to run.
        QTest::qWait(150);
        EXPECT_EQ(childNames(root), c.children) << c.editorText.toStdString();
        EXPECT_EQ(editor->attributedString().string(), c.editorText);
        EXPECT_EQ(view.editingTextArea(), root->enclosedTextArea().get());
        const auto caret = editor->selectedRange();
        EXPECT_LE(caret.end(), c.editorText.size());
        EXPECT_EQ(caret.location, c.editorText.size()); // typing goes on at the end
        view.setDirivOzazDelay(60000);
        // Relocks the mode before ending the edit so that ending it does not take the view out of
        // rapid entry.
        view.setModeLockedIn(true);
        view.endEditingTextArea();
        settle();
    }
}

TEST_F(CanvasEditing, ReturnMakesAMarkerOnlyInRapidEntry)
{
    const struct
    {
        int mode;
        QChar inserted;
    } cases[] = {
        {TWGraphicView::SelectMode, QChar('\n')},
        {TWGraphicView::AddChildMode, QChar('\n')}, // no stray markers in labels
        {TWGraphicView::RapidEntryMode, kMarker},
    };
    for (const auto &c : cases) {
        view.setDrawingMode(c.mode);
        // Locking keeps the mode from changing when the edit ends, so every case starts in the
        // mode it names.
        view.setModeLockedIn(true);
        edit(root);
        typeText("x");
        type({Qt::Key_Return});
        EXPECT_EQ(editor->attributedString().string(), QString("x") + c.inserted) << c.mode;
        view.endEditingTextArea();
        settle();
    }
}

TEST_F(CanvasEditing, AChildThatCannotBeMadeIsSkipped)
{
    view.setDrawingMode(TWGraphicView::RapidEntryMode);
    edit(root);
    // The type is changed after the editor is open, so the split fails only when it tries to make
    // children.
    document->setGraphicClassIdentifier(99); // no shape of that type
    type({Qt::Key_A, Qt::Key_Return, Qt::Key_B, Qt::Key_Escape});
    // Root keeps "a", no child is made for "b", and Escape still ends editing.
    settle();
    EXPECT_EQ(BranchTest::nameOf(*root), "a");
    EXPECT_TRUE(root->children().empty());
    EXPECT_EQ(view.editingTextArea(), nullptr);
}

TEST_F(CanvasEditing, RedrawTimeZeroCommitsEveryKeystrokeAndALongerOneCoalesces)
{
    const struct
    {
        // With redraw time 0 each of the three keystrokes commits on its own (3 commits); with 0.1
        // s they are merged into one.
        double redrawTime;
        int commits;
    } cases[] = {{0, 3}, {0.1, 1}};
    for (const auto &c : cases) {
        edit(root);
        Recorder recorder({TWRecord::ValueDidChangeNotification});
        QSignalSpy marked(&view, &TWGraphicView::displayMarked);
        for (const QString &key : {"x", "y", "z"}) {
            view.setRedrawTime(c.redrawTime); // the commit retunes it
            QTest::keyClicks(editor, key);
        }
        if (c.redrawTime > 0) {
            // Nothing committed or drawn yet: the redraws wait for the commit.
            EXPECT_EQ(commitsOf(recorder, root->enclosedTextArea().get()), 0);
            EXPECT_EQ(marked.count(), 0);
            EXPECT_TRUE(view.hasStoredText());
            // waitUntil polls until the stored text is flushed to the model; the redraw that
            // follows shows up as at least one displayMarked signal.
            ASSERT_TRUE(waitUntil([&] { return !view.hasStoredText(); }));
            EXPECT_GE(marked.count(), 1);
        }
        EXPECT_EQ(commitsOf(recorder, root->enclosedTextArea().get()), c.commits) << c.redrawTime;
        EXPECT_EQ(BranchTest::nameOf(*root), "xyz");
        EXPECT_EQ(undo->undoActionName(), "Edit text");
        view.endEditingTextArea();
        // Resets the label so the second case again starts from "root".
        root->enclosedTextArea()->setString("root");
        settle();
    }
}

TEST_F(CanvasEditing, EditingABranchWithChildrenStartsCoalescing)
{
    const struct
    {
        bool withChild;
        double redrawTime;
    } cases[] = {{false, 0}, {true, 0.1}};
    for (const auto &c : cases) {
        // The child is added only in the second case, and it stays for the rest of the test.
        if (c.withChild)
            child(root, 100, "kid");
        edit(root);
        EXPECT_EQ(view.redrawTime(), c.redrawTime);
        view.endEditingTextArea();
        settle();
    }
}

// What the editor does to its own document (its padding, the spelling
// underlines, switched on or off while the label is open) is not typing:
// a label opened and closed untouched leaves no step behind.
TEST_F(CanvasEditing, ALabelOpenedAndClosedUntouchedLeavesNoStep)
{
    const struct
    {
        bool spelling;
        bool switchedWhileOpen;
        bool withChild;
    } cases[] = {{false, false, false}, {true, false, false}, {true, true, false},
                 {false, true, false}, {true, true, true}};
    for (const auto &c : cases) {
        // The guard keeps later cases from adding a second child.
        if (c.withChild && root->countOfChildren() == 0)
            child(root, 100, "kid");
        TWPreferences::setContinuousSpellCheck(c.spelling);
        // Emptying the undo stack first means any step at all, even one made by the editor's own
        // formatting, shows up as canUndo.
        undo->removeAllActions();
        // The bounds are compared after closing, since the editor's padding must not leak into the
        // label's size.
        const Rect before = root->enclosedTextArea()->bounds();
        edit(root);
        if (c.switchedWhileOpen)
            view.performAction("doCheckSpelling:", QVariant());
        settle();
        EXPECT_FALSE(view.hasStoredText());
        view.endEditingTextArea();
        settle();
        EXPECT_FALSE(undo->canUndo()) << undo->undoActionName().toStdString() << " " << c.spelling
                                      << c.switchedWhileOpen << c.withChild;
        EXPECT_EQ(root->enclosedTextArea()->bounds(), before);
        EXPECT_EQ(BranchTest::nameOf(*root), "root");
    }
    // Puts the preference back on so later tests see spelling enabled.
    TWPreferences::setContinuousSpellCheck(true);
}

TEST_F(CanvasEditing, PredictedLabelBoundsFollowTheShapeAndExpansionRules)
{
    // A line branch right of the root: its label grows upward, 3 points
    // above the line.
    auto line = TWMapBranch::createWithGraphic(
        TWMapBranch::makeMainGraphicOfType(1, Rect(500, 300, 120, 2)), root.get(), map.get());
    line->enclosedTextArea()->setString("on a line");
    settle();
    // Alignment mode 0 is the precondition for the "grows upward" rule checked below.
    ASSERT_EQ(line->mainGraphic()->getTextAlignmentMode(), 0);
    edit(line);
    // A redraw time of 0 commits each keystroke, so the cached bounds and the model's bounds can
    // be compared at once.
    view.setRedrawTime(0);
    typeText("one");
    type({Qt::Key_Return});
    typeText("two");
    const Rect mg = line->mainGraphic()->bounds();
    const Rect predicted = view.cachedEditingTABounds();
    // The label's bottom sits 3 points above the line; if the line's top were at y 300, the
    // predicted bounds would end at 297.
    EXPECT_FLOAT_EQ(predicted.maxY(), mg.y() - 3.0f);
    EXPECT_GT(predicted.height(), 25.0f); // two lines
    EXPECT_EQ(editor->frame(), predicted);
    EXPECT_EQ(line->enclosedTextArea()->bounds(), predicted); // committed as predicted
    view.endEditingTextArea();
    settle();

    // A rectangle keeps its label centred on the shape.
    edit(root);
    view.setRedrawTime(0);
    typeText("centred");
    const Rect shape = root->mainGraphic()->bounds();
    const Rect label = view.cachedEditingTABounds();
    EXPECT_NEAR(label.midY(), shape.midY(), 0.01);
    view.endEditingTextArea();
    settle();

    // On a flexi branch the label lies over the curve, as wide as the curve
    // leaves it, whatever is typed.
    auto bend = TWMapBranch::createWithGraphic(
        TWMapBranch::makeMainGraphicOfType(5, Rect(520, 420, 160, 40)), root.get(), map.get());
    bend->enclosedTextArea()->setString("bent");
    settle();
    auto *flexi = dynamic_cast<TWFlexiBranch *>(bend->mainGraphic().get());
    ASSERT_NE(flexi, nullptr);
    edit(bend);
    EXPECT_FALSE(editor->isHorizontallyResizable());
    // The width is taken before typing so the check below shows that typing leaves it unchanged.
    const float width = editor->containerWidth();
    EXPECT_FLOAT_EQ(view.cachedEditingTABounds().y(), flexi->yPositionForEnclosedTextArea());
    view.setRedrawTime(0);
    typeText("a longer text");
    EXPECT_FLOAT_EQ(view.cachedEditingTABounds().width(), width);
    EXPECT_NEAR(view.cachedEditingTABounds().midX(), flexi->bounds().midX(), 0.01);
}

TEST_F(CanvasEditing, EditorWidthIsFixedOrGrowsByTheLabelsWidthAndWrapping)
{
    // The branch's text max width is the limit an empty, minimum-width label may grow to.
    const float textMaxWidth = root->textMaxWidth();
    const struct
    {
        QString text;
        float labelWidth;
        bool resizable;
        // A container of 0 in the table stands for "expect the label's own width".
        float container; // 0: the label's width
    } cases[] = {
        // At its minimum width an empty label grows up to the text width.
        {"", 10, true, textMaxWidth},
        // Wider than its minimum and already wrapping: the width stays.
        {"a text long enough to wrap in forty points", 40, false, 0},
    };
    for (const auto &c : cases) {
        const auto text = root->enclosedTextArea();
        text->setString(c.text);
        Rect b = text->bounds();
        // Narrows only the label's width, keeping its position and height, to put it at its
        // minimum or into wrapping.
        text->setBounds(Rect(b.x(), b.y(), c.labelWidth, b.height()));
        settle();
        edit(root);
        EXPECT_EQ(editor->isHorizontallyResizable(), c.resizable) << c.text.toStdString();
        // Case two has container 0, so the expected width is the label's 40 points.
        EXPECT_FLOAT_EQ(editor->containerWidth(), c.container ? c.container : c.labelWidth);
        view.setRedrawTime(0);
        // Moves the caret to the end so the typed words are appended and not put over the selected
        // text.
        editor->moveCursor(QTextCursor::End);
        typeText(" and more words");
        // A resizable editor lets the predicted label widen past its start width; a fixed one
        // keeps exactly that width.
        if (c.resizable)
            EXPECT_GT(view.cachedEditingTABounds().width(), c.labelWidth);
        else
            EXPECT_FLOAT_EQ(view.cachedEditingTABounds().width(), c.labelWidth);
        view.endEditingTextArea();
        settle();
    }
}

// Edit › Undo and the editor's own right-click Undo alike.
TEST_F(CanvasEditing, UndoWhileEditingCommitsTheTypedTextFirst)
{
    // Two routes to Undo are tried: the action router and the editor's own context menu.
    const struct
    {
        const char *way;
        std::function<void()> undo;
    } ways[] = {
        {"Edit > Undo", [&] { EXPECT_TRUE(view.actionRouter().sendAction("undo:")); }},
        {"the editor's right-click menu",
         [&] {
             // The menu is owned here and deleted at the end of the lambda.
             std::unique_ptr<QMenu> menu(editor->createHyperlinkContextMenu(QPoint(1, 1)));
             QAction *redo = menu->findChild<QAction *>(QStringLiteral("edit-redo"));
             // An ASSERT inside the lambda returns only from the lambda, so a missing item is
             // reported while the loop goes on.
             ASSERT_TRUE(redo && menu->actions().contains(redo));
             // Redo is disabled because the undo stack was emptied before the edit.
             EXPECT_FALSE(redo->isEnabled());
             QAction *item = menu->findChild<QAction *>(QStringLiteral("edit-undo"));
             ASSERT_TRUE(item && menu->actions().contains(item));
             ASSERT_TRUE(item->isEnabled());
             item->trigger();
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        root->enclosedTextArea()->setString(QStringLiteral("root"));
        undo->removeAllActions();
        edit(root);
        // 0.1 s keeps the keystrokes stored in the view, so Undo has to commit them first.
        view.setRedrawTime(0.1); // the keystrokes stay pending
        // A delay of 0 sends the keys without waiting, so the coalescing timer cannot flush them.
        typeText("new", 0);
        ASSERT_TRUE(view.hasStoredText());
        way.undo();
        EXPECT_EQ(view.editingTextArea(), nullptr);
        EXPECT_EQ(BranchTest::nameOf(*root), "root");
        // Redo reads "Edit text": the pending text was committed as its own step and then undone,
        // which is why root reads "root" again.
        EXPECT_EQ(undo->redoActionName(), "Edit text");
        undo->redo();
        EXPECT_EQ(BranchTest::nameOf(*root), "new");
    }
}

// However its branch goes (another window deletes it, its parent's children
// are set anew), no editor is left over a label that is gone, and what is typed
// afterwards makes no step on it.
TEST_F(CanvasEditing, AnEditEndsWithTheLabelItEdits)
{
    const struct
    {
        const char *way;
        // Each way takes away the label being edited after the editor is open on it.
        std::function<void(const std::shared_ptr<TWMapBranch> &)> remove;
    } ways[] = {
        {"deleted as the outline deletes",
         [&](const auto &) { map->publicDeleteSelectedGraphics(); }},
        {"its parent's children set", [&](const auto &) { root->setChildren({}); }},
        {"an attached text deleted", [&](const auto &) { map->publicDeleteSelectedGraphics(); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.way);
        select({root});
        // Makes one child named "kid" under the selected root, using the type -1 the test passes,
        // and takes the first branch returned.
        const std::shared_ptr<TWMapBranch> kid =
            map->publicCreateChildrenOfType(-1, QStringLiteral("kid"), false).value(0);
        ASSERT_TRUE(kid);
        // Closing the group keeps the child's creation apart from the steps counted below.
        undo->closeEventGroup();
        std::shared_ptr<TWTextArea> text = kid->enclosedTextArea();
        // The third way edits a text attached to the child instead of the child's own label.
        if (QLatin1String(way.way).startsWith(QLatin1String("an attached"))) {
            select({kid});
            view.doAttachText();
            text = std::dynamic_pointer_cast<TWTextArea>(map->selectedGraphics().first());
            ASSERT_TRUE(text);
            // Puts the attached text into editing directly, which opens the view's editor on it.
            text->setIsEditing(true);
        } else {
            edit(kid);
        }
        undo->closeEventGroup();
        ASSERT_EQ(view.editingTextArea(), text.get());
        // The step count is taken after the edit opens, so only steps made afterwards are
        // measured.
        const int steps = undo->undoStepCount();
        way.remove(kid);
        // The result is not asserted here; the checks that follow report whether the edit ended.
        waitUntil([&] { return !view.editingTextArea(); });
        EXPECT_EQ(view.editingTextArea(), nullptr);
        EXPECT_FALSE(editor->isVisible());
        // Keys sent to the now hidden editor must not reach the removed label.
        typeText("x", 0);
        undo->closeEventGroup();
        // At most one step (the removal itself) may follow; a step on the gone label would push
        // the count further.
        EXPECT_LE(undo->undoStepCount(), steps + 1) << "a step made on the label that is gone";
        EXPECT_NE(text->text().string(), QStringLiteral("x"));
        // Removes whatever is left under root so the next way starts from a single new child.
        for (const auto &gone : root->children())
            gone->remove();
    }
}

TEST_F(CanvasEditing, TabAddsAChildUnlessCommandOrControlIsHeld)
{
    const struct
    {
        // Tab makes a child with no modifier or Option, and none when Control or Command is held.
        Qt::KeyboardModifiers modifiers;
        int children;
    } cases[] = {
        {Qt::NoModifier, 1},
        {Qt::AltModifier, 1},     // Option
        {Qt::MetaModifier, 0},    // Control: the text's
        {Qt::ControlModifier, 0}, // Command
    };
    for (const auto &c : cases) {
        for (const auto &kid : root->children())
            kid->remove();
        settle();
        edit(root);
        type({Qt::Key_Tab}, c.modifiers);
        settle();
        EXPECT_EQ(int(root->children().size()), c.children) << int(c.modifiers);
        view.endEditingTextArea();
        settle();
    }
}

TEST_F(CanvasEditing, ShiftTabAddsASiblingAndBeepsOnTheRoot)
{
    // Shift-Tab on the root has no parent to add a sibling to, so it beeps, adds nothing and ends
    // editing.
    auto kid = child(root, 100, "kid");
    settle();
    edit(root);
    type({Qt::Key_Backtab}, Qt::ShiftModifier);
    EXPECT_EQ(alerts.beepCount(), 1);
    EXPECT_EQ(root->children().size(), 1u);
    EXPECT_EQ(view.editingTextArea(), nullptr);
    edit(kid);
    // On the child the same key adds a sibling, giving root two children.
    type({Qt::Key_Backtab}, Qt::ShiftModifier);
    settle();
    EXPECT_EQ(root->children().size(), 2u);
}

// Typing on from one label to the next: Tab for a child, Shift-Tab for a
// sibling, each new label taking what is typed next, in order.
TEST_F(CanvasEditing, TabAndShiftTabTypeOnIntoTheNewLabel)
{
    const struct
    {
        const char *what;
        QList<std::pair<int, QString>> steps; // the key before each label typed
        QStringList rootChildren;
        QStringList firstChildren;
    } cases[] = {
        {"siblings",
         {{Qt::Key_Tab, "one"}, {Qt::Key_Backtab, "two"}, {Qt::Key_Backtab, "three"}},
         {"one", "two", "three"},
         {}},
        {"a child then a sibling of it",
         {{Qt::Key_Tab, "one"}, {Qt::Key_Tab, "deep"}, {Qt::Key_Backtab, "deeper"}},
         {"one"},
         {"deep", "deeper"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &kid : root->children())
            kid->remove();
        settle();
        edit(root);
        for (const auto &[key, text] : c.steps) {
            // Backtab is sent with Shift, as the keyboard delivers it.
            type({key}, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            settle();
            // Each key must leave a new label open for editing before its text is typed into it.
            ASSERT_TRUE(view.editingTextArea());
            typeText(text);
        }
        type({Qt::Key_Escape});
        settle();
        EXPECT_EQ(view.editingTextArea(), nullptr);
        EXPECT_EQ(childNames(root), c.rootChildren);
        ASSERT_FALSE(root->children().empty());
        EXPECT_EQ(childNames(root->children().first()), c.firstChildren);
        // Beeps are cleared only in the fixture's constructor, so this checks that no case beeped.
        EXPECT_EQ(alerts.beepCount(), 0);
    }
}

// A label finished after rapid entry keeps its text alone: no marker and no
// empty child is left of the Return typed last, whether the pause split the
// segments before or the end of editing does.
TEST_F(CanvasEditing, RapidEntryLeavesNoMarkerInTheLabel)
{
    const struct
    {
        const char *what;
        bool pause;
        // The third case has a lone Return, whose empty segment must make no child.
        QList<int> keys;
    } cases[] = {
        {"ended at once", false, {Qt::Key_A, Qt::Key_Return, Qt::Key_B, Qt::Key_Return}},
        {"ended after the pause", true, {Qt::Key_A, Qt::Key_Return, Qt::Key_B, Qt::Key_Return}},
        {"a lone Return", true, {Qt::Key_A, Qt::Key_Return}},
    };
    view.setDrawingMode(TWGraphicView::RapidEntryMode);
    view.setModeLockedIn(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto &kid : root->children())
            kid->remove();
        settle();
        view.setDirivOzazDelay(60000);
        edit(root);
        type(c.keys);
        if (c.pause) {
            // The pause is shortened only in the cases that split before Escape.
            view.setDirivOzazDelay(40);
            type({Qt::Key_Shift});
            QTest::qWait(150);
        }
        type({Qt::Key_Escape});
        settle();
        EXPECT_EQ(view.editingTextArea(), nullptr);
        EXPECT_EQ(root->enclosedTextArea()->text().string(), QStringLiteral("a"));
        // A child "b" is expected only when B was typed; otherwise root has no children.
        const QStringList expected = c.keys.count(Qt::Key_B) ? QStringList{"b"} : QStringList{};
        EXPECT_EQ(childNames(root), expected);
        for (const auto &kid : root->children())
            EXPECT_FALSE(kid->enclosedTextArea()->text().string().contains(kMarker));
    }
    view.setModeLockedIn(false);
    view.setDrawingMode(TWGraphicView::SelectMode);
}

TEST_F(CanvasEditing, EscapeAndHomeEndEditing)
{
    edit(root);
    type({Qt::Key_Escape});
    EXPECT_EQ(view.editingTextArea(), nullptr);
    EXPECT_FALSE(root->enclosedTextArea()->isEditing());

    edit(root);
    // A pre-edit event with "ka" starts an input-method composition without committing text.
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(editor, &composing);
    ASSERT_TRUE(editor->hasMarkedText());
    type({Qt::Key_Escape}); // cancels the composition only
    EXPECT_FALSE(editor->hasMarkedText());
    EXPECT_EQ(view.editingTextArea(), root->enclosedTextArea().get());

    // Home ends editing and selects the branch's shape.
    type({Qt::Key_Home});
    EXPECT_EQ(view.editingTextArea(), nullptr);
    ASSERT_EQ(map->countOfSelectedGraphics(), 1);
    EXPECT_EQ(map->selectedGraphics().first(), root->mainGraphic());
}

// Backspace takes back what Left, Right and Delete take as one character: no
// half of a flag and no one person of a family is left in the label, and
// Undo gives back the label as it was, as does the notes view.
TEST_F(CanvasEditing, BackspaceTakesBackTheWholeCharacterBeforeTheCaret)
{
    // A flag made of two code points and a family joined by zero-width joiners, each one character
    // to the user.
    const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const struct
    {
        const char *what;
        QString label;
        QList<int> keys;
        QString expected;
    } cases[] = {
        {"a flag after a flag",
         "Go " + flag + flag,
         {Qt::Key_End, Qt::Key_Backspace},
         "Go " + flag},
        {"a family", "We " + family, {Qt::Key_End, Qt::Key_Backspace}, "We "},
        {"a flag after a family", family + flag, {Qt::Key_End, Qt::Key_Backspace}, family},
        {"a letter and its accent",
         QStringLiteral("cafe\u0301"),
         {Qt::Key_End, Qt::Key_Backspace},
         "caf"},
        {"a flag reached with Left",
         flag + "x",
         {Qt::Key_End, Qt::Key_Left, Qt::Key_Backspace},
         "x"},
        {"a flag before Delete", "a" + flag, {Qt::Key_End, Qt::Key_Left, Qt::Key_Delete}, "a"},
        {"one letter", "ab", {Qt::Key_End, Qt::Key_Backspace}, "a"},
        {"the start of a line", "a\nb", {Qt::Key_End, Qt::Key_Left, Qt::Key_Backspace}, "ab"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        root->enclosedTextArea()->setString(c.label);
        settle();
        edit(root);
        // Opening the label selects all its text, which a key would replace; clearing the
        // selection makes the keys act on the caret alone.
        QTextCursor start = editor->textCursor();
        start.clearSelection();
        editor->setTextCursor(start);
        type(c.keys);
        type({Qt::Key_Escape});
        settle();
        EXPECT_EQ(BranchTest::nameOf(*root), c.expected);
        // One undo gives back the whole label, showing each edit was one step.
        undo->undo();
        EXPECT_EQ(BranchTest::nameOf(*root), c.label);
    }

    // The notes view gets the same checks outside the canvas: each Backspace takes one whole flag
    // or family.
    TWHyperlinkableTextView notes;
    notes.setPlainText("We " + family + flag);
    notes.moveCursor(QTextCursor::End);
    QTest::keyClick(&notes, Qt::Key_Backspace);
    EXPECT_EQ(notes.toPlainText(), "We " + family);
    QTest::keyClick(&notes, Qt::Key_Backspace);
    EXPECT_EQ(notes.toPlainText(), "We ");
}

TEST_F(CanvasEditing, ReturnOnTheCanvasEditsTheOneSelectedBranch)
{
    auto kid = child(root, 100, "kid");
    settle();
    // With two branches selected Return has no one label to edit, so it beeps.
    select({root, kid});
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(alerts.beepCount(), 1);
    EXPECT_EQ(view.editingTextArea(), nullptr);
    map->removeAllSelectedGraphics();
    // Selects only the child's shape, so Return opens its label.
    map->insertObjectInSelectedGraphicsAtIndex(kid->mainGraphic(), 0);
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(view.editingTextArea(), kid->enclosedTextArea().get());
    EXPECT_TRUE(editor->isVisibleTo(view.viewport()));
    EXPECT_EQ(editor->attributedString().string(), "kid");
    // The opened label starts with its whole text selected, here "kid" from 0 to 3.
    EXPECT_EQ(editor->selectedRange(), (AttributedString::Range{0, 3}));
    // Another text starting to edit ends this one first.
    root->enclosedTextArea()->setIsEditing(true);
    EXPECT_FALSE(kid->enclosedTextArea()->isEditing());
    EXPECT_EQ(view.editingTextArea(), root->enclosedTextArea().get());
}

TEST_F(CanvasEditing, FontSizeStepsAreRefusedBelowOnePoint)
{
    const struct
    {
        double size;
        float delta;
        bool accepted;
        double after;
    } cases[] = {{12, 1, true, 13}, {12, -1, true, 11}, {2, -1, true, 1}, {1, -1, false, 1}};
    for (const auto &c : cases) {
        root->enclosedTextArea()->setText(AttributedString(
            "abc", {{NSFontAttributeName, QVariant::fromValue(Font("Helvetica", c.size))}}));
        settle();
        edit(root);
        // Alerts are cleared per case so each case counts only its own beep.
        alerts.clear();
        view.actionRouter().sendAction(c.delta > 0 ? "increaseFontSize:" : "decreaseFontSize:");
        EXPECT_EQ(alerts.beepCount(), c.accepted ? 0 : 1) << c.size;
        EXPECT_EQ(editor->attributedString().attribute(NSFontAttributeName, 1).value<Font>(),
                  Font("Helvetica", c.after));
        // The step keeps the whole text selected, as it was when editing started.
        EXPECT_EQ(editor->selectedRange(), (AttributedString::Range{0, 3}));
        view.endEditingTextArea();
        settle();
    }
}

TEST_F(CanvasEditing, ColourChangesTheTextAndAContrastingBackground)
{
    const struct
    {
        Color colour;
        bool darkBackground;
    } cases[] = {{Color::whiteColor(), true}, {Color::blackColor(), false}};
    for (const auto &c : cases) {
        edit(root);
        view.setRedrawTime(0);
        view.actionRouter().sendAction("changeColor:", QVariant::fromValue(c.colour));
        EXPECT_EQ(editor->backgroundColor().lightness() < 128, c.darkBackground);
        EXPECT_EQ(root->enclosedTextArea()
                      ->text()
                      .attribute(NSForegroundColorAttributeName, 0)
                      .value<Color>(),
                  c.colour);
        view.endEditingTextArea();
        settle();
    }
}

TEST_F(CanvasEditing, FontPanelChoiceAppliesToSelectedTextsWhenNothingIsEdited)
{
    const Font chosen("Courier", 15);
    select({root});
    // With no editor open the font goes to the selected branch's label as an undoable "Set Font"
    // step.
    ASSERT_TRUE(view.actionRouter().sendAction("changeFont:", QVariant::fromValue(chosen)));
    EXPECT_EQ(root->enclosedTextArea()->font(), chosen);
    EXPECT_EQ(undo->undoActionName(), "Set Font");

    // The font panel stays open and sends each choice the same way.
    ASSERT_TRUE(view.actionRouter().sendAction("orderFrontFontPanel:"));
    QFontDialog *panel = nullptr;
    // Finds the visible font dialog among the top-level widgets, since the panel is opened by the
    // action and not returned.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFontDialog *>(w); dialog && dialog->isVisible())
            panel = dialog;
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isModal());
    QFont dejaVu(QStringLiteral("DejaVu Sans"));
    dejaVu.setPointSizeF(20);
    // Changing the dialog's current font applies it right away, without an OK button.
    panel->setCurrentFont(dejaVu);
    const Font applied = root->enclosedTextArea()->font().value_or(Font());
    // The font name is checked without a space, so only its start is compared.
    EXPECT_TRUE(applied.fontName().startsWith("DejaVuSans")) << applied.fontName().toStdString();
    EXPECT_EQ(applied.pointSize(), 20);
    panel->close();
}

TEST_F(CanvasEditing, EditorShowsTheTextAtTheCanvasZoom)
{
    const struct
    {
        int zoom;
    } cases[] = {{100}, {200}, {50}};
    for (const auto &c : cases) {
        // The zoom is a percentage: 200 should double the editor's on-screen width and its scale.
        map->setZoomAmount(c.zoom);
        view.mapGeometryDidChange();
        edit(root);
        const QRect onScreen = editor->geometry();
        const Rect frame = editor->frame();
        // Example: a frame 100 points wide at zoom 50 should be about 50 pixels on screen, within
        // one pixel.
        EXPECT_NEAR(onScreen.width(), frame.width() * c.zoom / 100.0, 1.0) << c.zoom;
        EXPECT_NEAR(editor->scale(), c.zoom / 100.0, 1e-6);
        view.endEditingTextArea();
        settle();
    }
}

TEST_F(CanvasEditing, MisspelledWordsAreUnderlinedWithTheDictionary)
{
    const QString dir = QStringLiteral(THINKWEB_TEST_DATA "/spelling");
    // A small test dictionary keeps the results the same on every machine.
    HunspellSpellChecker tiny(dir + "/tiny.aff", dir + "/tiny.dic", "en_TINY");
    SpellChecker::Scope scope(&tiny);
    // Collects the start of each spelling-underlined range in the editor's first block.
    const auto underlinedStarts = [this] {
        QList<int> starts;
        for (const QTextLayout::FormatRange &range :
             editor->document()->firstBlock().layout()->formats())
            if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
                starts << range.start;
        return starts;
    };
    // The user's switch decides, whatever a map's own stored flag says.
    const struct
    {
        bool switchedOn;
        bool mapFlag;
        QList<int> underlined; // starts of underlined words
    } cases[] = {{true, true, {6}}, {true, false, {6}}, {false, true, {}}, {false, false, {}}};
    for (const auto &c : cases) {
        TWPreferences::setContinuousSpellCheck(c.switchedOn);
        map->setContinuousSpellCheck(c.mapFlag);
        edit(root);
        typeText("quick brwn fox", 0);
        EXPECT_EQ(underlinedStarts(), c.underlined) << c.switchedOn << c.mapFlag;
        view.endEditingTextArea();
        settle();
    }

    // The menu's switch reaches the label being typed too.
    TWPreferences::setContinuousSpellCheck(true);
    edit(root);
    typeText("quick brwn fox", 0);
    ASSERT_EQ(underlinedStarts(), QList<int>{6});
    // Turning spelling off while typing clears the preference and removes the underline from the
    // open label.
    view.performAction("doCheckSpelling:", QVariant());
    EXPECT_FALSE(TWPreferences::continuousSpellCheck());
    EXPECT_EQ(underlinedStarts(), QList<int>{});
    view.endEditingTextArea();
    settle();
}

// The editor as a user sees it at 100 % and 200 %: its text is drawn at the
// canvas's scale. With THINKWEB_SCREENSHOT_DIR set (under xvfb-run with the
// xcb platform) the window is shown and saved there as PNG.
TEST_F(CanvasEditing, EditorTextIsDrawnAtTheCanvasScale)
{
    const QString dir = QStringLiteral(THINKWEB_TEST_DATA "/spelling");
    HunspellSpellChecker tiny(dir + "/tiny.aff", dir + "/tiny.dic", "en_TINY");
    SpellChecker::Scope scope(&tiny);
    // The environment variable decides between an offscreen grab and a real window grab that is
    // saved as PNG.
    const QString shots = qEnvironmentVariable("THINKWEB_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        view.show();
        QTest::qWaitForWindowExposed(&view);
    }
    TWPreferences::setContinuousSpellCheck(true);
    view.setDrawingMode(TWGraphicView::RapidEntryMode);
    view.setModeLockedIn(true);

    QList<int> inkHeights;
    for (const int zoom : {100, 200}) {
        // A branch of its own at each zoom, so both start alike.
        const auto idea = child(root, 120, "idea", 480);
        settle();
        map->setZoomAmount(zoom);
        view.mapGeometryDidChange();
        edit(idea);
        view.setRedrawTime(0);
        typeText("Quick brwn idea");
        type({Qt::Key_Return});
        typeText("map");
        // Centring brings the editor into the visible area so its pixels are in the grabbed image.
        view.centerRect(view.cachedEditingTABounds());
        QTest::qWait(20);
        const QImage shot = shots.isEmpty() ? view.grab().toImage()
                                            : view.screen()->grabWindow(view.winId()).toImage();
        if (!shots.isEmpty())
            shot.save(QStringLiteral("%1/editor-%2.png").arg(shots).arg(zoom));
        const QRect area(editor->mapTo(&view, QPoint()), editor->size());
        // Top and bottom start inverted, so no dark pixel leaves bottom below top and trips the
        // assertion.
        int top = area.bottom(), bottom = area.top();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(shot.pixel(x, y)) < 80) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        ASSERT_GE(bottom, top) << "no text drawn at " << zoom;
        inkHeights << bottom - top + 1;
        view.endEditingTextArea();
        idea->remove();
        settle();
    }
    // Text drawn at 200 % should be about twice as tall as at 100 %, within 0.35.
    EXPECT_NEAR(double(inkHeights[1]) / inkHeights[0], 2.0, 0.35);
}

TEST_F(CanvasEditing, LeavingRapidEntryEndsEditingAndSplits)
{
    const struct
    {
        int from;
        int to;
        bool editingAfter;
        QStringList children;
    } cases[] = {
        {TWGraphicView::RapidEntryMode, TWGraphicView::SelectMode, false, {"b"}},
        {TWGraphicView::SelectMode, TWGraphicView::ZoomMode, true, {}},
    };
    for (const auto &c : cases) {
        for (const auto &kid : root->children())
            kid->remove();
        settle();
        view.setDrawingMode(c.from);
        view.setModeLockedIn(true);
        edit(root);
        type({Qt::Key_A, Qt::Key_Return, Qt::Key_B});
        view.setDrawingMode(c.to);
        QCoreApplication::processEvents();
        settle();
        EXPECT_EQ(view.editingTextArea() != nullptr, c.editingAfter) << c.from;
        EXPECT_EQ(view.drawingMode(), c.to);
        EXPECT_EQ(childNames(root), c.children) << c.from;
        view.endEditingTextArea();
        // Ends any open edit and goes back to select mode before the next case.
        view.setDrawingMode(TWGraphicView::SelectMode);
    }
}
