/*
 * Builds, wires and tears down map branches, and keeps the per-branch bookkeeping behind them.
 * createWithGraphic assembles a branch from its shape, a text area, a connection to its parent and
 * default boundary settings; reparent and deparent then set or clear the back-pointers across a
 * whole subtree. Settings and Caches are side records made on first write, while the s() and c()
 * reads fall back to shared defaults. Redraw requests travel as notifications: a process-wide
 * registry holds one observer per redraw name, looks up the sending branch and calls
 * invalidateSubtreeFromBranch or invalidateBranch, which post delayed redraw rectangles.
 * Thread-local scopes supply a new branch's label and let TWBranchRefitHold gather repeated refits
 * and icon placements into one.
 */
#include "graphics/TWBoundaryProxy.h"
#include "graphics/TWChildConnection.h"
#include "graphics/TWEnclosedGraphic.h"
#include "graphics/TWMapUtilities.h"
#include "graphics/TWTextArea.h"
#include "graphics/TWTitleConnection.h"
#include "model/TWBranchConnectionsKept.h"
#include "model/TWBranchRedraw.h"
#include "model/TWBranchRefitHold.h"
#include "model/TWGrowthBatch.h"
#include "model/TWMap.h"
#include "model/TWMapBranch_Private.h"
#include "model/TWMapLayoutServices.h"
#include "model/TWMapsDoc.h"
#include "model/TWNewBranchLabel.h"
#include "platform/FreedMemory.h"
#include "platform/GraphicNumberSet.h"
#include "platform/NotificationCenter.h"
#include "platform/NotificationQueue.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "support/TWPreferences.h"

#include <QHash>

namespace {

// Branches observe their own redraw requests. One observer per name finds
// the branch here; a map of many thousand branches cannot afford observers
// of its own for each.
class SubscribedBranches
{
public:
    // The registry and its two observers come into being on the first subscription, not when the
    // program loads; heard() works before then by asking the centre.
    static SubscribedBranches &shared()
    {
        static SubscribedBranches subscribed;
        return subscribed;
    }

    // Keyed by the branch's address; the observers dispatch only when a post's sender identity()
    // matches one of these keys.
    void add(TWMapBranch *branch) { m_branches.insert(branch, branch); }
    void remove(TWMapBranch *branch)
    {
        m_branches.remove(branch);
        FreedMemory::squeezeWhenSparse(m_branches);
    }
    // Clears s_instance so that a heard() call made after static destruction asks the centre
    // instead of reading this destroyed registry.
    ~SubscribedBranches() { s_instance = nullptr; }

    // For the two redraw names, this registry's own handlers post nothing unless
    // DelayedRedrawInRectNotification is observed, since both return early without it. So a post
    // is needed only if someone else hears the name or the delayed notification is observed. Any
    // other name is left to the centre.
    static bool heard(const QString &name)
    {
        const NotificationCenter &center = NotificationCenter::defaultCenter();
        if (!s_instance)
            return center.isObserved(name);
        const SubscribedBranches &s = *s_instance;
        // The names come as these very strings nearly always.
        const auto is = [&name](const QString &known) {
            // Equal data pointers with equal sizes already mean equal strings, so the full
            // comparison runs only when a caller passes a different QString object.
            return (name.constData() == known.constData() && name.size() == known.size()) ||
                   name == known;
        };
        const ObservedName *others =
            is(TWMapBranch::SubtreeNeedsRedrawNotification)  ? &s.m_othersHearSubtree
            : is(TWMapBranch::BranchNeedsRedrawNotification) ? &s.m_othersHearBranch
                                                             : nullptr;
        // Only the two redraw names pass through this registry; every other name is answered by
        // the centre.
        if (!others)
            return center.isObserved(name);
        return (*others)() || s.m_delayedHeard();
    }

private:
    // s_instance is set before observing so heard() finds the registry at once. Each observer
    // takes a null sender, so it hears every branch's post. A sender that is not in the hash, such
    // as an unsubscribed or destroyed branch, is ignored.
    SubscribedBranches()
    {
        s_instance = this;
        NotificationCenter &center = NotificationCenter::defaultCenter();
        m_subtree = center.observe(TWMapBranch::SubtreeNeedsRedrawNotification, nullptr,
                                   [this](const Notification &n) {
                                       if (TWMapBranch *b = m_branches.value(n.sender.identity()))
                                           b->invalidateSubtreeFromBranch(n);
                                   });
        m_branch = center.observe(TWMapBranch::BranchNeedsRedrawNotification, nullptr,
                                  [this](const Notification &n) {
                                      if (TWMapBranch *b = m_branches.value(n.sender.identity()))
                                          b->invalidateBranch(n);
                                  });
    }

