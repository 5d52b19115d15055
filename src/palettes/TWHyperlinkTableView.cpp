/*
 * Shows and edits the hyperlinks of one map branch. TWHyperlinkArrayController is a one-column
 * list model over a cached row list taken from arrangedObjects, which TWBranchHyperlinks reads
 * from a weakly held branch and also appends to. TWHyperlinkTableView shows that model, opens the
 * shared hyperlink editor on a double-click or from its add and kind menus, and turns dropped
 * URLs, files and address cards into new links. TWHyperlinkPalette ties these to the current
 * document: on each selection change it finds the single selected branch, and it re-reads that
 * branch's links whenever the branch posts any notification.
 */
#include "palettes/TWHyperlinkTableView.h"

#include "graphics/TWGraphic.h"
#include "model/TWHyperlink.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "palettes/TWHyperlinkEditor.h"
#include "platform/NotificationCenter.h"
#include "platform/TWLocalizedString.h"
#include "platform/VCardReader.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The only link value set here; the editor fills in the rest.
const QString LinkURL = QStringLiteral("linkURL");

// Address cards as desktops drag them.
const QStringList &vCardTypes()
{
    // Checked in this order both when a drag is accepted and when dropped card data is read.
    static const QStringList types{QStringLiteral("text/vcard"), QStringLiteral("text/x-vcard"),
                                   QStringLiteral("text/directory")};
    return types;
}

// The last suffix is compared in lower case: "Plan.TWEB" counts, "plan.tweb.zip" does not.
bool isThinkwebPath(const QString &path)
{
    return QFileInfo(path).suffix().toLower() == QLatin1String("tweb");
}

// The document whose branch holds the listed links.
TWMapsDoc *documentOf(const TWHyperlinkArrayController *controller)
{
    // Null when the controller is not a branch list, or when the branch, map or document is gone;
    // the editor then records no undo step.
    const auto *branchLinks = qobject_cast<const TWBranchHyperlinks *>(controller);
    const std::shared_ptr<TWMapBranch> branch = branchLinks ? branchLinks->branch() : nullptr;
    const TWMap *map = branch ? branch->map() : nullptr;
    return map ? map->document() : nullptr;
}

} // namespace

// --- TWHyperlinkArrayController ---

std::shared_ptr<TWHyperlink> TWHyperlinkArrayController::linkAtRow(int row) const
{
    // Out-of-range rows, including -1 from an invalid index, give null.
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : nullptr;
}

void TWHyperlinkArrayController::rearrangeObjects()
{
    // Equality compares shared_ptrs, so only the same links in the same order count as unchanged.
    LinkList rows = arrangedObjects();
    // The same links keep their rows, and the table its selection.
    if (rows == m_rows) {
        if (!m_rows.isEmpty())
            emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 0));
        return;
    }
    // Any other change resets the model, which clears the table's selection. Example: adding a
    // link resets, while editing a description only repaints.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int TWHyperlinkArrayController::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TWHyperlinkArrayController::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant TWHyperlinkArrayController::data(const QModelIndex &index, int role) const
{
    const std::shared_ptr<TWHyperlink> link = linkAtRow(index.row());
    if (!link)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return link->description();
    case Qt::ToolTipRole:
        // A link without an address shows an empty tooltip.
        return link->linkURL().value_or(QString());
    default:
        return {};
    }
}

// --- TWBranchHyperlinks ---

TWBranchHyperlinks::TWBranchHyperlinks(QObject *parent) : TWHyperlinkArrayController(parent) {}

void TWBranchHyperlinks::setBranch(const std::shared_ptr<TWMapBranch> &branch)
{
    m_branch = branch;
    // Reloads at once, also for a null branch, which empties the table.
    rearrangeObjects();
}

TWHyperlinkArrayController::LinkList TWBranchHyperlinks::arrangedObjects() const
{
    const std::shared_ptr<TWMapBranch> branch = m_branch.lock();
    // An expired or unset branch gives an empty list.
    return branch ? branch->hyperlinks() : LinkList();
}

