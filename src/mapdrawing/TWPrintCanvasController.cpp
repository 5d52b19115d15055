/*
 * Works out how a map sits on printed pages. The page size is the page layout's imageable area
 * minus the setup's margins, the page counts across and down come from the scaled drawing extent,
 * and the canvas rectangle is either whole pages when page frames show or the visible area grown
 * to the extent. updateCanvasSizeForMap shifts the map so its edges land on the first page, then
 * sets the page counts and the map's canvas size in unscaled points. ExtentHold lets nested
 * callers reuse one measured extent, and UpdateBatch queues deferred updates per document, one per
 * owner, running them when the outermost batch for that document ends.
 */
#include "mapdrawing/TWPrintCanvasController.h"

#include "graphics/TWFlexiBranch.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "mapdrawing/TWPrintDocument.h"
#include "mapdrawing/TWPrintSetup.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"
#include "render/TWTextLayout.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

// --- the document's defaults ---

TWMap *TWPrintDocument::currentMap() const
{
    // No document means no current map, and every default below falls back.
    TWMapsDoc *doc = mapsDocument();
    return doc ? doc->currentMap().get() : nullptr;
}

QString TWPrintDocument::fileName() const
{
    TWMapsDoc *doc = mapsDocument();
    return doc && doc->filename() ? *doc->filename() : QString();
}

QPageLayout TWPrintDocument::printInfo() const
{
    TWMap *map = currentMap();
    // Without a map the layout is built from an empty setup dictionary.
    return TWPrintSetup::pageLayout(map ? map->printSetupDictionary() : OrderedDictionary());
}

float TWPrintDocument::scaleAmount() const
{
    TWMap *map = currentMap();
    // Scale amounts are percents; 100 is actual size.
    return map ? map->scaleAmount() : 100.0f;
}

// --- the arithmetic ---

namespace {

// Rejects NaN, infinities, zero and negatives, so divisions by the value stay finite.
bool usable(double v)
{
    return std::isfinite(v) && v > 0;
}

// The flexi labels a measurement of the map's extent is about to lay out,
// in the order of the tree.
void pendingLabels(TWMapBranch &root, std::vector<TWTextLayout::Request> &requests)
{
    std::vector<TWMapBranch *> stack{&root};
    while (!stack.empty()) {
        TWMapBranch &branch = *stack.back();
        stack.pop_back();
        TWGraphic *g = branch.mainGraphic().get();
        // Known drawing bounds measure nothing: most graphics stop here.
        if (g && !g->drawingBoundsValid())
            if (auto *flexi = dynamic_cast<TWFlexiBranch *>(g))
                if (std::optional<TWFlexiBranch::LabelMeasurement> label =
                        flexi->pendingLabelMeasurement())
                    requests.push_back(
                        {std::move(label->text), label->width,
                         Size(TWTextLayout::containerMaximum, TWFlexiBranch::LabelContainerHeight),
                         label->padding});
        const auto &children = branch.children();
        // Children are pushed last to first, so the first child is popped next and requests come
        // out in tree order without recursion.
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            stack.push_back(it->get());
    }
}

} // namespace

Size TWPrintCanvasController::printablePageSize(const QPageLayout &layout,
                                                const OrderedDictionary &setup)
{
    using namespace TWPrintSetup;
    // The margins come from the map's print setup, inside the printer's imageable area.
    const Rect imageable = imageableBounds(layout);
    float width =
        imageable.width() - floatValue(setup, LeftMargin) - floatValue(setup, RightMargin);
    float height =
        imageable.height() - floatValue(setup, TopMargin) - floatValue(setup, BottomMargin);
    // The negated test also catches NaN; e.g. a 200-point wide imageable area with 100-point left
    // and right margins leaves 0, so the width becomes 400.
    if (!(width > 10))
        width = 400;
    if (!(height > 10))
        height = 600;
    return {width, height};
}

