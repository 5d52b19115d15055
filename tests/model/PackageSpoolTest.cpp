#include "TWMapsDocTestSupport.h"
#include "ProcessMemory.h"
#include "graphics/TWImage.h"
#include "platform/RecordingAlerts.h"
#include "render/DrawingContext.h"
#include "render/PictureDrawing.h"
#include "model/PackageEntry.h"
#include "model/PackageWriter.h"
#include "model/TWFileIO.h"
#include "model/TWBranchReadDamage.h"
#include "model/TWMapBranch.h"
#include "support/Image.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <QDir>
#include <QFile>
#include <QImage>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace MapsDocTest;

#if defined(__SANITIZE_ADDRESS__)
// Memory that cannot be had is refused, as the program meets it without the
// address checker, rather than ending the tests.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif

namespace {

// Bytes with runs of zeros (holes in the spool) between stripes of data
// that fall across the spool's pieces.
QByteArray stripedBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype at = 7; at < size; at += 300000)
        for (qsizetype i = at; i < std::min(size, at + 70000 * (at < 1000000) + 3000); ++i)
            bytes[i] = char(0x41 + (i * 7) % 53);
    return bytes;
}

std::shared_ptr<PackageSpool> spoolOf(const QTemporaryDir &dir)
{
    return PackageSpool::create(dir.path());
}

std::optional<PackageEntry> append(PackageSpool &spool, const QByteArray &bytes, qint64 chunk)
{
    qint64 at = 0;
    return spool.append([&](char *data, qint64 max) {
        const qint64 n = std::min({max, chunk, qint64(bytes.size()) - at});
        std::memcpy(data, bytes.constData() + at, size_t(n));
        at += n;
        return n;
    });
}

TEST(PackageSpool, EntriesComeBackAsWrittenAndLeaveNoFile)
{
    QTemporaryDir dir;
    std::shared_ptr<PackageSpool> spool = spoolOf(dir);
    ASSERT_TRUE(spool);
    // The name goes at once: nothing is left beside the package.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    const QByteArray striped = stripedBytes(3 << 20);
    const QList<QByteArray> contents{striped, QByteArray(), QByteArray(200000, '\0'), "tail"};
    QList<PackageEntry> entries;
    for (const QByteArray &bytes : contents) {
        const std::optional<PackageEntry> entry = append(*spool, bytes, 100000);
        ASSERT_TRUE(entry);
        entries.append(*entry);
    }
    for (int i = 0; i < contents.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(entries[i].isSpooled());
        EXPECT_EQ(entries[i].size(), contents[i].size());
        EXPECT_EQ(entries[i].bytes(), contents[i]);
        QByteArray copied;
        EXPECT_TRUE(entries[i].copyTo([&](const char *data, qint64 size) {
            copied.append(data, size);
            return true;
        }));
        EXPECT_EQ(copied, contents[i]);
        // Equal to the same bytes in memory, not to others of the same size.
        EXPECT_EQ(entries[i], PackageEntry(contents[i]));
        EXPECT_EQ(PackageEntry(contents[i]), entries[i]);
    }
    QByteArray changed = striped;
    changed[changed.size() - 1] = 'x';
    EXPECT_NE(entries[0], PackageEntry(changed));
    EXPECT_NE(entries[2], entries[0]);
    EXPECT_EQ(entries[0], *append(*spool, striped, 1 << 20));

    // A failing source gives no entry; a failing sink stops the copy.
    EXPECT_EQ(spool->append([](char *, qint64) { return qint64(-1); }), std::nullopt);
    EXPECT_FALSE(entries[0].copyTo([](const char *, qint64) { return false; }));
}

