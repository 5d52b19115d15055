#pragma once

// The program's windows on an X server under a window manager (openbox), as
// a user has them: keys typed go where the server sends them, and the
// manager stacks the windows as their owners ask.

#include "AcceptanceSupport.h"
#include "application/TWExportMenu.h"
#include "exchange/TWExportPanel.h"

#include <QAbstractNativeEventFilter>
#include <QProcess>
#include <QStandardPaths>

#ifdef THINKWEB_TEST_XCB
#include "X11Windows.h"

class UnderAWindowManager : public AcceptanceTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != u"xcb")
            GTEST_SKIP() << "needs an X server: the acceptance_under_xvfb runs";
        if (!X11::WindowManager::installed())
            ACCEPTANCE_NEEDS("openbox, the window manager of these walks, is not installed");
        const QString why = manager.start(x);
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        AcceptanceTest::SetUp();
        QCoreApplication::instance()->installNativeEventFilter(&keysRead);
    }
    void beforeLaunch() override
    {
        exportMenu = std::make_unique<TWExportMenu>(*documentController);
        services.exporters = exportMenu.get();
    }
    void TearDown() override
    {
        if (app)
            AcceptanceTest::TearDown();
    }

    // Keys typed on the keyboard, each handled before the next.
    void typeOnKeyboard(const QString &text)
    {
        for (const QChar c : text)
            pressOnKeyboard(c.unicode());
    }
    void pressOnKeyboard(xcb_keysym_t symbol, uint16_t state = 0)
    {
        const int before = keysRead.released;
        ASSERT_TRUE(x.typeKey(symbol, state)) << "no window has the keyboard";
        // The program reads the server on a thread of its own, which a busy
        // machine may hold back: the key is handled once it has been read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return keysRead.released > before; }, 20000))
            << "the key went to no window of the program";
        settle();
    }

    // File › Export › PowerPoint…: once the export panel has the keyboard,
    // the file's name and Return; the file is written into the test folder.
    void exportToPowerPoint(TWDocument *document, const QString &name)
    {
        bool typed = false;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto *panel = qobject_cast<TWExportPanel *>(QApplication::activeModalWidget());
            if (typed || !panel || x.inputFocus() != panel->winId())
                return;
            typed = true;
            typeOnKeyboard(name);
            pressOnKeyboard(0xff0d); // Return
        });
        driver.start(50);
        ASSERT_TRUE(choose(document, {"File", "Export", "PowerPoint..."}));
        driver.stop();
        ASSERT_TRUE(typed) << "the export panel never had the keyboard";
        ASSERT_TRUE(QFileInfo::exists(dir.filePath(name)));
    }

    // Counts the typed keys the program has read from the server.
    struct KeysRead : QAbstractNativeEventFilter
    {
        bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
        {
            const auto *event = static_cast<const xcb_generic_event_t *>(message);
            // Only typed keys come as sent events (the high bit).
            if (type == "xcb_generic_event_t" && event->response_type == (XCB_KEY_RELEASE | 0x80))
                ++released;
            return false;
        }
        int released = 0;
    };

    X11::Connection x;
    KeysRead keysRead;
    X11::WindowManager manager;
    std::unique_ptr<TWExportMenu> exportMenu;
};

#ifdef THINKWEB_TEST_XTEST
#include "WestonCompositor.h"

// The program's windows on Wayland: in a compositor of the test's own,
// shown in the run's X server, whose keyboard and mouse are the
// compositor's seat. It stacks them as the compositor's shell does; keys
// and clicks reach the program through the compositor, as a user's.
class UnderWeston : public AcceptanceTest
{
protected:
    void SetUp() override
    {
        if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(u"wayland"))
            GTEST_SKIP() << "needs a Wayland compositor: the acceptance_under_weston run";
        if (!WestonCompositor::installed())
            ACCEPTANCE_NEEDS("weston is not installed: scripts/install-deps");
        ASSERT_TRUE(x.isValid()) << "the compositor shows in the run's X server, and there is none";
        const QString why = compositor.start(qEnvironmentVariable("DISPLAY"));
        if (!why.isEmpty())
            ACCEPTANCE_NEEDS(why.toStdString());
        compositor.connectThisProcess();
        AcceptanceTest::SetUp();
    }
    void TearDown() override
    {
        if (!app)
            return;
        AcceptanceTest::TearDown();
        // Off the compositor before it ends: the toolkit would end the tests with it.
        documentController.reset();
        app.reset();
    }

    // The titles of the program's windows the compositor shows, the highest
    // first; a window with none by its class.
    QStringList stacking() const
    {
        QStringList titles;
        for (const WestonCompositor::View &view : compositor.views())
            titles << view.description.section(u'\'', 1, 1);
        return titles;
    }
    // Where the compositor shows the window titled `title`, its frame included.
    QRect shownAt(const QString &title) const
    {
        for (const WestonCompositor::View &view : compositor.views())
            if (view.description.section(u'\'', 1, 1) == title)
                return view.where;
        return {};
    }

    // Where the compositor keeps the window once placed: the same frame read
    // twice apart (a click at a frame it has left lands elsewhere); empty if
    // it never settles within a generous while.
    QRect placedAt(const QString &title) const
    {
        QRect where;
        const bool settled = QTest::qWaitFor(
            [&] {
                const QRect first = shownAt(title);
                QTest::qWait(200);
                where = shownAt(title);
                return !where.isEmpty() && where == first;
            },
            60000);
        return settled ? where : QRect();
    }

    X11::Connection x;
    WestonCompositor compositor;
};
#endif

#endif
