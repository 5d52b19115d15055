/*
 * Maps stored branch-type codes to shape classes and back, derives a branch's check box state from
 * its descendants, and sets or reads the picture inside a branch's shape. Setting a picture first
 * may move the label, then lets the layout services resize the shape and place the picture, stores
 * the picture's bytes in the document's cached data under a path built from the new picture's
 * graphic number, and writes the resized bounds back to the shape. The last function fills a new
 * branch from one '|'-separated record: label, note, then extra linked texts.
 */
#include "graphics/TWCircle.h"
#include "graphics/TWCloud.h"
#include "graphics/TWCustomBranchShape.h"
#include "graphics/TWFlexiBranch.h"
#include "graphics/TWImage.h"
#include "graphics/TWLine.h"
#include "graphics/TWRectangle.h"
#include "graphics/TWTextArea.h"
#include "model/TWAttachedText.h"
#include "model/TWBranchConnectionsKept.h"
#include "model/TWMap.h"
#include "model/TWMapBranch_Private.h"
#include "model/TWMapLayoutServices.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "support/BoundedFile.h"
#include "support/Image.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <typeindex>
#include <typeinfo>

namespace {

// One row of the table: the code stored for a shape, the exact dynamic type it stands for, and the
// class name handed out for that code.
struct ShapeClass
{
    int code;
    std::type_index type;
    const char *name;
};

// In the order the classes are compared.
const ShapeClass shapeClasses[] = {
    {1, typeid(TWLine), "TWLine"},     {2, typeid(TWRectangle), "TWRectangle"},
    {3, typeid(TWCircle), "TWCircle"}, {5, typeid(TWFlexiBranch), "TWFlexiBranch"},
    {6, typeid(TWCloud), "TWCloud"},   {7, typeid(TWCustomBranchShape), "TWCustomBranchShape"},
    {4, typeid(TWImage), "TWImage"},
};

} // namespace

// --- types ---

QString TWMapBranch::classForBranchType(int code)
{
    // Linear search by code, so table order does not matter here; for example, code 4 finds
    // "TWImage" even though that row is last.
    for (const ShapeClass &shape : shapeClasses) {
        if (shape.code == code)
            return QString::fromLatin1(shape.name);
    }
    // An unknown code is logged and read as "TWLine", so callers always get a usable class name.
    qWarning().noquote() << QStringLiteral("Error: unknown branch type: %1").arg(code);
    return QStringLiteral("TWLine");
}

int TWMapBranch::branchType() const
{
    // A missing shape and a shape of a type not in the table both end in the warning below and the
    // code 1.
    if (m_mainGraphic) {
        // The class itself, not a subclass of it.
        const std::type_index type = typeid(*m_mainGraphic);
        // typeid of the dereferenced pointer gives the dynamic type, and type_index equality only
        // matches that exact class, so a subclass of a listed class is reported as unknown.
        for (const ShapeClass &shape : shapeClasses) {
            if (shape.type == type)
                return shape.code;
        }
    }
    qWarning().noquote() << QStringLiteral("Error: unknown branch type: %1")
                                .arg(m_mainGraphic ? m_mainGraphic->className()
                                                   : QStringLiteral("nil"));
    return 1;
}

// --- check boxes ---

namespace {

// A branch's state from its descendants' own derived states. Each branch is
// worked out once per call: asking every descendant afresh would take time
// exponential in the depth of nested check boxes.
int derivedCheckboxState(const TWMapBranch &branch, QHash<const TWMapBranch *, int> &known)
{
    // Memoised per call: a descendant already worked out while handling an ancestor is returned
    // without another walk.
    if (const auto it = known.constFind(&branch); it != known.cend())
        return *it;
    QList<const TWMapBranch *> descendants;
    QList<const TWMapBranch *> pending;
    // Children are pushed in reverse so that takeLast yields them first-to-last, giving a
    // depth-first walk in document order over every descendant, not just the children.
    for (auto it = branch.children().crbegin(); it != branch.children().crend(); ++it)
        pending.append(it->get());
    while (!pending.isEmpty()) {
        const TWMapBranch *next = pending.takeLast();
        descendants.append(next);
        for (auto it = next->children().crbegin(); it != next->children().crend(); ++it)
            pending.append(it->get());
    }
    // A branch with at most one descendant keeps its own stored state unchanged.
    int result = branch.checkBoxState();
    if (descendants.size() > 1) {
        bool unchecked = false;
        bool checked = false;
        for (const TWMapBranch *descendant : std::as_const(descendants)) {
            // Descendants that do not show a check box do not vote; if none shows one, the branch
            // keeps its own state.
            if (!descendant->showCheckBox())
                continue;
            const int state = derivedCheckboxState(*descendant, known);
            unchecked = unchecked || state == 0;
            checked = checked || state == 1;
            // A mixed (-1) descendant, or both 0 and 1 among them, makes the branch -1 and ends
            // the scan; for example descendant states 1, 1, 0 give -1, while 1, 1, 1 give 1 and 0,
            // 0 give 0.
            if (state == -1 || (checked && unchecked)) {
                unchecked = checked = false;
                result = -1;
                break;
            }
        }
        if (unchecked)
            result = 0;
        else if (checked)
            result = 1;
    }
    known.insert(&branch, result);
    return result;
}

} // namespace

