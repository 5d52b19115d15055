// The program's windows on an X server under a window manager (openbox), as
// a user has them: keys typed go where the server sends them, and the
// manager stacks the windows as their owners ask.

#include "WindowManagerSupport.h"
#include "MapComparison.h"
#include "application/TWOutlineModel.h"
#include "application/TWOutlineView.h"
#include "application/TWOutlineViewController.h"
#include "application/TWToolPaletteService.h"
#include "canvas/TWDragTypes.h"
#include "canvas/TWFindController.h"
#include "canvas/TWFindPanel.h"
#include "canvas/TWToolPaletteController.h"
#include "graphics/TWBoundaryProxy.h"
#include "interface/FontPanel.h"
#include "interface/TWDraggableBackgroundView.h"
#include "mapdrawing/TWMapLayout.h"
#include "exchange/TWExportPanel.h"
#include "graphics/TWLinkLine.h"
#include "palettes/TWDockedPalettesController.h"
#include "palettes/TWFloatingPalettesController.h"
#include "palettes/TWGraphicStyleController.h"
#include "palettes/TWPaletteBezel.h"
#include "palettes/TWPaletteBezelContainerView.h"
#include "palettes/TWPaletteMapping.h"
#include "palettes/TWPaletteWindow.h"
#include "palettes/TWStylePalettes.h"
#include "palettes/TWStyleView.h"
#include "platform/SpellChecker.h"
#include "support/AttributedString.h"

#include <QAbstractNativeEventFilter>
#include <QColorDialog>
#include <QFontDialog>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <poppler/qt6/poppler-qt6.h>

#ifdef THINKWEB_TEST_XCB

namespace {
constexpr xcb_keysym_t KeyTab = 0xff09, KeyReturn = 0xff0d, KeyEscape = 0xff1b;
}

// After a PowerPoint export Tab adds a branch to the selected one and
// typing names it: in the document exported, with another open behind it too.
TEST_P(UnderAWindowManager, KeysTypedAfterAPowerPointExportEditTheMap)
{
    UserDefaults::standard().setString(dir.path(), QStringLiteral("ExportPanelLastFolder"));
    for (const int open : {1, 2}) {
        SCOPED_TRACE(std::to_string(open) + " documents open");
        TWDocument *behind = open == 2 ? newDocument() : nullptr;
        TWDocument *document = newDocument();
        ASSERT_TRUE(document);
        TWMapBranch &root = *currentMap(document)->root();
        grow(document, root, {QStringLiteral("Home"), QStringLiteral("Travel")});
        const TWMapBranch &travel = *root.children().back();
        click(document, windowPoint(document, *travel.enclosedTextArea()));

        exportToPowerPoint(document, QStringLiteral("keys-%1.pptx").arg(open));
        if (HasFatalFailure())
            return;
        settle();

        pressOnKeyboard(KeyTab);
        typeOnKeyboard(QStringLiteral("flights"));
        pressOnKeyboard(KeyEscape);
        grab(document, QStringLiteral("after-keys-%1").arg(open));
        EXPECT_EQ(childLabels(travel).join(u',').toStdString(), "flights");
        if (behind)
            EXPECT_TRUE(currentMap(behind)->root()->children().empty())
                << "the keys went to the document behind";
    }
}

// The spelling panel comes to the front and stays above the document whose
// misspelled words it shows, also after its own buttons show the next one.
TEST_P(UnderAWindowManager, TheSpellingPanelStaysAboveItsDocument)
{
    const QString words = QStringLiteral(THINKWEB_TEST_DATA "/spelling");
    HunspellSpellChecker tiny(words + "/tiny.aff", words + "/tiny.dic", "en_TINY");
    SpellChecker::Scope scope(&tiny);
    TWDocument *document = newDocument(QSize(800, 600));
    ASSERT_TRUE(document);
    grow(document, *currentMap(document)->root(), {"quik", "brwn", "idea"});

    TWFindController &find = TWFindController::shared();
    const auto id = xcb_window_t(document->mainWindow()->winId());
    // Read until the manager has restacked, or a generous while has passed.
    const auto panelIsAbove = [&] {
        QWidget *panel = find.spellingPanel();
        const bool above = QTest::qWaitFor(
            [&] {
                const QList<xcb_window_t> order = x.stacking();
                const auto at = order.indexOf(xcb_window_t(panel->winId()));
                return at >= 0 && order.contains(id) && at > order.indexOf(id);
            },
            20000);
        settle();
        return above;
    };

    ASSERT_TRUE(choose(document, {"Edit", "Spelling", "Show Spelling..."}));
    TWSpellingPanel *panel = find.spellingPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QStringList shown{panel->misspelledWord()};
    EXPECT_TRUE(panelIsAbove()) << "shown";
    // Its buttons select the next word in the document, which comes forward.
    for (const char *button : {"findNext", "ignore"}) {
        QTest::mouseClick(panel->button(QString::fromLatin1(button)), Qt::LeftButton);
        settle();
        shown << panel->misspelledWord();
        EXPECT_TRUE(panelIsAbove()) << "after " << button;
    }
    // Three words, one after the other: each click selected another.
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 3)
        << shown.join(u',').toStdString();
    EXPECT_FALSE(shown.contains(QString())) << shown.join(u',').toStdString();

    // Back from another window, the user clicks into the document: the
    // window manager raises it, and the panel is still above it.
    // The other window holds no document, so that nothing of the program's
    // own restacks the panel: only the window manager does.
    QWidget *window = document->mainWindow();
    window->move(0, 0);
    QWidget other;
    other.setWindowTitle(QStringLiteral("Another window"));
    other.resize(300, 200);
    other.move(window->frameGeometry().right() + 20, 0);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    const auto otherId = xcb_window_t(other.winId());
    x.activate(otherId);
    const auto raisedAbove = [&](xcb_window_t top, xcb_window_t below) {
        return QTest::qWaitFor(
            [&] {
                const QList<xcb_window_t> order = x.stacking();
                return order.contains(below) && order.indexOf(top) > order.indexOf(below);
            },
            20000);
    };
    ASSERT_TRUE(raisedAbove(otherId, id)) << "the other window never came in front";
    settle();
    // A point of the canvas that neither the panel nor the other window covers.
    QWidget *canvas = document->graphicView()->viewport();
    QPoint at;
    for (const QPoint corner : {canvas->rect().bottomLeft() + QPoint(30, -30),
                                canvas->rect().bottomRight() + QPoint(-30, -30),
                                canvas->rect().topLeft() + QPoint(30, 30)}) {
        const QPoint global = canvas->mapToGlobal(corner);
        if (!panel->frameGeometry().contains(global) &&
            !other.frameGeometry().contains(global)) {
            at = global;
            break;
        }
    }
    ASSERT_FALSE(at.isNull()) << "the panel covers the canvas";
    ACCEPTANCE_CLICK(x, at);
    ASSERT_TRUE(raisedAbove(id, otherId)) << "the click did not raise the document";
    settle();
    const QList<xcb_window_t> order = x.stacking();
    EXPECT_GT(order.indexOf(xcb_window_t(panel->winId())), order.indexOf(id))
        << "the document, clicked, hides the panel";
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(Acceptance::grabFolder())
            .filePath(QStringLiteral("SpellingPanelAboveItsDocument-%1.png")
                          .arg(QString::fromLatin1(Acceptance::editionName(edition())))));
    panel->close();
}

