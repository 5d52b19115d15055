/*
 * Setters for a map branch's stored settings and core fields. Each one records its inverse through
 * registerUndo before changing state, then invalidates layout, caches or drawing as that field
 * needs. Most settings setters come from one macro whose effect slot is redefined per group:
 * nothing, a redraw, or a boundary rebuild that a TWBoundaryRebuildFollows scope for the same
 * branch can defer. Outline numbers are kept as text plus an enclosed text-area label that is made
 * lazily and sized through a process-wide cache. A string-keyed table maps key names to getters
 * and setters for generic reads, writes and menu toggles.
 */
#include "graphics/TWConnectionGraphic.h"
#include "graphics/TWEnclosedGraphic.h"
#include "graphics/TWTextArea.h"
#include "model/TWAttachedText.h"
#include "model/TWMap.h"
#include "model/TWMapBranch_Private.h"
#include "model/TWMapLayoutServices.h"
#include "platform/GraphicNumberSet.h"
#include "platform/NotificationCenter.h"
#include "platform/ToggleItem.h"
#include "support/TWPreferences.h"

#include <QAction>
#include <QDebug>
#include <QHash>
#include <QScopeGuard>
#include <functional>
#include <optional>
#include "platform/UndoStepNames.h"

// The common shape of a setter kept in the settings record: nothing for an
// unchanged value, else the inverse is registered and the value stored.
#define TW_SETTING_SETTER(Setter, Type, member)                                                    \
    void TWMapBranch::Setter(Type value)                                                           \
    {                                                                                              \
        if (s().member == value)                                                                   \
            return;                                                                                \
        const auto old = s().member;                                                               \
        registerUndo([old](TWMapBranch &b) { b.Setter(old); });                                    \
        settings().member = value;                                                                 \
        SETTER_EFFECT                                                                              \
    }

#define SETTER_EFFECT
// SETTER_EFFECT is empty in this group, so these setters only register undo and store, with no
// redraw, layout or notification.
TW_SETTING_SETTER(setEnclosedImageLayoutMode, int, enclosedImageLayoutMode)
TW_SETTING_SETTER(setSoundFileName, const std::optional<QString> &, soundFileName)
TW_SETTING_SETTER(setSoundFileReferenceMethod, int, soundFileReferenceMethod)
TW_SETTING_SETTER(setTextMaxWidth, float, textMaxWidth)
TW_SETTING_SETTER(setMmOid, const std::optional<QString> &, mmOid)
TW_SETTING_SETTER(setOverriddenChildRepel, float, overriddenChildRepel)
TW_SETTING_SETTER(setOverriddenChildSpacing, float, overriddenChildSpacing)
TW_SETTING_SETTER(setOverriddenChildrenColorMode, int, overriddenChildrenColorMode)
TW_SETTING_SETTER(setOverridesRainbowAngle, bool, overridesRainbowAngle)
TW_SETTING_SETTER(setOverriddenRainbowAngle, float, overriddenRainbowAngle)
TW_SETTING_SETTER(setTextDistanceFromLeftEnd, float, textDistanceFromLeftEnd)
TW_SETTING_SETTER(setTextDistanceFromRightEnd, float, textDistanceFromRightEnd)
TW_SETTING_SETTER(setResourcesAllocated, const QStringList &, resourcesAllocated)
TW_SETTING_SETTER(setScreenWriterText, const QString &, screenWriterText)
TW_SETTING_SETTER(setPrintScreenWriterText, bool, printScreenWriterText)
TW_SETTING_SETTER(setScreenWriterSelectedRange, Range, screenWriterSelectedRange)
#undef SETTER_EFFECT

#define SETTER_EFFECT redraw();
TW_SETTING_SETTER(setBoundaryLineColor, const std::optional<Color> &, boundaryLineColor)
TW_SETTING_SETTER(setBoundaryFillColor, const std::optional<Color> &, boundaryFillColor)
TW_SETTING_SETTER(setBoundaryLineStyle, int, boundaryLineStyle)
TW_SETTING_SETTER(setBoundaryInheritsLineColor, bool, boundaryInheritsLineColor)
TW_SETTING_SETTER(setBoundaryDrawsFill, bool, boundaryDrawsFill)
TW_SETTING_SETTER(setBoundaryDrawsLine, bool, boundaryDrawsLine)
#undef SETTER_EFFECT

#define SETTER_EFFECT                                                                              \
    layoutServices().invalidateBoundary(*this);                                                    \
    if (!TWBoundaryRebuildFollows::covers(*this))                                                  \
        layoutServices().recalculateBoundary(*this);                                               \
    redraw();
TW_SETTING_SETTER(setBoundaryCurveRadius, float, boundaryCurveRadius)
TW_SETTING_SETTER(setBoundaryCornerStyle, int, boundaryCornerStyle)
#undef SETTER_EFFECT

namespace {
// The branch whose boundary rebuild a live TWBoundaryRebuildFollows scope will do. It is per
// thread, so scopes on different threads never see each other's branch.
thread_local const TWMapBranch *t_boundaryRebuildFollows = nullptr;
} // namespace

// Scopes nest: the constructor saves the outer scope's branch and the destructor restores it, so
// they must end in reverse order of creation.
TWBoundaryRebuildFollows::TWBoundaryRebuildFollows(const TWMapBranch &branch)
    : m_outer(t_boundaryRebuildFollows)
{
    t_boundaryRebuildFollows = &branch;
}

TWBoundaryRebuildFollows::~TWBoundaryRebuildFollows()
{
    t_boundaryRebuildFollows = m_outer;
}

