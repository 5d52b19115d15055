// Typing labels in place: the editor over the text, the label resized live
// with every keystroke, commits at once or after redrawTime, and rapid entry,
// whose markers split what is typed into new children.

#include "canvas/SpellableTextView.h"
#include "canvas/LabelTyping.h"
#include "canvas/TWCanvasHost.h"
#include "canvas/TWGraphicView.h"
#include "graphics/TWFlexiBranch.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "interface/ViewExtensions.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "render/TWTextLayout.h"
#include "styles/TWStyle.h"
#include "support/BezierPath.h"
#include "support/Color.h"
#include "support/Font.h"
#include "support/OrderedDictionary.h"
#include "support/TWPreferences.h"

#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Edits map texts in place: one SpellableTextView per view, made with its EditingState, is laid
// over the edited TWTextArea. Each keystroke predicts the label's new bounds from cached
// rectangles, moves the editor there, and either writes the text at once or keeps it in storedText
// until m_commitTimer fires after redrawTime. Notifications from the model start and end edits,
// move the editor or reload its text, and drop the edit when its text leaves the map. In rapid
// entry a single-shot timer and the end of an edit split the label at marker attachments into new
// child branches. makeEditingState must run before any member that reads m_editing.
// kContainerMaximum stands for an unlimited width or height in layout.
constexpr float kContainerMaximum = 1e7f;

// The height the text takes laid out at `width`.
float usedHeightAtWidth(const AttributedString &text, float width, float padding)
{
    // The layout is shared, so container, padding and string are all set here before measuring,
    // and it is cleared before returning.
    TWTextLayout &layout = TWTextLayout::shared();
    // The height never limits the layout; the width is the wrap width, so passing
    // kContainerMaximum as width gives the height of the text unwrapped.
    layout.setContainerSize(Size(width, kContainerMaximum));
    layout.setLineFragmentPadding(padding);
    layout.setAttributedString(text);
    const float height = layout.usedRect().height();
    layout.clear();
    return height;
}

// What a flexi branch leaves its label: the curve less the icons and images.
float flexiTextWidth(TWMapBranch &branch)
{
    // With no curve the length counts as 0, so the width can come out negative when icons or
    // suffix images take room.
    const std::shared_ptr<BezierPath> curve = branch.mainGraphic()->bezierPath();
    return (curve ? curve->bezierPathLength() : 0) -
           branch.totalWidthToAllowForOtherEnclosedGraphics() - branch.totalWidthForSuffixImages();
}

TWFlexiBranch *flexiOf(const TWMapBranch *branch)
{
    // Null for a null branch and for any shape that is not a TWFlexiBranch.
    return branch ? dynamic_cast<TWFlexiBranch *>(branch->mainGraphic().get()) : nullptr;
}

// True only for the branch's enclosed text; attached texts of the branch, and texts without a
// branch, give false.
bool isLabel(const TWTextArea &textArea)
{
    const TWMapBranch *branch = textArea.branch();
    return branch && branch->enclosedTextArea().get() == &textArea;
}

// Empty when the text has no style or its graphic/stringAttributes value is not a dictionary.
TextAttributes styleStringAttributes(const TWTextArea &textArea)
{
    const std::shared_ptr<TWStyle> style = textArea.style();
    if (!style)
        return {};
    const QVariant value =
        style->value(QStringLiteral("graphic"), QStringLiteral("stringAttributes"));
    if (const std::optional<OrderedDictionary> dictionary = OrderedDictionary::fromVariant(value))
        return dictionary->toVariantMap();
    return {};
}

// kept is what stays in the label; segments holds one text per child to be made, in order.
struct Split
{
    AttributedString kept;
    QList<AttributedString> segments;
};

// Markers split the text: what precedes the first stays the label, each run
// after one becomes a child, consecutive markers make one break. While typing
// the segment still being typed stays in the label, behind its marker.
Split splitAtMarkers(const AttributedString &text, bool whileTyping)
{
    // Worked example with | as a marker, not typing: "ab|cd||ef" gives kept "ab" and segments
    // ["cd","ef"]. While typing, "ab|cd|e" gives kept "ab|e" and segments ["cd"], and "ab|cd|"
    // gives kept "ab|" and segments ["cd"].
    Split split;
    bool seenMarker = false;
    AttributedString lastMarker;
    for (qsizetype i = 0; i < text.length(); ++i) {
        const AttributedString character = text.attributedSubstringFromRange({i, 1});
        if (TWDirivOzazTextAttachment::isMarkerAt(text, i)) {
            seenMarker = true;
            lastMarker = character;
            // A new segment opens only when there is none yet or the last one has text, so a run
            // of markers yields a single break.
            if (split.segments.isEmpty() || !split.segments.last().isEmpty())
                split.segments.append(AttributedString());
        } else if (seenMarker) {
            // seenMarker is only set after a segment is appended, so last() always has an element
            // here.
            split.segments.last().appendAttributedString(character);
        } else {
            split.kept.appendAttributedString(character);
        }
    }
    if (whileTyping && seenMarker && !text.isEmpty()) {
        // Text after the last marker is still being typed: it and its marker go back into the
        // label instead of becoming a child.
        if (!TWDirivOzazTextAttachment::isMarkerAt(text, text.length() - 1)) {
            split.kept.appendAttributedString(lastMarker);
            split.kept.appendAttributedString(split.segments.takeLast());
        } else {
            // A trailing marker is kept so the user goes on typing behind it; the empty segment it
            // opened is removed below.
            split.kept.appendAttributedString(lastMarker);
        }
    }
    // A trailing marker leaves an empty last segment, which would otherwise make a child with no
    // text.
    if (!split.segments.isEmpty() && split.segments.last().isEmpty())
        split.segments.removeLast();
    return split;
}

} // namespace

