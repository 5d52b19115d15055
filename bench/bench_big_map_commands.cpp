// Commands on a whole big map in its document window (Deluxe's map
// commands in a document without one) (an outline of 10,000
// or 50,000 items imported and laid out by the program, saved and opened
// again), each beside a save of the same document in the same run: Edit ›
// Copy and Paste of the central branch, Map › New Map from Branch (also with
// the Find panel's list filled), Map › Save as Template…, Select All
// and a change of selection with the palettes shown, Branch Type over every
// branch and its Undo, Duplicate Map and its Undo, and the Keynote export.
// And a session of those commands on the document opened afresh, then closed
// with the clipboard replaced: what stays in use and resident afterwards.
// Each is timed from the command until the window is idle again: cpu_s is
// the processor time of every thread, rise_MB how far the resident
// high-water mark rose, kept_MB what stays once it is over. The targets: each
// within 3x the save's time, a rise under the save's, and linear in the map.
#include "BenchMain.h"
#include "PeakMemory.h"
#include "WindowBenchSupport.h"

#include "application/TWDDocument.h"
#include "application/TWTemplate.h"
#include "application/TWTemplateSelectorPanelController.h"
#include "canvas/TWFindController.h"
#include "canvas/TWGraphicView.h"
#include "exchange/KeynoteExportController.h"
#include "graphics/TWGraphic.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/FreedMemory.h"
#include "platform/ProgramEnd.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "support/TWPreferences.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <map>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

using BenchMemory::PeakMemory;
using BenchMemory::statusBytes;

double megabytes(qint64 bytes)
{
    return double(bytes) / (1 << 20);
}

struct Cost
{
    double cpu = 0, wall = 0;
    qint64 rise = 0, kept = 0;
};

// One command until the window is idle again.
Cost measured(TWDocument &document, const std::function<void()> &command)
{
    malloc_trim(0);
    const qint64 before = statusBytes("VmRSS:");
    const PeakMemory memory;
    const double cpu = WindowBench::processCpuSeconds();
    WindowBench::UntilIdle idle;
    command();
    idle.wait(document.documentWindow());
    Cost cost;
    cost.cpu = WindowBench::processCpuSeconds() - cpu;
    cost.wall = idle.wallSeconds();
    cost.rise = memory.rise();
    malloc_trim(0);
    cost.kept = std::max<qint64>(0, statusBytes("VmRSS:") - before);
    return cost;
}

// The same for a document without a window: the command and what it queued.
Cost measuredAlone(const std::function<void()> &command)
{
    malloc_trim(0);
    const qint64 before = statusBytes("VmRSS:");
    const PeakMemory memory;
    const double cpu = WindowBench::processCpuSeconds();
    QElapsedTimer clock;
    clock.start();
    command();
    WindowBench::settle();
    Cost cost;
    cost.cpu = WindowBench::processCpuSeconds() - cpu;
    cost.wall = double(clock.nsecsElapsed()) / 1e9;
    cost.rise = memory.rise();
    malloc_trim(0);
    cost.kept = std::max<qint64>(0, statusBytes("VmRSS:") - before);
    return cost;
}

void report(benchmark::State &state, const char *name, const Cost &cost)
{
    const std::string n(name);
    state.counters[n + "_cpu_s"] = cost.cpu;
    state.counters[n + "_wall_s"] = cost.wall;
    state.counters[n + "_rise_MB"] = megabytes(cost.rise);
    state.counters[n + "_kept_MB"] = megabytes(cost.kept);
}

// The saved outline opened in a window, with what a save of it costs.
struct Opened
{
    TWDocument *document = nullptr;
    TWMap *map = nullptr;
    TWGraphicView *view = nullptr;
    UndoManager *undo = nullptr;
};

