// The program-wide panels act on the document in front: each opened from
// one document, another brought forward through the window manager, then
// used, changes the one in front and leaves the first as it was.

#include "WindowManagerSupport.h"
#include "application/TWOutlineViewController.h"
#include "application/TWToolbarController.h"
#include "canvas/TWFindController.h"
#include "canvas/TWFindPanel.h"
#include "interface/FontPanel.h"
#include "platform/SpellChecker.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QTextEdit>
#include <QToolBar>
#include <poppler/qt6/poppler-qt6.h>

#ifdef THINKWEB_TEST_XCB

namespace {

class FrontDocument : public UnderAWindowManager
{
protected:
    // Sets the outline-window hook after the base class's own preparation. The window is made on
    // the first request, and every later request returns that same object.
    void beforeLaunch() override
    {
        UnderAWindowManager::beforeLaunch();
        services.outlineWindow = [this]() -> OutlineWindow * {
            if (!outline)
                outline = std::make_unique<TWOutlineViewController>(true);
            return outline.get();
        };
    }
    void TearDown() override
    {
        // Destroys the font and colour panels reached through shared(), and the outline window,
        // before the base class tears down, so none of them outlives the fixture.
        delete &FontPanel::shared();
        delete &ColorPanel::shared();
        outline.reset();
        UnderAWindowManager::TearDown();
    }

    // Picked as on a taskbar: the window manager brings it forward. True
    // once the program has it as its active window (and document).
    testing::AssertionResult bringForward(QWidget *window, TWDocument *document = nullptr)
    {
        x.activate(xcb_window_t(window->winId()));
        // Waits up to 20 s until the program's active window is the one asked for and, when a
        // document was given, its active document is that document too. A window that comes
        // forward before its document is made current does not count yet.
        const bool came = QTest::qWaitFor(
            [&] {
                TWApplication *application = TWApplication::shared();
                return QApplication::activeWindow() == window &&
                       (!document || application->currentlyActiveDocument() == document);
            },
            20000);
        settle();
        if (came)
            return testing::AssertionSuccess();
        // On failure, the message names the class of whatever window is still in front. It adds
        // "another document" when the active document differs from the one asked for; with no
        // document given, that comparison is against null.
        QWidget *active = QApplication::activeWindow();
        return testing::AssertionFailure()
               << "still in front: " << (active ? active->metaObject()->className() : "nothing")
               << (TWApplication::shared()->currentlyActiveDocument() == document
                       ? ""
                       : ", another document");
    }
    // The document's main window must come forward, and the program must also hold that document
    // as its active one.
    testing::AssertionResult bringForward(TWDocument *document)
    {
        return bringForward(document->mainWindow(), document);
    }
    // Triggers the action whose object name equals the identifier, on the first QToolBar found
    // under the main window. FAIL inside a helper returns only from the helper, which is why the
    // row loop checks HasFatalFailure after each step.
    void pressToolbarItem(TWDocument *document, const QString &identifier)
    {
        auto *toolbar = document->mainWindow()->findChild<QToolBar *>();
        ASSERT_TRUE(toolbar);
        for (QAction *item : toolbar->actions())
            if (item->objectName() == identifier) {
                item->trigger();
                settle();
                return;
            }
        FAIL() << "no toolbar item " << identifier.toStdString();
    }
    // The labels, or the notes, of the current map, attributes and all.
    static QList<AttributedString> texts(TWDocument *document, bool notes)
    {
        // Gives one entry per branch, in allBranches order. A branch without a note yields an
        // empty AttributedString, so two snapshots line up branch by branch when they are
        // compared.
        QList<AttributedString> all;
        for (const auto &branch : currentMap(document)->allBranches()) {
            if (!notes)
                all << branch->enclosedTextArea()->text();
            else if (const auto note = branch->primaryAttachedText())
                all << *note;
            else
                all << AttributedString();
        }
        return all;
    }
    // The print sheet, or the print dialog, shown on the document's window.
    static QDialog *sheetOf(TWDocument *document, bool printDialog = false)
    {
        // With printDialog false, this finds the first visible dialog that is not a QPrintDialog
        // (the print sheet). With true, it finds only a visible QPrintDialog.
        for (QDialog *dialog : document->mainWindow()->findChildren<QDialog *>())
            if (dialog->isVisible() && bool(qobject_cast<QPrintDialog *>(dialog)) == printDialog)
                return dialog;
        return nullptr;
    }
    // Waits until the window shown last has come forward: a request to
    // raise it still on its way would undo the next window's.
    static bool isInFront(const std::function<QWidget *()> &window)
    {
        // The window is asked for again on each poll, so a window created after this call is still
        // found. The result is false after 20 s.
        return QTest::qWaitFor([&] { return window() && QApplication::activeWindow() == window(); },
                               20000);
    }
    static bool inDocument(const std::optional<TWFindResult> &result, TWDocument *document)
    {
        // False for an empty optional or for a result with no branch. Otherwise the hit counts as
        // in the document when its branch's map is that document's current map.
        const auto branch = result ? result->branch() : nullptr;
        return branch && branch->map() == currentMap(document);
    }

