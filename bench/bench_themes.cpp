// Applying a theme with restyling to a 10,000-branch map as one undo step,
// and undoing it: what choosing a theme for a large map costs. The theme
// gives the map a map style and each of three levels its graphic style.
// The window route applies Night from Format › Choose Theme… to an outline
// opened in its window, until the canvas has painted, beside a save of it.

#include "WindowBenchSupport.h"
#include "application/Startup.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWRectangle.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/NotificationQueue.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "styles/TWStyle.h"
#include "palettes/TWThemePanels.h"
#include "styles/TWTheme.h"
#include "support/Color.h"
#include "support/TWPreferences.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// 10,000 branches in all: 100 first-level branches plus 100 × 99 = 9,900 children. The
// constructor's outer loop runs BranchCount / 100 = 100 times.
constexpr int BranchCount = 10000;

// Owns the undo manager, the document and its one map for a single benchmark iteration. The
// benchmarks build it with timing paused.
struct Document
{
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    std::shared_ptr<TWMapsDoc> document = TWMapsDoc::create();
    std::shared_ptr<TWMap> map;

    // 100 first-level branches of 99 children each.
    Document()
    {
        // The undo manager is attached before any branch is made, so creating the branches is
        // recorded there. removeAllActions below then leaves the undo stack empty before the
        // measured step.
        document->setUndoManager(undo);
        map = TWMap::create(document.get());
        document->addMap(map, true);
        // Only the children advance y, by 40 each, so the last of the 9,900 children sits at y =
        // 9,899 × 40 = 395,960. Each first-level branch takes the y of its first child.
        float y = 0;
        TWMapBranch *root = map->root().get();
        for (int i = 0; i < BranchCount / 100; ++i) {
            auto first = TWMapBranch::createWithGraphic(
                TWGraphic::make<TWRectangle>(Rect(300, y, 80, 30)), root, map.get());
            for (int j = 0; j < 99; ++j, y += 40)
                TWMapBranch::createWithGraphic(TWGraphic::make<TWRectangle>(Rect(500, y, 80, 30)),
                                               first.get(), map.get());
        }
        // Clearing the undo actions and flushing queued notifications keeps the cost of building
        // the map out of the apply and undo that follow.
        undo->removeAllActions();
        NotificationQueue::defaultQueue().flush();
    }
    // The document is detached in the destructor body, which runs before the members (the map, the
    // document and the undo manager) are released.
    ~Document() { document->detach(); }

    // setTheme and the restyling call run inside one undo event group. closeEventGroup ends that
    // group, so undoing the theme and the restyle together is a single step.
    void applyAsOneStep(const std::shared_ptr<TWTheme> &theme)
    {
        map->setTheme(theme);
        map->updateThemeIncludingGraphics(true);
        undo->closeEventGroup();
    }
};

// A graphic style for one branch level. Its fill has green 0.5 and blue 0.9, with red from the
// argument, and its stroke width is 2.
std::shared_ptr<TWStyle> levelStyle(double red, int cornerMode)
{
    auto s = TWStyle::create(TWStyle::GraphicStyle);
    s->setValue(TWStyle::GraphicGroup, QStringLiteral("fillColor"),
                QVariant::fromValue(Color::colorWithCalibratedRed(red, 0.5, 0.9)));
    s->setValue(TWStyle::GraphicGroup, QStringLiteral("strokeWidth"), 2);
    s->setValue(TWStyle::GraphicGroup, QStringLiteral("cornerMode"), cornerMode);
    s->setValue(TWStyle::GraphicGroup, QStringLiteral("applyFont"), true);
    return s;
}

std::shared_ptr<TWTheme> benchTheme()
{
    // The static initialiser builds the theme once per process and registers it with the shared
    // theme manager once. Every later call returns that same theme.
    static const std::shared_ptr<TWTheme> theme = [] {
        auto t = std::make_shared<TWTheme>();
        t->name = QStringLiteral("Bench");
        auto mapStyle = TWStyle::create(TWStyle::MapStyle);
        mapStyle->setValue(TWStyle::MapGroup, QStringLiteral("applyBackground"), true);
        mapStyle->setValue(TWStyle::MapGroup, QStringLiteral("backgroundColor"),
                           QVariant::fromValue(Color::colorWithCalibratedRed(0.95, 0.95, 0.9)));
        t->mapStyle = mapStyle;
        // Each style is stored by its identifier and appended as the next level's main graphic
        // style. So level 0 gets red 0.1 with corner mode 1, level 1 gets red 0.4 with mode 0, and
        // level 2 gets red 0.8 with mode 1.
        for (const auto &style : {levelStyle(0.1, 1), levelStyle(0.4, 0), levelStyle(0.8, 1)}) {
            t->graphicStyles.insert(style->identifier(), style);
            t->branchLevelStyleIDs.append(
                OrderedDictionary{{TWTheme::MainGraphicStyleIDKey, style->identifier()}});
        }
        TWThemeManager::sharedThemeManager().addTheme(t);
        return t;
    }();
    return theme;
}

