/*
 * Lays out palette bezels as a vertical stack, either in a document window's dock pane or as the
 * content of a floating palette window. It also animates a bezel flipping over to its partner and
 * takes bezel drags and drops. The container holds weak pointers to its bezels. setBezels,
 * addBezel and removeBezel change that list, then removeCurrentBezels and arrange re-parent and
 * place every kept bezel from top to bottom, leaving a gap where a drag would land. A flip swaps
 * the partner into the list at once, draws a TWPaletteFlipView over the slot, and uses the shared
 * scheduler to relayout and delete that view once the transition time has passed. A drop is
 * resolved by palette ID through TWPaletteServices and inserted at the index that prepareDropPoint
 * recorded.
 */
#include "palettes/TWPaletteBezelContainerView.h"

#include "palettes/TWPaletteBezel.h"
#include "palettes/TWPaletteServices.h"
#include "palettes/TWPaletteWindow.h"
#include "platform/NotificationCenter.h"

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QTransform>
#include <cmath>

namespace {

// One scheduler serves every container. It is a function-local static so that setScheduler can
// replace it, and a replacement applies to all containers at once.
TWPaletteBezelContainerView::Scheduler &scheduler()
{
    // By default the work runs once after the delay, rounded to milliseconds (0.37 s becomes 370
    // ms). Because a context object is passed to QTimer, the work is dropped if that object is
    // destroyed before the timer fires.
    static TWPaletteBezelContainerView::Scheduler s = [](double seconds, QObject *context,
                                                         std::function<void()> work) {
        QTimer::singleShot(int(std::lround(seconds * 1000)), context, std::move(work));
    };
    return s;
}

} // namespace

// ---------------------------------------------------------------- flip view

TWPaletteFlipView::TWPaletteFlipView(const QImage &startImage, const QImage &endImage,
                                     double transitionTime, bool reverse, QWidget *parent)
    : QWidget(parent), m_start(startImage), m_end(endImage), m_transitionTime(transitionTime),
      m_reverse(reverse)
{
    // The flip view is only a picture laid over the bezel slot, so clicks pass through to whatever
    // lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The animation drives progress from 0 to 1 with an ease-in-out curve, and every step is fed
    // to setProgress, which repaints.
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setProgress(value.toDouble()); });
}

void TWPaletteFlipView::startRendering()
{
    // The duration is read when rendering starts rather than at construction, converted from
    // seconds to milliseconds (4.0 becomes 4000).
    m_animation.setDuration(int(std::lround(m_transitionTime * 1000)));
    m_animation.start();
}

void TWPaletteFlipView::setProgress(double progress)
{
    // Clamping means a still picture asked for with an out-of-range value draws one of the two end
    // states.
    m_progress = std::clamp(progress, 0.0, 1.0);
    update();
}

void TWPaletteFlipView::paintEvent(QPaintEvent *)
{
    // A card turning about its vertical axis: the old side until it stands
    // edge-on, then the new side coming round.
    const double angle = m_progress * 180.0 * (m_reverse ? -1 : 1);
    // The angle runs from 0 to 180, or from 0 to -180 when reversed. At progress 0.5 the angle is
    // exactly 90, which is not under 90, so the end image is chosen at the edge-on moment.
    const bool firstHalf = std::abs(angle) < 90.0;
    const QImage &image = firstHalf ? m_start : m_end;
    // With no image for the current half, nothing is drawn for that half.
    if (image.isNull())
        return;
    // In the second half the angle is pulled back by 180 so the new side turns from edge-on to
    // flat. For example, 135 becomes -45, -135 becomes 45, and progress 1 gives 180, which becomes
    // 0.
    const double shown = firstHalf ? angle : angle + (angle > 0 ? -180.0 : 180.0);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QTransform turn;
    // The three steps rotate about the widget's centre: move the centre to the origin, turn about
    // the Y axis, then move back.
    turn.translate(width() / 2.0, height() / 2.0);
    turn.rotate(shown, Qt::YAxis);
    turn.translate(-width() / 2.0, -height() / 2.0);
    painter.setTransform(turn);
    // The image is stretched to the whole widget, whatever its own size.
    painter.drawImage(QRectF(0, 0, width(), height()), image);
}

// ---------------------------------------------------------------- container

TWPaletteBezelContainerView::TWPaletteBezelContainerView(QWidget *parent) : QWidget(parent)
{
    // Drops must be accepted for the bezel drag events below to arrive at all.
    setAcceptDrops(true);
}

