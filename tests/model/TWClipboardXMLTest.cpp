/*
 * Tests copying map branches and attached graphics to XML text and pasting that text back, into
 * the same map and into a second document. The fixture builds branches whose pictures keep their
 * bytes in the document's cached data, and it picks the paste target by replacing the selection. A
 * snapshot string of branch names, attached counts, label bounds, cached-data keys and selection
 * size lets each refusal case prove that nothing changed. Beeps and alerts from the paste code go
 * to a recording object for the fixture's lifetime, so the tests can count them.
 */
#include "model/TWClipboardXML.h"
#include "BranchTestSupport.h"
#include "graphics/TWImage.h"
#include "graphics/TWRectangle.h"
#include "platform/RecordingAlerts.h"
#include "support/XMLDocument.h"

#include <libxml/tree.h>

#include <QRegularExpression>
#include <cmath>

using namespace BranchTest;

namespace {

class TWClipboardXMLTest : public BranchFixture
{
protected:
    // An attached rectangle with a picture stored in the document.
    std::shared_ptr<TWGraphic> attachPicture(TWMapBranch &b, Rect bounds)
    {
        // The picture's bytes are stored in the cached data under the same path the image names,
        // so copying it can embed those bytes in the XML; the path includes the branch and graphic
        // numbers, so each picture gets its own key.
        auto picture = std::make_shared<TWImage>();
        picture->init();
        picture->setBounds(bounds);
        picture->setBranch(&b);
        const QString path = QString("Images/Branch%1/Graphic%2/pic.png")
                                 .arg(b.branchNumber())
                                 .arg(picture->graphicNumber());
        document->setObjectInCachedData(QByteArray("PNGDATA"), path);
        picture->setImageFilename(path);
        b.insertObjectInLinkedGraphicsAtIndex(picture, 0);
        return picture;
    }
    void select(const std::shared_ptr<TWGraphic> &g)
    {
        // Clearing first leaves `g` as the only selected graphic, which the paste functions take
        // as their target.
        map->removeAllSelectedGraphics();
        map->insertObjectInSelectedGraphicsAtIndex(g, 0);
    }
    // Collects every branch number and graphic number in the subtree, prefixed "b" or "g" so that
    // a branch and a graphic with the same number stay distinct in a set.
    QStringList allNumbers(const TWMapBranch &b) const
    {
        QStringList out{QString("b%1").arg(b.branchNumber()),
                        QString("g%1").arg(b.mainGraphic()->graphicNumber())};
        for (const auto &g : b.linkedGraphics())
            out << QString("g%1").arg(g->graphicNumber());
        for (const auto &c : b.children())
            out << allNumbers(*c);
        return out;
    }
    // What a refused paste must leave as it was.
    QString snapshot() const
    {
        QStringList s;
        for (const auto &b : map->allBranches())
            s << QString("%1:%2:%3")
                     .arg(nameOf(*b))
                     .arg(b->countOfLinkedGraphics())
                     .arg(b->mainGraphic()->bounds().toString());
        // Cached-data keys are included so that a refused paste is also caught if it leaves
        // picture data behind.
        s << QStringList(document->cachedData().keys()).join(',');
        s << QString::number(map->countOfSelectedGraphics());
        return s.join('|');
    }

