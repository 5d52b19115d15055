/*
 * Draws the rows of a list model as a grid of preview pictures with titles, sized to the viewport
 * of the scroll area it is placed in. setModel connects model and selection signals to
 * updateFrame, which refits the widget's size, and to updateChoosers, which greys dependent
 * controls. Each paintEvent works out the columns and rows from the current width and rebuilds
 * m_locationCache, the hit rectangle of each item in row order. Clicks, rubber-band drags, tool
 * tips, right clicks and scrollToSelection all hit-test that cache, so they see the last drawing.
 * The selection model holds the selection: mouse and key handling build a set of rows and write it
 * back through setSelectedRows, and the delegate gets ok on a double click or Return and supplies
 * the context menu.
 */
#include "interface/TWImageGrid.h"

#include "interface/OAStringDrawing.h"
#include "support/BezierPath.h"
#include "support/Font.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFontMetricsF>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleHints>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace {

// Fills the whole grid behind the cells; darkGrayColor outlines the widget when m_drawMainBorder
// is set.
const QColor backgroundColor = QColor::fromRgbF(0.5, 0.5, 0.5);
const QColor darkGrayColor = QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3);

// The selection highlight uses this at alpha 0.35 for its fill and 0.6 for its outline.
QColor lightGray(qreal alpha)
{
    return QColor::fromRgbF(2.0 / 3, 2.0 / 3, 2.0 / 3, alpha);
}

// Turns the model's image-role value into a QImage; any other type, or an icon without sizes,
// gives a null image, which paintEvent skips.
QImage previewImage(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QImage:
        return value.value<QImage>();
    case QMetaType::QPixmap:
        return value.value<QPixmap>().toImage();
    case QMetaType::QIcon: {
        const QIcon icon = value.value<QIcon>();
        const QList<QSize> sizes = icon.availableSizes();
        if (sizes.isEmpty())
            return QImage();
        // Takes the icon's largest size by area; for sizes 16x16, 32x32 and 64x48 the areas are
        // 256, 1024 and 3072, so 64x48 is drawn.
        return icon
            .pixmap(*std::max_element(
                sizes.begin(), sizes.end(),
                [](QSize a, QSize b) { return a.width() * a.height() < b.width() * b.height(); }))
            .toImage();
    }
    default:
        return QImage();
    }
}

} // namespace

// StrongFocus lets arrow keys, Return and Select All reach keyPressEvent; a preview-updated
// notification from any sender refits the frame.
TWImageGrid::TWImageGrid(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    m_previewToken = NotificationCenter::defaultCenter().observe(
        MapPreviewDidUpdateNotification, nullptr, [this](const Notification &) { updateFrame(); });
}

TWImageGrid::~TWImageGrid()
{
    for (const QMetaObject::Connection &c : std::as_const(m_modelConnections))
        disconnect(c);
}

// The old viewport's filter is removed before the pointers change. Resizing is turned off because
// the grid sets its own size through setFrameSize, and the filter on the new viewport refits the
// grid whenever the viewport is resized.
void TWImageGrid::setScrollView(QScrollArea *scrollView)
{
    if (m_viewport)
        m_viewport->removeEventFilter(this);
    m_scrollView = scrollView;
    m_viewport = scrollView ? scrollView->viewport() : nullptr;
    if (!scrollView)
        return;
    scrollView->setWidgetResizable(false);
    scrollView->setWidget(this);
    // The grid takes the keyboard and scrolls to what it chooses: its scroll
    // area is no stop of its own for Tab.
    scrollView->setFocusPolicy(Qt::NoFocus);
    m_viewport->installEventFilter(this);
    updateFrame();
}

