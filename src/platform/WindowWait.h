#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <functional>

class QEvent;
class QObject;
class QWindow;

// A wait on the window's thread for work done elsewhere: exports, the
// clipboard, printing, pictures drawn off the screen and any work the
// progress panel offers to cancel all wait through it. While one lives the
// program is modal: input to the windows that were on the screen when the
// first wait began is refused as it arrives (a beep), never held back to be
// delivered afterwards; the progress panel and the windows shown meanwhile
// (an alert) take theirs. Past a moment the panel shows what is waited for
// with Cancel, and its Cancel, close box and Escape, a Quit and the
// program's end stop every wait running.
class WindowWait
{
public:
    // What shows a wait: the progress panel, installed by the widget kit.
    class Panel
    {
    public:
        virtual ~Panel() = default;
        // Whether other work shows it now (a wait within that work shows
        // nothing of its own and answers that work's Cancel).
        virtual bool showsOtherWork() const = 0;
        // Shows `info` with `done` of `total` and Cancel.
        virtual void showWait(const QString &info, int done, int total) = 0;
        virtual void endWait() = 0;
        // The shown work's Cancel was pressed.
        virtual bool isCancelled() const = 0;
        virtual void cancel() = 0;
        virtual QWindow *window() const = 0;
    };
    static void setPanel(Panel *panel);

    static constexpr int ShowAfterMs = 500;

    // With no `info` the wait shows nothing of its own.
    explicit WindowWait(QString info = {});
    ~WindowWait();
    WindowWait(const WindowWait &) = delete;
    WindowWait &operator=(const WindowWait &) = delete;

    // Shows progress (past the moment) without turning the event loop, for
    // work that returns to it between steps: false once cancelled.
    bool update(int done, int total);
    // update(), then one turn of the event loop: false once cancelled.
    bool step(int done, int total);
    // One turn, as `flags` allow; input is refused, never excluded.
    bool turn(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents, int maxMs = 20);
    void setInfo(const QString &info) { m_info = info; }
    void cancel();
    bool isCancelled() const;
    bool wasCancelled() const { return isCancelled(); }
    // Called once when the wait is cancelled from elsewhere.
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }
    // Input the wait lets through to the windows it refuses otherwise (a
    // save lets the canvas scroll), asked of each event as the window gets
    // it and again as the widget does.
    void letThrough(std::function<bool(QObject *watched, QEvent *event)> passes)
    {
        m_passes = std::move(passes);
    }
    bool letsThrough(QObject *watched, QEvent *event) const
    {
        return m_passes && m_passes(watched, event);
    }

    // Stops every wait running: the panel's Cancel, a Quit, the program's end.
    static void cancelAll();
    static int running();
    // Presses and closings refused since the program began.
    static int refusedInputs();

private:
    QString m_info;
    QElapsedTimer m_clock;
    std::function<void()> m_onCancel;
    std::function<bool(QObject *, QEvent *)> m_passes;
    bool m_inOuterRun = false;
    bool m_shown = false;
    bool m_cancelled = false;
};
