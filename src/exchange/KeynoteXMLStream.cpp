/*
 * Writes a large libxml2 document in pieces so finished parts can be freed early. mark appends a
 * uniquely named marker element under a parent and opens a temporary spool. flush serializes every
 * sibling after the marker in whole-document formatting, frees those nodes and appends the bytes
 * to the spool. addText leaves a marker for ready-made bytes, which putTextsIn swaps in after
 * serialization. writeTo serializes the rest and splices each spool in place of its marker, or
 * after writeDirectly finishes the output already begun.
 */
#include "exchange/KeynoteXMLStream.h"

#include "model/TWFileIO.h"
#include "platform/ProgramEnd.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <algorithm>
#include <cstring>

#include <libxml/xmlsave.h>

namespace {

// The whole-document save indents by two spaces a level, up to 30 levels.
constexpr int kIndentSize = 2;
constexpr int kIndentLevels = 30;
// writeChild takes at most kIndentSize * kIndentLevels bytes of these spaces, so a node deeper
// than 30 levels is indented as at level 30.
const char kSpaces[] = "                                                            ";

// Output callback for libxml: appends to the QByteArray passed as context and reports the full
// length as written.
int writeToArray(void *context, const char *buffer, int length)
{
    static_cast<QByteArray *>(context)->append(buffer, length);
    return length;
}

// The save stops indenting below an element that holds text.
bool childrenIndented(xmlNodePtr parent)
{
    // Checks the parent and every element above it: a text, CDATA or entity-reference child
    // anywhere on that chain turns indentation off.
    for (xmlNodePtr node = parent; node && node->type == XML_ELEMENT_NODE; node = node->parent)
        for (xmlNodePtr child = node->children; child; child = child->next)
            if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE ||
                child->type == XML_ENTITY_REF_NODE)
                return false;
    return true;
}

// Counts element ancestors: the root element is at 0 and its children at 1.
int levelOf(xmlNodePtr node)
{
    int level = 0;
    for (xmlNodePtr up = node->parent; up && up->type == XML_ELEMENT_NODE; up = up->parent)
        ++level;
    return level;
}

// The whole-document save names the document's encoding while it writes,
// which decides how attribute text is escaped; a node written alone gets
// the same.
class SavedEncoding
{
public:
    // The document's encoding pointer is swapped only while the guard lives; the old pointer is
    // put back, not freed.
    explicit SavedEncoding(xmlDocPtr doc) : m_doc(doc), m_old(doc->encoding)
    {
        doc->encoding = BAD_CAST "UTF-8";
    }
    ~SavedEncoding() { m_doc->encoding = m_old; }

private:
    xmlDocPtr m_doc;
    const xmlChar *m_old;
};

xmlOutputBufferPtr outputTo(xmlOutputWriteCallback write, void *context)
{
    return xmlOutputBufferCreateIO(write, nullptr, context, xmlFindCharEncodingHandler("UTF-8"));
}

// A node as the save writes it among its siblings.
void writeChild(xmlOutputBufferPtr buffer, xmlDocPtr doc, xmlNodePtr node, bool indented)
{
    const int level = levelOf(node);
    if (indented)
        xmlOutputBufferWrite(buffer, kIndentSize * std::min(level, kIndentLevels), kSpaces);
    xmlNodeDumpOutput(buffer, doc, node, level, indented ? 1 : 0, "UTF-8");
    if (indented)
        xmlOutputBufferWrite(buffer, 1, "\n");
}

} // namespace

// The random base-36 token keeps marker names apart from real element names and is fixed for the
// stream's life.
KeynoteXMLStream::KeynoteXMLStream(xmlDocPtr doc)
    : m_doc(doc), m_token(QByteArray::number(QRandomGenerator::global()->generate64(), 36)),
      m_textMarker("twtext-" + m_token)
{
}

KeynoteXMLStream::~KeynoteXMLStream() = default;

