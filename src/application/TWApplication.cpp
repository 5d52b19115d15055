#include "application/TWApplication.h"

#include "application/DocumentController.h"
#include "application/DocumentLinkServices.h"
#include "application/KeptDocuments.h"
#include "application/LinkBackBus.h"
#include "application/LinkBackRegistry.h"
#include "application/TWDocument.h"
#include "application/ProgramWindowKeys.h"
#include "application/TWExportMenu.h"
#include "application/TWHelpViewer.h"
#include "application/TWSaveProgress.h"
#include "application/TWTemplateSelectorPanelController.h"
#include "application/WindowSystem.h"
#include "canvas/TWCanvasHost.h"
#include "canvas/TWFindController.h"
#include "canvas/TWToolPaletteController.h"
#include "graphics/TWMapUtilities.h"
#include "interface/OwnedWindow.h"
#include "interface/PanelKeyboard.h"
#include "interface/ProgressPanelController.h"
#include "interface/WindowPlacement.h"
#include "mapdrawing/TWPrintJob.h"
#include "model/TWLinkServices.h"
#include "palettes/TWFloatingPalettesController.h"
#include "palettes/TWGraphicStyleEditor.h"
#include "palettes/TWMapStyleEditor.h"
#include "palettes/TWStyleViewDocument.h"
#include "platform/Alerts.h"
#include "platform/DisplayConnection.h"
#include "platform/Document.h"
#include "platform/ProgramEnd.h"
#include "platform/Random.h"
#include "platform/TWLocalizedString.h"
#include "platform/UserDefaults.h"
#include "render/PictureDrawing.h"
#include "render/TWTextLayout.h"
#include "support/TWPreferences.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QTimeZone>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <iterator>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

namespace {
// The application object that joined the session bus for LinkBack.
const TWApplication *g_linkBackBusOwner = nullptr;
// The longest period a timer can hold, in whole minutes.
constexpr long long MaxAutoSaveMinutes = INT_MAX / 60000;

UserDefaults &defaults()
{
    return UserDefaults::standard();
}

// The signals that end the program unasked: kill's default, the terminal
// closing, Ctrl+C. They reach the event loop through a pipe: nothing else
// may be done in a signal handler.
constexpr int EndingSignals[] = {SIGTERM, SIGHUP, SIGINT};
int g_terminationPipe[2] = {-1, -1};
struct sigaction g_previousActions[std::size(EndingSignals)];

void onTermination(int)
{
    const int savedErrno = errno;
    ProgramEnd::requested.store(true, std::memory_order_relaxed);
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_terminationPipe[1], &byte, 1);
    errno = savedErrno;
}

#if QT_CONFIG(sessionmanager)
class SessionManagerRequest : public SessionEndRequest
{
public:
    explicit SessionManagerRequest(QSessionManager &manager) : m_manager(manager) {}
    bool allowsInteraction() override { return m_manager.allowsInteraction(); }
    void cancel() override { m_manager.cancel(); }
    void release() override { m_manager.release(); }
    QStringList restartCommand() const override { return m_manager.restartCommand(); }
    void setRestartCommand(const QStringList &command) override
    {
        m_manager.setRestartCommand(command);
    }

private:
    QSessionManager &m_manager;
};
#endif
} // namespace

TWApplication::TWApplication(int &argc, char **argv, ApplicationServices services,
                             const EditionTraits &traits)
    : QApplication(argc, argv), m_traits(traits), m_services(std::move(services))
{
    setOrganizationName(QStringLiteral("Thinkweb"));
    setApplicationName(m_traits.applicationName);
    setDesktopFileName(m_traits.programName);
    m_templateRevertTimer.setSingleShot(true);
    m_templateRevertTimer.setInterval(RevertTemplateSettingDelay);
    connect(&m_templateRevertTimer, &QTimer::timeout, this, [this] {
        if (m_templateSetting)
            revertTemplateSetting(*std::exchange(m_templateSetting, std::nullopt));
    });
    createActions();
    init();
    new ProgramWindowKeys(this);
    keepAskedPanelsInFront(this);
    keepPanelKeyboard(this);
    WindowPlacement::fitDialogsAsTheyShow(this);
}