// A document of two maps, the first shown: after a PowerPoint export of
// both the first is shown again, though no window is active when the
// export's panel has just closed.
TEST_P(UnderAWindowManager, APowerPointExportOfTwoMapsShowsTheMapShownBefore)
{
    UserDefaults::standard().setString(dir.path(), QStringLiteral("ExportPanelLastFolder"));
    UserDefaults::standard().setBool(false, TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    TWMapsDoc &maps = *document->mapsDocument();
    grow(document, *currentMap(document)->root(), {QStringLiteral("Home")});
    ASSERT_TRUE(choose(document, {"Map", "Add Map"}));
    ASSERT_EQ(maps.countOfMaps(), 2);
    grow(document, *currentMap(document)->root(), {QStringLiteral("Away")});
    maps.undoManager()->disableUndoRegistration();
    maps.setCurrentMapNumber(0);
    maps.undoManager()->enableUndoRegistration();
    settle();
    ASSERT_EQ(childLabels(*currentMap(document)->root()).join(u',').toStdString(), "Home");

    // Both maps are chosen as the panel opens.
    exportToPowerPoint(document, QStringLiteral("maps.pptx"));
    if (HasFatalFailure())
        return;
    settle();

    grab(document, QStringLiteral("after-export"));
    EXPECT_EQ(maps.currentMapNumber(), 0);
    EXPECT_EQ(childLabels(*currentMap(document)->root()).join(u',').toStdString(), "Home");
}

// Ctrl+C on a branch gives other programs a PDF of the whole map as the
// window draws it: every label whole, no selection marks, so the same
// picture whichever branch was copied.
TEST_P(UnderAWindowManager, ACopiedBranchOffersThePictureOfTheWholeMap)
{
    const QString path = dir.filePath(QStringLiteral("edited.tweb"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(THINKWEB_TEST_DATA "/opening/opens-edited.tweb"), path));
    TWDocument *document = openDocument(path, QSize(1000, 800));
    ASSERT_TRUE(document);
    TWMap &map = *currentMap(document);
    const Rect bounds = map.getBoundingPrintingRectForAllGraphics();
    QList<QImage> pictures;
    for (const QString name : {QStringLiteral("Packing"), QStringLiteral("Budget")}) {
        SCOPED_TRACE(name.toStdString());
        std::shared_ptr<TWMapBranch> branch;
        for (const auto &b : map.allBranches())
            if (label(*b) == name)
                branch = b;
        ASSERT_TRUE(branch);
        click(document, windowPoint(document, *branch->enclosedTextArea()));
        ASSERT_EQ(map.selectedBranch(), branch);
        grab(document, QStringLiteral("selected-") + name);
        pressOnKeyboard('c', XCB_MOD_MASK_CONTROL);

        // Read while the branch is still selected.
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(data);
        const auto pdf =
            Poppler::Document::loadFromData(data->data(QStringLiteral("application/pdf")));
        ASSERT_TRUE(pdf && pdf->numPages() == 1) << "no PDF on the clipboard";
        const auto page = pdf->page(0);
        EXPECT_NEAR(page->pageSizeF().width(), bounds.width(), 1);
        EXPECT_NEAR(page->pageSizeF().height(), bounds.height(), 1);
        // Every label, in full.
        const QString text = page->text(QRectF(QPointF(0, 0), page->pageSizeF()));
        for (const auto &b : map.allBranches())
            for (const QString &word : label(*b).split(u' ', Qt::SkipEmptyParts))
                EXPECT_TRUE(text.contains(word)) << word.toStdString();
        pictures << page->renderToImage(72, 72).convertToFormat(QImage::Format_RGB32);
        pictures.last().save(
            QDir(Acceptance::grabFolder())
                .filePath(QStringLiteral("ACopiedBranchOffersThePictureOfTheWholeMap-%1-%2-pdf.png")
                              .arg(QString::fromLatin1(Acceptance::editionName(edition())), name)));
    }
    ASSERT_EQ(pictures.size(), 2);
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    QRect differing;
    for (int y = 0; y < pictures[0].height(); ++y)
        for (int x = 0; x < pictures[0].width(); ++x)
            if (pictures[0].pixel(x, y) != pictures[1].pixel(x, y))
                differing |= QRect(x, y, 1, 1);
    EXPECT_TRUE(differing.isEmpty()) << "the pictures show what was selected, at "
                                     << differing.x() << "," << differing.y() << " "
                                     << differing.width() << "x" << differing.height();
}

ACCEPTANCE_EDITIONS(UnderAWindowManager);

// The palette dock of a document window, in either edition: a bezel dragged
// by its title strip moves within the dock, one dragged onto the desktop
// floats in a window of its own. The pointer presses and moves go through
// the window; what the drag then meets (the dock, the desktop) answers as
// the window system's drag and drop would.
class PaletteDocks : public UnderAWindowManager
{
protected:
    void beforeLaunch() override
    {
        UnderAWindowManager::beforeLaunch();
        // Every palette docked: none left torn off by an earlier launch on
        // this home, which would come back floating.
        UserDefaults::standard().setObject(QVariantList(),
                                           TWFloatingPalettesController::SaveStatesKey);
        // As the program does: Deluxe makes the floating palettes at launch.
        services.floatingPalettes = [] {
            TWFloatingPalettesController::sharedFloatingPalettesController();
        };
    }
    void TearDown() override
    {
        TWPaletteBezel::setDragRunner([](QDrag *drag) { return drag->exec(Qt::MoveAction); });
        UnderAWindowManager::TearDown();
    }

    static QStringList shown(TWDocument *document)
    {
        QStringList ids;
        for (TWPaletteBezel *bezel : document->paletteDock()->bezels())
            ids << bezel->paletteID();
        return ids;
    }
    static TWPaletteBezel *docked(TWDocument *document, const QString &id)
    {
        for (TWPaletteBezel *bezel : document->paletteDock()->bezels())
            if (bezel->paletteID() == id)
                return bezel;
        return nullptr;
    }
    // Presses on the bezel's title strip and moves the pointer until the
    // drag starts; `ends` answers it.
    void dragBezel(TWDocument *document, TWPaletteBezel *bezel,
                   std::function<Qt::DropAction(QDrag *)> ends)
    {
        int drags = 0;
        TWPaletteBezel::setDragRunner([&](QDrag *drag) {
            ++drags;
            return ends(drag);
        });
        QWidget *window = document->mainWindow();
        const QPoint title =
            bezel->mapTo(window, bezel->toWidget(bezel->titleRect()).center().toPoint());
        QTest::mousePress(windowHandle(document), Qt::LeftButton, {}, title);
        for (int step = 1; step <= 4 && drags == 0; ++step)
            QTest::mouseMove(windowHandle(document), title + QPoint(step * 6, -step * 4));
        QTest::mouseRelease(windowHandle(document), Qt::LeftButton, {}, title + QPoint(24, -16));
        settle();
        EXPECT_EQ(drags, 1) << "the title strip started no drag";
    }
    // What the dock does with a bezel brought over `point` (dock coordinates)
    // and let go there.
    static Qt::DropAction dropOnto(QWidget *dock, QPoint point, const QMimeData *data)
    {
        QDragEnterEvent enter(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dock, &enter);
        if (!enter.isAccepted())
            return Qt::IgnoreAction;
        QDragMoveEvent move(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dock, &move);
        QDropEvent drop(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dock, &drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }
};

TEST_P(PaletteDocks, ABezelMovesWithinTheDockAndTearsOffOntoTheDesktop)
{
    TWDocument *document = newDocument(QSize(1000, 800));
    ASSERT_TRUE(document);
    document->mainWindow()->move(0, 0);
    currentMap(document)->removeAllSelectedGraphics();
    // The palettes follow the emptied selection after their delay: waited for
    // by what shows, however busy the machine.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shown(document).contains(TWPaletteIDs::MapLayout); }, 60000));
    settle();
    TWPaletteBezelContainerView *dock = document->paletteDock();

    // Layout, dropped over the Navigator, goes beneath it: above Map Style.
    TWPaletteBezel *layout = docked(document, TWPaletteIDs::MapLayout);
    TWPaletteBezel *navigator = docked(document, TWPaletteIDs::MapNavigator);
    ASSERT_TRUE(layout && navigator);
    const QPoint overNavigator = navigator->geometry().center();
    dragBezel(document, layout,
              [&](QDrag *drag) { return dropOnto(dock, overNavigator, drag->mimeData()); });
    const QStringList order = shown(document);
    EXPECT_EQ(order.indexOf(TWPaletteIDs::MapLayout), order.indexOf(TWPaletteIDs::MapNavigator) + 1)
        << order.join(u',').toStdString();
    EXPECT_LT(order.indexOf(TWPaletteIDs::MapLayout), order.indexOf(TWPaletteIDs::MapStyle));
    const QStringList stored = UserDefaults::standard()
                                   .objectForKey(QStringLiteral("TWPaletteDockOrder"))
                                   .toStringList();
    EXPECT_EQ(stored.indexOf(TWPaletteIDs::MapLayout),
              stored.indexOf(TWPaletteIDs::MapNavigator) + 1);
    grab(document, QStringLiteral("reordered"));

    // Coloring, let go over the empty desktop right of the window.
    TWPaletteBezel *coloring = docked(document, TWPaletteIDs::MapColoring);
    ASSERT_TRUE(coloring);
    const QPoint desktop(1050, 300);
    dragBezel(document, coloring, [&](QDrag *) {
        QCursor::setPos(desktop);
        return Qt::IgnoreAction;
    });
    TWFloatingPalettesController *floating = TWFloatingPalettesController::existingSharedController();
    ASSERT_TRUE(floating) << "nothing made the floating palettes";
    EXPECT_EQ(floating->floatingPaletteIDs(), QStringList{TWPaletteIDs::MapColoring});
    ASSERT_EQ(floating->paletteWindows().size(), 1);
    TWPaletteWindow *window = floating->paletteWindows().first();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return !shown(document).contains(TWPaletteIDs::MapColoring);
    })) << "the torn-off palette stayed in the dock";
    settle();
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(Acceptance::grabFolder())
            .filePath(QStringLiteral("PaletteDocks-torn-off-%1.png")
                          .arg(QString::fromLatin1(Acceptance::editionName(edition())))));
}

