#include "exchange/KeynoteXMLStream.h"
#include "exchange/TWKeynoteTemplates.h"

#include <QBuffer>
#include <functional>
#include <gtest/gtest.h>

#include <libxml/parser.h>

namespace {

struct FreeDoc
{
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, FreeDoc>;

QByteArray savedWhole(xmlDocPtr doc)
{
    xmlChar *bytes = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &bytes, &size, "UTF-8", 1);
    const QByteArray text(reinterpret_cast<const char *>(bytes), size);
    xmlFree(bytes);
    return text;
}

xmlNodePtr firstNamed(xmlNodePtr node, const char *name)
{
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, BAD_CAST name))
            return node;
        if (xmlNodePtr below = firstNamed(node->children, name))
            return below;
    }
    return nullptr;
}

// Items as slides hold them: namespaced, with attributes to escape, nested
// elements, empty ones and text.
void grow(xmlNodePtr parent, int from, int count)
{
    for (int i = from; i < from + count; ++i) {
        xmlNodePtr item = xmlNewChild(parent, parent->ns, BAD_CAST "item", nullptr);
        const QByteArray value = QStringLiteral("Zürich & <%1> \"q\"\n\t😀").arg(i).toUtf8();
        xmlNewProp(item, BAD_CAST "name", BAD_CAST value.constData());
        xmlNodePtr text = xmlNewChild(item, nullptr, BAD_CAST "p", nullptr);
        xmlNodeAddContent(text, BAD_CAST "é & <b> ]]>");
        xmlNewChild(xmlNewChild(item, nullptr, BAD_CAST "box", nullptr), nullptr, BAD_CAST "empty",
                    nullptr);
    }
}

QByteArray nested(int depth)
{
    QByteArray xml;
    for (int i = 0; i < depth; ++i)
        xml += "<n" + QByteArray::number(i) + ">";
    xml += "<deep/>";
    for (int i = depth; i-- > 0;)
        xml += "</n" + QByteArray::number(i) + ">";
    return "<r>" + xml + "</r>";
}

} // namespace

// What the stream writes is byte for byte what saving the whole tree writes,
// wherever the spooled parts and the parts kept as text sit: indented, below
// text, deeper than the indentation goes, with nothing spooled, in a real
// presentation.
TEST(KeynoteXMLStream, WritesWhatTheWholeTreeSaves)
{
    const TWKeynoteTemplates::Template *entry = TWKeynoteTemplates::templateAt(3);
    ASSERT_TRUE(entry);
    struct Case
    {
        const char *name;
        QByteArray xml;
        QList<const char *> parents;
        int count;
    };
    const QList<Case> cases{
        {"indented", "<r><a><b/></a><c/></r>", {"a", "c"}, 300},
        {"below text", "<r>text<a x='1'/></r>", {"a"}, 120},
        {"deeper than indentation", nested(40), {"deep"}, 50},
        {"nothing spooled", "<r><a/><c/></r>", {"c"}, 0},
        {"presentation", TWKeynoteTemplates::presentationXML(*entry), {"slide-list", "theme"}, 250},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto parse = [&] {
            return Doc(xmlReadMemory(c.xml.constData(), int(c.xml.size()), nullptr, "UTF-8",
                                     XML_PARSE_NONET));
        };
        const Doc whole = parse(), streamed = parse();
        ASSERT_TRUE(whole && streamed);
        KeynoteXMLStream stream(streamed.get());
        QList<int> places;
        for (const char *name : c.parents) {
            ASSERT_TRUE(firstNamed(xmlDocGetRootElement(whole.get()), name));
            places << stream.mark(firstNamed(xmlDocGetRootElement(streamed.get()), name));
            ASSERT_GE(places.last(), 0);
        }
        // Batches spooled as the exporter spools them, and a last few left in
        // the tree after the marker.
        for (int from = 0; from < c.count + 3; from += 20) {
            const int count = std::min(20, c.count + 3 - from);
            for (qsizetype p = 0; p < places.size(); ++p) {
                grow(firstNamed(xmlDocGetRootElement(whole.get()), c.parents[p]), from, count);
                xmlNodePtr parent = firstNamed(xmlDocGetRootElement(streamed.get()), c.parents[p]);
                grow(parent, from, count);
                // Every other batch ends in two items that stand as their
                // text, as the fixed parts of a slide do.
                if ((from / 20) % 2 == 1 && count >= 2) {
                    xmlNodePtr last = parent->last, first = last->prev;
                    const QByteArray text = stream.textOf(first, last);
                    for (xmlNodePtr node : {first, last}) {
                        xmlUnlinkNode(node);
                        xmlFreeNode(node);
                    }
                    stream.addText(parent, text);
                }
                if (from + count <= c.count)
                    ASSERT_TRUE(stream.flush(places[p]));
            }
        }
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        ASSERT_TRUE(stream.writeTo(out)) << stream.errorString().toStdString();
        const QByteArray expected = savedWhole(whole.get());
        EXPECT_EQ(out.data().size(), expected.size());
        EXPECT_TRUE(out.data() == expected);
    }
}
