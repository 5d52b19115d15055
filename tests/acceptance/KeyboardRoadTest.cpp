#include "AcceptanceSupport.h"

#include "application/TWMenuDispatcher.h"
#include "application/TWOutlineView.h"
#include "application/TWOutlineViewController.h"
#include "canvas/SpellableTextView.h"
#include "canvas/TWFindController.h"
#include "canvas/TWFindPanel.h"
#include "model/TWFileIO.h"
#include "palettes/TWPaletteBezelContainerView.h"
#include "platform/NumberField.h"
#include "support/AttributedStringDocument.h"
#include "support/Font.h"

#ifdef THINKWEB_TEST_XCB
#include "X11Windows.h"
#endif

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <functional>

namespace {

bool insideCanvas(TWDocument *document)
{
    QWidget *focus = QApplication::focusWidget();
    TWGraphicView *view = document->graphicView();
    return focus && view && (focus == view || view->isAncestorOf(focus));
}

} // namespace

class KeyboardRoad : public AcceptanceTest
{
protected:
    // Click the central branch, Tab and type a child, Shift-Tab and type two
    // siblings, Escape: what a user does first.
    TWMapBranch *growThreeChildren(TWDocument *document)
    {
        TWMap *map = currentMap(document);
        click(document, windowPoint(document, *map->root()->mainGraphic()));
        key(document, Qt::Key_Tab);
        type(document, QStringLiteral("one"));
        key(document, Qt::Key_Backtab, Qt::ShiftModifier);
        type(document, QStringLiteral("two"));
        key(document, Qt::Key_Backtab, Qt::ShiftModifier);
        type(document, QStringLiteral("three"));
        key(document, Qt::Key_Escape);
        return map->root().get();
    }
    void selectBranch(TWDocument *document, const TWMapBranch &branch)
    {
        click(document, windowPoint(document, *branch.enclosedTextArea()));
    }
};

TEST_P(KeyboardRoad, TabAndShiftTabGrowTheMapFromTheKeyboard)
{
    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    TWMapBranch *root = growThreeChildren(document);
    EXPECT_EQ(childLabels(*root), (QStringList{"one", "two", "three"}));
    EXPECT_TRUE(insideCanvas(document)) << "focus left the canvas";
    EXPECT_FALSE(document->editingTextArea());
    grab(document, QStringLiteral("three-children"));
}

