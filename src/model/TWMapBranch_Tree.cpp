/*
 * Answers tree questions about a map branch and keeps its derived state current: level and depth,
 * hidden state, index paths, siblings, collecting branches or their graphics in drawing order,
 * selection rules, widths reserved for icons, removal, lazy re-sorting of children by position,
 * and cached subtree extents. Branches point up through m_parentBranch and down through the shared
 * pointers in m_children, so most queries either recurse over children or climb the parent chain.
 * Sibling order is kept lazily: shapeMoved and the order markers set dirty flags and mark
 * m_orderPending up the parent chain, and a later re-sort or check visits only the marked paths.
 * Each extent cache records the shown-levels setting and depth it was measured with, and
 * invalidating one also clears it on the ancestors.
 */
#include "graphics/TWBoundaryProxy.h"
#include "graphics/TWConnectionGraphic.h"
#include "graphics/TWEnclosedGraphic.h"
#include "graphics/TWLinkLine.h"
#include "graphics/TWTextArea.h"
#include "model/TWBranchOrdering.h"
#include "model/TWGrowthBatch.h"
#include "model/TWMap.h"
#include "model/TWMapBranch_Private.h"
#include "model/TWMapLayoutServices.h"
#include "platform/GraphicNumberSet.h"

#include <algorithm>

// --- levels and the hidden rule ---

int TWMapBranch::getThisBranchLevel() const
{
    // The level is the number of ancestors, so the root is 0 and a grandchild of the root is 2.
    int level = 0;
    for (const TWMapBranch *p = m_parentBranch; p; p = p->m_parentBranch)
        ++level;
    return level;
}

int TWMapBranch::levelsBelowMe(int depth) const
{
    // Gives the depth of the deepest leaf, counted from the first call. With one child that has
    // one child, the grandchild returns 2 and so does this call; a leaf called with 0 returns 0.
    int deepest = 0;
    for (const std::shared_ptr<TWMapBranch> &child : m_children)
        deepest = std::max(deepest, child->levelsBelowMe(depth + 1));
    // Any child returns at least depth + 1, so deepest stays 0 only when there are no children.
    return deepest == 0 ? depth : deepest;
}

int TWMapBranch::getMaximumBranchLevel() const
{
    // The absolute level of the deepest branch in this subtree.
    return getThisBranchLevel() + levelsBelowMe(0);
}

bool TWMapBranch::hidden() const
{
    // Hidden when any ancestor hides its children or the level is past the map's hide level; a
    // branch's own childrenHidden flag never hides the branch itself. With a hide level of 1, a
    // branch at level 2 is hidden.
    int level = 0;
    for (const TWMapBranch *p = m_parentBranch; p; p = p->m_parentBranch) {
        if (p->m_flags.childrenHidden)
            return true;
        ++level;
    }
    const TWMap *m = map();
    // Without a map, only the ancestor flags can hide a branch.
    return m && level > m->branchHideLevel();
}

bool TWMapBranch::isRoot() const
{
    const TWMap *m = map();
    return m && m->root().get() == this;
}

TWMapBranch *TWMapBranch::findTopLevelBranch()
{
    // Finds the ancestor, or this branch, that is a direct child of the root. It returns null for
    // the root itself and for a branch whose chain never reaches the map's root.
    TWMapBranch *branch = this;
    if (branch->isRoot())
        return nullptr;
    for (TWMapBranch *p = branch->parent(); p; p = p->parent()) {
        if (p->isRoot())
            return branch;
        branch = p;
    }
    return nullptr;
}

int TWMapBranch::childIndex() const
{
    // Returns 0 both for a branch with no parent and for one missing from its parent's list, which
    // is the same value as for a first child.
    const TWMapBranch *p = parent();
    if (!p)
        return 0;
    for (int i = 0; i < p->m_children.size(); ++i) {
        if (p->m_children.at(i).get() == this)
            return i;
    }
    return 0;
}

QList<int> TWMapBranch::indexPath() const
{
    const TWMapBranch *p = parent();
    // The root's path is {0}, so the third child of the root's second child has the path {0, 1,
    // 2}.
    if (!p)
        return {0};
    QList<int> path = p->indexPath();
    path.append(childIndex());
    return path;
}

std::shared_ptr<TWMapBranch> TWMapBranch::siblingBranchAbove()
{
    TWMapBranch *p = parent();
    if (!p)
        return nullptr;
    // The parent's children are first re-sorted by position, so "above" follows what is on screen
    // rather than the insertion order.
    p->reSortChildrenByPositionRecursively(true);
    const int index = childIndex();
    // The first child has nothing above it.
    return index > 0 ? p->m_children.at(index - 1) : nullptr;
}

std::shared_ptr<TWMapBranch> TWMapBranch::siblingBranchBelow()
{
    TWMapBranch *p = parent();
    if (!p)
        return nullptr;
    p->reSortChildrenByPositionRecursively(true);
    const int index = childIndex();
    // The last child has nothing below it.
    return index + 1 < p->m_children.size() ? p->m_children.at(index + 1) : nullptr;
}