// One window per size for every benchmark, as reopening a closed document
// in the same run does not paint again; each benchmark leaves the map as it
// found it.
Opened opened(benchmark::State &state, int items)
{
    static auto *documents = new std::map<int, TWDocument *>;
    TWDocument *&document = (*documents)[items];
    if (!document)
        document = WindowBench::openDocument(WindowBench::savedDocument(items));
    Opened o;
    o.document = document;
    if (!o.document || !o.document->graphicView()) {
        state.SkipWithError("the document did not open");
        return {};
    }
    o.map = o.document->mapsDocument()->currentMap().get();
    o.view = o.document->graphicView();
    o.undo = o.document->undoManager();
    const QString target = WindowBench::folder().filePath(QStringLiteral("saved-again.tweb"));
    report(state, "save", measured(*o.document, [&] { o.document->writeToFile(target); }));
    QFile::remove(target);
    return o;
}

void closed(Opened &o)
{
    if (o.undo)
        o.undo->removeAllActions();
    if (o.map)
        o.map->removeAllSelectedGraphics();
    WindowBench::settle();
}

void selectCentralBranch(TWMap &map)
{
    map.removeAllSelectedGraphics();
    map.root()->mainGraphic()->tryToSelect();
}

// Edit › Copy of the central branch, then Edit › Paste onto it.
void BM_CopyAndPasteCentralBranch(benchmark::State &state)
{
    Opened o = opened(state, int(state.range(0)));
    if (!o.document)
        return;
    for (auto _ : state) {
        selectCentralBranch(*o.map);
        report(state, "copy", measured(*o.document, [&] { o.view->copy(); }));
        selectCentralBranch(*o.map);
        const int children = o.map->root()->countOfChildren();
        report(state, "paste", measured(*o.document, [&] { o.view->paste(); }));
        if (o.map->root()->countOfChildren() != children + 1)
            state.SkipWithError("nothing was pasted");
        state.counters["map_branches"] = double(o.map->allBranches().size());
        o.undo->closeEventGroup();
        o.undo->undo();
    }
    closed(o);
}

// A Deluxe document without a window (the window's edition needs the
// application object), with what a save of it costs.
std::unique_ptr<TWDDocument> deluxeDocument(benchmark::State &state, int items)
{
    auto document = std::make_unique<TWDDocument>();
    if (!document->readFromFile(WindowBench::savedDocument(items))) {
        state.SkipWithError("the document did not open");
        return nullptr;
    }
    WindowBench::settle();
    const QString target = WindowBench::folder().filePath(QStringLiteral("saved-again.tweb"));
    report(state, "save", measuredAlone([&] { document->writeToFile(target); }));
    QFile::remove(target);
    return document;
}

// Map › New Map from Branch with the central branch selected.
void BM_NewMapFromCentralBranch(benchmark::State &state)
{
    std::unique_ptr<TWDDocument> document = deluxeDocument(state, int(state.range(0)));
    if (!document)
        return;
    TWMapsDoc &maps = *document->mapsDocument();
    for (auto _ : state) {
        selectCentralBranch(*maps.currentMap());
        const int count = maps.countOfMaps();
        report(state, "new_map",
               measuredAlone([&] { document->createNewMapFromSelectedBranch(); }));
        if (maps.countOfMaps() != count + 1)
            state.SkipWithError("no map was added");
        document->undoManager()->closeEventGroup();
        document->undoManager()->undo();
    }
    document->undoManager()->removeAllActions();
}

// The same with the Find panel shown, its list holding the hits of a word in
// every label of the document: the new map is searched, the others keep theirs.
void BM_NewMapFromCentralBranchWithFindResults(benchmark::State &state)
{
    std::unique_ptr<TWDDocument> document = deluxeDocument(state, int(state.range(0)));
    if (!document)
        return;
    TWMapsDoc &maps = *document->mapsDocument();
    TWDDocument *host = document.get();
    TWFindController::setActiveDocumentProvider([host] { return host; });
    UserDefaults::standard().setInteger(2, QLatin1String(TWPreferences::FindScopeKey));
    TWFindController &find = TWFindController::shared();
    find.showFindPanel();
    find.setFindString(QStringLiteral("plan"));
    WindowBench::settle();
    for (auto _ : state) {
        selectCentralBranch(*maps.currentMap());
        const int count = maps.countOfMaps();
        const qsizetype hits = find.findResults().size();
        const int searched = find.mapsSearched();
        report(state, "new_map",
               measuredAlone([&] { document->createNewMapFromSelectedBranch(); }));
        if (maps.countOfMaps() != count + 1 || find.findResults().size() <= hits)
            state.SkipWithError("no map was added to the list");
        state.counters["hits"] = double(find.findResults().size());
        state.counters["maps_searched"] = double(find.mapsSearched() - searched);
        document->undoManager()->closeEventGroup();
        document->undoManager()->undo();
        WindowBench::settle();
    }
    find.setFindString(QString(""));
    TWFindController::setActiveDocumentProvider(nullptr);
    document->undoManager()->removeAllActions();
}