ACCEPTANCE_EDITIONS(PaletteDocks);

// The right-click menu of a branch, an attached graphic and a link line
// keeps its Style submenu while the palettes refresh after the click, and a
// style chosen there goes to what was clicked.
TEST_P(UnderAWindowManager, TheStyleSubmenuOfAnOpenRightClickMenuStaysAndApplies)
{
    TWDocument *document = newDocument(QSize(1000, 760));
    ASSERT_TRUE(document);
    TWMap &map = *currentMap(document);
    TWMapBranch &root = *map.root();
    grow(document, root, {QStringLiteral("Left"), QStringLiteral("Right")});
    ASSERT_EQ(root.countOfChildren(), 2);
    const std::shared_ptr<TWMapBranch> branch = root.children().front();
    const std::shared_ptr<TWGraphic> box =
        branch->publicCreateLinkedGraphicOfType(2, Size(50, 30), std::nullopt, QVariant());
    map.publicCreateLinkLineFromGraphic(branch->mainGraphic(), root.children().back()->mainGraphic(),
                                        Point(0, 0), true);
    ASSERT_TRUE(box && map.countOfLinkLines() == 1);
    const std::shared_ptr<TWGraphic> line = map.objectInLinkLinesAtIndex(0);
    map.removeAllSelectedGraphics();
    settle();
    TWGraphicStyleController *styles =
        document->dockedPalettesController()->stylePalettes()->graphicController();

    // A point of the canvas where the graphic is what a click meets.
    const auto pointOn = [&](const TWGraphic &graphic) -> std::optional<QPoint> {
        const Rect b = graphic.bounds();
        for (float t = 0.5f; t < 1.0f; t += 0.02f)
            for (const float u : {t, 1.0f - t}) {
                const Point p(b.minX() + u * b.width(), b.minY() + u * b.height());
                if (map.graphicUnderPoint(p, nullptr).get() == &graphic)
                    return windowPoint(document, p);
            }
        return std::nullopt;
    };
    struct Case
    {
        const char *what;
        std::shared_ptr<TWGraphic> clicked;
    };
    const Case cases[] = {
        {"branch", branch->mainGraphic()}, {"attached-graphic", box}, {"link-line", line}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QPoint> at = pointOn(*c.clicked);
        ASSERT_TRUE(at) << "no point of the canvas meets it";
        map.removeAllSelectedGraphics();
        settle();
        QSignalSpy refreshed(styles, &TWStyleController::styleMenuChanged);
        QTest::mouseClick(windowHandle(document), Qt::RightButton, {}, *at);
        QMenu *menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        })) << "no menu opened";
        // The palettes refresh for the selection the click made.
        ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed.count() > 0; }));
        settle();
        QAction *style = nullptr;
        for (QAction *action : menu->actions())
            if (Acceptance::plainMenuText(action->text()) == u"Style")
                style = action;
        ASSERT_TRUE(style && style->menu()) << "Style left the open menu";
        QPointer<QMenu> submenu = style->menu();
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                          menu->actionGeometry(style).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return submenu && submenu->isVisible(); }));
        settle();
        QAction *item = nullptr;
        std::shared_ptr<TWStyle> chosen;
        for (QAction *action : submenu->actions())
            if (const auto offered = TWStyleView::styleOfAction(action);
                offered && offered->identifier() != c.clicked->styleID().value_or(QString())) {
                item = action;
                chosen = offered;
                break;
            }
        ASSERT_TRUE(item) << "the submenu offers no other style";
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir(Acceptance::grabFolder())
                .filePath(QStringLiteral("StyleSubmenu-%1-%2.png")
                              .arg(QString::fromLatin1(c.what),
                                   QString::fromLatin1(Acceptance::editionName(edition())))));
        QTest::mouseClick(submenu->windowHandle(), Qt::LeftButton, {},
                          submenu->actionGeometry(item).center());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return c.clicked->styleID().value_or(QString()) == chosen->identifier(); }))
            << "the chosen style did not reach it";
        settle();
    }
}

