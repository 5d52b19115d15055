#include "application/ProgramWindowKeys.h"

#include "application/ApplicationMenus.h"
#include "application/TWApplication.h"
#include "application/TWDocument.h"
#include "application/TWDocumentWindow.h"
#include "platform/Document.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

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

} // namespace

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
    const QKeySequence pressed(key->keyCombination());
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
    QAction *action = bar ? actionWithKeys(bar->actions(), pressed) : nullptr;
    if (!action)
        return false;
    // The menus validated the item as the key went by.
    if (action->isEnabled())
        action->trigger();
    else
        QApplication::beep();
    return true;
}
