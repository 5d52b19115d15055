/*
 * Gives the Deluxe document its map tabs and the menu commands that go with them. When the window
 * loads, a tab bar with an add button is placed over the map pane. Tab clicks, closes, reorders
 * and drops from other Deluxe documents become changes to the maps document, whose update
 * notification then rebuilds the labels. A static list of live documents lets a drop find the
 * document whose bar the tab came from. Commands are looked up by selector in a fixed table,
 * falling back to TWDocument, and validateMenuItem enables and checks them from the maps
 * document's state.
 */
#include "application/TWDDocument.h"

#include "application/TWDocumentViewController.h"
#include "application/TWMapTabBar.h"
#include "application/TWScrollerKnob.h"
#include "application/TWTemplate.h"
#include "canvas/TWGraphicView.h"
#include "graphics/TWTextArea.h"
#include "interface/MenuBarKeys.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "support/AttributedString.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QToolButton>
#include <functional>
#include <tuple>

namespace {

// Looks the key up in the DadoZiz string table, so titles and messages are localized.
QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, key);
}

// A function-local static list, filled by the constructor and emptied by the destructor, kept in
// creation order.
QList<TWDDocument *> &liveDocuments()
{
    static QList<TWDDocument *> documents;
    return documents;
}

// Matches a top-level menu by its title with the mnemonic marker removed, so an existing menu is
// reused; when none matches, a new menu is appended.
QMenu *menuTitled(QMenuBar *bar, const QString &title)
{
    for (QAction *action : bar->actions())
        if (action->menu() && withoutMnemonic(action->text()) == title)
            return action->menu();
    return bar->addMenu(title);
}

using Command = std::function<void(TWDDocument &, const TWMenuItem &)>;

// Maps each selector to its command. respondsToMenuAction, menuCommands and performMenuAction all
// read this one table, so an entry added here is answered, listed and run.
const QHash<QString, Command> &commands()
{
    using D = TWDDocument;
    using I = const TWMenuItem &;
    static const QHash<QString, Command> table{
        {"selectNextTab:", [](D &d, I) { d.selectNextTab(); }},
        {"selectPreviousTab:", [](D &d, I) { d.selectPreviousTab(); }},
        {"createNewMapFromSelectedBranch:", [](D &d, I) { d.createNewMapFromSelectedBranch(); }},
        {"duplicateCurrentMap:", [](D &d, I) { d.duplicateCurrentMap(); }},
        {"togglePageFrames:", [](D &d, I) { d.togglePageFrames(); }},
        {"showDocumentPropertiesPanel:", [](D &d, I) { d.showDocumentPropertiesPanel(); }},
        {"toggleDocumentView:", [](D &d, I) { d.toggleDocumentView(); }},
        {"toggleFullScreen:", [](D &d, I) { d.toggleFullScreen(); }},
    };
    return table;
}

} // namespace

TWDDocument::TWDDocument()
{
    liveDocuments().append(this);
}

TWDDocument::~TWDDocument()
{
    liveDocuments().removeAll(this);
}

QList<TWDDocument *> TWDDocument::deluxeDocuments()
{
    return liveDocuments();
}

void TWDDocument::editionWindowDidLoad()
{
    // Scrollers are installed only when there is a view controller; the tabs are set up either
    // way.
    if (TWDocumentViewController *views = documentViewController())
        installTWCScrollers(views->graphicView());
    setupMapTabView();
}

