/*
 * Checks the streamed way of opening and saving map documents against the tree route, which parses
 * all of Contents.xml into an XMLDocument first. For the same package, both ways must give the
 * same maps, notifications, cached data and written text. Packages are written with
 * PackageArchive, read back with PackageReader, and opened with TWMapsDoc::loadFromFile. Other
 * tests feed damaged or hostile packages and texts and check that each is refused with the
 * expected error code and logged warning, while deep trees, unusual characters, internal entities,
 * link lines and entries beyond 2 GiB still round-trip or stream. MapsDocFixture supplies the
 * temporary folder, documents with maps, and the alerts; WarningCapture collects the warnings.
 */
#include "NeedsInstalled.h"
#include "StreamedMapText.h"
#include "TWMapsDocTestSupport.h"
#include "graphics/TWLinkLine.h"
#include "graphics/TWTextArea.h"
#include "model/PackageReader.h"
#include "model/PackageWriter.h"
#include "model/TWFileIO.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "support/ContentsXMLReader.h"
#include "support/XMLDocument.h"
#include "support/XMLStreamWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <cstring>
#include <sys/resource.h>

using namespace MapsDocTest;

namespace {

// A map element whose root branch holds a chain of `depth` branches.
QByteArray mapElement(const QByteArray &identifier, int depth)
{
    // The identifier is inserted as raw bytes, so callers may pass markup such as an entity
    // reference.
    return "<map><TWMap><identifier>" + identifier + "</identifier><root>" + branchChain(depth) +
           "</root></TWMap></map>";
}

// Besides Contents.xml, the package holds a version entry "4.1" and one image entry. The result is
// true only when the file opened and the archive reported Written.
bool writePackage(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           PackageArchive::write(file, {{TWMapsDoc::ContentsPath, contents},
                                        {"Thinkweb/fileVersion.txt", "4.1"},
                                        {"Images/Graphic1/a.png", "png"}}) ==
               PackageArchive::WriteStatus::Written;
}

// The sink appends each chunk and returns true, which lets the writer go on. writeEndDocument is
// needed to finish the text after the document's own elements.
QByteArray streamedText(TWMapsDoc &document)
{
    QByteArray text;
    XMLStreamWriter writer([&text](const char *data, qint64 size) {
        text.append(data, size);
        return true;
    });
    EXPECT_TRUE(document.writeContentsXML(writer));
    EXPECT_TRUE(writer.writeEndDocument());
    return text;
}

// Returns nullopt when the file cannot be opened; otherwise it returns whatever the archive reader
// makes of it, which may also be empty.
std::optional<PackageData> readPackage(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return PackageArchive::read(file);
}

// Returns nullopt when the program cannot be found, so the caller can skip. A crashed process
// gives -1; otherwise the result is its exit code. The wait lasts at most 120 seconds.
std::optional<int> run(const QString &program, const QStringList &arguments)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(120000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

class ContentsStreamTest : public MapsDocFixture
{
protected:
    // What lies in the folder of the saves, but the fixture's own defaults file.
    QStringList filesBesideSaves() const
    {
        QStringList files = QDir(tempDir.path()).entryList(QDir::Files | QDir::Hidden);
        files.removeAll(QStringLiteral("defaults.ini"));
        return files;
    }
    // Places a name inside the fixture's temporary folder.
    QString path(const QString &name) const { return tempDir.filePath(name); }
};

TEST_F(ContentsStreamTest, StreamingEqualsTheTreeRoute)
{
    // Children unknown here before and after the maps, an attribute on the
    // root, a second `maps` and a `map` without map, text that needs escaping.
    const QByteArray contents =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<TWMapsDoc version=\"4\">\n"
        "  <futureFirst kind=\"a&amp;b\">text  kept</futureFirst>\n"
        "  <creator>Ann &amp; Bj\xc3\xb6rk\r\xf0\x9f\x8c\xb3 &lt;x&gt;</creator>\n"
        "  <currentMapNumber>1</currentMapNumber>\n"
        "  <maps>" +
        mapElement("M1", 3) + "<map><notAMap/></map>" + mapElement("M2", 2) +
        "</maps>\n"
        "  <maps>" +
        mapElement("M3", 1) +
        "</maps>\n"
        "  <futureSetting>\n    <deep>  1 </deep>\n  </futureSetting>\n"
        "  <keywords><string>alpha</string></keywords>\n"
        "</TWMapsDoc>\n";
    // The same package is opened both ways, and each load's notifications are recorded on their
    // own.
    ASSERT_TRUE(writePackage(path("doc.tweb"), contents));

    // Only these notifications are compared, so other notifications sent during a load do not
    // enter the logs.
    const QStringList names{
        TWMapsDoc::StartLoadingCountNotification, TWMapsDoc::IncrementLoadingNotification,
        TWMapsDoc::FinishLoadingNotification, TWMapsDoc::UpdateMapTabsNotification,
        TWMapsDoc::BranchHideLevelChangedNotification};
    EventLog treeLog, streamLog;
    std::shared_ptr<TWMapsDoc> tree, streamed;
    {
        // The recorder is scoped to the block, so each log holds only its own load's
        // notifications.
        NotificationRecorder recorder(treeLog, names);
        tree = TWMapsDoc::createWithDictionary(*readPackage(path("doc.tweb")), false);
    }
    int error = -1;
    {
        NotificationRecorder recorder(streamLog, names);
        streamed = TWMapsDoc::loadFromFile(path("doc.tweb"), false, &error);
        // 6 is the number of branches in the text: the chains are 3, 2 and 1 deep.
        ASSERT_EQ(recorder.notifications().at(0).userInfo.value(TWMapsDoc::CountKey).toInt(), 6);
    }
    ASSERT_TRUE(tree && streamed) << error;
    EXPECT_EQ(streamLog.events, treeLog.events);
    // Only two maps come out of the four map elements, and the creator must match the tree route.
    EXPECT_EQ(streamed->countOfMaps(), 2);
    EXPECT_EQ(streamed->creator(), tree->creator());
    EXPECT_EQ(streamed->currentMapNumber(), 1);
    // Contents.xml is written afresh at every save, so it is not kept.
    PackageEntries cached = tree->cachedData();
    cached.remove(TWMapsDoc::ContentsPath);
    EXPECT_EQ(streamed->cachedData(), cached);

    // Both routes write the same text, byte for byte, at the first save (which
    // appends what was missing) and at later ones.
    // Graphics get new numbers at every load, so the two loads differ there.
    EXPECT_EQ(withoutGraphicNumbers(streamedText(*streamed)),
              withoutGraphicNumbers(tree->xmlDocumentData()));
    const QByteArray text = tree->xmlDocumentData();
    // For a tree-loaded document, the streamed writer and xmlDocumentData give the same bytes.
    EXPECT_EQ(streamedText(*tree), text);
    const QByteArray streamedOnce = streamedText(*streamed);
    EXPECT_EQ(withoutGraphicNumbers(streamedOnce), withoutGraphicNumbers(text));
    // Streaming a second time repeats the first result, and xmlDocumentData on the streamed
    // document then agrees with it, so the text is stable from the first save on.
    EXPECT_EQ(streamedText(*streamed), streamedOnce);
    EXPECT_EQ(streamed->xmlDocumentData(), streamedOnce);
    // Nothing between elements, and every text as it was, blanks included.
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<TWMapsDoc version=\"4\"><futureFirst kind=\"a&amp;b\">"
                                "text  kept</futureFirst><creator>"));
    EXPECT_TRUE(text.contains("<futureSetting><deep>  1 </deep></futureSetting>"));
    EXPECT_TRUE(text.endsWith("</TWMapsDoc>\n"));
    // The declaration's line break, the creator's own (a carriage return in
    // the file is read as one) and the last.
    EXPECT_EQ(text.count('\n'), 3);

