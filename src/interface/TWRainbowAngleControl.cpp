/*
 * A fixed-size dial whose angle a drag or the arrow keys change and whose opacity follows an alpha
 * value. A press only records the pointer's angle about the centre. Each move and the release then
 * turn the dial by the change since the last point, through turnBy, which wraps the result into
 * one turn and emits angleWillChange and angleDidChange around setAngle. setAngle and setAlpha
 * accept only values VariantTypes counts as numbers and pass the new value to the writer bound
 * under "angle" or "alpha". Painting rotates the wheel image about the centre and places the knob
 * on a circle of radius KnobRadius.
 */
#include "interface/TWRainbowAngleControl.h"

#include "interface/KeyPressable.h"
#include "platform/VariantTypes.h"
#include "support/GGVecLib.h"
#include "support/TWStyleImages.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {

constexpr float TwoPi = float(2 * M_PI);
constexpr qreal Centre = TWRainbowAngleControl::Side / 2;
constexpr qreal KnobSide = 20.0;

bool isNumber(const QVariant &v)
{
    return VariantTypes::numberKind(v) != VariantTypes::NumberKind::None;
}

} // namespace

TWRainbowAngleControl::TWRainbowAngleControl(QWidget *parent) : QWidget(parent)
{
    setFixedSize(int(Side), int(Side));
    // Reached by Tab; a click leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
}

void TWRainbowAngleControl::bind(const QString &binding, Writer writer)
{
    // Empty writers are dropped as well as unknown names, so write() can call any stored writer
    // directly.
    if (exposedBindings().contains(binding) && writer)
        m_bindings.insert(binding, std::move(writer));
}

void TWRainbowAngleControl::unbind(const QString &binding)
{
    m_bindings.remove(binding);
}

void TWRainbowAngleControl::write(const QString &binding, const QVariant &number) const
{
    const auto it = m_bindings.constFind(binding);
    if (it != m_bindings.cend())
        (*it)(number);
}

void TWRainbowAngleControl::setAngle(const QVariant &number)
{
    if (!isNumber(number))
        return;
    m_angle = number.toFloat();
    write(AngleBinding, QVariant(m_angle));
    update();
}

void TWRainbowAngleControl::setAlpha(const QVariant &number)
{
    if (!isNumber(number) || number.toFloat() == m_alpha)
        return;
    m_alpha = number.toFloat();
    write(AlphaBinding, QVariant(m_alpha));
    update();
}

float TWRainbowAngleControl::angleOfPoint(QPointF location)
{
    // From the pointer towards the centre, with y upwards.
    return calculateAngleFromVertical(float(Centre - location.x()), float(location.y() - Centre));
}

void TWRainbowAngleControl::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return QWidget::mousePressEvent(event);
    m_tracking = true;
    // Only the start angle is taken here; the dial moves from the first move event on.
    m_lastAngle = angleOfPoint(event->position());
}

void TWRainbowAngleControl::mouseMoveEvent(QMouseEvent *event)
{
    // Moves without the left button held are passed on even while m_tracking is still set.
    if (!m_tracking || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    turnTo(event->position());
}

void TWRainbowAngleControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // The release turns the wheel like a drag, then ends it.
    turnTo(event->position());
    m_tracking = false;
}

void TWRainbowAngleControl::turnTo(QPointF location)
{
    const float now = angleOfPoint(location);
    // m_lastAngle moves on with each point, so each step turns only by the sweep since the
    // previous event.
    turnBy(now - m_lastAngle);
    m_lastAngle = now;
}

void TWRainbowAngleControl::turnBy(float radians)
{
    emit angleWillChange();
    float turned = m_angle + radians;
    // One wrap suffices for a step under a full turn: 6.1 + 0.3 = 6.4 becomes 6.4 - 2pi, about
    // 0.117, and 0.05 minus a 5 degree key step (0.087) becomes about 6.246.
    if (turned > TwoPi)
        turned -= TwoPi;
    else if (turned < 0)
        turned += TwoPi;
    setAngle(QVariant(turned));
    emit angleDidChange();
}

void TWRainbowAngleControl::keyPressEvent(QKeyEvent *event)
{
    // Five degrees a step, forty-five with Shift.
    const float step =
        float(qDegreesToRadians(event->modifiers() & Qt::ShiftModifier ? 45.0 : 5.0));
    // Arrow keys are taken even when the control is disabled, so they are not passed on; other
    // keys go to QWidget.
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Up:
        if (isEnabled())
            turnBy(step);
        return;
    case Qt::Key_Left:
    case Qt::Key_Down:
        if (isEnabled())
            turnBy(-step);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TWRainbowAngleControl::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool enabled = isEnabled();
    const QRectF whole(0, 0, Side, Side);

    painter.save();
    // Clockwise on screen, as the angle is measured.
    painter.translate(Centre, Centre);
    painter.rotate(qRadiansToDegrees(double(m_angle)));
    painter.translate(-Centre, -Centre);
    painter.setOpacity(enabled ? m_alpha : DisabledOpacity);
    painter.drawImage(whole, TWStyleImages::imageNamed(QStringLiteral("Circle3")));
    painter.restore();

    painter.drawImage(whole, TWStyleImages::imageNamed(QStringLiteral("BorderCircle")));

    // Angle 0 puts the knob 14 points above the centre, at (22.5, 8.5); pi/2 puts it to the right,
    // at (36.5, 22.5).
    const QPointF knob(Centre + KnobRadius * std::sin(m_angle),
                       Centre - KnobRadius * std::cos(m_angle));
    painter.setOpacity(enabled ? 1.0 : DisabledOpacity);
    painter.drawImage(QRectF(knob.x() - KnobSide / 2, knob.y() - KnobSide / 2, KnobSide, KnobSide),
                      TWStyleImages::imageNamed(enabled ? QStringLiteral("RainbowSliderEnabledKnob")
                                                        : QStringLiteral("RainbowSliderKnob")));
    // Without this reset a disabled control would draw its focus ring at DisabledOpacity.
    painter.setOpacity(1.0);
    drawKeyFocus(painter, this, whole.adjusted(0.5, 0.5, -0.5, -0.5));
}
