// The program's windows on an X server with a window manager (openbox), as a
// user has them: keys typed on the keyboard go where the server sends them,
// and the manager stacks the windows as their owners ask.

#include "AcceptanceSupport.h"
#include "application/TWExportMenu.h"
#include "application/TWOutlineViewController.h"
#include "exchange/TWExportPanel.h"
#include "model/TWFileIO.h"
#include "palettes/TWFloatingPalettesController.h"
#include "palettes/TWPaletteMapping.h"
#include "palettes/TWPaletteWindow.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>

#ifdef THINKWEB_TEST_XCB
#include "X11Windows.h"
#endif

#ifdef THINKWEB_TEST_XCB

namespace {

// openbox on the test's display for as long as this lives.
class WindowManager
{
public:
    static bool installed() { return !QStandardPaths::findExecutable("openbox").isEmpty(); }

    bool start(X11::Connection &x)
    {
        m_process.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_process.waitForStarted())
            return false;
        return QTest::qWaitFor([&x] { return x.hasWindowManager(); }, 20000);
    }
    ~WindowManager()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished())
            m_process.kill();
    }

private:
    QProcess m_process;
};

TWMapBranch *branchLabelled(TWMapBranch &branch, const QString &text)
{
    const TWTextArea *area = branch.enclosedTextArea().get();
    if (area && area->text().string() == text)
        return &branch;
    for (const auto &child : branch.children())
        if (TWMapBranch *found = branchLabelled(*child, text))
            return found;
    return nullptr;
}

} // namespace

class UnderAWindowManager : public AcceptanceTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != u"xcb" ||
            qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X server: the acceptance_under_xvfb run";
        if (!WindowManager::installed())
            GTEST_SKIP() << "openbox, the window manager these walks run under, is not installed";
        ASSERT_TRUE(x.isValid());
        ASSERT_FALSE(x.hasWindowManager()) << "another window manager runs on this display";
        ASSERT_TRUE(manager.start(x)) << "openbox did not start";
        AcceptanceTest::SetUp();
    }
    // The File menu's Export items, as the program has them.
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

    // Keys typed on the keyboard, each delivered before the next is typed.
    void typeOnKeyboard(const QString &text)
    {
        for (const QChar c : text) {
            ASSERT_TRUE(x.typeKey(c.toLower().unicode(), c.isUpper() ? XCB_MOD_MASK_SHIFT : 0))
                << "no window has the keyboard";
            settleX();
        }
    }
    void pressOnKeyboard(xcb_keysym_t symbol)
    {
        ASSERT_TRUE(x.typeKey(symbol)) << "no window has the keyboard";
        settleX();
    }
    // The server has answered all asked of it and the program has handled
    // what it sent.
    void settleX()
    {
        x.inputFocus(); // a round trip: the keys sent are on their way back
        settle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        settle();
    }

    X11::Connection x;
    WindowManager manager;
    std::unique_ptr<TWExportMenu> exportMenu;
};

namespace {
constexpr xcb_keysym_t KeyTab = 0xff09, KeyReturn = 0xff0d, KeyEscape = 0xff1b;
}

