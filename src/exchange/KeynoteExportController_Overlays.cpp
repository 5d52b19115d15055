/*
 * Adds a branch's indicator overlays to a Keynote slide's XML: marks for attached text, hyperlink
 * icons, the checkbox, the priority badge and the percent-complete disc with its pie and rim.
 * insertOverlays decides which overlays a branch shows and hands each one to an OverlayWriter. The
 * writer adds a graphic-style under the anonymous styles node and a shape under the slide group
 * that refers to that style by id, so style() and shape() must be called with the same OverlayIds.
 * Picture overlays are encoded to TIFF, cached by image in the controller's m_overlayPictures
 * table and stored as package files; built-in pictures are painted at four pixels per point and
 * cached by name. Geometry arrives as paths in map coordinates, is written as path text relative
 * to each shape's bounds, and is placed on the slide through the zoom and offsets.
 */
#include "exchange/KeynoteExportController_Shapes.h"
#include "graphics/TWGraphic.h"
#include "mapdrawing/TWBranchIndicators.h"
#include "model/TWHyperlink.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "render/DrawingContext.h"
#include "support/BezierPath.h"

#include <QPainter>
#include <cmath>

using namespace TWKeynoteXML;
using namespace KeynoteShapes;

namespace {

// The ids of one overlay: role word, kind word, then the graphic number and,
// for the indexed kinds, the index.
struct OverlayIds
{
    // The word that keeps one overlay type of a branch apart from another, such as TxtImg or
    // HlImg.
    QString kind;
    // The graphic number of the branch's text area, shared by all of that branch's overlays.
    qint64 graphic;
    // Set only for the kinds a branch can have several of, such as attached-text marks and
    // hyperlinks.
    std::optional<int> index;

    QString make(const char *role) const
    {
        // Example: role TWShapeInfo, kind TxtImg, graphic 42 and index 3 give
        // TWShapeInfoTxtImg-42-3; with no index the last part is left off, as in
        // TWShapeInfoCheckboxImg-42.
        QString result = QLatin1String(role) + kind + QLatin1Char('-') + QString::number(graphic);
        if (index)
            result += QLatin1Char('-') + QString::number(*index);
        return result;
    }
};

// A closed four-corner outline that starts at the minimum corner and runs along the x edge first;
// picture overlays use it as the area their fill covers.
BezierPath rectanglePath(const Rect &r)
{
    BezierPath path;
    path.moveToPoint({r.minX(), r.minY()});
    path.lineToPoint({r.maxX(), r.minY()});
    path.lineToPoint({r.maxX(), r.maxY()});
    path.lineToPoint({r.minX(), r.maxY()});
    path.closePath();
    return path;
}

// Cubic segments of at most a quarter turn, counter-clockwise in the path's
// own coordinates (angles in degrees).
void appendArc(BezierPath &path, Point c, float radius, float fromDegrees, float toDegrees)
{
    const double from = fromDegrees * M_PI / 180.0;
    const double to = toDegrees * M_PI / 180.0;
    // Maps an angle to its point on the circle, so 0 lies at c.x + radius and 90 degrees lies at
    // c.y + radius.
    auto at = [&](double a) {
        return Point(float(c.x + radius * std::cos(a)), float(c.y + radius * std::sin(a)));
    };
    // An empty path starts at the arc; otherwise a straight line joins the current point to the
    // arc's start, which for the pie is the radius drawn from the centre.
    if (path.isEmpty())
        path.moveToPoint(at(from));
    else
        path.lineToPoint(at(from));
    // The span is cut into the fewest quarter turns that cover it. The tiny subtraction keeps an
    // exact quarter, such as 270 to 360, from rounding up to two segments, and max keeps a zero
    // span at one segment.
    const int segments = std::max(1, int(std::ceil(std::fabs(to - from) / (M_PI / 2) - 1e-9)));
    const double step = (to - from) / segments;
    // k is the cubic control distance per unit radius for an arc of step radians; for a quarter
    // turn, 4/3 × tan(π/8) ≈ 0.5523, the same constant ovalPath uses.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < segments; ++i) {
        const double a0 = from + i * step, a1 = a0 + step;
        const Point p0 = at(a0), p1 = at(a1);
        // Each control point lies on the tangent at its end, k·radius away: forward along (−sin,
        // cos) from the start and backward from the end, so the curve leaves and meets the circle
        // along it.
        const Point c1(float(p0.x - k * radius * std::sin(a0)),
                       float(p0.y + k * radius * std::cos(a0)));
        const Point c2(float(p1.x + k * radius * std::sin(a1)),
                       float(p1.y - k * radius * std::cos(a1)));
        path.curveToPoint(p1, c1, c2);
    }
}

