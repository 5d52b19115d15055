// The end of the session (a logout) and the signals that end the program
// (SIGTERM, SIGHUP, SIGINT), in the program's own process.

#include "DocumentTestSupport.h"
#include "PictureTestData.h"
#include "ProcessMemory.h"

#include "application/DialogAlerts.h"
#include "application/KeptDocuments.h"
#include "application/TWDDocument.h"
#include "application/TWExportMenu.h"
#include "application/TWOutlineView.h"
#include "application/TWOutlineViewController.h"
#include "canvas/SpellableTextView.h"
#include "exchange/KeynoteExportController.h"
#include "interface/TWURLGetter.h"
#include "interface/ProgressPanelController.h"
#include "model/PackageArchive.h"
#include "model/TWAttachedText.h"
#include "model/TWFileIO.h"
#include "model/TWHyperlink.h"
#include "model/TWMapBranch.h"
#include "palettes/TWHyperlinkEditor.h"
#include "palettes/TWHyperlinkTableView.h"
#include "platform/DisplayConnection.h"
#include "render/PictureDrawing.h"
#include "support/Image.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using TestSupport::bytesOf;

} // namespace

class SessionEndTest : public DocumentTest
{
protected:
    // `document` with a branch `label` added since it opened.
    TWDocument *edited(TWDocument *document, const QString &label = QStringLiteral("unsaved work"))
    {
        if (!document)
            return nullptr;
        settle();
        document->mapsDocument()->currentMap()->publicCreateChildrenOfType(-1, label, false);
        settle();
        return document;
    }
    // A document opened from its file and changed since.
    TWDocument *openEdited(const QString &name) { return edited(open(savedDocument(name))); }
    // The session asks for a checkpoint, which ends nothing; the user
    // answers Don't Save for each of the `asked` documents.
    void checkpointAnsweredDontSave(int asked)
    {
        alerts.clear();
        for (int i = 0; i < asked; ++i)
            alerts.queueAlertResponse(2);
        SessionRequest request(true);
        app->commitSessionData(request);
        settle();
        EXPECT_EQ(alerts.alerts().size(), asked);
        EXPECT_EQ(request.cancels, 0);
        alerts.clear();
    }
    // The user goes on in `document`: the central branch's label typed on
    // the canvas, unfinished.
    void typeOn(TWDocument *document, const QString &text)
    {
        show(document);
        TWMap &map = *document->mapsDocument()->currentMap();
        map.setSelectedBranches({map.root()});
        document->graphicView()->startEditingSelectedBranch();
        QWidget *field = document->graphicView()->editorView();
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClicks(field, text);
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
    // Every file under the kept folder, its holding folders' too, as paths
    // within it: a launch holds the copies it opened in a folder of its own.
    QStringList kept() const
    {
        const QDir folder(dir.filePath(QStringLiteral("kept")));
        QStringList found;
        QDirIterator it(folder.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << folder.relativeFilePath(it.next());
        found.sort();
        return found;
    }
};

TEST_F(SessionEndTest, AWindowOfAProgramThatIsEndingClosesAndItsWorkIsKept)
{
    // A document that opened while the signal ended the program (its
    // opening was under way): Close and Quit close it without a question.
    int row = 0;
    for (const bool isUntitled : {true, false}) {
        for (const bool quit : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << (quit ? "Quit, " : "Close, ") << (isUntitled ? "untitled" : "a file"));
            relaunch();
            alerts.clear();
            ASSERT_EQ(std::raise(SIGTERM), 0);
            settle();
            ASSERT_TRUE(app->isEnding());
            TWDocument *document =
                edited(isUntitled ? untitled()
                                  : open(savedDocument(QStringLiteral("late %1.tweb").arg(++row))));
            ASSERT_NE(document, nullptr);
            ASSERT_TRUE(document->isDocumentEdited());
            const QString path = document->fileName();
            const QByteArray before = bytesOf(path);

            EXPECT_TRUE(quit ? app->terminate() : document->documentWindow()->close());
            settle();
            EXPECT_TRUE(documents->documents().isEmpty());
            EXPECT_TRUE(alerts.alerts().isEmpty());
            // Kept as the signal keeps it: in its own file, else among the kept.
            EXPECT_EQ(kept().filter(QStringLiteral(".tweb")).size(), isUntitled ? 1 : 0);
            if (!isUntitled) {
                EXPECT_TRUE(kept().isEmpty()) << kept().join(u' ').toStdString();
                EXPECT_NE(bytesOf(path), before);
                TWDocument reread;
                EXPECT_TRUE(reread.readFromFile(path));
            }
            QDir(dir.filePath(QStringLiteral("kept"))).removeRecursively();
        }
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
bool hasLabelHolding(TWDocument *document, const QString &text)
{
    for (const auto &branch : document->mapsDocument()->currentMap()->allBranches())
        if (branch->enclosedTextArea()->text().string().contains(text))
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

TEST_F(SessionEndTest, TheSessionStartsTheProgramAgainInItsEdition)
{
    // Whichever of its requests the session makes: a global save asks only
    // for the data, a local one only for the state.
    for (const Edition edition : {Edition::Compact, Edition::Deluxe}) {
        for (const bool commit : {true, false}) {
            SCOPED_TRACE(testing::Message() << (edition == Edition::Compact ? "Compact" : "Deluxe")
                                            << (commit ? ", data" : ", state"));
            app.reset();
            start(edition);
            SessionRequest request(false);
            commit ? app->commitSessionData(request) : app->saveSessionState(request);
            const QString option = edition == Edition::Compact ? QStringLiteral("--edition=compact")
                                                               : QStringLiteral("--edition=deluxe");
            EXPECT_EQ(request.restart,
                      QStringList({QDir::current().absoluteFilePath(QStringLiteral("build/thinkweb")),
                                   option, QStringLiteral("-session"),
                                   QStringLiteral("10a8_1700000000_1")}));
            // What the restarted program reads of it.
            EXPECT_EQ(CommandLine::parse(request.restart).edition, edition);
        }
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
        // 0: the session ends and nobody can answer; -1: the X display goes
        // away, -2: the Wayland compositor does
        int signal;
        bool untitled;
        bool savedAfter; // else closed without saving
        // Before each signal (and again on the copy opened again) the
        // session asked for a checkpoint and the user answered Don't Save,
        // then typed on or did nothing; a document with a file of its own
        // is open beside it.
        enum { None, TypedOn, NothingDone } checkpoint = None;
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
        {"the display goes away, untitled", -1, true, true},
        {"the display goes away, changed on disk", -1, false, false},
        {"the Wayland compositor goes away, untitled", -2, true, false},
        {"the Wayland compositor goes away, changed on disk", -2, false, true},
        {"a checkpoint answered Don't Save, typing, SIGTERM, untitled", SIGTERM, true, true,
         Case::TypedOn},
        {"a checkpoint answered Don't Save, typing, SIGHUP, changed on disk", SIGHUP, false, false,
         Case::TypedOn},
        {"a checkpoint answered Don't Save, typing, SIGINT, untitled", SIGINT, true, false,
         Case::TypedOn},
        // Its answers were for an end that did not come.
        {"a checkpoint answered Don't Save, then SIGTERM, untitled", SIGTERM, true, true,
         Case::NothingDone},
        {"a checkpoint answered Don't Save, then SIGHUP, untitled", SIGHUP, true, false,
         Case::NothingDone},
        {"a checkpoint answered Don't Save, then SIGINT, changed on disk", SIGINT, false, true,
         Case::NothingDone},
    };
    const QString afterCheckpoint = QStringLiteral("typed after the checkpoint");
    // Heeded even where the tests started with hang-ups ignored (nohup): a
    // launch keeps the disposition it finds, and gives it back at its end.
    void (*hangUps)(int) = SIG_DFL;
    relaunch([&hangUps] { hangUps = std::signal(SIGHUP, SIG_DFL); });
    const auto restoreHangUps =
        qScopeGuard([&] { relaunch([hangUps] { std::signal(SIGHUP, hangUps); }); });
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
            document = edited(untitled());
            ASSERT_NE(document, nullptr);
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
        QString own;
        QByteArray ownBefore;
        if (c.checkpoint) {
            TWDocument *beside = openEdited(QStringLiteral("own %1.tweb").arg(row));
            ASSERT_NE(beside, nullptr);
            own = beside->fileName();
            ownBefore = bytesOf(own);
            checkpointAnsweredDontSave(2);
            if (c.checkpoint == Case::TypedOn) {
                typeOn(document, afterCheckpoint);
                typeOn(beside, afterCheckpoint);
            }
        }

        if (c.signal > 0) {
            ASSERT_EQ(std::raise(c.signal), 0);
            settle();
        } else if (c.signal < 0) {
            // As the toolkit finds the connection broken, and ends the
            // program as soon as it has said so: kept by then.
            DisplayConnection::setLostForTesting(true);
            if (c.signal == -1)
                qWarning("The X11 connection broke (error 1). Did the X11 server die?");
            else
                qWarning("The Wayland connection broke. Did the Wayland compositor die?");
            DisplayConnection::setLostForTesting(false);
            ASSERT_EQ(kept().filter(QStringLiteral(".tweb")).size(), 1);
            EXPECT_TRUE(alerts.alerts().isEmpty());
            // Gone with the process.
            document->close();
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
        ASSERT_EQ(kept().filter(QStringLiteral(".tweb")).size(), 1)
            << kept().join(u' ').toStdString();
        // One with a file of its own is in it, as without the checkpoint.
        if (c.checkpoint) {
            EXPECT_NE(bytesOf(own), ownBefore);
            TWDocument reread;
            ASSERT_TRUE(reread.readFromFile(own));
            EXPECT_TRUE(hasBranchLabelled(&reread, QStringLiteral("unsaved work")));
            EXPECT_EQ(hasLabelHolding(&reread, afterCheckpoint), c.checkpoint == Case::TypedOn);
        }

        // The next launch opens it again, untitled and edited, with one
        // notice that says what it is.
        relaunch();
        app->finishLaunching();
        settle();
        ASSERT_EQ(documents->documents().size(), 1);
        auto *again = static_cast<TWDocument *>(documents->documents().first());
        EXPECT_EQ(hasLabelHolding(again, afterCheckpoint), c.checkpoint == Case::TypedOn);
        if (c.checkpoint) {
            // Answered Don't Save at a checkpoint again, the copy opened
            // again is kept again by the signal, not thrown away.
            const QString second = c.checkpoint == Case::TypedOn
                                       ? QStringLiteral("typed after the second checkpoint")
                                       : QStringLiteral("unsaved work");
            alerts.clear();
            checkpointAnsweredDontSave(1);
            if (c.checkpoint == Case::TypedOn)
                typeOn(again, second);
            ASSERT_EQ(std::raise(c.signal), 0);
            settle();
            EXPECT_TRUE(documents->documents().isEmpty());
            ASSERT_EQ(kept().filter(QStringLiteral(".tweb")).size(), 1)
                << kept().join(u' ').toStdString();
            relaunch();
            app->finishLaunching();
            settle();
            ASSERT_EQ(documents->documents().size(), 1);
            again = static_cast<TWDocument *>(documents->documents().first());
            EXPECT_TRUE(hasLabelHolding(again, second));
        }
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

using TestSupport::copiesUnder;

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString descriptionPath(const QString &copy)
{
    return QFileInfo(copy).absolutePath() + u'/' + QFileInfo(copy).completeBaseName() + ".json";
}

// The warnings logged while it lives.
struct Warnings
{
    Warnings() { lines().clear(); }
    ~Warnings() { qInstallMessageHandler(previous); }
    static QStringList &lines()
    {
        static QStringList logged;
        return logged;
    }
    QString all() const { return lines().join(u'\n'); }
    QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &line) { lines() << line; });
};

// A launch of a program over a kept folder (and a second place), with its
// documents out of sight.
struct Launch
{
    explicit Launch(const QString &folder, const QString &second = {}) : kept(folder, second)
    {
        documents.setShowsWindows(false);
        notice = kept.reopen(documents);
    }
    qsizetype count() const { return documents.documents().size(); }
    TWDocument *document(int i = 0) const
    {
        return static_cast<TWDocument *>(documents.documents().value(i));
    }
    TWDocumentController documents;
    KeptDocuments kept;
    KeptDocuments::Notice notice;
};

} // namespace

class KeptCopiesTest : public SessionEndTest
{
protected:
    // A copy kept by a program that ended, as it left it.
    QString keptEarlier(const QString &folder, const QString &label)
    {
        TWDocument *document = edited(untitled(), label);
        EXPECT_NE(document, nullptr);
        EXPECT_TRUE(KeptDocuments(folder).keep(*document, KeptDocuments::Reason::Untitled));
        const QString copy = document->keptCopy();
        document->close();
        settle();
        return copy;
    }
};

TEST_F(KeptCopiesTest, AKeptCopyIsClaimedByOneProgramTakenOverFromOneGoneAndDeletedOnlyByItsHolder)
{
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted(30000));
    const qint64 gonePid = ended.processId();
    ASSERT_TRUE(gonePid > 0 && ended.waitForFinished(30000));
    struct Case
    {
        const char *what;
        QJsonObject holder; // what the holder file says instead of the program that claimed it
        bool taken;
    };
    const Case cases[] = {
        {"a program still running", {}, false},
        {"a program on another host", {{"host", "elsewhere"}, {"boot", "an earlier boot"}}, false},
        {"a program that ended", {{"pid", gonePid}}, true},
        {"a program of an earlier boot", {{"boot", "an earlier boot"}}, true},
        {"a program whose number another process has now", {{"started", "1"}}, true},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString what = QString::fromLatin1(c.what);
        const QString folder = dir.filePath(QStringLiteral("kept %1").arg(++row));
        keptEarlier(folder, what);
        // Two programs of the user, in two sessions on one home.
        Launch first(folder);
        ASSERT_EQ(first.count(), 1);
        EXPECT_FALSE(first.notice.isEmpty());
        EXPECT_TRUE(hasBranchLabelled(first.document(), what));
        const QString holding = QFileInfo(first.document()->keptCopy()).absolutePath();
        const QString holderFile = QDir(holding).filePath(QStringLiteral("holder"));
        QJsonObject holder = QJsonDocument::fromJson(bytesOf(holderFile)).object();
        for (auto it = c.holder.begin(); it != c.holder.end(); ++it)
            holder.insert(it.key(), it.value());
        ASSERT_TRUE(writeBytes(holderFile, QJsonDocument(holder).toJson()));

        Launch second(folder);
        ASSERT_EQ(second.count(), c.taken ? 1 : 0);
        EXPECT_EQ(second.notice.isEmpty(), !c.taken);
        EXPECT_EQ(QFileInfo::exists(holding), !c.taken);
        EXPECT_EQ(copiesUnder(folder).size(), 1);
        Launch &holds = c.taken ? second : first;
        TWDocument *mine = holds.document();
        EXPECT_TRUE(hasBranchLabelled(mine, what));
        EXPECT_TRUE(holds.notice.message.contains(QStringLiteral("never been saved")));

        // It keeps it again with its edit; a later launch takes it over.
        edited(mine, QStringLiteral("the holder's edit"));
        ASSERT_TRUE(holds.kept.keep(*mine, KeptDocuments::Reason::Untitled));
        const QString given = mine->keptCopy();
        ASSERT_EQ(copiesUnder(folder), QStringList{given});
        Launch later(folder);
        ASSERT_EQ(later.count(), 1);
        EXPECT_TRUE(hasBranchLabelled(later.document(), QStringLiteral("the holder's edit")));
        const QString held = later.document()->keptCopy();
        EXPECT_NE(held, given);
        EXPECT_TRUE(QFileInfo::exists(held));
        // Saved where it was given back, its copy is not that program's to delete.
        alerts.queueSaveResponse(dir.filePath(QStringLiteral("saved %1.tweb").arg(row)));
        ASSERT_TRUE(mine->save());
        mine->close();
        settle();
        EXPECT_EQ(copiesUnder(folder), QStringList{held});
        // Closed without saving where it is held, it goes.
        later.document()->close();
        settle();
        EXPECT_TRUE(copiesUnder(folder).isEmpty());
    }
}

TEST_F(KeptCopiesTest, CopiesThatCannotBeOpenedAreNamedOnceAndMovedAsideNeverDeleted)
{
    const QString folder = dir.filePath(QStringLiteral("kept"));
    const QByteArray whole = bytesOf(savedDocument(QStringLiteral("whole.tweb")));
    QByteArray notUtf8;
    QBuffer buffer(&notUtf8);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    ASSERT_EQ(PackageArchive::write(buffer,
                                    {{TWMapsDoc::ContentsPath,
                                      QByteArray("<TWMapsDoc><creator>\xff</creator></TWMapsDoc>")},
                                     {"Thinkweb/fileVersion.txt", QByteArray("4.1")}}),
              PackageArchive::WriteStatus::Written);
    QByteArray random(4096, '\0');
    QRandomGenerator bits(11);
    for (char &byte : random)
        byte = char(bits.generate());
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *description; // null: none
        const char *told;        // what the notice says of it
        const char *reason;      // part of the reason given
    };
    const Case cases[] = {
        {"1-cut-short", whole.left(whole.size() / 2),
         R"({"reason":"notSaved","file":"/m/plan.tweb"})", "your changes to “plan.tweb”",
         "damaged"},
        {"2-not-utf8", notUtf8, R"({"reason":"untitled"})",
         "a new document that had never been saved", "not UTF-8"},
        {"3-random", random, R"({"reason":"changedOnDisk","file":"/m/theirs.tweb"})",
         "your changes to “theirs.tweb”", "damaged"},
        {"4-random-no-description", random, nullptr, "a document whose description was lost",
         "damaged"},
    };
    for (const Case &c : cases) {
        const QString copy = QDir(folder).filePath(QString::fromLatin1(c.name) + ".tweb");
        ASSERT_TRUE(writeBytes(copy, c.bytes));
        ASSERT_TRUE(!c.description || writeBytes(descriptionPath(copy), c.description));
    }

    // Where nothing else was kept, they have a notice of their own.
    const Launch launch(folder);
    const QString message = launch.notice.message;
    const QString aside = KeptDocuments::notOpenedFolder(folder);
    EXPECT_EQ(launch.count(), 0);
    EXPECT_EQ(launch.notice.title, QStringLiteral("Kept work could not be opened again"));
    EXPECT_TRUE(message.contains(QStringLiteral("“%1”").arg(aside))) << message.toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString moved = QDir(aside).filePath(QString::fromLatin1(c.name) + ".tweb");
        const qsizetype line = message.indexOf(QStringLiteral("\n• ") + QString::fromUtf8(c.told));
        ASSERT_GE(line, 0) << message.toStdString();
        const QString said = message.mid(line, message.indexOf(u'•', line + 3) - line);
        EXPECT_TRUE(said.contains(QString::fromLatin1(c.reason))) << said.toStdString();
        EXPECT_TRUE(said.contains(moved)) << said.toStdString();
        EXPECT_EQ(bytesOf(moved), c.bytes);
        EXPECT_EQ(QFileInfo::exists(descriptionPath(moved)), c.description != nullptr);
    }
    EXPECT_EQ(copiesUnder(folder).size(), 4);
    // Told once: the next launch says nothing of them.
    EXPECT_TRUE(Launch(folder).notice.isEmpty());
    EXPECT_EQ(copiesUnder(folder).size(), 4);
}

