#include "exchange/KeynoteExportController.h"
#include "exchange/KeynoteXMLStream.h"
#include "exchange/TWKeynoteXML.h"

#include <QSet>
#include <vector>

using namespace TWKeynoteXML;

namespace {

// Every list level is indented a half inch further.
constexpr const char *kListIndents[9] = {"0", "36", "72", "108", "144", "180", "216", "252", "288"};

// The default paragraph style's properties, in the order slides carry them;
// those marked hold an sf:null.
struct PropertyName
{
    // The element name of one property, written as an empty sf element inside the default
    // paragraph style's property map.
    const char *name;
    bool holdsNull;
};
// The order of this table is the order of the children createBlank writes, one element per entry;
// entries with holdsNull get an sf:null child.
constexpr PropertyName kDefaultParagraphProperties[] = {
    {"defaultTabStops", false},
    {"firstTopicNumber", false},
    {"tabs", false},
    {"leftIndent", false},
    {"lineSpacing", false},
    {"paragraphFill", true},
    {"paragraphBorders", false},
    {"italic", false},
    {"baselineShift", false},
    {"tocStyle", true},
    {"fontName", false},
    {"fontColor", false},
    {"rightIndent", false},
    {"outlineLevel", false},
    {"strikethru", false},
    {"outline", false},
    {"dropCap", false},
    {"textShadow", false},
    {"capitalization", false},
    {"ligatures", false},
    {"listStyle", true},
    {"keepWithNext", false},
    {"keepLinesTogether", false},
    {"textBorders", false},
    {"strikethruWidth", false},
    {"widowControl", false},
    {"word_underline", false},
    {"followingParagraphStyle", true},
    {"superscript", false},
    {"effectColor", true},
    {"spaceBefore", false},
    {"firstLineIndent", false},
    {"bold", false},
    {"showInTOC", false},
    {"fontSize", false},
    {"hidden", false},
    {"underline", false},
    {"effect", true},
    {"hyphenate", false},
    {"word_strikethrough", false},
    {"outlineColor", true},
    {"spaceAfter", false},
    {"language", false},
    {"tracking", false},
    {"decimalTab", false},
    {"strikethruColor", true},
    {"atsuFontFeatures", false},
    {"pageBreakBefore", false},
    {"kerning", false},
    {"paragraphStroke", true},
    {"underlineColor", true},
    {"alignment", false},
    {"underlineWidth", false},
};

// Six headline levels. createBlank makes one anonymous paragraph style per level, named
// "<level>HeadlineParagraphStyleID", and for Keynote 2 one headline style per level as well.
constexpr const char *kHeadlineLevels[6] = {"title",  "level1", "level2",
                                            "level3", "level4", "level5"};

// Builds one slide: ids carry the slide number and the running counter.
// What a search of the slide would find by parent-ident is remembered as the
// styles are made, first made first, as a search goes in document order.
class SlideBuilder
{
public:
    SlideBuilder(const KeynoteNamespaces &ns, int slideNumber, QHash<QString, QString> &found,
                 int *standIns)
        : ns(ns), slide(slideNumber), found(found), standIns(standIns)
    {}

    // For a template: "TW<kind>-{{S}}-{{<n>}}", the slide number and the
    // n-th counter taken by the slide put in later.
    QString id(const char *kind) const
    {
        if (standIns)
            return QLatin1String("TW") + QLatin1String(kind) + QLatin1String("-{{S}}-{{") +
                   QString::number((*standIns)++) + QLatin1String("}}");
        // Real mode: slide number and counter in full, so with slide 3 and counter 57 the result
        // is "TWSlide-3-57" (format as makeId describes). takeCounter moves the shared counter on.
        return KeynoteExportController::makeId(kind, slide, KeynoteExportController::takeCounter());
    }
    xmlNodePtr add(xmlNodePtr parent, xmlNsPtr space, const char *name,
                   const char *idKind = nullptr)
    {
        xmlNodePtr node = addElement(parent, space, name);
        if (idKind)
            setAttribute(node, ns.sfa, "ID", id(idKind));
        return node;
    }
    xmlNodePtr sf(xmlNodePtr parent, const char *name, const char *idKind = nullptr)
    {
        return add(parent, ns.sf, name, idKind);
    }
    // Styles made this way carry the same name as ident and parent-ident, and are remembered under
    // it so later lookups by parent-ident find them.
    void identAndParent(xmlNodePtr node, const char *ident)
    {
        setAttribute(node, ns.sf, "ident", QLatin1String(ident));
        setAttribute(node, ns.sf, "parent-ident", QLatin1String(ident));
        remember(node, QLatin1String(ident));
    }
    // The key is "sf:<element name> <parent-ident>", for example "sf:paragraphstyle
    // textboxParagraphStyleID". It is always prefixed "sf:" whatever the node's namespace, which
    // matches how every caller here uses it on sf elements.
    void remember(xmlNodePtr node, const QString &parentIdent)
    {
        const QString key = QLatin1String("sf:") + QLatin1String(reinterpret_cast<const char *>(node->name)) +
                            QLatin1Char(' ') + parentIdent;
        // The first element made wins. This matches a search in document order, which would find
        // the earliest match, so later duplicates with the same key are ignored.
        if (!found.contains(key))
            found.insert(key, attribute(node, ns.sfa, "ID"));
    }
    xmlNodePtr propertyMap(xmlNodePtr style) { return sf(style, "property-map"); }

