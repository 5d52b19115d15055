/*
 * Implements the indexed read, insert, remove and replace operations for a map branch's lists. The
 * lists are its children, linked graphics and other enclosed graphics, plus attached texts,
 * hyperlinks, tracked changes and children's outline-number formats, which are written through
 * settings(). Every mutator calls registerUndo with the opposite call before it touches the list,
 * so an undo replays that call at the same index or on the same object. Child and graphic changes
 * also clear the graphic-order cache and tell the indexing map, when there is one, which graphics
 * joined or left. Each removeAll method removes index 0 once per element, so every element gets
 * its own undo step.
 */
#include "graphics/TWEnclosedGraphic.h"
#include "graphics/TWGraphic.h"
#include "model/TWAttachedText.h"
#include "model/TWBranchRedraw.h"
#include "model/TWBranchRefitHold.h"
#include "model/TWMap.h"
#include "model/TWMapBranch_Private.h"
#include "model/TWMapLayoutServices.h"
#include "model/TWMapsDoc.h"
#include "platform/NotificationCenter.h"

#include <QSet>

namespace {
// Collects raw pointers so setChildren can test membership by object identity. A branch listed
// twice counts once.
QSet<TWMapBranch *> setOf(const TWMapBranch::BranchList &branches)
{
    QSet<TWMapBranch *> set;
    set.reserve(branches.size());
    for (const std::shared_ptr<TWMapBranch> &b : branches)
        set.insert(b.get());
    return set;
}

// Returns an empty list rather than a clipped one when the range is negative or runs past the end.
// For a 5-element list, (3,2) gives items 3 and 4, (4,2) gives nothing, and a zero length gives an
// empty list.
template <class L> L sublist(const L &list, int location, int length)
{
    if (location < 0 || length < 0 || location + length > list.size())
        return {};
    return list.mid(location, length);
}
} // namespace

// --- children ---

std::shared_ptr<TWMapBranch> TWMapBranch::objectInChildrenAtIndex(int index) const
{
    // No bounds check is made here, so index must lie in 0..size-1.
    return m_children.at(index);
}

void TWMapBranch::insertObjectInChildrenAtIndex(const std::shared_ptr<TWMapBranch> &child,
                                                int index)
{
    // The inverse removes the child by identity, not by index, so it still finds the child if
    // siblings were inserted or removed after it.
    registerUndo([child](TWMapBranch &b) { b.removeChild(child); });
    m_children.insert(index, child);
    // Its parent may still be the one it left: the marks go down from here.
    childOrderMayHaveChanged();
    // These flags are set after childOrderMayHaveChanged, so the inserted child itself is flagged
    // for reordering.
    child->m_subtreeOrderDirty = child->m_orderPending = true;
    removeGraphicOrderCache();
    if (TWMap *m = map())
        m->branchChildrenChanged(*this);
    // mapIndexing can give null, and then no graphics are registered for the new subtree.
    if (TWMap *m = TWMap::mapIndexing(*this))
        m->graphicsJoined(*child);
    layoutServices().updateBoundaryForChangedChild(*child, *child);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Unlike removal, which posts unconditionally, insertion posts the redraw only when a listener
    // exists.
    if (branchPostIsHeard(SubtreeNeedsRedrawNotification))
        center.post(SubtreeNeedsRedrawNotification, child->notificationObject());
    // Being static, this is built once and shared by every branch. The resize post also needs
    // resizeWouldChangeNothing to answer false.
    static const ObservedName resizeHeard(BranchDidResizeNotification);
    if (resizeHeard() && !TWMapsDoc::resizeWouldChangeNothing(*this))
        center.post(BranchDidResizeNotification, notificationObject(),
                    {{BranchKey, QVariant::fromValue(shared_from_this())}});
    enqueueOutlineReload();
}

