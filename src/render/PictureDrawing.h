#pragma once

#include "platform/Geometry.h"
#include "support/Image.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <functional>
#include <optional>

class DrawingContext;
class QPainter;
class QPaintDevice;

// Draws pictures of every kind a document holds. Bitmaps are drawn from
// their pixels; PDF and EPS pages are rasterised at the device's resolution
// and kept in a cache, so redrawing at the same size costs nothing.
//
// A page can take long, never finish or need more memory than the program
// has: pages are rendered in a process of their own, held to memory,
// processor and time limits. On the screen a page not yet rasterised is drawn
// as a placeholder while it renders on a thread, and views repaint when
// PictureEvents says it is ready. Printing, exports and the clipboard make
// their pages ready ahead, off the window (prepare below), and draw from them.
// A picture that fails is remembered at every size and the user is told once.
namespace PictureDrawing {

// A page (PostScript or PDF) that has not finished after this long is given up.
constexpr int epsTimeoutMilliseconds = 10000;
// The limit pictures drawn in maps get (tests and fuzzing shorten it).
int epsTimeLimit();
void setEPSTimeLimit(int milliseconds);

// Draws the picture stretched into `rect` (source over, fully opaque) from
// its first representation that can be drawn; a page description is clipped
// to the rectangle. False, with nothing drawn, when no representation
// decodes: the caller draws what it draws for a picture that is missing. A
// picture that cannot be drawn is told to the user once, by `name` when
// given (a page once it has failed to render).
// Bitmaps are decoded at the size they are drawn and kept only in the cache
// below. On the screen one that takes more than a moment to decode is drawn
// as a placeholder while it decodes on a thread, as a page is rendered.
bool drawImage(const DrawingContext &context, const Image &image, const Rect &rect,
               const QString &name = {});
bool drawRepresentation(const DrawingContext &context, const ImageRepresentation &rep,
                        const Rect &rect, const QString &name = {});

// Draws what stands in for a picture whose bytes could not be read (memory
// was short), and tells the user once; it is read again when next drawn.
void drawUnread(const DrawingContext &context, const Rect &rect);

// Whether the picture drawn at `points` on a device of `pixelsPerPoint` is
// drawn without waiting. When not, a bitmap starts decoding (a page
// rendering) where no window waits, and PictureEvents says when it is ready: for what draws pictures
// off the screen (a tile, a preview) to show on it.
bool isReadyToDraw(const Image &image, Size points, qreal pixelsPerPoint);

// Whether a picture new to a document can be shown: a bitmap, a PDF whose
// first page the renderer reads (within the renderer's limits), an EPS that
// declares its bounding box. A bitmap whose pixels turn out damaged, or a
// page that does not render, is told of when it is drawn.
bool isDrawable(const Image &image);

// Remembers that the picture was taken from the file `name` the user chose:
// whatever is told of it later names the file.
void nameChosenFile(const Image &image, const QString &name);

// Tells the user now, naming the file, of a bitmap too large to be drawn
// (once: drawing it later says nothing more), and names the picture by the
// file as nameChosenFile does. Every way a picture file is handed in calls it.
void tellIfTooLarge(const Image &image, const QString &name);

// TimedOut: the renderer used its processor time; Stalled: it used none
// for many times that on the clock.
enum class Failure { None, TimedOut, Stalled, Unreadable, FolderFull };

// What the renderer may write into its folder, beside the picture handed
// to it: past either, the render is ended as for a timeout.
constexpr qint64 epsFolderBudgetBytes = 64LL * 1024 * 1024;
constexpr qint64 epsFolderBudgetFiles = 256;
// PostScript pages are rendered with sides of at least this many pixels.
constexpr int epsSmallestRenderedSide = 32;

// The first page stretched to `pixels`, on a transparent background for PDF
// and a white one for EPS; a null image when the bytes do not render.
// The page is rendered by a child process that is stopped after
// `timeoutMilliseconds` of its processor time, in an empty temporary folder
// of its own (removed after), with its memory capped; the kernel ends it
// when it tries to create a file (FolderFull). The folder is watched
// besides: a render that writes more than the folder budget is ended.
// PostScript pages of a few pixels are rendered larger and scaled.
QImage renderPDF(const QByteArray &data, QSize pixels,
                 int timeoutMilliseconds = epsTimeoutMilliseconds, Failure *failure = nullptr);
QImage renderEPS(const QByteArray &data, QSize pixels,
                 int timeoutMilliseconds = epsTimeoutMilliseconds, Failure *failure = nullptr);

// Drawing anywhere but the screen (exports, printing, the clipboard) draws
// from pictures made ready ahead, so that the thread that asked, the
// window's, never waits for a page while it draws. prepare() runs `ask` once
// noting, instead of drawing, each picture it draws and at what size
// (drawImage, drawRepresentation and pageImage within it draw nothing); then
// renders and decodes those not yet ready at once, up to the pools' bounds,
// and waits for them as the innermost ReadyWaitScope says.
// The window's thread waits only there: without a ReadyWaitScope, or under a
// FromReadyScope, prepare() starts what is not ready and returns at once,
// and drawing takes what is ready (see FromReadyScope). False when the wait
// was stopped: nothing of the drawing should be written then. A picture that
// failed is never rendered again in the session, at any size.
bool prepare(const std::function<void()> &ask);
// Whether this thread is inside prepare()'s noting run, where pictures draw
// nothing: what is drawn then must not be kept.
bool isNotingPictures();
// prepare() on a stand-in for `like` that keeps nothing: `draw` paints as it
// would on `like`, from a painter just begun.
bool prepareToDraw(const QPaintDevice &like, const std::function<void(QPainter &)> &draw);
// The device a drawing on `device` is for: within prepareToDraw's noting
// run, the one its stand-in stands in for, whose size decides the sizes some
// pictures are asked at (a shadow's layer); else `device` itself.
const QPaintDevice &deviceDrawnFor(const QPaintDevice &device);
// prepareToDraw, then `draw` on `device` in a PreparedScope: false, with
// nothing drawn, when stopped. Where the window's thread may not wait it
// draws at once from what is ready.
bool drawWhenReady(QPaintDevice &device, const std::function<void(QPainter &)> &draw);

// While one lives, nothing drawn off the screen on this thread waits for a
// picture, whatever wait scope is outside it: a picture is drawn from what
// is ready (its page or pixels at another size, else a placeholder), and one
// not made at any size starts where no window waits. drawWhenReady on the
// window's thread draws so without a ReadyWaitScope too. For what is kept
// rather than waited for: a saved preview, a theme's preview.
class FromReadyScope
{
public:
    FromReadyScope();
    ~FromReadyScope();
    FromReadyScope(const FromReadyScope &) = delete;
    FromReadyScope &operator=(const FromReadyScope &) = delete;
    // Whether a picture drawn meanwhile on this thread was not ready: what
    // was drawn is not final and is worth drawing again later.
    bool drewStandIns() const;

private:
    int m_standIns;
};

// How many pictures drawings on this thread have drawn as stand-ins because
// they were not ready (FromReadyScope): what such a drawing made is not kept.
int standInsDrawn();

// How many times the window's thread has held still for a picture to render
// or decode (a wait with progress included): what tests count.
int picturesWaitedFor();

// While one lives, drawing off the screen on this thread takes a page it has
// at another size rather than wait for one not foreseen; a page not rendered
// at all is still waited for.
class PreparedScope
{
public:
    PreparedScope();
    ~PreparedScope();
    PreparedScope(const PreparedScope &) = delete;
    PreparedScope &operator=(const PreparedScope &) = delete;
};

// While one lives, drawing off the screen on this thread draws a picture not
// ready as the screen does: a placeholder, the picture made ready where no
// window waits and PictureEvents saying when. For what is drawn off the
// screen to be shown at once (a preview) and drawn again then.
class PlaceholderScope
{
public:
    PlaceholderScope();
    ~PlaceholderScope();
    PlaceholderScope(const PlaceholderScope &) = delete;
    PlaceholderScope &operator=(const PlaceholderScope &) = delete;
};
// Whether a picture not ready is drawn as a placeholder in `context`.
bool drawsPlaceholders(const DrawingContext &context);
// Whether a drawing in `context` on this thread waits for a picture not
// ready (made ready ahead, where a wait shows progress, or off the window's
// thread), rather than drawing a stand-in as the screen does.
bool waitsForPictures(const DrawingContext &context);

// How the window's thread waits while pictures are made ready: called every
// few milliseconds with how many of `total` are ready, it turns the event
// loop as the caller allows and shows progress; false stops the wait.
using ReadyWait = std::function<bool(int ready, int total)>;
class ReadyWaitScope
{
public:
    explicit ReadyWaitScope(ReadyWait wait);
    ~ReadyWaitScope();
    ReadyWaitScope(const ReadyWaitScope &) = delete;
    ReadyWaitScope &operator=(const ReadyWaitScope &) = delete;

private:
    friend bool prepare(const std::function<void()> &ask);
    ReadyWait m_wait;
    ReadyWaitScope *m_outer;
};

// The first page of the PDF (`pdf`) or EPS at `pixels` from the renders the
// drawing shares: remembered at each size, a failure remembered and told
// once. Waits for it, unless inside prepare(): what waits on the window's
// thread makes its pages ready first. Under a FromReadyScope a page not
// ready is a null image and starts rendering. A quiet one (a thumbnail)
// tells no one of a failure.
QImage pageImage(const QByteArray &data, bool pdf, QSize pixels, const QString &name = {},
                 bool quiet = false);
// Without waiting: the page when rendered, a null image when it failed,
// nothing while it renders (started where no window waits; PictureEvents
// says when it is ready).
std::optional<QImage> pageIfReady(const QByteArray &data, bool pdf, QSize pixels,
                                  bool quiet = false);

// How many renders of pages have started in the session: what tests count.
int pageRendersStarted();

// Waits until no page is rendering and no bitmap decoding on a thread;
// false when one still is after `milliseconds`. Without a time, until they
// have all ended, which their own limits bound: a busy machine stretches
// them on the wall clock.
bool waitForRenders(int milliseconds = -1);

// Whether this thread is inside prepare(), waiting for pictures.
bool isWaitingForPictures();

// The program ends: every wait for pictures stops (prepare() returns false
// from then on), renderers are killed and their folders removed before
// this returns; nothing renders again. Bitmap decodes finish on their own.
void stopAllForEnd();
// The longest stopAllForEnd waits for the renders to stop.
constexpr int endWaitMilliseconds = 10000;
// Removes render folders a program killed before it could left behind in
// the temporary folder (none a running program still uses).
void sweepStaleRenderFolders();

// Forgets rasterised pages and bitmaps, failed pictures (and that the user
// was told) and the names of chosen files.
void clearCache();
// What the cache keeps of every picture drawn, in bytes.
qint64 cachedBytes();
constexpr qint64 cacheBudgetBytes = 128LL * 1024 * 1024;
// A page is never rasterised larger than this; zooming further scales it.
constexpr qint64 maxRasterPixels = 4096LL * 4096LL;

} // namespace PictureDrawing

// Lives on the main thread and tells views what happened to pictures drawn
// as placeholders.
class PictureEvents : public QObject
{
    Q_OBJECT
public:
    static PictureEvents &shared();

signals:
    // Pictures that were drawn as placeholders have rendered, or failed:
    // what shows them should repaint.
    void picturesReady();

private:
    PictureEvents() = default;
};
