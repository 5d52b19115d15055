/*
 * Tests the outline window of a document's map: the index-path helpers, the model's row height and
 * drag data, and an outline controller driven through its view, key equivalents, field editor,
 * notes pane, print panel and a bound table's drag and drop. The OutlineTest fixture makes an
 * untitled document and an OutlineController on it; its helpers add branches through the map's
 * selection, open every row, set the outline's and the map's selection together, and undo with the
 * queued work flushed. Most steps follow one order: change the map, settle() so queued
 * notifications run, then updateContent() so the rows are rebuilt before they are read.
 * printAsAUserDoes drives the print panel and the print dialog and waits on the running
 * TWPrintJob's finished signal.
 */
#include "DocumentTestSupport.h"
#include "PrintDialogs.h"
#include "application/TWOutlineIndexPaths.h"
#include "application/TWOutlineModel.h"
#include "application/TWOutlineView.h"
#include "application/TWOutlineViewController.h"
#include "application/TWTableViewBoundDragAndDrop.h"
#include "canvas/SpellableTextView.h"
#include "canvas/TWFindController.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "interface/FontPanel.h"
#include "mapdrawing/TWPrintJob.h"
#include "model/TWAttachedText.h"
#include "model/TWLinkServices.h"
#include "platform/TWLocalizedString.h"
#include "support/Color.h"
#include "support/Font.h"
#include "support/FontRegistry.h"
#include "support/Image.h"
#include "support/RichTextFormat.h"
#include "support/TWPreferences.h"

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QScrollBar>
#include <QTextEdit>
#include <poppler-qt6.h>

using TWOutlineIndexPaths::IndexPath;

namespace {

// Key or not as the test says.
class OutlineController : public TWOutlineViewController
{
public:
    // Passes false to the base constructor; the controllers built with true in
    // FollowsTheActiveDocument take whichever document is active, while this one keeps the
    // document handed to setDocument.
    OutlineController() : TWOutlineViewController(false) {}
    // Answers the key-window question from `key`, so a test can set it false and check that row
    // choices made in a background window do not reach the map.
    bool isKeyWindow() const override { return key; }
    bool key = true;
};

// A bare tree for the TreeAccess templates: `leaf` makes a node count as a leaf even with
// children, and `expanded` is read only by the row walk's predicate.
struct Node
{
    QList<Node *> children;
    bool leaf = false;
    bool expanded = false;
};

} // namespace

namespace {

// Prints into `path` as a user does: the print panel's orientation chosen
// and its Print... pressed, the print dialog answered; `meanwhile` done while
// the job runs, to its end. Whether it printed.
bool printAsAUserDoes(TWOutlineViewController &outline, int orientation, const QString &path,
                      const std::function<void()> &meanwhile = {})
{
    // Every lookup below yields null when the panel or its parts are missing; the helper then
    // records a failure with ADD_FAILURE and returns false rather than dereferencing null.
    outline.showPrintPanel();
    QDialog *panel = outline.printPanel();
    auto *chosen = panel ? panel->findChild<QComboBox *>(QStringLiteral("printOrientation")) : nullptr;
    auto *buttons = panel ? panel->findChild<QDialogButtonBox *>() : nullptr;
    if (!chosen || !buttons) {
        ADD_FAILURE() << "no print panel";
        return false;
    }
    // The orientation is the combo box's index; the tests pass 0 for upright and 1 for across, and
    // the PDF check expects 1 to give a sheet wider than it is tall.
    chosen->setCurrentIndex(orientation);
    QAbstractButton *print = nullptr;
    // The Print... button is found by its AcceptRole, not its text, so a translated label still
    // matches; if several buttons had that role, the last one would be taken.
    for (QAbstractButton *button : buttons->buttons())
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole)
            print = button;
    if (!print) {
        ADD_FAILURE() << "the print panel has no Print...";
        return false;
    }
    QTest::mouseClick(print, Qt::LeftButton);
    // Answers the print dialog that the click opened, pointing it at `path`; false means no dialog
    // came up or it would not take the path.
    if (!PrintDialogs::printToFile(path)) {
        ADD_FAILURE() << "the print dialog did not show, or did not take " << path.toStdString();
        return false;
    }
    // A QPointer reads as null if the job object is deleted, so the check and the spy below never
    // touch a destroyed job.
    const QPointer<TWPrintJob> job = TWPrintJob::running();
    if (!job) {
        ADD_FAILURE() << "no print started";
        return false;
    }
    // The spy is made before `meanwhile` runs, so a finish that happens during it is still
    // recorded.
    QSignalSpy finished(job.data(), &TWPrintJob::finished);
    if (meanwhile)
        meanwhile();
    // A minute of the processor under the sanitizers; a hang still fails here.
    EXPECT_TRUE(QTest::qWaitFor([&finished] { return !finished.isEmpty(); }, 600000));
    // Both checks are needed: after a timed-out wait the spy is empty and first() would be
    // invalid; otherwise the first emission's first argument says whether the job succeeded.
    return !finished.isEmpty() && finished.first().first().toBool();
}

} // namespace

// Checks each pair of paths against the expected ancestor and sibling relations and first common
// ancestor, then the many-path form.
TEST(OutlineIndexPaths, RelationsAndCommonAncestors)
{
    struct Case
    {
        IndexPath a, b;
        bool ancestor, sibling;
        std::optional<IndexPath> common;
    };
    // Read each row as a, b, ancestor, sibling, common: {} against {2} makes the empty path an
    // ancestor yet gives no common ancestor, and two equal paths {2,0} count as siblings, not
    // ancestors, sharing {2}; {1,2,3,4} against {1,2,5} is neither but shares {1,2}.
    const Case cases[] = {
        {{0, 1}, {0, 1, 3}, true, false, IndexPath{0}},
        {{0, 1, 2}, {0, 1, 3}, false, true, IndexPath{0, 1}},
        {{0}, {1}, false, true, std::nullopt},
        {{}, {2}, true, false, std::nullopt},
        {{2, 0}, {2, 0}, false, true, IndexPath{2}},
        {{1, 2, 3, 4}, {1, 2, 5}, false, false, IndexPath{1, 2}},
    };
    for (const Case &c : cases) {
        // The trace names the failing case by its index in the array, found by pointer difference.
        SCOPED_TRACE(testing::Message() << &c - cases);
        EXPECT_EQ(TWOutlineIndexPaths::isAncestorOf(c.a, c.b), c.ancestor);
        EXPECT_EQ(TWOutlineIndexPaths::isSiblingOf(c.a, c.b), c.sibling);
        EXPECT_EQ(TWOutlineIndexPaths::firstCommonAncestor(c.a, c.b), c.common);
    }
    using TWOutlineIndexPaths::firstCommonAncestorAmong;
    // Three paths share only {0}; one path alone, {3}, gives the empty path, while paths under
    // different top rows, {0,1} and {1,1}, and an empty list give no ancestor at all.
    EXPECT_EQ(firstCommonAncestorAmong({{0, 1, 2}, {0, 1, 3}, {0, 2}}), IndexPath{0});
    EXPECT_EQ(firstCommonAncestorAmong({{3}}), IndexPath{});
    EXPECT_EQ(firstCommonAncestorAmong({{0, 1}, {1, 1}}), std::nullopt);
    EXPECT_EQ(firstCommonAncestorAmong({}), std::nullopt);
}

TEST(OutlineIndexPaths, SearchesTheModelAndTheShownRows)
{
    // a(b(c), d(e)), f; b is a leaf by the leaf test, so c is never reached.
    Node c, e, b{{&c}, true}, d{{&e}}, a{{&b, &d}}, f;
    // The access pair supplies children and the leaf test; the search stops at any node the leaf
    // test accepts.
    const TWOutlineIndexPaths::TreeAccess<Node> access{[](Node *n) { return n->children; },
                                                       [](Node *n) { return n->leaf; }};
    const QList<Node *> top{&a, &f};
    // e is found through a at 0, then d at 1, then e at 0.
    EXPECT_EQ(TWOutlineIndexPaths::indexPathToObject<Node>(top, &e, access), (IndexPath{0, 1, 0}));
    EXPECT_EQ(TWOutlineIndexPaths::indexPathToObject<Node>(top, &b, access), (IndexPath{0, 0}));
    // c sits under b, which the leaf test stops at, so it has no path.
    EXPECT_EQ(TWOutlineIndexPaths::indexPathToObject<Node>(top, &c, access), std::nullopt);
    Node stranger;
    // The stranger outside the tree is dropped, and the paths come in the order the objects were
    // given, f before a.
    EXPECT_EQ(TWOutlineIndexPaths::indexPathsToObjects<Node>(top, {&f, &stranger, &a}, access),
              (QList<IndexPath>{{1}, {0}}));

    // Rows: a, b, d, e, f with a and d expanded; b's child is no row.
    a.expanded = d.expanded = true;
    // The expansion test is wrapped in the std::function type that objectAtRow takes; only a and d
    // answer true.
    const auto expanded = std::function<bool(Node *)>([](Node *n) { return n->expanded; });
    const QList<Node *> rows{&a, &b, &d, &e, &f};
    // Rows are counted depth first through expanded nodes only: a 0, b 1, d 2, e 3, f 4; b is
    // closed, so c has no row.
    for (int row = 0; row < rows.size(); ++row)
        EXPECT_EQ(TWOutlineIndexPaths::objectAtRow<Node>(top, row, access, expanded), rows[row])
            << row;
    // One past the last row gives nullptr.
    EXPECT_EQ(TWOutlineIndexPaths::objectAtRow<Node>(top, 5, access, expanded), nullptr);
}

