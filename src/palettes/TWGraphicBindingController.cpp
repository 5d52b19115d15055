/*
 * Presents the current map's selection as a set of named key-value properties for the palettes.
 * Selection changes in this document's current map, undo, redo and closed undo groups, and
 * NeedsUpdate notifications all restart one single-shot timer. When it fires, update reads each
 * property group from the selection into fields, marks disagreement among graphics as -1, and
 * emits valueChanged for each key. A static table maps key names to getter and setter pairs.
 * setValueForKey writes through that table and then names the undo step. The controller also keeps
 * a current style: the first selected graphic's style, or a new style built from the shown values
 * with mixed settings left out.
 */
#include "palettes/TWGraphicBindingController.h"

#include "graphics/TWConnectionGraphic.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWLine.h"
#include "graphics/TWLinkLine.h"
#include "graphics/TWTextArea.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "styles/TWStyle.h"
#include "support/AttributedString.h"
#include "support/OrderedDictionary.h"

#include <QHash>
#include <unordered_set>

// Both mixed (-1) and 0 negate to true, and 1 negates to false. An invalid variant converts to 0,
// so it also gives true. Any other number gives no result.
std::optional<bool> TWMixedNegateBoolean(const QVariant &value)
{
    switch (value.toInt()) {
    case -1:
    case 0:
        return true;
    case 1:
        return false;
    default:
        return std::nullopt;
    }
}

namespace {

bool isLine(const TWGraphic *g)
{
    // Both line classes count as lines for the fill group.
    return dynamic_cast<const TWLine *>(g) || dynamic_cast<const TWLinkLine *>(g);
}

QVariant boxed(const std::optional<Color> &color)
{
    // nullopt and an invalid QVariant stand for each other in both directions, through this
    // function and colorOf.
    return color ? QVariant::fromValue(*color) : QVariant();
}

std::optional<Color> colorOf(const QVariant &value)
{
    // Only a variant of exactly the Color type yields a color; any other value reads as no color.
    if (value.metaType() == QMetaType::fromType<Color>())
        return value.value<Color>();
    return std::nullopt;
}

QStringList stringList(const QVariant &value)
{
    QStringList list;
    for (const QVariant &item : value.toList())
        list << item.toString();
    return list;
}

// Keys the style keeps in its own form.
QVariant styleForm(const QString &key, const QVariant &value)
{
    // The style stores string attributes as an OrderedDictionary rather than a plain map; an
    // invalid value is passed through unchanged.
    if (key == QLatin1String("stringAttributes") && value.isValid())
        return QVariant::fromValue(OrderedDictionary::fromVariantMap(value.toMap()));
    if (key == QLatin1String("childrenOutlineNumberFormatOverride"))
        return QVariant(value.toStringList());
    return value;
}

// Keys whose -1 means "mixed" rather than a value.
bool canBeMixed(const QString &key)
{
    // These keys come from the intAccess tri-state fields, where -1 means the selection disagrees.
    static const QSet<QString> keys{
        "inheritsFill",         "drawsFill",       "inheritsStroke",
        "drawsStroke",          "inheritsShadow",  "drawsShadow",
        "terminatorAtStart",    "terminatorAtEnd", "branchType",
        "textRelativePosition", "hasBoundary",     "hideChildrenOutlineNumbers",
        "textMaxWidthSet",      "showCheckBox",    "childrenOutlineNumberFormatOverrideEnabled"};
    return keys.contains(key);
}

} // namespace

TWGraphicBindingController::TWGraphicBindingController(std::function<TWMapsDoc *()> mapsDocument,
                                                       const void *document, QObject *parent)
    : KeyValueBindable(parent), m_mapsDocument(std::move(mapsDocument)), m_document(document)
{
    // The fill color shows white until the first update reads one.
    m_fillColor = Color::whiteColor();
    m_updateTimer.setSingleShot(true);
    // Each start restarts the single-shot timer, so a burst of triggers runs update only once,
    // UpdateDelayMilliseconds after the last trigger.
    m_updateTimer.setInterval(UpdateDelayMilliseconds);
    connect(&m_updateTimer, &QTimer::timeout, this, &TWGraphicBindingController::update);

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The order matters: these two observers come first and observeSelection adds the third, which
    // documentWillClose later removes.
    m_observers.push_back(center.observe(DocumentWillCloseNotification, m_document,
                                         [this](const Notification &) { documentWillClose(); }));
    // Observed with a null sender, so a NeedsUpdate from any object schedules an update.
    m_observers.push_back(center.observe(NeedsUpdateNotification, nullptr,
                                         [this](const Notification &) { delayedUpdate(); }));
    observeSelection();
}

TWGraphicBindingController::~TWGraphicBindingController() = default;

void TWGraphicBindingController::observeSelection()
{
    // The current map's selection changes, and a newly current map announces
    // its selection too; maps of other documents are not ours.
    m_observers.push_back(NotificationCenter::defaultCenter().observe(
        TWMap::SelectedGraphicsChangedNotification, nullptr, [this](const Notification &n) {
            TWMapsDoc *doc = m_mapsDocument ? m_mapsDocument() : nullptr;
            // Selection notifications from any map other than this document's current map are
            // ignored, matched by raw pointer.
            if (!doc || !doc->currentMap() || n.sender != doc->currentMap().get())
                return;
            delayedUpdate();
        }));
}

