// The mouse on the canvas: what a press does, the drags it starts, the
// pointer-following highlight and the context menu.
//
// Modifiers as Qt maps them on the Mac: Command is Ctrl, Option is Alt,
// Control is Meta.

#include "canvas/TWBranchIndicatorClicks.h"
#include "canvas/TWCanvasToolTips.h"
#include "canvas/TWCanvasHost.h"
#include "canvas/TWGraphicDrags.h"
#include "canvas/TWGraphicView.h"
#include "canvas/TWMouseTrackers.h"
#include "graphics/TWConnectionGraphic.h"
#include "graphics/TWEnclosedGraphic.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWLinkLine.h"
#include "graphics/TWTextArea.h"
#include "interface/TWHyperlinkableText.h"
#include "model/TWLinkServices.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapLayoutServices.h"
#include "model/TWMapsDoc.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <cmath>

namespace {

// Turns Qt mouse, context-menu and tooltip events on the canvas viewport into map actions. A left
// press goes to mouseDown, which tests the modifiers and drawing mode in a fixed order: Control
// opens the context menu, pan and zoom modes take over, then add, graft and link modes act on the
// graphic under the pointer, then indicators, hyperlinks and adornment drags, then the Option and
// Command shortcuts, Shift selection, double-click editing, and finally select-and-track. A longer
// gesture becomes a tracker through beginTracking; while m_tracker is set, moves go to it and the
// left release ends it. Without a tracker, moves drive a pulsing highlight of the linkable graphic
// under the pointer and the pointing-hand cursor over links.
constexpr float OptionZoomFactor = 0.666f;
constexpr float SmallestZoom = 20;

// True for link lines and attached graphics; mouseDown never starts a reparent drag on these.
bool isLinkLineOrAttached(const TWGraphic &graphic)
{
    return dynamic_cast<const TWLinkLine *>(&graphic) || graphic.isLinkedGraphic();
}

// A graphic with no branch is never its branch's main graphic.
bool isMainGraphicOfItsBranch(const TWGraphic &graphic)
{
    const TWMapBranch *branch = graphic.branch();
    return branch && branch->mainGraphic().get() == &graphic;
}

} // namespace

// Picks what a link line joins: an attached graphic of its branch stands for itself, connection
// graphics and link lines give null, and anything else gives its branch's main graphic. A null
// graphic, or one with no branch, gives null.
std::shared_ptr<TWGraphic>
TWGraphicView::graphicForLinkingToFromGraphic(const std::shared_ptr<TWGraphic> &graphic)
{
    if (!graphic)
        return nullptr;
    TWMapBranch *branch = graphic->branch();
    if (branch && branch->linkedGraphics().contains(graphic))
        return graphic;
    if (dynamic_cast<const TWConnectionGraphic *>(graphic.get()) ||
        dynamic_cast<const TWLinkLine *>(graphic.get()))
        return nullptr;
    return branch ? branch->mainGraphic() : nullptr;
}

void TWGraphicView::setGraphicDrags(std::shared_ptr<TWGraphicDrags> drags)
{
    m_graphicDrags = std::move(drags);
}

// When set, dragAdornment hands the QDrag to this function instead of calling QDrag::exec, which
// would run its own blocking loop.
void TWGraphicView::setDragExecutor(std::function<void(QDrag &)> executor)
{
    m_dragExecutor = std::move(executor);
}

// --- the highlight under the pointer ---

void TWGraphicView::setAnimatingGraphic(const std::shared_ptr<TWGraphic> &graphic)
{
    // The same graphic again returns early, so the running pulse keeps its step and the timer is
    // not restarted.
    const std::shared_ptr<TWGraphic> old = m_animatingGraphic.lock();
    if (old == graphic)
        return;
    if (old)
        old->drawWithAnimationStep(0);
    m_animatingGraphic = graphic;
    m_animationStep = 0;
    // Connected once only; without the flag every call would add another connection and step the
    // pulse several times per tick.
    if (!m_highlightTimerConnected) {
        connect(&m_highlightTimer, &QTimer::timeout, this, [this] {
            // A link-line drag steps the highlight itself.
            if (!isTracking())
                stepAnimation();
        });
        m_highlightTimerConnected = true;
    }
    // A null graphic stops the timer, so nothing steps while no highlight is wanted.
    if (graphic)
        m_highlightTimer.start(m_highlightInterval);
    else
        m_highlightTimer.stop();
}

