// Questions answered from the keyboard, the window left when nothing opened,
// and the windows that serve a document (imports, the outline window, the
// font and colour panels), under a window manager as a user has them.

#include "../application/LoopbackHTTPServer.h"
#include "MapComparison.h"
#include "PrintDialogs.h"
#include "WindowManagerSupport.h"
#include "application/ApplicationMenus.h"
#include "application/DialogAlerts.h"
#include "application/ExchangeReaders.h"
#include "application/TWAppcastUpdater.h"
#include "application/TWDDocument.h"
#include "application/TWImportController.h"
#include "application/TWMapTabBar.h"
#include "application/TWOutlineViewController.h"
#include "application/TWTemplate.h"
#include "application/TWToolPaletteService.h"
#include "application/TWToolbarController.h"
#include "application/TWTutorController.h"
#include "application/TWUpdateController.h"
#include "canvas/TWFindController.h"
#include "canvas/TWFindPanel.h"
#include "canvas/TWToolPaletteController.h"
#include "interface/FontPanel.h"
#include "interface/TWInputPanel.h"
#include "mapdrawing/TWCPrintController.h"
#include "mapdrawing/TWDPrintController.h"
#include "model/TWHyperlink.h"
#include "model/TWLinkServices.h"
#include "palettes/TWGraphicStyleEditor.h"
#include "palettes/TWMapStyleEditor.h"
#include "palettes/TWPaletteBezel.h"
#include "palettes/TWPaletteBezelContainerView.h"
#include "palettes/TWPaletteMapping.h"
#include "palettes/TWStyleView.h"
#include "styles/TWStyleManager.h"
#include "support/Color.h"
#include "support/FontRegistry.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QDirIterator>
#include <QFile>
#include <QFontDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTextEdit>
#include <QToolBar>

#ifdef THINKWEB_TEST_XCB

namespace {
constexpr xcb_keysym_t KeyEscape = 0xff1b, KeyReturn = 0xff0d, KeyTab = 0xff09;
constexpr uint16_t ControlMask = XCB_MOD_MASK_CONTROL;

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

class QuestionsAndWindows : public UnderAWindowManager
{
protected:
    void beforeLaunch() override
    {
        UnderAWindowManager::beforeLaunch();
        importer = std::make_unique<TWImportController>(*documentController);
        installExchangeReaders(*importer);
        services.importers = importer.get();
        services.outlineWindow = [this]() -> OutlineWindow * {
            if (!outline)
                outline = std::make_unique<TWOutlineViewController>(true);
            return outline.get();
        };
    }
    void TearDown() override
    {
        // The shared panels and their dialogs go while the application runs.
        delete &FontPanel::shared();
        delete &ColorPanel::shared();
        outline.reset();
        UnderAWindowManager::TearDown();
        importer.reset();
    }

    static xcb_window_t idOf(const QWidget *window) { return xcb_window_t(window->winId()); }
    bool hasKeyboard(const QWidget *window) { return x.inputFocus() == idOf(window); }
    // Asks for the keyboard until the window has it: a window mapped a
    // moment ago may not take it at the first request.
    bool waitForKeyboard(QWidget *window)
    {
        const bool had = QTest::qWaitFor(
            [&] {
                if (hasKeyboard(window))
                    return true;
                window->activateWindow();
                return false;
            },
            20000);
        settle();
        return had;
    }
    // The screen as the user sees it, kept under the test's and the step's names.
    void grabScreen(const QString &step)
    {
        settle();
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        QString name = QStringLiteral("%1-%2.png").arg(QString::fromLatin1(info->name()), step);
        name.replace(QLatin1Char('/'), QLatin1Char('-'));
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir(Acceptance::grabFolder()).filePath(name));
    }
    // The document window's toolbar item, pressed.
    void pressToolbarItem(TWDocument *document, const QString &identifier)
    {
        auto *toolbar = document->mainWindow()->findChild<QToolBar *>();
        ASSERT_TRUE(toolbar);
        for (QAction *item : toolbar->actions())
            if (item->objectName() == identifier) {
                ASSERT_TRUE(item->isEnabled()) << identifier.toStdString();
                item->trigger();
                settle();
                return;
            }
        FAIL() << "no toolbar item " << identifier.toStdString();
    }

