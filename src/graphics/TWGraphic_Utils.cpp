/*
 * Shared TWGraphic behaviour: finding the owning branch, selection, stepping a graphic forward or
 * back among its branch's attached graphics, inherited stroke, fill and shadow, drawing and
 * printing rectangles, hit testing, and loading a picture into the document. Inherited values are
 * asked up the branch tree. An attached or connection graphic asks its branch's shape. A shape
 * asks its parent branch's shape. The root, and under map coloring the root's children, take the
 * map's layout defaults. While a TWInheritedLookups object lives on the thread, stroke colours and
 * shadows found are kept in it so later walks stop early. drawingBounds caches its rectangle and
 * the margin behind it until the valid flag is cleared.
 */
#include "graphics/TWConnectionGraphic.h"
#include "graphics/TWEnclosedGraphic.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWInheritedLookups.h"
#include "graphics/TWLinkLine.h"
#include "graphics/TWTextArea.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapLayoutServices.h"
#include "model/TWMapsDoc.h"
#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"
#include "support/BezierPath.h"
#include "support/BoundedFile.h"
#include "support/Image.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainterPath>
#include <QVarLengthArray>
#include <cmath>

namespace {

// The sensitive square around a knob, and the band above flat outlines.
constexpr float FlatPathHeight = 4;

// True for the two coloring modes under which the root's direct children take their colours from
// the map's layout services instead of from the root's shape.
bool coloringFromMap(const TWMap &map)
{
    return map.graphicColoringMode() == 1 || map.graphicColoringMode() == 3;
}

} // namespace

// Gives null both when there is no owning branch and when that branch is not in a map, so callers
// test once for a placed graphic.
TWMapBranch *TWGraphic::branchInMap() const
{
    TWMapBranch *owner = branch();
    return owner && owner->map() ? owner : nullptr;
}

// An enclosed text answers with its branch's shape, so a label's settings are those of the shape.
// Any other graphic, or a label whose branch has no shape, answers with itself.
TWGraphic *TWGraphic::settingsGraphic()
{
    if (isEnclosedText() && branch()->mainGraphic())
        return branch()->mainGraphic().get();
    return this;
}

// --- selection ---

void TWGraphic::tryToSelect()
{
    // The graphic is appended at the end of the map's selection only when it can be selected and
    // is not yet selected. The branch then decides whether its shape joins too. The shape's own
    // call does not recurse, because the shape is compared against itself.
    TWMap *m = map();
    if (!m)
        return;
    if (canBeSelected() && !isSelected()) {
        // The selection holds shared pointers, so a graphic not owned by a shared_ptr is not
        // added.
        if (std::shared_ptr<TWGraphic> self = weak_from_this().lock())
            m->insertObjectInSelectedGraphicsAtIndex(self, m->countOfSelectedGraphics());
    }
    TWMapBranch *owner = branch();
    if (owner->shouldSelectMainForGraphic(this) && owner->mainGraphic() &&
        owner->mainGraphic().get() != this)
        owner->mainGraphic()->tryToSelect();
}

// Overlap is tested against the drawing bounds, which include the stroke and shadow margin, not
// only the plain bounds.
bool TWGraphic::selectsInRect(Rect rect)
{
    return canBeSelected() && rect.intersects(drawingBounds());
}

// --- z-order ---

