#include "interface/OwnedWindow.h"

#include "interface/WindowNotInMenu.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#if THINKWEB_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace {

#if THINKWEB_XCB
xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t *connection)
{
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem ? screens.data->root : xcb_window_t(XCB_NONE);
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}
#endif

// Asks the window manager to keep a shown window above the windows of other
// layers, or no longer. The toolkit's own flag is left alone: changed, it
// makes the window anew at its next show, under another id.
void keepAbove(QWidget *window, bool above)
{
#if THINKWEB_XCB
    xcb_connection_t *connection = x11Connection();
    const QWindow *handle = window->windowHandle();
    if (!connection || !handle)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(handle->winId());
    event.type = atom(connection, "_NET_WM_STATE");
    event.data.data32[0] = above ? 1 : 0; // add, remove
    // Both names the toolkit gives the state.
    event.data.data32[1] = atom(connection, "_NET_WM_STATE_ABOVE");
    event.data.data32[2] = atom(connection, "_NET_WM_STATE_STAYS_ON_TOP");
    event.data.data32[3] = 1; // asked by the program
    xcb_send_event(connection, 0, rootWindow(connection),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(connection);
#else
    (void)window;
    (void)above;
#endif
}

// The name of what marks a window the program owns: on X the foreign window
// that stands for the program's window group.
const char *const ProgramGroup = "programGroup";
// On Wayland, the property of an owned window's handle once it was named the
// child of a document window.
const char *const NamedParent = "namedDocumentParent";

bool isOwnedByProgram(const QWidget *window)
{
    return window->findChild<QObject *>(QLatin1String(ProgramGroup), Qt::FindDirectChildrenOnly);
}

// A document window: the windows of the program that are not its panels.
bool isDocumentWindow(const QWidget *window)
{
    return qobject_cast<const QMainWindow *>(window) && !window->parentWidget() &&
           !dynamic_cast<const WindowNotInMenu *>(window) && !isOwnedByProgram(window);
}

// The document window a window was opened for, or null for the program's own.
QWidget *documentWindowOf(const QWidget *window)
{
    QWidget *top = window->window();
    while (top->parentWidget())
        top = top->parentWidget()->window();
    return isDocumentWindow(top) ? top : nullptr;
}

// Wayland has neither a window group nor a layer a window could ask for: the
// compositor keeps a window above the one it names its parent, which the
// toolkit names as it maps the window, and only then.
bool onWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The name of the program at the other end of this program's connection to
// its Wayland compositor ("weston", "sway"); empty where it cannot be told.
QString waylandCompositorName()
{
    QByteArray socket = qgetenv("WAYLAND_DISPLAY");
    if (socket.isEmpty())
        socket = "wayland-0";
    if (!socket.startsWith('/'))
        socket = qgetenv("XDG_RUNTIME_DIR") + '/' + socket;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System);
    for (const QString &name : fds) {
        bool number = false;
        const int fd = name.toInt(&number);
        sockaddr_un address{};
        socklen_t length = sizeof address;
        if (!number || ::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
            address.sun_family != AF_UNIX || socket != address.sun_path)
            continue;
        ucred peer{};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(peer.pid));
        if (comm.open(QIODevice::ReadOnly))
            return QString::fromLocal8Bit(comm.readAll()).trimmed();
    }
    return QString();
}

// Weston activates a window's last transient child in the window's place:
// a click into a document with a panel shown gives the panel the keyboard.
// There the program types what the panel is given into the document the
// user clicked, until the user clicks into a panel (AskedPanels).
bool compositorActivatesTransientChildren()
{
    static QPointer<QObject> askedFor;
    static bool activates = false;
    if (askedFor != qApp) {
        askedFor = qApp;
        activates = qEnvironmentVariable("XDG_CURRENT_DESKTOP")
                        .contains(QLatin1String("weston"), Qt::CaseInsensitive) ||
                    waylandCompositorName() == u"weston";
    }
    return activates;
}

// The document window last in front, as the program saw it come forward.
QPointer<QWidget> &lastFrontDocument()
{
    static QPointer<QWidget> window;
    return window;
}

QWidget *frontDocumentWindow()
{
    if (const QWidget *active = QApplication::activeWindow())
        if (QWidget *document = documentWindowOf(active); document && document->isVisible())
            return document;
    if (QWidget *last = lastFrontDocument(); last && last->isVisible())
        return last;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && isDocumentWindow(window))
            return window;
    return nullptr;
}

