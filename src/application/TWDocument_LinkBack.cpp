// Embedding: the document as a LinkBack server's editor and as a client that
// sends its embedded items back to their sources.

#include "application/DocumentController.h"
#include "application/TWApplication.h"
#include "application/TWDocument.h"
#include "application/TWDocumentWindow.h"
#include "application/TWSaveProgress.h"
#include "canvas/TWGraphicView.h"
#include "exchange/TWExportController.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "model/PackageEntry.h"
#include "model/TWAttachedText.h"
#include "model/TWLinkBackPackage.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/ProgramEnd.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "support/AttributedString.h"
#include "support/Image.h"
#include "support/TextAttachment.h"

#include <QSet>
#include <QUuid>
#include <algorithm>

namespace {
// Package data from another program: paths to bytes or text, nothing else.
std::optional<PackageData> packageFromLink(const QVariant &appData)
{
    // Accepts only a map whose values are all byte arrays or strings, with strings stored as UTF-8
    // bytes. One value of any other type rejects the whole package, so {"a": bytes, "b": 3} gives
    // nothing. An empty map gives an empty package.
    if (appData.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    PackageData package;
    const QVariantMap entries = appData.toMap();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QByteArray)
            package.insert(it.key(), it.value().toByteArray());
        else if (it.value().typeId() == QMetaType::QString)
            package.insert(it.key(), it.value().toString().toUtf8());
        else
            return std::nullopt;
    }
    return package;
}
} // namespace

// The client only forwards LinkBack callbacks to its document, where the link state is kept.
// linkBackDidClose below does the same.
void TWDocumentLinkBackClient::linkBackServerDidSendEdit(LinkBack *link)
{
    m_document->linkBackServerDidSendEdit(link);
}

void TWDocumentLinkBackClient::linkBackDidClose(LinkBack *link)
{
    m_document->linkBackDidClose(link);
}

QString TWDocument::linkBackPictureName(int changeCount, const QString &extension)
{
    // The change count becomes eight zero-padded hex digits. For example, 26 with "pdf" gives
    // "_0000001a.pdf". The quint32 cast turns -1 into "_ffffffff".
    return QStringLiteral("_%1.%2")
        .arg(quint32(changeCount), 8, 16, QLatin1Char('0'))
        .arg(extension);
}

// --- server ---

TWDocument *TWDocument::openLinkBackEdit(LinkBack *link, TWDocumentController *controller)
{
    // Without both a link and a controller no document is made, and the link is left as it is.
    if (!link || !controller)
        return nullptr;
    const QVariantMap data = link->pasteboard().propertyList(LinkBackPboardType).toMap();
    // The app data must pass packageFromLink and then yield a maps document that holds at least
    // one map.
    const std::optional<PackageData> package = packageFromLink(LinkBackData::linkBackAppData(data));
    std::shared_ptr<TWMapsDoc> maps =
        package ? TWMapsDoc::createWithDictionary(*package, false) : nullptr;
    if (!maps || maps->maps().isEmpty()) {
        // Data that hold no map are refused; the other side hears the link end.
        qWarning("LinkBack: the embedded data from %s hold no map",
                 qPrintable(link->sourceApplicationName()));
        link->closeLink();
        return nullptr;
    }
    // A blank map is added when the new document has no current map, before the received maps
    // document is installed in its place.
    TWDocument *document = controller->addUntitledDocument(makeUntitled(), false);
    if (!document->mapsDocument()->currentMap())
        document->addMapUsingTemplate(false);
    document->setMapsDocument(std::move(maps));
    document->restoreVisibleRectForCurrentMap();
    // The link is attached before the windows are shown, which happens only when the controller
    // shows windows.
    document->setLinkBack(link);
    if (controller->showsWindows())
        document->showWindows();
    return document;
}

