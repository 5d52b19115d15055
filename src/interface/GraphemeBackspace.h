#pragma once

#include <QObject>

class QKeyEvent;
class QTextEdit;

// Backspace takes back the whole character the user sees before the caret
// (a flag, a family of people, a letter with its accents), as Delete and the
// arrow keys already treat it, instead of its last code point.
class GraphemeBackspace : public QObject
{
public:
    // Handles Backspace for `view` from now on; the filter belongs to it.
    static void install(QTextEdit *view);

    // Removes the character cluster before the caret for Backspace (alone
    // or with Shift) when nothing is selected, nothing is being composed
    // and the cluster is longer than one unit; answers whether it did.
    // Everything else is left to the view.
    static bool backspace(QTextEdit &view, const QKeyEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
