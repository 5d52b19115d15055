// Printing generated maps as a user does: the Deluxe route lays the pages
// out and prints every page with its border into a PDF; the Compact route
// draws the map's picture and its tiled preview, and File › Print… opens
// its sheet, beside a save of the same document. The printer rows print as
// File › Print… does to a PDF file at the printer's 1,200 dots an inch: ten
// shadowed branches, a map of 126 pages with 2,000 link lines, and fitting
// that map on one page. "hold_ms" is the longest the window waits at once
// (a page, where pages are drawn a turn of the loop each), "pdfBytes" the
// file, "widestRaster" the widest picture in it. The print job rows run the
// job from the event loop as File › Print… does, for the map of 2,000 link
// lines and for a page holding a shadowed GIF of 8,000 x 8,000 pixels away
// from the drawing's origin: "first_hold_ms" is the longest the loop went
// without a turn before the first page was drawn (the job's start and the
// noting of every page's pictures), "page_hold_ms" the longest after it.
#include "render/PictureDrawing.h"
#include "BenchMain.h"
#include "GeneratedMap.h"
#include "HostilePictures.h"
#include "LoopTurns.h"
#include "mapdrawing/TWCPrintController.h"
#include "mapdrawing/TWPrintCanvasController.h"
#include "mapdrawing/TWPrintDocument.h"
#include "mapdrawing/TWPrintView.h"
#include "graphics/TWLinkLine.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationQueue.h"
#if __has_include("mapdrawing/TWPrintJob.h")
#include "mapdrawing/TWPrintJob.h"
#define THINKWEB_PAGES_A_TURN 1
#endif
#include "model/TWFileIO.h"
#include "model/TWMapsDoc.h"
#include "platform/UndoManager.h"
#include "support/Font.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QPdfWriter>
#include <QPrinter>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <map>
#include <optional>