// Compares addresses, and only the innermost live scope's branch is covered. Inside that scope the
// two boundary-shape setters skip recalculateBoundary, while still invalidating the boundary and
// redrawing.
bool TWBoundaryRebuildFollows::covers(const TWMapBranch &branch)
{
    return t_boundaryRebuildFollows == &branch;
}
#undef TW_SETTING_SETTER

// --- setters of the core fields ---

void TWMapBranch::graphicReplaced(const std::shared_ptr<TWGraphic> &old,
                                  const std::shared_ptr<TWGraphic> &now) const
{
    // Moves the map's record from the old graphic to the new one. Both are passed on even when one
    // is null, and nothing happens when no map indexes this branch.
    if (TWMap *m = TWMap::mapIndexing(*this)) {
        m->graphicLeft(old.get());
        m->graphicJoined(now);
    }
}

// A redraw is posted for the old graphic before the swap and for the new one after it, so both
// areas repaint.
void TWMapBranch::setMainGraphic(const std::shared_ptr<TWGraphic> &graphic)
{
    if (graphic == m_mainGraphic)
        return;
    std::shared_ptr<TWGraphic> old = m_mainGraphic;
    registerUndo([old](TWMapBranch &b) { b.setMainGraphic(old); });
    NotificationCenter &center = NotificationCenter::defaultCenter();
    if (old && center.isObserved(GraphicNeedsRedrawNotification))
        center.post(GraphicNeedsRedrawNotification, old->notificationObject());
    m_mainGraphic = graphic;
    // Replacing one shape with another is treated as a move between their bounds. Adding or
    // removing the shape changes draw order instead, so the parent's child order and this
    // subtree's order are both marked.
    if (old && graphic) {
        shapeMoved(old->bounds(), graphic->bounds());
    } else {
        if (TWMapBranch *up = parent())
            up->childOrderMayHaveChanged();
        subtreeOrderMayHaveChanged();
    }
    removeGraphicOrderCache();
    graphicReplaced(old, graphic);
    if (graphic && center.isObserved(GraphicNeedsRedrawNotification))
        center.post(GraphicNeedsRedrawNotification, graphic->notificationObject());
}

// The enclosed image lives in the settings record, unlike the main graphic and text area, but it
// is swapped the same way: undo, cache drop, then the map's index.
void TWMapBranch::setEnclosedImage(const std::shared_ptr<TWGraphic> &image)
{
    if (image == s().enclosedImage)
        return;
    std::shared_ptr<TWGraphic> old = s().enclosedImage;
    registerUndo([old](TWMapBranch &b) { b.setEnclosedImage(old); });
    settings().enclosedImage = image;
    removeGraphicOrderCache();
    graphicReplaced(old, image);
}

// The graphic order cache is dropped before the index update so the next ordering includes the new
// text area.
void TWMapBranch::setEnclosedTextArea(const std::shared_ptr<TWTextArea> &textArea)
{
    if (textArea == m_enclosedTextArea)
        return;
    std::shared_ptr<TWTextArea> old = m_enclosedTextArea;
    registerUndo([old](TWMapBranch &b) { b.setEnclosedTextArea(old); });
    m_enclosedTextArea = textArea;
    removeGraphicOrderCache();
    graphicReplaced(old, textArea);
}

void TWMapBranch::setBranchNumber(int number)
{
    if (number == m_branchNumber)
        return;
    const int old = m_branchNumber;
    registerUndo([old](TWMapBranch &b) { b.setBranchNumber(old); });
    m_branchNumber = number;
}

// Unlike setBranchNumber, this registers no undo and makes no equality check, and it always
// registers the number with the shared number set.
void TWMapBranch::setStoredBranchNumber(int number)
{
    m_branchNumber = number;
    GraphicNumberSet::shared().registerNumber(number);
}

// Same steps as setEnclosedTextArea, applied to the connection graphic.
void TWMapBranch::setConnectionGraphic(const std::shared_ptr<TWConnectionGraphic> &connection)
{
    if (connection == m_connectionGraphic)
        return;
    std::shared_ptr<TWConnectionGraphic> old = m_connectionGraphic;
    registerUndo([old](TWMapBranch &b) { b.setConnectionGraphic(old); });
    m_connectionGraphic = connection;
    removeGraphicOrderCache();
    graphicReplaced(old, connection);
}

// The undo closure holds the old parent through a shared pointer, keeping it alive for as long as
// the closure exists.
void TWMapBranch::setParent(TWMapBranch *parent)
{
    if (parent == this->parent())
        return;
    std::shared_ptr<TWMapBranch> old = parentPointer();
    registerUndo([old](TWMapBranch &b) { b.setParent(old.get()); });
    setPrimitiveParent(parent);
}

void TWMapBranch::setPrimitiveParent(TWMapBranch *parent)
{
    // weak_from_this on an object not owned by a shared_ptr gives an expired pointer, which is
    // what the check below tests.
    if (parent)
        m_parent = parent->weak_from_this();
    else
        m_parent.reset();
    // Only a parent owned by a shared pointer counts, as before.
    m_parentBranch = m_parent.expired() ? nullptr : parent;
    // Called after both pointers are set, so anything recomputed from inheritance sees the new
    // parent.
    TWGraphic::inheritanceChanged();
}

// The inverse is registered with both the new and the old map's undo manager when either records,
// so undoing in either document restores the map. It captures a strong pointer to this branch; a
// branch not owned by a shared pointer registers nothing.
void TWMapBranch::setMap(TWMap *map)
{
    std::shared_ptr<TWMap> old = mapPointer();
    if (map == old.get())
        return;
    UndoManager *newUndo = map ? map->undoManager() : nullptr;
    UndoManager *oldUndo = old ? old->undoManager() : nullptr;
    const auto records = [](const UndoManager *u) { return u && u->isUndoRegistrationEnabled(); };
    if (records(newUndo) || records(oldUndo)) {
        if (std::shared_ptr<TWMapBranch> self = weak_from_this().lock()) {
            auto inverse = [self, old] { self->setMap(old.get()); };
            UndoManager::registerUndo(newUndo, inverse);
            UndoManager::registerUndo(oldUndo, inverse);
        }
    }
    setPrimitiveMap(map);
    // Resubscribed after the new map pointer is in place.
    subscribeToNotifications();
}

