/*
 * Implements the text editor that floats over the canvas while a map label is edited. It is a
 * QTextEdit laid out in points on a 72-dpi device, then painted and hit-tested at the canvas's
 * scale, with a QSyntaxHighlighter underlining misspellings. Text put in by code goes in under
 * m_loading, so textChanged reaches announceIfChanged only for edits, and textDidChange fires only
 * when the attributed string differs from the last one announced. Menu and panel actions arrive as
 * selector strings through respondsToAction, validateAction and performAction. Undo, redo, label
 * alignment and spell checks are passed to the canvas or its document's undo manager. Keys that
 * shape the map (Home, Escape, Tab, Shift-Tab, Return in rapid entry) end editing through a
 * notification and then act on the branch's map.
 */
#include "canvas/SpellableTextView.h"

#include "canvas/TWCanvasHost.h"
#include "canvas/TWFindController.h"
#include "canvas/TWGraphicView.h"
#include "graphics/TWTextArea.h"
#include "interface/AttributedStringExtensions.h"
#include "interface/ColorChoice.h"
#include "interface/ViewExtensions.h"
#include "model/TWLinkServices.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/Random.h"
#include "platform/SpellChecker.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "support/AttributedStringDocument.h"
#include "support/Color.h"
#include "support/Font.h"
#include "support/RichTextFormat.h"
#include "support/TWPreferences.h"
#include "support/TextAttachment.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QColorDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextFrame>
#include <cmath>
#include <utility>

namespace ASD = AttributedStringDocument;

namespace {

// Weak pointer: it becomes null by itself once the focused editor is destroyed. It is set on focus
// in and not cleared on focus out, so it names the last editor that took focus.
QPointer<SpellableTextView> g_currentFirstResponder;

// Name of both the resource picture and the image-name attribute that tells a marker attachment
// from other attachments; isMarker matches on it.
const QString kMarkerImage = QStringLiteral("zapMarker");

// Lays the text out in points, as the map draws it.
QPaintDevice *pointDevice()
{
    // Built once, on the first call. 72 / 0.0254 = 2834.6, rounded to 2835 dots per meter, which
    // is 72 dots per inch. One layout pixel is then one point, so point-sized fonts lay out at the
    // size the map draws them.
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = qRound(72.0 / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &device;
}

// The marker picture as a file: TIFF where the image plugins can write it.
QByteArray markerFileContents()
{
    // Encoded once and shared by every marker. If the TIFF writer fails, the bytes are cleared and
    // the buffer rewound before PNG is written, so the result never holds a partial TIFF followed
    // by PNG.
    static const QByteArray contents = [] {
        const QImage image(QStringLiteral(":/images/%1.png").arg(kMarkerImage));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!QImageWriter(&buffer, "tiff").write(image)) {
            bytes.clear();
            buffer.seek(0);
            image.save(&buffer, "PNG");
        }
        return bytes;
    }();
    return contents;
}

// Audible refusal through the current Alerts, used when a font size step makes no change.
void beep()
{
    Alerts::current().beep();
}

// Range over the whole string; e.g. a 5-character string gives {0, 5}.
AttributedString::Range wholeOf(const AttributedString &text)
{
    return {0, text.length()};
}

} // namespace

// --- the marker ---

namespace TWDirivOzazTextAttachment {

// Builds a one-character string: U+FFFC, the Unicode object replacement character. It carries the
// current typing attributes plus a file attachment holding the marker picture and the marker's
// image name. Each marker's file gets its own random preferred name.
AttributedString marker(const TextAttributes &typingAttributes)
{
    TextAttachment::FileWrapper wrapper =
        TextAttachment::FileWrapper::regularFile(markerFileContents());
    wrapper.preferredFilename = QStringLiteral("%1.tiff").arg(Random::next());
    TextAttributes attributes = typingAttributes;
    attributes.insert(NSAttachmentAttributeName, QVariant::fromValue(TextAttachment(wrapper)));
    attributes.insert(ASD::AttachmentImageNameAttributeName, kMarkerImage);
    return AttributedString(QString(QChar(0xFFFC)), attributes);
}

// Both keys are required: the attachment alone could be any picture, and the name ties it to the
// marker image.
bool isMarker(const TextAttributes &attributes)
{
    return attributes.contains(NSAttachmentAttributeName) &&
           ASD::isNamedImageAttachment(attributes, kMarkerImage);
}

// Bounds come first, so -1 or an index past the end returns false without reading the string. The
// character must then be U+FFFC, and its attributes must mark it as the marker.
bool isMarkerAt(const AttributedString &text, qsizetype index)
{
    return index >= 0 && index < text.length() && text.string().at(index) == QChar(0xFFFC) &&
           isMarker(text.attributesAtIndex(index));
}

} // namespace TWDirivOzazTextAttachment

// --- spelling ---

