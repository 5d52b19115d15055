#include "platform/DisplayConnection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QThread>
#include <atomic>

#if THINKWEB_XCB
#include <xcb/xcb.h>
#endif

namespace {

std::function<void()> g_ending;
QtMessageHandler g_previousHandler = nullptr;
std::atomic<bool> g_lostForTesting{false};
bool g_ended = false;

// What the toolkit says, in both of its ways, just before it ends the
// program for a broken connection: its event reader's and Xlib's.
constexpr QStringView LossMessage = u"The X11 connection broke";

void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    const QCoreApplication *application = QCoreApplication::instance();
    if (type != QtWarningMsg || !message.startsWith(LossMessage) || !application ||
        QThread::currentThread() != application->thread() || g_ended || !g_ending ||
        !DisplayConnection::isLost())
        return;
    g_ended = true;
    g_ending();
}

} // namespace

bool DisplayConnection::isLost()
{
    if (g_lostForTesting.load(std::memory_order_relaxed))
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
}