TWPaletteBezelContainerView::~TWPaletteBezelContainerView()
{
    // The bezels belong to their palette controllers, not to the view.
    for (TWPaletteBezel *bezel : bezels()) {
        // Only bezels still parented here are detached. Otherwise Qt would delete them along with
        // this view; every bezel also loses its back pointer.
        if (bezel->parentWidget() == this)
            bezel->setParent(nullptr);
        bezel->setBezelContainer(nullptr);
    }
}

TWPaletteWindow *TWPaletteBezelContainerView::hostWindow() const
{
    return m_hostWindow;
}

void TWPaletteBezelContainerView::setHostWindow(TWPaletteWindow *window)
{
    m_hostWindow = window;
}

QList<TWPaletteBezel *> TWPaletteBezelContainerView::bezels() const
{
    // Entries whose QPointer went null when their bezel was destroyed are skipped, so callers only
    // ever see live bezels.
    QList<TWPaletteBezel *> list;
    for (const QPointer<TWPaletteBezel> &bezel : m_bezels) {
        if (bezel)
            list.append(bezel);
    }
    return list;
}

void TWPaletteBezelContainerView::setBezels(const QList<TWPaletteBezel *> &list)
{
    // The comparison is against the live list, so handing over the same order again causes no
    // relayout.
    if (list == bezels())
        return;
    m_bezels.clear();
    for (TWPaletteBezel *bezel : list)
        m_bezels.append(bezel);
    // The list is replaced first, so removeCurrentBezels can tell which children stay; arrange
    // then places the kept ones.
    removeCurrentBezels();
    arrange();
}

void TWPaletteBezelContainerView::addBezel(TWPaletteBezel *bezel)
{
    // The new bezel is appended and then goes through setBezels, like every other change to the
    // list.
    QList<TWPaletteBezel *> list = bezels();
    list.append(bezel);
    setBezels(list);
}

void TWPaletteBezelContainerView::removeBezel(TWPaletteBezel *bezel)
{
    if (!bezel)
        return;
    // The back pointer is cleared even when the bezel is not a child of this view, so the removed
    // bezel no longer refers here.
    bezel->setBezelContainer(nullptr);
    QList<TWPaletteBezel *> list = bezels();
    list.removeAll(bezel);
    setBezels(list);
    // An emptied floating container closes its host window, while an emptied dock stays open.
    if (list.isEmpty() && m_floating && m_hostWindow)
        m_hostWindow->close();
}

void TWPaletteBezelContainerView::removeCurrentBezels()
{
    const QList<TWPaletteBezel *> kept = bezels();
    // Only direct children are touched. Each one loses its container pointer, and arrange sets it
    // again for the bezels that stay.
    for (TWPaletteBezel *bezel : findChildren<TWPaletteBezel *>(Qt::FindDirectChildrenOnly)) {
        bezel->setBezelContainer(nullptr);
        // Bezels that stay are placed again by arrange; the others leave.
        if (!kept.contains(bezel)) {
            bezel->hide();
            bezel->setParent(nullptr);
        }
    }
}

void TWPaletteBezelContainerView::arrange()
{
    // arrange resizes this widget and the host window, which triggers resizeEvent; the flag stops
    // that from re-entering arrange.
    if (m_arranging)
        return;
    m_arranging = true;
    const bool hosted = m_floating && m_hostWindow;
    // The window's top-left is read before layout so that the final setGeometry keeps the window's
    // corner where it was.
    const QPoint topLeft = hosted ? m_hostWindow->geometry().topLeft() : QPoint();
    removeCurrentBezels();

    int y = 0;
    // The gap is the drop zone's height, which prepareDropPoint sets to 20.
    const int gap = int(m_dropZoneRect.height());
    for (TWPaletteBezel *bezel : bezels()) {
        if (m_showDropZone) {
            const int top = int(m_dropZoneRect.y());
            // The gap opens before the first bezel whose top lies within one gap of the drop
            // zone's top. For example, with a gap of 20, a zone top of 100 and a bezel at y 90,
            // the test 70 ≤ 100 ≤ 110 holds, so that bezel moves down to 110.
            if (y - gap <= top && top <= y + gap)
                y += gap;
        }
        if (bezel->parentWidget() != this)
            bezel->setParent(this);
        // In a dock the bezels take the pane's width.
        if (!m_floating && width() > 0 && bezel->width() != width())
            bezel->resize(width(), bezel->height());
        bezel->move(0, y);
        bezel->setBezelContainer(this);
        bezel->show();
        // Whenever a host window is set, each following bezel moves up by the shadow width plus
        // half the border width, so neighbours overlap.
        y += bezel->height();
        // Floating bezels overlap by their shadow.
        if (m_hostWindow)
            y -= int(bezel->shadowWidth()) + int(bezel->borderWidth()) / 2;
    }
    // The stack height is the final y plus 3. For example, two bezels of height 100 with an
    // overlap of 5 give y = 95, then 190, and a height of 193.
    m_stackHeight = y + 3;
    // In a scroll area the dock may be taller than its stack, never shorter.
    if (!m_floating)
        setMinimumHeight(m_stackHeight);
    // This resize reaches resizeEvent while the guard is still set, so it does not cause a second
    // layout.
    resize(width(), m_stackHeight);
    if (hosted)
        m_hostWindow->setGeometry(topLeft.x(), topLeft.y(), width(), m_stackHeight);
    // Reparenting and showing bezels can stack them above a running flip, so the flip view is
    // raised again.
    if (m_flipView)
        m_flipView->raise();
    // The set of children may have changed, so the Tab order is rebuilt.
    orderKeyboardWalk();
    update();
    m_arranging = false;
}

