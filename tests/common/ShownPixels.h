#pragma once

// What a widget shows on the screen, read back from where its window was
// last flushed (the X server, or the offscreen platform's backing store),
// not painted afresh as QWidget::grab() does: only this sees a repaint that
// never happened.

#include <QImage>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace ShownPixels {

// The whole top-level window of `widget` as shown; a null image where the
// platform cannot read its screen.
inline QImage window(const QWidget *widget)
{
    const QWidget *top = widget->window();
    QScreen *screen = top->screen();
    if (!screen)
        return {};
    return screen->grabWindow(top->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The part of a window image that `widget` covers.
inline QImage part(const QWidget *widget, const QImage &windowImage)
{
    const QRect r(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
    const qreal ratio = windowImage.devicePixelRatio();
    return windowImage.copy(
        QRect((QPointF(r.topLeft()) * ratio).toPoint(), (QSizeF(r.size()) * ratio).toSize()));
}

// The widget as shown now.
inline QImage of(const QWidget *widget)
{
    return part(widget, window(widget));
}

// Pixels whose colours differ by more than `tolerance` (the sum over the
// three channels); every pixel where the sizes differ. One canvas drawing
// one map paints the same pixels however its repaints were cut: by default
// nothing is let pass as smoothing.
inline int differing(const QImage &a, const QImage &b, int tolerance = 0)
{
    if (a.size() != b.size())
        return std::max(a.width() * a.height(), b.width() * b.height());
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                     std::abs(qBlue(p) - qBlue(q)) >
                 tolerance;
        }
    return n;
}

// Pixels of `widget` on the screen that differ from the widget painted
// afresh: what a missed repaint leaves stale. `fresh` receives that paint.
inline int stale(QWidget *widget, const QImage &shown, QImage *fresh = nullptr)
{
    QImage painted = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // What the screen shows was painted in pieces, each cut to its own
    // rectangle, where a fresh paint smooths edges across the cuts; a paint
    // resampled to the screen's pixels (a fractional scale) differs by its
    // smoothing too. A stale area differs by far more than either.
    if (painted.size() != shown.size())
        painted = painted.scaled(shown.size());
    const int n = differing(shown, painted, 48);
    if (fresh)
        *fresh = painted;
    return n;
}

} // namespace ShownPixels
