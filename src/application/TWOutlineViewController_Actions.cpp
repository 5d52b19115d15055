/*
 * Carries out the outline window's commands on the current map: it answers questions about shown
 * rows, enables or disables commands, adds, deletes and relabels branches, and moves them. Row
 * queries walk the outline view's visible rows through the model, so collapsed branches are
 * skipped. A branch changes order among its siblings when its canvas position is exchanged with
 * another's. It changes parent when it is grafted onto another branch through the maps document.
 * The outline reloads only after the map changes, so commands that pick a new selection hold the
 * branches weakly and select them after an event-loop turn or after UpdateDelay.
 */
#include "application/TWOutlineModel.h"
#include "application/TWOutlineView.h"
#include "application/TWOutlineViewController.h"

#include "application/TWDocument.h"
#include "canvas/LabelTyping.h"
#include "canvas/TWGraphicView.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "support/AttributedString.h"

#include <QSet>
#include <QTimer>
#include <algorithm>
#include <QtDebug>

namespace {
using BranchList = TWMap::BranchList;

// Each pointer is turned into an owning pointer with shared_from_this, so every branch must
// already be owned by a shared_ptr. Holding the result keeps the branches alive while the tree is
// rearranged.
BranchList shared(const QList<TWMapBranch *> &branches)
{
    BranchList list;
    for (TWMapBranch *b : branches)
        list << b->shared_from_this();
    return list;
}

// Exchanges the two branches' places on the canvas.
void swapPlaces(TWMapBranch &branch, TWMapBranch &other)
{
    // Each graphic moves by the difference of the two origins. For example, origins (10,20) and
    // (40,5) give d=(30,-15), so the first ends at (40,5) and the second at (10,20). Nothing moves
    // when either branch has no main graphic.
    const std::shared_ptr<TWGraphic> mine = branch.mainGraphic();
    const std::shared_ptr<TWGraphic> theirs = other.mainGraphic();
    if (!mine || !theirs)
        return;
    const Point a = mine->bounds().origin;
    const Point b = theirs->bounds().origin;
    const Point d{b.x - a.x, b.y - a.y};
    mine->publicMoveBy(d, true);
    theirs->publicMoveBy(Point{-d.x, -d.y}, true);
}
} // namespace

// --- row queries ---

TWMapBranch *TWOutlineViewController::branchAbove(const TWMapBranch *branch) const
{
    // Returns the visual row above, not the sibling, so it may be the parent or a shown descendant
    // of an earlier sibling. It returns null when the branch has no index or its row is hidden
    // under a collapsed ancestor.
    const QModelIndex index = m_model->indexForBranch(branch);
    if (!index.isValid() || !m_outlineView->isRowShown(index))
        return nullptr;
    return branchForIndex(m_outlineView->indexAbove(index));
}

TWMapBranch *TWOutlineViewController::branchBelow(const TWMapBranch *branch) const
{
    const QModelIndex index = m_model->indexForBranch(branch);
    if (!index.isValid() || !m_outlineView->isRowShown(index))
        return nullptr;
    return branchForIndex(m_outlineView->indexBelow(index));
}

TWMapBranch *TWOutlineViewController::siblingBranchAbove(const TWMapBranch *branch) const
{
    if (!branch)
        return nullptr;
    // Deeper rows above belong to earlier siblings' open subtrees and are skipped. The first row
    // at this level or shallower decides the result: the same level is the sibling, and a
    // shallower row is the parent, which means there is no sibling above. For example, a level-2
    // branch with rows of levels 3, 3 and 2 above it returns that level-2 row.
    const int level = branch->getThisBranchLevel();
    for (TWMapBranch *row = branchAbove(branch); row; row = branchAbove(row)) {
        const int rowLevel = row->getThisBranchLevel();
        if (rowLevel <= level)
            return rowLevel == level ? row : nullptr;
    }
    return nullptr;
}

TWMapBranch *TWOutlineViewController::siblingBranchBelow(const TWMapBranch *branch) const
{
    if (!branch)
        return nullptr;
    // Deeper rows below are this branch's own open descendants or those of the siblings that
    // follow it, so they are skipped in the same way.
    const int level = branch->getThisBranchLevel();
    for (TWMapBranch *row = branchBelow(branch); row; row = branchBelow(row)) {
        const int rowLevel = row->getThisBranchLevel();
        if (rowLevel <= level)
            return rowLevel == level ? row : nullptr;
    }
    return nullptr;
}

