/*
 * Turns a map into Keynote text slides: each visible first-level branch becomes a slide titled
 * with its label, with its descendants as bullets spread over as many continuation slides as the
 * per-page setting needs. createTextSlides walks the root's children. addSlideText loops over one
 * branch's flattened descendants and flushes each finished slide to the stream. fillSlide writes
 * one slide's title, bullets and presenter notes. Style ids for the slide being filled are
 * memoized in one process-wide cache, which FillingSlide seeds and clears, so lookups are cached
 * only while that guard lives.
 */
#include "exchange/KeynoteExportController.h"
#include "exchange/KeynoteExportController_Shapes.h"
#include "exchange/KeynoteXMLStream.h"
#include "exchange/TWKeynoteXML.h"
#include "graphics/TWTextArea.h"
#include "interface/OFExtensions.h"
#include "model/TWAttachedText.h"
#include "model/TWAttachedTextCategory.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/ProgramEnd.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"

using namespace TWKeynoteXML;

namespace {

// The ids looked up below the slide being filled: its stylesheet does not
// change while its bullets are added, and every bullet asks for the same few.
struct SlideIds
{
    // The slide the cached ids belong to; while it is null, every lookup goes straight to the
    // search.
    xmlNodePtr slide = nullptr;
    // Keyed by element type and identifier joined by a space, or by a fixed key for the
    // stylesheet; empty results are stored like any other.
    QHash<QString, QString> ids;
};
SlideIds &slideIds()
{
    // A single static cache: setting it up for one slide discards whatever another slide had
    // stored.
    static SlideIds cache;
    return cache;
}

// Scope guard for the cache: construction replaces its contents with the given slide and ids, and
// destruction empties it, so ids never carry over to the next slide.
struct FillingSlide
{
    // Starts from the ids known to be on the slide.
    FillingSlide(xmlNodePtr slide, QHash<QString, QString> known)
    {
        slideIds() = {slide, std::move(known)};
    }
    ~FillingSlide() { slideIds() = {}; }
};

// On the slide being filled, returns the stored id for key, calling find and storing its result on
// the first miss. For any other slide, or a null one, find runs on every call and nothing is
// stored.
template <typename Find>
QString cachedId(xmlNodePtr slide, const QString &key, Find find)
{
    SlideIds &cache = slideIds();
    if (!slide || slide != cache.slide)
        return find();
    auto it = cache.ids.constFind(key);
    if (it == cache.ids.cend())
        it = cache.ids.insert(key, find());
    return *it;
}

QString lookupId(xmlNodePtr from, const char *type, const QString &parentIdent)
{
    // The key joins type and identifier, e.g. "sf:paragraphstyle titleHeadlineParagraphStyleID",
    // so one identifier under two element types gets two entries.
    return cachedId(from, QLatin1String(type) + QLatin1Char(' ') + parentIdent,
                    [&] { return KeynoteShapes::lookupId(from, type, parentIdent); });
}

QString stylesheetId(xmlNodePtr slide)
{
    // This key has no space, so it cannot clash with lookupId's keys, which always contain one.
    return cachedId(slide, QStringLiteral("key:stylesheet"),
                    [&] { return KeynoteShapes::stylesheetId(slide); });
}

xmlNodePtr firstBelow(xmlNodePtr from, const char *type)
{
    // Passes no attribute name or value, only the element type and the sf prefix.
    return KeynoteExportController::findNodeFromNode(from, QLatin1String(type), QString(),
                                                     QStringLiteral("sf"), QString());
}

// A text frame element holding storage, stylesheet reference, body and
// layout; returns the layout, to which paragraphs go.
xmlNodePtr addTextFrame(const KeynoteNamespaces &ns, xmlNodePtr holder, xmlNsPtr frameSpace,
                        const char *frameName, xmlNodePtr slide, const char *kind,
                        bool excludeCharts)
{
    xmlNodePtr frame = addElement(holder, frameSpace, frameName);
    // Each frame takes two counter values, one for the frame and one for its storage.
    setAttribute(frame, ns.sfa, "ID",
                 KeynoteExportController::makeId("Frame", KeynoteExportController::takeCounter()));
    xmlNodePtr storage = addElement(frame, ns.sf, "text-storage");
    setAttribute(
        storage, ns.sfa, "ID",
        KeynoteExportController::makeId("Storage", KeynoteExportController::takeCounter()));
    setAttribute(storage, ns.sf, "kind", QLatin1String(kind));
    setAttribute(storage, ns.sf, "exclude-shapes", QStringLiteral("true"));
    setAttribute(storage, ns.sf, "exclude-tables", QStringLiteral("true"));
    // The title and body frames pass true here; bullet headlines, notes and the dummy headline
    // leave the attribute out.
    if (excludeCharts)
        setAttribute(storage, ns.sf, "exclude-charts", QStringLiteral("true"));
    setAttribute(storage, ns.sf, "exclude-attachments", QStringLiteral("true"));
    // Every frame's storage refers to the slide's stylesheet, looked up once per slide through the
    // cache.
    setAttribute(addElement(storage, ns.sf, "stylesheet-ref"), ns.sfa, "IDREF",
                 stylesheetId(slide));
    return addElement(addElement(storage, ns.sf, "text-body"), ns.sf, "layout");
}

xmlNodePtr addParagraph(const KeynoteNamespaces &ns, xmlNodePtr layout, const QString &style)
{
    xmlNodePtr paragraph = addElement(layout, ns.sf, "p");
    setAttribute(paragraph, ns.sf, "style", style);
    return paragraph;
}

// The style of the deepest level from `level` down to 1 that the slide has;
// nothing when none has one.
std::optional<std::pair<int, QString>> levelStyle(xmlNodePtr slide, const char *type,
                                                  const char *identFormat, int level)
{
    // Falls back to shallower levels. Asked for level 3 on a slide with only level 1 and level 2
    // styles, it finds nothing for 3, then returns (2, id). A level below 1 returns nothing
    // without any lookup.
    for (int k = level; k >= 1; --k) {
        const QString id = lookupId(slide, type, QString::asprintf(identFormat, k));
        if (!id.isEmpty())
            return std::make_pair(k, id);
    }
    return std::nullopt;
}

AttributedString labelOf(const TWMapBranch &branch)
{
    const auto &textArea = branch.enclosedTextArea();
    // A branch without an enclosed text area gives an empty label instead of failing.
    return textArea ? textArea->text() : AttributedString();
}

} // namespace

