#pragma once

#include "support/BoundedFile.h"
#include "support/Image.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The one place picture files are read: the plain types, and the enciphered
// ones of the adornments and graphics libraries ("twpng", "twjpg" bitmaps
// and "tweps" PostScript), which are deciphered here so that every caller
// gets bytes Image reads. Safe to call from any thread once the types are
// registered.
namespace TWImageLoader {

// Set to YES, turns the reading of "tweps" pictures off (read at start-up).
inline const QString DisableEPSImageLoadingKey = QStringLiteral("TWDisableEPSImageLoading");

// Reads TWDisableEPSImageLoading from the user's defaults (main thread).
// Called at start-up; before that, the switch is read on first use.
void registerImageTypes();
bool epsImageLoadingEnabled();

// Extensions, lower case, without the dot. Files are listed and offered by
// these; what a file is read as is decided by its bytes, but for the
// enciphered library types.
QStringList plainImageFileTypes();
QStringList encipheredBitmapFileTypes(); // "twpng", "twjpg"
QStringList encipheredEPSFileTypes();    // "tweps"
// Every type pictures are read from; "tweps" only while EPS loading is on.
QStringList imageFileTypes();
bool isImageFileType(const QString &extension);
bool isImageFile(const QString &path);
// Pictures of kinds a map does not take (WebP, SVG, HEIC...).
QStringList otherPictureFileTypes();

// Whether the bytes begin as a picture of a kind a map takes.
bool looksLikeReadablePicture(const QByteArray &head);
// Whether the bytes begin as a picture: of a kind a map takes or of another.
bool looksLikePicture(const QByteArray &head);
// Whether a file is a picture, by its name or its first bytes: one that is
// not read is refused as a picture, not taken for some other file. Only a
// regular file is one (RegularFile): a pipe, a socket or a device is never
// opened, whatever its name.
bool isPictureFile(const QString &path);
// Whether a file listed among pictures is one a map reads: a regular file
// of a picture type, or one without a suffix whose first bytes are a
// picture a map takes, as reading it by its bytes would take it.
bool isReadablePictureFile(const QString &path);

// Deciphered EPS of a DOS EPS file start with a binary header of this length.
constexpr int dosEPSHeaderLength = 30;
// Whether deciphered bytes are PostScript: either after the binary header
// or as a whole. Fewer bytes than the header are tested whole only.
bool canInitEPSWithData(const QByteArray &deciphered);

// Bytes of the type `extension` made readable: deciphered for the library
// types, the PostScript section of an EPS behind a header that is not the
// DOS one. Nothing when the type is not read or the bytes are no picture;
// other bytes are read for what they are, whatever the extension says.
std::optional<QByteArray> pictureData(const QByteArray &bytes, const QString &extension);
std::optional<Image> imageWithData(const QByteArray &bytes, const QString &extension);
// The readable bytes of a picture file; nothing when it cannot be read, is
// too large or holds no picture.
std::optional<QByteArray> dataWithContentsOfFile(const QString &path);
std::optional<Image> imageWithContentsOfFile(const QString &path);

// Files beyond this size are not taken for pictures.
constexpr qint64 maxFileSize = BoundedFile::MaximumMediaFileSize;

} // namespace TWImageLoader
