/*
 * Tests the round trip of linked items between a map document and the program that edits them. A
 * graphic or text attachment carries link data that names a published server, and opening it
 * starts an editor. That editor's save sends a picture and new data back, and the source stores
 * them as undoable changes. The fixture publishes the application and a recording server under two
 * names and keeps document windows hidden. Its helpers select branches, push pictures back over
 * the last link and read the edit menu item. TearDown settles events and deletes deferred objects
 * before it drops the document controller and retracts both server names.
 */
#include "DocumentTestSupport.h"
#include "application/LinkBackBus.h"
#include "application/LinkBackRegistry.h"
#include "application/TWMenuDispatcher.h"
#include "application/TWOutlineViewController.h"
#include "application/TWSaveProgress.h"
#include "canvas/SpellableTextView.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "interface/TWHyperlinkableTextView.h"
#include "mapdrawing/TWMapImages.h"
#include "model/PackageArchive.h"
#include "model/TWAttachedText.h"
#include "platform/UserDefaults.h"
#include "support/AttributedString.h"
#include "support/AttributedStringDocument.h"
#include "support/Font.h"
#include "support/LinkBackData.h"
#include "support/PropertyList.h"
#include "support/TextAttachment.h"
#include "support/TWPreferences.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QTextCursor>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>

namespace {

// A small picture in the form other programs send edits back in.
QByteArray redTiff()
{
    // An 8 by 8 image is enough, because the tests only compare bytes and need the TIFF form that
    // edits come back in.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    // Gives an empty array when the TIFF cannot be written, and each caller asserts it is not
    // empty, so a missing TIFF writer fails the test instead of sending an empty picture.
    return image.save(&buffer, "TIFF") ? tiff : QByteArray();
}

// The application publishes itself under this name in SetUp, so link data naming it opens in one
// of this program's own editor documents.
const QString ServerName = TWApplication::LinkBackServerName;

// The package of a generated map, as an embedding program keeps it.
QVariantMap embeddedPackage(int branches)
{
    // The editor of such a package counts `branches` branches in its current map; the round-trip
    // test opens embeddedPackage(6) and expects 6.
    std::shared_ptr<TWMapsDoc> maps = BranchDocument::makeDocument(branches);
    QVariantMap package;
    const QVariantMap entries = maps->generateSaveDictionary();
    // String values become UTF-8 bytes and every other value goes through toByteArray, so every
    // entry holds raw bytes, which is how branchesIn reads them back.
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        package.insert(it.key(), it.value().typeId() == QMetaType::QString
                                     ? it.value().toString().toUtf8()
                                     : it.value().toByteArray());
    // The temporary document is detached once its save dictionary has been taken; the returned map
    // holds only bytes.
    maps->detach();
    return package;
}

// Rebuilds a package from the app data inside link data, opens it as a maps document and returns
// the branch count of its current map. It returns -1 when no document or no current map results,
// so an expected count also catches data that don't open.
int branchesIn(const QVariant &linkBackData)
{
    PackageData package;
    const QVariantMap entries = LinkBackData::linkBackAppData(linkBackData.toMap()).toMap();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        package.insert(it.key(), it.value().toByteArray());
    std::shared_ptr<TWMapsDoc> maps = TWMapsDoc::createWithDictionary(package, false);
    const int count = maps && maps->currentMap() ? maps->currentMap()->branchCount() : -1;
    // Detaches only a document that was actually created.
    if (maps)
        maps->detach();
    return count;
}

// A server of another program that records the item keys it is asked to edit.
struct RecordingServer : LinkBackDelegate
{
    // Records the requested key, so tests can check request order, and keeps the link so that
    // sendPictureBack and the tests can write into its pasteboard later.
    void linkBackClientDidRequestEdit(LinkBack *link) override
    {
        keys << link->itemKey();
        last = link;
    }
    void linkBackServerDidSendEdit(LinkBack *) override {}
    void linkBackDidClose(LinkBack *) override {}
    QStringList keys;
    // Stays null until a request reaches this server; sendPictureBack dereferences it, so a link
    // must have been opened first.
    LinkBack *last = nullptr;
};

// A link whose other side may or may not be listening.
struct FakeLink : LinkBack
{
    // Holds whatever the document sets here; the tests expect it to name the editor after
    // setLinkBack and to be invalid once the editor closes.
    QVariant representedObject() const override { return represented; }
    void setRepresentedObject(const QVariant &object) override { represented = object; }
    LinkBackPasteboard &pasteboard() override { return board; }
    // Counts every attempt but reports delivery only while `listening` is true, so a test can tell
    // a send that arrived from one nobody heard.
    bool sendEdit() override
    {
        ++sends;
        return listening;
    }
    // Counted so that a test can check the link ends exactly once when its document closes.
    void closeLink() override { ++closes; }
    // These names and the application name make up the editor's title, "DadoZiz from Report.doc
    // (Writer)".
    QString sourceName() const override { return "Report.doc"; }
    QString sourceApplicationName() const override { return "Writer"; }
    QString itemKey() const override { return "item-9"; }

    QVariant represented;
    LinkBackPasteboard board;
    bool listening = false;
    int sends = 0;
    int closes = 0;
};

class LinkBackDocumentTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        // The source documents' windows show; no template chooser comes with them.
        UserDefaults::standard().setBool(false,
                                         TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
        documents = std::make_unique<TWDocumentController>();
        // Windows stay hidden unless a test shows them or turns this back on.
        documents->setShowsWindows(false);
        ApplicationServices services = recordingServices();
        services.documentController = documents.get();
        // The application starts with this controller, so editors opened for link edits appear in
        // documents->documents(), where the tests count them.
        start(Edition::Deluxe, services);
        // Both names must be published for edit requests to reach them; data naming a server that
        // is not published, such as "Elsewhere", leaves the edit item disabled.
        ASSERT_TRUE(LinkBack::publishServerWithName(ServerName, app.get()));
        ASSERT_TRUE(LinkBack::publishServerWithName("OtherServer", &other));
    }
    void TearDown() override
    {
        // Closed documents are freed later; let that happen before the application goes.
        settle();
        // Objects queued with deleteLater are deleted here, while the controller and application
        // they belong to still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        documents.reset();
        LinkBackRegistry::shared().retractServer(ServerName);
        LinkBackRegistry::shared().retractServer("OtherServer");
        // Delivers notifications queued while closing, so none are left over for the next test.
        NotificationQueue::defaultQueue().flush();
    }

