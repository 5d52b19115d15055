/*
 * Tests how map branches are read from XML and written back, and how whole maps and documents
 * survive a copy or a save and reload. Reading takes two paths that must agree: a parsed element
 * tree handed to initWithXMLNode, and a pull reader fed by a callback and handed to
 * createWithXMLReader. Writing also has two paths: addXmlDataToNode into a holder element, and
 * writeXML into a stream writer that is expected to give the same bytes. The fixture members map,
 * root, document, undo and tempDir are shared by every test. Tests that vary their input loop over
 * a local Case table under SCOPED_TRACE, so a failure names its case.
 */
#include "TWMapTestSupport.h"
#include "graphics/TWChildConnection.h"
#include "graphics/TWCircle.h"
#include "graphics/TWCloud.h"
#include "graphics/TWCustomBranchShape.h"
#include "graphics/TWFlexiBranch.h"
#include "graphics/TWImage.h"
#include "graphics/TWLine.h"
#include "graphics/TWLinkLine.h"
#include "graphics/TWRectangle.h"
#include "graphics/TWTextArea.h"
#include "graphics/TWTitleConnection.h"
#include "model/TWAttachedText.h"
#include "model/TWClipboardXML.h"
#include "model/TWFileIO.h"
#include "model/TWHyperlink.h"
#include "model/TWResource.h"
#include "model/TWTrackedChange.h"
#include "support/ContentsXMLReader.h"
#include "support/XMLStreamWriter.h"

#include <functional>

using namespace BranchTest;
using MapsDocTest::branchElement;
using MapsDocTest::withoutGraphicNumbers;

namespace {

// Adds the two read helpers and the two write helpers, so that each test can run both forms on the
// same text and compare the results.
class TWMapBranchElementTest : public BranchFixture
{
protected:
    // Parses the whole text first and then builds the branch from the root node, with the
    // fixture's map as owner. A null parent makes the branch a root, and a root never gets a
    // connection graphic.
    std::shared_ptr<TWMapBranch> read(const QByteArray &xml, TWMapBranch *parent = nullptr)
    {
        // The element must outlive the call below, since node() and doc() are taken from it for
        // the reader.
        const XMLElement element = XMLElement::parse(xml);
        return TWMapBranch::initWithXMLNode(element.node(), element.doc(), parent, map.get());
    }
    // Feeds the same bytes through the pull reader in chunks, so that this path is tested on the
    // same input as read().
    std::shared_ptr<TWMapBranch> readStreamed(const QByteArray &xml, TWMapBranch *parent = nullptr)
    {
        // The read offset is shared with the callback by reference and only ever moves forward.
        qint64 at = 0;
        // The callback copies as many bytes as are left, up to max. For a 10-byte text asked for 4
        // at a time it returns 4, 4, 2 and then 0, and that 0 is the end of input.
        ContentsXMLReader reader([&](char *data, qint64 max) {
            const qint64 n = std::min(max, xml.size() - at);
            memcpy(data, xml.constData() + at, size_t(n));
            at += n;
            return n;
        });
        // The reader has to be moved onto the root element before createWithXMLReader reads from
        // it.
        EXPECT_TRUE(reader.readRootElement());
        return TWMapBranch::createWithXMLReader(reader, parent, map.get());
    }
    // Serialises through the tree writer. addXmlDataToNode adds the branch as a child of a node,
    // so a throwaway holder element is needed to receive it.
    static QByteArray treeText(TWMapBranch &branch)
    {
        XMLElement holder = XMLElement::create("XMLObj");
        branch.addXmlDataToNode(holder.node(), false);
        // The branch is the holder's only child, at index 0. The newline is added so that this
        // text can be compared byte for byte with streamText's output.
        return holder.elements().at(0).xmlString() + "\n";
    }
    // Serialises through the stream writer, gathering every chunk into one byte array.
    static QByteArray streamText(TWMapBranch &branch)
    {
        QByteArray text;
        // The sink appends each chunk and returns true, so the writer never sees a failed write.
        XMLStreamWriter writer([&text](const char *data, qint64 size) {
            text.append(data, size);
            return true;
        });
        EXPECT_TRUE(branch.writeXML(writer));
        // Ending the document flushes and closes what writeXML left open. Without it the text
        // would be cut short and would not match treeText.
        EXPECT_TRUE(writer.writeEndDocument());
        return text;
    }
};

using Check = std::function<void(const TWMapBranch &)>;

// branchElement(4) holds only the required children. Every other getter therefore shows the value
// the reader leaves when an element is absent, and any change to a reader default shows up here.
TEST_F(TWMapBranchElementTest, MissingChildrenTakeTheReadersDefaults)
{
    const auto b = read(branchElement(4));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->branchNumber(), 4);
    // The width reads as 50 even though it is marked as not set, so both values have to be checked
    // on their own.
    EXPECT_FALSE(b->textMaxWidthSet());
    EXPECT_EQ(b->ownTextMaxWidth(), 50);
    EXPECT_FALSE(b->childrenHidden());
    EXPECT_EQ(b->screenWriterText(), QString());
    EXPECT_TRUE(b->printScreenWriterText());
    EXPECT_EQ(b->textRelativePosition(), 2);
    EXPECT_TRUE(b->expandedInOutlineView());
    EXPECT_FALSE(b->hasBoundary());
    EXPECT_FALSE(b->boundaryLineColor() || b->boundaryFillColor());
    EXPECT_EQ(b->boundaryLineStyle(), 1);
    EXPECT_EQ(b->boundaryLineWidth(), 1.0f);
    EXPECT_EQ(b->boundaryCurveRadius(), 15);
    EXPECT_EQ(b->boundaryCornerStyle(), 1);
    EXPECT_EQ(b->boundaryMargin(), 3);
    EXPECT_TRUE(b->boundaryInheritsLineColor());
    EXPECT_FALSE(b->boundaryDrawsFill());
    EXPECT_TRUE(b->boundaryDrawsLine());
    EXPECT_EQ(b->overriddenChildRepel(), -1);
    EXPECT_EQ(b->overriddenChildSpacing(), -1);
    EXPECT_EQ(b->overriddenChildrenColorMode(), -1);
    EXPECT_FALSE(b->overridesRainbowAngle());
    EXPECT_EQ(b->overriddenRainbowAngle(), 0);
    EXPECT_FALSE(b->hideChildrenOutlineNumbers() || b->resetChildrenOutlineNumbers());
    EXPECT_EQ(b->childrenConnectionStyle(), 4);
    EXPECT_EQ(b->childrenConnectionSide(), 1);
    EXPECT_TRUE(b->showCheckBox());
    EXPECT_EQ(b->checkBoxState(), 0);
    EXPECT_EQ(b->priority(), 1);
    EXPECT_FALSE(b->startDate() || b->endDate());
    EXPECT_EQ(b->percentageComplete(), -1);
    EXPECT_EQ(b->duration(), 0);
    EXPECT_EQ(b->durationUnits(), 3);
    EXPECT_EQ(b->textDistanceFromLeftEnd() + b->textDistanceFromRightEnd(), 0);
    EXPECT_FALSE(b->needsMakeNaturalSize());
    EXPECT_EQ(b->screenWriterSelectedRange(), TWMapBranch::Range());
    EXPECT_EQ(b->enclosedImageLayoutMode() + b->soundFileReferenceMethod(), 0);
    EXPECT_FALSE(b->enclosedImage() || b->soundFileName() || b->connectionGraphic());
    EXPECT_TRUE(b->attachedTextArray().isEmpty() && b->hyperlinks().isEmpty() &&
                b->trackedChanges().isEmpty() && b->resourcesAllocated().isEmpty() &&
                b->childrenOutlineNumberFormatOverride().isEmpty() && b->children().isEmpty());
    // The branch points back at the map that was passed to read(), even though it has no parent.
    EXPECT_EQ(b->map(), map.get());
}

