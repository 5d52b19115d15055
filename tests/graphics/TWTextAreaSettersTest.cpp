/*
 * Tests the setters of a branch's label (its enclosed text area) and of free text areas linked to
 * a branch. Each public operation must record one named undo step and undo to the earlier text and
 * geometry. Font steps are refused if any run would drop below one point, and a font change refits
 * the label and its shape according to text position and connection side. Alignment covers every
 * paragraph without ending an edit, and whole-text attributes replace all but link attributes.
 * Each test starts from the fixture's `labelled` branch, acts, closes the undo group and then
 * checks names, step counts and bounds.
 */
#include "BranchTestSupport.h"
#include "graphics/TWRectangle.h"
#include "support/ParagraphStyle.h"

#include <functional>
#include <libxml/tree.h>

using namespace BranchTest;

namespace {

// One font family for every text built here, so measured label sizes all come from the same font.
const QString fontName = QStringLiteral("DejaVuSans");

// The whole string carries a single font attribute at `size` points, so two texts built with the
// same arguments compare equal.
AttributedString textIn(const QString &string, double size)
{
    return AttributedString(string,
                            {{NSFontAttributeName, QVariant::fromValue(Font(fontName, size))}});
}

class TWTextAreaSettersTest : public BranchFixture
{
protected:
    // A rectangle branch right of the root with its label placed by
    // `position` and fitted to a 12-point text.
    std::shared_ptr<TWMapBranch> labelled(int position, int connectionSide = 1)
    {
        // The shape spans y 100 to 140, with its midline at 120; the label placement below is
        // worked out from these edges.
        auto b = TWMapBranch::createWithGraphic(
            TWGraphic::make<TWRectangle>(Rect(500, 100, 200, 40)), root.get(), map.get());
        b->connectionGraphic()->setConnectionToParentSide(connectionSide);
        b->setTextRelativePosition(position);
        const auto &label = b->enclosedTextArea();
        label->setText(textIn("Label", 12));
        const Size size = label->requiredSizeForWidth(b->textMaxWidth());
        // Top (1) sits 3 below the top edge (103), bottom (3) ends 3 above the bottom edge (137
        // minus height), and any other position is centred on 120. For example, a height of 14
        // gives y 113 when centred.
        const float y =
            position == 1 ? 103 : (position == 3 ? 137 - size.height : 120 - size.height / 2);
        // x 503 insets the label by 3; the shape below is made 6 wider than the label, so there is
        // a 3 margin on each side.
        label->setBounds(Rect(503, y, size.width, size.height));
        b->mainGraphic()->setBounds(Rect(500, 100, size.width + 6, 40));
        settle();
        return b;
    }
    // Pairs the shape bounds with the label bounds so one comparison covers both after an
    // operation or undo.
    static std::pair<Rect, Rect> geometry(const TWMapBranch &b)
    {
        return {b.mainGraphic()->bounds(), b.enclosedTextArea()->bounds()};
    }
};

// Each case gets a fresh branch, so earlier cases cannot leak into it. Two different text methods
// share "Edit text" and two font methods share "Set Font", so the name belongs to the kind of
// change, not to the method.
TEST_F(TWTextAreaSettersTest, EachOperationIsOneNamedStepThatUndoesExactly)
{
    using Op = std::function<void(TWTextArea &)>;
    const Color red = Color::colorWithCalibratedRed(1, 0, 0, 1);
    struct Case
    {
        const char *name;
        Op op;
    } cases[] = {
        {"Edit text",
         [](TWTextArea &t) {
             // insetBy with negative values grows the rect by 10 on each side horizontally and 2
             // vertically, so the undo must also bring the bounds back.
             t.publicSetText(textIn("Longer label", 12), t.bounds().insetBy(-10, -2));
         }},
        {"Edit text", [](TWTextArea &t) { t.publicSetTextAndResize(textIn("Two\nlines", 12)); }},
        {"Change text color", [red](TWTextArea &t) { t.publicSetForegroundColor(red); }},
        {"Align Left", [](TWTextArea &t) { t.publicAlignText(0); }},
        {"Align Right", [](TWTextArea &t) { t.publicAlignText(1); }},
        {"Center", [](TWTextArea &t) { t.publicAlignText(2); }},
        {"Set Font", [](TWTextArea &t) { t.publicSetFont(Font(fontName, 30)); }},
        {"Set Font", [](TWTextArea &t) { EXPECT_TRUE(t.publicChangeFontSizeBy(6)); }},
    };
    for (const Case &c : cases) {
        auto b = labelled(2);
        const auto before = geometry(*b);
        const AttributedString text = b->enclosedTextArea()->text();
        c.op(*b->enclosedTextArea());
        // The group is closed before reading the action name, so the step just made is the one
        // that carries it.
        undo->closeEventGroup();
        EXPECT_EQ(undo->undoActionName(), c.name);
        // This proves the operation changed the text (attributes count too), so the restore check
        // after undo cannot pass trivially.
        EXPECT_NE(b->enclosedTextArea()->text(), text) << c.name;
        undo->undo();
        EXPECT_EQ(b->enclosedTextArea()->text(), text) << c.name;
        // Geometry covers the shape as well as the label, so any refit the operation caused must
        // also be undone.
        EXPECT_EQ(geometry(*b), before) << c.name;
        // The branch is removed and settled so that the next case's branch is laid out alone.
        b->remove();
        settle();
    }
}

TEST_F(TWTextAreaSettersTest, FontStepsBelowOnePointAreRefused)
{
    auto b = labelled(2);
    const auto &label = b->enclosedTextArea();
    AttributedString mixed = textIn("big small", 12);
    // The range {4, 5} covers "small", which gets 1.5 points while "big " stays at 12; a -1 step
    // would leave 0.5.
    mixed.addAttribute(NSFontAttributeName, QVariant::fromValue(Font(fontName, 1.5)), {4, 5});
    label->setText(mixed);
    settle();
    // The count is taken after settling, so only the refused change could add a step.
    const int steps = undo->undoStepCount();

    // One run would fall below 1 point: nothing changes, nothing is named.
    EXPECT_FALSE(label->publicChangeFontSizeBy(-1));
    undo->closeEventGroup();
    EXPECT_EQ(label->text(), mixed);
    EXPECT_EQ(undo->undoStepCount(), steps);

    // A +1 step moves every run: 12 becomes 13 and 1.5 becomes 2.5. Index 5 lies inside the small
    // run.
    EXPECT_TRUE(label->publicChangeFontSizeBy(1));
    EXPECT_EQ(label->text().attribute(NSFontAttributeName, 0).value<Font>().pointSize(), 13);
    EXPECT_EQ(label->text().attribute(NSFontAttributeName, 5).value<Font>().pointSize(), 2.5);

    // A 1-point font cannot get smaller.
    label->setText(textIn("tiny", 1));
    // 1 - 1 = 0 is below one point, so the change is refused and the text stays equal to a fresh
    // 1-point text.
    EXPECT_FALSE(label->publicChangeFontSizeBy(-1));
    EXPECT_EQ(label->text(), textIn("tiny", 1));

    // Free text areas have no font steps and ignore fonts, but the font
    // operation still names its step.
    auto note = TWGraphic::make<TWTextArea>(Rect(0, 0, 80, 20));
    b->insertObjectInLinkedGraphicsAtIndex(note, 0);
    note->setBranch(b.get());
    note->setText(textIn("note", 12));
    // The non-public form reports false for a free area, showing that it has no font steps.
    EXPECT_FALSE(note->changeFontSizeBy(2));
    note->publicSetFont(Font(fontName, 20));
    // Neither a font nor std::nullopt changes the note's text, yet the undo name is still set
    // below.
    note->publicSetFont(std::nullopt);
    EXPECT_EQ(note->text(), textIn("note", 12));
    undo->closeEventGroup();
    EXPECT_EQ(undo->undoActionName(), "Set Font");
}

// The cases cover three text positions on connection side 1, plus a centred label on side 3.
TEST_F(TWTextAreaSettersTest, AFontChangeRefitsTheLabelByPositionAndSide)
{
    struct Case
    {
        const char *what;
        int position;
        int connectionSide;
    } cases[] = {{"top", 1, 1}, {"centre", 2, 1}, {"bottom", 3, 1}, {"growing left", 2, 3}};
    for (const Case &c : cases) {
        auto b = labelled(c.position, c.connectionSide);
        const auto [shape, label] = geometry(*b);
        b->enclosedTextArea()->publicSetFont(Font(fontName, 24));
        const auto [newShape, newLabel] = geometry(*b);
        // Going from 12 to 24 points must make the label more than 8 taller, or the checks below
        // would prove little.
        const float grow = newLabel.height() - label.height();
        ASSERT_GT(grow, 8.0f) << c.what;
        // The shape grows upward by the label's growth, its bottom kept.
        EXPECT_EQ(newShape.maxY(), shape.maxY()) << c.what;
        // The shape top moves up by exactly the label's growth, so the shape grows by the same
        // amount while its bottom stays put.
        EXPECT_FLOAT_EQ(newShape.y(), shape.y() - grow) << c.what;
        switch (c.position) {
        case 1:
            EXPECT_FLOAT_EQ(newLabel.y(), newShape.y() + 3) << c.what;
            break;
        case 2:
            EXPECT_FLOAT_EQ(newLabel.midY(), newShape.midY()) << c.what;
            break;
        case 3:
            // Moved once: 3 above the bottom edge that stayed.
            EXPECT_FLOAT_EQ(newLabel.maxY(), shape.maxY() - 3) << c.what;
            break;
        }
        // On side 3 the right edge is fixed and the label widens to the left; on other sides the
        // left edge at 503 stays.
        if (c.connectionSide == 3)
            EXPECT_FLOAT_EQ(newLabel.maxX(), label.maxX()) << c.what;
        else
            EXPECT_FLOAT_EQ(newLabel.x(), label.x()) << c.what;
        b->remove();
        settle();
    }
}

TEST_F(TWTextAreaSettersTest, AlignmentCoversEveryParagraphAndKeepsTheEdit)
{
    auto b = labelled(2);
    const auto &label = b->enclosedTextArea();
    AttributedString two = textIn("first\nsecond", 12);
    ParagraphStyle centred;
    centred.alignment = CenterTextAlignment;
    // The range {6, 6} is "second" (after "first\n"), so the two paragraphs begin with different
    // alignments.
    two.addAttribute(NSParagraphStyleAttributeName, QVariant::fromValue(centred), {6, 6});
    label->setText(two);
    // The edit is open, so the test can check that aligning ends it and reopens it.
    label->setIsEditing(true);
    settle();

    Recorder recorder({TWTextArea::TextAreaEditingStateChangedNotification,
                       TWMapBranch::RedrawInRectNotification});
    label->publicAlignText(1);
    EXPECT_TRUE(label->isEditing());
    // The edit is ended to take in typed text, the area is redrawn, and then the edit is opened
    // again, in that order.
    EXPECT_EQ(recorder.names(),
              QStringList({"TextAreaEditingStateChangedNotification", "RedrawInRectNotification",
                           "TextAreaEditingStateChangedNotification"}));
    // Index 0 is in "first" and 8 is in "second"; both must now be right-aligned, whatever
    // alignment they had before.
    for (qsizetype i : {0, 8})
        EXPECT_EQ(label->text()
                      .attribute(NSParagraphStyleAttributeName, i)
                      .value<ParagraphStyle>()
                      .alignment,
                  RightTextAlignment);
    undo->closeEventGroup();
    EXPECT_EQ(undo->undoActionName(), "Align Right");
    undo->undo();
    // Full equality with `two` shows that the undo restored the mixed per-paragraph alignment
    // exactly.
    EXPECT_EQ(label->text(), two);

    // An empty text: no step and nothing redrawn; the edit, ended to take in
    // what was typed, is open again.
    label->setText(AttributedString());
    settle();
    const int steps = undo->undoStepCount();
    recorder.clear();
    label->publicAlignText(2);
    undo->closeEventGroup();
    EXPECT_EQ(undo->undoStepCount(), steps);
    EXPECT_TRUE(label->isEditing());
    // Only the redraw is checked as absent, because the editing-state notifications still fire
    // when the edit is reopened.
    EXPECT_FALSE(recorder.names().contains("RedrawInRectNotification"));
}

TEST_F(TWTextAreaSettersTest, AttributesOnAFreeTextNeitherResizeNorName)
{
    auto b = labelled(2);
    auto note = TWGraphic::make<TWTextArea>(Rect(0, 0, 80, 20));
    b->insertObjectInLinkedGraphicsAtIndex(note, 0);
    note->setBranch(b.get());
    note->setText(textIn("note", 12));
    settle();
    const TextAttributes big{{NSFontAttributeName, QVariant::fromValue(Font(fontName, 40))}};
    // On a free area the attributes reach the text, but its bounds stay 80 by 20 and no step name
    // is set.
    note->setStringAttributes(big);
    undo->closeEventGroup();
    EXPECT_EQ(note->text(), AttributedString("note", big));
    EXPECT_EQ(note->bounds(), Rect(0, 0, 80, 20));
    // An empty action name means no named step was recorded.
    EXPECT_EQ(undo->undoActionName(), QString());

    // The label takes them and is refitted.
    const float height = b->enclosedTextArea()->bounds().height();
    b->enclosedTextArea()->setStringAttributes(big);
    // At 40 points the refitted label must be more than 20 taller than at 12.
    EXPECT_GT(b->enclosedTextArea()->bounds().height(), height + 20);
}

// New attributes for the whole text replace what each part had, a colour
// included; a link keeps its address and its own colour and underline.
TEST_F(TWTextAreaSettersTest, NewAttributesReplaceAllButWhatMakesALink)
{
    auto b = labelled(2);
    const QVariant red = QVariant::fromValue(Color::colorWithCalibratedRed(1, 0, 0, 1));
    const QVariant blue = QVariant::fromValue(Color::colorWithCalibratedRed(0, 0, 1, 1));
    const QVariant green = QVariant::fromValue(Color::colorWithCalibratedRed(0, 1, 0, 1));
    AttributedString text = textIn("plain link", 12);
    // {0, 6} is "plain " in red, and {6, 4} is "link" with its address, blue colour and underline.
    text.addAttribute(NSForegroundColorAttributeName, red, {0, 6});
    text.addAttributes({{NSLinkAttributeName, QStringLiteral("https://example.org/")},
                        {NSForegroundColorAttributeName, blue},
                        {NSUnderlineStyleAttributeName, 1}},
                       {6, 4});
    b->enclosedTextArea()->setText(text);
    const Font font(fontName, 20);
    b->enclosedTextArea()->setStringAttributes(
        {{NSFontAttributeName, QVariant::fromValue(font)}, {NSForegroundColorAttributeName, green}});
    const AttributedString &now = b->enclosedTextArea()->text();
    // Index 2 falls in the plain part and index 8 in the link part.
    const TextAttributes plain = now.attributesAtIndex(2);
    EXPECT_EQ(plain.value(NSForegroundColorAttributeName), green);
    EXPECT_FALSE(plain.contains(NSLinkAttributeName));
    const TextAttributes link = now.attributesAtIndex(8);
    EXPECT_EQ(link.value(NSLinkAttributeName), QStringLiteral("https://example.org/"));
    EXPECT_EQ(link.value(NSForegroundColorAttributeName), blue);
    EXPECT_EQ(link.value(NSUnderlineStyleAttributeName), 1);
    // The new font reaches both parts, even though the link kept its own colour and underline.
    for (const TextAttributes &part : {plain, link})
        EXPECT_EQ(part.value(NSFontAttributeName).value<Font>(), font);
}

TEST_F(TWTextAreaSettersTest, ALabelReadWithAWindowsFontIsRefittedAfterLoading)
{
    map->setLayoutServices(std::make_shared<TWMapLayoutServices>());
    auto a = labelled(2);
    // A 300 by 80 shape at y 100 has its midline at 140, so both expected rects are centred on
    // 140.
    a->mainGraphic()->setBounds(Rect(500, 100, 300, 80));
    AttributedString windows("Windows label");
    // The range {0, 13} covers all 13 characters of "Windows label".
    windows.addAttribute(TWWinFontAttributeName,
                         QVariant::fromValue(TWWinFont("DejaVuSans", 9, false, false)), {0, 13});
    auto stored = TWGraphic::make<TWTextArea>(Rect(0, 0, 40, 20));
    stored->setText(windows);

    // Round trip: the stored area is written into the root "graphic" node of a new document, then
    // read back as a graphic for branch `a`.
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr container = xmlNewNode(nullptr, BAD_CAST "graphic");
    xmlDocSetRootElement(doc, container);
    stored->addXmlDataToNode(container);
    auto read = std::dynamic_pointer_cast<TWTextArea>(
        TWGraphic::graphicWithXMLNode(container, doc, a.get()));
    xmlFreeDoc(doc);
    ASSERT_TRUE(read);
    a->setEnclosedTextArea(read);
    // Installing the read label flags the branch for a natural-size refit, and the refit itself
    // waits for processFlags.
    ASSERT_TRUE(a->needsMakeNaturalSize());

    document->processFlags();
    EXPECT_FALSE(a->needsMakeNaturalSize());
    const Size text = read->requiredSizeForWidth(a->textMaxWidth());
    // The shape is the text size plus 6 and is centred on 140, and the label is inset 3 at x 503.
    // For example, a text height of 14 gives a shape at y 130, 20 high, and a label at y 133.
    EXPECT_EQ(a->mainGraphic()->bounds(),
              Rect(500, 140 - (text.height + 6) / 2, text.width + 6, text.height + 6));
    EXPECT_EQ(read->bounds(), Rect(503, 140 - text.height / 2, text.width, text.height));
}

} // namespace