    TWDocument *newDocument()
    {
        // The controller is expected to create TWDocument instances; the cast does not check this.
        auto *document = static_cast<TWDocument *>(documents->newDocument());
        // A new document starts typing its title; these tests edit elsewhere.
        NotificationCenter::defaultCenter().post(TWMapBranch::EndEditingTextNotification, nullptr);
        // Settling lets the end-editing notification take effect before the caller touches the
        // map.
        settle();
        return document;
    }
    void settle()
    {
        // Three event loop passes let work queued by earlier passes run too; after them, queued
        // notifications are delivered.
        for (int i = 0; i < 3; ++i)
            TestSupport::runEventLoopPass();
        NotificationQueue::defaultQueue().flush();
    }
    // Dereferences the current map without checking it; callers rely on a new document having one.
    TWMap &mapOf(TWDocument *d) { return *d->mapsDocument()->currentMap(); }
    // The other program sends an edited picture back, as at each of its saves.
    bool sendPictureBack(const QByteArray &tiff)
    {
        // Requires `other.last`, which is set only after an edit request has reached the recording
        // server.
        LinkBackPasteboard &board = other.last->pasteboard();
        // Declaring an empty type list starts a fresh set, so this send carries only the TIFF and
        // the new link data.
        board.declareTypes({});
        board.setData(tiff, TWDocument::LinkBackTIFFType);
        // The payload 2 differs from the 1 that the tests give their items, so the source's stored
        // data visibly changes.
        board.setPropertyList(LinkBackData::linkBackDataWithServerName("OtherServer", 2),
                              LinkBackPboardType);
        // The delivery result is read before settling; settling then lets the source finish the
        // work the send queued.
        const bool sent = other.last->sendEdit();
        settle();
        return sent;
    }
    // Graphics of the first `count` first-level branches, selected in order.
    QList<std::shared_ptr<TWGraphic>> selectBranches(TWDocument *d, int count)
    {
        TWMap &map = mapOf(d);
        while (map.root()->children().size() < count)
            addChild(d);
        // Clearing first makes the selection exactly these graphics, whatever was selected before.
        map.removeAllSelectedGraphics();
        QList<std::shared_ptr<TWGraphic>> graphics;
        for (int i = 0; i < count; ++i) {
            graphics << map.root()->children().at(i)->mainGraphic();
            // Inserting at index i keeps the selection order equal to the child order, which the
            // reverse-order request test depends on.
            map.insertObjectInSelectedGraphicsAtIndex(graphics.last(), i);
        }
        return graphics;
    }
    // A new first-level branch, as one closed undo step.
    void addChild(TWDocument *d)
    {
        TWMap &map = mapOf(d);
        const int before = int(map.root()->children().size());
        map.removeAllSelectedGraphics();
        // With the root as the only selection, the new child is created as a first-level branch.
        map.insertObjectInSelectedGraphicsAtIndex(map.root()->mainGraphic(), 0);
        map.publicCreateChildrenOfType(-1, std::nullopt, false, Point(0, 0));
        settle();
        // Checks that exactly one child was added. A failed ASSERT returns only from this helper,
        // and its caller carries on.
        ASSERT_EQ(map.root()->children().size(), before + 1);
    }
    // The edit item's state for the current selection.
    std::pair<bool, QString> editItem(TWDocument *d)
    {
        // A bare item with only the selector set; validateMenuItem decides whether it is enabled
        // and may set its title, and a title left unset comes back empty.
        TWMenuItem item;
        item.selector = "editLinkBackItems:";
        const bool enabled = d->validateMenuItem(item);
        return {enabled, item.title.value_or(QString())};
    }

    RecordingAlerts alerts;
    // Declared after `alerts`, so the scope is built after the recorder it points to and destroyed
    // before it.
    Alerts::Scope alertsScope{&alerts};
    RecordingServer other;
    // Outlives the documents that may hold it.
    FakeLink fakeLink;
    // Declared last, so it is destroyed first, before the link, server and alert recorder that its
    // documents may refer to.
    std::unique_ptr<TWDocumentController> documents;
};

} // namespace

TEST_F(LinkBackDocumentTest, MapEmbeddedInAMapMakesTheRoundTrip)
{
    TWDocument *source = newDocument();
    const std::shared_ptr<TWGraphic> graphic = selectBranches(source, 1).first();
    // Data naming this application's own server, so the edit opens in a second document of this
    // program.
    graphic->setLinkBackData(
        LinkBackData::linkBackDataWithServerName(ServerName, embeddedPackage(6)));
    // With one item selected, the title names the server's application.
    EXPECT_EQ(editItem(source), std::make_pair(true, "Edit in " + app->applicationName()));

    source->editLinkBackItems();
    ASSERT_EQ(documents->documents().size(), 2);
    // The editor is the document the controller added last.
    auto *editor = static_cast<TWDocument *>(documents->documents().last());
    ASSERT_NE(editor->linkBack(), nullptr);
    EXPECT_EQ(source->activeLinkCount(), 1);
    EXPECT_EQ(mapOf(editor).branchCount(), 6);
    EXPECT_EQ(editor->displayName(),
              "DadoZiz from " + source->displayName() + " (" + app->applicationName() + ")");
    // A second request for the item being edited opens nothing new, whether
    // it comes on the link or from the source asking again.
    app->linkBackClientDidRequestEdit(editor->linkBack());
    source->editLinkBackItems();
    EXPECT_EQ(documents->documents().size(), 2);
    EXPECT_EQ(source->activeLinkCount(), 1);
    // The registry still holds the same two open links as after the first request.
    EXPECT_EQ(LinkBackRegistry::shared().openLinkCount(), 2);

    // Saving sends the map back: no file, the history emptied, clean.
    addChild(editor);
    ASSERT_TRUE(editor->isDocumentEdited());
    ASSERT_TRUE(editor->undoManager()->canUndo());
    // save succeeds without asking for a place; the link takes the map instead of a file.
    EXPECT_TRUE(editor->save());
    EXPECT_TRUE(editor->fileName().isEmpty());
    EXPECT_TRUE(alerts.savePanels().isEmpty());
    EXPECT_FALSE(editor->isDocumentEdited());
    EXPECT_EQ(editor->undoManager()->undoStepCount(), 0);
    EXPECT_FALSE(editor->undoManager()->canUndo());

    // The source's item now carries the edited map and its picture.
    EXPECT_EQ(branchesIn(graphic->linkBackData()), 7);
    ASSERT_TRUE(graphic->imageFilename());
    const std::optional<QByteArray> picture =
        source->mapsDocument()->objectForKeyInCachedData(*graphic->imageFilename());
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->startsWith("%PDF"));
    EXPECT_NE(graphic->cachedImageRep(), nullptr);
    // The picture came in as one undoable step of the source.
    EXPECT_TRUE(source->undoManager()->canUndo());

    // Closing the editor ends the link; the source hears it.
    editor->close();
    EXPECT_EQ(source->activeLinkCount(), 0);
    EXPECT_EQ(LinkBackRegistry::shared().openLinkCount(), 0);

    // Ending the link from the source closes the editor.
    source->editLinkBackItems();
    // Asking again reopens an editor, bringing the count back to two before the source ends the
    // link.
    ASSERT_EQ(documents->documents().size(), 2);
    source->closeActiveLinks();
    // Closing from the source closes the editor document, leaving the source alone.
    EXPECT_EQ(documents->documents().size(), 1);
    EXPECT_EQ(LinkBackRegistry::shared().openLinkCount(), 0);
}

