/*
 * Builds the canvas's right-click menus for a mind map. There is one menu for empty space, one for
 * a branch's own shape or text, and one for any other graphic; on the text being edited, the text
 * editor's own menu is used instead. prepareForEvent settles the selection and ends text editing
 * without building anything. menuForEvent looks at what lies under the point, selects it, and
 * builds the matching menu, because most of the map's commands act on the selection. Each item
 * holds its map or branch weakly, so choosing an item whose target is gone does nothing.
 * TWDocument's two context-menu hooks route the canvas's requests here and keep the last menu that
 * was built.
 */
#include "application/TWCanvasContextMenu.h"

#include "application/TWDocument.h"
#include "application/TWMapViewOptions.h"

#include "canvas/SpellableTextView.h"
#include "canvas/TWGraphicView.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapDrawingServices.h"
#include "model/TWMapsDoc.h"
#include "palettes/TWDockedPalettesController.h"
#include "palettes/TWGraphicStyleController.h"
#include "palettes/TWMapStyleController.h"
#include "palettes/TWStylePalettes.h"
#include "palettes/TWStyleView.h"
#include "platform/TWLocalizedString.h"

#include <QAction>
#include <QMenu>
#include <QPointF>
#include <QVariantMap>

namespace {

// Looks the key up in the DadoZiz string table, so every title in these menus is localized.
QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, key);
}

// A title key paired with the type code an item carries in its data; NewBranchKinds is the list of
// four kinds offered under each branch-creation submenu.
struct BranchKind
{
    const char *title;
    int type;
};
const BranchKind NewBranchKinds[] = {{"Line Branch", TWCContextMenuController::LineType},
                                     {"Rectangle Branch", TWCContextMenuController::RectangleType},
                                     {"Oval Branch", TWCContextMenuController::OvalType},
                                     {"Flexi Branch", TWCContextMenuController::FlexiType}};

// An item sending its action to a target that may be gone by the time it is chosen.
template <class T, class F>
QAction *addItem(QMenu *menu, const QString &title, const std::shared_ptr<T> &target,
                 const QVariant &represented, F action)
{
    // The represented value rides in the action's data, and the map or branch method reads it back
    // from the item it is handed.
    QAction *item = menu->addAction(title);
    item->setData(represented);
    // Only a weak_ptr is captured, so the menu does not keep its target alive; once the last owner
    // lets go, lock returns null and the click is ignored.
    const std::weak_ptr<T> weak = target;
    // The item itself is the connection's context, so the connection ends when the item is
    // deleted.
    QObject::connect(item, &QAction::triggered, item, [weak, item, action] {
        if (const std::shared_ptr<T> strong = weak.lock())
            action(*strong, item);
    });
    return item;
}

// An item that only opens its submenu.
QMenu *addSubmenu(QMenu *menu, const QString &title, const QVariant &represented = QVariant())
{
    // The submenu's own action carries data too; for example, Add Branch carries the click
    // location.
    QMenu *submenu = menu->addMenu(title);
    submenu->menuAction()->setData(represented);
    return submenu;
}

// The style menu of the docked style palettes of the map's document (the map
// styles' or the graphic styles'); the item stays, disabled, without one.
void addStyleItem(QMenu *menu, const TWMap &map, bool mapStyles)
{
    // The document is reached through map, then maps document, then document, and it must be a
    // TWDocument; any missing link leaves styles null.
    const auto *document =
        map.document() ? dynamic_cast<const TWDocument *>(map.document()->document()) : nullptr;
    const TWStylePalettes *styles = document && document->dockedPalettesController()
                                        ? document->dockedPalettesController()->stylePalettes()
                                        : nullptr;
    QMenu *styleMenu = nullptr;
    if (styles && mapStyles && styles->mapController())
        styleMenu = styles->mapController()->styleMenu();
    else if (styles && !mapStyles && styles->graphicController())
        styleMenu = styles->graphicController()->styleMenu();
    // The palette's own style menu object is inserted, under the localized Style title.
    if (styleMenu) {
        QAction *item = menu->addMenu(styleMenu);
        item->setText(dadoZiz("Style"));
        return;
    }
    // Without a palette menu, a disabled Style item keeps the menu's layout the same.
    menu->addAction(dadoZiz("Style"))->setEnabled(false);
}

