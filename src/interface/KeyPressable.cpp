/*
 * Gives a widget that draws itself button-like keyboard handling by installing an event filter
 * that calls a press callback for Space, Return or Enter. The same filter repaints the control
 * when focus changes, so drawKeyFocus, called from the control's paint code, can show or drop the
 * style's focus frame.
 */
#include "interface/KeyPressable.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWidget>

namespace {

bool isPressKey(const QKeyEvent *key)
{
    // The keypad modifier is masked off so Enter on the numeric keypad still counts; any other
    // modifier, such as Shift with Space, does not.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier &&
           (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return ||
            key->key() == Qt::Key_Enter);
}

class KeyPresses : public QObject
{
public:
    // The control is the filter's parent, so the filter and its callback are deleted with the
    // control.
    KeyPresses(QWidget *control, std::function<void()> press)
        : QObject(control), m_press(std::move(press))
    {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *control = static_cast<QWidget *>(watched);
        // A key its children left (Return in a field) passes up through
        // it: only its own keys press it.
        const auto own = [control] {
            const QWidget *focus = QApplication::focusWidget();
            return !focus || focus == control || !control->isAncestorOf(focus);
        };
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // The press is the control's, never a shortcut's of its window.
            if (own() && isPressKey(static_cast<QKeyEvent *>(event))) {
                // Accepting the override makes the key arrive as a KeyPress at the control instead
                // of firing a window shortcut bound to the same key.
                event->accept();
                return true;
            }
            return false;
        case QEvent::KeyPress:
            if (!own() || !isPressKey(static_cast<QKeyEvent *>(event)))
                return false;
            // Auto-repeats are consumed without pressing again, so holding Space gives one press.
            if (!static_cast<QKeyEvent *>(event)->isAutoRepeat() && m_press)
                m_press();
            return true;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // The repaint lets drawKeyFocus add or drop the frame; returning false leaves the
            // focus event to the control.
            control->update();
            return false;
        default:
            return false;
        }
    }

private:
    std::function<void()> m_press;
};

} // namespace

void takeKeyPresses(QWidget *control, std::function<void()> press)
{
    // With TabFocus the control is reached by Tab only, so a click does not take the keyboard.
    control->setFocusPolicy(Qt::TabFocus);
    control->installEventFilter(new KeyPresses(control, std::move(press)));
}

void drawKeyFocus(QPainter &painter, const QWidget *control, const QRectF &area)
{
    if (!control->hasFocus())
        return;
    QStyleOptionFocusRect option;
    option.initFrom(control);
    option.rect = area.toAlignedRect();
    option.backgroundColor = control->palette().color(control->backgroundRole());
    // Saving and restoring keeps the style's pen and brush changes from leaking into the caller's
    // later painting.
    painter.save();
    control->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, control);
    painter.restore();
}