TEST_F(LinkBackDocumentTest, DataWithoutAMapAreRefused)
{
    // Six kinds of app data that don't make a map: a string, an empty map, a package without its
    // contents entry, contents that don't parse, an entry that isn't bytes, and a list.
    QVariantMap withoutContents = embeddedPackage(3);
    withoutContents.remove("Thinkweb/Contents.xml");
    QVariantMap garbage = embeddedPackage(3);
    garbage.insert("Thinkweb/Contents.xml", QByteArray("<not-a-map"));
    QVariantMap wrongValue = embeddedPackage(3);
    // An int among the package entries, where bytes are expected.
    wrongValue.insert("Images/x.png", 42);
    const QVariant appData[] = {QVariant("text"), QVariant(QVariantMap()),
                                withoutContents,  garbage,
                                wrongValue,       QVariant(QVariantList{1, 2})};
    TWDocument *source = newDocument();
    const std::shared_ptr<TWGraphic> graphic = selectBranches(source, 1).first();
    // Each kind is refused: the open call returns false, no editor opens, and neither the source
    // nor the registry holds a link.
    for (const QVariant &data : appData) {
        graphic->setLinkBackData(LinkBackData::linkBackDataWithServerName(ServerName, data));
        EXPECT_FALSE(source->editLinkBackInGraphic(graphic));
        EXPECT_EQ(documents->documents().size(), 1);
        EXPECT_EQ(source->activeLinkCount(), 0);
        EXPECT_EQ(LinkBackRegistry::shared().openLinkCount(), 0);
    }
}

TEST_F(LinkBackDocumentTest, SelectedItemsAreSentLastFirstAndTheMenuSaysHowMany)
{
    TWDocument *source = newDocument();
    // Nothing selected: disabled, with the title for no items.
    EXPECT_EQ(editItem(source), std::make_pair(false, LinkBackEditNoneMenuTitle()));
    const QList<std::shared_ptr<TWGraphic>> graphics = selectBranches(source, 3);
    // Selected branches with no link data still give the disabled title for no items.
    EXPECT_EQ(editItem(source), std::make_pair(false, LinkBackEditNoneMenuTitle()));
    for (int i = 0; i < 3; ++i) {
        // Each item names the other server, with payload i and keys k1 to k3 in selection order.
        graphics[i]->setLinkBackData(LinkBackData::linkBackDataWithServerName("OtherServer", i));
        graphics[i]->setLinkBackItemKey(QStringLiteral("k%1").arg(i + 1));
    }
    // More than one item gives the multiple title and an enabled item.
    EXPECT_EQ(editItem(source), std::make_pair(true, LinkBackEditMultipleMenuTitle()));
    source->editLinkBackItems();
    // Requests go out from the last selected item to the first: k3, then k2, then k1.
    EXPECT_EQ(other.keys, QStringList({"k3", "k2", "k1"}));
    EXPECT_EQ(source->activeLinkCount(), 3);

    // One item: its own title; a server that is not here: disabled.
    selectBranches(source, 1);
    // With one item selected, the title comes from that item's own data.
    EXPECT_EQ(editItem(source), std::make_pair(true, LinkBackData::linkBackEditMenuTitle(
                                                         graphics[0]->linkBackData().toMap())));
    // "Elsewhere" is not published, so the item cannot be edited and no request reaches the other
    // server; the key count stays at 3.
    graphics[0]->setLinkBackData(LinkBackData::linkBackDataWithServerName("Elsewhere", 1));
    EXPECT_FALSE(editItem(source).first);
    EXPECT_FALSE(source->editLinkBackInGraphic(graphics[0]));
    EXPECT_EQ(other.keys.size(), 3);
}

TEST_F(LinkBackDocumentTest, EditedPicturesAreKeptInTheFormTheyCameIn)
{
    const QByteArray tiff = redTiff();
    ASSERT_FALSE(tiff.isEmpty());
    std::shared_ptr<TWMapsDoc> pictureMap = BranchDocument::makeDocument(2);
    // A real PDF drawn from a two-branch map, so the stored bytes can be compared exactly.
    const QByteArray pdf = TWMapImages::pdfDataForMap(*pictureMap->currentMap(), true);
    pictureMap->detach();
    ASSERT_TRUE(pdf.startsWith("%PDF"));

    struct Case
    {
        const char *name;
        bool pdf;
        bool tiff;
        bool linkBack;
        const char *stored; // "pdf", "tiff" or "" for the old picture
    };
    // PDF is stored over TIFF when both arrive, and TIFF only when it comes alone. Without link
    // data the picture still goes in but the item keeps its old data. With no picture, the "old"
    // bytes stay.
    const Case cases[] = {
        {"PDF", true, false, true, "pdf"},
        {"TIFF only", false, true, true, "tiff"},
        {"both", true, true, true, "pdf"},
        {"picture without data", true, false, false, "pdf"},
        {"data without picture", false, false, true, ""},
    };
    TWDocument *source = newDocument();
    const std::shared_ptr<TWGraphic> graphic = selectBranches(source, 1).first();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case resets the picture to "old" under Images/item.pdf and the data to payload 1,
        // so no case sees an earlier one's result.
        source->mapsDocument()->setObjectInCachedData(QByteArray("old"), "Images/item.pdf");
        graphic->setImageFilename(QString("Images/item.pdf"));
        const QVariantMap before = LinkBackData::linkBackDataWithServerName("OtherServer", 1);
        graphic->setLinkBackData(before);
        // Opening makes the recording server keep this link as `last`.
        ASSERT_TRUE(source->editLinkBackInGraphic(graphic));
        LinkBack *server = other.last;
        server->pasteboard().declareTypes({});
        if (c.pdf)
            server->pasteboard().setData(pdf, TWDocument::LinkBackPDFType);
        if (c.tiff)
            server->pasteboard().setData(tiff, TWDocument::LinkBackTIFFType);
        const QVariantMap after = LinkBackData::linkBackDataWithServerName("OtherServer", 2);
        if (c.linkBack)
            server->pasteboard().setPropertyList(after, LinkBackPboardType);
        ASSERT_TRUE(server->sendEdit());
        // Read through the graphic's current imageFilename, since an edit may store the picture
        // under a new name.
        const QByteArray stored =
            *source->mapsDocument()->objectForKeyInCachedData(*graphic->imageFilename());
        // For example, "TIFF only" expects the TIFF bytes, and the empty "data without picture"
        // expects "old".
        const QByteArray expected = QByteArray(c.stored) == "pdf"    ? pdf
                                    : QByteArray(c.stored) == "tiff" ? tiff
                                                                     : "old";
        EXPECT_EQ(stored, expected);
        // The item's data is replaced only when the pasteboard carried link data.
        EXPECT_EQ(graphic->linkBackData().toMap(), c.linkBack ? after : before);
        // After the edit, the item's key equals the key of the link it came back on.
        EXPECT_EQ(graphic->linkBackItemKey(), server->itemKey());
        // Ends the link, so the next case opens a fresh one and `other.last` moves to it.
        source->closeActiveLinks();
    }

    // The count becomes eight lowercase hex digits with leading zeros after an underscore, then a
    // dot and the extension: 0x1f gives "_0000001f.tiff".
    const std::tuple<int, const char *, const char *> names[] = {
        {0, "pdf", "_00000000.pdf"},
        {0x1f, "tiff", "_0000001f.tiff"},
        {0x7fffffff, "pdf", "_7fffffff.pdf"},
    };
    for (const auto &[count, ext, name] : names)
        EXPECT_EQ(TWDocument::linkBackPictureName(count, ext), name);
}

