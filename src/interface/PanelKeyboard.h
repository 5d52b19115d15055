#pragma once

class QApplication;

// The keyboard alone reaches every control of every window and leaves each,
// as the desktop has it:
// - Return presses a panel's default button, whichever control has the
//   keyboard (Space presses the focused button); a text view keeps it; a
//   panel with pages presses the default of the page shown;
// - Tab and Shift+Tab leave a list or table for the next or previous
//   control rather than walking its cells, and reach a toolbar's buttons;
// - Control+Tab and Control+Shift+Tab move to the next and previous control
//   of the window from anywhere, the views that take Tab for themselves (the
//   map, the outline, a text) included;
// - every menu bar's titles carry mnemonics, and F10 opens the first menu.
// Installed once on the application, which owns it: every window shown from
// then on keeps these rules.
void keepPanelKeyboard(QApplication *application);

// Whether the control that has the keyboard now was reached by Tab or
// Control+Tab (or had it when its window was last in front), rather than
// clicked or given it by the program.
bool keyboardReachedByTab();
