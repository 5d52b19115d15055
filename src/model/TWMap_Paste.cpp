// Clipboard XML: writing branches and graphics, and reading them back into a
// map after checking what another program may have put there.

#include "model/TWClipboardXML.h"

#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "model/TWBranchPlacement.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapBranchReading.h"
#include "model/TWMapConnectionRebuild.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "support/Base64.h"
#include "support/ContentsXMLReader.h"
#include "support/ReadOnceText.h"
#include "support/XMLDocument.h"
#include "support/XMLStreamWriter.h"

#include <QDebug>
#include <QSet>
#include <algorithm>
#include <libxml/tree.h>

namespace TWClipboardXML {

namespace {

QString dadoZiz(const char *key)
{
    return TWLocalizedString("DadoZiz", QString::fromLatin1(key));
}

QByteArray serialized(const std::function<void(xmlNodePtr)> &write)
{
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "XMLObj", nullptr);
    xmlDocSetRootElement(doc, root);
    write(root);
    const QByteArray bytes = XMLDetail::dumpDocument(doc);
    xmlFreeDoc(doc);
    return bytes;
}

QString elementName(xmlNodePtr node)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(node->name));
}

QString textOf(xmlNodePtr node)
{
    xmlChar *content = xmlNodeGetContent(node);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(content));
    xmlFree(content);
    return text;
}

xmlNodePtr childElement(xmlNodePtr node, const char *name)
{
    for (xmlNodePtr child = node ? node->children : nullptr; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, BAD_CAST name))
            return child;
    }
    return nullptr;
}

bool isConnectionClass(const QString &name)
{
    return name == QLatin1String("TWChildConnection") || name == QLatin1String("TWTitleConnection");
}

bool isBase64(const QString &text)
{
    try {
        return TWBase64::dataWithTWBase64String(text).has_value();
    } catch (...) {
        return false;
    }
}

// A picture name the paste may store: inside "Images/", with an extension
// of letters and digits, since the copy is stored under that extension.
bool isAcceptablePictureName(const QString &stored)
{
    const std::optional<QString> path = TWGraphic::sanitizedPicturePath(stored);
    if (!path)
        return false;
    const QString name = path->mid(path->lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1)
        return false;
    for (const QChar c : QStringView(name).mid(dot + 1)) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return false;
    }
    return true;
}