// A bomb of non-zero bytes is stopped once it would pass what the spool may
// write, before the disk fills; the room its bytes took is given back, runs
// of zeros cost nothing, and entries kept before it stay readable.
TEST(PackageSpool, WritesStopAtTheBudgetAndTheFailedEntryTakesNoRoom)
{
    QTemporaryDir dir;
    std::shared_ptr<PackageSpool> spool = spoolOf(dir);
    ASSERT_TRUE(spool);
    const QByteArray kept = stripedBytes(1 << 20);
    const std::optional<PackageEntry> first = append(*spool, kept, 1 << 16);
    ASSERT_TRUE(first);
    const qint64 budget = spool->bytesOnDisk() + (4 << 20);
    qint64 fed = 0;
    const auto ones = [&fed](char *data, qint64 max) {
        if (fed >= (qint64(64) << 20))
            return qint64(0);
        std::memset(data, 1, size_t(max));
        fed += max;
        return max;
    };
    EXPECT_EQ(spool->append(ones, budget), std::nullopt);
    EXPECT_LT(fed, qint64(8) << 20) << "stopped soon after the budget, not at the end";
    EXPECT_LE(spool->bytesOnDisk(), budget);
    const auto zeros = [n = qint64(0)](char *data, qint64 max) mutable {
        if (n >= (qint64(64) << 20))
            return qint64(0);
        std::memset(data, 0, size_t(max));
        n += max;
        return max;
    };
    const std::optional<PackageEntry> holes = spool->append(zeros, budget);
    ASSERT_TRUE(holes);
    EXPECT_EQ(holes->size(), qint64(64) << 20);
    EXPECT_EQ(first->bytes(), kept);
    EXPECT_GT(spool->freeSpace(), 0);
}

// A package of `head` (headers and data) and `zeros` zero bytes after it,
// then the archive's end: each mebibyte of zeros is one small gzip member
// repeated, so that gigabytes cost the test little.
void writeZeroPadded(const QString &path, const QByteArray &head, qint64 zeros)
{
    const QByteArray mebibyte(1 << 20, '\0');
    const QByteArray member = ParallelGzipWriter::compressMember(mebibyte, mebibyte.size(), 9);
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(ParallelGzipWriter::compressMember(head, head.size(), 6));
    for (qint64 i = 0; i < (zeros >> 20) + 1; ++i) // the last one holds the archive's end
        out.write(member);
    out.close();
    ASSERT_LT(QFileInfo(path).size(), 8 << 20);
}

// A picture entry that inflates to 2 GiB of zeros.
TEST(LargePackage, PictureInflatingToTwoGigabytesOpensInLittleMemory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bomb.tweb");
    const qint64 size = qint64(2) << 30;
    const QString picture = "Images/Graphic1/bomb.tiff";
    const QByteArray contents = "<TWMapsDoc/>";
    ASSERT_NO_FATAL_FAILURE(writeZeroPadded(
        path,
        PackageWriter::header(TWMapsDoc::ContentsPath, '0', contents.size(), 0) + contents +
            QByteArray(512 - contents.size(), '\0') + PackageWriter::header(picture, '0', size, 0),
        size));

    const bool peakReset = Memory::resetPeak();
    const Memory before = Memory::now();
    int error = -1;
    std::shared_ptr<TWMapsDoc> document = TWMapsDoc::loadFromFile(path, false, &error);
    const Memory after = Memory::now();
    ASSERT_NE(document, nullptr) << error;
    const qint64 limit = qint64(100) << 20;
    EXPECT_LT(after.rss - before.rss, limit);
    if (peakReset) {
        EXPECT_LT(after.peak - before.rss, limit);
    }
    const PackageEntry entry = document->cachedData().value(picture);
    EXPECT_TRUE(entry.isSpooled());
    EXPECT_EQ(entry.size(), size);
    // Zeros are holes: the spool takes no disk for them.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden) == QStringList{"bomb.tweb"});
}

