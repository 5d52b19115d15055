/*
 * Tests of the document: reading files that cannot be opened, with the reason each gives, and then
 * what a user sees of a document as it is made, edited, undone, saved, reverted, closed, placed on
 * screen and freed. Each test builds what it needs in the fixture's folder `dir`: from the helpers
 * below, from `savedDocument`, or from `BranchDocument::makeDocument`. It opens the file through
 * `open` or `untitled`, or reads it straight with `readFromFile`. Any answer a question will need
 * is queued on `alerts` before the call that asks, and `alerts.alerts()` then counts and shows
 * what was asked. `settle()` follows most steps, so posted work has run before anything is
 * checked.
 */
#include "DocumentTestSupport.h"
#include "FifoWatch.h"

#include "application/TWApplication.h"
#include "application/TWOutlineViewController.h"
#include "application/TWTutorController.h"
#include "canvas/SpellableTextView.h"
#include "canvas/TWFindController.h"
#include "canvas/TWGraphicView.h"
#include "canvas/TWToolPaletteController.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "interface/MenuBarKeys.h"
#include "interface/WindowPlacement.h"
#include "mapdrawing/TWMapLayout.h"
#include "model/PackageArchive.h"
#include "palettes/TWFloatingPalettesController.h"
#include "palettes/TWGraphicBindingController.h"
#include "palettes/TWPaletteMapping.h"
#include "palettes/TWPaletteWindow.h"
#include "platform/FreedMemory.h"
#include "platform/Geometry.h"
#include "support/AttributedString.h"
#include "support/Font.h"

#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <optional>
#include <string_view>
#include <sys/stat.h>

namespace {

// Types `text` over the root's label in the canvas. With redraws `redrawTime`
// seconds apart, the canvas holds the keystrokes back, as on a large map.
void typeOverRootLabel(TWDocument *document, const QString &text, double redrawTime)
{
    TWMap *map = document->mapsDocument()->currentMap().get();
    TWGraphicView *view = document->graphicView();
    // Clearing the selection first leaves the root's label as the only selected graphic, so the
    // editing that starts next is on that label and on no other branch.
    map->removeAllSelectedGraphics();
    map->insertObjectInSelectedGraphicsAtIndex(map->root()->enclosedTextArea(), 0);
    view->startEditingSelectedBranch();
    // Set before any key is typed, so that with a redraw time above zero the keystrokes are held
    // in the canvas instead of reaching the label. `hasStoredText` is then true. With zero they go
    // straight through.
    view->setRedrawTime(redrawTime);
    // Selecting all makes the keys typed replace the label's text instead of adding to it.
    view->editorView()->selectAll();
    QTest::keyClicks(view->editorView(), text);
}

// One row of the load-error table. The file it makes is read with `type`, and it must fail with
// exactly `reason`.
struct LoadErrorCase
{
    // Also the file's name (with ".tweb" added), and the trace shown when the row fails.
    const char *name;
    // Passed to `readFromFile`. Only rows of the document's own type are opened through the
    // controller as well.
    QString type;
    // Writes the file to open at the path.
    std::function<void(const QString &)> make;
    // Compared whole, not as a part, both with the error `readFromFile` returns and with the
    // message the user is shown.
    QString reason;
};

// What a user sees of a map: every branch's text and place, in tree order.
QStringList mapSummary(TWMap &map)
{
    // One line per branch, "text x y width height", in the order `allBranches` gives. Two
    // summaries differ when any branch is renamed, moved, resized, added, dropped or put in
    // another place in the tree.
    QStringList lines;
    for (const std::shared_ptr<TWMapBranch> &branch : map.allBranches()) {
        // The bounds of the branch's main graphic (its shape), not those of the whole branch.
        const Rect b = branch->mainGraphic()->bounds();
        lines << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(branch->enclosedTextArea()->text().string())
                     .arg(b.x())
                     .arg(b.y())
                     .arg(b.width())
                     .arg(b.height());
    }
    return lines;
}

// Writes a copy of a damaged document kept with the tests.
std::function<void(const QString &)> copyOf(const char *name)
{
    // THINKWEB_TEST_DATA is joined to "/damaged/" by the preprocessor, so the macro must be a
    // string literal. `name` is a pointer captured by value, so it must outlive the lambda, as the
    // literals at the call sites do.
    return [name](const QString &path) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(THINKWEB_TEST_DATA "/damaged/") + name, path));
    };
}

// Writes a sound document whose contents are cut just after `after`, the
// first time it occurs, less `back` bytes; `then` follows the cut.
std::function<void(const QString &)> cutAfter(const QByteArray &after, int back = 0,
                                              const QByteArray &then = {})
{
    // Captures its arguments by copy, because the row's `make` runs long after `cutAfter` has
    // returned.
    return [=](const QString &path) {
        // Each call starts again from a document that opens, so exactly one cut is made and
        // nothing else in the text differs.
        const std::optional<PackageData> sound = TWFileIO::documentDictionaryFromFile(
            QStringLiteral(THINKWEB_TEST_DATA "/opening/opens-edited.tweb"));
        // The entry is named by its path inside the package. A package without it would give no
        // text to cut.
        ASSERT_TRUE(sound && sound->contains("Thinkweb/Contents.xml"));
        const QByteArray text = sound->value("Thinkweb/Contents.xml");
        // Only the first place `after` occurs is used, so the cut falls early in the text, on its
        // second line for the tags the rows name.
        const qsizetype at = text.indexOf(after);
        // Greater than zero, not only found: an `after` at the very start would leave almost no
        // text.
        ASSERT_GT(at, 0);
        // For `cutAfter("</boundaryLineColor>", 4)`, `after` is 20 bytes long and 4 are taken
        // back. The text ends at "</boundaryLineCo", inside the closing tag's name. For
        // `"<bounds>"` with 6 taken back, it ends at "<b", inside a start tag.
        const QByteArray cut = text.left(at + after.size() - back) + then;
        // The package holds the cut text and nothing else, so the read fails on the text and not
        // on some other entry.
        ASSERT_EQ(TWFileIO::savePackage(QVariantMap{{"Thinkweb/Contents.xml", cut}}, path),
                  TWFileIO::SaveSucceeded);
    };
}

} // namespace

