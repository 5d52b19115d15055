#include "application/TWMenuDispatcher.h"

#include "application/ApplicationMenus.h"
#include "application/ProgramWindowKeys.h"
#include "application/TWDocument.h"
#include "application/TWDocumentWindow.h"
#include "application/TWOutlineView.h"
#include "canvas/TWResponder.h"
#include "interface/TextPlace.h"
#include "platform/Alerts.h"
#include "platform/FreedMemory.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

const char *const SelectorProperty = "twMenuSelector";
const char *const TagProperty = "twMenuTag";

// What the canvas's responders are handed: the represented object, else the
// tag, else nothing.
QVariant argumentOf(const TWMenuItem &item)
{
    if (item.representedObject.isValid())
        return item.representedObject;
    return item.tag ? QVariant(item.tag) : QVariant();
}

// The canvas's responders take the tag or represented object as the item.
bool askCanvasResponder(const TWResponder &target, TWMenuItem &item)
{
    const TWResponder::ItemState state = target.validateMenuItem(item.selector, argumentOf(item));
    if (state.checked)
        item.checked = state.checked;
    if (state.title)
        item.title = state.title;
    return state.enabled;
}

// Whether the window holds menus (a document's, the menu window's).
bool holdsMenus(const QWidget *window)
{
    return qobject_cast<const TWDocumentWindow *>(window) ||
           qobject_cast<const ApplicationMenuWindow *>(window);
}

// Whether keys typed in `focusWindow` go to `window`'s menus: it is that
// window, one of its own panels (Document Properties, a floating palette),
// or a window that serves the document in front while `window` holds that
// document's menus.
bool reachesMenusOf(const QWidget *focusWindow, const QWidget *window)
{
    if (!focusWindow || !window)
        return false;
    if (focusWindow == window)
        return true;
    if (focusWindow->isModal() || focusWindow->windowType() == Qt::Popup ||
        focusWindow->windowType() == Qt::ToolTip)
        return false;
    if (const QWidget *owner = focusWindow->parentWidget())
        return owner->window() == window;
    return ProgramWindowKeys::servesDocuments(focusWindow) &&
           ProgramWindowKeys::menuWindow() == window;
}

// Where the keyboard went as a window that holds menus came forward. Only a
// press on its menu bar brings it forward for the text the user left beside
// it (the window manager gives the pressed window the keyboard before its
// menu opens); brought forward otherwise (its title bar, Alt+Tab, the
// window list), the window has the keyboard and its menus act on it. The
// program sees none of those presses: it sees the keyboard move, and
// whether the pointer rests on the menu bar as it does.
class WhereTheKeyboardIs : public QObject
{
public:
    static WhereTheKeyboardIs &shared()
    {
        static QPointer<WhereTheKeyboardIs> watch;
        if (!watch) {
            watch = new WhereTheKeyboardIs;
            // Given to the application once known: the filters that ask for
            // it see the application gain a child.
            watch->setParent(qApp);
        }
        return *watch;
    }

    // The text left beside `window` while the window came forward for a
    // press on its menu bar; null once the user works in the window.
    QWidget *textBeside(const QWidget *window) const
    {
        QWidget *beside = m_beside;
        return beside && m_besideOf == window && beside->isVisible() ? beside : nullptr;
    }
    // A command of the menus went to the window: the user works there now.
    void forget()
    {
        m_beside = nullptr;
        m_besideOf = nullptr;
        m_cameFrom = nullptr;
    }

    // Seen by each dispatcher's filter before it matches a key to an item.
    void note(QObject *watched, QEvent *event)
    {
        if (!watched->isWidgetType())
            return;
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (qobject_cast<QMenuBar *>(widget)) {
                pressedMenuBarOf(widget->window(),
                                 static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
                break;
            }
            [[fallthrough]];
        case QEvent::MouseButtonDblClick:
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
        case QEvent::Wheel:
            // Any other input parts a press on a menu bar from the keyboard's move.
            m_cameFrom = nullptr;
            m_pressedBar = nullptr;
            if (event->type() != QEvent::Wheel && holdsMenus(widget->window()) &&
                !qobject_cast<QMenuBar *>(widget))
                workIn();
            break;
        case QEvent::Hide:
            // A menu closed, its command run or not: the next is opened anew.
            if (m_beside && qobject_cast<QMenu *>(widget))
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (!QApplication::activePopupWidget())
                            forget();
                    },
                    Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }

private:
    WhereTheKeyboardIs()
    {
        connect(qApp, &QApplication::focusChanged, this, &WhereTheKeyboardIs::moved);
    }

