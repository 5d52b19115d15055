/*
 * Moves a map's settings between its live XML element and its fields, and builds its branch tree
 * and link lines from a loaded element. SettingsReader picks, setting by setting, whether a value
 * comes from the map's element or from the document's root element, which it uses when the map
 * marks a setting as not set or lacks it. createWithXMLElement copies the element, reads the
 * settings, hands the tree to adoptLoadedTree and then strips the tree out, so the live element
 * holds settings only. writeToElement puts the fields back, and freshXMLElementEmbeddingBinaryData
 * adds the tree to a copy. The file also lists the package files a map refers to and keeps the
 * drawing services used when none are installed.
 */
#include "graphics/TWConnectionGraphic.h"
#include "graphics/TWConnectionRepair.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWLinkLine.h"
#include "model/TWBranchOrdering.h"
#include "model/TWMapBranch.h"
#include "model/TWMapDrawingServices.h"
#include "model/TWMap_Private.h"
#include "model/TWMapsDoc.h"
#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"
#include "platform/Uuid.h"

#include <QLocale>
#include <QPageSize>
#include <QSet>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Reads settings from a map element, taking those it marks as not set
// (older files kept them on the document) from the document's root element.
struct SettingsReader
{
    // The map's own element, the source whenever a setting is not marked or found missing.
    XMLElement map;
    XMLElement root; // may be null

    // The text of the child read as an integer is -1 (or 2, where allowed).
    bool marked(QStringView name, bool twoToo) const
    {
        // A missing child is never marked, so it is read from the map element like any set value.
        if (map.elementForName(name).isNull())
            return false;
        // For example a stored -1 sends the lookup to the root element; with twoToo a stored 2
        // does as well, while 0 and 1 stay with the map.
        const int value = map.intForPath(name);
        return value == -1 || (twoToo && value == 2);
    }
    const XMLElement &source(bool fromRoot) const { return fromRoot ? root : map; }

    bool flag(QStringView name, bool negated = false) const
    {
        // Flags accept 2 as a marker too; negated serves the hide settings, which fill fields that
        // mean the opposite.
        const bool value = source(marked(name, true)).boolForPath(name);
        return negated ? !value : value;
    }
    int integer(QStringView name) const { return source(marked(name, false)).intForPath(name); }
    float real(QStringView name) const
    {
        // Truncation toward zero makes any value in (-2, -1] a marker, so -1.5 gives -1 and is
        // read from the root; the child must exist, so a missing one stays with the map.
        const bool fromRoot =
            std::trunc(map.floatForPath(name)) == -1 && !map.elementForName(name).isNull();
        return float(source(fromRoot).floatForPath(name));
    }
    std::optional<Color> color(QStringView name) const
    {
        // Colors sit one level down, under an NSColor child.
        const QString path = name.toString() + QStringLiteral("/NSColor");
        // For colors it is absence, not a -1 marker, that sends the lookup to the document's root
        // element.
        const XMLElement &from = source(map.elementForPath(path).isNull());
        const XMLElement element = from.elementForPath(path);
        // Neither element has the color, so the setting is left empty rather than given a default.
        if (element.isNull())
            return std::nullopt;
        return Color::objectWithXMLElement(element);
    }
};

// An empty optional for a missing path keeps an absent dictionary apart from an empty one.
std::optional<OrderedDictionary> dictionaryAt(const XMLElement &element, QStringView path)
{
    const XMLElement found = element.elementForPath(path);
    if (found.isNull())
        return std::nullopt;
    return OrderedDictionary::objectWithXMLElement(found);
}
} // namespace

// A print setup with all four margins at zero and a frame width of 1.
OrderedDictionary TWMapDetail::defaultPrintSetup()
{
    return OrderedDictionary{{QStringLiteral("leftMargin"), 0},
                             {QStringLiteral("rightMargin"), 0},
                             {QStringLiteral("topMargin"), 0},
                             {QStringLiteral("bottomMargin"), 0},
                             {QStringLiteral("frameWidth"), 1}};
}

