/*
 * Decides which files and byte heads count as pictures, and turns file or memory bytes into an
 * Image. Type tests compare lower-cased extensions against fixed lists, and test a file's first
 * 1024 bytes when its suffix does not settle the question. Whether "tweps" counts depends on a
 * process-wide switch that is read from user defaults on the main thread and then cached. Loading
 * goes from BoundedFile::read to imageWithData, which deciphers the library types and cuts an EPS
 * header before Image::initWithData. pictureData and dataWithContentsOfFile wrap the same path.
 */
#include "support/TWImageLoader.h"

#include "platform/RegularFile.h"
#include "platform/UserDefaults.h"
#include "support/ImageRepSupport.h"
#include "support/TWImageEncryption.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>

namespace {

// -1 until the user default has been read.
std::atomic<int> epsEnabled{-1};

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

namespace TWImageLoader {

void registerImageTypes()
{
    // Storing 0 or 1 replaces the unset -1, so later calls on any thread use the cached value
    // without touching defaults.
    epsEnabled = UserDefaults::standard().boolForKey(DisableEPSImageLoadingKey) ? 0 : 1;
}

bool epsImageLoadingEnabled()
{
    if (epsEnabled < 0) {
        // Defaults belong to the main thread; a worker that comes first sees
        // the switch in its unset state.
        if (!onMainThread())
            return true;
        // Only the main thread fills the cache. A worker's early true is not stored, so the real
        // setting still takes over later.
        registerImageTypes();
    }
    return epsEnabled == 1;
}

QStringList plainImageFileTypes()
{
    // Plain "eps" stays listed whatever the switch says; only the enciphered "tweps" follows it,
    // in imageFileTypes.
    return {"png", "jpg", "jpeg", "jpe", "jfif", "jif", "tif", "tiff", "gif", "bmp", "pdf", "eps"};
}

QStringList otherPictureFileTypes()
{
    return {"webp", "svg", "svgz", "heic", "heif", "avif", "jxl",
            "jp2",  "ico", "psd",  "tga",  "pict", "pct"};
}

QStringList encipheredBitmapFileTypes()
{
    return {"twpng", "twjpg"};
}

QStringList encipheredEPSFileTypes()
{
    return {"tweps"};
}

QStringList imageFileTypes()
{
    QStringList types = plainImageFileTypes() + encipheredBitmapFileTypes();
    if (epsImageLoadingEnabled())
        types += encipheredEPSFileTypes();
    return types;
}

bool isImageFileType(const QString &extension)
{
    // The lists are all lower case, so the extension is lowered first and "PNG" or "Png" both
    // match.
    return imageFileTypes().contains(extension.toLower());
}

bool isImageFile(const QString &path)
{
    return isImageFileType(QFileInfo(path).suffix());
}

bool looksLikeReadablePicture(const QByteArray &head)
{
    const auto at = [&head](qsizetype offset, const char *bytes, qsizetype size) {
        // mid() past the end yields fewer bytes, so a head shorter than the signature never
        // matches.
        return head.mid(offset, size) == QByteArrayView(bytes, size);
    };
    // A bitmap's "BM" is followed by a header of a size one of its versions has.
    if (at(0, "\x89PNG\r\n\x1a\n", 8) || at(0, "\xFF\xD8\xFF", 3) || at(0, "GIF8", 4) ||
        at(0, "II*\0", 4) || at(0, "MM\0*", 4) || at(0, "%PDF-", 5) ||
        ImageRepSupport::looksLikeEPS(head))
        return true;
    if (at(0, "BM", 2) && head.size() >= 18) {
        const auto *p = reinterpret_cast<const uchar *>(head.constData()) + 14;
        // The header size is a little-endian 32-bit value at offset 14. The top byte is widened
        // before its shift so that it does not shift into an int's sign bit.
        const quint32 header = p[0] | p[1] << 8 | p[2] << 16 | quint32(p[3]) << 24;
        for (const quint32 size : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
            if (header == size)
                return true;
    }
    return false;
}

bool looksLikePicture(const QByteArray &head)
{
    if (looksLikeReadablePicture(head))
        return true;
    const auto at = [&head](qsizetype offset, const char *bytes, qsizetype size) {
        return head.mid(offset, size) == QByteArrayView(bytes, size);
    };
    // Those a map does not take: WebP, HEIF and AVIF, Photoshop, JPEG XL and 2000, SVG.
    if ((at(0, "RIFF", 4) && at(8, "WEBP", 4)) || at(0, "8BPS", 4) || at(0, "\xFF\x0A", 2) ||
        at(0, "\0\0\0\x0CJXL \r\n\x87\n", 12) || at(0, "\0\0\0\x0CjP  \r\n\x87\n", 12) ||
        at(0, "\xFF\x4F\xFF\x51", 4))
        return true;
    // The brand at offset 8 follows the box type at offset 4. Only the listed brands count, so
    // other files with that box type are refused.
    if (at(4, "ftyp", 4)) {
        const QByteArray brand = head.mid(8, 4);
        for (const char *image : {"heic", "heix", "hevc", "heim", "heis", "hevm", "hevs", "mif1",
                                  "msf1", "avif", "avis"})
            if (brand == image)
                return true;
    }
    // Only the first 1024 bytes are searched, the amount fileHead reads. After leading white
    // space, an SVG starts with its element, or with an XML declaration followed by "<svg" within
    // that span.
    const QByteArray start = head.left(1024);
    return start.trimmed().startsWith("<svg") ||
           (start.trimmed().startsWith("<?xml") && start.contains("<svg"));
}

namespace {

// The first bytes of a regular file; empty for anything else, which is not
// opened.
QByteArray fileHead(const QString &path)
{
    QFile file;
    return RegularFile::open(file, path) ? file.read(1024) : QByteArray();
}

} // namespace

bool isPictureFile(const QString &path)
{
    if (RegularFile::kindOf(path) != RegularFile::Kind::Regular)
        return false;
    // The suffix is lowered here because otherPictureFileTypes is matched as it stands.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (isImageFileType(suffix) || otherPictureFileTypes().contains(suffix))
        return true;
    return looksLikePicture(fileHead(path));
}

bool isReadablePictureFile(const QString &path)
{
    if (RegularFile::kindOf(path) != RegularFile::Kind::Regular)
        return false;
    const QString suffix = QFileInfo(path).suffix();
    // Any suffix settles the answer alone: "photo.webp" or "notes.txt" is refused even when its
    // bytes are a PNG. Only a name without a suffix is judged by its bytes.
    if (!suffix.isEmpty())
        return isImageFileType(suffix);
    return looksLikeReadablePicture(fileHead(path));
}

bool canInitEPSWithData(const QByteArray &deciphered)
{
    // The test after the header comes first. Data shorter than the header, for example 20 bytes,
    // skips it and is tested whole.
    if (deciphered.size() >= dosEPSHeaderLength &&
        ImageRepSupport::looksLikeEPS(deciphered.mid(dosEPSHeaderLength)))
        return true;
    return ImageRepSupport::looksLikeEPS(deciphered);
}

std::optional<Image> imageWithData(const QByteArray &bytes, const QString &extension)
{
    const QString type = extension.toLower();
    // This is checked before deciphering, so a "tweps" file read while the switch is off costs no
    // work and yields nothing.
    if (encipheredEPSFileTypes().contains(type) && !epsImageLoadingEnabled())
        return std::nullopt;
    QByteArray data = bytes;
    if (encipheredBitmapFileTypes().contains(type)) {
        data = TWImageEncryption::decryptedData(bytes);
    } else if (encipheredEPSFileTypes().contains(type)) {
        data = TWImageEncryption::decryptedData(bytes);
        if (!canInitEPSWithData(data))
            return std::nullopt;
        // A DOS header is read by the interpreter itself; any other header
        // would stop it, so only the PostScript behind it is kept.
        if (!ImageRepSupport::looksLikeEPS(data))
            data = data.mid(dosEPSHeaderLength);
    }
    // Any other extension leaves the bytes untouched, so Image::initWithData decides what they
    // are.
    return Image::initWithData(data);
}

std::optional<QByteArray> pictureData(const QByteArray &bytes, const QString &extension)
{
    const std::optional<Image> image = imageWithData(bytes, extension);
    return image ? std::optional<QByteArray>(image->data()) : std::nullopt;
}

std::optional<Image> imageWithContentsOfFile(const QString &path)
{
    // Nothing comes back beyond maxFileSize or when the read fails. The suffix is passed unlowered
    // because imageWithData lowers it.
    const std::optional<QByteArray> bytes = BoundedFile::read(path, maxFileSize);
    return bytes ? imageWithData(*bytes, QFileInfo(path).suffix()) : std::nullopt;
}

std::optional<QByteArray> dataWithContentsOfFile(const QString &path)
{
    const std::optional<Image> image = imageWithContentsOfFile(path);
    return image ? std::optional<QByteArray>(image->data()) : std::nullopt;
}

} // namespace TWImageLoader
