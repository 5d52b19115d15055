#include "platform/DisplayConnection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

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
// toolkit's word is the only sign.
std::atomic<bool> g_waylandLost{false};

// The ending runs once, on the main thread. On Wayland the toolkit may find
// the connection broken on its reader thread first, and ends the program
// as soon as that thread has said so: the thread waits, within a bound,
// until the main thread has kept the work.
enum class Ending { NotYet, Running, Done };
std::atomic<Ending> g_ended{Ending::NotYet};
std::mutex g_endingMutex;
std::condition_variable g_endingDone;
constexpr auto EndingWait = std::chrono::minutes(2);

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

void endOnMainThread()
{
    Ending expected = Ending::NotYet;
    if (!g_ending || !g_ended.compare_exchange_strong(expected, Ending::Running))
        return;
    keepXlibFromEnding();
    g_ending();
    {
        const std::lock_guard<std::mutex> lock(g_endingMutex);
        g_ended = Ending::Done;
    }
    g_endingDone.notify_all();
}

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    QCoreApplication *application = QCoreApplication::instance();
    if (type != QtWarningMsg || !saysLoss(message) || !application)
        return;
    if (onWayland() && !message.startsWith(X11LossMessage))
        g_waylandLost.store(true, std::memory_order_relaxed);
    if (!DisplayConnection::isLost())
        return;
    if (QThread::currentThread() == application->thread()) {
        // Said again while the work is kept: nothing more can be done.
        endOnMainThread();
        return;
    }
    if (!g_ending || g_ended == Ending::Done)
        return;
    QMetaObject::invokeMethod(application, &endOnMainThread, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(g_endingMutex);
    g_endingDone.wait_for(lock, EndingWait, [] { return g_ended == Ending::Done; });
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
    g_ended = Ending::NotYet;
}

void DisplayConnection::setLostForTesting(bool lost)
{
    g_lostForTesting.store(lost, std::memory_order_relaxed);
    if (!lost)
        g_waylandLost.store(false, std::memory_order_relaxed);
}