SpellingHighlighter::SpellingHighlighter(QTextDocument *document) : QSyntaxHighlighter(document) {}

// Skips rehighlight when nothing changes, since rehighlight reruns highlightBlock over every block
// of the document.
void SpellingHighlighter::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    rehighlight();
}

// Called by QSyntaxHighlighter for each block. When disabled it sets no format, so the rehighlight
// from setEnabled clears earlier underlines. It uses m_checker if set, else the shared checker,
// and underlines each misspelled range in red with the spell-check style.
void SpellingHighlighter::highlightBlock(const QString &text)
{
    if (!m_enabled)
        return;
    const SpellChecker &checker = m_checker ? *m_checker : SpellChecker::shared();
    QTextCharFormat underline;
    underline.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    underline.setUnderlineColor(Qt::red);
    for (const SpellChecker::Range &r : checker.misspelledRanges(text, m_tag))
        setFormat(int(r.location), int(r.length), underline);
}

// --- the view ---

SpellableTextView::SpellableTextView(TWGraphicView *canvas, QWidget *parent)
    : TWHyperlinkableTextView(parent), m_canvas(canvas)
{
    // QTextEdit's own undo is turned off. The history callbacks below send Undo and Redo to the
    // canvas document's undo manager, so typing builds no separate undo stack.
    setLinkFollower(&TWLinkServices::followURL);
    setUndoRedoEnabled(false);
    // Its keys' and its context menu's Undo and Redo are the Edit menu's:
    // what is typed is committed, then the document's step goes.
    const auto selector = [](bool redo) {
        return redo ? QStringLiteral("redo:") : QStringLiteral("undo:");
    };
    // The three callbacks give the enabled state, the action and the title for the text edit's own
    // Undo and Redo, all through the same selectors as the Edit menu.
    setHistory({[this, selector](bool redo) { return validateAction(selector(redo)); },
                [this, selector](bool redo) { performAction(selector(redo), QVariant()); },
                [this](bool redo) { return stepName(redo); }});
    // The edit ends as the canvas ends it: the text kept, the editor gone.
    setEditEnder([this] {
        // With no canvas, ending does nothing here.
        if (m_canvas)
            m_canvas->endEditingTextArea();
    });
    // Pasted text takes the label's attributes (rich paste is the clipboard's).
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wrapping is at a fixed width in layout units; setFrame sets that width from the container or
    // from the frame.
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // Lays out in points (see pointDevice). The document margin is zeroed so the text starts at
    // the frame's origin; horizontal padding comes from setLineFragmentPadding instead.
    document()->documentLayout()->setPaintDevice(pointDevice());
    document()->setDocumentMargin(0);
    setLineFragmentPadding(TWTextArea::DefaultLineFragmentPadding);
    // Made on the empty document, so that it follows every change at once.
    m_spelling = new SpellingHighlighter(document());
    // Text set by code runs under m_loading, so only edits reach announceIfChanged here.
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!m_loading)
            announceIfChanged();
    });
    // Embedded pictures go back to their source through the canvas's document.
    setLinkBackEditor([this](const TextAttachment &attachment) {
        TWCanvasHost *host = m_canvas ? m_canvas->document() : nullptr;
        return host && host->editLinkBackInTextAttachment(attachment);
    });
    // Each cursor move shows the caret at once and restarts its blink.
    connect(this, &QTextEdit::cursorPositionChanged, this, &SpellableTextView::restartCaret);
    // Toggles the caret's visibility; paintEvent draws the caret only while focused and visible.
    connect(&m_caretTimer, &QTimer::timeout, this, [this] {
        m_caretVisible = !m_caretVisible;
        viewport()->update();
    });
    hide();
}

SpellableTextView::~SpellableTextView() = default;

// Null once that editor has been destroyed, since the pointer is weak.
SpellableTextView *SpellableTextView::currentFirstResponderSPTV()
{
    return g_currentFirstResponder.data();
}

// --- text ---

void SpellableTextView::announceIfChanged()
{
    // Compares whole attributed strings, so a change of attributes alone also counts. A
    // textChanged that leaves the content equal emits nothing.
    AttributedString now = attributedString();
    if (now == m_announced)
        return;
    m_announced = std::move(now);
    emit textDidChange();
}

AttributedString SpellableTextView::attributedString() const
{
    return ASD::attributedString(*document());
}

// Loading under m_loading keeps textChanged from announcing, so no textDidChange is sent for the
// load itself. m_announced is reset to the loaded text, so the next announce fires only on a
// change from it.
void SpellableTextView::setAttributedString(const AttributedString &text)
{
    m_loading = true;
    ASD::setDocumentText(*document(), text);
    m_loading = false;
    m_announced = attributedString();
    viewport()->update();
}

