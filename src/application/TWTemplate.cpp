/*
 * Reads template files, which are packages whose Thinkweb/Contents.xml holds a maps document. It
 * lists their maps, builds a chosen map into an open document, draws template preview images, and
 * keeps the library of standard and custom template files. Listing walks each file's maps with a
 * streaming reader and keeps only names, identifiers and a digest of the whole file. Making a map
 * streams the contents again, checks that digest, and merges the file's pictures into the
 * document's cached data, renumbering clashing paths in the text. The controller caches both group
 * lists until they are forgotten or a template is saved; saving runs under a TWSaveProgress and
 * puts the document's save date and revision back afterwards.
 */
#include "application/TWTemplate.h"

#include "application/TWDocument.h"
#include "application/TWDocumentWindow.h"
#include "application/TWSaveProgress.h"
#include "canvas/TWGraphicView.h"
#include "interface/TWInputPanel.h"
#include "model/PackageReader.h"
#include "model/TWFileIO.h"
#include "model/TWMap.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "support/BitmapImageRep.h"
#include "support/ContentsXMLReader.h"
#include "support/XMLElement.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QCryptographicHash>
#include <QHash>
#include <QPainter>
#include <QSet>
#include <QStandardPaths>

#include <cstring>
#include <functional>

namespace {

// Path of the maps document inside a template package: templateContents takes it out of the other
// entries, and makeMapInDocument asks for it to be streamed apart from them.
const QString ContentsPath = QStringLiteral("Thinkweb/Contents.xml");
// %1 is a map's identifier; isPreviewPath uses only the part before the %, so any path under that
// folder counts as a preview.
const QString PreviewPathFormat = QStringLiteral("Images/MapPreviews/%1.png");
// The fill of every template image; at 0.2 alpha it is also the tint laid over the finished image.
const QColor FrameBlue = QColor::fromRgbF(0.23f, 0.47f, 0.86f, 1.0f);

// Creates the folder and any missing parents, and hands the path back whether or not the folder
// could be made.
QString madeFolder(const QString &path)
{
    QDir().mkpath(path);
    return path;
}

} // namespace

// --- templates ---

