/*
 * Template helpers for TWMapsDoc's undoable list edits and checked reads. registerUndo wraps an
 * inverse action in a step that holds the document only weakly. listInsert, listRemove and
 * listReplace each check the index, register the inverse member function with whatever value it
 * needs, and only then change the list. The TWMapsDocDetail helpers read ranges and single items,
 * and on a bad index they warn and return an empty list or a default value rather than failing.
 */
#pragma once

// Shared by the implementation files of TWMapsDoc only.

#include "model/TWMapsDoc.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"

#include <QDebug>
#include "platform/UndoStepNames.h"

// Registers `inverse(TWMapsDoc &)` with the document's undo manager. The step
// refers to the document weakly: the undo manager belongs to the document
// window, which may outlive this document.
template <class F> void TWMapsDoc::registerUndo(F &&inverse)
{
    // With registration inactive no step is recorded, but the list helpers below still change
    // their lists.
    if (!undoRegistrationActive())
        return;
    std::weak_ptr<TWMapsDoc> self = weak_from_this();
    // The inverse is moved into the closure, and the closure is mutable so a callable with a
    // non-const call operator can still be invoked.
    m_undoManager->registerUndo([self, inverse = std::forward<F>(inverse)]() mutable {
        // If the document is already gone when the step runs, the step does nothing.
        if (const std::shared_ptr<TWMapsDoc> document = self.lock())
            inverse(*document);
    });
}

template <class T>
bool TWMapsDoc::listInsert(QList<T> &list, const T &value, int index,
                           void (TWMapsDoc::*inverseRemove)(int), const char *actionName)
{
    // An index equal to the size appends, so a three-item list accepts 0 through 3.
    if (index < 0 || index > list.size()) {
        qWarning().noquote() << "TWMapsDoc: insertion at index" << index << "out of range";
        return false;
    }
    // Inserting at index 2 registers a removal at index 2 as its undo.
    registerUndo([index, inverseRemove](TWMapsDoc &d) { (d.*inverseRemove)(index); });
    nameSetterStep(undoManager(), actionName);
    list.insert(index, value);
    return true;
}

template <class T>
bool TWMapsDoc::listRemove(QList<T> &list, int index,
                           void (TWMapsDoc::*inverseInsert)(const T &, int), const char *actionName)
{
    if (index < 0 || index >= list.size()) {
        qWarning().noquote() << "TWMapsDoc: removal at index" << index << "out of range";
        return false;
    }
    // The old element is copied before removeAt, so the undo can put the same value back at the
    // same index.
    registerUndo([old = list.at(index), index, inverseInsert](TWMapsDoc &d) {
        (d.*inverseInsert)(old, index);
    });
    nameSetterStep(undoManager(), actionName);
    list.removeAt(index);
    return true;
}

template <class T>
bool TWMapsDoc::listReplace(QList<T> &list, int index, const T &value,
                            void (TWMapsDoc::*inverseReplace)(int, const T &),
                            const char *actionName)
{
    if (index < 0 || index >= list.size()) {
        qWarning().noquote() << "TWMapsDoc: replacement at index" << index << "out of range";
        return false;
    }
    // The value is captured before it is overwritten, so the undo restores it.
    registerUndo([old = list.at(index), index, inverseReplace](TWMapsDoc &d) {
        (d.*inverseReplace)(index, old);
    });
    nameSetterStep(undoManager(), actionName);
    list[index] = value;
    return true;
}

namespace TWMapsDocDetail {
// A sub-range of a list, empty (with a warning) when it does not fit.
template <class T> QList<T> range(const QList<T> &list, int location, int length)
{
    // The sum is taken as qsizetype so location plus length cannot wrap around in int when
    // location is near INT_MAX.
    if (location < 0 || length < 0 || qsizetype(location) + length > list.size()) {
        qWarning().noquote() << "TWMapsDoc: range" << location << length << "out of bounds";
        return {};
    }
    return list.mid(location, length);
}

// Returns a copy, and an out-of-range index yields a default-constructed T, such as a null
// pointer.
template <class T> T at(const QList<T> &list, int index)
{
    if (index < 0 || index >= list.size()) {
        qWarning().noquote() << "TWMapsDoc: index" << index << "out of range";
        return T();
    }
    return list.at(index);
}
} // namespace TWMapsDocDetail
