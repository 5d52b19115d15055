/*
 * Keeps one controller for floating palette windows for the whole process, and the windows it
 * opens. Three function-local statics hold the shared pointer, a flag saying whether that
 * controller was created lazily, and an optional callback that supplies the active document. A
 * lazily created controller gets the callback's document at once. Construction installs the
 * controller as the palette services, connects application quit to appWillClose, and reopens the
 * windows saved by the previous run. Detaching a palette takes its bezel out of its current
 * container and opens a new window that holds only that bezel.
 */
#include "palettes/TWFloatingPalettesController.h"

#include "canvas/TWGraphicView.h"
#include "interface/OwnedWindow.h"
#include "interface/WindowPlacement.h"
#include "palettes/TWDockedPalettesController.h"
#include "palettes/TWPaletteBezel.h"
#include "palettes/TWPaletteBezelContainerView.h"
#include "palettes/TWPaletteWindow.h"
#include "platform/Geometry.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>

namespace {

// Returns a reference to the static so callers can both read and replace the shared pointer.
TWFloatingPalettesController *&shared()
{
    static TWFloatingPalettesController *controller = nullptr;
    return controller;
}

// Whether the shared controller was made on first use (and is ours to free).
bool &madeOnFirstUse()
{
    static bool made = false;
    return made;
}

std::function<TWPaletteHost *()> &activeDocumentProvider()
{
    static std::function<TWPaletteHost *()> provider;
    return provider;
}

QRect rectFromString(const QString &text)
{
    const Rect r = Rect::fromString(text);
    return QRect(qRound(r.x()), qRound(r.y()), qRound(r.width()), qRound(r.height()));
}

} // namespace

TWFloatingPalettesController &TWFloatingPalettesController::sharedFloatingPalettesController()
{
    // The flag is set only on this path, so only a controller created here is later deleted by
    // setSharedFloatingPalettesController or releaseSharedFloatingPalettesController.
    if (!shared()) {
        auto *made = new TWFloatingPalettesController;
        shared() = made;
        madeOnFirstUse() = true;
        // An empty provider leaves the new controller without a document until
        // activeDocumentChanged is called.
        if (const auto &provider = activeDocumentProvider())
            made->activeDocumentChanged(provider());
    }
    return *shared();
}

TWFloatingPalettesController *TWFloatingPalettesController::existingSharedController()
{
    return shared();
}

void TWFloatingPalettesController::setSharedFloatingPalettesController(
    TWFloatingPalettesController *controller)
{
    // The previous controller is deleted only if it was created lazily and differs from the new
    // one. For example, a lazy A replaced by B deletes A, while reinstalling A itself deletes
    // nothing. The flag is always cleared because the installed controller belongs to the caller.
    TWFloatingPalettesController *previous = shared();
    const bool ours = madeOnFirstUse();
    shared() = controller;
    madeOnFirstUse() = false;
    if (ours && previous && previous != controller)
        delete previous;
}

void TWFloatingPalettesController::releaseSharedFloatingPalettesController()
{
    // A controller installed through setSharedFloatingPalettesController is left alone here; only
    // a lazily created one is deleted.
    if (madeOnFirstUse())
        setSharedFloatingPalettesController(nullptr);
}

void TWFloatingPalettesController::setActiveDocumentProvider(
    std::function<TWPaletteHost *()> provider)
{
    activeDocumentProvider() = std::move(provider);
}

TWFloatingPalettesController::TWFloatingPalettesController(QObject *parent)
    : TWPalettesController(parent)
{
    // Defaults are registered before restoreSaveStates reads user defaults below.
    TWDockedPalettesController::registerDefaults();
    TWPaletteServices::setInstance(this);
    // With no application object, aboutToQuit is never connected and window states are not saved
    // at quit.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this,
                &TWFloatingPalettesController::appWillClose);
    restoreSaveStates();
}

TWFloatingPalettesController::~TWFloatingPalettesController()
{
    // The services slot is cleared only while it still points here, so a newer instance stays
    // installed.
    if (TWPaletteServices::installedInstance() == this)
        TWPaletteServices::setInstance(nullptr);
    // A controller installed by the caller also clears the shared pointer when destroyed, so the
    // shared pointer never dangles.
    if (shared() == this) {
        shared() = nullptr;
        madeOnFirstUse() = false;
    }
    for (const QPointer<TWPaletteWindow> &window : std::as_const(m_paletteWindows)) {
        // Entries become null once a window closes, because openWindow gives every window
        // WA_DeleteOnClose.
        if (!window)
            continue;
        // The bezels belong to the registry, which frees them itself.
        window->bezelContainer()->setFloating(false);
        window->bezelContainer()->setBezels({});
        delete window.data();
    }
}

