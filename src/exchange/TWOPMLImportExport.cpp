/*
 * Reads OPML bytes into an in-memory tree of outlines, then grows map branches from that tree.
 * readDocument calls readText, which walks the file with libxml2's streaming reader and a stack of
 * frames, keeping head fields and each outline's attributes. If that fails on valid UTF-8,
 * readDocument reads a rewritten copy once more while a thread-local flag lets fromXML turn
 * rewritten characters back. RefusedValueCount hooks libxml2's error handler during a read,
 * counting values dropped as too long and keeping the first error for parseFailure. addOutlines
 * turns the tree into branches, notices in m_leftOut and document dates; importFile and importData
 * clear m_leftOut first and auto-arrange after.
 */
#include "exchange/TWOPMLImportExport.h"
#include "exchange/TWImportOrder.h"
#include "MindManagerImpExp/MMXMLCharacters.h"

#include "support/BoundedFile.h"

#include "graphics/TWTextArea.h"
#include "mapdrawing/TWMapLayout.h"
#include "model/TWAttachedText.h"
#include "model/TWGrowthBatch.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/UndoManager.h"
#include "support/CalendarFormat.h"
#include "support/TWPreferences.h"
#include "support/XMLDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cstring>
#include <limits>

#include <libxml/globals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

namespace {

// Deleter for the reader's unique_ptr, so every early return from readText frees the reader.
struct ReaderFree
{
    void operator()(xmlTextReader *reader) const { xmlFreeTextReader(reader); }
};

// Set while a text whose forbidden characters were given stand-ins is read:
// each stand-in turns back into its character.
thread_local bool t_restoresCharacters = false;

// A null pointer gives a null QString. With the flag set, restored bytes are used only when
// restore reports true; otherwise the text is decoded as UTF-8 as it stands.
QString fromXML(const xmlChar *text)
{
    if (!text)
        return QString();
    const char *utf8 = reinterpret_cast<const char *>(text);
    std::string restored;
    if (t_restoresCharacters && MMXMLCharacters::restore(utf8, strlen(utf8), restored))
        return QString::fromStdString(restored);
    return QString::fromUtf8(utf8);
}

// Where the reader stands: which elements' children are read.
enum class Place { Skipped, Opml, Head, Body, Outline };

// One frame per element whose children are walked. outline is non-null only for Place::Outline and
// points into the Document's tree; the Outline lives on the heap through a unique_ptr, so the
// pointer survives the vectors growing.
struct Frame
{
    Place place;
    TWOPMLImportExport::Outline *outline = nullptr;
};

// Unknown names give nullptr; such an element under head then stays Skipped and is passed over
// whole.
std::optional<QString> *headField(TWOPMLImportExport::Document &document, QStringView name)
{
    if (name == u"title")
        return &document.title;
    if (name == u"dateCreated")
        return &document.dateCreated;
    if (name == u"dateModified")
        return &document.dateModified;
    if (name == u"ownerName")
        return &document.ownerName;
    if (name == u"ownerEmail")
        return &document.ownerEmail;
    if (name == u"expansionState")
        return &document.expansionState;
    return nullptr;
}

// Formats are tried in dateFormats order and the first that parses wins. Absent text or no match
// gives nullopt, and the caller then leaves the owner's date unchanged.
std::optional<CalendarDate> dateFromText(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    for (const QString &format : TWOPMLImportExport::dateFormats())
        if (std::optional<CalendarDate> date = CalendarFormat::parse(*text, format))
            return date;
    return std::nullopt;
}

TextAttributes notesAttributes()
{
    TextAttributes attributes;
    attributes.insert(NSFontAttributeName, QVariant::fromValue(TWPreferences::branchNotesFont()));
    return attributes;
}

// Notes go into the first attached text, created empty at index 0 when the branch has none. Lines
// after the first are separated by a newline; _note values go in bare, others as "name : value".
// Example: _note "Call back" then status "done" gives "Call back\nstatus : done".
void addNoteLine(TWMapBranch &branch, const QString &name, const QString &value)
{
    if (branch.attachedTextArray().isEmpty()) {
        auto attached = std::make_shared<TWAttachedText>(std::nullopt, branch.undoManager());
        attached->setText(std::make_shared<const AttributedString>(QString(), notesAttributes()));
        branch.insertObjectInAttachedTextArrayAtIndex(attached, 0);
    }
    const std::shared_ptr<TWAttachedText> &first = branch.attachedTextArray().first();
    AttributedString text = first->text() ? *first->text() : AttributedString();
    QString added = text.isEmpty() ? QString() : QStringLiteral("\n");
    if (name != u"_note")
        added += name + QStringLiteral(" : ");
    added += value;
    text.appendAttributedString(AttributedString(added, notesAttributes()));
    first->setText(std::make_shared<const AttributedString>(std::move(text)));
}

} // namespace

