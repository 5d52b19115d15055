/*
 * Turns an outliner file into a new map document. openOOFile finds the bytes, from a package
 * directory's contents.xml or from a plain file, decompresses them with PackageArchive::gunzip and
 * passes them to documentFromData. documentFromData sends a plist root to the version 2 dictionary
 * reader and every other root to the version 3 XML reader. Both readers ask the host for a new
 * document, name its central branch after the file, and grow one branch per item, recursively,
 * inside a TWGrowthBatch. Problems that stop the import are shown at once through refuse; unknown
 * elements collect in m_errorsArray and are shown together by reportErrors at the end.
 */
#include "exchange/TWOmniOutlineImporter.h"
#include "exchange/TWImportOrder.h"

#include "exchange/TWOutlinerImportHost.h"
#include "exchange/TWOutlinerXML.h"
#include "graphics/TWTextArea.h"
#include "mapdrawing/TWMapLayout.h"
#include "model/PackageArchive.h"
#include "model/TWAttachedText.h"
#include "model/TWGrowthBatch.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/RegularFile.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "support/PropertyListReader.h"
#include "support/RichTextFormat.h"
#include "support/TWExtensions.h"
#include "support/TWXMLUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <limits>

using namespace TWOutlinerXML;

namespace {

// Looks up the key in the DadoZiz table, so every message of this importer comes from that one
// table.
QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, key);
}

// The file being imported, named in every refusal.
thread_local QString t_importedFile;

void refuse(const QString &message)
{
    // Outside openOOFile, t_importedFile is empty and the message shows alone; inside it, a
    // sentence naming the file comes first, e.g. "“notes.oo3” cannot be imported." followed by the
    // message.
    const QString told =
        t_importedFile.isEmpty()
            ? message
            : dadoZiz("“%1” cannot be imported. %2").arg(t_importedFile, message);
    Alerts::current().runAlertPanel(dadoZiz("Unable to import document."), told,
                                    {TWLocalizedString(StringTable::General, "OK")});
}

// For messages that are themselves table keys: the key is translated first, then refused.
void importAlert(const char *message)
{
    refuse(dadoZiz(message));
}

// Zip archives are the form outlines take from version 5 on.
bool isZipArchive(QFile &file)
{
    // peek leaves the read position where it was, so gunzip later still reads from the first byte.
    const QByteArray head = file.peek(4);
    return head == QByteArrayLiteral("PK\x03\x04");
}

// The shared second sentence of every refusal of a newer or unknown format, looked up as a key
// wherever it is used.
const char *const onlyVersion3 = "Only files of OmniOutline version 3 and older can be imported.";

// Drops closing slashes and the last extension: "/a/My Outline.oo3/" gives "/a/My Outline", while
// "x.tar.gz" gives "x.tar". The size check keeps a lone "/" intact.
QString pathWithoutExtension(QString path)
{
    // A package may be named with a closing slash.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const QString suffix = QFileInfo(path).suffix();
    // The extra 1 removes the dot before the suffix.
    return suffix.isEmpty() ? path : path.left(path.size() - suffix.size() - 1);
}

// Logs quote at most the start of a file's text.
QByteArray logExcerpt(const QString &text)
{
    // Texts longer than 200 characters are cut to their first 200 and marked with "..."; shorter
    // ones are logged whole.
    constexpr qsizetype shown = 200;
    return (text.size() > shown ? text.left(shown) + QStringLiteral("...") : text).toUtf8();
}