void TWDocument::setLinkBack(LinkBack *link)
{
    // The link's represented object points back to this document. The title is then rebuilt with
    // the modified marker.
    m_link = link;
    if (m_link)
        m_link->setRepresentedObject(QVariant::fromValue<QObject *>(this));
    if (m_window)
        m_window->setWindowTitle(displayName() + QStringLiteral("[*]"));
}

void TWDocument::closeLinkIfNeeded()
{
    if (!m_link)
        return;
    // m_link is null before closeLink runs, and any second call returns at once.
    LinkBack *link = std::exchange(m_link, nullptr);
    link->setRepresentedObject(QVariant());
    link->closeLink();
}

bool TWDocument::saveLink()
{
    TWMap *map = m_mapsDocument ? m_mapsDocument->currentMap().get() : nullptr;
    // Without a link or a current map nothing is sent, and false is returned.
    if (!m_link || !map)
        return false;
    // Sent as the window shows it, held-back typing too, as a save writes.
    bringPendingTypingIn();
    const std::optional<QVariantMap> linkBackData =
        TWLinkBackPackage::linkBackDataOfMapsDocument(*m_mapsDocument);
    // If packing fails nothing is sent, and the changes and history stay.
    if (!linkBackData) {
        qWarning("LinkBack: the map could not be packed to send back");
        return false;
    }
    // The picture shows only the current map, while the data sent next to it covers the whole maps
    // document.
    const QByteArray pdf = TWExportController::sharedExportController().pdfDataForMap(*map);
    // The program's end stopped the drawing: nothing half drawn is sent,
    // and the changes are kept as a document's are.
    if (pdf.isEmpty() && ProgramEnd::isRequested())
        return false;
    LinkBackPasteboard &pasteboard = m_link->pasteboard();
    // Both types are declared before their contents are set.
    pasteboard.declareTypes({LinkBackPDFType, LinkBackPboardType});
    pasteboard.setPropertyList(*linkBackData, LinkBackPboardType);
    pasteboard.setData(pdf, LinkBackPDFType);
    // Only a send that arrived counts: until then the changes and their
    // history stay. Once it has, the other program holds this version; the
    // history goes with it, as after a revert.
    if (!m_link->sendEdit())
        return false;
    // After a delivered send the history and the change count are cleared, so the document counts
    // as unedited.
    m_undoManager->removeAllActions();
    clearChangeCount();
    return true;
}

// --- client ---

void TWDocument::closeActiveLinks()
{
    // The list is moved out first. If closeLink calls back into linkBackDidClose, its erase then
    // runs on the empty member, not on the vector being walked.
    std::vector<ActiveLink> links = std::exchange(m_activeLinks, {});
    for (const ActiveLink &active : links)
        active.link->closeLink();
}

// A selected graphic that carries LinkBack data is listed itself. Otherwise its branch's enclosed
// image is listed when that image carries data, each image once. For example, two plain graphics
// of one branch yield its image a single time.
QList<std::shared_ptr<TWGraphic>> TWDocument::selectedLinkBackAttachments() const
{
    QList<std::shared_ptr<TWGraphic>> found;
    const TWMap *map = m_mapsDocument ? m_mapsDocument->currentMap().get() : nullptr;
    if (!map)
        return found;
    const auto carries = [](const std::shared_ptr<TWGraphic> &g) {
        return g && !g->linkBackData().toMap().isEmpty();
    };
    QSet<const TWGraphic *> images;
    for (const std::shared_ptr<TWGraphic> &graphic : map->selectedGraphics()) {
        if (carries(graphic)) {
            found << graphic;
            continue;
        }
        const TWMapBranch *branch = graphic->branch();
        const std::shared_ptr<TWGraphic> image = branch ? branch->enclosedImage() : nullptr;
        if (carries(image) && !images.contains(image.get())) {
            images.insert(image.get());
            found << image;
        }
    }
    return found;
}

void TWDocument::editLinkBackItems()
{
    const QList<std::shared_ptr<TWGraphic>> items = selectedLinkBackAttachments();
    // The items are opened from last to first.
    for (auto it = items.crbegin(); it != items.crend(); ++it)
        editLinkBackInGraphic(*it);
}