// The {"type": type} form carried by the sibling and child creation items.
QVariantMap typeOptions(int type)
{
    return {{QStringLiteral("type"), type}};
}

// The target handed to addItem, so that items hold the map weakly.
std::shared_ptr<TWMap> sharedMap(TWMap &map)
{
    return map.shared_from_this();
}

std::shared_ptr<TWMapBranch> sharedBranch(TWMapBranch &branch)
{
    return branch.shared_from_this();
}

// The canvas knows the text area its editor is on.
bool isBeingEdited(const TWGraphic &graphic, const TWGraphicView &canvas)
{
    // Either test is enough: the text area reports itself as editing, or it is the one the
    // canvas's editor is on.
    const auto *text = dynamic_cast<const TWTextArea *>(&graphic);
    return text && (text->isEditing() || canvas.editingTextArea() == text);
}

// True only for a branch's main graphic or its enclosed text; other graphics linked to a branch,
// and graphics with no branch, get the graphic menu instead.
bool isBranchOwnGraphic(const TWGraphic &graphic)
{
    const TWMapBranch *branch = graphic.branch();
    return branch && (branch->mainGraphic().get() == &graphic ||
                      branch->enclosedTextArea().get() == &graphic);
}

} // namespace

// The check is made on the branch's main graphic, so right-clicking the text of a branch that is
// already selected keeps the whole selection. Otherwise the selection is cleared and only this
// graphic is tried, through tryToSelect.
void TWCContextMenuController::selectForMenu(TWMap &map, TWGraphic &graphic)
{
    const TWMapBranch *branch = graphic.branch();
    const TWGraphic *shape = branch ? branch->mainGraphic().get() : &graphic;
    if (shape && map.isGraphicSelected(shape))
        return;
    map.removeAllSelectedGraphics();
    graphic.tryToSelect();
}

void TWCContextMenuController::prepareForEvent(Point point, TWGraphicView &canvas)
{
    TWMap *map = canvas.map();
    if (!map)
        return;
    const std::shared_ptr<TWGraphic> graphic = map->graphicUnderPoint(point, nullptr);
    // Clicking on the text being edited leaves both the selection and the editor alone, so the
    // editor's menu can come up over it.
    if (graphic && isBeingEdited(*graphic, canvas))
        return;
    // The menu's commands act on the map: the text being typed elsewhere is
    // kept first, and no editor stays over what they take away.
    if (canvas.editingTextArea())
        canvas.endEditingTextArea();
    // A click on empty space clears the selection.
    if (!graphic) {
        map->removeAllSelectedGraphics();
        return;
    }
    selectForMenu(*map, *graphic);
}

// Returns a new menu, or null when the canvas has no map or the edited text has no editor view.
QMenu *TWCContextMenuController::menuForEvent(Point point, TWGraphicView &canvas, QWidget *parent)
{
    TWMap *map = canvas.map();
    if (!map)
        return nullptr;
    const std::shared_ptr<TWGraphic> graphic = map->graphicUnderPoint(point, nullptr);
    if (!graphic) {
        // Cleared here as well, so this holds even when prepareForEvent was not called.
        map->removeAllSelectedGraphics();
        return menuForMap(*map, point, parent);
    }
    // On the text being edited, the editor's own menu.
    if (isBeingEdited(*graphic, canvas)) {
        SpellableTextView *editor = canvas.editorView();
        if (!editor)
            return nullptr;
        // The point is in map coordinates. It is turned into a zero-size rect, mapped to the
        // canvas viewport, and then mapped into the editor's viewport, which is where the
        // hyperlink menu expects it.
        const QPointF at = canvas.viewportRectFromMap(Rect(point.x, point.y, 0, 0)).topLeft();
        QMenu *menu = editor->createHyperlinkContextMenu(
            editor->viewport()->mapFrom(canvas.viewport(), at.toPoint()));
        // Keeping the window flags while reparenting keeps the menu a popup while parent takes
        // ownership of it.
        menu->setParent(parent, menu->windowFlags());
        return menu;
    }
    if (!isBranchOwnGraphic(*graphic)) {
        selectForMenu(*map, *graphic);
        return menuForGraphic(*graphic, point, parent);
    }
    selectForMenu(*map, *graphic);
    return graphic->branch() ? menuForBranch(*graphic->branch(), point, parent) : nullptr;
}

