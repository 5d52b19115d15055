/*
 * Shared test helpers. LogCapture records Qt log messages for its lifetime, and XMLTest turns
 * libxml2 trees into a compact one-line string and passes writers and readers through a parent
 * element, so tests can compare XML as plain strings. Captures nest: each one installs the handler
 * and remembers both the previous handler and the previously current capture, restoring them when
 * destroyed. They must therefore end in reverse order of creation, and only the innermost one
 * receives lines.
 */
#pragma once

#include "support/XMLDocument.h"
#include "support/XMLElement.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <optional>
#include <ostream>

// Collects log lines for the life of the object.
class LogCapture
{
public:
    // m_previous and m_outer are set in declaration order, before this capture becomes current.
    LogCapture() : m_previous(qInstallMessageHandler(&handler)), m_outer(current())
    {
        current() = this;
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = m_outer;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    int count(const QString &line) const { return int(m_lines.count(line)); }
    bool contains(const QString &line) const { return m_lines.contains(line); }
    // Counts lines that contain part as a substring, whereas count matches whole lines.
    int containing(const QString &part) const { return int(m_lines.filter(part).size()); }
    void clear() { m_lines.clear(); }

private:
    static LogCapture *&current()
    {
        // The function-local static holds the innermost live capture, or null when there is none.
        static LogCapture *instance = nullptr;
        return instance;
    }
    // Message type and context are ignored, and the previous handler is not called, so captured
    // lines do not reach normal output. A message arriving while no capture is current is dropped.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (current())
            current()->m_lines.append(message);
    }

    QtMessageHandler m_previous;
    LogCapture *m_outer;
    QStringList m_lines;
};

namespace XMLTest {

// A one-line form of a tree: names, order and escaped texts exactly, no
// indentation.
inline QString compact(xmlNodePtr node)
{
    if (!node)
        return QStringLiteral("(null)");
    // Text and CDATA come out the same, so the form cannot tell them apart. & is replaced first so
    // that the entities added afterwards are not escaped again.
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        xmlChar *text = xmlNodeGetContent(node);
        QString s = QString::fromUtf8(reinterpret_cast<const char *>(text));
        xmlFree(text);
        return s.replace('&', "&amp;")
            .replace('<', "&lt;")
            .replace('>', "&gt;")
            .replace('\r', "&#13;");
    }
    // Comments, processing instructions and other node kinds add nothing; attributes are never
    // read, so they are not part of the form either.
    if (node->type != XML_ELEMENT_NODE)
        return QString();
    const QString name = QString::fromUtf8(reinterpret_cast<const char *>(node->name));
    // An element with no children prints as <a/>, but one whose only child is a comment prints as
    // <a></a>.
    if (!node->children)
        return "<" + name + "/>";
    QString inner;
    for (xmlNodePtr c = node->children; c; c = c->next)
        inner += compact(c);
    return "<" + name + ">" + inner + "</" + name + ">";
}

inline QString compact(const XMLElement &element)
{
    return compact(element.node());
}

// What a libxml2-route writer appends to an empty parent, in compact form.
template <class T> QString written(const T &value)
{
    // T must offer addXmlDataToNode(xmlNodePtr). Only the appended children are returned, without
    // the parent's own tags; a writer that adds <x>1</x> yields "<x>1</x>".
    XMLElement parent = XMLElement::create("parent");
    value.addXmlDataToNode(parent.node());
    QString inner;
    for (xmlNodePtr c = parent.node()->children; c; c = c->next)
        inner += compact(c);
    return inner;
}

// Hands the parent of innerXML to a libxml2-route reader.
template <class Reader> auto readFrom(const QString &innerXML, Reader reader)
{
    using Result = decltype(reader(nullptr, nullptr));
    // The reader gets the parent element and its document. If parsing fails, the failure is
    // recorded with the text and a default-constructed Result is returned.
    const std::optional<XMLDocument> doc =
        XMLDocument::parse(("<parent>" + innerXML + "</parent>").toUtf8());
    EXPECT_TRUE(doc.has_value()) << innerXML.toStdString();
    return doc ? Result(reader(doc->rootElement().node(), doc->xmlDoc())) : Result();
}

// The element of an element-route reader, parsed from text.
inline XMLElement element(const QString &xml)
{
    // A parse failure is reported with the text, and the null element is still returned to the
    // caller.
    XMLElement e = XMLElement::parse(xml.toUtf8());
    EXPECT_FALSE(e.isNull()) << xml.toStdString();
    return e;
}

} // namespace XMLTest
