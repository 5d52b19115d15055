/*
 * Tests each document's palette dock and the shared floating palettes controller: which palettes a
 * selection brings up and in what order, how the dock reorders bezels and tears them off, that
 * each document's palettes edit only that document, and how floating windows save their state in
 * UserDefaults and restore it. The fixture builds on DocumentTest, whose untitled, show, settle,
 * dir and alerts the tests use. It adds a floating controller that the test owns, made and
 * registered as shared by startFloating and dropped in TearDown. The last test runs under MenuTest
 * instead and checks which document the palettes are told about.
 */
#include "DocumentTestSupport.h"
#include "TWMenuTestSupport.h"
#include "application/TWDDocument.h"
#include "application/TWToolbarController.h"
#include "graphics/TWCircle.h"
#include "graphics/TWLine.h"
#include "graphics/TWTextArea.h"
#include "interface/FontPanel.h"
#include "interface/TWRainbowAngleControl.h"
#include "palettes/MapsSelection.h"
#include "palettes/TWDockedPalettesController.h"
#include "palettes/TWFloatingPalettesController.h"
#include "palettes/TWGraphicBindingController.h"
#include "palettes/TWNavigatorView.h"
#include "palettes/TWPaletteBezel.h"
#include "palettes/TWPaletteBezelContainerView.h"
#include "palettes/TWPaletteGroup.h"
#include "palettes/TWPaletteMapping.h"
#include "palettes/TWPaletteWindow.h"
#include "palettes/TWPalettesController.h"
#include "palettes/TWStyleViewDocument.h"
#include "platform/UndoManager.h"
#include "support/Image.h"

#include <QCheckBox>
#include <QFontDialog>
#include <QPushButton>
#include <QSplitter>
#include <QTest>

namespace {

using namespace TWPaletteIDs;

class DockedPalettesTest : public DocumentTest
{
protected:
    // The reset is done here because a member would otherwise be destroyed only after
    // DocumentTest::TearDown had run.
    void TearDown() override
    {
        floating.reset();
        DocumentTest::TearDown();
    }
    // The palettes a dock shows, top to bottom.
    static QStringList shown(TWDocument *document)
    {
        QStringList ids;
        for (TWPaletteBezel *bezel : document->paletteDock()->bezels())
            ids.append(bezel->paletteID());
        return ids;
    }
    // A second call replaces the controller: the old one is destroyed as the new one takes its
    // place and is registered.
    void startFloating()
    {
        floating = std::make_unique<TWFloatingPalettesController>();
        TWFloatingPalettesController::setSharedFloatingPalettesController(floating.get());
    }

