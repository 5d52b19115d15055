/*
 * Tests the document package format: a gzip-compressed tar that TWFileIO saves and loads, with
 * PackageArchive doing the archive work underneath. Results are checked against the system's tar
 * and against archives built in memory with libarchive, whose names and entry types the tests
 * choose freely. Other tests put saves under a file size limit and check that the old file stays
 * as it was. On the reading side, the tests feed in inputs that hold no files and broken gzip
 * streams, and they check unsafe entry paths, size and count limits, and an entry of over a
 * gibibyte served by a device that makes up its bytes on the fly.
 */
#include "model/TWFileIO.h"
#include "model/PackageArchive.h"
#include "platform/RecordingAlerts.h"
#include "FileSizeLimit.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <clocale>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Picture-like bytes: deterministic and as incompressible as PNG data.
QByteArray pictureBytes(qsizetype size, quint32 seed)
{
    // Rounds up to whole 32-bit words and then cuts back to `size`: for a size of 10, three words
    // (12 bytes) are generated and 10 are kept. The same seed always gives the same bytes, so an
    // expectation can rebuild them.
    QList<quint32> words((size + 3) / 4);
    QRandomGenerator(seed).fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), size);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates parent folders first, so nested entry paths such as "source/Images/Graphic3/..." can
    // be written.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // True only when every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Builds archives the way an attacker could: any names, any entry types.
class ArchiveBuilder
{
public:
    // Tar and TarGz write pax-format tar, uncompressed or gzipped; Gzip writes a single gzip
    // stream of one file's data, with no tar header.
    enum Kind { TarGz, Tar, Gzip }; // Gzip: the data of one file, compressed
    explicit ArchiveBuilder(Kind kind = TarGz) : m_archive(archive_write_new())
    {
        // The raw format stores just the data of one entry, which is what makes the Gzip kind a
        // plain gzip file.
        if (kind == Gzip)
            archive_write_set_format_raw(m_archive);
        else
            archive_write_set_format_pax(m_archive);
        if (kind != Tar)
            archive_write_add_filter_gzip(m_archive);
        // Without this, libarchive pads the last block of output, which would add bytes of its own
        // to the archive.
        archive_write_set_bytes_in_last_block(m_archive, 1);
        // Output goes through `append` into `m_bytes`, which is passed as the callback's context.
        archive_write_open(m_archive, &m_bytes, nullptr, append, nullptr);
    }
    // Freeing also closes the archive if `finish` was never called.
    ~ArchiveBuilder() { archive_write_free(m_archive); }

    ArchiveBuilder &file(const char *name, const QByteArray &bytes)
    {
        // The header declares the size first, and the data written must then match it exactly.
        entry(name, AE_IFREG, bytes.size());
        EXPECT_EQ(archive_write_data(m_archive, bytes.constData(), size_t(bytes.size())),
                  bytes.size());
        return *this;
    }
    // Any entry, a link when a target is given; a header only, no data.
    ArchiveBuilder &entry(const char *name, mode_t type, qint64 size = 0,
                          const char *symlink = nullptr, const char *hardlink = nullptr)
    {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, name);
        // The file type is set freely, so the archive can hold links, FIFOs and devices alongside
        // ordinary files.
        archive_entry_set_filetype(e, type);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, size);
        archive_entry_set_symlink(e, symlink);
        archive_entry_set_hardlink(e, hardlink);
        // Character and block devices get a device number so that their headers are complete.
        if (type == AE_IFCHR || type == AE_IFBLK)
            archive_entry_set_rdev(e, 0x0103);
        // A header that libarchive refuses fails the test, naming the entry.
        EXPECT_EQ(archive_write_header(m_archive, e), ARCHIVE_OK) << name;
        archive_entry_free(e);
        return *this;
    }
    QByteArray finish()
    {
        // Closing writes the gzip trailer and the tar end blocks; `m_bytes` is incomplete until
        // then.
        archive_write_close(m_archive);
        return m_bytes;
    }

private:
    // Reports the whole length as written, so libarchive never sees a short write.
    static la_ssize_t append(archive *, void *context, const void *buffer, size_t length)
    {
        static_cast<QByteArray *>(context)->append(static_cast<const char *>(buffer),
                                                   qsizetype(length));
        return la_ssize_t(length);
    }
    archive *m_archive;
    QByteArray m_bytes;
};

QByteArray gzipped(const QByteArray &bytes)
{
    // Goes through the Gzip kind, so the result is a standard gzip file of `bytes` with no tar
    // inside.
    return ArchiveBuilder(ArchiveBuilder::Gzip).file("data", bytes).finish();
}

