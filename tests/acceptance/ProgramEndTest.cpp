// The program ended by a signal, as `kill` and a closed terminal end it: the
// real `thinkweb`, started offscreen on its own, ends whatever it is asking.

#include "TestSupport.h"
#include "PictureTestData.h"
#include "AcceptanceSupport.h"
#include "ProcessMemory.h"
#include "../../bench/BranchDocumentGenerator.h"
#include "application/DocumentHandOver.h"
#include "application/EditionTraits.h"
#include "application/TWDocument.h"
#include "model/TWFileIO.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <sys/types.h>

namespace {

void writeDocument(const QString &path, int branches = 12, int slowPictures = 0)
{
    auto document = BranchDocument::makeDocument(branches);
    // Pictures that take their renderer seconds each.
    const std::shared_ptr<TWMapBranch> root = document->currentMap()->root();
    for (int i = 0; i < slowPictures && i < root->countOfChildren(); ++i)
        root->children().at(i)->publicSetEnclosedImageFromData(
            PictureTestData::nestedFormsPDF(6, 400 + i), QStringLiteral("pdf"), Size(60, 60));
    ASSERT_EQ(document->saveToFile(path), TWFileIO::SaveSucceeded);
    document->detach();
}

using TestSupport::bytesOf;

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
        called();
        return false;
    }
    Q_SCRIPTABLE QStringList TakeOpenFiles(const QStringList &)
    {
        called();
        return {};
    }

public:
    // The processes that called, by their numbers: a call of an earlier
    // launch may arrive after it ended.
    QList<qint64> callers;

private:
    void called()
    {
        setDelayedReply(true);
        callers << connection().interface()->servicePid(message().service()).value();
    }
};

QString programBesideTheTests()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() +
           QStringLiteral("/thinkweb");
}

} // namespace

