/*
 * Builds the media browser window. A toolbar has one checkable action per pane kind. Below it, a
 * splitter holds a tree of the active pane's library above a grid of the chosen node's pictures,
 * with a search field, an image count and a thumbnail-size slider. Each pane kind owns a
 * TWMediaBrowserPane, which holds the images, selection and search, and a TWMediaGridModel, which
 * shows them. Activating a pane reparses its library, gives the tree the new root and points the
 * grid at that pane's model. Choosing a tree node passes its images to the pane, whose
 * imagesChanged resets the model and updates the count. Tree items hold raw addresses of nodes, so
 * the root kept in the pane's state must outlive them.
 */
#include "media/TWMediaBrowserWindow.h"

#include "interface/WindowPlacement.h"
#include "media/TWMediaImages.h"
#include "platform/TWLocalizedString.h"

#include <QActionGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Looks the English text up in the DadoZiz string table.
QString dadoZiz(const char *text)
{
    return TWLocalizedString(StringTable::DadoZiz, QString::fromUtf8(text));
}

// Icons are drawn by TWMediaImages at the asked side rather than loaded from files.
QIcon namedIcon(const QString &name, int side)
{
    return QIcon(QPixmap::fromImage(TWMediaImages::imageNamed(name, QSize(side, side))));
}

} // namespace

// --- TWMediaGridModel ---

QString TWMediaGridModel::shownName(const QString &caption, const QString &path)
{
    // Under the picture the extension only takes room from the name; the
    // tool tip keeps the whole caption.
    const QString suffix = QFileInfo(path).suffix();
    // For example, caption "Star.PNG" with path "star.png" shows "Star". A caption that is only
    // ".png" is kept whole, since its length is not greater than 4, so a name is never emptied.
    if (!suffix.isEmpty() && caption.size() > suffix.size() + 1 &&
        caption.endsWith(u'.' + suffix, Qt::CaseInsensitive))
        return caption.chopped(suffix.size() + 1);
    return caption;
}

// A pane with a fixed photoSize replaces the model's default side.
TWMediaGridModel::TWMediaGridModel(TWMediaBrowserPane *pane, QObject *parent)
    : QAbstractListModel(parent), m_pane(pane)
{
    if (pane->member().photoSize > 0)
        m_side = pane->member().photoSize;
    // A full reset, because the new list can differ in both length and content.
    connect(pane, &TWMediaBrowserPane::imagesChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    // The signal does not say which row loaded, so every row's decoration is refreshed.
    connect(pane, &TWMediaBrowserPane::thumbnailLoaded, this, [this] {
        if (rowCount() > 0)
            emit dataChanged(index(0), index(rowCount() - 1), {Qt::DecorationRole});
    });
}

int TWMediaGridModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invalid root index has rows.
    return parent.isValid() ? 0 : m_pane->imageCount();
}

QVariant TWMediaGridModel::data(const QModelIndex &index, int role) const
{
    // Guards against a view asking for a row beyond the pane's current count.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::ToolTipRole)
        return m_pane->captionAtIndex(index.row());
    if (role == Qt::DisplayRole)
        return shownName(m_pane->captionAtIndex(index.row()),
                         m_pane->displayedImages()
                             .at(index.row())
                             .value(TWMediaRecord::ImagePath)
                             .toString());
    if (role == Qt::DecorationRole) {
        const std::optional<QImage> photo = m_pane->photoAtIndex(index.row());
        // A transparent square is returned even without a photo, so every cell keeps the same
        // size.
        QPixmap pixmap(m_side, m_side);
        pixmap.fill(Qt::transparent);
        if (photo && !photo->isNull()) {
            // Centred in its square, never enlarged beyond twice its pixels.
            const QSize fitted = photo->size().scaled(QSize(m_side, m_side), Qt::KeepAspectRatio);
            // Every cell's picture is the same square, so the names of a
            // row line up under pictures of any shape.
            QPainter painter(&pixmap);
            // For example, side 64 and a 200×100 photo give fitted 64×32, drawn at (0,16).
            painter.drawImage(QPoint((m_side - fitted.width()) / 2, (m_side - fitted.height()) / 2),
                              photo->scaled(fitted, Qt::IgnoreAspectRatio,
                                            Qt::SmoothTransformation));
        }
        return QIcon(pixmap);
    }
    return {};
}

