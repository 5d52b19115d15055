#include "support/Image.h"
#include "ImageTestData.h"
#include "PictureTestData.h"
#include "ProcessMemory.h"
#include "TestHelpers.h"
#include "support/Base64.h"
#include "support/ImageRepSupport.h"
#include "support/TWXMLProtocol.h"
#include "support/TWXMLValues.h"

#include <QImageReader>
#include <malloc.h>

using namespace ImageTestData;
using XMLTest::written;

namespace {

std::optional<Image> readImage(const QString &innerXML)
{
    return XMLTest::readFrom(innerXML, &Image::withXMLNode);
}

QString imageXML(const QByteArray &data, const QString &children = {})
{
    return "<NSImage>" + children + "<TIFFRepresentation>" + TWBase64::twBase64String(data) +
           "</TIFFRepresentation></NSImage>";
}

Image pngImage()
{
    std::optional<Image> image = Image::initWithData(encoded("png"));
    EXPECT_TRUE(image.has_value());
    return image.value_or(Image());
}

TEST(Image, ReadsEveryFormatKeepingItsBytes)
{
    for (const char *format : {"png", "jpeg", "tiff", "bmp", "gif"}) {
        SCOPED_TRACE(format);
        const QByteArray bytes = QByteArray(format) == "gif" ? gif() : encoded(format);
        const std::optional<Image> image = Image::initWithData(bytes);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->dataType(), QByteArray(format));
        EXPECT_EQ(image->data(), bytes);
        ASSERT_EQ(image->representations().size(), 1);
        const QImage pixels = image->toQImage();
        EXPECT_EQ(image->size(), QByteArray(format) == "gif" ? Size(1, 1) : Size(3, 2));
        EXPECT_EQ(pixels.width(), int(image->size().width));
        if (QByteArray(format) != "jpeg" && QByteArray(format) != "gif") {
            EXPECT_EQ(pixels.pixel(0, 0), qRgb(255, 0, 0));
            EXPECT_EQ(pixels.pixel(2, 1), qRgb(128, 128, 128));
        }
    }

    // Page descriptions keep their bytes and have no pixels.
    const std::optional<Image> pdfImage = Image::initWithData(pdf());
    ASSERT_TRUE(pdfImage.has_value());
    EXPECT_EQ(pdfImage->dataType(), "pdf");
    EXPECT_EQ(pdfImage->size(), Size(200.5f, 100));
    EXPECT_EQ(std::get<PDFImageRep>(pdfImage->representations().at(0)).PDFRepresentation(), pdf());
    EXPECT_TRUE(pdfImage->toQImage().isNull());
    const std::optional<Image> epsImage = Image::initWithData(eps());
    ASSERT_TRUE(epsImage.has_value());
    EXPECT_EQ(epsImage->size(), Size(100, 50));
    EXPECT_EQ(std::get<EPSImageRep>(epsImage->representations().at(0)).EPSRepresentation(), eps());

    // Formats Qt reads but documents do not carry are not taken.
    for (const QByteArray &bad : {QByteArray("not a picture"), QByteArray(),
                                  QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>")})
        EXPECT_FALSE(Image::initWithData(bad).has_value()) << bad.left(20).constData();
}

TEST(Image, BytesThatDoNotDecodeAreKept)
{
    LogCapture log;
    const QByteArray png = encoded("png");
    const QByteArray truncated = png.left(png.indexOf("IDAT") + 8); // header intact
    std::optional<Image> image = Image::initWithData(truncated);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), Size(3, 2));
    EXPECT_TRUE(image->toQImage().isNull());
    EXPECT_TRUE(image->toQImage().isNull()); // tried once, logged once
    EXPECT_EQ(log.containing("could not be decoded"), 1);
    EXPECT_EQ(readImage(written(*image))->data(), truncated);

    // Huge declared pixels are not decoded at all.
    image = Image::initWithData(pngHeader(200000, 100000));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), Size(200000, 100000));
    EXPECT_TRUE(image->toQImage().isNull());
    EXPECT_TRUE(log.contains(
        "Image of 200000 x 100000 pixels is too large to decode at 200000 x 100000"));
}