// Deleter for the unique_ptr, so every early return frees the libxml2 tree.
struct XMLDocFree
{
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using XMLDocument = std::unique_ptr<xmlDoc, XMLDocFree>;

// Never loads anything from the network; malformed text is the caller's to
// report, not libxml2's to print.
XMLDocument parseXML(const QByteArray &utf8)
{
    // An empty buffer, or one whose size does not fit libxml2's int length, gives no document,
    // which refuseUnparsed then reports like a parse failure.
    if (utf8.isEmpty() || utf8.size() > std::numeric_limits<int>::max())
        return nullptr;
    // No base URL is given. The encoding is fixed to UTF-8 because both callers hand over UTF-8
    // bytes: documentFromData checks them first, and documentFromOO3XMLString converts its text.
    return XMLDocument(xmlReadMemory(utf8.constData(), int(utf8.size()), nullptr, "UTF-8",
                                     XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR |
                                         XML_PARSE_NOWARNING));
}

// An unparsable text or one without a root element: a beep and a log line.
bool refuseUnparsed(const XMLDocument &document, const QString &text)
{
    // true means refused, and the caller returns null. No alert panel is shown here, only a beep
    // and a log line.
    if (!document) {
        Alerts::current().beep();
        qWarning("Couldn't parse  XML %s", logExcerpt(text).constData());
        return true;
    }
    if (!xmlDocGetRootElement(document.get())) {
        Alerts::current().beep();
        qWarning("Couldn't find root element in %s", logExcerpt(text).constData());
        return true;
    }
    return false;
}

// A column value as rich text: a string is RTF or else plain text, the numbers
// 0 and 1 are the words No and Yes, other numbers their decimal text.
std::optional<AttributedString> richTextFromColumn(const QVariant &value)
{
    // Lists, maps, null and other types fall to the default case, and processChild treats them as
    // giving no text.
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString string = value.toString();
        // A string the RTF reader accepts keeps its formatting; any other string becomes unstyled
        // text.
        if (std::optional<AttributedString> rtf =
                RichTextFormat::attributedStringFromRTF(string.toUtf8()))
            return rtf;
        return AttributedString(string);
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: {
        // Bool, integer and double columns all pass through this comparison, so true and 1 both
        // become Yes.
        const double number = value.toDouble();
        if (number == 0)
            return AttributedString(TWLocalizedString(StringTable::General, "No"));
        if (number == 1)
            return AttributedString(TWLocalizedString(StringTable::General, "Yes"));
        // Sixteen significant digits keep 1234567.5 as "1234567.5", where the default six would
        // give "1.23457e+06". Integer types use their own decimal text.
        if (value.typeId() == QMetaType::Double)
            return AttributedString(QString::number(number, 'g', 16));
        return AttributedString(value.toString());
    }
    default:
        return std::nullopt;
    }
}

// Null when the document has no current map. newDocument refuses such documents, so later callers
// use the result unchecked.
TWMapBranch *centralBranch(TWMapsDoc &document)
{
    const std::shared_ptr<TWMap> &map = document.currentMap();
    return map ? map->root().get() : nullptr;
}

// index sets where the new text lands among the branch's attached texts: processChild appends at
// the end, processOO3Child puts the note first.
void appendNewAttachedText(TWMapBranch &branch, const AttributedString &text, int index)
{
    auto attached = std::make_shared<TWAttachedText>(std::nullopt, branch.undoManager());
    attached->setText(std::make_shared<const AttributedString>(text));
    branch.insertObjectInAttachedTextArrayAtIndex(attached, index);
}

// Appends a value's text, a space before it when text is already there; the
// space takes the attributes of the character before it.
void appendValue(AttributedString &text, const AttributedString &value)
{
    // An empty value adds nothing, not even a separator. Example: "Call", then "[checked]", then
    // "3" gives "Call [checked] 3".
    if (value.isEmpty())
        return;
    if (!text.isEmpty())
        text.replaceCharactersInRange({text.length(), 0}, QStringLiteral(" "));
    text.appendAttributedString(value);
}

} // namespace

// Function-local static: created on first use and shared by every caller after that.
TWOmniOutlineImporter &TWOmniOutlineImporter::sharedImporter()
{
    static TWOmniOutlineImporter shared;
    return shared;
}

// --- reading the file ---