TEST(ProgramEnd, ASignalAtAnyPointOfTheLaunchEndsTheProgramAndOpensNothingMore)
{
    const QString program = programBesideTheTests();
    if (!QFileInfo(program).isExecutable())
        GTEST_SKIP() << "the program is not built beside the tests: " << program.toStdString();
    // The documents written here measure their labels.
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

    // Where the launch is when the signal comes: asking a question (the
    // tutorials of a first launch, a refusal of a file); waiting on the
    // program of its own edition that holds the name (asked to take the
    // files, or to show a new document), or on the other edition's (asked
    // whether it has the file open); or, with nobody holding the name, it
    // has just taken it and opens a large file; or the window draws slow
    // pictures, their renderers at work. Each signal comes once without a
    // file and once with one. Nothing of the program's is left in its
    // temporary folder.
    struct Point
    {
        const char *what;
        int signal;
        QStringList files;
        bool freshSettings; // else the tutorial question was answered
        const char *asking; // null: it waits on `holder`
        QString holder;     // empty: nobody
        std::optional<bool> planOpened;
        bool renders = false; // it comes once a renderer works
    };
    const QString plan = QStringLiteral("plan.tweb");
    const Point points[] = {
        {"SIGTERM, the tutorial question of a first launch, a file named", SIGTERM, {plan}, true,
         "Open the tutorials?", {}, true},
        {"SIGHUP, a refusal while the launch opens its files", SIGHUP,
         {QStringLiteral("damaged.tweb"), plan}, false, "could not be opened", {}, false},
        {"SIGTERM, no file, its own edition's program waited on", SIGTERM, {}, false, nullptr,
         deluxe, false},
        {"SIGTERM, a large file opening", SIGTERM, {plan}, false, nullptr, {}, std::nullopt},
        {"SIGHUP, no file, its own edition's program waited on", SIGHUP, {}, false, nullptr,
         deluxe, false},
        {"SIGHUP, a file, its own edition's program waited on", SIGHUP, {plan}, false, nullptr,
         deluxe, false},
        {"SIGINT, no file, its own edition's program waited on", SIGINT, {}, false, nullptr,
         deluxe, false},
        {"SIGINT, a file, the other edition's program waited on", SIGINT, {plan}, false, nullptr,
         compact, false},
        {"SIGTERM, the pictures of the file opened rendering", SIGTERM, {plan}, false, nullptr,
         {}, true, true},
        {"SIGHUP, the pictures of the file opened rendering", SIGHUP, {plan}, false, nullptr,
         {}, true, true},
    };
    for (const Point &p : points) {
        SCOPED_TRACE(p.what);
        // The last launch's name is given up once the bus has seen it go.
        QDeadlineTimer released(60000);
        while (bus.interface()->isServiceRegistered(deluxe) && !released.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        const bool waited = !p.holder.isEmpty();
        if (waited) {
            ASSERT_EQ(bus.interface()->registerService(p.holder).value(),
                      QDBusConnectionInterface::ServiceRegistered);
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
        // Large where the signal comes while it opens.
        writeDocument(folder.filePath(plan), p.planOpened ? 12 : 2000, p.renders ? 4 : 0);
        const QString temporary = folder.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(temporary));
        const auto rendering = [&temporary] {
            return !QDir(temporary)
                        .entryList({QStringLiteral("thinkweb-page-*")}, QDir::Dirs)
                        .isEmpty();
        };
        const QByteArray planBytes = bytesOf(folder.filePath(plan));
        {
            QFile damaged(folder.filePath(QStringLiteral("damaged.tweb")));
            ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
            damaged.write("not a document");
        }
        // Work kept when the program last ended, where the signal comes
        // before the launch has come to its files and the kept work.
        const bool early = p.planOpened == false;
        const QString keptFolder =
            folder.filePath(QStringLiteral("state/thinkweb/kept/thinkweb-deluxe"));
        const QStringList earlier{QStringLiteral("earlier.json"), QStringLiteral("earlier.tweb")};
        if (early) {
            ASSERT_TRUE(QDir().mkpath(keptFolder));
            writeDocument(keptFolder + QStringLiteral("/earlier.tweb"));
            QFile description(keptFolder + QStringLiteral("/earlier.json"));
            ASSERT_TRUE(description.open(QIODevice::WriteOnly));
            description.write(R"({"reason": "untitled", "file": ""})");
        }
        const QString settingsPath =
            folder.filePath(QStringLiteral("config/thinkweb/thinkweb-deluxe.ini"));
        if (!p.freshSettings) {
            QSettings(settingsPath, QSettings::IniFormat)
                .setValue(QStringLiteral("TWPromptForTutorAtStartup"), false);
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")));
        environment.insert("XDG_STATE_HOME", folder.filePath(QStringLiteral("state")));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
        environment.insert("QT_LOGGING_RULES", "thinkweb.alerts.debug=true");
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
        environment.insert("TMPDIR", temporary);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.path());
        Acceptance::startWithEndingSignals(process, program, p.files);
        ASSERT_TRUE(process.waitForStarted(30000));
        const auto stop = qScopeGuard([&] {
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished();
            }
        });
        QString said;
        if (p.asking) {
            ASSERT_TRUE(Acceptance::waitForLine(process, QString::fromUtf8(p.asking), said))
                << said.toStdString();
        } else {
            const auto arrived = [&] {
                return p.renders ? rendering()
                       : waited  ? silent.callers.contains(process.processId())
                                 : nameTaken;
            };
            QDeadlineTimer deadline(60000);
            while (!arrived() && !deadline.hasExpired() && process.state() == QProcess::Running)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            ASSERT_TRUE(arrived()) << process.readAllStandardError().toStdString();
        }
        QElapsedTimer sinceArrived;
        sinceArrived.start();

        // Ended by the signal, not by someone answering: nobody will. A
        // launch waiting on the bus ends at the signal, before its call
        // would give up waiting.
        ASSERT_EQ(::kill(pid_t(process.processId()), p.signal), 0);
        ASSERT_TRUE(process.waitForFinished(60000)) << "the program stayed";
        if (waited)
            EXPECT_LT(sinceArrived.elapsed(), DocumentHandOver::CallTimeoutMs)
                << "the launch ended when its call gave up, not at the signal";
        said += QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << said.toStdString();
        EXPECT_EQ(bytesOf(folder.filePath(plan)), planBytes);
        // The toolkit's own runtime folder (no XDG_RUNTIME_DIR here) is not the program's.
        QStringList left =
            QDir(temporary).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        left.removeAll(QStringLiteral("runtime-root"));
        EXPECT_EQ(left, QStringList());
        QDeadlineTimer reaped(30000);
        while (!processesNaming(temporary).isEmpty() && !reaped.hasExpired())
            QThread::msleep(10);
        EXPECT_EQ(processesNaming(temporary), QStringList());
        // A question ended as Cancel: the tutorials are offered again.
        if (p.freshSettings) {
            EXPECT_TRUE(QSettings(settingsPath, QSettings::IniFormat)
                            .value(QStringLiteral("TWPromptForTutorAtStartup"), true)
                            .toBool());
        }
        if (!p.planOpened)
            continue;
        // A file the launch had not come to is not opened, nor the kept
        // work: it is there for the next launch. Nothing was edited:
        // nothing more is kept.
        EXPECT_EQ(frameKeptFor(settingsPath, folder.filePath(plan)), *p.planOpened)
            << said.toStdString();
        EXPECT_EQ(QDir(keptFolder).entryList(QDir::Files, QDir::Name),
                  early ? earlier : QStringList());
    }
}

#include "ProgramEndTest.moc"
