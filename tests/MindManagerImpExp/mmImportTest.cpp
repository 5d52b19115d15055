/*
 * Tests the map-file importer end to end: each test builds map XML from small string helpers and
 * hands it to mmImpExpController::populateDadoZiz through a data, file or archive source. It then
 * inspects the resulting branches, graphics, link lines and document metadata. Fixture members
 * supply the shared map, its root, lookup of branches by identifier and the recorded alerts. Tests
 * that need isolation make their own document with freshDocument or TWMapsDoc::create and detach
 * it afterwards. A refusal is checked as exactly one alert and no branches added. Many tests
 * import the same input twice, once with readsOnAWorkerThread set, and require identical results.
 */
#include "MMImportTestSupport.h"

#include "MindManagerImpExp/MMArchiveStream.h"
#include "MindManagerImpExp/corElements.h"
#include "graphics/TWConnectionGraphic.h"
#include "graphics/TWEnclosedGraphic.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWLinkLine.h"
#include "graphics/TWTextArea.h"
#include "model/TWAttachedText.h"
#include "model/TWHyperlink.h"
#include "model/TWMapLayoutServices.h"
#include "model/TWResource.h"
#include "model/TWTrackedChange.h"
#include "platform/NotificationCenter.h"
#include "render/TWTextLayout.h"
#include "support/Base64.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <cmath>
#include <libxml/parserInternals.h>

using namespace MMImportTest;

namespace {

constexpr float kMM = 72.0f / 25.4f;

// Wraps inner markup in an ap:Topic carrying the given OId; an empty inner gives an empty topic.
// The OId goes in unescaped, so callers pass text already escaped for an XML attribute.
QString topic(const QString &oid, const QString &inner = QString())
{
    return QStringLiteral("<ap:Topic OId=\"%1\">%2</ap:Topic>").arg(oid, inner);
}

// Joins ready-made topic strings with no separator into one ap:SubTopics list; an empty list gives
// an empty element.
QString subTopics(const QStringList &topics)
{
    return QStringLiteral("<ap:SubTopics>%1</ap:SubTopics>").arg(topics.join(QString()));
}

// A self-closing ap:Text whose PlainText becomes the branch label. The value is inserted as given,
// so entities such as &amp; must already be escaped by the caller.
QString text(const QString &plain)
{
    return QStringLiteral("<ap:Text PlainText=\"%1\"/>").arg(plain);
}

} // namespace

// Empty subclass that only names the suite; all shared state and helpers come from ImportFixture.
class MindManagerImport : public ImportFixture
{};

// Each non-map or cut-short input must fail the import with exactly one alert, titled as the
// importer's error, and leave the fixture root's children as they were.
TEST_F(MindManagerImport, RefusesWhatIsNoMapWithItsMessage)
{
    // The map cut short just after the first `end`.
    const QByteArray whole = mapWithTopic(text("a") + subTopics({topic("b", text("B"))}));
    // Returns the prefix of whole up to and including the first occurrence of end; indexOf finds
    // the earliest match, so a marker that recurs cuts at its first place.
    const auto cut = [&whole](const char *end) {
        return whole.left(whole.indexOf(end) + qstrlen(end));
    };
    // Template for truncation messages: %1 is the unprefixed name of the innermost element still
    // open where the text stops.
    const QString cutShort = "Failed to load XML file: map.xml (its text ends early, inside <%1> "
                             "(line 1))";
    // Rows run from text that is not XML at all, through truncations at several points of a valid
    // map, to well-formed files that are not maps or hold no topic; an add-in element inside
    // OneTopic does not count as a topic.
    const struct
    {
        QByteArray xml;
        QString message;
    } cases[] = {
        {"not xml at all",
         "Failed to load XML file: map.xml (Start tag expected, '<' not found (line 1))"},
        {whole.left(60), "Failed to load XML file: map.xml (its text ends early (line 1))"},
        {cut("</ap:Top"), cutShort.arg("Topic")},
        {cut("</ap:Topic"), cutShort.arg("Topic")},
        {cut("<ap:T"), cutShort.arg("OneTopic")},
        {cut("PlainText=\"B"), cutShort.arg("Topic")},
        {cut("</ap:SubTopics>"), cutShort.arg("Topic")},
        {"<?xml version=\"1.0\"?><ap:Document xmlns:ap=\"x\"/>",
         "map.xml is not a MindManager XML Map file"},
        {mapXML(QString()), "Error loading Map object - no one topic found"},
        {mapXML("<ap:OneTopic/>"), "Error loading Map object - no topic found"},
        {mapXML("<ap:OneTopic><x:Other/></ap:OneTopic>"),
         "Error loading Map object - no topic found"},
    };
    for (const auto &c : cases) {
        // A fresh recorder and scope per row, so each row counts its alerts from zero.
        RecordingAlerts recorded;
        Alerts::Scope scope(&recorded);
        // Taken before the import, so a refused file can be shown to add no children to the root.
        const int before = int(root().children().size());
        EXPECT_FALSE(import(c.xml)) << c.xml.constData();
        // ASSERT rather than EXPECT, so first() below is never read from an empty list.
        ASSERT_EQ(recorded.alerts().size(), 1) << c.xml.constData();
        EXPECT_EQ(recorded.alerts().first().title, QStringLiteral("Mind Manager import error"));
        EXPECT_EQ(recorded.alerts().first().message, c.message);
        EXPECT_EQ(int(root().children().size()), before);
    }
}