// Four quarter curves run from the right-most point through (c.x, c.y + ry), the left-most point
// and (c.x, c.y − ry) back to the start, with controls along the axes; a rectangle that is not
// square gives an ellipse inscribed in it.
BezierPath ovalPath(const Rect &r)
{
    BezierPath path;
    const Point c(r.x() + r.width() / 2, r.y() + r.height() / 2);
    const float rx = r.width() / 2, ry = r.height() / 2;
    // 4/3 × tan(π/8), the control distance for a quarter turn, scaled separately by rx and ry.
    constexpr float k = 0.5522847498f;
    path.moveToPoint({c.x + rx, c.y});
    path.curveToPoint({c.x, c.y + ry}, {c.x + rx, c.y + k * ry}, {c.x + k * rx, c.y + ry});
    path.curveToPoint({c.x - rx, c.y}, {c.x - k * rx, c.y + ry}, {c.x - rx, c.y + k * ry});
    path.curveToPoint({c.x, c.y - ry}, {c.x - rx, c.y - k * ry}, {c.x - k * rx, c.y - ry});
    path.curveToPoint({c.x + rx, c.y}, {c.x + k * rx, c.y - ry}, {c.x + rx, c.y - k * ry});
    path.closePath();
    return path;
}

// Writes each element as its letter (M, L, C or Z) followed by its points, shifted so that origin
// becomes 0 0. shape() passes the bounds origin, because the position attribute places the shape
// on the slide. Every piece begins with a space, so the text does too.
QString pathText(const BezierPath &path, Point origin)
{
    QString text;
    auto point = [&](Point p) {
        return CFormat::format(" %f %f", double(p.x - origin.x), double(p.y - origin.y));
    };
    for (const BezierPath::Element &e : path.elements()) {
        switch (e.type) {
        case BezierPath::MoveToElement:
            text += QStringLiteral(" M") + point(e.points[0]);
            break;
        case BezierPath::LineToElement:
            text += QStringLiteral(" L") + point(e.points[0]);
            break;
        case BezierPath::CurveToElement:
            text +=
                QStringLiteral(" C") + point(e.points[0]) + point(e.points[1]) + point(e.points[2]);
            break;
        case BezierPath::ClosePathElement:
            text += QStringLiteral(" Z");
            break;
        }
    }
    return text;
}

// Writes one overlay's style and shape into the slide being built. Its methods are const, but they
// still add to the package and to the shared picture table through the references it holds.
struct OverlayWriter
{
    const KeynoteNamespaces &ns;
    // Shapes are appended to this slide group in call order.
    xmlNodePtr group;
    // Styles are appended here; shapes find them by the TWGraphicStyle id.
    xmlNodePtr anonStyles;
    // A map coordinate x becomes x × zoom + xOffset on the slide, and y is mapped the same way
    // with yOffset.
    float zoom, xOffset, yOffset;
    // 3 or above selects the filtered-image form of picture fills.
    int keynoteVersion;
    KeynotePackage &package;
    // The pictures encoded so far by image: most overlays show one of a few
    // icons, whose files then share their bytes.
    QHash<qint64, QByteArray> &encoded;