void TWPaletteBezelContainerView::setKeyboardWalkBefore(QWidget *next)
{
    // The target is held as a QPointer, so once it is destroyed orderKeyboardWalk returns early.
    m_walkBefore = next;
    orderKeyboardWalk();
}

// A bezel that leaves the dock and comes back joins the end of its window's
// walk, after the map that keeps Tab for itself: put back in place, each
// bezel's controls in the order they had.
void TWPaletteBezelContainerView::orderKeyboardWalk()
{
    QWidget *top = window();
    // The walk is only ordered when the target is in the same top-level window and this view is
    // not itself that window.
    if (!m_walkBefore || m_walkBefore->window() != top || top == this)
        return;
    const QList<TWPaletteBezel *> stack = bezels();
    QList<QList<QWidget *>> controls(stack.size());
    // One pass over the window's focus chain collects every focusable descendant, grouped under
    // the stack bezel it sits in and kept in its current chain order.
    for (QWidget *w = top->nextInFocusChain(); w != top; w = w->nextInFocusChain()) {
        if (w == this || w->focusPolicy() == Qt::NoFocus || !isAncestorOf(w))
            continue;
        QWidget *bezel = w;
        // The loop climbs to the direct child of this view, which is the bezel that holds the
        // control.
        while (bezel->parentWidget() != this)
            bezel = bezel->parentWidget();
        // A bezel is not listed among its own controls because it is chained first below. Widgets
        // under a child that is not in the stack are ignored.
        if (const qsizetype at = stack.indexOf(bezel); at >= 0 && w != bezel)
            controls[at].append(w);
    }
    // The control the walk reaches just before the palettes.
    QWidget *previous = m_walkBefore->previousInFocusChain();
    while (previous != m_walkBefore &&
           (previous->focusPolicy() == Qt::NoFocus || isAncestorOf(previous)))
        previous = previous->previousInFocusChain();
    // If the search comes all the way round to the target, there is nothing to attach after, and
    // the order is left as it is.
    if (previous == m_walkBefore)
        return;
    for (qsizetype i = 0; i < stack.size(); ++i)
        for (QWidget *w : QList<QWidget *>{stack.at(i)} + controls.at(i)) {
            // Each bezel and then its controls are chained after previous. previous advances only
            // past focusable widgets, so unfocusable ones are linked in without becoming anchors.
            QWidget::setTabOrder(previous, w);
            if (w->focusPolicy() != Qt::NoFocus)
                previous = w;
        }
}

void TWPaletteBezelContainerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Outside of arrange, a resize (such as a dock pane widening) lays the stack out again so
    // docked bezels take the new width.
    if (!m_arranging)
        arrange();
}

// ---------------------------------------------------------------- flip

void TWPaletteBezelContainerView::setScheduler(Scheduler s)
{
    // This replaces the scheduler for every container, not just this one.
    scheduler() = std::move(s);
}

void TWPaletteBezelContainerView::flipBezel(TWPaletteBezel *bezel)
{
    // Holding Shift at the moment of the call picks the slow duration (4.0 s instead of 0.37 s).
    const bool slow = QGuiApplication::keyboardModifiers() & Qt::ShiftModifier;
    flipBezel(bezel, slow);
}

