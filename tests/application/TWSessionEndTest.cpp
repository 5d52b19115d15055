// The end of the session (a logout) and the signals that end the program
// (SIGTERM, SIGHUP, SIGINT), in the program's own process.

#include "DocumentTestSupport.h"

#include "application/KeptDocuments.h"
#include "model/PackageArchive.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSysInfo>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The session manager's request as the program sees it.
class SessionRequest : public SessionEndRequest
{
public:
    explicit SessionRequest(bool interaction) : m_interaction(interaction) {}
    bool allowsInteraction() override { return m_interaction; }
    void cancel() override { ++cancels; }
    void release() override { ++releases; }
    int cancels = 0;
    int releases = 0;

private:
    bool m_interaction;
};

} // namespace

class SessionEndTest : public DocumentTest
{
protected:
    // A document opened from its file and changed since.
    TWDocument *openEdited(const QString &name)
    {
        TWDocument *document = open(savedDocument(name));
        if (!document)
            return nullptr;
        settle();
        document->mapsDocument()->currentMap()->publicCreateChildrenOfType(
            -1, QStringLiteral("unsaved work"), false);
        settle();
        return document;
    }
    // The application object goes and comes again as the next launch makes
    // it, over the program's own document controller; `between` runs while
    // there is none.
    void relaunch(const std::function<void()> &between = {})
    {
        settle();
        app.reset();
        if (between)
            between();
        ApplicationServices services = recordingServices();
        services.documentController = documents.get();
        start(Edition::Deluxe, services);
    }
    QStringList kept() const
    {
        return QDir(dir.filePath(QStringLiteral("kept"))).entryList(QDir::Files, QDir::Name);
    }
};

TEST_F(SessionEndTest, AWindowOfAProgramThatIsEndingClosesAndItsWorkIsKept)
{
    // A document that opened while the signal ended the program (its
    // opening was under way): Close and Quit close it without a question.
    struct Case
    {
        const char *what;
        bool quit; // else the window's close
        bool untitled;
    };
    const Case cases[] = {
        {"Close, untitled", false, true},
        {"Quit, untitled", true, true},
        {"Close, a file", false, false},
        {"Quit, a file", true, false},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ++row;
        relaunch();
        alerts.clear();
        ASSERT_EQ(std::raise(SIGTERM), 0);
        settle();
        ASSERT_TRUE(app->isEnding());

        TWDocument *document = c.untitled ? untitled()
                                          : open(savedDocument(QStringLiteral("late %1.tweb").arg(row)));
        ASSERT_NE(document, nullptr);
        settle();
        document->mapsDocument()->currentMap()->publicCreateChildrenOfType(
            -1, QStringLiteral("unsaved work"), false);
        settle();
        ASSERT_TRUE(document->isDocumentEdited());
        const QString path = document->fileName();
        const QByteArray before = bytesOf(path);

        EXPECT_TRUE(c.quit ? app->terminate() : document->documentWindow()->close());
        settle();
        EXPECT_TRUE(documents->documents().isEmpty());
        EXPECT_TRUE(alerts.alerts().isEmpty());
        // Kept as the signal keeps it: in its own file, else among the kept.
        if (c.untitled) {
            EXPECT_EQ(kept().filter(QStringLiteral(".tweb")).size(), 1)
                << kept().join(u' ').toStdString();
        } else {
            EXPECT_NE(bytesOf(path), before);
            EXPECT_TRUE(kept().isEmpty()) << kept().join(u' ').toStdString();
            TWDocument reread;
            EXPECT_TRUE(reread.readFromFile(path));
        }
        for (const QString &copy : kept())
            QFile::remove(dir.filePath(QStringLiteral("kept/") + copy));
    }
}

namespace {
bool hasBranchLabelled(TWDocument *document, const QString &label)
{
    for (const auto &branch : document->mapsDocument()->currentMap()->allBranches())
        if (branch->enclosedTextArea()->text().string() == label)
            return true;
    return false;
}
} // namespace

