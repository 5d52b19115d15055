/*
 * Checks the import side of the application: reading the zipped .mmap archive, and the OPML,
 * outliner and mind-map imports run by the import controller. A helper writes zip archives with
 * libarchive exactly as given, including member names an unpacker must refuse. That lets the
 * archive reader be shown to return only Document.xml and to reject the rest without writing
 * anything. Most tests replace the controller's readers with lambdas through setReaders, whose
 * first three slots are the OPML, outliner and mind-map XML readers. They then check the resulting
 * untitled document, its undo state, the alerts recorded and the progress panel. Refusals must
 * leave no document behind, which the tests check after flushing deferred deletes.
 */
#include "MindManagerImpExp/mmImpExpController.h"
#include "TWMenuTestSupport.h"
#include "application/ApplicationMenus.h"
#include "application/MindManagerArchive.h"
#include "ZipTestSupport.h"
#include "graphics/TWGraphic.h"
#include "interface/ProgressPanelController.h"
#include "model/TWFileIO.h"
#include "model/TWMapBranch.h"

#include <QDir>
#include <archive.h>
#include <archive_entry.h>
#include <utility>

namespace {

// One archive entry. The name is stored verbatim, so names with "..", a leading slash or
// backslashes reach the archive as they are.
struct Member
{
    const char *name;
    QByteArray bytes;
};

// A zip archive holding the members, written as given (names unchecked).
void writeZip(const QString &path, const QList<Member> &members)
{
    archive *writer = archive_write_new();
    archive_write_set_format_zip(writer);
    ASSERT_EQ(archive_write_open_filename(writer, QFile::encodeName(path).constData()), ARCHIVE_OK);
    // Each member is written as a regular 0644 file. The header, carrying the size, goes out
    // before the data it describes.
    for (const Member &member : members) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.name);
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, member.bytes.size());
        archive_write_header(writer, entry);
        archive_write_data(writer, member.bytes.constData(), size_t(member.bytes.size()));
        archive_entry_free(entry);
    }
    // Closing writes the archive's trailing directory; freeing alone would leave an incomplete
    // file.
    archive_write_close(writer);
    archive_write_free(writer);
}

// A minimal map with one topic. Readers and the archive reader are compared against these exact
// bytes.
const QByteArray Xml = QByteArrayLiteral("<ap:Map xmlns:ap=\"x\"><ap:OneTopic/></ap:Map>");

} // namespace