void TWBranchHyperlinks::addObject(const std::shared_ptr<TWHyperlink> &link)
{
    const std::shared_ptr<TWMapBranch> branch = m_branch.lock();
    if (!branch || !link)
        return;
    // Null links, or calls with no branch, are ignored; new links are appended after the last one.
    branch->publicInsertHyperlink(link, branch->countOfHyperlinks());
    rearrangeObjects();
}

// --- TWHyperlinkTableView ---

TWHyperlinkTableView::TWHyperlinkTableView(QWidget *parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("hyperlinkTableView"));
    setAcceptDrops(true);
    // Drops always append at the end, so no insertion point is shown.
    setDropIndicatorShown(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &) { editSelectedHyperlink(); });
    m_addMenu = makeKindMenu(QStringLiteral("addMenu"), [this](int kind) { addHyperlink(kind); });
    m_changeMenu = makeKindMenu(QStringLiteral("changeMenu"),
                                [this](int kind) { changeSelectedHyperlink(kind); });
    // The change menu shows the selected link's kind.
    connect(m_changeMenu, &QMenu::aboutToShow, this, [this] {
        const std::shared_ptr<TWHyperlink> link = selectedHyperlink();
        for (QAction *item : m_changeMenu->actions()) {
            item->setEnabled(link != nullptr);
            // Items are disabled with no selection and checked only for the selected link's kind.
            item->setChecked(link && item->data().toInt() == link->linkType());
        }
    });
}

QMenu *TWHyperlinkTableView::makeKindMenu(const QString &name, std::function<void(int)> action)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(name);
    // Each integer from LocalFile to EMail is treated as a kind, its value stored in the item's
    // data for the change menu's check.
    for (int kind = TWHyperlink::LocalFile; kind <= TWHyperlink::EMail; ++kind) {
        QAction *item = menu->addAction(TWHyperlink::labelForType(kind));
        item->setData(kind);
        item->setCheckable(true);
        connect(item, &QAction::triggered, this, [action, kind] { action(kind); });
    }
    return menu;
}

QStringList TWHyperlinkTableView::supportedDragTypes()
{
    // The URI list comes first, matching the order concludeDragOperation tests.
    return QStringList{QStringLiteral("text/uri-list")} + vCardTypes();
}

void TWHyperlinkTableView::setHyperlinkArrayController(TWHyperlinkArrayController *controller)
{
    // The view does not own the controller; it keeps it to reach the links behind the rows.
    m_controller = controller;
    setModel(controller);
}

std::shared_ptr<TWHyperlink> TWHyperlinkTableView::selectedHyperlink() const
{
    if (!m_controller || !selectionModel())
        return nullptr;
    QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty())
        return nullptr;
    // selectedRows follows selection order, so sorting makes the topmost selected row win when
    // several are selected.
    std::sort(rows.begin(), rows.end());
    return m_controller->linkAtRow(rows.first().row());
}

void TWHyperlinkTableView::editSelectedHyperlink()
{
    // No confirmation is passed because the link is already listed, so typing becomes an undo step
    // of its document.
    if (const std::shared_ptr<TWHyperlink> link = selectedHyperlink())
        TWHyperlinkEditor::edit(link, {}, documentOf(m_controller));
}

void TWHyperlinkTableView::showHyperlinkAddMenu(QWidget *sender)
{
    // The items are checkable and keep their last check, so they are cleared before each showing.
    for (QAction *item : m_addMenu->actions())
        item->setChecked(false);
    QWidget *anchor = sender ? sender : this;
    // Opens below the sender's bottom-left corner, or below the table's when there is no sender.
    m_addMenu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
}