// Without a map, or with automatic check boxes off, the stored state is returned; otherwise each
// call starts with an empty memo, so no result outlives the tree it was worked out from.
int TWMapBranch::calculatedCheckboxState() const
{
    const TWMap *m = map();
    if (!m || !m->automaticCheckBoxes())
        return checkBoxState();
    QHash<const TWMapBranch *, int> known;
    return derivedCheckboxState(*this, known);
}

// --- the picture inside the shape ---

namespace {

QString picturePath(const TWGraphic &picture, const QString &fileName)
{
    // For example graphic number 12 and "photo.png" give "Images/Graphic12/photo.png"; each
    // picture gets its own folder, keyed by its graphic number.
    return QStringLiteral("Images/Graphic%1/%2").arg(picture.graphicNumber()).arg(fileName);
}

} // namespace

void TWMapBranch::moveLabelClearOfNewPicture()
{
    // The label is left where it is when there is no shape or its relative position is already 1
    // or 3.
    if (!m_mainGraphic || m_textRelativePosition == 1 || m_textRelativePosition == 3)
        return;
    // The shape is tested by class name, not by type.
    if (m_mainGraphic->className() == QLatin1String("TWFlexiBranch"))
        return;
    setTextRelativePosition(3);
}

bool TWMapBranch::setEnclosedImageFromImage(const Image *image)
{
    // A branch without a shape accepts the request and changes nothing; a null image removes any
    // picture.
    if (!m_mainGraphic)
        return true;
    if (image)
        moveLabelClearOfNewPicture();
    // The layout call below is handed this rectangle, and the code after it compares it with the
    // old x and width to learn how the shape changed.
    Rect shape = m_mainGraphic->bounds();
    const float oldX = shape.x();
    const float oldWidth = shape.width();
    const Rect pictureBounds = layoutServices().enclosedImageBoundsForNewImageOfSize(
        *this, image ? image->size() : Size(), shape);
    // The width change, with its sign flipped when the shape's left edge moved; for example a
    // width of 100 that becomes 140 with x unchanged gives dx 40, but if x moved left the children
    // move by -40.
    float dx = shape.width() - oldWidth;
    if (shape.x() != oldX)
        dx = -dx;

    if (image) {
        auto picture = TWGraphic::make<TWImage>(pictureBounds);
        TWMapsDoc *document = map() ? map()->document() : nullptr;
        // Every stored representation renames the picture's file, so the last one stored is the
        // file the picture uses.
        auto store = [&](const QByteArray &data, const QByteArray &name) {
            const QString path = picturePath(*picture, QString::fromLatin1(name));
            if (document)
                document->setObjectInCachedData(data, path);
            picture->setImageFilename(path);
        };
        bool vector = false;
        // PDF and EPS representations are each stored; only when neither exists are the image's
        // stored raster bytes used.
        for (const ImageRepresentation &rep : image->representations()) {
            if (const auto *pdf = std::get_if<PDFImageRep>(&rep)) {
                store(pdf->PDFRepresentation(), "ExtractedImage.pdf");
                vector = true;
            } else if (const auto *eps = std::get_if<EPSImageRep>(&rep)) {
                store(eps->EPSRepresentation(), "ExtractedImage.eps");
                vector = true;
            }
        }
        if (!vector) {
            const auto [data, type] = image->storedData();
            // Data without a type is stored as "ExtractedImage.tiff".
            store(data, "ExtractedImage." + (type.isEmpty() ? QByteArray("tiff") : type));
        }
        setEnclosedImage(picture);
        picture->setBranch(this);
    } else {
        setEnclosedImage(nullptr);
    }
    // The shape takes its resized bounds only after the picture has been set or removed.
    m_mainGraphic->setBounds(shape);

    // The subtree keeps its distance from the resized shape.
    BranchList children = m_children;
    std::stable_partition(
        children.begin(), children.end(),
        [](const std::shared_ptr<TWMapBranch> &c) { return c->hasSelectedGraphic(); });
    for (const std::shared_ptr<TWMapBranch> &child : std::as_const(children)) {
        child->moveBranchBy(dx, 0, true);
        child->layoutServices().invalidateBoundary(*child);
    }
    return true;
}