bool hasElementChildren(xmlNodePtr node)
{
    for (xmlNodePtr child = node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            return true;
    return false;
}

bool isCheckedName(xmlNodePtr node)
{
    for (const char *name : {"TWGraphic", "imageFilename", "embeddedImageData", "linkBackData"})
        if (xmlStrEqual(node->name, BAD_CAST name))
            return true;
    return false;
}

// Every element below `top`: graphic classes known and in their place (a
// connection only as a branch's connection, never a link line or boundary
// proxy), picture names inside the package's picture folder, Base64 that
// decodes. The reason of a refusal goes to `why`.
bool contentIsAcceptable(xmlNodePtr top, QString *why, const QByteArray &topParent = {})
{
    // The top's parent is named by the caller when the element was taken out
    // of a stream.
    const auto parentIs = [&](xmlNodePtr node, const char *name) {
        if (node == top && !topParent.isNull())
            return topParent == name;
        return node->parent && node->parent->type == XML_ELEMENT_NODE &&
               xmlStrEqual(node->parent->name, BAD_CAST name);
    };
    QList<xmlNodePtr> pending{top};
    while (!pending.isEmpty()) {
        xmlNodePtr node = pending.takeLast();
        for (xmlNodePtr child = node->children; child; child = child->next) {
            if (child->type == XML_ELEMENT_NODE)
                pending.append(child);
        }
        if (node->type != XML_ELEMENT_NODE)
            continue;
        const auto nameIs = [node](const char *name) {
            return xmlStrEqual(node->name, BAD_CAST name);
        };
        if (nameIs("TWGraphic")) {
            xmlNodePtr classNode = childElement(node, "class");
            const QString className = classNode ? textOf(classNode) : QString();
            const bool asConnection = parentIs(node, "connectionGraphic");
            const bool asMain = parentIs(node, "mainGraphic");
            // A branch's shape may be any kind but those joining graphics.
            const bool allowed = asConnection ? isConnectionClass(className)
                                 : asMain     ? TWGraphic::isClassRegistered(className) &&
                                                !isConnectionClass(className) &&
                                                className != QLatin1String("TWLinkLine") &&
                                                className != QLatin1String("TWBoundaryProxy")
                                          : isAttachableGraphicClass(className);
            if (!allowed) {
                *why = QStringLiteral("graphic class \"%1\" refused").arg(className);
                return false;
            }
        } else if (nameIs("imageFilename")) {
            const QString stored = textOf(node);
            if (!stored.isEmpty() && !isAcceptablePictureName(stored)) {
                *why = QStringLiteral("picture name \"%1\" refused").arg(stored);
                return false;
            }
        } else if (nameIs("embeddedImageData") || nameIs("linkBackData")) {
            if (!isBase64(textOf(node))) {
                *why = QStringLiteral("%1 is not Base64").arg(elementName(node));
                return false;
            }
        }
    }
    return true;
}

// The parsed clipboard document, freed with the object.
struct PastedDocument
{
    xmlDocPtr doc = nullptr;
    xmlNodePtr element = nullptr; // the one element under "XMLObj"
    ~PastedDocument()
    {
        if (doc)
            xmlFreeDoc(doc);
    }
};

std::nullptr_t refused(const QString &reason)
{
    qWarning().noquote() << QStringLiteral("Couldn't paste XML: %1").arg(reason);
    Alerts::current().beep();
    return nullptr;
}

// Text longer than a paste takes is refused with an alert naming its size,
// since nothing about the text itself is wrong.
bool isTooLong(qint64 size)
{
    if (size <= maximumPastedBytes)
        return false;
    const auto megabytes = [](qint64 n) { return QString::number((n + (1 << 20) - 1) >> 20); };
    qWarning().noquote() << QStringLiteral("Couldn't paste XML: %1 bytes is more than a paste takes")
                                .arg(size);
    Alerts::current().runAlertPanel(
        dadoZiz("Couldn't paste"),
        dadoZiz("The clipboard holds %1 MB of map text; a paste takes at most %2 MB.")
            .arg(megabytes(size), megabytes(maximumPastedBytes)),
        {dadoZiz("OK")});
    return true;
}

// Parses and checks the text; nothing (a beep and a log line) when refused.
std::unique_ptr<PastedDocument> parsePasted(const QByteArray &bytes, const char *elementWanted)
{
    if (bytes.isNull())
        return refused(QStringLiteral("no text"));
    if (isTooLong(bytes.size()))
        return nullptr;
    auto pasted = std::make_unique<PastedDocument>();
    QString error;
    pasted->doc = XMLDetail::parseToXmlDoc(bytes, &error);
    if (!pasted->doc)
        return refused(QStringLiteral("it does not parse (%1)").arg(error));
    xmlNodePtr root = xmlDocGetRootElement(pasted->doc);
    if (!root || !xmlStrEqual(root->name, BAD_CAST "XMLObj"))
        return refused(QStringLiteral("no XMLObj root element"));
    pasted->element = childElement(root, elementWanted);
    if (!pasted->element)
        return refused(QStringLiteral("no %1 element").arg(QLatin1String(elementWanted)));
    QString why;
    if (!contentIsAcceptable(pasted->element, &why))
        return refused(why);
    return pasted;
}

// A reader over the text, standing on the first "TWMapBranch" element under
// the "XMLObj" root; null (the reason in `why`) without one.
std::unique_ptr<ContentsXMLReader> readerAtBranch(ContentsXMLReader::ReadFunction read,
                                                  QString *why)
{
    // Parsed a bounded way ahead on a thread of its own, as an open parses:
    // the branches and their children come as starts and ends, the rest whole.
    enum Kind { Object, Branch, Children };
    auto reader = std::make_unique<ContentsXMLReader>(
        std::move(read),
        QList<ContentsXMLReader::Entered>{{Object, "TWMapBranch", Branch},
                                          {Branch, "children", Children},
                                          {Children, "TWMapBranch", Branch}});
    if (!reader->readRootElement()) {
        *why = QStringLiteral("it does not parse (%1)").arg(reader->errorString());
        return nullptr;
    }
    if (!reader->nameIs("XMLObj")) {
        *why = QStringLiteral("no XMLObj root element");
        return nullptr;
    }
    if (reader->enterElement()) {
        while (reader->nextChildElement()) {
            if (reader->nameIs("TWMapBranch"))
                return reader;
            reader->skipElement();
        }
    }
    *why = reader->hasError() ? QStringLiteral("it does not parse (%1)").arg(reader->errorString())
                              : QStringLiteral("no TWMapBranch element");
    return nullptr;
}

UndoManager *undoManagerOf(const TWMap &map)
{
    return map.document() ? map.document()->undoManager() : map.undoManager();
}

// The branch read from the text in one pass, as an open reads: every
// element read whole (or passed over) passes the checks of
// contentIsAcceptable() as it comes, only each branch's own elements are
// held, never the tree, and what follows the branch must parse too. Text
// this program wrote for itself (`checked` false) is taken as it stands.
// Null, with the reason in `why`, when refused; nothing of the map changes.
std::shared_ptr<TWMapBranch> readPastedBranch(ContentsXMLReader::ReadFunction read,
                                              TWMapBranch *parent, TWMap &map, bool checked,
                                              QString *why)
{
    std::unique_ptr<ContentsXMLReader> reader = readerAtBranch(std::move(read), why);
    if (!reader)
        return nullptr;
    bool refused = false;
    const TWMapBranchReading::ElementCheck check = [&](xmlNodePtr element, const char *parentName) {
        // Most of a branch's elements hold a value and nothing the checks name.
        if (!hasElementChildren(element) && !isCheckedName(element))
            return true;
        refused = !contentIsAcceptable(element, why, QByteArray(parentName));
        return !refused;
    };
    // Pictures read go into the document as they come; a refusal further on
    // takes them out again, so the read is recorded only once it is taken.
    TWMapsDoc *document = map.document();
    const PackageEntries pictures = document ? document->cachedData() : PackageEntries();
    UndoManager *undo = undoManagerOf(map);
    if (undo)
        undo->disableUndoRegistration();
    std::shared_ptr<TWMapBranch> branch =
        checked ? TWMapBranchReading::createChecked(*reader, parent, &map, check)
                : TWMapBranch::createWithXMLReader(*reader, parent, &map);
    if (!refused) {
        while (!reader->hasError() && reader->nextChildElement())
            reader->skipElement();
        if (reader->hasError() || !reader->readToEnd()) {
            *why = QStringLiteral("it does not parse (%1)").arg(reader->errorString());
            refused = true;
        } else if (!branch) {
            // The reader leaves out a branch without these.
            *why = QStringLiteral("branch without mainGraphic, enclosedTextArea or branchNumber");
            refused = true;
        }
    }
    if (document && document->cachedData() != pictures) {
        const PackageEntries read = document->cachedData();
        for (auto it = read.cbegin(); it != read.cend(); ++it) {
            const auto old = pictures.constFind(it.key());
            if (old == pictures.cend())
                document->removeObjectForKeyInCachedData(it.key());
            else if (!(*old == it.value()))
                document->setObjectInCachedData(*old, it.key());
        }
        if (undo)
            undo->enableUndoRegistration();
        // Stored again as the read stored them, now recorded.
        if (!refused)
            for (auto it = read.cbegin(); it != read.cend(); ++it)
                if (!pictures.contains(it.key()) || !(pictures.value(it.key()) == it.value()))
                    document->setObjectInCachedData(it.value(), it.key());
    } else if (undo) {
        undo->enableUndoRegistration();
    }
    return refused ? nullptr : branch;
}

// One undo step for the whole paste.
struct UndoGroup
{
    UndoManager *manager;
    explicit UndoGroup(UndoManager *m) : manager(m)
    {
        if (manager)
            manager->beginUndoGrouping();
    }
    ~UndoGroup()
    {
        if (manager)
            manager->endUndoGrouping();
    }
};

} // namespace