// Connections to the previous model and selection are dropped first, so their signals no longer
// reach the grid; a null model or selection just leaves that side unconnected.
void TWImageGrid::setModel(QAbstractItemModel *model, QItemSelectionModel *selection)
{
    for (const QMetaObject::Connection &c : std::as_const(m_modelConnections))
        disconnect(c);
    m_modelConnections.clear();
    m_model = model;
    m_selection = selection;
    if (selection)
        m_modelConnections << connect(selection, &QItemSelectionModel::selectionChanged, this,
                                      &TWImageGrid::updateFrame)
                           << connect(selection, &QItemSelectionModel::selectionChanged, this,
                                      &TWImageGrid::updateChoosers)
                           << connect(selection, &QItemSelectionModel::modelChanged, this,
                                      &TWImageGrid::updateChoosers);
    if (model) {
        // The arranged objects are read at every drawing; any change refits.
        m_modelConnections
            << connect(model, &QAbstractItemModel::rowsInserted, this, &TWImageGrid::updateFrame)
            << connect(model, &QAbstractItemModel::rowsRemoved, this, &TWImageGrid::updateFrame)
            << connect(model, &QAbstractItemModel::modelReset, this, &TWImageGrid::updateFrame)
            << connect(model, &QAbstractItemModel::layoutChanged, this, &TWImageGrid::updateFrame)
            << connect(model, &QAbstractItemModel::dataChanged, this,
                       qOverload<>(&QWidget::update));
        // A reset or removal takes the selection with it without a word.
        m_modelConnections << connect(model, &QAbstractItemModel::modelReset, this,
                                      &TWImageGrid::updateChoosers)
                           << connect(model, &QAbstractItemModel::rowsRemoved, this,
                                      &TWImageGrid::updateChoosers);
    }
    updateFrame();
    updateChoosers();
}

// Held through QPointer, so updateChoosers skips a control that has since been destroyed.
void TWImageGrid::enableWhileChosen(QWidget *control)
{
    m_choosers.append(control);
    updateChoosers();
}

void TWImageGrid::updateChoosers()
{
    const bool chosen = !selectedRows().isEmpty();
    for (const QPointer<QWidget> &control : std::as_const(m_choosers))
        if (control)
            control->setEnabled(chosen);
}

// Goes through setProperty so the Q_PROPERTY setters store the values; they are compared as float
// because the fields are float.
void TWImageGrid::setPreviewSize(QSizeF size)
{
    if (float(size.width()) == m_previewWidth && float(size.height()) == m_previewHeight)
        return;
    setProperty("previewWidth", float(size.width()));
    setProperty("previewHeight", float(size.height()));
    updateFrame();
}

// Without a scroll area the grid keeps its own size, grown to the minimum. With one, it takes the
// viewport's size, grown by adjustedFrameSize. The visible rectangle is taken before the resize
// (-pos() is the viewport's origin in grid coordinates), and its centre is then scrolled back into
// view so the same content stays in sight.
void TWImageGrid::updateFrame()
{
    ++m_frameUpdateCount;
    if (!m_scrollView || !m_viewport) {
        setFrameSize(size());
        update();
        return;
    }
    const QWidget *viewport = m_viewport;
    const QRect visible(-pos(), viewport->size());
    setFrameSize(viewport->size());
    update();
    m_scrollView->ensureVisible(visible.center().x(), visible.center().y(), visible.width() / 2,
                                visible.height() / 2);
}

// Uses m_imagesHigh from the last computeGrid, which is why paintEvent queues a refit when the row
// count changes. With the defaults and titles, a row pitch is 3*15+100+22 = 167, so 3 rows need
// 501 pixels; the width is at least 100+2*15 = 130.
QSizeF TWImageGrid::adjustedFrameSize(QSizeF size) const
{
    const float rowPitch = m_drawTitle ? 3 * m_border + m_previewHeight + m_titleMargin
                                       : 2 * m_border + m_previewHeight;
    return QSizeF(std::max(float(size.width()), m_previewWidth + 2 * m_border),
                  std::max(float(size.height()), float(m_imagesHigh) * rowPitch));
}

void TWImageGrid::setFrameSize(QSizeF size)
{
    const QSizeF adjusted = adjustedFrameSize(size);
    // Rounded up so the cells whose height needs a fraction of a pixel still fit inside the frame.
    resize(int(std::ceil(adjusted.width())), int(std::ceil(adjusted.height())));
}

int TWImageGrid::itemCount() const
{
    return m_model ? m_model->rowCount() : 0;
}

// Columns are the cells of width preview+2*border that fit, at least 1. Rows are rounded up and
// are at least 1 even when empty. For a width of 400 and a cell of 130 there are 3 columns, and 7
// items make 3 rows.
void TWImageGrid::computeGrid()
{
    const int cell = int(m_previewWidth + 2 * m_border);
    const int count = itemCount();
    m_imagesWide = cell > 0 ? std::max(1, int(float(width()) / float(cell))) : 1;
    m_imagesHigh = std::max(1, (count + m_imagesWide - 1) / m_imagesWide);
}