int TWPrintCanvasController::pagesForExtent(double extent, double pageLength)
{
    // A non-finite, zero or negative extent, or an unusable page length, still counts as one page.
    if (!std::isfinite(extent) || !usable(pageLength) || extent <= 0)
        return 1;
    const double pages = extent / pageLength;
    // Also catches an infinite quotient from a tiny page length.
    if (!(pages < maximumPages))
        return maximumPages;
    // A ceiling by hand: extent 1000 over pages of 400 gives 2.5, so 3 pages; exactly 800 gives 2.
    const double whole = std::trunc(pages);
    const int count = int(whole) + (pages > whole ? 1 : 0);
    return std::max(count, 1);
}

double TWPrintCanvasController::offsetForEdge(double edge, double pageLength, bool pageFrames)
{
    if (!std::isfinite(edge) || !usable(pageLength))
        return 0;
    // Sums of float coordinates leave an edge a hair's breadth from where it
    // was put. Moving the map for that would be an edit nobody made, and one
    // that can repeat for ever as the hair comes back.
    const double hair = 1.0 / 64;
    // An edge within 1/64 point above zero counts as zero, so no move is made.
    if (edge < 0 && edge > -hair)
        return 0;
    // Without frames only a negative edge moves, by exactly its distance: edge -30 gives +30.
    if (!pageFrames)
        return edge < 0 ? -edge : 0;
    // Whole pages so that the edge lands on the first page: an edge exactly
    // on a page boundary starts that page, so it moves too.
    if (edge < 0)
        return std::ceil(-edge / pageLength) * pageLength;
    // With pages of 400, edge 850 gives -800, leaving the edge at 50, and edge exactly 400 gives
    // -400; for negative edges, -30 and -400 both give +400.
    if (edge >= pageLength)
        return -std::floor(edge / pageLength) * pageLength;
    return 0;
}

double TWPrintCanvasController::moveWithinRange(double move, double low, double high)
{
    // Past the model's range a graphic's place is replaced, so its position
    // would be lost; a drawing too large for the range keeps its far edge
    // inside. Whole points, so that the next update finds nothing to move.
    const double limit = TWGraphic::MaximumCoordinate;
    // A rightward move is cut so the far edge stays within the limit; a drawing already past it
    // gets 0 rather than a move back.
    if (move > 0)
        return std::min(move, std::max(0.0, std::floor(limit - high)));
    // The mirror case: the near edge may not pass below the negative limit.
    if (move < 0)
        return std::max(move, std::min(0.0, std::ceil(-limit - low)));
    return 0;
}

Rect TWPrintCanvasController::rectForPage(int page, int pagesWide, Size pageSize)
{
    int column = 0, row = 0;
    // Pages count from 1 across, then down; page 1, or anything below 2, is the top-left page.
    // With 3 pages wide, page 5 is column 1, row 1.
    if (page >= 2 && pagesWide > 0) {
        column = (page - 1) % pagesWide;
        row = (page - 1) / pagesWide;
    }
    return {column * pageSize.width, row * pageSize.height, pageSize.width, pageSize.height};
}

std::unique_ptr<TWTextLayout::Prefetch> TWPrintCanvasController::measureLabelsAhead(TWMap *map)
{
    // An empty map has nothing to measure.
    if (!map || !map->root())
        return nullptr;
    std::vector<TWTextLayout::Request> requests;
    pendingLabels(*map->root(), requests);
    if (requests.size() < LabelsWorthMeasuringAhead)
        return nullptr;
    return std::make_unique<TWTextLayout::Prefetch>(std::move(requests));
}

// --- the controller ---

TWPrintCanvasController::TWPrintCanvasController(TWPrintDocument *document) : m_document(document)
{
    // Computed at construction so rectForPage and the canvas rectangle have a page size before any
    // update.
    calculatePrintablePageSize();
}

void TWPrintCanvasController::calculatePrintablePageSize()
{
    // Without a document a default layout and an empty setup are used, and any side of 10 points
    // or less falls back to 400×600.
    TWMap *map = m_document ? m_document->currentMap() : nullptr;
    const QPageLayout layout = m_document ? m_document->printInfo() : QPageLayout();
    m_printablePageSize =
        printablePageSize(layout, map ? map->printSetupDictionary() : OrderedDictionary());
}

