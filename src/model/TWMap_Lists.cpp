/*
 * Manages a map's ordered lists (outline format strings, link lines, the graphic order cache and
 * the selected graphics) through index-based get, insert, remove and replace methods. Outline
 * format and link line changes register their inverse with the undo manager, so Undo replays them
 * through the same methods. Link line changes also clear the graphic order cache and post redraw
 * notifications. The selection keeps lazily rebuilt side tables: a count per selected graphic, the
 * last index of each, and the set of their branches, each trusted only while its recorded size
 * equals the list's size. Every selection change enqueues notifications and calls
 * selectionDidChange, which marks the selected branch and the binding branches for recomputation
 * on their next read.
 */
#include "graphics/TWGraphic.h"
#include "graphics/TWLinkLine.h"
#include "model/TWMapBranch.h"
#include "model/TWMap_Private.h"
#include "model/TWMapsDoc.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationQueue.h"

#include <QDebug>
#include <QSet>
#include <optional>
#include <utility>
#include "platform/UndoStepNames.h"

namespace {
// Logs a warning and returns false for an index outside [0, count); insertion callers pass size +
// 1 so that index == size, an append, is accepted.
bool inRange(int index, qsizetype count, const char *list, const char *what)
{
    if (index >= 0 && index < count)
        return true;
    qWarning().noquote() << "TWMap:" << what << "at index" << index << "of" << list
                         << "out of range (count" << count << ")";
    return false;
}

// The sum is widened to qsizetype so a large location plus length cannot overflow int; any range
// past the end gives an empty list, never a partial one, e.g. size 5, location 3, length 3 gives 6
// > 5 and so nothing.
template <class T> QList<T> rangeOf(const QList<T> &list, int location, int length)
{
    if (location < 0 || length < 0 || qsizetype(location) + length > list.size()) {
        qWarning().noquote() << "TWMap: range" << location << length << "out of bounds";
        return {};
    }
    return list.mid(location, length);
}

// An index out of range gives a default-constructed T: an empty string or a null pointer, with no
// warning.
template <class T> T itemAt(const QList<T> &list, int index)
{
    return index >= 0 && index < list.size() ? list.at(index) : T();
}
} // namespace

// --- outline formats ---

QString TWMap::objectInOutlineFormatSettingsAtIndex(int index) const
{
    return itemAt(m_outlineFormatSettings, index);
}

QStringList TWMap::getOutlineFormatSettings(int location, int length) const
{
    return rangeOf(m_outlineFormatSettings, location, length);
}

void TWMap::insertObjectInOutlineFormatSettingsAtIndex(const QString &format, int index)
{
    if (!inRange(index, m_outlineFormatSettings.size() + 1, "outlineFormatSettings", "insertion"))
        return;
    // The inverse removes at the same index, which holds because Undo replays steps in reverse and
    // finds the list as this insertion left it.
    registerUndo([index](TWMap &m) { m.removeObjectFromOutlineFormatSettingsAtIndex(index); });
    nameSetterStep(undoManager(), "Outline format setting change");
    m_outlineFormatSettings.insert(index, format);
}

void TWMap::removeObjectFromOutlineFormatSettingsAtIndex(int index)
{
    if (!inRange(index, m_outlineFormatSettings.size(), "outlineFormatSettings", "removal"))
        return;
    registerUndo([old = m_outlineFormatSettings.at(index), index](TWMap &m) {
        m.insertObjectInOutlineFormatSettingsAtIndex(old, index);
    });
    nameSetterStep(undoManager(), "Outline format setting change");
    m_outlineFormatSettings.removeAt(index);
}

void TWMap::replaceObjectInOutlineFormatSettingsAtIndex(int index, const QString &format)
{
    if (!inRange(index, m_outlineFormatSettings.size(), "outlineFormatSettings", "replacement"))
        return;
    registerUndo([old = m_outlineFormatSettings.at(index), index](TWMap &m) {
        m.replaceObjectInOutlineFormatSettingsAtIndex(index, old);
    });
    nameSetterStep(undoManager(), "Outline format setting change");
    m_outlineFormatSettings[index] = format;
}

