#include "support/PNGSideChunks.h"

#include <QtDebug>
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>

namespace PNGSideChunks {

namespace {

constexpr char signature[] = "\x89PNG\r\n\x1a\n";
// A profile's header and tag count; the header's first word is its length.
constexpr qsizetype profileHeaderBytes = 132;
constexpr qsizetype profileTagBytes = 12;

quint32 bigEndian32(const char *p)
{
    const auto *u = reinterpret_cast<const uchar *>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | u[3];
}

// The first `limit` bytes the zlib stream inflates to, or fewer when it ends
// before (`ended` says whether it did); nothing when it is damaged.
std::optional<QByteArray> inflateUpTo(QByteArrayView deflated, qsizetype limit, bool *ended)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return std::nullopt;
    QByteArray out;
    out.resize(std::min<qsizetype>(limit, std::max<qsizetype>(4096, deflated.size() * 4)));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(deflated.data()));
    stream.avail_in = uInt(deflated.size());
    int result = Z_OK;
    while (result == Z_OK && qsizetype(stream.total_out) < limit) {
        if (qsizetype(stream.total_out) == out.size())
            out.resize(std::min(limit, out.size() * 2));
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + stream.total_out);
        stream.avail_out = uInt(out.size() - qsizetype(stream.total_out));
        result = inflate(&stream, Z_NO_FLUSH);
        // Input used up before the stream's end: it is cut short.
        if (result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0)
            result = Z_DATA_ERROR;
    }
    const qsizetype size = qsizetype(stream.total_out);
    inflateEnd(&stream);
    if (result != Z_OK && result != Z_STREAM_END)
        return std::nullopt;
    *ended = result == Z_STREAM_END;
    out.truncate(size);
    return out;
}

// How many bytes a deflated text inflates to, when it ends within `limit`.
std::optional<qsizetype> inflatedSize(QByteArrayView deflated, qsizetype limit)
{
    bool ended = false;
    const std::optional<QByteArray> text = inflateUpTo(deflated, limit + 1, &ended);
    if (!text || !ended || text->size() > limit)
        return std::nullopt;
    return text->size();
}

// What a text chunk holds once inflated; nothing when it is damaged or
// holds more than `limit`.
std::optional<qsizetype> textBytes(QByteArrayView type, QByteArrayView body, qsizetype limit)
{
    const qsizetype keyword = body.indexOf('\0');
    if (keyword < 0)
        return std::nullopt;
    if (type == "tEXt")
        return body.size() <= limit ? std::optional(body.size()) : std::nullopt;
    if (type == "zTXt")
        return inflatedSize(body.sliced(std::min(body.size(), keyword + 2)), limit);
    // iTXt: flag, method, language and translated keyword, then the text.
    if (keyword + 3 > body.size())
        return std::nullopt;
    const bool compressed = body[keyword + 1] != 0;
    qsizetype at = keyword + 3;
    for (int field = 0; field < 2; ++field) {
        const qsizetype end = body.sliced(at).indexOf('\0');
        if (end < 0)
            return std::nullopt;
        at += end + 1;
    }
    if (!compressed)
        return body.size() <= limit ? std::optional(body.size()) : std::nullopt;
    return inflatedSize(body.sliced(at), limit);
}

// Ancillary chunks a reader takes as they are, each a few bytes, that
// decide how the pixels look.
bool isPixelSide(QByteArrayView type)
{
    for (const char *kept : {"tRNS", "gAMA", "cHRM", "sRGB", "sBIT", "pHYs"})
        if (type == kept)
            return true;
    return false;
}

