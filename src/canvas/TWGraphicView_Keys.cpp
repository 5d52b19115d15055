// Keys on the canvas: moving the selection between branches, nudging,
// growing and pruning the map, and the actions the key binding sends.

#include "canvas/TWCanvasHost.h"
#include "canvas/TWGraphicView.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"

#include <QHash>
#include <QKeyEvent>
#include <functional>

namespace {

// Keyboard handling for the canvas view. keyPressEvent handles arrows, space, Home, Return, Tab
// and Backtab itself. Arrows either move the selection to a neighbouring branch or nudge the
// selected graphic. Other keys fall through to keyBinding, which turns them into selector strings
// and sends them through m_router. performAction and respondsToAction serve selectors from the
// canvasActions table and hand any others to the menu actions. Every path reads or rewrites the
// map's selected-graphics list, and the space-bar hand cursor set on press is cleared on the next
// non-repeat key release.
enum Direction { Up, Down, Left, Right };

// The audible refusal used whenever a key or action cannot apply to the current selection.
void beep()
{
    Alerts::current().beep();
}

// Used to decide which side of the root a branch lies on; a branch without a main graphic counts
// as sitting at x = 0.
float centreX(const TWMapBranch &branch)
{
    return branch.mainGraphic() ? branch.mainGraphic()->bounds().midX() : 0;
}

using Action = std::function<void(TWGraphicView &, const QVariant &)>;

// Built once on first use as a function-local static. The four delete selectors all call
// deleteSelection, and only insertText: reads the argument.
const QHash<QString, Action> &canvasActions()
{
    static const QHash<QString, Action> actions{
        {QStringLiteral("selectNextBranchUp:"),
         [](TWGraphicView &v, const QVariant &) { v.selectNextBranchUp(); }},
        {QStringLiteral("selectNextBranchDown:"),
         [](TWGraphicView &v, const QVariant &) { v.selectNextBranchDown(); }},
        {QStringLiteral("selectNextBranchLeft:"),
         [](TWGraphicView &v, const QVariant &) { v.selectNextBranchLeft(); }},
        {QStringLiteral("selectNextBranchRight:"),
         [](TWGraphicView &v, const QVariant &) { v.selectNextBranchRight(); }},
        {QStringLiteral("nudgeUp:"), [](TWGraphicView &v, const QVariant &) { v.nudgeUp(); }},
        {QStringLiteral("nudgeDown:"), [](TWGraphicView &v, const QVariant &) { v.nudgeDown(); }},
        {QStringLiteral("nudgeLeft:"), [](TWGraphicView &v, const QVariant &) { v.nudgeLeft(); }},
        {QStringLiteral("nudgeRight:"), [](TWGraphicView &v, const QVariant &) { v.nudgeRight(); }},
        {QStringLiteral("addSiblingBranch:"),
         [](TWGraphicView &v, const QVariant &) { v.addSiblingBranch(); }},
        {QStringLiteral("delete:"),
         [](TWGraphicView &v, const QVariant &) { v.deleteSelection(); }},
        {QStringLiteral("deleteForward:"),
         [](TWGraphicView &v, const QVariant &) { v.deleteSelection(); }},
        {QStringLiteral("deleteBackward:"),
         [](TWGraphicView &v, const QVariant &) { v.deleteSelection(); }},
        {QStringLiteral("clear:"), [](TWGraphicView &v, const QVariant &) { v.deleteSelection(); }},
        {QStringLiteral("insertText:"),
         [](TWGraphicView &v, const QVariant &text) { v.insertText(text.toString()); }},
    };
    return actions;
}

} // namespace

// --- actions ---

bool TWGraphicView::respondsToAction(const QString &selector) const
{
    // The canvas table is checked first, then the menu actions.
    return canvasActions().contains(selector) || respondsToMenuAction(selector);
}

QStringList TWGraphicView::actionSelectors()
{
    // QHash key order is unspecified, so the canvas selectors are sorted; the menu selectors are
    // appended after them as given.
    QStringList selectors = canvasActions().keys();
    selectors.sort();
    return selectors + menuActionSelectors();
}