// m_mapPointer is a raw copy kept next to the weak m_map; both are set together on every change.
void TWMapBranch::setPrimitiveMap(TWMap *map)
{
    if (map)
        m_map = map->weak_from_this();
    else
        m_map.reset();
    m_mapPointer = map;
    TWGraphic::inheritanceChanged();
}

void TWMapBranch::setTextMaxWidthSet(bool set)
{
    if (set == m_flags.textMaxWidthSet)
        return;
    const bool old = m_flags.textMaxWidthSet;
    registerUndo([old](TWMapBranch &b) { b.setTextMaxWidthSet(old); });
    m_flags.textMaxWidthSet = set;
}

void TWMapBranch::setCachedBounds(Rect bounds)
{
    if (bounds == m_cachedBounds)
        return;
    const Rect old = m_cachedBounds;
    registerUndo([old](TWMapBranch &b) { b.setCachedBounds(old); });
    m_cachedBounds = bounds;
}

void TWMapBranch::setExpandedInOutlineView(bool expanded)
{
    // Opening a row in the outline is looking, not editing: no undo step,
    // so the document is not marked edited by it.
    m_flags.expandedInOutlineView = expanded;
}

void TWMapBranch::setLoading(bool loading)
{
    if (loading == m_flags.loading)
        return;
    const bool old = m_flags.loading;
    registerUndo([old](TWMapBranch &b) { b.setLoading(old); });
    m_flags.loading = loading;
}

// No undo and no equality check: this flag is only bookkeeping for sizing.
void TWMapBranch::setNeedsMakeNaturalSize(bool needs)
{
    m_flags.needsMakeNaturalSize = needs;
}

// The caches are written only when the value actually differs.
void TWMapBranch::setScenesAndCharactersValid(bool valid)
{
    if (valid != c().scenesAndCharactersValid)
        caches().scenesAndCharactersValid = valid;
}

// Stored with undo only; changing the style posts no redraw or layout here.
void TWMapBranch::setChildrenConnectionStyle(int style)
{
    if (style == m_childrenConnectionStyle)
        return;
    const int old = m_childrenConnectionStyle;
    registerUndo([old](TWMapBranch &b) { b.setChildrenConnectionStyle(old); });
    m_childrenConnectionStyle = style;
}

void TWMapBranch::setChildrenConnectionSide(int side)
{
    if (side == m_childrenConnectionSide)
        return;
    const int old = m_childrenConnectionSide;
    registerUndo([old](TWMapBranch &b) { b.setChildrenConnectionSide(old); });
    m_childrenConnectionSide = side;
}

// --- boundary setters with layout effects ---

void TWMapBranch::setHasBoundary(bool has)
{
    if (has == m_flags.hasBoundary)
        return;
    const bool old = m_flags.hasBoundary;
    registerUndo([old](TWMapBranch &b) { b.setHasBoundary(old); });
    // The order matters: first the flag, then the drawn extent, the boundary and child boundary
    // points are invalidated, the map is re-arranged around this branch, and only then is the
    // boundary recalculated and redrawn.
    m_flags.hasBoundary = has;
    invalidateSubtreeDrawingExtent();
    TWMapLayoutServices &services = layoutServices();
    services.invalidateBoundary(*this);
    // m_caches may be absent; the child boundary points are cleared only when it exists.
    if (m_caches)
        m_caches->childrenBoundaryPoints.clear();
    if (TWMap *m = map())
        m->autoArangeWithMovedBranches({shared_from_this()});
    services.recalculateBoundary(*this);
    redraw();
}

void TWMapBranch::setBoundaryLineWidth(float width)
{
    if (width == s().boundaryLineWidth)
        return;
    const float old = s().boundaryLineWidth;
    registerUndo([old](TWMapBranch &b) { b.setBoundaryLineWidth(old); });
    // Redrawn before and after the change, so that both the old line's area and the new one's
    // repaint when the width shrinks or grows.
    redraw();
    settings().boundaryLineWidth = width;
    redraw();
}

void TWMapBranch::setBoundaryMargin(float margin)
{
    if (margin == s().boundaryMargin)
        return;
    const float old = s().boundaryMargin;
    registerUndo([old](TWMapBranch &b) { b.setBoundaryMargin(old); });
    redraw();
    settings().boundaryMargin = margin;
    TWMapLayoutServices &services = layoutServices();
    services.invalidateBoundary(*this);
    if (m_caches)
        m_caches->childrenBoundaryPoints.clear();
    // The map is re-arranged only when this branch draws a boundary; the boundary is recalculated
    // either way.
    if (TWMap *m = map(); m && hasBoundary())
        m->autoArangeWithMovedBranches({shared_from_this()});
    services.recalculateBoundary(*this);
    redraw();
}

// --- outline numbers ---

void TWMapBranch::setHideChildrenOutlineNumbers(bool hide)
{
    if (hide == s().hideChildrenOutlineNumbers)
        return;
    const bool old = s().hideChildrenOutlineNumbers;
    registerUndo([old](TWMapBranch &b) { b.setHideChildrenOutlineNumbers(old); });
    // Numbers are recomputed for the whole map, then the subtree is redrawn and a notification
    // specific to this setting is posted.
    nameSetterStep(undoManager(), "Show/Hide Children Outline Numbers");
    settings().hideChildrenOutlineNumbers = hide;
    if (TWMap *m = map())
        m->recalculateOutlineNumbers();
    postBranch(SubtreeNeedsRedrawNotification);
    postBranch(HideChildrenOutlineNumbersNotification);
}

