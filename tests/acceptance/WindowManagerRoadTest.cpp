// The program's windows on an X server under a window manager (openbox), as
// a user has them: keys typed go where the server sends them, and the
// manager stacks the windows as their owners ask.

#include "WindowManagerSupport.h"
#include "application/TWOutlineViewController.h"
#include "canvas/TWFindController.h"
#include "canvas/TWFindPanel.h"
#include "exchange/TWExportPanel.h"
#include "palettes/TWFloatingPalettesController.h"
#include "palettes/TWPaletteMapping.h"
#include "palettes/TWPaletteWindow.h"
#include "platform/SpellChecker.h"

#include <QAbstractNativeEventFilter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

#ifdef THINKWEB_TEST_XCB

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

// The spelling panel comes to the front and stays above the document whose
// misspelled words it shows, also after its own buttons show the next one.
TEST_P(UnderAWindowManager, TheSpellingPanelStaysAboveItsDocument)
{
    const QString words = QStringLiteral(THINKWEB_TEST_DATA "/spelling");
    HunspellSpellChecker tiny(words + "/tiny.aff", words + "/tiny.dic", "en_TINY");
    SpellChecker::Scope scope(&tiny);
    TWDocument *document = newDocument(QSize(800, 600));
    ASSERT_TRUE(document);
    grow(document, *currentMap(document)->root(), {"quik", "brwn", "idea"});

    TWFindController &find = TWFindController::shared();
    const auto id = xcb_window_t(document->mainWindow()->winId());
    // Read until the manager has restacked, or a generous while has passed.
    const auto panelIsAbove = [&] {
        QWidget *panel = find.spellingPanel();
        const bool above = QTest::qWaitFor(
            [&] {
                const QList<xcb_window_t> order = x.stacking();
                const auto at = order.indexOf(xcb_window_t(panel->winId()));
                return at >= 0 && order.contains(id) && at > order.indexOf(id);
            },
            20000);
        settle();
        return above;
    };

    ASSERT_TRUE(choose(document, {"Edit", "Spelling", "Show Spelling..."}));
    TWSpellingPanel *panel = find.spellingPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    QStringList shown{panel->misspelledWord()};
    EXPECT_TRUE(panelIsAbove()) << "shown";
    // Its buttons select the next word in the document, which comes forward.
    for (const char *button : {"findNext", "ignore"}) {
        QTest::mouseClick(panel->button(QString::fromLatin1(button)), Qt::LeftButton);
        settle();
        shown << panel->misspelledWord();
        EXPECT_TRUE(panelIsAbove()) << "after " << button;
    }
    // Three words, one after the other: each click selected another.
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), 3)
        << shown.join(u',').toStdString();
    EXPECT_FALSE(shown.contains(QString())) << shown.join(u',').toStdString();
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(Acceptance::grabFolder())
            .filePath(QStringLiteral("SpellingPanelAboveItsDocument-%1.png")
                          .arg(QString::fromLatin1(Acceptance::editionName(edition())))));
    panel->close();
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
    EXPECT_EQ(hiddenWhenRaised(second, first).join(u',').toStdString(), "")
        << "the second document";
    EXPECT_EQ(hiddenWhenRaised(first, second).join(u',').toStdString(), "") << "back to the first";
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QDir(Acceptance::grabFolder())
            .filePath(QStringLiteral("WindowsAboveTheirDocument-%1.png")
                          .arg(QString::fromLatin1(Acceptance::editionName(edition())))));
}

ACCEPTANCE_EDITIONS(WindowsAboveTheirDocument);

#endif