void TWPaletteBezelContainerView::flipBezel(TWPaletteBezel *bezel, bool slow)
{
    // Only a bezel in this container that has a partner can flip; anything else is ignored.
    const int index = bezels().indexOf(bezel);
    if (index < 0)
        return;
    TWPaletteBezel *partner = bezel->partner();
    if (!partner)
        return;
    // The outgoing side's picture is refreshed before it hides, because that picture is the flip's
    // start image.
    bezel->updatePreviewImage();
    // Both sides record whether the alternate side is now showing, which is true when the incoming
    // partner is not the main bezel.
    const bool showingAlternate = !partner->isMainBezel();
    bezel->setDisplayingAlternateBezel(showingAlternate);
    partner->setDisplayingAlternateBezel(showingAlternate);
    const double duration = flipDuration(slow);

    // The partner takes the bezel's place; its own height where it has a palette.
    QRect frame = bezel->geometry();
    // The partner takes the bezel's frame with a new height: its collapsed height if collapsed,
    // else its minimum height rounded up if it has a palette, else the bezel's own height.
    if (partner->isCollapsed())
        frame.setHeight(int(partner->collapsedHeight()));
    else if (partner->palette())
        frame.setHeight(int(std::ceil(partner->minimumSize().height)));
    partner->setGeometry(frame);
    partner->placePalette();

    // The flip runs in reverse when the outgoing bezel is not the main one. The end image is the
    // partner's freshly updated preview.
    auto *view = new TWPaletteFlipView(bezel->previewImage(), partner->updatePreviewImage(),
                                       duration, !bezel->isMainBezel(), this);
    // The view covers the outgoing bezel's frame, not the partner's new one.
    view->setGeometry(bezel->geometry());
    view->show();
    view->raise();
    // The view is remembered so that arrange keeps it on top until it is deleted.
    m_flipView = view;

    // The outgoing bezel leaves at once. The partner is only put in the list here; it is parented
    // and shown by the arrange that the scheduler runs later.
    bezel->hide();
    bezel->setParent(nullptr);
    m_bezels.removeAt(index);
    bezel->setBezelContainer(nullptr);
    partner->setBezelContainer(this);
    m_bezels.insert(index, partner);

    const QPointer<TWPaletteBezel> shownPartner(partner);
    const QPointer<TWPaletteFlipView> shownView(view);
    // After the transition, the stack is laid out only if the partner still exists and is still in
    // this container, since it may have been removed or flipped again meanwhile.
    scheduler()(duration, this, [this, shownPartner] {
        if (shownPartner && m_bezels.contains(shownPartner))
            arrange();
    });
    view->startRendering();
    // The view is deleted after the same delay. m_flipView is cleared only if it still points at
    // this view (or is already null), so a newer flip's view is kept.
    scheduler()(duration, this, [this, shownView] {
        if (shownView)
            delete shownView.data();
        if (m_flipView == nullptr || m_flipView == shownView)
            m_flipView = nullptr;
    });
}

// ---------------------------------------------------------------- drop point

void TWPaletteBezelContainerView::prepareDropPoint(QPointF point)
{
    // The first visible child bezel whose frame contains the point decides the drop. A point over
    // no bezel leaves the previous drop state untouched.
    const QList<TWPaletteBezel *> list = bezels();
    for (int i = 0; i < list.size(); ++i) {
        TWPaletteBezel *bezel = list[i];
        if (bezel->parentWidget() != this || bezel->isHidden())
            continue;
        const Rect frame = Rect::fromQt(QRectF(bezel->geometry()));
        // The bounds are half-open, so a point exactly on a bezel's bottom edge belongs to the
        // bezel below it.
        const bool inside = point.x() >= frame.minX() && point.x() < frame.maxX() &&
                            point.y() >= frame.minY() && point.y() < frame.maxY();
        if (!inside)
            continue;
        // Over a bezel the gap opens beneath it; only its very top edge puts it before.
        if (point.y() > frame.minY()) {
            // Anywhere below the top edge places the drop after this bezel. For example, for a
            // frame from 0 to 100, y 40 puts the zone at 100 with index i+1, while y 0 gives index
            // i.
            m_dropZoneRect = {frame.x(), frame.maxY(), frame.width(), 20};
            m_showDropZone = true;
            arrange();
            m_dropIndex = i + 1;
        } else {
            m_dropZoneRect = {frame.x(), frame.y(), frame.width(), 20};
            m_dropIndex = i;
            m_showDropZone = true;
            arrange();
        }
        return;
    }
}

void TWPaletteBezelContainerView::hideDropPoint()
{
    // The zone is reset and the stack is laid out again, which closes the gap.
    m_showDropZone = false;
    m_dropZoneRect = {};
    arrange();
}

bool TWPaletteBezelContainerView::offersBezel(const QMimeData *data)
{
    // Null data and data without the bezel pasteboard type are refused.
    return data && data->hasFormat(TWPaletteBezel::PasteboardType);
}

Qt::DropAction TWPaletteBezelContainerView::dragOperation(const QMimeData *data, QPointF point)
{
    if (!offersBezel(data))
        return Qt::IgnoreAction;
    // Every accepted drag event moves the gap to follow the pointer.
    prepareDropPoint(point);
    return Qt::MoveAction;
}

