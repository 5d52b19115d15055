#pragma once

class QWidget;

// A window that serves another (a floating palette, the outline window) is
// owned by it: the window manager keeps it above its owner and with it.
// Null for none. A shown window is mapped again for the change to reach the
// window manager, which reads the owner only then; the keyboard stays where
// it is.
void setOwnerWindow(QWidget *window, QWidget *owner);