    // The geometry comes from the path's bounds: naturalSize in map units, size and position
    // scaled by zoom and shifted by the offsets. Example: bounds (10, 20, 16, 16), zoom 2 and
    // offsets (5, 7) give a size of 32 × 32 at (25, 47).
    void shape(const OverlayIds &ids, const BezierPath &path) const
    {
        const Rect b = path.bounds();
        xmlNodePtr shape = addElement(group, ns.sf, "shape");
        setAttribute(shape, ns.sfa, "ID", ids.make("TWShapeInfo"));
        xmlNodePtr geometry = addElement(shape, ns.sf, "geometry");
        setAttribute(geometry, ns.sfa, "ID", ids.make("TWAffineGeometry"));
        setAttribute(geometry, ns.sf, "sizesLocked", QStringLiteral("true"));
        // Only heights get the guard: Keynote refuses a shape without one.
        const float h = b.height() == 0 ? 0.01f : b.height();
        // The zoomed height is tested as its own product, so a height that becomes zero after
        // zooming also gets 0.01.
        const float zoomedH = b.height() * zoom == 0 ? 0.01f : b.height() * zoom;
        xmlNodePtr natural = addElement(geometry, ns.sf, "naturalSize");
        setAttribute(natural, ns.sfa, "w", CFormat::f(b.width()));
        setAttribute(natural, ns.sfa, "h", CFormat::f(h));
        xmlNodePtr size = addElement(geometry, ns.sf, "size");
        setAttribute(size, ns.sfa, "w", CFormat::f(b.width() * zoom));
        setAttribute(size, ns.sfa, "h", CFormat::f(zoomedH));
        xmlNodePtr position = addElement(geometry, ns.sf, "position");
        setAttribute(position, ns.sfa, "x", CFormat::f(b.x() * zoom + xOffset));
        setAttribute(position, ns.sfa, "y", CFormat::f(b.y() * zoom + yOffset));
        // The reference is built from the same ids as style(), so the shape picks up the fill
        // written for it.
        setAttribute(addElement(addElement(shape, ns.sf, "style"), ns.sf, "graphic-style-ref"),
                     ns.sfa, "IDREF", ids.make("TWGraphicStyle"));
        xmlNodePtr source = addElement(addElement(shape, ns.sf, "path"), ns.sf, "bezier-path");
        setAttribute(source, ns.sfa, "ID", ids.make("TWBezierPathSource"));
        xmlNodePtr bezier = addElement(source, ns.sf, "bezier");
        setAttribute(bezier, ns.sfa, "ID", ids.make("TWBezierPath"));
        setAttribute(bezier, ns.sfa, "path", pathText(path, b.origin));
        setAttribute(bezier, ns.sfa, "version", QStringLiteral("524"));
    }

    // Adds a graphic-style that inherits from shapeStyleID and carries the id the matching shape
    // refers to, then returns its property-map for the caller to fill.
    xmlNodePtr style(const OverlayIds &ids) const
    {
        xmlNodePtr style = addElement(anonStyles, ns.sf, "graphic-style");
        setAttribute(style, ns.sfa, "ID", ids.make("TWGraphicStyle"));
        setAttribute(style, ns.sf, "parent-ident", QStringLiteral("shapeStyleID"));
        return addElement(style, ns.sf, "property-map");
    }

