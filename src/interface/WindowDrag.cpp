#include "interface/WindowDrag.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace WindowDrag {

bool programPlacesWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool handToCompositor(QWidget *window)
{
    if (programPlacesWindows() || !window)
        return false;
    // A compositor that takes no move leaves the window where it is, as
    // the program's own move would have.
    if (QWindow *handle = window->window()->windowHandle())
        handle->startSystemMove();
    return true;
}

} // namespace WindowDrag