int KeynoteExportController::subBranchesPerPage()
{
    const long long perPage =
        UserDefaults::standard().integerForKey(QStringLiteral("ExportKeynoteSubBranchesPerPage"));
    // The setting is read as 64 bits and clamped before narrowing: 0 or a negative value gives 1,
    // and anything above INT_MAX gives INT_MAX. So each slide takes at least one entry and paging
    // always ends.
    return int(std::clamp<long long>(perPage, 1, std::numeric_limits<int>::max()));
}

bool KeynoteExportController::createTextSlides(const QString &masterSlideRef,
                                               const QString &masterLayerInfo,
                                               const QString &styleSheetId, xmlNodePtr slideList,
                                               xmlNodePtr presentation, int keynoteVersion,
                                               TWMap &map)
{
    Q_UNUSED(presentation);
    const bool includeHidden =
        UserDefaults::standard().boolForKey(QStringLiteral("ExportKeynoteIncludeHiddenBranchText"));
    const auto root = map.root();
    // A map without a root exports no text slides and still counts as success.
    if (!root)
        return true;
    const TWMapBranch::BranchList children = root->children();
    for (const auto &branch : children) {
        // A false return stops the whole export, so branches after a failed one get no slides.
        if (ProgramEnd::isRequested())
            return false;
        // Hidden first-level branches get no slide unless the hidden-text setting is on; fillSlide
        // reads the same setting again for descendants.
        if (branch->hidden() && !includeHidden)
            continue;
        xmlNodePtr slide = createBlank(false, masterSlideRef, masterLayerInfo, styleSheetId,
                                       slideList, true, keynoteVersion);
        // Starting at 0 makes the first slide carry the branch's own notes as well.
        if (!addSlideText(slide, slideList, *branch, 0, masterSlideRef, masterLayerInfo,
                          styleSheetId, keynoteVersion))
            return false;
    }
    return true;
}