TEST(ImageXML, ExactTextAndRoundTrip)
{
    Image image = pngImage();
    image.setBackgroundColor(Color::colorWithCalibratedRed(0.25, 0.5, 0.75, 1));
    image.setCacheDepthMatchesImageDepth(true);
    image.setCacheMode(2);
    image.setCachedSeparately(true);
    image.setDataRetained(true);
    image.setFlipped(true);
    image.setMatchesOnMultipleResolution(false);
    image.setName(QStringLiteral("Bild <1> & \u00c4"));
    image.setPrefersColorMatch(false);
    image.setScalesWhenResized(true);
    image.setSize({30.5f, 20});
    image.setUsesEPSOnResolutionMismatch(true);
    const QString xml = written(image);
    EXPECT_EQ(xml, "<NSImage><backgroundColor>" +
                       written(Color::colorWithCalibratedRed(0.25, 0.5, 0.75, 1)) +
                       "</backgroundColor><cacheDepthMatchesImageDepth>YES"
                       "</cacheDepthMatchesImageDepth><cacheMode>2</cacheMode>"
                       "<isCachedSeparately>YES</isCachedSeparately><isDataRetained>YES"
                       "</isDataRetained><isFlipped>YES</isFlipped><matchesOnMultipleResolution>NO"
                       "</matchesOnMultipleResolution><name>Bild &lt;1&gt; &amp; \u00c4</name>"
                       "<prefersColorMatch>NO</prefersColorMatch><scalesWhenResized>YES"
                       "</scalesWhenResized><size><width>30.500000</width><height>20.000000"
                       "</height></size><TIFFRepresentation>" +
                       TWBase64::twBase64String(encoded("png")) +
                       "</TIFFRepresentation><usesEPSOnResolutionMismatch>YES"
                       "</usesEPSOnResolutionMismatch></NSImage>");
    EXPECT_EQ(readImage(xml), image);
    // A new image has a transparent background and no name.
    const QString plain = written(pngImage());
    EXPECT_TRUE(plain.startsWith("<NSImage><backgroundColor>" +
                                 written(Color::colorWithCalibratedRed(0, 0, 0, 0)) +
                                 "</backgroundColor><cacheDepthMatchesImageDepth>"));
    EXPECT_FALSE(plain.contains("<name>"));
    image.setBackgroundColor(std::nullopt);
    EXPECT_FALSE(written(image).contains("backgroundColor"));
    EXPECT_TRUE(plain.contains("<cacheDepthMatchesImageDepth>NO</cacheDepthMatchesImageDepth>"));
    EXPECT_EQ(readImage(plain), pngImage());

    // The snippet form reads back too.
    image.setBackgroundColor(Color::colorWithCalibratedRed(0.25, 0.5, 0.75, 1));
    EXPECT_EQ(Image::imageFromXMLRepresentation(image.xmlRepresentation()), image);
    for (const char *junk : {"", "<XMLObj>", "<Other/>"})
        EXPECT_FALSE(Image::imageFromXMLRepresentation(junk).has_value()) << junk;
}

// Only the data is needed; flags default as for a new image, anything but
// "YES" is NO, and an unusable size keeps the size of the data.
TEST(ImageXML, MissingAndOddChildren)
{
    const std::optional<Image> bare = readImage(imageXML(encoded("png")));
    EXPECT_EQ(bare, pngImage());
    EXPECT_TRUE(bare->prefersColorMatch());
    EXPECT_TRUE(bare->matchesOnMultipleResolution());
    EXPECT_EQ(bare->backgroundColor(), Color::colorWithCalibratedRed(0, 0, 0, 0));

    const std::optional<Image> flags =
        readImage(imageXML(encoded("png"), "<isFlipped>yes</isFlipped><prefersColorMatch>NO"
                                           "</prefersColorMatch><size><height>7</height></size>"));
    ASSERT_TRUE(flags.has_value());
    EXPECT_FALSE(flags->isFlipped());
    EXPECT_FALSE(flags->prefersColorMatch());
    EXPECT_EQ(flags->size(), Size(3, 7));

    LogCapture log;
    for (const char *size : {"<size><width>1e30</width><height>-4</height></size>",
                             "<size><width>nan</width><height>inf</height></size>"})
        EXPECT_EQ(readImage(imageXML(encoded("png"), size))->size(), Size(3, 2)) << size;
    EXPECT_EQ(log.lines().size(), 4);
}