// --- reading ---

std::shared_ptr<TWMap> TWMap::createWithXMLElement(const XMLElement &element, TWMapsDoc *document,
                                                   Identifier identifier)
{
    // A null element, or one with any other name, gives no map and creates nothing.
    if (element.isNull() || element.name() != QLatin1String("TWMap"))
        return nullptr;
    std::shared_ptr<TWMap> map = create(document);
    // Reading is not an edit: a step recorded here would be undone on the
    // map once it has left the document, where nothing records its redo.
    UndoManager *undo = document ? document->undoManager() : nullptr;
    if (undo)
        undo->disableUndoRegistration();
    // The map works on its own copy, so edits to the live element never reach the caller's
    // element.
    map->m_liveXMLElement = element.copy();
    XMLElement &live = map->m_liveXMLElement;
    // KeepStored keeps the identifier stored in the element; any other value makes readFromElement
    // give the map a new UUID.
    map->readFromElement(identifier == Identifier::KeepStored);
    // Outline numbers and the caches below are set aside so nothing computed before the load is
    // reused for the loaded tree.
    map->setOutlineNumbersNeedUpdating(true);
    map->m_graphicOrderCache.clear();
    map->m_selectedGraphics.clear();

    std::shared_ptr<TWMapBranch> root;
    // Only the first TWMapBranch inside the first root child becomes the tree's root; a missing
    // one leaves root null.
    const XMLElement rootElement = live.elementForName(u"root").elementForName(u"TWMapBranch");
    if (rootElement)
        root =
            TWMapBranch::initWithXMLNode(rootElement.node(), rootElement.doc(), nullptr, map.get());
    // Link lines go in as elements and are built only after the root is set, as they are made
    // against it.
    map->adoptLoadedTree(root, live.elementForName(u"linkLines").elementsForName(u"linkLine"));
    removeTreeElements(live);
    // Registration comes back only after the whole tree is adopted, so nothing done while adopting
    // it is recorded.
    if (undo)
        undo->enableUndoRegistration();
    return map;
}

void TWMap::adoptLoadedTree(const std::shared_ptr<TWMapBranch> &root,
                            const QList<XMLElement> &linkLines)
{
    // Without a root the current root and lines stay, but the caches are still cleared and
    // connections still resolved below.
    if (!root) {
        // A map always has a root: the default one stays.
        qWarning("There are no maps in this document");
    } else {
        // The old root is cut from this map and its parent before the new one takes its place.
        if (m_root) {
            m_root->setPrimitiveMap(nullptr);
            m_root->deparent();
        }
        setRoot(root);
        // Listed once all are read, after those the reader made already: a
        // line read while the others are listed looked through them all for
        // lines ending on it (none do until they are re-pointed below), a
        // square of their number.
        LinkLineList read = std::exchange(m_linkLines, {});
        // One reservation covers the lines the streaming reader already made plus those still to
        // build from elements.
        read.reserve(read.size() + linkLines.size());
        for (const XMLElement &element : linkLines) {
            std::shared_ptr<TWGraphic> graphic =
                TWGraphic::graphicWithXMLNode(element.node(), element.doc(), m_root.get());
            // A graphic of any other kind is dropped.
            if (auto line = std::dynamic_pointer_cast<TWLinkLine>(graphic))
                read.append(std::move(line));
        }
        m_linkLines = std::move(read);
    }
    // The tree has been replaced, so every cached graphic order is thrown away before graphics are
    // resolved.
    removeAllGraphicOrderCache();
    resolveLoadedGraphics();
    repairConnectionsAfterLoading(*this);
    // Connections made for branches stored without one were shaped while
    // the map still held its default root.
    for (const std::shared_ptr<TWConnectionGraphic> &connection :
         std::exchange(m_connectionsMadeWhileReading, {}))
        connection->updateBounds();
    // The first edit then sorts only what the file held out of order.
    if (m_root)
        m_root->forgetOrdersFoundSorted();
}

