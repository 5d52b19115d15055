#include "GoldenImage.h"
#include "PictureTestData.h"
#include "ProcessMemory.h"
#include "render/DrawingContext.h"
#include "platform/RecordingAlerts.h"
#include "render/PictureDrawing.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QPainter>
#include <QSignalSpy>

namespace {

using namespace PictureTestData;

Image image(const QByteArray &bytes)
{
    std::optional<Image> image = Image::initWithData(bytes);
    EXPECT_TRUE(image.has_value());
    return image.value_or(Image());
}

bool drawn(QImage &canvas, const Image &picture, Rect rect)
{
    QPainter painter(&canvas);
    DrawingContext context(painter, false);
    return PictureDrawing::drawImage(context, picture, rect);
}

QImage whiteCanvas(Size size, qreal pixelsPerPoint = 1.0)
{
    return DrawingContext::makeImage(size, pixelsPerPoint, Qt::white);
}

TEST(PictureDrawing, PicturesOfEveryKindDrawAsTheReference)
{
    const Image png = image(pngPicture());
    const Image pdf = image(pdfPicture());
    const Image eps = image(epsPicture());
    ASSERT_EQ(pdf.dataType(), "pdf");
    ASSERT_EQ(eps.dataType(), "eps");
    EXPECT_EQ(png.size(), Size(2, 2)) << "4 pixels at 144 dpi";
    EXPECT_NEAR(pdf.size().width, 100, 0.5);
    EXPECT_EQ(eps.size(), Size(100, 50));

    QImage canvas = whiteCanvas(Size(380, 90));
    const Rect pngRect(10, 10, 60, 60), pdfRect(90, 10, 140, 70), epsRect(250, 20, 120, 60);
    EXPECT_TRUE(drawn(canvas, png, pngRect));
    EXPECT_TRUE(drawn(canvas, pdf, pdfRect));
    EXPECT_TRUE(drawn(canvas, eps, epsRect));
    // Each picture is upright: its top-left corner holds the blue mark.
    EXPECT_TRUE(isNear(canvas.pixel(14, 14), qRgb(30, 60, 220)));
    EXPECT_TRUE(isNear(canvas.pixel(93, 13), qRgb(30, 60, 220)));
    EXPECT_TRUE(isNear(canvas.pixel(253, 23), qRgb(30, 60, 220)));
    // The PDF's page is transparent where nothing is drawn.
    EXPECT_EQ(canvas.pixel(160, 12), qRgb(255, 255, 255));
    EXPECT_TRUE(isNear(canvas.pixel(120, 50), qRgb(0, 0, 0), 10));
    EXPECT_TRUE(GoldenImage::matches(canvas, "pictures"));
}

TEST(PictureDrawing, PagesAreRasterisedAtTheDevicesResolution)
{
    const Image pdf = image(pdfPicture());
    for (qreal pixelsPerPoint : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(pixelsPerPoint);
        QImage canvas = whiteCanvas(Size(100, 50), pixelsPerPoint);
        ASSERT_TRUE(drawn(canvas, pdf, Rect(0, 0, 100, 50)));
        // The black half ends crisply at 50 points: no blended column.
        const int edge = int(50 * pixelsPerPoint);
        EXPECT_LT(qGray(canvas.pixel(edge - 1, 30 * pixelsPerPoint)), 20);
        EXPECT_GT(qGray(canvas.pixel(edge, 30 * pixelsPerPoint)), 235);
    }
    EXPECT_EQ(PictureDrawing::renderPDF(pdfPicture(), QSize(37, 19)).size(), QSize(37, 19));
    // Down to a pixel: a picture in the Navigator of a tall map.
    for (const QSize pixels : {QSize(37, 19), QSize(8, 4), QSize(3, 1), QSize(1, 1)})
        EXPECT_EQ(PictureDrawing::renderEPS(epsPicture(), pixels).size(), pixels);
}

// A one-page PDF filled with the colour given as "r g b".
QByteArray filledPdf(const char *colour)
{
    return pdfOf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 50 50] /Contents 4 0 R >>",
                  pdfStream({}, QByteArray(colour) + " rg 0 0 50 50 re f")});
}

QByteArray filledEps(const char *colour)
{
    return QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 50 50\n%%EndComments\n") +
           colour + " setrgbcolor\n0 0 50 50 rectfill\nshowpage\n%%EOF\n";
}

