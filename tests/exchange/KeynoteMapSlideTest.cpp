/*
 * Tests the Keynote export of a map: the slide that draws the map, the text slides that follow it,
 * and the packages written to disk. KeynoteMapSlide builds one map slide into a fresh Presentation
 * parsed from a built-in template, then queries it with XPath. It checks style order, shape order,
 * overlays, pictures and speaker notes. KeynoteExport adds a temporary folder for whole-export
 * tests covering naming, failure alerts, atomic package replacement, broken templates and id
 * clashes. The last test checks that streaming a presentation gives the same bytes as building its
 * tree and saving it. Ids come from a counter in exporter, so each slide build is preceded by
 * resetIds.
 */
#include "FileSizeLimit.h"
#include "KeynoteTestSupport.h"
#include "graphics/TWLinkLine.h"
#include "graphics/TWTextArea.h"
#include "model/TWAttachedTextCategory.h"
#include "model/TWHyperlink.h"
#include "model/TWMapsDoc.h"
#include "platform/CFormat.h"
#include "platform/Random.h"
#include "platform/RecordingAlerts.h"
#include "platform/UserDefaults.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <libxml/parser.h>

using namespace KeynoteTest;

namespace {

const TWKeynoteTemplates::Template &templateOfVersion(int version)
{
    // Version 2 maps to the second template entry; any other version maps to the fourth.
    return TWKeynoteTemplates::templates()[version == 2 ? 1 : 3];
}

QByteArray pngBytes()
{
    // A small 6×4 blue picture encoded as PNG, stored as branch images so tests can compare
    // package bytes with it.
    QImage image(6, 4, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The text of a paragraph, its tabs and line breaks as characters.
QString paragraphText(xmlNodePtr node)
{
    // Text nodes add their content, tab and br elements add one character each, and any other
    // element is walked recursively, so nested spans add their text in document order.
    QString text;
    for (xmlNodePtr child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE)
            text += QString::fromUtf8(reinterpret_cast<const char *>(child->content));
        else if (xmlStrEqual(child->name, BAD_CAST "tab"))
            text += '\t';
        else if (xmlStrEqual(child->name, BAD_CAST "br"))
            text += '\n';
        else
            text += paragraphText(child);
    }
    return text;
}

// The graphic number an element's id carries ("TWShapeInfo-12", "TWLineInfo-12-3").
qint64 numberInId(const QString &id)
{
    // The pattern takes the first dash and the digits after it, so "TWLineInfo-12-3" gives 12, not
    // 3, and a doubled dash gives a negative number. An id with no match captures an empty string,
    // which converts to 0.
    static const QRegularExpression number("-(-?\\d+)");
    return number.match(id).captured(1).toLongLong();
}

} // namespace

class KeynoteMapSlide : public KeynoteFixture
{
protected:
    // The scope is built from alerts, which is declared before it, so alerts exist before the
    // scope is built; reordering the two fields would break that.
    KeynoteMapSlide() : alertsScope(&alerts) {}

    xmlNodePtr makeSlide(int version, float zoom = 1, float dx = 0, float dy = 0)
    {
        // Each call replaces the presentation, so nodes found by an earlier call no longer belong
        // to the current document.
        presentation = std::make_unique<Presentation>(templateOfVersion(version));
        Presentation &p = *presentation;
        // EXPECT rather than ASSERT, so a failed export still lets the lookups below run; callers
        // assert on group or anon before using them.
        EXPECT_TRUE(exporter.createMapSlide(p.blankMaster, p.blankLayer, p.blankSheet, p.slideList,
                                            p.root, zoom, dx, dy, version, *map, package));
        slide = p.slides().value(0);
        // group is the drawables of the foreground layer, where the map's shapes are written; anon
        // is the slide's anonymous style list. Either stays null when the query finds nothing.
        group = p.nodes(".//sf:layer[sf:type/sf:string/@sfa:string='BGSlideForegroundLayer']/"
                        "sf:drawables",
                        slide)
                    .value(0);
        anon = p.nodes(".//sf:anon-styles", slide).value(0);
        return slide;
    }
    QStringList values(const QString &query, xmlNodePtr context) const
    {
        return presentation->values(query, context);
    }
    // The ids of the shapes in the drawing group, in order.
    QStringList shapeIds() const { return values("*/@sfa:ID", group); }