TEST_F(SessionEndTest, ALogoutAsksAsQuitDoesOrKeepsTheWorkWhereNobodyCanAnswer)
{
    struct Case
    {
        const char *what;
        bool interaction;
        int answer; // to "Save, Cancel, Don't Save"; -1: not asked
        bool cancelled;
        bool saved;
    };
    const Case cases[] = {
        {"the user saves", true, 0, false, true},
        {"the user cancels the logout", true, 1, true, false},
        {"nobody can answer", false, -1, false, true},
        // Last: the program ends after it.
        {"the user drops the changes", true, 2, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        TWDocument *document = openEdited(QStringLiteral("%1.tweb").arg(c.what));
        ASSERT_NE(document, nullptr);
        controller.docs = {document};
        const QString path = document->fileName();
        const QByteArray before = bytesOf(path);
        if (c.answer >= 0)
            alerts.queueAlertResponse(c.answer);

        SessionRequest request(c.interaction);
        app->commitSessionData(request);
        settle();
        EXPECT_EQ(alerts.alerts().size(), c.answer >= 0 ? 1 : 0);
        EXPECT_EQ(request.cancels, c.cancelled ? 1 : 0);
        if (c.interaction) {
            EXPECT_EQ(request.releases, 1);
        }
        EXPECT_EQ(bytesOf(path) != before, c.saved);
        EXPECT_EQ(document->isDocumentEdited(), !c.saved);
        // Nothing closes until the session ends the program.
        EXPECT_EQ(documents->documents().size(), 1);

        if (c.answer != 2) {
            document->close();
            settle();
            continue;
        }
        // When the session ends the program, what the user answered
        // stands: no second question.
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(app.get(), &quit);
        settle();
        EXPECT_EQ(alerts.alerts().size(), 1);
        EXPECT_TRUE(documents->documents().isEmpty());
        EXPECT_EQ(bytesOf(path), before);
    }
}

TEST_F(SessionEndTest, AHangUpIgnoredAtStartStaysIgnoredAnInterruptIsHeeded)
{
    // As nohup and a script's background job leave them.
    for (const auto &[signal, heeded] : {std::pair{SIGHUP, false}, std::pair{SIGINT, true}}) {
        SCOPED_TRACE(strsignal(signal));
        relaunch([signal] { std::signal(signal, SIG_IGN); });
        QPointer<TWDocument> document = openEdited(QStringLiteral("ignored %1.tweb").arg(signal));
        ASSERT_NE(document, nullptr);
        const QString path = document->fileName();
        const QByteArray before = bytesOf(path);

        ASSERT_EQ(std::raise(signal), 0);
        settle();
        EXPECT_EQ(app->isEnding(), heeded);
        EXPECT_EQ(bytesOf(path) != before, heeded) << "saved as the end saves";
        if (document)
            document->close();
        relaunch([signal] { std::signal(signal, SIG_DFL); });
    }
}

TEST_F(SessionEndTest, SIGTERMKeepsTheWorkAsAutosaveWouldAndEndsAsQuitDoes)
{
    TWDocument *withFile = openEdited(QStringLiteral("kept.tweb"));
    ASSERT_NE(withFile, nullptr);
    TWDocument *unchanged = open(savedDocument(QStringLiteral("unchanged.tweb")));
    ASSERT_NE(unchanged, nullptr);
    controller.docs = {withFile, unchanged};
    const QString path = withFile->fileName();
    const QByteArray before = bytesOf(path);
    const QString unchangedPath = unchanged->fileName();
    const QByteArray unchangedBytes = bytesOf(unchangedPath);

    ASSERT_EQ(std::raise(SIGTERM), 0);
    settle();
    // Nobody was asked; the changed document is in its file, the other untouched.
    EXPECT_TRUE(alerts.alerts().isEmpty());
    EXPECT_NE(bytesOf(path), before);
    EXPECT_EQ(bytesOf(unchangedPath), unchangedBytes);
    EXPECT_TRUE(documents->documents().isEmpty());
    TWDocument reread;
    EXPECT_TRUE(reread.readFromFile(path));
}

TEST_F(SessionEndTest, WorkWithNowhereOfItsOwnIsKeptOpensAgainWithANoticeAndGoesOnceSavedOrClosed)
{
    struct Case
    {
        const char *what;
        int signal; // 0: the session ends and nobody can answer
        bool untitled;
        bool savedAfter; // else closed without saving
    };
    const Case cases[] = {
        {"SIGTERM, untitled", SIGTERM, true, true},
        {"SIGTERM, changed on disk", SIGTERM, false, false},
        {"SIGHUP, untitled", SIGHUP, true, false},
        {"SIGHUP, changed on disk", SIGHUP, false, true},
        {"SIGINT, untitled", SIGINT, true, true},
        {"SIGINT, changed on disk", SIGINT, false, false},
        {"the session ends unanswered, untitled", 0, true, false},
        {"the session ends unanswered, changed on disk", 0, false, true},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ++row;
        relaunch();
        alerts.clear();
        TWDocument *document = nullptr;
        QString path;
        QByteArray theirs;
        if (c.untitled) {
            document = untitled();
            ASSERT_NE(document, nullptr);
            settle();
            document->mapsDocument()->currentMap()->publicCreateChildrenOfType(
                -1, QStringLiteral("unsaved work"), false);
            settle();
        } else {
            document = openEdited(QStringLiteral("theirs %1.tweb").arg(row));
            ASSERT_NE(document, nullptr);
            path = document->fileName();
            // Another program writes the file; Save asks, and the user cancels.
            savedDocument(QFileInfo(path).fileName(), 7);
            theirs = bytesOf(path);
            alerts.queueAlertResponse(1);
            EXPECT_FALSE(document->save());
            ASSERT_EQ(alerts.alerts().size(), 1);
            alerts.clear();
        }
        ASSERT_TRUE(document->isDocumentEdited());

        if (c.signal) {
            ASSERT_EQ(std::raise(c.signal), 0);
            settle();
        } else {
            SessionRequest request(false);
            app->commitSessionData(request);
            // What the session's end then does (TWApplication::event): each closes.
            document->close();
            settle();
        }
        // Nobody was asked, the other program's file is as it left it, and
        // the work is kept once, in the program's own folder.
        EXPECT_TRUE(alerts.alerts().isEmpty());
        EXPECT_TRUE(documents->documents().isEmpty());
        if (!c.untitled) {
            EXPECT_EQ(bytesOf(path), theirs);
        }
        ASSERT_EQ(kept().filter(QStringLiteral(".tweb")).size(), 1) << kept().join(u' ').toStdString();

        // The next launch opens it again, untitled and edited, with one
        // notice that says what it is.
        relaunch();
        app->finishLaunching();
        settle();
        ASSERT_EQ(documents->documents().size(), 1);
        auto *again = static_cast<TWDocument *>(documents->documents().first());
        EXPECT_TRUE(again->fileName().isEmpty());
        EXPECT_EQ(again->displayName(), QStringLiteral("Untitled"));
        EXPECT_TRUE(again->isDocumentEdited());
        EXPECT_TRUE(hasBranchLabelled(again, QStringLiteral("unsaved work")));
        ASSERT_EQ(alerts.alerts().size(), 1);
        const QString notice = alerts.alerts().first().message;
        EXPECT_TRUE(c.untitled ? notice.contains(QStringLiteral("never been saved"))
                               : notice.contains(QFileInfo(path).fileName()) &&
                                     notice.contains(QStringLiteral("another program")))
            << notice.toStdString();
        EXPECT_EQ(bytesOf(path), theirs);
        alerts.clear();

        if (c.savedAfter) {
            const QString saved = dir.filePath(QStringLiteral("saved %1.tweb").arg(row));
            alerts.queueSaveResponse(saved);
            EXPECT_TRUE(again->save());
            EXPECT_EQ(again->fileName(), saved);
            EXPECT_TRUE(kept().isEmpty()) << kept().join(u' ').toStdString();
            again->close();
        } else {
            // The window's close asks; the user drops the changes.
            alerts.queueAlertResponse(2);
            again->documentWindow()->close();
            EXPECT_EQ(alerts.alerts().size(), 1);
        }
        settle();
        EXPECT_TRUE(documents->documents().isEmpty());
        EXPECT_TRUE(kept().isEmpty()) << kept().join(u' ').toStdString();
        if (!c.untitled) {
            EXPECT_EQ(bytesOf(path), theirs);
        }
    }
}

// --- kept copies between programs, damaged copies, places that fail ---

namespace {

QStringList copiesUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.tweb")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray firstLine(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readLine().trimmed() : QByteArray();
}

// When a process started, as /proc tells it.
QString startOf(qint64 pid)
{
    const QByteArray stat = firstLine(QStringLiteral("/proc/%1/stat").arg(pid));
    return QString::fromLatin1(stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(19));
}

// Collects the warnings logged while it lives.
class Warnings
{
public:
    Warnings() : m_previous(qInstallMessageHandler(&Warnings::handler)) { current() = this; }
    ~Warnings()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QString all() const { return m_lines.join(u'\n'); }

private:
    static Warnings *&current()
    {
        static Warnings *instance = nullptr;
        return instance;
    }
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (current())
            current()->m_lines << message;
    }
    QtMessageHandler m_previous;
    QStringList m_lines;
};

} // namespace

