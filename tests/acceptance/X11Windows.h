#pragma once

// The windows other programs show on the X server, as a window manager sees
// them: which program each belongs to, its title, their stacking, and the
// close request its close button sends; which window has the keyboard, and
// keys typed into it as the keyboard types them.

#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>
#include <xcb/xcb.h>
#ifdef THINKWEB_TEST_XTEST
#include <xcb/xtest.h>
#endif

#include <cstdlib>
#include <cstring>

namespace X11 {

struct Window
{
    xcb_window_t id = 0;
    qint64 pid = 0;
    QString title;
};

class Connection
{
public:
    // To `display` (":1"), else to the test's own.
    explicit Connection(const QString &display = {})
        : m_connection(xcb_connect(display.isEmpty() ? nullptr : display.toLocal8Bit().constData(),
                                   nullptr)),
          m_display(display)
    {
    }
    ~Connection() { xcb_disconnect(m_connection); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool isValid() const { return m_connection && !xcb_connection_has_error(m_connection); }
    // The display it was made for; empty for the test's own.
    const QString &display() const { return m_display; }

    // The top-level windows shown now, from the bottom of the stack to the top.
    QList<Window> shownWindows()
    {
        QList<Window> windows;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, screen->root), nullptr);
        if (!tree)
            return windows;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
                m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
            const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                               !attributes->override_redirect;
            std::free(attributes);
            if (!shown)
                continue;
            windows << describe(children[i]);
        }
        std::free(tree);
        return windows;
    }

    // The windows a window manager manages, bottom of its stack first.
    QList<Window> managedWindows()
    {
        QList<Window> windows;
        for (const xcb_window_t id : stacking())
            windows << describe(id);
        return windows;
    }

    // What a window manager sends when the user clicks a window's close button.
    void requestClose(xcb_window_t window)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    // What a taskbar sends when the user picks a window there: the window
    // manager raises it and gives it the keyboard, as a click into it does.
    void activate(xcb_window_t window)
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2; // the user asked, through a pager or taskbar
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    // The window the X server sends the keyboard's keys to.
    xcb_window_t inputFocus()
    {
        xcb_get_input_focus_reply_t *reply =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_NONE);
        std::free(reply);
        return focus;
    }

    // The window that holds the selection (PRIMARY: the text last selected),
    // or none.
    xcb_window_t selectionOwner(const char *selection)
    {
        xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, atom(selection)), nullptr);
        const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
        std::free(reply);
        return owner;
    }

    // A window manager runs when the root names its check window and that
    // window names itself: a manager gone leaves the root's name behind.
    bool hasWindowManager()
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        const QByteArray named = property(screen->root, check, XCB_ATOM_WINDOW);
        if (named.size() < 4)
            return false;
        xcb_window_t window = 0;
        std::memcpy(&window, named.constData(), 4);
        return property(window, check, XCB_ATOM_WINDOW) == named;
    }

    // The managed windows as the window manager stacks them, bottom first.
    QList<xcb_window_t> stacking()
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const QByteArray value =
            property(screen->root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
        QList<xcb_window_t> windows(value.size() / 4);
        if (!windows.isEmpty())
            std::memcpy(windows.data(), value.constData(), size_t(windows.size()) * 4);
        return windows;
    }

    // A key pressed and released on the keyboard, delivered where the
    // server sends keys now: to the window with the input focus. False
    // when no key makes the symbol or no window has the focus.
    // A symbol that only a shifted key makes ("(", ":") is typed with Shift.
    bool typeKey(xcb_keysym_t symbol, uint16_t state = 0)
    {
        bool shifted = false;
        const xcb_keycode_t code = keycodeOf(symbol, &shifted);
        if (shifted)
            state |= XCB_MOD_MASK_SHIFT;
        const xcb_window_t focus = inputFocus();
        if (!code || focus <= XCB_INPUT_FOCUS_POINTER_ROOT)
            return false;
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t event{};
            event.response_type = type;
            event.detail = code;
            event.time = XCB_CURRENT_TIME;
            event.root = screen->root;
            event.event = focus;
            event.child = XCB_NONE;
            event.same_screen = 1;
            event.state = state;
            xcb_send_event(m_connection, 1, focus,
                           type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS
                                                 : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char *>(&event));
        }
        xcb_flush(m_connection);
        return true;
    }