    // A missing picture leaves the overlay out: an empty file would show
    // nothing and an image element without data breaks the presentation.
    void picture(const OverlayIds &ids, const QImage &image, const Rect &rect,
                 const QString &fileName) const
    {
        // Pictures are keyed by cacheKey, so one image and its copies are encoded only once. An
        // empty result is stored too, so a picture that fails to encode is not tried again.
        auto known = encoded.constFind(image.cacheKey());
        if (known == encoded.cend())
            known = encoded.insert(image.cacheKey(), tiffData(image));
        const QByteArray tiff = *known;
        if (tiff.isEmpty())
            return;
        package.addRegularFile(tiff, fileName);
        // The image's own size in points, not the overlay rect, goes into size and extent; the
        // stretch technique fits the image to the rect.
        const Size size = pointSize(image);
        const QString w = CFormat::f(size.width), h = CFormat::f(size.height);

        xmlNodePtr properties = style(ids);
        xmlNodePtr textured =
            addElement(addElement(properties, ns.sf, "fill"), ns.sf, "textured-fill");
        setAttribute(textured, ns.sfa, "ID", ids.make("TWTexturedImageFill"));
        setAttribute(textured, ns.sf, "technique", QStringLiteral("stretch"));
        setAttribute(textured, ns.xsi, "type", QStringLiteral("textured-fill"));
        xmlNodePtr imageElement = nullptr;
        // Keynote 3 and later wraps the picture in filtered-image and unfiltered and adds an
        // extent; earlier versions take a plain image element.
        if (keynoteVersion >= 3) {
            xmlNodePtr filtered = addElement(textured, ns.sf, "filtered-image");
            // The kind word keeps the ids of a branch's overlays apart.
            setAttribute(filtered, ns.sfa, "ID", ids.make("TWFilteredImage"));
            imageElement = addElement(filtered, ns.sf, "unfiltered");
        } else {
            imageElement = addElement(textured, ns.sf, "image");
        }
        setAttribute(imageElement, ns.sfa, "ID", ids.make("TWImageBinary"));
        xmlNodePtr sizeElement = addElement(imageElement, ns.sf, "size");
        setAttribute(sizeElement, ns.sfa, "w", w);
        setAttribute(sizeElement, ns.sfa, "h", h);
        xmlNodePtr data = addElement(imageElement, ns.sf, "data");
        setAttribute(data, ns.sfa, "ID", ids.make("TWData"));
        setAttribute(data, ns.sf, "path", fileName);
        setAttribute(data, ns.sf, "displayname", fileName);
        // The byte count of the encoded file stored under fileName.
        setAttribute(data, ns.sf, "size", QString::number(tiff.size()));
        setAttribute(data, ns.sfa, "version", QStringLiteral("1"));
        if (keynoteVersion >= 3) {
            xmlNodePtr r = addElement(addElement(textured, ns.sf, "extent"), ns.sfa, "rect");
            setAttribute(r, ns.sfa, "x", QStringLiteral("0"));
            setAttribute(r, ns.sfa, "y", QStringLiteral("0"));
            setAttribute(r, ns.sfa, "w", w);
            setAttribute(r, ns.sfa, "h", h);
        }
        addElement(addElement(properties, ns.sf, "stroke"), ns.sf, "null");
        // The shape is the overlay rect, which the textured fill covers.
        shape(ids, rectanglePath(rect));
    }

    // A solid colour fill with no stroke over the given path, used for the percent-complete disc
    // and pie.
    void coloured(const OverlayIds &ids, const BezierPath &path, const Color &color) const
    {
        xmlNodePtr properties = style(ids);
        addColor(ns, addElement(properties, ns.sf, "fill"), color);
        addElement(addElement(properties, ns.sf, "stroke"), ns.sf, "null");
        shape(ids, path);
    }
};

// Paints a square icon of TWBranchIndicators::IconSize points into an image four pixels per point
// across, with antialiasing; the painter is scaled so that paint draws in points.
QImage paintedIcon(const std::function<void(const DrawingContext &, Rect)> &paint)
{
    constexpr qreal pixelsPerPoint = 4;
    const Rect rect(0, 0, TWBranchIndicators::IconSize, TWBranchIndicators::IconSize);
    // Painted at 72 dpi and scaled by hand, so that text sizes in points are
    // not scaled twice; the resolution is recorded afterwards.
    QImage image = DrawingContext::makeImage(rect.size, pixelsPerPoint);
    const int recorded = image.dotsPerMeterX();
    // 72 / 0.0254 ≈ 2834.6, rounded to 2835 dots per meter, which is 72 dpi.
    const int pointsPerMeter = qRound(72 / 0.0254);
    image.setDotsPerMeterX(pointsPerMeter);
    image.setDotsPerMeterY(pointsPerMeter);
    {
        // The painter lives in its own block so it has finished with the image before the
        // resolution is put back.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(pixelsPerPoint, pixelsPerPoint);
        DrawingContext context(painter, false);
        paint(context, rect);
    }
    // The resolution that makeImage set is restored for whoever reads the image's size later.
    image.setDotsPerMeterX(recorded);
    image.setDotsPerMeterY(recorded);
    return image;
}

} // namespace