void TWGraphicView::performAction(const QString &selector, const QVariant &argument)
{
    // A selector found in both the canvas table and the menu actions is always run from the canvas
    // table.
    const auto action = canvasActions().find(selector);
    if (action != canvasActions().end())
        (*action)(*this, argument);
    else
        performMenuAction(selector, argument);
}

// --- moving the selection to a neighbour ---

void TWGraphicView::selectNextBranchUp()
{
    // The four direction entry points only forward their Direction value, as an int, to
    // selectNeighbour.
    selectNeighbour(Up);
}

void TWGraphicView::selectNextBranchDown()
{
    selectNeighbour(Down);
}

void TWGraphicView::selectNextBranchLeft()
{
    selectNeighbour(Left);
}

void TWGraphicView::selectNextBranchRight()
{
    selectNeighbour(Right);
}

// Clears the selection, then selects the branch's enclosed text area. A branch without one leaves
// the selection empty. map() is assumed non-null here.
void TWGraphicView::selectBranch(TWMapBranch &branch)
{
    TWMap *m = map();
    m->removeAllSelectedGraphics();
    if (branch.enclosedTextArea())
        m->insertObjectInSelectedGraphicsAtIndex(branch.enclosedTextArea(), 0);
}

void TWGraphicView::selectNeighbour(int direction)
{
    TWMap *m = map();
    if (!m || !m->root())
        return;
    const std::shared_ptr<TWMapBranch> root = m->root();
    // Moving from a multiple selection is refused.
    if (m->countOfSelectedGraphics() > 1) {
        beep();
        return;
    }
    // With nothing selected, the root becomes the starting selection and no move is made.
    if (m->countOfSelectedGraphics() == 0) {
        selectBranch(*root);
    } else if (TWMapBranch *b = m->selectedGraphics().first()->branch()) {
        // The shared pointer lets indexOf match the entries in the parent's children list.
        const std::shared_ptr<TWMapBranch> keep = b->shared_from_this();
        TWMapBranch *parent = b->parent();
        const float rootCentre = centreX(*root);
        // The root has no parent, so it gets an empty sibling list and index -1. A branch missing
        // from its parent's list also gets -1, and Up/Down then does nothing and does not beep.
        const auto &siblings = parent ? parent->children() : TWMapBranch::BranchList();
        const qsizetype index = parent ? siblings.indexOf(keep) : -1;
        std::shared_ptr<TWMapBranch> next;
        bool refused = false;
        switch (direction) {
        case Up:
        case Down:
            if (!parent) {
                refused = true;
            } else if (index >= 0) {
                const qsizetype step = direction == Up ? -1 : 1;
                qsizetype at = index + step;
                // Only direct children of the root wrap. With 4 siblings at index 0, Up gives at =
                // -1, then (-1 + 4) % 4 = 3, the last one. Deeper down, index 0 going Up stays at
                // -1 and is refused.
                if (parent == root.get())
                    at = (at + siblings.size()) % siblings.size();
                if (at < 0 || at >= siblings.size())
                    refused = true;
                else
                    next = siblings.at(at);
            }
            break;
        case Left:
        case Right: {
            // Outward means away from the root on the branch's own side. For a branch right of the
            // root centre (or exactly on it), Right is outward; for a left-hand branch, Left is.
            const bool outward = [&] {
                const bool rightHand = centreX(*b) >= rootCentre;
                return direction == Right ? rightHand : !rightHand;
            }();
            if (!parent) {
                // From the root, the first child in list order on the requested side is chosen. If
                // no child lies on that side, next stays null and nothing happens, without a beep.
                for (const std::shared_ptr<TWMapBranch> &child : root->children()) {
                    const bool rightHand = centreX(*child) >= rootCentre;
                    if (rightHand == (direction == Right)) {
                        next = child;
                        break;
                    }
                }
            } else if (outward) {
                // Going outward from a leaf is refused.
                if (b->children().isEmpty())
                    refused = true;
                else
                    next = b->children().first();
            } else {
                // Going inward always selects the parent, which may be the root.
                next = parent->shared_from_this();
            }
            break;
        }
        default:
            break;
        }
        if (refused)
            beep();
        else if (next)
            selectBranch(*next);
    }

    // selectBranch can leave the selection empty when a branch has no text area.
    if (m->countOfSelectedGraphics() == 0)
        return;
    TWMapBranch *selected = m->selectedGraphics().first()->branch();
    // For a branch whose main graphic is a TWFlexiBranch, the shape itself is selected instead of
    // its text area.
    if (selected && selected->mainGraphic() &&
        selected->mainGraphic()->className() == QLatin1String("TWFlexiBranch")) {
        m->removeAllSelectedGraphics();
        m->insertObjectInSelectedGraphicsAtIndex(selected->mainGraphic(), 0);
    }
    // Runs even when the move was refused, so the current selection is always scrolled into view.
    scrollRectToVisible(m->selectedGraphics().first()->drawingBounds());
}

