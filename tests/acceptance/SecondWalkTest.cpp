// A second walk along the main road: moves undone and redone, relationship
// lines, themes from the document view, new maps, the keys the help pages
// promise, links in labels and the Navigator.

#include "AcceptanceSupport.h"

#include "application/TWDDocument.h"
#include "application/TWHelpViewer.h"
#include "application/TWTemplateSelectorPanelController.h"
#include "graphics/TWConnectionGraphic.h"
#include "interface/TWImageGrid.h"
#include "model/TWLinkServices.h"
#include "palettes/TWNavigatorView.h"
#include "palettes/TWThemePanels.h"
#include "styles/TWTheme.h"
#include "support/AttributedString.h"

#include <QDialog>
#include <QFile>
#include <QHelpEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTextBrowser>
#include <QToolTip>
#include <functional>

namespace {

// Addresses handed to the desktop, kept instead.
struct RecordingOpener : TWLinkOpener
{
    // Every URL passed to openURL, in call order. The link test clears it before each case and
    // compares it with either the one expected URL or an empty list.
    QList<QUrl> opened;
    // Records the address and reports success, so the click path sees a handled link without any
    // desktop handler being started.
    bool openURL(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    // Reveal requests are accepted and dropped; no test here checks them.
    bool revealFile(const QString &) override { return true; }
};

// Counts pixels that read as strong red: red channel above 180, green and blue both below 80. For
// example, (200, 30, 30) counts and (200, 120, 30) does not. The relationship-line test uses this
// count to tell whether the drag's feedback line is on the canvas.
int redPixels(const QImage &image)
{
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The comparison yields a bool, so each pixel adds 1 or 0.
            red += c.red() > 180 && c.green() < 80 && c.blue() < 80;
        }
    return red;
}

} // namespace

// Fixture for the parameterised tests below. ACCEPTANCE_EDITIONS at the end runs each test once
// per edition.
class SecondWalk : public AcceptanceTest
{
protected:
    // Selects by clicking the window point that windowPoint gives for the branch's label area, so
    // selection goes through the same mouse path a user takes.
    void select(TWDocument *document, const TWMapBranch &branch)
    {
        click(document, windowPoint(document, *branch.enclosedTextArea()));
    }
    // The rectangle of the branch's main shape, which the side test, the moves and the nudge
    // checks compare.
    static Rect boundsOf(const TWMapBranch &branch) { return branch.mainGraphic()->bounds(); }
    // Returns the branch of the single selected graphic, or null when none or several are
    // selected. This lets the key checks compare the selection with one expected branch, including
    // an expected null.
    static const TWMapBranch *selectedBranch(TWDocument *document)
    {
        const TWMap *map = currentMap(document);
        return map->countOfSelectedGraphics() == 1 ? map->selectedGraphics().first()->branch()
                                                   : nullptr;
    }
    // Sides are decided by centres: a branch whose centre x is at or to the right of the root's
    // centre counts as right-hand, so a branch centred exactly under the root is right-hand.
    static bool rightHand(const TWMapBranch &branch, const TWMapBranch &root)
    {
        return boundsOf(branch).midX() >= boundsOf(root).midX();
    }
};

