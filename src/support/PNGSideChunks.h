#pragma once

#include <QByteArray>
#include <QColorSpace>
#include <optional>

// The chunks of a PNG beside its pixels, by one rule for every kind. A
// reader (Qt's, libpng's) inflates the compressed ones whole, each up to
// megabytes, however many a file holds, and keeps their text with the
// picture: a file of a few hundred kilobytes can take gigabytes. So no
// reader is handed the PNG as it came: only what the pixels need, and, for
// a reader that asks, text that is small once inflated. The colour profile
// is read here, inflated no further than its tags go.
namespace PNGSideChunks {

enum class Text { Left, Kept };

// The PNG with its pixel chunks (header, palette, data, end), the small
// chunks read as they are (transparency, gamma, primaries, sRGB, significant
// bits, resolution) and, when kept, the text chunks that hold no more than
// maxTextBytes once inflated, up to maxAllTextBytes in all. Every other
// chunk, the colour profile among them, is left out. Bytes that are no PNG,
// or hold nothing to leave out, come back as they are (shared, not copied);
// a chunk that runs past the end is kept with what follows, as a reader
// would meet it.
QByteArray forReader(const QByteArray &data, Text text = Text::Left);

constexpr qsizetype maxTextBytes = 64 * 1024;
constexpr qsizetype maxAllTextBytes = 1024 * 1024;

// The colour profile (iCCP chunk before the pixels), made again from its
// header and the tags the colour conversion reads, with their data: other
// tags, and what lies between and after, are neither inflated into memory
// nor kept, so a profile costs what its colours take. Only a profile
// counts: a gamma or primaries alone are taken as sRGB, at every size a
// picture is decoded at alike. Nothing when it declares more than
// maxProfileBytes or more than maxProfileTags tags, its tags run past what
// it declares, what is kept would pass maxKeptProfileBytes, its stream is
// damaged or Qt does not take it: the picture is then sRGB. Throws
// std::bad_alloc when memory runs out, so that the picture is not drawn in
// colours it does not have.
std::optional<QColorSpace> profile(const QByteArray &data);
// The length the colour profile declares, read from its first bytes;
// nothing when there is none.
std::optional<qint64> declaredProfileBytes(const QByteArray &data);

// As libpng allows an ancillary chunk by default. Real profiles take a few
// kilobytes, rarely a megabyte.
constexpr qsizetype maxProfileBytes = 8000000;
// Real profiles have a few dozen.
constexpr qsizetype maxProfileTags = 1024;
// What a profile keeps: real ones' colour tags take a few kilobytes, the
// tables of one made of them a few hundred.
constexpr qsizetype maxKeptProfileBytes = 1024 * 1024;
// A description longer than this is left out: the colours do not need it.
constexpr qsizetype maxDescriptionBytes = 64 * 1024;

} // namespace PNGSideChunks
