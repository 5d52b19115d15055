/*
 * Draws a palette's frame and handles its mouse input: a rounded body with a title bar, round
 * buttons to close, collapse and flip, and the palette widget placed inside. All geometry is
 * worked bottom-up, with y counted from the bottom edge, and is turned into Qt's top-down widget
 * coordinates through toWidget and fromWidget for painting and hit tests. Only bezel type 0 has
 * geometry; any other type gives empty rectangles and paints nothing. The collapsed state is
 * stored in user defaults under the palette ID, and collapse or expand is passed on to the main or
 * alternate partner bezel. A press and move past DragDistance starts a drag that carries the
 * palette ID, and a drop no one accepts detaches the palette; on the first bezel of a floating
 * container, a press and move moves the host window instead.
 */
#include "palettes/TWPaletteBezel.h"

#include "interface/KeyPressable.h"
#include "palettes/TWPaletteBezelContainerView.h"
#include "palettes/TWPaletteServices.h"
#include "palettes/TWPaletteWindow.h"
#include "platform/NotificationCenter.h"
#include "platform/TWLocalizedString.h"
#include "platform/UserDefaults.h"
#include "support/BezierPath.h"
#include "support/TWPreferences.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

namespace {

TWPaletteBezel::DragRunner &dragRunner()
{
    // The runner is a function-local static, so setDragRunner replaces it for every bezel at once.
    // By default it runs Qt's blocking drag loop for a move.
    static TWPaletteBezel::DragRunner runner = [](QDrag *drag) {
        return drag->exec(Qt::MoveAction);
    };
    return runner;
}

QColor withAlpha(const Color &color, double alpha)
{
    return color.colorWithAlphaComponent(alpha).toQColor();
}

// A soft shadow under `path`: the path offset and drawn a few times wider and
// fainter, which reads as the blur at these small radii.
void paintShadow(QPainter &painter, const QPainterPath &path, QPointF offset, qreal blur)
{
    painter.save();
    painter.translate(offset);
    const int steps = 3;
    // The widest pen is drawn first. With blur 2 the pens are 4, 2.67 and 1.33 wide, each at alpha
    // 25 (255 * 0.3 / 3), so overlapping strokes darken toward the path's edge.
    for (int i = steps; i >= 1; --i) {
        QPen pen(QColor(0, 0, 0, int(255 * 0.3 / steps)));
        pen.setWidthF(blur * 2 * i / steps);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
    // The fill at alpha 76 gives the solid core under the body.
    painter.fillPath(path, QColor(0, 0, 0, int(255 * 0.3)));
    painter.restore();
}

} // namespace

TWPaletteBezel::TWPaletteBezel(const QRect &frame, const QString &paletteID, QWidget *parent)
    : QWidget(parent), m_paletteID(paletteID)
{
    setGeometry(frame);
    // Tracking lets mouseMoveEvent update the button highlights while no button is held.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
    // The title bar opens and closes the palette as its button does.
    takeKeyPresses(this, [this] { m_isCollapsed ? expand() : collapse(); });
    // Started by setupFlipBack; it fires once and flips the bezel back.
    m_flipBackTimer.setSingleShot(true);
    connect(&m_flipBackTimer, &QTimer::timeout, this, &TWPaletteBezel::flip);

    UserDefaults &defaults = UserDefaults::standard();
    const QString key = collapsedKey(paletteID);
    // Registering false means a palette with nothing stored starts expanded.
    defaults.registerDefaults({{key, false}});
    m_isCollapsed = defaults.boolForKey(key);
    // The connection is kept so that the destructor can drop it.
    m_defaultsConnection =
        connect(&defaults, &UserDefaults::changed, this, &TWPaletteBezel::defaultChanged);
}

TWPaletteBezel::~TWPaletteBezel()
{
    disconnect(m_defaultsConnection);
}

QString TWPaletteBezel::collapsedKey(const QString &paletteID)
{
    // An ID "X" gives the key "XCollapsed", shared by the constructor, collapse, expand and
    // defaultChanged.
    return paletteID + QStringLiteral("Collapsed");
}

// ---------------------------------------------------------------- geometry

Rect TWPaletteBezel::borderRect() const
{
    if (m_bezelType != 0)
        return {};
    const float w = float(width()), h = float(height());
    // Bottom-up: the body starts above the shadow strip at the bottom and stops short of the
    // shadow on the right. A 200 x 100 bezel with shadow 3 gives (0, 3, 197, 97).
    return {0, m_shadowWidth, w - m_shadowWidth, h - m_shadowWidth};
}

Rect TWPaletteBezel::titleRect() const
{
    if (m_bezelType != 0)
        return {};
    const float w = float(width()), h = float(height());
    // The height is zero: painting uses only its x and width, and the key-focus ring pads it to a
    // thin strip.
    return {m_borderWidth, h - m_borderWidth - 3 * m_titleDeadZone - m_titleHeight,
            w - 2 * m_borderWidth - 2 * m_shadowWidth, 0};
}

Rect TWPaletteBezel::closeButtonRect() const
{
    if (m_bezelType != 0)
        return {};
    // A y of height - 16 with height 13 puts the button's top 3 pixels below the widget's top
    // (toWidget gives h - (h - 16) - 13).
    return {5, float(height()) - 16, 13, 13};
}

Rect TWPaletteBezel::collapseButtonRect() const
{
    const Rect close = closeButtonRect();
    if (m_bezelType != 0)
        return {};
    // 4 points right of the close button, at x 22, on the same row.
    return {close.x() + close.width() + 4, close.y(), 13, 13};
}

Rect TWPaletteBezel::flipButtonRect() const
{
    if (m_bezelType != 0)
        return {};
    // Placed by the docked corner even where floating bezels draw smaller ones.
    return {float(width()) - (m_borderWidth + 14 + m_cornerRounding / 2), float(height()) - 16, 13,
            13};
}

Size TWPaletteBezel::minimumSize() const
{
    if (m_bezelType != 0)
        return {};
    // With no palette, only the frame's own size counts.
    const QSize p = m_palette ? m_palette->size() : QSize();
    // With palette 100 x 50, border 1, dead zone 2 and shadow 3, extra is 9, giving 109 wide and
    // 59 plus the title band high.
    const float extra = 2 * m_borderWidth + 2 * m_deadZone + m_shadowWidth;
    return {float(p.width()) + extra,
            float(p.height()) + extra + 2 * m_titleDeadZone + m_titleHeight};
}

Point TWPaletteBezel::paletteOrigin() const
{
    if (m_bezelType != 0)
        return {};
    // A bezel wider than its minimum centres the palette: half of the surplus width is added to x.
    return {m_borderWidth + m_deadZone + (float(width()) - minimumSize().width) / 2,
            m_borderWidth + m_shadowWidth + m_deadZone};
}

float TWPaletteBezel::collapsedHeight() const
{
    // Unlike the other geometry, this ignores the bezel type.
    return 2 * m_borderWidth + m_titleHeight / 2 + 14;
}

QRectF TWPaletteBezel::toWidget(const Rect &rect) const
{
    // Flips y: with a widget height of 100, a rect at bottom-up y 3 and 13 high starts at widget y
    // 84.
    return {rect.x(), height() - rect.y() - rect.height(), rect.width(), rect.height()};
}

Point TWPaletteBezel::fromWidget(QPointF point) const
{
    return {float(point.x()), float(height() - point.y())};
}

void TWPaletteBezel::placePalette()
{
    if (!m_palette)
        return;
    const Point origin = paletteOrigin();
    const QRectF frame =
        toWidget({origin.x, origin.y, float(m_palette->width()), float(m_palette->height())});
    // The frame is truncated to whole pixels.
    m_palette->move(int(frame.x()), int(frame.y()));
}

void TWPaletteBezel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The origin depends on the width and the height, so the palette is placed again on every
    // resize.
    placePalette();
}

