/*
 * Builds the File menu's Export submenu from one fixed table and sends its items to the export
 * controller, while acting as that controller's host over the document controller's windows. The
 * table pairs each title with a selector string and a controller method, and itemFor looks entries
 * up in it when the menu is built, checked and performed. performMenuAction counts exports in a
 * file-wide counter shared by every instance; when the outermost one returns, the work
 * whenNoExportRuns held back is posted to the event loop. setWindowUpdatesEnabled freezes a window
 * by covering it with a grabbed picture of itself, and deleting that picture ends the freeze.
 */
#include "application/TWExportMenu.h"

#include "application/DocumentController.h"
#include "application/TWDocument.h"
#include "canvas/TWGraphicView.h"
#include "platform/TWLocalizedString.h"
#include "platform/UserDefaults.h"

#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QWidget>

namespace {

// One menu entry: a null action marks a separator, and the selector is matched as text against the
// selector of the menu item being performed.
struct ExportItem
{
    const char *title;
    const char *selector;
    void (TWExportController::*action)();
};

// In menu order; an empty selector is a separator.
const ExportItem exportItems[] = {
    {"PDF...", "exportPDF:", &TWExportController::exportPDF},
    {"EPS...", "exportEPS:", &TWExportController::exportEPS},
    {"", "", nullptr},
    {"TIFF...", "exportTIFF:", &TWExportController::exportTIFF},
    {"PNG...", "exportPNG:", &TWExportController::exportPNG},
    {"JPEG...", "exportJPEG:", &TWExportController::exportJPEG},
    {"BMP...", "exportBMP:", &TWExportController::exportBMP},
    {"GIF...", "exportGIF:", &TWExportController::exportGIF},
    {"", "", nullptr},
    {"RTF...", "exportRTF:", &TWExportController::exportRTF},
    {"OPML...", "exportOPML:", &TWExportController::exportOPML},
    {"MindManager...", "exportMindManager:", &TWExportController::exportMindManager},
    {"Keynote...", "exportKeynote:", &TWExportController::exportKeynote},
    {"PowerPoint...", "exportPowerPoint:", &TWExportController::exportPowerPoint},
};

// The still picture a window shows during an export.
const QString StillName = QStringLiteral("ExportStill");

// Export calls that have not yet returned, across all menus; a nested export raises it above one.
int g_exportsRunning = 0;
// Work held back until no export runs; the QPointer turns null when its context is deleted, so
// that work is dropped.
QList<std::pair<QPointer<QObject>, std::function<void()>>> g_afterExports;

// Linear search that skips separators, so an empty selector never matches one; an unknown selector
// gives null.
const ExportItem *itemFor(const QString &selector)
{
    for (const ExportItem &item : exportItems)
        if (item.action && selector == QLatin1String(item.selector))
            return &item;
    return nullptr;
}

} // namespace

TWExportMenu::TWExportMenu(TWDocumentController &documents) : m_documents(documents)
{
    TWExportController::registerDefaults(UserDefaults::standard());
    m_controller.setHost(this);
}

QMenu *TWExportMenu::addExportMenu(QMenu *file, TWMenuDispatcher &dispatcher)
{
    // Titles go through the string table, while the selector is passed as plain text, so it must
    // match the table exactly for itemFor to find it later.
    QMenu *menu = file->addMenu(TWLocalizedString(StringTable::DadoZiz, "Export"));
    for (const ExportItem &item : exportItems) {
        if (!item.action) {
            menu->addSeparator();
            continue;
        }
        dispatcher.addAction(menu, TWLocalizedString(StringTable::DadoZiz, item.title),
                             QString::fromLatin1(item.selector));
    }
    dispatcher.validateBeforeShowing(menu);
    return menu;
}

TWMapsDoc *TWExportMenu::activeDocument()
{
    // The current document may be a Document of another kind, or none; either gives null.
    auto *document = dynamic_cast<TWDocument *>(m_documents.currentDocument());
    return document ? document->mapsDocument() : nullptr;
}

// The active map document comes first, then the others in the document controller's order, each
// only once; with A, B and C open and B active, the result is B, A, C.
QList<TWMapsDoc *> TWExportMenu::orderedDocuments()
{
    QList<TWMapsDoc *> ordered;
    if (TWMapsDoc *active = activeDocument())
        ordered.append(active);
    for (Document *document : m_documents.documents())
        if (auto *twDocument = dynamic_cast<TWDocument *>(document))
            if (TWMapsDoc *maps = twDocument->mapsDocument(); maps && !ordered.contains(maps))
                ordered.append(maps);
    return ordered;
}

// Matched by identity of the maps document; null when no open TWDocument holds it.
TWDocument *TWExportMenu::documentOf(const TWMapsDoc &maps) const
{
    for (Document *document : m_documents.documents())
        if (auto *twDocument = dynamic_cast<TWDocument *>(document))
            if (twDocument->mapsDocument() == &maps)
                return twDocument;
    return nullptr;
}

void TWExportMenu::endEditingTextArea(TWMapsDoc &maps)
{
    if (TWDocument *document = documentOf(maps))
        if (TWGraphicView *view = document->graphicView())
            view->endEditingTextArea();
}

void TWExportMenu::setWindowUpdatesEnabled(TWMapsDoc &maps, bool enabled)
{
    TWDocument *document = documentOf(maps);
    QWidget *window = document ? document->mainWindow() : nullptr;
    if (!window)
        return;
    // While an export shows another map or none selected, the window shows
    // a still picture of itself over them; it is a window that repaints as
    // any does when a panel closed over it uncovers it.
    QLabel *still = window->findChild<QLabel *>(StillName, Qt::FindDirectChildrenOnly);
    // Enabling deletes the still picture, which does nothing when there is none.
    if (enabled) {
        delete still;
        return;
    }
    // A second disable keeps the first picture, so nested calls never stack labels or grab a label
    // instead of the window.
    if (still)
        return;
    // Grabbed before the label exists, so the picture shows the window itself.
    const QPixmap picture = window->grab();
    still = new QLabel(window);
    still->setObjectName(StillName);
    still->setPixmap(picture);
    still->setAttribute(Qt::WA_OpaquePaintEvent);
    still->setAutoFillBackground(true);
    // Covers the window's rectangle as it is now; it is raised so it sits above the window's other
    // children.
    still->setGeometry(window->rect());
    still->show();
    still->raise();
}

bool TWExportMenu::respondsToMenuAction(const QString &selector) const
{
    return itemFor(selector) != nullptr;
}

bool TWExportMenu::validateMenuItem(TWMenuItem &) const
{
    return m_controller.validateMenuItem();
}

void TWExportMenu::performMenuAction(const TWMenuItem &item)
{
    const ExportItem *found = itemFor(item.selector);
    if (!found)
        return;
    ++g_exportsRunning;
    // The guard runs even when the action throws; the work runs only when the count falls to zero.
    // std::exchange empties the list first, so work queued while posting goes into a fresh list.
    const auto done = qScopeGuard([] {
        if (--g_exportsRunning > 0)
            return;
        for (auto &[context, work] : std::exchange(g_afterExports, {}))
            if (context)
                QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
    });
    (m_controller.*found->action)();
}

bool TWExportMenu::isExportRunning()
{
    return g_exportsRunning > 0;
}

void TWExportMenu::whenNoExportRuns(QObject *context, std::function<void()> work)
{
    // Runs synchronously here, without checking context.
    if (g_exportsRunning == 0) {
        work();
        return;
    }
    g_afterExports.append({context, std::move(work)});
}
