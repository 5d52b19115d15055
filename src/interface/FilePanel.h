#pragma once

#include <QFileDialog>
#include <QStringList>

class QLineEdit;

// The program's file panel: Qt's own on every desktop (the desktop's panels
// cannot be kept in front of the program's panels), whose name field holds
// one name. Qt reads a name holding `"` as a list of quoted names, and would
// write `plan "v2" final.tweb` as `v2.tweb` or choose `draft.tweb` beside
// `notes"draft.tweb`; here the name shown is the one written or opened.
// Qt also counts a name's characters against the disk's limit, which is in
// bytes, and refuses a long one without a word: here a name to save is
// measured as the disk measures it, and one too long is told, with its cause.
class FilePanel : public QFileDialog
{
public:
    FilePanel(QWidget *parent, const QString &title, const QString &directory = QString(),
              const QString &filter = QString());

    // The files the panel was accepted with, whole paths; empty until then.
    QStringList chosenFiles() const { return m_chosen; }
    QLineEdit *nameField() const;
    // The files the panel would be accepted with now: the name in the field
    // in the folder shown (the default suffix added to a name without one),
    // or, to open, the files selected in the list when that name is none.
    QStringList namedFiles() const;

    void accept() override;

protected:
    // Ends the panel with these files, as its own accepting does.
    void choose(const QStringList &files);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether Qt would read the field's text as something else.
    bool holdsQuotes() const;
    // Whether the file to save is named longer than its disk takes.
    bool namedTooLong() const;
    QString namedPath() const;
    QStringList selectedInList() const;
    void nameEdited(const QString &text);
    // Enables the accept button Qt disabled for a name read here, not by Qt.
    void enableAcceptForOwnReading();
    bool namedFilesUsable() const;

    QStringList m_chosen;
};