void TWMapBranch::removeObjectFromChildrenAtIndex(int index)
{
    // Holding a shared_ptr keeps the child alive after removeAt drops the list's reference, until
    // the undo closure and the rest of this method are done with it.
    const std::shared_ptr<TWMapBranch> child = m_children.at(index);
    registerUndo([child, index](TWMapBranch &b) { b.insertObjectInChildrenAtIndex(child, index); });
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Posted while the child is still in the list, before any cache or boundary is cleared.
    center.post(SubtreeNeedsRedrawNotification, child->notificationObject());
    TWMapLayoutServices &services = layoutServices();
    services.removeTooltipRects(*child);
    m_children.removeAt(index);
    removeGraphicOrderCache();
    if (TWMap *m = map())
        m->branchChildrenChanged(*this);
    if (TWMap *m = TWMap::mapIndexing(*this))
        m->graphicsLeft(*child);
    services.removeChildFromBoundary(*child, *child);
    // Every branch that buildBranchArray gathers from the child is also taken out of this branch's
    // boundary, not only the direct child.
    BranchList subtree;
    child->buildBranchArray(subtree);
    for (const std::shared_ptr<TWMapBranch> &descendant : std::as_const(subtree))
        services.removeChildFromBoundary(*this, *descendant);
    center.post(BranchDidResizeNotification, notificationObject(),
                {{BranchKey, QVariant::fromValue(shared_from_this())}});
    enqueueOutlineReload();
}

void TWMapBranch::removeChild(const std::shared_ptr<TWMapBranch> &child)
{
    // Compares shared_ptrs, so it matches the same object. A branch that is not a child is ignored
    // and no undo is registered.
    const qsizetype index = m_children.indexOf(child);
    if (index >= 0)
        removeObjectFromChildrenAtIndex(int(index));
}

void TWMapBranch::setChildren(const BranchList &children)
{
    // The old list is copied whole, so undo restores the exact previous order and membership.
    const BranchList old = m_children;
    registerUndo([old](TWMapBranch &b) { b.setChildren(old); });
    m_children = children;
    childOrderMayHaveChanged();
    // subtreeOrderMayHaveChanged runs only when the count changes. A same-size replacement flags
    // only child order.
    if (children.size() != old.size())
        subtreeOrderMayHaveChanged();
    removeGraphicOrderCache();
    if (TWMap *m = TWMap::mapIndexing(*this)) {
        // Usually the same children re-sorted: only a changed set joins or leaves.
        const QSet<TWMapBranch *> before = setOf(old), after = setOf(children);
        // For example, with old {A,B,C} and new {C,A,D}: B leaves, D joins, and A and C are not
        // re-registered.
        for (const std::shared_ptr<TWMapBranch> &child : old) {
            if (!after.contains(child.get()))
                m->graphicsLeft(*child);
        }
        for (const std::shared_ptr<TWMapBranch> &child : children) {
            if (!before.contains(child.get()))
                m->graphicsJoined(*child);
        }
        // A pure reordering, where both sets are equal, does not call branchChildrenChanged.
        // Without an indexing map none of this block runs.
        if (before != after)
            m->branchChildrenChanged(*this);
    }
    enqueueOutlineReload();
}

// --- linked graphics ---

std::shared_ptr<TWGraphic> TWMapBranch::objectInLinkedGraphicsAtIndex(int index) const
{
    return m_linkedGraphics.at(index);
}

TWMapBranch::GraphicList TWMapBranch::getLinkedGraphics(int location, int length) const
{
    return sublist(m_linkedGraphics, location, length);
}

void TWMapBranch::insertObjectInLinkedGraphicsAtIndex(const std::shared_ptr<TWGraphic> &graphic,
                                                      int index)
{
    // The inverse removes by index, so it assumes the list is back in the state it had right after
    // this insert when undo runs.
    registerUndo([index](TWMapBranch &b) { b.removeObjectFromLinkedGraphicsAtIndex(index); });
    NotificationCenter::defaultCenter().post(GraphicNeedsRedrawNotification,
                                             graphic->notificationObject());
    m_linkedGraphics.insert(index, graphic);
    removeGraphicOrderCache();
    if (TWMap *m = TWMap::mapIndexing(*this))
        m->graphicJoined(graphic);
}

