#pragma once

#include "platform/Geometry.h"

#include <QByteArray>
#include <QSize>
#include <QSizeF>
#include <optional>

// Shared by the representations that keep a page description as bytes.
namespace ImageRepSupport {

bool looksLikePDF(const QByteArray &data);
bool looksLikeEPS(const QByteArray &data);
// The size of the first "/MediaBox [x0 y0 x1 y1]"; nothing when there is none.
std::optional<Size> pdfMediaBoxSize(const QByteArray &data);
// The size of the first "%%BoundingBox: llx lly urx ury" with four numbers.
std::optional<Size> epsBoundingBoxSize(const QByteArray &data);

// The resolution a bitmap declares, in dots per inch across and down: a PNG's
// pHYs chunk, a JPEG's JFIF density or EXIF resolution, a TIFF's resolution
// tags. Nothing when the bytes declare none, only an aspect ratio, or a value
// that is not a plausible resolution.
std::optional<QSizeF> bitmapResolution(const QByteArray &data, const QByteArray &format);

// The screen a GIF declares, onto which its frames are decoded: nothing
// when either side is zero (the frames' own size then counts).
std::optional<QSize> gifScreenSize(const QByteArray &data);
// The size a BMP's header declares (a picture stored bottom up or top
// down alike); nothing when the bytes are no BMP or declare no size.
std::optional<QSize> bmpSize(const QByteArray &data);

// What a JPEG decoder holds of the whole picture, whatever size it reads it
// at: when the data comes in more than one scan (progressive, or the
// components apart) every coefficient, two bytes each, in blocks padded as
// the sampling pads them; 0 when it comes in one scan, read a row of blocks
// at a time, or the bytes are no JPEG.
qint64 jpegScanBytes(const QByteArray &data);

// Whether a PNG, JPEG or GIF, by its first and last bytes, lacks the end its
// format closes with (a file cut short, or one with data after its end). A
// cheap first look: what it flags still has to be decoded to tell.
bool mayBeCutShort(const QByteArray &head, const QByteArray &tail);
// Whether the picture the bytes begin with closes with a mark that is not a
// zero byte (PNG, JPEG, GIF): zeros after it are no part of the picture.
bool endsWithMark(const QByteArray &head);
// Whether a PNG, JPEG or GIF ends before its reader can make a picture of
// it: a PNG whose chunks stop before its end chunk, a JPEG that ends before
// its first scan or inside a marker, a GIF that ends before its first
// frame's pixels begin. Told from the structure alone, decoding nothing:
// a picture declaring 8,000 x 8,000 pixels costs what its bytes do. False
// for bytes of other kinds.
bool isCutShort(const QByteArray &data);
// What a GIF's reader holds besides its screen: the pixels under a frame
// that restores them once shown, four bytes each, for the largest such
// frame (clipped to the screen); 0 when none does.
qint64 gifRestoreBytes(const QByteArray &data);

} // namespace ImageRepSupport