class KeptCopiesTest : public SessionEndTest
{
protected:
    TWDocument *untitledWith(const QString &label)
    {
        TWDocument *document = untitled();
        if (!document)
            return nullptr;
        settle();
        document->mapsDocument()->currentMap()->publicCreateChildrenOfType(-1, label, false);
        settle();
        return document;
    }
    // A copy kept by a program that ended, as it left it.
    QString keptEarlier(const QString &folder, const QString &label)
    {
        TWDocument *document = untitledWith(label);
        EXPECT_NE(document, nullptr);
        KeptDocuments earlier(folder);
        EXPECT_TRUE(earlier.keep(*document, KeptDocuments::Reason::Untitled));
        const QString copy = document->keptCopy();
        document->close();
        settle();
        return copy;
    }
};

TEST_F(KeptCopiesTest, AKeptCopyIsGivenBackToOneProgramWhichRewritesAndDeletesOnlyWhatItHolds)
{
    const QString folder = dir.filePath(QStringLiteral("kept"));
    keptEarlier(folder, QStringLiteral("kept work"));
    ASSERT_EQ(copiesUnder(folder).size(), 1);

    // Two programs of the user, on two sessions with one home.
    TWDocumentController second;
    second.setShowsWindows(false);
    KeptDocuments firstProgram(folder);
    KeptDocuments secondProgram(folder);
    EXPECT_FALSE(firstProgram.reopen(*documents).isEmpty());
    EXPECT_TRUE(secondProgram.reopen(second).isEmpty());
    ASSERT_EQ(documents->documents().size(), 1);
    EXPECT_TRUE(second.documents().isEmpty());
    auto *mine = static_cast<TWDocument *>(documents->documents().first());
    EXPECT_TRUE(hasBranchLabelled(mine, QStringLiteral("kept work")));

    // The first keeps it again with its edit; a later launch takes it over.
    mine->mapsDocument()->currentMap()->publicCreateChildrenOfType(
        -1, QStringLiteral("the first one's edit"), false);
    ASSERT_TRUE(firstProgram.keep(*mine, KeptDocuments::Reason::Untitled));
    const QString given = mine->keptCopy();
    ASSERT_EQ(copiesUnder(folder), QStringList{given});
    TWDocumentController third;
    third.setShowsWindows(false);
    KeptDocuments thirdProgram(folder);
    EXPECT_FALSE(thirdProgram.reopen(third).isEmpty());
    ASSERT_EQ(third.documents().size(), 1);
    auto *theirs = static_cast<TWDocument *>(third.documents().first());
    EXPECT_TRUE(hasBranchLabelled(theirs, QStringLiteral("the first one's edit")));
    const QString held = theirs->keptCopy();
    EXPECT_NE(held, given);
    EXPECT_TRUE(QFileInfo::exists(held));

    // Saved in the first program, its copy is not the first one's to delete.
    alerts.queueSaveResponse(dir.filePath(QStringLiteral("saved.tweb")));
    ASSERT_TRUE(mine->save());
    mine->close();
    settle();
    EXPECT_EQ(copiesUnder(folder), QStringList{held});
    // Closed without saving where it is held, it goes.
    theirs->close();
    settle();
    EXPECT_TRUE(copiesUnder(folder).isEmpty());
}