TEST_F(MenuTest, TheMindManagerArchiveGivesOnlyItsDocumentAndRefusesUnsafeMembers)
{
    struct Case
    {
        const char *label;
        QList<Member> members;
        bool read;
    };
    // Every unsafe name is refused even when Document.xml is present, whichever comes first.
    // Document.xml counts only at the archive's top level, not inside a folder.
    const Case cases[] = {
        {"document alone", {{"Document.xml", Xml}}, true},
        {"with pictures",
         {{"bin/a.png", "png"}, {"Document.xml", Xml}, {"xml/b.xml", "<b/>"}},
         true},
        {"parent folder", {{"Document.xml", Xml}, {"../x", "bad"}}, false},
        {"parent folder first", {{"../x", "bad"}, {"Document.xml", Xml}}, false},
        {"parent inside", {{"a/../../x", "bad"}, {"Document.xml", Xml}}, false},
        {"absolute", {{"/tmp/x", "bad"}, {"Document.xml", Xml}}, false},
        {"backslashes", {{"..\\x", "bad"}, {"Document.xml", Xml}}, false},
        {"no document", {{"Other.xml", Xml}}, false},
        {"document in a folder", {{"sub/Document.xml", Xml}}, false},
    };
    // A fresh folder per test, so listing it after each case shows that nothing was ever extracted
    // beside the archive.
    QTemporaryDir work;
    const QDir folder(work.path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = folder.filePath(QStringLiteral("in/Plan.mmap"));
        folder.mkpath(QStringLiteral("in"));
        writeZip(path, c.members);
        QString error;
        // On refusal the error text must be filled in. On success the exact XML bytes come back.
        const std::optional<QByteArray> xml = MindManagerArchive::readDocumentXML(path, &error);
        EXPECT_EQ(xml.has_value(), c.read) << error.toStdString();
        if (c.read)
            EXPECT_EQ(*xml, Xml);
        else
            EXPECT_FALSE(error.isEmpty());
        // Nothing is ever unpacked: the folder holds the archive alone.
        EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("in")});
        EXPECT_EQ(QDir(folder.filePath("in")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Plan.mmap")});
    }
    // Not a zip at all.
    QFile text(folder.filePath("text.mmap"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("just text");
    text.close();
    // A file that is not a zip, and a path that does not exist, both give no value. The error
    // pointer may be omitted.
    EXPECT_FALSE(MindManagerArchive::readDocumentXML(text.fileName()).has_value());
    EXPECT_FALSE(MindManagerArchive::readDocumentXML(folder.filePath("missing.mmap")).has_value());
}

TEST_F(MenuTest, AMindManagerImportIsAnUntitledPlanThatCannotBeUndone)
{
    QList<QByteArray> read;
    // The stub reader records the XML it was handed, ends editing of the root and adds one child,
    // so the document can be told apart from an empty one.
    importer->setReaders({{}, {}, [&read](TWMap &map, const QByteArray &xml) {
                              read << xml;
                              map.root()->enclosedTextArea()->setIsEditing(false);
                              map.publicCreateChildrenOfType(-1, QStringLiteral("topic"), false);
                          }});
    struct Case
    {
        const char *file;
        bool archive;
    };
    // Upper.MMAP checks that the archive extension is recognised whatever its case.
    for (const Case c :
         {Case{"Plan.mmap", true}, Case{"Notes.XML", false}, Case{"Upper.MMAP", true}}) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        if (c.archive) {
            writeZip(path, {{"Document.xml", Xml}});
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(Xml);
        }
        const int before = documents->documents().size();
        // Archives through the open-file dispatch, as files opened from the
        // desktop; XML files only come from the Import panel.
        if (c.archive)
            EXPECT_TRUE(app->openFile(path));
        else
            importer->importMindManagerFileAtPath(path);
        ASSERT_EQ(documents->documents().size(), before + 1);
        auto *document = static_cast<TWDocument *>(documents->documents().last());
        EXPECT_EQ(read.last(), Xml);
        EXPECT_EQ(mapOf(document).root()->children().size(), 1);
        // Untitled, shown under the file's name: Save asks where.
        EXPECT_TRUE(document->fileName().isEmpty());
        // The display name drops the extension: "Plan.mmap" shows as "Plan", and "Notes.XML" as
        // "Notes".
        EXPECT_EQ(document->displayName(), QFileInfo(path).completeBaseName());
        EXPECT_TRUE(document->documentWindow()->windowTitle().startsWith(
            QFileInfo(path).completeBaseName()));
        // An import is neither undoable nor marked edited, though the reader changed the map.
        EXPECT_FALSE(document->undoManager()->canUndo());
        EXPECT_FALSE(document->isDocumentEdited());
        EXPECT_EQ(document->mapsDocument()->countOfMaps(), 1);
    }
    EXPECT_TRUE(alerts.alerts().isEmpty());
    // Saving asks for a place; nothing is written beside the source.
    auto *plan = static_cast<TWDocument *>(documents->documents().first());
    // Saving the imported plan returns false here and records a single save panel proposing
    // "Plan.tweb". No file is written next to the source.
    EXPECT_FALSE(plan->save());
    ASSERT_EQ(alerts.savePanels().size(), 1);
    EXPECT_EQ(alerts.savePanels().first().fileName, QStringLiteral("Plan.tweb"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Plan")));

    // A refused archive makes no document and says so.
    QDir(dir.path()).mkpath(QStringLiteral("deep"));
    // The archive sits in deep/, so an unpacked "../x" would land in the test folder. Both that
    // spot and deep/ are checked.
    const QString bad = dir.filePath("deep/Bad.mmap");
    writeZip(bad, {{"Document.xml", Xml}, {"../x", "bad"}});
    const int before = documents->documents().size();
    EXPECT_EQ(importer->importMindManagerFileAtPathReturningDocument(bad), nullptr);
    EXPECT_EQ(documents->documents().size(), before);
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().first().title, QStringLiteral("Unable to import document."));
    // The message quotes the archive's own name and the unsafe member that caused the refusal.
    EXPECT_EQ(alerts.alerts().first().message,
              QStringLiteral("“Bad.mmap” cannot be imported. Unsafe member name: ../x."));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("x")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("deep/x")));
}