bool KeynoteExportController::addSlideText(xmlNodePtr slide, xmlNodePtr slideList,
                                           TWMapBranch &firstLevelBranch, int branchNumber,
                                           const QString &masterSlideRef,
                                           const QString &masterLayerInfo,
                                           const QString &styleSheetId, int keynoteVersion)
{
    // all holds the branch itself at index 0, followed by its descendants. fillSlide skips that
    // entry by identity, so it only advances the index.
    TWMapBranch::BranchList all{firstLevelBranch.shared_from_this()};
    firstLevelBranch.allDescendantsIntoArray(all, true);
    // Continuation slides are made in a loop rather than by recursion, so a
    // long branch cannot exhaust the stack.
    int start = branchNumber;
    while (true) {
        int stoppedAt = 0;
        // Example with 2 per page and five descendants (6 entries): the first slide places 1 and 2
        // and stops at 3; the second places 3 and 4 and stops at 5; the third places 5 and stops
        // at 6, which ends the loop. Each slide repeats the branch label as its title.
        if (!fillSlide(slide, firstLevelBranch, all, start, &stoppedAt, keynoteVersion))
            return false;
        // A finished slide goes to the stream.
        if (m_stream && m_slidesPlace >= 0 && !m_stream->flush(m_slidesPlace))
            return false;
        // Counts every slide across all branches, continuation slides included.
        reportProgress(Step::TextSlide, ++m_textSlidesWritten);
        if (ProgramEnd::isRequested())
            return false;
        // stoppedAt is the first entry not yet considered. Reaching the end, even by skipping
        // hidden entries, means no continuation slide is needed.
        if (stoppedAt >= all.size())
            return true;
        slide = createBlank(false, masterSlideRef, masterLayerInfo, styleSheetId, slideList, true,
                            keynoteVersion);
        start = stoppedAt;
    }
}

