/*
 * Tests the compact print controller and its print image view. The free tests drive the view
 * alone: where a picture sits for each of nine alignments, how many pages a frame holds, which
 * page is number one, and when dashed lines show between pages. The fixture replaces the root with
 * one 160 by 60 rectangle at the origin on a 500 by 700 custom sheet. Tests open the sheet with
 * printMap, set pages, alignment and size, and then check the preview, the printed PDF as read
 * back through Poppler, the sheet's controls and the alerts for a failed print. The destructor
 * cancels, so each test ends with the sheet closed.
 */
#include "GoldenImage.h"
#include "PrintDialogs.h"
#include "PrintTestSupport.h"
#include "graphics/TWRectangle.h"
#include "mapdrawing/TWCPrintController.h"
#include "mapdrawing/TWMapImages.h"
#include "platform/RecordingAlerts.h"
#include "render/PictureDrawing.h"
#include "HostilePictures.h"
#include "PictureTestData.h"

#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <poppler-qt6.h>

using namespace PrintTest;
using View = TWCPrintImageView;

namespace {

// Pixels of a colour `is` says.
int countIn(const QImage &image, bool (*is)(QRgb))
{
    int count = 0;
    // Converting to RGB32 gives pixel() one format, whatever the source image's format.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            count += is(rgb.pixel(x, y));
    return count;
}

// Pixels that are clearly not white.
int inkIn(const QImage &image)
{
    // A grey level under 200 of 255 counts as ink, so light antialiased fringes are ignored.
    return countIn(image, [](QRgb p) { return qGray(p) < 200; });
}

int redIn(const QImage &image)
{
    // Strong red with little green or blue: the red background colour set below, not dark ink.
    return countIn(image, [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; });
}

// Pixels of the test PDF pictures' blue.
int blueIn(const QImage &image)
{
    return countIn(image, [](QRgb p) { return qBlue(p) > 160 && qRed(p) < 90 && qGreen(p) < 110; });
}

TEST(CompactPrintViewTest, PicturePlacedAtNinePositions)
{
    // A 100 by 50 page and a 200 by 100 frame; the 50 by 20 picture is placed within the frame.
    View view(Size(100, 50));
    view.setFrameSize(Size(200, 100));
    view.setPictureSize(Size(50, 20));
    // Indices run row by row from the top of a y-up frame: 0 to 2 at y = 80, 6 to 8 at y = 0;
    // columns at x = 0, 75 = (200 − 50) / 2, and 150.
    const Rect expected[] = {{0, 80, 50, 20}, {75, 80, 50, 20}, {150, 80, 50, 20},
                             {0, 40, 50, 20}, {75, 40, 50, 20}, {150, 40, 50, 20},
                             {0, 0, 50, 20},  {75, 0, 50, 20},  {150, 0, 50, 20}};
    for (int index = 0; index <= 8; ++index) {
        view.setAlignment(View::Alignment(index));
        EXPECT_EQ(view.pictureRect(), expected[index]) << index;
    }
    // Larger than the area: scaled down with its proportions.
    view.setAlignment(View::Center);
    view.setPictureSize(Size(400, 100));
    // 400 by 100 scaled by 200 / 400 = 0.5 gives 200 by 50, centred at y = (100 − 50) / 2 = 25.
    EXPECT_EQ(view.pictureRect(), Rect(0, 25, 200, 50));
    view.setPictureSize(Size(0, 10));
    // A picture with no width is placed as an empty rectangle.
    EXPECT_TRUE(view.pictureRect().isEmpty());
}

TEST(CompactPrintViewTest, PagesAreCountedToTheNearestWholePage)
{
    struct Case
    {
        Size frame, page;
        int wide, high;
    } const cases[] = {
        {{3 * 559.28f, 2 * 783.13f}, {559.28f, 783.13f}, 3, 2},
        {{1677.8399f, 783.12f}, {559.28f, 783.13f}, 3, 1},
        {{500, 700}, {500, 700}, 1, 1},
        {{0, 0}, {500, 700}, 0, 0},
        {{500, 700}, {0, 0}, 0, 0},
    };
    // In the second case 1677.8399 / 559.28 is just under 3 and 783.12 / 783.13 just under 1, yet
    // both round to whole pages; a zero frame or a zero page gives no pages.
    for (const Case &c : cases) {
        View view(c.page);
        view.setFrameSize(c.frame);
        EXPECT_EQ(view.pagesWide(), c.wide) << c.frame.toString().toStdString();
        EXPECT_EQ(view.pagesHigh(), c.high) << c.frame.toString().toStdString();
        EXPECT_EQ(view.numberOfPages(), c.wide * c.high);
    }
}

TEST(CompactPrintViewTest, PageOneIsTheLowerLeftPage)
{
    View view(Size(100, 200));
    view.setFrameSize(Size(300, 400));
    EXPECT_EQ(view.numberOfPages(), 6);
    // Pages number along the bottom row first: page 3 is the lower right, and page 4 starts the
    // row above.
    EXPECT_EQ(view.rectForPage(1), Rect(0, 0, 100, 200));
    EXPECT_EQ(view.rectForPage(3), Rect(200, 0, 100, 200));
    EXPECT_EQ(view.rectForPage(4), Rect(0, 200, 100, 200));
    // Page 0 gives the same rectangle as page 1.
    EXPECT_EQ(view.rectForPage(0), Rect(0, 0, 100, 200));
}

TEST(CompactPrintViewTest, DashedGridOnlyBetweenPagesOfAtLeast100Points)
{
    View view(Size(100, 200));
    view.setFrameSize(Size(300, 400));
    // One line at each inner column edge (x = 100, 200) and one at y = 200, each spanning the
    // whole frame.
    const QList<QLineF> expected{{100, 0, 100, 400}, {200, 0, 200, 400}, {0, 200, 300, 200}};
    EXPECT_EQ(view.gridLines(), expected);
    // A page under 100 points in either direction removes every line, not just those in that
    // direction.
    view.setPageSize(Size(99, 200));
    view.setFrameSize(Size(297, 400));
    EXPECT_TRUE(view.gridLines().isEmpty());
    view.setPageSize(Size(100, 99.5f));
    EXPECT_TRUE(view.gridLines().isEmpty());
}

class CompactPrintTest : public PrintFixture
{
protected:
    CompactPrintTest()
    {
        auto shape = TWGraphic::make<TWRectangle>(Rect(0, 0, 160, 60));
        auto newRoot = TWMapBranch::createWithGraphic(shape, nullptr, map.get());
        map->setRoot(newRoot);
        // The fixture's root must follow the map's new root, since placeDrawingAt and sizeDrawing
        // move and resize it.
        root = newRoot;
        placeDrawingAt(0, 0);
        settle();
        undo->removeAllActions();
    }
    ~CompactPrintTest() override { controller.cancel(); }

