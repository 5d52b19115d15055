#include "application/TWMenuDispatcher.h"

#include "application/ProgramWindowKeys.h"
#include "canvas/TWResponder.h"
#include "interface/TextPlace.h"
#include "platform/FreedMemory.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>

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

// The widget with the keyboard when it is inside `window`, or inside a
// window that serves the document in front (a panel, the outline window, a
// palette) while `window` holds that document's menus: its keys reach
// them there.
QWidget *keyboardWidgetFor(const QWidget *window)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !window)
        return nullptr;
    const QWidget *focusWindow = focus->window();
    if (focusWindow == window || (ProgramWindowKeys::servesDocuments(focusWindow) &&
                                  ProgramWindowKeys::menuWindow() == window))
        return focus;
    return nullptr;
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
    if (qApp)
        qApp->installEventFilter(this);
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
            return true;
        }
        if (TWResponder *own = ownCommand(text, item.selector)) {
            own->performAction(item.selector, argumentOf(item));
            return true;
        }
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

bool TWMenuDispatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QList<QKeySequence> typed = ProgramWindowKeys::shortcutsTyped(*key);
        for (QAction *action : std::as_const(m_actions)) {
            const QList<QKeySequence> shortcuts = action->shortcuts();
            if (std::any_of(shortcuts.cbegin(), shortcuts.cend(),
                            [&typed](const QKeySequence &s) { return typed.contains(s); }))
                validate(action);
        }
    }
    return QObject::eventFilter(watched, event);
}