// Alt-drag grafts a branch onto a new parent. The test then undoes and redoes twice, and each redo
// must repeat the graft's connection class, its bounds and its drawn pixels.
TEST_P(SecondWalk, RedoOfAnAltDragDrawsTheConnectionFromTheNewParent)
{
    struct Case
    {
        const char *what;
        // The dragged branch and its new parent, from the map's main branches.
        std::function<TWMapBranch &(TWMapBranch &root)> dragged, target;
    };
    // The lambdas index the map built below: root children "one", "two", "three", and "deep" under
    // "one". The first case drags "three" onto "one"; the second drags "deep" onto "two".
    const Case cases[] = {
        {"main branch under its sibling",
         [](TWMapBranch &root) -> TWMapBranch & { return *root.children().at(2); },
         [](TWMapBranch &root) -> TWMapBranch & { return *root.children().at(0); }},
        {"child to another main branch",
         [](TWMapBranch &root) -> TWMapBranch & { return *root.children().at(0)->children().at(0); },
         [](TWMapBranch &root) -> TWMapBranch & { return *root.children().at(1); }},
    };
    int index = 0;
    // Each case gets a fresh document that is closed at the end of the loop body, so one case's
    // undo history cannot reach the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TWDocument *document = newDocument();
        ASSERT_TRUE(document);
        TWMap *map = currentMap(document);
        grow(document, *map->root(), {"one", "two", "three"});
        grow(document, *map->root()->children().at(0), {"deep"});
        // Holds a shared reference, so the dragged branch stays reachable while undo and redo move
        // it between parents. The target and old parent are only compared by address.
        const std::shared_ptr<TWMapBranch> dragged = c.dragged(*map->root()).shared_from_this();
        TWMapBranch &target = c.target(*map->root());
        // Remembered so each undo can be checked to restore exactly this parent.
        TWMapBranch *oldParent = dragged->parent();
        wait(100);

        // Drags from the dragged branch's label to the target's label with Alt held. The assertion
        // below requires a graft under the target, not a free move.
        drag(document, windowPoint(document, *dragged->enclosedTextArea()),
             windowPoint(document, *target.enclosedTextArea()), 10, Qt::AltModifier);
        wait(300);
        ASSERT_EQ(dragged->parent(), &target) << "the Alt-drag grafted nothing";
        // The connection's class and rectangle right after the graft are the reference that every
        // redo must reproduce.
        const QString kind = dragged->connectionGraphic()->className();
        const Rect line = dragged->connectionGraphic()->bounds();
        // Zero stale pixels right after the graft. The index keeps the grab names of the two cases
        // apart.
        EXPECT_EQ(staleCanvasPixels(document, QStringLiteral("grafted-%1").arg(index)), 0);
        // The map as grafted, nothing selected: what every redo must show.
        const auto shownWithoutSelection = [&](const QString &step) {
            // Clicking 8 by 8 into the viewport's corner is meant to hit empty canvas, so no
            // selection highlight enters the pixel comparison.
            QWidget *viewport = document->graphicView()->viewport();
            click(document, viewport->mapTo(document->mainWindow(), QPoint(8, 8)));
            wait(150);
            return canvasPart(document, grab(document, step));
        };
        const QImage grafted = shownWithoutSelection(QStringLiteral("grafted-plain-%1").arg(index));

        struct Step
        {
            const char *what;
            Qt::KeyboardModifiers modifiers;
            bool grafted;
        };
        // Order matters: each undo must return to oldParent and each redo to target. Running the
        // pair twice checks that a second redo reproduces the first one.
        const Step steps[] = {
            {"undo", Qt::ControlModifier, false},
            {"redo", Qt::ControlModifier | Qt::ShiftModifier, true},
            {"undo-again", Qt::ControlModifier, false},
            {"redo-again", Qt::ControlModifier | Qt::ShiftModifier, true},
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.what);
            // Ctrl+Z undoes and Ctrl+Shift+Z redoes; the step's modifiers choose which.
            key(document, Qt::Key_Z, step.modifiers);
            wait(200);
            ASSERT_EQ(dragged->parent(), step.grafted ? &target : oldParent);
            if (step.grafted) {
                EXPECT_EQ(dragged->connectionGraphic()->className(), kind);
                EXPECT_EQ(dragged->connectionGraphic()->bounds(), line);
                const QImage shown = shownWithoutSelection(
                    QStringLiteral("%1-plain-%2").arg(QString::fromLatin1(step.what)).arg(index));
                // Counts differing pixels only over the area both images share, so a size
                // difference alone does not fail the test. Fewer than 40 differing pixels are
                // tolerated.
                int differing = 0;
                for (int y = 0; y < std::min(shown.height(), grafted.height()); ++y)
                    for (int x = 0; x < std::min(shown.width(), grafted.width()); ++x)
                        differing += shown.pixel(x, y) != grafted.pixel(x, y);
                EXPECT_LT(differing, 40) << "the redo draws another map than the graft";
            }
            EXPECT_EQ(staleCanvasPixels(document,
                                        QStringLiteral("%1-%2").arg(QString::fromLatin1(step.what)).arg(index)),
                      0);
        }
        // mkpath creates the folder and any parents, and succeeds when it already exists. Shots
        // are named by edition and case index.
        QDir().mkpath(QStringLiteral("/work/shots"));
        grab(document, QStringLiteral("after-redo-%1").arg(index))
            .save(QStringLiteral("/work/shots/redo-alt-drag-%1-%2.png")
                      .arg(Acceptance::editionName(edition()))
                      .arg(index));
        ++index;
        // Resets the document's change count before its window is closed, so closing is not held
        // up by unsaved edits before the next case.
        document->clearChangeCount();
        document->mainWindow()->close();
        settle();
    }
}

