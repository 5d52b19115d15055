#include "render/PictureDrawing.h"

#include "platform/Alerts.h"
#include "platform/LastingPool.h"
#include "platform/ProgramEnd.h"
#include "platform/QueuedCall.h"
#include "platform/TWLocalizedString.h"
#include "render/DrawingContext.h"
#include "support/ImageRepSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtDebug>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace PictureDrawing {

namespace {

enum class Kind { PDF, EPS, Bitmap };

// Copies of one picture share their bytes; other pictures are compared by
// content only when they are as long.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

struct CacheEntry
{
    QByteArray data; // keeps the bytes, and so the key's address, alive
    Kind kind;
    QSize pixels;
    QImage raster; // null when the bytes did not render
};

class RasterCache
{
public:
    std::optional<QImage> find(const QByteArray &data, Kind kind, QSize pixels)
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->kind == kind && it->pixels == pixels && sameBytes(it->data, data)) {
                m_entries.splice(m_entries.begin(), m_entries, it);
                return m_entries.front().raster;
            }
        }
        return std::nullopt;
    }

    // A raster of the picture at another size, to stand in while its own renders.
    QImage findAnySize(const QByteArray &data, Kind kind)
    {
        std::lock_guard lock(m_mutex);
        for (const CacheEntry &entry : m_entries)
            if (entry.kind == kind && !entry.raster.isNull() && sameBytes(entry.data, data))
                return entry.raster;
        return {};
    }

    void insert(const QByteArray &data, Kind kind, QSize pixels, const QImage &raster)
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_front({data, kind, pixels, raster});
        m_bytes += raster.sizeInBytes();
        while (m_bytes > cacheBudgetBytes && m_entries.size() > 1) {
            m_bytes -= m_entries.back().raster.sizeInBytes();
            m_entries.pop_back();
        }
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
        m_bytes = 0;
    }

    qint64 bytes()
    {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }

private:
    std::mutex m_mutex;
    std::list<CacheEntry> m_entries;
    qint64 m_bytes = 0;
};

RasterCache &cache()
{
    // Never destroyed: a bitmap still decoding as the program exits puts its
    // pixels here.
    static RasterCache *instance = new RasterCache;
    return *instance;
}

QSize rasterSize(qreal scale, Size size)
{
    qreal w = std::ceil(size.width * scale - 1e-6);
    qreal h = std::ceil(size.height * scale - 1e-6);
    if (!std::isfinite(w) || !std::isfinite(h) || w < 1 || h < 1)
        return {};
    const qreal pixels = w * h;
    if (pixels > qreal(maxRasterPixels)) {
        const qreal shrink = std::sqrt(qreal(maxRasterPixels) / pixels);
        w = std::max<qreal>(1, std::floor(w * shrink));
        h = std::max<qreal>(1, std::floor(h * shrink));
    }
    return QSize(int(w), int(h));
}

QSize rasterSize(const DrawingContext &context, const Rect &rect)
{
    return rasterSize(context.devicePixelsPerPoint(), rect.size);
}

QImage renderPage(Kind kind, const QByteArray &data, QSize pixels, int timeoutMilliseconds,
                  Failure *failure, QSize *page = nullptr);

std::atomic<int> s_waitedFor{0};

bool onWindowThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// What tests count: each time the window's thread held still for a picture.
void noteWait()
{
    if (onWindowThread())
        ++s_waitedFor;
}

// What the page renders and the bitmap decodes share: the work their threads
// have in hand, and one repaint of the views for whatever became ready.
class PooledWork
{
public:
    bool waitForThreads(int milliseconds)
    {
        std::unique_lock lock(m_mutex);
        const auto ended = [this] { return m_threads == 0; };
        if (milliseconds < 0) {
            m_changed.wait(lock, ended);
            return true;
        }
        return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ended);
    }

protected:
    // Views repaint once for all the pictures that became ready meanwhile.
    void announceReady()
    {
        if (!QCoreApplication::instance())
            return;
        QMetaObject::invokeMethod(
            &PictureEvents::shared(),
            [this] {
                m_announce.request(&PictureEvents::shared(),
                                   [] { emit PictureEvents::shared().picturesReady(); });
            },
            Qt::QueuedConnection);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_threads = 0;              // work handed to the pool, not yet done
    bool m_placeholdersShown = false;
    QueuedCall m_announce; // on the main thread
};

// Pages of EPS and PDF pictures being rendered and those that failed. One
// render of a picture runs at a time, whatever sizes are asked for: a
// picture that loops costs its time limit once, not once per zoom level or
// view.
class PageRenders : public PooledWork
{
public:
    enum class State { Ready, Pending, Failed };
    // Wait: the caller renders or waits for the raster. Start: a raster not
    // yet rendered starts rendering on a thread and is Pending (the screen,
    // and pictures made ready ahead). Peek: Pending without starting.
    enum class Ask { Wait, Start, Peek };

    // The raster at `pixels`; a Pending one comes with the page at another
    // size when there is one. A failure is told by `name` when given or the
    // picture was named before. A quiet render (a thumbnail, a preview)
    // tells no one of a failure: it is remembered for quiet renders only,
    // and a drawing tries the page once more.
    State raster(Kind kind, const QByteArray &data, QSize pixels, Ask ask, const QString &name,
                 QImage *raster, bool quiet = false)
    {
        const bool wait = ask == Ask::Wait;
        std::unique_lock lock(m_mutex);
        if (!name.isEmpty())
            rememberName(data, name);
        for (;;) {
            if (std::optional<QImage> hit = cache().find(data, kind, pixels)) {
                *raster = *hit;
                return hit->isNull() ? State::Failed : State::Ready;
            }
            if (hasFailed(data) || (quiet && contains(m_quietlyFailed, data)))
                return State::Failed;
            // Nothing renders once the program ends: the screen keeps what
            // it shows without asking again, a drawing gets nothing.
            if (ProgramEnd::isRequested()) {
                *raster = cache().findAnySize(data, kind);
                return wait ? State::Failed : State::Pending;
            }
            if (ask == Ask::Peek) {
                *raster = cache().findAnySize(data, kind);
                return State::Pending;
            }
            if (!isRendering(data))
                break;
            if (!wait) {
                *raster = cache().findAnySize(data, kind);
                m_placeholdersShown = true;
                return State::Pending;
            }
            noteWait();
            m_changed.wait(lock);
        }
        if (wait)
            noteWait();
        m_rendering.append(data);
        ++s_started;
        if (!wait) {
            ++m_threads;
            m_placeholdersShown = true;
            *raster = cache().findAnySize(data, kind);
            lock.unlock();
            pool().start(
                [this, kind, data, pixels, quiet] { render(kind, data, pixels, true, quiet); });
            return State::Pending;
        }
        lock.unlock();
        *raster = render(kind, data, pixels, false, quiet);
        return raster->isNull() ? State::Failed : State::Ready;
    }

