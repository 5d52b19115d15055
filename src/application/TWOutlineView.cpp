/*
 * Shows a map's branches as a tree of rows and turns keys into commands on the controller. Key
 * equivalents run only when their can… check passes. Tab, Backtab, Delete and Return add, remove
 * or edit branches, and drags are taken only as moves inside the same view. Rows are edited in
 * place by TWOutlineTextView: the delegate creates it, registers it with the controller, fills it
 * from the branch's enclosed text area, and writes the result back through the controller. The
 * view, the field editor and the delegate each keep a pointer to the controller and do nothing for
 * their commands when it is null.
 */
#include "application/TWOutlineView.h"

#include "application/TWOutlineModel.h"
#include "application/TWOutlineViewController.h"
#include "model/TWLinkServices.h"
#include "model/TWMapBranch.h"
#include "platform/Alerts.h"
#include "support/AttributedStringDocument.h"

#include "graphics/TWTextArea.h"
#include "support/AttributedString.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextCursor>

namespace {
// The command a key equivalent names, with the check that enables it.
struct KeyCommand
{
    // Called on the controller through member pointers, so each command travels with the check
    // that enables it.
    void (TWOutlineViewController::*run)();
    bool (TWOutlineViewController::*can)() const;
};

// Only Control, Alt and Shift count; Keypad and Meta are masked off, so Alt+Shift+Up sent with the
// keypad flag still yields moveUp. Any other combination yields no command.
std::optional<KeyCommand> keyCommand(const QKeyEvent *event)
{
    using C = TWOutlineViewController;
    const Qt::KeyboardModifiers m =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    const int key = event->key();
    // The modifiers must match exactly, so Control+Alt+Shift+Up moves nothing.
    if (m == (Qt::AltModifier | Qt::ShiftModifier)) {
        switch (key) {
        case Qt::Key_Up:
            return KeyCommand{&C::moveUp, &C::canMoveUp};
        case Qt::Key_Down:
            return KeyCommand{&C::moveDown, &C::canMoveDown};
        case Qt::Key_Left:
            return KeyCommand{&C::moveLeft, &C::canMoveLeft};
        case Qt::Key_Right:
            return KeyCommand{&C::moveRight, &C::canMoveRight};
        default:
            break;
        }
    }
    if (m == Qt::ControlModifier) {
        if (key == Qt::Key_BracketRight)
            return KeyCommand{&C::indent, &C::canIndent};
        if (key == Qt::Key_BracketLeft)
            return KeyCommand{&C::outdent, &C::canOutdent};
    }
    // Shift is optional here: Control+Alt+L and Control+Alt+Shift+L both group.
    if (m == (Qt::ControlModifier | Qt::AltModifier) ||
        m == (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) {
        if (key == Qt::Key_L)
            return KeyCommand{&C::group, &C::canGroup};
        if (key == Qt::Key_R)
            return KeyCommand{&C::ungroup, &C::canUngroup};
    }
    return std::nullopt;
}
} // namespace

// Whole rows are selected, several at a time. A double click or the platform's edit key opens a
// row's editor. Drag and drop only moves rows within the view, and sorting stays off so rows keep
// the model's order.
TWOutlineView::TWOutlineView(TWOutlineViewController *controller, QWidget *parent)
    : QTreeView(parent), m_controller(controller)
{
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setSortingEnabled(false);
    // The delegate is parented to the view and lives as long as it does.
    setItemDelegate(new TWOutlineItemDelegate(controller, this));
}

UndoManager *TWOutlineView::undoManager() const
{
    // Null when the view has no controller.
    return m_controller ? m_controller->undoManager() : nullptr;
}

// Returns true for every recognised key, even when the check fails and only a beep sounds, so the
// key is consumed and never reaches the tree's default handling.
bool TWOutlineView::performKeyEquivalent(QKeyEvent *event)
{
    const std::optional<KeyCommand> command = keyCommand(event);
    if (!command || !m_controller)
        return false;
    // Checked first: an outdent of a first-level branch would hand it its
    // following siblings.
    if ((m_controller->*command->can)())
        (m_controller->*command->run)();
    else
        Alerts::current().beep();
    return true;
}

bool TWOutlineView::event(QEvent *event)
{
    // Claims its key equivalents before any menu shortcut does.
    if (event->type() == QEvent::ShortcutOverride && keyCommand(static_cast<QKeyEvent *>(event))) {
        // Accepting the override makes Qt deliver the key as a KeyPress to keyPressEvent instead
        // of firing a menu shortcut with the same key.
        event->accept();
        return true;
    }
    // Tab and Shift+Tab add branches; they never move the focus on.
    if (event->type() == QEvent::KeyPress && state() != EditingState) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            // Sent straight to keyPressEvent, because QWidget::event would otherwise use Tab to
            // move the focus.
            keyPressEvent(key);
            return true;
        }
    }
    return QTreeView::event(event);
}