TWApplication::~TWApplication()
{
    // Quitting within the second after a new document must not leave the
    // user's template setting overridden.
    if (m_templateSetting)
        revertTemplateSetting(*m_templateSetting);
    if (m_publishedLinkBackServer && LinkBackRegistry::shared().server(LinkBackServerName) == this)
        LinkBackRegistry::shared().retractServer(LinkBackServerName);
    if (g_linkBackBusOwner == this) {
        LinkBackBus::shared().stop();
        g_linkBackBusOwner = nullptr;
    }
    m_saveTimer.reset();
    for (size_t i = 0; i < std::size(EndingSignals); ++i)
        sigaction(EndingSignals[i], &g_previousActions[i], nullptr);
    DisplayConnection::setLossHandler({});
    // The next application object asks again.
    Alerts::resumeQuestions();
    ProgramEnd::requested.store(false);
    // Its panels close before the windows of this object are torn down.
    m_findController.reset();
    TWTemplateSelectorPanelController::releaseSharedPanel();
    TWFloatingPalettesController::releaseSharedFloatingPalettesController();
    TWToolPaletteController::releaseSharedToolPaletteController();
    TWGraphicStyleEditor::releaseSharedGraphicStyleEditor();
    TWMapStyleEditor::releaseSharedMapStyleEditor();
    releaseSharedPanels();
    if (TWLinkServices::current().documents == m_linkServices.get())
        TWLinkServices::setCurrent({});
}

TWApplication *TWApplication::shared()
{
    return qobject_cast<TWApplication *>(QCoreApplication::instance());
}

void TWApplication::init()
{
    // Colour dialogs offer opacity where they are made; the application
    // object handles its own events, so it needs no delegate.
    connect(&defaults(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == TWPreferences::AutoSaveSwitchKey || key == TWPreferences::AutoSaveTimeKey)
            updateAutoSave();
    });
    m_willCloseObserver = NotificationCenter::defaultCenter().observe(
        Document::WillCloseNotification, nullptr,
        [this](const Notification &n) { documentWillClose(n); });
    m_windowSystem = m_services.windowSystem;
    if (!m_windowSystem) {
        m_ownWindowSystem = std::make_unique<DesktopWindowSystem>();
        m_windowSystem = m_ownWindowSystem.get();
    }
    connect(m_windowSystem, &WindowSystem::mainWindowChanged, this,
            &TWApplication::updateCurrentlyActiveDocument);

    handleSessionEnd();

    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    Random::seed(quint32(reference.secsTo(QDateTime::currentDateTimeUtc())));

    // Find and spelling work on the document the user works in.
    m_findController = std::make_unique<TWFindController>();
    TWFindController::setApplicationController(m_findController.get());
    TWFindController::setActiveDocumentProvider([]() -> TWCanvasHost * {
        TWApplication *application = shared();
        return application ? dynamic_cast<TWCanvasHost *>(application->currentlyActiveDocument())
                           : nullptr;
    });
    // Links open documents through the document controller and addresses
    // through the desktop's handler.
    m_linkServices = std::make_unique<DocumentLinkServices>(
        [this] { return m_services.documentController; },
        [this] { return currentlyActiveDocument(); },
        [this](const QUrl &url) { return openUrl(url); });
    TWLinkServices::setCurrent({m_linkServices.get(), m_linkServices.get(), nullptr});
    // So do the palettes: the style editors ask for it, the floating
    // palettes are told of each change.
    TWStyleViewDocument::setActiveProvider([] {
        TWApplication *application = shared();
        return TWStyleViewDocument::of(
            application ? qobject_cast<TWDocument *>(application->currentlyActiveDocument())
                        : nullptr);
    });
    TWFloatingPalettesController::setActiveDocumentProvider([]() -> TWPaletteHost * {
        TWApplication *application = shared();
        return application ? qobject_cast<TWDocument *>(application->currentlyActiveDocument())
                           : nullptr;
    });
    connect(this, &TWApplication::currentlyActiveDocumentChanged, m_findController.get(),
            &TWFindController::frontDocumentChanged);
    connect(this, &TWApplication::currentlyActiveDocumentChanged, this, [](Document *document) {
        if (TWFloatingPalettesController *palettes =
                TWFloatingPalettesController::existingSharedController())
            palettes->activeDocumentChanged(qobject_cast<TWDocument *>(document));
    });

    if (!m_services.keptDocumentsFolder.isEmpty())
        m_keptDocuments = std::make_unique<KeptDocuments>(m_services.keptDocumentsFolder,
                                                          m_services.keptDocumentsFallbackFolder);
    updateAutoSave();
    if (m_services.launchCrashReporter)
        m_services.launchCrashReporter(CompanyName, DefectReportAddress);
    defaults().registerDefaults({{FeedURLKey, feedURL()}});
}

