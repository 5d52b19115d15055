#include "AcceptanceSupport.h"

#include "application/TWDDocument.h"
#include "application/TWMapTabBar.h"
#include "application/TWMenuDispatcher.h"
#include "application/TWOutlineView.h"
#include "application/TWOutlineViewController.h"
#include "application/TWTemplateSelectorPanelController.h"
#include "canvas/SpellableTextView.h"
#include "canvas/TWDragTypes.h"
#include "canvas/TWFindController.h"
#include "canvas/TWFindPanel.h"
#include "interface/FontPanel.h"
#include "model/TWFileIO.h"
#include "palettes/TWDragAssetImageView.h"
#include "palettes/TWFloatingPalettesController.h"
#include "palettes/TWNavigatorView.h"
#include "palettes/TWPaletteBezel.h"
#include "palettes/TWPaletteBezelContainerView.h"
#include "palettes/TWPaletteMapping.h"
#include "palettes/TWStyleView.h"
#include "palettes/TWThemePanels.h"
#include "platform/NumberField.h"
#include "support/AttributedStringDocument.h"
#include "support/Font.h"

#ifdef THINKWEB_TEST_XCB
#include "X11Windows.h"
#endif

#include <QClipboard>
#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QToolBar>
#include <algorithm>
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
    // Types `keys` in turn into the panel a key opens, each once the panel
    // has the keyboard, as long as the driver runs.
    void typeIntoPanel(QTimer &driver, const QList<QKeyCombination> &keys)
    {
        driver.disconnect();
        QObject::connect(&driver, &QTimer::timeout, [keys, at = qsizetype(0)]() mutable {
            QWidget *panel = QApplication::activeModalWidget();
            if (!panel || at >= keys.size() ||
                QGuiApplication::focusWindow() != panel->windowHandle())
                return;
            QTest::keyClick(panel->windowHandle(), keys.at(at).key(),
                            keys.at(at).keyboardModifiers());
            ++at;
        });
        driver.start(50);
    }
    // Each title of the window's menu bar: its mnemonic letter, none missing
    // or shared, and none a key of the window's own.
    void expectMenuTitlesReachable(QWidget *window)
    {
        const QMenuBar *bar = window->findChild<QMenuBar *>();
        ASSERT_TRUE(bar);
        QList<QKeySequence> bound;
        for (const QAction *action : window->findChildren<QAction *>())
            bound << action->shortcuts();
        QSet<QKeySequence> mnemonics;
        for (const QAction *title : bar->actions()) {
            const QKeySequence mnemonic = QKeySequence::mnemonic(title->text());
            EXPECT_FALSE(mnemonic.isEmpty()) << title->text().toStdString();
            EXPECT_FALSE(mnemonics.contains(mnemonic)) << title->text().toStdString();
            EXPECT_FALSE(bound.contains(mnemonic)) << title->text().toStdString();
            mnemonics << mnemonic;
        }
    }
};

TEST_P(KeyboardRoad, TabAndShiftTabGrowTheMapFromTheKeyboard)
{
    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    EXPECT_TRUE(insideCanvas(document)) << "a new window's keyboard is not in its map";
    TWMapBranch *root = growThreeChildren(document);
    EXPECT_EQ(childLabels(*root), (QStringList{"one", "two", "three"}));
    EXPECT_TRUE(insideCanvas(document)) << "focus left the canvas";
    EXPECT_FALSE(document->editingTextArea());
    grab(document, QStringLiteral("three-children"));
}

