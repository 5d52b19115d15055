// The document's menu commands and their validation.

#include "application/LinkBackBus.h"
#include "application/LinkBackRegistry.h"
#include "application/TWDocument.h"

#include "application/TWDocumentViewController.h"
#include "application/TWTemplate.h"
#include "application/TWTemplateSelectorPanelController.h"
#include "canvas/TWFindController.h"
#include "canvas/TWGraphicView.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/DisplayConnection.h"
#include "platform/NotificationCenter.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "styles/TWTheme.h"
#include "support/TWPreferences.h"

#include <QCursor>
#include <QDebug>
#include <QHash>
#include <QMenu>
#include <functional>

namespace {

// Each call looks the key up in the DadoZiz string table, so every file-specific label and message
// below reads from that one table. Only the shared words, such as OK and Cancel, go through the
// General table instead.
QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, key);
}

using Command = std::function<void(TWDocument &, const TWMenuItem &)>;

// Maps each selector string, colon included, to its handler. respondsToMenuAction, menuCommands
// and performMenuAction all read this one table, so an entry added here is at once known and
// dispatchable. validateMenuItem keeps its own list and falls back to standard() for any selector
// it doesn't name.
const QHash<QString, Command> &commands()
{
    using D = TWDocument;
    using I = const TWMenuItem &;
    // The table is a function-local static, so it is built once, on the first call, and then
    // shared by every document. That works because each handler keeps no state and acts only on
    // the document and item passed in.
    static const QHash<QString, Command> table{
        {"addMap:",
         [](D &d, I) {
             // Whether plain Add Map shows the template chooser depends on the user's preference.
             // Add Map From Template always shows it.
             d.addMapUsingTemplate(UserDefaults::standard().boolForKey(
                 TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey));
             // After the map is added, whether blank or from a template, its root title is opened
             // for typing.
             d.editNewMapTitle();
         }},
        {"addMapFromTemplate:",
         [](D &d, I) {
             // Passing true always opens the template chooser.
             d.addMapUsingTemplate(true);
             d.editNewMapTitle();
         }},
        {"zoomIn:", [](D &d, I) { d.zoomIn(); }},
        {"zoomOut:", [](D &d, I) { d.zoomOut(); }},
        {"zoomToFit:", [](D &d, I) { d.zoomToFit(); }},
        {"showZoomMenu:", [](D &d, I) { d.zoomMenu()->popup(QCursor::pos()); }},
        {"zoomMenuItemClicked:", [](D &d, I item) { d.zoomMenuItemClicked(item.tag); }},
        {"addNewDefaultGraphic:", [](D &d, I) { d.addNewDefaultGraphic(); }},
        {"addNewDefaultFirstLevelGraphic:", [](D &d, I) { d.addNewDefaultFirstLevelGraphic(); }},
        {"addNewDefaultFirstLevelGraphicAtSavedLocation:",
         [](D &d, I) { d.addNewDefaultFirstLevelGraphicAtSavedLocation(); }},
        {"deleteSelectedBranches:", [](D &d, I) { d.branchOperations(1); }},
        {"branchOperations:", [](D &d, I item) { d.branchOperations(item.tag); }},
        {"setDefaultGraphicType:", [](D &d, I item) { d.setDefaultGraphicType(item.tag); }},
        // Withdrawn: reached only through a disabled item.
        {"attachGraphic:",
         [](D &, I item) {
             // Nothing in the document changes here. The only effects are a beep and the item's
             // tag written to the log.
             Alerts::current().beep();
             qWarning("Impossible value in TWDocument attachGraphic (%d)", item.tag);
         }},
        {"sendGraphic:",
         [](D &, I item) {
             Alerts::current().beep();
             qWarning("Impossible value in TWDocument sendGraphic (%d)", item.tag);
         }},
        {"clearChangeCount:", [](D &d, I) { d.clearChangeCount(); }},
        {"editLinkBackItems:", [](D &d, I) { d.editLinkBackItems(); }},
        {"toggleContinuousSpellCheck:", [](D &, I) {}},
        {"spellingType:", [](D &, I) {}},
        // Find and spelling work across maps and documents.
        {"search:", [](D &, I) { TWFindController::shared().showFindPanel(); }},
        {"performFindPanelAction:",
         [](D &, I item) { TWFindController::shared().performFindPanelAction(item.tag); }},
        {"checkSpelling:", [](D &, I) { TWFindController::shared().checkSpelling(); }},
        {"showGuessPanel:", [](D &, I) { TWFindController::shared().showGuessPanel(); }},
        {"changeSpelling:",
         [](D &, I item) {
             // The chosen word travels in the item's representedObject. A value that isn't text
             // reaches changeSpelling as an empty string.
             TWFindController::shared().changeSpelling(item.representedObject.toString());
         }},
        {"saveMapToTemplate:", [](D &, I) {}},
        {"chooseTheme:", [](D &d, I) { d.chooseTheme(); }},
        {"saveTheme:", [](D &d, I) { d.saveTheme(); }},
        {"saveDocumentAsTemplate:",
         [](D &d, I) {
             // The document is handed to the shared template controller, which does the saving.
             TWTemplateController::sharedTemplateController().saveDocumentAsTemplate(d);
         }},
        {"centerInView:", [](D &d, I) { d.centerInView(); }},
        {"selectSiblings:",
         [](D &d, I) {
             // This does nothing when there is no maps document or it has no current map. The same
             // holds for selectDescendants: below.
             if (TWMap *m = d.mapsDocument() ? d.mapsDocument()->currentMap().get() : nullptr)
                 m->publicSelectSiblings();
         }},
        {"selectDescendants:",
         [](D &d, I) {
             if (TWMap *m = d.mapsDocument() ? d.mapsDocument()->currentMap().get() : nullptr)
                 m->publicSelectDescendants();
         }},
        {"selectDadoZizTitle:", [](D &d, I) { d.selectDadoZizTitle(); }},
        {"setPageLayoutViewMode:", [](D &d, I item) { d.setPageLayoutViewMode(item.tag); }},
        {"togglePageFrames:",
         [](D &d, I) {
             // This flips the current state. If frames are shown it asks for mode 0, otherwise
             // mode 1, which setPageLayoutViewMode turns into hiding or showing the frames.
             if (d.mapsDocument())
                 d.setPageLayoutViewMode(d.mapsDocument()->showPageFrames() ? 0 : 1);
         }},
        {"revertDocumentToSaved:", [](D &d, I) { d.revertDocumentToSaved(); }},
        {"saveDocument:", [](D &d, I) { d.save(); }},
        {"undo:", [](D &d, I) { d.undoManager()->undo(); }},
        {"redo:", [](D &d, I) { d.undoManager()->redo(); }},
        {"saveDocumentAs:", [](D &d, I) { d.saveAs(); }},
    };
    return table;
}

