#include "mapdrawing/TWMap_Drawing.h"

#include "graphics/TWLinkLine.h"
#include "graphics/TWMapUtilities.h"
#include "mapdrawing/TWBranchIndicators.h"
#include "mapdrawing/TWMapBranch_Drawing.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/LastingPool.h"
#include "render/DrawingContext.h"
#include "render/PictureDrawing.h"
#include "support/Image.h"

#include <QCoreApplication>
#include <QMutex>
#include <QThreadPool>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <list>

namespace TWMapDrawing {

namespace {

bool finitePositive(float v)
{
    return std::isfinite(v) && v > 0;
}

// The picture the map shows behind everything: the one the model made, else
// the one its package data holds.
std::shared_ptr<Image> backgroundPicture(TWMap &map)
{
    if (map.backgroundImage())
        return map.backgroundImage();
    const auto &path = map.backgroundImageFilename();
    if (!path || path->isEmpty() || !map.document())
        return nullptr;
    const std::optional<QByteArray> data = map.document()->pictureInCachedData(*path);
    if (!data)
        return nullptr;
    std::optional<Image> image = Image::initWithData(*data);
    if (!image)
        return nullptr;
    auto shared = std::make_shared<Image>(std::move(*image));
    map.setBackgroundImage(shared);
    return shared;
}

Size pictureSize(const TWMap &map)
{
    // Whole points, at least one each way.
    const Size s = map.backgroundImageSize();
    const auto side = [](float v) { return std::isfinite(v) && v >= 1 ? std::trunc(v) : 1.0f; };
    return {side(s.width), side(s.height)};
}

Point rootCentre(TWMap &map)
{
    if (!map.root())
        return {};
    const Rect r = TWBranchIndicators::branchBounds(*map.root());
    return {r.midX(), r.midY()};
}

} // namespace

void drawMapInRect(const DrawingContext &context, TWMap &map, Rect rect, const Options &options,
                   const TWMapExpansionState &state)
{
    if (options.drawBackground)
        drawBackgroundInRect(context, map, rect, options.backgroundOffScreen);
    const TWMap::GraphicList none;
    const TWMap::GraphicList *selection = options.drawSelection ? &map.selectedGraphics() : nullptr;
    const TWMap::GraphicList *rubberBand =
        options.drawSelection ? &map.rubberbandGraphics() : nullptr;
    const std::shared_ptr<TWMapBranch> root = map.root();
    if (root) {
        TWBranchDrawing::drawBoundary(*root, context, options.view, rect, selection);
        const qreal pixelsPerPoint = context.devicePixelsPerPoint();
        std::optional<TWBranchDrawing::DetailBatch> detail;
        if (options.levelOfDetail && !labelsReadableAt(pixelsPerPoint))
            detail.emplace(context, pixelsPerPoint);
        TWBranchDrawing::drawSelf(
            *root, {.context = context,
                    .view = options.view,
                    .rect = rect,
                    .rubberBand = rubberBand,
                    .selection = selection,
                    .skippingText = !options.drawLabels,
                    .shortestLabel = options.unreadableLabels || !(pixelsPerPoint > 0)
                                         ? 0.0f
                                         : float(2 / pixelsPerPoint),
                    .expansionState = state,
                    .detail = detail ? &*detail : nullptr});
    }
    if (!options.drawLinkLines)
        return;
    // Link lines lie over the tree and decide their own visibility.
    const TWMap::LinkLineList lines = map.linkLines();
    for (const std::shared_ptr<TWLinkLine> &line : lines) {
        // A page or a tile carries only the lines that reach it.
        if (!line || !line->drawingBounds().intersects(rect))
            continue;
        const TWGraphic *g = line.get();
        const auto holds = [g](const TWMap::GraphicList *list) {
            return list && std::any_of(list->cbegin(), list->cend(),
                                       [g](const auto &x) { return x.get() == g; });
        };
        const bool marked = holds(rubberBand) || holds(selection);
        const bool glow =
            options.drawSelection && TWMapUtilities::shouldGraphicDrawSelectionShadow(*line);
        line->drawInView(context, options.view, marked, line->inheritedShadow(), glow);
    }
}

bool labelsReadableAt(qreal pixelsPerPoint)
{
    return std::isfinite(pixelsPerPoint) && pixelsPerPoint * 12 >= 2;
}

std::optional<QTransform> fittingTransform(Rect target, Rect source)
{
    if (!finitePositive(source.size.width) || !finitePositive(source.size.height) ||
        !finitePositive(target.size.width) || !finitePositive(target.size.height))
        return std::nullopt;
    const qreal k = std::min(qreal(target.size.width) / source.size.width,
                             qreal(target.size.height) / source.size.height);
    const qreal tx =
        target.origin.x - k * source.origin.x + (target.size.width - k * source.size.width) / 2;
    const qreal ty =
        target.origin.y - k * source.origin.y + (target.size.height - k * source.size.height) / 2;
    return QTransform(k, 0, 0, k, tx, ty);
}

void drawMapInRect(const DrawingContext &context, TWMap &map, Rect target, Rect source,
                   const TWMapExpansionState &state, std::optional<bool> backgroundOffScreen)
{
    const std::optional<QTransform> fit = fittingTransform(target, source);
    if (!fit)
        return;
    DrawingContext::StateSaver saver(context);
    QPainter &p = context.painter();
    p.setClipRect(target.toQt(), Qt::IntersectClip);
    p.setTransform(*fit, true);
    // Only what the clip lets through: a page of a picture spread over
    // many pages carries its own part of the map.
    const Rect shown = drawingRect(map).intersected(Rect::fromQt(p.clipBoundingRect()));
    if (shown.isEmpty())
        return;
    drawMapInRect(context, map, shown,
                  {.view = nullptr,
                   .drawBackground = true,
                   .drawSelection = false,
                   .backgroundOffScreen = backgroundOffScreen},
                  state);
}

Rect drawingRect(TWMap &map)
{
    const Rect r = map.getBoundingDrawingRectForAllGraphics();
    return {0, 0, std::max(0.0f, r.maxX()), std::max(0.0f, r.maxY())};
}

namespace {

// A tile larger than this adds nothing: pictures are never decoded larger.
qreal tileScale(Size size, qreal pixelsPerPoint)
{
    qreal scale = std::clamp(pixelsPerPoint, 0.25, 4.0);
    const qreal pixels = qreal(size.width) * size.height * scale * scale;
    if (pixels > qreal(PictureDrawing::maxRasterPixels))
        scale *= std::sqrt(qreal(PictureDrawing::maxRasterPixels) / pixels);
    // Whole pixels each way, as the tile is made.
    const auto made = [&size](qreal k) {
        return std::ceil(size.width * k - 1e-6) * std::ceil(size.height * k - 1e-6);
    };
    while (made(scale) > qreal(PictureDrawing::maxRasterPixels) && scale > 1e-3)
        scale *= 0.999;
    return scale;
}

// The picture at `size` points and its opacity, `scale` pixels a point.
QImage tileOf(const Image &picture, Size size, float opacity, qreal scale)
{
    QImage opaque = DrawingContext::makeImage(size, scale);
    {
        QPainter painter(&opaque);
        DrawingContext context(painter, scale);
        if (!PictureDrawing::drawImage(context, picture, Rect(0, 0, size.width, size.height)))
            return {};
    }
    QImage image;
    if (opacity >= 1) {
        image = std::move(opaque);
    } else {
        // The picture's alpha multiplied by the opacity.
        image = QImage(opaque.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setOpacity(std::clamp(double(opacity), 0.0, 1.0));
        painter.drawImage(0, 0, opaque);
    }
    image.setDevicePixelRatio(image.width() / qreal(size.width));
    return image;
}

// Whether two weak pointers name one object, without taking it: a thread
// must never be the last to let a map go.
template <typename T>
bool sameObject(const std::weak_ptr<T> &a, const std::weak_ptr<T> &b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

// Tiles kept for the canvas, the Navigator and the previews, each at its
// own zoom: views at different zooms would otherwise make each other's
// again from the whole picture at every repaint. A tile not kept is made
// on a thread for what shows at once.
class Tiles
{
public:
    struct Look
    {
        std::weak_ptr<Image> picture;
        Size size;
        float opacity = 0;
        qreal scale = 0;
        bool operator==(const Look &o) const
        {
            return sameObject(picture, o.picture) && size == o.size && opacity == o.opacity &&
                   scale == o.scale;
        }
    };

    std::optional<QImage> find(TWMap &map, const Look &look)
    {
        const QMutexLocker locker(&m_mutex);
        dropGone();
        const std::weak_ptr<TWMap> weak = map.weak_from_this();
        for (auto it = m_tiles.begin(); it != m_tiles.end(); ++it)
            if (sameObject(it->map, weak) && it->look == look) {
                m_tiles.splice(m_tiles.begin(), m_tiles, it);
                return m_tiles.front().image;
            }
        return std::nullopt;
    }

    void keep(TWMap &map, const Look &look, const QImage &image)
    {
        const QMutexLocker locker(&m_mutex);
        keepLocked(map.weak_from_this(), look, image);
    }

    // Made once on a thread and kept, a picture that draws nothing too (so
    // that its repaint does not ask again); views are told to repaint.
    void makeElsewhere(TWMap &map, const Look &look, const Image &picture)
    {
        const QMutexLocker locker(&m_mutex);
        std::weak_ptr<TWMap> weak = map.weak_from_this();
        for (const auto &[making, what] : std::as_const(m_making))
            if (sameObject(making, weak) && what == look)
                return;
        m_making.append({weak, look});
        pool().start([this, weak, look, picture] {
            const QImage image = tileOf(picture, look.size, look.opacity, look.scale);
            {
                const QMutexLocker locker(&m_mutex);
                m_making.removeIf([&](const auto &m) {
                    return sameObject(m.first, weak) && m.second == look;
                });
                if (!weak.expired())
                    keepLocked(weak, look, image);
            }
            if (QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    &PictureEvents::shared(), [] { emit PictureEvents::shared().picturesReady(); },
                    Qt::QueuedConnection);
        });
    }

    void forget(TWMap &map)
    {
        const QMutexLocker locker(&m_mutex);
        const std::weak_ptr<TWMap> weak = map.weak_from_this();
        m_tiles.remove_if([&](const Tile &t) { return sameObject(t.map, weak); });
    }

private:
    struct Tile
    {
        std::weak_ptr<TWMap> map;
        Look look;
        QImage image;
    };
    // A view at each of a few zooms; a tile is at most 64 MB.
    static constexpr qint64 budgetBytes = 192LL * 1024 * 1024;

    void keepLocked(const std::weak_ptr<TWMap> &map, const Look &look, const QImage &image)
    {
        // Made twice (at once and on the thread): the first made stays.
        for (const Tile &t : m_tiles)
            if (sameObject(t.map, map) && t.look == look)
                return;
        m_tiles.remove_if([&](const Tile &t) {
            // One look of a map at each zoom: an older look is not drawn again.
            return sameObject(t.map, map) && t.look.scale == look.scale;
        });
        m_tiles.push_front({map, look, image});
        qint64 bytes = 0;
        for (auto it = m_tiles.begin(); it != m_tiles.end();) {
            bytes += it->image.sizeInBytes();
            if (bytes > budgetBytes && it != m_tiles.begin())
                it = m_tiles.erase(it);
            else
                ++it;
        }
    }

    void dropGone()
    {
        m_tiles.remove_if([](const Tile &t) { return t.map.expired() || t.look.picture.expired(); });
    }

    static QThreadPool &pool()
    {
        static QThreadPool *threads = lastingPool(1);
        return *threads;
    }

    QMutex m_mutex;
    std::list<Tile> m_tiles; // newest first
    QList<std::pair<std::weak_ptr<TWMap>, Look>> m_making;
};

Tiles &tiles()
{
    // Never destroyed: the images must not outlive the application.
    static Tiles *instance = new Tiles;
    return *instance;
}

} // namespace

QImage backgroundImageForDrawing(TWMap &map, qreal pixelsPerPoint)
{
    const std::shared_ptr<Image> picture = backgroundPicture(map);
    if (!picture)
        return {};
    const Size size = pictureSize(map);
    return tileOf(*picture, size, map.backgroundImageOpacity(), tileScale(size, pixelsPerPoint));
}

Point tiledImageOffset(TWMap &map)
{
    Point c = rootCentre(map);
    if (map.backgroundImageTileMode() == 0) {
        const Size s = map.backgroundImageSize();
        c.x += s.width / 2;
        c.y += s.height / 2;
    }
    const Point o = map.backgroundImageOffset();
    return {c.x + o.x, c.y + o.y};
}

Rect centredImageRect(TWMap &map)
{
    const Point c = rootCentre(map);
    const Size e = pictureSize(map);
    const Point o = map.backgroundImageOffset();
    return {c.x - e.width / 2 + o.x, c.y - e.height / 2 + o.y, e.width, e.height};
}

namespace {

Tiles::Look lookOf(TWMap &map, const std::shared_ptr<Image> &picture, qreal pixelsPerPoint)
{
    const Size size = pictureSize(map);
    return {picture, size, map.backgroundImageOpacity(), tileScale(size, pixelsPerPoint)};
}

} // namespace

QImage backgroundTileForDrawing(TWMap &map, qreal pixelsPerPoint)
{
    const std::shared_ptr<Image> picture = backgroundPicture(map);
    if (!picture) {
        tiles().forget(map);
        return {};
    }
    const Tiles::Look look = lookOf(map, picture, pixelsPerPoint);
    // A drawing noting its pictures draws none: it notes the picture at the
    // tile's size, and the tile is made when it draws.
    if (PictureDrawing::isNotingPictures()) {
        QImage standIn(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&standIn);
        DrawingContext context(painter, look.scale);
        PictureDrawing::drawImage(context, *picture, Rect(0, 0, look.size.width, look.size.height));
        return {};
    }
    if (std::optional<QImage> kept = tiles().find(map, look))
        return *kept;
    const int standIns = PictureDrawing::standInsDrawn();
    const QImage image = tileOf(*picture, look.size, look.opacity, look.scale);
    if (PictureDrawing::standInsDrawn() == standIns)
        tiles().keep(map, look, image);
    return image;
}

std::optional<QImage> backgroundTileIfReady(TWMap &map, qreal pixelsPerPoint)
{
    const std::shared_ptr<Image> picture = backgroundPicture(map);
    if (!picture) {
        tiles().forget(map);
        return QImage();
    }
    const Tiles::Look look = lookOf(map, picture, pixelsPerPoint);
    if (std::optional<QImage> kept = tiles().find(map, look))
        return kept;
    // A small tile of a picture ready at its size is made at once; what takes
    // longer is made where no window waits.
    constexpr qreal smallTilePixels = 1024.0 * 1024.0;
    if (qreal(look.size.width) * look.size.height * look.scale * look.scale <= smallTilePixels &&
        PictureDrawing::isReadyToDraw(*picture, look.size, look.scale)) {
        const PictureDrawing::FromReadyScope fromReady;
        const QImage image = tileOf(*picture, look.size, look.opacity, look.scale);
        if (!fromReady.drewStandIns()) {
            tiles().keep(map, look, image);
            return image;
        }
    }
    tiles().makeElsewhere(map, look, *picture);
    return std::nullopt;
}

void drawBackgroundInRect(const DrawingContext &context, TWMap &map, Rect rect,
                          std::optional<bool> backgroundOffScreen)
{
    if (!context.isDrawingToScreen() &&
        !backgroundOffScreen.value_or(map.drawBackgroundOffScreen()))
        return;
    QPainter &p = context.painter();
    if (map.backgroundColor())
        p.fillRect(rect.toQt(), map.backgroundColor()->toQColor());
    if (!backgroundPicture(map))
        return;
    // On the screen, or in what is drawn from pictures that are ready, a tile
    // not made yet is made on a thread and leaves the colour alone until it
    // is: the views are repainted then.
    QImage tile;
    if (PictureDrawing::waitsForPictures(context)) {
        tile = backgroundTileForDrawing(map, context.devicePixelsPerPoint());
    } else if (std::optional<QImage> ready =
                   backgroundTileIfReady(map, context.devicePixelsPerPoint())) {
        tile = *ready;
    }
    if (tile.isNull())
        return;
    DrawingContext::StateSaver saver(context);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (map.backgroundImageTileMode() == 2) {
        p.drawImage(centredImageRect(map).toQt(), tile);
        return;
    }
    // A pattern in points, anchored with a tile corner on the offset.
    const Point anchor = tiledImageOffset(map);
    QBrush brush(tile);
    const qreal ratio = tile.devicePixelRatio();
    brush.setTransform(QTransform::fromScale(1 / ratio, 1 / ratio) *
                       QTransform::fromTranslate(anchor.x, anchor.y));
    p.fillRect(rect.toQt(), brush);
}

void drawPrintGridInRect(const DrawingContext &context, TWMap &map, const PageGrid &grid)
{
    if (!context.isDrawingToScreen() || !map.document() || !map.document()->showPageFrames())
        return;
    const float scale = map.scaleAmount() / 100.0f;
    if (!finitePositive(scale) || !finitePositive(grid.printablePageSize.width) ||
        !finitePositive(grid.printablePageSize.height))
        return;
    const qreal w = grid.printablePageSize.width / scale;
    const qreal h = grid.printablePageSize.height / scale;
    const int nw = std::max(1, grid.pagesWide);
    const int nh = std::max(1, grid.pagesHigh);
    const qreal W = w * nw, H = h * nh;
    QPainter &p = context.painter();
    QPainterPath frame;
    frame.addPolygon(QPolygonF({{0, 0}, {W, 0}, {W, H}, {0, H}, {0, 0}}));
    p.strokePath(frame, DrawingContext::pen(SystemColors::darkGrayColor().toQColor(),
                                            StrokeStyle::withWidth(2)));
    QPainterPath lines;
    for (int i = 1; i < nw; ++i) {
        lines.moveTo(i * w, 0);
        lines.lineTo(i * w, H);
    }
    for (int j = 1; j < nh; ++j) {
        lines.moveTo(0, j * h);
        lines.lineTo(W, j * h);
    }
    if (lines.isEmpty())
        return;
    StrokeStyle dashed = StrokeStyle::withWidth(1.5f);
    dashed.dash = {7, 3};
    p.strokePath(lines, DrawingContext::pen(SystemColors::gridColor().toQColor(), dashed));
}

} // namespace TWMapDrawing
