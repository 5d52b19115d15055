/*
 * Finds nodes and reads attribute values in Keynote XML through libxml2, and supplies the small
 * element, attribute and id builders that the export code writes with. findNodeFromNode runs an
 * XPath descendant query from a start node and then filters the element matches by one namespaced
 * attribute value. findValueOfPropertyNamed builds on it to read one attribute of the node it
 * finds. Namespaces are resolved only from declarations on the document's root element. Failures
 * log a warning and return null or an empty string.
 */
#include "exchange/KeynoteExportController.h"
#include "exchange/TWKeynoteXML.h"
#include "support/TWXMLUtils.h"
#include "support/XMLDocument.h"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

// Class-wide counter; resetIds zeroes it together with the per-instance numbering.
quint32 KeynoteExportController::s_counter = 0;

namespace {

// A namespace the root element itself declares under this prefix.
xmlNsPtr rootNamespace(xmlDocPtr doc, const char *prefix)
{
    // Looks only at declarations made on the root element itself, not at ones inherited or
    // declared deeper in the tree. A null document or a document without a root yields null.
    xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!root)
        return nullptr;
    for (xmlNsPtr ns = root->nsDef; ns; ns = ns->next)
        if (ns->prefix && xmlStrEqual(ns->prefix, BAD_CAST prefix))
            return ns;
    return nullptr;
}

} // namespace

KeynoteNamespaces KeynoteNamespaces::forDocument(xmlDocPtr doc)
{
    // Each member is null when the root declares no namespace under that prefix.
    return {rootNamespace(doc, "key"), rootNamespace(doc, "sf"), rootNamespace(doc, "sfa"),
            rootNamespace(doc, "xsi")};
}

namespace TWKeynoteXML {

xmlNodePtr addElement(xmlNodePtr parent, xmlNsPtr ns, const char *name)
{
    return xmlNewChild(parent, ns, BAD_CAST name, nullptr);
}

void setAttribute(xmlNodePtr node, xmlNsPtr ns, const char *name, const QString &value)
{
    const QByteArray bytes = XMLDetail::xmlTextBytes(value, BAD_CAST name);
    // With a namespace the attribute is written prefixed; without one it is a plain, unqualified
    // attribute.
    if (ns)
        xmlSetNsProp(node, ns, BAD_CAST name, BAD_CAST bytes.constData());
    else
        xmlSetProp(node, BAD_CAST name, BAD_CAST bytes.constData());
}

QString attribute(xmlNodePtr node, xmlNsPtr ns, const char *name)
{
    if (!node)
        return {};
    // A null namespace reads only an attribute with no namespace, so a prefixed attribute of the
    // same name is not returned.
    xmlChar *value =
        ns ? xmlGetNsProp(node, BAD_CAST name, ns->href) : xmlGetNoNsProp(node, BAD_CAST name);
    if (!value)
        return {};
    const QString result = QString::fromUtf8(reinterpret_cast<const char *>(value));
    xmlFree(value);
    // A present but empty attribute still comes back as a non-null empty string, so callers can
    // use isNull to tell a missing attribute from an empty one.
    return result.isNull() ? QStringLiteral("") : result;
}

void addText(xmlNodePtr parent, const QString &text)
{
    // Empty text adds no text node at all.
    if (text.isEmpty())
        return;
    const QByteArray bytes = XMLDetail::xmlTextBytes(text, parent->name);
    xmlAddChild(parent, xmlNewDocTextLen(parent->doc, BAD_CAST bytes.constData(), bytes.size()));
}

QString orNull(const QString &text)
{
    // In warnings this shows a null argument as "(null)", so it can be told apart from an empty
    // one.
    return text.isNull() ? QStringLiteral("(null)") : text;
}

} // namespace TWKeynoteXML

using TWKeynoteXML::orNull;

KeynoteExportController &KeynoteExportController::sharedExporter()
{
    // Function-local static: one instance, built on the first call, with thread-safe
    // initialisation guaranteed by the language.
    static KeynoteExportController exporter;
    return exporter;
}

void KeynoteExportController::resetIds()
{
    // Returns slide and text-slide numbering, the shared counter, the remembered slide and the
    // text slide template to their starting state.
    m_slideNumber = 0;
    m_textSlidesWritten = 0;
    s_counter = 0;
    m_madeSlide = {};
    m_textSlideTemplate.reset();
}

// Slides take hundreds of ids each: they are put together directly rather
// than through a format string.
QString KeynoteExportController::makeId(const char *kind, qint64 n)
{
    // For example makeId("Shape", 7) gives "TWShape-7", and the two-number form makeId("Shape", 7,
    // 2) gives "TWShape-7-2".
    return QLatin1String("TW") + QLatin1String(kind) + QLatin1Char('-') + QString::number(n);
}

QString KeynoteExportController::makeId(const char *kind, qint64 a, qint64 b)
{
    return QLatin1String("TW") + QLatin1String(kind) + QLatin1Char('-') + QString::number(a) +
           QLatin1Char('-') + QString::number(b);
}

