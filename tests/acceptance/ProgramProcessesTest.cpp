// The program as the desktop runs it: real processes of `thinkweb` on one
// session bus and one X server. A second launch hands its files to the one
// running and ends; the program ends with its last window. The windows are
// looked at and closed through the X server, as a window manager does.

#include "../../bench/BranchDocumentGenerator.h"
#include "AcceptanceSupport.h"
#include "WestonCompositor.h"
#include "model/TWFileIO.h"
#include "model/TWMapsDoc.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QDir>
#include <QDirIterator>
#include <QTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/types.h>

#ifdef THINKWEB_TEST_XCB
#include "X11Windows.h"
#endif

namespace {

#ifdef THINKWEB_TEST_XCB
// The shown windows of one process.
QList<X11::Window> windowsOf(X11::Connection &x, qint64 pid)
{
    QList<X11::Window> found;
    for (const X11::Window &window : x.shownWindows())
        if (window.pid == pid)
            found << window;
    return found;
}

QStringList titlesOf(const QList<X11::Window> &windows)
{
    QStringList titles;
    for (const X11::Window &window : windows)
        titles << window.title.section(QStringLiteral(" \u2014 "), 0, 0);
    return titles;
}

// A session bus of the test's own: a program the user runs is not asked.
class OwnSessionBus
{
public:
    ~OwnSessionBus()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    // Its address; empty when dbus-daemon did not start.
    QString start()
    {
        m_process.start(QStringLiteral("dbus-daemon"),
                        {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(10000))
            return QString();
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

private:
    QProcess m_process;
};

// An X server of the test's own, which it can take away under a program.
class OwnXServer
{
public:
    ~OwnXServer() { end(); }
    // Its display; empty when Xvfb did not start.
    QString start()
    {
        // It names its display once it takes connections.
        m_process.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0",
                                                 "1280x1024x24", "-nolisten", "tcp"});
        if (!m_process.waitForStarted())
            return QString();
        QDeadlineTimer deadline(60000);
        while (!m_process.canReadLine() && m_process.waitForReadyRead(int(deadline.remainingTime()))) {
        }
        const QString number = QString::fromUtf8(m_process.readLine()).trimmed();
        return number.isEmpty() ? QString() : u':' + number;
    }
    // Ended at once, as a server that crashes.
    void end()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
};

// Waits (the event loop of no one: the programs are elsewhere) until `done`.
template <class F> bool waitFor(F done, int milliseconds = 60000)
{
    QDeadlineTimer deadline(milliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}
#endif

} // namespace

TEST(ProgramProcesses, ASecondLaunchHandsItsFilesOverAndTheProgramEndsWithItsLastWindow)
{
#ifndef THINKWEB_TEST_XCB
    ACCEPTANCE_NEEDS("built without the X client library");
#else
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != u"xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server: the acceptance_under_xvfb runs";
    X11::Connection x;
    ASSERT_TRUE(x.isValid());
    // The processes are watched from here; no window of this one is needed,
    // but the documents it writes measure their labels.
    int argc = 1;
    char arg0[] = "test_acceptance";
    char *argv[] = {arg0, nullptr};
    QGuiApplication watcher(argc, argv);
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/thinkweb");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();

    OwnSessionBus bus;
    const QString address = bus.start();
    ASSERT_FALSE(address.isEmpty()) << "dbus-daemon is needed: scripts/install-deps";

    QTemporaryDir folder;
    const QString plan = folder.filePath(QStringLiteral("plan.tweb"));
    const QString other = folder.filePath(QStringLiteral("other.tweb"));
    for (const QString &path : {plan, other}) {
        auto document = BranchDocument::makeDocument(12);
        ASSERT_EQ(document->saveToFile(path), TWFileIO::SaveSucceeded);
        document->detach();
    }
    // A first start asks about the tutorials; this user has answered.
    {
        QSettings settings(folder.filePath(QStringLiteral("config/thinkweb/thinkweb-deluxe.ini")),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("TWPromptForTutorAtStartup"), false);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")));
    environment.insert("XDG_STATE_HOME", folder.filePath(QStringLiteral("state")));
    // Their leaks are not what is tested here.
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    const auto launch = [&](QProcess &process, const QStringList &arguments) {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.path());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments);
        return process.waitForStarted(30000);
    };