QString TWApplication::feedURL() const
{
    QString base = defaults().stringForKey(TWPreferences::ServerBaseURLKey).trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    const auto encoded = [](const QString &s) {
        return QString::fromLatin1(QUrl::toPercentEncoding(s));
    };
    return base + QStringLiteral("/Updates/update.php?osType=Mac&osVersion=10.5&productType=") +
           encoded(m_traits.productType) + QStringLiteral("&productVersion=") +
           encoded(applicationVersion());
}

void TWApplication::finishLaunching(const QStringList &files)
{
    awakeFromNib();
    applicationDidFinishLaunching();
    for (const QString &file : files) {
        // Ended by a signal while a file's alert showed: nothing more opens.
        if (m_ending)
            return;
        const QString path = QFileInfo(file).absoluteFilePath();
        if (!openFile(path))
            qWarning("%s: cannot open %s", qPrintable(m_traits.programName), qPrintable(path));
    }
    if (auto *controller = dynamic_cast<TWDocumentController *>(m_services.documentController);
        controller && !m_ending)
        reopenKeptDocuments(*controller);
}

void TWApplication::reopenKeptDocuments(TWDocumentController &controller)
{
    const KeptDocuments::Notice notice =
        m_keptDocuments ? m_keptDocuments->reopen(controller) : KeptDocuments::Notice();
    if (notice.isEmpty())
        return;
    // Once the event loop runs, over the windows it opened.
    QTimer::singleShot(0, this,
                       [this, notice] { tellKeptDocuments(notice.title, notice.message, 0); });
}

void TWApplication::tellKeptDocuments(const QString &title, const QString &message, int tries)
{
    // A question is shown over the window in front; some compositors make a
    // window the active one only a moment after it is mapped, and one shown
    // before would stand at the screen's corner, apart from the documents.
    constexpr int Tries = 40, TryMilliseconds = 50;
    const QWidgetList windows = QApplication::topLevelWidgets();
    const bool shown = std::any_of(windows.cbegin(), windows.cend(),
                                   [](const QWidget *w) { return w->isVisible(); });
    if (!m_ending && shown && !QApplication::activeWindow() && tries < Tries) {
        QTimer::singleShot(TryMilliseconds, this, [this, title, message, tries] {
            tellKeptDocuments(title, message, tries + 1);
        });
        return;
    }
    Alerts::current().runAlertPanel(title, message,
                                    {TWLocalizedString(StringTable::General, "OK")});
}

void TWApplication::awakeFromNib()
{
    if (m_traits.floatingPalettes && m_services.floatingPalettes) {
        m_services.floatingPalettes();
        if (TWFloatingPalettesController *palettes =
                TWFloatingPalettesController::existingSharedController())
            palettes->activeDocumentChanged(qobject_cast<TWDocument *>(currentlyActiveDocument()));
    }
}

void TWApplication::applicationDidFinishLaunching()
{
    TWTextLayout container;
    container.setContainerSize(Size(999, 999));
    TWMapUtilities::setDefaultLineFragmentPadding(container.lineFragmentPadding());
    m_publishedLinkBackServer = LinkBack::publishServerWithName(LinkBackServerName, this);
    if (!m_publishedLinkBackServer)
        qWarning("LinkBack: another server already answers to %s", qPrintable(LinkBackServerName));
    // Other running programs reach the server through the session bus, when
    // there is one; without it LinkBack stays within this program.
    if (m_publishedLinkBackServer && !LinkBackBus::shared().isConnected() &&
        LinkBackBus::shared().startOnSessionBus())
        g_linkBackBusOwner = this;
    applicationWindowsAwakeFromNib();
}