int KeynoteExportController::completionPieDegrees(float percentage)
{
    // Whole degrees of the pie, cut toward zero: 37.5 gives 135, 99.9 gives 359 and 100 gives 360.
    return int(std::trunc(percentage * 360.0f / 100.0f));
}

// Makes the pictures the overlays ask for by name. The text mark and the three checkbox states
// come from TWBranchIndicators, the percent-complete rim and priorities 1 to 9 are painted here,
// and any other name gives a null image.
QImage KeynoteExportController::builtInNamedImage(const QString &name)
{
    using TWBranchIndicators::Icon;
    static const QHash<QString, Icon> icons{
        {QStringLiteral("HasTextIndicatorOverlay"), Icon::TextIndicator},
        {QStringLiteral("CheckboxUnchecked"), Icon::CheckboxUnchecked},
        {QStringLiteral("CheckboxChecked"), Icon::CheckboxChecked},
        {QStringLiteral("CheckboxMixed"), Icon::CheckboxMixed},
    };
    if (const auto found = icons.constFind(name); found != icons.cend())
        return TWBranchIndicators::iconImage(*found);
    if (name == QLatin1String("PercentageCompleteOverlayImage")) {
        // A rim over the disc and pie, as the map draws the indicator's edge.
        return paintedIcon([](const DrawingContext &context, Rect rect) {
            QPainter &p = context.painter();
            // A 1-point grey pen on an ellipse inset by half a point keeps the whole stroke inside
            // the icon.
            p.setPen(QPen(QColor(90, 90, 90), 1));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(rect.toQt().adjusted(0.5, 0.5, -0.5, -0.5));
        });
    }
    // Priority names are numbers; toInt also accepts a form such as 07, which gives the same
    // picture as 7.
    bool isNumber = false;
    const int priority = name.toInt(&isNumber);
    if (isNumber && priority >= 1 && priority <= 9)
        return paintedIcon([priority](const DrawingContext &context, Rect rect) {
            TWBranchIndicators::drawPriority(context, priority, rect);
        });
    return {};
}

QImage KeynoteExportController::namedImage(const QString &name) const
{
    // When m_namedImages is set, it supplies every picture and is asked on each call; built-in
    // pictures are cached by name only when it is not set, and null results are cached too.
    if (m_namedImages)
        return m_namedImages(name);
    // The built-in pictures are painted once a map slide.
    auto known = m_builtInImages.constFind(name);
    if (known == m_builtInImages.cend())
        known = m_builtInImages.insert(name, builtInNamedImage(name));
    return *known;
}