void TWGraphicView::stepAnimation()
{
    const std::shared_ptr<TWGraphic> graphic = m_animatingGraphic.lock();
    if (!graphic) {
        m_animationStep = 0;
        return;
    }
    // Cycles through 1 to 10: step 10 gives 10 % 10 + 1 = 1, and a fresh step 0 also gives 1.
    m_animationStep = m_animationStep % 10 + 1;
    graphic->drawWithAnimationStep(m_animationStep);
}

void TWGraphicView::highlightUnderPointer(QPointF point)
{
    const int mode = m_drawingMode;
    // Only the modes that act on a target under the pointer highlight; in other modes the
    // highlight is left as it is (mouseDown clears it on each press).
    if (mode != AddChildMode && mode != AddSiblingMode && mode != GraftMode && mode != LinkLineMode)
        return;
    TWMap *m = map();
    if (!m)
        return;
    // Empty space, or a graphic with no linking target, passes null and clears the highlight.
    setAnimatingGraphic(
        graphicForLinkingToFromGraphic(m->graphicUnderPoint(mapPointFromViewport(point), nullptr)));
}

// --- the rubber band's query ---

QList<std::shared_ptr<TWGraphic>> TWGraphicView::graphicsIntersectingRect(Rect rect) const
{
    // Each graphic decides through selectsInRect whether the rectangle takes it; with no map the
    // list is empty.
    QList<std::shared_ptr<TWGraphic>> result;
    TWMap *m = map();
    if (!m)
        return result;
    for (const std::shared_ptr<TWGraphic> &g : m->graphics()) {
        if (g->selectsInRect(rect))
            result.append(g);
    }
    return result;
}

// --- Qt's mouse events ---

void TWGraphicView::mousePressEvent(QMouseEvent *event)
{
    // Stored before any branch, so trackers and release handlers read the current keys through
    // dragModifiers.
    m_dragModifiers = event->modifiers();
    // Other buttons, and presses that come while a tracker runs, go to the base class, so a second
    // press cannot start a second tracker.
    if (event->button() != Qt::LeftButton || m_tracker) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    mouseDown(event->position(), event->modifiers(), 1);
    event->accept();
}

void TWGraphicView::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_dragModifiers = event->modifiers();
    if (event->button() != Qt::LeftButton || m_tracker) {
        QAbstractScrollArea::mouseDoubleClickEvent(event);
        return;
    }
    // The second click of a double click arrives here as its own event; clickCount 2 is what
    // enables the editing branch in mouseDown.
    mouseDown(event->position(), event->modifiers(), 2);
    event->accept();
}

void TWGraphicView::mouseMoveEvent(QMouseEvent *event)
{
    m_dragModifiers = event->modifiers();
    if (!m_tracker) {
        highlightUnderPointer(event->position());
        // The link cursor is only updated with no button held, so a press-and-drag leaves the
        // cursor alone.
        if (event->buttons() == Qt::NoButton)
            showLinkCursor(event->position());
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    m_lastDragPoint = event->position();
    beginMarkBatch();
    m_tracker->move(*this, m_lastDragPoint);
    endMarkBatch();
    // Autoscroll runs only while the pointer is outside the viewport and the tracker asks for it;
    // the timer is started only when idle so each move does not restart its interval, and coming
    // back inside stops it.
    const bool outside = !viewport()->rect().contains(m_lastDragPoint.toPoint());
    if (outside && m_tracker && m_tracker->autoscrolls()) {
        if (!m_autoscrollTimer.isActive())
            m_autoscrollTimer.start(m_autoscrollInterval);
    } else {
        m_autoscrollTimer.stop();
    }
    event->accept();
}

void TWGraphicView::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragModifiers = event->modifiers();
    // A left release ends any running tracker at the release point; drag coordinates are forgotten
    // even when no tracker ran.
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    if (m_tracker)
        endTracking(event->position());
    forgetDragCoordinates();
    event->accept();
}

