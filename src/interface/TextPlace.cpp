/*
 * Finds the text editor behind a widget and runs edit commands on it; the commands are named by
 * selector strings such as "copy:" and "undo:". of() resolves a scroll-area viewport to its area,
 * and a spin box or editable combo box to its line edit. It stores the editor in at most one of
 * m_line, m_text and m_plain, and the widget that owns the editing in m_widget. takes() says
 * whether the place handles a command at all, and validate() says whether it can run now and what
 * Undo or Redo is called. perform() checks validate() again and runs the command or beeps. A
 * TWHyperlinkableTextView with a history or an edit ender answers for itself before the plain Qt
 * paths.
 */
#include "interface/TextPlace.h"

#include "interface/TWHyperlinkableTextView.h"
#include "platform/Alerts.h"
#include "platform/TWLocalizedString.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QTextEdit>

namespace {

bool is(const QString &selector, const char *name)
{
    return selector == QLatin1String(name);
}

bool isUndoOrRedo(const QString &selector)
{
    return is(selector, "undo:") || is(selector, "redo:");
}

bool isFontSize(const QString &selector)
{
    return is(selector, "increaseFontSize:") || is(selector, "decreaseFontSize:");
}

// The item view whose editor (in its pane) the widget is.
QAbstractItemView *editingItemView(QWidget *widget)
{
    // The editor's parent must be the view's viewport itself; an editor nested deeper is not
    // found.
    QWidget *viewport = widget ? widget->parentWidget() : nullptr;
    auto *view = viewport ? qobject_cast<QAbstractItemView *>(viewport->parentWidget()) : nullptr;
    return view && view->viewport() == viewport ? view : nullptr;
}

} // namespace

TextPlace TextPlace::of(QWidget *widget)
{
    TextPlace place;
    if (!widget)
        return place;
    // A text view's pane stands for the view.
    if (auto *area = widget->parentWidget()
                         ? qobject_cast<QAbstractScrollArea *>(widget->parentWidget())
                         : nullptr;
        area && area->viewport() == widget)
        widget = area;
    if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        place.m_line = line;
        QWidget *owner = line->parentWidget();
        // A line edit inside a spin box or combo box edits for its owner, so the owner becomes
        // m_widget.
        place.m_widget =
            owner && (qobject_cast<QAbstractSpinBox *>(owner) || qobject_cast<QComboBox *>(owner))
                ? owner
                : line;
    } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget)) {
        // If no line edit is found beneath the spin box, the place stays invalid.
        place.m_line = spin->findChild<QLineEdit *>();
        place.m_widget = spin;
    } else if (auto *combo = qobject_cast<QComboBox *>(widget); combo && combo->isEditable()) {
        place.m_line = combo->lineEdit();
        place.m_widget = combo;
    } else if (auto *text = qobject_cast<QTextEdit *>(widget)) {
        place.m_text = text;
        place.m_widget = text;
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) {
        place.m_plain = plain;
        place.m_widget = plain;
    }
    // An invalid place has no widget, so endEditing and hasEditorOfItsOwn find nothing to act on.
    if (!place.isValid())
        place.m_widget = nullptr;
    return place;
}

bool TextPlace::isValid() const
{
    return m_line || m_text || m_plain;
}

bool TextPlace::isEditable() const
{
    if (m_line)
        return !m_line->isReadOnly() && m_line->isEnabled();
    if (m_text)
        return !m_text->isReadOnly() && m_text->isEnabled();
    return m_plain && !m_plain->isReadOnly() && m_plain->isEnabled();
}

bool TextPlace::hasSelection() const
{
    if (m_line)
        return m_line->hasSelectedText();
    if (m_text)
        return m_text->textCursor().hasSelection();
    return m_plain && m_plain->textCursor().hasSelection();
}

