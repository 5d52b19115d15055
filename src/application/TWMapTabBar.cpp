/*
 * Shows maps as tabs whose labels appear exactly as written, and reports selection, closing,
 * reordering and drops through its own signals. setLabels loads tabs with signals blocked and
 * m_quiet set, so loading never looks like a user choice; labels() undoes the ampersand doubling.
 * A left press records the pressed tab, tabMoved keeps track of where it travels, and the release
 * emits tabReordered from start to end. Moving the pointer well above or below the bar starts a
 * QDrag whose payload names the process, the bar's address and the tab index. A receiving bar
 * resolves that payload through the set of live bars and emits tabDropped.
 */
#include "application/TWMapTabBar.h"

#include <QApplication>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QSet>
#include <QSignalBlocker>

namespace {

// Bars alive in this process: a payload names one only while it lives.
QSet<TWMapTabBar *> &liveBars()
{
    static QSet<TWMapTabBar *> bars;
    return bars;
}

// A tab takes "&" as the mark of its shortcut letter; a map's name shows
// as it stands, so each "&" is doubled.
QString shownAsItStands(const QString &label)
{
    QString text = label;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// Undoes shownAsItStands: "R&D" is shown as "R&&D" and stored back as "R&D".
QString storedText(const QString &tabText)
{
    QString text = tabText;
    return text.replace(QLatin1String("&&"), QLatin1String("&"));
}

} // namespace

TWMapTabBar::TWMapTabBar(QWidget *parent) : QTabBar(parent)
{
    liveBars().insert(this);
    setObjectName(QStringLiteral("mapTabView"));
    setTabsClosable(true);
    setMovable(true);
    setExpanding(false);
    setUsesScrollButtons(true);
    setElideMode(Qt::ElideRight);
    setDocumentMode(true);
    setAcceptDrops(true);
    connect(this, &QTabBar::currentChanged, this, [this](int index) {
        // Close buttons depend on the current index, so they are refreshed on every change, quiet
        // or not.
        updateCloseButtons();
        // A tab dragged along the bar stays current while the tabs it passes
        // change places; the map it names is not another one.
        if (!m_quiet && index >= 0 && m_movingIndex == m_pressIndex)
            emit tabSelected(index);
    });
    connect(this, &QTabBar::tabCloseRequested, this, [this](int index) {
        if (!m_quiet)
            emit closeRequested(index);
    });
    connect(this, &QTabBar::tabMoved, this, [this](int from, int to) {
        // Follows the pressed tab as it swaps places: tracking 2, tabMoved(2,3) makes it 3.
        if (m_movingIndex == from)
            m_movingIndex = to;
        else if (m_movingIndex == to)
            m_movingIndex = from;
    });
}

TWMapTabBar::~TWMapTabBar()
{
    liveBars().remove(this);
}

QString TWMapTabBar::cleanedLabel(const QString &label)
{
    QString cleaned;
    cleaned.reserve(label.size());
    for (const QChar c : label) {
        // Any whitespace, line breaks included, becomes one space each; unassigned, control and
        // format characters are dropped. For example, "a\tb" followed by a zero-width space and
        // "c" becomes "a bc".
        if (c.isSpace() || c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            cleaned += u' ';
        else if (c.category() == QChar::Other_NotAssigned || c.category() == QChar::Other_Control ||
                 c.category() == QChar::Other_Format)
            continue;
        else
            cleaned += c;
    }
    return cleaned;
}

QString TWMapTabBar::tabTitle(const QString &label)
{
    const auto breaksLine = [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator;
    };
    qsizetype at = 0, lineStart = 0;
    // Skips leading whitespace; lineStart moves past each line break in that run, so the title
    // comes from the first line holding text. For example, "\n \nMap\nmore" gives "Map".
    for (; at < label.size() && label.at(at).isSpace(); ++at)
        if (breaksLine(label.at(at)))
            lineStart = at + 1;
    qsizetype end = lineStart;
    int kept = 0;
    bool cut = false;
    for (; end < label.size() && !breaksLine(label.at(end)); ++end) {
        const QChar c = label.at(end);
        // The limit counts the characters cleanedLabel keeps, spaces included. It never stops
        // right before a low surrogate, so a surrogate pair is not split.
        if (kept >= TitleLength && !c.isLowSurrogate()) {
            cut = true;
            break;
        }
        if (!(c.category() == QChar::Other_NotAssigned || c.category() == QChar::Other_Control ||
              c.category() == QChar::Other_Format) ||
            c.isSpace())
            ++kept;
    }
    QString title = cleanedLabel(label.mid(lineStart, end - lineStart));
    // The ellipsis is added only when the first line had more characters than TitleLength allowed.
    if (cut)
        title += QChar(0x2026);
    return title;
}

void TWMapTabBar::setLabels(const QStringList &labels, int current)
{
    // While labels load, neither the blocked signals nor the handlers guarded by m_quiet report a
    // selection or close.
    m_quiet = true;
    {
        const QSignalBlocker quiet(this);
        // A different count rebuilds every tab; the same count retitles tabs in place, keeping
        // positions and the current tab.
        if (count() != labels.size()) {
            while (count() > 0)
                removeTab(count() - 1);
            for (const QString &label : labels)
                addTab(shownAsItStands(label));
        } else {
            for (int i = 0; i < labels.size(); ++i)
                setTabText(i, shownAsItStands(labels.at(i)));
        }
        // An out-of-range current index leaves whichever tab Qt made current.
        if (current >= 0 && current < count())
            setCurrentIndex(current);
    }
    m_quiet = false;
    // The blocked currentChanged handler did not run, so buttons and size are refreshed here.
    updateCloseButtons();
    updateGeometry();
}

QStringList TWMapTabBar::labels() const
{
    QStringList list;
    for (int i = 0; i < count(); ++i)
        list << storedText(tabText(i));
    return list;
}

bool TWMapTabBar::closeButtonVisible(int index) const
{
    const QWidget *button = tabButton(index, QTabBar::RightSide);
    if (!button)
        button = tabButton(index, QTabBar::LeftSide);
    return button && !button->isHidden();
}

void TWMapTabBar::updateCloseButtons()
{
    for (int i = 0; i < count(); ++i) {
        for (ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide})
            if (QWidget *button = tabButton(i, side))
                button->setVisible(count() > 1 && i == currentIndex());
    }
}

QSize TWMapTabBar::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    // Keeps widths between MinimumTabWidth and MaximumTabWidth; longer titles are elided on the
    // right.
    size.setWidth(std::clamp(size.width(), MinimumTabWidth, MaximumTabWidth));
    return size;
}

