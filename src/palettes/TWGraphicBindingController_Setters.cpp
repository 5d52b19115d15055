/*
 * Carries each palette control change into the model. A setter stores the value the palettes show,
 * writes it to the settings graphic of every selected graphic, to the selected link lines, to the
 * text areas, or to the selected branches, and then re-reads that group from the same list so the
 * shown values come from the model. Graphic changes also refresh the current style through
 * afterGraphicChange; branch changes only re-read the branches. Tri-state flags pass through
 * storeTriState. While m_applyingStyle is set, the side effects that switch inheritance off and
 * drawing on are skipped.
 */
#include "palettes/TWGraphicBindingController.h"

#include "graphics/TWConnectionGraphic.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWLinkLine.h"
#include "graphics/TWTextArea.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapLayoutServices.h"
#include "platform/NotificationCenter.h"
#include "support/AttributedString.h"
#include "support/Image.h"
#include "support/TWPreferences.h"

#include <QGuiApplication>
#include <QTimer>

namespace {

// Starts from the shadow the graphic shows now, inherited or not. Without one it falls back to
// TWPreferences::shadow(). editShadows dereferences the result before editing it.
std::optional<Shadow> editableShadow(TWGraphic &graphic)
{
    // A graphic that shows no shadow yet starts from the standard one.
    std::optional<Shadow> shadow = graphic.inheritedShadow();
    return shadow ? shadow : std::optional<Shadow>(TWPreferences::shadow());
}

} // namespace

// Any value other than -1 is stored and returned unchanged, so 0 gives 0 and 2 gives 2. A -1 is
// stored and returned as 1, and valueChanged for the key is queued. The timer is bound to this
// object, so the announcement is dropped if the controller is destroyed first.
int TWGraphicBindingController::storeTriState(int &field, int value, const QString &key)
{
    if (value != -1) {
        field = value;
        return value;
    }
    // A control clicked out of its mixed state shows on once the event is over.
    field = 1;
    QTimer::singleShot(0, this, [this, key] { emit valueChanged(key); });
    return 1;
}

// The distinct branches behind the current selection, used by every branch setter.
TWGraphicBindingController::BranchList TWGraphicBindingController::selectedBranches() const
{
    return actuallySelectedBranchesFromGraphics(selection());
}

// Re-reads one settings group from the list the setter just wrote to, then refreshes the current
// style so it shows the new values.
void TWGraphicBindingController::afterGraphicChange(
    void (TWGraphicBindingController::*reread)(const GraphicList &), const GraphicList &graphics)
{
    (this->*reread)(graphics);
    updateCurrentStyle();
}

// Unlike afterGraphicChange, this never calls updateCurrentStyle.
void TWGraphicBindingController::afterBranchChange(const BranchList &branches)
{
    updateBranchSettingsFromBranches(branches);
}

// --- fill ---

void TWGraphicBindingController::setInheritsFill(int value)
{
    // A click out of the mixed state (-1) arrives here as 1, so every selected graphic's flag is
    // switched on.
    const bool on = storeTriState(m_inheritsFill, value, QStringLiteral("inheritsFill")) & 0xff;
    // The selection is read once so that the write and the re-read cover the same graphics.
    const GraphicList graphics = selection();
    for (const auto &g : graphics)
        g->settingsGraphic()->setInheritsFill(on);
    afterGraphicChange(&TWGraphicBindingController::updateFillFromGraphics, graphics);
}

void TWGraphicBindingController::setDrawsFill(int value)
{
    const bool on = storeTriState(m_drawsFill, value, QStringLiteral("drawsFill")) & 0xff;
    const GraphicList graphics = selection();
    for (const auto &g : graphics)
        g->settingsGraphic()->setDrawsFill(on);
    afterGraphicChange(&TWGraphicBindingController::updateFillFromGraphics, graphics);
}

void TWGraphicBindingController::setFillColor(const std::optional<Color> &color)
{
    // The colour may be empty, and it is passed to each graphic as it is.
    m_fillColor = color;
    const GraphicList graphics = selection();
    for (const auto &g : graphics) {
        TWGraphic *settings = g->settingsGraphic();
        settings->setFillColor(color);
        // Choosing a colour means showing it.
        if (!m_applyingStyle) {
            // Skipped while a style is being applied, so a style's fill colour does not on its own
            // switch inheritance off or drawing on.
            settings->setInheritsFill(false);
            settings->setDrawsFill(true);
        }
    }
    afterGraphicChange(&TWGraphicBindingController::updateFillFromGraphics, graphics);
}