Rect TWPrintCanvasController::rectForPage(int page) const
{
    return rectForPage(page, m_pagesWide, m_printablePageSize);
}

float TWPrintCanvasController::scale() const
{
    // Percent to factor: 150 gives 1.5; an unusable amount gives 1.
    const float s = (m_document ? m_document->scaleAmount() : 100.0f) * 0.01f;
    return usable(s) ? s : 1.0f;
}

void TWPrintCanvasController::updateCanvasSizeForMap(TWMap *map)
{
    if (!map)
        return;
    // The extent is measured once more only where the drawing moved.
    std::optional<Rect> unmoved;
    // A label typed past the map's edge would slide the whole map at every
    // keystroke: the map moves once editing has ended.
    const TWTextArea *editing = m_document ? m_document->editingTextArea() : nullptr;
    // The map is only left untrimmed while a text area of this same map is being edited.
    m_trimWaitsForEditing = editing && editing->map() == map;
    if (!m_trimWaitsForEditing)
        removeUnusedAreaFromMap(map, unmoved);
    // When trimming found nothing to move, it handed back the extent it measured; after a move, or
    // while editing, the extent is measured afresh.
    const Rect r = unmoved ? *unmoved : map->getBoundingDrawingRectForAllGraphics();
    // Recorded for any open ExtentHold, so printCanvasRectForMap can reuse it without measuring
    // again.
    keepExtent(map, r);
    const double s = scale();
    // The far edge in scaled points: at scale 1.5, x 10 and width 500 give 765, so 2 pages of 400
    // wide.
    const double extentX = s * r.x() + s * r.width();
    const double extentY = s * r.y() + s * r.height();
    m_pagesWide = pagesForExtent(extentX, m_printablePageSize.width);
    m_pagesHigh = pagesForExtent(extentY, m_printablePageSize.height);
    const Rect c = printCanvasRectForMap(map, r);
    // The canvas is in scaled points and is divided back by the scale to give the map's own size.
    map->setCanvasSize(Size(float(c.width() / s), float(c.height() / s)));
}

Rect TWPrintCanvasController::printCanvasRect() const
{
    return printCanvasRectForMap(m_document ? m_document->currentMap() : nullptr);
}

Rect TWPrintCanvasController::printCanvasRectForMap(TWMap *map) const
{
    // Whole pages need no extent.
    TWMapsDoc *doc = map ? map->document() : nullptr;
    // A map without its own document uses the controller's document.
    if (!doc && m_document)
        doc = m_document->mapsDocument();
    const bool frames = doc && doc->showPageFrames();
    // With page frames the size comes from page counts, so an empty rectangle is passed and no
    // extent is measured.
    return printCanvasRectForMap(map, map && !frames ? extentOf(map) : Rect());
}

TWPrintCanvasController::ExtentHold::ExtentHold(TWPrintCanvasController &controller)
    : m_controller(controller)
{
    // Holds nest; the kept extent survives until the outermost hold ends.
    ++m_controller.m_holds;
}

TWPrintCanvasController::ExtentHold::~ExtentHold()
{
    // Only the last hold clears the kept map and extent, so the next extentOf measures again.
    if (--m_controller.m_holds == 0) {
        m_controller.m_heldMap = nullptr;
        m_controller.m_heldExtent.reset();
    }
}

namespace {
// depth counts nested UpdateBatch objects for one document; ending is set while queued updates run
// so deferUpdate queues no more; pending pairs each owner key with its update.
struct Batch
{
    const TWMapsDoc *doc = nullptr;
    int depth = 0;
    bool ending = false;
    std::vector<std::pair<const void *, std::function<void()>>> pending;
};

// A list: a layout run at a batch's end may open another document's.
std::list<Batch> &batches()
{
    // A std::list keeps a Batch's address valid while an update run at a batch's end adds another
    // document's batch.
    static std::list<Batch> open;
    return open;
}

Batch *batchFor(const TWMapsDoc *doc)
{
    for (Batch &b : batches())
        if (b.doc == doc)
            return &b;
    return nullptr;
}
} // namespace

