/*
 * Builds and runs the toolbar of a document window. installToolbar picks the edition's subclass,
 * and setupToolbar shows either the arrangement saved in the user defaults or the subclass's
 * default list. Each item is a QAction whose object name is its identifier, and the lookups,
 * validation and saving all read that name back. A click goes through performItem, and the enabled
 * state comes from canPerformItem. Both route an item's selector to one of three places: an
 * application-wide QAction, one of the standard panels or print, or the document's menu
 * dispatcher. Validation runs again whenever the window's activation changes.
 */
#include "application/TWToolbarController.h"

#include "application/EditionTraits.h"
#include "application/TWApplication.h"
#include "application/TWCToolbarController.h"
#include "application/TWDToolbarController.h"
#include "application/TWDocument.h"
#include "application/TWDocumentWindow.h"
#include "application/TWMenuDispatcher.h"
#include "application/TWToolbarImages.h"
#include "canvas/TWGraphicView.h"
#include "interface/FontPanel.h"
#include "platform/TWLocalizedString.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace {

// Every user-visible toolbar string comes from the DadoZiz string table, keyed by its English
// text.
QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, key);
}

// These three selectors are answered by the document directly rather than by the menu dispatcher,
// so canPerformItem and performItem compare against them before falling back to the dispatcher.
const QString ColorPanelSelector = QStringLiteral("orderFrontColorPanel:");
const QString FontPanelSelector = QStringLiteral("orderFrontFontPanel:");
const QString PrintSelector = QStringLiteral("printDocument:");

// The palette label falls back to the label when it is null, and a null tool tip gives an empty
// string rather than a lookup. For example, ("Colors", nullptr, "Show the Colors panel") gives the
// label and palette label "Colors".
TWToolbarController::ItemDescription description(const QString &identifier, const char *label,
                                                 const char *paletteLabel, const char *toolTip,
                                                 const char *image, const char *selector)
{
    return {identifier,
            dadoZiz(label),
            dadoZiz(paletteLabel ? paletteLabel : label),
            toolTip ? dadoZiz(toolTip) : QString(),
            QString::fromLatin1(image),
            QString::fromLatin1(selector)};
}

// An application command is named without the trailing colon.
bool isApplicationCommand(const QString &selector)
{
    // For example, "showMediaBrowser" counts as an application command, but "chooseTheme:" does
    // not and goes to the document's menu dispatcher. An empty selector is neither.
    return !selector.isEmpty() && !selector.endsWith(u':');
}

// The command is found by object name among the QAction children of the shared application. The
// result is null when no application exists or no such action is registered.
QAction *applicationCommand(const QString &selector)
{
    TWApplication *application = TWApplication::shared();
    return application ? application->findChild<QAction *>(selector) : nullptr;
}

} // namespace

// Both editions' controllers are parented to the window, so the window owns and deletes them. Any
// other edition gets null and no toolbar.
TWToolbarController *TWToolbarController::installToolbar(TWDocument *document, Edition edition)
{
    TWDocumentWindow *window = document ? document->documentWindow() : nullptr;
    if (!window)
        return nullptr;
    TWToolbarController *controller = nullptr;
    if (edition == Edition::Compact)
        controller = new TWCToolbarController(window, window);
    else if (edition == Edition::Deluxe)
        controller = new TWDToolbarController(window, window);
    // setupToolbar runs only after the subclass is fully constructed. Run from the base
    // constructor, its virtual calls (the default and allowed lists, itemForItemIdentifier) would
    // reach only the base versions, which return nothing.
    if (controller)
        controller->setupToolbar();
    return controller;
}

TWToolbarController::TWToolbarController(TWDocumentWindow *window, QObject *parent)
    : QObject(parent), m_window(window)
{}

TWToolbarController::~TWToolbarController() = default;

TWDocumentWindow *TWToolbarController::documentWindow() const
{
    // m_window is only ever set from a TWDocumentWindow, so the downcast holds. Because it is a
    // QPointer, the result is null once the window is destroyed.
    return static_cast<TWDocumentWindow *>(m_window.data());
}

