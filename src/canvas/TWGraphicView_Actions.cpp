// The canvas's menu commands and what their menu items show: attaching
// graphics, their z-order, branch types, alignment and text size, automatic
// arrangement, collapsing, map and preference switches, select all and undo.

#include "canvas/SpellableTextView.h"
#include "canvas/TWCanvasHost.h"
#include "canvas/TWGraphicView.h"
#include "graphics/TWCircle.h"
#include "graphics/TWFlexiBranch.h"
#include "graphics/TWLine.h"
#include "graphics/TWRectangle.h"
#include "graphics/TWTextArea.h"
#include "interface/AttributedStringExtensions.h"
#include "interface/ImageExtensions.h"
#include "mapdrawing/TWMapLayout.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapDrawingServices.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/Random.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "render/PictureDrawing.h"
#include "support/Image.h"
#include "support/TWImageLoader.h"
#include "support/TWPreferences.h"

#include <QAction>
#include <QClipboard>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QSet>
#include <algorithm>

namespace {

// The longest side of a picture attached from a file.
constexpr float AttachedPictureMaximum = 120;
// Size given to each new attached text by doAttachText; rectangles and ovals are attached with a
// default-constructed Size instead.
const Size AttachedTextSize(150, 75);

using Action = std::function<void(TWGraphicView &, const QVariant &)>;

// One command: the selector string a menu or toolbar sends, and the callable run on the view with
// that item's argument. The argument carries a tag only for the branch-type and layout-mode
// entries; the others ignore it.
struct MenuAction
{
    const char *selector;
    Action perform;
};

// The commands the canvas takes from menus and toolbars.
const QList<MenuAction> &menuActionTable()
{
    using V = TWGraphicView;
    using A = const QVariant &;
    // Built once, on the first call, as a function-local static that lasts for the program, so the
    // entry pointers kept by findMenuAction stay valid. The align entries pass 0 for left, 2 for
    // center and 1 for right, and the "alignTW…" and plain "align…" forms do the same thing.
    static const QList<MenuAction> table{
        {"doAttachRectangle:", [](V &v, A) { v.doAttachRectangle(); }},
        {"doAttachOval:", [](V &v, A) { v.doAttachOval(); }},
        {"doAttachText:", [](V &v, A) { v.doAttachText(); }},
        {"doAttachImage:", [](V &v, A) { v.doAttachImage(); }},
        {"doBringToFront:",
         [](V &v, A) {
             // Each z-order entry does nothing when the view has no map. Otherwise it moves the
             // map's selected graphics.
             if (TWMap *m = v.map())
                 m->publicMoveSelectedGraphicsToFront();
         }},
        {"doBringForward:",
         [](V &v, A) {
             if (TWMap *m = v.map())
                 m->publicMoveSelectedGraphicsForward();
         }},
        {"doSendBack:",
         [](V &v, A) {
             if (TWMap *m = v.map())
                 m->publicMoveSelectedGraphicsBack();
         }},
        {"doSendToBack:",
         [](V &v, A) {
             if (TWMap *m = v.map())
                 m->publicMoveSelectedGraphicsToBack();
         }},
        // Kept so that items sending them find a target that ignores them.
        {"bringToFront:", [](V &, A) {}},
        {"sendToBack:", [](V &, A) {}},
        {"doChangeBranchType:", [](V &v, A tag) { v.doChangeBranchType(tag.toInt()); }},
        // The palettes these opened are gone: the items stay, disabled.
        {"doBranchTypes:", [](V &, A) {}},
        {"doDisplayOutlineNumbersForToolbar:", [](V &, A) {}},
        {"doDisplayOutlineNumbers:", [](V &v, A) { v.doDisplayOutlineNumbers(); }},
        {"doLayoutAssistanceMode:", [](V &v, A tag) { v.doLayoutAssistanceMode(tag.toInt()); }},
        {"doSnapLinesMode:", [](V &v, A) { v.doSnapLinesMode(); }},
        {"doCheckSpelling:", [](V &v, A) { v.doCheckSpelling(); }},
        {"autoArrangeTree:", [](V &v, A) { v.autoArrangeTree(); }},
        {"autoArrangeSelectedBranch:", [](V &v, A) { v.autoArrangeSelectedBranch(); }},
        {"toggleHideChildren:", [](V &v, A) { v.toggleHideChildren(); }},
        {"alignTWTextLeft:", [](V &v, A) { v.alignText(0); }},
        {"alignTWTextCenter:", [](V &v, A) { v.alignText(2); }},
        {"alignTWTextRight:", [](V &v, A) { v.alignText(1); }},
        {"alignLeft:", [](V &v, A) { v.alignText(0); }},
        {"alignCenter:", [](V &v, A) { v.alignText(2); }},
        {"alignRight:", [](V &v, A) { v.alignText(1); }},
        {"increaseFontSize:", [](V &v, A) { v.changeFontSize(1); }},
        {"decreaseFontSize:", [](V &v, A) { v.changeFontSize(-1); }},
        {"makeNaturalSize:", [](V &v, A) { v.makeNaturalSize(); }},
        {"selectAll:", [](V &v, A) { v.selectAll(); }},
        {"undo:", [](V &v, A) { v.undo(); }},
        {"copy:", [](V &v, A) { v.copy(); }},
        {"cut:", [](V &v, A) { v.cut(); }},
        {"paste:", [](V &v, A) { v.paste(); }},
        {"pasteToAttachedGraphic:", [](V &v, A) { v.pasteToAttachedGraphic(); }},
    };
    return table;
}

// Looks a selector up in a hash built on the first call from menuActionTable, mapping each
// selector to its entry. An unknown selector gets QHash's default value, nullptr, which callers
// treat as "not handled".
const MenuAction *findMenuAction(const QString &selector)
{
    static const QHash<QString, const MenuAction *> index = [] {
        QHash<QString, const MenuAction *> result;
        for (const MenuAction &action : menuActionTable())
            result.insert(QString::fromLatin1(action.selector), &action);
        return result;
    }();
    return index.value(selector);
}

// The shape classes the branch-type items choose between.
enum Kind { LineKind = 1, RectangleKind = 2, CircleKind = 4, FlexiKind = 8, AllKinds = 15 };

// Gives each shape class one bit, so kinds can be OR-ed into a mask in validateMenuItem. Any other
// class gives 0 and adds nothing to the mask. A null shape also fails every dynamic_cast and gives
// 0.
int kindOf(const TWGraphic *shape)
{
    if (dynamic_cast<const TWLine *>(shape))
        return LineKind;
    if (dynamic_cast<const TWRectangle *>(shape))
        return RectangleKind;
    if (dynamic_cast<const TWCircle *>(shape))
        return CircleKind;
    if (dynamic_cast<const TWFlexiBranch *>(shape))
        return FlexiKind;
    return 0;
}

// Looks up a title in the DadoZiz string table, with the English text serving as the key.
QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, QString::fromLatin1(key));
}