QSize TWMapTabBar::minimumTabSizeHint(int index) const
{
    QSize size = QTabBar::minimumTabSizeHint(index);
    size.setWidth(std::clamp(size.width(), MinimumTabWidth, MaximumTabWidth));
    return size;
}

void TWMapTabBar::tabInserted(int index)
{
    QTabBar::tabInserted(index);
    updateCloseButtons();
}

void TWMapTabBar::tabRemoved(int index)
{
    QTabBar::tabRemoved(index);
    updateCloseButtons();
}

void TWMapTabBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // tabAt gives -1 off any tab, which disables both drag-out and reordering for this press.
        m_pressIndex = tabAt(event->position().toPoint());
        m_movingIndex = m_pressIndex;
        m_pressPosition = event->position().toPoint();
    }
    QTabBar::mousePressEvent(event);
}

void TWMapTabBar::mouseMoveEvent(QMouseEvent *event)
{
    // Leaving the bar up or down turns the move into a drag to another window.
    if (m_pressIndex >= 0 && (event->buttons() & Qt::LeftButton)) {
        const int y = int(event->position().y());
        // For a bar 30 pixels high, the drag starts at y below -15 or above 45.
        if (y < -height() / 2 || y > height() + height() / 2) {
            startDragOut(event);
            return;
        }
    }
    QTabBar::mouseMoveEvent(event);
}