// --- the state of an edit ---

// Takes the canvas's editing actions: the editor's while a text is edited,
// and the canvas's own that start editing or change fonts while none is.
class EditingResponder : public TWResponder
{
public:
    // Both pointers are raw; the EditingState that owns this responder also owns the editor.
    EditingResponder(TWGraphicView *view, SpellableTextView *editor)
        : m_view(view), m_editor(editor)
    {}
    bool respondsToAction(const QString &selector) const override
    {
        // During an edit the editor answers for every selector; otherwise only the three canvas
        // selectors are claimed.
        if (m_view->editingTextArea())
            return m_editor->respondsToAction(selector);
        return selector == QLatin1String("startEditingSelectedBranch:") ||
               selector == QLatin1String("changeFont:") ||
               selector == QLatin1String("orderFrontFontPanel:");
    }
    bool validateAction(const QString &selector) const override
    {
        if (m_view->editingTextArea())
            return m_editor->validateAction(selector);
        // Outside an edit validation disables nothing; respondsToAction is what limits the
        // selectors.
        return true;
    }
    // The editor's titles too (its Edit LinkBack Item names the selection).
    ItemState validateMenuItem(const QString &selector, const QVariant &tag) const override
    {
        if (m_view->editingTextArea())
            return m_editor->validateMenuItem(selector, tag);
        return TWResponder::validateMenuItem(selector, tag);
    }
    void performAction(const QString &selector, const QVariant &argument) override
    {
        if (m_view->editingTextArea()) {
            // During an edit even the three canvas selectors go to the editor, not to the canvas.
            m_editor->performAction(selector, argument);
        } else if (selector == QLatin1String("startEditingSelectedBranch:")) {
            m_view->startEditingSelectedBranch();
        } else if (selector == QLatin1String("orderFrontFontPanel:")) {
            // Its choices reach the selected texts as changeFont:.
            m_editor->orderFrontFontPanel();
        } else if (selector == QLatin1String("changeFont:")) {
            // An argument that is not a Font becomes nullopt, which changeFont ignores.
            m_view->changeFont(argument.canConvert<Font>()
                                   ? std::optional<Font>(argument.value<Font>())
                                   : std::nullopt);
        }
    }

private:
    TWGraphicView *m_view;
    SpellableTextView *m_editor;
};

// Per-view edit state, created by makeEditingState and deleted by destroyEditingState.
struct TWGraphicView::EditingState
{
    QPointer<SpellableTextView> editor;
    std::unique_ptr<EditingResponder> responder;
    // The label's bounds as predicted while typing, which can run ahead of the model when commits
    // are delayed; textDidChange measures each keystroke from this rather than from the text's own
    // bounds.
    Rect cachedTABounds;
    // The shape's bounds, moved and resized by the same amounts as cachedTABounds on each
    // keystroke.
    Rect cachedMGBounds;
    // The typed text not yet committed, with its predicted bounds.
    std::optional<AttributedString> storedText;
    // The bounds passed with storedText to publicSetText when it is committed.
    Rect storedBounds;
    // Single-shot and restarted on each keystroke in rapid entry, so it fires only after a pause
    // in typing.
    QTimer dirivOzazTimer;
    // The observer tokens of the handlers registered in makeEditingState, released with the state.
    std::vector<ObserverToken> observers;
    // The caret of an edit the text ended itself, until the event that
    // ended it is done: an edit laid out again at once (aligned, its shape
    // changed) starts where it was.
    struct Caret
    {
        // A weak pointer, so a remembered caret keeps no removed text alive; startEditingTextArea
        // compares it by lock().
        std::weak_ptr<TWTextArea> text;
        int anchor = 0;
        int position = 0;
    };
    // Set when the text ends its own edit, and reset on the next event-loop turn, so only a
    // restart within the same event reuses it.
    std::optional<Caret> endedCaret;

    // The editor is a widget on the viewport; the QPointer is null if Qt already deleted it, and
    // deleting null does nothing.
    ~EditingState() { delete editor.data(); }