QByteArray xmlCopyData(TWMapBranch &branch)
{
    // Written as it goes, as a save writes, so that no tree of the whole
    // subtree is made.
    QByteArray text;
    XMLStreamWriter writer([&text](const char *bytes, qint64 size) {
        text.append(bytes, qsizetype(size));
        return true;
    });
    writer.writeStartDocument();
    writer.writeStaticStartElement("XMLObj");
    if (!branch.writeXML(writer, true) || !writer.writeEndDocument())
        return QByteArray();
    return text;
}

QByteArray xmlCopyData(TWGraphic &graphic)
{
    const bool embedding = !dynamic_cast<TWTextArea *>(&graphic);
    return serialized([&](xmlNodePtr root) { graphic.addXmlDataToNode(root, embedding); });
}

QString xmlCopy(TWMapBranch &branch)
{
    return QString::fromUtf8(xmlCopyData(branch));
}

QString xmlCopy(TWGraphic &graphic)
{
    return QString::fromUtf8(xmlCopyData(graphic));
}

bool isAttachableGraphicClass(const QString &className)
{
    static const QSet<QString> attachable{
        QStringLiteral("TWTextArea"),    QStringLiteral("TWImage"),
        QStringLiteral("TWRectangle"),   QStringLiteral("TWCircle"),
        QStringLiteral("TWLine"),        QStringLiteral("TWCloud"),
        QStringLiteral("TWCheckBox"),    QStringLiteral("TWScribble"),
        QStringLiteral("TWFlexiBranch"), QStringLiteral("TWCustomBranchShape"),
    };
    return attachable.contains(className) && TWGraphic::isClassRegistered(className);
}