// Loading the document resets the current character format, so the typing attributes are saved
// first. They are restored last, after the cursor has moved, since moving the cursor takes the
// format of the text at it.
void SpellableTextView::replaceText(const AttributedString &text, AttributedString::Range selection)
{
    const TextAttributes typing = typingAttributes();
    setAttributedString(text);
    setSelectedRange(selection);
    setTypingAttributes(typing);
}

TextAttributes SpellableTextView::typingAttributes() const
{
    return ASD::attributes(currentCharFormat());
}

void SpellableTextView::setTypingAttributes(const TextAttributes &attributes)
{
    // Restores the previous flag rather than clearing it, so a call made during a load leaves the
    // load flag set; a format-only change never announces.
    const bool loading = m_loading;
    m_loading = true;
    setCurrentCharFormat(ASD::charFormat(attributes));
    m_loading = loading;
}

AttributedString::Range SpellableTextView::selectedRange() const
{
    const QTextCursor cursor = textCursor();
    // Location is the lower end whatever the drag direction; e.g. anchor 7 and position 3 give {3,
    // 4}.
    return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
}

void SpellableTextView::setSelectedRange(AttributedString::Range range)
{
    // characterCount includes the final paragraph separator, so end is the last valid position;
    // e.g. "abc" has count 4 and end 3. Both ends are clamped, so {2, 10} on "abc" selects 2 to 3,
    // anchored at the location.
    const int end = document()->characterCount() - 1;
    QTextCursor cursor(document());
    cursor.setPosition(std::clamp(int(range.location), 0, end));
    cursor.setPosition(std::clamp(int(range.end()), 0, end), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

// --- geometry ---

void SpellableTextView::setScale(qreal scale)
{
    // Zero, negative, infinite or NaN scales fall back to 1, since painting and mouse mapping
    // divide by the scale.
    m_scale = scale > 0 && std::isfinite(scale) ? scale : 1.0;
    viewport()->update();
}

void SpellableTextView::setContainerWidth(float width)
{
    m_containerWidth = width;
    // Reruns setFrame on the current frame, so the new width changes wrapping and size at once.
    setFrame(m_frame);
}

void SpellableTextView::setLineFragmentPadding(float padding)
{
    // Applied as the root frame's left and right margins, and kept for setFrame's natural width.
    m_padding = padding;
    QTextFrameFormat format = document()->rootFrame()->frameFormat();
    format.setLeftMargin(padding);
    format.setRightMargin(padding);
    format.setTopMargin(0);
    format.setBottomMargin(0);
    document()->rootFrame()->setFrameFormat(format);
}

float SpellableTextView::usedHeight() const
{
    // Height of the laid-out text in points at the current wrap width.
    return float(document()->documentLayout()->documentSize().height());
}

void SpellableTextView::setFrame(Rect frame)
{
    // Order matters for a resizable editor. Text is first wrapped at the container width, so
    // idealWidth measures lines not narrowed by an earlier, smaller width. The width is then the
    // larger of frame and natural width, capped by the larger of container and frame width, and
    // the text is rewrapped there. E.g. frame 50, natural 120, container 200 gives 120; natural
    // 300 gives 200.
    auto wrapAt = [this](float width) {
        // Rounded up and kept between 1 and 1e7, so a zero, negative or huge width still gives a
        // usable integer.
        setLineWrapColumnOrWidth(int(std::ceil(std::clamp(width, 1.0f, 1e7f))));
    };
    float width = frame.width();
    if (m_horizontallyResizable) {
        // A resizable editor grows to its text (pictures included) up to the
        // container, and wraps at its own width.
        wrapAt(m_containerWidth);
        const float natural = float(document()->idealWidth()) + m_padding + 1.0f;
        width = std::min(std::max(width, natural), std::max(m_containerWidth, frame.width()));
    }
    wrapAt(m_horizontallyResizable ? width : m_containerWidth);
    // It grows downward to show every line.
    const float height = std::max(frame.height(), usedHeight());
    // m_frame is in map coordinates; the widget takes the canvas's viewport rectangle for it,
    // widened to whole pixels.
    m_frame = Rect(frame.x(), frame.y(), width, height);
    if (m_canvas)
        setGeometry(m_canvas->viewportRectFromMap(m_frame).toAlignedRect());
    viewport()->update();
}

void SpellableTextView::setBackgroundColor(const QColor &color)
{
    // Filled over the whole viewport behind the text in paintEvent.
    m_background = color;
    viewport()->update();
}

// --- spelling ---

void SpellableTextView::setContinuousSpellCheckingEnabled(bool enabled)
{
    m_spelling->setEnabled(enabled);
}

// --- commands ---

void SpellableTextView::replaceSelection(const AttributedString &text, bool reselect)
{
    // The range is taken before inserting, since insertion moves the cursor. With reselect, the
    // inserted text is selected from the old start; e.g. replacing {4, 2} with 5 characters
    // selects {4, 5}. Otherwise the caret stays after the insertion. The insert runs under
    // m_loading, so announcing is left to the caller.
    const AttributedString::Range range = selectedRange();
    QTextCursor cursor = textCursor();
    m_loading = true;
    ASD::insert(cursor, text);
    m_loading = false;
    if (reselect)
        setSelectedRange({range.location, text.length()});
    else
        setTextCursor(cursor);
}

void SpellableTextView::increaseFontSize()
{
    // Beeps when changeFontSizeBy reports that no change was made.
    if (!changeFontSizeBy(1.0f))
        beep();
}

void SpellableTextView::decreaseFontSize()
{
    if (!changeFontSizeBy(-1.0f))
        beep();
}

// With no selection, only the typing attributes change and nothing is announced, since the text is
// the same. With a selection, the selected part is copied, recoloured over its whole length and
// put back selected. In both cases the background becomes contrastingLabelColor of the chosen
// colour.
void SpellableTextView::changeColor(const Color &color)
{
    const AttributedString::Range range = selectedRange();
    if (range.length == 0) {
        TextAttributes typing = typingAttributes();
        typing.insert(NSForegroundColorAttributeName, QVariant::fromValue(color));
        setTypingAttributes(typing);
    } else {
        AttributedString selected = attributedString().attributedSubstringFromRange(range);
        selected.addAttribute(NSForegroundColorAttributeName, QVariant::fromValue(color),
                              wholeOf(selected));
        replaceSelection(selected, true);
        announceIfChanged();
    }
    setBackgroundColor(ContrastingLabelExtensions::contrastingLabelColor(color).toQColor());
}

void SpellableTextView::changeFont(const Font &font)
{
    if (font.isNull())
        return;
    // Same two cases as changeColor, without the background change.
    const AttributedString::Range range = selectedRange();
    if (range.length == 0) {
        TextAttributes typing = typingAttributes();
        typing.insert(NSFontAttributeName, QVariant::fromValue(font));
        setTypingAttributes(typing);
        return;
    }
    AttributedString selected = attributedString().attributedSubstringFromRange(range);
    selected.addAttribute(NSFontAttributeName, QVariant::fromValue(font), wholeOf(selected));
    replaceSelection(selected, true);
    announceIfChanged();
}

void SpellableTextView::insertDirivOzazMarker()
{
    TextAttributes typing = typingAttributes();
    // The marker carries the current typing attributes. Afterwards only the typing font changes:
    // the first-level font under the root, or the branch font for any other branch or for no
    // branch.
    replaceSelection(TWDirivOzazTextAttachment::marker(typing), false);
    // What follows is the text of a branch to come, in its font.
    const std::shared_ptr<TWTextArea> edited = graphic();
    const TWMapBranch *branch = edited ? edited->branch() : nullptr;
    const bool root = branch && branch->isRoot();
    typing.insert(NSFontAttributeName, QVariant::fromValue(root ? TWPreferences::firstLevelFont()
                                                                : TWPreferences::branchFont()));
    setTypingAttributes(typing);
    announceIfChanged();
}

void SpellableTextView::orderFrontFontPanel()
{
    // Opens on the typing attributes' font. Modeless, without buttons and deleted on close, so
    // every font picked is sent at once.
    const QTextCharFormat current = ASD::charFormat(typingAttributes());
    auto *panel = new QFontDialog(current.font(), window());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFontDialog::NoButtons);
    TWGraphicView *canvas = m_canvas;
    // Each pick goes through the canvas's action router as changeFont:, so it reaches whichever
    // responder handles it. The QFont becomes the app's font value by way of a char format and its
    // attributes. The lambda captures the canvas, not this view.
    connect(panel, &QFontDialog::currentFontChanged, panel, [canvas](const QFont &font) {
        QTextCharFormat format;
        format.setFont(font);
        const QVariant chosen = ASD::attributes(format).value(NSFontAttributeName);
        if (canvas)
            canvas->actionRouter().sendAction(QStringLiteral("changeFont:"), chosen);
    });
    panel->show();
}

void SpellableTextView::orderFrontColorPanel()
{
    auto *panel = new QColorDialog(window());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QColorDialog::NoButtons);
    TWGraphicView *canvas = m_canvas;
    // Same path as the font panel: the colour goes out as a Color through changeColor: on the
    // canvas's router.
    whenColorChosen(panel, panel, [canvas](const QColor &color) {
        if (canvas)
            canvas->actionRouter().sendAction(QStringLiteral("changeColor:"),
                                              QVariant::fromValue(Color::fromQColor(color)));
    });
    panel->show();
}

