/*
 * A QTextEdit that holds links and LinkBack attachments. It copies its selection as plain text,
 * HTML and attributed-string XML, and pastes the first of XML, RTF, HTML or plain text that yields
 * text. It draws links as extra selections and shows a pointing cursor and tooltip over them. Its
 * context menu offers link and LinkBack items. Link edits all pass through changeText, which
 * rebuilds an AttributedString from the document, lets TWHyperlinkableText change it and writes it
 * back. Points are turned into character indices by characterIndexAt, which feeds linkAt,
 * tooltips, the cursor and double-clicks. Undo and redo go to m_history when it is set.
 */
#include "interface/TWHyperlinkableTextView.h"

#include "interface/AttributedStringExtensions.h"
#include "interface/GraphemeBackspace.h"
#include "interface/TWURLGetter.h"
#include "support/AttributedStringDocument.h"
#include "support/LinkBackData.h"
#include "support/OrphanAttachments.h"
#include "support/RichTextFormat.h"
#include "support/TextAttachment.h"
#include "support/XMLElement.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QToolTip>
#include <algorithm>

namespace ASD = AttributedStringDocument;

// Pasting reads this format only when rich text is accepted and the parsed root element is named
// NSAttributedString.
const QString TWHyperlinkableTextView::AttributedStringPboardType =
    QStringLiteral("application/x-thinkweb-attributed-string");

namespace {
const QString RTFType = QStringLiteral("text/rtf");
} // namespace

TWHyperlinkableTextView::TWHyperlinkableTextView(QWidget *parent) : QTextEdit(parent)
{
    // The pointer changes over links without a button held.
    viewport()->setMouseTracking(true);
    // Link highlights are recomputed after every change to the text.
    connect(this, &QTextEdit::textChanged, this, &TWHyperlinkableTextView::showLinksAsLinks);
    GraphemeBackspace::install(this);
}

// With no selection the base class decides. HTML is added only for rich text, and the XML format
// is added only when freshXMLElement gives an element.
QMimeData *TWHyperlinkableTextView::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return QTextEdit::createMimeDataFromSelection();
    auto *data = new QMimeData;
    const QTextDocumentFragment fragment(cursor);
    data->setText(fragment.toPlainText());
    if (acceptRichText())
        data->setHtml(fragment.toHtml());
    const AttributedString selected =
        ASD::attributedString(*document(), cursor.selectionStart(), cursor.selectionEnd());
    if (const XMLElement element = selected.freshXMLElement())
        data->setData(AttributedStringPboardType, element.xmlString());
    return data;
}

bool TWHyperlinkableTextView::canInsertFromMimeData(const QMimeData *source) const
{
    // The rich formats count only when rich text is accepted, and a null source is refused.
    return source && ((acceptRichText() && (source->hasFormat(AttributedStringPboardType) ||
                                            source->hasFormat(RTFType))) ||
                      QTextEdit::canInsertFromMimeData(source));
}

void TWHyperlinkableTextView::insertFromMimeData(const QMimeData *source)
{
    // The formats are tried in order (XML, RTF, HTML, plain text), each only when the ones before
    // produced no text.
    if (!source || isReadOnly())
        return;
    std::optional<AttributedString> text;
    if (acceptRichText() && source->hasFormat(AttributedStringPboardType)) {
        const XMLElement element = XMLElement::parse(source->data(AttributedStringPboardType));
        if (element.name() == QLatin1String("NSAttributedString"))
            text = AttributedString::objectWithXMLElement(element);
    }
    if (!text && acceptRichText() && source->hasFormat(RTFType)) {
        text = RichTextFormat::attributedStringFromRTF(source->data(RTFType));
        if (text)
            text->removeAttribute(NSParagraphStyleAttributeName, {0, text->length()});
    }
    if (!text && acceptRichText() && source->hasHtml())
        text = ASD::attributedStringFromHTML(source->html(), currentCharFormat().font());
    if (!text && source->hasText()) {
        // Typed as the caret types, but neither into a link nor as a picture.
        TextAttributes typing = ASD::attributes(currentCharFormat());
        // Without this, text pasted at the end of a link would join the link, and text pasted
        // after a picture would carry its attachment keys.
        for (const QString &key :
             {NSLinkAttributeName, NSAttachmentAttributeName, ASD::AttachmentImageNameAttributeName})
            typing.remove(key);
        text = AttributedString(source->text(), typing);
    }
    if (!text) {
        // No format gave text, so the base class handles the source.
        QTextEdit::insertFromMimeData(source);
        return;
    }
    // Plain text copied from rich text keeps the places of its pictures.
    QTextCursor cursor = textCursor();
    ASD::insert(cursor, withoutOrphanAttachments(*text));
    // Hands the cursor back so the view's caret is wherever ASD::insert left it.
    setTextCursor(cursor);
    ensureCursorVisible();
}