void TWGraphicBindingController::followUndoManager(UndoManager *undo)
{
    // Old connections are dropped first, so switching undo managers never leaves two managers
    // feeding updates.
    for (const QMetaObject::Connection &connection : std::as_const(m_undoConnections))
        disconnect(connection);
    m_undoConnections.clear();
    if (!undo)
        return;
    // Refreshed from the selection, as a selection change is: what a step
    // costs here follows the selection, never the size of the map.
    for (auto signal : {&UndoManager::groupClosed, &UndoManager::didUndo, &UndoManager::didRedo})
        m_undoConnections << connect(undo, signal, this, &TWGraphicBindingController::delayedUpdate);
}

void TWGraphicBindingController::documentWillClose()
{
    // Only the selection is let go; the controller goes with its document.
    if (m_observers.size() > 2)
        m_observers.pop_back();
    followUndoManager(nullptr);
    // Stopping the timer cancels any update that is already pending.
    m_updateTimer.stop();
}

void TWGraphicBindingController::delayedUpdate()
{
    m_updateTimer.start();
}

TWMap *TWGraphicBindingController::currentMap() const
{
    TWMapsDoc *doc = m_mapsDocument ? m_mapsDocument() : nullptr;
    // An empty document callback and a document with no current map both give null.
    return doc ? doc->currentMap().get() : nullptr;
}

TWGraphicBindingController::GraphicList TWGraphicBindingController::selection() const
{
    TWMap *map = currentMap();
    if (!map)
        return {};
    const auto &selected = map->selectedGraphics();
    // The selected graphics are copied into a GraphicList.
    return GraphicList(selected.begin(), selected.end());
}

void TWGraphicBindingController::changed(const QStringList &keys)
{
    for (const QString &key : keys)
        emit valueChanged(key);
}

void TWGraphicBindingController::update()
{
    // Stopping first cancels a pending timer run when update is called directly, for example from
    // applyStyleToSelection.
    m_updateTimer.stop();
    const GraphicList graphics = selection();
    // An empty selection changes nothing: the fields keep their previous values and no key is
    // announced.
    if (graphics.empty())
        return;
    updateFillFromGraphics(graphics);
    updateStrokeFromGraphics(graphics);
    updateShadowFromGraphics(graphics);
    updateCornerFromGraphics(graphics);
    updateTerminatorsFromGraphics(graphics);
    updateStringAttributesFromGraphics(graphics);
    // Branch settings come from the branches behind the selection, each counted once.
    updateBranchSettingsFromBranches(actuallySelectedBranchesFromGraphics(graphics));
    updateCurrentStyle();
}

// --- the groups ---

void TWGraphicBindingController::updateFillFromGraphics(const GraphicList &graphics)
{
    // The reference is the first settings graphic that is not a line, because a line has no fill
    // to show.
    TWGraphic *reference = nullptr;
    for (const auto &g : graphics) {
        TWGraphic *settings = g->settingsGraphic();
        if (!isLine(settings)) {
            reference = settings;
            break;
        }
    }
    // A selection made only of lines shows both switches as 0 and no fill color.
    if (!reference) {
        m_inheritsFill = 0;
        m_drawsFill = 0;
        m_fillColor.reset();
    } else {
        m_inheritsFill = reference->inheritsFill();
        m_drawsFill = reference->drawsFill();
        m_fillColor = reference->inheritedFillColor();
        // Enclosed text and lines are left out of the comparison. A value that has become -1 stays
        // -1. For example, drawsFill values of 1 then 0 give -1.
        for (const auto &g : graphics) {
            if (g->isEnclosedText() || isLine(g.get()))
                continue;
            if (int(g->inheritsFill()) != m_inheritsFill && m_inheritsFill != -1)
                m_inheritsFill = -1;
            if (int(g->drawsFill()) != m_drawsFill && m_drawsFill != -1)
                m_drawsFill = -1;
        }
    }
    changed(TWGraphic::fillKeys());
}

void TWGraphicBindingController::updateStrokeFromGraphics(const GraphicList &graphics)
{
    if (graphics.empty())
        return;
    // The color, style and width come from the first graphic's settings graphic alone; only the
    // two switches are compared across the selection.
    TWGraphic *reference = graphics.front()->settingsGraphic();
    m_inheritsStroke = reference->inheritsStroke();
    m_drawsStroke = reference->drawsStroke();
    m_strokeColor = reference->inheritedStrokeColor();
    m_strokeStyle = reference->strokeStyle();
    m_strokeWidth = reference->strokeWidth();
    // The comparison starts at the second graphic and checks the graphics themselves, not their
    // settings graphics.
    for (size_t i = 1; i < graphics.size(); ++i) {
        const TWGraphic *g = graphics[i].get();
        if (g->isEnclosedText())
            continue;
        if (int(g->inheritsStroke()) != m_inheritsStroke && m_inheritsStroke != -1)
            m_inheritsStroke = -1;
        if (int(g->drawsStroke()) != m_drawsStroke && m_drawsStroke != -1)
            m_drawsStroke = -1;
    }
    changed(TWGraphic::strokeKeys());
}

