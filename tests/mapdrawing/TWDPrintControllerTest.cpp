/*
 * Tests the deluxe print controller and the print jobs behind it. The pure helpers come first:
 * margins computed from a print setup dictionary, field tags typed into a header view, and
 * restyling of edited header text. The fixture builds a map whose single rectangle spans two 500 x
 * 700 pages and opens the controller on a print document. Its tests then drive the sheet by keys
 * or controls, print to a PDF through the dialog helper, and read the file back with Poppler to
 * count pages or sample pixels. The last tests run TWPrintJob directly with slow pages, checking
 * loop turns per page, stopped prints, scheduler failures and alerts answered mid-print.
 */
#include "../../bench/GeneratedMap.h"
#include "PrintDialogs.h"
#include "PrintTestSupport.h"
#include "graphics/TWLinkLine.h"
#include "graphics/TWRectangle.h"
#include "mapdrawing/TWCPrintController.h"
#include "mapdrawing/TWDPrintController.h"
#include "mapdrawing/TWDPrintSetupPanel.h"
#include "mapdrawing/TWPrintJob.h"
#include "mapdrawing/TWPrintPageBorder.h"
#include "mapdrawing/TWPrintView.h"
#include "interface/ProgressPanelController.h"
#include "platform/WindowWait.h"
#include "render/PictureDrawing.h"
#include "platform/RecordingAlerts.h"
#include "support/Font.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPainter>
#include <QThread>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <poppler-qt6.h>
#include <functional>

using namespace PrintTest;
using Margins = TWDPrintController::Margins;

