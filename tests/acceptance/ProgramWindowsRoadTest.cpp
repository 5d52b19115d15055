// The program's windows beside its documents, with two documents open, under
// a window manager: each stays reachable while documents are minimised and
// closed, the menus' keys typed in it reach the document in front, Escape
// closes it, and none keeps the program running after the last document.

#include "WindowManagerSupport.h"
#include "application/TWHelpViewer.h"
#include "application/TWOutlineView.h"
#include "application/TWOutlineViewController.h"
#include "application/TWPreferencesInterface.h"
#include "application/TWToolbarController.h"
#include "application/TWTutorController.h"
#include "canvas/TWFindController.h"
#include "canvas/TWFindPanel.h"
#include "canvas/TWGraphicView.h"
#include "interface/FontPanel.h"
#include "interface/WindowPlacement.h"
#include "media/TWMediaBrowserController.h"
#include "media/TWMediaBrowserWindow.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "palettes/TWFloatingPalettesController.h"
#include "palettes/TWPaletteMapping.h"
#include "palettes/TWPaletteWindow.h"

#include <QColorDialog>
#include <QElapsedTimer>
#include <QFontDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include <utility>

#ifdef THINKWEB_TEST_XCB

namespace {
constexpr xcb_keysym_t KeyEscape = 0xff1b, KeyTab = 0xff09, KeySpace = ' ', KeyS = 's', KeyT = 't',
                       KeyF = 'f';
} // namespace

class ProgramWindows : public UnderAWindowManager
{
protected:
    void beforeLaunch() override
    {
        UnderAWindowManager::beforeLaunch();
        UserDefaults::standard().setBool(false, TWPreferences::PromptForTutorAtStartupKey);
        // The Tutorials window was last closed on a larger screen.
        UserDefaults::standard().setString(WindowPlacement::frameText(QRect(300, 250, 1100, 700)),
                                           TWTutorController::FrameKey);
        // A palette torn off at the last launch comes back floating.
        UserDefaults::standard().setObject(
            QVariantList{QVariantMap{
                {TWPaletteWindow::WindowFrameKey, QStringLiteral("{{420, 420}, {260, 160}}")},
                {TWPaletteWindow::PaletteIDsKey, QStringList{TWPaletteIDs::MapStyle}}}},
            TWFloatingPalettesController::SaveStatesKey);
        services.floatingPalettes = [this] {
            if (!palettes) {
                palettes = std::make_unique<TWFloatingPalettesController>();
                TWFloatingPalettesController::setSharedFloatingPalettesController(palettes.get());
            }
        };
        services.outlineWindow = [this]() -> OutlineWindow * {
            if (!outline)
                outline = std::make_unique<TWOutlineViewController>(true);
            return outline.get();
        };
        services.tutorController = [this]() -> TutorController * {
            if (!tutor)
                tutor = std::make_unique<TWTutorController>();
            return tutor.get();
        };
        services.mediaBrowser = [this]() -> MediaBrowser * {
            if (!media)
                media = std::make_unique<TWMediaBrowserController>();
            return media.get();
        };
        services.preferencesWindow = [this]() -> PreferencesWindow * {
            if (!preferences)
                preferences = std::make_unique<TWPreferencesInterface>();
            return preferences.get();
        };
    }
    void TearDown() override
    {
        // Every window goes while the application runs.
        delete &FontPanel::shared();
        delete &ColorPanel::shared();
        outline.reset();
        preferences.reset();
        palettes.reset();
        tutor.reset();
        media.reset();
        UnderAWindowManager::TearDown();
    }

