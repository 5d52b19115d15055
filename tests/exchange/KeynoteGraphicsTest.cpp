/*
 * Tests how map graphics are written into a Keynote presentation's XML. Each test or case calls
 * makeSlide, which builds a fresh Presentation from a template and finds the map slide's
 * foreground drawables group and its anonymous styles node. write then hands a graphic to the
 * exporter together with the picture made from it, and values and count query the result with
 * XPath relative to those nodes. Because presentation, slide, group and anon are replaced by every
 * makeSlide, it must run before any write or query, and nodes from an earlier slide must not be
 * reused.
 */
#include "KeynoteTestSupport.h"
#include "graphics/TWFlexiBranch.h"
#include "graphics/TWFlexiBranchTransformedCharacter.h"
#include "graphics/TWLine.h"
#include "graphics/TWRectangle.h"
#include "graphics/TWTextArea.h"
#include "graphics/TWTitleConnection.h"
#include "model/TWMapsDoc.h"
#include "platform/CFormat.h"
#include "support/BezierPath.h"
#include "support/BitmapImageRep.h"
#include "support/Image.h"
#include "support/Shadow.h"
#include "support/TWImageEncryption.h"
#include "HostilePictures.h"
#include "PictureTestData.h"
#include "platform/RecordingAlerts.h"
#include "render/PictureDrawing.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

using namespace KeynoteTest;

namespace {

const TWKeynoteTemplates::Template &templateOfVersion(int version)
{
    // Version 2 takes the template at index 1; every other version takes the one at index 3.
    return TWKeynoteTemplates::templates()[version == 2 ? 1 : 3];
}

QByteArray imageBytes(int w, int h, const char *format)
{
    // A solid red image encoded in `format` through an in-memory buffer; if the format cannot be
    // written, the returned bytes stay empty.
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray pngBytes(int w, int h)
{
    return imageBytes(w, h, "PNG");
}

// Its bounding box of 20 by 10 is the size the picture test expects for every case that carries
// these bytes.
const QByteArray kEPS = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\n"
                        "1 0 0 setrgbcolor 0 0 20 10 rectfill\nshowpage\n%%EOF\n";

// A title connection whose path carries a dash of its own.
class DashedTitle : public TWTitleConnection
{
public:
    // Returns the test's own path, so a case sets the dash directly on it; the width is fixed at
    // 2, which the dash is measured against.
    std::shared_ptr<BezierPath> bezierPath() override { return path; }
    float strokeWidth() const override { return 2; }
    std::shared_ptr<BezierPath> path = std::make_shared<BezierPath>();
};

} // namespace

class KeynoteGraphics : public KeynoteFixture
{
protected:
    // A map slide of the version: its shapes group and anonymous styles.
    void makeSlide(int version)
    {
        // Replacing the presentation drops the previous case's nodes. A failed ASSERT below only
        // returns from this helper, so the caller goes on with null nodes.
        presentation = std::make_unique<Presentation>(templateOfVersion(version));
        slide = mapSlide(*presentation, version);
        // The drawables of the layer whose type string is the foreground layer; value(0) gives
        // null where nothing matched.
        group = presentation
                    ->nodes(".//sf:layer[sf:type/sf:string/@sfa:string='BGSlideForegroundLayer']/"
                            "sf:drawables",
                            slide)
                    .value(0);
        anon = presentation->nodes(".//sf:anon-styles", slide).value(0);
        ASSERT_NE(group, nullptr);
        ASSERT_NE(anon, nullptr);
    }
    void write(TWGraphic &graphic, int version, float zoom = 1, float dx = 0, float dy = 0)
    {
        // Positions are scaled by `zoom` and then shifted by dx and dy: x 10 at zoom 0.5 with dx
        // 30 is written as 35.
        exporter.insertGraphicInstructions(graphic, group, anon, zoom, dx, dy, version,
                                           KeynoteExportController::pictureOfGraphic(graphic));
    }
    QStringList values(const QString &query, xmlNodePtr context) const
    {
        return presentation->values(query, context);
    }

