/*
 * Shows a frameless, always-on-top tool window that never takes focus, painted from one cached
 * picture: a translucent dark body with rounded bottom corners under a lighter title bar with
 * rounded top corners and the elided title, plus a close button. windowDidResize rebuilds the
 * picture on every resize and title change, and paintEvent copies it. setFrame resizes at once or
 * animates the geometry on the event loop. Left-button drags move the window, handed to the
 * compositor when it takes them.
 */
#include "interface/HUDWindow.h"

#include "interface/RoundedBox.h"
#include "interface/WindowDrag.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QToolButton>

namespace {

constexpr qreal kCornerRadius = 6.0;

// A small grey disc with a cross, for the close button.
QIcon closeIcon()
{
    // 26 pixels at ratio 2 make a 13-point icon, matching the icon size and button set below.
    QPixmap pixmap(26, 26);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 200, 200, 220));
    p.drawEllipse(QRectF(0.5, 0.5, 12, 12));
    p.setPen(QPen(QColor(40, 40, 40), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 4), QPointF(9, 9));
    p.drawLine(QPointF(9, 4), QPointF(4, 9));
    return QIcon(pixmap);
}

} // namespace

HUDWindow::HUDWindow(QWidget *parent, Qt::WindowFlags)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus)
{
    // The translucent background lets the rounded corners and the 0.75 alpha fills show what lies
    // behind.
    setAttribute(Qt::WA_TranslucentBackground);
    // Appearing does not activate it, so the focused window keeps the keyboard.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWindowOpacity(1.0);
    addCloseWidget();
    windowDidResize();
}

HUDWindow::~HUDWindow()
{
    // The animation deletes itself when stopped, as it was started with DeleteWhenStopped.
    if (m_frameAnimation)
        m_frameAnimation->stop();
}

void HUDWindow::addCloseWidget()
{
    auto *button = new QToolButton(this);
    button->setObjectName("hud_titlebar-close");
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(closeIcon());
    button->setIconSize(QSize(13, 13));
    button->setStyleSheet("QToolButton { border: none; padding: 0; background: transparent; }");
    // Qt counts from the top: 3 points down, like the original's 16 up from a 13-high button.
    button->setGeometry(3, 3, 13, 13);
    connect(button, &QToolButton::clicked, this, &HUDWindow::orderOut);
    m_closeWidget = button;
}

void HUDWindow::windowDidResize()
{
    m_background = sizedHUDBackground();
    // While setFrame holds m_forceDisplay, the new picture is painted at once instead of on a
    // later pass of the event loop.
    if (m_forceDisplay)
        repaint();
    else
        update();
}

void HUDWindow::setFrame(const QRect &frame, bool display, bool animate)
{
    if (m_frameAnimation)
        m_frameAnimation->stop();
    if (!animate) {
        m_forceDisplay = true;
        setGeometry(frame);
        if (display && isVisible())
            repaint();
        m_forceDisplay = false;
        return;
    }
    // The platform's animated resize blocks; this one runs on the event loop.
    auto *animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(200);
    animation->setStartValue(geometry());
    animation->setEndValue(frame);
    // m_forceDisplay stays set through the animation, so each geometry step repaints at once.
    connect(animation, &QPropertyAnimation::finished, this, [this] { m_forceDisplay = false; });
    m_frameAnimation = animation;
    m_forceDisplay = true;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QPixmap HUDWindow::sizedHUDBackground() const
{
    // At least 1 × 1, so a window with no size still gets a valid pixmap.
    const int w = std::max(width(), 1);
    const int h = std::max(height(), 1);
    const int body = h - titleBarHeight;
    QPixmap picture(w, h);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out upwards from the bottom edge.
    p.translate(0, h);
    // After the flip y counts up from the bottom edge: the body spans 0 to body and the title bar
    // body to h.
    p.scale(1, -1);

    QPainterPath bodyPath;
    // The body's bottom corners are rounded and its top corners are square, where it meets the
    // title bar.
    bodyPath.moveTo(w / 2, 0);
    RoundedBox::appendArc(bodyPath, QPointF(w, 0), QPointF(w, body / 2), kCornerRadius);
    bodyPath.lineTo(w, body);
    bodyPath.lineTo(0, body);
    RoundedBox::appendArc(bodyPath, QPointF(0, body), QPointF(0, body / 2), kCornerRadius);
    RoundedBox::appendArc(bodyPath, QPointF(0, 0), QPointF(w / 2, 0), kCornerRadius);
    bodyPath.closeSubpath();
    p.fillPath(bodyPath, QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.75f));

    QPainterPath titlePath;
    titlePath.moveTo(0, body);
    titlePath.lineTo(w, body);
    RoundedBox::appendArc(titlePath, QPointF(w, h), QPointF(w / 2, h), kCornerRadius);
    RoundedBox::appendArc(titlePath, QPointF(0, h), QPointF(0, body), kCornerRadius);
    titlePath.closeSubpath();
    p.fillPath(titlePath, QColor::fromRgbF(0.25f, 0.25f, 0.25f, 0.75f));

    // Text is drawn without the flip so it is not upside down; the horizontal inset of
    // titleBarHeight on each side keeps it clear of the close button.
    p.resetTransform();
    QFont font = QApplication::font();
    font.setPixelSize(11);
    const QFontMetricsF metrics(font);
    const qreal vInset = (titleBarHeight - metrics.height()) * 0.5;
    const QRectF textRect =
        QRectF(0, 0, w, titleBarHeight).adjusted(titleBarHeight, vInset, -titleBarHeight, -vInset);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(
        textRect, Qt::AlignHCenter | Qt::AlignVCenter,
        metrics.elidedText(windowTitle(), Qt::ElideRight, std::max<qreal>(0, textRect.width())));
    return picture;
}

void HUDWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Source mode copies the picture's alpha as it is rather than blending it onto the translucent
    // window.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawPixmap(0, 0, m_background);
}

void HUDWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    windowDidResize();
}

void HUDWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The title is part of the background picture.
    if (event->type() == QEvent::WindowTitleChange)
        windowDidResize();
}

void HUDWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // When the compositor takes the move, no drag of its own starts.
    if (WindowDrag::handToCompositor(this))
        return;
    m_dragging = true;
    // The offset from the frame's top-left keeps the grabbed point under the cursor while moving.
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void HUDWindow::mouseMoveEvent(QMouseEvent *event)
{
    // Moves only while a press here started the drag and the left button is still held.
    if (!m_dragging || !(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    move(event->globalPosition().toPoint() - m_dragOffset);
}

void HUDWindow::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
