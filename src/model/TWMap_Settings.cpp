/*
 * Holds the map's settings: setters that store a value with undo, name the undo step and tell the
 * rest of the program, plus a string-keyed table that reads and sets the same values generically.
 * Each recorded change registers an undo closure that calls setMapValue() with the old value, so
 * undoing goes back through the key table to the same setter, with its type checks and its
 * follow-up work. Follow-up work (redraws, refits, layout) runs only while announcing() holds.
 * Changes to outline numbering also record the geometry of every branch before and after the
 * change, so that undo and redo put shapes back instead of working them out again.
 */
#include "graphics/TWConnectionGraphic.h"
#include "graphics/TWEnclosedGraphic.h"
#include "graphics/TWFlexiBranch.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "model/TWBranchOrdering.h"
#include "model/TWMapBranch.h"
#include "model/TWMapDrawingServices.h"
#include "model/TWMapLayoutServices.h"
#include "model/TWMap_Private.h"
#include "model/TWMapsDoc.h"
#include "model/TWRecordSupport.h"
#include "platform/NotificationCenter.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "platform/UndoStepNames.h"

#include <QDebug>
#include <QHash>
#include <QRectF>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

using TWMapDetail::boxed;

// --- plumbing ---

void TWMap::registerSetterUndo(const QString &key, const QVariant &old)
{
    // The closure holds the key and the old value, not the map, and reaches the value through
    // setMapValue(). That call runs the normal setter, which records the opposite step in turn
    // whenever the value differs.
    registerUndo([key, old](TWMap &map) { map.setMapValue(old, key); });
}

// Names the current undo step from a localized string in `table`, or in DadoZiz when `table` is
// null.
void TWMap::nameUndoAction(const char *name, const char *table)
{
    UndoManager *undo = undoManager();
    // Undoing and redoing keep the name of the step being reversed.
    if (!name || !undo || !undo->isUndoRegistrationEnabled() || undo->isUndoing() ||
        undo->isRedoing())
        return;
    undo->setActionName(
        TWLocalizedString(table ? table : StringTable::DadoZiz, QString::fromUtf8(name)));
}

// The shared core of most setters. It returns false and records nothing when the value is
// unchanged, so callers run their follow-up work only after a real change.
template <class T>
bool TWMap::setIfChanged(T &field, const T &value, const char *key, const char *actionName,
                         const char *table)
{
    if (field == value)
        return false;
    // The undo is registered before the assignment because it must capture the value that is about
    // to be replaced.
    registerSetterUndo(QString::fromLatin1(key), boxed(field));
    // A null `table` falls back to DadoZiz, as in nameUndoAction().
    nameSetterStep(undoManager(), actionName, table ? table : StringTable::DadoZiz);
    field = value;
    return true;
}

// The sender is this map, found through shared_from_this(), so the map must be owned by a
// std::shared_ptr. The const_pointer_cast is there only because this method is const.
void TWMap::post(const QString &name) const
{
    if (announcing())
        NotificationCenter::defaultCenter().post(
            name, NotificationObject(std::const_pointer_cast<TWMap>(shared_from_this())));
}

// Asks for the whole tree to be redrawn, with the root as the sender. Without a root nothing is
// posted.
void TWMap::postRedrawRoot() const
{
    if (announcing() && m_root)
        NotificationCenter::defaultCenter().post(SubtreeNeedsRedrawNotification,
                                                 NotificationObject(m_root));
}

// The notification has no sender. Its user info carries the whole canvas as a rectangle from the
// origin (a 2000 by 1500 canvas gives 0, 0, 2000, 1500) and the map itself.
void TWMap::postCanvasRedraw(const QString &name) const
{
    if (!announcing())
        return;
    NotificationCenter::defaultCenter().post(
        name, nullptr,
        {{RectKey, QRectF(0, 0, m_canvasSize.width, m_canvasSize.height)},
         {MapKey, QVariant::fromValue(
                      NotificationObject(std::const_pointer_cast<TWMap>(shared_from_this())))}});
}

// Callers post the "will" phase (did false) before storing and the "did" phase after, so observers
// see each key's change bracketed.
void TWMap::postValueChange(const QString &key, bool did) const
{
    if (!announcing())
        return;
    NotificationCenter::defaultCenter().post(
        ValueChangeNotification,
        NotificationObject(std::const_pointer_cast<TWMap>(shared_from_this())),
        {{KeyKey, key}, {PhaseKey, did ? QStringLiteral("did") : QStringLiteral("will")}});
}

// Only flags the preview image as stale; it is rebuilt elsewhere.
void TWMap::refreshPreview()
{
    if (announcing())
        setNeedsUpdatePreviewImage(true);
}

// Brings every branch, hidden ones included, to its natural size after a setting changes what a
// branch shows.
void TWMap::fitAllBranches()
{
    // Undo and redo put back the sizes the step recorded; fitting again
    // would carry link lines and icons on from there.
    if (!announcing() || TWRecord::isReplaying(undoManager()))
        return;
    // Hidden branches are fitted too, so they already have the right size when they are shown
    // again.
    for (const std::shared_ptr<TWMapBranch> &branch : branchesIncludingHidden())
        layoutServices().makeNaturalSize(*branch, true, true);
}

// Re-wraps every branch's label to the current textMaxWidth(). Callers run this only while the
// limit is switched on.
void TWMap::refitTextAreas()
{
    if (!announcing())
        return;
    for (const std::shared_ptr<TWMapBranch> &branch : branchesIncludingHidden())
        drawingServices().resizeForTextAreaConstrainedToWidth(*branch, textMaxWidth());
}

void TWMap::redrawCanvasAndPreview(const QString &redraw)
{
    postCanvasRedraw(redraw);
    refreshPreview();
}

void TWMap::redrawRootAndPreview()
{
    postRedrawRoot();
    refreshPreview();
}

void TWMap::fitAllAndPreview()
{
    // The fit comes first, so the redraw that follows uses the new sizes.
    fitAllBranches();
    // What the setting shows or hides (icons, boxes) is drawn by the
    // branches, whether or not their sizes change.
    postRedrawRoot();
    refreshPreview();
}

// --- the setters ---

// The family: store with undo under the field's own key and action name,
// then tell the rest of the system.
#define TW_MAP_SETTER(Setter, Type, field, key, action, table, after)                              \
    void TWMap::Setter(Type value)                                                                 \
    {                                                                                              \
        if (setIfChanged(field, value, key, action, table)) {                                      \
            after;                                                                                 \
        }                                                                                          \
    }

// The screenplay settings take their step names from the ScreenWriter string table, and after a
// real change they post ScreenwriterLayoutChangedNotification.
#define TW_SW_SETTER(Setter, Type, field, key, action)                                             \
    TW_MAP_SETTER(Setter, Type, field, key, action, StringTable::ScreenWriter,                     \
                  post(ScreenwriterLayoutChangedNotification))

