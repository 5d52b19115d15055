// Whole-map commands on big maps made as users make them (an outline of
// 10,000 or 50,000 items imported and laid out by the program, saved and
// opened again), without a window: Map › Branch Type over every branch with
// its Undo and Redo, Map › Duplicate Map with its Undo, Save as Template,
// and Map › Add Map from Template… of the document saved as a template,
// beside a save of the same document. Each is timed alone; rise_MB is how
// far the resident high-water mark rose while it ran, kept_MB what stays
// resident once it is over (after the Undo, for Duplicate Map and Add Map
// from Template; held_MB before the Undo), cpu_s the processor time of
// every thread (main_cpu_s of the main thread alone), and open_rise_MB what
// opening the document added, to compare with.
#include "BenchMain.h"
#include "PeakMemory.h"
#include "WindowBenchSupport.h"

#include "application/TWDDocument.h"
#include "application/TWTemplate.h"
#include "application/TWTemplateSelectorPanelController.h"
#include "graphics/TWGraphic.h"
#include "mapdrawing/TWMapLayout.h"
#include "platform/UndoManager.h"

#include <benchmark/benchmark.h>

#include <QTimer>

#include <chrono>
#include <malloc.h>
#include <map>

namespace {

using BenchMemory::PeakMemory;
using BenchMemory::statusBytes;

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double megabytes(qint64 bytes)
{
    return double(bytes) / (1 << 20);
}

// The document saved from the imported outline, made once per size.
QString savedDocument(int items)
{
    static std::map<int, QString> made;
    QString &path = made[items];
    if (!path.isEmpty())
        return path;
    WindowBench::environment();
    const QString outline = WindowBench::outlineFile(items);
    std::unique_ptr<TWDocument> document = TWDocument::makeUntitled();
    document->addMapUsingTemplate(false);
    TWMap &map = *document->mapsDocument()->currentMap();
    if (!dynamic_cast<TWMapLayout *>(&map.layoutServices()))
        map.setLayoutServices(std::make_shared<TWMapLayout>());
    document->undoManager()->disableUndoRegistration();
    if (outline.isEmpty() || !TWOPMLImportExport().importFile(outline, map))
        qFatal("cannot import the outline");
    document->undoManager()->enableUndoRegistration();
    const QString target =
        WindowBench::folder().filePath(QStringLiteral("copies-%1.tweb").arg(items));
    if (document->writeToFile(target) != TWFileIO::SaveSucceeded)
        qFatal("cannot save the document");
    document.reset();
    NotificationQueue::defaultQueue().flush();
    path = target;
    return path;
}

struct Opened
{
    std::unique_ptr<TWDDocument> document;
    qint64 rise = 0; // what the open added to the high-water mark
};

Opened openedDocument(int items)
{
    const QString path = savedDocument(items);
    malloc_trim(0);
    const PeakMemory memory;
    Opened opened{std::make_unique<TWDDocument>()};
    if (!opened.document->readFromFile(path))
        opened.document.reset();
    NotificationQueue::defaultQueue().flush();
    opened.rise = memory.rise();
    return opened;
}

// One step, as one pass of the event loop makes it.
void asOneStep(UndoManager &undo, const std::function<void()> &change)
{
    change();
    undo.closeEventGroup();
    NotificationQueue::defaultQueue().flush();
}

// Select All, then Map › Branch Type › Rectangle and Oval in turn, each
// change followed by Undo, Redo and Undo.
void BM_BranchTypeOfEveryBranchUndoRedo(benchmark::State &state)
{
    const int items = int(state.range(0));
    Opened opened = openedDocument(items);
    if (!opened.document) {
        state.SkipWithError("the document did not open");
        return;
    }
    TWMap &map = *opened.document->mapsDocument()->currentMap();
    UndoManager &undo = *opened.document->undoManager();
    map.removeAllSelectedGraphics();
    for (const std::shared_ptr<TWGraphic> &g : TWMap::GraphicList(map.graphics()))
        g->tryToSelect();
    NotificationQueue::defaultQueue().flush();
    const int selected = map.countOfSelectedGraphics();
    double change = 0, undone = 0, redone = 0, undoneAgain = 0;
    qint64 rise = 0;
    int type = 2;
    for (auto _ : state) {
        const PeakMemory memory;
        auto start = std::chrono::steady_clock::now();
        asOneStep(undo, [&] {
            for (TWMapBranch *branch : map.selectedBranches())
                branch->publicChangeToBranchType(type);
        });
        change += since(start);
        start = std::chrono::steady_clock::now();
        asOneStep(undo, [&] { undo.undo(); });
        undone += since(start);
        start = std::chrono::steady_clock::now();
        asOneStep(undo, [&] { undo.redo(); });
        redone += since(start);
        start = std::chrono::steady_clock::now();
        asOneStep(undo, [&] { undo.undo(); });
        undoneAgain += since(start);
        rise = std::max(rise, memory.rise());
        if (map.countOfSelectedGraphics() != selected)
            state.SkipWithError("the selection changed size");
        type = type == 2 ? 3 : 2;
    }
    const double n = double(state.iterations());
    state.counters["change_s"] = change / n;
    state.counters["undo_s"] = undone / n;
    state.counters["redo_s"] = redone / n;
    state.counters["undo_again_s"] = undoneAgain / n;
    state.counters["selected"] = selected;
    state.counters["rise_MB"] = megabytes(rise);
    state.counters["open_rise_MB"] = megabytes(opened.rise);
    opened.document.reset();
    NotificationQueue::defaultQueue().flush();
}

// Map › Duplicate Map, then Undo.
void BM_DuplicateMapAndUndo(benchmark::State &state)
{
    const int items = int(state.range(0));
    Opened opened = openedDocument(items);
    if (!opened.document) {
        state.SkipWithError("the document did not open");
        return;
    }
    TWMapsDoc &maps = *opened.document->mapsDocument();
    UndoManager &undo = *opened.document->undoManager();
    double duplicate = 0, undone = 0;
    qint64 rise = 0, kept = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const qint64 before = statusBytes("VmRSS:");
        const PeakMemory memory;
        auto start = std::chrono::steady_clock::now();
        asOneStep(undo, [&] { opened.document->duplicateCurrentMap(); });
        duplicate += since(start);
        rise = std::max(rise, memory.rise());
        if (maps.countOfMaps() != 2)
            state.SkipWithError("no copy was added");
        start = std::chrono::steady_clock::now();
        asOneStep(undo, [&] { undo.undo(); });
        undone += since(start);
        state.PauseTiming();
        // The copy waits on the redo stack, as Redo needs it.
        malloc_trim(0);
        kept = std::max(kept, statusBytes("VmRSS:") - before);
        undo.removeAllActions();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["duplicate_s"] = duplicate / n;
    state.counters["undo_s"] = undone / n;
    state.counters["rise_MB"] = megabytes(rise);
    state.counters["kept_MB"] = megabytes(kept);
    state.counters["open_rise_MB"] = megabytes(opened.rise);
    opened.document.reset();
    NotificationQueue::defaultQueue().flush();
}

// Save as Template… under a new name, the template library read afresh as
// the command leaves it.
void BM_SaveAsTemplate(benchmark::State &state)
{
    const int items = int(state.range(0));
    Opened opened = openedDocument(items);
    if (!opened.document) {
        state.SkipWithError("the document did not open");
        return;
    }
    QTemporaryDir standard, custom;
    TWTemplateController templates(standard.path(), custom.path());
    double seconds = 0;
    qint64 rise = 0, kept = 0;
    int saved = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const qint64 before = statusBytes("VmRSS:");
        const PeakMemory memory;
        const auto start = std::chrono::steady_clock::now();
        const auto result = templates.saveMapsDocumentAsTemplate(
            *opened.document->mapsDocument(), QStringLiteral("Big %1").arg(++saved));
        seconds += since(start);
        rise = std::max(rise, memory.rise());
        if (result != TWTemplateController::SaveResult::Saved)
            state.SkipWithError("the template was not saved");
        state.PauseTiming();
        malloc_trim(0);
        kept = std::max(kept, statusBytes("VmRSS:") - before);
        // One template file at a time: the library is read whole.
        for (const QString &file : QDir(custom.path()).entryList(QDir::Files))
            QFile::remove(custom.filePath(file));
        state.ResumeTiming();
    }
    state.counters["s"] = seconds / double(state.iterations());
    state.counters["rise_MB"] = megabytes(rise);
    state.counters["kept_MB"] = megabytes(kept);
    state.counters["open_rise_MB"] = megabytes(opened.rise);
    opened.document.reset();
    NotificationQueue::defaultQueue().flush();
}