// A ustar header for a regular file of `size` bytes whose data is not written.
QByteArray ustarHeader(const QByteArray &name, qint64 size)
{
    // Fields sit at the standard ustar offsets: name at 0, mode at 100, owner and group ids at 108
    // and 116, size at 124, time at 136, checksum at 148, type at 156, and magic at 257.
    QByteArray h(512, '\0');
    const auto put = [&](int at, const QByteArray &field) { h.replace(at, field.size(), field); };
    put(0, name);
    put(100, "0000644");
    put(108, "0000000");
    put(116, "0000000");
    // Size as 11 octal digits: 3 << 30 is 3 × 8^10, written "30000000000"; (1 << 30) + 1 is
    // written "10000000001".
    put(124, QByteArray::number(size, 8).rightJustified(11, '0'));
    put(136, "00000000000");
    // The checksum is summed with its own field filled with eight spaces, as the format requires.
    put(148, "        ");
    put(156, "0");
    put(257, QByteArray("ustar", 6) + "00"); // magic "ustar\0", version "00"
    // Summed as unsigned bytes over all 512 bytes of the header.
    int sum = 0;
    for (char c : h)
        sum += uchar(c);
    // Six octal digits followed by a NUL; the eighth byte keeps the space from before.
    put(148, QByteArray::number(sum, 8).rightJustified(6, '0') + '\0');
    return h;
}

// Runs the system's tar; its output, or nullopt when it fails.
std::optional<QByteArray> tar(const QStringList &arguments, const QString &directory = {})
{
    // The working directory decides where relative names are read from or extracted to.
    QProcess tar;
    tar.setWorkingDirectory(directory);
    tar.start("tar", arguments);
    // A timeout after 60 seconds, a crash or a nonzero exit code all count as failure.
    if (!tar.waitForFinished(60000) || tar.exitStatus() != QProcess::NormalExit ||
        tar.exitCode() != 0)
        return std::nullopt;
    return tar.readAllStandardOutput();
}

QStringList tarListing(const QString &archive)
{
    // Literal quoting keeps names such as "Müller photo.png" as they are; a failed run gives the
    // single line "failed", which matches no expected listing.
    return QString::fromUtf8(tar({"--quoting-style=literal", "-tzf", archive}).value_or("failed"))
        .split('\n', Qt::SkipEmptyParts);
}

// Records log lines while it lives.
struct LogRecorder
{
    // Clears lines left from an earlier recorder, so counts cover only this one's lifetime.
    LogRecorder()
    {
        lines().clear();
        // The handler has to be a plain function pointer, so it cannot capture `this`; lines go to
        // a static list instead.
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &line) { lines() << line; });
    }
    // Puts back whichever handler was installed before.
    ~LogRecorder() { qInstallMessageHandler(previous); }
    static QStringList &lines()
    {
        static QStringList recorded;
        return recorded;
    }
    // Counts recorded lines that contain `text` anywhere.
    int count(const QString &text) const { return int(lines().filter(text).size()); }
    QtMessageHandler previous;
};

// The title is not ASCII, so a round trip that changed the UTF-8 bytes would show up.
const QString contentsXml =
    QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TWMapsDoc>\n    "
                   "<title>Grüße</title>\n</TWMapsDoc>\n");

// A save dictionary as a maps document gives it: texts for the XML and the
// version, data for pictures, previews and sounds.
QVariantMap documentSaveDictionary()
{
    // Paths include a space and a non-ASCII letter. The all-zero TIFF compresses well, and the
    // other pictures barely compress at all.
    return {
        {"Thinkweb/Contents.xml", contentsXml},
        {"Thinkweb/fileVersion.txt", QStringLiteral("4.1")},
        {"Images/MapPreviews/5C3A5D2E-1F0B-4C7E-9A58-0D0C8E7B5A11.png", pictureBytes(40000, 1)},
        {"Images/Graphic3/Müller photo.png", pictureBytes(70000, 2)},
        {"Images/Branch12/Graphic4/ExtractedImage.tiff", QByteArray(5000, '\0')},
        {"Images/DocumentBackground2/ExtractedImage.pdf", pictureBytes(3000, 3)},
        {"Sounds/Branch7/bell.aiff", pictureBytes(9000, 4)},
    };
}

// Converts entries the same way a load returns them: text as UTF-8 bytes, anything else as its
// bytes. This gives the expected value for comparisons.
PackageData asPackageData(const QVariantMap &saveDictionary)
{
    PackageData data;
    for (auto it = saveDictionary.cbegin(); it != saveDictionary.cend(); ++it)
        data.insert(it.key(), it.value().typeId() == QMetaType::QString
                                  ? it.value().toString().toUtf8()
                                  : it.value().toByteArray());
    return data;
}

class TWFileIOTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Loads through the document's callback; `loaded` keeps what it was given.
    int load(const QString &file, bool accept = true)
    {
        // Cleared first, so after a load that never calls back, `loaded` is empty.
        loaded.reset();
        return TWFileIO::loadPackageFromFile(file, [&](const PackageData &data) {
            // The callback must run at most once per load.
            EXPECT_FALSE(loaded) << "built twice";
            loaded = data;
            // Returning false makes the load report LoadRefused.
            return accept;
        });
    }
    QTemporaryDir m_dir;
    std::optional<PackageData> loaded;
};