    // Whether the renderer reads the first page of the PDF. The last few
    // answers are kept: a drag may ask again as it moves.
    bool opens(const QByteArray &data)
    {
        {
            std::lock_guard lock(m_mutex);
            for (const auto &[bytes, answer] : std::as_const(m_opens))
                if (sameBytes(bytes, data))
                    return answer;
        }
        QSize page;
        renderPage(Kind::PDF, data, {}, epsTimeLimit(), nullptr, &page);
        const bool answer = !page.isEmpty();
        if (!answer && ProgramEnd::isRequested())
            return false; // not read, so not remembered
        std::lock_guard lock(m_mutex);
        m_opens.prepend({data, answer});
        while (m_opens.size() > keptAnswers)
            m_opens.removeLast();
        return answer;
    }

    void rememberName(const QByteArray &data, const QString &name)
    {
        for (qsizetype i = 0; i < m_names.size(); ++i)
            if (sameBytes(m_names[i].first, data)) {
                m_names.removeAt(i);
                break;
            }
        m_names.prepend({data, name});
        while (m_names.size() > keptAnswers)
            m_names.removeLast();
    }

    void nameFile(const QByteArray &data, const QString &name)
    {
        std::lock_guard lock(m_mutex);
        rememberName(data, name);
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_failed.clear();
        m_quietlyFailed.clear();
        m_told.clear();
        m_names.clear();
        m_opens.clear();
    }

private:
    static constexpr qsizetype keptAnswers = 16;

    QImage render(Kind kind, const QByteArray &data, QSize pixels, bool onThread, bool quiet)
    {
        Failure failure = Failure::None;
        const int limit = epsTimeLimit();
        const QImage image = renderPage(kind, data, pixels, limit, &failure);
        bool tell = false, announce = false;
        QString name;
        {
            std::lock_guard lock(m_mutex);
            // Views that drew placeholders repaint: those of a thread's render
            // always, those that drew one while this caller rendered too.
            announce = std::exchange(m_placeholdersShown, false) || onThread;
            for (qsizetype i = 0; i < m_rendering.size(); ++i)
                if (sameBytes(m_rendering[i], data)) {
                    m_rendering.removeAt(i);
                    break;
                }
            if (image.isNull() && ProgramEnd::isRequested()) {
                // Stopped by the program's end, not failed: nothing to remember or tell.
            } else if (image.isNull() && quiet) {
                m_quietlyFailed.append(data);
                while (m_quietlyFailed.size() > keptAnswers)
                    m_quietlyFailed.removeFirst();
            } else if (image.isNull()) {
                m_failed.append(data);
                tell = !contains(m_told, data);
                if (tell)
                    m_told.append(data);
                for (const auto &[bytes, given] : std::as_const(m_names))
                    if (sameBytes(bytes, data))
                        name = given;
            } else {
                cache().insert(data, kind, pixels, image);
            }
        }
        // Posted before the render counts as ended: whoever waited for it
        // finds what it has to tell already on its way.
        if (tell)
            tellUser(kind, failure, limit, name);
        if (announce)
            announceReady();
        if (onThread) {
            std::lock_guard lock(m_mutex);
            --m_threads;
        }
        m_changed.notify_all();
        return image;
    }

    static bool contains(const QList<QByteArray> &list, const QByteArray &data)
    {
        for (const QByteArray &entry : list)
            if (sameBytes(entry, data))
                return true;
        return false;
    }
    bool hasFailed(const QByteArray &data) const { return contains(m_failed, data); }
    bool isRendering(const QByteArray &data) const { return contains(m_rendering, data); }

    // Once a picture, from the event loop: never from inside a paint.
    static void tellUser(Kind kind, Failure failure, int limit, const QString &name)
    {
        if (!QCoreApplication::instance())
            return;
        QMetaObject::invokeMethod(
            &PictureEvents::shared(),
            [kind, failure, limit, name] {
                const bool pdf = kind == Kind::PDF;
                const QString subject =
                    !name.isEmpty()
                        ? (pdf ? TWLocalizedString(StringTable::General, "The PDF picture “%1”")
                               : TWLocalizedString(StringTable::General,
                                                   "The PostScript picture “%1”"))
                              .arg(name)
                    : pdf ? TWLocalizedString(StringTable::General,
                                              "A PDF picture in this document")
                          : TWLocalizedString(StringTable::General,
                                              "A PostScript picture in this document");
                QString message;
                if (failure == Failure::TimedOut || failure == Failure::Stalled)
                    message = TWLocalizedString(StringTable::General,
                                                "%1 took longer than %2 seconds to draw. It is "
                                                "kept but not shown.")
                                  .arg(subject)
                                  .arg(std::max(1, limit / 1000));
                else if (failure == Failure::FolderFull && !pdf)
                    message = TWLocalizedString(StringTable::General,
                                                "%1 could not be drawn: it writes more temporary "
                                                "files than a picture may. It is kept but not "
                                                "shown.")
                                  .arg(subject);
                else if (!pdf)
                    message = TWLocalizedString(StringTable::General,
                                                "%1 could not be drawn: its PostScript has errors "
                                                "or needs more memory than a picture may have. It "
                                                "is kept but not shown.")
                                  .arg(subject);
                else
                    message = TWLocalizedString(StringTable::General,
                                                "%1 could not be drawn: it is damaged or needs "
                                                "more memory than a picture may have. It is kept "
                                                "but not shown.")
                                  .arg(subject);
                Alerts::current().runAlertPanel(
                    TWLocalizedString(StringTable::General, "A picture could not be drawn"),
                    message, {TWLocalizedString(StringTable::General, "OK")});
            },
            Qt::QueuedConnection);
    }

    static QThreadPool &pool()
    {
        static QThreadPool *threads = lastingPool(4);
        return *threads;
    }

public:
    static inline std::atomic<int> s_started{0};

private:
    QList<QByteArray> m_rendering;
    QList<QByteArray> m_failed;
    QList<QByteArray> m_quietlyFailed; // oldest first
    QList<QByteArray> m_told;
    QList<std::pair<QByteArray, QString>> m_names; // newest first
    QList<std::pair<QByteArray, bool>> m_opens;    // newest first
};

PageRenders &pageRenders()
{
    static PageRenders *instance = new PageRenders;
    return *instance;
}