QList<TWMapBranch *> TWOutlineViewController::siblingBranchesBelow(const TWMapBranch *branch) const
{
    // The result holds only later siblings whose rows are shown, in row order, and is empty when
    // there are none.
    QList<TWMapBranch *> below;
    for (TWMapBranch *b = siblingBranchBelow(branch); b; b = siblingBranchBelow(b))
        below << b;
    return below;
}

// --- validation ---

bool TWOutlineViewController::anySelected(const std::function<bool(TWMapBranch *)> &test) const
{
    // A selection that is only the root fails every test. When the root is selected together with
    // other branches, the test also runs on the root.
    const QList<TWMapBranch *> selection = selectedBranches();
    if (selection.isEmpty() || (selection.size() == 1 && selection.first()->isRoot()))
        return false;
    return std::any_of(selection.cbegin(), selection.cend(), test);
}

bool TWOutlineViewController::canMoveUp() const
{
    // The row above must exist and must not be the root at level 0. The first child of an expanded
    // root therefore cannot move up.
    return anySelected([this](TWMapBranch *b) {
        const TWMapBranch *above = branchAbove(b);
        return above && above->getThisBranchLevel() > 0;
    });
}

bool TWOutlineViewController::canMoveDown() const
{
    return anySelected([this](TWMapBranch *b) { return branchBelow(b) != nullptr; });
}

bool TWOutlineViewController::canMoveLeft() const
{
    // A branch at level 2 or deeper has a grandparent, which is where moveBranchLeft puts it.
    return anySelected([](TWMapBranch *b) { return b->getThisBranchLevel() > 1; });
}

bool TWOutlineViewController::canMoveRight() const
{
    // Reuses the up test: a shown row above that is not the root.
    return canMoveUp();
}

bool TWOutlineViewController::canGroup() const
{
    return anySelected([](TWMapBranch *b) { return b->getThisBranchLevel() > 0; });
}

bool TWOutlineViewController::canUngroup() const
{
    return anySelected([](TWMapBranch *b) { return !b->children().isEmpty(); });
}

void TWOutlineViewController::selectAfterTurn(const QList<std::weak_ptr<TWMapBranch>> &weak,
                                              bool editOne)
{
    // Branches deleted before the deferred call fail to lock and are dropped. A label opens for
    // editing only when exactly one branch survives.
    afterTurn([this, weak, editOne] {
        QList<TWMapBranch *> branches;
        for (const auto &w : weak) {
            if (const auto b = w.lock())
                branches << b.get();
        }
        selectBranches(branches);
        if (editOne && branches.size() == 1)
            editSelection();
    });
}

// --- adding, deleting and editing ---

void TWOutlineViewController::createChildBranches()
{
    // The new branches use the maps document's graphic class. A single new branch is selected with
    // its label opened for typing after the outline reloads.
    TWMap *map = currentMap();
    if (!map)
        return;
    const BranchList made = map->publicCreateChildrenOfType(
        mapsDocument()->graphicClassIdentifier(), std::nullopt, false);
    selectAfterTurn({made.cbegin(), made.cend()}, true);
}

void TWOutlineViewController::createSiblingBranches()
{
    TWMap *map = currentMap();
    if (!map)
        return;
    const std::optional<BranchList> made = map->publicCreateSiblingsOfType(
        mapsDocument()->graphicClassIdentifier(), std::nullopt, false);
    // No list from the map means nothing was created, so the selection is left as it was.
    if (!made)
        return;
    selectAfterTurn({made->cbegin(), made->cend()}, true);
}

TWMapBranch *
TWOutlineViewController::branchToSelectAfterDeleting(const QList<TWMapBranch *> &selection)
{
    // Candidates are tried in this order: the nearest unselected earlier sibling of the first
    // selected branch, then any unselected sibling from the start of the list, then the nearest
    // unselected ancestor that is not the root. For siblings A B C D with B and C selected the
    // result is A; with A and B selected it is C. The result is null when the first selected
    // branch has no parent.
    if (selection.isEmpty())
        return nullptr;
    const QSet<TWMapBranch *> selected(selection.cbegin(), selection.cend());
    TWMapBranch *first = selection.first();
    TWMapBranch *parent = first->parent();
    if (!parent)
        return nullptr;
    const TWMapBranch::BranchList &siblings = parent->children();
    const int at = first->childIndex();
    for (int i = at - 1; i >= 0; --i) {
        if (!selected.contains(siblings.at(i).get()))
            return siblings.at(i).get();
    }
    for (const auto &sibling : siblings) {
        if (!selected.contains(sibling.get()))
            return sibling.get();
    }
    for (TWMapBranch *b = parent; b; b = b->parent()) {
        if (!selected.contains(b) && !b->isRoot())
            return b;
    }
    return nullptr;
}