// Each case adds one child element to branch 1 and checks how its text form is parsed. The cases
// cover boolean spellings, numbers with trailing text, clamped ranges, colours, string lists and
// repeated elements.
TEST_F(TWMapBranchElementTest, TextFormsOfSingleChildren)
{
    struct Case
    {
        const char *child;
        Check check;
    };
    // For needsMakeNaturalSize, "true" and "Yes" read as true and "1" reads as false. For
    // childrenHidden, lowercase "yes" reads as false, and "NO" turns printScreenWriterText off.
    // Priority takes the leading number of "7 of 9", which is 7, and reads "high" as 0.
    const Case cases[] = {
        {"<needsMakeNaturalSize>true</needsMakeNaturalSize>",
         [](const TWMapBranch &b) { EXPECT_TRUE(b.needsMakeNaturalSize()); }},
        {"<needsMakeNaturalSize>Yes</needsMakeNaturalSize>",
         [](const TWMapBranch &b) { EXPECT_TRUE(b.needsMakeNaturalSize()); }},
        {"<needsMakeNaturalSize>1</needsMakeNaturalSize>",
         [](const TWMapBranch &b) { EXPECT_FALSE(b.needsMakeNaturalSize()); }},
        {"<childrenHidden>yes</childrenHidden>",
         [](const TWMapBranch &b) { EXPECT_FALSE(b.childrenHidden()); }},
        {"<printScreenWriterText>NO</printScreenWriterText>",
         [](const TWMapBranch &b) { EXPECT_FALSE(b.printScreenWriterText()); }},
        {"<priority>7 of 9</priority>", [](const TWMapBranch &b) { EXPECT_EQ(b.priority(), 7); }},
        {"<priority>high</priority>", [](const TWMapBranch &b) { EXPECT_EQ(b.priority(), 0); }},
        // An empty element reads as a missing one.
        {"<priority/>", [](const TWMapBranch &b) { EXPECT_EQ(b.priority(), 1); }},
        {"<boundaryLineStyle>3</boundaryLineStyle>",
         [](const TWMapBranch &b) {
             // Setting only the line style leaves the width at its default of 1.
             EXPECT_EQ(b.boundaryLineStyle(), 3);
             EXPECT_EQ(b.boundaryLineWidth(), 1.0f);
         }},
        {"<textMaxWidth>12.1234567</textMaxWidth>",
         [](const TWMapBranch &b) { EXPECT_FLOAT_EQ(b.ownTextMaxWidth(), 12.1234567f); }},
        {"<screenWriterSelectedRange><location>5.000000</location><length>12.000000</length>"
         "</screenWriterSelectedRange>",
         [](const TWMapBranch &b) {
             // Location and length are written as decimals with six places and read back as whole
             // numbers.
             EXPECT_EQ(b.screenWriterSelectedRange(), (TWMapBranch::Range{5, 12}));
         }},
        {"<screenWriterSelectedRange><location>-3</location><length>99999999999</length>"
         "</screenWriterSelectedRange>",
         [](const TWMapBranch &b) {
             // Out-of-range values are clamped rather than wrapped: -3 becomes 0, and 99999999999
             // becomes the largest 32-bit unsigned value.
             EXPECT_EQ(b.screenWriterSelectedRange(), (TWMapBranch::Range{0, 0xFFFFFFFFu}));
         }},
        {"<boundaryLineColor><NSColor><redComponent>1</redComponent></NSColor>"
         "</boundaryLineColor><boundaryFillColor/>",
         [](const TWMapBranch &b) {
             // A colour element that gives only a red component still yields a colour. The empty
             // fill colour element yields none.
             ASSERT_TRUE(b.boundaryLineColor());
             EXPECT_EQ(b.boundaryLineColor()->redComponent(), 1);
             EXPECT_FALSE(b.boundaryFillColor());
         }},
        {"<resourcesAllocated><string>R-1</string><other/><string>R-2</string>"
         "</resourcesAllocated>",
         [](const TWMapBranch &b) {
             // Only string children count. The other element between them is skipped without
             // ending the list.
             EXPECT_EQ(b.resourcesAllocated(), (QStringList{"R-1", "R-2"}));
         }},
        // The first of two counts; unknown children are passed over.
        {"<duration>2</duration><futureChild><duration>9</duration></futureChild>"
         "<duration>5</duration>",
         [](const TWMapBranch &b) { EXPECT_EQ(b.duration(), 2); }},
        // A root has no connection, whatever the file says.
        {"<connectionGraphic><TWGraphic><class>TWChildConnection</class>"
         "<graphicNumber>5</graphicNumber></TWGraphic></connectionGraphic>",
         [](const TWMapBranch &b) { EXPECT_EQ(b.connectionGraphic(), nullptr); }},
    };
    // Every case is wrapped as the only extra child of branch 1, read with no parent, so each one
    // starts from a fresh branch.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.child);
        const auto branch = read(branchElement(1, c.child));
        ASSERT_NE(branch, nullptr);
        c.check(*branch);
    }
}

