/*
 * Builds the shared map style editor: one instance made on first use, a "Map" box whose controls
 * are bound to keys under the style's map group, and the map-only actions (default style, outline
 * numbering format, updating existing maps). The local helpers fetch localized strings and build
 * group-qualified keys. The rainbow angle control is wired both ways to the settings object: it
 * shows angle, saturation and the coloring flag, and writes angle or saturation back only when a
 * style is loaded and the value differs.
 */
#include "palettes/TWMapStyleEditor.h"

#include "interface/ColorWell.h"
#include "interface/RoundedBox.h"
#include "interface/TWRainbowAngleControl.h"
#include "model/TWMap.h"
#include "model/TWMapsDoc.h"
#include "palettes/TWOutlineFormatSettingsPanelController.h"
#include "palettes/TWStyleViewDocument.h"
#include "platform/Alerts.h"
#include "platform/NumberField.h"
#include "platform/TWLocalizedString.h"
#include "styles/TWDefaultMapStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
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

QString mapKey(const char *key)
{
    // For example, "rainbowAngle" becomes TWStyle::MapGroup, a dot, then rainbowAngle.
    return TWStyle::MapGroup + QLatin1Char('.') + QString::fromLatin1(key);
}

} // namespace

namespace {
TWMapStyleEditor *g_sharedEditor = nullptr;
}

TWMapStyleEditor &TWMapStyleEditor::sharedMapStyleEditor()
{
    // Created without a parent on first use; releaseSharedMapStyleEditor deletes it, and the next
    // call builds a fresh one.
    if (!g_sharedEditor)
        g_sharedEditor = new TWMapStyleEditor;
    return *g_sharedEditor;
}

void TWMapStyleEditor::releaseSharedMapStyleEditor()
{
    // The pointer is nulled before deletion; with no editor this deletes nullptr and does nothing.
    delete std::exchange(g_sharedEditor, nullptr);
}

TWMapStyleEditor::TWMapStyleEditor(QObject *parent) : TWStyleListEditor(TWStyle::MapStyle, parent)
{}

bool TWMapStyleEditor::isDefaultStyle(const TWStyle &style) const
{
    // An empty identifier never counts as the default, even when the stored default is empty too.
    return !style.identifier().isEmpty() && TWDefaultMapStyle::identifier() == style.identifier();
}

void TWMapStyleEditor::setAsDefault()
{
    if (const std::shared_ptr<TWStyle> style = selectedStyle())
        TWDefaultMapStyle::setIdentifier(style->identifier());
}

void TWMapStyleEditor::editOutlineNumberingFormat()
{
    // Without a loaded style there is nothing for the format panel to edit.
    if (settings()->style())
        TWOutlineFormatSettingsPanelController::sharedPanelController().displayPanelForObject(
            settings(), mapKey("outlineFormatSettings"));
}

void TWMapStyleEditor::updateExistingMaps()
{
    // Only index 0 (Yes) goes on.
    if (Alerts::current().runAlertPanel(
            dadoZiz("Update existing maps with this style?"),
            dadoZiz("Maps in the current document that use this style will be updated to the new "
                    "settings."),
            {general("Yes"), general("No")}, 1) != 0)
        return;
    TWMapsDoc *document = TWStyleViewDocument::active().maps();
    if (!document)
        return;
    // Each selected style is checked against every map; a map whose mapStyleID equals that style's
    // identifier gets the style applied again, so with styles A and B picked, A's maps get A and
    // B's maps get B.
    const auto maps = document->maps();
    for (const std::shared_ptr<TWStyle> &style : selectedStyles())
        for (const std::shared_ptr<TWMap> &map : maps)
            if (map->mapStyleID() == style->identifier())
                map->setMapStyle(style);
}

void TWMapStyleEditor::addButtons(QWidget *window, QBoxLayout *row)
{
    addButton(window, row, "Update Existing Maps", [this] { updateExistingMaps(); });
}