xmlNodePtr KeynoteExportController::findNodeFromNode(xmlNodePtr node, const QString &type,
                                                     const QString &attribute,
                                                     const QString &prefix, const QString &value)
{
    auto logNoMatch = [&] {
        qWarning().noquote() << QStringLiteral(
                                    "Failed to find node matching type %1 where %2:%3 = %4")
                                    .arg(orNull(type), orNull(prefix), orNull(attribute),
                                         orNull(value));
    };
    // With no node, no owning document or no type there is nothing to query, so the miss is logged
    // and null is returned.
    if (!node || !node->doc || type.isEmpty()) {
        logNoMatch();
        return nullptr;
    }
    xmlDocPtr doc = node->doc;
    // One context per thread serves every search: making one registers the
    // whole function library, which cost more than a search of a slide.
    static thread_local xmlXPathContextPtr context = TWXMLUtils::newContext(nullptr, nullptr);
    if (!context)
        return nullptr;
    // The shared context is pointed at this document and start node for this search only, and is
    // detached again once the query has been evaluated.
    context->doc = doc;
    context->node = node;
    // Prefixes are registered again on every call because another document may bind key, sfa or sf
    // to different URIs; only these three prefixes can be used in the type.
    xmlXPathRegisteredNsCleanup(context);
    for (const char *p : {"key", "sfa", "sf"})
        if (xmlNsPtr ns = rootNamespace(doc, p))
            xmlXPathRegisterNs(context, ns->prefix, ns->href);

    // Searches all descendants of the start node in document order; for example type
    // "sf:anon-styles" becomes ".//sf:anon-styles".
    const QByteArray query = ".//" + type.toUtf8();
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST query.constData(), context);
    context->doc = nullptr;
    context->node = nullptr;

    // If any of attribute, prefix or value is null, the first element match is returned without
    // any attribute test; callers pass QString() to ask for that.
    const bool anyMatch = attribute.isNull() || prefix.isNull() || value.isNull();
    const QByteArray attributeName = attribute.toUtf8();
    const QByteArray prefixName = prefix.toUtf8();
    const QByteArray wanted = value.toUtf8();
    xmlNodePtr found = nullptr;
    bool namespaceMissing = false;
    if (result && result->nodesetval) {
        xmlNodeSetPtr nodes = result->nodesetval;
        // Stops at the first match, or as soon as a prefix fails to resolve.
        for (int i = 0; i < nodes->nodeNr && !found && !namespaceMissing; ++i) {
            xmlNodePtr match = nodes->nodeTab[i];
            if (match->type != XML_ELEMENT_NODE)
                continue;
            if (anyMatch) {
                found = match;
                break;
            }
            // The prefix is resolved in the scope of each match. If it is undeclared there, the
            // whole search fails and later matches are not tried.
            xmlNsPtr ns = xmlSearchNs(doc, match, BAD_CAST prefixName.constData());
            if (!ns) {
                namespaceMissing = true;
                break;
            }
            xmlChar *v = xmlGetNsProp(match, BAD_CAST attributeName.constData(), ns->href);
            if (v && xmlStrEqual(v, BAD_CAST wanted.constData()))
                found = match;
            xmlFree(v);
        }
    }
    xmlXPathFreeObject(result);
    if (namespaceMissing) {
        qWarning().noquote()
            << QStringLiteral(
                   "Failed to find namespace %1 for search matching type %2 where %3:%4 = %5")
                   .arg(orNull(prefix), orNull(type), orNull(prefix), orNull(attribute),
                        orNull(value));
        return nullptr;
    }
    if (!found)
        logNoMatch();
    return found;
}

// Returns "" for every failure, whether the node is missing, the property's namespace is missing
// or the attribute is absent, and logs a warning saying which step failed.
QString KeynoteExportController::findValueOfPropertyNamed(
    const QString &property, const QString &propertyPrefix, xmlNodePtr node, const QString &type,
    const QString &attribute, const QString &prefix, const QString &value)
{
    const auto where = [&] {
        return QStringLiteral("%1 where %2:%3 = %4")
            .arg(orNull(type), orNull(prefix), orNull(attribute), orNull(value));
    };
    xmlNodePtr found = findNodeFromNode(node, type, attribute, prefix, value);
    if (!found) {
        qWarning().noquote() << QStringLiteral("Failed to find node of type %1").arg(where());
        return QStringLiteral("");
    }
    // The property's namespace is taken from the root element's declarations, not from the found
    // node's own scope.
    xmlNsPtr ns = rootNamespace(found->doc, propertyPrefix.toUtf8().constData());
    if (!ns) {
        qWarning().noquote() << QStringLiteral(
                                    "Failed to find namespace %1 in returned node matching type %2")
                                    .arg(orNull(propertyPrefix), where());
        return QStringLiteral("");
    }
    const QString result = TWKeynoteXML::attribute(found, ns, property.toUtf8().constData());
    // A null result means the attribute is absent; an attribute that is present but empty is
    // returned as "".
    if (result.isNull()) {
        qWarning().noquote() << QStringLiteral(
                                    "Failed to find %1:%2 in returned node matching type %3")
                                    .arg(orNull(propertyPrefix), orNull(property), where());
        return QStringLiteral("");
    }
    return result;
}