// --- stroke ---

void TWGraphicBindingController::setInheritsStroke(int value)
{
    const bool on = storeTriState(m_inheritsStroke, value, QStringLiteral("inheritsStroke")) & 0xff;
    const GraphicList graphics = selection();
    for (const auto &g : graphics)
        g->settingsGraphic()->setInheritsStroke(on);
    afterGraphicChange(&TWGraphicBindingController::updateStrokeFromGraphics, graphics);
}

void TWGraphicBindingController::setDrawsStroke(int value)
{
    const bool on = storeTriState(m_drawsStroke, value, QStringLiteral("drawsStroke")) & 0xff;
    const GraphicList graphics = selection();
    for (const auto &g : graphics)
        g->settingsGraphic()->setDrawsStroke(on);
    afterGraphicChange(&TWGraphicBindingController::updateStrokeFromGraphics, graphics);
}

void TWGraphicBindingController::setStrokeColor(const std::optional<Color> &color)
{
    m_strokeColor = color;
    const GraphicList graphics = selection();
    for (const auto &g : graphics) {
        TWGraphic *settings = g->settingsGraphic();
        settings->setStrokeColor(color);
        // Same rule as for the fill: a chosen stroke colour stops inheriting and is drawn, except
        // while a style is applied.
        if (!m_applyingStyle) {
            settings->setInheritsStroke(false);
            settings->setDrawsStroke(true);
        }
    }
    afterGraphicChange(&TWGraphicBindingController::updateStrokeFromGraphics, graphics);
}

void TWGraphicBindingController::setStrokeStyle(int style)
{
    // A style or width change turns drawing on but leaves inheritance as it is, unlike a colour
    // change.
    m_strokeStyle = style;
    const GraphicList graphics = selection();
    for (const auto &g : graphics) {
        TWGraphic *settings = g->settingsGraphic();
        settings->setStrokeStyle(style);
        if (!m_applyingStyle)
            settings->setDrawsStroke(true);
    }
    afterGraphicChange(&TWGraphicBindingController::updateStrokeFromGraphics, graphics);
}

void TWGraphicBindingController::setStrokeWidth(float width)
{
    m_strokeWidth = width;
    const GraphicList graphics = selection();
    for (const auto &g : graphics) {
        TWGraphic *settings = g->settingsGraphic();
        settings->setStrokeWidth(width);
        if (!m_applyingStyle)
            settings->setDrawsStroke(true);
    }
    afterGraphicChange(&TWGraphicBindingController::updateStrokeFromGraphics, graphics);
}

// --- shadow ---

void TWGraphicBindingController::setInheritsShadow(int value)
{
    const bool on = storeTriState(m_inheritsShadow, value, QStringLiteral("inheritsShadow")) & 0xff;
    const GraphicList graphics = selection();
    for (const auto &g : graphics)
        g->settingsGraphic()->setInheritsShadow(on);
    afterGraphicChange(&TWGraphicBindingController::updateShadowFromGraphics, graphics);
}

void TWGraphicBindingController::setDrawsShadow(int value)
{
    const bool on = storeTriState(m_drawsShadow, value, QStringLiteral("drawsShadow")) & 0xff;
    const GraphicList graphics = selection();
    for (const auto &g : graphics)
        g->settingsGraphic()->setDrawsShadow(on);
    afterGraphicChange(&TWGraphicBindingController::updateShadowFromGraphics, graphics);
}

namespace {

// Each settings graphic gets the shadow it shows with one part replaced, as
// its own shadow, drawn.
template <class Edit>
void editShadows(const TWGraphicBindingController::GraphicList &graphics, bool applyingStyle,
                 Edit edit)
{
    // Each graphic edits its own copy of the shadow it shows, so graphics with different shadows
    // keep all the parts that are not being edited.
    for (const auto &g : graphics) {
        TWGraphic *settings = g->settingsGraphic();
        std::optional<Shadow> shadow = editableShadow(*settings);
        edit(*shadow);
        settings->setShadow(shadow);
        if (!applyingStyle) {
            // Applying a style leaves these two flags alone; a user edit makes the edited shadow
            // the graphic's own and visible.
            settings->setInheritsShadow(false);
            settings->setDrawsShadow(true);
        }
    }
}

} // namespace

