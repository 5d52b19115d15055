// Work kept when the program is ended by a signal, given back by the real
// `thinkweb` at its next launch: to one program only where two run on one
// home, with copies that cannot be opened named and moved aside, and from a
// second place where the kept folder could not take it.

#include "../../bench/BranchDocumentGenerator.h"
#include "AcceptanceSupport.h"
#include "model/TWFileIO.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QThread>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

#ifdef THINKWEB_TEST_XCB
#include "X11Windows.h"
#endif

namespace {

const QString Notice = QStringLiteral("Asking: Unsaved work is open again");

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList copiesUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.tweb")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    found.sort();
    return found;
}

// A kept copy as an earlier program left it: a document of `branches`
// branches, described by `description` unless that is empty.
void keptBefore(const QString &copy, int branches, const QByteArray &description)
{
    auto document = BranchDocument::makeDocument(branches);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).absolutePath()));
    ASSERT_EQ(document->saveToFile(copy), TWFileIO::SaveSucceeded);
    document->detach();
    if (!description.isEmpty()) {
        ASSERT_TRUE(writeBytes(QFileInfo(copy).absolutePath() + u'/' +
                                   QFileInfo(copy).completeBaseName() + QStringLiteral(".json"),
                               description));
    }
}

// The program of one home, launched as often as a test needs.
class Home
{
public:
    Home()
    {
        QSettings settings(m_folder.filePath(QStringLiteral("config/thinkweb/thinkweb-deluxe.ini")),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("TWPromptForTutorAtStartup"), false);
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("QT_QPA_PLATFORM", "offscreen");
        m_environment.insert("HOME", m_folder.path());
        m_environment.insert("XDG_CONFIG_HOME", m_folder.filePath(QStringLiteral("config")));
        m_environment.insert("XDG_STATE_HOME", m_folder.filePath(QStringLiteral("state")));
        m_environment.insert("TMPDIR", temporary());
        QDir().mkpath(temporary());
        // No session bus unless a test gives one: the program runs on its own.
        m_environment.insert("DBUS_SESSION_BUS_ADDRESS",
                             "unix:path=" + m_folder.filePath(QStringLiteral("no-bus")));
        m_environment.insert("QT_LOGGING_RULES", "thinkweb.alerts.debug=true");
        m_environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    }

    static QString program()
    {
        return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() +
               QStringLiteral("/thinkweb");
    }
    QString path(const QString &name) const { return m_folder.filePath(name); }
    QString kept() const { return path(QStringLiteral("state/thinkweb/kept/thinkweb-deluxe")); }
    QString temporary() const { return path(QStringLiteral("tmp")); }
    QString secondPlace() const
    {
        return temporary() + QStringLiteral("/thinkweb-%1-kept-thinkweb-deluxe").arg(getuid());
    }
    QProcessEnvironment &environment() { return m_environment; }

    bool launch(QProcess &process)
    {
        process.setProcessEnvironment(m_environment);
        process.setWorkingDirectory(m_folder.path());
        Acceptance::startWithEndingSignals(process, program(), {});
        return process.waitForStarted(30000);
    }

private:
    QTemporaryDir m_folder;
    QProcessEnvironment m_environment;
};

// SIGTERM, and what the program said up to its end.
bool endBySignal(QProcess &process, QString &said)
{
    if (::kill(pid_t(process.processId()), SIGTERM) != 0)
        return false;
    const bool ended = process.waitForFinished(60000);
    if (!ended) {
        process.kill();
        process.waitForFinished();
    }
    said += QString::fromLocal8Bit(process.readAllStandardError());
    return ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A launch that shows the notice, ended by SIGTERM once it has: what it
// said, and whether it told and ended as it should.
struct Launch
{
    QString said;
    bool told = false;
    bool ended = false;
    bool ok() const { return told && ended; }
};

Launch launchToTheNoticeAndEnd(Home &home)
{
    Launch launch;
    QProcess process;
    if (!home.launch(process))
        return launch;
    launch.told = Acceptance::waitForLine(process, Notice, launch.said);
    launch.ended = endBySignal(process, launch.said);
    return launch;
}

} // namespace

