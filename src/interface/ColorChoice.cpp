/*
 * Reports every colour chosen in a QColorDialog. Changes come through currentColorChanged. A click
 * or Space on a picking part that leaves the colour as it was is found by comparing a change count
 * before and after the gesture. That case is reported by a queued call, and the watcher lives as a
 * child of the dialog.
 */
#include "interface/ColorChoice.h"

#include <QColorDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>

namespace {

// The parts of the dialog where a click picks a colour: the swatches of
// basic and custom colours, the hue and saturation field, the value strip.
bool picksAColor(const QObject *part)
{
    // Matched by the class names of the dialog's inner widgets; a filter goes only on parts that
    // exist when the watcher is made.
    return part->inherits("QWellArray") || part->inherits("QColorPicker") ||
           part->inherits("QColorLuminancePicker");
}

class ChoiceWatcher : public QObject
{
public:
    ChoiceWatcher(QColorDialog *dialog, QObject *context,
                  std::function<void(const QColor &)> chosen)
        : QObject(dialog), m_dialog(dialog), m_context(context), m_chosen(std::move(chosen))
    {
        for (QWidget *part : dialog->findChildren<QWidget *>())
            if (picksAColor(part))
                part->installEventFilter(this);
        // context is the receiver, so the connection ends when context is destroyed.
        connect(dialog, &QColorDialog::currentColorChanged, context, [this](const QColor &color) {
            ++m_changes;
            m_chosen(color);
        });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                m_changesAtPress = m_changes;
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
                m_changesAtPress >= 0) {
                pickedUnlessChanged(m_changesAtPress);
                m_changesAtPress = -1;
            }
            break;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Space)
                pickedUnlessChanged(m_changes);
            break;
        default:
            break;
        }
        // Returns false so that the dialog still handles each event.
        return false;
    }

private:
    // Once the dialog has handled the gesture: a colour picked that did not
    // change it is chosen all the same.
    void pickedUnlessChanged(int changesBefore)
    {
        // Queued, so it runs after the dialog has handled the gesture. For example, a press at
        // count 3 on the swatch already current emits no change, the count stays 3, and
        // currentColor is reported once.
        QMetaObject::invokeMethod(
            this,
            [this, changesBefore] {
                if (m_dialog && m_context && m_changes == changesBefore)
                    m_chosen(m_dialog->currentColor());
            },
            Qt::QueuedConnection);
    }

    // The QPointers turn null when the dialog or context is destroyed, which stops any queued
    // report.
    QPointer<QColorDialog> m_dialog;
    QPointer<QObject> m_context;
    std::function<void(const QColor &)> m_chosen;
    int m_changes = 0;
    int m_changesAtPress = -1;
};

} // namespace

void whenColorChosen(QColorDialog *dialog, QObject *context,
                     std::function<void(const QColor &color)> chosen)
{
    // With a null dialog, context or callback, nothing is watched.
    if (dialog && context && chosen)
        new ChoiceWatcher(dialog, context, std::move(chosen));
}
