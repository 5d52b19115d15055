/*
 * Keeps the palette's selected map style in step with the current map of the observed document,
 * and carries out the palette's style actions. documentChanged rebuilds the observers on the undo
 * manager and the notification center. Each undo group, undo, redo, tab update or selection change
 * on the current map calls mapSettingsMayHaveChanged, which compares a Snapshot of the map, theme,
 * style identifier and followed settings with the last one seen. A new map, theme or style
 * reselects at once; a settings change only restarts the single-shot delay timer, whose timeout
 * calls updateSelectedStyle. Actions that change the map themselves refresh m_seen first, so their
 * own change is not taken for an outside one.
 */
#include "palettes/TWMapStyleController.h"

#include "interface/TWInputPanel.h"
#include "model/TWMap.h"
#include "model/TWMapsDoc.h"
#include "palettes/TWGraphicBindingController.h"
#include "palettes/TWMapStyleEditor.h"
#include "palettes/TWStyleView.h"
#include "platform/Alerts.h"
#include "platform/UndoManager.h"
#include "styles/TWDefaultMapStyle.h"
#include "styles/TWStyleManager.h"

#include <QDebug>
#include <QMenu>

namespace {

// The four apply flags that saveSelectedStyle takes from the stored style, not from the map, so
// that saving a style keeps which groups it applies.
const QStringList MapFlags{QStringLiteral("applyBackground"), QStringLiteral("applyColoring"),
                           QStringLiteral("applyAutolayout"),
                           QStringLiteral("applyOutlineNumbering")};

} // namespace

TWMapStyleController::TWMapStyleController(QObject *parent)
    : TWStyleController(QStringLiteral("mapStyles"), parent)
{
    // Single-shot, so a burst of settings changes leads to one reselect once
    // SettingsDelayMilliseconds pass without another.
    m_delayTimer.setSingleShot(true);
    m_delayTimer.setInterval(SettingsDelayMilliseconds);
    connect(&m_delayTimer, &QTimer::timeout, this, &TWMapStyleController::updateSelectedStyle);
}

TWMapStyleController::~TWMapStyleController()
{
    for (const QMetaObject::Connection &connection : m_undoConnections)
        disconnect(connection);
}

QList<std::shared_ptr<TWStyle>> TWMapStyleController::libraryStyles() const
{
    // The library's map styles in the dictionary's own order.
    return library().mapStyles().values();
}

void TWMapStyleController::libraryChanged()
{
    // Without a map there is no style to select, but the menu still lists the library.
    if (m_document.currentMap())
        updateSelectedStyle();
    else
        updateStyleMenu();
}

const QStringList &TWMapStyleController::followedSettingKeys()
{
    // snapshot reads these in this order and Snapshot compares the lists by position, so
    // reordering is harmless but must stay stable within a run; backgroundSettingsEnabled alone is
    // read through its accessor.
    static const QStringList keys{
        QStringLiteral("backgroundSettingsEnabled"), QStringLiteral("backgroundColor"),
        QStringLiteral("backgroundImageFilename"),   QStringLiteral("backgroundImageOffset"),
        QStringLiteral("backgroundImageOpacity"),    QStringLiteral("backgroundImageSize"),
        QStringLiteral("backgroundImageTileMode"),   QStringLiteral("graphicColoringMode"),
        QStringLiteral("rainbowSaturation"),         QStringLiteral("rainbowAngle")};
    return keys;
}

void TWMapStyleController::documentChanged()
{
    // Order matters: observe the new document, drop a reselect pending for the old one, take the
    // baseline snapshot, then select.
    observeDocument();
    m_delayTimer.stop();
    m_seen = snapshot();
    updateSelectedStyle();
}

void TWMapStyleController::observeDocument()
{
    // Both lists are emptied before the null check, so a null document leaves nothing observed.
    m_documentObservers.clear();
    for (const QMetaObject::Connection &connection : m_undoConnections)
        disconnect(connection);
    m_undoConnections.clear();
    if (m_document.isNull())
        return;
    // Every settings change is an undo step: look after each one, and after
    // undo and redo.
    if (UndoManager *undo = m_document.undoManager) {
        for (auto signal :
             {&UndoManager::groupClosed, &UndoManager::didUndo, &UndoManager::didRedo})
            m_undoConnections.push_back(
                connect(undo, signal, this, &TWMapStyleController::mapSettingsMayHaveChanged));
    }
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // A map switch: the tabs are told before the current map changes, the
    // selection after it.
    m_documentObservers.push_back(
        center.observe(TWMapsDoc::UpdateMapTabsNotification, m_document.maps(),
                       [this](const Notification &) { mapSettingsMayHaveChanged(); }));
    // A nullptr sender observes every map; the lambda keeps only the current map's selection
    // changes.
    m_documentObservers.push_back(center.observe(
        TWMapsDoc::SelectedGraphicsChangedNotification, nullptr, [this](const Notification &n) {
            if (n.sender.identity() == m_document.currentMap())
                mapSettingsMayHaveChanged();
        }));
}

TWMapStyleController::Snapshot TWMapStyleController::snapshot() const
{
    Snapshot seen;
    TWMap *map = m_document.currentMap();
    if (!map)
        return seen;
    seen.map = map;
    seen.themeID = map->themeID();
    seen.mapStyleID = map->mapStyleID();
    for (const QString &key : followedSettingKeys())
        seen.settings << (key == u"backgroundSettingsEnabled"
                              ? QVariant(map->backgroundSettingsEnabled())
                              : map->valueForKey(key));
    return seen;
}