bool TWMapBranch::isDescendantOf(const TWMapBranch *branch) const
{
    // A branch counts as its own descendant.
    if (branch == this)
        return true;
    for (const TWMapBranch *p = m_parentBranch; p; p = p->m_parentBranch) {
        if (p == branch)
            return true;
    }
    return false;
}

bool TWMapBranch::isDescendantOfBranchInArray(const BranchList &branches) const
{
    return std::any_of(branches.cbegin(), branches.cend(),
                       [this](const auto &branch) { return isDescendantOf(branch.get()); });
}

TWMapBranch *TWMapBranch::findBranchWithBranchNumber(int number)
{
    // A depth-first search in preorder that returns the first match.
    if (m_branchNumber == number)
        return this;
    for (const std::shared_ptr<TWMapBranch> &child : std::as_const(m_children)) {
        if (TWMapBranch *found = child->findBranchWithBranchNumber(number))
            return found;
    }
    return nullptr;
}

int TWMapBranch::getMinimumAttachedGraphicNumber() const
{
    // Starting at 0 means the result is never positive: with orderings 3 and 5 it is 0, and with
    // -2 and 4 it is -2.
    int minimum = 0;
    for (const std::shared_ptr<TWGraphic> &graphic : m_linkedGraphics)
        minimum = std::min(minimum, graphic->internalOrdering());
    return minimum;
}

TWMapBranch::BranchList TWMapBranch::getNonHiddenChildren() const
{
    BranchList visible;
    for (const std::shared_ptr<TWMapBranch> &child : m_children) {
        if (!child->hidden())
            visible.append(child);
    }
    return visible;
}

TWMapBranch::BranchList TWMapBranch::childrenArrangedForDrawing() const
{
    const TWMap *m = map();
    // With no map, and for the root, the stored order is kept.
    if (!m || isRoot())
        return m_children;
    TWMapBranch *top = const_cast<TWMapBranch *>(this)->findTopLevelBranch();
    // Under a main branch left of the root, children are drawn in reverse unless the display
    // settings number children top-down.
    if (top && top->isToLeftOfRoot() && !m->branchDisplaySettings().childOutlineNumberingTopDown) {
        BranchList reversed(m_children.crbegin(), m_children.crend());
        return reversed;
    }
    return m_children;
}

int TWMapBranch::expansionSide() const
{
    // The root reports 2. Otherwise side 3 gives 0, sides 4 to 6 give 2, and sides 1 and 7 give 0
    // left of the root or 1 right of it. Every other side, including the 0 used when there is no
    // connection graphic, gives 1.
    if (isRoot())
        return 2;
    const int side = m_connectionGraphic ? m_connectionGraphic->connectionToParentSide() : 0;
    switch (side) {
    case 3:
        return 0;
    case 4:
    case 5:
    case 6:
        return 2;
    case 1:
    case 7:
        return isToLeftOfRoot() ? 0 : 1;
    default:
        return 1;
    }
}

std::optional<Color> TWMapBranch::boundaryInheritedStrokeColor() const
{
    // An inheriting boundary shows the colour the branch's line shows, which
    // may itself come from the parent or the map, not the graphic's own field.
    if (boundaryInheritsLineColor() && m_mainGraphic)
        return m_mainGraphic->inheritedStrokeColor();
    return boundaryLineColor();
}

QString TWMapBranch::description() const
{
    // The object's address in hex, followed by the branch text when there is a text area.
    const QString base = QStringLiteral("<TWMapBranch: 0x%1>").arg(quintptr(this), 0, 16);
    const QString text = m_enclosedTextArea ? m_enclosedTextArea->text().string() : QString();
    return QStringLiteral("%1 %2").arg(base, text);
}

Rect TWMapBranch::branchBounds() const
{
    // The union of the main shape and its text area.
    Rect bounds = m_mainGraphic ? m_mainGraphic->bounds() : Rect();
    if (m_enclosedTextArea)
        bounds = bounds.united(m_enclosedTextArea->bounds());
    return bounds;
}

bool TWMapBranch::isToLeftOfRoot() const
{
    const TWMap *m = map();
    // Any missing piece makes the answer false. The root compares with itself and gets false too.
    if (!m || !m->root() || !m->root()->mainGraphic() || !m_mainGraphic)
        return false;
    return m_mainGraphic->bounds().midX() < m->root()->mainGraphic()->bounds().midX();
}

bool TWMapBranch::showsOutlineNumberLabel() const
{
    const TWMap *m = map();
    // The root never has a label.
    if (!m || !m->branchDisplaySettings().showOutlineNumbers || !parent())
        return false;
    const int toLevel = m->branchDisplaySettings().outlineNumbersToLevel;
    // A limit of zero or less means every level is labelled; with a limit of 2, levels 1 and 2 are
    // labelled and level 3 is not.
    return toLevel <= 0 || getThisBranchLevel() <= toLevel;
}