    QHash<const void *, TWMapBranch *> m_branches;
    ObserverToken m_subtree;
    ObserverToken m_branch;
    const ObservedName m_othersHearSubtree{TWMapBranch::SubtreeNeedsRedrawNotification, &m_subtree};
    const ObservedName m_othersHearBranch{TWMapBranch::BranchNeedsRedrawNotification, &m_branch};
    const ObservedName m_delayedHeard{TWMapBranch::DelayedRedrawInRectNotification};
    // An inline static, so heard() can read it without forcing the registry into existence.
    static inline const SubscribedBranches *s_instance = nullptr;
};

} // namespace

// Has external linkage so code elsewhere can run the same check before posting; postBranch below
// uses it.
bool branchPostIsHeard(const QString &name)
{
    return SubscribedBranches::heard(name);
}

// --- construction and tear-down ---

TWMapBranch::TWMapBranch(Passkey) {}

// Unsubscribing comes first, so no redraw dispatched during teardown can find this branch in the
// registry.
TWMapBranch::~TWMapBranch()
{
    unsubscribeFromNotifications();
    // Children that live on elsewhere (an undo step, the clipboard) must not
    // reach this branch or its map; the others go with it. Nothing is
    // registered or posted here.
    for (const std::shared_ptr<TWMapBranch> &child : std::as_const(m_children)) {
        // Besides m_children, someone else still owns this child. It and its whole subtree are cut
        // loose through the primitive setters, which leave it pointing at neither this branch nor
        // its map.
        if (child.use_count() > 1) {
            child->setPrimitiveMap(nullptr);
            child->setPrimitiveParent(nullptr);
            child->deparent();
        } else if (child->m_parentBranch == this) {
            // Going with this branch; nothing of it may be reached meanwhile.
            child->m_parentBranch = nullptr;
        }
    }
}

namespace {
// Null means no scope is open, and createWithGraphic then picks the default localized label and
// font.
thread_local const AttributedString *t_newBranchLabel = nullptr;
} // namespace

// Saves the enclosing label and restores it in the destructor, so scopes nest and the innermost
// label wins. The label is not owned here and must outlive the scope.
TWNewBranchLabelScope::TWNewBranchLabelScope(const AttributedString *label)
    : m_outer(t_newBranchLabel)
{
    t_newBranchLabel = label;
}

TWNewBranchLabelScope::~TWNewBranchLabelScope()
{
    t_newBranchLabel = m_outer;
}

const AttributedString *TWNewBranchLabelScope::current()
{
    return t_newBranchLabel;
}

// The Passkey keeps construction inside create(), so every branch is owned by a shared_ptr.
// weak_from_this in notificationObject and shared_from_this in TWBranchRefitHold and
// enqueueOutlineReload rely on this.
std::shared_ptr<TWMapBranch> TWMapBranch::create()
{
    auto branch = std::make_shared<TWMapBranch>(Passkey());
    branch->setBranchNumber(int(GraphicNumberSet::shared().generate()));
    return branch;
}