// Kept until adoptLoadedTree has set the real root, which then updates each one's bounds and
// empties the list.
void TWMap::addConnectionMadeWhileReading(std::shared_ptr<TWConnectionGraphic> connection)
{
    m_connectionsMadeWhileReading.push_back(std::move(connection));
}

void TWMap::removeTreeElements(XMLElement &element)
{
    // Every child of each name is removed, not just the first, so a file with duplicate trees
    // keeps none of them.
    for (const char *name : {"root", "linkLines"}) {
        for (const XMLElement &child : element.elementsForName(QLatin1String(name)))
            element.removeChild(child);
    }
}

// Builds root and linkLines children from the model; embeddingBinaryData is passed to the branches
// only.
void TWMap::appendTreeElements(XMLElement &element, bool embeddingBinaryData)
{
    XMLElement root = XMLElement::create("root");
    // A map with no root still gets an empty root element.
    if (m_root)
        m_root->addXmlDataToNode(root.node(), embeddingBinaryData);
    element.addChild(std::move(root), true);
    XMLElement lines = XMLElement::create("linkLines");
    for (const std::shared_ptr<TWLinkLine> &line : std::as_const(m_linkLines))
        line->addXmlDataToNode(lines.appendChildElement(u"linkLine").node());
    element.addChild(std::move(lines), true);
}

