#pragma once

class QWidget;

// A window that serves whichever document is in front (a floating palette,
// the outline window, the spelling panel) belongs to the program as a whole:
// it is named transient for the program's window group, which the window
// manager keeps it above, every document window of the program alike. It is
// set once, before the window is first shown, so no window ever changes
// owner while the window manager holds it. A question asked for one window
// owned so stacks above the program's panels, which the window manager
// keeps above every window of the program that is not so owned. Does
// nothing where the windows have no X server.
void ownByProgram(QWidget *window);