// The picture types a document holds; other formats Qt reads are not taken.
QStringList pictureFileTypes()
{
    return TWImageLoader::plainImageFileTypes();
}

// The selected graphics' distinct branches, in selection order.
QList<std::shared_ptr<TWMapBranch>> selectedBranchesOf(const TWMap &map)
{
    // The result holds shared pointers made with shared_from_this, so each branch must already be
    // owned by a shared_ptr. Each branch then stays alive while a caller's loop changes the map.
    QList<std::shared_ptr<TWMapBranch>> branches;
    for (TWMapBranch *branch : map.selectedBranches())
        branches << branch->shared_from_this();
    return branches;
}

} // namespace

// --- responding ---

bool TWGraphicView::respondsToMenuAction(const QString &selector) const
{
    // True for every selector in the table, including the entries that do nothing. Those selectors
    // are still claimed by the canvas.
    return findMenuAction(selector) != nullptr;
}

// Selectors are listed in table order, one per entry.
QStringList TWGraphicView::menuActionSelectors()
{
    QStringList selectors;
    for (const MenuAction &action : menuActionTable())
        selectors << QString::fromLatin1(action.selector);
    return selectors;
}

void TWGraphicView::performMenuAction(const QString &selector, const QVariant &argument)
{
    // A selector missing from the table is ignored without any message.
    if (const MenuAction *action = findMenuAction(selector))
        action->perform(*this, argument);
}

