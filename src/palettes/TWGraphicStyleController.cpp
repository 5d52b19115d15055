/*
 * Keeps the graphic style palette's selected style in step with the document's binding controller,
 * and turns palette and menu actions into calls on that binding controller, the current map and
 * the style library. A document change rewires the link to the binding controller's
 * currentStyleChanged signal. That signal, a document change and a library change all go through
 * scheduleUpdate, whose single-shot timer folds a burst of them into one update that reads the
 * binding controller's current style. Saving, deleting or changing the default refreshes the style
 * menu so its entries and checks match. Most actions do nothing when there is no binding
 * controller or no current map.
 */
#include "palettes/TWGraphicStyleController.h"

#include "graphics/TWGraphic.h"
#include "interface/TWInputPanel.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "palettes/TWGraphicBindingController.h"
#include "palettes/TWGraphicStyleEditor.h"
#include "palettes/TWStyleView.h"
#include "platform/Alerts.h"
#include "styles/TWStyleManager.h"

#include <QDebug>
#include <QMenu>

TWGraphicStyleController::TWGraphicStyleController(QObject *parent)
    : TWStyleController(QStringLiteral("graphicStyles"), parent)
{
    // Single-shot and restarted on each request, so any number of requests within
    // UpdateDelayMilliseconds end in one update.
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(UpdateDelayMilliseconds);
    connect(&m_updateTimer, &QTimer::timeout, this, &TWGraphicStyleController::update);
}

TWGraphicStyleController::~TWGraphicStyleController()
{
    // Breaks the link held in m_bindingConnection so the binding controller's currentStyleChanged
    // no longer reaches this object.
    disconnect(m_bindingConnection);
}

QList<std::shared_ptr<TWStyle>> TWGraphicStyleController::libraryStyles() const
{
    return library().graphicStyles().values();
}

void TWGraphicStyleController::documentChanged()
{
    // The old link goes first, so a switch of documents never leaves two binding controllers
    // scheduling updates.
    disconnect(m_bindingConnection);
    if (m_document.bindingController)
        m_bindingConnection =
            connect(m_document.bindingController, &TWGraphicBindingController::currentStyleChanged,
                    this, &TWGraphicStyleController::scheduleUpdate);
    // Scheduled even without a binding controller; update then returns early and leaves the
    // selection as it was.
    scheduleUpdate();
}

void TWGraphicStyleController::libraryChanged()
{
    updateStyleMenu();
    scheduleUpdate();
}

void TWGraphicStyleController::scheduleUpdate()
{
    // Restarting cancels the pending one.
    m_updateTimer.start();
}

void TWGraphicStyleController::update()
{
    // Stops a pending run when update is called directly, so the same refresh does not run twice.
    m_updateTimer.stop();
    if (m_document.isNull() || !m_document.bindingController)
        return;
    setSelectedStyle(m_document.bindingController->currentStyle());
}

QMenu *TWGraphicStyleController::selectedStyleSubMenu(QWidget *parent)
{
    auto *menu = new QMenu(dadoZiz("Selected Style Menu"), parent);
    // The style is copied now, so the item's check mark and its action both refer to the style
    // that was selected when the menu was built, even if the selection changes before it is
    // chosen.
    const std::shared_ptr<TWStyle> style = m_selectedStyle;
    TWMap *map = m_document.currentMap();
    QAction *setDefault = menu->addAction(dadoZiz("Set as default"));
    setDefault->setCheckable(true);
    // Checked only when there is a style, a map, and the map's default ID equals that style's
    // identifier; choosing the item again clears the default.
    setDefault->setChecked(style && map && map->defaultGraphicStyleID() == style->identifier());
    setDefault->setData(QVariant::fromValue(style));
    connect(setDefault, &QAction::triggered, this,
            [this, style] { setDefaultStyleFromMenuItem(style); });
    menu->addSeparator();
    addSelectedStyleItems(menu);
    return menu;
}

// --- actions ---

void TWGraphicStyleController::setStyleFromMenuItem(const std::shared_ptr<TWStyle> &style)
{
    // A null style is ignored rather than applied.
    if (m_document.bindingController && style)
        m_document.bindingController->applyStyleToSelection(style);
}

void TWGraphicStyleController::revertSelectedStyle()
{
    if (m_document.bindingController)
        m_document.bindingController->applyCurrentStyleToSelection();
}

void TWGraphicStyleController::saveSelectedStyle()
{
    if (!m_selectedStyle || !m_document.bindingController)
        return;
    // Standard styles are never overwritten; only a warning is logged.
    if (!m_selectedStyle->custom()) {
        qWarning().noquote()
            << QStringLiteral("Cannot save standard style: %1").arg(m_selectedStyle->name());
        return;
    }
    // The shown values as a style leave mixed values out, so none is stored.
    const std::shared_ptr<TWStyle> shown =
        m_document.bindingController->newStyleFromCurrentSettings();
    // Copies only keys that have a valid value in the shown style, so a key left out for mixed
    // values keeps the stored value: two selected graphics with different fill colours leave the
    // style's own fillColor untouched.
    const auto take = [&](const QString &group, const QStringList &keys) {
        const OrderedDictionary values = shown->group(group);
        for (const QString &key : keys) {
            const QVariant value = values.value(key);
            if (value.isValid())
                m_selectedStyle->setValue(group, key, value);
        }
    };
    // Only the graphic and branch keys the two classes list are copied; anything else in the shown
    // style is ignored.
    take(TWStyle::GraphicGroup, TWGraphic::styleKeys());
    take(TWStyle::BranchGroup, TWMapBranch::styleKeys());
    // A failed save alerts but still refreshes the menu, and the in-memory changes stay.
    if (!library().saveStyle(m_selectedStyle))
        alertStyleNotSaved(m_selectedStyle->name());
    updateStyleMenu();
}