// ---------------------------------------------------------------- accessors

TWPaletteBezelContainerView *TWPaletteBezel::bezelContainer() const
{
    return m_container;
}

void TWPaletteBezel::setBezelContainer(TWPaletteBezelContainerView *container)
{
    m_container = container;
}

void TWPaletteBezel::setPaletteID(const QString &paletteID)
{
    m_paletteID = paletteID;
}

void TWPaletteBezel::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    update();
}

QString TWPaletteBezel::displayedTitle() const
{
    // Only an expanded alternate bezel, which has a main bezel, adds the localized suffix.
    if (m_mainBezel && !m_isCollapsed)
        return m_title + TWLocalizedString("DadoZiz", QStringLiteral(" (Advanced)"));
    return m_title;
}

void TWPaletteBezel::setBorderColor(const Color &color)
{
    m_borderColor = color;
    update();
}

void TWPaletteBezel::setBackgroundColor(const Color &color)
{
    m_backgroundColor = color;
    update();
}

void TWPaletteBezel::setBezelType(int type)
{
    m_bezelType = type;
    placePalette();
    update();
}

void TWPaletteBezel::setPalette(QWidget *palette)
{
    m_palette = palette;
    if (!palette)
        return;
    palette->setParent(this);
    placePalette();
    palette->setVisible(!m_isCollapsed);
}