TWMapsDoc *TWOmniOutlineImporter::openOOFile(const QString &path, bool addToDocumentController)
{
    // Errors from an earlier import are dropped before this one can add any.
    m_errorsArray.clear();
    const QFileInfo info(path);
    // Sets t_importedFile for exactly the span of this call and clears it on every return path.
    // Refusals raised in documentFromData and the readers therefore name the file, while direct
    // callers of documentFromData get bare messages.
    struct Naming
    {
        explicit Naming(const QString &name) { t_importedFile = name; }
        ~Naming() { t_importedFile.clear(); }
    } naming(info.fileName());
    if (!info.exists()) {
        importAlert("This file does not appear to exist.");
        qWarning("No file at %s", qUtf8Printable(path));
        return nullptr;
    }
    // The decompressed size is capped at m_maximumDataSize on both the package path and the
    // plain-file path.
    PackageArchive::Limits limits;
    limits.maxTotalSize = m_maximumDataSize;
    // newDocument and nameCentralBranch use only the file-name part of this path.
    const QString title = pathWithoutExtension(path);
    // A directory is read as a package whose outline lives in contents.xml.
    if (info.isDir()) {
        const QString member = QDir(path).filePath(QStringLiteral("contents.xml"));
        QFile file;
        if (!RegularFile::open(file, member)) {
            importAlert("This file does not appear to contain any readable data.");
            qWarning("No file or empty file at %s", qUtf8Printable(member));
            return nullptr;
        }
        const std::optional<QByteArray> data = PackageArchive::gunzip(file, limits);
        // A member that yields no data ends the import with the version 3 refusal; nothing is
        // logged here.
        if (!data) {
            // Nothing to decode as text.
            importAlert("This file does not appear to contain OmniOutline version 3 XML data.");
            return nullptr;
        }
        return documentFromData(*data, addToDocumentController, title);
    }
    QFile file;
    QString why;
    if (!RegularFile::open(file, path, &why)) {
        // Said as the other imports say it: "It is a pipe, not a file."
        if (!why.isEmpty())
            why = u' ' + why.at(0).toUpper() + why.mid(1) + u'.';
        // The reason, when there is one, follows as a second sentence after the space added above;
        // without one, only the first sentence shows.
        refuse(dadoZiz("This file does not appear to contain any readable data.") + why);
        qWarning("No file or empty file at %s", qUtf8Printable(path));
        return nullptr;
    }
    // Checked before gunzip, so a newer-format archive gets its own reason rather than the generic
    // no-data message.
    if (isZipArchive(file)) {
        refuse(dadoZiz("It is a zip archive, the form of outlines from OmniOutline version 5 on.") +
               u' ' + dadoZiz(onlyVersion3));
        return nullptr;
    }
    const std::optional<QByteArray> data = PackageArchive::gunzip(file, limits);
    if (!data) {
        importAlert("This file does not appear to contain OmniOutline data.");
        qWarning("No OO data in file at %s", qUtf8Printable(path));
        return nullptr;
    }
    return documentFromData(*data, addToDocumentController, title);
}

TWMapsDoc *TWOmniOutlineImporter::documentFromData(const QByteArray &data,
                                                   bool addToDocumentController,
                                                   const QString &defaultTitle)
{
    // Cleared here as well, because this method can be called without openOOFile.
    m_errorsArray.clear();
    qDebug("Decompressed length: %lld", static_cast<long long>(data.size()));
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The text is used only to check the encoding and for log excerpts; the parser is given the
    // original bytes.
    const QString text = decoder.decode(data);
    // One invalid UTF-8 sequence anywhere refuses the whole file.
    if (decoder.hasError()) {
        importAlert("This file does not appear to contain OmniOutline version 3 XML data.");
        return nullptr;
    }
    const XMLDocument document = parseXML(data);
    if (refuseUnparsed(document, text))
        return nullptr;
    xmlNodePtr root = xmlDocGetRootElement(document.get());
    // A plist root with no namespace marks the version 2 form, read as a property list from the
    // same bytes. Every other root goes to the version 3 reader, which refuses what it cannot
    // read.
    if (!root->ns && localName(root) == u"plist") {
        const std::optional<QVariant> list = PropertyListReader::propertyListFromData(data);
        // The top level must be a dictionary; a plist whose top level is an array or a scalar is
        // refused.
        if (!list || list->typeId() != QMetaType::QVariantMap) {
            importAlert("This file does not appear to contain OmniOutline data.");
            qWarning("No OO data in file at %s", qUtf8Printable(defaultTitle));
            return nullptr;
        }
        return documentFromOO2Dictionary(list->toMap(), addToDocumentController, defaultTitle);
    }
    return documentFromOO3Document(document.get(), addToDocumentController, defaultTitle);
}