void TWPaletteBezelContainerView::dragEnterEvent(QDragEnterEvent *event)
{
    // Refused data is ignored; anything else is accepted as a move.
    if (dragOperation(event->mimeData(), event->position()) == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TWPaletteBezelContainerView::dragMoveEvent(QDragMoveEvent *event)
{
    if (dragOperation(event->mimeData(), event->position()) == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void TWPaletteBezelContainerView::dragLeaveEvent(QDragLeaveEvent *event)
{
    // The gap closes when the drag leaves the view.
    hideDropPoint();
    event->accept();
}

void TWPaletteBezelContainerView::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    // The drop point is recomputed at the drop position, so m_dropIndex matches where the bezel
    // was released.
    if (dragOperation(data, event->position()) == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    hideDropPoint();
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The pasteboard payload is the palette ID as UTF-8.
    const QString paletteID = QString::fromUtf8(data->data(TWPaletteBezel::PasteboardType));
    if (m_floating)
        concludeFloatingDragOperation(paletteID);
    else
        concludeDockedDragOperation(paletteID);
    // Both conclude methods insert into the list without laying it out, so this second call's
    // arrange is what places the dropped bezel.
    hideDropPoint();
}

void TWPaletteBezelContainerView::concludeDockedDragOperation(const QString &paletteID)
{
    TWPaletteServices *services = TWPaletteServices::instance();
    // Without the services instance, the drop does nothing.
    if (!services)
        return;
    // A palette that is currently floating is first taken out of its floating container, which may
    // close that window if it becomes empty.
    if (TWPaletteBezel *floatingBezel = services->floatingBezel(paletteID)) {
        if (TWPaletteBezelContainerView *holder = floatingBezel->bezelContainer())
            holder->removeBezel(floatingBezel);
    }
    // The docked bezel is the one for this view's window.
    TWPaletteBezel *bezel = services->dockedBezel(window(), paletteID);
    if (!bezel)
        return;

    int index = m_dropIndex;
    const int existing = bezels().indexOf(bezel);
    // If the bezel is already here it is taken out first, and a drop point below its old place
    // shifts up by one. For example, with the bezel at 1 and a drop index of 3, it ends up at 2.
    if (existing >= 0) {
        m_bezels.removeAll(bezel);
        if (existing < index)
            --index;
    }
    index = std::clamp(index, 0, int(m_bezels.size()));
    m_bezels.insert(index, bezel);
    bezel->setBezelContainer(this);
    // The ID of the bezel above the new place, or a null string when the bezel lands at the top.
    const QString previous =
        index > 0 && m_bezels[index - 1] ? m_bezels[index - 1]->paletteID() : QString();

    // The saved dock order moves the ID to just after the palette above it, to the front when it
    // is at the top, or to the end when that neighbour is not in the saved order.
    QStringList order = TWPaletteServices::paletteDockOrder();
    order.removeAll(paletteID);
    if (previous.isNull()) {
        order.prepend(paletteID);
    } else {
        const int at = order.indexOf(previous);
        if (at < 0)
            order.append(paletteID);
        else
            order.insert(at + 1, paletteID);
    }
    TWPaletteServices::setPaletteDockOrder(order);
}

void TWPaletteBezelContainerView::concludeFloatingDragOperation(const QString &paletteID)
{
    TWPaletteServices *services = TWPaletteServices::instance();
    TWPaletteBezel *bezel = services ? services->floatingBezel(paletteID) : nullptr;
    if (!bezel)
        return;
    int index = m_dropIndex;
    const int existing = bezels().indexOf(bezel);
    if (existing >= 0) {
        // Dropping a bezel back onto its own slot changes nothing and posts no notification.
        if (index == existing)
            return;
        if (existing < index)
            --index;
        // Moving within this window: it never counts as emptied meanwhile.
        m_bezels.removeAll(bezel);
    } else if (TWPaletteBezelContainerView *holder = bezel->bezelContainer()) {
        // A bezel coming from another container leaves it first, which may close that window if it
        // becomes empty.
        holder->removeBezel(bezel);
    }
    index = std::clamp(index, 0, int(m_bezels.size()));
    m_bezels.insert(index, bezel);
    bezel->setBezelContainer(this);
    // Every floating drop that changes the list posts the opened notification with the palette ID.
    NotificationCenter::defaultCenter().post(TWPaletteServices::FloatingPaletteOpenedNotification,
                                             nullptr,
                                             {{TWPaletteServices::PaletteIDKey, paletteID}});
}
