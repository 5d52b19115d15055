/*
 * The print layer of a document window. It follows the maps document's update notifications to
 * relay out its controller's canvas, and it builds the callbacks a print job runs page by page.
 * Every path reaches the document and the map through m_controller, so without a controller or
 * document the view draws nothing and counts zero pages. m_currentPage is set by rectForPage() and
 * by the drawPage callback before drawing, and the border's page field reads it back through
 * fieldValues(). m_printDate holds one date for a whole job: prepare sets it and done clears it,
 * so every page shows the same time.
 */
#include "mapdrawing/TWPrintView.h"

#include "mapdrawing/TWMap_Drawing.h"
#include "mapdrawing/TWPrintCanvasController.h"
#include "mapdrawing/TWPrintDocument.h"
#include "mapdrawing/TWPrintSetup.h"
#include "model/TWMap.h"
#include "model/TWMapsDoc.h"
#include "platform/NotificationQueue.h"
#include "render/DrawingContext.h"

#include <QPainter>
#include <QPointer>
#include <cmath>

TWPrintView::TWPrintView(TWPrintCanvasController *controller, QWidget *parent)
    : QWidget(parent), m_controller(controller)
{
    // Subscribes from the constructor. If mapsDocument() cannot be reached through the controller
    // at this point, no observer is added and followsUpdateNotifications() reports false.
    setFollowsUpdateNotifications(true);
}

TWPrintView::~TWPrintView() = default;

TWMapsDoc *TWPrintView::mapsDocument() const
{
    return m_controller && m_controller->document() ? m_controller->document()->mapsDocument()
                                                    : nullptr;
}

TWMap *TWPrintView::map() const
{
    return m_controller && m_controller->document() ? m_controller->document()->currentMap()
                                                    : nullptr;
}

// --- window side ---

void TWPrintView::setFollowsUpdateNotifications(bool follow)
{
    // The token list is emptied first, so switching off, or on again, starts from no tokens;
    // followsUpdateNotifications() reads this list.
    m_observers.clear();
    TWMapsDoc *doc = mapsDocument();
    if (!follow || !doc)
        return;
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_observers.push_back(center.observe(TWMap::PrintCanvasControllerNeedsUpdateNowNotification,
                                         doc,
                                         [this](const Notification &) { updatePrintCanvas(); }));
    // A changed print setup changes the printable page; maps post about themselves.
    m_observers.push_back(
        center.observe(TWMap::ValueChangeNotification, nullptr, [this](const Notification &n) {
            // This observer accepts any sender, so it filters here. Only a change of the current
            // map's own print setup key counts; other maps and other keys are ignored.
            TWMap *m = map();
            if (!m || n.sender != static_cast<const void *>(m) ||
                n.userInfo.value(TWMap::KeyKey).toString() != QLatin1String("printSetupDictionary"))
                return;
            // The printable page is recomputed before updatePrintCanvas() so that the relayout
            // uses the new setup.
            m_controller->calculatePrintablePageSize();
            updatePrintCanvas();
        }));
    m_observers.push_back(center.observe(
        TWMap::PrintCanvasControllerNeedsUpdateWhenIdleNotification, doc,
        [this](const Notification &) {
            TWMapsDoc *d = mapsDocument();
            // Inside the document's update batch nothing is queued here.
            if (!d || TWPrintCanvasController::batchHolds(d))
                return;
            // Many edits in a row lay out the pages once, when the loop is idle.
            NotificationQueue::defaultQueue().enqueue(
                TWMap::PrintCanvasControllerNeedsUpdateNowNotification, d->shared_from_this(), {},
                NotificationQueue::CoalesceOnName, NotificationQueue::PostWhenIdle);
        }));
}