TWPaletteBezel *TWPaletteBezel::partner() const
{
    // A main bezel points to its alternate, and an alternate points to its main.
    return m_alternateBezel ? m_alternateBezel.data() : m_mainBezel.data();
}

bool TWPaletteBezel::isMainBezel() const
{
    // A lone bezel with neither partner counts as main.
    return m_alternateBezel || !m_mainBezel;
}

bool TWPaletteBezel::floating() const
{
    return m_container && m_container->hostWindow() && m_container->isFloating();
}

bool TWPaletteBezel::isFirstInContainer() const
{
    // bezels() is called twice and must return the same list both times.
    return m_container && !m_container->bezels().isEmpty() && m_container->bezels().first() == this;
}

// ---------------------------------------------------------------- states

void TWPaletteBezel::setCollapsedFlag(bool collapsed)
{
    m_isCollapsed = collapsed;
    emit collapsedChanged(collapsed);
}

void TWPaletteBezel::collapse()
{
    if (m_palette)
        m_palette->hide();
    // The height is truncated to whole pixels.
    resize(width(), int(collapsedHeight()));
    // The flag first, so that the partner's collapse does not bounce back here.
    setCollapsedFlag(true);
    // The container lays out again after the height change.
    if (m_container)
        m_container->arrange();
    for (TWPaletteBezel *other : {m_mainBezel.data(), m_alternateBezel.data()}) {
        if (other && !other->isCollapsed())
            other->collapse();
    }
    // defaultChanged, called for this write, then finds the flag already matching and does
    // nothing.
    UserDefaults::standard().setBool(true, collapsedKey(m_paletteID));
    update();
}

void TWPaletteBezel::expand()
{
    // Rounded up, so the bezel is never shorter than its minimum.
    resize(width(), int(std::ceil(minimumSize().height)));
    if (m_palette) {
        // Placement depends on the height, so it must follow the resize and come before the
        // palette shows.
        placePalette();
        m_palette->show();
    }
    setCollapsedFlag(false);
    if (m_container)
        m_container->arrange();
    for (TWPaletteBezel *other : {m_mainBezel.data(), m_alternateBezel.data()}) {
        if (other && other->isCollapsed())
            other->expand();
    }
    UserDefaults::standard().setBool(false, collapsedKey(m_paletteID));
    update();
}

void TWPaletteBezel::defaultChanged(const QString &key)
{
    // Only a change from outside, where the stored value differs from the flag, collapses or
    // expands.
    if (key != collapsedKey(m_paletteID))
        return;
    const bool collapsed = UserDefaults::standard().boolForKey(key);
    if (collapsed && !m_isCollapsed)
        collapse();
    else if (!collapsed && m_isCollapsed)
        expand();
}

void TWPaletteBezel::flip()
{
    // The container swaps this bezel and its partner; without a partner there is nothing to flip
    // to.
    if (!m_container || !parentWidget() || !partner())
        return;
    m_container->flipBezel(this);
}

void TWPaletteBezel::setupFlipBack()
{
    const long long seconds =
        UserDefaults::standard().integerForKey(TWPreferences::PaletteAutoFlipBackDurationKey);
    // Negative durations count as 0; a value of 5 starts a 5000 ms timer that calls flip.
    m_flipBackTimer.start(int(std::max(0LL, seconds) * 1000));
}

void TWPaletteBezel::close()
{
    if (!floating())
        return;
    // The ID is copied first, and it is posted under PaletteIDKey after the container has removed
    // the bezel.
    const QString paletteID = m_paletteID;
    m_container->removeBezel(this);
    NotificationCenter::defaultCenter().post(TWPaletteServices::FloatingPaletteClosedNotification,
                                             nullptr,
                                             {{TWPaletteServices::PaletteIDKey, paletteID}});
}