namespace {

// Walks the maps of a template file's Contents.xml without a tree of them:
// `each` is called on the reader standing on each map's `TWMap` element,
// with its place among them, and must move the reader past it. False when
// the text holds no maps document or does not read to its end.
using Source = std::function<qint64(char *data, qint64 max)>;

// Descends TWMapsDoc, then maps, then map, then TWMap. Every other element is skipped, and so is
// every element after `each` has returned false, so the reader still runs to the end of the text
// as the result requires. With wholeMaps the reader is built with TWMapsDoc::streamedElements().
bool walkTemplateMaps(const Source &source,
                      const std::function<bool(ContentsXMLReader &, int ordinal)> &each,
                      bool wholeMaps = false)
{
    // A map read whole is parsed on a thread of its own, as an open parses,
    // its tree coming as starts and ends; the source is then read there too.
    ContentsXMLReader reader = wholeMaps
                                   ? ContentsXMLReader(source, TWMapsDoc::streamedElements())
                                   : ContentsXMLReader(source);
    // A root of any other name fails the walk before `each` is ever called.
    if (!reader.readRootElement() || !reader.nameIs("TWMapsDoc"))
        return false;
    // Counts TWMap elements across all maps elements, so the third map in the file has ordinal 2
    // wherever it sits.
    int ordinal = 0;
    // Once false, the rest is skipped rather than left unread, so readToEnd below still consumes
    // and checks the whole text.
    bool going = true;
    if (reader.enterElement()) {
        while (reader.nextChildElement()) {
            if (!going || !reader.nameIs("maps") || !reader.enterElement()) {
                reader.skipElement();
                continue;
            }
            while (reader.nextChildElement()) {
                if (!going || !reader.nameIs("map") || !reader.enterElement()) {
                    reader.skipElement();
                    continue;
                }
                // Only the first `TWMap` of each map counts.
                bool taken = false;
                while (reader.nextChildElement()) {
                    if (going && !taken && reader.nameIs("TWMap")) {
                        taken = true;
                        going = each(reader, ordinal++);
                    } else {
                        reader.skipElement();
                    }
                }
            }
        }
    }
    // A text that breaks after the wanted map still fails here, even though `each` has already run
    // on that map.
    return !reader.hasError() && reader.readToEnd();
}

// The string value of the first child named `name` of the element the
// reader stands on, and the first such child of that, along `path`; the
// reader ends past the element.
QString firstAlong(ContentsXMLReader &reader, QList<const char *> path)
{
    // An empty path ends the descent: the current element is expanded whole and its string value
    // returned. A null element gives a null string, which callers tell apart from an empty one.
    if (path.isEmpty()) {
        const XMLElement leaf = reader.expandElement();
        return leaf.isNull() ? QString() : leaf.stringValue();
    }
    QString found;
    bool tried = false;
    // Only the first child matching the next name is followed; later matches and all other
    // children are skipped so the reader leaves the element. With no match the result stays a null
    // QString.
    if (reader.enterElement()) {
        while (reader.nextChildElement()) {
            if (!tried && reader.nameIs(path.first())) {
                tried = true;
                found = firstAlong(reader, path.mid(1));
            } else {
                reader.skipElement();
            }
        }
    }
    return found;
}

// The lambda keeps a reference to contents, which must outlive the Source, plus its own read
// position. For 100 bytes read with max 64, it returns 64, then 36, then 0 from then on.
Source sourceOf(const QByteArray &contents)
{
    return [&contents, at = qsizetype(0)](char *data, qint64 max) mutable {
        const qint64 n = std::min<qint64>(max, contents.size() - at);
        std::memcpy(data, contents.constData() + at, size_t(n));
        at += n;
        return n;
    };
}

// What tells one template file from another: the contents, then every
// other entry by path.
class FileDigest
{
public:
    // Fed piece by piece as the contents are read; only their running length is kept beside the
    // hash.
    void addContents(const char *data, qint64 size)
    {
        m_hash.addData(QByteArrayView(data, size));
        m_size += size;
    }
    // The contents' total length goes in once, before the first entry; then each entry adds its
    // path length, data length, path and data. The lengths keep different splits of the same bytes
    // apart: path "ab" with data "c" hashes unlike path "a" with data "bc".
    void addEntry(const QString &path, const QByteArray &bytes)
    {
        if (!m_entries) {
            addSize(m_size);
            m_entries = true;
        }
        const QByteArray key = path.toUtf8();
        addSize(key.size());
        addSize(bytes.size());
        m_hash.addData(key);
        m_hash.addData(bytes);
    }
    QByteArray result()
    {
        // With no entries the total length is still added, so a file holding only contents hashes
        // its bytes followed by their length.
        if (!m_entries)
            addSize(m_size);
        return m_hash.result();
    }

private:
    // Hashes the qint64's bytes in memory order, which is enough for digests that are only
    // compared within one run.
    void addSize(qint64 size)
    {
        m_hash.addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof size));
    }
    // Compared within a run, never stored: the fastest of the strong hashes.
    QCryptographicHash m_hash{QCryptographicHash::Blake2b_256};
    qint64 m_size = 0;
    bool m_entries = false;
};

// The file's Contents.xml, its other entries and their digest.
std::optional<QByteArray> templateContents(const QString &path, PackageData &others,
                                           QByteArray &digest)
{
    // Null when the package cannot be read; others and digest are then left untouched.
    std::optional<PackageData> entries = TWFileIO::documentDictionaryFromFile(path);
    if (!entries)
        return std::nullopt;
    // take removes the contents from the entries, so the loop below hashes only the other entries,
    // in PackageData's iteration order. makeMapInDocument repeats that order with the same type.
    const QByteArray contents = entries->take(ContentsPath);
    FileDigest hash;
    hash.addContents(contents.constData(), contents.size());
    for (auto it = entries->cbegin(); it != entries->cend(); ++it)
        hash.addEntry(it.key(), it.value());
    digest = hash.result();
    others = std::move(*entries);
    return contents;
}