bool TextPlace::hasOwnStep(bool redo) const
{
    // A history kept elsewhere is the document's: it answers for itself.
    if (auto *rich = qobject_cast<TWHyperlinkableTextView *>(m_text); rich && rich->history())
        return true;
    if (m_line)
        return redo ? m_line->isRedoAvailable() : m_line->isUndoAvailable();
    // Only reached for a valid place, so with no line edit and no rich text, m_plain is set.
    const QTextDocument *document = m_text ? m_text->document() : m_plain->document();
    return document->isUndoRedoEnabled() &&
           (redo ? document->isRedoAvailable() : document->isUndoAvailable());
}

bool TextPlace::keepsEditing(const QString &selector)
{
    // A fixed set built on the first call; any other selector, including one differing only in
    // case, gives false.
    static const QSet<QString> shown = {
        QStringLiteral("zoomIn:"),        QStringLiteral("zoomOut:"),
        QStringLiteral("zoomToFit:"),     QStringLiteral("zoomMenuItemClicked:"),
        QStringLiteral("showZoomMenu:"),  QStringLiteral("togglePageFrames:"),
        QStringLiteral("toggleFullScreen:"), QStringLiteral("orderFrontColorPanel:"),
        QStringLiteral("orderFrontFontPanel:"), QStringLiteral("showGuessPanel:"),
        QStringLiteral("toggleContinuousSpellCheck:"),
    };
    return shown.contains(selector);
}

bool TextPlace::isTextCommand(const QString &selector)
{
    return is(selector, "cut:") || is(selector, "copy:") || is(selector, "paste:") ||
           is(selector, "delete:") || is(selector, "selectAll:");
}

bool TextPlace::claimsKeysOf(const QString &selector)
{
    return isTextCommand(selector) || isUndoOrRedo(selector);
}

bool TextPlace::takes(const QString &selector) const
{
    if (!isValid())
        return false;
    if (isTextCommand(selector))
        return true;
    // A text only shown, or one with no step of its own that way (a field
    // reloaded after its value was entered, one never typed in), leaves
    // Undo and Redo to the document.
    if (isUndoOrRedo(selector))
        return isEditable() && hasOwnStep(is(selector, "redo:"));
    // Sizes are of rich text's characters.
    if (isFontSize(selector))
        return isEditable() && qobject_cast<TWHyperlinkableTextView *>(m_text);
    return false;
}

bool TextPlace::validate(const QString &selector, QString *title) const
{
    if (!takes(selector))
        return false;
    const bool editable = isEditable();
    if (is(selector, "cut:"))
        return editable && hasSelection() && (!m_line || m_line->echoMode() == QLineEdit::Normal);
    if (is(selector, "copy:"))
        return hasSelection() && (!m_line || m_line->echoMode() == QLineEdit::Normal);
    if (is(selector, "paste:")) {
        if (!editable)
            return false;
        if (m_text)
            return m_text->canPaste();
        if (m_plain)
            return m_plain->canPaste();
        // A line edit can paste when the clipboard holds non-empty plain text; the other editors
        // decide through canPaste.
        return !QGuiApplication::clipboard()->text().isEmpty();
    }
    if (is(selector, "delete:")) {
        // As the Delete key: the selection, else the character after the caret.
        if (!editable)
            return false;
        if (m_line)
            return m_line->hasSelectedText() || m_line->cursorPosition() < m_line->text().size();
        return hasSelection() || !(m_text ? m_text->textCursor() : m_plain->textCursor()).atEnd();
    }
    if (is(selector, "selectAll:")) {
        // Select All depends only on there being text, not on whether it can be edited.
        if (m_line)
            return !m_line->text().isEmpty();
        return !(m_text ? m_text->document() : m_plain->document())->isEmpty();
    }
    if (isUndoOrRedo(selector)) {
        const bool redo = is(selector, "redo:");
        const QString verb = TWLocalizedString(StringTable::DadoZiz, redo ? "Redo" : "Undo");
        auto *rich = qobject_cast<TWHyperlinkableTextView *>(m_text);
        if (const TWHyperlinkableTextView::History *history = rich ? rich->history() : nullptr) {
            // A history naming its step "Typing" gives the title "Undo Typing"; with no name
            // function or an empty name it is just "Undo". A missing can function counts as
            // enabled.
            const QString name = history->name ? history->name(redo) : QString();
            if (title)
                *title = name.isEmpty() ? verb : verb + u' ' + name;
            return !history->can || history->can(redo);
        }
        // Its own steps have no names.
        if (title)
            *title = verb;
        if (m_line)
            return redo ? m_line->isRedoAvailable() : m_line->isUndoAvailable();
        const QTextDocument *document = m_text ? m_text->document() : m_plain->document();
        return document->isUndoRedoEnabled() &&
               (redo ? document->isRedoAvailable() : document->isUndoAvailable());
    }
    return editable; // font sizes
}