// Control+Tab walks the window's controls without growing the map: out of
// it, through the docked palettes (which keep the keys so reached) and
// round to it again; Control+Shift+Tab walks back.
TEST_P(KeyboardRoad, ControlTabLeavesTheCanvasAndComesBack)
{
    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    TWMapBranch *root = growThreeChildren(document);
    selectBranch(document, *root->children().at(0));
    ASSERT_TRUE(insideCanvas(document));
    QList<QWidget *> reached;
    for (int tabs = 0; tabs < 200; ++tabs) {
        key(document, Qt::Key_Tab, Qt::ControlModifier);
        if (insideCanvas(document))
            break;
        reached << QApplication::focusWidget();
        if (reached.size() == 4)
            grab(document, QStringLiteral("control-tab"));
    }
    EXPECT_FALSE(reached.isEmpty()) << "the canvas kept Control+Tab";
    EXPECT_TRUE(insideCanvas(document)) << "never came round to the map";
    const QWidget *dock = document->paletteDock();
    EXPECT_TRUE(std::any_of(reached.cbegin(), reached.cend(), [dock](const QWidget *w) {
        return dock && dock->isAncestorOf(w);
    })) << "no palette reached";
    key(document, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(!reached.isEmpty() && QApplication::focusWidget() == reached.last())
        << "Control+Shift+Tab did not go back";
    EXPECT_EQ(root->children().at(0)->countOfChildren(), 0);
    EXPECT_EQ(root->countOfChildren(), 3);

    // Plain Tab walks what is above the map (the toolbar, Deluxe's map tabs),
    // then the palettes top to bottom (every tile of Add, the Navigator, then
    // Branch › Shape) and ends in the map; again once the selection has left
    // the branch and come back, which docks the branch's palettes anew.
    const auto branchShape = [](QWidget *w) {
        auto *combo = qobject_cast<QComboBox *>(w);
        auto *form = combo ? qobject_cast<QFormLayout *>(combo->parentWidget()->layout()) : nullptr;
        auto *label = form ? qobject_cast<QLabel *>(form->labelForField(combo)) : nullptr;
        return label && combo->parentWidget()->objectName() == u"branchMainPalette" &&
               label->text().startsWith(u"Shape");
    };
    const auto shapeShown = [&] {
        const QList<QComboBox *> all = document->mainWindow()->findChildren<QComboBox *>();
        return std::any_of(all.cbegin(), all.cend(),
                           [&](QComboBox *c) { return c->isVisible() && branchShape(c); });
    };
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "plain Tab, the selection gone and back" : "plain Tab");
        if (again) {
            QWidget *viewport = document->graphicView()->viewport();
            click(document, viewport->mapTo(document->mainWindow(), QPoint(4, 4)));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !shapeShown(); }, 30000));
        }
        selectBranch(document, *root->children().at(0));
        ASSERT_TRUE(QTest::qWaitFor(shapeShown, 30000));
        key(document, Qt::Key_Tab, Qt::ControlModifier);
        QList<QWidget *> walked;
        for (int tabs = 0; tabs < 200 && !insideCanvas(document); ++tabs) {
            walked << QApplication::focusWidget();
            key(document, Qt::Key_Tab);
        }
        EXPECT_TRUE(insideCanvas(document)) << "never came round to the map";
        EXPECT_EQ(root->children().at(0)->countOfChildren(), 0);
        const auto at = [&](const std::function<bool(QWidget *)> &is) {
            return std::find_if(walked.cbegin(), walked.cend(), is) - walked.cbegin();
        };
        const qsizetype toolbar =
            at([](QWidget *w) { return qobject_cast<QToolBar *>(w->parentWidget()); });
        const qsizetype tabs = at([](QWidget *w) { return qobject_cast<TWMapTabBar *>(w); });
        const qsizetype navigator =
            at([](QWidget *w) { return qobject_cast<TWNavigatorView *>(w); });
        const qsizetype shape = at(branchShape);
        const bool deluxe = edition() == Edition::Deluxe;
        EXPECT_LT(toolbar, deluxe ? tabs : walked.size()) << "the toolbar, then the map tabs";
        int tiles = 0;
        for (auto *tile : document->mainWindow()->findChildren<TWDragAssetImageView *>())
            if (tile->isVisible()) {
                ++tiles;
                const qsizetype place = at([&](QWidget *w) { return w == tile; });
                EXPECT_TRUE((deluxe ? tabs : toolbar) < place && place < navigator)
                    << tile->pBoardType().toStdString();
            }
        EXPECT_EQ(tiles, 10);
        EXPECT_LT(navigator, shape) << "the Navigator not reached, or after Branch › Shape";
        EXPECT_LT(shape, walked.size()) << "Branch › Shape not reached";
    }

    // The palettes' own controls are among them, and Space uses each.
    const auto popUpShown = [] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        EXPECT_TRUE(menu) << "no menu dropped down";
        if (menu)
            menu->close();
    };
    const auto well = [](int type) {
        return [type](QWidget *w) {
            auto *view = qobject_cast<TWStyleView *>(w);
            return view && view->style() && view->style()->type() == type;
        };
    };
    TWPaletteBezel *bar = nullptr;
    // The tile, the Navigator and a title bar are in both editions' docks.
    const struct
    {
        const char *kind;
        std::function<bool(QWidget *)> is;
        std::function<void()> used;
        bool everyWindow = false;
    } kinds[] = {
        {"the Add palette's rectangle tile",
         [](QWidget *w) {
             auto *tile = qobject_cast<TWDragAssetImageView *>(w);
             return tile && tile->pBoardType() == TWDragTypes::BranchRectangle;
         },
         [&] {
             EXPECT_EQ(root->children().at(0)->countOfChildren(), 1);
             key(document, Qt::Key_Escape);
         },
         true},
        {"the Navigator", [](QWidget *w) { return qobject_cast<TWNavigatorView *>(w) != nullptr; },
         [&] {
             // Its arrows pan the map, made larger than the window.
             currentMap(document)->setZoomAmount(400);
             document->graphicView()->mapGeometryDidChange();
             settle();
             ASSERT_GT(document->graphicView()->verticalScrollBar()->maximum(), 0);
             const QPoint before(document->graphicView()->horizontalScrollBar()->value(),
                                 document->graphicView()->verticalScrollBar()->value());
             for (int i = 0; i < 4; ++i)
                 key(document, Qt::Key_Down);
             const QPoint after(document->graphicView()->horizontalScrollBar()->value(),
                                document->graphicView()->verticalScrollBar()->value());
             EXPECT_NE(after, before) << "the arrows did not pan the map";
             EXPECT_EQ(root->countOfChildren(), 3);
         },
         true},
        {"the Map Style well", well(TWStyle::MapStyle), popUpShown},
        {"the Graphic Style well", well(TWStyle::GraphicStyle), popUpShown},
        {"a palette's title bar",
         [&](QWidget *w) { return (bar = qobject_cast<TWPaletteBezel *>(w)) != nullptr; },
         [&] {
             ASSERT_TRUE(bar);
             EXPECT_TRUE(bar->isCollapsed());
             key(document, Qt::Key_Space);
             EXPECT_FALSE(bar->isCollapsed());
         },
         true},
    };
    // The wells show the selection's style once the palettes have caught up
    // with it, a moment after the selection.
    const QList<QWidget *> shown = document->mainWindow()->findChildren<QWidget *>();
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(shown.cbegin(), shown.cend(),
                                         [](QWidget *w) {
                                             auto *view = qobject_cast<TWStyleView *>(w);
                                             return !view || !view->isVisible() || view->style();
                                         }),
                             30000);
    // Every tile of the Add palette is among them.
    int tiles = 0;
    for (QWidget *w : shown)
        if (auto *tile = qobject_cast<TWDragAssetImageView *>(w); tile && tile->isVisible()) {
            ++tiles;
            EXPECT_TRUE(reached.contains(tile)) << tile->pBoardType().toStdString();
        }
    EXPECT_EQ(tiles, 10);
    int used = 0;
    QStringList absent;
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.kind);
        if (std::none_of(shown.cbegin(), shown.cend(),
                         [&](QWidget *w) { return w->isVisible() && k.is(w); }))
        {
            EXPECT_FALSE(k.everyWindow) << "not shown";
            absent << QString::fromUtf8(k.kind);
            continue; // not among this window's palettes
        }
        const auto found = std::find_if(reached.cbegin(), reached.cend(), k.is);
        ASSERT_NE(found, reached.cend()) << "Control+Tab never reached it";
        // Reached again the way it was, from the map.
        selectBranch(document, *root->children().at(0));
        for (int tabs = 0; tabs < 200 && QApplication::focusWidget() != *found; ++tabs)
            key(document, Qt::Key_Tab, Qt::ControlModifier);
        ASSERT_EQ(QApplication::focusWidget(), *found);
        key(document, Qt::Key_Space);
        k.used();
        ++used;
    }
    // The tile, the Navigator, a well and a title bar at least.
    EXPECT_GE(used, 4) << "not shown: " << absent.join(QStringLiteral(", ")).toStdString();
}