void TWMapBranch::setResetChildrenOutlineNumbers(bool reset)
{
    if (reset == s().resetChildrenOutlineNumbers)
        return;
    const bool old = s().resetChildrenOutlineNumbers;
    registerUndo([old](TWMapBranch &b) { b.setResetChildrenOutlineNumbers(old); });
    nameSetterStep(undoManager(), "Reset Children Outline Numbers");
    settings().resetChildrenOutlineNumbers = reset;
    if (TWMap *m = map())
        m->recalculateOutlineNumbers();
    postBranch(SubtreeNeedsRedrawNotification);
    postBranch(ResetChildrenOutlineNumbersNotification);
}

// Same order as the two setters above; the list is compared as a whole, so reordering its formats
// counts as a change.
void TWMapBranch::setChildrenOutlineNumberFormatOverride(const QStringList &formats)
{
    if (formats == s().childrenOutlineNumberFormatOverride)
        return;
    const QStringList old = s().childrenOutlineNumberFormatOverride;
    registerUndo([old](TWMapBranch &b) { b.setChildrenOutlineNumberFormatOverride(old); });
    nameSetterStep(undoManager(), "Outline format setting change");
    settings().childrenOutlineNumberFormatOverride = formats;
    if (TWMap *m = map())
        m->recalculateOutlineNumbers();
    postBranch(SubtreeNeedsRedrawNotification);
    postBranch(BranchOutlineFormatSettingChangedNotification);
}

// A linear search for the enclosed graphic named OutlineNumberKey. index is written only when a
// label is found, so callers preset it, as materializeOutlineNumberLabel does with -1.
std::shared_ptr<TWEnclosedGraphic> TWMapBranch::outlineNumberLabel(int *index) const
{
    for (int i = 0; i < m_otherEnclosedGraphics.size(); ++i) {
        if (m_otherEnclosedGraphics.at(i)->name() == OutlineNumberKey) {
            if (index)
                *index = i;
            return m_otherEnclosedGraphics.at(i);
        }
    }
    return nullptr;
}

namespace {

// Adding a branch among the root's children renumbers every branch after it,
// thousands on a big map, and each takes a number another branch had: the
// size of a number label is kept, per font, once measured.
class NumberLabelSizes
{
public:
    // The whole cache is dropped when the font changes or it reaches MostKept entries, so it only
    // ever holds sizes for one font. Example: "1.2" measured in font A, then a call in font B,
    // clears everything and measures again.
    Size sizeOf(TWTextArea &label, const QString &number, const Font &font)
    {
        // The label holds the number in the one font; what else decides
        // its size is its padding (labels read and labels made differ).
        if (!(font == m_font) || m_sizes.size() >= MostKept) {
            m_sizes.clear();
            m_font = font;
        }
        const Key key{number, label.lineFragmentPadding()};
        if (const auto known = m_sizes.constFind(key); known != m_sizes.cend())
            return *known;
        const Size measured = label.requiredSizeForWidth(TWMapBranch::UnlimitedTextWidth);
        m_sizes.insert(key, measured);
        return measured;
    }

    // The size a label holding `number` in `font` has, taken when the
    // label passes its number on (it may have been read, not measured).
    void remember(const QString &number, float padding, const Font &font, Size size)
    {
        // A size in another font is taken only into an empty cache, which then switches to that
        // font; otherwise it is discarded. Unlike sizeOf, a full cache ignores new sizes instead
        // of clearing.
        if (!(font == m_font)) {
            if (!m_sizes.isEmpty())
                return;
            m_font = font;
        }
        if (m_sizes.size() < MostKept)
            m_sizes.insert(Key{number, padding}, size);
    }

private:
    // Padding is part of the key, so the same number with padding 0 and with any other padding are
    // separate entries.
    struct Key
    {
        QString number;
        float padding;
        friend bool operator==(const Key &a, const Key &b)
        {
            return a.padding == b.padding && a.number == b.number;
        }
        friend size_t qHash(const Key &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.number, key.padding);
        }
    };
    // 1 << 20 is 1,048,576 entries.
    static constexpr qsizetype MostKept = 1 << 20;
    Font m_font;
    QHash<Key, Size> m_sizes;
};

NumberLabelSizes &numberLabelSizes()
{
    // Never deleted, so the cache stays valid even while static objects are being destroyed.
    static NumberLabelSizes *sizes = new NumberLabelSizes; // main thread only, as measuring
    return *sizes;
}

Font numberLabelFont(const TWMap *map)
{
    // A map without a font of its own numbers in the one the user chose,
    // which is the user font at its default size until then.
    return map && map->branchDisplaySettings().outlineFont
               ? *map->branchDisplaySettings().outlineFont
               : TWPreferences::outlineNumberFont();
}

// Both label building and passNumberLabelSizeOn's comparison use this, so a label's text equals it
// only when the number and the font both match.
AttributedString numberLabelText(const QString &number, const Font &font)
{
    return AttributedString(number, {{NSFontAttributeName, QVariant::fromValue(font)}});
}

} // namespace

// Registers undo only when assignOutlineNumber reports a change, which is also the only time old
// is filled in.
void TWMapBranch::setOutlineNumber(const QString &number)
{
    QString old;
    if (assignOutlineNumber(number, &old))
        registerUndo([old](TWMapBranch &b) { b.setOutlineNumber(old); });
}