// True for any path that begins with "Images/MapPreviews/".
bool isPreviewPath(const QString &path)
{
    return path.startsWith(PreviewPathFormat.left(PreviewPathFormat.indexOf(u'%')));
}

} // namespace

// Gives Made when the file still digests as listed and the wanted map was read, and Unreadable
// when it digests as listed but no map came. Every other path, including a package that cannot be
// opened, leaves the outcome Changed with no map.
TWTemplate::MadeMap TWTemplate::makeMapInDocument(TWMapsDoc &document) const
{
    // The contents are streamed as an open streams them, never held whole,
    // and read once: their digest is taken as they are parsed. Until it is
    // known to be the one listed, nothing read is recorded for Undo, and a
    // file replaced since the list was read takes its pictures out again.
    MadeMap made{nullptr, Outcome::Changed};
    TWFileIO::loadStreamedPackage(
        filePath, ContentsPath, QByteArrayLiteral("TWMap"),
        [&](const PackageEntries &entries, const StreamedPackageEntry &contents) {
            if (!contents.present || !contents.open)
                return false;
            PackageData others;
            // Every other entry is read whole, since all of them are hashed after the contents; a
            // single unreadable entry abandons the map.
            for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
                const std::optional<QByteArray> bytes = it->bytes();
                if (!bytes)
                    return false;
                others.insert(it.key(), *bytes);
            }
            std::unique_ptr<PackageEntryStream> stream = contents.open();
            if (!stream)
                return false;
            FileDigest digest;
            // Every byte read, whether by the parser or by the drain below, passes through here,
            // so the digest covers the contents exactly once.
            const Source digested = [&](char *data, qint64 max) {
                const qint64 n = stream->read(data, max);
                if (n > 0)
                    digest.addContents(data, n);
                return n;
            };
            // Starts as the digesting stream and is swapped for an in-memory source when the text
            // has to be rewritten first.
            Source read = digested;
            // Previews are left out of what goes into the document, but they are still hashed,
            // from others.
            PackageData pictures = others;
            for (auto it = pictures.begin(); it != pictures.end();)
                it = isPreviewPath(it.key()) ? pictures.erase(it) : std::next(it);
            // A copy of the cached data from before the merge, used afterwards to tell which
            // entries the merge added or changed.
            const PackageEntries held = document.cachedData();
            UndoManager *undo = document.undoManager();
            // Undo stays off while unverified data goes in, and is turned back on before anything
            // is recorded.
            if (undo)
                undo->disableUndoRegistration();
            std::vector<char> buffer(std::size_t(1) << 16);
            // The pictures are in the document before the map that shows
            // them. Rarely a path is held there with other bytes: the text
            // is then read whole, and its references follow the new path.
            QByteArray text;
            // When a path clashes, the whole text is drained through the digest into memory, so
            // mergeCachedData can rewrite its references before parsing. Otherwise text stays
            // empty and the parser reads the stream directly.
            if (TWTemplateGroup::needsRenaming(document, pictures)) {
                qint64 n;
                while ((n = read(buffer.data(), qint64(buffer.size()))) > 0)
                    text.append(buffer.data(), n);
                read = sourceOf(text);
            }
            // Merges the pictures, some possibly under numbered paths, and rewrites text to match;
            // with an empty text only the entries are merged.
            TWTemplateGroup::mergeCachedData(document, pictures, text);
            std::shared_ptr<TWMap> map;
            // Only the map at mapOrdinal is copied; returning false makes the walk skip everything
            // after it.
            walkTemplateMaps(
                read,
                [this, &map, &document](ContentsXMLReader &reader, int ordinal) {
                    if (ordinal != mapOrdinal) {
                        reader.skipElement();
                        return true;
                    }
                    map = TWMap::copyWithXMLReader(reader, &document);
                    return false;
                },
                true);
            // Drains whatever the parser left unread so the digest spans the whole contents. n
            // ends at 0 at the end of the stream or below 0 on a read failure, and only 0 can
            // count as listed.
            qint64 n;
            do
                n = digested(buffer.data(), qint64(buffer.size()));
            while (n > 0);
            // Entries are added exactly as templateContents adds them, so an unchanged file
            // reproduces the listed digest.
            for (auto it = others.cbegin(); it != others.cend(); ++it)
                digest.addEntry(it.key(), it.value());
            const bool listed = n == 0 && digest.result() == fileDigest;
            // What the read stored is taken out, and put back as a recorded
            // part of the step once the file is known to be the listed one.
            const PackageEntries merged = document.cachedData();
            // Reverts the merge without recording it: keys the merge added are removed, and keys
            // it overwrote get their earlier bytes back.
            for (auto it = merged.cbegin(); it != merged.cend(); ++it) {
                const auto old = held.constFind(it.key());
                if (old == held.cend())
                    document.removeObjectForKeyInCachedData(it.key());
                else if (!(*old == it.value()))
                    document.setObjectInCachedData(*old, it.key());
            }
            if (undo)
                undo->enableUndoRegistration();
            // A replaced or unreadable file leaves the cached data as it was before, and the
            // outcome stays Changed.
            if (!listed)
                return false;
            // With undo on again, each added or changed entry is set once more so that the change
            // is recorded as part of the step.
            for (auto it = merged.cbegin(); it != merged.cend(); ++it)
                if (const auto old = held.constFind(it.key());
                    old == held.cend() || !(*old == it.value()))
                    document.setObjectInCachedData(it.value(), it.key());
            made = {map, map ? Outcome::Made : Outcome::Unreadable};
            return true;
        });
    return made;
}