// Built once, on first call. 2×2×2×2×2 gives 32 formats, with time outermost, so every seconds
// format is tried before any minutes-only one. The first is "%a, %d %b %y %H:%M:%S %Z".
const QList<QString> &TWOPMLImportExport::dateFormats()
{
    static const QList<QString> formats = [] {
        QList<QString> list;
        for (const char *time : {"%H:%M:%S", "%H:%M"})
            for (const char *weekday : {"%a, ", ""})
                for (const char *day : {"%d", "%e"})
                    for (const char *year : {"%y", "%Y"})
                        for (const char *zone : {"%Z", "%z"})
                            list << QStringLiteral("%1%2 %b %3 %4 %5")
                                        .arg(QLatin1String(weekday), QLatin1String(day),
                                             QLatin1String(year), QLatin1String(time),
                                             QLatin1String(zone));
        return list;
    }();
    return formats;
}

// Each comma-separated piece yields exactly one number: an optional sign and leading digits, at
// most 12 characters counting the sign, so the value fits a qlonglong before the int range check.
// Pieces that do not parse or fall outside int give 0. Example: "2, 12345abc,x" gives [2, 12345,
// 0].
QList<int> TWOPMLImportExport::expandedLineNumbers(const QString &expansionState)
{
    QList<int> lines;
    for (const QString &piece : expansionState.split(u',')) {
        const QString trimmed = piece.trimmed();
        qsizetype end = 0;
        if (end < trimmed.size() && (trimmed[0] == u'-' || trimmed[0] == u'+'))
            ++end;
        while (end < trimmed.size() && trimmed[end].isDigit() && end < 12)
            ++end;
        bool ok = false;
        const qlonglong value = trimmed.left(end).toLongLong(&ok);
        lines << (ok && value >= std::numeric_limits<int>::min() &&
                          value <= std::numeric_limits<int>::max()
                      ? int(value)
                      : 0);
    }
    return lines;
}

