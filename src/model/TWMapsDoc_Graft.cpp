#include "graphics/TWGraphic.h"
#include "graphics/TWLinkLine.h"
#include "model/TWBranchPlacement.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapConnectionRebuild.h"
#include "model/TWMapLayoutServices.h"
#include "model/TWMapsDoc_Private.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"

#include <QSet>
#include <algorithm>

namespace {

using Branch = std::shared_ptr<TWMapBranch>;
using BranchList = TWMapsDoc::BranchList;

// A grafted branch's children, handed to its parent because the branch goes
// under one of its own descendants.
void handChildrenToParent(TWMapBranch &b)
{
    TWMapBranch *parent = b.parent();
    const Rect parentBounds = parent->branchBounds();
    const Rect ownBounds = b.branchBounds();
    const int side = parent->childrenConnectionSide();
    const bool leftEdges =
        !b.isRoot() &&
        (side == 2 || ((side == 0 || side == 1 || side == 7) && parent->isToLeftOfRoot()));
    const float dx =
        leftEdges ? parentBounds.x() - ownBounds.x() : parentBounds.maxX() - ownBounds.maxX();
    while (b.countOfChildren() > 0) {
        const Branch child = b.objectInChildrenAtIndex(0);
        child->moveBranchBy(dx, 0, true);
        child->setParent(parent);
        parent->insertObjectInChildrenAtIndex(child, parent->countOfChildren());
        b.removeObjectFromChildrenAtIndex(0);
        TWMapConnectionRebuild::resolveConnectionGraphicRecursively(*child, true);
        child->childrenBoundaryPoints().clear();
        child->layoutServices().recalculateBoundary(*child);
    }
}

// Every graphic a link line can end at, in the subtrees of the branches.
QSet<const TWGraphic *> graphicsOfSubtrees(const BranchList &branches)
{
    QSet<const TWGraphic *> graphics;
    for (const Branch &top : branches) {
        BranchList subtree;
        top->buildBranchArray(subtree);
        for (const Branch &branch : std::as_const(subtree)) {
            TWMapBranch::GraphicList own;
            branch->insertBranchGraphicsIntoArray(own, true);
            own += branch->linkedGraphics();
            for (const std::shared_ptr<TWGraphic> &graphic : std::as_const(own))
                graphics.insert(graphic.get());
        }
    }
    return graphics;
}

// Link lines go with the branches they join into the other map. A line from
// a moved branch to one that stays would join two maps, which no map can
// draw or save: it is taken out (undoably, like every other step).
void moveLinkLines(TWMap &source, TWMap &destination, const BranchList &moved)
{
    const QSet<const TWGraphic *> graphics = graphicsOfSubtrees(moved);
    for (const std::shared_ptr<TWLinkLine> &line : TWMap::LinkLineList(source.linkLines())) {
        const bool start = graphics.contains(line->startGraphic().get());
        const bool end = graphics.contains(line->endGraphic().get());
        if (!start && !end)
            continue;
        source.removeObjectFromLinkLinesAtIndex(int(source.linkLines().indexOf(line)));
        if (start && end)
            destination.insertObjectInLinkLinesAtIndex(line, destination.countOfLinkLines());
    }
}

// What left the map leaves its selection too: an action on the selection
// would otherwise reach into another map, where the user cannot see it.
void deselectGraphicsOutside(TWMap &map)
{
    const TWMap::LinkLineList &lines = map.linkLines();
    for (int i = map.countOfSelectedGraphics() - 1; i >= 0; --i) {
        const TWGraphic *graphic = map.objectInSelectedGraphicsAtIndex(i).get();
        const bool inMap =
            dynamic_cast<const TWLinkLine *>(graphic)
                ? std::any_of(lines.cbegin(), lines.cend(),
                              [graphic](const auto &line) { return line.get() == graphic; })
                : graphic && graphic->branch() && graphic->branch()->map() == &map;
        if (!inMap)
            map.removeObjectFromSelectedGraphicsAtIndex(i);
    }
}

void announceMaximumHideLevel(TWMap &map)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    for (const char *phase : {"will", "did"})
        center.post(TWMap::ValueChangeNotification, NotificationObject(map.shared_from_this()),
                    {{TWMap::KeyKey, QStringLiteral("maximumBranchHideLevel")},
                     {TWMap::PhaseKey, QString::fromLatin1(phase)}});
}