// --- nudging ---

void TWGraphicView::nudge(Point delta)
{
    moveSelectedGraphicByPoint(delta);
    // The canvas update is posted even when the move was refused with a beep.
    postPrintCanvasUpdate();
}

void TWGraphicView::moveSelectedGraphicByPoint(Point delta)
{
    TWMap *m = map();
    // Exactly one selected graphic is required.
    if (!m || m->countOfSelectedGraphics() != 1) {
        beep();
        return;
    }
    const std::shared_ptr<TWGraphic> graphic = m->selectedGraphics().first();
    TWMapBranch *branch = graphic->branch();
    // A branch's shape or label takes the whole branch along.
    if (branch && (graphic == branch->mainGraphic() || graphic == branch->enclosedTextArea()))
        branch->moveBranchBy(delta.x, delta.y, true);
    else
        graphic->moveBy(delta.x, delta.y);
    // Names the undo step "Nudge", using the document's undo manager when a document is attached.
    UndoManager::setActionName(m_document ? m_document->undoManager() : nullptr,
                               TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Nudge")));
}

// --- growing and pruning ---

void TWGraphicView::addSiblingBranch()
{
    TWMap *m = map();
    if (!m || m->countOfSelectedGraphics() == 0) {
        beep();
        return;
    }
    const QList<TWMapBranch *> branches = m->selectedBranches();
    // A lone root selection is refused. A multiple selection that includes the root still reaches
    // publicCreateSiblings.
    if (branches.size() == 1 && !branches.first()->parent()) {
        beep();
        return;
    }
    m->publicCreateSiblings();
    postPrintCanvasUpdate();
}

void TWGraphicView::deleteSelection()
{
    // Any text edit in progress is ended first, so deletion always runs outside editing mode.
    if (m_editingTextArea)
        endEditingTextArea();
    if (TWMap *m = map())
        m->publicDeleteSelectedGraphics();
}

// Receives the insertText: selector that keyBinding sends for printable keys, so plain typing on
// the canvas beeps.
void TWGraphicView::insertText(const QString &)
{
    // Typing on the canvas starts no edit.
    beep();
}

// --- keys ---

void TWGraphicView::keyPressEvent(QKeyEvent *event)
{
    // Dropping the keypad flag makes keypad arrows behave like the main arrow keys.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Qt reports the Mac Control key as Meta and Command as Control; the locals follow the Mac key
    // names.
    const bool control = modifiers & Qt::MetaModifier;
    const bool option = modifiers & Qt::AltModifier;
    const bool command = modifiers & Qt::ControlModifier;
    // Users here nudge with Ctrl, which the window manager leaves alone;
    // Meta, often taken by the window manager, still works where it arrives.
    const bool nudges = control || command;
    const bool shift = modifiers & Qt::ShiftModifier;
    TWMap *m = map();

    // Escape leaves full screen but does not return, so it also reaches keyBinding as
    // cancelOperation:.
    if (event->key() == Qt::Key_Escape && m_document && m_document->isFullScreen())
        m_document->endFullScreen();

    switch (event->key()) {
    case Qt::Key_Space:
        // Auto-repeated space presses find the hand cursor already set and change nothing.
        if (viewport()->cursor().shape() != Qt::OpenHandCursor) {
            viewport()->setCursor(Qt::OpenHandCursor);
            m_spaceBarPressed = true;
        }
        event->accept();
        return;
    case Qt::Key_Home:
        if (m_document)
            m_document->selectDadoZizTitle();
        event->accept();
        return;
    case Qt::Key_Up:
        // Ctrl or Meta turns an arrow into a nudge. Option and Shift are ignored here.
        nudges ? nudgeUp() : selectNextBranchUp();
        event->accept();
        return;
    case Qt::Key_Down:
        nudges ? nudgeDown() : selectNextBranchDown();
        event->accept();
        return;
    case Qt::Key_Left:
        nudges ? nudgeLeft() : selectNextBranchLeft();
        event->accept();
        return;
    case Qt::Key_Right:
        nudges ? nudgeRight() : selectNextBranchRight();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A single selected text area starts editing in place. Otherwise the editing request goes
        // to the router, and a beep follows if nothing handles it.
        if (m && m->countOfSelectedGraphics() == 1) {
            if (auto text = std::dynamic_pointer_cast<TWTextArea>(m->selectedGraphics().first())) {
                text->setIsEditing(true);
                event->accept();
                return;
            }
        }
        if (!m_router.sendAction(QStringLiteral("startEditingSelectedBranch:")))
            beep();
        event->accept();
        return;
    case Qt::Key_Tab:
        // Option-Tab still creates children. A Tab with Command, Control or Shift falls through to
        // keyBinding.
        if (!command && !control && !shift) {
            if (m)
                m->publicCreateChildren();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Backtab:
        // Qt delivers Shift+Tab as Backtab.
        if (shift) {
            addSiblingBranch();
            event->accept();
            return;
        }
        break;
    case Qt::Key_T:
        // Saving the theme does not consume the key, so the event still goes on to keyBinding.
        if (shift && (control || option) && m_document)
            m_document->saveTheme();
        break;
    default:
        break;
    }
    keyBinding(event);
}

void TWGraphicView::keyBinding(QKeyEvent *event)
{
    QString selector;
    QVariant argument;
    switch (event->key()) {
    case Qt::Key_Backspace:
        selector = QStringLiteral("deleteBackward:");
        break;
    case Qt::Key_Delete:
        selector = QStringLiteral("deleteForward:");
        break;
    case Qt::Key_Escape:
        selector = QStringLiteral("cancelOperation:");
        break;
    default: {
        const QString text = event->text();
        // Alt is allowed, so characters typed with Option count as text; Ctrl or Meta never do.
        const bool typed = !text.isEmpty() && text.at(0).isPrint() &&
                           !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
        if (typed) {
            selector = QStringLiteral("insertText:");
            argument = text;
        }
        break;
    }
    }
    if (selector.isEmpty() || !m_router.targetForAction(selector)) {
        // Left to the window's shortcuts.
        event->ignore();
        return;
    }
    // Once a target exists, the event is accepted whether or not the action succeeds; failure only
    // beeps.
    if (!m_router.sendAction(selector, argument))
        beep();
    event->accept();
}

void TWGraphicView::keyReleaseEvent(QKeyEvent *event)
{
    // The release of any non-repeat key, not only space, restores the arrow cursor when the hand
    // is showing.
    if (!event->isAutoRepeat() && viewport()->cursor().shape() == Qt::OpenHandCursor) {
        viewport()->setCursor(Qt::ArrowCursor);
        m_spaceBarPressed = false;
    }
    QAbstractScrollArea::keyReleaseEvent(event);
}