// Fills every field from the live element; settings read through SettingsReader may come from the
// document's root element, while those read through e alone never do.
void TWMap::readFromElement(bool keepIdentifier)
{
    const XMLElement &e = m_liveXMLElement;
    // A map with no document has nothing to fall back to: the root is a null element.
    SettingsReader r{e, m_document ? m_document->liveXMLElement() : XMLElement()};
    BranchDisplaySettings &b = m_branchSettings;

    b.showAttachedGraphics = r.flag(u"showingAttachedGraphics");
    m_showBoundaries = r.flag(u"displayingBoundaries");
    m_showLinkLines = r.flag(u"showingLinks");
    b.showOutlineNumbers = r.flag(u"displayingOutlineNumbers");
    m_showShadows = r.flag(u"showingShadows");
    {
        // One marker rules a group: if textMaxWidthSet is marked, the width is read from the root
        // too, even when the map stores its own.
        const XMLElement &from = r.source(r.marked(u"textMaxWidthSet", true));
        b.textMaxWidthSet = from.boolForPath(u"textMaxWidthSet");
        b.textMaxWidth = float(from.floatForPath(u"textMaxWidth"));
    }
    m_continuousSpellCheck = r.flag(u"continuousSpellCheck");
    b.automaticCheckBoxes = r.flag(u"automaticCheckBoxes");
    // Stored as hideAllCheckboxes and read negated, so true means shown; writeToElement negates it
    // again.
    b.showCheckboxes = r.flag(u"hideAllCheckboxes", true);
    // showCollapseSign falls back by absence of its child, not by a marker.
    m_showCollapseSign =
        r.source(e.elementForName(u"showCollapseSign").isNull()).boolForPath(u"showCollapseSign");
    b.showPercentComplete = r.flag(u"hidePercentComplete", true);
    b.showPriorities = r.flag(u"hidePriorities", true);
    m_showSWTextIndicators = r.flag(u"hideSWTextIndicators", true);
    b.showTextIndicators = r.flag(u"hideTextIndicators", true);
    b.layoutAssistanceMode = r.integer(u"layoutAssistanceMode");
    b.orderingMode = TWOrderingMode::known(r.integer(u"orderingMode"));
    // The ordering mode may have changed, so the present root's subtree order is marked as
    // possibly stale.
    if (m_root)
        m_root->subtreeOrderMayHaveChanged();
    b.outlineNumbersToLevel = r.integer(u"outlineNumbersToLevel");
    b.childOutlineNumberingTopDown = r.source(r.marked(u"childOutlineNumberingTopDown", false))
                                         .boolForPath(u"childOutlineNumberingTopDown");
    {
        // All ten script settings follow the marker on isSwDialogueBOPage alone.
        const XMLElement &from = r.source(r.marked(u"isSwDialogueBOPage", true));
        m_isSwDialogueBOPage = from.boolForPath(u"isSwDialogueBOPage");
        m_isSwDialogueTONPage = from.boolForPath(u"isSwDialogueTONPage");
        m_isSwDialogueAutoChar = from.boolForPath(u"isSwDialogueAutoChar");
        m_isSwSceneBOPage = from.boolForPath(u"isSwSceneBOPage");
        m_isSwSceneTONPage = from.boolForPath(u"isSwSceneTONPage");
        m_isSceneContNoSwitch = from.boolForPath(u"isSceneContNoSwitch");
        m_swDialogueBOPageText = from.stringForPath(u"swDialogueBOPageText").value_or(QString());
        m_swDialogueTONPageText = from.stringForPath(u"swDialogueTONPageText").value_or(QString());
        m_swSceneBOPageText = from.stringForPath(u"swSceneBOPageText").value_or(QString());
        m_swSceneTONPageText = from.stringForPath(u"swSceneTONPageText").value_or(QString());
    }
    {
        // The font falls back when the map has no outlineFont child; an outlineFont without an
        // NSFont inside gives no font.
        const XMLElement &from = r.source(e.elementForName(u"outlineFont").isNull());
        const XMLElement font = from.elementForPath(u"outlineFont/NSFont");
        b.outlineFont = font.isNull() ? std::nullopt : Font::objectWithXMLElement(font);
    }
    m_defaultGraphicColor = r.color(u"defaultGraphicColor");
    m_defaultStrokeColor = r.color(u"defaultStrokeColor");
    m_graphicColoringMode = r.integer(u"graphicColoringMode");
    // Floats use the truncated marker described in real.
    m_rainbowSaturation = r.real(u"rainbowSaturation");
    m_rainbowAngle = r.real(u"rainbowAngle");
    m_firstLevelSpacing = r.integer(u"firstLevelSpacing");
    m_interChildSpacing = r.integer(u"interChildSpacing");
    m_repelDistance = r.integer(u"repelDistance");

    // Older files keep the background on the document: such a map shows the
    // document's picture and, from now on, refers to it.
    m_backgroundSettingsEnabled = e.boolForPath(u"useMyOwnBackgroundSettings");
    {
        // When the map does not use its own background, every background setting below comes from
        // the document's root element, markers or not.
        const XMLElement &from = r.source(!m_backgroundSettingsEnabled);
        const XMLElement color = from.elementForPath(u"backgroundColor/NSColor");
        m_backgroundColor = color.isNull()
                                ? std::nullopt
                                : std::optional<Color>(Color::objectWithXMLElement(color));
        m_backgroundImageFilename = from.stringForPath(u"backgroundImageFilename");
        m_backgroundImageOpacity = float(from.floatForPath(u"backgroundImageOpacity"));
        m_backgroundImageTileMode = from.intForPath(u"backgroundImageTileMode");
        m_backgroundImageOffset = Point(float(from.floatForPath(u"backgroundImageOffset/x")),
                                        float(from.floatForPath(u"backgroundImageOffset/y")));
        m_backgroundImageSize = Size(float(from.floatForPath(u"backgroundImageSize/width")),
                                     float(from.floatForPath(u"backgroundImageSize/height")));
        // Any image already held is dropped, as it may not match the filename just read.
        m_backgroundImage.reset();
    }
    {
        // Falls back by absence; only non-empty strings are kept, so blank entries are gone after
        // the next save.
        const XMLElement &from = r.source(e.elementForName(u"outlineFormatSettings").isNull());
        m_outlineFormatSettings.clear();
        for (const XMLElement &format :
             from.elementForName(u"outlineFormatSettings").elementsForName(u"string")) {
            const QString text = format.stringValue();
            if (!text.isEmpty())
                m_outlineFormatSettings.append(text);
        }
    }
    // From here on every setting is read from the map element alone.
    b.branchHideLevel = e.intForPath(u"branchHideLevel");
    m_canvasSize = Size(float(e.floatForPath(u"canvasSize/width")),
                        float(e.floatForPath(u"canvasSize/height")));
    // KeepStored takes the stored identifier, which may be absent; otherwise a new UUID keeps a
    // copy from sharing the original's identifier and so its preview.
    if (keepIdentifier)
        m_identifier = e.stringForPath(u"identifier");
    else
        m_identifier = newUUIDString();
    m_mapName = e.stringForPath(u"mapName");
    m_themeID = e.stringForPath(u"themeID");
    m_mapStyleID = e.stringForPath(u"mapStyleID");
    m_defaultGraphicStyleID = e.stringForPath(u"defaultGraphicStyleID");
    m_scaleAmount = float(e.floatForPath(u"scaleAmount"));
    // Zero becomes 100, so the scale, like the zoom below, is never zero.
    if (m_scaleAmount == 0)
        m_scaleAmount = 100;
    m_zoomAmount = float(e.floatForPath(u"zoomAmount"));
    if (m_zoomAmount == 0)
        m_zoomAmount = 100;
    m_needsAutoLayout = e.boolForPath(u"needsAutoLayout");
    const std::optional<QString> visible = e.stringForPath(u"cachedVisibleRect");
    // With no stored rectangle the cached one is an empty Rect.
    m_cachedVisibleRect = visible ? Rect::fromString(*visible) : Rect();
    m_printSetupDictionary = dictionaryAt(e, u"printSetupDictionary/NSDictionary");
}