TWPrintCanvasController::UpdateBatch::UpdateBatch(const TWMapsDoc *doc) : m_doc(doc)
{
    // A null document opens no batch, and the destructor then does nothing.
    if (!m_doc)
        return;
    Batch *b = batchFor(m_doc);
    if (!b) {
        b = &batches().emplace_back();
        b->doc = m_doc;
    }
    // Nested batches for the same document share one entry.
    ++b->depth;
}

TWPrintCanvasController::UpdateBatch::~UpdateBatch()
{
    Batch *b = m_doc ? batchFor(m_doc) : nullptr;
    if (!b || --b->depth > 0)
        return;
    // The batch stays in the list while its updates run, and ending makes deferUpdate return false
    // meanwhile.
    b->ending = true;
    const auto pending = std::move(b->pending);
    for (const auto &[owner, update] : pending)
        update();
    // Removal goes by document, not through b.
    batches().remove_if([this](const Batch &x) { return x.doc == m_doc; });
}

bool TWPrintCanvasController::deferUpdate(const TWMapsDoc *doc, const void *owner,
                                          std::function<void()> update)
{
    Batch *b = doc ? batchFor(doc) : nullptr;
    // False means nothing was queued: no batch is open for the document, or it is already running
    // its updates.
    if (!b || b->ending)
        return false;
    // One update per owner: a repeat request for the same owner keeps the first queued function
    // and still reports true.
    for (const auto &[o, f] : b->pending)
        if (o == owner)
            return true;
    b->pending.emplace_back(owner, std::move(update));
    return true;
}

bool TWPrintCanvasController::batchHolds(const TWMapsDoc *doc)
{
    return doc && batchFor(doc);
}

Rect TWPrintCanvasController::extentOf(TWMap *map) const
{
    // The held extent is reused only for the map it was measured for.
    if (m_heldExtent && m_heldMap == map)
        return *m_heldExtent;
    const Rect extent = map->getBoundingDrawingRectForAllGraphics();
    // keepExtent records this only while a hold is open.
    keepExtent(map, extent);
    return extent;
}

void TWPrintCanvasController::keepExtent(TWMap *map, const Rect &extent) const
{
    // With no hold nothing is kept, so each call measures afresh.
    if (m_holds <= 0)
        return;
    m_heldMap = map;
    m_heldExtent = extent;
}

Rect TWPrintCanvasController::printCanvasRectForMap(TWMap *map, const Rect &extent) const
{
    TWMapsDoc *doc = map ? map->document() : nullptr;
    if (!doc && m_document)
        doc = m_document->mapsDocument();
    // With frames the canvas is the page grid, whatever the extent.
    if (doc && doc->showPageFrames())
        return {0, 0, m_pagesWide * m_printablePageSize.width,
                m_pagesHigh * m_printablePageSize.height};
    const Size visible = m_document ? m_document->visibleAreaSize() : Size();
    float width = visible.width, height = visible.height;
    if (map) {
        const float s = scale();
        const Rect &g = extent;
        // The canvas grows to reach the scaled far edge: visible width 800, scale 2, x 100, width
        // 500 gives 1200.
        width = std::max(width, s * (g.x() + g.width()));
        height = std::max(height, s * (g.y() + g.height()));
    }
    return {0, 0, width, height};
}

Point TWPrintCanvasController::removeUnusedAreaFromMap(TWMap *map)
{
    std::optional<Rect> extent;
    return removeUnusedAreaFromMap(map, extent);
}