TWDocument *TWToolbarController::document() const
{
    // Null when the window is gone, because documentWindow() would then be null.
    return m_window ? documentWindow()->document() : nullptr;
}

const TWToolbarController::ItemDescription *
TWToolbarController::sharedItemDescription(const QString &identifier)
{
    // The list is built and localized once, on the first call. Since it is a function-local static
    // that never changes, the pointers handed out stay valid for the rest of the run.
    static const QList<ItemDescription> descriptions{
        description(MediaBrowserItem, "Media Browser", nullptr,
                    "Add media from your photo, graphics or adornments libraries", "iLifeIcon",
                    "showMediaBrowser"),
        description(OutlineViewItem, "Outline Panel", nullptr,
                    "Edit your branches in the Outline Panel", "TWToolbarOutlineWindow",
                    "showOutlinePanel"),
        description(BranchNotesItem, "Branch Notes Panel", nullptr, "Edit your branch notes",
                    "TWToolbarNotesWindow", "showBranchNotesPanel"),
        description(OutlineComboItem, "Outline & Branch Notes Combo Panel",
                    "Branch Outline and Notes", "Edit your outline and branch notes",
                    "TWToolbarOutlineComboWindow", "showOutlineComboPanel"),
        description(ThemeSelectorItem, "Theme Selector", nullptr, "Select a theme for your map",
                    "TWToolbarTheme", "chooseTheme:"),
        description(ShowColorsItem, "Colors", nullptr, "Show the Colors panel",
                    "NSToolbarShowColors", "orderFrontColorPanel:"),
        description(ShowFontsItem, "Fonts", nullptr, "Show the Fonts panel", "NSToolbarShowFonts",
                    "orderFrontFontPanel:"),
        description(PrintItem, "Print", nullptr, "Print this document", "NSToolbarPrint",
                    "printDocument:"),
    };
    // The search is linear and returns the first match. An identifier that is not in the list,
    // including the spaces and the separator, gives null.
    for (const ItemDescription &s : descriptions)
        if (s.identifier == identifier)
            return &s;
    return nullptr;
}

const TWToolbarController::ItemDescription *
TWToolbarController::itemDescription(const QString &identifier) const
{
    return sharedItemDescription(identifier);
}

QString TWToolbarController::itemSelector(const QString &identifier) const
{
    const ItemDescription *description = itemDescription(identifier);
    return description ? description->selector : QString();
}

bool TWToolbarController::isRepeatable(const QString &identifier)
{
    // Every other identifier is kept at most once by sanitized.
    return identifier == SpaceItem || identifier == FlexibleSpaceItem ||
           identifier == SeparatorItem;
}

QAction *TWToolbarController::makeItem(const ItemDescription &description, int iconSide)
{
    // The controller owns the action, which is why showItems deletes actions parented to it when
    // the arrangement changes.
    auto *item =
        new QAction(TWToolbarImages::icon(description.image, iconSide), description.label, this);
    // The object name carries the identifier so that itemIdentifiers, itemWithIdentifier and
    // validateVisibleItems can map the action back to its description.
    item->setObjectName(description.identifier);
    item->setToolTip(description.toolTip);
    item->setProperty("paletteLabel", description.paletteLabel);
    const QString identifier = description.identifier;
    // The identifier is captured by value, so the connection does not depend on the description
    // outliving the action.
    connect(item, &QAction::triggered, this, [this, identifier] { performItem(identifier); });
    return item;
}

QAction *TWToolbarController::itemForItemIdentifier(const QString &identifier, bool willBeInserted)
{
    // The base version makes the same fresh action whether or not it is about to be inserted.
    Q_UNUSED(willBeInserted);
    const ItemDescription *s = sharedItemDescription(identifier);
    return s ? makeItem(*s) : nullptr;
}

