// Pictures made to cost a reader much from few bytes, read and drawn as a
// map draws them: the time, the process's peak while reading (`peak_MB`)
// and what stays while the pictures are kept (`kept_MB`).
//   BM_TextChunks: a PNG of 40 x 20 pixels with sixty compressed text chunks
//     of 7.9 MB each (about 480 KB), drawn on the canvas and as a thumbnail.
//   BM_PaddedProfiles: 80 small PNGs whose colour profiles declare 7.99 MB
//     (their tags take a few hundred bytes), all read and drawn, all kept.
//   BM_ScansJPEG: JPEG data in scans: a forged header declaring 40,000 x
//     40,000 grey pixels (a few hundred bytes) and a progressive photo of
//     12,000 x 9,000 pixels (about 600 KB), drawn at 120 points.
//   BM_SpreadProfiles: as BM_PaddedProfiles, the profiles' tags at the end
//     of their 7.99 MB, after zeros.
//   BM_DeclaredCanvas: a 36-byte GIF whose screen is 8,000 x 8,000, an RLE
//     BMP of 8,000 x 8,000 (a kilobyte) and a deflated TIFF of 8,190 x 8,190
//     (about 260 KB), drawn on the screen at 120 points until they show:
//     the longest a drawing call held its caller (`held_ms`), the time until
//     the picture showed (`shown_ms`), the peak and what stays.
//   BM_CutShortCheck: ten pictures flagged cut short as a document opens
//     (arg 0: 34-byte GIFs declaring 8,000 x 8,000 without their trailer;
//     arg 1: interlaced PNGs of 4,000 x 4,000 without their end): told by
//     their structure (`how` 0), against decoding each at a pixel as the
//     open once did (`how` 1); `cut` counts those told cut short.
//   BM_FatTagProfiles: 80 PNGs of 8 KB whose profile holds a 7.9 MB maker's
//     tag, drawn on the screen as a view draws them: `held_ms` the longest a
//     draw held the window, then drawn; the peak and what stays.
//   BM_PastedCanvasGIF: a GIF of 8,000 x 8,000 pasted at its own size and
//     drawn at 100 % (8,000 points at a pixel a point) and 50 %: whether it
//     is drawn, the time and the peak.
//   BM_ReadsAfterLargeDecode: under an address-space limit of what the
//     process has mapped and 1 GiB, with 800 MB of it mapped but untouched
//     as an allocator keeps it after a large decode, ten PNGs of 1.6 MB
//     read from a package spool: `read` of ten, and what the old rule (the
//     limit less VmSize, less 256 MB) left for them (`old_free_MB`).
//   BM_RestoringGIF: a 43-byte GIF whose frame restores what it covers,
//     8,000 x 8,000 (arg 0) or 5,000 x 5,000 (arg 1), drawn at 120 points.
//   BM_HostilePDF: a PDF page of 40 x 20 points holding a 40,000 x 40,000
//     grey image with a matte soft mask (3 MB), nine levels of forms each
//     drawing the next ten times (2 KB), or a forged progressive JPEG of
//     40,000 x 40,000 (under 1 KB), attached and drawn on the screen as the
//     canvas draws it: `checked_ms` is how long the check of a new picture
//     held the window, `held_ms` how long the screen's draw did, `peak_MB`
//     the program's peak rise until the page was drawn or given up.
//   BM_SlowPagesExported: six sound PDF pages of 40 x 20 points that each
//     take their renderer about 1.7 s (six levels of forms, each drawing the
//     next ten times), drawn to a PDF as an export draws a map: as exports
//     drew them (mode 0: each page awaited in turn where the drawing runs)
//     or made ready ahead (mode 1), on quiet cores or beside two busy
//     processes (busy 1). `held_ms` is the longest the calling thread went
//     without turning its event loop, `total_ms` the export's time.
//   BM_FailedPagesAskedAgain: three pages that failed at their limit (here
//     3 s of processor), asked for again at their size as the presentation
//     export asks: rendered again (mode 0) or from the shared renders (mode 1).
//   BM_ThemePreviewsTwice: every shipped theme's preview, as the theme
//     chooser shows it, for two openings: rendered where the chooser waits
//     (mode 0) or listed at once and shown when ready (mode 1). `held_ms`
//     is the longest one opening held the calling thread, `shown_ms` the
//     time until every preview of both openings showed.
#include "BenchMain.h"
#include "../tests/support/ImageTestData.h"
#include "HostilePictures.h"
#include "LoopTurns.h"
#include "PeakMemory.h"