// Each line below defines one setter. The last argument is the work done only after a real change.
// The two spacing setters leave it empty, so they store with undo and post nothing.
TW_MAP_SETTER(setAutomaticCheckBoxes, bool, m_branchSettings.automaticCheckBoxes,
              "automaticCheckBoxes", "Set automatic checkboxes", nullptr, postRedrawRoot())
TW_MAP_SETTER(setBackgroundImageOpacity, float, m_backgroundImageOpacity, "backgroundImageOpacity",
              "Set background image opacity", nullptr,
              redrawCanvasAndPreview(RedrawInRectNotification))
TW_MAP_SETTER(setBackgroundImageTileMode, int, m_backgroundImageTileMode, "backgroundImageTileMode",
              "Set background image tiling mode", nullptr,
              redrawCanvasAndPreview(RedrawInRectNotification))
TW_MAP_SETTER(setContinuousSpellCheck, bool, m_continuousSpellCheck, "continuousSpellCheck",
              "Continuous spell check setting change", nullptr,
              post(ContinuousSpellCheckChangedNotification))
TW_MAP_SETTER(setDefaultGraphicColor, const std::optional<Color> &, m_defaultGraphicColor,
              "defaultGraphicColor", "Set default fill color", nullptr, postRedrawRoot())
TW_MAP_SETTER(setDefaultStrokeColor, const std::optional<Color> &, m_defaultStrokeColor,
              "defaultStrokeColor", "Set default line color", nullptr, postRedrawRoot())
TW_MAP_SETTER(setFirstLevelSpacing, int, m_firstLevelSpacing, "firstLevelSpacing",
              "Set first level spacing", nullptr, )
TW_MAP_SETTER(setInterChildSpacing, int, m_interChildSpacing, "interChildSpacing",
              "Set inter-child spacing", nullptr, )
TW_MAP_SETTER(setGraphicColoringMode, int, m_graphicColoringMode, "graphicColoringMode",
              "Set graphic coloring mode", nullptr,
              redrawCanvasAndPreview(DelayedRedrawInRectNotification))
TW_SW_SETTER(setIsSceneContNoSwitch, bool, m_isSceneContNoSwitch, "isSceneContNoSwitch",
             "Change screenwriter scene continued numbering setting")
TW_SW_SETTER(setIsSwDialogueAutoChar, bool, m_isSwDialogueAutoChar, "isSwDialogueAutoChar",
             "Change screenwriter dialogue automatic character continued setting")
TW_SW_SETTER(setIsSwDialogueBOPage, bool, m_isSwDialogueBOPage, "isSwDialogueBOPage",
             "Change screenwriter dialogue bottom of page setting")
TW_SW_SETTER(setIsSwDialogueTONPage, bool, m_isSwDialogueTONPage, "isSwDialogueTONPage",
             "Change screenwriter dialogue top of next page setting")
TW_SW_SETTER(setIsSwSceneBOPage, bool, m_isSwSceneBOPage, "isSwSceneBOPage",
             "Change screenwriter scene bottom of page setting")
TW_SW_SETTER(setIsSwSceneTONPage, bool, m_isSwSceneTONPage, "isSwSceneTONPage",
             "Change screenwriter scene top of next page setting")
TW_SW_SETTER(setSwDialogueBOPageText, const QString &, m_swDialogueBOPageText,
             "swDialogueBOPageText", "Change screenwriter dialogue bottom of page text")
TW_SW_SETTER(setSwDialogueTONPageText, const QString &, m_swDialogueTONPageText,
             "swDialogueTONPageText", "Change screenwriter dialogue top of next page text")
TW_SW_SETTER(setSwSceneBOPageText, const QString &, m_swSceneBOPageText, "swSceneBOPageText",
             "Change screenwriter scene bottom of page text")
TW_SW_SETTER(setSwSceneTONPageText, const QString &, m_swSceneTONPageText, "swSceneTONPageText",
             "Change screenwriter scene top of next page text")
TW_MAP_SETTER(setRainbowAngle, float, m_rainbowAngle, "rainbowAngle", "Set Rainbow Angle", nullptr,
              redrawRootAndPreview())
TW_MAP_SETTER(setRainbowSaturation, float, m_rainbowSaturation, "rainbowSaturation",
              "Set Rainbow Saturation", nullptr, redrawRootAndPreview())
TW_MAP_SETTER(setShowCheckboxes, bool, m_branchSettings.showCheckboxes, "showCheckboxes",
              "Show/hide checkboxes", nullptr, fitAllAndPreview())
TW_MAP_SETTER(setShowCollapseSign, bool, m_showCollapseSign, "showCollapseSign",
              "Show/hide collapse sign", nullptr, postRedrawRoot())
TW_MAP_SETTER(setShowPercentComplete, bool, m_branchSettings.showPercentComplete,
              "showPercentComplete", "Show/hide percentage complete", nullptr, fitAllAndPreview())
TW_MAP_SETTER(setShowPriorities, bool, m_branchSettings.showPriorities, "showPriorities",
              "Show/hide priorities", nullptr, fitAllAndPreview())
TW_MAP_SETTER(setShowResourcesAllocated, bool, m_branchSettings.showResourcesAllocated,
              "showResourcesAllocated", "Show/hide resources allocated", nullptr,
              fitAllAndPreview())
TW_MAP_SETTER(setShowShadows, bool, m_showShadows, "showShadows", "Show/hide shadows", nullptr,
              redrawRootAndPreview())
TW_MAP_SETTER(setShowSWTextIndicators, bool, m_showSWTextIndicators, "showSWTextIndicators",
              "Show/hide screenwriter text indicators", nullptr, fitAllAndPreview())
TW_MAP_SETTER(setShowTextIndicators, bool, m_branchSettings.showTextIndicators,
              "showTextIndicators", "Show/hide text indicators", nullptr, fitAllAndPreview())
TW_MAP_SETTER(setBackgroundColor, const std::optional<Color> &, m_backgroundColor,
              "backgroundColor", "Set Background Color", nullptr,
              redrawCanvasAndPreview(RedrawInRectNotification))
#undef TW_SW_SETTER
#undef TW_MAP_SETTER

void TWMap::setShowBoundaries(bool show)
{
    // The step is named "Add boundary" whichever way the flag goes. The print canvas controller is
    // told at once, not when idle.
    if (!setIfChanged(m_showBoundaries, show, "showBoundaries", "Add boundary"))
        return;
    if (announcing())
        NotificationCenter::defaultCenter().post(PrintCanvasControllerNeedsUpdateNowNotification,
                                                 m_document);
    refreshPreview();
}

