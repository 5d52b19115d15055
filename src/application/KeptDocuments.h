#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

class TWDocument;
class TWDocumentController;

// Unsaved work that has nowhere of its own to go when the program ends with
// nobody to answer (a signal, a session ending): an untitled document, one
// whose file another program changed, one whose save failed. Each is kept in
// a folder of the program's own state, never beside another program's file,
// and opens again at the next launch as an unsaved untitled document; its
// copy goes once the document is saved or closed without saving.
//
// A kept copy is a document file "<id>.tweb" with "<id>.json" beside it:
// {"reason": "untitled" | "changedOnDisk" | "notSaved", "file": its own file}.
// Copies in a place's own folder belong to nobody. One program may run in
// each of several sessions of a user on one home, so a launch claims each
// copy it opens by moving it into a holding folder of its own,
// "held-<pid>-<time>-<n>", whose "holder" file names the process, its host
// and its start; a later launch takes over the copies of a holder that is
// gone. A program rewrites or deletes only the copies it holds, and gives
// them back when it keeps them for the next launch. Copies that cannot be
// opened again are moved, as they are, into the place's "could not be
// opened" folder. Only a place that is a folder of the user's own is looked in,
// and only its regular files are read, claimed or written: a link, a pipe or
// a folder where a copy, a description or a holding folder would be is
// named, moved aside as it is, and never followed or opened.
class KeptDocuments
{
public:
    enum class Reason { Untitled, ChangedOnDisk, NotSaved };
    // What the launch tells of the kept work; empty when there was none.
    struct Notice
    {
        QString title;
        QString message;
        bool isEmpty() const { return message.isEmpty(); }
    };

    // `fallback` takes what `folder` cannot; empty: nowhere else.
    explicit KeptDocuments(QString folder, QString fallback = QString());
    ~KeptDocuments();
    KeptDocuments(const KeptDocuments &) = delete;
    KeptDocuments &operator=(const KeptDocuments &) = delete;

    // $XDG_STATE_HOME/thinkweb/kept/<program>, else under ~/.local/state.
    static QString defaultFolder(const QString &programName);
    // A folder of the user's own in the temporary folder.
    static QString fallbackFolder(const QString &programName);
    const QString &folder() const { return m_places.first(); }
    // Where a place puts the copies it could not open again.
    static QString notOpenedFolder(const QString &place);

    // Writes the document as it is to its copy: the one it holds, else a new
    // one, in the first place that takes it; each place that fails is logged
    // with the reason. False when no place could take it.
    bool keep(TWDocument &document, Reason reason);
    // Claims and opens every kept copy in `controller`, each as an unsaved
    // untitled document that knows its copy; copies that cannot be opened
    // are moved aside and named in the notice, and those that cannot be
    // claimed are named where they lie.
    Notice reopen(TWDocumentController &controller);
    // A kept copy and its description, gone, when this program holds it or
    // it belongs to nobody; a copy another program has taken stays.
    static void discard(const QString &copy);

private:
    // This program's holding folder in `place`, made on first use; empty,
    // with the system's reason, when the place cannot take one.
    QString holdingFolder(const QString &place, QString *failure);
    // Moves `copy` and its description into this program's holding folder
    // of `place`; nullopt when another program took it first, or (with
    // `failure`) when this one cannot hold it.
    std::optional<QString> claim(const QString &copy, const QString &place, QString *failure);
    // Gives a written copy back to its place for the next launch.
    QString release(const QString &held, const QString &place);
    // The place `copy` lies in, at its top or in a holding folder; empty for none.
    QString placeOf(const QString &copy) const;
    bool holds(const QString &copy) const;

    QStringList m_places;
    QHash<QString, QString> m_holding; // by place
};