void TWOutlineViewController::deleteSelectedBranches()
{
    TWMap *map = currentMap();
    const QList<TWMapBranch *> selection = selectedBranches();
    if (!map || selection.isEmpty())
        return;
    // The successor is chosen while the deleted branches are still in the tree, and it is held
    // weakly because it may be gone by the time the timer fires.
    TWMapBranch *next = branchToSelectAfterDeleting(selection);
    const std::weak_ptr<TWMapBranch> chosen =
        next ? next->weak_from_this() : std::weak_ptr<TWMapBranch>();
    map->publicDeleteSelectedBranches();
    const std::weak_ptr<TWMap> weakMap = map->weak_from_this();
    // The selection is made after the reload. When the chosen branch is gone, it falls back to the
    // map's root, provided the map still exists.
    QTimer::singleShot(UpdateDelay, this, [this, chosen, weakMap] {
        const std::shared_ptr<TWMap> m = weakMap.lock();
        std::shared_ptr<TWMapBranch> target = chosen.lock();
        if (!target && m)
            target = m->root();
        if (target)
            selectBranches({target.get()});
    });
}

void TWOutlineViewController::editSelection()
{
    m_outlineView->editCurrentRow();
}

void TWOutlineViewController::editingBegan()
{
    // The first selected branch is held weakly, so a deletion during editing leaves an empty
    // pointer instead of a dangling one.
    const QList<TWMapBranch *> selection = selectedBranches();
    m_editingBranch =
        selection.isEmpty() ? std::weak_ptr<TWMapBranch>() : selection.first()->weak_from_this();
}

void TWOutlineViewController::endEditingBranches()
{
    // The selection is taken before the edit is finished and focus returns to the outline. It is
    // then selected again after a turn without opening another edit.
    const QList<TWMapBranch *> selection = selectedBranches();
    // The label is sized as its text is set: ending the edit changes nothing more.
    m_outlineView->finishEditing();
    m_outlineView->setFocus();
    QList<std::weak_ptr<TWMapBranch>> weak;
    for (TWMapBranch *b : selection)
        weak << b->weak_from_this();
    selectAfterTurn(weak, false);
}

void TWOutlineViewController::setBranchText(TWMapBranch &branch, const AttributedString &text)
{
    const std::shared_ptr<TWTextArea> &area = branch.enclosedTextArea();
    // Returns when there is no text area or the text is unchanged, so no undo action is named for
    // an edit that changed nothing.
    if (!area || area->text() == text)
        return;
    // The branch changes as it does when the same text is typed on the
    // canvas: the label by the editor's rule, the shape only where the
    // label passes its edge.
    const TWGraphicView::EditorWidth rule = TWGraphicView::editorWidthFor(*area);
    area->publicSetText(text, labelBoundsForTypedText(*area, text, area->bounds(), rule.resizable));
    if (TWMapsDoc *document = mapsDocument())
        document->updateChangedBranches();
    // The undo step recorded by publicSetText is named after the text change and after the
    // document's changed-branch update.
    UndoManager::setActionName(branch.undoManager(),
                               TWLocalizedString("DadoZiz", QStringLiteral("Text Editing")));
}

// --- moving ---

void TWOutlineViewController::moveBranchUp(TWMapBranch *branch)
{
    // A shallower row above is the parent, meaning the branch is its parent's first shown child;
    // the command then only selects the parent. A deeper row belongs to the previous sibling's
    // open subtree, so the sibling itself is looked up before the places are exchanged.
    TWMapBranch *above = branchAbove(branch);
    if (!branch || !above || branch->isRoot() || above->isRoot())
        return;
    const int level = branch->getThisBranchLevel();
    if (above->getThisBranchLevel() < level) {
        setMapSelection({above});
        return;
    }
    if (above->getThisBranchLevel() > level)
        above = siblingBranchAbove(branch);
    if (!above || above->getThisBranchLevel() != level) {
        qWarning("Unexpected error moving branch up in outline view");
        return;
    }
    swapPlaces(*branch, *above);
}