TEST(OutlineModel, RowHeightGrowsWithTheText)
{
    // The height never falls below the second argument: 0 with 17 gives 17 and 14 with 17 gives
    // 17.5, while 30 with 17 gives 34.5 and 24 with 20 gives 30.
    const struct
    {
        qreal h, r, expected;
    } cases[] = {{30, 17, 34.5}, {0, 17, 17}, {14, 17, 17.5}, {24, 20, 30}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(TWOutlineModel::rowHeight(c.h, c.r), c.expected) << c.h;
}

// Each test gets an untitled document, its current map and an OutlineController bound to it; tests
// that open other documents rebind `document`, `map` and the controller themselves.
class OutlineTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // Clears the stored pane arrangement so a choice saved by an earlier test does not decide
        // which panes this controller restores.
        UserDefaults::standard().setObject(QVariant(),
                                           TWOutlineViewController::ToolbarSelectionKey);
        document = untitled();
        map = document->mapsDocument()->currentMap().get();
        outline = std::make_unique<OutlineController>();
        outline->setDocument(document);
        // A fixed window size keeps row layout and the preview's scrolling the same on every run.
        outline->window()->resize(400, 600);
    }
    void TearDown() override
    {
        // The controller is released first, while the document it was given still exists, and only
        // then does the base teardown run.
        outline.reset();
        DocumentTest::TearDown();
    }

    // A new last child of `parent` with the label.
    TWMapBranch *add(TWMapBranch *parent, const QString &label)
    {
        // publicCreateChildrenOfType adds children to the selected branches, so the parent is
        // selected first; the map's selection is left on the parent afterwards.
        map->setSelectedBranches({parent->shared_from_this()});
        const auto made = map->publicCreateChildrenOfType(-1, label, false);
        // Returns nullptr when nothing was made, so a caller using the result unchecked would fail
        // on a null branch.
        return made.isEmpty() ? nullptr : made.first().get();
    }
    // A 120 x 90 point picture in the branch's shape.
    void givePicture(TWMapBranch *branch)
    {
        // 120 by 90 pixels at the resolution set below become 120 by 90 points, the size the
        // canvas test expects a short label to leave unchanged.
        QImage pixels(120, 90, QImage::Format_ARGB32);
        pixels.fill(Qt::darkCyan);
        pixels.setDotsPerMeterX(2835); // 72 dpi: a pixel is a point
        pixels.setDotsPerMeterY(2835);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        pixels.save(&buffer, "PNG");
        const std::optional<Image> picture = Image::initWithData(png);
        // ASSERT_TRUE in a void helper returns only from the helper; the calling test carries on
        // without a picture.
        ASSERT_TRUE(picture);
        branch->publicSetEnclosedImageFromImage(&*picture);
    }
    // Reloads the outline with every branch open, as a user would have it.
    void expandAll()
    {
        QList<std::shared_ptr<TWMapBranch>> all;
        // Every branch below the root is collected and flagged open; settle() then runs the
        // notices the flag changes queued, before updateContent() rebuilds the rows from the
        // flags.
        map->root()->allDescendantsIntoArray(all, true);
        for (const auto &b : all)
            b->setExpandedInOutlineView(true);
        settle();
        outline->updateContent();
    }
    void select(const QList<TWMapBranch *> &branches)
    {
        // Sets both selections directly, so the outline and the map agree at once instead of after
        // the delayed notice a map selection change would bring.
        outline->selectBranches(branches);
        map->setSelectedBranches([&] {
            TWMap::BranchList l;
            for (auto *b : branches)
                l << b->shared_from_this();
            return l;
        }());
    }
    // The default waits one update delay of the controller plus a 20 ms margin, long enough for a
    // delayed selection notice to arrive.
    void wait(int ms = TWOutlineViewController::UpdateDelay + 20)
    {
        // The map's selection notice is queued: posted first, then waited for.
        settle();
        QTest::qWait(ms);
        settle();
    }
    // The labels of the branch's direct children in order, read through the model's branchText.
    QStringList labels(const TWMapBranch *parent) const
    {
        QStringList l;
        for (const auto &c : parent->children())
            l << TWOutlineModel::branchText(*c);
        return l;
    }
    // The map document's undo manager: edits made in the rows, the field editor and the notes pane
    // are expected to land here.
    UndoManager &undo() { return *document->mapsDocument()->undoManager(); }
    // Closes the event's undo group, undoes it and lets the reload run.
    void undoLast()
    {
        settle();
        undo().undo();
        settle();
        // The reload after the undo makes the rows match the restored tree before a test reads
        // them.
        outline->updateContent();
    }

    TWDocument *document = nullptr;
    TWMap *map = nullptr;
    std::unique_ptr<OutlineController> outline;
};

