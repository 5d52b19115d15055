// A long session in the document window of each edition: a seeded random
// run of commands and keys on a small saved map, each given as a user gives
// it (menu items by their titles, keys, clicks and drags on the canvas, the
// theme and find panels' buttons). Undo until nothing is left must give back
// the maps as they were opened, and Redo until nothing is left the maps as
// the session ended, element by element. Under an X server the session runs
// under a window manager, as a user's windows do.

#include "AcceptanceSupport.h"
#include "MapComparison.h"

#include "application/TWOutlineViewController.h"
#include "canvas/TWFindController.h"
#include "canvas/TWFindPanel.h"
#include "model/TWFileIO.h"
#include "palettes/TWThemePanels.h"
#include "styles/TWTheme.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <random>

#ifdef THINKWEB_TEST_XCB
#include "X11Windows.h"
#endif

namespace {

enum Command {
    NewChild,
    NewSibling,
    Typing,
    Delete,
    Drag,
    BranchType,
    Bigger,
    OutlineNumbers,
    HideChildren,
    Attach,
    AutoLayout,
    Theme,
    AddMap,
    ReplaceAll,
    NoteTyping,
    NoteReplace,
    Undo,
    Redo,
    Commands
};
const char *const commandNames[Commands] = {
    "new child", "new sibling", "typing",        "delete",           "drag",        "branch type",
    "bigger",    "numbers",     "hide children", "attach",           "auto layout", "theme",
    "add map",   "replace all", "note typing",   "replace in notes", "undo",        "redo"};

// What a session chooses from.
const Command pool[] = {NewChild, NewSibling,     Typing,       Delete,      Drag,       BranchType,
                        Bigger,   OutlineNumbers, HideChildren, Attach,      AutoLayout, Theme,
                        AddMap,   ReplaceAll,     NoteTyping,   NoteReplace, Undo,       Redo};

const char *const words[] = {"plum", "pear", "fig", "lime", "kiwi"};

} // namespace