void TWOutlineViewController::moveBranchDown(TWMapBranch *branch)
{
    // A shallower row below means no sibling follows, so the parent is selected instead. A deeper
    // row is an open descendant, and the search looks past it. If no sibling is found, the parent
    // is selected as well.
    TWMapBranch *below = branchBelow(branch);
    if (!branch || !below || branch->isRoot() || below->isRoot())
        return;
    const int level = branch->getThisBranchLevel();
    if (below->getThisBranchLevel() < level) {
        setMapSelection({branch->parent()});
        return;
    }
    if (below->getThisBranchLevel() > level) {
        below = siblingBranchBelow(branch);
        if (!below) {
            setMapSelection({branch->parent()});
            return;
        }
    }
    if (below->getThisBranchLevel() != level) {
        qWarning("Unexpected error moving branch down in outline view");
        return;
    }
    swapPlaces(*branch, *below);
}

void TWOutlineViewController::moveBranchRight(TWMapBranch *branch)
{
    // The branch becomes a child of the sibling shown above it. It stays where it is when there is
    // no such sibling or no maps document.
    TWMapBranch *newParent = siblingBranchAbove(branch);
    TWMapsDoc *maps = mapsDocument();
    if (!newParent || !maps)
        return;
    maps->publicGraftBranches({branch->shared_from_this()}, newParent->shared_from_this());
}

void TWOutlineViewController::moveBranchLeft(TWMapBranch *branch)
{
    // A first-level branch's grandparent is null, because the root has no parent, so it stays
    // where it is.
    TWMapBranch *parent = branch ? branch->parent() : nullptr;
    TWMapBranch *grandparent = parent ? parent->parent() : nullptr;
    TWMapsDoc *maps = mapsDocument();
    if (!grandparent || !maps)
        return;
    maps->publicGraftBranches({branch->shared_from_this()}, grandparent->shared_from_this());
}

void TWOutlineViewController::outdentBranch(TWMapBranch *branch)
{
    // A first-level branch cannot go further left; its followers must not
    // become its children either.
    if (!branch || branch->getThisBranchLevel() < 2)
        return;
    TWMapsDoc *maps = mapsDocument();
    if (!maps)
        return;
    // The later shown siblings become the branch's children first. They then go to the grandparent
    // along with it, and the rows below keep their order under it.
    const QList<TWMapBranch *> followers = siblingBranchesBelow(branch);
    if (!followers.isEmpty())
        maps->publicGraftBranches(shared(followers), branch->shared_from_this());
    moveBranchLeft(branch);
}

void TWOutlineViewController::ungroupBranch(TWMapBranch *branch)
{
    TWMapsDoc *maps = mapsDocument();
    if (!branch || branch->isRoot() || branch->children().isEmpty() || !maps || !branch->parent())
        return;
    // The children are copied before grafting, because grafting takes them out of the list being
    // read. They join the branch's parent, and the branch stays, now without children.
    const BranchList children = branch->children();
    maps->publicGraftBranches(children, branch->parentPointer());
}

void TWOutlineViewController::moveUp()
{
    moveRows(true);
}

void TWOutlineViewController::moveDown()
{
    moveRows(false);
}

void TWOutlineViewController::moveRows(bool up)
{
    const QList<TWMapBranch *> selection = selectedBranches();
    // One row keeps its own rule: at its parent's edge it selects the parent.
    if (selection.size() == 1) {
        if (up)
            moveBranchUp(selection.first());
        else
            moveBranchDown(selection.first());
        return;
    }
    // Every move is planned on the rows as they stand: a branch's places
    // change at once, its row only when the outline reloads. Each selected
    // row trades places with the unselected sibling it passes, so a run of
    // selected siblings moves as one and keeps its order.
    const BranchList held = shared(selection);
    // Each parent is planned once, and that single pass covers all of its selected children.
    const QSet<TWMapBranch *> selected(selection.cbegin(), selection.cend());
    QSet<TWMapBranch *> parents;
    struct Move
    {
        TWMapBranch *branch;
        Point by;
    };
    QList<Move> moves;
    for (TWMapBranch *b : selection) {
        TWMapBranch *parent = b->parent();
        if (b->isRoot() || !parent || parents.contains(parent) ||
            !m_outlineView->isRowShown(m_model->indexForBranch(b)))
            continue;
        parents.insert(parent);
        QList<TWMapBranch *> order;
        for (const std::shared_ptr<TWMapBranch> &sibling : parent->children())
            order << sibling.get();
        const QList<TWMapBranch *> before = order;
        const qsizetype n = order.size();
        // For "up", rows are visited top to bottom and each selected row trades places with an
        // unselected row just above it. For A B C D with B and C selected this gives B A C D, then
        // B C A D. For "down", the same is done bottom to top. A selected row already at the edge
        // stays put.
        for (qsizetype k = 1; k < n; ++k) {
            const qsizetype i = up ? k : n - 1 - k;
            const qsizetype j = up ? i - 1 : i + 1;
            if (selected.contains(order[i]) && !selected.contains(order[j]))
                order.swapItemsAt(i, j);
        }
        // Each branch takes the place of the one that held its new row.
        for (qsizetype i = 0; i < n; ++i) {
            // In B C A D from A B C D, B now holds row 0, so it moves by A's origin minus its own.
            if (order[i] == before[i] || !order[i]->mainGraphic() || !before[i]->mainGraphic())
                continue;
            const Point from = order[i]->mainGraphic()->bounds().origin;
            const Point to = before[i]->mainGraphic()->bounds().origin;
            moves.append({order[i], Point{to.x - from.x, to.y - from.y}});
        }
    }
    // Every offset was computed from the origins before any graphic moved. Applying the moves in a
    // separate pass keeps one move from distorting the next.
    for (const Move &move : std::as_const(moves))
        move.branch->mainGraphic()->publicMoveBy(move.by, true);
}