bool TWMapBranch::assignOutlineNumber(const QString &number, QString *old)
{
    takeUpHandedDownNumber();
    // Set here, the number is what its parent last handed down would make of it.
    m_takenUpStamp = m_parentBranch ? m_parentBranch->m_handedDownStamp : 0;
    // A hidden number (null) differs from the root's empty one.
    if (number == m_outlineNumber && number.isNull() == m_outlineNumber.isNull()) {
        // An unchanged number still builds its label if one is pending and the number is now
        // shown.
        if (m_outlineNumberLabelPending && showsOutlineNumberLabel())
            materializeOutlineNumberLabel();
        return false;
    }
    // The text of a hidden label waits; a label is made only where the
    // number is shown (a hidden one read with the document stays). A number
    // that had a label still has it.
    const bool labelStays = !number.isEmpty() && !m_outlineNumber.isEmpty();
    // Example: "2" to "3" keeps the label and passes its size on, while "" to "3" or "3" to ""
    // does not. A null number counts as empty here.
    if (labelStays)
        passNumberLabelSizeOn();
    if (old)
        *old = m_outlineNumber;
    m_outlineNumber = number;
    // The label is marked pending. It is built now unless it stays and is hidden, in which case it
    // waits until the number is shown.
    m_outlineNumberLabelPending = true;
    if (!labelStays || showsOutlineNumberLabel())
        materializeOutlineNumberLabel();
    return true;
}

void TWMapBranch::passNumberLabelSizeOn()
{
    // The number passed on is soon another branch's: its label's size
    // spares measuring that one.
    if (m_outlineNumberLabelPending)
        return;
    const std::shared_ptr<TWEnclosedGraphic> record = outlineNumberLabel();
    const auto *label = record ? dynamic_cast<const TWTextArea *>(record->graphic().get()) : nullptr;
    const Font font = numberLabelFont(map());
    // Only a laid-out label, with non-empty bounds, whose text exactly matches the current number
    // in the current font is remembered.
    if (label && !label->bounds().isEmpty() &&
        label->text() == numberLabelText(m_outlineNumber, font))
        numberLabelSizes().remember(m_outlineNumber, label->lineFragmentPadding(), font,
                                    label->bounds().size);
}

void TWMapBranch::materializeOutlineNumberLabel()
{
    takeUpHandedDownNumber();
    if (!m_outlineNumberLabelPending)
        return;
    int index = -1;
    const std::shared_ptr<TWEnclosedGraphic> record = outlineNumberLabel(&index);
    // A number not shown gets no label, neither in the map nor in the file:
    // it is made when the number is shown.
    if (!record && !m_outlineNumber.isEmpty() && !showsOutlineNumberLabel())
        return;
    // Cleared before any work, so the returns below leave the label marked as up to date.
    m_outlineNumberLabelPending = false;
    UndoManager *undo = undoManager();
    if (undo)
        undo->disableUndoRegistration();
    // Undo registration stays paused for the whole rebuild and is restored on every return, so
    // label changes never become steps of their own.
    const auto enable = qScopeGuard([undo] {
        if (undo)
            undo->enableUndoRegistration();
    });
    const QString &number = m_outlineNumber;
    // Taken before any change, so neighbours can be shifted from the width the old label took.
    const float oldWidth = totalWidthToAllowForOtherEnclosedGraphics();
    // An empty number removes an existing label; with no label there is nothing to do.
    if (number.isEmpty()) {
        if (record) {
            removeObjectFromOtherEnclosedGraphicsAtIndex(index);
            removeGraphicOrderCache();
        }
        return;
    }
    std::shared_ptr<TWTextArea> label =
        record ? std::dynamic_pointer_cast<TWTextArea>(record->graphic()) : nullptr;
    if (!label) {
        // New labels start at 50 by 50 with zero padding; their real size is set below.
        label = TWGraphic::make<TWTextArea>(Rect(0, 0, 50, 50));
        label->setLineFragmentPadding(0);
        label->setBranch(this);
        removeGraphicOrderCache();
        // A record read with some other graphic gets the text label it is named for.
        if (record) {
            const std::shared_ptr<TWGraphic> previous = record->graphic();
            record->setGraphic(label);
            graphicReplaced(previous, label);
        }
    }
    const Font font = numberLabelFont(map());
    const AttributedString text = numberLabelText(number, font);
    // A hidden number is not drawn: its changes mark nothing for redrawing.
    std::optional<TWGraphic::UnseenChanges> unseen;
    // The guard lives until the function returns, covering every change made to the label below.
    if (!showsOutlineNumberLabel())
        unseen.emplace(*label);
    // Number labels are laid out without padding, as they are made and
    // measured: one read from a file comes with a text area's default
    // padding, which would wrap its number inside the size it was saved with.
    label->setLineFragmentPadding(0);
    // A label read with the document that already says this keeps the size
    // it was saved with: opening a numbered map measures no number again.
    const bool kept = label->text() == text && !label->bounds().isEmpty();
    // Example: a label read with text "1.2" in the current font and bounds of 18 by 14 keeps 18 by
    // 14. Otherwise the size comes from the cache or from a fresh measurement.
    Size size = kept ? label->bounds().size : Size();
    label->setText(text);
    if (!kept)
        size = numberLabelSizes().sizeOf(*label, number, font);
    label->setDrawsFill(false);
    label->setDrawsShadow(false);
    label->setDrawsStroke(false);
    label->setBounds(Rect(0, 0, size.width, size.height));
    // An existing record only shifts its neighbours for the change in width. A new one is inserted
    // at index 0, first among the other enclosed graphics.
    if (record)
        layoutServices().repositionOtherEnclosedGraphicsFromOldWidth(*this, oldWidth);
    else
        insertObjectInOtherEnclosedGraphicsAtIndex(
            std::make_shared<TWEnclosedGraphic>(OutlineNumberKey, std::nullopt, label), 0);
}