namespace {

// Encodes a solid blue PNG of the given size; with its 72 dpi metadata a 300-pixel-high picture is
// 300 points high, which is what the margin cases add up (300 footer plus a frame width of 2 gives
// 302).
QByteArray pngOfHeight(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    // 72 dpi: a pixel is a point.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// The names of the jobs the scheduler's "held" queue keeps, read from its
// own spool (it has ended by then).
QStringList heldJobTitles(const Scheduler &scheduler)
{
    QStringList titles;
    // The spool folder sits beside the scheduler's socket, and its control files are the ones
    // named with a leading "c".
    const QDir spool(QFileInfo(scheduler.socket()).dir().filePath("spool"));
    for (const QString &control : spool.entryList({"c*"}, QDir::Files)) {
        QFile f(spool.filePath(control));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray ipp = f.readAll();
        // The job's attributes as sent: the name follows its tag and length.
        const qsizetype at = ipp.indexOf("job-name");
        if (at < 0)
            continue;
        // Skip the eight bytes of "job-name"; the next two bytes hold the value's length, high
        // byte first, so bytes 0x00 0x12 mean the 18 bytes that follow are the name.
        const qsizetype start = at + 8;
        // A file cut off before the two length bytes is passed over rather than read out of range.
        if (start + 2 > ipp.size())
            continue;
        const int length = (uchar(ipp[start]) << 8) | uchar(ipp[start + 1]);
        titles << QString::fromUtf8(ipp.mid(start + 2, length));
    }
    return titles;
}

// Wraps text in a 14-point Helvetica attributed string inside a QVariant, the form a setup
// dictionary holds header text in.
QVariant text14(const QString &text)
{
    return QVariant::fromValue(AttributedString(
        text, {{NSFontAttributeName, QVariant::fromValue(Font("Helvetica", 14))}}));
}

TEST(DeluxeMarginsTest, AutomaticMargins)
{
    // The header's height comes from the border code itself, so the expected margins do not depend
    // on font metrics; it must be above 10 so that the header cases differ from the crop mark
    // case.
    const int header = int(TWPrintPageBorder::textHeight(text14("Head").value<AttributedString>()));
    ASSERT_GT(header, 10);
    struct Case
    {
        const char *what;
        OrderedDictionary setup;
        std::optional<Margins> margins;
    };
    // Each case gives a setup and the margins expected from it. For example, "crop marks only
    // raise small margins": crop marks give 10 all round, but the 30-point footer picture plus a
    // frame width of 1 needs 31, so the bottom is 31 and the other sides stay at 10.
    const Case cases[] = {
        {"nothing", {}, Margins{0, 0, 0, 0}},
        {"frame and header",
         {{"printFrame", true}, {"frameWidth", 2}, {"headerAttributedString", text14("Head")}},
         Margins{2, 2, 2 + header, 2}},
        {"frame narrower than a point counts as none",
         {{"printFrame", true}, {"frameWidth", 0.5}},
         Margins{0, 0, 0, 0}},
        {"header picture capped at 200, plus the frame width without a frame",
         {{"frameWidth", 2}, {"headerImage", pngOfHeight(20, 300)}},
         Margins{0, 0, 202, 0}},
        {"footer picture not capped",
         {{"frameWidth", 2}, {"footerImage", pngOfHeight(20, 300)}},
         Margins{0, 0, 0, 302}},
        {"pictures scaled to the text take no room of their own",
         {{"headerImage", pngOfHeight(20, 300)},
          {"resizeHeaderImageToTextSize", true},
          {"footerImage", pngOfHeight(20, 300)},
          {"resizeFooterImageToTextSize", "YES"}},
         Margins{0, 0, 0, 0}},
        {"a picture lower than the text",
         {{"headerAttributedString", text14("Head")}, {"headerImage", pngOfHeight(5, 5)}},
         Margins{0, 0, header, 0}},
        {"empty texts and unreadable pictures take no room",
         {{"headerAttributedString", text14("")}, {"footerImage", QByteArray("not a picture")}},
         Margins{0, 0, 0, 0}},
        {"crop marks alone", {{"printCropMarks", true}}, Margins{10, 10, 10, 10}},
        {"crop marks only raise small margins",
         {{"printCropMarks", true}, {"footerImage", pngOfHeight(20, 30)}, {"frameWidth", 1}},
         Margins{10, 10, 10, 31}},
        {"manual margins", {{"manualMargins", true}, {"printCropMarks", true}}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // No value back means the margins are left to the user, as with manualMargins.
        const std::optional<Margins> m = TWDPrintController::automaticMargins(c.setup);
        // Asserted first so that the margins below are only dereferenced when both sides have
        // them.
        ASSERT_EQ(m.has_value(), c.margins.has_value());
        if (m) {
            EXPECT_EQ(m->left, c.margins->left);
            EXPECT_EQ(m->right, c.margins->right);
            EXPECT_EQ(m->top, c.margins->top);
            EXPECT_EQ(m->bottom, c.margins->bottom);
        }
    }
}

// Position 5 falls after "Page " and before the second space, so tag 3 becomes "Page %page% of";
// tags 16 and -1 then leave the text as it was.
TEST(DeluxeFieldsTest, FieldsAreTypedAtTheInsertionPoint)
{
    QPlainTextEdit view;
    view.setPlainText("Page  of");
    QTextCursor cursor = view.textCursor();
    cursor.setPosition(5);
    view.setTextCursor(cursor);
    TWDPrintController::insertFieldWithTag(3, &view);
    EXPECT_EQ(view.toPlainText(), "Page %page% of");
    TWDPrintController::insertFieldWithTag(16, &view);
    TWDPrintController::insertFieldWithTag(-1, &view);
    EXPECT_EQ(view.toPlainText(), "Page %page% of");

    // Static because the handler is a lambda with no captures, turned into a plain function
    // pointer; it is cleared so that a repeated run starts empty.
    static QStringList messages;
    messages.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &m) { messages << m; });
    TWDPrintController::insertFieldWithTag(0, &view);
    // The previous handler goes back right after the call, so only the message from tag 0 is
    // collected.
    qInstallMessageHandler(previous);
    EXPECT_EQ(view.toPlainText(), "Page %page% of");
    EXPECT_EQ(messages, QStringList{"Field tag 0 is unknown"});
}

// "My plan " is eight characters, so the retyped "%title%" starts at index 8, and index 9 shows it
// kept the bold font it had in the old text. Text with no old styling still gets a font.
TEST(DeluxeFieldsTest, EditedTextKeepsTheStylingOfWhatWasNotRetyped)
{
    const TextAttributes bold{
        {NSFontAttributeName, QVariant::fromValue(Font("Helvetica-Bold", 9))}};
    AttributedString old("Plan ");
    old.appendAttributedString(AttributedString("%title%", bold));
    const AttributedString edited = TWDPrintSetupPanel::editedText(old, "My plan %title%");
    EXPECT_EQ(edited.string(), "My plan %title%");
    EXPECT_EQ(edited.attributesAtIndex(9), bold);
    const AttributedString fresh = TWDPrintSetupPanel::editedText(AttributedString(), "Hi");
    EXPECT_EQ(fresh.string(), "Hi");
    EXPECT_TRUE(fresh.attributesAtIndex(0).contains(NSFontAttributeName));
}

// Fixture with a single 160 x 60 rectangle as the root, placed at 10,10 and then widened to 800
// points, so it spans two pages.
class DeluxePrintTest : public PrintFixture
{
protected:
    DeluxePrintTest()
    {
        auto shape = TWGraphic::make<TWRectangle>(Rect(0, 0, 160, 60));
        auto newRoot = TWMapBranch::createWithGraphic(shape, nullptr, map.get());
        map->setRoot(newRoot);
        root = newRoot;
        document->setShowPageFrames(true);
        placeDrawingAt(10, 10);
        const Rect b = root->mainGraphic()->bounds();
        // Two pages wide on the 500 x 700 sheet.
        root->mainGraphic()->setBounds(Rect(b.x(), b.y(), 800, b.height()));
        settle();
        // The setup's own edits are cleared, so each test counts only the undo steps it makes.
        undo->removeAllActions();
    }
    ~DeluxePrintTest() override
    {
        // An open sheet is cancelled so that it does not outlast the test.
        if (controller.isOpen())
            controller.cancel();
    }
    // Answers the print dialog Print opened with the test's file; the
    // print's success.
    bool printed(QSignalSpy &ran)
    {
        return PrintDialogs::printThroughTheDialog(tempDir.filePath("printed.pdf"), ran);
    }
    int printedPages()
    {
        auto pdf = Poppler::Document::load(tempDir.filePath("printed.pdf"));
        // Gives -1 when the PDF cannot be loaded, so a missing file fails the page count
        // comparisons instead of dereferencing null.
        return pdf ? pdf->numPages() : -1;
    }