// Gives the title for branchOperations tag 0 from the default graphic type. Types 1 to 5 have
// their own titles and any other value gets the generic one. For example, type 3 gives "New Oval
// Branch" and type 0 gives "New Branch".
QString newBranchTitle(int type)
{
    switch (type) {
    case 1:
        return dadoZiz("New Line Branch");
    case 2:
        return dadoZiz("New Rectangle Branch");
    case 3:
        return dadoZiz("New Oval Branch");
    case 4:
        return dadoZiz("New Image Branch");
    case 5:
        return dadoZiz("New FlexiBranch");
    default:
        return dadoZiz("New Branch");
    }
}

} // namespace

// --- zoom ---

const QList<float> &TWDocument::zoomSteps()
{
    // The values are percentages in ascending order. nextZoomStep relies on that order, and the
    // zoom menu lists them in it.
    static const QList<float> steps{25, 50, 75, 90, 100, 110, 125, 150, 200, 300, 400};
    return steps;
}

// Moves to the next step strictly above or strictly below the current zoom, and stops at the ends
// of the list. For example, from 100 up gives 110, from 95 down gives 90, and from 400 up stays at
// 400.
float TWDocument::nextZoomStep(float zoom, bool up)
{
    const QList<float> &steps = zoomSteps();
    if (up) {
        for (float step : steps)
            if (step > zoom)
                return step;
        // No step lies above the current zoom, so the largest step is returned.
        return steps.last();
    }
    // The list is walked from the top down, so the first step below the zoom is the nearest one
    // below it.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it)
        if (*it < zoom)
            return *it;
    return steps.first();
}