namespace {

// The number of the outliner version a namespace names ("…/v3"), or none.
std::optional<int> namespaceVersion(xmlNsPtr ns)
{
    // Example: an href ending in "/v5/" gives 5, because empty sections are skipped. An href
    // ending in "/v5x" or "/outline" gives none.
    if (!ns || !ns->href)
        return std::nullopt;
    const QString href = QString::fromUtf8(reinterpret_cast<const char *>(ns->href));
    const QString last = href.section(u'/', -1, -1, QString::SectionSkipEmpty);
    bool ok = false;
    // A last section without the leading v leaves ok false, so the 0 never reaches the caller.
    const int version = last.startsWith(u'v') ? last.mid(1).toInt(&ok) : 0;
    return ok ? std::optional<int>(version) : std::nullopt;
}

bool isItemElement(xmlNodePtr node)
{
    // Compares only the local name; callers that care compare namespaces themselves.
    return node->type == XML_ELEMENT_NODE && localName(node) == u"item";
}

// Whether an item element stands anywhere, and whether one stands where the
// version 3 reader takes its rows (directly under the root's `root`).
std::pair<bool, bool> findItems(xmlNodePtr outline)
{
    bool readable = false;
    // The readable place is exactly two levels down: a root child of the outline, then an item
    // child of that root, both in the outline's namespace.
    for (xmlNodePtr child : elementChildren(outline))
        if (localName(child) == u"root" && child->ns == outline->ns)
            for (xmlNodePtr row : elementChildren(child))
                readable = readable || (isItemElement(row) && row->ns == outline->ns);
    if (readable)
        return {true, true};
    // Without recursion: another form of the file may nest deeply.
    for (xmlNodePtr at = outline->children; at;) {
        if (isItemElement(at))
            return {true, false};
        if (at->type == XML_ELEMENT_NODE && at->children) {
            at = at->children;
            continue;
        }
        while (at != outline && !at->next)
            at = at->parent;
        at = at != outline ? at->next : nullptr;
    }
    return {false, false};
}

} // namespace

// Returns the refusal message, or none when the outline can be read. Three checks run in order:
// the root must be a namespaced outline element, a version other than 3 is refused by number, and
// items found only outside the readable place are refused. A namespace with no version number
// passes the second check.
std::optional<QString> TWOmniOutlineImporter::unreadableOutlineReason(xmlDocPtr xml)
{
    xmlNodePtr root = xmlDocGetRootElement(xml);
    if (!root || !root->ns || localName(root) != u"outline")
        return dadoZiz("This file does not appear to contain OmniOutline version 3 XML data.");
    // Names the version found, e.g. 5, followed by the shared only-version-3 sentence.
    if (const std::optional<int> version = namespaceVersion(root->ns); version && *version != 3)
        return dadoZiz("This file is from OmniOutline version %1.").arg(*version) + u' ' +
               dadoZiz(onlyVersion3);
    // Rows kept in a form this reader does not know would come in as an empty map.
    if (const auto [any, readable] = findItems(root); any && !readable)
        return dadoZiz("This file does not appear to contain OmniOutline version 3 XML data.");
    return std::nullopt;
}

// --- the new document ---