// A save of the document, then Map › Add Map from Template… of the same
// document saved as a user template (chosen without a theme), then Undo.
// What adding costs is compared with what the save costs.
void BM_AddMapFromTemplateBesideSave(benchmark::State &state)
{
    const int items = int(state.range(0));
    Opened opened = openedDocument(items);
    if (!opened.document) {
        state.SkipWithError("the document did not open");
        return;
    }
    QTemporaryDir standard, custom;
    TWTemplateController templates(standard.path(), custom.path());
    if (templates.saveMapsDocumentAsTemplate(*opened.document->mapsDocument(),
                                             QStringLiteral("Big")) !=
        TWTemplateController::SaveResult::Saved) {
        state.SkipWithError("the template was not saved");
        return;
    }
    auto &chooser = TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController();
    chooser.setLibraries(&templates, nullptr);
    TWMapsDoc &maps = *opened.document->mapsDocument();
    UndoManager &undo = *opened.document->undoManager();
    const QString saved = WindowBench::folder().filePath(QStringLiteral("beside.tweb"));
    double save = 0, add = 0, saveCpu = 0, addCpu = 0, saveMain = 0, addMain = 0;
    qint64 saveRise = 0, addRise = 0, held = 0, kept = 0;
    for (auto _ : state) {
        malloc_trim(0);
        {
            const PeakMemory memory;
            const auto start = std::chrono::steady_clock::now();
            const double cpu = WindowBench::processCpuSeconds();
            const double main = WindowBench::threadCpuSeconds();
            if (opened.document->writeToFile(saved) != TWFileIO::SaveSucceeded)
                state.SkipWithError("the document was not saved");
            saveCpu += WindowBench::processCpuSeconds() - cpu;
            saveMain += WindowBench::threadCpuSeconds() - main;
            save += since(start);
            saveRise = std::max(saveRise, memory.rise());
        }
        malloc_trim(0);
        const qint64 before = statusBytes("VmRSS:");
        {
            const PeakMemory memory;
            const auto start = std::chrono::steady_clock::now();
            const double cpu = WindowBench::processCpuSeconds();
            const double main = WindowBench::threadCpuSeconds();
            const WindowBench::ProfiledSpan profiled;
            QTimer::singleShot(0, [&chooser] {
                chooser.templateNext();
                chooser.noTheme();
            });
            asOneStep(undo, [&] { opened.document->addMapUsingTemplate(true); });
            addCpu += WindowBench::processCpuSeconds() - cpu;
            addMain += WindowBench::threadCpuSeconds() - main;
            add += since(start);
            addRise = std::max(addRise, memory.rise());
        }
        if (maps.countOfMaps() != 2 || maps.currentMap()->root()->countOfChildren() == 0)
            state.SkipWithError("the template's map was not added");
        state.PauseTiming();
        malloc_trim(0);
        held = std::max(held, statusBytes("VmRSS:") - before);
        asOneStep(undo, [&] { undo.undo(); });
        undo.removeAllActions();
        QCoreApplication::processEvents();
        malloc_trim(0);
        kept = std::max(kept, statusBytes("VmRSS:") - before);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["save_s"] = save / n;
    state.counters["save_cpu_s"] = saveCpu / n;
    state.counters["add_cpu_s"] = addCpu / n;
    state.counters["save_main_cpu_s"] = saveMain / n;
    state.counters["add_main_cpu_s"] = addMain / n;
    state.counters["held_MB"] = megabytes(held);
    state.counters["kept_MB"] = megabytes(kept);
    state.counters["save_rise_MB"] = megabytes(saveRise);
    state.counters["add_s"] = add / n;
    state.counters["add_rise_MB"] = megabytes(addRise);
    state.counters["open_rise_MB"] = megabytes(opened.rise);
    chooser.setLibraries(nullptr, nullptr);
    opened.document.reset();
    NotificationQueue::defaultQueue().flush();
}

} // namespace

BENCHMARK(BM_BranchTypeOfEveryBranchUndoRedo)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_DuplicateMapAndUndo)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_SaveAsTemplate)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();
BENCHMARK(BM_AddMapFromTemplateBesideSave)
    ->Arg(10000)
    ->Arg(50000)
    ->Iterations(2)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

THINKWEB_BENCHMARK_MAIN();