// Each row fails twice: once read straight into a bare document, to check the error's domain, code
// and reason, and once through the controller, to check what the user is told.
TEST_F(DocumentTest, LoadErrorsGiveTheirReasonsInTheLoadFailDomain)
{
    // 251 bytes, plus the 5 of ".tweb", gives a name of 256 bytes: one more than the 255 the
    // expected reason names.
    const std::string tooLong(251, 'n');
    // The rows run from a file of another type, through packages and texts damaged in one way
    // each, to things that are no file at all.
    const LoadErrorCase cases[] = {
        {"another type", QStringLiteral("Plain Text"),
         [](const QString &path) {
             // The expected reason names the type passed, "Plain Text", and not anything in these
             // bytes.
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("hello");
         },
         QStringLiteral("Thinkweb is currently unable to load files of type: Plain Text")},
        {"neither package nor property list", TWDocument::DocumentType,
         [](const QString &path) {
             // Plain words, which are no package and no property list.
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("just some words\n");
         },
         QStringLiteral("The file is damaged or is not a Thinkweb document.")},
        {"package without a document", TWDocument::DocumentType,
         [](const QString &path) {
             // A sound package whose one entry is no document text.
             ASSERT_EQ(
                 TWFileIO::savePackage(QVariantMap{{"Thinkweb/notes.txt", QByteArray("x")}}, path),
                 TWFileIO::SaveSucceeded);
         },
         QStringLiteral("The file is damaged: Thinkweb cannot read a document from it.")},
        {"text cut short", TWDocument::DocumentType, copyOf("document-cut-short.tweb"),
         QStringLiteral("The file is damaged: its text ends early, inside <NSParagraphStyle> "
                        "(line 811).")},
        {"text cut inside a closing tag's name", TWDocument::DocumentType,
         cutAfter("</boundaryLineColor>", 4),
         QStringLiteral("The file is damaged: its text ends early, inside <boundaryLineColor> "
                        "(line 2).")},
        {"text cut before a closing tag's end", TWDocument::DocumentType,
         cutAfter("</swSceneBOPageText>", 1),
         QStringLiteral("The file is damaged: its text ends early, inside <swSceneBOPageText> "
                        "(line 2).")},
        {"text cut inside a start tag", TWDocument::DocumentType, cutAfter("<bounds>", 6),
         QStringLiteral("The file is damaged: its text ends early, inside <TWGraphic> (line 2).")},
        {"text cut inside its declaration", TWDocument::DocumentType, cutAfter("xml vers"),
         QStringLiteral("The file is damaged: its text ends early (line 1).")},
        {"text cut inside the root's name", TWDocument::DocumentType, cutAfter("<TWMapsD"),
         QStringLiteral("The file is damaged: its text ends early (line 2).")},
        {"text cut inside a reference", TWDocument::DocumentType,
         cutAfter("<filename>", 0, "a &am"),
         QStringLiteral("The file is damaged: its text ends early, inside <filename> (line 2).")},
        {"text cut inside a character", TWDocument::DocumentType,
         cutAfter("<filename>", 0, "caf\xc3"),
         QStringLiteral("The file is damaged: its text ends early, inside <filename> (line 2).")},
        {"a control character in a tag's name", TWDocument::DocumentType,
         cutAfter("<swSceneBOPageText", 0, "\x01>"),
         QStringLiteral("The file is damaged: it holds a character XML does not allow (line 2).")},
        {"text not UTF-8", TWDocument::DocumentType, copyOf("document-invalid-utf8.tweb"),
         QStringLiteral("The file is damaged: its contents are not UTF-8 text from byte 180080 "
                        "on.")},
        {"text in UTF-16", TWDocument::DocumentType,
         [](const QString &path) {
             // FF FE is the byte order mark of little-endian UTF-16. Each ASCII character then
             // followed by a zero byte is that same encoding.
             QByteArray text("\xFF\xFE");
             for (char c : QByteArray("<?xml version=\"1.0\"?><TWMapsDoc/>"))
                 text.append(c).append('\0');
             ASSERT_EQ(TWFileIO::savePackage(QVariantMap{{"Thinkweb/Contents.xml", text}}, path),
                       TWFileIO::SaveSucceeded);
         },
         QStringLiteral("The file is damaged: its contents are written in UTF-16, not in UTF-8.")},
        // Refused from what the system says of them, never opened: a pipe
        // would hold the program until another wrote into it.
        {"a pipe", TWDocument::DocumentType,
         [](const QString &path) {
             // A named pipe made in the file's place. The row expects it refused from what the
             // system reports, without the pipe being opened.
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         },
         QStringLiteral("The file cannot be read: it is a pipe, not a file.")},
        {"a device", TWDocument::DocumentType,
         [](const QString &path) { ASSERT_TRUE(QFile::link("/dev/null", path)); },
         QStringLiteral("The file cannot be read: it is a device, not a file.")},
        // Named so on the command line, told in bytes as a save tells it.
        {tooLong.c_str(), TWDocument::DocumentType, [](const QString &) {},
         QStringLiteral("The file cannot be read: its name is too long: the disk takes names of "
                        "at most 255 bytes (an accented letter takes 2, a Chinese or Japanese "
                        "character 3).")},
    };
    // Each row writes its file, so rows do not share state through `dir` but by name.
    for (const LoadErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        // For the too-long row the name is 256 bytes, and `make` writes nothing. The reason must
        // then come from the name's length alone, since no file exists.
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".tweb");
        // Runs before anything reads the path, so the watch below sees a pipe that is already
        // made.
        c.make(path);
        // A reader of the pipe is counted and let go at once: a hang fails
        // the row instead of stopping the test.
        std::optional<FifoWatch> pipe;
        // `lstat` and not `stat`: a link is not followed, so the "a device" row, a link to
        // /dev/null, is not taken for a pipe.
        struct stat made
        {};
        // Only the pipe row gets a watch. Its count of readers is checked after both reads are
        // done.
        if (::lstat(QFile::encodeName(path).constData(), &made) == 0 && S_ISFIFO(made.st_mode))
            pipe.emplace(path);
        // A bare document outside the controller: no window, and no alert.
        TWDocument document;
        TWDocument::LoadError error;
        // The returned value and the error filled in are both checked. The error's fields are read
        // even though the call failed.
        EXPECT_FALSE(document.readFromFile(path, c.type, &error));
        EXPECT_EQ(error.domain, QStringLiteral("TWLoadFail"));
        EXPECT_EQ(error.code, 0);
        EXPECT_EQ(error.reason.toStdString(), c.reason.toStdString());
        // A failed read keeps no half-read maps document.
        EXPECT_EQ(document.mapsDocument(), nullptr);

        // Opened through the controller, the user is told and no window opens.
        alerts.clear();
        // The "Plain Text" row is only read straight, never through `open`.
        if (c.type == TWDocument::DocumentType) {
            // No document comes back, one message is shown, and its text is the reason word for
            // word.
            EXPECT_EQ(open(path), nullptr);
            ASSERT_EQ(alerts.alerts().size(), 1);
            EXPECT_EQ(alerts.alerts().first().message.toStdString(), c.reason.toStdString());
            // The controller keeps no document from a failed open.
            EXPECT_TRUE(documents->documents().isEmpty());
        }
        if (pipe) {
            // Zero readers: neither read opened the pipe, so neither could have blocked on it.
            EXPECT_EQ(pipe->readersSeen(), 0);
        }
    }
}

// A fresh untitled document: one map, its root's label selected and being edited, no history, and
// not marked edited.
TEST_F(DocumentTest, ANewDocumentHasOneMapWithItsRootInEditingAndNothingToUndo)
{
    // The untitled maker refuses any type but the document's own and returns null.
    EXPECT_EQ(TWDocument::makeUntitled(QStringLiteral("Plain Text")), nullptr);
    TWDocument *document = untitled();
    ASSERT_NE(document, nullptr);
    // The root's editing and selection are checked after posted work has run.
    settle();
    TWMapsDoc *maps = document->mapsDocument();
    ASSERT_EQ(maps->countOfMaps(), 1);
    const std::shared_ptr<TWMap> map = maps->currentMap();
    ASSERT_TRUE(map && map->root());
    // Both at once: the label is selected and its editor is open, so typing goes straight into it.
    EXPECT_TRUE(map->root()->enclosedTextArea()->isEditing());
    EXPECT_TRUE(map->isGraphicSelected(map->root()->enclosedTextArea().get()));
    EXPECT_FALSE(document->undoManager()->canUndo());
    EXPECT_FALSE(document->undoManager()->canRedo());
    // A new document gets 100 levels of undo.
    EXPECT_EQ(document->undoManager()->levelsOfUndo(), 100);
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(document->graphicView()->document(), document);
    // An untitled document is shown as "Untitled".
    EXPECT_EQ(document->displayName(), QStringLiteral("Untitled"));
}