// --- actions ---

namespace {

const QStringList &editorActions()
{
    // Selectors claimed through respondsToAction; performAction handles each one. Built once.
    static const QStringList actions{
        QStringLiteral("changeFont:"),
        QStringLiteral("changeColor:"),
        QStringLiteral("increaseFontSize:"),
        QStringLiteral("decreaseFontSize:"),
        QStringLiteral("alignLeft:"),
        QStringLiteral("alignCenter:"),
        QStringLiteral("alignRight:"),
        // The canvas aligns and checks the edited label as it stays open.
        QStringLiteral("alignTWTextLeft:"),
        QStringLiteral("alignTWTextCenter:"),
        QStringLiteral("alignTWTextRight:"),
        QStringLiteral("doCheckSpelling:"),
        QStringLiteral("undo:"),
        QStringLiteral("redo:"),
        QStringLiteral("orderFrontFontPanel:"),
        QStringLiteral("orderFrontColorPanel:"),
        QStringLiteral("selectAll:"),
        QStringLiteral("cancelOperation:"),
        QStringLiteral("checkSpelling:"),
        QStringLiteral("ignoreSpelling:"),
        QStringLiteral("changeSpelling:"),
        QStringLiteral("editLinkBackItems:"),
    };
    return actions;
}

// Commands the canvas carries out on the label while it stays edited.
bool isCanvasCommand(const QString &selector)
{
    // The prefix covers the three alignTWText selectors.
    return selector.startsWith(QLatin1String("alignTWText")) ||
           selector == QLatin1String("doCheckSpelling:");
}

} // namespace