void TWGraphicView::contextMenuEvent(QContextMenuEvent *event)
{
    // Right clicks and keyboard menu requests take the same path as a Control-click in mouseDown.
    rightMouseDown(event->pos(), event->globalPos());
    event->accept();
}

// --- the context menu ---

void TWGraphicView::rightMouseDown(QPointF point, QPoint globalPoint)
{
    const Point location = mapPointFromViewport(point);
    // With no document the click does nothing, not even the menu preparation.
    if (!m_document)
        return;
    m_document->prepareContextMenu(location);
    // The menu opens on the next pass, once the selection it acts on is made.
    QPointer<TWGraphicView> self(this);
    QTimer::singleShot(0, this, [self, location, globalPoint] {
        if (!self || !self->m_document)
            return;
        if (QMenu *menu = self->m_document->contextMenu(location))
            menu->popup(globalPoint);
    });
}

// --- the press ---

void TWGraphicView::selectOnly(const std::shared_ptr<TWGraphic> &graphic)
{
    TWMap *m = map();
    if (!m || !graphic)
        return;
    // The selection becomes exactly this graphic, at index 0; a null graphic or a missing map
    // leaves the selection untouched.
    m->removeAllSelectedGraphics();
    m->insertObjectInSelectedGraphicsAtIndex(graphic, 0);
}

void TWGraphicView::forgetDragCoordinates()
{
    if (m_graphicDrags)
        m_graphicDrags->forgetCoordinates();
}

