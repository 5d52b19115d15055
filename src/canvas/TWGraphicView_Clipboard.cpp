// Copy, cut and paste on the canvas: the program's own XML for branches and
// attached graphics, with plain text, RTF and PDF for other programs, and
// text, rich text and pictures from them.

#include "canvas/TWCanvasHost.h"
#include "canvas/TWGraphicView.h"
#include "canvas/TWResourceDrops.h"
#include "graphics/TWImage.h"
#include "graphics/TWTextArea.h"
#include "interface/ProgressPanelController.h"
#include "mapdrawing/TWMapBranch_Outline.h"
#include "mapdrawing/TWMapImages.h"
#include "model/TWClipboardXML.h"
#include "model/TWContactsProvider.h"
#include "model/TWLinkBackPackage.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/ProgramEnd.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "render/PictureDrawing.h"
#include "support/AttributedStringDocument.h"
#include "support/Image.h"
#include "support/LinkBackData.h"
#include "support/OrphanAttachments.h"
#include "support/ParagraphStyle.h"
#include "support/RichTextFormat.h"

#include <QBuffer>
#include <QHash>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include <cmath>

namespace {

QString dadoZiz(const char *key)
{
    return TWLocalizedString("DadoZiz", QString::fromLatin1(key));
}

void beep()
{
    Alerts::current().beep();
}

bool isReadablePicture(const QByteArray &data)
{
    if (data.isEmpty())
        return false;
    const std::optional<Image> image = Image::initWithData(data);
    return image && PictureDrawing::isDrawable(*image);
}

// Copies offer the document as LinkBack data and the map as a PDF, made
// only when a reader asks for them, from the document and map as they are
// then: packing or drawing a large document on every copy would slow
// copying down.
class PromisingMimeData : public QMimeData
{
public:
    PromisingMimeData(std::weak_ptr<TWMapsDoc> document, std::weak_ptr<TWMap> map)
        : m_document(std::move(document)), m_map(std::move(map))
    {
        const std::shared_ptr<TWMapsDoc> open = m_document.lock();
        m_hadWindow = open && open->document();
    }

    QStringList formats() const override
    {
        QStringList types = QMimeData::formats();
        for (const QString &type : promised())
            if (!types.contains(type))
                types.append(type);
        return types;
    }
    bool hasFormat(const QString &type) const override
    {
        return promised().contains(type) || QMimeData::hasFormat(type);
    }

protected:
    QVariant retrieveData(const QString &type, QMetaType preferred) const override
    {
        if (!promised().contains(type))
            return QMimeData::retrieveData(type, preferred);
        return made(type);
    }

private:
    // What can still be made: once its document has closed, a type not made
    // before is no longer offered, nor one that came out empty.
    QStringList promised() const
    {
        QStringList types;
        for (const QString &type :
             {TWGraphicView::LinkBackPboardType, TWGraphicView::PDFPboardType}) {
            const std::optional<QByteArray> &done = m_made[type];
            if (done ? !done->isEmpty() : isOpen() && !m_map.expired())
                types << type;
        }
        return types;
    }
    // Whether the document is still open: a closed one has let go of its
    // window, and of what its maps are drawn with.
    bool isOpen() const
    {
        const std::shared_ptr<TWMapsDoc> document = m_document.lock();
        return document && (!m_hadWindow || document->document()) && !ProgramEnd::isRequested();
    }
    QByteArray made(const QString &type) const
    {
        std::optional<QByteArray> &made = m_made[type];
        if (!made) {
            QByteArray data = type == TWGraphicView::LinkBackPboardType ? linkBack() : pdf();
            // The document closed or the program began to end while the
            // data was made (the PDF waits for its pictures): what was made
            // may come from a document taken apart, and a reader gets
            // nothing rather than that.
            if (!isOpen())
                return {};
            made = std::move(data);
        }
        return *made;
    }
    // Nothing once the document is gone.
    QByteArray linkBack() const
    {
        if (const std::shared_ptr<TWMapsDoc> document = m_document.lock()) {
            if (const std::optional<QVariantMap> data =
                    TWLinkBackPackage::linkBackDataOfMapsDocument(*document))
                return LinkBackData::pasteboardData(*data).value_or(QByteArray());
        }
        return {};
    }
    // The whole map as an export draws it, whatever was copied: labels
    // whole, no selection marks.
    QByteArray pdf() const
    {
        const std::shared_ptr<TWMap> map = m_map.lock();
        if (!map || !isOpen())
            return {};
        const Rect bounds = map->getBoundingPrintingRectForAllGraphics();
        if (bounds.isEmpty() || !std::isfinite(bounds.width()) || !std::isfinite(bounds.height()))
            return {};
        // Selected graphics are drawn in an order of their own: the map is
        // drawn unselected, as an export draws it, and selected again.
        const TWMap::GraphicList selection = map->selectedGraphics();
        map->removeAllSelectedGraphics();
        ProgressWait progress(
            TWLocalizedString(StringTable::General, "Drawing the copied map’s pictures…"));
        const PictureDrawing::ReadyWaitScope wait(
            [&progress](int done, int total) { return progress.step(done, total); });
        QByteArray pdf = TWMapImages::pdfOfMapRect(
            *map, bounds, UserDefaults::standard().boolForKey(QStringLiteral("ExportMapBackground")));
        for (qsizetype i = 0; i < selection.size(); ++i)
            map->insertObjectInSelectedGraphicsAtIndex(selection[i], int(i));
        map->removeAllGraphicOrderCache();
        return pdf;
    }