namespace {

// The pages drawn straight onto `device`, their pictures made ready first,
// as a print job draws them into its file.
bool drawPages(QPagedPaintDevice &device, const TWPrintJob::Pages &pages)
{
    QPageLayout sheet;
    int count = 0;
    if (!pages.prepare || !pages.prepare(sheet, count, nullptr) || !device.setPageLayout(sheet))
        return false;
    const auto all = [&](QPainter &painter) {
        bool drawn = true;
        for (int page = 1; drawn && page <= count; ++page) {
            if (auto *paged = dynamic_cast<QPagedPaintDevice *>(painter.device()); paged && page > 1)
                paged->newPage();
            painter.save();
            drawn = pages.drawPage(painter, page);
            painter.restore();
        }
        return drawn;
    };
    bool drawn = false;
    if (!PictureDrawing::drawWhenReady(device, [&](QPainter &painter) { drawn = all(painter); }))
        drawn = false;
    if (pages.done)
        pages.done();
    return drawn;
}

void application()
{
    static int argc = 1;
    static char name[] = "bench_printing";
    static char *argv[] = {name, nullptr};
    // Never destroyed: the documents below outlive main().
    static QApplication *app = new QApplication(argc, argv);
    (void)app;
}

class Document : public TWPrintDocument
{
public:
    TWMapsDoc *doc = nullptr;
    TWMapsDoc *mapsDocument() const override { return doc; }
};

struct Built
{
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    std::shared_ptr<TWMapsDoc> document;
    std::shared_ptr<TWMap> map;
    Document printDocument;
};

// A document of one empty map showing its page frames, kept to the end of
// the run.
void startDocument(Built &b)
{
    b.undo->disableUndoRegistration();
    b.document = TWMapsDoc::create();
    b.document->setUndoManager(b.undo);
    b.document->setShowPageFrames(true);
    b.map = TWMap::create(b.document.get());
    b.document->addMap(b.map, true);
    b.printDocument.doc = b.document.get();
}

Built &generated(int count)
{
    static auto &built = *new std::map<int, Built>;
    auto it = built.find(count);
    if (it == built.end()) {
        Built &b = built[count];
        startDocument(b);
        GeneratedMap::fill(*b.map, count);
        OrderedDictionary setup = b.map->printSetupDictionary();
        setup.setValue("NSPaperName", "A4");
        setup.setValue("printFrame", true);
        setup.setValue("printCropMarks", true);
        setup.setValue("topMargin", 30);
        setup.setValue("headerAttributedString",
                       QVariant::fromValue(AttributedString(
                           "%title%: page %page% of %pagecount%, %dd% %M% %yyyy%",
                           {{NSFontAttributeName, QVariant::fromValue(Font("Helvetica", 12))}})));
        b.map->setPrintSetupDictionary(setup);
        return b;
    }
    return it->second;
}

void BM_PrintMapToPDF(benchmark::State &state)
{
    application();
    Built &b = generated(int(state.range(0)));
    TWPrintCanvasController controller(&b.printDocument);
    TWPrintView view(&controller);
    view.setFollowsUpdateNotifications(false);
    view.updatePrintCanvas();
    qint64 bytes = 0;
    for (auto _ : state) {
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        if (!drawPages(writer, view.printPages({})))
            state.SkipWithError("printing failed");
        bytes = pdf.size();
    }
    state.counters["pages"] = controller.numberOfPages();
    state.counters["pdfBytes"] = double(bytes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CompactSheetUpdate(benchmark::State &state)
{
    application();
    Built &b = generated(int(state.range(0)));
    TWCPrintController controller;
    controller.printMap(b.map, nullptr);
    for (auto _ : state) {
        // What a change of pages, background or position costs.
        controller.update();
        benchmark::DoNotOptimize(controller.previewImage().bits());
    }
    controller.cancel();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CompactSheetOpening(benchmark::State &state)
{
    application();
    Built &b = generated(int(state.range(0)));
    TWCPrintController controller;
    for (auto _ : state) {
        controller.printMap(b.map, nullptr);
        benchmark::DoNotOptimize(controller.previewImage().bits());
        state.PauseTiming();
        controller.cancel();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SaveDocument(benchmark::State &state)
{
    application();
    Built &b = generated(int(state.range(0)));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("saved.tweb"));
    for (auto _ : state)
        if (b.document->saveToFile(path) != TWFileIO::SaveSucceeded)
            state.SkipWithError("saving failed");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Ten shadowed branches over two pages, or 400 branches over 14 x 9 pages
// with 2,000 link lines between them; A4 with no border.
Built &printerMap(bool large)
{
    static auto &built = *new std::map<bool, Built>;
    auto it = built.find(large);
    if (it != built.end())
        return it->second;
    Built &b = built[large];
    startDocument(b);
    const Shadow shadow(Size(4, -4), 6, std::nullopt);
    auto root = TWMapBranch::createWithGraphic(
        TWGraphic::make<TWRectangle>(Rect(20, 20, 160, 40)), nullptr, b.map.get());
    b.map->setShowShadows(true);
    b.map->setBranchHideLevel(1000); // every branch shown, as a user's map has them
    std::vector<std::shared_ptr<TWMapBranch>> branches;
    const int count = large ? 400 : 10;
    for (int i = 0; i < count; ++i) {
        const Rect r = large ? Rect(float(i % 20) * 330 + 20, float(i / 20) * 400 + 100, 160, 40)
                             : Rect(float(i % 5) * 200 + 20, float(i / 5) * 120 + 100, 160, 40);
        auto shape = TWGraphic::make<TWRectangle>(r);
        shape->setDrawsShadow(true);
        shape->setInheritsShadow(false);
        shape->setShadow(shadow);
        shape->setCornerMode(1);
        branches.push_back(TWMapBranch::createWithGraphic(shape, root.get(), b.map.get()));
    }
    // Made whole before the map takes it: nothing measured before is kept.
    b.map->setRoot(root);
    if (large)
        GeneratedMap::addLinkLines(*b.map, branches, 2000);
    OrderedDictionary setup = b.map->printSetupDictionary();
    setup.setValue("NSPaperName", "A4");
    b.map->setPrintSetupDictionary(setup);
    NotificationQueue::defaultQueue().flush();
    return b;
}

int widestRaster(const QByteArray &pdf)
{
    int widest = 0;
    static const QRegularExpression width(QStringLiteral("/Width (\\d+)"));
    for (const QRegularExpressionMatch &m : width.globalMatch(QString::fromLatin1(pdf)))
        widest = std::max(widest, m.captured(1).toInt());
    return widest;
}

// The print view of a document, laid out once as File › Print… lays it out.
struct PrintedView
{
    explicit PrintedView(Built &b) : controller(&b.printDocument), view(&controller)
    {
        view.setFollowsUpdateNotifications(false);
        view.updatePrintCanvas();
    }
    TWPrintCanvasController controller;
    TWPrintView view;
};

// File › Print… to a PDF file: the printer at 1,200 dots an inch.
void BM_PrintToPrinter(benchmark::State &state)
{
    application();
    Built &b = printerMap(state.range(0) != 0);
    PrintedView printed(b);
    TWPrintCanvasController &controller = printed.controller;
    TWPrintView &view = printed.view;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("printed.pdf"));
    double hold = 0;
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        QElapsedTimer clock;
        clock.start();
#if THINKWEB_PAGES_A_TURN
        // Pages drawn a turn of the loop each: the longest page is the hold.
        TWPrintJob::Pages pages = view.printPages({});
        const auto draw = pages.drawPage;
        double longest = 0;
        pages.drawPage = [&draw, &longest](QPainter &painter, int page) {
            QElapsedTimer one;
            one.start();
            const bool drawn = draw(painter, page);
            longest = std::max(longest, one.nsecsElapsed() / 1.0e6);
            return drawn;
        };
        if (!drawPages(printer, pages))
            state.SkipWithError("printing failed");
        hold = longest;
#else
        if (!drawPages(printer, view.printPages({})))
            state.SkipWithError("printing failed");
        hold = clock.nsecsElapsed() / 1.0e6;
#endif
    }
    QFile file(path);
    const QByteArray pdf = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    state.counters["pages"] = controller.numberOfPages();
    state.counters["drawingWidth"] = b.map->getBoundingDrawingRectForAllGraphics().width();
    state.counters["pdfBytes"] = double(pdf.size());
    state.counters["widestRaster"] = widestRaster(pdf);
    state.counters["hold_ms"] = hold;
}

// A root and a shadowed GIF of 8,000 x 8,000 pixels on one A4 page.
Built &pictureMap()
{
    static Built *made = nullptr;
    if (made)
        return *made;
    made = new Built;
    startDocument(*made);
    made->map->setBranchHideLevel(1000);
    made->map->setRoot(TWMapBranch::createWithGraphic(
        TWGraphic::make<TWRectangle>(Rect(20, 20, 160, 40)), nullptr, made->map.get()));
    GeneratedMap::addShadowedPicture(*made->map, PictureTestData::canvasGIF(QSize(8000, 8000)),
                                     QStringLiteral("canvas.gif"), Rect(200, 300, 300, 300));
    OrderedDictionary setup = made->map->printSetupDictionary();
    setup.setValue("NSPaperName", "A4");
    made->map->setPrintSetupDictionary(setup);
    NotificationQueue::defaultQueue().flush();
    return *made;
}

void BM_PrintJob(benchmark::State &state)
{
    application();
    Built &b = state.range(0) ? pictureMap() : printerMap(true);
    PrintedView printed(b);
    TWPrintCanvasController &controller = printed.controller;
    TWPrintView &view = printed.view;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("printed.pdf"));
    double first = 0, perPage = 0;
    int turns = 0;
    for (auto _ : state) {
        PictureDrawing::clearCache();
        TWPrintJob::Pages pages = view.printPages({});
        BenchLoop::LoopTurns loop;
        std::optional<qint64> firstDrawn;
        const auto draw = pages.drawPage;
        pages.drawPage = [&](QPainter &painter, int page) {
            if (!firstDrawn && !PictureDrawing::isNotingPictures())
                firstDrawn = loop.now();
            return draw(painter, page);
        };
        bool ended = false, printed = false;
        TWPrintJob::Destination intoFile;
        intoFile.file = path;
        auto *job = new TWPrintJob(std::move(pages), intoFile, QStringLiteral("printed"), nullptr);
        QObject::connect(job, &TWPrintJob::finished, [&](bool success) {
            ended = true;
            printed = success;
        });
        job->start();
        QElapsedTimer bound;
        bound.start();
        while (!ended && bound.elapsed() < 10 * 60 * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        loop.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!printed || !firstDrawn) {
            state.SkipWithError("printing failed");
            break;
        }
        first = std::max(first, loop.longestBetween(0, *firstDrawn));
        perPage = std::max(perPage, loop.longestBetween(*firstDrawn, loop.now()));
        turns = loop.turns();
    }
    QFile file(path);
    const QByteArray pdf = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    state.counters["pages"] = controller.numberOfPages();
    state.counters["first_hold_ms"] = first;
    state.counters["page_hold_ms"] = perPage;
    state.counters["turns"] = turns;
    state.counters["pdfBytes"] = double(pdf.size());
    state.counters["widestRaster"] = widestRaster(pdf);
}

// Fit the map on one page, as the Deluxe sheet's Print does before printing.
void BM_FitOnOnePage(benchmark::State &state)
{
    application();
    Built &b = printerMap(true);
    TWPrintCanvasController controller(&b.printDocument);
    TWPrintView view(&controller); // follows the map as the window's does
    view.updatePrintCanvas();
    int updates = 0;
    const ObserverToken counting = NotificationCenter::defaultCenter().observe(
        TWPrintCanvasController::DidUpdateNotification, nullptr,
        [&updates](const Notification &) { ++updates; });
    for (auto _ : state) {
        state.PauseTiming();
        b.map->setScaleAmount(100);
        view.updatePrintCanvas();
        updates = 0;
        state.ResumeTiming();
        controller.calculatePrintablePageSize();
        controller.scaleToFitMapOnSinglePage(b.map.get());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    state.counters["scale"] = b.map->scaleAmount();
    state.counters["pages"] = controller.numberOfPages();
    state.counters["updates"] = updates;
}

} // namespace

BENCHMARK(BM_PrintMapToPDF)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactSheetUpdate)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactSheetOpening)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveDocument)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintToPrinter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PrintJob)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FitOnOnePage)->Unit(benchmark::kMillisecond)->Iterations(1);
THINKWEB_BENCHMARK_MAIN();