// Key equivalents are tried first. While a row is being edited, or with no controller, every other
// key goes to the tree unchanged.
void TWOutlineView::keyPressEvent(QKeyEvent *event)
{
    if (performKeyEquivalent(event))
        return;
    if (!m_controller || state() == EditingState) {
        QTreeView::keyPressEvent(event);
        return;
    }
    // Only Tab looks at the modifiers: a plain Tab adds children, while Control+Tab, for example,
    // falls through to the tree.
    const Qt::KeyboardModifiers m = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Tab:
        if (m == Qt::NoModifier) {
            m_controller->createChildBranches();
            return;
        }
        break;
    // Backtab already carries Shift, so it adds siblings whatever its modifiers are.
    case Qt::Key_Backtab:
        m_controller->createSiblingBranches();
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        m_controller->deleteSelectedBranches();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_controller->editSelection();
        return;
    default:
        break;
    }
    QTreeView::keyPressEvent(event);
}

// A row is shown when every ancestor is expanded; its own expansion does not matter. A top-level
// row, whose parent is invalid, is always shown, and an invalid index never is.
bool TWOutlineView::isRowShown(const QModelIndex &index) const
{
    if (!index.isValid())
        return false;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) {
        if (!isExpanded(p))
            return false;
    }
    return true;
}

QWidget *TWOutlineView::activeEditor() const
{
    const QModelIndex current = currentIndex();
    // Null when there is no current row or no widget at it.
    return current.isValid() ? indexWidget(current) : nullptr;
}

// The data is committed before the editor closes, so the typed label reaches the branch. The
// focused widget is preferred when it is an outline editor; otherwise the one the controller last
// registered is used. Nothing happens when no editor is open or neither editor exists.
void TWOutlineView::finishEditing()
{
    if (state() != EditingState)
        return;
    QWidget *editor = QApplication::focusWidget();
    auto *outlineEditor = qobject_cast<TWOutlineTextView *>(editor);
    if (!outlineEditor && m_controller)
        outlineEditor = m_controller->editorView();
    if (!outlineEditor)
        return;
    commitData(outlineEditor);
    closeEditor(outlineEditor, QAbstractItemDelegate::NoHint);
}

void TWOutlineView::editCurrentRow()
{
    QModelIndex current = currentIndex();
    // When the current row is not selected, the first selected row becomes current before editing.
    // With no selection, nothing is edited.
    if (!current.isValid() || !selectionModel()->isSelected(current)) {
        const QModelIndexList rows = selectionModel()->selectedRows();
        if (rows.isEmpty())
            return;
        current = rows.first();
        setCurrentIndex(current);
    }
    scrollTo(current);
    edit(current);
}

void TWOutlineView::dragMoveEvent(QDragMoveEvent *event)
{
    // Only rows of this outline are taken.
    if (event->source() != this) {
        // Ignoring the event refuses drags from other widgets or programs.
        event->ignore();
        return;
    }
    QTreeView::dragMoveEvent(event);
}

void TWOutlineView::dropEvent(QDropEvent *event)
{
    if (event->source() != this) {
        event->ignore();
        return;
    }
    QTreeView::dropEvent(event);
}

void TWOutlineView::contextMenuEvent(QContextMenuEvent *event)
{
    // The controller revalidates right away, so the view's actions are enabled for the present
    // selection before the menu opens. The menu lives on the stack only for the modal exec.
    if (m_controller)
        m_controller->updateToolbar();
    QMenu menu(this);
    menu.addActions(actions());
    menu.exec(event->globalPos());
}

// --- the field editor ---

TWOutlineTextView::TWOutlineTextView(TWOutlineViewController *controller, QWidget *parent)
    : TWHyperlinkableTextView(parent), m_controller(controller)
{
    // Links are followed through the map's link services. The editor is opaque white, frameless
    // and without scroll bars, so it covers the row's painted label.
    setLinkFollower(&TWLinkServices::followURL);
    setAcceptRichText(true);
    setReadOnly(false);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    setPalette(p);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab must reach keyPressEvent as a command rather than move the focus.
    setTabChangesFocus(false);
    // A command for the map ends the row's edit as Escape does.
    setEditEnder([this] {
        if (m_controller)
            m_controller->endEditingBranches();
    });
}