void TextPlace::perform(const QString &selector) const
{
    // The check is repeated here, so perform() can be called without validate() first; a refused
    // command beeps and changes nothing.
    if (!validate(selector)) {
        Alerts::current().beep();
        return;
    }
    if (is(selector, "cut:")) {
        m_line ? m_line->cut() : m_text ? m_text->cut() : m_plain->cut();
    } else if (is(selector, "copy:")) {
        m_line ? m_line->copy() : m_text ? m_text->copy() : m_plain->copy();
    } else if (is(selector, "paste:")) {
        m_line ? m_line->paste() : m_text ? m_text->paste() : m_plain->paste();
    } else if (is(selector, "delete:")) {
        if (m_line) {
            m_line->del();
        } else {
            // textCursor() returns a copy, so the cursor is set back after deleting; deleteChar
            // removes the selection if there is one, else the next character.
            QTextCursor cursor = m_text ? m_text->textCursor() : m_plain->textCursor();
            cursor.deleteChar();
            m_text ? m_text->setTextCursor(cursor) : m_plain->setTextCursor(cursor);
        }
    } else if (is(selector, "selectAll:")) {
        m_line ? m_line->selectAll() : m_text ? m_text->selectAll() : m_plain->selectAll();
    } else if (isUndoOrRedo(selector)) {
        const bool redo = is(selector, "redo:");
        auto *rich = qobject_cast<TWHyperlinkableTextView *>(m_text);
        if (const TWHyperlinkableTextView::History *history = rich ? rich->history() : nullptr)
            history->perform(redo);
        else if (m_line)
            redo ? m_line->redo() : m_line->undo();
        else if (m_text)
            redo ? m_text->redo() : m_text->undo();
        else
            redo ? m_plain->redo() : m_plain->undo();
    } else if (isFontSize(selector)) {
        // validate() passed, so takes() found a TWHyperlinkableTextView here and rich is not null.
        auto *rich = qobject_cast<TWHyperlinkableTextView *>(m_text);
        if (!rich->changeFontSizeBy(is(selector, "increaseFontSize:") ? 1.0f : -1.0f))
            Alerts::current().beep();
    }
}

void TextPlace::endEditing() const
{
    // A view with its own edit ender handles the ending entirely.
    if (auto *rich = qobject_cast<TWHyperlinkableTextView *>(m_text); rich && rich->editEnder()) {
        rich->editEnder()();
        return;
    }
    QWidget *editor = m_widget;
    if (QAbstractItemView *view = editingItemView(editor)) {
        QAbstractItemDelegate *delegate = view->itemDelegateForIndex(view->currentIndex());
        // The delegate is told to commit first, so the item view stores the value before the
        // editor is closed.
        emit delegate->commitData(editor);
        emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
        return;
    }
    // Taken as leaving the field takes it.
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(editor)) {
        // interpretText() takes the typed text as the value before editingFinished is raised.
        spin->interpretText();
        QMetaObject::invokeMethod(spin, "editingFinished");
    } else if (m_line && m_line == editor && m_line->hasAcceptableInput()) {
        QMetaObject::invokeMethod(m_line, "editingFinished");
    }
}

bool TextPlace::hasEditorOfItsOwn() const
{
    auto *rich = qobject_cast<TWHyperlinkableTextView *>(m_text);
    // True when ending the edit goes to an edit ender or an item view's delegate rather than to
    // the widget's own signals.
    return (rich && rich->editEnder()) || editingItemView(m_widget);
}
