/*
 * Builds the graphic style editor: one shared instance created on first request, list editing
 * inherited from TWStyleListEditor, and a settings panel of two boxes, Graphic and Branch, whose
 * controls are bound by key to settings(). Graphic keys are formed as the graphic group name, a
 * dot and the key; the branch keys are written out. The line and corner pop-ups show drawn
 * pictures in place of titles, which become tool tips. The shadow position box and the outline
 * numbering switch are kept in step with settings through follow and valueChanged handlers and
 * write back through their own bindings. Default, update and restyle actions work on the active
 * document's current map.
 */
#include "palettes/TWGraphicStyleEditor.h"

#include "graphics/TWGraphic.h"
#include "interface/ColorWell.h"
#include "interface/RoundedBox.h"
#include "interface/TWShadowPositionBox.h"
#include "model/TWMap.h"
#include "palettes/TWFontView.h"
#include "palettes/TWOutlineFormatSettingsPanelController.h"
#include "palettes/TWStyleViewDocument.h"
#include "platform/Alerts.h"
#include "platform/NumberField.h"
#include "platform/TWLocalizedString.h"
#include "render/TWLineStyles.h"
#include "support/AttributedString.h"
#include "support/BezierPath.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <utility>

namespace {

QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, QString::fromUtf8(key));
}

QString general(const char *key)
{
    return TWLocalizedString(StringTable::General, QString::fromUtf8(key));
}

// The override is on when this key holds a value (an empty list when first switched on) and off
// when it holds none; the switch and Edit button read it by validity alone.
const QString OverrideKey = QStringLiteral("branch.childrenOutlineNumberFormatOverride");

const Color Gold = Color::colorWithDeviceRed(0.82, 0.63, 0.06);
const Color Green = Color::colorWithDeviceRed(0.34, 0.57, 0.11);

// The pictures the line and corner pop-ups show instead of titles; the
// titles stay as tool tips.
QIcon lineStyleIcon(int style)
{
    // The same 48 by 12 size showPictures sets as the pop-up's icon size, with the line drawn
    // across the middle row.
    QPixmap pixmap(48, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    BezierPath line;
    line.moveToPoint(Point(2, 6));
    line.lineToPoint(Point(46, 6));
    line.setLineWidth(2);
    TWLineStyles::applyLineStyle(style, line, 2);
    line.stroke(painter, QColor(Qt::black));
    return QIcon(pixmap);
}

QIcon cornerStyleIcon(int mode)
{
    QPixmap pixmap(20, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.5));
    // Mode 0 draws square corners; any non-zero mode draws a radius of 5.
    painter.drawRoundedRect(QRectF(2, 2, 16, 12), mode ? 5 : 0, mode ? 5 : 0);
    return QIcon(pixmap);
}

void showPictures(QComboBox *box, const std::function<QIcon(int)> &picture)
{
    // Order matters: the title is stored as the tool tip before the text is cleared, and the
    // picture is chosen from the item's data read as an int.
    for (int i = 0; i < box->count(); ++i) {
        box->setItemData(i, box->itemText(i), Qt::ToolTipRole);
        box->setItemIcon(i, picture(box->itemData(i).toInt()));
        box->setItemText(i, QString());
    }
    // Every box gets the line-picture size; the corner pop-up sets its own size afterwards.
    box->setIconSize(QSize(48, 12));
}

QString graphicKey(const char *key)
{
    // graphicKey("fillColor") yields the graphic group name followed by ".fillColor".
    return TWStyle::GraphicGroup + QLatin1Char('.') + QString::fromLatin1(key);
}

} // namespace

namespace {
TWGraphicStyleEditor *g_sharedEditor = nullptr;
}

TWGraphicStyleEditor &TWGraphicStyleEditor::sharedGraphicStyleEditor()
{
    // Created lazily with no parent; after release the next call builds a fresh editor.
    if (!g_sharedEditor)
        g_sharedEditor = new TWGraphicStyleEditor;
    return *g_sharedEditor;
}

void TWGraphicStyleEditor::releaseSharedGraphicStyleEditor()
{
    // The pointer is cleared before the delete, so nothing can reach the editor being destroyed
    // through it.
    delete std::exchange(g_sharedEditor, nullptr);
}

TWGraphicStyleEditor::TWGraphicStyleEditor(QObject *parent)
    : TWStyleListEditor(TWStyle::GraphicStyle, parent)
{}

OrderedDictionary TWGraphicStyleEditor::copiedProperties(const TWStyle &style) const
{
    // Deep copy by writing the properties to XML and reading them back; if reading fails, the
    // properties themselves are returned.
    const std::optional<OrderedDictionary> copy =
        OrderedDictionary::objectWithXMLElement(style.properties().freshXMLElement());
    return copy ? *copy : style.properties();
}

bool TWGraphicStyleEditor::isDefaultStyle(const TWStyle &style) const
{
    TWMap *map = TWStyleViewDocument::active().currentMap();
    // With no current map no style counts as default.
    return map && map->defaultGraphicStyleID() == style.identifier();
}

