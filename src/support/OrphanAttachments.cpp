/*
 * Rebuilds the text run by run, dropping each 0xFFFC in a run with no attachment or image-name
 * attribute and keeping every other stretch with its run's attributes; text without any
 * placeholder comes back unchanged.
 */
#include "support/OrphanAttachments.h"

#include "support/AttributedStringDocument.h"

AttributedString withoutOrphanAttachments(const AttributedString &text)
{
    constexpr QChar placeholder(0xFFFC);
    const QString &string = text.string();
    if (!string.contains(placeholder))
        return text;
    AttributedString kept;
    for (qsizetype run = 0; run < text.runCount(); ++run) {
        const TextAttributes &attributes = text.runAttributes(run);
        const AttributedString::Range range = text.runRange(run);
        const bool pictured =
            attributes.contains(NSAttachmentAttributeName) ||
            attributes.contains(AttributedStringDocument::AttachmentImageNameAttributeName);
        qsizetype from = range.location;
        // i runs to the run's end so the last stretch is flushed; a pictured run is appended
        // whole, once.
        for (qsizetype i = from; i <= range.end(); ++i) {
            if (i < range.end() && (pictured || string.at(i) != placeholder))
                continue;
            if (i > from)
                kept.appendAttributedString(AttributedString(string.mid(from, i - from), attributes));
            from = i + 1;
        }
    }
    return kept;
}