// --- writing ---

void TWMap::writeToElement(XMLElement &e)
{
    // Writes each field under the name readFromElement reads it from, turning the show fields back
    // into their hide names.
    const BranchDisplaySettings &b = m_branchSettings;
    XMLElement formats = XMLElement::create("outlineFormatSettings");
    for (const QString &format : std::as_const(m_outlineFormatSettings))
        formats.appendChildElement(u"string").setStringValue(format);
    // The list is built afresh from the field rather than edited in place.
    e.addChild(std::move(formats), true);
    // An absent font, like the absent colors and print setup below, passes a null element to
    // setElement.
    e.setElement(b.outlineFont ? b.outlineFont->freshXMLElement() : XMLElement(), u"outlineFont");
    e.setBool(b.childOutlineNumberingTopDown, u"childOutlineNumberingTopDown");
    e.setInt(b.branchHideLevel, u"branchHideLevel");
    XMLElement canvas = e.elementForName(u"canvasSize", true);
    canvas.setFloat(m_canvasSize.width, u"width");
    canvas.setFloat(m_canvasSize.height, u"height");
    e.setElement(m_backgroundColor ? m_backgroundColor->freshXMLElement() : XMLElement(),
                 u"backgroundColor");
    // The map's background is its own from now on, whatever it was read from.
    e.setBool(true, u"useMyOwnBackgroundSettings");
    e.setString(m_backgroundImageFilename, u"backgroundImageFilename");
    e.setFloat(m_backgroundImageOpacity, u"backgroundImageOpacity");
    e.setInt(m_backgroundImageTileMode, u"backgroundImageTileMode");
    XMLElement offset = e.elementForName(u"backgroundImageOffset", true);
    offset.setFloat(m_backgroundImageOffset.x, u"x");
    offset.setFloat(m_backgroundImageOffset.y, u"y");
    XMLElement size = e.elementForName(u"backgroundImageSize", true);
    size.setFloat(m_backgroundImageSize.width, u"width");
    size.setFloat(m_backgroundImageSize.height, u"height");
    // Never written without one: the identifier names the map's preview.
    e.setString(identifier(), u"identifier");
    e.setString(m_mapName, u"mapName");
    e.setFloat(m_zoomAmount, u"zoomAmount");
    e.setFloat(m_scaleAmount, u"scaleAmount");
    // Written as text, which readFromElement reads back with Rect::fromString.
    e.setString(m_cachedVisibleRect.toString(), u"cachedVisibleRect");
    e.setBool(m_needsAutoLayout, u"needsAutoLayout");
    e.setString(m_themeID, u"themeID");
    e.setString(m_mapStyleID, u"mapStyleID");
    e.setString(m_defaultGraphicStyleID, u"defaultGraphicStyleID");
    e.setInt(m_firstLevelSpacing, u"firstLevelSpacing");
    e.setInt(m_interChildSpacing, u"interChildSpacing");
    e.setInt(m_repelDistance, u"repelDistance");
    e.setElement(m_defaultGraphicColor ? m_defaultGraphicColor->freshXMLElement() : XMLElement(),
                 u"defaultGraphicColor");
    e.setElement(m_defaultStrokeColor ? m_defaultStrokeColor->freshXMLElement() : XMLElement(),
                 u"defaultStrokeColor");
    e.setInt(m_graphicColoringMode, u"graphicColoringMode");
    e.setFloat(m_rainbowSaturation, u"rainbowSaturation");
    e.setFloat(m_rainbowAngle, u"rainbowAngle");
    e.setBool(m_isSceneContNoSwitch, u"isSceneContNoSwitch");
    e.setBool(m_isSwDialogueAutoChar, u"isSwDialogueAutoChar");
    e.setBool(m_isSwDialogueBOPage, u"isSwDialogueBOPage");
    e.setBool(m_isSwDialogueTONPage, u"isSwDialogueTONPage");
    e.setBool(m_isSwSceneBOPage, u"isSwSceneBOPage");
    e.setBool(m_isSwSceneTONPage, u"isSwSceneTONPage");
    e.setString(m_swDialogueBOPageText, u"swDialogueBOPageText");
    e.setString(m_swDialogueTONPageText, u"swDialogueTONPageText");
    e.setString(m_swSceneBOPageText, u"swSceneBOPageText");
    e.setString(m_swSceneTONPageText, u"swSceneTONPageText");
    e.setBool(b.showAttachedGraphics, u"showingAttachedGraphics");
    e.setBool(m_showBoundaries, u"displayingBoundaries");
    e.setBool(m_showLinkLines, u"showingLinks");
    e.setBool(b.showOutlineNumbers, u"displayingOutlineNumbers");
    e.setBool(m_showShadows, u"showingShadows");
    e.setBool(m_showCollapseSign, u"showCollapseSign");
    e.setBool(!b.showCheckboxes, u"hideAllCheckboxes");
    e.setBool(!b.showPercentComplete, u"hidePercentComplete");
    e.setBool(!b.showPriorities, u"hidePriorities");
    e.setBool(!m_showSWTextIndicators, u"hideSWTextIndicators");
    e.setBool(!b.showTextIndicators, u"hideTextIndicators");
    e.setBool(b.textMaxWidthSet, u"textMaxWidthSet");
    e.setFloat(b.textMaxWidth, u"textMaxWidth");
    e.setBool(m_continuousSpellCheck, u"continuousSpellCheck");
    e.setBool(b.automaticCheckBoxes, u"automaticCheckBoxes");
    e.setInt(b.layoutAssistanceMode, u"layoutAssistanceMode");
    e.setInt(b.orderingMode, u"orderingMode");
    e.setInt(b.outlineNumbersToLevel, u"outlineNumbersToLevel");
    e.setElement(m_printSetupDictionary ? m_printSetupDictionary->freshXMLElement() : XMLElement(),
                 u"printSetupDictionary");
    // The branch tree and the link lines are written from the model.
}

