/*
 * Tests the progress panel, the URL prompt and the about panel, driving each the way the running
 * program does. The progress panel is fed by posted load notifications or by its own run, info and
 * finish calls, and the tests read back its bar, info line, visibility, modality and cancel
 * answer. The shared panel is also checked with the wait classes, whose counters show whether
 * typed keys were refused. The URL prompt runs modally, so a zero-delay timer queued before each
 * run presses its button. The about panel fixture records the links it would open and checks its
 * scrolling and the ways it hides.
 */
#include "interface/AboutPanelController.h"
#include "interface/ProgressPanelController.h"
#include "interface/TWURLGetter.h"
#include "model/TWMapsDoc.h"

#include "InterfaceTestSupport.h"
#include "TypedKeys.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>
#include <functional>

namespace {

void post(const QString &name, const QVariantMap &userInfo = {})
{
    // The sender is null, so every observer of the name receives the post, whatever object it
    // watches.
    NotificationCenter::defaultCenter().post(name, nullptr, userInfo);
}

TEST(ProgressPanel, FollowsALoadFromItsNotifications)
{
    ProgressPanelController panel;
    post(TWMapsDoc::StartLoadingCountNotification, {{TWMapsDoc::CountKey, 3}});
    EXPECT_TRUE(panel.progressPanel()->isVisible());
    EXPECT_FALSE(panel.isIndeterminate());
    EXPECT_EQ(panel.progressBar()->maximum(), 3);

    // Each row is the payload of one increment, the line the panel then shows and the bar's
    // expected value.
    const struct
    {
        QVariantMap userInfo;
        QString shown;
        int value;
    } steps[] = {
        {{{ProgressPanelController::InfoKey, "Central topic"}}, "Central topic", 1},
        {{}, QString(), 2}, // no text: an empty line, still counted
        {{{ProgressPanelController::InfoKey, "Last"}}, "Last", 3},
        {{{ProgressPanelController::InfoKey, "Beyond"}}, "Beyond", 3}, // stays full
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.shown.toStdString());
        post(TWMapsDoc::IncrementLoadingNotification, step.userInfo);
        EXPECT_EQ(panel.infoString(), step.shown);
        EXPECT_EQ(panel.progressBar()->value(), step.value);
    }
    // value() counts every increment, even past the count: four increments against a count of 3
    // give 4.0, while the bar stays at its maximum of 3.
    EXPECT_EQ(panel.value(), 4.0);
    post(TWMapsDoc::FinishLoadingNotification);
    EXPECT_FALSE(panel.progressPanel()->isVisible());

    // A new run starts from an empty line and an empty bar.
    post(TWMapsDoc::StartLoadingCountNotification, {{TWMapsDoc::CountKey, 10}});
    EXPECT_EQ(panel.infoString(), QString());
    EXPECT_EQ(panel.progressBar()->value(), 0);
    EXPECT_EQ(panel.progressBar()->maximum(), 10);
    panel.finish();
}

TEST(ProgressPanel, BusyOnlyWhenIndeterminateNotForACountOfZero)
{
    ProgressPanelController panel;
    // This is a determinate run with nothing to count, so the bar must still be a plain bar.
    panel.runIndeterminate(false, 0);
    EXPECT_NE(panel.progressBar()->maximum(), 0); // Qt shows 0..0 as busy
    // Elsewhere each info line advances the bar by one, but a count of zero keeps it at 0.
    panel.setInfoString("one");
    EXPECT_EQ(panel.progressBar()->value(), 0);
    panel.finish();
    // An indeterminate run leaves its count of 50 unused and takes the busy range.
    panel.runIndeterminate(true, 50);
    EXPECT_TRUE(panel.isIndeterminate());
    EXPECT_EQ(panel.progressBar()->maximum(), 0);
    panel.finish();
    EXPECT_FALSE(panel.progressPanel()->isVisible());
    EXPECT_NE(panel.progressBar()->maximum(), 0); // the busy animation has stopped
}

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    // The bool adds 0 or 1 for each event. Returning false lets the label still receive and handle
    // the paint.
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