    RecordingAlerts alerts;
    Alerts::Scope alertsScope{&alerts};
    TWDPrintController controller;
};

// The sheet edits a copy of the map's settings: while it is open the map is unchanged, and after
// cancel the copy is empty and no undo step exists.
TEST_F(DeluxePrintTest, TheSheetEditsACopyThatCancelForgets)
{
    const OrderedDictionary before = map->printSetupDictionary();
    controller.open(&printDocument);
    ASSERT_TRUE(controller.isOpen());
    ASSERT_TRUE(controller.sheet());
    EXPECT_TRUE(controller.sheet()->isVisible());
    controller.setValueForKey(true, "printFrame");
    controller.setValueForKey(true, "printCropMarks");
    EXPECT_TRUE(TWPrintSetup::boolValue(controller.printSetupDictionary(), "printFrame"));
    EXPECT_EQ(map->printSetupDictionary(), before) << "the map is untouched while editing";
    controller.cancel();
    settle();
    EXPECT_FALSE(controller.isOpen());
    EXPECT_EQ(map->printSetupDictionary(), before);
    EXPECT_EQ(undo->undoStepCount(), 0);
    EXPECT_TRUE(controller.printSetupDictionary().isEmpty());
}

// Reading a key notes it among the controller's keys, just as setting one does. Turning crop marks
// on raises the automatic margins to 10 and emits valueChanged for the margin keys as well as for
// the key set.
TEST_F(DeluxePrintTest, KeysAreNotedAndMarginsFollow)
{
    controller.open(&printDocument);
    QSignalSpy changes(&controller, &TWDPrintController::valueChanged);
    controller.valueForKey("printFrame");
    controller.setValueForKey(true, "printCropMarks");
    EXPECT_EQ(controller.keys().mid(controller.keys().indexOf("printFrame"), 1),
              QStringList{"printFrame"});
    EXPECT_TRUE(controller.keys().contains("printCropMarks"));
    EXPECT_EQ(controller.valueForKey("leftMargin").toInt(), 10);
    EXPECT_EQ(controller.valueForKey("bottomMargin").toInt(), 10);
    QStringList changed;
    for (const auto &args : changes)
        changed << args.first().toString();
    EXPECT_TRUE(changed.contains("printCropMarks"));
    EXPECT_TRUE(changed.contains("topMargin"));

    // With manual margins on, a margin set by hand survives a change to the crop marks. Setting a
    // null QVariant removes the key, and the margins are then computed again; with crop marks off
    // they come out at 0.
    controller.setValueForKey(true, "manualMargins");
    controller.setValueForKey(40, "leftMargin");
    controller.setValueForKey(false, "printCropMarks");
    EXPECT_EQ(controller.valueForKey("leftMargin").toInt(), 40) << "manual margins stay";
    controller.setValueForKey(QVariant(), "manualMargins");
    EXPECT_FALSE(controller.printSetupDictionary().contains("manualMargins"));
    EXPECT_EQ(controller.valueForKey("leftMargin").toInt(), 0);
}

// The page counts come from the sheet's copy. The 800-point drawing needs two pages across,
// fitting to one page gives 1 x 1, and a manual 200-point right margin narrows each page enough to
// need three.
TEST_F(DeluxePrintTest, PageCountsFollowTheSheetAndScalingToOnePage)
{
    controller.open(&printDocument);
    EXPECT_EQ(controller.pagesWide(), 2);
    EXPECT_EQ(controller.pagesHigh(), 1);
    controller.setValueForKey(true, "scaleToFitSinglePage");
    EXPECT_EQ(controller.valueForKey("pagesWide").toInt(), 1);
    EXPECT_EQ(controller.valueForKey("pagesHigh").toInt(), 1);
    controller.setValueForKey(false, "scaleToFitSinglePage");
    EXPECT_EQ(controller.pagesWide(), 2);
    // A wider margin on the sheet needs more pages before anything is stored.
    controller.setValueForKey(true, "manualMargins");
    controller.setValueForKey(200, "rightMargin");
    EXPECT_EQ(controller.pagesWide(), 3);
}

// Print closes the sheet, stores the copy in the map as one named undo step and prints two pages.
// The frame alone sets the left margin to 1, and undoing restores the settings from before.
TEST_F(DeluxePrintTest, PrintStoresTheSettingsAsOneUndoStepAndPrints)
{
    const OrderedDictionary before = map->printSetupDictionary();
    QSignalSpy ran(&controller, &TWDPrintController::printOperationDidRun);
    controller.open(&printDocument);
    controller.setValueForKey(true, "printFrame");
    controller.sheet()->printButton()->click();
    EXPECT_FALSE(controller.isOpen());
    EXPECT_TRUE(printed(ran));
    ASSERT_EQ(ran.size(), 1);
    EXPECT_TRUE(alerts.alerts().isEmpty());
    EXPECT_EQ(printedPages(), 2);
    EXPECT_TRUE(TWPrintSetup::boolValue(map->printSetupDictionary(), "printFrame"));
    EXPECT_EQ(TWPrintSetup::intValue(map->printSetupDictionary(), "leftMargin"), 1);
    settle();
    ASSERT_EQ(undo->undoStepCount(), 1);
    EXPECT_EQ(undo->undoActionName(), "Update print setup information");
    undo->undo();
    EXPECT_EQ(map->printSetupDictionary(), before);
}

TEST_F(DeluxePrintTest, ScalingToOnePagePrintsOnePage)
{
    // The print view follows the map as the window's does.
    TWPrintCanvasController canvas(&printDocument);
    TWPrintView view(&canvas);
    int updates = 0;
    // Counts the canvas's update notifications, to show how many times fitting and printing redraw
    // it.
    const ObserverToken counting = NotificationCenter::defaultCenter().observe(
        TWPrintCanvasController::DidUpdateNotification, nullptr,
        [&updates](const Notification &) { ++updates; });
    const struct
    {
        const char *map;
        int branches, lines;
    } cases[] = {
        {"two pages wide", 0, 0},
        {"126 pages with 2,000 link lines", 400, 2000},
    };
    // The second case adds 400 rectangles and 2,000 link lines on top of the first, so the fit is
    // also checked on a map of over 100 pages.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.map);
        std::vector<std::shared_ptr<TWMapBranch>> branches;
        for (int i = 0; i < c.branches; ++i) {
            // Spread over 14 x 9 pages of 500 x 700.
            auto shape = TWGraphic::make<TWRectangle>(
                Rect(float(i % 20) * 340 + 20, float(i / 20) * 300 + 100, 160, 40));
            branches.push_back(TWMapBranch::createWithGraphic(shape, root.get(), map.get()));
        }
        GeneratedMap::addLinkLines(*map, branches, c.lines);
        settle();
        // The canvas is brought up to date and the loop settled, so updates queued by building the
        // map do not add to the count below.
        view.updatePrintCanvas();
        // Nothing asked before the print is left for the count.
        settle();
        undo->removeAllActions();
        if (c.branches > 0) {
            ASSERT_GE(canvas.numberOfPages(), 100);
        }
        updates = 0;
        controller.open(&printDocument);
        controller.setValueForKey(true, "scaleToFitSinglePage");
        QSignalSpy ran(&controller, &TWDPrintController::printOperationDidRun);
        controller.print();
        // Fitting is one move and one update, then the print's own.
        EXPECT_EQ(updates, 2);
        EXPECT_TRUE(printed(ran));
        EXPECT_EQ(printedPages(), 1);
        EXPECT_LT(map->scaleAmount(), 100);
        EXPECT_GE(map->scaleAmount(), 1);
        const Rect d = drawing();
        // scaleAmount is a percentage, so the fitted drawing's far edges, multiplied by it, must
        // lie within the 500 x 700 page.
        const float s = map->scaleAmount() / 100;
        EXPECT_LE(s * d.maxX(), 500);
        EXPECT_LE(s * d.maxY(), 700);
        // Centred at the fitting scale, before the map keeps it in whole percents.
        if (c.branches == 0) {
            // Only the two-page map is checked for centring, within 2 percent of the page's width
            // of 500.
            EXPECT_NEAR(s * d.midX(), 250, 250 * 0.02) << "centred on the page";
        }
        settle();
        EXPECT_EQ(updates, 2) << "and nothing more when the loop is idle";
        EXPECT_EQ(undo->undoStepCount(), 1);
        // The scale change is a single undo step, and undoing it brings the map back to 100
        // percent.
        undo->undo();
        EXPECT_EQ(map->scaleAmount(), 100);
    }
}