TWMapsDoc *TWOmniOutlineImporter::newDocument(const QString &defaultTitle,
                                              bool addToDocumentController)
{
    // Untitled under the file's name, so the first Save asks where.
    TWMapsDoc *document =
        m_host ? m_host->newDocument(QFileInfo(defaultTitle).fileName(), addToDocumentController)
               : nullptr;
    // A missing host, a missing document and a document without a central branch all get the same
    // alert. Every reader relies on the central branch existing after this check.
    if (!document || !centralBranch(*document)) {
        Alerts::current().runAlertPanel(
            dadoZiz("Unable to create document."),
            dadoZiz("Internal error creating new Thinkweb document. Please contact technical "
                    "support."),
            {TWLocalizedString(StringTable::General, "OK")});
        return nullptr;
    }
    return document;
}

// Takes the central branch unchecked; its callers have already passed newDocument's check.
void TWOmniOutlineImporter::nameCentralBranch(TWMapsDoc &document, const QString &defaultTitle)
{
    TWMapBranch *central = centralBranch(document);
    if (const std::shared_ptr<TWTextArea> &text = central->enclosedTextArea()) {
        text->setIsEditing(false);
        text->setString(QFileInfo(defaultTitle).fileName());
    }
    // Resized after the new text, so the branch fits the file name.
    central->makeNaturalSize();
}

void TWOmniOutlineImporter::addError(const QString &problem)
{
    // Each distinct message is kept once, so an unknown element met a hundred times is reported
    // once.
    TWExtensions::addObjectIfEqualObjectAbsent(m_errorsArray, problem);
}

// A fixed header, then one line per error in the order they were added.
QString TWOmniOutlineImporter::errorReport(const QStringList &errors)
{
    QString message = QStringLiteral(
        "The following errors were found during import - please inform Thinkweb so that we can "
        "improve the software for everyone (this information is also written to the Console "
        "log). Errors:");
    for (const QString &error : errors)
        message += QLatin1Char('\n') + error;
    return message;
}

void TWOmniOutlineImporter::reportErrors()
{
    // Nothing is logged or shown when the import met no errors.
    if (m_errorsArray.isEmpty())
        return;
    const QString message = errorReport(m_errorsArray);
    qWarning("%s", qUtf8Printable(message));
    Alerts::current().runAlertPanel(QStringLiteral("Errors during import"), message,
                                    {QStringLiteral("OK")});
}

// --- version 2 ---

void TWOmniOutlineImporter::numberOfNodesInOODict(const QVariantMap &item, int &counter)
{
    // Counts the item and every descendant. Example: a root item with two children, one of which
    // has one child, counts 4. An empty dictionary, which is also what toMap gives for a child
    // that is not a dictionary, counts nothing and ends that subtree.
    if (item.isEmpty())
        return;
    ++counter;
    for (const QVariant &child : item.value(QStringLiteral("Children")).toList())
        numberOfNodesInOODict(child.toMap(), counter);
}

TWMapsDoc *TWOmniOutlineImporter::documentFromOO2Dictionary(const QVariantMap &dictionary,
                                                            bool addToDocumentController,
                                                            const QString &defaultTitle)
{
    // Only Version 5 and 6 dictionaries are read; a missing Version reads as 0 and is refused.
    const int version = dictionary.value(QStringLiteral("Version")).toInt();
    if (version != 5 && version != 6) {
        refuse(dadoZiz("This file appears to be from an unknown version of OmniOutline.") +
               u' ' + dadoZiz(onlyVersion3));
        return nullptr;
    }
    TWMapsDoc *document = newDocument(defaultTitle, addToDocumentController);
    if (!document)
        return nullptr;
    const QVariantMap rootItem = dictionary.value(QStringLiteral("Root Item")).toMap();
    int count = 0;
    numberOfNodesInOODict(rootItem, count);
    // The total includes the root item, which becomes no branch of its own.
    m_host->startProgress(count);
    nameCentralBranch(*document, defaultTitle);
    TWMapBranch *central = centralBranch(*document);
    {
        // Placed one by one, as the map's layout assistance places a new
        // branch: thousands of items under one heading cost each the same.
        const TWGrowthBatch batch(*document->currentMap(),
                                  TWGrowthBatch::Placement::EachAsItGrows);
        TWMapBranch::BranchList made;
        // Each child of the root item becomes a first-level branch. A branch the central one
        // cannot add is skipped together with its whole subtree.
        for (const QVariant &child : rootItem.value(QStringLiteral("Children")).toList())
            if (std::shared_ptr<TWMapBranch> branch =
                    central->addChildOfType(document->graphicClassIdentifier())) {
                made << branch;
                processChild(child.toMap(), *branch);
            }
        // Given the branches in file order, once all of this level's branches are made.
        keepImportOrder(*central, made);
    }
    m_host->finishProgress();
    NotificationCenter::defaultCenter().post(
        TWMap::PrintCanvasControllerNeedsUpdateWhenIdleNotification, document);
    m_host->bringToFront(*document);
    // Errors gathered during the walk are shown only once the document has been brought forward.
    reportErrors();
    return document;
}