TEST_F(TWFileIOTest, SavedPackageIsAStandardTarGzThatLoadsBackEqual)
{
    QVariantMap saveDictionary = documentSaveDictionary();
    // An integer is neither text nor data: it is logged and left out, and the save still succeeds.
    saveDictionary.insert("Images/Graphic9/odd.png", QVariant(42)); // neither data nor text
    const QString file = path("Doc.tweb");
    LogRecorder log;
    ASSERT_EQ(TWFileIO::savePackage(saveDictionary, file), TWFileIO::SaveSucceeded);
    EXPECT_EQ(log.count("Cannot save file data of class: int"), 1);

    // Each file's parent folders get their own entries, and the listing comes out sorted, with no
    // entry for the integer value.
    EXPECT_EQ(
        tarListing(file),
        QStringList({"Images/", "Images/Branch12/", "Images/Branch12/Graphic4/",
                     "Images/Branch12/Graphic4/ExtractedImage.tiff", "Images/DocumentBackground2/",
                     "Images/DocumentBackground2/ExtractedImage.pdf", "Images/Graphic3/",
                     "Images/Graphic3/Müller photo.png", "Images/MapPreviews/",
                     "Images/MapPreviews/5C3A5D2E-1F0B-4C7E-9A58-0D0C8E7B5A11.png", "Sounds/",
                     "Sounds/Branch7/", "Sounds/Branch7/bell.aiff", "Thinkweb/",
                     "Thinkweb/Contents.xml", "Thinkweb/fileVersion.txt"}));
    // Another tar extracts the bytes that were saved.
    ASSERT_TRUE(tar({"-xzf", file, "Images/Graphic3/Müller photo.png"}, m_dir.path()));
    // The system's tar extracts exactly the bytes that were saved.
    EXPECT_EQ(readAll(path("Images/Graphic3/Müller photo.png")), pictureBytes(70000, 2));

    EXPECT_EQ(load(file), TWFileIO::LoadSucceeded);
    // Loading back gives the dictionary without the integer entry.
    EXPECT_EQ(loaded, asPackageData(documentSaveDictionary()));
    EXPECT_EQ(load(file, false), TWFileIO::LoadRefused);
}

TEST_F(TWFileIOTest, SaveReplacesTheOldDocumentAndSkipsUnsafePaths)
{
    const QString file = path("Doc.tweb");
    ASSERT_EQ(TWFileIO::savePackage(documentSaveDictionary(), file), TWFileIO::SaveSucceeded);
    // A second save to the same file, this time with unsafe paths: two of them must be logged, and
    // the last one is normalised to "Images/Graphic1/pic.png".
    const QVariantMap smaller{{"Thinkweb/Contents.xml", contentsXml},
                              {"../outside.png", pictureBytes(10, 5)},
                              {"/tmp/absolute.png", pictureBytes(10, 6)},
                              {"Images/../../up.png", pictureBytes(10, 7)},
                              {"", pictureBytes(10, 8)},
                              {"./Images//Graphic1/pic.png", pictureBytes(10, 9)}};
    LogRecorder log;
    ASSERT_EQ(TWFileIO::savePackage(smaller, file), TWFileIO::SaveSucceeded);
    EXPECT_EQ(log.count("\"../outside.png\""), 1);
    EXPECT_EQ(log.count("\"/tmp/absolute.png\""), 1);
    // Only folders that hold entries are written, and nothing of the old document is left.
    EXPECT_EQ(tarListing(file),
              QStringList({"Images/", "Images/Graphic1/", "Images/Graphic1/pic.png", "Thinkweb/",
                           "Thinkweb/Contents.xml"}));
    // No temporary file or backup is left beside the saved document.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Doc.tweb"}));
}