void TWGraphicBindingController::updateShadowFromGraphics(const GraphicList &graphics)
{
    if (graphics.empty())
        return;
    TWGraphic *reference = graphics.front()->settingsGraphic();
    m_inheritsShadow = reference->inheritsShadow();
    m_drawsShadow = reference->drawsShadow();
    const std::optional<Shadow> shadow = reference->inheritedShadow();
    // With no inherited shadow, the color is cleared and the blur and offsets read 0.
    m_shadowColor = shadow ? shadow->shadowColor() : std::nullopt;
    m_shadowBlurRadius = shadow ? float(shadow->shadowBlurRadius()) : 0;
    m_shadowOffsetWidth = shadow ? shadow->shadowOffset().width : 0;
    m_shadowOffsetHeight = shadow ? shadow->shadowOffset().height : 0;
    for (size_t i = 1; i < graphics.size(); ++i) {
        const TWGraphic *g = graphics[i].get();
        if (g->isEnclosedText())
            continue;
        if (int(g->inheritsShadow()) != m_inheritsShadow && m_inheritsShadow != -1)
            m_inheritsShadow = -1;
        if (int(g->drawsShadow()) != m_drawsShadow && m_drawsShadow != -1)
            m_drawsShadow = -1;
    }
    changed(TWGraphic::shadowKeys());
}

void TWGraphicBindingController::updateCornerFromGraphics(const GraphicList &graphics)
{
    // The corner group comes from the first settings graphic that can have corners. With none, the
    // group is disabled and mode and amount keep their previous values.
    m_cornerEnabled = false;
    for (const auto &g : graphics) {
        const TWGraphic *settings = g->settingsGraphic();
        if (settings->styleCapabilities().corner) {
            m_cornerEnabled = true;
            m_cornerMode = settings->cornerMode();
            m_cornerAmount = settings->cornerAmount();
            break;
        }
    }
    changed({QStringLiteral("cornerEnabled"), QStringLiteral("cornerMode"),
             QStringLiteral("cornerAmount")});
}

void TWGraphicBindingController::updateTerminatorsFromGraphics(const GraphicList &graphics)
{
    m_terminatorEnabled = false;
    for (const auto &g : graphics) {
        // The first settings graphic that is a link line supplies every arrow value.
        if (const auto *line = dynamic_cast<const TWLinkLine *>(g->settingsGraphic())) {
            m_terminatorEnabled = true;
            m_terminatorAtStart = line->startArrowStyle();
            m_terminatorStartWidth = line->startArrowWidth();
            m_terminatorStartLength = line->startArrowLength();
            m_terminatorAtEnd = line->endArrowStyle();
            m_terminatorEndWidth = line->endArrowWidth();
            m_terminatorEndLength = line->endArrowLength();
            m_terminatorStartEnd = terminatorEndFor(line->startArrowStyle(), line->startFilled());
            m_terminatorEndEnd = terminatorEndFor(line->endArrowStyle(), line->endFilled());
            break;
        }
    }
    if (m_terminatorEnabled) {
        for (const auto &g : graphics) {
            // Only selected link lines are compared, and only their arrow styles and end kinds;
            // widths and lengths come from the first link line alone.
            const auto *line = dynamic_cast<const TWLinkLine *>(g.get());
            if (!line)
                continue;
            if (line->startArrowStyle() != m_terminatorAtStart)
                m_terminatorAtStart = -1;
            if (line->endArrowStyle() != m_terminatorAtEnd)
                m_terminatorAtEnd = -1;
            if (terminatorEndFor(line->startArrowStyle(), line->startFilled()) !=
                m_terminatorStartEnd)
                m_terminatorStartEnd = -1;
            if (terminatorEndFor(line->endArrowStyle(), line->endFilled()) != m_terminatorEndEnd)
                m_terminatorEndEnd = -1;
        }
    }
    changed(QStringList{QStringLiteral("terminatorEnabled")} + TWGraphic::terminatorKeys() +
            QStringList{QStringLiteral("terminatorStartEnd"), QStringLiteral("terminatorEndEnd")});
}

void TWGraphicBindingController::updateStringAttributesFromGraphics(const GraphicList &graphics)
{
    // Cleared first, so a selection without text shows no attributes. The first text area that has
    // attributes wins.
    m_stringAttributes.reset();
    for (const auto &g : graphics) {
        const TWTextArea *area = dynamic_cast<const TWTextArea *>(g.get());
        // A selected main graphic falls back to its branch's enclosed text area.
        if (!area && g->isMainGraphic() && g->branch())
            area = g->branch()->enclosedTextArea().get();
        if (!area)
            continue;
        if (std::optional<TextAttributes> attributes = area->stringAttributes()) {
            m_stringAttributes = *attributes;
            break;
        }
    }
    changed({QStringLiteral("stringAttributes"), QStringLiteral("fontColor")});
}