    // `alertsScope` is declared after `alerts`, so it is built after the recorder it points at and
    // destroyed before it.
    RecordingAlerts alerts;
    Alerts::Scope alertsScope{&alerts};
};

TEST_F(TWClipboardXMLTest, BranchRoundTripKeepsPicturesAndGivesFreshNumbers)
{
    auto a = child(root, 100, "a");
    auto a1 = child(a, 100, "a1", 700);
    attachPicture(*a1, Rect(720, 60, 40, 40));
    settle();

    // `a1` and its picture are copied along with `a`, so the XML must carry the picture's bytes as
    // well as the branch tree.
    const QString xml = TWClipboardXML::xmlCopy(*a);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<XMLObj>\n"));
    EXPECT_TRUE(xml.contains("embeddedImageData"));
    // Only branches and their graphics are copied; no link line of the map is written.
    EXPECT_FALSE(xml.contains("TWLinkLine"));

    // Into a second document: the picture travels inside the XML.
    auto other = TWMapsDoc::create();
    // The second document gets its own undo manager, layout and display settings, so pasting there
    // works without the first document.
    auto otherUndo = std::make_shared<UndoManager>();
    other->setUndoManager(otherUndo);
    auto otherMap = TWMap::create(other.get());
    other->addMap(otherMap, true);
    otherMap->setLayoutServices(layout);
    otherMap->branchDisplaySettingsForUpdate() = map->branchDisplaySettings();
    auto otherRoot = TWMapBranch::createWithGraphic(
        TWGraphic::createWithBounds(Rect(0, 0, 100, 40)), nullptr, otherMap.get());
    otherMap->setRoot(otherRoot);

    // The set starts with the numbers of the copied branch, so a paste into the same map that
    // reused any of them would fail.
    const QStringList original = allNumbers(*a);
    QSet<QString> seen(original.begin(), original.end());
    // The other map is pasted into twice, so the second paste there must avoid the numbers the
    // first one just handed out.
    for (TWMap *target : {map.get(), otherMap.get(), otherMap.get()}) {
        target->removeAllSelectedGraphics();
        auto pasted = TWClipboardXML::pasteBranchFromXml(*target, xml);
        ASSERT_TRUE(pasted);
        EXPECT_EQ(nameOf(*pasted), "a");
        ASSERT_EQ(pasted->countOfChildren(), 1);
        const auto &copy = pasted->children().first();
        ASSERT_EQ(copy->countOfLinkedGraphics(), 1);
        // Each pasted picture is stored under a new name containing "PastedGraphic", and its bytes
        // are decoded from the XML into the target document's cache, even when that document never
        // held them.
        const QString file = *copy->linkedGraphics().first()->imageFilename();
        EXPECT_TRUE(file.contains("PastedGraphic")) << file.toStdString();
        EXPECT_EQ(target->document()->cachedData().value(file).bytes(),
                  std::optional<QByteArray>("PNGDATA"));
        for (const QString &n : allNumbers(*pasted)) {
            EXPECT_FALSE(seen.contains(n)) << n.toStdString();
            seen.insert(n);
        }
        // Pasted branches get connection graphics again, since none are stored in the copy.
        EXPECT_TRUE(copy->connectionGraphic());
        EXPECT_TRUE(pasted->connectionGraphic());
        // The label is selected afterwards.
        EXPECT_EQ(target->objectInSelectedGraphicsAtIndex(0)->branch(), pasted.get());
    }
    EXPECT_EQ(alerts.beepCount(), 0);
    // The second document is detached before it goes out of scope.
    other->detach();
}

// Pasting three levels (a, a1, a2) under `t` raises the map's hide level from 1 to 4 and shows
// `t`'s hidden children; undo must reverse the new child and the hide level together, as one step
// named "Paste".
TEST_F(TWClipboardXMLTest, BranchPasteIsOneStepNamedPasteAndRaisesTheHideLevel)
{
    auto a = child(root, 100, "a");
    auto a1 = child(a, 100, "a1", 700);
    child(a1, 100, "a2", 900);
    auto target = child(root, 300, "t");
    // `t` starts with its children hidden, so the test can see the paste reveal them.
    target->setChildrenHidden(true);
    map->branchDisplaySettingsForUpdate().branchHideLevel = 1;
    settle();
    const QString xml = TWClipboardXML::xmlCopy(*a);

    select(target->mainGraphic());
    auto pasted = TWClipboardXML::pasteBranchFromXml(*map, xml);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(map->branchHideLevel(), 4);
    EXPECT_FALSE(target->childrenHidden());
    settle();
    EXPECT_EQ(undo->undoActionName(), "Paste");
    // One undo removes the pasted branch and restores the old hide level, which shows both changes
    // were recorded in the same step.
    undo->undo();
    EXPECT_EQ(target->countOfChildren(), 0);
    EXPECT_EQ(map->branchHideLevel(), 1);
}

// A picture copied from `a` is pasted first onto branch `c`, then three times onto `a` and `b`
// selected together. `b` already holds a rectangle at ordering -2.
TEST_F(TWClipboardXMLTest, GraphicPasteStepsOffCopiesAndGoesBehind)
{
    auto a = child(root, 100, "a");
    auto b = child(root, 300, "b");
    // `front` gives `b` an attached graphic at ordering -2, so copies pasted onto `b` must go
    // below that value.
    auto front = std::make_shared<TWRectangle>();
    front->init();
    front->setBounds(Rect(10, 10, 30, 30));
    front->setInternalOrdering(-2);
    front->setBranch(b.get());
    b->insertObjectInLinkedGraphicsAtIndex(front, 0);
    auto picture = attachPicture(*a, Rect(600, 60, 40, 40));
    settle();
    const QString xml = TWClipboardXML::xmlCopy(*picture);

    // A branch without attached graphics takes it 20 right and 20 above its corner.
    auto c = child(root, 500, "c");
    select(c->mainGraphic());
    ASSERT_TRUE(TWClipboardXML::pasteGraphicFromXml(*map, xml));
    // `c` has no attached graphics yet, so the copy is placed from the branch's own bounds: x +
    // 20, y - 20, keeping the 40 by 40 size.
    EXPECT_EQ(c->linkedGraphics().first()->bounds(),
              Rect(c->branchBounds().x() + 20, c->branchBounds().y() - 20, 40, 40));
    // After a graphic paste the selection is empty.
    EXPECT_EQ(map->countOfSelectedGraphics(), 0);

    // Onto its own branch three times: 10, 20, 30 points off; always behind.
    const struct
    {
        float offset;
    } steps[] = {{10}, {20}, {30}};
    for (const auto &step : steps) {
        select(a->mainGraphic());
        // `b` is selected as a second target, so each paste adds one copy to both `a` and `b`.
        map->insertObjectInSelectedGraphicsAtIndex(b->mainGraphic(), 1);
        ASSERT_TRUE(TWClipboardXML::pasteGraphicFromXml(*map, xml));
        const auto &last = a->linkedGraphics().last();
        // The step grows with each paste onto the same branch: first (610, 70), then (620, 80),
        // then (630, 90).
        EXPECT_EQ(last->bounds(), Rect(600 + step.offset, 60 + step.offset, 40, 40));
        EXPECT_EQ(last->internalOrdering(), a->getMinimumAttachedGraphicNumber());
        // Each copy on `b` goes one below the previous lowest ordering: -2 - 10/10 = -3, then -4,
        // then -5.
        EXPECT_EQ(b->linkedGraphics().last()->internalOrdering(), -2 - int(step.offset / 10));
        // Every pasted picture gets its own stored name instead of sharing the source's.
        EXPECT_NE(last->imageFilename(), picture->imageFilename());
    }
    // Each branch now has its original graphic plus three pasted copies.
    EXPECT_EQ(a->countOfLinkedGraphics(), 4);
    EXPECT_EQ(b->countOfLinkedGraphics(), 4);
    settle();
    EXPECT_EQ(undo->undoActionName(), "Paste");
}

// Each case is a piece of text that the paste code must refuse. A refusal must beep once, leave
// the snapshot unchanged and add no undo step.
TEST_F(TWClipboardXMLTest, RefusedXmlBeepsAndChangesNothing)
{
    auto a = child(root, 100, "a");
    auto picture = attachPicture(*a, Rect(600, 60, 40, 40));
    // Two pictures below one branch, the second refused once the first is read.
    auto b = child(root, 100, "b");
    // `b1` and `b2` each carry a picture, so one copy of `b` holds two embedded pictures.
    attachPicture(*child(b, 100, "b1", 700), Rect(720, 60, 40, 40));
    attachPicture(*child(b, 100, "b2", 700), Rect(720, 160, 40, 40));
    settle();
    const QString graphicXml = TWClipboardXML::xmlCopy(*picture);
    const QString branchXml = TWClipboardXML::xmlCopy(*a);
    // Returns an edited copy; `xml` is taken by value so the source strings stay as they were.
    auto replaced = [](QString xml, const QString &pattern, const QString &with) {
        return xml.replace(QRegularExpression(pattern), with);
    };
    QString secondPictureRefused = TWClipboardXML::xmlCopy(*b);
    // Only the last picture path is changed, so the first picture is read and stored before the
    // second one is refused; the snapshot then shows whether that first picture was left in the
    // cache.
    secondPictureRefused.replace(secondPictureRefused.lastIndexOf("<imageFilename>Images/"),
                                 int(qstrlen("<imageFilename>Images/")), "<imageFilename>../");
    const struct
    {
        const char *name;
        bool branch;
        QString xml;
    } cases[] = {
        {"null", false, QString()},
        {"not XML", true, "<XMLObj><TWMapBranch>"},
        {"other root", true, replaced(branchXml, "XMLObj", "Other")},
        {"graphic as branch", true, graphicXml},
        {"link line", false, replaced(graphicXml, "<class>TWImage", "<class>TWLinkLine")},
        {"connection", false, replaced(graphicXml, "<class>TWImage", "<class>TWChildConnection")},
        {"unknown class", false, replaced(graphicXml, "<class>TWImage", "<class>NSTask")},
        {"picture outside Images", false,
         replaced(graphicXml, "<imageFilename>Images/", "<imageFilename>../../")},
        {"absolute picture", true,
         replaced(branchXml, "<imageFilename>Images/", "<imageFilename>/")},
        {"odd extension", false, replaced(graphicXml, "pic\\.png", "pic.p/../ng")},
        {"extension with dot-dot", false, replaced(graphicXml, "pic\\.png", "pic.png;rm")},
        {"not Base64", false,
         replaced(graphicXml, "<embeddedImageData>[^<]*", "<embeddedImageData>\u00e9t\u00e9")},
        {"branch without number", true,
         replaced(branchXml, "<branchNumber>[^<]*</branchNumber>", "")},
        {"external entity", true,
         "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
         "<XMLObj><TWMapBranch>&e;</TWMapBranch></XMLObj>"},
        {"branch picture outside Images", true,
         replaced(branchXml, "<imageFilename>Images/", "<imageFilename>../../")},
        {"branch picture not Base64", true,
         replaced(branchXml, "<embeddedImageData>[^<]*", "<embeddedImageData>\u00e9t\u00e9")},
        {"unclosed element after the branch", true, replaced(branchXml, "</XMLObj>", "<x></XMLObj>")},
        {"second picture refused", true, secondPictureRefused},
    };
    // Every case starts from the same selection and a settled undo state, so the beep count,
    // snapshot and undo step count can be compared across the call.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        select(a->mainGraphic());
        settle();
        const QString before = snapshot();
        const int beeps = alerts.beepCount();
        const int steps = undo->undoStepCount();
        if (c.branch)
            EXPECT_FALSE(TWClipboardXML::pasteBranchFromXml(*map, c.xml));
        else
            EXPECT_FALSE(TWClipboardXML::pasteGraphicFromXml(*map, c.xml));
        // Exactly one beep per refusal: a refusal that beeps twice, or not at all, fails here.
        EXPECT_EQ(alerts.beepCount(), beeps + 1);
        EXPECT_EQ(snapshot(), before);
        settle();
        // `settle` runs before the count is read, so an undo step left open by the paste would be
        // counted.
        EXPECT_EQ(undo->undoStepCount(), steps);
    }
}