void TWMap::setOutlineFont(const std::optional<Font> &font)
{
    // The outline font changes how wide the numbers are, so the numbers are flagged to be laid out
    // again before the tree is redrawn.
    if (!setIfChanged(m_branchSettings.outlineFont, font, "outlineFont", "Outline font change"))
        return;
    setOutlineNumbersNeedUpdating(true);
    post(OutlineFontChangedNotification);
    postRedrawRoot();
}

// Returns the settings for the caller to change in place, so the root is first told that its
// subtree's order may change. That work is done here because changes made through this reference
// bypass the setters.
TWMap::BranchDisplaySettings &TWMap::branchDisplaySettingsForUpdate()
{
    if (m_root)
        m_root->subtreeOrderMayHaveChanged();
    return m_branchSettings;
}

void TWMap::setOrderingMode(int mode)
{
    // The mode is normalised before the comparison, so a value that TWOrderingMode::known() maps
    // to the current mode records no step.
    mode = TWOrderingMode::known(mode);
    if (!setIfChanged(m_branchSettings.orderingMode, mode, "orderingMode",
                      "Set branch ordering mode"))
        return;
    // The new mode can reorder children, so the order cached on the subtree is no longer valid.
    if (m_root)
        m_root->subtreeOrderMayHaveChanged();
    // Renumbering re-sorts every branch's children by position first.
    if (announcing())
        recalculateOutlineNumbers();
    refreshPreview();
}

void TWMap::setChildOutlineNumberingTopDown(bool topDown)
{
    if (!setIfChanged(m_branchSettings.childOutlineNumberingTopDown, topDown,
                      "childOutlineNumberingTopDown",
                      "Change top down outline numbering for children setting"))
        return;
    if (m_root)
        m_root->subtreeOrderMayHaveChanged();
    if (announcing())
        recalculateOutlineNumbers();
    postRedrawRoot();
}

// The repel distance reshapes boundaries, so every branch that allBranches() returns has its
// boundary rebuilt.
void TWMap::setRepelDistance(int distance)
{
    if (!setIfChanged(m_repelDistance, distance, "repelDistance", "Set repel distance"))
        return;
    if (announcing()) {
        for (const std::shared_ptr<TWMapBranch> &branch : allBranches())
            layoutServices().updateBoundary(*branch);
    }
    postRedrawRoot();
}

void TWMap::setLayoutAssistanceMode(int mode)
{
    if (!setIfChanged(m_branchSettings.layoutAssistanceMode, mode, "layoutAssistanceMode",
                      "Set layout assistance mode"))
        return;
    // The layout is touched only while announcing. The preview is still flagged afterwards.
    if (announcing()) {
        // The tight mode lays the whole map out at once.
        if (mode == 3)
            drawingServices().autoArrange(*this);
        // Posting a resize of the root makes observers lay out again from the top.
        if (m_root)
            NotificationCenter::defaultCenter().post(
                BranchDidResizeNotification, NotificationObject(m_root),
                {{TWMapsDoc::BranchKey, QVariant::fromValue(m_root)}});
    }
    refreshPreview();
}

// This setter does not use setIfChanged(), because the old drawing has to be cleared before the
// flag flips.
void TWMap::setShowLinkLines(bool show)
{
    if (show == m_showLinkLines)
        return;
    registerSetterUndo(QStringLiteral("showLinkLines"), m_showLinkLines);
    nameSetterStep(undoManager(), "Show/hide link lines");
    // Redrawing before and after the change covers both the area the lines covered and the area
    // they will cover.
    postRedrawRoot(); // the area as drawn before
    m_showLinkLines = show;
    postRedrawRoot();
    refreshPreview();
}

// The same before-and-after redraw as setShowLinkLines(), for graphics attached to branches.
void TWMap::setShowAttachedGraphics(bool show)
{
    if (show == m_branchSettings.showAttachedGraphics)
        return;
    registerSetterUndo(QStringLiteral("showAttachedGraphics"),
                       m_branchSettings.showAttachedGraphics);
    nameSetterStep(undoManager(), "Show/hide attached graphics");
    postRedrawRoot();
    m_branchSettings.showAttachedGraphics = show;
    postRedrawRoot();
    refreshPreview();
}

// No step name is set here, and the notification goes out through post(), which is silent when the
// map is not announcing.
void TWMap::setName(const std::optional<QString> &name)
{
    if (name == m_mapName)
        return;
    registerSetterUndo(QStringLiteral("mapName"), boxed(m_mapName));
    m_mapName = name;
    post(MapNameChangedNotification);
}