// A Ctrl-drag from "one" out over empty canvas and back to "three" must show red feedback during
// the drag, make exactly one relationship line on release, and leave no red on the canvas
// afterwards.
TEST_P(SecondWalk, MakingARelationshipLineLeavesNoRubberBand)
{
    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    TWMap *map = currentMap(document);
    grow(document, *map->root(), {"one", "two", "three"});
    wait(100);
    const TWMapBranch &one = *map->root()->children().at(0);
    const TWMapBranch &three = *map->root()->children().at(2);
    // Command-drag (Ctrl here) from one label through empty canvas to another.
    const QPoint from = windowPoint(document, *one.enclosedTextArea());
    const QPoint to = windowPoint(document, *three.enclosedTextArea());
    // A point 160 below the root's bottom edge, under its centre, so the drag crosses canvas with
    // no branch on it.
    const QPoint away = windowPoint(document, Point(boundsOf(*map->root()).midX(),
                                                    boundsOf(*map->root()).maxY() + 160));
    QWindow *window = windowHandle(document);
    // Raw press, move and release are used instead of the drag helper, so the canvas can be
    // grabbed mid-drag.
    QTest::mousePress(window, Qt::LeftButton, Qt::ControlModifier, from);
    settle(1);
    // Six even steps; at i = 3 the pointer sits halfway between from and away.
    for (int i = 1; i <= 6; ++i) {
        QTest::mouseMove(window, from + (away - from) * i / 6);
        wait(20);
    }
    EXPECT_GT(redPixels(canvasPart(document, grab(document, QStringLiteral("dragging")))), 0)
        << "the line of the drag is not shown";
    for (int i = 1; i <= 6; ++i) {
        QTest::mouseMove(window, away + (to - away) * i / 6);
        wait(20);
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::ControlModifier, to);
    wait(300);
    ASSERT_EQ(map->countOfLinkLines(), 1) << "no relationship line was made";
    const QImage canvas = canvasPart(document, grab(document, QStringLiteral("made")));
    // Any strong red left after release means the feedback line outlived the drag.
    EXPECT_EQ(redPixels(canvas), 0) << "the drag's line stays on the canvas";
    EXPECT_EQ(staleCanvasPixels(document, QStringLiteral("made")), 0);
}