TEST_F(TWFileIOTest, FailedSavesLeaveEverythingAsItWas)
{
    const QString file = path("Doc.tweb");
    ASSERT_TRUE(writeFile(file, "old document"));
    // With no dictionary at all, the save fails before the existing file is touched.
    EXPECT_EQ(TWFileIO::savePackage(std::nullopt, file), TWFileIO::SaveNoDictionary);
    EXPECT_EQ(readAll(file), "old document");

    // Writing stops part-way, as on a full disk.
    const QVariantMap oldDictionary{{"Thinkweb/Contents.xml", contentsXml}};
    ASSERT_EQ(TWFileIO::savePackage(oldDictionary, file), TWFileIO::SaveSucceeded);
    const QByteArray oldBytes = readAll(file);
    QVariantMap bigger = documentSaveDictionary();
    // 4 MiB of incompressible data goes well past the 1 MiB size limit, so writing fails partway
    // through.
    bigger.insert("Images/Graphic5/large.png", pictureBytes(4 << 20, 10));
    int code = -1;
    {
        // The limit holds only inside this block, so the checks after it run without it.
        FileSizeLimit limit(1 << 20);
        ASSERT_TRUE(limit.active);
        code = TWFileIO::savePackage(bigger, file);
    }
    EXPECT_EQ(code, TWFileIO::SavePackFailed);
    EXPECT_EQ(readAll(file), oldBytes);
    // The old package still loads as the dictionary it was saved from.
    EXPECT_EQ(TWFileIO::documentDictionaryFromFile(file), asPackageData(oldDictionary));
    // No half-written file is left beside it.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Doc.tweb"}));

    // Cut short in its last bytes only, which wait in the file's buffer: the
    // system says so when they are flushed at the end. The archive holds the
    // time it is written, so its compressed size may differ by a few bytes
    // from the probe's.
    const QVariantMap smaller{{"Thinkweb/Contents.xml", contentsXml},
                              {"Images/Graphic1/pic.png", pictureBytes(100, 9)}};
    // A probe save measures the full package size; the limit is then set 64 bytes below it, so
    // only the final flush fails.
    ASSERT_EQ(TWFileIO::savePackage(smaller, path("probe.tweb")), TWFileIO::SaveSucceeded);
    const qint64 size = QFileInfo(path("probe.tweb")).size();
    ASSERT_TRUE(QFile::remove(path("probe.tweb")));
    {
        FileSizeLimit limit(rlim_t(size - 64));
        ASSERT_TRUE(limit.active);
        code = TWFileIO::savePackage(smaller, file);
    }
    // A failure at flush time is reported as SavePackFailed too.
    EXPECT_EQ(code, TWFileIO::SavePackFailed);
    EXPECT_EQ(readAll(file), oldBytes);
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"Doc.tweb"}));
}

TEST_F(TWFileIOTest, ArchivesOfOtherToolsLoad)
{
    const PackageData files = asPackageData(documentSaveDictionary());
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        ASSERT_TRUE(writeFile(path("source/" + it.key()), it.value()));
    // Plain tar, gzip-compressed tar, and names starting with "./".
    const QStringList folders{"Images", "Sounds", "Thinkweb"};
    // Plain tar and gzipped tar of the same three folders, both made by the system tool.
    ASSERT_TRUE(tar(QStringList{"-cf", path("plain.tweb")} + folders, path("source")));
    ASSERT_TRUE(tar(QStringList{"-czf", path("compressed.tweb")} + folders, path("source")));
    // Archiving "." gives names that start with "./" plus an entry for "./" itself; after
    // normalising, these must load the same.
    ASSERT_TRUE(tar({"-czf", path("dotted.tweb"), "."}, path("source")));
    for (const char *archive : {"plain.tweb", "compressed.tweb", "dotted.tweb"}) {
        EXPECT_EQ(load(path(archive)), TWFileIO::LoadSucceeded) << archive;
        // Folder entries add nothing: each load equals just the files.
        EXPECT_EQ(loaded, files) << archive;
    }
}

TEST_F(TWFileIOTest, FilesThatGiveNoEntriesAreCodeOne)
{
    // A full package, which is cut down below to make the truncated case.
    ASSERT_EQ(TWFileIO::savePackage(documentSaveDictionary(), path("full.tweb")), 0);
    // The pictures total 122,000 incompressible bytes, so keeping 60,000 bytes of the package cuts
    // it partway through.
    const QMap<QString, QByteArray> files{
        {"notes.txt", "<?xml version=\"1.0\"?>\n<plist><dict/></plist>\n"},
        {"empty.tweb", {}},
        {"random.tweb", pictureBytes(100000, 11)},
        {"gzip.tweb", gzipped(pictureBytes(3000, 12))}, // no tar inside
        {"truncated.tweb", readAll(path("full.tweb")).left(60000)}};
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        ASSERT_TRUE(writeFile(path(it.key()), it.value()));
    // An archive holding only folders gives no entries either.
    QDir().mkpath(path("folders/Images/MapPreviews"));
    ASSERT_TRUE(tar({"-czf", path("folders.tweb"), "Images"}, path("folders")));
    // A FIFO has no writer here, so a load that opened it and blocked would hang the test.
    ASSERT_EQ(mkfifo(qPrintable(path("fifo.tweb")), 0600), 0); // must not block

    // "missing.tweb" does not exist and "." is a directory; each input here must give
    // LoadNoEntries, and the callback must never run.
    for (const QString &file :
         files.keys() + QStringList{"folders.tweb", "fifo.tweb", "missing.tweb", "."}) {
        EXPECT_EQ(load(path(file)), TWFileIO::LoadNoEntries) << qPrintable(file);
        EXPECT_FALSE(loaded) << qPrintable(file);
    }
    // Reading something that is not an archive gives nullopt, while an archive that holds only
    // folders gives an empty dictionary.
    EXPECT_EQ(TWFileIO::documentDictionaryFromFile(path("notes.txt")), std::nullopt);
    EXPECT_EQ(TWFileIO::documentDictionaryFromFile(path("folders.tweb")), PackageData());
}