// Stores which depth the branches are shown to, then adjusts selection, boundaries, layout and
// redraws for only the branches whose visibility changed.
void TWMap::setBranchHideLevel(int level)
{
    const int old = m_branchSettings.branchHideLevel;
    if (level == old)
        return;
    registerSetterUndo(QStringLiteral("branchHideLevel"), old);
    nameSetterStep(undoManager(), "Set Branch Hide Level");
    // When the level is lowered, the branches about to vanish still have their old areas, which
    // must be redrawn away before they are hidden.
    if (level < old)
        postRedrawRoot(); // redraws the branches about to disappear away
    m_branchSettings.branchHideLevel = level;
    // The cached drawing order includes hidden branches, so it is dropped.
    removeAllGraphicOrderCache();
    // Without announcing, only the value and the dropped cache change.
    if (!announcing())
        return;

    // Walks the selection from the end, so removing an entry does not shift the entries not yet
    // visited.
    for (int i = countOfSelectedGraphics() - 1; i >= 0; --i) {
        const TWMapBranch *branch = m_selectedGraphics.at(i)->branch();
        if (branch && branch->hidden())
            removeObjectFromSelectedGraphicsAtIndex(i);
    }
    // The branches between the two levels, in tree order, each told whether
    // it is now hidden: one walk down knows what hidden() would find walking
    // up from each. Above both levels and below both nothing changes, and a
    // big map's boundaries and extents are kept.
    // A raised level shows a few branches (a new one a level deeper than
    // any): those and the branches they hang from are redrawn, not the map.
    // Boundaries and relationship lines may reach across the map.
    constexpr int MostShownApart = 64;
    // The branches that newly appear. They are redrawn one by one unless the whole map has to be
    // redrawn.
    std::vector<TWMapBranch *> shown;
    // A lowered level redraws everything. So does any link line, which can reach anywhere on the
    // map.
    bool redrawWhole = level < old || countOfLinkLines() > 0;
    if (m_root) {
        TWMapLayoutServices &services = layoutServices();
        // Deeper than the larger level, a branch is hidden under both levels, so the walk stops
        // there.
        const int deepest = std::max(old, level);
        const auto visit = [&](const auto &self, TWMapBranch &branch, int depth,
                               bool collapsedAbove) -> void {
            const TWMap *m = branch.map();
            // branchHideLevel() already returns the new level, and `old` is the previous one. For
            // example, with old 2 and new 4, a branch at depth 3 has hidden false and wasHidden
            // true, so it becomes shown. A branch at depth 5 is hidden under both levels.
            const bool hidden = collapsedAbove || (m && depth > m->branchHideLevel());
            const bool wasHidden = collapsedAbove || (m && depth > old);
            // Below a collapsed ancestor, a branch is hidden under both levels, so only the depth
            // test can tell hidden and wasHidden apart.
            if (hidden != wasHidden) {
                if (hidden)
                    services.removeChildFromBoundary(branch, branch);
                else
                    services.updateBoundaryForChangedChild(branch, branch);
                // A branch that is newly shown forces a full redraw if it or any ancestor has a
                // boundary, or once more than MostShownApart branches have appeared.
                if (!redrawWhole && !hidden) {
                    for (const TWMapBranch *up = &branch; up && !redrawWhole; up = up->parent())
                        redrawWhole = up->hasBoundary();
                    shown.push_back(&branch);
                    redrawWhole = redrawWhole || shown.size() > MostShownApart;
                }
            }
            // Children of a branch at the deeper of the two levels are hidden under both levels.
            if (depth >= deepest)
                return;
            // A subtree a kept extent found no deeper than both levels
            // keeps what it shows.
            if (const std::optional<int> below = branch.keptShownDepth();
                below && depth + *below <= std::min(old, level))
                return;
            // A branch whose children are hidden collapses its whole subtree for this walk,
            // whatever the levels are.
            const bool collapsed = collapsedAbove || branch.childrenHidden();
            for (const std::shared_ptr<TWMapBranch> &child : branch.children())
                self(self, *child, depth + 1, collapsed);
        };
        visit(visit, *m_root, 0, false);
    }
    // The root's children are laid out again now that the set of visible branches has changed.
    if (m_root)
        autoArangeWithMovedBranches(m_root->children());
    // Without a root, the full-redraw path runs; postRedrawRoot() then posts nothing.
    if (redrawWhole || !m_root) {
        postRedrawRoot();
    } else if (announcing()) {
        // The partial redraw names just the branches that newly appeared, in the OnlyBranchesKey
        // entry.
        QVariantList only;
        for (TWMapBranch *branch : shown)
            only << QVariant::fromValue(branch->shared_from_this());
        NotificationCenter::defaultCenter().post(SubtreeNeedsRedrawNotification,
                                                 NotificationObject(m_root),
                                                 {{TWMapBranch::OnlyBranchesKey, only}});
    }
    post(BranchHideLevelChangedNotification);
}