std::shared_ptr<TWMapBranch> TWMapBranch::createWithGraphic(const std::shared_ptr<TWGraphic> &shape,
                                                            TWMapBranch *parent, TWMap *map)
{
    std::shared_ptr<TWMapBranch> branch = create();
    TWMapBranch &b = *branch;
    b.m_flags.loading = false;
    // The map is set before anything else, so the later setters reach its undo manager and layout
    // services.
    b.setMap(map);

    const Rect r = shape->bounds();
    shape->setBranch(&b);

    // The text area sits 5 in from each side and starts halfway down the shape. For a shape at
    // (0,0,100,40) it becomes (5,20,90,20).
    auto text =
        TWGraphic::make<TWTextArea>(Rect(r.x() + 5, r.y() + r.height() / 2, r.width() - 10, 20));
    b.setEnclosedTextArea(text);
    text->setDrawsStroke(false);
    text->setDrawsFill(false);
    text->setBranch(&b);

    b.setMainGraphic(shape);
    b.setParent(parent);
    // countOfChildren() is the index one past the end, so the new branch becomes the last child.
    if (parent)
        parent->insertObjectInChildrenAtIndex(branch, parent->countOfChildren());
    b.removeGraphicOrderCache();

    const AttributedString *given = TWNewBranchLabelScope::current();
    QString label;
    Font font;
    if (parent) {
        const std::shared_ptr<TWGraphic> &parentShape = parent->mainGraphic();
        const Rect p = parentShape ? parentShape->bounds() : Rect();
        // A child of the root gets a title connection aimed at the centre of the root's shape; for
        // a root shape at (0,0,200,80) that point is (100,40). Deeper branches get a connection
        // from their parent's shape to their own.
        if (parent->isRoot())
            b.setConnectionGraphic(TWTitleConnection::create(
                shape, Point(p.x() + p.width() / 2, p.y() + p.height() / 2)));
        else
            b.setConnectionGraphic(TWChildConnection::create(parentShape, shape));
        // A root's children use the first-level font and deeper branches the branch font, but only
        // when no scope supplied a label.
        if (!given) {
            label = TWLocalizedString(StringTable::DadoZiz, QStringLiteral("New-Branch"));
            font = parent->isRoot() ? TWPreferences::firstLevelFont() : TWPreferences::branchFont();
        }
    } else {
        b.setConnectionGraphic(nullptr);
        if (!given) {
            label = TWLocalizedString(StringTable::DadoZiz, QStringLiteral("DadoZiz-Title"));
            font = TWPreferences::centerFont();
        }
    }
    // A label taken from TWNewBranchLabelScope is used as it stands, attributes included; only the
    // default label gets a font attribute here.
    if (given)
        text->setText(*given);
    else
        text->setText(AttributedString(label, {{NSFontAttributeName, QVariant::fromValue(font)}}));

    b.setOutlineNumber(QString());

    b.setHasBoundary(false);
    const Color black = Color::colorWithCalibratedRed(0, 0, 0, 1);
    const Color white = Color::colorWithCalibratedRed(1, 1, 1, 1);
    const UndoManager *undo = b.undoManager();
    // With nothing to register and no boundary drawn or watched, the setters
    // below would only store their values and ask for the outline's rebuild:
    // that is done directly, in their order (an import makes thousands).
    static const ObservedName redrawHeard(RedrawInRectNotification);
    // The fast path needs three conditions: no undo registration, no boundary, and no one hearing
    // RedrawInRectNotification. When any of them fails, the full setters in the else branch run
    // instead.
    if ((!undo || !undo->isUndoRegistrationEnabled()) && !b.hasBoundary() && !redrawHeard()) {
        TWMapLayoutServices &services = b.layoutServices();
        // The record is made by the first value, a line colour no branch has by default.
        Settings &settings = b.settings();
        // Writes only values that differ and asks for no invalidation; it suits the settings that
        // do not change the boundary's shape.
        const auto store = [&settings](auto member, const auto &value) {
            if (!(settings.*member == value))
                settings.*member = value;
        };
        // Nothing rebuilds the boundary between these values: a layout whose
        // invalidation is then a no-op is asked once.
        const bool invalidateOnce = services.boundaryInvalidationIsIdempotent();
        bool invalidated = false;
        // Returns whether the value changed and invalidates the boundary on each change. When
        // invalidation is idempotent, it invalidates only on the first change. If radius, corner
        // style and margin all change, that gives one invalidateBoundary call instead of three.
        const auto storeShaping = [&](auto member, const auto &value) {
            if (settings.*member == value)
                return false;
            settings.*member = value;
            if (!(invalidateOnce && invalidated))
                services.invalidateBoundary(b);
            invalidated = true;
            return true;
        };
        store(&Settings::boundaryLineColor, std::optional<Color>(black));
        store(&Settings::boundaryFillColor, std::optional<Color>(white));
        store(&Settings::boundaryLineStyle, 1);
        store(&Settings::boundaryLineWidth, 1.0f);
        storeShaping(&Settings::boundaryCurveRadius, 10.0f);
        storeShaping(&Settings::boundaryCornerStyle, 1);
        // Only a changed margin clears the cached children's boundary points, and only when the
        // caches record already exists, so none is made for this.
        if (storeShaping(&Settings::boundaryMargin, 3.0f)) {
            if (b.m_caches)
                b.m_caches->childrenBoundaryPoints.clear();
            // A branch grown for a layout of the whole map gets its outline
            // when one is asked for: made now, its set (and each ancestor's,
            // as children come) would hold the corners of every descendant.
            const TWMap *map = b.map();
            if (!map || !TWGrowthBatch::of(*map))
                services.recalculateBoundary(b);
        }
        store(&Settings::boundaryInheritsLineColor, true);
        store(&Settings::boundaryDrawsFill, false);
        store(&Settings::boundaryDrawsLine, true);
        store(&Settings::overriddenChildRepel, -1.0f);
        store(&Settings::overriddenChildSpacing, -1.0f);
        store(&Settings::overriddenChildrenColorMode, -1);
        store(&Settings::overridesRainbowAngle, false);
        store(&Settings::overriddenRainbowAngle, 0.0f);
    } else {
        // The full setters may register undo steps and post redraws, which the fast path above
        // skips.
        b.setBoundaryLineColor(black);
        b.setBoundaryFillColor(white);
        b.setBoundaryLineStyle(1);
        b.setBoundaryLineWidth(1.0f);
        {
            // The scope covers only the radius and corner-style setters; setBoundaryMargin below
            // runs after it has ended.
            const TWBoundaryRebuildFollows margin(b);
            b.setBoundaryCurveRadius(10.0f);
            b.setBoundaryCornerStyle(1);
        }
        // A new branch's margin always changes, so its outline is rebuilt here.
        b.setBoundaryMargin(3.0f);
        b.setBoundaryInheritsLineColor(true);
        b.setBoundaryDrawsFill(false);
        b.setBoundaryDrawsLine(true);
        b.setOverriddenChildRepel(-1);
        b.setOverriddenChildSpacing(-1);
        b.setOverriddenChildrenColorMode(-1);
        b.setOverridesRainbowAngle(false);
        b.setOverriddenRainbowAngle(0);
    }
    b.setHideChildrenOutlineNumbers(false);
    b.setResetChildrenOutlineNumbers(false);
    // A new branch has no overrides to remove: only the post is left.
    static const ObservedName formatHeard(BranchOutlineFormatSettingChangedNotification);
    // The call is made only when there are overrides to remove or someone hears the format-change
    // post it would send.
    if (b.countOfChildrenOutlineNumberFormatOverride() > 0 || formatHeard())
        b.removeAllChildrenOutlineNumberFormatOverride();
    b.setChildrenHidden(false);

    b.m_textRelativePosition = 2;
    // While a TWNewBranchSizingDeferred scope is active, the branch keeps its given size and the
    // natural sizing is left to whoever opened the scope.
    if (!TWNewBranchSizingDeferred::active())
        b.makeNaturalSize();
    b.removeGraphicOrderCache();
    // Subscribing comes last, so the registry dispatches no redraw to this branch while it is
    // still being built.
    b.subscribeToNotifications();
    return branch;
}