TEST(ImageXML, DataProblemsGiveNothing)
{
    const std::pair<QString, QStringList> cases[] = {
        {"<NSImage><size><width>3</width></size></NSImage>", {"No referenced data for image"}},
        {imageXML("this is no picture at all"), {"Unable to initialize with read data"}},
        {"<NSImage><TIFFRepresentation>iVBORw0KGgoAB</TIFFRepresentation></NSImage>",
         {"Base64Error: Premature end of Base64 string", "Unable to initialize with read data"}}};
    for (const auto &[xml, lines] : cases) {
        LogCapture log;
        EXPECT_FALSE(readImage(xml));
        EXPECT_EQ(log.lines(), lines);
    }
    EXPECT_FALSE(readImage(""));
}

TEST(ImageXML, ElementRouteWritesRepresentationsButIsNotRead)
{
    Image image = pngImage();
    image.addRepresentation(*PDFImageRep::imageRepWithData(pdf()));
    image.addRepresentation(*EPSImageRep::imageRepWithData(eps()));
    const XMLElement element = image.freshXMLElement();
    QStringList names;
    for (const XMLElement &child : element.elements())
        names.append(child.name());
    EXPECT_EQ(names, QStringList({"backgroundColor", "size", "isFlipped", "NSBitmapImageRep",
                                  "NSPDFImageRep", "NSEPSImageRep"}));
    EXPECT_EQ(element.elementForPath("backgroundColor/NSColor/alphaComponent").floatValue(), 0);
    EXPECT_EQ(element.stringForPath("size/width"), "3.000000");
    EXPECT_EQ(element.stringForPath("isFlipped"), "NO");
    EXPECT_EQ(TWXML::dataWithXMLElement(element.elementForPath("NSPDFImageRep/NSData")), pdf());

    LogCapture log;
    XMLElement holder = XMLElement::create("arrayItem");
    holder.addChild(element.copy());
    EXPECT_FALSE(TWXMLProtocol::readContainerItem(holder).isValid());
    EXPECT_TRUE(log.contains("Object could not be created from XML element: NSImage"));
}

TEST(ImageRep, RepresentationsReadBackThroughTheRegistry)
{
    const BitmapImageRep bitmap = *BitmapImageRep::imageRepWithData(encoded("png"));
    for (const QVariant &rep :
         {QVariant::fromValue(bitmap), QVariant::fromValue(*PDFImageRep::imageRepWithData(pdf())),
          QVariant::fromValue(*EPSImageRep::imageRepWithData(eps()))})
        EXPECT_EQ(TWXMLProtocol::objectWithXMLElement(TWXMLProtocol::freshXMLElement(rep)), rep);

    // A bitmap element holding a PDF, or no data at all, gives nothing.
    LogCapture log;
    XMLElement wrong = XMLElement::create("NSBitmapImageRep");
    wrong.addChild(TWXML::dataFreshXMLElement(pdf()));
    EXPECT_FALSE(BitmapImageRep::objectWithXMLElement(wrong).has_value());
    EXPECT_FALSE(EPSImageRep::objectWithXMLElement(XMLElement::create("NSEPSImageRep")));

    // Other bitmaps give their TIFF; TIFF bytes are given as they are.
    QImage tiff;
    ASSERT_TRUE(tiff.loadFromData(bitmap.TIFFRepresentation(), "tiff"));
    EXPECT_EQ(tiff.pixel(2, 0), qRgb(0, 0, 255));
    EXPECT_EQ(BitmapImageRep::imageRepWithData(encoded("tiff"))->TIFFRepresentation(),
              encoded("tiff"));
}