// A palette floated at the last launch and the outline window stay above
// the document window the user raises.
class WindowsAboveTheirDocument : public UnderAWindowManager
{
protected:
    void beforeLaunch() override
    {
        UnderAWindowManager::beforeLaunch();
        UserDefaults::standard().setObject(
            QVariantList{QVariantMap{
                {TWPaletteWindow::WindowFrameKey, QStringLiteral("{{420, 420}, {260, 160}}")},
                {TWPaletteWindow::PaletteIDsKey, QStringList{TWPaletteIDs::MapStyle}}}},
            TWFloatingPalettesController::SaveStatesKey);
        services.floatingPalettes = [this] {
            palettes = std::make_unique<TWFloatingPalettesController>();
            TWFloatingPalettesController::setSharedFloatingPalettesController(palettes.get());
        };
        services.outlineWindow = [this]() -> OutlineWindow * {
            if (!outline)
                outline = std::make_unique<TWOutlineViewController>(true);
            return outline.get();
        };
    }
    void TearDown() override
    {
        outline.reset();
        palettes.reset();
        UnderAWindowManager::TearDown();
    }

    // The palette and outline windows the manager stacks below the
    // document's window once it is raised above the other's. The manager
    // restacks on its own time: the stacking is read until they are all
    // above it, and those still below are hidden.
    QStringList hiddenWhenRaised(TWDocument *document, TWDocument *other = nullptr)
    {
        QWidget *window = document->mainWindow();
        window->raise();
        window->activateWindow();
        const auto id = xcb_window_t(window->winId());
        const auto otherId = other ? xcb_window_t(other->mainWindow()->winId()) : 0;
        QList<QWidget *> serving{outline->window()};
        if (palettes)
            for (TWPaletteWindow *palette : palettes->paletteWindows())
                serving << palette;
        bool raised = false;
        QStringList hidden;
        QTest::qWaitFor([&] {
            const QList<xcb_window_t> order = x.stacking();
            raised = order.contains(id) && order.indexOf(id) > order.indexOf(otherId);
            hidden.clear();
            for (QWidget *w : serving)
                if (order.indexOf(xcb_window_t(w->winId())) < order.indexOf(id))
                    hidden << QString::fromLatin1(w->metaObject()->className());
            return raised && hidden.isEmpty();
        });
        EXPECT_TRUE(raised) << "the document window was not raised";
        settle();
        return hidden;
    }

    std::unique_ptr<TWFloatingPalettesController> palettes;
    std::unique_ptr<TWOutlineViewController> outline;
};

TEST_P(WindowsAboveTheirDocument, StayAboveTheDocumentWindowTheyServe)
{
    TWDocument *first = newDocument(QSize(700, 500));
    ASSERT_TRUE(first);
    ASSERT_TRUE(choose(first, {"Window", "Outline"}));
    ASSERT_TRUE(outline && QTest::qWaitForWindowExposed(outline->window()));
    outline->window()->move(first->mainWindow()->pos() + QPoint(300, 150)); // over the document
    ASSERT_EQ(palettes ? palettes->paletteWindows().size() : 0, edition() == Edition::Deluxe);
    TWDocument *second = newDocument(QSize(700, 500));
    ASSERT_TRUE(second);
    EXPECT_EQ(hiddenWhenRaised(second, first).join(u',').toStdString(), "")
        << "the second document";
    EXPECT_EQ(hiddenWhenRaised(first, second).join(u',').toStdString(), "") << "back to the first";
#ifdef THINKWEB_TEST_XTEST
    // The panels the user answers while working in the map stay above the
    // window they serve: the Fonts and Colors panels at a click into the
    // canvas, the Spelling panel above the outline window showing a
    // misspelled word of a note, which keeps the keyboard from the panel.
    const QString words = QStringLiteral(THINKWEB_TEST_DATA "/spelling");
    HunspellSpellChecker tiny(words + "/tiny.aff", words + "/tiny.dic", "en_TINY");
    SpellChecker::Scope scope(&tiny);
    TWMapBranch &root = *currentMap(first)->root();
    grow(first, root, {QStringLiteral("fox")});
    root.children().front()->setPrimaryAttachedText(
        std::make_shared<const AttributedString>(QStringLiteral("the brwn fox")));
    const auto above = [&](const QWidget *panel, xcb_window_t below) {
        const auto now = [&] {
            const QList<xcb_window_t> order = x.stacking();
            return order.contains(below) &&
                   order.indexOf(xcb_window_t(panel->winId())) > order.indexOf(below);
        };
        settle();
        QTest::qWaitFor(now, 20000);
        wait(300); // a window manager restacking late would put it below now
        return now();
    };
    const struct
    {
        const char *name;
        std::function<QWidget *()> show;
        QWidget *below;
    } panels[] = {
        {"Fonts",
         [&]() -> QWidget * {
             first->orderFrontFontPanel();
             return FontPanel::shared().dialog();
         },
         first->mainWindow()},
        {"Colors",
         [&]() -> QWidget * {
             first->orderFrontColorPanel();
             return ColorPanel::shared().dialog();
         },
         first->mainWindow()},
        {"Spelling on a note",
         [&]() -> QWidget * {
             TWFindController &find = TWFindController::shared();
             if (!choose(first, {"Edit", "Spelling", "Show Spelling..."}))
                 return nullptr;
             TWSpellingPanel *panel = find.spellingPanel();
             if (!panel)
                 return nullptr;
             // The user answers the panel.
             panel->activateWindow();
             EXPECT_TRUE(QTest::qWaitForWindowActive(panel));
             // Its Find Next walks the misspellings until the note's.
             for (int i = 0; i < 8 && panel && panel->misspelledWord() != u"brwn"; ++i) {
                 QTest::mouseClick(panel->button(QStringLiteral("findNext")), Qt::LeftButton);
                 settle();
             }
             EXPECT_EQ(panel ? panel->misspelledWord() : QString(), u"brwn");
             return panel;
         },
         outline->window()},
    };
    for (const auto &p : panels) {
        SCOPED_TRACE(p.name);
        QWidget *panel = p.show();
        ASSERT_TRUE(panel && QTest::qWaitForWindowExposed(panel));
        if (p.below == first->mainWindow()) {
            // Into the canvas, off the panels over it.
            QWidget *canvas = first->graphicView()->viewport();
            QPoint at;
            for (int y = 30; y < canvas->height() - 30 && at.isNull(); y += 30)
                for (int x0 = 30; x0 < canvas->width() - 30 && at.isNull(); x0 += 30) {
                    const QPoint global = canvas->mapToGlobal(QPoint(x0, y));
                    if (QApplication::topLevelAt(global) == first->mainWindow())
                        at = global;
                }
            ASSERT_FALSE(at.isNull()) << "the panels cover the canvas";
            ACCEPTANCE_CLICK(x, at);
            EXPECT_TRUE(QTest::qWaitFor([&] { return first->mainWindow()->isActiveWindow(); },
                                        20000));
        } else {
            EXPECT_TRUE(outline->window()->isVisible());
            EXPECT_TRUE(panel->isActiveWindow()) << "the outline window took the keyboard";
        }
        EXPECT_TRUE(above(panel, xcb_window_t(p.below->winId())))
            << "the " << p.name << " panel fell behind";
        panel->hide();
    }
#endif
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(Acceptance::grabFolder())
            .filePath(QStringLiteral("WindowsAboveTheirDocument-%1.png")
                          .arg(QString::fromLatin1(Acceptance::editionName(edition())))));
}

