// The canvas: its document, redraw bookkeeping, notifications and the
// layout pass that follows edits.

#include "canvas/TWGraphicView.h"
#include "canvas/TWCanvasToolTips.h"

#include "canvas/TWCanvasHost.h"
#include "canvas/TWDragTracker.h"
#include "canvas/TWMapPainter.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWMapUtilities.h"
#include "graphics/TWRectHolder.h"
#include "graphics/TWSnapLine.h"
#include "graphics/TWTextArea.h"
#include "mapdrawing/TWBranchIndicators.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/UndoManager.h"
#include "render/PictureDrawing.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <cmath>

namespace {

// A rectangle equal to a default-constructed Rect stands for "nothing pending" throughout the
// redraw bookkeeping, so the two pending fields are reset to Rect() rather than to some empty
// flag.
bool isZero(const Rect &r)
{
    return r == Rect();
}

// The rectangle a redraw notification carries: in its details, or as a
// boxed rectangle for its object.
std::optional<Rect> rectOf(const Notification &n)
{
    // The rectangle in the notification's details takes precedence over the sender's own
    // rectangle; a notification with neither gives none, and its handler drops it.
    const QVariant value = n.userInfo.value(TWMap::RectKey);
    if (value.isValid())
        return Rect::fromQt(value.toRectF());
    if (const auto holder = n.sender.lock<TWRectHolder>())
        return holder->rect();
    return std::nullopt;
}

} // namespace

// The router's chain is rebuilt on every call, so an editor responder set later, or a document
// switched in, is seen at once; the order is editor, canvas, then the document's responder.
TWGraphicView::TWGraphicView(QWidget *parent)
    : QAbstractScrollArea(parent), m_mapPainter(std::make_shared<TWCanvasMapPainter>()),
      m_router([this] {
          QList<TWResponder *> chain;
          if (m_editorResponder)
              chain.append(m_editorResponder);
          chain.append(this);
          if (m_document && m_document->responder())
              chain.append(m_document->responder());
          return chain;
      })
{
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The pointer changes over links in labels without a button held.
    viewport()->setMouseTracking(true);
    m_toolTips = std::make_unique<TWCanvasToolTips>();
    viewport()->setAcceptDrops(true);
    // Single-shot so that restarting it in deferWhileTyping pushes the one pending commit back
    // instead of queueing another.
    m_commitTimer.setSingleShot(true);
    connect(&m_commitTimer, &QTimer::timeout, this, &TWGraphicView::changeTextFromStoredDict);
    // A zero-interval single shot fires once control returns to the event loop, so all the edits
    // made in one pass share one layout run.
    m_layoutTimer.setSingleShot(true);
    m_layoutTimer.setInterval(0);
    connect(&m_layoutTimer, &QTimer::timeout, this, &TWGraphicView::performPendingLayout);
    connect(&m_autoscrollTimer, &QTimer::timeout, this, &TWGraphicView::autoscrollTick);
    // Pictures drawn as placeholders while they rendered.
    connect(&PictureEvents::shared(), &PictureEvents::picturesReady, viewport(),
            qOverload<>(&QWidget::update));
    observeNotifications();
}

TWGraphicView::~TWGraphicView()
{
    // The observation tokens are released before the undo groups below are closed.
    m_observers.clear();
    // A drag or a layout pass cut short still closes its undo group.
    if (m_tracker) {
        m_tracker.reset();
        if (UndoManager *undo = m_document ? m_document->undoManager() : nullptr)
            undo->endUndoGrouping();
    }
    if (m_layoutGroupOpen) {
        if (UndoManager *undo = m_document ? m_document->undoManager() : nullptr)
            undo->endUndoGrouping();
    }
}

// --- the document ---