    std::unique_ptr<Presentation> presentation;
    xmlNodePtr slide = nullptr, group = nullptr, anon = nullptr;
};

TEST_F(KeynoteGraphics, PicturesAreNamedAndFilledByTheirDecodedType)
{
    struct Case
    {
        QString file;
        QByteArray data;
        int version;
        // The package name is the file's base name, the graphic number 42 and the extension of the
        // decoded type, so "photo.eps" becomes "photo42tiff".
        QString packageName; // empty: no picture can be made
        // Pages the two asks for the picture render: once, whether it draws
        // or fails; a failure is not rendered again.
        int renders = 0;
    };
    // "plain.twpng" carries unenciphered bytes under an enciphered extension and yields no
    // picture; ".twlpng" keeps its own extension in the name.
    const QList<Case> cases{
        {"Pictures/photo.png", pngBytes(8, 6), 3, "photo42png"},
        {"photo.png", pngBytes(8, 6), 2, "photo42png"},
        {"photo.eps", kEPS, 3, "photo42tiff", 1},
        {"Logo.EPS", kEPS, 2, "Logo42tiff"},
        {"map.tweps", TWImageEncryption::encryptedData(kEPS), 3, "map42tiff"},
        {"icon.twpng", TWImageEncryption::encryptedData(pngBytes(4, 4)), 3, "icon42png"},
        {"icon.twjpg", TWImageEncryption::encryptedData(imageBytes(4, 4, "JPEG")), 3, "icon42jpg"},
        {"plain.twpng", pngBytes(4, 4), 3, ""},
        {"icon.twlpng", pngBytes(4, 4), 3, "icon42twlpng"},
        {"broken.png", "not a picture", 3, ""},
        // Stored as their bytes, never decoded: a screen of 8,000² in 36 bytes,
        // and one past what the program decodes at all.
        {"huge.gif", PictureTestData::canvasGIF(QSize(8000, 8000)), 3, "huge42gif"},
        {"vast.gif", PictureTestData::canvasGIF(QSize(65000, 65000)), 3, ""},
        {"chart.pdf", PictureTestData::pdfPicture(), 3, "chart42pdf", 1},
        {"broken.pdf", "%PDF-1.4\n1 0 obj << /MediaBox [0 0 40 20] >>\ngarbage", 3, "", 1},
    };
    // Starts with an empty cache so the render counts and the single alert below come from this
    // test alone.
    PictureDrawing::clearCache();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString() + " v" + std::to_string(c.version));
        makeSlide(c.version);
        TWGraphic &graphic = *root->mainGraphic();
        // The number 42 appears in every expected package name and style ID.
        graphic.setGraphicNumber(42);
        graphic.setImageFilename(c.file);
        // Stores the case's bytes in the document under the picture's file name.
        document->setObjectInCachedData(c.data, c.file);