void BM_ApplyThemeWithRestyling(benchmark::State &state)
{
    for (auto _ : state) {
        // Only applyAsOneStep is timed. Building the map, flushing the notifications and reading
        // the undo counter all run with timing paused.
        state.PauseTiming();
        Document doc;
        state.ResumeTiming();
        doc.applyAsOneStep(benchTheme());
        state.PauseTiming();
        NotificationQueue::defaultQueue().flush();
        // Reports how many undo steps the apply left, showing whether theme and restyle stayed one
        // step.
        state.counters["undo steps"] = doc.undo->undoStepCount();
        state.ResumeTiming();
    }
    state.counters["branches"] = BranchCount;
}

void BM_UndoThemeWithRestyling(benchmark::State &state)
{
    // The apply and its notifications run untimed; only the undo call is measured.
    for (auto _ : state) {
        state.PauseTiming();
        Document doc;
        doc.applyAsOneStep(benchTheme());
        NotificationQueue::defaultQueue().flush();
        state.ResumeTiming();
        doc.undo->undo();
        state.PauseTiming();
        NotificationQueue::defaultQueue().flush();
        state.ResumeTiming();
    }
    state.counters["branches"] = BranchCount;
}

TWDocument *windowDocument()
{
    // Static, so both window benchmarks share one outline, opened once. When it cannot be opened
    // the pointer is null, and each benchmark skips with an error.
    static TWDocument *document =
        WindowBench::openDocument(WindowBench::savedDocument(BranchCount));
    return document;
}

// Finds the Night theme's row by name in the ordered list, or returns -1 when no theme has that
// name.
int nightRow(const TWThemeManager::ThemeList &themes)
{
    for (int row = 0; row < themes.size(); ++row)
        if (themes.at(row)->name == QStringLiteral("Night"))
            return row;
    return -1;
}

void BM_ApplyThemeThroughWindow(benchmark::State &state)
{
    TWDocument *document = windowDocument();
    if (!document) {
        state.SkipWithError("the outline could not be opened");
        return;
    }
    TWThemeManager &themes = TWThemeManager::sharedThemeManager();
    TWThemeSelectorPanelController &selector = themes.themeSelectorPanelController();
    const int night = nightRow(themes.orderedThemes());
    if (night < 0) {
        state.SkipWithError("no Night theme");
        return;
    }
    for (auto _ : state) {
        // The chooser's state is set up again for every iteration: the themes, the document's
        // selected maps, restyling all graphics and the Night row. Timing starts only once the
        // window has settled.
        state.PauseTiming();
        selector.themeSelectorPanel();
        selector.themesArrayController()->setThemes(themes.orderedThemes());
        selector.setMaps(document->selectedMaps());
        selector.setUpdateAllGraphicsToDefaultStyle(true);
        selector.themesArrayController()->selectTheme(night);
        WindowBench::settle();
        state.ResumeTiming();
        if (!WindowBench::paintedAfter(document, [&] { selector.ok(); }))
            state.SkipWithError("the canvas never painted");
        WindowBench::settle();
        state.PauseTiming();
        // Undoing untimed brings the outline back, so every iteration applies Night to the same
        // starting state.
        document->undoManager()->undo();
        WindowBench::settle();
        state.ResumeTiming();
    }
    state.counters["branches"] = BranchCount;
}

void BM_SaveWindowDocument(benchmark::State &state)
{
    TWDocument *document = windowDocument();
    if (!document) {
        state.SkipWithError("the outline could not be opened");
        return;
    }
    const QString target = WindowBench::folder().filePath(QStringLiteral("saved-again.tweb"));
    // Every iteration writes the same file in the benchmark folder. A failed save marks the
    // benchmark with an error, but the loop still runs to its end.
    for (auto _ : state)
        if (document->writeToFile(target) != TWFileIO::SaveSucceeded)
            state.SkipWithError("saving failed");
    state.counters["branches"] = BranchCount;
}

} // namespace

int main(int argc, char **argv)
{
    registerTypesAndResources();
    // The theme library stays in a folder of its own, never the user's.
    QTemporaryDir dataHome;
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    WindowBench::application(); // never deleted: nothing may outlive it at exit
    // The defaults live in the temporary data folder. The scope makes them current until main
    // returns, and the application's preference defaults are registered into them.
    UserDefaults defaults(dataHome.filePath(QStringLiteral("defaults.ini")));
    UserDefaults::Scope defaultsScope(&defaults);
    TWPreferences::registerDefaults(defaults);

    // Iteration counts are fixed rather than chosen by the library, and times are shown in
    // milliseconds.
    benchmark::RegisterBenchmark("BM_ApplyThemeWithRestyling", BM_ApplyThemeWithRestyling)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_UndoThemeWithRestyling", BM_UndoThemeWithRestyling)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_ApplyThemeThroughWindow", BM_ApplyThemeThroughWindow)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    benchmark::RegisterBenchmark("BM_SaveWindowDocument", BM_SaveWindowDocument)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    // Command-line flags are parsed after registration, so filters apply to the four benchmarks
    // above.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