void TWMap::removeAllOutlineFormatSettings()
{
    // Removing from the front records one undo step per entry; Undo replays them in reverse, each
    // reinserting at 0, so removing A, B, C is undone as C, then B before it, then A, giving the
    // original order.
    while (!m_outlineFormatSettings.isEmpty())
        removeObjectFromOutlineFormatSettingsAtIndex(0);
}

void TWMap::setOutlineFormatSettings(const QStringList &formats)
{
    if (formats == m_outlineFormatSettings)
        return;
    // The whole old list is captured, so a single undo step restores it.
    registerUndo([old = m_outlineFormatSettings](TWMap &m) { m.setOutlineFormatSettings(old); });
    nameSetterStep(undoManager(), "Outline format setting change");
    m_outlineFormatSettings = formats;
    // When not announcing, the list still changes, but outline numbers, redraw and notifications
    // are skipped.
    if (!announcing())
        return;
    recalculateOutlineNumbers();
    postRedrawRoot();
    post(OutlineFormatSettingChangedNotification);
    // Posted on the map and on the default center with the document as object, so observers of
    // either hear it.
    NotificationCenter::defaultCenter().post(OutlineFormatSettingChangedNotification, m_document);
}

// --- link lines ---

std::shared_ptr<TWLinkLine> TWMap::objectInLinkLinesAtIndex(int index) const
{
    return itemAt(m_linkLines, index);
}

TWMap::LinkLineList TWMap::getLinkLines(int location, int length) const
{
    return rangeOf(m_linkLines, location, length);
}

void TWMap::insertObjectInLinkLinesAtIndex(const std::shared_ptr<TWLinkLine> &line, int index)
{
    // Null lines are refused, so the lookup methods below can dereference every stored line.
    if (!line || !inRange(index, m_linkLines.size() + 1, "linkLines", "insertion"))
        return;
    registerUndo([index](TWMap &m) { m.removeObjectFromLinkLinesAtIndex(index); });
    m_linkLines.insert(index, line);
    // Any change to the link lines clears the graphic order cache.
    removeAllGraphicOrderCache();
    graphicJoined(line);
    // A line put back by Undo or Redo is drawn as a removed one is wiped.
    if (announcing())
        NotificationCenter::defaultCenter().post(GraphicNeedsRedrawNotification,
                                                 NotificationObject(line));
}

void TWMap::removeObjectFromLinkLinesAtIndex(int index)
{
    if (!inRange(index, m_linkLines.size(), "linkLines", "removal"))
        return;
    const std::shared_ptr<TWLinkLine> line = m_linkLines.at(index);
    registerUndo([line, index](TWMap &m) { m.insertObjectInLinkLinesAtIndex(line, index); });
    // The redraw is requested while the line is still in the list.
    if (announcing())
        NotificationCenter::defaultCenter().post(GraphicNeedsRedrawNotification,
                                                 NotificationObject(line));
    m_linkLines.removeAt(index);
    removeAllGraphicOrderCache();
    graphicLeft(line.get());
}

void TWMap::replaceObjectInLinkLinesAtIndex(int index, const std::shared_ptr<TWLinkLine> &line)
{
    if (!line || !inRange(index, m_linkLines.size(), "linkLines", "replacement"))
        return;
    const std::shared_ptr<TWLinkLine> old = m_linkLines.at(index);
    registerUndo([old, index](TWMap &m) { m.replaceObjectInLinkLinesAtIndex(index, old); });
    // The old line is announced before the swap and the new one after it, so both are redrawn.
    if (announcing())
        NotificationCenter::defaultCenter().post(GraphicNeedsRedrawNotification,
                                                 NotificationObject(old));
    m_linkLines[index] = line;
    removeAllGraphicOrderCache();
    graphicLeft(old.get());
    graphicJoined(line);
    if (announcing())
        NotificationCenter::defaultCenter().post(GraphicNeedsRedrawNotification,
                                                 NotificationObject(line));
}

