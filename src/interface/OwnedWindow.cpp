#include "interface/OwnedWindow.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#if THINKWEB_XCB
#include <xcb/xcb.h>
#endif

void ownByProgram(QWidget *window)
{
#if THINKWEB_XCB
    if (!window || !window->isWindow())
        return;
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    window->winId();
    QWindow *handle = window->windowHandle();
    if (!handle)
        return;
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    if (!screens.rem)
        return;
    // Owned already; a question made for a window of the program leaves
    // that window for the whole program.
    if (const QWindow *owner = handle->transientParent();
        owner && owner->winId() == WId(screens.data->root))
        return;
    // Transient for the root window, with the group Qt gives every window of
    // the program, is transient for the whole group (ICCCM's convention that
    // window managers follow). The toolkit writes the owner as it maps the
    // window, so the root is named as a foreign window; it lives as long as
    // the window that names it.
    QWindow *root = QWindow::fromWinId(WId(screens.data->root));
    if (!root)
        return;
    static_cast<QObject *>(root)->setParent(window);
    handle->setTransientParent(root);
#else
    (void)window;
#endif
}
