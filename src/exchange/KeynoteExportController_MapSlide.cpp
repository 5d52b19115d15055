/*
 * Builds one Keynote slide that shows the whole map. It starts from a blank slide and finds its
 * anonymous styles and the drawables of its foreground layer. It then adds a fixed shape style and
 * a guides set, and writes each map graphic as shape instructions, with its picture file going
 * into the package. When an output stream is set, styles and shapes are flushed to it in batches.
 * Version 2 slides also get a headline tree and a dummy body headline, and every slide ends with a
 * notes frame filled from the map's branch notes.
 */
#include "exchange/KeynoteExportController_Shapes.h"
#include "exchange/KeynoteXMLStream.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "interface/ProgressPanelController.h"
#include "platform/ProgramEnd.h"
#include "platform/TWLocalizedString.h"
#include "render/PictureDrawing.h"

using namespace TWKeynoteXML;

namespace {

using KeynoteShapes::lookupId;
using KeynoteShapes::stylesheetId;

// Each call asks takeCounter for a value, so the IDs written depend on the order in which elements
// are built.
QString counterId(const char *kind)
{
    return KeynoteExportController::makeId(kind, KeynoteExportController::takeCounter());
}

// The fixed shape style every map slide carries; nothing refers to it.
void addFixedShapeStyle(const KeynoteNamespaces &ns, xmlNodePtr anonStyles)
{
    // Writes a calibrated RGB color with alpha 1; the components are copied as given, without
    // parsing.
    auto color = [&](xmlNodePtr parent, const char *r, const char *g, const char *b) {
        xmlNodePtr element = addElement(parent, ns.sf, "color");
        setAttribute(element, ns.xsi, "type", QStringLiteral("sfa:calibrated-rgb-color-type"));
        setAttribute(element, ns.sfa, "r", QLatin1String(r));
        setAttribute(element, ns.sfa, "g", QLatin1String(g));
        setAttribute(element, ns.sfa, "b", QLatin1String(b));
        setAttribute(element, ns.sfa, "a", QStringLiteral("1"));
    };
    // The style inherits from shapeStyleID and sets a shadow, a fill and a stroke.
    xmlNodePtr style = addElement(anonStyles, ns.sf, "graphic-style");
    setAttribute(style, ns.sfa, "ID", counterId("GraphicStyle"));
    setAttribute(style, ns.sf, "parent-ident", QStringLiteral("shapeStyleID"));
    xmlNodePtr properties = addElement(style, ns.sf, "property-map");
    // Shadow and stroke sit inside wrapper elements of the same name, while the fill holds its
    // color directly.
    xmlNodePtr shadow = addElement(addElement(properties, ns.sf, "shadow"), ns.sf, "shadow");
    setAttribute(shadow, ns.sfa, "ID", counterId("Shadow"));
    setAttribute(shadow, ns.sf, "angle", QStringLiteral("45"));
    setAttribute(shadow, ns.sf, "offset", QStringLiteral("6"));
    setAttribute(shadow, ns.sf, "radius", QStringLiteral("10"));
    setAttribute(shadow, ns.sf, "opacity", QStringLiteral("0.75"));
    color(shadow, "1", "1", "1");
    color(addElement(properties, ns.sf, "fill"), "0.43539530038833618", "1", "0.27748769521713257");
    xmlNodePtr stroke = addElement(addElement(properties, ns.sf, "stroke"), ns.sf, "stroke");
    setAttribute(stroke, ns.sfa, "ID", counterId("Stroke"));
    setAttribute(stroke, ns.sf, "miter-limit", QStringLiteral("4"));
    setAttribute(stroke, ns.sf, "width", QStringLiteral("4"));
    setAttribute(stroke, ns.sf, "cap", QStringLiteral("butt"));
    setAttribute(stroke, ns.sf, "join", QStringLiteral("miter"));
    color(stroke, "0.71739131212234497", "0", "0");
    // The stroke pattern gets its own counter ID, and an empty pattern element is nested inside
    // it.
    xmlNodePtr pattern = addElement(stroke, ns.sf, "pattern");
    setAttribute(pattern, ns.sfa, "ID", counterId("StrokePattern"));
    setAttribute(pattern, ns.sf, "phase", QStringLiteral("0"));
    setAttribute(pattern, ns.sf, "type", QStringLiteral("solid"));
    addElement(pattern, ns.sf, "pattern");
}

// A text frame with storage, stylesheet reference and one empty paragraph;
// returns the paragraph.
xmlNodePtr addEmptyFrame(const KeynoteNamespaces &ns, xmlNodePtr holder, xmlNsPtr frameSpace,
                         const char *frameName, xmlNodePtr slide, const char *kind,
                         bool excludeCharts, const QString &paragraphStyle)
{
    // Takes IDs in the order Frame, then Storage, so every frame made here uses two counter
    // values.
    xmlNodePtr frame = addElement(holder, frameSpace, frameName);
    setAttribute(frame, ns.sfa, "ID", counterId("Frame"));
    xmlNodePtr storage = addElement(frame, ns.sf, "text-storage");
    setAttribute(storage, ns.sfa, "ID", counterId("Storage"));
    setAttribute(storage, ns.sf, "kind", QLatin1String(kind));
    setAttribute(storage, ns.sf, "exclude-shapes", QStringLiteral("true"));
    setAttribute(storage, ns.sf, "exclude-tables", QStringLiteral("true"));
    // In this file only the notes frame passes true; headline frames leave charts allowed.
    if (excludeCharts)
        setAttribute(storage, ns.sf, "exclude-charts", QStringLiteral("true"));
    setAttribute(storage, ns.sf, "exclude-attachments", QStringLiteral("true"));
    // The storage points at the stylesheet found on the slide.
    setAttribute(addElement(storage, ns.sf, "stylesheet-ref"), ns.sfa, "IDREF",
                 stylesheetId(slide));
    xmlNodePtr layout = addElement(addElement(storage, ns.sf, "text-body"), ns.sf, "layout");
    setAttribute(layout, ns.sf, "style", QStringLiteral("layout-style-default"));
    xmlNodePtr paragraph = addElement(layout, ns.sf, "p");
    setAttribute(paragraph, ns.sf, "style", paragraphStyle);
    return paragraph;
}

// Adds a headline element with a counter ID, optional depth 0, a headline style reference and an
// empty textbox frame. The style and paragraph identifiers are resolved through lookupId against
// the slide. Callers here ignore the returned node.
xmlNodePtr addHeadline(const KeynoteNamespaces &ns, xmlNodePtr parent, const char *name,
                       xmlNodePtr slide, bool withDepth, const char *paragraphIdent)
{
    xmlNodePtr headline = addElement(parent, ns.key, name);
    setAttribute(headline, ns.sfa, "ID", counterId("Headline"));
    if (withDepth)
        setAttribute(headline, ns.key, "depth", QStringLiteral("0"));
    setAttribute(addElement(headline, ns.key, "style-ref"), ns.sfa, "IDREF",
                 lookupId(slide, "sf:headline-style", QStringLiteral("titleHeadlineStyleID")));
    addEmptyFrame(ns, headline, ns.key, "text", slide, "textbox", false,
                  lookupId(slide, "sf:paragraphstyle", QLatin1String(paragraphIdent)));
    return headline;
}

} // namespace

