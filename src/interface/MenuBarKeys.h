#pragma once

#include <QString>

class QMenuBar;
class QWidget;

// The menu bar reached by the keyboard, as on every desktop of the platform:
// each title of a menu bar carries a mnemonic of its own (Alt and the
// letter open it), and F10 opens the first menu of the window's bar.

// Gives each title without one the first of its letters no other title of
// the bar has taken, its initial if it can. Titles that have one keep it.
void giveMenuTitlesMnemonics(QMenuBar *bar);

// Opens the first menu of the window's menu bar; false where it has none
// shown.
bool openFirstMenu(QWidget *window);

// A title as the user reads it: the mnemonic mark taken out, a doubled
// ampersand made single.
QString withoutMnemonic(const QString &title);
