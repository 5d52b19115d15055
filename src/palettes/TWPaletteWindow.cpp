/*
 * A frameless tool window that floats one bezel container sized to the window's content rect.
 * Mouse press, drag and release drive beginMove, moveTo and endMove. Moving and merging happen
 * only where the program may place windows. When a press is handed to the compositor, no grab
 * offset is recorded. Releasing over another visible palette window hands every bezel to that
 * window's container and closes this one. saveDictionary records the frame and the bezels' palette
 * IDs.
 */
#include "palettes/TWPaletteWindow.h"

#include "interface/WindowDrag.h"

#include "palettes/TWPaletteBezel.h"
#include "palettes/TWPaletteBezelContainerView.h"
#include "platform/Geometry.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

TWPaletteWindow::TWPaletteWindow(const QRect &contentRect, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setGeometry(contentRect);
    m_container = new TWPaletteBezelContainerView(this);
    m_container->setHostWindow(this);
    m_container->setFloating(true);
    m_container->setGeometry(0, 0, contentRect.width(), contentRect.height());
}

bool TWPaletteWindow::canPlaceWindows()
{
    return WindowDrag::programPlacesWindows();
}

QPoint TWPaletteWindow::clampedOrigin(QPoint origin, const QRect &available)
{
    // Only the top is clamped, so the window may still run past the left, right or bottom. For
    // example, origin (50, -20) with an available top of 25 becomes (50, 25).
    if (origin.y() < available.top())
        origin.setY(available.top());
    return origin;
}

void TWPaletteWindow::beginMove(QPoint globalPoint)
{
    if (WindowDrag::handToCompositor(this))
        return;
    // This is the press's offset from the window's corner. A press at (130, 210) on a window at
    // (100, 200) stores (30, 10), so moveTo keeps that point under the cursor.
    m_initialLocation = globalPoint - geometry().topLeft();
}

void TWPaletteWindow::moveTo(QPoint globalPoint)
{
    if (!canPlaceWindows())
        return;
    QPoint origin = globalPoint - m_initialLocation;
    // The clamp uses the primary screen's available area, whichever screen the window is on.
    // Without a screen the origin goes unclamped.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        origin = clampedOrigin(origin, screen->availableGeometry());
    move(origin);
}

void TWPaletteWindow::endMove(QPoint globalPoint)
{
    if (!canPlaceWindows())
        return;
    // The first visible palette window other than this one whose frame holds the release point
    // takes the stack. If there is none, the window stays where it was dragged.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *other = qobject_cast<TWPaletteWindow *>(widget);
        if (!other || other == this || !other->isVisible() ||
            !other->geometry().contains(globalPoint))
            continue;
        // Dropped onto another palette window: its stack takes ours.
        for (TWPaletteBezel *bezel : m_container->bezels()) {
            // Each bezel leaves this container before it joins the other one.
            m_container->removeBezel(bezel);
            other->bezelContainer()->addBezel(bezel);
        }
        // The window is now empty of bezels.
        close();
        return;
    }
}

QVariantMap TWPaletteWindow::saveDictionary() const
{
    const QList<TWPaletteBezel *> list = m_container->bezels();
    if (list.isEmpty())
        return {};
    QStringList ids;
    for (TWPaletteBezel *bezel : list)
        ids.append(bezel->paletteID());
    // The frame is the window geometry turned into a Rect string.
    return {{WindowFrameKey, Rect::fromQt(QRectF(geometry())).toString()}, {PaletteIDsKey, ids}};
}

void TWPaletteWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The stack takes the window's width (a window fitted to a smaller
    // screen); its height stays the stack's own.
    if (m_container->width() != width())
        m_container->resize(width(), m_container->height());
}

void TWPaletteWindow::mousePressEvent(QMouseEvent *event)
{
    beginMove(event->globalPosition().toPoint());
}

void TWPaletteWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        moveTo(event->globalPosition().toPoint());
}

void TWPaletteWindow::mouseReleaseEvent(QMouseEvent *event)
{
    endMove(event->globalPosition().toPoint());
}