// Restores the back-pointers that deparent cleared, using the full setters. It recurses
// depth-first, so every descendant takes this branch's map and its own parent.
void TWMapBranch::reparent()
{
    for (TWGraphic *graphic :
         {m_mainGraphic.get(), static_cast<TWGraphic *>(m_enclosedTextArea.get()),
          enclosedImage().get(),
          static_cast<TWGraphic *>(m_settings ? m_settings->boundaryProxy.get() : nullptr)}) {
        if (graphic)
            graphic->setBranch(this);
    }
    for (const std::shared_ptr<TWGraphic> &graphic : std::as_const(m_linkedGraphics))
        graphic->setBranch(this);
    for (const std::shared_ptr<TWMapBranch> &child : std::as_const(m_children)) {
        child->setMap(map());
        child->setParent(this);
        child->reparent();
    }
}

// The mirror of reparent, using the primitive setters. m_children is left as it is, so the subtree
// stays whole and can later be reparented.
void TWMapBranch::deparent()
{
    for (TWGraphic *graphic :
         {m_mainGraphic.get(), static_cast<TWGraphic *>(m_enclosedTextArea.get()),
          enclosedImage().get(),
          static_cast<TWGraphic *>(m_settings ? m_settings->boundaryProxy.get() : nullptr)}) {
        if (graphic)
            graphic->setPrimitiveBranch(nullptr);
    }
    for (const std::shared_ptr<TWGraphic> &graphic : std::as_const(m_linkedGraphics))
        graphic->setPrimitiveBranch(nullptr);
    for (const std::shared_ptr<TWMapBranch> &child : std::as_const(m_children)) {
        child->setPrimitiveMap(nullptr);
        child->setPrimitiveParent(nullptr);
        child->deparent();
    }
}

// The flag makes repeated calls harmless; each branch is added to the registry at most once.
void TWMapBranch::subscribeToNotifications()
{
    // The flag follows the registry: a subscribed branch is already there.
    if (m_flags.subscribed)
        return;
    SubscribedBranches::shared().add(this);
    m_flags.subscribed = true;
}

void TWMapBranch::unsubscribeFromNotifications()
{
    if (!m_flags.subscribed)
        return;
    SubscribedBranches::shared().remove(this);
    m_flags.subscribed = false;
}

UndoManager *TWMapBranch::undoManager() const
{
    const TWMap *m = map();
    return m ? m->undoManager() : nullptr;
}

// A branch with no map gets TWMapLayoutServices::none(), so callers never need a null check.
TWMapLayoutServices &TWMapBranch::layoutServices() const
{
    const TWMap *m = map();
    return m ? m->layoutServices() : TWMapLayoutServices::none();
}

// weak_from_this fails when no shared_ptr owns the branch, as in its destructor. The bare address
// then stands as the sender, and the registry matches it by identity() all the same.
NotificationObject TWMapBranch::notificationObject() const
{
    if (std::shared_ptr<const TWMapBranch> self = weak_from_this().lock())
        return NotificationObject(self);
    return NotificationObject(static_cast<const void *>(this));
}

// --- side records ---

TWMapBranch::Settings &TWMapBranch::settings()
{
    // Writing through here makes the record; code that only reads should use s(), which makes
    // nothing.
    if (!m_settings)
        m_settings = std::make_unique<Settings>();
    return *m_settings;
}