namespace {

struct MenuItem
{
    const char *selector;
    // A nonzero tag is passed to the command as its argument and added to the item's key in
    // menuActions.
    int tag; // 0: none
    const char *title;
};

// The items the document window's menus show, in menu order; titles from
// the "DadoZiz" table. Tagged items are keyed "selector:tag".
const MenuItem menuItems[] = {
    {"doAttachRectangle:", 0, "Attach Rectangle"},
    {"doAttachOval:", 0, "Attach Oval"},
    {"doAttachText:", 0, "Attach Text"},
    {"doAttachImage:", 0, "Attach Image..."},
    {"doBringToFront:", 0, "Bring to Front"},
    {"doBringForward:", 0, "Bring Forward"},
    {"doSendBack:", 0, "Send Backward"},
    {"doSendToBack:", 0, "Send to Back"},
    {"doChangeBranchType:", 1, "Line"},
    {"doChangeBranchType:", 2, "Rectangle"},
    {"doChangeBranchType:", 3, "Circle"},
    {"doChangeBranchType:", 5, "Flexi"},
    {"doDisplayOutlineNumbers:", 0, "Show Outline Numbers"},
    {"doLayoutAssistanceMode:", 1, "Free Layout"},
    {"doLayoutAssistanceMode:", 2, "Loose Layout"},
    {"doLayoutAssistanceMode:", 3, "Tight Layout"},
    {"doSnapLinesMode:", 0, "Snap Lines"},
    {"doCheckSpelling:", 0, "Check Spelling While Typing"},
    {"autoArrangeTree:", 0, "Auto-arrange Tree"},
    {"autoArrangeSelectedBranch:", 0, "Auto-arrange Branch"},
    {"toggleHideChildren:", 0, "Hide Children"},
    {"alignTWTextLeft:", 0, "Align Left"},
    {"alignTWTextCenter:", 0, "Center"},
    {"alignTWTextRight:", 0, "Align Right"},
    {"increaseFontSize:", 0, "Bigger"},
    {"decreaseFontSize:", 0, "Smaller"},
    {"makeNaturalSize:", 0, "Make Natural Size"},
    {"selectAll:", 0, "Select All"},
    {"undo:", 0, "Undo"},
};

} // namespace

// Creates the QActions only on the first call, while m_menuActions is empty, and returns the same
// hash afterwards. Selectors already end in ':', so the tagged "Line" item is keyed
// "doChangeBranchType:1". Untagged items are keyed by the bare selector and get an empty QVariant
// as their argument.
const QHash<QString, QAction *> &TWGraphicView::menuActions()
{
    if (m_menuActions.isEmpty()) {
        for (const MenuItem &item : menuItems) {
            const QString selector = QString::fromLatin1(item.selector);
            const QString key = item.tag ? selector + QString::number(item.tag) : selector;
            m_menuActions.insert(key,
                                 m_router.makeAction(selector, dadoZiz(item.title), this,
                                                     item.tag ? QVariant(item.tag) : QVariant()));
        }
    }
    return m_menuActions;
}

// --- validation ---

bool TWGraphicView::validateAction(const QString &selector) const
{
    // Validates with no tag. For doChangeBranchType: the empty QVariant gives tag 0, so others is
    // -1 and the item is enabled whenever something is selected.
    return validateMenuItem(selector, QVariant()).enabled;
}

