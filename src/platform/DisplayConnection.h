#pragma once

#include <functional>

// The program's connection to the display its windows are on. On X and on
// Wayland the toolkit ends the program as soon as it finds that connection
// broken (the X server or the compositor ended or crashed, a logout took it
// down): nothing the event loop would run comes after that.
namespace DisplayConnection {

// Whether the connection to the X server broke, or the toolkit said that
// its connection to the Wayland compositor did. False on any other window
// system.
bool isLost();

// `ending` runs on the main thread when the toolkit has found the
// connection broken, just before it ends the program: it must do its work
// at once, without waiting for the event loop, which never runs again.
// What it asks of windows then is dropped. Replaces the one set before; an
// empty function sets none.
void setLossHandler(std::function<void()> ending);

// Tests: the connection counts as broken (or not) from now on.
void setLostForTesting(bool lost);

} // namespace DisplayConnection