    std::unique_ptr<TWOutlineViewController> outline;
};

TEST_P(FrontDocument, EachPanelActsOnTheDocumentInFront)
{
    // A small Hunspell dictionary is made the current checker through Scope for the whole test, so
    // the spelling row gets a predictable word.
    const QString words = QStringLiteral(THINKWEB_TEST_DATA "/spelling");
    HunspellSpellChecker tiny(words + "/tiny.aff", words + "/tiny.dic", "en_TINY");
    SpellChecker::Scope scope(&tiny);
    TWFindController &find = TWFindController::shared();

    // One counter is shared by both pickers and by every row, so no two picks repeat. For example,
    // the first pick sets 21 pt, and a colour picked second overall has green 100 + 50 × 2 = 200.
    int picked = 0;
    // Another font or colour each time: the same one again is no change.
    const auto pickFont = [&] {
        QFontDialog *dialog = FontPanel::shared().dialog();
        ASSERT_TRUE(bringForward(dialog));
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setPointSize(20 + ++picked);
        font.setBold(true);
        dialog->setCurrentFont(font);
        settle();
    };
    const auto pickColor = [&] {
        QColorDialog *dialog = ColorPanel::shared().dialog();
        ASSERT_TRUE(bringForward(dialog));
        dialog->setCurrentColor(QColor(0, 100 + 50 * ++picked, 0));
        settle();
    };
    // The central branch of B chosen with a click, as the user selects it.
    const auto selectCentral = [&](TWDocument *b) {
        click(b, windowPoint(b, *currentMap(b)->root()->enclosedTextArea()));
    };
    // Window › Outline and Notes in B, a note written for its central
    // branch and its last word selected.
    const auto writeNote = [&](TWDocument *b) {
        // The steps run in order: B in front, the menu item, the outline shown, the central branch
        // selected, the outline window brought forward. A click then gives the notes pane the
        // keyboard before typing.
        ASSERT_TRUE(bringForward(b));
        ASSERT_TRUE(choose(b, {"Window", "Outline and Notes"}));
        ASSERT_TRUE(outline && QTest::qWaitForWindowExposed(outline->window()));
        outline->selectBranches({currentMap(b)->root().get()});
        settle();
        QTextEdit *notes = outline->branchNotesView();
        ASSERT_TRUE(notes && notes->isVisible());
        ASSERT_TRUE(bringForward(outline->window()));
        QTest::mouseClick(notes->viewport(), Qt::LeftButton);
        notes->insertPlainText(QStringLiteral("plain word"));
        QTextCursor cursor = notes->textCursor();
        // With "plain word" typed, End is at 10 and PreviousWord with KeepAnchor moves the cursor
        // to 6, so "word" is selected.
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
        notes->setTextCursor(cursor);
        settle();
    };

    // Says which of B's texts the row's use step is expected to alter. Print alters neither labels
    // nor notes.
    enum class Changes { Labels, Notes, Nothing };
    struct Row
    {
        const char *name;
        Changes changes; // what of B the panel changes
        // open runs with A in front. B is brought forward between open and use, and after runs
        // only once the checks on A and B are done.
        std::function<void(TWDocument *a, TWDocument *b)> open;
        std::function<void(TWDocument *a, TWDocument *b)> use; // with B in front
        std::function<void(TWDocument *a, TWDocument *b)> after = nullptr;
    };
    const Row rows[] = {
        {"Fonts", Changes::Labels,
         [&](TWDocument *a, TWDocument *) {
             pressToolbarItem(a, TWToolbarController::ShowFontsItem);
         },
         [&](TWDocument *, TWDocument *b) {
             selectCentral(b);
             pickFont();
         }},
        {"Colors", Changes::Labels,
         [&](TWDocument *a, TWDocument *) {
             pressToolbarItem(a, TWToolbarController::ShowColorsItem);
         },
         [&](TWDocument *, TWDocument *b) {
             // Colours go to the text being edited: all of the central label's.
             doubleClick(b, windowPoint(b, *currentMap(b)->root()->enclosedTextArea()));
             // Inside the label's editor, Ctrl+A selects all of its text, so the colour applies to
             // the whole label. Escape then ends the edit.
             key(b, Qt::Key_A, Qt::ControlModifier);
             pickColor();
             key(b, Qt::Key_Escape);
         }},
        // The panel opened from the toolbar after a word of a note was
        // selected styles that word, not the label.
        {"Fonts on a note", Changes::Notes, [&](TWDocument *, TWDocument *b) { writeNote(b); },
         [&](TWDocument *, TWDocument *b) {
             pressToolbarItem(b, TWToolbarController::ShowFontsItem);
             pickFont();
         }},
        {"Colors on a note", Changes::Notes, [&](TWDocument *, TWDocument *b) { writeNote(b); },
         [&](TWDocument *, TWDocument *b) {
             pressToolbarItem(b, TWToolbarController::ShowColorsItem);
             pickColor();
         }},
        // The list shows the front document's hits; Next and Replace All
        // work there.
        {"Find", Changes::Labels,
         [&](TWDocument *a, TWDocument *) {
             ASSERT_TRUE(choose(a, {"Edit", "Find", "Find..."}));
             ASSERT_TRUE(isInFront([&] { return find.findPanel(); }));
             // Both labels hold "Test", yet one hit is expected: the list holds only the front
             // document's hits, and here that is A.
             find.setFindString(QStringLiteral("Test"));
             ASSERT_EQ(find.findResults().size(), 1);
             ASSERT_TRUE(inDocument(find.findResults().first(), a));
         },
         [&](TWDocument *, TWDocument *b) {
             EXPECT_TRUE(QTest::qWaitFor(
                 [&] {
                     return find.findResults().size() == 1 &&
                            inDocument(find.findResults().first(), b);
                 },
                 20000))
                 << "the list kept the other document's hits";
             find.performFindPanelAction(2); // Next
             const int row = find.selectionIndex();
             EXPECT_TRUE(row >= 0 && inDocument(find.findResults().value(row), b))
                 << "Next went to the other document";
             // Replace All turns B's "Test" into "Done", the label change that Changes::Labels
             // checks for.
             find.setReplaceString(QStringLiteral("Done"));
             find.performFindPanelAction(4); // Replace All
             settle();
         }},
        // The panel offers the front document's word and Change corrects it
        // there; once that document closes, none of its words is offered.
        {"Spelling", Changes::Labels,
         [&](TWDocument *a, TWDocument *) {
             ASSERT_TRUE(choose(a, {"Edit", "Spelling", "Show Spelling..."}));
             ASSERT_TRUE(find.spellingPanel() &&
                         QTest::qWaitForWindowExposed(find.spellingPanel()));
             ASSERT_TRUE(inDocument(find.currentSpellingResult(), a));
         },
         [&](TWDocument *, TWDocument *b) {
             EXPECT_TRUE(QTest::qWaitFor(
                 [&] { return inDocument(find.currentSpellingResult(), b); }, 20000))
                 << "the panel kept the other document's word";
             TWSpellingPanel *panel = find.spellingPanel();
             // The panel's line edit gets "fox", and Change puts it in place of the word the panel
             // offered in B.
             panel->findChild<QLineEdit *>()->setText(QStringLiteral("fox"));
             QTest::mouseClick(panel->button(QStringLiteral("change")), Qt::LeftButton);
             settle();
         },
         [&](TWDocument *a, TWDocument *b) {
             // B's change count is cleared before closing, as the end-of-row cleanup does. A shown
             // result, if any, must then belong to A.
             b->clearChangeCount();
             b->close();
             EXPECT_TRUE(QTest::qWaitFor(
                 [&] {
                     const auto shown = find.currentSpellingResult();
                     return !shown || inDocument(shown, a);
                 },
                 20000))
                 << "the closed document's word is still offered";
         }},
        // Print in B while A's sheet is open brings that sheet forward; a
        // print dialog of A prints A, though B's sheet came and went.
        {"Print", Changes::Nothing,
         [&](TWDocument *a, TWDocument *) {
             ASSERT_TRUE(choose(a, {"File", "Print..."}));
             ASSERT_TRUE(isInFront([&] { return sheetOf(a); }));
         },
         [&](TWDocument *a, TWDocument *b) {
             // Either A's sheet or A's main window may be active afterwards. B must not get a
             // sheet of its own.
             ASSERT_TRUE(choose(b, {"File", "Print..."}));
             EXPECT_TRUE(QTest::qWaitFor(
                 [&] {
                     QWidget *active = QApplication::activeWindow();
                     return active && (active == sheetOf(a) || active == a->mainWindow());
                 },
                 20000))
                 << "the open sheet did not come forward";
             EXPECT_FALSE(sheetOf(b));
             QDialog *sheet = sheetOf(a);
             ASSERT_TRUE(sheet);
             // Pressing the button whose plain text is "Print" in A's sheet opens A's print
             // dialog. The next lines wait for that dialog.
             for (QPushButton *button : sheet->findChildren<QPushButton *>())
                 if (Acceptance::plainMenuText(button->text()) == u"Print")
                     button->click();
             ASSERT_TRUE(isInFront([&] { return sheetOf(a, true); }));
             // B's own sheet is opened and dismissed with Escape while A's dialog stays open, so
             // that A's dialog is then used after another sheet has come and gone.
             ASSERT_TRUE(bringForward(b));
             ASSERT_TRUE(choose(b, {"File", "Print..."}));
             ASSERT_TRUE(isInFront([&] { return sheetOf(b); }));
             QTest::keyClick(sheetOf(b), Qt::Key_Escape);
             settle();
             auto *dialog = qobject_cast<QPrintDialog *>(sheetOf(a, true));
             ASSERT_TRUE(dialog);
             if (auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers")))
                 printers->setCurrentIndex(printers->count() - 1); // to a file
             // The dialog's "filename" field sets where the PDF goes.
             auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
             ASSERT_TRUE(file);
             const QString path = dir.filePath(QStringLiteral("printed.pdf"));
             file->setText(path);
             dialog->accept();
             // Waits up to 20 s for a non-empty file, then reads the text of every page. A's label
             // holds "alpha" and B's holds "beta", so the printout must hold only A's word.
             ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(path).size() > 0; }, 20000));
             const std::unique_ptr<Poppler::Document> pdf = Poppler::Document::load(path);
             ASSERT_TRUE(pdf && pdf->numPages() > 0);
             QString text;
             for (int page = 0; page < pdf->numPages(); ++page)
                 text += pdf->page(page)->text(QRectF());
             EXPECT_TRUE(text.contains(u"alpha") && !text.contains(u"beta"))
                 << "printed: " << text.toStdString();
         }},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets two fresh documents: A with a child "Test alpha" and B with "Test beta"
        // under the central branch.
        TWDocument *a = newDocument(QSize(700, 500));
        ASSERT_TRUE(a);
        grow(a, *currentMap(a)->root(), {QStringLiteral("Test alpha")});
        TWDocument *b = newDocument(QSize(700, 500));
        ASSERT_TRUE(b);
        grow(b, *currentMap(b)->root(), {QStringLiteral("Test beta")});
        // QPointer lets the cleanup skip a document already closed, as the Spelling row's after
        // step closes B.
        const QPointer<TWDocument> first(a), second(b);
        ASSERT_TRUE(bringForward(a));