// Nothing is wrong with such a text but its length: the user is told so.
TEST_F(TWClipboardXMLTest, TextLongerThanAPasteTakesIsRefusedWithAnAlertThatSaysWhy)
{
    // Refused only for its length: both paste functions must raise an alert whose message states
    // the size, without beeping and without changing the document.
    auto a = child(root, 100, "a");
    settle();
    select(a->mainGraphic());
    const QString before = snapshot();
    // Never written: the length alone refuses it.
    const QByteArray tooLong(TWClipboardXML::maximumPastedBytes + 1, Qt::Uninitialized);
    for (const bool branch : {true, false}) {
        SCOPED_TRACE(branch ? "branch" : "graphic");
        const qsizetype shown = alerts.alerts().size();
        if (branch)
            EXPECT_FALSE(TWClipboardXML::pasteBranchFromXml(*map, tooLong));
        else
            EXPECT_FALSE(TWClipboardXML::pasteGraphicFromXml(*map, tooLong));
        // Exactly one new alert per refused paste.
        ASSERT_EQ(alerts.alerts().size(), shown + 1);
        EXPECT_TRUE(alerts.alerts().last().message.contains(QStringLiteral("1025 MB")))
            << alerts.alerts().last().message.toStdString();
        EXPECT_EQ(snapshot(), before);
    }
    // A length refusal raises an alert instead of a beep.
    EXPECT_EQ(alerts.beepCount(), 0);
}