namespace {
// The view controller is used when there is one. Without it, the zoom goes straight onto the
// current map. With neither, nothing changes.
void setCurrentZoom(TWDocument &document, float percent)
{
    if (TWDocumentViewController *views = document.documentViewController())
        views->setMapZoomAmount(percent);
    else if (TWMap *map =
                 document.mapsDocument() ? document.mapsDocument()->currentMap().get() : nullptr)
        map->setZoomAmount(percent);
}

// With no current map this reports 100, so Zoom In then asks for 110.
float currentZoom(const TWDocument &document)
{
    const TWMap *map =
        document.mapsDocument() ? document.mapsDocument()->currentMap().get() : nullptr;
    return map ? map->zoomAmount() : 100;
}
} // namespace

void TWDocument::zoomIn()
{
    // For example, a map at 125 goes to 150, and one at 130 also goes to 150.
    setCurrentZoom(*this, nextZoomStep(currentZoom(*this), true));
}

void TWDocument::zoomOut()
{
    setCurrentZoom(*this, nextZoomStep(currentZoom(*this), false));
}

void TWDocument::zoomToFit()
{
    // Fitting needs the view controller. Without one the command does nothing.
    if (m_viewController)
        m_viewController->zoomToFitMapInWindow();
}

// Tag 0 is Zoom to Fit. Every other tag is the percentage itself, as zoomMenu assigns them, so tag
// 150 sets 150%.
void TWDocument::zoomMenuItemClicked(int tag)
{
    if (tag == 0)
        zoomToFit();
    else
        setCurrentZoom(*this, float(tag));
}

QMenu *TWDocument::zoomMenu()
{
    // The menu is built once per document, on the first request, and kept in m_zoomMenu. Its Qt
    // parent is whatever m_window is at that moment.
    if (!m_zoomMenu) {
        m_zoomMenu = new QMenu(m_window);
        m_zoomMenu->setObjectName(QStringLiteral("zoomMenu"));
        const auto add = [this](const QString &title, int tag) {
            QAction *item = m_zoomMenu->addAction(title);
            // Each action captures its own tag. The document is the connection's context object,
            // so Qt drops the connection when the document is destroyed.
            connect(item, &QAction::triggered, this, [this, tag] { zoomMenuItemClicked(tag); });
        };
        // Tag 0 is kept for fitting. Each step after the separator uses its percentage as its tag,
        // titled for example "150 %".
        add(dadoZiz("Zoom to Fit"), 0);
        m_zoomMenu->addSeparator();
        for (float step : zoomSteps())
            add(QStringLiteral("%1 %").arg(int(step)), int(step));
    }
    return m_zoomMenu;
}

// --- maps and branches ---

void TWDocument::addMapUsingTemplate(bool useTemplate)
{
    // With no maps document there is nowhere to add a map, so nothing happens.
    if (!m_mapsDocument)
        return;
    // When useTemplate is false the choice stays empty, so a blank map is added and no theme is
    // applied.
    const ChosenTemplate chosen = useTemplate ? chooseTemplate() : ChosenTemplate{};
    // A cancelled chooser still adds a blank map.
    if (!chosen.map)
        addMap();
    // This inserts a chosen template map. After a blank map it has nothing to do, since
    // chooseTemplate sets a theme only together with a map.
    addChosenMap(chosen);
}

// The template map is appended and made current, and the undo action gets its name. The theme step
// runs in either case and does nothing without a theme.
void TWDocument::addChosenMap(const ChosenTemplate &chosen)
{
    if (chosen.map) {
        insertTemplateMap(chosen.map);
        UndoManager::setActionName(undoManager(), dadoZiz("Create New Mind Map"));
    }
    applyChosenTheme(chosen.theme);
}