bool isText(QByteArrayView type)
{
    return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

// Inflates the stream a window at a time, handing each piece and where it
// starts to `take`, until `limit` bytes have come; false when the stream is
// damaged or ends before.
template <typename Take> bool inflatePieces(QByteArrayView deflated, qint64 limit, Take take)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    char window[64 * 1024];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(deflated.data()));
    stream.avail_in = uInt(deflated.size());
    qint64 at = 0;
    int result = Z_OK;
    while (result == Z_OK && at < limit) {
        stream.next_out = reinterpret_cast<Bytef *>(window);
        stream.avail_out = uInt(std::min<qint64>(sizeof window, limit - at));
        result = inflate(&stream, Z_NO_FLUSH);
        const qint64 got = qint64(stream.total_out) - at;
        if (got > 0)
            take(at, QByteArrayView(window, got));
        at += got;
        if (result == Z_OK && stream.avail_in == 0 && got == 0)
            result = Z_DATA_ERROR; // input used up before the stream's end
    }
    inflateEnd(&stream);
    return at >= limit && (result == Z_OK || result == Z_STREAM_END);
}

// A compressed ICC profile made again from its header, tag table and the
// data its tags point at, each tag's data placed after the table in turn:
// zeros or anything else between and after them is neither kept nor held.
// Nothing when the profile declares more than a profile may be, has more
// tags than any profile needs, a tag runs past what it declares, or the
// stream ends or breaks before.
std::optional<QByteArray> inflateProfile(QByteArrayView deflated)
{
    bool ended = false;
    const std::optional<QByteArray> header = inflateUpTo(deflated, profileHeaderBytes, &ended);
    if (!header || header->size() < profileHeaderBytes)
        return std::nullopt;
    const qint64 length = bigEndian32(header->constData());
    const qint64 tags = bigEndian32(header->constData() + 128);
    const qint64 tableEnd = profileHeaderBytes + profileTagBytes * tags;
    if (length < profileHeaderBytes || length > maxProfileBytes || tags > maxProfileTags ||
        tableEnd > length)
        return std::nullopt;
    std::optional<QByteArray> table = inflateUpTo(deflated, qsizetype(tableEnd), &ended);
    if (!table || table->size() < tableEnd)
        return std::nullopt;
    // The stretches tags point at, overlapping ones joined, in order.
    struct Stretch
    {
        qint64 from, to, placed = 0;
    };
    std::vector<Stretch> stretches;
    for (qsizetype tag = profileHeaderBytes; tag < tableEnd; tag += profileTagBytes) {
        const qint64 from = bigEndian32(table->constData() + tag + 4);
        const qint64 to = from + bigEndian32(table->constData() + tag + 8);
        if (to > length)
            return std::nullopt;
        if (to > from)
            stretches.push_back({from, to});
    }
    std::sort(stretches.begin(), stretches.end(),
              [](const Stretch &a, const Stretch &b) { return a.from < b.from; });
    std::vector<Stretch> joined;
    for (const Stretch &stretch : stretches) {
        if (!joined.empty() && stretch.from <= joined.back().to)
            joined.back().to = std::max(joined.back().to, stretch.to);
        else
            joined.push_back(stretch);
    }
    // Each starts on a four-byte boundary, as tags do.
    qint64 size = (tableEnd + 3) & ~qint64(3);
    for (Stretch &stretch : joined) {
        stretch.placed = size + (stretch.from & 3);
        size = (stretch.placed + (stretch.to - stretch.from) + 3) & ~qint64(3);
    }
    QByteArray profile(qsizetype(size), '\0');
    std::memcpy(profile.data(), table->constData(), size_t(tableEnd));
    table.reset();
    const qint64 end = joined.empty() ? tableEnd : joined.back().to;
    size_t next = 0;
    const bool read = inflatePieces(deflated, end, [&](qint64 at, QByteArrayView piece) {
        const qint64 pieceEnd = at + piece.size();
        while (next < joined.size() && joined[next].to <= at)
            ++next;
        for (size_t i = next; i < joined.size() && joined[i].from < pieceEnd; ++i) {
            const qint64 from = std::max(at, joined[i].from);
            const qint64 to = std::min(pieceEnd, joined[i].to);
            if (from < to)
                std::memcpy(profile.data() + joined[i].placed + (from - joined[i].from),
                            piece.data() + (from - at), size_t(to - from));
        }
    });
    if (!read)
        return std::nullopt;
    // The tags point where their data now is.
    for (qsizetype tag = profileHeaderBytes; tag < tableEnd; tag += profileTagBytes) {
        const qint64 from = bigEndian32(profile.constData() + tag + 4);
        const qint64 to = from + bigEndian32(profile.constData() + tag + 8);
        qint64 placed = from;
        for (const Stretch &stretch : joined)
            if (from >= stretch.from && to <= stretch.to && to > from)
                placed = stretch.placed + (from - stretch.from);
        if (to == from)
            placed = 0;
        for (int i = 0; i < 4; ++i)
            profile[tag + 4 + i] = char(quint32(placed) >> (24 - 8 * i));
    }
    for (int i = 0; i < 4; ++i)
        profile[i] = char(quint32(size) >> (24 - 8 * i));
    return profile;
}

} // namespace