TEST_F(TWFileIOTest, GzDataFromFile)
{
    // Larger than one read and one output step.
    const QByteArray outline = pictureBytes(3 << 20, 13) + QByteArray(2 << 20, 'x');
    // 3 MiB of random bytes followed by 2 MiB of 'x', so decompression takes many read and output
    // steps.
    const QByteArray packed = gzipped(outline);
    ASSERT_TRUE(writeFile(path("outline.gz"), packed));
    EXPECT_EQ(TWFileIO::gzDataFromFile(path("outline.gz")), outline);
    // Members are joined as gunzip joins them; an empty member is empty data.
    ASSERT_TRUE(writeFile(path("two.gz"), gzipped("first,") + gzipped("second")));
    // Two gzip members in a row decompress to their two texts joined.
    EXPECT_EQ(TWFileIO::gzDataFromFile(path("two.gz")), QByteArray("first,second"));
    ASSERT_TRUE(writeFile(path("empty.gz"), gzipped({})));
    // An empty member gives empty data, not nullopt.
    EXPECT_EQ(TWFileIO::gzDataFromFile(path("empty.gz")), QByteArray(""));

    LogRecorder log;
    // Each of these must give nullopt: text that is not gzip, a stream cut in half, a second
    // member missing its last three bytes, bytes after a complete member, and an empty file.
    const QMap<QString, QByteArray> broken{
        {"plain.txt", "not compressed"},
        {"cut.gz", packed.left(packed.size() / 2)},
        {"cut2.gz", gzipped("first,") + gzipped("second").chopped(3)},
        {"garbage.gz", gzipped("data") + "trailing"},
        {"zero.gz", {}}};
    for (auto it = broken.cbegin(); it != broken.cend(); ++it) {
        ASSERT_TRUE(writeFile(path(it.key()), it.value()));
        EXPECT_EQ(TWFileIO::gzDataFromFile(path(it.key())), std::nullopt) << qPrintable(it.key());
    }
    EXPECT_EQ(TWFileIO::gzDataFromFile(path("missing.gz")), std::nullopt);
    // Failures are logged.
    EXPECT_FALSE(log.lines().isEmpty());
}

TEST(TWFileIO, OnlyNewerFileVersionsAlert)
{
    // Only these versions raise the alert. "4.10" counts as newer than "4.1" because the parts
    // compare as numbers, and a trailing newline is accepted.
    const QByteArrayList newer{"4.2", "5.0", "4.10", "4.2\n", "12.0"};
    // None of these alert: "4.1" and older, a single number, three parts, an empty string,
    // non-numbers, and "4.01".
    const QByteArrayList silent{"4.1", "3.9", "4",   "4.1.0", "5",      "5.0.1",
                                "",    ".",   "x.y", "4.01",  "\3775.0"};
    for (const QByteArray &version : newer + silent) {
        RecordingAlerts recorder;
        Alerts::Scope scope(&recorder);
        // One alert is expected exactly when `checkFileVersion` returns true.
        const bool alerts = newer.contains(version);
        // A fresh recorder for each version keeps the alert count per case.
        EXPECT_EQ(TWFileIO::checkFileVersion({{"Thinkweb/fileVersion.txt", version}}), alerts)
            << version.constData();
        ASSERT_EQ(recorder.alerts().size(), alerts ? 1 : 0) << version.constData();
        if (!alerts)
            continue;
        const RecordingAlerts::Alert &alert = recorder.alerts().first();
        EXPECT_EQ(alert.title, "This document has been created in a newer version of Thinkweb");
        EXPECT_EQ(alert.message,
                  "You might experience some errors opening this file because it has been "
                  "created in a newer version of Thinkweb. It is strongly recommended that you "
                  "update your copy of Thinkweb to the latest version.");
        EXPECT_EQ(alert.buttons, QStringList({"OK"}));
    }
    // A package with no version entry does not alert.
    EXPECT_FALSE(TWFileIO::checkFileVersion({{"Thinkweb/Contents.xml", "<TWMapsDoc/>"}}));
}

// ---- hostile archives

std::optional<PackageData> readBytes(const QByteArray &archive,
                                     const PackageArchive::Limits &limits = {})
{
    // Reads from memory through the same entry point that is used for files.
    QBuffer buffer;
    buffer.setData(archive);
    buffer.open(QIODevice::ReadOnly);
    return PackageArchive::read(buffer, limits);
}

