/*
 * Chooses which palette bezels a window's dock shows, based on the selection in the current map.
 * Selection changes, binding updates and floating palettes opening or closing all restart one
 * single-shot timer. A burst of such notifications therefore ends in a single selectionChanged
 * call, which reads the selected graphics and gives the dock its bezels. Palette IDs are gathered
 * from the selection, kept only if the application supports them and they are not floating,
 * ordered by the saved dock order, then mapped to bezels. A static list of live controllers lets
 * controllerForWindow find the controller whose dock lives in a given window.
 */
#include "palettes/TWDockedPalettesController.h"

#include "graphics/TWGraphic.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "palettes/TWFloatingPalettesController.h"
#include "palettes/TWGraphicBindingController.h"
#include "palettes/TWPaletteBezel.h"
#include "palettes/TWPaletteBezelContainerView.h"
#include "palettes/TWPaletteMapping.h"
#include "platform/UserDefaults.h"

#include <QSet>

namespace {

// Holds every live controller; the constructor adds to it and the destructor removes from it.
QList<TWDockedPalettesController *> &liveControllers()
{
    static QList<TWDockedPalettesController *> controllers;
    return controllers;
}

// Appends only IDs not yet present and keeps first-seen order: [A, B] with [B, C] becomes [A, B,
// C].
void appendMissing(QStringList &list, const QStringList &more)
{
    for (const QString &id : more)
        if (!list.contains(id))
            list.append(id);
}

} // namespace

TWDockedPalettesController::TWDockedPalettesController(TWPaletteHost *document,
                                                       TWPaletteBezelContainerView *dock,
                                                       QObject *parent)
    : TWPalettesController(parent), m_dock(dock)
{
    // Defaults are registered before anything reads the dock order.
    registerDefaults();
    m_updateTimer.setSingleShot(true);
    m_updateTimer.setInterval(UpdateDelayMilliseconds);
    connect(&m_updateTimer, &QTimer::timeout, this, &TWDockedPalettesController::selectionChanged);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // All four notifications share this handler, and each one only restarts the timer.
    const auto later = [this](const Notification &) { delayedUpdate(); };
    for (const QString &name : {TWMap::SelectedGraphicsChangedNotification,
                                TWGraphicBindingController::PalettesNeedsUpdateNotification,
                                TWPaletteServices::FloatingPaletteOpenedNotification,
                                TWPaletteServices::FloatingPaletteClosedNotification})
        m_observers.push_back(center.observe(name, nullptr, later));
    // Removed again in the destructor, so controllerForWindow never returns a destroyed
    // controller.
    liveControllers().append(this);
    setDocument(document);
}

TWDockedPalettesController::~TWDockedPalettesController()
{
    m_updateTimer.stop();
    liveControllers().removeAll(this);
    // The dock, if it still exists, is left showing no bezels from this controller.
    if (m_dock)
        m_dock->setBezels({});
}

void TWDockedPalettesController::registerDefaults()
{
    UserDefaults &defaults = UserDefaults::standard();
    // Registers only once, so further controllers do not register the default order again.
    if (!defaults.registeredDefaults().contains(TWPaletteServices::DockOrderKey))
        defaults.registerDefaults(
            {{TWPaletteServices::DockOrderKey, TWPaletteMapping::defaultDockOrder()}});
}

QStringList TWDockedPalettesController::paletteDockOrder()
{
    return TWPaletteServices::paletteDockOrder();
}

void TWDockedPalettesController::setPaletteDockOrder(const QStringList &order)
{
    TWPaletteServices::setPaletteDockOrder(order);
}

QStringList TWDockedPalettesController::paletteIDsOrderedForDock(const QStringList &ids)
{
    // IDs in the saved order come first, then the rest in their given order: order [Add, Text]
    // with ids [Text, Color, Add] gives [Add, Text, Color].
    QStringList rest = ids;
    QStringList result;
    for (const QString &id : paletteDockOrder()) {
        if (rest.removeOne(id))
            result.append(id);
    }
    return result + rest;
}

