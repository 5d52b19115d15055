// Graphics of the old property-list documents, read once and then kept in
// the package format.
#include "graphics/TWEnclosedGraphic.h"
#include "graphics/TWFlexiBranch.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWImage.h"
#include "graphics/TWLinkLine.h"
#include "graphics/TWTextArea.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "support/Image.h"
#include "support/OldStyleValues.h"

#include <QDebug>
#include <variant>

using namespace OldStyleValues;

namespace {

// Stores the picture's data in the document under the graphic's folder and
// gives `shower` its path: each PDF and EPS representation in turn (the last
// one wins), else its bitmap as a document keeps one.
void extractPicture(const Image &image, long number, TWGraphic &shower)
{
    TWMapBranch *branch = shower.branch();
    TWMap *map = branch ? branch->map() : nullptr;
    TWMapsDoc *document = map ? map->document() : nullptr;
    // The folder depends only on the graphic number, so graphic 7 stores under
    // "Images/Graphic7/ExtractedImage." and the extension passed to store completes the name, as
    // in "Images/Graphic7/ExtractedImage.pdf".
    const QString folder = QStringLiteral("Images/Graphic%1/ExtractedImage.").arg(number);
    auto store = [&](const QByteArray &data, const char *extension) {
        const QString path = folder + QLatin1String(extension);
        // With no branch, map or document, the data is not kept anywhere, yet shower is still
        // given the path.
        if (document)
            document->setObjectInCachedData(data, path);
        shower.setImageFilename(path);
    };
    bool stored = false;
    // Every PDF representation is written to the same ".pdf" path, so a later one replaces an
    // earlier one there, and shower ends up pointing at whichever representation was stored last.
    for (const ImageRepresentation &rep : image.representations()) {
        if (const auto *pdf = std::get_if<PDFImageRep>(&rep)) {
            store(pdf->PDFRepresentation(), "pdf");
            stored = true;
        } else if (const auto *eps = std::get_if<EPSImageRep>(&rep)) {
            store(eps->EPSRepresentation(), "eps");
            stored = true;
        }
    }
    if (stored)
        return;
    // Reached only when no PDF or EPS representation exists; the returned type becomes the file
    // extension in the store call below.
    const auto [data, type] = image.storedData();
    if (data.isEmpty()) {
        // An empty bitmap leaves shower's image filename untouched.
        qWarning("Picture of graphic %ld has no data that can be kept - left out", number);
        return;
    }
    store(data, type.constData());
}

} // namespace

std::shared_ptr<TWGraphic> TWGraphic::graphicWithOldStyleDictionary(const QVariantMap &dictionary,
                                                                    TWMapBranch *branch,
                                                                    bool isMainGraphic)
{
    // A missing or non-string Class yields an empty name, which still goes to makeOfClass.
    QString name = string(dictionary.value(QStringLiteral("Class"))).value_or(QString());
    // Old documents name link lines InterBranchLink, so that class name is mapped to the current
    // one before lookup.
    if (name == u"InterBranchLink")
        name = QStringLiteral("TWLinkLine");
    // The boundary proxy stands for a branch's settings and is never stored.
    if (name == u"TWBoundaryProxy")
        return nullptr;
    std::shared_ptr<TWGraphic> graphic = makeOfClass(name);
    if (!graphic)
        return nullptr;
    // The order matters: init gives the defaults that loading only partly overrides, and the
    // branch must be set first because loading reads branch() to place a picture and to number a
    // link line's start.
    graphic->init();
    graphic->setBranch(branch);
    graphic->loadPropertyListRepresentation(dictionary, isMainGraphic);
    return graphic;
}

