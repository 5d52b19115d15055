#include "AcceptanceSupport.h"

#include "application/TWOutlineViewController.h"
#include "canvas/TWFindController.h"
#include "canvas/TWFindPanel.h"
#include "mapdrawing/TWBranchIndicators.h"
#include "model/TWFileIO.h"
#include "support/AttributedString.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QMainWindow>
#include <QTextEdit>

// Find as the user meets it: the panel from the Edit menu, a word typed and
// Return pressed, and the hit shown where it is. The outline window is the
// real one here, since a hit in a branch's notes is shown in its notes pane.
class FindRoad : public AcceptanceTest
{
protected:
    void SetUp() override
    {
        services.outlineWindow = [this]() -> OutlineWindow * {
            if (!outline)
                outline = std::make_unique<TWOutlineViewController>(true);
            return outline.get();
        };
        AcceptanceTest::SetUp();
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

    // The central branch clicked, then Tab-typed children.
    void grow(TWDocument *document, const QStringList &labels)
    {
        TWMap *map = currentMap(document);
        click(document, windowPoint(document, *map->root()->mainGraphic()));
        key(document, Qt::Key_Tab);
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (i > 0)
                key(document, Qt::Key_Backtab, Qt::ShiftModifier);
            type(document, labels.at(i));
        }
        key(document, Qt::Key_Escape);
    }
    // Typed into the outline window's notes pane.
    void typeNotes(const QString &text)
    {
        QTest::keyClicks(outline->branchNotesView(), text);
        settle();
    }
    // Edit > Find > Find..., the word typed into the panel and Return pressed.
    void find(TWDocument *document, const QString &word)
    {
        ASSERT_TRUE(choose(document, {"Edit", "Find", "Find..."}));
        TWFindPanel *panel = finder->findPanel();
        ASSERT_TRUE(panel && panel->isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
        QTest::keyClicks(panel->findField(), word);
        QTest::keyClick(panel->findField(), Qt::Key_Return);
        wait(150);
    }

    std::unique_ptr<TWOutlineViewController> outline;
    std::unique_ptr<TWFindController> finder;
};

// A word that only a branch's notes hold is found, the branch is picked in
// the map, and the notes pane comes forward with the word selected; Find
// Next from the map's window walks on to the next note that holds it.
TEST_P(FindRoad, AWordInABranchsNotesIsShownSelectedInTheNotes)
{
    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    grow(document, {"Apples", "Pears", "Plums"});
    TWMap *map = currentMap(document);
    ASSERT_EQ(childLabels(*map->root()), (QStringList{"Apples", "Pears", "Plums"}));
    TWMapBranch *pears = map->root()->children().at(1).get();
    TWMapBranch *plums = map->root()->children().at(2).get();

    // Notes typed through the outline window: Pears picked on the canvas,
    // Window > Branch Notes, the text typed.
    struct Note
    {
        TWMapBranch *branch;
        const char *text;
    };
    for (const Note &note : {Note{pears, "ripe in october"}, Note{plums, "sour until october"}}) {
        show(document, QSize(1000, 700));
        click(document, windowPoint(document, *note.branch->mainGraphic()));
        ASSERT_EQ(map->selectedBranches(), (QList<TWMapBranch *>{note.branch}));
        ASSERT_TRUE(choose(document, {"Window", "Branch Notes"}));
        ASSERT_TRUE(outline);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(outline->window()));
        wait(150);
        ASSERT_FALSE(outline->branchNotesView()->isReadOnly());
        typeNotes(QString::fromLatin1(note.text));
        wait(150);
        ASSERT_TRUE(note.branch->primaryAttachedText());
        ASSERT_EQ(note.branch->primaryAttachedText()->string(), QString::fromLatin1(note.text));
    }

    // Back in the map, the outline shown without its notes, another branch
    // picked: the hit has to bring the notes back of its own accord.
    outline->showOutlineOnly();
    show(document, QSize(1000, 700));
    click(document, windowPoint(document, *map->root()->children().at(0)->mainGraphic()));