namespace {

// What the user can act on, from the parser's first error; `cutShort`, what
// it said of a text cut short as it was met.
QString parseFailure(const xmlError *error, bool utf8, const QString &cutShort)
{
    // No error recorded, or one with code OK, leaves only the general message.
    if (!error || error->code == XML_ERR_OK)
        return QStringLiteral("it is not a well-formed XML file");
    // A message captured while the parser still stood at the cut is preferred over any other
    // reading of the error.
    if (!cutShort.isEmpty())
        return QStringLiteral("%1 (line %2)").arg(cutShort).arg(error->line);
    const QString message = QString::fromUtf8(error->message ? error->message : "").trimmed();
    // Checks run in order: entity growth, depth, empty document, text length, then character and
    // encoding errors, and last the parser's own message.
    if (error->code == XML_ERR_ENTITY_LOOP || message.contains(QLatin1String("amplification")))
        return QStringLiteral("its entities expand beyond what any outline holds (line %1)")
            .arg(error->line);
    if (message.contains(QLatin1String("Excessive depth")))
        return QStringLiteral("its outlines nest deeper than can be read (line %1)")
            .arg(error->line);
    if (error->code == XML_ERR_DOCUMENT_EMPTY)
        return QStringLiteral("it is not an XML file: no element in it");
    if (message.contains(QLatin1String("Huge input lookup")) ||
        message.contains(QLatin1String("too long")))
        return QStringLiteral("it holds a text longer than can be read (line %1)").arg(error->line);
    // The parser gives one code to bytes its encoding cannot read and to
    // characters XML forbids; only its message tells them apart.
    const bool undecodable =
        error->code == XML_ERR_INVALID_ENCODING || error->code == XML_ERR_UNSUPPORTED_ENCODING ||
        (!utf8 && (message.contains(QLatin1String("UTF-8")) ||
                   message.contains(QLatin1String("encoding"), Qt::CaseInsensitive)));
    // An invalid-character code counts as a forbidden character only when nothing marks the bytes
    // as undecodable; for a UTF-8 file, only the two encoding codes do.
    if (error->code == XML_ERR_INVALID_CHAR && !undecodable)
        return QStringLiteral("it holds a character XML does not allow (line %1)")
            .arg(error->line);
    if (error->code == XML_ERR_INVALID_CHAR || undecodable)
        return QStringLiteral("it is not text in UTF-8 or the encoding it declares (line %1)")
            .arg(error->line);
    return QStringLiteral("it is not well-formed XML (line %1: %2)").arg(error->line).arg(message);
}

// Counts, while it lives, the values libxml2 drops on this thread as too
// long (a buffer error, reported outside the parser's own channel), and
// keeps the parser's first error.
struct RefusedValueCount
{
    // Saves the handler and context in place and installs a capture-less lambda with this object
    // as context; the handler holds its address, which is why copying is deleted below.
    RefusedValueCount() : previous(xmlStructuredError), previousContext(xmlStructuredErrorContext)
    {
        xmlSetStructuredErrorFunc(this, [](void *self, xmlErrorPtr error) {
            auto *watch = static_cast<RefusedValueCount *>(self);
            // Buffer-domain out-of-memory errors are the values dropped as too long; each one is
            // counted.
            if (error && error->domain == XML_FROM_BUFFER && error->code == XML_ERR_NO_MEMORY)
                ++watch->count;
            // The parser's later errors follow from its first ("Couldn't find
            // end of Start Tag" after a forbidden character): the first says why.
            if (error && error->domain == XML_FROM_PARSER && error->level == XML_ERR_FATAL &&
                watch->first.code == XML_ERR_OK) {
                // Only the first fatal parser error is copied; xmlCopyError allocates its strings,
                // which the destructor frees.
                xmlCopyError(error, &watch->first);
                // Told while the parser is there to say where it stopped.
                watch->cutShort = XMLDetail::cutShort(error).value_or(QString());
            }
        });
    }
    ~RefusedValueCount()
    {
        // Puts back the earlier handler, so counting stops when readText returns and nested or
        // later parses are untouched.
        xmlSetStructuredErrorFunc(previousContext, previous);
        xmlResetError(&first);
    }
    // The parser's first error, or the last error when it reported none.
    const xmlError *firstError() const
    {
        // The fallback reads libxml2's last error, which readText resets before parsing so an
        // earlier parse's error cannot show up here.
        return first.code != XML_ERR_OK ? &first : xmlGetLastError();
    }
    RefusedValueCount(const RefusedValueCount &) = delete;
    RefusedValueCount &operator=(const RefusedValueCount &) = delete;

    // Consumed by readText as empty values are matched to it; what is left over is added to
    // unreadValues.
    int count = 0;
    // Zero-initialised, so its code is XML_ERR_OK until a fatal parser error is copied in.
    xmlError first{};
    QString cutShort;
    xmlStructuredErrorFunc previous;
    void *previousContext;
};

} // namespace

std::optional<TWOPMLImportExport::Document> TWOPMLImportExport::readDocument(const QByteArray &data,
                                                                             QString *reason)
{
    std::optional<Document> document = readText(data, reason);
    // A retry is made only after a failure, for data whose size fits an int and that is valid
    // UTF-8; otherwise the first result and reason stand.
    if (document || data.size() > std::numeric_limits<int>::max() ||
        !QByteArrayView(data).isValidUtf8())
        return document;
    // Refused perhaps for characters XML 1.0 forbids, which other programs
    // write: read once more with stand-ins for them that turn back.
    const MMXMLCharacters::Rewritten rewritten = MMXMLCharacters::rewrite(data);
    // Nothing was rewritten, so a second read would fail the same way; the first reason is kept.
    if (rewritten.kept + rewritten.leftOut + rewritten.joined == 0)
        return document;
    // The flag is set only around the second read and cleared right after, so later reads on this
    // thread decode plainly.
    t_restoresCharacters = rewritten.kept > 0;
    document = readText(rewritten.xml, reason);
    t_restoresCharacters = false;
    if (document) {
        // Carried on the document so addOutlines can put the notice in m_leftOut.
        document->forbiddenCharactersKept = rewritten.kept;
        document->forbiddenCharactersLeftOut = rewritten.leftOut;
    }
    return document;
}