void TWFloatingPalettesController::activeDocumentChanged(TWPaletteHost *document)
{
    setDocument(document);
}

QList<TWPaletteWindow *> TWFloatingPalettesController::paletteWindows() const
{
    QList<TWPaletteWindow *> windows;
    // Skips null QPointers, so the result holds only windows that are still open.
    for (const QPointer<TWPaletteWindow> &window : m_paletteWindows)
        if (window)
            windows.append(window);
    return windows;
}

QStringList TWFloatingPalettesController::floatingPaletteIDs() const
{
    QStringList ids;
    // The result keeps the order of first appearance; the linear contains check drops repeats.
    for (TWPaletteWindow *window : paletteWindows())
        for (TWPaletteBezel *bezel : window->bezelContainer()->bezels())
            if (!ids.contains(bezel->paletteID()))
                ids.append(bezel->paletteID());
    return ids;
}

TWPaletteWindow *TWFloatingPalettesController::openWindow(const QRect &contentRect,
                                                          const QList<TWPaletteBezel *> &bezels)
{
    auto *window = new TWPaletteWindow(contentRect);
    // Closing a window frees it, and its QPointer in m_paletteWindows then becomes null.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->bezelContainer()->setBezels(bezels);
    // Whole within the screen, also where it was kept on a larger one.
    WindowPlacement::place(window, window->geometry());
    // Pruning nulls on each open keeps the list from growing with closed windows.
    m_paletteWindows.removeAll(nullptr);
    m_paletteWindows.append(window);
    // Above every document window, whichever it edits.
    ownByProgram(window);
    window->show();
    window->raise();
    return window;
}

void TWFloatingPalettesController::restoreSaveStates()
{
    // A missing or non-list value gives an empty list, so nothing is reopened.
    const QVariantList states = UserDefaults::standard().objectForKey(SaveStatesKey).toList();
    for (const QVariant &state : states) {
        const QVariantMap dictionary = state.toMap();
        const QStringList ids = dictionary.value(TWPaletteWindow::PaletteIDsKey).toStringList();
        QList<TWPaletteBezel *> bezels;
        for (const QString &id : ids)
            if (TWPaletteBezel *b = bezel(id); b && !bezels.contains(b))
                bezels.append(b);
        // Palettes whose plug-in is gone leave nothing to show.
        if (bezels.isEmpty())
            continue;
        // The saved frame string is parsed by Rect::fromString and each coordinate is rounded to
        // whole pixels.
        openWindow(rectFromString(dictionary.value(TWPaletteWindow::WindowFrameKey).toString()),
                   bezels);
    }
}

void TWFloatingPalettesController::appWillClose()
{
    QVariantList states;
    // Windows that report an empty saveDictionary are skipped. The list is written even when
    // empty, which replaces the states saved by the previous run.
    for (TWPaletteWindow *window : paletteWindows()) {
        const QVariantMap state = window->saveDictionary();
        if (!state.isEmpty())
            states.append(state);
    }
    UserDefaults::standard().setObject(states, SaveStatesKey);
}

void TWFloatingPalettesController::detachPaletteWithID(const QString &paletteID, QPoint globalPoint)
{
    TWPaletteBezel *b = bezel(paletteID);
    // An unknown palette ID does nothing and posts no notification.
    if (!b)
        return;
    // The bezel is removed from its dock or other window before it is re-parented, so it sits in
    // only one container.
    if (TWPaletteBezelContainerView *holder = b->bezelContainer())
        holder->removeBezel(b);
    // The new window is exactly the bezel's size, with its top left corner at the point.
    openWindow(QRect(globalPoint, b->size()), {b});
    NotificationCenter::defaultCenter().post(FloatingPaletteOpenedNotification, this,
                                             {{PaletteIDKey, paletteID}});
}

TWPaletteBezel *TWFloatingPalettesController::floatingBezel(const QString &paletteID)
{
    return bezel(paletteID);
}

TWPaletteBezel *TWFloatingPalettesController::dockedBezel(QWidget *window, const QString &paletteID)
{
    TWDockedPalettesController *docked = TWDockedPalettesController::controllerForWindow(window);
    // Gives null when the window has no docked controller.
    return docked ? docked->bezel(paletteID) : nullptr;
}

void TWFloatingPalettesController::detachPalette(const QString &paletteID, QPoint globalPoint)
{
    detachPaletteWithID(paletteID, globalPoint);
}