    // The edited text was taken off the map (its branch deleted or cut, or
    // undone, by a way that did not end the edit first).
    static bool editedTextIsGone(const TWGraphicView &view);
    // Its editor goes, and what was typed with it: no step is made on a
    // branch that is gone.
    static void dropEditOfGoneText(TWGraphicView &view);
    // Called from notification handlers that fire while the model changes, so the check runs many
    // times per change.
    static void dropIfGone(TWGraphicView &view)
    {
        if (editedTextIsGone(view))
            dropEditOfGoneText(view);
    }
};

TWGraphicView::EditingState *TWGraphicView::makeEditingState(TWGraphicView *view)
{
    // The editor exists before the responder that holds a pointer to it, and both exist before any
    // handler below can run.
    auto *state = new EditingState;
    state->editor = new SpellableTextView(view, view->viewport());
    state->responder = std::make_unique<EditingResponder>(view, state->editor);
    view->setEditorResponder(state->responder.get());
    // Lets code outside this file write pending typed text into the model.
    view->setStoredTextCommitter([view] { view->commitStoredText(); });
    QObject::connect(state->editor, &SpellableTextView::textDidChange, view,
                     [view] { view->textDidChange(); });

    // Fires once, 3000 ms after its last start; setDirivOzazDelay changes the interval.
    state->dirivOzazTimer.setSingleShot(true);
    state->dirivOzazTimer.setInterval(3000);
    QObject::connect(&state->dirivOzazTimer, &QTimer::timeout, view,
                     [view] { view->updateForDirivOzaz(); });

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Captures state and center by reference; it is only called within this function, while both
    // are alive.
    auto on = [&](const QString &name, std::function<void(const Notification &)> handler) {
        state->observers.push_back(center.observe(name, nullptr, std::move(handler)));
    };
    // Edits are started and ended by this notification, not by direct calls, so setIsEditing on a
    // text drives the editor.
    on(TWTextArea::TextAreaEditingStateChangedNotification, [view](const Notification &n) {
        const auto textArea = n.sender.lock<TWTextArea>();
        // Only texts of the map shown here.
        if (!textArea || !view->map() || textArea->map() != view->map())
            return;
        if (textArea->isEditing()) {
            // startEditingTextArea ends any other edit first.
            view->startEditingTextArea(textArea);
        } else if (view->editingTextArea() == textArea.get()) {
            // Ended by a change to the text, which may start it again at once.
            EditingState &state = *view->m_editing;
            // The caret is read before endEditingTextArea hides the editor and clears its graphic.
            const QTextCursor caret = state.editor->textCursor();
            state.endedCaret = EditingState::Caret{textArea, caret.anchor(), caret.position()};
            // A zero-delay timer runs after the current event, so a restart caused by the same
            // change still finds the caret.
            QTimer::singleShot(0, view, [view] { view->m_editing->endedCaret.reset(); });
            view->endEditingTextArea();
        }
    });
    on(TWMapBranch::EndEditingTextNotification,
       [view](const Notification &) { view->endEditingTextNotification(); });
    // A parent resizes once a child has left it; an attached text is
    // redrawn just before it leaves its branch.
    on(TWGraphic::BranchDidResizeNotification,
       [view](const Notification &) { EditingState::dropIfGone(*view); });
    // Children set at once (a sort, a paste over) only ask the outline to
    // reload, once the change is done.
    on(TWMapBranch::OutlineNeedsReloadNotification,
       [view](const Notification &) { EditingState::dropIfGone(*view); });
    // Checked after the current event, when the redrawn text may have left its branch.
    on(TWGraphic::GraphicNeedsRedrawNotification, [view](const Notification &n) {
        const auto graphic = n.sender.lock<TWTextArea>();
        if (graphic && graphic.get() == view->editingTextArea())
            QTimer::singleShot(0, view, [view] { EditingState::dropIfGone(*view); });
    });
    // The editor follows the text's bounds; its old frame is registered for undo so undoing puts
    // it back.
    on(TWGraphic::UpdateTextEditorFrameNotification, [view](const Notification &n) {
        const auto textArea = n.sender.lock<TWTextArea>();
        if (!textArea || textArea.get() != view->editingTextArea())
            return;
        SpellableTextView *editor = view->editorView();
        const Rect old = editor->frame();
        // Both the old and the new frames are marked for delayed redraw, so nothing is left drawn
        // at the old place.
        view->setNeedsDelayedDisplayInRect(old);
        // The undo may run after the editor is gone; the QPointer then makes it do nothing.
        QPointer<SpellableTextView> guarded(editor);
        UndoManager::registerUndo(view->document() ? view->document()->undoManager() : nullptr,
                                  [guarded, old] {
                                      if (guarded)
                                          guarded->setFrame(old);
                                  });
        view->placeEditor(textArea->bounds());
        view->setNeedsDelayedDisplayInRect(textArea->bounds());
    });
    on(TWTextArea::UpdateTextEditorTextNotification, [view](const Notification &n) {
        const auto textArea = n.sender.lock<TWTextArea>();
        if (!textArea || textArea.get() != view->editingTextArea())
            return;
        SpellableTextView *editor = view->editorView();
        view->setNeedsDelayedDisplayInRect(editor->frame());
        // An area without text leaves the editor's current contents as they are.
        if (textArea->hasText())
            editor->setAttributedString(textArea->text());
        view->setNeedsDelayedDisplayInRect(editor->frame());
    });
    return state;
}