// The copy is written as it goes, byte for byte what the element tree of
// the branch prints, so other programs and older versions read it as before.
TEST_F(TWClipboardXMLTest, TheStreamedCopyIsWhatTheTreeOfTheBranchPrints)
{
    // The name contains markup characters and a non-ASCII letter, so the two outputs must agree on
    // escaping and UTF-8 encoding as well as on structure.
    auto a = child(root, 100, "a <&> \u00e9");
    auto a1 = child(a, 100, "a1", 700);
    child(a1, 100, "a2", 900);
    attachPicture(*a1, Rect(720, 60, 40, 40));
    settle();
    // The reference output is built with libxml2: an "XMLObj" root, the branch's own element data
    // added beneath it, and the whole document then printed.
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr top = xmlNewDocNode(doc, nullptr, BAD_CAST "XMLObj", nullptr);
    xmlDocSetRootElement(doc, top);
    a->addXmlDataToNode(top, true);
    const QByteArray printed = XMLDetail::dumpDocument(doc);
    // The tree is freed once it is printed; only the bytes are compared.
    xmlFreeDoc(doc);
    EXPECT_EQ(TWClipboardXML::xmlCopyData(*a), printed);
}

// A branch cannot be pasted onto an attached picture or onto two selected branches at once; each
// attempt beeps, and no child is added.
TEST_F(TWClipboardXMLTest, BranchPasteOntoAnAttachedGraphicOrTwoBranchesBeeps)
{
    auto a = child(root, 100, "a");
    auto b = child(root, 300, "b");
    auto picture = attachPicture(*a, Rect(600, 60, 40, 40));
    settle();
    const QString xml = TWClipboardXML::xmlCopy(*b);
    select(picture);
    EXPECT_FALSE(TWClipboardXML::pasteBranchFromXml(*map, xml));
    select(a->mainGraphic());
    map->insertObjectInSelectedGraphicsAtIndex(b->mainGraphic(), 1);
    EXPECT_FALSE(TWClipboardXML::pasteBranchFromXml(*map, xml));
    EXPECT_EQ(alerts.beepCount(), 2);
    EXPECT_EQ(a->countOfChildren() + b->countOfChildren(), 0);
}

} // namespace
