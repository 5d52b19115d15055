#include "interface/GraphemeBackspace.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>

void GraphemeBackspace::install(QTextEdit *view)
{
    if (view)
        view->installEventFilter(new GraphemeBackspace(view));
}

bool GraphemeBackspace::backspace(QTextEdit &view, const QKeyEvent &event)
{
    if (event.key() != Qt::Key_Backspace || view.isReadOnly())
        return false;
    if (event.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))
        return false;
    QTextCursor cursor = view.textCursor();
    if (cursor.hasSelection())
        return false;
    const QTextBlock block = cursor.block();
    // Joining paragraphs, list items and indents stay the view's own.
    const int inBlock = cursor.positionInBlock();
    if (!block.isValid() || inBlock <= 0)
        return false;
    // While an input method composes, Backspace is its own.
    if (const QTextLayout *layout = block.layout(); layout && !layout->preeditAreaText().isEmpty())
        return false;
    const QString text = block.text();
    if (inBlock > text.size())
        return false;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    clusters.setPosition(inBlock);
    const qsizetype start = clusters.toPreviousBoundary();
    if (start < 0 || inBlock - start <= 1)
        return false;
    cursor.setPosition(block.position() + int(start), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    view.setTextCursor(cursor);
    view.ensureCursorVisible();
    return true;
}

bool GraphemeBackspace::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress)
        if (auto *view = qobject_cast<QTextEdit *>(watched))
            if (backspace(*view, *static_cast<QKeyEvent *>(event))) {
                event->accept();
                return true;
            }
    return QObject::eventFilter(watched, event);
}