TEST_P(KeyboardRoad, EveryKeyOfTheCanvasReachesItInTheWindow)
{
    using Check = std::function<void(TWDocument *, TWMapBranch & root, TWMapBranch & two)>;
    struct Case
    {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Check check;
        // Typed into the panel the key opens (the template chooser, shown by New).
        QList<QKeyCombination> panelKeys = {};
    };
    // The map New made through the chooser, its template and its theme the
    // chooser's rows given, in edit.
    const auto newMapFrom = [this](int templateRow, int themeRow) -> Check {
        return [=, this](TWDocument *document, TWMapBranch &, TWMapBranch &) {
            TWDocument *made = nullptr;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    for (Document *open : documentController->documents())
                        if (open != document)
                            made = static_cast<TWDocument *>(open);
                    return made && !QApplication::activeModalWidget();
                },
                20000))
                << "no new map";
            if (!made)
                return;
            auto &chooser =
                TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController();
            const auto group = chooser.selectedTemplateGroup();
            ASSERT_TRUE(group && group->templates.size() > templateRow);
            EXPECT_EQ(chooser.selectedTemplate(), group->templates.at(templateRow));
            const auto themes = chooser.themesArrayController()->themes();
            ASSERT_GT(themes.size(), themeRow);
            EXPECT_EQ(made->mapsDocument()->currentMap()->themeID(),
                      std::optional(themes.at(themeRow)->identifier));
            EXPECT_TRUE(QTest::qWaitFor([&] { return made->editingTextArea() != nullptr; }, 10000))
                << "the new map is not in edit";
            made->clearChangeCount();
            made->mainWindow()->close();
            settle();
            // Back to the first window once the window manager has made it
            // active again, which a busy machine takes a while to do.
            document->mainWindow()->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(document->mainWindow(), 30000));
            settle();
        };
    };
    // The menu of the window's bar that a key opened; closed again.
    const auto opened = [](int title) -> Check {
        return [title](TWDocument *document, TWMapBranch &, TWMapBranch &) {
            const QMenuBar *bar = document->mainWindow()->findChild<QMenuBar *>();
            ASSERT_TRUE(bar && bar->actions().size() > title);
            QMenu *menu = nullptr;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); },
                10000));
            EXPECT_EQ(menu, bar->actions().at(title)->menu());
            // Escape closes it, and again leaves the bar.
            for (int escapes = 0; escapes < 2 && QApplication::focusWidget() != nullptr &&
                                  (QApplication::activePopupWidget() ||
                                   qobject_cast<QMenuBar *>(QApplication::focusWidget()));
                 ++escapes)
                QTest::keyClick(QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                                   : QApplication::focusWidget(),
                                Qt::Key_Escape);
        };
    };
    const Case cases[] = {
        {"Tab adds a child of the selected branch",
         Qt::Key_Tab,
         {},
         [](TWDocument *, TWMapBranch &, TWMapBranch &two) {
             EXPECT_EQ(two.countOfChildren(), 1);
         }},
        {"Shift-Tab adds a sibling", Qt::Key_Backtab, Qt::ShiftModifier,
         [](TWDocument *, TWMapBranch &root, TWMapBranch &) {
             EXPECT_EQ(root.countOfChildren(), 4);
         }},
        {"Return edits the selected label",
         Qt::Key_Return,
         {},
         [](TWDocument *document, TWMapBranch &, TWMapBranch &two) {
             EXPECT_EQ(document->editingTextArea(), two.enclosedTextArea().get());
         }},
        {"Down selects the next sibling",
         Qt::Key_Down,
         {},
         [](TWDocument *document, TWMapBranch &root, TWMapBranch &) {
             const TWMap *map = currentMap(document);
             ASSERT_EQ(map->countOfSelectedGraphics(), 1);
             EXPECT_EQ(map->selectedGraphics().first()->branch(), root.children().at(2).get());
         }},
        {"Up selects the previous sibling",
         Qt::Key_Up,
         {},
         [](TWDocument *document, TWMapBranch &root, TWMapBranch &) {
             const TWMap *map = currentMap(document);
             ASSERT_EQ(map->countOfSelectedGraphics(), 1);
             EXPECT_EQ(map->selectedGraphics().first()->branch(), root.children().at(0).get());
         }},
        {"Control-Right nudges", Qt::Key_Right, Qt::MetaModifier,
         [](TWDocument *document, TWMapBranch &, TWMapBranch &two) {
             EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Nudge"));
         }},
        {"Delete removes the selected branch",
         Qt::Key_Delete,
         {},
         [](TWDocument *, TWMapBranch &root, TWMapBranch &) {
             EXPECT_EQ(childLabels(root), (QStringList{"one", "three"}));
         }},
        {"Home selects the central branch",
         Qt::Key_Home,
         {},
         [](TWDocument *document, TWMapBranch &root, TWMapBranch &) {
             const TWMap *map = currentMap(document);
             ASSERT_EQ(map->countOfSelectedGraphics(), 1);
             EXPECT_EQ(map->selectedGraphics().first()->branch(), &root);
         }},
        {"F10 opens the first menu", Qt::Key_F10, {}, opened(0)},
        {"Alt and the letter of Edit open it", Qt::Key_E, Qt::AltModifier,
         [&](TWDocument *document, TWMapBranch &root, TWMapBranch &two) {
             expectMenuTitlesReachable(document->mainWindow());
             opened(1)(document, root, two);
         }},
        // Each page opens with the keys in its choices: no Tab first.
        {"the arrows choose the second template and the second theme",
         Qt::Key_N,
         Qt::ControlModifier,
         newMapFrom(1, 1),
         {Qt::Key_Right, Qt::Key_Return, Qt::Key_Right, Qt::Key_Return}},
        // The chooser offers the first template again, and the theme last chosen.
        {"New, Return and Return make a map of the first template",
         Qt::Key_N,
         Qt::ControlModifier,
         newMapFrom(0, 1),
         {Qt::Key_Return, Qt::Key_Return}},
        {"space shows the hand",
         Qt::Key_Space,
         {},
         [](TWDocument *document, TWMapBranch &, TWMapBranch &) {
             EXPECT_EQ(document->graphicView()->viewport()->cursor().shape(), Qt::OpenHandCursor);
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
        QTimer driver;
        UserDefaults::standard().setBool(!c.panelKeys.isEmpty(),
                                         TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
        if (!c.panelKeys.isEmpty())
            typeIntoPanel(driver, c.panelKeys);
        QTest::keyPress(windowHandle(document), c.key, c.modifiers);
        settle();
        if (c.key == Qt::Key_Right)
            EXPECT_EQ(two->mainGraphic()->bounds().origin.toQt(), before + QPointF(1, 0));
        c.check(document, *root, *two);
        driver.stop();
        UserDefaults::standard().setBool(false,
                                         TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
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
        TWFindController::setShared(&finder);
    }
    void TearDown() override
    {
        TWFindController::setShared(nullptr);
        outline.reset();
        KeyboardRoad::TearDown();
    }
    // An item of the place's own right-click menu, clicked as a user does.
    bool chooseFromRightClick(QWidget *w, const QString &title)
    {
        QAction *chosen = nullptr;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->windowHandle() || !menu->windowHandle()->isExposed())
                return;
            poll.stop();
            for (QAction *action : menu->actions())
                if (Acceptance::plainMenuText(action->text()) == title && action->isEnabled())
                    chosen = action;
            if (chosen)
                QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                                  menu->actionGeometry(chosen).center());
            else
                menu->close();
        });
        poll.start(20);
        QTest::mouseClick(w->window()->windowHandle(), Qt::RightButton, {},
                          w->mapTo(w->window(), w->rect().center()));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !poll.isActive() && !QApplication::activePopupWidget(); }, 10000));
        settle();
        return chosen;
    }

    // An item of the document's menu bar chosen with the mouse from a window
    // beside it: the press on the bar brings the document window forward
    // first, as the window manager does; a program busy for `busyMs` as the
    // window comes forward reads the press that long after. Answers the
    // item's title as shown.
    QString chooseFromMenuBar(TWDocument *document, QAction *item, int busyMs = 0)
    {
        QWidget *window = document->mainWindow();
        auto *menu = qobject_cast<QMenu *>(item->parent());
        auto *bar = window->findChild<QMenuBar *>();
        const QPoint at = bar->actionGeometry(menu->menuAction()).center();
        // The pointer is on the menu bar as the press brings the window forward.
        QCursor::setPos(bar->mapToGlobal(at));
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        QThread::msleep(busyMs);
        QTest::mouseClick(bar, Qt::LeftButton, {}, at);
        if (!QTest::qWaitFor([menu] { return menu->windowHandle() &&
                                             menu->windowHandle()->isExposed(); },
                             10000)) {
            ADD_FAILURE() << "the menu did not open";
            return {};
        }
        const QString title = Acceptance::plainMenuText(item->text());
        EXPECT_TRUE(item->isEnabled()) << title.toStdString();
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                          menu->actionGeometry(item).center());
        EXPECT_TRUE(QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 10000));
        settle();
        return title;
    }