// --- collecting walks ---

void TWMapBranch::buildBranchArray(BranchList &array)
{
    // Preorder, with hidden branches included.
    array.append(shared_from_this());
    for (const std::shared_ptr<TWMapBranch> &child : std::as_const(m_children))
        child->buildBranchArray(array);
}

void TWMapBranch::allDescendantsIntoArray(BranchList &array, bool includeHidden)
{
    // A hidden branch is skipped, but the walk continues into its children. With includeHidden
    // false they add nothing, because a child of a hidden branch is hidden by the same ancestor
    // flag or by a deeper level.
    if (includeHidden || !hidden())
        array.append(shared_from_this());
    for (const std::shared_ptr<TWMapBranch> &child : std::as_const(m_children))
        child->allDescendantsIntoArray(array, includeHidden);
}

void TWMapBranch::allDescendantsToLevel(int level, BranchList &array, bool includeHidden)
{
    // The level is absolute from the root, not relative to this branch, and the walk stops below
    // it.
    if (getThisBranchLevel() > level)
        return;
    if (includeHidden || !hidden())
        array.append(shared_from_this());
    for (const std::shared_ptr<TWMapBranch> &child : std::as_const(m_children))
        child->allDescendantsToLevel(level, array, includeHidden);
}

void TWMapBranch::fillArray(BranchList &array, int wantedLevel, int myLevel)
{
    // myLevel counts from the first call; matching branches are collected and nothing beneath them
    // is searched.
    if (myLevel == wantedLevel) {
        array.append(shared_from_this());
        return;
    }
    for (const std::shared_ptr<TWMapBranch> &child : std::as_const(m_children))
        child->fillArray(array, wantedLevel, myLevel + 1);
}

void TWMapBranch::countInto(int *count) const
{
    // Adds this branch and every descendant to a counter the caller initialises.
    ++*count;
    for (const std::shared_ptr<TWMapBranch> &child : m_children)
        child->countInto(count);
}

void TWMapBranch::addCoordsToArray(QList<Rect> &array) const
{
    const TWMap *m = map();
    // The whole subtree of a branch holding a selected graphic, or of a hidden branch, is left
    // out.
    if ((m && m->isBranchOfSelectedGraphic(this)) || hidden())
        return;
    // The root adds no rectangle, though its children still do.
    if (!isRoot())
        array.append(branchBounds());
    for (const std::shared_ptr<TWMapBranch> &child : m_children)
        child->addCoordsToArray(array);
}

// --- graphics in z-order ---

int TWMapBranch::attachedGraphicOrderFunction(const TWGraphic &a, const TWGraphic &b)
{
    // Returns 1 when a has the lower ordering, so a sort that takes < 0 as "before" gives
    // descending order: 2, -1, 5 sorts to 5, 2, -1.
    if (a.internalOrdering() == b.internalOrdering())
        return 0;
    return a.internalOrdering() < b.internalOrdering() ? 1 : -1;
}

template <typename Visit>
void TWMapBranch::eachBranchGraphic(Visit visit) const
{
    // The order is the text area, then the other enclosed graphics, then the enclosed image, then
    // the main shape. insertBranchGraphicsIntoArray and forEachGraphicOfThisBranch both share this
    // order.
    if (m_enclosedTextArea)
        visit(m_enclosedTextArea);
    const bool labelShown = showsOutlineNumberLabel();
    for (const std::shared_ptr<TWEnclosedGraphic> &record : m_otherEnclosedGraphics) {
        if (!record->graphic())
            continue;
        // The outline number label is skipped at levels where it is not drawn.
        if (record->name() == OutlineNumberKey && !labelShown)
            continue;
        visit(record->graphic());
    }
    if (std::shared_ptr<TWGraphic> image = enclosedImage())
        visit(image);
    if (m_mainGraphic)
        visit(m_mainGraphic);
}

void TWMapBranch::insertBranchGraphicsIntoArray(GraphicList &array, bool) const
{
    // The bool is not used.
    eachBranchGraphic([&array](const std::shared_ptr<TWGraphic> &g) { array.append(g); });
}

void TWMapBranch::forEachGraphicOfThisBranch(bool all,
                                             const std::function<void(TWGraphic &)> &visit)
{
    // Unless all is set, a hidden branch visits nothing.
    if (!all && hidden())
        return;
    const TWMap *m = map();
    if (!m_linkedGraphics.isEmpty() && (!m || m->branchDisplaySettings().showAttachedGraphics)) {
        // Attached graphics go between the branch's own by their order.
        GraphicList mine;
        // No link lines are asked for. The connection graphic is appended there, so in both paths
        // it is visited last.
        graphicsForThisBranchOnlyIntoArray(mine, all, false, false);
        for (const std::shared_ptr<TWGraphic> &g : std::as_const(mine))
            visit(*g);
        return;
    }
    eachBranchGraphic([&visit](const std::shared_ptr<TWGraphic> &g) { visit(*g); });
    if (m_connectionGraphic)
        visit(*m_connectionGraphic);
}