// Pictures cut at each place their structure can end, and with data after
// their end: each is told cut short from its structure alone exactly when
// its reader cannot make a picture of it. One declaring 8,000 x 8,000
// pixels is told without a decoding.
TEST(ImageRepSupport, CutShortIsToldFromItsStructureAsItsReaderTellsIt)
{
    using namespace PictureTestData;
    QImage noise(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            noise.setPixel(x, y, qRgb(x * 4, y * 5, (x ^ y) * 4));
    const QByteArray gif = canvasGIF(QSize(50, 40));
    const QByteArray png = encoded("png", noise);
    const QByteArray jpeg = encoded("jpeg", noise);
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        ASSERT_TRUE(writer.write(noise));
    }
    // Inside a table of codes that comes after the first scan.
    const qsizetype laterTable =
        progressive.indexOf("\xFF\xC4", progressive.indexOf("\xFF\xDA")) + 6;
    const QByteArray interlaced = interlacedPNG(QSize(40, 30), qRgb(0, 0, 255));
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool cut;
    };
    const Case cases[] = {
        {"gif", gif, false},
        {"gif without its trailer", gif.chopped(1), false},
        {"gif ending in its last pixels", gif.chopped(2), false},
        {"gif ending before its pixels", gif.chopped(4), true},
        {"gif ending in its frame's header", gif.left(25), true},
        {"gif of its screen alone", gif.left(13), true},
        {"gif with data after its end", gif + QByteArray(2000, 'x'), false},
        {"png", png, false},
        {"png without its end", png.chopped(12), true},
        {"png whose end lacks its checksum", png.chopped(4), false},
        {"png ending in its pixels", png.left(png.size() / 2), true},
        {"png with data after its end", png + QByteArray(3000, 'j'), false},
        {"interlaced png without its end", interlaced.chopped(12), true},
        {"jpeg", jpeg, false},
        {"jpeg without its end", jpeg.chopped(2), false},
        {"jpeg ending in its pixels", jpeg.left((jpeg.indexOf("\xFF\xDA") + jpeg.size()) / 2),
         false},
        {"jpeg ending before its scan", jpeg.left(200), true},
        {"progressive jpeg ending in a later table", progressive.left(laterTable), true},
        {"progressive jpeg ending in a later scan", progressive.chopped(40), false},
        {"bmp", encoded("bmp", noise).left(100), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImageRepSupport::isCutShort(c.bytes), c.cut);
        QBuffer buffer;
        buffer.setData(c.bytes);
        buffer.open(QIODevice::ReadOnly);
        if (!c.bytes.startsWith("BM"))
            EXPECT_EQ(QImageReader(&buffer).read().isNull(), c.cut);
    }
    const qint64 decoded = BitmapImageRep::decodedBytesSoFar();
    EXPECT_FALSE(ImageRepSupport::isCutShort(canvasGIF(QSize(8000, 8000)).chopped(1)));
    EXPECT_TRUE(ImageRepSupport::isCutShort(interlacedPNG(QSize(2000, 2000), 0).chopped(12)));
    EXPECT_EQ(BitmapImageRep::decodedBytesSoFar(), decoded);
}