void TWOmniOutlineImporter::processChild(const QVariantMap &item, TWMapBranch &branch)
{
    // Cols is a list: column 0 holds the note, column 1 the branch's text, and columns 2 onward
    // are joined to that text, each on a new line. Example: columns 2 and 3 holding Int 1 and
    // Double 2.5 add "\nYes\n2.5".
    if (item.contains(QStringLiteral("Cols"))) {
        const QVariantList columns = item.value(QStringLiteral("Cols")).toList();
        // The note is RTF or nothing.
        if (!columns.isEmpty() && columns.first().typeId() == QMetaType::QString) {
            const std::optional<AttributedString> note =
                RichTextFormat::attributedStringFromRTF(columns.first().toString().toUtf8());
            // An empty or unreadable note adds no attached text.
            if (note && !note->isEmpty())
                appendNewAttachedText(branch, *note, branch.countOfAttachedTextArray());
        }
        if (columns.size() > 1) {
            // An unusable column 1 gives empty text, but later columns are still appended,
            // starting with a newline.
            AttributedString text = richTextFromColumn(columns.at(1)).value_or(AttributedString());
            if (m_host)
                m_host->setProgressInfo(text.string());
            for (qsizetype i = 2; i < columns.size(); ++i) {
                if (const std::optional<AttributedString> more =
                        richTextFromColumn(columns.at(i))) {
                    // The newline comes before each extra column, even when the text so far is
                    // empty.
                    text.replaceCharactersInRange({text.length(), 0}, QStringLiteral("\n"));
                    text.appendAttributedString(*more);
                }
            }
            if (branch.enclosedTextArea())
                branch.enclosedTextArea()->setText(text);
        }
        // Only items with Cols are resized; others keep their default size.
        branch.makeNaturalSize();
    }
    // Children take the document's branch class; -1 when the branch cannot reach a document.
    const int type = branch.map() && branch.map()->document()
                         ? branch.map()->document()->graphicClassIdentifier()
                         : -1;
    TWMapBranch::BranchList made;
    // Recursion depth equals the nesting depth of the file's items.
    for (const QVariant &child : item.value(QStringLiteral("Children")).toList())
        if (std::shared_ptr<TWMapBranch> grown = branch.addChildOfType(type)) {
            made << grown;
            processChild(child.toMap(), *grown);
        }
    keepImportOrder(branch, made);
}

// --- version 3 ---

TWMapsDoc *TWOmniOutlineImporter::documentFromOO3XMLString(const QString &xml,
                                                           bool addToDocumentController,
                                                           const QString &defaultTitle)
{
    // Text already in memory goes through the same parse and refusal as file bytes, but skips the
    // plist check and goes straight to the version 3 reader.
    const XMLDocument document = parseXML(xml.toUtf8());
    if (refuseUnparsed(document, xml))
        return nullptr;
    return documentFromOO3Document(document.get(), addToDocumentController, defaultTitle);
}