    std::weak_ptr<TWMapsDoc> m_document;
    std::weak_ptr<TWMap> m_map;
    bool m_hadWindow = false;
    mutable QHash<QString, std::optional<QByteArray>> m_made;
};

} // namespace

// The pasteboard's names for the types other programs use.
const QString TWGraphicView::StringPboardType = QStringLiteral("text/plain");
const QString TWGraphicView::RTFPboardType = QStringLiteral("text/rtf");
const QString TWGraphicView::HTMLPboardType = QStringLiteral("text/html");
const QString TWGraphicView::PDFPboardType = QStringLiteral("application/pdf");
const QString TWGraphicView::PICTPboardType = QStringLiteral("image/pict");
const QString TWGraphicView::PostScriptPboardType = QStringLiteral("application/postscript");
const QString TWGraphicView::TIFFPboardType = QStringLiteral("image/tiff");
// The LinkBack layer's own name for its data: copies offer it, pastes find it.
const QString TWGraphicView::LinkBackPboardType = QStringLiteral("application/x-linkback-data");

std::unique_ptr<QMimeData> TWGraphicView::clipboardDataForSelection()
{
    TWMap *m = map();
    if (!m || m->countOfSelectedGraphics() == 0)
        return nullptr;
    TWMapBranch *common = nullptr;
    bool sawPart = false, sawAttached = false;
    std::shared_ptr<TWGraphic> lastAttached;
    for (const std::shared_ptr<TWGraphic> &g : m->selectedGraphics()) {
        TWMapBranch *b = g->branch();
        if (!b)
            continue;
        if (!common)
            common = b;
        if (b != common)
            return nullptr;
        if (g == b->mainGraphic() ||
            g == std::static_pointer_cast<TWGraphic>(b->enclosedTextArea()))
            sawPart = true;
        else if (TWClipboardXML::isAttachableGraphicClass(g->className()) &&
                 b->linkedGraphics().contains(g)) {
            sawAttached = true;
            lastAttached = g;
        } else {
            // Link lines and connections belong to the map, not to a branch.
            return nullptr;
        }
        if (sawPart && sawAttached)
            return nullptr;
    }
    if (!common)
        return nullptr;
    TWMapsDoc *document = m->document();
    auto data = std::make_unique<PromisingMimeData>(
        document ? document->weak_from_this() : std::weak_ptr<TWMapsDoc>(), m->weak_from_this());
    if (sawPart) {
        data->setData(BranchPboardType, TWClipboardXML::xmlCopyData(*common));
        const UserDefaults &d = UserDefaults::standard();
        const AttributedString outline = TWBranchOutline::copyTextOfBranch(
            *common, int(d.doubleForKey("ExportTextIndentSelection")),
            int(d.doubleForKey("ExportTextIndentNoOfSpaces")),
            d.boolForKey("ExportTextIncludeBranchNotes"),
            d.boolForKey("ExportTextIncludeAttachedGraphicText"));
        data->setText(outline.string());
        data->setData(RTFPboardType, RichTextFormat::rtfFromAttributedString(outline));
    } else {
        data->setData(GraphicPboardType, TWClipboardXML::xmlCopyData(*lastAttached));
    }
    return data;
}

bool TWGraphicView::copy()
{
    std::unique_ptr<QMimeData> data = clipboardDataForSelection();
    if (!data) {
        beep();
        return false;
    }
    QGuiApplication::clipboard()->setMimeData(data.release());
    return true;
}

void TWGraphicView::cut()
{
    // The label being typed is kept before its branch may go.
    if (m_editingTextArea)
        endEditingTextArea();
    TWMap *m = map();
    // Only what was copied may go.
    if (!m || m->countOfSelectedGraphics() == 0 || !copy()) {
        if (m && m->countOfSelectedGraphics() == 0)
            beep();
        return;
    }
    m->publicDeleteSelectedGraphics();
    UndoManager::setActionName(m_document ? m_document->undoManager() : nullptr, dadoZiz("Cut"));
}