// On Wayland, an owned window about to be mapped stands above the document in
// front; none in front, it waits for one to show (standAboveShownDocument).
void nameFrontDocumentParent(QWidget *window)
{
    QWidget *front = frontDocumentWindow();
    if (!front || front == window)
        return;
    window->winId();
    front->winId();
    if (QWindow *handle = window->windowHandle()) {
        handle->setTransientParent(front->windowHandle());
        handle->setProperty(NamedParent, true);
    }
}

// Before a document window goes: the toolkit closes the windows named its
// children as their parent is destroyed (a palette window, closed, is
// deleted with its palettes). Each is mapped again above the document in
// front now, or, with none, keeps no parent until one shows.
void leaveDocument(QWidget *document)
{
    const QWindow *going = document->windowHandle();
    if (!going)
        return;
    QWidget *front = frontDocumentWindow();
    for (QWidget *window : QApplication::topLevelWidgets()) {
        QWindow *handle = window->windowHandle();
        if (!handle || handle->transientParent() != going || !isOwnedByProgram(window) ||
            window->isModal())
            continue;
        if (front && window->isVisible()) {
            window->hide();
            window->show();
        } else {
            handle->setTransientParent(nullptr);
        }
    }
}

// A parent named anew reaches the compositor only as the window is mapped:
// the owned windows shown without a document (restored at launch) or whose
// document closed are mapped again above the one now in front.
void standAboveShownDocument(QWidget *document)
{
    if (!document || !document->isVisible())
        return;
    lastFrontDocument() = document;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // A question hidden would be answered: it keeps its parent.
        if (window == document || !window->isVisible() || !isOwnedByProgram(window) ||
            window->isModal())
            continue;
        const QWindow *handle = window->windowHandle();
        const QWindow *parent = handle ? handle->transientParent() : nullptr;
        if (parent && parent->isVisible())
            continue;
        window->hide();
        window->show();
    }
}

class AskedPanels : public QObject
{
public:
    explicit AskedPanels(QObject *parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::WindowActivate || type == QEvent::Show || type == QEvent::Hide)
            followDocuments(watched, type);
        if (type == QEvent::Close && closedWithItsParent(watched, event))
            return true;
        if (onWayland() && compositorActivatesTransientChildren() &&
            followClickedDocument(watched, event))
            return true;
        if (type == QEvent::ApplicationStateChange || type == QEvent::WindowActivate) {
            if (!m_asked.isEmpty() || m_lowered)
                update();
            return false;
        }
        if (type != QEvent::Show && type != QEvent::Hide)
            return false;
        auto *window = qobject_cast<QWidget *>(watched);
        if (!window || !window->isWindow())
            return false;
        if (type == QEvent::Hide) {
            if (m_asked.removeIf([window](const Asked &asked) { return asked.panel == window; }))
                update();
        } else if (auto *dialog = qobject_cast<QDialog *>(window); dialog && window->isModal()) {
            ask(window);
            giveKeyboardBackWhenAnswered(dialog);
            if (onWayland() && isOwnedByProgram(window))
                nameFrontDocumentParent(window);
        } else if (onWayland() && (isOwnedByProgram(window) || staysOnTop(window))) {
            if (!window->parentWidget()) {
                ownByProgram(window);
                nameFrontDocumentParent(window);
            }
        } else if (staysOnTop(window)) {
            // Kept on top as a window of its own, it would lift the panels
            // the program owns into its layer, below or above one another
            // as they happened to be counted: owned, it leaves their order
            // to which was raised last.
            if (!window->parentWidget())
                ownByProgram(window);
            // The toolkit puts it on top as it maps it.
            if (m_lowered)
                QMetaObject::invokeMethod(
                    this,
                    [this, window = QPointer<QWidget>(window)] {
                        if (window && window->isVisible() && m_lowered)
                            keepAbove(window, false);
                    },
                    Qt::QueuedConnection);
        }
        return false;
    }