    const KeynoteNamespaces &ns;
    int slide;
    QHash<QString, QString> &found;
    int *standIns;
};

} // namespace

struct KeynoteExportController::SlideTemplate
{
    // Literal bytes, each piece followed by the slide number, the n-th
    // counter (n >= 0) or nothing.
    static constexpr int kSlideNumber = -2, kNothing = -1;
    // A piece is its literal followed by one substitution: the slide number (kSlideNumber),
    // counter number standIn (>= 0), or nothing (kNothing).
    struct Piece
    {
        QByteArray literal;
        int standIn = kNothing;
    };
    using Text = std::vector<Piece>;
    struct Child
    {
        // -1 means the child is the text run; otherwise it is an index into elements.
        int element = -1; // or the text
        Text text;
    };
    struct Element
    {
        xmlNsPtr ns = nullptr;
        QByteArray name;
        std::vector<std::pair<xmlNsPtr, QByteArray>> attributeNames;
        std::vector<Text> attributeValues;
        std::vector<Child> children;
    };
    // Index 0 is the slide, because convert reserves each index before its children.
    std::vector<Element> elements; // the slide first
    int standIns = 0;
    // The same keys as MadeSlide::ids, with values kept as pieces so each slide gets its own
    // numbers filled in.
    QHash<QString, Text> ids;
    // Indices into elements; -1 until convert meets the matching node.
    int anonStyles = -1, titlePlaceholder = -1, bodyPlaceholder = -1, foreground = -1;

    // What it was made for.
    QString masterSlideRef, masterLayerInfo, styleSheetId;
    // The parameters are compared in createBlank. A change of any of them, including the stream,
    // rebuilds the template, so one template never serves two presentations or masters.
    xmlNodePtr slideList = nullptr;
    int keynoteVersion = 0;
    KeynoteXMLStream *stream = nullptr;

    static Text parse(const QByteArray &bytes)
    {
        Text text;
        qsizetype from = 0;
        while (true) {
            const qsizetype open = bytes.indexOf("{{", from);
            const qsizetype close = open < 0 ? -1 : bytes.indexOf("}}", open + 2);
            // No complete "{{...}}" remains, so everything from `from` on becomes the final
            // literal.
            if (close < 0)
                break;
            const QByteArray inside = bytes.mid(open + 2, close - open - 2);
            // "S" marks the slide number, a decimal marks a counter index, and anything else
            // leaves no substitution.
            bool number = false;
            const int n = inside.toInt(&number);
            text.push_back({bytes.mid(from, open - from),
                            inside == "S" ? kSlideNumber : number ? n : kNothing});
            from = close + 2;
        }
        // There is always a trailing piece, even when it is empty.
        text.push_back({bytes.mid(from), kNothing});
        return text;
    }
    // Joins the pieces with this slide's numbers. With slide "7" and counters[4] = "1203", the
    // pieces of "TWSlide-{{S}}-{{4}}" give "TWSlide-7-1203". counters must have an entry for every
    // index the text names.
    static QByteArray fill(const Text &text, const QByteArray &slide,
                           const std::vector<QByteArray> &counters)
    {
        QByteArray bytes;
        qsizetype size = 0;
        for (const Piece &piece : text)
            size += piece.literal.size() + (piece.standIn == kNothing ? 0 : 20);
        bytes.reserve(size);
        for (const Piece &piece : text) {
            bytes += piece.literal;
            if (piece.standIn == kSlideNumber)
                bytes += slide;
            else if (piece.standIn >= 0)
                bytes += counters[size_t(piece.standIn)];
        }
        return bytes;
    }
};

namespace {

} // namespace