bool TWDocument::editLinkBackInGraphic(const std::shared_ptr<TWGraphic> &graphic)
{
    const QVariantMap data = graphic ? graphic->linkBackData().toMap() : QVariantMap();
    if (data.isEmpty())
        return false;
    // The source name is the window title without its modified marker. Without a window it is the
    // display name.
    const QString source =
        m_window ? m_window->windowTitle().remove(QStringLiteral("[*]")) : displayName();
    std::shared_ptr<LinkBack> link =
        LinkBack::editLinkBackData(data, source, &m_linkBackClient, graphic->linkBackItemKey());
    if (!link)
        return false;
    // The graphic's address is stored as a plain integer on the link. The active-link entry keeps
    // only a weak reference to the graphic.
    link->setRepresentedObject(QVariant::fromValue(quintptr(graphic.get())));
    rememberActiveLink({link, graphic, {}});
    return true;
}

bool TWDocument::editLinkBackInTextAttachment(const TextAttachment &attachment)
{
    const QVariantMap data = attachment.linkBackData().toMap();
    // Only LinkBack attachments that carry data can be edited. Anything else returns false without
    // opening a link.
    if (!attachment.isLinkBackAttachment() || data.isEmpty())
        return false;
    const QString source =
        m_window ? m_window->windowTitle().remove(QStringLiteral("[*]")) : displayName();
    std::shared_ptr<LinkBack> link =
        LinkBack::editLinkBackData(data, source, &m_linkBackClient, attachment.linkBackItemKey());
    if (!link)
        return false;
    addActiveLink(link, attachment.linkBackItemKey());
    return true;
}

void TWDocument::addActiveLink(const std::shared_ptr<LinkBack> &link, const QString &attachmentKey)
{
    if (!link)
        return;
    // For text, the link carries the attachment's item key. That key is how
    // replaceLinkBackAttachments later finds the picture in labels and notes.
    link->setRepresentedObject(attachmentKey);
    rememberActiveLink({link, {}, attachmentKey});
}

void TWDocument::rememberActiveLink(ActiveLink active)
{
    // Each link has one entry. Remembering a link already held replaces its entry instead of
    // adding a second one.
    const auto same = std::find_if(m_activeLinks.begin(), m_activeLinks.end(),
                                   [&](const ActiveLink &a) { return a.link == active.link; });
    if (same != m_activeLinks.end())
        *same = std::move(active);
    else
        m_activeLinks.push_back(std::move(active));
}

namespace {
// `text` with the first picture keyed `key` swapped for `replacement`, its
// other attributes kept; nothing when the text holds no such picture.
std::optional<AttributedString> withAttachmentReplaced(const AttributedString &text,
                                                       const QString &key,
                                                       const TextAttachment &replacement)
{
    // Walks the runs and stops at the first whose attachment has the key. That run is replaced by
    // one U+FFFC character, the attachment character, which keeps the run's attributes but carries
    // the new attachment.
    for (qsizetype run = 0; run < text.runCount(); ++run) {
        const QVariant value = text.runAttributes(run).value(NSAttachmentAttributeName);
        if (!value.canConvert<TextAttachment>() ||
            value.value<TextAttachment>().linkBackItemKey() != key)
            continue;
        AttributedString changed = text;
        AttributedString piece(QString(QChar(0xFFFC)), text.runAttributes(run));
        piece.addAttribute(NSAttachmentAttributeName, QVariant::fromValue(replacement), {0, 1});
        changed.replaceCharactersInRange(text.runRange(run), piece);
        return changed;
    }
    return std::nullopt;
}
} // namespace