void TWGraphicView::mouseDown(QPointF point, Qt::KeyboardModifiers modifiers, int clickCount)
{
    const bool command = modifiers & Qt::ControlModifier;
    const bool option = modifiers & Qt::AltModifier;
    const bool control = modifiers & Qt::MetaModifier;
    const bool shift = modifiers & Qt::ShiftModifier;

    // Every press clears the pointer-following highlight before anything else.
    setAnimatingGraphic(nullptr);

    // Control-click stands for a right click: the context menu opens at the press point, converted
    // to global coordinates.
    if (control) {
        rightMouseDown(point, viewport()->mapToGlobal(point.toPoint()));
        return;
    }

    if (m_editingTextArea) {
        // Copied so the text area stays alive even if ending the edit resets m_editingTextArea.
        const std::shared_ptr<TWTextArea> editing = m_editingTextArea;
        editing->setIsEditing(false);
    }
    // A click into an inactive window also raises and activates it, then goes on to act.
    if (window() && !window()->isActiveWindow()) {
        window()->raise();
        window()->activateWindow();
    }

    TWMap *m = map();
    if (!m)
        return;
    const Point p = mapPointFromViewport(point);
    // Found once; every branch below reuses this hit instead of searching the map again.
    const std::shared_ptr<TWGraphic> hit = m->graphicUnderPoint(p, nullptr);

    // With the space bar held or in pan mode, the press scrolls and the hit is ignored.
    if (m_spaceBarPressed || m_drawingMode == PanMode) {
        scrollWithEvent(point);
        return;
    }

    if (m_drawingMode == ZoomMode) {
        // Option zooms out when the button comes up, clamped to SmallestZoom: a zoom of 100
        // becomes 66.6, while 25 would give 16.65 and is clamped to 20. Without Option the press
        // starts a zoom-box drag.
        if (option) {
            beginTracking(std::make_unique<TWReleaseTracker>([](TWGraphicView &view, QPointF) {
                              TWMap *map = view.map();
                              if (!map)
                                  return;
                              // Zooms out by 0.666 exactly, not by two thirds.
                              const double zoom = double(map->zoomAmount()) * 0.666;
                              map->setZoomAmount(std::max(SmallestZoom, float(zoom)));
                              view.mapGeometryDidChange();
                              view.returnToSelectModeUnlessLocked();
                          }),
                          point);
        } else {
            beginTracking(std::make_unique<TWZoomBoxTracker>(), point);
        }
        return;
    }

    // Steps 8 to 14 need something under the pointer.
    bool pastTheGraphic = !hit;
    // A targeting mode pressed on empty space returns to select mode, then falls through to the
    // Option, Command and selection handling below.
    if (!hit && (m_drawingMode == AddChildMode || m_drawingMode == AddSiblingMode ||
                 m_drawingMode == GraftMode || m_drawingMode == LinkLineMode))
        returnToSelectModeUnlessLocked();

    if (!pastTheGraphic) {
        TWMapBranch *branch = hit->branch();
        // The selection is replaced by the branch's text area (if any), and children or siblings
        // are created from that selection before leaving the mode.
        if (m_drawingMode == AddChildMode || m_drawingMode == AddSiblingMode) {
            m->removeAllSelectedGraphics();
            if (branch && branch->enclosedTextArea())
                branch->enclosedTextArea()->tryToSelect();
            if (m_drawingMode == AddChildMode)
                m->publicCreateChildren();
            else
                m->publicCreateSiblings();
            returnToSelectModeUnlessLocked();
            return;
        }
        if (m_drawingMode == GraftMode) {
            // Link lines and attached graphics cannot be grafted, so the press only leaves graft
            // mode.
            if (isLinkLineOrAttached(*hit))
                returnToSelectModeUnlessLocked();
            else
                reparentDrag(hit, point);
            return;
        }
        // Command-press in select or rapid-entry mode also draws a link line; a graphic with no
        // linking target falls through to the checks below.
        if (m_drawingMode == LinkLineMode ||
            (command && (m_drawingMode == SelectMode || m_drawingMode == RapidEntryMode))) {
            if (const std::shared_ptr<TWGraphic> target = graphicForLinkingToFromGraphic(hit)) {
                beginTracking(std::make_unique<TWLinkLineTracker>(target), point);
                return;
            }
        }
        // Each of these three returns true when it took the press, which ends mouseDown there.
        if (clickIndicators(hit, p, point))
            return;
        if (TWHyperlinkableText::clickFollowsLink(modifiers) && openHyperlinkAreas(*hit, p))
            return;
        if (dragAdornment(hit))
            return;
    }

    // Option+Command adds a branch and names the undo step; Command alone, below, adds one without
    // naming it but posts a canvas update.
    if (option && command) {
        addBranchAtPoint(p);
        UndoManager::setActionName(
            m_document ? m_document->undoManager() : nullptr,
            TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Add Branch")));
        return;
    }
    if (option) {
        // Option on a non-attached graphic reparents it; on empty space or an attached graphic it
        // falls through to the Command and selection checks.
        if (hit && !isLinkLineOrAttached(*hit)) {
            reparentDrag(hit, point);
            return;
        }
    }
    if (command) {
        addBranchAtPoint(p);
        postPrintCanvasUpdate();
        return;
    }

    // Shift toggles: a selected graphic is removed unless a knob is under the pointer, in which
    // case it is resized; an unselected one is appended at the end of the selection.
    if (shift && hit) {
        const int index = m->indexOfSelectedGraphicIdenticalTo(hit.get());
        if (index >= 0) {
            if (hit->knobUnderPoint(p) != 0)
                selectAndTrack(point, modifiers, hit);
            else
                m->removeObjectFromSelectedGraphicsAtIndex(index);
        } else {
            m->insertObjectInSelectedGraphicsAtIndex(hit, m->countOfSelectedGraphics());
        }
        return;
    }

    // Nothing has changed the map since the hit was found: it is what lies
    // under the pointer (finding it again costs a walk of the map).
    if (clickCount > 1) {
        if (const std::shared_ptr<TWGraphic> &g = hit) {
            if (g->isEditable()) {
                selectOnly(g);
                if (auto text = std::dynamic_pointer_cast<TWTextArea>(g))
                    text->setIsEditing(true);
                return;
            }
            if (g->linkBackData().isValid()) {
                if (m_document)
                    m_document->editLinkBackInGraphic(g);
                return;
            }
            if (isMainGraphicOfItsBranch(*g)) {
                selectOnly(g);
                // branch() is not null here because isMainGraphicOfItsBranch passed.
                if (const std::shared_ptr<TWTextArea> &text = g->branch()->enclosedTextArea())
                    text->setIsEditing(true);
                return;
            }
        }
    }

    selectAndTrack(point, modifiers, hit);
}

bool TWGraphicView::clickIndicators(const std::shared_ptr<TWGraphic> &hit, Point p, QPointF point)
{
    // Only a branch's main graphic carries right-end graphics and a show/hide sign.
    if (!isMainGraphicOfItsBranch(*hit))
        return false;
    TWMapBranch &branch = *hit->branch();
    TWMapLayoutServices &services = branch.layoutServices();
    // The right-end graphics are tried first, then the show/hide sign; an empty Rect means the
    // branch has none.
    Rect area = services.rectOfRightEndGraphics(branch);
    if (area == Rect() || !area.contains(p)) {
        area = services.boundsOfShowAndHideImage(branch);
        if (area == Rect() || !area.contains(p))
            return false;
        // A knob of a selected graphic over the sign wins.
        TWMapBranch::GraphicList own;
        branch.graphicsForThisBranchOnlyIntoArray(own, true, true, true);
        TWMap *m = map();
        for (const std::shared_ptr<TWGraphic> &g : std::as_const(own)) {
            if (m && m->isGraphicSelected(g.get()) && g->knobUnderPoint(p) != 0)
                return false;
        }
    }
    // The indicator acts when the button comes up inside it.
    std::weak_ptr<TWMapBranch> pressed = branch.weak_from_this();
    beginTracking(
        std::make_unique<TWReleaseTracker>([pressed, area](TWGraphicView &view, QPointF released) {
            const std::shared_ptr<TWMapBranch> b = pressed.lock();
            const Point q = view.mapPointFromViewport(released);
            if (b && area.contains(q))
                TWBranchIndicatorClicks::handleClickAtPoint(*b, q, view.dragModifiers(),
                                                            view.document());
        }),
        point);
    // True even if the release later falls outside, since the press itself is consumed.
    return true;
}

namespace {

// The link of a branch's label (or attached text) at a map point, from the
// records its last drawing left.
std::optional<QUrl> linkOfBranchAt(const TWMapBranch &branch, Point p)
{
    // Copied: opening a link may redraw the branch, which rebuilds the records.
    const QVariantList records = branch.hyperlinkTooltipInfo();
    // The first record whose rectangle, parsed from its string form, contains the point and whose
    // link is valid and non-empty wins.
    for (const QVariant &value : records) {
        const QVariantMap record = value.toMap();
        const QVariant rect = record.value(QStringLiteral("rect"));
        if (!rect.isValid() || !Rect::fromString(rect.toString()).contains(p))
            continue;
        const QVariant link = record.value(QStringLiteral("nsurl"));
        // Links read from files may be plain strings.
        const QUrl url = link.typeId() == QMetaType::QUrl ? link.toUrl()
                                                           : QUrl(link.toString().trimmed());
        if (url.isValid() && !url.isEmpty())
            return url;
    }
    return std::nullopt;
}

} // namespace

std::optional<QUrl> TWGraphicView::linkAtPoint(Point p) const
{
    TWMap *m = map();
    // A miss, or a graphic with no branch, means no link.
    const std::shared_ptr<TWGraphic> hit = m ? m->graphicUnderPoint(p, nullptr) : nullptr;
    const TWMapBranch *branch = hit ? hit->branch() : nullptr;
    return branch ? linkOfBranchAt(*branch, p) : std::nullopt;
}

bool TWGraphicView::openHyperlinkAreas(const TWGraphic &hit, Point p)
{
    const TWMapBranch *branch = hit.branch();
    const std::optional<QUrl> url = branch ? linkOfBranchAt(*branch, p) : std::nullopt;
    // No link returns false so mouseDown goes on to the next check.
    if (!url)
        return false;
    TWLinkServices::followURL(*url);
    return true;
}

void TWGraphicView::showLinkCursor(QPointF point)
{
    // Outside select mode, or while panning, the flag is only reset and the cursor is left as it
    // is; returning to select mode then re-evaluates it on the next move.
    if (m_spaceBarPressed || m_drawingMode != SelectMode) {
        m_linkCursorShown = false;
        return;
    }
    const bool overLink = linkAtPoint(mapPointFromViewport(point)).has_value();
    // The cursor is set only when the over-link state changes, not on every move.
    if (overLink == m_linkCursorShown)
        return;
    m_linkCursorShown = overLink;
    if (overLink)
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        updateModeCursor(false);
}

TWToolTipRegistry *TWGraphicView::toolTipRegistry() const
{
    return m_toolTips.get();
}

bool TWGraphicView::viewportEvent(QEvent *event)
{
    // The text comes from the tooltip registry at the map point; empty or absent text hides any
    // tip. The event is always consumed so the base class never shows its own tip.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const std::optional<QString> text =
            m_toolTips ? m_toolTips->textAt(mapPointFromViewport(help->pos())) : std::nullopt;
        if (text && !text->isEmpty())
            QToolTip::showText(help->globalPos(), *text, viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

QMimeData *TWGraphicView::adornmentMimeData(const TWEnclosedGraphic &record)
{
    // Returned unowned; QDrag::setMimeData takes ownership. A record with no path gives an empty
    // payload.
    auto *data = new QMimeData;
    data->setData(AdornmentPasteboardType, record.path().value_or(QString()).toUtf8());
    return data;
}

// Only a graphic found among its branch's other enclosed graphics starts an adornment drag;
// anything else returns false and mouseDown continues.
bool TWGraphicView::dragAdornment(const std::shared_ptr<TWGraphic> &hit)
{
    const TWMapBranch *branch = hit->branch();
    if (!branch)
        return false;
    std::shared_ptr<TWEnclosedGraphic> record;
    for (const std::shared_ptr<TWEnclosedGraphic> &e : branch->otherEnclosedGraphics()) {
        if (e && e->graphic() == hit) {
            record = e;
            break;
        }
    }
    if (!record)
        return false;

    QDrag drag(this);
    drag.setMimeData(adornmentMimeData(*record));
    const Rect bounds = hit->bounds();
    // Sized in viewport pixels and at least 1x1: bounds 10.2 wide at zoom factor 2 give ceil(20.4)
    // = 21 pixels, and zero-width bounds still give a valid image.
    QImage picture(std::max(1, int(std::ceil(bounds.width() * zoomFactor()))),
                   std::max(1, int(std::ceil(bounds.height() * zoomFactor()))),
                   QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        // The painter is scoped so painting ends before the image is converted to a pixmap.
        QPainter painter(&picture);
        renderArea(painter, bounds);
    }
    drag.setPixmap(QPixmap::fromImage(picture));
    // Set only for the duration of the drag below.
    m_draggingEnclosedGraphic = record;
    if (m_dragExecutor)
        m_dragExecutor(drag);
    else
        drag.exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::MoveAction);
    // However the drag ended, a later drop must not move this adornment.
    m_draggingEnclosedGraphic.reset();
    return true;
}

void TWGraphicView::reparentDrag(const std::shared_ptr<TWGraphic> &graphic, QPointF point)
{
    // The dragged graphic becomes the only selection, since reparentSelectedGraphic works on the
    // selection.
    selectOnly(graphic);
    std::unique_ptr<TWReparentTracker> drag =
        m_graphicDrags ? m_graphicDrags->reparentSelectedGraphic(*this, point, true, Point())
                       : nullptr;
    if (!drag) {
        // Nothing carries branches yet: the press selects.
        if (m_drawingMode == GraftMode)
            returnToSelectModeUnlessLocked();
        return;
    }
    // The raw pointer stays valid while the lambda runs because the followed tracker owns both the
    // drag and this lambda.
    TWReparentTracker *reparent = drag.get();
    std::weak_ptr<TWGraphic> dragged = graphic;
    beginTracking(
        std::make_unique<TWFollowedTracker>(
            std::move(drag),
            [this, reparent, dragged] {
                // After the drag the graphic is selected again; if it no longer exists the null
                // passes through selectOnly with no effect.
                selectOnly(dragged.lock());
                const char *name = nullptr;
                // The undo step is named only for a graft or a reorder; other results leave the
                // name as it is.
                if (reparent->result() == TWReparentTracker::Grafted)
                    name = "Graft Branch";
                else if (reparent->result() == TWReparentTracker::Reordered)
                    name = "Move";
                if (name)
                    UndoManager::setActionName(
                        m_document ? m_document->undoManager() : nullptr,
                        TWLocalizedString(StringTable::DadoZiz, QString::fromLatin1(name)));
                postPrintCanvasUpdate();
                if (m_drawingMode == GraftMode)
                    returnToSelectModeUnlessLocked();
            }),
        point);
}

void TWGraphicView::addBranchAtPoint(Point p)
{
    // The saved location is set before the document adds the graphic there; stale drag coordinates
    // are dropped afterwards.
    setSavedLocation(p);
    if (m_document)
        m_document->addNewDefaultGraphicAtSavedLocation(p);
    forgetDragCoordinates();
}

void TWGraphicView::selectAndTrack(QPointF point, Qt::KeyboardModifiers modifiers,
                                   std::shared_ptr<TWGraphic> g)
{
    TWMap *m = map();
    if (!m)
        return;
    const Point p = mapPointFromViewport(point);
    // A click on a branch's enclosed image acts on the branch's main graphic instead.
    if (g && g->branch() && g == g->branch()->enclosedImage())
        g = g->branch()->mainGraphic();

    const bool selected = g && m->indexOfSelectedGraphicIdenticalTo(g.get()) >= 0;
    if (!selected) {
        // Without Shift an unselected click clears the selection and repaints; a press on empty
        // space then starts a rubber band, with Shift keeping the old selection.
        if (!(modifiers & Qt::ShiftModifier)) {
            m->removeAllSelectedGraphics();
            updateViewport(viewport()->rect());
        }
        if (!g) {
            beginTracking(std::make_unique<TWRubberbandTracker>(), point);
            return;
        }
        g->tryToSelect();
    } else if (const int knob = g->knobUnderPoint(p)) {
        beginTracking(std::make_unique<TWKnobTracker>(g, knob), point);
        return;
    }

    // Whatever was pressed is now selected, so the move drag carries the whole selection;
    // afterwards the print canvas is told to update and the selection is scrolled into view.
    std::unique_ptr<TWDragTracker> move =
        m_graphicDrags ? m_graphicDrags->moveSelectedGraphic(*this, point) : nullptr;
    if (!move)
        return; // Nothing moves graphics yet: the press selects.
    beginTracking(std::make_unique<TWFollowedTracker>(
                      std::move(move),
                      [this] {
                          TWMapsDoc *document = mapsDoc();
                          NotificationCenter::defaultCenter().post(
                              TWMap::PrintCanvasControllerNeedsUpdateNowNotification,
                              document ? NotificationObject(document->shared_from_this())
                                       : NotificationObject());
                          scrollSelectionToVisible();
                      }),
                  point);
}