// Runs the chooser as a sheet until it is cancelled, fails or yields a map. A template that
// changed on disk shows a notice, rereads the list and runs the chooser again. One that can't be
// read shows a notice and returns no map, so the caller adds a blank one. A theme is returned only
// when the chooser answered WithTheme.
TWDocument::ChosenTemplate TWDocument::chooseTemplate()
{
    ChosenTemplate chosen;
    if (!m_mapsDocument)
        return chosen;
    // The shared chooser may be open on another document: this one then
    // gets a chooser of its own.
    TWTemplateSelectorPanelController &shared =
        TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController();
    // The extra chooser is owned here and destroyed when this call returns.
    const std::unique_ptr<TWTemplateSelectorPanelController> own =
        shared.isRunning() ? shared.makeAnother() : nullptr;
    TWTemplateSelectorPanelController &chooser = own ? *own : shared;
    const QuestionScope asking(*this);
    while (true) {
        const int result = chooser.runModalSheetForWindow(mainWindow());
        // Edits are ended before measuring, so work typed while the sheet was up counts toward
        // workedOn. offerTemplatesForNewDocument relies on that flag to keep such work.
        endEveryEdit();
        chosen.workedOn =
            isDocumentEdited() || m_undoManager->canUndo() || m_undoManager->canRedo();
        const std::shared_ptr<TWTemplate> picked = chooser.selectedTemplate();
        // Cancelling, or any other answer besides the two "use template" results, leaves the
        // choice without a map.
        if (!picked || (result != TWTemplateSelectorPanelController::WithTheme &&
                        result != TWTemplateSelectorPanelController::WithoutTheme))
            break;
        // The template builds its map against this document's maps document. The outcome reports
        // whether the template changed since the list was read.
        const TWTemplate::MadeMap made = picked->makeMapInDocument(*m_mapsDocument);
        if (made.outcome == TWTemplate::Outcome::Changed) {
            // Its maps may sit elsewhere in the file now: choose again
            // from the list as it is.
            ask(dadoZiz("The template has changed."),
                dadoZiz("“%1” was replaced or removed after the list of templates was "
                        "read. The list has been read again; please choose again.")
                    .arg(picked->name),
                {TWLocalizedString(StringTable::General, QStringLiteral("OK"))});
            // The list is read again and the loop shows the chooser once more.
            chooser.rereadTemplates();
            continue;
        }
        // The loop leaves with no map, and the caller then adds a blank map just as after a
        // cancel.
        if (!made.map) {
            qWarning("Error generating XML string from selected template: %s",
                     qUtf8Printable(picked->name));
            ask(dadoZiz("The template could not be read."),
                dadoZiz("“%1” cannot be read. A blank map is added instead.").arg(picked->name),
                {TWLocalizedString(StringTable::General, QStringLiteral("OK"))});
            break;
        }
        chosen.map = made.map;
        // With WithoutTheme the map comes in with its own theme unchanged.
        if (result == TWTemplateSelectorPanelController::WithTheme)
            chosen.theme = chooser.selectedTheme();
        break;
    }
    return chosen;
}

// Appends at the end and makes the new map current, then lays out and shows it. For example, with
// two maps the new one goes in at index 2.
void TWDocument::insertTemplateMap(const std::shared_ptr<TWMap> &map)
{
    const int index = m_mapsDocument->countOfMaps();
    m_mapsDocument->insertObjectInMapsAtIndex(map, index);
    m_mapsDocument->setCurrentMapNumber(index);
    installLayout();
    showAddedMap(map.get());
}

// The theme is registered with the shared manager when its identifier is unknown there, before the
// current map takes it. Graphics are then restyled too.
void TWDocument::applyChosenTheme(const std::shared_ptr<TWTheme> &theme)
{
    if (!theme || !m_mapsDocument)
        return;
    if (const std::shared_ptr<TWMap> &current = m_mapsDocument->currentMap()) {
        // The chooser's theme may come from a library other than the shared one.
        TWThemeManager &themes = TWThemeManager::sharedThemeManager();
        if (!themes.themeWithIdentifier(theme->identifier))
            themes.addTheme(theme);
        current->setTheme(theme);
        current->updateThemeIncludingGraphics(true);
    }
}