void TWGraphic::loadPropertyListRepresentation(const QVariantMap &dictionary, bool isMainGraphic)
{
    auto has = [&dictionary](const char *key) { return dictionary.contains(QLatin1String(key)); };
    auto value = [&dictionary](const char *key) { return dictionary.value(QLatin1String(key)); };

    // The old format stores no numbers: references are made afresh.
    m_originalGraphicNumber = m_graphicNumber;
    // Clears any cached path because the bounds are replaced on the next line.
    storeCachedBezierPath(nullptr);
    // Bounds are read even when the key is absent, unlike the optional keys below.
    m_bounds = rect(value("Bounds"));

    // Each optional key overrides only when present; otherwise the value set by init stays.
    if (has("FillColor"))
        setFillColor(unarchivedColor(value("FillColor")));
    if (has("StrokeColor"))
        setStrokeColor(unarchivedColor(value("StrokeColor")));
    if (has("DrawsFill"))
        m_flags.drawsFill = isYes(value("DrawsFill"));
    if (has("DrawsStroke"))
        m_flags.drawsStroke = isYes(value("DrawsStroke"));
    if (has("inheritsFill"))
        m_flags.inheritsFill = isYes(value("inheritsFill"));
    if (has("inheritsStroke"))
        m_flags.inheritsStroke = isYes(value("inheritsStroke"));
    if (has("flippedVertically"))
        m_flags.flippedVertically = isYes(value("flippedVertically"));
    if (has("flippedHorizontally"))
        m_flags.flippedHorizontally = isYes(value("flippedHorizontally"));
    if (has("StrokeLineWidth"))
        m_strokeWidth = correctedReal(floatValue(value("StrokeLineWidth")), 1.0f);
    if (has("internalOrdering"))
        m_internalOrdering = intValue(value("internalOrdering"));
    // drawsShadow is assigned even when the key is missing, taking whatever isYes makes of an
    // empty value.
    m_flags.drawsShadow = isYes(value("drawsShadow"));
    m_flags.inheritsShadow = true;

    if (has("image")) {
        if (const std::optional<Image> image = unarchivedImage(value("image"))) {
            TWMapBranch *owner = branch();
            // A picture becomes a separate TWImage only for a branch's main graphic; any other
            // graphic, or one without a branch, keeps the picture itself.
            if (isMainGraphic && owner) {
                // The picture goes inside the shape, as pictures of branches do now.
                std::shared_ptr<TWImage> picture = make<TWImage>();
                picture->setBranch(owner);
                // The enclosed picture draws no stroke, fill or shadow of its own and inherits
                // them instead, and it shares this graphic's internal ordering.
                picture->m_strokeWidth = 0;
                picture->m_strokeStyle = 1;
                picture->m_flags.drawsStroke = false;
                picture->m_flags.drawsFill = false;
                picture->m_flags.inheritsShadow = true;
                picture->m_flags.inheritsFill = true;
                picture->m_flags.inheritsStroke = true;
                picture->m_flags.drawsShadow = false;
                picture->m_internalOrdering = m_internalOrdering;
                picture->m_cornerMode = 0;
                picture->m_cornerAmount = 10;
                picture->m_drawnZoomAmount = -1;
                picture->m_flags.manipulatingBounds = true;
                owner->setEnclosedImage(picture);
                owner->setEnclosedImageLayoutMode(0);
                // The picture's bounds come from this graphic, computed after the picture has been
                // attached to the branch.
                picture->m_bounds = imageBoundsAssertingMainGraphic(true);
                // The folder uses this graphic's number, not the picture's, so the stored file
                // sits under the shape's folder.
                extractPicture(*image, m_graphicNumber, *picture);
            } else {
                extractPicture(*image, m_graphicNumber, *this);
            }
        }
    }

    // Corners are rounded unless the key is present and says no: with rectRoundedCorners absent
    // the mode is 1, and with it set to no the mode is 0.
    m_cornerMode = !has("rectRoundedCorners") || isYes(value("rectRoundedCorners")) ? 1 : 0;
    // With no rectRadius key the radius is 15, the same value passed to correctedReal as its
    // fallback.
    m_cornerAmount =
        has("rectRadius") ? correctedReal(floatValue(value("rectRadius")), 15.0f) : 15.0f;
    // Invalidated last, after every property that affects drawing has been set.
    setDrawingBoundsValid(false);
}

void TWFlexiBranch::loadPropertyListRepresentation(const QVariantMap &dictionary,
                                                   bool isMainGraphic)
{
    TWGraphic::loadPropertyListRepresentation(dictionary, isMainGraphic);
    // The keys are in the same order as allPoints, so keys[i] fills allPoints[i].
    static const char *const keys[8] = {"fbLeftPoint",     "fbRightPoint",   "fbIntermediate1",
                                        "fbIntermediate2", "fbInnerEndLeft", "fbInnerEndRight",
                                        "fbStraightLeft",  "fbStraightRight"};
    bool complete = true;
    for (int i = 0; i < 8; ++i) {
        const QString key = QLatin1String(keys[i]);
        // A missing key does not stop the loop, so the points that are present are still set
        // before the check below.
        if (!dictionary.contains(key)) {
            complete = false;
            continue;
        }
        setPoint(allPoints[i], point(dictionary.value(key)), false);
    }
    // If any of the eight keys is missing, initializePoints runs over points that may already have
    // been loaded.
    if (!complete)
        initializePoints();
    // The curve and hit-test path are derived from the points, so both are dropped after the
    // points change.
    dropCurve();
    clearCachedHitTestPath();
}