void TWPrintView::updatePrintCanvas(bool resizeToCanvas)
{
    if (!m_controller)
        return;
    // When deferUpdate() takes the call, it keeps the closure for later and this call returns. The
    // QPointer makes the closure do nothing if the view is gone by then; otherwise it replays the
    // same argument.
    if (TWPrintCanvasController::deferUpdate(mapsDocument(), this,
                                             [view = QPointer(this), resizeToCanvas] {
                                                 if (view)
                                                     view->updatePrintCanvas(resizeToCanvas);
                                             }))
        return;
    m_controller->updateCanvasSizeForMap(map());
    const Rect r = m_controller->printCanvasRect();
    // Each side is capped at a million before rounding up, so a huge canvas cannot overflow the
    // int cast. A width of 1224.3, for example, gives 1225.
    if (resizeToCanvas)
        resize(int(std::ceil(std::min(r.width(), 1.0e6f))),
               int(std::ceil(std::min(r.height(), 1.0e6f))));
    emit printCanvasRectChanged(r.toQt());
    if (TWMapsDoc *doc = mapsDocument())
        NotificationCenter::defaultCenter().post(TWPrintCanvasController::DidUpdateNotification,
                                                 doc);
}

bool TWPrintView::showsPageFrames() const
{
    TWMapsDoc *doc = mapsDocument();
    return doc && doc->showPageFrames();
}

void TWPrintView::setShowsPageFrames(bool show)
{
    if (TWMapsDoc *doc = mapsDocument())
        doc->setShowPageFrames(show);
}

void TWPrintView::paintEvent(QPaintEvent *)
{
    // The layers above paint the map; this one only carries the pages.
}

// --- pagination ---

int TWPrintView::numberOfPages() const
{
    return m_controller ? m_controller->numberOfPages() : 0;
}

void TWPrintView::getPagesWide(int &wide, int &high) const
{
    wide = m_controller ? m_controller->pagesWide() : 0;
    high = m_controller ? m_controller->pagesHigh() : 0;
}

Rect TWPrintView::rectForPage(int page)
{
    // Recording the page here is what lets the border's "%page%" field show it.
    m_currentPage = page;
    return m_controller ? m_controller->rectForPage(page) : Rect();
}

Point TWPrintView::locationOfPrintRect(Rect) const
{
    if (!m_controller || !m_controller->document())
        return {};
    // With the imageable area at (18, 36), a left margin of 36 and a bottom margin of 18, every
    // page is placed at (54, 54).
    const Rect imageable = TWPrintSetup::imageableBounds(m_controller->document()->printInfo());
    TWMap *m = map();
    const OrderedDictionary setup = m ? m->printSetupDictionary() : OrderedDictionary();
    return {imageable.x() + TWPrintSetup::floatValue(setup, TWPrintSetup::LeftMargin),
            imageable.y() + TWPrintSetup::floatValue(setup, TWPrintSetup::BottomMargin)};
}

TWPrintPageBorder::FieldValues TWPrintView::fieldValues() const
{
    TWPrintPageBorder::FieldValues values;
    if (m_controller && m_controller->document())
        values.fileName = m_controller->document()->fileName();
    values.page = m_currentPage;
    values.pageCount = numberOfPages();
    if (TWMap *m = map())
        values.title = m->mapName();
    values.date = m_printDate.isValid() ? m_printDate : QDateTime::currentDateTime();
    return values;
}

std::optional<AttributedString>
TWPrintView::stringPreparedForPrinting(const std::optional<AttributedString> &text) const
{
    if (!text)
        return std::nullopt;
    return TWPrintPageBorder::stringPreparedForPrinting(*text, fieldValues());
}

void TWPrintView::drawPageBorderWithSize(const DrawingContext &context, Size paperSize) const
{
    TWMap *m = map();
    if (!m_controller || !m)
        return;
    // The border frames the controller's printable page size at the print location, not the
    // rectangle of the page itself.
    const Rect page(locationOfPrintRect(), m_controller->printablePageSize());
    TWPrintPageBorder::drawPageBorder(context, m->printSetupDictionary(), page, paperSize,
                                      fieldValues());
}