TWResponder::ItemState TWGraphicView::validateMenuItem(const QString &selector,
                                                       const QVariant &tag) const
{
    // Any selector not matched below returns this state as it was constructed.
    ItemState state;
    const TWMap *m = map();
    const TWMap::GraphicList none;
    // With no map, selected binds to the empty local list, so the reference is always valid and n
    // is 0.
    const TWMap::GraphicList &selected = m ? m->selectedGraphics() : none;
    const qsizetype n = selected.size();
    // True when any selected graphic has a branch that passes the test. Graphics without a branch
    // never count.
    const auto someBranch = [&](const std::function<bool(const TWMapBranch &)> &test) {
        return std::any_of(selected.begin(), selected.end(),
                           [&](const auto &g) { return g->branch() && test(*g->branch()); });
    };

    if (selector == QLatin1String("undo:")) {
        // Titled and enabled as the document would: the canvas answers first.
        // Text being typed counts, since undoing commits it before taking it back.
        const UndoManager *manager = m_document ? m_document->undoManager() : nullptr;
        const QString name = manager ? manager->undoActionName() : QString();
        // With no action name, the title is just the localized "Undo". Otherwise it is that word,
        // a space, and the name.
        state.title = name.isEmpty() ? dadoZiz("Undo") : dadoZiz("Undo") + u' ' + name;
        // A layout still waiting holds the last edit's step open; undo runs it first.
        state.enabled = m_editingTextArea || m_layoutGroupOpen || (manager && manager->canUndo());
    } else if (selector == QLatin1String("pasteToAttachedGraphic:")) {
        // Enabled when the clipboard has no data at all, or has data in neither the graphic nor
        // the branch format.
        const QMimeData *pasteboard = QGuiApplication::clipboard()->mimeData();
        state.enabled = !pasteboard || (!pasteboard->hasFormat(GraphicPboardType) &&
                                        !pasteboard->hasFormat(BranchPboardType));
    } else if (selector == QLatin1String("clear:") || selector == QLatin1String("copy:") ||
               selector == QLatin1String("cut:") ||
               selector == QLatin1String("doAttachRectangle:") ||
               selector == QLatin1String("doAttachOval:") ||
               selector == QLatin1String("doAttachImage:") ||
               selector == QLatin1String("doAttachText:") ||
               selector == QLatin1String("alignTWTextLeft:") ||
               selector == QLatin1String("alignTWTextRight:") ||
               selector == QLatin1String("alignTWTextCenter:")) {
        // These commands need only a non-empty selection of any graphics.
        state.enabled = n > 0;
    } else if (selector == QLatin1String("increaseFontSize:") ||
               selector == QLatin1String("decreaseFontSize:")) {
        // Sizes of labels and attached texts: a branch's graphic must be selected.
        state.enabled = someBranch([](const TWMapBranch &) { return true; });
    } else if (selector == QLatin1String("addSiblingBranch:")) {
        state.enabled = someBranch([](const TWMapBranch &b) { return b.parent() != nullptr; });
    } else if (selector == QLatin1String("makeNaturalSize:")) {
        state.enabled = std::any_of(selected.begin(), selected.end(),
                                    [](const auto &g) { return g->hasNaturalSize(); });
    } else if (selector == QLatin1String("toggleHideChildren:")) {
        // Enabled when some selected branch has children. The title reads "Show Children" as soon
        // as any selected branch has hidden children, even if other selected branches show theirs.
        state.enabled = someBranch([](const TWMapBranch &b) { return !b.children().isEmpty(); });
        const bool hidden = someBranch([](const TWMapBranch &b) { return b.childrenHidden(); });
        state.title = dadoZiz(hidden ? "Show Children" : "Hide Children");
    } else if (selector == QLatin1String("doChangeBranchType:")) {
        // Builds a mask of the main-graphic kinds of the selected branches, stopping early once
        // all four bits are set. For example, a line branch and a circle branch give seen = 1 | 4
        // = 5. Graphics with no branch or no main graphic add nothing.
        int seen = 0;
        for (const auto &g : selected) {
            if (seen == AllKinds)
                break;
            if (const TWMapBranch *b = g->branch(); b && b->mainGraphic())
                seen |= kindOf(b->mainGraphic().get());
        }
        // A type is offered when some selected branch is of another kind.
        const int others = [&] {
            // Tags are menu numbers (1, 2, 3, 5), not kind bits. Each maps to the mask of every
            // kind except its own. For "Line" (tag 1), others = 15 & ~1 = 14. With seen = 5, 5 &
            // 14 = 4, so the item is enabled. With only line branches, seen = 1 and 1 & 14 = 0, so
            // it is off.
            switch (tag.toInt()) {
            case 1:
                return AllKinds & ~LineKind;
            case 2:
                return AllKinds & ~RectangleKind;
            case 3:
                return AllKinds & ~CircleKind;
            case 5:
                return AllKinds & ~FlexiKind;
            default:
                return -1;
            }
        }();
        // Without a selection there is nothing to change: the item is off.
        state.enabled = n > 0 && (others == -1 || (seen & others) != 0);
    } else if (selector == QLatin1String("doBringToFront:") ||
               selector == QLatin1String("doBringForward:") ||
               selector == QLatin1String("doSendBack:") ||
               selector == QLatin1String("doSendToBack:")) {
        // The z-order commands are enabled only when some selected branch has at least one linked
        // graphic.
        state.enabled =
            someBranch([](const TWMapBranch &b) { return b.countOfLinkedGraphics() > 0; });
    } else if (selector == QLatin1String("doBranchTypes:")) {
        const int type = tag.toInt();
        state.enabled = false;
        // Always disabled. The item is checked when its tag is from 1 to 5 and equals the
        // preferred branch type.
        state.checked = type >= 1 && type <= 5 && type == TWPreferences::branchType();
    } else if (selector == QLatin1String("doDisplayOutlineNumbersForToolbar:")) {
        state.enabled = false;
    } else if (selector == QLatin1String("doDisplayOutlineNumbers:")) {
        state.checked = m && m->showOutlineNumbers();
    } else if (selector == QLatin1String("doLayoutAssistanceMode:")) {
        // The mode item whose tag equals the map's current layout assistance mode is checked.
        // Without a map, none is.
        state.checked = m && tag.toInt() == m->layoutAssistanceMode();
    } else if (selector == QLatin1String("doSnapLinesMode:")) {
        state.checked = TWPreferences::snapLines();
    } else if (selector == QLatin1String("doCheckSpelling:")) {
        state.checked = TWPreferences::continuousSpellCheck();
    }
    return state;
}