// The width left over spreads as n+1 equal gaps, where n is the columns actually filled. Width 400
// with 3 filled columns of 130: the gap is (400-390)/4 = 2.5, so column 0 starts at 17.5 and
// column 1 at 5+15+130 = 150. Each row below the first also moves down by the title band.
Rect TWImageGrid::frameForImageAt(int column, int row) const
{
    const float b = m_border, w = m_previewWidth, h = m_previewHeight;
    const float cell = w + 2 * b;
    const float n = float(std::min(itemCount(), m_imagesWide));
    const float x = (float(width()) - n * cell) / (n + 1) * float(column + 1) + b + cell * column;
    float y = (2 * b + h) * row + b;
    if (m_drawTitle)
        y += row * (b + m_titleMargin);
    return Rect(x, y, w, h);
}

// The preview grown by the border on every side and by the title band below, so a click on the
// title or the margin hits the item.
Rect TWImageGrid::hitRectForImageAt(int column, int row) const
{
    const Rect preview = frameForImageAt(column, row);
    const float b = m_border;
    return Rect(preview.x() - b + 1.5f, preview.y() - b, m_previewWidth + 2 * b,
                m_previewHeight + 2 * b + (m_drawTitle ? m_titleMargin : 0.0f));
}

// Finds the role whose roleNames() entry equals the key's UTF-8 bytes. A model that does not name
// "name" or "previewImage" falls back to the display or decoration role.
int TWImageGrid::roleFor(const QString &key, int fallback) const
{
    if (!m_model)
        return fallback;
    const QHash<int, QByteArray> names = m_model->roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value() == key.toUtf8())
            return it.key();
    }
    return fallback;
}

// Row -1, the miss from itemAt, and rows past the model's end give an invalid QVariant, so callers
// need not check first.
QVariant TWImageGrid::valueFor(int row, const QString &key, int fallback) const
{
    if (!m_model || row < 0 || row >= itemCount())
        return QVariant();
    return m_model->data(m_model->index(row, 0), roleFor(key, fallback));
}

bool TWImageGrid::isRowSelected(int row) const
{
    // Only column 0 is tested, the column setSelectedRows selects.
    return m_selection && m_model && m_selection->isSelected(m_model->index(row, 0));
}

// Rows appear once even when several columns of a row are selected, and they come back in
// ascending order.
QList<int> TWImageGrid::selectedRows() const
{
    QList<int> rows;
    if (!m_selection)
        return rows;
    for (const QModelIndex &index : m_selection->selectedIndexes()) {
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Out-of-range rows are dropped. ClearAndSelect replaces the whole selection, and the resulting
// selectionChanged refits the frame and updates the choosers.
void TWImageGrid::setSelectedRows(const QSet<int> &rows)
{
    if (!m_selection || !m_model)
        return;
    QItemSelection selection;
    for (int row : rows) {
        if (row >= 0 && row < itemCount()) {
            const QModelIndex index = m_model->index(row, 0);
            selection.select(index, index);
        }
    }
    m_selection->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TWImageGrid::selectAll()
{
    // A grid that allows one item never holds more.
    if (!m_allowMultipleSelection && itemCount() > 1)
        return;
    // In single-selection mode a lone item is still selected; an empty grid ends up with an empty
    // selection.
    QSet<int> all;
    for (int row = 0; row < itemCount(); ++row)
        all.insert(row);
    setSelectedRows(all);
    update();
}

// Joins the hit rectangles of the selected items and scrolls that union's centre into view with
// half its size as the margin, so all of it shows when it fits. Nothing happens before a first
// drawing.
void TWImageGrid::scrollToSelection()
{
    std::optional<Rect> area;
    for (int row : selectedRows()) {
        if (row >= m_locationCache.size())
            continue; // not drawn yet
        area = area ? area->united(m_locationCache[row]) : m_locationCache[row];
    }
    if (!area || !m_scrollView)
        return;
    const QRectF r = area->toQt();
    m_scrollView->ensureVisible(int(r.center().x()), int(r.center().y()), int(r.width() / 2),
                                int(r.height() / 2));
}

int TWImageGrid::itemAt(QPointF point) const
{
    const Point p = Point::fromQt(point);
    // Bounded by the model's count as well, so a cache from before rows were removed is not read
    // past the current items.
    const int count = std::min<int>(itemCount(), int(m_locationCache.size()));
    for (int i = 0; i < count; ++i) {
        if (m_locationCache[i].contains(p))
            return i;
    }
    return -1;
}

// itemAt's -1 gives an invalid name, so a miss yields no tip.
std::optional<QString> TWImageGrid::toolTipAt(QPointF point) const
{
    const int item = itemAt(point);
    const QVariant name = valueFor(item, m_nameKey, Qt::DisplayRole);
    if (item < 0 || !name.isValid())
        return std::nullopt;
    return name.toString();
}

bool TWImageGrid::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        // The cache is indexed only when a tip exists, which means itemAt found an item. The
        // item's rectangle makes the tip disappear when the pointer leaves it.
        if (const std::optional<QString> tip = toolTipAt(help->pos()))
            QToolTip::showText(help->globalPos(), *tip, this,
                               m_locationCache[itemAt(help->pos())].toQt().toAlignedRect());
        else
            QToolTip::hideText();
        // Consumed in both branches, so QWidget's own toolTip property is never shown.
        return true;
    }
    return QWidget::event(event);
}

bool TWImageGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Compared without touching the scroll area, which may be part-way through its destructor.
    if (watched == m_viewport && event->type() == QEvent::Resize)
        updateFrame();
    return QWidget::eventFilter(watched, event);
}