// The background is printed red only when printBackground is set. The print leaves the map's
// off-screen background flag and its selection as they were.
TEST_F(DeluxePrintTest, TheBackgroundPrintsAsAskedAndTheMapIsLeftAlone)
{
    map->setBackgroundColor(Color::colorWithCalibratedRed(1, 0, 0));
    map->setDrawBackgroundOffScreen(false);
    map->setSelectedBranches({root});
    settle();
    undo->removeAllActions();
    for (const bool background : {true, false}) {
        SCOPED_TRACE(background);
        controller.open(&printDocument);
        controller.setValueForKey(background, "printBackground");
        QSignalSpy ran(&controller, &TWDPrintController::printOperationDidRun);
        controller.print();
        EXPECT_TRUE(printed(ran));
        auto pdf = Poppler::Document::load(tempDir.filePath("printed.pdf"));
        ASSERT_TRUE(pdf);
        // Rendered at 18 dots an inch to keep the page small; the pixel at its centre is red only
        // when the background was printed.
        const QImage page = pdf->page(0)->renderToImage(18, 18);
        const QRgb middle = page.pixel(page.width() / 2, page.height() / 2);
        EXPECT_EQ(qRed(middle) > 200 && qGreen(middle) < 60, background);
        EXPECT_FALSE(map->drawBackgroundOffScreen());
        EXPECT_EQ(map->selectedGraphics().size(), 1);
    }
}

