/*
 * Keeps the one palette services object that bezels ask for, either one installed or else the
 * floating palettes' controller taken on first call, and stores the docks' palette order in the
 * user defaults under DockOrderKey.
 */
#include "palettes/TWPaletteServices.h"

#include "palettes/TWFloatingPalettesController.h"
#include "platform/UserDefaults.h"

namespace {
TWPaletteServices *g_services = nullptr;
}

TWPaletteServices *TWPaletteServices::instance()
{
    // The floating palettes' controller serves the docks of both editions;
    // it is made when first needed.
    if (!g_services)
        g_services = &TWFloatingPalettesController::sharedFloatingPalettesController();
    return g_services;
}

TWPaletteServices *TWPaletteServices::installedInstance()
{
    // Unlike instance(), this stays null until setInstance or instance() has run.
    return g_services;
}

void TWPaletteServices::setInstance(TWPaletteServices *services)
{
    g_services = services;
}

QStringList TWPaletteServices::paletteDockOrder()
{
    return UserDefaults::standard().objectForKey(DockOrderKey).toStringList();
}

void TWPaletteServices::setPaletteDockOrder(const QStringList &order)
{
    UserDefaults::standard().setObject(order, DockOrderKey);
}