void TWMap::removeAllLinkLines()
{
    while (!m_linkLines.isEmpty())
        removeObjectFromLinkLinesAtIndex(0);
}

TWMap::LinkLineList TWMap::linkLinesOnBranch(const TWMapBranch *branch) const
{
    LinkLineList lines;
    for (const std::shared_ptr<TWLinkLine> &line : m_linkLines) {
        if (line->branch() == branch)
            lines.append(line);
    }
    return lines;
}

TWMap::LinkLineList TWMap::linkLinesStartingWithGraphic(const TWGraphic *graphic) const
{
    LinkLineList lines;
    for (const std::shared_ptr<TWLinkLine> &line : m_linkLines) {
        // Lines refer to graphics by number, so matching compares numbers; the graphic must not be
        // null.
        if (line->startGraphicNumber() == graphic->graphicNumber())
            lines.append(line);
    }
    return lines;
}

TWMap::LinkLineList TWMap::linkLinesEndingWithGraphic(const TWGraphic *graphic) const
{
    LinkLineList lines;
    for (const std::shared_ptr<TWLinkLine> &line : m_linkLines) {
        if (line->endGraphicNumber() == graphic->graphicNumber())
            lines.append(line);
    }
    return lines;
}

TWMap::LinkLineList TWMap::linkLinesStartingOrEndingWithGraphic(const TWGraphic *graphic) const
{
    LinkLineList lines;
    for (const std::shared_ptr<TWLinkLine> &line : m_linkLines) {
        // A line that both starts and ends at the graphic is listed once.
        if (line->startGraphicNumber() == graphic->graphicNumber() ||
            line->endGraphicNumber() == graphic->graphicNumber())
            lines.append(line);
    }
    return lines;
}

// --- graphic order cache: plain, nothing registered or posted ---

std::shared_ptr<TWGraphic> TWMap::objectInGraphicOrderCacheAtIndex(int index) const
{
    return itemAt(m_graphicOrderCache, index);
}

TWMap::GraphicList TWMap::getGraphicOrderCache(int location, int length) const
{
    return rangeOf(m_graphicOrderCache, location, length);
}

void TWMap::insertObjectInGraphicOrderCacheAtIndex(const std::shared_ptr<TWGraphic> &graphic,
                                                   int index)
{
    // A null graphic is ignored silently and a bad index is logged and ignored.
    if (graphic && inRange(index, m_graphicOrderCache.size() + 1, "graphicOrderCache", "insertion"))
        m_graphicOrderCache.insert(index, graphic);
}

void TWMap::removeObjectFromGraphicOrderCacheAtIndex(int index)
{
    if (inRange(index, m_graphicOrderCache.size(), "graphicOrderCache", "removal"))
        m_graphicOrderCache.removeAt(index);
}

void TWMap::replaceObjectInGraphicOrderCacheAtIndex(int index,
                                                    const std::shared_ptr<TWGraphic> &graphic)
{
    if (graphic && inRange(index, m_graphicOrderCache.size(), "graphicOrderCache", "replacement"))
        m_graphicOrderCache[index] = graphic;
}

// --- selection ---

QVariantList TWMap::selectedGraphicsForNotification() const
{
    // One entry per list slot, in selection order, duplicates included.
    QVariantList affected;
    for (const std::shared_ptr<TWGraphic> &graphic : m_selectedGraphics)
        affected.append(QVariant::fromValue(NotificationObject(graphic)));
    return affected;
}

std::shared_ptr<TWGraphic> TWMap::objectInSelectedGraphicsAtIndex(int index) const
{
    return itemAt(m_selectedGraphics, index);
}