void TWGraphicStyleEditor::setAsDefault()
{
    const std::shared_ptr<TWStyle> style = selectedStyle();
    TWMap *map = TWStyleViewDocument::active().currentMap();
    if (!style || !map)
        return;
    map->setDefaultGraphicStyle(style);
    // Repaints the table so its rows reflect the new default.
    if (tableView())
        tableView()->viewport()->update();
}

void TWGraphicStyleEditor::updateExistingGraphics()
{
    // Only Yes, the first button, goes on.
    if (Alerts::current().runAlertPanel(
            dadoZiz("Update existing graphics in the current map?"),
            dadoZiz("Graphics in the current map that have this style will be updated to the new "
                    "settings."),
            {general("Yes"), general("No")}, 1) != 0)
        return;
    TWMap *map = TWStyleViewDocument::active().currentMap();
    if (!map)
        return;
    // The map's graphics are read once; each selected style is then applied to every graphic whose
    // style ID equals its identifier.
    const auto graphics = map->graphics();
    for (const std::shared_ptr<TWStyle> &style : selectedStyles())
        for (const std::shared_ptr<TWGraphic> &graphic : graphics)
            if (graphic->styleID() == style->identifier())
                graphic->applyStyle(style.get());
}

void TWGraphicStyleEditor::restoreDefaultShadow()
{
    // With no style being edited there is nothing to restore.
    if (!settings()->style())
        return;
    // Defaults: blur 10, offset 0 across and -4 down the y axis, and black at 0.75 alpha.
    settings()->setValueForKey(10.0f, graphicKey("shadowBlurRadius"));
    settings()->setValueForKey(0.0f, graphicKey("shadowOffsetWidth"));
    settings()->setValueForKey(-4.0f, graphicKey("shadowOffsetHeight"));
    settings()->setValueForKey(QVariant::fromValue(Color::colorWithDeviceWhite(0.0, 0.75)),
                               graphicKey("shadowColor"));
}

void TWGraphicStyleEditor::switchEnableBranchOutlineNumberOverride(bool on)
{
    if (!settings()->style())
        return;
    // On stores an empty list, off stores an invalid value, which is what the follow handler below
    // reads as unchecked.
    settings()->setValueForKey(on ? QVariant(QVariantList()) : QVariant(), OverrideKey);
}

void TWGraphicStyleEditor::editOutlineNumberingFormat()
{
    // The format panel edits the override key directly on settings(), not on a copy.
    if (settings()->style())
        TWOutlineFormatSettingsPanelController::sharedPanelController().displayPanelForObject(
            settings(), OverrideKey);
}

void TWGraphicStyleEditor::addButtons(QWidget *window, QBoxLayout *row)
{
    addButton(window, row, "Update Existing Graphics", [this] { updateExistingGraphics(); });
}