void TWGraphicView::paste()
{
    if (m_editingTextArea)
        endEditingTextArea();
    pasteFromPB(QGuiApplication::clipboard()->mimeData(), 0);
}

void TWGraphicView::pasteToAttachedGraphic()
{
    // The label being typed is kept before the selection changes under it.
    if (m_editingTextArea)
        endEditingTextArea();
    pasteFromPB(QGuiApplication::clipboard()->mimeData(), 1);
}

std::optional<QByteArray> TWGraphicView::pictureData(const QMimeData &data)
{
    for (const QString &type : {PDFPboardType, PostScriptPboardType, TIFFPboardType}) {
        if (data.hasFormat(type) && isReadablePicture(data.data(type)))
            return data.data(type);
    }
    for (const QString &type : data.formats()) {
        if (type.startsWith(QLatin1String("image/")) && isReadablePicture(data.data(type)))
            return data.data(type);
    }
    if (data.hasImage()) {
        const QImage image = qvariant_cast<QImage>(data.imageData());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.isNull() && image.save(&buffer, "PNG"))
            return bytes;
    }
    return std::nullopt;
}

void TWGraphicView::pasteFromPB(const QMimeData *data, int mode)
{
    TWMap *m = map();
    if (!m)
        return;
    static const QStringList preference{
        GraphicPboardType, BranchPboardType, LinkBackPboardType,   RTFPboardType,    HTMLPboardType,
        PDFPboardType,     PICTPboardType,   PostScriptPboardType, StringPboardType, TIFFPboardType,
    };
    // The bitmap slot takes any picture type of the platform.
    const auto holds = [data](const QString &candidate) {
        if (candidate != TIFFPboardType)
            return data->hasFormat(candidate);
        if (data->hasImage())
            return true;
        for (const QString &format : data->formats()) {
            if (format.startsWith(QLatin1String("image/")) && format != PICTPboardType)
                return true;
        }
        return false;
    };
    QString type;
    for (const QString &candidate : preference) {
        if (data && holds(candidate)) {
            type = candidate;
            break;
        }
    }
    // Address cards name people for the branch rather than text to paste.
    if (pasteboardHoldsVCards(data) && type != GraphicPboardType && type != BranchPboardType) {
        if (TWMapBranch *b = pasteTarget())
            allocateResourcesFromPasteboard(*b, data);
        return;
    }
    if (type.isEmpty()) {
        beep();
        return;
    }
    if (mode == 0 && (type == GraphicPboardType || type == BranchPboardType)) {
        const QByteArray xml = data->data(type);
        if (type == GraphicPboardType)
            TWClipboardXML::pasteGraphicFromXml(*m, xml);
        else
            TWClipboardXML::pasteBranchFromXml(*m, xml);
        return;
    }
    if (type == HTMLPboardType) {
        pasteText(AttributedStringDocument::attributedStringFromHTML(
                      QString::fromUtf8(data->data(type)), QFont()),
                  true, mode);
        return;
    }
    if (const std::optional<QByteArray> picture = pictureData(*data)) {
        pastePicture(*picture,
                     data->hasFormat(LinkBackPboardType)
                         ? std::optional<QByteArray>(data->data(LinkBackPboardType))
                         : std::nullopt,
                     mode);
        return;
    }
    if (type == RTFPboardType) {
        std::optional<AttributedString> rich =
            RichTextFormat::attributedStringFromRTF(data->data(type));
        if (!rich) {
            beep();
            return;
        }
        rich->removeAttribute(NSParagraphStyleAttributeName,
                              AttributedString::Range{0, rich->length()});
        pasteText(*rich, true, mode);
        return;
    }
    if (type == StringPboardType) {
        pasteText(AttributedString(data->text()), false, mode);
        return;
    }
    beep();
}

bool allocateResourcesFromPasteboard(TWMapBranch &branch, const QMimeData *data)
{
    TWMapsDoc *document = branch.map() ? branch.map()->document() : nullptr;
    const TWMapsDoc::ResourceList resources =
        document ? document->addResourcesFromPasteboard(data) : TWMapsDoc::ResourceList();
    if (resources.isEmpty()) {
        beep();
        return false;
    }
    // A person dropped again is not allocated twice.
    for (const std::shared_ptr<TWResource> &resource : resources) {
        if (!branch.hasAllocatedResource(resource))
            branch.allocateResource(resource);
    }
    return true;
}

TWMapBranch *TWGraphicView::pasteTarget()
{
    TWMap *m = map();
    if (m->countOfSelectedGraphics() > 1) {
        beep();
        return nullptr;
    }
    if (m->countOfSelectedGraphics() == 0) {
        if (!m->root() || !m->root()->mainGraphic())
            return nullptr;
        m->removeAllSelectedGraphics();
        m->insertObjectInSelectedGraphicsAtIndex(m->root()->mainGraphic(), 0);
    }
    return m->objectInSelectedGraphicsAtIndex(0)->branch();
}