void TWGraphicView::setDocument(TWCanvasHost *document)
{
    // Setting the same document again does nothing, not even the pending layout.
    if (document == m_document)
        return;
    // What the old document's edits left pending is laid out in it.
    performPendingLayout();
    // The old undo manager's signals no longer reach this canvas.
    for (const QMetaObject::Connection &connection : std::as_const(m_undoConnections))
        disconnect(connection);
    m_undoConnections.clear();
    m_document = document;
    // The moved branches belong to the old document's map; the shown geometry is reset so nothing
    // of the old document counts as already drawn.
    m_branchesThatHaveMoved.clear();
    m_movedBranchSet.clear();
    m_shownGeometry = {};
    // A step put back may have changed anything of the map, its extent too.
    if (UndoManager *undo = m_document ? m_document->undoManager() : nullptr) {
        // A step put back may have taken selected graphics away: what the
        // palettes and commands then act on is only what the map holds.
        const auto keepSelectionInMaps = [this] {
            if (const TWMapsDoc *document = mapsDoc())
                for (const std::shared_ptr<TWMap> &m : document->maps())
                    m->deselectGraphicsNotInMap();
        };
        // Qt calls slots in connection order, so on each undo or redo the selection is trimmed
        // before mapGeometryDidChange runs.
        m_undoConnections << connect(undo, &UndoManager::didUndo, this, keepSelectionInMaps)
                          << connect(undo, &UndoManager::didRedo, this, keepSelectionInMaps)
                          << connect(undo, &UndoManager::didUndo, this,
                                     &TWGraphicView::mapGeometryDidChange)
                          << connect(undo, &UndoManager::didRedo, this,
                                     &TWGraphicView::mapGeometryDidChange);
    }
    // Called even when the new document is null.
    mapGeometryDidChange();
}

TWMapsDoc *TWGraphicView::mapsDoc() const
{
    return m_document ? m_document->mapsDocument() : nullptr;
}

TWMap *TWGraphicView::map() const
{
    const TWMapsDoc *document = mapsDoc();
    return document ? document->currentMap().get() : nullptr;
}

void TWGraphicView::setMapPainter(std::shared_ptr<TWMapPainter> painter)
{
    // A null painter falls back to a fresh simple painter, so m_mapPainter is never null and
    // mapPainter() may dereference it.
    m_mapPainter = painter ? std::move(painter) : std::make_shared<TWCanvasMapPainter>();
    updateViewport(viewport()->rect());
}

void TWGraphicView::setEditingTextArea(std::shared_ptr<TWTextArea> textArea)
{
    m_editingTextArea = std::move(textArea);
}

void TWGraphicView::setStoredTextCommitter(std::function<void()> committer)
{
    m_storedTextCommitter = std::move(committer);
}

void TWGraphicView::setSnapLines(QList<std::shared_ptr<TWSnapLine>> lines)
{
    m_snapLines = std::move(lines);
}

void TWGraphicView::setResizingGraphic(const std::shared_ptr<TWGraphic> &graphic)
{
    m_resizingGraphic = graphic;
    // A new resizing graphic starts unflipped; only ResizedGraphicFlippedNotification sent by that
    // same graphic sets the flag.
    m_resizedGraphicFlipped = false;
}

// --- redraw ---

Rect TWGraphicView::pendingArea() const
{
    // The union when both are set, otherwise whichever one is set, or an empty Rect when neither
    // is.
    if (!isZero(m_displayRect) && !isZero(m_extraRedrawRect))
        return TWUnionRect(m_displayRect, m_extraRedrawRect);
    return isZero(m_displayRect) ? m_extraRedrawRect : m_displayRect;
}

void TWGraphicView::setNeedsDisplayInRect(Rect rect)
{
    // Example: (10.7, 20.2, 5.9, 3.4) becomes (6, 16, 13, 11), since 10 - 4 = 6, 20 - 4 = 16, 5 +
    // 8 = 13 and 3 + 8 = 11.
    Rect grown(std::trunc(rect.x()) - 4, std::trunc(rect.y()) - 4, std::trunc(rect.width()) + 8,
               std::trunc(rect.height()) + 8);
    // Whatever was pending is absorbed into this mark and then cleared, so the delayed and
    // deferred areas go out with it and are not marked a second time.
    const Rect pending = pendingArea();
    if (!isZero(pending))
        grown = TWUnionRect(grown, pending);
    m_displayRect = Rect();
    m_extraRedrawRect = Rect();
    // While a batch is open, no navigator notice, signal or viewport update happens here;
    // flushBatchedMarks does all three for each merged mark.
    if (m_markBatchDepth > 0) {
        batchMark(grown);
        return;
    }
    postNavigatorUpdate(grown);
    emit displayMarked(grown);
    // Converted to viewport pixels and rounded outward to whole pixels.
    updateViewport(viewportRectFromMap(grown).toAlignedRect());
}

