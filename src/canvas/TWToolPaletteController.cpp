/*
 * Builds and runs the floating tool palette: a frameless, always-on-top tool window with a close
 * box and eight checkable mode buttons in an exclusive group. The controller mirrors the drawing
 * mode of one followed canvas (m_canvas, set through setMainWindow). On a click it changes that
 * canvas's mode and lock, then redraws the buttons through update(), which also runs on every
 * drawing-mode notification. The panel's position is written to user defaults on each move and
 * read back when the panel is built. One event filter on the panel, its native window and the
 * close box handles saving, screen changes, keyboard hand-back and the close box's rollover
 * picture.
 */
#include "canvas/TWToolPaletteController.h"

#include "canvas/TWGraphicView.h"
#include "canvas/TWToolPictures.h"
#include "interface/TWDraggableBackgroundView.h"
#include "interface/WindowPlacement.h"
#include "platform/TWLocalizedString.h"
#include "platform/UserDefaults.h"
#include "support/TWPreferences.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// Buttons are 32 pixels square with 22-pixel icons, and badges are 12 pixels. Pictures are
// requested at twice these sizes (44 for a 22-pixel icon) and drawn scaled down.
constexpr int ButtonSize = 32;
constexpr int ToolPictureSize = 22;
constexpr int BadgeSize = 12;

// Indexed by mode number, 0 to 7, as the loop in buildPanel() reads it. Entry 0 is null, so that
// button gets no tool tip. Each text goes through TWLocalizedString with the string table before
// it is shown.
const char *const ToolTips[] = {
    nullptr,
    "Add child branches",
    "Add sibling branch below the selected branch",
    "DirivOzaz mode - type text, then press Return and continue typing to create multiple "
    "branches",
    "Graft mode - drag a branch over another branch to graft it",
    "Link lines - drag from start graphic or branch to end graphic or branch to create link line",
    "Zoom - drag a selection to zoom to show the selection, or click to zoom in. Option-click to "
    "zoom out",
    "Scroll canvas - drag the canvas around",
};

// Fallback for closePanel() when no canvas provider is set. It scans every widget of the
// application, hidden or parentless ones included, and keeps those that are TWGraphicView
// instances.
QList<TWGraphicView *> everyCanvas()
{
    QList<TWGraphicView *> canvases;
    for (QWidget *widget : QApplication::allWidgets()) {
        if (auto *canvas = qobject_cast<TWGraphicView *>(widget))
            canvases.append(canvas);
    }
    return canvases;
}

} // namespace

// --- the buttons ---

TWToolPaletteButton::TWToolPaletteButton(int mode, QWidget *parent)
    : QToolButton(parent), m_mode(mode)
{
    // Checkable so the exclusive button group in buildPanel() can keep one tool selected at a
    // time.
    setCheckable(true);
    setAutoRaise(true);
    setFixedSize(ButtonSize, ButtonSize);
    setIconSize(QSize(ToolPictureSize, ToolPictureSize));
    // The picture is made at 44 pixels and shown at the 22-pixel icon size.
    setIcon(QIcon(QPixmap::fromImage(TWToolPictures::toolImage(mode, ToolPictureSize * 2))));
}

// Marks only the button; the canvas's own lock is set in toolClicked(). update() schedules a
// repaint, so paintEvent() draws the new badge.
void TWToolPaletteButton::lock()
{
    m_lockedIn = true;
    QToolButton::update();
}

void TWToolPaletteButton::unlock()
{
    m_lockedIn = false;
    QToolButton::update();
}

// An empty name tells paintEvent() to draw no badge. The checked button gets the infinite picture
// while locked and the one-shot picture otherwise.
QString TWToolPaletteButton::badgeName() const
{
    if (!isChecked())
        return QString();
    return m_lockedIn ? QStringLiteral("toolPaletteInfinite") : QStringLiteral("toolPalette1");
}

void TWToolPaletteButton::paintEvent(QPaintEvent *event)
{
    // The badge is drawn after the normal button so it lies on top, at 2,2 in the top-left corner
    // and slightly transparent.
    QToolButton::paintEvent(event);
    const QString badge = badgeName();
    if (badge.isEmpty())
        return;
    QPainter painter(this);
    painter.setOpacity(0.9);
    painter.drawImage(QRectF(2, 2, BadgeSize, BadgeSize),
                      TWToolPictures::picture(badge, BadgeSize * 2));
}

// --- the controller ---