void TWGraphicBindingController::setShadowColor(const std::optional<Color> &color)
{
    m_shadowColor = color;
    const GraphicList graphics = selection();
    editShadows(graphics, m_applyingStyle, [&](Shadow &s) { s.setShadowColor(color); });
    afterGraphicChange(&TWGraphicBindingController::updateShadowFromGraphics, graphics);
}

void TWGraphicBindingController::setShadowBlurRadius(float radius)
{
    m_shadowBlurRadius = radius;
    const GraphicList graphics = selection();
    editShadows(graphics, m_applyingStyle, [&](Shadow &s) { s.setShadowBlurRadius(radius); });
    afterGraphicChange(&TWGraphicBindingController::updateShadowFromGraphics, graphics);
}

void TWGraphicBindingController::setShadowOffsetWidth(float width)
{
    m_shadowOffsetWidth = width;
    const GraphicList graphics = selection();
    editShadows(graphics, m_applyingStyle,
                [&](Shadow &s) { s.setShadowOffset(Size(width, s.shadowOffset().height)); });
    afterGraphicChange(&TWGraphicBindingController::updateShadowFromGraphics, graphics);
}

void TWGraphicBindingController::setShadowOffsetHeight(float height)
{
    m_shadowOffsetHeight = height;
    const GraphicList graphics = selection();
    editShadows(graphics, m_applyingStyle,
                [&](Shadow &s) { s.setShadowOffset(Size(s.shadowOffset().width, height)); });
    afterGraphicChange(&TWGraphicBindingController::updateShadowFromGraphics, graphics);
}

void TWGraphicBindingController::restoreDefaultShadow()
{
    // Only graphics that keep their own shadow get the default; inheriting graphics are left
    // alone. No re-read or style refresh follows.
    for (const auto &g : selection()) {
        TWGraphic *settings = g->settingsGraphic();
        if (!settings->inheritsShadow())
            settings->setShadow(TWPreferences::shadow());
    }
}

// --- corner ---

void TWGraphicBindingController::setCornerMode(int mode)
{
    // Corner settings have no inherit or draw flags, so nothing else is switched.
    m_cornerMode = mode;
    const GraphicList graphics = selection();
    for (const auto &g : graphics)
        g->settingsGraphic()->setCornerMode(mode);
    afterGraphicChange(&TWGraphicBindingController::updateCornerFromGraphics, graphics);
}

void TWGraphicBindingController::setCornerAmount(float amount)
{
    m_cornerAmount = amount;
    const GraphicList graphics = selection();
    for (const auto &g : graphics)
        g->settingsGraphic()->setCornerAmount(amount);
    afterGraphicChange(&TWGraphicBindingController::updateCornerFromGraphics, graphics);
}

// --- terminators: selected link lines only, never branch connections ---

namespace {

// dynamic_cast keeps only link lines. Other selected graphics are skipped, so a selection without
// link lines just re-reads.
template <class Write>
void eachLinkLine(const TWGraphicBindingController::GraphicList &graphics, Write write)
{
    for (const auto &g : graphics)
        if (auto *line = dynamic_cast<TWLinkLine *>(g.get()))
            write(*line);
}

} // namespace

void TWGraphicBindingController::setTerminatorAtStart(int style)
{
    // A mixed pop-up value (-1) becomes arrow style 1 on every link line. Any other value is
    // written as the style unchanged.
    const int stored =
        storeTriState(m_terminatorAtStart, style, QStringLiteral("terminatorAtStart"));
    const GraphicList graphics = selection();
    eachLinkLine(graphics, [&](TWLinkLine &l) { l.setStartArrowStyle(stored); });
    afterGraphicChange(&TWGraphicBindingController::updateTerminatorsFromGraphics, graphics);
}

void TWGraphicBindingController::setTerminatorAtEnd(int style)
{
    const int stored = storeTriState(m_terminatorAtEnd, style, QStringLiteral("terminatorAtEnd"));
    const GraphicList graphics = selection();
    eachLinkLine(graphics, [&](TWLinkLine &l) { l.setEndArrowStyle(stored); });
    afterGraphicChange(&TWGraphicBindingController::updateTerminatorsFromGraphics, graphics);
}

