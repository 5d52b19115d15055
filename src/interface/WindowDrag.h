#pragma once

class QWidget;

// Every window the user drags by its background (the Tool Palette, a
// floating palette window, a HUD panel) is moved by one rule: where the
// program may place windows it follows the pointer itself; where only the
// compositor places them (Wayland, which ignores a program's move), the
// compositor moves it from the press on.
namespace WindowDrag {

// Whether a window moved by the program goes where it is moved.
bool programPlacesWindows();

// Called on the press that starts the drag: where the program cannot place
// the window, hands the move to the compositor and returns true (the
// pointer's moves that follow are the compositor's); else returns false and
// the caller moves the window as the pointer moves.
bool handToCompositor(QWidget *window);

} // namespace WindowDrag