TEST(KeptWorkRoad, AKeptDocumentIsGivenBackToOneOfTwoProgramsOnOneHome)
{
#ifndef THINKWEB_TEST_XCB
    GTEST_SKIP() << "built without the X client library";
#else
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != u"xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server: the acceptance_under_xvfb run";
    X11::Connection x;
    ASSERT_TRUE(x.isValid());
    int argc = 1;
    char arg0[] = "test_acceptance";
    char *argv[] = {arg0, nullptr};
    QGuiApplication watcher(argc, argv);
    ASSERT_TRUE(QFileInfo(Home::program()).isExecutable());

    // Two desktop sessions of the user, each with its own session bus.
    QProcess buses[2];
    QString addresses[2];
    const auto stopBuses = qScopeGuard([&] {
        for (QProcess &bus : buses) {
            bus.kill();
            bus.waitForFinished();
        }
    });
    for (int i = 0; i < 2; ++i) {
        buses[i].start(QStringLiteral("dbus-daemon"),
                       {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        ASSERT_TRUE(buses[i].waitForStarted()) << "dbus-daemon is needed: scripts/install-deps";
        ASSERT_TRUE(buses[i].waitForReadyRead(10000));
        addresses[i] = QString::fromUtf8(buses[i].readLine()).trimmed();
    }

    Home home;
    home.environment().insert("QT_QPA_PLATFORM", "xcb");
    const QString copy = QDir(home.kept()).filePath(QStringLiteral("1700000000000-1-0001.tweb"));
    keptBefore(copy, 9, R"({"reason":"untitled"})");

    const auto windowsOf = [&x](qint64 pid) {
        QList<X11::Window> found;
        for (const X11::Window &window : x.shownWindows())
            if (window.pid == pid)
                found << window;
        return found;
    };
    const auto waitFor = [](auto done) {
        QDeadlineTimer deadline(60000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        return true;
    };

    home.environment().insert("DBUS_SESSION_BUS_ADDRESS", addresses[0]);
    QProcess first;
    ASSERT_TRUE(home.launch(first));
    const auto stopFirst = qScopeGuard([&] {
        first.kill();
        first.waitForFinished();
    });
    QString firstSaid;
    ASSERT_TRUE(Acceptance::waitForLine(first, Notice, firstSaid)) << firstSaid.toStdString();
    // The window and its notice over it.
    ASSERT_TRUE(waitFor([&] { return windowsOf(first.processId()).size() == 2; }));
    {
        // Once the program has painted them.
        QImage shown;
        EXPECT_TRUE(waitFor([&] {
            shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return !shown.allGray();
        }));
        shown.save(QDir(Acceptance::grabFolder()).filePath(QStringLiteral("kept-work-notice.png")));
    }

    // The second session's program launches with the first one's copy held.
    home.environment().insert("DBUS_SESSION_BUS_ADDRESS", addresses[1]);
    QProcess second;
    ASSERT_TRUE(home.launch(second));
    const auto stopSecond = qScopeGuard([&] {
        second.kill();
        second.waitForFinished();
    });
    ASSERT_TRUE(waitFor([&] { return !windowsOf(second.processId()).isEmpty(); }));
    // Its one window holds nothing unsaved: it closes without a question,
    // and with it the program ends.
    const QList<X11::Window> secondWindows = windowsOf(second.processId());
    ASSERT_EQ(secondWindows.size(), 1);
    x.requestClose(secondWindows.first().id);
    ASSERT_TRUE(second.waitForFinished(60000)) << "the second program stayed";
    const QString secondSaid = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_FALSE(secondSaid.contains(Notice)) << secondSaid.toStdString();
    EXPECT_FALSE(secondSaid.contains(QStringLiteral("Asking:"))) << secondSaid.toStdString();
    EXPECT_EQ(copiesUnder(home.kept()).size(), 1);

    // The first keeps it again at its end; the next launch has it once.
    ASSERT_TRUE(endBySignal(first, firstSaid)) << firstSaid.toStdString();
    const QStringList kept = copiesUnder(home.kept());
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(QFileInfo(kept.first()).absolutePath(), home.kept());
    home.environment().insert("QT_QPA_PLATFORM", "offscreen");
    const Launch next = launchToTheNoticeAndEnd(home);
    EXPECT_TRUE(next.ok() && next.said.contains(QStringLiteral("a new document that had never been saved")))
        << next.said.toStdString();
    EXPECT_EQ(copiesUnder(home.kept()).size(), 1);
#endif
}

TEST(KeptWorkRoad, KeptWorkThatCannotBeOpenedIsNamedOnceAndMovedAsideNeverLost)
{
    if (!QFileInfo(Home::program()).isExecutable())
        GTEST_SKIP() << "the program is not built beside the tests";
    int argc = 1;
    char arg0[] = "test_acceptance";
    char *argv[] = {arg0, nullptr};
    QGuiApplication application(argc, argv);

    Home home;
    const QDir kept(home.kept());
    keptBefore(kept.filePath(QStringLiteral("1700000000000-1-0001.tweb")), 30,
               R"({"reason":"notSaved","file":"/home/u/plan.tweb"})");
    const QString cut = kept.filePath(QStringLiteral("1700000000000-1-0001.tweb"));
    const QByteArray whole = bytesOf(cut);
    ASSERT_TRUE(writeBytes(cut, whole.left(whole.size() / 2)));
    QByteArray random(3000, '\0');
    quint32 seed = 5;
    for (char &byte : random)
        byte = char((seed = seed * 1664525u + 1013904223u) >> 24);
    ASSERT_TRUE(writeBytes(kept.filePath(QStringLiteral("1700000000000-1-0002.tweb")), random));
    // Ended between writing a copy and its description.
    keptBefore(kept.filePath(QStringLiteral("1700000000000-1-0003.tweb")), 5, {});

    const QString aside = kept.filePath(QStringLiteral("could not be opened"));
    const Launch first = launchToTheNoticeAndEnd(home);
    EXPECT_TRUE(first.ok()) << first.said.toStdString();
    // Each named, with why and where it lies now; the whole one opened.
    for (const QString &told :
         {QStringLiteral("“%1”").arg(aside), QStringLiteral("your changes to “plan.tweb”"),
          QDir(aside).filePath(QStringLiteral("1700000000000-1-0001.tweb")),
          QDir(aside).filePath(QStringLiteral("1700000000000-1-0002.tweb")),
          QStringLiteral("The file is damaged"),
          QStringLiteral("• a document whose description was lost")})
        EXPECT_TRUE(first.said.contains(told))
            << told.toStdString() << "\n" << first.said.toStdString();
    EXPECT_EQ(bytesOf(QDir(aside).filePath(QStringLiteral("1700000000000-1-0001.tweb"))),
              whole.left(whole.size() / 2));
    EXPECT_EQ(bytesOf(QDir(aside).filePath(QStringLiteral("1700000000000-1-0002.tweb"))), random);
    // Only the one opened was kept again.
    const QStringList left = copiesUnder(kept.path());
    EXPECT_EQ(left.size(), 3) << left.join(u'\n').toStdString();

    // Told once: the next launch names only what it opens.
    const Launch second = launchToTheNoticeAndEnd(home);
    EXPECT_TRUE(second.ok()) << second.said.toStdString();
    EXPECT_FALSE(second.said.contains(aside)) << second.said.toStdString();
    EXPECT_EQ(copiesUnder(kept.path()).size(), 3);
}

TEST(KeptWorkRoad, WhereTheKeptFolderCannotTakeTheWorkTheTemporaryFolderDoes)
{
    if (!QFileInfo(Home::program()).isExecutable())
        GTEST_SKIP() << "the program is not built beside the tests";
    int argc = 1;
    char arg0[] = "test_acceptance";
    char *argv[] = {arg0, nullptr};
    QGuiApplication application(argc, argv);

    Home home;
    // Kept earlier where the kept folder could not take it; a file stands
    // in the kept folder's place.
    keptBefore(QDir(home.secondPlace()).filePath(QStringLiteral("1700000000000-1-0001.tweb")), 8,
               R"({"reason":"untitled"})");
    ASSERT_TRUE(writeBytes(home.kept(), "not a folder"));

    // Looked for there too, and kept there again.
    const Launch first = launchToTheNoticeAndEnd(home);
    EXPECT_TRUE(first.ok()) << first.said.toStdString();
    EXPECT_TRUE(first.said.contains(home.kept() + QStringLiteral(": Not a directory")))
        << first.said.toStdString();
    EXPECT_EQ(bytesOf(home.kept()), "not a folder");
    ASSERT_EQ(copiesUnder(home.secondPlace()).size(), 1);
    // Only the user reads what was in the documents.
    EXPECT_EQ(QFileInfo(home.secondPlace()).permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                   QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());

    // With the kept folder back, it opens once more from the second place.
    ASSERT_TRUE(QFile::remove(home.kept()));
    const Launch second = launchToTheNoticeAndEnd(home);
    EXPECT_TRUE(second.ok()) << second.said.toStdString();
    EXPECT_EQ(copiesUnder(home.secondPlace()).size() + copiesUnder(home.kept()).size(), 1);
}