#ifdef THINKWEB_TEST_XTEST
    // The left button pressed and released at a point of the screen, as
    // the mouse does it: the server sends it where the pointer is, and the
    // window manager sees it first (to raise and focus the window).
    void click(int x, int y)
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root,
                            int16_t(x), int16_t(y), 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                            0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
        xcb_flush(m_connection);
    }
    // The pointer moved to a point of the screen, and the left button held
    // down or let go there: a drag, step by step.
    void pointTo(int x, int y)
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root,
                            int16_t(x), int16_t(y), 0);
        xcb_flush(m_connection);
    }
    void holdButton(bool down)
    {
        xcb_test_fake_input(m_connection, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1,
                            XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }
    // A key pressed on the keyboard with the keys of `held` down (as
    // symbols: 0xffe3 Control, 0xffe1 Shift), as the keyboard does it: the
    // server sends it where it sends keys, which a program of its own (a
    // nested compositor) may read as its keyboard. False when no key makes
    // one of them.
    bool pressKey(xcb_keysym_t symbol, const QList<xcb_keysym_t> &held = {})
    {
        bool shifted = false;
        QList<xcb_keycode_t> codes;
        for (const xcb_keysym_t key : held)
            codes << keycodeOf(key, &shifted);
        codes << keycodeOf(symbol, &shifted);
        if (codes.contains(xcb_keycode_t(0)) || shifted)
            return false;
        for (const xcb_keycode_t code : std::as_const(codes))
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0,
                                0, 0);
        for (qsizetype i = codes.size() - 1; i >= 0; --i)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, codes[i], XCB_CURRENT_TIME,
                                XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
        return true;
    }
#endif

private:
    Window describe(xcb_window_t id)
    {
        Window window;
        window.id = id;
        const QByteArray pid = property(id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
        if (pid.size() >= 4) {
            quint32 value = 0;
            std::memcpy(&value, pid.constData(), 4);
            window.pid = value;
        }
        window.title = QString::fromUtf8(property(id, atom("_NET_WM_NAME"), atom("UTF8_STRING")));
        return window;
    }
    xcb_keycode_t keycodeOf(xcb_keysym_t symbol, bool *shifted)
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count),
            nullptr);
        xcb_keycode_t found = 0;
        if (reply) {
            const xcb_keysym_t *symbols = xcb_get_keyboard_mapping_keysyms(reply);
            const int perCode = reply->keysyms_per_keycode;
            for (int i = 0; i < count && !found; ++i)
                if (symbols[i * perCode] == symbol) // unshifted
                    found = xcb_keycode_t(setup->min_keycode + i);
            for (int i = 0; i < count && !found && perCode > 1; ++i)
                if (symbols[i * perCode + 1] == symbol) {
                    found = xcb_keycode_t(setup->min_keycode + i);
                    *shifted = true;
                }
        }
        std::free(reply);
        return found;
    }
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }
    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 1024), nullptr);
        QByteArray value;
        if (reply)
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        std::free(reply);
        return value;
    }

    xcb_connection_t *m_connection;
    QString m_display;
};

// openbox, the window manager of the walks, on the display: started by
// `start`, ended with this object.
class WindowManager
{
public:
    ~WindowManager()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished();
        }
    }
    static bool installed()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty();
    }
    // Empty once it manages the display, else why it does not.
    QString start(Connection &x)
    {
        if (!x.isValid())
            return QStringLiteral("no X server");
        if (x.hasWindowManager())
            return QStringLiteral("another window manager runs on this display");
        if (!x.display().isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), x.display());
            m_process.setProcessEnvironment(environment);
        }
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!QTest::qWaitFor([&x] { return x.hasWindowManager(); }, 20000))
            return QStringLiteral("openbox never managed the display");
        return {};
    }

private:
    QProcess m_process;
};

// Openbox over the run's X server where it has one, so that a walk that also
// runs offscreen has its windows managed under Xvfb. Empty once started or
// not wanted, else why it could not start.
class ManagerWhereShown
{
public:
    QString start()
    {
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != u"xcb" || !WindowManager::installed())
            return {};
        return m_manager.start(m_x);
    }

private:
    Connection m_x;
    WindowManager m_manager;
};

} // namespace X11