// An edit that comes back while the document is being written goes in once
// the save is done: the file holds the picture as it was when the save began.
TEST_F(LinkBackDocumentTest, AnEditThatComesBackDuringASaveWaitsForItsEnd)
{
    const QByteArray tiff = redTiff();
    ASSERT_FALSE(tiff.isEmpty());
    TWDocument *source = newDocument();
    source->documentWindow()->show();
    const std::shared_ptr<TWGraphic> graphic = selectBranches(source, 1).first();
    source->mapsDocument()->setObjectInCachedData(QByteArray("old"), "Images/item.tiff");
    graphic->setImageFilename(QString("Images/item.tiff"));
    graphic->setLinkBackData(LinkBackData::linkBackDataWithServerName("OtherServer", 1));
    const QString path = dir.filePath("linked.tweb");
    // The document is written once and given the path, so the later save writes there without a
    // panel.
    ASSERT_EQ(source->writeToFile(path), TWFileIO::SaveSucceeded);
    source->setFileName(path);
    ASSERT_TRUE(source->editLinkBackInGraphic(graphic));
    settle();

    bool sent = false;
    QByteArray duringSave;
    // Until the queued call has run, each progress report sleeps 300 ms, which keeps the save
    // going while the event loop gets to the call.
    TWSaveProgress::setReportHookForTesting([&sent] {
        if (!sent)
            QThread::msleep(300);
    });
    // Clears the hook on every way out of the test, failed assertions included.
    const auto hookGone = qScopeGuard([] { TWSaveProgress::setReportHookForTesting({}); });
    // Queued to run at the next event processing, which is expected to happen during the save; if
    // no sheet is running then, nothing is sent and the checks below fail.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            if (TWSaveProgress::runningSheet()) {
                LinkBackPasteboard &board = other.last->pasteboard();
                board.declareTypes({});
                board.setData(tiff, TWDocument::LinkBackTIFFType);
                EXPECT_TRUE(other.last->sendEdit());
                // Read straight after the send; the edit must not be in yet, so the bytes are
                // still "old".
                duringSave = *source->mapsDocument()->objectForKeyInCachedData("Images/item.tiff");
            }
            // Ends the hook's sleeps, letting the save finish.
            sent = true;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(source->save());
    EXPECT_EQ(duringSave, "old");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds "old", the picture as it was when the save began.
    EXPECT_EQ(PackageArchive::read(file)->value("Images/item.tiff"), "old");
    settle();
    EXPECT_EQ(*source->mapsDocument()->objectForKeyInCachedData(*graphic->imageFilename()), tiff);
    // The picture arrived after the save, so the document counts as changed again.
    EXPECT_TRUE(source->isDocumentEdited());
    source->closeActiveLinks();
}

// A picture whose branch is deleted before its edit comes back: the user
// hears of it once, and the picture an undo may bring back holds the edit.
TEST_F(LinkBackDocumentTest, AnEditForADeletedPictureIsSaidOnceAndKept)
{
    const QByteArray tiff = redTiff();
    ASSERT_FALSE(tiff.isEmpty());
    TWDocument *source = newDocument();
    const std::shared_ptr<TWGraphic> graphic = selectBranches(source, 1).first();
    source->mapsDocument()->setObjectInCachedData(QByteArray("old"), "Images/item.tiff");
    graphic->setImageFilename(QString("Images/item.tiff"));
    graphic->setLinkBackData(LinkBackData::linkBackDataWithServerName("OtherServer", 1));
    ASSERT_TRUE(source->editLinkBackInGraphic(graphic));
    // The branch goes away after the link was opened and before anything comes back.
    mapOf(source).publicDeleteSelectedBranches();
    settle();
    // Cleared so that only alerts from the two sends are counted.
    alerts.clear();
    for (int send = 0; send < 2; ++send)
        ASSERT_TRUE(sendPictureBack(tiff));
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_TRUE(alerts.alerts().first().message.contains(source->displayName()));
    // The edit still lands under the graphic's picture name, so a branch restored by undo shows
    // it.
    EXPECT_EQ(*source->mapsDocument()->objectForKeyInCachedData(*graphic->imageFilename()),
              tiff);
    source->closeActiveLinks();
}

TEST_F(LinkBackDocumentTest, OnlyASendThatArrivedMakesTheEditorClean)
{
    // Save and the periodic autosave both send the map back over the link.
    struct Case
    {
        const char *name;
        std::function<void(TWDocument *)> save;
        int sendsOfACleanEditor; // Save always sends; autosave only changes
    };
    const Case cases[] = {
        {"Save", [](TWDocument *d) { d->save(); }, 1},
        {"autosave", [this](TWDocument *) { app->autoSaveDocuments(); }, 0},
    };
    // A document of the user's own, untitled and changed, that no autosave
    // may ask a place for.
    addChild(newDocument());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new link for each case, declared inside the loop so it outlives the editor that closes
        // at the end of the iteration.
        FakeLink link;
        TWDocument *editor = newDocument();
        // The document becomes the link's represented object and takes the link's source and
        // application names into its title.
        editor->setLinkBack(&link);
        EXPECT_EQ(link.represented.value<QObject *>(), editor);
        EXPECT_EQ(editor->displayName(), "DadoZiz from Report.doc (Writer)");
        // selectBranches adds the two branches as undoable steps, leaving the editor changed.
        selectBranches(editor, 2);
        ASSERT_TRUE(editor->isDocumentEdited());
        const int steps = editor->undoManager()->undoStepCount();
        ASSERT_GT(steps, 0);

        // Nobody heard it: the changes and their history stay.
        c.save(editor);
        // The first send: the link is not listening, so it reports no delivery.
        EXPECT_EQ(link.sends, 1);
        EXPECT_TRUE(editor->isDocumentEdited());
        EXPECT_EQ(editor->undoManager()->undoStepCount(), steps);

        // From now on, sends report delivery.
        link.listening = true;
        c.save(editor);
        EXPECT_EQ(link.sends, 2);
        EXPECT_FALSE(editor->isDocumentEdited());
        // The other program holds this version now; the history went with it.
        EXPECT_EQ(editor->undoManager()->undoStepCount(), 0);
        EXPECT_FALSE(editor->undoManager()->canUndo());
        // The pasteboard carries exactly a PDF and the link data, in that order.
        EXPECT_EQ(link.board.types(),
                  QStringList({TWDocument::LinkBackPDFType, LinkBackPboardType}));
        EXPECT_TRUE(link.board.data(TWDocument::LinkBackPDFType).startsWith("%PDF"));
        // The data names this application's server, so a later edit request for the item comes
        // back here.
        EXPECT_EQ(
            LinkBackData::linkBackServerName(link.board.propertyList(LinkBackPboardType).toMap()),
            ServerName);
        // Three branches, the map together with the two that were added.
        EXPECT_EQ(branchesIn(link.board.propertyList(LinkBackPboardType)), 3);

        c.save(editor);
        EXPECT_EQ(link.sends, 2 + c.sendsOfACleanEditor);
        // No save panel came up for this editor or for the untitled changed document made before
        // the loop.
        EXPECT_TRUE(alerts.savePanels().isEmpty());

        // Closing the document ends its link once.
        editor->close();
        EXPECT_EQ(link.closes, 1);
        // Closing clears the represented object as well as ending the link.
        EXPECT_FALSE(link.represented.isValid());
    }
}