void TWMapBranch::removeObjectFromLinkedGraphicsAtIndex(int index)
{
    const std::shared_ptr<TWGraphic> graphic = m_linkedGraphics.at(index);
    registerUndo([graphic, index](TWMapBranch &b) {
        b.insertObjectInLinkedGraphicsAtIndex(graphic, index);
    });
    // Keep the z-numbers dense: the ones beyond the gap close it.
    const int removed = graphic->internalOrdering();
    for (const std::shared_ptr<TWGraphic> &other : std::as_const(m_linkedGraphics)) {
        if (other == graphic)
            continue;
        const int ordering = other->internalOrdering();
        if (removed < 0 && ordering < removed)
            other->setInternalOrdering(ordering + 1);
        else if (removed >= 0 && ordering > removed)
            other->setInternalOrdering(ordering - 1);
    }
    NotificationCenter::defaultCenter().post(GraphicNeedsRedrawNotification,
                                             graphic->notificationObject());
    // A selected attached graphic lights its branch up: taken away (by Undo,
    // before the selection lets it go) the branch is drawn without the glow.
    const bool glowed = map() && map()->isGraphicSelected(graphic.get());
    m_linkedGraphics.removeAt(index);
    removeGraphicOrderCache();
    if (TWMap *m = TWMap::mapIndexing(*this))
        m->graphicLeft(graphic.get());
    if (glowed)
        invalidateBranch();
}

void TWMapBranch::exchangeLinkedGraphicsAtIndexes(int first, int second)
{
    // Out-of-range indexes are ignored silently. A swap registers no undo.
    if (first < 0 || second < 0 || first >= m_linkedGraphics.size() ||
        second >= m_linkedGraphics.size())
        return;
    m_linkedGraphics.swapItemsAt(first, second);
    removeGraphicOrderCache();
}

void TWMapBranch::removeAllLinkedGraphics()
{
    // The count is taken once and index 0 is removed that many times, so the loop does not depend
    // on the shrinking size.
    for (qsizetype n = m_linkedGraphics.size(); n > 0; --n)
        removeObjectFromLinkedGraphicsAtIndex(0);
}

// --- other enclosed graphics ---

std::shared_ptr<TWEnclosedGraphic>
TWMapBranch::objectInOtherEnclosedGraphicsAtIndex(int index) const
{
    return m_otherEnclosedGraphics.at(index);
}

TWMapBranch::EnclosedGraphicList TWMapBranch::getOtherEnclosedGraphics(int location,
                                                                       int length) const
{
    return sublist(m_otherEnclosedGraphics, location, length);
}

void TWMapBranch::insertObjectInOtherEnclosedGraphicsAtIndex(
    const std::shared_ptr<TWEnclosedGraphic> &graphic, int index)
{
    // The public entry points pass place=true. Only the undo closures below pass false.
    insertOtherEnclosedGraphic(graphic, index, true);
}

void TWMapBranch::removeObjectFromOtherEnclosedGraphicsAtIndex(int index)
{
    removeOtherEnclosedGraphic(index, true);
}

// The shape, label, icons and children that placing moves register their
// own inverses: the inverse of the list change only puts the record back or
// takes it out, else a replay would move them all a second time.
void TWMapBranch::insertOtherEnclosedGraphic(const std::shared_ptr<TWEnclosedGraphic> &graphic,
                                             int index, bool place)
{
    // The width is captured before the list changes, so repositioning can work from the old
    // allowance.
    const float oldWidth = totalWidthToAllowForOtherEnclosedGraphics();
    registerUndo([index](TWMapBranch &b) { b.removeOtherEnclosedGraphic(index, false); });
    m_otherEnclosedGraphics.insert(index, graphic);
    if (TWMap *m = TWMap::mapIndexing(*this))
        m->graphicJoined(graphic->graphic());
    // Insertion skips placement while TWBranchRefitHold defers icon placement. Removal repositions
    // whenever place is true.
    if (place && !TWBranchRefitHold::deferIconPlacement(*this))
        layoutServices().repositionOtherEnclosedGraphicsFromOldWidth(*this, oldWidth);
    removeGraphicOrderCache();
}

void TWMapBranch::removeOtherEnclosedGraphic(int index, bool place)
{
    const float oldWidth = totalWidthToAllowForOtherEnclosedGraphics();
    // Held by shared_ptr so the undo closure and graphicLeft can still reach the graphic after
    // removeAt.
    const std::shared_ptr<TWEnclosedGraphic> graphic = m_otherEnclosedGraphics.at(index);
    registerUndo([graphic, index](TWMapBranch &b) {
        b.insertOtherEnclosedGraphic(graphic, index, false);
    });
    m_otherEnclosedGraphics.removeAt(index);
    if (TWMap *m = TWMap::mapIndexing(*this))
        m->graphicLeft(graphic->graphic().get());
    if (place)
        layoutServices().repositionOtherEnclosedGraphicsFromOldWidth(*this, oldWidth);
    removeGraphicOrderCache();
}