    // Stretches the drawing to the size (map units).
    void sizeDrawing(Size size)
    {
        // The shape grows by the gap between the wanted and current drawing size, so anything the
        // drawing adds around the shape is kept in the total.
        const Rect d = drawing();
        const Rect b = root->mainGraphic()->bounds();
        root->mainGraphic()->setBounds(Rect(b.x(), b.y(), b.width() + size.width - d.width(),
                                            b.height() + size.height - d.height()));
        settle();
        undo->removeAllActions();
    }

    RecordingAlerts alerts;
    Alerts::Scope alertsScope{&alerts};
    TWCPrintController controller;
};

TEST_F(CompactPrintTest, LargestSizeFitsThePagesArea)
{
    sizeDrawing(Size(1000, 300)); // twice the 500-point page's width
    controller.printMap(map, nullptr);
    // The page is 500 wide and the drawing 1000, so the largest map size is 0.5.
    EXPECT_NEAR(controller.originalMapSize().width, 1000, 1);
    EXPECT_NEAR(controller.maxMapSize(), 0.5, 0.002);
    EXPECT_FLOAT_EQ(controller.mapSize(), controller.maxMapSize()) << "starts as large as fits";
    QSignalSpy maximum(&controller, &TWCPrintController::maxMapSizeChanged);
    // Two pages wide make a 1000 by 700 area, so the maximum doubles to 1.0 and maxMapSizeChanged
    // fires once.
    controller.setPagesWide(2);
    EXPECT_NEAR(controller.maxMapSize(), 1.0, 0.002);
    EXPECT_EQ(maximum.size(), 1);
    EXPECT_EQ(controller.printImageView().frameSize(), Size(1000, 700));
}

TEST_F(CompactPrintTest, AlignmentOutsideTheGridChangesNothingButUpdates)
{
    controller.printMap(map, nullptr);
    // 4 is the centre of the 3 by 3 grid and is where the alignment starts.
    EXPECT_EQ(controller.alignment(), 4);
    controller.setAlignment(2);
    EXPECT_EQ(controller.alignment(), 2);
    QSignalSpy previews(&controller, &TWCPrintController::previewChanged);
    // 9 and −1 lie outside 0 to 8. The alignment stays 2, but each call still emits
    // previewChanged, which gives the two counted.
    controller.setAlignment(9);
    controller.setAlignment(-1);
    EXPECT_EQ(controller.alignment(), 2);
    EXPECT_EQ(previews.size(), 2);
}

TEST_F(CompactPrintTest, BackgroundFollowsTheSwitchAndTheMapIsLeftAlone)
{
    map->setBackgroundColor(Color::colorWithCalibratedRed(1, 0, 0));
    map->setDrawBackgroundOffScreen(true);
    // Off-screen background drawing and a selection are set, so the end can check that printing
    // left them as they were.
    map->setSelectedBranches({root});
    settle();
    undo->removeAllActions();
    controller.printMap(map, nullptr);
    EXPECT_EQ(redIn(controller.previewImage()), 0) << "off at first";
    controller.setPrintBackground(true);
    EXPECT_GT(redIn(controller.previewImage()), 100);
    controller.setPrintBackground(false);
    EXPECT_EQ(redIn(controller.previewImage()), 0);

    // A background picture not yet rendered leaves the colour alone: the
    // preview is drawn without waiting, and again once the page is ready.
    PictureDrawing::clearCache();
    // Red and blue halves that take their renderer seconds.
    document->setObjectInCachedData(PictureTestData::nestedFormsPDF(6, 900), "Images/back.pdf");
    map->setBackgroundImageFilename(QStringLiteral("Images/back.pdf"));
    map->setBackgroundImageSize(Size(100, 50));
    map->setBackgroundImageTileMode(2);
    settle();
    undo->removeAllActions();
    // Counting renders before the switch isolates the one the preview starts.
    const int renders = PictureDrawing::pageRendersStarted();
    QSignalSpy shown(&controller, &TWCPrintController::previewChanged);
    controller.setPrintBackground(true);
    EXPECT_FALSE(PictureDrawing::waitForRenders(0)) << "the preview waited for the page";
    EXPECT_EQ(PictureDrawing::pageRendersStarted() - renders, 1);
    // The first preview shows the red background but none of the picture's blue yet.
    EXPECT_EQ(blueIn(controller.previewImage()), 0);
    EXPECT_GT(redIn(controller.previewImage()), 100);
    // When the render ends, the preview is redrawn with the picture, giving the second
    // previewChanged without starting another render.
    QTRY_VERIFY_WITH_TIMEOUT(blueIn(controller.previewImage()) > 10, 60000);
    EXPECT_EQ(shown.size(), 2);
    EXPECT_EQ(PictureDrawing::pageRendersStarted() - renders, 1);
    controller.setPrintBackground(false);
    // The background switch never touches the map's own off-screen setting or selection, and
    // cancelling leaves no undo step.
    EXPECT_TRUE(map->drawBackgroundOffScreen());
    EXPECT_EQ(map->selectedGraphics().size(), 1);
    controller.cancel();
    settle();
    EXPECT_EQ(undo->undoStepCount(), 0);
}

TEST_F(CompactPrintTest, PrintsTheAreaPageByPageFromTheLowerLeft)
{
    sizeDrawing(Size(200, 100));
    struct Case
    {
        int alignment;
        int inkedPage; // counted from 0 in the PDF
    } const cases[] = {{6, 0}, {0, 3}, {8, 2}, {2, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.alignment);
        controller.printMap(map, nullptr);
        controller.setPagesWide(3);
        controller.setPagesHigh(2);
        controller.setAlignment(c.alignment);
        // Size 0.5 makes the 200 by 100 drawing 100 by 50, smaller than one page, so only one page
        // gets ink.
        controller.setMapSize(0.5);
        QSignalSpy ran(&controller, &TWCPrintController::printOperationDidRun);
        controller.print();
        EXPECT_TRUE(PrintDialogs::printThroughTheDialog(tempDir.filePath("compact.pdf"), ran));
        EXPECT_EQ(ran.size(), 1);
        auto pdf = Poppler::Document::load(tempDir.filePath("compact.pdf"));
        ASSERT_TRUE(pdf);
        ASSERT_EQ(pdf->numPages(), 6);
        for (int page = 0; page < 6; ++page) {
            // Every page is the sheet's 500 by 700 points.
            EXPECT_EQ(pdf->page(page)->pageSizeF(), QSizeF(500, 700));
            // Rendered at 36 dpi, which keeps the pixel count small.
            const int ink = inkIn(pdf->page(page)->renderToImage(36, 36));
            if (page == c.inkedPage)
                EXPECT_GT(ink, 20) << "page " << page + 1;
            else
                EXPECT_EQ(ink, 0) << "page " << page + 1;
        }
    }
}

TEST_F(CompactPrintTest, PreviewShowsThePagesDashed)
{
    sizeDrawing(Size(300, 200));
    // A 240 by 160 sheet and a 2 by 2 grid make a 480 by 320 frame; the preview is that frame at
    // 0.75.
    setPaper(Size(240, 160));
    controller.printMap(map, nullptr);
    controller.setPagesWide(2);
    controller.setPagesHigh(2);
    controller.setAlignment(0);
    controller.setMapSize(1.0);
    EXPECT_EQ(controller.previewImage().size(), QSize(480, 320) * 0.75);
    EXPECT_TRUE(GoldenImage::matches(controller.previewImage(), "compact_print_preview", 24, 0.01));
}

// The preview is drawn from the map, no longer from a PDF of it turned back
// into pixels: it shows what that picture showed, but for the edges the two
// rasterisations smooth differently.
TEST_F(CompactPrintTest, PreviewMatchesThePictureOfTheMapAsPDF)
{
    sizeDrawing(Size(300, 200));
    map->setBackgroundColor(Color::colorWithCalibratedRed(1, 0, 0));
    map->setDrawBackgroundOffScreen(false);
    struct Case
    {
        bool background;
        int alignment, pagesWide;
        float size;
    } const cases[] = {{false, 4, 1, 1.0f}, {true, 0, 2, 1.0f}, {true, 8, 2, 0.4f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.alignment);
        controller.printMap(map, nullptr);
        controller.setPrintBackground(c.background);
        controller.setPagesWide(c.pagesWide);
        controller.setAlignment(c.alignment);
        controller.setMapSize(c.size);
        // The map's own PDF, made separately, is the reference picture.
        const std::optional<Image> pdf =
            Image::initWithData(TWMapImages::pdfDataForMap(*map, c.background));
        ASSERT_TRUE(pdf);
        // The controller's original size must equal the PDF's, so both pictures are placed alike.
        EXPECT_EQ(controller.originalMapSize(), pdf->size());

        // A copy of the controller's view that draws the PDF picture instead of the map.
        TWCPrintImageView fromPDF = controller.printImageView();
        fromPDF.setPictureDrawer(nullptr);
        fromPDF.setPicture(pdf);
        const QImage preview = controller.previewImage();
        // The frame's longer side is brought down to at most 360 pixels and never enlarged, so the
        // reference preview matches the controller's preview size.
        const qreal scale =
            std::min(1.0, 360.0 / std::max(fromPDF.frameSize().width, fromPDF.frameSize().height));
        // The PDF picture is a placeholder until rendered.
        fromPDF.previewImage(scale);
        ASSERT_TRUE(PictureDrawing::waitForRenders(60000));
        const QImage expected = fromPDF.previewImage(scale);
        ASSERT_EQ(preview.size(), expected.size());
        int differing = 0;
        const QImage a = preview.convertToFormat(QImage::Format_RGB32);
        const QImage b = expected.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                // A pixel counts as different when any channel is off by more than 48; up to 1% of
                // pixels may differ, for the edges.
                differing += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                       std::abs(qBlue(p) - qBlue(q))}) > 48;
            }
        EXPECT_LE(differing, a.width() * a.height() / 100);
        EXPECT_GT(inkIn(preview), 100) << "the map is drawn";
        EXPECT_EQ(redIn(preview) > 100, c.background);
        controller.cancel();
    }
}