void TWDDocument::setupMapTabView()
{
    QSplitter *split = mainSplitView();
    // Returns early without a splitter or once the tabs exist, so the pane is built only once.
    if (!split || m_mapTabView)
        return;
    // The sizes are saved before the new pane takes index 0 and restored afterwards, so the
    // divider does not move; widget(0) is the map view, taken before the insertion.
    const QList<int> sizes = split->sizes();
    QWidget *mapView = split->widget(0);
    auto *pane = new QWidget;
    pane->setObjectName(QStringLiteral("mapPane"));
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *placeholder = new QWidget(pane);
    placeholder->setObjectName(QStringLiteral("tabBarPlaceholder"));
    auto *row = new QHBoxLayout(placeholder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_mapTabView = new TWMapTabBar(placeholder);
    m_addTabButton = new QToolButton(placeholder);
    m_addTabButton->setObjectName(QStringLiteral("addTabButton"));
    m_addTabButton->setText(QStringLiteral("+"));
    m_addTabButton->setAutoRaise(true);
    m_addTabButton->setToolTip(dadoZiz("Add Map"));
    row->addWidget(m_mapTabView, 1);
    row->addWidget(m_addTabButton);
    layout->addWidget(placeholder);
    // The main view goes below the tab row after setupDocumentView has been given the pane, and
    // the map view taken from the splitter is handed to placeMapView.
    setupDocumentView(pane);
    layout->addWidget(m_mainView, 1);
    placeMapView(mapView);
    split->insertWidget(0, pane);
    split->setSizes(sizes);

    // Every document hears the same notification center, so only notifications sent by this
    // document's own maps document refresh these tabs.
    m_tabsObserver = NotificationCenter::defaultCenter().observe(
        TWMapsDoc::UpdateMapTabsNotification, nullptr, [this](const Notification &n) {
            if (mapsDocument() && n.sender.identity() == mapsDocument())
                updateMapTabs();
        });
    // The add button goes through the menu chain with the addMap: selector.
    connect(m_addTabButton, &QToolButton::clicked, this, [this] {
        TWMenuItem item;
        item.selector = QStringLiteral("addMap:");
        performMenuAction(item);
    });
    connect(m_mapTabView, &TWMapTabBar::tabSelected, this, [this](int index) {
        // Text editing ends before the switch. An index past the last map, or the tab of the map
        // already current, changes nothing.
        endEditingText();
        if (mapsDocument() && index < mapsDocument()->countOfMaps() &&
            index != mapsDocument()->currentMapNumber())
            setCurrentMapNumber(index);
    });
    connect(m_mapTabView, &TWMapTabBar::closeRequested, this,
            [this](int) { closeCurrentMapTab(); });
    connect(m_mapTabView, &TWMapTabBar::tabReordered, this, &TWDDocument::moveMapTab);
    connect(m_mapTabView, &TWMapTabBar::tabDropped, this, [this](TWMapTabBar *source, int index) {
        // The source bar is looked for among the other live documents; a drop from this document's
        // own bar, or from a bar no document owns, is ignored.
        for (TWDDocument *document : deluxeDocuments())
            if (document != this && document->mapTabView() == source) {
                copyMapFromDocument(document, index);
                return;
            }
    });
    // Fills the bar the first time.
    updateMapTabs();
}

QString TWDDocument::tabLabelForMapAtIndex(int index) const
{
    const TWMapsDoc *maps = mapsDocument();
    const std::shared_ptr<TWMap> map = maps ? maps->objectInMapsAtIndex(index) : nullptr;
    // An index with no map gives an empty label.
    if (!map)
        return QString();
    QString label = map->mapName();
    if (label.isEmpty() && map->root() && map->root()->enclosedTextArea())
        label = map->root()->enclosedTextArea()->text().string();
    // A fallback for a map with no name and no root text. For example, index 2 replaces "%d" in
    // the localized text with "3".
    if (label.isEmpty())
        label = dadoZiz("DadoZiz %d").replace(QLatin1String("%d"), QString::number(index + 1));
    return TWMapTabBar::tabTitle(label);
}

void TWDDocument::updateMapTabs()
{
    if (!m_mapTabView)
        return;
    const TWMapsDoc *maps = mapsDocument();
    QStringList labels;
    // Without a maps document, the labels are empty and the selection is -1.
    for (int i = 0; maps && i < maps->countOfMaps(); ++i)
        labels << tabLabelForMapAtIndex(i);
    m_mapTabView->setLabels(labels, maps ? maps->currentMapNumber() : -1);
    // The grid shows the maps as they are now.
    if (documentViewActive())
        reloadDocumentViewGrid();
}

void TWDDocument::endEditingText()
{
    if (TWGraphicView *view = graphicView())
        view->endEditingTextNotification();
}

void TWDDocument::setCurrentMapNumber(int number)
{
    if (TWMapsDoc *maps = mapsDocument())
        maps->setCurrentMapNumber(number);
}

void TWDDocument::selectNextTab()
{
    TWMapsDoc *maps = mapsDocument();
    if (!maps || maps->countOfMaps() == 0)
        return;
    endEditingText();
    // Wraps around; with 3 maps and map 2 current, (2 + 1) % 3 = 0.
    setCurrentMapNumber((maps->currentMapNumber() + 1) % maps->countOfMaps());
}

void TWDDocument::selectPreviousTab()
{
    TWMapsDoc *maps = mapsDocument();
    if (!maps || maps->countOfMaps() == 0)
        return;
    endEditingText();
    const int current = maps->currentMapNumber();
    // A current number of 0 or below goes to the last map; with 3 maps and map 0 current, map 2
    // becomes current.
    setCurrentMapNumber(current <= 0 ? maps->countOfMaps() - 1 : current - 1);
}

bool TWDDocument::isMapUntouched(const TWMap &map)
{
    const std::shared_ptr<TWMapBranch> &root = map.root();
    // A map with no root, or whose root has any child, counts as touched.
    if (!root || root->countOfChildren() > 0)
        return false;
    const QString text =
        root->enclosedTextArea() ? root->enclosedTextArea()->text().string() : QString();
    return text == TWLocalizedString(StringTable::DadoZiz, QStringLiteral("DadoZiz-Title"));
}

void TWDDocument::closeCurrentMapTab()
{
    TWMapsDoc *maps = mapsDocument();
    // With fewer than two maps, nothing is removed.
    if (!maps || maps->countOfMaps() < 2)
        return;
    const int current = maps->currentMapNumber();
    const std::shared_ptr<TWMap> map = maps->objectInMapsAtIndex(current);
    if (!map)
        return;
    if (!isMapUntouched(*map)) {
        const int answer =
            ask(dadoZiz("Delete Mind Map"),
                dadoZiz("Are you sure you want to delete this Mind Map from your document?"),
                {TWLocalizedString(StringTable::General, "Yes"),
                 TWLocalizedString(StringTable::General, "No")},
                1);
        // Any answer other than the first button, Yes, keeps the map.
        if (answer != 0)
            return;
    }
    // Editing ends before the removal, so no editor stays over the map that is taken away.
    endEditingText();
    maps->removeObjectFromMapsAtIndex(current);
}

void TWDDocument::moveMapTab(int from, int to)
{
    endEditingText();
    if (TWMapsDoc *maps = mapsDocument())
        maps->publicMoveMapFromIndex(from, to);
    // A refused move puts the tabs back.
    updateMapTabs();
}

void TWDDocument::copyMapFromDocument(TWDDocument *source, int index)
{
    TWMapsDoc *destination = mapsDocument();
    // Nothing happens for no source, the same document, or a missing maps document on either side.
    if (!source || source == this || !destination || !source->mapsDocument())
        return;
    // Both documents end their editing, so any typed text is part of what gets copied.
    source->endEditingText();
    endEditingText();
    const std::shared_ptr<TWMap> map = source->mapsDocument()->objectInMapsAtIndex(index);
    if (!map)
        return;
    // The map's text as a save writes it, read back as an open reads it;
    // the pictures it names come along without replacing the destination's.
    QByteArray text = map->savedText();
    // A map that saves as empty text is not copied.
    if (text.isEmpty())
        return;
    PackageData pictures;
    const PackageEntries &held = source->mapsDocument()->cachedData();
    // Only pictures that the map references and that the source holds with bytes are taken; the
    // preview path is left out.
    for (const QString &path : map->referencedPackagePaths()) {
        const auto entry = held.constFind(path);
        if (entry != held.cend() && path != map->previewPath())
            if (const std::optional<QByteArray> bytes = entry->bytes())
                pictures.insert(path, *bytes);
    }
    // The pictures are merged into the destination before the copy is read from the text.
    TWTemplateGroup::mergeCachedData(*destination, pictures, text);
    const std::shared_ptr<TWMap> copy = TWMap::copyWithSavedText(text, destination);
    if (!copy)
        return;
    // The copy goes in at the current map's index, pushing that map one place right; with no
    // current map (-1), it is appended. For example, with map 1 current among 3, the copy lands at
    // 1.
    const int at = destination->currentMapNumber() >= 0 ? destination->currentMapNumber()
                                                        : destination->countOfMaps();
    destination->insertObjectInMapsAtIndex(copy, at);
    // Both documents' tab bars are refreshed.
    updateMapTabs();
    source->updateMapTabs();
}

// --- the menu chain ---

void TWDDocument::addEditionMenus(QMenuBar *menuBar, TWMenuDispatcher &dispatcher)
{
    QMenu *view = menuTitled(menuBar, dadoZiz("View"));
    view->addSeparator();
    dispatcher.addAction(view, dadoZiz("Next Map"), QStringLiteral("selectNextTab:"), 0,
                         QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    dispatcher.addAction(view, dadoZiz("Previous Map"), QStringLiteral("selectPreviousTab:"), 0,
                         QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    view->addSeparator();
    // Both items are checkable; validateMenuItem sets their check marks.
    for (const auto &[title, selector, shortcut] :
         {std::tuple{"Document View", "toggleDocumentView:", "Ctrl+Alt+V"},
          std::tuple{"Full Screen", "toggleFullScreen:", "Ctrl+Alt+F"}})
        dispatcher
            .addAction(view, dadoZiz(title), QString::fromLatin1(selector), 0,
                       QKeySequence(QString::fromLatin1(shortcut)))
            ->setCheckable(true);
    QMenu *map = menuTitled(menuBar, dadoZiz("Map"));
    map->addSeparator();
    dispatcher.addAction(map, dadoZiz("New Map from Branch"),
                         QStringLiteral("createNewMapFromSelectedBranch:"));
    dispatcher.addAction(map, dadoZiz("Duplicate Map"), QStringLiteral("duplicateCurrentMap:"));
    dispatcher.addAction(map, dadoZiz("Document Properties..."),
                         QStringLiteral("showDocumentPropertiesPanel:"));
}

bool TWDDocument::respondsToMenuAction(const QString &selector) const
{
    return commands().contains(selector) || TWDocument::respondsToMenuAction(selector);
}

QStringList TWDDocument::menuCommands() const
{
    // The base class's selectors come first, then the table's selectors it lacks, so none is
    // listed twice.
    QStringList selectors = TWDocument::menuCommands();
    for (const QString &selector : commands().keys())
        if (!selectors.contains(selector))
            selectors << selector;
    return selectors;
}

bool TWDDocument::validateMenuItem(TWMenuItem &item) const
{
    const QString &action = item.selector;
    const TWMapsDoc *maps = mapsDocument();
    // Next and previous need at least two maps, and New Map from Branch needs a selected branch;
    // the toggles are always enabled, with only their check state set.
    if (action == QLatin1String("selectNextTab:") || action == QLatin1String("selectPreviousTab:"))
        return maps && maps->countOfMaps() > 1;
    if (action == QLatin1String("createNewMapFromSelectedBranch:"))
        return maps && maps->currentMap() && maps->currentMap()->selectedBranch();
    if (action == QLatin1String("toggleDocumentView:")) {
        item.checked = documentViewActive();
        return true;
    }
    if (action == QLatin1String("togglePageFrames:")) {
        item.checked = maps && maps->showPageFrames();
        return true;
    }
    if (action == QLatin1String("toggleFullScreen:")) {
        item.checked = isFullScreen();
        return true;
    }
    return TWDocument::validateMenuItem(item);
}

void TWDDocument::performMenuAction(const TWMenuItem &item)
{
    // The table is tried first; any selector not in it goes to TWDocument.
    const auto command = commands().find(item.selector);
    if (command != commands().end())
        (*command)(*this, item);
    else
        TWDocument::performMenuAction(item);
}
