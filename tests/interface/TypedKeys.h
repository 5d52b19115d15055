#pragma once

#include <QString>

class QWindow;

// Hands a key to the program as the window system does: queued, delivered
// at the event loop's next turn, where a turn that holds input back would
// keep it for later.
void typeAsTheWindowSystemDoes(QWindow *window, int key, const QString &text);

// Asks the window to close as the window manager does (its close box).
void closeAsTheWindowManagerDoes(QWindow *window);