// However the sheet goes away, the next Print opens it again: Escape, its
// close button and its window closing under it end it as Cancel does.
TEST_F(DeluxePrintTest, ASheetGoneWithoutCancelLeavesPrintWorking)
{
    // A print document whose main window is a widget of the test's own, so that closing that
    // window can take the sheet with it.
    struct WindowedDocument : FakePrintDocument
    {
        QWidget *window = nullptr;
        QWidget *mainWindow() const override { return window; }
    };
    struct Case
    {
        const char *what;
        std::function<void(TWDPrintSetupPanel *, std::unique_ptr<QWidget> &)> end;
    };
    const Case cases[] = {
        {"Escape", [](TWDPrintSetupPanel *sheet, auto &) { QTest::keyClick(sheet, Qt::Key_Escape); }},
        {"close button", [](TWDPrintSetupPanel *sheet, auto &) { sheet->close(); }},
        {"window closed", [](TWDPrintSetupPanel *, auto &window) { window.reset(); }},
    };
    // Each way of ending the sheet must discard the printFrame edit, leaving the map's settings as
    // before, and then let Print open the sheet again.
    const OrderedDictionary before = map->printSetupDictionary();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto window = std::make_unique<QWidget>();
        window->show();
        WindowedDocument windowed;
        windowed.doc = document.get();
        windowed.window = window.get();
        controller.open(&windowed);
        ASSERT_TRUE(controller.sheet());
        controller.setValueForKey(true, "printFrame");
        c.end(controller.sheet(), window);
        settle();
        EXPECT_FALSE(controller.isOpen());
        EXPECT_EQ(map->printSetupDictionary(), before);
        controller.open(&printDocument);
        ASSERT_TRUE(controller.sheet()) << "Print does nothing after the sheet went away";
        EXPECT_TRUE(controller.sheet()->isVisible());
        controller.cancel();
        settle();
    }
}

// The dialog accepts a path in a real folder, which is deleted before anything is written, so the
// write fails and exactly one alert reports it.
TEST_F(DeluxePrintTest, AFailedPrintIsReported)
{
    QSignalSpy ran(&controller, &TWDPrintController::printOperationDidRun);
    controller.open(&printDocument);
    controller.print();
    // The folder goes once the dialog has let the file through.
    const QString folder = tempDir.filePath("going");
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(PrintDialogs::printThroughTheDialog(folder + "/out.pdf", ran, [&] {
        EXPECT_TRUE(QDir(folder).removeRecursively());
    }));
    ASSERT_EQ(ran.size(), 1);
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().first().title, "The map could not be printed.");
    EXPECT_FALSE(alerts.alerts().first().message.isEmpty());
}

