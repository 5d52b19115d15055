/*
 * Tests the image loader and image encryption. It checks an encryption round trip, which byte
 * layouts count as EPS, how files become typed Image values with their decrypted bytes, which
 * paths count as picture files, and how the EPS switch in user defaults changes the registered
 * types. The ImageLoaderFiles fixture gives each test a temporary directory with a UserDefaults
 * file inside it. It re-registers image types at set-up and tear-down, so a disable-EPS setting
 * left by one test cannot reach the next. Any test that changes the setting must call
 * registerImageTypes afterwards, because the switch only takes effect at registration.
 */
#include "support/TWImageLoader.h"
#include "platform/UserDefaults.h"
#include "support/TWImageEncryption.h"

#include "FifoWatch.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Encodes a 4×3 red image as PNG in memory, giving real picture bytes to encrypt, to write as
// files and to compare against.
QByteArray pngBytes()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The PostScript part used by every EPS case; dosHeader stores its size in a single byte, so it
// must stay shorter than 256 bytes.
const QByteArray eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\nnewpath\n%%EOF\n";

// A DOS EPS header: the magic number, then offsets and lengths of the parts.
QByteArray dosHeader()
{
    QByteArray header("\xC5\xD0\xD3\xC6", 4);
    // Offset 30, written low byte first: the PostScript starts right after the 4 + 4 + 4 + 18 = 30
    // header bytes.
    header.append(char(30)).append(QByteArray(3, '\0'));
    // Length of the PostScript part, low byte only, with three zero high bytes.
    header.append(char(eps.size())).append(QByteArray(3, '\0'));
    header.append(QByteArray(18, '\0'));
    return header;
}

class ImageLoaderFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp ends the test before any file is written to a missing
        // directory.
        ASSERT_TRUE(dir.isValid());
        TWImageLoader::registerImageTypes();
    }
    void TearDown() override
    {
        // Drops the switch so the defaults fall back, then re-registers so the next test starts
        // from the default EPS registration.
        defaults.removeObjectForKey(TWImageLoader::DisableEPSImageLoadingKey);
        TWImageLoader::registerImageTypes();
    }
    // Writes the bytes to a file of that name in the temporary directory; a failed open is
    // reported, yet the path is still returned.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir dir;
    // Declared after dir so the directory exists first; the defaults file lives inside it and goes
    // away with it.
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    // Constructed after defaults and destroyed before them; while it lives, the values the tests
    // set here are the ones the loader reads.
    UserDefaults::Scope scope{&defaults};
};

} // namespace

TEST(ImageEncryption, RoundTripHidesThePicture)
{
    // The 200 appended zero bytes give a long run of equal plain bytes, where a repeating key
    // would produce repeating ciphertext.
    const QByteArray plain = pngBytes() + QByteArray(200, '\0');
    const QByteArray enciphered = TWImageEncryption::encryptedData(plain);
    EXPECT_EQ(enciphered.size(), plain.size());
    EXPECT_FALSE(enciphered.startsWith("\x89PNG"));
    // Equal plain bytes beyond one key length do not repeat the key.
    EXPECT_NE(enciphered.mid(plain.size() - 60, 30), enciphered.mid(plain.size() - 30, 30));
    EXPECT_EQ(TWImageEncryption::decryptedData(enciphered), plain);
    // Empty input decrypts to empty output rather than failing.
    EXPECT_TRUE(TWImageEncryption::decryptedData(QByteArray()).isEmpty());
}

TEST(ImageLoader, EPSIsTestedBehindTheHeaderThenWhole)
{
    const struct
    {
        const char *name;
        QByteArray data;
        bool accepted;
    } cases[] = {
        {"DOS header of 30 bytes", dosHeader() + eps, true},
        {"other binary header of 30 bytes", QByteArray(30, '\x7f') + eps, true},
        {"plain PostScript", eps, true},
        {"short PostScript tested whole", "%!PS-Adobe-2.0", true},
        {"header of 29 bytes", QByteArray(29, '\x7f') + eps, false},
        {"header of 31 bytes", QByteArray(31, '\x7f') + eps, false},
        {"short other bytes", "hello", false},
        {"nothing", QByteArray(), false},
    };
    // The cases pin the header size exactly: any 30 bytes before the PostScript pass, 29 or 31
    // fail, and data with no header is checked whole.
    for (const auto &c : cases)
        EXPECT_EQ(TWImageLoader::canInitEPSWithData(c.data), c.accepted) << c.name;
}