ACCEPTANCE_EDITIONS(WindowsAboveTheirDocument);

#ifdef THINKWEB_TEST_XTEST
// On Wayland: with a palette floated at the last launch brought back, the
// Tool Palette and the Find panel shown, the document keeps the keyboard
// after a click into it, a tool picked and the palette dragged, and the
// panels stay shown when their document closes; a menu key typed with Shift
// reaches the document from the Find panel.
class WindowsAboveTheirDocumentUnderWeston : public UnderWeston
{
protected:
    void beforeLaunch() override
    {
        UserDefaults::standard().setObject(
            QVariantList{QVariantMap{
                {TWPaletteWindow::WindowFrameKey, QStringLiteral("{{420, 420}, {260, 160}}")},
                {TWPaletteWindow::PaletteIDsKey, QStringList{TWPaletteIDs::MapStyle}}}},
            TWFloatingPalettesController::SaveStatesKey);
        services.floatingPalettes = [this] {
            palettes = std::make_unique<TWFloatingPalettesController>();
            TWFloatingPalettesController::setSharedFloatingPalettesController(palettes.get());
        };
    }
    void TearDown() override
    {
        palettes.reset();
        UnderWeston::TearDown();
    }

    // The document's title as the compositor has it, once it shows the window.
    QString shownTitle(TWDocument *document)
    {
        const QString title = windowHandle(document)->title();
        EXPECT_TRUE(QTest::qWaitFor([&] { return stacking().contains(title); }, 60000))
            << stacking().join(u',').toStdString();
        return title;
    }

    std::unique_ptr<TWFloatingPalettesController> palettes;
};

