// A real document opened in its window: what Undo brings back is where it
// was and is drawn at once, and looking at the map edits nothing.
#include "DocumentTestSupport.h"

#include "BranchTestSupport.h"
#include "MapComparison.h"
#include "ShownPixels.h"
#include "canvas/TWDragTypes.h"
#include "graphics/TWBoundaryProxy.h"
#include "graphics/TWLinkLine.h"
#include "graphics/TWTextArea.h"
#include "mapdrawing/TWMapLayout.h"
#include "palettes/TWThemePanels.h"
#include "styles/TWTheme.h"

#include <QBuffer>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QPaintEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

namespace {

// The region a widget paints while it is watched.
struct Paints : QObject
{
    explicit Paints(QWidget *watched) : watched(watched) { watched->installEventFilter(this); }
    ~Paints() override
    {
        if (watched)
            watched->removeEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            region |= static_cast<QPaintEvent *>(event)->region();
        return false;
    }
    QPointer<QWidget> watched;
    QRegion region;
};

std::shared_ptr<TWMapBranch> branchNamed(const TWMap &map, const QString &name)
{
    for (const auto &branch : map.allBranches())
        if (BranchTest::nameOf(*branch) == name)
            return branch;
    return nullptr;
}

class OpenedDocumentUndo : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        const QString path = dir.filePath(QStringLiteral("opens-edited.tweb"));
        ASSERT_TRUE(
            QFile::copy(QStringLiteral(THINKWEB_TEST_DATA "/opening/opens-edited.tweb"), path));
        document = open(path);
        ASSERT_TRUE(document);
        show(document, QSize(1000, 800));
        view = document->graphicView();
        map = document->mapsDocument()->currentMap().get();
        settle();
    }
    void TearDown() override
    {
        if (document) {
            document->clearChangeCount();
            document->close();
        }
        settle();
        DocumentTest::TearDown();
    }
    UndoManager &undo() { return *document->mapsDocument()->undoManager(); }
    QPoint viewportPoint(Point at) const
    {
        return view->viewportRectFromMap(Rect(at, Size())).topLeft().toPoint();
    }
    // The canvas as the window shows it, stale pixels and all.
    QImage canvas()
    {
        settle();
        return ShownPixels::of(view->viewport());
    }
    // Centres the branch in the window, so what a test looks at is on screen.
    void showBranch(const std::shared_ptr<TWMapBranch> &branch)
    {
        map->removeAllSelectedGraphics();
        map->insertObjectInSelectedGraphicsAtIndex(branch->enclosedTextArea(), 0);
        view->centerSelection();
        map->removeAllSelectedGraphics();
        settle();
    }

    // Format > Choose Theme... with the named theme, OK.
    void applyTheme(const QString &name)
    {
        TWThemeManager &themes = TWThemeManager::sharedThemeManager();
        TWThemeSelectorPanelController &selector = themes.themeSelectorPanelController();
        selector.themeSelectorPanel();
        const auto ordered = themes.orderedThemes();
        selector.themesArrayController()->setThemes(ordered);
        selector.setMaps({document->mapsDocument()->currentMap()});
        const auto at = std::find_if(ordered.begin(), ordered.end(),
                                     [&name](const auto &t) { return t->name == name; });
        ASSERT_NE(at, ordered.end()) << name.toStdString();
        selector.themesArrayController()->selectTheme(int(at - ordered.begin()));
        selector.ok();
    }

    TWDocument *document = nullptr;
    TWGraphicView *view = nullptr;
    TWMap *map = nullptr;
};

} // namespace

// A picture file dragged onto a branch becomes its adornment and moves the
// children; Undo puts every place back, Redo the adorned map, and again.
TEST_F(OpenedDocumentUndo, AnAdornmentDropIsUndoneToEveryPlaceItMoved)
{
    const std::shared_ptr<TWMapBranch> packing = branchNamed(*map, QStringLiteral("Packing"));
    ASSERT_TRUE(packing);
    showBranch(packing);
    QImage face(16, 16, QImage::Format_ARGB32);
    face.fill(Qt::yellow);
    const QString file = dir.filePath(QStringLiteral("Smile.png"));
    ASSERT_TRUE(face.save(file, "PNG"));
    undo().removeAllActions();

    const auto before = BranchTest::boundsBitsOfAll(*map);
    const Rect child = packing->children().first()->mainGraphic()->bounds();
    const QImage drawnBefore = canvas();
    QMimeData data;
    data.setData(TWDragTypes::Adornment, file.toUtf8());
    const QPoint at = viewportPoint(Point(packing->mainGraphic()->bounds().midX(),
                                          packing->mainGraphic()->bounds().midY()));
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &move);
    QDropEvent drop(at, actions, &data, Qt::LeftButton, {});
    QCoreApplication::sendEvent(view->viewport(), &drop);
    settle();
    ASSERT_EQ(packing->countOfOtherEnclosedGraphics(), 1);
    ASSERT_NE(packing->children().first()->mainGraphic()->bounds(), child);
    const auto adorned = BranchTest::boundsBitsOfAll(*map);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        undo().undo();
        settle();
        EXPECT_EQ(packing->countOfOtherEnclosedGraphics(), 0);
        EXPECT_EQ(BranchTest::boundsBitsOfAll(*map), before);
        EXPECT_EQ(ShownPixels::differing(canvas(), drawnBefore), 0);
        undo().redo();
        settle();
        EXPECT_EQ(BranchTest::boundsBitsOfAll(*map), adorned);
    }
}