std::optional<TWOPMLImportExport::Document> TWOPMLImportExport::readText(const QByteArray &data,
                                                                         QString *reason)
{
    const auto refuse = [reason](const QString &why) -> std::optional<Document> {
        if (reason)
            *reason = why;
        return std::nullopt;
    };
    // Empty and oversized data are refused before libxml2 sees them; the int cast below depends on
    // the size check.
    if (data.isEmpty())
        return refuse(QStringLiteral("the file is empty"));
    if (data.size() > std::numeric_limits<int>::max())
        return refuse(QStringLiteral("it is larger than an outline can be"));
    // Clears the thread's last error so firstError's fallback reports only this parse.
    xmlResetLastError();
    // The declared encoding is honoured; without one the text must be UTF-8.
    // Nothing is fetched from the network and no entity is expanded from
    // outside the file.
    const std::unique_ptr<xmlTextReader, ReaderFree> reader(
        xmlReaderForMemory(data.constData(), int(data.size()), nullptr, nullptr,
                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!reader)
        return refuse(QStringLiteral("out of memory"));
    xmlTextReaderPtr r = reader.get();

    Document document;
    std::vector<Frame> stack;
    bool sawRoot = false;
    // Outlines are numbered from 0 in document order, parent before children;
    // processOutlineElement compares these numbers with the expansion state.
    int lineNumber = 0;
    // A value that grows too long through its entities does not stop the
    // parser: it comes in empty, with an error on the side. The reader parses
    // ahead, so each such error goes to the next outline with an empty value.
    RefusedValueCount refused;
    int &refusedValues = refused.count;
    int status = xmlTextReaderRead(r);
    // The reader returns 1 for each node read, 0 at the end and -1 on an error.
    while (status == 1) {
        const int type = xmlTextReaderNodeType(r);
        // Empty elements give no end node and are never pushed, so each end node pops exactly the
        // frame its start pushed.
        if (type == XML_READER_TYPE_END_ELEMENT) {
            if (!stack.empty())
                stack.pop_back();
            status = xmlTextReaderRead(r);
            continue;
        }
        if (type != XML_READER_TYPE_ELEMENT) {
            status = xmlTextReaderRead(r);
            continue;
        }
        const QString name = fromXML(xmlTextReaderConstLocalName(r));
        const bool qualified = xmlTextReaderConstPrefix(r) != nullptr;
        const bool empty = xmlTextReaderIsEmptyElement(r) == 1;
        // After the root closes the stack is empty and anything met counts as Skipped.
        const Place here = stack.empty() ? Place::Skipped : stack.back().place;
        Frame frame{Place::Skipped};
        // Only the first top-level element is the root. A root other than an unprefixed opml is
        // still read through to check the file, but yields no outlines.
        if (stack.empty() && !sawRoot) {
            sawRoot = true;
            if (name == u"opml" && !qualified)
                frame.place = Place::Opml;
        } else if (qualified) {
            // Another vocabulary's element: skipped with what is inside it.
        } else if (here == Place::Opml) {
            if (name == u"head")
                frame.place = Place::Head;
            else if (name == u"body")
                frame.place = Place::Body;
        } else if (here == Place::Head) {
            // The element is expanded to take its whole text content; only the first occurrence of
            // each field is kept, and Next steps past the subtree.
            if (std::optional<QString> *field = headField(document, name)) {
                xmlNodePtr node = xmlTextReaderExpand(r);
                // Expansion fails when the parser hits an error inside the element, which is then
                // reported like any parse failure.
                if (!node)
                    return refuse(
                        parseFailure(refused.firstError(), data.isValidUtf8(), refused.cutShort));
                if (!*field) {
                    xmlChar *content = xmlNodeGetContent(node);
                    *field = fromXML(content);
                    xmlFree(content);
                }
                status = xmlTextReaderNext(r);
                continue;
            }
        } else if ((here == Place::Body || here == Place::Outline) && name == u"outline") {
            auto outline = std::make_unique<Outline>();
            outline->lineNumber = lineNumber++;
            // Attributes are kept in file order; namespace declarations are not attributes of the
            // outline.
            while (xmlTextReaderMoveToNextAttribute(r) == 1) {
                if (xmlTextReaderIsNamespaceDecl(r) == 1)
                    continue;
                const QString attribute = fromXML(xmlTextReaderConstName(r));
                const QString value = fromXML(xmlTextReaderConstValue(r));
                // Each empty value met while refused values remain is taken as one of them and
                // named on its outline.
                if (refusedValues > 0 && value.isEmpty()) {
                    --refusedValues;
                    ++document.unreadValues;
                    outline->unreadAttributes << attribute;
                }
                // A refused attribute is still kept, with its empty value.
                outline->attributes.append({attribute, value});
            }
            // Back on the element so the next read moves on from the element rather than from its
            // last attribute.
            xmlTextReaderMoveToElement(r);
            frame = {Place::Outline, outline.get()};
            (here == Place::Body ? document.outlines : stack.back().outline->children)
                .push_back(std::move(outline));
        }
        // An empty element has no children and no end node, so nothing is pushed for it.
        if (empty) {
            status = xmlTextReaderRead(r);
        } else if (frame.place == Place::Skipped && !stack.empty()) {
            // Read through to keep the file checked, but nothing inside counts.
            status = xmlTextReaderNext(r);
        } else {
            // Pushed even for a skipped root, so its end node has a frame to pop.
            stack.push_back(frame);
            status = xmlTextReaderRead(r);
        }
    }
    // A reader error, or a file with no element at all, is reported from the first error kept.
    if (status != 0 || !sawRoot)
        return refuse(parseFailure(refused.firstError(), data.isValidUtf8(), refused.cutShort));
    // Refused values never matched to an empty value are still counted.
    document.unreadValues += refusedValues;
    return document;
}

// Attributes apply in file order: text sets the label, _attachedGraphicText attributes each add a
// linked graphic holding the value when it is a text area, and any other becomes a note line.
// Children follow depth-first, so recursion goes as deep as the outlines nest.
void TWOPMLImportExport::processOutlineElement(const Outline &outline, TWMapBranch &branch,
                                               const QSet<int> &expanded, int branchType)
{
    branch.setExpandedInOutlineView(expanded.contains(outline.lineNumber));
    for (const auto &[name, value] : outline.attributes) {
        if (name == u"text") {
            // A lone space is how an empty label is written (an outline
            // needs its text): it comes back empty.
            if (branch.enclosedTextArea())
                branch.enclosedTextArea()->setString(value == u" " ? QString() : value);
            // Sized again after the label changes, and once more after all attributes.
            branch.makeNaturalSize();
        } else if (name.startsWith(u"_attachedGraphicText")) {
            const std::shared_ptr<TWGraphic> graphic =
                branch.publicCreateLinkedGraphicOfType(8, Size(0, 0), Point(0, 0), QVariant());
            if (auto *area = dynamic_cast<TWTextArea *>(graphic.get()))
                area->setString(value);
        } else {
            addNoteLine(branch, name, value);
        }
    }
    branch.makeNaturalSize();
    TWMapBranch::BranchList made;
    for (const std::unique_ptr<Outline> &child : outline.children)
        if (std::shared_ptr<TWMapBranch> grown = branch.addChildOfType(branchType)) {
            made << grown;
            processOutlineElement(*child, *grown, expanded, branchType);
        }
    // Given the branches in the order their outlines came, which keepImportOrder receives.
    keepImportOrder(branch, made);
}

// m_leftOut is cleared first, so the notices it holds afterwards come only from this import.
bool TWOPMLImportExport::importFile(const QString &path, TWMap &map, QString *reason)
{
    m_leftOut.clear();
    QString error;
    bool built = false;
    {
        const std::optional<QByteArray> data =
            BoundedFile::read(path, BoundedFile::MaximumTextFileSize, &error);
        if (!data) {
            if (reason)
                *reason = error;
            return false;
        }
        // The map and notices are named after the file without its last suffix: "plan.v2.opml"
        // gives "plan.v2".
        built = addOutlines(*data, QFileInfo(path).completeBaseName(), map, reason);
    }
    // The file's bytes are gone before the layout, the import's peak.
    if (built)
        TWMapLayout::autoArrange(map);
    return built;
}

// Same as importFile for bytes already in memory; only the outline tree is freed before the
// layout.
bool TWOPMLImportExport::importData(const QByteArray &data, const QString &fileName, TWMap &map,
                                    QString *reason)
{
    m_leftOut.clear();
    if (!addOutlines(data, fileName, map, reason))
        return false;
    TWMapLayout::autoArrange(map);
    return true;
}

// With no central branch it returns false without setting reason.
bool TWOPMLImportExport::addOutlines(const QByteArray &data, const QString &fileName, TWMap &map,
                                     QString *reason)
{
    std::optional<Document> document = readDocument(data, reason);
    const std::shared_ptr<TWMapBranch> central = map.root();
    if (!document || !central)
        return false;
    if (document->unreadValues > 0) {
        // Where they are, in file order: the first few outlines that came in
        // with an empty value.
        QStringList where;
        // Outlines are walked depth-first with an explicit stack, children pushed in reverse so
        // they pop in file order, stopping at five places. Example: unread values on outlines 3
        // and 7 give ": outline 4 (text), outline 8 (note)".
        std::vector<const Outline *> pending;
        for (auto it = document->outlines.rbegin(); it != document->outlines.rend(); ++it)
            pending.push_back(it->get());
        while (!pending.empty() && where.size() < 5) {
            const Outline *outline = pending.back();
            pending.pop_back();
            if (!outline->unreadAttributes.isEmpty())
                where << QStringLiteral("outline %1 (%2)")
                             .arg(outline->lineNumber + 1)
                             .arg(outline->unreadAttributes.join(QStringLiteral(", ")));
            for (auto it = outline->children.rbegin(); it != outline->children.rend(); ++it)
                pending.push_back(it->get());
        }
        const QString place =
            where.isEmpty() ? QString() : QStringLiteral(": ") + where.join(QStringLiteral(", "));
        // Singular and plural wordings; the place list is empty when no outline was named.
        m_leftOut = document->unreadValues == 1
                        ? QStringLiteral("A text in “%1” is too long to be read once its "
                                         "entities are expanded and came in empty%2.")
                              .arg(fileName, place)
                        : QStringLiteral("%1 texts in “%2” are too long to be read once their "
                                         "entities are expanded and came in empty%3.")
                              .arg(QString::number(document->unreadValues), fileName, place);
    }

    if (document->forbiddenCharactersKept + document->forbiddenCharactersLeftOut > 0) {
        const QString notice = MMXMLCharacters::notice(
            fileName, document->forbiddenCharactersKept, document->forbiddenCharactersLeftOut);
        // Joined with one space after any too-long notice.
        m_leftOut = m_leftOut.isEmpty() ? notice : m_leftOut + u' ' + notice;
    }

    // No title gives the file name as the label; an empty title leaves the label as it was.
    if (const std::shared_ptr<TWTextArea> &text = central->enclosedTextArea()) {
        if (!document->title)
            text->setString(fileName);
        else if (!document->title->isEmpty())
            text->setString(*document->title);
    }
    // Sized only when the label may have changed, that is, unless the title is empty.
    if (!document->title || !document->title->isEmpty())
        central->makeNaturalSize();

    TWMapsDoc *owner = map.document();
    if (owner) {
        // Dates are replaced only when their text parses with one of the formats.
        if (std::optional<CalendarDate> date = dateFromText(document->dateCreated))
            owner->setCreationDate(date);
        if (std::optional<CalendarDate> date = dateFromText(document->dateModified))
            owner->setLastSaveDate(date);
        // The owner's address goes with the owner's name rather than over
        // the document's comments.
        if (document->ownerName || document->ownerEmail) {
            // Gives "name <email>", the email alone or the name alone; both present but blank set
            // an empty creator.
            QString creator = document->ownerName.value_or(QString()).trimmed();
            const QString email = document->ownerEmail.value_or(QString()).trimmed();
            if (!email.isEmpty())
                creator = creator.isEmpty() ? email : QStringLiteral("%1 <%2>").arg(creator, email);
            owner->setCreator(creator);
        }
    }
    // A set: a long expansion state is looked up once per outline.
    QSet<int> expanded;
    if (document->expansionState)
        for (int line : expandedLineNumbers(*document->expansionState))
            expanded.insert(line);
    // Without an owner document, branches are made with type -1.
    const int branchType = owner ? owner->graphicClassIdentifier() : -1;
    {
        // Laid out whole below: thousands of outlines under one heading
        // cost each the same.
        const TWGrowthBatch batch(map);
        TWMapBranch::BranchList made;
        // Top-level outlines go under the central branch in file order, each followed by its whole
        // subtree.
        for (const std::unique_ptr<Outline> &outline : document->outlines)
            if (std::shared_ptr<TWMapBranch> branch = central->addChildOfType(branchType)) {
                made << branch;
                processOutlineElement(*outline, *branch, expanded, branchType);
            }
        // Called inside the batch, after all top-level branches are made.
        keepImportOrder(*central, made);
    }
    // Nor is the outlines' tree kept for the layout.
    document.reset();
    return true;
}
