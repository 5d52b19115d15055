// The window after an edit: once a child is added, whatever its place on
// the map, the seconds that follow cost a few paints, a few ticks of each
// timer and a small share of the processor while the new label waits to be
// typed. Counted over a fixed span from the key, not once the window has
// gone quiet: a window that kept repainting for a while would pass that.
#include "AcceptanceSupport.h"

#include "canvas/SpellableTextView.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationQueue.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QSettings>
#include <QTemporaryDir>
#include <QStyleHints>
#include <QTimer>
#include <QTimerEvent>
#include <iostream>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Counts, from its making on, the paints of one window's widgets and the
// ticks of every timer of the program.
class ActivityCounter : public QObject
{
public:
    ActivityCounter(QWidget *window, QWidget *canvas) : m_window(window), m_canvas(canvas)
    {
        qApp->installEventFilter(this);
    }
    ~ActivityCounter() override { qApp->removeEventFilter(this); }

    // Paints of the canvas and of what lies on it (the label's editor).
    int canvasPaints = 0;
    int allPaints = 0;
    QHash<QString, int> paints;
    QHash<QString, int> ticks;

    // What happened more than `most` times, with its count.
    static QStringList moreThan(const QHash<QString, int> &counts, int most)
    {
        QStringList busy;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most)
                busy << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
        return busy;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->window() == m_window) {
                if (widget == m_canvas || m_canvas->isAncestorOf(widget))
                    ++canvasPaints;
                ++allPaints;
                ++paints[QStringLiteral("%1 %2").arg(
                    QString::fromLatin1(widget->metaObject()->className()),
                    QString::number(quintptr(widget), 16))];
            }
        } else if (event->type() == QEvent::Timer) {
            const auto *timer = qobject_cast<QTimer *>(watched);
            ++ticks[QStringLiteral("%1 %2 #%3 every %4 ms")
                        .arg(QString::fromLatin1(watched->metaObject()->className()),
                             watched->parent() ? QString::fromLatin1(
                                                     watched->parent()->metaObject()->className())
                                               : QString())
                        .arg(static_cast<QTimerEvent *>(event)->timerId())
                        .arg(timer ? timer->interval() : -1)];
        }
        return false;
    }

private:
    QWidget *m_window;
    QWidget *m_canvas;
};

class AtRest : public AcceptanceTest
{
protected:
    void SetUp() override
    {
        AcceptanceTest::SetUp();
        // A blinking caret is the platform's choice: without it, any paint
        // is work the program did not need.
        m_flashTime = QGuiApplication::styleHints()->cursorFlashTime();
        QGuiApplication::styleHints()->setCursorFlashTime(0);
    }
    void TearDown() override
    {
        QGuiApplication::styleHints()->setCursorFlashTime(m_flashTime);
        AcceptanceTest::TearDown();
    }

    // Runs the event loop without settling anything ahead of its time. It
    // waits for events as the program's own loop does, so the processor
    // time measured is the program's, not a polling test's.
    static void run(QElapsedTimer &clock, int untilMs)
    {
        const qint64 left = untilMs - clock.elapsed();
        if (left <= 0)
            return;
        QEventLoop loop;
        QTimer::singleShot(int(left), &loop, &QEventLoop::quit);
        loop.exec();
    }

    static TWMapBranch *childNamed(const TWMapBranch &parent, const QString &name)
    {
        for (const auto &child : parent.children())
            if (label(*child) == name)
                return child.get();
        return nullptr;
    }

    // The processor time the program has taken, user and system, in ms.
    static double processorMs()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto ms = [](const timeval &t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
        return ms(usage.ru_utime) + ms(usage.ru_stime);
    }

