/*
 * Tests the Compact edition's scroll bar knob and map selector, and the Deluxe edition's map tabs:
 * close buttons, labels, widths, closing, wrapping, revert, reordering, dragging a map between
 * documents and rejecting foreign payloads. Helpers build small PNG bytes and saved multi-map
 * documents on disk, which tests then load or open. The Compact fixture creates its document
 * controller with windows hidden and records alerts instead of showing them. Tests that wait on a
 * modal selector post a zero-delay timer first, which runs inside that modal loop, then pump
 * events. Deluxe tests call settle() after each change so the tab bar catches up before they check
 * it.
 */
#include "DocumentTestSupport.h"

#include "application/TWCDocument.h"
#include "application/TWDDocument.h"
#include "application/TWMapSelector.h"
#include "application/TWMapTabBar.h"
#include "application/TWScrollerKnob.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "support/AttributedString.h"

#include <QBuffer>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

// Encodes a 4×4 image of one colour as PNG, so two colours give byte arrays that differ and a test
// can tell which image ended up stored under a path.
QByteArray pngBytes(QColor colour)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void setRootText(TWMap &map, const QString &text)
{
    // The tab label falls back to this root text when the map has no name.
    map.root()->enclosedTextArea()->setText(AttributedString(text));
}

// A saved document of named maps with the given one current; its bytes.
QByteArray documentData(const QString &path, const QStringList &names, int current)
{
    // Each name adds a map at its own index; the naming on the next line relies on the new map
    // becoming current, as the tab tests also show.
    auto maps = TWMapsDoc::create();
    for (int i = 0; i < names.size(); ++i) {
        maps->publicCreateNewMapAtIndex(i);
        maps->currentMap()->setName(names.at(i));
    }
    // Set once all maps exist, so the saved file records it; the Compact selector opens on this
    // row.
    maps->setCurrentMapNumber(current);
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
    // yields a value; the file is still read.
    EXPECT_EQ(maps->saveToFile(path), TWFileIO::SaveSucceeded);
    maps->detach();
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // Callers that only need the file on disk ignore these bytes.
    return file.readAll();
}

} // namespace

// --- the scroll bars' knob ---

class TWCScrollerTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        start();
    }
};

TEST_F(TWCScrollerTest, KnobIsInsetAndRoundedByItsThickness)
{
    struct Case
    {
        Qt::Orientation orientation;
        Rect knob;
        Rect drawn;
        float corner;
    };
    // Worked case: the knob (10,0,40,15) loses 2 at each end along the bar, giving x 12 and width
    // 36, and 1 at the top, giving y 1 and height 14; the corner is that 14 divided by 3. The
    // third case: (0,3,9,11) becomes (2,4,5,10) with corner 10/3.
    const Case cases[] = {
        // A knob 15 high in a horizontal bar is drawn 14 high with corners 14/3.
        {Qt::Horizontal, Rect(10, 0, 40, 15), Rect(12, 1, 36, 14), 14.0f / 3},
        {Qt::Vertical, Rect(0, 10, 15, 40), Rect(1, 12, 14, 36), 14.0f / 3},
        {Qt::Horizontal, Rect(0, 3, 9, 11), Rect(2, 4, 5, 10), 10.0f / 3},
    };
    for (const Case &c : cases) {
        const TWCScroller::KnobShape shape = TWCScroller::knobShape(c.knob, c.orientation);
        // The orientation is streamed so a failing case can be told apart.
        EXPECT_EQ(shape.rect.toQt(), c.drawn.toQt()) << int(c.orientation);
        EXPECT_FLOAT_EQ(shape.cornerAmount, c.corner) << int(c.orientation);
    }
}

