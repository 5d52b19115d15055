#include "mapdrawing/TWCPrintImageView.h"

#include "mapdrawing/TWPrintSetup.h"
#include "render/DrawingContext.h"
#include "render/PictureDrawing.h"

#include <QCoreApplication>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace {

// Rounds to the nearest whole page, clamped from 0 to 10000. A page of zero or less, or a ratio
// that is not finite, gives 0; an area 1836 points high over pages 612 high gives 3.
int wholePages(float length, float page)
{
    if (!(page > 0) || !std::isfinite(length / page))
        return 0;
    return int(std::clamp(std::round(double(length) / page), 0.0, 10000.0));
}

// Looks the text up in the "TWCPrintImageView" context, so the prepare step's message is
// translated under this class's name.
QString tr(const char *text)
{
    return QCoreApplication::translate("TWCPrintImageView", text);
}

} // namespace

TWCPrintImageView::TWCPrintImageView(Size pageSize) : m_pageSize(pageSize) {}

Rect TWCPrintImageView::toDown(const Rect &r) const
{
    // Flips y within the area: with an area 800 high, a rectangle at y 100 and 200 high lands at y
    // 500 in y-down coordinates.
    return Rect(r.x(), m_frameSize.height - r.y() - r.height(), r.width(), r.height());
}

Rect TWCPrintImageView::pictureRect() const
{
    float w = m_pictureSize.width, h = m_pictureSize.height;
    // An empty, negative or non-finite picture size places nothing, and draw() then skips the
    // picture.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return {};
    const float W = m_frameSize.width, H = m_frameSize.height;
    // Larger than the area: scaled down, proportions kept.
    const float shrink = std::min({1.0f, W / w, H / h});
    if (shrink < 1) {
        w *= shrink;
        h *= shrink;
    }
    // Row 0 is the top, hence y = H - h in y-up coordinates. An area 600 by 400 and a picture 900
    // by 300 shrink by min(1, 0.667, 1.333) to 600 by 200; Center (4) gives column 1 and row 1, so
    // x 0 and y 100.
    const int column = int(m_alignment) % 3, row = int(m_alignment) / 3;
    const float x = column == 0 ? 0 : column == 1 ? (W - w) / 2 : W - w;
    const float y = row == 0 ? H - h : row == 1 ? (H - h) / 2 : 0;
    return {x, y, w, h};
}

QList<QLineF> TWCPrintImageView::gridLines() const
{
    const float pw = m_pageSize.width, ph = m_pageSize.height;
    if (!(pw >= 100) || !(ph >= 100))
        return {};
    // Lines run only between pages and span the rounded page counts, which may reach past or stop
    // short of the area itself.
    const int columns = pagesWide(), rows = pagesHigh();
    QList<QLineF> lines;
    for (int i = 1; i < columns; ++i)
        lines.append(QLineF(i * pw, 0, i * pw, rows * ph));
    for (int j = 1; j < rows; ++j)
        lines.append(QLineF(0, j * ph, columns * pw, j * ph));
    return lines;
}

int TWCPrintImageView::pagesWide() const
{
    return wholePages(m_frameSize.width, m_pageSize.width);
}

int TWCPrintImageView::pagesHigh() const
{
    return wholePages(m_frameSize.height, m_pageSize.height);
}

Rect TWCPrintImageView::rectForPage(int page) const
{
    const int wide = pagesWide();
    int column = 0, row = 0;
    // Pages count from 1, left to right then upward; page 1, and anything below 2, gives the first
    // page. With 3 pages wide, page 5 gives column 1, row 1.
    if (page >= 2 && wide > 0) {
        column = (page - 1) % wide;
        row = (page - 1) / wide;
    }
    return {column * m_pageSize.width, row * m_pageSize.height, m_pageSize.width,
            m_pageSize.height};
}