void TWMapTabBar::startDragOut(QMouseEvent *event)
{
    const int index = m_pressIndex;
    // Puts the tab back in its place before the drag takes over.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(m_pressPosition),
                        event->globalPosition(), Qt::LeftButton, Qt::NoButton, event->modifiers());
    // Cleared first, so the release that ends the gesture finds -1 and emits no tabReordered.
    m_pressIndex = -1;
    m_movingIndex = -1;
    QTabBar::mouseReleaseEvent(&release);
    // With the tab put back, the pressed index names it again; the check covers tabs that have
    // gone away.
    if (index < 0 || index >= count())
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(mimeDataForTab(index));
    const QRect tab = tabRect(index);
    drag->setPixmap(grab(tab));
    // The hot spot keeps the pressed point of the tab image under the pointer.
    drag->setHotSpot(m_pressPosition - tab.topLeft());
    // CopyAction: this bar keeps its tab; what the drop does is left to handlers of tabDropped.
    drag->exec(Qt::CopyAction);
}

void TWMapTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    QTabBar::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const int from = m_pressIndex;
    const int to = m_movingIndex;
    m_pressIndex = -1;
    m_movingIndex = -1;
    // Pressed at 1 and released at 3 emits tabReordered(1, 3); a click without a move has from
    // equal to to and emits nothing.
    if (from >= 0 && to >= 0 && from != to)
        emit tabReordered(from, to);
}

QMimeData *TWMapTabBar::mimeDataForTab(int index) const
{
    auto *data = new QMimeData;
    // Payload "pid address index" in Latin-1, e.g. "4120 93822 2".
    data->setData(MapTabMimeType, QStringLiteral("%1 %2 %3")
                                      .arg(QApplication::applicationPid())
                                      .arg(quintptr(this))
                                      .arg(index)
                                      .toLatin1());
    return data;
}

TWMapTabBar::DraggedTab TWMapTabBar::tabFromMimeData(const QMimeData *data)
{
    if (!data || !data->hasFormat(MapTabMimeType))
        return {};
    const QList<QByteArray> parts = data->data(MapTabMimeType).split(' ');
    // Exactly three fields are required. A payload from another process is rejected before its
    // address is compared with any bar.
    if (parts.size() != 3)
        return {};
    bool pidOk = false, barOk = false, indexOk = false;
    const qint64 pid = parts.at(0).toLongLong(&pidOk);
    const quintptr address = parts.at(1).toULongLong(&barOk);
    const int index = parts.at(2).toInt(&indexOk);
    if (!pidOk || !barOk || !indexOk || pid != QApplication::applicationPid())
        return {};
    // Only an address that is a live bar is ever used as one.
    for (TWMapTabBar *bar : liveBars())
        if (quintptr(bar) == address)
            return index >= 0 && index < bar->count() ? DraggedTab{bar, index} : DraggedTab{};
    // An address matching no live bar yields an empty DraggedTab.
    return {};
}

void TWMapTabBar::dragEnterEvent(QDragEnterEvent *event)
{
    const DraggedTab tab = tabFromMimeData(event->mimeData());
    // Only tabs from another bar are accepted here; the bar's own tabs go to QTabBar's handling.
    if (tab.bar && tab.bar != this)
        event->acceptProposedAction();
    else
        QTabBar::dragEnterEvent(event);
}

void TWMapTabBar::dragMoveEvent(QDragMoveEvent *event)
{
    const DraggedTab tab = tabFromMimeData(event->mimeData());
    if (tab.bar && tab.bar != this)
        event->acceptProposedAction();
    else
        QTabBar::dragMoveEvent(event);
}

void TWMapTabBar::dropEvent(QDropEvent *event)
{
    const DraggedTab tab = tabFromMimeData(event->mimeData());
    // Drops of the bar's own tabs are ignored, since reordering within the bar happens through
    // mouse moves.
    if (!tab.bar || tab.bar == this) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit tabDropped(tab.bar, tab.index);
}