TEST(PackageArchive, NormalisedPaths)
{
    using PackageArchive::normalisedPath;
    // "." parts, empty parts and a trailing slash are dropped.
    EXPECT_EQ(normalisedPath("./Images//Graphic1/./a.png"), "Images/Graphic1/a.png");
    EXPECT_EQ(normalisedPath("Images/"), "Images");
    // A name that merely starts with ".." is ordinary.
    EXPECT_EQ(normalisedPath("Images/..hidden"), "Images/..hidden");
    // Empty paths, absolute paths, and any path with a ".." part are refused, even when the ".."
    // would stay inside the package, as in "Images/../Thinkweb/Contents.xml".
    for (const char *unsafe : {"", ".", "./", "/", "/etc/passwd", "//x", "..", "../x", "a/..",
                               "Images/../../x", "Images/../Thinkweb/Contents.xml"})
        EXPECT_EQ(normalisedPath(unsafe), QString()) << unsafe;
    // An embedded NUL is refused as well.
    EXPECT_EQ(normalisedPath(QStringLiteral("a") + QChar(0) + "b"), QString());
}

// A program started without a locale (as from a bare service manager) still
// packs and unpacks names outside ASCII.
TEST(PackageArchive, UnicodeNamesSurviveTheCLocale)
{
    // The current locale is kept so it can be put back.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    const PackageData entries{{QStringLiteral("Images/Graphic3/Müller photo.png"), "png"},
                              {QStringLiteral("Thinkweb/Contents.xml"), "<TWMapsDoc/>"}};
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    // Writing and reading back both run under the C locale.
    const PackageArchive::WriteStatus status = PackageArchive::write(out, entries);
    out.close();
    QBuffer in(&bytes);
    in.open(QIODevice::ReadOnly);
    const std::optional<PackageData> back = PackageArchive::read(in);
    // The locale is put back before any check, so later tests run under the usual locale.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(status, PackageArchive::WriteStatus::Written);
    EXPECT_EQ(back, entries);
}

TEST(PackageArchive, HostileEntriesAreSkippedAndNothingIsWritten)
{
    // The same entries in a gzipped tar and in a plain tar.
    for (const auto kind : {ArchiveBuilder::TarGz, ArchiveBuilder::Tar}) {
        // Unpacked to disk, the entries would land in `work` or in the folder above it.
        QTemporaryDir root;
        // The working directory is `work`, so relative names would land inside it, "../" names in
        // `root`, and the absolute name in `root` too.
        QDir().mkpath(root.filePath("work"));
        const QString previous = QDir::currentPath();
        QDir::setCurrent(root.filePath("work"));
        const QByteArray absolute = root.filePath("absolute.txt").toUtf8();
        // The symbolic link "Images/dir" points at `root`, the folder above `work`.
        const QByteArray up = root.path().toUtf8();
        ASSERT_TRUE(
            writeFile(root.filePath("package.tweb"),
                      ArchiveBuilder(kind)
                          .file("Thinkweb/Contents.xml", "<TWMapsDoc/>")
                          .file("../up.txt", "climb")
                          .file("Images/../../up2.txt", "climb")
                          .file(absolute.constData(), "absolute")
                          .entry("Images/key.png", AE_IFLNK, 0, "/etc/passwd")
                          .entry("Images/dir", AE_IFLNK, 0, up.constData())
                          .file("Images/dir/through.png", "through the link")
                          .entry("Images/hard.png", AE_IFREG, 0, nullptr, "/etc/passwd")
                          .entry("Images/hard2.png", AE_IFREG, 0, nullptr, "Thinkweb/Contents.xml")
                          .entry("Images/fifo", AE_IFIFO)
                          .entry("Images/tty", AE_IFCHR)
                          .entry("Images/disk", AE_IFBLK)
                          .entry("Images/Graphic2/", AE_IFDIR)
                          .file("./Images/Graphic2/ok.png", "picture")
                          .finish()));
        LogRecorder log;
        const auto everything =
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
        const std::optional<PackageData> data =
            TWFileIO::documentDictionaryFromFile(root.filePath("package.tweb"));
        // The working directory is restored before any check.
        QDir::setCurrent(previous);
        ASSERT_TRUE(data);
        // A link's name only ever names bytes in memory, so a file "through" it
        // stays an ordinary entry and nothing is written where the link points.
        EXPECT_EQ(*data, PackageData({{"Thinkweb/Contents.xml", "<TWMapsDoc/>"},
                                      {"Images/dir/through.png", "through the link"},
                                      {"Images/Graphic2/ok.png", "picture"}}));
        // Ten entries skipped: three paths that are not relative, two symbolic links, two hard
        // links, one FIFO and two devices. The directory entry is not counted.
        EXPECT_EQ(log.count("Skipping package entry"), 10);
        EXPECT_EQ(log.count("not a relative path"), 3);
        EXPECT_EQ(log.count("a symbolic link"), 2);
        EXPECT_EQ(log.count("a hard link"), 2);
        EXPECT_EQ(log.count("a FIFO"), 1);
        EXPECT_EQ(log.count("a device"), 2);
        // Nothing was created beside the package or inside `work`.
        EXPECT_EQ(QDir(root.path()).entryList(everything), QStringList({"package.tweb", "work"}));
        EXPECT_TRUE(QDir(root.filePath("work")).isEmpty(everything));
    }
}