    // Asks a question through the program's own dialogs and presses Escape
    // on it once it has the keyboard. The button Escape chose; a question
    // that Escape left up is ended and noted. The first `returns` questions
    // are answered with Return instead, and a panel that asks for a name
    // (to save or export under) is given `typed` and Return.
    struct EscapeAnswer
    {
        QString chosen;
        int asked = 0;
        bool stayedUp = false;
        // The program's windows the window manager kept above a question.
        QStringList above;
        // The titles of the questions asked, in turn.
        QStringList titles;
    };
    // How a question that has the keyboard is answered, its safe answer or
    // not; by default Escape, or Return.
    using Answering = std::function<void(QMessageBox *question, bool safe)>;
    // The program's shown windows stacked above `question`, read until
    // there are none (the manager restacks on its own time); those that
    // stay on top left out when asked.
    QStringList stackedAbove(const QWidget *question, bool butThoseOnTop = false)
    {
        QStringList above;
        QTest::qWaitFor(
            [&] {
                above.clear();
                const QList<xcb_window_t> order = x.stacking();
                const qsizetype at = order.indexOf(idOf(question));
                for (QWidget *window : QApplication::topLevelWidgets())
                    if (window != question && window->isVisible() &&
                        order.indexOf(idOf(window)) > at &&
                        !(butThoseOnTop &&
                          window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)))
                        above << window->windowTitle();
                return at >= 0 && above.isEmpty();
            },
            20000);
        return above;
    }
    // Tab, as a user leaves a control with it: Control+Tab from a text,
    // where Tab is typed.
    void tabOnKeyboard()
    {
        QWidget *focus = QApplication::focusWidget();
        const bool typed = qobject_cast<QPlainTextEdit *>(focus) || qobject_cast<QTextEdit *>(focus);
        pressOnKeyboard(KeyTab, typed ? ControlMask : 0);
    }
    // The panel's buttons that Return would press.
    static QList<QPushButton *> defaultButtons(const QWidget *panel)
    {
        QList<QPushButton *> defaults;
        for (QPushButton *button : panel->findChildren<QPushButton *>())
            if (button->isDefault() && button->isVisible())
                defaults << button;
        return defaults;
    }
    // A point of the window's title bar, where no window stacked above it
    // covers it, away from its buttons; null when there is none.
    QPoint uncoveredTitleBar(const QWidget *window)
    {
        const QRect frame = window->frameGeometry();
        const int bar = window->geometry().top() - frame.top();
        const QList<xcb_window_t> order = x.stacking();
        const qsizetype at = order.indexOf(idOf(window));
        if (bar < 4 || at < 0)
            return {};
        for (int left = frame.right() - 100; left > frame.left() + 40; left -= 20) {
            const QPoint point(left, frame.top() + bar / 2);
            bool covered = false;
            for (QWidget *other : QApplication::topLevelWidgets())
                covered = covered || (other != window && other->isVisible() &&
                                      order.indexOf(idOf(other)) > at &&
                                      other->frameGeometry().contains(point));
            if (!covered)
                return point;
        }
        return {};
    }
    EscapeAnswer answerWithEscape(const std::function<void()> &ask, int returns = 0,
                                  const QString &typed = QString(),
                                  const Answering &answering = nullptr)
    {
        struct Watch : DialogAlerts
        {
            using Alerts::runAlertPanel;
            EscapeAnswer answer;
            int runAlertPanel(const QString &title, const QString &message,
                              const QStringList &buttons, int safeAnswer) override
            {
                ++answer.asked;
                answer.titles << title;
                const int index = DialogAlerts::runAlertPanel(title, message, buttons, safeAnswer);
                answer.chosen = index >= 0 && index < buttons.size() ? buttons.at(index)
                                                                     : QStringLiteral("(none)");
                return index;
            }
        } watch;
        const Alerts::Scope scope(&watch);
        QPointer<QMessageBox> pressed;
        QList<QPointer<QWidget>> filled;
        int panelTicks = 0;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            // A panel shown again (the same window) is a new question.
            if (!modal)
                filled.clear();
            auto *box = qobject_cast<QMessageBox *>(modal);
            if (!box) {
                // A panel asking for a name; a progress panel is left to its work.
                if (!qobject_cast<QDialog *>(modal))
                    return;
                if (modal && !typed.isEmpty() && !filled.contains(modal) && hasKeyboard(modal) &&
                    QGuiApplication::focusWindow() == modal->windowHandle()) {
                    filled << modal;
                    panelTicks = 0;
                    grabScreen(QStringLiteral("panel-%1").arg(++questionsShown));
                    typeOnKeyboard(typed);
                    pressOnKeyboard(KeyReturn);
                } else if (modal && filled.contains(modal) && ++panelTicks > 400) {
                    // Return left it up: ended, so that the walk goes on.
                    watch.answer.stayedUp = true;
                    grabScreen(QStringLiteral("panel-stayed-%1").arg(questionsShown));
                    modal->close();
                }
                return;
            }
            if (box == pressed) {
                watch.answer.stayedUp = true;
                box->done(-1);
                return;
            }
            if (!hasKeyboard(box))
                return;
            pressed = box;
            watch.answer.above << stackedAbove(box);
            grabScreen(QStringLiteral("question-%1").arg(++questionsShown));
            if (answering)
                answering(box, watch.answer.asked > returns);
            else
                pressOnKeyboard(watch.answer.asked > returns ? KeyEscape : KeyReturn);
        });
        driver.start(50);
        ask();
        driver.stop();
        settle();
        return watch.answer;
    }

    // Presses Return on each notice once it has the keyboard.
    void answerNoticesWithReturn(QTimer &driver)
    {
        QObject::connect(&driver, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (box && hasKeyboard(box))
                pressOnKeyboard(KeyReturn);
        });
        driver.start(50);
    }

    // A panel the user asked for, shown by `ask`: once it has the keyboard
    // the program's windows stacked above it are noted and the screen kept,
    // then Escape is pressed. A panel that Escape left up is ended.
    struct PanelSeen
    {
        QString title;
        QStringList above;
        bool stayedUp = false;
    };
    // whileUp, if given, is done with the panel once it has the keyboard,
    // before Escape answers it.
    PanelSeen answerPanelWithEscape(const std::function<void()> &ask,
                                    const std::function<void(QDialog *)> &whileUp = nullptr)
    {
        PanelSeen seen;
        QPointer<QDialog> pressed;
        int ticks = 0;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto *panel = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!panel)
                return;
            if (panel == pressed) {
                if (++ticks > 400) {
                    seen.stayedUp = true;
                    panel->reject();
                }
                return;
            }
            if (!hasKeyboard(panel) || QGuiApplication::focusWindow() != panel->windowHandle())
                return;
            pressed = panel;
            ticks = 0;
            seen.title = panel->windowTitle();
            seen.above = stackedAbove(panel);
            grabScreen(QStringLiteral("panel-%1").arg(++questionsShown));
            if (whileUp)
                whileUp(panel);
            pressOnKeyboard(KeyEscape);
        });
        driver.start(50);
        ask();
        // A sheet opened without a loop of its own is up until it is answered.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return !seen.title.isEmpty() && !QApplication::activeModalWidget(); }, 60000))
            << "the panel was never shown and answered";
        driver.stop();
        settle();
        return seen;
    }

    std::unique_ptr<TWImportController> importer;
    std::unique_ptr<TWOutlineViewController> outline;
    int questionsShown = 0;
};