void KeynoteExportController::insertOverlays(TWMapBranch &branch, const TWGraphic &textArea,
                                             xmlNodePtr group, xmlNodePtr anonStyles, float zoom,
                                             float xOffset, float yOffset, int keynoteVersion,
                                             KeynotePackage &package)
{
    const TWMap *map = branch.map();
    // A branch outside a map, or a call without target nodes, writes nothing.
    if (!map || !group || !anonStyles)
        return;
    const KeynoteNamespaces ns = namespacesOf(group);
    // Each branch gets its own writer, but m_overlayPictures is a member of the controller, so
    // encoded icons are reused across branches.
    const OverlayWriter writer{ns,      group,   anonStyles,     zoom,
                               xOffset, yOffset, keynoteVersion, package, m_overlayPictures};
    const qint64 g = textArea.graphicNumber();
    // File names separate their numbers: 12 and 3 must not read as 1 and 23.
    auto indexedFile = [g](const char *stem, int i) {
        // Example: stem txtIndicator, graphic 12 and index 3 give txtIndicator12-3.tiff.
        return QStringLiteral("%1%2-%3.tiff").arg(QLatin1String(stem)).arg(g).arg(i);
    };
    auto file = [g](const char *stem) {
        return QStringLiteral("%1%2.tiff").arg(QLatin1String(stem)).arg(g);
    };

    if (map->showTextIndicators() && branch.countOfAttachedTextArray() > 0) {
        // One image serves every attached-text mark, so it is encoded once and its bytes are
        // shared by all the mark files.
        const QImage image = namedImage(QStringLiteral("HasTextIndicatorOverlay"));
        for (int i = 0; i < branch.countOfAttachedTextArray(); ++i)
            writer.picture({QStringLiteral("TxtImg"), g, i}, image,
                           TWBranchIndicators::boundsOfAttachedTextIndicatorAtIndex(branch, i),
                           indexedFile("txtIndicator", i));
    }

    for (int i = 0; i < branch.countOfHyperlinks(); ++i) {
        const std::shared_ptr<TWHyperlink> link = branch.objectInHyperlinksAtIndex(i);
        // A null link is skipped without renumbering, so each id and file index keeps the link's
        // position in the branch.
        if (!link)
            continue;
        writer.picture({QStringLiteral("HlImg"), g, i},
                       TWBranchIndicators::hyperlinkImage(link->coloredImage()),
                       TWBranchIndicators::boundsOfHyperlinkAtIndex(branch, i),
                       indexedFile("hyperlink", i));
    }

    if (branch.showCheckBox() && map->showCheckboxes()) {
        static const QHash<int, QString> names{{0, QStringLiteral("CheckboxUnchecked")},
                                               {1, QStringLiteral("CheckboxChecked")},
                                               {-1, QStringLiteral("CheckboxMixed")}};
        const int state = branch.calculatedCheckboxState();
        // Only states 0, 1 and −1 have a picture; any other calculated state leaves the checkbox
        // out.
        if (names.contains(state))
            writer.picture({QStringLiteral("CheckboxImg"), g, std::nullopt},
                           namedImage(names.value(state)),
                           TWBranchIndicators::boundsOfCheckbox(branch), file("checkbox"));
    }

    // Priority 0 means none. The picture is looked up by the number's text, which
    // builtInNamedImage paints for 1 to 9.
    if (branch.priority() != 0 && map->showPriorities())
        writer.picture({QStringLiteral("PriorityImg"), g, std::nullopt},
                       namedImage(QString::number(branch.priority())),
                       TWBranchIndicators::boundsOfPriorityIcon(branch), file("priority"));

    const float percentage = branch.percentageComplete();
    // −1 or less means no completion is set; 0 shows the disc and rim without a pie.
    if (percentage > -1 && map->showPercentComplete()) {
        const Rect r = TWBranchIndicators::boundsOfPercentageCompleteIndicator(branch);
        writer.coloured({QStringLiteral("PercentageCompleteBg"), g, std::nullopt}, ovalPath(r),
                        Color::colorWithDeviceRed(229 / 255.0, 105 / 255.0, 108 / 255.0, 1));
        if (percentage > 0) {
            const Point c(r.x() + r.width() / 2, r.y() + r.height() / 2);
            BezierPath pie;
            pie.moveToPoint(c);
            // The pie has a fixed radius of 8. It starts at 270 degrees, where sin is −1 so the
            // point is at c.y − 8, and turns through the completed share: 25 percent gives 270 to
            // 360, one quarter curve.
            appendArc(pie, c, 8, 270, float(270 + completionPieDegrees(percentage)));
            pie.closePath();
            writer.coloured({QStringLiteral("PercentageCompleteFg"), g, std::nullopt}, pie,
                            Color::colorWithDeviceRed(123 / 255.0, 254 / 255.0, 114 / 255.0, 1));
        }
        // The rim picture is added after the disc and pie in the group, so it comes after them in
        // the slide's shape order.
        writer.picture({QStringLiteral("PercentageCompleteImg"), g, std::nullopt},
                       namedImage(QStringLiteral("PercentageCompleteOverlayImage")), r,
                       file("percentComplete"));
    }
}
