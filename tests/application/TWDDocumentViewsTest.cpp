/*
 * Drives a deluxe document through its view commands and checks what they change: a new map made
 * from a branch, a duplicated map and page frames, the document view with its timed transition,
 * view options set on the maps picked in the document-view grid, and Full Screen, including across
 * saving and reopening. Every test gets its document from the DeluxeViewsTest fixture, which ends
 * text editing on the graphic view before handing the document over. Commands go through the
 * document's menu dispatcher by selector. Validating a TWMenuItem reads back its enabled state,
 * title and check mark without running the command, while sending it runs the command.
 */
#include "DocumentTestSupport.h"
#include "PictureTestData.h"

#include "application/TWDDocument.h"
#include "canvas/TWToolPaletteController.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "interface/TWImageGrid.h"
#include "interface/TWTransitionView.h"
#include "model/TWBranchOrdering.h"
#include "model/TWMapPreviewImage.h"
#include "palettes/TWNavigatorView.h"
#include "render/PictureDrawing.h"
#include "support/AttributedString.h"

#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

namespace {

// Collects the text of each direct child of the branch, in the order children() returns them.
// Grandchildren are not included, so tests compare one level of the tree at a time.
QStringList childTexts(const TWMapBranch &branch)
{
    QStringList texts;
    for (const std::shared_ptr<TWMapBranch> &child : branch.children())
        texts << child->enclosedTextArea()->text().string();
    return texts;
}

// Walks a menu by a slash-separated path of item texts. For example, "View Options/Show Shadows"
// finds "View Options" at the top level, then "Show Shadows" in its submenu. At each level the
// last action with a matching text wins. Returns null when a step has no match or an earlier item
// has no submenu. The final step's action is returned whether or not it has a submenu.
QAction *itemTitled(QMenu *menu, const QString &path)
{
    QMenu *current = menu;
    const QStringList steps = path.split(u'/');
    for (int i = 0; current && i < steps.size(); ++i) {
        QAction *found = nullptr;
        for (QAction *action : current->actions())
            if (action->text() == steps.at(i))
                found = action;
        // The final step returns its action directly. An earlier step with no match ends the walk
        // with null.
        if (!found || i == steps.size() - 1)
            return found;
        // A non-final step whose action has no submenu makes current null, which stops the loop
        // and falls through to the null return.
        current = found->menu();
    }
    return nullptr;
}

} // namespace

// Adds helpers to DocumentTest for the deluxe document type: getting a fresh document, appending
// maps, sending or validating commands, and adding a child branch while leaving the selection
// empty.
class DeluxeViewsTest : public DocumentTest
{
protected:
    // When the untitled document is not a TWDDocument, this records a failure rather than stopping
    // the test, and returns null.
    TWDDocument *deluxe()
    {
        auto *document = dynamic_cast<TWDDocument *>(untitled());
        EXPECT_NE(document, nullptr);
        settle();
        if (TWGraphicView *view = document->graphicView())
            view->endEditingTextNotification();
        return document;
    }
    // Appends each map at index countOfMaps(), so it always goes at the end. Starting from one map
    // with count 2, the new maps land at indexes 1 and 2.
    void addMaps(TWDDocument *document, int count)
    {
        for (int i = 0; i < count; ++i)
            document->mapsDocument()->publicCreateNewMapAtIndex(
                document->mapsDocument()->countOfMaps());
        settle();
    }
    // With validated given, copies the bare item (only the selector set) into it and just
    // validates, so the caller reads back the enabled state, title and check mark without running
    // the command. Without it, sends the item and returns whether the dispatcher ran it.
    bool send(TWDocument *document, const QString &selector, TWMenuItem *validated = nullptr)
    {
        TWMenuItem item;
        item.selector = selector;
        if (validated) {
            *validated = item;
            return document->menuDispatcher()->validateItem(*validated);
        }
        return document->menuDispatcher()->sendItem(item);
    }
    // Makes parent the only selection so one child of type 2 is created under it, then clears the
    // selection so later commands start with nothing selected. Returns the first branch made, or a
    // null pointer from value(0) when none was made.
    std::shared_ptr<TWMapBranch> addChild(TWMap &map, const std::shared_ptr<TWMapBranch> &parent,
                                          const QString &text)
    {
        map.setSelectedBranches({parent});
        const TWMap::BranchList made = map.publicCreateChildrenOfType(2, text, false);
        map.removeAllSelectedGraphics();
        return made.value(0);
    }
};