// Escape gives every question's safe answer, wherever the caller placed it,
// and the question opens, runs, shows or changes nothing.
TEST_P(QuestionsAndWindows, EscapeAnswersEveryQuestionSafely)
{
    const QString pdf = dir.filePath(QStringLiteral("sample.pdf"));
    writeFile(pdf, "%PDF-1.4\n");
    const QString script = dir.filePath(QStringLiteral("run.sh"));
    writeFile(script, "#!/bin/sh\n");
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
    const QString saved = dir.filePath(QStringLiteral("kept.tweb"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(THINKWEB_TEST_DATA "/opening/opens-edited.tweb"), saved));
    QFile::setPermissions(saved, QFile::permissions(saved) | QFileDevice::WriteOwner);

    // A wrong answer may close the document: each row checks it is still there.
    QPointer<TWDocument> document = openDocument(saved);
    ASSERT_TRUE(document);
    // Another document, its window opened last: the questions come from the
    // first, clicked back into, and none of their answers reaches the other.
    const QString behind = dir.filePath(QStringLiteral("behind.tweb"));
    ASSERT_TRUE(QFile::copy(saved, behind));
    QPointer<TWDocument> other = openDocument(behind);
    ASSERT_TRUE(other && other != document);
    const QByteArray otherMaps = MapComparison::snapshot(*other->mapsDocument());
    const qsizetype documentsOpen = documentController->documents().size();
    document->mainWindow()->raise();
    document->mainWindow()->activateWindow();
    QApplication::setActiveWindow(document->mainWindow());
    ASSERT_TRUE(waitForKeyboard(document->mainWindow()));
    // An edit, so that closing and reverting ask.
    TWMap *map = currentMap(document);
    grow(document, *map->root(), {QStringLiteral("edit")});
    ASSERT_TRUE(document->isDocumentEdited());
    const int children = map->root()->countOfChildren();

    TWTutorController tutor;
    TWUpdateController::Environment quiet;
    quiet.startDelay = -1;
    TWUpdateController updates(quiet);
    UserDefaults::standard().setBool(true, TWPreferences::PromptForTutorAtStartupKey);

    // A server that offers a newer version, to the program's updater and to
    // a beta build's check.
    LoopbackHTTPServer server;
    ASSERT_TRUE(server.listen());
    server.route(QStringLiteral("/appcast.xml"),
                 {200, "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
                       "<item><title>Thinkweb 99</title><enclosure url=\"" +
                           server.baseURL().toUtf8() +
                           "/Thinkweb-99.tar.gz\" sparkle:version=\"99.0\" length=\"3\"/>"
                           "</item></channel></rss>"});
    server.route(QStringLiteral("/Thinkweb-99.tar.gz"), {200, "new"});
    server.route(TWUpdateController::VersionsPath,
                 {200, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
                       "<dict><key>version</key><string>4.1</string></dict></array></plist>"});
    server.route(TWUpdateController::BetaPath, {200, "4.1b3"});
    UserDefaults::standard().setString(server.baseURL() + QStringLiteral("/appcast.xml"),
                                       TWAppcastUpdater::FeedURLKey);
    UserDefaults::standard().setString(server.baseURL(), TWPreferences::ServerBaseURLKey);
    UserDefaults::standard().setBool(true, TWUpdateController::SeenNoticeKey);
    const QString downloads = dir.filePath(QStringLiteral("Downloads"));
    TWAppcastUpdater::Environment offered;
    offered.currentVersion = QStringLiteral("4.0");
    offered.downloadFolder = downloads;
    offered.startDelay = -1;
    TWAppcastUpdater appcast(offered);
    QStringList opened;
    TWUpdateController::Environment betaBuild = quiet;
    betaBuild.currentVersion = QStringLiteral("4.1b2");
    betaBuild.openUrl = [&opened](const QUrl &url) {
        opened << url.toString();
        return true;
    };
    TWUpdateController beta(betaBuild);

    // Files a question would replace: a template and two numbered exports.
    const QString templateName = QStringLiteral("escapetest");
    const QString exported = dir.filePath(QStringLiteral("maps.png"));
    for (const char *name : {"maps 1.png", "maps 2.png"})
        writeFile(dir.filePath(QString::fromLatin1(name)), "before");
    UserDefaults::standard().setString(dir.path(), QStringLiteral("ExportPanelLastFolder"));
    UserDefaults::standard().setBool(false, TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
    const auto templateBytes = [&] {
        return bytesOf(TWTemplateController::sharedTemplateController().customFolder() + u'/' + templateName + u'.' +
                       TWTemplateGroup::Extension);
    };

    // The style palettes in the document's dock, and the editors their
    // menus open.
    const auto paletteButton = [&](const QString &palette) -> QPushButton * {
        for (TWPaletteBezel *bezel : document->paletteDock()->bezels())
            if (bezel->paletteID() == palette)
                for (QPushButton *button : bezel->findChildren<QPushButton *>())
                    if (button->text() == u"Update" && button->isVisible())
                        return button;
        return nullptr;
    };
    // The map's palettes show while nothing is selected: a click on the
    // empty canvas.
    const auto selectNothing = [&] {
        QWidget *canvas = document->graphicView()->viewport();
        click(document, canvas->mapTo(document->mainWindow(),
                                      canvas->rect().bottomRight() - QPoint(20, 20)));
        EXPECT_TRUE(currentMap(document)->selectedGraphics().isEmpty());
    };
    // The graphic palettes show for a selection: the root, clicked.
    const auto selectFor = [&](const QString &palette) {
        if (palette == TWPaletteIDs::MapStyle)
            selectNothing();
        else if (currentMap(document)->selectedGraphics().isEmpty())
            click(document, windowPoint(document, *currentMap(document)->root()->enclosedTextArea()));
    };
    const auto pressPaletteUpdate = [&](const QString &palette) {
        selectFor(palette);
        QPushButton *update = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (update = paletteButton(palette)); }, 20000));
        ASSERT_TRUE(update) << "no Update button in " << palette.toStdString();
        // Scrolled to, as the user scrolls the dock.
        for (QWidget *up = update->parentWidget(); up; up = up->parentWidget())
            if (auto *scrolled = qobject_cast<QScrollArea *>(up)) {
                scrolled->ensureWidgetVisible(update);
                settle();
                break;
            }
        clickWidget(document, update);
    };
    const auto pressEditorButton = [&](const QString &palette, const QString &title) {
        selectFor(palette);
        TWStyleView *preview = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (TWPaletteBezel *bezel : document->paletteDock()->bezels())
                    if (bezel->paletteID() == palette)
                        preview = bezel->findChild<TWStyleView *>();
                return preview;
            },
            20000));
        ASSERT_TRUE(preview && preview->styleMenu()) << palette.toStdString();
        QAction *edit = preview->styleMenu()->actions().last();
        ASSERT_EQ(edit->text().toStdString(), "Edit Styles");
        edit->trigger();
        settle();
        QWidget *editor = palette == TWPaletteIDs::MapStyle
                              ? TWMapStyleEditor::sharedMapStyleEditor().window()
                              : TWGraphicStyleEditor::sharedGraphicStyleEditor().window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
        for (QPushButton *button : editor->findChildren<QPushButton *>())
            if (button->text() == title) {
                QTest::mouseClick(button, Qt::LeftButton);
                settle();
                editor->close();
                settle();
                return;
            }
        FAIL() << "no button " << title.toStdString();
    };
    // The map styles the user saved, as files.
    const auto mapStyles = [] {
        QStringList files;
        QDirIterator it(TWStyleManager::userMapStylesFolder(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            files << path + u'=' + QString::fromLatin1(bytesOf(path).toBase64());
        }
        files.sort();
        return files;
    };
    const QStringList stylesBefore = mapStyles();
    // The root selected, so the graphic style palette shows its style.
    click(document, windowPoint(document, *map->root()->enclosedTextArea()));
    const TWMapBranch &first = *map->root()->children().at(0);
    const TWMapBranch &second = *map->root()->children().at(1);
    const int layout = map->layoutAssistanceMode();
    ASSERT_NE(layout, 1) << "free layout: several branches would move unasked";

    // The Tool Palette, which stays on top, moved over the question's safe
    // button, which is then clicked: the click reaches the question.
    TWToolPaletteController &palette = TWToolPaletteController::sharedToolPaletteController();
    TWToolPaletteService tools(palette, app.get());
    const Answering clickUnderToolPalette = [&](QMessageBox *question, bool) {
        QAbstractButton *safe = question->escapeButton();
        QWidget *panel = palette.panel();
        ASSERT_TRUE(safe && panel && panel->isVisible());
        const QPoint at = safe->mapToGlobal(safe->rect().center());
        panel->move(at - QPoint(panel->width() / 2, panel->height() / 2));
        EXPECT_TRUE(QTest::qWaitFor([&] { return panel->geometry().contains(at); }, 20000));
        grabScreen(QStringLiteral("tools-over-%1").arg(questionsShown));
        ACCEPTANCE_CLICK(x, at);
        // Answered once the program has the click; still up, the palette had it.
        const QPointer<QMessageBox> asked = question;
        QTest::qWaitFor([&] { return !asked || !asked->isVisible(); }, 20000);
    };

    // Two questions have no route a user can take here: the warning about
    // an add-on that exists only on another system (its folder is never on
    // this one), and, in Compact, which has no map tabs, closing a map tab.
    const struct
    {
        const char *question;
        const char *safe;
        std::function<void()> ask;
        // What the question would have done had it not been answered safely;
        // none where it would only have changed the document, which every
        // row checks.
        std::function<bool()> unchanged;
        // Questions before it, answered with Return; what a panel asking
        // for a name is given.
        int returns = 0;
        const char *typed = "";
        bool deluxeOnly = false;
        // How it is answered, where not by the keyboard; the title the last
        // question asked has, where more than one could be asked.
        Answering answering = nullptr;
        const char *title = nullptr;
    } questions[] = {
        {"Open this file?", "Cancel",
         [&] { TWLinkServices::followURL(QUrl::fromLocalFile(pdf)); },
         [&] { return desktopUrls.isEmpty(); }},
        {"Open this link?", "Cancel",
         [] { TWLinkServices::followURL(QUrl(QStringLiteral("ftp://example.org/file.txt"))); },
         [&] { return desktopUrls.isEmpty(); }},
        {"Load this local file?", "Cancel",
         [&] {
             TWHyperlink(TWHyperlink::ThinkwebURL, QUrl::fromLocalFile(saved).toString(),
                         std::nullopt, std::nullopt, std::nullopt)
                 .followLinkURL();
         },
         [&] { return documentController->documents().size() == documentsOpen; }},
        {"a program is never run", "OK",
         [&] { TWLinkServices::followURL(QUrl::fromLocalFile(script)); },
         [&] { return desktopUrls.isEmpty(); }},
        {"save on close", "Cancel", [&] { document->mainWindow()->close(); },
         [&] {
             return document && document->mainWindow()->isVisible() &&
                    document->isDocumentEdited();
         }},
        {"save on close, the Find panel open", "Cancel",
         [&] {
             // The panel stays above the document, which the user closes.
             EXPECT_TRUE(choose(document, {"Edit", "Find", "Find..."}));
             QWidget *find = TWFindController::shared().findPanel();
             ASSERT_TRUE(find && QTest::qWaitForWindowExposed(find));
             ASSERT_TRUE(waitForKeyboard(document->mainWindow()));
             document->mainWindow()->close();
             find->close();
         },
         [&] {
             return document && document->mainWindow()->isVisible() &&
                    document->isDocumentEdited();
         }},
        {"save on close, the Tool Palette over its Cancel", "Cancel",
         [&] {
             tools.showPanel();
             ASSERT_TRUE(palette.panel() && QTest::qWaitForWindowExposed(palette.panel()));
             ASSERT_TRUE(waitForKeyboard(document->mainWindow()));
             document->mainWindow()->close();
             tools.closePanel();
         },
         [&] {
             return document && document->mainWindow()->isVisible() &&
                    document->isDocumentEdited();
         },
         0, "", false, clickUnderToolPalette},
        {"the file changed on disk", "Cancel",
         [&] {
             writeFile(saved, bytesOf(saved) + ' ');
             document->save();
         },
         [&] { return document && document->isDocumentEdited(); }},
        {"Revert to Saved", "Cancel",
         [&] { EXPECT_TRUE(choose(document, {"File", "Revert to Saved"})); },
         [&] {
             return document && currentMap(document)->root()->countOfChildren() == children;
         }},
        {"Replace All", "Cancel",
         [&] {
             TWFindController finder;
             TWFindController::setShared(&finder);
             finder.setFindString(QStringLiteral("edit"));
             finder.setReplaceString(QStringLiteral("replaced"));
             finder.replaceAll();
             TWFindController::setShared(nullptr);
         },
         [&] {
             const QStringList labels = childLabels(*map->root());
             return labels.contains(u"edit") && !labels.contains(u"replaced");
         }},
        {"the tutorials at start", "No", [&] { tutor.showTutorAlert(); },
         [&] {
             return !(tutor.mainWindow() && tutor.mainWindow()->isVisible()) &&
                    UserDefaults::standard().boolForKey(TWPreferences::PromptForTutorAtStartupKey);
         }},
        {"checking for updates", "No", [&] { updates.firstLaunch(); },
         [&] { return !updates.isManualUpdate() && !updates.downloadActive(); }},
        {"a newer version to download", "Not Now",
         [&] {
             appcast.checkForUpdates();
             EXPECT_TRUE(QTest::qWaitFor([&] { return appcast.finishedChecks() >= 1; }, 60000));
         },
         [&] { return !QFileInfo::exists(downloads) || QDir(downloads).isEmpty(); }},
        {"a newer beta to download", "Cancel",
         [&] {
             beta.manualUpdate();
             EXPECT_TRUE(QTest::qWaitFor([&] { return beta.completedChecks() >= 1; }, 60000));
         },
         [&] { return opened.isEmpty(); }},
        {"update the graphic style", "Cancel",
         [&] { pressPaletteUpdate(TWPaletteIDs::GeneralStyle); },
         // Updated, the style is shown in its editor.
         [] { return !TWGraphicStyleEditor::sharedGraphicStyleEditor().window()->isVisible(); }},
        {"update the graphics of the updated style", "No",
         [&] { pressPaletteUpdate(TWPaletteIDs::GeneralStyle); }, nullptr, 1},
        {"update the map style", "Cancel", [&] { pressPaletteUpdate(TWPaletteIDs::MapStyle); },
         [&] { return mapStyles() == stylesBefore; }},
        {"update the graphics of a style in its editor", "No",
         [&] {
             pressEditorButton(TWPaletteIDs::GeneralStyle, QStringLiteral("Update Existing Graphics"));
         },
         nullptr},
        {"update the maps of a style in its editor", "No",
         [&] { pressEditorButton(TWPaletteIDs::MapStyle, QStringLiteral("Update Existing Maps")); },
         nullptr},
        {"move several branches outside free layout", "No",
         [&] {
             click(document, windowPoint(document, *first.enclosedTextArea()));
             click(document, windowPoint(document, *second.enclosedTextArea()), Qt::ShiftModifier);
             const QPoint from = windowPoint(document, *second.enclosedTextArea());
             drag(document, from, from + QPoint(60, 40));
         },
         [&] { return map->layoutAssistanceMode() == layout; }},
        {"replace a template", "Cancel",
         [&] {
             // Saved once under the name, asked the second time.
             const QByteArray saved = templateBytes();
             if (saved.isEmpty()) {
                 EXPECT_TRUE(choose(document, {"Map", "Save as Template..."}));
                 ASSERT_FALSE(templateBytes().isEmpty()) << "the template was not saved";
             }
             EXPECT_TRUE(choose(document, {"Map", "Save as Template..."}));
         },
         [&] { return !templateBytes().isEmpty(); }, 0, "escapetest"},
        {"a PowerPoint picture that cannot be written, the progress panel up", "OK",
         [&] {
             // The picture of the map's slide is written there: a folder.
             const QString picture =
                 QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                 QStringLiteral("/Thinkweb/pptExport.tiff");
             ASSERT_TRUE(QDir().mkpath(picture));
             // Exports are offered for the document in front.
             ASSERT_TRUE(waitForKeyboard(document->mainWindow()));
             const QStringList item = {"File", "Export", "PowerPoint..."};
             EXPECT_TRUE(QTest::qWaitFor(
                 [&] { return menuItem(document, item) && menuItem(document, item)->isEnabled(); },
                 20000));
             EXPECT_TRUE(choose(document, item));
             QDir(picture).removeRecursively();
         },
         [&] { return !QFileInfo::exists(dir.filePath(QStringLiteral("unwritten.pptx"))); }, 0,
         "unwritten", false, nullptr, "Error saving file"},
        {"replace numbered exports", "Cancel",
         [&] {
             if (document->mapsDocument()->countOfMaps() < 2) {
                 ASSERT_TRUE(choose(document, {"Map", "Add Map"}));
                 grow(document, *currentMap(document)->root(), {QStringLiteral("second")});
             }
             EXPECT_TRUE(choose(document, {"File", "Export", "PNG..."}));
         },
         [&] {
             return bytesOf(dir.filePath(QStringLiteral("maps 1.png"))) == "before" &&
                    bytesOf(dir.filePath(QStringLiteral("maps 2.png"))) == "before" &&
                    !QFileInfo::exists(exported);
         },
         0, "maps"},
        {"close a map tab", "No",
         [&] {
             auto *deluxe = static_cast<TWDDocument *>(document.data());
             TWMapTabBar *tabs = deluxe->mapTabView();
             ASSERT_TRUE(tabs);
             const int current = tabs->currentIndex();
             QWidget *close = tabs->tabButton(current, QTabBar::RightSide);
             if (!close)
                 close = tabs->tabButton(current, QTabBar::LeftSide);
             ASSERT_TRUE(close) << "the current tab has no close button";
             clickWidget(document, close);
         },
         [&] { return document && document->mapsDocument()->countOfMaps() == 2; }, 0, "", true},
    };
    for (const auto &q : questions) {
        SCOPED_TRACE(q.question);
        ASSERT_TRUE(document) << "an earlier answer closed the document";
        if (q.deluxeOnly && edition() != Edition::Deluxe)
            continue;
        const QByteArray before = MapComparison::snapshot(*document->mapsDocument());
        const int maps = document->mapsDocument()->countOfMaps();
        const EscapeAnswer answer =
            answerWithEscape(q.ask, q.returns, QString::fromUtf8(q.typed), q.answering);
        EXPECT_EQ(answer.asked, q.returns + 1);
        if (q.title)
            EXPECT_EQ(answer.titles.value(answer.titles.size() - 1).toStdString(), q.title);
        EXPECT_FALSE(answer.stayedUp) << "Escape left the question up";
        EXPECT_EQ(answer.chosen.toStdString(), q.safe);
        EXPECT_EQ(answer.above.join(u',').toStdString(), "") << "above the question";
        if (q.unchanged)
            EXPECT_TRUE(q.unchanged());
        EXPECT_TRUE(desktopUrls.isEmpty()) << desktopUrls.first().toString().toStdString();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a window was left up";
        // A step of the route (a second map) aside, the document is as it was.
        if (document && document->mapsDocument()->countOfMaps() == maps)
            EXPECT_TRUE(MapComparison::same(MapComparison::snapshot(*document->mapsDocument()),
                                            before));
    }
    ASSERT_TRUE(other) << "an answer closed the other document";
    EXPECT_FALSE(other->isDocumentEdited());
    EXPECT_TRUE(MapComparison::same(MapComparison::snapshot(*other->mapsDocument()), otherMaps))
        << "an answer changed the other document";
    grabScreen(QStringLiteral("after"));
}