// Map › Save as Template… of the document in its window.
void BM_SaveAsTemplate(benchmark::State &state)
{
    Opened o = opened(state, int(state.range(0)));
    if (!o.document)
        return;
    const QDir folder(WindowBench::folder().filePath(QStringLiteral("templates")));
    folder.mkpath(QStringLiteral("."));
    TWTemplateController templates(folder.path(), folder.path());
    for (auto _ : state) {
        TWTemplateController::SaveResult result{};
        report(state, "template", measured(*o.document, [&] {
                   result = templates.saveDocumentAsTemplate(*o.document, QStringLiteral("big"));
               }));
        if (result != TWTemplateController::SaveResult::Saved)
            state.SkipWithError("the template was not written");
        QFile::remove(folder.filePath(QStringLiteral("big.twtemplate")));
    }
    closed(o);
}

// Edit › Select All, then a click that selects one branch, palettes shown.
void BM_SelectAllAndBackWithPalettes(benchmark::State &state)
{
    Opened o = opened(state, int(state.range(0)));
    if (!o.document)
        return;
    for (auto _ : state) {
        report(state, "select_all", measured(*o.document, [&] { o.view->selectAll(); }));
        state.counters["selected"] = o.map->countOfSelectedGraphics();
        report(state, "select_one", measured(*o.document, [&] { selectCentralBranch(*o.map); }));
    }
    closed(o);
}

// Map › Branch Type › Oval over every branch, its Undo and its Redo.
void BM_BranchTypeOfEveryBranch(benchmark::State &state)
{
    Opened o = opened(state, int(state.range(0)));
    if (!o.document)
        return;
    for (auto _ : state) {
        o.view->selectAll();
        WindowBench::settle();
        report(state, "type", measured(*o.document, [&] { o.view->doChangeBranchType(3); }));
        o.undo->closeEventGroup();
        report(state, "undo", measured(*o.document, [&] { o.undo->undo(); }));
        o.undo->closeEventGroup();
        report(state, "redo", measured(*o.document, [&] { o.undo->redo(); }));
        o.undo->closeEventGroup();
        o.undo->undo();
    }
    closed(o);
}

// Map › Duplicate Map with every branch selected, then Undo.
void BM_DuplicateMapAndUndoWithEverythingSelected(benchmark::State &state)
{
    std::unique_ptr<TWDDocument> document = deluxeDocument(state, int(state.range(0)));
    if (!document)
        return;
    UndoManager &undo = *document->undoManager();
    TWMap &map = *document->mapsDocument()->currentMap();
    for (auto _ : state) {
        map.removeAllSelectedGraphics();
        for (const std::shared_ptr<TWGraphic> &g : TWMap::GraphicList(map.graphics()))
            g->tryToSelect();
        WindowBench::settle();
        state.counters["selected"] = map.countOfSelectedGraphics();
        report(state, "duplicate", measuredAlone([&] { document->duplicateCurrentMap(); }));
        undo.closeEventGroup();
        report(state, "undo", measuredAlone([&] { undo.undo(); }));
        undo.removeAllActions();
    }
}

