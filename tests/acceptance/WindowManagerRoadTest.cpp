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
#include <QClipboard>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <poppler/qt6/poppler-qt6.h>

#ifdef THINKWEB_TEST_XCB
#include "X11Windows.h"

class UnderAWindowManager : public AcceptanceTest
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariable("QT_QPA_PLATFORM") != u"xcb")
            GTEST_SKIP() << "needs an X server: the acceptance_under_xvfb run";
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            GTEST_SKIP() << "openbox, the window manager of these walks, is not installed";
        ASSERT_TRUE(x.isValid());
        ASSERT_FALSE(x.hasWindowManager()) << "another window manager runs on this display";
        manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(QTest::qWaitFor([this] { return x.hasWindowManager(); }, 20000));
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
        manager.terminate();
        manager.waitForFinished();
    }

    // Keys typed on the keyboard, each handled before the next.
    void typeOnKeyboard(const QString &text)
    {
        for (const QChar c : text)
            pressOnKeyboard(c.unicode());
    }
    void pressOnKeyboard(xcb_keysym_t symbol, uint16_t modifiers = 0)
    {
        const int before = keysRead.released;
        ASSERT_TRUE(x.typeKey(symbol, modifiers)) << "no window has the keyboard";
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
    QProcess manager;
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

// A document of two maps, the first shown: after a PowerPoint export of
// both the first is shown again, though no window is active when the
// export's panel has just closed.
TEST_P(UnderAWindowManager, APowerPointExportOfTwoMapsShowsTheMapShownBefore)
{
    UserDefaults::standard().setString(dir.path(), QStringLiteral("ExportPanelLastFolder"));
    UserDefaults::standard().setBool(false, TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    TWMapsDoc &maps = *document->mapsDocument();
    grow(document, *currentMap(document)->root(), {QStringLiteral("Home")});
    ASSERT_TRUE(choose(document, {"Map", "Add Map"}));
    ASSERT_EQ(maps.countOfMaps(), 2);
    grow(document, *currentMap(document)->root(), {QStringLiteral("Away")});
    maps.undoManager()->disableUndoRegistration();
    maps.setCurrentMapNumber(0);
    maps.undoManager()->enableUndoRegistration();
    settle();
    ASSERT_EQ(childLabels(*currentMap(document)->root()).join(u',').toStdString(), "Home");

    // Both maps are chosen as the panel opens; a name and Return.
    bool typed = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *panel = qobject_cast<TWExportPanel *>(QApplication::activeModalWidget());
        if (typed || !panel || x.inputFocus() != panel->winId())
            return;
        typed = true;
        typeOnKeyboard(QStringLiteral("maps.pptx"));
        pressOnKeyboard(KeyReturn);
    });
    driver.start(50);
    ASSERT_TRUE(choose(document, {"File", "Export", "PowerPoint..."}));
    driver.stop();
    ASSERT_TRUE(typed) << "the export panel never had the keyboard";
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("maps.pptx"))));
    settle();

    grab(document, QStringLiteral("after-export"));
    EXPECT_EQ(maps.currentMapNumber(), 0);
    EXPECT_EQ(childLabels(*currentMap(document)->root()).join(u',').toStdString(), "Home");
}

// Ctrl+C on a branch gives other programs a PDF of the whole map as the
// window draws it: every label whole, no selection marks, so the same
// picture whichever branch was copied.
TEST_P(UnderAWindowManager, ACopiedBranchOffersThePictureOfTheWholeMap)
{
    const QString path = dir.filePath(QStringLiteral("edited.tweb"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(THINKWEB_TEST_DATA "/opening/opens-edited.tweb"), path));
    TWDocument *document = openDocument(path, QSize(1000, 800));
    ASSERT_TRUE(document);
    TWMap &map = *currentMap(document);
    const Rect bounds = map.getBoundingPrintingRectForAllGraphics();
    QList<QImage> pictures;
    for (const QString name : {QStringLiteral("Packing"), QStringLiteral("Budget")}) {
        SCOPED_TRACE(name.toStdString());
        std::shared_ptr<TWMapBranch> branch;
        for (const auto &b : map.allBranches())
            if (label(*b) == name)
                branch = b;
        ASSERT_TRUE(branch);
        click(document, windowPoint(document, *branch->enclosedTextArea()));
        ASSERT_EQ(map.selectedBranch(), branch);
        grab(document, QStringLiteral("selected-") + name);
        pressOnKeyboard('c', XCB_MOD_MASK_CONTROL);

        // Read while the branch is still selected.
        const QMimeData *data = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(data);
        const auto pdf =
            Poppler::Document::loadFromData(data->data(QStringLiteral("application/pdf")));
        ASSERT_TRUE(pdf && pdf->numPages() == 1) << "no PDF on the clipboard";
        const auto page = pdf->page(0);
        EXPECT_NEAR(page->pageSizeF().width(), bounds.width(), 1);
        EXPECT_NEAR(page->pageSizeF().height(), bounds.height(), 1);
        // Every label, in full.
        const QString text = page->text(QRectF(QPointF(0, 0), page->pageSizeF()));
        for (const auto &b : map.allBranches())
            for (const QString &word : label(*b).split(u' ', Qt::SkipEmptyParts))
                EXPECT_TRUE(text.contains(word)) << word.toStdString();
        pictures << page->renderToImage(72, 72).convertToFormat(QImage::Format_RGB32);
        pictures.last().save(
            QDir(Acceptance::grabFolder())
                .filePath(QStringLiteral("ACopiedBranchOffersThePictureOfTheWholeMap-%1-%2-pdf.png")
                              .arg(QString::fromLatin1(Acceptance::editionName(edition())), name)));
    }
    ASSERT_EQ(pictures.size(), 2);
    ASSERT_EQ(pictures[0].size(), pictures[1].size());
    QRect differing;
    for (int y = 0; y < pictures[0].height(); ++y)
        for (int x = 0; x < pictures[0].width(); ++x)
            if (pictures[0].pixel(x, y) != pictures[1].pixel(x, y))
                differing |= QRect(x, y, 1, 1);
    EXPECT_TRUE(differing.isEmpty()) << "the pictures show what was selected, at "
                                     << differing.x() << "," << differing.y() << " "
                                     << differing.width() << "x" << differing.height();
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