    // Shown from the panel, the hit leaves the keyboard with the panel: its
    // Return (Next, its default) goes on to the next hit and types nothing
    // into the note.
    struct Step
    {
        const char *what;
        const char *file;
        std::function<void()> act;
        TWMapBranch *branch;
        bool fromPanel;
    };
    const Step steps[] = {
        {"found from the panel", "found", [&] { find(document, QStringLiteral("october")); },
         pears, true},
        {"Return in the panel", "return",
         [&] {
             QWindow *keyboard = QGuiApplication::focusWindow();
             ASSERT_TRUE(keyboard);
             QTest::keyClick(keyboard, Qt::Key_Return);
             wait(150);
         },
         pears, true}, // the word taken again: the walk starts anew
        {"the next hit, from the map's menu", "next",
         [&] {
             show(document, QSize(1000, 700));
             ASSERT_TRUE(choose(document, {"Edit", "Find", "Find Next"}));
             wait(150);
         },
         plums, false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // However long a busy machine takes to show the hit: the checks below
        // say whether it came.
        QTest::qWaitFor(
            [&] {
                const QTextEdit *shown = outline->branchNotesView();
                return shown && map->selectedBranches() == QList<TWMapBranch *>{step.branch} &&
                       shown->textCursor().selectedText() == QStringLiteral("october");
            },
            30000);
        // Only the notes hold the word.
        ASSERT_EQ(finder->findResults().size(), 2);
        QTextEdit *notes = outline->branchNotesView();
        ASSERT_TRUE(notes);
        EXPECT_EQ(outline->selectedToolbarItem(), TWOutlineViewController::ShowNotesOnlyIdentifier);
        EXPECT_TRUE(notes->isVisible());
        EXPECT_EQ(map->selectedBranches(), (QList<TWMapBranch *>{step.branch}));
        EXPECT_EQ(notes->toPlainText(), step.branch->primaryAttachedText()->string());
        const QTextCursor cursor = notes->textCursor();
        EXPECT_EQ(cursor.selectedText(), QStringLiteral("october"));
        EXPECT_EQ(cursor.selectionStart(), notes->toPlainText().indexOf(QStringLiteral("october")));
        // Ready for typing once the user goes there; the keyboard stays
        // where the user asked for the hit.
        EXPECT_EQ(outline->window()->focusWidget(), notes);
        EXPECT_FALSE(outline->window()->isActiveWindow());
        EXPECT_TRUE(step.fromPanel ? finder->findPanel()->isActiveWindow()
                                   : document->mainWindow()->isActiveWindow());
        EXPECT_EQ(pears->primaryAttachedText()->string(), QStringLiteral("ripe in october"));
        EXPECT_EQ(plums->primaryAttachedText()->string(), QStringLiteral("sour until october"));
        const QImage shown = outline->window()->grab().toImage();
        shown.save(QDir(Acceptance::grabFolder())
                       .filePath(QStringLiteral("FindRoad-%1-%2.png")
                                     .arg(QString::fromLatin1(Acceptance::editionName(edition())),
                                          QString::fromLatin1(step.file))));
    }
}

// A click on a branch's note mark on the map brings the notes forward with
// that branch's notes, ready for typing: in place of the outline when only
// the outline showed, beside it when both did. The map is read from its file.
TEST_P(FindRoad, ANoteMarkClickedShowsTheBranchsNotes)
{
    TWDocument *made = newDocument();
    ASSERT_TRUE(made);
    grow(made, {"Apples", "Pears"});
    currentMap(made)->root()->children().at(1)->setPrimaryAttachedText(
        std::make_shared<const AttributedString>(QStringLiteral("ripe in october")));
    const QString path = dir.filePath(QStringLiteral("marks.tweb"));
    ASSERT_EQ(made->writeToFile(path), TWFileIO::SaveSucceeded);
    made->clearChangeCount();
    made->close();
    settle();
    TWDocument *document = openDocument(path);
    ASSERT_TRUE(document);
    TWMap *map = currentMap(document);
    TWMapBranch *apples = map->root()->children().at(0).get();
    TWMapBranch *pears = map->root()->children().at(1).get();
    ASSERT_TRUE(services.outlineWindow());

    const struct
    {
        const char *shown;
        void (TWOutlineViewController::*arrange)();
        QString after;
    } cases[] = {
        {"the outline alone", &TWOutlineViewController::showOutlineOnly,
         TWOutlineViewController::ShowNotesOnlyIdentifier},
        {"outline and notes", &TWOutlineViewController::showSplitView,
         TWOutlineViewController::ShowSplitViewIdentifier},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shown);
        (outline.get()->*c.arrange)();
        show(document, QSize(1000, 700));
        click(document, windowPoint(document, *apples->enclosedTextArea()));
        wait(150);
        ASSERT_EQ(map->selectedBranches(), (QList<TWMapBranch *>{apples}));
        const Rect mark = TWBranchIndicators::clearOfHandles(
            *pears, TWBranchIndicators::boundsOfAttachedTextIndicatorAtIndex(*pears, 0));
        ASSERT_FALSE(mark.isEmpty());
        click(document, windowPoint(document, Point(mark.midX(), mark.midY())));
        wait(150);
        QTextEdit *notes = outline->branchNotesView();
        EXPECT_EQ(map->selectedBranches(), (QList<TWMapBranch *>{pears}));
        EXPECT_TRUE(outline->window()->isVisible());
        EXPECT_EQ(outline->selectedToolbarItem(), c.after);
        EXPECT_TRUE(notes->isVisible());
        EXPECT_EQ(notes->toPlainText(), QStringLiteral("ripe in october"));
        EXPECT_EQ(outline->window()->focusWidget(), notes);
        outline->window()->hide();
    }
}