void TWDocument::offerTemplatesForNewDocument()
{
    // The offer is cleared at once, so it is made at most once. lock() gives null if the blank map
    // no longer exists.
    const std::shared_ptr<TWMap> blank = std::exchange(m_blankMapOnOffer, {}).lock();
    // Only while the document is as it was made: one blank map, untouched.
    if (!blank || !m_mapsDocument || m_mapsDocument->countOfMaps() != 1 ||
        m_mapsDocument->currentMap() != blank || isDocumentEdited() ||
        m_undoManager->canUndo() || m_undoManager->canRedo() || !m_window ||
        !m_window->isVisible())
        return;
    const ChosenTemplate chosen = chooseTemplate();
    // What the user did meanwhile is never thrown away.
    if (chosen.workedOn) {
        // The blank map and the undo history stay. A chosen template map is added beside the blank
        // one, as Add Map would add it, with its undo name.
        addChosenMap(chosen);
        return;
    }
    // Cancelled, the blank map stays, as Add Map leaves one.
    if (!chosen.map || m_mapsDocument->indexOfMap(blank.get()) < 0) {
        editNewMapTitle();
        return;
    }
    if (TWGraphicView *view = graphicView())
        view->endEditingTextNotification();
    // Building a new document is not undoable, whatever it is built from.
    insertTemplateMap(chosen.map);
    // The insert appended the template map, so the blank map is still found by index. For example,
    // [blank] becomes [blank, template] with current 1. After removing index 0 it becomes
    // [template], and the current number is set again to 0.
    m_mapsDocument->removeObjectFromMapsAtIndex(m_mapsDocument->indexOfMap(blank.get()));
    m_mapsDocument->setCurrentMapNumber(m_mapsDocument->indexOfMap(chosen.map.get()));
    applyChosenTheme(chosen.theme);
    // Pending layout is done before the root is centered below.
    if (TWGraphicView *view = graphicView())
        view->performPendingLayout();
    // The swap is erased from the history and the change count, so the document counts as unedited
    // and untitled-clean.
    m_undoManager->removeAllActions();
    clearChangeCount();
    if (TWGraphicView *view = graphicView())
        view->centerRoot();
    editNewMapTitle();
}

// This acts on the current map's root. It returns when there is no root or the root has no text
// area. Layout runs before editing begins.
void TWDocument::editNewMapTitle()
{
    // As in a new document: the map's title, ready to be typed over. A blank
    // map is made with the new map's title; a template's map keeps its own.
    const std::shared_ptr<TWMap> added = m_mapsDocument ? m_mapsDocument->currentMap() : nullptr;
    const std::shared_ptr<TWMapBranch> root = added ? added->root() : nullptr;
    if (!root || !root->enclosedTextArea())
        return;
    if (TWGraphicView *view = graphicView())
        view->performPendingLayout();
    root->beginEditingEnclosedTextArea();
}

// Holds at most one map, the current one, and is empty when there is none.
QList<std::shared_ptr<TWMap>> TWDocument::selectedMaps() const
{
    QList<std::shared_ptr<TWMap>> maps;
    if (m_mapsDocument && m_mapsDocument->currentMap())
        maps.append(m_mapsDocument->currentMap());
    return maps;
}

void TWDocument::chooseTheme()
{
    // Only the current map is passed to the theme panel. The view is repainted once the call
    // returns.
    TWThemeManager::sharedThemeManager().showThemeSelectorPanel(mainWindow(), selectedMaps());
    if (TWGraphicView *view = graphicView())
        view->update();
}

void TWDocument::addNewDefaultGraphic()
{
    // Children are created from the current selection. The maps document is then announced so the
    // print canvas updates when the program is idle.
    TWMap *map = m_mapsDocument ? m_mapsDocument->currentMap().get() : nullptr;
    if (!map)
        return;
    map->publicCreateChildren();
    NotificationCenter::defaultCenter().post(
        TWMap::PrintCanvasControllerNeedsUpdateWhenIdleNotification, m_mapsDocument.get());
}

void TWDocument::addNewDefaultFirstLevelGraphic()
{
    // Emptying the selection first is the only step that differs from addNewDefaultGraphic.
    if (TWMap *map = m_mapsDocument ? m_mapsDocument->currentMap().get() : nullptr)
        map->removeAllSelectedGraphics();
    addNewDefaultGraphic();
}

void TWDocument::addNewDefaultFirstLevelGraphicAtSavedLocation()
{
    TWMap *map = m_mapsDocument ? m_mapsDocument->currentMap().get() : nullptr;
    if (!map)
        return;
    map->removeAllSelectedGraphics();
    // The location comes from the view. With no view the default Point() is used.
    addNewDefaultGraphicAtSavedLocation(graphicView() ? graphicView()->savedLocation() : Point());
    NotificationCenter::defaultCenter().post(
        TWMap::PrintCanvasControllerNeedsUpdateWhenIdleNotification, m_mapsDocument.get());
}