// A branch needs a main graphic, a text area and a number. Each row leaves one of them out,
// reorders them, or makes one of them unreadable. The row records the warning that must be logged,
// whether a branch is built, and how many loading notifications are posted.
TEST_F(TWMapBranchElementTest, RequiredChildrenAreCheckedInTheirOrder)
{
    const QByteArray shape = "<mainGraphic><TWGraphic><class>TWRectangle</class>"
                             "<graphicNumber>1</graphicNumber></TWGraphic></mainGraphic>";
    const QByteArray text = "<enclosedTextArea><TWGraphic><class>TWTextArea</class>"
                            "<graphicNumber>2</graphicNumber></TWGraphic></enclosedTextArea>";
    // The three required pieces are kept separate so that each row can join any two or three of
    // them in any order.
    const QByteArray number = "<branchNumber>3</branchNumber>";
    struct Case
    {
        QByteArray children;
        const char *log; // null: nothing said
        bool built;
        // This counts the IncrementLoadingNotification posts. With the shape and text present but
        // no number, one is still posted before the branch is refused.
        int increments;
    };
    const Case cases[] = {
        {text + number, "No Main graphic on this branch", false, 0},
        {shape + number, "No text area defined for branch", false, 0},
        {shape + text, "No branch number defined for branch", false, 1},
        {number + text + shape, nullptr, true, 1}, // any order
        // Present but unreadable: replaced, so that the branch keeps its
        // place and what is below it, and is saved so that it reads back.
        {"<mainGraphic><TWGraphic><class>NoSuchShape</class></TWGraphic></mainGraphic>" + text +
             number,
         "Could not find class named NoSuchShape - aborting load of graphic!", true, 1},
        {shape +
             "<enclosedTextArea><TWGraphic><class>TWRectangle</class>"
             "<graphicNumber>2</graphicNumber></TWGraphic></enclosedTextArea>" +
             number,
         "The label of a branch is a TWRectangle - replaced by an empty one", true, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.children.constData());
        // The recorder listens only for the loading notification and is made again for each row,
        // so the counts do not build up across rows.
        Recorder recorder({TWMapsDoc::IncrementLoadingNotification});
        MapsDocTest::WarningCapture warnings;
        const auto branch = read("<TWMapBranch>" + c.children + "</TWMapBranch>");
        EXPECT_EQ(branch != nullptr, c.built);
        if (c.log) {
            // The exact warning line must appear once, not repeated. All captured lines are
            // printed when it does not.
            EXPECT_EQ(warnings.lines().count(QString::fromLatin1(c.log)), 1)
                << warnings.lines().join('\n').toStdString();
        }
        // A branch that is built always has both graphics, including ones that took the place of
        // unreadable input.
        if (branch) {
            EXPECT_TRUE(branch->mainGraphic());
            EXPECT_TRUE(branch->enclosedTextArea());
        }
        EXPECT_EQ(recorder.notifications.size(), c.increments);
    }
}