void TWMapBranch::graphicsForThisBranchOnlyIntoArray(GraphicList &array, bool all,
                                                     bool includeOutgoingLinks,
                                                     bool includeIncomingLinks)
{
    if (!all && hidden())
        return;
    // Listed straight into the array: a whole map's list is made of these.
    const qsizetype start = array.size();
    const TWMap *m = map();
    const bool showAttached = !m || m->branchDisplaySettings().showAttachedGraphics;
    if (m_linkedGraphics.isEmpty() || !showAttached) {
        insertBranchGraphicsIntoArray(array, all);
    } else {
        // The sort is descending, so walking it in reverse lists attached graphics by ascending
        // ordering.
        GraphicList sorted = m_linkedGraphics;
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
            return attachedGraphicOrderFunction(*a, *b) < 0;
        });
        bool ownListed = false;
        for (auto it = sorted.crbegin(); it != sorted.crend(); ++it) {
            // The branch's own graphics go just before the first attached graphic whose ordering
            // is 0 or more. With orderings -2 and 3, the list is -2, then the own graphics, then
            // 3.
            if (!ownListed && (*it)->internalOrdering() >= 0) {
                insertBranchGraphicsIntoArray(array, all);
                ownListed = true;
            }
            array.append(*it);
        }
        // When every attached graphic is negative, the own graphics come after them all.
        if (!ownListed)
            insertBranchGraphicsIntoArray(array, all);
    }
    if (m_connectionGraphic)
        array.append(m_connectionGraphic);

    // With no link lines in the map, or none asked for, the list is complete.
    if (!m || m->countOfLinkLines() == 0 || (!includeOutgoingLinks && !includeIncomingLinks))
        return;
    // `end` is fixed before the loop, so link lines appended here are not scanned for further
    // lines.
    const qsizetype end = array.size();
    for (qsizetype i = start; i < end; ++i) {
        const TWGraphic *graphic = array.at(i).get();
        TWMap::LinkLineList lines;
        if (includeOutgoingLinks && includeIncomingLinks)
            lines = m->linkLinesStartingOrEndingWithGraphic(graphic);
        else if (includeOutgoingLinks)
            lines = m->linkLinesStartingWithGraphic(graphic);
        else
            lines = m->linkLinesEndingWithGraphic(graphic);
        for (const std::shared_ptr<TWLinkLine> &line : std::as_const(lines)) {
            // A line joining two graphics would otherwise be listed twice. The check searches the
            // whole array, including entries made before this call.
            if (!array.contains(line))
                array.append(line);
        }
    }
}

void TWMapBranch::graphicsForBranchIntoArray(GraphicList &array, bool all,
                                             bool includeOutgoingLinks, bool includeIncomingLinks)
{
    // Unless all is set, the whole subtree of a hidden branch is skipped; its descendants are
    // hidden as well.
    if (!all && hidden())
        return;
    graphicsForThisBranchOnlyIntoArray(array, all, includeOutgoingLinks, includeIncomingLinks);
    for (const std::shared_ptr<TWMapBranch> &child : std::as_const(m_children))
        child->graphicsForBranchIntoArray(array, all, includeOutgoingLinks, includeIncomingLinks);
}

TWMapBranch::GraphicList TWMapBranch::branchGraphicsForDragImage() const
{
    // The same graphics as eachBranchGraphic, without the enclosed image and without the
    // connection graphic.
    GraphicList graphics;
    if (m_enclosedTextArea)
        graphics.append(m_enclosedTextArea);
    const bool labelShown = showsOutlineNumberLabel();
    for (const std::shared_ptr<TWEnclosedGraphic> &record : m_otherEnclosedGraphics) {
        if (record->graphic() && (record->name() != OutlineNumberKey || labelShown))
            graphics.append(record->graphic());
    }
    if (m_mainGraphic)
        graphics.append(m_mainGraphic);
    return graphics;
}

// --- selection rules ---

bool TWMapBranch::hasSelectedGraphic() const
{
    const TWMap *m = map();
    if (!m)
        return false;
    return m->isBranchOfSelectedGraphic(this);
}

bool TWMapBranch::ancestorHasSelectedGraphic() const
{
    // This branch counts as its own ancestor here.
    if (hasSelectedGraphic())
        return true;
    for (const TWMapBranch *p = m_parentBranch; p; p = p->m_parentBranch) {
        if (p->hasSelectedGraphic())
            return true;
    }
    return false;
}