// ---------------------------------------------------------------- preview

QImage TWPaletteBezel::updatePreviewImage()
{
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Children are drawn too, so the picture includes the palette over a transparent background.
    render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    m_previewImage = image;
    return m_previewImage;
}

QImage TWPaletteBezel::previewImage()
{
    // The cached picture is made once and kept until updatePreviewImage is called again.
    if (m_previewImage.isNull())
        updatePreviewImage();
    return m_previewImage;
}

// ---------------------------------------------------------------- mouse

void TWPaletteBezel::updateHover(QPointF widgetPoint)
{
    // The inside test uses widget coordinates and the button rects use bottom-up ones; leaveEvent
    // passes (-1, -1), which is outside and clears every highlight.
    const Point p = fromWidget(widgetPoint);
    const bool inside = rect().contains(widgetPoint.toPoint());
    const bool over = inside;
    const bool flipOver = inside && flipButtonRect().contains(p);
    const bool collapseOver = inside && collapseButtonRect().contains(p);
    const bool closeOver = inside && closeButtonRect().contains(p);
    // A repaint is requested only when some highlight changes.
    if (over == m_mouseOver && flipOver == m_mouseOverFlipButton &&
        collapseOver == m_mouseOverCollapseButton && closeOver == m_mouseOverCloseButton)
        return;
    m_mouseOver = over;
    m_mouseOverFlipButton = flipOver;
    m_mouseOverCollapseButton = collapseOver;
    m_mouseOverCloseButton = closeOver;
    update();
}

void TWPaletteBezel::enterEvent(QEnterEvent *event)
{
    updateHover(event->position());
}

void TWPaletteBezel::leaveEvent(QEvent *)
{
    updateHover(QPointF(-1, -1));
}

void TWPaletteBezel::mousePressEvent(QMouseEvent *event)
{
    m_absoluteMouseDownPoint = event->globalPosition();
    m_relativeMouseDownPoint = fromWidget(event->position());
    m_didDrag = false;
    // Only the first bezel of a floating container is the window's handle; mouseMoveEvent and
    // mouseReleaseEvent follow the same test.
    if (floating() && isFirstInContainer())
        m_container->hostWindow()->beginMove(event->globalPosition().toPoint());
    event->accept();
}

void TWPaletteBezel::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        updateHover(event->position());
        return;
    }
    // The first bezel of a floating window is its handle: the window moves.
    if (floating() && isFirstInContainer()) {
        m_container->hostWindow()->moveTo(event->globalPosition().toPoint());
        return;
    }
    // Only one drag per press: the drag loop runs inside startDrag.
    if (m_didDrag)
        return;
    const QPointF delta = event->globalPosition() - m_absoluteMouseDownPoint;
    // The distance is Euclidean, in global pixels, from the press point.
    if (std::hypot(delta.x(), delta.y()) < DragDistance)
        return;
    m_didDrag = true;
    startDrag();
}

void TWPaletteBezel::startDrag()
{
    auto *data = new QMimeData;
    // The payload is the palette ID in UTF-8 under PasteboardType.
    data->setData(PasteboardType, m_paletteID.toUtf8());
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    const QImage image = previewImage();
    drag->setPixmap(QPixmap::fromImage(image));
    // The picture sits centred on the bezel, under the pointer as it was.
    const QPointF imageOrigin((width() - image.width()) / 2.0, (height() - image.height()) / 2.0);
    const QPointF down =
        toWidget({m_relativeMouseDownPoint.x, m_relativeMouseDownPoint.y, 0, 0}).topLeft();
    drag->setHotSpot((down - imageOrigin).toPoint());
    // The drag loop runs events that may delete this bezel, so it is touched afterwards only while
    // the pointer still holds it.
    const QPointer<TWPaletteBezel> self(this);
    const Qt::DropAction action = dragRunner()(drag);
    drag->deleteLater();
    if (self)
        draggedImageEnded(action, QCursor::pos());
}