// Returns null without a slide list. Otherwise, as a side effect, it advances m_slideNumber and
// the counter and replaces m_madeSlide.
xmlNodePtr KeynoteExportController::createBlank(bool blank, const QString &masterSlideRef,
                                                const QString &masterLayerInfo,
                                                const QString &styleSheetId, xmlNodePtr slideList,
                                                bool isTextSlide, int keynoteVersion)
{
    if (!slideList)
        return nullptr;
    // Templates serve only filled text slides while streaming. m_templateIds being set means this
    // call is makeSlideTemplate's own build, which must go the long way.
    if (isTextSlide && !blank && m_stream && !m_templateIds) {
        const SlideTemplate *t = m_textSlideTemplate.get();
        // A template is made for the current parameters, or remade when one of them changed. A
        // failed make leaves t null and falls through to a full build.
        if (!t || t->masterSlideRef != masterSlideRef || t->masterLayerInfo != masterLayerInfo ||
            t->styleSheetId != styleSheetId || t->slideList != slideList ||
            t->keynoteVersion != keynoteVersion || t->stream != m_stream) {
            m_textSlideTemplate = makeSlideTemplate(masterSlideRef, masterLayerInfo, styleSheetId,
                                                    slideList, keynoteVersion);
            t = m_textSlideTemplate.get();
        }
        if (t)
            return slideFromTemplate(*t, slideList);
    }
    // Namespaces are taken by prefix from the document root; a prefix the root lacks gives null.
    const KeynoteNamespaces ns = KeynoteNamespaces::forDocument(slideList->doc);
    // The slide number rises before any id is made, so every id of this slide carries the new
    // number.
    ++m_slideNumber;
    m_madeSlide = {};
    SlideBuilder b(ns, m_slideNumber, m_madeSlide.ids, m_templateIds);
    // Every element the slide refers to is made here, so its id is known
    // without a search.
    auto idOf = [&](xmlNodePtr node) { return attribute(node, ns.sfa, "ID"); };

    // Every slide id comes from SlideBuilder, so this and every later child is numbered by slide
    // and counter. The slide is appended to the slide list at once.
    xmlNodePtr slide = b.add(slideList, ns.key, "slide", "Slide");
    setAttribute(slide, ns.key, "depth", QStringLiteral("0"));

    // The slide's own stylesheet.
    xmlNodePtr stylesheet = b.add(slide, ns.key, "stylesheet", "Stylesheet");
    // The stylesheet is recorded by a fixed key rather than by parent-ident, since it has none.
    m_madeSlide.ids.insert(QStringLiteral("key:stylesheet"), idOf(stylesheet));
    xmlNodePtr styles = b.sf(stylesheet, "styles");
    QString slideStyleId;
    QHash<QByteArray, QString> placeholderStyles;
    {
        xmlNodePtr slideStyle = b.sf(styles, "slide-style", "SlideStyle");
        slideStyleId = idOf(slideStyle);
        setAttribute(slideStyle, ns.sfa, "sfclass", QString());
        // The slide style and the placeholder styles made this way are what "<type>
        // <parent-ident>" lookups find first, because they come before the anon styles.
        b.identAndParent(slideStyle, "slideStyleID");
        b.propertyMap(slideStyle);

        xmlNodePtr layout = b.sf(styles, "layoutstyle", "LayoutStyle");
        setAttribute(layout, ns.sf, "name", QStringLiteral("Normal"));
        setAttribute(layout, ns.sf, "ident", QStringLiteral("layout-style-default"));
        xmlNodePtr layoutMap = b.propertyMap(layout);
        for (const char *name : {"padding", "followingLayoutStyle", "layoutMargins", "columns",
                                 "layoutParagraphStyle", "layoutContinuous", "verticalAlignment"}) {
            xmlNodePtr property = b.sf(layoutMap, name);
            // Of the layout properties, these two hold an sf:null; the rest are left empty.
            if (qstrcmp(name, "followingLayoutStyle") == 0 ||
                qstrcmp(name, "layoutParagraphStyle") == 0)
                b.sf(property, "null");
        }

        xmlNodePtr paragraph = b.sf(styles, "paragraphstyle", "ParagraphStyle");
        setAttribute(paragraph, ns.sf, "name", QStringLiteral("Free Form"));
        setAttribute(paragraph, ns.sf, "ident", QStringLiteral("paragraph-style-default"));
        xmlNodePtr paragraphMap = b.propertyMap(paragraph);
        for (const PropertyName &property : kDefaultParagraphProperties) {
            xmlNodePtr element = b.sf(paragraphMap, property.name);
            if (property.holdsNull)
                b.sf(element, "null");
        }

        xmlNodePtr character = b.sf(styles, "characterstyle", "CharacterStyle");
        setAttribute(character, ns.sf, "name", QStringLiteral("None"));
        setAttribute(character, ns.sf, "ident", QStringLiteral("character-style-null"));
        b.propertyMap(character);

        // The slide-number placeholder style nests its own layout style and paragraph style. Their
        // ids are referenced again below by the paragraphstyle-ref and layoutstyle-ref.
        xmlNodePtr numberPlaceholder = b.sf(styles, "placeholder-style", "PlaceholderStyle");
        setAttribute(numberPlaceholder, ns.sfa, "sfclass", QString());
        b.identAndParent(numberPlaceholder, "slideNumberPlaceholderStyleID");
        placeholderStyles.insert("slideNumberPlaceholderStyleID", idOf(numberPlaceholder));
        xmlNodePtr numberLayout = b.sf(b.sf(b.propertyMap(numberPlaceholder), "layoutStyle"),
                                       "layoutstyle", "LayoutStyle");
        b.identAndParent(numberLayout, "kBGSlideNumberPlaceholderLayoutStyleID");
        xmlNodePtr numberParagraph = b.sf(b.sf(b.propertyMap(numberLayout), "layoutParagraphStyle"),
                                          "paragraphstyle", "ParagraphStyle");
        b.identAndParent(numberParagraph, "kBGSlideNumberPlaceholderParagraphStyleID");
        b.propertyMap(numberParagraph);

        xmlNodePtr objectLayout = b.sf(styles, "layoutstyle", "LayoutStyle");
        b.identAndParent(objectLayout, "kBGObjectPlaceholderLayoutStyleID");
        xmlNodePtr objectParagraph = b.sf(b.sf(b.propertyMap(objectLayout), "layoutParagraphStyle"),
                                          "paragraphstyle", "ParagraphStyle");
        b.identAndParent(objectParagraph, "kBGObjectPlaceholderParagraphStyleID");
        b.propertyMap(objectParagraph);

        xmlNodePtr titlePlaceholder = b.sf(styles, "placeholder-style", "PlaceholderStyle");
        setAttribute(titlePlaceholder, ns.sfa, "sfclass", QString());
        b.identAndParent(titlePlaceholder, "titlePlaceholderStyleID");
        placeholderStyles.insert("titlePlaceholderStyleID", idOf(titlePlaceholder));
        b.propertyMap(titlePlaceholder);

        // These references must follow the styles they name, which were made above in this block.
        setAttribute(b.sf(styles, "paragraphstyle-ref"), ns.sfa, "IDREF", idOf(numberParagraph));
        setAttribute(b.sf(styles, "layoutstyle-ref"), ns.sfa, "IDREF", idOf(numberLayout));

        xmlNodePtr list = b.sf(styles, "liststyle", "ListStyle");
        setAttribute(list, ns.sf, "name", QStringLiteral("None"));
        setAttribute(list, ns.sf, "ident", QStringLiteral("list-style-default"));
        xmlNodePtr listMap = b.propertyMap(list);
        // Keynote 2 wants one list-level element per indent. Other versions want four parallel
        // arrays of nine entries: text indents from kListIndents, zero label indents, label types
        // "none" and label geometries.
        if (keynoteVersion == 2) {
            xmlNodePtr array = b.sf(b.sf(listMap, "listLevels"), "array", "Array");
            for (const char *indent : kListIndents) {
                xmlNodePtr level = b.sf(array, "list-level", "ListLevel");
                setAttribute(level, ns.sf, "type", QStringLiteral("none"));
                setAttribute(level, ns.sf, "align", QStringLiteral("left"));
                setAttribute(level, ns.sf, "text-pos", QLatin1String(indent));
                setAttribute(level, ns.sf, "label-pos", QStringLiteral("0"));
                setAttribute(level, ns.sf, "scale", QStringLiteral("1"));
                setAttribute(level, ns.sf, "offset", QStringLiteral("0"));
                setAttribute(level, ns.sf, "scale-with-text", QStringLiteral("true"));
            }
        } else {
            xmlNodePtr textIndents = b.sf(b.sf(listMap, "listTextIndents"), "array", "Array");
            for (const char *indent : kListIndents) {
                xmlNodePtr number = b.sf(textIndents, "number");
                setAttribute(number, ns.sfa, "number", QLatin1String(indent));
                setAttribute(number, ns.sfa, "type", QStringLiteral("f"));
            }
            xmlNodePtr labelIndents = b.sf(b.sf(listMap, "listLabelIndents"), "array", "Array");
            for (int i = 0; i < 9; ++i) {
                xmlNodePtr number = b.sf(labelIndents, "number");
                setAttribute(number, ns.sfa, "number", QStringLiteral("0"));
                setAttribute(number, ns.sfa, "type", QStringLiteral("f"));
            }
            xmlNodePtr types = b.sf(b.sf(listMap, "listLabelTypes"), "array", "Array");
            for (int i = 0; i < 9; ++i)
                setAttribute(b.sf(types, "list-label-typeinfo", "ListLabelTypeInfo"), ns.sf, "type",
                             QStringLiteral("none"));
            xmlNodePtr geometries = b.sf(b.sf(listMap, "listLabelGeometries"), "array", "Array");
            for (int i = 0; i < 9; ++i) {
                xmlNodePtr geometry = b.sf(geometries, "list-label-geometry", "ListLabelGeometry");
                setAttribute(geometry, ns.sf, "align", QStringLiteral("left"));
                setAttribute(geometry, ns.sf, "scale", QStringLiteral("1"));
                setAttribute(geometry, ns.sf, "offset", QStringLiteral("0"));
                setAttribute(geometry, ns.sf, "scale-with-text", QStringLiteral("true"));
            }
        }

        // The body and object placeholder styles; only the object one points at the object layout
        // style made earlier.
        for (const char *ident : {"bodyPlaceholderStyleID", "objectPlaceholderStyleID"}) {
            xmlNodePtr placeholder = b.sf(styles, "placeholder-style", "PlaceholderStyle");
            setAttribute(placeholder, ns.sfa, "sfclass", QString());
            b.identAndParent(placeholder, ident);
            placeholderStyles.insert(ident, idOf(placeholder));
            xmlNodePtr map = b.propertyMap(placeholder);
            if (qstrcmp(ident, "objectPlaceholderStyleID") == 0)
                setAttribute(b.sf(b.sf(map, "layoutStyle"), "layoutstyle-ref"), ns.sfa, "IDREF",
                             idOf(objectLayout));
        }
        setAttribute(b.sf(styles, "paragraphstyle-ref"), ns.sfa, "IDREF", idOf(objectParagraph));
    }

    // Anonymous styles: the parents of the text and the content writers' own.
    xmlNodePtr anon = b.sf(stylesheet, "anon-styles");
    // Each anonymous style names its parent by parent-ident and is remembered under it. Writers
    // then look up, for example, "sf:paragraphstyle textboxParagraphStyleID" instead of searching
    // the slide.
    auto anonStyle = [&](const char *name, const char *idKind, const QString &parent,
                         bool sfclass = false) {
        xmlNodePtr style = b.sf(anon, name, idKind);
        if (sfclass)
            setAttribute(style, ns.sfa, "sfclass", QString());
        setAttribute(style, ns.sf, "parent-ident", parent);
        // This must come before the placeholders: the Keynote 3 text frames below read the
        // headline paragraph styles from m_madeSlide.ids.
        b.remember(style, parent);
        b.propertyMap(style);
    };
    for (const char *level : kHeadlineLevels)
        anonStyle("paragraphstyle", "ParagraphStyle",
                  QLatin1String(level) + QLatin1String("HeadlineParagraphStyleID"));
    // Headline styles are made only for Keynote 2 and below, and placeholder layout styles only
    // for Keynote 3 and up.
    if (keynoteVersion <= 2)
        for (const char *level : kHeadlineLevels)
            anonStyle("headline-style", "HeadlineStyle",
                      QLatin1String(level) + QLatin1String("HeadlineStyleID"), true);
    anonStyle("paragraphstyle", "ParagraphStyle", QStringLiteral("slideNotesParagraphStyleID"));
    anonStyle("paragraphstyle", "ParagraphStyle", QStringLiteral("textboxParagraphStyleID"));
    anonStyle("layoutstyle", "LayoutStyle", QStringLiteral("textboxLayoutStyleID"));
    if (keynoteVersion >= 3) {
        anonStyle("layoutstyle", "LayoutStyle", QStringLiteral("titlePlaceholderLayoutStyleID"));
        anonStyle("layoutstyle", "LayoutStyle", QStringLiteral("bodyPlaceholderLayoutStyleID"));
    }
    // The slide's stylesheet inherits from the template's stylesheet id as given.
    setAttribute(b.sf(stylesheet, "parent-ref"), ns.sfa, "IDREF", styleSheetId);

    setAttribute(b.add(slide, ns.key, "style-ref"), ns.sfa, "IDREF", slideStyleId);
    m_madeSlide.anonStyles = anon;

    // The placeholders.
    struct Placeholder
    {
        const char *element;
        const char *idKind;
        const char *style;
    };
    constexpr Placeholder placeholders[] = {
        {"title-placeholder", "TitlePlaceholderInfo", "titlePlaceholderStyleID"},
        {"body-placeholder", "BodyPlaceholderInfo", "bodyPlaceholderStyleID"},
        {"object-placeholder", "ObjectPlaceholderInfo", "objectPlaceholderStyleID"},
        {"slide-number-placeholder", "SlideNumberPlaceholderInfo", "slideNumberPlaceholderStyleID"},
    };
    // Four placeholders, each a 100 by 100 geometry at 0,0 with a style reference. The title and
    // body ones are kept in m_madeSlide for filling.
    for (const Placeholder &p : placeholders) {
        xmlNodePtr placeholder = b.add(slide, ns.key, p.element, p.idKind);
        xmlNodePtr geometry = b.sf(placeholder, "geometry", "AffineGeometryTxtImg");
        setAttribute(geometry, ns.sf, "sizesLocked", QStringLiteral("true"));
        for (const char *sizeName : {"naturalSize", "size"}) {
            xmlNodePtr size = b.sf(geometry, sizeName);
            setAttribute(size, ns.sfa, "w", QStringLiteral("100"));
            setAttribute(size, ns.sfa, "h", QStringLiteral("100"));
        }
        xmlNodePtr position = b.sf(geometry, "position");
        setAttribute(position, ns.sfa, "x", QStringLiteral("0"));
        setAttribute(position, ns.sfa, "y", QStringLiteral("0"));
        setAttribute(b.sf(b.sf(placeholder, "style"), "placeholder-style-ref"), ns.sfa, "IDREF",
                     placeholderStyles.value(p.style));

        const bool title = qstrcmp(p.element, "title-placeholder") == 0;
        const bool body = qstrcmp(p.element, "body-placeholder") == 0;
        if (title)
            m_madeSlide.titlePlaceholder = placeholder;
        if (body)
            m_madeSlide.bodyPlaceholder = placeholder;
        // Text frames are added only to slides that are not text slides, so a template, always
        // built as a text slide, never contains these directly numbered ids.
        if (keynoteVersion >= 3 && !isTextSlide && (title || body)) {
            // Keynote 3 expects the text frames even when they stay empty.
            xmlNodePtr frame = b.add(placeholder, ns.key, "text");
            // These ids use the counter without the slide number and bypass SlideBuilder, so they
            // are not remembered in the id table.
            setAttribute(frame, ns.sfa, "ID", makeId("Frame", takeCounter()));
            xmlNodePtr storage = b.sf(frame, "text-storage");
            setAttribute(storage, ns.sfa, "ID", makeId("Storage", takeCounter()));
            setAttribute(storage, ns.sf, "kind", QStringLiteral("textbox"));
            for (const char *flag :
                 {"exclude-shapes", "exclude-tables", "exclude-charts", "exclude-attachments"})
                setAttribute(storage, ns.sf, flag, QStringLiteral("true"));
            setAttribute(b.sf(storage, "stylesheet-ref"), ns.sfa, "IDREF", idOf(stylesheet));
            xmlNodePtr layout = b.sf(b.sf(storage, "text-body"), "layout");
            setAttribute(layout, ns.sf, "style", QStringLiteral("layout-style-default"));
            xmlNodePtr paragraph = b.sf(layout, "p");
            // The paragraph style is the anonymous headline style made above, found through the id
            // table: the title level for the title frame, level 1 for the body frame.
            setAttribute(paragraph, ns.sf, "style",
                         m_madeSlide.ids.value(title ? QStringLiteral(
                                                           "sf:paragraphstyle titleHeadlineParagraphStyleID")
                                                     : QStringLiteral(
                                                           "sf:paragraphstyle level1HeadlineParagraphStyleID")));
            if (body)
                setAttribute(paragraph, ns.sf, "list-level", QStringLiteral("1"));
        }
    }

    // The page: background, the master's layer, foreground.
    xmlNodePtr page = b.add(slide, ns.key, "page", "PageInfo");
    // The page size is written as 0 by 0.
    xmlNodePtr pageSize = b.sf(page, "size");
    setAttribute(pageSize, ns.sfa, "w", QStringLiteral("0"));
    setAttribute(pageSize, ns.sfa, "h", QStringLiteral("0"));
    xmlNodePtr layers = b.sf(page, "layers", "MutableArray");
    auto layerType = [&](xmlNodePtr layer, const char *kind) {
        setAttribute(b.sf(b.sf(layer, "type", "Array"), "string"), ns.sfa, "string",
                     QLatin1String(kind));
    };
    xmlNodePtr background = b.sf(layers, "layer", "LayerInfo");
    layerType(background, "BGSlideBackgroundLayer");
    b.sf(background, "drawables", "MutableArray");
    b.sf(background, "guides", "MutableSet");

    xmlNodePtr proxy = b.sf(layers, "proxy-master-layer", "ProxyMasterLayerInfo");
    layerType(proxy, "BGMasterSlideLayer");
    setAttribute(b.sf(proxy, "layer-ref"), ns.sfa, "IDREF", masterLayerInfo);

    xmlNodePtr foreground = b.sf(layers, "layer", "LayerInfo");
    layerType(foreground, "BGSlideForegroundLayer");
    m_madeSlide.foreground = foreground;
    xmlNodePtr drawables = b.sf(foreground, "drawables", "MutableArray");
    // A blank slide leaves the foreground's drawables empty. Otherwise the title and body
    // placeholders are referenced there, and they must already exist, which the loop above
    // ensures.
    if (!blank) {
        setAttribute(b.sf(drawables, "title-placeholder-ref"), ns.sfa, "IDREF",
                     idOf(m_madeSlide.titlePlaceholder));
        setAttribute(b.sf(drawables, "body-placeholder-ref"), ns.sfa, "IDREF",
                     idOf(m_madeSlide.bodyPlaceholder));
    }

    // The trailing elements, all numbered. Their order in the slide follows the order of these
    // calls.
    b.add(slide, ns.key, "thumbnails", "Array");
    setAttribute(b.add(slide, ns.key, "master-ref"), ns.sfa, "IDREF", masterSlideRef);
    for (const char *name : {"events", "sticky-notes", "build-chunks"})
        b.add(slide, ns.key, name, "MutableArray");
    m_madeSlide.slide = slide;
    return slide;
}