// Reads a root whose children are two good branches with one broken branch between them. The
// broken branch has neither a text area nor a number, so it is dropped. The first-level children
// get title connections placed from the root's shape, and the grandchild gets a child connection.
TEST_F(TWMapBranchElementTest, ChildrenKeepTheirOrderAndGetTheirConnections)
{
    const QByteArray rootShape = "<mainGraphic><TWGraphic><class>TWRectangle</class>"
                                 "<bounds><x>10</x><y>20</y><width>100</width><height>40</height>"
                                 "</bounds><graphicNumber>1</graphicNumber></TWGraphic>"
                                 "</mainGraphic>";
    // No text area and no number: left out.
    const QByteArray broken = "<TWMapBranch><mainGraphic><TWGraphic><class>TWLine</class>"
                              "<graphicNumber>9</graphicNumber></TWGraphic></mainGraphic>"
                              "</TWMapBranch>";
    // The children come before the branch's own shape, which they need.
    const QByteArray xml =
        "<TWMapBranch><children>" +
        branchElement(2, "<children>" + branchElement(5) + "</children>") + broken +
        branchElement(3) + "</children>" + rootShape +
        "<enclosedTextArea><TWGraphic><class>TWTextArea</class><graphicNumber>2</graphicNumber>"
        "</TWGraphic></enclosedTextArea><branchNumber>1</branchNumber></TWMapBranch>";
    // This recorder spans both passes and its count is never checked. It only keeps notifications
    // away from other listeners.
    Recorder recorder({TWMapsDoc::IncrementLoadingNotification});
    // The same text goes through the tree reader and then the stream reader, and both must build
    // the same tree.
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "stream" : "tree");
        const auto b = streamed ? readStreamed(xml) : read(xml);
        ASSERT_NE(b, nullptr);
        // Two children, not three, because the broken branch in the middle was left out.
        ASSERT_EQ(b->countOfChildren(), 2);
        EXPECT_EQ(b->children().at(0)->branchNumber(), 2);
        EXPECT_EQ(b->children().at(1)->branchNumber(), 3);
        EXPECT_EQ(b->children().at(0)->parent(), b.get());
        auto *title =
            dynamic_cast<TWTitleConnection *>(b->children().at(1)->connectionGraphic().get());
        ASSERT_NE(title, nullptr);
        // The title connection sits at the centre of the root's bounds: x is 10 + 100/2 = 60 and y
        // is 20 + 40/2 = 40.
        EXPECT_EQ(title->position(), Point(60, 40));
        const auto &grandchild = b->children().at(0)->children().at(0);
        EXPECT_NE(dynamic_cast<TWChildConnection *>(grandchild->connectionGraphic().get()),
                  nullptr);
        // The connection points back at the branch it belongs to.
        EXPECT_EQ(grandchild->connectionGraphic()->branch(), grandchild.get());
    }
}

// Sets nearly every branch field to a value other than its default, writes it out, and reads it
// back through both readers. The rewritten text must match once graphic numbers are removed, and
// the stream writer's text must match the tree writer's.
TEST_F(TWMapBranchElementTest, WrittenAndReadBackKeepsEveryValue)
{
    auto b = child(root, 100, "Full");
    auto grandchild = child(b, 200, "Inner");
    b->setTextMaxWidthSet(true);
    b->setTextMaxWidth(123.25f);
    b->setChildrenHidden(true);
    b->setScreenWriterText("INT. HOUSE & <garden>");
    b->setPrintScreenWriterText(false);
    b->setTextRelativePosition(3);
    b->setHasBoundary(true);
    b->setBoundaryLineColor(Color::colorWithCalibratedRed(0.1, 0.2, 0.3, 1));
    // A fill colour of none is left out of the output, so only the inner branch writes one.
    b->setBoundaryFillColor(std::nullopt);
    b->setBoundaryLineWidth(2.5f);
    b->setOverriddenChildRepel(7);
    b->setOverriddenChildrenColorMode(2);
    b->setOverridesRainbowAngle(true);
    b->setOverriddenRainbowAngle(45);
    b->setChildrenOutlineNumberFormatOverride({"Roman", "Alpha"});
    b->setChildrenConnectionStyle(2);
    b->setShowCheckBox(false);
    b->setCheckBoxState(-1);
    b->setPriority(4);
    b->setStartDate(
        CalendarDate::dateWithYear(2020, 1, 2, 3, 4, 5, *TimeZone::timeZoneWithName("UTC")));
    b->setPercentageComplete(40);
    b->setResourcesAllocated({"R-1"});
    b->setDuration(2.5f);
    b->setDurationUnits(5);
    b->setSoundFileName(QStringLiteral("Sounds/Branch1/bell.aiff"));
    b->setScreenWriterSelectedRange({5, 12});
    b->setNeedsMakeNaturalSize(true);
    b->insertObjectInHyperlinksAtIndex(
        std::make_shared<TWHyperlink>(2, QStringLiteral("https://example.org/?a=1&b=2"),
                                      std::nullopt, std::nullopt, std::nullopt),
        0);
    auto note = std::make_shared<TWAttachedText>(QStringLiteral("Notes"), nullptr);
    note->setText(std::make_shared<const AttributedString>(QStringLiteral("a note")));
    b->insertObjectInAttachedTextArrayAtIndex(note, 0);
    b->insertObjectInTrackedChangesAtIndex(
        std::make_shared<TWTrackedChange>(
            TWPerson(QStringLiteral("Ann"), std::nullopt, std::nullopt, std::nullopt, std::nullopt),
            std::nullopt, AttributedString(QStringLiteral("moved"))),
        0);
    // The linked circle gets its own graphic number when written. That number is checked after
    // reading through originalGraphicNumber.
    b->insertObjectInLinkedGraphicsAtIndex(TWGraphic::make<TWCircle>(Rect(1, 2, 3, 4)), 0);

    const QByteArray text = treeText(*b);
    // The stream writer writes the tree form byte for byte.
    EXPECT_EQ(streamText(*b), text);
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "stream" : "tree");
        Recorder recorder({TWMapsDoc::IncrementLoadingNotification});
        // The copy is read with root as its parent, so it gets a connection just as the original
        // did.
        const auto again = streamed ? readStreamed(text, root.get()) : read(text, root.get());
        ASSERT_NE(again, nullptr);
        // One announcement a branch, each before its children's.
        ASSERT_EQ(recorder.notifications.size(), 2);
        EXPECT_EQ(recorder.notifications.at(0).userInfo.value(TWMapBranch::LoadingTextKey), "Full");
        EXPECT_EQ(recorder.notifications.at(1).userInfo.value(TWMapBranch::LoadingTextKey),
                  "Inner");
        // Graphic numbers are handed out afresh on reading, so both texts are stripped of them
        // before they are compared.
        EXPECT_EQ(withoutGraphicNumbers(treeText(*again)), withoutGraphicNumbers(text));
        EXPECT_EQ(again->screenWriterSelectedRange(), (TWMapBranch::Range{5, 12}));
        EXPECT_EQ(again->hyperlinks().at(0)->linkURL(), "https://example.org/?a=1&b=2");
        EXPECT_EQ(again->attachedTextArray().at(0)->text()->string(), "a note");
        EXPECT_EQ(again->children().at(0)->enclosedTextArea()->text().string(), "Inner");
        // The linked graphic is reattached to the new branch, and it remembers the number it had
        // in the file.
        EXPECT_EQ(again->linkedGraphics().at(0)->branch(), again.get());
        EXPECT_EQ(again->linkedGraphics().at(0)->originalGraphicNumber(),
                  b->linkedGraphics().at(0)->graphicNumber());
    }
    // The ampersand and the angle brackets in the label are escaped in the written text.
    EXPECT_TRUE(
        text.contains("<screenWriterText>INT. HOUSE &amp; &lt;garden&gt;</screenWriterText>"));
    EXPECT_TRUE(text.contains("<location>5.000000</location>"));
    EXPECT_EQ(text.count("<boundaryFillColor>"), 1); // the inner branch's only
    (void)grandchild;
}

