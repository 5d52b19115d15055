// Work kept when the program is ended by a signal, given back by the real
// `thinkweb` at its next launch: to one program only where two run on one
// home, with copies that cannot be opened named and moved aside, and from the
// second place in the temporary folder too.

#include "TestSupport.h"
#include "../../bench/BranchDocumentGenerator.h"
#include "AcceptanceSupport.h"
#include "model/TWFileIO.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSysInfo>
#include <QThread>
#include <sys/stat.h>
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

using TestSupport::bytesOf;

using TestSupport::copiesUnder;

// A kept copy as an earlier program left it: a document of `branches`
// branches, described by `description` unless that is empty.
void keptBefore(const QString &copy, int branches, const QByteArray &description)
{
    auto document = BranchDocument::makeDocument(branches);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(copy).absolutePath()));
    ASSERT_EQ(document->saveToFile(copy), TWFileIO::SaveSucceeded);
    document->detach();
    const QFileInfo info(copy);
    ASSERT_TRUE(
        description.isEmpty() ||
        writeBytes(info.absolutePath() + u'/' + info.completeBaseName() + ".json", description));
}

// A process that is ended, if it still runs, when the test is done with it.
struct Running : QProcess
{
    ~Running() override
    {
        kill();
        waitForFinished();
    }
};

QString program()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() +
           QStringLiteral("/thinkweb");
}

// The program of one home, launched as often as a test needs; with no
// session bus unless a test gives one, it runs on its own.
struct Home
{
    Home()
    {
        QSettings settings(path("config/thinkweb/thinkweb-deluxe.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("TWPromptForTutorAtStartup"), false);
        // A new document's template chooser would be one more window.
        settings.setValue(QStringLiteral("TWShowTemplatesPanelWhenCreatingMaps"), false);
        settings.sync();
        QDir().mkpath(path("tmp"));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("HOME", folder.path());
        environment.insert("XDG_CONFIG_HOME", path("config"));
        environment.insert("XDG_STATE_HOME", path("state"));
        environment.insert("TMPDIR", path("tmp"));
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path("no-bus"));
        environment.insert("QT_LOGGING_RULES", "thinkweb.alerts.debug=true");
        environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    }
    QString path(const char *name) const { return folder.filePath(QString::fromUtf8(name)); }
    QString kept() const { return path("state/thinkweb/kept/thinkweb-deluxe"); }
    QString secondPlace() const
    {
        return path("tmp/thinkweb-%1-kept-thinkweb-deluxe").arg(getuid());
    }
    bool launch(QProcess &process) const
    {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folder.path());
        Acceptance::startWithEndingSignals(process, program(), {});
        return process.waitForStarted(30000);
    }

    QTemporaryDir folder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// SIGTERM, and what the program said up to its end; false when it did not
// end as it should.
bool endBySignal(QProcess &process, QString &said)
{
    const bool ended = ::kill(pid_t(process.processId()), SIGTERM) == 0 &&
                       process.waitForFinished(60000) &&
                       process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    said += QString::fromLocal8Bit(process.readAllStandardError());
    return ended;
}

// What a launch said up to the notice and, once that showed, its end by
// SIGTERM; empty when it did not tell or end as it should.
QString launchToTheNoticeAndEnd(const Home &home)
{
    Running process;
    QString said;
    const bool ok = home.launch(process) && Acceptance::waitForLine(process, Notice, said) &&
                    endBySignal(process, said);
    EXPECT_TRUE(ok) << said.toStdString();
    return ok ? said : QString();
}

} // namespace