bool TWApplication::openFile(const QString &path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == u"tweb") {
        DocumentController *controller = m_services.documentController;
        return controller && controller->openDocument(QUrl::fromLocalFile(path), true);
    }
    using Import = void (Importers::*)(const QString &);
    Import import = nullptr;
    // What File › Import opens, by the same extensions.
    if (extension == u"mmap" || extension == u"xml")
        import = &Importers::importMindManagerFileAtPath;
    else if (extension == u"opml")
        import = &Importers::importOPMLFileAtPath;
    else if (extension == u"oo3" || extension == u"ooutline")
        import = &Importers::importOmniOutlineFileAtPath;
    // A refusal names the file and says why, whether it came from a panel or
    // the command line.
    const auto refuse = [&path](const QString &why) {
        Alerts::current().runAlertPanel(
            TWLocalizedString(StringTable::DadoZiz, "The document “%1” could not be opened.")
                .arg(QFileInfo(path).fileName()),
            why, {TWLocalizedString(StringTable::General, "OK")});
        return false;
    };
    if (!import)
        return refuse(TWLocalizedString(StringTable::DadoZiz,
                                        "Thinkweb does not know this kind of file. It opens "
                                        "Thinkweb documents (.tweb) and imports .opml, .oo3, "
                                        ".ooutline, .mmap and .xml files."));
    if (!m_services.importers)
        return refuse(TWLocalizedString(StringTable::DadoZiz,
                                        "Importing files of this kind is not available here."));
    // An import reports its own failures.
    (m_services.importers->*import)(path);
    return true;
}

void TWApplication::openHandedOverFiles(const QStringList &paths)
{
    // A question, or an import or export in progress, is seen through
    // first: the files wait for it.
    if (activeModalWidget()) {
        QTimer::singleShot(HandOverRetryDelay, this,
                           [this, paths] { openHandedOverFiles(paths); });
        return;
    }
    if (paths.isEmpty()) {
        if (m_services.documentController)
            m_services.documentController->newDocument();
        return;
    }
    for (const QString &path : paths)
        openFile(path);
}

bool TWApplication::terminate()
{
    // The window in front asks first, as the user sees them.
    QList<QPointer<Document>> open;
    for (Document *document : orderedDocuments())
        open << document;
    for (const QPointer<Document> &document : std::as_const(open)) {
        if (!document)
            continue;
        if (QWidget *window = document->mainWindow()) {
            if (!window->close())
                return false;
        } else {
            document->close();
        }
    }
    quit();
    return true;
}

void TWApplication::handleSessionEnd()
{
    // A write past a file-size limit fails with EFBIG, as any failed write,
    // instead of ending the program with the document unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    if (g_terminationPipe[0] < 0 && pipe2(g_terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_terminationPipe[0] = g_terminationPipe[1] = -1;
    if (g_terminationPipe[0] >= 0) {
        auto *notifier = new QSocketNotifier(g_terminationPipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this] {
            char bytes[16];
            while (read(g_terminationPipe[0], bytes, sizeof bytes) > 0) {
            }
            endWithoutQuestions();
        });
        struct sigaction action{};
        action.sa_handler = onTermination;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (size_t i = 0; i < std::size(EndingSignals); ++i) {
            sigaction(EndingSignals[i], nullptr, &g_previousActions[i]);
            // A hang-up ignored by whoever started the program (nohup) stays
            // ignored for its whole life. An interrupt is heeded even where a
            // script's background job ignores it: kill -INT is then the
            // only way it is sent, and main() heeds it from its first line.
            if (EndingSignals[i] != SIGHUP || g_previousActions[i].sa_handler != SIG_IGN)
                sigaction(EndingSignals[i], &action, nullptr);
        }
    }
    installEventFilter(this);
    DisplayConnection::setLossHandler([this] { endWithoutDisplay(); });
#if QT_CONFIG(sessionmanager)
    connect(this, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
        SessionManagerRequest request(manager);
        commitSessionData(request);
    });
    connect(this, &QGuiApplication::saveStateRequest, this, [this](QSessionManager &manager) {
        SessionManagerRequest request(manager);
        saveSessionState(request);
    });
#endif
}

