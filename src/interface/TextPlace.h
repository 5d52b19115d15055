#pragma once

#include <QPointer>
#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QTextEdit;
class QWidget;

// Where the user types while it has the keyboard: a line edit (alone, or in
// a spin box or an editable combo box) or a text view, a label's editor, a
// note or an outline row among them. It takes the text commands (cut:,
// copy:, paste:, delete:, selectAll:, undo:, redo:, and increaseFontSize:
// and decreaseFontSize: in rich text), whichever way they come; before any
// other command that changes the document acts, its edit ends.
class TextPlace
{
public:
    // The place the widget types into; not valid for any other widget.
    static TextPlace of(QWidget *widget);

    bool isValid() const;
    // The widget asked for (the spin box, the text view).
    QWidget *widget() const { return m_widget; }

    // Whether the command is one of its own. Undo and Redo are while it has
    // a step of its own to take (a label's, a note's: the document's); else
    // they are left to the document.
    bool takes(const QString &selector) const;
    // The commands every text takes: Cut, Copy, Paste, Delete, Select All.
    static bool isTextCommand(const QString &selector);
    // The commands whose keys a text widget claims for itself: those and
    // Undo and Redo.
    static bool claimsKeysOf(const QString &selector);
    // Whether it would do the command now. For Undo and Redo `title` is set
    // to what the Edit menu shows: the verb, and the step's name where the
    // place's history names it.
    bool validate(const QString &selector, QString *title = nullptr) const;
    void perform(const QString &selector) const;
    // Keeps what is typed, as leaving the place would, and closes an editor
    // made for the edit (a label's, a row's); the keyboard stays where it is
    // otherwise.
    void endEditing() const;
    // Whether an editor was made for the edit (a label's, a row's).
    bool hasEditorOfItsOwn() const;
    // Whether the command only changes what is shown (zoom, the frames, the
    // panels): the edit stays open through it.
    static bool keepsEditing(const QString &selector);

private:
    bool isEditable() const;
    bool hasSelection() const;
    bool hasOwnStep(bool redo) const;

    QPointer<QWidget> m_widget;
    QPointer<QLineEdit> m_line;
    QPointer<QTextEdit> m_text;
    QPointer<QPlainTextEdit> m_plain;
};