void TWGraphicView::destroyEditingState(EditingState *state)
{
    delete state;
}

SpellableTextView *TWGraphicView::editorView() const
{
    return m_editing->editor;
}

Rect TWGraphicView::cachedEditingTABounds() const
{
    return m_editing->cachedTABounds;
}

Rect TWGraphicView::cachedEditingMGBounds() const
{
    return m_editing->cachedMGBounds;
}

// Both cached rectangles move together so later predictions stay in step with graphics moved
// during an edit.
void TWGraphicView::moveCachedEditingBoundsBy(float dx, float dy)
{
    m_editing->cachedTABounds = m_editing->cachedTABounds.offsetBy(dx, dy);
    m_editing->cachedMGBounds = m_editing->cachedMGBounds.offsetBy(dx, dy);
}

// True from a keystroke that stored text until a commit or the end of the edit clears it.
bool TWGraphicView::hasStoredText() const
{
    return m_editing->storedText.has_value();
}

void TWGraphicView::setDirivOzazDelay(int ms)
{
    m_editing->dirivOzazTimer.setInterval(ms);
}

void TWGraphicView::placeEditor(Rect frame)
{
    SpellableTextView *editor = m_editing->editor;
    // Zoom is applied on every placement, so a zoom change since the last one takes effect with
    // the new frame.
    editor->setScale(zoomFactor());
    editor->setFrame(frame);
}

// --- starting ---

void TWGraphicView::startEditingSelectedBranch()
{
    TWMap *m = map();
    // Beeps unless exactly one graphic is selected and its branch has a label.
    if (!m || m->countOfSelectedGraphics() != 1) {
        Alerts::current().beep();
        return;
    }
    TWMapBranch *branch = m->selectedGraphics().first()->branch();
    const std::shared_ptr<TWTextArea> label = branch ? branch->enclosedTextArea() : nullptr;
    if (!label) {
        Alerts::current().beep();
        return;
    }
    // The selection becomes the label alone before editing starts.
    m->removeAllSelectedGraphics();
    m->insertObjectInSelectedGraphicsAtIndex(label, 0);
    scrollRectToVisible(label->drawingBounds());
    // Editing is requested on the label here; the editor opens through the state-change
    // notification handled in makeEditingState.
    label->setIsEditing(true);
}

TWGraphicView::EditorWidth TWGraphicView::editorWidthFor(const TWTextArea &textArea)
{
    const Size maxSize = textArea.maxSize();
    const Size minSize = textArea.minSize();
    const Rect bounds = textArea.bounds();
    TWMapBranch *branch = textArea.branch();
    // True when the text is more than a point wider than its minimum: with a minimum of 40, a
    // width of 41 gives false and 41.5 gives true.
    const bool wider = bounds.width() > minSize.width + 1.0f;

    // Every case below replaces this default.
    EditorWidth rule{maxSize.width, true};
    // A picture that fills the shape makes it wider than its label; the
    // label still grows with its text as it does without one.
    const bool pictureSetsWidth = branch && branch->enclosedImage() &&
                                  branch->enclosedImageLayoutMode() == 0;
    // branch is non-null here, since only labels reach this rule. Not wider: wrap at textMaxWidth
    // and grow; wider with the limit outside the shape and no fill picture: keep the current width
    // fixed; otherwise textMaxWidth and grow.
    auto labelRule = [&] {
        if (!wider)
            rule = {branch->textMaxWidth(), true};
        else if (!branch->isTextMaxWidthInMainGraphic() && !pictureSetsWidth)
            rule = {bounds.width(), false};
        else
            rule = {branch->textMaxWidth(), true};
    };
    if (!isLabel(textArea)) {
        // A non-label text keeps a widened width fixed, or else grows up to its maximum width.
        rule = {wider ? bounds.width() : maxSize.width, !wider};
    } else if (textArea.text().isEmpty()) {
        labelRule();
    } else {
        const bool flexi = flexiOf(branch) != nullptr;
        const float padding = textArea.lineFragmentPadding();
        // The height unwrapped is compared with the height at the current width: 15 unwrapped
        // against 30 at the width means the text already wraps there.
        const float unwrapped = usedHeightAtWidth(textArea.text(), kContainerMaximum, padding);
        const float wc = flexi ? flexiTextWidth(*branch) : bounds.width();
        const float wrapped = usedHeightAtWidth(textArea.text(), wc, padding);
        // A flexi label always keeps the curve's width, fixed.
        if (wrapped > unwrapped || flexi) {
            // The text already wraps at its width: the width stays.
            rule = {wc, false};
        } else {
            labelRule();
        }
    }
    return rule;
}

