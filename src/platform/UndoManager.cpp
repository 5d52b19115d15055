/*
 * Records each change's reverting closure into an open step, closes steps onto an undo stack, and
 * replays the newest step to move its inverse between the undo and redo stacks. Outside replay,
 * registration opens a pass group whose close is queued on the event loop, and explicit groups
 * raise m_level around it. Replay sets the state and level 1, so the closures' own registrations
 * collect as the inverse step. Dropped and replaced steps wait in m_releasing until a single-shot
 * timer destroys them.
 */
#include "platform/UndoManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>
#include <algorithm>

UndoManager::UndoManager(QObject *parent) : QObject(parent) {}

UndoManager::~UndoManager() = default;

void UndoManager::registerUndo(UndoManager *manager, Closure closure)
{
    if (manager)
        manager->registerUndo(std::move(closure));
}

void UndoManager::setActionName(UndoManager *manager, const QString &name)
{
    if (manager)
        manager->setActionName(name);
}

void UndoManager::registerUndo(Closure closure)
{
    // While registration is disabled nothing is recorded and the redo stack is kept.
    if (!closure || m_disabled > 0)
        return;
    // Only outside replay: registrations made by undo or redo closures go to the inverse step and
    // leave the redo stack alone. Every such registration clears it, not only the first of a step.
    if (m_state == State::Idle) {
        if (m_level == 0) {
            if (!m_groupsByEvent) {
                qWarning("UndoManager: registration outside any undo group ignored");
                return;
            }
            // With level 0 and grouping by event, this registration makes a level-1 pass group
            // that the end of the event-loop pass closes.
            openPassGroup();
        }
        // A new change makes the undone steps meaningless.
        releaseLater(m_redoStack);
    }
    m_open.actions.push_back(std::move(closure));
}

void UndoManager::openPassGroup()
{
    m_level = 1;
    m_passGroup = true;
    m_open = Step();
    scheduleClose();
}

void UndoManager::scheduleClose()
{
    // One queued close at a time, however many groups open in a pass.
    if (m_closeScheduled)
        return;
    m_closeScheduled = true;
    // Queued behind whatever the current pass is doing; dropped if we die first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before closing, so a pass group opened after this one queues its own close.
            m_closeScheduled = false;
            closeEventGroup();
        },
        Qt::QueuedConnection);
}

void UndoManager::closeEventGroup()
{
    if (m_state != State::Idle || m_level == 0 || !m_passGroup)
        return;
    if (m_level > 1) {
        // Explicit groups are nested in the pass group, so endUndoGrouping queues the close again
        // once back at level 1.
        m_passEndedWhileNested = true;
        return;
    }
    closeOpenStep();
}

void UndoManager::closeOpenStep()
{
    // m_closing keeps a nested close from announcing again. Raising m_level to at least 1 makes
    // registrations from stepWillClose handlers append to m_open instead of opening a new pass
    // group.
    if (m_state == State::Idle && !m_open.actions.empty() && !m_closing) {
        // Still open while it is told: what registers now joins it.
        m_closing = true;
        m_level = std::max(m_level, 1);
        emit stepWillClose();
        m_closing = false;
    }
    m_level = 0;
    m_passGroup = false;
    m_passEndedWhileNested = false;
    Step step = std::move(m_open);
    m_open = Step();
    // A group that registered nothing leaves stacks, positions and signals untouched.
    if (step.actions.empty())
        return;
    // For example, with m_lastPosition 7 this step gets 8, and historyPosition becomes 8.
    step.position = ++m_lastPosition;
    push(m_undoStack, std::move(step));
    emit groupClosed();
}

void UndoManager::push(std::deque<Step> &stack, Step &&step)
{
    stack.push_back(std::move(step));
    // With m_levels 3, a fourth push drops the oldest step. A value of 0 never trims.
    if (m_levels > 0)
        while (int(stack.size()) > m_levels)
            dropOldest(stack);
}

void UndoManager::dropOldest(std::deque<Step> &stack)
{
    // Undoing now stops at the state right after the dropped step, so its position becomes what
    // historyPosition reports on an empty undo stack.
    if (&stack == &m_undoStack)
        m_floor = stack.front().position;
    releaseLater(std::move(stack.front()));
    stack.pop_front();
}

void UndoManager::releaseLater(std::deque<Step> &steps)
{
    for (Step &step : steps)
        releaseLater(std::move(step));
    steps.clear();
}

void UndoManager::releaseLater(Step &&step)
{
    // Without an application no timer can run, so the step is destroyed with the caller's object
    // instead.
    if (step.actions.empty() || !QCoreApplication::instance())
        return;
    m_releasing.push_back(std::move(step));
    if (!m_releaseTimer) {
        m_releaseTimer = new QTimer(this);
        m_releaseTimer->setSingleShot(true);
        // The steps are moved out first, so m_releasing is already empty while their closures are
        // destroyed.
        connect(m_releaseTimer, &QTimer::timeout, this, [this] {
            // A closure let go may drop the last hold on objects that react.
            std::vector<Step> releasing = std::exchange(m_releasing, {});
        });
    }
    // Restarting the timer delays the release until ReleaseAfterMs after the latest drop.
    m_releaseTimer->start(ReleaseAfterMs);
}