// A picture followed by hundreds of megabytes of zeros (padding, or what
// is left of a picture cut short): the open tells whether it ends and the
// branch shows it without ever holding the zeros.
TEST(LargePackage, PicturePaddedWithZerosIsReadWithoutThem)
{
    QImage pixels(300, 200, QImage::Format_RGB32);
    pixels.fill(qRgb(30, 90, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(pixels.save(&buffer, "PNG"));
    const qint64 padding = qint64(600) << 20;
    const QString picture = "Images/Graphic4/photo.png";
    const QByteArray contents =
        "<TWMapsDoc><maps><map><TWMap><identifier>M</identifier><root><TWMapBranch>"
        "<mainGraphic><TWGraphic><class>TWImage</class><graphicNumber>41</graphicNumber>"
        "<imageFilename>" +
        picture.toUtf8() +
        "</imageFilename></TWGraphic></mainGraphic><enclosedTextArea><TWGraphic>"
        "<class>TWTextArea</class><graphicNumber>42</graphicNumber></TWGraphic>"
        "</enclosedTextArea><branchNumber>3</branchNumber></TWMapBranch></root></TWMap>"
        "</map></maps></TWMapsDoc>";
    struct Case
    {
        const char *what;
        QByteArray picture;
        int damaged;
    };
    const Case cases[] = {
        {"whole", png, 0},
        {"cut short", png.left(png.size() - 40), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("padded.tweb");
        ASSERT_NO_FATAL_FAILURE(writeZeroPadded(
            path,
            PackageWriter::header(TWMapsDoc::ContentsPath, '0', contents.size(), 0) + contents +
                QByteArray(512 - contents.size() % 512, '\0') +
                PackageWriter::header(picture, '0', c.picture.size() + padding, 0) + c.picture,
            padding));

        const bool peakReset = Memory::resetPeak();
        const Memory before = Memory::now();
        std::shared_ptr<TWMapsDoc> document;
        int damaged = -1;
        {
            const TWBranchReadDamage damage;
            document = TWFileIO::readDocumentFromFile(path);
            damaged = damage.damagedPictures();
        }
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(damaged, c.damaged);
        EXPECT_EQ(document->cachedData().value(picture).size(), c.picture.size() + padding);
        // What is drawn is the picture without the zeros.
        const std::shared_ptr<TWMap> map = document->maps().value(0);
        ASSERT_TRUE(map && map->root() && map->root()->mainGraphic());
        const auto graphic = std::dynamic_pointer_cast<TWImage>(map->root()->mainGraphic());
        ASSERT_TRUE(graphic);
        {
            // While memory is short the picture is not read: its place shows
            // it is there and the user hears once why; read once it is not.
            RecordingAlerts alerts;
            Alerts::Scope scope{&alerts};
            PictureDrawing::clearCache(); // told once a session: each row tells
            graphic->setBounds(Rect(0, 0, 60, 40));
            PackageSpool::setFreeBytes([](const QString &folder) -> std::optional<qint64> {
                return folder.isEmpty() ? std::optional<qint64>(0) : std::nullopt;
            });
            const QRectF bounds = graphic->bounds().toQt();
            QImage canvas(bounds.size().toSize() + QSize(2, 2), QImage::Format_ARGB32);
            canvas.fill(Qt::white);
            for (int i = 0; i < 2; ++i) {
                EXPECT_FALSE(graphic->cachedImageRep());
                QPainter painter(&canvas);
                painter.translate(-bounds.topLeft());
                graphic->drawImage(DrawingContext(painter, true));
            }
            PackageSpool::setFreeBytes({});
            QCoreApplication::processEvents();
            EXPECT_NE(canvas.pixel(canvas.width() / 2, canvas.height() / 2), qRgb(255, 255, 255));
            EXPECT_EQ(alerts.alerts().size(), 1);
        }
        const std::shared_ptr<Image> shown = graphic->cachedImageRep();
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->data(), c.picture);
        EXPECT_EQ(shown->toQImage().isNull(), bool(c.damaged));
        const Memory after = Memory::now();
        const qint64 limit = qint64(100) << 20;
        EXPECT_LT(after.rss - before.rss, limit);
        if (peakReset) {
            EXPECT_LT(after.peak - before.rss, limit);
        }
    }
}

// Under a limit of the process's own (ulimit -v, -d) what pictures may take
// in memory is what can be had within it, found by taking it: not the limit
// less all the process has mapped, which counts room its allocator keeps
// reserved after one large decode and hands out again. A sound picture is
// read then as at any time.
TEST(LargePackage, MemoryForPicturesStaysWithinTheProcesssLimits)
{
    const auto used = [](const QByteArray &field) {
        QFile status("/proc/self/status");
        EXPECT_TRUE(status.open(QIODevice::ReadOnly));
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(field.size()).trimmed().split(' ').value(0).toLongLong() << 10;
        return qint64(-1);
    };
    QTemporaryDir dir;
    std::shared_ptr<PackageSpool> spool = spoolOf(dir);
    ASSERT_TRUE(spool);
    const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n", 8) + stripedBytes(2 << 20) + "IEND";
    const std::optional<PackageEntry> entry = append(*spool, picture, 1 << 20);
    ASSERT_TRUE(entry);
    // Zeros, holes in the spool: more than the limit leaves, read whole.
    const std::optional<PackageEntry> zeros = append(*spool, QByteArray(300 << 20, '\0'), 1 << 20);
    ASSERT_TRUE(zeros);
    const qint64 mib = qint64(1) << 20;
    const qint64 headroom = 600 * mib;
    const std::pair<int, QByteArray> limits[] = {{RLIMIT_AS, "VmSize:"}, {RLIMIT_DATA, "VmData:"}};
    for (const auto &[resource, field] : limits) {
        SCOPED_TRACE(field.constData());
        rlimit saved{};
        ASSERT_EQ(getrlimit(resource, &saved), 0);
        const qint64 taken = used(field);
        ASSERT_GT(taken, 0);
        const rlim_t soft = rlim_t(taken + headroom);
        if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < soft)
            GTEST_SKIP() << "the process is already held to less";
        const rlimit limit{soft, saved.rlim_max};
        ASSERT_EQ(setrlimit(resource, &limit), 0);
        const bool under = PackageSpool::canSpare(100 * mib);
        const bool over = PackageSpool::canSpare(headroom + mib);
        // Room kept as an allocator keeps it: mapped, never touched.
        void *kept = ::mmap(nullptr, size_t(450 * mib), PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        const bool reserved = kept != MAP_FAILED;
        const bool small = PackageSpool::canSpare(picture.size());
        const bool large = PackageSpool::canSpare(200 * mib);
        const std::optional<QByteArray> read = entry->pictureBytes();
        // Memory that runs out is an answer, not the end of the program.
        const bool refused = !zeros->bytes().has_value();
        if (reserved)
            ::munmap(kept, size_t(450 * mib));
        setrlimit(resource, &saved);
        ASSERT_TRUE(reserved);
        EXPECT_TRUE(under);
        EXPECT_FALSE(over);
        EXPECT_TRUE(small);
        EXPECT_FALSE(large);
        EXPECT_EQ(read, picture);
        EXPECT_TRUE(refused);
    }
}

class LargePackageSave : public MapsDocFixture
{};

// A picture of 280 MiB that the program saved opens and saves again byte
// for byte, without the picture ever being held whole by the load or save.
TEST_F(LargePackageSave, PictureOf280MebibytesRoundTrips)
{
    const QString picture = "Images/Graphic1/ExtractedImage.tiff";
    const QByteArray bytes = stripedBytes(qsizetype(280) << 20);
    const QString first = tempDir.filePath("first.tweb");
    {
        auto document = documentWithMaps(0);
        const XMLElement map = XMLElement::parse(
            "<TWMap><identifier>MAP-1</identifier><root>" +
            MapsDocTest::branchElement(
                1,
                "<enclosedImage><TWGraphic><class>TWImage</class><graphicNumber>13</graphicNumber>"
                "<imageFilename>" +
                    picture.toUtf8() + "</imageFilename></TWGraphic></enclosedImage>") +
            "</root></TWMap>");
        document->addMap(
            TWMap::createWithXMLElement(map, document.get(), TWMap::Identifier::KeepStored), true);
        document->setObjectInCachedData(bytes, picture);
        ASSERT_EQ(document->saveToFile(first), TWFileIO::SaveSucceeded);
    }
    int error = -1;
    auto opened = TWMapsDoc::loadFromFile(first, false, &error);
    ASSERT_NE(opened, nullptr) << error;
    EXPECT_TRUE(opened->cachedData().value(picture).isSpooled());
    const QString second = tempDir.filePath("second.tweb");
    ASSERT_EQ(opened->saveToFile(second), TWFileIO::SaveSucceeded);
    opened.reset();
    auto reopened = TWMapsDoc::loadFromFile(second, false, &error);
    ASSERT_NE(reopened, nullptr) << error;
    const std::optional<QByteArray> again = reopened->objectForKeyInCachedData(picture);
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == bytes); // not printed: 280 MiB
}

// The folders of the spools this process holds open (their names are gone).
QStringList spoolFolders()
{
    QStringList folders;
    for (const QFileInfo &fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files)) {
        const QString target = fd.symLinkTarget();
        if (QFileInfo(target).fileName().startsWith(".tweb-"))
            folders.append(QFileInfo(target).absolutePath());
    }
    return folders;
}