bool TWMapBranch::isSelected() const
{
    const TWMap *m = map();
    // Returns at once when nothing in the map is selected.
    if (!m || m->countOfSelectedGraphics() == 0)
        return false;
    const std::shared_ptr<TWGraphic> image = enclosedImage();
    // The branch counts as selected when any of its own graphics, its attached graphics or the
    // link lines on it is selected.
    for (const TWGraphic *graphic :
         {m_mainGraphic.get(), image.get(), static_cast<TWGraphic *>(m_enclosedTextArea.get()),
          static_cast<TWGraphic *>(m_connectionGraphic.get())}) {
        if (graphic && m->isGraphicSelected(graphic))
            return true;
    }
    for (const std::shared_ptr<TWGraphic> &graphic : m_linkedGraphics) {
        if (m->isGraphicSelected(graphic.get()))
            return true;
    }
    for (const std::shared_ptr<TWLinkLine> &line : m->linkLinesOnBranch(this)) {
        if (m->isGraphicSelected(line.get()))
            return true;
    }
    return false;
}

bool TWMapBranch::canGraphicBeSelected(const TWGraphic *graphic) const
{
    // A null graphic is allowed.
    if (!graphic)
        return true;
    // The connection graphic can never be selected. The enclosed image in layout mode 0 and the
    // enclosed graphics cannot be either; shouldSelectMainForGraphic sends those two to the main
    // shape.
    if (graphic == m_connectionGraphic.get())
        return false;
    if (graphic == enclosedImage().get() && enclosedImageLayoutMode() == 0)
        return false;
    for (const std::shared_ptr<TWEnclosedGraphic> &record : m_otherEnclosedGraphics) {
        if (record->graphic().get() == graphic)
            return false;
    }
    return true;
}

bool TWMapBranch::shouldSelectMainForGraphic(const TWGraphic *graphic) const
{
    // The connection graphic is neither selectable nor redirected to the main shape.
    if (!graphic)
        return false;
    if (graphic == enclosedImage().get() && enclosedImageLayoutMode() == 0)
        return true;
    for (const std::shared_ptr<TWEnclosedGraphic> &record : m_otherEnclosedGraphics) {
        if (record->graphic().get() == graphic)
            return true;
    }
    return false;
}

// --- reserved widths ---

float TWMapBranch::totalWidthToAllowForOtherEnclosedGraphics() const
{
    // Each enclosed graphic other than the outline number label takes one icon slot. A label
    // record with no graphic still leaves the count and adds no width.
    qsizetype n = m_otherEnclosedGraphics.size();
    const std::shared_ptr<TWEnclosedGraphic> label = outlineNumberLabel();
    if (label)
        --n;
    // With three enclosed graphics, one of them a label, this is 2 × IconSlotWidth + IconMargin.
    float width = float(n) * IconSlotWidth + IconMargin;
    const TWMap *m = map();
    if (m && m->branchDisplaySettings().showOutlineNumbers && parent()) {
        const int toLevel = m->branchDisplaySettings().outlineNumbersToLevel;
        // This is the same level rule as showsOutlineNumberLabel: past the limit the label takes
        // no width.
        if (toLevel > 0 && getThisBranchLevel() > toLevel)
            return width;
        if (label && label->graphic())
            width += label->graphic()->bounds().width() + IconMargin;
    }
    return width;
}

TWMapBranch::SuffixIcons TWMapBranch::suffixIcons() const
{
    SuffixIcons icons;
    // Hyperlinks are always counted; the other icons need a map and its display switches.
    icons.hyperlinks = countOfHyperlinks();
    if (const TWMap *m = map()) {
        const TWMap::BranchDisplaySettings &show = m->branchDisplaySettings();
        if (show.showTextIndicators)
            icons.attachedTexts = countOfAttachedTextArray();
        icons.checkBox = show.showCheckboxes && showCheckBox();
        icons.priority = show.showPriorities && priority() != 0;
        // Only a percentage that is drawn takes a slot (NaN and every
        // negative value draw nothing).
        icons.percentage = show.showPercentComplete && percentageComplete() >= 0;
        icons.resources = showsResourcesAllocatedIndicator();
    }
    return icons;
}

float TWMapBranch::totalWidthForSuffixImages() const
{
    // Even with no icons the margin is reserved; two icons give 2 × IconSlotWidth + IconMargin.
    return IconSlotWidth * float(suffixIcons().count()) + IconMargin;
}

bool TWMapBranch::showsResourcesAllocatedIndicator() const
{
    // The map's getter, not the stored switch: the icon is drawn by the same rule.
    const TWMap *m = map();
    return m && m->showResourcesAllocated() && !resourcesAllocated().isEmpty();
}

// --- upkeep ---