    std::unique_ptr<Presentation> presentation;
    KeynotePackage package;
    // Set by makeSlide and valid until the next call replaces the presentation.
    xmlNodePtr slide = nullptr, group = nullptr, anon = nullptr;
    RecordingAlerts alerts;
    Alerts::Scope alertsScope;
};

TEST_F(KeynoteMapSlide, HoldsTheFixedStyleGuidesAndGraphicsLastFirst)
{
    // Two top branches and one grandchild under a; the link line joins a to b and is added as the
    // map's only link line.
    auto a = child(root, 100, "a", 500);
    auto b = child(root, 200, "b", 500);
    child(a, 100, "a1", 700);
    auto line = TWGraphic::make<TWLinkLine>();
    line->setPrimitiveBranch(a.get());
    line->connect(a->mainGraphic(), b->mainGraphic());
    // Bounds are updated on both sides of the intermediate point calculation, so the line's extent
    // is up to date before the points are computed and after they change it.
    line->updateBounds();
    line->calculateDefaultIntermediatePoints();
    line->updateBounds();
    map->insertObjectInLinkLinesAtIndex(line, 0);
    settle();

    for (int version : {2, 3}) {
        SCOPED_TRACE(version);
        // Resetting the counter makes each version start its ids from the same point, so the two
        // passes are comparable.
        exporter.resetIds();
        makeSlide(version, 0.5f, 10, 20);
        ASSERT_NE(group, nullptr);
        ASSERT_NE(anon, nullptr);

        // The first graphic style must be the fixed one parented on shapeStyleID. Its shadow, fill
        // and stroke values are checked as written strings, so a change in float formatting fails
        // here.
        const QString fixed = "sf:graphic-style[1][@sf:parent-ident='shapeStyleID']/"
                              "sf:property-map/";
        EXPECT_EQ(values(fixed + "sf:shadow/sf:shadow/@sf:opacity", anon), QStringList{"0.75"});
        EXPECT_EQ(values(fixed + "sf:fill/sf:color/@sfa:r", anon),
                  QStringList{"0.43539530038833618"});
        EXPECT_EQ(values(fixed + "sf:fill/sf:color/@sfa:b", anon),
                  QStringList{"0.27748769521713257"});
        EXPECT_EQ(values(fixed + "sf:stroke/sf:stroke/@sf:width", anon), QStringList{"4"});
        EXPECT_EQ(values(fixed + "sf:stroke/sf:stroke/sf:color/@sfa:r", anon),
                  QStringList{"0.71739131212234497"});
        EXPECT_EQ(values(fixed + "sf:stroke/sf:stroke/sf:pattern/@sf:type", anon),
                  QStringList{"solid"});
        // Exactly one guides element sits beside the drawables, with an NSMutableSet id.
        const QStringList guides = values("../sf:guides/@sfa:ID", group);
        ASSERT_EQ(guides.size(), 1);
        EXPECT_TRUE(guides[0].startsWith("NSMutableSet-")) << guides[0].toStdString();

        // Graphics follow the printing order backwards, overlays aside.
        QList<qint64> written;
        // One graphic may write several shapes whose ids carry the same number, for example
        // overlays or a line's parts. Consecutive repeats are collapsed so each graphic counts
        // once.
        for (const QString &id : shapeIds()) {
            const qint64 n = numberInId(id);
            if (written.isEmpty() || written.last() != n)
                written << n;
        }
        QList<qint64> expected;
        // Walking the printing order backwards and keeping only numbers that were written gives
        // the expected sequence. Graphics that write no shape, such as overlays, drop out of the
        // comparison.
        const TWMap::GraphicList order = map->graphicsOrderedForPrinting(false);
        for (auto it = order.crbegin(); it != order.crend(); ++it)
            if (written.contains((*it)->graphicNumber()))
                expected << (*it)->graphicNumber();
        EXPECT_EQ(written, expected);
        EXPECT_EQ(written.last(), line->graphicNumber()) << "link lines come last";
        EXPECT_TRUE(written.contains(root->enclosedTextArea()->graphicNumber()));
        // The central branch's shapes follow every subtree's.
        const qsizetype central = written.indexOf(root->mainGraphic()->graphicNumber());
        ASSERT_GE(central, 0);
        for (const auto &branch : {a, b})
            EXPECT_LT(written.indexOf(branch->mainGraphic()->graphicNumber()), central);

        // Placeholders for version 2 only; notes always, empty here.
        EXPECT_EQ(presentation->count("key:bullets/key:headline[@key:depth='0']", slide),
                  version == 2 ? 1 : 0);
        // Version 3 gets neither the headline placeholder nor the dummy body headline.
        EXPECT_EQ(presentation->count("key:dummy_body_headline", slide), version == 2 ? 1 : 0);
        // The notes frame holds one paragraph even when the root has no notes, and that paragraph
        // has no spans.
        EXPECT_EQ(presentation->count("key:notes/sf:text-storage[@sf:kind='note']"
                                      "[@sf:exclude-charts='true']/sf:text-body/sf:layout/sf:p",
                                      slide),
                  1);
        EXPECT_EQ(presentation->count("key:notes//sf:span", slide), 0);
        // idProblems must be empty; its contents are joined into the failure message.
        EXPECT_TRUE(presentation->idProblems().isEmpty())
            << presentation->idProblems().join(", ").toStdString();
    }
}

TEST_F(KeynoteMapSlide, HiddenBranchesLeaveNoTraceAndPicturesAreCopied)
{
    auto shown = child(root, 100, "shown", 500);
    auto folded = child(root, 200, "folded", 500);
    auto hidden = child(folded, 200, "hidden", 700);
    // Both branches get a picture in the document's cached data and a priority. The hidden one
    // sits under a folded branch, so neither its picture nor its priority may reach the package.
    for (const auto &branch : {shown, hidden}) {
        const QString name = "Pictures/" + BranchTest::nameOf(*branch) + ".png";
        branch->mainGraphic()->setImageFilename(name);
        document->setObjectInCachedData(pngBytes(), name);
        branch->setPriority(3);
    }
    folded->setChildrenHidden(true);
    settle();
    ASSERT_TRUE(hidden->hidden());

    makeSlide(3);
    // The set of graphic numbers in the shape ids, built once and reused by the checks below.
    const QSet<qint64> written = [&] {
        QSet<qint64> numbers;
        for (const QString &id : shapeIds())
            numbers.insert(numberInId(id));
        return numbers;
    }();
    // Neither the hidden branch's main graphic nor its text area may have a shape.
    for (const TWGraphic *graphic :
         {hidden->mainGraphic().get(), static_cast<TWGraphic *>(hidden->enclosedTextArea().get())})
        EXPECT_FALSE(written.contains(graphic->graphicNumber()));
    // The copied picture is named from the branch's name and its graphic number, and its bytes
    // must equal the PNG stored for it.
    const QString shownPicture =
        "shown" + QString::number(shown->mainGraphic()->graphicNumber()) + "png";
    EXPECT_EQ(package.fileData(shownPicture), pngBytes());
    const QString g = QString::number(shown->enclosedTextArea()->graphicNumber());
    // Besides the picture, only the shown branch's priority image is written, keyed by its text
    // area's number. fileNames is compared sorted.
    QStringList expectedFiles{shownPicture, "priority" + g + ".tiff"};
    expectedFiles.sort();
    EXPECT_EQ(package.fileNames(), expectedFiles);
    // Every file the slide names is in the package.
    for (const QString &path : values("//sf:data/@sf:path", slide))
        EXPECT_TRUE(package.contains(path)) << path.toStdString();
}

TEST_F(KeynoteMapSlide, SpeakerNotesComeFromTheCentralBranch)
{
    // Three notes on the root; the empty middle one is expected to add no text.
    addNote(*root, "first", std::nullopt);
    addNote(*root, "", std::nullopt);
    addNote(*root, "second", std::nullopt);
    settle();
    makeSlide(3);
    const xmlNodePtr paragraph = presentation->nodes("key:notes//sf:p", slide).value(0);
    ASSERT_NE(paragraph, nullptr);
    const QString text = paragraphText(paragraph);
    // Each non-empty note gives the branch's name, a line break, a tab, the note text and two line
    // breaks. The empty note leaves nothing between them.
    EXPECT_EQ(text, "root\n\tfirst\n\nroot\n\tsecond\n\n");
}

TEST_F(KeynoteMapSlide, OverlaysFollowTheirBranchsText)
{
    // Each case sets up one overlay condition on a fresh branch. It lists the named images to
    // report missing, the expected overlay style kinds in order, the expected package files, and
    // the named images the exporter should look up.
    struct Case
    {
        const char *what;
        std::function<void(TWMapBranch &)> setup;
        QStringList missingImages;
        QStringList kinds;      // style kinds written, in order
        QStringList files;      // package files, "%g" for the text area's number
        QStringList namesAsked; // named images looked up
    };
    const QList<Case> cases{
        {"three attached texts",
         [this](TWMapBranch &b) {
             for (int i = 0; i < 3; ++i)
                 addNote(b, "note", std::nullopt);
         },
         {},
         {"TxtImg-%g-0", "TxtImg-%g-1", "TxtImg-%g-2"},
         {"txtIndicator%g-0.tiff", "txtIndicator%g-1.tiff", "txtIndicator%g-2.tiff"},
         {"HasTextIndicatorOverlay"}},
        {"hyperlinks whatever the map shows",
         [this](TWMapBranch &b) {
             // The map is told to hide text indicators, yet both hyperlink overlays are still
             // expected and no named image is asked for.
             map->branchDisplaySettingsForUpdate().showTextIndicators = false;
             b.insertObjectInHyperlinksAtIndex(std::make_shared<TWHyperlink>(2), 0);
             b.insertObjectInHyperlinksAtIndex(std::make_shared<TWHyperlink>(1), 1);
         },
         {},
         {"HlImg-%g-0", "HlImg-%g-1"},
         {"hyperlink%g-0.tiff", "hyperlink%g-1.tiff"},
         {}},
        {"check box",
         [](TWMapBranch &b) { b.setShowCheckBox(true); },
         {},
         {"CheckboxImg-%g"},
         {"checkbox%g.tiff"},
         {"CheckboxUnchecked"}},
        {"priority 0", [](TWMapBranch &b) { b.setPriority(0); }, {}, {}, {}, {}},
        {"priority 5",
         [](TWMapBranch &b) { b.setPriority(5); },
         {},
         {"PriorityImg-%g"},
         {"priority%g.tiff"},
         {"5"}},
        {"completion -1", [](TWMapBranch &b) { b.setPercentageComplete(-1); }, {}, {}, {}, {}},
        {"completion 0",
         [](TWMapBranch &b) { b.setPercentageComplete(0); },
         {},
         {"PercentageCompleteBg-%g", "PercentageCompleteImg-%g"},
         {"percentComplete%g.tiff"},
         {"PercentageCompleteOverlayImage"}},
        {"completion 100",
         [](TWMapBranch &b) { b.setPercentageComplete(100); },
         {},
         {"PercentageCompleteBg-%g", "PercentageCompleteFg-%g", "PercentageCompleteImg-%g"},
         {"percentComplete%g.tiff"},
         {"PercentageCompleteOverlayImage"}},
        {"missing pictures leave their overlays out",
         [this](TWMapBranch &b) {
             // Every overlay whose named image is reported missing must be dropped. Only the
             // completion background and foreground remain, since they are plain styles with no
             // picture, and no file is written.
             addNote(b, "note", std::nullopt);
             b.setShowCheckBox(true);
             b.setPriority(2);
             b.setPercentageComplete(50);
         },
         {"HasTextIndicatorOverlay", "CheckboxUnchecked", "2", "PercentageCompleteOverlayImage"},
         {"PercentageCompleteBg-%g", "PercentageCompleteFg-%g"},
         {},
         {"HasTextIndicatorOverlay", "CheckboxUnchecked", "2", "PercentageCompleteOverlayImage"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto branch = child(root, 100, "b", 500);
        // Restored before each setup, because the hyperlink case turns indicators off and the
        // setting would otherwise carry into later cases.
        map->branchDisplaySettingsForUpdate().showTextIndicators = true;
        c.setup(*branch);
        settle();
        QStringList asked;
        // Records each name asked for and returns an empty image for names the case lists as
        // missing, so the test can see both the lookups and how a missing picture is handled.
        exporter.setNamedImageProvider([&](const QString &name) {
            asked << name;
            return c.missingImages.contains(name)
                       ? QImage()
                       : KeynoteExportController::builtInNamedImage(name);
        });
        package = KeynotePackage();
        makeSlide(3, 2, 5, 5);
        const QString g = QString::number(branch->enclosedTextArea()->graphicNumber());

        QStringList kinds;
        // Counter ids start with "TWGraphicStyle-", while overlay styles append their kind
        // straight after the prefix. Filtering that way and stripping the prefix leaves kinds like
        // "CheckboxImg-7" to compare with the case's list once "%g" is replaced.
        for (const QString &id : values("sf:graphic-style/@sfa:ID", anon))
            if (id.startsWith("TWGraphicStyle") && !id.startsWith("TWGraphicStyle-"))
                kinds << id.mid(QStringLiteral("TWGraphicStyle").size());
        QStringList expectedKinds = c.kinds;
        expectedKinds.replaceInStrings("%g", g);
        EXPECT_EQ(kinds, expectedKinds);
        QStringList expectedFiles = c.files;
        expectedFiles.replaceInStrings("%g", g);
        expectedFiles.sort();
        EXPECT_EQ(package.fileNames(), expectedFiles);
        EXPECT_EQ(asked, c.namesAsked);

        // The overlays come right after the branch's text box.
        const QStringList ids = shapeIds();
        // The branch's text box shape is found by its text area's number, and each overlay shape
        // must follow it directly in the same order as the styles.
        const int text = int(ids.indexOf("TWShapeInfo-" + g));
        ASSERT_GE(text, 0);
        for (int i = 0; i < expectedKinds.size(); ++i)
            EXPECT_EQ(ids.value(text + 1 + i), "TWShapeInfo" + expectedKinds[i]);
        for (const QString &path : values("//sf:data/@sf:path", anon))
            EXPECT_TRUE(package.contains(path)) << path.toStdString();
        EXPECT_TRUE(presentation->idProblems().isEmpty())
            << presentation->idProblems().join(", ").toStdString();

        // Removing the branch, the provider and the counter state returns the fixture to its
        // starting point for the next case.
        root->removeChild(branch);
        exporter.setNamedImageProvider(nullptr);
        exporter.resetIds();
    }
}

TEST_F(KeynoteMapSlide, CompletionPiesAndFlatOverlays)
{
    struct Case
    {
        float percentage;
        int degrees;
    };
    // The expected degrees match percentage × 3.6 with the fraction dropped: 12.9 gives 46.44, so
    // 46; 0.5 gives 1.8, so 1; 0.1 gives 0.36, so 0.
    for (const Case &c : QList<Case>{{100, 360}, {12.9f, 46}, {50, 180}, {0.5f, 1}, {0.1f, 0}})
        EXPECT_EQ(KeynoteExportController::completionPieDegrees(c.percentage), c.degrees)
            << c.percentage;

    // A completion the map does not draw sits in an empty rectangle: its
    // height is written as 0.01, its width as it is.
    root->setPercentageComplete(-0.5f);
    settle();
    // A negative completion on the root, written in version 2 at zoom 3.
    makeSlide(2, 3);
    const QString g = QString::number(root->enclosedTextArea()->graphicNumber());
    xmlNodePtr disc =
        presentation->nodes("sf:shape[@sfa:ID='TWShapeInfoPercentageCompleteBg-" + g + "']", group)
            .value(0);
    ASSERT_NE(disc, nullptr);
    // Both natural and drawn height are 0.01 and the width is written as zero, so the disc has no
    // visible area.
    EXPECT_EQ(values("sf:geometry/sf:naturalSize/@sfa:h", disc), QStringList{"0.010000"});
    EXPECT_EQ(values("sf:geometry/sf:size/@sfa:h", disc), QStringList{"0.010000"});
    EXPECT_EQ(values("sf:geometry/sf:size/@sfa:w", disc), QStringList{"0.000000"});
    // Version 2 pictures sit directly in the fill.
    const QString fill = "sf:graphic-style[@sfa:ID='TWGraphicStylePercentageCompleteImg-" + g +
                         "']/sf:property-map/sf:fill/sf:textured-fill/";
    // In version 2 the textured fill holds the image data directly, with no extent element, and
    // the image is 16 wide.
    EXPECT_EQ(presentation->count(fill + "sf:image/sf:data", anon), 1);
    EXPECT_EQ(presentation->count(fill + "sf:extent", anon), 0);
    EXPECT_EQ(values(fill + "sf:image/sf:size/@sfa:w", anon), QStringList{"16.000000"});
    // The background disc's green channel is expected as CFormat::f of 105/255, so it must use the
    // same float formatting.
    EXPECT_EQ(values("sf:graphic-style[@sfa:ID='TWGraphicStylePercentageCompleteBg-" + g +
                         "']/sf:property-map/sf:fill/sf:color/@sfa:g",
                     anon),
              QStringList{CFormat::f(float(105 / 255.0))});
}

// --- the package and the export ---

TEST(KeynotePlacement, FitsTheMapIntoTheSlide)
{
    struct Case
    {
        // Map bounds, slide width and height, zoom percent, and the expected zoom and offsets.
        Rect bounds;
        int w, h;
        long long percent;
        float zoom, x, y;
    };
    // The expected offsets centre the scaled map. 400×1.97 = 788 and (800−788)/2 = 6; 300×1.97 =
    // 591 and (600−591)/2 = 4.5. A map starting at (100, 50) shifts by 100×1.97 = 197 and 50×1.97
    // = 98.5. At 50% the zoom is 0.97, giving (800−388)/2 = 206. The tiny and empty maps expect
    // zoom 2.0 and land at the centre.
    const QList<Case> cases{
        {Rect(0, 0, 400, 300), 800, 600, 100, 1.97f, 6, 4.5f},
        {Rect(100, 50, 400, 300), 800, 600, 100, 1.97f, 6 - 197, 4.5f - 98.5f},
        {Rect(0, 0, 10, 10), 800, 600, 100, 2.0f, 390, 290},
        {Rect(0, 0, 0, 0), 800, 600, 100, 2.0f, 400, 300},
        {Rect(0, 0, 400, 300), 800, 600, 50, 0.97f, 206, 154.5f},
    };
    for (const Case &c : cases) {
        const auto p = KeynoteExportController::mapPlacement(c.bounds, c.w, c.h, c.percent);
        EXPECT_FLOAT_EQ(p.zoom, c.zoom);
        EXPECT_NEAR(p.xOffset, c.x, 1e-3);
        EXPECT_NEAR(p.yOffset, c.y, 1e-3);
    }
    // No percent or slide mirrors the map or makes it vanish.
    for (long long percent : {0LL, -50LL, 1LL}) {
        // Zero, negative and tiny percents must still give a positive zoom and finite offsets.
        const auto p =
            KeynoteExportController::mapPlacement(Rect(0, 0, 400, 300), 800, 600, percent);
        EXPECT_GT(p.zoom, 0) << percent;
        EXPECT_TRUE(std::isfinite(p.xOffset) && std::isfinite(p.yOffset));
    }
}

class KeynoteExport : public KeynoteMapSlide
{
protected:
    QString read(const QString &file) const
    {
        QFile in(file);
        // An unreadable file reads as an empty string, which then fails to parse in the caller.
        return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
    }
    QTemporaryDir folder;
};

TEST_F(KeynoteExport, WritesOnePackagePerMapFromTheChosenTemplate)
{
    struct Case
    {
        // The template setting, how many copies of the map to export, the chosen file name, and
        // the package names expected in the folder.
        int templateIndex;
        int maps;
        QString chosen;
        QStringList written;
    };
    // One map keeps the chosen name. Several maps get " 1", " 2" and so on before the final
    // ".key", so "My.Map.key" becomes "My.Map 1.key".
    const QList<Case> cases{
        {2, 1, "Talk.key", {"Talk.key"}},
        {0, 3, "Talk.key", {"Talk 1.key", "Talk 2.key", "Talk 3.key"}},
        {3, 2, "My.Map.key", {"My.Map 1.key", "My.Map 2.key"}},
    };
    // The root gets a picture and a note, and a child gets a completion, so each package carries
    // data files to check.
    root->mainGraphic()->setImageFilename("logo.png");
    document->setObjectInCachedData(pngBytes(), "logo.png");
    addNote(*root, "note", std::nullopt);
    child(root, 100, "a", 500)->setPercentageComplete(40);
    settle();

    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen.toStdString() + " " + std::to_string(c.templateIndex));
        // The folder is emptied between cases so only this case's packages are listed.
        QDir(folder.path()).removeRecursively();
        QDir().mkpath(folder.path());
        UserDefaults::standard().setInteger(c.templateIndex, "ExportKeynoteVersionAndSize");
        exporter.exportMaps(QList<std::shared_ptr<TWMap>>(c.maps, map), folder.filePath(c.chosen));
        EXPECT_TRUE(alerts.alerts().isEmpty());
        QStringList packages = QDir(folder.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        EXPECT_EQ(packages, c.written);
        for (const QString &name : c.written) {
            const QString package = folder.filePath(name);
            // The index must be written uncompressed; no gzipped copy may appear beside it.
            EXPECT_FALSE(QFile::exists(package + "/index.apxl.gz"));
            Presentation written(read(package + "/index.apxl").toUtf8());
            // Ids restart for every presentation.
            EXPECT_EQ(written.values("//key:slide[1]/@sfa:ID").value(0), "TWSlide-1-0");
            // Each presentation must hold two slides, and its id counter must restart at
            // TWSlide-1-0 rather than continue from the previous package.
            EXPECT_EQ(written.slides().size(), 2);
            EXPECT_TRUE(written.idProblems().isEmpty())
                << written.idProblems().join(", ").toStdString();
            // At least two data paths are expected, and each must exist inside its own package.
            const QStringList files = written.values("//sf:data/@sf:path");
            EXPECT_GE(files.size(), 2);
            for (const QString &file : files)
                EXPECT_TRUE(QFile::exists(package + '/' + file)) << file.toStdString();
        }
    }
}

TEST_F(KeynoteExport, FailuresAlertAndKeepWhatWasThere)
{
    // No template for the setting: the version alert, then the export's own.
    UserDefaults::standard().setInteger(7, "ExportKeynoteVersionAndSize");
    LogCapture log;
    exporter.exportMaps({map}, folder.filePath("Talk.key"));
    ASSERT_EQ(alerts.alerts().size(), 2);
    EXPECT_EQ(alerts.alerts()[0].title, "Error");
    EXPECT_EQ(alerts.alerts()[0].message, "Incorrect version of Keynote template - Thinkweb will "
                                          "only use Keynote 2 and 3 templates.");
    EXPECT_EQ(alerts.alerts()[1].title, "Error exporting to Keynote");
    EXPECT_EQ(alerts.alerts()[1].message, "Please see the Console for detailed messages");
    EXPECT_TRUE(log.lines().contains("Incorrect version of Keynote template - Thinkweb will only "
                                     "use Keynote 2 & 3 templates."));
    // Nothing may be created at the chosen path when the template fails.
    EXPECT_FALSE(QFile::exists(folder.filePath("Talk.key")));

    // A file that cannot be written is reported with the reason; the next
    // one still is written.
    alerts.clear();
    UserDefaults::standard().setInteger(2, "ExportKeynoteVersionAndSize");
    const QString unwritable = folder.filePath("missing/Talk.key");
    // The first target's folder does not exist. Its alert names the file and the folder, and the
    // second map is still exported.
    exporter.exportMapsToFiles({{map, unwritable}, {map, folder.filePath("Second.key")}});
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].message, "Failed to write to file " + unwritable +
                                              ". The folder “" + folder.filePath("missing") +
                                              "” does not exist or cannot be written in.");
    EXPECT_TRUE(QFile::exists(folder.filePath("Second.key/index.apxl")));
    // Several maps into a folder that cannot be written: told once.
    alerts.clear();
    const QString alsoUnwritable = folder.filePath("missing/Other.key");
    // Two targets in the same missing folder give a single alert that names the first file and
    // ends by listing the other as not written either.
    exporter.exportMapsToFiles({{map, unwritable}, {map, alsoUnwritable}});
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_TRUE(alerts.alerts()[0].message.startsWith("Failed to write to file " + unwritable))
        << alerts.alerts()[0].message.toStdString();
    EXPECT_TRUE(alerts.alerts()[0].message.endsWith("Not written either: " + alsoUnwritable + "."))
        << alerts.alerts()[0].message.toStdString();