TEST_F(MenuTest, AnOPMLFileThatIsNotOPMLIsRefusedWithoutLeavingADocument)
{
    bool registering = true;
    // The stub reader changes the ordering mode and records whether undo registration was on while
    // it ran. It accepts only good.opml. For told.opml it also supplies a reason.
    importer->setReaders({[&registering](TWMap &map, const QString &path, QString *reason) {
                              // What a reader changes is no step to undo.
                              map.setOrderingMode(3);
                              registering = map.undoManager() &&
                                            map.undoManager()->isUndoRegistrationEnabled();
                              if (path.endsWith("told.opml"))
                                  *reason = QStringLiteral("its entities expand beyond what any "
                                                           "outline holds (line 3)");
                              return path.endsWith("good.opml");
                          },
                          {},
                          {}});
    for (const char *name : {"good.opml", "bad.opml", "told.opml"}) {
        SCOPED_TRACE(name);
        alerts.clear();
        const bool good = QLatin1String(name) == QLatin1String("good.opml");
        const bool told = QLatin1String(name) == QLatin1String("told.opml");
        const int before = documents->documents().size();
        TWDocument *document = importer->importOPMLFileAtPathReturningDocument(
            dir.filePath(QString::fromLatin1(name)));
        // Deferred deletes are flushed so that a document dropped after a refusal is gone before
        // counting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(documents->documents().size(), before + (good ? 1 : 0));
        if (!good) {
            EXPECT_EQ(document, nullptr);
            ASSERT_EQ(alerts.alerts().size(), 1);
            EXPECT_EQ(alerts.alerts().first().title, QStringLiteral("Unable to import document."));
            // The reader's reason follows the file's name and the refusal.
            EXPECT_EQ(alerts.alerts().first().message,
                      QStringLiteral("“%1” cannot be imported. This file does not appear "
                                     "to contain OPML data.%2")
                          .arg(QLatin1String(name),
                               told ? QStringLiteral(" Its entities expand beyond what any "
                                                     "outline holds (line 3).")
                                    : QString()));
            continue;
        }
        ASSERT_NE(document, nullptr);
        EXPECT_TRUE(document->fileName().isEmpty());
        EXPECT_EQ(document->displayName(), QStringLiteral("Untitled"));
        EXPECT_EQ(document->mapsDocument()->countOfMaps(), 1);
        // The imported map keeps what the reader set, ordering mode 3. Registration was off during
        // the read, and even after the group is closed there is nothing to undo.
        EXPECT_FALSE(mapOf(document).root()->enclosedTextArea()->isEditing());
        EXPECT_EQ(mapOf(document).orderingMode(), 3);
        EXPECT_FALSE(registering);
        document->undoManager()->closeEventGroup();
        EXPECT_FALSE(document->undoManager()->canUndo());
        EXPECT_TRUE(alerts.alerts().isEmpty());
    }
}