bool KeynoteExportController::fillSlide(xmlNodePtr slide, TWMapBranch &branch,
                                        const TWMapBranch::BranchList &all, int start,
                                        int *stoppedAt, int keynoteVersion)
{
    // A null slide fails the export through both callers.
    if (!slide)
        return false;
    // A slide just made by createBlank while a presentation is streamed (a
    // caller outside may have changed it since): what a search of it finds
    // is known.
    const bool made = m_stream && slide == m_madeSlide.slide;
    // A slide just made starts with its recorded ids, so those lookups skip the search; any other
    // slide starts with an empty cache.
    const FillingSlide filling(slide, made ? m_madeSlide.ids : QHash<QString, QString>());
    // Once filled it is no longer as made (and is soon written and freed).
    struct Forget
    {
        MadeSlide &made;
        // Runs on every return, failures included, so the recorded nodes are never used for a
        // later slide.
        ~Forget() { made = {}; }
    } forget{m_madeSlide};
    const KeynoteNamespaces ns = KeynoteNamespaces::forDocument(slide->doc);
    const UserDefaults &defaults = UserDefaults::standard();
    const int perPage = subBranchesPerPage();
    const float multiplier =
        float(defaults.doubleForKey(QStringLiteral("ExportKeynoteTextSizeMultiplier")));
    const bool includeHidden =
        defaults.boolForKey(QStringLiteral("ExportKeynoteIncludeHiddenBranchText"));
    // Version 2 builds the title and bullets as a headline tree under key:bullets. Other versions
    // write into the title and body placeholders found on the slide.
    const bool version2 = keynoteVersion == 2;
    AttributedString notes;

    xmlNodePtr bullets = nullptr;
    if (version2) {
        bullets = addElement(slide, ns.key, "bullets");
        setAttribute(bullets, ns.sfa, "ID", makeId("HeadlineTree", takeCounter()));
    }
    // Only the first slide of a branch carries the branch's own notes; continuation slides carry
    // only the notes of the bullets they place.
    if (start == 0)
        addNotesOfBranch(branch, notes);

    xmlNodePtr foreground = made ? m_madeSlide.foreground : nullptr;
    if (!foreground) {
        xmlNodePtr string = findNodeFromNode(slide, QStringLiteral("sf:layer/sf:type/sf:string"),
                                             QStringLiteral("string"), QStringLiteral("sfa"),
                                             QStringLiteral("BGSlideForegroundLayer"));
        // The sf:string sits in sf:type inside sf:layer, so its grandparent is the layer.
        if (string && string->parent)
            foreground = string->parent->parent;
    }
    // A slide without a foreground layer gets no guides element and still goes on.
    if (foreground)
        setAttribute(addElement(foreground, ns.sf, "guides"), ns.sfa, "ID",
                     makeId("MutableSet", takeCounter()));

    // Title.
    xmlNodePtr titleHolder = nullptr;
    if (version2) {
        titleHolder = addElement(bullets, ns.key, "headline");
        setAttribute(titleHolder, ns.sfa, "ID", makeId("Headline", takeCounter()));
        // Depth 0 marks the title; bullet headlines use their level as depth.
        setAttribute(titleHolder, ns.key, "depth", QStringLiteral("0"));
        setAttribute(addElement(titleHolder, ns.key, "style-ref"), ns.sfa, "IDREF",
                     lookupId(slide, "sf:headline-style", QStringLiteral("titleHeadlineStyleID")));
    } else {
        // Without a title placeholder the slide fails, since the title has nowhere to go.
        titleHolder = made && m_madeSlide.titlePlaceholder
                          ? m_madeSlide.titlePlaceholder
                          : firstBelow(slide, "key:title-placeholder");
        if (!titleHolder)
            return false;
    }
    xmlNodePtr titleLayout = addTextFrame(ns, titleHolder, ns.key, "text", slide, "textbox", true);
    setAttribute(titleLayout, ns.sf, "style", QStringLiteral("layout-style-default"));
    xmlNodePtr titleParagraph = addParagraph(
        ns, titleLayout,
        lookupId(slide, "sf:paragraphstyle", QStringLiteral("titleHeadlineParagraphStyleID")));

    // Every text on the slide is inserted with these styles, so their absence fails the slide
    // before any bullet is written.
    xmlNodePtr anonStyles = made && m_madeSlide.anonStyles ? m_madeSlide.anonStyles
                                                            : firstBelow(slide, "sf:anon-styles");
    if (!anonStyles) {
        qWarning("Could not find anonymous styles");
        return false;
    }
    // The title is scaled by the text size multiplier, as bullets are; notes are not.
    insertAttributedString(labelOf(branch), titleParagraph, anonStyles, multiplier);

    xmlNodePtr bodyLayout = nullptr;
    if (!version2) {
        xmlNodePtr body = made && m_madeSlide.bodyPlaceholder
                              ? m_madeSlide.bodyPlaceholder
                              : firstBelow(slide, "key:body-placeholder");
        if (!body)
            return false;
        bodyLayout = addTextFrame(ns, body, ns.key, "text", slide, "textbox", true);
        setAttribute(
            bodyLayout, ns.sf, "style",
            lookupId(slide, "sf:layoutstyle", QStringLiteral("bodyPlaceholderLayoutStyleID")));
    }

    // Bullets.
    int index = start;
    // placed counts only bullets actually written, while index also moves past skipped entries, so
    // hidden branches and the slide's own branch never use up a place.
    for (int placed = 0; index < all.size() && placed < perPage; ++index) {
        if (ProgramEnd::isRequested())
            return false;
        TWMapBranch &descendant = *all[index];
        if (&descendant == &branch || (!includeHidden && descendant.hidden()))
            continue;
        ++placed;
        addNotesOfBranch(descendant, notes);
        // The branch level minus one serves both as headline depth and as the deepest style level
        // tried.
        const int level = descendant.getThisBranchLevel() - 1;
        if (version2) {
            xmlNodePtr headline = addElement(bullets, ns.key, "headline");
            setAttribute(headline, ns.sfa, "ID", makeId("Headline", takeCounter()));
            setAttribute(headline, ns.key, "depth", QString::number(level));
            const auto style =
                levelStyle(slide, "sf:headline-style", "level%dHeadlineStyleID", level);
            // A bullet with no style at its level or any shallower one fails the whole slide.
            if (!style) {
                qWarning("Error finding formatting information for bullets at level %d", level);
                return false;
            }
            setAttribute(addElement(headline, ns.key, "style-ref"), ns.sfa, "IDREF", style->second);
            xmlNodePtr layout = addTextFrame(ns, headline, ns.key, "text", slide, "textbox", false);
            setAttribute(layout, ns.sf, "style", QStringLiteral("layout-style-default"));
            const auto paragraphStyle =
                levelStyle(slide, "sf:paragraphstyle", "level%dHeadlineParagraphStyleID", level);
            if (!paragraphStyle) {
                qWarning("Error finding paragraph formatting information for bullets at level %d",
                         level);
                return false;
            }
            insertAttributedString(labelOf(descendant),
                                   addParagraph(ns, layout, paragraphStyle->second), anonStyles,
                                   multiplier);
        } else {
            const auto paragraphStyle =
                levelStyle(slide, "sf:paragraphstyle", "level%dHeadlineParagraphStyleID", level);
            if (!paragraphStyle) {
                qWarning("Error finding formatting information for bullets at level %d", level);
                return false;
            }
            xmlNodePtr paragraph = addParagraph(ns, bodyLayout, paragraphStyle->second);
            // list-level records the level whose style was found, which is shallower than level
            // when the slide lacks a style that deep.
            setAttribute(paragraph, ns.sf, "list-level", QString::number(paragraphStyle->first));
            AttributedString text = labelOf(descendant);
            // Body paragraphs end in a newline; version-2 headlines each get their own frame
            // instead.
            OFExtensions::appendString(text, QStringLiteral("\n"));
            insertAttributedString(text, paragraph, anonStyles, multiplier);
        }
    }
    *stoppedAt = index;

    // Presenter notes.
    const QString notesStyle =
        lookupId(slide, "sf:paragraphstyle", QStringLiteral("slideNotesParagraphStyleID"));
    // The notes frame goes directly on the slide and is written even when notes is empty.
    xmlNodePtr notesLayout = addTextFrame(ns, slide, ns.key, "notes", slide, "note", false);
    setAttribute(notesLayout, ns.sf, "style", QStringLiteral("layout-style-default"));
    // A multiplier of 1.0 keeps presenter notes at their size whatever the text size setting.
    insertAttributedString(notes, addParagraph(ns, notesLayout, notesStyle), anonStyles, 1.0f);

    // Versions up to 2 also get a headline in the title style holding one empty paragraph in the
    // notes style.
    if (keynoteVersion <= 2) {
        xmlNodePtr dummy = addElement(slide, ns.key, "dummy_body_headline");
        setAttribute(dummy, ns.sfa, "ID", makeId("Headline", takeCounter()));
        setAttribute(addElement(dummy, ns.key, "style-ref"), ns.sfa, "IDREF",
                     lookupId(slide, "sf:headline-style", QStringLiteral("titleHeadlineStyleID")));
        xmlNodePtr layout = addTextFrame(ns, dummy, ns.key, "text", slide, "textbox", false);
        setAttribute(layout, ns.sf, "style", QStringLiteral("layout-style-default"));
        addParagraph(ns, layout, notesStyle);
    }
    return true;
}