bool SpellableTextView::respondsToAction(const QString &selector) const
{
    return editorActions().contains(selector);
}

bool SpellableTextView::validateAction(const QString &selector) const
{
    // Undo is enabled when the document can undo or the canvas reports stored text; stepName then
    // names the step "Edit text". Canvas commands ask the canvas. Any other claimed selector is
    // enabled.
    const UndoManager *undo =
        m_canvas && m_canvas->document() ? m_canvas->document()->undoManager() : nullptr;
    if (selector == QLatin1String("undo:"))
        return (undo && undo->canUndo()) || (m_canvas && m_canvas->hasStoredText());
    if (selector == QLatin1String("redo:"))
        return undo && undo->canRedo();
    if (selector == QLatin1String("editLinkBackItems:"))
        return linkBackEditItemState().first;
    if (m_canvas && isCanvasCommand(selector))
        return m_canvas->validateAction(selector);
    return true;
}

TWResponder::ItemState SpellableTextView::validateMenuItem(const QString &selector,
                                                          const QVariant &tag) const
{
    if (selector == QLatin1String("editLinkBackItems:")) {
        // Link-back items take their enabled state and title from linkBackEditItemState.
        const auto [enabled, title] = linkBackEditItemState();
        return {enabled, std::nullopt, title};
    }
    if (selector == QLatin1String("undo:") || selector == QLatin1String("redo:")) {
        const bool redo = selector == QLatin1String("redo:");
        // The title is the localized verb, followed by the step name when there is one; with no
        // name it reads just the verb.
        const QString verb = TWLocalizedString(StringTable::DadoZiz, redo ? "Redo" : "Undo");
        const QString name = stepName(redo);
        return {validateAction(selector), std::nullopt,
                name.isEmpty() ? verb : verb + u' ' + name};
    }
    // What the canvas does to the edited label, it also shows.
    if (m_canvas && isCanvasCommand(selector))
        return m_canvas->validateMenuItem(selector, tag);
    return TWResponder::validateMenuItem(selector, tag);
}

QString SpellableTextView::stepName(bool redo) const
{
    const UndoManager *undo =
        m_canvas && m_canvas->document() ? m_canvas->document()->undoManager() : nullptr;
    // Stored text on the canvas wins for undo only, as in validateAction. Redo always uses the
    // undo manager's name, which is empty when there is no manager.
    if (!redo && m_canvas && m_canvas->hasStoredText())
        return TWLocalizedString(StringTable::DadoZiz, "Edit text");
    if (!undo)
        return QString();
    return redo ? undo->redoActionName() : undo->undoActionName();
}