void TWApplication::giveRestartCommand(SessionEndRequest &request) const
{
    // The toolkit's: the program as it was started, then the session's
    // options. The session starts it in a folder of its own.
    QStringList command = request.restartCommand();
    if (command.isEmpty())
        return;
    if (command.first().contains(u'/'))
        command.first() = QFileInfo(command.first()).absoluteFilePath();
    const QString edition = QStringLiteral("--edition=") +
                            (m_traits.edition == Edition::Compact ? QStringLiteral("compact")
                                                                  : QStringLiteral("deluxe"));
    if (!command.contains(edition))
        command.insert(1, edition);
    request.setRestartCommand(command);
}

void TWApplication::saveSessionState(SessionEndRequest &request)
{
    giveRestartCommand(request);
}

void TWApplication::commitSessionData(SessionEndRequest &request)
{
    // A global save asks for this only, not for the program's state.
    giveRestartCommand(request);
    // What was answered at an earlier round was for an end that did not come.
    m_sessionAnswered.clear();
    // Asking may wait for the session's turn: the documents are those open after.
    if (!request.allowsInteraction()) {
        m_sessionAnswered = keepUnasked(orderedDocuments());
        return;
    }
    QList<QPointer<Document>> open;
    for (Document *document : orderedDocuments())
        open << document;
    // The window in front asks first, as Quit asks.
    for (const QPointer<Document> &document : std::as_const(open)) {
        if (document && !document->reviewUnsavedChanges()) {
            request.cancel();
            request.release();
            return;
        }
    }
    m_sessionAnswered = open;
    request.release();
}

bool TWApplication::eventFilter(QObject *watched, QEvent *event)
{
    // Neither a checkpoint nor a logout that another program cancelled is
    // told to the program: the user working in it again is what says the
    // session did not end after the answers. A release or a move ends or
    // follows what was there before.
    if (!m_sessionAnswered.isEmpty()) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
        case QEvent::Drop:
            if (event->spontaneous())
                m_sessionAnswered.clear();
            break;
        case QEvent::InputMethod:
            // Composed text comes from the input method as a plain event.
            m_sessionAnswered.clear();
            break;
        default:
            break;
        }
    }
    return QApplication::eventFilter(watched, event);
}

void TWApplication::endWithoutQuestions()
{
    // A second signal changes nothing.
    if (m_ending)
        return;
    stopAsking();
    endOnceNoSaveRuns();
}

void TWApplication::endWithoutDisplay()
{
    // Even where a signal's end waits for a save to finish: it never will.
    stopAsking();
    // In no order: the order of the windows is the display's.
    keepUnasked(documents());
}

void TWApplication::stopAsking()
{
    m_ending = true;
    // What was answered at a round of the session's questions stands for
    // the session's own end only: no other end heeds it.
    m_sessionAnswered.clear();
    stopDrawings();
    Alerts::endQuestions();
}

void TWApplication::stopDrawings()
{
    // Every wait for pictures stops at its next look, the renderers are
    // killed and their folders gone: the saves that keep the work draw
    // without waiting on them.
    PictureDrawing::stopAllForEnd();
    // A print still drawing stops and removes its spool; one being handed
    // to the queue finishes on its own.
    if (TWPrintJob *print = TWPrintJob::running())
        print->cancel();
}

bool TWApplication::isDrawingUnwinding() const
{
    // A wait for pictures on the stack (the clipboard's PDF, a print, a
    // save's preview) returns at its next look now that the end stopped it;
    // a print cancelled finishes at its next page.
    const TWPrintJob *print = TWPrintJob::running();
    return PictureDrawing::isWaitingForPictures() || (print && print->isCancelled());
}

QList<QPointer<Document>> TWApplication::keepUnasked(const QList<Document *> &documents)
{
    // A document may close while another is written.
    QList<QPointer<Document>> kept;
    for (Document *document : documents)
        kept << document;
    for (const QPointer<Document> &document : std::as_const(kept))
        if (document)
            document->keepChangesUnasked();
    return kept;
}