TEST_F(CompactPrintTest, SheetControlsDriveTheController)
{
    controller.printMap(map, nullptr);
    QDialog *sheet = controller.sheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->isModal());
    // Controls are found by object name, and each change reaches the controller at once.
    sheet->findChild<QSpinBox *>("pagesWide")->setValue(3);
    EXPECT_EQ(controller.pagesWide(), 3);
    sheet->findChild<QToolButton *>("alignment6")->click();
    EXPECT_EQ(controller.alignment(), 6);
    EXPECT_TRUE(sheet->findChild<QToolButton *>("alignment6")->isChecked());
    sheet->findChild<QPushButton *>("cancel")->click();
    EXPECT_FALSE(controller.isOpen());
}

// Escape and the sheet's close button end it as Cancel does: the next Print
// opens the sheet again.
TEST_F(CompactPrintTest, ASheetGoneWithoutCancelLeavesPrintWorking)
{
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "close button");
        controller.printMap(map, nullptr);
        ASSERT_TRUE(controller.sheet());
        if (escape)
            QTest::keyClick(controller.sheet(), Qt::Key_Escape);
        else
            controller.sheet()->close();
        // Settling lets the events of the closed sheet run before its state is checked.
        settle();
        EXPECT_FALSE(controller.isOpen());
        controller.printMap(map, nullptr);
        ASSERT_TRUE(controller.sheet()) << "Print does nothing after the sheet went away";
        EXPECT_TRUE(controller.sheet()->isVisible());
        controller.cancel();
        settle();
    }
}

TEST_F(CompactPrintTest, AFailedPrintIsReported)
{
    controller.printMap(map, nullptr);
    QSignalSpy ran(&controller, &TWCPrintController::printOperationDidRun);
    controller.print();
    // The folder goes once the dialog has let the file through.
    const QString folder = tempDir.filePath("going");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder is removed after the dialog accepts the path, so writing the file fails and the
    // helper returns false.
    EXPECT_FALSE(PrintDialogs::printThroughTheDialog(folder + "/out.pdf", ran, [&] {
        EXPECT_TRUE(QDir(folder).removeRecursively());
    }));
    // The run is still signalled once, and one alert with a message reports the failure.
    ASSERT_EQ(ran.size(), 1);
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_FALSE(alerts.alerts().first().message.isEmpty());
}

} // namespace