// Created on demand for a map never read from an element, and brought up to date before each
// hand-out.
XMLElement TWMap::liveXMLElement()
{
    if (m_liveXMLElement.isNull())
        m_liveXMLElement = XMLElement::create("TWMap");
    writeToElement(m_liveXMLElement);
    return m_liveXMLElement;
}

XMLElement TWMap::freshXMLElementEmbeddingBinaryData(bool embed)
{
    // The copy keeps the tree out of the live element, which holds settings only.
    XMLElement fresh = m_liveXMLElement.copy();
    writeToElement(fresh);
    appendTreeElements(fresh, embed);
    return fresh;
}

// --- package paths ---

QStringList TWMap::referencedPackagePaths()
{
    // The preview always comes first; nothing here removes duplicates, so a file used twice is
    // listed twice.
    QStringList paths{previewPath()};
    if (m_backgroundImageFilename)
        paths.append(*m_backgroundImageFilename);
    // Graphics the printing walk visits; attached graphics and enclosed images of every branch are
    // added below.
    forEachGraphicForPrinting(true, [&paths](TWGraphic &graphic) {
        if (const std::optional<QString> image = graphic.imageFilename())
            paths.append(*image);
        if (const std::optional<QString> movie = graphic.moviePath())
            paths.append(*movie);
    });
    const auto addGraphic = [&paths](const TWGraphic *graphic) {
        if (!graphic)
            return;
        if (const std::optional<QString> image = graphic->imageFilename())
            paths.append(*image);
        if (const std::optional<QString> movie = graphic->moviePath())
            paths.append(*movie);
    };
    for (const std::shared_ptr<TWMapBranch> &branch : allBranches()) {
        if (const std::optional<QString> sound = branch->soundFileName())
            paths.append(*sound);
        // Attached graphics are saved whether they are shown or not.
        for (const std::shared_ptr<TWGraphic> &linked : branch->linkedGraphics())
            addGraphic(linked.get());
        addGraphic(branch->enclosedImage().get());
    }
    return paths;
}

