// The program's windows on an X server under a window manager (openbox), as
// a user has them: keys typed go where the server sends them, and the
// manager stacks the windows as their owners ask.

#include "AcceptanceSupport.h"
#include "application/TWExportMenu.h"
#include "application/TWOutlineViewController.h"
#include "exchange/TWExportPanel.h"
#include "palettes/TWFloatingPalettesController.h"
#include "palettes/TWPaletteMapping.h"
#include "palettes/TWPaletteWindow.h"

#include <QAbstractNativeEventFilter>
#include <QProcess>
#include <QStandardPaths>

#ifdef THINKWEB_TEST_XCB
#include "X11Windows.h"

class UnderAWindowManager : public AcceptanceTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != u"xcb")
            GTEST_SKIP() << "needs an X server: the acceptance_under_xvfb run";
        if (!X11::WindowManager::installed())
            GTEST_SKIP() << "openbox, the window manager of these walks, is not installed";
        const QString why = manager.start(x);
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
        AcceptanceTest::SetUp();
        QCoreApplication::instance()->installNativeEventFilter(&keysRead);
    }
    void beforeLaunch() override
    {
        exportMenu = std::make_unique<TWExportMenu>(*documentController);
        services.exporters = exportMenu.get();
    }
    void TearDown() override
    {
        if (app)
            AcceptanceTest::TearDown();
    }

    // Keys typed on the keyboard, each handled before the next.
    void typeOnKeyboard(const QString &text)
    {
        for (const QChar c : text)
            pressOnKeyboard(c.unicode());
    }
    void pressOnKeyboard(xcb_keysym_t symbol)
    {
        const int before = keysRead.released;
        ASSERT_TRUE(x.typeKey(symbol)) << "no window has the keyboard";
        // The program reads the server on a thread of its own, which a busy
        // machine may hold back: the key is handled once it has been read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return keysRead.released > before; }, 20000))
            << "the key went to no window of the program";
        settle();
    }

    // Counts the typed keys the program has read from the server.
    struct KeysRead : QAbstractNativeEventFilter
    {
        bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
        {
            const auto *event = static_cast<const xcb_generic_event_t *>(message);
            // Only typed keys come as sent events (the high bit).
            if (type == "xcb_generic_event_t" && event->response_type == (XCB_KEY_RELEASE | 0x80))
                ++released;
            return false;
        }
        int released = 0;
    };

    X11::Connection x;
    KeysRead keysRead;
    X11::WindowManager manager;
    std::unique_ptr<TWExportMenu> exportMenu;
};

namespace {
constexpr xcb_keysym_t KeyTab = 0xff09, KeyReturn = 0xff0d, KeyEscape = 0xff1b;
}

// After a PowerPoint export Tab adds a branch to the selected one and
// typing names it.
TEST_P(UnderAWindowManager, KeysTypedAfterAPowerPointExportEditTheMap)
{
    UserDefaults::standard().setString(dir.path(), QStringLiteral("ExportPanelLastFolder"));
    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    TWMapBranch &root = *currentMap(document)->root();
    grow(document, root, {QStringLiteral("Home"), QStringLiteral("Travel")});
    const TWMapBranch &travel = *root.children().back();
    click(document, windowPoint(document, *travel.enclosedTextArea()));

    // The export panel, once it has the keyboard: a name and Return.
    bool typed = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *panel = qobject_cast<TWExportPanel *>(QApplication::activeModalWidget());
        if (typed || !panel || x.inputFocus() != panel->winId())
            return;
        typed = true;
        typeOnKeyboard(QStringLiteral("keys.pptx"));
        pressOnKeyboard(KeyReturn);
    });
    driver.start(50);
    ASSERT_TRUE(choose(document, {"File", "Export", "PowerPoint..."}));
    driver.stop();
    ASSERT_TRUE(typed) << "the export panel never had the keyboard";
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("keys.pptx"))));
    settle();

    pressOnKeyboard(KeyTab);
    typeOnKeyboard(QStringLiteral("flights"));
    pressOnKeyboard(KeyEscape);
    grab(document, QStringLiteral("after-keys"));
    EXPECT_EQ(childLabels(travel).join(u',').toStdString(), "flights");
}