void TWGraphicView::updateViewport(const QRect &area)
{
    // Clipped as the paint will be, so that the paint is seen to cover it.
    m_unpaintedArea = m_unpaintedArea.united(area.intersected(viewport()->rect()));
    viewport()->update(area);
}

void TWGraphicView::beginMarkBatch()
{
    ++m_markBatchDepth;
}

void TWGraphicView::endMarkBatch()
{
    // A surplus end at depth 0 is ignored; only closing the outermost batch flushes the marks.
    if (m_markBatchDepth > 0 && --m_markBatchDepth == 0)
        flushBatchedMarks();
}

void TWGraphicView::batchMark(Rect rect)
{
    // A dragged subtree marks each of its graphics where it was and where it
    // is; overlapping marks merge, and past a few the new one joins the mark
    // it grows least, so the viewport gets a handful of rectangles.
    constexpr qsizetype MostMarks = 8;
    // A mark that already contains the rectangle swallows it. Otherwise the first mark it touches
    // is taken out and merged with it. Example: marks A (0,0,10,10) and B (20,0,10,10) with a new
    // (8,0,14,5): it touches A, giving (0,0,22,10), which reaches B, giving (0,0,30,10).
    for (qsizetype i = 0; i < m_batchedMarks.size(); ++i) {
        if (m_batchedMarks.at(i).contains(rect))
            return;
        if (!m_batchedMarks.at(i).intersects(rect))
            continue;
        Rect merged = m_batchedMarks.takeAt(i).united(rect);
        // The grown mark may now reach others.
        for (qsizetype j = m_batchedMarks.size() - 1; j >= 0; --j) {
            if (m_batchedMarks.at(j).intersects(merged))
                merged = merged.united(m_batchedMarks.takeAt(j));
        }
        // The merged mark goes to the end of the list and the search stops there.
        m_batchedMarks.append(merged);
        return;
    }
    // A rectangle that touches no mark gets its own mark while fewer than eight exist.
    if (m_batchedMarks.size() < MostMarks) {
        m_batchedMarks.append(rect);
        return;
    }
    // The list is full, so the rectangle joins the mark whose area grows least; because the
    // comparison is strict, a tie goes to the lowest index.
    const auto area = [](const Rect &r) { return double(r.width()) * double(r.height()); };
    qsizetype best = 0;
    double leastGrowth = 0;
    for (qsizetype i = 0; i < m_batchedMarks.size(); ++i) {
        const Rect &mark = m_batchedMarks.at(i);
        const double growth = area(mark.united(rect)) - area(mark);
        if (i == 0 || growth < leastGrowth) {
            best = i;
            leastGrowth = growth;
        }
    }
    const Rect merged = m_batchedMarks.takeAt(best).united(rect);
    // The merged mark is passed through again because it may now overlap other marks; with one
    // mark removed there is room for it, so the recursion ends.
    batchMark(merged);
}

void TWGraphicView::flushBatchedMarks()
{
    if (m_batchedMarks.isEmpty())
        return;
    // The list is emptied before the loop, so a mark made while the loop runs goes into a fresh
    // list instead of the one being walked.
    const QList<Rect> marks = std::exchange(m_batchedMarks, {});
    for (const Rect &mark : marks) {
        postNavigatorUpdate(mark);
        emit displayMarked(mark);
        updateViewport(viewportRectFromMap(mark).toAlignedRect());
    }
}

void TWGraphicView::setNeedsDelayedDisplayInRect(Rect rect)
{
    // While a delayed rectangle is pending, a new one only grows it; when none is pending, it is
    // marked at once through reallyDisplay.
    if (!isZero(m_displayRect)) {
        m_displayRect = TWUnionRect(m_displayRect, rect);
        return;
    }
    m_displayRect = rect;
    reallyDisplay();
}

void TWGraphicView::reallyDisplay()
{
    // With nothing pending, nothing is marked, so an empty Rect is never grown into a real mark.
    if (isZero(m_displayRect) && isZero(m_extraRedrawRect))
        return;
    const Rect pending = pendingArea();
    // Cleared first because setNeedsDisplayInRect calls pendingArea itself and would otherwise
    // unite the same area in again.
    m_displayRect = Rect();
    m_extraRedrawRect = Rect();
    setNeedsDisplayInRect(pending);
}