// Builds Topic with children One, Two and Three, gives One a child, and attaches a linked graphic
// to Topic. Checks that the command is disabled with nothing selected. Run on Topic, it appends a
// second map whose root carries Topic's text and linked graphic and whose children keep their own
// subtrees, and the source map is left as it was.
TEST_F(DeluxeViewsTest, ANewMapFromABranchTakesItsTextGraphicAndSubtrees)
{
    TWDDocument *document = deluxe();
    TWMap &source = *document->mapsDocument()->currentMap();
    const std::shared_ptr<TWMapBranch> topic = addChild(source, source.root(), "Topic");
    const std::shared_ptr<TWMapBranch> one = addChild(source, topic, "One");
    addChild(source, topic, "Two");
    addChild(source, topic, "Three");
    addChild(source, one, "One child");
    ASSERT_NE(topic->publicCreateLinkedGraphicOfType(2, Size(30, 20), std::nullopt, QVariant()),
              nullptr);
    settle();
    // Counted before the command, so the source can be shown to have the same number of branches
    // afterwards.
    const int sourceBranches = int(source.allBranches().size());

    TWMenuItem item;
    source.removeAllSelectedGraphics();
    EXPECT_FALSE(send(document, "createNewMapFromSelectedBranch:", &item)) << "nothing selected";
    source.setSelectedBranches({topic});
    EXPECT_TRUE(send(document, "createNewMapFromSelectedBranch:", &item));
    // The two validations above do not run the command; only this send does, once.
    ASSERT_TRUE(send(document, "createNewMapFromSelectedBranch:"));
    settle();

    TWMapsDoc *maps = document->mapsDocument();
    ASSERT_EQ(maps->countOfMaps(), 2);
    EXPECT_EQ(maps->currentMapNumber(), 1);
    const TWMap &made = *maps->currentMap();
    EXPECT_EQ(made.root()->enclosedTextArea()->text().string(), "Topic");
    EXPECT_EQ(made.root()->linkedGraphics().size(), 1);
    // The pasted branches stand in the order they stood under the branch.
    TWMapBranch::BranchList standing = made.root()->children();
    // orderChildrenByPosition returns a negative value when a stands before b, which the
    // comparator turns into the strict less-than that stable_sort needs.
    std::stable_sort(standing.begin(), standing.end(), [](const auto &a, const auto &b) {
        return orderChildrenByPosition(*a, *b) < 0;
    });
    QStringList firstLevel;
    for (const std::shared_ptr<TWMapBranch> &child : standing)
        firstLevel << child->enclosedTextArea()->text().string();
    EXPECT_EQ(firstLevel, QStringList({"One", "Two", "Three"}));
    // Only One has a child; Two and Three must come across with no children.
    for (const std::shared_ptr<TWMapBranch> &child : made.root()->children())
        EXPECT_EQ(childTexts(*child), child->enclosedTextArea()->text().string() == "One"
                                          ? QStringList({"One child"})
                                          : QStringList());
    EXPECT_EQ(int(source.allBranches().size()), sourceBranches) << "the source is not changed";
    EXPECT_EQ(childTexts(*topic), QStringList({"One", "Two", "Three"}));
    EXPECT_EQ(document->mapTabView()->count(), 2);
}

