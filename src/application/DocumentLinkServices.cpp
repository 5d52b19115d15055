/*
 * Gives link following its view of the program's documents. Each TWDocument gets one Linked
 * object, made on first request and kept in a map keyed by the document until the document's
 * destroyed signal erases it. Documents come from the controller and active-document sources given
 * at construction, and addresses go to the URL opener. When a source is empty, its calls return
 * null, an empty list or false.
 */
#include "application/DocumentLinkServices.h"

#include "application/TWDocument.h"
#include "canvas/TWGraphicView.h"
#include "platform/UndoManager.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QTimer>
#include <cmath>

// One object serves as both the link document and its canvas. It holds the document through a
// QPointer, so once the document is gone every call returns null, empty or false.
class DocumentLinkServices::Linked : public TWLinkDocument, public TWLinkCanvas
{
public:
    explicit Linked(TWDocument *document) : m_document(document) {}

    TWMapsDoc *mapsDoc() override { return m_document ? m_document->mapsDocument() : nullptr; }
    QString fileName() const override { return m_document ? m_document->fileName() : QString(); }
    TWLinkCanvas *graphicView() override { return view() ? this : nullptr; }
    void makeMainWindowKeyAndOrderFront() override
    {
        if (m_document)
            m_document->orderFront();
    }
    bool loadDataRepresentation(const QByteArray &data) override
    {
        if (!m_document)
            return false;
        // The reader takes files: the data goes through one that is gone
        // once read (large pictures are kept in files of their own).
        QTemporaryFile file(QDir::temp().filePath(QStringLiteral("thinkweb-link-XXXXXX.tweb")));
        if (!file.open() || file.write(data) != data.size() || !file.flush())
            return false;
        if (!m_document->readFromFile(file.fileName(), TWDocument::DocumentType))
            return false;
        // Fetched, not opened from a file: Save asks where it goes.
        UndoManager *undo = m_document->undoManager();
        // Registration is off while the name is cleared, so Undo cannot bring back the name of the
        // temporary file.
        undo->disableUndoRegistration();
        m_document->setFileName(QString());
        undo->enableUndoRegistration();
        return true;
    }

    Rect visibleRect() const override { return view() ? view()->visibleRect() : Rect(); }
    void scrollPoint(Point point) override
    {
        TWGraphicView *canvas = view();
        if (!canvas)
            return;
        // The point is in document units and the scroll bars are in zoomed pixels: at zoom 1.5,
        // the point (100, 40) sets the bars to 150 and 60.
        const qreal zoom = canvas->zoomFactor();
        canvas->horizontalScrollBar()->setValue(int(std::lround(point.x * zoom)));
        canvas->verticalScrollBar()->setValue(int(std::lround(point.y * zoom)));
    }
    void centerSelectionAfterCurrentEvent() override
    {
        // A zero timer runs the centring after the current event is handled; with the canvas as
        // context, it is dropped if the view is destroyed first.
        if (TWGraphicView *canvas = view())
            QTimer::singleShot(0, canvas, [canvas] { canvas->centerSelection(); });
    }

    // The document's destroyed connection; the destructor cuts it so that a document outliving
    // these services never erases from a freed map.
    QMetaObject::Connection gone;

private:
    TWGraphicView *view() const { return m_document ? m_document->graphicView() : nullptr; }

    QPointer<TWDocument> m_document;
};

DocumentLinkServices::DocumentLinkServices(ControllerSource controller, ActiveSource active,
                                           URLOpener openUrl)
    : m_controller(std::move(controller)), m_active(std::move(active)),
      m_openUrl(std::move(openUrl))
{}

DocumentLinkServices::~DocumentLinkServices()
{
    for (const auto &[document, linked] : m_linked)
        QObject::disconnect(linked->gone);
}

TWLinkDocument *DocumentLinkServices::linked(Document *document)
{
    auto *twDocument = qobject_cast<TWDocument *>(document);
    // Documents of other kinds have no link side: null here, and documents() leaves them out.
    if (!twDocument)
        return nullptr;
    auto found = m_linked.find(document);
    if (found != m_linked.end())
        return found->second.get();
    auto made = std::make_unique<Linked>(twDocument);
    // Erasing destroys the Linked too, so the map never keeps a key for a freed document.
    made->gone = QObject::connect(document, &QObject::destroyed,
                                  [this, document] { m_linked.erase(document); });
    return m_linked.emplace(document, std::move(made)).first->second.get();
}

TWLinkDocument *DocumentLinkServices::currentlyActiveDocument()
{
    return m_active ? linked(m_active()) : nullptr;
}

QList<TWLinkDocument *> DocumentLinkServices::documents()
{
    QList<TWLinkDocument *> list;
    if (DocumentController *controller = m_controller ? m_controller() : nullptr)
        for (Document *document : controller->documents())
            if (TWLinkDocument *open = linked(document))
                list << open;
    return list;
}

TWLinkDocument *DocumentLinkServices::openUntitledDocument()
{
    DocumentController *controller = m_controller ? m_controller() : nullptr;
    return controller ? linked(controller->newDocument()) : nullptr;
}

TWLinkDocument *DocumentLinkServices::openDocumentWithContentsOfFile(const QString &path)
{
    DocumentController *controller = m_controller ? m_controller() : nullptr;
    // The controller says why a file cannot be opened.
    Document *document = controller ? controller->openDocument(QUrl::fromLocalFile(path), true)
                                    : nullptr;
    // The window comes to the front and is the one worked in from now on.
    if (auto *opened = qobject_cast<TWDocument *>(document))
        opened->orderFront();
    // A null document (no controller, or the open failed) fails the cast in linked and gives null.
    return linked(document);
}

bool DocumentLinkServices::openURL(const QUrl &url)
{
    return m_openUrl && m_openUrl(url);
}

bool DocumentLinkServices::revealFile(const QString &path)
{
    // The folder, never the file itself.
    return openURL(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}