    QProcess first;
    ASSERT_TRUE(launch(first, {QStringLiteral("plan.tweb")}));
    const auto stopFirst = qScopeGuard([&] {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished();
        }
    });
    ASSERT_TRUE(waitFor([&] { return titlesOf(windowsOf(x, first.processId())) == QStringList{"plan"}; }))
        << titlesOf(windowsOf(x, first.processId())).join(u',').toStdString();

    // Each later launch ends at once, without a window of its own, and its
    // file opens in the first program, or comes to the front there.
    // A file open here, opened from the other edition, comes to the front
    // here too rather than open a second time.
    struct Launch
    {
        const char *file;
        bool compact;
        QStringList shown; // the first program's windows, bottom to top
    };
    const Launch launches[] = {
        {"other.tweb", false, {"plan", "other"}},
        {"plan.tweb", true, {"other", "plan"}},
        {"other.tweb", true, {"plan", "other"}},
        {"plan.tweb", false, {"other", "plan"}},
    };
    for (const Launch &l : launches) {
        SCOPED_TRACE(std::string(l.file) + (l.compact ? " from Compact" : ""));
        QProcess later;
        QStringList arguments{QString::fromLatin1(l.file)};
        if (l.compact)
            arguments.prepend(QStringLiteral("--edition=compact"));
        ASSERT_TRUE(launch(later, arguments));
        const qint64 laterPid = later.processId();
        ASSERT_TRUE(later.waitForFinished(60000)) << "the second program stayed";
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0);
        EXPECT_TRUE(windowsOf(x, laterPid).isEmpty());
        EXPECT_TRUE(waitFor([&] { return titlesOf(windowsOf(x, first.processId())) == l.shown; }))
            << titlesOf(windowsOf(x, first.processId())).join(u',').toStdString();
    }

    // The close buttons of its windows, one after the other: with the last
    // one the program ends, as nothing of it is left to see.
    const QList<X11::Window> shown = windowsOf(x, first.processId());
    ASSERT_EQ(shown.size(), 2);
    x.requestClose(shown.at(1).id);
    ASSERT_TRUE(waitFor([&] { return windowsOf(x, first.processId()).size() == 1; }));
    EXPECT_EQ(first.state(), QProcess::Running);
    x.requestClose(shown.at(0).id);
    ASSERT_TRUE(first.waitForFinished(60000)) << "the program stayed without a window";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    // Nothing runs under the name now: the next launch is a program of its own.
    QProcess next;
    ASSERT_TRUE(launch(next, {QStringLiteral("other.tweb")}));
    const auto stopNext = qScopeGuard([&] {
        if (next.state() != QProcess::NotRunning) {
            next.kill();
            next.waitForFinished();
        }
    });
    EXPECT_TRUE(waitFor([&] { return titlesOf(windowsOf(x, next.processId())) == QStringList{"other"}; }));
    const QList<X11::Window> own = windowsOf(x, next.processId());
    ASSERT_EQ(own.size(), 1);
    x.requestClose(own.first().id);
    EXPECT_TRUE(next.waitForFinished(60000));
#endif
}