TEST_F(LinkBackDocumentTest, EditedTextAttachmentsAreReplacedInTheNotes)
{
    TWDocument *source = newDocument();
    const std::shared_ptr<TWGraphic> graphic = selectBranches(source, 1).first();
    TWMapBranch *branch = graphic->branch();
    // A linked attachment holding the bytes "old", with data payload 1 and key "att-1".
    const TextAttachment original = TextAttachment::linkBackAttachment(
        TextAttachment::FileWrapper::regularFile("old"),
        LinkBackData::linkBackDataWithServerName("OtherServer", 1), "att-1");
    AttributedString notes(QStringLiteral("see \uFFFC here"));
    // The attachment sits on the replacement character at index 4, just after "see ".
    notes.addAttribute(NSAttachmentAttributeName, QVariant::fromValue(original), {4, 1});
    branch->setPrimaryAttachedText(std::make_shared<const AttributedString>(notes));
    // Reads again each time, because an edit replaces the notes with a new text.
    const auto attachment = [branch] {
        const auto text = branch->attachedTextArray().first()->text();
        return text->attribute(NSAttachmentAttributeName, 4).value<TextAttachment>();
    };
    // The request reaches the other server with the attachment's key.
    ASSERT_TRUE(source->editLinkBackInTextAttachment(original));
    EXPECT_EQ(other.keys.last(), "att-1");

    struct Case
    {
        const char *name;
        QByteArray pdf;
        QByteArray tiff;
        bool data;
        const char *ext; // "" when the attachment must stay
    };
    // A PDF or a TIFF replaces the attachment; an edit without link data, or without a picture,
    // leaves it as it was.
    const Case cases[] = {
        {"pdf", "%PDF-1 new", "", true, "pdf"},
        {"tiff", "", "II*tiff", true, "tiff"},
        {"no data", "%PDF-1 other", "", false, ""},
        {"no picture", "", "", true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TextAttachment before = attachment();
        LinkBackPasteboard &board = other.last->pasteboard();
        board.declareTypes({});
        if (!c.pdf.isEmpty())
            board.setData(c.pdf, TWDocument::LinkBackPDFType);
        if (!c.tiff.isEmpty())
            board.setData(c.tiff, TWDocument::LinkBackTIFFType);
        // The case name is the payload, so each case's data differs from the previous one.
        const QVariantMap data = LinkBackData::linkBackDataWithServerName("OtherServer", c.name);
        if (c.data)
            board.setPropertyList(data, LinkBackPboardType);
        ASSERT_TRUE(other.last->sendEdit());
        const TextAttachment after = attachment();
        // An empty extension marks a case where the attachment must stay exactly as it was.
        if (!*c.ext) {
            EXPECT_EQ(after, before);
            continue;
        }
        // The new contents are whichever picture was sent: the PDF if one came, otherwise the
        // TIFF.
        EXPECT_EQ(after.fileWrapper()->regularFileContents, c.pdf.isEmpty() ? c.tiff : c.pdf);
        // The name is built from the pasteboard's change count and the extension, so each send
        // gives a new name, as checked next.
        EXPECT_EQ(after.fileWrapper()->preferredFilename,
                  TWDocument::linkBackPictureName(board.changeCount(), c.ext));
        EXPECT_NE(after.fileWrapper()->preferredFilename, before.fileWrapper()->preferredFilename);
        EXPECT_EQ(after.linkBackData().toMap(), data);
        EXPECT_EQ(after.linkBackItemKey(), "att-1");
        // Only the attachment changes; the characters around it stay.
        EXPECT_EQ(branch->attachedTextArray().first()->text()->string(), "see \uFFFC here");
    }
}

TEST_F(LinkBackDocumentTest, EditedPicturesComeBackWhereverTheItemIsAndAreUndoable)
{
    // Retyped means the text was replaced without the picture; BranchDeleted removes the whole
    // branch.
    enum class Gone { No, Retyped, BranchDeleted };
    struct Case
    {
        const char *name;
        bool inLabel, inNotes;
        bool editing; // the label is open in the canvas's editor
        Gone gone;
    };
    const Case cases[] = {
        {"label", true, false, false, Gone::No},
        {"label being edited", true, false, true, Gone::No},
        {"notes", false, true, false, Gone::No},
        {"label and notes at once", true, true, false, Gone::No},
        {"label retyped without it", true, false, true, Gone::Retyped},
        {"notes retyped without it", false, true, false, Gone::Retyped},
        {"branch deleted", true, true, false, Gone::BranchDeleted},
    };
    const TextAttachment original = TextAttachment::linkBackAttachment(
        TextAttachment::FileWrapper::regularFile("old"),
        LinkBackData::linkBackDataWithServerName("OtherServer", 1), "att-1");
    AttributedString text(QStringLiteral("see \uFFFC here"));
    // Bold 18-point Helvetica over the whole text lets pictureIn notice a replacement that lost
    // the text's attributes.
    text.addAttribute(NSFontAttributeName, QVariant::fromValue(Font("Helvetica-Bold", 18)),
                      {0, text.length()});
    text.addAttribute(NSAttachmentAttributeName, QVariant::fromValue(original), {4, 1});
    // The picture at 4, and whether the rest of the text and its font stayed.
    const auto pictureIn = [&text](const AttributedString &t) -> QByteArray {
        const TextAttachment a = t.attribute(NSAttachmentAttributeName, 4).value<TextAttachment>();
        const bool kept =
            t.string() == text.string() &&
            t.attribute(NSFontAttributeName, 4).value<Font>().fontName() == "Helvetica-Bold";
        // Reports "text changed" when the string or the font at 4 differs, and otherwise the
        // attachment's bytes, or an empty array when it has none.
        return !kept ? "text changed" : a.fileWrapper()->regularFileContents.value_or("");
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, so cases share no undo history or links.
        TWDocument *source = newDocument();
        // Windows are shown only when the canvas editor takes part.
        if (c.editing)
            source->showWindows();
        TWMapBranch *branch = selectBranches(source, 1).first()->branch();
        // The label holds the linked text only in cases that put the picture there; otherwise it
        // holds plain "label".
        branch->enclosedTextArea()->setText(c.inLabel ? text : AttributedString("label"));
        branch->setPrimaryAttachedText(
            std::make_shared<const AttributedString>(c.inNotes ? text : AttributedString("notes")));
        // Where the picture is expected, as the model and the open editor hold it.
        TWGraphicView *canvas = source->graphicView();
        const auto pictures = [&] {
            QList<QByteArray> found;
            if (c.inLabel)
                found << pictureIn(branch->enclosedTextArea()->text());
            if (c.inNotes)
                found << pictureIn(*branch->primaryAttachedText());
            if (c.editing)
                found << pictureIn(canvas->editorView()->attributedString());
            return found;
        };
        // Editing starts after both texts are set, so the editor opens with the picture in it.
        if (c.editing)
            canvas->startEditingSelectedBranch();
        settle();
        // The link is opened before the picture is made to vanish.
        ASSERT_TRUE(source->editLinkBackInTextAttachment(original));
        // Retyping goes through the open editor when there is one, and otherwise replaces the
        // notes.
        if (c.gone == Gone::Retyped && c.editing)
            canvas->editorView()->setPlainText("retyped");
        else if (c.gone == Gone::Retyped)
            branch->setPrimaryAttachedText(std::make_shared<const AttributedString>("retyped"));
        else if (c.gone == Gone::BranchDeleted)
            mapOf(source).publicDeleteSelectedBranches();
        settle();
        // Undo reaches no further back than the edits that come back.
        source->undoManager()->removeAllActions();
        // The baseline after clearing; every check below counts steps from here.
        const int changes = source->undoManager()->undoStepCount();
        alerts.clear();

        // The other program may send at each of its saves.
        for (const QByteArray &tiff : {QByteArray("II*edited"), QByteArray("II*again")})
            ASSERT_TRUE(sendPictureBack(tiff));
        // The picture is gone: one alert naming the document, and no undo step added for either
        // send.
        if (c.gone != Gone::No) {
            // Told once, naming the document; nothing changed.
            EXPECT_EQ(alerts.alerts().size(), 1);
            for (const RecordingAlerts::Alert &alert : alerts.alerts())
                EXPECT_TRUE(alert.message.contains(source->displayName()));
            EXPECT_EQ(source->undoManager()->undoStepCount(), changes);
            source->closeActiveLinks();
            continue;
        }
        EXPECT_TRUE(alerts.alerts().isEmpty());
        // One step for each send, named "Text Editing".
        EXPECT_EQ(source->undoManager()->undoStepCount(), changes + 2);
        EXPECT_EQ(source->undoManager()->undoActionName(), "Text Editing");
        // Every place that holds the picture shows the last send.
        EXPECT_TRUE(std::ranges::all_of(pictures(), [](auto &p) { return p == "II*again"; }));
        // Each send is one step: the first undo brings the first edit back.
        source->undoManager()->undo();
        settle();
        EXPECT_TRUE(std::ranges::all_of(pictures(), [](auto &p) { return p == "II*edited"; }));
        source->undoManager()->undo();
        settle();
        // The second undo brings back "old" everywhere and returns the step count to the baseline.
        EXPECT_TRUE(std::ranges::all_of(pictures(), [](auto &p) { return p == "old"; }));
        EXPECT_EQ(source->undoManager()->undoStepCount(), changes);
        source->closeActiveLinks();
    }
}

TEST_F(LinkBackDocumentTest, AnItemOpenAlreadyOnlyBringsItsWindowToTheFront)
{
    // Windows are shown so that which one is active can be checked.
    documents->setShowsWindows(true);
    TWDocument *source = newDocument();
    selectBranches(source, 1).first()->setLinkBackData(
        LinkBackData::linkBackDataWithServerName(ServerName, embeddedPackage(2)));
    // Waits until the document's window is active; qWaitFor returns false if it times out first.
    const auto inFront = [](TWDocument *d) {
        return QTest::qWaitFor([d] { return QApplication::activeWindow() == d->documentWindow(); });
    };
    // The first request opens the editor in front; asked for again from the
    // source, the item's editor only comes back to the front.
    for (int request = 0; request < 3; ++request) {
        SCOPED_TRACE(request);
        // The source is activated first each time, so only the request can bring the editor back
        // to the front.
        source->documentWindow()->activateWindow();
        ASSERT_TRUE(inFront(source));
        source->editLinkBackItems();
        ASSERT_EQ(documents->documents().size(), 2);
        EXPECT_EQ(source->activeLinkCount(), 1);
        EXPECT_TRUE(inFront(static_cast<TWDocument *>(documents->documents().last())));
    }
    // Closing the editor ends the source's only link.
    documents->documents().last()->close();
    EXPECT_EQ(source->activeLinkCount(), 0);
}

TEST_F(LinkBackDocumentTest, PicturesInTextOpenFromTheLabelEditorAndTheNotesPane)
{
    TWDocument *source = newDocument();
    // Shown so that the label editor and the notes pane are visible and take the clicks.
    source->showWindows();
    const std::shared_ptr<TWGraphic> graphic = selectBranches(source, 1).first();
    TWMapBranch *branch = graphic->branch();
    // A real PNG, so the views can draw the attachments.
    QImage image(24, 24, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    // Both linked pictures share this data but have keys "att-1" and "att-2", so each request
    // shows which picture was hit.
    const QVariantMap data = LinkBackData::linkBackDataWithServerName("OtherServer", 1);
    const TextAttachment picture = TextAttachment::linkBackAttachment(
        TextAttachment::FileWrapper::regularFile(png), data, "att-1");
    const TextAttachment second = TextAttachment::linkBackAttachment(
        TextAttachment::FileWrapper::regularFile(png), data, "att-2");
    // "see " puts the first picture at 4, and " here " puts the second at 11.
    AttributedString text(QStringLiteral("see \uFFFC here \uFFFC"));
    text.addAttribute(NSAttachmentAttributeName, QVariant::fromValue(picture), {4, 1});
    text.addAttribute(NSAttachmentAttributeName, QVariant::fromValue(second), {11, 1});
    // A plain picture beside it is no item of another program.
    AttributedString plain(QStringLiteral("\uFFFC"));
    plain.addAttribute(NSAttachmentAttributeName,
                       QVariant::fromValue(TextAttachment(TextAttachment::FileWrapper::regularFile(png))),
                       {0, 1});
    text.appendAttributedString(plain);
    // The plain picture is the last character, at 12.
    const qsizetype plainIndex = text.length() - 1;

    // The label being edited on the canvas.
    branch->enclosedTextArea()->setText(text);
    TWGraphicView *canvas = source->graphicView();
    ASSERT_TRUE(canvas);
    canvas->startEditingSelectedBranch();
    settle();
    TWHyperlinkableTextView *label = canvas->editorView();
    ASSERT_TRUE(label && label->isVisible());
    // The editor shows the same characters as the model.
    ASSERT_EQ(label->toPlainText(), text.string());

    // The branch's notes in the outline window.
    branch->setPrimaryAttachedText(std::make_shared<const AttributedString>(text));
    TWOutlineViewController outline(false);
    outline.setDocument(source);
    outline.window()->resize(400, 600);
    outline.showNotesOnly();
    outline.window()->show();
    // Makes the notes pane follow the branch selected in the document.
    outline.updateBranchSelection();
    settle();
    auto *notes = qobject_cast<TWHyperlinkableTextView *>(outline.branchNotesView());
    ASSERT_TRUE(notes && notes->isVisible());
    ASSERT_EQ(notes->toPlainText(), text.string());

    // The middle of the character at `index`, where the pointer shows it.
    const auto pointAt = [](TWHyperlinkableTextView *view, qsizetype index) {
        QTextCursor cursor(view->document());
        cursor.setPosition(int(index));
        const QRect before = view->cursorRect(cursor);
        cursor.setPosition(int(index) + 1);
        const QRect after = view->cursorRect(cursor);
        return QPoint((before.left() + after.left()) / 2, before.center().y());
    };
    // A synthetic double click, sent straight to the viewport at that character.
    const auto doubleClick = [&](TWHyperlinkableTextView *view, qsizetype index) {
        const QPoint at = pointAt(view, index);
        QMouseEvent event(QEvent::MouseButtonDblClick, at, view->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &event);
    };
    // The anchor is at `from` and the position at from + length; a length of 0 places a bare
    // caret.
    const auto select = [](TWHyperlinkableTextView *view, qsizetype from, qsizetype length) {
        QTextCursor cursor(view->document());
        cursor.setPosition(int(from));
        cursor.setPosition(int(from + length), QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
    };
    // The label editor's command is the menu bar's, which reaches the editor
    // first; the notes pane's is in its context menu.
    const auto menuCommand = [&](TWHyperlinkableTextView *view) -> std::pair<bool, QString> {
        // Validates, then dispatches even when the item is disabled, and returns the state from
        // before the dispatch.
        if (view == label) {
            QAction *item = source->menuDispatcher()->actionFor("editLinkBackItems:");
            if (!item)
                return {false, "no menu item"};
            const bool enabled = source->menuDispatcher()->validate(item);
            const QString title = item->text();
            source->menuDispatcher()->dispatch(item);
            return {enabled, title};
        }
        // The context menu is built at the first character; the command acts on the selection, not
        // on that point.
        std::unique_ptr<QMenu> menu(view->createHyperlinkContextMenu(pointAt(view, 0)));
        QAction *item = menu->findChild<QAction *>("editLinkBackItems:");
        // A missing action yields a pair that cannot match any case, so the failure names the
        // cause.
        if (!item)
            return {false, "no menu item"};
        const std::pair<bool, QString> state{item->isEnabled(), item->text()};
        if (item->isEnabled())
            item->trigger();
        return state;
    };

    struct Case
    {
        const char *name;
        bool doubleClick;
        qsizetype at, length; // the character clicked, or the selection
        QStringList opened;   // the items the other program is asked for
        QString title;        // of the command; empty for double clicks
    };
    // A bare caret just before a picture counts as choosing it; a caret at the end or a selection
    // of words alone chooses nothing.
    const Case cases[] = {
        {"double click on the picture", true, 4, 0, {"att-1"}, {}},
        {"double click on the second picture", true, 11, 0, {"att-2"}, {}},
        {"double click on a word", true, 1, 0, {}, {}},
        {"double click on a plain picture", true, plainIndex, 0, {}, {}},
        {"command with the picture selected", false, 4, 1, {"att-1"},
         LinkBackData::linkBackEditMenuTitle(data)},
        {"command with the caret before the picture", false, 4, 0, {"att-1"},
         LinkBackData::linkBackEditMenuTitle(data)},
        {"command with only words selected", false, 0, 3, {}, LinkBackEditNoneMenuTitle()},
        {"command with the caret at the end", false, text.length(), 0, {},
         LinkBackEditNoneMenuTitle()},
        {"command with the whole text selected: the last first", false, 0, text.length(),
         {"att-2", "att-1"}, LinkBackEditMultipleMenuTitle()},
    };
    for (TWHyperlinkableTextView *view : {label, notes}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(view == label ? "label editor: " : "notes pane: ") + c.name);
            // Cleared so that each case sees only its own requests.
            other.keys.clear();
            if (c.doubleClick) {
                // The caret goes to the start before a double click, so an earlier selection does
                // not count.
                select(view, 0, 0);
                doubleClick(view, c.at);
            } else {
                select(view, c.at, c.length);
                // The command is enabled exactly when something is expected to open.
                EXPECT_EQ(menuCommand(view), std::make_pair(!c.opened.isEmpty(), c.title));
            }
            EXPECT_EQ(other.keys, c.opened);
            // One active link for each item that opened.
            EXPECT_EQ(source->activeLinkCount(), c.opened.size());
            // All links close, so the next case starts with none.
            source->closeActiveLinks();
            // Nothing of the text changed on the way.
            EXPECT_EQ(view->toPlainText(), text.string());
        }
    }

    // The edited picture comes back while the notes are open: the pane shows
    // it, and what is typed next keeps it.
    notes->setFocus();
    other.keys.clear();
    // A double click in the notes pane opens the first picture.
    doubleClick(notes, 4);
    ASSERT_EQ(other.keys, QStringList{"att-1"});
    LinkBackPasteboard &board = other.last->pasteboard();
    board.declareTypes({});
    board.setData("II*edited", TWDocument::LinkBackTIFFType);
    board.setPropertyList(data, LinkBackPboardType);
    ASSERT_TRUE(other.last->sendEdit());
    settle();
    // Gives an empty result when the attachment at 4 has no file wrapper.
    const auto pictureIn = [](const AttributedString &t) {
        const TextAttachment a = t.attribute(NSAttachmentAttributeName, 4).value<TextAttachment>();
        return a.fileWrapper() ? a.fileWrapper()->regularFileContents.value_or("") : "";
    };
    ASSERT_EQ(pictureIn(*branch->primaryAttachedText()), "II*edited");
    // The pane's own document, converted back, holds the new picture as well as the model.
    EXPECT_EQ(pictureIn(AttributedStringDocument::attributedString(*notes->document())),
              "II*edited");
    QTextCursor cursor = notes->textCursor();
    cursor.movePosition(QTextCursor::End);
    // Typing in the pane writes the pane's text back to the model; the picture surviving this
    // shows the pane held the edit.
    cursor.insertText("!");
    EXPECT_EQ(branch->primaryAttachedText()->string(), text.string() + "!");
    EXPECT_EQ(pictureIn(*branch->primaryAttachedText()), "II*edited");
    source->closeActiveLinks();
    outline.window()->close();
}

TEST_F(LinkBackDocumentTest, CopiedBranchesPasteAsAnItemThatEditsInAWindowOfItsSource)
{
    TWDocument *source = newDocument();
    // Two branches are added, then only the root is selected, so the copy holds the root and its
    // two children: three branches.
    selectBranches(source, 2);
    mapOf(source).removeAllSelectedGraphics();
    mapOf(source).insertObjectInSelectedGraphicsAtIndex(mapOf(source).root()->mainGraphic(), 0);
    const std::unique_ptr<QMimeData> copied = source->graphicView()->clipboardDataForSelection();
    ASSERT_TRUE(copied);
    ASSERT_TRUE(copied->hasFormat(LinkBackPboardType));
    const std::optional<QVariantMap> offered =
        LinkBackData::fromPasteboardData(copied->data(LinkBackPboardType));
    ASSERT_TRUE(offered);
    // The copy offers link data naming this application's server, so a paste elsewhere can come
    // back here to be edited.
    EXPECT_EQ(LinkBackData::linkBackServerName(*offered), ServerName);
    EXPECT_EQ(branchesIn(*offered), 3);

    // What each kind of paste leaves on the pasted picture.
    QMimeData unreadable;
    unreadable.setData(TWGraphicView::PDFPboardType, copied->data(TWGraphicView::PDFPboardType));
    // The PDF comes with link data that do not parse.
    unreadable.setData(LinkBackPboardType, "<plist");
    QMimeData withoutData;
    withoutData.setData(TWGraphicView::PDFPboardType, copied->data(TWGraphicView::PDFPboardType));
    struct Case
    {
        const char *name;
        const QMimeData *pasted;
        bool carries;
    };
    // Only a real copy of branches leaves link data on the pasted picture and enables the edit
    // item.
    const Case cases[] = {
        {"unreadable data", &unreadable, false},
        {"a picture alone", &withoutData, false},
        {"a copy of branches", copied.get(), true},
    };
    TWDocument *target = newDocument();
    std::shared_ptr<TWGraphic> item;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        selectBranches(target, 1);
        target->graphicView()->pasteFromPB(c.pasted, 1);
        settle();
        // After a paste, the pasted picture is the only selected graphic.
        ASSERT_EQ(mapOf(target).countOfSelectedGraphics(), 1);
        item = mapOf(target).selectedGraphics().first();
        EXPECT_EQ(item->linkBackData().toMap(), c.carries ? *offered : QVariantMap());
        EXPECT_EQ(editItem(target).first, c.carries);
    }
    // After the loop, `item` is the last picture pasted, the one carrying data, and the title
    // names this application.
    EXPECT_EQ(editItem(target).second, "Edit in " + app->applicationName());

    // The item opens in an editor of the program that made it...
    target->editLinkBackItems();
    // Three documents: the source, the target and the new editor.
    ASSERT_EQ(documents->documents().size(), 3);
    auto *editor = static_cast<TWDocument *>(documents->documents().last());
    ASSERT_NE(editor->linkBack(), nullptr);
    EXPECT_EQ(mapOf(editor).branchCount(), 3);
    // ...and comes back with the edited map when that editor saves.
    addChild(editor);
    EXPECT_TRUE(editor->save());
    // Four branches: the three copied plus the one the editor added.
    EXPECT_EQ(branchesIn(item->linkBackData()), 4);
    ASSERT_TRUE(item->imageFilename());
    const std::optional<QByteArray> picture =
        target->mapsDocument()->objectForKeyInCachedData(*item->imageFilename());
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->startsWith("%PDF"));
    editor->close();
    EXPECT_EQ(target->activeLinkCount(), 0);
    EXPECT_EQ(LinkBackRegistry::shared().openLinkCount(), 0);
}