bool pasteGraphicFromXml(TWMap &map, const QString &xml)
{
    return pasteGraphicFromXml(map, xml.isNull() ? QByteArray() : xml.toUtf8());
}

bool pasteGraphicFromXml(TWMap &map, const QByteArray &xml)
{
    const std::unique_ptr<PastedDocument> pasted = parsePasted(xml, "TWGraphic");
    if (!pasted)
        return false;
    UndoManager *undo = undoManagerOf(map);
    const UndoGroup group(undo);
    xmlNodePtr objectNode = pasted->element->parent;
    for (TWMapBranch *branch : map.selectedBranches()) {
        std::shared_ptr<TWGraphic> graphic =
            TWGraphic::graphicWithXMLNode(objectNode, pasted->doc, branch);
        if (!graphic)
            continue;
        Rect bounds = graphic->bounds();
        if (branch->countOfLinkedGraphics() > 0) {
            // Step off copies already lying exactly there.
            for (bool moved = true; moved;) {
                moved = false;
                for (const std::shared_ptr<TWGraphic> &other : branch->linkedGraphics()) {
                    if (other->bounds() == bounds) {
                        bounds = bounds.offsetBy(10, 10);
                        moved = true;
                        break;
                    }
                }
            }
        } else {
            const Rect corner = branch->branchBounds();
            bounds.origin = Point(corner.x() + 20, corner.y() - 20);
        }
        graphic->setBounds(bounds);
        graphic->setInternalOrdering(branch->getMinimumAttachedGraphicNumber() - 1);
        branch->insertObjectInLinkedGraphicsAtIndex(graphic, 0);
        TWMapBranch::GraphicList sorted = branch->linkedGraphics();
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
            return TWMapBranch::attachedGraphicOrderFunction(*a, *b) < 0;
        });
        branch->removeAllLinkedGraphics();
        for (int i = 0; i < sorted.size(); ++i)
            branch->insertObjectInLinkedGraphicsAtIndex(sorted.at(i), i);
    }
    map.removeAllGraphicOrderCache();
    map.removeAllSelectedGraphics();
    UndoManager::setActionName(undo, dadoZiz("Paste"));
    return true;
}

std::shared_ptr<TWMapBranch> pasteBranchFromXml(TWMap &map, const QString &xml)
{
    return pasteBranchFromXml(map, xml.isNull() ? QByteArray() : xml.toUtf8());
}