        // Read before the ask, so the differences below count only this case's work; no case may
        // decode any bitmap bytes.
        const int rendersBefore = PictureDrawing::pageRendersStarted();
        const qint64 decoded = BitmapImageRep::decodedBytesSoFar();
        const auto picture = KeynoteExportController::pictureOfGraphic(graphic);
        // Even a picture that cannot be made returns an object here; its failure shows in the
        // written fill and the log.
        ASSERT_TRUE(picture);
        LogCapture log;
        write(graphic, c.version);
        EXPECT_EQ(PictureDrawing::pageRendersStarted() - rendersBefore, c.renders);
        EXPECT_EQ(BitmapImageRep::decodedBytesSoFar(), decoded) << "a bitmap was decoded";
        const QString fill = "sf:graphic-style[@sfa:ID='TWGraphicStyle-42']/sf:property-map/"
                             "sf:fill/";
        // With no picture the fill is written as sf:null, and the log names the file.
        if (c.packageName.isEmpty()) {
            EXPECT_EQ(presentation->count(fill + "sf:null", anon), 1);
            EXPECT_TRUE(log.lines().contains("Error loading image " + c.file))
                << log.lines().join('|').toStdString();
            continue;
        }
        EXPECT_EQ(picture->packageName, c.packageName);
        // The display name drops any folder: "Pictures/photo.png" becomes "photo.png".
        EXPECT_EQ(picture->displayName, c.file.section('/', -1));
        const QString textured = fill + "sf:textured-fill[@sfa:ID='TWTexturedImageFill-42']"
                                        "[@sf:technique='stretch']/";
        // Version 3 wraps the image in a filtered-image's unfiltered element and adds an extent
        // rectangle; version 2 writes sf:image directly.
        const QString image =
            c.version == 3 ? textured + "sf:filtered-image/sf:unfiltered/" : textured + "sf:image/";
        EXPECT_EQ(values(image + "sf:data/@sf:path", anon), QStringList{c.packageName});
        EXPECT_EQ(values(image + "sf:data/@sf:displayname", anon),
                  QStringList{c.file.section('/', -1)});
        // The size is that of the bytes stored under the name.
        EXPECT_EQ(values(image + "sf:data/@sf:size", anon),
                  QStringList{QString::number(picture->data.size())});
        EXPECT_FALSE(picture->data.isEmpty());
        // The picture's size in points: the EPS bounding box, the bitmap's
        // pixels at its resolution.
        const bool enciphered =
            c.file.endsWith(".twpng") || c.file.endsWith(".twjpg") || c.file.endsWith(".tweps");
        const QByteArray plain = enciphered ? TWImageEncryption::decryptedData(c.data) : c.data;
        // This decode of the expected size comes after the decoded-bytes check, so it cannot
        // affect that check.
        const Size size = plain == kEPS ? Size(20, 10) : Image::initWithData(plain)->size();
        EXPECT_EQ(values(image + "sf:size/@sfa:w", anon), QStringList{CFormat::f(size.width)});
        EXPECT_EQ(values(image + "sf:size/@sfa:h", anon), QStringList{CFormat::f(size.height)});
        EXPECT_EQ(picture->size, size);
        EXPECT_EQ(presentation->count(textured + "sf:extent/sfa:rect", anon),
                  c.version == 3 ? 1 : 0);
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('|').toStdString();
        // TIFF data begins with a byte-order mark, "II*" for little-endian or "MM" for big-endian.
        if (c.packageName.endsWith("tiff")) {
            EXPECT_TRUE(picture->data.startsWith("II*") || picture->data.startsWith("MM"));
        }
    }
    // The page that failed is told once, by its name, however often asked.
    RecordingAlerts alerts;
    // The recorder is installed only after every write, so the one expected alert must arrive
    // through the queued events delivered here.
    const Alerts::Scope scope{&alerts};
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_TRUE(alerts.alerts().front().message.contains("“broken.pdf”"));
    // Leaves the cache empty for the tests that follow.
    PictureDrawing::clearCache();
}