// Walks every fragment of every block, and each anchor with a non-empty href becomes a selection.
QList<QTextEdit::ExtraSelection> TWHyperlinkableTextView::linkSelections() const
{
    // Drawn as a map draws links in labels; the text itself keeps its colours.
    QTextCharFormat look;
    look.setForeground(QColor(0, 0, 255));
    look.setFontUnderline(true);
    look.setUnderlineColor(QColor(0, 0, 255));
    QList<ExtraSelection> links;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isAnchor() ||
                fragment.charFormat().anchorHref().isEmpty())
                continue;
            const int end = fragment.position() + fragment.length();
            // A fragment that starts where the last selection ends extends it, whatever its href.
            // For example, link fragments at 10–14 and 14–20 with different styles draw as one
            // selection from 10 to 20.
            if (!links.isEmpty() && links.last().cursor.selectionEnd() == fragment.position()) {
                links.last().cursor.setPosition(end, QTextCursor::KeepAnchor);
                continue;
            }
            QTextCursor cursor(document());
            cursor.setPosition(fragment.position());
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            links.append({cursor, look});
        }
    }
    return links;
}

void TWHyperlinkableTextView::showLinksAsLinks()
{
    // An empty list is still set when old selections exist, so removing the last link clears its
    // drawing.
    QList<ExtraSelection> links = linkSelections();
    // Text without links, as most is, asks for no repaint.
    if (!links.isEmpty() || !extraSelections().isEmpty())
        setExtraSelections(links);
}