Rect labelBoundsForTypedText(const TWTextArea &label, const AttributedString &typed, Rect old,
                             bool resizable)
{
    TWMapBranch *branch = label.branch();
    if (!branch)
        return old;
    const Rect mg = branch->mainGraphic() ? branch->mainGraphic()->bounds() : old;
    // A resizable label wraps at the branch's text limit; a fixed one wraps at its current width.
    const float wrap = resizable ? branch->textMaxWidth() : old.width();
    const Size needed = TWTextLayout::requiredSizeForWidth(typed, wrap, label.minSize(),
                                                           label.maxSize(),
                                                           label.lineFragmentPadding());
    float newW = resizable ? needed.width : old.width();
    const float newH = needed.height;

    // Worked numbers with old x 100, old width 60, new width 80: side 1 keeps x at 100, side 2
    // gives 90 (growing equally both ways), any other gives 80 (the right edge stays at 160).
    float newX;
    switch (branch->expansionSide()) {
    case 1:
        newX = old.x();
        break;
    case 2:
        newX = old.x() - (newW - old.width()) * 0.5f;
        break;
    default:
        newX = old.x() + old.width() - newW;
        break;
    }

    float newY;
    const float dh = newH - old.height();
    const std::shared_ptr<TWGraphic> &shape = branch->mainGraphic();
    // A flexi label is centred on its shape at the width the curve leaves, at the flexi's own text
    // y.
    if (TWFlexiBranch *flexi = flexiOf(branch)) {
        newY = flexi->yPositionForEnclosedTextArea();
        newW = flexiTextWidth(*branch);
        newX = mg.x() + mg.width() * 0.5f - newW * 0.5f;
    } else if (shape && shape->getTextAlignmentMode() == 0 && !branch->enclosedImage()) {
        // On a line the text sits 3 points above it and grows upward.
        newY = mg.y() - 3.0f - newH;
    } else {
        // Worked numbers with shape y 0 and height 40, old height 20, new height 30 (dh 10):
        // position 1 gives -7, 3 gives 7, 2 gives 0, any other 5.
        switch (branch->textRelativePosition()) {
        case 1:
            newY = mg.y() + 3.0f - dh;
            break;
        case 3:
            // The shape grows upward: the label keeps its bottom.
            newY = mg.y() + mg.height() - 3.0f - newH;
            break;
        case 2:
            newY = mg.y() + mg.height() * 0.5f - newH * 0.5f - dh * 0.5f;
            break;
        default:
            newY = mg.y() + mg.height() * 0.5f - newH * 0.5f;
            break;
        }
    }
    return Rect(newX, newY, newW, newH);
}

// Copies the width rule, the text's size limits and its padding onto the editor before it is
// placed.
void TWGraphicView::editorGeometryForStart(TWTextArea &textArea)
{
    SpellableTextView *editor = m_editing->editor;
    const EditorWidth rule = editorWidthFor(textArea);
    editor->setHorizontallyResizable(rule.resizable);
    editor->setContainerWidth(rule.width);
    editor->setMinSize(textArea.minSize());
    editor->setMaxSize(textArea.maxSize());
    editor->setLineFragmentPadding(textArea.lineFragmentPadding());
}