TEST_F(KeynoteGraphics, StrokesWriteTheirDashInLineWidths)
{
    struct Case
    {
        const char *what;
        int style;
        float width;
        // Empty means the title path has no dash of its own.
        QList<float> ownDash; // the title connection's
        QString type;
        QStringList elements;
    };
    // The title cases take their dash from the path, not the stroke style: style 3 with an
    // undashed path is written solid, and a dash of 6,2 at width 2 becomes 3,1 in line widths.
    const QList<Case> cases{
        {"solid", 1, 2, {}, "solid", {}},
        {"style 3", 3, 2, {}, "pattern", {"3.000000", "2.000000"}},
        {"style 4 at width 0.5",
         4,
         0.5f,
         {},
         "pattern",
         {"3.000000", "2.000000", "1.000000", "2.000000"}},
        {"title connection", 1, 2, {6, 2}, "pattern", {"3.000000", "1.000000"}},
        {"title connection without dash", 3, 2, {}, "solid", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeSlide(3);
        std::shared_ptr<TWGraphic> graphic;
        // Cases are told apart by the "title" prefix of their description.
        if (QString(c.what).startsWith("title")) {
            auto title = TWGraphic::make<DashedTitle>(Rect(0, 0, 50, 20));
            title->path->moveToPoint({0, 0});
            title->path->lineToPoint({50, 20});
            title->path->setLineDash(c.ownDash, 0);
            graphic = title;
        } else {
            graphic = TWGraphic::make<TWRectangle>(Rect(0, 0, 50, 20));
            graphic->setStrokeWidth(c.width);
        }
        graphic->setStrokeStyle(c.style);
        graphic->setDrawsStroke(true);
        // Written at zoom 0.5, so the stroke width is halved: the title's width of 2 is written as
        // 1.
        write(*graphic, 3, 0.5f);
        const QString g = QString::number(graphic->graphicNumber());
        // The stroke is found only if it carries its numbered ID, butt caps and miter joins.
        const QString stroke = "sf:graphic-style/sf:property-map/sf:stroke/sf:stroke[@sfa:ID="
                               "'TWStroke-" +
                               g + "'][@sf:cap='butt'][@sf:join='miter']/";
        EXPECT_EQ(values(stroke + "../sf:stroke/@sf:width", anon),
                  QStringList{CFormat::f(graphic->strokeWidth() * 0.5f)});
        EXPECT_EQ(values(stroke + "sf:pattern/@sf:type", anon), QStringList{c.type});
        EXPECT_EQ(values(stroke + "sf:pattern/@sfa:ID", anon), QStringList{"TWStrokePattern-" + g});
        EXPECT_EQ(values(stroke + "sf:pattern/sf:pattern/sf:element/@sf:val", anon), c.elements);
        // Exactly one inner pattern and one colour are written, solid strokes included.
        EXPECT_EQ(presentation->count(stroke + "sf:pattern/sf:pattern", anon), 1);
        EXPECT_EQ(presentation->count(stroke + "sf:color", anon), 1);
        // Converting the dash to line widths for the export must leave the graphic's own path as
        // it was.
        if (auto *title = dynamic_cast<DashedTitle *>(graphic.get())) {
            // The graphic's own path keeps its dash.
            EXPECT_EQ(title->path->lineDashPattern(), c.ownDash);
        }
    }
}

TEST_F(KeynoteGraphics, OutlinesBecomeFlattenedBezierShapes)
{
    struct Case
    {
        const char *what;
        Rect bounds;
        float zoom, dx, dy;
        QString x, y, w, h;
    };
    // For "plain": x 10×0.5+30 = 35, y 20×0.5+40 = 50, width 100×0.5 = 50 and height 50×0.5 = 25.
    // An empty h lets the flat case pass at either height.
    const QList<Case> cases{
        {"plain", Rect(10, 20, 100, 50), 0.5f, 30, 40, "35.000000000000000", "50.000000000000000",
         "50.000000000000000", "25.000000000000000"},
        // Lifted off the top edge by less than 1e-4, or written 1 high.
        {"flat", Rect(10, 20, 100, 0), 1, 0, 0, "10.000000000000000", "20.000000000000000",
         "100.000000000000000", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeSlide(3);
        auto graphic = TWGraphic::make<TWRectangle>(c.bounds);
        graphic->setBounds(c.bounds);
        if (c.bounds.height() == 0) {
            // A horizontal outline on its own top edge.
            BezierPath path;
            path.moveToPoint({10, 20});
            path.lineToPoint({60, 20});
            path.lineToPoint({110, 20});
            graphic->setCachedBezierPath(std::make_shared<BezierPath>(path));
        }
        write(*graphic, 3, c.zoom, c.dx, c.dy);
        const QString g = QString::number(graphic->graphicNumber());
        xmlNodePtr shape =
            presentation->nodes("sf:shape[@sfa:ID='TWShapeInfo-" + g + "']", group).value(0);
        ASSERT_NE(shape, nullptr);
        const QString geometry = "sf:geometry[@sfa:ID='TWAffineGeometry-" + g + "']/";
        EXPECT_EQ(values(geometry + "sf:position/@sfa:x", shape), QStringList{c.x});
        EXPECT_EQ(values(geometry + "sf:position/@sfa:y", shape), QStringList{c.y});
        // The natural size and the size must agree.
        for (const char *size : {"sf:naturalSize", "sf:size"}) {
            EXPECT_EQ(values(geometry + size + "/@sfa:w", shape), QStringList{c.w});
            const QString h = values(geometry + size + "/@sfa:h", shape).value(0);
            if (c.h.isEmpty())
                EXPECT_TRUE(h == "1.000000000000000" || h.toDouble() < 1e-4) << h.toStdString();
            else
                EXPECT_EQ(h, c.h);
        }
        EXPECT_EQ(values("sf:style/sf:graphic-style-ref/@sfa:IDREF", shape),
                  QStringList{"TWGraphicStyle-" + g});
        const QString bezier = "sf:path/sf:bezier-path[@sfa:ID='TWBezierPathSource-" + g +
                               "']/sf:bezier[@sfa:ID='TWBezierPath-" + g + "']";
        EXPECT_EQ(values(bezier + "/@sfa:version", shape), QStringList{"524"});
        const QString path = values(bezier + "/@sfa:path", shape).value(0);
        // The path is relative to the shape's position, so it starts at the origin.
        ASSERT_TRUE(path.startsWith(" M 0.000000000000000 ")) << path.toStdString();
        EXPECT_FALSE(path.contains(" C ")) << "curves are flattened";
        // No line lies exactly on the top edge.
        const QStringList tokens = path.split(' ', Qt::SkipEmptyParts);
        for (int i = 0; i + 2 < tokens.size(); ++i) {
            if (tokens[i] != "L")
                continue;
            const double y = tokens[i + 2].toDouble();
            // Points may be lifted off the top edge, but never above it.
            EXPECT_GT(y, -1e-12);
            if (y < 1e-3) {
                EXPECT_LT(y, 1e-4); // at most 999e-7 in single precision
            }
        }
    }
}

TEST_F(KeynoteGraphics, WhatAGraphicDrawsDecidesWhatIsWritten)
{
    makeSlide(3);
    // Nothing stroked, filled or pictured: nothing at all.
    auto bare = TWGraphic::make<TWRectangle>(Rect(0, 0, 10, 10));
    bare->setDrawsStroke(false);
    bare->setDrawsFill(false);
    // A graphic that neither strokes nor fills adds no style and no shape.
    const int stylesBefore = presentation->count("*", anon);
    write(*bare, 3);
    EXPECT_EQ(presentation->count("*", anon), stylesBefore);
    EXPECT_EQ(presentation->count("*", group), 0);

    // A filled shape with a shadow.
    auto filled = TWGraphic::make<TWRectangle>(Rect(0, 0, 10, 10));
    filled->setDrawsStroke(false);
    filled->setInheritsFill(false);
    filled->setFillColor(Color::colorWithCalibratedRed(0.25, 0.5, 1, 0.5));
    filled->setInheritsShadow(false);
    filled->setShadow(Shadow(Size(3, -4), 2, Color::colorWithDeviceRed(0, 0, 0, 0.25)));
    filled->setDrawsShadow(true);
    // At zoom 2 the shadow offset (3, −4), of length 5, is written as 10, its radius 2 as 4, and
    // its angle atan2(4, 3) as 53.130102 degrees.
    write(*filled, 3, 2);
    const QString g = QString::number(filled->graphicNumber());
    const QString map = "sf:graphic-style[@sfa:ID='TWGraphicStyle-" + g +
                        "'][@sf:parent-ident='shapeStyleID']/sf:property-map/";
    EXPECT_EQ(values(map + "sf:fill/sf:color/@xsi:type", anon),
              QStringList{"sfa:calibrated-rgb-color-type"});
    // The fill colour keeps its own alpha of 0.5.
    EXPECT_EQ(values(map + "sf:fill/sf:color/@sfa:a", anon), QStringList{"0.500000"});
    // A stroke that is not drawn is still written, as sf:null.
    EXPECT_EQ(presentation->count(map + "sf:stroke/sf:null", anon), 1);
    const QString shadow = map + "sf:shadow/sf:shadow[@sfa:ID='TWShadow-" + g + "']/";
    EXPECT_EQ(values(shadow + "@sf:offset", anon), QStringList{"10.000000"});
    EXPECT_EQ(values(shadow + "@sf:radius", anon), QStringList{"4.000000"});
    // The opacity comes from the shadow colour's alpha, 0.25, and the colour itself is written
    // opaque.
    EXPECT_EQ(values(shadow + "@sf:opacity", anon), QStringList{"0.250000"});
    EXPECT_EQ(values(shadow + "@sf:angle", anon), QStringList{"53.130102"});
    EXPECT_EQ(values(shadow + "sf:color/@sfa:a", anon), QStringList{"1"});

    // A text area always writes its style and its text box.
    const TWMapBranch &branch = *root;
    // The root branch's label; with its stroke and fill off it still gets a style and a text box.
    TWTextArea &label = *branch.enclosedTextArea();
    label.setDrawsStroke(false);
    label.setDrawsFill(false);
    write(label, 3, 2, 5, 7);
    const QString t = QString::number(label.graphicNumber());
    EXPECT_EQ(values("sf:graphic-style[@sfa:ID='TWGraphicStyle-" + t + "']/@sf:parent-ident", anon),
              QStringList{"textboxStyleID"});
    // The style keeps its textbox parent but carries no properties of its own.
    EXPECT_EQ(presentation->count(
                  "sf:graphic-style[@sfa:ID='TWGraphicStyle-" + t + "']/sf:property-map/*", anon),
              0);
    xmlNodePtr box =
        presentation->nodes("sf:shape[@sfa:ID='TWShapeInfo-" + t + "']", group).value(0);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(values("@can-autosize-v", box), QStringList{"true"});
    // The box's path is a fixed 100 by 100 square; its real size lives in the geometry.
    EXPECT_EQ(values("sf:path/sf:bezier-path/sf:bezier/@sfa:path", box),
              QStringList{"M 0 0 L 100 0 L 100 100 L 0 100 Z M 0 0"});
    const Rect b = label.bounds();
    // Scaled by the zoom of 2 and shifted by dx 5, as for any other graphic.
    EXPECT_EQ(values("sf:geometry/sf:position/@sfa:x", box),
              QStringList{CFormat::f(b.x() * 2 + 5)});
    EXPECT_EQ(values("sf:geometry/sf:size/@sfa:w", box), QStringList{CFormat::f(b.width() * 2)});
    // The single span holds the label's text.
    EXPECT_EQ(values("sf:text[@sfa:ID='TWFrame-" + t + "']/sf:text-storage[@sfa:ID='TWStorage-" +
                         t + "'][@sf:kind='textbox']/sf:text-body/sf:layout/sf:p/sf:span",
                     box),
              QStringList{"root"});
    // Every ID the writes created must pass the presentation's own ID check.
    EXPECT_TRUE(presentation->idProblems().isEmpty())
        << presentation->idProblems().join(", ").toStdString();
}

TEST_F(KeynoteGraphics, LinesBecomeLinesWithHeadAndTail)
{
    struct Case
    {
        Rect bounds;
        float zoom, dx, dy;
        QString headX, headY, tailX, tailY, width;
    };
    // For the first line: head (10×0.5+30, (20+14)×0.5+40) = (35, 57), tail x 110×0.5+30 = 85,
    // width 50. The line lies along the bottom edge of its bounds, and a zero-width line has head
    // and tail together.
    const QList<Case> cases{
        {Rect(10, 20, 100, 14), 0.5f, 30, 40, "35.000000", "57.000000", "85.000000", "57.000000",
         "50.000000"},
        {Rect(10, 20, 0, 14), 1, 0, 0, "10.000000", "34.000000", "10.000000", "34.000000",
         "0.000000"},
    };
    for (const Case &c : cases) {
        makeSlide(3);
        auto line = TWGraphic::make<TWLine>(c.bounds);
        line->setBounds(c.bounds);
        write(*line, 3, c.zoom, c.dx, c.dy);
        const QString g = QString::number(line->graphicNumber());
        xmlNodePtr element =
            presentation->nodes("sf:line[@sfa:ID='TWLineInfo-" + g + "']", group).value(0);
        ASSERT_NE(element, nullptr);
        // A line is written as an sf:line, never as a shape.
        EXPECT_EQ(presentation->count("sf:shape", group), 0);
        const QString geometry =
            "sf:geometry[@sfa:ID='TWAffineGeometry-" + g + "'][@sf:sizesLocked='true']/";
        for (const char *size : {"sf:naturalSize", "sf:size"}) {
            EXPECT_EQ(values(geometry + size + "/@sfa:w", element), QStringList{c.width});
            // The height is written as zero whatever the bounds' height.
            EXPECT_EQ(values(geometry + size + "/@sfa:h", element), QStringList{"0.000000"});
        }
        EXPECT_EQ(values(geometry + "sf:position/@sfa:x", element), QStringList{c.headX});
        EXPECT_EQ(values("sf:head/@sfa:x", element), QStringList{c.headX});
        EXPECT_EQ(values("sf:head/@sfa:y", element), QStringList{c.headY});
        EXPECT_EQ(values("sf:tail/@sfa:x", element), QStringList{c.tailX});
        EXPECT_EQ(values("sf:tail/@sfa:y", element), QStringList{c.tailY});
        EXPECT_EQ(values("sf:style/sf:graphic-style-ref/@sfa:IDREF", element),
                  QStringList{"TWGraphicStyle-" + g});
        EXPECT_TRUE(presentation->idProblems().isEmpty());
    }
}

TEST_F(KeynoteGraphics, EnclosedPicturesTakeTheirShapesOutline)
{
    struct Case
    {
        const char *what;
        std::shared_ptr<TWGraphic> main;
        QString w, h; // of the picture's written shape
    };
    const Rect shape(500, 100, 80, 30);
    // Over a rectangle the picture's shape takes the rectangle's 80 by 30; over a line it keeps
    // the picture's own 20 by 10.
    const QList<Case> cases{
        {"rectangle", TWGraphic::make<TWRectangle>(shape), "80.000000000000000",
         "30.000000000000000"},
        {"line", TWGraphic::make<TWLine>(shape), "20.000000000000000", "10.000000000000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        makeSlide(3);
        auto branch = TWMapBranch::createWithGraphic(c.main, root.get(), map.get());
        auto picture = TWGraphic::createWithBounds(Rect(510, 105, 20, 10));
        // The picture and its branch point to each other before the outline is asked for; the two
        // ASSERTs check both links.
        picture->setPrimitiveBranch(branch.get());
        branch->setEnclosedImage(picture);
        ASSERT_EQ(branch->enclosedImage(), picture);
        ASSERT_EQ(picture->branch(), branch.get());
        exporter.insertOutlineShape(*picture, group, 1, 0, 0, "style");
        const QString geometry = "sf:shape[@sfa:ID='TWShapeInfo-" +
                                 QString::number(picture->graphicNumber()) + "']/sf:geometry/";
        EXPECT_EQ(values(geometry + "sf:size/@sfa:w", group), QStringList{c.w});
        EXPECT_EQ(values(geometry + "sf:size/@sfa:h", group), QStringList{c.h});
        // Removing the branch keeps the next case's root free of this one.
        root->removeChild(branch);
    }
}

TEST_F(KeynoteGraphics, FlexiTextIsOneTurnedBoxPerCharacter)
{
    auto branch = TWMapBranch::createWithGraphic(
        TWGraphic::make<TWFlexiBranch>(Rect(40, 60, 300, 30)), root.get(), map.get());
    auto flexi = std::static_pointer_cast<TWFlexiBranch>(branch->mainGraphic());
    TWTextArea &label = *branch->enclosedTextArea();
    label.setBounds(Rect(43, 70, 294, 20));
    // Lays out the flexi branch's points before the label gets its text.
    flexi->initializePoints();
    label.setText(AttributedString("Arc"));
    settle();
    ASSERT_TRUE(label.shouldDrawFlexiText());
    // With the cache emptied, the characters checked below must be laid out by the export itself.
    label.removeAllCachedFlexiCharacters();

    makeSlide(3);
    const float zoom = 0.5f, dx = 7, dy = 9;
    exporter.insertTextBoxes(label, group, zoom, dx, dy, "style");
    // The characters were laid out for the export.
    const auto &characters = label.cachedFlexiCharacters();
    ASSERT_EQ(characters.size(), 3u);
    const QString g = QString::number(label.graphicNumber());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto &c = *characters[size_t(i)];
        // Each character's IDs carry the label's number and the character's index, as in "7-0".
        const QString n = g + '-' + QString::number(i);
        xmlNodePtr shape =
            presentation->nodes("sf:shape[@sfa:ID='TWShapeInfo-" + n + "']", group).value(0);
        ASSERT_NE(shape, nullptr);
        // The angle is in radians; s and k are the absolute sine and cosine used for the turned
        // box's extent.
        const float a = c.angle(), s = std::fabs(std::sin(a)), k = std::fabs(std::cos(a));
        const Size size = c.size();
        const QString geometry = "sf:geometry[@sfa:ID='TWAffineGeometry-" + n + "']/";
        // Written in degrees: radians times 57.2957795.
        EXPECT_EQ(values(geometry + "@sf:angle", shape), QStringList{CFormat::f(a * 57.2957795)});
        EXPECT_EQ(values(geometry + "sf:size/@sfa:w", shape),
                  QStringList{CFormat::f(size.width * zoom)});
        // The position is the character's draw point less half of its turned box, whose width is
        // s·h + k·w; at angle 0 this is dx + zoom·(x − w/2).
        EXPECT_EQ(values(geometry + "sf:position/@sfa:x", shape),
                  QStringList{CFormat::f(dx + zoom * c.drawPoint().x -
                                         0.5f * zoom * (s * size.height + k * size.width))});
        EXPECT_EQ(values(geometry + "sf:position/@sfa:y", shape),
                  QStringList{CFormat::f(dy + zoom * c.drawPoint().y -
                                         0.5f * zoom * (k * size.height + s * size.width))});
        EXPECT_EQ(values("sf:path/sf:bezier-path[@sfa:ID='TWBezierPathSource-" + n +
                             "']/sf:bezier[@sfa:ID='TWBezierPath-" + n + "']/@sfa:version",
                         shape),
                  QStringList{"524"});
        // Each shape holds its own character: "A", "r", "c" in turn.
        EXPECT_EQ(values("sf:text[@sfa:ID='TWFrame-" + n +
                             "']/sf:text-storage[@sfa:ID='TWStorage-" + n + "']//sf:span",
                         shape),
                  QStringList{QString("Arc")[i]});
    }
    // Three shapes, one for each character, and none for the label as a whole.
    EXPECT_EQ(presentation->count("sf:shape", group), 3);
}