void UndoManager::beginUndoGrouping()
{
    if (m_level == 0 && m_state == State::Idle) {
        // The level ends at 2 here, so ending this group leaves the step open until the pass
        // closes it.
        if (m_groupsByEvent) {
            // The pass group stays the step; this one nests inside it.
            openPassGroup();
        } else {
            m_open = Step();
            m_passGroup = false;
        }
    }
    ++m_level;
}

void UndoManager::endUndoGrouping()
{
    // During replay, level 1 belongs to replay itself.
    if (m_level == 0 || (m_state != State::Idle && m_level == 1)) {
        qWarning("UndoManager: endUndoGrouping without a matching beginUndoGrouping");
        return;
    }
    --m_level;
    if (m_state != State::Idle)
        return;
    if (m_level == 0) {
        closeOpenStep();
    } else if (m_level == 1 && m_passGroup && m_passEndedWhileNested) {
        // The pass that opened the group is over; close it at the end of this one.
        m_passEndedWhileNested = false;
        scheduleClose();
    }
}

void UndoManager::setActionName(const QString &name)
{
    // A step undone or redone keeps its name: the setters it replays would
    // name it after what they do now, the opposite of the step.
    if (m_level > 0 && m_state == State::Idle) {
        m_open.actionName = name;
        m_open.namedByCommand = true;
    }
}

void UndoManager::setDefaultActionName(const QString &name)
{
    if (m_level > 0 && m_state == State::Idle && !m_open.namedByCommand)
        m_open.actionName = name;
}

void UndoManager::setDefaultActionName(UndoManager *manager, const QString &name)
{
    if (manager)
        manager->setDefaultActionName(name);
}

QString UndoManager::undoActionName() const
{
    if (m_state == State::Idle && m_level > 0 && !m_open.actions.empty())
        return m_open.actionName;
    return m_undoStack.empty() ? QString() : m_undoStack.back().actionName;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back().actionName;
}

bool UndoManager::canUndo() const
{
    if (m_state != State::Idle)
        return false;
    // An explicit group blocks undo; an open pass group does not, since undo closes it first.
    if (m_level > 1 || (m_level == 1 && !m_passGroup))
        return false;
    return !m_undoStack.empty() || (m_level == 1 && !m_open.actions.empty());
}

bool UndoManager::canRedo() const
{
    if (m_state != State::Idle)
        return false;
    if (m_level > 1 || (m_level == 1 && !m_passGroup))
        return false;
    if (m_level == 1 && !m_open.actions.empty())
        return false; // closing that step clears the redo stack
    return !m_redoStack.empty();
}

bool UndoManager::prepareForUndoOrRedo(const char *what)
{
    if (m_state != State::Idle) {
        qWarning("UndoManager: %s refused while undoing or redoing", what);
        return false;
    }
    if (m_level == 1 && m_passGroup) {
        closeOpenStep();
    } else if (m_level > 0) {
        qWarning("UndoManager: %s refused while an undo group is open", what);
        return false;
    }
    return true;
}

void UndoManager::replay(std::deque<Step> &from, std::deque<Step> &to, State state)
{
    Step step = std::move(from.back());
    from.pop_back();

    m_state = state;
    // Level 1 without a pass group makes registerUndo append without clearing the redo stack or
    // queuing a close.
    m_level = 1;
    m_passGroup = false;
    m_open = Step();
    m_open.actionName = step.actionName;
    for (auto it = step.actions.rbegin(); it != step.actions.rend(); ++it)
        (*it)();
    if (m_level != 1)
        qWarning("UndoManager: unbalanced undo grouping inside an undo or redo");

    Step inverse = std::move(m_open);
    m_open = Step();
    // Undoing step 8 and then redoing it returns historyPosition to 8.
    inverse.position = step.position;
    m_level = 0;
    m_state = State::Idle;
    // If the closures registered nothing, the step leaves both stacks.
    if (!inverse.actions.empty())
        push(to, std::move(inverse));
    releaseLater(std::move(step));
}

void UndoManager::undo()
{
    if (!prepareForUndoOrRedo("undo") || m_undoStack.empty())
        return;
    replay(m_undoStack, m_redoStack, State::Undoing);
    emit didUndo();
}

void UndoManager::redo()
{
    if (!prepareForUndoOrRedo("redo") || m_redoStack.empty())
        return;
    replay(m_redoStack, m_undoStack, State::Redoing);
    emit didRedo();
}

void UndoManager::disableUndoRegistration()
{
    ++m_disabled;
}

void UndoManager::enableUndoRegistration()
{
    if (m_disabled == 0) {
        qWarning("UndoManager: enableUndoRegistration without a matching disable");
        return;
    }
    --m_disabled;
}

void UndoManager::setLevelsOfUndo(int levels)
{
    m_levels = levels < 0 ? 0 : levels;
    if (m_levels == 0)
        return;
    while (int(m_undoStack.size()) > m_levels)
        dropOldest(m_undoStack);
    while (int(m_redoStack.size()) > m_levels)
        dropOldest(m_redoStack);
}

void UndoManager::removeAllActions()
{
    // These steps are destroyed at once, not through the timer, along with any already waiting.
    m_undoStack.clear();
    m_redoStack.clear();
    m_releasing.clear();
    m_open.actions.clear();
    m_disabled = 0;
    // What the steps led to is unknown from here: a position of its own.
    m_floor = ++m_lastPosition;
    // During replay the level and state stay as replay set them; only the collected actions go.
    if (m_state == State::Idle) {
        m_level = 0;
        m_passGroup = false;
        m_passEndedWhileNested = false;
        m_open = Step();
    }
}