// After the tree changed: a hide level that showed every level shows every
// level still, and at least as many as `deepest`.
void keepLevelsShown(TWMap &map, int oldMaximum, int deepest)
{
    if (map.branchHideLevel() == oldMaximum && map.root())
        map.setBranchHideLevel(map.root()->getMaximumBranchLevel());
    if (map.branchHideLevel() < deepest)
        map.setBranchHideLevel(deepest);
}

// Connections are chosen for the parents a step leaves; undo and redo put
// parents back without choosing again, so a step registers this at its
// start and its end: whichever way it is replayed, it runs once the
// parents are in place.
void resolveConnectionsAfterReplay(UndoManager *undo, const std::weak_ptr<TWMap> &source,
                                   const std::weak_ptr<TWMap> &destination)
{
    UndoManager::registerUndo(undo, [undo, source, destination] {
        for (const std::weak_ptr<TWMap> &weak : {source, destination})
            if (const std::shared_ptr<TWMap> map = weak.lock(); map && map->root()) {
                TWMapConnectionRebuild::resolveConnectionGraphicRecursively(*map->root(), true);
                map->removeAllGraphicOrderCache();
            }
        resolveConnectionsAfterReplay(undo, source, destination);
    });
}

} // namespace

void TWMapsDoc::publicGraftBranches(const BranchList &branches, const Branch &newParent)
{
    auto refuse = [] { Alerts::current().beep(); };
    if (branches.isEmpty() || !newParent || !branches.first()) {
        refuse();
        return;
    }
    const std::shared_ptr<TWMap> source = branches.first()->mapPointer();
    const std::shared_ptr<TWMap> destination = newParent->mapPointer();
    if (!source || !destination || !source->root() || !destination->root()) {
        refuse();
        return;
    }
    BranchList list;
    for (const Branch &b : branches) {
        if (b && b != source->root() && !list.contains(b))
            list.append(b);
    }
    // Grafting a branch onto itself, or branches of several maps at once,
    // is never asked for and would not leave a tree.
    const bool unusable = std::any_of(list.cbegin(), list.cend(), [&](const Branch &b) {
        return b == newParent || b->map() != source.get();
    });
    if (list.isEmpty() || unusable) {
        refuse();
        return;
    }

    resolveConnectionsAfterReplay(undoManager(), source, destination);
    const int oldSourceMaximum = source->root()->getMaximumBranchLevel();
    const int oldDestinationMaximum = destination->root()->getMaximumBranchLevel();

    // Branches below another listed branch move with it; decided before
    // anything moves, as handing children over changes the ancestry.
    BranchList cover;
    for (const Branch &b : std::as_const(list)) {
        const bool covered = std::any_of(list.cbegin(), list.cend(), [&](const Branch &other) {
            return other != b && b->isDescendantOf(other.get());
        });
        if (!covered)
            cover.append(b);
    }
    BranchList detached;
    for (const Branch &b : std::as_const(cover)) {
        TWMapBranch *parent = b->parent();
        if (!parent || parent->countOfChildren() == 0)
            continue;
        if (newParent->isDescendantOf(b.get()))
            handChildrenToParent(*b);
        parent->removeObjectFromChildrenAtIndex(b->childIndex());
        b->setParent(newParent.get());
        detached.append(b);
    }
    source->removeAllGraphicOrderCache();

    TWBranchPlacement placement(*destination, *newParent);
    for (const Branch &b : std::as_const(detached)) {
        placement.place(*b);
        b->setParent(newParent.get());
        newParent->insertObjectInChildrenAtIndex(b, newParent->countOfChildren());
        // A subtree from another map belongs to this one from now on, before
        // its connections are chosen against this map's root.
        if (source != destination) {
            b->setMap(destination.get());
            b->reparent();
            destination->removeAllGraphicOrderCache();
        }
        TWMapConnectionRebuild::resolveConnectionGraphicRecursively(*newParent, true);
        keepLevelsShown(*destination, oldDestinationMaximum, b->getMaximumBranchLevel());
    }
    if (source != destination) {
        moveLinkLines(*source, *destination, detached);
        deselectGraphicsOutside(*source);
    }
    keepLevelsShown(*source, oldSourceMaximum, list.first()->getMaximumBranchLevel());

    newParent->setChildrenHidden(false);
    resolveConnectionsAfterReplay(undoManager(), source, destination);
    nameUndoAction("Graft");
    source->removeAllGraphicOrderCache();
    destination->removeAllGraphicOrderCache();
    announceMaximumHideLevel(*source);
    announceMaximumHideLevel(*destination);
}
