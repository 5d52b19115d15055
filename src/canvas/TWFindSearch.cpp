/*
 * Finds every place of a string in plain text, matching a letter with a combined accent and the
 * same letter with a separate accent alike, and reports each hit in places of the original text.
 * matchesString uses the same search to check that a stored range still holds exactly the find
 * string. Misspelled ranges come from the spell checker. A result's preview is one line:
 * whitespace is turned into spaces, and a few characters of context in one font surround the hit
 * in a bold font.
 */
#include "canvas/TWFindSearch.h"

#include "platform/SpellChecker.h"
#include "support/Font.h"

#include <vector>

namespace TWFind {

namespace {

// A text in canonical decomposition, and where each of its pieces came from:
// a piece is a character with the combining marks that follow it, so a
// letter typed whole and the same letter typed with a separate accent read
// alike, and no hit begins or ends inside an accented letter.
struct Decomposed
{
    QString text;
    // For each place of `text`, the place of the original text it stands
    // for when a piece begins there (and at the end), else -1.
    std::vector<qsizetype> origin;
};

// A high surrogate followed by a low one is joined into one code point; any other unit, including
// a lone surrogate, is returned as it is.
char32_t codePointAt(const QString &text, qsizetype i)
{
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i + 1]);
    return c.unicode();
}

qsizetype codePointLength(char32_t c)
{
    return QChar::requiresSurrogates(c) ? 2 : 1;
}

// For example, a precomposed é at place 0 has a canonical decomposition, so it becomes "e"
// followed by U+0301 with origin [0, -1]. An "e" typed with a separate U+0301 has one mark and no
// decomposition, so it is copied as it is and gets the same text and origin.
Decomposed decompose(const QString &text)
{
    Decomposed d;
    d.text.reserve(text.size());
    d.origin.reserve(size_t(text.size()) + 1);
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype start = i;
        char32_t c = codePointAt(text, i);
        bool changes = QChar::decompositionTag(c) == QChar::Canonical;
        i += codePointLength(c);
        int marks = 0;
        while (i < text.size()) {
            c = codePointAt(text, i);
            if (QChar::combiningClass(c) == 0)
                break;
            ++marks;
            changes = changes || QChar::decompositionTag(c) == QChar::Canonical;
            i += codePointLength(c);
        }
        const QStringView piece = QStringView(text).mid(start, i - start);
        const qsizetype at = d.text.size();
        // Marks may stand in another order; most pieces are one plain letter.
        if (changes || marks > 1)
            d.text += piece.toString().normalized(QString::NormalizationForm_D);
        else
            d.text += piece;
        // The places added after the piece's first one stay -1, which marks them as lying inside
        // the piece.
        d.origin.resize(size_t(d.text.size()), -1);
        d.origin[size_t(at)] = start;
    }
    // The closing entry is text.size(), so a hit that runs to the end of the text still maps back
    // to a place.
    d.origin.push_back(text.size());
    return d;
}

} // namespace

QList<Range> rangesOfString(const QString &text, const QString &find, Qt::CaseSensitivity cs)
{
    QList<Range> ranges;
    if (find.isEmpty() || text.isEmpty())
        return ranges;
    const QString wanted = find.normalized(QString::NormalizationForm_D);
    const Decomposed d = decompose(text);
    qsizetype from = 0;
    while (from < d.text.size()) {
        const qsizetype at = d.text.indexOf(wanted, from, cs);
        if (at < 0)
            break;
        const qsizetype end = at + wanted.size();
        const qsizetype first = d.origin[size_t(at)], last = d.origin[size_t(end)];
        if (first < 0 || last < 0) {
            // Part of an accented letter, or a letter without its accent.
            from = at + 1;
            continue;
        }
        ranges.append({first, last - first});
        // Searching resumes after the hit, so hits never overlap.
        from = end;
    }
    return ranges;
}

