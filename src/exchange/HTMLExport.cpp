/*
 * Turns an attributed string into HTML in one of two ways: as a fragment appended to a caller's
 * string, with pictures collected in a map, or as a whole page written to disk, with pictures
 * written beside it as PNG files. Both walk the text run by run. A run opens a new div at the
 * start or when its paragraph style changes; otherwise a run with a font gets its own span
 * (fragment) or font, b and i tags (page). Attachment runs become img tags named with a random
 * unused number, and other runs become escaped text, linked when the run's link passes
 * isSafeLink(). Line and paragraph separators become br.
 */
#include "exchange/HTMLExport.h"

#include "platform/WholeFile.h"
#include "support/BitmapImageRep.h"
#include "support/TextAttachment.h"
#include "support/TextTab.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QSet>
#include <QUrl>

namespace HTMLExport {

namespace {

// Truncates toward zero: 12.5 at 100 percent gives 12, and 13 at 150 gives 19 (from 19.5).
int scaled(double value, int percentage)
{
    return int(value * percentage / 100.0);
}

// Style is read from the font name, ignoring case. For example, "Helvetica-BoldOblique" counts as
// both bold and oblique.
bool nameHas(const Font &font, const char *word)
{
    return font.fontName().contains(QLatin1String(word), Qt::CaseInsensitive);
}

// A font missing here is named by its PostScript name's family part.
QString familyOf(const Font &font)
{
    // With no family name, "Times-Italic" gives "Times"; a name without a hyphen is used whole.
    const QString family = font.familyName();
    return family.isEmpty() ? font.fontName().section(QLatin1Char('-'), 0, 0) : family;
}

QString fontDeclarations(const Font &font, int percentage)
{
    // Size, family and weight are always written. Style is written only when the name says italic
    // or oblique; a name with both words gets both declarations, and CSS applies the last one.
    QString out = QStringLiteral("font-size:%1pt;").arg(scaled(font.pointSize(), percentage));
    out += QStringLiteral("font-family:%1;").arg(escaped(familyOf(font)));
    out += nameHas(font, "bold") ? QStringLiteral("font-weight:bold;")
                                 : QStringLiteral("font-weight:normal;");
    if (nameHas(font, "italic"))
        out += QStringLiteral("font-style:italic;");
    if (nameHas(font, "oblique"))
        out += QStringLiteral("font-style:oblique;");
    return out;
}

std::optional<Font> runFont(const TextAttributes &attributes)
{
    // A null font counts as no font, so callers never format it.
    const QVariant v = attributes.value(NSFontAttributeName);
    if (!v.canConvert<Font>() || v.value<Font>().isNull())
        return std::nullopt;
    return v.value<Font>();
}

std::optional<ParagraphStyle> runParagraph(const TextAttributes &attributes)
{
    const QVariant v = attributes.value(NSParagraphStyleAttributeName);
    if (!v.canConvert<ParagraphStyle>())
        return std::nullopt;
    return v.value<ParagraphStyle>();
}

std::optional<TextAttachment> runAttachment(const TextAttributes &attributes)
{
    const QVariant v = attributes.value(NSAttachmentAttributeName);
    if (!v.canConvert<TextAttachment>())
        return std::nullopt;
    return v.value<TextAttachment>();
}

QString runLink(const TextAttributes &attributes)
{
    const QVariant v = attributes.value(NSLinkAttributeName);
    // A QUrl value is written in string form. Any other value goes through QVariant::toString, and
    // an empty result leaves the run unlinked.
    if (v.canConvert<QUrl>() && v.userType() == QMetaType::QUrl)
        return v.toUrl().toString();
    return v.toString();
}

// A run opens a division when its paragraph differs from the division's in
// indents or alignment; a run without paragraph style is left-aligned at 0.
bool differs(const ParagraphStyle &kept, const std::optional<ParagraphStyle> &style)
{
    // A missing style compares as indents of 0 and left alignment, so an unstyled run after a
    // left-aligned, unindented division stays inside it. Indents are compared exactly as
    // floating-point values.
    const double head = style ? style->headIndent : 0.0;
    const double first = style ? style->firstLineHeadIndent : 0.0;
    const QString align = style ? stringForAlignment(style->alignment) : QStringLiteral("left");
    return kept.headIndent != head || kept.firstLineHeadIndent != first ||
           stringForAlignment(kept.alignment) != align;
}

// The attachment's picture as PNG; empty when it holds none that decodes.
QByteArray pngOf(const TextAttachment &attachment)
{
    // Whatever format the wrapper's bytes hold is decoded and re-encoded as PNG. No wrapper, no
    // contents, an undecodable image or a failed save each give an empty array, and callers then
    // write no img.
    const auto &wrapper = attachment.fileWrapper();
    if (!wrapper || !wrapper->regularFileContents)
        return {};
    const QImage image = BitmapImageRep::decodedImage(*wrapper->regularFileContents);
    if (image.isNull())
        return {};
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

// A picture number that names no picture taken before.
template <typename Taken> int freshNumber(Taken &&taken)
{
    for (;;) {
        // Draws from 1 up to one below INT_MAX (the upper bound is exclusive) and returns the
        // first n for which taken(n) is false.
        const int n = int(QRandomGenerator::global()->bounded(1, std::numeric_limits<int>::max()));
        if (!taken(n))
            return n;
    }
}

void replaceBreaks(QString &html)
{
    // Order matters: CRLF is folded before a lone CR, or it would give two breaks. Only then does
    // every newline become br, so "a\r\nb" ends as "a<br>b".
    html.replace(QChar(0x2028), QLatin1Char('\n'));
    html.replace(QChar(0x2029), QLatin1Char('\n'));
    html.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    html.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

QString runText(const AttributedString &text, AttributedString::Range range,
                const TextAttributes &attributes)
{
    // The characters are escaped before any link is wrapped around them, so text containing < or &
    // never turns into markup. A link that fails isSafeLink() is dropped and the text stays plain.
    const QString characters = escaped(text.string().mid(range.location, range.length));
    const QString link = runLink(attributes);
    if (link.isEmpty() || !isSafeLink(link))
        return characters;
    return QStringLiteral("<a href=\"%1\">").arg(escaped(link)) + characters +
           QStringLiteral("</a>");
}

} // namespace

QString stringForAlignment(int alignment)
{
    // An unknown value gives an empty string, which buildStyleForParagraph writes as
    // "text-align:;".
    switch (alignment) {
    case LeftTextAlignment:
        return QStringLiteral("left");
    case RightTextAlignment:
        return QStringLiteral("right");
    case CenterTextAlignment:
        return QStringLiteral("center");
    case JustifiedTextAlignment:
        return QStringLiteral("justify");
    default:
        return QString();
    }
}

QString escaped(const QString &text)
{
    // Escapes <, >, & and double quotes, so the result serves both text and quoted attribute
    // values.
    return text.toHtmlEscaped();
}

bool isSafeLink(const QString &link)
{
    // The link is trimmed before parsing. A relative link has no scheme and passes, as do http,
    // https, mailto and ftp in any letter case; any other scheme, or an invalid URL, fails.
    const QUrl url(link.trimmed());
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme.isEmpty() || scheme == QLatin1String("http") ||
           scheme == QLatin1String("https") || scheme == QLatin1String("mailto") ||
           scheme == QLatin1String("ftp");
}

QString buildStyleForParagraph(const std::optional<ParagraphStyle> &paragraph,
                               const std::optional<Font> &font, int sizePercentage, int indentedBy)
{
    // Empty when there is neither a paragraph style nor a font, which leaves the caller writing
    // "<div >".
    if (!paragraph && !font)
        return QString();
    QString out = QStringLiteral("style=\"");
    if (paragraph) {
        // Example at 100 percent: headIndent 36, firstLineHeadIndent 18 and indentedBy 10 give
        // margin-left 46pt and text-indent -18pt.
        out += QStringLiteral("margin-left:%1pt;")
                   .arg(scaled(paragraph->headIndent, sizePercentage) + indentedBy);
        out += QStringLiteral("text-indent:%1pt;")
                   .arg(scaled(paragraph->firstLineHeadIndent - paragraph->headIndent,
                               sizePercentage));
        out += QStringLiteral("text-align:%1;").arg(stringForAlignment(paragraph->alignment));
    } else if (indentedBy != 0) {
        out += QStringLiteral("margin-left:%1pt;").arg(indentedBy);
    }
    if (font)
        out += fontDeclarations(*font, sizePercentage);
    out += QLatin1Char('"');
    return out;
}

QString buildSpanStringForFont(const Font &font, int sizePercentage)
{
    return QStringLiteral("<span style=\"") + fontDeclarations(font, sizePercentage) +
           QStringLiteral("\">");
}

QString buildFontStringForFont(const std::optional<Font> &font, int sizePercentage)
{
    if (!font)
        return QStringLiteral("<font>");
    const int s = scaled(font->pointSize(), sizePercentage);
    // Maps the scaled point size onto HTML's relative sizes: 9 or less is -3, 10 is -2, 11 is -1,
    // 12 is +0, 13 to 14 is +1, 15 to 16 is +2, and larger is +3. For example, 14.9pt truncates to
    // 14 and gives +1. With no font, a bare <font> is returned so the caller's closing tag still
    // matches.
    const char *size = s <= 9    ? "-3"
                       : s == 10 ? "-2"
                       : s == 11 ? "-1"
                       : s == 12 ? "+0"
                       : s <= 14 ? "+1"
                       : s <= 16 ? "+2"
                                 : "+3";
    return QStringLiteral("<font face=\"%1\" size=\"%2\" >")
        .arg(escaped(familyOf(*font)), QLatin1String(size));
}

bool exportHTMLFragmentToString(const AttributedString &text, QString &target,
                                QMap<QString, QByteArray> &images, const QString &imagePrefix,
                                int indentedBy)
{
    // Empty text appends nothing, not even a division, and still counts as success.
    if (text.isEmpty())
        return true;
    // Holds the paragraph style of the open division; it is nullopt while that division was opened
    // by an unstyled run.
    std::optional<ParagraphStyle> kept;
    bool divisionOpen = false;
    for (qsizetype run = 0; run < text.runCount(); ++run) {
        const AttributedString::Range range = text.runRange(run);
        const TextAttributes &attributes = text.runAttributes(run);
        const std::optional<ParagraphStyle> paragraph = runParagraph(attributes);
        const std::optional<Font> font = runFont(attributes);
        bool spanOpen = false;
        // A division opens at the text's start, when a styled run follows an unstyled division, or
        // when the style differs from the kept one. The division's style attribute carries that
        // run's font, so no span is added. Otherwise a run with a font gets a span that closes
        // right after the run.
        if (range.location == 0 || (paragraph && !kept) || (kept && differs(*kept, paragraph))) {
            if (divisionOpen)
                target += QStringLiteral("</div>");
            target += QStringLiteral("<div %1>")
                          .arg(buildStyleForParagraph(paragraph, font, 100, indentedBy));
            divisionOpen = true;
            kept = paragraph;
        } else if (font) {
            target += buildSpanStringForFont(*font, 100);
            spanOpen = true;
        }
        if (const std::optional<TextAttachment> attachment = runAttachment(attributes)) {
            const QByteArray png = pngOf(*attachment);
            if (!png.isEmpty()) {
                // Names look like prefix_img_N.png. A number is drawn again while its name is
                // already a key in images, so repeated exports into one map never replace a
                // picture.
                const int n = freshNumber([&](int k) {
                    return images.contains(QStringLiteral("%1_img_%2.png").arg(imagePrefix).arg(k));
                });
                const QString name = QStringLiteral("%1_img_%2.png").arg(imagePrefix).arg(n);
                images.insert(name, png);
                // The src is the same name under which the bytes were stored in images.
                target += QStringLiteral("<img src=\"%1\"/>").arg(escaped(name));
            }
        } else {
            target += runText(text, range, attributes);
        }
        if (spanOpen)
            target += QStringLiteral("</span>");
    }
    replaceBreaks(target);
    // Closes the last open division; the text is non-empty, so the first run opened one.
    target += QStringLiteral("</div>");
    return true;
}

bool exportHTMLToPath(const AttributedString &text, const QString &path, const QString &imagePrefix,
                      int /*sizePercentage*/)
{
    // Pictures go into the page's own folder and are referenced by bare file name.
    QString page = QStringLiteral("<html><head></head><body>");
    const QDir folder = QFileInfo(path).absoluteDir();
    if (!text.isEmpty()) {
        std::optional<ParagraphStyle> kept;
        bool divisionOpen = false;
        QSet<int> used;
        for (qsizetype run = 0; run < text.runCount(); ++run) {
            const AttributedString::Range range = text.runRange(run);
            const TextAttributes &attributes = text.runAttributes(run);
            const std::optional<ParagraphStyle> paragraph = runParagraph(attributes);
            const std::optional<Font> font = runFont(attributes);
            QString closing;
            // Opens the font tag, then b and i as the name suggests. closing is built by
            // prepending, so tags close in reverse order: bold italic gives
            // <font><b><i>…</i></b></font>.
            auto openFont = [&] {
                page += buildFontStringForFont(font, 100);
                closing = QStringLiteral("</font>");
                if (font && nameHas(*font, "bold")) {
                    page += QStringLiteral("<b>");
                    closing.prepend(QStringLiteral("</b>"));
                }
                if (font && nameHas(*font, "italic")) {
                    page += QStringLiteral("<i>");
                    closing.prepend(QStringLiteral("</i>"));
                }
            };
            // Here a new division also opens font tags for its run, and a run with no font gets a
            // bare <font>. A run that opens no division and has no font gets no tags.
            if (range.location == 0 || (paragraph && !kept) ||
                (kept && differs(*kept, paragraph))) {
                if (divisionOpen)
                    page += QStringLiteral("</div>");
                page +=
                    QStringLiteral("<div %1>").arg(buildStyleForParagraph(paragraph, font, 100, 0));
                divisionOpen = true;
                kept = paragraph;
                openFont();
            } else if (font) {
                openFont();
            }
            if (const std::optional<TextAttachment> attachment = runAttachment(attributes)) {
                const QByteArray png = pngOf(*attachment);
                if (!png.isEmpty()) {
                    auto fileName = [&](int k) {
                        return QStringLiteral("%1_img_%2.png").arg(imagePrefix).arg(k);
                    };
                    // A number is drawn again while it was used earlier in this export or a file
                    // with that name already exists in the folder, so no existing file is
                    // overwritten.
                    const int n = freshNumber([&](int k) {
                        return used.contains(k) || QFileInfo::exists(folder.filePath(fileName(k)));
                    });
                    used.insert(n);
                    // A failed picture write ends the export at once, and the page itself is not
                    // written.
                    if (!WholeFile::write(folder.filePath(fileName(n)), png))
                        return false;
                    page += QStringLiteral("<img src=\"%1\"/>").arg(escaped(fileName(n)));
                }
            } else {
                page += runText(text, range, attributes);
            }
            page += closing;
        }
        replaceBreaks(page);
        page += QStringLiteral("</div>");
    }
    // Empty text still yields a page whose body holds only the two trailing breaks. The result
    // reports whether the page was written as UTF-8.
    page += QStringLiteral("<br>\n<br>\n</body></html>");
    return bool(WholeFile::write(path, page.toUtf8()));
}

} // namespace HTMLExport