TEST_F(KeptCopiesTest, WhereTheKeptFolderCannotTakeACopyASecondPlaceDoesAndIsLookedIn)
{
    const bool superUser = ::geteuid() == 0;
    struct Case
    {
        const char *what;
        // Makes the folder fail; false when this system cannot.
        std::function<bool(const QString &folder)> arrange;
        bool empty;         // else it holds a copy kept there before it failed
        const char *reason; // the system's words
    };
    const Case cases[] = {
        {"a file in its place", [](const QString &folder) { return writeBytes(folder, "a file"); },
         true, "Not a directory"},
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
             if (!QDir().mkpath(folder) || ::mount("tmpfs", QFile::encodeName(folder).constData(),
                                                   "tmpfs", 0, "size=64k") != 0)
                 return false;
             QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
             if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                 return false;
             while (filler.write("x", 1) == 1) {
             }
             return true;
         },
         true, "No space left on device"},
    };
    const auto othersMay = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                           QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = dir.filePath(QStringLiteral("state %1/kept").arg(++row));
        const QString second = dir.filePath(QStringLiteral("temporary %1").arg(row));
        ASSERT_TRUE(QDir().mkpath(second) &&
                    QFile::setPermissions(second, othersMay | QFile::ReadOwner | QFile::WriteOwner |
                                                      QFile::ExeOwner));
        const QString earlier =
            c.empty ? QString() : keptEarlier(folder, QStringLiteral("earlier"));
        if (!c.arrange(folder)) {
            std::fprintf(stderr, "[  SKIPPED ] %s: this system cannot make it\n", c.what);
            continue;
        }
        const QByteArray standing = bytesOf(folder); // a file's, else none
        const auto mend = [&] {
            ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        const auto mendAtEnd = qScopeGuard(mend);
        TWDocument *document = edited(untitled(), QString::fromLatin1(c.what));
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
        // Only the user reads what was in the documents.
        EXPECT_EQ(QFileInfo(second).permissions() & othersMay, QFile::Permissions());

        // The next launch looks there too. What lies where it cannot be
        // taken from is named where it lies, not opened: it could be
        // neither saved away nor dropped, and would come back at every
        // launch once more.
        for (int launch = 0; launch < 2; ++launch) {
            Launch next(folder, second);
            ASSERT_EQ(next.count(), 1);
            EXPECT_TRUE(hasBranchLabelled(next.document(), QString::fromLatin1(c.what)));
            if (!c.empty) {
                EXPECT_TRUE(next.notice.message.contains(earlier) &&
                            next.notice.message.contains(QString::fromLatin1(c.reason)))
                    << next.notice.message.toStdString();
                EXPECT_TRUE(QFileInfo::exists(earlier));
            }
            // Kept again for the launch after.
            ASSERT_TRUE(next.kept.keep(*next.document(), KeptDocuments::Reason::Untitled));
            next.document()->close();
            settle();
            EXPECT_EQ(copiesUnder(second).size(), 1);
        }
        // What stood in the folder's place is as it was; mended, the folder
        // takes the work back from the second place.
        EXPECT_EQ(bytesOf(folder), standing);
        mend();
        QFile::remove(folder);
        Launch mended(folder, second);
        ASSERT_EQ(mended.count(), c.empty ? 1 : 2);
        for (int i = 0; i < mended.count(); ++i)
            ASSERT_TRUE(mended.kept.keep(*mended.document(i), KeptDocuments::Reason::Untitled));
        EXPECT_TRUE(copiesUnder(second).isEmpty());
        EXPECT_EQ(copiesUnder(folder).size(), mended.count());
    }

    // Only folders of the user's own are looked in: not a link, nor another
    // user's folder in the shared temporary folder.
    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
    const QString planted = keptEarlier(elsewhere, QStringLiteral("not the user's"));
    const QString link = dir.filePath(QStringLiteral("temporary link"));
    ASSERT_TRUE(QFile::link(elsewhere, link));
    const Launch launch(dir.filePath(QStringLiteral("kept by nobody")), link);
    EXPECT_TRUE(launch.notice.isEmpty());
    EXPECT_EQ(launch.count(), 0);
    EXPECT_TRUE(QFileInfo::exists(planted));
}

