#include "platform/DisplayConnection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QThread>
#include <atomic>

#if THINKWEB_XCB
#include <xcb/xcb.h>
#endif
#if THINKWEB_XLIB
#include <X11/Xlib.h>
#endif

namespace {

std::function<void()> g_ending;
QtMessageHandler g_previousHandler = nullptr;
std::atomic<bool> g_lostForTesting{false};
// Wayland's connection keeps no error the program could ask for: the
// toolkit's word, on the main thread, is the only sign.
std::atomic<bool> g_waylandLost{false};
bool g_ended = false;

// What the toolkit says just before it ends the program for a broken
// connection: on X in both of its ways (its event reader's and Xlib's), on
// Wayland for a compositor gone and for any other fatal error.
constexpr QStringView X11LossMessage = u"The X11 connection broke";
constexpr QStringView WaylandLossMessages[] = {u"The Wayland connection broke",
                                               u"The Wayland connection experienced a fatal error"};

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool saysLoss(const QString &message)
{
    if (message.startsWith(X11LossMessage))
        return true;
    for (QStringView loss : WaylandLossMessages)
        if (message.startsWith(loss))
            return true;
    return false;
}

#if THINKWEB_XLIB
int carryOn(Display *)
{
    return 0;
}
void stayAlive(Display *, void *) {}
#endif

// Windows touched while the work is kept (a title marked edited, a cursor)
// go through Xlib too, which on its first request to the broken connection
// would end the program as the toolkit does. It drops those requests instead.
void keepXlibFromEnding()
{
#if THINKWEB_XLIB
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return;
    XSetIOErrorHandler(carryOn);
    XSetIOErrorExitHandler(display, stayAlive, nullptr);
#endif
}

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    const QCoreApplication *application = QCoreApplication::instance();
    if (type != QtWarningMsg || !saysLoss(message) || !application ||
        QThread::currentThread() != application->thread())
        return;
    if (onWayland() && !message.startsWith(X11LossMessage))
        g_waylandLost.store(true, std::memory_order_relaxed);
    if (g_ended || !g_ending || !DisplayConnection::isLost())
        return;
    g_ended = true;
    keepXlibFromEnding();
    g_ending();
}

} // namespace

bool DisplayConnection::isLost()
{
    if (g_lostForTesting.load(std::memory_order_relaxed) ||
        g_waylandLost.load(std::memory_order_relaxed))
        return true;
#if THINKWEB_XCB
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    return connection && xcb_connection_has_error(connection) != 0;
#else
    return false;
#endif
}

void DisplayConnection::setLossHandler(std::function<void()> ending)
{
    // In front of whatever handles messages now, which still hears them first.
    if (const QtMessageHandler current = qInstallMessageHandler(onMessage); current != onMessage)
        g_previousHandler = current;
    g_ending = std::move(ending);
    g_ended = false;
}

void DisplayConnection::setLostForTesting(bool lost)
{
    g_lostForTesting.store(lost, std::memory_order_relaxed);
    if (!lost)
        g_waylandLost.store(false, std::memory_order_relaxed);
}