// Weston gives the keyboard of a click into a window to the window's last
// transient child: the keys reach the document all the same. The panels
// stand above the document they were shown for, and above the one left when
// it closes.
TEST_P(WindowsAboveTheirDocumentUnderWeston, TheDocumentKeepsTheKeyboardWhilePanelsShow)
{
    QStringList serving{QStringLiteral("Tools")};
    TWToolPaletteController &tools = TWToolPaletteController::sharedToolPaletteController();
    // It serves the document in front, as the program has it.
    TWToolPaletteService following(tools, app.get());
    tools.showPanel();
    // The document the panels are shown for, closed in the last row.
    QPointer<TWDocument> first = newDocument(QSize(600, 400));
    ASSERT_TRUE(first);
    shownTitle(first);
    // Both editions bring back the palette floated at the last launch: the
    // Deluxe as it starts, the Compact when its first dock is filled.
    QPointer<TWPaletteWindow> tornOff;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const TWFloatingPalettesController *floating =
                TWFloatingPalettesController::existingSharedController();
            if (floating && floating->paletteWindows().size() == 1)
                tornOff = floating->paletteWindows().first();
            return tornOff && tornOff->isVisible();
        },
        20000));
    ASSERT_TRUE(tornOff) << "the floated palette never came back";
    tornOff->setWindowTitle(QStringLiteral("torn-off palette"));
    serving << QStringLiteral("torn-off palette");
    ASSERT_TRUE(choose(first, {"Edit", "Find", "Find..."}));
    QWidget *find = TWFindController::shared().findPanel();
    ASSERT_TRUE(find && QTest::qWaitForWindowExposed(find));
    find->setWindowTitle(QStringLiteral("the find panel"));
    serving << QStringLiteral("the find panel");
    TWDocument *document = newDocument(QSize(700, 500));
    ASSERT_TRUE(document);
    shownTitle(document);
    // As the compositor shows it now: an edit marks it.
    const auto title = [&] { return windowHandle(document)->title(); };

    // What the compositor shows, the highest first, for a failure's message.
    const auto scene = [&] {
        QStringList shown;
        for (const WestonCompositor::View &view : compositor.views())
            shown << QStringLiteral("%1 at %2,%3 %4x%5")
                         .arg(view.description.section(u'\'', 1, 1))
                         .arg(view.where.x())
                         .arg(view.where.y())
                         .arg(view.where.width())
                         .arg(view.where.height());
        return shown.join(u", ").toStdString();
    };
    // A point of the canvas off every panel, as the compositor shows it.
    const auto intoCanvas = [&] {
        const QRect frame = placedAt(title());
        QList<QRect> covering;
        for (const QString &panel : std::as_const(serving))
            covering << shownAt(panel);
        // Below the menus and the toolbar.
        for (int y = frame.center().y(); y < frame.bottom() - 20; y += 20)
            for (int x0 = frame.left() + 20; x0 < frame.right() - 20; x0 += 20)
                if (std::none_of(covering.cbegin(), covering.cend(), [&](const QRect &r) {
                        return r.adjusted(-4, -4, 4, 4).contains(x0, y);
                    }))
                    return QPoint(x0, y);
        return QPoint();
    };
    // Clicks and presses as the program reads them: through the compositor.
    struct Presses : QObject
    {
        int seen = 0;
        // The pointer taken from the window (a compositor's drag takes it).
        int left = 0;
        QPointer<QWidget> window;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && window &&
                (window == watched || window->isAncestorOf(static_cast<QWidget *>(watched))))
                ++seen;
            if (event->type() == QEvent::Leave && window && watched == window)
                ++left;
            return false;
        }
    } presses;
    qApp->installEventFilter(&presses);
    const auto clickReaching = [&](QWidget *window, QPoint at) {
        presses.window = window;
        const int before = presses.seen;
        x.click(at.x(), at.y());
        return QTest::qWaitFor([&] { return presses.seen > before; }, 60000);
    };
    const auto clickIntoCanvas = [&] {
        const QPoint at = intoCanvas();
        ASSERT_FALSE(at.isNull()) << "the panels cover the whole document";
        ASSERT_TRUE(clickReaching(document->mainWindow(), at))
            << "the click at " << at.x() << "," << at.y() << " never reached the document in "
            << stacking().join(u',').toStdString();
    };
    // Every panel above the document: the compositor restacks on its own
    // time, read until they are, or a generous while has passed.
    const auto panelsAbove = [&] {
        QStringList below;
        (void)QTest::qWaitFor(
            [&] {
                const QStringList order = stacking();
                below.clear();
                for (const QString &shown : std::as_const(serving))
                    if (!order.contains(shown) || order.indexOf(shown) > order.indexOf(title()))
                        below << shown;
                return below.isEmpty();
            },
            20000);
        EXPECT_EQ(below.join(u',').toStdString(), "") << stacking().join(u',').toStdString();
    };
    QWidget *panel = tools.panel();
    // Weston stacks the panels as it pleases, and places them at random:
    // one may cover the Tool Palette whole. Shown anew, it is the highest.
    const auto paletteInSight = [&] {
        const QRect palette = placedAt(QStringLiteral("Tools"));
        const QStringList order = stacking();
        for (const QString &other : std::as_const(serving))
            if (order.indexOf(other) >= 0 && order.indexOf(other) < order.indexOf(u"Tools") &&
                shownAt(other).intersects(palette)) {
                tools.closePanel();
                tools.showPanel();
                EXPECT_TRUE(QTest::qWaitFor([&] { return stacking().value(0) == u"Tools"; }, 20000))
                    << scene();
                break;
            }
        return placedAt(QStringLiteral("Tools"));
    };
    struct Row
    {
        const char *gesture;
        std::function<void()> act;
        const char *word;
    };
    const Row rows[] = {
        {"the document the panels were shown for closed",
         [&] {
             first->mainWindow()->close();
             ASSERT_TRUE(QTest::qWaitFor([&] { return first.isNull(); }, 60000))
                 << "the first document never closed";
             settle();
             EXPECT_TRUE(panel->isVisible() && find->isVisible() && tornOff && tornOff->isVisible())
                 << "a panel was closed with the document";
             QStringList gone;
             (void)QTest::qWaitFor(
                 [&] {
                     const QStringList order = stacking();
                     gone.clear();
                     for (const QString &shown : std::as_const(serving))
                         if (!order.contains(shown))
                             gone << shown;
                     return gone.isEmpty();
                 },
                 20000);
             EXPECT_EQ(gone.join(u',').toStdString(), "") << stacking().join(u',').toStdString();
             panelsAbove();
             clickIntoCanvas();
             panelsAbove();
         },
         "alpha"},
        {"a click into the canvas",
         [&] {
             clickIntoCanvas();
             panelsAbove();
         },
         "bravo"},
        {"the link tool, then the arrow, clicked in the Tool Palette",
         [&] {
             TWGraphicView *canvas = document->graphicView();
             for (const int mode : {int(TWGraphicView::LinkLineMode), int(TWGraphicView::SelectMode)}) {
                 const QRect shown = paletteInSight();
                 ASSERT_FALSE(shown.isEmpty()) << scene();
                 const QWidget *tool = tools.button(mode);
                 ASSERT_TRUE(clickReaching(
                     panel, shown.topLeft() + tool->mapTo(panel, tool->rect().center())))
                     << "the click never reached tool " << mode << " in " << scene();
                 EXPECT_TRUE(QTest::qWaitFor([&] { return canvas->drawingMode() == mode; }, 20000))
                     << "the canvas's mode stayed " << canvas->drawingMode();
             }
         },
         "charlie"},
        {"the Tool Palette dragged by its background",
         [&] {
             const QRect before = paletteInSight();
             ASSERT_FALSE(before.isEmpty()) << scene();
             // Beside the close box, above the second tool: no button there.
             const QWidget *close = tools.closeButton(), *tool = tools.button(1);
             const QPoint local(tool->mapTo(panel, tool->rect().center()).x(),
                                close->mapTo(panel, close->rect().center()).y());
             ASSERT_TRUE(qobject_cast<TWDraggableBackgroundView *>(panel->childAt(local)));
             const QPoint from = before.topLeft() + local, by(-60, 140);
             presses.window = panel;
             const int pressed = presses.seen, left = presses.left;
             x.pointTo(from.x(), from.y());
             x.holdButton(true);
             ASSERT_TRUE(QTest::qWaitFor([&] { return presses.seen > pressed; }, 60000))
                 << "the press never reached the palette";
             // The pointer moves once the compositor has taken the drag.
             EXPECT_TRUE(QTest::qWaitFor([&] { return presses.left > left; }, 60000))
                 << "the compositor never took the drag";
             for (int step = 1; step <= 10; ++step) {
                 x.pointTo(from.x() + by.x() * step / 10, from.y() + by.y() * step / 10);
                 settle();
             }
             // The compositor follows the pointer from the press on; it let
             // go, the palette stays where it was dropped.
             QPoint moved;
             (void)QTest::qWaitFor(
                 [&] {
                     moved = shownAt(QStringLiteral("Tools")).topLeft() - before.topLeft();
                     return moved == by;
                 },
                 20000);
             x.holdButton(false);
             EXPECT_TRUE(moved.x() <= by.x() / 2 && moved.x() >= by.x() && moved.y() >= by.y() / 2 &&
                         moved.y() <= by.y())
                 << "moved by " << moved.x() << "," << moved.y() << " for a drag of " << by.x()
                 << "," << by.y();
             EXPECT_EQ(placedAt(QStringLiteral("Tools")).topLeft() - before.topLeft(), moved);
             panelsAbove();
         },
         "delta"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.gesture);
        row.act();
        if (HasFatalFailure())
            break;
        settle();
        // Tab adds a branch and the word names it, in the document.
        const QString word = QString::fromLatin1(row.word);
        ASSERT_TRUE(x.pressKey(KeyTab));
        for (const QChar c : word)
            ASSERT_TRUE(x.pressKey(c.unicode()));
        ASSERT_TRUE(x.pressKey(KeyEscape));
        const auto named = [&](const TWMapBranch &branch, const auto &self) -> bool {
            if (label(branch) == word)
                return true;
            for (const auto &child : branch.children())
                if (self(*child, self))
                    return true;
            return false;
        };
        const QWidget *active = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                active = QApplication::activeWindow();
                return named(*currentMap(document)->root(), named);
            },
            20000))
            << "no branch named \"" << row.word << "\"; the keys went to "
            << (active ? active->metaObject()->className() : "no window") << " in "
            << stacking().join(u',').toStdString();
        // Escape ended the edit in the document and left the palette shown.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !document->graphicView()->editingTextArea(); }, 20000));
        EXPECT_TRUE(panel->isVisible() && stacking().contains(QStringLiteral("Tools")))
            << stacking().join(u',').toStdString();
        key(document, Qt::Key_Escape);
    }
    qApp->removeEventFilter(&presses);
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(Acceptance::grabFolder())
            .filePath(QStringLiteral("KeyboardBesidePanelsUnderWeston-%1.png")
                          .arg(QString::fromLatin1(Acceptance::editionName(edition())))));
}