// The stored preview becomes the framed, titled image at the template's preview size.
void TWTemplate::setPreviewImage(const QImage &stored)
{
    previewImage = templateImageFromPreviewImage(stored, QSize(PreviewWidth, PreviewHeight), name);
}

// Draws inside an 8-pixel margin: a 2-pixel white rectangle, a line above a bottom strip
// titleHeight tall, and the title in that strip at three quarters of its height, indented by
// titleHeight. For a rect 90 high with a title of 15, the line sits at y = 90 − 8 − 15 = 67.
void TWTemplate::drawBorderForTemplateImageRect(QPainter &painter, const QRectF &rect,
                                                qreal titleHeight, const QString &title)
{
    const qreal w = rect.width();
    const qreal h = rect.height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, 2.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect.x() + 8, rect.y() + 8, w - 16, h - 16));
    // The title strip is the band along the bottom edge.
    const qreal lineY = rect.y() + h - 8 - titleHeight;
    painter.drawLine(QPointF(rect.x() + 8, lineY), QPointF(rect.x() + w - 8, lineY));
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(std::max(1, int(0.75 * titleHeight)));
    painter.setFont(font);
    painter.drawText(QRectF(rect.x() + 8 + titleHeight, lineY, w - 16 - titleHeight, titleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    painter.restore();
}

QImage TWTemplate::templateImageFromPreviewImage(const QImage &image, QSize size,
                                                 const QString &name)
{
    // An empty size gives a null image.
    if (size.isEmpty())
        return QImage();
    QImage result(size, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    const qreal w = size.width();
    const qreal h = size.height();
    const qreal title = h / 6.0;
    QPainter painter(&result);
    painter.fillRect(QRectF(0, 0, w, h), FrameBlue);
    drawBorderForTemplateImageRect(painter, QRectF(0, 0, w, h), title, name);
    // The picture fills the area above the title strip, stretched to it. At 120 by 90 the strip is
    // 15 high and the picture rect is 104 by 59; a null image leaves the blue showing.
    const QRectF picture(8, 8, w - 16, h - 16 - title);
    if (!image.isNull() && picture.width() > 0 && picture.height() > 0) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(picture, image);
    }
    // A fifth-opaque blue over everything, the picture and the frame alike.
    QColor tint = FrameBlue;
    tint.setAlphaF(0.2f);
    painter.fillRect(QRectF(0, 0, w, h), tint);
    return result;
}

// Greys each pixel with qGray's weighted mean and keeps its alpha. The result is ARGB32 whatever
// the input format, and a null image comes back unchanged.
QImage TWTemplate::imageWithEffectsAppliedToImage(const QImage &image)
{
    if (image.isNull())
        return image;
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    return result;
}

// --- groups ---

std::shared_ptr<TWTemplateGroup> TWTemplateGroup::initWithContentsOfFile(const QString &path)
{
    // Named after the file without its last suffix; the group is returned, empty, even when the
    // file cannot be read.
    auto group = std::make_shared<TWTemplateGroup>();
    group->name = QFileInfo(path).completeBaseName();
    PackageData others;
    QByteArray digest;
    const std::optional<QByteArray> contents = templateContents(path, others, digest);
    if (!contents) {
        qWarning("Template file %s cannot be read", qUtf8Printable(path));
        return group;
    }
    // Each map's name and identifier are all the list needs: the maps are
    // walked, not built, and their text is read again when one is chosen.
    const bool read = walkTemplateMaps(sourceOf(*contents), [&](ContentsXMLReader &reader, int ordinal) {
        auto entry = std::make_shared<TWTemplate>();
        entry->filePath = path;
        entry->mapOrdinal = ordinal;
        // The whole-file digest, checked again when a map is made so that a file replaced since
        // listing is caught.
        entry->fileDigest = digest;
        QString mapName, rootText;
        bool rootTried = false;
        if (reader.enterElement()) {
            while (reader.nextChildElement()) {
                // Only the first mapName and identifier count: a present but empty value is stored
                // as an empty, not null, string, so later ones are skipped.
                if (reader.nameIs("mapName") && mapName.isNull()) {
                    mapName = firstAlong(reader, {});
                    if (mapName.isNull())
                        mapName = QStringLiteral("");
                } else if (reader.nameIs("identifier") && entry->identifier.isNull()) {
                    entry->identifier = firstAlong(reader, {});
                    if (entry->identifier.isNull())
                        entry->identifier = QStringLiteral("");
                } else if (reader.nameIs("root") && !rootTried) {
                    rootTried = true;
                    // Each step takes the first child of its name.
                    rootText = firstAlong(reader, {"TWMapBranch", "enclosedTextArea", "TWGraphic",
                                                   "text", "NSAttributedString", "string"});
                } else {
                    reader.skipElement();
                }
            }
        }
        // The name falls back from the map's name to the root branch's text, and then to the
        // localized "Untitled".
        entry->name = !mapName.isEmpty() ? mapName : rootText;
        if (entry->name.isEmpty())
            entry->name = TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Untitled"));
        group->templates.append(entry);
        return true;
    });
    // A file that does not read to its end lists no templates, not even those already walked.
    if (!read) {
        qWarning("Template file %s holds no maps document", qUtf8Printable(path));
        group->templates.clear();
        return group;
    }
    for (const std::shared_ptr<TWTemplate> &entry : std::as_const(group->templates)) {
        // Each preview is looked up by its map's identifier among the file's other entries and
        // decoded within 1024 by 1024 before being framed.
        const QString previewPath = PreviewPathFormat.arg(entry->identifier);
        entry->setPreviewImage(
            BitmapImageRep::decodedImage(others.value(previewPath), QSize(1024, 1024)));
    }
    return group;
}

namespace {

// "dir/name.ext" as "dir/name-N.ext".
QString numberedPath(const QString &path, int number)
{
    // A dot counts only after the last slash and not as the name's first character. With number 3,
    // "img/a.png" gives "img/a-3.png" and "img/.hidden" gives "img/.hidden-3".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QStringLiteral("-%1").arg(number);
    if (dot > slash + 1)
        return path.left(dot) + suffix + path.mid(dot);
    return path + suffix;
}

} // namespace

namespace {

// Takes the entries into the document and gives the paths that had to
// change.
QHash<QString, QString> mergedEntries(TWMapsDoc &document, const PackageData &data)
{
    // Each path is tried as it stands, then numbered from 2 up; the first free path takes the
    // bytes. A path already holding the same bytes is reused without writing. For example, x.png
    // held with other bytes and x-2.png free records the rename x.png → x-2.png.
    QHash<QString, QString> renames;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        QString path = it.key();
        for (int number = 2;; ++number) {
            const std::optional<QByteArray> held = document.objectForKeyInCachedData(path);
            if (!held) {
                document.setObjectInCachedData(it.value(), path);
                break;
            }
            if (*held == it.value())
                break;
            path = numberedPath(it.key(), number);
        }
        if (path != it.key())
            renames.insert(it.key(), path);
    }
    return renames;
}

// Text content as the writer escapes it.
QByteArray escapedText(const QString &text)
{
    // & is escaped first so that the entities added after it are not escaped a second time.
    QByteArray bytes = text.toUtf8();
    bytes.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;").replace('\r', "&#13;");
    return bytes;
}

} // namespace

