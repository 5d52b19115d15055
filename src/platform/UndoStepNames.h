#pragma once

#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"

// A setter's name for the open undo step: it names a step no user operation
// has named, so the operation that calls the setter keeps its own name.
// Nothing is looked up for changes made without a step to name (an import
// sets thousands of values with undo off).
inline void nameSetterStep(UndoManager *undo, const char *name,
                           const char *table = StringTable::DadoZiz)
{
    if (!undo || !name || !undo->isUndoRegistrationEnabled() || undo->groupingLevel() == 0)
        return;
    undo->setDefaultActionName(TWLocalizedString(table, QString::fromUtf8(name)));
}
