/*
 * Connects a style palette to the document it follows and to the shared style library. The
 * constructor registers two notification observers: one clears the document when that document
 * announces it will close, and one calls libraryChanged when styles of this palette's kind change.
 * setSelectedStyle and setPreview both end in updateStyleMenu. That method builds one menu for the
 * controller's life and refills it, or marks it stale while it is on screen. A stale menu is
 * refilled just before it next opens or right after it hides. Subclasses supply the library's
 * styles and the actions behind the menu items.
 */
#include "palettes/TWStyleController.h"

#include "palettes/TWGraphicBindingController.h"
#include "palettes/TWStyleView.h"
#include "platform/Alerts.h"
#include "platform/TWLocalizedString.h"
#include "platform/WholeFile.h"
#include "styles/TWStyleManager.h"

#include <QMenu>
#include <QTimer>

TWStyleController::TWStyleController(const QString &libraryKind, QObject *parent) : QObject(parent)
{
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The identity check ignores other documents closing; switching to an empty document leaves
    // the palette holding nothing of the closing one.
    m_observers.push_back(center.observe(TWGraphicBindingController::DocumentWillCloseNotification,
                                         nullptr, [this](const Notification &n) {
                                             if (!m_document.isNull() &&
                                                 n.sender.identity() == m_document.identity)
                                                 setDocument(TWStyleViewDocument());
                                         }));
    // libraryKind is captured by value because the constructor argument is gone by the time a
    // notification arrives; changes of other kinds are ignored.
    m_observers.push_back(
        center.observe(TWStyleManager::StylesDidChangeNotification, nullptr,
                       [this, libraryKind](const Notification &n) {
                           if (n.userInfo.value(TWStyleManager::KindKey).toString() == libraryKind)
                               libraryChanged();
                       }));
}

TWStyleController::~TWStyleController()
{
    // The menu is owned by m_styleMenu and dies with the controller, so the preview must stop
    // pointing at it first.
    if (m_preview)
        m_preview->setStyleMenu(nullptr);
}

QString TWStyleController::dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, QString::fromUtf8(key));
}

QString TWStyleController::general(const char *key)
{
    return TWLocalizedString(StringTable::General, QString::fromUtf8(key));
}

void TWStyleController::alertStyleNotSaved(const QString &name)
{
    // When the last WholeFile result reports success, only the name is shown; otherwise its
    // explanation follows the name after a blank line.
    const WholeFile::Result result = WholeFile::lastResult();
    Alerts::current().runAlertPanel(
        dadoZiz("The style could not be saved."),
        result ? name : name + QStringLiteral("\n\n") + result.explanation(), {general("OK")});
}

TWStyleManager &TWStyleController::library()
{
    return TWStyleManager::sharedStyleManager();
}

void TWStyleController::setDocument(TWPaletteHost *document)
{
    // Wraps the host and takes the same path as the other overload.
    setDocument(TWStyleViewDocument::of(document));
}

void TWStyleController::setDocument(const TWStyleViewDocument &document)
{
    m_document = document;
    // The field is set first so documentChanged already sees the new document.
    documentChanged();
}

void TWStyleController::setPreview(TWStyleView *preview)
{
    // The outgoing preview gives up the menu so it keeps no pointer to a menu it no longer shows.
    if (m_preview)
        m_preview->setStyleMenu(nullptr);
    m_preview = preview;
    // A new preview shows the current selection at once; updateStyleMenu then hands it the menu.
    if (m_preview)
        m_preview->setStyle(m_selectedStyle);
    updateStyleMenu();
}

void TWStyleController::setSelectedStyle(const std::shared_ptr<TWStyle> &style)
{
    m_selectedStyle = style;
    if (m_preview)
        m_preview->setStyle(style);
    updateStyleMenu();
}

void TWStyleController::updateStyleMenu()
{
    // One menu for the controller's life: the canvas's right-click menus
    // and the document's menu hold it as their Style submenu, and keep it
    // while the palettes refresh.
    if (!m_styleMenu) {
        m_styleMenu = std::make_unique<QMenu>();
        m_styleMenu->setTitle(dadoZiz("Styles"));
        connect(m_styleMenu.get(), &QMenu::aboutToShow, this, [this] {
            // A change that arrived while the menu was closed but not yet refilled is applied just
            // before it opens.
            if (m_styleMenuStale)
                fillStyleMenu();
        });
        connect(m_styleMenu.get(), &QMenu::aboutToHide, this, [this] {
            // Refilling is deferred one event-loop turn, and the check is repeated then, because
            // the menu may have been reopened or destroyed in between.
            if (m_styleMenuStale)
                QTimer::singleShot(0, this, [this] {
                    if (m_styleMenuStale && m_styleMenu && !m_styleMenu->isVisible())
                        fillStyleMenu();
                });
        });
    }
    // The items under the user's pointer stay until the menu closes.
    if (m_styleMenu->isVisible()) {
        // Rebuilding now would swap out the items under the pointer, so the refill waits for
        // aboutToShow or aboutToHide.
        m_styleMenuStale = true;
        return;
    }
    fillStyleMenu();
}

void TWStyleController::fillStyleMenu()
{
    // The flag is cleared here, the only place the menu is rebuilt, so both deferred paths stop
    // once it is current.
    m_styleMenuStale = false;
    // Without a preview, item images are sized 180 by 60.
    const QSize size = m_preview ? m_preview->size() : QSize(180, 60);
    TWStyleView::fillStyleMenu(
        m_styleMenu.get(), libraryStyles(), m_selectedStyle, size,
        [this](const std::shared_ptr<TWStyle> &style) { setStyleFromMenuItem(style); },
        [this] { showStyleEditor(); }, this);
    if (m_preview)
        m_preview->setStyleMenu(m_styleMenu.get());
    // Emitted after every refill so holders of the menu can react to its new items.
    emit styleMenuChanged();
}

void TWStyleController::addSelectedStyleItems(QMenu *menu)
{
    // With no selection nothing counts as custom, so Revert, Save and Delete are disabled and only
    // Save As... is available.
    const bool custom = m_selectedStyle && m_selectedStyle->custom();
    // Each action is a pure virtual member reached through a member pointer, so the subclass's
    // override runs when the item is triggered.
    const auto add = [&](const char *title, void (TWStyleController::*action)(), bool enabled) {
        QAction *item = menu->addAction(dadoZiz(title));
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, this, action);
    };
    add("Revert", &TWStyleController::revertSelectedStyle, custom);
    add("Save", &TWStyleController::saveSelectedStyle, custom);
    add("Save As...", &TWStyleController::saveSelectedStyleAs, true);
    add("Delete", &TWStyleController::deleteSelectedStyle, custom);
}
