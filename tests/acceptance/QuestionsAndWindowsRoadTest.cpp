// Questions answered from the keyboard, the window left when nothing opened,
// and the windows that serve a document (imports, the outline window, the
// font and colour panels), under a window manager as a user has them.

#include "WindowManagerSupport.h"
#include "application/ApplicationMenus.h"
#include "application/DialogAlerts.h"
#include "application/ExchangeReaders.h"
#include "application/TWImportController.h"
#include "application/TWOutlineViewController.h"
#include "application/TWToolbarController.h"
#include "application/TWTutorController.h"
#include "application/TWUpdateController.h"
#include "canvas/TWFindController.h"
#include "interface/FontPanel.h"
#include "model/TWHyperlink.h"
#include "model/TWLinkServices.h"

#include <QColorDialog>
#include <QFile>
#include <QFontDialog>
#include <QMessageBox>
#include <QTextEdit>
#include <QToolBar>

#ifdef THINKWEB_TEST_XCB

namespace {
constexpr xcb_keysym_t KeyEscape = 0xff1b, KeyReturn = 0xff0d;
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
    // that Escape left up is ended and noted.
    struct EscapeAnswer
    {
        QString chosen;
        int asked = 0;
        bool stayedUp = false;
    };
    EscapeAnswer answerWithEscape(const std::function<void()> &ask)
    {
        struct Watch : DialogAlerts
        {
            using Alerts::runAlertPanel;
            EscapeAnswer answer;
            int runAlertPanel(const QString &title, const QString &message,
                              const QStringList &buttons, int safeAnswer) override
            {
                ++answer.asked;
                const int index = DialogAlerts::runAlertPanel(title, message, buttons, safeAnswer);
                answer.chosen = index >= 0 && index < buttons.size() ? buttons.at(index)
                                                                     : QStringLiteral("(none)");
                return index;
            }
        } watch;
        const Alerts::Scope scope(&watch);
        QPointer<QMessageBox> pressed;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            if (box == pressed) {
                watch.answer.stayedUp = true;
                box->done(-1);
                return;
            }
            if (!hasKeyboard(box))
                return;
            pressed = box;
            grabScreen(QStringLiteral("question-%1").arg(++questionsShown));
            pressOnKeyboard(KeyEscape);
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

    const struct
    {
        const char *question;
        const char *safe;
        std::function<void()> ask;
        // What the question would have done had it not been answered safely.
        std::function<bool()> unchanged;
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
         [&] { return documentController->documents().size() == 1; }},
        {"a program is never run", "OK",
         [&] { TWLinkServices::followURL(QUrl::fromLocalFile(script)); },
         [&] { return desktopUrls.isEmpty(); }},
        {"save on close", "Cancel", [&] { document->mainWindow()->close(); },
         [&] {
             return document && document->mainWindow()->isVisible() &&
                    document->isDocumentEdited();
         }},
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
    };
    for (const auto &q : questions) {
        SCOPED_TRACE(q.question);
        ASSERT_TRUE(document) << "an earlier answer closed the document";
        const EscapeAnswer answer = answerWithEscape(q.ask);
        EXPECT_EQ(answer.asked, 1);
        EXPECT_FALSE(answer.stayedUp) << "Escape left the question up";
        EXPECT_EQ(answer.chosen.toStdString(), q.safe);
        EXPECT_TRUE(q.unchanged());
        EXPECT_TRUE(desktopUrls.isEmpty()) << desktopUrls.first().toString().toStdString();
    }
    grabScreen(QStringLiteral("after"));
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
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 20000));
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
}

ACCEPTANCE_EDITIONS(QuestionsAndWindows);

#endif
