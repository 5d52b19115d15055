/*
 * Sizes and places a map branch's main shape, its text label, the icons before and after the
 * label, its enclosed picture and its children's offsets. Whenever they place a label or an icon,
 * the methods pick one of three cases: a flexi shape supplies its own y, a line with no picture
 * carries items above it, and any other shape places them top, middle or bottom by
 * m_textRelativePosition. resizeForTextAreaConstrainedToWidth builds the new label rectangle and
 * hands it to resizeForTextAreaBoundsChangeTo, which resizes the shape and moves or reconnects the
 * children. The text-sizing methods return at once when the main graphic or text area is missing.
 */
#include "graphics/TWConnectionGraphic.h"
#include "graphics/TWEnclosedGraphic.h"
#include "graphics/TWFlexiBranch.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWMapUtilities.h"
#include "graphics/TWTextArea.h"
#include "model/TWBranchEdgeMoves.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "support/BezierPath.h"
#include "support/Image.h"

#include <QDebug>
#include <QVarLengthArray>
#include <cmath>
#include <type_traits>
#include <typeinfo>

namespace {

// Inner margin of the shape and the text's padding above and below in it.
constexpr float Margin = 3;
constexpr float TextPadding = 6;
// Height given to each right-end icon in rectOfRightEndGraphics.
constexpr float IconHeight = 16;

// Sizing asks this of every branch: a type compare, where a cast walks the
// hierarchy.
static_assert(std::is_final_v<TWFlexiBranch>);
// Gives null for an empty pointer or any other dynamic type; the exact type compare misses nothing
// only because the static_assert rules out subclasses.
TWFlexiBranch *flexiShape(const std::shared_ptr<TWGraphic> &shape)
{
    TWGraphic *g = shape.get();
    return g && typeid(*g) == typeid(TWFlexiBranch) ? static_cast<TWFlexiBranch *>(g) : nullptr;
}

// A line carries its label above it, unless it holds a picture.
bool isLineWithoutPicture(const TWMapBranch &branch)
{
    // Dereferences the main graphic unchecked; every caller in this file has already returned when
    // m_mainGraphic is null.
    return branch.mainGraphic()->getTextAlignmentMode() == 0 && !branch.enclosedImage();
}

// The label's top in a shape of that top and height, by text position;
// a position outside 1 to 3 centres it.
float labelY(int position, float top, float height, float labelHeight)
{
    // Example: top 10, height 40, label 14 gives 13 for position 1, 10 + 40 - 3 - 14 = 33 for
    // position 3, and 10 + 20 - 7 = 23 otherwise.
    switch (position) {
    case 1:
        return top + Margin;
    case 3:
        return top + height - Margin - labelHeight;
    default:
        return top + height / 2 - labelHeight / 2;
    }
}

void logUndefinedPosition(const char *operation)
{
    qWarning().noquote() << QStringLiteral(
                                "ERROR: TWMapBranchUtils %1: no text relative position defined.")
                                .arg(QLatin1String(operation));
}

} // namespace

// Example: shape 100 wide, suffix images 16, other graphics 20, so the text fills the room once it
// is at least 64 wide.
bool TWMapBranch::isTextMaxWidthInMainGraphic() const
{
    if (!m_mainGraphic || !m_enclosedTextArea)
        return false;
    return m_enclosedTextArea->bounds().width() >= m_mainGraphic->bounds().width() -
                                                       totalWidthForSuffixImages() -
                                                       totalWidthToAllowForOtherEnclosedGraphics();
}