// Bitmaps of every kind, some shaped to cost much from few bytes, decoded at
// the size they are drawn: each decodes within the one bound a decoding has,
// its peak within what it is counted to take, or is too large and decodes
// nothing; nothing is kept once decoded.
TEST(BitmapImageRep, EveryKindDecodesWithinOneBoundAndKeepsNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    const bool sanitized = true;
#else
    const bool sanitized = false;
#endif
    using namespace PictureTestData;
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(Qt::red);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QSize pixels;
        bool tooLarge, decodes;
        QRgb colour = qRgb(255, 0, 0);
        bool quick = false; // decoded on the window's thread
    };
    const Case cases[] = {
        {"png", encoded("png", photo), QSize(400, 300), false, true, qRgb(255, 0, 0), true},
        {"jpeg", encoded("jpeg", photo), QSize(400, 300), false, true, qRgb(255, 0, 0), true},
        {"tiff", encoded("tiff", photo), QSize(400, 300), false, true, qRgb(255, 0, 0), true},
        {"bmp", encoded("bmp", photo), QSize(400, 300), false, true, qRgb(255, 0, 0), true},
        {"gif", gif(), QSize(1, 1), false, true, qRgb(255, 255, 255), true},
        // The screen a GIF declares is what it decodes to, whatever its frame.
        {"canvas gif", canvasGIF(QSize(8000, 8000)), QSize(8000, 8000), false, true},
        // Decoded in the BMP's own format, a byte a pixel, scaled a band at a time.
        {"run-length bmp", rleBMP(QSize(8000, 8000)), QSize(8000, 8000), false, true},
        // As large as any picture, and the strip libtiff holds besides.
        {"deflated tiff", deflatedTIFF(QSize(8190, 8190)), QSize(8190, 8190), true, false},
        // More pixels than Qt reads: still a BMP, by its header.
        {"vast bmp", rleBMP(QSize(20000, 20000)), QSize(20000, 20000), true, false},
        {"damaged gif", damagedGIF(QSize(3000, 3000)), QSize(3000, 3000), false, false},
        // Its profile shows red as blue.
        {"spread profile", withChunks(encoded("png", photo), spreadProfileChunk(7990000)),
         QSize(400, 300), false, true, qRgb(0, 0, 255)},
        // A maker's tag of 7.9 MB before the colours: read, not kept.
        {"fat-tag profile", withChunks(encoded("png", photo), fatTagProfileChunk(7900000)),
         QSize(400, 300), false, true, qRgb(0, 0, 255)},
        // Its reader keeps what the frame covers besides the screen: twice
        // the pixels of an 8,000 x 8,000 screen are more than a picture may.
        {"restoring gif", restoringGIF(QSize(8000, 8000)), QSize(8000, 8000), true, false},
        // Its reader clears the screen where it keeps what the frame covers.
        {"small restoring gif", restoringGIF(QSize(4000, 4000)), QSize(4000, 4000), false, true,
         qRgba(0, 0, 0, 0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<BitmapImageRep> rep = BitmapImageRep::imageRepWithData(c.bytes);
        ASSERT_TRUE(rep);
        EXPECT_EQ(rep->pixelSize(), c.pixels);
        EXPECT_EQ(rep->isTooLarge(), c.tooLarge);
        EXPECT_EQ(rep->isQuickToDecode(), c.quick);
        const qint64 counted = rep->decodingBytes(QSize(60, 45));
        EXPECT_EQ(counted > BitmapImageRep::maxDecodingBytes, c.tooLarge);
        malloc_trim(0);
        const bool peakReset = Memory::resetPeak();
        const Memory before = Memory::now();
        {
            const QImage drawn = rep->imageScaledTo(QSize(60, 45));
            EXPECT_EQ(drawn.isNull(), !c.decodes);
            if (!drawn.isNull()) {
                EXPECT_EQ(drawn.size(), QSize(60, 45));
                EXPECT_TRUE(isNear(drawn.pixel(30, 20), c.colour)) << std::hex << drawn.pixel(30, 20);
            }
        }
        const Memory after = Memory::now();
        // What the picture keeps, by its own count, wherever this runs: a
        // profile's colours, never its maker's tags or padding.
        EXPECT_LT(rep->keptBytes(), 16 * 1024);
        // The decoder's own, counted, with a little slack for the allocator.
        // The address checker's allocator keeps large blocks it was handed
        // back and touches what it hands out: there only small ones tell.
        if (peakReset && (!sanitized || counted < (qint64(16) << 20)))
            EXPECT_LT(after.peak - before.rss, counted + (qint64(16) << 20));
        if (!sanitized || counted < (qint64(16) << 20))
            EXPECT_LT(after.rss - before.rss, qint64(16) << 20);
    }
}

} // namespace