TWMap::GraphicList TWMap::getSelectedGraphics(int location, int length) const
{
    return rangeOf(m_selectedGraphics, location, length);
}

void TWMap::enqueueSelectionChange(const std::shared_ptr<TWGraphic> &graphic)
{
    NotificationQueue &queue = NotificationQueue::defaultQueue();
    queue.enqueue(GraphicAddedToSelectedGraphicsNotification, NotificationObject(graphic));
    // The map announces its own change rather than waiting for the graphic's
    // notification to find it through the graphic's branch: a graphic whose
    // branch was deleted meanwhile would find no map, and the change would go
    // unannounced. One per map and pass, whatever the number of changes.
    queue.enqueue(
        SelectedGraphicsChangedNotification, NotificationObject(shared_from_this()),
        {{AffectedGraphicsKey, QVariantList{QVariant::fromValue(NotificationObject(graphic))}}});
}

void TWMap::insertObjectInSelectedGraphicsAtIndex(const std::shared_ptr<TWGraphic> &graphic,
                                                  int index)
{
    // Null graphics and those reporting isOtherEnclosedGraphic are never selected, without a
    // warning.
    if (!graphic || graphic->isOtherEnclosedGraphic())
        return;
    if (!inRange(index, m_selectedGraphics.size() + 1, "selectedGraphics", "insertion"))
        return;
    m_selectedGraphics.insert(index, graphic);
    // Runs after the insert because it checks the count table against the new list size.
    indexSelectedGraphic(graphic.get(), 1);
    // The place table stays valid only for an append to a list whose places were complete: [A,B]
    // with places at size 2, inserting C at 2 records C:2 for size 3. Appending a copy of A
    // likewise records A:2, its new last index. Any other index shifts later entries, so the table
    // is marked stale.
    if (index == m_selectedGraphics.size() - 1 && m_selectedPlacesSize == index)
        placeSelectedGraphic(graphic.get(), index);
    else
        m_selectedPlacesSize = -1;
    enqueueSelectionChange(graphic);
    selectionDidChange();
}

void TWMap::removeObjectFromSelectedGraphicsAtIndex(int index)
{
    if (!inRange(index, m_selectedGraphics.size(), "selectedGraphics", "removal"))
        return;
    const std::shared_ptr<TWGraphic> graphic = m_selectedGraphics.at(index);
    // Announced before removal, while the list still holds the graphic.
    enqueueSelectionChange(graphic);
    m_selectedGraphics.removeAt(index);
    indexSelectedGraphic(graphic.get(), -1);
    // Taking the last keeps the places of the others.
    if (index == m_selectedGraphics.size() && m_selectedPlacesSize == index + 1 &&
        !m_selectedIndex.contains(graphic.get()) && m_selectedIndexSize == index) {
        // Reached only when the removed entry was the last, the place table was complete for the
        // old size, and the current count table shows no other copy; [A,B,C] minus index 2 leaves
        // {A:0,B:1} for size 2.
        m_selectedPlaces.remove(graphic.get());
        m_selectedPlacesSize = index;
    } else {
        // Otherwise entries shifted, or a remaining copy's last index would need a scan, so the
        // table is rebuilt on the next lookup.
        m_selectedPlacesSize = -1;
    }
    selectionDidChange();
}