void TWGraphicView::startEditingTextArea(const std::shared_ptr<TWTextArea> &textArea)
{
    // A null text is ignored, and restarting on the text already edited returns at once, leaving
    // its caret alone.
    if (!textArea)
        return;
    if (m_editingTextArea && m_editingTextArea != textArea)
        endEditingTextArea();
    if (m_editingTextArea == textArea)
        return;
    SpellableTextView *editor = m_editing->editor;
    TWMapBranch *branch = textArea->branch();
    const Rect bounds = textArea->bounds();
    scrollRectToVisible(bounds);
    // The cached bounds are seeded from the model here; every keystroke after this measures from
    // them.
    m_editing->cachedTABounds = bounds;
    m_editing->cachedMGBounds =
        branch && branch->mainGraphic() ? branch->mainGraphic()->bounds() : bounds;
    // The edit starts with no pending text.
    m_editing->storedText.reset();
    // A branch with children gets 0.1 s of delay between a keystroke and its commit; with none,
    // each keystroke is written at once.
    setRedrawTime(branch && branch->countOfChildren() > 0 ? 0.1 : 0);

    editor->setGraphic(textArea);
    editor->setAttributedString(textArea->text());
    editorGeometryForStart(*textArea);
    placeEditor(bounds);

    // A background that the text colour stands out on.
    Color colour = Color::blackColor();
    if (textArea->text().isEmpty()) {
        const TextAttributes style = styleStringAttributes(*textArea);
        if (!style.isEmpty())
            editor->setTypingAttributes(style);
    } else {
        // Only the first character's foreground colour counts, and only if it is a Color.
        const QVariant first = textArea->text().attribute(NSForegroundColorAttributeName, 0);
        if (first.userType() == qMetaTypeId<Color>())
            colour = first.value<Color>();
    }
    editor->setBackgroundColor(
        ContrastingLabelExtensions::contrastingLabelColor(colour).toQColor());
    // Checking while typing is the user's choice for every map; a map's own
    // stored flag has no switch of its own and is kept for its file.
    editor->setContinuousSpellCheckingEnabled(TWPreferences::continuousSpellCheck());

    // The flexi label is laid out at the curve's width before the editor shows, and the model's
    // bounds are set to match, so the editor and the label agree from the start.
    if (TWFlexiBranch *flexi = flexiOf(branch); flexi && isLabel(*textArea)) {
        const float w = flexiTextWidth(*branch);
        const Rect mg = flexi->bounds();
        const float x = mg.x() + mg.width() * 0.5f - w * 0.5f;
        const float h = usedHeightAtWidth(textArea->text(), w, textArea->lineFragmentPadding());
        const Rect placed(x, flexi->yPositionForEnclosedTextArea(), w, h);
        setNeedsDisplayInRect(placed.insetBy(-1, -1));
        scrollRectToVisible(placed);
        placeEditor(placed);
        textArea->setBounds(placed);
        m_editing->cachedTABounds = placed;
    }

    setEditingTextArea(textArea);
    editor->show();
    editor->raise();
    // exchange consumes the remembered caret whatever happens, so it is used at most once, and
    // only for the same text.
    if (const auto ended = std::exchange(m_editing->endedCaret, std::nullopt);
        ended && ended->text.lock() == textArea) {
        QTextCursor cursor = editor->textCursor();
        // The document counts a final paragraph separator, so a caret of 12 in a text of 8
        // characters is clamped to 8.
        const int end = editor->document()->characterCount() - 1;
        cursor.setPosition(std::clamp(ended->anchor, 0, end));
        cursor.setPosition(std::clamp(ended->position, 0, end), QTextCursor::KeepAnchor);
        editor->setTextCursor(cursor);
    } else {
        // Otherwise the whole text is selected, so typing replaces it.
        editor->selectAll();
    }
    editor->setFocus(Qt::OtherFocusReason);
    // The timer runs from the start, so a split can happen even before anything is typed.
    if (m_drawingMode == RapidEntryMode)
        m_editing->dirivOzazTimer.start();
}

// --- typing ---

void TWGraphicView::textDidChange()
{
    // A copy of the pointer keeps the text alive while the edit may be dropped or ended below.
    const std::shared_ptr<TWTextArea> textArea = m_editingTextArea;
    if (!textArea)
        return;
    // Nothing is typed into a text that is no longer there.
    if (EditingState::editedTextIsGone(*this)) {
        EditingState::dropEditOfGoneText(*this);
        return;
    }
    SpellableTextView *editor = m_editing->editor;
    const AttributedString typed = editor->attributedString();
    const Rect old = m_editing->cachedTABounds;
    TWMapBranch *branch = textArea->branch();

    // Attached texts are written and resized on each keystroke, with no prediction or delay.
    if (!isLabel(*textArea)) {
        textArea->publicSetTextAndResize(typed);
        m_editing->cachedTABounds = textArea->bounds();
        postPrintCanvasUpdate();
        scrollRectToVisible(textArea->bounds());
        return;
    }

    // Each keystroke cancels a pending commit; it is restarted below, so with a delay the commit
    // waits for a pause of redrawTime.
    m_commitTimer.stop();
    if (m_drawingMode == RapidEntryMode)
        m_editing->dirivOzazTimer.start();

    // Predicted from the cached bounds, since the model's bounds lag behind while commits are
    // delayed.
    Rect predicted = labelBoundsForTypedText(*textArea, typed, old,
                                             editor->isHorizontallyResizable());
    // A flexi label keeps the editor's height at the flexi's text y, and its cached characters and
    // hit path are cleared so they are rebuilt for the new text.
    if (TWFlexiBranch *flexi = flexiOf(branch)) {
        const float h = editor->frame().height();
        predicted = Rect(predicted.x(), flexi->yPositionForEnclosedTextArea(), predicted.width(), h);
        textArea->removeAllCachedFlexiCharacters();
        flexi->clearCachedHitTestPath();
    }
    const float newX = predicted.x(), newY = predicted.y(), newW = predicted.width(),
                newH = predicted.height(), dh = newH - old.height();
    m_editing->cachedTABounds = predicted;
    const Rect mgCached = m_editing->cachedMGBounds;
    // The shape takes the label's deltas: a label that moves 10 left, grows 20 wider and 10 taller
    // moves the shape 10 left and grows it by the same.
    m_editing->cachedMGBounds =
        Rect(mgCached.x() + (newX - old.x()), mgCached.y() + (newY - old.y()),
             mgCached.width() + (newW - old.width()), mgCached.height() + dh);
    m_editing->storedText = typed;
    m_editing->storedBounds = predicted;

    // redrawTime is in seconds: 0.1 starts the timer at 100 ms; 0 applies the stored text at once.
    if (m_redrawTime != 0)
        m_commitTimer.start(int(std::lround(m_redrawTime * 1000)));
    else
        changeTextFromStoredDict();

    // The editor moves to the prediction even while the model still holds the old text.
    placeEditor(predicted);
    scrollRectToVisible(textArea->bounds());
}