void TWTextArea::loadPropertyListRepresentation(const QVariantMap &dictionary, bool isMainGraphic)
{
    TWGraphic::loadPropertyListRepresentation(dictionary, isMainGraphic);
    const QString key = QStringLiteral("Text");
    // Without a Text key, or with text that cannot be unarchived, the area keeps its current text.
    if (dictionary.contains(key)) {
        if (std::optional<AttributedString> text =
                unarchivedAttributedString(dictionary.value(key)))
            setText(*text);
    }
    // A loaded area is never left in editing mode.
    setIsEditing(false);
}

void TWLinkLine::loadPropertyListRepresentation(const QVariantMap &dictionary, bool isMainGraphic)
{
    TWGraphic::loadPropertyListRepresentation(dictionary, isMainGraphic);
    auto has = [&dictionary](const char *key) { return dictionary.contains(QLatin1String(key)); };
    auto value = [&dictionary](const char *key) { return dictionary.value(QLatin1String(key)); };
    // The fallback serves both when the key is missing and as the value handed to correctedReal.
    auto real = [&](const char *key, float fallback) {
        return has(key) ? correctedReal(floatValue(value(key)), fallback) : fallback;
    };

    if (has("hasStartArrow"))
        m_startArrowStyle = isYes(value("hasStartArrow")) ? ArrowHead : NoArrow;
    if (has("hasEndArrow"))
        m_endArrowStyle = isYes(value("hasEndArrow")) ? ArrowHead : NoArrow;
    // Arrow sizes are read as integers and then converted to float.
    if (has("startArrowLength"))
        m_startArrowLength = float(intValue(value("startArrowLength")));
    if (has("startArrowWidth"))
        m_startArrowWidth = float(intValue(value("startArrowWidth")));
    if (has("endArrowLength"))
        m_endArrowLength = float(intValue(value("endArrowLength")));
    if (has("endArrowWidth"))
        m_endArrowWidth = float(intValue(value("endArrowWidth")));
    if (has("colorMode"))
        m_colorMode = intValue(value("colorMode"));
    if (has("lineColor"))
        setStrokeColor(unarchivedColor(value("lineColor")));
    // Since the key was checked, the 1.0 fallback only matters inside correctedReal.
    if (has("linkLineWidth"))
        setStrokeWidth(real("linkLineWidth", 1.0f));
    // Each coordinate falls back to its current value on its own: if only intermediatePoint1x is
    // present, x changes and y stays as it was.
    m_intermediatePoint1 = Point(real("intermediatePoint1x", m_intermediatePoint1.x),
                                 real("intermediatePoint1y", m_intermediatePoint1.y));
    m_intermediatePoint2 = Point(real("intermediatePoint2x", m_intermediatePoint2.x),
                                 real("intermediatePoint2y", m_intermediatePoint2.y));

    // Until the map resolves them, the ends are branch numbers.
    if (TWMapBranch *owner = branch())
        setStartGraphicNumber(owner->branchNumber());
    // The end refers to another branch through its old hash, turned into a branch number here; the
    // start is always the owning branch.
    if (has("endNodeHash"))
        setEndGraphicNumber(TWMapBranch::oldStyleBranchNumber(value("endNodeHash")));

    // The old format has no label or fill settings, so these are reset every time.
    m_startFilled = true;
    m_endFilled = true;
    m_label.reset();
    m_labelDirection = 0;
    m_labelAngle = 0;
    m_labelOffset = Point();
}

std::shared_ptr<TWEnclosedGraphic>
TWEnclosedGraphic::loadFromOldStyleDictionary(const QVariantMap &dictionary, TWMapBranch *branch)
{
    std::shared_ptr<TWGraphic> graphic;
    // A missing or non-dictionary graphic entry gives an empty map, which leaves graphic null.
    const QVariantMap stored =
        OldStyleValues::dictionary(dictionary.value(QStringLiteral("graphic")));
    if (!stored.isEmpty())
        graphic = TWGraphic::graphicWithOldStyleDictionary(stored, branch, false);
    // The enclosed graphic is created even when graphic is null, and a missing name or path
    // becomes an empty string.
    return std::make_shared<TWEnclosedGraphic>(
        string(dictionary.value(QStringLiteral("name"))).value_or(QString()),
        string(dictionary.value(QStringLiteral("path"))).value_or(QString()), graphic);
}
