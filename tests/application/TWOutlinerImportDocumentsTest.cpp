/*
 * Tests importing OmniOutline files, and reading outline, map and document files made by other
 * programs, through the application's open path. Before each test the fixture builds a
 * TWOutlinerImportDocuments over the base fixture's document controller. A test installs it into
 * the importer, and the last test adds the exchange readers, before opening files written into the
 * test folder or taken from the test data. Each case checks how many documents appear, the labels
 * of the map that was read, and the single alert, if any, by its title and message.
 */
#include "application/TWOutlinerImportDocuments.h"
#include "FifoWatch.h"
#include "TWMenuTestSupport.h"
#include "ZipTestSupport.h"
#include "application/ExchangeReaders.h"
#include "exchange/TWOmniOutlineImporter.h"
#include "interface/ProgressPanelController.h"

#include <QDir>
#include <optional>
#include <sys/stat.h>
#include <zlib.h>

namespace {

// Wraps `data` in a gzip stream in one deflate call. Window bits of 16 + MAX_WBITS make zlib write
// a gzip header and trailer rather than a zlib one. This is the form the import accepts here: the
// same XML written plain is refused in ARefusedFileOpensNothing.
QByteArray gzipped(const QByteArray &data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The buffer is zlib's bound for this input plus 32 spare bytes, so a single deflate with
    // Z_FINISH can write the whole stream without a second pass.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // Trims the buffer to the bytes deflate actually wrote.
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A minimal outline in the v3 namespace: one item labelled "Buy milk" with a note "two litres".
// The first test expects this as one child branch with one attached text.
const QByteArray Outline = "<outline xmlns=\"http://example.org/outline/v3\"><root>"
                           "<item><values><text><p><run><lit>Buy milk</lit></run></p></text>"
                           "</values><note><text><p><run><lit>two litres</lit></run></p></text>"
                           "</note></item></root></outline>";

class OutlinerImportTest : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        // Built but not installed, so each test decides when the import command becomes available.
        outliner = std::make_unique<TWOutlinerImportDocuments>(*documents);
    }
    void TearDown() override
    {
        // Released before the base fixture's teardown, the reverse of the order SetUp built them
        // in.
        outliner.reset();
        MenuTest::TearDown();
    }
    // Writes `bytes` to `name` in the test folder and returns the full path. A failed open is
    // recorded as a test failure, but the path is still returned so the caller goes on.
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    std::unique_ptr<TWOutlinerImportDocuments> outliner;
};

} // namespace