TEST_F(KeptCopiesTest, CopiesHeldByAProgramThatIsGoneAreTakenOverAndNoOthers)
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted(30000));
    const qint64 gonePid = ended.processId();
    ASSERT_GT(gonePid, 0);
    ASSERT_TRUE(ended.waitForFinished(30000));
    const QString host = QSysInfo::machineHostName();
    const QString boot = QString::fromLatin1(firstLine(QStringLiteral("/proc/sys/kernel/random/boot_id")));
    const qint64 self = QCoreApplication::applicationPid();
    struct Case
    {
        const char *what;
        QJsonObject holder;
        bool taken;
    };
    const Case cases[] = {
        {"a program still running",
         {{"host", host}, {"boot", boot}, {"pid", self}, {"started", startOf(self)}},
         false},
        {"a program on another host", {{"host", "elsewhere"}, {"boot", "x"}, {"pid", 1}}, false},
        {"a program that ended", {{"host", host}, {"boot", boot}, {"pid", gonePid}}, true},
        {"a program of an earlier boot",
         {{"host", host}, {"boot", "an earlier boot"}, {"pid", self}},
         true},
        {"a program whose number another process has now",
         {{"host", host}, {"boot", boot}, {"pid", self}, {"started", "1"}},
         true},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = dir.filePath(QStringLiteral("kept %1").arg(++row));
        const QString copy = keptEarlier(folder, QString::fromLatin1(c.what));
        const QString holding = QDir(folder).filePath(QStringLiteral("held-1-1"));
        ASSERT_TRUE(writeBytes(QDir(holding).filePath(QStringLiteral("holder")),
                               QJsonDocument(c.holder).toJson()));
        ASSERT_TRUE(QFile::rename(copy, QDir(holding).filePath(QFileInfo(copy).fileName())));
        const QString description = QFileInfo(copy).completeBaseName() + QStringLiteral(".json");
        ASSERT_TRUE(QFile::rename(QDir(folder).filePath(description),
                                  QDir(holding).filePath(description)));

        TWDocumentController launched;
        launched.setShowsWindows(false);
        KeptDocuments program(folder);
        const KeptDocuments::Notice notice = program.reopen(launched);
        ASSERT_EQ(launched.documents().size(), c.taken ? 1 : 0);
        EXPECT_EQ(notice.isEmpty(), !c.taken);
        EXPECT_EQ(QFileInfo::exists(holding), !c.taken);
        if (c.taken) {
            auto *document = static_cast<TWDocument *>(launched.documents().first());
            EXPECT_TRUE(hasBranchLabelled(document, QString::fromLatin1(c.what)));
            EXPECT_TRUE(notice.message.contains(QStringLiteral("never been saved")));
            document->close();
            settle();
        }
        EXPECT_EQ(copiesUnder(folder).size(), c.taken ? 0 : 1);
    }
}