void TWGraphic::reorderGraphic(int mode)
{
    TWMapBranch *owner = branch();
    if (!owner)
        return;
    const std::shared_ptr<TWGraphic> self = weak_from_this().lock();
    const TWMapBranch::GraphicList &linked = owner->linkedGraphics();
    // Modes 2 and 3 repeat one forward (0) or back (1) step once per attached graphic, which is
    // enough to pass every one of them. Each step registers its own undo.
    if (mode == 2 || mode == 3) {
        const int steps = int(linked.size());
        for (int i = 0; i < steps; ++i)
            reorderGraphic(mode == 2 ? 0 : 1);
        return;
    }
    if (mode != 0 && mode != 1)
        return;
    // Forward lowers the value (towards the front); back raises it.
    const int step = mode == 0 ? -1 : 1;
    // Undo replays the opposite single step: mode 0 is undone by 1 and mode 1 by 0.
    const int inverse = mode == 0 ? 1 : 0;
    // Runs only after an actual change: registers the undo step, then asks the branch to redraw.
    auto finish = [&] {
        if (UndoManager *undo = undoManager(); undo && self)
            undo->registerUndo([self, inverse] { self->reorderGraphic(inverse); });
        NotificationCenter::defaultCenter().post(BranchNeedsRedrawNotification,
                                                 owner->notificationObject());
    };

    // An attached graphic trades its ordering value with the attached graphic holding the target
    // value. The set of values stays the same, and the shape stands at 0 among them.
    const qsizetype own = linked.indexOf(self);
    if (own >= 0) {
        const int target = m_internalOrdering + step;
        // For example, a graphic at -1 stepping back gives a target of 0. The shape steps forward
        // instead, and that step carries this graphic from -1 to 1.
        if (target == 0) {
            // Just behind (in front of) the shape: the shape moves instead.
            if (owner->mainGraphic())
                owner->mainGraphic()->reorderGraphic(inverse);
            return;
        }
        for (qsizetype i = 0; i < linked.size(); ++i) {
            TWGraphic &other = *linked.at(i);
            if (other.m_internalOrdering != target)
                continue;
            other.m_internalOrdering = m_internalOrdering;
            m_internalOrdering = target;
            // The two entries also trade places in the branch's list, not only their values.
            owner->exchangeLinkedGraphicsAtIndexes(int(own), int(i));
            finish();
            return;
        }
        // No attached graphic holds the target, so this one is already at the end on that side.
        // Nothing changes and no undo is registered.
        return;
    }

    // The shape (or any graphic that is not attached) moves past the nearest
    // attached graphic by shifting all of them the other way.
    bool anyOnTheOtherSide = false;
    for (const std::shared_ptr<TWGraphic> &g : linked)
        anyOnTheOtherSide |= mode == 0 ? g->m_internalOrdering < 0 : g->m_internalOrdering > 0;
    // There is nothing to pass when every attached graphic already lies behind the shape (stepping
    // forward) or in front of it (stepping back).
    if (!anyOnTheOtherSide)
        return;
    // Stepping forward (step -1) adds 1 to every value, and a value reaching 0 jumps on to 1.
    // Values -2, -1, 1 become -1, 1, 2, so the shape now lies in front of the graphic that was at
    // -1.
    for (const std::shared_ptr<TWGraphic> &g : linked) {
        int value = g->m_internalOrdering - step;
        if (value == 0)
            value = -step;
        g->m_internalOrdering = value;
    }
    // The drawing order follows the new values.
    if (TWMap *m = owner->map())
        m->removeAllGraphicOrderCache();
    finish();
}

// --- inheritance ---

namespace {

// The innermost live TWInheritedLookups on this thread, or null when none exists. Each thread
// keeps its own chain.
thread_local TWInheritedLookups *s_lookups = nullptr;

} // namespace

// Construction pushes this object over the current one and destruction restores the outer one.
// Lookups therefore have to end in reverse order of creation, as scoped objects do.
TWInheritedLookups::TWInheritedLookups() : m_outer(s_lookups)
{
    s_lookups = this;
}

TWInheritedLookups::~TWInheritedLookups()
{
    s_lookups = m_outer;
}

TWInheritedLookups *TWInheritedLookups::current()
{
    return s_lookups;
}

namespace {

// What the graphic inherits, asked of its shape or its parent's shape.
Color strokeColorInherited(const TWGraphic &graphic)
{
    TWMapBranch *owner = graphic.branch();
    if (!owner)
        return Color::blackColor();
    const std::shared_ptr<TWGraphic> &shape = owner->mainGraphic();
    // An attached graphic takes its shape's colour, which may itself be inherited.
    if (graphic.isLinkedGraphic() && shape)
        return shape->inheritedStrokeColor();
    TWMap *m = owner->map();
    TWMapBranch *parent = owner->parent();
    // The root's shape, and the root's children under map coloring, take the map's default.
    // Elsewhere black is the fallback when no shape lies above.
    if (m &&
        ((parent && parent == m->root().get() && coloringFromMap(*m)) || owner == m->root().get()))
        return m->layoutServices().defaultStrokeColorForGraphic(*m, graphic);
    if (!parent || !parent->mainGraphic())
        return Color::blackColor();
    return parent->mainGraphic()->inheritedStrokeColor();
}

} // namespace