    static bool inPopup(const QWidget *widget)
    {
        return widget && widget->window()->windowType() == Qt::Popup;
    }
    // A window brought forward by a press on its menu bar is told of the
    // press and of its keyboard one right after the other, in either order
    // (under X the keyboard first), the pointer where it was; the title bar,
    // Alt+Tab or the window list bring it forward with no such press, and
    // the pointer moves on to the menu bar before the user presses there.
    // The two go together by order, no other input between them: a busy
    // program may read the second seconds after the first. The bound only
    // keeps a pointer left resting on the bar from counting long after.
    static constexpr qint64 SamePressMs = 10000;
    void pressedMenuBarOf(QWidget *window, QPoint at)
    {
        if (m_cameFrom && m_cameTo == window && m_came.isValid() &&
            m_came.elapsed() <= SamePressMs && (at - m_cameAt).manhattanLength() <= 2) {
            m_beside = m_cameFrom;
            m_besideOf = window;
        }
        m_cameFrom = nullptr;
        m_pressedBar = window;
        m_pressed.start();
    }
    bool menuBarJustPressed(const QWidget *window) const
    {
        return m_pressedBar == window && m_pressed.isValid() &&
               m_pressed.elapsed() <= SamePressMs;
    }

    void moved(QWidget *old, QWidget *now)
    {
        // A menu or a list popping up keeps the window's keyboard.
        if (inPopup(old) || inPopup(now))
            return;
        // Between windows the keyboard may rest nowhere a moment.
        if (!now) {
            if (old)
                m_left = old;
            return;
        }
        QWidget *from = old ? old : m_left.data();
        m_left = nullptr;
        // Back from nowhere to where it was (the window manager's or a menu's
        // grab flickering): for the user the keyboard never moved.
        if (!old && from == now)
            return;
        QWidget *window = now->window();
        forget();
        // A press counts for the one move of the keyboard it comes with.
        const bool pressedItsMenuBar = menuBarJustPressed(window);
        m_pressedBar = nullptr;
        if (from && from->window() != window && holdsMenus(window) &&
            !holdsMenus(from->window())) {
            const TextPlace left = TextPlace::of(from);
            if (!left.isValid())
                return;
            if (left.hasEditorOfItsOwn())
                m_editorBehind = from;
            if (pressedItsMenuBar) {
                m_beside = from;
                m_besideOf = window;
            } else {
                m_cameFrom = from;
                m_cameTo = window;
                m_cameAt = QCursor::pos();
                m_came.start();
            }
        }
    }

    // A press or a key in the window puts the user to work there.
    void workIn()
    {
        forget();
        // An outline row's editor stays open while its window is behind only
        // for its menus; what was typed is kept as leaving it keeps it.
        if (const TextPlace left = TextPlace::of(std::exchange(m_editorBehind, nullptr));
            left.isValid() && left.hasEditorOfItsOwn() &&
            !left.widget()->window()->isActiveWindow())
            left.endEditing();
    }

    QPointer<QWidget> m_beside, m_besideOf;
    QPointer<QWidget> m_cameFrom, m_cameTo; // the text left as a window came forward
    QElapsedTimer m_came;
    QPoint m_cameAt;
    QPointer<QWidget> m_pressedBar; // the window whose menu bar was pressed last
    QElapsedTimer m_pressed;
    QPointer<QWidget> m_left;         // the keyboard's last place as it went nowhere
    QPointer<QWidget> m_editorBehind; // a row's editor left open behind
};

// The widget with the keyboard when it is inside `window`, or in a window
// whose keys reach its menus; while `window` has come forward only for its
// menus, the text the user left beside it.
QWidget *keyboardWidgetFor(const QWidget *window)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !window)
        return nullptr;
    if (focus->window() == window) {
        QWidget *beside = WhereTheKeyboardIs::shared().textBeside(window);
        return beside && reachesMenusOf(beside->window(), window) ? beside : focus;
    }
    return reachesMenusOf(focus->window(), window) ? focus : nullptr;
}

// A view beside the document that shows its branches (the outline): the
// text commands typed there act on those branches.
bool showsTheBranches(const QWidget *focus)
{
    for (const QWidget *w = focus; w && !w->isWindow(); w = w->parentWidget())
        if (qobject_cast<const TWOutlineView *>(w))
            return true;
    return false;
}

// The text commands from a window that serves the document, its keyboard
// in no text there (a list, a button): nothing there takes them, and the
// map behind is not where the user works. The document's own panels
// (a floating palette) act on the map as where they dock.
bool textCommandFromBesideWithoutText(const QWidget *window, const QString &selector)
{
    if (!window || !TextPlace::isTextCommand(selector))
        return false;
    QWidget *focus = keyboardWidgetFor(window);
    return focus && ProgramWindowKeys::servesDocuments(focus->window()) &&
           !TextPlace::of(focus).isValid() && !showsTheBranches(focus);
}