TWMapsDoc *TWOmniOutlineImporter::documentFromOO3Document(xmlDocPtr xml,
                                                          bool addToDocumentController,
                                                          const QString &defaultTitle)
{
    // Cleared on each import, so styles and entities from a previous file never carry over.
    m_styleAttributeRegistry.clear();
    m_namedStyles.clear();
    m_unreadEntities.clear();
    // Another version or form would come in as an empty map: refused whole.
    if (const std::optional<QString> reason = unreadableOutlineReason(xml)) {
        refuse(*reason);
        qWarning("Outline not read: %s", qUtf8Printable(*reason));
        return nullptr;
    }
    xmlNodePtr root = xmlDocGetRootElement(xml);

    // The context is set on the document node itself, so the absolute paths below start at the
    // document.
    const std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> context(
        TWXMLUtils::newContext(xml, reinterpret_cast<xmlNodePtr>(xml)), xmlXPathFreeContext);
    bool bound = false;
    // The prefix oo3 is bound to whatever namespace the root uses. When binding fails, every query
    // returns nothing, and the import yields an empty map instead of stopping.
    if (context && root->ns && root->ns->href)
        bound = xmlXPathRegisterNs(context.get(), BAD_CAST "oo3", root->ns->href) == 0;
    if (!bound)
        qWarning("Couldn't set up namespace");
    auto query = [&](const char *path) {
        std::vector<xmlNodePtr> nodes;
        if (!bound)
            return nodes;
        xmlXPathObjectPtr found = TWXMLUtils::getNodeSetForXPath(path, xml, context.get());
        if (!found)
            return nodes;
        // Node pointers are copied out before the XPath object is freed; they belong to xml, not
        // to the result.
        for (int i = 0; i < found->nodesetval->nodeNr; ++i)
            nodes.push_back(found->nodesetval->nodeTab[i]);
        xmlXPathFreeObject(found);
        return nodes;
    };

    // All styles are gathered before the document is created and before any item is processed.
    for (xmlNodePtr declaration :
         query("/oo3:outline/oo3:style-attribute-registry/oo3:style-attribute"))
        populateStyleAttributeRegistry(m_styleAttributeRegistry, declaration);
    m_namedStyles.clear();
    for (xmlNodePtr named : query("/oo3:outline/oo3:named-styles/oo3:named-style"))
        readNamedStyles(named);
    m_baseStyle.clear();
    // Only the first base style is applied.
    const std::vector<xmlNodePtr> base =
        query("/oo3:outline/oo3:settings/oo3:base-style/oo3:style");
    if (!base.empty())
        applyStyleElement(m_baseStyle, base.front());

    // Created only after the checks above have passed, so a refused file leaves no empty document
    // behind.
    TWMapsDoc *document = newDocument(defaultTitle, addToDocumentController);
    if (!document)
        return nullptr;
    // Counts items at any depth, so the progress total covers nested items too.
    const std::vector<xmlNodePtr> items = query("//oo3:item");
    if (!items.empty())
        m_host->startProgress(double(items.size()));
    nameCentralBranch(*document, defaultTitle);
    TWMapBranch *central = centralBranch(*document);
    {
        // Laid out whole below: thousands of items under one heading cost
        // each the same.
        const TWGrowthBatch batch(*document->currentMap());
        TWMapBranch::BranchList made;
        // The wildcard is filtered by local name, so only item elements directly under root become
        // first-level branches; other elements there are skipped without an error.
        for (xmlNodePtr element : query("/oo3:outline/oo3:root/oo3:*")) {
            if (localName(element) != u"item")
                continue;
            if (std::shared_ptr<TWMapBranch> branch =
                    central->addChildOfType(document->graphicClassIdentifier())) {
                made << branch;
                processOO3Child(element, *branch);
            }
        }
        keepImportOrder(*central, made);
    }
    // The map is laid out once, after the batch has closed.
    TWMapLayout::autoArrange(*document->currentMap());
    m_host->finishProgress();
    // One error per unread entity, raised only after the walk; addError drops repeats.
    for (const QString &entity : std::as_const(m_unreadEntities))
        addError(QStringLiteral("The entity &%1; was not read: its text is left out, the text "
                                "around it kept")
                     .arg(entity));
    reportErrors();
    return document;
}