TWGraphicBindingController::BranchList
TWGraphicBindingController::actuallySelectedBranchesFromGraphics(const GraphicList &graphics)
{
    BranchList branches;
    std::unordered_set<const TWMapBranch *> seen;
    for (const auto &g : graphics) {
        TWMapBranch *b = g->branch();
        // Only a main graphic or enclosed text selects its branch. A branch selected through both
        // appears once, in the order it is first met.
        if (!b || !(g->isMainGraphic() || g->isEnclosedText()))
            continue;
        if (seen.insert(b).second)
            branches.push_back(b->shared_from_this());
    }
    return branches;
}

void TWGraphicBindingController::updateBranchSettingsFromBranches(const BranchList &branches)
{
    // With no branches, only branchType and textRelativePosition become -1 and are announced; the
    // other branch fields keep their values.
    if (branches.empty()) {
        m_branchType = -1;
        m_textRelativePosition = -1;
        changed({QStringLiteral("branchType"), QStringLiteral("textRelativePosition")});
        return;
    }
    const TWMapBranch &ref = *branches.front();
    m_branchType = ref.branchType();
    m_enclosedImageData = ref.enclosedImageData();
    m_textRelativePosition = ref.textRelativePosition();
    m_hasBoundary = ref.hasBoundary();
    m_boundaryMargin = ref.boundaryMargin();
    m_hideChildrenOutlineNumbers = ref.hideChildrenOutlineNumbers();
    m_resetChildrenOutlineNumbers = ref.resetChildrenOutlineNumbers();
    m_showCheckBox = ref.showCheckBox();
    const int connection = ref.connectionGraphic() ? ref.connectionGraphic()->strokeStyle() : 0;
    // A missing connection or a stroke style of 0 both show as style 1.
    m_connectionStyle = connection == 0 ? 1 : connection;
    m_connectionStyleEnabled = ref.getThisBranchLevel() > 1;
    m_textMaxWidthSet = ref.textMaxWidthSet();
    // A branch with no width constraint shows a width of 20.
    m_textMaxWidth = ref.textMaxWidthSet() ? ref.ownTextMaxWidth() : 20.0f;
    m_childrenOutlineNumberFormatOverride = ref.childrenOutlineNumberFormatOverride();
    m_childrenOutlineNumberFormatOverrideEnabled =
        m_childrenOutlineNumberFormatOverride.isEmpty() ? 0 : 1;

    // Once a field reads -1 it stays -1, whatever later branches hold.
    const auto compare = [](int &shown, int value) {
        if (shown != -1 && shown != value)
            shown = -1;
    };
    for (size_t i = 1; i < branches.size(); ++i) {
        const TWMapBranch &b = *branches[i];
        compare(m_branchType, b.branchType());
        compare(m_textRelativePosition, b.textRelativePosition());
        compare(m_hasBoundary, b.hasBoundary());
        compare(m_hideChildrenOutlineNumbers, b.hideChildrenOutlineNumbers());
        compare(m_textMaxWidthSet, b.textMaxWidthSet());
        compare(m_showCheckBox, b.showCheckBox());
        // Two or more branches never show one picture.
        m_enclosedImageData.reset();
        // The width is not compared: the last branch that sets a width decides the value.
        if (b.textMaxWidthSet())
            m_textMaxWidth = b.ownTextMaxWidth();
        if (b.getThisBranchLevel() > 1)
            m_connectionStyleEnabled = true;
        const QStringList &formats = b.childrenOutlineNumberFormatOverride();
        // The override switch has three states. 0 followed by a branch with formats becomes -1 and
        // takes that branch's formats. 1 followed by a branch without formats becomes -1 and keeps
        // its formats. For example, an empty first branch and a second branch with formats give -1
        // with the second branch's list.
        if (m_childrenOutlineNumberFormatOverrideEnabled == 0 && !formats.isEmpty()) {
            m_childrenOutlineNumberFormatOverrideEnabled = -1;
            m_childrenOutlineNumberFormatOverride = formats;
        } else if (m_childrenOutlineNumberFormatOverrideEnabled == 1 && formats.isEmpty()) {
            m_childrenOutlineNumberFormatOverrideEnabled = -1;
        }
    }
    changed({"branchType", "enclosedImageData", "textRelativePosition", "hasBoundary",
             "boundaryMargin", "hideChildrenOutlineNumbers", "resetChildrenOutlineNumbers",
             "connectionStyle", "connectionStyleEnabled", "textMaxWidthSet", "textMaxWidth",
             "childrenOutlineNumberFormatOverrideEnabled", "childrenOutlineNumberFormatOverride",
             "showCheckBox"});
}

// --- the current style ---

const QStringList &TWGraphicBindingController::styleKeys()
{
    // The graphic style keys plus branchType, built once.
    static const QStringList keys = TWGraphic::styleKeys() + QStringList{"branchType"};
    return keys;
}