void TWCPrintImageView::draw(const DrawingContext &context, bool creatingPreview) const
{
    QPainter &p = context.painter();
    const QRectF area(0, 0, m_frameSize.width, m_frameSize.height);
    // Only the preview gets a white ground; printing leaves the paper as it is.
    if (creatingPreview)
        p.fillRect(area, Qt::white);
    const Rect picture = pictureRect();
    if (!picture.isEmpty()) {
        const Rect target = toDown(picture);
        // A drawer, when set, takes the place of the stored picture in preview and print alike.
        if (m_drawer)
            m_drawer(context, target);
        else if (m_picture)
            PictureDrawing::drawImage(context, *m_picture, target);
    }
    if (!creatingPreview)
        return;
    QPainterPath border;
    border.addRect(area);
    p.strokePath(border, DrawingContext::pen(Qt::black, StrokeStyle::withWidth(borderWidth())));
    QPainterPath grid;
    for (const QLineF &line : gridLines()) {
        // Grid lines are y-up, so each end is flipped into the painter's y-down coordinates.
        grid.moveTo(line.x1(), m_frameSize.height - line.y1());
        grid.lineTo(line.x2(), m_frameSize.height - line.y2());
    }
    if (grid.isEmpty())
        return;
    StrokeStyle dashed = StrokeStyle::withWidth(borderWidth());
    // Dashes of 7 and gaps of 3 border widths.
    dashed.dash = StrokeStyle::dashInWidths({7, 3}, borderWidth());
    p.strokePath(grid, DrawingContext::pen(Qt::black, dashed));
}

QImage TWCPrintImageView::previewImage(qreal pixelsPerPoint) const
{
    const double pixels =
        double(m_frameSize.width) * m_frameSize.height * pixelsPerPoint * pixelsPerPoint;
    // Nothing is made for an empty area, a scale of zero or less, or 64 million pixels or more. An
    // area of 1224 by 1584 points at 2 pixels a point is about 7.8 million pixels, so it is drawn.
    if (m_frameSize.width <= 0 || m_frameSize.height <= 0 || !(pixelsPerPoint > 0) ||
        !(pixels < 64.0e6))
        return {};
    QImage image = DrawingContext::makeImage(m_frameSize, pixelsPerPoint, Qt::white);
    QPainter painter(&image);
    {
        // Shown at once: a picture not ready is a placeholder until
        // PictureEvents says, and the sheet draws the preview again then.
        const PictureDrawing::PlaceholderScope placeholders;
        DrawingContext context(painter, pixelsPerPoint);
        draw(context, true);
    }
    painter.end();
    return image;
}

TWPrintJob::Pages TWCPrintImageView::printPages(const QPageLayout &layout) const
{
    // Shared by both callbacks, so the copy lives as long as the job holds either of them.
    auto view = std::make_shared<const TWCPrintImageView>(*this);
    // The job's sheet has the paper and orientation of the layout with no margins, in points;
    // placement on it comes from the print origin instead.
    const QPageLayout sheet(layout.pageSize(), layout.orientation(), QMarginsF(),
                            QPageLayout::Point);
    TWPrintJob::Pages pages;
    pages.prepare = [view, sheet](QPageLayout &chosen, int &count, QString *error) {
        // Counted from the copy, so an area of zero pages fails the job with a message.
        count = view->numberOfPages();
        if (count < 1) {
            if (error)
                *error = tr("There are no pages to print.");
            return false;
        }
        chosen = sheet;
        return true;
    };
    pages.drawPage = [view, sheet](QPainter &painter, int page) {
        // The page's part of the area, its lower-left corner on the origin.
        const float paperHeight = TWPrintSetup::paperSize(sheet).height;
        const Rect r = view->toDown(view->rectForPage(page));
        DrawingContext context(painter, false);
        QPainter &p = context.painter();
        // Puts the page's lower-left corner at the print origin, measured up from the paper's
        // bottom; the clip then keeps the rest of the area off this page.
        p.translate(view->m_printOrigin.x, paperHeight - view->m_printOrigin.y - r.height());
        p.setClipRect(QRectF(0, 0, r.width(), r.height()), Qt::IntersectClip);
        // Shifts the area so the page's part sits inside the clip. With pages 500 by 700 over an
        // area 1000 by 700, page 2 lies at x 500 and moves left by 500.
        p.translate(-r.x(), -r.y());
        view->draw(context, false);
        return true;
    };
    return pages;
}