namespace {
// What lies at `path` itself, a link not followed; 0 for nothing.
mode_t kindOf(const QString &path)
{
    struct stat info{};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}
} // namespace

TEST_F(KeptCopiesTest, WhatIsNotARegularFileIsNamedOnceAndNeitherFollowedNorOpened)
{
    // Outside the kept folder: a document of the user's, a file, and a
    // folder that looks like the holding folder of a program that is gone.
    const QString document = savedDocument(QStringLiteral("elsewhere.tweb"));
    const QByteArray documentBytes = bytesOf(document);
    const QString file = dir.filePath(QStringLiteral("elsewhere.json"));
    const QByteArray fileBytes = R"({"reason":"notSaved","file":"/m/not-this.tweb"})";
    ASSERT_TRUE(writeBytes(file, fileBytes));
    const QString outside = dir.filePath(QStringLiteral("elsewhere held"));
    const QString outsideCopy = keptEarlier(outside, QStringLiteral("held elsewhere"));
    const QByteArray outsideCopyBytes = bytesOf(outsideCopy);
    ASSERT_TRUE(writeBytes(QDir(outside).filePath(QStringLiteral("holder")),
                           QJsonDocument(QJsonObject{{"host", QSysInfo::machineHostName()},
                                                     {"boot", "an earlier boot"},
                                                     {"pid", 1}})
                               .toJson()));

    const auto link = [](const QString &target) {
        return [target](const QString &path) { return QFile::link(target, path); };
    };
    const auto fifo = [](const QString &path) {
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    };
    struct Case
    {
        const char *what;
        const char *name; // of what is made in the kept folder
        std::function<bool(const QString &)> make;
        mode_t kind;
        const char *told;
        const char *copy; // a regular copy it is the description of
    };
    const Case cases[] = {
        {"a copy that links to a document", "1-link.tweb", link(document), S_IFLNK, "a link",
         nullptr},
        {"a description that links to a file", "2-link.json", link(file), S_IFLNK, "a link",
         "2-link.tweb"},
        {"a description that is a pipe", "3-pipe.json", fifo, S_IFIFO, "a pipe", "3-pipe.tweb"},
        {"a copy that is a pipe", "4-pipe.tweb", fifo, S_IFIFO, "a pipe", nullptr},
        {"a copy that is a folder", "5-folder.tweb",
         [](const QString &path) { return QDir().mkdir(path); }, S_IFDIR, "a folder", nullptr},
        {"a holding folder that links to a folder elsewhere", "held-1-1-1", link(outside), S_IFLNK,
         "a link", nullptr},
    };
    const QString folder = dir.filePath(QStringLiteral("kept"));
    ASSERT_TRUE(QDir().mkpath(folder));
    int copies = 0;
    for (const Case &c : cases) {
        const QString path = QDir(folder).filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(c.make(path)) << c.what;
        ASSERT_EQ(kindOf(path), c.kind) << c.what;
        if (c.copy) {
            const QString made =
                keptEarlier(dir.filePath(QStringLiteral("made")), QString::fromLatin1(c.what));
            ASSERT_TRUE(QFile::rename(made, QDir(folder).filePath(QString::fromLatin1(c.copy))));
            ++copies;
        }
    }

    // Opened, a pipe would hold the launch for ever: a launch that has not
    // come back long after it should is let go by a writer, and fails.
    std::mutex mutex;
    std::condition_variable launchedChanged;
    bool launched = false;
    bool heldByAPipe = false;
    std::thread watch([&] {
        std::unique_lock lock(mutex);
        while (!launchedChanged.wait_for(lock, std::chrono::minutes(2), [&] { return launched; })) {
            // Wherever the launch may have moved them.
            QDirIterator pipes(folder, QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
            while (pipes.hasNext()) {
                const QString path = pipes.next();
                if (kindOf(path) != S_IFIFO)
                    continue;
                const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    heldByAPipe = true;
                    ::close(fd);
                }
            }
        }
    });
    std::optional<Launch> launch;
    launch.emplace(folder);
    {
        const std::lock_guard lock(mutex);
        launched = true;
    }
    launchedChanged.notify_all();
    watch.join();
    EXPECT_FALSE(heldByAPipe);

    // The regular copies open; each of the others is named, moved aside as
    // it is, and not said again.
    ASSERT_EQ(launch->count(), copies);
    const QString message = launch->notice.message;
    const QString aside = KeptDocuments::notOpenedFolder(folder);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromLatin1(c.name);
        const qsizetype line = message.indexOf(QStringLiteral("• “%1”").arg(name));
        ASSERT_GE(line, 0) << message.toStdString();
        const QString said = message.mid(line, message.indexOf(u'•', line + 3) - line);
        EXPECT_TRUE(said.contains(QString::fromLatin1(c.told))) << said.toStdString();
        EXPECT_TRUE(said.contains(QDir(aside).filePath(name))) << said.toStdString();
        EXPECT_EQ(kindOf(QDir(folder).filePath(name)), mode_t(0));
        EXPECT_EQ(kindOf(QDir(aside).filePath(name)), c.kind);
    }
    // A link to a file elsewhere put where the description of a copy held
    // open goes: kept again, the copy says nothing that file says.
    ASSERT_GT(launch->count(), 0);
    const QString linkedDescription = descriptionPath(launch->document(0)->keptCopy());
    ASSERT_EQ(kindOf(linkedDescription), mode_t(0));
    ASSERT_TRUE(QFile::link(file, linkedDescription));
    for (int i = 0; i < launch->count(); ++i) {
        // Kept again, with a description of its own.
        TWDocument *opened = launch->document(i);
        edited(opened, QStringLiteral("later edit"));
        ASSERT_TRUE(launch->kept.keep(*opened, KeptDocuments::Reason::Untitled));
        EXPECT_EQ(QFileInfo(opened->keptCopy()).absolutePath(), folder);
        EXPECT_EQ(kindOf(descriptionPath(opened->keptCopy())), mode_t(S_IFREG));
    }
    launch.reset();
    const Launch next(folder);
    EXPECT_EQ(next.count(), copies);
    EXPECT_FALSE(next.notice.message.contains(QStringLiteral("Thinkweb did not write")) ||
                 next.notice.message.contains(QStringLiteral("not-this.tweb")))
        << next.notice.message.toStdString();
    // Nothing outside the kept folder changed.
    EXPECT_EQ(bytesOf(document), documentBytes);
    EXPECT_EQ(bytesOf(file), fileBytes);
    EXPECT_EQ(bytesOf(outsideCopy), outsideCopyBytes);
}

