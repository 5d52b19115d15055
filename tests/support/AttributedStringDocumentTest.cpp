/*
 * Tests conversion between AttributedString and QTextDocument in both directions: setDocumentText
 * fills a document from attributed text, attributedString reads it back, insert places attributed
 * text at a cursor, attributes maps a Qt character format, and attributedStringFromHTML parses
 * HTML through Qt. The cases check round trips of text and separators, how fonts, colours,
 * paragraph styles and attachments appear as Qt formats and image resources, and that edits made
 * with Qt's own cursor calls come back as attribute changes. Several expectations depend on
 * installed fonts: face names are resolved to installed families, except where a missing font only
 * changes size.
 */
#include "support/AttributedStringDocument.h"

#include "support/Color.h"
#include "support/Font.h"
#include "support/FontRegistry.h"
#include "support/ParagraphStyle.h"
#include "support/TextAttachment.h"

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>
#include <gtest/gtest.h>

namespace ASD = AttributedStringDocument;

namespace {

// A one-entry attribute map holding only a font, which most cases use to set a whole run.
TextAttributes fontAttributes(const QString &name, double size)
{
    return {{NSFontAttributeName, QVariant::fromValue(Font(name, size))}};
}

// Encodes a solid red w-by-h image as PNG bytes, so an attachment carries a file whose decoded
// size and colour can be checked in the document.
QByteArray pngOfSize(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A label as documents hold it: two fonts (one not installed here), an exact
// colour, a centred paragraph, a picture and the named marker image.
AttributedString richText()
{
    // Indexes used below: "Big" is 0 to 2, "idea" 4 to 7, the \r at 8, the second paragraph "next…
    // line\n" 9 to 19 with its picture at 13, and the marker at 24, the last of 25 characters.
    AttributedString text(QStringLiteral("Big idea\rnext\uFFFC line\n\nend\uFFFC"));
    text.setAttributes(fontAttributes("Helvetica-Bold", 18), {0, 3});
    // The rest of the text takes a font that is not installed, which the round trip must keep by
    // name.
    text.setAttributes(fontAttributes("NoSuchFont-Oblique", 11.5), {3, text.length() - 3});
    text.addAttribute(NSForegroundColorAttributeName,
                      QVariant::fromValue(Color::colorWithCalibratedRed(0.1234567, 0.5, 0.9, 0.75)),
                      {4, 4});
    ParagraphStyle centred;
    centred.alignment = CenterTextAlignment;
    centred.paragraphSpacing = 6;
    // The range 9 to 19 covers the second paragraph together with its \n terminator.
    text.addAttribute(NSParagraphStyleAttributeName, QVariant::fromValue(centred), {9, 11});
    TextAttachment picture(TextAttachment::FileWrapper::regularFile(pngOfSize(7, 5)));
    text.addAttribute(NSAttachmentAttributeName, QVariant::fromValue(picture), {13, 1});
    // An empty attachment plus an image name is the marker form; the document shows it under that
    // name.
    text.addAttribute(NSAttachmentAttributeName, QVariant::fromValue(TextAttachment()),
                      {text.length() - 1, 1});
    text.addAttribute(ASD::AttachmentImageNameAttributeName, QStringLiteral("zapMarker"),
                      {text.length() - 1, 1});
    return text;
}

} // namespace

TEST(AttributedStringDocument, TextRoundTripsWithItsAttributesAndSeparators)
{
    // Covers the empty text, a lone separator and each of \r\n, U+2029 and U+2028, which must all
    // come back exactly as written.
    const AttributedString cases[] = {
        AttributedString(),
        AttributedString(QStringLiteral("plain")),
        AttributedString(QStringLiteral("\n")),
        AttributedString(QStringLiteral("a\r\nb\u2029c\u2028d"), fontAttributes("Courier", 9)),
        richText(),
    };
    for (const AttributedString &text : cases) {
        QTextDocument document;
        ASD::setDocumentText(document, text);
        EXPECT_EQ(ASD::attributedString(document), text) << text.string().toStdString();
        // Positions in the document are indexes of the text.
        EXPECT_EQ(document.characterCount() - 1, text.length());
    }
}

TEST(AttributedStringDocument, DocumentShowsFontsColoursParagraphsAndPictures)
{
    QTextDocument document;
    ASD::setDocumentText(document, richText());
    QTextCursor cursor(&document);
    cursor.setPosition(1);
    // charFormat at a position is the format of the character before it, so position 1 reads "B"
    // in the bold 18-point font.
    EXPECT_TRUE(cursor.charFormat().font().bold());
    EXPECT_EQ(cursor.charFormat().font().pointSizeF(), 18);
    cursor.setPosition(6);
    // Position 6 reads "d" of "idea": alpha 0.75 × 255 = 191.25 → 191 and blue 0.9 × 255 = 229.5 →
    // 230.
    EXPECT_EQ(cursor.charFormat().foreground().color().alpha(), 191);
    EXPECT_EQ(cursor.charFormat().foreground().color().blue(), 230);

    // The \r at index 8 ends the first block, so block 1 is the centred paragraph, and its
    // paragraphSpacing of 6 shows as the block's bottom margin.
    const QTextBlock second = document.findBlockByNumber(1);
    EXPECT_EQ(second.text(), QStringLiteral("next\uFFFC line"));
    EXPECT_EQ(second.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(second.blockFormat().bottomMargin(), 6);
    // A paragraph with no style reads as left aligned.
    EXPECT_EQ(document.findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);

    // Position 14 reads the picture at index 13; its image format carries the PNG's 7×5 size, and
    // its name finds the decoded image among the document's resources.
    cursor.setPosition(14);
    ASSERT_TRUE(cursor.charFormat().isImageFormat());
    const QTextImageFormat picture = cursor.charFormat().toImageFormat();
    EXPECT_EQ(picture.width(), 7);
    EXPECT_EQ(picture.height(), 5);
    EXPECT_EQ(document.resource(QTextDocument::ImageResource, QUrl(picture.name()))
                  .value<QImage>()
                  .pixelColor(0, 0),
              QColor(Qt::red));

    // The end position reads the marker at index 24, whose format takes the image name attribute
    // and whose image the document holds as a resource.
    cursor.movePosition(QTextCursor::End);
    const QTextImageFormat marker = cursor.charFormat().toImageFormat();
    EXPECT_EQ(marker.name(), "zapMarker");
    EXPECT_FALSE(document.resource(QTextDocument::ImageResource, QUrl("zapMarker"))
                     .value<QImage>()
                     .isNull());
}

TEST(AttributedStringDocument, TypedAndInsertedTextTakesNeighbouringAttributes)
{
    QTextDocument document;
    const AttributedString label(QStringLiteral("ab"), fontAttributes("Helvetica", 14));
    ASD::setDocumentText(document, label);
    QTextCursor cursor(&document);
    cursor.movePosition(QTextCursor::End);
    // Text typed after the last character takes that character's font, and a new block adds a \n
    // in the same font.
    cursor.insertText("c"); // as the editor types
    cursor.insertBlock();
    cursor.insertText("d");
    EXPECT_EQ(ASD::attributedString(document),
              AttributedString(QStringLiteral("abc\nd"), fontAttributes("Helvetica", 14)));

    // A piece replaces the selection, keeping its own attributes.
    cursor.setPosition(1);
    // With "bc" selected, the piece's own font covers "X\nY" at 1 to 3, while the following "\nd"
    // keeps the surrounding font.
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    ASD::insert(cursor, AttributedString(QStringLiteral("X\nY"), fontAttributes("Courier", 9)));
    AttributedString expected(QStringLiteral("aX\nY\nd"), fontAttributes("Helvetica", 14));
    expected.setAttributes(fontAttributes("Courier", 9), {1, 3});
    EXPECT_EQ(ASD::attributedString(document), expected);
    // The cursor ends just after the piece: 1 + 3 = 4.
    EXPECT_EQ(cursor.position(), 4);
    // The two-number form reads from start to end, the end excluded.
    EXPECT_EQ(ASD::attributedString(document, 1, 4).string(), QStringLiteral("X\nY"));
    // Bounds outside the text are clamped, giving the whole text.
    EXPECT_EQ(ASD::attributedString(document, -5, 99), expected);
}

TEST(AttributedStringDocument, FormatsQtMadeMapToInstalledFontsAndColours)
{
    QTextCharFormat format;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(13);
    font.setBold(true);
    format.setFont(font);
    format.setForeground(QColor(255, 0, 0));
    format.setFontUnderline(true);
    // A format built only in Qt's terms still maps family and weight to the installed face's name,
    // and underline to style 1.
    const TextAttributes attrs = ASD::attributes(format);
    EXPECT_EQ(attrs.value(NSFontAttributeName).value<Font>(), Font("DejaVuSans-Bold", 13));
    EXPECT_EQ(attrs.value(NSForegroundColorAttributeName).value<Color>().toQColor(),
              QColor(Qt::red));
    EXPECT_EQ(attrs.value(NSUnderlineStyleAttributeName).toInt(), 1);
}

// A change made in Qt's terms to text made from attributes (a merged
// format, an aligned block) is read back as that change alone: fonts keep
// their names where only the size changes, the other attributes stay.
TEST(AttributedStringDocument, ChangesMadeInQtTermsAreReadBackIntoTheAttributes)
{
    // Every case except the two on a missing font starts from this font and colour.
    TextAttributes base = fontAttributes("DejaVuSans", 14);
    base.insert(NSForegroundColorAttributeName, QVariant::fromValue(Color::blackColor()));
    // Copies base with one key replaced, giving the expected attributes of the changed word.
    const auto with = [&base](const QString &key, const QVariant &value) {
        TextAttributes attributes = base;
        attributes.insert(key, value);
        return attributes;
    };
    ParagraphStyle centred;
    centred.alignment = CenterTextAlignment;
    // For a font that is not installed, a size-only change keeps the name, while bold resolves to
    // the bold face of the family Qt substitutes. Taking underline off removes the attribute
    // rather than storing 0.
    const struct
    {
        const char *name;
        TextAttributes before;
        // Each merge edits an empty format, so mergeCharFormat changes only the properties that
        // case sets.
        std::function<void(QTextCharFormat &)> merge;
        TextAttributes after;
    } cases[] = {
        {"bold", base, [](QTextCharFormat &f) { f.setFontWeight(QFont::Bold); },
         with(NSFontAttributeName, QVariant::fromValue(Font("DejaVuSans-Bold", 14)))},
        {"italic", base, [](QTextCharFormat &f) { f.setFontItalic(true); },
         with(NSFontAttributeName, QVariant::fromValue(Font("DejaVuSans-Oblique", 14)))},
        {"size of a font missing here keeps its name", fontAttributes("Helvetica", 12),
         [](QTextCharFormat &f) { f.setFontPointSize(20); }, fontAttributes("Helvetica", 20)},
        {"bold of a font missing here takes its stand-in's face", fontAttributes("Helvetica", 12),
         [](QTextCharFormat &f) { f.setFontWeight(QFont::Bold); },
         fontAttributes("LiberationSans-Bold", 12)},
        {"family", base,
         [](QTextCharFormat &f) { f.setFontFamilies({QStringLiteral("DejaVu Serif")}); },
         with(NSFontAttributeName, QVariant::fromValue(Font("DejaVuSerif", 14)))},
        {"underline", base, [](QTextCharFormat &f) { f.setFontUnderline(true); },
         with(NSUnderlineStyleAttributeName, 1)},
        {"strike-out", base, [](QTextCharFormat &f) { f.setFontStrikeOut(true); },
         with(NSStrikethroughStyleAttributeName, 1)},
        {"colour", base, [](QTextCharFormat &f) { f.setForeground(QColor(Qt::red)); },
         with(NSForegroundColorAttributeName, QVariant::fromValue(Color::fromQColor(Qt::red)))},
        {"link", base,
         [](QTextCharFormat &f) {
             f.setAnchor(true);
             f.setAnchorHref(QStringLiteral("https://example.org/"));
         },
         with(NSLinkAttributeName, QUrl(QStringLiteral("https://example.org/")))},
        {"underline taken off", with(NSUnderlineStyleAttributeName, 1),
         [](QTextCharFormat &f) { f.setFontUnderline(false); }, base},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument document;
        AttributedString text(QStringLiteral("one two"), c.before);
        ASD::setDocumentText(document, text);
        QTextCursor cursor(&document);
        cursor.setPosition(4);
        cursor.setPosition(7, QTextCursor::KeepAnchor);
        QTextCharFormat change;
        c.merge(change);
        cursor.mergeCharFormat(change);
        // Only "two" (4 to 7) is merged, so the expected text is the original with c.after on that
        // range and "one " unchanged.
        text.setAttributes(c.after, {4, 3});
        EXPECT_EQ(ASD::attributedString(document), text);
    }

    // A block aligned by the editor gives its paragraphs that alignment.
    QTextDocument document;
    ASD::setDocumentText(document, AttributedString(QStringLiteral("a\nb"), base));
    // Only block 1, "b", is aligned; the style range {2, 1} is that last paragraph, which has no
    // terminator.
    QTextCursor cursor(document.findBlockByNumber(1));
    QTextBlockFormat aligned;
    aligned.setAlignment(Qt::AlignHCenter);
    cursor.mergeBlockFormat(aligned);
    AttributedString expected(QStringLiteral("a\nb"), base);
    expected.addAttribute(NSParagraphStyleAttributeName, QVariant::fromValue(centred), {2, 1});
    EXPECT_EQ(ASD::attributedString(document), expected);
}

// HTML from a browser keeps its styles: traits in the face of the family
// Qt drew (also for its generic default), links, alignment and list items.
TEST(AttributedStringDocument, HTMLKeepsTraitsLinksAlignmentAndListItems)
{
    // "Sans Serif" is a generic family rather than an installed face, so the result must name the
    // installed family Qt resolves it to.
    QFont sans(QStringLiteral("Sans Serif"));
    sans.setPointSizeF(11);
    const AttributedString text = ASD::attributedStringFromHTML(
        QStringLiteral("<p align=center>a <b>bold</b> <i>slant</i> "
                       "<a href='https://example.org/'>link</a></p><ul><li>item</li></ul>"),
        sans);
    // The list item becomes a \n, a tab, a bullet and a tab before its text, so the bullet sits at
    // 19 and "item" starts at 21.
    ASSERT_EQ(text.string(), QStringLiteral("a bold slant link\n\t\u2022\titem"));
    const auto fontAt = [&text](qsizetype index) {
        return text.attribute(NSFontAttributeName, index).value<Font>();
    };
    // The generic family is the installed one Qt draws it with.
    const QString family = fontAt(0).familyName();
    EXPECT_FALSE(family.isEmpty()) << fontAt(0).fontName().toStdString();
    EXPECT_EQ(fontAt(0).pointSize(), 11);
    // Positions 0 "a", 2 "bold", 7 "slant" and 19 the bullet must share one family and differ only
    // in the bold and italic traits the registry reports for each face name.
    const struct
    {
        qsizetype at;
        bool bold, italic;
    } traits[] = {{0, false, false}, {2, true, false}, {7, false, true}, {19, false, false}};
    for (const auto &t : traits) {
        SCOPED_TRACE(t.at);
        const Font font = fontAt(t.at);
        EXPECT_EQ(font.familyName(), family);
        const FontRegistry::Traits has = FontRegistry::shared().traits(font.fontName());
        EXPECT_EQ(bool(has & FontRegistry::BoldTrait), t.bold) << font.fontName().toStdString();
        EXPECT_EQ(bool(has & FontRegistry::ItalicTrait), t.italic) << font.fontName().toStdString();
    }
    // Index 13 is the "l" of "link"; the space before it at 12 carries no link.
    EXPECT_EQ(text.attribute(NSLinkAttributeName, 13).value<QUrl>(),
              QUrl(QStringLiteral("https://example.org/")));
    EXPECT_FALSE(text.attribute(NSLinkAttributeName, 12).isValid());
    // The centred paragraph passes its style to its text, while the list item at 19 carries no
    // paragraph style.
    EXPECT_EQ(text.attribute(NSParagraphStyleAttributeName, 0).value<ParagraphStyle>().alignment,
              CenterTextAlignment);
    EXPECT_FALSE(text.attribute(NSParagraphStyleAttributeName, 19).isValid());
}