    // Writing over an existing package replaces it whole.
    QFile stale(folder.filePath("Second.key/stale.tiff"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    alerts.clear();
    exporter.exportMapsToFiles({{map, folder.filePath("Second.key")}});
    EXPECT_TRUE(alerts.alerts().isEmpty());
    EXPECT_FALSE(QFile::exists(folder.filePath("Second.key/stale.tiff")));
    EXPECT_TRUE(QFile::exists(folder.filePath("Second.key/index.apxl")));
    // Hidden entries are listed too, so any staging or backup folder left behind would fail this
    // check.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Second.key"});
}

// A package write that fails once its staging folder is made leaves the
// earlier package as it was, byte for byte, and nothing beside it. Run in a
// process of its own (see the next test): the size limit binds only it.
TEST(KeynotePackageWrite, AFailureAfterStagingLeavesTheEarlierPackageAsItWas)
{
    // Skipped in the normal run; only the child process started by the next test runs it, so the
    // size limit never applies to the main test process.
    if (!isFileSizeChild())
        GTEST_SKIP() << "run by KeynotePackageWriteInAProcess";
    // Every file under `folder` by name, with a digest of its bytes.
    const auto filesUnder = [](const QString &folder) {
        // Each entry becomes its relative path plus the SHA-1 of its bytes. Unreadable entries,
        // such as folders, hash as empty. The sorted lines are joined so two snapshots compare as
        // one string.
        QStringList files;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : "";
            files << QDir(folder).relativeFilePath(it.filePath()) + u' ' +
                         QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
        }
        files.sort();
        return files.join(u'\n').toStdString();
    };
    // 256 KiB, four times the 64 KiB limit of the first case, so writing it fails partway.
    const QByteArray picture(256 << 10, 'p');
    // The first case fails on the size limit while writing the picture. The second has no limit
    // and fails on a name that climbs out of the package. Both fail after the index has been
    // staged.
    const struct
    {
        const char *what;
        rlim_t limit; // RLIM_INFINITY: none
        QString name; // of the file written after the index
        const char *cause;
    } cases[] = {
        {"a picture larger than the disk allows", 64 << 10, "Data/picture.tiff", "File too large"},
        {"a name that leads out of the package", RLIM_INFINITY, "Data/../../outside.tiff",
         "unsafe file name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const QString target = folder.filePath("Talk.key");
        ASSERT_TRUE(QDir().mkpath(target + "/Data"));
        // An earlier package with its own index and picture, snapshotted before the write so any
        // change or leftover shows in the comparison.
        for (const auto &[name, bytes] : {std::pair{"index.apxl", "<earlier/>"},
                                          std::pair{"Data/old.tiff", "old picture"}}) {
            QFile file(target + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        const std::string before = filesUnder(folder.path());
        KeynotePackage package;
        package.addRegularFile("<presentation/>", "index.apxl");
        package.addRegularFile(picture, c.name);
        QString error;
        bool written = true;
        {
            // The limit lasts only for this block, so snapshotting and later cases run without it.
            FileSizeLimit limit(c.limit);
            ASSERT_TRUE(limit.active);
            written = package.writeTo(target, &error);
        }
        EXPECT_FALSE(written);
        // The error must carry the cause and the folder must match the snapshot exactly: the old
        // files kept byte for byte and nothing new beside them.
        EXPECT_TRUE(error.contains(QLatin1String(c.cause))) << error.toStdString();
        EXPECT_EQ(filesUnder(folder.path()), before);
    }
}

TEST(KeynotePackageWriteInAProcess, AFailureAfterStagingUnderAFileSizeLimit)
{
    // Runs the KeynotePackageWrite tests in a child process, where their skip check lets them
    // through.
    expectTestInAChildPasses(QStringLiteral("KeynotePackageWrite.*"));
}

TEST_F(KeynoteExport, BrokenTemplatesFailWithTheirLogLine)
{
    struct Case
    {
        QByteArray xml;
        QString line;
    };
    // Each broken variant comes from the valid version 3 template with one edit. noSize renames
    // the size element, noList renames the slide list, and noLayer renames the master slide layer.
    const QByteArray valid = TWKeynoteTemplates::presentationXML(templateOfVersion(3));
    QByteArray noSize = valid;
    noSize.replace("<key:size", "<key:sizeless");
    QByteArray noList = valid;
    noList.replace("key:slide-list", "key:slide-lost");
    QByteArray noLayer = valid;
    noLayer.replace("BGMasterSlideLayer", "Other");
    // Empty input, malformed XML, each missing part, and bytes that parse to no presentation must
    // each fail with their own log line.
    const QList<Case> cases{
        {"", "Keynote template was empty."},
        {"<not xml", "Failed to parse the keynote file."},
        {noSize, "No presentation size defined in Keynote file"},
        {noLayer, "Could not find bullet master layer info for theme"},
        {noList, "No slide list defined in Keynote file"},
        {"\xff\xfe<a/>", "This is not a valid Keynote file - no contents found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QString templateFolder = folder.filePath("T.key");
        QDir(templateFolder).removeRecursively();
        QDir().mkpath(templateFolder);
        QFile out(templateFolder + "/index.apxl");
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.xml);
        out.close();
        // The template folder is read back as a package, so generateKeynoteFile works on exactly
        // the bytes written above.
        auto package = KeynotePackage::fromFolder(templateFolder);
        ASSERT_TRUE(package);
        LogCapture log;
        EXPECT_FALSE(exporter.generateKeynoteFile(templateFolder, *package, 3, *map));
        EXPECT_TRUE(log.lines().contains(c.line)) << log.lines().join('|').toStdString();
        // A failed generation must leave the package as it was: only the index, with its bytes
        // unchanged.
        EXPECT_EQ(package->fileNames(), QStringList{"index.apxl"});
        EXPECT_EQ(package->fileData("index.apxl"), c.xml);
    }
    // A folder that does not exist gives no package.
    EXPECT_FALSE(KeynotePackage::fromFolder(folder.filePath("none.key")));
}

TEST_F(KeynoteExport, CounterIdsKeepClearOfGraphicNumbers)
{
    addNote(*root, "note", std::nullopt);
    settle();
    const auto [path, version] = KeynoteExportController::templateForSetting(3);
    // Each call reads the template folder afresh and generates a presentation from the map as it
    // stands.
    auto present = [&, path = path, version = version] {
        auto package = KeynotePackage::fromFolder(path);
        EXPECT_TRUE(package && exporter.generateKeynoteFile(path, *package, version, *map));
        return std::make_unique<Presentation>(package->fileData("index.apxl"));
    };
    // The first run supplies two counter ids: the first anonymous graphic style and the notes
    // frame.
    const auto before = present();
    const QString slide = "/key:presentation/key:slide-list/key:slide[1]";
    const QString style =
        before->values(slide + "//sf:anon-styles/sf:graphic-style[1]/@sfa:ID").value(0);
    const QString notes = before->values(slide + "/key:notes/@sfa:ID").value(0);
    ASSERT_TRUE(style.startsWith("TWGraphicStyle-") && notes.startsWith("TWFrame-"));

    // Graphics numbered as the counter numbered those ids: the counter
    // passes over their numbers.
    root->mainGraphic()->setGraphicNumber(numberInId(style));
    root->enclosedTextArea()->setGraphicNumber(numberInId(notes));
    settle();
    const auto after = present();
    EXPECT_TRUE(after->idProblems().isEmpty()) << after->idProblems().join(", ").toStdString();
    EXPECT_EQ(after->count("//sf:graphic-style[@sfa:ID='" + style + "']"), 1);
    EXPECT_EQ(after->count("//*[@sfa:ID='" + notes + "']"), 1);
}

// While a presentation is written whole, the text slides after the first are
// made from a template of the first; building each slide in the tree and
// saving the tree must give the same bytes, ids, escapes and indentation.
TEST_F(KeynoteExport, TemplatedTextSlidesWriteWhatTheBuiltTreeSaves)
{
    // The category's text contains "&" and "<", and the labels include non-ASCII text, a tab, a
    // line break and quotes, so escaping must match on both paths.
    document->insertObjectInAttachedTextCategoriesAtIndex(
        std::make_shared<TWAttachedTextCategory>(QString("N"), QString("Notes & <more>"),
                                                 Color::colorWithCalibratedRed(0, 0, 1)),
        0);
    const QStringList labels{"Zürich — naïve 😀", "tab\there", "two\nlines", "a & b <c> \"d\" 'e'",
                             "plain"};
    // Three topics of five bullets (one a level deeper), two bullets to a
    // slide: three slides a topic, all but the very first from the template.
    for (int t = 0; t < 3; ++t) {
        // Each topic has four bullets plus one deeper child under the second bullet, five in all.
        // Two to a slide makes three slides per topic.
        auto topic = child(root, 200.0f * float(t), labels[t] + QString::number(t));
        addNote(*topic, "topic " + labels[t + 1], QString("N"));
        for (int b = 0; b < 4; ++b) {
            auto bullet = child(topic, 200.0f * float(t) + 40.0f * float(b),
                                labels[(t + b) % labels.size()], 700);
            if (b == 1) {
                addNote(*bullet, labels[(t + 3) % labels.size()], std::nullopt);
                child(bullet, 0, "deeper " + labels[t], 900);
            }
        }
    }
    settle();
    // Two sub-branches per slide, which gives the 1 + 3×3 slide count checked below.
    defaults.setInteger(2, "ExportKeynoteSubBranchesPerPage");

    for (int index : {1, 3, 6}) {
        const TWKeynoteTemplates::Template &entry = *TWKeynoteTemplates::templateAt(index);
        SCOPED_TRACE(entry.package);
        const auto [path, version] = KeynoteExportController::templateForSetting(index);
        // The outlines' edges on the slide's top are nudged by random amounts.
        Random::seed(2718);
        auto package = KeynotePackage::fromFolder(path);
        ASSERT_TRUE(package && exporter.generateKeynoteFile(path, *package, version, *map));
        const QByteArray streamed = package->fileData("index.apxl");

        // The same slides built one by one in the template's own tree.
        const QByteArray xml = TWKeynoteTemplates::presentationXML(entry);
        const Presentation masters(xml);
        // The template is parsed again into a tree owned by this pointer, which frees it with
        // xmlFreeDoc. The slides are built into that tree.
        const std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
            xmlReadMemory(xml.constData(), int(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET),
            xmlFreeDoc);
        ASSERT_TRUE(doc);
        xmlNodePtr top = xmlDocGetRootElement(doc.get());
        xmlNodePtr slideList = top->children;
        // The slide list is found among the root's direct children by name; a template without one
        // stops the case.
        while (slideList && !xmlStrEqual(slideList->name, BAD_CAST "slide-list"))
            slideList = slideList->next;
        ASSERT_TRUE(slideList);
        // The counter restarts and all current graphic numbers are reserved, so the built path
        // skips the same numbers the streamed path did. The reservation is cleared afterwards so
        // later exports do not inherit it.
        exporter.resetIds();
        QSet<qint64> numbers;
        for (const auto &graphic : map->allGraphics())
            numbers.insert(graphic->graphicNumber());
        KeynoteExportController::setReservedNumbers(numbers);
        // Clearing the order cache and computing the placement from the same bounds and zoom
        // setting lets the built map slide use the same zoom and offsets as the streamed one.
        map->removeAllGraphicOrderCache();
        const auto place = KeynoteExportController::mapPlacement(
            map->getBoundingDrawingRectForAllGraphics(), entry.width, entry.height,
            defaults.integerForKey("ExportKeynoteZoomPercent"));
        Random::seed(2718);
        KeynotePackage pictures;
        EXPECT_TRUE(exporter.createMapSlide(masters.blankMaster, masters.blankLayer,
                                            masters.blankSheet, slideList, top, place.zoom,
                                            place.xOffset, place.yOffset, version, *map, pictures));
        EXPECT_TRUE(exporter.createTextSlides(masters.bulletMaster, masters.bulletLayer,
                                              masters.bulletSheet, slideList, top, version, *map));
        KeynoteExportController::setReservedNumbers({});
        xmlChar *bytes = nullptr;
        int size = 0;
        // Saved as UTF-8 with indentation, so the comparison covers whitespace as well as content.
        xmlDocDumpFormatMemoryEnc(doc.get(), &bytes, &size, "UTF-8", 1);
        const QByteArray built(reinterpret_cast<const char *>(bytes), size);
        xmlFree(bytes);

        EXPECT_EQ(built.count("<key:slide "), 1 + 3 * 3);
        EXPECT_EQ(streamed.size(), built.size());
        qsizetype at = 0;
        // The index of the first differing byte, used only to print 240 bytes of both outputs
        // around it when the comparison fails.
        while (at < streamed.size() && at < built.size() && streamed[at] == built[at])
            ++at;
        EXPECT_TRUE(streamed == built)
            << "first difference at " << at
            << "\nstreamed: " << streamed.mid(std::max<qsizetype>(at - 120, 0), 240).toStdString()
            << "\nbuilt:    " << built.mid(std::max<qsizetype>(at - 120, 0), 240).toStdString();
    }
}
