/*
 * Keeps string keys with QVariant values in the order they were first set: m_entries holds the
 * pairs in that order and m_index maps each key to its position in m_entries, so lookups go
 * through the index and every change must keep both in step. Converts to and from QVariantMap and
 * QVariantHash, and reads and writes two XML forms: XMLElement trees whose values go through
 * TWXMLProtocol, and libxml nodes that carry only text values and nested dictionaries.
 */
#include "support/OrderedDictionary.h"

#include "platform/WholeFile.h"
#include "support/TWXMLProtocol.h"
#include "support/TWXMLUtils.h"
#include "support/XMLDocument.h"

#include <QDebug>
#include <QFile>
#include <libxml/xpath.h>

OrderedDictionary::OrderedDictionary(std::initializer_list<Entry> entries)
{
    for (const Entry &e : entries)
        setValue(e.first, e.second);
}

// QVariantMap iterates in key order, so the result's entries come out sorted by key, not in the
// order the map was filled.
OrderedDictionary OrderedDictionary::fromVariantMap(const QVariantMap &map)
{
    OrderedDictionary result;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        result.setValue(it.key(), it.value());
    return result;
}

std::optional<OrderedDictionary> OrderedDictionary::fromVariant(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<OrderedDictionary>())
        return value.value<OrderedDictionary>();
    switch (value.typeId()) {
    case QMetaType::QVariantMap:
        return fromVariantMap(value.toMap());
    // A hash has no set order; copying it into a QVariantMap first gives entries sorted by key,
    // the same every time.
    case QMetaType::QVariantHash: {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return fromVariantMap(map);
    }
    default:
        return std::nullopt;
    }
}

// The map drops the entry order; keys are unique, so no value is lost.
QVariantMap OrderedDictionary::toVariantMap() const
{
    QVariantMap map;
    for (const Entry &e : m_entries)
        map.insert(e.first, e.second);
    return map;
}

QVariant OrderedDictionary::value(const QString &key) const
{
    auto it = m_index.constFind(key);
    return it == m_index.cend() ? QVariant() : m_entries[it.value()].second;
}

// A key already present keeps its position and only its value changes; a new key goes at the end,
// with its index taken from m_entries.size() before the append.
void OrderedDictionary::setValue(const QString &key, const QVariant &value)
{
    auto it = m_index.constFind(key);
    if (it != m_index.cend()) {
        m_entries[it.value()].second = value;
        return;
    }
    m_index.insert(key, m_entries.size());
    m_entries.append(Entry(key, value));
}

// Every later entry moves down one, so its index is lowered: with keys a, b, c at 0, 1, 2,
// removing b leaves c at 1.
void OrderedDictionary::remove(const QString &key)
{
    auto it = m_index.constFind(key);
    if (it == m_index.cend())
        return;
    const qsizetype removed = it.value();
    m_entries.removeAt(removed);
    m_index.erase(it);
    for (auto &index : m_index)
        if (index > removed)
            --index;
}

void OrderedDictionary::clear()
{
    m_entries.clear();
    m_index.clear();
}

QStringList OrderedDictionary::keys() const
{
    QStringList result;
    result.reserve(m_entries.size());
    for (const Entry &e : m_entries)
        result.append(e.first);
    return result;
}

// Order is not compared, so {a:1, b:2} equals {b:2, a:1}; values are compared with QVariant's ==.
bool OrderedDictionary::operator==(const OrderedDictionary &other) const
{
    if (count() != other.count())
        return false;
    for (const Entry &e : m_entries) {
        auto it = other.m_index.constFind(e.first);
        if (it == other.m_index.cend() || other.m_entries[it.value()].second != e.second)
            return false;
    }
    return true;
}

XMLElement OrderedDictionary::freshXMLElement() const
{
    XMLElement element = XMLElement::create("NSDictionary");
    for (const Entry &e : m_entries) {
        XMLElement item = element.appendChildElement("dictionaryItem");
        item.appendChildElement("key").setStringValue(e.first);
        TWXMLProtocol::writeContainerItem(item.appendChildElement("value"), e.second);
    }
    return element;
}