Qt::ItemFlags TWMediaGridModel::flags(const QModelIndex &index) const
{
    return QAbstractListModel::flags(index) | Qt::ItemIsDragEnabled;
}

QStringList TWMediaGridModel::mimeTypes() const
{
    return {TWMediaBrowserPane::AdornmentPasteboardType, QStringLiteral("text/uri-list")};
}

// The dragged rows become the pane's selection first, because fillPasteboardForDrag writes out
// what the pane has selected.
QMimeData *TWMediaGridModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> rows;
    for (const QModelIndex &index : indexes)
        rows.append(index.row());
    m_pane->setSelectionIndexes(rows);
    return m_pane->fillPasteboardForDrag();
}

void TWMediaGridModel::setThumbnailSide(int side)
{
    // An unchanged side does nothing. Otherwise every decoration is repainted at the new size.
    if (side == m_side)
        return;
    m_side = side;
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {Qt::DecorationRole});
}

// --- TWMediaTreeWidget ---

void TWMediaTreeWidget::setRoot(std::shared_ptr<TWMediaNode> root)
{
    // The old items go before the root is replaced, so no item keeps an address into a tree that
    // is then freed. A null root leaves the tree empty.
    clear();
    m_root = std::move(root);
    if (!m_root)
        return;
    // A std::function, so the lambda can call itself for each child.
    const std::function<void(const TWMediaNode &, QTreeWidgetItem *)> add =
        [&](const TWMediaNode &node, QTreeWidgetItem *item) {
            item->setText(0, node.name);
            item->setIcon(0, namedIcon(node.iconName, 16));
            // The node's address is stored in the item. It stays valid only while m_root holds the
            // tree.
            item->setData(0, NodeRole, QVariant::fromValue(quintptr(&node)));
            for (const auto &child : node.children)
                add(*child, new QTreeWidgetItem(item));
        };
    auto *top = new QTreeWidgetItem(this);
    add(*m_root, top);
    expandItem(top);
}

const TWMediaNode *TWMediaTreeWidget::nodeOfItem(const QTreeWidgetItem *item) const
{
    // A null item gives a null node.
    return item ? reinterpret_cast<const TWMediaNode *>(item->data(0, NodeRole).value<quintptr>())
                : nullptr;
}

QList<int> TWMediaTreeWidget::indexPathOfItem(const QTreeWidgetItem *item) const
{
    QList<int> path;
    // Walks up to the top, prepending each level's position. For example, the third child of the
    // top item's second child gives [0, 1, 2].
    for (auto *i = const_cast<QTreeWidgetItem *>(item); i; i = i->parent())
        path.prepend(i->parent() ? i->parent()->indexOfChild(i) : indexOfTopLevelItem(i));
    return path;
}

QStringList TWMediaTreeWidget::mimeTypes() const
{
    return {QStringLiteral("text/uri-list"), TWMediaBrowserPane::AlbumDataListPasteboardType,
            TWMediaBrowserPane::ImageDataListPasteboardType};
}

QMimeData *TWMediaTreeWidget::mimeData(const QList<QTreeWidgetItem *> &items) const
{
    const TWMediaNode *node = items.isEmpty() ? nullptr : nodeOfItem(items.first());
    // Only the first selected item is dragged: all of its node's images, under the node's name. No
    // node means no drag.
    return node ? TWMediaBrowserPane::writeItems(node->images, node->name) : nullptr;
}

// --- TWMediaBrowserWindow ---

QSize TWMediaBrowserWindow::cellSize(int side, QSize spacing) const
{
    // Small icons still leave room for a caption of two short lines.
    return QSize(std::max(side + spacing.width(), 84),
                 side + spacing.height() + 2 * fontMetrics().height() + 4);
}