TEST(PackageArchive, BombIsRefusedFromItsHeaders)
{
    // Headers that promise more than the caps: refused before anything is
    // inflated, with a code of its own rather than the old-format fallback.
    QTemporaryDir dir;
    const QString file = dir.filePath("bomb.tweb");
    // Headers promising 3 GiB and 5 GiB, with no data after them.
    for (const qint64 size : {qint64(3) << 30, qint64(5) << 30}) {
        // Gzipped so the package looks like a saved one; only a header is inside.
        ASSERT_TRUE(writeFile(file, gzipped(ustarHeader("Images/Graphic1/bomb.tiff", size))));
        LogRecorder log;
        // The size in the header alone decides the refusal, and it is reported as LoadTooLarge.
        EXPECT_EQ(TWFileIO::loadPackageFromFile(file, [](const PackageData &) { return true; }),
                  TWFileIO::LoadTooLarge);
        EXPECT_EQ(log.count("Refusing document package"), 1);
        // The logged line carries the same text as the error message the user gets.
        EXPECT_EQ(log.count("Cannot open document " + file + ": " +
                            TWFileIO::loadErrorMessage(TWFileIO::LoadTooLarge)),
                  1);
    }
    EXPECT_FALSE(TWFileIO::loadErrorMessage(TWFileIO::LoadTooLarge).isEmpty());
    // LoadTooLarge has a message; LoadNoEntries has none.
    EXPECT_TRUE(TWFileIO::loadErrorMessage(TWFileIO::LoadNoEntries).isEmpty());
}

TEST(PackageArchive, LimitsBoundEntriesTotalsAndExpansion)
{
    // Per-entry cap of 1000 bytes and total cap of 2500 bytes.
    PackageArchive::Limits limits;
    limits.maxEntrySize = 1000;
    limits.maxTotalSize = 2500;
    const QByteArray entry(1000, 'p');
    // Two entries of 1000 bytes each: 2000 in total, within both caps.
    EXPECT_TRUE(readBytes(ArchiveBuilder().file("a", entry).file("b", entry).finish(), limits));
    // A single entry of 1001 bytes goes over the per-entry cap.
    EXPECT_FALSE(readBytes(ArchiveBuilder().file("a", entry + "!").finish(), limits));
    // Three entries make 3000 bytes, over the total cap.
    EXPECT_FALSE(readBytes(
        ArchiveBuilder().file("a", entry).file("b", entry).file("c", entry).finish(), limits));
    // The same path twice: the later entry replaces the earlier and only it counts.
    const auto replaced = readBytes(ArchiveBuilder()
                                        .file("a", entry)
                                        .file("b", entry)
                                        .file("a", QByteArray(1000, 'q'))
                                        .finish(),
                                    limits);
    ASSERT_TRUE(replaced);
    // With `a` replaced, the total is 2000, not 3000, so the archive is read.
    EXPECT_EQ(replaced->value("a"), QByteArray(1000, 'q'));

    // Skipped entries and headers count towards the unpacked size, and
    // every entry towards the count; either bound refuses the archive.
    const QByteArray twoAndAFifo =
        ArchiveBuilder().file("a", entry).file("b", entry).entry("f", AE_IFIFO).finish();
    // Returns the status the read reports instead of its data.
    const auto status = [&](const QByteArray &archive) {
        QBuffer buffer;
        buffer.setData(archive);
        buffer.open(QIODevice::ReadOnly);
        // Preset to Read, so the check proves that `read` set the result itself.
        PackageArchive::ReadStatus result = PackageArchive::ReadStatus::Read;
        PackageArchive::read(buffer, limits, &result);
        return result;
    };
    limits = {};
    EXPECT_EQ(status(twoAndAFifo), PackageArchive::ReadStatus::Read);
    // Three headers of 512 bytes plus 2000 bytes of data: a cap one byte below that refuses the
    // archive.
    limits.maxUnpackedSize = 3 * 512 + 2000 - 1;
    EXPECT_EQ(status(twoAndAFifo), PackageArchive::ReadStatus::Refused);
    limits = {};
    // The FIFO is a third entry, so a cap of two entries refuses the archive even though the FIFO
    // is skipped.
    limits.maxEntries = 2;
    EXPECT_EQ(status(twoAndAFifo), PackageArchive::ReadStatus::Refused);
    // Bytes that are not an archive at all are reported as Unreadable, not Refused.
    EXPECT_EQ(status("no archive at all"), PackageArchive::ReadStatus::Unreadable);

    // Zeros expand a thousandfold and still open; plain gzip data is bounded
    // by the total size alone.
    limits = {};
    // 8 MiB of zeros compresses to very little, and it still opens under the default limits.
    const auto zeros =
        readBytes(ArchiveBuilder().file("a.tiff", QByteArray(8 << 20, 0)).finish(), limits);
    ASSERT_TRUE(zeros);
    EXPECT_EQ(zeros->value("a.tiff"), QByteArray(8 << 20, '\0'));
    // `gunzip` returns the decompressed stream as it is, here a tar of 4 MiB of zeros plus its
    // headers. That is more than 4 MiB, so the total cap refuses it, while the default limits let
    // it through.
    limits.maxTotalSize = 4 << 20;
    QBuffer gz;
    gz.setData(ArchiveBuilder().file("zeros", QByteArray(4 << 20, 0)).finish());
    gz.open(QIODevice::ReadOnly);
    EXPECT_EQ(PackageArchive::gunzip(gz, limits), std::nullopt);
    // The same buffer is read again from the start.
    gz.seek(0);
    EXPECT_GT(PackageArchive::gunzip(gz).value_or(QByteArray()).size(), 4 << 20);
}