void TWMapStyleController::mapSettingsMayHaveChanged()
{
    const Snapshot now = snapshot();
    // For example, an undo group that only moved graphics leaves the snapshot equal and does
    // nothing.
    if (now == m_seen)
        return;
    // Switching tabs changes map, so the style is reselected now; dragging the opacity slider
    // changes only settings, so the timer is restarted.
    const bool atOnce = now.map != m_seen.map || now.themeID != m_seen.themeID ||
                        now.mapStyleID != m_seen.mapStyleID;
    m_seen = now;
    if (atOnce) {
        m_delayTimer.stop();
        updateSelectedStyle();
    } else {
        // Restarting cancels the pending one: a slider drag is followed once.
        m_delayTimer.start();
    }
}

void TWMapStyleController::updateSelectedStyle()
{
    // Also called directly, so a pending timeout would otherwise reselect a second time.
    m_delayTimer.stop();
    TWMap *map = m_document.currentMap();
    if (!map)
        return;
    std::shared_ptr<TWStyle> style = map->mapStyle();
    // A map with no style gets an unsaved style built from its settings, which setSelectedStyle
    // then marks as new.
    if (!style)
        style = map->newStyleFromCurrentSettings();
    setSelectedStyle(style);
}

void TWMapStyleController::setSelectedStyle(const std::shared_ptr<TWStyle> &style)
{
    // Compares pointers, not contents: a style is new when it is null, absent from the library, or
    // a different object from the library's entry under the same identifier.
    m_selectedStyleIsNew = !style || library().mapStyles().value(style->identifier()) != style;
    TWStyleController::setSelectedStyle(style);
}

QMenu *TWMapStyleController::selectedStyleSubMenu(QWidget *parent)
{
    // The menu is parented to parent; the caller receives it.
    auto *menu = new QMenu(dadoZiz("Selected Style Menu"), parent);
    addSelectedStyleItems(menu);
    return menu;
}

// --- actions ---

void TWMapStyleController::applyStyle(const std::shared_ptr<TWStyle> &style)
{
    TWMap *map = m_document.currentMap();
    if (!map || !style)
        return;
    map->setMapStyle(style);
    // Taken after setMapStyle, so the undo signals that follow find an equal snapshot and do not
    // reselect again.
    m_seen = snapshot();
    setSelectedStyle(style);
}

void TWMapStyleController::saveSelectedStyle()
{
    TWMap *map = m_document.currentMap();
    if (!m_selectedStyle || !map)
        return;
    // Settings come from the map, flags from the stored style. For example, a style stored with
    // applyBackground false keeps it false; a flag it lacks becomes false through toBool.
    OrderedDictionary settings = map->newStyleFromCurrentSettings()->group(TWStyle::MapGroup);
    const OrderedDictionary kept = m_selectedStyle->group(TWStyle::MapGroup);
    for (const QString &flag : MapFlags)
        settings.setValue(flag, kept.value(flag).toBool());
    m_selectedStyle->setGroup(TWStyle::MapGroup, settings);
    // A failed save only alerts: the in-memory style keeps its new group either way.
    if (!library().saveStyle(m_selectedStyle))
        alertStyleNotSaved(m_selectedStyle->name());
    updateSelectedStyle();
}

void TWMapStyleController::askToUpdateSelectedStyle()
{
    // Only button index 0 (OK) saves.
    if (Alerts::current().runAlertPanel(
            dadoZiz("The settings for this style will be updated to the new settings."),
            dadoZiz("Applying this style to new or existing maps will apply these new settings."),
            {general("OK"), general("Cancel")}, 1) == 0)
        saveSelectedStyle();
}

void TWMapStyleController::saveSelectedStyleAs()
{
    TWInputPanel &panel = TWInputPanel::sharedInputPanel();
    if (panel.runInputPanelWithTitle(dadoZiz("Save Style As")) == TWInputPanel::OK)
        savePanelSave(panel.inputString());
    // Runs whether or not the panel was confirmed.
    updateSelectedStyle();
}

bool TWMapStyleController::savePanelSave(const QString &name)
{
    TWMap *map = m_document.currentMap();
    // Blank or whitespace-only names return false and save nothing.
    if (name.trimmed().isEmpty() || !map)
        return false;
    const std::shared_ptr<TWStyle> style = map->newStyleFromCurrentSettings();
    style->setName(name);
    if (!library().saveStyle(style))
        alertStyleNotSaved(name);
    // The map takes the new identifier even when the save alerted; m_seen is refreshed after, so
    // this change is not reported again.
    map->setMapStyleID(style->identifier());
    m_seen = snapshot();
    updateSelectedStyle();
    return true;
}

void TWMapStyleController::setSelectedStyleAsDefault()
{
    if (m_selectedStyle)
        TWDefaultMapStyle::setIdentifier(m_selectedStyle->identifier());
}

void TWMapStyleController::deleteSelectedStyle()
{
    if (!m_selectedStyle)
        return;
    // On failure, the alert shows the style's name as its detail text.
    if (!library().deleteStyle(m_selectedStyle))
        Alerts::current().runAlertPanel(dadoZiz("The style could not be deleted."),
                                        m_selectedStyle->name(), {general("OK")});
    updateSelectedStyle();
}

void TWMapStyleController::editSelectedStyle()
{
    TWMapStyleEditor::sharedMapStyleEditor().editStyle(m_selectedStyle);
}

void TWMapStyleController::showStyleEditor()
{
    TWMapStyleEditor::sharedMapStyleEditor().showEditor();
}