TEST_F(TWCScrollerTest, KnobIsPaintedBlueWhereTheStylePlacesIt)
{
    for (Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        TWCScroller bar(orientation);
        bar.resize(orientation == Qt::Horizontal ? QSize(200, 15) : QSize(15, 200));
        bar.setRange(0, 100);
        bar.setPageStep(100);
        bar.setValue(0);
        // Grabbing renders the bar offscreen, so no window has to be shown.
        const QImage image = bar.grab().toImage();
        const QRectF knob = bar.knobRect().toQt();
        ASSERT_FALSE(knob.isEmpty());
        // The knob's centre is sampled to stay clear of its inset edges and rounded corners.
        const QColor middle = image.pixelColor(knob.center().toPoint());
        // The translucent knob colour leans blue over any grey track.
        EXPECT_GT(middle.blue(), middle.red() + 20) << int(orientation);
    }
}

// --- the Compact document ---

class CompactDocumentTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        start(Edition::Compact);
        // The edition is started before the controller exists; with windows hidden, newDocument
        // builds documents without showing them.
        documents = std::make_unique<TWDocumentController>();
        documents->setShowsWindows(false);
    }
    void TearDown() override
    {
        // The controller is destroyed first, then the default notification queue is flushed so
        // what the closing documents posted is handled within this test.
        documents.reset();
        NotificationQueue::defaultQueue().flush();
    }
    TWCDocument *untitled()
    {
        // The cast fails, and the test records it, if the controller makes anything but a Compact
        // document.
        auto *document = dynamic_cast<TWCDocument *>(documents->newDocument());
        EXPECT_NE(document, nullptr);
        return document;
    }

    // Declared before the scope, so the scope is built after the recorder and destroyed before it;
    // alerts raised during the test go to the recorder.
    RecordingAlerts alerts;
    Alerts::Scope alertsScope{&alerts};
    std::unique_ptr<TWDocumentController> documents;
};

TEST_F(CompactDocumentTest, SelectorSwitchesLiveAndEndsOnDoubleClickOrOK)
{
    struct Case
    {
        const char *name;
        QStringList maps;
        int current;
        // Rows clicked once, then how the choice ends (-1: no selector expected).
        QList<int> clicks;
        bool endWithOK;
        int expectedCurrent;
    };
    const QStringList three{"One", "Two", "Three"};
    // "two clicks then double": the file opens on map 0, clicks on rows 1 then 2 switch the map
    // live, giving {1, 2}, and the double click on row 2 leaves map 2 current.
    const Case cases[] = {
        {"double click", three, 1, {2}, false, 2},
        {"ok button", three, 1, {0}, true, 0},
        {"two clicks then double", three, 0, {1, 2}, false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TWCDocument *document = untitled();
        ASSERT_TRUE(document->loadDataRepresentation(
            documentData(dir.filePath(QString(c.name) + ".tweb"), c.maps, c.current)));
        ASSERT_EQ(document->mapsDocument()->countOfMaps(), c.maps.size());
        // -2 is no row at all, so an unchanged value shows the timer never ran inside the
        // selector.
        int shownRow = -2;
        QList<int> currentAfterClicks;
        bool stillUpAfterClicks = false;
        bool closed = false;
        // Runs inside the selector's modal loop.
        QTimer::singleShot(0, [&] {
            TWMapSelector *selector = document->mapSelector();
            // A failing ASSERT here returns from the lambda only; the checks after processEvents
            // then report what was missed.
            ASSERT_NE(selector, nullptr);
            shownRow = selector->selectionIndex();
            QTableWidget *table = selector->tableView();
            // Each click's effect is read at once: the current map must already equal the clicked
            // row while the selector stays up.
            for (int row : c.clicks) {
                const QRect cell = table->visualItemRect(table->item(row, 0));
                QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
                currentAfterClicks << document->mapsDocument()->currentMapNumber();
            }
            stillUpAfterClicks = selector->isVisible();
            if (c.endWithOK) {
                selector->okButton()->click();
            } else {
                // The double click lands on the last row clicked once, so the expected map is that
                // row.
                const QRect cell = table->visualItemRect(table->item(c.clicks.last(), 0));
                QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
            }
            closed = !selector->isVisible();
        });
        // If the selector never closes, the watchdog rejects it after five seconds so the modal
        // loop ends and the test fails instead of hanging.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [document] {
            if (document->mapSelector())
                document->mapSelector()->reject();
        });
        watchdog.start(5000);
        // The selector comes on the next pass, after the window.
        QCoreApplication::processEvents();
        EXPECT_EQ(shownRow, c.current);
        EXPECT_EQ(currentAfterClicks, c.clicks);
        EXPECT_TRUE(stillUpAfterClicks);
        EXPECT_TRUE(closed);
        // Once closed, the document no longer holds a selector.
        EXPECT_EQ(document->mapSelector(), nullptr);
        EXPECT_EQ(document->mapsDocument()->currentMapNumber(), c.expectedCurrent);
    }
}