TWMapBranch::Caches &TWMapBranch::caches()
{
    if (!m_caches)
        m_caches = std::make_unique<Caches>();
    return *m_caches;
}

// A branch with no record reads the shared defaults. The reference is const, so those defaults can
// never be changed through it.
const TWMapBranch::Settings &TWMapBranch::s() const
{
    return m_settings ? *m_settings : Settings::defaults();
}

const TWMapBranch::Caches &TWMapBranch::c() const
{
    return m_caches ? *m_caches : Caches::defaults();
}

// --- notifications ---

void TWMapBranch::postBranch(const QString &name) const
{
    // When no one would hear the post, it is skipped and no NotificationObject is built.
    if (branchPostIsHeard(name))
        NotificationCenter::defaultCenter().post(name, notificationObject());
}

// Posted with no sender. The map rides in the userInfo so that listeners can tell maps apart; it
// is left out when the branch has no map held by a shared_ptr.
void TWMapBranch::postRedrawRect(const QString &name, Rect rect) const
{
    QVariantMap info{{RectKey, rect.toQt()}};
    if (std::shared_ptr<TWMap> m = mapPointer())
        info.insert(MapKey, QVariant::fromValue(NotificationObject(m)));
    NotificationCenter::defaultCenter().post(name, nullptr, info);
}

// The pending check runs before shared_from_this, so a waiting reload costs nothing more. A branch
// with no document enqueues with an empty sender.
void TWMapBranch::enqueueOutlineReload() const
{
    const TWMap *m = map();
    TWMapsDoc *doc = m ? m->document() : nullptr;
    NotificationQueue &queue = NotificationQueue::defaultQueue();
    // Coalesced with the one already waiting: a document gaining thousands
    // of branches in one pass asks once.
    if (queue.isPending(OutlineNeedsReloadNotification, doc))
        return;
    NotificationObject document;
    if (doc)
        document = NotificationObject(doc->shared_from_this());
    queue.enqueue(OutlineNeedsReloadNotification, document, {},
                  NotificationQueue::CoalesceOnNameAndSender, NotificationQueue::PostASAP);
}

void TWMapBranch::removeGraphicOrderCache() const
{
    // Whatever reorders the graphics changes what the subtree paints, and
    // may change whom a graphic inherits its shadow from.
    invalidateSubtreeDrawingExtent();
    TWGraphic::inheritanceChanged();
    if (TWMap *m = map())
        m->removeAllGraphicOrderCache();
}

void TWMapBranch::nameUndoAction(const char *name)
{
    // Only an open group takes a name: the name is not even looked up when
    // none is (an import sets thousands of values without undo).
    UndoManager *undo = undoManager();
    if (!undo || undo->groupingLevel() == 0)
        return;
    // The name is read as UTF-8 and looked up in the string table before being set.
    undo->setActionName(TWLocalizedString(StringTable::DadoZiz, QString::fromUtf8(name)));
}

// The checks run in order: a replayed undo step, then an open hold for this branch. The size is
// recomputed only when neither applies, with TWBranchConnectionsKept alive around the resizing.
void TWMapBranch::refit()
{
    // A replayed step puts back the sizes it recorded.
    if (const UndoManager *undo = undoManager(); undo && (undo->isUndoing() || undo->isRedoing()))
        return;
    if (TWBranchRefitHold::defer(*this))
        return;
    const TWBranchConnectionsKept connections(*this);
    layoutServices().makeNaturalSize(*this, true, true);
}

namespace {
thread_local TWBranchRefitHold *t_refitHold = nullptr;
} // namespace

// Pushes this hold onto the thread's stack of holds. m_branch keeps the branch alive until the
// destructor can run any deferred refit, and shared_from_this needs the branch already owned by a
// shared_ptr.
TWBranchRefitHold::TWBranchRefitHold(TWMapBranch &branch, bool placesIconsLater)
    : m_branch(branch.shared_from_this()), m_outer(t_refitHold),
      m_placesIconsLater(placesIconsLater)
{
    t_refitHold = this;
}

// Cancels the pending refit and any further icon deferral. It returns whether an icon placement
// had been deferred, so the caller can still place the icons.
bool TWBranchRefitHold::dismiss()
{
    m_pending = false;
    m_placesIconsLater = false;
    return std::exchange(m_iconsPending, false);
}

// Searches from the innermost hold outward. The first hold for this branch that places icons later
// takes the request; a hold for the same branch without that flag is passed over.
bool TWBranchRefitHold::deferIconPlacement(const TWMapBranch &branch)
{
    for (TWBranchRefitHold *hold = t_refitHold; hold; hold = hold->m_outer) {
        if (hold->m_branch.get() == &branch && hold->m_placesIconsLater) {
            hold->m_iconsPending = true;
            return true;
        }
    }
    return false;
}