void drawRaster(const DrawingContext &context, const QImage &raster, const Rect &rect)
{
    QPainter &painter = context.painter();
    painter.save();
    painter.setClipRect(rect.toQt(), Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(rect.toQt(), raster);
    painter.restore();
}

// What a picture still rendering shows: the page at another size when there
// is one, else a pale box.
void drawPlaceholder(const DrawingContext &context, const QImage &standIn, const Rect &rect)
{
    if (!standIn.isNull()) {
        drawRaster(context, standIn, rect);
        return;
    }
    QPainter &painter = context.painter();
    painter.save();
    painter.setClipRect(rect.toQt(), Qt::IntersectClip);
    painter.fillRect(rect.toQt(), QColor(128, 128, 128, 40));
    painter.restore();
}

// A picture a drawing needs, noted while pictures are gathered: at most
// one of data (a page) and bitmap is set.
struct Wanted
{
    Kind kind;
    QByteArray data;
    std::optional<BitmapImageRep> bitmap;
    QSize pixels;
    QString name;
};

// Set while what a drawing needs is gathered on this thread, and while a
// drawing made ready ahead draws.
thread_local std::vector<Wanted> *t_gathered = nullptr;
thread_local int t_prepared = 0;
thread_local int t_placeholders = 0;
thread_local int t_fromReady = 0;
thread_local int t_standIns = 0;
thread_local ReadyWaitScope *t_waitScope = nullptr;


// The one rule of waiting: what draws off the screen through drawWhenReady
// or prepare on the window's thread waits for its pictures only where a
// ReadyWaitScope says how (with progress and a way to stop), and never under
// a FromReadyScope. Elsewhere it draws from what is ready.
bool mayWait()
{
    return t_fromReady == 0 && (t_waitScope || !onWindowThread());
}


// How a drawing in `context` takes a picture: as the screen does; from what
// is ready; from what was made ready ahead, waiting only for what was not
// foreseen; or waiting for it (a drawing of its own, not drawWhenReady's).
enum class Taking { AsTheScreen, FromReady, Prepared, Waiting };

Taking taking(const DrawingContext &context)
{
    if (drawsPlaceholders(context))
        return Taking::AsTheScreen;
    if (t_fromReady > 0)
        return Taking::FromReady;
    if (t_prepared > 0)
        return Taking::Prepared;
    return Taking::Waiting;
}

bool drawPage(const DrawingContext &context, const QByteArray &data, Kind kind, const Rect &rect,
              const QString &name)
{
    const QSize pixels = rasterSize(context, rect);
    if (pixels.isEmpty())
        return false;
    if (t_gathered) {
        t_gathered->push_back({kind, data, std::nullopt, pixels, name});
        return true;
    }
    QImage raster;
    const Taking how = taking(context);
    if (how == Taking::FromReady) {
        // Drawn from what is ready: the page at another size stands in, and
        // one not rendered at all starts rendering for the next drawing.
        PageRenders::State state =
            pageRenders().raster(kind, data, pixels, PageRenders::Ask::Peek, name, &raster);
        if (state == PageRenders::State::Pending && raster.isNull())
            state =
                pageRenders().raster(kind, data, pixels, PageRenders::Ask::Start, name, &raster);
        if (state == PageRenders::State::Failed)
            return false;
        if (state == PageRenders::State::Pending)
            ++t_standIns;
        drawPlaceholder(context, raster, rect);
        return true;
    }
    // A drawing made ready ahead has its pages at the sizes it draws them;
    // a size it did not foresee takes the page at another, and only a page
    // not rendered at all is waited for.
    PageRenders::Ask ask = how == Taking::AsTheScreen ? PageRenders::Ask::Start
                           : how == Taking::Prepared  ? PageRenders::Ask::Peek
                                                      : PageRenders::Ask::Wait;
    PageRenders::State state = pageRenders().raster(kind, data, pixels, ask, name, &raster);
    if (state == PageRenders::State::Pending && ask == PageRenders::Ask::Peek && raster.isNull())
        state = pageRenders().raster(kind, data, pixels, PageRenders::Ask::Wait, name, &raster);
    switch (state) {
    case PageRenders::State::Ready:
        drawRaster(context, raster, rect);
        return true;
    case PageRenders::State::Pending:
        if (ask == PageRenders::Ask::Peek) {
            drawRaster(context, raster, rect);
            return true;
        }
        drawPlaceholder(context, raster, rect);
        return true;
    case PageRenders::State::Failed:
        return false;
    }
    return false;
}

// The size a bitmap is decoded at to be drawn at `wanted`: its own halved
// while that still covers `wanted`, so that nearby zooms share one decoding,
// and never larger than a page is rasterised.
QSize decodedSize(QSize full, QSize wanted)
{
    QSize size = full;
    while (size.width() / 2 >= std::max(wanted.width(), 1) &&
           size.height() / 2 >= std::max(wanted.height(), 1))
        size /= 2;
    if (qint64(size.width()) * size.height() > maxRasterPixels && !wanted.isEmpty())
        size = wanted;
    return size;
}

void tellUndrawable(const BitmapImageRep &bitmap, const QString &name);

// Bitmaps decoded at the sizes they are drawn, kept in the cache: never a
// picture's whole decode for its own sake. On the screen a bitmap that takes
// more than a moment to decode is decoded on a thread while a placeholder
// stands in, and views repaint when PictureEvents says it is ready.
// Printing, exports and previews decode where they are, or wait for the
// decoding the screen started: one decoding of a picture at a size runs at
// a time.
class BitmapDecodes : public PooledWork
{
public:
    enum class State { Ready, Pending, Failed };

    State pixels(const BitmapImageRep &bitmap, QSize size, bool wait, const QString &name,
                 QImage *pixels)
    {
        const QByteArray &data = bitmap.data();
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (std::optional<QImage> hit = cache().find(data, Kind::Bitmap, size)) {
                *pixels = *hit;
                return hit->isNull() ? State::Failed : State::Ready;
            }
            if (!isDecoding(data, size))
                break;
            if (!wait) {
                *pixels = cache().findAnySize(data, Kind::Bitmap);
                m_placeholdersShown = true;
                return State::Pending;
            }
            noteWait();
            m_changed.wait(lock);
        }
        if (wait && !bitmap.isQuickToDecode())
            noteWait();
        m_decoding.append({data, size});
        if (!wait && !bitmap.isQuickToDecode()) {
            ++m_threads;
            m_placeholdersShown = true;
            *pixels = cache().findAnySize(data, Kind::Bitmap);
            lock.unlock();
            pool().start([this, bitmap, size, name] { decode(bitmap, size, name, true); });
            return State::Pending;
        }
        lock.unlock();
        *pixels = decode(bitmap, size, name, false);
        return pixels->isNull() ? State::Failed : State::Ready;
    }

private:
    QImage decode(const BitmapImageRep &bitmap, QSize size, const QString &name, bool onThread)
    {
        const QImage image = bitmap.imageScaledTo(size);
        bool announce = false;
        {
            std::lock_guard lock(m_mutex);
            cache().insert(bitmap.data(), Kind::Bitmap, size, image);
            for (qsizetype i = 0; i < m_decoding.size(); ++i)
                if (m_decoding[i].second == size && sameBytes(m_decoding[i].first, bitmap.data())) {
                    m_decoding.removeAt(i);
                    break;
                }
            announce = std::exchange(m_placeholdersShown, false) || onThread;
            if (onThread)
                --m_threads;
        }
        m_changed.notify_all();
        if (image.isNull())
            tellUndrawable(bitmap, name);
        if (announce)
            announceReady();
        return image;
    }

    bool isDecoding(const QByteArray &data, QSize size) const
    {
        for (const auto &[bytes, at] : m_decoding)
            if (at == size && sameBytes(bytes, data))
                return true;
        return false;
    }

    static QThreadPool &pool()
    {
        static QThreadPool *threads = lastingPool(2);
        return *threads;
    }

    QList<std::pair<QByteArray, QSize>> m_decoding;
};