void TWMap::replaceObjectInSelectedGraphicsAtIndex(int index,
                                                   const std::shared_ptr<TWGraphic> &graphic)
{
    if (!graphic || !inRange(index, m_selectedGraphics.size(), "selectedGraphics", "replacement"))
        return;
    // Both the leaving and the arriving graphic are announced.
    enqueueSelectionChange(m_selectedGraphics.at(index));
    enqueueSelectionChange(graphic);
    const TWGraphic *old = m_selectedGraphics.at(index).get();
    m_selectedGraphics[index] = graphic;
    // The count stays: both indexes follow the swap in place, so that
    // replacing every selected graphic in turn stays linear.
    if (m_selectedIndexSize == m_selectedGraphics.size()) {
        if (--m_selectedIndex[old] <= 0)
            m_selectedIndex.remove(old);
        ++m_selectedIndex[graphic.get()];
    }
    if (m_selectedPlacesSize == m_selectedGraphics.size()) {
        if (m_selectedIndex.contains(old) || m_selectedIndexSize != m_selectedGraphics.size())
            m_selectedPlacesSize = -1; // its other place is not known
        else
            m_selectedPlaces.remove(old);
        // The new graphic is placed at index only if no later place is recorded for it, and -1 for
        // an absent one allows that: in [A,B,C], replacing index 1 with C keeps C:2.
        if (m_selectedPlacesSize >= 0 && m_selectedPlaces.value(graphic.get(), -1) < index)
            placeSelectedGraphic(graphic.get(), index);
    }
    selectionDidChange();
}

void TWMap::removeAllSelectedGraphics()
{
    // What removing them one by one announces, without the work per step
    // that only the last step's result needs.
    const GraphicList removed = std::exchange(m_selectedGraphics, {});
    // Sizes of zero mark both tables valid for the empty list, so no rebuild follows.
    m_selectedIndex.clear();
    m_selectedIndexSize = 0;
    m_selectedPlaces.clear();
    m_selectedPlacesSize = 0;
    for (const std::shared_ptr<TWGraphic> &graphic : removed)
        enqueueSelectionChange(graphic);
    selectionDidChange();
}

void TWMap::deselectGraphicsNotInMap()
{
    // Built at most once, and only when a number lookup returns a different object.
    std::optional<QSet<const TWGraphic *>> all;
    GraphicList gone;
    for (const std::shared_ptr<TWGraphic> &graphic : std::as_const(m_selectedGraphics)) {
        const std::shared_ptr<TWGraphic> found =
            findGraphicWithGraphicNumber(graphic->graphicNumber());
        if (found == graphic)
            continue;
        // Another graphic may share the number: the tree itself says.
        if (found && !all) {
            all.emplace();
            for (const std::shared_ptr<TWGraphic> &g : allGraphics())
                all->insert(g.get());
        }
        // A graphic whose number finds nothing is gone; one whose number finds another object is
        // gone only if the full set lacks it.
        if (!found || !all->contains(graphic.get()))
            gone << graphic;
    }
    // Removal waits until after the loop because it edits the list being iterated.
    for (const std::shared_ptr<TWGraphic> &graphic : std::as_const(gone))
        removeSelectedGraphic(graphic.get());
}

void TWMap::removeSelectedGraphic(const TWGraphic *graphic)
{
    // The count table answers before the linear scan; only the first occurrence is removed.
    if (!isGraphicSelected(graphic))
        return;
    for (int i = 0; i < m_selectedGraphics.size(); ++i) {
        if (m_selectedGraphics.at(i).get() == graphic) {
            removeObjectFromSelectedGraphicsAtIndex(i);
            return;
        }
    }
}

void TWMap::selectInPlaceOf(const TWGraphic *old, const std::shared_ptr<TWGraphic> &with)
{
    if (!isGraphicSelected(old))
        return;
    const bool selectable = with && with->canBeSelected();
    // Outside a batch, old leaves at once and the new graphic selects itself through tryToSelect;
    // inside one, changes are staged for finishSelectionMoves.
    if (m_selectionBatches == 0) {
        removeSelectedGraphic(old);
        if (selectable)
            with->tryToSelect();
        return;
    }
    if (selectable && !isGraphicSelected(with.get())) {
        // The new graphic takes old's last position now and is marked to move to the end at
        // finish; old is selected, so the index is at least 0.
        replaceObjectInSelectedGraphicsAtIndex(lastIndexOfSelectedGraphic(old), with);
        m_movedToSelectionEnd.append(with.get());
    } else {
        // When the new graphic cannot be selected or is already selected, old is only marked to
        // leave.
        m_leavingSelection.insert(old);
    }
}