void TWMapBranch::removeAllOtherEnclosedGraphics()
{
    // Each removal goes through the placing path, so graphics are repositioned once per removed
    // element.
    for (qsizetype n = m_otherEnclosedGraphics.size(); n > 0; --n)
        removeObjectFromOtherEnclosedGraphicsAtIndex(0);
}

// --- attached texts ---

int TWMapBranch::countOfAttachedTextArray() const
{
    return int(s().attachedTextArray.size());
}

std::shared_ptr<TWAttachedText> TWMapBranch::objectInAttachedTextArrayAtIndex(int index) const
{
    // No bounds check, like the other AtIndex readers.
    return s().attachedTextArray.at(index);
}

TWMapBranch::AttachedTextList TWMapBranch::getAttachedTextArray(int location, int length) const
{
    return sublist(s().attachedTextArray, location, length);
}

void TWMapBranch::insertObjectInAttachedTextArrayAtIndex(
    const std::shared_ptr<TWAttachedText> &text, int index)
{
    registerUndo([index](TWMapBranch &b) { b.removeObjectFromAttachedTextArrayAtIndex(index); });
    // A null text may be stored. It simply gets no branch back-pointer.
    if (text)
        text->setBranch(this);
    settings().attachedTextArray.insert(index, text);
}

void TWMapBranch::removeObjectFromAttachedTextArrayAtIndex(int index)
{
    // The removed text is captured so undo reinserts the same object, and reinsertion sets its
    // branch again.
    const std::shared_ptr<TWAttachedText> text = settings().attachedTextArray.at(index);
    registerUndo(
        [text, index](TWMapBranch &b) { b.insertObjectInAttachedTextArrayAtIndex(text, index); });
    settings().attachedTextArray.removeAt(index);
}

void TWMapBranch::removeAllAttachedTextArray()
{
    // The count is read once before the loop, as in the other removeAll methods.
    for (int n = countOfAttachedTextArray(); n > 0; --n)
        removeObjectFromAttachedTextArrayAtIndex(0);
}

// --- hyperlinks ---

int TWMapBranch::countOfHyperlinks() const
{
    return int(s().hyperlinks.size());
}

std::shared_ptr<TWHyperlink> TWMapBranch::objectInHyperlinksAtIndex(int index) const
{
    return s().hyperlinks.at(index);
}

TWMapBranch::HyperlinkList TWMapBranch::getHyperlinks(int location, int length) const
{
    return sublist(s().hyperlinks, location, length);
}

void TWMapBranch::insertObjectInHyperlinksAtIndex(const std::shared_ptr<TWHyperlink> &link,
                                                  int index)
{
    registerUndo([index](TWMapBranch &b) { b.removeObjectFromHyperlinksAtIndex(index); });
    settings().hyperlinks.insert(index, link);
    // Hyperlink changes refit the branch before posting the redraw, so the redraw sees the new
    // size.
    refit();
    postBranch(BranchNeedsRedrawNotification);
}

void TWMapBranch::removeObjectFromHyperlinksAtIndex(int index)
{
    const std::shared_ptr<TWHyperlink> link = settings().hyperlinks.at(index);
    // Undo goes back through the insert path, which refits and posts a redraw again.
    registerUndo([link, index](TWMapBranch &b) { b.insertObjectInHyperlinksAtIndex(link, index); });
    settings().hyperlinks.removeAt(index);
    refit();
    postBranch(BranchNeedsRedrawNotification);
}

void TWMapBranch::replaceObjectInHyperlinksAtIndex(int index,
                                                   const std::shared_ptr<TWHyperlink> &link)
{
    const std::shared_ptr<TWHyperlink> old = settings().hyperlinks.at(index);
    // Undo of a replace is another replace with the old link, which registers its own inverse in
    // turn.
    registerUndo([old, index](TWMapBranch &b) { b.replaceObjectInHyperlinksAtIndex(index, old); });
    settings().hyperlinks.replace(index, link);
    refit();
    postBranch(BranchNeedsRedrawNotification);
}

void TWMapBranch::removeAllHyperlinks()
{
    for (int n = countOfHyperlinks(); n > 0; --n)
        removeObjectFromHyperlinksAtIndex(0);
}

// --- tracked changes ---

int TWMapBranch::countOfTrackedChanges() const
{
    return int(s().trackedChanges.size());
}

std::shared_ptr<TWTrackedChange> TWMapBranch::objectInTrackedChangesAtIndex(int index) const
{
    return s().trackedChanges.at(index);
}