BitmapDecodes &bitmapDecodes()
{
    static BitmapDecodes *instance = new BitmapDecodes;
    return *instance;
}

bool drawBitmap(const DrawingContext &context, const BitmapImageRep &bitmap, const Rect &rect,
                const QString &name)
{
    if (bitmap.isTooLarge())
        return false;
    const QSize size = decodedSize(bitmap.pixelSize(), rasterSize(context, rect));
    if (t_gathered) {
        t_gathered->push_back({Kind::Bitmap, {}, bitmap, size, name});
        return true;
    }
    QImage pixels;
    const Taking how = taking(context);
    const bool wait = how == Taking::Prepared || how == Taking::Waiting;
    switch (bitmapDecodes().pixels(bitmap, size, wait, name, &pixels)) {
    case BitmapDecodes::State::Ready:
        break;
    case BitmapDecodes::State::Pending:
        if (how == Taking::FromReady)
            ++t_standIns;
        drawPlaceholder(context, pixels, rect);
        return true;
    case BitmapDecodes::State::Failed:
        return false;
    }
    QPainter &painter = context.painter();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(rect.toQt(), pixels);
    painter.restore();
    return true;
}

// Bitmaps the user was told could not be drawn, and the files pictures were
// handed in from, so that what is told of one later names its file. Names
// are found by a fingerprint of the bytes: a name keeps no picture alive.
struct UndrawnBitmaps
{
    std::mutex mutex;
    QList<QByteArray> told;
    QList<std::pair<QByteArray, QString>> names; // newest first
    static constexpr qsizetype keptNames = 64;

    static QByteArray fingerprint(const QByteArray &data)
    {
        constexpr qsizetype end = 64 * 1024;
        return QByteArray::number(data.size()) + ':' +
               QByteArray::number(qHash(QByteArrayView(data).first(std::min(end, data.size())))) +
               ':' +
               QByteArray::number(qHash(QByteArrayView(data).last(std::min(end, data.size()))));
    }
};

UndrawnBitmaps &undrawnBitmaps()
{
    static UndrawnBitmaps *instance = new UndrawnBitmaps;
    return *instance;
}

void rememberName(const BitmapImageRep &bitmap, const QString &name)
{
    if (name.isEmpty())
        return;
    const QByteArray fingerprint = UndrawnBitmaps::fingerprint(bitmap.data());
    UndrawnBitmaps &undrawn = undrawnBitmaps();
    std::lock_guard lock(undrawn.mutex);
    undrawn.names.removeIf([&](const auto &entry) { return entry.first == fingerprint; });
    undrawn.names.prepend({fingerprint, name});
    if (undrawn.names.size() > UndrawnBitmaps::keptNames)
        undrawn.names.removeLast();
}

// Once a picture, from the event loop, by the name given or the one its
// file was handed in under. One cut short was told of when its document
// opened.
void tellUndrawable(const BitmapImageRep &bitmap, const QString &given)
{
    const QByteArray &data = bitmap.data();
    if (ImageRepSupport::isCutShort(data))
        return;
    QString name = given;
    {
        UndrawnBitmaps &undrawn = undrawnBitmaps();
        std::lock_guard lock(undrawn.mutex);
        for (const QByteArray &told : std::as_const(undrawn.told))
            if (sameBytes(told, data))
                return;
        undrawn.told.append(data);
        if (name.isEmpty()) {
            const QByteArray fingerprint = UndrawnBitmaps::fingerprint(data);
            for (const auto &[kept, named] : std::as_const(undrawn.names))
                if (kept == fingerprint) {
                    name = named;
                    break;
                }
        }
    }
    if (!QCoreApplication::instance())
        return;
    const QSize pixels = bitmap.pixelSize();
    const bool tooLarge = bitmap.isTooLarge();
    const bool inScans = bitmap.isReadInScans();
    const bool damaged = bitmap.isDamaged();
    QMetaObject::invokeMethod(
        &PictureEvents::shared(),
        [name, pixels, tooLarge, inScans, damaged] {
            const QString subject =
                name.isEmpty()
                    ? TWLocalizedString(StringTable::General, "A picture in this document")
                    : TWLocalizedString(StringTable::General, "The picture “%1”").arg(name);
            const QString message =
                tooLarge ? (inScans ? TWLocalizedString(StringTable::General,
                                                        "%1 has %2 × %3 pixels stored in several "
                                                        "scans (a progressive JPEG), which take "
                                                        "more memory to draw than a picture may "
                                                        "have. It is kept but not shown.")
                                    : TWLocalizedString(StringTable::General,
                                                        "%1 has %2 × %3 pixels, more than a "
                                                        "picture may have to be drawn. It is kept "
                                                        "but not shown."))
                               .arg(subject)
                               .arg(pixels.width())
                               .arg(pixels.height())
                : damaged ? TWLocalizedString(StringTable::General,
                                              "%1 could not be drawn: its data is damaged. It "
                                              "is kept but not shown.")
                                .arg(subject)
                          : TWLocalizedString(StringTable::General,
                                              "%1 could not be drawn: the program ran out of "
                                              "memory drawing it. It is kept but not shown.")
                                .arg(subject);
            Alerts::current().runAlertPanel(
                TWLocalizedString(StringTable::General, "A picture could not be drawn"), message,
                {TWLocalizedString(StringTable::General, "OK")});
        },
        Qt::QueuedConnection);
}

// The renderer is a program of its own, found beside the running program (the
// build tree) or in the installed library folder.
QByteArray rendererPath()
{
    static const QByteArray path = [] {
        const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        const QDir here = QFileInfo(self).absoluteDir();
        for (const QString &candidate :
             {here.filePath(QStringLiteral("thinkweb-page-render")),
              here.filePath(QStringLiteral("../lib/thinkweb/thinkweb-page-render"))}) {
            if (QFileInfo(candidate).isExecutable())
                return QFile::encodeName(QFileInfo(candidate).absoluteFilePath());
        }
        return QByteArray();
    }();
    return path;
}