Color TWGraphic::inheritedStrokeColor() const
{
    // The graphic's own colour is used only when stroke is not inherited, a colour is set and a
    // stroke is drawn. Otherwise the walk up the tree runs.
    if (!inheritsStroke() && strokeColor() && drawsStroke())
        return *strokeColor();
    TWInheritedLookups *lookups = TWInheritedLookups::current();
    if (!lookups)
        return strokeColorInherited(*this);
    // Each ancestor's answer is kept on the way up: the next branch down
    // stops at its parent.
    if (const auto it = lookups->strokeColors.constFind(this); it != lookups->strokeColors.cend())
        return *it;
    const Color color = strokeColorInherited(*this);
    lookups->strokeColors.insert(this, color);
    return color;
}

// Same walk as for the stroke, with white as the fallback. Nothing is kept in the lookups here, so
// every call walks the whole way up.
Color TWGraphic::inheritedFillColor() const
{
    if (!inheritsFill() && fillColor() && drawsFill())
        return *fillColor();
    TWMapBranch *owner = branch();
    if (!owner)
        return Color::whiteColor();
    const std::shared_ptr<TWGraphic> &shape = owner->mainGraphic();
    if (isLinkedGraphic() && shape)
        return shape->inheritedFillColor();
    TWMap *m = owner->map();
    TWMapBranch *parent = owner->parent();
    if (m &&
        ((parent && parent == m->root().get() && coloringFromMap(*m)) || owner == m->root().get()))
        return m->layoutServices().defaultFillColorForGraphic(*m, *this);
    if (!parent || !parent->mainGraphic())
        return Color::whiteColor();
    return parent->mainGraphic()->inheritedFillColor();
}

std::optional<Shadow> TWGraphic::inheritedShadow()
{
    // Up the tree a step at a time, each branch looked up once: every
    // drawing bounds worked out after a move comes through here. Under
    // kept lookups, the walk stops at a graphic whose answer is known, and
    // every graphic passed gets the answer found (it would walk on the same
    // way).
    TWInheritedLookups *lookups = TWInheritedLookups::current();
    QVarLengthArray<const TWGraphic *, 16> passed;
    const auto answer = [&](std::optional<Shadow> found) {
        if (lookups)
            for (const TWGraphic *g : std::as_const(passed))
                lookups->shadows.insert(g, found);
        return found;
    };
    TWGraphic *g = this;
    const TWMapBranch *root = nullptr;
    bool rootKnown = false;
    for (;;) {
        if (lookups) {
            if (const auto it = lookups->shadows.constFind(g); it != lookups->shadows.cend())
                return answer(*it);
            passed.append(g);
        }
        // An own shadow ends the walk only when one is set. A graphic that does not inherit but
        // has no shadow still goes on upward.
        if (!g->inheritsShadow()) {
            if (std::optional<Shadow> own = g->shadow())
                return answer(own);
        }
        TWMapBranch *owner = g->branch();
        // A graphic outside any branch answers with its own shadow, which may be none.
        if (!owner)
            return answer(g->shadow());
        TWGraphic *shape = owner->mainGraphic().get();
        // Membership is found by pointer in the branch's list of attached graphics, not asked of
        // the graphic.
        const bool linked =
            std::any_of(owner->linkedGraphics().cbegin(), owner->linkedGraphics().cend(),
                        [g](const auto &linked) { return linked.get() == g; });
        const bool connection =
            static_cast<const TWGraphic *>(owner->connectionGraphic().get()) == g;
        if ((linked || connection) && shape) {
            g = shape;
            continue;
        }
        // The branches passed on the way up share the map, and so its root.
        if (!rootKnown) {
            const TWMap *m = owner->map();
            root = m ? m->root().get() : nullptr;
            rootKnown = true;
        }
        // At the root, the root shape's shadow comes before the graphic's own. When the graphic is
        // that shape, both give the same answer.
        if (owner == root) {
            if (shape) {
                if (std::optional<Shadow> rootShadow = shape->shadow())
                    return answer(rootShadow);
            }
            return answer(g->shadow());
        }
        TWMapBranch *parent = owner->parent();
        // A branch without a parent shape ends the walk with the graphic's own shadow, possibly
        // none.
        if (!parent || !parent->mainGraphic())
            return answer(g->shadow());
        g = parent->mainGraphic().get();
    }
}