void TWHyperlinkTableView::addHyperlink(int linkType)
{
    if (!m_controller)
        return;
    auto link = std::make_shared<TWHyperlink>(linkType);
    // The completion may run after the controller is destroyed; the QPointer turns it into a no-op
    // then, while the captured link stays alive until confirmed.
    const QPointer<TWHyperlinkArrayController> controller = m_controller;
    // Only a link the user confirmed joins the list: a cancelled one has no target.
    TWHyperlinkEditor::edit(
        link,
        [controller, link] {
            if (controller)
                controller->addObject(link);
        },
        documentOf(m_controller));
}

void TWHyperlinkTableView::changeSelectedHyperlink(int linkType)
{
    const std::shared_ptr<TWHyperlink> link = selectedHyperlink();
    if (!link)
        return;
    // The new kind and what its editor then changes are one step.
    TWHyperlinkEditor::edit(link, {}, documentOf(m_controller), linkType);
    // The same links keep their rows here, so this only repaints, showing the new kind's
    // description.
    if (m_controller)
        m_controller->rearrangeObjects();
}

QString TWHyperlinkTableView::toolTipForRow(int row) const
{
    if (!m_controller)
        return {};
    // The model's tooltip is the link's address, or empty when the row has no link.
    return m_controller->data(m_controller->index(row, 0), Qt::ToolTipRole).toString();
}

// --- drops ---

bool TWHyperlinkTableView::acceptsDrag(const QMimeData *data)
{
    if (!data)
        return false;
    // Any one supported format is enough to take the drag.
    for (const QString &type : supportedDragTypes())
        if (data->hasFormat(type))
            return true;
    return false;
}