    static xcb_window_t idOf(const QWidget *window) { return xcb_window_t(window->winId()); }
    // Asks for the keyboard until the window has it: the manager hands it
    // over on its own time.
    bool giveKeyboard(QWidget *window)
    {
        const bool had = QTest::qWaitFor(
            [&] {
                if (x.inputFocus() == idOf(window) ||
                    (QApplication::focusWidget() &&
                     QApplication::focusWidget()->window() == window &&
                     QApplication::activeWindow() == window))
                    return true;
                window->raise();
                window->activateWindow();
                return false;
            },
            20000);
        settle();
        return had;
    }
    // Which window the server and the toolkit give the keys to, for a miss.
    QString keyboardHolder()
    {
        const auto named = [](const QWidget *w) {
            return w ? QStringLiteral("%1 \"%2\"")
                           .arg(w->metaObject()->className(), w->windowTitle())
                     : QStringLiteral("none");
        };
        const xcb_window_t focus = x.inputFocus();
        QString server = QStringLiteral("0x%1 (not ours)").arg(focus, 0, 16);
        for (const QWidget *w : QApplication::topLevelWidgets())
            if (w->internalWinId() && idOf(w) == focus)
                server = named(w);
        return QStringLiteral("the server's focus: %1, the toolkit's active window: %2, modal: %3")
            .arg(server, named(QApplication::activeWindow()),
                 named(QApplication::activeModalWidget()));
    }
    // Shown by the server and the manager: mapped, exposed and not iconic.
    static bool reachable(QWidget *window)
    {
        return window && window->isVisible() && window->windowHandle() &&
               QTest::qWaitFor([&] { return window->windowHandle()->isExposed(); }, 20000);
    }
    // Ctrl+S typed where the keyboard is: the save panel of the document in
    // front asks for its name.
    QString savedByCtrlS()
    {
        const qsizetype asked = alerts.savePanels().size();
        pressOnKeyboard(KeyS, XCB_MOD_MASK_CONTROL);
        return alerts.savePanels().size() == asked + 1 ? alerts.savePanels().last().fileName
                                                       : QString();
    }
    void pressToolbarItem(TWDocument *document, const QString &identifier)
    {
        for (QAction *item : document->mainWindow()->findChild<QToolBar *>()->actions())
            if (item->objectName() == identifier) {
                item->trigger();
                settle();
                return;
            }
        ADD_FAILURE() << "no toolbar item " << identifier.toStdString();
    }
    // Windows shown that would keep the program running without documents.
    static QStringList keepingTheProgram()
    {
        QStringList keeping;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->testAttribute(Qt::WA_QuitOnClose))
                keeping << window->windowTitle();
        return keeping;
    }

    // Every key of the menus that takes Ctrl, Alt or Meta, typed on the
    // keyboard in `window`, each as a user types it (Shift for ':', '{' and
    // for "Ctrl+Shift+="). The front document's items answer a recorder
    // rather than run, so that New, Print and Quit do nothing here. Close
    // closes the window itself and is left out.
    struct MenuKeys
    {
        QStringList ran;    // reached their item
        QStringList kept;   // used by the window itself (a field's Copy)
        QStringList missed; // reached the window and ran nothing, enabled
    };
    MenuKeys typeEveryMenuKey(QWidget *window, TWDocument *front)
    {
        MenuKeys keys;
        struct Item
        {
            QAction *action;
            QKeySequence shortcut;
        };
        QList<Item> items;
        const QList<QKeySequence> close = QKeySequence::keyBindings(QKeySequence::Close);
        std::function<void(const QList<QAction *> &)> collect = [&](const QList<QAction *> &in) {
            for (QAction *action : in) {
                if (QMenu *menu = action->menu())
                    collect(menu->actions());
                for (const QKeySequence &shortcut : action->shortcuts())
                    if (shortcut[0].keyboardModifiers() &
                            (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) &&
                        !close.contains(shortcut))
                        items.push_back({action, shortcut});
            }
        };
        QMenuBar *bar = front->mainWindow()->findChild<QMenuBar *>();
        if (!bar) {
            ADD_FAILURE() << "the front document has no menu bar";
            return keys;
        }
        collect(bar->actions());
        QObject recorder;
        QAction *ran = nullptr;
        for (const Item &item : std::as_const(items)) {
            QObject::disconnect(item.action, &QAction::triggered, nullptr, nullptr);
            QObject::connect(item.action, &QAction::triggered, &recorder,
                             [&ran, action = item.action] { ran = action; });
        }
        // Counts the keys that reach the window itself: nothing in it used them.
        struct AtWindow : QObject
        {
            QWidget *window = nullptr;
            int reached = 0;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::KeyPress && watched == window)
                    ++reached;
                return false;
            }
        } atWindow;
        atWindow.window = window;
        qApp->installEventFilter(&atWindow);
        for (const Item &item : std::as_const(items)) {
            const QKeyCombination combination = item.shortcut[0];
            const int key = combination.key();
            const QString name = Acceptance::plainMenuText(item.action->text()) +
                                 QStringLiteral(" (") + item.shortcut.toString() + QLatin1Char(')');
            xcb_keysym_t symbol = 0;
            if (key >= 0x20 && key < 0x7f)
                symbol = QChar(key).toLower().unicode();
            else if (key == Qt::Key_Backspace)
                symbol = 0xff08;
            else if (key == Qt::Key_Delete)
                symbol = 0xffff;
            else if (key == Qt::Key_PageUp)
                symbol = 0xff55;
            else if (key == Qt::Key_PageDown)
                symbol = 0xff56;
            if (!symbol) {
                ADD_FAILURE() << "no key types " << name.toStdString();
                continue;
            }
            uint16_t state = 0;
            const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
            if (modifiers & Qt::ControlModifier)
                state |= XCB_MOD_MASK_CONTROL;
            if (modifiers & Qt::AltModifier)
                state |= XCB_MOD_MASK_1;
            if (modifiers & Qt::MetaModifier)
                state |= XCB_MOD_MASK_4;
            if (modifiers & Qt::ShiftModifier)
                state |= XCB_MOD_MASK_SHIFT;
            ran = nullptr;
            const int reached = atWindow.reached;
            pressOnKeyboard(symbol, state);
            if (ran == item.action)
                keys.ran << name;
            else if (ran)
                keys.missed << name + QStringLiteral(" ran ") +
                                   Acceptance::plainMenuText(ran->text());
            else if (atWindow.reached == reached)
                keys.kept << name;
            else if (item.action->isEnabled())
                keys.missed << name;
            // A panel of the window's own (the Outline's Print) is its use
            // of the key: dismissed once the user sees it, the window has the
            // keyboard again, asked for by a click should the manager not
            // hand it back.
            if (QWidget *panel = QApplication::activeModalWidget();
                panel && !ran && panel->parentWidget() &&
                panel->parentWidget()->window() == window) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return x.inputFocus() == idOf(panel); }, 20000))
                    << name.toStdString() << ": the panel never had the keyboard; "
                    << keyboardHolder().toStdString();
                panel->close();
                settle();
                QElapsedTimer since;
                since.start();
                qint64 asked = 0;
                if (!QTest::qWaitFor(
                        [&] {
                            if (x.inputFocus() == idOf(window))
                                return true;
                            if (since.elapsed() > asked + 2000) {
                                asked = since.elapsed();
                                window->activateWindow();
                            }
                            return false;
                        },
                        20000)) {
                    ADD_FAILURE() << name.toStdString()
                                  << ": the window's own panel kept the keyboard; "
                                  << keyboardHolder().toStdString();
                    break;
                }
            }
            // The window manager hands the keyboard back once a closed
            // panel is gone from the server, which may come after the
            // toolkit has made the window active.
            if (!window->isVisible() ||
                !QTest::qWaitFor([&] { return x.inputFocus() == idOf(window); }, 20000)) {
                ADD_FAILURE() << name.toStdString() << " took the keyboard from the window; "
                              << keyboardHolder().toStdString();
                break;
            }
        }
        qApp->removeEventFilter(&atWindow);
        return keys;
    }

    std::unique_ptr<TWTutorController> tutor;
    std::unique_ptr<TWMediaBrowserController> media;
    std::unique_ptr<TWFloatingPalettesController> palettes;
    std::unique_ptr<TWOutlineViewController> outline;
    std::unique_ptr<TWPreferencesInterface> preferences;
};