// --- attaching graphics ---

namespace {

// Creates one linked graphic of the given type on each selected branch and runs then on each new
// graphic. It then replaces the selection with the new graphics, in creation order. Branches whose
// creation returns null are skipped. The old selection is still cleared when nothing was created.
void attachToSelection(TWGraphicView &view, int type, Size size, const QVariant &userData,
                       const std::function<void(TWMapBranch &, TWGraphic &)> &then = nullptr)
{
    TWMap *m = view.map();
    if (!m)
        return;
    QList<std::shared_ptr<TWGraphic>> created;
    // The loop runs over a list of branches taken before any graphic is created.
    for (const std::shared_ptr<TWMapBranch> &branch : selectedBranchesOf(*m)) {
        if (std::shared_ptr<TWGraphic> g =
                branch->publicCreateLinkedGraphicOfType(type, size, std::nullopt, userData)) {
            if (then)
                then(*branch, *g);
            created << g;
        }
    }
    m->removeAllSelectedGraphics();
    // Inserting at the current count appends, so the new selection keeps the order the graphics
    // were created in.
    for (const std::shared_ptr<TWGraphic> &g : std::as_const(created))
        m->insertObjectInSelectedGraphicsAtIndex(g, m->countOfSelectedGraphics());
}

} // namespace