#ifdef THINKWEB_TEST_XCB
    X11::ManagerWhereShown manager;
#endif
    std::unique_ptr<TWOutlineViewController> outline;
    TWFindController finder;
};

TEST_P(TextPlaceRoad, TheTextWithTheKeyboardTakesItsCommandsByEveryRoute)
{
    // A saved map opened again, beside another document.
    TWDocument *other = newDocument(QSize(700, 500));
    ASSERT_TRUE(other);
    const QString path = dir.filePath(QStringLiteral("places.tweb"));
    TWDocument *saved = newDocument();
    growThreeChildren(saved);
    ASSERT_EQ(saved->writeToFile(path), TWFileIO::SaveSucceeded);
    saved->mainWindow()->close();
    TWDocument *document = openDocument(path);
    ASSERT_TRUE(document);
    TWMapBranch &two = *currentMap(document)->root()->children().at(1);
    UndoManager &undo = *document->undoManager();
    undo.setLevelsOfUndo(0); // every step counted, however many the rows make
    QClipboard *clipboard = QGuiApplication::clipboard();

    // Each place is opened with the branch "two" picked on the map.
    const auto from = [&](QStringList menu, std::function<QWidget *()> place) {
        return [=, &two, this]() -> QWidget * {
            show(document, QSize(1000, 700));
            selectBranch(document, two);
            EXPECT_TRUE(menu.isEmpty() || choose(document, menu));
            QWidget *w = place();
            if (w && w->window() != document->mainWindow()) {
                EXPECT_TRUE(QTest::qWaitForWindowExposed(w->window()));
                w->window()->activateWindow();
                w->setFocus();
                // The keyboard is in the text before the row begins, as the user sees it.
                EXPECT_TRUE(QTest::qWaitFor(
                    [w] { return w->window()->isActiveWindow() && w->hasFocus(); }, 10000));
            }
            settle();
            return w;
        };
    };
    struct Place
    {
        const char *name;
        std::function<QWidget *()> open;
        // The text before each command, its last `selected` characters selected.
        QString typed, pasted;
        int selected;
        QString step; // the document's step its typing makes; empty: its own history
        bool rich;    // Bigger grows its words
        bool beside;  // in a window beside the document's
    };
    const Place places[] = {
        {"label editor",
         from({},
              [&]() -> QWidget * {
                  key(document, Qt::Key_Return);
                  return document->graphicView()->editorView();
              }),
         "alpha beta", "gamma", 4, "Edit text", true, false},
        {"notes pane", from({"Window", "Branch Notes"}, [&] { return outline->branchNotesView(); }),
         "alpha beta", "gamma", 4, "Text Editing", true, true},
        {"outline row",
         from({"Window", "Outline"},
              [&]() -> QWidget * {
                  outline->outlineView()->setFocus();
                  outline->editSelection();
                  return outline->editorView();
              }),
         "alpha beta", "gamma", 4, "", true, true},
        {"palette field",
         from({},
              [&]() -> QWidget * {
                  QWidget *window = document->mainWindow();
                  auto *field = window->findChild<NumberField *>(QStringLiteral("strokeWidth"));
                  window->findChild<QScrollArea *>(QStringLiteral("paletteScrollView"))
                      ->ensureWidgetVisible(field);
                  clickWidget(document, field);
                  return field;
              }),
         "2.5", "7", 1, "", false, false},
        {"Find panel field",
         from({"Edit", "Find", "Find..."}, [&] { return finder.findPanel()->findField(); }),
         "alpha beta", "gamma", 4, "", false, true},
    };
    const QList<std::tuple<QString, QKeyCombination, QString>> commands{
        {"cut:", Qt::CTRL | Qt::Key_X, "Cut"},
        {"copy:", Qt::CTRL | Qt::Key_C, "Copy"},
        {"paste:", Qt::CTRL | Qt::Key_V, "Paste"},
        {"delete:", QKeyCombination(Qt::Key_Delete), "Delete"},
        {"selectAll:", Qt::CTRL | Qt::Key_A, "Select All"},
        {"undo:", Qt::CTRL | Qt::Key_Z, "Undo"},
        {"redo:", Qt::CTRL | Qt::SHIFT | Qt::Key_Z, "Redo"},
        {"increaseFontSize:", Qt::CTRL | Qt::SHIFT | Qt::Key_Equal, ""}, // in no right-click menu
    };

    bool grabbed = false; // the window kept once, as the first fault left it
    for (const Place &place : places)
        for (const auto &[selector, keys, item] : commands)
            for (const QString route : {"key", "menu bar", "menu bar after a click", "right-click"}) {
                if (route == u"right-click" && item.isEmpty())
                    continue;
                // The click that brings the document window forward first
                // matters only from a window beside it, for the text's commands.
                if (route == u"menu bar after a click" &&
                    (!place.beside || (selector == u"increaseFontSize:" && !place.rich)))
                    continue;
                SCOPED_TRACE(
                    QStringLiteral("%1, %2 by %3").arg(place.name, selector, route).toStdString());
                QPointer<QWidget> w = place.open();
                ASSERT_TRUE(w && w->isVisible());
                auto *text = qobject_cast<QTextEdit *>(w);
                auto *line = qobject_cast<QLineEdit *>(w);
                if (!text && !line)
                    line = w->findChild<QLineEdit *>();
                const auto shown = [&] { return text ? text->toPlainText() : line->text(); };
                const auto size = [&] {
                    const AttributedString s =
                        place.rich ? AttributedStringDocument::attributedString(*text->document())
                                   : two.enclosedTextArea()->text();
                    return s.attribute(NSFontAttributeName, s.length() - 1)
                        .value<Font>()
                        .pointSize();
                };
                // Its text pasted in (one change) and taken, as Return takes a field's number.
                const auto paste = [&](const QString &pasted, Qt::Key key = Qt::Key_V) {
                    clipboard->setText(pasted);
                    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
                    QTest::keyClick(w, key, Qt::ControlModifier);
                    if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
                        spin->interpretText();
                    settle();
                };
                if (shown() == place.typed && !place.step.isEmpty())
                    paste(place.pasted); // the same text again would be nothing to undo
                const QString before = shown();
                paste(place.typed);
                const bool redo = selector == u"redo:", undoing = redo || selector == u"undo:";
                if (redo) {
                    paste(QString(), Qt::Key_Z); // something to redo, in the edit open again
                    if (!w->isVisible())
                        w = place.open();
                }
                QTest::keyClick(w, Qt::Key_End);
                for (int i = 0; i < place.selected; ++i)
                    QTest::keyClick(w, Qt::Key_Left, Qt::ShiftModifier);
                clipboard->setText(place.pasted);
                settle();
                // The label's typing becomes its step once the canvas commits
                // it, on a timer a busy machine may stretch, and the step
                // closes at the next turn of the loop: counted after both.
                if (place.step == u"Edit text")
                    EXPECT_TRUE(QTest::qWaitFor(
                        [&] { return label(two) == shown() && !undo.stepIsOpen(); }, 10000));
                const int branches = two.parent()->countOfChildren(), steps = undo.undoStepCount();
                const bool bigger = selector == u"increaseFontSize:";
                const double sizeBefore = bigger ? size() : 0;

                QString title;
                if (route == u"key") {
                    QTest::keyClick(w->window()->windowHandle(), keys.key(),
                                    keys.keyboardModifiers());
                } else if (route == u"menu bar") {
                    QAction *action = document->menuDispatcher()->actionFor(selector);
                    emit qobject_cast<QMenu *>(action->parent())->aboutToShow();
                    title = Acceptance::plainMenuText(action->text());
                    ASSERT_TRUE(action->isEnabled());
                    action->trigger();
                } else if (route == u"menu bar after a click") {
                    // Cut finds the program busy a while as its window comes forward.
                    title = chooseFromMenuBar(document,
                                              document->menuDispatcher()->actionFor(selector),
                                              selector == u"cut:" ? 1500 : 0);
                    // The text has the keyboard again.
                    EXPECT_TRUE(QTest::qWaitFor(
                        [&] { return !w || w->window()->isActiveWindow(); }, 10000));
                } else {
                    ASSERT_TRUE(chooseFromRightClick(w, item));
                }
                settle();

                // Text commands leave the map's branches alone; Bigger in a
                // plain field grows the branch's label. The label's Undo and
                // Redo are the document's, once its edit has ended.
                const QString head = place.typed.chopped(place.selected);
                const QString expected = selector == u"cut:" || selector == u"delete:" ? head
                                         : selector == u"paste:" ? head + place.pasted
                                         : selector == u"undo:"  ? before
                                                                 : place.typed;
                const bool ownStep =
                    !place.step.isEmpty() && (undoing || bigger || expected != place.typed);
                const int made = ownStep ? (selector == u"undo:" ? -1 : 1) : bigger && !place.rich;
                // A label's typing becomes its step once the canvas commits it,
                // on a timer a busy machine may stretch.
                QTest::qWaitFor([&] { return undo.undoStepCount() - steps == made; }, 10000);
                const bool open = w && w->isVisible() && w->hasFocus();
                EXPECT_EQ(two.parent()->countOfChildren(), branches);
                EXPECT_EQ(undo.undoStepCount() - steps, made);
                EXPECT_TRUE(made != 1 ||
                            undo.undoActionName() == (ownStep ? place.step : "Set Font"))
                    << undo.undoActionName().toStdString();
                EXPECT_TRUE(
                    title.isEmpty() || !undoing ||
                    title == QStringList({redo ? "Redo" : "Undo", place.step}).join(u' ').trimmed())
                    << title.toStdString();
                EXPECT_EQ(open, !(undoing && place.step == u"Edit text"));
                EXPECT_EQ(open ? shown() : label(two), expected);
                EXPECT_TRUE(!selector.contains(QRegularExpression("^c(ut|opy)")) ||
                            clipboard->text() == place.typed.right(place.selected));
                EXPECT_TRUE(selector != u"selectAll:" ||
                            (text ? text->textCursor().selectedText() : line->selectedText()) ==
                                place.typed);
                EXPECT_TRUE(!bigger || size() == sizeBefore + 1) << sizeBefore;
                if (HasFailure() && !grabbed)
                    grabbed = !grab(document, QStringLiteral("first-failure")).isNull();
                if (w && w->isVisible() && place.step == u"Edit text")
                    key(document, Qt::Key_Escape);
                if (outline && outline->editorView())
                    outline->endEditingBranches();
            }

    // A field with no step of its own, its value entered or never typed in,
    // leaves Undo and Redo, by key and by the menu bar, to the document's
    // step; what the panels show follows the document.
    auto *lineWidth = document->mainWindow()->findChild<NumberField *>(QStringLiteral("strokeWidth"));
    int width = 3;
    const auto enterWidth = [&](NumberField *field, QString &before) -> QWidget * {
        before = field->text();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QString::number(++width));
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        return field;
    };
    const auto enterLineWidth = [&](QString &before) -> QWidget * {
        show(document, QSize(1000, 700));
        selectBranch(document, two);
        document->mainWindow()
            ->findChild<QScrollArea *>(QStringLiteral("paletteScrollView"))
            ->ensureWidgetVisible(lineWidth);
        clickWidget(document, lineWidth);
        return enterWidth(lineWidth, before);
    };
    const auto inItsWindow = [this](QWidget *field) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(field->window()));
        field->window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(field->window()));
        field->setFocus();
        settle();
        return field;
    };
    QLineEdit *author = nullptr; // Document Properties are the Deluxe edition's
    QPointer<NumberField> tornWidth;
    struct Entered
    {
        const char *name;
        std::function<QWidget *(QString &before)> enter; // makes the step, gives the field
        QString step;
        std::function<QString()> shown;
    };
    const Entered entered[] = {
        {"palette field after Return", enterLineWidth, "Set Line Width",
         [&] { return lineWidth->text(); }},
        {"empty Replace field",
         [&](QString &before) -> QWidget * {
             enterLineWidth(before);
             EXPECT_TRUE(choose(document, {"Edit", "Find", "Find..."}));
             QLineEdit *replace = finder.findPanel()->replaceField();
             replace->setText(QString());
             return inItsWindow(replace);
         },
         "Set Line Width", [&] { return lineWidth->text(); }},
        {"Find field",
         [&](QString &before) -> QWidget * {
             enterLineWidth(before);
             EXPECT_TRUE(choose(document, {"Edit", "Find", "Find..."}));
             QLineEdit *find = finder.findPanel()->findField();
             find->setText(QStringLiteral("hello")); // nothing of its own to undo
             return inItsWindow(find);
         },
         "Set Line Width", [&] { return lineWidth->text(); }},
        {"untouched field of Document Properties",
         [&](QString &before) -> QWidget * {
             if (!choose(document, {"Map", "Document Properties..."}))
                 return nullptr;
             QWidget *panel = document->mainWindow()->findChild<QWidget *>(
                 QStringLiteral("documentPropertiesPanel"));
             author = panel->findChild<QLineEdit *>(QStringLiteral("creator"));
             before = author->text();
             inItsWindow(author);
             QTest::keyClicks(author, QStringLiteral(" and Ann"));
             // Leaving the field enters it.
             return inItsWindow(panel->findChild<QLineEdit *>(QStringLiteral("organization")));
         },
         "Update document meta-data", [&] { return author->text(); }},
        // Last: the Line palette leaves the dock for a window of its own.
        {"torn-off palette's field after Return",
         [&](QString &before) -> QWidget * {
             show(document, QSize(1000, 700));
             selectBranch(document, two);
             auto &floating = TWFloatingPalettesController::sharedFloatingPalettesController();
             if (floating.paletteWindows().isEmpty())
                 floating.detachPaletteWithID(TWPaletteIDs::GeneralLine,
                                              document->mainWindow()->geometry().topRight() +
                                                  QPoint(-280, 300));
             const QList<TWPaletteWindow *> torn = floating.paletteWindows();
             tornWidth =
                 torn.isEmpty()
                     ? nullptr
                     : torn.first()->findChild<NumberField *>(QStringLiteral("strokeWidth"));
             EXPECT_TRUE(tornWidth) << "no torn-off Line palette";
             return tornWidth
                        ? enterWidth(qobject_cast<NumberField *>(inItsWindow(tornWidth)), before)
                        : nullptr;
         },
         "Set Line Width", [&] { return tornWidth->text(); }},
    };
    for (const Entered &row : entered)
        for (const QString route : {"key", "menu bar after a click"}) {
            SCOPED_TRACE(QStringLiteral("%1 by %2").arg(row.name, route).toStdString());
            QString before;
            QPointer<QWidget> w = row.enter(before);
            if (!w && !qobject_cast<TWDDocument *>(document))
                continue;
            ASSERT_TRUE(w);
            const QString after = row.shown();
            ASSERT_EQ(undo.undoActionName(), row.step);
            ASSERT_NE(after, before);
            const int steps = undo.undoStepCount();
            for (const bool redo : {false, true}) {
                if (route == u"key") {
                    inItsWindow(w);
                    QTest::keyClick(w->window()->windowHandle(), Qt::Key_Z,
                                    redo ? Qt::ControlModifier | Qt::ShiftModifier
                                         : Qt::ControlModifier);
                } else {
                    EXPECT_EQ(chooseFromMenuBar(document, document->menuDispatcher()->actionFor(
                                                              redo ? "redo:" : "undo:")),
                              QStringList({redo ? "Redo" : "Undo", row.step}).join(u' '));
                }
                settle();
                EXPECT_EQ(undo.undoStepCount(), steps - !redo) << (redo ? "redo" : "undo");
                // A palette shows the step's value on a short timer.
                const QString expected = redo ? after : before;
                QTest::qWaitFor([&] { return row.shown() == expected; }, 10000);
                EXPECT_EQ(row.shown(), expected) << (redo ? "redo" : "undo");
            }
            // The keyboard never left the field: the menu bar's Cut and
            // Paste act on it, not on the map.
            auto *line = qobject_cast<QLineEdit *>(w);
            if (!line)
                line = w->findChild<QLineEdit *>();
            if (route != u"key" || !line || line->text().isEmpty())
                continue;
            const QString typed = line->text();
            const int branches = two.parent()->countOfChildren(), now = undo.undoStepCount();
            for (const char *selector : {"cut:", "paste:"}) {
                inItsWindow(w);
                QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
                chooseFromMenuBar(document, document->menuDispatcher()->actionFor(selector));
                EXPECT_EQ(line->text(), selector == std::string_view("cut:") ? QString() : typed)
                    << selector;
                EXPECT_EQ(two.parent()->countOfChildren(), branches) << selector;
                EXPECT_EQ(undo.undoStepCount(), now) << selector;
            }
        }

    if (auto *floating = TWFloatingPalettesController::existingSharedController())
        for (TWPaletteWindow *window : floating->paletteWindows())
            window->close();

    // A panel whose keyboard is in no text (the Fonts panel's lists behind
    // its read-only Font fields) sends no text command to the map behind it.
    show(document, QSize(1000, 700));
    selectBranch(document, two);
    QFontDialog *fonts = FontPanel::shared().dialog();
    fonts->show();
    auto *families = qobject_cast<QListView *>(inItsWindow(fonts->findChild<QListView *>()));
    clipboard->setText(QStringLiteral("kept"));
    const int branches = two.parent()->countOfChildren();
    for (const QKeyCombination keys :
         {Qt::CTRL | Qt::Key_X, Qt::CTRL | Qt::Key_C, Qt::CTRL | Qt::Key_V, Qt::CTRL | Qt::Key_A}) {
        SCOPED_TRACE(QKeySequence(keys).toString().toStdString());
        QTest::keyClick(fonts->windowHandle(), keys.key(), keys.keyboardModifiers());
        settle();
        EXPECT_EQ(two.parent()->countOfChildren(), branches);
        // The list copies the name it shows, as lists do.
        EXPECT_TRUE(clipboard->text() == u"kept" ||
                    clipboard->text() == families->currentIndex().data().toString())
            << clipboard->text().toStdString();
        EXPECT_EQ(currentMap(document)->selectedBranches(), QList<TWMapBranch *>{&two});
    }
    fonts->hide();

    // Brought forward by a click on its title bar, which only the window
    // manager sees, while "hello" is typed in Find, the document window has
    // the keyboard: its Edit menu acts on the map, as the keys typed there
    // do, and Find keeps its text.
    // The window list (Alt+Tab alike) brings it forward with the pointer
    // resting where it was, here on the menu bar the user then presses.
    const Place &find = places[std::size(places) - 1];
    for (const bool byWindowList : {false, true})
    for (const QString selector : {"copy:", "paste:", "selectAll:"}) {
        SCOPED_TRACE(QStringLiteral("%1 after the %2")
                         .arg(selector, byWindowList ? u"window list" : u"title bar")
                         .toStdString());
#ifdef THINKWEB_TEST_XCB
        X11::Connection x;
        if (QGuiApplication::platformName() != u"xcb") {
            std::cerr << "[  SKIPPED ] a row: no window manager brings windows forward here "
                         "(the run under Xvfb has one)\n";
            continue;
        }
        if (!x.hasWindowManager()) {
            TestSupport::rowNeedsInstalled("openbox, the window manager of these walks");
            continue;
        }
        QPointer<QWidget> w = find.open();
        auto *field = qobject_cast<QLineEdit *>(w);
        ASSERT_TRUE(field && field->window()->isActiveWindow());
        field->clear();
        QTest::keyClicks(field, QStringLiteral("hello"));
        clipboard->setText(QStringLiteral("kept"));
        settle();
        const int steps = undo.undoStepCount();
        QWidget *window = document->mainWindow();
        // A point of its title bar that no other window covers.
        const QRect frame = window->frameGeometry(), inner = window->geometry();
        ASSERT_LT(frame.top(), inner.top()) << "the window has no title bar";
        QPoint at(frame.left() + 80, (frame.top() + inner.top()) / 2);
        const QWidgetList tops = QApplication::topLevelWidgets();
        const auto covered = [&] {
            return std::any_of(tops.cbegin(), tops.cend(), [&](const QWidget *top) {
                return top != window && top->isVisible() && top->frameGeometry().contains(at);
            });
        };
        while (covered() && at.x() < frame.right() - 80)
            at.rx() += 20;
        ASSERT_FALSE(covered()) << "the title bar is covered";
        if (byWindowList) {
            const auto *bar = window->findChild<QMenuBar *>();
            ASSERT_TRUE(bar);
            QCursor::setPos(bar->mapToGlobal(bar->rect().center()));
            settle();
            x.activate(xcb_window_t(window->winId()));
        } else {
            ACCEPTANCE_CLICK(x, at);
        }
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, 20000));
        settle();
        chooseFromMenuBar(document, document->menuDispatcher()->actionFor(selector));
        EXPECT_TRUE(window->isActiveWindow()) << "Find came forward";
        if (selector == u"copy:")
            EXPECT_NE(clipboard->text(), u"kept") << "the map copied nothing";
        else if (selector == u"paste:")
            EXPECT_EQ(undo.undoStepCount(), steps + 1) << "the map took no paste";
        else
            EXPECT_GT(currentMap(document)->selectedBranches().size(), 1);
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(), u"hello");
        if (undo.undoStepCount() > steps) {
            undo.undo();
            settle();
        }
        // The rows after start from the one branch picked.
        currentMap(document)->removeAllSelectedGraphics();
        selectBranch(document, two);
#else
        std::cerr << "[  SKIPPED ] a row: built without the X client library\n";
#endif
    }
    EXPECT_EQ(other->mapsDocument()->currentMap()->root()->countOfChildren(), 0);
}

ACCEPTANCE_EDITIONS(TextPlaceRoad);
