// Moving the selection by drag, with the layout modes' assistance and the
// snap lines, and the drags the canvas installs.

#include "canvas/TWBranchDragTrackers.h"
#include "canvas/TWCanvasHost.h"
#include "canvas/TWGraphicView.h"
#include "canvas/TWSnapLines.h"
#include "graphics/TWBoundaryProxy.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWLinkLine.h"
#include "graphics/TWMapUtilities.h"
#include "graphics/TWSnapLine.h"
#include "mapdrawing/TWMapBranch_Layout.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "platform/Alerts.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "support/BezierPath.h"
#include "support/GGVecLib.h"
#include "support/TWPreferences.h"

#include <cmath>

namespace {

// Drags the selected graphics across the map. begin reduces the selection to a minimum cover and
// refuses the drag (leaving m_done true) for a multiple selection outside Free Layout, which it
// offers to switch on, or for a boundary proxy. move passes points through a dead zone, then step
// and moveOne move each graphic as the layout mode allows. In Tight Layout, or when a Loose Layout
// branch crowds its parent or a single sibling, handOver gives the drag to a branch reparent
// tracker in m_reparent, which receives the moves until it finishes; BackToMoving resumes the
// move. end lets the reparent finish or applies the snap target, names the undo step and restores
// the selection.
enum LayoutMode { FreeLayout = 1, LooseLayout = 2, TightLayout = 3 };

// A graphic that carries its branch: not the root's, not attached, not a link line.
bool isBranchGraphic(const TWGraphic &g)
{
    const TWMapBranch *b = g.branch();
    // Any graphic failing this test moves freely, whatever the layout mode.
    return b && !b->isRoot() && !g.isLinkedGraphic() && !dynamic_cast<const TWLinkLine *>(&g);
}

} // namespace

void TWMoveTracker::begin(TWGraphicView &view, QPointF point)
{
    TWMap *map = view.map();
    // Set first so each early return below leaves a refused tracker whose later moves do nothing.
    m_done = true;
    if (!map)
        return;
    m_selection = map->selectedGraphics();
    // The cover is what moves; m_selection keeps the full selection so end can restore it.
    m_graphics = TWMapUtilities::minimumGraphicCoverFromGraphics(m_selection, false);
    if (m_graphics.isEmpty())
        return;
    if (m_graphics.size() > 1 && map->layoutAssistanceMode() != FreeLayout) {
        const int answer = Alerts::current().runAlertPanel(
            TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Multiple Selection")),
            TWLocalizedString(StringTable::DadoZiz,
                              QStringLiteral("You can't move multiple graphics at once unless you "
                                             "are in Free Layout Mode. Would you like to switch "
                                             "to Free Layout Mode?")),
            {TWLocalizedString(StringTable::General, QStringLiteral("Yes")),
             TWLocalizedString(StringTable::General, QStringLiteral("No"))}, 1);
        // Answer 0 is Yes; either way this drag is refused and a new press is needed.
        if (answer == 0)
            map->setLayoutAssistanceMode(FreeLayout);
        return;
    }
    if (dynamic_cast<TWBoundaryProxy *>(m_graphics.first().get()))
        return;
    m_done = false;
    // Coordinates of the whole tree are gathered once per drag, for the snap lines.
    if (TWPreferences::snapLines() && map->root())
        map->root()->addCoordsToArray(m_coords);
    m_start = view.mapPointFromViewport(point);
    m_previous = m_start;
    // Only the first graphic's origin and branch bounds are recorded; the first-level placement in
    // moveOne uses them.
    m_firstOrigin = m_graphics.first()->bounds().origin;
    if (TWMapBranch *b = m_graphics.first()->branch())
        m_startBounds = b->branchBounds();
}

void TWMoveTracker::move(TWGraphicView &view, QPointF point)
{
    if (m_done)
        return;
    const Point p = view.mapPointFromViewport(point);
    // While a reparent runs, every point goes to it and nothing moves here.
    if (m_reparent) {
        m_reparent->move(view, point);
        if (!m_reparent->finished())
            return;
        // Clear again: the move goes on from here.
        const bool back = m_reparent->result() == TWReparentTracker::BackToMoving;
        m_reparent.reset();
        if (!back) {
            m_done = true;
            return;
        }
        step(view, p, true);
        return;
    }
    step(view, p, false);
}

void TWMoveTracker::step(TWGraphicView &view, Point p, bool resumed)
{
    TWMap *map = view.map();
    if (!map)
        return;
    if (!m_started) {
        // Until the pointer leaves the dead zone on either axis nothing moves; the first step past
        // it registers every moved branch with the view.
        if (std::fabs(p.x - m_start.x) < DeadZone && std::fabs(p.y - m_start.y) < DeadZone)
            return;
        m_started = true;
        // Only a drag that moves lays anything out afterwards.
        for (const auto &g : std::as_const(m_graphics)) {
            if (TWMapBranch *b = g->branch())
                view.addMovedBranch(b->shared_from_this());
        }
    }
    if (p.x == m_previous.x && p.y == m_previous.y)
        return;
    // The delta is taken from the last handled point, not from the start.
    const Point d(p.x - m_previous.x, p.y - m_previous.y);
    for (const auto &g : std::as_const(m_graphics)) {
        // On a handover m_previous is not updated, so the skipped distance counts in the next
        // delta.
        if (!moveOne(view, *map, g, p, d, resumed))
            return; // handed over; the point is the reparenting drag's now
        m_lastHandled = g;
        updateSnapLines(view, *map, g);
    }
    m_previous = p;
}