void TWApplication::endOnceNoSaveRuns()
{
    // A save under way ends first: its document is being written.
    if (TWSaveProgress::isRunning()) {
        TWSaveProgress::whenNoSaveRuns(this, [this] { endOnceNoSaveRuns(); });
        return;
    }
    // A drawing stopped by the end returns first: nothing is kept or closed
    // under it, and what it hands on is refused, not drawn from a closed
    // document.
    if (isDrawingUnwinding()) {
        if (!m_unwindingSince.isValid())
            m_unwindingSince.start();
        // One held in an event loop of its own that does not end ends with the program.
        if (!m_unwindingSince.hasExpired(UnwindingLimitMs)) {
            QTimer::singleShot(UnwindingLookMs, this, [this] { endOnceNoSaveRuns(); });
            return;
        }
        qWarning("A drawing stopped by the program's end has not returned; ending anyway");
    }
    keepUnasked(orderedDocuments());
    closeEveryDocumentOnceNoExportRuns();
}

void TWApplication::closeEveryDocumentOnceNoExportRuns()
{
    // An export under way reads the documents about to close: it stops
    // (the program end is requested), and they close once it has returned.
    if (TWExportMenu::isExportRunning()) {
        ProgressPanelController::sharedProgressPanel().cancel();
        TWExportMenu::whenNoExportRuns(this, [this] { closeEveryDocumentOnceNoExportRuns(); });
        return;
    }
    QList<QPointer<Document>> open;
    for (Document *document : orderedDocuments())
        open << document;
    // Closed without a question: what could be kept is kept.
    for (const QPointer<Document> &document : std::as_const(open))
        if (document)
            document->close();
    // Once every event loop of the questions ended has been left.
    QMetaObject::invokeMethod(this, [this] { quitEvenWhileLaunching(); }, Qt::QueuedConnection);
}

void TWApplication::quitEvenWhileLaunching()
{
    if (!m_launching) {
        quit();
        return;
    }
    // Before the main loop runs, a quit ends no loop at all. exit() ends
    // those of the launch that run (the hand-over's wait, a question), makes
    // any it starts from now on return at once, and the main loop ends as
    // it starts.
    m_quitOnStart = true;
    exit(0);
}

int TWApplication::runMainLoop()
{
    m_launching = false;
    if (m_quitOnStart)
        QMetaObject::invokeMethod(this, [] { quit(); }, Qt::QueuedConnection);
    return exec();
}

bool TWApplication::event(QEvent *event)
{
    // The session ends the program after the user answered for each
    // document: the windows close without asking again. One opened since
    // was not answered for, and nobody is asked now: it is kept.
    if (event->type() == QEvent::Quit && !m_sessionAnswered.isEmpty()) {
        const QList<QPointer<Document>> answered = std::exchange(m_sessionAnswered, {});
        QList<QPointer<Document>> open;
        for (Document *document : documents())
            open << document;
        for (const QPointer<Document> &document : std::as_const(open)) {
            if (document && !answered.contains(document))
                document->keepChangesUnasked();
            if (document)
                document->close();
        }
    }
    const bool handled = QApplication::event(event);
    // Nothing keeps an ending program, not a window that will not close.
    if (event->type() == QEvent::Quit && m_ending)
        exit(0);
    return handled;
}

// --- the active document ---

void TWApplication::setCurrentlyActiveDocument(Document *document)
{
    if (m_currentlyActiveDocument == document)
        return;
    disconnect(m_activeDocumentGone);
    m_currentlyActiveDocument = document;
    // A document freed without closing its window must not stay announced.
    if (document)
        m_activeDocumentGone = connect(document, &QObject::destroyed, this,
                                       [this] { emit currentlyActiveDocumentChanged(nullptr); });
    emit currentlyActiveDocumentChanged(document);
}

QList<Document *> TWApplication::documents() const
{
    return m_services.documentController ? m_services.documentController->documents()
                                         : QList<Document *>();
}

QList<Document *> TWApplication::orderedDocuments() const
{
    const QList<Document *> open = documents();
    QList<Document *> ordered;
    for (QWidget *window : m_windowSystem->orderedWindows()) {
        Document *document = Document::forWindow(window);
        if (document && open.contains(document) && !ordered.contains(document))
            ordered.append(document);
    }
    // Documents without a visible window come last, in the controller's order.
    for (Document *document : open)
        if (!ordered.contains(document))
            ordered.append(document);
    return ordered;
}

void TWApplication::forgetDocumentController(const DocumentController *controller)
{
    if (m_services.documentController == controller)
        m_services.documentController = nullptr;
}

