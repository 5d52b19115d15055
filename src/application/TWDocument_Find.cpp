// The document's part in find and spelling: the other open documents, its
// window brought forward, and the notes pane of the outline window.

#include "application/ApplicationServices.h"
#include "application/TWApplication.h"
#include "application/TWDocument.h"

#include <QTextEdit>
#include <QWidget>

QList<TWCanvasHost *> TWDocument::openDocuments() const
{
    QList<TWCanvasHost *> hosts;
    if (TWApplication *application = TWApplication::shared())
        for (Document *document : application->orderedDocuments())
            if (auto *host = dynamic_cast<TWCanvasHost *>(document))
                hosts.append(host);
    if (!hosts.contains(const_cast<TWDocument *>(this)))
        hosts.prepend(const_cast<TWDocument *>(this));
    return hosts;
}

void TWDocument::orderFront(bool makeKey)
{
    QWidget *window = mainWindow();
    if (!window)
        return;
    if (makeKey) {
        window->show();
        window->raise();
        window->activateWindow();
    } else {
        showWithoutKey(window);
    }
    if (TWApplication *application = TWApplication::shared())
        application->setCurrentlyActiveDocument(this);
}

namespace {

// The application's outline window; null in a build or run without one.
OutlineWindow *outlineWindow()
{
    TWApplication *application = TWApplication::shared();
    if (!application || !application->services().outlineWindow)
        return nullptr;
    return application->services().outlineWindow();
}

} // namespace

QTextEdit *TWDocument::showNotesOnly(bool makeKey)
{
    OutlineWindow *outline = outlineWindow();
    if (!outline)
        return nullptr;
    if (makeKey)
        outline->makeKeyAndOrderFront();
    else
        outline->orderFront();
    outline->showNotesOnly();
    return outline->branchNotesView();
}

void TWDocument::showBranchNotes()
{
    if (OutlineWindow *outline = outlineWindow())
        outline->showBranchNotes();
}