// File › Export › Keynote… of the map with the default template.
void BM_KeynoteExport(benchmark::State &state)
{
    Opened o = opened(state, int(state.range(0)));
    if (!o.document)
        return;
    const QString target = WindowBench::folder().filePath(QStringLiteral("big.key"));
    for (auto _ : state) {
        const std::shared_ptr<TWMap> map = o.map->shared_from_this();
        report(state, "keynote", measured(*o.document, [&] {
                   KeynoteExportController::sharedExporter().exportMapsToFiles({{map, target}});
               }));
        if (!QFileInfo::exists(target))
            state.SkipWithError("nothing was written");
        QDir(target).removeRecursively();
    }
    closed(o);
}

// The same export with the program asked to end (as its signal handler asks)
// from another thread at a random point of it: end_s is the time from the
// request until the export returned, the longest of a few tries; full_s the
// export left to finish. The target: about a second whatever the phase.
void BM_KeynoteExportEndingWhenAsked(benchmark::State &state)
{
    Opened o = opened(state, int(state.range(0)));
    if (!o.document)
        return;
    const QString target = WindowBench::folder().filePath(QStringLiteral("ended.key"));
    const std::shared_ptr<TWMap> map = o.map->shared_from_this();
    auto exportOnce = [&] {
        KeynoteExportController::sharedExporter().exportMapsToFiles({{map, target}});
    };
    std::mt19937 random{std::random_device{}()};
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        exportOnce();
        const qint64 full = clock.nsecsElapsed();
        QDir(target).removeRecursively();
        qint64 longest = 0, sum = 0;
        const int tries = 4;
        for (int i = 0; i < tries; ++i) {
            const qint64 delay = std::uniform_int_distribution<qint64>(0, full)(random);
            std::atomic<qint64> askedAt{0};
            QElapsedTimer since;
            since.start();
            std::thread asker([&] {
                std::this_thread::sleep_for(std::chrono::nanoseconds(delay));
                askedAt = since.nsecsElapsed();
                ProgramEnd::requested = true;
            });
            exportOnce();
            const qint64 returned = since.nsecsElapsed();
            asker.join();
            ProgramEnd::requested = false;
            // An export that finished before the request is no ending.
            const qint64 took = std::max<qint64>(0, returned - askedAt);
            longest = std::max(longest, took);
            sum += took;
            if (QFileInfo::exists(target)) {
                QDir(target).removeRecursively();
                --i;
            }
        }
        state.counters["full_s"] = double(full) / 1e9;
        state.counters["end_max_s"] = double(longest) / 1e9;
        state.counters["end_mean_s"] = double(sum) / tries / 1e9;
    }
    closed(o);
}