void TWToolbarController::setupToolbar()
{
    // Without a window there is nothing to attach to. A second call would stack a second toolbar,
    // so it does nothing.
    if (!m_window || m_toolbar)
        return;
    m_toolbar = new QToolBar(m_window);
    m_toolbar->setObjectName(ToolbarIdentifier);
    m_toolbar->setWindowTitle(dadoZiz("Toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setIconSize(IconSize);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    // The context menu is the only way into the customization dialog that this controller sets up.
    connect(m_toolbar, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(m_toolbar);
        menu.addAction(dadoZiz("Customize Toolbar..."), this,
                       &TWToolbarController::runCustomizationPalette);
        menu.exec(m_toolbar->mapToGlobal(at));
    });
    const QStringList saved = savedItemIdentifiers();
    // A saved arrangement is filtered against the edition's allowed list, so identifiers the
    // edition no longer offers are dropped. An arrangement that was never saved, or a value that
    // is not a string list, falls back to the defaults. A saved list whose every entry is dropped
    // shows an empty toolbar.
    showItems(saved.isEmpty() ? defaultItemIdentifiers() : sanitized(saved));
    m_window->addToolBar(Qt::TopToolBarArea, m_toolbar);
    // The items' tool tips show while a palette or another window has the
    // focus too: the user reaches for the toolbar from there.
    m_window->setAttribute(Qt::WA_AlwaysShowToolTips);

    // The font panel shows the selection's font while this window is its target.
    if (TWDocument *doc = document())
        connect(doc, &TWDocument::selectedFontChanged, this, [this](const QVariant &font) {
            // The panel is updated only when it is aimed at this window and the value really holds
            // a Font, so another document's selection never changes it.
            FontPanel &panel = FontPanel::shared();
            if (panel.currentWindow() == m_window && font.canConvert<Font>())
                panel.setSelectedFont(font.value<Font>());
        });
    // Items are enabled again whenever the window gains or loses activation, and once right away,
    // because new actions start enabled whether or not their command can run.
    connect(documentWindow(), &TWDocumentWindow::activationChanged, this,
            &TWToolbarController::validateVisibleItems);
    validateVisibleItems();
}

QStringList TWToolbarController::sanitized(const QStringList &identifiers) const
{
    // The original order is kept, and only the first copy of a single item survives. For example,
    // with the allowed list [A, Space, B], the input [A, A, Space, Space, X] gives [A, Space,
    // Space].
    const QStringList allowed = allowedItemIdentifiers();
    QStringList kept;
    for (const QString &identifier : identifiers) {
        if (!allowed.contains(identifier))
            continue;
        if (!isRepeatable(identifier) && kept.contains(identifier))
            continue;
        kept << identifier;
    }
    return kept;
}

void TWToolbarController::showItems(const QStringList &identifiers)
{
    // Actions parented to the controller come from makeItem. Actions parented to the toolbar come
    // from addSeparator and addWidget. Both kinds are deleted, while any other action is only
    // taken off the toolbar.
    for (QAction *old : m_toolbar->actions()) {
        m_toolbar->removeAction(old);
        // Items, spaces and separators are made anew for each arrangement.
        if (old->parent() == this || old->parent() == m_toolbar)
            delete old;
    }
    for (const QString &identifier : identifiers) {
        QAction *added = nullptr;
        if (identifier == SeparatorItem) {
            added = m_toolbar->addSeparator();
        } else if (identifier == SpaceItem || identifier == FlexibleSpaceItem) {
            // A fixed space is SpaceWidth (16) pixels wide, and a flexible space grows to take up
            // whatever width is free.
            auto *spacer = new QWidget(m_toolbar);
            spacer->setObjectName(QStringLiteral("toolbarSpacer"));
            if (identifier == SpaceItem)
                spacer->setFixedWidth(SpaceWidth);
            else
                spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            added = m_toolbar->addWidget(spacer);
        } else if (QAction *item = itemForItemIdentifier(identifier, true)) {
            m_toolbar->addAction(item);
            added = item;
        }
        // Separators and spaces get their identifier as their object name too, so reading the
        // arrangement back gives exactly the list that was shown.
        if (added)
            added->setObjectName(identifier);
    }
}

QStringList TWToolbarController::itemIdentifiers() const
{
    QStringList identifiers;
    // The list is empty before setupToolbar has run.
    if (m_toolbar)
        for (const QAction *item : m_toolbar->actions())
            identifiers << item->objectName();
    return identifiers;
}

QAction *TWToolbarController::itemWithIdentifier(const QString &identifier) const
{
    if (m_toolbar)
        for (QAction *item : m_toolbar->actions())
            if (item->objectName() == identifier)
                return item;
    return nullptr;
}

void TWToolbarController::setItemIdentifiers(const QStringList &identifiers)
{
    // Before setupToolbar there is no toolbar, and nothing is shown or saved.
    if (!m_toolbar)
        return;
    // The new actions are validated before the arrangement is saved, and the saved list is read
    // back from the toolbar. The saved list is therefore what is actually shown, after unknown
    // items and repeats have been dropped.
    showItems(sanitized(identifiers));
    validateVisibleItems();
    saveConfiguration();
}

QStringList TWToolbarController::savedItemIdentifiers() const
{
    // The key is ConfigurationKeyFormat filled with ToolbarIdentifier, so every window of the
    // program shares one saved arrangement.
    const QVariant saved =
        UserDefaults::standard().objectForKey(ConfigurationKeyFormat.arg(ToolbarIdentifier));
    return saved.toStringList();
}

void TWToolbarController::saveConfiguration() const
{
    UserDefaults::standard().setObject(itemIdentifiers(),
                                       ConfigurationKeyFormat.arg(ToolbarIdentifier));
}

// --- commands ---

bool TWToolbarController::canPerformItem(const QString &identifier) const
{
    // Unknown identifiers, including spaces and separators, are never performable.
    const ItemDescription *s = itemDescription(identifier);
    if (!s)
        return false;
    // Application commands do not depend on the document, so they are checked before the document
    // is required.
    if (isApplicationCommand(s->selector)) {
        const QAction *command = applicationCommand(s->selector);
        return command && command->isEnabled();
    }
    TWDocument *doc = document();
    if (!doc)
        return false;
    // The colour and font panels need a graphic view to act on. Print needs only the document.
    if (s->selector == ColorPanelSelector || s->selector == FontPanelSelector)
        return doc->graphicView() != nullptr;
    if (s->selector == PrintSelector)
        return true;
    // Any other selector is offered to the document's menu dispatcher, which decides the same way
    // it would for the matching menu item.
    TWMenuItem item;
    item.selector = s->selector;
    return doc->menuDispatcher() && doc->menuDispatcher()->validateItem(item);
}

// Follows the same routing order as canPerformItem.
void TWToolbarController::performItem(const QString &identifier)
{
    const ItemDescription *s = itemDescription(identifier);
    if (!s)
        return;
    if (isApplicationCommand(s->selector)) {
        if (QAction *command = applicationCommand(s->selector))
            command->trigger();
        return;
    }
    TWDocument *doc = document();
    if (!doc)
        return;
    if (s->selector == ColorPanelSelector) {
        doc->orderFrontColorPanel();
    } else if (s->selector == FontPanelSelector) {
        doc->orderFrontFontPanel();
    } else if (s->selector == PrintSelector) {
        doc->printDocument();
    } else if (TWMenuDispatcher *dispatcher = doc->menuDispatcher()) {
        TWMenuItem item;
        item.selector = s->selector;
        // Validation runs again at click time, because the state may have changed since the item
        // was last enabled.
        if (dispatcher->validateItem(item))
            dispatcher->sendItem(item);
    }
}

void TWToolbarController::validateVisibleItems()
{
    if (!m_toolbar)
        return;
    // Only items that have a description are touched, so separators and spaces keep whatever state
    // they already have.
    for (QAction *item : m_toolbar->actions())
        if (itemDescription(item->objectName()))
            item->setEnabled(canPerformItem(item->objectName()));
}

void TWToolbarController::runCustomizationPalette()
{
    // The dialog works on the controller's lists. A rejected dialog leaves the toolbar and the
    // saved arrangement untouched.
    TWToolbarCustomizeDialog dialog(*this, m_window);
    if (dialog.exec() == QDialog::Accepted)
        setItemIdentifiers(dialog.identifiers());
}