void TWApplication::updateCurrentlyActiveDocument()
{
    if (DocumentController *controller = m_services.documentController) {
        if (Document *current = controller->currentDocument()) {
            setCurrentlyActiveDocument(current);
            return;
        }
    }
    const QList<Document *> open = documents();
    for (QWidget *window : m_windowSystem->orderedWindows()) {
        Document *document = Document::forWindow(window);
        if (document && open.contains(document)) {
            setCurrentlyActiveDocument(document);
            return;
        }
    }
    setCurrentlyActiveDocument(Document::forWindow(m_windowSystem->mainWindow()));
}

void TWApplication::documentWillClose(const Notification &notification)
{
    if (m_currentlyActiveDocument && notification.sender == m_currentlyActiveDocument.data())
        setCurrentlyActiveDocument(nullptr);
}

// --- autosave ---

void TWApplication::updateAutoSave()
{
    m_saveTimer.reset();
    if (!defaults().boolForKey(TWPreferences::AutoSaveSwitchKey))
        return;
    // A period under a minute would save without pause.
    const long long minutes = std::clamp(defaults().integerForKey(TWPreferences::AutoSaveTimeKey),
                                         1LL, MaxAutoSaveMinutes);
    m_saveTimer = std::make_unique<QTimer>();
    m_saveTimer->setInterval(int(minutes * 60000));
    connect(m_saveTimer.get(), &QTimer::timeout, this, &TWApplication::autoSaveDocuments);
    m_saveTimer->start();
}

void TWApplication::autoSaveDocuments()
{
    // Only documents with somewhere to go (a file of their own, or the
    // program that embeds them) and changes to keep: saving others would ask
    // for a place every period or rewrite unchanged files.
    QList<QPointer<Document>> open;
    for (Document *document : documents())
        open << document;
    for (const QPointer<Document> &document : std::as_const(open))
        if (document && (!document->fileName().isEmpty() || document->savesElsewhere()) &&
            document->isDocumentEdited())
            document->autosaveDocument();
}

// --- new document from a template ---

void TWApplication::newDocumentFromTemplate()
{
    const QString key = TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey;
    // A second request within the delay keeps the value the user had.
    if (!m_templateSetting)
        m_templateSetting =
            defaults().hasStoredValue(key) ? defaults().objectForKey(key) : QVariant();
    defaults().setBool(true, key);
    if (m_services.documentController)
        m_services.documentController->newDocument();
    m_templateRevertTimer.start();
}

void TWApplication::revertTemplateSetting(const QVariant &value)
{
    // An invalid value removes the user's, which restores the registered default.
    defaults().setObject(value, TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
}

// --- accessibility ---

QVariant TWApplication::accessibilityAttributeValue(const QString &attribute) const
{
    if (attribute == u"AXWindows") {
        QList<QWidget *> windows;
        for (Document *document : documents())
            if (QWidget *window = document->mainWindow())
                windows << window;
        return QVariant::fromValue(windows);
    }
    if (attribute == u"AXMainWindow") {
        return QVariant::fromValue(
            m_currentlyActiveDocument ? m_currentlyActiveDocument->mainWindow() : nullptr);
    }
    return {};
}

// --- LinkBack server ---

void TWApplication::linkBackClientDidRequestEdit(LinkBack *link)
{
    // An item already being edited: bring its document to the front.
    if (link->representedObject().isValid()) {
        auto *document = qobject_cast<Document *>(link->representedObject().value<QObject *>());
        if (QWidget *window = document ? document->mainWindow() : nullptr) {
            window->raise();
            window->activateWindow();
        }
        return;
    }
    TWDocument *document = TWDocument::openLinkBackEdit(
        link, dynamic_cast<TWDocumentController *>(m_services.documentController));
    if (QWidget *window = document ? document->mainWindow() : nullptr) {
        window->raise();
        window->activateWindow();
    }
}

void TWApplication::linkBackServerDidSendEdit(LinkBack *) {}

void TWApplication::linkBackDidClose(LinkBack *link)
{
    if (auto *document = qobject_cast<Document *>(link->representedObject().value<QObject *>())) {
        // The link is over: closing must not try to end it again.
        if (auto *editor = qobject_cast<TWDocument *>(document))
            editor->setLinkBack(nullptr);
        document->close();
    }
}