// The document opened in a window of its own, a session of the commands
// above on it with the Find panel's list filled (Add Map from Template of
// the template saved too), then closed and the clipboard given something
// else; Deluxe's New Map from Branch and Duplicate Map in a Deluxe document
// without a window, which then goes too: in_use_MB is what the allocator still
// counts in use beyond what it counted before opening, resident_MB the same
// of the resident set, open_in_use_MB what the open document took.
void BM_SessionThenClose(benchmark::State &state)
{
    // A copy of its own: another benchmark may hold the document open.
    const QString saved = WindowBench::savedDocument(int(state.range(0)));
    const QString path = WindowBench::folder().filePath(QStringLiteral("session-opened.tweb"));
    QFile::remove(path);
    if (saved.isEmpty() || !QFile::copy(saved, path)) {
        state.SkipWithError("the document could not be made");
        return;
    }
    const QString target = WindowBench::folder().filePath(QStringLiteral("session.tweb"));
    const QDir folder(WindowBench::folder().filePath(QStringLiteral("session-templates")));
    folder.mkpath(QStringLiteral("."));
    TWTemplateController templates(folder.path(), folder.path());
    for (auto _ : state) {
        WindowBench::settle();
        malloc_trim(0);
        const qint64 inUse = qint64(FreedMemory::bytesInUse());
        const qint64 resident = statusBytes("VmRSS:");
        TWDocument *document = WindowBench::openDocument(path);
        if (!document) {
            state.SkipWithError("the document did not open");
            return;
        }
        TWMap &map = *document->mapsDocument()->currentMap();
        TWGraphicView &view = *document->graphicView();
        UndoManager &undo = *document->undoManager();
        TWFindController &find = TWFindController::shared();
        // The front document until it has gone, as the application tells it.
        TWFindController::setActiveDocumentProvider(
            [front = QPointer<TWDocument>(document)]() -> TWCanvasHost * { return front; });
        UserDefaults::standard().setInteger(2, QLatin1String(TWPreferences::FindScopeKey));
        find.setFindString(QStringLiteral("plan"));
        const auto step = [&](const std::function<void()> &command) {
            command();
            WindowBench::settle();
            undo.closeEventGroup();
        };
        step([&] { view.selectAll(); });
        step([&] { view.copy(); });
        step([&] { selectCentralBranch(map); });
        step([&] { view.paste(); });
        step([&] { undo.undo(); });
        step([&] { view.selectAll(); });
        step([&] { view.doChangeBranchType(3); });
        step([&] { undo.undo(); });
        step([&] { undo.redo(); });
        document->writeToFile(target);
        templates.saveDocumentAsTemplate(*document, QStringLiteral("session"));
        auto &chooser = TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController();
        chooser.setLibraries(&templates, nullptr);
        QTimer::singleShot(0, [&chooser] {
            chooser.templateNext();
            chooser.noTheme();
        });
        step([&] { document->addMapUsingTemplate(true); });
        state.counters["maps"] = double(document->mapsDocument()->countOfMaps());
        step([&] { undo.undo(); });
        step([&] {
            KeynoteExportController::sharedExporter().exportMapsToFiles(
                {{map.shared_from_this(), folder.filePath(QStringLiteral("session.key"))}});
        });
        QDir(folder.filePath(QStringLiteral("session.key"))).removeRecursively();
        state.counters["hits"] = double(find.findResults().size());
        WindowBench::settle();
        state.counters["open_in_use_MB"] = megabytes(qint64(FreedMemory::bytesInUse()) - inUse);
        WindowBench::program().close(document);
        {
            TWDDocument deluxe;
            if (!deluxe.readFromFile(path)) {
                state.SkipWithError("the Deluxe document did not open");
                return;
            }
            TWFindController::setActiveDocumentProvider([&deluxe] { return &deluxe; });
            UndoManager &steps = *deluxe.undoManager();
            selectCentralBranch(*deluxe.mapsDocument()->currentMap());
            deluxe.createNewMapFromSelectedBranch();
            WindowBench::settle();
            steps.closeEventGroup();
            deluxe.duplicateCurrentMap();
            WindowBench::settle();
            steps.closeEventGroup();
            steps.undo();
            WindowBench::settle();
            state.counters["deluxe_maps"] = double(deluxe.mapsDocument()->countOfMaps());
            TWFindController::setActiveDocumentProvider(nullptr);
            WindowBench::settle();
        }
        TWFindController::setActiveDocumentProvider(nullptr);
        QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
        find.setFindString(QString(""));
        WindowBench::settle();
        state.counters["in_use_MB"] = megabytes(qint64(FreedMemory::bytesInUse()) - inUse);
        state.counters["resident_MB"] = megabytes(statusBytes("VmRSS:") - resident);
        QFile::remove(target);
        QFile::remove(folder.filePath(QStringLiteral("session.twtemplate")));
        if (qEnvironmentVariableIsSet("THINKWEB_BENCH_END_AFTER_CLOSE"))
            _exit(0); // what is still allocated shows as kept in a heap profiler
    }
}

} // namespace

BENCHMARK(BM_CopyAndPasteCentralBranch)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_NewMapFromCentralBranch)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_NewMapFromCentralBranchWithFindResults)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_SaveAsTemplate)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_SelectAllAndBackWithPalettes)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_BranchTypeOfEveryBranch)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_DuplicateMapAndUndoWithEverythingSelected)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
// At 50,000 branches the presentation's tree outgrows the memory of the
// machines the benchmarks run on.
BENCHMARK(BM_KeynoteExport)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_KeynoteExportEndingWhenAsked)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK(BM_SessionThenClose)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

THINKWEB_BENCHMARK_MAIN();