void TWMapBranch::makeNaturalSizeHonoringTextWidth(bool honoringTextWidth,
                                                   bool honoringGraphicHeight)
{
    if (!m_mainGraphic || !m_enclosedTextArea)
        return;
    // Holds a strong reference for the whole call; shared_from_this requires the branch to already
    // be owned by a shared_ptr.
    const std::shared_ptr<TWMapBranch> self = shared_from_this();
    const Rect m = m_mainGraphic->bounds();
    const float lead = totalWidthToAllowForOtherEnclosedGraphics();
    const float tail = totalWidthForSuffixImages();
    // Keeps the current wrap width when honouring it, otherwise rewraps at textMaxWidth.
    const float wrapWidth =
        honoringTextWidth ? m_enclosedTextArea->bounds().width() : textMaxWidth();
    const Size text = m_enclosedTextArea->requiredSizeForWidth(wrapWidth);

    // Example: lead 20, text 60, tail 16 gives a width of 96.
    float width = lead + text.width + tail;
    const std::shared_ptr<TWGraphic> picture = enclosedImage();
    const bool withPicture = honoringGraphicHeight && picture;
    const Size pictureSize = picture ? picture->bounds().size : Size();
    const bool widePicture = withPicture && pictureSize.width > width;
    // shift is the old width minus the new one, so adding it to x keeps the right edge: old width
    // 120, new 96 gives shift 24.
    const float shift = m.width() - (widePicture ? pictureSize.width : width);
    // The edge that faces the root stays.
    const float x = isToLeftOfRoot() ? m.x() + shift : m.x();
    // A picture wider than the label row sets the width instead.
    if (widePicture)
        width = pictureSize.width;

    const int position = m_textRelativePosition;
    const bool line = isLineWithoutPicture(*this);
    float height = 0, y = 0;
    // A line gets zero height on its old midline; its label is placed above it later.
    if (line) {
        y = m.midY();
    } else {
        height = text.height + TextPadding;
        switch (position) {
        // Bottom position keeps the old bottom edge and stacks picture height on top of the text
        // band.
        case 3:
            if (withPicture)
                height = text.height + pictureSize.height + TextPadding;
            y = m.maxY() - height;
            break;
        // Top position keeps the old top edge.
        case 1:
            if (withPicture)
                height = text.height + pictureSize.height + TextPadding;
            y = m.y();
            break;
        default:
            // Any position other than 1 to 3 is logged but still laid out centred; a picture here
            // sets the height alone, without the text band.
            if (position != 2)
                logUndefinedPosition("makeNaturalSize");
            if (withPicture)
                height = pictureSize.height;
            y = m.midY() - height / 2;
            break;
        }
    }

    // A picture branch scales its picture up with the width, never below
    // the picture's own size.
    if (m_mainGraphic->className() == QLatin1String("TWImage")) {
        if (const std::shared_ptr<Image> image = m_mainGraphic->cachedImageRep()) {
            const Size own = image->size();
            if (own.width > 0 && own.height > 0) {
                if (width > own.width) {
                    height = own.height * width / own.width;
                } else {
                    width = own.width;
                    height = own.height;
                }
                y = m.midY() - height / 2;
            }
        }
    }

    float textY;
    if (TWFlexiBranch *flexi = flexiShape(m_mainGraphic))
        textY = flexi->yPositionForEnclosedTextArea();
    else if (line)
        textY = y - Margin - text.height;
    else
        textY = labelY(position, y, height, text.height);
    // The label starts lead past the shape's left edge.
    m_enclosedTextArea->setBounds(Rect(x + lead, textY, text.width, text.height));
    setMainGraphicBounds(Rect(x, y, width, height));
}