// --- rectangles ---

Rect TWGraphic::imageBoundsAssertingMainGraphic(bool assertMainGraphic) const
{
    TWMapBranch *owner = branch();
    if (!owner)
        return {};
    const std::shared_ptr<TWGraphic> image = owner->enclosedImage();
    // With an enclosed image, the shape (or a caller asking for it) gets the shape's bounds under
    // layout mode 0 and the image's bounds otherwise. Enclosed images, attached and other enclosed
    // graphics get their own bounds, and anything else gets an empty rect.
    if ((assertMainGraphic || isMainGraphic()) && image)
        return owner->enclosedImageLayoutMode() == 0 ? bounds() : image->bounds();
    if (isEnclosedImage() || isLinkedGraphic() || isOtherEnclosedGraphic())
        return bounds();
    return {};
}

Rect TWGraphic::drawingBounds()
{
    // The cached rectangle answers until the valid flag is cleared elsewhere. A failed computation
    // returns an empty rect and caches nothing, so the next call tries again.
    if (m_flags.drawingBoundsValid)
        return m_cachedDrawingBounds;
    // Cleared first so that a margin left from an earlier call is not taken as known when the
    // computation fails.
    m_flags.drawingMarginKnown = false;
    // The epoch is read before computing and stored with the margin once the result is cached.
    const quint32 epoch = s_inheritanceEpoch;
    const std::optional<Rect> computed = computeDrawingBounds();
    if (!computed)
        return {};
    m_cachedDrawingBounds = *computed;
    m_flags.drawingBoundsValid = true;
    // Only a plain margin around the bounds may slide with them.
    if (m_flags.drawingMarginKnown &&
        *computed != bounds().insetBy(-m_drawingMargin.width, -m_drawingMargin.height))
        m_flags.drawingMarginKnown = false;
    m_drawingMarginEpoch = epoch;
    return m_cachedDrawingBounds;
}

// The bounds grow by a margin of the stroke width plus 11 when stroked, or 13 otherwise. With an
// inherited shadow, its blur radius and the truncated absolute offset on each axis are added. For
// stroke 2, blur 4 and offset (3.7, -2): dx = 13 + 4 + 3 = 20 and dy = 13 + 4 + 2 = 19.
std::optional<Rect> TWGraphic::computeDrawingBounds()
{
    // A graphic not placed in a map has no drawing bounds.
    if (!branchInMap())
        return std::nullopt;
    const float margin = drawsStroke() ? strokeWidth() + 11 : 13;
    const Rect b = bounds();
    // A 0 by 0 rectangle gives no drawing bounds, but a line with width and no height still
    // counts.
    const bool someSize = b.width() > 0 || b.height() > 0;
    if (const std::optional<Shadow> s = inheritedShadow()) {
        // With a shadow, a size beyond MaximumCoordinate on either axis also gives none.
        if (!someSize || b.width() > MaximumCoordinate || b.height() > MaximumCoordinate)
            return std::nullopt;
        const float blur = float(s->shadowBlurRadius());
        const float dx = margin + blur + std::fabs(std::trunc(s->shadowOffset().width));
        const float dy = margin + blur + std::fabs(std::trunc(s->shadowOffset().height));
        m_drawingMargin = Size(dx, dy);
        m_flags.drawingMarginKnown = true;
        return b.insetBy(-dx, -dy);
    }
    if (!someSize)
        return std::nullopt;
    m_drawingMargin = Size(margin, margin);
    m_flags.drawingMarginKnown = true;
    return b.insetBy(-margin, -margin);
}

Rect TWGraphic::boundsForPrinting()
{
    TWMapBranch *owner = branch();
    // Only a branch's shape uses the branch's boundary outline. Every other graphic passes none
    // and falls back to its own bounds.
    return boundsForPrinting(owner && isMainGraphic()
                                 ? owner->layoutServices().boundaryPathBounds(*owner)
                                 : std::nullopt);
}