void TWGraphicView::commitStoredText()
{
    // The text is written with the predicted bounds rather than laid out again.
    if (m_editing->storedText && m_editingTextArea)
        m_editingTextArea->publicSetText(*m_editing->storedText, m_editing->storedBounds);
    if (TWMapsDoc *document = mapsDoc())
        document->updateChangedBranches();
    // Cleared in every case, so a commit with no edit only updates branches and the print canvas.
    m_editing->storedText.reset();
    postPrintCanvasUpdate();
}

// --- following and ending ---

void TWGraphicView::endEditingTextNotification()
{
    // The edit ends by the text's state change, which the handler in makeEditingState turns into
    // endEditingTextArea.
    if (m_editingTextArea)
        m_editingTextArea->setIsEditing(false);
}

void TWGraphicView::endEditingTextArea()
{
    const std::shared_ptr<TWTextArea> textArea = m_editingTextArea;
    if (!textArea)
        return;
    SpellableTextView *editor = m_editing->editor;
    // Both timers stop first, so neither fires after the edit is gone.
    m_editing->dirivOzazTimer.stop();
    m_commitTimer.stop();
    // Pending text is written before the split below, which reads the model's text.
    if (m_editing->storedText)
        changeTextFromStoredDict();
    // The frame is read before hiding, to redraw where the editor was.
    const Rect frame = editor->frame();
    editor->hide();

    // At the end every segment becomes a child and trailing markers are dropped from the label.
    if (m_drawingMode == RapidEntryMode && isLabel(*textArea) && !textArea->text().isEmpty())
        splitDirivOzaz(false);

    // The edit is cleared before setIsEditing(false), so the state-change handler no longer sees
    // this text as edited and does not end it twice.
    editor->setGraphic(nullptr);
    setEditingTextArea(nullptr);
    if (textArea->isEditing())
        textArea->setIsEditing(false);
    // An unlocked rapid entry ends with its edit, once the event is handled:
    // an edit ended by a change of tool leaves the new tool alone.
    if (m_drawingMode == RapidEntryMode && !m_modeLockedIn) {
        // Checked again after the event, so a tool chosen or an edit started in the meantime is
        // left alone.
        QTimer::singleShot(0, this, [this] {
            if (m_drawingMode == RapidEntryMode && !m_modeLockedIn && !m_editingTextArea)
                setDrawingMode(SelectMode);
        });
    }
    setNeedsDisplayInRect(frame.insetBy(-1, -1));
    setNeedsDisplayInRect(textArea->drawingBounds());
    setFocus(Qt::OtherFocusReason);
}

bool TWGraphicView::EditingState::editedTextIsGone(const TWGraphicView &view)
{
    const TWTextArea *text = view.m_editingTextArea.get();
    // No edit means nothing is gone.
    if (!text)
        return false;
    const TWMapBranch *branch = text->branch();
    const TWMap *m = view.map();
    if (!branch || !m)
        return true;
    // The text counts as held if it is the branch's label or one of its attached graphics.
    const auto &attached = branch->linkedGraphics();
    const bool held = branch->enclosedTextArea().get() == text ||
                      std::any_of(attached.begin(), attached.end(),
                                  [text](const auto &g) { return g.get() == text; });
    if (!held)
        return true;
    // A branch taken off keeps naming the parent it left.
    while (const TWMapBranch *parent = branch->parent()) {
        const auto &siblings = parent->children();
        if (std::none_of(siblings.begin(), siblings.end(),
                         [branch](const auto &b) { return b.get() == branch; }))
            return true;
        branch = parent;
    }
    return branch != m->root().get();
}

void TWGraphicView::EditingState::dropEditOfGoneText(TWGraphicView &view)
{
    // Unlike endEditingTextArea, pending text is discarded rather than written, no split is made
    // and the drawing mode is left as it is.
    const std::shared_ptr<TWTextArea> textArea = view.m_editingTextArea;
    if (!textArea)
        return;
    EditingState &state = *view.m_editing;
    state.dirivOzazTimer.stop();
    view.m_commitTimer.stop();
    state.storedText.reset();
    SpellableTextView *editor = state.editor;
    const Rect frame = editor->frame();
    editor->hide();
    editor->setGraphic(nullptr);
    // Cleared before setIsEditing(false), so the state-change handler ignores the change.
    view.setEditingTextArea(nullptr);
    if (textArea->isEditing())
        textArea->setIsEditing(false);
    view.setNeedsDisplayInRect(frame.insetBy(-1, -1));
    view.setFocus(Qt::OtherFocusReason);
}