void SpellableTextView::performAction(const QString &selector, const QVariant &argument)
{
    if (selector == QLatin1String("changeFont:")) {
        // Font and colour arguments of any other type are dropped without effect.
        if (argument.canConvert<Font>())
            changeFont(argument.value<Font>());
    } else if (selector == QLatin1String("changeColor:")) {
        if (argument.canConvert<Color>())
            changeColor(argument.value<Color>());
    } else if (selector == QLatin1String("increaseFontSize:")) {
        increaseFontSize();
    } else if (selector == QLatin1String("decreaseFontSize:")) {
        decreaseFontSize();
    } else if (selector.startsWith(QLatin1String("align"))) {
        // The canvas aligns the label as a whole; without it, the paragraph.
        const QString side = selector.mid(selector.startsWith(QLatin1String("alignTWText"))
                                              ? 11
                                              : 5); // "Left:", "Center:", "Right:"
        const QString canvasAction = QStringLiteral("alignTWText") + side;
        // Both forms go to the canvas as the alignTWText selector when it takes it. Otherwise the
        // paragraph alignment is set here from the side's first word.
        if (m_canvas && m_canvas->respondsToAction(canvasAction)) {
            m_canvas->performAction(canvasAction, argument);
        } else {
            // Anything that is neither Left nor Center counts as Right.
            setAlignment(side.startsWith(QLatin1String("Left"))     ? Qt::AlignLeft
                         : side.startsWith(QLatin1String("Center")) ? Qt::AlignHCenter
                                                                    : Qt::AlignRight);
        }
    } else if (selector == QLatin1String("undo:") || selector == QLatin1String("redo:")) {
        // The typed text is committed first, so that it is what undo takes back.
        if (!m_canvas)
            return;
        // The undo manager is fetched before the edit ends. Any open event group is closed before
        // undo or redo runs, so the step taken is complete.
        UndoManager *undo = m_canvas->document() ? m_canvas->document()->undoManager() : nullptr;
        m_canvas->endEditingTextArea();
        if (!undo)
            return;
        undo->closeEventGroup();
        selector == QLatin1String("undo:") ? undo->undo() : undo->redo();
    } else if (selector == QLatin1String("doCheckSpelling:")) {
        if (m_canvas)
            m_canvas->performAction(selector, argument);
    } else if (selector == QLatin1String("editLinkBackItems:")) {
        editLinkBackItems();
    } else if (selector == QLatin1String("orderFrontFontPanel:")) {
        orderFrontFontPanel();
    } else if (selector == QLatin1String("orderFrontColorPanel:")) {
        orderFrontColorPanel();
    } else if (selector == QLatin1String("selectAll:")) {
        selectAll();
    } else if (selector == QLatin1String("cancelOperation:")) {
        endEditing();
    } else if (selector == QLatin1String("checkSpelling:")) {
        // Spelling walks the whole map, not this one text.
        TWFindController::shared().checkSpelling();
    } else if (selector == QLatin1String("ignoreSpelling:")) {
        // An empty argument ignores the selected text instead.
        const QString word = argument.toString();
        TWFindController::shared().ignoreSpelling(word.isEmpty() ? textCursor().selectedText()
                                                                 : word);
    } else if (selector == QLatin1String("changeSpelling:")) {
        const QString word = argument.toString();
        // In the active window the word replaces the selection at the cursor here; otherwise the
        // find controller changes the word where its check stands.
        if (isActiveWindow()) {
            QTextCursor cursor = textCursor();
            cursor.insertText(word);
            setTextCursor(cursor);
        } else {
            TWFindController::shared().changeSpelling(word);
        }
    }
}

// --- keys ---

void SpellableTextView::endEditing()
{
    const std::shared_ptr<TWTextArea> edited = graphic();
    // Announces the end with the edited label's notification object, or an empty object when no
    // label is edited.
    NotificationCenter::defaultCenter().post(TWMapBranch::EndEditingTextNotification,
                                             edited ? edited->notificationObject()
                                                    : NotificationObject());
}

void SpellableTextView::postMarkedTextRedraw()
{
    const std::shared_ptr<TWTextArea> edited = graphic();
    const TWMapBranch *branch = edited ? edited->branch() : nullptr;
    TWMap *map = branch ? branch->map() : nullptr;
    if (!map)
        return;
    // Asks the label's map to redraw the editor's frame, given in map coordinates. Without a
    // branch or map, nothing is posted.
    NotificationCenter::defaultCenter().post(
        TWMapBranch::RedrawInRectNotification, nullptr,
        {{TWMapBranch::RectKey, m_frame.toQt()},
         {TWMapBranch::MapKey, QVariant::fromValue(NotificationObject(map->weak_from_this()))}});
}