    // A saved package holds what the tree route makes of the saved document.
    ASSERT_EQ(streamed->saveToFile(path("saved.tweb")), TWFileIO::SaveSucceeded);
    const std::optional<PackageData> saved = readPackage(path("saved.tweb"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->value(TWMapsDoc::ContentsPath), streamed->xmlDocumentData());
    EXPECT_EQ(saved->value(TWFileIO::fileVersionPath), "4.1");
}

TEST_F(ContentsStreamTest, ADocumentNestedAThousandLevelsRoundTrips)
{
    // A chain of 1000 branches checks that both reading and saving handle deep nesting.
    const QByteArray map = mapElement("Deep", 1000);
    ASSERT_TRUE(writePackage(path("deep.tweb"), "<TWMapsDoc><maps>" + map + "</maps></TWMapsDoc>"));
    int error = -1;
    auto document = TWMapsDoc::loadFromFile(path("deep.tweb"), false, &error);
    ASSERT_NE(document, nullptr) << error;
    ASSERT_EQ(document->countOfMaps(), 1);
    ASSERT_EQ(document->saveToFile(path("again.tweb")), TWFileIO::SaveSucceeded);
    auto again = TWMapsDoc::loadFromFile(path("again.tweb"), false, &error);
    ASSERT_NE(again, nullptr) << error;
    // Every level comes back, in its place, and the second save writes the
    // first one's text.
    const TWMapBranch *branch = again->maps().at(0)->root().get();
    int levels = 0;
    // The walk follows first children; branch numbers must run 1, 2, 3 and so on, down to the last
    // level.
    for (; branch; branch = branch->children().isEmpty() ? nullptr : branch->children()[0].get())
        EXPECT_EQ(branch->branchNumber(), ++levels);
    EXPECT_EQ(levels, 1000);
    EXPECT_EQ(withoutGraphicNumbers(again->xmlDocumentData()),
              withoutGraphicNumbers(document->xmlDocumentData()));
}

// Labels keep every character through a save and a reopen: joiners, marks,
// soft hyphens and controls XML holds stand in the file as they are, and the
// few it cannot hold come back too.
TEST_F(ContentsStreamTest, LabelsKeepEveryCharacterThroughSaveAndReopen)
{
    const QStringList labels{
        QString::fromUcs4(U"family \U0001F468\u200D\U0001F469\u200D\U0001F467"),
        QString::fromUtf8("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"),
        QString::fromUtf8("hy\u00ADphen \u200Fmarks\u200E \u202Eo\u202C"),
        QStringLiteral("delete\x7F next\u0085 bom\uFEFF"),
        QStringLiteral("line\r\nbreaks"),
        QStringLiteral("vertical\vtab, form\ffeed") + QChar(0) + QChar(0xFFFF),
        QStringLiteral("lone ") + QChar(0xD800) + QStringLiteral(" surrogate"),
        // Blanks that are a label's whole text, between its tags.
        QStringLiteral("   "),
        QStringLiteral("\n\t "),
        QStringLiteral(" padded\n"),
    };
    // One branch per label, each the only child of the one before.
    const QByteArray map = mapElement("Texts", int(labels.size()));
    ASSERT_TRUE(
        writePackage(path("texts.tweb"), "<TWMapsDoc><maps>" + map + "</maps></TWMapsDoc>"));
    int error = -1;
    auto document = TWMapsDoc::loadFromFile(path("texts.tweb"), false, &error);
    ASSERT_NE(document, nullptr) << error;
    // Collects the branches from the root down through first children, in the order labels were
    // given.
    const auto chain = [](TWMapsDoc &doc) {
        QList<TWMapBranch *> branches;
        for (TWMapBranch *b = doc.maps().at(0)->root().get(); b;
             b = b->children().isEmpty() ? nullptr : b->children()[0].get())
            branches.append(b);
        return branches;
    };
    const QList<TWMapBranch *> branches = chain(*document);
    ASSERT_EQ(branches.size(), labels.size());
    for (qsizetype i = 0; i < labels.size(); ++i) {
        AttributedString text(labels[i]);
        // Kerning is set on the first three characters and checked at index 2, so attributes also
        // survive the save.
        text.addAttribute(NSKernAttributeName, 1.5, {0, 3});
        branches[i]->enclosedTextArea()->setText(text);
    }

    // Each reopened document becomes the source of the next save, so the second pass checks that a
    // reopened text saves again unchanged.
    for (int save = 1; save <= 2; ++save) {
        SCOPED_TRACE(save);
        const QString file = path(QStringLiteral("saved%1.tweb").arg(save));
        ASSERT_EQ(document->saveToFile(file), TWFileIO::SaveSucceeded);
        auto again = TWMapsDoc::loadFromFile(file, false, &error);
        ASSERT_NE(again, nullptr) << error;
        const QList<TWMapBranch *> back = chain(*again);
        ASSERT_EQ(back.size(), labels.size());
        for (qsizetype i = 0; i < labels.size(); ++i) {
            EXPECT_EQ(back[i]->enclosedTextArea()->text().string(), labels[i]) << i;
            EXPECT_EQ(back[i]->enclosedTextArea()->text().attribute(NSKernAttributeName, 2),
                      QVariant(1.5));
        }
        document = again;
    }
}

// The documents of the tests, indented as older saves wrote them, open as
// the tree route reads the same text; a damaged one is reported at the line of
// the file where it is damaged.
TEST_F(ContentsStreamTest, IndentedDocumentsOpenAsTheTreeReadsThemAndFailAtTheirLine)
{
    // The same checks run for each document the helper supplies.
    StreamedMapText::forEachDamagedDocument([&](const std::shared_ptr<TWMapsDoc> &read) {
        // A label of blanks and a line break only, which the indented file must not lose.
        read->maps().at(0)->root()->enclosedTextArea()->setString(QStringLiteral(" \n "));
        // A save writes no indentation; older saves did.
        const std::optional<XMLDocument> parsed = XMLDocument::parse(read->xmlDocumentData());
        ASSERT_TRUE(parsed);
        const QByteArray indented = parsed->xmlData();
        // Makes sure indentation is really present, or the case would test nothing.
        ASSERT_TRUE(indented.contains(">\n    <"));
        read->detach();

        ASSERT_TRUE(writePackage(path("indented.tweb"), indented));
        int error = -1;
        const std::shared_ptr<TWMapsDoc> streamed =
            TWMapsDoc::loadFromFile(path("indented.tweb"), false, &error);
        ASSERT_NE(streamed, nullptr) << error;
        const std::shared_ptr<TWMapsDoc> tree =
            TWMapsDoc::createWithDictionary(*readPackage(path("indented.tweb")), false);
        ASSERT_NE(tree, nullptr);
        // The indented file read both ways gives the same written text.
        EXPECT_EQ(withoutGraphicNumbers(streamedText(*streamed)),
                  withoutGraphicNumbers(streamedText(*tree)));
        // The label's blanks survive even though blanks between elements are dropped.
        EXPECT_EQ(streamed->maps().at(0)->root()->enclosedTextArea()->text().string(), " \n ");
        streamed->detach();
        tree->detach();

        // An end tag misspelt far down the file.
        QByteArray damaged = indented;
        // The last branchNumber end tag is used, so the damage lies far down the file.
        const qsizetype at = damaged.lastIndexOf("</branchNumber>");
        ASSERT_GT(at, 0);
        // The 15 bytes of "</branchNumber>" are replaced with a misspelt tag one byte shorter.
        damaged.replace(at, 15, "</branchNumbr>");
        // The line is one plus the number of line breaks before the damage, written as "(line N)".
        const QString line = QStringLiteral("(line %1)").arg(damaged.left(at).count('\n') + 1);
        qint64 readAt = 0;
        // The pull reader reads the whole damaged text through a callback that hands out what is
        // left, up to max. Its message must name that line, and the load must log the same
        // message.
        const QString expected = ContentsXMLReader::errorReadingAll([&](char *data, qint64 max) {
            const qint64 n = std::min(max, qint64(damaged.size()) - readAt);
            std::memcpy(data, damaged.constData() + readAt, size_t(n));
            readAt += n;
            return n;
        });
        ASSERT_TRUE(expected.contains(line)) << expected.toStdString();
        ASSERT_TRUE(writePackage(path("damaged.tweb"), damaged));
        WarningCapture warnings;
        // The damaged package is refused as a whole with LoadRefused, not opened in part.
        EXPECT_EQ(TWMapsDoc::loadFromFile(path("damaged.tweb"), false, &error), nullptr);
        EXPECT_EQ(error, TWFileIO::LoadRefused);
        EXPECT_TRUE(warnings.lines().join('\n').contains(expected))
            << warnings.lines().join('\n').toStdString();
    });
}

// The entities are declared in the document's internal subset, and one of them refers to the
// other.
TEST_F(ContentsStreamTest, InternalEntitiesOpenSaveAndReopenWithTheirText)
{
    // Declared in the internal subset and used in text, in an attribute of a
    // child unknown here, nested, and inside a map.
    const QByteArray contents = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!DOCTYPE TWMapsDoc [\n"
                                "  <!ENTITY company \"Acme &amp; Co\">\n"
                                "  <!ENTITY made \"made by &company;\">\n"
                                "]>\n"
                                "<TWMapsDoc>\n"
                                "  <creator>made by &company;</creator>\n"
                                "  <future note=\"&made;\"><deep>&made;!</deep></future>\n"
                                "  <maps>" +
                                mapElement("&company;", 1) +
                                "</maps>\n"
                                "</TWMapsDoc>\n";
    ASSERT_TRUE(writePackage(path("entities.tweb"), contents));

    int error = -1;
    auto document = TWMapsDoc::loadFromFile(path("entities.tweb"), false, &error);
    ASSERT_NE(document, nullptr) << error;
    // The nested reference is expanded in full: made refers to company, and company's own "&amp;"
    // becomes "&".
    EXPECT_EQ(document->creator(), "made by Acme & Co");
    // The element unknown here is kept with its attribute expanded, and the "&" escaped again as
    // "&amp;" when written.
    const XMLElement future = document->liveXMLElement().elementForName(u"future");
    EXPECT_TRUE(future.xmlString().contains("note=\"made by Acme &amp; Co\""))
        << future.xmlString().toStdString();
    EXPECT_EQ(future.elementForName(u"deep").stringValue(), "made by Acme & Co!");
    EXPECT_EQ(document->maps().at(0)->identifier(), "Acme & Co");

    ASSERT_EQ(document->saveToFile(path("saved.tweb")), TWFileIO::SaveSucceeded);
    const QByteArray saved = readPackage(path("saved.tweb"))->value(TWMapsDoc::ContentsPath);
    // The saved text holds the expanded text, not the references, so it no longer needs the
    // declarations.
    EXPECT_FALSE(saved.contains("&company;")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("&made;"));
    auto again = TWMapsDoc::loadFromFile(path("saved.tweb"), false, &error);
    ASSERT_NE(again, nullptr) << error;
    EXPECT_EQ(again->creator(), "made by Acme & Co");
    EXPECT_EQ(again->liveXMLElement().elementForName(u"future").xmlString(), future.xmlString());
    EXPECT_EQ(again->maps().at(0)->identifier(), "Acme & Co");

    // A reference that only an external subset (never read) could declare is
    // not written, so the saved text parses.
    const QByteArray undeclared = "<!DOCTYPE TWMapsDoc SYSTEM \"elsewhere.dtd\">"
                                  "<TWMapsDoc><creator>a&nobody;b</creator></TWMapsDoc>";
    ASSERT_TRUE(writePackage(path("undeclared.tweb"), undeclared));
    auto orphan = TWMapsDoc::loadFromFile(path("undeclared.tweb"), false, &error);
    ASSERT_NE(orphan, nullptr) << error;
    // The undeclared reference reads as nothing, leaving "ab", and the same holds after a save and
    // a reopen.
    EXPECT_EQ(orphan->creator(), "ab");
    ASSERT_EQ(orphan->saveToFile(path("orphan.tweb")), TWFileIO::SaveSucceeded);
    auto reopened = TWMapsDoc::loadFromFile(path("orphan.tweb"), false, &error);
    ASSERT_NE(reopened, nullptr) << error;
    EXPECT_EQ(reopened->creator(), "ab");
}

// A ustar header for a regular file of `size` bytes whose data may be missing.
QByteArray ustarHeader(const QString &name, qint64 size)
{
    return PackageWriter::header(name, '0', size, 0);
}

TEST_F(ContentsStreamTest, HostilePackagesAreRefusedCleanly)
{
    // A Contents.xml of several megabytes spans many gzip members.
    auto large = documentWithMaps(1);
    // 40,000 keywords make a Contents.xml large enough for the package to hold more than one gzip
    // member.
    for (int i = 0; i < 40000; ++i)
        large->insertObjectInKeywordsAtIndex({{"keyword", QString("keyword %1").arg(i)}}, i);
    ASSERT_EQ(large->saveToFile(path("large.tweb")), TWFileIO::SaveSucceeded);
    QFile file(path("large.tweb"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray damaged = file.readAll();
    ASSERT_GT(damaged.size(), 4096);
    // A broken member header is noticed at once.
    const qsizetype member = damaged.indexOf("\x1f\x8b\x08", damaged.size() / 2);
    ASSERT_GT(member, 0);
    damaged[member + 1] = 'x';

    // The header claims 3 GiB, but only "<TWMapsDoc>" follows, packed as one member.
    QByteArray claims3GiB = ustarHeader(TWMapsDoc::ContentsPath, qint64(3) << 30);
    claims3GiB += "<TWMapsDoc>";
    claims3GiB = ParallelGzipWriter::compressMember(claims3GiB.constData(), claims3GiB.size(), 6);
    // The version entry is padded to 512 bytes, and 1024 zero bytes end the archive; there is no
    // Contents.xml entry.
    const QByteArray plain =
        ustarHeader("Thinkweb/fileVersion.txt", 3) + "4.1" + QByteArray(509 + 1024, '\0');
    struct Case
    {
        const char *what;
        QByteArray package; // empty: made from contents
        QByteArray contents;
        int error;
        const char *log;
    };
    const Case cases[] = {
        {"a damaged gzip member", damaged, {}, TWFileIO::LoadNoEntries, "Cannot unpack"},
        {"a size far beyond the data", claims3GiB, {}, TWFileIO::LoadNoEntries, "Cannot unpack"},
        {"no contents", plain, {}, TWFileIO::LoadRefused, "no contents found"},
        {"not UTF-8",
         {},
         "<TWMapsDoc><creator>\xff</creator></TWMapsDoc>",
         TWFileIO::LoadRefused,
         "its contents are not UTF-8"},
        {"malformed after a map",
         {},
         "<TWMapsDoc><maps>" + mapElement("M", 2) + "</maps><open></TWMapsDoc>",
         TWFileIO::LoadRefused,
         "Error loading document"},
        {"trailing junk",
         {},
         "<TWMapsDoc/><junk/>",
         TWFileIO::LoadRefused,
         "Error loading document"},
        {"another root",
         {},
         "<TWMap/>",
         TWFileIO::LoadRefused,
         "Error loading document the root element is <TWMap>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile out(path("hostile.tweb"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.package);
        out.close();
        // An empty package in the table means "made from contents"; writePackage then replaces the
        // empty file just written.
        if (c.package.isEmpty()) {
            ASSERT_TRUE(writePackage(path("hostile.tweb"), c.contents));
        }
        // Damage to the archive gives LoadNoEntries with "Cannot unpack"; a readable archive whose
        // contents fail gives LoadRefused with its own reason.
        WarningCapture warnings;
        int error = -1;
        EXPECT_EQ(TWMapsDoc::loadFromFile(path("hostile.tweb"), false, &error), nullptr);
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(warnings.lines().join('\n').contains(c.log))
            << warnings.lines().join('\n').toStdString();
    }

    // A streamed entry is bounded by its own limit, refused from its header.
    PackageArchive::Limits limits;
    limits.maxStreamedEntrySize = 1000;
    QBuffer buffer;
    // The buffer holds the version-only archive as one member, followed by an empty member.
    buffer.setData(ParallelGzipWriter::compressMember(plain.constData(), plain.size(), 1) +
                   ParallelGzipWriter::compressMember("", 0, 1));
    buffer.open(QIODevice::ReadOnly);
    PackageReader reader(buffer, limits);
    ASSERT_TRUE(reader.open() && reader.nextEntry());
    char bytes[8];
    // With a bound of 1000, the 3-byte entry "4.1" reads whole.
    EXPECT_EQ(reader.readData(bytes, 8), 3);
    // With a bound of 2, the same entry is refused: the read returns -1 and the status becomes
    // Refused.
    limits.maxStreamedEntrySize = 2;
    buffer.seek(0);
    PackageReader bounded(buffer, limits);
    ASSERT_TRUE(bounded.open() && bounded.nextEntry());
    EXPECT_EQ(bounded.readData(bytes, 8), -1);
    EXPECT_EQ(bounded.status(), PackageArchive::ReadStatus::Refused);
}

// Reads a whole text through the pull reader in chunks of `chunk` bytes,
// expanding every child of the root; the reader's error, empty when it read.
QString readInChunks(const QByteArray &text, qint64 chunk)
{
    qint64 at = 0;
    // Each call hands over at most chunk bytes, so a chunk may end anywhere inside a tag. The call
    // returns 0 once the text is used up.
    ContentsXMLReader reader([&](char *data, qint64 max) {
        const qint64 n = std::min({max, chunk, qint64(text.size()) - at});
        std::memcpy(data, text.constData() + at, size_t(n));
        at += n;
        return n;
    });
    // Each child of the root is expanded, and the rest is then read to the end, so problems after
    // the root are found too.
    if (reader.readRootElement() && reader.enterElement())
        while (reader.nextChildElement())
            reader.expandElement();
    reader.readToEnd();
    return reader.hasError() ? reader.errorString() : QString();
}

TEST(ContentsXMLReader, TextThatWouldCostTheParserDearIsRefusedFirst)
{
    // Text outside the root is bounded by maxBytesOutsideRoot, and a tag's attributes by
    // maxAttributes.
    const qint64 outside = ContentsXMLReader::maxBytesOutsideRoot;
    const QByteArray attributes = [] {
        QByteArray a;
        for (int i = 0; i < ContentsXMLReader::maxAttributes; ++i)
            a += " a" + QByteArray::number(i) + "='" + QByteArray::number(i) + "'";
        return a;
    }();
    // The extra attribute's value is ">", so a quoted angle bracket must not be taken for the end
    // of the tag.
    const QByteArray oneMore = attributes + " z='>'";
    struct Case
    {
        const char *what;
        QByteArray text;
        const char *refusal; // null: reads
    };
    // Blanks before or after the root, or a comment after it, exactly at the bound are refused,
    // while blanks inside the root at twice the bound read. The limit on attributes also holds for
    // the root and for tags that come out of an entity.
    const Case cases[] = {
        {"blanks after the root", "<TWMapsDoc/>" + QByteArray(outside, ' '), "outside the root"},
        {"blanks before the root", QByteArray(outside, '\n') + "<TWMapsDoc/>", "outside the root"},
        {"a comment after the root",
         "<TWMapsDoc></TWMapsDoc><!--" + QByteArray(outside, '-').replace("--", "- ") + "-->",
         "outside the root"},
        {"an element with one attribute too many", "<TWMapsDoc><x" + oneMore + "/></TWMapsDoc>",
         "more than 256 attributes"},
        {"a root with one attribute too many", "<TWMapsDoc" + oneMore + "></TWMapsDoc>",
         "more than 256 attributes"},
        {"an entity whose tag has too many attributes",
         "<!DOCTYPE TWMapsDoc [<!ENTITY e \"<x" + QByteArray(oneMore).replace('\'', "&#39;") +
             "/>\">]><TWMapsDoc>&e;</TWMapsDoc>",
         "more than 256 attributes"},
        // What reads: blank space and text inside the root however large, as
        // many attributes as the bound, and markup whose quotes, brackets and
        // angle brackets must not be taken for tags.
        {"blanks inside the root",
         "<TWMapsDoc>" + QByteArray(2 * outside, ' ') + "<a>" + QByteArray(2 * outside, ' ') +
             "</a></TWMapsDoc>",
         nullptr},
        {"blanks after a root whose children close themselves",
         "<TWMapsDoc><a b = '1'\n/><c d=\"/\" /></TWMapsDoc>" + QByteArray(outside, ' '),
         "outside the root"},
        {"as many attributes as allowed", "<TWMapsDoc><x" + attributes + "/></TWMapsDoc>", nullptr},
        {"markup that looks like tags",
         "<?xml version=\"1.0\"?>\n<!-- don't <x a='1'> -->\n"
         "<!DOCTYPE TWMapsDoc [\n  <!-- ] ' \" > -->\n  <?pi ] ?>\n"
         "  <!ENTITY e \"a > ] b\">\n]>\n"
         "<TWMapsDoc><a x=\"/>\" y='>'>&e;<![CDATA[</TWMapsDoc> <b c='1'>]]></a>"
         "<b/><!-- </TWMapsDoc> --><?pi </TWMapsDoc> ?></TWMapsDoc>\n<!-- end -->\n",
         nullptr},
    };
    for (const Case &c : cases) {
        // Each text is read in 1 MiB chunks and again in 3-byte chunks, so a refusal must not
        // depend on where a chunk ends.
        for (const qint64 chunk : {qint64(1) << 20, qint64(3)}) {
            if (chunk == 3 && c.text.size() > (1 << 16))
                continue; // byte by byte only where it is quick
            SCOPED_TRACE(testing::Message() << c.what << " in chunks of " << chunk);
            const QString error = readInChunks(c.text, chunk);
            if (c.refusal) {
                EXPECT_TRUE(error.contains(c.refusal)) << error.toStdString();
            } else {
                EXPECT_EQ(error, QString());
            }
        }
    }
}

TEST_F(ContentsStreamTest, HostileTextIsRefusedWithErrorTwo)
{
    // A hundred thousand attributes, or blank space after the root far beyond
    // any document's, are refused at once, with error 2.
    QByteArray many = "<TWMapsDoc><x";
    for (int i = 0; i < 100000; ++i)
        many += " a" + QByteArray::number(i) + "='1'";
    many += "/></TWMapsDoc>";
    // 4 << 20 is 4 MiB of blanks after the root.
    const QByteArray blanks = "<TWMapsDoc/>" + QByteArray(4 << 20, ' ');
    // Both texts are refused with LoadRefused, and the warning names the cause.
    for (const auto &[text, refusal] :
         {std::pair(many, "attributes"), std::pair(blanks, "outside the root element")}) {
        SCOPED_TRACE(refusal);
        ASSERT_TRUE(writePackage(path("hostile.tweb"), text));
        WarningCapture warnings;
        int error = -1;
        EXPECT_EQ(TWMapsDoc::loadFromFile(path("hostile.tweb"), false, &error), nullptr);
        EXPECT_EQ(error, TWFileIO::LoadRefused);
        EXPECT_TRUE(warnings.lines().join('\n').contains(refusal));
    }
}

TEST_F(ContentsStreamTest, DamagedGzipTrailersAreNoticed)
{
    // A package of three members: the entries cut in two, then the end of
    // the archive on its own, which only a reader that reads on past the
    // archive's end checks.
    const QByteArray contents =
        "<TWMapsDoc><creator>" + QByteArray(5000, 'c') + "</creator></TWMapsDoc>";
    // The contents entry's header and data are padded with zeros to a multiple of 512 bytes.
    QByteArray tar = ustarHeader(TWMapsDoc::ContentsPath, contents.size()) + contents;
    tar += QByteArray((512 - tar.size() % 512) % 512, '\0');
    // The 3 bytes of "4.1" plus 509 zeros fill one 512-byte block.
    tar += ustarHeader("Thinkweb/fileVersion.txt", 3) + "4.1" + QByteArray(509, '\0');
    const qsizetype half = tar.size() / 2;
    const QByteArray first = ParallelGzipWriter::compressMember(tar.constData(), half, 6);
    const QByteArray second =
        ParallelGzipWriter::compressMember(tar.constData() + half, tar.size() - half, 6);
    // The last member holds only the 1024 zero bytes that end the archive.
    const QByteArray end = ParallelGzipWriter::compressMember(QByteArray(1024, '\0'), 1024, 6);
    const QByteArray whole = first + second + end;

    // Flips the lowest bit of one byte in a copy of the whole package.
    const auto flipped = [&](qsizetype at) {
        QByteArray damaged = whole;
        damaged[at] = char(damaged[at] ^ 0x01);
        return damaged;
    };
    struct Case
    {
        const char *what;
        QByteArray package;
        int error;
    };
    // A gzip member ends with a 4-byte CRC and a 4-byte length. first.size() - 8 is therefore the
    // first byte of the first member's CRC, first.size() + second.size() - 2 lies in the second
    // member's length, and whole.size() - 6 lies in the last member's CRC.
    const Case cases[] = {
        {"whole", whole, TWFileIO::LoadSucceeded},
        {"zeros after the last member", whole + QByteArray(600, '\0'), TWFileIO::LoadSucceeded},
        {"a wrong CRC in the first member", flipped(first.size() - 8), TWFileIO::LoadNoEntries},
        {"a wrong length in the second member", flipped(first.size() + second.size() - 2),
         TWFileIO::LoadNoEntries},
        {"a wrong CRC after the archive's end", flipped(whole.size() - 6), TWFileIO::LoadNoEntries},
        {"a cut last member", whole.chopped(3), TWFileIO::LoadNoEntries},
        {"junk after the last member", whole + "junk", TWFileIO::LoadNoEntries},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile out(path("trailer.tweb"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.package);
        out.close();
        WarningCapture warnings;
        int error = -1;
        const auto document = TWMapsDoc::loadFromFile(path("trailer.tweb"), false, &error);
        EXPECT_EQ(error, c.error);
        // A document comes back only for a good package, and readPackage refuses the same ones, so
        // these checks sit in the archive reader and not only in the load.
        EXPECT_EQ(document != nullptr, c.error == TWFileIO::LoadSucceeded);
        EXPECT_EQ(readPackage(path("trailer.tweb")).has_value(),
                  c.error == TWFileIO::LoadSucceeded);
        if (c.error != TWFileIO::LoadSucceeded) {
            EXPECT_TRUE(warnings.lines().join('\n').contains("Cannot unpack"))
                << warnings.lines().join('\n').toStdString();
        }
    }
}

TEST_F(ContentsStreamTest, PackagesOfManyGzipMembersSuitTheSystemTools)
{
    auto document = documentWithMaps(1);
    // 80,000 keywords make Contents.xml more than 2 MiB, so it spans several members.
    for (int i = 0; i < 80000; ++i)
        document->insertObjectInKeywordsAtIndex({{"keyword", QString("word %1").arg(i)}}, i);
    // The long name is 222 characters, more than the 100 a ustar name field holds; the other name
    // holds a non-ASCII character.
    const QString longName = "Images/" + QString(120, 'n') + "/" + QString(90, 'm') + ".png";
    const QString unicodeName = QString::fromUtf8("Images/Graphic3/M\xc3\xbcller.png");
    const std::shared_ptr<TWMapBranch> &root = document->maps().at(0)->root();
    root->mainGraphic()->setImageFilename(longName);
    root->enclosedTextArea()->setImageFilename(unicodeName);
    // A 3 MiB cached entry under the long name.
    document->setObjectInCachedData(QByteArray(3 << 20, 'p'), longName);
    document->setObjectInCachedData(QByteArray("u"), unicodeName);
    document->xmlDocumentData(); // from here on the children keep their order
    const QString file = path("many.tweb");
    ASSERT_EQ(document->saveToFile(file), TWFileIO::SaveSucceeded);
    EXPECT_EQ(filesBesideSaves(), QStringList{"many.tweb"}); // no spool left behind

    // Our own reader sees every entry, however the members fall.
    const std::optional<PackageData> data = readPackage(file);
    ASSERT_TRUE(data);
    // The archive reader gets back the same contents and the whole large entry.
    EXPECT_EQ(data->value(TWMapsDoc::ContentsPath), document->xmlDocumentData());
    EXPECT_GT(data->value(TWMapsDoc::ContentsPath).size(), 2 << 20);
    EXPECT_EQ(data->value(longName).size(), 3 << 20);

    // Both tools must accept the package: gzip tests every member, and tar lists every entry.
    const std::optional<int> gzip = run("gzip", {"-t", file});
    const std::optional<int> tar = run("tar", {"-tzf", file});
    if (!gzip || !tar)
        NEEDS_INSTALLED("gzip or tar is not installed (scripts/install-deps installs them)");
    EXPECT_EQ(*gzip, 0);
    EXPECT_EQ(*tar, 0);
    QProcess listing;
    // Literal quoting makes tar list the non-ASCII name as it is, so it can be compared.
    listing.start("tar", {"--quoting-style=literal", "-tzf", file});
    listing.waitForFinished(60000);
    const QStringList entries = QString::fromUtf8(listing.readAllStandardOutput()).split('\n');
    for (const QString &name : {longName, unicodeName, TWMapsDoc::ContentsPath,
                                QString("Thinkweb/fileVersion.txt"), QString("Images/")})
        EXPECT_TRUE(entries.contains(name)) << name.toStdString();
}

TEST_F(ContentsStreamTest, AFailedSaveLeavesTheOldFileAndNoSpool)
{
    auto document = documentWithMaps(1);
    // 20,000 keywords make a save far larger than the 8 KiB limit below.
    for (int i = 0; i < 20000; ++i)
        document->insertObjectInKeywordsAtIndex({{"keyword", QString("keyword %1").arg(i)}}, i);
    const QString file = path("kept.tweb");
    ASSERT_TRUE(writePackage(file, "<TWMapsDoc/>"));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray oldBytes = old.readAll();

    // A file size limit (binding even the super-user) fails the spool part-way,
    // as a full disk would.
    const auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const rlimit limit{8 * 1024, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    WarningCapture warnings;
    const int result = document->saveToFile(file);
    // The limit and the signal handler are restored right after the save, before any check writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, handler);

    EXPECT_EQ(result, TWFileIO::SavePackFailed);
    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    // The old package is unchanged, and no spool file is left beside it.
    EXPECT_EQ(after.readAll(), oldBytes);
    EXPECT_EQ(filesBesideSaves(), QStringList{"kept.tweb"});
}

TEST_F(ContentsStreamTest, ARefusedTargetLeavesTheSaveStampAlone)
{
    struct Case
    {
        const char *what;
        QString target;
        int result;
        QString reason; // what the system says, for the alert
    };
    ASSERT_TRUE(QDir(tempDir.path()).mkpath("a folder"));
    // A name of 251 characters plus ".tweb" is 256 characters, one over the usual 255 limit; 250
    // plus 5 is exactly 255 and saves.
    const Case cases[] = {
        {"a folder that does not exist", path("none/x.tweb"), TWFileIO::SaveFolderUnwritable, {}},
        {"a folder", path("a folder"), TWFileIO::SavePackFailed, qt_error_string(EISDIR)},
        {"a file", path("a file.tweb"), TWFileIO::SaveSucceeded, {}},
        {"a name longer than the disk takes",
         path(QString(251, u'n') + ".tweb"),
         TWFileIO::SaveNameTooLong,
         {}},
        {"the longest name the disk takes",
         path(QString(250, u'n') + ".tweb"),
         TWFileIO::SaveSucceeded,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto document = documentWithMaps(1);
        WarningCapture warnings;
        EXPECT_EQ(document->saveToFile(c.target), c.result);
        const bool saved = c.result == TWFileIO::SaveSucceeded;
        // Only a save that succeeds raises the revision to 1 and sets a last save date.
        EXPECT_EQ(document->revisionNumber(), saved ? 1 : 0);
        EXPECT_EQ(document->lastSaveDate().has_value(), saved);
        // The reason shown to the user is the system's own text, here the one for EISDIR, and it
        // stays empty where no system error applies.
        EXPECT_EQ(TWFileIO::lastSaveError(), c.reason);
    }
    // Saving onto the folder neither replaced it nor left anything in it.
    EXPECT_TRUE(QFileInfo(path("a folder")).isDir());
    EXPECT_EQ(
        QDir(path("a folder")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
}

TEST_F(ContentsStreamTest, ATreeTooDeepToOpenAgainIsRefusedBeforeItIsSaved)
{
    struct Case
    {
        int levels; // below the root
        int result;
    };
    // Each level costs two elements; a little over a thousand is what the
    // readers' bound on nesting leaves room for.
    const Case cases[] = {{TWFileIO::MaximumBranchLevels, TWFileIO::SaveSucceeded},
                          {1100, TWFileIO::SaveTooDeep}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.levels);
        auto document = documentWithMaps(1);
        const std::shared_ptr<TWMap> map = document->maps().at(0);
        TWMapBranch *parent = map->root().get();
        // Each new branch is made under the last one and becomes the next parent; the x position
        // follows the level.
        for (int level = 1; level <= c.levels; ++level)
            parent =
                TWMapBranch::createWithGraphic(
                    TWGraphic::createWithBounds(Rect(float(level), 0, 80, 30)), parent, map.get())
                    .get();
        const QString file = path(QString("deep%1.tweb").arg(c.levels));
        ASSERT_TRUE(writePackage(file, "<TWMapsDoc/>"));
        const std::optional<PackageData> before = readPackage(file);
        const int revision = document->revisionNumber();

        ASSERT_EQ(document->saveToFile(file), c.result);
        // Refused before anything was stamped or drawn.
        EXPECT_EQ(document->revisionNumber(), revision + (c.result == TWFileIO::SaveSucceeded));
        int error = -1;
        auto again = TWMapsDoc::loadFromFile(file, false, &error);
        ASSERT_NE(again, nullptr) << error;
        if (c.result != TWFileIO::SaveSucceeded) {
            // Refused: the file is the one that was there.
            EXPECT_EQ(readPackage(file), before);
            EXPECT_EQ(again->countOfMaps(), 0);
            continue;
        }
        ASSERT_EQ(again->countOfMaps(), 1);
        int levels = 0;
        // Counts the levels below the root by following first children to the last branch.
        for (const TWMapBranch *b = again->maps().at(0)->root().get(); !b->children().isEmpty();
             b = b->children().at(0).get())
            ++levels;
        EXPECT_EQ(levels, c.levels);
    }
}

TEST_F(ContentsStreamTest, ValuesTakenFromTheRootDoNotDependOnWhereItHoldsThem)
{
    struct Case
    {
        QByteArray rootChild;
        QByteArray mapChild; // marks the value as not set
        const char *key;
        QVariant expected;
    };
    const Color colour = Color::colorWithCalibratedRed(0.25, 0.5, 0.75, 1);
    // In each case the map's own child is absent or marks the value as unset, so the value has to
    // come from the root's child. Each case is run with the root's child before the maps and after
    // them.
    const Case cases[] = {
        {"<showingLinks>NO</showingLinks>", "<showingLinks>-1</showingLinks>", "showLinkLines",
         false},
        {"<hidePriorities>YES</hidePriorities>", "<hidePriorities>2</hidePriorities>",
         "showPriorities", false},
        {"<showCollapseSign>YES</showCollapseSign>", "", "showCollapseSign", true},
        {"<layoutAssistanceMode>3</layoutAssistanceMode>",
         "<layoutAssistanceMode>-1</layoutAssistanceMode>", "layoutAssistanceMode", 3},
        {"<rainbowSaturation>0.300000</rainbowSaturation>",
         "<rainbowSaturation>-1.000000</rainbowSaturation>", "rainbowSaturation", 0.3f},
        {"<backgroundImageOpacity>0.400000</backgroundImageOpacity>", "", "backgroundImageOpacity",
         0.4f},
        {"<backgroundImageTileMode>2</backgroundImageTileMode>", "", "backgroundImageTileMode", 2},
        {"<backgroundColor>" + colour.freshXMLElement().xmlString() + "</backgroundColor>", "",
         "backgroundColor", QVariant::fromValue(colour)},
    };
    for (const Case &c : cases) {
        for (const bool rootFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.key << (rootFirst ? " before" : " after"));
            const QByteArray maps = "<maps><map><TWMap><identifier>M</identifier>" + c.mapChild +
                                    "</TWMap></map></maps>";
            ASSERT_TRUE(writePackage(path("root.tweb"),
                                     "<TWMapsDoc>" +
                                         (rootFirst ? c.rootChild + maps : maps + c.rootChild) +
                                         "</TWMapsDoc>"));
            int error = -1;
            auto loaded = TWMapsDoc::loadFromFile(path("root.tweb"), false, &error);
            ASSERT_NE(loaded, nullptr) << error;
            ASSERT_EQ(loaded->countOfMaps(), 1);
            // The value the map takes does not depend on where the root holds it.
            EXPECT_EQ(loaded->maps().at(0)->valueForKey(c.key), c.expected);
            // Saved with the value it took, which no longer needs the root's.
            ASSERT_EQ(loaded->saveToFile(path("saved.tweb")), TWFileIO::SaveSucceeded);
            const std::optional<PackageData> saved = readPackage(path("saved.tweb"));
            ASSERT_TRUE(saved);
            std::optional<XMLDocument> contents =
                XMLDocument::parse(saved->value(TWMapsDoc::ContentsPath));
            ASSERT_TRUE(contents);
            // The root's child is taken out of the saved text, and the text is reopened to show
            // that the saved map now carries the value itself.
            XMLElement root = contents->rootElement();
            const QString name = XMLElement::parse(c.rootChild).name();
            root.removeChild(root.elementForName(name));
            ASSERT_TRUE(root.elementForName(name).isNull());
            ASSERT_TRUE(writePackage(path("alone.tweb"), contents->xmlData()));
            auto again = TWMapsDoc::loadFromFile(path("alone.tweb"), false, &error);
            ASSERT_NE(again, nullptr) << error;
            EXPECT_EQ(again->maps().at(0)->valueForKey(c.key), c.expected);
        }
    }
}

TEST_F(ContentsStreamTest, ALinkLineFollowsTheEndsItFindsAcrossSaves)
{
    // The root's shape is graphic 11 and its child's 21 in the file.
    struct Case
    {
        const char *start;
        const char *end;
        bool startFound;
        bool endFound;
    };
    // Every combination of a start and an end that is found or not, where 777 and 776 match no
    // graphic.
    const Case cases[] = {
        {"11", "21", true, true},
        {"11", "777", true, false},
        {"777", "21", false, true},
        {"776", "777", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " to " << c.end);
        const QByteArray contents =
            "<TWMapsDoc><maps><map><TWMap><root>" +
            MapsDocTest::branchElement(1, "<children>" + MapsDocTest::branchElement(2) +
                                              "</children>") +
            "</root><linkLines><linkLine><TWGraphic><class>TWLinkLine</class>"
            "<graphicNumber>90</graphicNumber><startGraphicNumber>" +
            QByteArray(c.start) + "</startGraphicNumber><endGraphicNumber>" + c.end +
            "</endGraphicNumber></TWGraphic></linkLine></linkLines></TWMap></map></maps>"
            "</TWMapsDoc>";
        ASSERT_TRUE(writePackage(path("line0.tweb"), contents));
        // An end that is not found keeps the number from the file.
        long missingStart = QByteArray(c.start).toLong();
        long missingEnd = QByteArray(c.end).toLong();
        // Opened, then saved and opened again twice.
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            int error = -1;
            auto document =
                TWMapsDoc::loadFromFile(path(QString("line%1.tweb").arg(round)), false, &error);
            ASSERT_NE(document, nullptr) << error;
            const std::shared_ptr<TWMap> map = document->maps().at(0);
            ASSERT_EQ(map->countOfLinkLines(), 1);
            const std::shared_ptr<TWLinkLine> line = map->linkLines().at(0);
            const std::shared_ptr<TWMapBranch> &root = map->root();
            ASSERT_EQ(root->countOfChildren(), 1);
            const std::shared_ptr<TWGraphic> &startShape = root->mainGraphic();
            const std::shared_ptr<TWGraphic> &endShape = root->children().at(0)->mainGraphic();
            // A found end points at the shape itself and takes that shape's number; a found start
            // also ties the line to the root branch.
            if (c.startFound) {
                EXPECT_EQ(line->startGraphic(), startShape);
                EXPECT_EQ(line->startGraphicNumber(), startShape->graphicNumber());
                EXPECT_EQ(line->branch(), root.get());
            } else {
                EXPECT_EQ(line->startGraphic(), nullptr);
                EXPECT_EQ(line->startGraphicNumber(), missingStart);
            }
            if (c.endFound) {
                EXPECT_EQ(line->endGraphic(), endShape);
                EXPECT_EQ(line->endGraphicNumber(), endShape->graphicNumber());
            } else {
                EXPECT_EQ(line->endGraphic(), nullptr);
                EXPECT_EQ(line->endGraphicNumber(), missingEnd);
            }
            ASSERT_EQ(document->saveToFile(path(QString("line%1.tweb").arg(round + 1))),
                      TWFileIO::SaveSucceeded);
        }
    }
}

TEST_F(ContentsStreamTest, ABranchWhoseShapeOrLabelCannotBeReadIsKeptWithItsSubtree)
{
    const auto graphic = [](const char *className, int number) {
        return "<TWGraphic><class>" + QByteArray(className) + "</class><graphicNumber>" +
               QByteArray::number(number) + "</graphicNumber></TWGraphic>";
    };
    // The shape is missing, or has an unknown class, or the label has the wrong class. Each logs
    // its own line once.
    struct Case
    {
        QByteArray mainGraphic;
        QByteArray textArea;
        const char *log;
    };
    const Case cases[] = {
        {"<mainGraphic/>", "<enclosedTextArea>" + graphic("TWTextArea", 32) + "</enclosedTextArea>",
         "Could not find class named (null) - aborting load of graphic!"},
        {"<mainGraphic>" + graphic("TWNoSuchShape", 31) + "</mainGraphic>",
         "<enclosedTextArea>" + graphic("TWTextArea", 32) + "</enclosedTextArea>",
         "Could not find class named TWNoSuchShape - aborting load of graphic!"},
        {"<mainGraphic>" + graphic("TWRectangle", 31) + "</mainGraphic>",
         "<enclosedTextArea>" + graphic("TWRectangle", 32) + "</enclosedTextArea>",
         "The label of a branch is a TWRectangle - replaced by an empty one"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log);
        // The second of three children, with a child of its own.
        const QByteArray unreadable = "<TWMapBranch>" + c.mainGraphic + c.textArea +
                                      "<branchNumber>3</branchNumber><children>" +
                                      MapsDocTest::branchElement(4) + "</children></TWMapBranch>";
        const QByteArray tree = MapsDocTest::branchElement(
            1, "<children>" + MapsDocTest::branchElement(2) + unreadable +
                   MapsDocTest::branchElement(5) + "</children>");
        ASSERT_TRUE(writePackage(path("shape.tweb"), "<TWMapsDoc><maps><map><TWMap><root>" + tree +
                                                         "</root></TWMap></map></maps>"
                                                         "</TWMapsDoc>"));
        for (const char *file : {"shape.tweb", "again.tweb"}) {
            SCOPED_TRACE(file);
            WarningCapture warnings;
            int error = -1;
            auto document = TWMapsDoc::loadFromFile(path(file), false, &error);
            ASSERT_NE(document, nullptr) << error;
            // The branch numbers must run 1 to 5 in order, so the damaged branch and its subtree
            // keep their place.
            document->processFlags();
            const std::shared_ptr<TWMap> map = document->maps().at(0);
            QList<int> numbers;
            for (const auto &branch : map->allBranches())
                numbers.append(branch->branchNumber());
            EXPECT_EQ(numbers, QList<int>({1, 2, 3, 4, 5}));
            // Said once when the shape or label is replaced; the file saved
            // then reads cleanly.
            const bool first = std::string_view(file) == "shape.tweb";
            EXPECT_EQ(warnings.lines().count(c.log), first ? 1 : 0);
            if (!first) {
                for (const char *unread :
                     {"Could not find class named", "No Main graphic", "No text area", "Rebuilt"})
                    EXPECT_FALSE(warnings.containsPrefix(unread)) << unread;
            }
            // The load warns but shows no alert to the user.
            EXPECT_TRUE(alerts.alerts().isEmpty());
            ASSERT_EQ(document->saveToFile(path("again.tweb")), TWFileIO::SaveSucceeded);
        }
    }
}

// A million entries take a while to pass over, so this runs on its own.
TEST(LargePackage, MoreEntriesThanTheBoundSaySo)
{
    QTemporaryDir dir;
    // More entries than the bound: one member of folder headers, repeated,
    // so the package stays small.
    QByteArray headers;
    // Folder headers are repeated up to 1 MiB, 2048 headers of 512 bytes, so one member holds 2048
    // entries.
    while (headers.size() < (1 << 20))
        headers += PackageWriter::header("Images/", '5', 0, 0);
    const QByteArray member = ParallelGzipWriter::compressMember(headers, headers.size(), 6);
    // With the bound of 1,048,576 that the message names, this is 513 members and 1,050,624
    // entries, 2048 over the bound.
    const qint64 members = PackageArchive::Limits().maxEntries / 2048 + 1;
    QFile out(dir.filePath("entries.tweb"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    for (qint64 i = 0; i < members; ++i)
        out.write(member);
    // The last member ends the archive with its 1024 zero bytes.
    out.write(ParallelGzipWriter::compressMember(QByteArray(1024, '\0'), 1024, 6));
    out.close();
    WarningCapture warnings;
    int error = -1;
    EXPECT_EQ(TWMapsDoc::loadFromFile(dir.filePath("entries.tweb"), false, &error), nullptr);
    EXPECT_EQ(error, TWFileIO::LoadTooManyEntries);
    const QString message = TWFileIO::loadErrorMessage(TWFileIO::LoadTooManyEntries);
    // The message names the bound and differs from the message for a package that is too large.
    EXPECT_TRUE(message.contains("1,048,576")) << message.toStdString();
    EXPECT_NE(message, TWFileIO::loadErrorMessage(TWFileIO::LoadTooLarge));
    EXPECT_TRUE(warnings.lines().join('\n').contains(message));
}

TEST(StartTagCounter, CountsAndChecksInChunksOfAnySize)
{
    // This counts 4: "<TWMapBranch>", "<TWMapBranch/>", the tag with a line break before its
    // attribute, and the last one. "<TWMapBranches/>" continues the name and is not counted, and
    // the end tag is not a start tag.
    const QByteArray counted = "<TWMapBranch>a<TWMapBranch/><TWMapBranch\n x='1'>"
                               "<TWMapBranches/></TWMapBranch><TWMapBranch>";
    const QByteArray text = "\xc3\xa9\xf0\x9f\x8c\xb3" + counted + "\xe2\x82\xac";
    struct Case
    {
        QByteArray text;
        qint64 count;
        bool utf8;
    };
    const Case cases[] = {
        {text, 4, true},
        {text + "<TWMapBranch", 4, true}, // no end of name seen
        {text + "\xe2\x82", 4, true},     // cut short inside a character: the parser tells
        {text + "\xed\xa0", 4, false},    // begins what no character is
        {"\x80" + text, 4, false},
        {text.left(2) + "\xc0\xaf" + text.mid(2), 4, false}, // overlong
    };
    for (const Case &c : cases) {
        // Chunks of 1 to 17 bytes split the tags and the multibyte characters at every place.
        for (int chunk = 1; chunk <= 17; ++chunk) {
            SCOPED_TRACE(testing::Message() << c.text.toStdString() << " in chunks of " << chunk);
            StartTagCounter counter("TWMapBranch");
            for (qsizetype at = 0; at < c.text.size(); at += chunk)
                counter.feed(c.text.constData() + at,
                             std::min<qsizetype>(chunk, c.text.size() - at));
            counter.finish();
            EXPECT_EQ(counter.count(), c.count);
            EXPECT_EQ(counter.isValidUtf8(), c.utf8);
            // size is the total number of bytes fed, whether or not they are valid.
            EXPECT_EQ(counter.size(), c.text.size());
        }
    }
}

// A plain tar whose Contents.xml is beyond 2 GiB, made up while it is read:
// blanks with a start tag at a few places. Nothing is compressed or parsed.
class LargeContentsDevice : public QIODevice
{
public:
    // 17 << 27 is 2,281,701,376, so the contents are 2,281,701,381 bytes.
    static constexpr qint64 contentsSize = (qint64(17) << 27) + 5; // 2.125 GiB
    // The total is the 512-byte header, the contents rounded up to whole 512-byte blocks, and 1024
    // zero bytes to end the archive.
    LargeContentsDevice()
        : m_header(PackageWriter::header(TWMapsDoc::ContentsPath, '0', contentsSize, 0)),
          m_total(512 + (contentsSize + 511) / 512 * 512 + 1024)
    {
        open(ReadOnly | Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_total; }
    // Offsets within the contents: the start; 2^31 - 6, so the 13-byte tag crosses the 2 GiB mark;
    // and contentsSize - 14, which ends one blank before the end of the contents.
    static QList<qint64> tags() { return {0, (qint64(1) << 31) - 6, contentsSize - 14}; }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        static const QByteArray tag = "<TWMapBranch>";
        // Every read starts as blanks. The header bytes are then placed over the first 512, zeros
        // over everything after the contents, and tag bytes wherever they fall in this range, each
        // moved 512 bytes on by the header.
        const qint64 start = pos(), n = std::min(max, m_total - start);
        std::memset(data, ' ', size_t(n));
        for (qint64 i = start; i < std::min<qint64>(512, start + n); ++i)
            data[i - start] = m_header[i];
        for (qint64 i = std::max<qint64>(start, 512 + contentsSize); i < start + n; ++i)
            data[i - start] = '\0';
        for (const qint64 at : tags())
            for (qint64 i = 0; i < tag.size(); ++i)
                if (512 + at + i >= start && 512 + at + i < start + n)
                    data[512 + at + i - start] = tag[i];
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_header;
    qint64 m_total;
};

TEST(LargeContents, BeyondTwoGibibytesStreamsAndCounts)
{
    // Sizes a tar header holds only in a pax record come back whole.
    for (const qint64 size : {qint64(3) << 30, (qint64(9) << 30) + 1}) {
        QBuffer buffer;
        buffer.setData(PackageWriter::header(TWMapsDoc::ContentsPath, '0', size, 0));
        buffer.open(QIODevice::ReadOnly);
        PackageReader reader(buffer);
        ASSERT_TRUE(reader.open() && reader.nextEntry());
        EXPECT_EQ(reader.entrySize(), size);
    }

    LargeContentsDevice device;
    PackageReader package(device);
    ASSERT_TRUE(package.open() && package.nextEntry());
    EXPECT_EQ(package.entrySize(), LargeContentsDevice::contentsSize);
    StartTagCounter counter("TWMapBranch");
    // The contents are read in 1 MiB chunks and never held whole.
    std::vector<char> chunk(std::size_t(1) << 20);
    qint64 n;
    while ((n = package.readData(chunk.data(), qint64(chunk.size()))) > 0)
        counter.feed(chunk.data(), n);
    counter.finish();
    // The end of the entry shows as 0, not as an error; the counter saw every byte, the three
    // tags, and nothing but valid UTF-8.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(counter.size(), LargeContentsDevice::contentsSize);
    EXPECT_EQ(counter.count(), LargeContentsDevice::tags().size());
    EXPECT_TRUE(counter.isValidUtf8());
}

} // namespace