// A long import shows the progress panel before the reading starts (the
// panel paints itself before it returns: see the interface tests).
TEST_F(MenuTest, TheProgressPanelIsShownWhileAnImportReads)
{
    ProgressPanelController &progress = ProgressPanelController::sharedProgressPanel();
    struct Seen
    {
        bool shown = false;
        QString info;
    } seen;
    // Called from inside the readers, so it captures the panel's state and text during the read
    // itself.
    const auto look = [&seen, &progress] {
        seen.shown = progress.progressPanel()->isVisible();
        seen.info = progress.infoString();
    };
    importer->setReaders({[&](TWMap &, const QString &, QString *) {
                              look();
                              return true;
                          },
                          {},
                          [&](TWMap &, const QByteArray &) { look(); }});
    // Each file is paired with the controller method that imports it, called through a member
    // pointer.
    const struct
    {
        const char *file;
        TWDocument *(TWImportController::*import)(const QString &);
    } imports[] = {
        {"long.opml", &TWImportController::importOPMLFileAtPathReturningDocument},
        {"long.xml", &TWImportController::importMindManagerFileAtPathReturningDocument},
    };
    for (const auto &c : imports) {
        SCOPED_TRACE(c.file);
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Xml);
        file.close();
        // Reset each pass, so a pass whose reader never ran cannot pass on the previous pass's
        // result.
        seen = {};
        ASSERT_NE((importer.get()->*c.import)(path), nullptr);
        EXPECT_TRUE(seen.shown);
        // The panel's text quotes the file's name: "Importing “long.opml”…".
        EXPECT_EQ(seen.info, QStringLiteral("Importing “%1”…").arg(QLatin1String(c.file)));
        // Gone once the document is there.
        EXPECT_FALSE(progress.progressPanel()->isVisible());
    }
}

// What an OPML read left out is told once, after the document is shown.
TEST_F(MenuTest, APartialOPMLImportSaysWhatItLeftOut)
{
    QString leftOut;
    TWImportController::Readers readers;
    readers.opml = [](TWMap &, const QString &, QString *) { return true; };
    // std::exchange hands the text over and empties it, so the same leftover cannot be reported by
    // a second import.
    readers.opmlLeftOut = [&leftOut] { return std::exchange(leftOut, QString()); };
    importer->setReaders(readers);
    // The first pass has something left out and expects one alert carrying exactly that text. The
    // empty second pass expects none.
    for (const QString said : {QStringLiteral("A text in “Big” came in empty."), QString()}) {
        alerts.clear();
        leftOut = said;
        ASSERT_NE(importer->importOPMLFileAtPathReturningDocument(dir.filePath("Big.opml")),
                  nullptr);
        if (said.isEmpty()) {
            EXPECT_TRUE(alerts.alerts().isEmpty());
            continue;
        }
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts().first().title, QStringLiteral("Not everything was imported"));
        EXPECT_EQ(alerts.alerts().first().message, said);
    }
}

// A tree that could be shown but never saved and opened again is refused
// by every import, and no document is left; one level less is imported.
TEST_F(MenuTest, AnOutlineNestedDeeperThanADocumentHoldsIsRefused)
{
    int levels = 0;
    // Builds a single straight chain of `levels` branches under the root, each new branch the
    // parent of the next. Each graphic is offset by its level along x.
    const auto chain = [&levels](TWMap &map) {
        TWMapBranch *parent = map.root().get();
        for (int level = 1; level <= levels; ++level)
            parent = TWMapBranch::createWithGraphic(
                         TWGraphic::createWithBounds(Rect(float(level), 0, 80, 30)), parent, &map)
                         .get();
    };
    // All three readers build the same chain. The outliner reader makes its own untitled document
    // instead of filling a given map.
    importer->setReaders({[&](TWMap &map, const QString &, QString *) {
                              chain(map);
                              return true;
                          },
                          [&](const QString &) -> TWDocument * {
                              TWDocument *made = untitled();
                              chain(mapOf(made));
                              return made;
                          },
                          [&](TWMap &map, const QByteArray &) { chain(map); }});
    const struct
    {
        const char *file;
        TWDocument *(TWImportController::*import)(const QString &);
    } imports[] = {
        {"deep.opml", &TWImportController::importOPMLFileAtPathReturningDocument},
        {"deep.ooutline", &TWImportController::importOmniOutlineFileAtPathReturningDocument},
        {"deep.xml", &TWImportController::importMindManagerFileAtPathReturningDocument},
    };
    for (const auto &c : imports) {
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Xml);
        file.close();
        // Exactly MaximumBranchLevels is imported. One level more is refused for every import.
        for (const int deep : {TWFileIO::MaximumBranchLevels, TWFileIO::MaximumBranchLevels + 1}) {
            SCOPED_TRACE(QStringLiteral("%1, %2 levels").arg(c.file).arg(deep).toStdString());
            levels = deep;
            alerts.clear();
            const qsizetype before = documents->documents().size();
            TWDocument *document = (importer.get()->*c.import)(path);
            // Flushed so that a document built and then refused is deleted before the count.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (deep <= TWFileIO::MaximumBranchLevels) {
                ASSERT_NE(document, nullptr);
                // The built depth is reported back exactly, so the accepted case sits right at the
                // limit.
                EXPECT_EQ(mapOf(document).root()->getMaximumBranchLevel(), deep);
                EXPECT_TRUE(alerts.alerts().isEmpty());
                // The accepted document is closed and its deletion flushed, so the next pass
                // starts from the same count.
                document->close();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                continue;
            }
            EXPECT_EQ(document, nullptr);
            EXPECT_EQ(documents->documents().size(), before);
            ASSERT_EQ(alerts.alerts().size(), 1);
            EXPECT_EQ(alerts.alerts().first().message,
                      QStringLiteral("“%1” cannot be imported. Its outline nests deeper than a "
                                     "Thinkweb document can hold (1000 levels).")
                          .arg(QString::fromLatin1(c.file)));
        }
    }
}