TEST_P(KeyboardRoad, EveryKeyOfTheCanvasReachesItInTheWindow)
{
    using Check = std::function<void(TWDocument *, TWMapBranch &root, TWMapBranch &two)>;
    struct Case
    {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Check check;
    };
    const Case cases[] = {
        {"Tab adds a child of the selected branch", Qt::Key_Tab, {},
         [](TWDocument *, TWMapBranch &, TWMapBranch &two) {
             EXPECT_EQ(two.countOfChildren(), 1);
         }},
        {"Shift-Tab adds a sibling", Qt::Key_Backtab, Qt::ShiftModifier,
         [](TWDocument *, TWMapBranch &root, TWMapBranch &) {
             EXPECT_EQ(root.countOfChildren(), 4);
         }},
        {"Return edits the selected label", Qt::Key_Return, {},
         [](TWDocument *document, TWMapBranch &, TWMapBranch &two) {
             EXPECT_EQ(document->editingTextArea(), two.enclosedTextArea().get());
         }},
        {"Down selects the next sibling", Qt::Key_Down, {},
         [](TWDocument *document, TWMapBranch &root, TWMapBranch &) {
             const TWMap *map = currentMap(document);
             ASSERT_EQ(map->countOfSelectedGraphics(), 1);
             EXPECT_EQ(map->selectedGraphics().first()->branch(), root.children().at(2).get());
         }},
        {"Up selects the previous sibling", Qt::Key_Up, {},
         [](TWDocument *document, TWMapBranch &root, TWMapBranch &) {
             const TWMap *map = currentMap(document);
             ASSERT_EQ(map->countOfSelectedGraphics(), 1);
             EXPECT_EQ(map->selectedGraphics().first()->branch(), root.children().at(0).get());
         }},
        {"Control-Right nudges", Qt::Key_Right, Qt::MetaModifier,
         [](TWDocument *document, TWMapBranch &, TWMapBranch &two) {
             EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Nudge"));
         }},
        {"Delete removes the selected branch", Qt::Key_Delete, {},
         [](TWDocument *, TWMapBranch &root, TWMapBranch &) {
             EXPECT_EQ(childLabels(root), (QStringList{"one", "three"}));
         }},
        {"Home selects the central branch", Qt::Key_Home, {},
         [](TWDocument *document, TWMapBranch &root, TWMapBranch &) {
             const TWMap *map = currentMap(document);
             ASSERT_EQ(map->countOfSelectedGraphics(), 1);
             EXPECT_EQ(map->selectedGraphics().first()->branch(), &root);
         }},
        {"space shows the hand", Qt::Key_Space, {},
         [](TWDocument *document, TWMapBranch &, TWMapBranch &) {
             EXPECT_EQ(document->graphicView()->viewport()->cursor().shape(),
                       Qt::OpenHandCursor);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TWDocument *document = newDocument();
        ASSERT_TRUE(document);
        TWMapBranch *root = growThreeChildren(document);
        ASSERT_EQ(root->countOfChildren(), 3);
        TWMapBranch *two = root->children().at(1).get();
        selectBranch(document, *two);
        ASSERT_EQ(currentMap(document)->countOfSelectedGraphics(), 1);
        const QPointF before = two->mainGraphic()->bounds().origin.toQt();
        QTest::keyPress(windowHandle(document), c.key, c.modifiers);
        settle();
        if (c.key == Qt::Key_Right)
            EXPECT_EQ(two->mainGraphic()->bounds().origin.toQt(), before + QPointF(1, 0));
        c.check(document, *root, *two);
        EXPECT_TRUE(insideCanvas(document)) << "focus left the canvas";
        QTest::keyRelease(windowHandle(document), c.key, c.modifiers);
        settle();
        document->clearChangeCount();
        document->mainWindow()->close();
        settle();
    }
}

TEST_P(KeyboardRoad, LettersAndEscapeStayWithTheCanvas)
{
    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    TWMapBranch *root = growThreeChildren(document);
    selectBranch(document, *root->children().at(0));
    // Typing on a selected branch edits nothing and is refused with a beep.
    const int beeps = alerts.beepCount();
    type(document, QStringLiteral("q"));
    EXPECT_EQ(alerts.beepCount(), beeps + 1);
    EXPECT_EQ(childLabels(*root), (QStringList{"one", "two", "three"}));
    // Return edits, Escape ends the edit and leaves the canvas with the keys.
    key(document, Qt::Key_Return);
    ASSERT_TRUE(document->editingTextArea());
    key(document, Qt::Key_Escape);
    EXPECT_FALSE(document->editingTextArea());
    EXPECT_TRUE(insideCanvas(document));
    key(document, Qt::Key_Tab);
    EXPECT_EQ(root->children().at(0)->countOfChildren(), 1);
}

TEST_P(KeyboardRoad, ClickingThePalettesLeavesTheKeysWithTheCanvas)
{
    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    TWMapBranch *root = growThreeChildren(document);
    selectBranch(document, *root->children().at(0));
    wait(300);
    // The palettes beside the map: their background and their titles.
    QList<QWidget *> targets;
    if (TWPaletteBezelContainerView *dock = document->paletteDock(); dock && dock->isVisible()) {
        targets << dock;
        for (QLabel *label : dock->findChildren<QLabel *>())
            if (label->isVisible())
                targets << label;
    }
    if (edition() == Edition::Deluxe)
        EXPECT_FALSE(targets.isEmpty()) << "the Deluxe window docks its palettes";
    int children = root->children().at(0)->countOfChildren();
    for (QWidget *target : targets.mid(0, 6)) {
        SCOPED_TRACE(target->metaObject()->className());
        if (!target->isVisible())
            continue;
        // The click may change the selection; keys still go to the map.
        clickWidget(document, target);
        selectBranch(document, *root->children().at(0));
        key(document, Qt::Key_Tab);
        key(document, Qt::Key_Escape);
        EXPECT_EQ(root->children().at(0)->countOfChildren(), ++children);
        EXPECT_TRUE(insideCanvas(document));
    }
}

ACCEPTANCE_EDITIONS(KeyboardRoad);

// Where the user types: the commands of the text act on the text there by
// every way they come, the others end its edit first.
class TextPlaceRoad : public KeyboardRoad
{
protected:
    void SetUp() override
    {
#ifdef THINKWEB_TEST_XCB
        const QString why = manager.start();
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
#endif
        services.outlineWindow = [this]() -> OutlineWindow * {
            if (!outline)
                outline = std::make_unique<TWOutlineViewController>(true);
            return outline.get();
        };
        KeyboardRoad::SetUp();
        finder = std::make_unique<TWFindController>();
        TWFindController::setShared(finder.get());
    }
    void TearDown() override
    {
        TWFindController::setShared(nullptr);
        finder.reset();
        outline.reset();
        KeyboardRoad::TearDown();
    }
    // The text a place shows, and the part of it selected.
    static QString textOf(QWidget *w, bool selectedOnly = false)
    {
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
            w = spin->findChild<QLineEdit *>();
        if (auto *line = qobject_cast<QLineEdit *>(w))
            return selectedOnly ? line->selectedText() : line->text();
        auto *text = qobject_cast<QTextEdit *>(w);
        return !text ? QString() : selectedOnly ? text->textCursor().selectedText() : text->toPlainText();
    }
    // The size of the last character's font in a text view.
    static double lastSize(QWidget *w)
    {
        auto *text = qobject_cast<QTextEdit *>(w);
        const AttributedString s = AttributedStringDocument::attributedString(*text->document());
        return s.isEmpty() ? 0 : s.attribute(NSFontAttributeName, s.length() - 1).value<Font>().pointSize();
    }
    // An item of the place's own right-click menu, clicked as a user does.
    bool chooseFromRightClick(QWidget *w, const QString &title)
    {
        bool chosen = false, done = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible() || !menu->windowHandle() || !menu->windowHandle()->isExposed())
                return;
            done = true;
            poll.stop();
            for (QAction *action : menu->actions())
                if (Acceptance::plainMenuText(action->text()) == title && action->isEnabled()) {
                    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                                      menu->actionGeometry(action).center());
                    chosen = true;
                    return;
                }
            menu->close();
        });
        poll.start(20);
        QWidget *window = w->window();
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {},
                          w->mapTo(window, w->rect().center()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return done && !QApplication::activePopupWidget(); }, 10000))
            << "no menu";
        settle();
        return chosen;
    }