// Records the reason and returns false, so callers can return fail(...) directly.
bool KeynoteXMLStream::fail(const QString &reason)
{
    m_error = reason;
    return false;
}

// For files, the reason and write result come from TWFileIO; other devices report SavePackFailed
// with their own error string.
bool KeynoteXMLStream::failWriting(const QIODevice &device)
{
    if (const auto *file = qobject_cast<const QFileDevice *>(&device)) {
        QString said;
        m_writeResult = TWFileIO::failedWrite(*file, &said);
        return fail(said);
    }
    m_writeResult = TWFileIO::SavePackFailed;
    return fail(device.errorString());
}

int KeynoteXMLStream::mark(xmlNodePtr parent)
{
    if (!parent)
        return -1;
    auto spool = std::make_unique<QTemporaryFile>(QDir::temp().filePath(
        QStringLiteral("Thinkweb-presentation-XXXXXX")));
    if (!spool->open()) {
        failWriting(*spool);
        return -1;
    }
    // Names take the form twspool-token-index, one per place, so documentText can find each
    // marker's text by search.
    const QByteArray name = "twspool-" + m_token + '-' + QByteArray::number(m_places.size());
    xmlNodePtr marker = xmlNewDocNode(m_doc, nullptr, BAD_CAST name.constData(), nullptr);
    // The marker becomes the parent's last child. Children added afterwards follow it, and those
    // are what flush writes.
    xmlAddChild(parent, marker);
    m_places.push_back({marker, std::move(spool)});
    // The returned index is the place number that flush and writeDirectly take; -1 means no place
    // was made.
    return int(m_places.size() - 1);
}

bool KeynoteXMLStream::flush(int place)
{
    // A place whose marker documentText has retired counts as missing.
    if (place < 0 || size_t(place) >= m_places.size() || !m_places[place].marker)
        return fail(QStringLiteral("no such place"));
    Place &p = m_places[place];
    if (!p.marker->next)
        return true;
    const SavedEncoding encoding(m_doc);
    // All nodes written share the marker's parent, so one check decides indentation for all.
    const bool indented = childrenIndented(p.marker->parent);
    // The buffers stay from one flush to the next: in a process holding a
    // big map, allocating anew for each slide costs more than writing it.
    QByteArray &text = m_written;
    // resize(0) keeps the capacity for the next slide.
    text.resize(0);
    xmlOutputBufferPtr buffer = outputTo(writeToArray, &text);
    if (!buffer)
        return fail(QStringLiteral("no output buffer"));
    for (xmlNodePtr node = p.marker->next; node;) {
        xmlNodePtr next = node->next;
        writeChild(buffer, m_doc, node, indented);
        // Each node is unlinked and freed once written, so afterwards the marker is again the
        // parent's last child.
        xmlUnlinkNode(node);
        xmlFreeNode(node);
        node = next;
    }
    xmlOutputBufferClose(buffer);
    const QByteArray &filled = putTextsIn(text, m_filled);
    // After writeDirectly, this place's output bypasses its spool and goes to the final device.
    QIODevice &out = m_direct && place == m_directPlace ? *m_direct : *p.spool;
    if (out.write(filled) != filled.size())
        return failWriting(out);
    return true;
}

// Serializes the siblings from first through last without removing them.
QByteArray KeynoteXMLStream::textOf(xmlNodePtr first, xmlNodePtr last)
{
    QByteArray text;
    if (!first || !last)
        return text;
    const SavedEncoding encoding(m_doc);
    const bool indented = childrenIndented(first->parent);
    xmlOutputBufferPtr buffer = outputTo(writeToArray, &text);
    for (xmlNodePtr node = first; node; node = node->next) {
        writeChild(buffer, m_doc, node, indented);
        if (node == last)
            break;
    }
    xmlOutputBufferClose(buffer);
    // The element standing in for them gets their indentation and line end.
    if (indented) {
        // At level 3 with indentation, the leading six spaces and final newline are cut, since the
        // marker that stands for them gets its own.
        text.remove(0, kIndentSize * std::min(levelOf(first), kIndentLevels));
        text.chop(1);
    }
    return text;
}