TEST(ProgressPanel, IsPaintedBeforeTheWorkRunsAndAFewTimesASecondWhileItRuns)
{
    ProgressPanelController panel;
    QLabel *info = panel.progressPanel()->findChild<QLabel *>();
    ASSERT_NE(info, nullptr);
    PaintCounter counter(info);
    // The work that follows does not return to the event loop.
    panel.runBeforeBlockingWork(false, 100000);
    // The window must be on screen as well as painted, since nothing will service the event loop
    // while the work runs.
    EXPECT_TRUE(panel.progressPanel()->windowHandle()->isExposed());
    EXPECT_GT(counter.paints, 0);

    // What the work says first shows at once.
    counter.paints = 0;
    panel.setInfoString(QStringLiteral("Importing"));
    // The first line must be painted at once and only once, not held back until a period ends.
    EXPECT_EQ(counter.paints, 1);

    counter.paints = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 100000; ++i)
        panel.setInfoString(QStringLiteral("Branch %1").arg(i));
    // Not a paint of the line per item: one a period, and one each time the
    // bar grows by a pixel (it repaints itself then, the window with it).
    const qint64 periods = clock.elapsed() / ProgressPanelController::RepaintMilliseconds + 1;
    EXPECT_GT(counter.paints, 0);
    // The bar's width in pixels bounds how many one-pixel steps it can make. The extra one leaves
    // room for a single spare paint.
    EXPECT_LE(counter.paints, periods + panel.progressBar()->width() + 1);
    EXPECT_EQ(panel.progressBar()->value(), 100000);
    panel.finish();
}

// Presses a button of the URL panel once its modal run has started.
void pressWhenShown(TWURLGetter &getter, QPushButton *button, const QString &typed = QString())
{
    // The zero-delay timer fires only when runWithURL's modal run enters the event loop, so the
    // panel is already shown. getter is captured by reference and must outlive that run.
    QTimer::singleShot(0, &getter, [&getter, button, typed] {
        EXPECT_TRUE(getter.isVisible());
        // A null string leaves the field as it is, whereas an empty but non-null string would
        // clear it.
        if (!typed.isNull())
            getter.urlTextField()->setText(typed);
        button->click();
    });
}

TEST(URLGetter, CancelGivesNothing)
{
    TWURLGetter getter;
    pressWhenShown(getter, getter.cancelButton());
    EXPECT_EQ(getter.runWithURL(std::nullopt), std::nullopt);
    EXPECT_EQ(getter.urlTextField()->text(), "http://");
    EXPECT_FALSE(getter.isVisible());

    // OK in an earlier run does not make a later Cancel count as OK.
    pressWhenShown(getter, getter.okButton());
    EXPECT_EQ(getter.runWithURL(QString("http://a.example/")), QString("http://a.example/"));
    // The field is edited before Cancel, so the test shows that neither the edit nor the earlier
    // OK is returned.
    pressWhenShown(getter, getter.cancelButton(), "http://changed.example/");
    EXPECT_EQ(getter.runWithURL(QString("http://a.example/")), std::nullopt);
}

TEST(URLGetter, OkAddsTheSchemeOnlyWhereNoneWasTyped)
{
    // "ftp.example.com" has no colon and so gets the http prefix, while "mailto:" counts as a
    // scheme even without "//". Spaces, queries and fragments pass through unencoded.
    const struct
    {
        const char *typed, *result;
    } cases[] = {
        {"www.example.com/some path", "http://www.example.com/some path"},
        {"example.com/find?q=a b#part", "http://example.com/find?q=a b#part"},
        {"https://example.com/a b?x=1", "https://example.com/a b?x=1"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"ftp.example.com", "http://ftp.example.com"},
    };
    TWURLGetter getter;
    // One getter serves every case, so each modal run has to start from a fresh OK press.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(TWURLGetter::addressForTypedText(c.typed), QString(c.result));
        pressWhenShown(getter, getter.okButton(), c.typed);
        EXPECT_EQ(getter.runWithURL(std::nullopt), std::optional<QString>(c.result));
    }
}

class AboutPanel : public ::testing::Test
{
protected:
    // The two keys give the short version and the full version shown in the panel.
    AboutPanel() : about({{"CFBundleShortVersionString", "4.1"}, {"CFBundleVersion", "4.1.7"}})
    {
        // Links are recorded here instead of being opened, so the tests can read exactly what
        // would have opened.
        about.setURLOpener([this](const QUrl &url) { opened.append(url); });
    }
    void clickAt(QWidget *widget, QPoint at = QPoint())
    {
        // A null point means the widget's centre.
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier,
                          at.isNull() ? widget->rect().center() : at);
    }
    AboutPanelController about;
    QList<QUrl> opened;
};

