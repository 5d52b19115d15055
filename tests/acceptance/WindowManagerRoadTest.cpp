// The program's windows on an X server under a window manager (openbox), as
// a user has them: keys typed go where the server sends them, and the
// manager stacks the windows as their owners ask.

#include "AcceptanceSupport.h"
#include "MapComparison.h"
#include "application/TWExportMenu.h"
#include "application/TWOutlineModel.h"
#include "application/TWOutlineView.h"
#include "application/TWOutlineViewController.h"
#include "canvas/TWDragTypes.h"
#include "graphics/TWBoundaryProxy.h"
#include "graphics/TWLinkLine.h"
#include "mapdrawing/TWMapLayout.h"
#include "exchange/TWExportPanel.h"
#include "palettes/TWFloatingPalettesController.h"
#include "palettes/TWPaletteMapping.h"
#include "palettes/TWPaletteWindow.h"

#include <QAbstractNativeEventFilter>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QProcess>
#include <QStandardPaths>

#ifdef THINKWEB_TEST_XCB
#include "X11Windows.h"

class UnderAWindowManager : public AcceptanceTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != u"xcb")
            GTEST_SKIP() << "needs an X server: the acceptance_under_xvfb run";
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            GTEST_SKIP() << "openbox, the window manager of these walks, is not installed";
        ASSERT_TRUE(x.isValid());
        ASSERT_FALSE(x.hasWindowManager()) << "another window manager runs on this display";
        manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(QTest::qWaitFor([this] { return x.hasWindowManager(); }, 20000));
        AcceptanceTest::SetUp();
        QCoreApplication::instance()->installNativeEventFilter(&keysRead);
    }
    void beforeLaunch() override
    {
        exportMenu = std::make_unique<TWExportMenu>(*documentController);
        services.exporters = exportMenu.get();
    }
    void TearDown() override
    {
        if (app)
            AcceptanceTest::TearDown();
        manager.terminate();
        manager.waitForFinished();
    }

    // Keys typed on the keyboard, each handled before the next.
    void typeOnKeyboard(const QString &text)
    {
        for (const QChar c : text)
            pressOnKeyboard(c.unicode());
    }
    void pressOnKeyboard(xcb_keysym_t symbol)
    {
        const int before = keysRead.released;
        ASSERT_TRUE(x.typeKey(symbol)) << "no window has the keyboard";
        // The program reads the server on a thread of its own, which a busy
        // machine may hold back: the key is handled once it has been read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return keysRead.released > before; }, 20000))
            << "the key went to no window of the program";
        settle();
    }

    // Counts the typed keys the program has read from the server.
    struct KeysRead : QAbstractNativeEventFilter
    {
        bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
        {
            const auto *event = static_cast<const xcb_generic_event_t *>(message);
            // Only typed keys come as sent events (the high bit).
            if (type == "xcb_generic_event_t" && event->response_type == (XCB_KEY_RELEASE | 0x80))
                ++released;
            return false;
        }
        int released = 0;
    };

    X11::Connection x;
    KeysRead keysRead;
    QProcess manager;
    std::unique_ptr<TWExportMenu> exportMenu;
};

namespace {
constexpr xcb_keysym_t KeyTab = 0xff09, KeyReturn = 0xff0d, KeyEscape = 0xff1b;
}

// After a PowerPoint export Tab adds a branch to the selected one and
// typing names it.
TEST_P(UnderAWindowManager, KeysTypedAfterAPowerPointExportEditTheMap)
{
    UserDefaults::standard().setString(dir.path(), QStringLiteral("ExportPanelLastFolder"));
    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    TWMapBranch &root = *currentMap(document)->root();
    grow(document, root, {QStringLiteral("Home"), QStringLiteral("Travel")});
    const TWMapBranch &travel = *root.children().back();
    click(document, windowPoint(document, *travel.enclosedTextArea()));

    // The export panel, once it has the keyboard: a name and Return.
    bool typed = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *panel = qobject_cast<TWExportPanel *>(QApplication::activeModalWidget());
        if (typed || !panel || x.inputFocus() != panel->winId())
            return;
        typed = true;
        typeOnKeyboard(QStringLiteral("keys.pptx"));
        pressOnKeyboard(KeyReturn);
    });
    driver.start(50);
    ASSERT_TRUE(choose(document, {"File", "Export", "PowerPoint..."}));
    driver.stop();
    ASSERT_TRUE(typed) << "the export panel never had the keyboard";
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("keys.pptx"))));
    settle();

    pressOnKeyboard(KeyTab);
    typeOnKeyboard(QStringLiteral("flights"));
    pressOnKeyboard(KeyEscape);
    grab(document, QStringLiteral("after-keys"));
    EXPECT_EQ(childLabels(travel).join(u',').toStdString(), "flights");
}

ACCEPTANCE_EDITIONS(UnderAWindowManager);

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
    // restacks on its own time, and the program hands its windows to the
    // document once that is active: the stacking is read until they are all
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
    EXPECT_EQ(hiddenWhenRaised(second, first).join(u',').toStdString(), "") << "the second document";
    EXPECT_EQ(hiddenWhenRaised(first, second).join(u',').toStdString(), "") << "back to the first";
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(Acceptance::grabFolder())
            .filePath(QStringLiteral("WindowsAboveTheirDocument-%1.png")
                          .arg(QString::fromLatin1(Acceptance::editionName(edition())))));
}

ACCEPTANCE_EDITIONS(WindowsAboveTheirDocument);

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