namespace {
// Which outline numbers are shown decides what each subtree draws.
void forgetSubtreeDrawingExtents(const TWMap &map)
{
    // Drops every gathered branch's cached drawing extent, so each is measured again with the
    // numbers it now shows.
    if (!map.root())
        return;
    TWMap::BranchList branches;
    map.root()->allDescendantsIntoArray(branches, true);
    for (const std::shared_ptr<TWMapBranch> &branch : std::as_const(branches))
        branch->invalidateSubtreeDrawingExtent();
}

// A number label is one of the branch's other enclosed graphics whose name equals
// OutlineNumberKey.
bool hasNumberLabel(const TWMapBranch &branch)
{
    for (int i = 0; i < branch.countOfOtherEnclosedGraphics(); ++i)
        if (branch.objectInOtherEnclosedGraphicsAtIndex(i)->name() ==
            TWMapBranch::OutlineNumberKey)
            return true;
    return false;
}

// A number label exists only where its number is shown: one no longer
// shown goes, and its number keeps waiting to be shown again.
void dropNumberLabel(TWMapBranch &branch)
{
    // The number is read before the label is cleared, because assigning the empty string replaces
    // it.
    const QString number = branch.outlineNumber();
    if (number.isEmpty() || !hasNumberLabel(branch))
        return;
    // Without a number the label goes; given back, it waits unmade.
    branch.assignOutlineNumber(QString());
    branch.assignOutlineNumber(number);
}

// What showing numbers changes of each branch: its shape, label, picture
// and icons, the number label among them, as they stand.
struct NumberRoom
{
    // A snapshot of one branch. It is held through a weak pointer, so a snapshot kept by undo does
    // not keep a removed branch alive.
    struct Place
    {
        std::weak_ptr<TWMapBranch> branch;
        Rect shape, label, picture, connection;
        // The points in the order they are written back: left, right, intermediate 1 and 2, inner
        // ends left and right, straight left and right. takeNumberRoom() and putBackNumberRoom()
        // must keep this same order.
        std::array<Point, 8> curve{}; // a curved branch's points
        TWMapBranch::EnclosedGraphicList icons;
        // One bounds entry for each icon, at the same index. It is an empty Rect when the icon has
        // no graphic.
        QList<Rect> iconBounds;
    };
    std::vector<Place> places;
};

// Records the current geometry of every branch gathered from the root. A map without a root gives
// an empty room.
std::shared_ptr<NumberRoom> takeNumberRoom(const TWMap &map)
{
    auto room = std::make_shared<NumberRoom>();
    if (!map.root())
        return room;
    TWMap::BranchList branches;
    map.root()->allDescendantsIntoArray(branches, true);
    room->places.reserve(size_t(branches.size()));
    for (const std::shared_ptr<TWMapBranch> &branch : std::as_const(branches)) {
        NumberRoom::Place place;
        place.branch = branch;
        if (const auto &shape = branch->mainGraphic())
            place.shape = shape->bounds();
        // Only curved shapes record curve points. For other shapes the array stays zeroed and
        // putBackNumberRoom() does not read it.
        if (const auto *flexi = dynamic_cast<const TWFlexiBranch *>(branch->mainGraphic().get()))
            place.curve = {flexi->leftPoint(),     flexi->rightPoint(),    flexi->intermediate1(),
                           flexi->intermediate2(), flexi->innerEndLeft(),  flexi->innerEndRight(),
                           flexi->straightLeft(),  flexi->straightRight()};
        if (const auto &label = branch->enclosedTextArea())
            place.label = label->bounds();
        if (const auto picture = branch->enclosedImage())
            place.picture = picture->bounds();
        if (const auto &connection = branch->connectionGraphic())
            place.connection = connection->bounds();
        for (int i = 0; i < branch->countOfOtherEnclosedGraphics(); ++i) {
            const auto record = branch->objectInOtherEnclosedGraphicsAtIndex(i);
            place.icons.append(record);
            place.iconBounds.append(record->graphic() ? record->graphic()->bounds() : Rect());
        }
        room->places.push_back(std::move(place));
    }
    return room;
}

// Puts every place back as it was taken; nothing is worked out again.
void putBackNumberRoom(TWMap &map, const NumberRoom &room)
{
    // Registration is switched off so that the restoring calls do not record steps of their own;
    // registerNumberRoom() records the reverse instead.
    UndoManager *undo = map.undoManager();
    if (undo)
        undo->disableUndoRegistration();
    for (const NumberRoom::Place &place : room.places) {
        const std::shared_ptr<TWMapBranch> branch = place.branch.lock();
        // Skips branches that no longer exist, now belong to another map, or have no shape.
        if (!branch || branch->map() != &map || !branch->mainGraphic())
            continue;
        // The icon list is rebuilt only when it differs, by removing from the last entry to the
        // first and then inserting the recorded records in order.
        if (branch->otherEnclosedGraphics() != place.icons) {
            while (branch->countOfOtherEnclosedGraphics() > 0)
                branch->removeObjectFromOtherEnclosedGraphicsAtIndex(
                    branch->countOfOtherEnclosedGraphics() - 1);
            for (int i = 0; i < place.icons.size(); ++i)
                branch->insertObjectInOtherEnclosedGraphicsAtIndex(place.icons.at(i), i);
        }
        branch->mainGraphic()->setBounds(place.shape);
        if (auto *flexi = dynamic_cast<TWFlexiBranch *>(branch->mainGraphic().get())) {
            const auto &c = place.curve;
            flexi->setLeftPoint(c[0]);
            flexi->setRightPoint(c[1]);
            flexi->setIntermediate1(c[2]);
            flexi->setIntermediate2(c[3]);
            flexi->setInnerEndLeft(c[4]);
            flexi->setInnerEndRight(c[5]);
            flexi->setStraightLeft(c[6]);
            flexi->setStraightRight(c[7]);
        }
        if (const auto &label = branch->enclosedTextArea())
            label->setBounds(place.label);
        if (const auto picture = branch->enclosedImage())
            picture->setBounds(place.picture);
        for (int i = 0; i < place.icons.size(); ++i)
            if (const auto &icon = place.icons.at(i)->graphic())
                icon->setBounds(place.iconBounds.at(i));
        // Every branch's connections are marked stale once its parts move back; their bounds are
        // set in the next loop.
        branch->invalidateIncomingAndOutgoingConnectionGraphics();
    }
    // Connections as they were measured, once every end is back.
    for (const NumberRoom::Place &place : room.places)
        if (const std::shared_ptr<TWMapBranch> branch = place.branch.lock();
            branch && branch->map() == &map && branch->connectionGraphic())
            branch->connectionGraphic()->setBounds(place.connection);
    if (undo)
        undo->enableUndoRegistration();
}

// A step that puts `target` back when undone, and `other` when that is
// undone in turn.
void registerNumberRoom(TWMap &map, std::shared_ptr<NumberRoom> target,
                        std::shared_ptr<NumberRoom> other)
{
    // The closure holds the map weakly, so the undo stack does not keep a closed map alive.
    UndoManager::registerUndo(map.undoManager(), [weak = map.weak_from_this(), target, other] {
        if (const std::shared_ptr<TWMap> m = weak.lock()) {
            // Before restoring, it registers the swapped pair. If (was, now) is undone, `was`
            // comes back and (now, was) is registered; redoing that restores `now` and registers
            // (was, now) again.
            registerNumberRoom(*m, other, target);
            putBackNumberRoom(*m, *target);
        }
    });
}

// Outline numbers take room beside a branch's other enclosed graphics: the
// branches move those from the width they allowed before the change.
// Labels are made where numbers come to be shown and taken away where they
// no longer are, so that the next save writes only the labels shown.
template <class Change> void changeOutlineNumbering(TWMap &map, Change &&change)
{
    // A replayed step gets its room back from its own record, put back
    // first and last so that nothing replayed between moves it again.
    UndoManager *undo = map.undoManager();
    // During undo or redo the geometry comes from the rooms the original step registered, so only
    // the value changes and the cached extents are dropped.
    if (undo && (undo->isUndoing() || undo->isRedoing())) {
        change();
        forgetSubtreeDrawingExtents(map);
        return;
    }
    // Rooms are recorded only while undo registration is on. Otherwise `was` stays null and no
    // room step exists.
    const bool recorded = undo && undo->isUndoRegistrationEnabled();
    const std::shared_ptr<NumberRoom> was = recorded ? takeNumberRoom(map) : nullptr;
    // `now` starts empty and is filled at the end. Both registrations share this pointer, so the
    // one made first also sees the final geometry.
    const auto now = std::make_shared<NumberRoom>();
    // This first registration is undone last, after the setter's own undo. That restores `was`
    // once the replayed setting has made its own moves.
    if (recorded)
        registerNumberRoom(map, was, now);
    // Each branch's room for enclosed graphics and whether its number showed, both taken before
    // the change.
    struct Before
    {
        std::shared_ptr<TWMapBranch> branch;
        float width;
        bool shown;
    };
    QList<Before> before;
    if (map.root()) {
        TWMap::BranchList branches;
        map.root()->allDescendantsIntoArray(branches, true);
        for (const std::shared_ptr<TWMapBranch> &branch : std::as_const(branches))
            before.append({branch, branch->totalWidthToAllowForOtherEnclosedGraphics(),
                           branch->showsOutlineNumberLabel()});
    }
    change();
    for (auto &[branch, width, shown] : before) {
        // A branch that shows a number and has a pending label gets the label built now. A branch
        // that stopped showing its number loses the label.
        if (branch->showsOutlineNumberLabel()) {
            if (branch->outlineNumberLabelPending()) {
                // Only a label that did not exist before counts as newly made. The room measured
                // after making it already includes the label, so repositioning from the old width
                // would shift the icons twice.
                const bool made = !hasNumberLabel(*branch);
                branch->materializeOutlineNumberLabel();
                // A label made now took its room as it joined the branch.
                if (made && hasNumberLabel(*branch))
                    width = branch->totalWidthToAllowForOtherEnclosedGraphics();
            }
        } else if (shown) {
            dropNumberLabel(*branch);
        }
    }
    forgetSubtreeDrawingExtents(map);
    // The icons are repositioned only after every label has been made or dropped and the numbers
    // are flagged as stale.
    map.setOutlineNumbersNeedUpdating(true);
    for (const auto &[branch, width, shown] : std::as_const(before))
        map.layoutServices().repositionOtherEnclosedGraphicsFromOldWidth(*branch, width);
    // Numbered now, within the step, not by a step of its own later.
    map.updateOutlineNumbers();
    // Records the geometry after the change and registers it once more, so the step both begins
    // and ends with a room.
    if (recorded) {
        *now = std::move(*takeNumberRoom(map));
        registerNumberRoom(map, was, now);
    }
}
} // namespace