// What Undo and Redo bring back is drawn at once: a deleted link line, and
// the connections an auto layout reshaped.
TEST_F(OpenedDocumentUndo, WhatUndoBringsBackIsDrawnAtOnce)
{
    const std::shared_ptr<TWMapBranch> packing = branchNamed(*map, QStringLiteral("Packing"));
    const std::shared_ptr<TWMapBranch> budget = branchNamed(*map, QStringLiteral("Budget"));
    ASSERT_TRUE(packing && budget);
    showBranch(packing);
    const Rect a = packing->mainGraphic()->bounds();
    const Rect b = budget->mainGraphic()->bounds();
    map->publicCreateLinkLineFromGraphic(packing->mainGraphic(), budget->mainGraphic(),
                                         Point((a.midX() + b.midX()) / 2, (a.midY() + b.midY()) / 2),
                                         true);
    settle();
    const int lines = map->countOfLinkLines();
    ASSERT_GT(lines, 0);
    const std::shared_ptr<TWLinkLine> line = map->linkLines().last();
    map->removeAllSelectedGraphics();
    map->insertObjectInSelectedGraphicsAtIndex(line, 0);
    map->publicDeleteSelectedGraphics();
    settle();
    ASSERT_EQ(map->countOfLinkLines(), lines - 1);
    const QRect shown = view->viewportRectFromMap(line->drawingBounds())
                            .toAlignedRect()
                            .intersected(view->viewport()->rect());
    ASSERT_FALSE(shown.isEmpty());
    for (const char *step : {"undo", "redo", "undo"}) {
        SCOPED_TRACE(step);
        Paints paints(view->viewport());
        if (QLatin1String(step) == QLatin1String("undo"))
            undo().undo();
        else
            undo().redo();
        settle();
        EXPECT_TRUE(paints.region.intersects(shown));
    }
    EXPECT_EQ(map->countOfLinkLines(), lines);

    // A theme on the map as opened, then an auto layout, each undone: the
    // canvas as it was, connections included where they are drawn, seen
    // from where it was seen, the canvas's size, and the map as a save
    // writes it; the theme once more on the map the layout's Undo left.
    const struct
    {
        const char *what;
        std::function<void()> act;
        // A relationship's bounds as the file holds them, not as this
        // machine measures them: a layout's Undo measures them anew.
        bool saved;
    } steps[] = {
        {"the Night theme", [this] { applyTheme(QStringLiteral("Night")); }, true},
        {"auto layout", [this] { TWMapLayout::autoArrange(*map); }, false},
        {"the Night theme after the layout", [this] { applyTheme(QStringLiteral("Night")); }, true},
    };
    const auto connectionsShown = [this] {
        QList<QRectF> shown;
        for (const auto &branch : map->allBranches())
            if (const auto &connection = branch->connectionGraphic())
                shown << view->viewportRectFromMap(connection->drawingBounds());
        return shown;
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        view->centerRoot();
        const QImage before = canvas();
        const QList<QRectF> connections = connectionsShown();
        const QByteArray saved = MapComparison::snapshot(*document->mapsDocument());
        const Size canvasBefore = map->canvasSize();
        const QPoint scrolled(view->horizontalScrollBar()->value(),
                              view->verticalScrollBar()->value());
        step.act();
        settle();
        ASSERT_GT(ShownPixels::differing(canvas(), before), 0);
        undo().undo();
        settle();
        view->horizontalScrollBar()->setValue(scrolled.x());
        view->verticalScrollBar()->setValue(scrolled.y());
        const QImage undone = canvas();
        EXPECT_EQ(ShownPixels::differing(undone, before), 0);
        EXPECT_EQ(ShownPixels::stale(view->viewport(), undone), 0);
        EXPECT_EQ(connectionsShown(), connections);
        if (step.saved)
            EXPECT_TRUE(
                MapComparison::same(MapComparison::snapshot(*document->mapsDocument()), saved));
        EXPECT_EQ(map->canvasSize(), canvasBefore);
    }
}

// Clicking a boundary after the document opened selects it, and edits
// nothing: no undo step, the document not marked edited.
TEST_F(OpenedDocumentUndo, SelectingABoundaryEditsNothing)
{
    const std::shared_ptr<TWMapBranch> budget = branchNamed(*map, QStringLiteral("Budget"));
    ASSERT_TRUE(budget && budget->hasBoundary());
    showBranch(budget);
    ASSERT_FALSE(document->isDocumentEdited());
    const std::shared_ptr<TWGraphic> proxy = budget->boundaryProxy();
    // A pixel of the window where the boundary, and nothing else, is hit.
    const QRect shown = view->viewportRectFromMap(proxy->bounds()).toAlignedRect();
    QList<QPoint> inside;
    for (int y = shown.top(); y < shown.bottom(); y += 3)
        for (int x = shown.left(); x < shown.right(); x += 3)
            if (map->graphicUnderPoint(view->mapPointFromViewport(QPointF(x, y)), nullptr) ==
                proxy)
                inside << QPoint(x, y);
    ASSERT_FALSE(inside.isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, inside.at(inside.size() / 2));
    settle();
    EXPECT_TRUE(map->isGraphicSelected(proxy.get()));
    EXPECT_FALSE(undo().canUndo()) << undo().undoActionName().toStdString();
    EXPECT_FALSE(document->isDocumentEdited());
}