// Duplicating gives a new map with the same name and branches but its own identifier, appended and
// made current. Page frames then flip on and off, and the validated item's check mark follows the
// state each time.
TEST_F(DeluxeViewsTest, DuplicatingAppendsACurrentCopyAndPageFramesToggle)
{
    TWDDocument *document = deluxe();
    TWMap &original = *document->mapsDocument()->currentMap();
    original.setName(QString("Plan"));
    addChild(original, original.root(), "Step");
    settle();
    ASSERT_TRUE(send(document, "duplicateCurrentMap:"));
    settle();
    TWMapsDoc *maps = document->mapsDocument();
    ASSERT_EQ(maps->countOfMaps(), 2);
    EXPECT_EQ(maps->currentMapNumber(), 1);
    EXPECT_EQ(maps->currentMap()->mapName(), "Plan");
    EXPECT_EQ(childTexts(*maps->currentMap()->root()), QStringList({"Step"}));
    EXPECT_NE(maps->currentMap()->identifier(), original.identifier());

    // The loop expects frames to start off: the first toggle must turn them on and the second must
    // turn them off.
    for (bool expected : {true, false}) {
        ASSERT_TRUE(send(document, "togglePageFrames:"));
        EXPECT_EQ(maps->showPageFrames(), expected);
        TWMenuItem item;
        EXPECT_TRUE(send(document, "togglePageFrames:", &item));
        EXPECT_EQ(item.checked, std::optional<bool>(expected));
    }
}

// The transition length depends only on Shift: 4 seconds with it, Control or not, and 1 second
// without it. The toggle below is sent with no modifiers, so its animation lasts 1000 ms in both
// directions.
TEST_F(DeluxeViewsTest, TheDocumentViewTogglesWithARippleOfOneOrFourSeconds)
{
    struct Case
    {
        Qt::KeyboardModifiers modifiers;
        float seconds;
    };
    const Case cases[] = {{Qt::NoModifier, 1.0f},
                          {Qt::ShiftModifier, 4.0f},
                          {Qt::ShiftModifier | Qt::ControlModifier, 4.0f},
                          {Qt::ControlModifier, 1.0f}};
    for (const Case &c : cases)
        EXPECT_EQ(TWDDocument::transitionDuration(c.modifiers), c.seconds) << int(c.modifiers);

    TWDDocument *document = deluxe();
    show(document);
    // A navigator bound to the document must report the same document-view state as the document
    // after each toggle.
    TWNavigatorView navigator;
    navigator.setDocument(document);
    TWMap &map = *document->mapsDocument()->currentMap();
    // The root is selected first, so entering the document view can be seen to clear the map's
    // selection.
    map.setSelectedBranches({map.root()});
    ASSERT_FALSE(document->documentViewActive());
    for (bool expected : {true, false}) {
        ASSERT_TRUE(send(document, "toggleDocumentView:"));
        EXPECT_EQ(document->documentViewActive(), expected);
        EXPECT_EQ(navigator.documentViewActive(), expected) << "the navigator follows";
        ASSERT_TRUE(document->mainView()->isAnimating());
        EXPECT_EQ(document->mainView()->animation()->duration(), 1000);
        // The transition is finished by hand, so the next loop round toggles from a view that is
        // no longer animating.
        document->mainView()->finishTransition();
        TWMenuItem item;
        EXPECT_TRUE(send(document, "toggleDocumentView:", &item));
        EXPECT_EQ(item.checked, std::optional<bool>(expected));
        if (expected) {
            EXPECT_TRUE(map.selectedGraphics().isEmpty()) << "the map's selection is cleared";
        }
    }
}