bool TWDocument::replaceLinkBackAttachments(LinkBack *link, const QString &attachmentKey)
{
    LinkBackPasteboard &pasteboard = link->pasteboard();
    // PDF is preferred. TIFF is used only when the pasteboard holds no PDF data.
    const bool pdf = !pasteboard.data(LinkBackPDFType).isEmpty();
    const QByteArray picture = pasteboard.data(pdf ? LinkBackPDFType : LinkBackTIFFType);
    // Without the data and a picture the attachments stay as they are.
    if (!pasteboard.hasType(LinkBackPboardType) || picture.isEmpty())
        return true;
    TextAttachment::FileWrapper wrapper = TextAttachment::FileWrapper::regularFile(picture);
    // The name comes from the pasteboard's change count, so each send gets a new file name. For
    // example, count 26 gives "_0000001a.pdf".
    wrapper.preferredFilename = linkBackPictureName(
        pasteboard.changeCount(), pdf ? QStringLiteral("pdf") : QStringLiteral("tiff"));
    wrapper.filename = wrapper.preferredFilename;
    const TextAttachment replacement = TextAttachment::linkBackAttachment(
        wrapper, pasteboard.propertyList(LinkBackPboardType), link->itemKey());
    // The new attachment's key replaces the old one on the link and in its entries, so the next
    // send looks for the new key.
    link->setRepresentedObject(replacement.linkBackItemKey());
    for (auto &active : m_activeLinks)
        if (active.link.get() == link)
            active.attachmentKey = replacement.linkBackItemKey();

    // A label being typed into holds its last keystrokes back; they go to
    // the model first, as a step of their own, so that neither is lost.
    bringPendingTypingIn();
    TWGraphicView *canvas = graphicView();

    bool found = false;
    // Every map is searched, not just the current one, as is every branch's label and every
    // attached text.
    for (const std::shared_ptr<TWMap> &map : m_mapsDocument->maps()) {
        for (const std::shared_ptr<TWMapBranch> &branch : map->allBranches()) {
            if (const std::shared_ptr<TWTextArea> &label = branch->enclosedTextArea()) {
                if (std::optional<AttributedString> changed =
                        withAttachmentReplaced(label->text(), attachmentKey, replacement)) {
                    // Once the label text changes, the branch is resized to its natural size.
                    label->setText(*changed);
                    // The new picture may be of another size.
                    branch->makeNaturalSizeHonoringTextWidth(true, true);
                    // The open editor shows it; what is typed next keeps it.
                    if (canvas && canvas->editingTextArea() == label.get())
                        NotificationCenter::defaultCenter().post(
                            TWTextArea::UpdateTextEditorTextNotification,
                            label->notificationObject());
                    found = true;
                }
            }
            for (const std::shared_ptr<TWAttachedText> &attached : branch->attachedTextArray()) {
                // An attached text with no string is skipped.
                const std::shared_ptr<const AttributedString> text = attached->text();
                if (!text)
                    continue;
                if (std::optional<AttributedString> changed =
                        withAttachmentReplaced(*text, attachmentKey, replacement)) {
                    attached->publicSetText(std::make_shared<AttributedString>(*changed));
                    found = true;
                }
            }
        }
    }
    // The undo action is named only when something was replaced.
    if (found)
        UndoManager::setActionName(m_undoManager.get(),
                                   TWLocalizedString(StringTable::DadoZiz, "Text Editing"));
    // False means no label or note held the key. The caller then tells the user once.
    return found;
}

void TWDocument::linkBackDidClose(LinkBack *link)
{
    // Only the entry for this link is dropped. Nothing in the maps changes.
    std::erase_if(m_activeLinks, [link](const ActiveLink &a) { return a.link.get() == link; });
}

