#pragma once

#include "model/TWLinkDocuments.h"
#include "model/TWLinkOpener.h"

#include <QUrl>
#include <functional>
#include <memory>
#include <unordered_map>

class Document;
class DocumentController;

// What following a link asks of the program: its documents and windows
// through the document controller, the document the user works in, and the
// desktop through the application's own handler for addresses.
class DocumentLinkServices : public TWDocumentOpener, public TWLinkOpener
{
public:
    using ControllerSource = std::function<DocumentController *()>;
    using ActiveSource = std::function<Document *()>;
    using URLOpener = std::function<bool(const QUrl &)>;

    DocumentLinkServices(ControllerSource controller, ActiveSource active, URLOpener openUrl);
    ~DocumentLinkServices() override;

    // --- TWDocumentOpener ---
    TWLinkDocument *currentlyActiveDocument() override;
    QList<TWLinkDocument *> documents() override;
    TWLinkDocument *openUntitledDocument() override;
    TWLinkDocument *openDocumentWithContentsOfFile(const QString &path) override;

    // --- TWLinkOpener ---
    bool openURL(const QUrl &url) override;
    bool revealFile(const QString &path) override;

private:
    class Linked;
    // The link side of a document: one for as long as the document lives.
    TWLinkDocument *linked(Document *document);

    ControllerSource m_controller;
    ActiveSource m_active;
    URLOpener m_openUrl;
    std::unordered_map<const Document *, std::unique_ptr<Linked>> m_linked;
};