TEST_P(ProgramWindows, StayReachableTakeTheMenusKeysForTheFrontDocumentAndCloseWithEscape)
{
    const QString program = app->applicationName();
    const struct Row
    {
        const char *name;
        // Opens the window from the document as a user does; null for a
        // window that is only there (a palette torn off before).
        std::function<QWidget *(TWDocument *)> open;
        // What the keyboard alone reaches in it, once it has the keyboard.
        std::function<void(QWidget *)> byKeys = nullptr;
        // Placed by the program, whole within the screen; else by the
        // window manager or where the user left it.
        bool placed = false;
    } rows[] = {
        {"Outline",
         [&](TWDocument *d) -> QWidget * {
             return choose(d, {"Window", "Outline"}) ? outline->window() : nullptr;
         },
         [&](QWidget *) {
             // Control+Tab leaves the outline for the notes and the buttons
             // and comes round to it; Control+Shift+Tab goes back.
             outline->showSplitView();
             QWidget *view = outline->outlineView();
             view->setFocus(Qt::OtherFocusReason);
             ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == view; }));
             QList<QWidget *> reached;
             for (int tabs = 0; tabs < 30; ++tabs) {
                 pressOnKeyboard(KeyTab, XCB_MOD_MASK_CONTROL);
                 if (QApplication::focusWidget() == view)
                     break;
                 reached << QApplication::focusWidget();
             }
             EXPECT_EQ(QApplication::focusWidget(), view) << "never came round to the outline";
             EXPECT_TRUE(reached.contains(outline->branchNotesView())) << "the notes never reached";
             EXPECT_TRUE(std::any_of(reached.cbegin(), reached.cend(), [](const QWidget *w) {
                 return qobject_cast<const QToolButton *>(w);
             })) << "no button reached";
             pressOnKeyboard(KeyTab, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
             EXPECT_TRUE(!reached.isEmpty() && QApplication::focusWidget() == reached.last())
                 << "Control+Shift+Tab did not go back";
             view->setFocus(Qt::OtherFocusReason);
         },
         true},
        {"Find",
         [&](TWDocument *d) -> QWidget * {
             return choose(d, {"Edit", "Find", "Find..."}) ? TWFindController::shared().findPanel()
                                                           : nullptr;
         },
         [&](QWidget *window) {
             auto *panel = qobject_cast<TWFindPanel *>(window);
             ASSERT_TRUE(panel);
             QLineEdit *field = panel->findField();
             EXPECT_EQ(QApplication::focusWidget(), field) << "Find... left the find field";
             typeOnKeyboard(QStringLiteral("idea"));
             ASSERT_TRUE(QTest::qWaitFor(
                 [&] { return panel->resultsTable()->model()->rowCount() > 0; }, 20000))
                 << "the central branch not found";
             // Tab goes round every control, into the results and out.
             QList<QWidget *> reached;
             for (int tabs = 0; tabs < 30 && (tabs == 0 || QApplication::focusWidget() != field);
                  ++tabs) {
                 pressOnKeyboard(KeyTab);
                 reached << QApplication::focusWidget();
             }
             EXPECT_EQ(QApplication::focusWidget(), field) << "Tab never came round";
             for (QWidget *control : std::initializer_list<QWidget *>{
                      panel->replaceField(), panel->resultsTable(), panel->button("next")})
                 EXPECT_TRUE(reached.contains(control)) << control->objectName().toStdString();
             // Escape from the results, then Find… from the document, and
             // Find… from the replace field: each time the keyboard is in
             // the find field, its text selected.
             for (int tabs = 0; tabs < 30 && QApplication::focusWidget() != panel->resultsTable();
                  ++tabs)
                 pressOnKeyboard(KeyTab);
             pressOnKeyboard(KeyEscape);
             ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 20000));
             // The user goes back to the document the panel served.
             Document *served = app->currentlyActiveDocument();
             ASSERT_TRUE(served && giveKeyboard(served->mainWindow()));
             for (const char *from : {"the document", "the replace field"}) {
                 SCOPED_TRACE(from);
                 pressOnKeyboard(KeyF, XCB_MOD_MASK_CONTROL);
                 // The server's focus first, then the toolkit's, once it has read it.
                 EXPECT_TRUE(QTest::qWaitFor(
                     [&] {
                         return panel->isVisible() && x.inputFocus() == idOf(panel) &&
                                QApplication::focusWidget() == field;
                     },
                     20000));
                 EXPECT_EQ(QApplication::focusWidget(), field);
                 EXPECT_EQ(field->selectedText().toStdString(), "idea");
                 pressOnKeyboard(KeyTab);
                 EXPECT_EQ(QApplication::focusWidget(), panel->replaceField());
             }
             pressOnKeyboard(KeyF, XCB_MOD_MASK_CONTROL);
         }},
        {"Fonts",
         [&](TWDocument *d) -> QWidget * {
             pressToolbarItem(d, TWToolbarController::ShowFontsItem);
             return FontPanel::shared().dialog();
         }},
        {"Colors",
         [&](TWDocument *d) -> QWidget * {
             pressToolbarItem(d, TWToolbarController::ShowColorsItem);
             return ColorPanel::shared().dialog();
         }},
        {"Media Browser",
         [&](TWDocument *d) -> QWidget * {
             return choose(d, {"Window", "Media Browser"}) ? media->browserWindow() : nullptr;
         },
         nullptr, true},
        {"Tutorials",
         [&](TWDocument *d) -> QWidget * {
             return choose(d, {"Help", "Tutorials"}) ? tutor->mainWindow() : nullptr;
         },
         nullptr, true},
        {"Preferences",
         [&](TWDocument *d) -> QWidget * {
             return choose(d, {program, "Preferences..."}) ? preferences->preferencesWindow()
                                                           : nullptr;
         },
         [&](QWidget *) {
             // Tab to the Font page's button, Space to press it.
             QWidget *font = preferences->toolbar()->widgetForAction(
                 preferences->toolbar()->actions().value(1));
             ASSERT_TRUE(font);
             for (int tabs = 0; tabs < 40 && QApplication::focusWidget() != font; ++tabs)
                 pressOnKeyboard(KeyTab);
             ASSERT_EQ(QApplication::focusWidget(), font) << "Tab never reached the Font page";
             pressOnKeyboard(KeySpace);
             EXPECT_EQ(preferences->currentView(), preferences->fontView());
         },
         true},
        {"Help",
         [&](TWDocument *d) -> QWidget * {
             return choose(d, {"Help", "Thinkweb Help"}) ? app->helpViewer() : nullptr;
         },
         nullptr, true},
        {"torn-off palette",
         [&](TWDocument *) -> QWidget * {
             // Compact makes its controller when its docks first ask.
             auto *floating = TWFloatingPalettesController::existingSharedController();
             return floating && !floating->paletteWindows().isEmpty()
                        ? floating->paletteWindows().first()
                        : nullptr;
         }},
    };
    // A small screen: the windows the program places are whole within it.
    const QRect small(0, 24, 800, 480);
    const WindowPlacement::AreaScope smallScreen(small);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TWDocument *a = newDocument(QSize(700, 500));
        TWDocument *b = newDocument(QSize(700, 500));
        ASSERT_TRUE(a && b);
        const QString nameOfA = a->displayName(), nameOfB = b->displayName();
        QPointer<QWidget> window = row.open(b);
        ASSERT_TRUE(window) << "not opened";
        ASSERT_TRUE(reachable(window));
        if (row.placed) {
            const QRect frame = window->frameGeometry();
            EXPECT_TRUE(small.contains(frame)) << "placed at " << frame.x() << "," << frame.y()
                                               << " " << frame.width() << "x" << frame.height();
        }

        // The keys reach the front document from the window.
        ASSERT_TRUE(giveKeyboard(window));
        EXPECT_EQ(savedByCtrlS().toStdString(), (nameOfB + ".tweb").toStdString());
        if (row.byKeys)
            row.byKeys(window);

        // Every key of the menus reaches the front document's item.
        {
            TWDocument *front = newDocument(QSize(700, 500));
            ASSERT_TRUE(front);
            ASSERT_TRUE(giveKeyboard(window));
            const MenuKeys keys = typeEveryMenuKey(window, front);
            EXPECT_EQ(keys.missed.join(u", ").toStdString(), "");
            // Those that take Shift among them, unless the window used them.
            for (const char *item : {"Show Spelling... (Ctrl+:)", "Bigger (Ctrl+Shift+=)",
                                     "Smaller (Ctrl+Shift+-)", "Align Left (Ctrl+{)"})
                EXPECT_TRUE(keys.ran.contains(QString::fromLatin1(item)) ||
                            keys.kept.contains(QString::fromLatin1(item)))
                    << item << " ran: " << keys.ran.join(u", ").toStdString();
            front->close();
            settle();
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return documentController->documents().size() == 2; }));
        }

        // The front document minimised and restored: the window stays.
        b->mainWindow()->showMinimized();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !windowHandle(b)->isExposed(); }, 20000));
        b->mainWindow()->showNormal();
        b->mainWindow()->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return windowHandle(b)->isExposed(); }, 20000));
        settle();
        EXPECT_TRUE(reachable(a->mainWindow())) << "the other document went with it";
        EXPECT_TRUE(window && window->isVisible()) << "gone after a minimise and restore";
        EXPECT_EQ(row.open(b), window.data()) << "not the same window after a minimise";
        EXPECT_TRUE(reachable(window)) << "not shown when asked for after a minimise";

        // The front document closed: the window stays and serves the other.
        b->mainWindow()->close();
        settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return documentController->documents().size() == 1; }));
        show(a, QSize(700, 500));
        ASSERT_TRUE(window) << "went with the document it was opened from";
        EXPECT_TRUE(window->isVisible()) << "closed with the document it was opened from";
        EXPECT_EQ(row.open(a), window.data()) << "not the same window after its document closed";
        EXPECT_TRUE(reachable(window)) << "not shown when asked for after its document closed";
        ASSERT_TRUE(giveKeyboard(window));
        EXPECT_EQ(savedByCtrlS().toStdString(), (nameOfA + ".tweb").toStdString());

        // Escape closes it.
        pressOnKeyboard(KeyEscape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window || !window->isVisible(); }, 20000))
            << "Escape left it open";

        // Open again, it keeps nothing running once the last document closed.
        row.open(a);
        a->mainWindow()->close();
        settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return documentController->documents().isEmpty(); }));
        EXPECT_EQ(keepingTheProgram().join(u',').toStdString(), "");
        if (window)
            window->close();
        settle();
    }

    // The program itself ends with its last document, the Outline window
    // open beside it.
    TWDocument *last = newDocument(QSize(700, 500));
    ASSERT_TRUE(last && rows[0].open(last));
    QTimer::singleShot(0, last->mainWindow(), [last] { last->mainWindow()->close(); });
    // Only a bound for a failure: the program ends at once.
    QTimer late;
    QObject::connect(&late, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    late.start(60000);
    EXPECT_EQ(app->exec(), 0) << "the program kept running without documents";
}

