#pragma once

#include <memory>

class TWMapBranch;

// A step that changes a branch's shape (its kind, its size, the room it
// takes) moves the connections that end at it. Undo and Redo put the shapes
// back one at a time, and a connection is placed again as each of its ends
// comes back, so between one end put back and the other not yet. One of
// these, kept for as long as the step changes the branch, notes the
// connection to the parent and those to the children as they stood before
// and, placed once more between their ends, as the step leaves them when it
// closes; the last thing either replay does is place each curve again
// between its ends as they then stand and give it the bounds noted for that
// side.
class TWBranchConnectionsKept
{
public:
    explicit TWBranchConnectionsKept(const TWMapBranch &branch);
    ~TWBranchConnectionsKept();
    TWBranchConnectionsKept(const TWBranchConnectionsKept &) = delete;
    TWBranchConnectionsKept &operator=(const TWBranchConnectionsKept &) = delete;

    struct Noted;

private:
    std::shared_ptr<Noted> m_noted;
};