void TWMap::setOutlineNumbersToLevel(int level)
{
    if (level == m_branchSettings.outlineNumbersToLevel)
        return;
    registerSetterUndo(QStringLiteral("outlineNumbersToLevel"),
                       m_branchSettings.outlineNumbersToLevel);
    nameSetterStep(undoManager(), "Change number of levels of outline numbering");
    // Without announcing, only the value is stored and extents are dropped; no labels are made or
    // moved.
    if (!announcing()) {
        m_branchSettings.outlineNumbersToLevel = level;
        forgetSubtreeDrawingExtents(*this);
        return;
    }
    changeOutlineNumbering(*this, [&] { m_branchSettings.outlineNumbersToLevel = level; });
    postRedrawRoot();
}

void TWMap::setShowOutlineNumbers(bool show)
{
    if (show == m_branchSettings.showOutlineNumbers)
        return;
    registerSetterUndo(QStringLiteral("showOutlineNumbers"), m_branchSettings.showOutlineNumbers);
    nameSetterStep(undoManager(), "Change displaying outline numbering setting");
    // The same split as setOutlineNumbersToLevel(). Only the announcing path also refreshes the
    // preview.
    if (!announcing()) {
        m_branchSettings.showOutlineNumbers = show;
        forgetSubtreeDrawingExtents(*this);
        return;
    }
    changeOutlineNumbering(*this, [&] { m_branchSettings.showOutlineNumbers = show; });
    postRedrawRoot();
    refreshPreview();
}

void TWMap::setTextMaxWidth(float width)
{
    if (width == m_branchSettings.textMaxWidth)
        return;
    registerSetterUndo(QStringLiteral("textMaxWidth"), m_branchSettings.textMaxWidth);
    nameSetterStep(undoManager(), "Constrain text maximum width");
    m_branchSettings.textMaxWidth = width;
    // The new width re-wraps labels only while the limit is switched on. Otherwise it is stored
    // for later.
    if (m_branchSettings.textMaxWidthSet)
        refitTextAreas();
    post(ConstrainTextMaxWidthChangedNotification);
    refreshPreview();
}

void TWMap::setTextMaxWidthSet(bool set)
{
    if (set == m_branchSettings.textMaxWidthSet)
        return;
    registerSetterUndo(QStringLiteral("textMaxWidthSet"), m_branchSettings.textMaxWidthSet);
    nameSetterStep(undoManager(), "Constrain text maximum width");
    // This step shares the step name with setTextMaxWidth().
    m_branchSettings.textMaxWidthSet = set;
    // Turning the limit off leaves the sizes as they are.
    if (set)
        refitTextAreas();
    post(ConstrainTextMaxWidthChangedNotification);
    refreshPreview();
}

void TWMap::setScaleAmount(float scale)
{
    // Compared before truncating: 150.5 over 150 is a step that stores 150.
    if (scale == m_scaleAmount)
        return;
    // There is no notification and no redraw here; only the value and its undo are recorded.
    registerSetterUndo(QStringLiteral("scaleAmount"), m_scaleAmount);
    nameSetterStep(undoManager(), "Set Scale Amount");
    // For example, 150.9 is stored as 150, since std::trunc drops the fraction.
    m_scaleAmount = std::trunc(scale);
}

void TWMap::setBackgroundImageSize(Size size)
{
    if (size == m_backgroundImageSize)
        return;
    // The single size value is announced as two keys, width and height, so observers of either one
    // see the change.
    postValueChange(QStringLiteral("backgroundImageWidth"), false);
    postValueChange(QStringLiteral("backgroundImageHeight"), false);
    registerSetterUndo(QStringLiteral("backgroundImageSize"), boxed(m_backgroundImageSize));
    nameSetterStep(undoManager(), "Set background image size");
    m_backgroundImageSize = size;
    postCanvasRedraw(RedrawInRectNotification);
    postValueChange(QStringLiteral("backgroundImageWidth"), true);
    postValueChange(QStringLiteral("backgroundImageHeight"), true);
    refreshPreview();
}

void TWMap::setBackgroundImageOffset(Point offset)
{
    if (offset == m_backgroundImageOffset)
        return;
    // As with the size, the offset is announced as its X and Y keys around the store.
    postValueChange(QStringLiteral("backgroundImageOffsetX"), false);
    postValueChange(QStringLiteral("backgroundImageOffsetY"), false);
    registerSetterUndo(QStringLiteral("backgroundImageOffset"), boxed(m_backgroundImageOffset));
    nameSetterStep(undoManager(), "Set background image offset");
    m_backgroundImageOffset = offset;
    postCanvasRedraw(RedrawInRectNotification);
    postValueChange(QStringLiteral("backgroundImageOffsetX"), true);
    postValueChange(QStringLiteral("backgroundImageOffsetY"), true);
    refreshPreview();
}

void TWMap::setBackgroundImageFilename(const std::optional<QString> &path)
{
    if (path == m_backgroundImageFilename)
        return;
    // This setter names no undo step, unlike the other background setters.
    postValueChange(QStringLiteral("backgroundImage"), false);
    registerSetterUndo(QStringLiteral("backgroundImageFilename"), boxed(m_backgroundImageFilename));
    m_backgroundImageFilename = path;
    // Made again from the package data when next asked for.
    m_backgroundImage.reset();
    postCanvasRedraw(RedrawInRectNotification);
    postValueChange(QStringLiteral("backgroundImage"), true);
    refreshPreview();
}

void TWMap::setPrintSetupDictionary(const std::optional<OrderedDictionary> &dictionary)
{
    // Comparing optionals means that clearing an absent dictionary records nothing.
    if (dictionary == m_printSetupDictionary)
        return;
    registerSetterUndo(QStringLiteral("printSetupDictionary"), boxed(m_printSetupDictionary));
    nameSetterStep(undoManager(), "Update print setup information");
    m_printSetupDictionary = dictionary;
    // The window lays its pages out again (on undo too).
    postValueChange(QStringLiteral("printSetupDictionary"), true);
}

// A plain store: no undo, no notification.
void TWMap::setBackgroundSettingsEnabled(bool enabled)
{
    m_backgroundSettingsEnabled = enabled;
}

// A plain store, like setBackgroundSettingsEnabled(): no undo, no notification.
void TWMap::setZoomAmount(float zoom)
{
    m_zoomAmount = zoom;
}

// Records no undo. postValueChange() is itself silent without announcing, so both phases depend on
// it.
void TWMap::setCanvasSize(Size size)
{
    if (size == m_canvasSize)
        return;
    // The "will" phase comes before the store, so observers still read the old size.
    postValueChange(QStringLiteral("canvasSize"), false);
    m_canvasSize = size;
    if (!announcing())
        return;
    postValueChange(QStringLiteral("canvasSize"), true);
    // No boundary and no connection is drawn from the canvas size, so
    // nothing of them is worked out again here: a big map's canvas grows
    // with many edits.
    NotificationCenter::defaultCenter().post(PrintCanvasControllerNeedsUpdateWhenIdleNotification,
                                             m_document);
    refreshPreview();
}