// Every panel the user asks for opens above the program's own panels (the
// Find and Spelling panels over the document, the Tool Palette, which stays
// on top) and no window of the program is stacked above it until Escape
// ends it; with another document open behind.
TEST_P(QuestionsAndWindows, EveryPanelAskedForIsAboveTheProgramsPanels)
{
    const QString saved = dir.filePath(QStringLiteral("panels.tweb"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(THINKWEB_TEST_DATA "/opening/opens-edited.tweb"), saved));
    QFile::setPermissions(saved, QFile::permissions(saved) | QFileDevice::WriteOwner);
    const QString behind = dir.filePath(QStringLiteral("behind.tweb"));
    ASSERT_TRUE(QFile::copy(saved, behind));
    QPointer<TWDocument> other = openDocument(behind, QSize(1000, 600));
    QPointer<TWDocument> document = openDocument(saved, QSize(1000, 600));
    ASSERT_TRUE(document && other);
    // The other document's title bar in sight at the top right, to be
    // clicked; this one below it at the left.
    other->mainWindow()->move(260, 0);
    document->mainWindow()->move(0, 300);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return document->mainWindow()->frameGeometry().topLeft() == QPoint(0, 300); },
        20000));
    ASSERT_TRUE(waitForKeyboard(document->mainWindow()));
    UserDefaults::standard().setString(dir.path(), QStringLiteral("ExportPanelLastFolder"));
    DialogAlerts dialogs;
    const Alerts::Scope scope(&dialogs);

    // The program's panels, over the middle of the document, the Outline
    // window over the Find panel. Find… is asked for first with the Tool
    // Palette and the Outline window up, as at start-up, then again from
    // the document: each time the Find panel is in front of every window of
    // the program but those that stay on top, and it has the keyboard.
    TWToolPaletteController &palette = TWToolPaletteController::sharedToolPaletteController();
    TWToolPaletteService tools(palette, app.get());
    tools.showPanel();
    ASSERT_TRUE(choose(document, {"Window", "Outline"}));
    ASSERT_TRUE(outline && outline->window());
    for (QWidget *panel : {palette.panel(), static_cast<QWidget *>(outline->window())})
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    ASSERT_TRUE(waitForKeyboard(document->mainWindow()));
    const auto findInFront = [&](int asked) {
        SCOPED_TRACE(asked);
        ASSERT_TRUE(choose(document, {"Edit", "Find", "Find..."}));
        QWidget *find = TWFindController::shared().findPanel();
        ASSERT_TRUE(find);
        EXPECT_TRUE(QTest::qWaitFor([&] { return hasKeyboard(find); }, 20000));
        EXPECT_EQ(stackedAbove(find, true).join(u',').toStdString(), "") << "above the Find panel";
        grabScreen(QStringLiteral("find-over-outline-%1").arg(asked));
    };
    findInFront(1);
    ASSERT_TRUE(choose(document, {"Edit", "Spelling", "Show Spelling..."}));
    QWidget *find = TWFindController::shared().findPanel();
    QWidget *spelling = TWFindController::shared().spellingPanel();
    ASSERT_TRUE(find && spelling && palette.panel());
    const QRect area = document->mainWindow()->geometry();
    find->move(area.topLeft() + QPoint(40, 60));
    spelling->move(area.topRight() + QPoint(-40 - spelling->width(), 60));
    palette.panel()->move(area.center());
    outline->window()->move(area.topLeft() + QPoint(80, 40));
    for (QWidget *panel : {find, spelling})
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    ASSERT_TRUE(waitForKeyboard(document->mainWindow()));
    findInFront(2);
    ASSERT_TRUE(waitForKeyboard(document->mainWindow()));

    const struct
    {
        const char *panel;
        std::function<void()> ask;
    } panels[] = {
        {"Save As", [&] { EXPECT_TRUE(choose(document, {"File", "Save As..."})); }},
        {"Open", [&] { EXPECT_TRUE(choose(document, {"File", "Open..."})); }},
        {"Print", [&] { EXPECT_TRUE(choose(document, {"File", "Print..."})); }},
        {"Page Setup", [&] { EXPECT_TRUE(choose(document, {"File", "Page Setup..."})); }},
        {"the export panel", [&] { EXPECT_TRUE(choose(document, {"File", "Export", "PNG..."})); }},
        {"Choose Theme", [&] { EXPECT_TRUE(choose(document, {"Format", "Choose Theme..."})); }},
        {"the template chooser",
         [&] {
             UserDefaults::standard().setBool(
                 true, TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
             EXPECT_TRUE(choose(document, {"File", "New"}));
             UserDefaults::standard().setBool(
                 false, TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
         }},
    };
    // A sheet holds only its own document: the other one comes forward over
    // it, picked on a taskbar or clicked on its title bar, and is stacked
    // above it; once its document is back in front, so is the sheet, above
    // the program's panels again.
    const auto otherDocumentInTurn = [&](QDialog *panel) {
        QWidget *own = panel->parentWidget() ? panel->parentWidget()->window() : nullptr;
        if (panel->windowModality() != Qt::WindowModal || !own)
            return;
        QWidget *another = own == other->mainWindow() ? document->mainWindow() : other->mainWindow();
        for (const bool clicked : {false, true}) {
            SCOPED_TRACE(clicked ? "clicked on its title bar" : "picked on a taskbar");
            if (clicked) {
                const QPoint at = uncoveredTitleBar(another);
                ASSERT_FALSE(at.isNull()) << "the other document's title bar is covered";
                ACCEPTANCE_CLICK(x, at);
            } else {
                x.activate(idOf(another));
            }
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return QApplication::activeWindow() == another; }, 20000))
                << "the other document did not come forward";
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    const QList<xcb_window_t> order = x.stacking();
                    return order.indexOf(idOf(panel)) < order.indexOf(idOf(another));
                },
                20000))
                << "the sheet stayed above the document in front";
            grabScreen(QStringLiteral("sheet-under-%1-%2").arg(questionsShown).arg(clicked));
            x.activate(idOf(own));
            EXPECT_TRUE(QTest::qWaitFor([&] { return hasKeyboard(panel); }, 20000))
                << "the sheet did not come back with its document";
            EXPECT_EQ(stackedAbove(panel).join(u',').toStdString(), "")
                << "above the sheet once its document was back";
        }
    };
    // Tab alone goes round the panel's controls back to where it started,
    // every button and box among them (no list keeps it), and its default
    // button stays the default wherever the keyboard is, so that Return
    // presses it.
    const auto tabAround = [&](QDialog *panel) {
        QWidget *start = QApplication::focusWidget();
        ASSERT_TRUE(start && start->window() == panel) << "no control of the panel has the keyboard";
        const QList<QPushButton *> defaults = defaultButtons(panel);
        EXPECT_EQ(defaults.size(), 1) << "Return would press none or one of several";
        QWidget *now = start;
        QList<QWidget *> reached;
        QStringList names;
        for (int tabs = 0; tabs < 80 && (tabs == 0 || now != start); ++tabs) {
            tabOnKeyboard();
            now = QApplication::focusWidget();
            reached << now;
            names << (now ? QString::fromLatin1(now->metaObject()->className()) : QString());
            EXPECT_EQ(defaultButtons(panel), defaults)
                << "the default moved as Tab reached " << names.last().toStdString();
        }
        EXPECT_EQ(now, start) << "Tab never came back: " << names.join(u',').toStdString();
        for (QAbstractButton *button : panel->findChildren<QAbstractButton *>())
            if ((qobject_cast<QPushButton *>(button) || qobject_cast<QCheckBox *>(button)) &&
                button->window() == panel && button->isVisible() && button->isEnabled() &&
                (button->focusPolicy() & Qt::TabFocus))
                EXPECT_TRUE(reached.contains(button))
                    << "Tab never reached " << button->text().toStdString();
    };
    for (const auto &p : panels) {
        SCOPED_TRACE(p.panel);
        ASSERT_TRUE(document) << "a panel closed the document";
        const PanelSeen seen = answerPanelWithEscape(p.ask, [&](QDialog *panel) {
            tabAround(panel);
            otherDocumentInTurn(panel);
        });
        EXPECT_FALSE(seen.title.isEmpty()) << "no panel showed";
        EXPECT_EQ(seen.above.join(u',').toStdString(), "") << "above the panel";
        EXPECT_FALSE(seen.stayedUp) << "Escape left the panel up";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a window was left up";
        EXPECT_TRUE(find->isVisible() && spelling->isVisible() && palette.panel()->isVisible());
        // The document the template chooser was shown for goes.
        for (Document *open : documentController->documents())
            if (open != document && open != other) {
                auto *made = static_cast<TWDocument *>(open);
                made->clearChangeCount();
                made->close();
                settle();
            }
        document->mainWindow()->activateWindow();
        ASSERT_TRUE(waitForKeyboard(document->mainWindow()));
    }

    // Return in the print sheet prints, whichever of its buttons has the
    // keyboard (Paper… in Deluxe, Cancel in Compact): it opens the print
    // dialog and nothing else.
    const QString printed = dir.filePath(QStringLiteral("printed-by-return.pdf"));
    QString focused;
    QStringList opened;
    // The sheet and the print dialog may share their title.
    QList<const QDialog *> seen;
    bool askedForPrinter = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto *panel = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!panel || !hasKeyboard(panel) || seen.contains(panel))
            return;
        seen << panel;
        opened << panel->windowTitle();
        if (!focused.isEmpty()) {
            // What Return opened: the print dialog is answered, anything
            // else is ended by the walk below.
            if (qobject_cast<QPrintDialog *>(panel))
                askedForPrinter = PrintDialogs::printToFile(printed);
            return;
        }
        for (int tabs = 0; tabs < 40; ++tabs) {
            auto *button = qobject_cast<QPushButton *>(QApplication::focusWidget());
            if (button && !button->isDefault()) {
                focused = button->text();
                break;
            }
            tabOnKeyboard();
        }
        ASSERT_FALSE(focused.isEmpty()) << "Tab reached no button but the default";
        grabScreen(QStringLiteral("print-return"));
        pressOnKeyboard(KeyReturn);
    });
    driver.start(50);
    ASSERT_TRUE(choose(document, {"File", "Print..."}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !focused.isEmpty() && !QApplication::activeModalWidget(); }, 20000))
        << "still up: " << opened.join(u',').toStdString();
    driver.stop();
    while (QWidget *left = QApplication::activeModalWidget()) {
        left->close();
        settle();
    }
    EXPECT_EQ(opened.size(), 2) << opened.join(u',').toStdString();
    EXPECT_TRUE(askedForPrinter) << "Return on " << focused.toStdString()
                                 << " did not ask for a printer";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(printed); }, 600000))
        << "Return on " << focused.toStdString() << " printed nothing";

    tools.closePanel();
    find->close();
    spelling->close();
}