TWMediaBrowserWindow::TWMediaBrowserWindow(const QList<PaneKind> &panes, QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(dadoZiz("Media Browser"));
    setObjectName(QStringLiteral("TWMediaBrowserWindow"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolbar = new QToolBar(this);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(32, 32));
    m_paneActions = new QActionGroup(this);
    layout->addWidget(m_toolbar);

    // The tree sits above the bottom part. The stretch factors below give them 1:3 of the height.
    auto *splitter = new QSplitter(Qt::Vertical, this);
    m_tree = new TWMediaTreeWidget(splitter);
    m_tree->setHeaderHidden(true);
    m_tree->setDragEnabled(true);
    m_tree->setDragDropMode(QAbstractItemView::DragOnly);
    auto *bottom = new QWidget(splitter);
    auto *bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(6, 6, 6, 6);
    m_search = new QLineEdit(bottom);
    m_search->setPlaceholderText(dadoZiz("Search"));
    m_search->setClearButtonEnabled(true);
    bottomLayout->addWidget(m_search);
    m_grid = new QListView(bottom);
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    // Each cell measures its own name: sizes taken from one item cut every
    // longer name to that item's width.
    m_grid->setUniformItemSizes(false);
    m_grid->setWordWrap(true);
    m_grid->setTextElideMode(Qt::ElideRight);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setDragEnabled(true);
    m_grid->setDragDropMode(QAbstractItemView::DragOnly);
    m_grid->setFrameShape(QFrame::NoFrame);
    QPalette white = m_grid->palette();
    white.setColor(QPalette::Base, Qt::white);
    m_grid->setPalette(white);
    bottomLayout->addWidget(m_grid, 1);
    auto *status = new QHBoxLayout;
    m_counter = new QLabel(bottom);
    m_slider = new QSlider(Qt::Horizontal, bottom);
    // The range of thumbnail sides, in pixels, that the slider offers.
    m_slider->setRange(24, 160);
    m_slider->setMaximumWidth(140);
    status->addWidget(m_counter, 1);
    status->addWidget(m_slider);
    bottomLayout->addLayout(status);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    layout->addWidget(splitter, 1);

    for (const PaneKind &kind : panes) {
        PaneState state;
        state.kind = kind;
        state.pane = std::make_unique<TWMediaBrowserPane>(kind.member);
        state.model = std::make_unique<TWMediaGridModel>(state.pane.get());
        connect(state.pane.get(), &TWMediaBrowserPane::imagesChanged, this,
                &TWMediaBrowserWindow::updateCounter);
        QAction *action =
            m_toolbar->addAction(namedIcon(kind.member.iconName, 32), kind.member.name);
        action->setCheckable(true);
        action->setObjectName(kind.className);
        m_paneActions->addAction(action);
        // The captured index is the pane's position in m_panes and also its action's position in
        // m_paneActions. activate relies on the two matching.
        const int index = int(m_panes.size());
        connect(action, &QAction::triggered, this, [this, index] { activate(index); });
        m_panes.push_back(std::move(state));
    }

    connect(m_grid, &QListView::doubleClicked, this, [this](const QModelIndex &index) {
        if (TWMediaBrowserPane *pane = activePane())
            pane->doubleClickOnPhotoAtIndex(index.row());
    });
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this,
            &TWMediaBrowserWindow::treeSelectionChanged);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (TWMediaBrowserPane *pane = activePane())
            pane->search(text);
    });
    // Only the active pane's model takes the new side, so each pane keeps its own. Before any pane
    // is active, nothing happens.
    connect(m_slider, &QSlider::valueChanged, this, [this](int side) {
        if (m_active < 0)
            return;
        m_panes[m_active].model->setThumbnailSide(side);
        m_grid->setIconSize(QSize(side, side));
        m_grid->setGridSize(cellSize(side, m_panes[m_active].kind.member.spacing));
    });
    WindowPlacement::place(this, QSize(520, 640));
    // With no panes nothing is active, and every accessor returns null.
    if (!m_panes.empty())
        activate(0);
}

TWMediaBrowserWindow::~TWMediaBrowserWindow()
{
    // The models belong to m_panes, which is destroyed before the QWidget base deletes the grid.
    // Detaching here keeps the grid from holding a dead model.
    m_grid->setModel(nullptr);
}