// Deluxe: the theme is chosen for a map picked in the document view, not the
// one shown; Compact: for its one map.
TEST_P(SecondWalk, ThemeChosenFromTheDocumentViewIsOneUndoStep)
{
    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    // Escape ends editing of the new map's title, so what follows acts on the map itself.
    key(document, Qt::Key_Escape);
    grow(document, *currentMap(document)->root(), {"first"});
    TWMapsDoc *maps = document->mapsDocument();
    // The map that is current before any second map is added. It is the theme's target in both
    // editions.
    std::shared_ptr<TWMap> target = maps->currentMap();
    auto *deluxe = dynamic_cast<TWDDocument *>(document);
    // Only the Deluxe document adds a second map, which then becomes the one shown, and picks the
    // first map in the document view. This makes the theme's target differ from the shown map.
    if (deluxe) {
        document->addMapUsingTemplate(false);
        settle();
        ASSERT_EQ(maps->countOfMaps(), 2);
        grow(document, *currentMap(document)->root(), {"second"});
        ASSERT_TRUE(choose(document, {"View", "Document View"}));
        wait(150);
        ASSERT_TRUE(deluxe->documentViewActive());
        // The first map's picture clicked in the grid.
        TWImageGrid *grid = deluxe->documentViewImageGrid();
        // Repainting first so the grid's location cache holds the cell rectangles that the click
        // below reads.
        grid->repaint();
        ASSERT_GE(grid->locationCache().size(), 2);
        // Cell 0 is the first map's picture; the click lands on its centre.
        const Rect cell = grid->locationCache().at(0);
        click(document, grid->mapTo(document->mainWindow(),
                                    QPointF(cell.midX(), cell.midY()).toPoint()));
        ASSERT_EQ(deluxe->selectedGridRows(), QList<int>{0});
    }
    // Values taken before Apply, so the undo can be checked against them.
    const int currentBefore = maps->currentMapNumber();
    const TWMapBranch &first = *target->root()->children().first();
    const Rect pictureBefore = boundsOf(first);
    const std::optional<QString> themeBefore = target->themeID();
    const QString styleBefore = first.mainGraphic()->styleID().value_or(QString());
    // Compact has no grid, so its thumbnail stays a null QImage and the thumbnail checks are
    // skipped.
    const QImage thumbBefore =
        deluxe ? deluxe->documentViewImageGrid()->model()->index(0, 0).data(Qt::DecorationRole)
                     .value<QImage>()
               : QImage();

    ASSERT_TRUE(choose(document, {"Format", "Choose Theme..."}));
    TWThemeManager &themes = TWThemeManager::sharedThemeManager();
    TWThemeSelectorPanelController &selector = themes.themeSelectorPanelController();
    QDialog *panel = selector.themeSelectorPanel();
    ASSERT_TRUE(panel->isVisible());
    const TWThemeManager::ThemeList ordered = themes.orderedThemes();
    // Finds the theme named Night by its position in the panel's order. If names repeat, the last
    // match wins; -1 means it is missing.
    qsizetype night = -1;
    for (qsizetype i = 0; i < ordered.size(); ++i)
        if (ordered.at(i)->name == u"Night")
            night = i;
    ASSERT_GE(night, 0);
    // selectTheme takes an int, so the qsizetype index is narrowed.
    selector.themesArrayController()->selectTheme(int(night));
    // The Apply button is found by its text; if several match, the last one is used.
    QPushButton *apply = nullptr;
    for (QPushButton *button : panel->findChildren<QPushButton *>())
        if (button->text() == u"Apply")
            apply = button;
    ASSERT_TRUE(apply);
    apply->click();
    wait(300);
    // The window manager gives the keys back to the document's window.
    document->mainWindow()->activateWindow();
    QApplication::setActiveWindow(document->mainWindow());
    settle();
    // The theme must land on the target map and change its branch's style, without changing which
    // map is current.
    ASSERT_EQ(target->themeID().value_or(QString()), ordered.at(night)->identifier);
    EXPECT_NE(first.mainGraphic()->styleID().value_or(QString()), styleBefore);
    EXPECT_EQ(maps->currentMapNumber(), currentBefore);
    QImage thumbThemed;
    if (deluxe) {
        thumbThemed = deluxe->documentViewImageGrid()->model()->index(0, 0).data(
            Qt::DecorationRole).value<QImage>();
        EXPECT_NE(thumbThemed, thumbBefore) << "the thumbnail keeps the old look";
    }
    wait(800); // the grid's transition ends
    QDir().mkpath(QStringLiteral("/work/shots"));
    grab(document, QStringLiteral("themed"))
        .save(QStringLiteral("/work/shots/theme-%1-applied.png").arg(Acceptance::editionName(edition())));

    // One undo step takes the theme back, and stays where the user is.
    EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Apply Theme"));
    // One Ctrl+Z must undo the whole theme: theme ID, style, picture size and thumbnail all return
    // to the values taken before Apply.
    key(document, Qt::Key_Z, Qt::ControlModifier);
    wait(300);
    EXPECT_EQ(target->themeID(), themeBefore);
    EXPECT_EQ(first.mainGraphic()->styleID().value_or(QString()), styleBefore);
    // Only the size of the branch's picture is compared, not its position.
    EXPECT_EQ(boundsOf(first).size, pictureBefore.size);
    EXPECT_EQ(maps->currentMapNumber(), currentBefore) << "undo switched maps";
    if (deluxe) {
        EXPECT_TRUE(deluxe->documentViewActive());
        const QImage thumbUndone = deluxe->documentViewImageGrid()->model()->index(0, 0).data(
            Qt::DecorationRole).value<QImage>();
        // The two checks differ: the first catches a thumbnail still showing the theme, the second
        // one that has changed but not back to the original.
        EXPECT_NE(thumbUndone, thumbThemed) << "the thumbnail keeps the theme";
        EXPECT_EQ(thumbUndone, thumbBefore) << "the thumbnail lags behind the undo";
    }
    grab(document, QStringLiteral("undone"))
        .save(QStringLiteral("/work/shots/theme-%1-undone.png").arg(Acceptance::editionName(edition())));
}

TEST_P(SecondWalk, AddMapWithTheBlankTemplateEditsTheNewTitle)
{
    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    key(document, Qt::Key_Escape);
    TWMapsDoc *maps = document->mapsDocument();
    const int before = maps->countOfMaps();
    TWTemplateSelectorPanelController &chooser =
        TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController();
    bool picked = false;
    // The chooser is modal: the Blank picture is picked once it shows.
    std::function<void()> pick = [&] {
        QDialog *panel = chooser.templateSelectorPanel();
        if (!panel->isVisible()) {
            QTimer::singleShot(20, pick);
            return;
        }
        const QAbstractItemModel *model = chooser.templatesSelection()->model();
        // Scans the template names for Blank and sets picked only if it is found. noTheme() is
        // called either way, and the test relies on it ending the chooser so that choose()
        // returns.
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == u"Blank") {
                chooser.templatesSelection()->setCurrentIndex(
                    model->index(row, 0), QItemSelectionModel::ClearAndSelect);
                picked = true;
            }
        chooser.noTheme();
    };
    QTimer::singleShot(20, pick);
    ASSERT_TRUE(choose(document, {"Map", "Add Map from Template..."}));
    wait(100);
    ASSERT_TRUE(picked) << "no Blank template";
    ASSERT_EQ(maps->countOfMaps(), before + 1);
    const TWMapBranch &root = *currentMap(document)->root();
    // The template's map keeps the template's title.
    EXPECT_EQ(label(root), QStringLiteral("Central Topic"));
    // The new map starts with its root title being edited, so typed text goes straight into the
    // root's label.
    EXPECT_EQ(document->editingTextArea(), root.enclosedTextArea().get());
    // What is typed replaces the title.
    type(document, QStringLiteral("Plans"));
    key(document, Qt::Key_Escape);
    EXPECT_EQ(label(root), QStringLiteral("Plans"));
}