void TWMap::finishSelectionMoves()
{
    // With nothing staged, nothing happens, selectionDidChange included.
    if (m_movedToSelectionEnd.isEmpty() && m_leavingSelection.isEmpty())
        return;
    const QSet<const TWGraphic *> moving(m_movedToSelectionEnd.cbegin(),
                                         m_movedToSelectionEnd.cend());
    GraphicList kept;
    kept.reserve(m_selectedGraphics.size());
    QHash<const TWGraphic *, std::shared_ptr<TWGraphic>> moved;
    // One pass: every occurrence of a leaving graphic is dropped and announced, the first
    // occurrence of each moving graphic is set aside, and all else is kept in order.
    for (const std::shared_ptr<TWGraphic> &graphic : std::as_const(m_selectedGraphics)) {
        if (m_leavingSelection.contains(graphic.get()))
            enqueueSelectionChange(graphic);
        else if (moving.contains(graphic.get()) && !moved.contains(graphic.get()))
            moved.insert(graphic.get(), graphic);
        else
            kept.append(graphic);
    }
    // Moved graphics are appended in staging order, and take() appends each once even if staged
    // twice: [A,B,C] with B replaced by D becomes [A,D,C] and then [A,C,D].
    for (const TWGraphic *graphic : std::as_const(m_movedToSelectionEnd)) {
        if (std::shared_ptr<TWGraphic> found = moved.take(graphic))
            kept.append(std::move(found));
    }
    m_movedToSelectionEnd.clear();
    m_leavingSelection.clear();
    m_selectedGraphics = std::move(kept);
    // The order changed wholesale, so both tables are marked stale.
    m_selectedIndexSize = -1;
    m_selectedPlacesSize = -1;
    selectionDidChange();
}

void TWMap::indexSelectedGraphic(const TWGraphic *graphic, int delta)
{
    // Called after the list changes: the table is updated only if it matched the list before, so
    // its size plus delta equals the new size; a table at 3 followed by an insert giving size 4 is
    // updated, while any mismatch marks it stale.
    if (m_selectedIndexSize < 0 || m_selectedIndexSize + delta != m_selectedGraphics.size()) {
        m_selectedIndexSize = -1;
        return;
    }
    m_selectedIndexSize += delta;
    // Counts allow a graphic to appear more than once; entries at zero are removed so that
    // contains means selected.
    int &count = m_selectedIndex[graphic];
    count += delta;
    if (count <= 0)
        m_selectedIndex.remove(graphic);
}

bool TWMap::isGraphicSelected(const TWGraphic *graphic) const
{
    // Const, yet rebuilds the count table in one pass whenever its size differs from the list's,
    // after which lookups are constant time.
    if (m_selectedIndexSize != m_selectedGraphics.size()) {
        m_selectedIndex.clear();
        for (const std::shared_ptr<TWGraphic> &selected : m_selectedGraphics)
            ++m_selectedIndex[selected.get()];
        m_selectedIndexSize = m_selectedGraphics.size();
    }
    return m_selectedIndex.contains(graphic);
}

void TWMap::placeSelectedGraphic(const TWGraphic *graphic, qsizetype index)
{
    m_selectedPlaces.insert(graphic, int(index));
    // Marks the table complete for the current size, so callers use it only when all other places
    // are already right.
    m_selectedPlacesSize = m_selectedGraphics.size();
}

int TWMap::lastIndexOfSelectedGraphic(const TWGraphic *graphic) const
{
    if (!isGraphicSelected(graphic))
        return -1;
    // Later entries overwrite earlier ones, so each graphic maps to its last index.
    if (m_selectedPlacesSize != m_selectedGraphics.size()) {
        m_selectedPlaces.clear();
        for (qsizetype i = 0; i < m_selectedGraphics.size(); ++i)
            m_selectedPlaces.insert(m_selectedGraphics.at(i).get(), int(i));
        m_selectedPlacesSize = m_selectedGraphics.size();
    }
    return m_selectedPlaces.value(graphic, -1);
}