TEST_F(CompactDocumentTest, OneMapShowsNoSelectorAndBadDataChangesNothing)
{
    TWCDocument *document = untitled();
    const int mapsBefore = document->mapsDocument()->countOfMaps();
    // Unreadable bytes are refused and the maps already there are kept.
    EXPECT_FALSE(document->loadDataRepresentation("not a document"));
    EXPECT_EQ(document->mapsDocument()->countOfMaps(), mapsBefore);

    bool selectorSeen = false;
    ASSERT_TRUE(
        document->loadDataRepresentation(documentData(dir.filePath("one.tweb"), {"Only"}, 0)));
    // Checked on a later pass, when a selector for a multi-map file would already be up.
    QTimer::singleShot(0, [&] { selectorSeen = document->mapSelector() != nullptr; });
    QCoreApplication::processEvents();
    // Two passes, because the selector comes a pass after the window.
    QCoreApplication::processEvents();
    EXPECT_FALSE(selectorSeen);
    EXPECT_EQ(document->mapsDocument()->currentMap()->mapName(), "Only");
}

TEST_F(CompactDocumentTest, AFileOfSeveralMapsOpensWithTheSelector)
{
    struct Case
    {
        const char *name;
        QStringList maps;
        bool selector;
    };
    const Case cases[] = {{"three maps", {"One", "Two", "Three"}, true},
                          {"one map", {"Only"}, false}};
    // Unlike the other Compact tests, this one opens files with windows shown.
    documents->setShowsWindows(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString(c.name) + ".tweb");
        // Only the file on disk is wanted here; the returned bytes are dropped.
        documentData(path, c.maps, 0);
        auto *document =
            dynamic_cast<TWCDocument *>(documents->openDocument(QUrl::fromLocalFile(path), true));
        ASSERT_NE(document, nullptr);
        // Runs inside the selector's modal loop when it comes.
        bool selectorSeen = false;
        QTimer::singleShot(0, [&] {
            if (TWMapSelector *selector = document->mapSelector();
                selector && selector->isVisible()) {
                selectorSeen = true;
                selector->okButton()->click();
            }
        });
        // Several passes leave room for the window, then the selector, and the timer that answers
        // it.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(selectorSeen, c.selector);
    }
}

TEST_F(CompactDocumentTest, MapScrollBarsAreTheEditionsOwn)
{
    TWCDocument *document = untitled();
    QAbstractScrollArea *scroll = document->graphicView();
    // Both bars of the map view are replaced by the edition's own scroller class.
    EXPECT_NE(dynamic_cast<TWCScroller *>(scroll->verticalScrollBar()), nullptr);
    EXPECT_NE(dynamic_cast<TWCScroller *>(scroll->horizontalScrollBar()), nullptr);
}

// --- the Deluxe document's map tabs ---

class DeluxeDocumentTest : public DocumentTest
{
protected:
    TWDDocument *deluxe()
    {
        // The cast fails if the fixture's untitled document is not a Deluxe one; settle lets its
        // tab bar build.
        auto *document = dynamic_cast<TWDDocument *>(untitled());
        EXPECT_NE(document, nullptr);
        settle();
        return document;
    }
    void addMaps(TWDDocument *document, int count)
    {
        // Each map is appended at the current count, so new maps go last and, as the tab tests
        // show, the last one added becomes current.
        for (int i = 0; i < count; ++i)
            document->mapsDocument()->publicCreateNewMapAtIndex(
                document->mapsDocument()->countOfMaps());
        settle();
    }
};

