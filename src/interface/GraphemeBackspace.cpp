/*
 * Handles Backspace in a QTextEdit through a key filter, removing the whole grapheme cluster
 * before the caret as one selection when that cluster spans more than one UTF-16 unit; every other
 * case falls through to the view. Cluster starts come from Qt's grapheme boundary finder, except
 * within runs of regional indicator symbols, which are paired counting from the start of the run.
 */
#include "interface/GraphemeBackspace.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>

namespace {

bool regionalIndicatorAt(const QString &text, qsizetype at)
{
    // Each regional indicator is a surrogate pair, two UTF-16 units; both halves are checked
    // before decoding.
    if (at < 0 || at + 1 >= text.size() || !text[at].isHighSurrogate() ||
        !text[at + 1].isLowSurrogate())
        return false;
    const char32_t c = QChar::surrogateToUcs4(text[at], text[at + 1]);
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// Where the cluster that ends at `at` begins. Flag letters pair from the
// start of their run; the boundary finder splits a flag that follows a
// pictograph.
qsizetype clusterStartBefore(const QString &text, qsizetype at)
{
    if (regionalIndicatorAt(text, at - 2)) {
        qsizetype run = at - 2;
        while (regionalIndicatorAt(text, run - 2))
            run -= 2;
        // Example: three indicators before at = 6, run starting at 0: (6 − 0) / 2 = 3, odd, so
        // only the last one from 4 goes, as the first two form a flag; with four, the even count
        // removes the last pair from at − 4.
        return ((at - run) / 2) % 2 == 0 ? at - 4 : at - 2;
    }
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    clusters.setPosition(int(at));
    // Yields −1 when there is no earlier boundary, which backspace then declines.
    return clusters.toPreviousBoundary();
}

} // namespace

void GraphemeBackspace::install(QTextEdit *view)
{
    if (view)
        view->installEventFilter(new GraphemeBackspace(view));
}

bool GraphemeBackspace::backspace(QTextEdit &view, const QKeyEvent &event)
{
    if (event.key() != Qt::Key_Backspace || view.isReadOnly())
        return false;
    // Any other modifier, such as Ctrl or Alt, keeps the view's own Backspace behaviour.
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
    const qsizetype start = clusterStartBefore(text, inBlock);
    // A one-unit cluster is left to the view, whose own Backspace removes it the same way.
    if (start < 0 || inBlock - start <= 1)
        return false;
    // Extends the selection from the caret back to the cluster start, so one removal takes the
    // whole cluster.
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
                // Returning true stops the view from also handling the key.
                event->accept();
                return true;
            }
    return QObject::eventFilter(watched, event);
}