// Each attached text with content adds a block: the branch label, then a newline and tab, then one
// line per matching category (a bullet in the category's icon colour plus its long name), then the
// text and a blank line. A branch with two attached texts repeats its label twice.
void KeynoteExportController::addNotesOfBranch(const TWMapBranch &branch, AttributedString &notes)
{
    const TWMap *map = branch.map();
    // Without a map or document, categories are never looked up, and only label and text are
    // added.
    const TWMapsDoc *document = map ? map->document() : nullptr;
    for (const auto &attached : branch.attachedTextArray()) {
        if (!attached || !attached->text() || attached->text()->isEmpty())
            continue;
        notes.appendAttributedString(labelOf(branch));
        OFExtensions::appendString(notes, QStringLiteral("\n\t"));
        const std::optional<QString> &category = attached->category();
        if (category && !category->isEmpty() && document) {
            for (const auto &known : document->attachedTextCategories()) {
                // Every category whose short name matches adds a line, so duplicate short names
                // give duplicate lines.
                if (!known || known->shortName() != category)
                    continue;
                TextAttributes bulletAttributes;
                // A category without an icon colour gets an uncoloured bullet.
                if (known->iconColor())
                    bulletAttributes.insert(NSForegroundColorAttributeName,
                                            QVariant::fromValue(*known->iconColor()));
                notes.appendAttributedString(
                    AttributedString(QString(QChar(0x2219)), bulletAttributes));
                // A missing long name leaves just the bullet on that line.
                notes.appendAttributedString(
                    AttributedString(known->longName().value_or(QString())));
                OFExtensions::appendString(notes, QStringLiteral("\n\t"));
            }
        }
        notes.appendAttributedString(*attached->text());
        OFExtensions::appendString(notes, QStringLiteral("\n\n"));
    }
}