// --- printing ---

void TWPrintView::drawPage(QPainter &painter, TWMap &map, Size paper, const PrintOptions &options)
{
    // Uses the page set by the print callback; calling rectForPage() records that page again.
    const Rect r = rectForPage(m_currentPage);
    const Point location = locationOfPrintRect(r);
    // The document's scale amount is a percentage, and it falls back to 100, a scale of 1, without
    // a document.
    const float s =
        (m_controller->document() ? m_controller->document()->scaleAmount() : 100) / 100;
    {
        DrawingContext context(painter, false);
        QPainter &p = context.painter();
        // The page's part of the map, its lower-left corner on the location.
        p.translate(location.x, paper.height - location.y - r.height());
        p.setClipRect(QRectF(0, 0, r.width(), r.height()), Qt::IntersectClip);
        // After clipping to the page, shifting by the page rect's origin brings that part of the
        // map into the clip.
        p.translate(-r.x(), -r.y());
        // A zero, negative or non-finite scale draws no map, but the border is still drawn.
        if (std::isfinite(s) && s > 0) {
            p.scale(s, s);
            // The rect is divided back into unscaled map units, because the painter's scale
            // multiplies it again.
            TWMapDrawing::drawMapInRect(context, map,
                                        Rect(r.x() / s, r.y() / s, r.width() / s, r.height() / s),
                                        {.view = nullptr,
                                         .drawBackground = true,
                                         .drawSelection = false,
                                         .drawLinkLines = true,
                                         .backgroundOffScreen = options.printBackground});
        }
    }
    DrawingContext context(painter, false);
    // The border works in whole-sheet coordinates, so it is drawn through its own context after
    // the map's translated and clipped block.
    drawPageBorderWithSize(context, paper);
}

TWPrintJob::Pages TWPrintView::printPages(const PrintOptions &options)
{
    // The callbacks may run after the view is gone, so each one goes through a QPointer and fails
    // or does nothing in that case.
    QPointer<TWPrintView> self(this);
    TWPrintJob::Pages pages;
    pages.prepare = [self, options](QPageLayout &sheet, int &count, QString *error) {
        auto fail = [error](const QString &reason) {
            if (error)
                *error = reason;
            return false;
        };
        if (!self || !self->m_controller || !self->m_controller->document() || !self->map())
            return fail(tr("There is no map to print."));
        // A zero count means the controller has not laid out the pages yet, which fails the job
        // before any drawing.
        count = self->numberOfPages();
        if (count < 1)
            return fail(tr("The pages of the map have not been laid out."));
        // The device prints the whole sheet; the margins are placed by hand.
        const QPageLayout layout = self->m_controller->document()->printInfo();
        sheet = QPageLayout(layout.pageSize(), layout.orientation(), QMarginsF(),
                            QPageLayout::Point);
        // Fixed once per job, so every page's date field shows the same time.
        self->m_printDate = options.date.isValid() ? options.date : QDateTime::currentDateTime();
        return true;
    };
    pages.drawPage = [self, options](QPainter &painter, int page) {
        TWMap *m = self ? self->map() : nullptr;
        // A missing view also gives no map, so self is not dereferenced once it is gone.
        if (!m || !self->m_controller->document())
            return false;
        // Set before drawPage(), which reads it back through rectForPage() and fieldValues().
        self->m_currentPage = page;
        const QPageLayout layout = self->m_controller->document()->printInfo();
        // Rebuilt for each page with no margins, as in prepare, so the paper size matches the
        // sheet handed to the device.
        const QPageLayout sheet(layout.pageSize(), layout.orientation(), QMarginsF(),
                                QPageLayout::Point);
        self->drawPage(painter, *m, TWPrintSetup::paperSize(sheet), options);
        return true;
    };
    pages.done = [self] {
        // Clearing the date lets later border drawing show the current time again.
        if (self)
            self->m_printDate = QDateTime();
    };
    return pages;
}