// --- collapsing children ---

void TWMapBranch::setChildrenHidden(bool hidden)
{
    if (hidden == m_flags.childrenHidden)
        return;
    const bool old = m_flags.childrenHidden;
    registerUndo([old](TWMapBranch &b) { b.setChildrenHidden(old); });
    // While the children still count as visible, so the redraw covers them.
    if (hidden)
        postBranch(SubtreeNeedsRedrawNotification);
    // Set only after the hiding redraw has been posted, since that redraw must still see the
    // children.
    m_flags.childrenHidden = hidden;
    // The extent kept for the subtree (and above it) was measured with the
    // children as they were: the redraw below must cover them where they show.
    invalidateSubtreeDrawingExtent();
    TWMap *m = map();
    if (hidden) {
        nameSetterStep(undoManager(), "Hide Children");
        postBranch(HideChildrenNotification);
        // Hiding ends any text editing in the map, posted with an empty object when the branch has
        // no map.
        NotificationCenter::defaultCenter().post(EndEditingTextNotification,
                                                 m ? NotificationObject(m->shared_from_this())
                                                   : NotificationObject());
    } else {
        nameSetterStep(undoManager(), "Show Children");
        postBranch(ShowChildrenNotification);
        postBranch(SubtreeNeedsRedrawNotification);
    }
    // Drawing order changes when children appear or disappear, so the cached order is dropped.
    removeGraphicOrderCache();
    if (m) {
        // Walked from the end so removing an entry does not shift those not yet visited. Selected
        // graphics whose branch is now hidden are deselected.
        for (int i = m->countOfSelectedGraphics() - 1; i >= 0; --i) {
            TWMapBranch *owner = m->selectedGraphics().at(i)->branch();
            if (owner && owner->hidden())
                m->removeObjectFromSelectedGraphicsAtIndex(i);
        }
    }
    TWMapLayoutServices &services = layoutServices();
    BranchList subtree;
    buildBranchArray(subtree);
    // Starting at 1 leaves out the first entry of the built array. Each other branch is taken out
    // of or put back into the boundaries according to its own visibility.
    for (int i = 1; i < subtree.size(); ++i) {
        TWMapBranch &descendant = *subtree.at(i);
        if (descendant.hidden())
            services.removeChildFromBoundary(descendant, descendant);
        else
            services.updateBoundaryForChangedChild(descendant, descendant);
    }
    if (m) {
        m->autoArangeWithMovedBranches({shared_from_this()});
        // After the re-arrangement, every boundary in the map is invalidated and every connection
        // re-bounded, not only those of this subtree.
        for (const std::shared_ptr<TWMapBranch> &branch : m->allBranches()) {
            services.invalidateBoundary(*branch);
            if (branch->connectionGraphic())
                branch->connectionGraphic()->updateBounds();
        }
    }
}

// --- text position ---

void TWMapBranch::setTextRelativePosition(int position)
{
    if (position == m_textRelativePosition)
        return;
    const int old = m_textRelativePosition;
    // Every place moved below is put back by its own step: undoing only
    // restores the setting, where working the places out again from the
    // shape would move a label the user had placed.
    registerUndo([old](TWMapBranch &b) {
        // Nothing to undo when the setting already has the old value.
        if (b.m_textRelativePosition == old)
            return;
        // Redone as it was done, once the places are back where it found them.
        b.registerUndo([now = b.m_textRelativePosition](TWMapBranch &r) {
            r.setTextRelativePosition(now);
        });
        b.m_textRelativePosition = old;
        if (b.m_mainGraphic)
            NotificationCenter::defaultCenter().post(GraphicNeedsRedrawNotification,
                                                     b.m_mainGraphic->notificationObject());
    });
    NotificationCenter &center = NotificationCenter::defaultCenter();
    if (m_mainGraphic)
        center.post(GraphicNeedsRedrawNotification, m_mainGraphic->notificationObject());
    const float oldWidth = totalWidthToAllowForOtherEnclosedGraphics();
    m_textRelativePosition = position;
    // Without a shape or a text area, only the setting changes.
    if (!m_mainGraphic || !m_enclosedTextArea)
        return;

    const Rect t = m_enclosedTextArea->bounds();
    const Rect shape = m_mainGraphic->bounds();
    const bool circle = m_mainGraphic->className() == QLatin1String("TWCircle");
    float height = shape.height();
    // Example: a circle 60 high holding text 50 high at position 1 or 3. Since 50 >= 48, the
    // circle grows to 62, leaving 6 above and below the text.
    if ((position == 1 || position == 3) && circle && t.height() >= shape.height() - 12) {
        height = t.height() + 12;
        m_mainGraphic->setBounds(Rect(shape.x(), shape.y(), shape.width(), height));
    }
    float y = t.y();
    // With alignment mode 0 and no enclosed image, the text is placed 3 units above the shape
    // whatever the position. Otherwise position 2 centres it, 3 puts its bottom 3 above the
    // shape's bottom, and 1 puts its top 3 below the shape's top. Any other value keeps its y.
    if (m_mainGraphic->getTextAlignmentMode() == 0 && !enclosedImage())
        y = shape.y() - 3 - t.height();
    else if (position == 2)
        y = shape.y() + height / 2 - t.height() / 2;
    else if (position == 3)
        y = shape.y() + height - 3 - t.height();
    else if (position == 1)
        y = shape.y() + 3;
    // Only y changes; the text area's x, width and height are kept.
    m_enclosedTextArea->setBounds(Rect(t.x(), y, t.width(), t.height()));
    layoutServices().repositionOtherEnclosedGraphicsFromOldWidth(*this, oldWidth);
    // A circle's cached path is dropped and its connections invalidated, since its height may have
    // changed above.
    if (circle) {
        m_mainGraphic->setCachedBezierPath(nullptr);
        invalidateIncomingAndOutgoingConnectionGraphics();
    }
    center.post(GraphicNeedsRedrawNotification, m_mainGraphic->notificationObject());
}

