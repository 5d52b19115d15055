/*
 * Checks that the export controller's PDF, EPS and bitmap outputs draw what the map draws. Each
 * output is rasterised with Poppler, libspectre (Ghostscript) or QImageReader and compared by grey
 * level with the map's own bitmap flattened on white. A comparison passes three checks: a blurred
 * mean difference under a tolerance, a dark-pixel bounding box that agrees within a pixel, and a
 * difference from a blank page above 5, so an empty rendering cannot pass. Further tests cover the
 * specific-width setting, the 100-megapixel limit during a multi-map JPEG export, and the
 * background setting.
 */
#include "ExportTestSupport.h"
#include "platform/WindowWait.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <QTimer>
#include <cmath>

#include <libspectre/spectre.h>
#include <poppler/qt6/poppler-qt6.h>

using namespace ExportTest;

namespace {

class TWExportRenderingTest : public ExportFixture
{
protected:
    // Every test starts with a 240 by 90 printing size, which the size and bounding-box checks
    // below expect; a test that needs another size sets it itself.
    TWExportRenderingTest() { setPrintingSize(Size(240, 90)); }

    // The map as the bitmap export draws it, on white.
    QImage mapOnWhite();
    // Exports the map as EPS, checks its header and bounding box, renders it through libspectre at
    // one pixel per point, and compares the result with mapOnWhite within `tolerance`.
    void expectEpsLikeTheMap(double tolerance);
};

// Flattens an image that may hold transparency onto opaque white, keeping its size, so it compares
// with renderers that draw on a white page.
QImage onWhite(const QImage &image)
{
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    // Drawing composites the source's alpha over the white; the temporary painter ends with this
    // statement, before `flat` is returned.
    QPainter(&flat).drawImage(0, 0, image);
    return flat;
}

QImage TWExportRenderingTest::mapOnWhite()
{
    return onWhite(controller.imageRepForMap(*map));
}

// A white reference page: a mean difference above 5 from it shows that a rendering has content.
QImage blank(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Mean difference of the grey levels, 0 to 255.
double meanDifference(const QImage &a, const QImage &b)
{
    // Pixels are read over a's extent, so callers assert equal sizes first. For example, if half
    // the pixels differ by 255 and the rest match, the result is 127.5.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
    return sum / (a.width() * a.height());
}

// The same at a third of the size: rasterisers place edges a little apart.
double blurredDifference(const QImage &a, const QImage &b)
{
    // 240 by 90 becomes 80 by 30; smoothing averages each 3 by 3 area, so an edge shifted by one
    // pixel changes the result little.
    const QSize small = a.size() / 3;
    return meanDifference(a.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                          b.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// Where the drawing's dark pixels lie agrees within a pixel.
void expectSameBox(const QImage &a, const QImage &b)
{
    // The box is the union of every pixel darker than 128; a default QRect is null, so the first
    // union gives that pixel alone.
    auto box = [](const QImage &image) {
        QRect r;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 128)
                    r |= QRect(x, y, 1, 1);
        return r;
    };
    const QRect ra = box(a), rb = box(b);
    // An empty box means nothing dark was drawn, and the edge checks below would compare nothing.
    ASSERT_FALSE(ra.isEmpty());
    EXPECT_LE(std::abs(ra.left() - rb.left()), 1);
    EXPECT_LE(std::abs(ra.top() - rb.top()), 1);
    EXPECT_LE(std::abs(ra.right() - rb.right()), 1);
    EXPECT_LE(std::abs(ra.bottom() - rb.bottom()), 1);
}

TEST_F(TWExportRenderingTest, PdfIsOnePageOfThePrintingBounds)
{
    const QByteArray pdf = controller.pdfDataForMap(*map);
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    const auto document = Poppler::Document::loadFromData(pdf);
    ASSERT_TRUE(document);
    // Antialiasing makes Poppler grey its edges as the map's bitmap does.
    document->setRenderHint(Poppler::Document::Antialiasing);
    ASSERT_EQ(document->numPages(), 1);
    const auto page = document->page(0);
    // The page size in points equals the printing bounds.
    EXPECT_NEAR(page->pageSizeF().width(), 240, 0.01);
    EXPECT_NEAR(page->pageSizeF().height(), 90, 0.01);
    // At 72 dpi one pixel is one point, so the rendering has the bitmap's 240 by 90 pixels.
    const QImage rendered = page->renderToImage(72, 72).convertToFormat(QImage::Format_RGB32);
    const QImage expected = mapOnWhite();
    ASSERT_EQ(rendered.size(), expected.size());
    // Poppler's rasteriser snaps strokes to pixels.
    EXPECT_LT(blurredDifference(rendered, expected), 8.0);
    expectSameBox(rendered, expected);
    // Guards against a page that renders as blank white, which would also pass the box check only
    // if something dark existed.
    EXPECT_GT(meanDifference(rendered, blank(expected.size())), 5);
}

// A translucent shadow makes the converter turn the page into a picture;
// both ways Ghostscript must draw what the map draws.
TEST_F(TWExportRenderingTest, EpsIsThePdfsDrawingWithItsBoundingBox)
{
    // The plain row runs first; the shadow settings made in the second row stay on the map
    // afterwards.
    for (bool shadow : {false, true}) {
        SCOPED_TRACE(shadow ? "with a shadow" : "plain");
        if (shadow) {
            root->mainGraphic()->setDrawsShadow(true);
            root->mainGraphic()->setShadowColor(Color::colorWithCalibratedWhite(0, 0.5));
            root->mainGraphic()->setShadowOffsetWidth(6);
            root->mainGraphic()->setShadowOffsetHeight(6);
            // The printing size is set again after the shadow is turned on, because
            // expectEpsLikeTheMap requires a 240 by 90 bounding box.
            setPrintingSize(Size(240, 90));
        }
        // The shadowed page is converted as a picture, so it gets the looser tolerance.
        expectEpsLikeTheMap(shadow ? 8.0 : 3.0);
    }
    // A translucent page too large for the converter to turn into a picture
    // is refused with the reason, never written as an empty page.
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer and its painter end with this block, which completes the PDF in `pdf` before
        // it is converted.
        QPdfWriter writer(&buffer);
        // A very tall page with a half-transparent fill, which the converter must refuse to turn
        // into a picture.
        writer.setPageSize(QPageSize(QSizeF(2026, 191033), QPageSize::Point));
        writer.setPageMargins(QMarginsF());
        QPainter(&writer).fillRect(QRectF(0, 0, 900, 900), QColor(255, 0, 0, 128));
    }
    QString error;
    // Refusal means empty data and an error that names the empty page.
    EXPECT_TRUE(TWExportController::epsFromPDF(pdf, Size(2026, 191033), &error).isEmpty());
    EXPECT_TRUE(error.contains("empty page")) << error.toStdString();
}

// A large translucent page is converted as a picture, which takes a while:
// the window's loop turns meanwhile, and a Cancel there stops the export
// with nothing made.
TEST_F(TWExportRenderingTest, AConversionLeavesTheWindowAnsweringAndStopsAtCancel)
{
    root->mainGraphic()->setDrawsShadow(true);
    root->mainGraphic()->setShadowColor(Color::colorWithCalibratedWhite(0, 0.5));
    setPrintingSize(Size(300, 300));
    // The first conversion runs with no Cancel and so is not reported as stopped.
    ASSERT_FALSE(controller.vectorImageDataOfType(TWExportController::EPS, *map).isEmpty());
    EXPECT_FALSE(controller.wasStopped());
    int turns = 0;
    // A zero-delay single shot fires only when an event loop turns, so it can fire only during the
    // second conversion, where it cancels every window wait.
    QTimer::singleShot(0, [&] {
        ++turns;
        WindowWait::cancelAll();
    });
    EXPECT_TRUE(controller.vectorImageDataOfType(TWExportController::EPS, *map).isEmpty());
    // A single shot fires at most once, so one turn shows the loop ran during the conversion.
    EXPECT_EQ(turns, 1) << "the loop turned during the conversion";
    EXPECT_TRUE(controller.wasStopped());
}

void TWExportRenderingTest::expectEpsLikeTheMap(double tolerance)
{
    const QByteArray eps = controller.vectorImageDataOfType(TWExportController::EPS, *map);
    ASSERT_TRUE(eps.startsWith("%!PS-Adobe-3.0 EPSF-3.0")) << eps.left(40).toStdString();
    EXPECT_TRUE(eps.contains("%%BoundingBox: 0 0 240 90")) << eps.left(400).toStdString();

    // Ghostscript draws it as the map's own picture.
    QTemporaryFile file(QDir::tempPath() + "/export-XXXXXX.eps");
    ASSERT_TRUE(file.open());
    file.write(eps);
    // Closing flushes the data before libspectre reads the file.
    file.close();
    SpectreDocument *document = spectre_document_new();
    spectre_document_load(document, QFile::encodeName(file.fileName()).constData());
    ASSERT_EQ(spectre_document_status(document), SPECTRE_STATUS_SUCCESS);
    int width = 0, height = 0;
    // The page size comes from the bounding box, in points.
    spectre_document_get_page_size(document, &width, &height);
    EXPECT_EQ(width, 240);
    EXPECT_EQ(height, 90);
    SpectreRenderContext *context = spectre_render_context_new();
    // Scale 1 gives one pixel per point; the antialias bits apply to both graphics and text.
    spectre_render_context_set_scale(context, 1, 1);
    spectre_render_context_set_antialias_bits(context, 4, 4);
    unsigned char *data = nullptr;
    int rowLength = 0;
    // libspectre allocates `data` and the caller frees it; `rowLength` is the number of bytes per
    // row.
    spectre_document_render_full(document, context, &data, &rowLength);
    ASSERT_TRUE(data);
    // The QImage only wraps `data`, so it is copied before `data` is freed on the next line.
    const QImage rendered = QImage(data, width, height, rowLength, QImage::Format_RGB32).copy();
    free(data);
    spectre_render_context_free(context);
    spectre_document_free(document);
    const QImage expected = mapOnWhite();
    ASSERT_EQ(rendered.size(), expected.size());
    // A page made a picture at 300 dpi draws thin lines a little lighter.
    EXPECT_LT(blurredDifference(rendered, expected), tolerance);
    expectSameBox(rendered, expected);
    EXPECT_GT(meanDifference(rendered, blank(expected.size())), 5);
}

TEST_F(TWExportRenderingTest, EveryBitmapTypeReadsBackAtItsSize)
{
    const QImage image = controller.imageRepForMap(*map);
    ASSERT_EQ(image.size(), QSize(240, 90));
    // Each export type is paired with the format name QImageReader reports for it.
    const std::tuple<int, const char *> types[] = {{TWExportController::TIFF, "tiff"},
                                                   {TWExportController::BMP, "bmp"},
                                                   {TWExportController::GIF, "gif"},
                                                   {TWExportController::JPEG, "jpeg"},
                                                   {TWExportController::PNG, "png"}};
    const QImage expected = onWhite(image);
    // A blank image would make every read-back comparison pass, so the source must have content.
    ASSERT_GT(meanDifference(expected, blank(expected.size())), 5);
    for (const auto &[type, format] : types) {
        QString error;
        QByteArray data = TWExportController::encodeBitmap(image, type, 0.9, &error);
        ASSERT_FALSE(data.isEmpty()) << format << error.toStdString();
        QBuffer buffer(&data);
        // The reader detects the format from the data itself, since the buffer has no file name.
        QImageReader reader(&buffer);
        EXPECT_EQ(reader.format(), format);
        const QImage back = reader.read();
        ASSERT_FALSE(back.isNull()) << format;
        EXPECT_EQ(back.size(), QSize(240, 90)) << format;
        // JPEG is lossy and gets a tolerance of 3; the other formats must match within 0.5.
        EXPECT_LT(meanDifference(onWhite(back), expected),
                  type == TWExportController::JPEG ? 3 : 0.5)
            << format;
    }
    // The compression factor is the JPEG quality.
    EXPECT_LT(TWExportController::encodeBitmap(image, TWExportController::JPEG, 0.1).size(),
              TWExportController::encodeBitmap(image, TWExportController::JPEG, 0.9).size());
}

TEST_F(TWExportRenderingTest, SpecificWidthScalesTheBitmap)
{
    setPrintingSize(Size(1200, 300));
    // Each case gives the setting's state and width, the bitmap size expected from 1200 by 300,
    // and the width stored afterwards. Disabled keeps 1200 by 300; 600 halves both sides; 0 and -5
    // give 600 wide and read back 600; 2400 doubles both sides. The cases share `defaults` and run
    // in order.
    const struct
    {
        bool enabled;
        int width;
        QSize expected;
        int stored;
    } cases[] = {
        {false, 600, {1200, 300}, 600}, {true, 600, {600, 150}, 600},    {true, 0, {600, 150}, 600},
        {true, -5, {600, 150}, 600},    {true, 2400, {2400, 600}, 2400},
    };
    for (const auto &c : cases) {
        defaults.setBool(c.enabled, "ExportBitmapSpecificWidthEnabled");
        defaults.setInteger(c.width, "ExportBitmapSpecificWidth");
        EXPECT_EQ(controller.imageRepForMap(*map).size(), c.expected) << c.width;
        EXPECT_EQ(defaults.integerForKey("ExportBitmapSpecificWidth"), c.stored);
    }
}

TEST_F(TWExportRenderingTest, AnOversizedBitmapAlertsAndTheOtherMapsAreWritten)
{
    // addMaps gives the document more maps; a 150 by 9000 page scaled to 1400 wide becomes 1400 by
    // 84000, or 117.6 million pixels, over the limit.
    addMaps();
    setPrintingSize(Size(150, 9000));
    defaults.setBool(true, "ExportBitmapSpecificWidthEnabled");
    defaults.setInteger(1400, "ExportBitmapSpecificWidth");
    QString error;
    // An oversized bitmap is a null image, with the reason in `error`.
    EXPECT_TRUE(controller.imageRepForMap(*map, &error).isNull());
    EXPECT_TRUE(error.contains("larger than the 100 megapixels")) << error.toStdString();

    // The other maps, wider than high, stay far below the limit.
    panelAnswer = TWExportPanelResult{path("Map.jpg"), {0, 1, 2}};
    controller.exportJPEG();
    // Only the oversized first map raises an alert, naming its file; the other two are still
    // written.
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_TRUE(alerts.alerts()[0].message.contains(path("Map 1.jpg")));
    EXPECT_FALSE(QFileInfo::exists(path("Map 1.jpg")));
    EXPECT_TRUE(QFileInfo::exists(path("Map 2.jpg")));
    EXPECT_TRUE(QFileInfo::exists(path("Map 3.jpg")));
    // The last panel shown used the JPEG settings.
    EXPECT_EQ(panels.last().settings, TWExportPanelRequest::Settings::Jpeg);
}

} // namespace

namespace {

TEST_F(TWExportRenderingTest, TheBackgroundIsDrawnOnlyWhenAskedAndTheMapKeepsItsSetting)
{
    // A blue background makes it visible in the corner pixel, where no branch is drawn.
    map->setBackgroundColor(Color::colorWithCalibratedRed(0, 0, 1));
    for (bool mapFlag : {false, true}) {
        // The map's own off-screen flag is varied to show that only the ExportMapBackground
        // setting decides whether the background is drawn.
        map->setDrawBackgroundOffScreen(mapFlag);
        for (bool include : {false, true}) {
            defaults.setBool(include, "ExportMapBackground");
            const QImage image = controller.imageRepForMap(*map);
            // Without the background, the bitmap's corner stays transparent.
            EXPECT_EQ(image.pixelColor(2, 2), include ? QColor(Qt::blue) : QColor(Qt::transparent))
                << mapFlag << include;
            const auto pdf = Poppler::Document::loadFromData(controller.pdfDataForMap(*map));
            ASSERT_TRUE(pdf);
            const QImage page = pdf->page(0)->renderToImage(72, 72);
            // Poppler renders onto white, so a PDF without the background shows white there.
            EXPECT_EQ(page.pixelColor(2, 2), include ? QColor(Qt::blue) : QColor(Qt::white));
            // Exporting leaves the map's flag as it was.
            EXPECT_EQ(map->drawBackgroundOffScreen(), mapFlag);
        }
    }
}

} // namespace