// Every row of the shipped key table, done as the row says.
TEST_P(SecondWalk, EveryKeyRowOfTheHelpPageDoesWhatItSays)
{
    // keys.html is read from the same folder as the help start page.
    QFile page(QFileInfo(app->helpURL().toLocalFile()).dir().filePath("keys.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
    const QString html = QString::fromUtf8(page.readAll());
    QStringList rows;
    // The lazy groups take the first cell of each two-cell row as the key name. Rows written with
    // other markup, such as attributes on the tr tag, are not matched.
    const QRegularExpression row(QStringLiteral("<tr><td>(.*?)</td><td>.*?</td></tr>"));
    for (auto it = row.globalMatch(html); it.hasNext();)
        rows << it.next().captured(1);
    // At least ten rows shows the pattern really matched the table and did not just find a stray
    // row.
    ASSERT_GE(rows.size(), 10);

    // A map with a deeper list, branches on both sides and one without children.
    TWDocument *document = newDocument(QSize(1100, 760));
    ASSERT_TRUE(document);
    key(document, Qt::Key_Escape);
    TWMap *map = currentMap(document);
    TWMapBranch &root = *map->root();
    // Builds the layout the arrow checks need: "a" right-hand with children a1 and a2, "d"
    // left-hand with d1, and "c" with no children.
    grow(document, root, {"a", "b", "c", "d"});
    ASSERT_EQ(root.countOfChildren(), 4);
    // "d" goes to the left-hand side, whatever the layout chose.
    TWMapBranch &d = *root.children().at(3);
    // Moves d by root centre minus d's right edge minus 200. With root centre 500 and d spanning
    // 600 to 700, dx is -400, so d's right edge ends 200 left of the root's centre.
    if (rightHand(d, root))
        d.moveBranchBy(boundsOf(root).midX() - boundsOf(d).maxX() - 200, 0, true);
    TWMapBranch &a = *root.children().at(0);
    if (!rightHand(a, root))
        a.moveBranchBy(boundsOf(root).maxX() + 200 - boundsOf(a).x(), 0, true);
    wait(100);
    // The children are grown after the moves, so they are placed on their parents' new sides.
    grow(document, a, {"a1", "a2"});
    grow(document, d, {"d1"});
    wait(100);
    ASSERT_TRUE(rightHand(a, root));
    ASSERT_FALSE(rightHand(d, root));
    TWMapBranch &c = *root.children().at(2);
    TWMapBranch &a1 = *a.children().at(0);
    TWMapBranch &a2 = *a.children().at(1);

    const auto beeps = [this] { return alerts.beepCount(); };
    // A key pressed on a branch: where the selection goes, and whether it beeped.
    const auto arrow = [&](const TWMapBranch &from, Qt::Key k, const TWMapBranch *to, bool beep) {
        select(document, from);
        const int before = beeps();
        key(document, k);
        EXPECT_EQ(selectedBranch(document), to) << label(from).toStdString() << " key " << k;
        EXPECT_EQ(beeps(), before + (beep ? 1 : 0)) << label(from).toStdString() << " key " << k;
    };
    using Check = std::function<void()>;
    // One check per key name on the help page. The loop below looks up each page row by its exact
    // text, so a key must match these strings.
    const QHash<QString, Check> checks{
        {"Tab",
         [&] {
             // Tab adds a child to c and starts editing it. Escape and Ctrl+Z then take the child
             // away again, so later checks see c childless.
             select(document, c);
             key(document, Qt::Key_Tab);
             ASSERT_EQ(c.countOfChildren(), 1);
             EXPECT_EQ(document->editingTextArea(), c.children().first()->enclosedTextArea().get());
             key(document, Qt::Key_Escape);
             key(document, Qt::Key_Z, Qt::ControlModifier);
             wait(50);
         }},
        {"Shift-Tab",
         [&] {
             // Shift-Tab on a1 adds a sibling right after a1, and it is undone again. On the root
             // it must only beep and add nothing.
             select(document, a1);
             key(document, Qt::Key_Backtab, Qt::ShiftModifier);
             ASSERT_EQ(a.countOfChildren(), 3);
             EXPECT_EQ(a.children().at(0).get(), &a1);
             EXPECT_EQ(document->editingTextArea(), a.children().at(1)->enclosedTextArea().get());
             key(document, Qt::Key_Escape);
             key(document, Qt::Key_Z, Qt::ControlModifier);
             wait(50);
             ASSERT_EQ(a.countOfChildren(), 2);
             select(document, root);
             const int before = beeps();
             key(document, Qt::Key_Backtab, Qt::ShiftModifier);
             EXPECT_EQ(beeps(), before + 1);
             EXPECT_EQ(root.countOfChildren(), 4);
         }},
        {"Return",
         [&] {
             // Return starts editing c's own label instead of adding a branch.
             select(document, c);
             key(document, Qt::Key_Return);
             EXPECT_EQ(document->editingTextArea(), c.enclosedTextArea().get());
             key(document, Qt::Key_Escape);
         }},
        {"Escape",
         [&] {
             select(document, c);
             key(document, Qt::Key_Return);
             ASSERT_TRUE(document->editingTextArea());
             key(document, Qt::Key_Escape);
             EXPECT_FALSE(document->editingTextArea());
             // After Escape the map has the keys again: Tab adds a child instead of going into a
             // text field. That child is then undone.
             key(document, Qt::Key_Tab); // the map still has the keys
             EXPECT_EQ(c.countOfChildren(), 1);
             key(document, Qt::Key_Escape);
             key(document, Qt::Key_Z, Qt::ControlModifier);
             wait(50);
         }},
        {"Up",
         [&] {
             arrow(*root.children().at(1), Qt::Key_Up, &a, false);
             // Up from the first main branch wraps to the last one.
             arrow(a, Qt::Key_Up, &d, false); // wraps among the main branches
             arrow(a2, Qt::Key_Up, &a1, false);
             // Up on a first child keeps the selection and beeps.
             arrow(a1, Qt::Key_Up, &a1, true);
         }},
        {"Down",
         [&] {
             arrow(a, Qt::Key_Down, root.children().at(1).get(), false);
             // Down from the last main branch wraps to the first.
             arrow(d, Qt::Key_Down, &a, false);
             arrow(a1, Qt::Key_Down, &a2, false);
             arrow(a2, Qt::Key_Down, &a2, true);
         }},
        {"Right",
         [&] {
             arrow(a, Qt::Key_Right, &a1, false);
             arrow(a1, Qt::Key_Right, &a1, true);
             // Right from a left-hand branch goes inward to the root. From the root, Right selects
             // the first right-hand child in child order.
             arrow(d, Qt::Key_Right, &root, false);
             const TWMapBranch *firstRight = nullptr;
             for (const auto &child : root.children())
                 if (!firstRight && rightHand(*child, root))
                     firstRight = child.get();
             arrow(root, Qt::Key_Right, firstRight, false);
         }},
        {"Left",
         [&] {
             arrow(d, Qt::Key_Left, d.children().first().get(), false);
             // Left on d's only child keeps the selection and beeps, since d1 has no children.
             // Left from the right-hand branch a goes inward to the root.
             arrow(*d.children().first(), Qt::Key_Left, d.children().first().get(), true);
             arrow(a, Qt::Key_Left, &root, false);
             const TWMapBranch *firstLeft = nullptr;
             for (const auto &child : root.children())
                 if (!firstLeft && !rightHand(*child, root))
                     firstLeft = child.get();
             arrow(root, Qt::Key_Left, firstLeft, false);
         }},
        {"Ctrl-arrow keys",
         [&] {
             // Each Ctrl+arrow must nudge c by exactly one unit, keep it selected, and record a
             // Nudge undo step. The four moves add up to no net shift.
             const std::pair<Qt::Key, QPointF> moves[] = {{Qt::Key_Right, QPointF(1, 0)},
                                                          {Qt::Key_Left, QPointF(-1, 0)},
                                                          {Qt::Key_Up, QPointF(0, -1)},
                                                          {Qt::Key_Down, QPointF(0, 1)}};
             for (const auto &[k, delta] : moves) {
                 select(document, c);
                 const QPointF before = boundsOf(c).origin.toQt();
                 key(document, k, Qt::ControlModifier);
                 EXPECT_EQ(boundsOf(c).origin.toQt(), before + delta) << k;
                 EXPECT_EQ(selectedBranch(document), &c);
                 EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Nudge"));
             }
         }},
        {"Home",
         [&] {
             select(document, a2);
             key(document, Qt::Key_Home);
             EXPECT_EQ(selectedBranch(document), &root);
         }},
        {"Delete",
         [&] {
             // Delete removes a2 and Ctrl+Z restores it in its old place after a1.
             select(document, a2);
             key(document, Qt::Key_Delete);
             EXPECT_EQ(childLabels(a), QStringList{"a1"});
             key(document, Qt::Key_Z, Qt::ControlModifier);
             wait(50);
             EXPECT_EQ(childLabels(a), (QStringList{"a1", "a2"}));
         }},
        {"Space (held)",
         [&] {
             // The open-hand cursor must show only while Space is held down.
             QTest::keyPress(windowHandle(document), Qt::Key_Space);
             settle();
             EXPECT_EQ(document->graphicView()->viewport()->cursor().shape(),
                       Qt::OpenHandCursor);
             QTest::keyRelease(windowHandle(document), Qt::Key_Space);
             settle();
             EXPECT_NE(document->graphicView()->viewport()->cursor().shape(),
                       Qt::OpenHandCursor);
         }},
        {"Letters",
         [&] {
             select(document, c);
             const QString was = label(c);
             const int before = beeps();
             // A letter typed on a selected branch beeps and neither starts editing nor changes
             // the label.
             type(document, QStringLiteral("x"));
             EXPECT_EQ(beeps(), before + 1);
             EXPECT_FALSE(document->editingTextArea());
             EXPECT_EQ(label(c), was);
         }},
        {"F1",
         [&] {
             key(document, Qt::Key_F1);
             TWHelpViewer *viewer = app->helpViewer();
             ASSERT_TRUE(viewer);
             EXPECT_TRUE(viewer->isVisible());
             viewer->close();
             // Gives the keys back to the document window after the help viewer, so rows checked
             // later still reach the map.
             document->mainWindow()->activateWindow();
             QApplication::setActiveWindow(document->mainWindow());
             settle();
         }},
    };
    // Rows run in page order, and a row with no check stops the test at once.
    for (const QString &keyName : std::as_const(rows)) {
        SCOPED_TRACE(keyName.toStdString());
        const auto check = checks.find(keyName);
        ASSERT_NE(check, checks.end()) << "the help page names a key no scenario walks";
        (*check)();
    }
    // The reverse direction: every check must appear on the page, so page and checks name the same
    // keys.
    for (auto it = checks.cbegin(); it != checks.cend(); ++it)
        EXPECT_TRUE(rows.contains(it.key())) << it.key().toStdString() << " is not on the page";
}

TEST_P(SecondWalk, AltClickOnALinkInALabelFollowsIt)
{
    // The scope object lives for the whole test, keeping the services with the recording opener in
    // use while the clicks run.
    RecordingOpener opener;
    TWLinkServices services;
    services.opener = &opener;
    TWLinkServices::Scope scope(services);

    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    key(document, Qt::Key_Escape);
    TWMap *map = currentMap(document);
    grow(document, *map->root(), {"see docs here"});
    TWMapBranch &branch = *map->root()->children().first();
    // "docs" carries a link.
    AttributedString text = branch.enclosedTextArea()->text();
    const QUrl docs(QStringLiteral("https://example.org/docs"));
    // Offset 4, length 4 in "see docs here" covers "docs".
    text.addAttribute(NSLinkAttributeName, docs, AttributedString::Range{4, 4});
    branch.enclosedTextArea()->setText(text);
    key(document, Qt::Key_Escape);
    wait(200);
    document->graphicView()->viewport()->repaint();
    settle();
    // The last record carrying a "rect" entry gives the link's rectangle, parsed from its text
    // form.
    const QVariantList records = branch.hyperlinkTooltipInfo();
    QRectF linkRect;
    for (const QVariant &record : records)
        if (record.toMap().contains(QStringLiteral("rect")))
            linkRect = Rect::fromString(record.toMap().value(QStringLiteral("rect")).toString()).toQt();
    ASSERT_FALSE(linkRect.isEmpty()) << "the canvas registered no link";
    const QPoint onLink = windowPoint(document, Point(linkRect.center().x(), linkRect.center().y()));
    // A point 12 units left of the link, at the link's height, for the Alt-click that must open
    // nothing.
    const QPoint offLink = windowPoint(document, Point(linkRect.left() - 12, linkRect.center().y()));

    struct Case
    {
        const char *what;
        QPoint at;
        Qt::KeyboardModifiers modifiers;
        Qt::CursorShape cursor;
        bool opens;
        bool tip;
    };
    // On the link the cursor is a pointing hand and the tooltip is the URL plus " (Alt+Click)".
    // Only Alt-click opens the link; a plain click just selects.
    const Case cases[] = {
        {"Alt-click on the link", onLink, Qt::AltModifier, Qt::PointingHandCursor, true, true},
        {"plain click on the link selects", onLink, {}, Qt::PointingHandCursor, false, true},
        {"Alt-click beside the link", offLink, Qt::AltModifier, Qt::ArrowCursor, false, false},
    };
    QWidget *viewport = document->graphicView()->viewport();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        opener.opened.clear();
        QTest::mouseMove(windowHandle(document), c.at);
        settle();
        EXPECT_EQ(viewport->cursor().shape(), c.cursor);
        const QPoint local = viewport->mapFrom(document->mainWindow(), c.at);
        // The tooltip event is sent directly instead of waiting for the hover delay.
        QHelpEvent help(QEvent::ToolTip, local, viewport->mapToGlobal(local));
        QCoreApplication::sendEvent(viewport, &help);
        settle();
        if (c.tip) {
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(QToolTip::text(), docs.toString() + QStringLiteral(" (Alt+Click)"));
        } else {
            EXPECT_FALSE(QToolTip::isVisible() && QToolTip::text().contains(docs.toString()));
        }
        QToolTip::hideText();
        click(document, c.at, c.modifiers);
        wait(100);
        EXPECT_EQ(opener.opened, c.opens ? QList<QUrl>{docs} : QList<QUrl>{});
        // No click may drag the branch off the root or start editing its label.
        EXPECT_EQ(branch.parent(), map->root().get()) << "the click dragged the branch";
        EXPECT_FALSE(document->editingTextArea());
    }
}

TEST_P(SecondWalk, NavigatorShowsTheMapAsSoonAsItIsShown)
{
    TWDocument *document = newDocument();
    ASSERT_TRUE(document);
    auto *navigator = document->mainWindow()->findChild<TWNavigatorView *>();
    // Skips when this edition's window has no Navigator, or when showing it leaves it hidden.
    if (!navigator)
        GTEST_SKIP() << "this edition's window has no Navigator";
    // Shown at once, without any change to the map.
    navigator->show();
    wait(700);
    if (!navigator->isVisible())
        GTEST_SKIP() << "the Navigator is folded away";
    // Converted to RGB32 so pixels compare as plain colours. More than three distinct colours is
    // taken as something drawn.
    const QImage image = navigator->grab().toImage().convertToFormat(QImage::Format_RGB32);
    image.save(QDir(Acceptance::grabFolder()).filePath(QStringLiteral("navigator-%1.png").arg(Acceptance::editionName(edition()))));
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    EXPECT_GT(counts.size(), 3) << "the Navigator is empty";
}

// Fifteen branches typed in the default Loose layout: no branch's shape or
// label lies over another's, the children of neighbouring main branches
// included.
TEST_P(SecondWalk, KeyboardBuiltMapInLooseLayoutHasNoOverlaps)
{
    TWDocument *document = newDocument(QSize(1200, 900));
    ASSERT_TRUE(document);
    key(document, Qt::Key_Escape);
    TWMap *map = currentMap(document);
    ASSERT_EQ(map->layoutAssistanceMode(), 2);
    grow(document, *map->root(), {"Planning", "Budget", "People", "Risks"});
    const QList<QStringList> children{{"Scope", "Milestones", "Review"},
                                      {"Hardware", "Travel"},
                                      {"Hiring", "Training", "Roles"},
                                      {"Delays", "Suppliers", "Quality"}};
    for (int i = 0; i < 4; ++i)
        grow(document, *map->root()->children().at(i), children.at(i));
    wait(300);
    QList<std::pair<QString, QRectF>> placed;
    TWMapBranch::BranchList all;
    map->root()->buildBranchArray(all);
    // 16 is the root, the 4 main branches and their 3 + 2 + 3 + 3 = 11 children.
    ASSERT_EQ(all.size(), 16);
    // Each branch's area is its shape and label rectangles united.
    for (const auto &branch : std::as_const(all))
        placed.append({label(*branch), branch->mainGraphic()->bounds().toQt().united(
                                           branch->enclosedTextArea()->bounds().toQt())});
    // Each pair is compared once. Shrinking both rectangles by 1 on every side tolerates overlaps
    // up to 2 units: spans 0 to 101 and 100 to 200 become 1 to 100 and 101 to 199, which no longer
    // meet.
    for (qsizetype i = 0; i < placed.size(); ++i)
        for (qsizetype j = i + 1; j < placed.size(); ++j)
            EXPECT_FALSE(placed.at(i).second.adjusted(1, 1, -1, -1).intersects(
                placed.at(j).second.adjusted(1, 1, -1, -1)))
                << placed.at(i).first.toStdString() << " over " << placed.at(j).first.toStdString();
    // Home selects the root, and Zoom to Fit frames the whole map before the shot is saved.
    key(document, Qt::Key_Home);
    ASSERT_TRUE(choose(document, {"View", "Zoom to Fit"}));
    wait(200);
    QDir().mkpath(QStringLiteral("/work/shots"));
    grab(document, QStringLiteral("loose-15"))
        .save(QStringLiteral("/work/shots/loose-15-%1.png").arg(Acceptance::editionName(edition())));
}

// Instantiates every SecondWalk test once per edition.
ACCEPTANCE_EDITIONS(SecondWalk);