// Tag 0 creates children, 1 deletes the selected branches and 2 creates siblings. Delete Selected
// Branches reaches this with tag 1, and validateMenuItem uses the same tag numbers.
void TWDocument::branchOperations(int tag)
{
    TWMap *map = m_mapsDocument ? m_mapsDocument->currentMap().get() : nullptr;
    if (!map)
        return;
    switch (tag) {
    case 0:
        map->publicCreateChildren();
        break;
    case 1:
        map->publicDeleteSelectedBranches();
        break;
    case 2:
        map->publicCreateSiblings();
        break;
    default:
        qWarning("Impossible value in TWDocument branchOperations");
    }
}

void TWDocument::setDefaultGraphicType(int type)
{
    // The stored value decides which setDefaultGraphicType item is checked and the title of
    // branchOperations tag 0.
    if (m_mapsDocument)
        m_mapsDocument->setGraphicClassIdentifier(type);
}

void TWDocument::centerInView()
{
    TWGraphicView *view = graphicView();
    TWMap *map = m_mapsDocument ? m_mapsDocument->currentMap().get() : nullptr;
    if (!view || !map)
        return;
    // A selection is centered when there is one. Otherwise the root is centered.
    if (map->countOfSelectedGraphics() > 0)
        view->centerSelection();
    else
        view->centerRoot();
}

void TWDocument::setPageLayoutViewMode(int tag)
{
    // Only tags 0 and 1 count. Tag 1 shows the page frames, tag 0 hides them, and any other tag
    // changes nothing.
    if (m_mapsDocument && (tag == 0 || tag == 1))
        m_mapsDocument->setShowPageFrames(tag == 1);
}

void TWDocument::revertDocumentToSaved()
{
    // A document with no file name has nothing to revert to, so this returns without asking.
    if (m_fileName.isEmpty())
        return;
    const int answer = ask(
        dadoZiz("Do you want to revert to the most recently saved version of the document “%1”?")
            .arg(displayName()),
        dadoZiz("Your current changes will be lost."),
        {dadoZiz("Revert"), TWLocalizedString(StringTable::General, "Cancel")}, 1);
    // ask returns the index of the pressed button, so 0 is Revert.
    if (answer == 0)
        revertToSaved();
}

void TWDocument::setDisplayName(const QString &name)
{
    // The title updates only while there is a window and the display connection is live. "[*]" is
    // where Qt shows the window's modified marker.
    m_displayName = name;
    if (m_window && !DisplayConnection::isLost())
        m_window->setWindowTitle(displayName() + QStringLiteral("[*]"));
}

// --- the menu chain ---

bool TWDocument::respondsToMenuAction(const QString &selector) const
{
    // This reports every selector in the table, whether or not its item is currently enabled.
    return commands().contains(selector);
}

QStringList TWDocument::menuCommands() const
{
    // QHash keeps no order, so the keys are sorted to give a stable list.
    QStringList selectors = commands().keys();
    selectors.sort();
    return selectors;
}

void TWDocument::performMenuAction(const TWMenuItem &item)
{
    // A selector that isn't in the table is ignored.
    const auto command = commands().find(item.selector);
    if (command != commands().end())
        (*command)(*this, item);
}