ACCEPTANCE_EDITIONS(UnderAWindowManager);

// A palette floated at the last launch and the outline window stay above
// the document window the user raises.
class WindowsAboveTheirDocument : public UnderAWindowManager
{
protected:
    void beforeLaunch() override
    {
        UnderAWindowManager::beforeLaunch();
        UserDefaults::standard().setObject(
            QVariantList{QVariantMap{
                {TWPaletteWindow::WindowFrameKey, QStringLiteral("{{420, 420}, {260, 160}}")},
                {TWPaletteWindow::PaletteIDsKey, QStringList{TWPaletteIDs::MapStyle}}}},
            TWFloatingPalettesController::SaveStatesKey);
        services.floatingPalettes = [this] {
            palettes = std::make_unique<TWFloatingPalettesController>();
            TWFloatingPalettesController::setSharedFloatingPalettesController(palettes.get());
        };
        services.outlineWindow = [this]() -> OutlineWindow * {
            if (!outline)
                outline = std::make_unique<TWOutlineViewController>(true);
            return outline.get();
        };
    }
    void TearDown() override
    {
        outline.reset();
        palettes.reset();
        UnderAWindowManager::TearDown();
    }

    // The palette and outline windows the manager stacks below the
    // document's window once it is raised above the other's. The manager
    // restacks on its own time, and the program hands its windows to the
    // document once that is active: the stacking is read until they are all
    // above it, and those still below are hidden.
    QStringList hiddenWhenRaised(TWDocument *document, TWDocument *other = nullptr)
    {
        QWidget *window = document->mainWindow();
        window->raise();
        window->activateWindow();
        const auto id = xcb_window_t(window->winId());
        const auto otherId = other ? xcb_window_t(other->mainWindow()->winId()) : 0;
        QList<QWidget *> serving{outline->window()};
        if (palettes)
            for (TWPaletteWindow *palette : palettes->paletteWindows())
                serving << palette;
        bool raised = false;
        QStringList hidden;
        QTest::qWaitFor([&] {
            const QList<xcb_window_t> order = x.stacking();
            raised = order.contains(id) && order.indexOf(id) > order.indexOf(otherId);
            hidden.clear();
            for (QWidget *w : serving)
                if (order.indexOf(xcb_window_t(w->winId())) < order.indexOf(id))
                    hidden << QString::fromLatin1(w->metaObject()->className());
            return raised && hidden.isEmpty();
        });
        EXPECT_TRUE(raised) << "the document window was not raised";
        settle();
        return hidden;
    }

    std::unique_ptr<TWFloatingPalettesController> palettes;
    std::unique_ptr<TWOutlineViewController> outline;
};

TEST_P(WindowsAboveTheirDocument, StayAboveTheDocumentWindowTheyServe)
{
    TWDocument *first = newDocument(QSize(700, 500));
    ASSERT_TRUE(first);
    ASSERT_TRUE(choose(first, {"Window", "Outline"}));
    ASSERT_TRUE(outline && QTest::qWaitForWindowExposed(outline->window()));
    outline->window()->move(first->mainWindow()->pos() + QPoint(300, 150)); // over the document
    ASSERT_EQ(palettes ? palettes->paletteWindows().size() : 0, edition() == Edition::Deluxe);
    TWDocument *second = newDocument(QSize(700, 500));
    ASSERT_TRUE(second);
    EXPECT_EQ(hiddenWhenRaised(second, first).join(u',').toStdString(), "") << "the second document";
    EXPECT_EQ(hiddenWhenRaised(first, second).join(u',').toStdString(), "") << "back to the first";
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(Acceptance::grabFolder())
            .filePath(QStringLiteral("WindowsAboveTheirDocument-%1.png")
                          .arg(QString::fromLatin1(Acceptance::editionName(edition())))));
}

ACCEPTANCE_EDITIONS(WindowsAboveTheirDocument);

#endif