#include "media/TWMediaImages.h"
#include "model/PackageEntry.h"
#include "palettes/TWThemePanels.h"
#include "support/ImageRepSupport.h"
#include "render/DrawingContext.h"
#include "render/PictureDrawing.h"
#include "support/Image.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardItemModel>
#include <QPainter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <optional>
#include <sys/mman.h>
#include <sys/resource.h>

namespace {

using namespace PictureTestData;
using BenchMemory::PeakMemory;

QByteArray smallPNG(QRgb colour)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(colour);
    return ImageTestData::encoded("png", image);
}

// Reads and draws each picture at `size` points, keeping them all; the
// figures of the slowest round.
void drawAll(benchmark::State &state, const QList<QByteArray> &pictures, QSize size)
{
    double peak = 0, kept = 0;
    int drawn = 0;
    for (auto _ : state) {
        PictureDrawing::clearCache();
        const PeakMemory memory;
        const qint64 before = BenchMemory::statusBytes("VmRSS:");
        QList<Image> images;
        QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
        drawn = 0;
        for (const QByteArray &bytes : pictures) {
            std::optional<Image> image = Image::initWithData(bytes);
            if (!image)
                continue;
            images << *image;
            QPainter painter(&canvas);
            drawn += PictureDrawing::drawImage(DrawingContext(painter, false), images.last(),
                                               Rect(0, 0, size.width(), size.height()));
        }
        peak = std::max(peak, double(memory.rise()) / (1 << 20));
        kept = std::max(kept, double(BenchMemory::statusBytes("VmRSS:") - before) / (1 << 20));
    }
    state.counters["peak_MB"] = peak;
    state.counters["kept_MB"] = kept;
    state.counters["drawn"] = drawn;
}

QByteArray textChunks()
{
    const QByteArray text = deflatedZerosAfter({}, 7900000);
    const QByteArray zText = pngChunk("zTXt", QByteArray("Comment\0\0", 9) + text);
    const QByteArray iText = pngChunk("iTXt", QByteArray("Comment\0\1\0\0\0", 12) + text);
    return withChunks(smallPNG(qRgb(200, 30, 30)), zText.repeated(30), iText.repeated(30));
}

void BM_TextChunks(benchmark::State &state)
{
    drawAll(state, {textChunks()}, QSize(40, 20));
}
BENCHMARK(BM_TextChunks)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_TextChunksThumbnail(benchmark::State &state)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("text.png")));
    file.open(QIODevice::WriteOnly);
    file.write(textChunks());
    file.close();
    double peak = 0;
    for (auto _ : state) {
        const PeakMemory memory;
        benchmark::DoNotOptimize(TWMediaImages::thumbnailForFile(file.fileName(), 64));
        peak = std::max(peak, double(memory.rise()) / (1 << 20));
    }
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_TextChunksThumbnail)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_PaddedProfiles(benchmark::State &state)
{
    const QByteArray profile = profileChunk(swappedProfile(7990000), 7990000);
    QList<QByteArray> pictures;
    for (int i = 0; i < 80; ++i)
        pictures << withChunks(smallPNG(qRgb(200, 30, i)), profile);
    drawAll(state, pictures, QSize(40, 20));
}
BENCHMARK(BM_PaddedProfiles)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ScansJPEG(benchmark::State &state)
{
    const QByteArray jpeg = state.range(0) ? scannedJPEG(QSize(12000, 9000), 3, true)
                                           : scannedJPEG(QSize(40000, 40000), 1, true, false);
    state.SetLabel(state.range(0) ? "photo 12000 x 9000" : "forged 40000 x 40000");
    drawAll(state, {jpeg}, QSize(120, 120));
}
BENCHMARK(BM_ScansJPEG)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SpreadProfiles(benchmark::State &state)
{
    const QByteArray profile = spreadProfileChunk(7990000);
    QList<QByteArray> pictures;
    for (int i = 0; i < 80; ++i)
        pictures << withChunks(smallPNG(qRgb(200, 30, i)), profile);
    drawAll(state, pictures, QSize(40, 20));
}
BENCHMARK(BM_SpreadProfiles)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_DeclaredCanvas(benchmark::State &state)
{
    const char *labels[] = {"GIF 8000 x 8000", "RLE BMP 8000 x 8000", "TIFF 8190 x 8190"};
    const QByteArray bytes = state.range(0) == 0   ? canvasGIF(QSize(8000, 8000))
                             : state.range(0) == 1 ? rleBMP(QSize(8000, 8000))
                                                   : deflatedTIFF(QSize(8190, 8190));
    state.SetLabel(labels[state.range(0)]);
    double held = 0, shown = 0, peak = 0, kept = 0;
    for (auto _ : state) {
        PictureDrawing::clearCache();
        const PeakMemory memory;
        const qint64 before = BenchMemory::statusBytes("VmRSS:");
        const std::optional<Image> image = Image::initWithData(bytes);
        QImage canvas(120, 120, QImage::Format_ARGB32_Premultiplied);
        QElapsedTimer clock;
        clock.start();
        // As a view draws it: again each time it is told the picture is ready.
        for (int i = 0; i < 2 && image; ++i) {
            QElapsedTimer call;
            call.start();
            QPainter painter(&canvas);
            PictureDrawing::drawImage(DrawingContext(painter, true), *image, Rect(0, 0, 120, 120));
            held = std::max(held, double(call.nsecsElapsed()) / 1e6);
            painter.end();
            PictureDrawing::waitForRenders(600000);
        }
        shown = std::max(shown, double(clock.nsecsElapsed()) / 1e6);
        peak = std::max(peak, double(memory.rise()) / (1 << 20));
        kept = std::max(kept, double(BenchMemory::statusBytes("VmRSS:") - before) / (1 << 20));
    }
    state.counters["held_ms"] = held;
    state.counters["shown_ms"] = shown;
    state.counters["peak_MB"] = peak;
    state.counters["kept_MB"] = kept;
}
BENCHMARK(BM_DeclaredCanvas)->DenseRange(0, 2)->Iterations(2)->Unit(benchmark::kMillisecond);

