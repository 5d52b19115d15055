#include "model/TWBranchConnectionsKept.h"

#include "graphics/TWConnectionGraphic.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "platform/UndoManager.h"

#include <vector>

struct TWBranchConnectionsKept::Noted
{
    std::weak_ptr<TWMap> map;
    struct Connection
    {
        std::weak_ptr<TWConnectionGraphic> graphic;
        Rect before, after;
    };
    std::vector<Connection> connections;
};

namespace {

using Noted = TWBranchConnectionsKept::Noted;

void putBack(TWMap &map, const Noted &noted, bool after)
{
    UndoManager *undo = map.undoManager();
    if (undo)
        undo->disableUndoRegistration();
    for (const Noted::Connection &c : noted.connections) {
        const std::shared_ptr<TWConnectionGraphic> graphic = c.graphic.lock();
        if (!graphic || graphic->map() != &map)
            continue;
        graphic->updateBounds();
        graphic->setBounds(after ? c.after : c.before);
    }
    if (undo)
        undo->enableUndoRegistration();
}

// Registered first for the side before the step and last for the side
// after it, so that it runs last whichever way the step is replayed; each
// run registers its partner for the other way.
void keep(const std::shared_ptr<Noted> &noted, bool putBackWhenRun, bool after)
{
    const std::shared_ptr<TWMap> map = noted->map.lock();
    if (!map)
        return;
    UndoManager::registerUndo(map->undoManager(), [noted, putBackWhenRun, after] {
        const std::shared_ptr<TWMap> map = noted->map.lock();
        if (!map)
            return;
        if (putBackWhenRun)
            putBack(*map, *noted, after);
        keep(noted, !putBackWhenRun, after);
    });
}

// The step leaves each curve placed between its ends as they stand when it
// closes: a curve placed while an end was still on its way would be kept.
void noteAfter(const std::shared_ptr<Noted> &noted)
{
    const std::shared_ptr<TWMap> map = noted->map.lock();
    for (Noted::Connection &c : noted->connections)
        if (const std::shared_ptr<TWConnectionGraphic> graphic = c.graphic.lock()) {
            if (map && graphic->map() == map.get())
                graphic->updateBounds();
            c.after = graphic->bounds();
        }
    keep(noted, false, true);
}

} // namespace

TWBranchConnectionsKept::TWBranchConnectionsKept(const TWMapBranch &branch)
{
    TWMap *map = branch.map();
    const UndoManager *undo = map ? map->undoManager() : nullptr;
    if (!undo || !undo->isUndoRegistrationEnabled() || undo->isUndoing() || undo->isRedoing())
        return;
    m_noted = std::make_shared<Noted>();
    m_noted->map = map->weak_from_this();
    const auto note = [this](const std::shared_ptr<TWConnectionGraphic> &c) {
        if (c)
            m_noted->connections.push_back({c, c->bounds(), c->bounds()});
    };
    note(branch.connectionGraphic());
    for (const std::shared_ptr<TWMapBranch> &child : branch.children())
        note(child->connectionGraphic());
    keep(m_noted, true, false);
}

TWBranchConnectionsKept::~TWBranchConnectionsKept()
{
    if (!m_noted)
        return;
    const std::shared_ptr<TWMap> map = m_noted->map.lock();
    UndoManager *undo = map ? map->undoManager() : nullptr;
    if (!undo)
        return;
    // What follows from the change (the canvas's layout, the map moved
    // clear of the edge) joins the step before it closes: the connections
    // are noted as it closes.
    if (undo->stepIsOpen()) {
        QObject::connect(
            undo, &UndoManager::stepWillClose, undo, [noted = m_noted] { noteAfter(noted); },
            Qt::SingleShotConnection);
        return;
    }
    noteAfter(m_noted);
}