TEST_F(AboutPanel, ShowsVersionsAndScrollsOnATimer)
{
    EXPECT_EQ(about.shortInfoField()->text(), "4.1");
    EXPECT_EQ(about.versionField()->text(), "Version 4.1.7");
    EXPECT_TRUE(about.textView()->toPlainText().endsWith(QString(30, u'\n')));
    // The timer does not exist until the panel is shown.
    EXPECT_EQ(about.scrollingTimer(), nullptr);

    about.showPanel();
    EXPECT_EQ(about.scrollAmount(), 0);
    // The panel must be exposed before its timer is checked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about.panelToDisplay()));
    QTimer *timer = about.scrollingTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());

    // One point a step. The timer is held while stepping by hand: on a busy
    // machine it may already have stepped.
    timer->stop();
    const int start = about.scrollAmount();
    about.scrollOneUnit();
    about.scrollOneUnit();
    EXPECT_EQ(about.scrollAmount(), start + 2);
    timer->start();
    // The test polls for up to 5000 ms until the restarted timer has stepped at least twice more
    // on its own.
    QTRY_VERIFY_WITH_TIMEOUT(about.scrollAmount() >= start + 4, 5000);

    // Showing again starts from the top and keeps the one timer.
    about.showPanel();
    EXPECT_EQ(about.scrollingTimer(), timer);
    // Fewer than 2 rather than 0, because the running timer may already have stepped once since
    // the reset.
    EXPECT_LT(about.scrollAmount(), 2);

    // It stops at the end of the text.
    QScrollBar *bar = about.textView()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    about.setScrollAmount(bar->maximum());
    about.scrollOneUnit();
    // A step at the maximum leaves the amount clamped there.
    EXPECT_EQ(about.scrollAmount(), bar->maximum());

    about.hidePanel();
    // Hiding releases the timer, so the next show creates one anew.
    EXPECT_EQ(about.scrollingTimer(), nullptr);
    EXPECT_FALSE(about.panelToDisplay()->isVisible());
}

TEST_F(AboutPanel, HidesOnAnyKeyAndOnClicksOutsideTheButton)
{
    about.showPanel();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about.panelToDisplay()));
    clickAt(about.visitThinkwebButton());
    // The button opens the site through the recorded opener and leaves the panel up with its timer
    // running.
    EXPECT_EQ(opened, QList<QUrl>({AboutPanelController::webSiteURL}));
    EXPECT_TRUE(about.panelToDisplay()->isVisible());
    EXPECT_NE(about.scrollingTimer(), nullptr);

    clickAt(about.textView()->viewport());
    EXPECT_FALSE(about.panelToDisplay()->isVisible());
    EXPECT_EQ(about.scrollingTimer(), nullptr);

    about.showPanel();
    // A right click anywhere in the panel hides it, not only a left click.
    QTest::mouseClick(about.panelToDisplay(), Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_FALSE(about.panelToDisplay()->isVisible());

    about.showPanel();
    QTest::keyClick(about.panelToDisplay(), Qt::Key_Space);
    EXPECT_FALSE(about.panelToDisplay()->isVisible());
    // Space hid the panel without opening another link.
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(AboutPanel, HidesWhenThePanelOrTheApplicationLosesFocus)
{
    about.showPanel();
    QEvent deactivate(QEvent::WindowDeactivate);
    // The event is sent directly, as the platform sends it when another window takes activation.
    QApplication::sendEvent(about.panelToDisplay(), &deactivate);
    EXPECT_FALSE(about.panelToDisplay()->isVisible());
    EXPECT_EQ(about.scrollingTimer(), nullptr);

    about.showPanel();
    // The QGuiApplication signal is emitted synchronously, as it would be if the whole program
    // lost focus.
    QMetaObject::invokeMethod(qGuiApp, "applicationStateChanged", Qt::DirectConnection,
                              Q_ARG(Qt::ApplicationState, Qt::ApplicationInactive));
    EXPECT_FALSE(about.panelToDisplay()->isVisible());
}

} // namespace