TEST_F(KeptCopiesTest, CopiesThatCannotBeOpenedAreNamedOnceAndMovedAsideNeverDeleted)
{
    const QString folder = dir.filePath(QStringLiteral("kept"));
    QByteArray whole;
    {
        QFile file(keptEarlier(folder, QStringLiteral("read whole")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        whole = file.readAll();
    }
    for (const QString &copy : copiesUnder(folder)) {
        ASSERT_TRUE(QFile::remove(copy));
        ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QFileInfo(copy).completeBaseName() +
                                                        QStringLiteral(".json"))));
    }
    QByteArray notUtf8;
    {
        QBuffer buffer(&notUtf8);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_EQ(PackageArchive::write(buffer,
                                        {{TWMapsDoc::ContentsPath,
                                          QByteArray("<TWMapsDoc><creator>\xff</creator></TWMapsDoc>")},
                                         {"Thinkweb/fileVersion.txt", QByteArray("4.1")}}),
                  PackageArchive::WriteStatus::Written);
    }
    QByteArray random(4096, '\0');
    quint32 x = 11;
    for (char &byte : random)
        byte = char((x = x * 1664525u + 1013904223u) >> 24);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *description; // null: none
        const char *told;        // what the notice says of it
        const char *reason;      // part of the reason given
    };
    const Case cases[] = {
        {"1-cut-short", whole.left(whole.size() / 2), R"({"reason":"notSaved","file":"/m/plan.tweb"})",
         "your changes to “plan.tweb”", "damaged"},
        {"2-not-utf8", notUtf8, R"({"reason":"untitled"})", "a new document that had never been saved",
         "not UTF-8"},
        {"3-random", random, R"({"reason":"changedOnDisk","file":"/m/theirs.tweb"})",
         "your changes to “theirs.tweb”", "damaged"},
        {"4-random-no-description", random, nullptr, "a document whose description was lost",
         "damaged"},
        {"5-whole-no-description", whole, nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        const QString copy = QDir(folder).filePath(QString::fromLatin1(c.name) + ".tweb");
        ASSERT_TRUE(writeBytes(copy, c.bytes));
        if (c.description) {
            ASSERT_TRUE(writeBytes(QDir(folder).filePath(QString::fromLatin1(c.name) + ".json"),
                                   c.description));
        }
    }

    KeptDocuments launch(folder);
    const KeptDocuments::Notice notice = launch.reopen(*documents);
    const QString aside = KeptDocuments::notOpenedFolder(folder);
    EXPECT_EQ(notice.title, QStringLiteral("Unsaved work is open again"));
    EXPECT_TRUE(notice.message.contains(QStringLiteral("“%1”").arg(aside))) << notice.message.toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        if (!c.told) {
            // Read whole, it opens as kept untitled work.
            ASSERT_EQ(documents->documents().size(), 1);
            auto *document = static_cast<TWDocument *>(documents->documents().first());
            EXPECT_TRUE(document->fileName().isEmpty());
            EXPECT_TRUE(document->isDocumentEdited());
            EXPECT_TRUE(hasBranchLabelled(document, QStringLiteral("read whole")));
            EXPECT_FALSE(notice.message.contains(name));
            continue;
        }
        const QString moved = QDir(aside).filePath(name + ".tweb");
        const qsizetype line =
            notice.message.indexOf(QStringLiteral("\n• ") + QString::fromUtf8(c.told),
                                   notice.message.indexOf(QStringLiteral("could not be opened again")));
        ASSERT_GE(line, 0) << notice.message.toStdString();
        const QString said = notice.message.mid(line, notice.message.indexOf(u'•', line + 3) - line);
        EXPECT_TRUE(said.contains(QString::fromLatin1(c.reason))) << said.toStdString();
        EXPECT_TRUE(said.contains(moved)) << said.toStdString();
        QFile file(moved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.bytes);
        EXPECT_EQ(QFileInfo::exists(QDir(aside).filePath(name + ".json")), c.description != nullptr);
    }
    EXPECT_EQ(copiesUnder(folder).size(), 5);

    // Told once: the next launch says nothing of them; where nothing else
    // was kept, one damaged copy has a notice of its own.
    static_cast<TWDocument *>(documents->documents().first())->close();
    settle();
    KeptDocuments nextLaunch(folder);
    EXPECT_TRUE(nextLaunch.reopen(*documents).isEmpty());
    ASSERT_TRUE(writeBytes(QDir(folder).filePath(QStringLiteral("6-alone.tweb")), random));
    KeptDocuments lastLaunch(folder);
    const KeptDocuments::Notice alone = lastLaunch.reopen(*documents);
    EXPECT_TRUE(documents->documents().isEmpty());
    EXPECT_EQ(alone.title, QStringLiteral("Kept work could not be opened again"));
    EXPECT_TRUE(alone.message.contains(QDir(aside).filePath(QStringLiteral("6-alone.tweb"))))
        << alone.message.toStdString();
    EXPECT_EQ(copiesUnder(folder).size(), 5);
}