TWMapBranch::TrackedChangeList TWMapBranch::getTrackedChanges(int location, int length) const
{
    return sublist(s().trackedChanges, location, length);
}

void TWMapBranch::insertObjectInTrackedChangesAtIndex(
    const std::shared_ptr<TWTrackedChange> &change, int index)
{
    registerUndo([index](TWMapBranch &b) { b.removeObjectFromTrackedChangesAtIndex(index); });
    // Tracked-change edits post no notification and trigger no refit. Only undo is recorded.
    settings().trackedChanges.insert(index, change);
}

void TWMapBranch::removeObjectFromTrackedChangesAtIndex(int index)
{
    const std::shared_ptr<TWTrackedChange> change = settings().trackedChanges.at(index);
    registerUndo(
        [change, index](TWMapBranch &b) { b.insertObjectInTrackedChangesAtIndex(change, index); });
    settings().trackedChanges.removeAt(index);
}

void TWMapBranch::replaceObjectInTrackedChangesAtIndex(
    int index, const std::shared_ptr<TWTrackedChange> &change)
{
    // The old change is copied out before replace, so undo can put back that same object.
    const std::shared_ptr<TWTrackedChange> old = settings().trackedChanges.at(index);
    registerUndo(
        [old, index](TWMapBranch &b) { b.replaceObjectInTrackedChangesAtIndex(index, old); });
    settings().trackedChanges.replace(index, change);
}

void TWMapBranch::removeAllTrackedChanges()
{
    // Each removal registers its own undo step, so undo restores the changes one by one in reverse
    // order.
    for (int n = countOfTrackedChanges(); n > 0; --n)
        removeObjectFromTrackedChangesAtIndex(0);
}

// --- children's outline-number formats ---

int TWMapBranch::countOfChildrenOutlineNumberFormatOverride() const
{
    return int(s().childrenOutlineNumberFormatOverride.size());
}

QString TWMapBranch::objectInChildrenOutlineNumberFormatOverrideAtIndex(int index) const
{
    return s().childrenOutlineNumberFormatOverride.at(index);
}

QStringList TWMapBranch::getChildrenOutlineNumberFormatOverride(int location, int length) const
{
    return sublist(s().childrenOutlineNumberFormatOverride, location, length);
}

void TWMapBranch::insertObjectInChildrenOutlineNumberFormatOverrideAtIndex(const QString &format,
                                                                           int index)
{
    registerUndo([index](TWMapBranch &b) {
        b.removeObjectFromChildrenOutlineNumberFormatOverrideAtIndex(index);
    });
    settings().childrenOutlineNumberFormatOverride.insert(index, format);
    // Each format edit posts the outline-format notification so listeners can renumber.
    postBranch(BranchOutlineFormatSettingChangedNotification);
}

void TWMapBranch::removeObjectFromChildrenOutlineNumberFormatOverrideAtIndex(int index)
{
    const QString format = settings().childrenOutlineNumberFormatOverride.at(index);
    registerUndo([format, index](TWMapBranch &b) {
        b.insertObjectInChildrenOutlineNumberFormatOverrideAtIndex(format, index);
    });
    settings().childrenOutlineNumberFormatOverride.removeAt(index);
    postBranch(BranchOutlineFormatSettingChangedNotification);
}

void TWMapBranch::replaceObjectInChildrenOutlineNumberFormatOverrideAtIndex(int index,
                                                                            const QString &format)
{
    // The previous string is copied, so undo restores the exact text at the same index.
    const QString old = settings().childrenOutlineNumberFormatOverride.at(index);
    registerUndo([old, index](TWMapBranch &b) {
        b.replaceObjectInChildrenOutlineNumberFormatOverrideAtIndex(index, old);
    });
    settings().childrenOutlineNumberFormatOverride.replace(index, format);
    postBranch(BranchOutlineFormatSettingChangedNotification);
}

void TWMapBranch::removeAllChildrenOutlineNumberFormatOverride()
{
    for (int n = countOfChildrenOutlineNumberFormatOverride(); n > 0; --n)
        removeObjectFromChildrenOutlineNumberFormatOverrideAtIndex(0);
    // This extra post follows the per-item posts, so an empty list still posts once, and clearing
    // n formats posts n+1 times.
    postBranch(BranchOutlineFormatSettingChangedNotification);
}