AttributedString TWOmniOutlineImporter::richTextFromTextElement(xmlNodePtr text,
                                                                const StyleDictionary &itemStyle)
{
    AttributedString rich;
    // Text elements hold paragraphs, which hold runs. Text is appended run by run in document
    // order, with no separator added between paragraphs here.
    for (xmlNodePtr paragraph : elementChildren(text)) {
        for (xmlNodePtr run : elementChildren(paragraph)) {
            // Each run starts again from the item's style, so one run's style never carries over
            // into the next.
            StyleDictionary runStyle = itemStyle;
            for (xmlNodePtr child : elementChildren(run))
                if (localName(child) == u"style")
                    applyStyleElement(runStyle, child);
            const TextAttributes attributes = textAttributesFromStyle(runStyle, itemStyle);
            for (xmlNodePtr child : elementChildren(run)) {
                const QString name = localName(child);
                if (name == u"lit") {
                    // An empty lit adds nothing.
                    if (child->children)
                        rich.appendAttributedString(
                            AttributedString(literalText(child, &m_unreadEntities), attributes));
                } else if (name != u"style") {
                    addError(QStringLiteral("Unknown run child type %1").arg(name));
                }
            }
        }
    }
    return rich;
}

void TWOmniOutlineImporter::processOO3Child(xmlNodePtr item, TWMapBranch &branch)
{
    StyleDictionary itemStyle;
    // Only style elements with content shape the item's style.
    for (xmlNodePtr child : elementChildren(item))
        if (localName(child) == u"style" && firstChild(child))
            applyStyleElement(itemStyle, child);
    const TextAttributes itemAttributes = textAttributesFromStyle(itemStyle, itemStyle);

    AttributedString text;
    // Values, the note, style, children and conduit-settings elements are handled; any other child
    // is reported.
    for (xmlNodePtr child : elementChildren(item)) {
        const QString name = localName(child);
        if (name == u"values") {
            for (xmlNodePtr value : elementChildren(child)) {
                xmlNodePtr content = firstChild(value);
                // A value element with no child is skipped entirely, so it adds no separator
                // either.
                if (!content)
                    continue;
                const QString kind = localName(value);
                if (kind == u"text")
                    appendValue(text, richTextFromTextElement(value, itemStyle));
                else if (kind == u"checkbox")
                    appendValue(text, AttributedString(QStringLiteral("[%1]").arg(
                                                           literalText(value, &m_unreadEntities)),
                                                       itemAttributes));
                else if (kind == u"date" || kind == u"duration" || kind == u"number" ||
                         kind == u"enum")
                    appendValue(text, AttributedString(literalText(value, &m_unreadEntities),
                                                       itemAttributes));
                else if (kind != u"null")
                    addError(QStringLiteral("Unknown type of item value: %1").arg(kind));
            }
        } else if (name == u"note") {
            // All text elements of the note are concatenated, and the result becomes the branch's
            // first attached text.
            AttributedString note;
            for (xmlNodePtr textElement : elementChildren(child))
                note.appendAttributedString(richTextFromTextElement(textElement, itemStyle));
            appendNewAttachedText(branch, note, 0);
        } else if (name != u"style" && name != u"children" && name != u"conduit-settings") {
            addError(QStringLiteral("Unknown type of child of item: %1").arg(name));
        }
    }
    if (branch.enclosedTextArea())
        branch.enclosedTextArea()->setText(text);
    // Resized after the text is set, so the branch fits what was read.
    branch.makeNaturalSize();

    const int type = branch.map() && branch.map()->document()
                         ? branch.map()->document()->graphicClassIdentifier()
                         : -1;
    TWMapBranch::BranchList made;
    // Each element child of every children element becomes a sub-branch, processed recursively.
    for (xmlNodePtr child : elementChildren(item)) {
        if (localName(child) != u"children")
            continue;
        for (xmlNodePtr element : elementChildren(child))
            if (std::shared_ptr<TWMapBranch> grown = branch.addChildOfType(type)) {
                made << grown;
                processOO3Child(element, *grown);
            }
    }
    keepImportOrder(branch, made);
}