// Pops itself before calling defer, so defer sees only the enclosing holds. If one of them is for
// the same branch, the refit passes outward to it; otherwise it runs now. Holds must therefore end
// in the reverse order of their creation.
TWBranchRefitHold::~TWBranchRefitHold()
{
    t_refitHold = m_outer;
    if (m_pending && !defer(*m_branch)) {
        const TWBranchConnectionsKept connections(*m_branch);
        m_branch->layoutServices().makeNaturalSize(*m_branch, true, true);
    }
}

// Marks the innermost hold for this branch. Any number of refit requests inside it end in one
// refit when that hold ends.
bool TWBranchRefitHold::defer(const TWMapBranch &branch)
{
    for (TWBranchRefitHold *hold = t_refitHold; hold; hold = hold->m_outer) {
        if (hold->m_branch.get() == &branch) {
            hold->m_pending = true;
            return true;
        }
    }
    return false;
}

// --- redraw ---

void TWMapBranch::postDelayedRedraws(const GraphicList &graphics) const
{
    // Posts one rectangle per graphic, each as drawn.
    for (const std::shared_ptr<TWGraphic> &graphic : graphics)
        postRedrawRect(DelayedRedrawInRectNotification, graphic->drawingBounds());
}

// The areas to repaint are worked out for whoever repaints them: with no one
// to tell, drawing bounds and boundaries are left to be found when asked.
void TWMapBranch::invalidateSubtreeFromBranch(const Notification &notification)
{
    if (!NotificationCenter::defaultCenter().isObserved(DelayedRedrawInRectNotification))
        return;
    // When OnlyBranchesKey is present, only the listed branches are repainted, each with its
    // subtree's graphics and its parent's own graphics. Entries that are null or belong to another
    // map are skipped.
    if (const QVariant only = notification.userInfo.value(OnlyBranchesKey); only.isValid()) {
        for (const QVariant &item : only.toList()) {
            const auto branch = item.value<std::shared_ptr<TWMapBranch>>();
            if (!branch || branch->map() != map())
                continue;
            GraphicList graphics;
            branch->graphicsForBranchIntoArray(graphics, false, true, true);
            if (TWMapBranch *up = branch->parent())
                up->graphicsForThisBranchOnlyIntoArray(graphics, false, true, true);
            postDelayedRedraws(graphics);
        }
        return;
    }
    // The whole map is one area to repaint, not one per graphic: a big map
    // would post hundreds of thousands.
    if (TWMap *m = map(); m && m->root().get() == this) {
        postRedrawRect(DelayedRedrawInRectNotification, m->getBoundingDrawingRectForAllGraphics());
        return;
    }
    GraphicList graphics;
    graphicsForBranchIntoArray(graphics, false, true, true);
    if (graphics.isEmpty())
        return;
    // One area round the subtree rather than one per graphic: restyling every
    // branch of a big map would otherwise post once for every graphic below
    // each branch, and the canvas repaints the same pictures either way.
    Rect area = graphics.first()->drawingBounds();
    // The posted area is the union of all the rectangles. For example, (0,0,10,10) and
    // (20,5,10,10) give (0,0,30,15).
    for (qsizetype i = 1; i < graphics.size(); ++i)
        area = TWUnionRect(area, graphics.at(i)->drawingBounds());
    postRedrawRect(DelayedRedrawInRectNotification, area);
}

// Covers only this branch's own graphics, not its descendants.
void TWMapBranch::invalidateBranch(const Notification &)
{
    if (!NotificationCenter::defaultCenter().isObserved(DelayedRedrawInRectNotification))
        return;
    GraphicList graphics;
    graphicsForThisBranchOnlyIntoArray(graphics, false, true, true);
    postDelayedRedraws(graphics);
}

void TWMapBranch::redraw()
{
    // A drawn boundary keeps its path built for drawing; another branch's
    // path is built when asked.
    if (!hasBoundary() && !NotificationCenter::defaultCenter().isObserved(RedrawInRectNotification))
        return;
    const std::optional<Rect> path = layoutServices().boundaryPathBounds(*this);
    if (!path)
        return;
    // The area grows by the line width on every side, so the stroke is repainted too. A path
    // bounded by (10,10,100,50) with width 2 posts (8,8,104,54).
    const float grow = boundaryLineWidth();
    postRedrawRect(RedrawInRectNotification, path->insetBy(-grow, -grow));
}

// --- field getters ---