void TWHyperlinkTableView::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptsDrag(event->mimeData())) {
        // Copy regardless of what the source proposed: the dragged item stays where it was.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TWHyperlinkTableView::dragMoveEvent(QDragMoveEvent *event)
{
    if (acceptsDrag(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TWHyperlinkTableView::dropEvent(QDropEvent *event)
{
    if (!acceptsDrag(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    // Accepted before the links are built; the drop is taken even if no row is added.
    event->accept();
    concludeDragOperation(event->mimeData());
}

void TWHyperlinkTableView::addLink(int linkType, const QString &url)
{
    auto link = std::make_shared<TWHyperlink>(linkType);
    // Called only after concludeDragOperation has checked m_controller.
    link->setValueForKey(url, LinkURL);
    m_controller->addObject(link);
}

int TWHyperlinkTableView::concludeDragOperation(const QMimeData *data)
{
    if (!m_controller || !data)
        return 0;
    const int before = m_controller->rowCount();
    if (data->hasFormat(QStringLiteral("text/uri-list"))) {
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile()) {
                const QString path = url.toLocalFile();
                if (QFileInfo(path).suffix().toLower() == QLatin1String("vcf"))
                    dropVCardFile(path);
                else
                    addLink(isThinkwebPath(path) ? TWHyperlink::ThinkwebFile
                                                 : TWHyperlink::LocalFile,
                            path);
                // Local paths never become web links.
                continue;
            }
            const QString address = url.toString();
            if (address.isEmpty())
                continue;
            // Only the URL's path is tested, so a query string after ".tweb" does not hide it.
            addLink(isThinkwebPath(url.path()) ? TWHyperlink::ThinkwebURL : TWHyperlink::URL,
                    address);
        }
    } else {
        // A card dragged as data reads like a dropped card file.
        for (const QString &type : vCardTypes())
            if (data->hasFormat(type)) {
                // Only the first card format found is read.
                dropVCardData(data->data(type));
                break;
            }
    }
    return m_controller->rowCount() - before;
}

bool TWHyperlinkTableView::addMailLink(const std::optional<QString> &address)
{
    // A card with no address, or an empty one, adds nothing and returns false.
    if (!m_controller || !address || address->isEmpty())
        return false;
    auto link = std::make_shared<TWHyperlink>(TWHyperlink::EMail);
    link->setValueForKey(*address, LinkURL);
    // Added before the editor opens, so it is already listed and the subject and body the user
    // types become an undo step.
    m_controller->addObject(link);
    // Subject and body are the user's to fill in.
    TWHyperlinkEditor::edit(link, {}, documentOf(m_controller));
    return true;
}

bool TWHyperlinkTableView::dropVCardFile(const QString &path)
{
    // True only when the card gave an address and a link was added.
    return addMailLink(VCardReader::primaryEmailAddressOfFile(path));
}

bool TWHyperlinkTableView::dropVCardData(const QByteArray &data)
{
    return addMailLink(VCardReader::primaryEmailAddress(data));
}

// --- TWHyperlinkPalette ---

TWHyperlinkPalette::TWHyperlinkPalette(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("hyperlinkPalette"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_hyperlinks = new TWBranchHyperlinks(this);
    m_table = new TWHyperlinkTableView(this);
    m_table->setHyperlinkArrayController(m_hyperlinks);
    // setBranch(nullptr) below disables the buttons until a single branch is selected.
    m_table->setFixedHeight(110);
    layout->addWidget(m_table);
    auto *buttons = new QHBoxLayout;
    m_addButton = new QPushButton(QStringLiteral("+"), this);
    m_addButton->setToolTip(TWLocalizedString(StringTable::DadoZiz, "Add a hyperlink"));
    connect(m_addButton, &QPushButton::clicked, this,
            [this] { m_table->showHyperlinkAddMenu(m_addButton); });
    m_changeButton = new QPushButton(TWLocalizedString(StringTable::DadoZiz, "Kind"), this);
    // The Kind button opens the table's change menu, whose items are refreshed each time it shows.
    m_changeButton->setMenu(m_table->changeMenu());
    buttons->addWidget(m_addButton);
    buttons->addWidget(m_changeButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    setBranch(nullptr);
}

void TWHyperlinkPalette::setDocument(TWPaletteHost *document)
{
    m_document = document;
    // Observes the notification from any sender; selectionChanged then reads the current
    // document's map.
    m_selectionObserver = NotificationCenter::defaultCenter().observe(
        TWMapsDoc::SelectedGraphicsChangedNotification, nullptr,
        [this](const Notification &) { selectionChanged(); });
    // Shows the new document's selection at once, without waiting for a notification.
    selectionChanged();
}

// Example: graphics of branches A, A and B give no branch; A, a graphic without a branch, and A
// give A.
void TWHyperlinkPalette::selectionChanged()
{
    const TWMapsDoc *maps = m_document ? m_document->mapsDocument() : nullptr;
    const TWMap *map = maps ? maps->currentMap().get() : nullptr;
    // The links of one branch only: several selected branches show none,
    // which the second branch seen settles.
    TWMapBranch *only = nullptr;
    if (map) {
        for (const std::shared_ptr<TWGraphic> &graphic : map->selectedGraphics()) {
            TWMapBranch *branch = graphic->branch();
            if (!branch || branch == only)
                continue;
            if (only) {
                only = nullptr;
                break;
            }
            only = branch;
        }
    }
    // shared_from_this requires that the branch is owned by a shared_ptr.
    setBranch(only ? only->shared_from_this() : nullptr);
}

void TWHyperlinkPalette::setBranch(const std::shared_ptr<TWMapBranch> &branch)
{
    // The same non-null branch keeps its observer and rows; a null branch always resets, emptying
    // the table.
    if (branch != m_hyperlinks->branch() || !branch) {
        // Whatever the branch posts may have changed its links, undo included.
        m_branchObserver =
            branch ? NotificationCenter::defaultCenter().observe(
                         QString(), branch.get(),
                         [this](const Notification &) { m_hyperlinks->rearrangeObjects(); })
                   : ObserverToken();
        m_hyperlinks->setBranch(branch);
    }
    // Adding and changing kinds need a branch to hold the links.
    m_addButton->setEnabled(branch != nullptr);
    m_changeButton->setEnabled(branch != nullptr);
}