void KeynoteXMLStream::addText(xmlNodePtr parent, QByteArray text)
{
    // One name for all (the document keeps every name it is given), told
    // apart by their number.
    xmlNodePtr marker = xmlNewDocNode(m_doc, nullptr, BAD_CAST m_textMarker.constData(), nullptr);
    // n is the index into m_texts that putTextsIn reads back.
    xmlNewProp(marker, BAD_CAST "n",
               BAD_CAST QByteArray::number(qulonglong(m_texts.size())).constData());
    xmlAddChild(parent, marker);
    m_texts.push_back(std::move(text));
    // Lets putTextsIn return at once when every text is already placed.
    ++m_textsLeft;
}

// Replaces each marker such as <twtext-TOKEN n="3"/> by m_texts[3]. A match not followed by digits
// and "/>, or with an index past the list, is left as it is. Returns text itself when nothing is
// pending or no marker occurs, otherwise result.
const QByteArray &KeynoteXMLStream::putTextsIn(const QByteArray &text, QByteArray &result)
{
    if (m_textsLeft == 0)
        return text;
    const QByteArray start = '<' + m_textMarker + " n=\"";
    qsizetype at = text.indexOf(start);
    if (at < 0)
        return text;
    result.resize(0);
    qsizetype from = 0;
    while (at >= 0) {
        qsizetype end = at + start.size();
        qulonglong index = 0;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            index = index * 10 + qulonglong(text[end++] - '0');
        if (text.size() - end < 3 || std::memcmp(text.constData() + end, "\"/>", 3) != 0 ||
            index >= m_texts.size()) {
            at = text.indexOf(start, end);
            continue;
        }
        result.append(text.constData() + from, at - from);
        result.append(m_texts[index]);
        // Each is written once.
        m_texts[index] = QByteArray();
        --m_textsLeft;
        // Skips the three bytes of the closing "/>.
        from = end + 3;
        at = text.indexOf(start, from);
    }
    result.append(text.constData() + from, text.size() - from);
    return result;
}

// The marker exactly as the whole-document dump writes it, indentation and newline included, so it
// can be searched for there.
QByteArray KeynoteXMLStream::childText(xmlNodePtr node) const
{
    QByteArray text;
    const SavedEncoding encoding(m_doc);
    xmlOutputBufferPtr buffer = outputTo(writeToArray, &text);
    writeChild(buffer, m_doc, node, childrenIndented(node->parent));
    xmlOutputBufferClose(buffer);
    return text;
}

// keep names a place whose marker stays live and is reported with a null spool. Every other place
// is retired: an empty spool drops its marker, and a filled one is reported for splicing. A keep
// of -1 retires all.
bool KeynoteXMLStream::documentText(int keep, QByteArray &text, QList<Piece> &pieces)
{
    QList<QByteArray> markers;
    QList<QTemporaryFile *> spools;
    for (size_t i = 0; i < m_places.size(); ++i) {
        Place &p = m_places[i];
        if (!p.marker)
            continue;
        if (int(i) == keep) {
            markers << childText(p.marker);
            spools << nullptr;
            continue;
        }
        if (p.spool->size() == 0) {
            // Nothing was spooled: the element is written as if never marked.
            xmlUnlinkNode(p.marker);
            xmlFreeNode(p.marker);
        } else {
            markers << childText(p.marker);
            spools << p.spool.get();
        }
        p.marker = nullptr;
    }

    xmlChar *bytes = nullptr;
    int size = 0;
    // Format 1 gives the indentation that childText and textOf assume.
    xmlDocDumpFormatMemoryEnc(m_doc, &bytes, &size, "UTF-8", 1);
    if (!bytes)
        return fail(QStringLiteral("the presentation could not be written"));
    QByteArray filled;
    text = putTextsIn(QByteArray(reinterpret_cast<const char *>(bytes), size), filled);
    xmlFree(bytes);

    pieces.clear();
    for (qsizetype i = 0; i < markers.size(); ++i) {
        // Marker names are unique, so the first match is the marker itself.
        const qsizetype at = text.indexOf(markers[i]);
        if (at < 0)
            return fail(QStringLiteral("a spooled part has no place in the presentation"));
        pieces.append({at, markers[i].size(), spools[i]});
    }
    // writeText needs the pieces in document order.
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece &a, const Piece &b) { return a.at < b.at; });
    return true;
}