void TWMapBranch::updateBranchSizeForTextChangeToSize(Size size, bool checkTouchingSides)
{
    if (!m_mainGraphic || !m_enclosedTextArea)
        return;
    const std::shared_ptr<TWMapBranch> self = shared_from_this();
    const Rect m = m_mainGraphic->bounds();
    const Rect t = m_enclosedTextArea->bounds();
    const float lead = totalWidthToAllowForOtherEnclosedGraphics();
    const float tail = totalWidthForSuffixImages();
    float gapLeft = 0, gapRight = 0;
    // Keeps any free space between the label and the reserved widths; a label overlapping them
    // counts as no gap.
    if (checkTouchingSides) {
        gapLeft = std::max(0.0f, t.x() - (m.x() + lead));
        gapRight = std::max(0.0f, (m.maxX() - tail) - t.maxX());
    }
    const float width = lead + gapLeft + size.width + gapRight + tail;
    const float grow = width - m.width();
    float x = m.x();
    // Side 0 keeps the right edge, side 2 splits the growth, others keep the left edge; growing by
    // 20 moves x by 20 or by 10.
    switch (expansionSide()) {
    case 0:
        x = m.x() - grow;
        break;
    case 2:
        x = m.x() - grow / 2;
        break;
    default:
        break;
    }
    const bool line = isLineWithoutPicture(*this);
    // The top edge stays and the shape grows downward; a line keeps its
    // height, its label sitting above it.
    const float height = line ? m.height() : m.height() + (size.height - t.height());
    setMainGraphicBounds(Rect(x, m.y(), width, height));

    float textY;
    // Asked only after the new shape bounds are set.
    if (TWFlexiBranch *flexi = flexiShape(m_mainGraphic)) {
        textY = flexi->yPositionForEnclosedTextArea();
    } else if (line) {
        textY = m.y() - Margin - size.height;
    } else {
        int position = m_textRelativePosition;
        if (position < 1 || position > 3) {
            logUndefinedPosition("updateBranchSizeForTextChangeToSize");
            // Unlike makeNaturalSizeHonoringTextWidth, an undefined position falls back to the
            // bottom here, not the centre.
            position = 3;
        }
        textY = labelY(position, m.y(), height, size.height);
    }
    m_enclosedTextArea->setBounds(Rect(x + lead + gapLeft, textY, size.width, size.height));
}

void TWMapBranch::resizeForTextAreaConstrainedToWidth(float width)
{
    if (!m_mainGraphic || !m_enclosedTextArea)
        return;
    const std::shared_ptr<TWMapBranch> self = shared_from_this();
    const Rect m = m_mainGraphic->bounds();
    const Rect t = m_enclosedTextArea->bounds();
    const Size needed = m_enclosedTextArea->requiredSizeForWidth(width);
    // Measured against the bounds as they are before anything changes.
    const bool shrink = isTextMaxWidthInMainGraphic();
    // Positive when the rewrapped text is taller than the current label.
    const float grow = needed.height - t.height();

    float x = t.x();
    // Side 0 keeps the label's right edge, side 2 keeps its centre, others its left edge.
    switch (expansionSide()) {
    case 0:
        x = t.maxX() - needed.width;
        break;
    case 2:
        x = t.x() - (needed.width - t.width()) / 2;
        break;
    default:
        break;
    }
    float textWidth = needed.width;
    float y;
    if (TWFlexiBranch *flexi = flexiShape(m_mainGraphic)) {
        y = flexi->yPositionForEnclosedTextArea();
        const std::shared_ptr<BezierPath> curve = flexi->bezierPath();
        // A flexi label spans the curve length less the reserved widths, centred on the shape; a
        // missing curve counts as length 0. Its cached characters and hit path are cleared because
        // the label changes.
        textWidth = (curve ? curve->bezierPathLength() : 0) -
                    totalWidthToAllowForOtherEnclosedGraphics() - totalWidthForSuffixImages() +
                    TWMapUtilities::defaultLineFragmentPadding();
        x = m.midX() - textWidth / 2;
        m_enclosedTextArea->removeAllCachedFlexiCharacters();
        flexi->clearCachedHitTestPath();
    } else if (isLineWithoutPicture(*this)) {
        y = m.y() - Margin - needed.height;
    } else {
        // The shape will grow upward by the change of height.
        switch (m_textRelativePosition) {
        case 1:
            // The label top rises by the growth, matching resizeForTextAreaBoundsChangeTo, which
            // lifts the shape's top by the same height change.
            y = m.y() + Margin - grow;
            break;
        case 2:
            y = m.midY() - needed.height / 2 - grow / 2;
            break;
        case 3:
            y = m.maxY() - Margin - needed.height;
            break;
        default:
            y = m.midY() - needed.height / 2;
            break;
        }
    }
    const Rect label(x, y, textWidth, needed.height);
    // The shape is resized from the old label bounds before the text area takes the new ones.
    resizeForTextAreaBoundsChangeTo(label, shrink);
    m_enclosedTextArea->setBounds(label);
}