    // Each thread's processor time in ms by its name, for what a failure
    // says: the time may be taken by a thread an earlier walk left running.
    static QHash<QString, double> threadMs()
    {
        QHash<QString, double> times;
        const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "tid (name) state ...": user and system time are fields 14 and 15.
            const QByteArray line = stat.readAll();
            const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
            const QList<QByteArray> fields = line.mid(close + 2).split(' ');
            if (open < 0 || fields.size() < 13)
                continue;
            const QString name = QString::fromUtf8(line.mid(open + 1, close - open - 1));
            times[name] += (fields[11].toDouble() + fields[12].toDouble()) * tick;
        }
        return times;
    }

    static std::string busiestThreads(const QHash<QString, double> &before,
                                      const QHash<QString, double> &after)
    {
        QStringList busy;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (const double ms = it.value() - before.value(it.key()); ms >= 100)
                busy << QStringLiteral("%1: %2 ms").arg(it.key()).arg(ms);
        return busy.join(QStringLiteral(", ")).toStdString();
    }

    // The span watched from the key on: the palettes follow the edit once it
    // pauses (2 s), the navigator draws its picture in slices.
    static constexpr int ObservedMs = 10000;
    // What the edit brings, whenever it comes: the child and its editor
    // shown, the canvas grown, the palettes and the navigator brought up to
    // date. Beyond it, nothing paints or ticks more than once a second.
    static constexpr int CanvasPaints = 16;
    static constexpr int EditPaints = 12;
    // Of the span's time, the share of one processor the program may take:
    // the edit's own work is far less; a window that keeps repainting, or a
    // call that asks for itself again on every pass, takes about all of it.
    static constexpr double ProcessorShare = 0.25;
    int m_flashTime = 0;
};

} // namespace

TEST_P(AtRest, AddingAChildCostsAFewPaintsAndLittleProcessorTime)
{
    TWDocument *document = newDocument(QSize(1300, 700));
    ASSERT_TRUE(document);
    TWMap *map = currentMap(document);
    ASSERT_TRUE(map && map->root());
    // A chain wider than the window, with a second leaf on its third level.
    TWMapBranch *two = nullptr;
    TWMapBranch *last = map->root().get();
    for (const char *name : {"One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight"}) {
        grow(document, *last, {QString::fromLatin1(name)});
        last = childNamed(*last, QString::fromLatin1(name));
        ASSERT_TRUE(last);
        if (QLatin1String(name) == QLatin1String("Two"))
            two = last;
    }
    grow(document, *two, {"Side"});
    wait(300);

    // The rightmost leaf: its child lies beyond the canvas, which grows to
    // the map only once the label is done.
    const auto rightmost = [&]() -> TWMapBranch * {
        TWMapBranch *found = nullptr;
        TWMapBranch::BranchList all;
        map->root()->allDescendantsIntoArray(all, false);
        for (const auto &branch : std::as_const(all))
            if (branch->countOfChildren() == 0 &&
                (!found || branch->mainGraphic()->bounds().maxX() >
                               found->mainGraphic()->bounds().maxX()))
                found = branch.get();
        return found;
    };
    struct Case
    {
        const char *where;
        std::function<TWMapBranch *()> parent;
        // The new label's editor reaches past the canvas's edge.
        bool editorCut;
    };
    const Case cases[] = {
        {"central branch", [&] { return map->root().get(); }, false},
        {"deep leaf inside the map",
         [&] { return childNamed(*two, QStringLiteral("Side")); }, false},
        {"deep leaf at the canvas's right edge", rightmost, true},
    };
    TWGraphicView *view = document->graphicView();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        TWMapBranch *parent = c.parent();
        ASSERT_TRUE(parent && parent->enclosedTextArea());
        click(document, windowPoint(document, *parent->enclosedTextArea()));
        wait(2500);
        const int children = parent->countOfChildren();

        QElapsedTimer clock;
        ActivityCounter counter(document->mainWindow(), view);
        const QHash<QString, double> threadsBefore = threadMs();
        const double processorBefore = processorMs();
        QTest::keyClick(windowHandle(document), Qt::Key_Tab);
        clock.start();
        run(clock, ObservedMs);
        // A machine busy enough may show the child later still.
        while (counter.canvasPaints == 0 && clock.elapsed() < 60000)
            run(clock, int(clock.elapsed()) + 20);
        const double processor = processorMs() - processorBefore;
        const std::string threads = busiestThreads(threadsBefore, threadMs());
        const qint64 span = clock.elapsed();

        EXPECT_EQ(parent->countOfChildren(), children + 1);
        ASSERT_TRUE(view->editingTextArea());
        const QRect editor = view->editorView()->geometry();
        EXPECT_EQ(editor.right() >= view->viewport()->width(), c.editorCut)
            << "editor at " << editor.x() << "+" << editor.width() << " in a canvas "
            << view->viewport()->width() << " wide";
        // The child is shown, in a few paints of the canvas; nothing else
        // paints, nor does a timer tick, more than the edit brings and once a
        // second besides.
        EXPECT_GT(counter.canvasPaints, 0);
        EXPECT_LE(counter.canvasPaints, CanvasPaints);
        const int most = EditPaints + int(span / 1000);
        EXPECT_EQ(ActivityCounter::moreThan(counter.paints, most).join(u'\n').toStdString(), "");
        EXPECT_EQ(ActivityCounter::moreThan(counter.ticks, most).join(u'\n').toStdString(), "");
        std::cout << c.where << ": " << counter.canvasPaints << " canvas paints, " << processor
                  << " ms of processor time in " << span << " ms (" << threads << ")\n";
        EXPECT_LE(processor, ProcessorShare * double(span))
            << "ms of processor time in " << span << " ms, by thread: " << threads;
        if (c.editorCut)
            grab(document, QStringLiteral("cut-editor"));
        key(document, Qt::Key_Escape);
    }
}