// Watches the renderer's folder: the interpreter may write files there, and
// neither the per-file cap nor the memory cap bounds how many. The folder is
// measured whenever the system says something in it was made or written
// (inotify), and at least every few milliseconds besides. The renderer is
// ended once it passes half the budget: the other half is room for what it
// writes before this thread gets to look and stop it.
class FolderWatch
{
public:
    FolderWatch(const QByteArray &folder, qint64 handedBytes)
        : m_folder(folder), m_bytes(epsFolderBudgetBytes / 2 + handedBytes),
          m_files(epsFolderBudgetFiles / 2 + 1)
    {
        m_notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_notify >= 0 &&
            inotify_add_watch(m_notify, folder.constData(),
                              IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
            close(m_notify);
            m_notify = -1;
        }
    }
    ~FolderWatch()
    {
        if (m_notify >= 0)
            close(m_notify);
    }
    FolderWatch(const FolderWatch &) = delete;
    FolderWatch &operator=(const FolderWatch &) = delete;

    int notifier() const { return m_notify; }
    bool overBudget() const { return m_over; }

    // Measures the folder; false once it holds more than the budget.
    bool check()
    {
        if (m_notify >= 0) {
            alignas(inotify_event) char events[4096];
            while (read(m_notify, events, sizeof events) > 0) {
            }
        }
        if (m_over)
            return false;
        Use use;
        const int fd = open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            add(fd, use, 0);
        m_over = use.bytes > m_bytes || use.files > m_files;
        return !m_over;
    }

private:
    struct Use
    {
        qint64 files = 0;
        qint64 bytes = 0;
    };

    // Adds what the folder open at `fd` holds (taking the descriptor).
    void add(int fd, Use &use, int depth) const
    {
        DIR *dir = fdopendir(fd);
        if (!dir) {
            close(fd);
            return;
        }
        while (const dirent *entry = readdir(dir)) {
            if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, ".."))
                continue;
            struct stat st{};
            if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone meanwhile
            ++use.files;
            // A sparse file takes less room than it says, a preallocated one more.
            use.bytes += std::max<qint64>(st.st_size, qint64(st.st_blocks) * 512);
            if (use.bytes > m_bytes || use.files > m_files)
                break;
            if (S_ISDIR(st.st_mode) && depth < 8) {
                const int sub = openat(dirfd(dir), entry->d_name,
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0)
                    add(sub, use, depth + 1);
            }
        }
        closedir(dir);
    }

    QByteArray m_folder;
    qint64 m_bytes, m_files;
    int m_notify = -1;
    bool m_over = false;
};

// Between two looks at the folder when the system tells nothing.
constexpr int folderSampleMilliseconds = 5;

// The renderer's time is the processor time it used: a busy machine slows
// a render without failing a picture that would draw on a quiet one. The
// clock on the wall stops only a renderer that uses none for many times
// the limit (one starved of the processor still uses some).
class RenderBudget
{
public:
    RenderBudget(pid_t child, int milliseconds) : m_limit(milliseconds)
    {
        m_wall.start();
        m_hasClock = clock_getcpuclockid(child, &m_clock) == 0;
    }
    // Milliseconds left, or 0 once spent.
    qint64 left()
    {
        if (m_spent != Failure::None)
            return 0;
        const qint64 wall = m_wall.elapsed();
        qint64 used = wall;
        if (timespec t{}; m_hasClock && clock_gettime(m_clock, &t) == 0)
            used = qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
        if (used != m_used) {
            m_used = used;
            m_lastUse = wall;
        }
        if (used >= m_limit)
            m_spent = Failure::TimedOut;
        else if (wall - m_lastUse >= qint64(m_limit) * wallFactor)
            m_spent = Failure::Stalled;
        return m_spent != Failure::None ? 0 : m_limit - used;
    }
    // TimedOut or Stalled once spent, else None.
    Failure spent() const { return m_spent; }

private:
    static constexpr int wallFactor = 20;
    QElapsedTimer m_wall;
    clockid_t m_clock{};
    qint64 m_limit;
    qint64 m_used = 0;
    qint64 m_lastUse = 0; // on the wall clock
    bool m_hasClock = false;
    Failure m_spent = Failure::None;
};