TEST_F(KeptCopiesTest, AWriteCutShortIsAFailureAndLeavesNoHolderThatSaysNothing)
{
    // A file size limit binds even the super-user: each write stops
    // part-way, as on a full disk, and the system says so only when the
    // last bytes reach it.
    const auto limited = [](rlim_t bytes, const std::function<void()> &work) {
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit before{};
        getrlimit(RLIMIT_FSIZE, &before);
        const rlimit limit{bytes, before.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        work();
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, handler);
    };
    const QString folder = dir.filePath(QStringLiteral("kept"));
    const QString second = dir.filePath(QStringLiteral("second"));
    const QString earlier = keptEarlier(folder, QStringLiteral("earlier"));
    // The holder a claim needs cannot be written: the copy is named where
    // it lies, not opened as nobody's.
    limited(16, [&] {
        const Launch launch(folder);
        EXPECT_EQ(launch.count(), 0);
        EXPECT_TRUE(launch.notice.message.contains(earlier) &&
                    launch.notice.message.contains(QStringLiteral("File too large")))
            << launch.notice.message.toStdString();
    });
    EXPECT_EQ(copiesUnder(folder), QStringList{earlier});
    EXPECT_TRUE(QDir(folder)
                    .entryList({QStringLiteral("*held-*")}, QDir::AllEntries | QDir::Hidden)
                    .isEmpty());

    // Kept where neither place can take it whole: said, and no copy cut
    // short stands for the work.
    Launch launch(folder, second);
    ASSERT_EQ(launch.count(), 1);
    TWDocument *document = edited(launch.document(), QStringLiteral("later edit"));
    const QString held = document->keptCopy();
    const QByteArray heldBytes = bytesOf(held);
    const QString probe = dir.filePath(QStringLiteral("probe.tweb"));
    ASSERT_EQ(document->writeKeptCopy(probe), TWFileIO::SaveSucceeded);
    const rlim_t written = rlim_t(QFileInfo(probe).size());
    QFile::remove(probe);
    // Nothing of it written; half of it, all of which waits in the file's
    // buffer until the end (its size varies by a few bytes from write to write).
    for (const rlim_t bytes : {rlim_t(16), written / 2}) {
        SCOPED_TRACE(bytes);
        Warnings warnings;
        limited(bytes, [&] {
            EXPECT_FALSE(launch.kept.keep(*document, KeptDocuments::Reason::Untitled));
        });
        EXPECT_TRUE(warnings.all().contains(folder + QStringLiteral(": File too large")) &&
                    warnings.all().contains(second + QStringLiteral(": File too large")))
            << warnings.all().toStdString();
        EXPECT_EQ(document->keptCopy(), held);
        EXPECT_EQ(bytesOf(held), heldBytes);
        EXPECT_EQ(copiesUnder(folder), QStringList{held});
        EXPECT_TRUE(copiesUnder(second).isEmpty());
    }
    ASSERT_TRUE(launch.kept.keep(*document, KeptDocuments::Reason::Untitled));
    EXPECT_TRUE(hasBranchLabelled(Launch(folder).document(), QStringLiteral("later edit")));
}