const QList<TWGraphicBindingController::TerminatorEnd> &TWGraphicBindingController::terminatorEnds()
{
    // As the MindManager tables read them: an open arrow is an arrow head
    // left unfilled.
    static const QList<TerminatorEnd> ends{{"None", TWLinkLine::NoArrow, true},
                                           {"Arrow", TWLinkLine::ArrowHead, true},
                                           {"Open arrow", TWLinkLine::ArrowHead, false},
                                           {"Circle", TWLinkLine::OvalEnd, true},
                                           {"Square", TWLinkLine::RectangleEnd, true}};
    return ends;
}

// Returns the first entry in pop-up order whose style matches. The fill only counts for arrow
// heads: (ArrowHead, false) gives 2 and (ArrowHead, true) gives 1, while (OvalEnd, false) gives 3
// like a filled one. A style absent from the table gives NoTerminatorEnd.
int TWGraphicBindingController::terminatorEndFor(int style, bool filled)
{
    const QList<TerminatorEnd> &ends = terminatorEnds();
    for (qsizetype i = 0; i < ends.size(); ++i)
        // Only an arrow head is drawn filled or not.
        if (ends[i].style == style && (style != TWLinkLine::ArrowHead || ends[i].filled == filled))
            return int(i);
    return NoTerminatorEnd;
}

void TWGraphicBindingController::setTerminatorStartEnd(int index)
{
    // An index outside the table, including -1 from a mixed pop-up, writes nothing and skips the
    // re-read. The shown item is not stored here.
    if (index < 0 || index >= terminatorEnds().size())
        return;
    const TerminatorEnd &end = terminatorEnds().at(index);
    const GraphicList graphics = selection();
    eachLinkLine(graphics, [&](TWLinkLine &l) {
        // Style and fill are written together so the line matches the chosen entry; "Open arrow"
        // needs both.
        l.setStartArrowStyle(end.style);
        l.setStartFilled(end.filled);
    });
    afterGraphicChange(&TWGraphicBindingController::updateTerminatorsFromGraphics, graphics);
}

void TWGraphicBindingController::setTerminatorEndEnd(int index)
{
    if (index < 0 || index >= terminatorEnds().size())
        return;
    const TerminatorEnd &end = terminatorEnds().at(index);
    const GraphicList graphics = selection();
    eachLinkLine(graphics, [&](TWLinkLine &l) {
        l.setEndArrowStyle(end.style);
        l.setEndFilled(end.filled);
    });
    afterGraphicChange(&TWGraphicBindingController::updateTerminatorsFromGraphics, graphics);
}

void TWGraphicBindingController::setTerminatorStartWidth(float width)
{
    // The stored value becomes the shown width at once. Only link lines receive it.
    m_terminatorStartWidth = width;
    const GraphicList graphics = selection();
    eachLinkLine(graphics, [&](TWLinkLine &l) { l.setStartArrowWidth(width); });
    afterGraphicChange(&TWGraphicBindingController::updateTerminatorsFromGraphics, graphics);
}

void TWGraphicBindingController::setTerminatorStartLength(float length)
{
    m_terminatorStartLength = length;
    const GraphicList graphics = selection();
    eachLinkLine(graphics, [&](TWLinkLine &l) { l.setStartArrowLength(length); });
    afterGraphicChange(&TWGraphicBindingController::updateTerminatorsFromGraphics, graphics);
}

void TWGraphicBindingController::setTerminatorEndWidth(float width)
{
    m_terminatorEndWidth = width;
    const GraphicList graphics = selection();
    eachLinkLine(graphics, [&](TWLinkLine &l) { l.setEndArrowWidth(width); });
    afterGraphicChange(&TWGraphicBindingController::updateTerminatorsFromGraphics, graphics);
}

void TWGraphicBindingController::setTerminatorEndLength(float length)
{
    m_terminatorEndLength = length;
    const GraphicList graphics = selection();
    eachLinkLine(graphics, [&](TWLinkLine &l) { l.setEndArrowLength(length); });
    afterGraphicChange(&TWGraphicBindingController::updateTerminatorsFromGraphics, graphics);
}

