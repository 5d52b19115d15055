#pragma once

#include <QList>

class TWMap;
class TWMapBranch;

// Where branches given to one parent go: a paste, a graft, a new map's
// first level. Each goes where the map's layout puts a new child (beside its
// parent, stacked with its siblings, or into the widest gap around the
// root), and the branches placed through one placement stand in the order
// they were given, whatever way round the layout fills its places.
class TWBranchPlacement
{
public:
    TWBranchPlacement(TWMap &map, TWMapBranch &parent);

    // Moves `branch`, not yet among the parent's children, where the next
    // one goes; some layouts move the parent's children too, and those
    // placed before it through this placement may change places with it.
    void place(TWMapBranch &branch);

private:
    void keepOrder();

    TWMap &m_map;
    TWMapBranch &m_parent;
    QList<TWMapBranch *> m_placed;
};