bool matchesString(const QString &text, Range range, const QString &find, Qt::CaseSensitivity cs)
{
    if (find.isEmpty() || range.location < 0 || range.length <= 0 || range.end() > text.size())
        return false;
    // The range alone is searched, and it must hold exactly one hit that covers all of it.
    const QList<Range> found = rangesOfString(text.mid(range.location, range.length), find, cs);
    if (found.size() != 1 || found.first().location != 0 || found.first().length != range.length)
        return false;
    // The hit neither begins nor ends inside an accented letter of the
    // text around it.
    const auto startsPiece = [&](qsizetype at) {
        // A place whose code point has combining class 0 begins a new piece. The ends of the text
        // count as piece boundaries without being read.
        return at == 0 || at == text.size() || QChar::combiningClass(codePointAt(text, at)) == 0;
    };
    return startsPiece(range.location) && startsPiece(range.end());
}

QList<Range> rangesOfMisspelledWords(const QString &text, const SpellChecker &checker,
                                     int documentTag)
{
    QList<Range> ranges;
    for (const SpellChecker::Range &r : checker.misspelledRanges(text, documentTag))
        ranges.append({r.location, r.length});
    return ranges;
}

const QString &whitespaceAndNewlineCharacters()
{
    // These characters are replaced in previews, so tabs, line breaks and other spaces do not
    // break the single line. The loop appends U+2000 to U+200A.
    static const QString set = QStringLiteral(" \t\n\r\v\f") + QChar(0x85) + QChar(0xA0) +
                               QChar(0x1680) + QChar(0x2028) + QChar(0x2029) + QChar(0x202F) +
                               QChar(0x205F) + QChar(0x3000) + [] {
                                   QString spaces;
                                   for (char16_t c = 0x2000; c <= 0x200A; ++c)
                                       spaces += QChar(c);
                                   return spaces;
                               }();
    return set;
}

QString replaceAllOccurrencesOfCharactersInSet(QString text, const QString &set,
                                               const QString &with)
{
    qsizetype i = 0;
    while (i < text.size()) {
        // Only single UTF-16 units are compared. Skipping past `with` keeps a replacement that
        // contains a character of the set from being replaced again.
        if (set.contains(text.at(i))) {
            text.replace(i, 1, with);
            i += with.size();
        } else {
            ++i;
        }
    }
    return text;
}

qsizetype previewContextLength(qsizetype length)
{
    // This is the number of context characters on each side of the hit, using integer division. A
    // hit of length 10 gets 10 on each side, length 11 gets 9, and length 30 or more gets none.
    return length >= 30 ? 0 : (30 - length) / 2;
}

QString previewContextFontName()
{
    return QStringLiteral("LucidaGrande");
}

QString previewHitFontName()
{
    return QStringLiteral("LucidaGrande-Bold");
}

AttributedString previewStringForRange(const QString &text, Range range)
{
    const QString flat =
        replaceAllOccurrencesOfCharactersInSet(text, whitespaceAndNewlineCharacters(), " ");
    // Clamping keeps a range that lies past the text from reading beyond it; the preview then
    // shows what is there.
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, flat.size());
    const qsizetype length = std::clamp<qsizetype>(range.length, 0, flat.size() - location);
    const qsizetype h = previewContextLength(length);
    const QString ellipsis = QStringLiteral("...");

    QString before;
    // The ellipsis appears only when at least one character before the context is dropped. With h
    // = 10, a hit at place 5 shows the whole 5-character prefix, and a hit at place 40 shows "..."
    // followed by places 30 to 39.
    if (location - h >= 1)
        before = ellipsis + flat.mid(location - h, h);
    else
        before = flat.left(location);
    QString after;
    const qsizetype end = location + length;
    // If the context reaches exactly to the end of the text, nothing is dropped, so no ellipsis is
    // added.
    if (end + h < flat.size())
        after = flat.mid(end, h) + ellipsis;
    else
        after = flat.mid(end);

    // runFont in the find panel reads these Font attributes back to pick each run's size and
    // boldness.
    const TextAttributes context{
        {NSFontAttributeName,
         QVariant::fromValue(Font(previewContextFontName(), PreviewContextSize))}};
    const TextAttributes hit{
        {NSFontAttributeName, QVariant::fromValue(Font(previewHitFontName(), PreviewHitSize))}};
    AttributedString preview(before, context);
    preview.appendAttributedString(AttributedString(flat.mid(location, length), hit));
    preview.appendAttributedString(AttributedString(after, context));
    return preview;
}

} // namespace TWFind