// Each route's pages, drawn from the event loop: the window's loop turns
// between pages, and shadows are rasterised for print, not at the device's
// 1,200 dots an inch.
TEST_F(DeluxePrintTest, PagesAreDrawnATurnOfTheLoopEachWithShadowsAtPrintResolution)
{
    // Gives a graphic its own shadow, not one inherited, with a fixed offset and blur, so that
    // every shape has a shadow to rasterise.
    const auto shadowed = [](TWGraphic &g) {
        g.setDrawsShadow(true);
        g.setInheritsShadow(false);
        g.setShadow(Shadow(Size(6, -6), 8, std::nullopt));
    };
    map->setShowShadows(true);
    shadowed(*root->mainGraphic());
    // Four shapes placed 250 points apart on each axis fall on several pages, so each route has at
    // least four pages.
    for (int i = 0; i < 4; ++i) {
        auto shape = TWGraphic::make<TWRectangle>(Rect(100 + 250 * i, 300 + 250 * i, 200, 80));
        shadowed(*shape);
        TWMapBranch::createWithGraphic(shape, root.get(), map.get());
    }
    settle();
    TWPrintCanvasController canvas(&printDocument);
    TWPrintView view(&canvas);
    // The view stops following notifications, so its pages stay as computed here while the print
    // runs.
    view.setFollowsUpdateNotifications(false);
    view.updatePrintCanvas();
    // The compact route is set to a 3 x 2 grid, six pages. It is cancelled once both cases have
    // taken their pages.
    TWCPrintController compact;
    compact.printMap(map, nullptr);
    compact.setPagesWide(3);
    compact.setPagesHigh(2);
    const QPageLayout layout = TWPrintSetup::pageLayout(map->printSetupDictionary());
    const struct
    {
        const char *route;
        TWPrintJob::Pages pages;
        int count;
    } cases[] = {
        {"the Deluxe sheet", view.printPages({}), view.numberOfPages()},
        {"the Compact sheet", compact.printImageView().printPages(layout), 6},
    };
    compact.cancel();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.route);
        ASSERT_GE(c.count, 4);
        const QString path = tempDir.filePath(QString::fromLatin1(c.route) + ".pdf");
        int turns = 0;
        // The turn of the loop each page's pictures were asked for in.
        std::vector<int> notedIn;
        TWPrintJob::Pages pages = c.pages;
        // Wraps the route's drawPage so that, while pictures are being noted, it records which
        // loop turn the call came in, at most one entry per page.
        pages.drawPage = [&, draw = c.pages.drawPage](QPainter &painter, int page) {
            if (PictureDrawing::isNotingPictures() && int(notedIn.size()) < c.count)
                notedIn.push_back(turns);
            return draw(painter, page);
        };
        auto *job = new TWPrintJob(pages, toFile(path), "Shadows", nullptr);
        QTimer ticker;
        ticker.setInterval(0);
        // A zero-interval timer fires once each time the event loop turns, so turns counts how
        // many times it turned.
        QObject::connect(&ticker, &QTimer::timeout, [&turns] { ++turns; });
        ticker.start();
        QSignalSpy finished(job, &TWPrintJob::finished);
        job->start();
        // A minute of the processor under the sanitizers; a hang still fails here.
        ASSERT_TRUE(finished.wait(600000)) << "the print never ended";
        ticker.stop();
        ASSERT_EQ(finished.size(), 1);
        EXPECT_TRUE(finished.first().first().toBool());
        EXPECT_TRUE(alerts.alerts().isEmpty());
        EXPECT_GE(turns, c.count) << "the loop turned once for every page";
        ASSERT_EQ(int(notedIn.size()), c.count);
        // greater_equal finds the first entry that is not below the one after it; finding none
        // means the recorded turns rise strictly, one per page.
        EXPECT_EQ(std::adjacent_find(notedIn.begin(), notedIn.end(), std::greater_equal<>()),
                  notedIn.end())
            << "each page's pictures were asked for in a turn of its own";

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray pdf = file.readAll();
        auto document = Poppler::Document::loadFromData(pdf);
        ASSERT_TRUE(document);
        EXPECT_EQ(document->numPages(), c.count);
        EXPECT_EQ(document->info("Title"), "Shadows") << "the job carries its name";
        int rasters = 0, widest = 0;
        // Each /Width entry in the raw PDF is counted as one raster image, and the widest one is
        // kept.
        const QRegularExpression width(QStringLiteral("/Width (\\d+)"));
        for (const QRegularExpressionMatch &m : width.globalMatch(QString::fromLatin1(pdf))) {
            ++rasters;
            widest = std::max(widest, m.captured(1).toInt());
        }
        EXPECT_GE(rasters, 5) << "every shadow is drawn";
        // No shadow is wider than a page and its blur, at 300 dots an inch.
        EXPECT_LE(widest, (500 + 2 * 30) * 300 / 72);
    }
}

// Every way a print can miss its printer, run as the window runs it.
TEST_F(DeluxePrintTest, APrintThatDoesNotReachItsPrinterIsToldWithTheReason)
{
    Scheduler scheduler;
    if (!scheduler.ready()) {
        // When tools may be missing the test is skipped; otherwise a scheduler that cannot start
        // is a failure.
        if (mayGoWithoutTools())
            GTEST_SKIP() << "no print scheduler could be started";
        FAIL() << "no print scheduler could be started (THINKWEB_TESTS_MAY_SKIP=1 skips it "
                  "where that is meant)";
    }
    // The document's file name is the job's name, which the held queue's spool is checked for at
    // the end.
    document->setFilename(tempDir.filePath("Holiday plans.tweb"));
    TWPrintCanvasController pages(&printDocument);
    TWPrintView view(&pages);
    view.setFollowsUpdateNotifications(false);
    view.updatePrintCanvas();
    const QString kept = tempDir.filePath("kept.pdf");
    {
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("as it was");
    }
    const auto queue = [](const char *name) {
        TWPrintJob::Destination d;
        d.queue = QString::fromLatin1(name);
        return d;
    };
    // Printing from page 3 asks for pages beyond the two the map has.
    TWPrintJob::Destination lastPageOnly = toFile(kept);
    lastPageOnly.fromPage = 3;
    const struct
    {
        const char *what;
        TWPrintJob::Destination to;
        bool schedulerEnds;
        const char *reason; // what the alert says; null when it prints
    } cases[] = {
        {"a queue that takes it", queue("held"), false, nullptr},
        {"a queue that refuses jobs", queue("refuser"), false, "not accepting"},
        {"a queue deleted meanwhile", queue("nosuch"), false, "no such printer"},
        {"pages that are not there", lastPageOnly, false, "chosen pages"},
        {"a folder that is not there", toFile(tempDir.filePath("no/folder/out.pdf")),
         false, ""},
        {"a scheduler that ended", queue("held"), true, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The scheduler is stopped only for the last case, so the queue cases before it still
        // reach it.
        if (c.schedulerEnds)
            scheduler.stop();
        alerts.clear();
        auto *job = new TWPrintJob(view.printPages({}), c.to,
                                   TWPrintJob::jobName(document.get(), nullptr), nullptr);
        QSignalSpy finished(job, &TWPrintJob::finished);
        job->start();
        // finished must not come from start itself; the job reports its end from a later turn of
        // the loop.
        EXPECT_TRUE(finished.isEmpty()) << "the end is told from the loop";
        // A minute of the processor under the sanitizers; a hang still fails here.
        ASSERT_TRUE(finished.wait(600000)) << "the print never ended";
        ASSERT_EQ(finished.size(), 1);
        // The job succeeds exactly when the case expects no alert.
        EXPECT_EQ(finished.first().first().toBool(), c.reason == nullptr);
        if (!c.reason) {
            EXPECT_TRUE(alerts.alerts().isEmpty());
            continue;
        }
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts().first().title, "The map could not be printed.");
        EXPECT_TRUE(alerts.alerts().first().message.contains(QString::fromLatin1(c.reason)))
            << alerts.alerts().first().message.toStdString();
        EXPECT_FALSE(alerts.alerts().first().message.trimmed().isEmpty());
    }
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "as it was") << "a print that failed left the file as it was";
    // The job the queue took carries the document's name.
    EXPECT_EQ(heldJobTitles(scheduler), QStringList{"Holiday plans.tweb"});
}