// Pictures as long as each other but not the same are each drawn as
// themselves, never as the other one's kept raster.
TEST(PictureDrawing, PicturesOfTheSameLengthAreKeptApart)
{
    const struct
    {
        const char *what;
        QByteArray (*make)(const char *);
    } cases[] = {{"PDF", filledPdf}, {"EPS", filledEps}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray red = c.make("1 0 0"), blue = c.make("0 0 1");
        ASSERT_EQ(red.size(), blue.size());
        const std::pair<QByteArray, QRgb> pictures[] = {{red, qRgb(255, 0, 0)},
                                                         {blue, qRgb(0, 0, 255)}};
        for (const auto &[bytes, colour] : pictures) {
            QImage canvas = whiteCanvas(Size(40, 40));
            ASSERT_TRUE(drawn(canvas, image(bytes), Rect(0, 0, 40, 40)));
            EXPECT_TRUE(isNear(canvas.pixel(20, 20), colour)) << std::hex << canvas.pixel(20, 20);
        }
    }
}

TEST(PictureDrawing, PicturesThatDoNotRenderDrawNothing)
{
    const QByteArray cases[] = {
        ImageTestData::pngHeader(4, 4), // a sound header over pixel data that is not
        QByteArray("%PDF-1.4\n1 0 obj\n<< /MediaBox [0 0 50 50] >>\nno catalog here\n"),
        QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 50 50\n%%EndComments\n"
                   "this is { not PostScript ] at all\n"),
        QByteArray("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 0 0\n0 0 moveto\n"),
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.left(20).toStdString());
        std::optional<Image> picture = Image::initWithData(bytes);
        ASSERT_TRUE(picture.has_value());
        QImage canvas = whiteCanvas(Size(60, 60));
        EXPECT_FALSE(drawn(canvas, *picture, Rect(5, 5, 50, 50)));
        EXPECT_EQ(canvas, whiteCanvas(Size(60, 60)));
    }
    QImage canvas = whiteCanvas(Size(10, 10));
    EXPECT_FALSE(drawn(canvas, image(pngPicture()), Rect(0, 0, 0, 5)));
    EXPECT_FALSE(drawn(canvas, Image(), Rect(0, 0, 5, 5)));
}

TEST(PictureDrawing, PostScriptThatNeverEndsIsGivenUp)
{
    const QByteArray endless("%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 50 50\n"
                             "%%EndComments\n{ } loop\n");
    // Given up for the processor time it took, however busy the machine:
    // not by the clock on the wall, nor by its own limit of processor time.
    PictureDrawing::Failure failure = PictureDrawing::Failure::None;
    EXPECT_TRUE(PictureDrawing::renderEPS(endless, QSize(50, 50), 1500, &failure).isNull());
    EXPECT_EQ(failure, PictureDrawing::Failure::TimedOut);
}

// A photo is drawn, decoded at the size it is drawn: whatever its pixels
// or their depth, it keeps a few megabytes once drawn, and its decoding
// peaks within the one bound a picture has, counting what the decoder holds
// (a GIF or TIFF decodes whole, a BMP in its own format). On the screen one
// that takes more than a moment is drawn as a placeholder at once and
// decoded on a thread, the views told when it is ready. One of more pixels
// than are ever decoded, or whose data does not decode, is told once by its
// name, however often it is drawn.
TEST(PictureDrawing, PhotosAreDrawnAndThoseThatCannotBeAreToldOnce)
{
    QImage grey(40, 40, QImage::Format_RGB32);
    grey.fill(Qt::gray);
    QByteArray damaged = ImageTestData::encoded("png", grey);
    const qsizetype data = damaged.indexOf("IDAT") + 4;
    damaged.replace(data, 20, QByteArray(20, '\x55'));
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool drawn;
        const char *told; // a part of the message, or null: nothing told
        QRgb top = qRgb(30, 60, 220), bottom = qRgb(240, 200, 20);
        qint64 peak = qint64(24) << 20; // what decoding it may rise to
        float side = 60; // in points, drawn at a pixel a point
    };
    const QRgb blue = qRgb(30, 60, 220), yellow = qRgb(240, 200, 20), red = qRgb(255, 0, 0);
    const qint64 bound = BitmapImageRep::maxDecodingBytes + (qint64(16) << 20);
    QByteArray progressive;
    {
        QImage halves(2000, 1500, QImage::Format_RGB32);
        halves.fill(yellow);
        QPainter(&halves).fillRect(0, 0, 2000, 750, QColor(blue));
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(halves));
    }
    const Case cases[] = {
        {"phone.png", largePNG(QSize(6000, 6000), blue, yellow), true, nullptr},
        {"deep.png", largePNG(QSize(6000, 6000), blue, yellow, 16), true, nullptr},
        {"twelve.png", largePNG(QSize(4000, 3000), blue, yellow), true, nullptr},
        {"huge.png", largePNG(QSize(9000, 9000), blue, yellow), false, "9000 × 9000"},
        // As many pixels, but read at an eighth of its size or more.
        {"camera.jpg", largeJPEG(QSize(12000, 9000), blue, yellow), true, nullptr},
        // In scans, whose every coefficient the decoder holds at any size.
        {"progressive.jpg", scannedJPEG(QSize(12000, 9000), 3, true), false, "12000 × 9000"},
        {"small-progressive.jpg", progressive, true, nullptr},
        {"damaged.png", damaged, false, "damaged"},
        // A few bytes declaring a large canvas: decoded whole, once, off the
        // window; or, past the bound with what the decoder holds, told.
        {"canvas.gif", canvasGIF(QSize(8000, 8000)), true, nullptr, red, red, bound},
        {"runs.bmp", rleBMP(QSize(8000, 8000)), true, nullptr, red, red, qint64(96) << 20},
        {"deflated.tiff", deflatedTIFF(QSize(8190, 8190)), false, "8190 × 8190"},
        {"vast.bmp", rleBMP(QSize(20000, 20000)), false, "20000 × 20000"},
        {"damaged.gif", damagedGIF(QSize(3000, 3000)), false, "damaged", red, red, bound},
        // Pasted at its own size and drawn at 100 % and 50 %: decoded whole
        // it leaves no room in the bound for the size drawn, so it is drawn
        // from the largest size that fits, scaled up.
        {"pasted.gif", canvasGIF(QSize(8000, 8000)), true, nullptr, red, red, bound, 8000},
        {"pasted-half.gif", canvasGIF(QSize(8000, 8000)), true, nullptr, red, red, bound, 4000},
        // Its reader keeps what its frame covers besides: twice the bound.
        {"restoring.gif", restoringGIF(QSize(8000, 8000)), false, "8000 × 8000", red, red, bound},
    };