// A plain tar of one entry, made up while it is read: zeros but for a few
// marker bytes. Nothing is compressed or written to disk.
class LargeTarDevice : public QIODevice
{
public:
    // The total is one header, the data rounded up to whole 512-byte blocks, and two 512-byte end
    // blocks: for 2^30 + 1 bytes of data, 512 + (2^30 + 512) + 1024.
    LargeTarDevice(const QByteArray &name, qint64 size)
        : header(ustarHeader(name, size)), entrySize(size),
          total(512 + (size + 511) / 512 * 512 + 1024)
    {
        // Unbuffered, so `readData` is asked for the actual positions being read.
        open(ReadOnly | Unbuffered);
    }
    // Random access lets the reader seek, and `size` gives the total.
    bool isSequential() const override { return false; }
    qint64 size() const override { return total; }
    // One marker byte at the first, middle and last positions of the entry's data.
    QList<qint64> markers() const { return {0, entrySize / 2, entrySize - 1}; }
    // The value depends on the position, so a byte that ends up in the wrong place is caught.
    static char marker(qint64 at) { return char(0x40 + at % 31); }

protected:
    qint64 readData(char *data, qint64 max) override
    {
        // A read is clipped at the end of the archive, which returns 0 there.
        const qint64 start = pos(), n = std::min(max, total - start);
        std::memset(data, 0, size_t(n));
        // Copies whatever part of the 512-byte header falls inside this read.
        for (qint64 i = start; i < std::min<qint64>(512, start + n); ++i)
            data[i - start] = header[i];
        // Data offsets are shifted by the 512-byte header; only markers that fall inside this read
        // are written.
        for (const qint64 at : markers())
            if (512 + at >= start && 512 + at < start + n)
                data[512 + at - start] = marker(at);
        return n;
    }
    // The device is read-only.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray header;
    qint64 entrySize, total;
};

// What the program saves opens again: a flat picture of 280 MiB packs to a
// thousandth of its size.
TEST(LargePackage, FlatPictureSavedOpens)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("flat.tweb");
    const QString name = "Images/Graphic1/ExtractedImage.tiff";
    {
        // 280 MiB of zeros, scoped so the dictionary is freed before the package is loaded.
        QVariantMap save{{"Thinkweb/Contents.xml", QString("<TWMapsDoc/>")},
                         {name, QByteArray(280 << 20, '\0')}};
        ASSERT_EQ(TWFileIO::savePackage(save, path), TWFileIO::SaveSucceeded);
    }
    // Under 1 MiB once compressed.
    EXPECT_LT(QFileInfo(path).size(), 1 << 20);
    qsizetype size = 0;
    // The callback records only the picture's size.
    EXPECT_EQ(TWFileIO::loadPackageFromFile(path,
                                            [&](const PackageData &data) {
                                                size = data.value(name).size();
                                                return true;
                                            }),
              TWFileIO::LoadSucceeded);
    EXPECT_EQ(size, 280 << 20);
}

TEST(LargePackage, PictureOfAGigabyteOpens)
{
    // One byte over a gibibyte, served without ever being held in memory as an archive.
    LargeTarDevice device("Images/Graphic1/large.tiff", (qint64(1) << 30) + 1);
    // Read under the default limits, which must allow this size.
    const auto data = PackageArchive::read(device);
    ASSERT_TRUE(data);
    const QByteArray picture = data->value("Images/Graphic1/large.tiff");
    ASSERT_EQ(picture.size(), (qint64(1) << 30) + 1);
    // Checking the markers shows the bytes came through at the right offsets, not just the right
    // length.
    for (const qint64 at : device.markers())
        EXPECT_EQ(picture[at], LargeTarDevice::marker(at)) << at;
}

} // namespace