// Next, Previous and Replace & Find walk hits that lie in other documents
// and other maps: each walk visits every hit once, in the list's order,
// though each step brings the hit's window or map forward, and then wraps.
// The documents are read from saved files; each map holds one hit.
TEST_P(FindRoad, TheWalkVisitsEveryHitOnceAcrossDocumentsAndMaps)
{
    // The program's own controller: the application tells it which
    // document comes forward.
    TWFindController::setShared(nullptr);
    TWFindController &walker = TWFindController::shared();
    // One file per document, each map's only child holding the word.
    const auto write = [&](const QString &name, int maps, int first) {
        TWDocument *made = newDocument();
        ASSERT_TRUE(made);
        TWMapsDoc *document = made->mapsDocument();
        for (int m = 1; m < maps; ++m)
            document->publicCreateNewMapAtIndex(m);
        for (int m = 0; m < maps; ++m) {
            TWMap &map = *document->maps().at(m);
            map.removeAllSelectedGraphics();
            map.root()->enclosedTextArea()->tryToSelect();
            ASSERT_EQ(map.publicCreateChildrenOfType(
                              -1, QStringLiteral("needle %1").arg(first + m), false)
                          .size(),
                      1);
        }
        ASSERT_EQ(made->writeToFile(dir.filePath(name)), TWFileIO::SaveSucceeded);
        made->clearChangeCount();
        made->close();
        settle();
    };
    QStringList twelve;
    for (int k = 1; k <= 12; ++k) {
        twelve << QStringLiteral("needle-%1.tweb").arg(k);
        write(twelve.last(), 1, k);
    }
    // The compact window shows one map and asks which on opening a file of
    // several: the maps are walked in the full edition.
    const bool maps = edition() == Edition::Deluxe;
    if (maps)
        write(QStringLiteral("maps.tweb"), 4, 1);

    const struct
    {
        const char *what;
        QStringList files;
        int scope; // the panel's "Search in": 2 this document, 3 all documents
        const char *button;
        int presses;
    } rows[] = {
        {"twelve documents, Next", twelve, 3, "next", 13},
        {"twelve documents, Previous", twelve, 3, "previous", 13},
        {"twelve documents, Replace & Find", twelve, 3, "replaceAndFind", 12},
        {"four maps, Next", {"maps.tweb"}, 2, "next", 13},
        {"four maps, Previous", {"maps.tweb"}, 2, "previous", 13},
        {"four maps, Replace & Find", {"maps.tweb"}, 2, "replaceAndFind", 4},
    };
    for (const auto &row : rows) {
        if (row.files.size() == 1 && !maps)
            continue;
        SCOPED_TRACE(row.what);
        QList<TWDocument *> opened;
        for (const QString &file : row.files) {
            opened << openDocument(dir.filePath(file), QSize(600, 400));
            ASSERT_TRUE(opened.last());
        }
        QList<TWMap *> all;
        for (TWDocument *document : opened)
            for (const auto &map : document->mapsDocument()->maps())
                all << map.get();
        const int hits = int(all.size());
        ASSERT_EQ(hits, row.files.size() == 1 ? 4 : 12);

        ASSERT_TRUE(choose(opened.last(), {"Edit", "Find", "Find..."}));
        TWFindPanel *panel = walker.findPanel();
        ASSERT_TRUE(panel && QTest::qWaitForWindowExposed(panel));
        QComboBox *scope = panel->scopeMenu();
        scope->setCurrentIndex(scope->findData(row.scope));
        emit scope->activated(scope->currentIndex());
        panel->replaceField()->setText(QStringLiteral("thread"));
        panel->findField()->clear();
        QTest::keyClicks(panel->findField(), QStringLiteral("needle"));
        QTest::keyClick(panel->findField(), Qt::Key_Return);

        // The map of the hit shown, once its window and map are in front
        // and its label's editor shows the word.
        QList<TWMap *> visits;
        const auto shown = [&]() -> TWMap * {
            const int at = walker.selectionIndex();
            if (at < 0 || at >= walker.findResults().size())
                return nullptr;
            const TWFindResult &hit = walker.findResults().at(at);
            TWMap *map = hit.branch() ? hit.branch()->map() : nullptr;
            TWCanvasHost *front = TWFindController::activeDocument();
            TWGraphicView *canvas = front ? front->graphicView() : nullptr;
            if (!map || !front || front->mapsDocument()->currentMap().get() != map || !canvas ||
                canvas->editingTextArea() != hit.textArea().get())
                return nullptr;
            return map;
        };
        const auto visit = [&] {
            QTest::qWaitFor([&] { return shown() != nullptr; }, 30000);
            visits << shown();
        };
        visit();
        for (int press = 0; press < row.presses; ++press) {
            QPushButton *button = panel->button(QString::fromLatin1(row.button));
            ASSERT_TRUE(button);
            QTest::mouseClick(button, Qt::LeftButton);
            settle();
            if (QLatin1String(row.button) != QLatin1String("replaceAndFind") ||
                press + 1 < row.presses)
                visit();
        }
        ASSERT_FALSE(visits.contains(nullptr)) << "a hit was not shown";
        // Every map once before the walk comes back to the first.
        EXPECT_EQ(QSet<TWMap *>(visits.begin(), visits.begin() + qMin(hits, visits.size())).size(),
                  hits);
        for (qsizetype i = hits; i < visits.size(); ++i)
            EXPECT_EQ(visits.at(i), visits.at(i - hits)) << "visit " << i;
        if (QLatin1String(row.button) == QLatin1String("replaceAndFind")) {
            // Each hit replaced once, through its label's editor.
            QStringList labels;
            for (TWMap *map : all)
                labels << childLabels(*map->root());
            EXPECT_EQ(labels.filter(QStringLiteral("needle")), QStringList()) << labels.join(", ").toStdString();
            EXPECT_EQ(labels.filter(QRegularExpression(QStringLiteral("^thread \\d+$"))).size(), hits)
                << labels.join(", ").toStdString();
        }
        panel->grab().save(QDir(Acceptance::grabFolder())
                               .filePath(QStringLiteral("FindRoad-walk-%1-%2.png")
                                             .arg(QString::fromLatin1(
                                                      Acceptance::editionName(edition())),
                                                  QString::fromLatin1(row.what)
                                                      .replace(QRegularExpression("\\W+"),
                                                               QStringLiteral("-")))));
        panel->hide();
        for (TWDocument *document : opened) {
            document->clearChangeCount();
            document->close();
        }
        settle();
    }
}

ACCEPTANCE_EDITIONS(FindRoad);
