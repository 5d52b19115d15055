// The program ended by a signal, as `kill` and a closed terminal end it: the
// real `thinkweb`, started offscreen on its own, ends whatever it is asking.

#include "AcceptanceSupport.h"
#include "../../bench/BranchDocumentGenerator.h"
#include "application/DocumentHandOver.h"
#include "application/EditionTraits.h"
#include "application/TWDocument.h"
#include "model/TWFileIO.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

void writeDocument(const QString &path, int branches = 12)
{
    auto document = BranchDocument::makeDocument(branches);
    ASSERT_EQ(document->saveToFile(path), TWFileIO::SaveSucceeded);
    document->detach();
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether the program kept a window frame for the file, as it does when the
// file's window closes: whether the file was opened.
bool frameKeptFor(const QString &settingsPath, const QString &file)
{
    return UserDefaults(settingsPath).hasStoredValue(TWDocument::FrameKeyFormat.arg(file));
}

// Holds a program's name on the bus and never answers, as a program that
// hangs does: a launch waits for it in its hand-over.
class SilentProgram : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.thinkweb.Documents")

public slots:
    Q_SCRIPTABLE bool OpenFiles(const QStringList &)
    {
        setDelayedReply(true);
        ++calls;
        return false;
    }
    Q_SCRIPTABLE QStringList TakeOpenFiles(const QStringList &)
    {
        setDelayedReply(true);
        ++calls;
        return {};
    }

public:
    int calls = 0;
};

QString programBesideTheTests()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() +
           QStringLiteral("/thinkweb");
}

} // namespace