void TWMapBranch::resizeForTextAreaBoundsChangeTo(Rect bounds, bool shrinkingMainGraphic)
{
    if (!m_mainGraphic || !m_enclosedTextArea)
        return;
    const std::shared_ptr<TWMapBranch> self = shared_from_this();
    // Old bounds are captured first: the text area is overwritten below and every edge test
    // compares old with new.
    const Rect t = m_enclosedTextArea->bounds();
    const Rect m = m_mainGraphic->bounds();
    const float lead = totalWidthToAllowForOtherEnclosedGraphics();
    const float tail = totalWidthForSuffixImages();
    const bool flexi = flexiShape(m_mainGraphic) != nullptr;
    m_enclosedTextArea->setBounds(bounds);

    float x = m.x(), width = m.width();
    const bool leftMovedInFromTheEdge = bounds.x() > t.x() && m.x() + lead >= t.x();
    const bool leftPassesTheEdge = bounds.x() < t.x() && m.x() + lead > bounds.x();
    // The left edge follows the label, keeping the right edge. Example: x 100, width 120, lead 20,
    // label moved to 90 gives x 70 and width 150. Flexi shapes only follow it inward.
    if ((leftMovedInFromTheEdge && shrinkingMainGraphic) || (leftPassesTheEdge && !flexi)) {
        x = bounds.x() - lead;
        width = m.width() + m.x() - x;
    }
    const float end = bounds.maxX(), oldEnd = t.maxX();
    // The right edge grows once the label passes the tail's boundary (not for flexi shapes), or
    // shrinks with the label when it had reached that boundary and shrinking is requested.
    if (end > oldEnd && end > m.maxX() - tail && !flexi)
        width = tail + end - x;
    else if (end < oldEnd && oldEnd >= m.maxX() - tail && shrinkingMainGraphic)
        width = tail + end - x;

    float y = m.y(), height = m.height();
    // Checks only the alignment mode, so a zero-mode shape keeps its height even when it holds a
    // picture.
    if (m_mainGraphic->getTextAlignmentMode() != 0 && bounds.height() != t.height()) {
        // The bottom edge stays; the shape grows upward.
        height = m.height() + (bounds.height() - t.height());
        y = m.y() - (bounds.height() - t.height());
    }
    m_mainGraphic->setBounds(Rect(x, y, width, height));

    // The children of the central branch stay where they are; the others
    // move with the edge they hang on. Either way their connections are
    // drawn anew from the new shape.
    const bool root = isRoot();
    const TWBranchEdgeMoves d = TWBranchEdgeMoves::between(m, m_mainGraphic->bounds());
    // The loop walks a copy of the children list.
    const BranchList children = m_children;
    const TWFollowingParent following(true);
    for (const std::shared_ptr<TWMapBranch> &child : children) {
        if (!child->connectionGraphic())
            continue;
        // A non-root child with an offset for the moved edges is moved as a whole; every other
        // connected child only has its connection bounds refreshed.
        if (!root)
            if (const std::optional<Point> offset =
                    d.childOffset(*child, child->isToLeftOfRoot())) {
                child->moveBranchBy(offset->x, offset->y, true);
                continue;
            }
        child->connectionGraphic()->requestBoundsUpdate();
    }
}