bool TWMoveTracker::moveOne(TWGraphicView &view, TWMap &map, const std::shared_ptr<TWGraphic> &g,
                            Point p, Point d, bool resumed)
{
    const int mode = map.layoutAssistanceMode();
    TWMapBranch *branch = g->branch();
    if (!branch || !isBranchGraphic(*g) || mode == FreeLayout ||
        (mode != LooseLayout && mode != TightLayout)) {
        g->publicMoveBy(d, false);
        return true;
    }
    // In Tight Layout every drag of a branch graphic is a forced reparent.
    if (mode == TightLayout) {
        handOver(view, p, true, d);
        return false;
    }
    const std::shared_ptr<TWMapBranch> &root = map.root();
    const Rect rb = root->branchBounds();
    const Rect bb = branch->branchBounds();
    // A first-level branch is placed from the pointer's offset since the press. The horizontal
    // reference is its near edge: its left edge when its centre is right of the root's centre,
    // else its right edge.
    if (branch->parent() == root.get()) {
        // First level: never closer to the centre than the first-level spacing.
        const float spacing = map.firstLevelSpacing();
        const Point would(p.x + m_startBounds.x() - m_start.x, p.y + m_startBounds.y() - m_start.y);
        const Point centre(would.x + bb.width() / 2, would.y + bb.height() / 2);
        const float refX = centre.x >= rb.midX() ? would.x : would.x + bb.width();
        const float distance = std::hypot(refX - rb.midX(), centre.y - rb.midY());
        // Far enough: the graphic moves so its origin equals the first origin plus the pointer's
        // travel since the press.
        if (distance >= spacing) {
            const Point origin =
                branch->mainGraphic() ? branch->mainGraphic()->bounds().origin : g->bounds().origin;
            g->publicMoveBy(Point(p.x + m_firstOrigin.x - m_start.x - origin.x,
                                  p.y + m_firstOrigin.y - m_start.y - origin.y),
                            false);
        } else {
            // Too close: the branch is put on the circle of radius spacing around the root's
            // centre; with a = pi/2, sin 1 and cos 0, left = midX + spacing and top = midY -
            // height/2.
            const float a = calculateAngleFromVertical(centre.x - rb.midX(), rb.midY() - centre.y);
            float left = rb.midX() + std::sin(a) * spacing;
            // Past pi the sine is negative, the point lies left of the centre, and the branch's
            // right edge is put there instead.
            if (a > 3.1415925f)
                left -= bb.width();
            const float top = rb.midY() - std::cos(a) * spacing - bb.height() / 2;
            g->publicMoveBy(Point(left - bb.x(), top - bb.y()), false);
        }
        return true;
    }
    if (!resumed) {
        // Too close to the parent's side: carry it to another parent.
        const Rect pb = branch->parent()->branchBounds();
        // Example: on the right with the parent's right edge at 200, a new left of 210 and spacing
        // 20, the gap 10 is under 20 and the branch is handed over.
        const float newLeft = bb.x() + d.x;
        const float spacing = map.interChildSpacing();
        const bool right = m_startBounds.midX() >= rb.midX();
        if ((right && spacing > newLeft - pb.maxX()) ||
            (!right && spacing > pb.x() - (newLeft + bb.width()))) {
            handOver(view, p, false, d);
            return false;
        }
    }
    float minAbove = 0, minBelow = 0;
    // Negative minAbove or minBelow are taken as overlaps with the siblings above or below.
    branchOverlaps(*branch, d, minAbove, minBelow);
    if (minAbove < 0 && minBelow < 0) {
        // Squeezed in between: both neighbours give way.
        QList<std::shared_ptr<TWMapBranch>> above, below;
        TWBranchLayout::allBranchesAboveMeIntoArray(*branch, above);
        TWBranchLayout::allBranchesBelowMeIntoArray(*branch, below);
        // Branches below move by -minBelow and those above by minAbove, each toward its own side.
        for (const auto &b : std::as_const(below))
            if (b->mainGraphic())
                b->mainGraphic()->publicMoveBy(Point(0, -minBelow), false);
        for (const auto &a : std::as_const(above))
            if (a->mainGraphic())
                a->mainGraphic()->publicMoveBy(Point(0, minAbove), false);
    } else if (minAbove < 0 || minBelow < 0) {
        // When resumed, one-sided contact only skips this step rather than handing over again, and
        // m_previous is kept.
        if (resumed)
            return false; // still against one sibling; wait for the next step
        handOver(view, p, false, d);
        return false;
    }
    g->publicMoveBy(d, false);
    return true;
}

