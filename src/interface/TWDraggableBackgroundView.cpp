/*
 * Moves the window when the background is dragged with the left button. A press first offers the
 * drag to WindowDrag::handToCompositor, and only when that declines does the view track the drag
 * itself. Each move shifts the window by the pointer's change in global position, then clamps the
 * window to the screen's available area vertically. Release ends the tracking.
 */
#include "interface/TWDraggableBackgroundView.h"

#include "interface/WindowDrag.h"

#include <QMouseEvent>
#include <QScreen>

void TWDraggableBackgroundView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (WindowDrag::handToCompositor(window()))
        return;
    m_dragging = true;
    m_lastLocation = event->globalPosition().toPoint();
}

void TWDraggableBackgroundView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return QWidget::mouseMoveEvent(event);
    const QPoint location = event->globalPosition().toPoint();
    QWidget *win = window();
    // The step since the last event, not since the press, so the clamps below never build up an
    // offset between pointer and window.
    QPoint origin = win->pos() + (location - m_lastLocation);
    m_lastLocation = location;
    if (QScreen *screen = win->screen()) {
        const QRect visible = screen->availableGeometry();
        const int height = win->frameGeometry().height();
        if (origin.y() < visible.y())
            origin.setY(visible.y());
        // Applied after the top check, so a window taller than the available area ends up with its
        // bottom edge at the bottom and its top above the area.
        if (origin.y() + height > visible.y() + visible.height())
            origin.setY(visible.y() + visible.height() - height);
    }
    win->move(origin);
}

void TWDraggableBackgroundView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