TEST_P(WindowsAboveTheirDocumentUnderWeston, BiggerTypedInTheFindPanelGrowsTheLabel)
{
    TWDocument *document = newDocument(QSize(700, 500));
    ASSERT_TRUE(document);
    shownTitle(document);
    ASSERT_TRUE(choose(document, {"Edit", "Find", "Find..."}));
    QWidget *panel = TWFindController::shared().findPanel();
    ASSERT_TRUE(panel && QTest::qWaitForWindowExposed(panel));
    panel->setWindowTitle(QStringLiteral("the find panel"));
    const QRect where = placedAt(QStringLiteral("the find panel"));
    ASSERT_FALSE(where.isEmpty()) << stacking().join(u',').toStdString();
    // The compositor gives it the keyboard as its title bar is clicked.
    x.click(where.center().x(), where.top() + 12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == panel; }, 60000))
        << "the find panel never had the keyboard";
    QAction *bigger = nullptr;
    for (QAction *action : document->mainWindow()->findChildren<QAction *>())
        if (action->text().remove(u'&') == u"Bigger")
            bigger = action;
    ASSERT_TRUE(bigger);
    QSignalSpy ran(bigger, &QAction::triggered);
    ASSERT_TRUE(x.pressKey('=', {0xffe3, 0xffe1})); // Ctrl+Shift+=
    const QWidget *active = QApplication::activeWindow();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == 1; }, 20000))
        << "Ctrl+Shift+= typed in the find panel did not reach Bigger; the keys went to "
        << (active ? active->metaObject()->className() : "no window") << ", Bigger "
        << (bigger->isEnabled() ? "enabled" : "greyed") << ", clicked at " << where.center().x()
        << "," << where.top() + 12 << " in " << stacking().join(u',').toStdString();
}

ACCEPTANCE_EDITIONS(WindowsAboveTheirDocumentUnderWeston);
#endif

// The document that a user found edited after opening it, opened from a
// copy, with the real outline window; what a user sees is compared in the
// canvas's pixels as the screen shows them.
class OpenedDocumentUnderAWindowManager : public UnderAWindowManager
{
protected:
    void beforeLaunch() override
    {
        UnderAWindowManager::beforeLaunch();
        services.outlineWindow = [this]() -> OutlineWindow * {
            if (!outline)
                outline = std::make_unique<TWOutlineViewController>(true);
            return outline.get();
        };
    }
    void TearDown() override
    {
        outline.reset();
        UnderAWindowManager::TearDown();
    }
    TWDocument *openCopy()
    {
        const QString path = dir.filePath(QStringLiteral("opens-edited.tweb"));
        QFile::remove(path);
        if (!QFile::copy(QStringLiteral(THINKWEB_TEST_DATA "/opening/opens-edited.tweb"), path))
            return nullptr;
        return openDocument(path);
    }
    static std::shared_ptr<TWMapBranch> branchNamed(TWDocument *document, const QString &name)
    {
        for (const auto &branch : currentMap(document)->allBranches())
            if (label(*branch) == name)
                return branch;
        return nullptr;
    }
    // Nothing selected, the branch in the middle of the canvas.
    void lookAt(TWDocument *document, const TWMapBranch &branch)
    {
        TWMap *map = currentMap(document);
        map->removeAllSelectedGraphics();
        map->insertObjectInSelectedGraphicsAtIndex(branch.enclosedTextArea(), 0);
        document->graphicView()->centerSelection();
        map->removeAllSelectedGraphics();
        settle();
    }
    // Pixels of the canvas as the screen shows it that differ from `before`.
    int changedSince(const QImage &before, TWDocument *document, const QString &step)
    {
        const QImage now = canvasPart(document, grab(document, step));
        if (now.size() != before.size())
            return now.width() * now.height();
        int changed = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x) {
                const QColor a = now.pixelColor(x, y), b = before.pixelColor(x, y);
                changed += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                               std::abs(a.blue() - b.blue()) >
                           48;
            }
        return changed;
    }
    // Whether the user would see the document as edited or be offered an Undo.
    testing::AssertionResult looksUnedited(TWDocument *document)
    {
        if (document->isDocumentEdited() || document->mainWindow()->isWindowModified())
            return testing::AssertionFailure() << "the document is marked edited";
        if (QAction *item = menuItem(document, {"Edit", "Undo"}); item && item->isEnabled())
            return testing::AssertionFailure() << "Edit offers an Undo";
        if (document->mapsDocument()->undoManager()->canUndo())
            return testing::AssertionFailure()
                   << "an undo step: "
                   << document->mapsDocument()->undoManager()->undoActionName().toStdString();
        return testing::AssertionSuccess();
    }
    void undoByKey(TWDocument *document)
    {
        key(document, Qt::Key_Z, Qt::ControlModifier);
        wait(150);
    }

    std::unique_ptr<TWOutlineViewController> outline;
};