void TWDocument::linkBackServerDidSendEdit(LinkBack *link)
{
    // The picture goes in once the maps being written are written.
    if (TWSaveProgress::isRunning()) {
        // A link this document doesn't hold is ignored even during a save. A held one is retried
        // after the save, through a weak reference, and is skipped if the link is gone by then.
        const auto held = std::find_if(m_activeLinks.begin(), m_activeLinks.end(),
                                       [link](const ActiveLink &a) { return a.link.get() == link; });
        if (held == m_activeLinks.end())
            return;
        TWSaveProgress::whenNoSaveRuns(this, [this, weak = std::weak_ptr<LinkBack>(held->link)] {
            if (const std::shared_ptr<LinkBack> link = weak.lock())
                linkBackServerDidSendEdit(link.get());
        });
        return;
    }
    const auto active = std::find_if(m_activeLinks.begin(), m_activeLinks.end(),
                                     [link](const ActiveLink &a) { return a.link.get() == link; });
    // Sends for unknown links, or arriving without a maps document, are dropped.
    if (active == m_activeLinks.end() || !m_mapsDocument)
        return;
    // The other program may send again and again (on each of its saves):
    // the user hears of a lost edit once, not at every send.
    const auto tellLost = [&](const char *where) {
        // exchange returns the old flag, so only the first loss speaks. A later successful send
        // clears the flag, and a loss after that is told again.
        if (std::exchange(active->toldItemGone, true))
            return;
        ask(TWLocalizedString(StringTable::DadoZiz, "The edited picture could not be put back."),
            TWLocalizedString(StringTable::DadoZiz, where).arg(displayName()),
            {TWLocalizedString(StringTable::General, "OK")});
    };
    // An entry with an attachment key belongs to text. One without a key belongs to a graphic.
    if (!active->attachmentKey.isEmpty()) {
        const bool found = replaceLinkBackAttachments(link, active->attachmentKey);
        if (!found)
            tellLost("The label or note that held it is no longer in “%1”. Copy the picture "
                     "from the program it was edited in to keep the edit.");
        else
            active->toldItemGone = false;
        return;
    }
    const std::shared_ptr<TWGraphic> graphic = active->graphic.lock();
    // A picture whose branch was deleted still takes the edit, which an undo
    // of the deletion may bring back; the user hears that it is not shown.
    const TWMapBranch *owner = graphic ? graphic->branch() : nullptr;
    // The graphic's branch is looked for in every branch of every map.
    const bool inMap = owner && std::ranges::any_of(m_mapsDocument->maps(), [owner](const auto &m) {
        return std::ranges::any_of(m->allBranches(),
                                   [owner](const auto &b) { return b.get() == owner; });
    });
    // A graphic that has no branch at all is not reported as lost.
    if (!graphic || (owner && !inMap))
        tellLost("The picture is no longer in “%1”. Copy it from the program it was edited in "
                 "to keep the edit.");
    else
        active->toldItemGone = false;
    // A graphic that no longer exists takes nothing.
    if (!graphic)
        return;
    LinkBackPasteboard &pasteboard = link->pasteboard();
    const bool pdf = !pasteboard.data(LinkBackPDFType).isEmpty();
    const QByteArray picture = pasteboard.data(pdf ? LinkBackPDFType : LinkBackTIFFType);
    // The picture is stored only if it is non-empty and Image can read it. Even when it isn't, the
    // link data and item key below are still updated.
    if (!picture.isEmpty() && Image::initWithData(picture)) {
        std::optional<QString> path = graphic->imageFilename();
        // An existing file name is reused. Otherwise a new one is made under Images/ with a UUID
        // and the picture's type, for example "Images/<uuid>.pdf".
        if (!path) {
            path = QStringLiteral("Images/%1.%2")
                       .arg(QUuid::createUuid().toString(QUuid::WithoutBraces),
                            pdf ? QStringLiteral("pdf") : QStringLiteral("tiff"));
        }
        // The bytes are stored under the path before the graphic is pointed at it.
        m_mapsDocument->setObjectInCachedData(picture, *path);
        // A new name drops the picture the graphic drew from, then it reads
        // the new data.
        graphic->setImageFilename(std::nullopt);
        graphic->setImageFilename(path);
    }
    // The link data is replaced only when the pasteboard carries the property list. The item key
    // is always updated.
    if (pasteboard.hasType(LinkBackPboardType))
        graphic->setLinkBackData(pasteboard.propertyList(LinkBackPboardType));
    graphic->setLinkBackItemKey(link->itemKey());
}