void TWGraphicView::invalidateGraphic(TWGraphic &graphic)
{
    setNeedsDisplayInRect(graphic.drawingBounds());
}

void TWGraphicView::immediatelyRedrawGraphic(TWGraphic &graphic)
{
    setNeedsDisplayInRect(graphic.drawingBounds());
    // Marks the graphic and then paints it synchronously instead of waiting for the event loop.
    displayIfNeeded();
}

void TWGraphicView::displayIfNeeded()
{
    // Batched marks must reach m_unpaintedArea first, or the repaint would miss them;
    // QWidget::repaint paints before returning.
    flushBatchedMarks();
    // Only the marked area: a dragged branch need not repaint the whole view.
    if (!m_unpaintedArea.isEmpty())
        viewport()->repaint(m_unpaintedArea);
}

void TWGraphicView::deferWhileTyping(Rect rect, bool cancelEarlier)
{
    // Deferred areas accumulate here until reallyDisplay sends them out after the commit.
    m_extraRedrawRect = isZero(m_extraRedrawRect) ? rect : TWUnionRect(m_extraRedrawRect, rect);
    // m_redrawTime is in seconds; for example, 0.08 becomes 80 ms.
    const int ms = int(std::lround(m_redrawTime * 1000));
    if (cancelEarlier) {
        // Restarting moves the single commit to ms after the latest call, so a burst of keystrokes
        // commits once.
        m_commitTimer.start(ms);
    } else {
        // Added to whatever commit is already scheduled.
        QTimer::singleShot(ms, this, &TWGraphicView::changeTextFromStoredDict);
    }
}

void TWGraphicView::changeTextFromStoredDict()
{
    QElapsedTimer clock;
    clock.start();
    if (m_storedTextCommitter)
        m_storedTextCommitter();
    // The order matters: first the typed text goes into the model, then the branches it moved are
    // laid out, then the pending areas are marked, and finally everything is painted now.
    performPendingLayout();
    reallyDisplay();
    displayIfNeeded();
    // Typing batches its redraws only while committing is slow.
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    // The measured time covers commit, layout and paint. For example, 0.03 s gives 0 (no deferral
    // next time), 0.07 s gives 0.07, and 0.3 s is capped at 0.1.
    m_redrawTime = seconds < 0.05 ? 0 : std::min(seconds, 0.1);
}

void TWGraphicView::postNavigatorUpdate(std::optional<Rect> area) const
{
    // Without a document there is no navigator to notify.
    if (!m_document)
        return;
    QVariantMap details;
    if (area)
        details.insert(NavigatorAreaKey, area->toQt());
    else
        details.insert(NavigatorScrolledKey, true);
    NotificationCenter::defaultCenter().post(NavigatorNeedsUpdateNotification,
                                             m_document->documentObject(), details);
}

void TWGraphicView::postPrintCanvasUpdate() const
{
    TWMapsDoc *document = mapsDoc();
    // Sent with the maps document, or with an empty object when there is none.
    NotificationCenter::defaultCenter().post(
        TWMap::PrintCanvasControllerNeedsUpdateWhenIdleNotification,
        document ? NotificationObject(document->shared_from_this()) : NotificationObject());
}

// --- notifications ---

bool TWGraphicView::isShownMap(const NotificationObject &object) const
{
    // Compared by identity with the shown map; false when no map is shown.
    const TWMap *shown = map();
    return shown && object.identity() == shown;
}

