// Drags over a canvas on generated maps of 1,000 and 10,000 branches: the
// answer to every pointer move of a file and of a colour, and an adornment
// following the pointer across branches.
//   BM_PictureTaken: a picture made the map's own, on the map of 1,000
//     branches: a photo of 6,000 x 4,000 pixels chosen as the background,
//     and a 36-byte GIF whose screen is 5,600 x 5,600 pasted as an attached
//     graphic. `held_ms` is how long the command held the window,
//     `peak_MB` the process's peak rise meanwhile, `kept_MB` what stays and
//     `stored_MB` what the document keeps of the picture.
#include "BenchMain.h"
#include "CanvasBenchSupport.h"
#include "GeneratedMap.h"
#include "HostilePictures.h"
#include "PeakMemory.h"

#include "canvas/TWDragTypes.h"
#include "canvas/TWGraphicView.h"
#include "graphics/TWEnclosedGraphic.h"
#include "graphics/TWImage.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "support/Image.h"

#include <QBuffer>
#include <QClipboard>
#include <QDragMoveEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <cstring>

namespace {


struct Canvas : CanvasBench::GeneratedCanvas
{
    using GeneratedCanvas::GeneratedCanvas;
    // Enter once, so that the moves reach the canvas.
    void enter(const QMimeData &data)
    {
        QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                              Qt::LeftButton, Qt::NoModifier);
        send(event);
    }
    Qt::DropAction move(const QMimeData &data, QPointF at)
    {
        QDragMoveEvent event(at.toPoint(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                             Qt::LeftButton, Qt::NoModifier);
        send(event);
        return event.isAccepted() ? event.dropAction() : Qt::IgnoreAction;
    }
    void leave()
    {
        QDragLeaveEvent event;
        send(event);
    }
};

Canvas &canvas(int branches)
{
    return CanvasBench::canvasOfSize<Canvas>(branches);
}

// Moves along a row of branches and the gaps between them.
QPointF along(int step)
{
    return QPointF(10 + (step % 100) * 9, 25);
}

void movesOf(benchmark::State &state, const QMimeData &data)
{
    Canvas &c = canvas(int(state.range(0)));
    c.enter(data);
    int step = 0, taken = 0;
    for (auto _ : state) {
        taken += c.move(data, along(step)) != Qt::IgnoreAction;
        ++step;
    }
    c.leave();
    state.counters["taken"] = benchmark::Counter(taken, benchmark::Counter::kAvgIterations);
}

void BM_FileDragMove(benchmark::State &state)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/notes.txt"))});
    movesOf(state, data);
}
BENCHMARK(BM_FileDragMove)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_ColorDragMove(benchmark::State &state)
{
    QMimeData data;
    data.setColorData(QColor(Qt::red));
    movesOf(state, data);
}
BENCHMARK(BM_ColorDragMove)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// An adornment dragged out of a branch, carried along the row: it leaves
// one branch and joins the next as the pointer goes.
void BM_AdornmentFollowsPointer(benchmark::State &state)
{
    Canvas &c = canvas(int(state.range(0)));
    const Rect cell = GeneratedMap::cellRect(5, 32);
    const std::shared_ptr<TWGraphic> under =
        c.map->graphicUnderPoint(Point(cell.midX(), cell.midY()), nullptr);
    if (!under || !under->branch()) {
        state.SkipWithError("no branch under the cell");
        return;
    }
    auto icon = TWGraphic::make<TWImage>(Rect(cell.x() + 2, cell.y() + 2, 16, 16));
    icon->setBranch(under->branch());
    auto record = std::make_shared<TWEnclosedGraphic>(QStringLiteral("star"),
                                                      QStringLiteral("star.png"), icon);
    under->branch()->publicAddAdornment(record);
    QMimeData data;
    data.setData(TWDragTypes::Adornment, "star.png");
    c.view->setDraggingEnclosedGraphic(record);
    c.enter(data);
    int step = 0;
    for (auto _ : state) {
        c.move(data, along(step));
        ++step;
    }
    c.leave();
    c.view->setDraggingEnclosedGraphic(nullptr);
}
BENCHMARK(BM_AdornmentFollowsPointer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A JPEG photo of `size` pixels, stripes of two colours: cheap to make.
QByteArray photoJPEG(QSize size)
{
    QImage bits(size, QImage::Format_Mono);
    bits.setColorTable({qRgb(200, 40, 40), qRgb(40, 40, 200)});
    for (int y = 0; y < size.height(); ++y)
        std::memset(bits.scanLine(y), (y / 16) % 2 ? 0xff : 0x0f, size_t(bits.bytesPerLine()));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bits.save(&buffer, "JPEG", 90);
    return bytes;
}

void BM_PictureTaken(benchmark::State &state)
{
    const bool photo = state.range(0) == 0;
    const QByteArray bytes =
        photo ? photoJPEG(QSize(6000, 4000)) : PictureTestData::canvasGIF(QSize(5600, 5600));
    state.SetLabel(photo ? "background photo 6000 x 4000" : "pasted GIF 5600 x 5600");
    Canvas &c = canvas(1000);
    double held = 0, peak = 0, kept = 0, stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        c.map->setBackgroundImage(nullptr);
        c.map->setSelectedBranches({c.map->root()->children().first()});
        auto *offered = new QMimeData;
        offered->setData("image/gif", bytes);
        QGuiApplication::clipboard()->setMimeData(offered);
        state.ResumeTiming();
        const BenchMemory::PeakMemory memory;
        const qint64 before = BenchMemory::statusBytes("VmRSS:");
        QElapsedTimer clock;
        clock.start();
        QString path;
        if (photo) {
            // As the palette takes the chosen file.
            const std::optional<Image> image = Image::initWithData(bytes);
            c.map->setBackgroundImage(std::make_shared<Image>(*image));
            path = c.map->backgroundImageFilename().value_or(QString());
        } else {
            c.view->pasteToAttachedGraphic();
            if (c.map->countOfSelectedGraphics() > 0)
                path =
                    c.map->objectInSelectedGraphicsAtIndex(0)->imageFilename().value_or(QString());
        }
        held = std::max(held, double(clock.nsecsElapsed()) / 1e6);
        peak = std::max(peak, double(memory.rise()) / (1 << 20));
        kept = std::max(kept, double(BenchMemory::statusBytes("VmRSS:") - before) / (1 << 20));
        const std::optional<QByteArray> data = c.document->objectForKeyInCachedData(path);
        if (!data) {
            state.SkipWithError("the picture was not stored");
            return;
        }
        stored = double(data->size()) / (1 << 20);
    }
    state.counters["held_ms"] = held;
    state.counters["peak_MB"] = peak;
    state.counters["kept_MB"] = kept;
    state.counters["stored_MB"] = stored;
}
BENCHMARK(BM_PictureTaken)->DenseRange(0, 1)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

THINKWEB_BENCHMARK_MAIN();
