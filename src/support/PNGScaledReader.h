#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <optional>

// PNG pictures decoded straight to a smaller size, a row at a time, so that
// what a picture takes is a few of its rows and the result. Qt's own reader
// does so only for 8-bit colour: 16-bit, grey and palette pictures it
// decodes whole first (a 16-bit photo of 36 megapixels takes 288 MB, more
// than any one picture may).
namespace PNGScaledReader {

// The picture averaged down to `size` (no larger than the picture either
// way), premultiplied; a null image when the bytes do not decode. Nothing
// for an interlaced picture: its rows come in passes, so only the whole
// picture can be scaled. Throws std::bad_alloc when memory runs out.
std::optional<QImage> read(const QByteArray &data, QSize size);

} // namespace PNGScaledReader