void SpellableTextView::keyPressEvent(QKeyEvent *event)
{
    const std::shared_ptr<TWTextArea> edited = graphic();
    // Posted before and after the key while composing, so both the old and the new composition
    // area are redrawn.
    if (m_hasMarkedText && edited)
        postMarkedTextRedraw();
    // The keypad flag is dropped, so keypad keys compare like the main ones.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    TWMapBranch *branch = edited ? edited->branch() : nullptr;

    switch (event->key()) {
    case Qt::Key_Home:
        // Home ends editing and selects only the root's main graphic. The key still reaches the
        // text edit afterwards.
        endEditing();
        if (TWMap *map = branch ? branch->map() : nullptr) {
            map->removeAllSelectedGraphics();
            if (map->root() && map->root()->mainGraphic())
                map->insertObjectInSelectedGraphicsAtIndex(map->root()->mainGraphic(), 0);
        }
        break;
    case Qt::Key_Escape:
        if (!m_hasMarkedText) {
            endEditing();
            event->accept();
            return;
        }
        // Escape cancels the composition, not the editing.
        {
            // An empty input-method event clears the preedit without committing it; then the
            // platform's input method is reset.
            QInputMethodEvent cancel;
            QTextEdit::inputMethodEvent(&cancel);
            m_hasMarkedText = false;
            QGuiApplication::inputMethod()->reset();
        }
        event->accept();
        return;
    case Qt::Key_Tab:
        // Plain or Option-Tab adds a child; with Command or Control it is text.
        if (modifiers == Qt::NoModifier || (modifiers & Qt::AltModifier)) {
            TWMap *map = branch ? branch->map() : nullptr;
            endEditing();
            if (map)
                map->publicCreateChildren();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Backtab:
        // Only with Shift held and a label edited. On the root, or without a branch, it beeps
        // instead of creating siblings.
        if ((modifiers & Qt::ShiftModifier) && edited) {
            TWMap *map = branch ? branch->map() : nullptr;
            endEditing();
            if (!branch || branch->isRoot())
                beep();
            else if (map)
                map->publicCreateSiblings();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Markers are made only where they are split into branches; elsewhere
        // Return breaks the line.
        if (edited && branch && branch->enclosedTextArea() == edited && m_canvas &&
            m_canvas->drawingMode() == TWGraphicView::RapidEntryMode) {
            insertDirivOzazMarker();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QTextEdit::keyPressEvent(event);
    // graphic() is read again after the key has been handled.
    if (m_hasMarkedText && graphic())
        postMarkedTextRedraw();
}

void SpellableTextView::inputMethodEvent(QInputMethodEvent *event)
{
    QTextEdit::inputMethodEvent(event);
    // Marked text exists while the preedit string is non-empty; a commit clears it.
    m_hasMarkedText = !event->preeditString().isEmpty();
}

QVariant SpellableTextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const QVariant value = QTextEdit::inputMethodQuery(query);
    // Cursor and anchor rectangles come in unscaled layout units. Scaling them puts the input
    // method's window by the text as drawn; e.g. at scale 2, (10, 4) is reported as (20, 8).
    if (query == Qt::ImCursorRectangle || query == Qt::ImAnchorRectangle) {
        const QRectF r = value.toRectF();
        return QRectF(r.x() * m_scale, r.y() * m_scale, r.width() * m_scale, r.height() * m_scale);
    }
    return value;
}

// --- painting and the pointer at the canvas's scale ---

void SpellableTextView::paintEvent(QPaintEvent *event)
{
    // The text edit asks for its own, unscaled rectangles: a paint of less
    // than the part that shows is followed by one of all of it. Only the
    // part inside the canvas shows (an editor cut by the canvas's edge never
    // gets a paint of its whole rectangle), and the follow-up is asked for
    // once, so that paints cannot keep asking for each other.
    const bool followUp = std::exchange(m_repaintAsked, false);
    // A non-empty visible region minus the painted region means this paint covered less than what
    // shows. One full update is then asked for, and the follow-up paint, finding the flag set,
    // asks for no more.
    if (!followUp && !(viewport()->visibleRegion() - event->region()).isEmpty()) {
        m_repaintAsked = true;
        viewport()->update();
    }
    QPainter painter(viewport());
    // The background fills the viewport in widget pixels before scaling; the text is then drawn at
    // the canvas's scale.
    painter.fillRect(viewport()->rect(), m_background);
    painter.scale(m_scale, m_scale);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // Text is drawn black whatever the palette says.
    context.palette.setColor(QPalette::Text, Qt::black);
    // -1 hides the caret; it is drawn only with focus and in the visible half of the blink.
    context.cursorPosition = hasFocus() && m_caretVisible ? textCursor().position() : -1;
    // Extra selections are drawn first, then the real selection in the palette's highlight
    // colours.
    for (const ExtraSelection &link : extraSelections())
        context.selections.append({link.cursor, link.format});
    if (textCursor().hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = textCursor();
        selection.format.setBackground(palette().brush(QPalette::Highlight));
        selection.format.setForeground(palette().brush(QPalette::HighlightedText));
        context.selections.append(selection);
    }
    // Clip is the viewport in document units; e.g. a 200-pixel-wide viewport at scale 2 clips at
    // 100.
    context.clip = QRectF(0, 0, viewport()->width() / m_scale, viewport()->height() / m_scale);
    document()->documentLayout()->draw(&painter, context);
}

std::unique_ptr<QMouseEvent> SpellableTextView::mapped(QMouseEvent *event) const
{
    // Divides by the scale to reach document units, then subtracts the scroll values the text edit
    // adds back, so a hit lands on the text as drawn. Scene and global positions stay unscaled.
    const QPointF inDocument = event->position() / m_scale;
    // The text edit adds its scroll offset back.
    const QPointF local =
        inDocument - QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return std::make_unique<QMouseEvent>(event->type(), local, event->scenePosition(),
                                         event->globalPosition(), event->button(), event->buttons(),
                                         event->modifiers());
}

QPointF SpellableTextView::documentPoint(const QPoint &viewportPoint) const
{
    // Viewport pixels to document units, without scroll offsets; e.g. (30, 12) at scale 1.5 gives
    // (20, 8).
    return QPointF(viewportPoint) / m_scale;
}

void SpellableTextView::mousePressEvent(QMouseEvent *event)
{
    // A press that follows a link never reaches the text edit.
    if (followLinkForPress(event))
        return;
    auto m = mapped(event);
    QTextEdit::mousePressEvent(m.get());
    // Whether the copied event was accepted is passed back to the original.
    event->setAccepted(m->isAccepted());
}

void SpellableTextView::mouseMoveEvent(QMouseEvent *event)
{
    auto m = mapped(event);
    QTextEdit::mouseMoveEvent(m.get());
    event->setAccepted(m->isAccepted());
    // The pointer shape is updated from the original viewport position, not the mapped one.
    updateLinkCursor(event->position().toPoint());
}

void SpellableTextView::mouseReleaseEvent(QMouseEvent *event)
{
    auto m = mapped(event);
    QTextEdit::mouseReleaseEvent(m.get());
    event->setAccepted(m->isAccepted());
}

void SpellableTextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click that edits a link-back attachment stops here.
    if (editLinkBackForDoubleClick(event))
        return;
    auto m = mapped(event);
    QTextEdit::mouseDoubleClickEvent(m.get());
    event->setAccepted(m->isAccepted());
}

// Scroll deltas are ignored; the viewport is only repainted.
void SpellableTextView::scrollContentsBy(int, int)
{
    // The frame follows the text; nothing scrolls inside it.
    viewport()->update();
}

void SpellableTextView::focusInEvent(QFocusEvent *event)
{
    // Focus makes this editor the current first responder; the pointer stays set after focus
    // leaves.
    g_currentFirstResponder = this;
    QTextEdit::focusInEvent(event);
    restartCaret();
}

void SpellableTextView::focusOutEvent(QFocusEvent *event)
{
    // Blinking stops when focus leaves; without focus, paintEvent draws no caret.
    m_caretTimer.stop();
    QTextEdit::focusOutEvent(event);
    viewport()->update();
}

void SpellableTextView::restartCaret()
{
    m_caretVisible = true;
    // The platform's flash time is a whole blink; under 2 ms it does not blink.
    const int flashTime = QGuiApplication::styleHints()->cursorFlashTime();
    // The timer toggles the caret every half flash time; e.g. a 1000 ms flash toggles every 500
    // ms. A flash time of 0 or 1 keeps the caret steady.
    if (hasFocus() && flashTime >= 2)
        m_caretTimer.start(flashTime / 2);
    else
        m_caretTimer.stop();
    viewport()->update();
}

bool SpellableTextView::canInsertFromMimeData(const QMimeData *source) const
{
    // Accepts the canvas's graphic, branch and RTF formats on top of the text edit's own, so
    // pastes and drops of those reach insertFromMimeData.
    return source && (source->hasFormat(TWGraphicView::GraphicPboardType) ||
                      source->hasFormat(TWGraphicView::BranchPboardType) ||
                      source->hasFormat(TWGraphicView::RTFPboardType) ||
                      QTextEdit::canInsertFromMimeData(source));
}

void SpellableTextView::insertFromMimeData(const QMimeData *source)
{
    if (!source)
        return;
    // Graphics and branches become map objects through the canvas's paste, after the edit has
    // ended.
    if (m_canvas && (source->hasFormat(TWGraphicView::GraphicPboardType) ||
                     source->hasFormat(TWGraphicView::BranchPboardType))) {
        // Editing ends first, as the canvas's own paste does.
        TWGraphicView *canvas = m_canvas;
        canvas->endEditingTextArea();
        canvas->pasteFromPB(source, 0);
        return;
    }
    const std::shared_ptr<TWTextArea> area = graphic();
    // Only a plain TWTextArea label takes RTF here. The paragraph style is removed, so the label
    // keeps its own paragraph settings while the other attributes come along. RTF that fails to
    // parse falls through to the base view.
    if (area && area->className() == QLatin1String("TWTextArea") &&
        source->hasFormat(TWGraphicView::RTFPboardType)) {
        if (std::optional<AttributedString> rich = RichTextFormat::attributedStringFromRTF(
                source->data(TWGraphicView::RTFPboardType))) {
            rich->removeAttribute(NSParagraphStyleAttributeName,
                                  AttributedString::Range{0, rich->length()});
            QTextCursor cursor = textCursor();
            AttributedStringDocument::insert(cursor, *rich);
            setTextCursor(cursor);
            return;
        }
    }
    // Any other content goes through the base view's paste.
    TWHyperlinkableTextView::insertFromMimeData(source);
}