#if defined(__SANITIZE_ADDRESS__)
    const bool sanitized = true;
#else
    const bool sanitized = false;
#endif
    RecordingAlerts alerts;
    Alerts::Scope scope{&alerts};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // What earlier pictures had to tell is told first.
        ASSERT_TRUE(PictureDrawing::waitForRenders(renderWaitMilliseconds));
        QCoreApplication::processEvents();
        PictureDrawing::clearCache();
        alerts.clear();
        const Image picture = image(c.bytes);
        const BitmapImageRep &bitmap = std::get<BitmapImageRep>(picture.representations().first());
        const bool later = !bitmap.isQuickToDecode() && !bitmap.isTooLarge();
        QSignalSpy ready(&PictureEvents::shared(), &PictureEvents::picturesReady);
        QImage canvas = whiteCanvas(Size(60, 60));
        const bool peakReset = Memory::resetPeak();
        const Memory before = Memory::now();
        const auto draw = [&] {
            QPainter painter(&canvas);
            DrawingContext context(painter, true);
            return PictureDrawing::drawImage(context, picture, Rect(0, 0, c.side, c.side), c.name);
        };
        // Drawn at once: the placeholder while it decodes on a thread, then
        // the views are told.
        EXPECT_EQ(draw(), c.drawn || later);
        if (later) {
            EXPECT_FALSE(isNear(canvas.pixel(30, 10), c.top));
            ASSERT_TRUE(PictureDrawing::waitForRenders(120000));
            EXPECT_TRUE(ready.count() > 0 || ready.wait(30000));
        }
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(draw(), c.drawn);
        const Memory after = Memory::now();
        // Kept by the program's own count, wherever this runs: the pixels at
        // the size drawn (halved down to it), never the whole decode.
        const qint64 drawnPixels = std::min(qint64(4 * c.side * c.side), qint64(4096 * 4096));
        EXPECT_LE(PictureDrawing::cachedBytes(), drawnPixels * 4);
        QCoreApplication::processEvents();
        if (c.drawn) {
            EXPECT_TRUE(isNear(canvas.pixel(30, 10), c.top));
            EXPECT_TRUE(isNear(canvas.pixel(30, 50), c.bottom));
        }
        // Kept: the pixels at 60 x 60. The smallest photo here holds 12 MB
        // of pixels when decoded whole, the others 48 MB or more. The address
        // checker's allocator keeps large blocks handed back to it, and
        // touches what it hands out: there only what decodes small tells.
        const bool measured = !sanitized || c.peak <= (qint64(24) << 20);
        if (measured)
            EXPECT_LT(after.rss - before.rss, qint64(24) << 20);
        if (peakReset && measured) {
            EXPECT_LT(after.peak - before.rss, c.peak);
        }
        QList<RecordingAlerts::Alert> told;
        for (const RecordingAlerts::Alert &alert : alerts.alerts())
            if (alert.message.contains(QString("“%1”").arg(c.name)))
                told.append(alert);
        ASSERT_EQ(told.size(), c.told ? 1 : 0);
        if (c.told) {
            EXPECT_TRUE(told.front().title == "A picture could not be drawn");
            EXPECT_TRUE(told.front().message.contains(QString::fromUtf8(c.told)))
                << told.front().message.toStdString();
        }
    }
    PictureDrawing::clearCache();
}

} // namespace