TEST_F(MenuTest, ImportCommandsWaitForTheirReadersAndOfferTheirFileTypes)
{
    TWDocument *document = untitled();
    TWMenuDispatcher *dispatcher = document->menuDispatcher();
    const QStringList selectors{"importOPML:", "importOmniOutline:", "importMindManager:"};
    for (const QString &selector : selectors) {
        QAction *action = dispatcher->actionFor(selector);
        ASSERT_TRUE(action) << selector.toStdString();
        // Before any readers are set, each import command is disabled.
        EXPECT_FALSE(dispatcher->validate(action)) << selector.toStdString();
    }

    QStringList imported;
    // The outliner stub returns no document, but it still records its path, so a chosen file
    // counts as taken.
    importer->setReaders({[&imported](TWMap &, const QString &p, QString *) {
                              imported << p;
                              return true;
                          },
                          [&imported](const QString &p) -> TWDocument * {
                              imported << p;
                              return nullptr;
                          },
                          [&imported](TWMap &, const QByteArray &) { imported << "mm"; }});
    struct Case
    {
        const char *selector;
        QStringList types;
        const char *chosen;
        bool taken;
        // Only the outliner import offers a folder type as a file: oo3.
        QStringList packages = {}; // folder types offered as files
    };
    // Extensions match regardless of case, so "a.OPML", "b.Oo3" and "c.Xml" are taken. "c.txt" is
    // not among the offered types, and no reader runs.
    const Case cases[] = {
        {"importOPML:", {"opml"}, "a.OPML", true},
        {"importOmniOutline:", {"ooutline", "oo3"}, "b.Oo3", true, {"oo3"}},
        {"importMindManager:", {"xml", "mmap"}, "c.Xml", true},
        {"importMindManager:", {"xml", "mmap"}, "c.txt", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen);
        QAction *action = dispatcher->actionFor(QString::fromLatin1(c.selector));
        EXPECT_TRUE(dispatcher->validate(action));
        EXPECT_EQ(TWImportController::fileTypesForAction(QString::fromLatin1(c.selector)), c.types);
        const QString path = dir.filePath(QString::fromLatin1(c.chosen));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Xml);
        file.close();
        imported.clear();
        alerts.queueOpenResponse({path});
        action->trigger();
        EXPECT_EQ(alerts.openPanels().last().fileTypes, c.types);
        EXPECT_EQ(alerts.openPanels().last().packageTypes, c.packages);
        EXPECT_EQ(!imported.isEmpty(), c.taken);
    }
    // Cancelling the panel does nothing.
    imported.clear();
    // No open response is queued, so the panel comes back cancelled and no reader runs.
    dispatcher->actionFor(QStringLiteral("importOPML:"))->trigger();
    EXPECT_TRUE(imported.isEmpty());
}