// True when any entry's path is already in the document with different bytes, the one case where
// mergedEntries renumbers a path.
bool TWTemplateGroup::needsRenaming(const TWMapsDoc &document, const PackageData &data)
{
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        const std::optional<QByteArray> held = document.objectForKeyInCachedData(it.key());
        if (held && *held != it.value())
            return true;
    }
    return false;
}

void TWTemplateGroup::mergeCachedData(TWMapsDoc &document, const PackageData &data,
                                      QByteArray &text)
{
    const QHash<QString, QString> renames = mergedEntries(document, data);
    // With no renames, the text is not scanned at all.
    if (renames.isEmpty())
        return;
    QHash<QByteArray, QByteArray> leaves;
    // The lengths of the escaped old paths let most runs be rejected before a hash lookup.
    QSet<qsizetype> lengths;
    for (auto it = renames.cbegin(); it != renames.cend(); ++it) {
        const QByteArray from = escapedText(it.key());
        leaves.insert(from, escapedText(it.value()));
        lengths.insert(from.size());
    }
    // One pass over every run of text between a tag's end and the next tag.
    QByteArray renamed;
    renamed.reserve(text.size());
    qsizetype copied = 0;
    // Only a run that is exactly an escaped old path is replaced: ">x.png<" becomes ">x-2.png<",
    // while a run holding anything beyond the path is left as it is.
    for (qsizetype end = text.indexOf('>'); end >= 0; end = text.indexOf('>', end + 1)) {
        const qsizetype next = text.indexOf('<', end + 1);
        if (next < 0)
            break;
        const qsizetype length = next - end - 1;
        if (!lengths.contains(length))
            continue;
        const auto found = leaves.constFind(text.mid(end + 1, length));
        if (found == leaves.cend())
            continue;
        // Copies from the last copied point through the '>' and then the new path; copied moves to
        // the '<', where the unchanged rest begins.
        renamed.append(QByteArrayView(text).sliced(copied, end + 1 - copied));
        renamed.append(found.value());
        copied = next;
    }
    // No run matched, so text keeps its own bytes.
    if (copied == 0)
        return;
    renamed.append(QByteArrayView(text).sliced(copied));
    text = std::move(renamed);
}