bool readFully(int fd, char *buffer, qint64 size, RenderBudget &budget, FolderWatch &watch)
{
    qint64 done = 0;
    while (done < size) {
        // The program's end stops the renderer within one look.
        if (!watch.check() || ProgramEnd::isRequested())
            return false;
        const qint64 left = budget.left();
        if (left <= 0)
            return false;
        pollfd p[2] = {{fd, POLLIN, 0}, {watch.notifier(), POLLIN, 0}};
        const int ready = poll(p, watch.notifier() >= 0 ? 2 : 1,
                               int(std::min<qint64>(left, folderSampleMilliseconds)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = read(fd, buffer + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return watch.check();
}

// Each render's folder in the temporary folder starts with this.
const QString renderFolderPrefix = QStringLiteral("thinkweb-page-");

// A lock on a render's folder for as long as it is in use; the system lets
// go of it when the program ends, however it ends.
class HeldFolder
{
public:
    explicit HeldFolder(const QString &path)
    {
        if (path.isEmpty())
            return;
        m_fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd >= 0)
            flock(m_fd, LOCK_EX | LOCK_NB);
    }
    ~HeldFolder()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

private:
    int m_fd = -1;
};

// Runs the renderer on `data`: the first page at `pixels` or, with no
// pixels, only the page's size in points, into `page`.
QImage renderPage(Kind kind, const QByteArray &data, QSize pixels, int timeoutMilliseconds,
                  Failure *failure, QSize *page)
{
    const char *what = kind == Kind::PDF ? "PDF" : "EPS";
    Failure failed = Failure::Unreadable;
    const auto fail = [&] {
        if (failure)
            *failure = failed;
        return QImage();
    };
    if (failure)
        *failure = Failure::None;
    const bool sizeOnly = pixels.isEmpty();
    if (page)
        *page = QSize();
    if (data.isEmpty() || (sizeOnly && !page))
        return fail();
    // Nothing new starts once the program ends.
    if (ProgramEnd::isRequested())
        return fail();
    const QByteArray renderer = rendererPath();
    if (renderer.isEmpty()) {
        qWarning("%s picture left out: the renderer thinkweb-page-render is not installed", what);
        return fail();
    }
    // The interpreter may use the temporary folder and nothing else; each
    // render gets an empty one of its own, made readable by this user only.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/") + renderFolderPrefix +
                         QStringLiteral("XXXXXX"));
    // Held while the folder is in use: a later launch's sweep removes only
    // folders whose program has gone without removing them.
    const HeldFolder held(folder.isValid() ? folder.path() : QString());
    QFile file(folder.filePath(kind == Kind::PDF ? QStringLiteral("picture.pdf")
                                                 : QStringLiteral("picture.eps")));
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(data) != data.size() ||
        !file.flush()) {
        qWarning("%s picture could not be handed to the renderer", what);
        return fail();
    }
    file.close();
    const QByteArray place = QFile::encodeName(folder.path());
    const QByteArray path = QFile::encodeName(file.fileName());

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return fail();
    // A spawned program, not a forked copy: the forked copy of a program with
    // threads can block on a lock another thread held at the fork.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, place.constData());
    // The PostScript interpreter refuses pages of a few pixels (a range
    // check at tiny resolutions): those are rendered larger and scaled down after.
    QSize rendered = pixels;
    if (const int shortest = std::min(pixels.width(), pixels.height());
        kind == Kind::EPS && shortest < epsSmallestRenderedSide) {
        const qreal factor = qreal(epsSmallestRenderedSide) / shortest;
        const QSize larger(int(std::ceil(pixels.width() * factor)),
                           int(std::ceil(pixels.height() * factor)));
        if (qint64(larger.width()) * larger.height() <= maxRasterPixels)
            rendered = larger;
    }
    const QByteArray width = QByteArray::number(rendered.width());
    const QByteArray height = QByteArray::number(rendered.height());
    const QByteArray kindName = kind == Kind::PDF ? "pdf" : "eps";
    std::vector<char *> arguments = {const_cast<char *>(renderer.constData()),
                                     const_cast<char *>(kindName.constData()),
                                     const_cast<char *>(path.constData())};
    if (!sizeOnly) {
        arguments.push_back(const_cast<char *>(width.constData()));
        arguments.push_back(const_cast<char *>(height.constData()));
    }
    arguments.push_back(nullptr);
    // Nothing of the program's environment: the interpreters take options
    // from it, and find the temporary folder and home there.
    QList<QByteArray> variables;
    for (const char *name : {"TMPDIR", "TEMP", "TMP", "HOME"})
        variables.append(QByteArray(name) + '=' + place);
    // The renderer ends with the thread that started it, should this
    // program be killed before it can stop it.
    variables.append(QByteArrayLiteral("THINKWEB_RENDER_PARENT=") +
                     QByteArray::number(qint64(getpid())));
    variables.append(QByteArrayLiteral("LC_ALL=C"));
    std::vector<char *> environment;
    for (QByteArray &variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    // Watched from before it starts: nothing it writes goes unseen.
    FolderWatch watch(place, data.size());
    pid_t child = -1;
    const int spawned = posix_spawn(&child, renderer.constData(), &actions, nullptr,
                                    arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        close(fds[0]);
        close(fds[1]);
        qWarning("%s picture could not be handed to the renderer", what);
        return fail();
    }
    close(fds[1]);

    QImage result;
    RenderBudget budget(child, timeoutMilliseconds);
    qint32 header[3] = {0, 0, 0};
    if (readFully(fds[0], reinterpret_cast<char *>(header), sizeof header, budget, watch)) {
        const qint32 width = header[0], height = header[1], stride = header[2];
        if (sizeOnly) {
            if (width > 0 && height > 0 && stride == 0)
                *page = QSize(width, height);
        } else if (width > 0 && height > 0 && stride >= width * 4 &&
                   qint64(stride) * height <= maxRasterPixels * 8) {
            QImage image(width, height,
                         kind == Kind::PDF ? QImage::Format_ARGB32_Premultiplied
                                           : QImage::Format_RGB32);
            if (image.bytesPerLine() == stride &&
                readFully(fds[0], reinterpret_cast<char *>(image.bits()), qint64(stride) * height,
                          budget, watch))
                result = image;
        }
    }
    // Stopped first, at once when it wrote too much, and before its folder goes.
    kill(child, SIGKILL);
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (sizeOnly) {
        if (page->isEmpty())
            qWarning("%s picture could not be read", what);
        return {};
    }
    if (result.isNull() && watch.overBudget()) {
        failed = Failure::FolderFull;
        qWarning("%s picture wrote more temporary files than a picture may; left out", what);
    } else if (result.isNull() && budget.spent() != Failure::None) {
        failed = budget.spent();
        qWarning("%s picture took too long to render; left out", what);
    } else if (result.isNull() && WIFSIGNALED(status) &&
               (WTERMSIG(status) == SIGXFSZ || WTERMSIG(status) == SIGSYS)) {
        // A file of its own grew past the cap, or it tried to make one: as
        // much too much as the folder.
        failed = Failure::FolderFull;
    }
    if (result.isNull()) {
        qWarning("%s picture could not be rendered", what);
        return fail();
    }
    if (result.size() != pixels)
        result = result.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return result.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage renderPDF(const QByteArray &data, QSize pixels, int timeoutMilliseconds, Failure *failure)
{
    if (pixels.isEmpty()) {
        if (failure)
            *failure = Failure::Unreadable;
        return {};
    }
    return renderPage(Kind::PDF, data, pixels, timeoutMilliseconds, failure);
}

QImage renderEPS(const QByteArray &data, QSize pixels, int timeoutMilliseconds, Failure *failure)
{
    if (pixels.isEmpty()) {
        if (failure)
            *failure = Failure::Unreadable;
        return {};
    }
    return renderPage(Kind::EPS, data, pixels, timeoutMilliseconds, failure);
}

namespace {
std::atomic<int> timeLimit{epsTimeoutMilliseconds};
}

int epsTimeLimit()
{
    return timeLimit;
}

void setEPSTimeLimit(int milliseconds)
{
    timeLimit = std::max(1, milliseconds);
}

namespace {

// What the stand-in of a vector device writes goes nowhere.
class Discard : public QIODevice
{
protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 length) override { return length; }
};

// Between two looks at what is ready.
constexpr auto readyPoll = std::chrono::milliseconds(5);

} // namespace

ReadyWaitScope::ReadyWaitScope(ReadyWait wait) : m_wait(std::move(wait)), m_outer(t_waitScope)
{
    t_waitScope = this;
}

ReadyWaitScope::~ReadyWaitScope()
{
    t_waitScope = m_outer;
}

PlaceholderScope::PlaceholderScope()
{
    ++t_placeholders;
}

PlaceholderScope::~PlaceholderScope()
{
    --t_placeholders;
}

bool drawsPlaceholders(const DrawingContext &context)
{
    return context.isDrawingToScreen() || t_placeholders > 0;
}

bool waitsForPictures(const DrawingContext &context)
{
    const Taking how = taking(context);
    return how == Taking::Prepared || how == Taking::Waiting;
}

FromReadyScope::FromReadyScope() : m_standIns(t_standIns)
{
    ++t_fromReady;
}

FromReadyScope::~FromReadyScope()
{
    --t_fromReady;
}

bool FromReadyScope::drewStandIns() const
{
    return t_standIns != m_standIns;
}

int standInsDrawn()
{
    return t_standIns;
}

int picturesWaitedFor()
{
    return s_waitedFor;
}

PreparedScope::PreparedScope()
{
    ++t_prepared;
}

PreparedScope::~PreparedScope()
{
    --t_prepared;
}

bool isNotingPictures()
{
    return t_gathered != nullptr;
}

namespace {
// prepare() calls waiting for their pictures on this thread.
thread_local int t_waiting = 0;
} // namespace

bool isWaitingForPictures()
{
    return t_waiting > 0;
}

bool prepare(const std::function<void()> &ask)
{
    // Nothing drawn off the screen once the program ends: what would be
    // drawn may come from a document already closed.
    if (ProgramEnd::isRequested())
        return false;
    std::vector<Wanted> gathered;
    std::vector<Wanted> *outer = std::exchange(t_gathered, &gathered);
    ask();
    t_gathered = outer;
    // Inside another's gathering: that one makes them ready.
    if (outer) {
        outer->insert(outer->end(), gathered.begin(), gathered.end());
        return true;
    }
    std::vector<Wanted> wanted;
    for (Wanted &w : gathered) {
        const QByteArray &bytes = w.bitmap ? w.bitmap->data() : w.data;
        const bool seen = std::any_of(wanted.begin(), wanted.end(), [&](const Wanted &o) {
            return o.kind == w.kind && o.pixels == w.pixels &&
                   sameBytes(o.bitmap ? o.bitmap->data() : o.data, bytes);
        });
        if (!seen)
            wanted.push_back(std::move(w));
    }
    const int total = int(wanted.size());
    std::vector<bool> done(wanted.size(), false);
    // Where nothing may wait they only start: the drawing takes what is ready.
    const bool wait = mayWait();
    bool waited = false;
    ++t_waiting;
    const struct Leave
    {
        ~Leave() { --t_waiting; }
    } leave;
    for (;;) {
        // The end stops the wait, whichever event loop the wait turned saw it.
        if (ProgramEnd::isRequested())
            return false;
        // Asked again each round: a picture renders at one size at a time,
        // and its next size starts once the last has ended.
        int ready = 0;
        for (size_t i = 0; i < wanted.size(); ++i) {
            if (!done[i]) {
                const Wanted &w = wanted[i];
                QImage image;
                done[i] = w.bitmap ? bitmapDecodes().pixels(*w.bitmap, w.pixels, false, w.name,
                                                            &image) !=
                                         BitmapDecodes::State::Pending
                                   : pageRenders().raster(w.kind, w.data, w.pixels,
                                                          PageRenders::Ask::Start, w.name,
                                                          &image) != PageRenders::State::Pending;
            }
            ready += done[i];
        }
        if (ready == total || !wait)
            return true;
        if (!std::exchange(waited, true))
            noteWait();
        if (t_waitScope && t_waitScope->m_wait && !t_waitScope->m_wait(ready, total))
            return false;
        std::this_thread::sleep_for(readyPoll);
    }
}

namespace {
// The stand-in prepareToDraw draws on and the device it stands in for.
thread_local const QPaintDevice *t_standIn = nullptr;
thread_local const QPaintDevice *t_like = nullptr;

struct StandingIn
{
    const QPaintDevice *standIn, *like;
    StandingIn(const QPaintDevice &s, const QPaintDevice &l)
        : standIn(std::exchange(t_standIn, &s)), like(std::exchange(t_like, &l))
    {}
    ~StandingIn()
    {
        t_standIn = standIn;
        t_like = like;
    }
};
} // namespace

const QPaintDevice &deviceDrawnFor(const QPaintDevice &device)
{
    return &device == t_standIn && t_like ? *t_like : device;
}

bool prepareToDraw(const QPaintDevice &like, const std::function<void(QPainter &)> &draw)
{
    return prepare([&] {
        // A stand-in of the same resolution and kind, so that every picture
        // is asked for at the size the device will draw it, on which nearly
        // nothing is painted: a shadow's layer is as small as the page.
        const QPaintEngine *engine = like.paintEngine();
        const bool vector = engine && engine->type() != QPaintEngine::Raster &&
                            engine->type() != QPaintEngine::OpenGL2 &&
                            engine->type() != QPaintEngine::X11;
        if (vector) {
            Discard sink;
            sink.open(QIODevice::WriteOnly);
            QPdfWriter writer(&sink);
            writer.setResolution(like.logicalDpiX());
            writer.setPageSize(QPageSize(QSizeF(1, 1), QPageSize::Point));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
            QPainter painter(&writer);
            const StandingIn standing(writer, like);
            draw(painter);
            return;
        }
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        if (const auto *same = dynamic_cast<const QImage *>(&like)) {
            image.setDotsPerMeterX(same->dotsPerMeterX());
            image.setDotsPerMeterY(same->dotsPerMeterY());
        } else {
            image.setDotsPerMeterX(qRound(like.logicalDpiX() / 0.0254));
            image.setDotsPerMeterY(qRound(like.logicalDpiY() / 0.0254));
        }
        image.setDevicePixelRatio(like.devicePixelRatioF());
        image.fill(Qt::transparent);
        QPainter painter(&image);
        const StandingIn standing(image, like);
        draw(painter);
    });
}

bool drawWhenReady(QPaintDevice &device, const std::function<void(QPainter &)> &draw)
{
    if (!mayWait()) {
        // Nothing to make ready ahead: each picture is drawn from what is ready.
        const FromReadyScope fromReady;
        QPainter painter(&device);
        draw(painter);
        return true;
    }
    if (!prepareToDraw(device, draw))
        return false;
    const PreparedScope prepared;
    QPainter painter(&device);
    draw(painter);
    return true;
}

QImage pageImage(const QByteArray &data, bool pdf, QSize pixels, const QString &name, bool quiet)
{
    if (pixels.isEmpty() || data.isEmpty())
        return {};
    const Kind kind = pdf ? Kind::PDF : Kind::EPS;
    if (t_gathered) {
        if (!quiet)
            t_gathered->push_back({kind, data, std::nullopt, pixels, name});
        return {};
    }
    QImage raster;
    // An export asks for its pages after making them ready: only what is
    // drawn from what is ready asks without waiting.
    if (t_fromReady > 0) {
        const PageRenders::State state = pageRenders().raster(
            kind, data, pixels, PageRenders::Ask::Start, name, &raster, quiet);
        if (state == PageRenders::State::Pending)
            ++t_standIns;
        return state == PageRenders::State::Ready ? raster : QImage();
    }
    return pageRenders().raster(kind, data, pixels, PageRenders::Ask::Wait, name, &raster,
                                quiet) == PageRenders::State::Ready
               ? raster
               : QImage();
}

std::optional<QImage> pageIfReady(const QByteArray &data, bool pdf, QSize pixels, bool quiet)
{
    if (pixels.isEmpty() || data.isEmpty())
        return QImage();
    QImage raster;
    switch (pageRenders().raster(pdf ? Kind::PDF : Kind::EPS, data, pixels,
                                 PageRenders::Ask::Start, {}, &raster, quiet)) {
    case PageRenders::State::Ready:
        return raster;
    case PageRenders::State::Failed:
        return QImage();
    case PageRenders::State::Pending:
        break;
    }
    return std::nullopt;
}

int pageRendersStarted()
{
    return PageRenders::s_started;
}

void stopAllForEnd()
{
    ProgramEnd::requested.store(true, std::memory_order_relaxed);
    // Each render kills its renderer and removes its folder within one
    // look at it; the bound is for a machine too busy to schedule them.
    if (!pageRenders().waitForThreads(endWaitMilliseconds))
        qWarning("A picture's renderer did not stop with the program");
}

void sweepStaleRenderFolders()
{
    const QDir temporary(QDir::tempPath());
    const QStringList names = temporary.entryList({renderFolderPrefix + QStringLiteral("*")},
                                                  QDir::Dirs | QDir::NoSymLinks | QDir::Hidden);
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QString &name : names) {
        const QString path = temporary.filePath(name);
        const QFileInfo info(path);
        // Another program's folder, or one just made and not yet held.
        if (info.ownerId() != getuid() || info.lastModified().toUTC() > old)
            continue;
        const int fd = open(QFile::encodeName(path).constData(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // Held: a render of a running program still uses it.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            QDir(path).removeRecursively();
        close(fd);
    }
}

bool waitForRenders(int milliseconds)
{
    return pageRenders().waitForThreads(milliseconds) &&
           bitmapDecodes().waitForThreads(milliseconds);
}

bool drawRepresentation(const DrawingContext &context, const ImageRepresentation &rep,
                        const Rect &rect, const QString &name)
{
    if (!(rect.size.width > 0) || !(rect.size.height > 0))
        return false;
    if (const auto *bitmap = std::get_if<BitmapImageRep>(&rep))
        return drawBitmap(context, *bitmap, rect, name);
    if (const auto *pdf = std::get_if<PDFImageRep>(&rep))
        return drawPage(context, pdf->PDFRepresentation(), Kind::PDF, rect, name);
    if (const auto *eps = std::get_if<EPSImageRep>(&rep)) {
        // Without a bounding box the interpreter would draw a whole paper page.
        if (!(eps->size().width > 0) || !(eps->size().height > 0))
            return false;
        return drawPage(context, eps->EPSRepresentation(), Kind::EPS, rect, name);
    }
    return false;
}

bool drawImage(const DrawingContext &context, const Image &image, const Rect &rect,
               const QString &name)
{
    for (const ImageRepresentation &rep : image.representations())
        if (drawRepresentation(context, rep, rect, name))
            return true;
    if (!(rect.size.width > 0) || !(rect.size.height > 0))
        return false;
    for (const ImageRepresentation &rep : image.representations())
        if (const auto *bitmap = std::get_if<BitmapImageRep>(&rep)) {
            tellUndrawable(*bitmap, name);
            break;
        }
    return false;
}

namespace {
std::atomic<bool> unreadTold{false};
} // namespace

void drawUnread(const DrawingContext &context, const Rect &rect)
{
    drawPlaceholder(context, {}, rect);
    if (unreadTold.exchange(true) || !QCoreApplication::instance())
        return;
    QMetaObject::invokeMethod(
        &PictureEvents::shared(),
        [] {
            Alerts::current().runAlertPanel(
                TWLocalizedString(StringTable::General, "A picture could not be drawn"),
                TWLocalizedString(StringTable::General,
                                  "Some pictures in this document could not be read: the "
                                  "program is short of memory. They are kept, and shown once "
                                  "memory is free."),
                {TWLocalizedString(StringTable::General, "OK")});
        },
        Qt::QueuedConnection);
}

bool isReadyToDraw(const Image &image, Size points, qreal pixelsPerPoint)
{
    const QSize pixels = rasterSize(pixelsPerPoint, points);
    const auto page = [&pixels](Kind kind, const QByteArray &data) {
        QImage raster;
        return pixels.isEmpty() ||
               pageRenders().raster(kind, data, pixels, PageRenders::Ask::Start, {}, &raster) !=
                   PageRenders::State::Pending;
    };
    for (const ImageRepresentation &rep : image.representations()) {
        if (const auto *bitmap = std::get_if<BitmapImageRep>(&rep)) {
            if (bitmap->isTooLarge())
                return true;
            const QSize size = decodedSize(bitmap->pixelSize(), pixels);
            QImage decoded;
            return bitmapDecodes().pixels(*bitmap, size, false, {}, &decoded) !=
                   BitmapDecodes::State::Pending;
        }
        if (const auto *pdf = std::get_if<PDFImageRep>(&rep))
            return page(Kind::PDF, pdf->PDFRepresentation());
        if (const auto *eps = std::get_if<EPSImageRep>(&rep))
            return !(eps->size().width > 0) || !(eps->size().height > 0) ||
                   page(Kind::EPS, eps->EPSRepresentation());
    }
    return true;
}

void tellIfTooLarge(const Image &image, const QString &name)
{
    nameChosenFile(image, name);
    for (const ImageRepresentation &rep : image.representations())
        if (const auto *bitmap = std::get_if<BitmapImageRep>(&rep))
            if (bitmap->isTooLarge())
                tellUndrawable(*bitmap, name);
}

bool isDrawable(const Image &image)
{
    for (const ImageRepresentation &rep : image.representations()) {
        if (std::holds_alternative<BitmapImageRep>(rep))
            return true;
        if (const auto *eps = std::get_if<EPSImageRep>(&rep))
            return eps->size().width > 0 && eps->size().height > 0;
        if (const auto *pdf = std::get_if<PDFImageRep>(&rep))
            return pdf->size().width > 0 && pdf->size().height > 0 &&
                   pageRenders().opens(pdf->PDFRepresentation());
    }
    return false;
}

void nameChosenFile(const Image &image, const QString &name)
{
    if (name.isEmpty())
        return;
    for (const ImageRepresentation &rep : image.representations()) {
        if (const auto *bitmap = std::get_if<BitmapImageRep>(&rep))
            rememberName(*bitmap, name);
        else if (const auto *pdf = std::get_if<PDFImageRep>(&rep))
            pageRenders().nameFile(pdf->PDFRepresentation(), name);
        else if (const auto *eps = std::get_if<EPSImageRep>(&rep))
            pageRenders().nameFile(eps->EPSRepresentation(), name);
    }
}

qint64 cachedBytes()
{
    return cache().bytes();
}

void clearCache()
{
    unreadTold = false;
    cache().clear();
    pageRenders().clear();
    UndrawnBitmaps &undrawn = undrawnBitmaps();
    std::lock_guard lock(undrawn.mutex);
    undrawn.told.clear();
    undrawn.names.clear();
}

} // namespace PictureDrawing

PictureEvents &PictureEvents::shared()
{
    static PictureEvents *events = [] {
        auto *e = new PictureEvents;
        if (QCoreApplication *app = QCoreApplication::instance())
            e->moveToThread(app->thread());
        return e;
    }();
    return *events;
}