void TWGraphicStyleController::saveSelectedStyleAs()
{
    TWInputPanel &panel = TWInputPanel::sharedInputPanel();
    if (panel.runInputPanelWithTitle(dadoZiz("Save Style As")) == TWInputPanel::OK)
        savePanelSave(panel.inputString());
}

bool TWGraphicStyleController::savePanelSave(const QString &name)
{
    // A blank or all-space name returns false with nothing created.
    if (name.trimmed().isEmpty() || !m_document.bindingController)
        return false;
    TWGraphicBindingController *binding = m_document.bindingController;
    const std::shared_ptr<TWStyle> style = binding->newStyleFromCurrentSettings();
    style->setName(name);
    // A failed save still goes on to select the style and tag the graphics with it.
    if (!library().saveStyle(style))
        alertStyleNotSaved(name);
    setSelectedStyle(style);
    // A selected label's style is its shape's: the shape takes the name.
    if (TWMap *map = m_document.currentMap())
        for (const std::shared_ptr<TWGraphic> &graphic : map->selectedGraphics())
            graphic->settingsGraphic()->setStyleID(style->identifier());
    updateStyleMenu();
    // Runs after the style IDs change so the binding controller's current style reflects the new
    // one.
    binding->updateCurrentStyle();
    return true;
}

void TWGraphicStyleController::updateSelectedStyle()
{
    TWGraphicBindingController *binding = m_document.bindingController;
    if (!binding || !binding->currentStyle())
        return;
    // Only the first button, OK, goes on; Cancel leaves the style unchanged.
    if (Alerts::current().runAlertPanel(
            dadoZiz("The settings for this style will be updated to the new settings."),
            dadoZiz("Applying this style to new or existing graphics will apply these new "
                    "settings."),
            {general("OK"), general("Cancel")}, 1) != 0)
        return;
    const std::shared_ptr<TWStyle> style = binding->currentStyle();
    // The style's properties change in memory before any save, so a failed save below leaves them
    // changed.
    style->updatePropertiesToMatchStyle(*binding->newStyleFromCurrentSettings());
    // A library style is written at once, so that memory and disk agree
    // whatever the editor is then left with. Not written, it is not said to
    // be updated: the user is told why instead.
    if (!binding->currentStyleIsNew() && !library().saveStyle(style)) {
        alertStyleNotSaved(style->name());
        return;
    }
    // The editor is opened on the updated style only after the change is kept.
    TWGraphicStyleEditor::sharedGraphicStyleEditor().editStyle(style);
    // Only Yes, the first button, restyles the map's graphics that carry this style's identifier.
    if (Alerts::current().runAlertPanel(
            dadoZiz("The style has been updated. Do you want to update existing graphics with "
                    "this style?"),
            dadoZiz("Graphics that have this style will be updated to the new settings."),
            {general("Yes"), general("No")}, 1) != 0)
        return;
    if (TWMap *map = m_document.currentMap())
        map->updateStyleForGraphicsWithStyleID(style->identifier());
}

void TWGraphicStyleController::updateGraphicsWithSelectedStyle()
{
    TWGraphicBindingController *binding = m_document.bindingController;
    TWMap *map = m_document.currentMap();
    // Needs a binding controller, a map and a current style; otherwise nothing happens.
    if (binding && map && binding->currentStyle())
        map->updateStyleForGraphicsWithStyleID(binding->currentStyle()->identifier());
}

void TWGraphicStyleController::setSelectedStyleAsDefault()
{
    TWMap *map = m_document.currentMap();
    if (map && m_document.bindingController)
        map->setDefaultGraphicStyle(m_document.bindingController->currentStyle());
}

void TWGraphicStyleController::setDefaultStyleFromMenuItem(const std::shared_ptr<TWStyle> &style)
{
    TWMap *map = m_document.currentMap();
    if (!map || !style)
        return;
    // Toggles: choosing the style that is already default clears the default to none; any other
    // style becomes the default.
    if (map->defaultGraphicStyleID() == style->identifier())
        map->setDefaultGraphicStyle(nullptr);
    else
        map->setDefaultGraphicStyle(style);
    updateStyleMenu();
}

void TWGraphicStyleController::deleteSelectedStyle()
{
    if (!m_selectedStyle)
        return;
    // A failed delete alerts with the style's name, then the selection is refreshed either way.
    if (!library().deleteStyle(m_selectedStyle))
        Alerts::current().runAlertPanel(dadoZiz("The style could not be deleted."),
                                        m_selectedStyle->name(), {general("OK")});
    if (m_document.bindingController)
        setSelectedStyle(m_document.bindingController->updateCurrentStyle());
}

void TWGraphicStyleController::editSelectedStyle()
{
    if (m_document.bindingController)
        TWGraphicStyleEditor::sharedGraphicStyleEditor().editStyle(
            m_document.bindingController->currentStyle());
}

void TWGraphicStyleController::showStyleEditor()
{
    TWGraphicStyleEditor::sharedGraphicStyleEditor().showEditor();
}