void TWImageGrid::changeEvent(QEvent *event)
{
    // Refits when the window becomes active, in case the viewport changed while it was inactive.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        updateFrame();
    QWidget::changeEvent(event);
}

Font TWImageGrid::fittedTitleFont(const Font &font, const QString &title, float width)
{
    // A name a little wider than its preview is drawn smaller rather than cut
    // short; only one far too long for that is shortened.
    constexpr double SmallestShare = 0.6;
    Font fitted = font;
    for (double size = font.pointSize(); size >= font.pointSize() * SmallestShare; size -= 0.5) {
        fitted = font.withSize(size);
        if (QFontMetricsF(fitted.toQFont()).horizontalAdvance(title) <= width)
            break;
    }
    return fitted;
}

void TWImageGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Rebuilt in item order, so m_locationCache[i] is the hit rectangle of row i; items past count
    // get no entry.
    m_locationCache.clear();
    painter.fillRect(event->rect(), backgroundColor);
    if (m_drawMainBorder) {
        painter.setPen(QPen(darkGrayColor, 1.0));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    const int previousRows = m_imagesHigh;
    // The layout follows the current width; the row count before it is kept to detect a change for
    // the refit below.
    computeGrid();

    const int count = itemCount();
    const float w = m_previewWidth, h = m_previewHeight;
    const Font titleFont = OAExtensions::defaultFont().withSize(m_titleHeight);
    for (int row = 0; row < m_imagesHigh; ++row) {
        for (int column = 0; column < m_imagesWide; ++column) {
            const int index = m_imagesWide * row + column;
            if (index >= count)
                break;
            const Rect preview = frameForImageAt(column, row);
            const Rect hit = hitRectForImageAt(column, row);
            m_locationCache.append(hit);

            // A rounded rectangle over the hit area, so the title is highlighted along with the
            // picture.
            if (m_drawSelectionBorder && isRowSelected(index)) {
                const BezierPath path = BezierPath::bezierPathWithRect(hit, 10.0f, 2.0f);
                painter.setRenderHint(QPainter::Antialiasing);
                path.fill(painter, lightGray(0.35));
                path.stroke(painter, lightGray(0.6));
            }
            const QVariant name = valueFor(index, m_nameKey, Qt::DisplayRole);
            // The title is drawn in the band that starts half a border below the preview, in a
            // font shrunk until it fits the preview's width.
            if (name.isValid() && m_drawTitle) {
                OAExtensions::drawWithFont(
                    painter, name.toString(), fittedTitleFont(titleFont, name.toString(), w),
                    Color::whiteColor(),
                    OAExtensions::CenterAlignment, false,
                    QRectF(preview.x(), preview.y() + h + 0.5 * m_border, w, m_titleMargin));
            }
            const QImage image = previewImage(valueFor(index, m_imageKey, Qt::DecorationRole));
            // A cell without a usable picture keeps its title and its cached hit rectangle, so it
            // can still be chosen.
            if (image.isNull() || image.width() <= 0 || image.height() <= 0)
                continue;
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            // Scaled to fit inside the preview and centred. A 200x100 image in 100x100 gets s =
            // 0.5, is drawn 100x50, and starts 25 pixels down.
            const qreal s = std::min(qreal(w) / image.width(), qreal(h) / image.height());
            const QSizeF drawn(s * image.width(), s * image.height());
            const QRectF target(preview.x() + (w - drawn.width()) / 2,
                                preview.y() + (h - drawn.height()) / 2, drawn.width(),
                                drawn.height());
            painter.drawImage(target, image);
        }
    }
    // The rubber band is drawn only once the drag has some extent, as set in dragTo.
    if (m_draggingSelection) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(m_dragRect.toQt(), QColor::fromRgbF(1, 1, 1, 0.25));
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.5), 1.0));
        painter.drawRect(m_dragRect.toQt());
    }
    // The frame's height follows the row count of the drawing; refit once it changed.
    if (m_imagesHigh != previousRows)
        QMetaObject::invokeMethod(this, &TWImageGrid::updateFrame, Qt::QueuedConnection);
}