void TWMapBranch::repositionOtherEnclosedGraphicsFromOldWidth(float oldWidth)
{
    if (!m_mainGraphic)
        return;
    // Without icons nothing moves unless the reserved width changes, as below.
    if (m_otherEnclosedGraphics.isEmpty()) {
        const float x = m_mainGraphic->bounds().x();
        // The left side reduces to Margin, so with no icons this returns exactly when the later
        // change test would find nothing to resize.
        if (std::fabs(((x + Margin) - x) - oldWidth) <= 0.01f)
            return;
    }
    const std::shared_ptr<TWMapBranch> self = shared_from_this();
    const Rect m = m_mainGraphic->bounds();
    // Most branches have no icons: the shape's kind is asked only for one.
    std::optional<TWFlexiBranch *> flexiKind;
    std::optional<bool> lineKind;
    const bool labelShown = showsOutlineNumberLabel();

    // Owned by their records throughout.
    QVarLengthArray<TWGraphic *, 8> placed;
    // Icons are laid out left to right, starting one Margin inside the shape.
    float cursor = m.x() + Margin;
    for (const std::shared_ptr<TWEnclosedGraphic> &record :
         std::as_const(m_otherEnclosedGraphics)) {
        // The outline number label is skipped when hidden; when shown it takes its own width plus
        // Margin, while other icons take a fixed IconSlotWidth.
        const bool label = record->name() == OutlineNumberKey;
        if (label && !labelShown)
            continue;
        const std::shared_ptr<TWGraphic> &icon = record->graphic();
        if (!icon) {
            // An empty record still takes its slot in the reserved width.
            if (!label)
                cursor += IconSlotWidth;
            continue;
        }
        const Rect g = icon->bounds();
        const float next = label ? cursor + g.width() + Margin : cursor + IconSlotWidth;
        if (!flexiKind) {
            flexiKind = flexiShape(m_mainGraphic);
            lineKind = isLineWithoutPicture(*this);
        }
        TWFlexiBranch *flexi = *flexiKind;
        const bool line = *lineKind;
        float y;
        if (flexi) {
            // A flexi shape sets the icon's bottom at its left-end anchor.
            y = flexi->yPositionForLeftEndGraphics() - g.height();
        } else if (line) {
            y = m.y() - Margin - g.height();
        } else {
            // Positions 1 to 3 align the icon like a label of its height; any other position keeps
            // the icon's current y.
            switch (m_textRelativePosition) {
            case 1:
            case 2:
            case 3:
                y = labelY(m_textRelativePosition, m.y(), m.height(), g.height());
                break;
            default:
                y = g.y();
                break;
            }
        }
        icon->setBounds(Rect(cursor, y, g.width(), g.height()));
        // Remembered so the icons can be shifted together once the shape moves.
        placed.append(icon.get());
        cursor = next;
    }

    // change is the reserved width now minus before; one new icon where only the Margin was
    // reserved gives change = IconSlotWidth.
    const float change = (cursor - m.x()) - oldWidth;
    if (std::fabs(change) <= 0.01f)
        return;
    Rect shape = m;
    Rect text = m_enclosedTextArea ? m_enclosedTextArea->bounds() : Rect();
    float iconShift = 0;
    // Side 1 widens to the right and pushes the label right; side 0 widens to the left, so the
    // label stays and the icons move left to the new edge; side 2 splits both. Other values leave
    // the shape and label as they are.
    switch (expansionSide()) {
    case 1:
        text.origin.x += change;
        shape.size.width += change;
        break;
    case 2:
        text.origin.x += change / 2;
        shape.origin.x -= change / 2;
        shape.size.width += change;
        iconShift = -change / 2;
        break;
    case 0:
        shape.origin.x -= change;
        shape.size.width += change;
        iconShift = -change;
        break;
    default:
        break;
    }
    if (iconShift != 0) {
        for (TWGraphic *icon : std::as_const(placed))
            icon->moveBy(iconShift, 0);
    }
    // Each set is made only when the rectangle actually differs.
    if (shape != m_mainGraphic->bounds())
        setMainGraphicBounds(shape);
    if (m_enclosedTextArea && text != m_enclosedTextArea->bounds())
        m_enclosedTextArea->setBounds(text);
}