void TWGraphicView::observeNotifications()
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // A null object means each name is observed from any sender; the handlers below do the
    // filtering.
    auto on = [&](const QString &name, std::function<void(const Notification &)> handler) {
        m_observers.push_back(center.observe(name, nullptr, std::move(handler)));
    };
    // Gives null for a graphic of any map other than the one shown, so those notifications are
    // ignored.
    auto graphicOfShownMap = [this](const Notification &n) -> std::shared_ptr<TWGraphic> {
        const auto graphic = n.sender.lock<TWGraphic>();
        const TWMap *shown = map();
        return graphic && shown && graphic->map() == shown ? graphic : nullptr;
    };

    on(TWMap::GraphicAddedToSelectedGraphicsNotification, [=, this](const Notification &n) {
        const auto graphic = graphicOfShownMap(n);
        if (!graphic || !graphic->branch())
            return;
        TWMapBranch::GraphicList graphics;
        graphic->branch()->graphicsForThisBranchOnlyIntoArray(graphics, false, true, false);
        for (const std::shared_ptr<TWGraphic> &g : std::as_const(graphics))
            setNeedsDelayedDisplayInRect(g->drawingBounds());
        // The icons step aside from the handles a selection shows: their
        // whole row, wherever they stood.
        TWMapBranch &branch = *graphic->branch();
        // The whole row, from the first slot to the last, is grown by 4 points on each side
        // horizontally and by 1 point vertically.
        if (const int icons = branch.suffixIcons().count(); icons > 0)
            setNeedsDelayedDisplayInRect(
                TWUnionRect(TWBranchIndicators::boundsOfSlot(branch, 0),
                            TWBranchIndicators::boundsOfSlot(branch, icons - 1))
                    .insetBy(-4, -1));
    });
    // The old bounds are marked at once when the change is announced, and the new bounds are
    // marked on completion, so both the old and the new position get redrawn.
    on(TWGraphic::GraphicWillChangeBoundsNotification, [=, this](const Notification &n) {
        if (const auto graphic = graphicOfShownMap(n))
            setNeedsDisplayInRect(graphic->drawingBounds());
    });
    on(TWGraphic::GraphicDidChangeBoundsNotification, [=, this](const Notification &n) {
        if (const auto graphic = graphicOfShownMap(n))
            setNeedsDelayedDisplayInRect(graphic->drawingBounds());
    });
    on(TWMap::RedrawInRectNotification,
       [this](const Notification &n) { redrawInRectNotification(n); });
    on(TWMap::DelayedRedrawInRectNotification,
       [this](const Notification &n) { delayedRedrawInRectNotification(n); });
    on(TWGraphic::GraphicNeedsRedrawNotification,
       [this](const Notification &n) { graphicNeedsRedrawNotification(n); });
    on(TWGraphic::BranchDidResizeNotification, [this](const Notification &n) {
        // The branch comes from the BranchKey detail when present, else from the sender.
        auto branch = n.userInfo.value(TWGraphic::BranchKey).value<std::shared_ptr<TWMapBranch>>();
        if (!branch)
            branch = n.sender.lock<TWMapBranch>();
        // Only the shown map is laid out here; another canvas shows the others.
        if (branch && branch->map() == map())
            addMovedBranch(branch);
    });
    on(FlushPendingRedrawsNotification,
       [this](const Notification &) { flushPendingRedrawsNotification(); });
    on(TWMap::TemporaryLinkLineUpdatedNotification,
       [this](const Notification &n) { drawTempLinkLine(n); });
    on(TWMap::TemporaryLinkLineRemovedNotification,
       [this](const Notification &n) { eraseTempLinkLine(n); });
    on(ResizedGraphicFlippedNotification, [this](const Notification &n) {
        const auto resizing = m_resizingGraphic.lock();
        // Only the graphic that setResizingGraphic recorded, and only while it is still alive,
        // sets the flag.
        if (resizing && n.sender.identity() == resizing.get())
            m_resizedGraphicFlipped = true;
    });
}

void TWGraphicView::redrawInRectNotification(const Notification &n)
{
    // The map is named by the MapKey detail; a notification for any other map is dropped.
    if (!isShownMap(n.userInfo.value(TWMap::MapKey).value<NotificationObject>()))
        return;
    const std::optional<Rect> rect = rectOf(n);
    if (!rect)
        return;
    // While a text is being edited and redraws are being deferred, the rectangle waits and pushes
    // the pending commit back.
    if (m_editingTextArea && m_redrawTime > 0)
        deferWhileTyping(*rect, true);
    else
        setNeedsDisplayInRect(*rect);
}

void TWGraphicView::delayedRedrawInRectNotification(const Notification &n)
{
    if (!isShownMap(n.userInfo.value(TWMap::MapKey).value<NotificationObject>()))
        return;
    if (const std::optional<Rect> rect = rectOf(n))
        setNeedsDelayedDisplayInRect(*rect);
}