// Builds two children under the root, puts a chain a thousand branches deep under the first, and
// selects the second's shape. The copied map must be a separate tree that points at itself, with
// the same branch count and a selection that refers to its own graphics.
TEST_F(TWMapBranchElementTest, ACopiedMapHoldsACopyOfTheTree)
{
    auto first = child(root, 100, "First");
    auto deep = first;
    for (int level = 0; level < 1000; ++level)
        deep = child(deep, 100, QStringLiteral("L%1").arg(level));
    auto second = child(root, 300, "Second");
    // The selection holds the original's graphic. The copy must replace it with the graphic of the
    // copied branch, not keep a pointer into the original map.
    map->insertObjectInSelectedGraphicsAtIndex(second->mainGraphic(), 0);

    const std::shared_ptr<TWMap> copy = map->copy();
    ASSERT_NE(copy->root(), nullptr);
    // The copy has its own root, and that root reports the copy as its map.
    EXPECT_NE(copy->root(), map->root());
    EXPECT_EQ(copy->root()->map(), copy.get());
    EXPECT_EQ(copy->allBranches().size(), map->allBranches().size());
    ASSERT_EQ(copy->root()->countOfChildren(), 2);
    const auto &copiedSecond = copy->root()->children().at(1);
    EXPECT_EQ(copiedSecond->branchNumber(), second->branchNumber());
    EXPECT_EQ(copiedSecond->enclosedTextArea()->text().string(), "Second");
    ASSERT_EQ(copy->countOfSelectedGraphics(), 1);
    // The copy's selection is the copied branch's main graphic, not the original's.
    EXPECT_EQ(copy->selectedGraphics().at(0), copiedSecond->mainGraphic());
    // The copy's connections refer to the copy's graphics.
    const auto *title = dynamic_cast<TWTitleConnection *>(copiedSecond->connectionGraphic().get());
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->branch(), copiedSecond.get());
}