TEST(ProgressPanel, CancelIsOfferedOnlyForWorkThatCanStopAndKeepsOthersFromInput)
{
    // The shared panel: the one every wait shows, whose window takes input.
    ProgressPanelController &panel = ProgressPanelController::sharedProgressPanel();
    enum class Answer { None, Click, CloseBox, Escape };
    const struct {
        const char *name;
        bool cancellable;
        Answer answer;
        bool cancelled;
    } cases[] = {
        {"plain work: no button", false, Answer::None, false},
        {"plain work: the close box stops nothing", false, Answer::CloseBox, false},
        {"stoppable, running", true, Answer::None, false},
        {"stoppable, clicked", true, Answer::Click, true},
        {"stoppable, its close box", true, Answer::CloseBox, true},
        {"stoppable, Escape", true, Answer::Escape, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        panel.setCancellable(c.cancellable);
        panel.runIndeterminate(true, 0);
        panel.setInfoString("working");
        EXPECT_EQ(panel.cancelButton()->isVisible(), c.cancellable);
        EXPECT_EQ(panel.progressPanel()->isModal(), c.cancellable);
        // WindowWait::running() counts the active waits. Only cancellable work registers one.
        EXPECT_EQ(WindowWait::running() > 0, c.cancellable) << "cancellable work is a wait";
        // A wait nested inside the work reports the panel's cancel answer as its own.
        ProgressWait inner("within the work");
        switch (c.answer) {
        case Answer::None:
            // cancel() is called directly on work that cannot stop, and it must be ignored.
            if (!c.cancellable)
                panel.cancel(); // work that cannot stop is not stopped
            break;
        case Answer::Click:
            panel.cancelButton()->click();
            break;
        case Answer::CloseBox:
            // The close box needs the window on screen and the Escape key needs it active, so the
            // test waits for each.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.progressPanel()));
            closeAsTheWindowManagerDoes(panel.progressPanel()->windowHandle());
            break;
        case Answer::Escape:
            ASSERT_TRUE(QTest::qWaitForWindowActive(panel.progressPanel()));
            QTest::keyClick(panel.progressPanel()->windowHandle(), Qt::Key_Escape);
            break;
        }
        EXPECT_EQ(panel.isCancelled(), c.cancelled);
        EXPECT_EQ(inner.wasCancelled(), c.cancelled) << "a wait within the work stops with it";
        // Closed or not, the panel stays while the work runs, and so does its loop.
        EXPECT_TRUE(panel.progressPanel()->isVisible());
        // keepResponsive reports false once the work has been cancelled.
        EXPECT_EQ(panel.keepResponsive(), !c.cancelled);
        // Finishing a stage keeps the answer for the next one.
        panel.finish();
        EXPECT_EQ(panel.isCancelled(), c.cancelled);
        panel.setCancellable(false);
        // Clearing cancellable also clears the answer and modality left over from this case.
        EXPECT_FALSE(panel.isCancelled());
        EXPECT_FALSE(panel.progressPanel()->isModal());
    }
}

// Keys typed into a document's window while the program waits are refused
// as they come, whichever wait it is: none reaches the window then, and
// none once the wait has ended.
TEST(ProgressPanel, KeysTypedDuringAnyWaitAreRefusedNotKeptForLater)
{
    ProgressPanelController &panel = ProgressPanelController::sharedProgressPanel();
    QWidget window;
    auto *label = new QLineEdit(&window);
    int keysReaching = 0;
    // Like PaintCounter, this adds 1 for each key press and lets the event through, but into a
    // count the test owns.
    struct Counter : QObject
    {
        int &count;
        explicit Counter(int &c) : count(c) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            count += e->type() == QEvent::KeyPress;
            return false;
        }
    } counter(keysReaching);
    label->installEventFilter(&counter);
    window.show();
    window.activateWindow();
    label->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QWindow *typedInto = window.windowHandle();
    // Qt's letter key codes are consecutive, so Key_C plus 'D' minus 'C' gives Key_D.
    const auto typeCDE = [typedInto] {
        for (const char *key : {"C", "D", "E"})
            typeAsTheWindowSystemDoes(typedInto, Qt::Key_C + (key[0] - 'C'),
                                      QString::fromLatin1(key));
    };
    // Each runs the wait while "CDE" is typed, to the end, and says whether
    // the panel showed meanwhile. Once the panel shows, the toolkit's
    // modality keeps the keys from the window before the wait sees them.
    const struct
    {
        const char *wait;
        bool panelShows;
        std::function<bool()> run;
    } cases[] = {
        {"a wait before its panel shows", false,
         [&] {
             ProgressWait wait("Drawing the map’s pictures…");
             typeCDE();
             for (int turn = 0; turn < 20; ++turn)
                 wait.step(0, 1);
             return panel.progressPanel()->isVisible();
         }},
        {"a wait whose panel shows", true,
         [&] {
             ProgressWait wait("Drawing the map’s pictures…");
             QElapsedTimer bound;
             bound.start();
             // The loop steps until the panel appears, bounded at 30 s, and only then types.
             while (!panel.progressPanel()->isVisible() && bound.elapsed() < 30000)
                 wait.step(0, 1);
             typeCDE();
             for (int turn = 0; turn < 20; ++turn)
                 wait.step(0, 1);
             return panel.progressPanel()->isVisible();
         }},
        {"work the panel offers to cancel", true,
         [&] {
             // Cancellable work is itself a wait, as the previous test shows.
             panel.setCancellable(true);
             panel.runIndeterminate(true, 0);
             typeCDE();
             for (int turn = 0; turn < 20; ++turn)
                 panel.keepResponsive();
             const bool shown = panel.progressPanel()->isVisible();
             panel.finish();
             panel.setCancellable(false);
             return shown;
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.wait);
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        label->clear();
        keysReaching = 0;
        // The refused count is cumulative across cases, so only the difference from this snapshot
        // is checked.
        const int refusedBefore = WindowWait::refusedInputs();
        EXPECT_EQ(c.run(), c.panelShows);
        EXPECT_EQ(keysReaching, 0) << "no key reached the window during the wait";
        // Once the panel shows, modality stops the keys before the wait sees them, so only the
        // panel-less case can count refusals.
        if (!c.panelShows)
            EXPECT_EQ(WindowWait::refusedInputs() - refusedBefore, 3) << "each key was refused";
        EXPECT_EQ(WindowWait::running(), 0);
        // Nothing was kept to be delivered afterwards.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
        EXPECT_EQ(keysReaching, 0) << "a key typed during the wait arrived after it";
        EXPECT_EQ(label->text(), QString());
        // And the window takes keys again.
        typeAsTheWindowSystemDoes(typedInto, Qt::Key_F, QStringLiteral("F"));
        // QTRY_COMPARE polls for up to 30 s, because synthesized input may arrive late on a slow
        // window system.
        QTRY_COMPARE_WITH_TIMEOUT(label->text(), QStringLiteral("F"), 30000);
    }
}

// The keyboard goes back to the window the work started from, in the field
// that had it, whether the work ran in one stage or in several.
TEST(ProgressPanel, GivesTheKeyboardBackToTheWindowItCameFrom)
{
    QWidget window;
    auto *field = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ProgressPanelController panel;
    for (const bool stages : {false, true}) {
        SCOPED_TRACE(stages ? "a cancellable stage, then another" : "one stage");
        panel.setCancellable(stages);
        panel.runIndeterminate(true, 0);
        // Waiting for the panel to be active makes sure the keyboard really left the window before
        // it must come back.
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.progressPanel()));
        if (stages) {
            // The switch to a determinate stage shows the panel again without the keyboard first
            // going home.
            panel.setCancellable(false); // shown again for the next stage
            panel.runIndeterminate(false, 2);
        }
        panel.finish();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        EXPECT_EQ(QApplication::focusWidget(), field);
    }
}