namespace {
// Whether some branch's label, first note or link holds `text`.
bool holds(TWDocument &document, const QString &text)
{
    for (const auto &branch : document.mapsDocument()->currentMap()->allBranches()) {
        const auto note = branch->primaryAttachedText();
        bool found = branch->enclosedTextArea()->text().string().contains(text) ||
                     (note && note->string() == text);
        for (int i = 0; i < branch->countOfHyperlinks(); ++i) {
            const auto link = branch->objectInHyperlinksAtIndex(i);
            found |= link->linkArg() == text || link->linkURL().value_or("").contains(text);
        }
        if (found)
            return true;
    }
    return false;
}
} // namespace

TEST_F(SessionEndTest, WhatIsBeingTypedAnywhereIsKeptWhicheverWayTheProgramEnds)
{
    // The link places: a mail link's subject typed in its panel; a file
    // chosen for a file link; an address typed in the web-address panel; a
    // map file chosen with the map file panel's Choose...; a link given
    // another kind through the Kind menu; an address typed into the
    // web-address panel, for a link listed and for a new one, still up when
    // a signal comes.
    enum Place {
        CanvasLabel,
        OutlineRow,
        UntitledOutlineRow,
        Note,
        Author,
        LinkPanel,
        LinkFile,
        LinkAddress,
        LinkChosenMap,
        LinkKind,
        LinkAddressTyped,
        NewLinkAddressTyped
    };
    const int endings[] = {SIGTERM, SIGHUP, SIGINT, 0 /* Quit */, -1 /* the window's Close */};
    void (*hangUps)(int) = SIG_DFL;
    relaunch([&hangUps] { hangUps = std::signal(SIGHUP, SIG_DFL); });
    const auto restoreHangUps =
        qScopeGuard([&] { relaunch([hangUps] { std::signal(SIGHUP, hangUps); }); });
    const QString typed = QStringLiteral("typed as it ended");
    int cell = 0;
    for (const Place place :
         {CanvasLabel, OutlineRow, UntitledOutlineRow, Note, Author, LinkPanel, LinkFile,
          LinkAddress, LinkChosenMap, LinkKind, LinkAddressTyped, NewLinkAddressTyped}) {
        for (const int end : endings) {
            // An untitled document is kept by the signals; Quit and Close ask
            // for a file. Nothing but a signal ends the modal address panel.
            const bool inAddressPanel = place == LinkAddressTyped || place == NewLinkAddressTyped;
            if ((place == UntitledOutlineRow || inAddressPanel) && end <= 0)
                continue;
            SCOPED_TRACE(testing::Message() << "place " << place << ", ending " << end);
            relaunch();
            alerts.clear();
            TWDocument *document =
                place == UntitledOutlineRow
                    ? untitled()
                    : open(savedDocument(QStringLiteral("%1.tweb").arg(++cell), 5));
            ASSERT_NE(document, nullptr);
            show(document);
            TWMap &map = *document->mapsDocument()->currentMap();
            const auto branch = map.root()->children().value(0, map.root());
            map.setSelectedBranches({branch});
            TWOutlineViewController outline(false);
            outline.setDocument(document);
            outline.selectBranches({branch.get()});
            TWBranchHyperlinks links;
            TWHyperlinkTableView table;
            const auto noEditor = qScopeGuard([] { delete &TWHyperlinkEditor::sharedEditor(); });
            if (place >= LinkPanel) {
                const auto [kind, url] =
                    place == LinkFile ? std::pair{TWHyperlink::LocalFile, "/old.pdf"}
                    : place == LinkAddress || place == LinkAddressTyped
                        ? std::pair{TWHyperlink::URL, "https://old.example.org/"}
                    : place == LinkChosenMap ? std::pair{TWHyperlink::ThinkwebFile, "/old.tweb"}
                                             : std::pair{TWHyperlink::EMail, "a@example.org"};
                branch->publicAddHyperlinkWithLinkType(kind, QString(url), {}, {}, {}, {}, {}, 0);
                settle();
                ASSERT_TRUE(document->save());
                links.setBranch(branch);
                table.setHyperlinkArrayController(&links);
                table.selectRow(0);
            }
            settle();
            ASSERT_FALSE(document->isDocumentEdited());
            const QString path = document->fileName();
            DialogAlerts endingAlerts;
            std::optional<Alerts::Scope> dialogAlerts;

            // Typing begun where the user types, and left unfinished.
            QWidget *field = nullptr;
            if (place == CanvasLabel) {
                // The central branch: with children to move, its label holds
                // the last keystrokes back for a moment.
                map.setSelectedBranches({map.root()});
                document->graphicView()->startEditingSelectedBranch();
                field = document->graphicView()->editorView();
            } else if (place == OutlineRow || place == UntitledOutlineRow) {
                outline.editSelection();
                field = outline.editorView();
            } else if (place == Note) {
                outline.updateBranchSelection();
                field = outline.branchNotesView();
            } else if (place == Author) {
                static_cast<TWDDocument *>(document)->showDocumentPropertiesPanel();
                field = static_cast<TWDDocument *>(document)
                            ->documentPropertiesPanel()
                            ->findChild<QWidget *>("creator");
            } else if (place == LinkPanel) {
                table.editSelectedHyperlink();
                field =
                    TWHyperlinkEditor::sharedEditor().emailPanel()->findChild<QWidget *>("linkArg");
            } else if (place == LinkKind) {
                for (QAction *kind : table.changeMenu()->actions())
                    if (kind->data().toInt() == TWHyperlink::ThinkwebURL)
                        kind->trigger();
            } else if (inAddressPanel) {
                // The program's own alerts: the ending ends every modal panel
                // first, this one too, before the document is written.
                dialogAlerts.emplace(&endingAlerts);
                QTimer::singleShot(0, [&typed, end] {
                    TWURLGetter &getter = TWURLGetter::sharedURLGetter();
                    getter.urlTextField()->selectAll();
                    QTest::keyClicks(getter.urlTextField(), typed);
                    std::raise(end);
                });
                if (place == LinkAddressTyped)
                    table.editSelectedHyperlink();
                else
                    table.addHyperlink(TWHyperlink::URL);
            } else {
                const QString chosen = dir.filePath(typed + (place == LinkFile ? ".pdf" : ".tweb"));
                if (place == LinkFile)
                    alerts.queueOpenResponse({chosen});
                // The address panel runs modally: typed into once it shows.
                if (place == LinkAddress)
                    QTimer::singleShot(0, [&typed] {
                        TWURLGetter &getter = TWURLGetter::sharedURLGetter();
                        getter.urlTextField()->selectAll();
                        QTest::keyClicks(getter.urlTextField(), typed);
                        getter.okButton()->click();
                    });
                table.editSelectedHyperlink();
                if (place == LinkChosenMap) {
                    alerts.queueOpenResponse({chosen});
                    TWHyperlinkEditor::sharedEditor()
                        .thinkwebFilePanel()
                        ->findChild<QPushButton *>("chooseTWFile")
                        ->click();
                }
            }
            settle();
            // A chooser's answer is one step at once, which Undo takes back.
            if (place == LinkFile || place == LinkAddress) {
                UndoManager &undo = *document->mapsDocument()->undoManager();
                EXPECT_EQ(undo.undoActionName(), QStringLiteral("Edit Hyperlink"));
                undo.undo();
                EXPECT_FALSE(holds(*document, typed));
                undo.redo();
                EXPECT_TRUE(holds(*document, typed));
            }
            // Typed where there is a field, else changed through a chooser or menu.
            if (place < LinkFile) {
                ASSERT_NE(field, nullptr);
                field->setFocus();
                QTest::keyClicks(field, typed);
            }

            // Asked by Quit or Close whether to save, the user saves.
            alerts.queueAlertResponse(0);
            if (inAddressPanel)
                dialogAlerts.reset();
            else if (end > 0)
                ASSERT_EQ(std::raise(end), 0);
            else
                EXPECT_TRUE(end == 0 ? app->terminate() : document->documentWindow()->close());
            settle();
            EXPECT_TRUE(documents->documents().isEmpty());
            EXPECT_EQ(alerts.alerts().size(), end > 0 ? 0 : 1);
            // A panel that edited the document went with it.
            EXPECT_FALSE(TWHyperlinkEditor::sharedEditor().visiblePanel());

            const QStringList copies = kept().filter(QStringLiteral(".tweb"));
            ASSERT_EQ(copies.size(), path.isEmpty() ? 1 : 0);
            TWDocument reread;
            ASSERT_TRUE(reread.readFromFile(
                path.isEmpty() ? dir.filePath(QStringLiteral("kept/") + copies.first()) : path));
            const auto linked = reread.mapsDocument()->currentMap()->root()->children().value(0);
            EXPECT_TRUE(place == Author    ? reread.mapsDocument()->creator() == typed
                        : place == LinkKind ? linked && linked->countOfHyperlinks() == 1 &&
                                                  linked->objectInHyperlinksAtIndex(0)->linkType() ==
                                                      TWHyperlink::ThinkwebURL
                                            : holds(reread, typed));
            QDir(dir.filePath(QStringLiteral("kept"))).removeRecursively();
        }
    }
}