// Returns false on every failure path, including a missing structure, a stream mark or flush
// failure, failed picture preparation and a requested program end. The presentation node is not
// used.
bool KeynoteExportController::createMapSlide(const QString &masterSlideRef,
                                             const QString &masterLayerInfo,
                                             const QString &styleSheetId, xmlNodePtr slideList,
                                             xmlNodePtr presentation, float zoom, float xOffset,
                                             float yOffset, int keynoteVersion, TWMap &map,
                                             KeynotePackage &package)
{
    Q_UNUSED(presentation);
    const KeynoteNamespaces ns = KeynoteShapes::namespacesOf(slideList);
    // The function stops at once if no blank slide could be made.
    xmlNodePtr slide = createBlank(true, masterSlideRef, masterLayerInfo, styleSheetId, slideList,
                                   false, keynoteVersion);
    if (!slide)
        return false;
    // Finds the first node under from with the given type path in the sf prefix, without an
    // attribute filter.
    auto first = [&](xmlNodePtr from, const char *type) {
        return findNodeFromNode(from, QLatin1String(type), QString(), QStringLiteral("sf"),
                                QString());
    };
    xmlNodePtr anonStyles = first(slide, "sf:anon-styles");
    if (!anonStyles) {
        qWarning("Could not find anonymous styles");
        return false;
    }
    if (!first(slide, "key:page/sf:layers")) {
        qWarning("Could not find layers");
        return false;
    }
    // Looks for the string marking the foreground layer; the path goes layer, then type, then
    // string, so the layer is two parents above the match.
    xmlNodePtr string = findNodeFromNode(slide, QStringLiteral("sf:layer/sf:type/sf:string"),
                                         QStringLiteral("string"), QStringLiteral("sfa"),
                                         QStringLiteral("BGSlideForegroundLayer"));
    xmlNodePtr foreground = string && string->parent ? string->parent->parent : nullptr;
    xmlNodePtr group = foreground ? first(foreground, "sf:drawables") : nullptr;
    if (!group) {
        // Without it no shape has a place to go.
        qWarning("Could not find layers");
        return false;
    }

    addFixedShapeStyle(ns, anonStyles);
    // This ID is built from takeCounter directly, not through makeId.
    setAttribute(addElement(foreground, ns.sf, "guides"), ns.sfa, "ID",
                 QStringLiteral("NSMutableSet-%1").arg(takeCounter()));

    // The shapes and their styles go to the stream a batch at a time.
    const int stylesPlace = m_stream ? m_stream->mark(anonStyles) : -1;
    const int shapesPlace = m_stream ? m_stream->mark(group) : -1;
    if (m_stream && (stylesPlace < 0 || shapesPlace < 0))
        return false;
    // The && short-circuits, so shapes are not flushed when the styles flush fails.
    auto flush = [&] {
        return !m_stream || (m_stream->flush(stylesPlace) && m_stream->flush(shapesPlace));
    };

    // Last in printing order first, so the link lines end up last.
    m_slideTextBoxStyles = KeynoteTextBoxStyles::forSlideOf(group);
    // The pictures painted and encoded for its overlays are kept while it is
    // made, and no longer.
    struct Forget
    {
        KeynoteExportController &exporter;
        // Clearing in both the constructor and the destructor empties the caches on every return
        // path below, early ones included.
        Forget(KeynoteExportController &e) : exporter(e) { clear(); }
        ~Forget() { clear(); }
        void clear() { exporter.m_builtInImages.clear(), exporter.m_overlayPictures.clear(); }
    } forget{*this};
    const TWMap::GraphicList graphics = map.graphicsOrderedForPrinting(false);
    // The slide's pages render together where the window does not wait; a
    // page that failed before is not rendered again.
    {
        // The block ends both the progress panel and the wait scope before the writing loop
        // starts.
        ProgressWait progress(
            TWLocalizedString(StringTable::DadoZiz, "Drawing the map’s pictures…"));
        const PictureDrawing::ReadyWaitScope wait(
            [&progress](int done, int total) { return progress.step(done, total); });
        // If preparation fails, m_stopped is set and the slide is abandoned.
        if (!PictureDrawing::prepare([&graphics] {
                for (const std::shared_ptr<TWGraphic> &graphic : graphics)
                    if (graphic)
                        pictureOfGraphic(*graphic, true);
            })) {
            m_stopped = true;
            return false;
        }
    }
    // The index runs from size-1 down to 0.
    for (qsizetype i = graphics.size() - 1; i >= 0; --i) {
        // An ending of the program is not held back by a large map.
        if (ProgramEnd::isRequested())
            return false;
        // The flush runs before a graphic is written whenever i is a multiple of 256. With 600
        // graphics it runs at 512, 256 and 0, and the flush after the loop writes the rest.
        if (i % 256 == 0 && !flush())
            return false;
        const std::shared_ptr<TWGraphic> &graphic = graphics[i];
        if (!graphic)
            continue;
        // A picture without data adds shape instructions only; no file goes into the package.
        const std::optional<KeynotePicture> picture = pictureOfGraphic(*graphic);
        insertGraphicInstructions(*graphic, group, anonStyles, zoom, xOffset, yOffset,
                                  keynoteVersion, picture);
        if (picture && !picture->data.isEmpty())
            package.addRegularFile(picture->data, picture->packageName);
        TWMapBranch *branch = graphic->branch();
        // Overlays are only written when this graphic is the branch's enclosed text area, not for
        // the branch's other graphics.
        if (branch && branch->enclosedTextArea().get() == graphic.get())
            insertOverlays(*branch, *graphic, group, anonStyles, zoom, xOffset, yOffset,
                           keynoteVersion, package);
        // The count goes up from 1 at i = size-1 to size at i = 0.
        reportProgress(Step::MapGraphic, int(graphics.size() - i));
    }
    // The batch flush happens after the text box styles are reset.
    m_slideTextBoxStyles.reset();
    if (!flush())
        return false;

    const bool version2 = keynoteVersion == 2;
    // The bullets tree and its depth-0 headline come before the notes frame, which fixes both
    // element order and counter IDs.
    if (version2) {
        xmlNodePtr tree = addElement(slide, ns.key, "bullets");
        setAttribute(tree, ns.sfa, "ID", counterId("HeadlineTree"));
        addHeadline(ns, tree, "headline", slide, true, "titleHeadlineParagraphStyleID");
    }

    AttributedString notes;
    // If the map has no root, notes stays empty and the notes frame still gets its single
    // paragraph.
    if (const auto root = map.root())
        addNotesOfBranch(*root, notes);

    if (version2)
        addHeadline(ns, slide, "dummy_body_headline", slide, false, "slideNotesParagraphStyleID");

    // The notes frame is built on every slide and is the only one here that excludes charts.
    xmlNodePtr notesParagraph = addEmptyFrame(
        ns, slide, ns.key, "notes", slide, "note", true,
        lookupId(slide, "sf:paragraphstyle", QStringLiteral("slideNotesParagraphStyleID")));
    insertAttributedString(notes, notesParagraph, anonStyles, 1.0f);
    return true;
}