QByteArray forReader(const QByteArray &data, Text text)
{
    if (!data.startsWith(QByteArrayView(signature, 8)))
        return data;
    QByteArray kept;
    bool left = false;
    qsizetype runStart = 0; // the kept bytes not yet copied start here
    qsizetype allText = 0;
    qsizetype at = 8;
    while (at + 8 <= data.size()) {
        const quint32 length = bigEndian32(data.constData() + at);
        const QByteArrayView type(data.constData() + at + 4, 4);
        // Past the end: kept, with all that follows, for the reader to refuse.
        if (length > 0x7fffffffu || qint64(at) + 12 + length > data.size() || type == "IEND")
            break;
        const qsizetype next = at + 12 + qsizetype(length);
        const QByteArrayView body(data.constData() + at + 8, qsizetype(length));
        // A critical chunk (a capital first letter) is the reader's to refuse.
        bool keep = (type[0] & 0x20) == 0 || isPixelSide(type);
        if (!keep && text == Text::Kept && isText(type)) {
            const std::optional<qsizetype> size =
                textBytes(type, body, std::min(maxTextBytes, maxAllTextBytes - allText));
            keep = size.has_value();
            allText += size.value_or(0);
        }
        if (!keep) {
            if (!left)
                kept.reserve(data.size() - (next - at));
            kept.append(data.constData() + runStart, at - runStart);
            runStart = next;
            left = true;
        }
        at = next;
    }
    if (!left)
        return data;
    kept.append(data.constData() + runStart, data.size() - runStart);
    return kept;
}

std::optional<QColorSpace> profile(const QByteArray &data)
{
    if (!data.startsWith(QByteArrayView(signature, 8)))
        return std::nullopt;
    qsizetype at = 8;
    while (at + 8 <= data.size()) {
        const qint64 length = bigEndian32(data.constData() + at);
        const QByteArrayView type(data.constData() + at + 4, 4);
        if (type == "IDAT" || type == "IEND" || at + 12 + length > data.size())
            break;
        if (type == "iCCP") {
            const QByteArrayView chunk(data.constData() + at + 8, qsizetype(length));
            const qsizetype nameEnd = chunk.indexOf('\0');
            if (nameEnd < 0 || nameEnd + 2 > chunk.size())
                break;
            try {
                const std::optional<QByteArray> profile = inflateProfile(chunk.sliced(nameEnd + 2));
                if (!profile) {
                    qWarning("PNG colour profile is damaged or larger than %lld bytes: taken as "
                             "sRGB",
                             qint64(maxProfileBytes));
                    break;
                }
                const QColorSpace space = QColorSpace::fromIccProfile(*profile);
                if (space.isValid())
                    return space;
            } catch (const std::bad_alloc &) {
                qWarning("PNG colour profile could not be read: out of memory; taken as sRGB");
            }
            break;
        }
        at += 12 + length;
    }
    return std::nullopt;
}

} // namespace PNGSideChunks