// The edited mark: unedited exactly where the history is at the state last
// saved (or read), edited anywhere else, and until the next save once that
// state cannot be reached again. Steps: E an edit, S Save, U Undo, R Redo.
// An edit is made by one route a row names, each E on a branch of its own:
// the document's comments, a note typed in the notes pane, a boundary or a
// check box ticked as the Branch palette ticks them.
TEST_F(DocumentTest, TheEditedMarkFollowsTheHistoryBackToTheSavedState)
{
    // The four ways an edit is made. `routeNames` below must keep this order.
    enum class Route { Comments, Note, Boundary, CheckBox };
    // Each row gives the steps, whether the document is edited at their end, the undo levels and
    // the route.
    const struct
    {
        const char *steps;
        bool edited;
        // With 3 levels, "ESEEEUUU" keeps only the last three edits, so three undos come back
        // exactly to the saved state: unedited. "ESEEEEUUU" keeps edits 3 to 5, so three undos
        // stop after edit 2. The saved state can no longer be reached: edited.
        int levelsOfUndo = UndoManager::DocumentLevelsOfUndo;
        Route route = Route::Comments;
    } rows[] = {
        {"E", true},
        {"EU", false},
        {"EUR", true},
        {"ESUE", true},
        {"ESUEUR", true},
        {"ESEU", false},
        {"ESUR", false},
        {"ESU", true},
        // The saved step dropped off the bottom of the history.
        {"ESEEEUUU", false, 3},
        {"ESEEEEUUU", true, 3},
        {"EU", false, UndoManager::DocumentLevelsOfUndo, Route::Note},
        {"ESUE", true, UndoManager::DocumentLevelsOfUndo, Route::Note},
        {"ESUR", false, UndoManager::DocumentLevelsOfUndo, Route::Note},
        {"EU", false, UndoManager::DocumentLevelsOfUndo, Route::Boundary},
        {"ESUE", true, UndoManager::DocumentLevelsOfUndo, Route::Boundary},
        {"ESUR", false, UndoManager::DocumentLevelsOfUndo, Route::Boundary},
        {"EU", false, UndoManager::DocumentLevelsOfUndo, Route::CheckBox},
        {"ESUE", true, UndoManager::DocumentLevelsOfUndo, Route::CheckBox},
        {"ESUR", false, UndoManager::DocumentLevelsOfUndo, Route::CheckBox},
    };
    // Indexed by `int(row.route)`, in the order of `Route`.
    const char *const routeNames[] = {"comments", "a note typed", "a boundary ticked",
                                      "a check box ticked"};
    for (const auto &row : rows) {
        // The trace joins the steps and the route, because the same steps recur on several routes.
        SCOPED_TRACE(std::string(row.steps) + ", " + routeNames[int(row.route)]);
        const QString path = savedDocument(QStringLiteral("%1.tweb").arg(row.steps));
        TWDocument *document = open(path);
        ASSERT_NE(document, nullptr);
        settle();
        UndoManager *undo = document->undoManager();
        // Set right after opening and before the first edit, so the bound is in force for every
        // step of the row.
        undo->setLevelsOfUndo(row.levelsOfUndo);
        TWMapsDoc *maps = document->mapsDocument();
        TWMap *map = maps->currentMap().get();
        TWGraphicBindingController *binding = document->graphicBindingController();
        // Only the Note route makes an outline controller, and binds it to this document so its
        // notes pane edits this document's branches.
        std::optional<TWOutlineViewController> outline;
        if (row.route == Route::Note) {
            outline.emplace(false);
            outline->setDocument(document);
        }
        // Edit n, counted from 1, goes on child n of the root, so each E is on a branch of its own
        // and child 0 is never used. The Comments route changes the document's comments and uses
        // no branch.
        const auto edit = [&](int number) {
            const QString text = QStringLiteral("edit %1").arg(number);
            if (row.route == Route::Comments) {
                maps->setComments(text);
                return;
            }
            const std::shared_ptr<TWMapBranch> branch = map->root()->children().at(number);
            // The selection is set, then left to settle, so the outline and the palette see it
            // before anything is typed or ticked.
            map->setSelectedBranches({branch});
            settle();
            if (row.route == Route::Note) {
                // The notes pane follows the selection only when told. It must show the selected
                // branch, and be writable, before the keys go in.
                outline->updateBranchSelection();
                QTextEdit *notes = outline->branchNotesView();
                ASSERT_FALSE(notes->isReadOnly());
                QTest::keyClicks(notes, text);
                return;
            }
            // The palette shows the selection once it has been read again.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !binding->updatePending(); }, 20000));
            // Sets the key to 1, as a tick in the Branch palette does: the boundary for the
            // Boundary route, the check box for the CheckBox route.
            binding->setValueForKey(1, QLatin1String(row.route == Route::Boundary ? "hasBoundary"
                                                                                  : "showCheckBox"));
        };
        // The file as last written, the bytes that closing with Don't Save must leave. An S step
        // replaces them.
        QByteArray saved = TestSupport::bytesOf(path);
        int edits = 0;
        // E, S, U and R are acted on. Any other character does nothing but settle.
        for (const char step : std::string_view(row.steps)) {
            switch (step) {
            case 'E':
                edit(++edits);
                break;
            case 'S':
                // Save must succeed. The saved bytes are taken again at once, for the close check
                // at the end.
                ASSERT_TRUE(document->save());
                saved = TestSupport::bytesOf(path);
                break;
            case 'U':
                // Asserted first, so a row asking for an undo the history cannot give fails here
                // instead of undoing nothing.
                ASSERT_TRUE(undo->canUndo());
                undo->undo();
                break;
            case 'R':
                ASSERT_TRUE(undo->canRedo());
                undo->redo();
                break;
            }
            // Settling after each step lets the edited mark follow before the next step.
            settle();
        }
        EXPECT_EQ(document->isDocumentEdited(), row.edited);
        // The window's modified flag must agree with the document's mark.
        EXPECT_EQ(document->documentWindow()->isWindowModified(), row.edited);
        // Closing asks exactly when the work differs from the file, and
        // Don't Save leaves the file as it was last saved.
        alerts.clear();
        // Queued whether or not a question comes. The count below shows whether one was asked.
        alerts.queueAlertResponse(2); // Don't Save
        document->documentWindow()->close();
        settle();
        // A question only where the document differs from its file.
        EXPECT_EQ(alerts.alerts().size(), row.edited ? 1 : 0);
        EXPECT_FALSE(documents->documents().contains(document));
        // Whether asked or not, the file on disk is the one written by the last S, or as opened.
        EXPECT_EQ(TestSupport::bytesOf(path), saved);
    }
}