void TWPaletteBezel::draggedImageEnded(Qt::DropAction action, QPoint globalPoint)
{
    // A drop accepted anywhere ends here; only a drop nothing took detaches the palette at the
    // pointer.
    if (action != Qt::IgnoreAction)
        return;
    if (TWPaletteServices *services = TWPaletteServices::instance())
        services->detachPalette(m_paletteID, globalPoint);
}

void TWPaletteBezel::setDragRunner(DragRunner runner)
{
    dragRunner() = std::move(runner);
}

void TWPaletteBezel::mouseReleaseEvent(QMouseEvent *event)
{
    const Point p = fromWidget(event->position());
    // A release that ends a drag clicks no button.
    if (m_didDrag)
        return;
    // The tests run in order: flip only while expanded with a partner, then collapse, then close
    // only when floating, and otherwise the end of a window move.
    if (!m_isCollapsed && partner() && flipButtonRect().contains(p)) {
        flip();
    } else if (collapseButtonRect().contains(p)) {
        if (m_isCollapsed)
            expand();
        else
            collapse();
    } else if (floating() && closeButtonRect().contains(p)) {
        close();
    } else if (floating() && isFirstInContainer()) {
        m_container->hostWindow()->endMove(event->globalPosition().toPoint());
    }
}

// ---------------------------------------------------------------- drawing

void TWPaletteBezel::paintEvent(QPaintEvent *)
{
    if (m_bezelType != 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_isCollapsed)
        paintCollapsed(painter);
    else
        paintExpanded(painter);
    paintButtons(painter);
    // The focus ring hugs the title strip, widened by 2 and raised by 1 on each side.
    drawKeyFocus(painter, this, toWidget(titleRect()).adjusted(-2, -1, 2, 1));
}

void TWPaletteBezel::paintExpanded(QPainter &painter)
{
    // A bezel with a main bezel is the alternate side, drawn lighter with dark text.
    const bool alternate = m_mainBezel != nullptr;
    const float corner = floating() ? 4.0f : m_cornerRounding;
    const Rect border = borderRect();
    const BezierPath body = BezierPath::bezierPathWithRect(border, corner, m_borderWidth);
    const BezierPath titleBar = BezierPath::bezierPathTitleWithRect(
        border, corner, m_borderWidth, 2 * m_titleDeadZone + m_titleHeight);

    painter.save();
    // The paths are laid out bottom-up.
    painter.translate(0, height());
    painter.scale(1, -1);
    const QPainterPath bodyPath = body.toQPainterPath();
    // The shadow shows only while hovered; in the flipped painter, an offset of -m_shadowWidth
    // points toward the widget's bottom.
    if (m_mouseOver)
        paintShadow(painter, bodyPath, QPointF(0, -m_shadowWidth), m_shadowWidth / 2);
    body.fill(painter,
              m_mouseOver ? QBrush(Qt::white) : QApplication::palette().brush(QPalette::Window));
    // The tint is 0.2 on the alternate side, and 0.15 hovered or 0.1 otherwise on the main side.
    const double tint = alternate ? 0.2 : (m_mouseOver ? 0.15 : 0.1);
    body.fill(painter, withAlpha(m_backgroundColor, tint));
    if (!alternate) {
        titleBar.fill(painter, withAlpha(m_borderColor, 0.6));
        body.stroke(painter, withAlpha(m_borderColor, 0.6));
    } else {
        BezierPath thin = titleBar;
        thin.setLineWidth(0.5f);
        thin.stroke(painter, withAlpha(m_borderColor, 0.6));
        titleBar.fill(painter, withAlpha(m_borderColor, 0.2));
        body.stroke(painter, withAlpha(m_borderColor, 0.6));
    }
    painter.restore();

    // The title is centred across the title band.
    const QRectF title = toWidget(titleRect());
    // In widget coordinates the band starts just below the top border and is as tall as the title
    // with its dead zones.
    const QRectF band(title.x(), m_borderWidth, title.width(), 2 * m_titleDeadZone + m_titleHeight);
    QFont font = this->font();
    font.setPixelSize(int(m_titleHeight));
    painter.setFont(font);
    painter.setPen(alternate ? Qt::black : Qt::white);
    painter.drawText(band, Qt::AlignHCenter | Qt::AlignVCenter, displayedTitle());

    if (partner()) {
        const QRectF button = toWidget(flipButtonRect());
        painter.setPen(Qt::NoPen);
        // The disc is 0.9 opaque while hovered and 0.6 otherwise.
        painter.setBrush(
            QColor::fromRgbF(0.87f, 0.87f, 0.87f, m_mouseOverFlipButton ? 0.9f : 0.6f));
        painter.drawEllipse(button);
        // A turn arrow: round the back when on the main side, round the front on the other.
        QPen pen(QColor::fromRgbF(0.27f, 0.29f, 0.32f, 1.0f), 1.4);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRectF arc = button.adjusted(3.5, 3.5, -3.5, -3.5);
        // Qt angles count in sixteenths of a degree, anticlockwise: the arc starts at 0 or 180
        // degrees and sweeps 270.
        const int start = alternate ? 180 * 16 : 0;
        painter.drawArc(arc, start, 270 * 16);
        // The tip sits at the arc's end. On the main side that is 270 degrees, where cos is 0 and
        // sin is -1; because widget y grows downward, the dot lands at the arc's bottom centre.
        const qreal angle = qDegreesToRadians((start / 16.0) + 270);
        const QPointF tip(arc.center().x() + arc.width() / 2 * std::cos(angle),
                          arc.center().y() - arc.height() / 2 * std::sin(angle));
        painter.setBrush(pen.color());
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(tip, 1.4, 1.4);
    }
}