// Recognises a double click itself from the press time and distance, and on the second press calls
// only ok, leaving the selection from the first press. A second press cannot start another pair,
// so presses at 0, 300 and 600 ms with a 500 ms interval give one double click, and the third
// press starts afresh.
void TWImageGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        rightMouseDown(event);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    const quint64 time = event->timestamp();
    const bool secondClick =
        m_havePressed && !m_lastPressWasSecondClick &&
        time - m_lastPressTime <=
            quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
        (event->position() - m_lastPressPosition).manhattanLength() <=
            QGuiApplication::styleHints()->startDragDistance();
    m_havePressed = true;
    m_lastPressTime = time;
    m_lastPressPosition = event->position();
    m_lastPressWasSecondClick = secondClick;
    if (secondClick) {
        m_doubleClickAnswered = true;
        if (m_delegate)
            m_delegate->ok(this);
        return;
    }
    leftMouseDown(event);
}

// Qt also sends its own double-click event for that second press; the flag set in mousePressEvent
// stops ok from being sent twice.
void TWImageGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_tracking = false;
    m_draggingSelection = false;
    if (m_doubleClickAnswered) {
        m_doubleClickAnswered = false; // answered when it was pressed
        return;
    }
    if (m_delegate)
        m_delegate->ok(this);
}

// Shift, Control or Meta extend the selection; otherwise it is cleared first. In multi mode a hit
// toggles when extending and adds otherwise. A press on empty space also starts the rubber band.
// In single mode a hit selects only that item and starts no tracking.
void TWImageGrid::leftMouseDown(QMouseEvent *event)
{
    const Point p = Point::fromQt(event->position());
    m_extending = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::MetaModifier);
    if (!m_extending && m_selection)
        m_selection->clearSelection();
    const QList<int> selected = selectedRows();
    m_workingSelection = QSet<int>(selected.begin(), selected.end());

    const int count = std::min<int>(itemCount(), int(m_locationCache.size()));
    // The loop does not stop at the first hit, so every cached rectangle that contains the point
    // is handled.
    for (int i = 0; i < count; ++i) {
        if (!m_locationCache[i].contains(p))
            continue;
        if (!m_allowMultipleSelection) {
            setSelectedRows({i});
            update();
            return;
        }
        if (!m_workingSelection.contains(i))
            m_workingSelection.insert(i);
        else if (m_extending)
            m_workingSelection.remove(i);
    }
    setSelectedRows(m_workingSelection);
    update();
    m_tracking = true;
    m_clickPoint = p;
}

void TWImageGrid::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking || !(event->buttons() & Qt::LeftButton))
        return;
    // Scrolls the pointer into view so that dragging past the edge keeps extending the band.
    if (m_scrollView)
        m_scrollView->ensureVisible(int(event->position().x()), int(event->position().y()), 0, 0);
    dragTo(Point::fromQt(event->position()));
}