TEST(ProgramProcesses, ARowBeingTypedInTheOutlineIsSavedWhenTheProgramEndsUnasked)
{
#ifndef THINKWEB_TEST_XCB
    ACCEPTANCE_NEEDS("built without the X client library");
#else
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != u"xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server: the acceptance_under_xvfb runs";
    if (!X11::WindowManager::installed())
        ACCEPTANCE_NEEDS("openbox is not installed");
    int argc = 1;
    char arg0[] = "test_acceptance";
    char *argv[] = {arg0, nullptr};
    QGuiApplication watcher(argc, argv);
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/thinkweb");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    OwnSessionBus bus;
    const QString address = bus.start();
    ASSERT_FALSE(address.isEmpty()) << "dbus-daemon is needed: scripts/install-deps";

    // Ended from outside, as a terminal's kill does; or its display goes
    // away under it, as when the X server crashes or a logout takes it
    // down first. The program ends either way, and keeps the work first.
    for (const bool displayLost : {false, true}) {
        SCOPED_TRACE(displayLost ? "the display lost" : "SIGTERM");
#ifndef THINKWEB_TEST_XLIB
        // Without Xlib kept from ending it, the program ends before it keeps the work.
        if (displayLost)
            ACCEPTANCE_NEEDS("the program is built without Xlib");
#endif
        OwnXServer server;
        const QString display = displayLost ? server.start() : QString();
        ASSERT_TRUE(!displayLost || !display.isEmpty()) << "Xvfb is needed: scripts/install-deps";
        X11::Connection x(display);
        X11::WindowManager manager;
        const QString why = manager.start(x);
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();

        QTemporaryDir folder;
        const QString plan = folder.filePath(QStringLiteral("plan.tweb"));
        auto written = BranchDocument::makeDocument(12);
        ASSERT_EQ(written->saveToFile(plan), TWFileIO::SaveSucceeded);
        written->detach();
        {
            // The Outline window was open when this user last quit.
            QSettings settings(
                folder.filePath(QStringLiteral("config/thinkweb/thinkweb-deluxe.ini")),
                QSettings::IniFormat);
            settings.setValue(QStringLiteral("TWPromptForTutorAtStartup"), false);
            settings.setValue(QStringLiteral("TWShowOutlineWindow"), true);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
        environment.insert("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")));
        environment.insert("XDG_STATE_HOME", folder.filePath(QStringLiteral("state")));
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        if (displayLost)
            environment.insert("DISPLAY", display);
        QProcess launched;
        launched.setProcessEnvironment(environment);
        launched.setWorkingDirectory(folder.path());
        launched.setProcessChannelMode(QProcess::ForwardedChannels);
        Acceptance::startWithEndingSignals(launched, program, {QStringLiteral("plan.tweb")});
        ASSERT_TRUE(launched.waitForStarted(30000));
        const auto stop = qScopeGuard([&] {
            if (launched.state() != QProcess::NotRunning) {
                launched.kill();
                launched.waitForFinished();
            }
        });

        // The Outline window takes the keyboard; a row of it is edited with Return.
        xcb_window_t outline = 0;
        ASSERT_TRUE(waitFor([&] {
            for (const X11::Window &window : x.managedWindows())
                if (window.pid == launched.processId() && window.title == QStringLiteral("Outline"))
                    outline = window.id;
            if (outline && x.inputFocus() != outline)
                x.activate(outline);
            return outline && x.inputFocus() == outline;
        })) << titlesOf(x.managedWindows()).join(u',').toStdString();
        const QString typed = QStringLiteral("typed in the outline");
        const xcb_window_t selectedBefore = x.selectionOwner("PRIMARY");
        ASSERT_TRUE(x.typeKey(0xff53)); // Right: the central branch opens
        ASSERT_TRUE(x.typeKey(0xff54)); // Down: its first branch
        ASSERT_TRUE(x.typeKey(0xff0d)); // Return
        for (const QChar c : typed)
            ASSERT_TRUE(x.typeKey(c.unicode()));
        // Select All makes the program hold the X selection: once it does,
        // every key before it has been handled.
        ASSERT_TRUE(x.typeKey('a', XCB_MOD_MASK_CONTROL));
        ASSERT_TRUE(waitFor([&] {
            const xcb_window_t owner = x.selectionOwner("PRIMARY");
            return owner != XCB_NONE && owner != selectedBefore;
        })) << "the keys reached no text field";

        // The row is unfinished as the program ends.
        if (displayLost)
            server.end();
        else
            ASSERT_EQ(::kill(pid_t(launched.processId()), SIGTERM), 0);
        ASSERT_TRUE(launched.waitForFinished(60000)) << "the program stayed";
        EXPECT_EQ(launched.exitStatus(), QProcess::NormalExit);
        // The toolkit says a lost display with a status of its own.
        EXPECT_EQ(launched.exitCode(), displayLost ? 1 : 0);
        const std::shared_ptr<TWMapsDoc> saved = TWFileIO::readDocumentFromFile(plan);
        ASSERT_NE(saved, nullptr);
        QStringList labels;
        for (const auto &branch : saved->currentMap()->allBranches())
            labels << branch->enclosedTextArea()->text().string();
        EXPECT_TRUE(labels.contains(typed)) << labels.join(u'|').toStdString();
        saved->detach();
    }
#endif
}

// The edits the row below ends a compositor under, made by a process of
// their own: the program in it connected to that compositor and ends with it.
class EditedUnderACompositor : public AcceptanceTest
{
protected:
    void beforeLaunch() override
    {
        services.keptDocumentsFolder = qEnvironmentVariable("THINKWEB_TEST_KEPT");
    }
};

TEST_P(EditedUnderACompositor, DISABLED_TitledAndUntitledThenWaits)
{
    // Edited as a menu command does: a compositor without a seat has no keyboard.
    TWDocument *titled = openDocument(qEnvironmentVariable("THINKWEB_TEST_TITLED"));
    ASSERT_TRUE(titled);
    currentMap(titled)->publicCreateChildrenOfType(-1, QStringLiteral("edited in a titled document"),
                                                   false);
    TWDocument *untitled = newDocument();
    ASSERT_TRUE(untitled);
    currentMap(untitled)->publicCreateChildrenOfType(-1, QStringLiteral("edited in an untitled one"),
                                                     false);
    settle();
    ASSERT_TRUE(titled->isDocumentEdited() && untitled->isDocumentEdited());
    std::fputs("edited\n", stdout);
    std::fflush(stdout);
    // The toolkit ends the process once the compositor has gone; a bound for a failure.
    QTimer::singleShot(120000, [] { std::_Exit(3); });
    app->exec();
}