ACCEPTANCE_EDITIONS(AtRest);

// What lives across application objects (a notification queue, the
// defaults) and asked for a call that its application ended before making
// gets it under the next one: what was queued is announced, what was stored
// is written, and the loop rests instead of asking again on every pass.
TEST(AcrossApplications, WhatWasAskedForAsAnApplicationEndedComesUnderTheNext)
{
    NotificationCenter center;
    NotificationQueue queue(center);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("defaults.ini"));
    UserDefaults defaults(path);
    const auto sender = std::make_shared<int>();
    QStringList got;
    const ObserverToken token =
        center.observe(QString(), nullptr, [&](const Notification &n) { got << n.name; });
    int argc = 1;
    char name[] = "test_acceptance";
    char *argv[] = {name, nullptr};
    {
        QCoreApplication ending(argc, argv);
        queue.enqueue(QStringLiteral("Soon"), sender);
        queue.enqueue(QStringLiteral("WhenIdle"), sender, {},
                      NotificationQueue::CoalesceOnNameAndSender, NotificationQueue::PostWhenIdle);
        defaults.setString(QStringLiteral("Asked then"), QStringLiteral("First"));
    }
    QCoreApplication next(argc, argv);
    queue.enqueue(QStringLiteral("Later"), sender);
    defaults.setString(QStringLiteral("Asked now"), QStringLiteral("Later"));
    const auto written = [&](const QString &key) {
        return QSettings(path, QSettings::IniFormat).value(key).toString();
    };
    // The loop as the program runs it, which waits when it has nothing to do.
    const QDeadlineTimer deadline(30000);
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if ((got.size() == 3 && !written(QStringLiteral("Later")).isEmpty()) ||
            deadline.hasExpired())
            loop.quit();
    });
    look.start(20);
    loop.exec();
    EXPECT_EQ(got, QStringList({"Soon", "Later", "WhenIdle"}));
    EXPECT_EQ(written(QStringLiteral("First")), "Asked then");
    EXPECT_EQ(written(QStringLiteral("Later")), "Asked now");
}