// A save while a label's last keystrokes are still held back writes them and
// leaves the document unedited; the Undo of that typing then marks it, and
// closing asks. Through every save path.
TEST_F(DocumentTest, ASaveWhileALabelsTypingIsHeldBackMarksTheStateItWrote)
{
    // Three ways of saving a document whose last keystrokes are still held back in the canvas.
    const struct
    {
        const char *name;
        std::function<void(TWDocument *)> save;
    } rows[] = {
        {"Save", [](TWDocument *d) { EXPECT_TRUE(d->save()); }},
        {"Save As",
         [this](TWDocument *d) {
             // Save As answered with the file's own name, so the same file is written again.
             alerts.queueSaveResponse(d->fileName());
             EXPECT_TRUE(d->saveAs());
         }},
        {"autosave",
         [this](TWDocument *d) {
             // For this call the autosave sees only this document, and afterwards none.
             controller.docs = {d};
             app->autoSaveDocuments();
             controller.docs.clear();
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = savedDocument(QString::fromLatin1(row.name) + ".tweb");
        TWDocument *document = open(path);
        ASSERT_NE(document, nullptr);
        show(document);
        TWMap *map = document->mapsDocument()->currentMap().get();
        // A child made and settled before any typing.
        map->publicCreateChildrenOfType(-1, QStringLiteral("earlier"), false);
        settle();
        TWGraphicView *view = document->graphicView();
        // 0.1 seconds between redraws, so the keys are held back. The assert below checks they
        // are.
        typeOverRootLabel(document, QStringLiteral("Typed"), 0.1);
        ASSERT_TRUE(view->hasStoredText());
        alerts.clear();
        row.save(document);
        settle();
        // No question and no error from any of the three saves.
        EXPECT_TRUE(alerts.alerts().isEmpty());
        EXPECT_FALSE(document->isDocumentEdited());
        EXPECT_FALSE(document->documentWindow()->isWindowModified());
        // Read straight from the file, apart from the open document. Seeing "Typed" there shows
        // the held-back keystrokes were written.
        auto reread = TWMapsDoc::loadFromFile(path, false);
        ASSERT_NE(reread, nullptr);
        EXPECT_EQ(reread->currentMap()->root()->enclosedTextArea()->outlineString(), "Typed");
        // The read copy is detached once it has been checked.
        reread->detach();
        // Ending the editing turns the typing into a step of the history. The state is still the
        // one written, so the document stays unedited.
        view->endEditingTextArea();
        settle();
        EXPECT_FALSE(document->isDocumentEdited());
        // Undoing the typing moves away from the state the save wrote, so the document is now
        // edited.
        document->undoManager()->undo();
        settle();
        EXPECT_NE(map->root()->enclosedTextArea()->outlineString(), "Typed");
        EXPECT_TRUE(document->isDocumentEdited());
        // Cancel: closing asks once, and the document stays open.
        alerts.queueAlertResponse(1); // Cancel
        EXPECT_FALSE(document->canCloseDocument());
        EXPECT_EQ(alerts.alerts().size(), 1);
        document->close();
        settle();
    }
}

TEST_F(DocumentTest, TheWindowFrameReturnsWhenTheFileIsOpenedAgain)
{
    // The frame a document's window had when it closed is kept under the file's path and given
    // back when the same file opens again.
    const QString path = savedDocument("framed.tweb");
    const QRect frame(40, 60, 700, 500);
    {
        TWDocument *document = open(path);
        ASSERT_NE(document, nullptr);
        // Set, then the window is closed by the user's route, which stores the frame.
        document->documentWindow()->setGeometry(frame);
        document->documentWindow()->close();
        settle();
        EXPECT_TRUE(documents->documents().isEmpty());
    }
    // The stored key is "NSWindow Frame " followed by the file's full path.
    EXPECT_TRUE(defaults.hasStoredValue("NSWindow Frame " + path));
    TWDocument *again = open(path);
    ASSERT_NE(again, nullptr);
    // Restored exactly, position and size.
    EXPECT_EQ(again->documentWindow()->geometry(), frame);

    // An untitled window is centred.
    TWDocument *fresh = untitled();
    // Within one pixel of the screen's centre, as integer centres of odd sizes round.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((fresh->documentWindow()->geometry().center() - screen.center()).manhattanLength(),
              1);
}

// On a small screen every window is whole within the screen's available
// area: a new one and one whose frame was kept on a larger screen shrink to
// it; a kept frame that fits is restored as it was. So for every window
// whose frame is kept between launches.
TEST_F(DocumentTest, WindowsArePlacedWholeWithinASmallScreen)
{
    const QString path = savedDocument("kept-large.tweb");
    TWDocument *document = nullptr;
    std::unique_ptr<TWTutorController> tutor;
    std::unique_ptr<TWFloatingPalettesController> floating;
    std::unique_ptr<TWToolPaletteController> tools;
    // Keeps a frame as the window's last launch did; none forgets it.
    const auto keepUnder = [this](const QString &key, const std::optional<QString> &frame) {
        if (frame)
            defaults.setObject(*frame, key);
        else
            defaults.removeObjectForKey(key);
    };
    // The frame as a `Rect`'s text, the form the palette windows keep. `text` below gives the form
    // the document and Tutorials windows keep.
    const auto cocoaText = [](const std::optional<QRect> &r) -> std::optional<QString> {
        return r ? std::optional(Rect::fromQt(QRectF(*r)).toString()) : std::nullopt;
    };
    const auto text = [](const std::optional<QRect> &r) -> std::optional<QString> {
        return r ? std::optional(WindowPlacement::frameText(*r)) : std::nullopt;
    };
    // Each kind of window says how its frame is kept, how it is opened (kept or new) and how it is
    // closed, and how its size is to be checked.
    const struct Kind
    {
        const char *name;
        std::function<void(const std::optional<QRect> &)> keep;
        std::function<QWidget *(bool kept)> open;
        std::function<void()> close;
        // A document: as large as the area lets it be where it is fitted.
        bool fills = false;
        // A palette takes the size its contents ask for; a kept one only.
        bool keepsItsSize = true, opensUnkept = true;
    } kinds[] = {
        {"document",
         [&](const std::optional<QRect> &r) {
             // A document's key is made from the file's path.
             keepUnder(TWDocument::FrameKeyFormat.arg(path), text(r));
         },
         [&](bool kept) -> QWidget * {
             // A kept frame needs the file opened. A new window is an untitled document.
             document = kept ? open(path) : untitled();
             return document ? document->documentWindow() : nullptr;
         },
         [&] {
             // Closed and settled, so the next row opens afresh.
             document->close();
             settle();
         },
         true},
        {"Tutorials",
         [&](const std::optional<QRect> &r) { keepUnder(TWTutorController::FrameKey, text(r)); },
         [&](bool) -> QWidget * {
             // A new controller each row reads the frame kept for this row.
             tutor = std::make_unique<TWTutorController>();
             tutor->showTutorWindow();
             return tutor->mainWindow();
         },
         [&] { tutor.reset(); }},
        {"torn-off palette",
         [&](const std::optional<QRect> &r) {
             // One stored palette state with the Map Style palette. Rows without a kept frame are
             // skipped for this kind, so a frame is always given here.
             defaults.setObject(
                 QVariantList{QVariantMap{{TWPaletteWindow::WindowFrameKey, cocoaText(r).value_or("")},
                                          {TWPaletteWindow::PaletteIDsKey,
                                           QStringList{TWPaletteIDs::MapStyle}}}},
                 TWFloatingPalettesController::SaveStatesKey);
         },
         [&](bool) -> QWidget * {
             floating = std::make_unique<TWFloatingPalettesController>();
             // The first palette window, or null when none was made, which the assert catches.
             return floating->paletteWindows().value(0);
         },
         [&] { floating.reset(); }, false, false, false},
        {"Tool Palette",
         [&](const std::optional<QRect> &r) {
             keepUnder(TWToolPaletteController::FrameName, cocoaText(r));
         },
         [&](bool) -> QWidget * {
             // The tool palette opens unkept too, but its size is never checked, only its place.
             tools = std::make_unique<TWToolPaletteController>();
             return tools->panel();
         },
         [&] { tools.reset(); }, false, false},
    };
    // The area plays the screen's available area. For "kept above the area", a 600 x 300 frame
    // kept at y −25 in an area starting at y 24 is restored at y 24, the same size and left edge.
    const struct Row
    {
        const char *name;
        QRect area;
        std::optional<QRect> kept; // the frame kept for the window; none for a new one
        std::optional<QRect> placed; // where it is restored; none where it is fitted
    } rows[] = {
        {"new, 1024 x 600", QRect(0, 0, 1024, 600), std::nullopt, std::nullopt},
        {"new, 800 x 480 below a panel", QRect(0, 24, 800, 480), std::nullopt, std::nullopt},
        {"kept larger, 1024 x 600", QRect(0, 0, 1024, 600), QRect(190, 200, 900, 650),
         std::nullopt},
        {"kept larger, 800 x 480 below a panel", QRect(0, 24, 800, 480),
         QRect(1200, 700, 1400, 900), std::nullopt},
        {"kept above the area", QRect(0, 24, 800, 480), QRect(100, -25, 600, 300),
         QRect(100, 24, 600, 300)},
        {"kept fitting", QRect(0, 24, 800, 480), QRect(30, 40, 600, 300),
         QRect(30, 40, 600, 300)},
    };
    // Every kind against every row, except where a kind cannot open without a kept frame.
    for (const Kind &kind : kinds)
        for (const Row &row : rows) {
            if (!row.kept && !kind.opensUnkept)
                continue;
            SCOPED_TRACE(std::string(kind.name) + ", " + row.name);
            // For this row only, placement sees `row.area` as the screen's available area.
            const WindowPlacement::AreaScope small(row.area);
            kind.keep(row.kept);
            // The kind's opener is told whether a frame was kept, so a document opens its file or
            // starts untitled.
            const QWidget *window = kind.open(row.kept.has_value());
            ASSERT_NE(window, nullptr);
            // The window's outer frame: its geometry widened by the decoration placement reckons
            // for it. That outer frame must lie inside the area.
            const QRect frame =
                window->geometry().marginsAdded(WindowPlacement::decorationOf(window));
            EXPECT_TRUE(row.area.contains(frame)) << frame.x() << "," << frame.y() << " "
                                                  << frame.width() << "x" << frame.height();
            // A kind that keeps its size must come back exactly. A palette, sized by its contents,
            // is checked only by its top-left corner.
            if (row.placed && kind.keepsItsSize)
                EXPECT_EQ(window->geometry(), *row.placed);
            else if (row.placed)
                EXPECT_EQ(window->geometry().topLeft(), row.placed->topLeft());
            else if (kind.fills) // as large as the area lets it be
                EXPECT_TRUE(frame.width() == row.area.width() ||
                            frame.height() == row.area.height());
            // Closed before the next row, so no window or controller is left over.
            kind.close();
        }

    // The title bar and borders the window manager adds are within it too;
    // a window that fits with them stays where it is.
    const QMargins decoration(1, 20, 1, 4);
    for (const QRect &area : {QRect(0, 0, 1024, 600), QRect(0, 24, 800, 480)}) {
        for (const QRect &wanted :
             {QRect(0, 0, 900, 650), QRect(1200, 700, 1400, 900), QRect(62, -25, 700, 400)})
            for (const bool centred : {false, true}) {
                // Too large, too far, and above the area, each placed both centred and not. The
                // result with its decoration must fit.
                const QRect inner = WindowPlacement::placed(wanted, decoration, area, centred);
                EXPECT_TRUE(area.contains(inner.marginsAdded(decoration)))
                    << inner.x() << "," << inner.y() << " " << inner.width() << "x"
                    << inner.height() << " in " << area.width() << "x" << area.height();
            }
        // With its decoration it spans 39 to 541 across and 60 to 384 down, inside both areas, so
        // it is returned unchanged.
        const QRect fits(40, 80, 500, 300);
        EXPECT_EQ(WindowPlacement::placed(fits, decoration, area, false), fits);
    }
}

TEST_F(DocumentTest, OnlyTheMainWindowClosingAnnouncesTheClose)
{
    const QString path = savedDocument("sheets.tweb");
    TWDocument *document = open(path);
    ASSERT_NE(document, nullptr);
    show(document);
    int posts = 0;
    // Counts each close announcement, and checks that the sender is this document.
    ObserverToken token = NotificationCenter::defaultCenter().observe(
        Document::WillCloseNotification, nullptr, [&](const Notification &n) {
            EXPECT_EQ(n.sender.identity(), static_cast<const void *>(document));
            ++posts;
        });
    // A window-modal dialog of the document's window. Its closing, passed to the document, must
    // announce nothing.
    auto *sheet = new QDialog(document->documentWindow());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    sheet->close();
    document->windowWillClose(sheet);
    settle();
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(documents->documents().size(), 1);

    // The main window's close announces once, at once, before any settle.
    document->documentWindow()->close();
    EXPECT_EQ(posts, 1);
    settle();
    // The controller drops the document only after posted work has run.
    EXPECT_TRUE(documents->documents().isEmpty());
}

TEST_F(DocumentTest, AFailedSaveStaysEditedAndReportsItsCode)
{
    TWDocument *document = untitled();
    settle();
    document->mapsDocument()->currentMap()->publicCreateChildrenOfType(-1, QStringLiteral("x"),
                                                                       false);
    settle();
    ASSERT_TRUE(document->isDocumentEdited());

    // A folder that does not exist, so nothing can be written at this path.
    const QString unwritable = dir.filePath("no such folder/x.tweb");
    // `writeToFile` returns the code, not a yes or no, so the cause can be checked.
    const int code = document->writeToFile(unwritable);
    EXPECT_NE(code, TWFileIO::SaveSucceeded);
    settle();
    // A failed write leaves the edited mark.
    EXPECT_TRUE(document->isDocumentEdited());

    // Through Save As: the user is told why, and closing still asks.
    alerts.queueSaveResponse(unwritable);
    EXPECT_FALSE(document->saveAs());
    ASSERT_EQ(alerts.alerts().size(), 1);
    // The code from the direct write names an unwritable folder, matching what the Save As message
    // says.
    EXPECT_EQ(code, TWFileIO::SaveFolderUnwritable);
    EXPECT_TRUE(alerts.alerts().first().message.contains("cannot be written in"))
        << alerts.alerts().first().message.toStdString();
    // A failed Save As does not take the name it was given. The document stays untitled.
    EXPECT_TRUE(document->fileName().isEmpty());
    alerts.clear();
    // Closing still asks, and Cancel keeps the document.
    alerts.queueAlertResponse(1); // Cancel
    EXPECT_FALSE(document->canCloseDocument());
    EXPECT_EQ(alerts.alerts().size(), 1);

    // A save that works clears the mark.
    alerts.queueSaveResponse(dir.filePath("saved"));
    EXPECT_TRUE(document->saveAs());
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(document->fileName(), dir.filePath("saved.tweb"));
    EXPECT_TRUE(QFile::exists(dir.filePath("saved.tweb")));
}

TEST_F(DocumentTest, ATreeTooDeepForItsFileIsNotSavedAndTheUserIsToldWhy)
{
    TWDocument *document = untitled();
    settle();
    const std::shared_ptr<TWMap> map = document->mapsDocument()->currentMap();
    TWMapBranch *parent = map->root().get();
    // A chain 1100 branches deep: each new branch is the child of the one before, shifted one unit
    // to the right per level.
    for (int level = 1; level <= 1100; ++level)
        parent = TWMapBranch::createWithGraphic(
                     TWGraphic::createWithBounds(Rect(float(level), 0, 80, 30)), parent, map.get())
                     .get();
    settle();

    alerts.queueSaveResponse(dir.filePath("deep"));
    EXPECT_FALSE(document->saveAs());
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_TRUE(alerts.alerts().first().message.contains("deeper than a document file can hold"))
        << alerts.alerts().first().message.toStdString();
    // Nothing is left at the path asked for, and the document stays untitled.
    EXPECT_FALSE(QFile::exists(dir.filePath("deep.tweb")));
    EXPECT_TRUE(document->fileName().isEmpty());
}

TEST_F(DocumentTest, OpenEditSaveAndReloadGivesEqualMaps)
{
    const QString path = savedDocument("roundtrip.tweb");
    TWDocument *document = open(path);
    ASSERT_NE(document, nullptr);
    // The same file again is the same document.
    EXPECT_EQ(open(path), document);
    EXPECT_EQ(documents->documents().size(), 1);
    show(document);

    TWMap *map = document->mapsDocument()->currentMap().get();
    // With the root's label the only selection, the child is made under the root.
    map->removeAllSelectedGraphics();
    map->insertObjectInSelectedGraphicsAtIndex(map->root()->enclosedTextArea(), 0);
    map->publicCreateChildrenOfType(-1, QStringLiteral("added by hand"), false);
    settle();
    EXPECT_TRUE(document->isDocumentEdited());
    ASSERT_TRUE(document->save());
    EXPECT_FALSE(document->isDocumentEdited());
    // Taken from the live map after the save, and compared with the file read anew below.
    const QStringList saved = mapSummary(*map);
    EXPECT_TRUE(saved.join('\n').contains("added by hand"));

    // A bare document, read straight from the saved file, apart from the open one.
    TWDocument reloaded;
    ASSERT_TRUE(reloaded.readFromFile(path));
    ASSERT_EQ(reloaded.mapsDocument()->countOfMaps(), 1);
    EXPECT_EQ(mapSummary(*reloaded.mapsDocument()->currentMap()), saved);
}

TEST_F(DocumentTest, PrintSettingsBelongToTheCurrentMap)
{
    TWDocument *document = untitled();
    settle();
    TWMapsDoc *maps = document->mapsDocument();
    OrderedDictionary first;
    first.setValue(QStringLiteral("leftMargin"), 10);
    // Set while the first map, number 0, is current.
    document->setPrintInfoDictionary(first);
    // A second map at index 1. Its print settings are not the first map's.
    maps->publicCreateNewMapAtIndex(1);
    settle();
    EXPECT_NE(document->printInfoDictionary(), first);
    OrderedDictionary second;
    second.setValue(QStringLiteral("leftMargin"), 30);
    document->setPrintInfoDictionary(second);
    // Switching maps brings back each map's own settings.
    maps->setCurrentMapNumber(0);
    EXPECT_EQ(document->printInfoDictionary(), first);
    maps->setCurrentMapNumber(1);
    EXPECT_EQ(document->printInfoDictionary(), second);
}

TEST_F(DocumentTest, ObserversAreRecordedOnlyWhileTheDefaultAsksForIt)
{
    int a = 0, b = 0;
    {
        // Without the debug default, observers are not recorded at all, even after `addObserver`.
        TWDocument quiet;
        quiet.addObserver("mapsDocument.currentMap", &a);
        EXPECT_FALSE(quiet.recordsObservers());
        EXPECT_TRUE(quiet.bindings().isEmpty());
    }
    // With it set, later documents record each observer under its key path.
    defaults.setBool(true, TWPreferences::DebugBindingsKey);
    TWDocument recording;
    recording.addObserver("mapsDocument.currentMap", &a);
    recording.addObserver("mapsDocument.currentMap", &b);
    recording.addObserver("printInfo", &a);
    // Removal takes one observer from one key path only: `b` stays on "mapsDocument.currentMap",
    // and `a` stays on "printInfo".
    recording.removeObserver("mapsDocument.currentMap", &a);
    EXPECT_EQ(recording.bindings().value("mapsDocument.currentMap"), (QList<const void *>{&b}));
    EXPECT_EQ(recording.bindings().value("printInfo"), (QList<const void *>{&a}));
}

TEST_F(DocumentTest, TheSelectedLabelsFirstFontIsAnnounced)
{
    TWDocument *document = untitled();
    settle();
    QList<QVariant> fonts;
    // Records every font announced, in order. The last is checked.
    QObject::connect(document, &TWDocument::selectedFontChanged,
                     [&](const QVariant &font) { fonts << font; });
    TWMap *map = document->mapsDocument()->currentMap().get();
    const Font font(QStringLiteral("Helvetica-Bold"), 18);
    // The label's one run carries an 18-point bold font.
    AttributedString text(QStringLiteral("Centre"),
                          {{NSFontAttributeName, QVariant::fromValue(font)}});
    map->root()->enclosedTextArea()->setText(text);
    map->removeAllSelectedGraphics();
    // Selecting the label announces its font.
    map->insertObjectInSelectedGraphicsAtIndex(map->root()->enclosedTextArea(), 0);
    settle();
    ASSERT_FALSE(fonts.isEmpty());
    EXPECT_EQ(fonts.last().value<Font>(), font);

    // A branch picked by its shape means its label.
    fonts.clear();
    // The selection is cleared and settled first, so the next selection is a change that announces
    // again.
    map->removeAllSelectedGraphics();
    settle();
    // The branch's shape, not its label, is selected: the font announced is still the label's.
    map->insertObjectInSelectedGraphicsAtIndex(map->root()->mainGraphic(), 0);
    settle();
    ASSERT_FALSE(fonts.isEmpty());
    EXPECT_EQ(fonts.last().value<Font>(), font);
    EXPECT_EQ(document->selectedFont(), font);
    map->removeAllSelectedGraphics();
    // With nothing selected there is no font.
    EXPECT_EQ(document->selectedFont(), std::nullopt);
}

TEST_F(DocumentTest, AClosedDocumentIsFreedEvenWithoutAnotherEventLoopPass)
{
    struct Case
    {
        const char *name;
        // Whether posted deferred deletes are run before the controller goes out of scope.
        bool pass;
        // A generated document read from its file, shown, edited, searched
        // and copied from: what it took comes back, and its freed pages go
        // back to the system.
        int branches = 0;
    };
    const Case cases[] = {
        {"with a pass", true},
        {"controller goes first", false},
        {"a big document", true, 1000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the big case writes a file, with 1000 branches, and reads it.
        const QString path = c.branches ? savedDocument("big.tweb", c.branches) : QString();
        settle();
        // Memory in use and the count of times pages went back to the system, both taken before
        // the document exists.
        const qint64 before = qint64(FreedMemory::bytesInUse());
        const int given = FreedMemory::timesGivenBack();
        qint64 opened = before;
        QPointer<TWDocument> closed;
        {
            // A controller of its own, in an inner scope, so it is destroyed at the scope's end.
            // Without a pass that comes before any deferred delete runs.
            TWDocumentController local;
            local.setShowsWindows(false);
            // The big case opens the file. The others start a new document.
            closed = static_cast<TWDocument *>(
                c.branches ? local.openDocument(QUrl::fromLocalFile(path), true)
                           : local.newDocument());
            ASSERT_TRUE(closed);
            if (c.branches) {
                // Shown, made current, given a child, searched, and all of it copied, so
                // everything the comment names has taken memory.
                show(closed, QSize(900, 700));
                TWApplication::shared()->setCurrentlyActiveDocument(closed);
                TWMap *map = closed->mapsDocument()->currentMap().get();
                map->removeAllSelectedGraphics();
                // The first child's shape is selected, so the new children go under it.
                map->root()->children().first()->mainGraphic()->tryToSelect();
                map->publicCreateChildren();
                closed->graphicView()->endEditingTextArea();
                TWFindController::shared().setFindString(QStringLiteral("part"));
                // More hits than branches: "part" is found more than once per branch on average.
                EXPECT_GT(TWFindController::shared().findResults().size(), c.branches);
                closed->graphicView()->selectAll();
                closed->graphicView()->copy();
                settle();
                // Memory in use with everything open. The growth since `before` is what closing
                // must give back.
                opened = qint64(FreedMemory::bytesInUse());
            }
            closed->close();
            // The controller drops the document at once, before any deferred delete.
            EXPECT_TRUE(local.documents().isEmpty());
            // Only the cases with a pass run the deferred deletes while the controller still
            // exists.
            if (c.pass)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // Freed by the time the scope ends, whether or not a pass came.
        EXPECT_TRUE(closed.isNull());
        // Nothing is freed twice when the deferred delete still comes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (c.branches) {
            // The clipboard and the find string are replaced, so neither still holds what was
            // copied or found.
            QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
            TWFindController::shared().setFindString(QString(""));
            settle();
            // Pages were given back to the system at least once more since `given` was taken.
            EXPECT_GT(FreedMemory::timesGivenBack(), given);
            // Caches the program keeps whatever it shows may stay; the
            // document's tree, its undo steps, hits and copy may not.
            EXPECT_LT(qint64(FreedMemory::bytesInUse()) - before, (opened - before) / 10)
                << "in use before " << before << ", open " << opened;
        }
    }
}

// A laid-out generated document as its window shows it. With
// THINKWEB_KEEP_PICTURES set to a folder, the window's picture and the
// document are left there to look at.
TEST_F(DocumentTest, AGeneratedDocumentShowsInItsWindow)
{
    const QString path = dir.filePath("generated.tweb");
    {
        // 120 branches, laid out automatically, saved, and detached before the file is opened.
        auto made = BranchDocument::makeDocument(120);
        made->currentMap()->setLayoutServices(std::make_shared<TWMapLayout>());
        TWMapLayout::autoArrange(*made->currentMap());
        ASSERT_EQ(made->saveToFile(path), TWFileIO::SaveSucceeded);
        made->detach();
    }
    TWDocument *document = open(path);
    ASSERT_NE(document, nullptr);
    show(document, QSize(1000, 700));
    // The root centred in a 1000 x 700 window, so the map is in view when the canvas is grabbed.
    document->graphicView()->centerRoot();
    settle();
    const QImage picture = document->documentWindow()->grab().toImage();
    // The canvas alone is grabbed for the check, the whole window for keeping.
    const QImage canvas = document->graphicView()->viewport()->grab().toImage();
    // The environment variable only copies files out. It changes nothing the test checks.
    if (const QString keep = qEnvironmentVariable("THINKWEB_KEEP_PICTURES"); !keep.isEmpty()) {
        picture.save(keep + "/document-window.png");
        QFile::remove(keep + "/generated.tweb");
        QFile::copy(path, keep + "/generated.tweb");
    }
    ASSERT_FALSE(canvas.isNull());
    // Counts pixels that differ from the top-left one, taken as the background.
    qsizetype inked = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            inked += canvas.pixel(x, y) != canvas.pixel(0, 0);
    // More than one pixel in fifty must be drawn on for the map to count as shown.
    EXPECT_GT(inked, canvas.width() * canvas.height() / 50);
    // "[*]" is the place Qt puts the window's modified mark.
    EXPECT_EQ(document->documentWindow()->windowTitle(), QStringLiteral("generated[*]"));
}

TEST_F(DocumentTest, ClosingAnEditedDocumentAsksFirst)
{
    struct Case
    {
        const char *name;
        // The order of the buttons: 0 Save, 1 Cancel, 2 Don't Save.
        int answer; // Save, Cancel, Don't Save
        bool closes;
        bool saved;
    };
    const Case cases[] = {
        {"save", 0, true, true},
        {"cancel", 1, false, false},
        {"don't save", 2, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = savedDocument(QString::fromLatin1(c.name) + ".tweb");
        TWDocument *document = open(path);
        ASSERT_NE(document, nullptr);
        show(document);
        TWMap *map = document->mapsDocument()->currentMap().get();
        map->publicCreateChildrenOfType(-1, QStringLiteral("unsaved"), false);
        settle();
        alerts.clear();
        alerts.queueAlertResponse(c.answer);
        document->documentWindow()->close();
        settle();
        EXPECT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(documents->documents().contains(document), !c.closes);
        // Read straight from the file: "unsaved" is in it only if the answer saved.
        auto reread = TWMapsDoc::loadFromFile(path, false);
        ASSERT_NE(reread, nullptr);
        EXPECT_EQ(mapSummary(*reread->currentMap()).join('\n').contains("unsaved"), c.saved);
        reread->detach();
        // The Cancel row is closed here, so no document is left for the final check.
        if (!c.closes)
            document->close();
        settle();
    }
    EXPECT_TRUE(documents->documents().isEmpty());
}

// Saving under a name, new or other, leaves the document clean: no mark in
// the window, no step to undo for where it is kept, and closing asks nothing.
TEST_F(DocumentTest, SaveAsLeavesTheDocumentCleanAndClosesWithoutAQuestion)
{
    const struct
    {
        const char *name;
        bool titled;
        std::function<bool(TWDocument *)> save;
    } cases[] = {
        {"untitled, saved", false, [](TWDocument *d) { return d->save(); }},
        {"untitled, saved as", false, [](TWDocument *d) { return d->saveAs(); }},
        {"titled, saved as", true, [](TWDocument *d) { return d->saveAs(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TWDocument *document =
            c.titled ? open(savedDocument(QString::fromLatin1(c.name) + ".tweb")) : untitled();
        ASSERT_NE(document, nullptr);
        show(document);
        settle();
        document->mapsDocument()->currentMap()->publicCreateChildrenOfType(
            -1, QStringLiteral("kept"), false);
        settle();
        ASSERT_TRUE(document->isDocumentEdited());
        ASSERT_TRUE(document->documentWindow()->isWindowModified());
        // The undo step's name before saving. A save must not add a step, nor take one.
        const QString undoBefore = document->undoManager()->undoActionName();
        // A new name for each case, in the test folder.
        const QString path = dir.filePath(QString::fromLatin1(c.name) + " again.tweb");
        alerts.clear();
        alerts.queueSaveResponse(path);
        ASSERT_TRUE(c.save(document));
        settle();
        EXPECT_EQ(document->fileName(), path);
        EXPECT_FALSE(document->isDocumentEdited());
        EXPECT_FALSE(document->documentWindow()->isWindowModified());
        EXPECT_EQ(document->undoManager()->undoActionName(), undoBefore) << "the save left a step";
        // A clean document can close with no question.
        EXPECT_TRUE(document->canCloseDocument());
        EXPECT_TRUE(alerts.alerts().isEmpty());
        document->close();
        settle();
    }
    EXPECT_TRUE(documents->documents().isEmpty());
}

TEST_F(DocumentTest, SavingKeepsABackupWhenAskedTo)
{
    // With the backup switch on, the first save keeps the file's old bytes beside it.
    defaults.setBool(true, TWPreferences::SaveBackupSwitchKey);
    const QString path = savedDocument("kept.tweb");
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    TWDocument *document = open(path);
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->keepBackupFile());
    ASSERT_TRUE(document->save());
    // The backup's name puts a tilde before the extension.
    QFile backup(dir.filePath("kept~.tweb"));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), before);
    backup.close();

    // A pipe put in the file's place is no copy to keep: saved anyway, the
    // document takes its place whole and the pipe is never opened.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Watched by a second name, which stays the pipe once the file is back.
    const QString pipe = dir.filePath("pipe");
    // A hard link gives the pipe a second name, which still names the pipe after the save puts a
    // file at the first.
    ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(pipe).constData()), 0);
    const FifoWatch readers(pipe);
    // Queued in case the save asks about the changed file: 2 is Save Anyway.
    alerts.queueAlertResponse(2); // Save Anyway
    ASSERT_TRUE(document->save());
    EXPECT_EQ(readers.readersSeen(), 0);
    // The pipe was replaced by a file, and it was never opened for reading.
    EXPECT_TRUE(QFileInfo(path).isFile());
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    // The backup still holds the bytes kept by the first save. The pipe took no backup's place.
    EXPECT_EQ(backup.readAll(), before);
}

// Revert shows exactly the file: the edits, their history and any label
// being typed (its editor too) are gone.
TEST_F(DocumentTest, RevertingReadsTheFileAgainAndForgetsTheEdits)
{
    const struct
    {
        const char *name;
        // Typed into the root's label, held back or not; none: a branch added.
        const char *typed;
        // Seconds between redraws. Zero passes the keys straight through, and more holds them
        // back.
        double redrawTime = 0;
    } rows[] = {
        {"a branch added", nullptr},
        {"a label being typed", "TravelKK"},
        {"a label's typing held back", "TravelKK", 0.1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = savedDocument(QString::fromLatin1(row.name) + ".tweb");
        TWDocument *document = open(path);
        ASSERT_NE(document, nullptr);
        show(document);
        TWMap *map = document->mapsDocument()->currentMap().get();
        // What the file holds, taken before any edit, and compared with what Revert shows.
        const QStringList saved = mapSummary(*map);
        TWGraphicView *view = document->graphicView();
        if (row.typed) {
            typeOverRootLabel(document, QString::fromLatin1(row.typed), row.redrawTime);
        } else {
            map->publicCreateChildrenOfType(-1, QStringLiteral("gone"), false);
        }
        settle();
        // Held-back typing may not mark the document yet, so the row needs either the mark or text
        // held back.
        ASSERT_TRUE(document->isDocumentEdited() || view->hasStoredText());
        // 0 is Revert.
        alerts.queueAlertResponse(0); // Revert
        documents->revertDocument(document);
        settle();
        EXPECT_FALSE(document->isDocumentEdited());
        // Revert leaves no history to undo.
        EXPECT_FALSE(document->undoManager()->canUndo());
        EXPECT_EQ(mapSummary(*document->mapsDocument()->currentMap()), saved);
        // The window shows the document read again, and no editor of the old one.
        EXPECT_EQ(view->mapsDoc(), document->mapsDocument());
        EXPECT_EQ(view->editingTextArea(), nullptr);
        EXPECT_FALSE(view->editorView()->isVisible());
        // What is typed next edits nothing behind the user's back.
        QTest::keyClicks(view->editorView(), QStringLiteral("more"));
        settle();
        EXPECT_FALSE(document->isDocumentEdited());
        document->close();
        settle();
    }
}

TEST_F(DocumentTest, TheApplicationOpensDocumentsThroughTheController)
{
    // The fixture's application is replaced by one started with the test's controller, so opening
    // goes through it.
    app.reset();
    ApplicationServices services = recordingServices();
    services.documentController = documents.get();
    start(Edition::Deluxe, std::move(services));
    const QString path = savedDocument("dispatched.tweb");
    // The application's `openFile` must leave exactly one document in the controller, with the
    // file's path.
    EXPECT_TRUE(app->openFile(path));
    ASSERT_EQ(documents->documents().size(), 1);
    EXPECT_EQ(documents->documents().first()->fileName(), path);
    // Its window carries the File menu beside the application's own.
    auto *document = static_cast<TWDocument *>(documents->documents().first());
    QStringList menus;
    // Menu titles without their mnemonic marks, so "&File" compares as "File".
    for (QAction *action : document->documentWindow()->menuBar()->actions())
        menus << withoutMnemonic(action->text());
    // The File menu comes first. The application's own, such as Help, are there too.
    EXPECT_EQ(menus.value(0), QStringLiteral("File"));
    EXPECT_TRUE(menus.contains(QStringLiteral("Help")));
}

// Opening names the file in what it says: why a package is refused, or that
// a picture in it cannot be shown (the document opens, the picture kept).
TEST_F(DocumentTest, OpeningSaysWhatIsWrongWithTheFile)
{
    // The least document text that names one map, with `root` as its root branch.
    const auto contents = [](const QByteArray &root) {
        return "<TWMapsDoc><maps><map><TWMap><identifier>M</identifier><root>" + root +
               "</root></TWMap></map></maps></TWMapsDoc>";
    };
    // A branch's main graphic is numbered n followed by 1, its label n followed by 2. Branch 7
    // gives 71 and 72. An image shape also names its picture file.
    const auto branch = [](int number, const QByteArray &shape, const QByteArray &inner) {
        const QByteArray n = QByteArray::number(number);
        return "<TWMapBranch><mainGraphic><TWGraphic><class>" + shape + "</class><graphicNumber>" +
               n + "1</graphicNumber>" +
               (shape == "TWImage" ? "<imageFilename>Images/Graphic1/a.png</imageFilename>" : "") +
               "</TWGraphic></mainGraphic><enclosedTextArea><TWGraphic><class>TWTextArea</class>"
               "<graphicNumber>" +
               n + "2</graphicNumber></TWGraphic></enclosedTextArea><branchNumber>" + n +
               "</branchNumber>" + inner + "</TWMapBranch>";
    };
    // One branch whose shape is a picture.
    const QByteArray pictured = branch(1, "TWImage", {});
    // Built from the innermost branch, 1100, outward to 1, each wrapping the one before in
    // `children`, so the root holds branches 1100 deep.
    QByteArray deep = branch(1100, "TWRectangle", {});
    for (int i = 1099; i >= 1; --i)
        deep = branch(i, "TWRectangle", "<children>" + deep + "</children>");
    // One file refused, and one that opens but says a picture in it cannot be shown.
    const struct
    {
        const char *file;
        QByteArray contents;
        QByteArray picture;
        bool opens;
        const char *title;
        const char *message;
    } cases[] = {
        {"deep.tweb",
         contents(deep),
         {},
         false,
         "The document “deep.tweb” could not be opened.",
         "its branches nest deeper than Thinkweb can read"},
        {"cut.tweb", contents(pictured), "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", true,
         "The document “cut.tweb” is damaged: not every picture in it can be shown.",
         "One picture's data is cut short or damaged"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        alerts.clear();
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The package holds the text and a file version. The picture is added only where a row
        // gives one.
        PackageData entries{{TWMapsDoc::ContentsPath, c.contents},
                            {"Thinkweb/fileVersion.txt", "4.1"}};
        if (!c.picture.isEmpty())
            entries.insert("Images/Graphic1/a.png", c.picture);
        // Written by the archive directly, not by a document's save.
        ASSERT_EQ(PackageArchive::write(file, entries), PackageArchive::WriteStatus::Written);
        file.close();
        // Opened through the controller without a window.
        Document *opened = documents->openDocument(QUrl::fromLocalFile(path), false);
        // The deep file is refused. The one with the damaged picture opens all the same.
        EXPECT_EQ(opened != nullptr, c.opens);
        // Each case tells the user exactly once, with the file's name in the title.
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts().first().title, QString::fromUtf8(c.title));
        EXPECT_TRUE(alerts.alerts().first().message.contains(QString::fromUtf8(c.message)))
            << alerts.alerts().first().message.toStdString();
    }
}

TEST_F(DocumentTest, TheCurrentDocumentIsTheOneWhoseWindowIsActive)
{
    TWDocument *first = untitled();
    TWDocument *second = untitled();
    show(first);
    show(second);
    // The controller lists documents in the order they were made.
    EXPECT_EQ(documents->documents(), (QList<Document *>{first, second}));
    // The document whose window is active is the current one.
    QApplication::setActiveWindow(first->documentWindow());
    settle();
    EXPECT_EQ(documents->currentDocument(), first);
    // A panel in front of a document window still works on that document.
    QDialog panel(second->documentWindow());
    panel.show();
    QApplication::setActiveWindow(&panel);
    settle();
    EXPECT_EQ(documents->currentDocument(), second);
}

TEST_F(DocumentTest, OpeningAMapLeftOfTheOriginMovesItWithoutMarkingTheDocument)
{
    const QString path = dir.filePath("negative.tweb");
    {
        auto made = BranchDocument::makeDocument(12);
        // The root and, with the flag, its branches moved 2000 left and 1500 up before saving.
        made->currentMap()->root()->mainGraphic()->publicMoveBy(Point(-2000, -1500), true);
        ASSERT_EQ(made->saveToFile(path), TWFileIO::SaveSucceeded);
        made->detach();
    }
    TWDocument *document = open(path);
    ASSERT_NE(document, nullptr);
    show(document);
    // After opening, no branch lies left of or above the origin.
    for (const auto &branch : document->mapsDocument()->currentMap()->allBranches()) {
        EXPECT_GE(branch->branchBounds().x(), 0);
        EXPECT_GE(branch->branchBounds().y(), 0);
    }
    // The move made on opening marks nothing and leaves no step to undo.
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_FALSE(document->undoManager()->canUndo());
}

// Opening is no edit, wherever a map's graphics stand and however many link
// lines it has; saving and opening again changes nothing either.
TEST_F(DocumentTest, OpeningLeavesTheDocumentUnedited)
{
    // Two files kept with the tests, copied so each save writes to the copy.
    for (const char *name : {"opens-edited.tweb", "link-lines-2000.tweb"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(name);
        ASSERT_TRUE(QFile::copy(QStringLiteral(THINKWEB_TEST_DATA "/opening/") + name, path));
        QStringList before;
        // Round 0 opens, records the places and saves. Round 1 opens what was saved and must find
        // the same places.
        for (int round = 0; round < 2; ++round) {
            TWDocument *document = open(path);
            ASSERT_NE(document, nullptr);
            show(document);
            settle();
            EXPECT_FALSE(document->isDocumentEdited()) << "round " << round;
            EXPECT_FALSE(document->undoManager()->canUndo())
                << "round " << round << ": "
                << document->undoManager()->undoActionName().toStdString();
            const QStringList places = mapSummary(*document->mapsDocument()->currentMap());
            if (round == 0)
                before = places;
            else
                EXPECT_EQ(places.join(u'\n').toStdString(), before.join(u'\n').toStdString());
            // Saved even though unedited, so round 1 reads what this document wrote.
            ASSERT_TRUE(document->save());
            document->close();
            settle();
        }
    }
}