private:
    // On Wayland: which document is in front, and the owned windows mapped
    // again above a document that shows where theirs is gone.
    void followDocuments(QObject *watched, QEvent::Type type)
    {
        if (!onWayland() || !watched->isWidgetType())
            return;
        auto *window = static_cast<QWidget *>(watched);
        if (!window->isWindow() || !isDocumentWindow(window))
            return;
        if (type == QEvent::WindowActivate) {
            lastFrontDocument() = window;
            return;
        }
        if (type == QEvent::Hide)
            leaveDocument(window);
        // Once the document is mapped, or has gone.
        QMetaObject::invokeMethod(
            this,
            [window = QPointer<QWidget>(window), shown = type == QEvent::Show] {
                standAboveShownDocument(shown ? window.data() : frontDocumentWindow());
            },
            Qt::QueuedConnection);
    }

    // Where the compositor gives a click into a document to the panel above
    // it: the document the user last clicked into, until a click into
    // another window, is where the keys a panel is given are typed. Keys
    // with Control, Alt or Meta go on to the menus' own route.
    bool followClickedDocument(QObject *watched, QEvent *event)
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress && watched->isWidgetType()) {
            QWidget *window = static_cast<QWidget *>(watched)->window();
            m_clickedDocument = isDocumentWindow(window) ? window : nullptr;
            return false;
        }
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
            return false;
        auto *handle = qobject_cast<QWindow *>(watched);
        QWidget *document = m_clickedDocument;
        if (!handle || !document || !document->isVisible() || QApplication::activeModalWidget())
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const QWidget *panel = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window->windowHandle() == handle)
                panel = window;
        if (!panel || !isOwnedByProgram(panel) || panel->isModal())
            return false;
        QWidget *target = document->focusWidget() ? document->focusWidget() : document;
        QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                       key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                       key->isAutoRepeat(), quint16(key->count()), key->device());
        QCoreApplication::sendEvent(target, &copy);
        return true;
    }

    // The close the toolkit sends a window whose named parent was destroyed
    // (a document window whose hiding was not seen) is not the user's: the
    // window the program counts as shown is mapped again above the document
    // in front. A close the compositor sends while the parent stands (its
    // close box) is the user's.
    bool closedWithItsParent(QObject *watched, QEvent *event)
    {
        auto *handle = qobject_cast<QWindow *>(watched);
        if (!handle || !event->spontaneous() || !handle->property(NamedParent).toBool())
            return false;
        const QWindow *parent = handle->transientParent();
        if (parent && parent->isVisible())
            return false;
        handle->setTransientParent(nullptr);
        QMetaObject::invokeMethod(
            this, [] { standAboveShownDocument(frontDocumentWindow()); }, Qt::QueuedConnection);
        return true;
    }

    // A panel the user answered hands the keyboard back to the window it was
    // asked from, as a window manager would: without one (or with one that
    // does not) no window of the program would be active, and the menu keys
    // of the document the user goes on with would reach nothing. A panel
    // that closes itself (a progress) takes nothing from another program.
    static void giveKeyboardBackWhenAnswered(QDialog *panel)
    {
        const char *const watched = "keyboardGivenBack";
        if (panel->property(watched).toBool())
            return;
        panel->setProperty(watched, true);
        QObject::connect(panel, &QDialog::finished, panel, [panel] {
            QPointer<QWidget> from =
                panel->parentWidget() ? panel->parentWidget()->window() : nullptr;
            // Not on the panel: one deleted as it closes would drop the call.
            QMetaObject::invokeMethod(
                qApp,
                [from] {
                    const QWidget *active = QApplication::activeWindow();
                    if (from && from->isVisible() && (!active || !active->isVisible()))
                        from->activateWindow();
                },
                Qt::QueuedConnection);
        });
    }

    struct Asked
    {
        QPointer<QWidget> panel;
        bool above = false; // as the window manager was last told
    };

    // The rule, for a panel about to be mapped.
    void ask(QWidget *panel)
    {
        if (isAsked(panel))
            return;
        // A question for the whole program belongs to the program's window
        // group; a sheet stays its document's, so other documents go on.
        // Asked from an asked panel (Page Setup from the print sheet, a
        // file's replace question), it stays that panel's, above it.
        QWidget *from = panel->parentWidget() ? panel->parentWidget()->window() : nullptr;
        if (panel->windowModality() != Qt::WindowModal && (!from || !isAsked(from)))
            ownByProgram(panel);
        m_asked << Asked{panel};
        // The window manager is told of a window it manages: after the map
        // request, which the toolkit makes once the show event has passed.
        QMetaObject::invokeMethod(this, &AskedPanels::update, Qt::QueuedConnection);
    }

    // Each panel asked for is on top while the program is in front (a
    // question waiting does not cover what the user turned to), unless
    // it is a sheet of one document and another document is in front; while
    // one is on top, the program's windows that stay on top otherwise are
    // let down.
    void update()
    {
        m_asked.removeIf([](const Asked &asked) { return !asked.panel; });
        bool anyAbove = false;
        for (Asked &asked : m_asked) {
            if (!asked.panel->isVisible())
                continue;
            QWidget *another = anotherDocumentInFront(asked.panel);
            const bool above = programInFront() && !another;
            if (above != asked.above)
                keepAbove(asked.panel, above);
            // Let down, the window manager puts a sheet above the highest
            // window of its document's kin, the program's panels, which
            // stand above the document that came forward: that document is
            // raised again, over the sheet.
            if (asked.above && another)
                another->raise();
            asked.above = above;
            anyAbove = anyAbove || above;
        }
        if (anyAbove == m_lowered)
            return;
        m_lowered = anyAbove;
        for (QWidget *other : QApplication::topLevelWidgets())
            if (other->isVisible() && staysOnTop(other))
                keepAbove(other, !m_lowered);
    }

    // For a sheet, the window of another document that is in front.
    static QWidget *anotherDocumentInFront(const QWidget *panel)
    {
        if (panel->windowModality() != Qt::WindowModal)
            return nullptr;
        const QWidget *active = QApplication::activeWindow();
        QWidget *front = active ? documentWindowOf(active) : nullptr;
        return front != documentWindowOf(panel) ? front : nullptr;
    }

    // A window of the program that stays on top (the Tool Palette, the
    // progress panel, a torn-off palette), that the window manager manages.
    bool staysOnTop(const QWidget *window) const
    {
        const Qt::WindowType type = window->windowType();
        return window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) && type != Qt::Popup &&
               type != Qt::ToolTip && type != Qt::SplashScreen &&
               !window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint) && !isAsked(window);
    }
    bool isAsked(const QWidget *window) const
    {
        return std::any_of(m_asked.cbegin(), m_asked.cend(),
                           [window](const Asked &asked) { return asked.panel == window; });
    }
    static bool programInFront()
    {
        return QGuiApplication::applicationState() == Qt::ApplicationActive;
    }

    QList<Asked> m_asked;
    bool m_lowered = false;
    QPointer<QWidget> m_clickedDocument;
};

} // namespace