TEST(KeptWorkRoad, AKeptDocumentIsGivenBackToOneOfTwoProgramsOnOneHome)
{
#ifndef THINKWEB_TEST_XCB
    ACCEPTANCE_NEEDS("built without the X client library");
#else
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != u"xcb" || qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server: the acceptance_under_xvfb runs";
    X11::Connection x;
    ASSERT_TRUE(x.isValid());
    int argc = 1;
    char arg0[] = "test_acceptance";
    char *argv[] = {arg0, nullptr};
    QGuiApplication watcher(argc, argv);
    ASSERT_TRUE(QFileInfo(program()).isExecutable());
    const auto windowsOf = [&x](const QProcess &program) {
        QList<X11::Window> found;
        for (const X11::Window &window : x.shownWindows())
            if (window.pid == program.processId())
                found << window;
        return found;
    };
    const auto waitFor = [](auto done) {
        for (QDeadlineTimer deadline(60000); !done(); QThread::msleep(50))
            if (deadline.hasExpired())
                return false;
        return true;
    };

    Home home;
    home.environment.insert("QT_QPA_PLATFORM", "xcb");
    keptBefore(QDir(home.kept()).filePath(QStringLiteral("1700000000000-1-0001.tweb")), 9,
               R"({"reason":"untitled"})");
    // Two desktop sessions of the user, each with its own session bus.
    Running buses[2];
    QString addresses[2];
    for (int i = 0; i < 2; ++i) {
        buses[i].start(QStringLiteral("dbus-daemon"),
                       {"--session", "--nofork", "--nopidfile", "--print-address=1"});
        ASSERT_TRUE(buses[i].waitForStarted()) << "dbus-daemon is needed: scripts/install-deps";
        ASSERT_TRUE(buses[i].waitForReadyRead(10000));
        addresses[i] = QString::fromUtf8(buses[i].readLine()).trimmed();
    }

    Running programs[2];
    QString said[2];
    home.environment.insert("DBUS_SESSION_BUS_ADDRESS", addresses[0]);
    ASSERT_TRUE(home.launch(programs[0]));
    ASSERT_TRUE(Acceptance::waitForLine(programs[0], Notice, said[0])) << said[0].toStdString();
    // The window and its notice over it, once the program has painted them.
    ASSERT_TRUE(waitFor([&] { return windowsOf(programs[0]).size() == 2; }));
    QImage shown;
    EXPECT_TRUE(waitFor([&] {
        shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        return !shown.allGray();
    }));
    shown.save(QDir(Acceptance::grabFolder()).filePath(QStringLiteral("kept-work-notice.png")));

    // The second session's program launches with the first one's copy held.
    home.environment.insert("DBUS_SESSION_BUS_ADDRESS", addresses[1]);
    ASSERT_TRUE(home.launch(programs[1]));
    // The second's one window holds nothing unsaved: it closes without a
    // question, and with it the program ends.
    ASSERT_TRUE(waitFor([&] { return !windowsOf(programs[1]).isEmpty(); }));
    const QList<X11::Window> secondWindows = windowsOf(programs[1]);
    ASSERT_EQ(secondWindows.size(), 1);
    x.requestClose(secondWindows.first().id);
    ASSERT_TRUE(programs[1].waitForFinished(60000)) << "the second program stayed";
    said[1] = QString::fromLocal8Bit(programs[1].readAllStandardError());
    EXPECT_FALSE(said[1].contains(QStringLiteral("Asking:"))) << said[1].toStdString();
    EXPECT_EQ(copiesUnder(home.kept()).size(), 1);

    // The first keeps it again at its end; the next launch has it once.
    ASSERT_TRUE(endBySignal(programs[0], said[0])) << said[0].toStdString();
    const QStringList kept = copiesUnder(home.kept());
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(QFileInfo(kept.first()).absolutePath(), home.kept());
    home.environment.insert("QT_QPA_PLATFORM", "offscreen");
    EXPECT_TRUE(launchToTheNoticeAndEnd(home).contains(
        QStringLiteral("a new document that had never been saved")));
    EXPECT_EQ(copiesUnder(home.kept()).size(), 1);
#endif
}

TEST(KeptWorkRoad, KeptWorkThatCannotBeOpenedIsNamedOnceAndMovedAsideNeverLost)
{
    if (!QFileInfo(program()).isExecutable())
        GTEST_SKIP() << "the program is not built beside the tests";
    int argc = 1;
    char arg0[] = "test_acceptance";
    char *argv[] = {arg0, nullptr};
    QGuiApplication application(argc, argv);

    Home home;
    const QString cut = QDir(home.kept()).filePath(QStringLiteral("1700000000000-1-0001.tweb"));
    keptBefore(cut, 30, R"({"reason":"notSaved","file":"/home/u/plan.tweb"})");
    const QByteArray cutBytes = bytesOf(cut).left(bytesOf(cut).size() / 2);
    ASSERT_TRUE(writeBytes(cut, cutBytes));
    // Ended between writing a copy and its description, where the kept
    // folder could not take it.
    keptBefore(QDir(home.secondPlace()).filePath(QStringLiteral("1700000000000-1-0002.tweb")), 5,
               {});

    // The damaged one named, with why and where it lies now; the whole one opened.
    const QString aside = QDir(home.kept()).filePath(QStringLiteral("could not be opened"));
    const QString moved = QDir(aside).filePath(QStringLiteral("1700000000000-1-0001.tweb"));
    const QString first = launchToTheNoticeAndEnd(home);
    for (const QString &told :
         {QStringLiteral("“%1”").arg(aside), QStringLiteral("your changes to “plan.tweb”"),
          QStringLiteral("The file is damaged"), moved,
          QStringLiteral("• a document whose description was lost\n")})
        EXPECT_TRUE(first.contains(told)) << told.toStdString() << "\n" << first.toStdString();
    EXPECT_EQ(bytesOf(moved), cutBytes);
    // The one opened was kept again, in the kept folder now.
    EXPECT_EQ(copiesUnder(home.kept()).size(), 2);
    EXPECT_TRUE(copiesUnder(home.secondPlace()).isEmpty());

    // Told once: the next launch names only what it opens.
    const QString second = launchToTheNoticeAndEnd(home);
    EXPECT_TRUE(second.contains(Notice) && !second.contains(aside)) << second.toStdString();
    EXPECT_EQ(copiesUnder(home.kept()).size(), 2);
}