bool TWMap::isBranchOfSelectedGraphic(const TWMapBranch *branch) const
{
    // selectionDidChange sets the size to -1, so any change, even a same-size replace, forces a
    // rebuild; a null branch may be stored but is never reported.
    if (m_selectedOwnersSize != m_selectedGraphics.size()) {
        m_selectedOwners.clear();
        for (const std::shared_ptr<TWGraphic> &selected : m_selectedGraphics)
            m_selectedOwners.insert(selected->branch());
        m_selectedOwnersSize = m_selectedGraphics.size();
    }
    return branch && m_selectedOwners.contains(branch);
}

QList<TWMapBranch *> TWMap::selectedBranches() const
{
    QList<TWMapBranch *> branches;
    QSet<const TWMapBranch *> taken;
    // Distinct non-null branches in order of first appearance.
    for (const std::shared_ptr<TWGraphic> &graphic : m_selectedGraphics) {
        TWMapBranch *branch = graphic->branch();
        if (branch && !taken.contains(branch)) {
            taken.insert(branch);
            branches.append(branch);
        }
    }
    return branches;
}

std::shared_ptr<TWMapBranch> TWMap::selectedBranch() const
{
    // Recomputed only after a selection change marks it stale; it is held weakly, so a branch
    // destroyed since then yields null.
    if (m_selectedBranchStale)
        updateSelectedBranch();
    return m_selectedBranch.lock();
}

const TWMap::BranchList &TWMap::selectedBranchesForBindings() const
{
    if (m_bindingsBranchesStale)
        updateSelectedBranchesForBindings();
    return m_selectedBranchesForBindings;
}

void TWMap::setSelectedBranch(const std::shared_ptr<TWMapBranch> &branch)
{
    // An explicit value stands until the next selection change marks it stale.
    m_selectedBranchStale = false;
    m_selectedBranch = branch;
}

void TWMap::removeSelectedBranch(const TWMapBranch *branch)
{
    if (branch && selectedBranch().get() == branch)
        setSelectedBranch(nullptr);
}

void TWMap::selectionDidChange()
{
    m_selectedOwnersSize = -1;
    m_selectedBranchStale = true;
    m_bindingsBranchesStale = true;
}

void TWMap::updateSelectedBranch() const
{
    m_selectedBranchStale = false;
    std::shared_ptr<TWMapBranch> shared;
    // Set only when the selection is non-empty and every graphic shares one non-null branch:
    // graphics on B and B give B, on B and C give null.
    if (!m_selectedGraphics.isEmpty()) {
        TWMapBranch *first = m_selectedGraphics.first()->branch();
        bool same = first != nullptr;
        for (const std::shared_ptr<TWGraphic> &graphic : std::as_const(m_selectedGraphics)) {
            if (graphic->branch() != first) {
                same = false;
                break;
            }
        }
        if (same)
            shared = first->shared_from_this();
    }
    m_selectedBranch = shared;
}

void TWMap::updateSelectedBranchesForBindings() const
{
    m_bindingsBranchesStale = false;
    BranchList branches;
    QSet<const TWMapBranch *> taken;
    for (const std::shared_ptr<TWGraphic> &graphic : std::as_const(m_selectedGraphics)) {
        TWMapBranch *branch = graphic->branch();
        // Only main graphics and enclosed text count for bindings; each branch appears once, in
        // order of first appearance.
        if (!branch || !(graphic->isMainGraphic() || graphic->isEnclosedText()))
            continue;
        if (!taken.contains(branch)) {
            taken.insert(branch);
            branches.append(branch->shared_from_this());
        }
    }
    m_selectedBranchesForBindings = branches;
}