// --- the primary attached text (bound to text fields) ---

std::shared_ptr<const AttributedString> TWMapBranch::primaryAttachedText() const
{
    // Null when there is no attached text; only the first entry counts.
    const AttachedTextList &texts = s().attachedTextArray;
    return texts.isEmpty() ? nullptr : texts.first()->text();
}

void TWMapBranch::setPrimaryAttachedText(std::shared_ptr<const AttributedString> text)
{
    // Null or zero-length text removes the first attached text and narrows the shape by
    // IconSlotWidth. New text with an existing entry replaces it without resizing. New text
    // without one adds an entry and widens the shape.
    const bool empty = !text || text->length() == 0;
    const auto widen = [this](float by) {
        if (!m_mainGraphic)
            return;
        const Rect bounds = m_mainGraphic->bounds();
        m_mainGraphic->setBounds(
            Rect(bounds.x(), bounds.y(), bounds.width() + by, bounds.height()));
    };
    if (empty && countOfAttachedTextArray() > 0) {
        removeObjectFromAttachedTextArrayAtIndex(0);
        widen(-IconSlotWidth);
        postBranch(BranchNeedsRedrawNotification);
    } else if (countOfAttachedTextArray() > 0) {
        objectInAttachedTextArrayAtIndex(0)->setText(std::move(text));
    } else {
        // The entry is inserted and the shape widened before its text is set.
        auto attached = std::make_shared<TWAttachedText>(std::nullopt, undoManager());
        insertObjectInAttachedTextArrayAtIndex(attached, 0);
        widen(IconSlotWidth);
        postBranch(BranchNeedsRedrawNotification);
        attached->setText(std::move(text));
    }
}

// --- check boxes ---

void TWMapBranch::setShowCheckBox(bool show)
{
    if (show == m_flags.showCheckBox)
        return;
    const bool old = m_flags.showCheckBox;
    registerUndo([old](TWMapBranch &b) { b.setShowCheckBox(old); });
    m_flags.showCheckBox = show;
    // Showing or hiding the box changes the branch's size, so it is refitted before the redraw.
    refit();
    postBranch(BranchNeedsRedrawNotification);
}

void TWMapBranch::setCheckBoxState(int state)
{
    if (state == s().checkBoxState)
        return;
    const int old = s().checkBoxState;
    registerUndo([old](TWMapBranch &b) { b.setCheckBoxState(old); });
    settings().checkBoxState = state;
    const TWMap *m = map();
    // With automatic check boxes the root's whole subtree is redrawn; otherwise, or without a
    // root, only this branch.
    if (m && m->branchDisplaySettings().automaticCheckBoxes && m->root())
        NotificationCenter::defaultCenter().post(SubtreeNeedsRedrawNotification,
                                                 m->root()->notificationObject());
    else
        postBranch(BranchNeedsRedrawNotification);
}

// --- key-value coding ---