void TWGraphicStyleEditor::buildSettings(QWidget *window, QBoxLayout *layout)
{
    auto *graphicBox = new RoundedBox(window);
    graphicBox->setTitle(dadoZiz("Graphic"));
    styleBox(graphicBox, Gold);
    auto *graphic = new QFormLayout(graphicBox);
    graphic->setContentsMargins(12, 24, 12, 10);

    // The first widget takes the form's label column; the rest share one line, pushed left by a
    // trailing stretch.
    const auto row = [&](QWidget *first, std::initializer_list<QWidget *> rest) {
        auto *line = new QHBoxLayout;
        for (QWidget *w : rest)
            line->addWidget(w);
        line->addStretch();
        graphic->addRow(first, line);
    };
    // The same names the line palettes give the styles.
    QList<std::pair<QString, int>> lineStyles;
    // The values 1 to 7 are what lineStyleIcon receives; the branch connection pop-up reuses the
    // same list without pictures.
    for (const auto &[title, value] : {std::pair{"Solid", 1},
                                       {"Dots", 2},
                                       {"Short dashes", 3},
                                       {"Dashes", 4},
                                       {"Long dashes", 5},
                                       {"Dash dot", 6},
                                       {"Dash dot dot", 7}})
        lineStyles.append({dadoZiz(title), value});
    const auto lineStylePopUp = [&](QWidget *parent, const QString &key) {
        QComboBox *box = popUp(parent, key, lineStyles);
        showPictures(box, lineStyleIcon);
        return box;
    };

    row(checkBox(graphicBox, "Fill", graphicKey("applyFill")),
        {checkBox(graphicBox, "Draw", graphicKey("drawsFill")),
         colorWell(graphicBox, graphicKey("fillColor"))});
    row(checkBox(graphicBox, "Line", graphicKey("applyStroke")),
        {lineStylePopUp(graphicBox, graphicKey("strokeStyle")),
         numberField(graphicBox, graphicKey("strokeWidth"), 0, 50),
         colorWell(graphicBox, graphicKey("strokeColor"))});

    m_shadowPositionBox = new TWShadowPositionBox(graphicBox);
    m_shadowPositionBox->setFixedSize(48, 48);
    TWShadowPositionBox *shadowBox = m_shadowPositionBox;
    // follow watches only the width key; height and shadow switch changes reach the box through
    // the valueChanged handler below, and the box is disabled while shadow is off.
    follow(shadowBox, graphicKey("shadowOffsetWidth"), [this, shadowBox](const QVariant &) {
        shadowBox->setXOffset(settings()->valueForKey(graphicKey("shadowOffsetWidth")).toFloat());
        shadowBox->setYOffset(settings()->valueForKey(graphicKey("shadowOffsetHeight")).toFloat());
        shadowBox->setEnabled(settings()->valueForKey(graphicKey("applyShadow")).toBool());
    });
    connect(settings(), &KeyValueBindable::valueChanged, shadowBox,
            [this, shadowBox](const QString &k) {
                if (k == graphicKey("shadowOffsetHeight") || k == graphicKey("applyShadow")) {
                    shadowBox->setYOffset(
                        settings()->valueForKey(graphicKey("shadowOffsetHeight")).toFloat());
                    shadowBox->setEnabled(
                        settings()->valueForKey(graphicKey("applyShadow")).toBool());
                }
            });
    // Dragging in the box writes each offset back to its own key.
    shadowBox->bind(QStringLiteral("xOffset"), [this](const QVariant &value) {
        settings()->setValueForKey(value.toFloat(), graphicKey("shadowOffsetWidth"));
    });
    shadowBox->bind(QStringLiteral("yOffset"), [this](const QVariant &value) {
        settings()->setValueForKey(value.toFloat(), graphicKey("shadowOffsetHeight"));
    });
    auto *restore = new QPushButton(dadoZiz("Restore Default"), graphicBox);
    connect(restore, &QPushButton::clicked, this, [this] { restoreDefaultShadow(); });
    row(checkBox(graphicBox, "Shadow", graphicKey("applyShadow")),
        {shadowBox, numberField(graphicBox, graphicKey("shadowBlurRadius"), 0, 100),
         colorWell(graphicBox, graphicKey("shadowColor")), restore});

    QComboBox *cornerPopUp = popUp(graphicBox, graphicKey("cornerMode"),
                                   {{dadoZiz("Square"), 0}, {dadoZiz("Rounded"), 1}});
    showPictures(cornerPopUp, cornerStyleIcon);
    // Overrides the line-picture size showPictures just set.
    cornerPopUp->setIconSize(QSize(20, 16));
    row(checkBox(graphicBox, "Corner", graphicKey("applyCorner")),
        {cornerPopUp, numberField(graphicBox, graphicKey("cornerAmount"), 0, 200)});

    m_fontView = new TWFontView(graphicBox);
    m_fontView->bind(settings(), graphicKey("stringAttributes"));
    auto *chooseFont = new QPushButton(dadoZiz("Font..."), graphicBox);
    connect(chooseFont, &QPushButton::clicked, m_fontView, &TWFontView::chooseFont);
    auto *fontColor = new ColorWell(graphicBox);
    const auto showFontColor = [fontColor](const Color &color) {
        // Blocks the well's signals so showing the font view's colour does not come back as
        // colorChosen and set the same colour again.
        const QSignalBlocker quiet(fontColor);
        fontColor->setColor(color);
    };
    connect(m_fontView, &TWFontView::fontColorChanged, fontColor, showFontColor);
    // Shows the font colour once now, before any change signal arrives.
    showFontColor(m_fontView->fontColor());
    connect(fontColor, &ColorWell::colorChosen, m_fontView, &TWFontView::setFontColor);
    row(checkBox(graphicBox, "Text", graphicKey("applyFont")), {m_fontView, chooseFont, fontColor});
    layout->addWidget(graphicBox);

    auto *branchBox = new RoundedBox(window);
    branchBox->setTitle(dadoZiz("Branch"));
    styleBox(branchBox, Green);
    auto *branch = new QHBoxLayout(branchBox);
    branch->setContentsMargins(12, 24, 12, 10);
    branch->addWidget(new QLabel(dadoZiz("Connection"), branchBox));
    branch->addWidget(popUp(branchBox, QStringLiteral("branch.connectionStyle"), lineStyles));
    m_outlineOverride = new QCheckBox(dadoZiz("Override outline numbering"), branchBox);
    QCheckBox *overrideSwitch = m_outlineOverride;
    auto *editFormat = new QPushButton(dadoZiz("Edit Format..."), branchBox);
    // The switch is checked and Edit Format enabled exactly when the override key holds a value.
    follow(overrideSwitch, OverrideKey, [overrideSwitch, editFormat](const QVariant &value) {
        overrideSwitch->setChecked(value.isValid());
        editFormat->setEnabled(value.isValid());
    });
    connect(overrideSwitch, &QCheckBox::toggled, this,
            [this](bool on) { switchEnableBranchOutlineNumberOverride(on); });
    connect(editFormat, &QPushButton::clicked, this, [this] { editOutlineNumberingFormat(); });
    branch->addWidget(overrideSwitch);
    branch->addWidget(editFormat);
    branch->addStretch();
    layout->addWidget(branchBox);
}