void TWGraphicView::pasteText(const AttributedString &pasted, bool rich, int mode)
{
    // Plain text copied from rich text keeps the places of its pictures.
    const AttributedString text = withoutOrphanAttachments(pasted);
    TWMap *m = map();
    if (mode != 0 && mode != 1)
        return;
    TWMapBranch *b = pasteTarget();
    if (!b)
        return;
    UndoManager *undo = m_document ? m_document->undoManager() : nullptr;
    if (mode == 0) {
        // Made without editing, so that the editor opens on the pasted text.
        const TWMapBranch::BranchList made =
            m->publicCreateChildrenOfType(-1, rich ? QString() : text.string(), false);
        if (made.isEmpty())
            return;
        const std::shared_ptr<TWMapBranch> &c = made.first();
        if (rich && c->enclosedTextArea())
            c->enclosedTextArea()->setText(text);
        c->makeNaturalSize();
        UndoManager::setActionName(undo, dadoZiz("Paste"));
        c->beginEditingEnclosedTextArea();
        return;
    }
    auto area = std::make_shared<TWTextArea>();
    area->init();
    const Rect corner = b->branchBounds();
    area->setBounds(Rect(corner.x() + 20, corner.y() - 20, 150, 75));
    area->setDrawsFill(false);
    area->setDrawsStroke(false);
    area->setStrokeWidth(1.0f);
    area->setInheritsFill(false);
    area->setInheritsStroke(false);
    area->setInternalOrdering(b->getMinimumAttachedGraphicNumber() - 1);
    if (rich)
        area->setText(text);
    else
        area->setString(text.string());
    area->setBranch(b);
    b->publicAddLinkedGraphic(area);
    m->removeAllGraphicOrderCache();
    m->setShowAttachedGraphics(true);
    m->removeAllSelectedGraphics();
    m->insertObjectInSelectedGraphicsAtIndex(area, 0);
    UndoManager::setActionName(undo, dadoZiz("Attach Text"));
}

void TWGraphicView::pastePicture(const QByteArray &bytes, const std::optional<QByteArray> &linkBack,
                                 int mode)
{
    TWMap *m = map();
    if (mode != 0 && mode != 1)
        return;
    const std::optional<Image> image = Image::initWithData(bytes);
    if (!image)
        return;
    TWMapBranch *b = pasteTarget();
    if (!b)
        return;
    UndoManager *undo = m_document ? m_document->undoManager() : nullptr;
    // Data that cannot be read leave the picture without a way back.
    const std::optional<QVariantMap> parsed =
        linkBack ? LinkBackData::fromPasteboardData(*linkBack) : std::nullopt;
    const QVariant linkBackData = parsed ? QVariant(*parsed) : QVariant();
    if (mode == 0) {
        b->publicSetEnclosedImageFromData(image->data(), QString::fromLatin1(image->dataType()),
                                          image->size());
        if (parsed && b->enclosedImage())
            b->enclosedImage()->setLinkBackData(linkBackData);
        UndoManager::setActionName(undo, dadoZiz("Paste"));
        return;
    }
    auto picture = std::make_shared<TWImage>();
    picture->init();
    const Rect corner = b->branchBounds();
    picture->setBounds(Rect(corner.x() + 20, corner.y() - 20, 50, 50));
    picture->setDrawsFill(false);
    picture->setDrawsStroke(false);
    picture->setStrokeWidth(1.0f);
    picture->setInheritsFill(true);
    picture->setInheritsStroke(true);
    picture->setInternalOrdering(b->getMinimumAttachedGraphicNumber() - 1);
    if (parsed)
        picture->setLinkBackData(linkBackData);
    const auto [stored, type] = image->storedData();
    const QString path = QStringLiteral("Images/Branch%1/Graphic%2/ExtractedImage.%3")
                             .arg(b->branchNumber())
                             .arg(picture->graphicNumber())
                             .arg(QString::fromLatin1(type));
    if (TWMapsDoc *doc = m->document())
        doc->setObjectInCachedData(stored, path);
    picture->setImageFilename(path);
    picture->setBranch(b);
    b->publicAddLinkedGraphic(picture);
    m->removeAllGraphicOrderCache();
    m->setShowAttachedGraphics(true);
    m->removeAllSelectedGraphics();
    m->insertObjectInSelectedGraphicsAtIndex(picture, 0);
    invalidateGraphic(*picture);
    UndoManager::setActionName(undo, dadoZiz("Attach Image"));
}
