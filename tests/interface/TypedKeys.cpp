/*
 * Feeds input to a window through Qt's window-system interface instead of sending events to it
 * directly: keys go into the queue, and close requests are handled at once.
 */
#include "TypedKeys.h"

#include <QEvent>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

void typeAsTheWindowSystemDoes(QWindow *window, int key, const QString &text)
{
    using Interface = QWindowSystemInterface;
    // Both press and release are only queued here; the window sees them when the event loop next
    // processes window-system events.
    Interface::handleKeyEvent<Interface::AsynchronousDelivery>(window, QEvent::KeyPress, key,
                                                               Qt::NoModifier, text);
    Interface::handleKeyEvent<Interface::AsynchronousDelivery>(window, QEvent::KeyRelease, key,
                                                               Qt::NoModifier, text);
}

void closeAsTheWindowManagerDoes(QWindow *window)
{
    // Synchronous, so the close has been handled by the time this returns.
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(window);
}