#ifdef THINKWEB_TEST_XCB
    X11::ManagerWhereShown manager;
#endif
    std::unique_ptr<TWOutlineViewController> outline;
    std::unique_ptr<TWFindController> finder;
};

TEST_P(TextPlaceRoad, TheTextWithTheKeyboardTakesItsCommandsByEveryRoute)
{
    // A saved map opened again, beside another document.
    TWDocument *other = newDocument(QSize(700, 500));
    ASSERT_TRUE(other);
    const int otherBranches = currentMap(other)->root()->countOfChildren();
    const QString path = dir.filePath(QStringLiteral("places.tweb"));
    {
        TWDocument *made = newDocument();
        ASSERT_TRUE(made);
        growThreeChildren(made);
        ASSERT_EQ(made->writeToFile(path), TWFileIO::SaveSucceeded);
        made->mainWindow()->close();
        settle();
    }
    TWDocument *document = openDocument(path);
    ASSERT_TRUE(document);
    TWMap *map = currentMap(document);
    TWMapBranch &two = *map->root()->children().at(1);
    UndoManager &undo = *document->undoManager();
    // Every step counted, however many the rows make.
    undo.setLevelsOfUndo(0);
    QClipboard *clipboard = QGuiApplication::clipboard();
    const auto countBranches = [map] {
        int n = 0;
        std::function<void(const TWMapBranch &)> walk = [&](const TWMapBranch &b) {
            ++n;
            for (const auto &child : b.children())
                walk(*child);
        };
        walk(*map->root());
        return n;
    };

    using Open = std::function<QWidget *()>;
    struct Place
    {
        const char *name;
        Open open;
        QString typed; // before each command, the last `selected` characters selected
        int selected;
        QString pasted;
        QString step;  // the document's step its typing makes; empty: its own history
        bool rich;     // Bigger grows its words
        bool undoEnds; // Undo and Redo end its edit
    };
    const QString typed = QStringLiteral("alpha beta");
    const Place places[] = {
        {"label editor",
         [&]() -> QWidget * {
             show(document, QSize(1000, 700));
             selectBranch(document, two);
             key(document, Qt::Key_Return);
             return document->graphicView()->editorView();
         },
         typed, 4, "gamma", "Edit text", true, true},
        {"notes pane",
         [&]() -> QWidget * {
             show(document, QSize(1000, 700));
             selectBranch(document, two);
             EXPECT_TRUE(choose(document, {"Window", "Branch Notes"}));
             EXPECT_TRUE(outline && QTest::qWaitForWindowExposed(outline->window()));
             outline->window()->activateWindow();
             outline->branchNotesView()->setFocus();
             return outline->branchNotesView();
         },
         typed, 4, "gamma", "Text Editing", true, false},
        {"outline row",
         [&]() -> QWidget * {
             show(document, QSize(1000, 700));
             selectBranch(document, two);
             EXPECT_TRUE(choose(document, {"Window", "Outline"}));
             EXPECT_TRUE(outline && QTest::qWaitForWindowExposed(outline->window()));
             outline->window()->activateWindow();
             wait(150);
             outline->outlineView()->setFocus();
             outline->editSelection();
             settle();
             return outline->editorView();
         },
         typed, 4, "gamma", "", true, false},
        {"palette field",
         [&]() -> QWidget * {
             show(document, QSize(1000, 700));
             selectBranch(document, two);
             auto *field = document->mainWindow()->findChild<NumberField *>(QStringLiteral("strokeWidth"));
             if (auto *pane = document->mainWindow()->findChild<QScrollArea *>(QStringLiteral("paletteScrollView")); pane && field)
                 pane->ensureWidgetVisible(field);
             if (field && field->isVisible())
                 clickWidget(document, field);
             return field;
         },
         "2.5", 1, "7", "", false, false},
        {"Find panel field",
         [&]() -> QWidget * {
             show(document, QSize(1000, 700));
             selectBranch(document, two);
             EXPECT_TRUE(choose(document, {"Edit", "Find", "Find..."}));
             TWFindPanel *panel = finder->findPanel();
             EXPECT_TRUE(panel && QTest::qWaitForWindowExposed(panel));
             panel->activateWindow();
             panel->findField()->setFocus();
             return panel->findField();
         },
         typed, 4, "gamma", "", false, false},
    };
    struct Command
    {
        const char *selector;
        QKeyCombination key;
        const char *item; // the right-click menu's item; null: none
    };
    const Command commands[] = {
        {"cut:", Qt::CTRL | Qt::Key_X, "Cut"},
        {"copy:", Qt::CTRL | Qt::Key_C, "Copy"},
        {"paste:", Qt::CTRL | Qt::Key_V, "Paste"},
        {"delete:", QKeyCombination(Qt::Key_Delete), "Delete"},
        {"selectAll:", Qt::CTRL | Qt::Key_A, "Select All"},
        {"undo:", Qt::CTRL | Qt::Key_Z, "Undo"},
        {"redo:", Qt::CTRL | Qt::SHIFT | Qt::Key_Z, "Redo"},
        {"increaseFontSize:", Qt::CTRL | Qt::SHIFT | Qt::Key_Equal, nullptr},
    };
    enum Route { Key, MenuBar, RightClick };
    const char *const routeNames[] = {"key", "menu bar", "right-click"};

    for (const Place &place : places) {
        for (const Command &command : commands) {
            for (Route route : {Key, MenuBar, RightClick}) {
                if (route == RightClick && !command.item)
                    continue;
                const QString selector = QString::fromLatin1(command.selector);
                SCOPED_TRACE(QStringLiteral("%1, %2 by %3")
                                 .arg(QLatin1String(place.name), selector,
                                      QLatin1String(routeNames[route]))
                                 .toStdString());
                // The place open with its text typed in (pasted, as one
                // change) and its end selected.
                QPointer<QWidget> w = place.open();
                ASSERT_TRUE(w && w->isVisible());
                const auto paste = [&](const QString &text) {
                    clipboard->setText(text);
                    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
                    settle();
                };
                // A field takes its number as Return would: the right-click
                // menu, taking the keyboard, would take it otherwise.
                const auto taken = [&] {
                    if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
                        spin->interpretText();
                    settle();
                };
                // Pasting the same text again would change nothing to undo.
                if (textOf(w) == place.typed && !place.step.isEmpty())
                    paste(place.pasted);
                const QString before = textOf(w);
                paste(place.typed);
                taken();
                ASSERT_EQ(textOf(w), place.typed);
                const bool redo = selector == u"redo:";
                if (redo) {
                    // Something to redo, and the edit open again.
                    QTest::keyClick(w, Qt::Key_Z, Qt::ControlModifier);
                    taken();
                    if (!w->isVisible())
                        w = place.open();
                }
                QTest::keyClick(w, Qt::Key_End);
                for (int i = 0; i < place.selected; ++i)
                    QTest::keyClick(w, Qt::Key_Left, Qt::ShiftModifier);
                clipboard->setText(place.pasted);
                settle();
                const int branches = countBranches(), steps = undo.undoStepCount();
                const QString selected = place.typed.right(place.selected);
                const double size = place.rich && w->isVisible() ? lastSize(w) : 0;
                const float labelSize =
                    two.enclosedTextArea()->text().attribute(NSFontAttributeName, 0).value<Font>().pointSize();

                QString title;
                if (route == Key) {
                    QTest::keyClick(w->window()->windowHandle(), command.key.key(),
                                    command.key.keyboardModifiers());
                    settle();
                } else if (route == MenuBar) {
                    QAction *item = document->menuDispatcher()->actionFor(selector);
                    ASSERT_TRUE(item);
                    emit qobject_cast<QMenu *>(item->parent())->aboutToShow();
                    title = Acceptance::plainMenuText(item->text());
                    ASSERT_TRUE(item->isEnabled());
                    item->trigger();
                    settle();
                    if (QLatin1String(place.name) == QLatin1String("label editor") && selector == u"cut:")
                        grab(document, QStringLiteral("label-editor-after-menu-cut"));
                } else {
                    ASSERT_TRUE(chooseFromRightClick(w, QLatin1String(command.item)));
                }

                // What the command should have done there.
                const QString head = place.typed.left(place.typed.size() - place.selected);
                QString text = place.typed;
                int made = 0;
                bool open = true;
                if (selector == u"cut:" || selector == u"delete:")
                    text = head;
                else if (selector == u"paste:")
                    text = head + place.pasted;
                else if (selector == u"undo:")
                    text = before;
                if (!place.step.isEmpty() && text != place.typed)
                    made = 1;
                if (selector == u"undo:" || redo) {
                    made = place.step.isEmpty() ? 0 : redo ? 1 : -1;
                    open = !place.undoEnds;
                }
                if (selector == u"increaseFontSize:")
                    made = place.rich ? (place.step.isEmpty() ? 0 : 1) : 1;

                EXPECT_EQ(countBranches(), branches);
                EXPECT_EQ(undo.undoStepCount() - steps, made);
                if (made == 1)
                    EXPECT_EQ(undo.undoActionName(),
                              place.rich || selector != u"increaseFontSize:" ? place.step
                                                                             : QStringLiteral("Set Font"));
                if (route == MenuBar && (selector == u"undo:" || redo))
                    EXPECT_EQ(title, QString(redo ? "Redo" : "Undo") +
                                         (place.step.isEmpty() ? QString() : u' ' + place.step));
                const bool isOpen = w && w->isVisible() && w->hasFocus();
                EXPECT_EQ(isOpen, open);
                EXPECT_EQ(isOpen ? textOf(w) : label(two), text);
                if (selector == u"cut:" || selector == u"copy:")
                    EXPECT_EQ(clipboard->text(), selected);
                if (selector == u"selectAll:")
                    EXPECT_EQ(textOf(w, true), place.typed);
                if (selector == u"increaseFontSize:" && place.rich)
                    EXPECT_EQ(lastSize(w), size + 1);
                if (selector == u"increaseFontSize:" && !place.rich)
                    EXPECT_EQ(two.enclosedTextArea()->text().attribute(NSFontAttributeName, 0).value<Font>().pointSize(),
                              labelSize + 1);
                // Leave the edit.
                if (w && w->isVisible() && place.undoEnds)
                    key(document, Qt::Key_Escape);
                if (outline && outline->editorView())
                    outline->endEditingBranches();
                settle();
            }
        }
    }
    EXPECT_EQ(currentMap(other)->root()->countOfChildren(), otherBranches);
}

ACCEPTANCE_EDITIONS(TextPlaceRoad);