// --- the library ---

TWTemplateController::TWTemplateController(const QString &standardFolder,
                                           const QString &customFolder)
    : m_standardFolder(standardFolder), m_customFolder(customFolder)
{}

TWTemplateController &TWTemplateController::sharedTemplateController()
{
    // Built on first use and never deleted; the custom folder is listed at once, which also
    // creates it.
    static TWTemplateController *shared = [] {
        auto *controller = new TWTemplateController;
        controller->customTemplateGroups();
        return controller;
    }();
    return *shared;
}

QString TWTemplateController::standardTemplateGroupsFolder()
{
    return QStringLiteral(":/Application Support/Thinkweb/Templates");
}

QString TWTemplateController::customTemplateGroupsFolder()
{
    // Falls back to the temporary folder when no data location is known; the folder is created on
    // every call.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return madeFolder(base + QStringLiteral("/Thinkweb/Templates"));
}

QString TWTemplateController::standardFolder() const
{
    return m_standardFolder.isEmpty() ? standardTemplateGroupsFolder() : m_standardFolder;
}

QString TWTemplateController::customFolder() const
{
    // An explicitly given custom folder is created too; the standard folder is only ever read.
    return m_customFolder.isEmpty() ? customTemplateGroupsFolder() : madeFolder(m_customFolder);
}