// A document opens on a disk with no room to spare: its pictures wait in the
// temporary folder, else in memory; where they fit nowhere the refusal says
// that the disk is full, not that the document is too large.
TEST_F(LargePackageSave, PicturesOnASmallDiskAreKeptWhereverTheyFit)
{
    constexpr qint64 MiB = qint64(1) << 20;
    struct Case
    {
        const char *what;
        qint64 beside, temporary, memory;
        const char *keptIn; // "beside", "temporary", "memory", or null: refused
    };
    const Case cases[] = {
        {"room beside it", 300 * MiB, 0, 0, "beside"},
        {"room in the temporary folder only", 200 * MiB, 2048 * MiB, 0, "temporary"},
        {"room in memory only", 0, 100 * MiB, 300 * MiB, "memory"},
        {"room nowhere", 200 * MiB, 256 * MiB, 256 * MiB, nullptr},
    };
    // Beside the build, so that the package's folder is not the temporary one.
    QTemporaryDir beside(QDir::current().filePath("small-disk-XXXXXX"));
    ASSERT_TRUE(beside.isValid());
    const QString path = beside.filePath("pictures.tweb");
    const QString picture = "Images/Graphic1/picture.tiff";
    const QByteArray bytes = stripedBytes(2 << 20);
    {
        auto document = documentWithMaps(0);
        const XMLElement map = XMLElement::parse(
            "<TWMap><identifier>MAP-1</identifier><root>" +
            MapsDocTest::branchElement(1, "<enclosedImage><TWGraphic><class>TWImage</class>"
                                          "<graphicNumber>13</graphicNumber><imageFilename>" +
                                              picture.toUtf8() +
                                              "</imageFilename></TWGraphic></enclosedImage>") +
            "</root></TWMap>");
        document->addMap(
            TWMap::createWithXMLElement(map, document.get(), TWMap::Identifier::KeepStored), true);
        document->setObjectInCachedData(bytes, picture);
        ASSERT_EQ(document->saveToFile(path), TWFileIO::SaveSucceeded);
    }
    const QString folders[] = {QFileInfo(path).absolutePath(), QDir::tempPath()};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PackageSpool::setFreeBytes([&](const QString &folder) -> std::optional<qint64> {
            return folder.isEmpty()       ? c.memory
                   : folder == folders[0] ? c.beside
                   : folder == folders[1] ? c.temporary
                                          : std::optional<qint64>();
        });
        QString message;
        std::shared_ptr<TWMapsDoc> opened = TWFileIO::readDocumentFromFile(path, &message);
        PackageSpool::setFreeBytes({});
        if (!c.keptIn) {
            EXPECT_EQ(opened, nullptr);
            EXPECT_EQ(message, TWFileIO::loadErrorMessage(TWFileIO::LoadDiskFull));
            EXPECT_TRUE(message.contains("disk is full")) << message.toStdString();
            EXPECT_FALSE(message.contains("memory")) << message.toStdString();
            continue;
        }
        ASSERT_NE(opened, nullptr) << message.toStdString();
        const PackageEntry entry = opened->cachedData().value(picture);
        EXPECT_EQ(entry.bytes(), bytes);
        const QString keptIn = !entry.isSpooled()                          ? "memory"
                               : spoolFolders() == QStringList{folders[0]} ? "beside"
                               : spoolFolders() == QStringList{folders[1]}
                                   ? "temporary"
                                   : spoolFolders().join(' ');
        EXPECT_EQ(keptIn, c.keptIn);
    }
}

} // namespace