QStringList TWGraphicBindingController::styleKeysForGraphics(const GraphicList &graphics)
{
    // Fill, stroke and shadow keys are always included. Each graphic then adds the keys of its
    // kind, so several graphics of one kind add the same keys more than once.
    QStringList keys = TWGraphic::fillKeys() + TWGraphic::strokeKeys() + TWGraphic::shadowKeys();
    for (const auto &g : graphics) {
        if (dynamic_cast<const TWLinkLine *>(g.get()))
            keys += TWGraphic::terminatorKeys();
        else if (g->className() == QLatin1String("TWRectangle"))
            keys += TWGraphic::cornerKeys();
        else if (dynamic_cast<const TWTextArea *>(g.get()))
            keys += TWGraphic::fontKeys();
    }
    return keys;
}

std::shared_ptr<TWStyle> TWGraphicBindingController::updateCurrentStyle()
{
    std::shared_ptr<TWStyle> style;
    // The first selected graphic that has a style supplies it. With none, a style is built from
    // the shown values and currentStyleIsNew becomes true.
    for (const auto &g : selection()) {
        if ((style = g->style()))
            break;
    }
    m_currentStyleIsNew = !style;
    // currentStyleIsNew is announced before currentStyle changes, so observers of the flag run
    // before the style is replaced.
    emit valueChanged(QStringLiteral("currentStyleIsNew"));
    m_currentStyle = style ? style : newStyleFromCurrentSettings();
    emit valueChanged(QStringLiteral("currentStyle"));
    emit currentStyleChanged();
    return m_currentStyle;
}

void TWGraphicBindingController::updateKeys(const QStringList &keys, QVariantMap &dictionary) const
{
    // Each value is read as currently shown, so mixed values are copied as -1.
    for (const QString &key : keys)
        dictionary.insert(key, valueForKey(key));
}

std::shared_ptr<TWStyle> TWGraphicBindingController::newStyleFromCurrentSettings() const
{
    auto style = std::make_shared<TWGraphicStyle>();
    bool branchGraphic = false;
    // The capability flags are the union over the whole selection.
    TWGraphic::StyleCapabilities seen{false, false, false, false, false, false};
    for (const auto &g : selection()) {
        // Branch keys enter the style only when some selected graphic is a main graphic or
        // enclosed text.
        branchGraphic = branchGraphic || g->isMainGraphic() || g->isEnclosedText();
        const TWGraphic::StyleCapabilities can = g->styleCapabilities();
        seen.fill |= can.fill;
        seen.stroke |= can.stroke;
        seen.shadow |= can.shadow;
        seen.corner |= can.corner;
        seen.terminator |= can.terminator;
        seen.font |= can.font;
    }
    // A mixed value is no setting: it is left out, and applying the style
    // then leaves that setting of each graphic as it is.
    const auto put = [this](OrderedDictionary &d, const QStringList &keys) {
        for (const QString &key : keys) {
            const QVariant value = valueForKey(key);
            // Invalid values, such as a cleared color, are left out just as mixed ones are.
            if (!value.isValid() || (canBeMixed(key) && value.toInt() == -1))
                continue;
            d.setValue(key, styleForm(key, value));
        }
    };
    OrderedDictionary branch;
    if (branchGraphic)
        put(branch, TWMapBranch::styleKeys());
    OrderedDictionary graphic;
    const auto group = [&](const char *flag, bool on, const QStringList &keys) {
        // Each apply flag is written even when false, and the group's values are still put into
        // the style in that case.
        graphic.setValue(QString::fromLatin1(flag), on);
        put(graphic, keys);
    };
    group("applyStroke", seen.stroke, TWGraphic::strokeKeys());
    group("applyFill", seen.fill, TWGraphic::fillKeys());
    group("applyShadow", seen.shadow, TWGraphic::shadowKeys());
    group("applyCorner", seen.corner, TWGraphic::cornerKeys());
    group("applyTerminator", seen.terminator, TWGraphic::terminatorKeys());
    group("applyFont", seen.font, TWGraphic::fontKeys());
    style->setGroup(TWStyle::BranchGroup, branch);
    style->setGroup(TWStyle::GraphicGroup, graphic);
    return style;
}

void TWGraphicBindingController::applyStyleToSelection(const std::shared_ptr<TWStyle> &style)
{
    // While the loop runs, the "applyingStyle" key reads true.
    m_applyingStyle = true;
    for (const auto &g : selection()) {
        TWMapBranch *b = g->branch();
        // Styling enclosed text styles its branch's main graphic instead.
        if (g->isEnclosedText() && b && b->mainGraphic())
            b->mainGraphic()->setStyle(style);
        else
            g->setStyle(style);
    }
    m_applyingStyle = false;
    m_currentStyleIsNew = false;
    emit valueChanged(QStringLiteral("currentStyleIsNew"));
    m_currentStyle = style;
    emit valueChanged(QStringLiteral("currentStyle"));
    emit currentStyleChanged();
    // The selection is re-read at once instead of waiting for the timer.
    update();
}

void TWGraphicBindingController::applyCurrentStyleToSelection()
{
    // With no current style, nothing is applied.
    if (m_currentStyle)
        applyStyleToSelection(m_currentStyle);
}

void TWGraphicBindingController::makeStyleDirty()
{
    m_currentStyleIsDirty = true;
    emit valueChanged(QStringLiteral("currentStyleIsDirty"));
    // Only a style that was built from the shown values is rebuilt to include the edit; a style
    // taken from a graphic is left as it is.
    if (m_currentStyleIsNew)
        updateCurrentStyle();
}