QPointF TWHyperlinkableTextView::documentPoint(const QPoint &viewportPoint) const
{
    // Adds the scroll offsets. For example, viewport point (10, 5) with the vertical bar at 200
    // becomes document point (10, 205).
    return QPointF(viewportPoint) +
           QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

std::optional<qsizetype> TWHyperlinkableTextView::characterIndexAt(const QPoint &viewportPoint) const
{
    if (!viewport()->rect().contains(viewportPoint))
        return std::nullopt;
    const int position =
        document()->documentLayout()->hitTest(documentPoint(viewportPoint), Qt::ExactHit);
    // The last position is the document's closing paragraph separator, so "abc" (characterCount 4)
    // yields indices 0 to 2 only.
    if (position < 0 || position >= document()->characterCount() - 1)
        return std::nullopt;
    return position;
}

std::optional<QUrl> TWHyperlinkableTextView::linkAt(const QPoint &viewportPoint,
                                                    qsizetype *index) const
{
    const std::optional<qsizetype> character = characterIndexAt(viewportPoint);
    if (!character)
        return std::nullopt;
    // The whole document is converted on each call. `index` is written only when a link is found,
    // so callers keep their own default otherwise.
    const std::optional<QUrl> link =
        TWHyperlinkableText::linkAtIndex(ASD::attributedString(*document()), *character);
    if (link && index)
        *index = *character;
    return link;
}

QString TWHyperlinkableTextView::toolTipAt(const QPoint &viewportPoint) const
{
    const std::optional<QUrl> link = linkAt(viewportPoint);
    return link ? TWHyperlinkableText::toolTipForLink(*link) : QString();
}

QMenu *TWHyperlinkableTextView::createHyperlinkContextMenu(const QPoint &viewportPoint)
{
    // Falls back to an empty menu so the items below always have somewhere to go.
    QMenu *menu = createStandardContextMenu(viewportPoint);
    if (!menu)
        menu = new QMenu(this);
    // The standard items follow the view's own history, which is off when
    // another keeps its steps.
    if (!isUndoRedoEnabled()) {
        for (QAction *action : menu->actions()) {
            const bool redo = action->objectName() == QLatin1String("edit-redo");
            if (!redo && action->objectName() != QLatin1String("edit-undo"))
                continue;
            // Without a perform function the item is dropped instead of left pointing at a history
            // that is off.
            if (!m_history.perform) {
                menu->removeAction(action);
                continue;
            }
            // Removes the standard connection to the view's own undo or redo, so triggering runs
            // only m_history.perform.
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            // With no `can` function the item is always enabled.
            action->setEnabled(!m_history.can || m_history.can(redo));
            connect(action, &QAction::triggered, this, [this, redo] { m_history.perform(redo); });
        }
    }
    menu->addSeparator();
    qsizetype index = 0;
    const std::optional<QUrl> link = linkAt(viewportPoint, &index);
    const QTextCursor cursor = textCursor();
    const AttributedString::Range selected{cursor.selectionStart(),
                                           cursor.selectionEnd() - cursor.selectionStart()};
    using Item = TWHyperlinkableText::MenuItem;
    // The LinkBack item comes first, then the link items.
    if (m_linkBackEditor) {
        // The menu bar's command, here too: the notes pane has no menu bar.
        const auto [enabled, title] = linkBackEditItemState();
        QAction *edit = menu->addAction(title);
        edit->setObjectName(QStringLiteral("editLinkBackItems:"));
        edit->setEnabled(enabled);
        connect(edit, &QAction::triggered, this, [this] { editLinkBackItems(); });
        menu->addSeparator();
    }
    for (const Item &item :
         TWHyperlinkableText::menuItems(link ? std::optional(index) : std::nullopt, selected)) {
        QAction *action = menu->addAction(item.title);
        // Copied so that each lambda keeps its own item's tag.
        const qsizetype tag = item.tag;
        switch (item.action) {
        case Item::Action::Add:
            connect(action, &QAction::triggered, this, [this] { addHyperlinkToText(); });
            break;
        case Item::Action::Edit:
            connect(action, &QAction::triggered, this, [this, tag] { editHyperlinkInText(tag); });
            break;
        case Item::Action::Remove:
            connect(action, &QAction::triggered, this,
                    [this, tag] { removeHyperlinkFromText(tag); });
            break;
        }
    }
    return menu;
}

// If `change` declines, the document is left untouched and false is returned.
bool TWHyperlinkableTextView::changeText(const std::function<bool(AttributedString &)> &change)
{
    AttributedString text = ASD::attributedString(*document());
    if (!change(text))
        return false;
    const QTextCursor before = textCursor();
    const int anchor = before.anchor(), position = before.position();
    // Replaced through the document, so that the change reaches whoever
    // listens to typing.
    ASD::setDocumentText(*document(), text);
    QTextCursor cursor(document());
    // The new text length. The old anchor and position are clamped to it, so a selection of 5–40
    // over text that shrank to 30 characters becomes 5–30.
    const int end = document()->characterCount() - 1;
    cursor.setPosition(std::clamp(anchor, 0, end));
    cursor.setPosition(std::clamp(position, 0, end), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    viewport()->update();
    return true;
}

std::optional<QString> TWHyperlinkableTextView::askForURL(const QString &address)
{
    // A getter handed in replaces the shared one. m_askingForURL and the refocus apply only to the
    // shared getter.
    if (m_urlGetter)
        return m_urlGetter(address);
    m_askingForURL = true;
    const std::optional<QString> answer = TWURLGetter::sharedURLGetter().runWithURL(address);
    m_askingForURL = false;
    // Keyboard focus comes back to the view after the shared dialog.
    setFocus();
    return answer;
}

bool TWHyperlinkableTextView::addHyperlinkToText()
{
    const QTextCursor cursor = textCursor();
    // Taken before changeText, which runs the lambda at once, so capturing by reference is enough.
    const AttributedString::Range selected{cursor.selectionStart(),
                                           cursor.selectionEnd() - cursor.selectionStart()};
    return changeText([&](AttributedString &text) {
        return TWHyperlinkableText::addHyperlinkToText(
            text, selected, [this](const QString &address) { return askForURL(address); });
    });
}

bool TWHyperlinkableTextView::editHyperlinkInText(qsizetype index)
{
    return changeText([&](AttributedString &text) {
        return TWHyperlinkableText::editHyperlinkInText(
            text, index, [this](const QString &address) { return askForURL(address); });
    });
}

bool TWHyperlinkableTextView::removeHyperlinkFromText(qsizetype index)
{
    // Needs no prompt, so only the index is captured.
    return changeText([index](AttributedString &text) {
        return TWHyperlinkableText::removeHyperlinkFromText(text, index);
    });
}

bool TWHyperlinkableTextView::clickedOnLink(const QUrl &link, Qt::KeyboardModifiers modifiers)
{
    // Only a follower handed in checks what the link opens: without one the
    // click edits the text like any other.
    if (!TWHyperlinkableText::clickFollowsLink(modifiers) || !m_followLink)
        return false;
    m_followLink(link);
    return true;
}

bool TWHyperlinkableTextView::followLinkForPress(QMouseEvent *event)
{
    // Only a left press can follow a link.
    if (event->button() != Qt::LeftButton)
        return false;
    const std::optional<QUrl> link = linkAt(event->position().toPoint());
    if (!link || !clickedOnLink(*link, event->modifiers()))
        return false;
    // Accepted and reported, so mousePressEvent skips the editor and the caret does not move.
    event->accept();
    return true;
}

namespace {
// The LinkBack attachment shown by the character at `index`, if it is one.
std::optional<TextAttachment> linkBackAttachmentAt(const AttributedString &text, qsizetype index)
{
    // Only the object replacement character can carry an attachment, and the index must lie inside
    // the text.
    if (index < 0 || index >= text.length() || text.string().at(index) != QChar(0xFFFC))
        return std::nullopt;
    const QVariant value = text.attributesAtIndex(index).value(NSAttachmentAttributeName);
    if (!value.canConvert<TextAttachment>())
        return std::nullopt;
    TextAttachment attachment = value.value<TextAttachment>();
    // Other pictures are ignored.
    if (!attachment.isLinkBackAttachment())
        return std::nullopt;
    return attachment;
}
} // namespace

QList<TextAttachment> TWHyperlinkableTextView::selectedLinkBackTextAttachments() const
{
    const AttributedString text = ASD::attributedString(*document());
    const QTextCursor cursor = textCursor();
    const qsizetype start = cursor.selectionStart();
    // The character after the caret stands for an empty selection.
    const qsizetype end = std::max<qsizetype>(cursor.selectionEnd(), start + 1);
    QList<TextAttachment> found;
    QStringList keys;
    for (qsizetype i = start; i < end && i < text.length(); ++i) {
        const std::optional<TextAttachment> attachment = linkBackAttachmentAt(text, i);
        // An item shown more than once is kept once, at its first place.
        if (!attachment || keys.contains(attachment->linkBackItemKey()))
            continue;
        keys << attachment->linkBackItemKey();
        found << *attachment;
    }
    return found;
}

bool TWHyperlinkableTextView::editLinkBackInTextAttachment(const TextAttachment &attachment)
{
    // Needs an editor and a non-empty LinkBack data map.
    if (!m_linkBackEditor || !attachment.isLinkBackAttachment() ||
        attachment.linkBackData().toMap().isEmpty())
        return false;
    return m_linkBackEditor(attachment);
}

void TWHyperlinkableTextView::editLinkBackItems()
{
    const QList<TextAttachment> items = selectedLinkBackTextAttachments();
    // Edits from last to first in text order.
    for (auto it = items.crbegin(); it != items.crend(); ++it)
        editLinkBackInTextAttachment(*it);
}

std::pair<bool, QString> TWHyperlinkableTextView::linkBackEditItemState() const
{
    const QList<TextAttachment> items = selectedLinkBackTextAttachments();
    // No items gives a disabled item with the "none" title. Otherwise the item is enabled only
    // when an editor is set.
    if (items.isEmpty())
        return {false, LinkBackEditNoneMenuTitle()};
    if (items.size() > 1)
        return {bool(m_linkBackEditor), LinkBackEditMultipleMenuTitle()};
    return {bool(m_linkBackEditor),
            LinkBackData::linkBackEditMenuTitle(items.first().linkBackData().toMap())};
}

bool TWHyperlinkableTextView::editLinkBackForDoubleClick(QMouseEvent *event)
{
    // Only a left double-click with an editor set is taken. Any other falls through to the
    // editor's word selection.
    if (event->button() != Qt::LeftButton || !m_linkBackEditor)
        return false;
    const std::optional<qsizetype> index = characterIndexAt(event->position().toPoint());
    const std::optional<TextAttachment> attachment =
        index ? linkBackAttachmentAt(ASD::attributedString(*document()), *index) : std::nullopt;
    // When the editor declines, the double-click goes to QTextEdit.
    if (!attachment || !editLinkBackInTextAttachment(*attachment))
        return false;
    event->accept();
    return true;
}

void TWHyperlinkableTextView::updateLinkCursor(const QPoint &viewportPoint)
{
    // Sets the cursor on the viewport, where the editor sets its own.
    if (linkAt(viewportPoint))
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->setCursor(Qt::IBeamCursor);
}

void TWHyperlinkableTextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createHyperlinkContextMenu(event->pos());
    // The menu deletes itself on close, so a new one each time does not pile up.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

void TWHyperlinkableTextView::mousePressEvent(QMouseEvent *event)
{
    if (!followLinkForPress(event))
        QTextEdit::mousePressEvent(event);
}

void TWHyperlinkableTextView::mouseMoveEvent(QMouseEvent *event)
{
    QTextEdit::mouseMoveEvent(event);
    // After the editor, which sets its own cursor on every move.
    updateLinkCursor(event->position().toPoint());
}

void TWHyperlinkableTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (!editLinkBackForDoubleClick(event))
        QTextEdit::mouseDoubleClickEvent(event);
}

bool TWHyperlinkableTextView::event(QEvent *event)
{
    // Runs only when history() gives a value. Otherwise the text's own undo handles the keys.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        history()) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool undo = key->matches(QKeySequence::Undo);
        const bool redo = key->matches(QKeySequence::Redo);
        if (undo || redo) {
            // Claimed from the window's shortcuts, as the text's own undo would be.
            event->accept();
            // The keystroke arrives as both ShortcutOverride and KeyPress, but perform runs only
            // for the KeyPress, so one press does one step. Returning true for both keeps
            // QTextEdit's own undo from seeing them.
            if (event->type() == QEvent::KeyPress && (!m_history.can || m_history.can(redo)))
                m_history.perform(redo);
            return true;
        }
    }
    return QTextEdit::event(event);
}

bool TWHyperlinkableTextView::changeFontSizeBy(float delta)
{
    QTextCursor cursor = textCursor();
    // With no selection nothing changes, and this still counts as success.
    if (!cursor.hasSelection())
        return true;
    const int start = cursor.selectionStart(), end = cursor.selectionEnd();
    const AttributedString selected = ASD::attributedString(*document(), start, end);
    const double smallest = AttributedStringExtensions::minimumFontSize(selected);
    // Refuses a step that would bring any size below 1. For example, a smallest size of 3 with
    // delta -2.5 gives 0.5, so false. A negative smallest skips the check.
    if (smallest >= 0 && smallest + delta < 1.0)
        return false;
    // One change for whoever listens to typing, the same range selected after.
    cursor.beginEditBlock();
    ASD::insert(cursor, AttributedStringExtensions::attributedStringWithFontSizeIncreasedBy(
                            selected, delta));
    cursor.endEditBlock();
    cursor.setPosition(start);
    // Reselects start–end, the same span the resized text replaced.
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    return true;
}

bool TWHyperlinkableTextView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = toolTipAt(help->pos());
        // With no link under the point, any tooltip already shown is hidden. The event is consumed
        // either way.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QTextEdit::viewportEvent(event);
}