// Shows three maps in the document-view grid. The context menu for the picked rows sets Show
// Shadows on exactly those maps, and maps with mixed values show the item unchecked. Also checks
// that a new map joins the grid, that each cell shows its map's current preview, and that OK opens
// a picked map.
TEST_F(DeluxeViewsTest, ViewOptionsFlipOnEverySelectedMap)
{
    TWDDocument *document = deluxe();
    addMaps(document, 2);
    document->showDocumentViewUsingTransition(false);
    TWMapsDoc *maps = document->mapsDocument();
    // Reads each map's shadow flag in map order, so list index i is map i.
    const auto shadows = [maps] {
        QList<bool> list;
        for (const auto &map : maps->maps())
            list << map->showShadows();
        return list;
    };
    const QList<bool> start = shadows();
    // All three maps must start with the same value for the row-based expectations below to hold.
    ASSERT_EQ(start, QList<bool>({start[0], start[0], start[0]}));

    document->setSelectedGridRows({});
    // A null event is accepted; with no row picked, no menu is built.
    EXPECT_EQ(document->imageGridMenuForEvent(nullptr), nullptr) << "no map, no menu";

    document->setSelectedGridRows({0, 2});
    QMenu *menu = document->imageGridMenuForEvent(nullptr);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(itemTitled(menu, "Style"), nullptr);
    EXPECT_NE(itemTitled(menu, "Style")->menu(), nullptr) << "the map styles' menu";
    QAction *item = itemTitled(menu, "View Options/Show Shadows");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->isChecked(), start[0]);
    item->trigger();
    // Rows 0 and 2 flip; row 1 was not picked and keeps its value.
    EXPECT_EQ(shadows(), QList<bool>({!start[0], start[0], !start[0]}));

    // Maps that disagree show the option off; choosing it turns it on everywhere.
    document->setSelectedGridRows({0, 1});
    item = itemTitled(document->imageGridMenuForEvent(nullptr), "View Options/Show Shadows");
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    // mid(0, 2) covers maps 0 and 1 only. Map 2 keeps the value the first trigger gave it.
    EXPECT_EQ(shadows().mid(0, 2), QList<bool>({true, true}));

    // A map added while the grid shows comes into it.
    maps->publicCreateNewMapAtIndex(maps->countOfMaps());
    settle();
    // The three maps plus the new one make four rows.
    EXPECT_EQ(document->documentViewImageGrid()->model()->rowCount(), 4);
    // Each map shows as its own preview as it is now, an edited one too, and
    // its page pictures once they have rendered.
    maps->objectInMapsAtIndex(1)->setBackgroundColor(Color::colorWithCalibratedRed(1, 0, 0));
    maps->objectInMapsAtIndex(2)->root()->publicSetEnclosedImageFromData(
        PictureTestData::halvesPDF(), QStringLiteral("pdf"), Size(80, 40));
    settle();
    // Waits for PictureDrawing's pending renders within the test data's time limit, and fails if
    // they do not finish in that time.
    ASSERT_TRUE(PictureDrawing::waitForRenders(PictureTestData::renderWaitMilliseconds));
    // Compares a row's decoration image with the map's cached preview drawn at the cell's size.
    // Returns false when the cell has no image or the map has no cached preview.
    const auto gridShows = [&](int row) {
        const QImage shown = document->documentViewImageGrid()
                                 ->model()
                                 ->index(row, 0)
                                 .data(Qt::DecorationRole)
                                 .value<QImage>();
        const auto preview = maps->objectInMapsAtIndex(row)->cachedPreviewImage();
        return !shown.isNull() && preview && shown == preview->toImage(shown.size());
    };
    // The page drawn as a placeholder at first is drawn again once rendered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return gridShows(2); },
                                PictureTestData::renderWaitMilliseconds));
    for (int row = 0; row < maps->countOfMaps(); ++row)
        EXPECT_TRUE(gridShows(row)) << row;

    // OK takes the first picked map to the map view.
    document->setSelectedGridRows({2});
    // With row 2 the only picked row, ok() opens map 2. The transition is then finished so the
    // document view is left at once.
    document->ok();
    document->mainView()->finishTransition();
    EXPECT_EQ(maps->currentMapNumber(), 2);
    EXPECT_FALSE(document->documentViewActive());
}