void TWMapBranch::remove()
{
    // Keeps the branch alive while it leaves its parent.
    const std::shared_ptr<TWMapBranch> self = shared_from_this();
    // The branch is deselected first, then its children are removed depth first.
    TWMap *m = map();
    if (m)
        m->removeSelectedBranch(this);
    // The loop relies on each child's remove taking it out of m_children through removeChild on
    // this branch.
    while (!m_children.isEmpty())
        m_children.first()->remove();
    if (m && m_mainGraphic)
        m->removeSelectedGraphic(m_mainGraphic.get());
    // The main shape is dropped from the linked list directly rather than by calling its own
    // remove.
    const qsizetype mainIndex = m_linkedGraphics.indexOf(m_mainGraphic);
    if (m_mainGraphic && mainIndex >= 0)
        removeObjectFromLinkedGraphicsAtIndex(int(mainIndex));
    while (!m_linkedGraphics.isEmpty()) {
        // The size check guarantees progress: if the first graphic stays in the list, it is
        // dropped by index, so the loop always ends.
        const qsizetype before = m_linkedGraphics.size();
        const std::shared_ptr<TWGraphic> first = m_linkedGraphics.first();
        // Only an attached graphic of this branch takes itself out: a shape's
        // remove() would take a whole branch.
        if (first->branch() == this && first != m_mainGraphic)
            first->remove();
        // A graphic that no longer names this branch cannot take itself out.
        if (m_linkedGraphics.size() == before)
            removeObjectFromLinkedGraphicsAtIndex(0);
    }
    // Leaving the parent comes last; `self` keeps this object alive until the function returns.
    if (TWMapBranch *p = parent())
        p->removeChild(self);
}

namespace {
void sortChildren(TWMapBranch &branch, const TWSiblingOrder &order)
{
    // The order is the one passed in for this branch's children.
    const auto before = [&order](const auto &a, const auto &b) { return order.before(*a, *b); };
    // Children already in order are by far the common case after a move;
    // the check costs one comparison per child and changes nothing.
    const TWMapBranch::BranchList &children = branch.children();
    if (!std::is_sorted(children.cbegin(), children.cend(), before)) {
        TWMapBranch::BranchList sorted = children;
        // A stable sort keeps siblings the order ranks as equal in their current order.
        // setChildren is called only when the order really changes.
        std::stable_sort(sorted.begin(), sorted.end(), before);
        branch.setChildren(sorted);
    }
}
} // namespace

// `all`: an ancestor's whole subtree may be out of order. Only branches
// marked on the way down are looked at; the flags go once the subtree
// below is done (a sort on the way marks nothing above a pending branch).
void TWMapBranch::reSortMarkedOrders(const TWSiblingOrder &order, bool all)
{
    // A subtree mark forces every branch below to be sorted.
    all = all || m_subtreeOrderDirty;
    // Neither forced nor marked pending, so nothing in this subtree can be out of order.
    if (!all && !m_orderPending)
        return;
    if (all || m_childOrderDirty)
        sortChildren(*this, order);
    // Iterates over a copy, so the walk is not affected if the child list is replaced during the
    // recursion. Each child gets the order for its own children.
    for (const std::shared_ptr<TWMapBranch> &child : BranchList(m_children))
        child->reSortMarkedOrders(order.forChildrenOf(*child), all);
    // The flags are cleared only after the whole subtree is done.
    m_childOrderDirty = m_subtreeOrderDirty = m_orderPending = false;
}

void TWMapBranch::reSortChildrenByPositionRecursively(bool recursive)
{
    // The order below a main branch is worked out once for its whole subtree.
    const TWSiblingOrder order(*this);
    // A subtree mark on any ancestor means this subtree must be sorted in full.
    if (recursive) {
        bool all = false;
        for (const TWMapBranch *b = parent(); b && !all; b = b->parent())
            all = b->m_subtreeOrderDirty;
        reSortMarkedOrders(order, all);
    } else {
        // The marks stay: they speak for the subtree below too.
        sortChildren(*this, order);
    }
    // The subtree paints the same where its order stayed; a new order has
    // already dropped the cached extents on its way through setChildren.
    if (TWMap *m = map())
        m->removeAllGraphicOrderCache();
}

// Returns whether an order in the subtree still needs sorting.
bool TWMapBranch::checkMarkedOrders(const TWSiblingOrder &order, bool all)
{
    // Mirrors reSortMarkedOrders, but only checks order and clears the marks that turn out to be
    // unneeded.
    all = all || m_subtreeOrderDirty;
    if (!all && !m_orderPending)
        return false;
    if (all || m_childOrderDirty)
        m_childOrderDirty = !std::is_sorted(
            m_children.cbegin(), m_children.cend(),
            [&order](const auto &a, const auto &b) { return order.before(*a, *b); });
    bool pending = m_childOrderDirty;
    for (const std::shared_ptr<TWMapBranch> &child : std::as_const(m_children))
        pending = child->checkMarkedOrders(order.forChildrenOf(*child), all) || pending;
    // The subtree mark has been turned into per-branch checks below, so it is cleared here.
    m_subtreeOrderDirty = false;
    m_orderPending = pending;
    return pending;
}