TEST_F(OutlineTest, ShowsTheMapLazilyAndFollowsItsSelection)
{
    TWMapBranch *a = add(map->root().get(), QStringLiteral("A"));
    add(a, QStringLiteral("A1"));
    settle();
    TWOutlineModel *model = outline->model();
    // The model has one top row, the map's root, and the added branches hang under it.
    ASSERT_EQ(model->rowCount(), 1);
    const QModelIndex root = model->index(0, 0);
    EXPECT_EQ(model->branchForIndex(root), map->root().get());
    EXPECT_EQ(model->rowCount(root), 1);
    EXPECT_EQ(model->data(model->index(0, 0, root)).toString(), QStringLiteral("A"));
    // The child's parent index is the root's index, so the model can be walked both ways.
    EXPECT_EQ(model->parent(model->index(0, 0, root)), root);

    // The canvas selection arrives after the delay, once for a burst.
    map->setSelectedBranches({a->shared_from_this()});
    wait();
    // After the wait the outline shows the canvas selection.
    ASSERT_EQ(outline->selectedBranches(), QList<TWMapBranch *>{a});
    map->setSelectedBranches({map->root()});
    // Only settle(), no wait: the new selection is still held by the delay, so the outline still
    // shows a.
    settle();
    EXPECT_EQ(outline->selectedBranches(), QList<TWMapBranch *>{a});
    wait();
    EXPECT_EQ(outline->selectedBranches(), QList<TWMapBranch *>{map->root().get()});
    // The map goes back to a before the key-window checks below.
    map->setSelectedBranches({a->shared_from_this()});
    wait();

    // Rows chosen while the window is not key leave the map alone.
    outline->key = false;
    // The root's row is chosen while the window is not key; the map's selection must stay a.
    outline->outlineView()->selectionModel()->select(root, QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
    EXPECT_EQ(map->selectedBranches(), QList<TWMapBranch *>{a});
    outline->key = true;
    // The root's row is already selected from the step above, so it is cleared first; selecting it
    // again would not change the selection model.
    outline->outlineView()->selectionModel()->clearSelection();
    outline->outlineView()->selectionModel()->select(root, QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
    // In a key window the chosen row becomes the map's selection.
    EXPECT_EQ(map->selectedBranches(), QList<TWMapBranch *>{map->root().get()});
    // An empty outline selection never empties the map's.
    outline->outlineView()->selectionModel()->clearSelection();
    EXPECT_EQ(map->selectedBranches(), QList<TWMapBranch *>{map->root().get()});
}

TEST_F(OutlineTest, ReloadsForItsOwnDocumentAndKeepsExpansionFlags)
{
    TWMapBranch *a = add(map->root().get(), QStringLiteral("A"));
    TWMapBranch *a1 = add(a, QStringLiteral("A1"));
    add(a1, QStringLiteral("A1x"));
    settle();
    // Only the root and a are flagged open; a1 stays closed, though it has a child.
    map->root()->setExpandedInOutlineView(true);
    a->setExpandedInOutlineView(true);
    outline->updateContent();
    TWOutlineView *view = outline->outlineView();
    // The reload opens exactly the rows whose branches are flagged.
    EXPECT_TRUE(view->isExpanded(outline->model()->indexForBranch(a)));
    EXPECT_FALSE(view->isExpanded(outline->model()->indexForBranch(a1)));

    // The user's collapse is recorded; a reload keeps every flag.
    view->collapse(outline->model()->indexForBranch(a));
    // Collapsing through the view writes the flag back onto the branch.
    EXPECT_FALSE(a->expandedInOutlineView());
    view->expand(outline->model()->indexForBranch(a));
    // After reopening a and reloading, every flag is as it was set: root and a open, a1 closed.
    outline->updateContent();
    EXPECT_TRUE(a->expandedInOutlineView());
    EXPECT_TRUE(map->root()->expandedInOutlineView());
    EXPECT_FALSE(a1->expandedInOutlineView());

    // Counts reloads through the controller's contentReloaded signal.
    int reloads = 0;
    QObject::connect(outline.get(), &TWOutlineViewController::contentReloaded,
                     [&reloads] { ++reloads; });
    TWDocument *other = untitled();
    Notification fromOther{
        TWMapBranch::OutlineNeedsReloadNotification, NotificationObject(other->mapsDocument()), {}};
    // A reload notice from another document's maps document is ignored.
    outline->updateContent(&fromOther);
    EXPECT_EQ(reloads, 0);
    Notification fromOwn{TWMapBranch::OutlineNeedsReloadNotification,
                         NotificationObject(document->mapsDocument()),
                         {}};
    // The same notice from this document's maps document reloads exactly once.
    outline->updateContent(&fromOwn);
    EXPECT_EQ(reloads, 1);
    // A structural edit reloads once its notification is posted.
    add(a, QStringLiteral("A2"));
    settle();
    // At least one more reload, since the edit may post more than one notice; the new child shows
    // under a.
    EXPECT_GE(reloads, 2);
    EXPECT_EQ(outline->model()->rowCount(outline->model()->indexForBranch(a)), 2);
}

TEST_F(OutlineTest, MovingUpAndDownSwapsSiblingsOrSelectsTheParent)
{
    TWMapBranch *a = add(map->root().get(), QStringLiteral("A"));
    TWMapBranch *b = add(a, QStringLiteral("B"));
    TWMapBranch *c = add(a, QStringLiteral("C"));
    add(b, QStringLiteral("B1"));
    add(map->root().get(), QStringLiteral("E"));
    expandAll();
    // With every row open, B's child B1 is a row between B and C.
    ASSERT_EQ(labels(a), (QStringList{"B", "C"}));

    // A first child going up selects its parent and nothing moves.
    const Point bOrigin = b->mainGraphic()->bounds().origin;
    const Point cOrigin = c->mainGraphic()->bounds().origin;
    select({b});
    // B is A's first child, so moving up selects A and B's shape does not move.
    outline->moveUp();
    EXPECT_EQ(map->selectedBranches(), QList<TWMapBranch *>{a});
    EXPECT_EQ(b->mainGraphic()->bounds().origin, bOrigin);
    // The last child going down selects its parent too.
    select({c});
    outline->moveDown();
    EXPECT_EQ(map->selectedBranches(), QList<TWMapBranch *>{a});

    // C goes up past B's open children: it trades places with B itself.
    select({c});
    EXPECT_TRUE(outline->canMoveUp());
    outline->moveUp();
    // C now stands where B stood, and B where C stood.
    EXPECT_EQ(c->mainGraphic()->bounds().origin, bOrigin);
    EXPECT_EQ(b->mainGraphic()->bounds().origin, cOrigin);
    // One undo puts both back.
    undoLast();
    EXPECT_EQ(c->mainGraphic()->bounds().origin, cOrigin);
    EXPECT_EQ(b->mainGraphic()->bounds().origin, bOrigin);
}

// Several selected rows move as one, by every route: each passes the
// unselected sibling next to it, none moves the other way, their order is
// kept, and the move is one undo step.
TEST_F(OutlineTest, SeveralRowsMoveUpAndDownTogether)
{
    // Trip gets five children in this order; each row below starts from it.
    TWMapBranch *trip = add(map->root().get(), QStringLiteral("Trip"));
    const QStringList names{"Flight", "Activities", "Train", "Ground", "Hotel"};
    QHash<QString, TWMapBranch *> branch;
    for (const QString &name : names)
        branch[name] = add(trip, name);
    expandAll();
    ASSERT_EQ(labels(trip), names);
    // Canvas origins of the five, compared after each move to see who stands where.
    QHash<QString, Point> origins;
    for (const QString &name : names)
        origins[name] = branch[name]->mainGraphic()->bounds().origin;
    TWOutlineView *view = outline->outlineView();
    // Sends Alt+Shift with an arrow straight to performKeyEquivalent, the view's key-equivalent
    // path, rather than through normal key delivery.
    const auto byKey = [view](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::AltModifier | Qt::ShiftModifier);
        view->performKeyEquivalent(&event);
    };
    // Triggers each view action whose text matches the translated title; if none matches, nothing
    // moves and the origin checks fail.
    const auto byMenu = [view](const char *title) {
        for (QAction *action : view->actions())
            if (action->text() == TWLocalizedString("DadoZiz", QString::fromLatin1(title)))
                action->trigger();
    };
    enum Route { Call, Key, Menu };
    // Worked rows on Flight, Activities, Train, Ground, Hotel: "apart up" has Activities pass
    // Flight and Ground pass Train, giving A F G T H; "held at the bottom" leaves Hotel at the end
    // and Ground beside it held too, while Flight passes Activities, giving A F T G H.
    const struct
    {
        const char *name;
        QStringList selected;
        bool up;
        Route route;
        QStringList expected;
    } rows[] = {
        {"two adjacent up",
         {"Train", "Ground"},
         true,
         Call,
         {"Flight", "Train", "Ground", "Activities", "Hotel"}},
        {"two adjacent down",
         {"Activities", "Train"},
         false,
         Call,
         {"Flight", "Ground", "Activities", "Train", "Hotel"}},
        {"three adjacent up, by key",
         {"Activities", "Train", "Ground"},
         true,
         Key,
         {"Activities", "Train", "Ground", "Flight", "Hotel"}},
        {"three adjacent down, by key",
         {"Flight", "Activities", "Train"},
         false,
         Key,
         {"Ground", "Flight", "Activities", "Train", "Hotel"}},
        {"apart up, by the menu",
         {"Activities", "Ground"},
         true,
         Menu,
         {"Activities", "Flight", "Ground", "Train", "Hotel"}},
        {"apart down, by the menu",
         {"Flight", "Train"},
         false,
         Menu,
         {"Activities", "Flight", "Ground", "Train", "Hotel"}},
        {"held at the top",
         {"Flight", "Activities", "Ground"},
         true,
         Call,
         {"Flight", "Activities", "Ground", "Train", "Hotel"}},
        {"held at the bottom",
         {"Flight", "Ground", "Hotel"},
         false,
         Call,
         {"Activities", "Flight", "Train", "Ground", "Hotel"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        QList<TWMapBranch *> selection;
        for (const QString &name : row.selected)
            selection << branch[name];
        // Both selections are set, so the move starts from the same rows the map holds.
        select(selection);
        switch (row.route) {
        case Call:
            // The conditional operator picks the controller call by direction.
            row.up ? outline->moveUp() : outline->moveDown();
            break;
        case Key:
            byKey(row.up ? Qt::Key_Up : Qt::Key_Down);
            break;
        case Menu:
            byMenu(row.up ? "Move Up" : "Move Down");
            break;
        }
        // Each branch stands where the one whose row it took stood.
        for (int i = 0; i < names.size(); ++i)
            EXPECT_EQ(branch[row.expected[i]]->mainGraphic()->bounds().origin, origins[names[i]])
                << row.expected[i].toStdString();
        // After reopening the rows, the labels follow the expected order and the moved rows are
        // still selected.
        expandAll();
        EXPECT_EQ(labels(trip), row.expected);
        EXPECT_EQ(outline->selectedBranches(), selection);
        // A single undo must restore every label and origin, proving the move was one step.
        undoLast();
        EXPECT_EQ(labels(trip), names);
        for (const QString &name : names)
            EXPECT_EQ(branch[name]->mainGraphic()->bounds().origin, origins[name])
                << name.toStdString();
    }
}

TEST_F(OutlineTest, OutdentIndentGroupAndUngroupGraftAndUndo)
{
    TWMapBranch *root = map->root().get();
    TWMapBranch *a = add(root, QStringLiteral("A"));
    TWMapBranch *b = add(a, QStringLiteral("B"));
    TWMapBranch *c = add(a, QStringLiteral("C"));
    TWMapBranch *d = add(a, QStringLiteral("D"));
    expandAll();

    // Outdenting B makes C and D its children and puts it beside A.
    select({b});
    ASSERT_TRUE(outline->canOutdent());
    outline->outdent();
    EXPECT_EQ(b->parent(), root);
    EXPECT_TRUE(a->children().isEmpty());
    EXPECT_EQ(labels(b), (QStringList{"C", "D"}));
    undoLast();
    // One undo puts B, C and D back under A in order.
    EXPECT_EQ(labels(a), (QStringList{"B", "C", "D"}));

    // Indent puts C under B; ungroup hands B's children back.
    expandAll();
    select({c});
    // C is indented under its sibling above, B.
    outline->indent();
    EXPECT_EQ(c->parent(), b);
    settle();
    expandAll();
    select({b});
    ASSERT_TRUE(outline->canUngroup());
    // Ungrouping B hands its child C back to A and leaves B empty.
    outline->ungroup();
    EXPECT_EQ(c->parent(), a);
    EXPECT_TRUE(b->children().isEmpty());
    // Undoing the ungroup puts C back under B, the state after the indent.
    undoLast();
    EXPECT_EQ(c->parent(), b);
    // The window's own Undo reaches the document's history.
    settle();
    // The window's Undo is found by its standard shortcut; triggering it undoes the earlier
    // indent, which the check sees as C back under A.
    QAction *undoAction = nullptr;
    for (QAction *action : outline->window()->actions()) {
        if (action->shortcut() == QKeySequence(QKeySequence::Undo))
            undoAction = action;
    }
    ASSERT_TRUE(undoAction);
    undoAction->trigger();
    EXPECT_EQ(c->parent(), a);

    // Grouping a branch with its own child groups only the branch.
    expandAll();
    TWMapBranch *d1 = add(d, QStringLiteral("D1"));
    expandAll();
    // D and its own child D1 are selected together.
    select({d, d1});
    ASSERT_TRUE(outline->canGroup());
    outline->group();
    // The group is D's new parent: a branch under A holding D alone, with D1 still under D, and
    // the group becomes the map's selection.
    TWMapBranch *group = d->parent();
    ASSERT_NE(group, a);
    EXPECT_EQ(group->parent(), a);
    EXPECT_EQ(group->children().size(), 1);
    EXPECT_EQ(d1->parent(), d);
    EXPECT_EQ(map->selectedBranches(), QList<TWMapBranch *>{group});
    // One undo removes the group and restores A's three children.
    undoLast();
    EXPECT_EQ(d->parent(), a);
    EXPECT_EQ(labels(a), (QStringList{"B", "C", "D"}));
}

TEST_F(OutlineTest, KeyEquivalentsAreValidatedFirst)
{
    TWMapBranch *root = map->root().get();
    TWMapBranch *a = add(root, QStringLiteral("A"));
    TWMapBranch *b = add(root, QStringLiteral("B"));
    TWMapBranch *c = add(root, QStringLiteral("C"));
    expandAll();
    TWOutlineView *view = outline->outlineView();
    // Returns whether the view took the key equivalent.
    const auto press = [view](int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        return view->performKeyEquivalent(&event);
    };
    // A first-level outdent is refused: its followers stay where they are.
    const QStringList before = labels(root);
    select({b});
    // Ctrl+[ on B, a child of the root, is taken but refused: the labels are unchanged, C gains no
    // children and the fixture counts one beep.
    EXPECT_TRUE(press(Qt::Key_BracketLeft, Qt::ControlModifier));
    EXPECT_EQ(labels(root), before);
    EXPECT_TRUE(c->children().isEmpty());
    EXPECT_EQ(alerts.beepCount(), 1);
    // Ctrl+] indents under the sibling above.
    EXPECT_TRUE(press(Qt::Key_BracketRight, Qt::ControlModifier));
    EXPECT_EQ(b->parent(), a);
    // Alt+Up alone is the view's own.
    EXPECT_FALSE(press(Qt::Key_Up, Qt::AltModifier));
    EXPECT_FALSE(press(Qt::Key_X, Qt::ControlModifier));
}

TEST_F(OutlineTest, DeletingSelectsANeighbourOrTheParent)
{
    TWMapBranch *root = map->root().get();
    TWMapBranch *a = add(root, QStringLiteral("A"));
    TWMapBranch *b = add(a, QStringLiteral("B"));
    TWMapBranch *c = add(a, QStringLiteral("C"));
    TWMapBranch *d = add(a, QStringLiteral("D"));
    using C = TWOutlineViewController;
    // Deleting C selects B before it; deleting B, the first, selects C after it; deleting all of
    // A's children selects A; deleting A, the root's only child, and an empty list give nullptr.
    EXPECT_EQ(C::branchToSelectAfterDeleting({c}), b);
    EXPECT_EQ(C::branchToSelectAfterDeleting({b}), c);
    EXPECT_EQ(C::branchToSelectAfterDeleting({b, c, d}), a);
    EXPECT_EQ(C::branchToSelectAfterDeleting({a}), nullptr);
    EXPECT_EQ(C::branchToSelectAfterDeleting({}), nullptr);

    expandAll();
    select({b, c, d});
    // The three children are gone at once; the outline's new selection arrives after the delay.
    outline->deleteSelectedBranches();
    EXPECT_TRUE(a->children().isEmpty());
    wait();
    EXPECT_EQ(outline->selectedBranches(), QList<TWMapBranch *>{a});
    undoLast();
    EXPECT_EQ(labels(a), (QStringList{"B", "C", "D"}));
    // Every child of the root gone: the root is selected.
    expandAll();
    // With A deleted the static helper gives nullptr, yet the outline is expected to select the
    // root.
    select({a});
    outline->deleteSelectedBranches();
    wait();
    EXPECT_EQ(outline->selectedBranches(), QList<TWMapBranch *>{root});
}

TEST_F(OutlineTest, DraggedRowsLandInOrderAndNeverInTheirOwnSubtree)
{
    TWMapBranch *root = map->root().get();
    TWMapBranch *target = add(root, QStringLiteral("T"));
    add(target, QStringLiteral("T0"));
    add(target, QStringLiteral("T1"));
    TWMapBranch *x = add(root, QStringLiteral("X"));
    TWMapBranch *y = add(root, QStringLiteral("Y"));
    TWMapBranch *z = add(root, QStringLiteral("Z"));
    TWMapBranch *z1 = add(z, QStringLiteral("Z1"));
    expandAll();
    TWOutlineModel *model = outline->model();

    // The indexes are given as Y, X, Z, and the drag payload equals dragData of the same list, so
    // the order given is the order carried.
    std::unique_ptr<QMimeData> data(model->mimeData(
        {model->indexForBranch(y), model->indexForBranch(x), model->indexForBranch(z)}));
    EXPECT_EQ(data->data(TWOutlineModel::DragType), TWOutlineModel::dragData({y, x, z}));
    // Into a dragged branch's own subtree, or onto itself: refused.
    EXPECT_FALSE(
        model->canDropMimeData(data.get(), Qt::MoveAction, -1, 0, model->indexForBranch(z1)));
    EXPECT_FALSE(model->dropMimeData(data.get(), Qt::MoveAction, 0, 0, model->indexForBranch(z)));
    EXPECT_EQ(z1->parent(), z);

    // Row 1 under T is the gap between T0 and T1: the three land there in drag order, Y, X, Z,
    // with Z keeping Z1.
    ASSERT_TRUE(
        model->dropMimeData(data.get(), Qt::MoveAction, 1, 0, model->indexForBranch(target)));
    EXPECT_EQ(labels(target), (QStringList{"T0", "Y", "X", "Z", "T1"}));
    EXPECT_EQ(z1->parent(), z);
    // Numbers naming no branch are skipped.
    EXPECT_EQ(TWOutlineModel::branchesFromDragData(
                  "999999,x," + QByteArray::number(x->branchNumber()), *root),
              QList<TWMapBranch *>{x});
}

TEST_F(OutlineTest, TheFieldEditorFinishesAndAddsTheNextBranch)
{
    TWMapBranch *root = map->root().get();
    TWMapBranch *a = add(root, QStringLiteral("A"));
    expandAll();
    // The window is shown so the editor can take focus and key clicks.
    outline->window()->show();
    settle();
    TWOutlineView *view = outline->outlineView();

    struct Case
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        int rootChildren, aChildren;
    };
    // Return adds a sibling, Tab a child, Shift+Tab a sibling, Escape nothing.
    const Case cases[] = {{Qt::Key_Return, Qt::NoModifier, 2, 0},
                          {Qt::Key_Tab, Qt::NoModifier, 1, 1},
                          {Qt::Key_Backtab, Qt::ShiftModifier, 2, 0},
                          {Qt::Key_Escape, Qt::NoModifier, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        select({a});
        // Opens the editor on A's row; settle() lets it appear before the typing.
        outline->editSelection();
        settle();
        auto *editor = outline->editorView();
        ASSERT_TRUE(editor);
        ASSERT_TRUE(view->isEditing());
        // The typed word replaces the whole label, as the check of "New" shows.
        QTest::keyClicks(editor, QStringLiteral("New"));
        QTest::keyClick(editor, Qt::Key(c.key), c.modifiers);
        settle();
        EXPECT_EQ(TWOutlineModel::branchText(*a), QStringLiteral("New"));
        EXPECT_EQ(root->children().size(), c.rootChildren);
        EXPECT_EQ(a->children().size(), c.aChildren);
        // The new branch is being edited; Escape leaves it.
        if (c.rootChildren + c.aChildren > 1) {
            EXPECT_TRUE(view->isEditing());
            QTest::keyClick(outline->editorView(), Qt::Key_Escape);
            settle();
        }
        EXPECT_FALSE(view->isEditing());
        // The label and the new branch are one step.
        undoLast();
        // After one undo only A is left, so the label change and the new branch were a single
        // step.
        EXPECT_EQ(root->children().size(), 1);
        expandAll();
    }

    // Alt+Return breaks the line inside the label.
    select({a});
    outline->editSelection();
    settle();
    QTest::keyClicks(outline->editorView(), QStringLiteral("one"));
    // Alt+Return puts a line break into the label instead of ending the edit.
    QTest::keyClick(outline->editorView(), Qt::Key_Return, Qt::AltModifier);
    QTest::keyClicks(outline->editorView(), QStringLiteral("two"));
    QTest::keyClick(outline->editorView(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(TWOutlineModel::branchText(*a), QStringLiteral("one\ntwo"));
    EXPECT_EQ(root->children().size(), 1);

    // A reload while typing keeps what was typed.
    select({a});
    outline->editSelection();
    settle();
    QTest::keyClicks(outline->editorView(), QStringLiteral("Kept"));
    // A reload while the editor is open commits the typed text rather than dropping it.
    outline->updateContent();
    EXPECT_EQ(TWOutlineModel::branchText(*a), QStringLiteral("Kept"));
}

// Opening and closing rows is looking, and an edit ended without a change
// changes nothing: no undo step, the document not marked edited, the
// branch's picture where it was. A changed label changes its text and size
// alone, in one step.
TEST_F(OutlineTest, RowsOpenedAndEditsEndedChangeNoMoreThanTheLabel)
{
    TWMapBranch *root = map->root().get();
    TWMapBranch *a = add(root, QStringLiteral("Pictured"));
    add(a, QStringLiteral("A1"));
    // A gets a picture and a child before the checks.
    givePicture(a);
    settle();
    ASSERT_TRUE(a->enclosedImage());
    outline->updateContent();
    outline->window()->show();
    settle();
    // The history and the change count are cleared, so any undo step or edited mark seen below
    // comes from the actions in the table.
    undo().removeAllActions();
    document->clearChangeCount();
    TWOutlineView *view = outline->outlineView();
    // The shape, picture and label rectangles are recorded to show that nothing moved.
    const Rect shape = a->mainGraphic()->bounds();
    const Rect image = a->enclosedImage()->bounds();
    const Rect label = a->enclosedTextArea()->bounds();

    const struct
    {
        const char *what;
        std::function<void()> act;
    } looks[] = {
        {"the root's row opened", [&] { view->expand(outline->model()->indexForBranch(root)); }},
        {"a row opened", [&] { view->expand(outline->model()->indexForBranch(a)); }},
        {"a row closed", [&] { view->collapse(outline->model()->indexForBranch(a)); }},
        {"an edit ended by Escape",
         [&] {
             // The editor is opened and closed by Escape with nothing typed.
             select({a});
             outline->editSelection();
             settle();
             ASSERT_TRUE(outline->editorView());
             QTest::keyClick(outline->editorView(), Qt::Key_Escape);
         }},
        {"an edit ended by choosing another row",
         [&] {
             // The editor is left by selecting another row instead of a key.
             select({a});
             outline->editSelection();
             settle();
             ASSERT_TRUE(view->isEditing());
             select({root});
         }},
    };
    for (const auto &c : looks) {
        SCOPED_TRACE(c.what);
        c.act();
        settle();
        // On failure the message names the undo step that was made.
        EXPECT_FALSE(undo().canUndo()) << undo().undoActionName().toStdString();
        EXPECT_FALSE(document->isDocumentEdited());
        EXPECT_EQ(a->mainGraphic()->bounds(), shape);
        EXPECT_EQ(a->enclosedImage()->bounds(), image);
        EXPECT_EQ(a->enclosedTextArea()->bounds(), label);
    }
    // The open and close flags were still kept without any undo step: the root stays open, and A,
    // opened and then closed, ends closed.
    EXPECT_TRUE(root->expandedInOutlineView());
    EXPECT_FALSE(a->expandedInOutlineView());

    // A longer label widens the label and the shape, and the picture that
    // fills the shape's width; the picture keeps its height.
    select({a});
    outline->editSelection();
    settle();
    QTest::keyClicks(outline->editorView(), QStringLiteral("Pictured and longer"));
    QTest::keyClick(outline->editorView(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(TWOutlineModel::branchText(*a), QStringLiteral("Pictured and longer"));
    EXPECT_GT(a->enclosedTextArea()->bounds().width(), label.width());
    EXPECT_EQ(a->enclosedImage()->bounds().height(), image.height());
    EXPECT_EQ(a->enclosedImage()->bounds().width(), a->mainGraphic()->bounds().width());
    EXPECT_EQ(a->mainGraphic()->bounds().height(), shape.height());
    // One undo restores the label's text and every size, and then nothing is left to undo.
    undoLast();
    EXPECT_EQ(TWOutlineModel::branchText(*a), QStringLiteral("Pictured"));
    EXPECT_EQ(a->mainGraphic()->bounds(), shape);
    EXPECT_EQ(a->enclosedTextArea()->bounds(), label);
    EXPECT_FALSE(undo().canUndo());
}

// Typing onto a pictured branch's label, on the canvas or in its outline row,
// grows the label as on a branch without a picture, below the picture; the
// shape and its picture widen only where the label passes their edge.
TEST_F(OutlineTest, ALabelEditChangesAPicturedBranchAlikeOnTheCanvasAndInTheOutline)
{
    // show() gives the document a canvas view, needed for the canvas edits.
    show(document);
    outline->updateContent();
    outline->window()->show();
    settle();
    TWGraphicView *view = document->graphicView();
    ASSERT_TRUE(view);
    struct Shown
    {
        Rect shape, picture, label;
    };
    // Each call makes a fresh branch with a picture, so the canvas edit and the row edit start
    // from the same shape.
    const auto edit = [&](bool onCanvas, const QString &added) -> Shown {
        TWMapBranch *b = add(map->root().get(), QStringLiteral("Ben"));
        givePicture(b);
        select({b});
        settle();
        QWidget *editor = nullptr;
        if (onCanvas) {
            // Return on the canvas opens its editor on the selected branch.
            QTest::keyClick(view, Qt::Key_Return);
            editor = view->editorView();
        } else {
            outline->editSelection();
            settle();
            editor = outline->editorView();
        }
        // Without an editor it returns empty rectangles, and the checks that follow do not hold.
        if (!editor)
            return {};
        // End moves the caret past the label so the text is appended.
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, added);
        QTest::keyClick(editor, Qt::Key_Escape);
        settle();
        EXPECT_EQ(TWOutlineModel::branchText(*b), QStringLiteral("Ben") + added);
        return {b->mainGraphic()->bounds(), b->enclosedImage()->bounds(),
                b->enclosedTextArea()->bounds()};
    };
    const QString longer = QStringLiteral(" who has a label longer than his picture");
    // The two short suffixes keep the label within the 120-point picture; the long one is meant to
    // pass its edge.
    for (const QString &added : {QStringLiteral("ny"), QStringLiteral("jamin"), longer}) {
        SCOPED_TRACE(added.toStdString());
        const Shown canvas = edit(true, added);
        const Shown row = edit(false, added);
        for (const Shown &shown : {canvas, row}) {
            // One line, below the picture and inside the shape.
            EXPECT_LT(shown.label.height(), 30.0f);
            EXPECT_GE(shown.label.y(), shown.picture.maxY());
            EXPECT_LE(shown.label.maxY(), shown.shape.maxY());
            if (added != longer)
                EXPECT_EQ(shown.picture.size, Size(120, 90));
            else
                EXPECT_GE(shown.shape.maxX(), shown.label.maxX());
        }
        for (const auto &[r, c] : {std::pair(row.shape, canvas.shape),
                                   std::pair(row.picture, canvas.picture),
                                   std::pair(row.label, canvas.label)}) {
            // The row's edit and the canvas edit must give the same widths and heights within
            // 0.01.
            EXPECT_NEAR(r.width(), c.width(), 0.01);
            EXPECT_NEAR(r.height(), c.height(), 0.01);
        }
    }
}

TEST_F(OutlineTest, PanesRestoreAndTheOutlinePrints)
{
    // No stored value and an unknown string both restore the outline alone; each valid identifier
    // is restored as stored.
    const struct
    {
        QVariant stored;
        QString arrangement;
    } cases[] = {
        {QVariant(), TWOutlineViewController::ShowOutlineOnlyIdentifier},
        {QStringLiteral("Nonsense"), TWOutlineViewController::ShowOutlineOnlyIdentifier},
        {TWOutlineViewController::ShowNotesOnlyIdentifier,
         TWOutlineViewController::ShowNotesOnlyIdentifier},
        {TWOutlineViewController::ShowSplitViewIdentifier,
         TWOutlineViewController::ShowSplitViewIdentifier},
    };
    for (const auto &c : cases) {
        UserDefaults::standard().setObject(c.stored, TWOutlineViewController::ToolbarSelectionKey);
        outline->restorePreviousViewSelection();
        EXPECT_EQ(outline->selectedToolbarItem(), c.arrangement);
        // The restore also writes the arrangement it chose back to the defaults.
        EXPECT_EQ(
            UserDefaults::standard().stringForKey(TWOutlineViewController::ToolbarSelectionKey),
            c.arrangement);
    }

    add(map->root().get(), QStringLiteral("Printed branch"));
    settle();
    // The print text is built from the branches' labels.
    const std::optional<AttributedString> text = outline->printText();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->string().contains(QStringLiteral("Printed branch")));
    outline->showPrintPanel();
    EXPECT_TRUE(outline->printTextView()->toPlainText().contains(QStringLiteral("Printed branch")));
    // Rejecting the panel closes it without printing.
    outline->printPanel()->reject();
    // An outline longer than the preview opens at its first line, the first
    // time and after it was scrolled.
    for (int i = 0; i < 80; ++i)
        add(map->root().get(), QStringLiteral("Line %1").arg(i));
    settle();
    // Each round ends by moving the cursor to the end, so the second round checks that the preview
    // reopens at its top after being scrolled.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        outline->showPrintPanel();
        settle();
        QTextEdit *preview = outline->printTextView();
        const QScrollBar *scroll = preview->verticalScrollBar();
        EXPECT_GT(scroll->maximum(), 0) << "the outline fits: nothing to scroll";
        EXPECT_EQ(scroll->value(), scroll->minimum());
        EXPECT_EQ(preview->textCursor().position(), 0);
        preview->moveCursor(QTextCursor::End);
        outline->printPanel()->reject();
        settle();
    }

    // `dir` is the fixture's folder; the PDF is written there.
    const QString path = dir.filePath(QStringLiteral("outline.pdf"));
    ASSERT_TRUE(printAsAUserDoes(*outline, 1, path));
    // More than 500 bytes is taken as a real PDF, not an empty file.
    EXPECT_GT(QFileInfo(path).size(), 500);
    // Across the sheet; the job carries the document's name; one that cannot
    // be written is told.
    const auto printed = Poppler::Document::load(path);
    ASSERT_TRUE(printed && printed->numPages() > 0);
    const QSizeF sheet = printed->page(0)->pageSizeF();
    EXPECT_GT(sheet.width(), sheet.height());
    EXPECT_FALSE(outline->printJobName().isEmpty());
    // The PDF's Title field carries the same name as the print job.
    EXPECT_EQ(printed->info("Title"), outline->printJobName());
    // A print that succeeded raised no alert.
    EXPECT_TRUE(alerts.alerts().isEmpty());
    // The folder goes once the dialog has let the file through.
    const QString going = dir.filePath(QStringLiteral("going"));
    ASSERT_TRUE(QDir().mkpath(going));
    // The folder is removed while the job runs, so the print fails, returns false, and raises
    // exactly one alert.
    EXPECT_FALSE(printAsAUserDoes(*outline, 1, going + QStringLiteral("/outline.pdf"),
                                  [&] { EXPECT_TRUE(QDir(going).removeRecursively()); }));
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().first().title, QStringLiteral("The outline could not be printed."));
    EXPECT_FALSE(alerts.alerts().first().message.isEmpty());
}

TEST_F(OutlineTest, ThePrintedOutlineIndentsItsLevelsAsThePreviewDoes)
{
    const QStringList words{QStringLiteral("Alpha"), QStringLiteral("Bravo"),
                            QStringLiteral("Charlie"), QStringLiteral("Delta")};
    TWMapBranch *parent = map->root().get();
    // Each word becomes a child of the one before, four levels deep.
    for (const QString &word : words)
        parent = add(parent, word);
    settle();

    // Where each level starts in the preview, in points of its screen.
    outline->showPrintPanel();
    QTextEdit *preview = outline->printTextView();
    // The preview's pixels are turned into points at 72 points per inch of its logical resolution.
    const qreal pointsPerPixel = 72.0 / preview->logicalDpiX();
    QList<qreal> shown;
    for (const QString &word : words) {
        QTextCursor at = preview->document()->find(word);
        ASSERT_FALSE(at.isNull()) << word.toStdString();
        // The cursor moves to the start of its block, so the x read is where the line's indent
        // begins.
        at.setPosition(at.block().position());
        shown << preview->cursorRect(at).x() * pointsPerPixel;
    }
    outline->printPanel()->reject();

    // Where each starts on paper, in points, upright and across.
    for (const int orientation : {0, 1}) {
        SCOPED_TRACE(orientation);
        const QString path = dir.filePath(QStringLiteral("levels-%1.pdf").arg(orientation));
        ASSERT_TRUE(printAsAUserDoes(*outline, orientation, path));
        const auto pdf = Poppler::Document::load(path);
        ASSERT_TRUE(pdf);
        ASSERT_GE(pdf->numPages(), 1);
        QHash<QString, qreal> printed;
        // Each word's text box is mapped to its left edge on the first page.
        for (const auto &box : pdf->page(0)->textList())
            printed.insert(box->text(), box->boundingBox().left());
        for (int level = 1; level < words.size(); ++level) {
            ASSERT_TRUE(printed.contains(words[level]) && printed.contains(words[level - 1]));
            // Each level must sit more than 5 points right of the one above in the preview, and on
            // paper the same step must match within 1.5 points.
            const qreal step = shown[level] - shown[level - 1];
            EXPECT_GT(step, 5);
            EXPECT_NEAR(printed[words[level]] - printed[words[level - 1]], step, 1.5)
                << words[level].toStdString();
        }
    }
}

TEST_F(OutlineTest, ABoundTableMovesTheDraggedRowToTheGap)
{
    const QVariantList array{0, 1, 2, 3, 4};
    const struct
    {
        int from, to;
        QVariantList expected;
    } cases[] = {
        {1, 4, {0, 2, 3, 1, 4}}, {3, 0, {3, 0, 1, 2, 4}}, {0, 5, {1, 2, 3, 4, 0}},
        {2, 2, {0, 1, 2, 3, 4}}, {7, 1, {0, 1, 2, 3, 4}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TWTableViewBoundDragAndDrop::movedArray(array, c.from, c.to), c.expected)
            << c.from << "->" << c.to;

    TWTableViewBoundDragAndDrop table;
    // With no bound array there is nothing to drag and no drop is taken.
    EXPECT_FALSE(table.dragDataForRows({1}));
    EXPECT_FALSE(table.acceptDrop("1", 4));
    QVariantList stored = array;
    table.setBoundArrayController(
        TWBoundArray{[&] { return stored; }, [&](const QVariantList &l) { stored = l; }});
    // Of rows 1 and 3 only the first is carried, as "1".
    EXPECT_EQ(table.dragDataForRows({1, 3}), QByteArray("1"));
    // Row 2 dropped at gap 2 would not move, and the drop is refused.
    EXPECT_FALSE(table.acceptDrop("2", 2));
    ASSERT_TRUE(table.acceptDrop("1", 4));
    // Row 1 at gap 4 gives 0,2,3,1,4, so 1 stands at index 3.
    EXPECT_EQ(stored.indexOf(1), 3);
    // No place to store: taken, nothing changes.
    table.setBoundArrayController(TWBoundArray{[&] { return stored; }, nullptr});
    // With no setter the drop is still taken, but the stored list stays as it was.
    EXPECT_TRUE(table.acceptDrop("0", 3));
    EXPECT_EQ(stored.indexOf(1), 3);
}

TEST_F(OutlineTest, ValidationFollowsTheSelectedRows)
{
    TWMapBranch *root = map->root().get();
    TWMapBranch *a = add(root, QStringLiteral("A"));
    TWMapBranch *b = add(a, QStringLiteral("B"));
    TWMapBranch *c = add(a, QStringLiteral("C"));
    expandAll();
    struct Case
    {
        const char *name;
        QList<TWMapBranch *> selection;
        bool up, down, left, right, group, ungroup;
    };
    // Whether A can move up depends on what the outline puts above it, so the expectation is read
    // from branchAbove.
    const bool A_up = outline->branchAbove(a) != root;
    const Case cases[] = {
        {"nothing", {}, false, false, false, false, false, false},
        {"root alone", {root}, false, false, false, false, false, false},
        {"first child", {b}, true, true, true, true, true, false},
        {"last row", {c}, true, false, true, true, true, false},
        {"first-level parent", {a}, A_up, true, false, A_up, true, true},
        {"root and a child", {root, b}, true, true, true, true, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the outline's selection is set, so the checks read the validation from the rows
        // alone.
        outline->selectBranches(c.selection);
        EXPECT_EQ(outline->canMoveUp(), c.up);
        EXPECT_EQ(outline->canMoveDown(), c.down);
        EXPECT_EQ(outline->canMoveLeft(), c.left);
        EXPECT_EQ(outline->canOutdent(), c.left);
        EXPECT_EQ(outline->canMoveRight(), c.right);
        EXPECT_EQ(outline->canIndent(), c.right);
        EXPECT_EQ(outline->canGroup(), c.group);
        EXPECT_EQ(outline->canUngroup(), c.ungroup);
    }
}

TEST_F(OutlineTest, NotesPaneEditsTheSelectedBranchAndAClosedDocumentEmptiesTheOutline)
{
    TWMapBranch *a = add(map->root().get(), QStringLiteral("A"));
    expandAll();
    select({a});
    QTextEdit *notes = outline->branchNotesView();
    ASSERT_TRUE(notes);
    // The document's find reaches the pane through the window's interface.
    EXPECT_EQ(static_cast<OutlineWindow &>(*outline).branchNotesView(), notes);
    EXPECT_FALSE(notes->isReadOnly());
    // Writing into the pane becomes A's primary note at once.
    notes->setPlainText(QStringLiteral("A note"));
    ASSERT_TRUE(a->primaryAttachedText());
    EXPECT_EQ(a->primaryAttachedText()->string(), QStringLiteral("A note"));
    undoLast();
    // After the undo A has no note, or only an empty one.
    EXPECT_FALSE(a->primaryAttachedText() && !a->primaryAttachedText()->string().isEmpty());
    // Two rows: the notes of neither are shown, and none can be typed.
    select({a, map->root().get()});
    // With two rows chosen the pane shows no note and cannot be typed into.
    outline->updateBranchSelection();
    EXPECT_TRUE(notes->isReadOnly());
    EXPECT_TRUE(notes->toPlainText().isEmpty());

    // Closing the document empties the rows and drops it from the controller.
    document->close();
    settle();
    EXPECT_EQ(outline->model()->rowCount(), 0);
    EXPECT_EQ(outline->document(), nullptr);
}

TEST_F(OutlineTest, PlainKeysOfTheOutlineRunItsCommands)
{
    TWMapBranch *root = map->root().get();
    TWMapBranch *a = add(root, QStringLiteral("A"));
    expandAll();
    // With the notes beside it, Tab still adds a branch rather than moving on.
    outline->showSplitView();
    outline->window()->show();
    settle();
    TWOutlineView *view = outline->outlineView();
    struct Case
    {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        qsizetype rootChildren, aChildren;
        bool editing;
    };
    // Each case gives the key, the child counts of root and A afterwards and whether a row is
    // being edited: Return edits A, Tab adds a child of A, Shift+Tab a sibling, and Delete removes
    // A.
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, 1, 0, true},
        {Qt::Key_Tab, Qt::NoModifier, 1, 1, true},
        {Qt::Key_Backtab, Qt::ShiftModifier, 2, 0, true},
        {Qt::Key_Delete, Qt::NoModifier, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        select({a});
        view->setFocus();
        // Keys are sent to the view with focus on it, as the user types them, not through
        // performKeyEquivalent.
        QTest::keyClick(view, c.key, c.modifiers);
        settle();
        EXPECT_EQ(root->children().size(), c.rootChildren);
        EXPECT_EQ(a->children().size(), c.aChildren);
        EXPECT_EQ(view->isEditing(), c.editing);
        if (view->isEditing()) {
            QTest::keyClick(outline->editorView(), Qt::Key_Escape);
            settle();
        }
        // Return adds nothing, so only cases leaving another count than one branch in all are
        // undone; each case then starts again from A alone.
        if (c.rootChildren + c.aChildren != 1)
            undoLast();
        expandAll();
        ASSERT_EQ(root->children().size(), 1);
    }
}

TEST_F(OutlineTest, FollowsTheActiveDocument)
{
    // Built with true, this controller takes whichever document is active.
    TWOutlineViewController follower(true);
    TWDocument *other = untitled();
    const struct
    {
        TWDocument *active;
        int rows;
    } steps[] = {{document, 1}, {other, 1}, {nullptr, 0}};
    for (const auto &step : steps) {
        app->setCurrentlyActiveDocument(step.active);
        EXPECT_EQ(follower.document(), step.active);
        EXPECT_EQ(follower.model()->rowCount(), step.rows);
        if (step.active)
            EXPECT_EQ(follower.model()->root(), step.active->mapsDocument()->currentMap()->root());
    }
    // Switching maps shows the new current map.
    app->setCurrentlyActiveDocument(document);
    // A second map is added and, as the check expects, becomes the one the outline shows.
    document->addMapUsingTemplate(false);
    settle();
    ASSERT_EQ(document->mapsDocument()->countOfMaps(), 2);
    EXPECT_EQ(follower.model()->root(), document->mapsDocument()->currentMap()->root());
    // Choosing map 0 again moves the outline back to its root.
    document->mapsDocument()->setCurrentMapNumber(0);
    settle();
    EXPECT_EQ(follower.model()->root(), document->mapsDocument()->objectInMapsAtIndex(0)->root());
    // A document read again shows its new tree once the new map's selection is announced.
    auto replacement = TWMapsDoc::create();
    auto fresh = TWMap::create(replacement.get());
    replacement->addMap(fresh, true);
    document->setMapsDocument(replacement);
    fresh->setSelectedBranches({fresh->root()});
    wait();
    EXPECT_EQ(follower.model()->root(), fresh->root());
}

TEST_F(OutlineTest, NotesPaneWritesTheFirstNoteAndRefitsTheBranchWhenOneComesOrGoes)
{
    TWMapBranch *a = add(map->root().get(), QStringLiteral("A"));
    expandAll();
    QTextEdit *notes = outline->branchNotesView();
    struct Case
    {
        const char *name;
        QStringList before; // the branch's notes, first first
        QString typed;
        QStringList after;
        bool refitted;
    };
    // Typing into an empty pane makes a note and refits the branch; clearing removes only the
    // first of two notes and refits; editing the first replaces it and leaves the size alone.
    const Case cases[] = {
        {"typing makes a note", {}, "A note", {"A note"}, true},
        {"clearing removes only the first", {"one", "two"}, "", {"two"}, true},
        {"editing replaces the first", {"one", "two"}, "changed", {"changed", "two"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        a->removeAllAttachedTextArray();
        for (const QString &text : c.before) {
            // Notes are appended in order, so the first listed becomes the primary one the pane
            // shows.
            auto note = std::make_shared<TWAttachedText>(std::nullopt, a->undoManager());
            note->setText(std::make_shared<const AttributedString>(text));
            a->insertObjectInAttachedTextArrayAtIndex(note, a->countOfAttachedTextArray());
        }
        // A size no text gives: a refit shows as a change.
        const Rect odd(400, 100, 321, 123);
        a->mainGraphic()->setBounds(odd);
        select({a});
        outline->updateBranchSelection();
        settle();
        ASSERT_FALSE(notes->isReadOnly());

        // One edit of the pane, as typing or deleting it all makes.
        QTextCursor cursor(notes->document());
        cursor.beginEditBlock();
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
        // The edit block makes removing and inserting one edit of the pane, as one keystroke or
        // paste would be.
        cursor.insertText(c.typed);
        cursor.endEditBlock();
        settle();

        QStringList after;
        for (const auto &note : a->attachedTextArray())
            after << note->text()->string();
        EXPECT_EQ(after, c.after);
        const Rect bounds = a->mainGraphic()->bounds();
        if (c.refitted) {
            // Fitted to its text and indicators: fitting again changes nothing.
            EXPECT_NE(bounds, odd);
            // A refitted branch is already at its natural size, so fitting it again must not
            // change the bounds.
            a->makeNaturalSizeHonoringTextWidth(true, true);
            EXPECT_EQ(a->mainGraphic()->bounds(), bounds);
        } else {
            EXPECT_EQ(bounds, odd);
        }
    }
}

TEST_F(OutlineTest, LabelEditorAndNotesPaneTakeLinksInTheirText)
{
    TWMapBranch *a = add(map->root().get(), QStringLiteral("A"));
    expandAll();
    const QUrl address(QStringLiteral("http://example.org/a"));
    // The URL getter ignores its argument and always returns the one address.
    const auto answer = [&](const QString &) { return std::optional(address.toString()); };
    const auto linkIn = [](const AttributedString &text, int index) {
        return TWHyperlinkableText::linkAtIndex(text, index);
    };

    // The row's editor: the link is kept when the label is written back.
    select({a});
    outline->editSelection();
    settle();
    TWOutlineTextView *editor = outline->editorView();
    ASSERT_NE(editor, nullptr);
    editor->setPlainText(QStringLiteral("see docs"));
    QTextCursor cursor(editor->document());
    // Characters 4 to 8 of "see docs" select "docs".
    cursor.setPosition(4);
    cursor.setPosition(8, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    editor->setURLGetter(answer);
    EXPECT_TRUE(editor->addHyperlinkToText());
    QTest::keyClick(editor, Qt::Key_Escape);
    settle();
    ASSERT_TRUE(a->enclosedTextArea());
    // Index 5, inside "docs", carries the link; index 2, in "see", does not.
    EXPECT_EQ(linkIn(a->enclosedTextArea()->text(), 5), address);
    EXPECT_FALSE(linkIn(a->enclosedTextArea()->text(), 2));

    // The notes pane: adding and removing a link change the note.
    select({a});
    outline->updateBranchSelection();
    auto *notes = qobject_cast<TWHyperlinkableTextView *>(outline->branchNotesView());
    ASSERT_NE(notes, nullptr);
    notes->setPlainText(QStringLiteral("read this"));
    notes->selectAll();
    notes->setURLGetter(answer);
    // The whole note is selected, so the link covers all of it.
    EXPECT_TRUE(notes->addHyperlinkToText());
    ASSERT_TRUE(a->primaryAttachedText());
    EXPECT_EQ(linkIn(*a->primaryAttachedText(), 0), address);
    // Removing the link found at index 3 takes it off the whole note and leaves the text as it
    // was.
    EXPECT_TRUE(notes->removeHyperlinkFromText(3));
    EXPECT_FALSE(linkIn(*a->primaryAttachedText(), 0));
    EXPECT_EQ(a->primaryAttachedText()->string(), QStringLiteral("read this"));
}

// A link in a note shows as one and goes through the check a branch's links
// go through: a script is never handed to the desktop.
TEST_F(OutlineTest, NotesPaneShowsLinksAsLinksAndChecksThemBeforeTheyOpen)
{
    struct Opener : TWLinkOpener
    {
        // Records each URL and reports success, so any open would show in `opened`.
        bool openURL(const QUrl &url) override { return opened << url, true; }
        bool revealFile(const QString &) override { return true; }
        QList<QUrl> opened;
    } desktop;
    // `desktop` is handed to the link services' scope as the opener the checks below expect never
    // to be called.
    TWLinkServices::Scope scope({&desktop, nullptr, nullptr});
    QTemporaryDir folder;
    QFile script(folder.filePath("run.sh"));
    // A real file with the executable bit set, so the link check sees a program.
    ASSERT_TRUE(script.open(QIODevice::WriteOnly) && script.write("#!/bin/sh\n") > 0);
    ASSERT_TRUE(script.setPermissions(script.permissions() | QFile::ExeOwner));
    script.close();

    TWMapBranch *a = add(map->root().get(), QStringLiteral("A"));
    expandAll();
    select({a});
    outline->updateBranchSelection();
    auto *notes = qobject_cast<TWHyperlinkableTextView *>(outline->branchNotesView());
    ASSERT_NE(notes, nullptr);
    // A fixed size keeps the grabbed picture of the pane the same each run.
    notes->resize(300, 120);
    notes->setPlainText(QStringLiteral("run it now"));
    // Strongly blue pixels of the pane: none in plain black text.
    const auto bluePixels = [notes] {
        const QImage image = notes->viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.blue() > 160 && c.red() < 100 && c.green() < 100;
            }
        return count;
    };
    EXPECT_EQ(bluePixels(), 0);
    QTextCursor cursor(notes->document());
    cursor.setPosition(0);
    // Characters 0 to 3 select "run".
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    notes->setTextCursor(cursor);
    notes->setURLGetter([&](const QString &) {
        // The link points at the script as a fully encoded local file URL.
        return std::optional(QUrl::fromLocalFile(script.fileName()).toString(QUrl::FullyEncoded));
    });
    ASSERT_TRUE(notes->addHyperlinkToText());
    // Moving the cursor clears the selection, whose highlight could also count as blue pixels.
    notes->moveCursor(QTextCursor::End);
    EXPECT_GT(bluePixels(), 10);
    // Shown, not stored: the note keeps its own colours.
    ASSERT_TRUE(a->primaryAttachedText());
    // The blue is only how the pane draws the link: the note itself holds no foreground colour at
    // index 1.
    EXPECT_FALSE(a->primaryAttachedText()->attributesAtIndex(1).contains(
        NSForegroundColorAttributeName));

    cursor.setPosition(1);
    alerts.clear();
    // Alt-click just right of index 1, inside the linked word: nothing opens, and one alert
    // explains that links never run programs.
    QTest::mouseClick(notes->viewport(), Qt::LeftButton, Qt::AltModifier,
                      notes->cursorRect(cursor).center() + QPoint(2, 0));
    EXPECT_EQ(desktop.opened, QList<QUrl>());
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_TRUE(alerts.alerts().first().message.contains(
        "is a program or script. Links never run programs"));
}

// A label changed without a reload of the rows (Replace All), and its Undo
// and Redo, shows in the rows at once, not once they are clicked into. The
// window is made as the Window menu makes it, on the document in front.
TEST_F(OutlineTest, RowsPaintLabelsChangedByAStepAndItsUndoAndRedo)
{
    TWMapBranch *a = add(map->root().get(), QStringLiteral("pear"));
    expandAll();
    // The fixture's controller is dropped; a new one built with true takes the document made
    // active, as the Window menu would.
    outline.reset();
    app->setCurrentlyActiveDocument(document);
    TWOutlineViewController opened(true);
    ASSERT_EQ(opened.document(), document);
    opened.window()->resize(400, 600);
    opened.window()->show();
    settle();
    struct Paints : QObject
    {
        int count = 0;
        // Counts paint events on the rows' viewport and returns false, so painting goes on as
        // normal.
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } paints;
    QWidget *rows = opened.outlineView()->viewport();
    rows->installEventFilter(&paints);
    const struct
    {
        const char *step;
        std::function<void()> act;
        const char *shown;
    } steps[] = {
        {"the change",
         [&] { a->enclosedTextArea()->setText(AttributedString(QStringLiteral("plum"))); },
         "plum"},
        {"its Undo", [&] { undo().undo(); }, "pear"},
        {"its Redo", [&] { undo().redo(); }, "plum"},
    };
    for (const auto &s : steps) {
        settle();
        // The count is reset after settling, so only paints that the step causes are counted.
        paints.count = 0;
        s.act();
        settle();
        EXPECT_GT(paints.count, 0) << s.step;
        EXPECT_EQ(TWOutlineModel::branchText(*a).toStdString(), s.shown) << s.step;
    }
    rows->removeEventFilter(&paints);
}

// Every edit of a note in the pane is a step of its document: the window is
// marked edited, Edit › Undo (or Ctrl+Z in the pane) takes it back, and the
// save keeps the note as it then is. A note read from the file is edited as
// one written in this session; rows are the edits, each made to both.
TEST_F(OutlineTest, ANoteReadFromTheFileIsEditedAsOneWrittenNow)
{
    // The whole note starts in this bold font; the Fonts panel checks compare against it.
    const Font boldFont(QStringLiteral("LiberationSans-Bold"), 14);
    TWMapBranch *trip = add(map->root().get(), QStringLiteral("trip"));
    ASSERT_TRUE(trip);
    ASSERT_TRUE(add(map->root().get(), QStringLiteral("hotel")));
    trip->setPrimaryAttachedText(std::make_shared<const AttributedString>(
        QStringLiteral("book trains early"),
        TextAttributes{{NSFontAttributeName, QVariant::fromValue(boldFont)}}));
    const QString start = dir.filePath(QStringLiteral("trip.tweb"));
    // The document is saved once; each edit works on its own copy of this file.
    ASSERT_EQ(document->writeToFile(start), TWFileIO::SaveSucceeded);
    TWFindController finder;
    // Replace All goes through this find controller, installed as the shared one and unset at the
    // end.
    TWFindController::setShared(&finder);
    const QUrl address(QStringLiteral("http://example.org/trains"));

    struct Pane
    {
        TWDocument *document;
        TWMapBranch *branch;
        QTextEdit *notes;
        QString was; // the note before the edit
    };
    const auto typeAtEnd = [this](QTextEdit *notes, const QString &text) {
        notes->moveCursor(QTextCursor::End);
        QTest::keyClicks(notes, text);
        settle();
    };
    const auto replaceAll = [&](const QString &find, const QString &with) {
        finder.setFindString(find);
        finder.setReplaceString(with);
        // Queues the answer 0 for an alert the replace may raise.
        alerts.queueAlertResponse(0);
        EXPECT_TRUE(finder.replaceAll());
        settle();
    };
    // "trains" selected in the pane the user clicked into.
    const auto selectTrains = [this](Pane &p) {
        outline->window()->show();
        outline->window()->activateWindow();
        settle();
        QTest::mouseClick(p.notes->viewport(), Qt::LeftButton);
        QTextCursor cursor(p.notes->document());
        // Characters 5 to 11 of "book trains early" select "trains".
        cursor.setPosition(5);
        cursor.setPosition(11, QTextCursor::KeepAnchor);
        p.notes->setTextCursor(cursor);
        settle();
    };
    // The Fonts panel opened from the document's toolbar shows the word's
    // font; one change is made in it.
    const auto fromFontsPanel = [&](std::function<void(QFont &)> change) {
        // `change` is copied into the returned callable, since it outlives this call; the rest is
        // taken by reference from the test, which outlives it too.
        return [&, change](Pane &p) {
            selectTrains(p);
            p.document->orderFrontFontPanel();
            settle();
            // With "trains" selected the panel shows the note's bold font.
            EXPECT_EQ(FontPanel::shared().selectedFont(), std::optional(boldFont));
            QFont shown = FontPanel::shared().dialog()->currentFont();
            change(shown);
            FontPanel::shared().dialog()->setCurrentFont(shown);
            settle();
        };
    };
    // A face picked in the panel's style list.
    const auto styled = [](const QString &style) {
        // Rebuilds the font from its family, the named style and its size.
        return [style](QFont &f) { f = QFontDatabase::font(f.family(), style, f.pointSize()); };
    };
    const auto pasteAtEnd = [this](QList<QPair<QString, QByteArray>> formats) {
        return [this, formats](Pane &p) {
            auto *data = new QMimeData;
            for (const auto &[type, bytes] : formats)
                data->setData(type, bytes);
            // The clipboard takes the mime data, which is why it is made with new and not deleted
            // here.
            QGuiApplication::clipboard()->setMimeData(data);
            p.notes->moveCursor(QTextCursor::End);
            EXPECT_TRUE(p.notes->canPaste());
            QTest::keyClick(p.notes, Qt::Key_V, Qt::ControlModifier);
            settle();
        };
    };
    const auto toHotel = [this](Pane &p) {
        // Switches the pane to the second branch, "hotel", which has no note, so the undo check
        // expects an empty one.
        p.branch = map->root()->children().at(1).get();
        p.was.clear();
        select({p.branch});
        outline->updateBranchSelection();
        settle();
        ASSERT_TRUE(p.notes->toPlainText().isEmpty());
    };
    // A note as drawn: a colour read back from the file is the same colour
    // in the calibrated space.
    const auto asShown = [](AttributedString note) {
        for (qsizetype at = 0; at < note.length();) {
            AttributedString::Range run;
            const QVariant color = note.attribute(NSForegroundColorAttributeName, at, &run);
            if (color.canConvert<Color>())
                note.addAttribute(NSForegroundColorAttributeName,
                                  QVariant::fromValue(color.value<Color>().colorUsingColorSpace(
                                      Color::Space::CalibratedRGB)),
                                  run);
            // std::max moves on by at least one character, even if a run were reported empty.
            at = std::max(run.end(), at + 1);
        }
        return note;
    };
    const auto fontAt = [](const AttributedString &note, qsizetype at) {
        return note.attribute(NSFontAttributeName, at).value<Font>();
    };
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}"
                           "\\f0\\b\\fs28 Strong\\b0  text}";
    struct Edit
    {
        const char *name;
        std::function<void(Pane &)> act;
        QString note;       // the note's text afterwards
        int steps;          // steps on the undo stack added by the edit
        QString undoName;   // the step Edit › Undo (or Redo, without steps) offers
        bool edited;
        // The note read back from the saved file.
        std::function<void(const AttributedString &)> saved;
    };
    // Each row gives the action, the note's text afterwards, the undo steps it adds, the step Undo
    // offers (or Redo when it adds none), whether the document is marked edited, and checks on the
    // saved note.
    const Edit edits[] = {
        {"typed", [&](Pane &p) { typeAtEnd(p.notes, QStringLiteral(" now")); },
         "book trains early now", 1, "Text Editing", true, nullptr},
        {"Replace All",
         [&](Pane &) { replaceAll(QStringLiteral("trains"), QStringLiteral("buses")); },
         "book buses early", 1, "Replace All", true, nullptr},
        {"Replace All and its Undo",
         [&](Pane &) {
             replaceAll(QStringLiteral("trains"), QStringLiteral("buses"));
             undoLast();
         },
         "book trains early", 0, "Replace All", false, nullptr},
        {"a link added",
         [&](Pane &p) {
             QTextCursor cursor(p.notes->document());
             cursor.setPosition(5);
             cursor.setPosition(11, QTextCursor::KeepAnchor);
             p.notes->setTextCursor(cursor);
             auto *view = qobject_cast<TWHyperlinkableTextView *>(p.notes);
             view->setURLGetter([&](const QString &) { return std::optional(address.toString()); });
             EXPECT_TRUE(view->addHyperlinkToText());
             settle();
         },
         "book trains early", 1, "Text Editing", true,
         [&](const AttributedString &note) {
             // Index 7 lies in "trains", the linked word; index 2 in "book" does not.
             EXPECT_EQ(TWHyperlinkableText::linkAtIndex(note, 7), address);
             EXPECT_FALSE(TWHyperlinkableText::linkAtIndex(note, 2));
         }},
        {"Ctrl+Z in the pane",
         [&](Pane &p) {
             typeAtEnd(p.notes, QStringLiteral(" now"));
             QTest::keyClick(p.notes, Qt::Key_Z, Qt::ControlModifier);
             settle();
             EXPECT_EQ(p.notes->toPlainText(), QStringLiteral("book trains early"));
         },
         "book trains early", 0, "Text Editing", false, nullptr},
        {"Undo and Redo of the pane's right-click menu",
         [&](Pane &p) {
             typeAtEnd(p.notes, QStringLiteral(" now"));
             const auto item = [&](const char *name) {
                 // Builds the pane's right-click menu and finds the action by object name; it is
                 // triggered only if enabled, and the result says whether it was.
                 std::unique_ptr<QMenu> menu(qobject_cast<TWHyperlinkableTextView *>(p.notes)
                                                 ->createHyperlinkContextMenu(QPoint(2, 2)));
                 QAction *found = menu->findChild<QAction *>(QLatin1String(name));
                 EXPECT_TRUE(found && menu->actions().contains(found)) << name;
                 if (found && found->isEnabled())
                     found->trigger();
                 settle();
                 return found && found->isEnabled();
             };
             // Nothing has been undone yet, so Redo starts disabled.
             EXPECT_FALSE(item("edit-redo"));
             EXPECT_TRUE(item("edit-undo"));
             EXPECT_EQ(p.notes->toPlainText(), QStringLiteral("book trains early"));
             EXPECT_TRUE(item("edit-redo"));
             EXPECT_EQ(p.notes->toPlainText(), QStringLiteral("book trains early now"));
             EXPECT_TRUE(item("edit-undo"));
         },
         "book trains early", 0, "Text Editing", false, nullptr},
        {"typed into an empty note after a bold one",
         [&](Pane &p) {
             toHotel(p);
             QTest::keyClicks(p.notes, QStringLiteral("late check-in"));
             settle();
         },
         "late check-in", 1, "Text Editing", true,
         [&](const AttributedString &note) {
             const Font font = note.attribute(NSFontAttributeName, 0).value<Font>();
             // Typed into an empty note, the text takes the notes font from the preferences, not
             // the bold of the other branch's note.
             EXPECT_EQ(font.fontName(), TWPreferences::branchNotesFont().fontName());
             EXPECT_EQ(font.pointSize(), TWPreferences::branchNotesFont().pointSize());
         }},
        {"Bold taken off in the Fonts panel", fromFontsPanel(styled(QStringLiteral("Regular"))),
         "book trains early", 1, "Text Editing", true,
         [&](const AttributedString &note) {
             // Only "trains" loses its bold; "book", at index 2, keeps it.
             EXPECT_EQ(fontAt(note, 7), Font(QStringLiteral("LiberationSans"), 14));
             EXPECT_EQ(fontAt(note, 2), boldFont);
         }},
        {"Italic alone keeps the word's family and size",
         fromFontsPanel(styled(QStringLiteral("Bold Italic"))), "book trains early", 1,
         "Text Editing", true,
         [&](const AttributedString &note) {
             EXPECT_EQ(fontAt(note, 7), Font(QStringLiteral("LiberationSans-BoldItalic"), 14));
             // Index 12 is the "e" of "early", outside the selection, and keeps the bold font.
             EXPECT_EQ(fontAt(note, 12), boldFont);
         }},
        {"a size from the Fonts panel", fromFontsPanel([](QFont &f) { f.setPointSizeF(20); }),
         "book trains early", 1, "Text Editing", true,
         [&](const AttributedString &note) {
             EXPECT_EQ(fontAt(note, 7), boldFont.withSize(20));
             EXPECT_EQ(fontAt(note, 2), boldFont);
         }},
        {"the Fonts panel's Underline box", fromFontsPanel([](QFont &f) { f.setUnderline(true); }),
         "book trains early", 1, "Text Editing", true,
         [&](const AttributedString &note) {
             // The underline is set on "trains" only, and its font is unchanged.
             EXPECT_EQ(note.attribute(NSUnderlineStyleAttributeName, 7).toInt(), 1);
             EXPECT_EQ(note.attribute(NSUnderlineStyleAttributeName, 2).toInt(), 0);
             EXPECT_EQ(fontAt(note, 7), boldFont);
         }},
        {"a colour from the Colors panel",
         [&](Pane &p) {
             selectTrains(p);
             p.document->orderFrontColorPanel();
             settle();
             QColorDialog *colors = ColorPanel::shared().dialog();
             {
                 // Showing another colour, as after an earlier choice.
                 const QSignalBlocker quiet(colors);
                 colors->setCurrentColor(QColor(Qt::black));
             }
             colors->setCurrentColor(QColor(Qt::red));
             settle();
         },
         "book trains early", 1, "Text Editing", true,
         [&](const AttributedString &note) {
             EXPECT_EQ(note.attribute(NSForegroundColorAttributeName, 7).value<Color>().toQColor(),
                       QColor(Qt::red));
             EXPECT_NE(note.attribute(NSForegroundColorAttributeName, 2).value<Color>().toQColor(),
                       QColor(Qt::red));
         }},
        {"HTML from a browser",
         pasteAtEnd(
             {{"text/html", "<b>wide</b> <i>slant</i> <a href='https://example.com/'>web</a>"}}),
         "book trains earlywide slant web", 1, "Text Editing", true,
         [&](const AttributedString &note) {
             // The paste follows "book trains early", 17 characters: index 18 lies in the bold
             // "wide", 23 in the italic "slant", and 29 in the linked "web".
             const auto traits = [&](qsizetype at) {
                 return FontRegistry::shared().traits(fontAt(note, at).fontName());
             };
             EXPECT_TRUE(traits(18) & FontRegistry::BoldTrait);
             EXPECT_TRUE(traits(23) & FontRegistry::ItalicTrait);
             EXPECT_EQ(TWHyperlinkableText::linkAtIndex(note, 29),
                       QUrl(QStringLiteral("https://example.com/")));
         }},
        {"HTML with pictures, which stay behind",
         pasteAtEnd({{"text/html", "before <img src='http://example.com/a.png'> after "
                                   "<img src='b.png'> end"}}),
         "book trains earlybefore  after  end", 1, "Text Editing", true, nullptr},
        {"RTF alone, as a label takes it", pasteAtEnd({{"text/rtf", rtf}}),
         "book trains earlyStrong text", 1, "Text Editing", true,
         [&](const AttributedString &note) {
             const AttributedString pasted = *RichTextFormat::attributedStringFromRTF(rtf);
             // Index 17 is the first pasted character and 24 the first of its second word; each
             // must carry the font the RTF itself gives at 0 and 7.
             EXPECT_EQ(fontAt(note, 17), fontAt(pasted, 0));
             EXPECT_EQ(fontAt(note, 24), fontAt(pasted, 7));
         }},
        {"plain text pasted into an empty note",
         [&](Pane &p) {
             toHotel(p);
             // The tab is kept in the note, and plain text takes the notes font from the
             // preferences.
             pasteAtEnd({{"text/plain", "late\tcheck-in"}})(p);
         },
         "late\tcheck-in", 1, "Text Editing", true,
         [&](const AttributedString &note) {
             EXPECT_EQ(fontAt(note, 5), TWPreferences::branchNotesFont());
         }},
    };
    // Counts the copies so each edit works on its own file name.
    int made = 0;
    // Each edit runs twice: once on the note as read from the file, and once after the note is
    // cleared and retyped in the pane.
    for (const bool fromFile : {true, false}) {
        for (const Edit &edit : edits) {
            SCOPED_TRACE(std::string(fromFile ? "read from the file, " : "written now, ") +
                         edit.name);
            const QString path = dir.filePath(QStringLiteral("edit%1.tweb").arg(++made));
            ASSERT_TRUE(QFile::copy(start, path));
            TWDocument *opened = open(path);
            ASSERT_TRUE(opened);
            // The fixture's document and map are pointed at the opened copy, so select(), undo()
            // and expandAll() act on it.
            document = opened;
            app->setCurrentlyActiveDocument(opened);
            outline->setDocument(opened);
            map = opened->mapsDocument()->currentMap().get();
            Pane pane{opened, map->root()->children().at(0).get(), outline->branchNotesView(),
                      QStringLiteral("book trains early")};
            ASSERT_TRUE(pane.branch->primaryAttachedText());
            expandAll();
            select({pane.branch});
            outline->updateBranchSelection();
            ASSERT_EQ(pane.notes->toPlainText(), QStringLiteral("book trains early"));
            if (!fromFile) {
                // The note cleared and written again in the pane, then saved.
                pane.notes->selectAll();
                QTest::keyClick(pane.notes, Qt::Key_Delete);
                settle();
                // Deleting all of the pane's text removes the note altogether.
                ASSERT_FALSE(pane.branch->primaryAttachedText());
                QTest::keyClicks(pane.notes, QStringLiteral("book trains early"));
                settle();
                // Saving clears the edited mark left by the retyping, so the edit starts from an
                // unmarked document.
                ASSERT_TRUE(opened->save());
            }
            ASSERT_FALSE(opened->isDocumentEdited());
            // Steps are counted from here so only those the edit adds are compared.
            const int before = undo().undoStepCount();

            edit.act(pane);
            const auto note = pane.branch->primaryAttachedText();
            ASSERT_TRUE(note);
            EXPECT_EQ(note->string(), edit.note);
            EXPECT_EQ(pane.notes->toPlainText(), edit.note);
            EXPECT_EQ(undo().undoStepCount() - before, edit.steps);
            // An edit that adds steps is checked by the Undo name; one that adds none by the Redo
            // name.
            EXPECT_EQ(edit.steps ? undo().undoActionName() : undo().redoActionName(),
                      edit.undoName);
            EXPECT_EQ(opened->isDocumentEdited(), edit.edited);
            if (edit.steps) {
                // Edit › Undo takes the note back, and the mark with it.
                undoLast();
                const auto back = pane.branch->primaryAttachedText();
                // Undo must bring back the note as it was before the edit, or none for the empty
                // hotel note.
                EXPECT_EQ(back ? back->string() : QString(), pane.was);
                EXPECT_FALSE(opened->isDocumentEdited());
                // Redo restores the edit so it is what gets saved and read back.
                undo().redo();
                settle();
            }

            const AttributedString shown = *pane.branch->primaryAttachedText();
            // The branch's position among the root's children finds it again in the reloaded file.
            const qsizetype index = map->root()->children().indexOf(pane.branch->shared_from_this());
            ASSERT_TRUE(opened->save());
            opened->close();
            settle();
            // The saved file is loaded on its own, apart from any window, and detached once read.
            auto again = TWMapsDoc::loadFromFile(path, false);
            ASSERT_TRUE(again);
            const auto read =
                again->currentMap()->root()->children().at(index)->primaryAttachedText();
            ASSERT_TRUE(read);
            // Colours are converted to the calibrated space on both sides before comparing, so a
            // colour read back from the file equals the one that was shown.
            EXPECT_TRUE(asShown(*read) == asShown(shown)) << read->string().toStdString();
            if (edit.saved)
                edit.saved(*read);
            again->detach();
        }
    }
    // The shared find controller is unset, the clipboard cleared and the shared Fonts and Colors
    // panels deleted before the test ends.
    TWFindController::setShared(nullptr);
    QGuiApplication::clipboard()->clear();
    delete &FontPanel::shared();
    delete &ColorPanel::shared();
}