TWToolPaletteController::TWToolPaletteController(QObject *parent) : QObject(parent)
{
    // The panel and button group must exist before the observers are registered, because both
    // handlers use them. Drawing-mode changes from any sender refresh the buttons, and full-screen
    // changes re-check the panel's position. The last update() selects the right button at start,
    // which is the select tool while no canvas is followed.
    buildPanel();
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_observers.push_back(center.observe(TWGraphicView::DrawingModeDidChangeNotification, nullptr,
                                         [this](const Notification &) { update(); }));
    m_observers.push_back(
        center.observe(FullScreenChangedNotification, nullptr,
                       [this](const Notification &) { checkToolPalettePosition(); }));
    update();
}

TWToolPaletteController::~TWToolPaletteController()
{
    // The observer tokens are released before the panel goes. The panel was created without a
    // parent, so it has to be deleted here.
    m_observers.clear();
    delete m_panel;
}

static QPointer<TWToolPaletteController> &sharedController()
{
    // A QPointer becomes null once the controller is deleted. The next
    // sharedToolPaletteController() call then builds a fresh controller instead of returning a
    // dangling one.
    static QPointer<TWToolPaletteController> shared;
    return shared;
}

TWToolPaletteController &TWToolPaletteController::sharedToolPaletteController()
{
    if (!sharedController())
        sharedController() = new TWToolPaletteController;
    return *sharedController();
}

void TWToolPaletteController::releaseSharedToolPaletteController()
{
    // Deleting through the QPointer also nulls it. A second release deletes null, which does
    // nothing.
    delete sharedController();
}

void TWToolPaletteController::buildPanel()
{
    // A parentless tool window that stays on top, has no frame and does not accept focus. Where
    // the platform honours these hints, clicking a tool leaves keyboard focus with the document.
    m_panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                       Qt::WindowDoesNotAcceptFocus);
    m_panel->setAttribute(Qt::WA_ShowWithoutActivating);
    // The palette never takes the focus: its tips must show all the same.
    m_panel->setAttribute(Qt::WA_AlwaysShowToolTips);
    m_panel->setAutoFillBackground(true);
    m_panel->setWindowTitle(TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Tools")));
    auto *outer = new QVBoxLayout(m_panel);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *background = new TWDraggableBackgroundView(m_panel);
    outer->addWidget(background);

    auto *layout = new QGridLayout(background);
    layout->setContentsMargins(4, 4, 4, 6);
    layout->setSpacing(2);
    m_closeButton = new QToolButton(background);
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFixedSize(14, 14);
    m_closeButton->setIconSize(QSize(12, 12));
    m_closeButton->setIcon(
        QIcon(QPixmap::fromImage(TWToolPictures::picture(QStringLiteral("closeBoxNormal"), 24))));
    // The controller filters the close box's Enter and Leave events to swap its picture; see
    // eventFilter().
    m_closeButton->installEventFilter(this);
    connect(m_closeButton, &QToolButton::clicked, this, [this] { closePanel(); });
    layout->addWidget(m_closeButton, 0, 0, Qt::AlignLeft | Qt::AlignTop);

    // Exclusive, so checking one button unchecks the rest, and update() only has to check the
    // current one. Button ids equal mode numbers, which button() relies on.
    m_buttons = new QButtonGroup(this);
    m_buttons->setExclusive(true);
    for (int mode = 0; mode < 8; ++mode) {
        auto *button = new TWToolPaletteButton(mode, background);
        if (ToolTips[mode])
            button->setToolTip(
                TWLocalizedString(StringTable::DadoZiz, QString::fromLatin1(ToolTips[mode])));
        m_buttons->addButton(button, mode);
        // Row 0 holds the close box, and modes fill rows 1 to 4, two per row. For example, mode 5
        // goes to row 3, column 1.
        layout->addWidget(button, 1 + mode / 2, mode % 2);
        connect(button, &QToolButton::clicked, this, [this, mode] { toolClicked(mode); });
    }
    // Sized to its contents before restoreFrame(), which keeps the panel's own size and takes only
    // the stored origin. From here on, the panel's moves, shows and activations pass through
    // eventFilter().
    m_panel->adjustSize();
    restoreFrame();
    m_panel->installEventFilter(this);
}

TWToolPaletteButton *TWToolPaletteController::button(int mode) const
{
    // Null for a mode outside 0 to 7, since the group has no button with that id.
    return qobject_cast<TWToolPaletteButton *>(m_buttons->button(mode));
}

TWGraphicView *TWToolPaletteController::inspectingCanvas() const
{
    return m_canvas;
}

