#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class QWidget;

// Where the program's top-level windows go: each whole within the available
// area of its screen (the screen less panels and docks), its frame included
// (the title bar and borders the window manager draws around it), shrunk to
// that area when it is larger.
namespace WindowPlacement {

// Places `window` (not yet or already shown) at `wanted`, the inner
// rectangle it should have: kept where its frame fits, else moved in and
// shrunk to fit. Without a position the window is centred on its screen.
void place(QWidget *window, const QRect &wanted);
void place(QWidget *window, QSize size);

// Places `window` at the frame kept for it, fitted as place() fits it;
// centred at `size` where none is kept.
void placeKept(QWidget *window, const std::optional<QRect> &kept, QSize size);

// The form a window's frame is kept in between launches ("x y w h"); none
// for a text that holds no frame.
QString frameText(const QRect &frame);
std::optional<QRect> frameFromText(const QString &text);

// Fits every dialog of the program as it shows, as place() fits a window:
// over the window it belongs to unless it was placed already, whole within
// the area, shrunk to it where it is larger. Installed once, on `owner`'s
// application, for as long as `owner` lives.
void fitDialogsAsTheyShow(QObject *owner);

// The inner rectangle a window with `decoration` around it takes for
// `wanted` within `area`; centred in it when asked.
QRect placed(const QRect &wanted, const QMargins &decoration, const QRect &area, bool centred);

// The available area of the screen showing `point`, else the primary screen's.
QRect availableArea(std::optional<QPoint> point = std::nullopt);

// What the window manager draws around `window`: what it draws now, else
// what it draws around another shown window of the program, else a
// generous guess where windows get a frame at all; nothing around a window
// drawn without one.
QMargins decorationOf(const QWidget *window);

// Places windows within `area` while it lasts, whatever the screens are:
// a small screen stood in for.
class AreaScope
{
public:
    explicit AreaScope(const QRect &area);
    ~AreaScope();
    AreaScope(const AreaScope &) = delete;
    AreaScope &operator=(const AreaScope &) = delete;

private:
    std::optional<QRect> m_previous;
};

} // namespace WindowPlacement
