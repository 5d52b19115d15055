#include "support/PNGSideChunks.h"

#include <QtDebug>
#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <vector>

#include <zlib.h>

namespace PNGSideChunks {

namespace {

constexpr char signature[] = "\x89PNG\r\n\x1a\n";
// A profile's header and tag count; the header's first word is its length.
constexpr qsizetype profileHeaderBytes = 132;
constexpr qsizetype profileTagBytes = 12;
// Profiles read lately, by their compressed bytes, each kept with what it
// made: a few kilobytes a profile.
constexpr size_t rememberedProfiles = 8;
constexpr qsizetype maxRememberedDeflatedBytes = 256 * 1024;

constexpr quint32 bigEndian32(const char *p)
{
    return quint32(uchar(p[0])) << 24 | quint32(uchar(p[1])) << 16 | quint32(uchar(p[2])) << 8 |
           uchar(p[3]);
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

// The tags the colour conversion reads: the primaries, the curves, the
// white point and its adaptation, the tables of a profile made of them,
// and a description when it is short. Others (a maker's own) are not kept.
bool isReadTag(quint32 signature, qint64 size)
{
    static constexpr char read[][5] = {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC", "kTRC",
                                       "wtpt", "chad", "A2B0", "A2B1", "A2B2", "cicp"};
    for (const char *tag : read)
        if (signature == bigEndian32(tag))
            return true;
    return signature == bigEndian32("desc") && size <= maxDescriptionBytes;
}

// A compressed ICC profile made again from its header, the tags the colour
// conversion reads and their data, each tag's data placed after the table
// in turn: other tags, and zeros or anything else between and after, are
// neither kept nor held. Nothing when the profile declares more than a
// profile may be, has more tags than any profile needs, a tag runs past
// what it declares, what is kept would pass maxKeptProfileBytes, or the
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
    const std::optional<QByteArray> table = inflateUpTo(deflated, qsizetype(tableEnd), &ended);
    if (!table || table->size() < tableEnd)
        return std::nullopt;
    struct Tag
    {
        quint32 signature;
        qint64 from, to;
    };
    std::vector<Tag> kept;
    for (qsizetype tag = profileHeaderBytes; tag < tableEnd; tag += profileTagBytes) {
        const qint64 from = bigEndian32(table->constData() + tag + 4);
        const qint64 to = from + bigEndian32(table->constData() + tag + 8);
        if (to > length)
            return std::nullopt;
        const quint32 signature = bigEndian32(table->constData() + tag);
        if (isReadTag(signature, to - from))
            kept.push_back({signature, from, to});
    }
    // The stretches kept tags point at, overlapping ones joined, in order.
    struct Stretch
    {
        qint64 from, to, placed = 0;
    };
    std::vector<Stretch> stretches;
    for (const Tag &tag : kept)
        if (tag.to > tag.from)
            stretches.push_back({tag.from, tag.to});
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
    const qint64 keptTableEnd = profileHeaderBytes + profileTagBytes * qint64(kept.size());
    qint64 size = (keptTableEnd + 3) & ~qint64(3);
    for (Stretch &stretch : joined) {
        stretch.placed = size + (stretch.from & 3);
        size = (stretch.placed + (stretch.to - stretch.from) + 3) & ~qint64(3);
        if (size > maxKeptProfileBytes)
            return std::nullopt;
    }
    QByteArray profile(qsizetype(size), '\0');
    std::memcpy(profile.data(), header->constData(), size_t(profileHeaderBytes));
    const auto put32 = [&profile](qsizetype at, quint64 value) {
        for (int i = 0; i < 4; ++i)
            profile[at + i] = char(quint32(value) >> (24 - 8 * i));
    };
    put32(0, quint64(size));
    put32(128, kept.size());
    // The kept tags point where their data now is.
    for (size_t i = 0; i < kept.size(); ++i) {
        const Tag &tag = kept[i];
        qint64 placed = 0;
        for (const Stretch &stretch : joined)
            if (tag.from >= stretch.from && tag.to <= stretch.to && tag.to > tag.from)
                placed = stretch.placed + (tag.from - stretch.from);
        const qsizetype at = profileHeaderBytes + qsizetype(i) * profileTagBytes;
        put32(at, tag.signature);
        put32(at + 4, quint64(placed));
        put32(at + 8, quint64(tag.to - tag.from));
    }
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
    return profile;
}

// The compressed bytes of the file's colour profile (its iCCP chunk after the
// name and the method), if it has one before its image data.
std::optional<QByteArrayView> deflatedProfile(const QByteArray &data)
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
                return std::nullopt;
            return chunk.sliced(nameEnd + 2);
        }
        at += 12 + length;
    }
    return std::nullopt;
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

std::optional<qint64> declaredProfileBytes(const QByteArray &data)
{
    const std::optional<QByteArrayView> deflated = deflatedProfile(data);
    if (!deflated)
        return std::nullopt;
    bool ended = false;
    const std::optional<QByteArray> header = inflateUpTo(*deflated, 4, &ended);
    if (!header || header->size() < 4)
        return std::nullopt;
    return bigEndian32(header->constData());
}

std::optional<QColorSpace> profile(const QByteArray &data)
{
    const std::optional<QByteArrayView> found = deflatedProfile(data);
    if (!found)
        return std::nullopt;
    const QByteArrayView deflated = *found;
    // Pictures from one camera or editor carry one profile: it is inflated
    // once, not once a picture.
    static std::mutex mutex;
    static std::list<std::pair<QByteArray, std::optional<QColorSpace>>> read;
    {
        std::lock_guard lock(mutex);
        for (auto it = read.begin(); it != read.end(); ++it)
            if (it->first == deflated) {
                read.splice(read.begin(), read, it);
                return read.front().second;
            }
    }
    std::optional<QColorSpace> space;
    if (const std::optional<QByteArray> profile = inflateProfile(deflated)) {
        if (const QColorSpace made = QColorSpace::fromIccProfile(*profile); made.isValid())
            space = made;
    } else {
        qWarning("PNG colour profile is damaged or larger than a profile may be: taken "
                 "as sRGB");
    }
    if (deflated.size() <= maxRememberedDeflatedBytes) {
        std::lock_guard lock(mutex);
        read.emplace_front(deflated.toByteArray(), space);
        if (read.size() > rememberedProfiles)
            read.pop_back();
    }
    return space;
}

} // namespace PNGSideChunks
