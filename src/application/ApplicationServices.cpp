/*
 * Implements ApplicationServices::standard, which fills each service slot with a lambda that
 * reaches the matching shared controller only when called. It also holds the out-of-line
 * destructors of the service interfaces and showWithoutKey. Each run of standard() installs the
 * suggestion plug-in probe in TWPaletteMapping.
 */
#include "application/ApplicationServices.h"

#include "application/CrashReporter.h"
#include "application/TWAppcastUpdater.h"
#include "application/TWApplication.h"
#include "application/TWOutlineViewController.h"
#include "application/TWPreferencesInterface.h"
#include "application/TWToolPaletteService.h"
#include "application/TWTutorController.h"
#include "application/TWUpdateController.h"
#include "canvas/TWToolPaletteController.h"
#include "interface/AboutPanelController.h"
#include "interface/ProgressPanelController.h"
#include "media/TWMediaBrowserController.h"
#include "palettes/TWFloatingPalettesController.h"
#include "palettes/TWPaletteMapping.h"
#include "palettes/TWSuggestionsController.h"

#include <QDesktopServices>
#include <QPointer>
#include <QWidget>

#include <memory>

OutlineWindow::~OutlineWindow() = default;

// Brings the outline window forward first, then switches it to show only the notes.
void OutlineWindow::showBranchNotes()
{
    makeKeyAndOrderFront();
    showNotesOnly();
}

// Shows a hidden window without making it active, then restores its previous
// WA_ShowWithoutActivating setting so later shows behave as before. A visible window is only
// raised, and null does nothing.
void showWithoutKey(QWidget *window)
{
    if (!window)
        return;
    if (!window->isVisible()) {
        // The window manager gives a window it maps the keyboard unless told.
        const bool was = window->testAttribute(Qt::WA_ShowWithoutActivating);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->show();
        window->setAttribute(Qt::WA_ShowWithoutActivating, was);
    }
    window->raise();
}

ToolPalette::~ToolPalette() = default;
TutorController::~TutorController() = default;
UpdateController::~UpdateController() = default;
PreferencesWindow::~PreferencesWindow() = default;
AboutPanel::~AboutPanel() = default;
Importers::~Importers() = default;

namespace {
class SharedAboutPanel : public AboutPanel
{
public:
    void showPanel() override { AboutPanelController::sharedInstance().showPanel(); }
};
} // namespace

ApplicationServices ApplicationServices::standard()
{
    ApplicationServices s;
    // A function-local static, so every call returns the same panel, built on first use.
    s.aboutPanel = []() -> AboutPanel * {
        static SharedAboutPanel panel;
        return &panel;
    };
    s.outlineWindow = []() -> OutlineWindow * {
        return &TWOutlineViewController::sharedOutlineViewController();
    };
    s.preferencesWindow = []() -> PreferencesWindow * {
        return &TWPreferencesInterface::sharedPreferencesInterface();
    };
    // Only calls sharedProgressPanel and discards the result.
    s.progressPanel = [] { ProgressPanelController::sharedProgressPanel(); };
    s.workUnderWay = [] {
        const QWidget *panel = ProgressPanelController::sharedProgressPanel().progressPanel();
        // True only while the panel widget exists and is shown.
        return panel && panel->isVisible();
    };
    s.toolPalette = []() -> ToolPalette * {
        // One for each application object, as the palette is.
        static std::unique_ptr<TWToolPaletteService> service;
        static QPointer<TWToolPaletteController> served;
        TWToolPaletteController &palette = TWToolPaletteController::sharedToolPaletteController();
        // A new service is made on first use, or when the shared palette is a different object
        // from the one served. QPointer turns null if that palette is destroyed, which also forces
        // a rebuild.
        if (!service || served != &palette) {
            service = std::make_unique<TWToolPaletteService>(palette,
                                                             qobject_cast<TWApplication *>(qApp));
            served = &palette;
        }
        return service.get();
    };
    s.tutorController = []() -> TutorController * {
        return &TWTutorController::sharedTutorController();
    };
    s.updateController = []() -> UpdateController * {
        // The feed reader follows the same start-up as the versions check.
        TWAppcastUpdater::sharedUpdater();
        return &TWUpdateController::sharedUpdateController();
    };
    s.launchCrashReporter = [](const QString &company, const QString &address) {
        // A failed launch only logs a warning naming the default folder; the caller gets no
        // result.
        if (!CrashReporter::launch(company, address))
            qWarning("Could not prepare crash reports in %s",
                     qPrintable(CrashReporter::defaultFolder()));
    };
    s.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    s.floatingPalettes = [] { TWFloatingPalettesController::sharedFloatingPalettesController(); };
    s.mediaBrowser = []() -> MediaBrowser * {
        return &TWMediaBrowserController::sharedMediaBrowserController();
    };
    // The suggestion palette is offered only while its plug-in is installed.
    TWPaletteMapping::setSuggestionPluginProbe(&TWSuggestionsController::suggestionPluginInstalled);
    return s;
}