// The band runs from the press point to the pointer. When extending, items outside it keep their
// state; otherwise they leave the working set, so shrinking the band deselects them again.
void TWImageGrid::dragTo(Point p)
{
    m_dragRect = RectFromPoints(m_clickPoint, p);
    m_draggingSelection = m_dragRect.width() != 0 || m_dragRect.height() != 0;
    const int count = std::min<int>(itemCount(), int(m_locationCache.size()));
    const auto touched = [&](int i) {
        return m_locationCache[i].intersects(m_dragRect) || m_locationCache[i].contains(p);
    };
    if (m_allowMultipleSelection) {
        for (int i = 0; i < count; ++i) {
            if (touched(i))
                m_workingSelection.insert(i);
            else if (!m_extending)
                m_workingSelection.remove(i);
        }
    } else {
        // One item at most: the touched one nearest the pointer.
        int nearest = -1;
        qreal nearestDistance = 0;
        for (int i = 0; i < count; ++i) {
            if (!touched(i))
                continue;
            const QPointF d = m_locationCache[i].toQt().center() - p.toQt();
            const qreal distance = d.x() * d.x() + d.y() * d.y();
            if (nearest < 0 || distance < nearestDistance) {
                nearest = i;
                nearestDistance = distance;
            }
        }
        if (nearest >= 0)
            m_workingSelection = {nearest};
        else if (!m_extending)
            m_workingSelection.clear();
    }
    setSelectedRows(m_workingSelection);
    update();
}

void TWImageGrid::mouseReleaseEvent(QMouseEvent *event)
{
    // Only ends a drag that leftMouseDown started; a release of a single-mode click has nothing to
    // end.
    if (event->button() != Qt::LeftButton || !m_tracking)
        return;
    m_tracking = false;
    m_draggingSelection = false;
    update();
}

// A right press on an item that is not selected selects just that item, while one on a selected
// item keeps a multiple selection so the menu acts on all of it. Empty space clears the selection.
void TWImageGrid::rightMouseDown(QMouseEvent *event)
{
    const int item = itemAt(event->position());
    if (item < 0) {
        if (m_selection)
            m_selection->clearSelection();
    } else if (!isRowSelected(item)) {
        setSelectedRows({item});
    }
    update();
}

void TWImageGrid::contextMenuEvent(QContextMenuEvent *event)
{
    // The delegate keeps the menu; popup does not block and does not take ownership.
    QMenu *menu = m_delegate ? m_delegate->imageGridMenuForEvent(event) : nullptr;
    if (menu)
        menu->popup(event->globalPos());
}

// Left and Right move through the items in row order, wrapping between rows; a start outside the
// items gives the first one, and an empty grid gives -1.
int TWImageGrid::itemAfterKey(int from, int key) const
{
    const int count = itemCount();
    if (count == 0)
        return -1;
    if (from < 0 || from >= count)
        return 0;
    const int wide = std::max(1, m_imagesWide);
    switch (key) {
    case Qt::Key_Left:
        return std::max(0, from - 1);
    case Qt::Key_Right:
        return std::min(count - 1, from + 1);
    case Qt::Key_Up:
        return from >= wide ? from - wide : from;
    case Qt::Key_Down:
        // Into the last row's nearest item when it is short of this column.
        return from / wide < (count - 1) / wide ? std::min(count - 1, from + wide) : from;
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return count - 1;
    default:
        return from;
    }
}

void TWImageGrid::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End: {
        const QList<int> selected = selectedRows();
        // From the item last chosen by key, the current one.
        int from = m_selection && m_selection->currentIndex().isValid() &&
                           selected.contains(m_selection->currentIndex().row())
                       ? m_selection->currentIndex().row()
                       : (selected.isEmpty() ? -1 : selected.first());
        // Only an empty grid gives -1; the key then goes on to QWidget.
        const int to = itemAfterKey(from, event->key());
        if (to < 0)
            break;
        // Shift in multi mode adds the target to the existing selection. The current index is
        // moved with NoUpdate, so it leaves the selection alone and the next key starts from the
        // target.
        QSet<int> rows{to};
        if (m_allowMultipleSelection && (event->modifiers() & Qt::ShiftModifier))
            rows.unite(QSet<int>(selected.begin(), selected.end()));
        setSelectedRows(rows);
        if (m_selection && m_model)
            m_selection->setCurrentIndex(m_model->index(to, 0), QItemSelectionModel::NoUpdate);
        update();
        scrollToSelection();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // In a panel Return is its default button's, which does what a
        // double click does; elsewhere it opens the item, as a double click.
        if (!qobject_cast<QDialog *>(window()) && m_delegate && !selectedRows().isEmpty()) {
            m_delegate->ok(this);
            return;
        }
        // Unhandled keys go to QWidget::keyPressEvent, which ignores them so they pass to the
        // parent, as Return does to a dialog's default button.
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}