// A write cut short (the disk filled, a size limit reached) names no reason;
// the writer tries the rest again, which fails with the system's reason.
TEST(PackageWriterOutOfRoom, AWriteCutShortIsTriedAgainAndGivesTheSystemsReason)
{
    struct Case
    {
        const char *what;
        const char *device; // a file in the test's folder when null
        rlim_t limit;       // RLIM_INFINITY: none
        QFileDevice::FileError error;
        int reason; // errno, 0 when written
    };
    // Incompressible, so the package is as large as the picture.
    QByteArray picture(3 << 20, '\0');
    quint32 x = 1;
    for (char &c : picture)
        c = char((x = x * 1664525u + 1013904223u) >> 24);
    const Case cases[] = {
        {"a disk full from the start", "/dev/full", RLIM_INFINITY, QFileDevice::ResourceError,
         ENOSPC},
        {"a size limit reached in the middle of the picture", nullptr, 1 << 20,
         QFileDevice::WriteError, EFBIG},
        {"room enough", nullptr, RLIM_INFINITY, QFileDevice::NoError, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        QFile file(c.device ? QString::fromLatin1(c.device) : dir.filePath("out.tweb"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        const rlimit limit{std::min(c.limit, saved.rlim_max), saved.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        PackageWriter writer(file);
        const bool written = writer.addFile("Images/picture.png", picture) && writer.finish();
        const bool flushed = file.flush();
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);

        EXPECT_EQ(written && flushed, c.reason == 0);
        EXPECT_EQ(file.error(), c.error);
        if (c.reason == 0)
            continue;
        EXPECT_EQ(writer.status(), PackageArchive::WriteStatus::OutputFailed);
        // The device holds why, which the save's message gives.
        EXPECT_EQ(file.errorString(), qt_error_string(c.reason));
    }
}