QMenu *TWCContextMenuController::menuForMap(TWMap &map, Point point, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const std::shared_ptr<TWMap> target = sharedMap(map);
    // Each Add Branch item carries the click location with its kind. For example, an Oval item for
    // a click at (120, 80) carries {location: (120, 80), type: OvalType}, so the new branch goes
    // where the user clicked.
    const QPointF location = point.toQt();
    const auto create = [](TWMap &m, QAction *item) { m.publicCreateChildrenFromMenuItem(item); };

    QMenu *add = addSubmenu(menu, dadoZiz("Add Branch"),
                            QVariantMap{{QStringLiteral("location"), location}});
    for (const BranchKind &kind : NewBranchKinds)
        addItem(add, dadoZiz(kind.title), target,
                QVariantMap{{QStringLiteral("location"), location},
                            {QStringLiteral("type"), kind.type}},
                create);
    addItem(menu, dadoZiz("Auto Arrange"), target, QVariant(),
            [](TWMap &m, QAction *) { m.drawingServices().autoArrange(m); });
    addStyleItem(menu, map, true);

    QMenu *options = addSubmenu(menu, dadoZiz("View Options"));
    // View options act on the document's current map. They fall back to this map when there is no
    // document or the document has no current map.
    std::shared_ptr<TWMap> current = map.document() ? map.document()->currentMap() : nullptr;
    if (!current)
        current = target;
    for (const TWMapViewOption &option : TWMapViewOptions) {
        const QString key = QString::fromLatin1(option.key);
        QAction *item =
            addItem(options, dadoZiz(option.title), current, key, [key](TWMap &m, QAction *) {
                // The option is flipped from the map's value at the moment the item is chosen, not
                // from the check state captured here.
                m.setMapValue(!m.valueForKey(key).toBool(), key);
            });
        item->setCheckable(true);
        // The value is compared with toInt() != 0, so options stored as numbers also show as
        // checked.
        item->setChecked(current->valueForKey(key).toInt() != 0);
    }
    return menu;
}