// Items whose value reads as an invalid QVariant are dropped; a repeated key keeps its first
// position and the last value read.
std::optional<OrderedDictionary> OrderedDictionary::objectWithXMLElement(const XMLElement &element)
{
    if (element.isNull())
        return std::nullopt;
    OrderedDictionary result;
    for (const XMLElement &item : element.elementsForName("dictionaryItem")) {
        const XMLElement key = item.elementForName("key");
        if (key.isNull()) {
            qWarning("Warning: dictionary item without key ignored");
            continue;
        }
        QVariant value = TWXMLProtocol::readContainerItem(item.elementForName("value"));
        if (value.isValid())
            result.setValue(key.stringValue(), value);
    }
    return result;
}

void OrderedDictionary::addXmlDataToNode(xmlNodePtr parent) const
{
    xmlNodePtr dictionary = TWXMLUtils::addElementChild(parent, "NSDictionary");
    if (!dictionary)
        return;
    for (const Entry &e : m_entries) {
        xmlNodePtr item = TWXMLUtils::addElementChild(dictionary, "dictionaryItem");
        TWXMLUtils::addTextChild(item, "key", e.first);
        // A value that converts to a dictionary is written nested under dictionaryValue, which
        // withXMLNode reads back as an OrderedDictionary.
        if (const std::optional<OrderedDictionary> nested = fromVariant(e.second))
            nested->addXmlDataToNode(TWXMLUtils::addElementChild(item, "dictionaryValue"));
        else if (TWXMLProtocol::hasDescription(e.second))
            TWXMLUtils::addTextChild(item, "value", TWXMLProtocol::description(e.second));
        else {
            // This route keeps only texts; the key stays, with an empty value.
            qWarning("Dictionary value of key %s (%s) has no text form; not kept",
                     qUtf8Printable(e.first), e.second.typeName());
            TWXMLUtils::addTextChild(item, "value", QStringLiteral(""));
        }
    }
}

// Every value read comes back as a QString or a nested OrderedDictionary, so other types written
// by addXmlDataToNode are not restored. An empty result means the reader or the XPath query
// failed, or no items were found.
OrderedDictionary OrderedDictionary::withXMLNode(xmlNodePtr parent, xmlDocPtr doc)
{
    OrderedDictionary result;
    TWXMLUtils::XPathReader reader(parent, doc);
    if (!reader.isValid())
        return result;
    xmlXPathObjectPtr items =
        TWXMLUtils::getNodeSetForXPath("NSDictionary/dictionaryItem", doc, reader.context());
    if (!items)
        return result;
    for (int i = 0; i < items->nodesetval->nodeNr; ++i) {
        TWXMLUtils::XPathReader item(items->nodesetval->nodeTab[i], doc);
        const std::optional<QString> key = item.text("key");
        if (!key) {
            qWarning("Warning: dictionary item without key ignored");
            continue;
        }
        if (std::optional<QString> value = item.text("value"))
            result.setValue(*key, *value);
        else if (xmlNodePtr nested = item.node("dictionaryValue"))
            result.setValue(*key, QVariant::fromValue(withXMLNode(nested, doc)));
        else
            result.setValue(*key, QString(""));
    }
    // Freed only on the path that reached the loop; the early returns above hold no XPath result.
    xmlXPathFreeObject(items);
    return result;
}

std::optional<OrderedDictionary>
OrderedDictionary::dictionaryWithContentsOfXMLFile(const QString &path)
{
    std::optional<XMLDocument> doc = XMLDocument::parseFile(path);
    if (!doc)
        return std::nullopt;
    return objectWithXMLElement(doc->rootElement());
}

// Empty serialized bytes count as a failure, and nothing is written.
bool OrderedDictionary::writeToXMLFile(const QString &path) const
{
    XMLDocument doc(freshXMLElement());
    const QByteArray bytes = doc.xmlData();
    if (bytes.isEmpty())
        return false;
    if (const WholeFile::Result result = WholeFile::write(path, bytes); !result) {
        qWarning("Could not write %s: %s", qPrintable(path), qPrintable(result.systemReason()));
        return false;
    }
    return true;
}