        row.open(a, b);
        // An ASSERT inside a row's lambda returns only from the lambda, so the test stops here
        // instead of checking a half-done row.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(bringForward(b));
        // The snapshots are taken with B in front and after open, so a note written during open is
        // part of the baseline rather than a change.
        const QList<AttributedString> aLabels = texts(a, false), aNotes = texts(a, true);
        const QList<AttributedString> bLabels = texts(b, false), bNotes = texts(b, true);
        row.use(a, b);
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(texts(a, false) == aLabels && texts(a, true) == aNotes)
            << "the document behind changed";
        // B's labels must differ exactly when the row expects label changes, and its notes exactly
        // when it expects note changes. A row marked Nothing must leave both alone.
        EXPECT_EQ(texts(b, false) != bLabels, row.changes == Changes::Labels)
            << "the labels of the document in front";
        EXPECT_EQ(texts(b, true) != bNotes, row.changes == Changes::Notes)
            << "the notes of the document in front";
        if (row.after)
            row.after(a, b);

        for (const QPointer<TWDocument> &document : {first, second})
            if (document) {
                document->clearChangeCount();
                document->close();
            }
        // The shared panels are closed rather than destroyed, so the next row opens the same ones
        // again on fresh documents.
        for (QWidget *panel : {static_cast<QWidget *>(FontPanel::shared().dialog()),
                               static_cast<QWidget *>(ColorPanel::shared().dialog()),
                               static_cast<QWidget *>(find.findPanel()),
                               static_cast<QWidget *>(find.spellingPanel())})
            if (panel)
                panel->close();
        settle();
    }
}

ACCEPTANCE_EDITIONS(FrontDocument);

} // namespace

#endif