// Checks tree building: sub-topics in file order, floating topics appended after them wherever
// they appear, and elements with unknown prefixes skipped with their contents.
TEST_F(MindManagerImport, BuildsTheTreeWithFloatingTopicsLastAndUnknownElementsIgnored)
{
    // The add-in element holds a topic that must not be built, and the x:Unknown element inside
    // topic b must be skipped without raising an alert.
    ASSERT_TRUE(importTopic(text("Centre") + "<x:AddIn><ap:Topic OId=\"hidden\"/></x:AddIn>" +
                            subTopics({topic("a", text("A") + subTopics({topic("a1", text("A1"))})),
                                       topic("b", text("B") + "<x:Unknown Foo=\"1\"/>")}) +
                            "<ap:FloatingTopics>" + topic("f", text("F")) +
                            "</ap:FloatingTopics>"));
    EXPECT_TRUE(alerts.alerts().isEmpty());
    EXPECT_EQ(root().enclosedTextArea()->text().string(), QStringLiteral("Centre"));
    EXPECT_EQ(root().mmOid(), QStringLiteral("root"));
    // Three children: a and b from SubTopics, then f from FloatingTopics; a1 is a grandchild and
    // the topic inside the add-in is not built at all.
    ASSERT_EQ(root().children().size(), 3);
    // File order, floating topics after the sub-topics.
    const QStringList order{"a", "b", "f"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(root().children().at(i)->mmOid(), order.at(i));
    // For this input the import is expected to set the map's branch hide level to 2.
    EXPECT_EQ(map().branchHideLevel(), 2);

    // Floating topics listed before the sub-topics still follow them.
    auto doc = TWMapsDoc::create();
    // A second document, so this ordering check leaves the fixture's map untouched.
    doc->addMap(TWMap::create(doc.get()), false);
    TWMap &second = *doc->maps().first();
    // FloatingTopics comes first in this file, yet the expected order puts s1 and s2 before f1 and
    // f2.
    ASSERT_TRUE(mmImpExpController::populateDadoZiz(
        second, mmImpExpController::sourceForData(
                    mapWithTopic("<ap:FloatingTopics>" + topic("f1") + topic("f2") +
                                 "</ap:FloatingTopics>" + subTopics({topic("s1"), topic("s2")})))));
    QStringList oids;
    // A topic without an OId would give an empty string through value_or, which keeps positions
    // aligned in the list comparison.
    for (const auto &child : second.root()->children())
        oids.append(child->mmOid().value_or(QString()));
    EXPECT_EQ(oids, (QStringList{"s1", "s2", "f1", "f2"}));
    EXPECT_EQ(branch("f").enclosedTextArea()->text().string(), QStringLiteral("F"));
    EXPECT_EQ(branch("a1").parent(), &branch("a"));
    EXPECT_EQ(branch("a1").enclosedTextArea()->text().string(), QStringLiteral("A1"));
    // a1 sits under a under the root; the root counts as level 0, so a1 is level 2.
    EXPECT_EQ(branch("a1").getThisBranchLevel(), 2);

    // Lists and topics are known by their whole name, each time it recurs:
    // a topic outside a list, a list or topic under another prefix or none
    // is passed over.
    const struct
    {
        QString topicChildren;
        QStringList children;
    } named[] = {
        {topic("direct") + subTopics({topic("s1")}) + topic("direct2") + subTopics({topic("s2")}),
         {"s1", "s2"}},
        {"<x:SubTopics>" + topic("x1") + "</x:SubTopics><SubTopics>" + topic("n1") +
             "</SubTopics>" + subTopics({topic("s1"), "<x:Topic OId=\"x2\"/>", topic("s2")}) +
             "<x:SubTopics>" + topic("x3") + "</x:SubTopics>",
         {"s1", "s2"}},
        {"<x:FloatingTopics>" + topic("x1") + "</x:FloatingTopics><ap:FloatingTopics>" +
             topic("f1") + "<Topic OId=\"n1\"/></ap:FloatingTopics>" + subTopics({topic("s1")}),
         {"s1", "f1"}},
    };
    // Rows: first, a topic placed straight inside the root topic is skipped while two separate
    // SubTopics lists both add children in file order; second, lists with another prefix or none,
    // and an x:Topic inside the ap list, are skipped; third, the same holds for floating lists and
    // for an unprefixed Topic inside ap:FloatingTopics, and floating topics still follow
    // sub-topics.
    for (const auto &[children, expected] : named) {
        auto namedDoc = TWMapsDoc::create();
        namedDoc->addMap(TWMap::create(namedDoc.get()), false);
        TWMap &made = *namedDoc->maps().first();
        ASSERT_TRUE(mmImpExpController::populateDadoZiz(
            made, mmImpExpController::sourceForData(mapWithTopic(children))))
            << children.toStdString();
        QStringList read;
        for (const auto &child : made.root()->children())
            read.append(child->mmOid().value_or(QString()));
        EXPECT_EQ(read, expected) << children.toStdString();
        // allBranches counts every branch including the root, so expected size plus one shows that
        // no skipped topic produced a branch anywhere in the tree, not only among the root's
        // direct children.
        EXPECT_EQ(made.allBranches().size(), size_t(expected.size() + 1)) << children.toStdString();
    }
}

// Checks that level default groups fill in labels, colours and shapes that topics lack, value by
// value, while a topic's own value wins.
TEST_F(MindManagerImport, LevelDefaultsStyleTopicsWithoutTheirOwnValues)
{
    // The root group gives the root's label, fill, line and the shape for new branches; the Level
    // 0 group serves the first level below the root. Colours are eight hex digits, and the tests
    // read ff0000ff as opaque blue, so the first pair is alpha followed by red, green and blue.
    const QString style = QStringLiteral(
        "<ap:StyleGroup>"
        "<ap:RootTopicDefaultsGroup><ap:DefaultText PlainText=\"Root default\"/>"
        "<ap:DefaultColor FillColor=\"ff00ff00\" LineColor=\"ff0000ff\"/>"
        "<ap:DefaultSubTopicShape SubTopicShape=\"urn:mindjet:Oval\"/></ap:RootTopicDefaultsGroup>"
        "<ap:RootSubTopicDefaultsGroup Level=\"0\"><ap:DefaultText PlainText=\"Level one\"/>"
        "<ap:DefaultColor FillColor=\"ffff0000\"/></ap:RootSubTopicDefaultsGroup>"
        "</ap:StyleGroup>");
    // a and a1 carry nothing of their own; b has only a line colour besides its text.
    ASSERT_TRUE(
        importTopic(subTopics({topic("a", subTopics({topic("a1")})),
                               topic("b", "<ap:Color LineColor=\"ff123456\"/>" + text("B"))}),
                    style));
    // The root's own default for new branches: circles.
    EXPECT_EQ(document->graphicClassIdentifier(), 3);
    EXPECT_EQ(root().enclosedTextArea()->text().string(), QStringLiteral("Root default"));
    const TWMapBranch &a = branch("a");
    EXPECT_EQ(a.enclosedTextArea()->text().string(), QStringLiteral("Level one"));
    // ffff0000 from the Level 0 group, read as opaque red.
    EXPECT_EQ(a.mainGraphic()->fillColor(), Color::colorWithCalibratedRed(1, 0, 0, 1));
    // Level two has nothing of its own: level one answers.
    EXPECT_EQ(a.children().at(0)->enclosedTextArea()->text().string(), QStringLiteral("Level one"));
    // Only a line colour of its own: the fill comes from the level.
    const TWMapBranch &b = branch("b");
    // b's own element gives only a line colour, so its fill still comes from the Level 0 group,
    // value by value.
    EXPECT_EQ(b.mainGraphic()->fillColor(), Color::colorWithCalibratedRed(1, 0, 0, 1));
    EXPECT_EQ(b.mainGraphic()->strokeColor(),
              mmConverter::colorFromString(QStringLiteral("ff123456")));
    // With no Structure element the assistance mode is expected to be 2 and the collapse sign
    // hidden; StyleGroupSetsTheMapWideSettings shows the values when Structure is present.
    EXPECT_EQ(map().layoutAssistanceMode(), 2);
    EXPECT_FALSE(map().showCollapseSign());
}

TEST_F(MindManagerImport, RootSubTopicShapeGivesTheTypeOfNewBranches)
{
    // Oval and Circle give 3, Line and None give 1, and Rectangle, Image and an unknown name all
    // fall to 2, so an unrecognised shape is treated like a rectangle.
    const struct
    {
        const char *shape;
        int code;
    } cases[] = {{"Oval", 3},  {"Circle", 3},    {"Line", 1},    {"None", 1},
                 {"Image", 2}, {"Rectangle", 2}, {"Whatever", 2}};
    for (const auto &c : cases) {
        // A new document per shape, so the identifier read afterwards comes from this one import
        // alone.
        auto doc = TWMapsDoc::create();
        doc->addMap(TWMap::create(doc.get()), false);
        const QByteArray xml = mapWithTopic(
            text("x"), QStringLiteral("<ap:StyleGroup><ap:RootTopicDefaultsGroup>"
                                      "<ap:DefaultSubTopicShape SubTopicShape=\"urn:mindjet:%1\"/>"
                                      "</ap:RootTopicDefaultsGroup></ap:StyleGroup>")
                           .arg(QLatin1String(c.shape)));
        ASSERT_TRUE(mmImpExpController::populateDadoZiz(*doc->maps().first(),
                                                        mmImpExpController::sourceForData(xml)));
        EXPECT_EQ(doc->graphicClassIdentifier(), c.code) << c.shape;
    }
}

// Checks that the style group's background, visibility and structure elements set map-wide
// settings.
TEST_F(MindManagerImport, StyleGroupSetsTheMapWideSettings)
{
    ASSERT_TRUE(importTopic(
        text("x"),
        "<ap:StyleGroup><ap:BackgroundFill FillColor=\"ff0000ff\"/>"
        "<ap:BackgroundImageData ImageType=\"urn:mindjet:PngImage\" Transparency=\"25\">"
        "<cor:Base64>" +
            pngBase64() +
            "</cor:Base64></ap:BackgroundImageData>"
            "<ap:VisibilityStyle HideRelationships=\"true\" HideLabelFloatingTopics=\"true\"/>"
            "<ap:Structure UseAutoLayout=\"false\" HideCollapseSign=\"false\"/>"
            "</ap:StyleGroup>"));
    // BackgroundFill ff0000ff is opaque blue.
    EXPECT_EQ(map().backgroundColor(), Color::colorWithCalibratedRed(0, 0, 1, 1));
    // Transparency 25 becomes opacity 1 - 25/100 = 0.75.
    EXPECT_FLOAT_EQ(map().backgroundImageOpacity(), 0.75f);
    // HideRelationships true turns off link lines; HideLabelFloatingTopics true is expected to
    // turn off attached graphics.
    EXPECT_FALSE(map().showLinkLines());
    EXPECT_FALSE(map().showAttachedGraphics());
    // UseAutoLayout false gives assistance mode 1, against 2 when Structure is absent;
    // HideCollapseSign false shows the sign.
    EXPECT_EQ(map().layoutAssistanceMode(), 1);
    EXPECT_TRUE(map().showCollapseSign());
}

// Checks that relationships become link lines between the referenced branches, with their arrows,
// width, colour and control points, and that one with an unknown end is dropped.
TEST_F(MindManagerImport, RelationshipsBecomeLinkLines)
{
    // Builds a relationship whose ConnectionGroup Index 0 is the start at from and Index 1 the end
    // at to; the control offsets are fixed at (10, 10) mm for the start and (-5, 5) mm for the
    // end.
    const auto relationship = [](const QString &inner, const char *from, const char *to,
                                 const char *startShape, const char *endShape) {
        return QStringLiteral(
                   "<ap:Relationship>%1"
                   "<ap:ConnectionGroup Index=\"0\"><ap:Connection CX=\"10\" CY=\"10\">"
                   "<ap:ObjectReference OIdRef=\"%2\"/></ap:Connection>"
                   "<ap:ConnectionStyle ConnectionShape=\"urn:mindjet:%4\"/></ap:ConnectionGroup>"
                   "<ap:ConnectionGroup Index=\"1\"><ap:Connection CX=\"-5\" CY=\"5\">"
                   "<ap:ObjectReference OIdRef=\"%3\"/></ap:Connection>"
                   "<ap:ConnectionStyle ConnectionShape=\"urn:mindjet:%5\"/></ap:ConnectionGroup>"
                   "</ap:Relationship>")
            .arg(inner, QLatin1String(from), QLatin1String(to), QLatin1String(startShape),
                 QLatin1String(endShape));
    };
    // Three relationships: a to b with its own style, a to an OId no topic has, and b to root with
    // an unknown end shape.
    ASSERT_TRUE(importTopic(
        subTopics({topic("a", text("A")), topic("b", text("B"))}),
        "<ap:Relationships>" +
            relationship("<ap:LineStyle LineWidth=\"2\"/><ap:Color LineColor=\"ffff0000\"/>", "a",
                         "b", "OpenArrow", "DiamondArrow") +
            relationship(QString(), "a", "missing", "Arrow", "Arrow") +
            relationship(QString(), "b", "root", "NoArrow", "Bogus") + "</ap:Relationships>"));
    // The relationship to the missing identifier makes no line, so two of three remain and index 1
    // is the b-to-root line.
    ASSERT_EQ(map().countOfLinkLines(), 2);
    const TWMapBranch &a = branch("a");
    const TWMapBranch &b = branch("b");
    const auto first = map().objectInLinkLinesAtIndex(0);
    EXPECT_EQ(first->startGraphicNumber(), a.mainGraphic()->graphicNumber());
    EXPECT_EQ(first->endGraphicNumber(), b.mainGraphic()->graphicNumber());
    // A link line belongs to the branch at its start.
    EXPECT_EQ(first->branch(), &a);
    EXPECT_FLOAT_EQ(first->strokeWidth(), 2.0f);
    EXPECT_EQ(first->strokeColor(), Color::colorWithCalibratedRed(1, 0, 0, 1));
    // OpenArrow is expected as style 1 unfilled and DiamondArrow as style 4 filled.
    EXPECT_EQ(first->startArrowStyle(), 1);
    EXPECT_FALSE(first->startFilled());
    EXPECT_EQ(first->endArrowStyle(), 4);
    EXPECT_TRUE(first->endFilled());
    // No element in the file gives an arrow length; 15 points is what the import is expected to
    // leave.
    EXPECT_FLOAT_EQ(first->startArrowLength(), 15.0f);
    // Each control point from the centre of its own end, y up.
    const Rect ab = a.branchBounds();
    const Rect bb = b.branchBounds();
    // Worked: CX 10 adds 10 * kMM, about 28.35, to the centre x of a, and CY 10 subtracts the same
    // from its centre y; the end's CX -5 and CY 5 move left by about 14.17 and also subtract 14.17
    // from y.
    EXPECT_NEAR(first->intermediatePoint1().x, ab.x() + ab.width() / 2 + 10 * kMM, 1e-3);
    EXPECT_NEAR(first->intermediatePoint1().y, ab.y() + ab.height() / 2 - 10 * kMM, 1e-3);
    EXPECT_NEAR(first->intermediatePoint2().x, bb.x() + bb.width() / 2 - 5 * kMM, 1e-3);
    EXPECT_NEAR(first->intermediatePoint2().y, bb.y() + bb.height() / 2 - 5 * kMM, 1e-3);

    // No width or colour anywhere: 1 point, black; an unknown shape keeps the end as made.
    const auto second = map().objectInLinkLinesAtIndex(1);
    // Neither this relationship nor any RelationshipDefaultsGroup gives a width or colour.
    EXPECT_FLOAT_EQ(second->strokeWidth(), 1.0f);
    EXPECT_EQ(second->strokeColor(), Color::blackColor());
    // NoArrow maps to style 0.
    EXPECT_EQ(second->startArrowStyle(), 0);
    // OIdRef root resolves to the root branch's main graphic.
    EXPECT_EQ(second->endGraphicNumber(), root().mainGraphic()->graphicNumber());
}

// Checks that a relationship with no style of its own takes its width and colour from the style
// group's relationship defaults.
TEST_F(MindManagerImport, RelationshipDefaultsSupplyWidthAndColour)
{
    ASSERT_TRUE(importTopic(
        subTopics({topic("a"), topic("b")}),
        "<ap:Relationships><ap:Relationship>"
        "<ap:ConnectionGroup Index=\"0\"><ap:Connection><ap:ObjectReference OIdRef=\"a\"/>"
        "</ap:Connection></ap:ConnectionGroup>"
        "<ap:ConnectionGroup Index=\"1\"><ap:Connection><ap:ObjectReference OIdRef=\"b\"/>"
        "</ap:Connection></ap:ConnectionGroup></ap:Relationship></ap:Relationships>"
        "<ap:StyleGroup><ap:RelationshipDefaultsGroup><ap:DefaultColor LineColor=\"ff00ff00\"/>"
        "<ap:DefaultLineStyle LineWidth=\"3\"/></ap:RelationshipDefaultsGroup></ap:StyleGroup>"));
    ASSERT_EQ(map().countOfLinkLines(), 1);
    // LineWidth 3 from DefaultLineStyle, and ff00ff00 below as opaque green.
    EXPECT_FLOAT_EQ(map().objectInLinkLinesAtIndex(0)->strokeWidth(), 3.0f);
    EXPECT_EQ(map().objectInLinkLinesAtIndex(0)->strokeColor(),
              Color::colorWithCalibratedRed(0, 1, 0, 1));
}

// Checks that a boundary takes its own colour, line and shape values first and otherwise the
// boundary defaults, and that a topic without a boundary element gets none.
TEST_F(MindManagerImport, BoundariesTakeTheirOwnValuesThenTheDefaults)
{
    ASSERT_TRUE(importTopic(
        subTopics(
            {topic("plain"),
             topic("own", "<ap:OneBoundary><ap:Boundary><ap:Color FillColor=\"ff00ff00\"/>"
                          "<ap:LineStyle LineDashStyle=\"urn:mindjet:LongDash\" LineWidth=\"2\"/>"
                          "<ap:BoundaryShape BoundaryShape=\"urn:mindjet:Zigzag\" Margin=\"10\"/>"
                          "</ap:Boundary></ap:OneBoundary>"),
             topic("defaults", "<ap:OneBoundary><ap:Boundary/></ap:OneBoundary>")}),
        "<ap:StyleGroup><ap:BoundaryDefaultsGroup>"
        "<ap:DefaultLineStyle LineDashStyle=\"urn:mindjet:Dash\" LineWidth=\"4\"/>"
        "<ap:DefaultBoundaryShape BoundaryShape=\"urn:mindjet:Waves\" Margin=\"5\"/>"
        "</ap:BoundaryDefaultsGroup></ap:StyleGroup>"));
    // No OneBoundary, so no boundary, even though the style group has boundary defaults.
    EXPECT_FALSE(branch("plain").hasBoundary());
    const TWMapBranch &own = branch("own");
    EXPECT_TRUE(own.hasBoundary());
    EXPECT_EQ(own.boundaryFillColor(), Color::colorWithCalibratedRed(0, 1, 0, 1));
    // LongDash is expected as line style 5 and Zigzag as corner style 2; Margin 10 mm is about
    // 28.35 points.
    EXPECT_EQ(own.boundaryLineStyle(), 5);
    EXPECT_FLOAT_EQ(own.boundaryLineWidth(), 2.0f);
    EXPECT_EQ(own.boundaryCornerStyle(), 2);
    EXPECT_NEAR(own.boundaryMargin(), 10 * kMM, 1e-4);
    const TWMapBranch &defaults = branch("defaults");
    // An empty Boundary takes every value from BoundaryDefaultsGroup: Dash as 3, width 4, Waves as
    // corner style 4 and margin 5 mm, about 14.17 points.
    EXPECT_EQ(defaults.boundaryLineStyle(), 3);
    EXPECT_FLOAT_EQ(defaults.boundaryLineWidth(), 4.0f);
    EXPECT_EQ(defaults.boundaryCornerStyle(), 4);
    EXPECT_NEAR(defaults.boundaryMargin(), 5 * kMM, 1e-4);
}

// Checks branch type, corner mode, children connection style and hidden children from each topic's
// shape, connection and visibility elements.
TEST_F(MindManagerImport, ShapesConnectionStylesAndHiddenChildren)
{
    // Each row: markup inside one topic, then the expected branch type, main-graphic corner mode,
    // children connection style (-1 means not checked) and whether children are hidden. The
    // view-group rows show that a group without ViewIndex counts as view 0.
    const struct
    {
        QString inner;
        int type;
        int corner;
        int connection;
        bool hidden;
    } cases[] = {
        {"<ap:SubTopicShape SubTopicShape=\"urn:mindjet:RoundedRectangle\"/>", 2, 1, -1, false},
        {"<ap:SubTopicShape SubTopicShape=\"urn:mindjet:Hexagon\"/>"
         "<ap:SubTopicsShape SubTopicsConnectionStyle=\"urn:mindjet:Elbow\"/>",
         2, 3, 5, false},
        {"<ap:SubTopicShape SubTopicShape=\"urn:mindjet:ThoughtBubble\"/>"
         "<ap:SubTopicsVisibility Hidden=\"true\"/>",
         6, 0, -1, true},
        // The first view group of view 0 decides; a later one is not read.
        {"<ap:TopicViewGroup ViewIndex=\"1\"><ap:Collapsed Collapsed=\"true\"/></ap:TopicViewGroup>"
         "<ap:TopicViewGroup><ap:Collapsed Collapsed=\"false\"/></ap:TopicViewGroup>"
         "<ap:TopicViewGroup ViewIndex=\"0\"><ap:Collapsed "
         "Collapsed=\"true\"/></ap:TopicViewGroup>",
         1, 0, -1, false},
        // View 0's group after another view's.
        {"<ap:TopicViewGroup ViewIndex=\"2\"/><ap:TopicViewGroup ViewIndex=\"0\"><ap:Collapsed "
         "Collapsed=\"true\"/></ap:TopicViewGroup>",
         1, 0, -1, true},
        // Collapsed with children: making the children does not open it.
        {"<ap:TopicViewGroup ViewIndex=\"0\"><ap:Collapsed "
         "Collapsed=\"true\"/></ap:TopicViewGroup>"
         "<ap:SubTopics><ap:Topic OId=\"inside\"/></ap:SubTopics>",
         1, 0, -1, true},
    };
    // Topic identifiers are the row indices, so branch(QString::number(i)) finds each row's
    // branch.
    QStringList topics;
    for (int i = 0; i < int(std::size(cases)); ++i)
        topics.append(topic(QString::number(i), text("t") + cases[i].inner));
    ASSERT_TRUE(importTopic(subTopics(topics)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const TWMapBranch &b = branch(QString::number(i));
        EXPECT_EQ(b.branchType(), cases[i].type) << i;
        EXPECT_EQ(b.mainGraphic()->cornerMode(), cases[i].corner) << i;
        // Skipped for -1, where the row gives no connection style to compare.
        if (cases[i].connection >= 0)
            EXPECT_EQ(b.childrenConnectionStyle(), cases[i].connection) << i;
        EXPECT_EQ(b.childrenHidden(), cases[i].hidden) << i;
    }
}

// Checks that offsets place first-level topics, and second-level topics without a layout, relative
// to the root's centre.
TEST_F(MindManagerImport, OffsetsPlaceTopicsFromTheRootCentre)
{
    // A TopicLayout makes a second-level topic ignore its offset; a first-level one, laidout,
    // still uses its offset with one.
    const QString layout = QStringLiteral("<ap:TopicLayout Width=\"30\"/>");
    ASSERT_TRUE(importTopic(
        text("Root") +
        subTopics(
            {topic("right", text("R") + "<ap:Offset CX=\"20\" CY=\"10\"/>"),
             topic("left", text("L") + "<ap:Offset CX=\"-20\" CY=\"10\"/>"),
             topic(
                 "laidout",
                 text("Wide") + layout + "<ap:Offset CX=\"40\" CY=\"0\"/>" +
                     subTopics(
                         {topic("deep", text("D") + layout + "<ap:Offset CX=\"1\" CY=\"1\"/>"),
                          topic("free", text("Free") + "<ap:Offset CX=\"30\" CY=\"-30\"/>")}))})));
    // The reference is the centre of the root's main graphic, taken after the import.
    const Rect r = root().mainGraphic()->bounds();
    const float cx = r.x() + r.width() / 2;
    const float cy = r.y() + r.height() / 2;
    // right: CX 20 puts its left edge at cx + 20 mm, and CY 10 its top at cy minus 10 mm, since
    // the file's y runs opposite to the map's.
    EXPECT_NEAR(branch("right").mainGraphic()->bounds().x(), cx + 20 * kMM, 0.01);
    EXPECT_NEAR(branch("right").mainGraphic()->bounds().y(), cy - 10 * kMM, 0.01);
    // A negative CX is measured to the right edge: left ends 20 mm left of the centre.
    EXPECT_NEAR(branch("left").mainGraphic()->bounds().maxX(), cx - 20 * kMM, 0.01);
    const TWMapBranch &laidOut = branch("laidout");
    EXPECT_NEAR(laidOut.mainGraphic()->bounds().x(), cx + 40 * kMM, 0.01);
    // A second-level topic with a layout is not placed by its offset; one
    // without is, from the root.
    const TWMapBranch &free = branch("free");
    // CY -30 puts free's top 30 mm, about 85.04 points, below the root's centre.
    EXPECT_NEAR(free.mainGraphic()->bounds().x(), cx + 30 * kMM, 0.01);
    EXPECT_NEAR(free.mainGraphic()->bounds().y(), cy + 30 * kMM, 0.01);
    const TWMapBranch &deep = branch("deep");
    // More than half a point away from where its offset would put it, so something other than the
    // offset placed it.
    EXPECT_GT(std::abs(deep.mainGraphic()->bounds().x() - (cx + 1 * kMM)), 0.5);
}

// Checks that a TopicLayout width wraps the label to that width.
TEST_F(MindManagerImport, TopicLayoutWidthWrapsTheText)
{
    const QString words = QStringLiteral("one two three four five six seven eight nine ten");
    ASSERT_TRUE(
        importTopic(subTopics({topic("narrow", text(words) + "<ap:TopicLayout Width=\"20\"/>"),
                               topic("wide", text(words) + "<ap:TopicLayout Width=\"120\"/>")})));
    const TWMapBranch &narrow = branch("narrow");
    const TWMapBranch &wide = branch("wide");
    // 20 mm is about 56.69 points; one point of slack allows for rounding in layout.
    EXPECT_LE(narrow.enclosedTextArea()->bounds().width(), 20 * kMM + 1);
    // The same words wrapped narrower need more lines, so the narrow label must be taller.
    EXPECT_GT(narrow.enclosedTextArea()->bounds().height(),
              wide.enclosedTextArea()->bounds().height());
}

// Checks that icons become picture graphics on their branch with their image data stored in the
// document package, and that icons that cannot be resolved are dropped.
TEST_F(MindManagerImport, IconsBecomePicturesInTheDocumentPackage)
{
    const QString png = pngBase64();
    // Six icons on t: a known and an unknown stock type, custom icons with and without image data,
    // and one whose base64 is cut short.
    ASSERT_TRUE(importTopic(subTopics(
        {topic(
             "t",
             text("Icons") +
                 "<ap:IconsGroup><ap:Icons>"
                 "<ap:Icon xsi:type=\"ap:StockIcon\" IconType=\"urn:mindjet:Calendar\"/>"
                 "<ap:Icon xsi:type=\"ap:StockIcon\" IconType=\"urn:mindjet:NotAnIcon\"/>"
                 "<ap:Icon xsi:type=\"ap:CustomIcon\" IconSignature=\"s1\"/>"
                 "<ap:Icon xsi:type=\"ap:CustomIcon\" IconSignature=\"missing\"/>"
                 "<ap:Icon xsi:type=\"ap:CustomIcon\" IconSignature=\"s2\"/>"
                 "<ap:Icon xsi:type=\"ap:CustomIcon\" IconSignature=\"bad\"/>"
                 "</ap:Icons>"
                 "<ap:CustomIconImageData IconSignature=\"s1\" ImageType=\"urn:mindjet:PngImage\">"
                 "<cor:Base64>" +
                 png +
                 "</cor:Base64></ap:CustomIconImageData>"
                 "<ap:CustomIconImageData IconSignature=\"s2\" ImageType=\"urn:mindjet:PngImage\">"
                 "<cor:Base64>" +
                 png +
                 "</cor:Base64></ap:CustomIconImageData>"
                 "<ap:CustomIconImageData IconSignature=\"bad\" ImageType=\"urn:mindjet:PngImage\">"
                 "<cor:Base64>iVBORw0KG</cor:Base64></ap:CustomIconImageData>"
                 "</ap:IconsGroup>"),
         // Stock icons met again, known and unknown.
         topic("u", text("Again") + "<ap:IconsGroup><ap:Icons>"
                                    "<ap:Icon xsi:type=\"ap:StockIcon\" "
                                    "IconType=\"urn:mindjet:NotAnIcon\"/>"
                                    "<ap:Icon xsi:type=\"ap:StockIcon\" "
                                    "IconType=\"urn:mindjet:Calendar\"/>"
                                    "<ap:Icon xsi:type=\"ap:StockIcon\" "
                                    "IconType=\"urn:mindjet:Calendar\"/>"
                                    "</ap:Icons></ap:IconsGroup>")})));
    const TWMapBranch &b = branch("t");
    // Only Calendar, s1 and s2 become graphics; the unknown stock type, the signature without data
    // and the damaged data are dropped without failing the import.
    ASSERT_EQ(b.countOfOtherEnclosedGraphics(), 3);
    const auto stock = b.objectInOtherEnclosedGraphicsAtIndex(0);
    EXPECT_EQ(stock->name(), QStringLiteral("urn:mindjet:Calendar"));
    const QString stockPath = QStringLiteral("Images/Adornments/Date & Time/Calendar2.tif");
    EXPECT_EQ(stock->graphic()->imageFilename(), stockPath);
    // Stock icons are expected at 16 by 16.
    EXPECT_EQ(stock->graphic()->bounds().size, Size(16, 16));
    // Custom icon files go in a folder named with the branch number; the two expected file names
    // differ only in their suffix.
    const QString first = QStringLiteral("Images/CustomAdornments/Branch%1/ExtractedImage.png")
                              .arg(b.branchNumber());
    const QString second = QStringLiteral("Images/CustomAdornments/Branch%1/ExtractedImage4.png")
                               .arg(b.branchNumber());
    EXPECT_EQ(b.objectInOtherEnclosedGraphicsAtIndex(1)->graphic()->imageFilename(), first);
    EXPECT_EQ(b.objectInOtherEnclosedGraphicsAtIndex(2)->graphic()->imageFilename(), second);
    const TWMapBranch &again = branch("u");
    // On u the unknown stock type is dropped again and the repeated Calendar is kept twice.
    ASSERT_EQ(again.countOfOtherEnclosedGraphics(), 2);
    // Each icon's graphic must point back to the branch that owns it.
    for (const TWMapBranch *owner : {&b, &again}) {
        for (const auto &icon : owner->otherEnclosedGraphics())
            EXPECT_EQ(icon->graphic()->branch(), owner);
    }
    // Icons on u share name, path and image file with t's stock icon, but each has its own graphic
    // object.
    for (int i = 0; i < 2; ++i) {
        const auto icon = again.objectInOtherEnclosedGraphicsAtIndex(i);
        EXPECT_EQ(icon->name(), stock->name());
        EXPECT_EQ(icon->path(), stock->path());
        EXPECT_EQ(icon->graphic()->imageFilename(), stockPath);
        EXPECT_NE(icon->graphic(), stock->graphic());
    }
    // Each image path must be in the document's cached data, and its bytes must decode as an image
    // through QImage.
    for (const QString &path : {stockPath, first, second}) {
        ASSERT_TRUE(document->cachedData().contains(path)) << path.toStdString();
        EXPECT_FALSE(
            QImage::fromData(document->cachedData().value(path).bytes().value_or(QByteArray()))
                .isNull());
    }
}

// Checks how a hyperlink's Url is sorted into a link type, target and arguments.
TEST_F(MindManagerImport, HyperlinksByTheirUrl)
{
    // Each row: the Url as written in XML, the expected type, target and two arguments, where
    // empty optionals mean absent. mailto splits into the address and query parameters: &amp; in
    // the attribute is a plain ampersand, %20 and %0A decode to a space and a newline, and %2541
    // is decoded once to %41. A .tweb ending over http gives 3, other schemes in either case give
    // 2, an absolute .tweb path 4 and a bare name 1.
    const struct
    {
        QString url;
        int type;
        std::optional<QString> target, arg1, arg2;
    } cases[] = {
        {"mailto:ann@example.org?subject=Hi%20there&amp;body=See%0Anotes&amp;x=y", 5,
         "ann@example.org", "subject=Hi there", "body=See\nnotes"},
        {"mailto:", 5, "", std::nullopt, std::nullopt},
        {"mailto:a@b?p=%2541", 5, "a@b", "p=%41", std::nullopt},
        {"http://example.org/plan.tweb", 3, "http://example.org/plan.tweb", {}, {}},
        {"ftp://example.org/x", 2, "ftp://example.org/x", {}, {}},
        // Any scheme, in any case, is the web's.
        {"HTTP://example.org/x", 2, "HTTP://example.org/x", {}, {}},
        {"https://example.org/x", 2, "https://example.org/x", {}, {}},
        {"/home/me/plan.tweb", 4, "/home/me/plan.tweb", {}, {}},
        {"notes.txt", 1, "notes.txt", {}, {}},
    };
    QStringList topics;
    for (int i = 0; i < int(std::size(cases)); ++i)
        topics.append(topic(QString::number(i),
                            QStringLiteral("<ap:Hyperlink Url=\"%1\"/>").arg(cases[i].url)));
    // A Hyperlink with no Url still yields one link, of type 1 with no URL.
    topics.append(topic("none", "<ap:Hyperlink/>"));
    ASSERT_TRUE(importTopic(subTopics(topics)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const TWMapBranch &b = branch(QString::number(i));
        ASSERT_EQ(b.countOfHyperlinks(), 1) << i;
        const auto link = b.objectInHyperlinksAtIndex(0);
        EXPECT_EQ(link->linkType(), cases[i].type) << i;
        EXPECT_EQ(link->linkURL(), cases[i].target) << i;
        EXPECT_EQ(link->linkArg(), cases[i].arg1) << i;
        EXPECT_EQ(link->linkArg2(), cases[i].arg2) << i;
    }
    const auto none = branch("none").objectInHyperlinksAtIndex(0);
    EXPECT_EQ(none->linkType(), 1);
    EXPECT_FALSE(none->linkURL());
}

// Checks that task attributes set priority, duration, completion and allocated resources, with
// defaults where a value is absent or not recognised.
TEST_F(MindManagerImport, TasksGivePriorityDurationDatesAndResources)
{
    // Rows: attributes, then priority, duration, unit code, percentage and resource names; 0 for
    // priority or unit and -1 for percentage mean the default. DurationHours is converted to the
    // unit: 48 hours is 2 days, 336 is 2 weeks at 168 per week, 1461 is 2 months, so a month
    // counts as 730.5 hours. Resources split on semicolons and commas, spaces trimmed, inner runs
    // collapsed to one, empty names dropped.
    const struct
    {
        QString attributes;
        int priority;
        float duration;
        int unit;
        float percentage;
        QStringList resources;
    } cases[] = {
        {"TaskPriority=\"urn:mindjet:Prio9\" DurationHours=\"48\" DurationUnit=\"urn:mindjet:Day\"",
         9,
         2.0f,
         3,
         -1,
         {}},
        {"DurationHours=\"1461\" DurationUnit=\"urn:mindjet:Month\" TaskPercentage=\"50\"",
         0,
         2.0f,
         5,
         50,
         {}},
        {"DurationHours=\"336\" DurationUnit=\"urn:mindjet:Week\"", 0, 2.0f, 4, -1, {}},
        // A unit is known by its whole urn only.
        {"DurationHours=\"48\" DurationUnit=\"Day\"", 0, 0, 0, -1, {}},
        {"DurationHours=\"48\" DurationUnit=\"urn:mindjet:Days\"", 0, 0, 0, -1, {}},
        {"DurationHours=\"5\" DurationUnit=\"urn:mindjet:Hour\" Resources=\"Ann  Lee; Bob,,  \"",
         0,
         5.0f,
         2,
         -1,
         {"Ann Lee", "Bob"}},
        {"Resources=\";Cy;Di , Ed;;Fay,\"", 0, 0, 0, -1, {"Cy", "Di", "Ed", "Fay"}},
        {"DurationHours=\"5\" DurationUnit=\"urn:mindjet:Year\" TaskPriority=\"\"",
         0,
         0,
         0,
         -1,
         {}},
    };
    QStringList topics;
    for (int i = 0; i < int(std::size(cases)); ++i)
        topics.append(
            topic(QString::number(i), QStringLiteral("<ap:Task %1/>").arg(cases[i].attributes)));
    auto fresh = TWMapsDoc::create();
    fresh->addMap(TWMap::create(fresh.get()), false);
    // A branch added to a blank map gives the default priority and duration unit that an imported
    // branch should keep when its task gives none.
    const TWMapBranch &probe = *fresh->maps().first()->root()->addChildOfType(2);
    ASSERT_TRUE(importTopic(subTopics(topics)));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const TWMapBranch &b = branch(QString::number(i));
        // A row priority of 0 stands for the probe's default.
        EXPECT_EQ(b.priority(), cases[i].priority ? cases[i].priority : probe.priority()) << i;
        if (cases[i].unit) {
            EXPECT_NEAR(b.duration(), cases[i].duration, 1e-4) << i;
            EXPECT_EQ(b.durationUnits(), cases[i].unit) << i;
        } else {
            EXPECT_EQ(b.durationUnits(), probe.durationUnits()) << i;
        }
        if (cases[i].percentage >= 0)
            EXPECT_FLOAT_EQ(b.percentageComplete(), cases[i].percentage) << i;
        QStringList names;
        // Allocated resources are identifiers; each is looked up in the document for its name, and
        // unknown identifiers are skipped.
        for (const QString &id : b.resourcesAllocated())
            if (auto r = document->resourceWithIdentifier(id))
                names.append(r->resourceName());
        EXPECT_EQ(names, cases[i].resources) << i;
    }
}

// Checks notes, comments and document metadata: XHTML notes and preview-only notes become attached
// text, comments become tracked changes, and the document group fills creator, description and
// creation date.
TEST_F(MindManagerImport, NotesCommentsAndDocumentMetadata)
{
    ASSERT_TRUE(importTopic(
        subTopics(
            {topic("n", text("N") +
                            "<ap:NotesGroup><ap:NotesXhtmlData PreviewPlainText=\"preview\">"
                            "<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                            "<body><p>Rich note</p></body></html>"
                            "</ap:NotesXhtmlData></ap:NotesGroup>"),
             topic("p",
                   "<ap:NotesGroup><ap:NotesXhtmlData PreviewPlainText=\"Only &amp; preview\"/>"
                   "</ap:NotesGroup>"
                   "<ap:Comments><ap:Comment Text=\"First\" AuthorName=\"Ann\" "
                   "AuthorEmail=\"ann@example.org\" DateTime=\"2020-01-02T03:04:05\"/>"
                   "<ap:Comment AuthorName=\"Bob\"/></ap:Comments>")}),
        "<ap:DocumentGroup><ap:Creator UserName=\"Ann\"/>"
        "<ap:DateTimeStamps Created=\"2020-01-02T03:04:05\"/>"
        "<ap:Description Comments=\"About\"/></ap:DocumentGroup>"));
    const TWMapBranch &n = branch("n");
    // The XHTML note becomes one attached text holding the body's text rather than the preview.
    ASSERT_EQ(n.countOfAttachedTextArray(), 1);
    EXPECT_TRUE(n.objectInAttachedTextArrayAtIndex(0)->text()->string().contains("Rich note"));
    const TWMapBranch &p = branch("p");
    ASSERT_EQ(p.countOfAttachedTextArray(), 1);
    // With no XHTML body the preview becomes the note, with &amp; decoded.
    EXPECT_EQ(p.objectInAttachedTextArrayAtIndex(0)->text()->string(),
              QStringLiteral("Only & preview"));
    // Each Comment becomes a tracked change; the second has no Text and yields an empty comment.
    ASSERT_EQ(p.countOfTrackedChanges(), 2);
    const auto first = p.objectInTrackedChangesAtIndex(0);
    // AuthorName lands in the first name of the change's author.
    EXPECT_EQ(first->byWhom()->firstName(), QStringLiteral("Ann"));
    EXPECT_EQ(first->byWhom()->email(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(first->comment()->string(), QStringLiteral("First"));
    EXPECT_TRUE(first->date());
    EXPECT_EQ(p.objectInTrackedChangesAtIndex(1)->comment()->string(), QString());
    // Creator, description comments and creation date are set; no save date is in the file, so
    // none is set.
    EXPECT_EQ(document->creator(), QStringLiteral("Ann"));
    EXPECT_EQ(document->comments(), QStringLiteral("About"));
    EXPECT_TRUE(document->creationDate());
    EXPECT_FALSE(document->lastSaveDate());
}

// Checks that a damaged or unsupported picture is skipped alone while its topic and the rest of
// the map still import.
TEST_F(MindManagerImport, PicturesSkipOnlyWhatIsDamaged)
{
    // ok carries a valid 8 by 8 PNG sized 100 by 50 mm; cut has base64 that stops partway; meta
    // declares a metafile type over PNG bytes.
    ASSERT_TRUE(importTopic(subTopics(
        {topic("ok", "<ap:OneImage><ap:Image><ap:ImageData ImageType=\"urn:mindjet:PngImage\">"
                     "<cor:Base64>" +
                         pngBase64(8, 8) +
                         "</cor:Base64></ap:ImageData>"
                         "<ap:ImageSize Width=\"100\" Height=\"50\"/></ap:Image></ap:OneImage>"),
         topic("cut", text("still here") +
                          "<ap:OneImage><ap:Image><ap:ImageData ImageType=\"urn:mindjet:PngImage\">"
                          "<cor:Base64>iVBORw0KGgoAAAANSUhEUgAAAAg</cor:Base64></ap:ImageData>"
                          "</ap:Image></ap:OneImage>"),
         topic("meta",
               "<ap:OneImage><ap:Image><ap:ImageData ImageType=\"urn:mindjet:MetafileImage\">"
               "<cor:Base64>" +
                   pngBase64() + "</cor:Base64></ap:ImageData></ap:Image></ap:OneImage>")})));
    ASSERT_TRUE(branch("ok").enclosedImage());
    // The width follows ImageSize, 100 mm about 283.46 points, not the 8 pixel source.
    EXPECT_NEAR(branch("ok").enclosedImage()->bounds().width(), 100 * kMM, 0.5);
    // Only the damaged picture is skipped; the branch and its label still import.
    EXPECT_FALSE(branch("cut").enclosedImage());
    EXPECT_EQ(branch("cut").enclosedTextArea()->text().string(), QStringLiteral("still here"));
    // The metafile image type is not imported as a picture.
    EXPECT_FALSE(branch("meta").enclosedImage());
}

// --- the archive ---

TEST_F(MindManagerImport, ReadsMapArchivesAndTheirPictureMembers)
{
    // A 6 by 6 PNG serves both as the archive's preview member and as the picture the map refers
    // to.
    QImage image(6, 6, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The image has no inline data, only a Uri naming a member of the same archive.
    const QByteArray xml = mapWithTopic(
        text("From archive") +
        subTopics(
            {topic("pic", "<ap:OneImage><ap:Image><ap:ImageData ImageType=\"urn:mindjet:PngImage\""
                          " Uri=\"mmarch://bin/pic.png\"/></ap:Image></ap:OneImage>")}));
    const QString path = filePath("map.mmap");
    // Members in order: the preview, the map XML as Document.xml, and the picture.
    writeZip(path, {{"Preview.png", png}, {"Document.xml", xml}, {"bin/pic.png", png}});
    // This overload takes the archive's path rather than a prepared source.
    ASSERT_TRUE(mmImpExpController::populateDadoZiz(map(), path));
    EXPECT_EQ(root().enclosedTextArea()->text().string(), QStringLiteral("From archive"));
    ASSERT_TRUE(branch("pic").enclosedImage());
    // Nothing is unpacked: beside the archive there is only what was there.
    QStringList left = QDir(tempDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    left.removeAll(QStringLiteral("defaults.ini"));
    EXPECT_EQ(left, QStringList{QStringLiteral("map.mmap")});
    // No scratch folder of that name appears in the system temporary directory either.
    EXPECT_FALSE(QFileInfo::exists(QDir::temp().filePath(QStringLiteral("ThinkwebTemp"))));
}

// Checks that archives that are missing the map, hold a member path climbing out with ../, are cut
// short or are not archives each fail with one alert naming the archive.
TEST_F(MindManagerImport, RefusesDamagedAndHostileArchivesClearly)
{
    const QByteArray xml = mapWithTopic(text("x"));
    QByteArray big = mapWithTopic(text("x"));
    // Four MiB of spaces before OneTopic make Document.xml inflate far past the 1 MiB limit used
    // below, while spaces compress to a small member.
    big.insert(big.indexOf("<ap:OneTopic"), QByteArray(4 * 1024 * 1024, ' '));
    // Rows: missing has no Document.xml; unsafe adds a member named ../evil; truncated stores half
    // the XML; garbage is raw bytes starting with a zip signature. A non-empty raw is written to
    // the file directly instead of building an archive.
    const struct
    {
        const char *name;
        QList<std::pair<QString, QByteArray>> members;
        QByteArray raw;
    } cases[] = {
        {"missing", {{"Other.xml", xml}}, {}},
        {"unsafe", {{"Document.xml", xml}, {"../evil", "x"}}, {}},
        {"truncated", {{"Document.xml", xml.left(xml.size() / 2)}}, {}},
        {"garbage", {}, "PK\x03\x04 this is not a zip archive"},
    };
    for (const auto &c : cases) {
        RecordingAlerts recorded;
        Alerts::Scope scope(&recorded);
        const QString path = filePath(QStringLiteral("%1.mmap").arg(QLatin1String(c.name)));
        if (c.raw.isEmpty()) {
            writeZip(path, c.members);
        } else {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.raw);
        }
        EXPECT_FALSE(mmImpExpController::populateDadoZiz(map(), path)) << c.name;
        ASSERT_EQ(recorded.alerts().size(), 1) << c.name;
        // Each refusal's message starts with the fixed prefix followed by the archive's path.
        EXPECT_TRUE(
            recorded.alerts().first().message.startsWith("Failed to load XML file: " + path))
            << c.name;
    }
    // A member whose directory entry says it inflates beyond the limit is
    // refused before a byte is inflated, with the reason.
    const QString bomb = filePath("bomb.mmap");
    writeZip(bomb, {{"Document.xml", big}});
    QString error;
    // The limit argument is in bytes: 1024 * 1024 is the 1 MB named in the expected error.
    EXPECT_FALSE(MMArchiveStream::open(bomb, "Document.xml", &error, 1024 * 1024));
    EXPECT_TRUE(error.contains("Document.xml inflates to more than 1 MB")) << error.toStdString();
}

// An archive inflated ahead of the parser, on a thread of its own, reads as
// one inflated as it is read: many blocks, a parse that stops early with
// most of the member still to come, damage found midway.
TEST_F(MindManagerImport, ArchivesReadTheSameInflatedAheadOrNot)
{
    // Letters that barely compress, so that damage lands in them.
    QByteArray noise(1024 * 1024, Qt::Uninitialized);
    // A fixed seed makes the noise identical on every run; each step is a linear congruential
    // update, and the bits from 16 upward modulo 26 pick a letter from a to z.
    quint32 seed = 7;
    for (char &c : noise)
        c = char('a' + ((seed = seed * 1103515245u + 12345u) >> 16) % 26);
    // One MiB of letters in an XML comment, before and after the topics, makes the member span
    // many inflated blocks.
    const QString filler = "<!--" + QString::fromLatin1(noise) + "-->";
    const QByteArray large =
        mapXML(filler + "<ap:OneTopic><ap:Topic OId=\"root\">" + text("Large") +
               subTopics({topic("a", text("A")), topic("b", text("B"))}) +
               "</ap:Topic></ap:OneTopic>" + filler);
    // </ap:Wrong> closes a Topic, so the parse fails here with the filler still to come.
    const QByteArray malformed =
        mapXML("<ap:OneTopic><ap:Topic OId=\"root\"></ap:Wrong></ap:OneTopic>" + filler);
    const struct
    {
        const char *name;
        QByteArray xml;
        bool damaged;
        bool imports;
    } cases[] = {
        {"large", large, false, true},
        {"malformed", malformed, false, false},
        {"damaged", large, true, false},
    };
    for (const auto &c : cases) {
        const QString path = filePath(QStringLiteral("%1.mmap").arg(QLatin1String(c.name)));
        writeZip(path, {{"Document.xml", c.xml}});
        // Sixty-four bytes from the middle of the archive are inverted, inside the compressed
        // noise of its only member.
        if (c.damaged) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
                bytes[i] = char(~bytes[i]);
            file.seek(0);
            file.write(bytes);
        }
        QStringList results;
        // The same file read inflated inline, then ahead on a worker; each result is the first
        // alert's message, if any, plus the root label and branch count when the import succeeds.
        for (const bool ahead : {false, true}) {
            RecordingAlerts recorded;
            Alerts::Scope scope(&recorded);
            std::optional<MMMapSource> source = mmImpExpController::sourceForFile(path);
            ASSERT_TRUE(source) << c.name;
            source->readsOnAWorkerThread = ahead;
            const std::shared_ptr<TWMapsDoc> doc = freshDocument();
            TWMap &made = *doc->maps().first();
            EXPECT_EQ(mmImpExpController::populateDadoZiz(made, *source), c.imports) << c.name;
            QString result =
                recorded.alerts().isEmpty() ? QString() : recorded.alerts().first().message;
            if (c.imports)
                result += made.root()->enclosedTextArea()->text().string() +
                          QString::number(made.allBranches().size());
            results << result;
            // Detaching the fresh document after each run is done in every test that makes one.
            doc->detach();
        }
        // Both roads must give the identical string, including the same refusal message.
        EXPECT_EQ(results[1], results[0]) << c.name;
        // Non-empty: every row either raised an alert or imported a label.
        EXPECT_EQ(results[0].isEmpty(), false) << c.name;
        if (c.imports)
            EXPECT_EQ(results[0], QStringLiteral("Large3")) << c.name;
    }
}

// Checks that finding a main graphic by identifier returns the first match in tree order, and that
// relationships resolve their ends the same way.
TEST_F(MindManagerImport, TopicsAreFoundByIdentifierFirstInTreeOrder)
{
    ASSERT_TRUE(
        importTopic(subTopics({topic("a", subTopics({topic("twin", text("deep"))})),
                               topic("twin", text("shallow"))}),
                    "<ap:Relationships><ap:Relationship>"
                    "<ap:ConnectionGroup><ap:Connection><ap:ObjectReference OIdRef=\"root\"/>"
                    "</ap:Connection></ap:ConnectionGroup>"
                    "<ap:ConnectionGroup><ap:Connection><ap:ObjectReference OIdRef=\"twin\"/>"
                    "</ap:Connection></ap:ConnectionGroup></ap:Relationship></ap:Relationships>"));
    // deep is the twin nested under a; the top-level twin comes after it in tree order.
    TWMapBranch &deep = *branch("a").children().first();
    const struct
    {
        const char *oid;
        TWGraphic *found;
    } cases[] = {
        {"root", root().mainGraphic().get()},
        {"a", branch("a").mainGraphic().get()},
        {"twin", deep.mainGraphic().get()},
        {"nowhere", nullptr},
        {"", nullptr},
    };
    // The search goes depth first from the given branch, so twin inside a is found before its
    // top-level namesake; unknown and empty identifiers give null.
    for (const auto &c : cases)
        EXPECT_EQ(mmImpExpController::mainGraphicForBranchWithOID(c.oid, &root()), c.found)
            << c.oid;
    // A null starting branch yields no graphic.
    EXPECT_FALSE(mmImpExpController::mainGraphicForBranchWithOID("a", nullptr));
    // The relationship's end is the same branch the search finds.
    ASSERT_EQ(map().countOfLinkLines(), 1);
    // The relationship's OIdRef twin resolves to the nested branch as well.
    EXPECT_EQ(map().objectInLinkLinesAtIndex(0)->endGraphicNumber(),
              deep.mainGraphic()->graphicNumber());
}

// Checks that any prefix of a complete map file, cut before its closing map tag, is refused with
// one parser message and nothing built.
TEST_F(MindManagerImport, EveryCutOfAMapIsRefusedWholeWithOneClearError)
{
    QFile file(QStringLiteral(THINKWEB_TEST_DATA "/mindmanager/features.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    // Cuts stop before the closing map tag, so every prefix tried is incomplete.
    const qsizetype end = whole.lastIndexOf("</ap:Map>");
    ASSERT_GT(end, 0);
    // Steps of end / 40 give about forty prefixes, starting with the empty one.
    for (qsizetype cut = 0; cut < end; cut += end / 40) {
        RecordingAlerts recorded;
        Alerts::Scope scope(&recorded);
        const auto doc = freshDocument();
        TWMap &target = *doc->maps().first();
        const int before = int(target.allBranches().size());
        EXPECT_FALSE(mmImpExpController::populateDadoZiz(
            target, mmImpExpController::sourceForData(whole.left(cut), "cut.xml")))
            << cut;
        ASSERT_EQ(recorded.alerts().size(), 1) << cut;
        // With the parser's reason.
        EXPECT_TRUE(recorded.alerts().first().message.startsWith(
            QStringLiteral("Failed to load XML file: cut.xml (")))
            << cut << recorded.alerts().first().message.toStdString();
        // Nothing is built from a file that does not read to its end.
        EXPECT_EQ(int(target.allBranches().size()), before) << cut;
        // No relationship line is made from a refused file either.
        EXPECT_EQ(target.countOfLinkLines(), 0) << cut;
    }
}

// A byte damaged anywhere, on either reading road: the map is imported, or
// refused with one message and nothing built; nothing crashes or hangs.
TEST_F(MindManagerImport, ADamagedByteImportsOrIsRefusedWithOneMessage)
{
    QFile file(QStringLiteral(THINKWEB_TEST_DATA "/mindmanager/features.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    // The damage bytes are markup characters, a NUL, and 0xff, which is never valid as a UTF-8
    // byte.
    const char damages[] = {'<', '&', '"', '>', ':', '\0', '\xff'};
    for (const char damage : damages) {
        // About 25 positions per damage byte; with seven bytes and two reading roads that makes
        // some 350 imports.
        for (qsizetype at = 0; at < whole.size(); at += whole.size() / 25) {
            QByteArray xml = whole;
            xml[at] = damage;
            for (const bool worker : {false, true}) {
                SCOPED_TRACE(testing::Message() << int(damage) << " at " << at << " " << worker);
                RecordingAlerts recorded;
                Alerts::Scope scope(&recorded);
                const auto doc = freshDocument();
                TWMap &target = *doc->maps().first();
                const int before = int(target.allBranches().size());
                MMMapSource source = mmImpExpController::sourceForData(xml, "damaged.xml");
                source.readsOnAWorkerThread = worker;
                // Success must add branches; refusal must raise exactly one alert and add none.
                if (mmImpExpController::populateDadoZiz(target, source)) {
                    EXPECT_GT(int(target.allBranches().size()), before);
                } else {
                    EXPECT_EQ(recorded.alerts().size(), 1);
                    EXPECT_EQ(int(target.allBranches().size()), before);
                }
                doc->detach();
            }
        }
    }
}

// A large map's labels are measured ahead while its branches are made: each
// topic's branch and label come out the size the same topic takes imported
// alone, whatever its fonts, wrapping, width or level default.
TEST_F(MindManagerImport, LabelsOfALargeMapMeasureAsATopicImportedAlone)
{
    const QString words = QStringLiteral("one two three four five six seven eight nine ten");
    // Cases: plain text, a bold range, a large italic serif, long text, long text wrapped at 20
    // mm, a line break given as &#xA;, an empty topic that takes the level's default text, and a
    // topic with a child one level down.
    const QStringList inners = {
        text(QStringLiteral("Plain")),
        QStringLiteral("<ap:Text PlainText=\"Bold start then plain\">"
                       "<ap:Font Name=\"DejaVu Sans\" Size=\"10\"/>"
                       "<ap:FontRange From=\"0\" To=\"4\" Bold=\"true\"/></ap:Text>"),
        QStringLiteral(
            "<ap:Text PlainText=\"Large serif\">"
            "<ap:Font Name=\"Liberation Serif\" Size=\"22\" Italic=\"true\"/></ap:Text>"),
        text(words),
        text(words) + "<ap:TopicLayout Width=\"20\"/>",
        text(QStringLiteral("First line&#xA;second line")),
        QString(), // the level's default text
        text(QStringLiteral("Child below")) +
            subTopics({topic("deep", text(QStringLiteral("A level down")))}),
    };
    // The Level 0 group gives first-level topics a default label and a 13 point font, so the empty
    // case has a label to measure.
    const QString styles = QStringLiteral(
        "<ap:StyleGroup><ap:RootSubTopicDefaultsGroup Level=\"0\">"
        "<ap:DefaultText PlainText=\"Level default\"><ap:Font Name=\"DejaVu Sans\" Size=\"13\"/>"
        "</ap:DefaultText></ap:RootSubTopicDefaultsGroup></ap:StyleGroup>");
    // The main graphic's size and the label's size for one branch.
    struct Sizes
    {
        Size shape, label;
    };
    // Imports the topics into a fresh document and collects sizes keyed by OId; topics sharing an
    // identifier overwrite one another in the hash.
    const auto importInto = [this, &styles](const QStringList &topics) {
        const std::shared_ptr<TWMapsDoc> doc = freshDocument();
        TWMap &m = *doc->maps().first();
        EXPECT_TRUE(mmImpExpController::populateDadoZiz(
            m, mmImpExpController::sourceForData(mapWithTopic(subTopics(topics), styles),
                                                 QStringLiteral("map.xml"))));
        QHash<QString, Sizes> sizes;
        // Used as a stack: takeLast pops the branch added most recently, so the walk is depth
        // first.
        QList<TWMapBranch *> open{m.root().get()};
        while (!open.isEmpty()) {
            TWMapBranch *b = open.takeLast();
            sizes.insert(b->mmOid().value_or(QString()),
                         {b->mainGraphic()->bounds().size, b->enclosedTextArea()->bounds().size});
            for (const auto &child : b->children())
                open.append(child.get());
        }
        doc->detach();
        return sizes;
    };
    // Alone first; then remembered measurements are pushed out, so that
    // the large map's labels are measured again.
    QList<QHash<QString, Sizes>> alone;
    for (int i = 0; i < inners.size(); ++i)
        alone.append(importInto({topic(QStringLiteral("t%1-0").arg(i), inners[i])}));
    // The strings are the numbers 0 to 39, all different from every label in the map.
    for (int i = 0; i < 40; ++i)
        TWTextLayout::requiredSizeForWidth(AttributedString(QString::number(i)), 1000);
    // Every case three times over: enough to be measured ahead.
    QStringList all;
    // Eight cases over three rounds give 24 topics, identified t<case>-<round>.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < inners.size(); ++i)
            all.append(topic(QStringLiteral("t%1-%2").arg(i).arg(round), inners[i]));
    }
    const QHash<QString, Sizes> together = importInto(all);
    // Worked count: the root, the 24 topics, and one key deep that all three rounds share.
    ASSERT_EQ(together.size(), 1 + all.size() + 1); // "deep" thrice
    for (int i = 0; i < inners.size(); ++i) {
        // Reference sizes come from the only topic of each alone import.
        const Sizes own = alone[i][QStringLiteral("t%1-0").arg(i)];
        for (int round = 0; round < 3; ++round) {
            const QString oid = QStringLiteral("t%1-%2").arg(i).arg(round);
            SCOPED_TRACE(oid.toStdString());
            ASSERT_TRUE(together.contains(oid));
            EXPECT_EQ(together[oid].shape, own.shape);
            EXPECT_EQ(together[oid].label, own.label);
        }
        // Only the case with a sub-topic has a deep entry; its label must match the alone import
        // too.
        if (alone[i].contains(QStringLiteral("deep"))) {
            EXPECT_EQ(together[QStringLiteral("deep")].label,
                      alone[i][QStringLiteral("deep")].label);
        }
    }
    // The cases differ, so a confused answer would show.
    EXPECT_NE(together[QStringLiteral("t0-0")].label, together[QStringLiteral("t2-0")].label);
    // t3 and t4 hold the same words at different widths, so their labels must differ.
    EXPECT_NE(together[QStringLiteral("t3-0")].label, together[QStringLiteral("t4-0")].label);
}

// Nothing that observes redrawing is asked to repaint while a map is
// imported with no view open; what the map holds afterwards, and after a
// change, is what an import watched by a view ends with.
TEST_F(MindManagerImport, AnImportNoViewWatchesEndsAsOneAViewWatches)
{
    const QString boundary =
        QStringLiteral("<ap:OneBoundary><ap:Boundary><ap:Color FillColor=\"ff00ff00\"/>"
                       "<ap:BoundaryShape BoundaryShape=\"urn:mindjet:Zigzag\" Margin=\"4\"/>"
                       "</ap:Boundary></ap:OneBoundary>");
    // Three maps: hidden children, a bounded branch with a bounded child inside, and a floating
    // topic with an offset.
    const QStringList maps = {
        subTopics({topic("a", text("First") + subTopics({topic("a1"), topic("a2")})),
                   topic("b", text("Second") + "<ap:SubTopicsVisibility Hidden=\"true\"/>" +
                                  subTopics({topic("b1")}))}),
        subTopics({topic("own", boundary + text("Bounded") +
                                    subTopics({topic("in1", boundary), topic("in2")})),
                   topic("plain", text("Plain"))}),
        subTopics({topic("c", text("Centre"))}) + "<ap:FloatingTopics>" +
            topic("f", text("Floating") + "<ap:Offset CX=\"30\" CY=\"-20\"/>") +
            "</ap:FloatingTopics>",
    };
    using Geometry = QMap<QString, QList<Rect>>;
    // Imports topics into a fresh document, with or without an observer, and returns geometry
    // after the import and again after a change.
    const auto importAndChange = [this](const QString &topics, bool watched) {
        std::optional<ObserverToken> view;
        // An observer with an empty name and no object is expected to make the redraw notification
        // count as observed; without it nothing observes redraws during the import.
        if (watched)
            view = NotificationCenter::defaultCenter().observe(QString(), nullptr,
                                                               [](const Notification &) {});
        EXPECT_EQ(
            NotificationCenter::defaultCenter().isObserved(TWMapBranch::RedrawInRectNotification),
            watched);
        const std::shared_ptr<TWMapsDoc> doc = freshDocument();
        TWMap &m = *doc->maps().first();
        EXPECT_TRUE(mmImpExpController::populateDadoZiz(
            m, mmImpExpController::sourceForData(mapWithTopic(topics), QStringLiteral("map.xml"))));
        const auto geometry = [&m] {
            Geometry all;
            QList<TWMapBranch *> open{m.root().get()};
            while (!open.isEmpty()) {
                TWMapBranch *b = open.takeLast();
                // Branches sharing an identifier, or having none, append to the same list under
                // one key, in walk order.
                QList<Rect> &rects = all[b->mmOid().value_or(QString())];
                // A drawn boundary has its path built before it is asked for.
                const bool unbuilt = b->hasBoundary() && !b->cachedBoundaryPath();
                // The first rect is a marker: x is 1 when a boundary exists but its path has not
                // been built yet, so an unbuilt path on one run shows as a difference.
                rects << Rect(unbuilt ? 1 : 0, 0, 0, 0) << b->mainGraphic()->bounds()
                      << b->mainGraphic()->drawingBounds() << b->enclosedTextArea()->bounds()
                      << b->layoutServices().boundaryPathBounds(*b).value_or(Rect())
                      << b->branchBounds();
                if (b->connectionGraphic())
                    rects << b->connectionGraphic()->bounds()
                          << b->connectionGraphic()->drawingBounds();
                for (const auto &child : b->children())
                    open.append(child.get());
            }
            return all;
        };
        QList<Geometry> states{geometry()};
        // A change after the import: boundaries widened, the tree moved.
        QList<TWMapBranch *> open{m.root().get()};
        while (!open.isEmpty()) {
            TWMapBranch *b = open.takeLast();
            if (b->hasBoundary())
                b->setBoundaryMargin(b->boundaryMargin() + 6);
            for (const auto &child : b->children())
                open.append(child.get());
        }
        // The hide level change and a move of the whole tree by (15, -10) make the second state
        // differ from the first.
        m.setBranchHideLevel(1);
        m.root()->moveBranchBy(15, -10, true);
        states << geometry();
        doc->detach();
        return states;
    };
    for (const QString &topics : maps) {
        SCOPED_TRACE(topics.toStdString());
        const QList<Geometry> watched = importAndChange(topics, true);
        const QList<Geometry> unwatched = importAndChange(topics, false);
        ASSERT_EQ(watched.size(), 2);
        // Geometry must match right after the import and again after the same change.
        EXPECT_EQ(unwatched[0], watched[0]);
        EXPECT_EQ(unwatched[1], watched[1]);
        EXPECT_NE(watched[0], watched[1]); // the change did change something
    }
}

// Checks that each connection line's bounds, as imported, already equal what recomputing them
// gives, for three root default shapes.
TEST_F(MindManagerImport, ConnectionsFitTheirEndsAsImported)
{
    const QString task = QStringLiteral(
        "<ap:Task TaskPriority=\"urn:mindjet:Prio3\" TaskPercentage=\"50\" Resources=\"Ann\"/>");
    const QString icon =
        QStringLiteral("<ap:IconsGroup><ap:Icons><ap:Icon xsi:type=\"ap:StockIcon\" "
                       "IconType=\"urn:mindjet:FlagRed\"/></ap:Icons></ap:IconsGroup>");
    const QString topics = subTopics(
        {topic("right",
               text("Right of the centre") + "<ap:Offset CX=\"40\" CY=\"10\"/>" +
                   subTopics({topic("r1", text("With a task") + task),
                              topic("r2", text("With an icon") + icon +
                                              subTopics({topic("r2a", text("Deeper"))}))})),
         topic("left", text("Left") + "<ap:Offset CX=\"-40\" CY=\"-10\"/>" +
                           subTopics({topic("l1", text("A long label that is wrapped narrow") +
                                                      "<ap:TopicLayout Width=\"20\"/>"),
                                      topic("l2", "<ap:SubTopicShape "
                                                  "SubTopicShape=\"urn:mindjet:Line\"/>" +
                                                      text("As a line"))})),
         topic("plain", text("Placed by nothing"))});
    // The root's default shape for new branches changes which graphics and connections are made.
    for (const char *shape : {"Rectangle", "Line", "Oval"}) {
        SCOPED_TRACE(shape);
        const std::shared_ptr<TWMapsDoc> doc = freshDocument();
        TWMap &m = *doc->maps().first();
        const QByteArray xml = mapWithTopic(
            text("Centre") + topics,
            QStringLiteral("<ap:StyleGroup><ap:RootTopicDefaultsGroup>"
                           "<ap:DefaultSubTopicShape SubTopicShape=\"urn:mindjet:%1\"/>"
                           "</ap:RootTopicDefaultsGroup></ap:StyleGroup>")
                .arg(QLatin1String(shape)));
        ASSERT_TRUE(mmImpExpController::populateDadoZiz(
            m, mmImpExpController::sourceForData(xml, QStringLiteral("map.xml"))));
        int connections = 0;
        QList<TWMapBranch *> open{m.root().get()};
        while (!open.isEmpty()) {
            TWMapBranch *b = open.takeLast();
            for (const auto &child : b->children())
                open.append(child.get());
            const std::shared_ptr<TWConnectionGraphic> &line = b->connectionGraphic();
            if (!line)
                continue;
            ++connections;
            const Rect imported = line->bounds();
            // Recomputing must leave the bounds as imported: the import already fitted each line
            // to its ends.
            line->updateBounds();
            EXPECT_EQ(imported, line->bounds()) << b->mmOid().value_or(QString()).toStdString();
        }
        // Eight connections for the eight branches below the root: right, r1, r2, r2a, left, l1,
        // l2 and plain.
        EXPECT_EQ(connections, 8);
        doc->detach();
    }
}

// A task's priority, completion and resources each bring an indicator: a
// branch imported with its task has the size and place of the same branch
// imported without it and then given the task's values one after another.
TEST_F(MindManagerImport, ATaskSizesItsBranchAsItsValuesSetOneByOne)
{
    // Bit flags, so one number names any mix of the three task parts.
    enum Part { Priority = 1, Completion = 2, Resources = 4 };
    const QString words = QStringLiteral("a label long enough to wrap over two lines or more");
    // Right and left of the centre; rectangles, lines, ovals; labels on
    // top, centred and below; wrapped labels.
    const QStringList kinds = {
        text(QStringLiteral("Plain")),
        text(QStringLiteral("A line")) + "<ap:SubTopicShape SubTopicShape=\"urn:mindjet:Line\"/>",
        text(QStringLiteral("Oval")) + "<ap:SubTopicShape SubTopicShape=\"urn:mindjet:Oval\"/>",
        text(words) + "<ap:TopicLayout Width=\"25\"/>",
        text(QStringLiteral("On top")) +
            "<ap:TopicLayout TopicTextAndImagePosition=\"urn:mindjet:TextTopImageBottom\"/>",
        text(QStringLiteral("Below")) +
            "<ap:TopicLayout TopicTextAndImagePosition=\"urn:mindjet:TextBelow\"/>",
    };
    // Builds right and left parent topics, each holding one topic per kind, with the chosen task
    // parts on every leaf.
    const auto mapOf = [&kinds](int parts) {
        QString task;
        if (parts & Priority)
            task += " TaskPriority=\"urn:mindjet:Prio2\"";
        if (parts & Completion)
            task += " TaskPercentage=\"40\"";
        if (parts & Resources)
            task += " Resources=\"Ann, Bob; Cy\"";
        // With no parts, no Task element at all rather than an empty one.
        const QString inner = task.isEmpty() ? QString() : "<ap:Task" + task + "/>";
        QStringList right, left;
        for (int i = 0; i < kinds.size(); ++i) {
            right << topic(QStringLiteral("r%1").arg(i), kinds[i] + inner);
            left << topic(QStringLiteral("l%1").arg(i), kinds[i] + inner);
        }
        // The branches holding them have no task: resizing a branch later
        // would move its children.
        return subTopics(
            {topic("right", text("Right") + "<ap:Offset CX=\"40\" CY=\"10\"/>" + subTopics(right)),
             topic("left", text("Left") + "<ap:Offset CX=\"-40\" CY=\"-10\"/>" + subTopics(left))});
    };
    using Geometry = QMap<QString, QList<Rect>>;
    // Imports mapOf(inFile), then sets the values in given on every leaf, priority first, then
    // completion, then resources, and records the bounds of each branch's graphic, label, whole
    // branch and icon graphics.
    const auto importAndGive = [this, &mapOf](int inFile, int given) {
        const std::shared_ptr<TWMapsDoc> doc = freshDocument();
        TWMap &m = *doc->maps().first();
        EXPECT_TRUE(mmImpExpController::populateDadoZiz(
            m, mmImpExpController::sourceForData(mapWithTopic(mapOf(inFile)),
                                                 QStringLiteral("map.xml"))));
        Geometry all;
        QList<TWMapBranch *> open{m.root().get()};
        while (!open.isEmpty()) {
            TWMapBranch *b = open.takeLast();
            // Only leaves get values, matching mapOf, where only the kind topics carry a task.
            if (b->countOfChildren() == 0) {
                if (given & Priority)
                    b->setPriority(2);
                if (given & Completion)
                    b->setPercentageComplete(40);
                for (const QString name : {"Ann", "Bob", "Cy"}) {
                    if (!(given & Resources))
                        break;
                    // A new resource per leaf and name, registered at the end of the document's
                    // list and then allocated to the branch by its identifier.
                    auto resource = std::make_shared<TWResource>(name, b->undoManager());
                    doc->insertObjectInResourcesAtIndex(resource, int(doc->resources().size()));
                    b->insertObjectInResourcesAllocatedAtIndex(*resource->resourceIdentifier(),
                                                               int(b->resourcesAllocated().size()));
                }
            }
            QList<Rect> &rects = all[b->mmOid().value_or(QString())];
            rects << b->mainGraphic()->bounds() << b->enclosedTextArea()->bounds()
                  << b->branchBounds();
            for (const auto &record : b->otherEnclosedGraphics())
                rects << record->graphic()->bounds();
            for (const auto &child : b->children())
                open.append(child.get());
        }
        doc->detach();
        return all;
    };
    // Baseline without tasks, to show that the indicators change the layout.
    const Geometry without = importAndGive(0, 0);
    // Six mixes of the three parts; Priority with Resources alone is not among them.
    for (const int parts : {int(Priority), int(Completion), int(Resources), Priority | Completion,
                            Completion | Resources, Priority | Completion | Resources}) {
        SCOPED_TRACE(parts);
        const Geometry imported = importAndGive(parts, 0);
        const Geometry given = importAndGive(0, parts);
        // 3 + 2 * 6 = 15 keys: root, right, left and twelve leaves.
        ASSERT_EQ(imported.size(), 3 + 2 * kinds.size());
        EXPECT_EQ(imported, given);
        EXPECT_NE(imported, without); // the indicators took room
    }
}

// Every branch of a level, and every level a group answers for, takes the
// shape, corners and colours the nearest group at or below it gives, however
// many branches of the level come before it.
TEST_F(MindManagerImport, EveryBranchOfALevelTakesItsLevelsDefaults)
{
    // Groups exist for levels 0, 2 and 4 only. A branch at depth d, root 0, takes each value from
    // the nearest group with Level at or below d - 1: a and a1 use Level 0, a11 and a111 Level 2,
    // a1111 Level 4 for its shape. Level 2 gives no line colour, so the line still comes from
    // Level 0.
    const QString style = QStringLiteral(
        "<ap:StyleGroup>"
        "<ap:RootTopicDefaultsGroup><ap:DefaultColor FillColor=\"ff00ff00\"/>"
        "</ap:RootTopicDefaultsGroup>"
        "<ap:RootSubTopicDefaultsGroup Level=\"0\">"
        "<ap:DefaultColor FillColor=\"ffff0000\" LineColor=\"ff0000ff\"/>"
        "<ap:DefaultSubTopicShape SubTopicShape=\"urn:mindjet:RoundedRectangle\"/>"
        "</ap:RootSubTopicDefaultsGroup>"
        "<ap:RootSubTopicDefaultsGroup Level=\"2\"><ap:DefaultColor FillColor=\"ff00ffff\"/>"
        "<ap:DefaultSubTopicShape SubTopicShape=\"urn:mindjet:Hexagon\"/>"
        "</ap:RootSubTopicDefaultsGroup>"
        "<ap:RootSubTopicDefaultsGroup Level=\"4\">"
        "<ap:DefaultSubTopicShape SubTopicShape=\"urn:mindjet:Oval\"/>"
        "</ap:RootSubTopicDefaultsGroup></ap:StyleGroup>");
    // b1 has a line colour of its own; only its line differs, while its fill still comes from the
    // level.
    const QString ownLine = QStringLiteral("<ap:Color LineColor=\"ff123456\"/>");
    const QString deep = topic("a111", subTopics({topic("a1111"), topic("a1112")}));
    // The floating topic f and its child f1 count as levels 1 and 2, like sub-topics.
    ASSERT_TRUE(importTopic(
        subTopics({topic("a", subTopics({topic("a1", subTopics({topic("a11", subTopics({deep})),
                                                                topic("a12")})),
                                         topic("a2")})),
                   topic("b", subTopics({topic("b1", ownLine + subTopics({topic("b11")}))}))}) +
            "<ap:FloatingTopics>" + topic("f", subTopics({topic("f1")})) + "</ap:FloatingTopics>",
        style));
    const Color red = Color::colorWithCalibratedRed(1, 0, 0, 1);
    const Color cyan = Color::colorWithCalibratedRed(0, 1, 1, 1);
    const Color blue = Color::colorWithCalibratedRed(0, 0, 1, 1);
    // colorFromString returns an optional; the test expects a value here and dereferences it.
    const Color own = *mmConverter::colorFromString(QStringLiteral("ff123456"));
    // Oval at Level 4 gives TWCircle with corner mode 0; RoundedRectangle gives corner mode 1 and
    // Hexagon 3, both on TWRectangle.
    const struct
    {
        const char *oid;
        const char *shape;
        int corners;
        Color fill, line;
    } cases[] = {
        {"a", "TWRectangle", 1, red, blue},     {"b", "TWRectangle", 1, red, blue},
        {"f", "TWRectangle", 1, red, blue},     {"a1", "TWRectangle", 1, red, blue},
        {"a2", "TWRectangle", 1, red, blue},    {"f1", "TWRectangle", 1, red, blue},
        {"b1", "TWRectangle", 1, red, own},     {"a11", "TWRectangle", 3, cyan, blue},
        {"a12", "TWRectangle", 3, cyan, blue},  {"b11", "TWRectangle", 3, cyan, blue},
        {"a111", "TWRectangle", 3, cyan, blue}, {"a1111", "TWCircle", 0, cyan, blue},
        {"a1112", "TWCircle", 0, cyan, blue},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.oid);
        const TWGraphic &shape = *branch(c.oid).mainGraphic();
        // The class name is compared as text, so a different graphic class fails even with
        // matching colours.
        EXPECT_EQ(shape.className(), QLatin1String(c.shape));
        EXPECT_EQ(shape.cornerMode(), c.corners);
        EXPECT_EQ(shape.fillColor(), c.fill);
        EXPECT_EQ(shape.strokeColor(), c.line);
    }
}

// A map read on a thread of its own, its elements crossing over flattened
// or copied (long texts, CDATA and comments among them), becomes the
// document one thread reading it makes: notes, pictures, icons, tasks,
// links and the parts after the topics, over many batches of what is read.
TEST_F(MindManagerImport, ReadingOnAWorkerThreadMakesTheSameDocument)
{
    const QString png = pngBase64();
    QStringList many;
    // 150 topics, every seventh (i divisible by 7, 22 of them) with one sub-topic, give the worker
    // many batches to hand over.
    for (int i = 0; i < 150; ++i)
        many << topic(QStringLiteral("m%1").arg(i),
                      text(QStringLiteral("Many %1 &amp; more").arg(i)) +
                          "<ap:Color FillColor=\"ff102030\"/>" +
                          (i % 7 ? QString() : subTopics({topic(QStringLiteral("s%1").arg(i))})));
    // rich gathers content that must cross threads intact: a processing instruction, a note with
    // 800 repetitions of two words, CDATA and a comment, icons with custom image data, a picture,
    // a task, a link, an unknown element with a prefixed attribute, an offset and a second Text
    // element.
    const QString rich =
        "<?pi before?>" + text("Rich") +
        "<ap:NotesGroup><ap:NotesXhtmlData PreviewPlainText=\"n\"><html "
        "xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Note <b>bold</b></p><p>" +
        QStringLiteral("long words ").repeated(800) +
        "<![CDATA[x < y]]> after<!-- c --> end</p></body></html>"
        "</ap:NotesXhtmlData></ap:NotesGroup>"
        "<ap:IconsGroup><ap:Icons><ap:Icon xsi:type=\"ap:StockIcon\" "
        "IconType=\"urn:mindjet:Check\"/>"
        "<ap:Icon xsi:type=\"ap:CustomIcon\" IconSignature=\"s1\"/></ap:Icons>"
        "<ap:CustomIconImageData IconSignature=\"s1\" ImageType=\"urn:mindjet:PngImage\">"
        "<cor:Base64>" +
        png +
        "</cor:Base64></ap:CustomIconImageData></ap:IconsGroup>"
        "<ap:OneImage><ap:Image><ap:ImageData ImageType=\"urn:mindjet:PngImage\"><cor:Base64>" +
        png +
        "</cor:Base64></ap:ImageData></ap:Image></ap:OneImage>"
        "<ap:Task TaskPriority=\"urn:mindjet:Prio2\" TaskPercentage=\"25\" Resources=\"Ann\"/>"
        "<ap:Hyperlink Url=\"http://example.org/?a=1&amp;b=2\"/><x:Unknown x:a=\"1\"/>"
        "<ap:Offset CX=\"10\" CY=\"-5\"/><ap:Text PlainText=\"second text\"/>";
    const QString styleGroup = QStringLiteral(
        "<ap:StyleGroup><ap:RootTopicDefaultsGroup><ap:DefaultText PlainText=\"Central\">"
        "<ap:Font Name=\"DejaVu Sans\" Size=\"16\"/></ap:DefaultText></ap:RootTopicDefaultsGroup>"
        "<ap:RootSubTopicDefaultsGroup Level=\"0\"><ap:DefaultColor LineColor=\"ff404040\"/>"
        "</ap:RootSubTopicDefaultsGroup></ap:StyleGroup>");
    const QString relationship = QStringLiteral(
        "<ap:Relationships><ap:Relationship><ap:ConnectionGroup Index=\"0\"><ap:Connection>"
        "<ap:ObjectReference OIdRef=\"rich\"/></ap:Connection></ap:ConnectionGroup>"
        "<ap:ConnectionGroup Index=\"1\"><ap:Connection><ap:ObjectReference OIdRef=\"m3\"/>"
        "</ap:Connection></ap:ConnectionGroup></ap:Relationship></ap:Relationships>");
    // Forty topics, each redeclaring the namespace prefixes on itself.
    QStringList declaring;
    for (int i = 0; i < 40; ++i)
        declaring << QStringLiteral("<ap:Topic OId=\"d%1\"%2>%3</ap:Topic>")
                         .arg(i)
                         .arg(QLatin1String(MMTest::kNamespaces), rich);
    // Three maps: topics with a floating topic, style group and relationships after them; style
    // group and relationships before OneTopic with a second style group after; topics declaring
    // their own prefixes.
    const QByteArray maps[] = {
        mapWithTopic(text("Root") + subTopics(QStringList{topic("rich", rich)} + many) +
                         "<ap:FloatingTopics>" + topic("f", text("Floating")) +
                         "</ap:FloatingTopics>",
                     styleGroup + relationship),
        // The parts before the topics, a second style group passed over.
        mapXML(styleGroup + relationship + "<ap:OneTopic>" +
               topic("root", subTopics({topic("rich", rich), topic("m3")})) + "</ap:OneTopic>" +
               "<ap:StyleGroup><ap:RootTopicDefaultsGroup><ap:DefaultText PlainText=\"X\"/>"
               "</ap:RootTopicDefaultsGroup></ap:StyleGroup>"),
        // Prefixes declared on the topics, which are let go once read past:
        // the elements handed on keep their namespaces.
        mapWithTopic(text("Root") + subTopics(declaring)),
    };
    // Imports on the chosen road and returns the document's XML with fresh values removed, plus
    // the branch count.
    const auto imported = [this](const QByteArray &xml, bool worker) {
        const std::shared_ptr<TWMapsDoc> doc = freshDocument();
        MMMapSource source = mmImpExpController::sourceForData(xml, QStringLiteral("map.xml"));
        source.readsOnAWorkerThread = worker;
        EXPECT_TRUE(mmImpExpController::populateDadoZiz(*doc->maps().first(), source));
        // Identifiers, numbers and dates made afresh differ by nature.
        const QString contents = documentXMLWithoutFreshValues(*doc);
        const int branches = int(doc->maps().first()->allBranches().size());
        doc->detach();
        return std::pair{contents, branches};
    };
    for (const QByteArray &xml : maps) {
        const auto [alone, branches] = imported(xml, false);
        const auto [worker, workerBranches] = imported(xml, true);
        // At least three branches, so an import that made next to nothing cannot pass by matching
        // on both roads.
        EXPECT_GE(branches, 3);
        EXPECT_EQ(workerBranches, branches);
        EXPECT_EQ(worker, alone);
    }
    // No input here may raise an alert on either road.
    EXPECT_TRUE(alerts.alerts().isEmpty());
}

// Elements read on the worker are flattened straight from the parse, never
// made as nodes; read on one thread they are the parser's nodes. Values with
// references, prefixes declared or not, defaults a document type declares,
// and instructions inside them read the same either way.
TEST_F(MindManagerImport, ElementsFlattenedFromTheParseReadAsTheirNodes)
{
    // The internal subset declares two entities and a default PlainText for ap:Text. The character
    // reference in mark's value is replaced when declared, leaving &#38;, which becomes & when the
    // entity is used, so Hello &who; &mark; reads as Hello World &.
    const QString declared =
        QStringLiteral("<!DOCTYPE ap:Map [<!ENTITY who \"World\"><!ENTITY mark \"&#38;#38;\">"
                       "<!ATTLIST ap:Text PlainText CDATA \"declared default\">]>");
    // Inserts the declarations right after the first ?> in the text, expected to close the XML
    // declaration.
    const auto withType = [&declared](const QByteArray &xml) {
        QByteArray out = xml;
        out.insert(out.indexOf("?>") + 2, declared.toUtf8());
        return out;
    };
    // The child exercises an OId with entity and character references, xml:lang, an attribute with
    // prefix q, an empty attribute, a processing instruction inside Text, xsi:nil and references
    // inside Resources.
    const QString child = topic(
        "c &amp; &#100;",
        "<ap:Text xml:lang=\"en\" q:odd=\"1\" PlainText=\"child\" Empty=\"\"><?keep this?>"
        "<ap:Font Name=\"DejaVu Sans\" Size=\"12\" xsi:nil=\"true\"/></ap:Text>"
        "<ap:Task TaskPriority=\"urn:mindjet:Prio1\" Resources=\"Ann &amp; Bob; &#x263A;\"/>");
    // Rows: the XML, the expected root and child labels, and the child's identifier. The third row
    // shows a declared default is not used and text content inside ap:Text is not a label; the
    // last shows elements are matched by prefix, so ap:Text bound to another namespace is read,
    // y:Text is not, and the first of two Text elements gives the label.
    const struct
    {
        QByteArray xml;
        QString root;  // the root's label as read
        QString child; // the child's
        QString childOid;
    } cases[] = {
        {mapWithTopic(text("a &amp; b &#65;&#x263A; &lt;c&gt; &quot;d&quot;") + subTopics({child})),
         QStringLiteral("a & b A\u263A <c> \"d\""), QStringLiteral("child"), "c & d"},
        {withType(mapWithTopic(text("Hello &who; &mark;") + subTopics({child}))),
         QStringLiteral("Hello World &"), QStringLiteral("child"), "c & d"},
        // A default the declaration gives is not the element's own.
        {withType(mapWithTopic("<ap:Text/>" + subTopics({topic("c", "<ap:Text>&who;</ap:Text>")}))),
         QString(), QString(), "c"},
        // Elements are told apart by prefix, not by namespace.
        {mapWithTopic(
             "<ap:Text xmlns:ap=\"urn:other\" PlainText=\"elsewhere\"/>" + text("own") +
             subTopics({"<ap:Topic xmlns:y=\"urn:y\" OId=\"y\"><y:Text PlainText=\"no\"/>" +
                        text("named y") + "</ap:Topic>"})),
         QStringLiteral("elsewhere"), QStringLiteral("named y"), "y"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.xml.constData());
        QString made[2];
        for (const bool worker : {false, true}) {
            const std::shared_ptr<TWMapsDoc> doc = freshDocument();
            MMMapSource source =
                mmImpExpController::sourceForData(c.xml, QStringLiteral("map.xml"));
            source.readsOnAWorkerThread = worker;
            ASSERT_TRUE(mmImpExpController::populateDadoZiz(*doc->maps().first(), source));
            const TWMapBranch &root = *doc->maps().first()->root();
            EXPECT_EQ(root.enclosedTextArea()->text().string(), c.root) << worker;
            ASSERT_EQ(root.children().size(), 1);
            EXPECT_EQ(root.children().first()->enclosedTextArea()->text().string(), c.child)
                << worker;
            EXPECT_EQ(root.children().first()->mmOid(), c.childOid) << worker;
            // The XML per road, indexed by the bool as 0 or 1.
            made[worker] = documentXMLWithoutFreshValues(*doc);
            doc->detach();
        }
        EXPECT_EQ(made[1], made[0]);
    }
    EXPECT_TRUE(alerts.alerts().isEmpty());
}

// Each topic read keeps the identifier it was read with, or none, and moves
// the process's identifier counter on as a fresh object would, on either
// reading road, also when the file is refused after its topics.
TEST_F(MindManagerImport, TopicsKeepTheirIdentifiersAndMoveTheCounterOn)
{
    // One topic with an OId, one without, and a floating one.
    const QByteArray complete = mapWithTopic(
        subTopics({topic("a", text("A")), "<ap:Topic>" + text("none") + "</ap:Topic>"}) +
        "<ap:FloatingTopics>" + topic("f") + "</ap:FloatingTopics>");
    // Cut just before <ap:Color/>, this leaves root and a read and the file unterminated.
    const QByteArray two = mapWithTopic(subTopics({topic("a", text("A") + "<ap:Color/>")}));
    // Rows: the XML, expected success, counter increase and child identifiers. The counter rises
    // by one per topic read, root included: 1 for root alone, 4 for root, a, the unnamed topic and
    // f, and 2 for the cut file where root and a are read before the refusal. An empty OId stays
    // an empty string, distinct from nullopt.
    const struct
    {
        QByteArray xml;
        bool imported;
        quint32 topics;
        QList<std::optional<QString>> children;
    } cases[] = {
        {mapWithTopic(text("alone")), true, 1, {}},
        {complete, true, 4, {QStringLiteral("a"), std::nullopt, QStringLiteral("f")}},
        {two.left(two.indexOf("<ap:Color/>")), false, 2, {}},
        // Empty, escaped and wider than ASCII, read as the attribute's text.
        {mapWithTopic(
             subTopics({topic(""), topic("x&amp;y"), topic(QStringLiteral("\u00e9t\u00e9"))})),
         true,
         4,
         {QString(""), QStringLiteral("x&y"), QStringLiteral("\u00e9t\u00e9")}},
    };
    for (const auto &c : cases) {
        for (const bool worker : {false, true}) {
            SCOPED_TRACE(c.xml.constData());
            const std::shared_ptr<TWMapsDoc> doc = freshDocument();
            MMMapSource source =
                mmImpExpController::sourceForData(c.xml, QStringLiteral("map.xml"));
            source.readsOnAWorkerThread = worker;
            // Read just before the import; the unsigned difference must equal the topics read, so
            // nothing else in the import may move the counter.
            const quint32 before = corObject::identifierCounter();
            RecordingAlerts recorded;
            Alerts::Scope scope(&recorded);
            EXPECT_EQ(mmImpExpController::populateDadoZiz(*doc->maps().first(), source),
                      c.imported);
            EXPECT_EQ(corObject::identifierCounter() - before, c.topics);
            if (c.imported) {
                const TWMapBranch &root = *doc->maps().first()->root();
                EXPECT_EQ(root.mmOid(), QStringLiteral("root"));
                QList<std::optional<QString>> children;
                for (const auto &child : root.children())
                    children.append(child->mmOid());
                EXPECT_EQ(children, c.children);
            }
            doc->detach();
        }
    }
}

// A text longer than libxml2's limit on a text node refuses the file,
// wherever it is: in an element handed on as nodes, in one passed over
// unread, in one flattened. A text at the limit is read.
TEST_F(MindManagerImport, ATextPastTheParsersLimitIsRefusedWherever)
{
    // Mirrors libxml2's XML_MAX_TEXT_LENGTH, which the expected message prints: ten million bytes
    // are read, one more is refused.
    constexpr int Limit = 10'000'000;
    // Rows: ink data at and one past the limit, picture data and label text past it; the ink
    // element is otherwise passed over unread.
    const struct
    {
        const char *before;
        int length;
        const char *after;
        bool imported;
    } cases[] = {
        {"<ap:InkGroup><ap:InkData><cor:Base64>", Limit, "</cor:Base64></ap:InkData></ap:InkGroup>",
         true},
        {"<ap:InkGroup><ap:InkData><cor:Base64>", Limit + 1,
         "</cor:Base64></ap:InkData></ap:InkGroup>", false},
        {"<ap:OneImage><ap:Image><ap:ImageData ImageType=\"urn:mindjet:PngImage\"><cor:Base64>",
         Limit + 1, "</cor:Base64></ap:ImageData></ap:Image></ap:OneImage>", false},
        {"<ap:Text PlainText=\"t\">", Limit + 1, "</ap:Text>", false},
    };
    for (const auto &c : cases) {
        // %1 is replaced after the text is built, as bytes, by the run of A's; the sub-topic c
        // after it shows whether the rest of the file was read.
        const QByteArray xml = mapWithTopic(text("a") + QLatin1String(c.before) + "%1" +
                                            QLatin1String(c.after) + subTopics({topic("c")}))
                                   .replace("%1", QByteArray(c.length, 'A'));
        for (const bool worker : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.before << c.length << " " << worker);
            RecordingAlerts recorded;
            Alerts::Scope scope(&recorded);
            auto doc = TWMapsDoc::create();
            doc->addMap(TWMap::create(doc.get()), false);
            MMMapSource source = mmImpExpController::sourceForData(xml, "long.xml");
            source.readsOnAWorkerThread = worker;
            EXPECT_EQ(mmImpExpController::populateDadoZiz(*doc->maps().first(), source),
                      c.imported);
            // Two branches on success, root and c; on refusal only the fresh map's root.
            EXPECT_EQ(int(doc->maps().first()->allBranches().size()), c.imported ? 2 : 1);
            ASSERT_EQ(recorded.alerts().size(), c.imported ? 0 : 1);
            if (!c.imported)
                EXPECT_EQ(recorded.alerts().first().message,
                          QStringLiteral("Failed to load XML file: long.xml (a text is longer "
                                         "than %1 bytes)")
                              .arg(XML_MAX_TEXT_LENGTH));
            doc->detach();
        }
    }
}