void TWGraphicView::doAttachRectangle()
{
    attachToSelection(*this, TWMapBranch::LinkedRectangle, Size(), QVariant());
}

void TWGraphicView::doAttachOval()
{
    attachToSelection(*this, TWMapBranch::LinkedOval, Size(), QVariant());
}

void TWGraphicView::doAttachText()
{
    attachToSelection(*this, TWMapBranch::LinkedText, AttachedTextSize, QVariant());
}

void TWGraphicView::doAttachImage()
{
    Alerts::OpenPanelOptions options;
    options.fileTypes = pictureFileTypes();
    // The panel offers only pictureFileTypes. Nothing happens unless exactly one file is chosen,
    // so a cancelled panel with an empty list does nothing.
    const QStringList chosen = Alerts::current().runOpenPanel(options);
    if (chosen.size() == 1)
        attachImageFile(chosen.first());
}

// Returns nullopt when the loader cannot read the file or PictureDrawing cannot draw the result.
// Otherwise it gives the image the file's name, without its directory, and returns it.
std::optional<Image> TWGraphicView::drawablePictureFile(const QString &path)
{
    std::optional<Image> image = TWImageLoader::imageWithContentsOfFile(path);
    if (!image || !PictureDrawing::isDrawable(*image))
        return std::nullopt;
    PictureDrawing::nameChosenFile(*image, QFileInfo(path).fileName());
    return image;
}

std::optional<Image> TWGraphicView::pictureFromFile(const QString &path)
{
    // A drawable picture also goes through the too-large notice. A failure shows the refusal alert
    // and returns nullopt.
    if (std::optional<Image> image = drawablePictureFile(path)) {
        PictureDrawing::tellIfTooLarge(*image, QFileInfo(path).fileName());
        return image;
    }
    refusePictureFile(path);
    return std::nullopt;
}

void TWGraphicView::refusePictureFile(const QString &path)
{
    // Logs the full path, while the alert shows only the file name.
    qWarning().noquote() << QStringLiteral("Not a picture: %1").arg(path);
    Alerts::current().runAlertPanel(
        TWLocalizedString(StringTable::General, "The picture could not be added"),
        TWLocalizedString(StringTable::General,
                          "“%1” could not be read as a picture. A map takes PNG, GIF, BMP, "
                          "JPEG, TIFF, PDF and EPS pictures.")
            .arg(QFileInfo(path).fileName()),
        {TWLocalizedString(StringTable::General, "OK")});
}

void TWGraphicView::attachImageFile(const QString &path)
{
    // Unreadable or undrawable files have already been reported by pictureFromFile, so returning
    // here needs no further message.
    const std::optional<Image> image = pictureFromFile(path);
    if (!image)
        return;
    const QByteArray bytes = image->data();
    Size size = image->size();
    const float longest = std::max(size.width, size.height);
    // Pictures are scaled so their longest side becomes 120, keeping the aspect ratio. For
    // example, 600×300 gives factor 0.2, so 120×60, which is then passed through visibleSize. A
    // 100×80 picture keeps its own size.
    if (longest > AttachedPictureMaximum) {
        const float factor = AttachedPictureMaximum / longest;
        size = ImageExtensions::visibleSize(Size(size.width * factor, size.height * factor));
    }
    TWMapsDoc *document = mapsDoc();
    QString extension;
    // Only letters and digits of the suffix are kept. For example, "photo.png" gives "png".
    for (const QChar c : QFileInfo(path).suffix()) {
        if (c.isLetterOrNumber())
            extension.append(c);
    }
    // A file without a suffix is stored under the type its bytes have.
    if (extension.isEmpty())
        extension = QString::fromLatin1(image->dataType());
    // The lambda captures bytes, extension and document by reference. This works because
    // attachToSelection calls it before attachImageFile returns.
    attachToSelection(*this, TWMapBranch::LinkedImage, size, QVariant::fromValue(*image),
                      [&](TWMapBranch &branch, TWGraphic &graphic) {
                          // Each new graphic gets its own path, such as
                          // "Images/Branch3/Graphic7/<random number>.png". The same bytes are
                          // cached once per graphic under that path.
                          const QString packagePath =
                              QStringLiteral("Images/Branch%1/Graphic%2/%3.%4")
                                  .arg(QString::number(branch.branchNumber()),
                                       QString::number(graphic.graphicNumber()),
                                       QString::number(Random::next()), extension);
                          // Without a document, the graphic still gets the path, but no bytes are
                          // stored under it.
                          if (document)
                              document->setObjectInCachedData(bytes, packagePath);
                          graphic.setImageFilename(packagePath);
                      });
}