Point TWPrintCanvasController::removeUnusedAreaFromMap(TWMap *map, std::optional<Rect> &extent)
{
    // The extent is handed back only when nothing moved; after a move the caller must measure
    // again.
    extent.reset();
    if (!map || !map->root() || !map->root()->mainGraphic())
        return {};
    // Percent to factor, as in scale() but read from the map itself.
    const double s = map->scaleAmount() / 100.0;
    if (!usable(s))
        return {};
    const Rect r = map->getBoundingDrawingRectForAllGraphics();
    const bool frames = map->document() && map->document()->showPageFrames();
    // Edges are taken in scaled page space, then divided back to map points: at scale 2 with pages
    // of 400 and frames, x -20 is edge -40, the offset 400, so the map moves 200 points.
    const Point offset(
        float(moveWithinRange(offsetForEdge(s * r.x(), m_printablePageSize.width, frames) / s,
                              r.x(), r.maxX())),
        float(moveWithinRange(offsetForEdge(s * r.y(), m_printablePageSize.height, frames) / s,
                              r.y(), r.maxY())));
    // No move, or a move that came out non-finite, leaves the map alone and returns the measured
    // extent.
    if (offset == Point(0, 0) || !std::isfinite(offset.x) || !std::isfinite(offset.y)) {
        extent = r;
        return {};
    }
    // Inside an open step the move belongs to the change that left the map
    // there, and the step keeps that change's name.
    const UndoManager *undo = map->undoManager();
    map->root()->mainGraphic()->publicMoveBy(offset, !(undo && undo->stepIsOpen()));
    if (const TWTextArea *editing = m_document ? m_document->editingTextArea() : nullptr) {
        const TWMapBranch *branch = editing->branch();
        // Cached editing rectangles are shifted by the same offset so they stay over the moved
        // text.
        if (branch && branch->map() == map)
            m_document->moveCachedEditingRects(offset);
    }
    // Only the document's current map is reported as moved on the canvas.
    if (m_document && m_document->currentMap() == map)
        m_document->currentMapMovedOnCanvas(offset);
    return offset;
}

bool TWPrintCanvasController::fitMapOnSinglePage(TWMap *map)
{
    if (!map || !map->root() || !map->root()->mainGraphic())
        return false;
    const Rect r = map->getBoundingDrawingRectForAllGraphics();
    const Size p = m_printablePageSize;
    // E.g. a 400×600 page and an 800×300 map give min(0.5, 2), so 0.5.
    const double fit = std::min(p.width / double(r.width()), p.height / double(r.height()));
    if (r.isEmpty() || !usable(fit))
        return false;
    // A little short of the page, so rounding never spills onto a second
    // one; the map keeps whole percents, and no less than one.
    const double f = std::clamp(fit * 99, 1.0, 10000.0) / 100;
    // The page is p/f map points wide and the map is moved so its box sits centred in it: page
    // 400, f 0.495, x 10 and width 800 give about -5.96.
    const Point offset(
        float(moveWithinRange((p.width / f - r.width()) * 0.5 - r.x(), r.x(), r.maxX())),
        float(moveWithinRange((p.height / f - r.height()) * 0.5 - r.y(), r.y(), r.maxY())));
    if (offset != Point(0, 0) && std::isfinite(offset.x) && std::isfinite(offset.y))
        map->root()->mainGraphic()->publicMoveBy(offset, true);
    map->setScaleAmount(float(f * 100));
    return true;
}

void TWPrintCanvasController::scaleToFitMapOnSinglePage(TWMap *map)
{
    if (!map)
        return;
    TWMapsDoc *doc = map->document();
    // Updates deferred during the fit run when this batch ends on return, after the notification
    // has been posted.
    const UpdateBatch batch(doc);
    fitMapOnSinglePage(map);
    if (doc)
        NotificationCenter::defaultCenter().post(
            TWMap::PrintCanvasControllerNeedsUpdateNowNotification, doc);
}

void TWPrintDocument::scaleToFitMapOnSinglePage()
{
    TWMap *map = currentMap();
    // Without the document's own controller, a temporary one supplies the page size for this
    // single fit.
    TWPrintCanvasController own(this);
    TWPrintCanvasController *controller = printCanvasController() ? printCanvasController() : &own;
    controller->calculatePrintablePageSize();
    controller->scaleToFitMapOnSinglePage(map);
}