TWDockedPalettesController *TWDockedPalettesController::controllerForWindow(const QWidget *window)
{
    // Returns the first controller whose dock sits in the window, or nullptr if there is none.
    for (TWDockedPalettesController *controller : std::as_const(liveControllers()))
        if (controller->m_dock && controller->m_dock->window() == window)
            return controller;
    return nullptr;
}

void TWDockedPalettesController::delayedUpdate()
{
    // Starting a running single-shot timer restarts it, so the update comes
    // UpdateDelayMilliseconds after the last notification.
    m_updateTimer.start();
}

void TWDockedPalettesController::selectionChanged()
{
    // Stopping here also covers a direct call made while a timeout is pending, so no second update
    // follows.
    m_updateTimer.stop();
    if (!m_dock)
        return;
    GraphicList selection;
    // With no document, maps document or current map, the selection stays empty and only the map
    // palettes apply.
    if (TWPaletteHost *doc = document(); doc && doc->mapsDocument())
        if (TWMap *map = doc->mapsDocument()->currentMap().get())
            selection = map->selectedGraphics();
    m_dock->setBezels(bezelsForSelection(selection));
}

QList<TWPaletteBezel *>
TWDockedPalettesController::bezelsForSelection(const GraphicList &graphics) const
{
    return bezelsForIDs(paletteIDsForSelection(graphics));
}

QStringList TWDockedPalettesController::paletteIDsForSelection(const GraphicList &graphics) const
{
    // Add and MapNavigator lead every list, ahead of any other ID, before filtering and dock
    // ordering.
    QStringList ids{TWPaletteIDs::Add, TWPaletteIDs::MapNavigator};
    if (graphics.empty()) {
        appendMissing(ids, TWPaletteMapping::mapPaletteIDs());
        return supportedAndDockedPaletteIDsFromArray(ids);
    }

    // A main graphic or enclosed text counts as a branch and anything else as attached; the loop
    // stops once both kinds are seen.
    bool branch = false, attached = false;
    for (const auto &graphic : graphics) {
        if (graphic->isMainGraphic() || graphic->isEnclosedText())
            branch = true;
        else
            attached = true;
        if (branch && attached)
            break;
    }
    if (branch)
        appendMissing(ids, TWPaletteMapping::branchPalettesIDs());
    if (attached)
        appendMissing(ids, TWPaletteMapping::attachedGraphicPalettesIDs());
    for (const auto &graphic : graphics) {
        appendMissing(ids, TWPaletteMapping::supportedPaletteIDs(*graphic));
        // Enclosed text also brings in the palettes of its branch's main graphic.
        if (graphic->isEnclosedText() && graphic->branch() && graphic->branch()->mainGraphic())
            appendMissing(ids,
                          TWPaletteMapping::supportedPaletteIDs(*graphic->branch()->mainGraphic()));
    }
    return supportedAndDockedPaletteIDsFromArray(ids);
}

QList<TWPaletteBezel *> TWDockedPalettesController::bezelsForIDs(const QStringList &ids) const
{
    QList<TWPaletteBezel *> result;
    for (const QString &id : ids) {
        TWPaletteBezel *b = bezel(id);
        if (!b)
            continue;
        // Substitutes the alternate bezel when it is showing, and skips duplicates, because two
        // IDs can lead to the same bezel.
        if (b->displayingAlternateBezel() && b->alternateBezel())
            b = b->alternateBezel();
        if (!result.contains(b))
            result.append(b);
    }
    return result;
}

QStringList
TWDockedPalettesController::supportedAndDockedPaletteIDsFromArray(const QStringList &ids) const
{
    const QStringList &supported = TWPaletteMapping::applicationSupportedPaletteIDs();
    // Asked on every update: made here on first use, it brings back the
    // windows saved at the last quit in either edition.
    const QStringList floatingIDs =
        TWFloatingPalettesController::sharedFloatingPalettesController().floatingPaletteIDs();
    QStringList kept;
    for (const QString &id : ids)
        if (supported.contains(id) && !floatingIDs.contains(id))
            kept.append(id);
    return paletteIDsOrderedForDock(kept);
}

void TWDockedPalettesController::documentWillClose()
{
    // The pending update is stopped before the base class handles the close, so it cannot run
    // against a closing document.
    m_updateTimer.stop();
    TWPalettesController::documentWillClose();
}