TEST_F(DeluxeDocumentTest, OnlyTheSelectedTabOfSeveralCloses)
{
    TWDDocument *document = deluxe();
    TWMapTabBar *tabs = document->mapTabView();
    ASSERT_EQ(tabs->count(), 1);
    // A lone tab shows no close button even though it is selected.
    EXPECT_FALSE(tabs->closeButtonVisible(0));
    addMaps(document, 2);
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->currentIndex(), 2);
    // With three tabs only the current one, the last added, can be closed.
    EXPECT_EQ(QList<bool>({tabs->closeButtonVisible(0), tabs->closeButtonVisible(1),
                           tabs->closeButtonVisible(2)}),
              QList<bool>({false, false, true}));
}

TEST_F(DeluxeDocumentTest, TabLabelsAreCleanedCutAndFallBackToTheMapNumber)
{
    struct Case
    {
        const char *name;
        std::optional<QString> mapName;
        QString rootText;
        QString label;
    };
    // "tab and newline": the tab becomes a space and the trailing newline is dropped. Without a
    // name, the label is the root's first non-blank line; with empty root text, it is "Mind Map"
    // and the map's number counting from 1. Control characters are removed before counting, and
    // the cases together put the cut at 40 characters plus an ellipsis. The emoji is one surrogate
    // pair, kept whole as the fortieth character.
    const Case cases[] = {
        {"tab and newline", QString("Plans\tfor\n"), "Root", "Plans for"},
        {"control characters",
         QString("A\x01"
                 "B\x7f"),
         "Root", "AB"},
        {"root text, first line", std::nullopt, "Line one\nLine two", "Line one"},
        {"blank lines before", std::nullopt, "\n \u2029Line two\rLine three", "Line two"},
        {"numbered", std::nullopt, "", "Mind Map 3"},
        {"forty characters whole", std::nullopt, QString(40, u'x'), QString(40, u'x')},
        {"a long line", std::nullopt, QString(10000, u'y'),
         QString(TWMapTabBar::TitleLength, u'y') + QChar(0x2026)},
        {"controls do not count", std::nullopt, QString(5, u'\x01') + QString(41, u'z'),
         QString(40, u'z') + QChar(0x2026)},
        {"a pair is not split", std::nullopt, QString(39, u'a') + QStringLiteral("\U0001F600tail"),
         QString(39, u'a') + QStringLiteral("\U0001F600") + QChar(0x2026)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh document for each case, so earlier names and texts do not carry over.
        TWDDocument *document = deluxe();
        addMaps(document, 2);
        TWMap &third = *document->mapsDocument()->objectInMapsAtIndex(2);
        third.setName(c.mapName);
        setRootText(third, c.rootText);
        // Names and root text were changed directly, so the tabs are refreshed by hand before both
        // the computed label and the shown text are checked.
        document->updateMapTabs();
        EXPECT_EQ(document->tabLabelForMapAtIndex(2), c.label);
        EXPECT_EQ(document->mapTabView()->tabText(2), c.label);
    }
}

// A central label of 9 MB: the document opens whole and its tab shows the
// label's first line.
TEST_F(DeluxeDocumentTest, ALabelOfMegabytesOpensWithItsFirstLineAsTheTab)
{
    auto *document = dynamic_cast<TWDDocument *>(
        open(QStringLiteral(THINKWEB_TEST_DATA "/hostile/long-label.tweb")));
    ASSERT_NE(document, nullptr);
    settle();
    const TWMap &map = *document->mapsDocument()->currentMap();
    // 9 << 20 is 9,437,184 characters, so the whole label was read and not cut on loading.
    EXPECT_GE(map.root()->enclosedTextArea()->text().length(), 9 << 20);
    EXPECT_EQ(document->mapTabView()->tabText(0), QStringLiteral("A title line"));
}

TEST_F(DeluxeDocumentTest, TabWidthsStayWithinTheirBounds)
{
    TWDDocument *document = deluxe();
    addMaps(document, 1);
    document->mapsDocument()->objectInMapsAtIndex(0)->setName(QString(300, u'W'));
    document->mapsDocument()->objectInMapsAtIndex(1)->setName(QString("x"));
    document->updateMapTabs();
    TWMapTabBar *tabs = document->mapTabView();
    // A 300-character name is clamped to the maximum width; a one-letter name lies between minimum
    // and maximum.
    EXPECT_EQ(tabs->preferredTabWidth(0), TWMapTabBar::MaximumTabWidth);
    EXPECT_GE(tabs->preferredTabWidth(1), TWMapTabBar::MinimumTabWidth);
    EXPECT_LT(tabs->preferredTabWidth(1), TWMapTabBar::MaximumTabWidth);
    // However narrow the bar, a tab keeps its least width.
    tabs->resize(40, tabs->height());
    EXPECT_GE(tabs->tabRect(0).width(), TWMapTabBar::MinimumTabWidth);
}

TEST_F(DeluxeDocumentTest, ClosingATabAsksUnlessTheMapIsUntouched)
{
    struct Case
    {
        const char *name;
        bool addChild;
        int answer; // 0 Yes, 1 No
        int alertsShown;
        int mapsLeft;
    };
    const Case cases[] = {
        {"untouched closes silently", false, 0, 0, 1},
        {"touched and No keeps it", true, 1, 1, 2},
        {"touched and Yes deletes it", true, 0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        TWDDocument *document = deluxe();
        addMaps(document, 1);
        TWMap &current = *document->mapsDocument()->currentMap();
        // A map just added counts as untouched, so closing it raises no alert.
        EXPECT_TRUE(TWDDocument::isMapUntouched(current));
        if (c.addChild) {
            current.publicCreateChildrenOfType(1, std::nullopt, false);
            settle();
            EXPECT_FALSE(TWDDocument::isMapUntouched(current));
        }
        // The queued answer is what the recorder returns for the next alert it is shown.
        alerts.queueAlertResponse(c.answer);
        // Emitted as the tab's close button would emit it.
        emit document->mapTabView()->tabCloseRequested(1);
        settle();
        ASSERT_EQ(alerts.alerts().size(), c.alertsShown);
        if (c.alertsShown) {
            EXPECT_EQ(alerts.alerts().first().title, "Delete Mind Map");
        }
        EXPECT_EQ(document->mapsDocument()->countOfMaps(), c.mapsLeft);
        EXPECT_EQ(document->mapTabView()->count(), c.mapsLeft);
        if (c.mapsLeft == 1) {
            // The deletion's group is closed first so one undo brings back the whole deleted map.
            document->undoManager()->closeEventGroup();
            document->undoManager()->undo();
            settle();
            EXPECT_EQ(document->mapsDocument()->countOfMaps(), 2) << "undo brings it back";
        }
    }
}

TEST_F(DeluxeDocumentTest, NextAndPreviousTabsWrapAround)
{
    struct Case
    {
        int current;
        bool next;
        int expected;
    };
    // At map 0, previous wraps to 2; at map 2, next wraps to 0; from the middle both go one step.
    const Case cases[] = {{0, false, 2}, {2, true, 0}, {1, true, 2}, {1, false, 0}};
    TWDDocument *document = deluxe();
    addMaps(document, 2);
    for (const Case &c : cases) {
        document->mapsDocument()->setCurrentMapNumber(c.current);
        TWMenuItem item;
        item.selector = c.next ? QString("selectNextTab:") : QString("selectPreviousTab:");
        // The item is dispatched by its selector string, as a menu would; true means the document
        // handled it.
        ASSERT_TRUE(document->menuDispatcher()->sendItem(item));
        settle();
        EXPECT_EQ(document->mapsDocument()->currentMapNumber(), c.expected)
            << c.current << (c.next ? " next" : " previous");
        EXPECT_EQ(document->mapTabView()->currentIndex(), c.expected);
    }
}

TEST_F(DeluxeDocumentTest, RevertingShowsTheTabsOfTheSavedMaps)
{
    const QString path = dir.filePath("two.tweb");
    documentData(path, {"First", "Second"}, 0);
    auto *document = dynamic_cast<TWDDocument *>(open(path));
    ASSERT_NE(document, nullptr);
    settle();
    // The unsaved third map is what reverting must drop, leaving the two saved names.
    addMaps(document, 1);
    ASSERT_EQ(document->mapTabView()->count(), 3);
    ASSERT_TRUE(document->revertToSaved());
    settle();
    EXPECT_EQ(document->mapTabView()->labels(), QStringList({"First", "Second"}));
}

TEST_F(DeluxeDocumentTest, ReorderingIsOneUndoableStep)
{
    TWDDocument *document = deluxe();
    addMaps(document, 2);
    TWMapsDoc *maps = document->mapsDocument();
    for (int i = 0; i < 3; ++i)
        maps->objectInMapsAtIndex(i)->setName(QString("M%1").arg(i));
    document->updateMapTabs();
    // Closing the group first makes the reorder an undo step of its own.
    document->undoManager()->closeEventGroup();
    emit document->mapTabView()->tabReordered(0, 2);
    settle();
    // Moving tab 0 to index 2 puts M0 last; the maps follow the tabs' order.
    EXPECT_EQ(document->mapTabView()->labels(), QStringList({"M1", "M2", "M0"}));
    EXPECT_EQ(maps->currentMapNumber(), 2);
    document->undoManager()->closeEventGroup();
    document->undoManager()->undo();
    settle();
    EXPECT_EQ(document->mapTabView()->labels(), QStringList({"M0", "M1", "M2"}));

    // Dragged by the mouse across the bar, the tab passes the others; Undo
    // gives back the order and the map that was current, the one pressed.
    show(document);
    TWMapTabBar *tabs = document->mapTabView();
    // Map 1 is made current so the press on tab 0 shows it switches maps.
    maps->setCurrentMapNumber(1);
    settle();
    // Mouse events are sent straight to the bar, with global positions mapped from the bar's own.
    const auto send = [tabs](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(tabs->mapToGlobal(at)), Qt::LeftButton,
                          held, Qt::NoModifier);
        QCoreApplication::sendEvent(tabs, &event);
    };
    const QPoint from = tabs->tabRect(0).center();
    // The target lies a quarter of a tab width past the last tab's centre, so the dragged tab
    // passes both others.
    const QPoint to = tabs->tabRect(2).center() + QPoint(tabs->tabRect(2).width() / 4, 0);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    ASSERT_EQ(maps->currentMapNumber(), 0);
    // The group is closed after the press, so the press's switch to M0 stays outside the drag's
    // undo step and undo ends on M0 at index 0.
    document->undoManager()->closeEventGroup();
    // Each move in an event-loop pass of its own, as a user's moves come:
    // a map switched to on the way would be an undo step of its own.
    for (int step = 1; step <= 10; ++step) {
        // Step 5 is halfway between the two points; all ten are straight-line steps.
        send(QEvent::MouseMove, from + (to - from) * step / 10, Qt::LeftButton);
        settle();
    }
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    settle();
    EXPECT_EQ(tabs->labels(), QStringList({"M1", "M2", "M0"}));
    EXPECT_EQ(maps->objectInMapsAtIndex(maps->currentMapNumber())->mapName(), "M0");
    document->undoManager()->closeEventGroup();
    document->undoManager()->undo();
    settle();
    EXPECT_EQ(tabs->labels(), QStringList({"M0", "M1", "M2"}));
    EXPECT_EQ(maps->currentMapNumber(), 0);
    EXPECT_EQ(tabs->currentIndex(), 0);
}

TEST_F(DeluxeDocumentTest, ATabDroppedOnAnotherDocumentCopiesTheMapWithItsPictures)
{
    TWDDocument *source = deluxe();
    TWDDocument *destination = deluxe();
    addMaps(source, 1);
    addMaps(destination, 1);
    destination->mapsDocument()->setCurrentMapNumber(0);
    settle();

    // The source's second map hangs a picture from its root; the destination
    // holds other bytes under the same package path.
    const QString path = "Images/Graphic1/picture.png";
    // Different colours give different bytes under one path, so the test can tell whose picture
    // the destination keeps.
    const QByteArray theirs = pngBytes(Qt::red);
    const QByteArray ours = pngBytes(Qt::green);
    TWMap &copied = *source->mapsDocument()->objectInMapsAtIndex(1);
    copied.setName(QString("Pictured"));
    source->mapsDocument()->setObjectInCachedData(theirs, path);
    copied.root()->mainGraphic()->setImageFilename(path);
    destination->mapsDocument()->setObjectInCachedData(ours, path);
    settle();
    destination->undoManager()->closeEventGroup();
    const int sourceMaps = source->mapsDocument()->countOfMaps();

    // The unique_ptr owns the mime data for the rest of the test, across both events.
    std::unique_ptr<QMimeData> payload(source->mapTabView()->mimeDataForTab(1));
    // The payload decodes back to the source's own bar.
    ASSERT_EQ(TWMapTabBar::tabFromMimeData(payload.get()).bar, source->mapTabView());
    // Entering the bar names it the drop's target.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, payload.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(destination->mapTabView(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, payload.get(), Qt::LeftButton, {});
    QCoreApplication::sendEvent(destination->mapTabView(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    settle();

    TWMapsDoc *maps = destination->mapsDocument();
    // The destination had two maps; the dropped copy makes three and lands at index 0.
    ASSERT_EQ(maps->countOfMaps(), 3);
    const std::shared_ptr<TWMap> copy = maps->objectInMapsAtIndex(0);
    EXPECT_EQ(copy->mapName(), "Pictured");
    EXPECT_EQ(destination->mapTabView()->tabText(0), "Pictured");
    const std::optional<QString> copyPath = copy->root()->mainGraphic()->imageFilename();
    ASSERT_TRUE(copyPath.has_value());
    // The copy's picture is stored under a new path, so the destination's own bytes at the
    // original path stay.
    EXPECT_NE(*copyPath, path);
    EXPECT_EQ(maps->objectForKeyInCachedData(*copyPath), theirs);
    EXPECT_EQ(maps->objectForKeyInCachedData(path), ours) << "never overwritten";
    // Copying leaves the source's maps and its cached picture as they were.
    EXPECT_EQ(source->mapsDocument()->countOfMaps(), sourceMaps);
    EXPECT_EQ(source->mapsDocument()->objectForKeyInCachedData(path), theirs);

    destination->undoManager()->closeEventGroup();
    destination->undoManager()->undo();
    settle();
    // Undo removes the copied map and the picture stored with it, but not the destination's own
    // data.
    EXPECT_EQ(maps->countOfMaps(), 2);
    EXPECT_FALSE(maps->objectForKeyInCachedData(*copyPath).has_value());
    EXPECT_EQ(maps->objectForKeyInCachedData(path), ours);
}

TEST_F(DeluxeDocumentTest, APayloadNamingNoLiveTabChangesNothing)
{
    TWDDocument *document = deluxe();
    // Payloads are built in the form the bar's own mime data uses here: process id, bar address,
    // tab index.
    const struct
    {
        const char *name;
        QByteArray payload;
    } cases[] = {
        {"garbage", "garbage"},
        {"other process", QByteArray::number(QCoreApplication::applicationPid() + 1) + " " +
                              QByteArray::number(quintptr(document->mapTabView())) + " 0"},
        {"unknown bar", QByteArray::number(QCoreApplication::applicationPid()) + " 12345 0"},
        {"index out of range", QByteArray::number(QCoreApplication::applicationPid()) + " " +
                                   QByteArray::number(quintptr(document->mapTabView())) + " 7"},
    };
    for (const auto &c : cases) {
        QMimeData data;
        // Each payload is set under the map-tab type, so only its content can make the decoder
        // refuse it.
        data.setData(TWMapTabBar::MapTabMimeType, c.payload);
        EXPECT_EQ(TWMapTabBar::tabFromMimeData(&data).bar, nullptr) << c.name;
    }
}