// --- branch types and map switches ---

void TWGraphicView::doChangeBranchType(int tag)
{
    TWMap *m = map();
    if (!m)
        return;
    // The batch is created before the loop and destroyed at the end of the function, so every
    // branch change happens while it exists.
    const TWMap::SelectionMovesBatch batch(*m);
    for (const std::shared_ptr<TWMapBranch> &branch : selectedBranchesOf(*m)) {
        // Only tags 1, 2, 3 and 5 change a branch. Any other tag logs one warning per selected
        // branch and changes nothing.
        if (tag == 1 || tag == 2 || tag == 3 || tag == 5)
            branch->publicChangeToBranchType(tag);
        else
            qWarning().noquote() << "ERROR: unknown graphic type selected in inspector controller";
    }
}

void TWGraphicView::doDisplayOutlineNumbers()
{
    if (TWMap *m = map())
        m->setShowOutlineNumbers(!m->showOutlineNumbers());
}

void TWGraphicView::doLayoutAssistanceMode(int tag)
{
    // The tag is passed to the map without any range check.
    if (TWMap *m = map())
        m->setLayoutAssistanceMode(tag);
}

void TWGraphicView::doSnapLinesMode()
{
    TWPreferences::setSnapLines(!TWPreferences::snapLines());
}

void TWGraphicView::doCheckSpelling()
{
    // The preference is global. Only a label currently being edited has its editor updated at
    // once.
    TWPreferences::setContinuousSpellCheck(!TWPreferences::continuousSpellCheck());
    // The label being typed follows at once.
    if (SpellableTextView *editor = editorView(); editor && m_editingTextArea)
        editor->setContinuousSpellCheckingEnabled(TWPreferences::continuousSpellCheck());
}

void TWGraphicView::autoArrangeTree()
{
    TWMap *m = map();
    if (!m)
        return;
    // Arranges the whole map and then names the undo step. The manager may be null when the view
    // has no document.
    m->drawingServices().autoArrange(*m);
    UndoManager::setActionName(m_document ? m_document->undoManager() : nullptr,
                               dadoZiz("Auto-arrange Tree"));
}

void TWGraphicView::autoArrangeSelectedBranch()
{
    TWMap *m = map();
    if (!m)
        return;
    const QList<std::shared_ptr<TWMapBranch>> branches = selectedBranchesOf(*m);
    // The whole map is arranged when no branch is selected or when any selected branch is the
    // root. Otherwise only the selected branches get the tight layout.
    const bool whole = branches.isEmpty() || std::any_of(branches.begin(), branches.end(),
                                                         [](const auto &b) { return b->isRoot(); });
    if (whole)
        m->drawingServices().autoArrange(*m);
    else
        TWMapLayout::performTightAutoLayoutWithMovedBranches(*m, branches, true);
    UndoManager::setActionName(m_document ? m_document->undoManager() : nullptr,
                               dadoZiz("Auto-arrange Branch"));
}

