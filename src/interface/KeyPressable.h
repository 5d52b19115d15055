#pragma once

#include <QRectF>
#include <functional>

class QPainter;
class QWidget;

// A control the program draws itself and the mouse presses (a tile, a style
// well, a palette's title bar) takes the keyboard as the toolkit's buttons
// do: Tab reaches it (a click still leaves the keyboard where it was), Space
// or Return presses it, and it shows that it has the keyboard.
void takeKeyPresses(QWidget *control, std::function<void()> press);

// The focus frame of such a control, drawn within `area` while it has the
// keyboard; nothing otherwise.
void drawKeyFocus(QPainter &painter, const QWidget *control, const QRectF &area);
