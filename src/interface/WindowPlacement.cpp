#include "interface/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace WindowPlacement {

namespace {

std::optional<QRect> &areaStoodIn()
{
    static std::optional<QRect> area;
    return area;
}

// Until the window manager has framed a window of the program, its frame is
// guessed on the large side of the usual title bars and borders: a window
// a little smaller than it could be, never one whose title bar is off screen.
constexpr QMargins GuessedDecoration(4, 32, 4, 8);

QMargins marginsOf(const QWidget *window)
{
    const QRect inner = window->geometry(), outer = window->frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

bool framedByTheSystem(const QWidget *window)
{
    return window && window->isWindow() && window->isVisible() &&
           !window->testAttribute(Qt::WA_DontShowOnScreen) &&
           !(window->windowFlags() & Qt::FramelessWindowHint) &&
           window->windowType() != Qt::Popup && window->windowType() != Qt::ToolTip &&
           window->windowType() != Qt::SplashScreen;
}

// Platforms whose windows are never framed: nothing to leave room for.
bool windowsAreFramed()
{
    const QString platform = QGuiApplication::platformName();
    return platform != u"offscreen" && platform != u"minimal";
}

// One extent of a frame placed within the area: shrunk to it, then moved in.
void fit(int &start, int &length, int areaStart, int areaLength, bool centred)
{
    length = std::min(length, areaLength);
    if (centred)
        start = areaStart + (areaLength - length) / 2;
    else
        start = std::clamp(start, areaStart, areaStart + areaLength - length);
}

} // namespace

QRect placed(const QRect &wanted, const QMargins &decoration, const QRect &area, bool centred)
{
    const QRect frame = wanted.marginsAdded(decoration);
    int x = frame.x(), y = frame.y(), width = frame.width(), height = frame.height();
    fit(x, width, area.x(), area.width(), centred);
    fit(y, height, area.y(), area.height(), centred);
    const QRect inner = QRect(x, y, width, height).marginsRemoved(decoration);
    // A frame wider than the area leaves its window a least size.
    return QRect(inner.topLeft(), inner.size().expandedTo(QSize(1, 1)));
}

QRect availableArea(std::optional<QPoint> point)
{
    if (areaStoodIn())
        return *areaStoodIn();
    const QScreen *screen = point ? QGuiApplication::screenAt(*point) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins decorationOf(const QWidget *window)
{
    if (window && (window->windowFlags() & Qt::FramelessWindowHint))
        return QMargins();
    if (framedByTheSystem(window) && window->windowHandle() &&
        window->windowHandle()->isExposed() && window->frameGeometry() != window->geometry())
        return marginsOf(window);
    // The manager frames the program's windows alike: one it has framed tells.
    QMargins seen;
    for (const QWidget *other : QApplication::topLevelWidgets())
        if (other != window && framedByTheSystem(other) &&
            other->frameGeometry() != other->geometry()) {
            const QMargins margins = marginsOf(other);
            seen = QMargins(std::max(seen.left(), margins.left()),
                            std::max(seen.top(), margins.top()),
                            std::max(seen.right(), margins.right()),
                            std::max(seen.bottom(), margins.bottom()));
        }
    if (!seen.isNull())
        return seen;
    return windowsAreFramed() ? GuessedDecoration : QMargins();
}

void place(QWidget *window, const QRect &wanted)
{
    if (!window)
        return;
    const QRect area = availableArea(wanted.center());
    if (area.isEmpty()) {
        window->setGeometry(wanted);
        return;
    }
    window->setGeometry(placed(wanted, decorationOf(window), area, false));
}

void place(QWidget *window, QSize size)
{
    if (!window)
        return;
    const QRect area = availableArea();
    if (area.isEmpty()) {
        window->resize(size);
        return;
    }
    window->setGeometry(placed(QRect(QPoint(), size), decorationOf(window), area, true));
}

void placeKept(QWidget *window, const std::optional<QRect> &kept, QSize size)
{
    if (kept)
        place(window, *kept);
    else
        place(window, size);
}

QString frameText(const QRect &frame)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height());
}

std::optional<QRect> frameFromText(const QString &text)
{
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts.at(i).toInt(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

namespace {

// Where a dialog shows: over the window it belongs to, as the toolkit puts
// it, unless the program placed it; then fitted as any window. Placing it
// here leaves the toolkit's own placing out, which knows no stood-in area.
void fitDialog(QDialog *dialog)
{
    QRect wanted = dialog->geometry();
    bool centred = false;
    if (!dialog->testAttribute(Qt::WA_Moved)) {
        const QWidget *owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
        if (owner && owner->isVisible())
            wanted.moveCenter(owner->geometry().center());
        else
            centred = true;
    }
    const QRect area = availableArea(centred ? std::nullopt : std::optional(wanted.center()));
    if (!area.isEmpty())
        dialog->setGeometry(placed(wanted, decorationOf(dialog), area, centred));
}

class DialogFitter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && !event->spontaneous())
            if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && dialog->isWindow())
                fitDialog(dialog);
        return false;
    }
};

} // namespace

void fitDialogsAsTheyShow(QObject *owner)
{
    if (qApp && owner)
        qApp->installEventFilter(new DialogFitter(owner));
}

AreaScope::AreaScope(const QRect &area) : m_previous(areaStoodIn())
{
    areaStoodIn() = area;
}

AreaScope::~AreaScope()
{
    areaStoodIn() = m_previous;
}

} // namespace WindowPlacement