// A note read with its branch is made before the branch is in a map: its
// changes are steps of the document the branch is in once they come.
TEST_F(TWMapBranchElementTest, ANoteReadWithItsBranchChangesAsAStepOfItsDocument)
{
    // The note is set before the save, so each reading path brings it back as part of a branch
    // read from XML.
    auto noted = child(root, 100, "noted");
    noted->setPrimaryAttachedText(std::make_shared<const AttributedString>(QString("early")));
    // The save below is made only after settle() has run on the fixture.
    settle();
    const QString path = tempDir.filePath("noted.tweb");
    ASSERT_EQ(document->saveToFile(path), TWFileIO::SaveSucceeded);
    // Declared outside the cases so that the loaded document can be detached after the loop,
    // whichever case created it.
    std::shared_ptr<TWMapsDoc> loaded;
    struct Case
    {
        const char *name;
        // The branch read, and the manager its document records with.
        std::function<std::pair<std::shared_ptr<TWMapBranch>, UndoManager *>()> read;
    };
    // Each case returns a branch that was read in, together with the undo manager its document
    // records with. One case loads the saved file and the other pastes a copy of the branch into
    // the fixture's map.
    const Case cases[] = {
        {"a document read from its file",
         [&] {
             loaded = TWMapsDoc::loadFromFile(path, false);
             // The window gives the document its manager once it is read.
             loaded->setUndoManager(std::make_shared<UndoManager>());
             return std::pair(loaded->currentMap()->root()->children().at(0),
                              loaded->undoManager());
         }},
        {"a branch pasted",
         [&] {
             return std::pair(TWClipboardXML::pasteBranchFromXml(*map, TWClipboardXML::xmlCopy(*noted)),
                              undo.get());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [branch, manager] = c.read();
        ASSERT_TRUE(branch && manager);
        ASSERT_EQ(branch->countOfAttachedTextArray(), 1);
        // Closing the group first keeps earlier steps from merging with the edit, so the step
        // count before the edit is exact.
        manager->closeEventGroup();
        const int before = manager->undoStepCount();
        branch->objectInAttachedTextArrayAtIndex(0)->publicSetText(
            std::make_shared<const AttributedString>(QString("late")));
        manager->closeEventGroup();
        // The edit adds exactly one step, named "Text Editing". Undoing it brings back the text
        // that was read from the file.
        EXPECT_EQ(manager->undoStepCount(), before + 1);
        EXPECT_EQ(manager->undoActionName(), "Text Editing");
        manager->undo();
        EXPECT_EQ(branch->primaryAttachedText()->string(), "early");
    }
    // Only the file case sets loaded. The pasted branch belongs to the fixture's own document.
    if (loaded)
        loaded->detach();
}

// One link line names a start and an end that does not exist, and a second names no ends at all.
// The loaded map keeps only the first, with its numbers unchanged. That line still hit-tests as
// empty, and it is written back out with its end number intact.
TEST_F(TWMapBranchElementTest, LinkLinesWhoseEndsAreMissingStay)
{
    const XMLElement element = XMLElement::parse(
        "<TWMap><root>" + branchElement(1) +
        "</root><linkLines><linkLine><TWGraphic><class>TWLinkLine</class>"
        "<graphicNumber>90</graphicNumber><startGraphicNumber>11</startGraphicNumber>"
        "<endGraphicNumber>777</endGraphicNumber></TWGraphic></linkLine>"
        "<linkLine><TWGraphic><class>TWLinkLine</class><graphicNumber>91</graphicNumber>"
        "</TWGraphic></linkLine></linkLines></TWMap>");
    // KeepStored is passed so that the map keeps the identifier its element gives it.
    const auto loaded =
        TWMap::createWithXMLElement(element, document.get(), TWMap::Identifier::KeepStored);
    ASSERT_NE(loaded, nullptr);
    // The second has no ends at all and is refused; the first keeps its numbers.
    ASSERT_EQ(loaded->countOfLinkLines(), 1);
    const auto &line = loaded->linkLines().at(0);
    EXPECT_EQ(line->endGraphicNumber(), 777);
    EXPECT_FALSE(line->hitTest(Point(0, 0), false));
    // The map is written again, and the missing end number 777 must still be in the output.
    const XMLElement fresh = loaded->freshXMLElementEmbeddingBinaryData(false);
    EXPECT_EQ(fresh.elementsForName(u"linkLines").size(), 1);
    EXPECT_EQ(fresh.elementForPath(u"linkLines/linkLine/TWGraphic/endGraphicNumber").stringValue(),
              "777");
}

// Three root forms cannot give a branch: a branch with only a number, an empty root, and no root
// element at all. For each one, the loaded map must still hold a working default root that has a
// text area and points back at the map, and the warning must be logged.
TEST_F(TWMapBranchElementTest, AMapWhoseRootCannotBeBuiltKeepsItsDefaultRoot)
{
    for (const QByteArray &root :
         {QByteArray("<root><TWMapBranch><branchNumber>1</branchNumber></TWMapBranch></root>"),
          QByteArray("<root/>"), QByteArray()}) {
        SCOPED_TRACE(root.constData());
        MapsDocTest::WarningCapture warnings;
        const auto loaded =
            TWMap::createWithXMLElement(XMLElement::parse("<TWMap>" + root + "</TWMap>"),
                                        document.get(), TWMap::Identifier::KeepStored);
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(loaded->root(), nullptr);
        EXPECT_EQ(loaded->root()->map(), loaded.get());
        EXPECT_NE(loaded->root()->enclosedTextArea(), nullptr);
        EXPECT_TRUE(warnings.contains("There are no maps in this document"));
    }
}

// A branch of the given shape class with the children a file may hold.
QByteArray handBranch(int number, const char *shape, const QByteArray &more = {})
{
    const QByteArray n = QByteArray::number(number);
    // The numbers are built by joining text, not by arithmetic. For branch 3, x is "3" + "0" = 30,
    // the main graphic number is 31 and the text area number is 32. The label is the shape's class
    // name followed by an escaped "& co".
    return "<TWMapBranch><branchNumber>" + n + "</branchNumber><mainGraphic><TWGraphic><class>" +
           shape + "</class><bounds><x>" + n +
           "0</x><y>5</y><width>80</width><height>30</height>"
           "</bounds><graphicNumber>" +
           n +
           "1</graphicNumber></TWGraphic></mainGraphic>"
           "<enclosedTextArea><TWGraphic><class>TWTextArea</class><graphicNumber>" +
           n + "2</graphicNumber><text><NSAttributedString><string>" + shape +
           " &amp; co</string></NSAttributedString></text></TWGraphic></enclosedTextArea>" + more +
           "</TWMapBranch>";
}

// Writes a package by hand with two maps, a seven-branch tree under the first root, task data, a
// note, a link, a resource, a link line and several elements the reader does not know. It then
// loads the package, checks the values, saves it twice, and reads the saved text back.
TEST_F(TWMapBranchElementTest, AHandWrittenDocumentLoadsSavesAndLoadsAgainEqual)
{
    const QByteArray task =
        "<priority>2</priority><percentageComplete>25.5</percentageComplete>"
        "<duration>3</duration><durationUnits>4</durationUnits>"
        "<resourcesAllocated><string>R-1</string></resourcesAllocated>"
        "<startDate><NSCalendarDate><year>2021</year><month>5</month><day>6</day><hour>7</hour>"
        "<minute>8</minute><second>9</second><timeZone>UTC</timeZone></NSCalendarDate></startDate>";
    const QByteArray note =
        "<attachedTextArray><item><TWAttachedText><text><NSAttributedString>"
        "<string>a note</string></NSAttributedString></text>"
        "<category>Notes</category></TWAttachedText></item></attachedTextArray>";
    const QByteArray link = "<hyperlinks><hyperlink><TWHyperlink><linkType>2</linkType>"
                            "<linkURL>https://example.org/</linkURL></TWHyperlink></hyperlink>"
                            "</hyperlinks>";
    // Branches 5, 6 and 7 form a chain under branch 4, giving the tree seven branches with the
    // root and its three children.
    const QByteArray deep = handBranch(
        5, "TWFlexiBranch",
        "<children>" +
            handBranch(6, "TWCloud",
                       "<children>" + handBranch(7, "TWCustomBranchShape") + "</children>") +
            "</children>");
    // The link line runs from 21 to 71. By handBranch's numbering these are the main graphics of
    // branch 2 and branch 7.
    const QByteArray map1 =
        "<map><TWMap><identifier>HAND-1</identifier><futureMapChild>f</futureMapChild><root>" +
        handBranch(
            1, "TWRectangle",
            "<children>" + handBranch(2, "TWLine", note) + handBranch(3, "TWCircle", link + task) +
                handBranch(4, "TWImage", "<children>" + deep + "</children>") + "</children>") +
        "</root><linkLines><linkLine><TWGraphic><class>TWLinkLine</class><graphicNumber>99"
        "</graphicNumber><startGraphicNumber>21</startGraphicNumber><endGraphicNumber>71"
        "</endGraphicNumber></TWGraphic></linkLine></linkLines><laterMapChild/></TWMap></map>";
    const QByteArray map2 = "<map><TWMap><identifier>HAND-2</identifier><root>" +
                            handBranch(8, "TWRectangle") + "</root></TWMap></map>";
    const QByteArray contents =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TWMapsDoc><futureDocChild>x</futureDocChild>"
        "<maps>" +
        map1 + map2 +
        "</maps><currentMapNumber>0</currentMapNumber>"
        "<resources><resource><TWResource><resourceIdentifier>R-1</resourceIdentifier>"
        "<resourceName>Dan</resourceName></TWResource></resource></resources></TWMapsDoc>";
    const QString path = tempDir.filePath("hand.tweb");
    ASSERT_EQ(TWFileIO::savePackage(QVariantMap{{TWMapsDoc::ContentsPath, contents},
                                                {"Thinkweb/fileVersion.txt", "4.1"}},
                                    path),
              TWFileIO::SaveSucceeded);
    // The error starts at -1, so that a failed load prints whatever code the loader set.
    int error = -1;
    auto loaded = TWMapsDoc::loadFromFile(path, false, &error);
    ASSERT_NE(loaded, nullptr) << error;
    ASSERT_EQ(loaded->countOfMaps(), 2);
    const auto first = loaded->maps().at(0);
    EXPECT_EQ(first->allBranches().size(), 7);
    const auto &branches = first->root()->children();
    ASSERT_EQ(branches.size(), 3);
    EXPECT_EQ(branches[0]->attachedTextArray().at(0)->text()->string(), "a note");
    EXPECT_EQ(branches[1]->hyperlinks().at(0)->linkURL(), "https://example.org/");
    EXPECT_EQ(branches[1]->priority(), 2);
    EXPECT_EQ(branches[1]->percentageComplete(), 25.5f);
    EXPECT_EQ(branches[1]->startDate()->yearOfCommonEra(), 2021);
    EXPECT_EQ(branches[1]->resourcesAllocated(), QStringList{"R-1"});
    EXPECT_EQ(branches[2]->mainGraphic()->className(), "TWImage");
    // The escaped "&amp;" in the label is read back as a plain ampersand.
    EXPECT_EQ(branches[0]->enclosedTextArea()->text().string(), "TWLine & co");
    ASSERT_EQ(first->countOfLinkLines(), 1);
    // The line's start is still the main graphic of branch 2, the first child, after any
    // renumbering on load.
    EXPECT_EQ(first->linkLines().at(0)->startGraphicNumber(),
              branches[0]->mainGraphic()->graphicNumber());

    // The first save appends what the file did not have; from then on the
    // text holds still.
    loaded->xmlDocumentData();
    const QByteArray saved = loaded->xmlDocumentData();
    EXPECT_EQ(loaded->xmlDocumentData(), saved);
    // Elements the reader does not know, at both document and map level, come through the save in
    // place.
    for (const char *kept : {"<futureDocChild>x</futureDocChild>",
                             "<futureMapChild>f</futureMapChild>", "<laterMapChild/>"})
        EXPECT_TRUE(saved.contains(kept)) << kept;
    // The saved bytes are read again from memory, without a file, and must give the same text once
    // graphic numbers are stripped.
    auto again = TWMapsDoc::createWithDictionary(
        PackageData{{TWMapsDoc::ContentsPath, saved}, {"Thinkweb/fileVersion.txt", "4.1"}}, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(withoutGraphicNumbers(again->xmlDocumentData()), withoutGraphicNumbers(saved));
}

// Chains one branch of each of the seven shape classes under the root, each one a child of the
// previous. It adds task data, a link, a note, a resource, a link line from the first to the last,
// a second empty map and unknown elements, then saves to a file and reloads. The reloaded text
// must match the saved text and hold still over two saves.
TEST_F(TWMapBranchElementTest, ADocumentOfEveryKindLoadsSavesAndLoadsAgainEqual)
{
    // Every branch type, notes, links, task data, resources, a link line and
    // children this version does not know, in two maps.
    const std::shared_ptr<TWGraphic> shapes[] = {
        TWGraphic::make<TWLine>(Rect(500, 0, 80, 30)),
        TWGraphic::make<TWRectangle>(Rect(500, 50, 80, 30)),
        TWGraphic::make<TWCircle>(Rect(500, 100, 80, 30)),
        TWGraphic::make<TWImage>(Rect(500, 150, 80, 30)),
        TWGraphic::make<TWFlexiBranch>(Rect(500, 200, 80, 30)),
        TWGraphic::make<TWCloud>(Rect(500, 250, 80, 30)),
        TWGraphic::make<TWCustomBranchShape>(Rect(500, 300, 80, 30)),
    };
    // Each new branch becomes the parent of the next, so the seven shapes form a single chain.
    TWMapBranch *parent = root.get();
    QList<std::shared_ptr<TWMapBranch>> made;
    for (const auto &shape : shapes) {
        auto branch = TWMapBranch::createWithGraphic(shape, parent, map.get());
        branch->enclosedTextArea()->setString(shape->className());
        made.append(branch);
        parent = branch.get();
    }
    made[1]->setPriority(3);
    made[1]->setPercentageComplete(50);
    made[2]->insertObjectInHyperlinksAtIndex(std::make_shared<TWHyperlink>(2), 0);
    made[3]->setPrimaryAttachedText(
        std::make_shared<const AttributedString>(QStringLiteral("note")));
    auto resource = std::make_shared<TWResource>();
    resource->setResourceName("Dan");
    document->addResource(resource);
    made[4]->allocateResource(resource);
    auto line = TWGraphic::make<TWLinkLine>();
    // The line joins the top and bottom of the chain.
    line->connect(made[0]->mainGraphic(), made[6]->mainGraphic());
    map->insertObjectInLinkLinesAtIndex(line, 0);
    document->addMap(TWMap::create(document.get()), false);
    // Elements appended to the live elements are carried into the saved text. This stands in for
    // children that a later reader would write.
    XMLElement documentElement = document->liveXMLElement();
    documentElement.appendChildElement(u"futureDocChild").setStringValue("d");
    XMLElement mapElement = map->liveXMLElement();
    mapElement.appendChildElement(u"futureMapChild").setStringValue("m");

    // Empty texts read back as none; leave them out of the comparison.
    document->setCreator(std::nullopt);
    document->setOrganization(std::nullopt);
    const QString path = tempDir.filePath("every.tweb");
    ASSERT_EQ(document->saveToFile(path), TWFileIO::SaveSucceeded);
    // Taken after the save so that it reflects what was written to the file.
    const QByteArray saved = document->xmlDocumentData();
    int error = -1;
    auto loaded = TWMapsDoc::loadFromFile(path, false, &error);
    ASSERT_NE(loaded, nullptr) << error;
    const QByteArray once = loaded->xmlDocumentData();
    EXPECT_EQ(loaded->xmlDocumentData(), once); // saving twice: the same text
    EXPECT_EQ(withoutGraphicNumbers(once), withoutGraphicNumbers(saved));
    ASSERT_EQ(loaded->countOfMaps(), 2);
    const auto loadedMap = loaded->maps().at(0);
    ASSERT_EQ(loadedMap->countOfLinkLines(), 1);
    // Eight branches: the root and the seven in the chain.
    EXPECT_EQ(loadedMap->allBranches().size(), 8);
    const auto &line2 = loadedMap->linkLines().at(0);
    // The test expects allBranches to list the root first, so index 1 is the branch of the first
    // shape, where the line starts.
    EXPECT_EQ(line2->startGraphicNumber(),
              loadedMap->allBranches().at(1)->mainGraphic()->graphicNumber());
    int level = 0;
    // Walks down the first child at each level, and each shape class must appear in the order it
    // was made. value(0) returns null below the last branch, which ends the loop.
    for (auto b = loadedMap->root()->children().value(0); b; b = b->children().value(0))
        EXPECT_EQ(b->mainGraphic()->className(), shapes[level++]->className());
    EXPECT_EQ(level, 7);
    EXPECT_TRUE(once.contains("<futureDocChild>d</futureDocChild>"));
    EXPECT_TRUE(once.contains("<futureMapChild>m</futureMapChild>"));
}

} // namespace