void TWToolPaletteController::restoreFrame()
{
    // m_restoring makes saveFrame() do nothing while the panel is placed, so a restore never
    // overwrites the stored frame. No stored string, or a rectangle with zero or negative width or
    // height, counts as no frame. The panel then goes to x 50 and 50 below the top of the primary
    // screen's available area (or y 50 with no screen).
    m_restoring = true;
    const QString stored = UserDefaults::standard().stringForKey(FrameName);
    const Rect frame = stored.isEmpty() ? Rect() : Rect::fromString(stored);
    if (frame.width() > 0 && frame.height() > 0) {
        // Kept on a larger screen, it comes back within this one.
        WindowPlacement::place(m_panel,
                               QRect(QPoint(int(frame.x()), int(frame.y())), m_panel->size()));
    } else {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const int top = screen ? screen->availableGeometry().top() : 0;
        m_panel->move(50, top + 50);
    }
    m_restoring = false;
}

// Stores the outer frame geometry, window decoration included, as a Rect string under FrameName.
void TWToolPaletteController::saveFrame()
{
    if (m_restoring)
        return;
    const QRect frame = m_panel->frameGeometry();
    UserDefaults::standard().setString(
        Rect(float(frame.x()), float(frame.y()), float(frame.width()), float(frame.height()))
            .toString(),
        FrameName);
}

bool TWToolPaletteController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel) {
        if (event->type() == QEvent::Move) {
            saveFrame();
        } else if (event->type() == QEvent::Show && m_panel->windowHandle()) {
            connect(m_panel->windowHandle(), &QWindow::screenChanged, this,
                    &TWToolPaletteController::checkToolPalettePosition, Qt::UniqueConnection);
            // Its keys, before any widget of it sees them.
            m_panel->windowHandle()->removeEventFilter(this);
            m_panel->windowHandle()->installEventFilter(this);
        } else if (event->type() == QEvent::WindowActivate) {
            // Any activation of the palette leads to a request that the document window be active
            // again.
            giveKeyboardToDocument();
        }
    } else if (m_panel && watched == m_panel->windowHandle()) {
        // Key events of the palette's native window are offered to the document first. A true
        // return stops them before any palette widget sees them.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
            return typeIntoDocument(static_cast<QKeyEvent *>(event));
    } else if (watched == m_closeButton) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
            // The close box shows its rollover picture while the pointer is over it and its normal
            // picture after the pointer leaves.
            const QString name = event->type() == QEvent::Enter ? QStringLiteral("closeBoxRollover")
                                                                : QStringLiteral("closeBoxNormal");
            m_closeButton->setIcon(QIcon(QPixmap::fromImage(TWToolPictures::picture(name, 24))));
        }
    }
    // Every other event passes on unchanged, because the base filter returns false.
    return QObject::eventFilter(watched, event);
}

// The palette only chooses the canvas's mode. A compositor that knows no
// window refusing the keyboard (Wayland) gives it the palette clicked: the
// document it serves is asked to take it back.
void TWToolPaletteController::giveKeyboardToDocument()
{
    // Deferred to the next event-loop pass so the activation that triggered it has finished. The
    // conditions are checked at that point: the document is activated only if the followed
    // canvas's window is visible and the palette still holds activation or focus.
    QTimer::singleShot(0, this, [this] {
        QWidget *document = m_canvas ? m_canvas->window() : nullptr;
        const bool palette = QApplication::activeWindow() == m_panel ||
                             QGuiApplication::focusWindow() == m_panel->windowHandle();
        if (document && document->isVisible() && palette)
            document->activateWindow();
    });
}

// Where the compositor grants no such request (one without activation, as
// weston), what is typed while the palette holds the keyboard is typed into
// the document: Tab and a word make a branch, Escape leaves the palette
// shown. Keys with Control, Alt or Meta go on to the menus' own route.
bool TWToolPaletteController::typeIntoDocument(QKeyEvent *key)
{
    // A false return lets the key reach the palette as usual, so shortcuts with these modifiers
    // keep their normal route.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    QWidget *document = m_canvas ? m_canvas->window() : nullptr;
    // No followed document, a hidden document, or an open modal dialog also leaves the key to the
    // palette.
    if (!document || !document->isVisible() || QApplication::activeModalWidget())
        return false;
    // Delivered to the document's focus widget, or to the canvas itself when nothing in that
    // window has focus.
    QWidget *target = document->focusWidget() ? document->focusWidget() : m_canvas.data();
    // A new event carries every field of the original, auto-repeat and count included, and is
    // delivered synchronously by sendEvent.
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                   key->nativeVirtualKey(), key->nativeModifiers(), key->text(),
                   key->isAutoRepeat(), quint16(key->count()), key->device());
    QCoreApplication::sendEvent(target, &copy);
    // The key counts as used on the palette side, whatever the target did with it.
    return true;
}

