/*
 * A box where a marker's offset from the centre is set by dragging or with the arrow keys, with y
 * counted upwards. Pointer and key input both go through processUpdateEvent. It turns a widget
 * point into a clamped offset and stores it with setOffsetFromCenter, which writes it to the
 * "xOffset" and "yOffset" writers, and then it emits action. setXOffset, setYOffset and
 * setValueForKey change the stored offset without writing to any binding.
 */
#include "interface/TWShadowPositionBox.h"

#include "interface/KeyPressable.h"
#include "support/BezierPath.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

TWShadowPositionBox::TWShadowPositionBox(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void TWShadowPositionBox::setOffsetFromCenter(QPointF offset)
{
    // The writers run before m_offsetFromCenter changes, so one that reads offsetFromCenter() sees
    // the previous offset.
    if (const auto it = m_bindings.constFind("xOffset"); it != m_bindings.cend())
        (*it)(QVariant(float(offset.x())));
    if (const auto it = m_bindings.constFind("yOffset"); it != m_bindings.cend())
        (*it)(QVariant(float(offset.y())));
    m_offsetFromCenter = offset;
    update();
}

void TWShadowPositionBox::setXOffset(float x)
{
    // Nothing is written to the bindings here, so a value set by a bound object is not sent back
    // to it.
    m_offsetFromCenter.setX(x);
    update();
}

void TWShadowPositionBox::setYOffset(float y)
{
    m_offsetFromCenter.setY(y);
    update();
}

void TWShadowPositionBox::bind(const QString &binding, BindingWriter writer)
{
    m_bindings.insert(binding, std::move(writer));
}

void TWShadowPositionBox::setValueForKey(const QString &key, const QVariant &value)
{
    // An invalid value becomes 0 through setNilValueForKey, which calls back here with a valid
    // float, so the two do not loop.
    if (!value.isValid())
        return setNilValueForKey(key);
    if (key == QLatin1String("xOffset"))
        setXOffset(value.toFloat());
    else if (key == QLatin1String("yOffset"))
        setYOffset(value.toFloat());
    else
        qWarning() << "TWShadowPositionBox: no key" << key;
}

void TWShadowPositionBox::setNilValueForKey(const QString &key)
{
    if (key == QLatin1String("xOffset") || key == QLatin1String("yOffset"))
        setValueForKey(key, 0.0f);
    else
        qWarning() << "TWShadowPositionBox: no value for" << key;
}

void TWShadowPositionBox::mousePressEvent(QMouseEvent *event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_tracking = true;
    // The press itself moves the marker to the pointer.
    processUpdateEvent(event->position());
}

void TWShadowPositionBox::mouseMoveEvent(QMouseEvent *event)
{
    if (m_tracking && (event->buttons() & Qt::LeftButton))
        processUpdateEvent(event->position());
}

void TWShadowPositionBox::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing does not move the marker; the last move set it.
    if (event->button() == Qt::LeftButton)
        m_tracking = false;
}

void TWShadowPositionBox::keyPressEvent(QKeyEvent *event)
{
    const qreal step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    QPointF by;
    switch (event->key()) {
    case Qt::Key_Left:
        by = {-step, 0};
        break;
    case Qt::Key_Right:
        by = {step, 0};
        break;
    case Qt::Key_Up:
        by = {0, -step};
        break;
    case Qt::Key_Down:
        by = {0, step};
        break;
    default:
        return QWidget::keyPressEvent(event);
    }
    // Arrow keys in a disabled box are taken without effect; other keys went to QWidget above.
    if (!isEnabled())
        return;
    // The offset is turned back into widget coordinates and the step added there, so keys get the
    // same clamping, binding writes and action as a drag. In a 60 by 40 box the default offset
    // (10.5, -10.5) is the point (40.5, 30.5); Up gives (40.5, 29.5), an offset of (10.5, -9.5).
    const QPointF marker(width() / 2.0 + m_offsetFromCenter.x(),
                         height() / 2.0 - m_offsetFromCenter.y());
    processUpdateEvent(marker + by);
}

void TWShadowPositionBox::processUpdateEvent(QPointF location)
{
    const qreal w = width(), h = height();
    // The widget counts y downwards; offsets count it upwards.
    const qreal dx = std::clamp(location.x() - w / 2, -w / 2 + markerInset, w / 2 - markerInset);
    const qreal dy = std::clamp(h / 2 - location.y(), -h / 2 + markerInset, h / 2 - markerInset);
    setOffsetFromCenter({dx, dy});
    emit action(this);
}

void TWShadowPositionBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const BezierPath frame =
        BezierPath::bezierPathWithRect(Rect(0, 0, float(width()), float(height())), 4.0f, 1.0f);
    frame.fill(p, QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.1f));
    frame.stroke(p, QColor::fromRgbF(2.0f / 3, 2.0f / 3, 2.0f / 3));

    const QPointF centre(width() / 2.0, height() / 2.0);
    if (isEnabled()) {
        // The offset's y is negated back to widget coordinates; a disabled box shows no marker,
        // only the centre cross.
        const QPointF marker = centre + QPointF(m_offsetFromCenter.x(), -m_offsetFromCenter.y());
        p.setPen(QPen(palette().color(QPalette::Dark), 3.0));
        p.drawLine(marker - QPointF(markerInset, 0), marker + QPointF(markerInset, 0));
        p.drawLine(marker - QPointF(0, markerInset), marker + QPointF(0, markerInset));
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(Qt::black, 0.1));
    p.drawLine(centre - QPointF(4, 0), centre + QPointF(4, 0));
    p.drawLine(centre - QPointF(0, 4), centre + QPointF(0, 4));
    p.restore();
    drawKeyFocus(p, this, QRectF(rect()).adjusted(1, 1, -1, -1));
}