void TWGraphicView::toggleHideChildren()
{
    if (TWMap *m = map()) {
        // Each selected branch toggles on its own, so a mixed selection swaps each branch's state
        // rather than making them all the same.
        for (const std::shared_ptr<TWMapBranch> &branch : selectedBranchesOf(*m))
            branch->publicToggleHideChildren();
    }
}

// --- text ---

void TWGraphicView::alignText(int alignment)
{
    TWMap *m = map();
    if (!m)
        return;
    // Records branches whose label is already aligned, so a branch whose shape and label are both
    // selected is aligned once.
    QSet<const TWMapBranch *> aligned;
    const TWMap::GraphicList selected = m->selectedGraphics();
    for (const std::shared_ptr<TWGraphic> &g : selected) {
        TWMapBranch *branch = g->branch();
        if (!branch)
            continue;
        // Linked graphics are aligned only when they are text areas. Other linked shapes are
        // skipped. A branch's own shape or label aligns the branch's enclosed text instead.
        if (g->isLinkedGraphic()) {
            if (auto *text = dynamic_cast<TWTextArea *>(g.get()))
                text->publicAlignText(alignment);
        } else if (!aligned.contains(branch) && branch->enclosedTextArea()) {
            aligned.insert(branch);
            branch->enclosedTextArea()->publicAlignText(alignment);
        }
    }
}

void TWGraphicView::changeFontSize(float step)
{
    TWMap *m = map();
    if (!m)
        return;
    // A branch whose shape and label are both selected changes once.
    QSet<const TWMapBranch *> changed;
    const TWMap::GraphicList selected = m->selectedGraphics();
    for (const std::shared_ptr<TWGraphic> &g : selected) {
        TWMapBranch *branch = g->branch();
        if (!branch)
            continue;
        // Selecting a branch's shape or its label changes the label's font. Returning false from
        // publicChangeFontSizeBy, for example at a size limit the branch refuses, gives a beep.
        if (g == branch->mainGraphic() || g == branch->enclosedTextArea()) {
            if (changed.contains(branch) || !branch->enclosedTextArea())
                continue;
            changed.insert(branch);
            if (!branch->enclosedTextArea()->publicChangeFontSizeBy(step))
                Alerts::current().beep();
        } else if (auto *text = dynamic_cast<TWTextArea *>(g.get())) {
            text->publicSetTextAndResize(
                AttributedStringExtensions::attributedStringWithFontSizeIncreasedBy(text->text(),
                                                                                    step));
        }
    }
}

void TWGraphicView::makeNaturalSize()
{
    if (TWMap *m = map()) {
        // Acts on each distinct selected branch. Validation enables the item only when some
        // selected graphic reports a natural size.
        for (const std::shared_ptr<TWMapBranch> &branch : selectedBranchesOf(*m))
            branch->makeNaturalSize();
    }
}

// --- selection and undo ---

void TWGraphicView::selectAll()
{
    TWMap *m = map();
    if (!m)
        return;
    // The selection is cleared first, then every graphic in the map is offered selection through
    // tryToSelect. What ends up selected depends on that call.
    m->removeAllSelectedGraphics();
    const TWMap::GraphicList graphics = m->graphics();
    for (const std::shared_ptr<TWGraphic> &g : graphics)
        g->tryToSelect();
}

// The steps run in order. Typed text is committed first so it becomes part of the undo history,
// then the waiting layout is run, then one step is undone. This matches validateMenuItem, which
// enables undo while text is edited or a layout group is open. With no manager, or nothing left to
// undo, the command beeps.
void TWGraphicView::undo()
{
    // The typed text is committed, then undone with everything else.
    if (m_editingTextArea)
        m_editingTextArea->setIsEditing(false);
    // The layout the last edit left waiting belongs to its step and holds it open.
    performPendingLayout();
    UndoManager *manager = m_document ? m_document->undoManager() : nullptr;
    if (manager && manager->canUndo())
        manager->undo();
    else
        Alerts::current().beep();
}