namespace {

// The getter and setter for one key; an empty set marks the key as read-only.
struct KeyAccess
{
    std::function<QVariant(const TWMapBranch &)> get;
    std::function<void(TWMapBranch &, const QVariant &)> set;
};

template <class T>
KeyAccess access(T (TWMapBranch::*getter)() const, void (TWMapBranch::*setter)(T))
{
    // Values are boxed with QVariant::fromValue and unboxed with value<T>(), so a variant of
    // another type converts by QVariant's rules. Example: "3" becomes int 3, and text that does
    // not convert becomes 0.
    return {[getter](const TWMapBranch &b) { return QVariant::fromValue((b.*getter)()); },
            [setter](TWMapBranch &b, const QVariant &v) { (b.*setter)(v.value<T>()); }};
}

// Derived keys: read only.
template <class T> KeyAccess access(T (TWMapBranch::*getter)() const)
{
    return {[getter](const TWMapBranch &b) { return QVariant::fromValue((b.*getter)()); }, {}};
}

const QHash<QString, KeyAccess> &keyTable()
{
    // Built once, on first use. isInProgress and isOverdue are read through their no-argument
    // overloads, which use the current time.
    static const QHash<QString, KeyAccess> table = {
        {QStringLiteral("childrenHidden"),
         access(&TWMapBranch::childrenHidden, &TWMapBranch::setChildrenHidden)},
        {QStringLiteral("textMaxWidthSet"),
         access(&TWMapBranch::textMaxWidthSet, &TWMapBranch::setTextMaxWidthSet)},
        {QStringLiteral("expandedInOutlineView"),
         access(&TWMapBranch::expandedInOutlineView, &TWMapBranch::setExpandedInOutlineView)},
        {QStringLiteral("hasBoundary"),
         access(&TWMapBranch::hasBoundary, &TWMapBranch::setHasBoundary)},
        {QStringLiteral("boundaryInheritsLineColor"),
         access(&TWMapBranch::boundaryInheritsLineColor,
                &TWMapBranch::setBoundaryInheritsLineColor)},
        {QStringLiteral("boundaryDrawsFill"),
         access(&TWMapBranch::boundaryDrawsFill, &TWMapBranch::setBoundaryDrawsFill)},
        {QStringLiteral("boundaryDrawsLine"),
         access(&TWMapBranch::boundaryDrawsLine, &TWMapBranch::setBoundaryDrawsLine)},
        {QStringLiteral("overridesRainbowAngle"),
         access(&TWMapBranch::overridesRainbowAngle, &TWMapBranch::setOverridesRainbowAngle)},
        {QStringLiteral("hideChildrenOutlineNumbers"),
         access(&TWMapBranch::hideChildrenOutlineNumbers,
                &TWMapBranch::setHideChildrenOutlineNumbers)},
        {QStringLiteral("resetChildrenOutlineNumbers"),
         access(&TWMapBranch::resetChildrenOutlineNumbers,
                &TWMapBranch::setResetChildrenOutlineNumbers)},
        {QStringLiteral("showCheckBox"),
         access(&TWMapBranch::showCheckBox, &TWMapBranch::setShowCheckBox)},
        {QStringLiteral("printScreenWriterText"),
         access(&TWMapBranch::printScreenWriterText, &TWMapBranch::setPrintScreenWriterText)},
        {QStringLiteral("checkBoxState"),
         access(&TWMapBranch::checkBoxState, &TWMapBranch::setCheckBoxState)},
        {QStringLiteral("priority"), access(&TWMapBranch::priority, &TWMapBranch::setPriority)},
        {QStringLiteral("textRelativePosition"),
         access(&TWMapBranch::textRelativePosition, &TWMapBranch::setTextRelativePosition)},
        {QStringLiteral("childrenConnectionStyle"),
         access(&TWMapBranch::childrenConnectionStyle, &TWMapBranch::setChildrenConnectionStyle)},
        {QStringLiteral("childrenConnectionSide"),
         access(&TWMapBranch::childrenConnectionSide, &TWMapBranch::setChildrenConnectionSide)},
        {QStringLiteral("boundaryLineWidth"),
         access(&TWMapBranch::boundaryLineWidth, &TWMapBranch::setBoundaryLineWidth)},
        {QStringLiteral("boundaryMargin"),
         access(&TWMapBranch::boundaryMargin, &TWMapBranch::setBoundaryMargin)},
        {QStringLiteral("boundaryCurveRadius"),
         access(&TWMapBranch::boundaryCurveRadius, &TWMapBranch::setBoundaryCurveRadius)},
        {QStringLiteral("boundaryCornerStyle"),
         access(&TWMapBranch::boundaryCornerStyle, &TWMapBranch::setBoundaryCornerStyle)},
        {QStringLiteral("boundaryLineStyle"),
         access(&TWMapBranch::boundaryLineStyle, &TWMapBranch::setBoundaryLineStyle)},
        {QStringLiteral("overriddenChildRepel"),
         access(&TWMapBranch::overriddenChildRepel, &TWMapBranch::setOverriddenChildRepel)},
        {QStringLiteral("overriddenChildSpacing"),
         access(&TWMapBranch::overriddenChildSpacing, &TWMapBranch::setOverriddenChildSpacing)},
        {QStringLiteral("overriddenChildrenColorMode"),
         access(&TWMapBranch::overriddenChildrenColorMode,
                &TWMapBranch::setOverriddenChildrenColorMode)},
        {QStringLiteral("overriddenRainbowAngle"),
         access(&TWMapBranch::overriddenRainbowAngle, &TWMapBranch::setOverriddenRainbowAngle)},
        {QStringLiteral("percentageComplete"),
         access(&TWMapBranch::percentageComplete, &TWMapBranch::setPercentageComplete)},
        {QStringLiteral("duration"), access(&TWMapBranch::duration, &TWMapBranch::setDuration)},
        {QStringLiteral("durationUnits"),
         access(&TWMapBranch::durationUnits, &TWMapBranch::setDurationUnits)},
        {QStringLiteral("startDateEnabled"),
         access(&TWMapBranch::startDateEnabled, &TWMapBranch::setStartDateEnabled)},
        {QStringLiteral("endDateEnabled"),
         access(&TWMapBranch::endDateEnabled, &TWMapBranch::setEndDateEnabled)},
        {QStringLiteral("hasPriority"), access(&TWMapBranch::hasPriority)},
        {QStringLiteral("hasCompletion"), access(&TWMapBranch::hasCompletion)},
        {QStringLiteral("isComplete"), access(&TWMapBranch::isComplete)},
        {QStringLiteral("hasSchedule"), access(&TWMapBranch::hasSchedule)},
        {QStringLiteral("isInProgress"),
         {[](const TWMapBranch &b) { return QVariant(b.isInProgress()); }, {}}},
        {QStringLiteral("isOverdue"),
         {[](const TWMapBranch &b) { return QVariant(b.isOverdue()); }, {}}},
        {QStringLiteral("hasDuration"), access(&TWMapBranch::hasDuration)},
        {QStringLiteral("hasAllocatedResources"), access(&TWMapBranch::hasAllocatedResources)},
    };
    return table;
}

} // namespace

QVariant TWMapBranch::valueForKey(const QString &key) const
{
    const auto it = keyTable().constFind(key);
    // An unknown key gives an invalid QVariant.
    return it == keyTable().cend() ? QVariant() : it->get(*this);
}

bool TWMapBranch::setValueForKey(const QVariant &value, const QString &key)
{
    const auto it = keyTable().constFind(key);
    // False for an unknown key, a read-only key or an invalid value. Otherwise the value is set
    // through the table and true is returned, even when the setter found nothing to change.
    if (it == keyTable().cend() || !it->set || !value.isValid())
        return false;
    it->set(*this, value);
    return true;
}

// The sender's action carries the key as its data, and the current value, read as a bool, is
// flipped. For a read-only or unknown key, setValueForKey refuses and nothing changes.
void TWMapBranch::toggle(QObject *sender)
{
    QAction *item = toggledItem(sender);
    if (!item)
        return;
    const QString key = item->data().toString();
    setValueForKey(!valueForKey(key).toBool(), key);
}