TEST_F(OutlinerImportTest, OutlinerFilesOpenAsUntitledDocumentsFromTheMenuAndTheDesktop)
{
    TWDocument *front = untitled();
    // The command is in the menu before install but does not validate; installing on the importer
    // is what enables it.
    QAction *command = front->menuDispatcher()->actionFor(QStringLiteral("importOmniOutline:"));
    ASSERT_TRUE(command);
    EXPECT_FALSE(front->menuDispatcher()->validate(command));
    outliner->install(*importer);
    EXPECT_TRUE(front->menuDispatcher()->validate(command));

    struct Case
    {
        const char *file;
        bool fromPanel;
    };
    // Two ways in: the .oo3 file is opened as from the desktop, and the .ooutline file is chosen
    // in an open panel whose answer is queued before the command fires.
    for (const Case c : {Case{"Groceries.oo3", false}, Case{"Errands.ooutline", true}}) {
        SCOPED_TRACE(c.file);
        const QString path = write(QString::fromLatin1(c.file), gzipped(Outline));
        const int before = documents->documents().size();
        if (c.fromPanel) {
            alerts.queueOpenResponse({path});
            command->trigger();
        } else {
            EXPECT_TRUE(app->openFile(path));
        }
        ASSERT_EQ(documents->documents().size(), before + 1);
        auto *document = static_cast<TWDocument *>(documents->documents().last());
        // completeBaseName drops only the last suffix, so "Errands.ooutline" gives "Errands",
        // which is expected as the root label.
        const QString name = QFileInfo(path).completeBaseName();
        EXPECT_EQ(mapOf(document).root()->enclosedTextArea()->text().string(), name);
        ASSERT_EQ(mapOf(document).root()->children().size(), 1);
        const TWMapBranch &item = *mapOf(document).root()->children().first();
        EXPECT_EQ(item.enclosedTextArea()->text().string(), QStringLiteral("Buy milk"));
        // The item's note comes in as its one attached text.
        EXPECT_EQ(item.countOfAttachedTextArray(), 1);
        // Untitled under the file's name: Save asks where.
        EXPECT_TRUE(document->fileName().isEmpty());
        EXPECT_EQ(document->displayName(), name);
        EXPECT_FALSE(document->mapsDocument()->filename().has_value());
        EXPECT_EQ(document->mapsDocument()->countOfMaps(), 1);
    }
    EXPECT_TRUE(alerts.alerts().isEmpty());
    EXPECT_FALSE(ProgressPanelController::sharedProgressPanel().progressPanel()->isVisible());

    // Index 1 is Groceries: index 0 is the untitled front document made at the start, and
    // Groceries was the first of the two imports.
    auto *groceries = static_cast<TWDocument *>(documents->documents().at(1));
    // Save on an imported, untitled document shows one save panel proposing the base name with
    // .tweb. It returns false here and writes no file beside the source under its bare name.
    EXPECT_FALSE(groceries->save());
    ASSERT_EQ(alerts.savePanels().size(), 1);
    EXPECT_EQ(alerts.savePanels().first().fileName, QStringLiteral("Groceries.tweb"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Groceries")));
}

TEST_F(OutlinerImportTest, ARefusedFileOpensNothing)
{
    outliner->install(*importer);
    // The same XML written without gzip.
    const QString path = write(QStringLiteral("Plain.oo3"), Outline);
    const int before = documents->documents().size();
    // Called on the importer directly: no document is returned, and one alert names the file.
    EXPECT_EQ(importer->importOmniOutlineFileAtPathReturningDocument(path), nullptr);
    EXPECT_EQ(documents->documents().size(), before);
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().first().message,
              QStringLiteral("“Plain.oo3” cannot be imported. This file does not appear to "
                             "contain OmniOutline data."));
}

namespace {

// Every label of the map, depth first.
QStringList labels(const TWMapBranch &branch)
{
    // The branch's own label comes before its children's, so the root's label is always first.
    QStringList all{branch.enclosedTextArea()->text().string()};
    for (const auto &child : branch.children())
        all += labels(*child);
    return all;
}

} // namespace

// Files other programs wrote, opened from the desktop as the program opens
// them: characters XML forbids or writes oddly come in whole and the user is
// told once; a refusal names the file and what is wrong with it.
TEST_F(OutlinerImportTest, OpenedFilesComeInWholeOrAreRefusedWithTheirCause)
{
    outliner->install(*importer);
    // The exchange readers cover the OPML, map and archived-map files of the last test; without
    // them those files would not reach their readers.
    installExchangeReaders(*importer);
    const auto found = [](const char *name) {
        return QStringLiteral(THINKWEB_TEST_DATA "/damaged/") + QLatin1String(name);
    };
    const auto opml = [](const QByteArray &outline) {
        // Wraps an outline in an OPML 2.0 body. The head title "t" is why each OPML case expects
        // "t" as its first label.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"2.0\"><head><title>t"
               "</title></head>\n<body>" +
               outline + "</body></opml>";
    };
    // The same shape as Outline but in the v5 namespace, so it is refused as a later version
    // whether zipped or gzipped.
    const QByteArray laterOutline = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                    "<outline xmlns=\"http://example.org/outline/v5\"><root>"
                                    "<item><values><text><p><run><lit>x</lit></run></p></text>"
                                    "</values></item></root></outline>";
    // UTF-16 little-endian: a byte-order mark, then each byte of the text followed by a zero byte.
    // The loop covers the QByteArray's bytes only, not the literal's terminating zero.
    QByteArray utf16("\xFF\xFE");
    for (char c : QByteArray("<?xml version=\"1.0\"?><TWMapsDoc/>"))
        utf16.append(c).append('\0');
    const QString utf16Document = dir.filePath("Wide.tweb");
    ASSERT_EQ(TWFileIO::savePackage(QVariantMap{{"Thinkweb/Contents.xml", utf16}}, utf16Document),
              TWFileIO::SaveSucceeded);

    // A map whose second line holds a control character in a tag's name.
    const QByteArray controlInName =
        "<?xml version=\"1.0\"?>\n<ap:Map xmlns:ap=\"x\"><ap:OneTopic><ap:Topic><ap:Text\x01 "
        "PlainText=\"C\"/></ap:Topic></ap:OneTopic></ap:Map>";
    const QString controlMap = write("Control.xml", controlInName);
    const QString controlArchive =
        write("Control.mmap", ZipTest::zipOf({{"Document.xml", controlInName}}, {}));
    // The same map without the character, cut inside a closing tag's name.
    const QByteArray cutInName = QByteArray(controlInName)
                                     .replace('\x01', "")
                                     .left(controlInName.indexOf("</ap:Topic>") + 6);
    // cutInName counts from controlInName, which still holds the one-byte control character. For a
    // closing tag at offset i in the original, it starts at i-1 after the removal, and left(i+6)
    // keeps "</ap:To". So the text ends inside that closing tag's name while <Topic> is open.
    const QString cutMap = write("Cut.xml", cutInName);
    const QString cutArchive = write("Cut.mmap", ZipTest::zipOf({{"Document.xml", cutInName}}, {}));
    // mkfifo makes an owner-only named pipe. A process that opens one for reading waits until some
    // writer opens it.
    const auto pipe = [this](const char *name) {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    };
    const QString notMap = QStringLiteral("Mind Manager import error");
    const QString notAllowed = QStringLiteral("Not everything was imported");
    const QString notImported = QStringLiteral("Unable to import document.");
    const auto notOpened = [](const char *file) {
        return QStringLiteral("The document “%1” could not be opened.").arg(QLatin1String(file));
    };
    const QString onlyVersion3 =
        QStringLiteral(" Only files of OmniOutline version 3 and older can be imported.");
    // U+0010 is a control character XML 1.0 does not allow, even written as a reference.
    const QString a10b = QStringLiteral("a\u0010b");
    // A code point above U+FFFF becomes two UTF-16 units in QString, matching a file that writes
    // the emoji as two references.
    const QString aSmileB = "a" + QString::fromUcs4(U"\U0001F600") + "b";
    // In each row, empty `labels` means no document may appear, and an empty `title` means no
    // alert at all.
    const struct
    {
        const char *what;
        QString path;
        QStringList labels; // empty: refused
        QString title;      // of the one alert; empty: none
        QString message;
    } cases[] = {
        {"an OPML reference to a control character",
         found("opml-control-character-reference.opml"),
         {"t", a10b},
         notAllowed,
         "“opml-control-character-reference” holds 1 character that XML does not allow; it "
         "was read as it stands."},
        {"a raw control byte in OPML",
         write("Raw.opml", opml("<outline text=\"a\x01"
                                "b\"/>")),
         {"t", QStringLiteral("a\u0001b")},
         notAllowed,
         "“Raw” holds 1 character that XML does not allow; it was read as it stands."},
        {"an OPML text past what the parser reads",
         write("Huge.opml", opml("<outline text=\"" + QByteArray(11 << 20, 'a') + "\"/>")),
         {},
         notImported,
         "“Huge.opml” cannot be imported. This file does not appear to contain OPML data. It "
         "holds a text longer than can be read (line 3)."},
        {"a control byte in an outline declared Latin-1",
         write("Latin.opml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<opml><body>\n"
                             "<outline text=\"caf\xE9\x01\"/></body></opml>"),
         {},
         notImported,
         "“Latin.opml” cannot be imported. This file does not appear to contain OPML data. It "
         "holds a character XML does not allow (line 3)."},
        {"an emoji written as two references in a map",
         found("mindmanager-surrogate-pair-references.mmap"),
         {"Root " + aSmileB, aSmileB, "second"},
         {},
         {}},
        {"a reference with leading zeros in a map",
         found("mindmanager-long-character-reference.mmap"),
         {"Root " + a10b, a10b, "second"},
         notAllowed,
         "“mindmanager-long-character-reference.mmap” holds 2 characters that XML does not "
         "allow; they were read as they stand."},
        {"a control character in a tag's name in a map",
         controlMap,
         {},
         notMap,
         "Failed to load XML file: " + controlMap +
             " (it holds a character XML does not allow (line 2))"},
        {"a control character in a tag's name in an archived map",
         controlArchive,
         {},
         notMap,
         "Failed to load XML file: " + controlArchive +
             " (it holds a character XML does not allow (line 2))"},
        {"a map cut short",
         cutMap,
         {},
         notMap,
         "Failed to load XML file: " + cutMap + " (its text ends early, inside <Topic> (line 2))"},
        {"an archived map cut short",
         cutArchive,
         {},
         notMap,
         "Failed to load XML file: " + cutArchive +
             " (its text ends early, inside <Topic> (line 2))"},
        {"a document cut short",
         found("document-cut-short.tweb"),
         {},
         notOpened("document-cut-short.tweb"),
         "The file is damaged: its text ends early, inside <NSParagraphStyle> (line 811)."},
        {"a document that is not UTF-8",
         found("document-invalid-utf8.tweb"),
         {},
         notOpened("document-invalid-utf8.tweb"),
         "The file is damaged: its contents are not UTF-8 text from byte 180080 on."},
        {"a document in UTF-16",
         utf16Document,
         {},
         notOpened("Wide.tweb"),
         "The file is damaged: its contents are written in UTF-16, not in UTF-8."},
        {"an outline of a later version, zipped",
         write("Later.ooutline", ZipTest::zipOf({{"contents.xml", laterOutline}}, {})),
         {},
         notImported,
         "“Later.ooutline” cannot be imported. It is a zip archive, the form of outlines from "
         "OmniOutline version 5 on." +
             onlyVersion3},
        {"an outline of a later version, gzipped",
         write("Later.oo3", gzipped(laterOutline)),
         {},
         notImported,
         "“Later.oo3” cannot be imported. This file is from OmniOutline version 5." + onlyVersion3},
        // Refused from what the system says of them, never opened: a pipe
        // would hold the program until another wrote into it.
        {"a pipe named as an outline",
         pipe("Pipe.opml"),
         {},
         notImported,
         "“Pipe.opml” cannot be imported. This file does not appear to contain OPML data. It "
         "is a pipe, not a file."},
        {"a pipe named as a map",
         pipe("Pipe.xml"),
         {},
         notImported,
         "“Pipe.xml” cannot be imported. It is a pipe, not a file."},
        {"a pipe named as an archived map",
         pipe("Pipe.mmap"),
         {},
         notImported,
         "“Pipe.mmap” cannot be imported. It is a pipe, not a file."},
        {"a pipe named as an OmniOutline outline",
         pipe("Pipe.oo3"),
         {},
         notImported,
         "“Pipe.oo3” cannot be imported. This file does not appear to contain any readable "
         "data. It is a pipe, not a file."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared per row, so the alert count covers only this file.
        alerts.clear();
        // A reader of a pipe is counted and let go at once: a hang fails the
        // row instead of stopping the test.
        std::optional<FifoWatch> readers;
        // Only rows whose file is named Pipe.* are watched for readers.
        if (QFileInfo(c.path).fileName().startsWith(QLatin1String("Pipe.")))
            readers.emplace(c.path);
        const qsizetype before = documents->documents().size();
        app->openFile(c.path);
        // Runs the deleteLater calls posted while opening, so a document made and then dropped is
        // gone before the count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qsizetype made = documents->documents().size() - before;
        // A refused file must add nothing, and an accepted one exactly one document.
        EXPECT_EQ(made, c.labels.isEmpty() ? 0 : 1);
        if (made == 1 && !c.labels.isEmpty())
            EXPECT_EQ(labels(*mapOf(static_cast<TWDocument *>(documents->documents().last()))
                                 .root()),
                      c.labels);
        EXPECT_EQ(alerts.alerts().size(), c.title.isEmpty() ? 0 : 1);
        if (!c.title.isEmpty() && !alerts.alerts().isEmpty()) {
            EXPECT_EQ(alerts.alerts().first().title, c.title);
            // Compared as std::string so a mismatch prints both messages in full.
            EXPECT_EQ(alerts.alerts().first().message.toStdString(), c.message.toStdString());
        }
        if (readers) {
            // No reader ever opened the pipe: it was refused from what the file system reports of
            // it.
            EXPECT_EQ(readers->readersSeen(), 0);
        }
    }

    // What other programs wrote without such characters opens as before.
    const QDir real(QStringLiteral(THINKWEB_TEST_DATA "/real"));
    // Every .opml and .mmap file in the real folder must open as one document with at least one
    // child.
    for (const QString &name : real.entryList({"*.opml", "*.mmap"}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        alerts.clear();
        const qsizetype before = documents->documents().size();
        app->openFile(real.filePath(name));
        ASSERT_EQ(documents->documents().size(), before + 1);
        EXPECT_GT(mapOf(static_cast<TWDocument *>(documents->documents().last())).root()
                      ->children().size(),
                  0);
        // The only alert allowed here is the one for characters XML does not allow.
        for (const auto &alert : alerts.alerts())
            EXPECT_EQ(alert.title, notAllowed) << alert.message.toStdString();
    }
}