bool TWOutlineTextView::event(QEvent *event)
{
    // Tab and Shift+Tab are commands here, not focus moves.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return TWHyperlinkableTextView::event(event);
}

// Each command first ends the branch edit and then creates the new row, so the label being typed
// is kept before the new branch exists. Alt+Return puts a line break in the label instead. Without
// a controller these keys are swallowed.
void TWOutlineTextView::keyPressEvent(QKeyEvent *event)
{
    TWOutlineViewController *c = m_controller;
    const bool option = event->modifiers() & Qt::AltModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (option) {
            textCursor().insertText(QStringLiteral("\n"));
            return;
        }
        if (c) {
            c->endEditingBranches();
            // Return and Backtab both add a sibling; Tab adds a child.
            c->createSiblingBranches();
        }
        return;
    case Qt::Key_Tab:
        if (c) {
            c->endEditingBranches();
            c->createChildBranches();
        }
        return;
    case Qt::Key_Backtab:
        if (c) {
            c->endEditingBranches();
            c->createSiblingBranches();
        }
        return;
    case Qt::Key_Escape:
        if (c)
            c->endEditingBranches();
        return;
    default:
        QTextEdit::keyPressEvent(event);
    }
}

TWOutlineItemDelegate::TWOutlineItemDelegate(TWOutlineViewController *controller, QObject *parent)
    : QStyledItemDelegate(parent), m_controller(controller)
{}

QWidget *TWOutlineItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                             const QModelIndex &) const
{
    // The controller keeps this raw pointer as the current editor and is told that editing began,
    // before the view shows the editor.
    auto *editor = new TWOutlineTextView(m_controller, parent);
    if (m_controller) {
        m_controller->setEditorView(editor);
        m_controller->editingBegan();
    }
    return editor;
}

// Loads the branch's enclosed text, or empty text when it has none, and then selects it all so
// that typing replaces the label. Does nothing unless both the editor and the model are the
// outline's own.
void TWOutlineItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *text = qobject_cast<TWOutlineTextView *>(editor);
    const auto *model = qobject_cast<const TWOutlineModel *>(index.model());
    TWMapBranch *branch = model ? model->branchForIndex(index) : nullptr;
    if (!text || !branch)
        return;
    const std::shared_ptr<TWTextArea> &area = branch->enclosedTextArea();
    AttributedStringDocument::setDocumentText(*text->document(),
                                              area ? area->text() : AttributedString());
    text->selectAll();
}

// The text goes through the controller's setBranchText, not through QAbstractItemModel::setData.
// Without a controller nothing is written.
void TWOutlineItemDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                         const QModelIndex &index) const
{
    auto *text = qobject_cast<TWOutlineTextView *>(editor);
    const auto *outline = qobject_cast<const TWOutlineModel *>(model);
    TWMapBranch *branch = outline ? outline->branchForIndex(index) : nullptr;
    if (!text || !branch || !m_controller)
        return;
    m_controller->setBranchText(*branch,
                                AttributedStringDocument::attributedString(*text->document()));
}

void TWOutlineItemDelegate::updateEditorGeometry(QWidget *editor,
                                                 const QStyleOptionViewItem &option,
                                                 const QModelIndex &) const
{
    QRect r = option.rect;
    // The editor is at least two lines tall; for example, a 16-pixel row with 14-pixel lines gets
    // a 28-pixel editor.
    r.setHeight(std::max(r.height(), editor->fontMetrics().height() * 2));
    editor->setGeometry(r);
}

// Returning false hands the event to the editor untouched, skipping QStyledItemDelegate's filter,
// which commits and closes the editor when it loses focus and handles Tab, Escape and Return
// itself.
bool TWOutlineItemDelegate::eventFilter(QObject *object, QEvent *event)
{
    // The address panel of a link takes the focus without ending the edit.
    if (auto *text = qobject_cast<TWOutlineTextView *>(object);
        text && text->isAskingForURL() && event->type() == QEvent::FocusOut)
        return false;
    // Keys and shortcut overrides go to the editor's own keyPressEvent, which turns Return, Tab
    // and Escape into controller commands.
    if (qobject_cast<TWOutlineTextView *>(object) &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride))
        return false;
    // Nor does another window coming forward (the document's, for its menu
    // bar): the row's edit is what the menus are for.
    if (auto *text = qobject_cast<TWOutlineTextView *>(object);
        text && event->type() == QEvent::FocusOut && text->window()->isVisible() &&
        static_cast<QFocusEvent *>(event)->reason() == Qt::ActiveWindowFocusReason)
        return false;
    return QStyledItemDelegate::eventFilter(object, event);
}
