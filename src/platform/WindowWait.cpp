/*
 * Keeps the program modal while work runs elsewhere: each WindowWait adds itself to a shared list,
 * and the first one made on the window thread installs a Gate, an application-wide event filter.
 * The Gate refuses input to the windows visible when it was made, unless a running wait lets that
 * input through; it swallows a Quit while waits run, and the last wait to end deletes the Gate and
 * posts the Quit again. Waits turn the event loop through step() or turn(), show progress through
 * the installed Panel after ShowAfterMs, and are stopped by cancel() or cancelAll().
 */
#include "platform/WindowWait.h"

#include "platform/ProgramEnd.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace {

WindowWait::Panel *g_panel = nullptr;
// Every live wait, in the order they were made; the Gate and cancelAll() read it.
std::vector<WindowWait *> g_waits;
int g_refused = 0;
bool g_quitAfter = false;

bool onWindowThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QWindow *topOf(QWindow *window)
{
    while (window && window->parent())
        window = window->parent();
    return window;
}

// Refuses input to the windows that were on the screen when the first wait
// began, as it arrives: delivered now and dropped, with a beep, rather than
// excluded from the loop's turns and delivered once the wait has ended.
class Gate : public QObject
{
public:
    Gate()
    {
        // Only top-level windows visible now are refused; a window shown later, such as an alert,
        // is never in this list and keeps its input.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            for (QWindow *window : QGuiApplication::topLevelWindows())
                if (window->isVisible())
                    m_onScreen.append(window);
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Quit:
            // Stopped first; the program ends once every wait has returned.
            if (watched == QCoreApplication::instance() && !g_waits.empty()) {
                g_quitAfter = true;
                WindowWait::cancelAll();
                return true;
            }
            return false;
        case QEvent::Close:
            // Only closes the window system sends are refused; a close the program makes itself
            // passes.
            if (!event->spontaneous() || !refuses(watched, event))
                return false;
            event->ignore();
            refuse();
            return true;
        case QEvent::ShortcutOverride:
            if (!refuses(watched, event))
                return false;
            // No shortcut: the key itself comes next, and is refused.
            event->accept();
            return true;
        case QEvent::KeyPress:
            if (!refuses(watched, event))
                return false;
            // Held keys beep and count once, not for every repeat.
            if (!static_cast<QKeyEvent *>(event)->isAutoRepeat())
                refuse();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
        case QEvent::Drop:
            if (!refuses(watched, event))
                return false;
            event->ignore();
            refuse();
            return true;
        // Releases, moves and the like are dropped without a beep or count, since the press that
        // began them was already refused.
        case QEvent::KeyRelease:
        case QEvent::MouseButtonRelease:
        case QEvent::Wheel:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Shortcut:
            if (!refuses(watched, event))
                return false;
            event->ignore();
            return true;
        default:
            return false;
        }
    }

private:
    bool refuses(QObject *watched, QEvent *event) const
    {
        // Any running wait that lets the event through overrides the refusal.
        if (std::any_of(g_waits.cbegin(), g_waits.cend(),
                        [&](const WindowWait *wait) { return wait->letsThrough(watched, event); }))
            return false;
        QWindow *window = qobject_cast<QWindow *>(watched);
        if (!window && watched->isWidgetType())
            window = static_cast<QWidget *>(watched)->window()->windowHandle();
        window = topOf(window);
        if (!window || (g_panel && window == g_panel->window()))
            return false;
        // A destroyed window leaves a null pointer here, which never matches the non-null window.
        return std::any_of(m_onScreen.cbegin(), m_onScreen.cend(),
                           [window](const QPointer<QWindow> &w) { return w == window; });
    }

    static void refuse()
    {
        ++g_refused;
        // The beep needs a widget application; a plain GUI or console application only counts.
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::beep();
    }

    QList<QPointer<QWindow>> m_onScreen;
};

QPointer<Gate> g_gate;

bool activeWindowShown()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) &&
           QApplication::activeWindow();
}

} // namespace

void WindowWait::setPanel(Panel *panel)
{
    g_panel = panel;
}

WindowWait::WindowWait(QString info) : m_info(std::move(info))
{
    // Decided once, when the wait is made: a wait made while the panel shows other work never
    // shows itself and follows that work's Cancel.
    m_inOuterRun = g_panel && g_panel->showsOtherWork();
    g_waits.push_back(this);
    // Off the window thread no Gate is made, and a later wait on the window thread makes it.
    if (!g_gate && onWindowThread())
        g_gate = new Gate;
    m_clock.start();
}

WindowWait::~WindowWait()
{
    g_waits.erase(std::remove(g_waits.begin(), g_waits.end(), this), g_waits.end());
    if (m_shown && g_panel)
        g_panel->endWait();
    if (!g_waits.empty())
        return;
    // Deleting through a null pointer does nothing, so this is fine when no Gate was made.
    delete g_gate.data();
    // Ends the program only now, for a Quit the Gate swallowed while waits were running.
    if (std::exchange(g_quitAfter, false) && QCoreApplication::instance())
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::Quit));
}

bool WindowWait::update(int done, int total)
{
    // An ending program (a signal, the session) stops every wait.
    if (ProgramEnd::isRequested())
        cancel();
    if (isCancelled())
        return false;
    // The panel appears only for a wait with info, not nested in other work, after 500 ms and
    // while a window is active; once shown it is updated on every call.
    if (!m_shown && !m_inOuterRun && g_panel && !m_info.isEmpty() &&
        m_clock.elapsed() >= ShowAfterMs && activeWindowShown())
        m_shown = true;
    if (m_shown)
        g_panel->showWait(m_info, done, total);
    // Checked again after the panel is updated.
    return !isCancelled();
}

bool WindowWait::step(int done, int total)
{
    if (!update(done, total))
        return false;
    // Until the panel shows, nothing that could change a document runs.
    return turn(m_shown || m_inOuterRun
                    ? QEventLoop::AllEvents
                    : QEventLoop::X11ExcludeTimers | QEventLoop::ExcludeSocketNotifiers);
}

bool WindowWait::turn(QEventLoop::ProcessEventsFlags flags, int maxMs)
{
    // User input is never excluded: it must reach the Gate to be refused instead of queueing until
    // the wait ends. Off the window thread nothing turns and only cancellation is reported.
    if (onWindowThread())
        QCoreApplication::processEvents(flags & ~QEventLoop::ExcludeUserInputEvents, maxMs);
    return !isCancelled();
}

void WindowWait::cancel()
{
    // The callback runs only for the first cancel.
    if (std::exchange(m_cancelled, true))
        return;
    if (m_onCancel)
        m_onCancel();
}

bool WindowWait::isCancelled() const
{
    return m_cancelled || (m_inOuterRun && g_panel && g_panel->isCancelled());
}

void WindowWait::cancelAll()
{
    // A copy is walked, since a cancel callback may end waits; a wait already gone from the live
    // list is skipped.
    const std::vector<WindowWait *> waits = g_waits;
    for (WindowWait *wait : waits)
        if (std::find(g_waits.begin(), g_waits.end(), wait) != g_waits.end())
            wait->cancel();
    if (g_panel)
        g_panel->cancel();
}

int WindowWait::running()
{
    return int(g_waits.size());
}

int WindowWait::refusedInputs()
{
    return g_refused;
}
