/*
 * Applies the branch group of a style to a map branch, setting by setting, each one only when its
 * "apply…" flag in the group is on. updateStyle takes the style from the main graphic and passes
 * it to applyStyle. A null style changes nothing, but applyStyle still queues the palette and
 * binding-controller refresh notifications at the end. Changing the branch type also re-applies
 * the whole style to the main graphic, so the new shape gets the graphic's own styling as well.
 */
#include "graphics/TWConnectionGraphic.h"
#include "graphics/TWGraphic.h"
#include "model/TWMapBranch.h"
#include "platform/NotificationQueue.h"
#include "styles/TWStyle.h"

namespace {

// Both names are queued after every applyStyle, with no sender and no user info.
const QString PalettesNeedsUpdate = QStringLiteral("TWPalettesNeedsUpdateNotification");
const QString BindingControllerNeedsUpdate =
    QStringLiteral("TWGraphicBindingControllerNeedsUpdate");

// A missing key gives an invalid QVariant, whose toList is empty, so the override then becomes an
// empty list. Each item is converted with toString.
QStringList formatList(const QVariant &value)
{
    QStringList formats;
    for (const QVariant &item : value.toList())
        formats << item.toString();
    return formats;
}

} // namespace

// Every value key that applyStyle reads from the branch group. The "apply…" flags that gate them
// are not listed here.
const QStringList &TWMapBranch::styleKeys()
{
    static const QStringList keys{QStringLiteral("branchType"),
                                  QStringLiteral("enclosedImageData"),
                                  QStringLiteral("textRelativePosition"),
                                  QStringLiteral("connectionStyle"),
                                  QStringLiteral("hasBoundary"),
                                  QStringLiteral("boundaryMargin"),
                                  QStringLiteral("textMaxWidthSet"),
                                  QStringLiteral("textMaxWidth"),
                                  QStringLiteral("hideChildrenOutlineNumbers"),
                                  QStringLiteral("resetChildrenOutlineNumbers"),
                                  QStringLiteral("childrenOutlineNumberFormatOverride")};
    return keys;
}

void TWMapBranch::updateStyle()
{
    // With no main graphic the style is null, and applyStyle then only queues the two
    // notifications.
    const std::shared_ptr<TWStyle> style = m_mainGraphic ? m_mainGraphic->style() : nullptr;
    applyStyle(style.get());
}

void TWMapBranch::applyStyle(const TWStyle *style)
{
    // Holds a strong reference until the call returns, whatever the setters release.
    // shared_from_this needs the branch to be owned by a shared_ptr already.
    const std::shared_ptr<TWMapBranch> keep = shared_from_this();
    if (style) {
        const OrderedDictionary b = style->group(TWStyle::BranchGroup);
        // A missing flag reads as false, so a group without some "apply…" flag skips that setting.
        const auto on = [&b](const char *flag) {
            return b.value(QString::fromLatin1(flag)).toBool();
        };
        const auto has = [&b](const char *key) { return b.contains(QString::fromLatin1(key)); };
        const auto value = [&b](const char *key) { return b.value(QString::fromLatin1(key)); };

        // The shape, the text position and the main graphic's style are touched only when the type
        // actually differs. The same type leaves all three alone.
        if (on("applyBranchType") && has("branchType")) {
            const int type = value("branchType").toInt();
            if (branchType() != type) {
                changeToBranchType(type);
                // The text is placed anew around the new shape: through a
                // position that places nothing, then back to its own. Each
                // step records the value it found, so Undo gives it back.
                const int position = m_textRelativePosition;
                const bool known = position >= 1 && position <= 3;
                // For position 2 the steps are 0, then 2. For 0, or any value outside 1–3, they
                // are 2, then 0. Either way the first step differs from the position restored.
                setTextRelativePosition(known ? 0 : 2);
                setTextRelativePosition(position);
                if (m_mainGraphic)
                    m_mainGraphic->applyStyle(style);
            }
        }
        // There is no key check here: a missing key passes an empty QByteArray to the setter.
        if (on("applyEnclosedImage"))
            setEnclosedImageData(value("enclosedImageData").toByteArray());
        if (on("applyTextRelativePosition") && has("textRelativePosition"))
            setTextRelativePosition(value("textRelativePosition").toInt());
        // This is skipped when the branch has no connection graphic, even if the flag is on.
        if (on("applyConnectionStyle") && has("connectionStyle") && m_connectionGraphic)
            m_connectionGraphic->setStrokeStyle(value("connectionStyle").toInt());
        if (on("applyBoundary")) {
            // A missing key sets false. The margin changes only when its own key is present.
            setHasBoundary(value("hasBoundary").toBool());
            if (has("boundaryMargin"))
                setBoundaryMargin(value("boundaryMargin").toFloat());
        }
        if (on("applyTextMaxWidth")) {
            // A missing key sets false. The width changes only when its own key is present.
            setTextMaxWidthSet(value("textMaxWidthSet").toBool());
            if (has("textMaxWidth"))
                setTextMaxWidth(value("textMaxWidth").toFloat());
        }
        if (on("applyOutlineNumbering")) {
            // With the flag on, all three are set, and missing keys give false, false and an empty
            // list.
            setHideChildrenOutlineNumbers(value("hideChildrenOutlineNumbers").toBool());
            setResetChildrenOutlineNumbers(value("resetChildrenOutlineNumbers").toBool());
            setChildrenOutlineNumberFormatOverride(
                formatList(value("childrenOutlineNumberFormatOverride")));
        }
    }
    // Coalesced: a style applied to many branches refreshes the palettes once.
    NotificationQueue &queue = NotificationQueue::defaultQueue();
    queue.enqueue(PalettesNeedsUpdate, nullptr, {}, NotificationQueue::CoalesceOnName);
    queue.enqueue(BindingControllerNeedsUpdate, nullptr, {}, NotificationQueue::CoalesceOnName);
}
