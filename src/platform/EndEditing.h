#pragma once

#include <QString>

// Posted with a maps document as sender before that document is saved by
// an ending, closed or quit: whatever holds typing for it that is not yet in
// it (an outline row, a panel's field) writes it now.
inline const QString EndEditingNotification = QStringLiteral("TWEndEditingNotification");