// Typing goes where the user was asked to type: Save Theme's name field, and
// after Select Map Title the canvas rather than the label that was edited.
TEST_P(ProgramWindows, TypingGoesWhereItIsAskedFor)
{
    TWDocument *document = newDocument(QSize(700, 500));
    ASSERT_TRUE(document);
    ASSERT_TRUE(giveKeyboard(document->mainWindow()));
    TWGraphicView *canvas = document->graphicView();
    TWMap *map = currentMap(document);
    grow(document, *map->root(), {QStringLiteral("child")});
    canvas->startEditingTextArea(map->root()->children().first()->enclosedTextArea());
    settle();
    ASSERT_TRUE(canvas->editingTextArea());
    pressOnKeyboard(KeyT, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    EXPECT_FALSE(canvas->editingTextArea()) << "Select Map Title left the editor open";
    EXPECT_EQ(map->selectedGraphics().size(), 1);

    QString focused, typed;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget *panel = QApplication::activeModalWidget();
        if (!panel || x.inputFocus() != idOf(panel) || !focused.isEmpty() ||
            !QApplication::focusWidget() || QApplication::focusWidget()->window() != panel)
            return;
        auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        focused = field ? field->objectName()
                        : QStringLiteral("no field but ") +
                              (QApplication::focusWidget()
                                   ? QApplication::focusWidget()->metaObject()->className()
                                   : "none");
        typeOnKeyboard(QStringLiteral("mine"));
        typed = field ? field->text() : QString();
        pressOnKeyboard(KeyEscape);
    });
    driver.start(50);
    ASSERT_TRUE(choose(document, {"Format", "Save Theme..."}));
    driver.stop();
    EXPECT_EQ(focused.toStdString(), "name");
    EXPECT_EQ(typed.toStdString(), "mine");
}

