#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

#include <libxml/tree.h>

class QIODevice;
class QTemporaryFile;

// Writes a presentation's XML while its slides are made. The parts of the
// tree that grow with the map go to spool files as they are finished and
// are freed; a marker element holds each spool's place in the tree, and the
// text written at the end is the tree's own text (as the indented whole-
// document save gives it) with every marker replaced by its spool.
class KeynoteXMLStream
{
public:
    explicit KeynoteXMLStream(xmlDocPtr doc);
    ~KeynoteXMLStream();
    KeynoteXMLStream(const KeynoteXMLStream &) = delete;
    KeynoteXMLStream &operator=(const KeynoteXMLStream &) = delete;

    // A place after the children parent has now; the children added to it
    // later are what flush spools. -1 when no spool file can be made.
    int mark(xmlNodePtr parent);
    // Writes the children added after the place to its spool and frees them.
    bool flush(int place);
    // The whole text into out; false with errorString() on a failed write.
    bool writeTo(QIODevice &out);
    // Writes the text up to the place into out now, and what is flushed to
    // the place from now on straight after it, not to a spool; writeTo(out)
    // then writes the rest. Nothing but the place's children may change
    // after. A place with no element before it stays spooled.
    bool writeDirectly(int place, QIODevice &out);

    // What the siblings from first to last are written as where they are.
    QByteArray textOf(xmlNodePtr first, xmlNodePtr last);
    // Appends to parent an element that is written as the text given (what
    // textOf gave for elements in the same place).
    void addText(xmlNodePtr parent, QByteArray text);
    QString errorString() const { return m_error; }
    // How the last write to a file failed (a SaveResult: SaveDiskFull,
    // SavePackFailed), errorString() holding the system's words; 0 while
    // none has.
    int writeResult() const { return m_writeResult; }

private:
    struct Place
    {
        xmlNodePtr marker = nullptr;
        std::unique_ptr<QTemporaryFile> spool;
    };
    struct Piece
    {
        qsizetype at = 0, length = 0;
        QTemporaryFile *spool = nullptr; // none: the place written directly
    };
    QByteArray childText(xmlNodePtr node) const;
    // The document's text with where each spool goes (the place kept, also
    // without a spool), in order.
    bool documentText(int keep, QByteArray &text, QList<Piece> &pieces);
    bool writeText(QIODevice &out, const QByteArray &text, qsizetype from, qsizetype to,
                   const QList<Piece> &pieces);
    // The text with every element addText made replaced by its own text:
    // text itself when it has none, else result.
    const QByteArray &putTextsIn(const QByteArray &text, QByteArray &result);
    bool fail(const QString &reason);
    bool failWriting(const QIODevice &device);

    xmlDocPtr m_doc;
    QByteArray m_token;
    std::vector<Place> m_places;
    QByteArray m_textMarker;
    std::vector<QByteArray> m_texts;
    int m_textsLeft = 0;
    QByteArray m_written, m_filled;
    QIODevice *m_direct = nullptr;
    int m_directPlace = -1;
    QByteArray m_rest;
    QList<Piece> m_restPieces;
    QString m_error;
    int m_writeResult = 0;
};