// Returns null when a given id contains braces, when the build fails or when a fill element is
// missing. The counter and slide number are left as they were before the call.
std::shared_ptr<KeynoteExportController::SlideTemplate>
KeynoteExportController::makeSlideTemplate(const QString &masterSlideRef,
                                           const QString &masterLayerInfo,
                                           const QString &styleSheetId, xmlNodePtr slideList,
                                           int keynoteVersion)
{
    // The stand-ins must not be taken for text the template gives.
    for (const QString *given : {&masterSlideRef, &masterLayerInfo, &styleSheetId})
        if (given->contains(QLatin1String("{{")) || given->contains(QLatin1String("}}")))
            return nullptr;
    // The template remembers the parameters it was made for, so createBlank can tell when it no
    // longer fits.
    auto t = std::make_shared<SlideTemplate>();
    t->masterSlideRef = masterSlideRef;
    t->masterLayerInfo = masterLayerInfo;
    t->styleSheetId = styleSheetId;
    t->slideList = slideList;
    t->keynoteVersion = keynoteVersion;
    t->stream = m_stream;

    // The template build raises m_slideNumber, which is restored below, because the template
    // itself is no slide of the presentation.
    const int slideNumber = m_slideNumber;
    m_templateIds = &t->standIns;
    xmlNodePtr made = createBlank(false, masterSlideRef, masterLayerInfo, styleSheetId, slideList,
                                  true, keynoteVersion);
    m_templateIds = nullptr;
    m_slideNumber = slideNumber;
    const MadeSlide facts = m_madeSlide;
    m_madeSlide = {};
    // m_madeSlide was copied and cleared, so a failed template leaves no facts that point at the
    // discarded tree.
    if (!made)
        return nullptr;
    // The built slide was appended to the slide list only to be read. The guard unlinks and frees
    // it on every return below, after conversion is done.
    struct Free
    {
        xmlNodePtr node;
        ~Free() { xmlUnlinkNode(node), xmlFreeNode(node); }
    } release{made};
    // All four fill points must exist; slideFromTemplate indexes made[] by them unchecked.
    if (!facts.anonStyles || !facts.titlePlaceholder || !facts.bodyPlaceholder ||
        !facts.foreground)
        return nullptr;

    // The elements slides are filled into and those holding them are made
    // for each slide; the rest is text.
    QSet<xmlNodePtr> frame;
    // The fill points and every ancestor up to the slide list form the frame; only these become
    // real elements on each slide.
    for (xmlNodePtr node :
         {facts.anonStyles, facts.titlePlaceholder, facts.bodyPlaceholder, facts.foreground})
        for (xmlNodePtr up = node; up && up != slideList; up = up->parent)
            frame.insert(up);
    // Converts a frame node recursively and returns its index. The index is reserved with an empty
    // entry first, so parents precede children and the slide gets index 0.
    const std::function<int(xmlNodePtr)> convert = [&](xmlNodePtr node) -> int {
        // The element is built locally and moved in at the end, because recursive calls can grow
        // the vector and invalidate references into it.
        const int index = int(t->elements.size());
        t->elements.emplace_back();
        SlideTemplate::Element element;
        element.ns = node->ns;
        element.name = reinterpret_cast<const char *>(node->name);
        for (xmlAttrPtr a = node->properties; a; a = a->next) {
            // The value is read through the attribute's own namespace so prefixed and plain
            // attributes are kept apart; the copy is freed after parsing.
            xmlChar *value =
                a->ns ? xmlGetNsProp(node, a->name, a->ns->href) : xmlGetNoNsProp(node, a->name);
            element.attributeNames.emplace_back(a->ns, reinterpret_cast<const char *>(a->name));
            element.attributeValues.push_back(
                SlideTemplate::parse(QByteArray(reinterpret_cast<const char *>(value))));
            xmlFree(value);
        }
        // Children alternate between frame elements, converted recursively, and maximal runs of
        // non-frame siblings.
        for (xmlNodePtr child = node->children; child;) {
            if (frame.contains(child)) {
                element.children.push_back({convert(child), {}});
                child = child->next;
                continue;
            }
            // last extends the run over every following sibling outside the frame, so each run
            // becomes one text child.
            xmlNodePtr last = child;
            while (last->next && !frame.contains(last->next))
                last = last->next;
            element.children.push_back({-1, SlideTemplate::parse(m_stream->textOf(child, last))});
            child = last->next;
        }
        // The four fill points are recorded by index for slideFromTemplate.
        if (node == facts.anonStyles)
            t->anonStyles = index;
        else if (node == facts.titlePlaceholder)
            t->titlePlaceholder = index;
        else if (node == facts.bodyPlaceholder)
            t->bodyPlaceholder = index;
        else if (node == facts.foreground)
            t->foreground = index;
        t->elements[size_t(index)] = std::move(element);
        return index;
    };
    convert(made);
    // The id table keeps its keys, with values parsed like any text, so each slide's lookups
    // resolve to its own filled ids.
    for (auto it = facts.ids.cbegin(); it != facts.ids.cend(); ++it)
        t->ids.insert(it.key(), SlideTemplate::parse(it.value().toUtf8()));
    return t;
}