// The window left when nothing could be opened has New and Open... with
// their keys, as a document window has.
TEST_P(QuestionsAndWindows, TheWindowLeftWhenNothingOpenedOffersNewAndOpen)
{
    const QString random = dir.filePath(QStringLiteral("random.tweb"));
    QByteArray noise(4096, '\0');
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    writeFile(random, noise);
    const QString refusals[] = {
        dir.filePath(QStringLiteral("missing.tweb")),
        random,
        QStringLiteral(THINKWEB_TEST_DATA "/damaged/document-cut-short.tweb"),
    };
    for (const QString &path : refusals) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(app->openFile(path));
        ASSERT_TRUE(documentController->documents().isEmpty());
        ApplicationMenuWindow window(*app);
        window.show();
        window.raise();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        // Picked as on a taskbar until it shows: one the manager maps without
        // the keyboard may go under the window that has it.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (window.windowHandle() && window.windowHandle()->isExposed())
                    return true;
                x.activate(idOf(&window));
                return false;
            },
            20000));
        settle();

        QMenu *file = nullptr;
        for (QAction *menu : window.menuBar()->actions())
            if (Acceptance::plainMenuText(menu->text()) == u"File")
                file = menu->menu();
        ASSERT_TRUE(file);
        QStringList items;
        for (QAction *item : file->actions())
            if (!item->isSeparator())
                items << Acceptance::plainMenuText(item->text()) + u'=' +
                             item->shortcut().toString(QKeySequence::PortableText);
        EXPECT_EQ(items.mid(0, 2).join(u',').toStdString(), "New=Ctrl+N,Open...=Ctrl+O");

        const qsizetype panels = alerts.openPanels().size();
        QTest::keyClick(window.windowHandle(), Qt::Key_O, Qt::ControlModifier);
        settle();
        EXPECT_EQ(alerts.openPanels().size(), panels + 1) << "Ctrl+O showed no open panel";
        grabScreen(QStringLiteral("menu-window"));
        QTest::keyClick(window.windowHandle(), Qt::Key_N, Qt::ControlModifier);
        settle();
        ASSERT_EQ(documentController->documents().size(), 1) << "Ctrl+N made no document";
        auto *made = static_cast<TWDocument *>(documentController->documents().first());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(made->mainWindow()));
        made->close();
        settle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return documentController->documents().isEmpty(); }));
    }
}

