/*
 * Builds the application's Qt menus. addApplicationMenus adds the application, Window and Help
 * menus from the QActions TWApplication holds for each command. ApplicationMenuWindow is a window
 * with its own File menu plus those menus, so commands stay reachable with no document open. The
 * document menus instead route each item through a TWMenuDispatcher as a selector string and
 * integer tag. They are built from Item lists by addMenu, which localizes titles with dadoZiz and
 * hands each finished menu to the dispatcher for validation.
 */
#include "application/ApplicationMenus.h"

#include "application/DocumentController.h"
#include "application/TWApplication.h"
#include "application/TWDocument.h"
#include "application/TWMenuDispatcher.h"
#include "platform/TWLocalizedString.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>

namespace {
// Looks the key up in the StringTable::DadoZiz table. Every literal menu and item title outside
// addApplicationMenus goes through it, except the zoom percentages.
QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, key);
}
} // namespace

void addApplicationMenus(QMenuBar *menuBar, TWApplication &application)
{
    using C = TWApplication::Command;
    // Appends the application's action for each command in the order listed, so list order is menu
    // order.
    const auto add = [&application](QMenu *menu, std::initializer_list<C> commands) {
        for (C command : commands)
            menu->addAction(application.action(command));
    };
    QMenu *thinkweb = menuBar->addMenu(application.applicationName());
    add(thinkweb, {C::About, C::Preferences, C::UpdatePanel});
    thinkweb->addSeparator();
    // Unsaved documents are asked about first.
    QAction *quit =
        thinkweb->addAction(QObject::tr("Quit"), &application, [&application] { application.terminate(); });
    // QuitRole lets Qt place the item wherever the platform expects its Quit command.
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);

    QMenu *window = menuBar->addMenu(QObject::tr("Window"));
    add(window, {C::OutlinePanel, C::BranchNotesPanel, C::OutlineComboPanel, C::ToolPalette});
    window->addSeparator();
    add(window, {C::MediaBrowser, C::PhotoLibrary, C::GraphicsLibrary, C::AdornmentsLibrary});

    QMenu *help = menuBar->addMenu(QObject::tr("Help"));
    add(help, {C::Help, C::TutorWindow});
    help->addSeparator();
    add(help, {C::VisitThinkweb, C::SendFeedback, C::SubmitDefectReport});
}