TWTemplateController::GroupList TWTemplateController::templateGroupsInFolder(const QString &path)
{
    GroupList groups;
    if (path.isEmpty())
        return groups;
    // Plain files only, sorted by name. The file's suffix is lower-cased before it is compared,
    // and every matching file adds a group even when it cannot be read.
    for (const QFileInfo &entry : QDir(path).entryInfoList(QDir::Files, QDir::Name)) {
        if (entry.suffix().toLower() == TWTemplateGroup::Extension)
            groups.append(TWTemplateGroup::initWithContentsOfFile(entry.filePath()));
    }
    return groups;
}

const TWTemplateController::GroupList &TWTemplateController::standardTemplateGroups()
{
    // Read once and cached until forgetTemplateGroups or a template save resets the cache.
    if (!m_standard)
        m_standard = templateGroupsInFolder(standardFolder());
    return *m_standard;
}

const TWTemplateController::GroupList &TWTemplateController::customTemplateGroups()
{
    if (!m_custom)
        m_custom = templateGroupsInFolder(customFolder());
    return *m_custom;
}

TWTemplateController::GroupList TWTemplateController::allTemplateGroups()
{
    // A new list: the standard groups first, then the custom ones.
    return standardTemplateGroups() + customTemplateGroups();
}

void TWTemplateController::forgetTemplateGroups()
{
    m_standard.reset();
    m_custom.reset();
}

std::optional<QString> TWTemplateController::sanitizedTemplateName(const QString &name)
{
    // Slashes, backslashes and colons become dashes and control characters are dropped. Then
    // spaces are trimmed and leading dots removed, so the file name never starts with a dot. For
    // example, " ../a:b " becomes "-a-b".
    QString safe;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':'))
            safe += QLatin1Char('-');
        else if (c.category() != QChar::Other_Control)
            safe += c;
    }
    safe = safe.trimmed();
    while (safe.startsWith(QLatin1Char('.')))
        safe.remove(0, 1);
    safe = safe.trimmed();
    if (safe.isEmpty())
        return std::nullopt;
    return safe;
}

void TWTemplateController::saveDocumentAsTemplate(TWDocument &document)
{
    TWInputPanel &prompt = TWInputPanel::sharedInputPanel();
    // Cancel stops here; any other answer saves under the typed name, and the result is not looked
    // at.
    if (prompt.runInputPanelWithTitle(TWLocalizedString(
            StringTable::DadoZiz, QStringLiteral("Save Template As"))) == TWInputPanel::Cancel)
        return;
    saveDocumentAsTemplate(document, prompt.inputString());
}

