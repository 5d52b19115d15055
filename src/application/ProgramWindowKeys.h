#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>

class QKeyEvent;
class QWidget;

// The program's windows beside its documents (panels, the outline window,
// preferences, help, the media browser, tutorials, torn-off palettes) serve
// the document in front; they are never where the menus live. For them:
// - the menus' keys that the window leaves unused reach the front
//   document's menu bar (or the menu window while no document is open);
// - Escape and the Close key close the window itself;
// - they never keep the program running once its last document closed.
// Installed on the application; modal questions keep their own keys.
class ProgramWindowKeys : public QObject
{
    Q_OBJECT

public:
    explicit ProgramWindowKeys(QObject *parent = nullptr);

    // The window holding the menus the keys go to: the front document's,
    // else the menu window while it shows; null for none.
    static QWidget *menuWindow();
    // Whether the window is one of the program's own that serves documents.
    static bool servesDocuments(const QWidget *window);
    // The shortcuts a typed key stands for, as the menu bar matches them:
    // as typed, and with or without the Shift its character takes.
    static QList<QKeySequence> shortcutsTyped(const QKeyEvent &key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handleKey(QWidget *window, QKeyEvent *key);
};
