#pragma once

#include <functional>

class QColor;
class QColorDialog;
class QObject;

// Calls `chosen` with every colour the user picks in `dialog`, while
// `context` lives: each change of its colour, and a swatch or a point of
// the picker clicked (or a swatch taken with Space) that shows the colour
// it already has, which the dialog itself does not report.
void whenColorChosen(QColorDialog *dialog, QObject *context,
                     std::function<void(const QColor &color)> chosen);