void TWToolPaletteController::showPanel()
{
    m_panel->show();
    m_panel->raise();
    // Records the shown state under the tool-palette preference key.
    UserDefaults::standard().setBool(true, QString::fromLatin1(TWPreferences::ShowToolPaletteKey));
}

void TWToolPaletteController::closePanel()
{
    // Resets every canvas, not only the followed one. Each is unlocked before being set to select
    // mode, so no locked tool survives the palette closing.
    const QList<TWGraphicView *> canvases = m_canvasProvider ? m_canvasProvider() : everyCanvas();
    for (TWGraphicView *canvas : canvases) {
        canvas->unlockDrawingMode();
        canvas->setDrawingMode(TWGraphicView::SelectMode);
    }
    UserDefaults::standard().setBool(false, QString::fromLatin1(TWPreferences::ShowToolPaletteKey));
    // Saved before hiding, so the next restoreFrame() finds the last position.
    saveFrame();
    m_panel->hide();
}

void TWToolPaletteController::setCanvasProvider(std::function<QList<TWGraphicView *>()> provider)
{
    m_canvasProvider = std::move(provider);
}

void TWToolPaletteController::setMainWindow(QWidget *window)
{
    // Accepts either a canvas itself or a window that contains one, in which case the first
    // TWGraphicView descendant found is used. A null window, or one without a canvas, leaves
    // m_canvas null, and update() then checks the select tool.
    TWGraphicView *canvas = qobject_cast<TWGraphicView *>(window);
    if (!canvas && window)
        canvas = window->findChild<TWGraphicView *>();
    m_canvas = canvas;
    update();
}

void TWToolPaletteController::unlockAll()
{
    // The static_cast holds because buildPanel() adds only TWToolPaletteButton instances to the
    // group.
    for (QAbstractButton *b : m_buttons->buttons())
        static_cast<TWToolPaletteButton *>(b)->unlock();
}

void TWToolPaletteController::update()
{
    // All lock badges are cleared first, so at most the current button gets one back. If the
    // canvas's mode has no button, the previous check stays as it is.
    unlockAll();
    if (!m_canvas) {
        button(TWGraphicView::SelectMode)->setChecked(true);
        return;
    }
    TWToolPaletteButton *current = button(m_canvas->drawingMode());
    if (!current)
        return;
    current->setChecked(true);
    if (m_canvas->modeLockedIn())
        current->lock();
}

void TWToolPaletteController::toolClicked(int mode)
{
    // With no followed canvas, the click changes no mode, and update() then re-checks the select
    // tool.
    TWGraphicView *canvas = m_canvas;
    if (canvas) {
        // The select tool is always left unlocked.
        if (mode == TWGraphicView::SelectMode) {
            canvas->unlockDrawingMode();
            canvas->setDrawingMode(mode);
        } else {
            // For link lines, the document window is raised and activated before the mode changes.
            if (mode == TWGraphicView::LinkLineMode && canvas->window()) {
                canvas->window()->raise();
                canvas->window()->activateWindow();
            }
            // A second click on the tool, or the second click of a double
            // click, locks it; a click on the locked tool frees it again.
            const bool lock = canvas->drawingMode() == mode && !canvas->modeLockedIn();
            if (lock)
                canvas->lockDrawingMode();
            else
                canvas->unlockDrawingMode();
            canvas->setDrawingMode(mode);
        }
    }
    // The buttons are redrawn from the canvas's state in every case, then the keyboard is handed
    // back to the document.
    update();
    giveKeyboardToDocument();
}

void TWToolPaletteController::checkToolPalettePosition()
{
    // Only vertical overflow is corrected, top first and then bottom, so a panel taller than the
    // area ends with its bottom at the area's bottom. Example: area top 25, bottom 1079, frame top
    // 1060 and height 200 give bottom 1259, so the frame moves up to top 880.
    const QScreen *screen = m_panel->screen();
    if (!screen)
        return;
    const QRect visible = screen->availableGeometry();
    QRect frame = m_panel->frameGeometry();
    if (frame.top() < visible.top())
        frame.moveTop(visible.top());
    if (frame.bottom() > visible.bottom())
        frame.moveBottom(visible.bottom());
    if (frame.topLeft() != m_panel->frameGeometry().topLeft())
        m_panel->move(frame.topLeft());
    // Saved even when nothing moved, unless a restore is running.
    saveFrame();
}