// An interlaced RGB PNG of `side` x `side` grey pixels, without its end.
QByteArray interlacedWithoutEnd(int side)
{
    QByteArray header = bigEndian32(quint32(side)) + bigEndian32(quint32(side));
    header += QByteArray("\x08\x02\x00\x00\x01", 5);
    const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    QByteArray raw;
    for (const auto &p : passes) {
        const int w = (side - p[0] + p[2] - 1) / p[2], h = (side - p[1] + p[3] - 1) / p[3];
        raw += (QByteArray(1, '\0') + QByteArray(3 * w, '\x80')).repeated(h);
    }
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", qCompress(raw).mid(4));
}

void BM_CutShortCheck(benchmark::State &state)
{
    const QByteArray picture = state.range(0) ? interlacedWithoutEnd(4000)
                                              : canvasGIF(QSize(8000, 8000)).chopped(1);
    const bool decode = state.range(1);
    state.SetLabel(QString("%1, %2")
                       .arg(state.range(0) ? "interlaced PNG" : "GIF")
                       .arg(decode ? "decoded (before)" : "structure (now)")
                       .toStdString());
    int cut = 0;
    double peak = 0;
    for (auto _ : state) {
        const PeakMemory memory;
        cut = 0;
        for (int i = 0; i < 10; ++i) {
            if (decode) {
                const std::optional<Image> image = Image::initWithData(picture);
                cut += !image || image->toQImage(QSize(1, 1)).isNull();
            } else {
                cut += ImageRepSupport::isCutShort(picture);
            }
        }
        peak = std::max(peak, double(memory.rise()) / (1 << 20));
    }
    state.counters["cut"] = cut;
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_CutShortCheck)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_FatTagProfiles(benchmark::State &state)
{
    const QByteArray profile = fatTagProfileChunk(7900000);
    QList<QByteArray> pictures;
    for (int i = 0; i < 80; ++i)
        pictures << withChunks(smallPNG(qRgb(200, 30, i)), profile);
    double held = 0, peak = 0, kept = 0;
    for (auto _ : state) {
        PictureDrawing::clearCache();
        const PeakMemory memory;
        const qint64 before = BenchMemory::statusBytes("VmRSS:");
        QList<Image> images;
        QImage canvas(40, 20, QImage::Format_ARGB32_Premultiplied);
        for (const QByteArray &bytes : pictures) {
            images << *Image::initWithData(bytes);
            QElapsedTimer call;
            call.start();
            QPainter painter(&canvas);
            PictureDrawing::drawImage(DrawingContext(painter, true), images.last(),
                                      Rect(0, 0, 40, 20));
            held = std::max(held, double(call.nsecsElapsed()) / 1e6);
        }
        PictureDrawing::waitForRenders(600000);
        peak = std::max(peak, double(memory.rise()) / (1 << 20));
        kept = std::max(kept, double(BenchMemory::statusBytes("VmRSS:") - before) / (1 << 20));
    }
    state.counters["held_ms"] = held;
    state.counters["peak_MB"] = peak;
    state.counters["kept_MB"] = kept;
}
BENCHMARK(BM_FatTagProfiles)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_PastedCanvasGIF(benchmark::State &state)
{
    const float side = state.range(0) ? 4000 : 8000;
    state.SetLabel(state.range(0) ? "50 %" : "100 %");
    const std::optional<Image> image = Image::initWithData(canvasGIF(QSize(8000, 8000)));
    int drawn = 0;
    double peak = 0;
    for (auto _ : state) {
        PictureDrawing::clearCache();
        const PeakMemory memory;
        QImage canvas(400, 300, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        drawn = PictureDrawing::drawImage(DrawingContext(painter, false), *image,
                                          Rect(0, 0, side, side)) &&
                canvas.pixel(200, 150) == qRgb(255, 0, 0);
        peak = std::max(peak, double(memory.rise()) / (1 << 20));
    }
    state.counters["drawn"] = drawn;
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_PastedCanvasGIF)->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReadsAfterLargeDecode(benchmark::State &state)
{
    QTemporaryDir dir;
    const std::shared_ptr<PackageSpool> spool = PackageSpool::create(dir.path());
    QList<PackageEntry> entries;
    // As long as the photo the read was refused for: only its bytes are read.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(1620069 - 8, 'x');
    for (int i = 0; i < 10; ++i) {
        qint64 at = 0;
        entries << *spool->append([&](char *data, qint64 max) {
            const qint64 n = std::min(max, qint64(png.size()) - at);
            std::memcpy(data, png.constData() + at, size_t(n));
            at += n;
            return n;
        });
    }
    rlimit saved{};
    getrlimit(RLIMIT_AS, &saved);
    const qint64 mib = qint64(1) << 20;
    const qint64 mapped = BenchMemory::statusBytes("VmSize:");
    const rlimit limit{rlim_t(mapped + 1024 * mib), saved.rlim_max};
    setrlimit(RLIMIT_AS, &limit);
    void *kept = ::mmap(nullptr, size_t(800 * mib), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    const qint64 oldFree = std::max<qint64>(
        0, mapped + 1024 * mib - BenchMemory::statusBytes("VmSize:") - 256 * mib);
    int read = 0;
    for (auto _ : state) {
        read = 0;
        for (const PackageEntry &entry : std::as_const(entries))
            read += entry.pictureBytes().has_value();
    }
    if (kept != MAP_FAILED)
        ::munmap(kept, size_t(800 * mib));
    setrlimit(RLIMIT_AS, &saved);
    state.counters["read"] = read;
    state.counters["old_free_MB"] = double(oldFree) / mib;
}
BENCHMARK(BM_ReadsAfterLargeDecode)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RestoringGIF(benchmark::State &state)
{
    const int side = state.range(0) ? 5000 : 8000;
    state.SetLabel(QString("%1 x %1").arg(side).toStdString());
    drawAll(state, {restoringGIF(QSize(side, side))}, QSize(120, 120));
}
BENCHMARK(BM_RestoringGIF)->DenseRange(0, 1)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_HostilePDF(benchmark::State &state)
{
    const QByteArray pdf = state.range(0) == 0   ? mattePDF()
                           : state.range(0) == 1 ? nestedFormsPDF()
                                                 : forgedJPEGPDF();
    state.SetLabel(state.range(0) == 0   ? "matte 40000 x 40000"
                   : state.range(0) == 1 ? "nested forms"
                                         : "forged JPEG 40000 x 40000");
    double checked = 0, held = 0, peak = 0;
    int drawn = 0;
    for (auto _ : state) {
        PictureDrawing::clearCache();
        const PeakMemory memory;
        const std::optional<Image> image = Image::initWithData(pdf);
        QElapsedTimer clock;
        clock.start();
        const bool drawable = image && PictureDrawing::isDrawable(*image);
        checked = std::max(checked, double(clock.nsecsElapsed()) / 1e6);
        QImage canvas(40, 20, QImage::Format_ARGB32_Premultiplied);
        clock.restart();
        {
            QPainter painter(&canvas);
            if (drawable)
                PictureDrawing::drawImage(DrawingContext(painter, true), *image, Rect(0, 0, 40, 20));
        }
        held = std::max(held, double(clock.nsecsElapsed()) / 1e6);
        // Bounded: a render that never ends fails the benchmark, not the run.
        if (!PictureDrawing::waitForRenders(10 * 60 * 1000)) {
            state.SkipWithError("a render did not end within ten minutes");
            break;
        }
        QPainter painter(&canvas);
        drawn = drawable && PictureDrawing::drawImage(DrawingContext(painter, false), *image,
                                                      Rect(0, 0, 40, 20));
        peak = std::max(peak, double(memory.rise()) / (1 << 20));
    }
    state.counters["checked_ms"] = checked;
    state.counters["held_ms"] = held;
    state.counters["peak_MB"] = peak;
    state.counters["drawn"] = drawn;
}
BENCHMARK(BM_HostilePDF)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

// The window's event loop, for what waits on it: offscreen.
void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench_hostile_pictures";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    (void)app;
}

using BenchLoop::LoopTurns;

// Two processes that keep a core each busy while it lives.
class BusyCores
{
public:
    explicit BusyCores(bool on)
    {
        for (int i = 0; on && i < 2; ++i) {
            auto *p = new QProcess;
            p->start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            p->waitForStarted();
            m_processes.emplace_back(p);
        }
    }
    ~BusyCores()
    {
        for (auto &p : m_processes) {
            p->kill();
            p->waitForFinished();
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

QList<Image> slowPages(int count, int levels, int salt)
{
    QList<Image> pages;
    for (int i = 0; i < count; ++i)
        if (std::optional<Image> image = Image::initWithData(nestedFormsPDF(levels, salt + i)))
            pages << *image;
    return pages;
}

void BM_SlowPagesExported(benchmark::State &state)
{
    ensureApplication();
    const bool ahead = state.range(0) == 1;
    const BusyCores busy(state.range(1) == 1);
    state.SetLabel(std::string(ahead ? "made ready ahead" : "awaited in turn") +
                   (state.range(1) ? ", two busy processes" : ""));
    PictureDrawing::setEPSTimeLimit(60000);
    double held = 0, total = 0, peak = 0;
    int round = 0;
    for (auto _ : state) {
        PictureDrawing::clearCache();
        // New pictures each round: nothing rendered before.
        const QList<Image> pages = slowPages(6, 6, 100 * ++round);
        const PeakMemory memory;
        QElapsedTimer clock;
        clock.start();
        LoopTurns turns;
        QByteArray pdf;
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            DrawingContext::preparePdfWriter(writer, Size(240, 20));
            const auto draw = [&](QPainter &painter) {
                DrawingContext context(painter, false);
                for (qsizetype i = 0; i < pages.size(); ++i)
                    PictureDrawing::drawImage(context, pages[i], Rect(40 * i, 0, 40, 20));
            };
            if (ahead) {
                PictureDrawing::drawWhenReady(writer, draw);
            } else {
                QPainter painter(&writer);
                draw(painter);
            }
        }
        held = std::max(held, turns.longest());
        total = std::max(total, double(clock.nsecsElapsed()) / 1e6);
        peak = std::max(peak, double(memory.rise()) / (1 << 20));
    }
    PictureDrawing::setEPSTimeLimit(PictureDrawing::epsTimeoutMilliseconds);
    state.counters["held_ms"] = held;
    state.counters["total_ms"] = total;
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_SlowPagesExported)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A preview shown in a window (the Compact print sheet's) of six slow pages:
// drawn at once with placeholders, or waiting for each page in turn.
void BM_SlowPagesPreviewed(benchmark::State &state)
{
    ensureApplication();
    const bool placeholders = state.range(0) == 1;
    state.SetLabel(placeholders ? "placeholders, drawn again when ready" : "awaited in turn");
    PictureDrawing::setEPSTimeLimit(60000);
    double held = 0, total = 0;
    int round = 0;
    for (auto _ : state) {
        PictureDrawing::clearCache();
        const QList<Image> pages = slowPages(6, 6, 5000 + 100 * ++round);
        QElapsedTimer clock;
        clock.start();
        QImage preview = DrawingContext::makeImage(Size(240, 20), 1.0, Qt::white);
        {
            std::optional<PictureDrawing::PlaceholderScope> scope;
            if (placeholders)
                scope.emplace();
            QPainter painter(&preview);
            DrawingContext context(painter, 1.0);
            for (qsizetype i = 0; i < pages.size(); ++i)
                PictureDrawing::drawImage(context, pages[i], Rect(40 * i, 0, 40, 20));
        }
        held = std::max(held, double(clock.nsecsElapsed()) / 1e6);
        if (!PictureDrawing::waitForRenders(600000))
            state.SkipWithError("the renders did not end");
        total = std::max(total, double(clock.nsecsElapsed()) / 1e6);
    }
    PictureDrawing::setEPSTimeLimit(PictureDrawing::epsTimeoutMilliseconds);
    state.counters["held_ms"] = held;
    state.counters["total_ms"] = total;
}
BENCHMARK(BM_SlowPagesPreviewed)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FailedPagesAskedAgain(benchmark::State &state)
{
    ensureApplication();
    const bool shared = state.range(0) == 1;
    state.SetLabel(shared ? "from the shared renders" : "rendered again");
    PictureDrawing::setEPSTimeLimit(3000);
    PictureDrawing::clearCache();
    const QList<Image> pages = slowPages(3, 9, 7000);
    // Failed once, as the canvas drew them and told of them.
    PictureDrawing::prepare([&] {
        for (const Image &page : pages)
            PictureDrawing::pageImage(page.data(), true, QSize(40, 20));
    });
    double held = 0;
    for (auto _ : state) {
        LoopTurns turns;
        for (const Image &page : pages)
            benchmark::DoNotOptimize(
                shared ? PictureDrawing::pageImage(page.data(), true, QSize(40, 20))
                       : PictureDrawing::renderPDF(page.data(), QSize(40, 20), 3000));
        held = std::max(held, turns.longest());
    }
    PictureDrawing::setEPSTimeLimit(PictureDrawing::epsTimeoutMilliseconds);
    state.counters["held_ms"] = held;
}
BENCHMARK(BM_FailedPagesAskedAgain)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ThemePreviewsTwice(benchmark::State &state)
{
    ensureApplication();
    const bool listed = state.range(0) == 1;
    const BusyCores busy(state.range(1) == 1);
    state.SetLabel(std::string(listed ? "listed at once" : "rendered where the chooser waits") +
                   (state.range(1) ? ", two busy processes" : ""));
    const TWThemeManager::ThemeList themes = TWThemeManager::sharedThemeManager().orderedThemes();
    double held = 0, shown = 0, peak = 0;
    for (auto _ : state) {
        PictureDrawing::clearCache();
        const PeakMemory memory;
        QElapsedTimer clock;
        clock.start();
        for (int opening = 0; opening < 2; ++opening) {
            QElapsedTimer call;
            call.start();
            TWThemeList list;
            if (listed) {
                list.setThemes(themes);
            } else {
                // As the chooser rendered them: 400 points on the longer side.
                for (const std::shared_ptr<TWTheme> &theme : themes) {
                    const std::optional<Image> page = Image::initWithData(theme->previewPDFData);
                    if (!page || !(page->size().width > 0) || !(page->size().height > 0))
                        continue;
                    const QSizeF points = page->size().toQt();
                    const qreal scale = 400.0 / std::max(points.width(), points.height());
                    benchmark::DoNotOptimize(PictureDrawing::renderPDF(
                        theme->previewPDFData,
                        QSize(std::max(1, qRound(points.width() * scale)),
                              std::max(1, qRound(points.height() * scale)))));
                }
            }
            held = std::max(held, double(call.nsecsElapsed()) / 1e6);
            // Until every preview shows, bounded.
            const auto missing = [&] {
                int count = 0;
                for (int row = 0; row < list.model()->rowCount(); ++row)
                    count += list.model()->item(row)->data(Qt::DecorationRole).isNull();
                return count;
            };
            QElapsedTimer bound;
            bound.start();
            while (listed && missing() > 0 && bound.elapsed() < 10 * 60 * 1000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        shown = std::max(shown, double(clock.nsecsElapsed()) / 1e6);
        peak = std::max(peak, double(memory.rise()) / (1 << 20));
    }
    state.counters["themes"] = double(themes.size());
    state.counters["held_ms"] = held;
    state.counters["shown_ms"] = shown;
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_ThemePreviewsTwice)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

THINKWEB_BENCHMARK_MAIN();