// Measures the current selection once, then answers per selector. It may change the item's title
// or checked state, and returns whether the item is enabled.
bool TWDocument::validateMenuItem(TWMenuItem &item) const
{
    const QString &action = item.selector;
    const TWMap *map = m_mapsDocument ? m_mapsDocument->currentMap().get() : nullptr;
    const TWMap::GraphicList none;
    const TWMap::GraphicList &selected = map ? map->selectedGraphics() : none;
    const qsizetype count = selected.size();
    bool nonRoot = false;
    bool linked = false;
    // nonRoot is set when any selected graphic sits on a branch other than the root. linked is set
    // when any such branch has linked graphics. Graphics without a branch add to count only. For
    // example, selecting just the root gives count 1 with nonRoot false.
    for (const std::shared_ptr<TWGraphic> &graphic : selected) {
        const TWMapBranch *branch = graphic->branch();
        if (!branch)
            continue;
        if (branch != map->root().get())
            nonRoot = true;
        if (!branch->linkedGraphics().isEmpty())
            linked = true;
    }
    // Without a maps document the type is 0, which newBranchTitle treats as the generic branch.
    const int defaultType = m_mapsDocument ? m_mapsDocument->graphicClassIdentifier() : 0;
    const bool spellChecking = map && map->continuousSpellCheck();

    // What any document answers for the commands not named below.
    const auto standard = [this, &action, &item] {
        // Revert needs both a file and unsaved edits.
        if (action == QLatin1String("revertDocumentToSaved:"))
            return !m_fileName.isEmpty() && isDocumentEdited();
        if (action == QLatin1String("undo:") || action == QLatin1String("redo:")) {
            const bool undo = action == QLatin1String("undo:");
            const QString name =
                undo ? m_undoManager->undoActionName() : m_undoManager->redoActionName();
            const QString verb = dadoZiz(undo ? "Undo" : "Redo");
            // For example, the undo name "Create New Mind Map" gives "Undo Create New Mind Map".
            // With no name the item reads just "Undo".
            item.title = name.isEmpty() ? verb : verb + u' ' + name;
            return undo ? m_undoManager->canUndo() : m_undoManager->canRedo();
        }
        return true;
    };

    // This item is always enabled. Its check mark mirrors whether page frames are shown.
    if (action == QLatin1String("togglePageFrames:")) {
        item.checked = m_mapsDocument && m_mapsDocument->showPageFrames();
        return true;
    }
    if (action == QLatin1String("editLinkBackItems:")) {
        const QList<std::shared_ptr<TWGraphic>> items = selectedLinkBackAttachments();
        // A single item gets its own edit title, and none or several get fixed titles. The item is
        // enabled when at least one of them can be edited.
        if (items.size() == 1)
            item.title = LinkBackData::linkBackEditMenuTitle(items.first()->linkBackData().toMap());
        else
            item.title =
                items.isEmpty() ? LinkBackEditNoneMenuTitle() : LinkBackEditMultipleMenuTitle();
        // Items whose source can be reached neither here nor on the bus
        // cannot be edited.
        return std::any_of(items.cbegin(), items.cend(), [](const auto &g) {
            return linkBackCanEdit(g->linkBackData().toMap());
        });
    }
    // Only the root being selected, or nothing at all, disables Select Siblings.
    if (action == QLatin1String("selectSiblings:"))
        return nonRoot;
    if (action == QLatin1String("selectDescendants:"))
        return count > 0;
    if (action == QLatin1String("setDefaultGraphicType:")) {
        // Only the item whose tag equals the default type is checked, so the items act as a radio
        // group.
        item.checked = item.tag == defaultType;
        return true;
    }
    if (action == QLatin1String("toggleContinuousSpellCheck:")) {
        item.checked = spellChecking;
        return true;
    }
    // standard() returns true for this selector, so enablement rests on nonRoot alone.
    if (action == QLatin1String("deleteSelectedBranches:"))
        return nonRoot && standard();
    // Withdrawn operations: their items stay, disabled.
    if (action == QLatin1String("attachGraphic:") || action == QLatin1String("sendGraphic:")) {
        const bool applies = action == QLatin1String("attachGraphic:") ? count > 0 : linked;
        // Tags 0 to 3 are always disabled. Other tags are disabled unless a selection exists
        // (attach) or a linked branch is selected (send).
        if (!applies || (item.tag >= 0 && item.tag <= 3))
            return false;
        return standard();
    }
    if (action == QLatin1String("branchOperations:")) {
        // Tag 0 takes its title from the default type and is enabled only for types 1 to 5. Tags 1
        // and 2 need a selected non-root branch.
        switch (item.tag) {
        case 0:
            item.title = newBranchTitle(defaultType);
            return defaultType >= 1 && defaultType <= 5 && standard();
        case 1:
            return count > 0 && nonRoot && standard();
        case 2:
            item.title = dadoZiz("New Sibling Branch");
            return count > 0 && nonRoot && standard();
        default:
            return standard();
        }
    }
    if (action == QLatin1String("spellingType:")) {
        // Tag 0 is checked while continuous checking is off and tag 1 while it is on. Any other
        // tag stays unchecked.
        item.checked = (item.tag == 0 && !spellChecking) || (item.tag == 1 && spellChecking);
        return standard();
    }
    // Every other selector, including the zoom, find and save commands, is answered by standard().
    return standard();
}
