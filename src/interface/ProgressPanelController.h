#pragma once

#include "platform/NotificationCenter.h"
#include "platform/WindowWait.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProgressBar>

class QLabel;
class QPushButton;
class QWidget;

// The shared panel that shows progress of long work: a line of information
// and a counted or indeterminate bar. Document loading drives it through the
// loading notifications; importers and exporters call it directly.
class ProgressPanelController : public QObject, public WindowWait::Panel
{
    Q_OBJECT

public:
    // The text shown for an increment travels under this user-info key.
    static inline const QString InfoKey = QStringLiteral("info");

    // How long a run waits for the window system to show the panel, and how
    // often the panel is painted while the work runs.
    static constexpr int ExposeWaitMilliseconds = 500;
    static constexpr int RepaintMilliseconds = 100;

    // Made at start-up so that it hears the first document load.
    static ProgressPanelController &sharedProgressPanel();

    ProgressPanelController();
    ~ProgressPanelController() override;

    void runIndeterminate(bool indeterminate, double maximum);
    // The same for work that runs without returning to the event loop: the
    // panel is painted before this returns, waiting (briefly, letting
    // nothing the user does through) for the window system to show it.
    // Other work's events may run meanwhile: not for work that expects none.
    void runBeforeBlockingWork(bool indeterminate, double maximum);
    // Work that can stop offers Cancel. While it is offered the program waits
    // as every wait does (WindowWait): the rest of the program refuses input,
    // and each update lets the window system through, so that the program
    // repaints and the button can be clicked. The close box and Escape are
    // Cancel. It stays offered across finish() until withdrawn, so that work
    // of several stages keeps one answer.
    void setCancellable(bool cancellable);
    bool isCancellable() const { return m_cancellable; }
    bool isCancelled() const override { return m_cancelled; }
    // What the Cancel button does: stops every wait running as well.
    void cancel() override;
    // Lets the window system through while Cancel is offered; true unless cancelled.
    bool keepResponsive();
    QPushButton *cancelButton() const { return m_cancelButton; }
    // Shows the text (an empty line for none) and counts one item.
    void setInfoString(const QString &info);
    void finish();

    QWidget *progressPanel() const { return m_progressPanel.get(); }
    QProgressBar *progressBar() const { return m_progressBar; }
    QString infoString() const;
    bool isIndeterminate() const { return m_indeterminate; }
    // The counted bar's value and maximum (the bar itself holds whole numbers).
    double value() const { return m_value; }
    double maximum() const { return m_maximum; }

    // --- WindowWait::Panel ---
    bool showsOtherWork() const override;
    void showWait(const QString &info, int done, int total) override;
    void endWait() override;
    QWindow *window() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void makePanel();
    void paintNow();
    void startLoading(const Notification &notification);
    void loadIncrement(const Notification &notification);
    void finishLoading(const Notification &notification);

    std::unique_ptr<QWidget> m_progressPanel;
    // The application object the panel's window was made under.
    QPointer<QObject> m_panelApplication;
    // The window that had the keyboard when the panel showed.
    QPointer<QWidget> m_returnTo;
    QLabel *m_info = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QPushButton *m_cancelButton = nullptr;
    bool m_cancellable = false;
    bool m_cancelled = false;
    bool m_waitShown = false;
    // Held while Cancel is offered.
    std::unique_ptr<WindowWait> m_wait;
    bool m_indeterminate = false;
    double m_value = 0;
    double m_maximum = 0;
    QElapsedTimer m_lastPaint;
    std::vector<ObserverToken> m_observers;
};

// A wait for work done elsewhere (the pictures a drawing needs, rendering)
// that shows `info` in the shared panel past a moment, as every wait does.
class ProgressWait : public WindowWait
{
public:
    using WindowWait::WindowWait;
};