void TWPaletteBezel::paintCollapsed(QPainter &painter)
{
    const Rect border = borderRect();
    // The corner radius is half of the height over 16, so a taller bezel gets rounder ends.
    const BezierPath body =
        BezierPath::bezierPathWithRect(border, (border.height() - 16) / 2, m_borderWidth);
    painter.save();
    painter.translate(0, height());
    painter.scale(1, -1);
    if (m_mouseOver) {
        paintShadow(painter, body.toQPainterPath(), QPointF(0, -m_shadowWidth), m_shadowWidth / 2);
        body.fill(painter, Qt::white);
        body.fill(painter, withAlpha(m_backgroundColor, 0.15));
    } else {
        body.fill(painter, withAlpha(m_backgroundColor, 0.1));
    }
    body.stroke(painter, withAlpha(m_borderColor, 0.6));
    // The final fill at 0.6 covers the tints, so a collapsed bezel shows as a solid bar in the
    // border colour.
    body.fill(painter, withAlpha(m_borderColor, 0.6));
    painter.restore();

    const QRectF title = toWidget(titleRect());
    // The band spans the whole height bar the shadow and borders, so the text centres in the bar;
    // no suffix is added here.
    const QRectF band(title.x(), m_borderWidth, title.width(),
                      height() - m_shadowWidth - 2 * m_borderWidth);
    QFont font = this->font();
    font.setPixelSize(int(m_titleHeight));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(band, Qt::AlignHCenter | Qt::AlignVCenter, m_title);
}

void TWPaletteBezel::paintButtons(QPainter &painter)
{
    // 13-point round buttons: a cross to close, a triangle to collapse or expand.
    auto drawButton = [&](const Rect &rect, bool hovered, const std::function<void()> &glyph) {
        const QRectF r = toWidget(rect);
        painter.save();
        painter.setOpacity(hovered ? 0.9 : 0.6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255));
        painter.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(QPen(QColor(60, 60, 60), 1.5, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(QColor(60, 60, 60));
        // The glyph draws in the button's own 13-point square, from (0, 0).
        painter.translate(r.topLeft());
        glyph();
        painter.restore();
    };
    // The close button is drawn only while floating, matching the release test.
    if (floating()) {
        drawButton(closeButtonRect(), m_mouseOverCloseButton, [&] {
            painter.drawLine(QPointF(4, 4), QPointF(9, 9));
            painter.drawLine(QPointF(9, 4), QPointF(4, 9));
        });
    }
    drawButton(collapseButtonRect(), m_mouseOverCollapseButton, [&] {
        painter.setPen(Qt::NoPen);
        // Filled with no outline: pointing right when collapsed, pointing down when expanded.
        if (m_isCollapsed)
            painter.drawPolygon(QPolygonF({{5, 3.5}, {10, 6.5}, {5, 9.5}}));
        else
            painter.drawPolygon(QPolygonF({{3.5, 5}, {9.5, 5}, {6.5, 10}}));
    });
}
