#pragma once

class QApplication;
class QObject;
class QWidget;

// A window that serves whichever document is in front (a floating palette,
// the outline window, the spelling panel) belongs to the program as a whole:
// on X it is named transient for the program's window group, which the
// window manager keeps it above, every document window of the program
// alike; set once, before the window is first shown, so no window ever
// changes owner while the window manager holds it. Wayland knows no group:
// each time the window is shown it is named transient for the document
// window in front, which the compositor keeps it above; shown before any
// document, or left by its document's window, it is shown again above the
// next document window to show. Does nothing on any other platform.
void ownByProgram(QWidget *window);

// A panel or question the user asked for is every modal dialog the program
// shows: the file panels, the print and page setup sheets, the export,
// theme and template panels, every alert. Until it is answered it is above
// every window of the program, the program's own panels (Find, Spelling,
// Colors, Fonts, palettes, the Tool Palette, the progress panel) included,
// whichever of them the user clicks:
// - a question for the whole program belongs to the program's window group,
//   one asked from an asked panel to that panel, a sheet to its document;
// - while the program is in front it stays on top, unless it is a sheet and
//   another document is in front: that document goes on above it;
// - while one stays on top, the windows of the program that stay on top
//   otherwise are let down.
// The windows of the program that stay on top (the Tool Palette, the
// progress panel) are owned by the program as they are first shown, so
// that a panel raised is above every other panel.
// Installed once on the application, which owns it: every modal dialog
// shown from then on passes through it as it is shown.
void keepAskedPanelsInFront(QApplication *application);

// A panel shared by the whole program (Fonts, Colors, the link panels) goes
// while the application object still runs: at the end of its event loop, or
// with releaseSharedPanels as the object goes without having run it to the
// end. Torn down later, with the object's children, its widgets would ask
// the toolkit for services already gone.
void goesWithApplication(QObject *shared);
void releaseSharedPanels();