TEST_F(KeptCopiesTest, WhereTheKeptFolderCannotTakeACopyASecondPlaceDoesAndIsLookedIn)
{
    const bool superUser = ::geteuid() == 0;
    struct Case
    {
        const char *what;
        // Makes the folder fail; false when this system cannot.
        std::function<bool(const QString &folder)> arrange;
        bool empty; // else it holds a copy kept there before it failed
        const char *reason; // the system's words
    };
    const Case cases[] = {
        {"a file in its place",
         [](const QString &folder) { return writeBytes(folder, "a file"); }, true,
         "Not a directory"},
        {"read-only",
         [superUser](const QString &folder) {
             if (!superUser)
                 return QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
             const QByteArray path = QFile::encodeName(folder);
             return ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0 &&
                    ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                            nullptr) == 0;
         },
         false, superUser ? "Read-only file system" : "Permission denied"},
        {"its disk full",
         [](const QString &folder) {
             if (!QDir().mkpath(folder) ||
                 ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=64k") != 0)
                 return false;
             QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
             if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                 return false;
             const QByteArray block(4096, 'x');
             while (filler.write(block) == block.size()) {
             }
             while (filler.write("x", 1) == 1) {
             }
             return true;
         },
         true, "No space left on device"},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = dir.filePath(QStringLiteral("state %1/kept").arg(++row));
        const QString second = dir.filePath(QStringLiteral("temporary %1").arg(row));
        const QString earlier = c.empty ? QString() : keptEarlier(folder, QStringLiteral("earlier"));
        if (!c.arrange(folder)) {
            std::fprintf(stderr, "[  SKIPPED ] %s: this system cannot make it\n", c.what);
            continue;
        }
        const auto cleanUp = qScopeGuard([&] {
            ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        TWDocument *document = untitledWith(QString::fromLatin1(c.what));
        ASSERT_NE(document, nullptr);
        {
            KeptDocuments ending(folder, second);
            Warnings warnings;
            ASSERT_TRUE(ending.keep(*document, KeptDocuments::Reason::Untitled));
            // Each place that failed is named with the system's reason.
            EXPECT_TRUE(warnings.all().contains(folder + QStringLiteral(": ") +
                                                QString::fromLatin1(c.reason)))
                << warnings.all().toStdString();
            EXPECT_EQ(QFileInfo(document->keptCopy()).absolutePath(), second);
            document->close();
            settle();
        }
        EXPECT_EQ(copiesUnder(second).size(), 1);

        // The next launch looks there too. What lies where it cannot be
        // taken from is named where it lies, not opened: it could be
        // neither saved away nor dropped, and would come back at every
        // launch once more.
        for (int launch = 0; launch < 2; ++launch) {
            KeptDocuments next(folder, second);
            const KeptDocuments::Notice notice = next.reopen(*documents);
            ASSERT_EQ(documents->documents().size(), 1);
            auto *again = static_cast<TWDocument *>(documents->documents().first());
            EXPECT_TRUE(hasBranchLabelled(again, QString::fromLatin1(c.what)));
            if (!c.empty) {
                EXPECT_TRUE(notice.message.contains(earlier) &&
                            notice.message.contains(QString::fromLatin1(c.reason)))
                    << notice.message.toStdString();
                EXPECT_TRUE(QFileInfo::exists(earlier));
            }
            // Kept again for the launch after.
            ASSERT_TRUE(next.keep(*again, KeptDocuments::Reason::Untitled));
            again->close();
            settle();
            EXPECT_EQ(copiesUnder(second).size(), 1);
        }
    }

    // Only folders of the user's own are looked in: not a link, nor another
    // user's folder in the shared temporary folder.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    const QString planted = keptEarlier(elsewhere, QStringLiteral("not the user's"));
    const QString link = dir.filePath(QStringLiteral("temporary link"));
    ASSERT_TRUE(QFile::link(elsewhere, link));
    KeptDocuments launch(dir.filePath(QStringLiteral("kept by nobody")), link);
    EXPECT_TRUE(launch.reopen(*documents).isEmpty());
    EXPECT_TRUE(documents->documents().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(planted));
}