TEST(ProgramEnd, ASignalEndsTheProgramWhateverItAsks)
{
    const QString program =
        QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/thinkweb");
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the program is not built beside the tests: " << program.toStdString();
    // The documents written here measure their labels.
    int argc = 1;
    char arg0[] = "test_acceptance";
    char *argv[] = {arg0, nullptr};
    QGuiApplication application(argc, argv);

    struct Case
    {
        const char *what;
        int signal;
        bool freshSettings; // else the tutorial question was answered
        QStringList files;
        const char *asking;
        bool planOpened; // else the launch ended before it came to the file
    };
    const Case cases[] = {
        {"the tutorial question of a first launch, a file named", SIGTERM, true,
         {QStringLiteral("plan.tweb")}, "Open the tutorials?", true},
        {"a refusal while the launch opens its files", SIGHUP, false,
         {QStringLiteral("damaged.tweb"), QStringLiteral("plan.tweb")}, "could not be opened",
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        writeDocument(folder.filePath(QStringLiteral("plan.tweb")));
        {
            QFile damaged(folder.filePath(QStringLiteral("damaged.tweb")));
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
            damaged.write("not a document");
        }
        const QString settingsPath =
            folder.filePath(QStringLiteral("config/thinkweb/thinkweb-deluxe.ini"));
        if (!c.freshSettings) {
            QSettings settings(settingsPath, QSettings::IniFormat);
            settings.setValue(QStringLiteral("TWPromptForTutorAtStartup"), false);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")));
        environment.insert("XDG_STATE_HOME", folder.filePath(QStringLiteral("state")));
        // No session bus: the program runs on its own.
        environment.insert("DBUS_SESSION_BUS_ADDRESS",
                           "unix:path=" + folder.filePath(QStringLiteral("no-bus")));
        environment.insert("QT_LOGGING_RULES", "thinkweb.alerts.debug=true");
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.path());
        process.start(program, c.files);
        ASSERT_TRUE(process.waitForStarted(30000));
        QString said;
        const bool asked = Acceptance::waitForLine(process, QString::fromUtf8(c.asking), said);
        if (!asked)
            process.kill();
        ASSERT_TRUE(asked) << said.toStdString();

        // Ended by the signal, not by someone answering: nobody will.
        ASSERT_EQ(::kill(pid_t(process.processId()), c.signal), 0);
        const bool ended = process.waitForFinished(60000);
        if (!ended)
            process.kill();
        ASSERT_TRUE(ended) << "the program stayed";
        said += QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(process.exitCode(), 0);

        // The question ended as Cancel: the tutorials are offered again.
        EXPECT_TRUE(QSettings(settingsPath, QSettings::IniFormat)
                        .value(QStringLiteral("TWPromptForTutorAtStartup"), true)
                        .toBool() ||
                    !c.freshSettings);
        // Nothing was edited: nothing is kept.
        EXPECT_TRUE(QDir(folder.filePath(QStringLiteral("state/thinkweb/kept/thinkweb-deluxe")))
                        .entryList(QDir::Files)
                        .isEmpty());
        // A file not yet open when the signal came is not opened.
        EXPECT_EQ(frameKeptFor(settingsPath, folder.filePath(QStringLiteral("plan.tweb"))),
                  c.planOpened);
    }
}

TEST(ProgramEnd, ASignalWhileTheProgramLaunchesEndsItAndOpensNothingMore)
{
    const QString program = programBesideTheTests();
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the program is not built beside the tests: " << program.toStdString();
    int argc = 1;
    char arg0[] = "test_acceptance";
    char *argv[] = {arg0, nullptr};
    QGuiApplication application(argc, argv);

    // A session bus of the test's own, where this process holds the names
    // the launch asks.
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted()) << "dbus-daemon is needed: scripts/install-deps";
    const auto stopDaemon = qScopeGuard([&] {
        daemon.kill();
        daemon.waitForFinished();
    });
    ASSERT_TRUE(daemon.waitForReadyRead(30000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("program-end"));
    const auto leaveBus =
        qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("program-end")); });
    ASSERT_TRUE(bus.isConnected());
    SilentProgram silent;
    ASSERT_TRUE(bus.registerObject(DocumentHandOver::ObjectPath, &silent,
                                   QDBusConnection::ExportScriptableSlots));
    const QString deluxe = DocumentHandOver::serviceNameFor(
        EditionTraits::forEdition(Edition::Deluxe).applicationIdentifier);
    const QString compact = DocumentHandOver::serviceNameFor(
        EditionTraits::forEdition(Edition::Compact).applicationIdentifier);

    // Where the launch is: waiting on the program of its own edition that
    // holds the name (asked to take the files, or to show a new document),
    // or on the other edition's (asked whether it has the file open); or,
    // with nobody holding the name, it has just taken it and opens its file.
    // Each signal comes once without a file and once with one.
    struct Point
    {
        const char *what;
        int signal;
        QString holder; // empty: nobody
        bool file;
    };
    const Point points[] = {
        {"SIGTERM, no file, its own edition's program waited on", SIGTERM, deluxe, false},
        {"SIGTERM, a large file opening", SIGTERM, QString(), true},
        {"SIGHUP, no file, its own edition's program waited on", SIGHUP, deluxe, false},
        {"SIGHUP, a file, its own edition's program waited on", SIGHUP, deluxe, true},
        {"SIGINT, no file, its own edition's program waited on", SIGINT, deluxe, false},
        {"SIGINT, a file, the other edition's program waited on", SIGINT, compact, true},
    };
    for (const Point &p : points) {
        SCOPED_TRACE(p.what);
        const bool waited = !p.holder.isEmpty();
        if (waited) {
            ASSERT_TRUE(bus.interface()->registerService(p.holder).isValid());
        }
        const auto release = qScopeGuard([&] {
            if (waited)
                bus.interface()->unregisterService(p.holder);
        });
        QDBusServiceWatcher taken(deluxe, bus, QDBusServiceWatcher::WatchForRegistration);
        bool nameTaken = false;
        QObject::connect(&taken, &QDBusServiceWatcher::serviceRegistered,
                         [&nameTaken] { nameTaken = true; });
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString plan = folder.filePath(QStringLiteral("plan.tweb"));
        writeDocument(plan, waited ? 12 : 2000);
        const QByteArray planBytes = bytesOf(plan);
        // Work kept when the program last ended: the next launch gives it back.
        const QString keptFolder =
            folder.filePath(QStringLiteral("state/thinkweb/kept/thinkweb-deluxe"));
        ASSERT_TRUE(QDir().mkpath(keptFolder));
        writeDocument(keptFolder + QStringLiteral("/earlier.tweb"));
        {
            QFile description(keptFolder + QStringLiteral("/earlier.json"));
            ASSERT_TRUE(description.open(QIODevice::WriteOnly));
            description.write(R"({"reason": "untitled", "file": ""})");
        }
        const QString settingsPath =
            folder.filePath(QStringLiteral("config/thinkweb/thinkweb-deluxe.ini"));
        QSettings(settingsPath, QSettings::IniFormat)
            .setValue(QStringLiteral("TWPromptForTutorAtStartup"), false);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")));
        environment.insert("XDG_STATE_HOME", folder.filePath(QStringLiteral("state")));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.path());
        const int callsBefore = silent.calls;
        process.start(program, p.file ? QStringList{QStringLiteral("plan.tweb")} : QStringList());
        ASSERT_TRUE(process.waitForStarted(30000));
        const auto stop = qScopeGuard([&] {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished();
            }
        });
        const auto arrived = [&] { return waited ? silent.calls > callsBefore : nameTaken; };
        QDeadlineTimer deadline(60000);
        while (!arrived() && !deadline.hasExpired() && process.state() == QProcess::Running)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        ASSERT_TRUE(arrived()) << process.readAllStandardError().toStdString();

        ASSERT_EQ(::kill(pid_t(process.processId()), p.signal), 0);
        const bool ended = process.waitForFinished(30000);
        EXPECT_TRUE(ended) << "the program stayed";
        if (!ended)
            continue;
        const std::string said = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << said;
        EXPECT_EQ(process.exitCode(), 0) << said;
        EXPECT_EQ(bytesOf(plan), planBytes);
        if (!waited)
            continue;
        // The file it was given was not opened, nor the kept work: it
        // is there for the next launch.
        EXPECT_FALSE(frameKeptFor(settingsPath, plan)) << said;
        EXPECT_EQ(QDir(keptFolder).entryList(QDir::Files, QDir::Name),
                  (QStringList{QStringLiteral("earlier.json"), QStringLiteral("earlier.tweb")}));
    }
}

#include "ProgramEndTest.moc"