TWTemplateController::SaveResult
TWTemplateController::saveDocumentAsTemplate(TWDocument &document, const QString &name)
{
    TWMapsDoc *maps = document.mapsDocument();
    // A document without a maps document counts as cancelled.
    if (!maps)
        return SaveResult::Cancelled;
    // The template holds what the window shows, as a save of the document does.
    document.bringPendingTypingIn();
    QWidget *window = document.documentWindow();
    // A hidden window is passed as null, so its save shows no progress sheet.
    return saveMapsDocumentAsTemplate(*maps, name,
                                      window && window->isVisible() ? window : nullptr,
                                      document.graphicView());
}

TWTemplateController::SaveResult
TWTemplateController::saveMapsDocumentAsTemplate(TWMapsDoc &document, const QString &name,
                                                 QWidget *window, QAbstractScrollArea *canvas)
{
    // One document is written at a time.
    if (TWSaveProgress::isRunning()) {
        qWarning("Template not saved: a save is running");
        return SaveResult::WriteFailed;
    }
    const std::optional<QString> fileName = sanitizedTemplateName(name);
    if (!fileName) {
        Alerts::current().runAlertPanel(
            TWLocalizedString(StringTable::DadoZiz,
                              QStringLiteral("The template could not be saved.")),
            TWLocalizedString(StringTable::DadoZiz,
                              QStringLiteral("Please give the template a name.")),
            {TWLocalizedString(StringTable::General, QStringLiteral("OK"))});
        return SaveResult::InvalidName;
    }
    const QString path = customFolder() + QLatin1Char('/') + *fileName + QLatin1Char('.') +
                         TWTemplateGroup::Extension;
    if (QFileInfo::exists(path)) {
        const int answer = Alerts::current().runAlertPanel(
            TWLocalizedString(
                StringTable::DadoZiz,
                QStringLiteral("A template with that name already exists. Do you want to "
                               "replace it?")),
            QString(),
            {TWLocalizedString(StringTable::General, QStringLiteral("OK")),
             TWLocalizedString(StringTable::General, QStringLiteral("Cancel"))}, 1);
        // Any answer but the first button keeps the existing file.
        if (answer != 0)
            return SaveResult::Cancelled;
    }
    // Saving stamps the document; a copy written elsewhere must leave the
    // open document's date and revision as they were.
    const std::optional<CalendarDate> saveDate = document.lastSaveDate();
    const int revision = document.revisionNumber();
    int status;
    {
        // Over half a second, the window shows how far the writing has got,
        // as a save of the document does.
        TWSaveProgress progress(
            window, canvas,
            TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Saving “%1”…")).arg(*fileName),
            [&document] {
                // Asked only if the sheet shows; it sums the branches of every map.
                qint64 branches = 0;
                for (const std::shared_ptr<TWMap> &map : document.maps())
                    branches += map->allBranches().size();
                return branches;
            });
        // The progress scope ends right after the write, so the sheet is gone and held work is
        // queued before any alert below.
        status = TWFileIO::saveDocument(document, path);
    }
    {
        // Undo is off so that putting back the date and revision is not an undoable change.
        UndoManager *undo = document.undoManager();
        if (undo)
            undo->disableUndoRegistration();
        document.setLastSaveDate(saveDate);
        document.setRevisionNumber(revision);
        if (undo)
            undo->enableUndoRegistration();
    }
    // Read again when next asked for: reading every template now would
    // parse the one just written, as long as writing it took.
    m_custom.reset();
    // A failed write still leaves the cache reset and the date and revision restored.
    if (status != TWFileIO::SaveSucceeded) {
        qWarning("Template %s could not be written (%d)", qUtf8Printable(path), status);
        Alerts::current().runAlertPanel(
            TWLocalizedString(StringTable::DadoZiz,
                              QStringLiteral("The template could not be saved.")),
            TWFileIO::saveFailureCause(status, path, TWFileIO::lastSaveError()),
            {TWLocalizedString(StringTable::General, QStringLiteral("OK"))});
        return SaveResult::WriteFailed;
    }
    return SaveResult::Saved;
}