TEST_F(LinkBackDocumentTest, AnItemMadeInAnotherRunningProgramEditsThereAndComesBack)
{
    // A bus of the test's own, shared with the other program only.
    QProcess bus;
    // With --print-address=1 the daemon writes its address to standard output; the first line read
    // is taken as that address.
    bus.start(QStringLiteral("dbus-daemon"),
              {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted()) << "dbus-daemon is needed: scripts/install-deps";
    ASSERT_TRUE(bus.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    ASSERT_FALSE(address.isEmpty());
    // Stops this program's bus client before it kills the daemon, on every way out of the test.
    const auto stopBus = qScopeGuard([&] {
        LinkBackBus::shared().stop();
        bus.kill();
        bus.waitForFinished();
    });
    ASSERT_TRUE(LinkBackBus::shared().startOnBus(address));

    QTemporaryDir folder;
    // The peer is given this path; after it says "ready", the file is read as a property list of
    // clipboard data.
    const QString clipboard = folder.filePath(QStringLiteral("clipboard.plist"));
    QProcess peer;
    // The peer's environment points it at the private bus, draws offscreen, and keeps its settings
    // and state in the temporary folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("XDG_CONFIG_HOME", folder.path());
    environment.insert("XDG_STATE_HOME", folder.path());
    // Its leaks are not what is tested here.
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    peer.setProcessEnvironment(environment);
    // The peer's error output goes to the test's own.
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QCoreApplication::applicationDirPath() + QStringLiteral("/thinkweb_linkback_peer"),
               {clipboard});
    // Kills the peer only if it is still running when the test leaves.
    const auto stopPeer = qScopeGuard([&] {
        if (peer.state() != QProcess::NotRunning) {
            peer.kill();
            peer.waitForFinished();
        }
    });
    QByteArray said;
    // Collects output until "ready" shows up or 30 seconds pass with nothing new; the collected
    // text is printed if "ready" never comes.
    while (!said.contains("ready") && peer.waitForReadyRead(30000))
        said += peer.readAll();
    ASSERT_TRUE(said.contains("ready")) << said.constData();

    // The other program's copy, pasted here.
    QFile file(clipboard);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<QVariant> formats = PropertyList::propertyListWithData(file.readAll());
    ASSERT_TRUE(formats);
    QMimeData copied;
    // The file maps each type to its bytes, rebuilt here as a clipboard copy.
    for (auto [type, data] : formats->toMap().asKeyValueRange())
        copied.setData(type, data.toByteArray());
    TWDocument *target = newDocument();
    selectBranches(target, 1);
    target->graphicView()->pasteFromPB(&copied, 1);
    settle();
    const std::shared_ptr<TWGraphic> item = mapOf(target).selectedGraphics().first();
    const QString server = LinkBackData::linkBackServerAddress(item->linkBackData().toMap());
    EXPECT_FALSE(server.isEmpty());
    // The data names a server address that is not this program's own bus name, so the edit goes to
    // the peer.
    EXPECT_NE(server, LinkBackBus::shared().serviceName());
    EXPECT_EQ(branchesIn(item->linkBackData()), 3);
    EXPECT_TRUE(editItem(target).first);

    // Edited over there, not here: no editor opens in this program.
    target->editLinkBackItems();
    EXPECT_EQ(documents->documents().size(), 1);
    EXPECT_EQ(target->activeLinkCount(), 1);
    QDeadlineTimer deadline(30000);
    // Polls every 20 ms, for up to 30 seconds, until the peer's save brings back a fourth branch.
    while (branchesIn(item->linkBackData()) != 4 && !deadline.hasExpired())
        QTest::qWait(20);
    EXPECT_EQ(branchesIn(item->linkBackData()), 4);
    ASSERT_TRUE(item->imageFilename());
    const std::optional<QByteArray> picture =
        target->mapsDocument()->objectForKeyInCachedData(*item->imageFilename());
    ASSERT_TRUE(picture);
    EXPECT_TRUE(picture->startsWith("%PDF"));

    // Asked for again while its editor is open: the same link, no second editor.
    target->editLinkBackItems();
    EXPECT_EQ(target->activeLinkCount(), 1);
    // The bus still holds a single link.
    EXPECT_EQ(LinkBackBus::shared().openLinkCount(), 1);

    // Ending the link here closes the editor there, and the program ends.
    target->closeActiveLinks();
    // The peer ends on its own once its editor closes.
    ASSERT_TRUE(peer.waitForFinished(30000));
    said += peer.readAll();
    // The peer reports one save and one editor, which shows that repeating the request opened no
    // second one.
    EXPECT_TRUE(said.contains("saved 1")) << said.constData();
    EXPECT_TRUE(said.contains("editors 1")) << said.constData();
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0);
    EXPECT_EQ(LinkBackBus::shared().openLinkCount(), 0);
}