void TWMapStyleEditor::buildSettings(QWidget *window, QBoxLayout *layout)
{
    auto *box = new RoundedBox(window);
    box->setTitle(dadoZiz("Map"));
    styleBox(box, Color::colorWithDeviceWhite(0.0));
    auto *form = new QFormLayout(box);
    form->setContentsMargins(12, 24, 12, 10);
    // Puts first in the form's label column and the rest side by side, with a trailing stretch
    // that keeps them at the left.
    const auto row = [&](QWidget *first, std::initializer_list<QWidget *> rest) {
        auto *line = new QHBoxLayout;
        for (QWidget *w : rest)
            line->addWidget(w);
        line->addStretch();
        form->addRow(first, line);
    };

    row(checkBox(box, "Background", mapKey("applyBackground")),
        {colorWell(box, mapKey("backgroundColor")),
         popUp(box, mapKey("backgroundImageTileMode"),
               {{dadoZiz("Centered"), 0}, {dadoZiz("Tiled"), 1}, {dadoZiz("Stretched"), 2}}),
         numberField(box, mapKey("backgroundImageOpacity"), 0, 1, 2)});

    m_rainbow = new TWRainbowAngleControl(box);
    TWRainbowAngleControl *rainbow = m_rainbow;
    // Follows only the angle key, but refreshes saturation and the enabled state too, so a newly
    // loaded style shows all three.
    follow(rainbow, mapKey("rainbowAngle"), [this, rainbow](const QVariant &) {
        rainbow->setAngle(settings()->valueForKey(mapKey("rainbowAngle")));
        rainbow->setAlpha(settings()->valueForKey(mapKey("rainbowSaturation")));
        rainbow->setEnabled(settings()->valueForKey(mapKey("applyColoring")).toBool());
    });
    // The follow above listens to one key; this covers the other two. With rainbow as context
    // object, the connection ends when the control is destroyed.
    connect(settings(), &KeyValueBindable::valueChanged, rainbow,
            [this, rainbow](const QString &k) {
                if (k == mapKey("rainbowSaturation") || k == mapKey("applyColoring")) {
                    rainbow->setAlpha(settings()->valueForKey(mapKey("rainbowSaturation")));
                    rainbow->setEnabled(settings()->valueForKey(mapKey("applyColoring")).toBool());
                }
            });
    rainbow->bind(TWRainbowAngleControl::AngleBinding, [this](const QVariant &value) {
        // Writing only a different value keeps the echo of a value just shown from writing it back
        // again.
        if (settings()->style() &&
            settings()->valueForKey(mapKey("rainbowAngle")).toFloat() != value.toFloat())
            settings()->setValueForKey(value.toFloat(), mapKey("rainbowAngle"));
    });
    rainbow->bind(TWRainbowAngleControl::AlphaBinding, [this](const QVariant &value) {
        if (settings()->style() &&
            settings()->valueForKey(mapKey("rainbowSaturation")).toFloat() != value.toFloat())
            settings()->setValueForKey(value.toFloat(), mapKey("rainbowSaturation"));
    });
    // The same control wired above sits in this row, between the mode pop-up and the saturation
    // field.
    row(checkBox(box, "Coloring", mapKey("applyColoring")),
        {popUp(box, mapKey("graphicColoringMode"),
               {{dadoZiz("None"), 0}, {dadoZiz("Rainbow"), 1}, {dadoZiz("Level"), 2}}),
         rainbow, numberField(box, mapKey("rainbowSaturation"), 0, 1, 2)});

    row(checkBox(box, "Layout", mapKey("applyAutolayout")),
        {numberField(box, mapKey("firstLevelSpacing"), 0, 1000, 0),
         numberField(box, mapKey("interChildSpacing"), 0, 1000, 0)});

    auto *editFormat = new QPushButton(dadoZiz("Edit Format..."), box);
    // Opens the outline format panel for the loaded style's outlineFormatSettings key; with no
    // style it does nothing.
    connect(editFormat, &QPushButton::clicked, this, [this] { editOutlineNumberingFormat(); });
    row(checkBox(box, "Outline Numbering", mapKey("applyOutlineNumbering")),
        {checkBox(box, "Show", mapKey("showOutlineNumbers")), editFormat});
    layout->addWidget(box);
}