// The sheet is modal, and its controls write the controller's copy. Checking the frame sets
// printFrame and leaves the margin fields disabled, since margins are automatic.
TEST_F(DeluxePrintTest, TheSheetsControlsWriteTheCopy)
{
    controller.open(&printDocument);
    TWDPrintSetupPanel *sheet = controller.sheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isModal());
    auto *frame = qobject_cast<QCheckBox *>(sheet->control("printFrame"));
    ASSERT_TRUE(frame);
    frame->click();
    EXPECT_TRUE(TWPrintSetup::boolValue(controller.printSetupDictionary(), "printFrame"));
    EXPECT_FALSE(sheet->control("leftMargin")->isEnabled()) << "automatic margins";

    sheet->headerTextView()->setPlainText("Page ");
    sheet->headerTextView()->moveCursor(QTextCursor::End);
    QComboBox *fields = sheet->headerFieldMenu();
    // Item 3 of the field menu types %page% at the cursor, and the menu then goes back to item 0.
    // The new header raises the top margin above the frame's width.
    fields->setCurrentIndex(3);
    emit fields->activated(3);
    const std::optional<AttributedString> header = TWPrintSetup::attributedStringValue(
        controller.printSetupDictionary(), "headerAttributedString");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->string(), "Page %page%");
    EXPECT_EQ(fields->currentIndex(), 0);
    EXPECT_GT(TWPrintSetup::intValue(controller.printSetupDictionary(), "topMargin"), 1);

    // The sheet reloads what the controller changes.
    controller.setValueForKey(false, "printFrame");
    EXPECT_FALSE(frame->isChecked());
    auto *wide = qobject_cast<QLabel *>(sheet->control("pagesWide"));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->text(), "2");
    sheet->cancelButton()->click();
    EXPECT_FALSE(controller.isOpen());
}

} // namespace

namespace {

// Pages that take a moment each; `whileDrawn` runs as a page is drawn (not
// while its pictures are asked for).
TWPrintJob::Pages slowPages(int count, std::function<void(int page)> whileDrawn = {})
{
    TWPrintJob::Pages pages;
    // Every page is an A4 portrait sheet with no margins, and the count is given back through n.
    pages.prepare = [count](QPageLayout &sheet, int &n, QString *) {
        sheet = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
        n = count;
        return true;
    };
    pages.drawPage = [whileDrawn](QPainter &painter, int page) {
        // Each call takes 30 ms, including those made while the job is only noting pictures.
        QThread::msleep(30);
        // The text is drawn, and whileDrawn called, only on the real drawing pass and not while
        // pictures are being noted.
        if (!PictureDrawing::isNotingPictures()) {
            painter.drawText(100, 100, QString::number(page));
            if (whileDrawn)
                whileDrawn(page);
        }
        return true;
    };
    return pages;
}

// A shown and activated top-level window that the jobs can be parented to, so their progress panel
// and alerts have a window to belong to.
struct ActiveWindow
{
    QWidget window;
    ActiveWindow()
    {
        window.resize(300, 200);
        window.show();
        window.activateWindow();
    }
};

// Clicks the centre of the widget, in its window's coordinates.
void clickOn(QWidget *widget)
{
    // As the window system hands a click over: to the window first.
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(widget->window(), widget->rect().center()));
}

} // namespace

