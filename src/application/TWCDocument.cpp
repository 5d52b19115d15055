/*
 * Loads a map document, which may hold several maps, and lets the user move between those maps.
 * Loading from bytes goes through a temporary file into the file reader. When two or more maps are
 * loaded, a modal selector picks the current one, either right after loading or once the window is
 * up. The View and Map menus gain next, previous and choose commands. The menu dispatcher knows
 * these commands only by their selector strings, and they are enabled only while several maps
 * exist and no selector is open.
 */
#include "application/TWCDocument.h"

#include "application/TWDocumentViewController.h"
#include "application/TWMenuDispatcher.h"
#include "application/TWDocumentWindow.h"
#include "application/TWMapSelector.h"
#include "application/TWScrollerKnob.h"
#include "canvas/TWGraphicView.h"
#include "model/TWFileIO.h"
#include "model/TWMap.h"
#include "model/TWMapsDoc.h"
#include "interface/MenuBarKeys.h"
#include "interface/WindowPlacement.h"
#include "platform/TWLocalizedString.h"

#include <QGuiApplication>
#include <QAction>
#include <algorithm>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QTemporaryFile>
#include <QTimer>

TWCDocument::TWCDocument() = default;

bool TWCDocument::loadDataRepresentation(const QByteArray &data)
{
    // The file reader takes a path: the data goes through a private file.
    QTemporaryFile file;
    // Fails on an open error, a short write or a failed flush; the flush makes every byte visible
    // to the reader. The temporary file is removed when `file` goes out of scope.
    if (!file.open() || file.write(data) != data.size() || !file.flush())
        return false;
    QString reason;
    std::shared_ptr<TWMapsDoc> maps = TWFileIO::readDocumentFromFile(file.fileName(), &reason);
    if (!maps) {
        qWarning("Map document data not loaded: %s", qUtf8Printable(reason));
        return false;
    }
    setMapsDocument(std::move(maps));
    mapsDocument()->processFlags();
    if (mapsDocument()->countOfMaps() >= 2)
        QTimer::singleShot(0, this, [this] { displayMapSelector(); });
    return true;
}

void TWCDocument::editionWindowDidLoad()
{
    if (TWDocumentViewController *views = documentViewController())
        installTWCScrollers(views->graphicView());
    // A file of several maps would otherwise show only its current one.
    if (!fileName().isEmpty() && mapsDocument() && mapsDocument()->countOfMaps() >= 2)
        scheduleMapSelector();
}

void TWCDocument::scheduleMapSelector()
{
    // Queued until the window has had its chance to show.
    QTimer::singleShot(0, this, [this] {
        // Only over a window that is up.
        if (mainWindow() && mainWindow()->isVisible())
            displayMapSelector();
    });
}

void TWCDocument::displayMapSelector()
{
    TWMapsDoc *maps = mapsDocument();
    // An open selector blocks a second one; validateMenuItem disables the commands for the same
    // reason.
    if (!maps || maps->countOfMaps() < 1 || m_selector)
        return;
    auto *selector = new TWMapSelector(mainWindow());
    m_selector = selector;
    QStringList names;
    for (const std::shared_ptr<TWMap> &map : maps->maps())
        names << map->mapName();
    selector->setMapNames(names);
    selector->setSelectionIndex(maps->currentMapNumber());
    // Each row the user moves to becomes the current map at once; rows past the last map are
    // ignored.
    connect(selector, &TWMapSelector::rowSelected, this, [this](int row) {
        if (mapsDocument() && row < mapsDocument()->countOfMaps())
            mapsDocument()->setCurrentMapNumber(row);
    });
    // Skips the switch when the chosen map is already current.
    connect(selector, &TWMapSelector::mapChosen, this, [this](int row) {
        if (mapsDocument() && row < mapsDocument()->countOfMaps() &&
            row != mapsDocument()->currentMapNumber())
            mapsDocument()->setCurrentMapNumber(row);
    });
    // Centred on the document window, within the screen.
    if (const QWidget *window = mainWindow(); window && window->isVisible()) {
        QRect frame(QPoint(), selector->size());
        frame.moveCenter(window->geometry().center());
        WindowPlacement::place(selector, frame);
    } else {
        WindowPlacement::place(selector, selector->size());
    }
    {
        const QuestionScope asking(*this);
        selector->exec();
    }
    // exec returns once the selector closes; deleting it here frees it now rather than with its
    // parent window.
    delete selector;
}