TEST_F(SessionEndTest, AnExportUnderWayStopsForTheEndingWhichWaitsForItAndLeavesNothingBehind)
{
    // Keynote runs without returning to the event loop: the signal comes
    // part-way through the map's slide, or through the text slides, and
    // nothing more is made after it. PowerPoint lets events through while
    // LibreOffice works: the signal comes once the office has answered.
    // A PDF export, and another program reading the copied map's PDF, wait
    // for the pictures' renders: the signal comes while a renderer works,
    // from outside the wait, which turns no timer before its panel shows.
    void (*hangUps)(int) = SIG_DFL;
    relaunch([&hangUps] { hangUps = std::signal(SIGHUP, SIG_DFL); });
    const QByteArray temporaryBefore = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] {
        qputenv("TMPDIR", temporaryBefore);
        relaunch([hangUps] { std::signal(SIGHUP, hangUps); });
    });
    using Step = KeynoteExportController::Step;
    const auto restoreHook =
        qScopeGuard([] { KeynoteExportController::sharedExporter().setProgressHook({}); });
    int row = 0;
    for (const int moment : {0, 1, 2, 3, 4}) {
        const bool powerPoint = moment == 2;
        const bool renders = moment >= 3;
        const bool clipboard = moment == 4;
        // The step of the Keynote export the signal comes at.
        const Step signalledAt = moment == 0 ? Step::MapGraphic : Step::TextSlide;
        for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
            SCOPED_TRACE(testing::Message() << moment << " " << strsignal(signal));
            relaunch();
            alerts.clear();
            const QString temporary = dir.filePath(QStringLiteral("tmp%1").arg(++row));
            ASSERT_TRUE(QDir().mkpath(temporary + QStringLiteral("/out")));
            qputenv("TMPDIR", QFile::encodeName(temporary));
            TWDocument *document = openEdited(QStringLiteral("exported %1.tweb").arg(row));
            ASSERT_NE(document, nullptr);
            show(document);
            const QString path = document->fileName();
            const QByteArray before = bytesOf(path);
            const QString target = temporary + (powerPoint ? "/out/talk.pptx"
                                                : renders  ? "/out/talk.pdf"
                                                           : "/out/talk.key");
            ASSERT_TRUE(writeBytes(target, "an earlier export"));
            std::atomic<bool> renderSignalled{false};
            std::thread signaller;
            const auto joinSignaller = qScopeGuard([&signaller] {
                if (signaller.joinable())
                    signaller.join();
            });
            std::unique_ptr<QMimeData> copied;
            if (renders) {
                // Pictures that take their renderer seconds, not rendered yet.
                TWMap &map = *document->mapsDocument()->currentMap();
                const std::shared_ptr<TWMapBranch> root = map.root();
                root->publicSetEnclosedImageFromData(PictureTestData::nestedFormsPDF(6, 70 * row),
                                                     QStringLiteral("pdf"), Size(60, 60));
                for (int i = 0; i < 2 && i < root->countOfChildren(); ++i)
                    root->children().at(i)->publicSetEnclosedImageFromData(
                        PictureTestData::nestedFormsPDF(6, 70 * row + 1 + i),
                        QStringLiteral("pdf"), Size(60, 60));
                // The screen's renders end first; the drawing wants other sizes.
                settle();
                ASSERT_TRUE(PictureDrawing::waitForRenders(PictureTestData::renderWaitMilliseconds));
                settle();
                map.setSelectedBranches({root});
                if (clipboard) {
                    copied = document->graphicView()->clipboardDataForSelection();
                    ASSERT_TRUE(copied && copied->hasFormat(TWGraphicView::PDFPboardType));
                }
                signaller = std::thread([&renderSignalled, temporary, signal] {
                    QDeadlineTimer deadline(60000);
                    while (!deadline.hasExpired()) {
                        if (!QDir(temporary)
                                 .entryList({QStringLiteral("thinkweb-page-*")}, QDir::Dirs)
                                 .isEmpty()) {
                            renderSignalled = ::kill(getpid(), signal) == 0;
                            return;
                        }
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    }
                });
            }

            TWExportMenu exports(*documents);
            bool signalled = false;
            QTimer officeAnswered;
            QObject::connect(&officeAnswered, &QTimer::timeout, [&] {
                const QString info = ProgressPanelController::sharedProgressPanel().infoString();
                if (!signalled && !info.isEmpty() && !info.startsWith(QStringLiteral("Starting")))
                    signalled = std::raise(signal) == 0;
            });
            int stepsAfterSignal = 0;
            KeynoteExportController::sharedExporter().setProgressHook([&](Step step, int count) {
                if (signalled)
                    ++stepsAfterSignal;
                else if (step == signalledAt && count == 3)
                    signalled = std::raise(signal) == 0;
            });
            exports.controller().setPanelRunner([&](const TWExportPanelRequest &) {
                if (powerPoint)
                    officeAnswered.start(10);
                return std::optional<TWExportPanelResult>(TWExportPanelResult{target, {0}});
            });
            if (clipboard) {
                // The reader gets nothing rather than a PDF drawn from a
                // document closing under it; the copy offers none after.
                EXPECT_TRUE(copied->data(TWGraphicView::PDFPboardType).isEmpty());
                signaller.join();
                ASSERT_TRUE(renderSignalled);
                EXPECT_FALSE(copied->hasFormat(TWGraphicView::PDFPboardType));
            } else {
                TWMenuItem item{powerPoint ? QStringLiteral("exportPowerPoint:")
                                : renders  ? QStringLiteral("exportPDF:")
                                           : QStringLiteral("exportKeynote:")};
                exports.performMenuAction(item);
                officeAnswered.stop();
                if (renders) {
                    signaller.join();
                    signalled = renderSignalled;
                }
                ASSERT_TRUE(signalled);
                EXPECT_EQ(stepsAfterSignal, 0);
            }
            settle();

            // The edit saved, the export dropped with the office it started
            // and its folder, nothing asked.
            EXPECT_TRUE(documents->documents().isEmpty());
            EXPECT_NE(bytesOf(path), before);
            EXPECT_EQ(bytesOf(target), QByteArray("an earlier export"));
            EXPECT_EQ(
                QDir(temporary).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                QStringList{QStringLiteral("out")});
            EXPECT_TRUE(alerts.alerts().isEmpty());
            // A killed process is gone once the system has ended it.
            QDeadlineTimer killed(30000);
            while (!processesNaming(temporary).isEmpty() && !killed.hasExpired())
                QThread::msleep(10);
            EXPECT_EQ(processesNaming(temporary), QStringList());
        }
    }
}