ApplicationMenuWindow::ApplicationMenuWindow(TWApplication &application)
{
    setWindowTitle(application.applicationName());
    // New and Open as a document window has them, so that a launch that
    // opened nothing is not a dead end.
    QMenu *file = menuBar()->addMenu(dadoZiz("File"));
    // New and Open exist only when the document controller is a TWDocumentController; otherwise
    // the File menu gets no separator either. Passing documents as the context object disconnects
    // the lambdas if it is destroyed.
    if (auto *documents =
            dynamic_cast<TWDocumentController *>(application.services().documentController)) {
        file->addAction(dadoZiz("New"), QKeySequence::New, documents,
                        [documents] { documents->newDocument(); });
        file->addAction(dadoZiz("Open..."), QKeySequence::Open, documents,
                        [documents] { documents->openDocumentWithPanel(); });
        file->addSeparator();
    }
    // Importing makes a document of its own, so it needs none open.
    if (auto *importers = dynamic_cast<TWMenuResponder *>(application.services().importers)) {
        // The dispatcher is parented to this window. Its callback builds a fresh one-link list
        // naming only importers on each call.
        auto *dispatcher = new TWMenuDispatcher(
            [importers] {
                return QList<TWMenuDispatcher::Link>{{importers, nullptr}};
            },
            this);
        addImportMenu(file, *dispatcher);
    }
    // Added after File, so File stays the first menu of the bar.
    addApplicationMenus(menuBar(), application);
    auto *label = new QLabel(application.applicationName(), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(480, 320);
}

namespace {

// Items of one menu, in order; an empty selector is a separator.
struct Item
{
    const char *title;
    // Must not be null: addMenu reads its first character to spot separators.
    const char *selector;
    // Passed to the dispatcher with the selector, so items sharing one selector can be told apart,
    // such as the three branchOperations: entries with tags 0, 1 and 2.
    int tag = 0;
    // Text form parsed by QKeySequence, such as Ctrl+Shift+Z; null gives the item no shortcut.
    const char *shortcut = nullptr;
};

// Adds a menu titled through dadoZiz under parent when parent is set, else on bar. It fills the
// menu from items in order and returns it, so callers can hang submenus on it.
QMenu *addMenu(QMenu *parent, QMenuBar *bar, const char *title, TWMenuDispatcher &dispatcher,
               std::initializer_list<Item> items)
{
    QMenu *menu = parent ? parent->addMenu(dadoZiz(title)) : bar->addMenu(dadoZiz(title));
    for (const Item &item : items) {
        if (!*item.selector) {
            menu->addSeparator();
            continue;
        }
        dispatcher.addAction(
            menu, dadoZiz(item.title), QString::fromLatin1(item.selector), item.tag,
            item.shortcut ? QKeySequence(QString::fromLatin1(item.shortcut)) : QKeySequence());
    }
    // Runs once every listed item is in place. Actions added to the menu later, as
    // addDocumentMenus does for View, come after this call.
    dispatcher.validateBeforeShowing(menu);
    return menu;
}

} // namespace

// Adds an Import submenu to file with its three import items, each routed by its selector through
// dispatcher.
QMenu *addImportMenu(QMenu *file, TWMenuDispatcher &dispatcher)
{
    return addMenu(file, nullptr, "Import", dispatcher,
                   {{"OPML...", "importOPML:"},
                    {"OmniOutliner...", "importOmniOutline:"},
                    {"MindManager...", "importMindManager:"}});
}

// Adds Edit, Map, Format and View to bar in that order, all through d. Edit and Map end with a
// separator item, so their submenus, added afterwards, sit below a divider.
void addDocumentMenus(QMenuBar *bar, TWMenuDispatcher &d)
{
    QMenu *edit = addMenu(nullptr, bar, "Edit", d,
                          {{"Undo", "undo:", 0, "Ctrl+Z"},
                           {"Redo", "redo:", 0, "Ctrl+Shift+Z"},
                           {"", ""},
                           {"Cut", "cut:", 0, "Ctrl+X"},
                           {"Copy", "copy:", 0, "Ctrl+C"},
                           {"Paste", "paste:", 0, "Ctrl+V"},
                           {"Paste as Attached Graphic", "pasteToAttachedGraphic:"},
                           {"Delete", "delete:"},
                           {"Select All", "selectAll:", 0, "Ctrl+A"},
                           {"", ""},
                           {"Select Siblings", "selectSiblings:", 0, "Ctrl+Alt+A"},
                           {"Select Descendants", "selectDescendants:", 0, "Ctrl+Alt+D"},
                           {"Select Map Title", "selectDadoZizTitle:", 0, "Ctrl+Alt+T"},
                           {"", ""},
                           {"Edit LinkBack Item", "editLinkBackItems:"},
                           {"", ""}});
    addMenu(edit, nullptr, "Find", d,
            {{"Find...", "search:", 0, "Ctrl+F"},
             {"Find Next", "performFindPanelAction:", 2, "Ctrl+G"},
             {"Find Previous", "performFindPanelAction:", 3, "Ctrl+Shift+G"}});
    addMenu(edit, nullptr, "Spelling", d,
            {{"Show Spelling...", "showGuessPanel:", 0, "Ctrl+:"},
             {"Check Spelling", "checkSpelling:", 0, "Ctrl+;"},
             {"Check Spelling While Typing", "doCheckSpelling:"}});

    QMenu *map = addMenu(nullptr, bar, "Map", d,
                         {{"Add Map", "addMap:", 0, "Ctrl+Shift+M"},
                          {"Add Map from Template...", "addMapFromTemplate:"},
                          {"Save as Template...", "saveDocumentAsTemplate:"},
                          {"", ""},
                          {"New Branch", "branchOperations:", 0, "Ctrl+Shift+N"},
                          {"New Sibling Branch", "branchOperations:", 2, "Ctrl+Alt+N"},
                          {"Delete Branch", "branchOperations:", 1},
                          {"", ""}});
    // The items differ only by tag, 1 to 5; Branch Type below reuses tags 1, 2, 3 and 5.
    addMenu(map, nullptr, "Default Branch Type", d,
            {{"Line", "setDefaultGraphicType:", 1},
             {"Rectangle", "setDefaultGraphicType:", 2},
             {"Oval", "setDefaultGraphicType:", 3},
             {"Image", "setDefaultGraphicType:", 4},
             {"FlexiBranch", "setDefaultGraphicType:", 5}});
    addMenu(map, nullptr, "Branch Type", d,
            {{"Line", "doChangeBranchType:", 1},
             {"Rectangle", "doChangeBranchType:", 2},
             {"Circle", "doChangeBranchType:", 3},
             {"Flexi", "doChangeBranchType:", 5}});
    addMenu(map, nullptr, "Attach", d,
            {{"Attach Rectangle", "doAttachRectangle:"},
             {"Attach Oval", "doAttachOval:"},
             {"Attach Text", "doAttachText:"},
             {"Attach Image...", "doAttachImage:"}});
    addMenu(map, nullptr, "Arrange", d,
            {{"Bring to Front", "doBringToFront:"},
             {"Bring Forward", "doBringForward:"},
             {"Send Backward", "doSendBack:"},
             {"Send to Back", "doSendToBack:"},
             {"", ""},
             {"Auto-arrange Tree", "autoArrangeTree:"},
             {"Auto-arrange Branch", "autoArrangeSelectedBranch:"},
             {"Hide Children", "toggleHideChildren:"}});
    // Layout modes are tags 1 to 3 of one selector, followed by two toggles after a separator.
    addMenu(map, nullptr, "Layout", d,
            {{"Free Layout", "doLayoutAssistanceMode:", 1},
             {"Loose Layout", "doLayoutAssistanceMode:", 2},
             {"Tight Layout", "doLayoutAssistanceMode:", 3},
             {"", ""},
             {"Snap Lines", "doSnapLinesMode:"},
             {"Show Outline Numbers", "doDisplayOutlineNumbers:"}});

    addMenu(nullptr, bar, "Format", d,
            {{"Align Left", "alignTWTextLeft:", 0, "Ctrl+{"},
             {"Center", "alignTWTextCenter:", 0, "Ctrl+|"},
             {"Align Right", "alignTWTextRight:", 0, "Ctrl+}"},
             {"", ""},
             {"Bigger", "increaseFontSize:", 0, "Ctrl+Shift+="},
             {"Smaller", "decreaseFontSize:", 0, "Ctrl+Shift+-"},
             {"Make Natural Size", "makeNaturalSize:"},
             {"", ""},
             {"Choose Theme...", "chooseTheme:"},
             {"Save Theme...", "saveTheme:"}});

    QMenu *view = addMenu(nullptr, bar, "View", d,
                          {{"Zoom In", "zoomIn:", 0, "Ctrl+="},
                           {"Zoom Out", "zoomOut:", 0, "Ctrl+-"},
                           {"Zoom to Fit", "zoomToFit:", 0, "Ctrl+0"}});
    // Built by hand because its titles are computed. Each zoom step gives an item titled with its
    // whole part and tagged with the same number, so 150.0 gives '150 %' with tag 150 and 12.5
    // gives '12 %' with tag 12. Zoom to Fit comes first, with tag 0.
    QMenu *zoom = view->addMenu(dadoZiz("Zoom"));
    d.addAction(zoom, dadoZiz("Zoom to Fit"), QStringLiteral("zoomMenuItemClicked:"), 0);
    zoom->addSeparator();
    for (float step : TWDocument::zoomSteps())
        d.addAction(zoom, QStringLiteral("%1 %").arg(int(step)),
                    QStringLiteral("zoomMenuItemClicked:"), int(step));
    // Not made by addMenu, so it is handed to the dispatcher here.
    d.validateBeforeShowing(zoom);
    view->addSeparator();
    d.addAction(view, dadoZiz("Center"), QStringLiteral("centerInView:"), 0,
                QKeySequence(QStringLiteral("Ctrl+Alt+C")));
    // One checked item for the one setting.
    d.addAction(view, dadoZiz("Page Frames"), QStringLiteral("togglePageFrames:"), 0)
        ->setCheckable(true);
}
