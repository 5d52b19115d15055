#include "application/ProgramWindowKeys.h"

#include "application/ApplicationMenus.h"
#include "application/TWApplication.h"
#include "application/TWDocument.h"
#include "application/TWDocumentWindow.h"
#include "platform/Document.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#if THINKWEB_XCB
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <optional>

namespace {

QAction *actionWithKeys(const QList<QAction *> &actions, const QKeySequence &pressed)
{
    for (QAction *action : actions) {
        if (action->shortcuts().contains(pressed))
            return action;
        if (QMenu *menu = action->menu())
            if (QAction *found = actionWithKeys(menu->actions(), pressed))
                return found;
    }
    return nullptr;
}

// The item of the first shortcut the key stands for: as typed before any other.
QAction *actionWithKeys(const QList<QAction *> &actions, const QList<QKeySequence> &typed)
{
    for (const QKeySequence &pressed : typed)
        if (QAction *found = actionWithKeys(actions, pressed))
            return found;
    return nullptr;
}

// The character the key makes without Shift on the keyboard's layout, as
// the X server maps it; none elsewhere, or for a key that makes no
// Latin-1 character.
std::optional<Qt::Key> unshiftedKey(const QKeyEvent &key)
{
#if THINKWEB_XCB
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    const quint32 code = key.nativeScanCode();
    if (!connection || code < 8 || code > 255)
        return std::nullopt;
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, xcb_keycode_t(code), 1), nullptr);
    if (!reply)
        return std::nullopt;
    const xcb_keysym_t symbol =
        reply->keysyms_per_keycode > 0 ? xcb_get_keyboard_mapping_keysyms(reply)[0] : 0;
    std::free(reply);
    // Latin-1 symbols are their characters; a key is named by its upper case.
    if (symbol < 0x20 || (symbol >= 0x7f && symbol < 0xa0) || symbol > 0xff)
        return std::nullopt;
    return Qt::Key(QChar(char16_t(symbol)).toUpper().unicode());
#else
    (void)key;
    return std::nullopt;
#endif
}

} // namespace

QList<QKeySequence> ProgramWindowKeys::shortcutsTyped(const QKeyEvent &key)
{
    QList<QKeySequence> typed{QKeySequence(key.keyCombination())};
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    // Menus' keys with Shift also hold Ctrl, Alt or Meta: capitals typed
    // into a label need no look-up.
    if (!(modifiers & Qt::ShiftModifier) ||
        !(modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return typed;
    const int character = key.key();
    // A character that takes Shift is named alone: "Ctrl+:" is typed with Shift.
    if (character >= 0x20 && character < 0xff && !QChar::isLetter(char32_t(character)))
        typed << QKeySequence(QKeyCombination(modifiers & ~Qt::ShiftModifier, Qt::Key(character)));
    // Or as the key that makes it with Shift held: "Ctrl+Shift+=" types a '+'.
    if (const std::optional<Qt::Key> plain = unshiftedKey(key); plain && *plain != character)
        typed << QKeySequence(QKeyCombination(modifiers, *plain));
    return typed;
}

ProgramWindowKeys::ProgramWindowKeys(QObject *parent) : QObject(parent)
{
    if (qApp)
        qApp->installEventFilter(this);
}

QWidget *ProgramWindowKeys::menuWindow()
{
    if (const TWApplication *application = TWApplication::shared())
        if (Document *document = application->currentlyActiveDocument())
            if (QWidget *window = document->mainWindow())
                return window;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (qobject_cast<ApplicationMenuWindow *>(window) && window->isVisible())
            return window;
    return nullptr;
}

bool ProgramWindowKeys::servesDocuments(const QWidget *window)
{
    // A window inside a document's (its Full Screen controls) is that
    // document's; questions keep the program and their own keys.
    return window && window->isWindow() && !window->parentWidget() &&
           !qobject_cast<const TWDocumentWindow *>(window) &&
           !qobject_cast<const ApplicationMenuWindow *>(window) &&
           !(window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip) &&
           !window->isModal();
}

bool ProgramWindowKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::Show && servesDocuments(widget))
        widget->setAttribute(Qt::WA_QuitOnClose, false);
    // Only a key that reached the window itself: nothing inside it used it.
    if (event->type() == QEvent::KeyPress && widget->isWindow() && servesDocuments(widget) &&
        !QApplication::activeModalWidget())
        return handleKey(widget, static_cast<QKeyEvent *>(event));
    return false;
}

bool ProgramWindowKeys::handleKey(QWidget *window, QKeyEvent *key)
{
    // A dialog answers Escape itself, as its Cancel.
    const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier &&
                        !qobject_cast<QDialog *>(window);
    if (escape || key->matches(QKeySequence::Close)) {
        window->close();
        return true;
    }
    if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    QWidget *menus = menuWindow();
    QMenuBar *bar = menus ? menus->findChild<QMenuBar *>() : nullptr;
    QAction *action = bar ? actionWithKeys(bar->actions(), shortcutsTyped(*key)) : nullptr;
    if (!action)
        return false;
    // The menus validated the item as the key went by.
    if (action->isEnabled())
        action->trigger();
    else
        QApplication::beep();
    return true;
}
