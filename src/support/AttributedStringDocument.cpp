/*
 * Converts between attributed strings (text whose runs carry attribute dictionaries) and Qt text
 * documents, in both directions. Writing splits the string at paragraph separators into blocks and
 * turns each run into a character format, or into an image format for attachment characters, whose
 * picture becomes a document resource. Every format made this way keeps the attributes and
 * paragraph style it came from in properties. Reading back starts from those kept values and takes
 * from the Qt format only what was changed in Qt's terms, such as by the editor, a merge or HTML.
 * Each block also keeps its separator character, so the text reads back with the separators it was
 * written with.
 */
#include "support/AttributedStringDocument.h"

#include "support/BitmapImageRep.h"
#include "support/Color.h"
#include "support/Font.h"
#include "support/FontRegistry.h"
#include "support/OrphanAttachments.h"
#include "support/ParagraphStyle.h"
#include "support/QtTextAlignment.h"
#include "support/TextAttachment.h"

#include <QCryptographicHash>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextList>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <cmath>

namespace AttributedStringDocument {

namespace {

// The object replacement character marks where an attachment stands; insertRuns shows one picture
// for each occurrence of it within an attachment run.
const QChar kAttachmentCharacter(0xFFFC);

// "\r\n" counts as two separators, so insertImpl gives it an empty paragraph between the two
// characters.
bool isParagraphSeparator(QChar c)
{
    return c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator;
}

// Only a value stored as a Color counts, so another type gives nothing and charFormat falls back,
// to black for the foreground.
std::optional<QColor> colorFor(const TextAttributes &attributes, const QString &key)
{
    const QVariant value = attributes.value(key);
    if (!value.canConvert<Color>() || value.userType() != qMetaTypeId<Color>())
        return std::nullopt;
    return value.value<Color>().toQColor();
}

// A missing or non-numeric value reads 0, which charFormat treats as off; any other value turns
// the effect on, so an underline style of 2 is drawn as a plain underline.
int intFor(const TextAttributes &attributes, const QString &key)
{
    bool ok = false;
    const int number = attributes.value(key).toInt(&ok);
    return ok ? number : 0;
}

// Helvetica 12 stands in when the attribute holds no Font or a null one; a size that is zero,
// negative, NaN or infinite keeps the face but takes 12, so Avenir at 0 becomes Avenir 12.
QFont qfontFor(const TextAttributes &attributes)
{
    static const Font defaultFont(QStringLiteral("Helvetica"), 12.0);
    const QVariant value = attributes.value(NSFontAttributeName);
    Font font = value.userType() == qMetaTypeId<Font>() ? value.value<Font>() : defaultFont;
    if (font.isNull())
        font = defaultFont;
    if (!(font.pointSize() > 0) || !std::isfinite(font.pointSize()))
        font = font.withSize(defaultFont.pointSize());
    QFont qfont = FontRegistry::shared().qfont(font);
    qfont.setHintingPreference(QFont::PreferNoHinting);
    return qfont;
}

// The installed face that a Qt font stands for, by family and traits. A
// family Qt names generically ("Sans Serif") or does not have stands for the
// face the platform draws in its place.
Font fontFor(const QFont &qfont)
{
    const FontRegistry &registry = FontRegistry::shared();
    // A font given in pixels reports no point size, so its pixel count is used as the size, and 12
    // when it has neither.
    double size = qfont.pointSizeF();
    if (!(size > 0))
        size = qfont.pixelSize() > 0 ? qfont.pixelSize() : 12.0;
    FontRegistry::Traits wanted = FontRegistry::NoTrait;
    if (qfont.bold())
        wanted |= FontRegistry::BoldTrait;
    if (qfont.italic())
        wanted |= FontRegistry::ItalicTrait;
    QStringList members = registry.availableMembersOfFontFamily(qfont.family());
    // QFontInfo resolves the family the platform actually draws, which needs a GUI application;
    // without one an unknown family goes straight to the fallback below.
    if (members.isEmpty() && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        members = registry.availableMembersOfFontFamily(QFontInfo(qfont).family());
    // With no face found, the family name is kept as it is, so the font may name a face that is
    // not installed.
    if (members.isEmpty())
        return Font(qfont.family(), size);
    // Faces of normal width first: a family may hold condensed ones too.
    for (const bool normalWidthOnly : {true, false}) {
        for (const QString &name : members) {
            const FontRegistry::Traits traits =
                registry.traits(name) & (FontRegistry::BoldTrait | FontRegistry::ItalicTrait);
            const FontRegistry::Face *face = registry.face(name);
            if (traits == wanted && (!normalWidthOnly || (face && face->width == 100)))
                return Font(name, size);
        }
    }
    // Without that face, the nearest the family has.
    Font font(members.first(), size);
    // Bold is added before italic, each conversion starting from the result of the previous one.
    for (const FontRegistry::Trait trait : {FontRegistry::BoldTrait, FontRegistry::ItalicTrait})
        if (wanted & trait)
            font = registry.convertFontToHaveTrait(font, trait);
    return font;
}

// `font` with one trait added or removed; a font not installed here takes
// the installed face drawn for it (`shown`) with the trait, as no face of
// its own can be found.
Font withTrait(const Font &font, const QFont &shown, FontRegistry::Trait trait, bool have)
{
    const FontRegistry &registry = FontRegistry::shared();
    const Font converted = have ? registry.convertFontToHaveTrait(font, trait)
                                : registry.convertFontToNotHaveTrait(font, trait);
    // A conversion that changed the font, or any result for an installed font, stands; only an
    // uninstalled font left unchanged goes to the face Qt draws, which already carries the new
    // trait.
    if (converted != font || registry.isInstalled(font.fontName()))
        return converted;
    return fontFor(shown);
}

// What the attributes of a run become when its format was changed in Qt's
// terms after it was made from them (a merged format, a style applied by the
// editor): each property that no longer shows as `made` is read from the
// format; the others keep the attributes as they were, fonts by their names.
void takeChangedProperties(const QTextCharFormat &format, const QTextCharFormat &made,
                           TextAttributes &attributes)
{
    const QFont now = format.font();
    const QFont was = made.font();
    const QVariant kept = attributes.value(NSFontAttributeName);
    // The font kept in the attributes is the base, so an unchanged font keeps its exact name
    // rather than the name Qt resolved.
    Font font = kept.userType() == qMetaTypeId<Font>() ? kept.value<Font>() : Font();
    const Font before = font;
    // Without a kept font, or after a family change, the whole font is taken from the format, but
    // only if something about it differs; a null kept font with nothing changed stays null and is
    // not written.
    if (font.isNull() || now.family() != was.family()) {
        if (now.family() != was.family() || now.bold() != was.bold() ||
            now.italic() != was.italic() || now.pointSizeF() != was.pointSizeF())
            font = fontFor(now);
    } else {
        // Otherwise each change is applied to the kept font separately, so only a change of bold,
        // italic or size alters it.
        if (now.bold() != was.bold())
            font = withTrait(font, now, FontRegistry::BoldTrait, now.bold());
        if (now.italic() != was.italic())
            font = withTrait(font, now, FontRegistry::ItalicTrait, now.italic());
        if (now.pointSizeF() != was.pointSizeF() && now.pointSizeF() > 0)
            font = font.withSize(now.pointSizeF());
    }
    // The font is written only when it changed, so attributes that had no font do not gain one
    // from the format's fallback face.
    if (font != before && !font.isNull())
        attributes.insert(NSFontAttributeName, QVariant::fromValue(font));

    // Turning an effect off drops its color too; turning it on writes style 1, while an unchanged
    // effect keeps its stored style and color.
    const auto flag = [&](bool on, bool wasOn, const QString &key, const QString &colorKey) {
        if (on == wasOn)
            return;
        if (on) {
            attributes.insert(key, 1);
        } else {
            attributes.remove(key);
            attributes.remove(colorKey);
        }
    };
    flag(format.fontUnderline(), made.fontUnderline(), NSUnderlineStyleAttributeName,
         NSUnderlineColorAttributeName);
    flag(format.fontStrikeOut(), made.fontStrikeOut(), NSStrikethroughStyleAttributeName,
         NSStrikethroughColorAttributeName);

    // A cleared brush removes the key; any other change stores the brush's color, so gradients and
    // patterns keep only their color.
    const auto brush = [&](const QBrush &now, const QBrush &was, const QString &key) {
        if (now == was)
            return;
        if (now.style() == Qt::NoBrush)
            attributes.remove(key);
        else
            attributes.insert(key, QVariant::fromValue(Color::fromQColor(now.color())));
    };
    brush(format.foreground(), made.foreground(), NSForegroundColorAttributeName);
    brush(format.background(), made.background(), NSBackgroundColorAttributeName);

    // Only a change to the link is taken; an anchor with an empty target removes the link.
    if (format.isAnchor() != made.isAnchor() || format.anchorHref() != made.anchorHref()) {
        if (format.isAnchor() && !format.anchorHref().isEmpty())
            attributes.insert(NSLinkAttributeName, QUrl(format.anchorHref()));
        else
            attributes.remove(NSLinkAttributeName);
    }
}

// Both sides of a kept attachment bitmap are bounded by this many pixels.
constexpr int attachmentPixels = 2048;

// A 12 by 12 transparent square outlined in gray stands in for pictures that cannot be loaded or
// decoded.
QImage placeholderImage()
{
    QImage image(12, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::gray);
    painter.drawRect(0, 0, 11, 11);
    return image;
}

// The image format of an attachment, its picture added to the document.
QTextImageFormat imageFormat(QTextDocument &document, const TextAttributes &attributes)
{
    QString name;
    QImage image;
    QSize laidOut; // the picture's own size, when it is kept at fewer pixels
    const QString named = attributes.value(AttachmentImageNameAttributeName).toString();
    if (!named.isEmpty()) {
        name = named;
        // Named images come from the application's resources as PNG files under :/images.
        image.load(QStringLiteral(":/images/%1.png").arg(named));
    } else {
        const TextAttachment attachment =
            attributes.value(NSAttachmentAttributeName).value<TextAttachment>();
        const QByteArray contents =
            attachment.fileWrapper() && attachment.fileWrapper()->isRegularFile()
                ? *attachment.fileWrapper()->regularFileContents
                : QByteArray();
        // The resource name comes from a SHA-1 hash of the picture's bytes, so attachments with
        // equal contents share one document resource.
        name = QStringLiteral("tw-attachment:") +
               QString::fromLatin1(
                   QCryptographicHash::hash(contents, QCryptographicHash::Sha1).toHex());
        // Kept at no more pixels than text ever shows it at a point a pixel;
        // laid out at its own size.
        if (const std::optional<BitmapImageRep> rep = BitmapImageRep::imageRepWithData(contents)) {
            // A 4096 by 1024 picture, for example, is kept at no more than 2048 pixels a side but
            // laid out at 4096 by 1024 points.
            image = rep->imageWithin(QSize(attachmentPixels, attachmentPixels));
            laidOut = rep->pixelSize();
        }
    }
    // A failed load or decode shows the placeholder at its own 12 by 12 size, as the laid-out size
    // is dropped.
    if (image.isNull()) {
        image = placeholderImage();
        laidOut = QSize();
    }
    // Pictures are laid out in points, a pixel a point.
    image.setDevicePixelRatio(1.0);
    document.addResource(QTextDocument::ImageResource, QUrl(name), image);

    QTextImageFormat format;
    // The merged character format gives the picture the run's font, colors and kept attributes, so
    // reading it back restores the attachment's attributes.
    format.merge(charFormat(attributes));
    format.setObjectType(QTextFormat::ImageObject);
    format.setName(name);
    format.setWidth(laidOut.isValid() ? laidOut.width() : image.width());
    format.setHeight(laidOut.isValid() ? laidOut.height() : image.height());
    format.setProperty(AttributesProperty, QVariant::fromValue(attributes));
    return format;
}

// Turns a run's paragraph style into a block format; attributes without a ParagraphStyle give a
// default block format that still records the separator.
QTextBlockFormat blockFormat(const TextAttributes &attributes, QChar separator)
{
    QTextBlockFormat format;
    const QVariant value = attributes.value(NSParagraphStyleAttributeName);
    if (value.userType() == qMetaTypeId<ParagraphStyle>()) {
        const ParagraphStyle style = value.value<ParagraphStyle>();
        format.setAlignment(qtAlignment(style.alignment));
        auto finite = [](double v) { return std::isfinite(v) ? qreal(v) : 0.0; };
        format.setLeftMargin(finite(style.headIndent));
        // Qt's text indent is relative to the left margin, so a head indent of 20 with a
        // first-line indent of 0 gives margin 20 and text indent -20, a hanging indent.
        format.setTextIndent(finite(style.firstLineHeadIndent - style.headIndent));
        format.setTopMargin(finite(style.paragraphSpacingBefore));
        format.setBottomMargin(finite(style.paragraphSpacing));
        // Only a positive, finite line spacing is applied, as Qt's distance between lines; zero
        // leaves Qt's own spacing.
        if (style.lineSpacing > 0 && std::isfinite(style.lineSpacing))
            format.setLineHeight(style.lineSpacing, QTextBlockFormat::LineDistanceHeight);
        // The whole style is kept so changedAlignment can tell whether the editor changed the
        // block's alignment since.
        format.setProperty(ParagraphStyleProperty, value);
    }
    // A null separator marks a block that no separator began, the first one.
    if (!separator.isNull())
        format.setProperty(SeparatorProperty, QString(separator));
    return format;
}

// Writes one paragraph's characters from `from` to `to`, run by run, and never the separators
// around them.
void insertRuns(QTextCursor &cursor, const AttributedString &text, qsizetype from, qsizetype to)
{
    QTextDocument &document = *cursor.document();
    qsizetype index = from;
    while (index < to) {
        AttributedString::Range run;
        // The run is looked up within the paragraph's range, and its end is clipped again so a run
        // reaching past the paragraph stops at `to`.
        const TextAttributes attrs = text.attributesAtIndex(index, &run, {index, to - index});
        const qsizetype end = std::min(run.end(), to);
        const QString piece = text.string().mid(index, end - index);
        const bool attachment = attrs.contains(NSAttachmentAttributeName) ||
                                attrs.contains(AttachmentImageNameAttributeName);
        if (!attachment) {
            cursor.insertText(piece, charFormat(attrs));
        } else {
            // Each replacement character shows the picture; others are text.
            qsizetype start = 0;
            // Going one past the end flushes the text after the last attachment; "a", attachment,
            // "b" writes "a", the picture, then "b".
            for (qsizetype i = 0; i <= piece.size(); ++i) {
                if (i == piece.size() || piece.at(i) == kAttachmentCharacter) {
                    if (i > start)
                        cursor.insertText(piece.mid(start, i - start), charFormat(attrs));
                    if (i < piece.size())
                        cursor.insertText(QString(kAttachmentCharacter),
                                          imageFormat(document, attrs));
                    start = i + 1;
                }
            }
        }
        index = end;
    }
}

// When `styleFirstParagraph` is set, the cursor's current block takes the first character's
// paragraph and character formats; empty text gives it default formats.
void insertImpl(QTextCursor &cursor, const AttributedString &text, bool styleFirstParagraph)
{
    const QString &string = text.string();
    qsizetype paragraphStart = 0;
    if (styleFirstParagraph) {
        const TextAttributes first =
            string.isEmpty() ? TextAttributes() : text.attributesAtIndex(0);
        cursor.setBlockFormat(blockFormat(first, QChar()));
        if (!string.isEmpty())
            cursor.setBlockCharFormat(charFormat(first));
    } else if (!string.isEmpty() && cursor.block().length() == 1 &&
               text.attributesAtIndex(0).contains(NSParagraphStyleAttributeName)) {
        // A styled paragraph put into an empty one brings its style, as it
        // is stored; the paragraph keeps its separator.
        QTextBlockFormat format = blockFormat(text.attributesAtIndex(0), QChar());
        const QVariant separator = cursor.blockFormat().property(SeparatorProperty);
        if (separator.isValid())
            format.setProperty(SeparatorProperty, separator);
        cursor.setBlockFormat(format);
    }
    // Each separator ends the text before it and starts a new block, so n separators give n + 1
    // paragraphs.
    for (qsizetype i = 0; i < string.size(); ++i) {
        if (!isParagraphSeparator(string.at(i)))
            continue;
        insertRuns(cursor, text, paragraphStart, i);
        const TextAttributes separator = text.attributesAtIndex(i);
        // The new paragraph takes its style from its first character, or from
        // the separator when it is empty.
        const TextAttributes next = i + 1 < string.size() && !isParagraphSeparator(string.at(i + 1))
                                        ? text.attributesAtIndex(i + 1)
                                        : separator;
        // The block's character format keeps the separator's own attributes; attributedString
        // reads them back from there for the separator character.
        cursor.insertBlock(blockFormat(next, string.at(i)), charFormat(separator));
        paragraphStart = i + 1;
    }
    insertRuns(cursor, text, paragraphStart, string.size());
}

} // namespace

// Every format carries a full font and a foreground, black by default, and the attributes it was
// made from, so attributes can recover keys Qt has no property for.
QTextCharFormat charFormat(const TextAttributes &attributes)
{
    QTextCharFormat format;
    format.setFont(qfontFor(attributes), QTextCharFormat::FontPropertiesAll);
    format.setForeground(colorFor(attributes, NSForegroundColorAttributeName).value_or(Qt::black));
    if (intFor(attributes, NSUnderlineStyleAttributeName)) {
        format.setFontUnderline(true);
        if (auto color = colorFor(attributes, NSUnderlineColorAttributeName))
            format.setUnderlineColor(*color);
    }
    if (intFor(attributes, NSStrikethroughStyleAttributeName))
        format.setFontStrikeOut(true);
    if (auto background = colorFor(attributes, NSBackgroundColorAttributeName))
        format.setBackground(*background);
    // The sign picks the position: positive gives superscript, negative subscript, zero neither.
    if (const int superscript = intFor(attributes, NSSuperscriptAttributeName))
        format.setVerticalAlignment(superscript > 0 ? QTextCharFormat::AlignSuperScript
                                                    : QTextCharFormat::AlignSubScript);
    // A missing kerning value reads 0 and leaves Qt's spacing; other finite values become absolute
    // letter spacing in points.
    const double kern = attributes.value(NSKernAttributeName).toDouble();
    if (std::isfinite(kern) && kern != 0) {
        format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
        format.setFontLetterSpacing(kern);
    }
    if (attributes.contains(NSLinkAttributeName)) {
        format.setAnchor(true);
        format.setAnchorHref(attributes.value(NSLinkAttributeName).toString());
    }
    format.setProperty(AttributesProperty, QVariant::fromValue(attributes));
    return format;
}

TextAttributes attributes(const QTextCharFormat &format)
{
    const QVariant kept = format.property(AttributesProperty);
    // For a format made by charFormat, the format it was first made as is rebuilt, and only
    // properties that differ from it replace the kept attributes; a run the editor made bold gets
    // the bold face of its kept font, and every other key stays.
    if (kept.userType() == qMetaTypeId<TextAttributes>()) {
        TextAttributes result = kept.value<TextAttributes>();
        takeChangedProperties(format, charFormat(result), result);
        return result;
    }
    // A format made elsewhere, such as by HTML, gives only the properties read below; kerning and
    // underline color are not taken.
    TextAttributes result;
    result.insert(NSFontAttributeName, QVariant::fromValue(fontFor(format.font())));
    if (format.foreground().style() != Qt::NoBrush)
        result.insert(NSForegroundColorAttributeName,
                      QVariant::fromValue(Color::fromQColor(format.foreground().color())));
    if (format.fontUnderline())
        result.insert(NSUnderlineStyleAttributeName, 1);
    if (format.fontStrikeOut())
        result.insert(NSStrikethroughStyleAttributeName, 1);
    if (format.background().style() != Qt::NoBrush)
        result.insert(NSBackgroundColorAttributeName,
                      QVariant::fromValue(Color::fromQColor(format.background().color())));
    if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        result.insert(NSSuperscriptAttributeName, 1);
    else if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
        result.insert(NSSuperscriptAttributeName, -1);
    if (format.isAnchor() && !format.anchorHref().isEmpty())
        result.insert(NSLinkAttributeName, QUrl(format.anchorHref()));
    return result;
}

bool isNamedImageAttachment(const TextAttributes &attributes, const QString &name)
{
    return attributes.value(AttachmentImageNameAttributeName).toString() == name;
}

void setDocumentText(QTextDocument &document, const AttributedString &text)
{
    // Undo is off while the whole text is replaced, so loading is not an undoable step, and is put
    // back afterwards as it was.
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // The document was just emptied, so its only block takes the first paragraph's style.
    insertImpl(cursor, text, true);
    cursor.endEditBlock();
    document.setUndoRedoEnabled(undo);
}

void insert(QTextCursor &cursor, const AttributedString &text)
{
    cursor.beginEditBlock();
    // The selection is replaced, and the current block keeps its format unless it was empty.
    cursor.removeSelectedText();
    insertImpl(cursor, text, false);
    cursor.endEditBlock();
}

namespace {

// The text alignment a block's Qt alignment stands for.
int textAlignment(Qt::Alignment alignment)
{
    // Center is checked before justify and right; left, natural and no alignment all give left.
    if (alignment & Qt::AlignHCenter)
        return CenterTextAlignment;
    if (alignment & Qt::AlignJustify)
        return JustifiedTextAlignment;
    if (alignment & Qt::AlignRight)
        return RightTextAlignment;
    return LeftTextAlignment;
}

// The alignment a block was given in Qt's terms (by the editor, or as HTML
// read it) when it no longer shows as the paragraph style it was made from.
std::optional<int> changedAlignment(const QTextBlockFormat &format)
{
    // A block never given an alignment keeps its stored paragraph style unchanged.
    if (!format.hasProperty(QTextFormat::BlockAlignment))
        return std::nullopt;
    const QVariant made = format.property(ParagraphStyleProperty);
    // A block made without a paragraph style is compared as natural alignment.
    const int was = made.userType() == qMetaTypeId<ParagraphStyle>()
                        ? made.value<ParagraphStyle>().alignment
                        : int(NaturalTextAlignment);
    // Only the horizontal bits are compared, without the absolute flag, so a centered style shown
    // centered returns nothing and keeps a natural alignment, which textAlignment could not give
    // back.
    const Qt::Alignment horizontal =
        Qt::Alignment(Qt::AlignHorizontal_Mask) & ~Qt::Alignment(Qt::AlignAbsolute);
    if ((qtAlignment(was) & horizontal) == (format.alignment() & horizontal))
        return std::nullopt;
    return textAlignment(format.alignment());
}

// With no change nothing is written; otherwise the stored style, or a default one, takes the new
// alignment.
void setAlignment(TextAttributes &attributes, std::optional<int> alignment)
{
    if (!alignment)
        return;
    const QVariant value = attributes.value(NSParagraphStyleAttributeName);
    ParagraphStyle style = value.userType() == qMetaTypeId<ParagraphStyle>()
                               ? value.value<ParagraphStyle>()
                               : ParagraphStyle();
    style.alignment = *alignment;
    attributes.insert(NSParagraphStyleAttributeName, QVariant::fromValue(style));
}

// The text a list item of a Qt document begins with, as a tabbed marker;
// documents made from attributed strings hold no lists.
QString listMarker(const QTextBlock &block)
{
    const QTextList *list = block.textList();
    if (!list)
        return {};
    QString marker;
    // Disc, circle and square lists get fixed bullet characters; numbered and other lists take
    // Qt's item text, such as "1.".
    switch (list->format().style()) {
    case QTextListFormat::ListDisc:
        marker = QStringLiteral("\u2022");
        break;
    case QTextListFormat::ListCircle:
        marker = QStringLiteral("\u25E6");
        break;
    case QTextListFormat::ListSquare:
        marker = QStringLiteral("\u25AA");
        break;
    default:
        marker = list->itemText(block);
        break;
    }
    // The marker sits between two tabs, which puts it in its own tab column.
    return QLatin1Char('\t') + marker + QLatin1Char('\t');
}

// Pasted HTML may name pictures and style sheets anywhere: none are loaded.
class ResourcelessDocument : public QTextDocument
{
protected:
    // An empty result for every request means pictures and style sheets named by pasted HTML are
    // never fetched.
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

} // namespace

void changeAttributes(QTextCursor &cursor,
                      const std::function<TextAttributes(const TextAttributes &)> &change)
{
    const int anchor = cursor.anchor();
    const int position = cursor.position();
    const int from = std::min(anchor, position);
    const int to = std::max(anchor, position);
    // An empty selection or a cursor without a document changes nothing.
    if (from == to || !cursor.document())
        return;
    // The selection is read back as an attributed string, and each run's attributes are passed
    // through `change`.
    AttributedString text = attributedString(*cursor.document(), from, to);
    QList<std::pair<AttributedString::Range, TextAttributes>> runs;
    // All new attributes are worked out before any is set, as setting them may merge runs and
    // shift the run indices being walked.
    for (qsizetype run = 0; run < text.runCount(); ++run)
        runs.append({text.runRange(run), change(text.runAttributes(run))});
    for (const auto &[range, attrs] : std::as_const(runs))
        text.setAttributes(attrs, range);
    // The changed text replaces the selection, and the original anchor and position are then
    // restored.
    insert(cursor, text);
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
}

AttributedString attributedString(const QTextDocument &document)
{
    AttributedString result;
    QString string;
    // Runs are gathered first and applied once: appending piece by piece
    // would merge runs after every piece.
    struct Piece
    {
        qsizetype start;
        qsizetype length;
        TextAttributes attributes;
    };
    QList<Piece> pieces;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat blockFormat = block.blockFormat();
        const std::optional<int> alignment = changedAlignment(blockFormat);
        // Each block after the first begins with the separator that ended the paragraph before it.
        if (block != document.begin()) {
            // The separator ends the paragraph before it.
            const QString separator = blockFormat.property(SeparatorProperty).toString();
            TextAttributes attrs = attributes(block.charFormat());
            // The separator belongs to the paragraph it ends, so it takes the previous block's
            // alignment change.
            setAlignment(attrs, changedAlignment(block.previous().blockFormat()));
            pieces.append({string.size(), 1, attrs});
            // A block with no recorded separator gets "\n"; a recorded one gives its first
            // character.
            string += separator.isEmpty() ? QString(QLatin1Char('\n')) : separator.left(1);
        }
        bool first = true;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            TextAttributes attrs = attributes(fragment.charFormat());
            setAlignment(attrs, alignment);
            if (first) {
                // The marker takes the attributes of the block's first fragment, so a list item
                // with no text gets no marker.
                if (const QString marker = listMarker(block); !marker.isEmpty()) {
                    pieces.append({string.size(), marker.size(), attrs});
                    string += marker;
                }
                first = false;
            }
            const QString text = fragment.text();
            pieces.append({string.size(), text.size(), attrs});
            string += text;
        }
    }
    result = AttributedString(string);
    for (const Piece &piece : std::as_const(pieces))
        if (piece.length > 0)
            result.setAttributes(piece.attributes, {piece.start, piece.length});
    return result;
}

AttributedString attributedStringFromHTML(const QString &html, const QFont &defaultFont)
{
    ResourcelessDocument document;
    // The default font applies to any text the HTML gives no font of its own.
    document.setDefaultFont(defaultFont);
    document.setHtml(html);
    // Its pictures were not loaded: their places go too.
    return withoutOrphanAttachments(attributedString(document));
}

// The whole document is converted on each call before the range is cut out.
AttributedString attributedString(const QTextDocument &document, int from, int to)
{
    const AttributedString whole = attributedString(document);
    // From -5 and 3 on a 10-character text gives 0 to 3; a `to` below `from` gives an empty
    // string.
    from = std::clamp<int>(from, 0, int(whole.length()));
    to = std::clamp<int>(to, from, int(whole.length()));
    return whole.attributedSubstringFromRange({from, to - from});
}

} // namespace AttributedStringDocument