// An imported document whose notice says what was left out is in front and
// active once the notice is answered.
TEST_P(QuestionsAndWindows, AnImportWithANoticeIsInFrontOnceItIsAnswered)
{
    TWDocument *before = newDocument(QSize(700, 500));
    ASSERT_TRUE(before);
    ASSERT_TRUE(waitForKeyboard(before->mainWindow()));
    const QString path = dir.filePath(QStringLiteral("Tags.xml"));
    writeFile(path, "<ap:Map xmlns:ap=\"x\"><ap:OneTopic><ap:Topic><ap:Text PlainText=\"C\"/>"
                    "<ap:TextLabels><ap:TextLabel/><ap:TextLabel/></ap:TextLabels>"
                    "</ap:Topic></ap:OneTopic></ap:Map>");

    DialogAlerts dialogs;
    const Alerts::Scope scope(&dialogs);
    QTimer driver;
    answerNoticesWithReturn(driver);
    TWDocument *imported = importer->importMindManagerFileAtPathReturningDocument(path);
    driver.stop();
    ASSERT_TRUE(imported);
    ASSERT_NE(imported, before);
    imported->mainWindow()->resize(700, 500);

    QWidget *front = imported->mainWindow();
    const bool active = QTest::qWaitFor([&] {
        const QList<xcb_window_t> order = x.stacking();
        return hasKeyboard(front) && order.indexOf(idOf(front)) > order.indexOf(idOf(before->mainWindow()));
    }, 20000);
    grabScreen(QStringLiteral("after-notice"));
    EXPECT_TRUE(active) << "the imported document is not the active window in front";
    EXPECT_EQ(documentController->currentDocument(), imported);
}