// A null path removes the picture; a path whose bytes cannot be read or decoded beeps, logs and
// returns false before anything changes.
bool TWMapBranch::setEnclosedImageFromFilename(const std::optional<QString> &path)
{
    std::optional<Image> image;
    QByteArray bytes;
    if (path) {
        // A read failure or a file over the media size limit gives empty bytes, which then fail to
        // decode.
        bytes = BoundedFile::read(*path, BoundedFile::MaximumMediaFileSize).value_or(QByteArray());
        image = Image::initWithData(bytes);
        if (!image) {
            Alerts::current().beep();
            qWarning().noquote()
                << QStringLiteral("Couldn't open image from location: %1").arg(*path);
            return false;
        }
    }
    if (!m_mainGraphic)
        return true;
    // A file that is no picture changes nothing and makes no step.
    const TWBranchConnectionsKept connections(*this);
    if (image)
        moveLabelClearOfNewPicture();
    Rect shape = m_mainGraphic->bounds();
    const Rect pictureBounds = layoutServices().enclosedImageBoundsForNewImageOfSize(
        *this, image ? image->size() : Size(), shape);
    if (image) {
        auto picture = TWGraphic::make<TWImage>(pictureBounds);
        // The file's own name is kept inside the picture's folder, and the file's raw bytes are
        // cached, not a re-encoded image.
        const QString packagePath = picturePath(*picture, QFileInfo(*path).fileName());
        if (TWMapsDoc *document = map() ? map()->document() : nullptr)
            document->setObjectInCachedData(bytes, packagePath);
        picture->setImageFilename(packagePath);
        setEnclosedImage(picture);
        picture->setBranch(this);
    } else {
        setEnclosedImage(nullptr);
    }
    // Unlike setEnclosedImageFromImage, the children are not moved after the shape is resized.
    m_mainGraphic->setBounds(shape);
    return true;
}

bool TWMapBranch::setEnclosedImageData(const QByteArray &data)
{
    // Data that does not decode is passed on as null, so it removes the current picture.
    const std::optional<Image> image = Image::initWithData(data);
    return setEnclosedImageFromImage(image ? &*image : nullptr);
}

std::optional<QByteArray> TWMapBranch::enclosedImageData() const
{
    // Nothing without a picture, a document to read the cache from, or a file name on the picture.
    const std::shared_ptr<TWGraphic> picture = enclosedImage();
    const TWMapsDoc *document = map() ? map()->document() : nullptr;
    if (!picture || !document || !picture->imageFilename())
        return std::nullopt;
    return document->pictureInCachedData(*picture->imageFilename());
}

void TWMapBranch::populateBranchWithDataFromString(const QString &record)
{
    // For example "Title|Note|A|B" gives label "Title", one attached note "Note" and two linked
    // text graphics "A" and "B"; split always yields at least one part, so first() exists.
    const QStringList parts = record.split(u'|');
    NotificationCenter::defaultCenter().post(TWMapsDoc::IncrementLoadingNotification, nullptr,
                                             {{LoadingTextKey, parts.first()}});
    if (m_enclosedTextArea)
        m_enclosedTextArea->setString(parts.first());
    // An empty or absent second part adds no note; the note goes in front of any attached texts
    // already there.
    if (parts.size() > 1 && !parts.at(1).isEmpty()) {
        auto note = std::make_shared<TWAttachedText>(std::nullopt, undoManager());
        note->setText(std::make_shared<const AttributedString>(parts.at(1)));
        insertObjectInAttachedTextArrayAtIndex(note, 0);
    }
    for (qsizetype i = 2; i < parts.size(); ++i) {
        // Empty extra parts are skipped and make no graphic.
        if (parts.at(i).isEmpty())
            continue;
        // The graphic made, rather than whichever is last: the attached
        // graphics are kept in drawing order.
        const auto text = std::dynamic_pointer_cast<TWTextArea>(
            publicCreateLinkedGraphicOfType(LinkedText, Size(), Point(), QVariant()));
        if (text)
            text->setString(parts.at(i));
    }
    // Sizes the branch to its new label and texts once all of them are set.
    makeNaturalSize();
}