// The text with the keyboard among the windows the menus serve: ahead of
// the chain, it takes the text commands and any of its own; before any
// other command acts, its edit ends.
TextPlace textWithKeyboard(const QObject *menusOwner)
{
    const auto *owner = qobject_cast<const QWidget *>(menusOwner);
    QWidget *focus = owner ? keyboardWidgetFor(owner->window()) : nullptr;
    // A text hidden or switched off holds no edit.
    return focus && focus->isVisible() && focus->isEnabled() ? TextPlace::of(focus)
                                                             : TextPlace();
}

// A text beside the window that took a command from the window's menu bar
// has the keyboard again, as it had before the press on the menu bar.
void giveKeyboardBack(const TextPlace &text)
{
    QWidget *widget = text.widget();
    if (!widget || widget->window()->isActiveWindow())
        return;
    widget->window()->raise();
    widget->window()->activateWindow();
    widget->setFocus(Qt::OtherFocusReason);
}

// A command of the text's own beyond the text commands (a label's editor
// has fonts, alignment and spelling).
TWResponder *ownCommand(const TextPlace &text, const QString &selector)
{
    auto *own = dynamic_cast<TWResponder *>(text.widget());
    return own && own->respondsToAction(selector) ? own : nullptr;
}

} // namespace

TWMenuResponder *focusedMenuResponder(const QWidget *window)
{
    QWidget *focus = keyboardWidgetFor(window);
    for (QWidget *w = focus; w; w = w->parentWidget()) {
        if (auto *responder = dynamic_cast<TWMenuResponder *>(w))
            return responder;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

TWMenuDispatcher::TWMenuDispatcher(Chain chain, QObject *parent)
    : QObject(parent), m_chain(std::move(chain))
{
    // Shortcuts are matched after this filter has seen the key: the items
    // with that shortcut get their enabling first.
    if (qApp) {
        qApp->installEventFilter(this);
        WhereTheKeyboardIs::shared();
    }
}

TWMenuDispatcher::~TWMenuDispatcher() = default;

QAction *TWMenuDispatcher::addAction(QMenu *menu, const QString &title, const QString &selector,
                                     int tag, const QKeySequence &shortcut,
                                     const QVariant &representedObject)
{
    auto *action = new QAction(title, menu ? static_cast<QObject *>(menu) : this);
    action->setProperty(SelectorProperty, selector);
    action->setProperty(TagProperty, tag);
    action->setData(representedObject);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    if (menu)
        menu->addAction(action);
    m_actions.append(action);
    connect(action, &QObject::destroyed, this, [this, action] { m_actions.removeAll(action); });
    connect(action, &QAction::triggered, this, [this, action] { dispatch(action); });
    return action;
}

void TWMenuDispatcher::validateBeforeShowing(QMenu *menu)
{
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction *action : menu->actions())
            if (!action->property(SelectorProperty).toString().isEmpty())
                validate(action);
    });
}

TWMenuItem TWMenuDispatcher::itemOfAction(const QAction *action)
{
    TWMenuItem item;
    if (!action)
        return item;
    item.selector = action->property(SelectorProperty).toString();
    item.tag = action->property(TagProperty).toInt();
    item.representedObject = action->data();
    return item;
}

QAction *TWMenuDispatcher::actionFor(const QString &selector, int tag) const
{
    for (QAction *action : m_actions)
        if (action->property(SelectorProperty).toString() == selector &&
            action->property(TagProperty).toInt() == tag)
            return action;
    return nullptr;
}

std::optional<TWMenuDispatcher::Target> TWMenuDispatcher::targetFor(const QString &selector) const
{
    if (!m_chain)
        return std::nullopt;
    for (const Link &link : m_chain()) {
        if (link.responder && link.responder->respondsToMenuAction(selector))
            return Target{link.responder, nullptr};
        if (link.router && link.router->targetForAction(selector))
            return Target{nullptr, link.router};
    }
    return std::nullopt;
}

bool TWMenuDispatcher::validateItem(TWMenuItem &item) const
{
    if (const TextPlace text = textWithKeyboard(parent()); text.isValid()) {
        if (text.takes(item.selector)) {
            QString title;
            const bool enabled = text.validate(item.selector, &title);
            if (!title.isEmpty())
                item.title = title;
            return enabled;
        }
        if (const TWResponder *own = ownCommand(text, item.selector))
            return askCanvasResponder(*own, item);
    }
    const auto *owner = qobject_cast<const QWidget *>(parent());
    if (owner && textCommandFromBesideWithoutText(owner->window(), item.selector))
        return false;
    const std::optional<Target> target = targetFor(item.selector);
    if (!target)
        return false;
    if (target->responder)
        return target->responder->validateMenuItem(item);
    const TWResponder *responder = target->router->targetForAction(item.selector);
    return responder && askCanvasResponder(*responder, item);
}