// A PowerPoint export leaves the keyboard with the map: Tab adds a branch
// and typing names it, seen on the screen and in the saved document.
TEST_P(UnderAWindowManager, KeysTypedAfterAPowerPointExportEditTheMap)
{
    UserDefaults::standard().setString(dir.path(), QStringLiteral("ExportPanelLastFolder"));
    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    QWidget *window = document->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    TWMap *map = currentMap(document);
    grow(document, *map->root(), {QStringLiteral("Home"), QStringLiteral("Travel")});
    TWMapBranch *travel = branchLabelled(*map->root(), QStringLiteral("Travel"));
    ASSERT_TRUE(travel);
    grow(document, *travel, {QStringLiteral("Hotels")});
    click(document, windowPoint(document, *travel->enclosedTextArea()));
    const QStringList before = childLabels(*travel);

    // The export panel: a name typed on the keyboard and Return.
    bool typed = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *panel = qobject_cast<TWExportPanel *>(QApplication::activeModalWidget());
        if (typed || !panel || QApplication::activeWindow() != panel ||
            x.inputFocus() != panel->winId())
            return;
        typed = true;
        typeOnKeyboard(QStringLiteral("keys.pptx"));
        pressOnKeyboard(KeyReturn);
    });
    driver.start(50);
    ASSERT_TRUE(choose(document, {"File", "Export", "PowerPoint..."}));
    driver.stop();
    ASSERT_TRUE(typed) << "the export panel never had the keyboard";
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("keys.pptx"))))
        << (alerts.alerts().isEmpty() ? std::string() : alerts.alerts().last().message.toStdString());
    settleX();

    pressOnKeyboard(KeyTab);
    typeOnKeyboard(QStringLiteral("flights"));
    pressOnKeyboard(KeyEscape);
    grab(document, QStringLiteral("after-keys"));
    EXPECT_EQ(childLabels(*travel), before + QStringList{QStringLiteral("flights")})
        << "X focus on " << x.inputFocus() << ", the document window is " << window->winId();

    const QString path = dir.filePath(QStringLiteral("keys.tweb"));
    ASSERT_EQ(document->writeToFile(path), TWFileIO::SaveSucceeded);
    const std::shared_ptr<TWMapsDoc> saved = TWFileIO::readDocumentFromFile(path);
    ASSERT_TRUE(saved && saved->currentMap());
    TWMapBranch *savedTravel = branchLabelled(*saved->currentMap()->root(), QStringLiteral("Travel"));
    ASSERT_TRUE(savedTravel);
    EXPECT_EQ(childLabels(*savedTravel), before + QStringList{QStringLiteral("flights")});
}

ACCEPTANCE_EDITIONS(UnderAWindowManager);

// A palette floated at the last launch and the outline window stay above
// the document window they serve when it is raised, as a click raises it,
// and follow the document the user turns to.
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

    // The windows that must stay above a document's window.
    QList<QWidget *> servingWindows() const
    {
        QList<QWidget *> windows{outline->window()};
        if (palettes)
            for (TWPaletteWindow *window : palettes->paletteWindows())
                windows << window;
        return windows;
    }
    // The document's window raised as a click on it raises it, above the
    // other document's; the serving windows the window manager then stacks
    // below it.
    std::string hiddenBy(TWDocument *document, TWDocument *other = nullptr)
    {
        QWidget *window = document->mainWindow();
        window->raise();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        const xcb_window_t id = xcb_window_t(window->winId());
        const xcb_window_t otherId = other ? xcb_window_t(other->mainWindow()->winId()) : 0;
        // The manager's stacking list follows the raise once it is handled.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<xcb_window_t> order = x.stacking();
                return order.contains(id) && order.indexOf(id) > order.indexOf(otherId);
            },
            10000))
            << "the document window was not raised";
        settleX();
        const QList<xcb_window_t> order = x.stacking();
        QStringList hidden;
        for (QWidget *serving : servingWindows()) {
            const xcb_window_t servingId = xcb_window_t(serving->winId());
            if (order.indexOf(servingId) < order.indexOf(id))
                hidden << QStringLiteral("%1 (owned by %2, the document is %3)")
                              .arg(QString::fromLatin1(serving->metaObject()->className()))
                              .arg(x.transientFor(servingId))
                              .arg(id);
        }
        return hidden.join(u"; ").toStdString();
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
    ASSERT_EQ(palettes ? palettes->paletteWindows().size() : 0,
              edition() == Edition::Deluxe ? 1 : 0);
    EXPECT_EQ(hiddenBy(first), std::string()) << "the first document";

    TWDocument *second = newDocument(QSize(700, 500));
    ASSERT_TRUE(second);
    EXPECT_EQ(hiddenBy(second, first), std::string()) << "the second document";
    EXPECT_EQ(hiddenBy(first, second), std::string()) << "back to the first document";
    // The whole screen, for a person to look at.
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(Acceptance::grabFolder())
            .filePath(QStringLiteral("WindowsAboveTheirDocument-%1.png")
                          .arg(QString::fromLatin1(Acceptance::editionName(edition())))));
}

ACCEPTANCE_EDITIONS(WindowsAboveTheirDocument);

#endif