// --- key-value access ---

namespace {
// `get` boxes the current value. `set` returns false when the variant's type is refused, and true
// once the setter has run, even if the value was unchanged.
struct KeyEntry
{
    std::function<QVariant(const TWMap &)> get;
    std::function<bool(TWMap &, const QVariant &)> set;
};

// Anything QVariant can turn into a double passes, and so does a bool. A string such as "2" passes
// too and is then converted by the caller.
bool isNumber(const QVariant &v)
{
    bool ok = false;
    v.toDouble(&ok);
    return ok || v.typeId() == QMetaType::Bool;
}

// There are three outcomes. An invalid or null variant gives an empty inner optional, which clears
// the setting. A variant of exactly T gives its value. Any other type gives an empty outer
// optional, which is a refusal.
template <class T> std::optional<std::optional<T>> optionalValue(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::optional<T>();
    if (v.metaType() == QMetaType::fromType<T>())
        return std::optional<T>(v.value<T>());
    return std::nullopt; // refused
}

// No conversion at all: for example, a QPointF offered for a Point key is refused.
template <class T> std::optional<T> exactValue(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<T>())
        return v.value<T>();
    return std::nullopt;
}

using Table = QHash<QString, KeyEntry>;

// Bool, int and float keys accept any number-like variant and convert it before calling the
// setter.
void addBool(Table &t, const char *key, bool (TWMap::*get)() const, void (TWMap::*set)(bool))
{
    t.insert(QString::fromLatin1(key), {[get](const TWMap &m) { return QVariant((m.*get)()); },
                                        [set](TWMap &m, const QVariant &v) {
                                            if (!isNumber(v))
                                                return false;
                                            (m.*set)(v.toBool());
                                            return true;
                                        }});
}

void addInt(Table &t, const char *key, int (TWMap::*get)() const, void (TWMap::*set)(int))
{
    t.insert(QString::fromLatin1(key), {[get](const TWMap &m) { return QVariant((m.*get)()); },
                                        [set](TWMap &m, const QVariant &v) {
                                            if (!isNumber(v))
                                                return false;
                                            (m.*set)(v.toInt());
                                            return true;
                                        }});
}

void addFloat(Table &t, const char *key, float (TWMap::*get)() const, void (TWMap::*set)(float))
{
    t.insert(QString::fromLatin1(key), {[get](const TWMap &m) { return QVariant((m.*get)()); },
                                        [set](TWMap &m, const QVariant &v) {
                                            if (!isNumber(v))
                                                return false;
                                            (m.*set)(v.toFloat());
                                            return true;
                                        }});
}

// Text keys take only an actual QString; a number is refused.
void addText(Table &t, const char *key, const QString &(TWMap::*get)() const,
             void (TWMap::*set)(const QString &))
{
    t.insert(QString::fromLatin1(key), {[get](const TWMap &m) { return QVariant((m.*get)()); },
                                        [set](TWMap &m, const QVariant &v) {
                                            if (v.typeId() != QMetaType::QString)
                                                return false;
                                            (m.*set)(v.toString());
                                            return true;
                                        }});
}

// Optional keys read through boxed() and set through optionalValue(), so an empty variant clears
// the value.
template <class T>
void addOptional(Table &t, const char *key, const std::optional<T> &(TWMap::*get)() const,
                 void (TWMap::*set)(const std::optional<T> &))
{
    t.insert(QString::fromLatin1(key),
             {[get](const TWMap &m) { return TWMapDetail::boxed((m.*get)()); },
              [set](TWMap &m, const QVariant &v) {
                  const auto value = optionalValue<T>(v);
                  if (!value)
                      return false;
                  (m.*set)(*value);
                  return true;
              }});
}

template <class T>
void addValue(Table &t, const char *key, T (TWMap::*get)() const, void (TWMap::*set)(T))
{
    t.insert(QString::fromLatin1(key),
             {[get](const TWMap &m) { return QVariant::fromValue((m.*get)()); },
              [set](TWMap &m, const QVariant &v) {
                  const std::optional<T> value = exactValue<T>(v);
                  if (!value)
                      return false;
                  (m.*set)(*value);
                  return true;
              }});
}