bool TWMenuDispatcher::sendItem(const TWMenuItem &item)
{
    TWMenuItem checked = item;
    if (!validateItem(checked))
        return false;
    if (const TextPlace text = textWithKeyboard(parent()); text.isValid()) {
        if (text.takes(item.selector)) {
            text.perform(item.selector);
            giveKeyboardBack(text);
            return true;
        }
        if (TWResponder *own = ownCommand(text, item.selector)) {
            own->performAction(item.selector, argumentOf(item));
            giveKeyboardBack(text);
            return true;
        }
        // From the menu bar of the window the text is beside, the command
        // acts there: the user works in that window now.
        if (const QWidget *focus = QApplication::focusWidget();
            focus && text.widget()->window() != focus->window())
            WhereTheKeyboardIs::shared().forget();
        // What was typed is kept before the command acts, and no editor
        // stays over what it takes away; who takes the command, and whether
        // it still can, may change with that.
        if (!TextPlace::keepsEditing(item.selector)) {
            text.endEditing();
            checked = item;
            if (!validateItem(checked))
                return false;
        }
    }
    const std::optional<Target> target = targetFor(item.selector);
    if (!target)
        return false;
    if (target->responder)
        target->responder->performMenuAction(item);
    else
        target->router->sendAction(item.selector, argumentOf(item));
    // A command over a big map can leave hundreds of megabytes freed but
    // held by the allocator.
    FreedMemory::giveBackWhenIdleIfGrown();
    return true;
}

bool TWMenuDispatcher::validate(QAction *action) const
{
    if (!action)
        return false;
    TWMenuItem item = itemOfAction(action);
    const bool enabled = validateItem(item);
    action->setEnabled(enabled);
    if (item.checked) {
        action->setCheckable(true);
        action->setChecked(*item.checked);
    }
    if (item.title)
        action->setText(*item.title);
    return enabled;
}

bool TWMenuDispatcher::dispatch(QAction *action)
{
    // A shortcut or a stale menu may fire an item that is disabled by now.
    if (!validate(action))
        return false;
    return sendItem(itemOfAction(action));
}

QAction *TWMenuDispatcher::textCommandLeftToTheMenus(QObject *watched, const QKeyEvent &key) const
{
    // Only the menus the keys reach: those of the text's window or of the
    // document it serves.
    const auto *owner = qobject_cast<const QWidget *>(parent());
    auto *widget = watched->isWidgetType() ? static_cast<QWidget *>(watched) : nullptr;
    if (!owner || !widget || widget != QApplication::focusWidget() ||
        !reachesMenusOf(widget->window(), owner->window()))
        return nullptr;
    const TextPlace text = TextPlace::of(widget);
    if (!text.isValid())
        return nullptr;
    std::optional<QList<QKeySequence>> typed;
    for (QAction *action : m_actions) {
        const QString selector = action->property(SelectorProperty).toString();
        if (!TextPlace::claimsKeysOf(selector) || text.takes(selector))
            continue;
        if (!typed)
            typed = ProgramWindowKeys::shortcutsTyped(key);
        const QList<QKeySequence> shortcuts = action->shortcuts();
        if (std::any_of(shortcuts.cbegin(), shortcuts.cend(),
                        [&typed](const QKeySequence &s) { return typed->contains(s); }))
            return action;
    }
    return nullptr;
}

bool TWMenuDispatcher::eventFilter(QObject *watched, QEvent *event)
{
    WhereTheKeyboardIs::shared().note(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QList<QKeySequence> typed = ProgramWindowKeys::shortcutsTyped(*key);
        for (QAction *action : std::as_const(m_actions)) {
            const QList<QKeySequence> shortcuts = action->shortcuts();
            if (std::any_of(shortcuts.cbegin(), shortcuts.cend(),
                            [&typed](const QKeySequence &s) { return typed.contains(s); }))
                validate(action);
        }
        // A text's field claims its keys for Undo and Redo even with nothing
        // of its own to take back: the menus have them then, wherever the
        // field is, as the key press that follows.
        if (textCommandLeftToTheMenus(watched, *key)) {
            key->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        if (QAction *action = textCommandLeftToTheMenus(watched, *static_cast<QKeyEvent *>(event))) {
            if (!dispatch(action))
                Alerts::current().beep();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