Rect TWGraphic::boundsForPrinting(const std::optional<Rect> &outline)
{
    if (TWMapBranch *owner = branch(); outline && owner && isMainGraphic()) {
        // The outline grows by the full boundary line width on every side.
        const float w = owner->boundaryLineWidth();
        return outline->insetBy(-w, -w);
    }
    // A link line brings its bounds up to date before they are read.
    if (auto *line = dynamic_cast<TWLinkLine *>(this))
        line->updateBounds();
    Rect r = bounds();
    // Half the stroke lies outside the outline, so a 4-point stroke adds 2 on each side.
    if (drawsStroke())
        r = r.insetBy(-strokeWidth() / 2, -strokeWidth() / 2);
    // Empty or oversized results give an empty rect instead of a huge print area.
    if (r.isEmpty() || r.width() > MaximumCoordinate || r.height() > MaximumCoordinate)
        return {};
    return r;
}

// --- hit testing and knobs ---

bool TWGraphic::hitTest(Point point, bool isSelected)
{
    // A selected graphic's knobs are tested first. After that the point must lie inside the bezier
    // path, or in a band above the outline of half the stroke width plus 2 (a 6-point stroke gives
    // 5 points).
    if (isSelected && knobUnderPoint(point) != 0)
        return true;
    const float band = strokeWidth() * 0.5f + 2;
    auto withBandAbove = [band](Rect r) {
        return Rect(r.x(), r.y() - band, r.width(), r.height() + band);
    };
    if (const std::shared_ptr<BezierPath> path = bezierPath()) {
        if (path->toQPainterPath().contains(point.toQt()))
            return true;
        const Rect pathBounds = path->bounds();
        // Outside the path, only a path less than FlatPathHeight tall, such as a nearly flat line,
        // gets the band above it.
        return pathBounds.height() < FlatPathHeight && withBandAbove(pathBounds).contains(point);
    }
    return withBandAbove(bounds()).contains(point);
}

Point TWGraphic::knobPoint(int knob) const
{
    // Knobs are numbered 1 to 8; any other number gives a default Point.
    return knob >= 1 && knob <= 8 ? knobPoint(bounds(), knob) : Point();
}

int TWGraphic::knobUnderPoint(Point point)
{
    // Bit k of knobMask enables knob k, so bit 0 is never tested. The first enabled knob whose
    // square holds the point wins, and 0 means none.
    const unsigned mask = unsigned(knobMask());
    for (int knob = 1; knob <= 8; ++knob) {
        if (!(mask & (1u << knob)))
            continue;
        if (knobRect(knobPoint(knob)).contains(point))
            return knob;
    }
    return 0;
}

int TWGraphic::flipKnob(int knob, bool horizontal)
{
    // Traced through the tables: horizontally knob 1 becomes 3 and 4 becomes 5, and vertically 1
    // becomes 6. Knob 0 maps to 0, and numbers outside 0 to 8 come back unchanged.
    static constexpr int horizontalMirror[9] = {0, 3, 2, 1, 5, 4, 8, 7, 6};
    static constexpr int verticalMirror[9] = {0, 6, 7, 8, 4, 5, 1, 2, 3};
    if (knob < 0 || knob > 8)
        return knob;
    return horizontal ? horizontalMirror[knob] : verticalMirror[knob];
}

// --- pictures ---

bool TWGraphic::loadImageFromFile(const QString &path)
{
    QString standardized = path;
    // A leading ~ is expanded to the home directory here, since QFile does not expand it.
    if (standardized == u"~" || standardized.startsWith(QStringLiteral("~/")))
        standardized = QDir::homePath() + standardized.mid(1);
    standardized = QDir::cleanPath(standardized);
    // A missing or oversized file becomes empty bytes, which are left for the image check below.
    const QByteArray bytes =
        BoundedFile::read(standardized, BoundedFile::MaximumMediaFileSize).value_or(QByteArray());
    if (!Image::initWithData(bytes))
        return false;
    TWMap *m = map();
    if (!m || !m->document())
        return false;
    // The stored name is built from the graphic number and the file's name. sanitizedPicturePath
    // may refuse it, in which case nothing is stored and the image filename stays as it was.
    const std::optional<QString> packagePath =
        sanitizedPicturePath(QStringLiteral("Images/Graphic%1/%2")
                                 .arg(graphicNumber())
                                 .arg(QFileInfo(standardized).fileName()));
    if (!packagePath)
        return false;
    // The bytes go into the document's cached data under the package path, and that path becomes
    // the graphic's image filename.
    m->document()->setObjectInCachedData(bytes, *packagePath);
    setImageFilename(*packagePath);
    return true;
}