TEST_F(MenuTest, TheWindowWithoutDocumentsStillImports)
{
    const ApplicationMenuWindow window(*app);
    QAction *mindManager = nullptr;
    QMenu *import = nullptr;
    // Searches every menu by the item's text and remembers the menu that holds it, so aboutToShow
    // can be emitted on that menu.
    for (QMenu *menu : window.menuBar()->findChildren<QMenu *>())
        for (QAction *action : menu->actions())
            if (action->text() == QLatin1String("MindManager...")) {
                mindManager = action;
                import = menu;
            }
    ASSERT_TRUE(mindManager);
    // The menu updates its items on aboutToShow. Without a mind-map reader the item stays
    // disabled.
    emit import->aboutToShow();
    EXPECT_FALSE(mindManager->isEnabled());

    // Only the third slot, the mind-map reader, is set. That alone enables the item.
    importer->setReaders({{}, {}, [](TWMap &, const QByteArray &) {}});
    emit import->aboutToShow();
    ASSERT_TRUE(mindManager->isEnabled());
    const QString path = dir.filePath("Solo.mmap");
    writeZip(path, {{"Document.xml", Xml}});
    alerts.queueOpenResponse({path});
    mindManager->trigger();
    // With no document window open, the import still makes a document, named from the file:
    // "Solo.mmap" shows as "Solo".
    ASSERT_EQ(documents->documents().size(), 1);
    EXPECT_EQ(static_cast<TWDocument *>(documents->documents().first())->displayName(),
              QStringLiteral("Solo"));
}

TEST_F(MenuTest, MindManagerMapsAreStreamedFromTheFileIntoAnUntitledDocument)
{
    TWImportController::Readers readers;
    // This reader is handed the file path instead of the XML bytes and fills the map directly from
    // it.
    readers.mindManagerFile = [](TWMap &map, const QString &path) {
        return mmImpExpController::populateDadoZiz(map, path);
    };
    // Returns an empty string when the source can be opened, and otherwise the error text, which
    // becomes the reason for the refusal.
    readers.mindManagerProblem = [](const QString &path) {
        QString error;
        return mmImpExpController::sourceForFile(path, &error) ? QString() : error;
    };
    importer->setReaders(readers);
    // A root topic "Centre" with one subtopic "Child" whose OId is "a". The import must keep that
    // id on the child.
    const QByteArray map =
        "<ap:Map xmlns:ap=\"x\"><ap:OneTopic><ap:Topic><ap:Text PlainText=\"Centre\"/>"
        "<ap:SubTopics><ap:Topic OId=\"a\"><ap:Text PlainText=\"Child\"/></ap:Topic>"
        "</ap:SubTopics></ap:Topic></ap:OneTopic></ap:Map>";
    const QString path = dir.filePath("Streamed.mmap");
    writeZip(path, {{"Document.xml", map}});
    TWDocument *document = importer->importMindManagerFileAtPathReturningDocument(path);
    ASSERT_TRUE(document);
    TWMap &imported = mapOf(document);
    EXPECT_EQ(imported.root()->enclosedTextArea()->text().string(), QStringLiteral("Centre"));
    ASSERT_EQ(imported.root()->children().size(), 1);
    EXPECT_EQ(imported.root()->children().first()->mmOid(), QStringLiteral("a"));
    EXPECT_TRUE(document->fileName().isEmpty());
    EXPECT_EQ(document->displayName(), QStringLiteral("Streamed"));
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_TRUE(alerts.alerts().isEmpty());

    // An archive without its map makes no document.
    const QString empty = dir.filePath("Empty.mmap");
    // The archive lacks Document.xml, so it is refused before any map is made, with the usual
    // refusal title.
    writeZip(empty, {{"Other.xml", map}});
    const int before = documents->documents().size();
    EXPECT_EQ(importer->importMindManagerFileAtPathReturningDocument(empty), nullptr);
    EXPECT_EQ(documents->documents().size(), before);
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().first().title, QStringLiteral("Unable to import document."));
    EXPECT_TRUE(alerts.alerts().first().message.startsWith("“Empty.mmap” cannot be imported. "));

    // A file that is no map says why and leaves no empty document.
    const QString notMap = dir.filePath("Other.xml");
    QFile file(notMap);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html/>");
    file.close();
    EXPECT_EQ(importer->importMindManagerFileAtPathReturningDocument(notMap), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(documents->documents().size(), before);
    ASSERT_EQ(alerts.alerts().size(), 2);
    EXPECT_EQ(alerts.alerts().last().title, QStringLiteral("Mind Manager import error"));
    // The message is the full path followed by the reader's wording.
    EXPECT_EQ(alerts.alerts().last().message,
              notMap + QStringLiteral(" is not a MindManager XML Map file"));
}