TEST(KeptWorkRoad, WhatInTheKeptFolderIsNotARegularFileIsLeftAloneAndNothingOutsideChanges)
{
    if (!QFileInfo(program()).isExecutable())
        GTEST_SKIP() << "the program is not built beside the tests";
    int argc = 1;
    char arg0[] = "test_acceptance";
    char *argv[] = {arg0, nullptr};
    QGuiApplication application(argc, argv);

    // The user's own document and file, and a pipe, where kept work would be.
    Home home;
    const QString plan = home.path("plan.tweb");
    keptBefore(plan, 6, {});
    const QByteArray planBytes = bytesOf(plan);
    const QString notes = home.path("notes.json");
    ASSERT_TRUE(writeBytes(notes, R"({"reason":"notSaved","file":"/home/u/notes.tweb"})"));
    const QDir kept(home.kept());
    keptBefore(kept.filePath(QStringLiteral("1700000000000-1-0001.tweb")), 4, {});
    ASSERT_TRUE(QFile::link(notes, kept.filePath(QStringLiteral("1700000000000-1-0001.json"))));
    keptBefore(kept.filePath(QStringLiteral("1700000000000-1-0002.tweb")), 5, {});
    ASSERT_EQ(::mkfifo(QFile::encodeName(kept.filePath(QStringLiteral("1700000000000-1-0002.json")))
                           .constData(),
                       0600),
              0);
    ASSERT_TRUE(QFile::link(plan, kept.filePath(QStringLiteral("1700000000000-1-0003.tweb"))));

    // The launch does not wait on the pipe; the two copies open, and what
    // is not a regular file is named, once.
    const QString first = launchToTheNoticeAndEnd(home);
    for (const char *name :
         {"1700000000000-1-0001.json", "1700000000000-1-0002.json", "1700000000000-1-0003.tweb"})
        EXPECT_TRUE(first.contains(QStringLiteral("“%1”, which Thinkweb did not write").arg(name)))
            << name << "\n"
            << first.toStdString();
    const auto keptCopies = [&home] {
        return QDir(home.kept())
            .entryList({QStringLiteral("*.tweb")}, QDir::Files | QDir::NoSymLinks)
            .size();
    };
    EXPECT_EQ(keptCopies(), 2);
    const QString second = launchToTheNoticeAndEnd(home);
    EXPECT_TRUE(second.contains(Notice) && !second.contains(QStringLiteral("did not write")))
        << second.toStdString();
    // Kept twice over since, and the document and file they led to as they were.
    EXPECT_EQ(keptCopies(), 2);
    EXPECT_EQ(bytesOf(plan), planBytes);
    EXPECT_EQ(bytesOf(notes), QByteArray(R"({"reason":"notSaved","file":"/home/u/notes.tweb"})"));
}

// A holding folder whose holder is a link, to the holder of a program that
// runs or to nothing: the link is neither read through nor written through,
// and the copy it would have held is given back at the next launch.
TEST(KeptWorkRoad, AHolderThatIsALinkHoldsNothingAndIsNeverFollowed)
{
    if (!QFileInfo(program()).isExecutable())
        GTEST_SKIP() << "the program is not built beside the tests";
    int argc = 1;
    char arg0[] = "test_acceptance";
    char *argv[] = {arg0, nullptr};
    QGuiApplication application(argc, argv);

    // Followed, it would name this test, which runs: the copy left alone.
    const QByteArray running =
        QJsonDocument(QJsonObject{{QStringLiteral("host"), QSysInfo::machineHostName()},
                                  {QStringLiteral("pid"), qint64(getpid())}})
            .toJson();
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "a dangling link" : "a link to a running program's holder");
        Home home;
        const QString holding = QDir(home.kept()).filePath(QStringLiteral("held-1-1700000000000-1"));
        keptBefore(QDir(holding).filePath(QStringLiteral("1700000000000-1-0001.tweb")), 7,
                   R"({"reason":"untitled"})");
        const QString elsewhere = home.path("elsewhere/holder");
        if (!dangling)
            ASSERT_TRUE(writeBytes(elsewhere, running));
        ASSERT_TRUE(QFile::link(elsewhere, QDir(holding).filePath(QStringLiteral("holder"))));

        EXPECT_TRUE(launchToTheNoticeAndEnd(home).contains(
            QStringLiteral("a new document that had never been saved")));
        // Kept again at the end, once, and the folder and its link gone.
        const QStringList kept = copiesUnder(home.kept());
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(QFileInfo(kept.first()).absolutePath().toStdString(), home.kept().toStdString());
        EXPECT_FALSE(QFileInfo(holding).isDir());
        if (dangling) {
            EXPECT_FALSE(QFileInfo::exists(elsewhere)) << "written through the link";
        } else {
            EXPECT_EQ(bytesOf(elsewhere), running);
        }
    }
}
