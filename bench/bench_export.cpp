// The Export menu's work for one generated map: PDF, EPS (the PDF converted),
// the bitmap files, and the map's text as RTF written and read back. A map
// holding a shadowed GIF of 8,000 x 8,000 pixels away from the drawing's
// origin is exported as PDF and EPS: "hold_ms" is the longest the window's
// thread went without turning its event loop during the export,
// "convert_ms" what of it the PDF's conversion to EPS alone takes.
#include "BenchMain.h"
#include "GeneratedMap.h"
#include "HostilePictures.h"
#include "LoopTurns.h"
#include "exchange/TWExportController.h"
#include "model/TWMapsDoc.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "render/PictureDrawing.h"
#include "support/Font.h"
#include "support/RichTextFormat.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <map>

namespace {

// Each static is initialised only on the first call, so every benchmark can call setUp and only
// the first builds the application and the defaults.
void setUp()
{
    // QGuiApplication keeps references to argc and argv for its whole life, so they must be
    // statics and not locals.
    static int argc = 1;
    static char name[] = "bench_export";
    static char *argv[] = {name, nullptr};
    // Never destroyed: the documents outlive main().
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    static QTemporaryDir *dir = new QTemporaryDir;
    // The defaults file sits in a fresh temporary directory, so each run starts from defaults that
    // no earlier run wrote.
    static UserDefaults *defaults = new UserDefaults(dir->filePath("defaults.ini"));
    static UserDefaults::Scope *scope = new UserDefaults::Scope(defaults);
    // The comma expression turns registerDefaults into a static's initialiser, so the defaults are
    // registered exactly once, after the scope exists.
    static const bool registered = (TWExportController::registerDefaults(*defaults), true);
    (void)app, (void)scope, (void)registered;
}

// range(0) is the vector type, PDF or EPS, and range(1) the branch count of the cached generated
// map; `bytes` reports the size of the last export.
void BM_ExportVector(benchmark::State &state)
{
    setUp();
    TWMap &map = GeneratedMap::cached(int(state.range(1)));
    TWExportController controller;
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray data = controller.vectorImageDataOfType(int(state.range(0)), map);
        bytes = data.size();
        benchmark::DoNotOptimize(data.constData());
    }
    state.counters["bytes"] = double(bytes);
}

// Each iteration renders the map again before encoding it, so the time covers both the rendering
// and the encoding in the range(0) format.
void BM_ExportBitmap(benchmark::State &state)
{
    setUp();
    TWMap &map = GeneratedMap::cached(int(state.range(1)));
    TWExportController controller;
    qint64 bytes = 0;
    for (auto _ : state) {
        const QImage image = controller.imageRepForMap(map);
        const QByteArray data = TWExportController::encodeBitmap(image, int(state.range(0)), 0.7);
        bytes = data.size();
        benchmark::DoNotOptimize(data.constData());
    }
    state.counters["bytes"] = double(bytes);
}

// The cached map of 2 branches is shared by the PDF and EPS runs; the static `added` puts the
// picture on it only once per process.
void BM_ExportShadowedPicture(benchmark::State &state)
{
    setUp();
    TWMap &map = GeneratedMap::cached(2);
    static const bool added =
        (GeneratedMap::addShadowedPicture(map, PictureTestData::canvasGIF(QSize(8000, 8000)),
                                          QStringLiteral("canvas.gif"), Rect(700, 500, 400, 400)),
         true);
    (void)added;
    TWExportController controller;
    double hold = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        // Clearing the cache makes each round draw the GIF afresh instead of reusing an earlier
        // round's render.
        PictureDrawing::clearCache();
        // The turns are counted only around the export call; the maximum across iterations is
        // kept.
        BenchLoop::LoopTurns turns;
        const QByteArray data = controller.vectorImageDataOfType(int(state.range(0)), map);
        hold = std::max(hold, turns.longest());
        bytes = data.size();
        if (data.isEmpty())
            state.SkipWithError("nothing was exported");
    }
    double convert = 0;
    // For EPS the PDF is made again outside the loop, so `convert_ms` times epsFromPDF alone; for
    // PDF it stays 0.
    if (state.range(0) == TWExportController::EPS) {
        const QByteArray pdf = controller.vectorImageDataOfType(TWExportController::PDF, map);
        QElapsedTimer clock;
        clock.start();
        benchmark::DoNotOptimize(
            TWExportController::epsFromPDF(pdf, map.getBoundingPrintingRectForAllGraphics().size));
        convert = double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["hold_ms"] = hold;
    state.counters["bytes"] = double(bytes);
    state.counters["convert_ms"] = convert;
}

// An outline of `count` lines in a few fonts, as the RTF export writes.
AttributedString outline(int count)
{
    AttributedString text;
    const char *fonts[] = {"LiberationSans", "LiberationSans-Bold", "DejaVuSerif-Italic"};
    for (int i = 0; i < count; ++i) {
        // The font cycles through three faces and the size through 10 to 13 points; for i = 7 the
        // line is bold, 13 points and indented by two tabs.
        TextAttributes attributes{
            {NSFontAttributeName, QVariant::fromValue(Font(fonts[i % 3], 10 + i % 4))}};
        // The en dash and the Ü give the writer non-ASCII characters to encode.
        text.appendAttributedString(AttributedString(
            QString(i % 5, QLatin1Char('\t')) + QStringLiteral("Branch %1 – Überblick\n").arg(i),
            attributes));
    }
    return text;
}

void BM_RtfWriteAndRead(benchmark::State &state)
{
    setUp();
    const AttributedString text = outline(int(state.range(0)));
    for (auto _ : state) {
        const QByteArray rtf = RichTextFormat::rtfFromAttributedString(text);
        const auto back = RichTextFormat::attributedStringFromRTF(rtf);
        benchmark::DoNotOptimize(back->length());
    }
    // The text's length counts twice per iteration, once written and once read back; it is
    // measured in characters, not in RTF bytes.
    state.SetBytesProcessed(state.iterations() * text.length() * 2);
}

} // namespace

// Four runs: PDF and EPS, each on maps of 100 and 1,000 branches.
BENCHMARK(BM_ExportVector)
    ->ArgsProduct({{TWExportController::PDF, TWExportController::EPS}, {100, 1000}})
    ->Unit(benchmark::kMillisecond);
// Eight runs: four bitmap formats, each on maps of 100 and 1,000 branches.
BENCHMARK(BM_ExportBitmap)
    ->ArgsProduct({{TWExportController::PNG, TWExportController::JPEG, TWExportController::GIF,
                    TWExportController::TIFF},
                   {100, 1000}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportShadowedPicture)
    ->Arg(TWExportController::PDF)
    ->Arg(TWExportController::EPS)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RtfWriteAndRead)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
THINKWEB_BENCHMARK_MAIN();