ACCEPTANCE_EDITIONS(EditedUnderACompositor);

// The Wayland compositor ends (it crashed, a logout took it down) under an
// edited titled document and an untitled one: the titled one is saved, the
// untitled one kept to be offered again, as when an X server goes.
TEST(ProgramProcesses, TheWorkIsSavedOrKeptWhenTheWaylandCompositorEnds)
{
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(u"wayland"))
        GTEST_SKIP() << "the acceptance_under_weston run";
    if (!WestonCompositor::installed())
        ACCEPTANCE_NEEDS("weston is not installed: scripts/install-deps");
    // Documents are written and read here off any display.
    int argc = 3;
    char arg0[] = "test_acceptance", arg1[] = "-platform", arg2[] = "offscreen";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    QGuiApplication watcher(argc, argv);
    for (const char *edition : {"Deluxe", "Compact"}) {
        SCOPED_TRACE(edition);
        WestonCompositor compositor;
        const QString why = compositor.start();
        if (!why.isEmpty())
            ACCEPTANCE_NEEDS(why.toStdString());
        QTemporaryDir folder;
        const QString titled = folder.filePath(QStringLiteral("titled.tweb"));
        auto written = BranchDocument::makeDocument(12);
        ASSERT_EQ(written->saveToFile(titled), TWFileIO::SaveSucceeded);
        written->detach();
        const QString kept = folder.filePath(QStringLiteral("kept"));

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", compositor.runtimeFolder());
        environment.insert("WAYLAND_DISPLAY", compositor.socket());
        environment.insert("QT_QPA_PLATFORM", "wayland");
        environment.insert("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")));
        environment.insert("THINKWEB_TEST_TITLED", titled);
        environment.insert("THINKWEB_TEST_KEPT", kept);
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        environment.remove("GTEST_TOTAL_SHARDS");
        environment.remove("GTEST_SHARD_INDEX");
        QProcess edits;
        edits.setProcessEnvironment(environment);
        edits.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_also_run_disabled_tests",
                     QStringLiteral("--gtest_filter=Editions/EditedUnderACompositor.*/%1")
                         .arg(QLatin1String(edition))});
        ASSERT_TRUE(edits.waitForStarted(30000));
        const auto stop = qScopeGuard([&] {
            if (edits.state() != QProcess::NotRunning) {
                edits.kill();
                edits.waitForFinished();
            }
        });
        QByteArray said;
        QDeadlineTimer deadline(180000);
        while (!said.contains("edited\n") && edits.state() != QProcess::NotRunning &&
               !deadline.hasExpired()) {
            edits.waitForReadyRead(1000);
            said += edits.readAllStandardOutput();
        }
        ASSERT_TRUE(said.contains("edited\n")) << said.toStdString()
                                               << edits.readAllStandardError().toStdString();

        compositor.end();
        ASSERT_TRUE(edits.waitForFinished(60000)) << "the program stayed";
        const QByteArray told = edits.readAllStandardError();
        EXPECT_TRUE(told.contains("The Wayland connection broke")) << told.toStdString();
        EXPECT_EQ(edits.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(edits.exitCode(), 1) << "ended otherwise than the toolkit ends it";

        const std::shared_ptr<TWMapsDoc> saved = TWFileIO::readDocumentFromFile(titled);
        ASSERT_NE(saved, nullptr);
        QStringList labels;
        for (const auto &branch : saved->currentMap()->allBranches())
            labels << branch->enclosedTextArea()->text().string();
        EXPECT_TRUE(labels.contains(QStringLiteral("edited in a titled document")))
            << labels.join(u'|').toStdString();
        saved->detach();
        QStringList keptFiles;
        QDirIterator it(kept, {QStringLiteral("*.tweb")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            keptFiles << it.next();
        ASSERT_EQ(keptFiles.size(), 1) << "the untitled document was not kept";
        const std::shared_ptr<TWMapsDoc> untitled = TWFileIO::readDocumentFromFile(keptFiles[0]);
        ASSERT_NE(untitled, nullptr);
        labels.clear();
        for (const auto &branch : untitled->currentMap()->allBranches())
            labels << branch->enclosedTextArea()->text().string();
        EXPECT_TRUE(labels.contains(QStringLiteral("edited in an untitled one")))
            << labels.join(u'|').toStdString();
        untitled->detach();
    }
}