bool TWMediaBrowserWindow::showPane(const QString &className)
{
    // The first pane with that class name is activated. The result is false when none matches.
    for (int i = 0; i < int(m_panes.size()); ++i) {
        if (m_panes[i].kind.className == className) {
            activate(i);
            return true;
        }
    }
    return false;
}

QString TWMediaBrowserWindow::activePaneName() const
{
    return m_active < 0 ? QString() : m_panes[m_active].kind.className;
}

TWMediaBrowserPane *TWMediaBrowserWindow::activePane() const
{
    return m_active < 0 ? nullptr : m_panes[m_active].pane.get();
}

TWMediaGridModel *TWMediaBrowserWindow::gridModel() const
{
    return m_active < 0 ? nullptr : m_panes[m_active].model.get();
}

void TWMediaBrowserWindow::activate(int index)
{
    // Choosing the pane that is already active neither reparses nor resets anything.
    if (index == m_active)
        return;
    if (m_active >= 0)
        m_panes[m_active].pane->didDeactivate();
    m_active = index;
    PaneState &state = m_panes[index];
    m_paneActions->actions().at(index)->setChecked(true);
    // Each activation reads the library afresh.
    state.root = state.kind.parse ? state.kind.parse() : nullptr;
    // setModel leaves the old selection model alive, so it is deleted here. A fresh selection
    // model comes with each model, which is why the selectionChanged connection is made anew on
    // every activation.
    QItemSelectionModel *previous = m_grid->selectionModel();
    m_grid->setModel(state.model.get());
    delete previous;
    connect(m_grid->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        QList<int> rows;
        for (const QModelIndex &i : m_grid->selectionModel()->selectedIndexes())
            rows.append(i.row());
        if (TWMediaBrowserPane *pane = activePane())
            pane->setSelectionIndexes(rows);
    });
    const TWMediaBrowserPane::Member &member = state.kind.member;
    m_grid->setSpacing(member.spacing.width() / 2);
    // A fixed photo size hides the slider. Otherwise the model's own side is restored.
    const bool fixedSize = member.photoSize > 0;
    m_slider->setVisible(!fixedSize);
    const int side = fixedSize ? member.photoSize : state.model->thumbnailSide();
    // Signals are blocked so that setting the value does not run the slider's handler, which would
    // repeat the sizing done just below.
    m_slider->blockSignals(true);
    m_slider->setValue(side);
    m_slider->blockSignals(false);
    m_grid->setIconSize(QSize(side, side));
    m_grid->setGridSize(cellSize(side, member.spacing));
    // Blocking keeps the pane's own saved string from being searched again as if the user had
    // typed it.
    m_search->blockSignals(true);
    m_search->setText(state.pane->searchString());
    m_search->blockSignals(false);
    m_tree->setRoot(state.root);
    // Making the top item current selects it, which fills the grid through treeSelectionChanged.
    // Without a tree, the pane is emptied directly.
    if (m_tree->topLevelItemCount() > 0)
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
    else
        state.pane->setImages({}, {});
    updateCounter();
    m_grid->setFocus();
}

void TWMediaBrowserWindow::treeSelectionChanged()
{
    TWMediaBrowserPane *pane = activePane();
    const QList<QTreeWidgetItem *> items = m_tree->selectedItems();
    // An empty selection keeps the images already shown.
    if (!pane || items.isEmpty())
        return;
    const TWMediaNode *node = m_tree->nodeOfItem(items.first());
    // The node's index path goes with its images to the pane.
    pane->setImages(node ? node->images : QList<QVariantMap>(),
                    m_tree->indexPathOfItem(items.first()));
    m_grid->scrollToTop();
}

void TWMediaBrowserWindow::updateCounter()
{
    const TWMediaBrowserPane *pane = activePane();
    const int count = pane ? pane->imageCount() : 0;
    // Only a count of exactly 1 uses the singular. Zero and every other count use "%1 images".
    m_counter->setText(
        count == 1
            ? dadoZiz("1 image")
            : TWLocalizedString(StringTable::DadoZiz, QStringLiteral("%1 images")).arg(count));
}