void TWGraphicView::graphicNeedsRedrawNotification(const Notification &n)
{
    // Any document's graphic: a graphic shown in two canvases redraws in both.
    const auto graphic = n.sender.lock<TWGraphic>();
    if (!graphic)
        return;
    // Passing false adds a commit of its own instead of restarting the shared commit timer.
    if (m_editingTextArea && m_redrawTime > 0)
        deferWhileTyping(graphic->drawingBounds(), false);
    else
        setNeedsDisplayInRect(graphic->drawingBounds());
}

void TWGraphicView::flushPendingRedrawsNotification()
{
    // setNeedsDisplayInRect unites and clears the pending areas itself; the paint below runs even
    // when nothing was pending.
    const Rect pending = pendingArea();
    if (!isZero(pending))
        setNeedsDisplayInRect(pending);
    displayIfNeeded();
}

// --- layout after edits ---

void TWGraphicView::addMovedBranch(const std::shared_ptr<TWMapBranch> &branch)
{
    // Each branch is queued only once per pass; null branches are ignored, as are moves made while
    // a layout is running.
    if (!branch || m_movedBranchSet.contains(branch.get()) || m_inLayout)
        return;
    UndoManager *undo = m_document ? m_document->undoManager() : nullptr;
    // Undo and redo put every branch back where it was.
    if (undo && (undo->isUndoing() || undo->isRedoing()))
        return;
    m_branchesThatHaveMoved.append(branch);
    m_movedBranchSet.insert(branch.get());
    schedulePendingLayout();
}

void TWGraphicView::schedulePendingLayout()
{
    UndoManager *undo = m_document ? m_document->undoManager() : nullptr;
    // The layout belongs to the edit's undo step: the step stays open until it ran.
    if (undo && !m_layoutGroupOpen && undo->isUndoRegistrationEnabled()) {
        undo->beginUndoGrouping();
        m_layoutGroupOpen = true;
    }
    // A timer that is already running is not restarted, so later edits join the same pass.
    if (!m_layoutTimer.isActive())
        m_layoutTimer.start();
}

void TWGraphicView::performPendingLayout()
{
    // A direct call (from setDocument, or before saving) does the timer's work, so the timer is
    // stopped and does not run the pass a second time.
    m_layoutTimer.stop();
    if (!m_branchesThatHaveMoved.isEmpty()) {
        // A layout moves many graphics, so their marks are merged and go out together when the
        // batch closes.
        beginMarkBatch();
        // Moves made by the layout itself do not ask for another pass.
        m_inLayout = true;
        const QList<std::shared_ptr<TWMapBranch>> moved = m_branchesThatHaveMoved;
        if (const std::shared_ptr<TWMap> m = mapsDoc() ? mapsDoc()->currentMap() : nullptr) {
            // In every layout assistance mode except 3, the children of each covering branch's
            // parent, and of the branch itself, are re-sorted by position; a root branch without a
            // parent is skipped.
            if (m->layoutAssistanceMode() != 3) {
                // The moved subtrees and their parents: the siblings' own
                // subtrees kept their order, however large they are.
                for (const auto &branch :
                     TWMapUtilities::minimumBranchCoverFromBranchesInArray(moved)) {
                    if (TWMapBranch *parent = branch->parent()) {
                        parent->reSortChildrenByPositionRecursively(false);
                        branch->reSortChildrenByPositionRecursively(true);
                    }
                }
            }
            if (m->outlineNumbersNeedUpdating())
                m->updateOutlineNumbers();
            m->autoArangeWithMovedBranches(moved);
        }
        // The queue and the guard are reset even when no map is current, so later moves can be
        // queued again.
        m_branchesThatHaveMoved.clear();
        m_movedBranchSet.clear();
        m_inLayout = false;
        endMarkBatch();
    }
    // The grouping is closed through the current document's undo manager, even if that manager has
    // meanwhile gone away.
    if (m_layoutGroupOpen) {
        m_layoutGroupOpen = false;
        if (UndoManager *undo = m_document ? m_document->undoManager() : nullptr)
            undo->endUndoGrouping();
    }
}