void TWOutlineViewController::moveSelection(void (TWOutlineViewController::*move)(TWMapBranch *),
                                            bool lastFirst)
{
    // Held so that a branch taken out of the tree on the way stays alive.
    const QList<TWMapBranch *> selection = selectedBranches();
    // The branches are visited in reverse row order when lastFirst is set. Afterwards, the same
    // branches are selected on the map.
    const BranchList held = shared(selection);
    const qsizetype count = selection.size();
    for (qsizetype i = 0; i < count; ++i)
        (this->*move)(selection.at(lastFirst ? count - 1 - i : i));
    setMapSelection(selection);
}

void TWOutlineViewController::moveRight()
{
    moveSelection(&TWOutlineViewController::moveBranchRight, true);
}

void TWOutlineViewController::moveLeft()
{
    moveSelection(&TWOutlineViewController::moveBranchLeft, false);
}

void TWOutlineViewController::outdent()
{
    moveSelection(&TWOutlineViewController::outdentBranch, false);
}

void TWOutlineViewController::ungroup()
{
    moveSelection(&TWOutlineViewController::ungroupBranch, false);
}

void TWOutlineViewController::group()
{
    const QList<TWMapBranch *> selection = selectedBranches();
    TWMapsDoc *maps = mapsDocument();
    if (selection.isEmpty() || !maps)
        return;
    const QSet<TWMapBranch *> selected(selection.cbegin(), selection.cend());
    BranchList grouped;
    // The loop walks backwards and prepends, so the grouped list keeps row order. Branches whose
    // parent is also selected are left out, because they move inside that parent.
    for (qsizetype i = selection.size() - 1; i >= 0; --i) {
        TWMapBranch *b = selection.at(i);
        if (!b->isRoot() && !selected.contains(b->parent()))
            grouped.prepend(b->shared_from_this());
    }
    // The new branch hangs beside the lowest branch that moves: beside a
    // selected child of a moving branch it would end up inside what it holds.
    if (grouped.isEmpty())
        return;
    TWMapBranch *anchor = grouped.last().get();
    // The new branch is created as a child of the anchor's parent, and the grouped branches are
    // then grafted under it.
    const std::shared_ptr<TWMapBranch> newParent = anchor->parentPointer()->addChildOfType(-1);
    if (!newParent)
        return;
    maps->publicGraftBranches(grouped, newParent);
    setMapSelection({newParent.get()});
    // The outline follows the map's selection once the reload has run.
    const std::weak_ptr<TWMapBranch> weak = newParent;
    // After the reload, the new parent is selected, its row is expanded and its label is opened
    // for editing. A failed selection is logged and nothing further happens.
    QTimer::singleShot(UpdateDelay, this, [this, weak] {
        const std::shared_ptr<TWMapBranch> made = weak.lock();
        if (!made)
            return;
        selectBranches({made.get()});
        const QList<TWMapBranch *> now = selectedBranches();
        if (now.size() != 1 || now.first() != made.get()) {
            qWarning("Error selecting new group parent");
            return;
        }
        m_outlineView->expand(m_model->indexForBranch(made.get()));
        editSelection();
    });
}