// Makes one text slide from the template and sets m_madeSlide just as a full build would.
xmlNodePtr KeynoteExportController::slideFromTemplate(const SlideTemplate &t, xmlNodePtr slideList)
{
    ++m_slideNumber;
    const QByteArray slideNumber = QByteArray::number(m_slideNumber);
    std::vector<QByteArray> counters;
    counters.reserve(size_t(t.standIns));
    for (int i = 0; i < t.standIns; ++i)
        counters.push_back(QByteArray::number(qint64(takeCounter())));

    m_madeSlide = {};
    // made records the node built for each element index, for the fill points below.
    std::vector<xmlNodePtr> made(t.elements.size(), nullptr);
    const std::function<xmlNodePtr(int, xmlNodePtr)> build = [&](int index,
                                                                 xmlNodePtr parent) -> xmlNodePtr {
        const SlideTemplate::Element &e = t.elements[size_t(index)];
        // The namespaces stored are those of the template's nodes, taken from the same document
        // the template was checked against.
        xmlNodePtr node = xmlNewChild(parent, e.ns, BAD_CAST e.name.constData(), nullptr);
        for (size_t i = 0; i < e.attributeNames.size(); ++i) {
            const QByteArray value =
                SlideTemplate::fill(e.attributeValues[i], slideNumber, counters);
            const auto &[space, name] = e.attributeNames[i];
            if (space)
                xmlNewNsProp(node, space, BAD_CAST name.constData(), BAD_CAST value.constData());
            else
                xmlNewProp(node, BAD_CAST name.constData(), BAD_CAST value.constData());
        }
        made[size_t(index)] = node;
        for (const SlideTemplate::Child &child : e.children) {
            // Element children are rebuilt as nodes; text runs go to the stream filled with this
            // slide's numbers.
            if (child.element >= 0)
                build(child.element, node);
            else
                m_stream->addText(node, SlideTemplate::fill(child.text, slideNumber, counters));
        }
        return node;
    };
    // Element 0 is the slide, appended under the slide list.
    xmlNodePtr slide = build(0, slideList);
    m_madeSlide.slide = slide;
    m_madeSlide.anonStyles = made[size_t(t.anonStyles)];
    m_madeSlide.titlePlaceholder = made[size_t(t.titlePlaceholder)];
    m_madeSlide.bodyPlaceholder = made[size_t(t.bodyPlaceholder)];
    m_madeSlide.foreground = made[size_t(t.foreground)];
    // The filled id table gives the same lookups a full build would have remembered.
    for (auto it = t.ids.cbegin(); it != t.ids.cend(); ++it)
        m_madeSlide.ids.insert(it.key(),
                               QString::fromUtf8(SlideTemplate::fill(*it, slideNumber, counters)));
    return slide;
}