// --- text ---

namespace {

// The text a selected graphic stands for: itself, or its branch's label
// when it is the branch's shape.
TWTextArea *textOf(TWGraphic &graphic)
{
    // A selected text area is its own text. A branch's main graphic stands for the branch's
    // enclosed text area, and that pointer may be null. Any other graphic has no text and is
    // skipped by the callers.
    if (auto *area = dynamic_cast<TWTextArea *>(&graphic))
        return area;
    if (graphic.isMainGraphic() && graphic.branch())
        return graphic.branch()->enclosedTextArea().get();
    return nullptr;
}

} // namespace

void TWGraphicBindingController::setStringAttributes(const std::optional<QVariantMap> &attributes)
{
    // The shown value is stored even when empty. An empty value then writes nothing and skips the
    // re-read.
    m_stringAttributes = attributes;
    if (!attributes)
        return;
    const GraphicList graphics = selection();
    for (const auto &g : graphics)
        if (TWTextArea *area = textOf(*g))
            area->setStringAttributes(*attributes);
    afterGraphicChange(&TWGraphicBindingController::updateStringAttributesFromGraphics, graphics);
}

void TWGraphicBindingController::setFontColor(const Color &color)
{
    for (const auto &g : selection()) {
        TWTextArea *area = textOf(*g);
        if (!area)
            continue;
        // Only the foreground colour is replaced; fonts and other attributes stay. An area without
        // attributes starts from an empty set. No re-read follows.
        TextAttributes attributes = area->stringAttributes().value_or(TextAttributes());
        attributes.insert(NSForegroundColorAttributeName, QVariant::fromValue(color));
        area->setStringAttributes(attributes);
    }
}

// --- branches ---

void TWGraphicBindingController::setBranchValue(const QVariant &value, const QString &key)
{
    // The generic key path used by the tri-state branch flags and the margin. Each branch resolves
    // the key itself.
    const BranchList branches = selectedBranches();
    for (const auto &b : branches)
        b->setValueForKey(value, key);
    afterBranchChange(branches);
}

void TWGraphicBindingController::setBranchType(int type)
{
    m_branchType = type;
    const BranchList branches = selectedBranches();
    // A mixed pop-up value (-1) changes no branch, but the re-read still runs. Only a real change
    // asks the palettes to refresh.
    if (type != -1) {
        for (const auto &b : branches)
            b->changeToBranchType(type);
        // The palettes offered depend on the shape.
        NotificationCenter::defaultCenter().post(PalettesNeedsUpdateNotification);
    }
    afterBranchChange(branches);
}

void TWGraphicBindingController::setTextRelativePosition(int position)
{
    m_textRelativePosition = position;
    const BranchList branches = selectedBranches();
    // A mixed value (-1) writes nothing, as for the branch type.
    if (position != -1)
        for (const auto &b : branches)
            b->setTextRelativePosition(position);
    afterBranchChange(branches);
}

void TWGraphicBindingController::setHasBoundary(int value)
{
    // The stored tri-state result, never -1, is what reaches the branches, so a click out of the
    // mixed state sets hasBoundary to 1.
    setBranchValue(storeTriState(m_hasBoundary, value, QStringLiteral("hasBoundary")),
                   QStringLiteral("hasBoundary"));
}

void TWGraphicBindingController::setHideChildrenOutlineNumbers(int value)
{
    const QString key = QStringLiteral("hideChildrenOutlineNumbers");
    setBranchValue(storeTriState(m_hideChildrenOutlineNumbers, value, key), key);
}

void TWGraphicBindingController::setResetChildrenOutlineNumbers(int value)
{
    const QString key = QStringLiteral("resetChildrenOutlineNumbers");
    setBranchValue(storeTriState(m_resetChildrenOutlineNumbers, value, key), key);
}

void TWGraphicBindingController::setShowCheckBox(int value)
{
    const QString key = QStringLiteral("showCheckBox");
    setBranchValue(storeTriState(m_showCheckBox, value, key), key);
}

// The margin is written as it is to every selected branch, even where their margins differed.
void TWGraphicBindingController::setBoundaryMargin(float margin)
{
    m_boundaryMargin = margin;
    setBranchValue(margin, QStringLiteral("boundaryMargin"));
}