// With no map, an empty menu is still returned. Shape items act on the branch itself and carry the
// new type as a plain int. The creation, delete and select items act on the map and its selection,
// as set when the menu's graphic was selected.
QMenu *TWCContextMenuController::menuForBranch(TWMapBranch &branch, Point, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    TWMap *map = branch.map();
    if (!map)
        return menu;
    const std::shared_ptr<TWMap> target = sharedMap(*map);
    const std::shared_ptr<TWMapBranch> self = sharedBranch(branch);

    QMenu *shape = addSubmenu(menu, dadoZiz("Shape"));
    const BranchKind shapes[] = {{"Line", LineType},
                                 {"Rectangle", RectangleType},
                                 {"Oval", OvalType},
                                 {"FlexiBranch", FlexiType}};
    for (const BranchKind &kind : shapes)
        addItem(shape, dadoZiz(kind.title), self, kind.type, [](TWMapBranch &b, QAction *item) {
            b.publicChangeToBranchTypeFromMenuItem(item);
        });
    addStyleItem(menu, *map, false);
    menu->addSeparator();

    // The submenu's own action defaults to a line branch.
    QMenu *sibling = addSubmenu(menu, dadoZiz("Add Sibling Branch"), typeOptions(LineType));
    for (const BranchKind &kind : NewBranchKinds)
        addItem(sibling, dadoZiz(kind.title), target, typeOptions(kind.type),
                [](TWMap &m, QAction *item) { m.publicCreateSiblingsFromMenuItem(item); });
    // The central branch has no siblings.
    sibling->menuAction()->setEnabled(!branch.isRoot());
    QMenu *child = addSubmenu(menu, dadoZiz("Add Child Branch"), typeOptions(LineType));
    for (const BranchKind &kind : NewBranchKinds)
        addItem(child, dadoZiz(kind.title), target, typeOptions(kind.type),
                [](TWMap &m, QAction *item) { m.publicCreateChildrenFromMenuItem(item); });
    addItem(menu, dadoZiz("Delete Branch"), target, QVariant(),
            [](TWMap &m, QAction *) { m.publicDeleteSelectedBranches(); });
    // The data names the key that toggle flips; the item is disabled when the branch has no
    // children to hide.
    QAction *hide = addItem(menu, dadoZiz("Hide Children"), self, QStringLiteral("childrenHidden"),
                            [](TWMapBranch &b, QAction *item) { b.toggle(item); });
    hide->setCheckable(true);
    hide->setChecked(branch.childrenHidden());
    hide->setEnabled(branch.countOfChildren() > 0);
    menu->addSeparator();

    addItem(menu, dadoZiz("Select Siblings"), target, QVariant(),
            [](TWMap &m, QAction *) { m.publicSelectSiblings(); });
    addItem(menu, dadoZiz("Select Descendants"), target, QVariant(),
            [](TWMap &m, QAction *) { m.publicSelectDescendants(); });
    menu->addSeparator();

    // Each item carries {"gType": kind} and creates a graphic linked to this branch.
    QMenu *graphic = addSubmenu(menu, dadoZiz("Add Graphic"));
    const BranchKind graphics[] = {
        {"Text", TextGraphicType}, {"Rectangle", RectangleType}, {"Oval", OvalType}};
    for (const BranchKind &kind : graphics)
        addItem(
            graphic, dadoZiz(kind.title), self, QVariantMap{{QStringLiteral("gType"), kind.type}},
            [](TWMapBranch &b, QAction *item) { b.publicCreateLinkedGraphicFromMenuItem(item); });
    return menu;
}

// A graphic whose branch has no map gets an empty menu. The ordering items act on the selected
// graphics, and Style offers the graphic styles.
QMenu *TWCContextMenuController::menuForGraphic(TWGraphic &graphic, Point, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    TWMap *map = graphic.branch() ? graphic.branch()->map() : nullptr;
    if (!map)
        return menu;
    const std::shared_ptr<TWMap> target = sharedMap(*map);
    addItem(menu, dadoZiz("Delete Branch"), target, QVariant(),
            [](TWMap &m, QAction *) { m.publicDeleteSelectedBranches(); });
    menu->addSeparator();
    addItem(menu, dadoZiz("Bring To Front"), target, QVariant(),
            [](TWMap &m, QAction *) { m.publicMoveSelectedGraphicsToFront(); });
    addItem(menu, dadoZiz("Bring Forward"), target, QVariant(),
            [](TWMap &m, QAction *) { m.publicMoveSelectedGraphicsForward(); });
    addItem(menu, dadoZiz("Send To Back"), target, QVariant(),
            [](TWMap &m, QAction *) { m.publicMoveSelectedGraphicsToBack(); });
    addItem(menu, dadoZiz("Send Back"), target, QVariant(),
            [](TWMap &m, QAction *) { m.publicMoveSelectedGraphicsBack(); });
    menu->addSeparator();
    addStyleItem(menu, *map, false);
    return menu;
}

// --- the document as the canvas's menu host ---

void TWDocument::prepareContextMenu(Point location)
{
    // Does nothing without a graphic view.
    if (TWGraphicView *view = graphicView())
        TWCContextMenuController::prepareForEvent(location, *view);
}

QMenu *TWDocument::contextMenu(Point location)
{
    TWGraphicView *view = graphicView();
    if (!view)
        return nullptr;
    // The previous menu is deleted before a new one is built, so only one is held at a time; the
    // view parents the new one.
    delete m_contextMenu;
    m_contextMenu = TWCContextMenuController::menuForEvent(location, *view, view);
    return m_contextMenu;
}