void TWMapBranch::forgetOrdersFoundSorted()
{
    bool all = false;
    for (const TWMapBranch *b = parent(); b && !all; b = b->parent())
        all = b->m_subtreeOrderDirty;
    // Under an ancestor whose whole subtree is marked the marks must stay.
    if (!all)
        checkMarkedOrders(TWSiblingOrder(*this), false);
}

bool TWMapBranch::childOrderMayNeedSorting() const
{
    // True when this list is marked, or when this branch or any ancestor marks its whole subtree.
    if (m_childOrderDirty)
        return true;
    for (const TWMapBranch *b = this; b; b = b->parent())
        if (b->m_subtreeOrderDirty)
            return true;
    return false;
}

void TWMapBranch::markOrderPending()
{
    // Stops at the first branch already pending and takes its ancestors as marked already.
    for (TWMapBranch *b = this; b && !b->m_orderPending; b = b->parent())
        b->m_orderPending = true;
}

void TWMapBranch::childOrderMayHaveChanged()
{
    m_childOrderDirty = true;
    markOrderPending();
}

void TWMapBranch::subtreeOrderMayHaveChanged()
{
    m_subtreeOrderDirty = true;
    markOrderPending();
}

void TWMapBranch::shapeMoved(Rect before, Rect now)
{
    // Main branches are ordered round the root, and the branches below one
    // by height, upwards or downwards by the side of the root it hangs on.
    const TWMap *m = map();
    // The growth batch is told about the move before any order flags change.
    if (TWGrowthBatch *batch = m ? TWGrowthBatch::of(*m) : nullptr)
        batch->shapeMoved(*this);
    TWMapBranch *root = m ? m->root().get() : nullptr;
    const auto leftOf = [](Rect shape, float centre) { return shape.midX() < centre; };
    TWMapBranch *up = parent();
    if (!up) {
        // A branch with no parent can only change the order of its own children; only the root
        // goes further.
        childOrderMayHaveChanged();
        if (this != root)
            return;
        for (const std::shared_ptr<TWMapBranch> &child : std::as_const(m_children)) {
            if (!child->m_mainGraphic)
                continue;
            const Rect shape = child->m_mainGraphic->bounds();
            // A main branch whose side of the root changes gets its whole subtree marked. A child
            // at x = 100 is right of a root centred at 50 and left of one centred at 150.
            if (leftOf(shape, before.midX()) != leftOf(shape, now.midX()))
                child->subtreeOrderMayHaveChanged();
        }
        return;
    }
    // A moved branch may now sort differently among its siblings.
    up->childOrderMayHaveChanged();
    if (up == root && root->m_mainGraphic) {
        const float centre = root->m_mainGraphic->bounds().midX();
        // A main branch that crosses the root's centre flips the direction its children are sorted
        // in.
        if (leftOf(before, centre) != leftOf(now, centre))
            subtreeOrderMayHaveChanged();
    }
}

void TWMapBranch::setBranchNumberRecursively()
{
    // Gives every branch in the subtree, in preorder, a fresh number from the shared generator.
    setBranchNumber(int(GraphicNumberSet::shared().generate()));
    for (const std::shared_ptr<TWMapBranch> &child : std::as_const(m_children))
        child->setBranchNumberRecursively();
}

void TWMapBranch::invalidateGraphicDrawingBoundsIncludingChildren(bool includingChildren)
{
    const std::shared_ptr<TWGraphic> image = enclosedImage();
    // Marks drawing bounds stale for each of the branch's graphics, including the boundary proxy
    // when there are settings.
    for (TWGraphic *graphic :
         {m_mainGraphic.get(), image.get(), static_cast<TWGraphic *>(m_enclosedTextArea.get()),
          static_cast<TWGraphic *>(m_settings ? m_settings->boundaryProxy.get() : nullptr),
          static_cast<TWGraphic *>(m_connectionGraphic.get())}) {
        if (graphic)
            graphic->setDrawingBoundsValid(false);
    }
    for (const std::shared_ptr<TWGraphic> &graphic : std::as_const(m_linkedGraphics))
        graphic->setDrawingBoundsValid(false);
    for (const std::shared_ptr<TWEnclosedGraphic> &record :
         std::as_const(m_otherEnclosedGraphics)) {
        if (record->graphic())
            record->graphic()->setDrawingBoundsValid(false);
    }
    // Children are done only when asked.
    if (includingChildren) {
        for (const std::shared_ptr<TWMapBranch> &child : std::as_const(m_children))
            child->invalidateGraphicDrawingBoundsIncludingChildren(true);
    }
}

namespace {
// Whether an extent measured with `kept` levels shown, which took in `depth`
// levels, is the one `wanted` levels would give.
bool extentHolds(int kept, int depth, int wanted)
{
    // A subtree only 2 deep, measured with 3 levels shown, gives the same extent with 5 shown,
    // since 2 ≤ 3 and 2 ≤ 5. Measured 3 deep with 3 shown, it cannot be reused for 2 levels.
    return kept == wanted || (depth <= kept && depth <= wanted);
}
} // namespace