namespace {

// The text to paste: its size in bytes (negative for none) and its reader.
struct PastedText
{
    qint64 size = -1;
    ContentsXMLReader::ReadFunction read;
};

PastedText pastedBytes(const QByteArray &bytes)
{
    if (bytes.isNull())
        return {};
    return {bytes.size(), [&bytes, at = qsizetype(0)](char *data, qint64 max) mutable {
                const qint64 n = std::min<qint64>(max, bytes.size() - at);
                std::memcpy(data, bytes.constData() + at, size_t(n));
                at += qsizetype(n);
                return n;
            }};
}

// The branch a paste goes under: the one selected, the root when nothing
// is; null (a beep) when the selection holds more than one branch's shape
// and label.
TWMapBranch *pasteParent(TWMap &map)
{
    if (!map.root())
        return nullptr;
    if (map.countOfSelectedGraphics() == 0 && map.root()->mainGraphic())
        map.insertObjectInSelectedGraphicsAtIndex(map.root()->mainGraphic(), 0);
    const std::shared_ptr<TWGraphic> first = map.objectInSelectedGraphicsAtIndex(0);
    TWMapBranch *parent = first ? first->branch() : nullptr;
    for (const std::shared_ptr<TWGraphic> &graphic : map.selectedGraphics()) {
        const bool ownPart =
            parent && graphic->branch() == parent &&
            (graphic == parent->mainGraphic() ||
             graphic == std::static_pointer_cast<TWGraphic>(parent->enclosedTextArea()));
        if (!ownPart) {
            Alerts::current().beep();
            return nullptr;
        }
    }
    return parent;
}

std::shared_ptr<TWMapBranch> pasteBranchText(TWMap &map, TWMapBranch &parent,
                                             TWBranchPlacement &placement, PastedText xml,
                                             bool checked)
{
    UndoManager *undo = undoManagerOf(map);
    const UndoGroup group(undo);
    if (xml.size < 0)
        return refused(QStringLiteral("no text"));
    if (isTooLong(xml.size))
        return nullptr;
    QString why;
    std::shared_ptr<TWMapBranch> branch =
        readPastedBranch(std::move(xml.read), &parent, map, checked, &why);
    if (!branch)
        return refused(why);
    branch->setBranchNumberRecursively();
    TWMapConnectionRebuild::resetConnectionGraphicsRecursively(*branch);

    UndoManager::setActionName(undo, dadoZiz("Paste"));
    map.removeAllGraphicOrderCache();
    map.removeAllSelectedGraphics();

    const int deepest = branch->getMaximumBranchLevel();
    if (map.branchHideLevel() < deepest)
        map.setBranchHideLevel(deepest);
    parent.setChildrenHidden(false);

    placement.place(*branch);

    parent.insertObjectInChildrenAtIndex(branch, parent.countOfChildren());
    TWMapConnectionRebuild::resolveConnectionGraphicRecursively(*branch, true);

    map.removeAllSelectedGraphics();
    if (const std::shared_ptr<TWTextArea> &label = branch->enclosedTextArea())
        label->tryToSelect();
    NotificationCenter::defaultCenter().post(
        TWMap::PrintCanvasControllerNeedsUpdateWhenIdleNotification, map.document());
    UndoManager::setActionName(undo, dadoZiz("Paste"));
    map.removeAllGraphicOrderCache();
    return branch;
}

// The program's own copy of a branch, as Copy writes it, handed to the
// reader block by block.
std::shared_ptr<TWMapBranch> pasteOwnCopy(TWMap &map, TWMapBranch &parent,
                                          TWBranchPlacement &placement, TWMapBranch &branch)
{
    // Written without indentation, which the reader would only drop; each
    // block of the text goes as soon as it is read.
    ReadOnceText text;
    XMLStreamWriter writer([&text](const char *bytes, qint64 size) {
        text.append(bytes, size);
        return true;
    });
    writer.setIndented(false);
    writer.writeStartDocument();
    writer.writeStaticStartElement("XMLObj");
    if (!branch.writeXML(writer, true) || !writer.writeEndDocument())
        return pasteBranchText(map, parent, placement, {}, false);
    return pasteBranchText(
        map, parent, placement,
        {text.unread(), [&text](char *data, qint64 max) { return text.read(data, max); }}, false);
}

} // namespace

std::shared_ptr<TWMapBranch> pasteBranchFromXml(TWMap &map, const QByteArray &xml)
{
    TWMapBranch *parent = pasteParent(map);
    if (!parent)
        return nullptr;
    TWBranchPlacement placement(map, *parent);
    return pasteBranchText(map, *parent, placement, pastedBytes(xml), true);
}

QList<std::shared_ptr<TWMapBranch>> pasteBranchCopies(TWMap &map,
                                                      const QList<std::shared_ptr<TWMapBranch>> &branches)
{
    QList<std::shared_ptr<TWMapBranch>> pasted;
    TWMapBranch *parent = pasteParent(map);
    if (!parent)
        return pasted;
    // One placement for them all, so that they keep their order.
    TWBranchPlacement placement(map, *parent);
    const UndoGroup group(undoManagerOf(map));
    for (const std::shared_ptr<TWMapBranch> &branch : branches)
        if (branch)
            if (std::shared_ptr<TWMapBranch> made = pasteOwnCopy(map, *parent, placement, *branch))
                pasted.append(std::move(made));
    return pasted;
}

} // namespace TWClipboardXML