Color TWGraphicBindingController::fontColor() const
{
    // No attributes, or a foreground value that is not a Color, shows black.
    if (m_stringAttributes) {
        const QVariant color = m_stringAttributes->value(NSForegroundColorAttributeName);
        if (color.metaType() == QMetaType::fromType<Color>())
            return color.value<Color>();
    }
    return Color::blackColor();
}

// --- keys ---

namespace {

using Controller = TWGraphicBindingController;

// One key's accessors. A read-only key has an empty set function, which setValueForKey checks.
struct KeyAccess
{
    std::function<QVariant(const Controller &)> get;
    std::function<void(Controller &, const QVariant &)> set;
};

template <class T> KeyAccess intAccess(T (Controller::*get)() const, void (Controller::*set)(int))
{
    // The getter may return any type convertible to int, such as an enum; values always travel as
    // int.
    return {[get](const Controller &c) { return QVariant(int((c.*get)())); },
            [set](Controller &c, const QVariant &v) { (c.*set)(v.toInt()); }};
}

KeyAccess floatAccess(float (Controller::*get)() const, void (Controller::*set)(float))
{
    return {[get](const Controller &c) { return QVariant((c.*get)()); },
            [set](Controller &c, const QVariant &v) { (c.*set)(v.toFloat()); }};
}

KeyAccess colorAccess(const std::optional<Color> &(Controller::*get)() const,
                      void (Controller::*set)(const std::optional<Color> &))
{
    // A cleared color reads as an invalid variant, and setting any non-Color value clears the
    // color.
    return {[get](const Controller &c) { return boxed((c.*get)()); },
            [set](Controller &c, const QVariant &v) { (c.*set)(colorOf(v)); }};
}

KeyAccess readOnly(bool (Controller::*get)() const)
{
    // Has no setter, so setValueForKey only logs a warning for these keys.
    return {[get](const Controller &c) { return QVariant((c.*get)()); }, {}};
}

const QHash<QString, KeyAccess> &keyTable()
{
    // Built once, on first use, by the lambda that is invoked immediately.
    static const QHash<QString, KeyAccess> table = [] {
        QHash<QString, KeyAccess> t;
        t.insert("inheritsFill",
                 intAccess(&Controller::inheritsFill, &Controller::setInheritsFill));
        t.insert("drawsFill", intAccess(&Controller::drawsFill, &Controller::setDrawsFill));
        t.insert("fillColor", colorAccess(&Controller::fillColor, &Controller::setFillColor));
        t.insert("inheritsStroke",
                 intAccess(&Controller::inheritsStroke, &Controller::setInheritsStroke));
        t.insert("drawsStroke", intAccess(&Controller::drawsStroke, &Controller::setDrawsStroke));
        t.insert("strokeColor", colorAccess(&Controller::strokeColor, &Controller::setStrokeColor));
        t.insert("strokeStyle", intAccess(&Controller::strokeStyle, &Controller::setStrokeStyle));
        t.insert("strokeWidth", floatAccess(&Controller::strokeWidth, &Controller::setStrokeWidth));
        t.insert("inheritsShadow",
                 intAccess(&Controller::inheritsShadow, &Controller::setInheritsShadow));
        t.insert("drawsShadow", intAccess(&Controller::drawsShadow, &Controller::setDrawsShadow));
        t.insert("shadowColor", colorAccess(&Controller::shadowColor, &Controller::setShadowColor));
        t.insert("shadowBlurRadius",
                 floatAccess(&Controller::shadowBlurRadius, &Controller::setShadowBlurRadius));
        t.insert("shadowOffsetWidth",
                 floatAccess(&Controller::shadowOffsetWidth, &Controller::setShadowOffsetWidth));
        t.insert("shadowOffsetHeight",
                 floatAccess(&Controller::shadowOffsetHeight, &Controller::setShadowOffsetHeight));
        t.insert("cornerEnabled", readOnly(&Controller::cornerEnabled));
        t.insert("cornerMode", intAccess(&Controller::cornerMode, &Controller::setCornerMode));
        t.insert("cornerAmount",
                 floatAccess(&Controller::cornerAmount, &Controller::setCornerAmount));
        t.insert("terminatorEnabled", readOnly(&Controller::terminatorEnabled));
        t.insert("terminatorAtStart",
                 intAccess(&Controller::terminatorAtStart, &Controller::setTerminatorAtStart));
        t.insert("terminatorStartEnd",
                 intAccess(&Controller::terminatorStartEnd, &Controller::setTerminatorStartEnd));
        t.insert("terminatorEndEnd",
                 intAccess(&Controller::terminatorEndEnd, &Controller::setTerminatorEndEnd));
        t.insert("terminatorStartWidth", floatAccess(&Controller::terminatorStartWidth,
                                                     &Controller::setTerminatorStartWidth));
        t.insert("terminatorStartLength", floatAccess(&Controller::terminatorStartLength,
                                                      &Controller::setTerminatorStartLength));
        t.insert("terminatorAtEnd",
                 intAccess(&Controller::terminatorAtEnd, &Controller::setTerminatorAtEnd));
        t.insert("terminatorEndWidth",
                 floatAccess(&Controller::terminatorEndWidth, &Controller::setTerminatorEndWidth));
        t.insert("terminatorEndLength", floatAccess(&Controller::terminatorEndLength,
                                                    &Controller::setTerminatorEndLength));
        t.insert("stringAttributes",
                 {[](const Controller &c) {
                      return c.stringAttributes() ? QVariant(*c.stringAttributes()) : QVariant();
                  },
                  [](Controller &c, const QVariant &v) {
                      // A value that does not convert to a dictionary clears the attributes.
                      if (std::optional<OrderedDictionary> d = OrderedDictionary::fromVariant(v))
                          c.setStringAttributes(d->toVariantMap());
                      else
                          c.setStringAttributes(std::nullopt);
                  }});
        t.insert("fontColor",
                 {[](const Controller &c) { return QVariant::fromValue(c.fontColor()); },
                  [](Controller &c, const QVariant &v) {
                      // Unlike colorAccess, a non-Color value is ignored here rather than clearing
                      // the color.
                      if (std::optional<Color> color = colorOf(v))
                          c.setFontColor(*color);
                  }});
        t.insert("branchType", intAccess(&Controller::branchType, &Controller::setBranchType));
        t.insert(
            "enclosedImageData",
            {[](const Controller &c) {
                 return c.enclosedImageData() ? QVariant(*c.enclosedImageData()) : QVariant();
             },
             [](Controller &c, const QVariant &v) { c.setEnclosedImageData(v.toByteArray()); }});
        t.insert("textRelativePosition", intAccess(&Controller::textRelativePosition,
                                                   &Controller::setTextRelativePosition));
        t.insert("connectionStyle",
                 intAccess(&Controller::connectionStyle, &Controller::setConnectionStyle));
        t.insert("connectionStyleEnabled", readOnly(&Controller::connectionStyleEnabled));
        t.insert("hasBoundary", intAccess(&Controller::hasBoundary, &Controller::setHasBoundary));
        t.insert("boundaryMargin",
                 floatAccess(&Controller::boundaryMargin, &Controller::setBoundaryMargin));
        t.insert("textMaxWidthSet",
                 intAccess(&Controller::textMaxWidthSet, &Controller::setTextMaxWidthSet));
        t.insert("textMaxWidth",
                 floatAccess(&Controller::textMaxWidth, &Controller::setTextMaxWidth));
        t.insert("hideChildrenOutlineNumbers",
                 intAccess(&Controller::hideChildrenOutlineNumbers,
                           &Controller::setHideChildrenOutlineNumbers));
        t.insert("resetChildrenOutlineNumbers",
                 intAccess(&Controller::resetChildrenOutlineNumbers,
                           &Controller::setResetChildrenOutlineNumbers));
        t.insert("childrenOutlineNumberFormatOverrideEnabled",
                 intAccess(&Controller::childrenOutlineNumberFormatOverrideEnabled,
                           &Controller::setChildrenOutlineNumberFormatOverrideEnabled));
        t.insert(
            "childrenOutlineNumberFormatOverride",
            {[](const Controller &c) { return QVariant(c.childrenOutlineNumberFormatOverride()); },
             [](Controller &c, const QVariant &v) {
                 c.setChildrenOutlineNumberFormatOverride(stringList(v));
             }});
        t.insert("showCheckBox",
                 intAccess(&Controller::showCheckBox, &Controller::setShowCheckBox));
        t.insert("applyingStyle", readOnly(&Controller::applyingStyle));
        t.insert("currentStyleIsDirty", readOnly(&Controller::currentStyleIsDirty));
        t.insert("currentStyleIsNew", readOnly(&Controller::currentStyleIsNew));
        t.insert("currentStyle",
                 {[](const Controller &c) { return QVariant::fromValue(c.currentStyle()); }, {}});
        return t;
    }();
    return table;
}

} // namespace