// Builds the whole list on each call, walking every branch and graphic for one query.
bool TWMap::refersToPackagePath(const QString &path)
{
    return referencedPackagePaths().contains(path);
}

// --- the drawing stand-in ---

Rect TWMapDrawingServices::subtreeDrawingExtent(TWMapBranch &branch, int shownLevels)
{
    // The cached extent for that depth when there is one; otherwise a rectangle over nearly the
    // whole float range, so any overlap test passes.
    if (const std::optional<Rect> cached = branch.subtreeDrawingExtent(shownLevels))
        return *cached;
    // A quarter of the maximum keeps the width finite: 2 * (max / 4) is max / 2.
    constexpr float everywhere = std::numeric_limits<float>::max() / 4;
    return Rect(-everywhere, -everywhere, 2 * everywhere, 2 * everywhere);
}

TWMapDrawingStandIn &TWMapDrawingStandIn::shared()
{
    static TWMapDrawingStandIn standIn;
    return standIn;
}

void TWMapDrawingStandIn::resizeForTextAreaConstrainedToWidth(TWMapBranch &branch, float width)
{
    // Forwards straight to the branch, which sizes itself.
    branch.resizeForTextAreaConstrainedToWidth(width);
}

namespace {
std::shared_ptr<TWMapDrawingServices> &installedDrawingServices()
{
    static std::shared_ptr<TWMapDrawingServices> services;
    return services;
}
} // namespace

TWMapDrawingServices &TWMapDrawingServices::shared()
{
    if (const auto &installed = installedDrawingServices())
        return *installed;
    return TWMapDrawingStandIn::shared();
}

std::shared_ptr<TWMapDrawingServices>
TWMapDrawingServices::installShared(std::shared_ptr<TWMapDrawingServices> services)
{
    // Hands back the services replaced, so a caller can restore them.
    return std::exchange(installedDrawingServices(), std::move(services));
}

Size TWMapDrawingStandIn::imageablePageSize()
{
    // The whole default sheet: there is no printer to ask for its margins.
    const QPageSize::PageSizeId id =
        QLocale::system().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter
                                                                           : QPageSize::A4;
    // Letter under the US measurement system, A4 otherwise, measured in points.
    return Size::fromQt(QPageSize(id).size(QPageSize::Point));
}