std::shared_ptr<TWGraphic> TWMapBranch::enclosedImage() const
{
    return s().enclosedImage;
}
int TWMapBranch::enclosedImageLayoutMode() const
{
    return s().enclosedImageLayoutMode;
}
std::optional<QString> TWMapBranch::soundFileName() const
{
    return s().soundFileName;
}
int TWMapBranch::soundFileReferenceMethod() const
{
    return s().soundFileReferenceMethod;
}
const TWMapBranch::AttachedTextList &TWMapBranch::attachedTextArray() const
{
    return s().attachedTextArray;
}
// The value falls back in three steps: the branch's own width if set, then the map's display
// setting if set, then UnlimitedTextWidth.
float TWMapBranch::textMaxWidth() const
{
    if (textMaxWidthSet())
        return s().textMaxWidth;
    if (const TWMap *m = map(); m && m->branchDisplaySettings().textMaxWidthSet)
        return m->branchDisplaySettings().textMaxWidth;
    return UnlimitedTextWidth;
}
// Returns the stored field even when textMaxWidthSet() is false, with no fallback to the map.
float TWMapBranch::ownTextMaxWidth() const
{
    return s().textMaxWidth;
}
const TWMapBranch::HyperlinkList &TWMapBranch::hyperlinks() const
{
    return s().hyperlinks;
}
std::optional<QString> TWMapBranch::mmOid() const
{
    return s().mmOid;
}
std::optional<Color> TWMapBranch::boundaryLineColor() const
{
    return s().boundaryLineColor;
}
std::optional<Color> TWMapBranch::boundaryFillColor() const
{
    return s().boundaryFillColor;
}
int TWMapBranch::boundaryLineStyle() const
{
    return s().boundaryLineStyle;
}
float TWMapBranch::boundaryLineWidth() const
{
    return s().boundaryLineWidth;
}
float TWMapBranch::boundaryCurveRadius() const
{
    return s().boundaryCurveRadius;
}
int TWMapBranch::boundaryCornerStyle() const
{
    return s().boundaryCornerStyle;
}
float TWMapBranch::boundaryMargin() const
{
    return s().boundaryMargin;
}
bool TWMapBranch::boundaryInheritsLineColor() const
{
    return s().boundaryInheritsLineColor;
}
bool TWMapBranch::boundaryDrawsFill() const
{
    return s().boundaryDrawsFill;
}
bool TWMapBranch::boundaryDrawsLine() const
{
    return s().boundaryDrawsLine;
}
float TWMapBranch::overriddenChildRepel() const
{
    return s().overriddenChildRepel;
}
float TWMapBranch::overriddenChildSpacing() const
{
    return s().overriddenChildSpacing;
}
int TWMapBranch::overriddenChildrenColorMode() const
{
    return s().overriddenChildrenColorMode;
}
bool TWMapBranch::overridesRainbowAngle() const
{
    return s().overridesRainbowAngle;
}
float TWMapBranch::overriddenRainbowAngle() const
{
    return s().overriddenRainbowAngle;
}
bool TWMapBranch::hideChildrenOutlineNumbers() const
{
    return s().hideChildrenOutlineNumbers;
}
bool TWMapBranch::resetChildrenOutlineNumbers() const
{
    return s().resetChildrenOutlineNumbers;
}
const QStringList &TWMapBranch::childrenOutlineNumberFormatOverride() const
{
    return s().childrenOutlineNumberFormatOverride;
}
int TWMapBranch::checkBoxState() const
{
    return s().checkBoxState;
}
int TWMapBranch::priority() const
{
    return s().priority;
}
std::optional<CalendarDate> TWMapBranch::startDate() const
{
    return s().startDate;
}
std::optional<CalendarDate> TWMapBranch::endDate() const
{
    return s().endDate;
}
float TWMapBranch::percentageComplete() const
{
    return s().percentageComplete;
}
const QStringList &TWMapBranch::resourcesAllocated() const
{
    return s().resourcesAllocated;
}
float TWMapBranch::duration() const
{
    return s().duration;
}
int TWMapBranch::durationUnits() const
{
    return s().durationUnits;
}
const TWMapBranch::TrackedChangeList &TWMapBranch::trackedChanges() const
{
    return s().trackedChanges;
}
float TWMapBranch::textDistanceFromLeftEnd() const
{
    return s().textDistanceFromLeftEnd;
}
float TWMapBranch::textDistanceFromRightEnd() const
{
    return s().textDistanceFromRightEnd;
}
const QVariantMap &TWMapBranch::resourcesAllocatedTooltipInfo() const
{
    return c().resourcesAllocatedTooltipInfo;
}
// The ForUpdate variants make the caches record, while the plain reads fall back to the shared
// defaults.
QVariantMap &TWMapBranch::resourcesAllocatedTooltipInfoForUpdate()
{
    return caches().resourcesAllocatedTooltipInfo;
}
const QVariantList &TWMapBranch::hyperlinkTooltipInfo() const
{
    return c().hyperlinkTooltipInfo;
}
QVariantList &TWMapBranch::hyperlinkTooltipInfoForUpdate()
{
    return caches().hyperlinkTooltipInfo;
}
// Each mutable accessor below makes the caches record on first use, so it must not be called just
// to inspect a branch.
TWMapBranch::PointDictionary &TWMapBranch::childrenBoundaryPoints()
{
    return caches().childrenBoundaryPoints;
}
TWMapBranch::PointList &TWMapBranch::childrenBoundaryOutlinePoints()
{
    return caches().childrenBoundaryOutlinePoints;
}
TWMapBranch::OutlineRim &TWMapBranch::outlineRim()
{
    return caches().outlineRim;
}
TWMapBranch::PointDictionary &TWMapBranch::autolayoutChildrenBoundaryPoints()
{
    return caches().autolayoutChildrenBoundaryPoints;
}
TWMapBranch::PointList &TWMapBranch::autolayoutOwnPoints()
{
    return caches().autolayoutOwnPoints;
}
TWMapBranch::PointList &TWMapBranch::autolayoutChildrenBoundaryOutlinePoints()
{
    return caches().autolayoutChildrenBoundaryOutlinePoints;
}
float TWMapBranch::minAutolayoutY() const
{
    return c().minAutolayoutY;
}
// Writing a value makes the caches record if it does not exist yet.
void TWMapBranch::setMinAutolayoutY(float y)
{
    caches().minAutolayoutY = y;
}
float TWMapBranch::maxAutolayoutY() const
{
    return c().maxAutolayoutY;
}
void TWMapBranch::setMaxAutolayoutY(float y)
{
    caches().maxAutolayoutY = y;
}
Rect TWMapBranch::autolayoutBranchOriginalBounds() const
{
    return c().autolayoutBranchOriginalBounds;
}
void TWMapBranch::setAutolayoutBranchOriginalBounds(Rect bounds)
{
    caches().autolayoutBranchOriginalBounds = bounds;
}
Rect TWMapBranch::autolayoutBranchMovedBounds() const
{
    return c().autolayoutBranchMovedBounds;
}
void TWMapBranch::setAutolayoutBranchMovedBounds(Rect bounds)
{
    caches().autolayoutBranchMovedBounds = bounds;
}
std::shared_ptr<BezierPath> TWMapBranch::cachedBoundaryPath() const
{
    return c().cachedBoundaryPath;
}
bool TWMapBranch::holdsBoundaryOutline() const
{
    // Asked of every branch of a large map: no caches are made for it.
    const Caches &held = c();
    // Reports an outline if any one of the three parts is held: the path, the children's points or
    // the outline points.
    return held.cachedBoundaryPath || !held.childrenBoundaryPoints.isEmpty() ||
           !held.childrenBoundaryOutlinePoints.isEmpty();
}
void TWMapBranch::setCachedBoundaryPath(const std::shared_ptr<BezierPath> &path)
{
    // Clearing to null on a branch with no caches is skipped, so it does not make an empty record.
    if (path || m_caches)
        caches().cachedBoundaryPath = path;
}