bool KeynoteXMLStream::writeText(QIODevice &out, const QByteArray &text, qsizetype from,
                                 qsizetype to, const QList<Piece> &pieces)
{
    auto write = [&](const char *data, qint64 length) {
        return out.write(data, length) == length || failWriting(out);
    };
    QByteArray chunk;
    for (const Piece &piece : pieces) {
        if (!write(text.constData() + from, piece.at - from))
            return false;
        // Going back flushes what the spool still buffers: a full disk
        // shows here.
        if (!piece.spool->seek(0))
            return failWriting(*piece.spool);
        while (!piece.spool->atEnd()) {
            // An ending of the program is not held back by a large copy.
            if (ProgramEnd::isRequested())
                return fail(QStringLiteral("the program is ending"));
            // Copies in chunks of 1 << 22, i.e. 4,194,304 bytes.
            chunk = piece.spool->read(1 << 22);
            if (chunk.isEmpty())
                return fail(piece.spool->errorString());
            if (!write(chunk.constData(), chunk.size()))
                return false;
        }
        // The marker's own text is skipped; the spooled bytes stand in its place.
        from = piece.at + piece.length;
    }
    return write(text.constData() + from, to - from);
}

bool KeynoteXMLStream::writeDirectly(int place, QIODevice &out)
{
    if (place < 0 || size_t(place) >= m_places.size() || !m_places[place].marker)
        return fail(QStringLiteral("no such place"));
    const Place &p = m_places[place];
    // At the end an unused marker goes with its line, which is the text
    // without it only beside an element before it.
    if (m_direct || !p.marker->prev || p.marker->next || p.spool->size() != 0)
        return true;
    QByteArray text;
    QList<Piece> pieces;
    if (!documentText(place, text, pieces))
        return false;
    const auto at = std::find_if(pieces.cbegin(), pieces.cend(),
                                 [](const Piece &piece) { return !piece.spool; });
    if (at == pieces.cend())
        return fail(QStringLiteral("a spooled part has no place in the presentation"));
    // Writes everything before the kept marker now, with earlier places' spools spliced in.
    if (!writeText(out, text, 0, at->at, QList<Piece>(pieces.cbegin(), at)))
        return false;
    const qsizetype restFrom = at->at + at->length;
    m_rest = text.mid(restFrom);
    m_restPieces.clear();
    // Later pieces are shifted to positions in m_rest: a piece at 1500 with restFrom 1000 is
    // stored at 500.
    for (auto it = at + 1; it != pieces.cend(); ++it)
        m_restPieces.append({it->at - restFrom, it->length, it->spool});
    // From here on, flushes of this place write straight to out, and writeTo must be given the
    // same device.
    m_direct = &out;
    m_directPlace = place;
    return true;
}

bool KeynoteXMLStream::writeTo(QIODevice &out)
{
    if (m_direct) {
        if (&out != m_direct)
            return fail(QStringLiteral("the presentation is being written elsewhere"));
        // Writes the kept place's last children, then the held tail with its spools.
        if (!flush(m_directPlace))
            return false;
        return writeText(out, m_rest, 0, m_rest.size(), m_restPieces);
    }
    QByteArray text;
    QList<Piece> pieces;
    // A keep of -1 keeps no place, so every marker is retired.
    if (!documentText(-1, text, pieces))
        return false;
    return writeText(out, text, 0, text.size(), pieces);
}