void TWGraphicBindingController::setChildrenOutlineNumberFormatOverride(const QStringList &formats)
{
    m_childrenOutlineNumberFormatOverride = formats;
    const BranchList branches = selectedBranches();
    for (const auto &b : branches)
        b->setChildrenOutlineNumberFormatOverride(formats);
    afterBranchChange(branches);
}

void TWGraphicBindingController::setChildrenOutlineNumberFormatOverrideEnabled(int value)
{
    const int stored = storeTriState(m_childrenOutlineNumberFormatOverrideEnabled, value,
                                     QStringLiteral("childrenOutlineNumberFormatOverrideEnabled"));
    // Any stored value other than 1, such as 0, leaves the list empty and so clears the override
    // on every branch.
    QStringList formats;
    if (stored == 1) {
        // Switching the override on starts from the map's own formats.
        formats = m_childrenOutlineNumberFormatOverride;
        // Fallback order: the shown list, then the current map's outline format settings, then
        // {"Numeric"}. With an empty shown list and no current map, the branches get {"Numeric"}.
        if (formats.isEmpty()) {
            TWMap *map = currentMap();
            if (map)
                formats = map->outlineFormatSettings();
            if (formats.isEmpty())
                formats = {QStringLiteral("Numeric")};
        }
    }
    // The choice is written through the format setter, so the shown list, the branches and the
    // re-read stay in step.
    setChildrenOutlineNumberFormatOverride(formats);
}

void TWGraphicBindingController::setTextMaxWidthSet(int value)
{
    // Any stored value but 0 is true. Every branch is constrained to the single shown width
    // m_textMaxWidth, even where their widths differed; 0 releases the constraint while keeping
    // that width.
    const bool on = storeTriState(m_textMaxWidthSet, value, QStringLiteral("textMaxWidthSet"));
    const BranchList branches = selectedBranches();
    for (const auto &b : branches)
        b->publicContstrainToWidth(m_textMaxWidth, on);
    afterBranchChange(branches);
}

void TWGraphicBindingController::setTextMaxWidth(float width)
{
    // Setting a width also turns the constraint on for every selected branch.
    m_textMaxWidth = width;
    const BranchList branches = selectedBranches();
    for (const auto &b : branches)
        b->publicContstrainToWidth(width, true);
    afterBranchChange(branches);
}

void TWGraphicBindingController::setConnectionStyle(int style)
{
    // Only branches that have a connection graphic change; the others are skipped.
    const BranchList branches = selectedBranches();
    for (const auto &b : branches)
        if (b->connectionGraphic())
            b->connectionGraphic()->setStrokeStyle(style);
    afterBranchChange(branches);
}

void TWGraphicBindingController::setEnclosedImageData(const QByteArray &data)
{
    // Shift is read from the live keyboard state at call time, not from the event that carried the
    // data.
    const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    setEnclosedImageData(data, shift);
}

std::optional<Image> TWGraphicBindingController::enclosedImageFromData(const QByteArray &data,
                                                                       bool keepSize)
{
    // Data that is no picture gives nothing. With keepSize the picture keeps its own size.
    std::optional<Image> image = Image::initWithData(data);
    if (!image || keepSize)
        return image;
    image->setScalesWhenResized(true);
    const Size size = image->size();
    // Only pictures larger than 120 on some side are scaled, and the aspect ratio is kept. For 480
    // x 240 the larger side is 480, giving 120 x 60. A picture of 100 x 80 stays as it is.
    if (size.width > EnclosedImageMaximumSide || size.height > EnclosedImageMaximumSide) {
        const float larger = size.width > size.height ? size.width : size.height;
        image->setSize(Size(size.width * EnclosedImageMaximumSide / larger,
                            size.height * EnclosedImageMaximumSide / larger));
    }
    return image;
}

void TWGraphicBindingController::setEnclosedImageData(const QByteArray &data, bool keepSize)
{
    // The raw data is shown even when it is no picture; in that case each branch receives a null
    // pointer instead of an image.
    m_enclosedImageData = data;
    const std::optional<Image> image = enclosedImageFromData(data, keepSize);
    const BranchList branches = selectedBranches();
    for (const auto &b : branches)
        b->publicSetEnclosedImageFromImage(image ? &*image : nullptr);
    afterBranchChange(branches);
}