// Runs once with the toolbar shown and once with it hidden. Entering Full Screen must hide the
// toolbar and menu bar, show the control window and fill the screen. Leaving must restore the
// toolbar's earlier visibility, the menu bar and the exact window frame, with one notification
// posted per change. Afterwards, a document saved and closed in Full Screen must reopen at the
// frame it had before Full Screen.
TEST_F(DeluxeViewsTest, FullScreenHidesBarsAndRestoresThemAndTheFrame)
{
    for (bool toolbarShown : {true, false}) {
        SCOPED_TRACE(toolbarShown ? "toolbar shown" : "toolbar hidden");
        TWDDocument *document = deluxe();
        TWDocumentWindow *window = document->documentWindow();
        auto *toolbar = window->addToolBar(QStringLiteral("tools"));
        toolbar->addAction(QStringLiteral("x"));
        toolbar->setVisible(toolbarShown);
        show(document);
        window->setGeometry(QRect(40, 50, 700, 500));
        settle();
        // Read back from the window after settling, so the comparison uses the frame actually
        // applied rather than the requested one.
        const QRect frame = window->geometry();
        int posted = 0;
        // Counts FullScreenChangedNotification posts whose object is this document.
        const ObserverToken token = NotificationCenter::defaultCenter().observe(
            TWToolPaletteController::FullScreenChangedNotification, document,
            [&posted](const Notification &) { ++posted; });

        ASSERT_TRUE(send(document, "toggleFullScreen:"));
        settle();
        EXPECT_TRUE(document->isFullScreen());
        EXPECT_FALSE(toolbar->isVisible());
        EXPECT_FALSE(window->menuBar()->isVisible());
        EXPECT_TRUE(document->fullScreenControlWindow()->isVisible());
        EXPECT_EQ(window->geometry().size(), window->screen()->geometry().size());

        ASSERT_TRUE(send(document, "toggleFullScreen:"));
        settle();
        EXPECT_FALSE(document->isFullScreen());
        EXPECT_EQ(toolbar->isVisible(), toolbarShown);
        EXPECT_TRUE(window->menuBar()->isVisible());
        EXPECT_FALSE(document->fullScreenControlWindow()->isVisible());
        EXPECT_EQ(window->geometry(), frame);
        // One post on entering Full Screen and one on leaving.
        EXPECT_EQ(posted, 2);
    }

    // Closed in Full Screen, it opens again in the frame it had before.
    TWDDocument *document = deluxe();
    show(document);
    document->documentWindow()->setGeometry(QRect(60, 70, 640, 480));
    settle();
    const QRect frame = document->documentWindow()->geometry();
    // Written to a real file in the fixture's directory, so closing and opening act on an existing
    // path.
    const QString path = dir.filePath(QStringLiteral("full screen.tweb"));
    ASSERT_EQ(document->writeToFile(path), TWFileIO::SaveSucceeded);
    document->setFileName(path);
    // Full Screen is entered by calling beginFullScreen() directly, not through the menu command.
    document->beginFullScreen();
    settle();
    ASSERT_TRUE(document->documentWindow()->close());
    settle();
    auto *again = dynamic_cast<TWDDocument *>(open(path));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->documentWindow()->geometry(), frame);
}

// Saving under a new name, whether the first save of an untitled document or Save As, leaves Full
// Screen first. A plain save of an already titled document stays in Full Screen. Each case queues
// a std::nullopt save response for any save panel the save raises.
TEST_F(DeluxeViewsTest, SavingUnderANewNameLeavesFullScreenFirst)
{
    struct Case
    {
        const char *name;
        bool titled;
        bool saveAs;
        bool fullScreenAfter;
    };
    const Case cases[] = {{"save untitled", false, false, false},
                          {"save as", true, true, false},
                          {"save titled", true, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TWDDocument *document = deluxe();
        show(document);
        if (c.titled) {
            // Titled cases are written out first, so the document has a file name before Full
            // Screen.
            const QString path = dir.filePath(QString(c.name) + ".tweb");
            ASSERT_EQ(document->writeToFile(path), TWFileIO::SaveSucceeded);
            document->setFileName(path);
        }
        document->beginFullScreen();
        ASSERT_TRUE(document->isFullScreen());
        alerts.queueSaveResponse(std::nullopt);
        if (c.saveAs)
            document->saveAs();
        else
            document->save();
        EXPECT_EQ(document->isFullScreen(), c.fullScreenAfter);
        // Leaves Full Screen whatever the case left, so it does not carry into the next case.
        document->endFullScreen();
    }
}
