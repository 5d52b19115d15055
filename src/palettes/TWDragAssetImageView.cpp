/*
 * A tile that shows an image and, on a left-button press, starts a drag whose mime data carries
 * only a type. While the pointer is over the tile it draws a shadow and pushes an open-hand
 * override cursor. m_cursorPushed pairs each push with exactly one restore, made on leave, on hide
 * or on destruction. The drag runs through one static DragRunner shared by every view: by default
 * it calls exec with copy, move and link allowed and copy preferred, and setDragRunner replaces it
 * for all views.
 */
#include "palettes/TWDragAssetImageView.h"

#include "interface/ImageExtensions.h"
#include "interface/KeyPressable.h"
#include "render/DrawingContext.h"
#include "support/Shadow.h"

#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

namespace {

TWDragAssetImageView::DragRunner &dragRunner()
{
    // QDrag::exec blocks until the drop finishes, so mousePressEvent returns only after the drag
    // ends.
    static TWDragAssetImageView::DragRunner runner = [](QDrag *drag) {
        return drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
    };
    return runner;
}

} // namespace

TWDragAssetImageView::TWDragAssetImageView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_Hover, false);
}

TWDragAssetImageView::~TWDragAssetImageView()
{
    // Restores the cursor if the view is destroyed while the pointer is over it.
    popCursor();
}

void TWDragAssetImageView::setImage(const QImage &image)
{
    m_image = image;
    update();
}

void TWDragAssetImageView::setPBoardType(const QString &type)
{
    m_pBoardType = type;
}

void TWDragAssetImageView::setDragRunner(DragRunner runner)
{
    dragRunner() = std::move(runner);
}

QImage TWDragAssetImageView::dragImage() const
{
    if (m_image.isNull())
        return {};
    // The image is sized against a DragImageSide square, and IgnoreAspectRatio takes that computed
    // size exactly.
    const QSizeF size = ImageExtensions::sizeScaledToFit(QSizeF(m_image.size()),
                                                         QSizeF(DragImageSide, DragImageSide));
    return m_image.scaled(size.toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QPointF TWDragAssetImageView::dragImageOrigin() const
{
    const QImage image = dragImage();
    // This is the drag image's top-left within the view: a 32-pixel-wide image in a 36-pixel view
    // starts at x = 2.
    return {(width() - image.width()) / 2.0, (height() - image.height()) / 2.0};
}

void TWDragAssetImageView::popCursor()
{
    // Qt keeps override cursors as a stack, so restore only the one this view pushed.
    if (!m_cursorPushed)
        return;
    m_cursorPushed = false;
    QGuiApplication::restoreOverrideCursor();
}

void TWDragAssetImageView::enterEvent(QEnterEvent *)
{
    // Enter events for a hidden view are ignored, so no cursor is pushed for it.
    if (!isVisible())
        return;
    m_mouseOver = true;
    update();
    if (!m_cursorPushed) {
        QGuiApplication::setOverrideCursor(Qt::OpenHandCursor);
        m_cursorPushed = true;
    }
}

void TWDragAssetImageView::leaveEvent(QEvent *)
{
    m_mouseOver = false;
    update();
    popCursor();
}

void TWDragAssetImageView::hideEvent(QHideEvent *event)
{
    // A tile that goes away under the pointer gives the cursor back.
    m_mouseOver = false;
    popCursor();
    QWidget::hideEvent(event);
}

void TWDragAssetImageView::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaled down to fit, never up, and centred, as an image view shows it.
    QSizeF size = QSizeF(m_image.size());
    // Only images larger than the view are fitted: a 72×72 tile picture exceeds a 36×36 view and
    // is fitted, while a smaller one keeps its size.
    if (size.width() > width() || size.height() > height())
        size = ImageExtensions::sizeScaledToFit(size, QSizeF(this->size()));
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
    DrawingContext context(painter, true);
    auto paint = [&](DrawingContext &c) { c.painter().drawImage(target, m_image); };
    if (m_mouseOver) {
        // The shadow is drawn only while the pointer is over the tile.
        const Shadow shadow(Size{2, -2}, 2, Color::colorWithCalibratedWhite(0, 0.8));
        context.drawWithShadow(shadow, target, paint);
    } else {
        paint(context);
    }
    // The focus frame is inset by half a pixel to lie along the view's edge.
    drawKeyFocus(painter, this, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void TWDragAssetImageView::mousePressEvent(QMouseEvent *event)
{
    // Presses with no image, no type or another button go to the default handling.
    if (m_image.isNull() || m_pBoardType.isEmpty() || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The type alone says what to make; the drop reads no data.
    auto *data = new QMimeData;
    // The payload is empty: only the format name is set.
    data->setData(m_pBoardType, QByteArray());
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const QImage image = dragImage();
    drag->setPixmap(QPixmap::fromImage(image));
    // The hotspot is the press point relative to the drag image's top-left, so the image stays
    // where it was grabbed.
    drag->setHotSpot((event->position() - dragImageOrigin()).toPoint());
    dragRunner()(drag);
    // The drag is deleted later rather than immediately, once the runner has returned.
    drag->deleteLater();
}