class LongSession : public AcceptanceTest
{
protected:
    void SetUp() override
    {
#ifdef THINKWEB_TEST_XCB
        const QString why = manager.start();
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
#endif
        services.outlineWindow = [this]() -> OutlineWindow * {
            if (!outline)
                outline = std::make_unique<TWOutlineViewController>(true);
            return outline.get();
        };
        AcceptanceTest::SetUp();
        defaults.setBool(false, TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
        finder = std::make_unique<TWFindController>();
        TWFindController::setShared(finder.get());
    }
    void TearDown() override
    {
        TWFindController::setShared(nullptr);
        finder.reset();
        outline.reset();
        AcceptanceTest::TearDown();
    }

    // The map each session opens: a central branch, three main branches and
    // a child, typed and saved, and a note typed for the first.
    QString writeStart()
    {
        TWDocument *made = newDocument();
        if (!made)
            return {};
        key(made, Qt::Key_Escape);
        TWMapBranch &root = *currentMap(made)->root();
        grow(made, root, {"plum", "pear", "fig"});
        grow(made, *root.children().first(), {"kiwi"});
        document = made;
        click(made, windowPoint(made, *root.children().first()->enclosedTextArea()));
        const bool noted = typeNote(QStringLiteral("ripe pear or fig"));
        document = nullptr;
        if (!noted)
            return {};
        const QString path = dir.filePath(QStringLiteral("start.tweb"));
        if (made->writeToFile(path) != TWFileIO::SaveSucceeded)
            return {};
        made->clearChangeCount();
        made->close();
        settle();
        return path;
    }

    void session(unsigned seed, const QString &start);

    // Back to the document's window, as a click into it does.
    void activate()
    {
        QWidget *window = document->mainWindow();
        window->raise();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        settle();
    }
    // Whether a window point lies on the canvas, away from its scroll bars.
    bool onCanvas(QPoint at) const
    {
        QWidget *viewport = document->graphicView()->viewport();
        const QRect shown(viewport->mapTo(document->mainWindow(), QPoint(0, 0)), viewport->size());
        return shown.adjusted(4, 4, -4, -4).contains(at);
    }
    // A shown branch of the current map clicked on its label, scrolled to
    // first as a user does; the central one only when `root` allows, one
    // with children when `parents` asks and one with a note when `noted`.
    TWMapBranch *selectBranch(bool root, bool parents = false, bool noted = false)
    {
        QList<TWMapBranch *> candidates;
        for (const auto &branch : currentMap(document)->allBranches())
            if ((root || branch->parent()) && !branch->hidden() &&
                (!parents || !branch->children().isEmpty()) &&
                (!noted || branch->primaryAttachedText()))
                candidates << branch.get();
        if (candidates.isEmpty())
            return nullptr;
        TWMapBranch *branch = candidates.at(pick(int(candidates.size())));
        document->graphicView()->scrollRectToVisible(branch->mainGraphic()->bounds());
        settle();
        const QPoint at = windowPoint(document, *branch->enclosedTextArea());
        if (!onCanvas(at))
            return nullptr;
        click(document, at);
        return branch;
    }
    // Window > Branch Notes for the branch selected, the text typed at the
    // end of its note; then back to the document's window.
    bool typeNote(const QString &text)
    {
        if (!choose(document, {"Window", "Branch Notes"}) || !outline)
            return false;
        wait(150);
        QTextEdit *notes = outline->branchNotesView();
        if (!notes->isVisible() || notes->isReadOnly())
            return false;
        QTest::keyClick(notes, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(notes, text);
        wait(150);
        activate();
        return true;
    }
    // Edit > Find > Find..., both words typed and Replace All answered.
    void replaceAll(const QString &find, const QString &with)
    {
        if (!choose(document, {"Edit", "Find", "Find..."}))
            return;
        TWFindPanel *panel = finder->findPanel();
        ASSERT_TRUE(panel && panel->isVisible()) << "the find panel did not show";
        panel->findField()->clear();
        panel->replaceField()->clear();
        QTest::keyClicks(panel->findField(), find);
        QTest::keyClicks(panel->replaceField(), with);
        // The question before replacing is answered Replace All.
        alerts.queueAlertResponse(0);
        panel->button(QStringLiteral("replaceAll"))->click();
        settle();
        alerts.clear();
        panel->close();
        activate();
    }
    int pick(int n)
    {
        return int(std::uniform_int_distribution<int>(0, n - 1)(random));
    }
    QString word()
    {
        return QLatin1String(words[pick(int(std::size(words)))]);
    }

    void give(Command command);

#ifdef THINKWEB_TEST_XCB
    X11::ManagerWhereShown manager;
#endif
    std::unique_ptr<TWOutlineViewController> outline;
    std::unique_ptr<TWFindController> finder;
    TWDocument *document = nullptr;
    std::mt19937 random;
};

void LongSession::give(Command command)
{
    const bool compact = edition() == Edition::Compact;
    switch (command) {
    case NewChild:
        if (selectBranch(true)) {
            key(document, Qt::Key_Tab);
            type(document, word());
        }
        break;
    case NewSibling:
        if (selectBranch(false) && choose(document, {"Map", "New Sibling Branch"}))
            type(document, word());
        break;
    case Typing:
        if (TWMapBranch *branch = selectBranch(true)) {
            doubleClick(document, windowPoint(document, *branch->enclosedTextArea()));
            key(document, Qt::Key_End);
            type(document, QStringLiteral(" ") + word());
        }
        break;
    case Delete:
        if (selectBranch(false))
            key(document, Qt::Key_Delete);
        break;
    case Drag:
        if (TWMapBranch *branch = selectBranch(false)) {
            const QPoint from = windowPoint(document, *branch->mainGraphic());
            const QPoint to = from + QPoint(pick(81) - 40, pick(81) - 40);
            // A drag that leaves the canvas becomes the system's drag.
            if (onCanvas(from) && onCanvas(to))
                drag(document, from, to);
        }
        break;
    case BranchType:
        if (selectBranch(pick(3) == 0)) {
            const char *types[] = {"Line", "Rectangle", "Circle", "Flexi"};
            choose(document, {"Map", "Branch Type", types[pick(4)]});
        }
        break;
    case Bigger:
        if (selectBranch(true))
            choose(document, {"Format", pick(3) ? "Bigger" : "Smaller"});
        break;
    case OutlineNumbers:
        choose(document, {"Map", "Layout", "Show Outline Numbers"});
        break;
    case HideChildren:
        if (selectBranch(true, true) && !choose(document, {"Map", "Arrange", "Hide Children"}))
            choose(document, {"Map", "Arrange", "Show Children"});
        break;
    case Attach:
        if (selectBranch(true)) {
            const char *kinds[] = {"Attach Rectangle", "Attach Oval", "Attach Text"};
            choose(document, {"Map", "Attach", kinds[pick(3)]});
        }
        break;
    case AutoLayout:
        if (pick(2))
            choose(document, {"Map", "Arrange", "Auto-arrange Tree"});
        else if (selectBranch(false))
            choose(document, {"Map", "Arrange", "Auto-arrange Branch"});
        break;
    case Theme: {
        if (!choose(document, {"Format", "Choose Theme..."}))
            break;
        TWThemeManager &themes = TWThemeManager::sharedThemeManager();
        TWThemeSelectorPanelController &selector = themes.themeSelectorPanelController();
        QDialog *panel = selector.themeSelectorPanel();
        ASSERT_TRUE(panel->isVisible()) << "the theme panel did not show";
        selector.themesArrayController()->selectTheme(pick(int(themes.orderedThemes().size())));
        for (QPushButton *button : panel->findChildren<QPushButton *>())
            if (button->text() == u"Apply") {
                button->click();
                break;
            }
        settle();
        if (panel->isVisible())
            panel->reject();
        activate();
        break;
    }
    case AddMap:
        if (document->mapsDocument()->countOfMaps() >= 2)
            break;
        choose(document, {"Map", !compact && pick(2) ? "Duplicate Map" : "Add Map"});
        break;
    case ReplaceAll: {
        const QString find = word();
        replaceAll(find, word());
        break;
    }
    case NoteTyping:
        // Most often into a note the file brought.
        if (selectBranch(true, false, pick(3) > 0))
            EXPECT_TRUE(typeNote(QStringLiteral(" ") + word()))
                << "the notes pane did not take the typing";
        break;
    case NoteReplace: {
        // A word one of the notes holds, replaced wherever it is.
        QStringList held;
        for (const auto &branch : currentMap(document)->allBranches())
            if (const auto note = branch->primaryAttachedText())
                for (const char *w : words)
                    if (note->string().contains(QLatin1String(w)))
                        held << QLatin1String(w);
        if (!held.isEmpty()) {
            const QString find = held.at(pick(int(held.size())));
            replaceAll(find, word());
        }
        break;
    }
    case Undo:
        key(document, Qt::Key_Z, Qt::ControlModifier);
        break;
    case Redo:
        key(document, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        break;
    case Commands:
        break;
    }
    // Whatever is being typed ends.
    key(document, Qt::Key_Escape);
}

void LongSession::session(unsigned seed, const QString &start)
{
    random.seed(seed);
    document = openDocument(start);
    ASSERT_TRUE(document);
    // A second document is open, its window opened last, as a user has one:
    // the session goes back into the first as a click does, and no command
    // or panel touches the other.
    const QString behind = dir.filePath(QStringLiteral("behind.tweb"));
    QFile::remove(behind);
    ASSERT_TRUE(QFile::copy(start, behind));
    TWDocument *other = openDocument(behind);
    ASSERT_TRUE(other && other != document);
    const QByteArray otherMaps = MapComparison::shown(*other->mapsDocument());
    activate();
    UndoManager *undo = document->undoManager();
    ASSERT_FALSE(undo->canUndo());
    const auto maps = [this] { return MapComparison::shown(*document->mapsDocument()); };
    // The maps at each depth of the undo stack and the step that reached it,
    // so that a failure names the first step Undo or Redo does not give back.
    QMap<int, QByteArray> states{{0, maps()}};
    QMap<int, int> reachedBy;

    // Undo and Redo give back the maps first recorded at the depth they
    // reach, in the session as after it; a failure names the first step
    // whose Undo or Redo does not.
    QStringList given;
    bool named = false;
    const auto compare = [&](const char *what, const QString &action, int step) {
        const int depth = undo->undoStepCount();
        if (named || !states.contains(depth))
            return;
        if (const auto same = MapComparison::same(maps(), states.value(depth)); !same) {
            named = true;
            ADD_FAILURE() << what << " of step " << given.value(step).toStdString() << " ("
                          << action.toStdString() << ") gives other maps: " << same.message();
        }
    };

    const int steps = 60 + pick(41);
    for (int step = 0; step < steps && !HasFatalFailure(); ++step) {
        auto command = pool[pick(int(std::size(pool)))];
        // The map stays small, so that the session stays short.
        if ((command == NewChild || command == NewSibling) &&
            currentMap(document)->allBranches().size() > 14)
            command = Typing;
        // The start stays within the levels of undo a document keeps.
        if (undo->undoStepCount() >= undo->levelsOfUndo() - 4)
            break;
        given << QStringLiteral("%1 %2").arg(step).arg(QLatin1String(commandNames[command]));
        SCOPED_TRACE(QStringLiteral("seed %1, steps: %2")
                         .arg(seed)
                         .arg(given.join(QStringLiteral(", ")))
                         .toStdString());
        const int depth = undo->undoStepCount();
        const QString undoAction = undo->undoActionName();
        const QString redoAction = undo->redoActionName();
        give(command);
        const int reached = undo->undoStepCount();
        if (command == Undo) {
            compare("Undo", undoAction, reachedBy.value(depth));
        } else if (command == Redo) {
            compare("Redo", redoAction, reachedBy.value(reached));
        } else {
            if (reached > depth) {
                // An edit: what lay above it is gone with the redo stack.
                while (states.lastKey() > depth)
                    states.remove(states.lastKey());
                for (int d = depth + 1; d <= reached; ++d)
                    reachedBy[d] = step;
            }
            states[reached] = maps();
        }
    }
    SCOPED_TRACE(QStringLiteral("seed %1, steps: %2")
                     .arg(seed)
                     .arg(given.join(QStringLiteral(", ")))
                     .toStdString());
    const int done = undo->undoStepCount();
    // Redo to the end goes on through what the session left to redo.
    const int end = done + undo->redoStepCount();
    EXPECT_GE(given.size(), 60) << "the session ended early, at the levels of undo";
    EXPECT_GE(done, steps / 4) << "the session reached too little of the map";

    for (int guard = 0; undo->canUndo() && guard < 1000; ++guard) {
        const QString action = undo->undoActionName();
        const int step = reachedBy.value(undo->undoStepCount());
        key(document, Qt::Key_Z, Qt::ControlModifier);
        compare("Undo", action, step);
    }
    EXPECT_FALSE(undo->canUndo());
    EXPECT_TRUE(MapComparison::same(maps(), states.value(0)))
        << "Undo to the start gives other maps than were opened";
    named = false;
    for (int guard = 0; undo->canRedo() && guard < 1000; ++guard) {
        const QString action = undo->redoActionName();
        key(document, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        compare("Redo", action, reachedBy.value(undo->undoStepCount()));
    }
    EXPECT_EQ(undo->undoStepCount(), end);
    EXPECT_TRUE(MapComparison::same(maps(), states.value(end)))
        << "Redo to the end gives other maps than the session reached there";

    EXPECT_FALSE(other->undoManager()->canUndo()) << "a step went to the other document";
    EXPECT_TRUE(MapComparison::same(MapComparison::shown(*other->mapsDocument()), otherMaps))
        << "the other document changed";
    document->clearChangeCount();
    document->close();
    document = nullptr;
    other->clearChangeCount();
    other->close();
    settle();
}

TEST_P(LongSession, UndoToTheStartAndRedoToTheEndGiveBackWhatWasSaved)
{
    const QString start = writeStart();
    ASSERT_FALSE(start.isEmpty()) << "the session's map could not be made";
    for (const unsigned seed : {1401u, 27u, 20261213u}) {
        session(seed, start);
        if (HasFatalFailure())
            return;
    }
}

ACCEPTANCE_EDITIONS(LongSession);