// A refused map names the file and the reason, once, and only when the
// progress panel has gone: an alert under it could not be answered.
TEST_F(MenuTest, MindManagerRefusalsSayWhyAfterTheProgressPanelHasGone)
{
    // The panel asked for each time: one is made anew under a new application.
    const auto panel = [] { return ProgressPanelController::sharedProgressPanel().progressPanel(); };
    // Records, for each alert, whether the progress panel was visible at that moment, then records
    // the alert as usual.
    struct PanelWatch : RecordingAlerts
    {
        QList<bool> panelShown;
        int runAlertPanel(const QString &title, const QString &message,
                          const QStringList &buttons, int safeAnswer) override
        {
            panelShown << ProgressPanelController::sharedProgressPanel().progressPanel()->isVisible();
            return RecordingAlerts::runAlertPanel(title, message, buttons, safeAnswer);
        }
    } watch;
    // From here on the watcher receives the alerts instead of the fixture's recorder.
    Alerts::Scope scope(&watch);
    bool panelWhileReading = false;
    TWImportController::Readers readers;
    // The reader notes the panel's visibility, raises its own alert mid-read and fails. The test
    // expects that alert to be recorded with the panel already hidden.
    readers.mindManagerFile = [&](TWMap &, const QString &) {
        panelWhileReading = panel()->isVisible();
        Alerts::current().runAlertPanel(QStringLiteral("Mind Manager import error"),
                                        QStringLiteral("Error loading Map object - no one topic "
                                                       "found"),
                                        {QStringLiteral("OK")});
        return false;
    };
    readers.mindManagerProblem = [](const QString &path) {
        QString error;
        return mmImpExpController::sourceForFile(path, &error) ? QString() : error;
    };
    importer->setReaders(readers);
    struct Case
    {
        const char *file;
        qint64 statedSize; // of Document.xml, beyond what it holds
        const char *title;
        const char *message;
    };
    // The huge case claims 4 GiB (4 << 30 = 4294967296 bytes) for Document.xml, beyond the 512 MB
    // the message names. The topicless case's archive is readable, and the reader is what refuses
    // it.
    const Case cases[] = {
        {"Huge.mmap", qint64(4) << 30, "Unable to import document.",
         "“Huge.mmap” cannot be imported. Document.xml inflates to more than 512 MB."},
        {"Topicless.mmap", 0, "Mind Manager import error",
         "Error loading Map object - no one topic found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        watch.clear();
        watch.panelShown.clear();
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A zip64 archive whose stated size for Document.xml is changed by statedSizeChange. Zero
        // leaves the stated size true.
        file.write(ZipTest::zipOf({{"Document.xml", Xml}},
                                  {.zip64 = true, .statedSizeChange = c.statedSize}));
        file.close();
        const int before = documents->documents().size();
        EXPECT_EQ(importer->importMindManagerFileAtPathReturningDocument(path), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(documents->documents().size(), before);
        ASSERT_EQ(watch.alerts().size(), 1);
        EXPECT_EQ(watch.alerts().first().title, QString::fromUtf8(c.title));
        EXPECT_EQ(watch.alerts().first().message, QString::fromUtf8(c.message));
        // Exactly one alert per refusal, and at that moment the panel was not visible.
        ASSERT_EQ(watch.panelShown.size(), 1);
        EXPECT_FALSE(watch.panelShown.first());
    }
    // The flag shows the reader did run while the panel was up, so the topicless case tests an
    // alert raised during a read.
    EXPECT_TRUE(panelWhileReading) << "the reader ran without the panel: the case shows nothing";
}