// On a small screen every sheet and panel the user asks for is whole within
// it, its buttons in sight: the print sheet, page setup, the export panel,
// the theme and template choosers.
TEST_P(ProgramWindows, SheetsAndPanelsAskedForFitASmallScreen)
{
    const QRect small(0, 24, 800, 480);
    const WindowPlacement::AreaScope smallScreen(small);
    TWDocument *document = newDocument(QSize(700, 400));
    ASSERT_TRUE(document);
    const struct Row
    {
        const char *name;
        QStringList path;
    } rows[] = {
        {"Print", {"File", "Print..."}},
        {"Page Setup", {"File", "Page Setup..."}},
        {"export panel", {"File", "Export", "PNG..."}},
        {"Choose Theme", {"Format", "Choose Theme..."}},
        {"template chooser", {"Map", "Add Map from Template..."}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // In front, as the exports and the choosers serve the front document.
        ASSERT_TRUE(giveKeyboard(document->mainWindow()));
        QPointer<QWidget> panel;
        bool seen = false;
        QRect frame;
        QStringList outOfSight;
        // Looks at the panel once the window manager has framed it and it
        // stands still (a busy window manager reports it on its way while it
        // frames it), then closes it, whether it runs on its own or is open
        // over the window.
        QTimer look;
        QRect lastFrame;
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || modal == panel || !modal->windowHandle() ||
                !modal->windowHandle()->isExposed() || modal->frameGeometry() == modal->geometry())
                return;
            const QRect previous = std::exchange(lastFrame, modal->frameGeometry());
            if (previous != lastFrame)
                return;
            panel = modal;
            seen = true;
            frame = modal->frameGeometry();
            // Its settings scroll only where the screen has no more room.
            for (QScrollArea *settings :
                 modal->findChildren<QScrollArea *>(Qt::FindDirectChildrenOnly))
                if (settings->verticalScrollBar()->isVisible() && frame.height() < small.height())
                    outOfSight << QStringLiteral("settings scrolled in a shorter panel");
            for (QPushButton *button : modal->findChildren<QPushButton *>()) {
                if (!button->isVisibleTo(modal))
                    continue;
                const QRect shown(button->mapToGlobal(QPoint()), button->size());
                if (!small.contains(shown) ||
                    button->visibleRegion().boundingRect() != button->rect())
                    outOfSight << button->text();
            }
            const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
            QString name = QStringLiteral("%1-%2.png").arg(info->name(), row.name);
            name.replace(QLatin1Char('/'), QLatin1Char('-'));
            QGuiApplication::primaryScreen()->grabWindow(0).save(
                QDir(Acceptance::grabFolder()).filePath(name));
            modal->close();
        });
        look.start(50);
        ASSERT_TRUE(choose(document, row.path));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return seen && (!panel || !panel->isVisible()); }, 20000));
        look.stop();
        settle();
        ASSERT_TRUE(seen) << "never shown";
        EXPECT_TRUE(small.contains(frame)) << "framed at " << frame.x() << "," << frame.y() << " "
                                           << frame.width() << "x" << frame.height();
        EXPECT_EQ(outOfSight.join(u", ").toStdString(), "");
    }
}

ACCEPTANCE_EDITIONS(ProgramWindows);

#endif