TEST_F(ImageLoaderFiles, ReadsEachTypeAndRefusesWhatIsNoPicture)
{
    const QByteArray png = pngBytes();
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImage(4, 3, QImage::Format_RGB32).save(&buffer, "JPEG");
    }
    // Encrypted .twpng and .tweps files are decrypted whatever the case of the suffix, while plain
    // PNG bytes under .twpng are refused. For .tweps, a DOS header stays in the handed-on bytes
    // but another 30-byte header is dropped. With EPS disabled, encrypted EPS is refused while
    // plain a.eps still reads.
    const struct
    {
        const char *name;
        QByteArray bytes;
        bool disableEPS;
        const char *type; // nullptr: refused
        QByteArray data;  // the bytes handed on, when read
    } cases[] = {
        {"a.png", png, false, "png", png},
        {"a.twpng", TWImageEncryption::encryptedData(png), false, "png", png},
        {"B.TWPNG", TWImageEncryption::encryptedData(png), false, "png", png},
        {"plain.twpng", png, false, nullptr, {}},
        {"a.tweps", TWImageEncryption::encryptedData(dosHeader() + eps), false, "eps",
         dosHeader() + eps},
        {"b.tweps", TWImageEncryption::encryptedData(QByteArray(30, '\x7f') + eps), false, "eps",
         eps},
        {"c.tweps", TWImageEncryption::encryptedData(eps), true, nullptr, {}},
        {"d.tweps", TWImageEncryption::encryptedData("no PostScript here"), false, nullptr, {}},
        {"a.eps", eps, true, "eps", eps},
        // Plain pictures are what their bytes are, whatever their names.
        {"a.txt", png, false, "png", png},
        {"photo.jfif", jpeg, false, "jpeg", jpeg},
        {"notes.jpg", "hello", false, nullptr, {}},
    };
    for (const auto &c : cases) {
        // Each case sets the switch and then re-registers, since the loader only picks up the
        // setting on registration.
        defaults.setBool(c.disableEPS, TWImageLoader::DisableEPSImageLoadingKey);
        TWImageLoader::registerImageTypes();
        const QString path = write(QString::fromLatin1(c.name), c.bytes);
        const std::optional<Image> image = TWImageLoader::imageWithContentsOfFile(path);
        ASSERT_EQ(image.has_value(), c.type != nullptr) << c.name;
        if (image) {
            EXPECT_EQ(image->dataType(), QByteArray(c.type)) << c.name;
            EXPECT_EQ(image->data(), c.data) << c.name;
            // Reading the bytes alone must give exactly what the Image carries.
            EXPECT_EQ(TWImageLoader::dataWithContentsOfFile(path), c.data) << c.name;
        }
    }
    // A missing file gives no image instead of an error.
    EXPECT_FALSE(TWImageLoader::imageWithContentsOfFile(dir.filePath(QStringLiteral("gone.png"))));

    // A picture, read or refused as one, by its name or its bytes; listed
    // among pictures when a map reads it. Only a regular file is one: a pipe
    // or a device is never opened, whatever its name.
    const auto pipe = [this](const char *name) {
        const QString path = dir.filePath(QLatin1String(name));
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    };
    const QString device = dir.filePath(QStringLiteral("device.jpg"));
    // A link named .jpg that points to a device checks that a picture name alone never leads to
    // opening a non-regular file.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), device));
    // picture means counted as a picture by name or bytes; readable means the loader can read it.
    // WebP bytes count as a picture but are not readable, while PDF bytes are readable.
    const struct
    {
        const char *name;
        QString path;
        bool picture, readable;
    } files[] = {
        {"a.webp", write("a.webp", "x"), true, false},
        {"holiday.dat", write("holiday.dat", QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16)), true,
         false},
        {"webp upload", write("webp-upload", QByteArray("RIFF\x24\0\0\0WEBPVP8 ", 16)), true,
         false},
        {"upload", write("upload", jpeg), true, true},
        {"page", write("page", "%PDF-1.4"), true, true},
        {"notes.jpg", write("notes.jpg", "hello"), true, true},
        {"BMW.txt", write("BMW.txt", "BMW notes"), false, false},
        {"readme", write("readme", "hello"), false, false},
        {"pipe", pipe("pipe"), false, false},
        {"pipe.png", pipe("pipe.png"), false, false},
        {"device", device, false, false},
        {"folder.png", dir.filePath("folder.png"), false, false},
        {"gone.png", dir.filePath("gone.png"), false, false},
    };
    // Created after the table, whose path was only computed, so that a directory with a picture
    // name is checked.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
    // Opening a FIFO for reading blocks until a writer appears, so these watchers count any
    // reader, and the check below requires that there was none.
    const FifoWatch readers(dir.filePath("pipe")), pngReaders(dir.filePath("pipe.png"));
    for (const auto &f : files) {
        EXPECT_EQ(TWImageLoader::isPictureFile(f.path), f.picture) << f.name;
        EXPECT_EQ(TWImageLoader::isReadablePictureFile(f.path), f.readable) << f.name;
    }
    EXPECT_EQ(readers.readersSeen() + pngReaders.readersSeen(), 0);
}

TEST_F(ImageLoaderFiles, EPSSwitchDecidesTheLibraryEPSType)
{
    EXPECT_TRUE(TWImageLoader::isImageFile(QStringLiteral("/x/y.tweps")));
    defaults.setBool(true, TWImageLoader::DisableEPSImageLoadingKey);
    // Read at start-up only: a change later takes effect on the next start.
    EXPECT_TRUE(TWImageLoader::isImageFile(QStringLiteral("/x/y.tweps")));
    TWImageLoader::registerImageTypes();
    // Only after re-registration does .tweps stop being an image type; .twjpg and plain .eps stay.
    EXPECT_FALSE(TWImageLoader::isImageFile(QStringLiteral("/x/y.tweps")));
    EXPECT_TRUE(TWImageLoader::isImageFile(QStringLiteral("/x/y.twjpg")));
    EXPECT_TRUE(TWImageLoader::isImageFile(QStringLiteral("/x/y.eps")));
}
