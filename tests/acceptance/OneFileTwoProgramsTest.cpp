// One file in two programs: the window's Save notices that another program
// wrote the file since it was opened here, and asks before replacing it.

#include "TestSupport.h"
#include "AcceptanceSupport.h"

#include "../../bench/BranchDocumentGenerator.h"
#include "application/DialogAlerts.h"
#include "model/TWFileIO.h"

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>

namespace {

using TestSupport::bytesOf;

// Reads the file afresh, apart from any window, and returns the text of every branch's label. It
// returns an empty list when the file does not load.
QStringList labelsInFile(const QString &path)
{
    QStringList labels;
    std::shared_ptr<TWMapsDoc> document = TWMapsDoc::loadFromFile(path, false);
    if (!document)
        return labels;
    for (const std::shared_ptr<TWMapBranch> &branch : document->currentMap()->allBranches())
        labels << branch->enclosedTextArea()->text().string();
    document->detach();
    return labels;
}

} // namespace

// The tests call openedThenRewrittenElsewhere first; it sets path and theirBytes, which the later
// checks compare against.
class OneFileTwoPrograms : public AcceptanceTest
{
protected:
    // plan.tweb opened in a window, a child typed under its central branch,
    // then the file rewritten by another program.
    TWDocument *openedThenRewrittenElsewhere()
    {
        path = dir.filePath(QStringLiteral("plan.tweb"));
        auto made = BranchDocument::makeDocument(6);
        EXPECT_EQ(made->saveToFile(path), TWFileIO::SaveSucceeded);
        made->detach();
        // In the window, a click on the central branch, then Tab, then typing "mine" and Escape,
        // adds an edited child. This leaves the document with unsaved changes.
        TWDocument *document = openDocument(path);
        if (!document)
            return nullptr;
        TWMap *map = currentMap(document);
        click(document, windowPoint(document, *map->root()->mainGraphic()));
        key(document, Qt::Key_Tab);
        type(document, QStringLiteral("mine"));
        key(document, Qt::Key_Escape);
        // A three-branch document is saved over the same path after the window read it, so the
        // file on disk no longer matches the window's copy.
        auto theirs = BranchDocument::makeDocument(3);
        EXPECT_EQ(theirs->saveToFile(path), TWFileIO::SaveSucceeded);
        theirs->detach();
        // The other program's bytes are kept so the tests can check that a cancelled Save left
        // them untouched.
        theirBytes = bytesOf(path);
        return document;
    }

    QString path;
    QByteArray theirBytes;
};

TEST_P(OneFileTwoPrograms, SaveAsksAndCancelLeavesTheOtherProgramsFile)
{
    TWDocument *document = openedThenRewrittenElsewhere();
    ASSERT_TRUE(document);
    ASSERT_TRUE(document->isDocumentEdited());

    // The response at index 1 is the Cancel of the changed-file question. After Cancel, the file
    // on disk must still hold the other program's bytes, and the window must still be marked
    // edited.
    alerts.queueAlertResponse(1); // Cancel
    ASSERT_TRUE(choose(document, {"File", "Save"}));
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().first().title, "The file has been changed by another program.");
    EXPECT_TRUE(alerts.alerts().first().message.contains("plan.tweb"));
    EXPECT_EQ(bytesOf(path), theirBytes);
    EXPECT_TRUE(document->isDocumentEdited());

    alerts.clear();
    // The earlier alert is cleared so the count is again exactly one. Save Anyway writes the
    // window's map, shown by "mine" being read back from disk.
    alerts.queueAlertResponse(2); // Save Anyway
    ASSERT_TRUE(choose(document, {"File", "Save"}));
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_TRUE(labelsInFile(path).contains("mine"));
}

TEST_P(OneFileTwoPrograms, TheQuestionAsTheWindowShowsIt)
{
    TWDocument *document = openedThenRewrittenElsewhere();
    ASSERT_TRUE(document);
    // The program's own dialogs, answered as a user does: the Cancel button.
    DialogAlerts dialogs;
    // For this scope the program's real dialogs answer, instead of the recorded responses.
    Alerts::Scope shown(&dialogs);
    QStringList buttons;
    QString title;
    // Save blocks in the modal box, so a 50 ms timer finds the active box and answers it. The
    // timer stops itself first, so it acts only once.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        title = box->text();
        QAbstractButton *cancel = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            buttons << button->text();
            if (button->text() == u"Cancel")
                cancel = button;
        }
        QImage image;
        if (QScreen *screen = box->screen())
            image = screen->grabWindow(0).toImage();
        // When the screen grab is null or all grey, the box's own rendering is saved instead.
        if (image.isNull() || image.allGray())
            image = box->grab().toImage();
        // Parameterised test names contain '/', which is replaced so the name stays a single file
        // name.
        const QString name = QStringLiteral("%1-changed-by-another.png")
                                 .arg(QString::fromLatin1(
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                                 .replace(u'/', u'-');
        image.save(QDir(Acceptance::grabFolder()).filePath(name));
        // Rejecting the box when no Cancel button is found still ends the modal loop.
        if (cancel)
            cancel->click();
        else
            box->reject();
    });
    poll.start();
    ASSERT_TRUE(choose(document, {"File", "Save"}));
    // Stopping the timer here also covers the case where no box appeared.
    poll.stop();
    EXPECT_EQ(title, "The file has been changed by another program.");
    EXPECT_EQ(buttons.size(), 3);
    // "Save As…" uses a Unicode ellipsis, hence the UTF-8 conversion.
    for (const char *button : {"Save As…", "Cancel", "Save Anyway"})
        EXPECT_TRUE(buttons.contains(QString::fromUtf8(button))) << button;
    EXPECT_EQ(bytesOf(path), theirBytes);
    EXPECT_TRUE(document->isDocumentEdited());
}

ACCEPTANCE_EDITIONS(OneFileTwoPrograms);