void ownByProgram(QWidget *window)
{
    if (!window || !window->isWindow())
        return;
    if (onWayland()) {
        if (!isOwnedByProgram(window)) {
            auto *mark = new QObject(window);
            mark->setObjectName(QLatin1String(ProgramGroup));
        }
        // Where it is not yet shown; as it shows again, the filter of the
        // asked panels names the document in front then.
        if (!window->isVisible())
            nameFrontDocumentParent(window);
        return;
    }
#if THINKWEB_XCB
    xcb_connection_t *connection = x11Connection();
    if (!connection)
        return;
    window->winId();
    QWindow *handle = window->windowHandle();
    const xcb_window_t rootId = rootWindow(connection);
    if (!handle || rootId == XCB_NONE)
        return;
    // Owned already; a question made for a window of the program leaves
    // that window for the whole program.
    if (const QWindow *owner = handle->transientParent(); owner && owner->winId() == WId(rootId))
        return;
    // Transient for the root window, with the group Qt gives every window of
    // the program, is transient for the whole group (ICCCM's convention that
    // window managers follow). The toolkit writes the owner as it maps the
    // window, so the root is named as a foreign window; it lives as long as
    // the window that names it, which keeps one however often it is owned.
    const QString ownerName = QLatin1String(ProgramGroup);
    QWindow *root = window->findChild<QWindow *>(ownerName, Qt::FindDirectChildrenOnly);
    if (!root) {
        root = QWindow::fromWinId(WId(rootId));
        if (!root)
            return;
        root->setObjectName(ownerName);
        static_cast<QObject *>(root)->setParent(window);
    }
    handle->setTransientParent(root);
#endif
}

void keepAskedPanelsInFront(QApplication *application)
{
    application->installEventFilter(new AskedPanels(application));
}

namespace {
QList<QPointer<QObject>> &sharedPanels()
{
    static QList<QPointer<QObject>> panels;
    return panels;
}
} // namespace

void goesWithApplication(QObject *shared)
{
    sharedPanels() << shared;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, shared, [shared] { delete shared; });
}

void releaseSharedPanels()
{
    const QList<QPointer<QObject>> panels = std::exchange(sharedPanels(), {});
    for (const QPointer<QObject> &panel : panels)
        delete panel.data();
}