std::optional<Rect> TWMapBranch::subtreeDrawingExtent(int shownLevels, int *depth) const
{
    // The cache is used only when it is valid and was measured under compatible levels.
    if (!m_subtreeExtentValid ||
        !extentHolds(m_subtreeExtentShownLevels, m_subtreeExtentDepth, shownLevels))
        return std::nullopt;
    if (depth)
        *depth = m_subtreeExtentDepth;
    return m_subtreeDrawingExtent;
}

void TWMapBranch::setSubtreeDrawingExtent(Rect extent, int shownLevels, int depth)
{
    m_subtreeDrawingExtent = extent;
    m_subtreeExtentShownLevels = shownLevels;
    m_subtreeExtentDepth = depth;
    m_subtreeExtentValid = true;
}

std::optional<int> TWMapBranch::keptShownDepth() const
{
    // The drawing extent's depth is preferred; a depth of ExtentCut gives no answer.
    if (m_subtreeExtentValid && m_subtreeExtentDepth != ExtentCut)
        return m_subtreeExtentDepth;
    if (m_graphicsExtentValid && m_graphicsExtent.depth != ExtentCut)
        return m_graphicsExtent.depth;
    return std::nullopt;
}

void TWMapBranch::invalidateSubtreeDrawingExtent() const
{
    // The climb stops at the first branch with neither cache valid, taking the branches above it
    // as cleared too. The const method writes mutable cache fields.
    for (const TWMapBranch *b = this; b && (b->m_subtreeExtentValid || b->m_graphicsExtentValid);
         b = b->parent()) {
        b->m_subtreeExtentValid = false;
        b->m_graphicsExtentValid = false;
    }
}

void TWMapBranch::moveKeptExtentsBy(float dx, float dy)
{
    using Kept = TWTreeTranslation::KeptExtents;
    // Shifts whichever extents are still held by the same offset, without measuring again.
    if (m_subtreeExtentValid)
        m_subtreeDrawingExtent = Kept::shifted(m_subtreeDrawingExtent, dx, dy);
    if (m_graphicsExtentValid)
        m_graphicsExtent.graphics = Kept::shifted(m_graphicsExtent.graphics, dx, dy);
}

TWTreeTranslation::KeptExtents TWMapBranch::keptExtents() const
{
    return {m_subtreeDrawingExtent, m_graphicsExtent.graphics, m_subtreeExtentValid,
            m_graphicsExtentValid};
}

TWTreeTranslation::KeptExtents TWMapBranch::keptExtentsMatching(
    const TWTreeTranslation::KeptExtents &expected) const
{
    // Reports which of the expected extents this branch still holds unchanged.
    TWTreeTranslation::KeptExtents same;
    same.drawingKept = expected.drawingKept && m_subtreeExtentValid &&
                       m_subtreeDrawingExtent == expected.drawing;
    same.graphicsKept = expected.graphicsKept && m_graphicsExtentValid &&
                        m_graphicsExtent.graphics == expected.graphics;
    return same;
}

void TWMapBranch::restoreKeptExtents(const TWTreeTranslation::KeptExtents &extents)
{
    // The levels and boundaries they were measured with stay as they are.
    if (extents.drawingKept) {
        m_subtreeDrawingExtent = extents.drawing;
        m_subtreeExtentValid = true;
    }
    if (extents.graphicsKept) {
        m_graphicsExtent.graphics = extents.graphics;
        m_graphicsExtentValid = true;
    }
}

// The graphics extent is also keyed on whether attached graphics were included.
std::optional<TWMapBranch::GraphicsExtent> TWMapBranch::subtreeGraphicsExtent(int shownLevels,
                                                                            bool attached) const
{
    if (!m_graphicsExtentValid || m_graphicsExtentAttached != attached ||
        !extentHolds(m_graphicsExtentShownLevels, m_graphicsExtent.depth, shownLevels))
        return std::nullopt;
    return m_graphicsExtent;
}

void TWMapBranch::setSubtreeGraphicsExtent(const GraphicsExtent &extent, int shownLevels,
                                           bool attached) const
{
    m_graphicsExtent = extent;
    m_graphicsExtentShownLevels = shownLevels;
    m_graphicsExtentAttached = attached;
    m_graphicsExtentValid = true;
}

void TWMapBranch::invalidateIncomingAndOutgoingConnectionGraphics()
{
    // Updates this branch's connection to its parent, and each child's connection to this branch.
    if (m_connectionGraphic)
        m_connectionGraphic->updateBounds();
    for (const std::shared_ptr<TWMapBranch> &child : std::as_const(m_children)) {
        if (child->m_connectionGraphic)
            child->m_connectionGraphic->updateBounds();
    }
}

void TWMapBranch::makeNaturalSize()
{
    // The natural size is made first, and then the pending flag is cleared.
    layoutServices().makeNaturalSize(*this, false, false);
    setNeedsMakeNaturalSize(false);
}