TEST_F(AboutPanel, NamesTheEditionRunning)
{
    // The application name is process-wide, so it is restored after the loop.
    const QString before = QCoreApplication::applicationName();
    const struct
    {
        const char *applicationName, *shown;
    } cases[] = {
        {"Thinkweb Deluxe", "Thinkweb Deluxe"},
        {"Thinkweb Compact", "Thinkweb Compact"},
        {"A & B", "A &amp; B"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.applicationName);
        QCoreApplication::setApplicationName(QString::fromLatin1(c.applicationName));
        about.showPanel();
        // The title is rich text inside a bold tag, so a literal ampersand must appear escaped as
        // "&amp;".
        EXPECT_EQ(about.titleField()->text(), QStringLiteral("<b>%1</b>").arg(c.shown));
        about.hidePanel();
    }
    QCoreApplication::setApplicationName(before);
}

TEST(URLGetter, SaysWhatItsFieldWants)
{
    TWURLGetter getter;
    EXPECT_FALSE(getter.windowTitle().isEmpty());
    // The prompt label is looked up by object name. Its buddy lets its mnemonic move focus to the
    // field.
    auto *prompt = getter.findChild<QLabel *>(QStringLiteral("prompt"));
    ASSERT_TRUE(prompt);
    EXPECT_FALSE(prompt->text().isEmpty());
    EXPECT_EQ(prompt->buddy(), getter.urlTextField());
}