void TWMoveTracker::handOver(TWGraphicView &view, Point p, bool forced, Point d)
{
    removeSnapLines(view);
    m_reparent = std::make_unique<TWBranchReparentTracker>(forced, d);
    // The reparent tracker takes viewport coordinates, so the map point is converted through a
    // zero-size rectangle.
    const QRectF at = view.viewportRectFromMap(Rect(p.x, p.y, 0, 0));
    m_reparent->begin(view, at.topLeft());
    // A reparent that finishes in begin has refused, and the whole move stops.
    if (m_reparent->finished()) {
        m_reparent.reset();
        m_done = true; // refused
    }
}

void TWMoveTracker::removeSnapLines(TWGraphicView &view)
{
    for (const auto &line : view.snapLines())
        if (line->bezierPath())
            view.setNeedsDisplayInRect(line->bezierPath()->bounds().insetBy(-1, -1));
    view.setSnapLines({});
    m_snapping = false;
}

void TWMoveTracker::updateSnapLines(TWGraphicView &view, TWMap &map,
                                    const std::shared_ptr<TWGraphic> &g)
{
    const auto &selected = map.selectedGraphics();
    const bool firstIsRoot =
        selected.isEmpty() || !selected.first()->branch() || selected.first()->branch()->isRoot();
    // Snap lines appear only for a single moving graphic, with the preference on, outside Tight
    // Layout, for a non-attached graphic whose selection does not start with the root.
    if (m_graphics.size() != 1 || !TWPreferences::snapLines() ||
        map.layoutAssistanceMode() == TightLayout || g->isLinkedGraphic() || firstIsRoot ||
        !map.root() || !map.root()->mainGraphic())
        return;
    removeSnapLines(view);
    const Rect sb = selected.first()->branch()->branchBounds();
    const TWSnapLines::Result snap =
        TWSnapLines::compute(sb, map.root()->mainGraphic()->bounds(), m_coords);
    // The target is kept for end, where the branch jumps to it if any lines showed.
    m_snapTarget = Point(snap.targetX, snap.targetY);
    m_snapping = !snap.lines.isEmpty();
    for (const auto &line : snap.lines)
        view.setNeedsDisplayInRect(line->bezierPath()->bounds().insetBy(-1, -1));
    view.setSnapLines(snap.lines);
}

void TWMoveTracker::end(TWGraphicView &view, QPointF point)
{
    // The release point gets a last move, unless the drag was refused or a reparent runs.
    if (!m_done && !m_reparent)
        move(view, point);
    if (m_reparent) {
        m_reparent->end(view, point);
        // The undo name follows the reparent's result; other results keep whatever m_actionName
        // already held.
        if (m_reparent->result() == TWReparentTracker::Grafted)
            m_actionName = "Graft Branch";
        else if (m_reparent->result() == TWReparentTracker::Reordered)
            m_actionName = "Move";
        if (m_actionName)
            UndoManager::setActionName(
                view.document() ? view.document()->undoManager() : nullptr,
                TWLocalizedString(StringTable::DadoZiz, QString::fromLatin1(m_actionName)));
        m_reparent.reset();
        m_coords.clear();
        return;
    }
    if (m_snapping && m_lastHandled && m_lastHandled->branch()) {
        const Rect bb = m_lastHandled->branch()->branchBounds();
        removeSnapLines(view);
        // The branch moves by the target minus its branch origin, so the branch's top-left lands
        // on the target.
        m_lastHandled->publicMoveBy(Point(m_snapTarget.x - bb.x(), m_snapTarget.y - bb.y()), false);
    } else if (!view.snapLines().isEmpty()) {
        removeSnapLines(view);
    }
    m_coords.clear();
    if (m_done && !m_started)
        return; // refused at the start: the selection is as it was
    // The moves above name nothing: the drag is the step.
    UndoManager::setActionName(view.document() ? view.document()->undoManager() : nullptr,
                               TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Move Graphic")));
    // The selection is rebuilt from m_selection, in its original order.
    if (TWMap *map = view.map()) {
        map->removeAllSelectedGraphics();
        for (const auto &g : std::as_const(m_selection))
            map->insertObjectInSelectedGraphicsAtIndex(g, map->countOfSelectedGraphics());
    }
}

// The view and point are ignored; the tracker reads them in begin.
std::unique_ptr<TWDragTracker> TWCanvasGraphicDrags::moveSelectedGraphic(TWGraphicView &, QPointF)
{
    return std::make_unique<TWMoveTracker>();
}

std::unique_ptr<TWReparentTracker>
TWCanvasGraphicDrags::reparentSelectedGraphic(TWGraphicView &, QPointF, bool forced, Point offset)
{
    // The offset is passed on as the reparent tracker's starting delta.
    return std::make_unique<TWBranchReparentTracker>(forced, offset);
}