    std::unique_ptr<TWFloatingPalettesController> floating;
};

TEST_F(DockedPalettesTest, SelectionChoosesThePalettesInDockOrder)
{
    TWDocument *document = untitled();
    TWDockedPalettesController *dock = document->dockedPalettesController();
    ASSERT_NE(dock, nullptr);
    TWMap &map = *document->mapsDocument()->currentMap();
    // Two branches under the root, one drawn as a line and one as a circle. The free line further
    // down belongs to no branch.
    auto lineBranch = TWMapBranch::createWithGraphic(TWGraphic::make<TWLine>(Rect(10, 10, 80, 20)),
                                                     map.root().get(), &map);
    auto ovalBranch = TWMapBranch::createWithGraphic(
        TWGraphic::make<TWCircle>(Rect(10, 60, 80, 40)), map.root().get(), &map);
    const auto freeLine = TWGraphic::make<TWLine>(Rect(200, 200, 50, 0));

    // What any branch selection begins with; the branch cases expect this list followed by the
    // palettes of their shapes.
    const QStringList branch{Add, MapNavigator, BranchMain, BranchHyperlink, GeneralText};
    struct Case
    {
        const char *what;
        TWDockedPalettesController::GraphicList selection;
        QStringList expected;
    };
    // The circle brings Fill, which the line alone lacks. The free line brings Ordering, and on
    // its own it shows none of the branch palettes.
    const std::vector<Case> cases{
        {"nothing",
         {},
         {Add, MapNavigator, MapStyle, MapBackground, MapLayout, MapColoring, MapOutlineNumbering,
          MapTasks, MapViewOptions}},
        {"a line branch",
         {lineBranch->mainGraphic()},
         branch + QStringList{GeneralStyle, GeneralLine, GeneralShadow}},
        // The text adds its own palettes and its branch's shape's.
        {"an enclosed text only",
         {lineBranch->enclosedTextArea()},
         branch + QStringList{GeneralStyle, GeneralLine, GeneralFill, GeneralShadow}},
        {"an oval branch and a free line",
         {ovalBranch->mainGraphic(), freeLine},
         branch +
             QStringList{GeneralOrdering, GeneralStyle, GeneralLine, GeneralFill, GeneralShadow}},
        {"a free line only",
         {freeLine},
         {Add, MapNavigator, GeneralOrdering, GeneralStyle, GeneralLine, GeneralShadow}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dock->paletteIDsForSelection(c.selection), c.expected) << c.what;

    // The user's order rules; palettes it does not name come last.
    TWDockedPalettesController::setPaletteDockOrder({MapNavigator, MapLayout, Add});
    // The named IDs come first, in the order given. The others follow in their default order:
    // MapStyle, MapBackground, MapColoring, and so on.
    EXPECT_EQ(dock->paletteIDsForSelection({}),
              (QStringList{MapNavigator, MapLayout, Add, MapStyle, MapBackground, MapColoring,
                           MapOutlineNumbering, MapTasks, MapViewOptions}));
    // Drops the saved order, so the rest of the test and later tests see the default order.
    UserDefaults::standard().removeObjectForKey(TWPaletteServices::DockOrderKey);

    // The real road: a selection change re-chooses the dock once it is still.
    map.removeAllSelectedGraphics();
    // Called directly, so the dock shows the empty-selection palettes before the next step starts.
    dock->selectionChanged();
    EXPECT_EQ(shown(document), cases[0].expected);
    map.publicAddGraphicToSelection(lineBranch->mainGraphic());
    // Flushing the queue delivers the selection notice. That only marks an update as pending; the
    // direct call that follows applies it.
    NotificationQueue::defaultQueue().flush();
    EXPECT_TRUE(dock->updatePending());
    // Taken before the update, so the check below can tell that the dock reused these bezel
    // objects.
    const QList<TWPaletteBezel *> before = dock->bezelsForIDs(cases[1].expected);
    dock->selectionChanged();
    EXPECT_EQ(shown(document), cases[1].expected);
    EXPECT_EQ(document->paletteDock()->bezels(), before); // the same bezels, none made anew
    for (TWPaletteBezel *bezel : document->paletteDock()->bezels())
        EXPECT_EQ(bezel->parentWidget(), document->paletteDock());
}

TEST_F(DockedPalettesTest, ThePaneOpensWithItsBezelsWhole)
{
    TWDocument *document = untitled();
    show(document, QSize(1000, 650));
    // The width of the splitter's second pane, printed with each failure.
    const auto paneWidth = [document] { return document->mainSplitView()->sizes().value(1); };
    // False when the dock is empty or the pane is hidden. Otherwise true only if every bezel is at
    // least BezelWidth wide.
    const auto bezelsWhole = [document] {
        const QList<TWPaletteBezel *> bezels = document->paletteDock()->bezels();
        if (bezels.isEmpty() || !document->paletteViewVisible())
            return false;
        for (TWPaletteBezel *bezel : bezels)
            if (bezel->width() < TWPalettesController::BezelWidth)
                return false;
        return true;
    };
    EXPECT_TRUE(bezelsWhole()) << "pane " << paneWidth();

    // Narrowed by hand, hidden and shown again: whole once more.
    document->mainSplitView()->setSizes({850, 150});
    settle();
    // Hides the pane and then shows it again, waiting 400 ms and settling after each change before
    // reading the flag.
    for (const bool visible : {false, true}) {
        document->setPaletteViewVisible(visible);
        QTest::qWait(400);
        settle();
        EXPECT_EQ(document->paletteViewVisible(), visible);
    }
    EXPECT_TRUE(bezelsWhole()) << "pane " << paneWidth();
}

TEST_F(DockedPalettesTest, TwoDocumentsEditIndependently)
{
    TWDocument *first = untitled();
    TWDocument *second = untitled();
    TWMapPalettes *firstMap = first->dockedPalettesController()->mapPalettes();
    TWMapPalettes *secondMap = second->dockedPalettesController()->mapPalettes();
    // Each document has its own controls, bezels and navigator; the navigators are bound to their
    // own documents.
    ASSERT_NE(firstMap->rainbowControl(), secondMap->rainbowControl());
    EXPECT_NE(first->dockedPalettesController()->bezel(MapColoring),
              second->dockedPalettesController()->bezel(MapColoring));
    EXPECT_EQ(firstMap->navigatorView()->document(), first);
    EXPECT_EQ(secondMap->navigatorView()->document(), second);

    // Setting the angle on the first document's control changes only that map, and puts an undo
    // step only in that document.
    firstMap->rainbowControl()->setAngle(1.25f);
    EXPECT_FLOAT_EQ(first->mapsDocument()->currentMap()->rainbowAngle(), 1.25f);
    EXPECT_FLOAT_EQ(second->mapsDocument()->currentMap()->rainbowAngle(), 0.f);
    EXPECT_TRUE(first->undoManager()->canUndo());
    EXPECT_FALSE(second->undoManager()->canUndo());

    // A view option of the map palettes reaches that map only.
    const bool initial = second->mapsDocument()->currentMap()->showBoundaries();
    // The expected value is the opposite of the second map's value, so this relies on both
    // untitled maps starting with the same setting.
    firstMap->mapSettings()->setValueForKey(!initial, QStringLiteral("showBoundaries"));
    EXPECT_EQ(first->mapsDocument()->currentMap()->showBoundaries(), !initial);
    EXPECT_EQ(second->mapsDocument()->currentMap()->showBoundaries(), initial);
}

TEST_F(DockedPalettesTest, PaletteControlsEditTheSelectionInOneStep)
{
    TWDocument *document = untitled();
    TWMap &map = *document->mapsDocument()->currentMap();
    auto oval = TWMapBranch::createWithGraphic(TWGraphic::make<TWCircle>(Rect(10, 60, 80, 40)),
                                               map.root().get(), &map);
    // The selection is exactly the circle's main graphic. The binding controller is then updated
    // so the palettes reflect it, and the undo count is read only after settling.
    map.removeAllSelectedGraphics();
    map.publicAddGraphicToSelection(oval->mainGraphic());
    document->graphicBindingController()->update();
    UndoManager &undo = *document->undoManager();
    settle();
    const int steps = undo.undoStepCount();

    QWidget *fill = document->dockedPalettesController()->paletteView(GeneralFill);
    ASSERT_NE(fill, nullptr);
    QCheckBox *drawsFill = nullptr;
    // The last check box titled "Fill" in the palette is the one used.
    for (QCheckBox *box : fill->findChildren<QCheckBox *>())
        if (box->text() == u"Fill")
            drawsFill = box;
    ASSERT_NE(drawsFill, nullptr);
    // The check box must show the graphic's current state before the click, so the click is known
    // to toggle it.
    const bool before = oval->mainGraphic()->drawsFill();
    EXPECT_EQ(drawsFill->checkState() == Qt::Checked, before);
    drawsFill->click();
    settle();
    EXPECT_EQ(oval->mainGraphic()->drawsFill(), !before);
    // The click must add exactly one undo step, and undoing it restores the earlier fill.
    EXPECT_EQ(undo.undoStepCount(), steps + 1);
    undo.undo();
    EXPECT_EQ(oval->mainGraphic()->drawsFill(), before);

    // The other document's palette is not bound to this selection.
    TWDocument *other = untitled();
    QWidget *otherFill = other->dockedPalettesController()->paletteView(GeneralFill);
    EXPECT_NE(otherFill, fill);
}

TEST_F(DockedPalettesTest, BackgroundPictureCommands)
{
    TWDocument *document = untitled();
    TWMapPalettes *palettes = document->dockedPalettesController()->mapPalettes();
    TWMap &map = *document->mapsDocument()->currentMap();
    // A real 40 x 30 picture. The next file has a .png name but holds plain text.
    const QString picture = dir.filePath("picture.png");
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(picture));
    const QString notPicture = dir.filePath("notes.png");
    {
        QFile file(notPicture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("plain text, not a picture");
    }

    // The alert count is cumulative. A refused file adds one alert and nothing clears them between
    // steps, so the counts run 0, 0, 1, 2.
    struct Step
    {
        const char *what;
        QStringList chosen; // the open panel's answer; empty: cancelled
        bool hasPicture;
        int alerts;
    };
    const std::vector<Step> steps{
        {"cancelled", {}, false, 0},
        {"a picture", {picture}, true, 0},
        // An unreadable file keeps the picture there is and says why.
        {"not a picture", {notPicture}, true, 1},
        {"a missing file", {dir.filePath("gone.png")}, true, 2},
    };
    for (const Step &step : steps) {
        // Makes the fixture's alerts answer the next open panel with this list; setBackgroundImage
        // then asks for it.
        alerts.queueOpenResponse(step.chosen);
        palettes->setBackgroundImage();
        EXPECT_EQ(map.backgroundImage() != nullptr, step.hasPicture) << step.what;
        EXPECT_EQ(alerts.alerts().size(), step.alerts) << step.what;
    }
    ASSERT_NE(map.backgroundImage(), nullptr);
    // The picture's size in points: 40 x 30 pixels at the file's resolution.
    const Size natural = map.backgroundImage()->size();
    EXPECT_FLOAT_EQ(natural.width / natural.height, 40.f / 30.f);

    // The size is set to 10 x 5 first, so that makeImageOriginalSize has something to change back.
    map.setBackgroundImageWidth(10);
    map.setBackgroundImageHeight(5);
    palettes->makeImageOriginalSize();
    EXPECT_FLOAT_EQ(map.backgroundImageWidth(), natural.width);
    EXPECT_FLOAT_EQ(map.backgroundImageHeight(), natural.height);
    palettes->clearBackgroundImage();
    EXPECT_EQ(map.backgroundImage(), nullptr);
    palettes->makeImageOriginalSize(); // nothing to measure: nothing happens
    // The height stays as well; only the width is checked.
    EXPECT_FLOAT_EQ(map.backgroundImageWidth(), natural.width);
}

TEST_F(DockedPalettesTest, TornOffPalettesLeaveEveryDockAndComeBack)
{
    startFloating();
    TWDocument *first = untitled();
    TWDocument *second = untitled();
    // Both documents are cleared and the selection is re-chosen in each, so that their docks show
    // the map palettes with MapStyle among them.
    for (TWDocument *document : {first, second}) {
        document->mapsDocument()->currentMap()->removeAllSelectedGraphics();
        document->dockedPalettesController()->selectionChanged();
    }
    ASSERT_TRUE(shown(first).contains(MapStyle));

    floating->detachPaletteWithID(MapStyle, QPoint(40, 50));
    EXPECT_EQ(floating->floatingPaletteIDs(), QStringList{MapStyle});
    for (TWDocument *document : {first, second}) {
        TWDockedPalettesController *dock = document->dockedPalettesController();
        // Tearing off a palette marks every dock for an update. The direct selectionChanged call
        // applies it without waiting the delay.
        EXPECT_TRUE(dock->updatePending());
        EXPECT_EQ(TWDockedPalettesController::UpdateDelayMilliseconds, 100);
        dock->selectionChanged();
        EXPECT_FALSE(shown(document).contains(MapStyle));
        EXPECT_TRUE(shown(document).contains(MapBackground));
    }
    ASSERT_EQ(floating->paletteWindows().size(), 1);
    TWPaletteWindow *window = floating->paletteWindows().first();
    // The window opens at the point given when the palette was detached.
    EXPECT_EQ(window->geometry().topLeft(), QPoint(40, 50));

    // Closing the floating bezel returns the palette to the docks.
    floating->bezel(MapStyle)->close();
    EXPECT_TRUE(floating->floatingPaletteIDs().isEmpty());
    // Only the first dock is re-chosen and checked here.
    first->dockedPalettesController()->selectionChanged();
    EXPECT_TRUE(shown(first).contains(MapStyle));
}

// A launch that made no floating palettes (Compact's): the dock still takes
// a bezel dropped into it and a drag that ends on no target tears it off.
TEST_F(DockedPalettesTest, ADockReordersAndTearsOffBeforeAnyFloatingWindowWasMade)
{
    // This test relies on no shared floating controller existing yet; it never calls
    // startFloating.
    ASSERT_EQ(TWFloatingPalettesController::existingSharedController(), nullptr);
    TWDocument *document = untitled();
    show(document);
    TWDockedPalettesController *dock = document->dockedPalettesController();
    document->mapsDocument()->currentMap()->removeAllSelectedGraphics();
    dock->selectionChanged();
    ASSERT_EQ(shown(document).mid(0, 5),
              (QStringList{Add, MapNavigator, MapStyle, MapBackground, MapLayout}));

    // Layout dropped over the Navigator goes beneath it, above Map Style.
    TWPaletteBezelContainerView *container = document->paletteDock();
    // The drop point is the centre of the Navigator's bezel, so MapLayout is placed right after
    // the Navigator.
    container->prepareDropPoint(QRectF(dock->bezel(MapNavigator)->geometry()).center());
    container->concludeDockedDragOperation(MapLayout);
    EXPECT_EQ(shown(document).mid(0, 4), (QStringList{Add, MapNavigator, MapLayout, MapStyle}));
    // The move is also written to the saved dock order, not just shown on screen.
    const QStringList order = TWDockedPalettesController::paletteDockOrder();
    EXPECT_EQ(order.indexOf(MapLayout), order.indexOf(MapNavigator) + 1);

    // A drag that ends with IgnoreAction was accepted by no target. It tears the palette off and
    // makes the shared controller on demand.
    dock->bezel(MapColoring)->draggedImageEnded(Qt::IgnoreAction, QPoint(600, 300));
    TWFloatingPalettesController *floating = TWFloatingPalettesController::existingSharedController();
    ASSERT_NE(floating, nullptr);
    EXPECT_EQ(floating->floatingPaletteIDs(), QStringList{MapColoring});
    ASSERT_EQ(floating->paletteWindows().size(), 1);
    EXPECT_TRUE(floating->paletteWindows().first()->isVisible());
    dock->selectionChanged();
    EXPECT_FALSE(shown(document).contains(MapColoring));
}

TEST_F(DockedPalettesTest, FloatingWindowsComeBackAfterARelaunch)
{
    startFloating();
    floating->detachPaletteWithID(MapTasks, QPoint(30, 40));
    floating->detachPaletteWithID(MapLayout, QPoint(400, 40));
    // Tasks was detached first, so its window comes first. The Fill bezel is then added to it,
    // giving one window that holds two palettes.
    TWPaletteWindow *tasks = floating->paletteWindows().first();
    tasks->bezelContainer()->addBezel(floating->bezel(GeneralFill));
    const QRect frame = tasks->geometry();
    // The second window is emptied: it leaves no saved state.
    floating->bezel(MapLayout)->close();
    settle();
    // Writes one saved state for each window that still holds palettes; the emptied Layout window
    // writes none.
    floating->appWillClose();
    const QVariantList saved =
        UserDefaults::standard().objectForKey(TWFloatingPalettesController::SaveStatesKey).toList();
    ASSERT_EQ(saved.size(), 1);

    // The new controller reads the saved states while it is built. It restores the window at its
    // old top-left with its palettes in their old order.
    floating.reset();
    startFloating();
    ASSERT_EQ(floating->paletteWindows().size(), 1);
    TWPaletteWindow *restored = floating->paletteWindows().first();
    EXPECT_EQ(restored->geometry().topLeft(), frame.topLeft());
    EXPECT_EQ(floating->floatingPaletteIDs(), (QStringList{MapTasks, GeneralFill}));

    // Saved IDs without a palette are skipped; an empty list opens nothing.
    UserDefaults::standard().setObject(
        QVariantList{QVariantMap{{TWPaletteWindow::PaletteIDsKey, QStringList{"TWPaletteGone"}},
                                 {TWPaletteWindow::WindowFrameKey, "{{0, 0}, {300, 100}}"}},
                     QVariantMap{{TWPaletteWindow::PaletteIDsKey, QStringList{}}}},
        TWFloatingPalettesController::SaveStatesKey);
    // The hand-written list holds an unknown ID and an empty entry, and neither opens a window.
    floating.reset();
    startFloating();
    EXPECT_TRUE(floating->paletteWindows().isEmpty());
}

// A new document's map shows in the navigator's first paint, without waiting
// for an update; a redraw request, and the redraw until its picture is
// made, keep the picture there.
TEST_F(DockedPalettesTest, ANewDocumentsMapShowsInTheNavigatorsFirstPaint)
{
    TWDocument *document = untitled();
    show(document);
    TWNavigatorView *navigator =
        document->dockedPalettesController()->mapPalettes()->navigatorView();
    navigator->resize(200, 200);
    // Renders the navigator onto white and reports whether any pixel differs, which is any sign of
    // a map drawn.
    const auto drawn = [navigator] {
        QImage image(navigator->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        navigator->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != qRgb(255, 255, 255))
                    return true;
        return false;
    };
    // A redraw request leaves an update pending; a direct updateDisplay clears it again.
    struct Step
    {
        const char *what;
        std::function<void()> act;
        bool pending;
    } const steps[] = {
        {"shown", [] {}, false},
        {"a redraw request", [navigator] { navigator->delayedUpdateDisplay(); }, true},
        {"the update is due", [navigator] { navigator->updateDisplay(); }, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(navigator->updatePending(), step.pending);
        EXPECT_TRUE(drawn());
        // What the first paint left undrawn the event loop draws.
        for (int i = 0; i < 100 && navigator->building(); ++i)
            settle();
        // Once building has stopped, or after 100 settles, the navigator must hold a picture.
        EXPECT_TRUE(navigator->hasThumbnail());
    }
}

TEST_F(DockedPalettesTest, NavigatorGoesBlankWhenItsDocumentCloses)
{
    TWDocument *first = untitled();
    TWDocument *second = untitled();
    TWNavigatorView *navigator = first->dockedPalettesController()->mapPalettes()->navigatorView();
    QPointer<TWNavigatorView> guard(navigator);
    // The navigator of a floating palette follows documents; it lets go of
    // the one that closes, also after it was shown others before.
    startFloating();
    // The floating palettes' own navigator, separate from the docked one taken above.
    TWNavigatorView *shared = floating->mapPalettes()->navigatorView();
    // The navigator is shown the second document before the first, so it has held another document
    // before the one that closes.
    floating->activeDocumentChanged(second);
    floating->activeDocumentChanged(first);
    EXPECT_EQ(shared->document(), first);
    // Closing the window and settling lets the close finish. The floating navigator and the
    // controller then let go of the document, while the second document's dock still holds its own
    // document.
    first->documentWindow()->close();
    settle();
    EXPECT_EQ(shared->document(), nullptr);
    EXPECT_FALSE(shared->hasSource());
    EXPECT_EQ(floating->document(), nullptr);
    EXPECT_EQ(second->dockedPalettesController()->document(), second);
}

} // namespace

namespace {

// The font of the branch label's first character.
Font labelFont(const TWMapBranch &branch)
{
    return branch.enclosedTextArea()->text().attribute(NSFontAttributeName, 0).value<Font>();
}

} // namespace

TEST_F(DockedPalettesTest, FontPanelStartsFromTheSelectionAndEachPickIsOneStep)
{
    // Two ways to open the shared font panel; each case repeats the same check with a new
    // document.
    const struct {
        const char *entrance;
        std::function<void(TWDocument *)> open;
    } cases[] = {
        {"toolbar item",
         [](TWDocument *document) {
             auto *toolbar = document->documentWindow()->findChild<TWToolbarController *>();
             ASSERT_NE(toolbar, nullptr);
             toolbar->itemWithIdentifier(TWToolbarController::ShowFontsItem)->trigger();
         }},
        {"Text palette button",
         [](TWDocument *document) {
             QWidget *text = document->dockedPalettesController()->paletteView(GeneralText);
             ASSERT_NE(text, nullptr);
             QPushButton *font = nullptr;
             for (QPushButton *button : text->findChildren<QPushButton *>())
                 if (button->text() == u"Font...")
                     font = button;
             ASSERT_NE(font, nullptr);
             font->click();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.entrance);
        TWDocument *document = untitled();
        // Any text editing in the new document is ended before the selection is set.
        document->graphicView()->endEditingTextArea();
        TWMap &map = *document->mapsDocument()->currentMap();
        const std::shared_ptr<TWMapBranch> root = map.root();
        const std::shared_ptr<TWMapBranch> child =
            map.publicCreateChildrenOfType(-1, QStringLiteral("child"), false).front();
        // Two branches with different label fonts are selected, so the test can tell which one the
        // panel starts from.
        map.setSelectedBranches({root, child});
        settle();
        const Font rootBefore = labelFont(*root), childBefore = labelFont(*child);
        ASSERT_NE(rootBefore, childBefore) << "the test needs two different fonts";
        // The panel shows the first selected label's font.
        const Font firstBefore = labelFont(*map.selectedGraphics().first()->branch());

        FontPanel &panel = FontPanel::shared();
        // An unrelated font is set first, so a panel that kept its earlier font would fail the
        // check below.
        panel.setSelectedFont(Font(QStringLiteral("Courier"), 9)); // unrelated, as left before
        c.open(document);
        ASSERT_TRUE(panel.selectedFont());
        EXPECT_EQ(*panel.selectedFont(), firstBefore);
        EXPECT_TRUE(panel.dialog()->isVisible());

        UndoManager &undo = *document->undoManager();
        const int steps = undo.undoStepCount();
        const Font chosen(QStringLiteral("DejaVuSerif-Bold"), 27);
        // One pick must set both labels in a single undo step. Undoing that step gives each label
        // back its own font.
        panel.chooseFont(chosen);
        settle();
        EXPECT_EQ(labelFont(*root), chosen);
        EXPECT_EQ(labelFont(*child), chosen);
        EXPECT_EQ(undo.undoStepCount(), steps + 1);
        undo.undo();
        EXPECT_EQ(labelFont(*root), rootBefore);
        EXPECT_EQ(labelFont(*child), childBefore);
        // The dialog is closed so the next case opens it anew.
        panel.dialog()->close();
    }
    // The shared panel's dialog must go before the application object.
    delete &FontPanel::shared();
}

TEST_F(DockedPalettesTest, MapPalettesActOnTheMapsPickedInTheDocumentView)
{
    auto *document = static_cast<TWDDocument *>(untitled());
    // Two more maps are added beside the first, making three.
    document->addMapUsingTemplate(false);
    document->addMapUsingTemplate(false);
    TWMapsDoc &maps = *document->mapsDocument();
    ASSERT_EQ(maps.countOfMaps(), 3);
    TWCurrentMapSettings *settings = document->dockedPalettesController()->mapPalettes()->mapSettings();
    const auto rainbow = [&](int i) { return maps.objectInMapsAtIndex(i)->rainbowAngle(); };
    const auto boundaries = [&](int i) { return maps.objectInMapsAtIndex(i)->showBoundaries(); };
    const bool initial = boundaries(0);

    struct Case
    {
        const char *name;
        bool documentView;
        QList<int> picked;
        QList<int> changed;
    };
    // In the map view the current map changes whatever rows are picked. In the document view the
    // picked rows change, and with none picked the current map changes.
    const Case cases[] = {
        {"map view: the current map", false, {0, 2}, {maps.indexOfMap(maps.currentMap().get())}},
        {"document view, two picked", true, {0, 2}, {0, 2}},
        {"document view, none picked: the current map", true, {}, {maps.indexOfMap(maps.currentMap().get())}},
    };
    // The angle grows by 0.25 for each case (0.75, 1.0, 1.25), so every case sets a value no map
    // holds yet.
    float angle = 0.5f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The view is toggled only when it differs from what the case needs.
        if (c.documentView != document->documentViewActive())
            document->toggleDocumentView();
        settle();
        document->setSelectedGridRows(c.picked);
        QList<int> selected;
        for (const auto &map : document->selectedMaps())
            selected << maps.indexOfMap(map.get());
        EXPECT_EQ(selected, c.changed);

        angle += 0.25f;
        // Taken before the change, so the maps outside the case can be checked as unchanged.
        QList<float> before;
        for (int i = 0; i < 3; ++i)
            before << rainbow(i);
        settings->setValueForKey(angle, QStringLiteral("rainbowAngle"));
        settings->setValueForKey(!initial, QStringLiteral("showBoundaries"));
        for (int i = 0; i < 3; ++i) {
            const bool changed = c.changed.contains(i);
            EXPECT_FLOAT_EQ(rainbow(i), changed ? angle : before[i]) << i;
            if (changed)
                EXPECT_EQ(boundaries(i), !initial) << i;
        }
        // The setting goes back to its initial value, so the next case starts from the same state.
        // The boundaries are checked only on the maps that changed.
        settings->setValueForKey(initial, QStringLiteral("showBoundaries"));
    }
    // Picked maps that disagree show as mixed.
    if (!document->documentViewActive())
        document->toggleDocumentView();
    settle();
    ASSERT_TRUE(document->documentViewActive());
    // The two picked maps are given opposite settings, so the value the settings report for them
    // is mixed.
    maps.objectInMapsAtIndex(0)->setShowBoundaries(true);
    maps.objectInMapsAtIndex(1)->setShowBoundaries(false);
    document->setSelectedGridRows({0, 1});
    EXPECT_TRUE(MapsSelection::isMixed(settings->valueForKey(QStringLiteral("showBoundaries"))));
}

// The application tells the palettes which document the user works in: the
// floating palettes once they are made and at each change, the style editors
// whenever they ask.
TEST_F(MenuTest, ThePalettesEditTheDocumentTheUserWorksIn)
{
    TWDocument *first = untitled();
    TWDocument *second = untitled();
    app->setCurrentlyActiveDocument(first);
    // A local controller is registered as shared here and unregistered at the end, before it goes
    // out of scope.
    TWFloatingPalettesController floating;
    TWFloatingPalettesController::setSharedFloatingPalettesController(&floating);
    struct Step
    {
        const char *what;
        std::function<void()> act;
        TWDocument *expected;
    };
    // The first document was made active before the launch, so the launch hands it to the floating
    // palettes.
    const std::vector<Step> steps{
        {"the launch brings up the floating palettes", [&] { app->awakeFromNib(); }, first},
        {"another document becomes active", [&] { app->setCurrentlyActiveDocument(second); },
         second},
        {"the active document closes",
         [&] {
             second->documentWindow()->close();
             settle();
         },
         nullptr},
        {"a document becomes active again", [&] { app->setCurrentlyActiveDocument(first); }, first},
        {"none is active", [&] { app->setCurrentlyActiveDocument(nullptr); }, nullptr},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(floating.document(), step.expected);
        // Queried fresh at each step. Its identity is the document's pointer, and its maps are
        // that document's maps, or null when no document is active.
        const TWStyleViewDocument active = TWStyleViewDocument::active();
        EXPECT_EQ(active.identity, static_cast<const QObject *>(step.expected));
        EXPECT_EQ(active.maps(), step.expected ? step.expected->mapsDocument() : nullptr);
    }
    TWFloatingPalettesController::setSharedFloatingPalettesController(nullptr);
}
