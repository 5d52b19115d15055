#pragma once

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPrintDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace PrintDialogs {

// The print dialog the program shows, once it is up; null when none came.
inline QPrintDialog *shownPrintDialog()
{
    QPrintDialog *shown = nullptr;
    const bool came = QTest::qWaitFor(
        [&shown] {
            for (QWidget *widget : QApplication::allWidgets())
                if (auto *dialog = qobject_cast<QPrintDialog *>(widget);
                    dialog && dialog->isVisible())
                    shown = dialog;
            return shown != nullptr;
        },
        20000);
    return came ? shown : nullptr;
}

// Answers it as a user who prints into a file: "Print to File (PDF)", the
// last printer offered, chosen, the file named, the Print button pressed, so
// that the dialog's own checks of the file come first. False when no print
// dialog came, or it is still up.
inline bool printToFile(const QString &path)
{
    QPrintDialog *dialog = shownPrintDialog();
    if (!dialog)
        return false;
    auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
    auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    QPushButton *print = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
    if (!printers || !file || !print)
        return false;
    printers->setCurrentIndex(printers->count() - 1);
    file->setText(path);
    // The dialog asks before it replaces a file: the user says Yes. Any
    // other question it asks (a folder, a file it cannot write) is answered
    // and the dialog stays up, which the caller is told.
    QTimer answer;
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [&answer] {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible()) {
                answer.stop();
                QAbstractButton *yes = box->button(QMessageBox::Yes);
                QTest::mouseClick(yes ? yes : box->buttons().value(0), Qt::LeftButton);
                return;
            }
    });
    answer.start();
    const QPointer<QPrintDialog> shown(dialog);
    QTest::mouseClick(print, Qt::LeftButton);
    answer.stop();
    if (shown && shown->isVisible()) {
        shown->reject();
        return false;
    }
    return true;
}

// Answers the dialog as printToFile() does, then does `meanwhile` while the
// print runs, and waits for the print to end, which `ended` hears with its
// success first: that success.
inline bool printThroughTheDialog(const QString &path, QSignalSpy &ended,
                                  const std::function<void()> &meanwhile = {})
{
    if (!printToFile(path)) {
        ADD_FAILURE() << "the print dialog did not show, or did not take " << path.toStdString();
        return false;
    }
    if (meanwhile)
        meanwhile();
    // A minute of the processor under the sanitizers; a hang still fails here.
    if (!QTest::qWaitFor([&ended] { return !ended.isEmpty(); }, 600000)) {
        ADD_FAILURE() << "the print never ended";
        return false;
    }
    return ended.first().first().toBool();
}

} // namespace PrintDialogs