// The font and colour panels style the note being written in the outline
// window, not the label of its branch.
TEST_P(QuestionsAndWindows, FontAndColorPanelsStyleTheNoteBeingWritten)
{
    TWDocument *document = newDocument(QSize(700, 500));
    ASSERT_TRUE(document);
    ASSERT_TRUE(waitForKeyboard(document->mainWindow()));
    TWMap *map = currentMap(document);
    const auto root = map->root();
    const AttributedString labelBefore = root->enclosedTextArea()->text();
    ASSERT_TRUE(choose(document, {"Window", "Outline and Notes"}));
    ASSERT_TRUE(outline && QTest::qWaitForWindowExposed(outline->window()));
    outline->window()->move(document->mainWindow()->pos() + QPoint(720, 0));
    outline->selectBranches({root.get()});
    settle();
    pressToolbarItem(document, TWToolbarController::ShowFontsItem);
    pressToolbarItem(document, TWToolbarController::ShowColorsItem);

    // The note, typed into its pane, and its last word selected.
    QTextEdit *notes = outline->branchNotesView();
    ASSERT_TRUE(notes && notes->isVisible());
    outline->window()->activateWindow();
    ASSERT_TRUE(waitForKeyboard(outline->window()));
    notes->setFocus(Qt::MouseFocusReason);
    settle();
    typeOnKeyboard(QStringLiteral("plain word"));
    ASSERT_EQ(notes->toPlainText().toStdString(), "plain word");
    QTextCursor cursor = notes->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
    notes->setTextCursor(cursor);

    // Bold, then red, chosen in each panel as the user clicks into it.
    QFontDialog *fonts = FontPanel::shared().dialog();
    fonts->activateWindow();
    ASSERT_TRUE(waitForKeyboard(fonts));
    QFont bold = notes->currentCharFormat().font();
    bold.setBold(true);
    fonts->setCurrentFont(bold);
    settle();
    QColorDialog *colors = ColorPanel::shared().dialog();
    colors->activateWindow();
    ASSERT_TRUE(waitForKeyboard(colors));
    colors->setCurrentColor(Qt::red);
    settle();
    grabScreen(QStringLiteral("styled"));

    const auto formatAt = [notes](int position) {
        QTextCursor at(notes->document());
        at.setPosition(position);
        return at.charFormat();
    };
    const QTextCharFormat word = formatAt(notes->toPlainText().size());
    const QTextCharFormat plain = formatAt(1);
    EXPECT_TRUE(word.font().bold()) << "the selected word of the note is not bold";
    EXPECT_EQ(word.foreground().color(), QColor(Qt::red));
    EXPECT_FALSE(plain.font().bold());
    EXPECT_TRUE(root->enclosedTextArea()->text() == labelBefore) << "the label was styled";

    // Kept as shown, in the note's own size, as an edit of the document.
    const std::shared_ptr<const AttributedString> note = root->primaryAttachedText();
    ASSERT_TRUE(note);
    const qsizetype last = note->length() - 1;
    const Font stored = note->attribute(NSFontAttributeName, last).value<Font>();
    EXPECT_TRUE(FontRegistry::shared().traits(stored.fontName()) & FontRegistry::BoldTrait)
        << stored.fontName().toStdString();
    EXPECT_EQ(stored.pointSize(), note->attribute(NSFontAttributeName, 0).value<Font>().pointSize());
    EXPECT_EQ(note->attribute(NSForegroundColorAttributeName, last).value<Color>().toQColor(),
              QColor(Qt::red));
    EXPECT_TRUE(document->isDocumentEdited());
}

ACCEPTANCE_EDITIONS(QuestionsAndWindows);

#endif