void TWMapBranch::updateEnclosedImageBoundsForMainGraphicBoundsChangeFrom(Rect, Rect to)
{
    const std::shared_ptr<TWGraphic> picture = enclosedImage();
    // Acts only for layout mode 0 with a label present; the old rectangle is not used.
    if (!picture || enclosedImageLayoutMode() != 0 || !m_enclosedTextArea)
        return;
    const Rect t = m_enclosedTextArea->bounds();
    // A shape made lower than the label band leaves no room for the picture,
    // rather than a negative height.
    const float pictureHeight = std::max(0.0f, to.height() - TextPadding - t.height());
    float textY = t.y();
    Rect area = to;
    // Position 3 puts the picture at the top above a bottom label; 1 puts it below a top label; 2
    // centres the label and lets the picture fill the shape. Other positions keep the label's y
    // and also fill the whole shape.
    switch (m_textRelativePosition) {
    case 2:
        textY = to.midY() - t.height() / 2;
        break;
    case 3:
        textY = to.maxY() - Margin - t.height();
        area = Rect(to.x(), to.y(), to.width(), pictureHeight);
        break;
    case 1:
        textY = to.y() + Margin;
        area = Rect(to.x(), to.y() + TextPadding + t.height(), to.width(), pictureHeight);
        break;
    default:
        break;
    }
    m_enclosedTextArea->setBounds(Rect(t.x(), textY, t.width(), t.height()));
    picture->setBounds(area);
}

Rect TWMapBranch::rectOfRightEndGraphics() const
{
    if (!m_mainGraphic)
        return {};
    const TWMap *m = map();
    int iconCount = 0;
    // A sound counts only when its file name is present and not empty.
    if (const std::optional<QString> sound = soundFileName(); sound && !sound->isEmpty())
        ++iconCount;
    // Without a map, only the sound and the hyperlinks are counted.
    if (m && m->showTextIndicators())
        iconCount += countOfAttachedTextArray();
    iconCount += countOfHyperlinks();
    if (m && showCheckBox() && m->showCheckboxes())
        ++iconCount;
    if (m && m->showPriorities() && priority() > 0)
        ++iconCount;
    if (m && m->showPercentComplete() && percentageComplete() > -1)
        ++iconCount;
    if (iconCount == 0)
        return {};
    const Rect s = m_mainGraphic->bounds();
    const float width = IconSlotWidth * float(iconCount);
    float y = 0;
    if (TWFlexiBranch *flexi = flexiShape(m_mainGraphic)) {
        y = flexi->yPositionForRightEndGraphics() - IconHeight;
    } else if (isLineWithoutPicture(*this)) {
        y = s.y() - Margin - IconHeight;
    } else if (m_textRelativePosition >= 1 && m_textRelativePosition <= 3) {
        y = labelY(m_textRelativePosition, s.y(), s.height(), IconHeight);
    }
    // The rectangle is flush with the shape's right edge, one Margin narrower than its slots:
    // three icons start 3 * IconSlotWidth left of maxX.
    return Rect(s.maxX() - width, y, width - Margin, IconHeight);
}

void TWMapBranch::spaceChildrenToMinimumSpacing()
{
    const TWMap *m = map();
    // Returns for hidden children as long as the map's hide level reaches the next level down.
    if (childrenHidden() && m && m->branchHideLevel() >= getThisBranchLevel() + 1)
        return;
    if (m_children.isEmpty())
        return;
    // The first child keeps its place; the others are stacked below it with no gap.
    float cursor = m_children.first()->autolayoutBranchMovedBounds().maxY();
    const bool atRoot = isRoot();
    for (qsizetype i = 0; i < m_children.size(); ++i) {
        TWMapBranch &child = *m_children.at(i);
        // Children are spaced depth first, before this child's own bounds are read.
        child.spaceChildrenToMinimumSpacing();
        // The root's children are only recursed into, never moved. Example elsewhere: first
        // child's bottom at 100, second 30 high gives it y 100 and a third y 130.
        if (atRoot || i == 0)
            continue;
        Rect r = child.autolayoutBranchMovedBounds();
        r.origin.y = cursor;
        child.setAutolayoutBranchMovedBounds(r);
        cursor += r.height();
    }
}
