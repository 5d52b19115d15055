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

#include <QtGui/private/qkeymapper_p.h>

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

// The keys the toolkit's own keyboard map says the press also stands for,
// as it matches the shortcuts of the window it types into: on X and on
// Wayland alike, from the layout the display gives.
QList<QKeySequence> possibleKeys(const QKeyEvent &key)
{
    QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.nativeScanCode(),
                   key.nativeVirtualKey(), key.nativeModifiers(), key.text(), key.isAutoRepeat(),
                   quint16(key.count()), key.device());
    QList<QKeySequence> keys;
    for (const int combined : QKeyMapper::possibleKeys(&copy))
        keys << QKeySequence(QKeyCombination::fromCombined(combined));
    return keys;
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
    for (const QKeySequence &possible : possibleKeys(key))
        if (!typed.contains(possible))
            typed << possible;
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