// Undo of an adornment dropped on a branch, of a deleted link line and of
// an auto layout: the canvas shows the map as it was, at once.
TEST_P(OpenedDocumentUnderAWindowManager, UndoShowsTheMapAsItWasAtOnce)
{
    TWDocument *document = openCopy();
    ASSERT_TRUE(document);
    TWMap *map = currentMap(document);
    TWGraphicView *view = document->graphicView();
    const std::shared_ptr<TWMapBranch> packing = branchNamed(document, QStringLiteral("Packing"));
    ASSERT_TRUE(packing);

    // A face from the adornments library dropped on Packing.
    lookAt(document, *packing);
    const QImage beforeDrop = canvasPart(document, grab(document, QStringLiteral("before-drop")));
    QImage face(16, 16, QImage::Format_ARGB32);
    face.fill(QColor(250, 210, 40));
    const QString file = dir.filePath(QStringLiteral("Smile.png"));
    ASSERT_TRUE(face.save(file, "PNG"));
    QMimeData data;
    data.setData(TWDragTypes::Adornment, file.toUtf8());
    const Rect shape = packing->mainGraphic()->bounds();
    const QPoint at =
        view->viewportRectFromMap(Rect(shape.midX(), shape.midY(), 0, 0)).topLeft().toPoint();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &move);
    QDropEvent drop(at, actions, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &drop);
    settle();
    ASSERT_EQ(packing->countOfOtherEnclosedGraphics(), 1);
    EXPECT_GT(changedSince(beforeDrop, document, QStringLiteral("dropped")), 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        undoByKey(document);
        EXPECT_EQ(packing->countOfOtherEnclosedGraphics(), 0);
        EXPECT_EQ(changedSince(beforeDrop, document, QStringLiteral("drop-undone")), 0);
        key(document, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        wait(150);
        EXPECT_EQ(packing->countOfOtherEnclosedGraphics(), 1);
    }
    undoByKey(document);

    // The map's link line, selected, deleted with the Delete key, and undone.
    const int lines = map->countOfLinkLines();
    ASSERT_GT(lines, 0);
    const std::shared_ptr<TWLinkLine> line = map->linkLines().first();
    view->scrollRectToVisible(line->drawingBounds());
    map->removeAllSelectedGraphics();
    settle();
    const QImage beforeDelete = canvasPart(document, grab(document, QStringLiteral("link-line")));
    map->insertObjectInSelectedGraphicsAtIndex(line, 0);
    settle();
    key(document, Qt::Key_Delete);
    ASSERT_EQ(map->countOfLinkLines(), lines - 1);
    EXPECT_GT(changedSince(beforeDelete, document, QStringLiteral("link-line-deleted")), 0);
    undoByKey(document);
    EXPECT_EQ(map->countOfLinkLines(), lines);
    EXPECT_EQ(staleCanvasPixels(document, QStringLiteral("link-line-undone")), 0);
    map->removeAllSelectedGraphics();
    settle();
    EXPECT_EQ(changedSince(beforeDelete, document, QStringLiteral("link-line-back")), 0);

    // Auto layout and its Undo.
    view->centerRoot();
    settle();
    const QImage beforeLayout = canvasPart(document, grab(document, QStringLiteral("before-layout")));
    const QPoint scrolled(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
    TWMapLayout::autoArrange(*map);
    settle();
    EXPECT_GT(changedSince(beforeLayout, document, QStringLiteral("laid-out")), 0);
    undoByKey(document);
    // Seen from where it was seen before.
    view->horizontalScrollBar()->setValue(scrolled.x());
    view->verticalScrollBar()->setValue(scrolled.y());
    settle();
    EXPECT_EQ(changedSince(beforeLayout, document, QStringLiteral("layout-undone")), 0);
}

// Selecting a boundary, opening and closing outline rows and ending an
// unchanged label edit in the outline leave the document unedited, and the
// canvas as it was; the boundary shows the line colour its palette shows.
TEST_P(OpenedDocumentUnderAWindowManager, LookingEditsNothing)
{
    TWDocument *document = openCopy();
    ASSERT_TRUE(document);
    TWMap *map = currentMap(document);
    ASSERT_TRUE(looksUnedited(document));
    const std::shared_ptr<TWMapBranch> budget = branchNamed(document, QStringLiteral("Budget"));
    ASSERT_TRUE(budget && budget->hasBoundary());
    lookAt(document, *budget);

    // The boundary is drawn in the colour its proxy reports, not black.
    const std::shared_ptr<TWGraphic> proxy = budget->boundaryProxy();
    const Rect edgeOf = proxy->bounds();
    const QColor shown = proxy->inheritedStrokeColor().toQColor();
    ASSERT_NE(shown.rgb(), QColor(Qt::black).rgb());
    const QImage edge = grabMapArea(document,
                                    Rect(edgeOf.midX() - 10, edgeOf.maxY() - 6, 20, 8),
                                    QStringLiteral("boundary-edge"));
    int inColour = 0, black = 0;
    for (int y = 0; y < edge.height(); ++y)
        for (int x = 0; x < edge.width(); ++x) {
            const QColor c = edge.pixelColor(x, y);
            inColour += std::abs(c.red() - shown.red()) + std::abs(c.green() - shown.green()) +
                            std::abs(c.blue() - shown.blue()) <
                        40;
            black += c.red() + c.green() + c.blue() < 60;
        }
    EXPECT_GT(inColour, 0);
    EXPECT_EQ(black, 0);

    // The first click on the boundary selects it and edits nothing.
    TWGraphicView *view = document->graphicView();
    const QRect area = view->viewportRectFromMap(edgeOf).toAlignedRect();
    QList<QPoint> inside;
    for (int y = area.top(); y < area.bottom(); y += 3)
        for (int x = area.left(); x < area.right(); x += 3)
            if (map->graphicUnderPoint(view->mapPointFromViewport(QPointF(x, y)), nullptr) ==
                proxy)
                inside << QPoint(x, y);
    ASSERT_FALSE(inside.isEmpty());
    click(document, view->viewport()->mapTo(document->mainWindow(), inside.at(inside.size() / 2)));
    grab(document, QStringLiteral("boundary-selected"));
    EXPECT_TRUE(map->isGraphicSelected(proxy.get()));
    EXPECT_TRUE(looksUnedited(document));

    // The outline window: a row's disclosure triangle, clicked open and shut.
    ASSERT_TRUE(choose(document, {"Window", "Outline"}));
    ASSERT_TRUE(outline && QTest::qWaitForWindowExposed(outline->window()));
    wait(150);
    TWOutlineView *rows = outline->outlineView();
    const std::shared_ptr<TWMapBranch> packing = branchNamed(document, QStringLiteral("Packing"));
    ASSERT_TRUE(packing);
    const QModelIndex row = outline->model()->indexForBranch(packing.get());
    rows->scrollTo(row);
    settle();
    const QRect rect = rows->visualRect(row);
    const QPoint triangle(rect.left() - rows->indentation() / 2, rect.center().y());
    const bool wasOpen = rows->isExpanded(row);
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, triangle);
        settle();
        EXPECT_EQ(rows->isExpanded(row), i == 0 ? !wasOpen : wasOpen);
        EXPECT_TRUE(looksUnedited(document));
    }
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(Acceptance::grabFolder())
            .filePath(QStringLiteral("LookingEditsNothing-outline-%1.png")
                          .arg(QString::fromLatin1(Acceptance::editionName(edition())))));

    // The branch with a picture: its row chosen, then its label edited in
    // the outline and left unchanged.
    const std::shared_ptr<TWMapBranch> pictured = branchNamed(document, QStringLiteral("Dates"));
    ASSERT_TRUE(pictured);
    const std::optional<Image> image = MapComparison::branchPicture();
    ASSERT_TRUE(image);
    pictured->publicSetEnclosedImageFromImage(&*image);
    settle();
    ASSERT_TRUE(pictured->enclosedImage());
    document->mapsDocument()->undoManager()->removeAllActions();
    document->clearChangeCount();
    settle();
    const Rect picture = pictured->enclosedImage()->bounds();
    const QModelIndex pictureRow = outline->model()->indexForBranch(pictured.get());
    rows->scrollTo(pictureRow);
    settle();
    const QPoint onRow = rows->visualRect(pictureRow).center();
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, onRow);
    wait(150);
    const QImage chosen = canvasPart(document, grab(document, QStringLiteral("picture-row-chosen")));
    // Ended by Escape, then by choosing another row.
    const QPoint otherRow = rows->visualRect(outline->model()->indexForBranch(map->root().get()))
                                .center();
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "another row");
        QTest::mouseDClick(rows->viewport(), Qt::LeftButton, {}, onRow);
        settle();
        ASSERT_TRUE(outline->editorView());
        if (escape)
            QTest::keyClick(outline->editorView(), Qt::Key_Escape);
        else
            QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, otherRow);
        wait(150);
        EXPECT_TRUE(looksUnedited(document));
        EXPECT_EQ(pictured->enclosedImage()->bounds(), picture);
        QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, onRow);
        wait(150);
        EXPECT_EQ(changedSince(chosen, document,
                               QStringLiteral("picture-label-%1").arg(escape ? "escape" : "row")),
                  0);
    }
}

ACCEPTANCE_EDITIONS(OpenedDocumentUnderAWindowManager);

#endif