// --- rapid entry ---

void TWGraphicView::updateForDirivOzaz()
{
    const std::shared_ptr<TWTextArea> textArea = m_editingTextArea;
    // Only rapid entry on a label splits.
    if (m_drawingMode != RapidEntryMode || !textArea || !isLabel(*textArea))
        return;
    // The walk starts from what the model holds.
    if (m_editing->storedText) {
        m_commitTimer.stop();
        // Pending text is written first, since the split reads the model's text.
        changeTextFromStoredDict();
    }
    if (textArea->text().isEmpty())
        return;
    splitDirivOzaz(true);
}

void TWGraphicView::splitDirivOzaz(bool whileTyping)
{
    // Callers only reach this for a label, so textArea and its branch are non-null.
    const std::shared_ptr<TWTextArea> textArea = m_editingTextArea;
    TWMapBranch *branch = textArea->branch();
    TWMapsDoc *document = mapsDoc();
    const Split split = splitAtMarkers(textArea->text(), whileTyping);
    // Without segments nothing is made.
    if (split.segments.isEmpty()) {
        // Markers with nothing after them are no text of the label.
        if (!whileTyping && split.kept.length() != textArea->text().length()) {
            textArea->setText(split.kept);
            branch->makeNaturalSizeHonoringTextWidth(true, true);
        }
        return;
    }

    // The label is shortened and resized before any child is added.
    textArea->setText(split.kept);
    branch->makeNaturalSizeHonoringTextWidth(true, true);
    if (whileTyping) {
        SpellableTextView *editor = m_editing->editor;
        const qsizetype length = split.kept.length();
        // The selection is clamped into the kept text: with 5 characters kept, {3,4} becomes {3,2}
        // and {7,0} becomes {5,0}.
        AttributedString::Range selection = editor->selectedRange();
        if (length > selection.location) {
            if (selection.end() > length)
                selection.length = length - selection.location;
        } else {
            selection = {length, 0};
        }
        editor->replaceText(split.kept, selection);
        // The caches are reset from the model, since the text was just set directly.
        m_editing->cachedTABounds = textArea->bounds();
        if (branch->mainGraphic())
            m_editing->cachedMGBounds = branch->mainGraphic()->bounds();
        placeEditor(textArea->bounds());
    }

    // Children are made in the order of their segments.
    TWMapBranch::BranchList made;
    for (const AttributedString &segment : split.segments) {
        const std::shared_ptr<TWMapBranch> child =
            branch->addChildOfType(document ? document->graphicClassIdentifier() : -1);
        // A type without a shape makes no child; the other segments still do.
        if (!child || !child->enclosedTextArea())
            continue;
        child->enclosedTextArea()->setText(segment);
        child->makeNaturalSizeHonoringTextWidth(false, true);
        made.append(child);
    }
    // If no child was made, no notification or undo name follows.
    if (made.isEmpty())
        return;
    if (TWMap *m = branch->map())
        m->makeRoomForNewBranches(made);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    const NotificationObject documentObject =
        document ? NotificationObject(document->shared_from_this()) : NotificationObject();
    center.post(TWMap::MapsDocBranchesAddedNotification, documentObject);
    UndoManager::setActionName(
        m_document ? m_document->undoManager() : nullptr,
        TWLocalizedString(StringTable::DadoZiz, QStringLiteral("New Branch")));
    if (TWMap *m = branch->map())
        m->recalculateOutlineNumbers();
    center.post(TWMap::PrintCanvasControllerNeedsUpdateNowNotification, documentObject);
    scrollRectToVisible(textArea->bounds());
}

// --- fonts of texts not edited ---

void TWGraphicView::changeFont(const std::optional<Font> &font)
{
    TWMap *m = map();
    if (!font || font->isNull() || !m)
        return;
    // auto makes a copy, so the loop runs over the selection as it was at the call.
    const auto selected = m->selectedGraphics();
    for (const std::shared_ptr<TWGraphic> &graphic : selected) {
        TWMapBranch *branch = graphic->branch();
        // A selected shape or label changes the label's font; when both of a branch are selected
        // it is set twice.
        const bool labelOrShape =
            branch && (graphic == branch->mainGraphic() || graphic == branch->enclosedTextArea());
        if (labelOrShape) {
            if (branch->enclosedTextArea())
                branch->enclosedTextArea()->publicSetFont(font);
        } else if (auto text = std::dynamic_pointer_cast<TWTextArea>(graphic)) {
            // Any other text gets the font over its whole length and is resized to fit.
            AttributedString changed = text->text();
            changed.addAttribute(NSFontAttributeName, QVariant::fromValue(*font),
                                 {0, changed.length()});
            text->publicSetTextAndResize(changed);
        }
    }
}
