/*
 * Holds the text-changing operations of a text area. Each public setter builds an edited copy of
 * the current attributed text and passes it to setText or to refitEnclosedText, then names the
 * undo action. refitEnclosedText measures the new text and places the label against its branch's
 * main graphic: above the line, along a flexi curve, or inside the shape by its text position. It
 * ends in publicSetText, which asks the owning branch to resize when the label's bounds change.
 * Font changes apply only to enclosed text, and they end editing first.
 */
#include "graphics/TWFlexiBranch.h"
#include "graphics/TWMapUtilities.h"
#include "graphics/TWTextArea.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "platform/NotificationCenter.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "render/TWTextLayout.h"
#include "support/BezierPath.h"
#include "support/ParagraphStyle.h"

#include <QRectF>

namespace {

// What a run without a font of its own is laid out in.
const Font &fallbackFont()
{
    static const Font font(QStringLiteral("Helvetica"), 12.0);
    return font;
}

AttributedString::Range wholeOf(const AttributedString &text)
{
    return {0, text.length()};
}

} // namespace

void TWTextArea::publicSetText(const AttributedString &text, Rect newBounds)
{
    // A strong reference held for the whole call, so this graphic is not destroyed while the
    // branch resizes and notifications go out.
    const std::shared_ptr<TWGraphic> self = weak_from_this().lock();
    const Rect old = bounds();
    setText(text);
    TWMapBranch *owner = branch();
    // The branch is resized only for enclosed text whose bounds really change. It is asked to
    // shrink when the maximum text width lies in its main graphic, unless that graphic is a
    // TWFlexiBranch.
    if (owner && isEnclosedText() && newBounds != old) {
        const bool flexi = dynamic_cast<TWFlexiBranch *>(owner->mainGraphic().get()) != nullptr;
        const bool shrink = owner->isTextMaxWidthInMainGraphic() && !flexi;
        owner->resizeForTextAreaBoundsChangeTo(newBounds, shrink);
    }
    if (shouldDrawFlexiText())
        NotificationCenter::defaultCenter().post(GraphicDidChangeBoundsNotification,
                                                 owner->mainGraphic()->notificationObject());
    setBounds(newBounds);
    UndoManager::setActionName(
        undoManager(), TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Edit text")));
}

void TWTextArea::publicSetTextAndResize(const AttributedString &text)
{
    // Keeps the origin and width and takes only the height from layout. For example, text that
    // needs three lines at the current width of 120 gets bounds 120 wide by the height of those
    // three lines.
    const Rect b = bounds();
    const Size needed = TWTextLayout::requiredSizeForWidth(text, b.width(), MinimumSize,
                                                           MaximumSize, m_lineFragmentPadding);
    publicSetText(text, Rect(b.x(), b.y(), b.width(), needed.height));
}

void TWTextArea::publicSetForegroundColor(const Color &color)
{
    // Works on a copy. Empty text takes no colour attribute, but the setText call and the undo
    // name still happen.
    AttributedString text = m_text;
    if (!text.isEmpty())
        text.addAttribute(NSForegroundColorAttributeName, QVariant::fromValue(color),
                          wholeOf(text));
    if (shouldDrawFlexiText())
        removeAllCachedFlexiCharacters();
    setText(text);
    UndoManager::setActionName(
        undoManager(),
        TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Change text color")));
}

void TWTextArea::publicAlignText(int alignment)
{
    const std::shared_ptr<TWGraphic> self = weak_from_this().lock();
    // The editing state is remembered so that it can be restored on both exits, the early return
    // for empty text and the normal end.
    const bool editing = m_isEditing;
    // Ended first, so that what was typed is the text aligned.
    if (editing)
        setIsEditing(false);
    AttributedString text = m_text;
    if (text.isEmpty()) {
        if (editing)
            setIsEditing(true);
        return;
    }
    // The style of the first character is the one applied. Text with no paragraph style there gets
    // a default ParagraphStyle.
    const QVariant first = text.attribute(NSParagraphStyleAttributeName, 0);
    ParagraphStyle style =
        first.canConvert<ParagraphStyle>() ? first.value<ParagraphStyle>() : ParagraphStyle();
    removeAllCachedFlexiCharacters();
    static const char *const names[] = {"Align Left", "Align Right", "Center"};
    // Only 0, 1 and 2 change the alignment and name the undo action, indexing names as Align Left,
    // Align Right and Center. Any other value still spreads the first paragraph's style over all
    // the text.
    const bool known = alignment >= 0 && alignment <= 2;
    if (known)
        style.alignment = alignment;
    // Every paragraph takes the first one's style.
    text.addAttribute(NSParagraphStyleAttributeName, QVariant::fromValue(style), wholeOf(text));
    setText(text);
    if (known)
        UndoManager::setActionName(
            undoManager(),
            TWLocalizedString(StringTable::DadoZiz, QString::fromLatin1(names[alignment])));
    if (TWMapBranch *owner = branch()) {
        // The redraw notification carries the new bounds, and the map only while the branch's map
        // is still alive.
        QVariantMap info{{TWMapBranch::RectKey, bounds().toQt()}};
        if (std::shared_ptr<TWMap> m = owner->mapPointer())
            info.insert(TWMapBranch::MapKey, QVariant::fromValue(NotificationObject(m)));
        NotificationCenter::defaultCenter().post(TWMapBranch::RedrawInRectNotification, nullptr,
                                                 info);
    }
    if (editing)
        setIsEditing(true);
}

void TWTextArea::publicSetFont(const std::optional<Font> &font)
{
    // An absent font does nothing and names no undo action.
    if (!font)
        return;
    setFont(*font);
    UndoManager::setActionName(undoManager(),
                               TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Set Font")));
}

bool TWTextArea::publicChangeFontSizeBy(float step)
{
    // The undo action is named only when the size really changed.
    if (!changeFontSizeBy(step))
        return false;
    UndoManager::setActionName(undoManager(),
                               TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Set Font")));
    return true;
}

void TWTextArea::setStringAttributes(const TextAttributes &attributes)
{
    AttributedString text = m_text;
    if (!text.isEmpty()) {
        // Links keep their address and their look (colour, underline) under
        // a new font or colour for the whole text.
        struct LinkRun
        {
            AttributedString::Range range;
            TextAttributes look;
        };
        // Runs carrying a link are recorded before setAttributes, which replaces every attribute
        // over the whole range. For "see here" with a link on [4,8), the link, colour and
        // underline of [4,8) are added back after the new attributes, while the rest takes only
        // the new ones.
        QList<LinkRun> links;
        AttributedString::Range run;
        for (qsizetype index = 0; index < text.length(); index = run.end()) {
            const TextAttributes old = text.attributesAtIndex(index, &run);
            // A zero-length run would never advance index, so the scan stops there.
            if (run.length <= 0)
                break;
            if (!old.contains(NSLinkAttributeName))
                continue;
            TextAttributes look;
            for (const QString &key : {NSLinkAttributeName, NSForegroundColorAttributeName,
                                       NSUnderlineStyleAttributeName})
                if (old.contains(key))
                    look.insert(key, old.value(key));
            links.append({run, look});
        }
        text.setAttributes(attributes, wholeOf(text));
        for (const LinkRun &link : std::as_const(links))
            for (auto it = link.look.cbegin(); it != link.look.cend(); ++it)
                text.addAttribute(it.key(), it.value(), link.range);
    }
    // Enclosed text is refitted to its shape; other text is set as it is.
    if (isEnclosedText()) {
        setIsEditing(false);
        refitEnclosedText(text);
    } else {
        setText(text);
    }
}

void TWTextArea::setFont(const Font &font)
{
    // Text that is not enclosed ignores the font without notice.
    if (!isEnclosedText())
        return;
    setIsEditing(false);
    AttributedString text = m_text;
    if (!text.isEmpty())
        text.addAttribute(NSFontAttributeName, QVariant::fromValue(font), wholeOf(text));
    refitEnclosedText(text);
}

bool TWTextArea::changeFontSizeBy(float step)
{
    if (!isEnclosedText())
        return false;
    setIsEditing(false);
    AttributedString text = m_text;
    qsizetype index = 0;
    // Walks the runs of the font attribute. A run with no usable font is sized from fallbackFont,
    // Helvetica 12.
    while (index < text.length()) {
        AttributedString::Range run;
        const QVariant value =
            text.attribute(NSFontAttributeName, index, &run, {index, text.length() - index});
        const Font font = value.canConvert<Font>() && !value.value<Font>().isNull()
                              ? value.value<Font>()
                              : fallbackFont();
        const double size = font.pointSize() + double(step);
        // One run too small refuses the whole step.
        if (size < 1)
            return false;
        text.addAttribute(NSFontAttributeName, QVariant::fromValue(font.withSize(size)), run);
        index = run.end();
    }
    refitEnclosedText(text);
    return true;
}

void TWTextArea::refitEnclosedText(const AttributedString &text)
{
    TWMapBranch *owner = branch();
    const std::shared_ptr<TWGraphic> shape = owner ? owner->mainGraphic() : nullptr;
    // With no branch or no main graphic, the text is set in the current bounds with no refit.
    if (!shape) {
        publicSetText(text, bounds());
        return;
    }
    const Rect m = shape->bounds();
    const Rect o = bounds();

    float layoutWidth = owner->textMaxWidth();
    const TWMap *ownerMap = owner->map();
    // The old text, m_text, is measured here, not the new one. If the current width needs more
    // height than the maximum width would, the label is narrower than the maximum, and with no
    // width set on the branch or the map that narrower width is kept.
    const bool widthSet = owner->textMaxWidthSet() || (ownerMap && ownerMap->textMaxWidthSet());
    // A label made narrower by hand keeps its width.
    if (!widthSet && !m_text.isEmpty() &&
        requiredSizeForWidth(o.width()).height > requiredSizeForWidth(layoutWidth).height)
        layoutWidth = o.width();
    const Size needed = TWTextLayout::requiredSizeForWidth(text, layoutWidth, MinimumSize,
                                                           MaximumSize, m_lineFragmentPadding);

    float x = o.x();
    // expansionSide 0 keeps the right edge, and 2 keeps the centre; any other value keeps the left
    // edge. For case 2 with o.x 100, width 80 and a needed width of 120, x becomes 100 - 20 = 80,
    // and the centre stays at 140.
    switch (owner->expansionSide()) {
    case 0:
        x = o.maxX() - needed.width;
        break;
    case 2:
        x = o.x() - (needed.width - o.width()) / 2;
        break;
    default:
        break;
    }
    float width = needed.width;
    float y;
    if (shape->getTextAlignmentMode() == 0 && !owner->enclosedImage()) {
        // Above the line.
        y = m.y() - 3 - needed.height;
    } else if (auto *flexi = dynamic_cast<TWFlexiBranch *>(shape.get())) {
        // The width comes from the curve length, less room for other enclosed graphics and suffix
        // images, plus padding, and is centred on the shape. With no curve the length counts as 0.
        // The cached characters and the hit-test path are cleared because the text along the curve
        // changes.
        y = flexi->yPositionForEnclosedTextArea();
        const std::shared_ptr<BezierPath> curve = flexi->bezierPath();
        width = (curve ? curve->bezierPathLength() : 0) -
                owner->totalWidthToAllowForOtherEnclosedGraphics() -
                owner->totalWidthForSuffixImages() + TWMapUtilities::defaultLineFragmentPadding();
        x = m.midX() - width / 2;
        removeAllCachedFlexiCharacters();
        flexi->clearCachedHitTestPath();
    } else {
        // The shape will grow upward by the label's growth, its bottom edge
        // kept: the label's place is taken in the grown shape.
        const float grow = needed.height - o.height();
        const float centred = m.midY() - needed.height / 2;
        switch (owner->textRelativePosition()) {
        case 1:
            y = m.y() + 3 - grow;
            break;
        case 2:
            y = centred - grow / 2;
            break;
        case 3:
            y = m.maxY() - 3 - needed.height;
            break;
        default:
            y = centred;
            break;
        }
    }
    publicSetText(text, Rect(x, y, width, needed.height));
}