// Built once on first use, since it is a function-local static. Each key names the getter and
// setter that undo and generic callers reach through it.
const Table &keyTable()
{
    static const Table table = [] {
        Table t;
        addBool(t, "automaticCheckBoxes", &TWMap::automaticCheckBoxes,
                &TWMap::setAutomaticCheckBoxes);
        addOptional<Color>(t, "backgroundColor", &TWMap::backgroundColor,
                           &TWMap::setBackgroundColor);
        addOptional<QString>(t, "backgroundImageFilename", &TWMap::backgroundImageFilename,
                             &TWMap::setBackgroundImageFilename);
        addValue<Point>(t, "backgroundImageOffset", &TWMap::backgroundImageOffset,
                        &TWMap::setBackgroundImageOffset);
        addFloat(t, "backgroundImageOpacity", &TWMap::backgroundImageOpacity,
                 &TWMap::setBackgroundImageOpacity);
        addValue<Size>(t, "backgroundImageSize", &TWMap::backgroundImageSize,
                       &TWMap::setBackgroundImageSize);
        addInt(t, "backgroundImageTileMode", &TWMap::backgroundImageTileMode,
               &TWMap::setBackgroundImageTileMode);
        addInt(t, "branchHideLevel", &TWMap::branchHideLevel, &TWMap::setBranchHideLevel);
        addBool(t, "childOutlineNumberingTopDown", &TWMap::childOutlineNumberingTopDown,
                &TWMap::setChildOutlineNumberingTopDown);
        addBool(t, "continuousSpellCheck", &TWMap::continuousSpellCheck,
                &TWMap::setContinuousSpellCheck);
        addOptional<Color>(t, "defaultGraphicColor", &TWMap::defaultGraphicColor,
                           &TWMap::setDefaultGraphicColor);
        addOptional<Color>(t, "defaultStrokeColor", &TWMap::defaultStrokeColor,
                           &TWMap::setDefaultStrokeColor);
        addInt(t, "firstLevelSpacing", &TWMap::firstLevelSpacing, &TWMap::setFirstLevelSpacing);
        addInt(t, "graphicColoringMode", &TWMap::graphicColoringMode,
               &TWMap::setGraphicColoringMode);
        addInt(t, "interChildSpacing", &TWMap::interChildSpacing, &TWMap::setInterChildSpacing);
        addBool(t, "isSceneContNoSwitch", &TWMap::isSceneContNoSwitch,
                &TWMap::setIsSceneContNoSwitch);
        addBool(t, "isSwDialogueAutoChar", &TWMap::isSwDialogueAutoChar,
                &TWMap::setIsSwDialogueAutoChar);
        addBool(t, "isSwDialogueBOPage", &TWMap::isSwDialogueBOPage, &TWMap::setIsSwDialogueBOPage);
        addBool(t, "isSwDialogueTONPage", &TWMap::isSwDialogueTONPage,
                &TWMap::setIsSwDialogueTONPage);
        addBool(t, "isSwSceneBOPage", &TWMap::isSwSceneBOPage, &TWMap::setIsSwSceneBOPage);
        addBool(t, "isSwSceneTONPage", &TWMap::isSwSceneTONPage, &TWMap::setIsSwSceneTONPage);
        addText(t, "swDialogueBOPageText", &TWMap::swDialogueBOPageText,
                &TWMap::setSwDialogueBOPageText);
        addText(t, "swDialogueTONPageText", &TWMap::swDialogueTONPageText,
                &TWMap::setSwDialogueTONPageText);
        addText(t, "swSceneBOPageText", &TWMap::swSceneBOPageText, &TWMap::setSwSceneBOPageText);
        addText(t, "swSceneTONPageText", &TWMap::swSceneTONPageText, &TWMap::setSwSceneTONPageText);
        addInt(t, "layoutAssistanceMode", &TWMap::layoutAssistanceMode,
               &TWMap::setLayoutAssistanceMode);
        // The name reads storedMapName(), so undo restores the stored name.
        addOptional<QString>(t, "mapName", &TWMap::storedMapName, &TWMap::setName);
        addInt(t, "orderingMode", &TWMap::orderingMode, &TWMap::setOrderingMode);
        addOptional<Font>(t, "outlineFont", &TWMap::outlineFont, &TWMap::setOutlineFont);
        addInt(t, "outlineNumbersToLevel", &TWMap::outlineNumbersToLevel,
               &TWMap::setOutlineNumbersToLevel);
        addFloat(t, "rainbowAngle", &TWMap::rainbowAngle, &TWMap::setRainbowAngle);
        addFloat(t, "rainbowSaturation", &TWMap::rainbowSaturation, &TWMap::setRainbowSaturation);
        addInt(t, "repelDistance", &TWMap::repelDistance, &TWMap::setRepelDistance);
        addFloat(t, "scaleAmount", &TWMap::scaleAmount, &TWMap::setScaleAmount);
        addBool(t, "showAttachedGraphics", &TWMap::showAttachedGraphics,
                &TWMap::setShowAttachedGraphics);
        addBool(t, "showBoundaries", &TWMap::showBoundaries, &TWMap::setShowBoundaries);
        addBool(t, "showCheckboxes", &TWMap::showCheckboxes, &TWMap::setShowCheckboxes);
        addBool(t, "showCollapseSign", &TWMap::showCollapseSign, &TWMap::setShowCollapseSign);
        addBool(t, "showLinkLines", &TWMap::showLinkLines, &TWMap::setShowLinkLines);
        addBool(t, "showOutlineNumbers", &TWMap::showOutlineNumbers, &TWMap::setShowOutlineNumbers);
        addBool(t, "showPercentComplete", &TWMap::showPercentComplete,
                &TWMap::setShowPercentComplete);
        addBool(t, "showPriorities", &TWMap::showPriorities, &TWMap::setShowPriorities);
        // The stored flags: undo must restore what was stored, not what the
        // getters answer.
        addBool(t, "showResourcesAllocated", &TWMap::storedShowResourcesAllocated,
                &TWMap::setShowResourcesAllocated);
        addBool(t, "showSWTextIndicators", &TWMap::storedShowSWTextIndicators,
                &TWMap::setShowSWTextIndicators);
        addBool(t, "showShadows", &TWMap::showShadows, &TWMap::setShowShadows);
        addBool(t, "showTextIndicators", &TWMap::showTextIndicators, &TWMap::setShowTextIndicators);
        addFloat(t, "textMaxWidth", &TWMap::textMaxWidth, &TWMap::setTextMaxWidth);
        addBool(t, "textMaxWidthSet", &TWMap::textMaxWidthSet, &TWMap::setTextMaxWidthSet);
        // A variant list is also accepted and converted with toStringList().
        t.insert(QStringLiteral("outlineFormatSettings"),
                 {[](const TWMap &m) { return QVariant(m.outlineFormatSettings()); },
                  [](TWMap &m, const QVariant &v) {
                      if (v.typeId() != QMetaType::QStringList &&
                          v.typeId() != QMetaType::QVariantList)
                          return false;
                      m.setOutlineFormatSettings(v.toStringList());
                      return true;
                  }});
        t.insert(QStringLiteral("printSetupDictionary"),
                 {[](const TWMap &m) {
                      // printSetupDictionary() is not const, hence the const_cast. Without a
                      // dictionary the getter returns an invalid QVariant, which the setter below
                      // treats as a clear.
                      return m.hasPrintSetupDictionary()
                                 ? QVariant::fromValue(
                                       const_cast<TWMap &>(m).printSetupDictionary())
                                 : QVariant();
                  },
                  [](TWMap &m, const QVariant &v) {
                      if (!v.isValid()) {
                          m.setPrintSetupDictionary(std::nullopt);
                          return true;
                      }
                      // Anything other than an invalid variant must convert with
                      // OrderedDictionary::fromVariant(), or it is refused without a change.
                      const std::optional<OrderedDictionary> d = OrderedDictionary::fromVariant(v);
                      if (!d)
                          return false;
                      m.setPrintSetupDictionary(d);
                      return true;
                  }});
        return t;
    }();
    return table;
}
} // namespace

// An unknown key logs a warning and gives an invalid QVariant.
QVariant TWMap::valueForKey(const QString &key) const
{
    const auto it = keyTable().constFind(key);
    if (it == keyTable().cend()) {
        qWarning().noquote() << "TWMap: no key" << key;
        return {};
    }
    return it->get(*this);
}

// The map is changed only when the key exists and its entry accepts the variant's type. Either
// failure is logged and returns false.
bool TWMap::setMapValue(const QVariant &value, const QString &key)
{
    const auto it = keyTable().constFind(key);
    if (it == keyTable().cend()) {
        qWarning().noquote() << "TWMap: cannot set key" << key;
        return false;
    }
    if (!it->set(*this, value)) {
        qWarning().noquote() << "TWMap: value of type" << value.typeName() << "refused for key"
                             << key;
        return false;
    }
    return true;
}

QStringList TWMap::settingKeys()
{
    // QHash keys come in no set order, so they are sorted to keep the list stable.
    QStringList keys = keyTable().keys();
    keys.sort();
    return keys;
}
