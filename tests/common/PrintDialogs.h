#pragma once

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QSignalSpy>
#include <QTest>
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
// last printer offered, chosen, the file named, the dialog accepted. False
// when no print dialog came.
inline bool printToFile(const QString &path)
{
    QPrintDialog *dialog = shownPrintDialog();
    if (!dialog)
        return false;
    auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
    auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
    if (!printers || !file)
        return false;
    printers->setCurrentIndex(printers->count() - 1);
    file->setText(path);
    dialog->accept();
    return true;
}

// Answers the dialog as printToFile() does and waits for the print to end,
// which `ended` hears with its success first: that success.
inline bool printThroughTheDialog(const QString &path, QSignalSpy &ended)
{
    if (!printToFile(path)) {
        ADD_FAILURE() << "no print dialog showed";
        return false;
    }
    // A minute of the processor under the sanitizers; a hang still fails here.
    if (!QTest::qWaitFor([&ended] { return !ended.isEmpty(); }, 600000)) {
        ADD_FAILURE() << "the print never ended";
        return false;
    }
    return ended.first().first().toBool();
}

} // namespace PrintDialogs