void TWCDocument::showMapAtOffset(int offset)
{
    TWMapsDoc *maps = mapsDocument();
    if (!maps || maps->countOfMaps() < 2)
        return;
    // A text edit in progress is ended before the map under it changes.
    if (TWGraphicView *view = graphicView())
        view->endEditingTextNotification();
    const int count = maps->countOfMaps();
    const int current = std::max(0, maps->currentMapNumber());
    // offset % count lies between -count and count, so adding count keeps the sum non-negative.
    // For example, with 3 maps, current 0 and offset -1: (0 - 1 + 3) % 3 = 2, the last map. A
    // negative current number counts as 0.
    maps->setCurrentMapNumber((current + offset % count + count) % count);
}

void TWCDocument::showNextMap()
{
    showMapAtOffset(1);
}

void TWCDocument::showPreviousMap()
{
    showMapAtOffset(-1);
}

namespace {

const QString ChooseMap = QStringLiteral("displayMapSelector:");
const QString NextMap = QStringLiteral("selectNextTab:");
const QString PreviousMap = QStringLiteral("selectPreviousTab:");

// Finds a top-level menu by its title, ignoring mnemonics, or appends a new one, so this edition's
// items join an existing View or Map menu.
QMenu *menuTitled(QMenuBar *bar, const QString &title)
{
    for (QAction *action : bar->actions())
        if (action->menu() && withoutMnemonic(action->text()) == title)
            return action->menu();
    return bar->addMenu(title);
}

} // namespace

void TWCDocument::addEditionMenus(QMenuBar *menuBar, TWMenuDispatcher &dispatcher)
{
    const auto dadoZiz = [](const char *key) { return TWLocalizedString(StringTable::DadoZiz, key); };
    QMenu *view = menuTitled(menuBar, dadoZiz("View"));
    view->addSeparator();
    // Matched only by the selector string, which respondsToMenuAction, validateMenuItem and
    // performMenuAction below compare.
    dispatcher.addAction(view, dadoZiz("Next Map"), NextMap, 0,
                         QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    dispatcher.addAction(view, dadoZiz("Previous Map"), PreviousMap, 0,
                         QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    QMenu *map = menuTitled(menuBar, dadoZiz("Map"));
    map->addSeparator();
    dispatcher.addAction(map, dadoZiz("Choose Map..."), ChooseMap);
}

bool TWCDocument::respondsToMenuAction(const QString &selector) const
{
    return selector == ChooseMap || selector == NextMap || selector == PreviousMap ||
           TWDocument::respondsToMenuAction(selector);
}

QStringList TWCDocument::menuCommands() const
{
    // The base commands come first, followed by this edition's three.
    return TWDocument::menuCommands() << ChooseMap << NextMap << PreviousMap;
}

bool TWCDocument::validateMenuItem(TWMenuItem &item) const
{
    if (item.selector == ChooseMap || item.selector == NextMap || item.selector == PreviousMap)
        return mapsDocument() && mapsDocument()->countOfMaps() > 1 && !m_selector;
    return TWDocument::validateMenuItem(item);
}

void TWCDocument::performMenuAction(const TWMenuItem &item)
{
    if (item.selector == ChooseMap)
        displayMapSelector();
    else if (item.selector == NextMap)
        showNextMap();
    else if (item.selector == PreviousMap)
        showPreviousMap();
    else
        TWDocument::performMenuAction(item);
}