const QStringList &TWGraphicBindingController::allKeys()
{
    // Taken from the QHash, so the keys come in hash order, not in the order they were inserted.
    static const QStringList keys = keyTable().keys();
    return keys;
}

QVariant TWGraphicBindingController::valueForKey(const QString &key) const
{
    const auto it = keyTable().constFind(key);
    // An unknown key reads as an invalid QVariant.
    return it == keyTable().cend() ? QVariant() : it->get(*this);
}

void TWGraphicBindingController::setValueForKey(const QVariant &value, const QString &key)
{
    const auto it = keyTable().constFind(key);
    // For an unknown or read-only key, the value is dropped and only a warning is logged.
    if (it == keyTable().cend() || !it->set) {
        qWarning().noquote()
            << QStringLiteral("TWGraphicBindingController: no setter for %1").arg(key);
        return;
    }
    it->set(*this, value);
    // The step is named after the setter has run, so Switch names read the new value.
    nameStepForKey(key);
}

void TWGraphicBindingController::nameStepForKey(const QString &key)
{
    // Shape: the branch's shape and any other graphic are named apart, by the
    // last graphic selected; Switch: the first name turns the setting on.
    enum class By { Shape, Switch, Fixed };
    struct StepName
    {
        By by;
        const char *first;
        const char *second;
    };
    static const QHash<QString, StepName> names = {
        {"inheritsFill", {By::Shape, "Set Inherits Fill Color", "Set Graphic Inherits Fill Color"}},
        {"drawsFill", {By::Shape, "Set Draws Fill", "Set Graphic Draws Fill"}},
        {"fillColor", {By::Shape, "Set Fill Color", "Set Graphic Fill Color"}},
        {"inheritsStroke",
         {By::Shape, "Set Inherits Line Color", "Set Graphic Inherits Line Color"}},
        {"drawsStroke", {By::Shape, "Set Draws Line", "Set Graphic Draws Line"}},
        {"strokeColor", {By::Shape, "Set Line Color", "Set Graphic Line Color"}},
        {"strokeStyle", {By::Shape, "Set Line Style", "Set Graphic Line Style"}},
        {"strokeWidth", {By::Shape, "Set Line Width", "Set Graphic Line Width"}},
        {"cornerMode", {By::Fixed, "Set Rounded Rectangle Corners", nullptr}},
        {"cornerAmount", {By::Fixed, "Set Rectangle Corner Radius", nullptr}},
        {"inheritsShadow", {By::Shape, "Set Inherits Shadow", "Set Graphic Inherits Shadow"}},
        {"drawsShadow", {By::Shape, "Set Draws Shadow", "Set Graphic Draws Shadow"}},
        {"shadowColor", {By::Shape, "Set Shadow Color", "Set Graphic Shadow Color"}},
        {"shadowBlurRadius", {By::Shape, "Set Shadow Blur", "Set Graphic Shadow Blur"}},
        {"shadowOffsetWidth", {By::Shape, "Set Shadow Offset", "Set Graphic Shadow Offset"}},
        {"shadowOffsetHeight", {By::Shape, "Set Shadow Offset", "Set Graphic Shadow Offset"}},
        {"terminatorAtStart", {By::Fixed, "Set Start Link Arrow", nullptr}},
        {"terminatorStartWidth", {By::Fixed, "Set Start Link Arrow Width", nullptr}},
        {"terminatorStartLength", {By::Fixed, "Set Start Link Arrow Length", nullptr}},
        {"terminatorAtEnd", {By::Fixed, "Set End Link Arrow", nullptr}},
        {"terminatorStartEnd", {By::Fixed, "Set Start Link Arrow", nullptr}},
        {"terminatorEndEnd", {By::Fixed, "Set End Link Arrow", nullptr}},
        {"terminatorEndWidth", {By::Fixed, "Set End Link Arrow Width", nullptr}},
        {"terminatorEndLength", {By::Fixed, "Set End Link Arrow Length", nullptr}},
        {"branchType", {By::Fixed, "Change branch type", nullptr}},
        {"textRelativePosition", {By::Fixed, "Set branch text position", nullptr}},
        // The connection is one of the branch's other graphics.
        {"connectionStyle", {By::Fixed, "Set Graphic Line Style", nullptr}},
        {"hasBoundary", {By::Switch, "Add boundary", "Remove boundary"}},
        {"boundaryMargin", {By::Fixed, "Set boundary margin", nullptr}},
        {"showCheckBox", {By::Switch, "Add checkbox", "Remove checkbox"}},
        {"textMaxWidthSet", {By::Fixed, "Set Width Constraint", nullptr}},
        {"textMaxWidth", {By::Fixed, "Set Width Constraint", nullptr}},
        {"enclosedImageData", {By::Fixed, "Set branch image", nullptr}},
        {"hideChildrenOutlineNumbers", {By::Fixed, "Show/Hide Children Outline Numbers", nullptr}},
        {"resetChildrenOutlineNumbers", {By::Fixed, "Reset Children Outline Numbers", nullptr}},
        {"childrenOutlineNumberFormatOverride",
         {By::Fixed, "Outline format setting change", nullptr}},
        {"childrenOutlineNumberFormatOverrideEnabled",
         {By::Fixed, "Outline format setting change", nullptr}},
    };
    const auto it = names.constFind(key);
    TWMap *map = currentMap();
    // An unknown key, or no current map, leaves the undo step unnamed.
    if (it == names.cend() || !map)
        return;
    const char *name = it->first;
    if (it->by == By::Switch) {
        // For a Switch key, a new value of 1 takes the first name and any other value takes the
        // second. For example, hasBoundary set to 1 names the step "Add boundary", and set to 0
        // names it "Remove boundary".
        if (valueForKey(key).toInt() != 1)
            name = it->second;
    } else if (it->by == By::Shape) {
        const GraphicList graphics = selection();
        if (graphics.empty())
            return;
        // When the last selected graphic's settings graphic is not a main graphic, the "Set
        // Graphic" name is used.
        if (!graphics.back()->settingsGraphic()->isMainGraphic())
            name = it->second;
    }
    // The name is localized through the string table before it is given to the current map's undo
    // manager.
    UndoManager::setActionName(map->undoManager(),
                               TWLocalizedString(StringTable::DadoZiz, QString::fromLatin1(name)));
}
