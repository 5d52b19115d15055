#include "interface/PanelKeyboard.h"

#include "interface/MenuBarKeys.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

namespace {

// The control last reached by Tab, while it keeps the keyboard (its window
// brought forward again gives it back).
QPointer<QWidget> reachedByTab;

// The button a panel names its default, page by page: a panel with pages
// (Next on one, Done on the next) names one on each, and the toolkit keeps
// one default per dialog. Remembered when the dialog shows, so that each
// page, as it shows, makes its own the one Return presses.
const char *const DeclaredDefault = "declaredDefault";

bool isDeclaredDefault(const QPushButton *button)
{
    return button->property(DeclaredDefault).toBool();
}

// Named again once it is in the dialog: a button made the default before it
// was placed there is not the dialog's yet, and the dialog, shown, would
// make the first button it can focus its default in its place (Paper…
// rather than Print).
void makeDialogDefault(QPushButton *button)
{
    button->setDefault(false);
    button->setDefault(true);
}

void keepDeclaredDefault(QDialog *dialog)
{
    const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    for (QPushButton *button : buttons)
        if (button->isDefault() && button->window() == dialog)
            button->setProperty(DeclaredDefault, true);
    QPushButton *hidden = nullptr;
    for (QPushButton *button : buttons) {
        if (!isDeclaredDefault(button) || button->window() != dialog)
            continue;
        if (button->isVisibleTo(dialog)) {
            makeDialogDefault(button);
            return;
        }
        hidden = hidden ? hidden : button;
    }
    if (hidden)
        makeDialogDefault(hidden);
}

// A page shown: its declared default becomes the dialog's.
void takeDefaultForPage(QPushButton *button)
{
    auto *dialog = qobject_cast<QDialog *>(button->window());
    if (dialog && dialog->isVisible() && isDeclaredDefault(button) && !button->isDefault())
        makeDialogDefault(button);
}

// A button box hands the keyboard to its default button whenever Tab
// reaches the box, so that Tab skips every button before the default:
// each button takes it in turn instead.
void letTabReachEveryButton(QDialog *dialog)
{
    for (QDialogButtonBox *box : dialog->findChildren<QDialogButtonBox *>())
        if (box->focusProxy())
            box->setFocusProxy(nullptr);
}

// Control+Tab or Control+Shift+Tab typed in `from`: the keyboard moves to the
// next or previous control of its window.
bool moveKeyboardOnControlTab(QWidget *from, const QKeyEvent *key)
{
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (!tab || (modifiers & ~Qt::ShiftModifier) != Qt::ControlModifier)
        return false;
    QWidget *window = from->window();
    if (window->windowType() == Qt::Popup)
        return false;
    // The window's own walk of its controls, as a plain Tab would take it
    // where no view keeps Tab for itself.
    const bool forward = key->key() == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier);
    QKeyEvent plain(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                    forward ? Qt::NoModifier : Qt::ShiftModifier);
    QCoreApplication::sendEvent(window, &plain);
    return true;
}

class PanelKeyboard : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::FocusIn:
            switch (static_cast<QFocusEvent *>(event)->reason()) {
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
                reachedByTab = widget;
                break;
            case Qt::ActiveWindowFocusReason:
                // A window shown for the first time gives it to its first
                // control, which was never tabbed to.
                break;
            default:
                reachedByTab = nullptr;
            }
            // Return is the default button's, never the focused button's:
            // given the keyboard, a button would take the default over and
            // be pressed by Return in its place. Space presses it.
            if (auto *button = qobject_cast<QPushButton *>(widget))
                button->setAutoDefault(false);
            return false;
        case QEvent::Polish:
            // Tab goes on to the next control; arrows walk the cells.
            if (auto *view = qobject_cast<QAbstractItemView *>(widget))
                view->setTabKeyNavigation(false);
            // A toolbar's buttons are reached by the keyboard too; a click
            // on one still leaves the keyboard where it was.
            else if (auto *tool = qobject_cast<QToolButton *>(widget);
                     tool && qobject_cast<QToolBar *>(tool->parentWidget()) &&
                     tool->focusPolicy() == Qt::NoFocus)
                tool->setFocusPolicy(Qt::TabFocus);
            return false;
        case QEvent::Show:
            if (auto *bar = qobject_cast<QMenuBar *>(widget); bar && !event->spontaneous())
                giveMenuTitlesMnemonics(bar);
            if (auto *button = qobject_cast<QPushButton *>(widget); button && !event->spontaneous())
                takeDefaultForPage(button);
            if (auto *dialog = qobject_cast<QDialog *>(widget);
                dialog && dialog->isWindow() && !event->spontaneous())
            {
                keepDeclaredDefault(dialog);
                letTabReachEveryButton(dialog);
            }
            return false;
        case QEvent::ActionAdded:
        case QEvent::ActionChanged:
            // A menu added to a bar already shown, or a title that changed.
            if (auto *bar = qobject_cast<QMenuBar *>(widget); bar && bar->isVisible())
                QMetaObject::invokeMethod(
                    bar, [bar] { giveMenuTitlesMnemonics(bar); }, Qt::QueuedConnection);
            return false;
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_F10 &&
                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
                openFirstMenu(widget->window()))
                return true;
            return moveKeyboardOnControlTab(widget, key);
        }
        default:
            return false;
        }
    }
};

} // namespace

bool keyboardReachedByTab()
{
    return reachedByTab && reachedByTab == QApplication::focusWidget();
}

void keepPanelKeyboard(QApplication *application)
{
    application->installEventFilter(new PanelKeyboard(application));
}
