/*
 * Test helpers for the Keynote export. LogCapture swaps in its own Qt message handler and gathers
 * every message into a static list until it is destroyed. Presentation parses template XML and
 * answers XPath queries, registering the namespace prefixes declared on the root element. Its
 * constructor picks out the ids of two master slides, their stylesheets and background layers, and
 * the slide list. KeynoteFixture resets the exporter's ids and passes those Presentation fields to
 * the exporter's slide builders, so a Presentation has to be built before mapSlide or textSlides
 * is called.
 */
#pragma once

#include "BranchTestSupport.h"
#include "exchange/KeynoteExportController.h"
#include "exchange/TWExportController.h"
#include "exchange/TWKeynoteTemplates.h"
#include "exchange/TWKeynoteXML.h"
#include "model/TWAttachedText.h"
#include "support/XMLDocument.h"

#include <QSet>
#include <QStringList>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

namespace KeynoteTest {

// Collects the warnings logged while it lives.
class LogCapture
{
public:
    // The list is static, so it is cleared here to start each capture empty, and two captures
    // alive at the same time would share it.
    LogCapture() { s_lines.clear(), m_previous = qInstallMessageHandler(&LogCapture::handler); }
    // Puts back whichever handler was installed before this capture, so captures can be nested in
    // order.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    const QStringList &lines() const { return s_lines; }

private:
    // Static because qInstallMessageHandler takes a plain function pointer; it ignores the message
    // type, so every message is recorded.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        s_lines << message;
    }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

// A parsed template with the masters the slides are made from.
struct Presentation
{
    explicit Presentation(const TWKeynoteTemplates::Template &entry)
        : Presentation(TWKeynoteTemplates::presentationXML(entry))
    {}
    // The members are built in declaration order, so document holds the parsed tree before the
    // body reads it. The masters are the second and fourth IDREF in master-order; with fewer
    // entries, value() gives an empty string, the later queries match nothing and the ids stay
    // empty.
    explicit Presentation(const QByteArray &xml) : document(*XMLDocument::parse(xml))
    {
        doc = document.xmlDoc();
        root = xmlDocGetRootElement(doc);
        const QStringList masters = values("/key:presentation/key:master-order/"
                                           "key:master-slide-ref/@sfa:IDREF");
        bulletMaster = masters.value(1);
        blankMaster = masters.value(3);
        bulletSheet = values(masterPath(bulletMaster) + "/key:stylesheet/@sfa:ID").value(0);
        blankSheet = values(masterPath(blankMaster) + "/key:stylesheet/@sfa:ID").value(0);
        // Selects the id of the layer whose type string is BGMasterSlideLayer, below the chosen
        // master's page.
        const QString layer = "/key:page/sf:layers/sf:layer[sf:type/sf:string/@sfa:string="
                              "'BGMasterSlideLayer']/@sfa:ID";
        bulletLayer = values(masterPath(bulletMaster) + layer).value(0);
        blankLayer = values(masterPath(blankMaster) + layer).value(0);
        slideList = nodes("/key:presentation/key:slide-list").value(0);
    }
    // For id m7 the result ends in key:master-slide[@sfa:ID='m7']; the id is placed between single
    // quotes as it is.
    static QString masterPath(const QString &id)
    {
        return "/key:presentation/key:theme-list/key:theme/key:master-slides/"
               "key:master-slide[@sfa:ID='" +
               id + "']";
    }

    // A fresh XPath context is made for each call and freed before returning. Relative queries
    // start at context, otherwise at the document. Only prefixes declared on the root element are
    // known. A query that fails or matches nothing gives an empty list, and the pointers returned
    // live only as long as this Presentation.
    QList<xmlNodePtr> nodes(const QString &query, xmlNodePtr context = nullptr) const
    {
        QList<xmlNodePtr> result;
        xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
        ctx->node = context ? context : reinterpret_cast<xmlNodePtr>(doc);
        for (xmlNsPtr ns = root->nsDef; ns; ns = ns->next)
            xmlXPathRegisterNs(ctx, ns->prefix, ns->href);
        xmlXPathObjectPtr object = xmlXPathEvalExpression(BAD_CAST query.toUtf8().constData(), ctx);
        if (object && object->nodesetval)
            for (int i = 0; i < object->nodesetval->nodeNr; ++i)
                result << object->nodesetval->nodeTab[i];
        xmlXPathFreeObject(object);
        xmlXPathFreeContext(ctx);
        return result;
    }
    // xmlNodeGetContent returns an attribute's value for attribute nodes and the concatenated text
    // for elements.
    QStringList values(const QString &query, xmlNodePtr context = nullptr) const
    {
        QStringList result;
        for (xmlNodePtr node : nodes(query, context)) {
            xmlChar *text = xmlNodeGetContent(node);
            result << QString::fromUtf8(reinterpret_cast<const char *>(text));
            xmlFree(text);
        }
        return result;
    }
    int count(const QString &query, xmlNodePtr context = nullptr) const
    {
        return int(nodes(query, context).size());
    }
    QList<xmlNodePtr> slides() const { return nodes("/key:presentation/key:slide-list/key:slide"); }
    // Ids made twice, and references to no id.
    QStringList idProblems() const
    {
        QStringList problems;
        QSet<QString> ids;
        for (const QString &id : values("//@sfa:ID")) {
            if (ids.contains(id))
                problems << "repeated " + id;
            ids.insert(id);
        }
        for (const QString &ref : values("//@sfa:IDREF"))
            if (!ids.contains(ref))
                problems << "dangling " + ref;
        return problems;
    }

    XMLDocument document;
    xmlDocPtr doc = nullptr;
    xmlNodePtr root = nullptr;
    QString bulletMaster, blankMaster, bulletSheet, blankSheet, bulletLayer, blankLayer;
    xmlNodePtr slideList = nullptr;
};

class KeynoteFixture : public BranchTest::BranchFixture
{
protected:
    // resetIds makes each test start the exporter's id numbering anew, so the ids it generates do
    // not depend on earlier tests.
    KeynoteFixture()
    {
        TWExportController::registerDefaults(defaults);
        exporter.resetIds();
    }

    // The map slide, as the export makes it first.
    xmlNodePtr mapSlide(Presentation &p, int version)
    {
        return exporter.createBlank(true, p.blankMaster, p.blankLayer, p.blankSheet, p.slideList,
                                    false, version);
    }
    bool textSlides(Presentation &p, int version)
    {
        return exporter.createTextSlides(p.bulletMaster, p.bulletLayer, p.bulletSheet, p.slideList,
                                         p.root, version, *map);
    }
    // `count` children of parent named "<prefix> <i>".
    void addChildren(const std::shared_ptr<TWMapBranch> &parent, int count, const QString &prefix)
    {
        // Children get 0, 10, 20… as their first argument and names counted from 1: count 2 with
        // prefix "Item" gives "Item 1" and "Item 2".
        for (int i = 0; i < count; ++i)
            child(parent, 10.0f * float(i), prefix + ' ' + QString::number(i + 1));
    }
    void addNote(TWMapBranch &branch, const QString &text, const std::optional<QString> &category)
    {
        // The note is appended after the branch's existing attached texts, so notes keep the order
        // in which they were added.
        auto note = std::make_shared<TWAttachedText>(category, undo.get());
        note->setText(std::make_shared<const AttributedString>(text));
        branch.insertObjectInAttachedTextArrayAtIndex(note, branch.countOfAttachedTextArray());
    }

    KeynoteExportController exporter;
};

} // namespace KeynoteTest