// However a print is stopped, while its pages are drawn or with its last,
// the file chosen is left byte for byte and nothing is told.
TEST_F(DeluxePrintTest, AStoppedPrintLeavesTheFileAsItWas)
{
    ActiveWindow active;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&active.window));
    ProgressPanelController &panel = ProgressPanelController::sharedProgressPanel();
    // WithTheLastPage cancels from inside the drawing of a one-page job; the other three stop it
    // through the progress panel.
    enum class Stop { Click, CloseBox, Escape, WithTheLastPage };
    const struct
    {
        const char *how;
        int pages;
        Stop stop;
    } cases[] = {
        {"its Cancel clicked", 60, Stop::Click},
        {"its close box", 60, Stop::CloseBox},
        {"Escape", 60, Stop::Escape},
        {"a Cancel that comes with the one page", 1, Stop::WithTheLastPage},
    };
    const QString kept = tempDir.filePath("kept.pdf");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        {
            QFile f(kept);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("as it was");
        }
        alerts.clear();
        TWPrintJob *job = nullptr;
        // job is captured by reference, so the callback can cancel the very job that is drawing;
        // it is assigned before any page is drawn.
        job = new TWPrintJob(slowPages(c.pages,
                                       [&job, &c](int) {
                                           if (c.stop == Stop::WithTheLastPage)
                                               job->cancel();
                                       }),
                             toFile(kept), "Stopped", &active.window);
        QSignalSpy finished(job, &TWPrintJob::finished);
        job->start();
        if (c.stop != Stop::WithTheLastPage) {
            // The panel may take a while to show, so the wait allows up to a minute before acting
            // on it.
            QTRY_VERIFY_WITH_TIMEOUT(panel.progressPanel()->isVisible(), 60000);
            EXPECT_TRUE(panel.cancelButton()->isVisible());
            switch (c.stop) {
            case Stop::Click:
                clickOn(panel.cancelButton());
                break;
            case Stop::CloseBox:
                panel.progressPanel()->windowHandle()->close();
                break;
            case Stop::Escape:
                // Escape is sent only once the panel is the active window, so the key reaches it
                // and not the test's window.
                QTRY_VERIFY_WITH_TIMEOUT(panel.progressPanel()->isActiveWindow(), 30000);
                QTest::keyClick(panel.progressPanel()->windowHandle(), Qt::Key_Escape);
                break;
            case Stop::WithTheLastPage:
                break;
            }
        }
        // A stopped job still ends once, reports failure without an alert, hides its panel and
        // leaves no window wait running.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 600000);
        EXPECT_FALSE(finished.first().first().toBool());
        EXPECT_TRUE(alerts.alerts().isEmpty()) << "a stopped print is not a failure";
        EXPECT_FALSE(panel.progressPanel()->isVisible());
        EXPECT_EQ(WindowWait::running(), 0);
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "as it was");
    }
}

// An alert raised while a print runs takes its answer, by key or click.
TEST_F(DeluxePrintTest, AnAlertRaisedDuringAPrintIsAnswered)
{
    ActiveWindow active;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&active.window));
    const struct
    {
        const char *answer;
        std::function<void(QMessageBox &)> give;
    } cases[] = {
        {"Return", [](QMessageBox &b) { QTest::keyClick(b.windowHandle(), Qt::Key_Return); }},
        {"Escape", [](QMessageBox &b) { QTest::keyClick(b.windowHandle(), Qt::Key_Escape); }},
        {"Space", [](QMessageBox &b) { QTest::keyClick(b.windowHandle(), Qt::Key_Space); }},
        {"a click on OK", [](QMessageBox &b) { clickOn(b.button(QMessageBox::Ok)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        bool answered = false;
        const QString path = tempDir.filePath(QStringLiteral("answered.pdf"));
        QFile::remove(path);
        auto *job = new TWPrintJob(
            slowPages(3,
                      [&](int page) {
                          // The alert is raised only while page 2 is drawn, in the middle of the
                          // print.
                          if (page != 2)
                              return;
                          QMessageBox box(QMessageBox::Warning, "A picture could not be drawn",
                                          "It is left out.", QMessageBox::Ok, &active.window);
                          QTimer answer;
                          QElapsedTimer bound;
                          bound.start();
                          // Every 20 ms, answers the box once it is both visible and active, then
                          // stops polling; after 30 seconds it closes the box with -1 instead.
                          QObject::connect(&answer, &QTimer::timeout, [&] {
                              if (bound.elapsed() > 30000) {
                                  box.done(-1); // unanswerable: the test fails below
                              } else if (box.isVisible() && box.isActiveWindow()) {
                                  answer.stop();
                                  c.give(box);
                              }
                          });
                          answer.start(20);
                          // exec runs a loop of its own inside the page's drawing; only an answer
                          // given through c.give returns something other than -1.
                          answered = box.exec() != -1;
                      }),
            toFile(path), "Answered", &active.window);
        QSignalSpy finished(job, &TWPrintJob::finished);
        job->start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 600000);
        // The alert was answered, and the print still succeeded and wrote its file.
        EXPECT_TRUE(answered) << "the alert took no answer";
        EXPECT_TRUE(finished.first().first().toBool());
        EXPECT_TRUE(QFile::exists(path));
    }
}