const std::shared_ptr<TWBoundaryProxy> &TWMapBranch::boundaryProxy()
{
    Settings &settings = this->settings();
    // The back-pointer is set with the primitive setter, the same one deparent uses to clear it.
    if (!settings.boundaryProxy) {
        // Made on first use, which may be a mere click or a drawing: no
        // edit of the document, so no undo step.
        settings.boundaryProxy = TWGraphic::make<TWBoundaryProxy>();
        settings.boundaryProxy->setPrimitiveBranch(this);
    }
    return settings.boundaryProxy;
}

// Unlike boundaryProxy(), this makes neither the settings record nor the proxy.
bool TWMapBranch::hasBoundaryProxy() const
{
    return m_settings && m_settings->boundaryProxy;
}

QString TWMapBranch::screenWriterText() const
{
    return s().screenWriterText;
}
bool TWMapBranch::printScreenWriterText() const
{
    return s().printScreenWriterText;
}
TWMapBranch::Range TWMapBranch::screenWriterSelectedRange() const
{
    return s().screenWriterSelectedRange;
}
bool TWMapBranch::scenesAndCharactersValid() const
{
    return c().scenesAndCharactersValid;
}
// Mutable access makes the caches record, while scenesAndCharactersValid reads through c() and
// makes nothing.
QVariantList &TWMapBranch::scenesArray()
{
    return caches().scenesArray;
}
QVariantList &TWMapBranch::charactersArray()
{
    return caches().charactersArray;
}

void TWMapBranch::beginEditingEnclosedTextArea()
{
    if (TWMap *m = map()) {
        m->removeAllSelectedGraphics();
        // After the selection is cleared, the count is 0, so the text area becomes the only
        // selected graphic.
        if (m_enclosedTextArea && m_enclosedTextArea->canBeSelected())
            m->insertObjectInSelectedGraphicsAtIndex(m_enclosedTextArea,
                                                     m->countOfSelectedGraphics());
    }
    // Editing begins even for a branch with no map, in which case the selection is left alone.
    if (m_enclosedTextArea)
        m_enclosedTextArea->setIsEditing(true);
}
