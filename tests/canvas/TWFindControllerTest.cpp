/*
 * Exercises the find, replace and spelling features at three levels: matching in a plain string
 * and building a hit preview, the shared controller collecting hits across maps and documents, and
 * the find panel driving that controller. FindHost stands in for a document window and records how
 * often it is brought forward, shows notes or takes the keyboard. The FindController fixture
 * builds a small map tree, installs the host as the active document, and registers its controller
 * as the shared one before each test. Preferences, queued alert answers and a word-list spell
 * checker are the levers tests pull, and undo state and beeps are what they read back.
 */
#include "CanvasTestSupport.h"

#include "canvas/SpellableTextView.h"
#include "canvas/TWFindController.h"
#include "canvas/TWFindPanel.h"
#include "canvas/TWFindSearch.h"
#include "platform/SpellChecker.h"
#include "platform/TWLocalizedString.h"
#include "support/Font.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextEdit>

using namespace CanvasTest;

namespace {

// A document window that also shows notes the way the outline window does:
// the selected branch's notes, written back as they are edited.
class FindHost : public FakeHost
{
public:
    explicit FindHost(std::shared_ptr<TWMapsDoc> document) : FakeHost(std::move(document))
    {
        // Edits in the notes view are written back to the branch whose notes were last shown,
        // replacing its primary attached text with the view's whole plain text.
        QObject::connect(&notes, &QTextEdit::textChanged, [this] {
            // setPlainText emits textChanged, so the loading flag stops showNotesOnly from writing
            // a branch's own notes back into it. With no branch shown, edits go nowhere.
            if (!loading && notesBranch)
                notesBranch->setPrimaryAttachedText(
                    std::make_shared<const AttributedString>(notes.toPlainText()));
        });
    }
    // Both are plain fields set by the fixture or a test, so the controller sees exactly the view
    // and the list of open documents that were wired up.
    TWGraphicView *graphicView() const override { return canvas; }
    QList<TWCanvasHost *> openDocuments() const override { return documents; }
    // Counts bring-forward requests. A true makeKey adds one to keyTaken, so tests can check that
    // a hit shown from the list left the keyboard with the panel.
    void orderFront(bool makeKey) override
    {
        ++frontOrders;
        keyTaken += makeKey;
    }
    // Mimics a window showing only notes. It fails with nullptr when notesAvailable is cleared,
    // otherwise it loads the notes of the current map's first selected branch.
    QTextEdit *showNotesOnly(bool makeKey) override
    {
        if (!notesAvailable)
            return nullptr;
        ++notesShown;
        keyTaken += makeKey;
        TWMap *m = document->currentMap().get();
        // With nothing selected, notesBranch becomes null and the view is emptied, so later typing
        // writes nowhere.
        notesBranch = m && m->countOfSelectedGraphics() > 0
                          ? m->selectedGraphics().first()->branch()
                          : nullptr;
        const auto text = notesBranch ? notesBranch->primaryAttachedText() : nullptr;
        // Guarded so that filling the view is not taken for an edit.
        loading = true;
        notes.setPlainText(text ? text->string() : QString());
        loading = false;
        return &notes;
    }

    // Null and empty until the fixture or a test sets them.
    TWGraphicView *canvas = nullptr;
    QList<TWCanvasHost *> documents;
    int frontOrders = 0;
    int notesShown = 0;
    int keyTaken = 0; // shown taking the keyboard from the panel
    // The target of the write-back connection; it changes only when showNotesOnly runs.
    TWMapBranch *notesBranch = nullptr;
    bool loading = false;
    // Cleared to make showNotesOnly fail, as for a window that cannot show notes.
    bool notesAvailable = true;
    QTextEdit notes;
};

// Formats a hit as its object description, its branch's name (or "?" when it has none) and the
// hit's start, e.g. "Branch gamma MAP map 10" for the second "map" in gamma's label.
QString describe(const TWFindResult &r)
{
    const auto branch = r.branch();
    return QStringLiteral("%1 %2 %3")
        .arg(r.representedObjectDescription(), branch ? BranchTest::nameOf(*branch) : "?")
        .arg(r.range().location);
}

// Lets a whole result list be compared to expected lines in one EXPECT_EQ.
QStringList describe(const QList<TWFindResult> &results)
{
    QStringList lines;
    for (const TWFindResult &r : results)
        lines << describe(r);
    return lines;
}

using Ranges = QList<std::pair<qsizetype, qsizetype>>;

// Turns ranges into (location, length) pairs so the expectations can be written as brace lists.
Ranges pairs(const QList<TWFind::Range> &ranges)
{
    Ranges out;
    for (const auto &r : ranges)
        out.append({r.location, r.length});
    return out;
}

} // namespace

// --- searching a text ---

TEST(FindSearch, OccurrencesDoNotOverlapAndFollowCase)
{
    const struct
    {
        QString text, find;
        Qt::CaseSensitivity cs;
        Ranges expected;
    } cases[] = {
        {"aaaa", "aa", Qt::CaseInsensitive, {{0, 2}, {2, 2}}},
        {"aaa", "aa", Qt::CaseInsensitive, {{0, 2}}},
        {"Map map MAP", "map", Qt::CaseInsensitive, {{0, 3}, {4, 3}, {8, 3}}},
        {"Map map MAP", "map", Qt::CaseSensitive, {{4, 3}}},
        {"banana", "a", Qt::CaseSensitive, {{1, 1}, {3, 1}, {5, 1}}},
        {"", "a", Qt::CaseInsensitive, {}},
        {"abc", "", Qt::CaseInsensitive, {}},
        {"abc", "abcd", Qt::CaseInsensitive, {}},
        // An accent typed as one character or as a letter and a mark reads
        // the same either way; the hit covers the text's own characters.
        {QStringLiteral("r\u00e9sum\u00e9 CV"),
         QStringLiteral("re\u0301sume\u0301"),
         Qt::CaseSensitive,
         {{0, 6}}},
        {QStringLiteral("My re\u0301sume\u0301"),
         QStringLiteral("r\u00e9sum\u00e9"),
         Qt::CaseSensitive,
         {{3, 8}}},
        {QStringLiteral("R\u00c9SUM\u00c9 re\u0301sume\u0301"),
         QStringLiteral("r\u00e9sum\u00e9"),
         Qt::CaseInsensitive,
         {{0, 6}, {7, 8}}},
        // Marks in another order, and a syllable against its letters.
        {QStringLiteral("a\u0323\u0302"),
         QStringLiteral("a\u0302\u0323"),
         Qt::CaseSensitive,
         {{0, 3}}},
        {QStringLiteral("\ud55c\uad6d"),
         QStringLiteral("\u1112\u1161\u11ab"),
         Qt::CaseSensitive,
         {{0, 1}}},
        // Never a letter without its accent, nor part of an accented letter.
        {QStringLiteral("cafe\u0301 cafe"), "cafe", Qt::CaseSensitive, {{6, 4}}},
        {QStringLiteral("caf\u00e9"), "e", Qt::CaseSensitive, {}},
        {QStringLiteral("\ud55c"), QStringLiteral("\u1112"), Qt::CaseSensitive, {}},
    };
    // The failure message names the text and find string, since all cases share one loop.
    for (const auto &c : cases)
        EXPECT_EQ(pairs(TWFind::rangesOfString(c.text, c.find, c.cs)), c.expected)
            << c.text.toStdString() << " / " << c.find.toStdString();
}

TEST(FindSearch, PreviewShowsAboutThirtyCharactersAroundTheHit)
{
    // 62 distinct characters, so any slice of it is found once and a hit's context is easy to
    // spell out.
    const QString alphabet = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // A 30-character hit, used to show that the context budget can be used up entirely by the hit.
    const QString thirty = alphabet.mid(10, 30);
    // As the cases show, each side gets half of what 30 leaves after the hit, rounded down. That
    // is 13 for hits of 3 or 4 and 14 for a hit of 2. An ellipsis marks a side that stops short of
    // the text's start or end. Hit {13,4} has 13 before it, reaching index 0, so there is no
    // leading ellipsis, while {14,4} stops at 1 and gets one. At the end, {45,4} leaves 13 after
    // index 49 up to 62, so nothing trails.
    const struct
    {
        QString text;
        TWFind::Range hit;
        QString expected;
    } cases[] = {
        // Three characters before the hit: shown whole, no ellipsis.
        {alphabet, {3, 3}, "abc" + alphabet.mid(3, 3) + alphabet.mid(6, 13) + "..."},
        // The context just reaches the start, or falls one short of it.
        {alphabet, {13, 4}, alphabet.mid(0, 13) + alphabet.mid(13, 4) + alphabet.mid(17, 13) + "..."},
        {alphabet,
         {14, 4},
         "..." + alphabet.mid(1, 13) + alphabet.mid(14, 4) + alphabet.mid(18, 13) + "..."},
        // The same at the end.
        {alphabet, {45, 4}, "..." + alphabet.mid(32, 13) + alphabet.mid(45, 4) + alphabet.mid(49)},
        {alphabet,
         {44, 4},
         "..." + alphabet.mid(31, 13) + alphabet.mid(44, 4) + alphabet.mid(48, 13) + "..."},
        // Far into the text: an ellipsis and the 13 characters before.
        {alphabet,
         {40, 4},
         "..." + alphabet.mid(27, 13) + alphabet.mid(40, 4) + alphabet.mid(44, 13) + "..."},
        // A hit of 30 characters leaves no room for context.
        {alphabet, {10, 30}, "..." + thirty + "..."},
        // Near the end: what follows, without an ellipsis.
        {alphabet, {60, 2}, "..." + alphabet.mid(46, 14) + "YZ"},
        // Line ends and tabs show as spaces.
        {"one\ntwo\tthree", {4, 3}, "one two three"},
    };
    for (const auto &c : cases) {
        const AttributedString preview = TWFind::previewStringForRange(c.text, c.hit);
        EXPECT_EQ(preview.string(), c.expected) << c.hit.location;
        // The hit's own characters, with line breaks and tabs turned to spaces as the preview
        // shows them, locate the hit inside the preview. The alphabet's characters are unique, so
        // indexOf finds the right place.
        const qsizetype at = preview.string().indexOf(
            c.text.mid(c.hit.location, c.hit.length).replace('\n', ' ').replace('\t', ' '));
        ASSERT_GE(at, 0);
        // The hit is set in its own font and size, taken from the preview's font attribute at the
        // hit's first character.
        const Font hit = preview.attribute(NSFontAttributeName, at).value<Font>();
        EXPECT_EQ(hit.pointSize(), TWFind::PreviewHitSize);
        EXPECT_EQ(hit.fontName(), TWFind::previewHitFontName());
        // A hit at the very start of the preview has no context before it whose size could be
        // checked.
        if (at > 0) {
            EXPECT_EQ(preview.attribute(NSFontAttributeName, 0).value<Font>().pointSize(),
                      TWFind::PreviewContextSize);
        }
    }
}

// --- the controller over maps ---

// root "map root" with children "alpha map" (an attached text "map note"
// and notes "see the map"), "beta" and "gamma MAP map".
class FindController : public BranchTest::BranchFixture
{
protected:
    // Members are initialised in declaration order. The alert and spell-checker scopes wrap
    // objects built just before them and, being declared before the host and view, are destroyed
    // after them.
    FindController() : alertsScope(&alerts), checkerScope(&checker), host(document)
    {
        document->setGraphicClassIdentifier(2);
        map->setCanvasSize(Size(2000, 1500));
        map->setZoomAmount(100);
        view.setDocument(&host);
        view.resize(640, 480);
        // The host reports this view as its canvas and itself as the only open document, until a
        // test adds others.
        host.canvas = &view;
        host.documents = {&host};
        active = &host;
        // The provider reads the active member through the captured fixture pointer, so a test can
        // set active to nullptr to leave the controller with no document.
        TWFindController::setActiveDocumentProvider([this] { return active; });
        controller = std::make_unique<TWFindController>();
        TWFindController::setShared(controller.get());

        root->enclosedTextArea()->setString("map root");
        // Labels are set up so that "map" occurs in the root label, alpha's label, its attached
        // text, its notes and twice in gamma's label, but not in beta's.
        alpha = child(root, 100, "alpha map");
        attached = TWGraphic::make<TWTextArea>(Rect(600, 100, 80, 20));
        attached->setString("map note");
        // The attached text is tied to alpha both ways: alpha is its primitive branch and it is
        // alpha's first linked graphic.
        attached->setPrimitiveBranch(alpha.get());
        alpha->insertObjectInLinkedGraphicsAtIndex(attached, 0);
        alpha->setPrimaryAttachedText(std::make_shared<const AttributedString>("see the map"));
        beta = child(root, 200, "beta");
        gamma = child(root, 300, "gamma MAP map");
        settle();
    }
    // The shared pointer and the provider are cleared before the controller is freed, so nothing
    // static is left pointing at the controller or at this fixture.
    ~FindController() override
    {
        TWFindController::setShared(nullptr);
        TWFindController::setActiveDocumentProvider(nullptr);
        controller.reset();
        view.setDocument(nullptr);
    }
    // The view's pending layout runs first, then the fixture's own settling.
    void settle()
    {
        view.performPendingLayout();
        BranchFixture::settle();
    }
    // The controller takes both search options from these preferences, not from arguments.
    void setIgnoreCase(bool on)
    {
        defaults.setBool(on, QLatin1String(TWPreferences::FindIgnoreCaseKey));
    }
    void setScope(int scope)
    {
        defaults.setInteger(scope, QLatin1String(TWPreferences::FindScopeKey));
    }
    // Gives an empty string when no row is selected, which selectionIndex reports as a negative
    // row.
    QString selectedDescription() const
    {
        const int row = controller->selectionIndex();
        return row < 0 ? QString() : describe(controller->findResults().at(row));
    }

    RecordingAlerts alerts;
    Alerts::Scope alertsScope;
    // Only these words count as correct, so "gamma", "teh" and "wrng" are reported as misspelled.
    // Tests may assign a new list to this same object.
    WordListSpellChecker checker{{"map", "root", "alpha", "beta", "see", "the", "note"}};
    SpellChecker::Scope checkerScope;
    FindHost host;
    TWGraphicView view;
    // What the provider hands the controller as the active document.
    TWCanvasHost *active = nullptr;
    std::unique_ptr<TWFindController> controller;
    std::shared_ptr<TWMapBranch> alpha, beta, gamma;
    std::shared_ptr<TWTextArea> attached;
};

TEST_F(FindController, CollectsLabelAttachedTextNotesThenChildrenDepthFirst)
{
    // Per branch, depth first, the label's hits come first, then the attached text's, then the
    // notes'. With case ignored, "map" is at 0 in the root label, 6 in "alpha map", 0 in "map
    // note", 8 in "see the map", and 6 and 10 in "gamma MAP map". Counting case, "MAP" matches
    // only gamma's hit at 6.
    const struct
    {
        bool ignoreCase;
        QString find;
        QStringList expected;
    } cases[] = {
        {true,
         "map",
         {"Branch map root 0", "Branch alpha map 6", "Attached Text alpha map 0",
          "Branch Notes alpha map 8", "Branch gamma MAP map 6", "Branch gamma MAP map 10"}},
        {false, "MAP", {"Branch gamma MAP map 6"}},
        {true, "nowhere", {}},
    };
    for (const auto &c : cases) {
        setIgnoreCase(c.ignoreCase);
        controller->setFindString(c.find);
        EXPECT_EQ(describe(controller->findResults()), c.expected) << c.find.toStdString();
    }
    // No find string: the list stays as it was.
    controller->setFindString(QString());
    // An empty find string after "nowhere" leaves the list empty, which alone cannot tell "kept"
    // from "cleared".
    EXPECT_TRUE(controller->findResults().isEmpty());
    // So beta's hit is set first and must survive the empty find string.
    controller->setFindString("beta");
    controller->setFindString(QString());
    EXPECT_EQ(describe(controller->findResults()), QStringList{"Branch beta 0"});
}

TEST_F(FindController, ScopeWidensFromTheMapToTheDocumentToEveryDocument)
{
    // A second map in this document, and another document behind it.
    auto second = TWMap::create(document.get());
    document->addMap(second, false);
    auto secondRoot = TWMapBranch::createWithGraphic(
        TWGraphic::createWithBounds(Rect(10, 10, 80, 30)), nullptr, second.get());
    secondRoot->enclosedTextArea()->setString("beta two");
    second->setRoot(secondRoot);
    auto otherDocument = TWMapsDoc::create();
    auto otherMap = TWMap::create(otherDocument.get());
    otherDocument->addMap(otherMap, true);
    auto otherRoot = TWMapBranch::createWithGraphic(
        TWGraphic::createWithBounds(Rect(10, 10, 80, 30)), nullptr, otherMap.get());
    otherRoot->enclosedTextArea()->setString("beta three");
    otherMap->setRoot(otherRoot);
    // The other document's window is listed before the active one, yet its hits still come last.
    FindHost otherHost(otherDocument);
    host.documents = {&otherHost, &host};
    settle();

    // Scope 1 searches the current map, 2 every map of the active document, and 3 every open
    // document. Scope 0 gives the same list as 1 here.
    const struct
    {
        int scope;
        QStringList expected;
    } cases[] = {
        {1, {"Branch beta 0"}},
        {2, {"Branch beta 0", "Branch beta two 0"}},
        {3, {"Branch beta 0", "Branch beta two 0", "Branch beta three 0"}},
        {0, {"Branch beta 0"}},
    };
    controller->setFindString("beta");
    for (const auto &c : cases) {
        // Changing the scope refreshes the list by itself.
        setScope(c.scope);
        EXPECT_EQ(describe(controller->findResults()), c.expected) << c.scope;
    }
    // The current map of the active document comes first whichever it is.
    setScope(2);
    // Making the second map current reorders the list. The test waits for the change instead of
    // reading the list at once.
    document->setCurrentMapNumber(1);
    const QStringList secondFirst{"Branch beta two 0", "Branch beta 0"};
    EXPECT_TRUE(waitUntil([&] { return describe(controller->findResults()) == secondFirst; }));

    // A hit in the other document brings its window forward.
    setScope(3);
    // At scope 3 with the second map current, row 2 is "beta three" in the other document. Showing
    // it orders that window front once, without the keyboard.
    controller->setSelectionIndex(2);
    EXPECT_EQ(otherHost.frontOrders, 1);
    EXPECT_EQ(otherHost.keyTaken, 0);

    // A change of the tabs searches only the maps it concerns.
    setScope(2);
    // Built complete before being added, so adding it is a single change.
    auto third = TWMap::create(document.get());
    auto thirdRoot = TWMapBranch::createWithGraphic(
        TWGraphic::createWithBounds(Rect(10, 10, 80, 30)), nullptr, third.get());
    thirdRoot->enclosedTextArea()->setString("beta four");
    third->setRoot(thirdRoot);
    // Each step gives its change, how many maps the controller should search because of it, and
    // the list expected afterwards. Adding a map or editing its root's text searches that one map.
    // Making a map current only reorders the list, with no search.
    const struct
    {
        const char *change;
        std::function<void()> make;
        int searched;
        QStringList expected;
    } steps[] = {
        {"a map added", [&] { document->addMap(third, false); }, 1,
         {"Branch beta two 0", "Branch beta 0", "Branch beta four 0"}},
        {"its tab's text changed", [&] { thirdRoot->enclosedTextArea()->setString("a beta"); },
         1, {"Branch beta two 0", "Branch beta 0", "Branch a beta 2"}},
        {"another map made current", [&] { document->setCurrentMapNumber(0); }, 0,
         {"Branch beta 0", "Branch beta two 0", "Branch a beta 2"}},
        // The walk leaves the order as it is, or the next hit would lead back.
        {"a hit on another map shown",
         [&] {
             // Row 1 is "beta two" on map 1, so showing it makes map 1 current.
             controller->setSelectionIndex(1);
             settle();
             ASSERT_EQ(document->currentMapNumber(), 1);
         },
         0, {"Branch beta 0", "Branch beta two 0", "Branch a beta 2"}},
        // The last map left becomes current.
        {"a map removed", [&] { document->removeObjectFromMapsAtIndex(2); }, 0,
         {"Branch beta two 0", "Branch beta 0"}},
    };
    for (const auto &step : steps) {
        // The count is read before each step, so only that step's searches are compared.
        const int searched = controller->mapsSearched();
        step.make();
        EXPECT_TRUE(waitUntil([&] { return describe(controller->findResults()) == step.expected; }))
            << step.change << ": " << describe(controller->findResults()).join(", ").toStdString();
        EXPECT_EQ(controller->mapsSearched() - searched, step.searched) << step.change;
    }
    // Detaches the extra document before its host and maps go out of scope.
    otherDocument->detach();
}

TEST_F(FindController, NextAndPreviousWrapAround)
{
    controller->setFindString("map");
    ASSERT_EQ(controller->findResults().size(), 6);
    // With six hits, rows run from 0 to 5. next from 5 wraps to 0, previous from 0 wraps to 5, and
    // next with no selection (-1) starts at row 0.
    const struct
    {
        void (TWFindController::*move)();
        int from;
        int expected;
    } cases[] = {
        {&TWFindController::next, 0, 1},     {&TWFindController::next, 5, 0},
        {&TWFindController::previous, 0, 5}, {&TWFindController::previous, 3, 2},
        {&TWFindController::next, -1, 0},
    };
    for (const auto &c : cases) {
        controller->setSelectionIndex(c.from);
        (controller.get()->*c.move)();
        EXPECT_EQ(controller->selectionIndex(), c.expected) << c.from;
    }
}

TEST_F(FindController, ShowingALabelHitSelectsItInTheEditor)
{
    controller->setFindString("map");
    // Gamma's first hit is "MAP" at 6, three characters long, and the editor opens the label with
    // exactly that range selected.
    controller->setSelectionIndex(4); // "gamma MAP map" at 6
    ASSERT_EQ(view.editingTextArea(), gamma->enclosedTextArea().get());
    EXPECT_EQ(view.editorView()->selectedRange(), (AttributedString::Range{6, 3}));

    // An attached text is edited the same way.
    controller->setSelectionIndex(2);
    EXPECT_EQ(view.editingTextArea(), attached.get());
    EXPECT_EQ(view.editorView()->selectedRange(), (AttributedString::Range{0, 3}));
}

// Looking through the hits edits nothing: no undo step is left, opened in
// the editor or not, nor once the editing ends.
TEST_F(FindController, WalkingTheHitsLeavesNothingToUndo)
{
    // Setup's own actions are cleared so that any remaining undo step can only come from walking
    // the hits.
    settle();
    undo->removeAllActions();
    controller->setFindString("map");
    // Starting with no selection, six calls to next visit every one of the six hits once, opening
    // labels and attached texts in the editor.
    for (int i = 0; i < 6; ++i) {
        controller->next();
        settle();
    }
    // Ending the edit would be the moment an unchanged editor could still record a step.
    view.endEditingTextArea();
    settle();
    EXPECT_FALSE(undo->canUndo()) << undo->undoActionName().toStdString();
}

TEST_F(FindController, NotesHitOpensTheNotesViewWithTheHitSelected)
{
    controller->setFindString("map");
    // Row 3 is "map" at 8 in alpha's notes. The host loads alpha's notes, and the controller
    // selects the hit in the returned view.
    controller->setSelectionIndex(3);
    EXPECT_EQ(host.notesShown, 1);
    EXPECT_EQ(host.keyTaken, 0) << "the list's hit took the keyboard from the panel";
    EXPECT_EQ(host.notesBranch, alpha.get());
    EXPECT_EQ(host.notes.textCursor().selectedText(), "map");
    EXPECT_EQ(host.notes.textCursor().selectionStart(), 8);

    // Replacing goes through the notes view.
    controller->setReplaceString("chart");
    // The replacement is typed into the notes view, and the host's write-back stores it in alpha.
    ASSERT_TRUE(controller->replace());
    EXPECT_EQ(alpha->primaryAttachedText()->string(), "see the chart");
}

TEST_F(FindController, ResultThatCannotBeShownIsNotMarkedReplaced)
{
    // showNotesOnly now returns null, so the notes hit cannot be shown for replacing.
    host.notesAvailable = false;
    controller->setFindString("map");
    controller->setReplaceString("chart");
    controller->setSelectionIndex(3);
    // Earlier beeps are dropped so that only replace's own refusal is counted.
    alerts.clear();
    EXPECT_FALSE(controller->replace());
    EXPECT_EQ(alerts.beepCount(), 1);
    EXPECT_FALSE(controller->findResults().at(3).isReplaced());
    EXPECT_EQ(alpha->primaryAttachedText()->string(), "see the map");
}

TEST_F(FindController, ReplaceThroughTheEditorIsOneEditTextStep)
{
    controller->setFindString("map");
    controller->setReplaceString("plan");
    // Row 4 is "MAP" at 6 in "gamma MAP map". "plan" is one character longer than the hit, so row
    // 5's "map" shifts from 10 to 11.
    controller->setSelectionIndex(4);
    ASSERT_TRUE(controller->replace());
    // The later hit of the same label moved with the change.
    EXPECT_EQ(controller->findResults().at(5).range().location, 11);
    EXPECT_TRUE(controller->findResults().at(4).isReplaced());
    view.endEditingTextArea();
    settle();
    EXPECT_EQ(gamma->enclosedTextArea()->text().string(), "gamma plan map");
    EXPECT_EQ(undo->undoActionName(), TWLocalizedString(StringTable::DadoZiz, "Edit text"));
    undo->undo();
    EXPECT_EQ(gamma->enclosedTextArea()->text().string(), "gamma MAP map");

    // Replace and find goes on to the next hit, which still fits.
    controller->updateResults();
    controller->setSelectionIndex(4);
    // Replaces row 4 and selects row 5, whose range was moved to 11 and still covers "map".
    controller->replaceAndFind();
    EXPECT_EQ(controller->selectionIndex(), 5);
    ASSERT_TRUE(controller->replace());
    view.endEditingTextArea();
    EXPECT_EQ(gamma->enclosedTextArea()->text().string(), "gamma plan plan");
    EXPECT_EQ(alerts.beepCount(), 0);
}

TEST_F(FindController, StaleResultIsRefusedAndTheListRefreshed)
{
    // Each case starts from beta's label "beta" with hit {0,4} selected, then changes the label
    // without the controller knowing.
    const struct
    {
        QString edited;
        qsizetype refreshedLocation;
    } cases[] = {
        // The hit moved: the range now covers other characters.
        {"the beta", 4},
        // The hit is gone and the text is shorter than the range.
        {"b", -1},
    };
    controller->setReplaceString("zeta");
    for (const auto &c : cases) {
        beta->enclosedTextArea()->setString("beta");
        controller->setFindString("beta");
        controller->setSelectionIndex(0);
        view.endEditingTextArea();
        beta->enclosedTextArea()->setString(c.edited);
        alerts.clear();

        EXPECT_FALSE(controller->replace());
        EXPECT_EQ(alerts.beepCount(), 1);
        EXPECT_EQ(beta->enclosedTextArea()->text().string(), c.edited);
        if (c.refreshedLocation < 0) {
            EXPECT_TRUE(controller->findResults().isEmpty());
        } else {
            ASSERT_EQ(controller->findResults().size(), 1);
            EXPECT_FALSE(controller->findResults().first().isReplaced());
            EXPECT_EQ(controller->findResults().first().range().location, c.refreshedLocation);
        }
    }
}

TEST_F(FindController, ReplaceAllAsksThenEditsEveryHitOnce)
{
    // Only beta's label holds text here.
    for (const auto &b : {root, alpha, gamma})
        b->enclosedTextArea()->setString("x");
    attached->setString("x");
    alpha->setPrimaryAttachedText(nullptr);
    const struct
    {
        QString text, find, replacement;
        bool ignoreCase;
        int answer;
        QString expectedMessage;
        QString expectedText;
    } cases[] = {
        {"banana", "a", "aa", false, 0,
         "Do you really want to replace 3 occurances of \"a\" with \"aa\"?", "baanaanaa"},
        {"banana", "a", "aa", false, 1,
         "Do you really want to replace 3 occurances of \"a\" with \"aa\"?", "banana"},
        // A change of case alone is a correction where case counts; with
        // case ignored it would be found again, and nothing is asked.
        {"Mapping", "Map", "map", false, 0,
         "Do you really want to replace 1 occurances of \"Map\" with \"map\"?", "mapping"},
        {"Mapping", "Map", "map", true, 0, "", "Mapping"},
        {"aaaa", "aa", "", false, 0,
         "Do you really want to replace 2 occurances of \"aa\" with \"\"?", ""},
        // Nothing to ask when find and replacement are the same.
        {"banana", "an", "an", false, 0, "", "banana"},
        // The letters and marks that read as the word are replaced whole.
        {QStringLiteral("My re\u0301sume\u0301."), QStringLiteral("r\u00e9sum\u00e9"), "CV", false,
         0,
         QStringLiteral("Do you really want to replace 1 occurances of \"r\u00e9sum\u00e9\" "
                        "with \"CV\"?"),
         "My CV."},
    };
    for (const auto &c : cases) {
        beta->enclosedTextArea()->setString(c.text);
        setIgnoreCase(c.ignoreCase);
        controller->setFindString(c.find);
        controller->setReplaceString(c.replacement);
        settle();
        alerts.clear();
        // The queued answer is taken by the next alert shown, which is replaceAll's confirmation.
        alerts.queueAlertResponse(c.answer);

        controller->replaceAll();
        EXPECT_EQ(beta->enclosedTextArea()->text().string(), c.expectedText)
            << c.text.toStdString();
        // Undo gives back the very characters replaced.
        if (c.expectedText != c.text) {
            settle();
            undo->undo();
            EXPECT_EQ(beta->enclosedTextArea()->text().string(), c.text) << c.text.toStdString();
        }
        if (c.expectedMessage.isEmpty()) {
            EXPECT_TRUE(alerts.alerts().isEmpty());
        } else {
            ASSERT_EQ(alerts.alerts().size(), 1);
            EXPECT_EQ(alerts.alerts().first().title, "Replace");
            EXPECT_EQ(alerts.alerts().first().message, c.expectedMessage);
            EXPECT_EQ(alerts.alerts().first().buttons, (QStringList{"Replace", "Cancel"}));
        }
    }
}

TEST_F(FindController, ReplaceAllEditsLabelsAttachedTextsAndNotesAsOneUndoStep)
{
    // Case is ignored by default, so gamma's "MAP" is replaced as well as its "map".
    controller->setFindString("map");
    controller->setReplaceString("plan");
    settle();
    const Rect labelBefore = gamma->enclosedTextArea()->bounds();
    const Rect attachedBefore = attached->bounds();
    ASSERT_TRUE(controller->replaceAll());
    // A label is fitted to its new text; an attached text keeps its size.
    const Rect label = gamma->enclosedTextArea()->bounds();
    EXPECT_NE(label, labelBefore);
    // The label's new height is exactly what its text needs at the label's own width.
    EXPECT_EQ(label.height(),
              gamma->enclosedTextArea()->requiredSizeForWidth(label.width()).height);
    EXPECT_EQ(attached->bounds().size, attachedBefore.size);
    settle();
    EXPECT_EQ(root->enclosedTextArea()->text().string(), "plan root");
    EXPECT_EQ(attached->text().string(), "plan note");
    EXPECT_EQ(alpha->primaryAttachedText()->string(), "see the plan");
    EXPECT_EQ(gamma->enclosedTextArea()->text().string(), "gamma plan plan");
    // Refreshed afterwards: nothing is left to find.
    EXPECT_TRUE(controller->findResults().isEmpty());

    // One undo restores both a label and alpha's notes, so every edit went into a single step.
    undo->undo();
    EXPECT_EQ(gamma->enclosedTextArea()->text().string(), "gamma MAP map");
    EXPECT_EQ(alpha->primaryAttachedText()->string(), "see the map");
}

// A replaced label is sized as if its new text had been typed: one that
// fits its text grows or shrinks to the new one, up to the branch's maximum
// text width, outline numbers shown or not.
TEST_F(FindController, ReplaceAllSizesEachLabelAsTypingWould)
{
    const struct
    {
        QString text, find, replacement;
        // The runs include a replacement that grows a label, one that shrinks it, and one limited
        // by a maximum text width.
        float maxWidth; // 0: none
    } cases[] = {
        {"Fruit pear list", "pear", "plum", 0},
        {"T2", "T2", "T2 and a replacement of many more words", 0},
        {"a long label to shorten", "long label to shorten", "tag", 0},
        {"Fruit pear list", "pear", "plum and cherry and apple", 120},
    };
    // Measured at a very large width, this is the height of a label that stays on one line.
    const float oneLine = beta->enclosedTextArea()->requiredSizeForWidth(1e6f).height;
    // Every case is run twice, with outline numbers hidden and then shown, since numbers change
    // the label's layout.
    for (const bool numbers : {false, true}) {
        map->setShowOutlineNumbers(numbers);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.text.toStdString() + (numbers ? ", numbers shown" : ""));
            beta->setTextMaxWidthSet(c.maxWidth > 0);
            if (c.maxWidth > 0)
                beta->setTextMaxWidth(c.maxWidth);
            beta->enclosedTextArea()->setString(c.text);
            // Each case starts from a label already sized to its text, so any size change comes
            // from the replacement.
            beta->makeNaturalSizeHonoringTextWidth(false, true);
            settle();
            controller->setFindString(c.find);
            controller->setReplaceString(c.replacement);
            alerts.queueAlertResponse(0);
            ASSERT_TRUE(controller->replaceAll());
            settle();
            const TWTextArea &label = *beta->enclosedTextArea();
            // Compared with the size the label needs at the branch's maximum text width, i.e. what
            // typing the same text would give. Without a maximum it stays one line high; with 120
            // it wraps within that width.
            const Size natural = label.requiredSizeForWidth(beta->textMaxWidth());
            EXPECT_FLOAT_EQ(label.bounds().width(), natural.width);
            EXPECT_FLOAT_EQ(label.bounds().height(), natural.height);
            if (c.maxWidth == 0)
                EXPECT_FLOAT_EQ(label.bounds().height(), oneLine);
            else
                EXPECT_LE(label.bounds().width(), c.maxWidth);
        }
    }
}

TEST_F(FindController, SpellingWalksTheMapInBranchOrderAndWraps)
{
    beta->enclosedTextArea()->setString("beta wrng");
    alpha->setPrimaryAttachedText(std::make_shared<const AttributedString>("see teh map"));
    settle();
    // Misspelled, in order: alpha's notes "teh", beta's "wrng", gamma's
    // "gamma" and "MAP map" are known apart from "gamma".
    const QStringList expected{"teh", "wrng", "gamma", "teh", "wrng"};
    QStringList walked;
    // Five calls walk the three misspellings and then wrap back to the first two.
    for (int i = 0; i < expected.size(); ++i) {
        controller->checkSpelling();
        walked << controller->misspelledWord();
    }
    EXPECT_EQ(walked, expected);

    // An ignored word is passed over from then on.
    controller->ignoreSpelling("wrng");
    // After "wrng" was ignored, the walk goes on from the last word shown to gamma's label and
    // then wraps to "teh", skipping beta.
    controller->checkSpelling();
    EXPECT_EQ(controller->misspelledWord(), "gamma");
    controller->checkSpelling();
    EXPECT_EQ(controller->misspelledWord(), "teh");

    // A screenshot is saved only when the environment names a folder for it.
    if (const QByteArray folder = qgetenv("TW_SCREENSHOT_DIR"); !folder.isEmpty()) {
        controller->showGuessPanel();
        QTest::qWait(50);
        controller->spellingPanel()->grab().save(QString::fromLocal8Bit(folder) +
                                                 "/spelling-panel.png");
        controller->spellingPanel()->close();
    }
}

TEST_F(FindController, ChangeSpellingCorrectsTheWordShownAndMovesOn)
{
    gamma->enclosedTextArea()->setString("gama and gama");
    // The scope holds this checker object, so assigning a new word list changes what the
    // controller sees. Now only "gama" is unknown.
    checker = WordListSpellChecker(
        {"map", "root", "alpha", "beta", "see", "the", "note", "and", "gamma"});
    controller->checkSpelling();
    ASSERT_EQ(controller->misspelledWord(), "gama");
    // "gamma" is one character longer than "gama", so the second "gama" moves from 9 to 10.
    controller->changeSpelling("gamma");
    // The second "gama" moved by one character and is shown next.
    EXPECT_EQ(controller->misspelledWord(), "gama");
    EXPECT_EQ(controller->currentSpellingResult()->range().location, 10);
    view.endEditingTextArea();
    EXPECT_EQ(gamma->enclosedTextArea()->text().string(), "gamma and gama");

    // A word that changed under the panel is left alone.
    controller->checkSpelling();
    ASSERT_EQ(controller->currentSpellingResult()->range().location, 10);
    // The editor's text now has "gamut" at 10, so the shown word no longer matches and
    // changeSpelling beeps instead of editing.
    view.editorView()->setAttributedString(AttributedString("gamma and gamut"));
    alerts.clear();
    controller->changeSpelling("gamma");
    EXPECT_EQ(alerts.beepCount(), 1);
}

TEST_F(FindController, NothingToCheckLeavesTheSpellingPanelEmpty)
{
    // Every word in the tree is known, so the panel opens with no misspelled word and no current
    // result.
    checker = WordListSpellChecker({"map", "root", "alpha", "beta", "see", "the", "note", "gamma"});
    controller->showGuessPanel();
    ASSERT_NE(controller->spellingPanel(), nullptr);
    EXPECT_EQ(controller->spellingPanel()->misspelledWord(), "");
    EXPECT_FALSE(controller->currentSpellingResult().has_value());
    // No document: nothing to walk either.
    active = nullptr;
    // With no active document, checking spelling finds nothing and leaves the word empty.
    controller->checkSpelling();
    EXPECT_EQ(controller->misspelledWord(), "");
    controller->spellingPanel()->close();
}

TEST_F(FindController, EditorSpellingCommandsLeadToTheController)
{
    beta->enclosedTextArea()->setString("beta wrng");
    map->removeAllSelectedGraphics();
    // Alpha's label is made the only selection and opened in the editor, so the editor's actions
    // start from alpha.
    map->insertObjectInSelectedGraphicsAtIndex(alpha->enclosedTextArea(), 0);
    view.startEditingSelectedBranch();
    SpellableTextView *editor = view.editorView();
    ASSERT_TRUE(editor->respondsToAction("checkSpelling:"));
    // The editor forwards the action to the controller. Alpha's texts are all known, so the first
    // misspelling found is beta's "wrng".
    editor->performAction("checkSpelling:", {});
    EXPECT_EQ(controller->misspelledWord(), "wrng");
    editor->performAction("ignoreSpelling:", QString("wrng"));
    // Ignoring a word from the editor records it with the checker under the controller's spell
    // tag.
    EXPECT_TRUE(checker.ignoredWords(controller->spellTag()).contains("wrng"));
}

TEST_F(FindController, PanelSetsTheSearchAndWalksTheResults)
{
    controller->showFindPanel();
    TWFindPanel *panel = controller->findPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), "TWDFindPanel");
    EXPECT_FALSE(panel->isModal());

    panel->findField()->setText("map");
    // The find string changes only when the field is committed, while the replace field below
    // updates the controller as it is typed.
    panel->commitFindField();
    EXPECT_EQ(controller->findString(), "map");
    EXPECT_EQ(panel->resultsTable()->model()->rowCount(), 6);
    // Row 3 is the notes hit: column 0 holds its kind and column 1 its preview text.
    EXPECT_EQ(panel->resultsTable()->model()->index(3, 0).data().toString(), "Branch Notes");
    EXPECT_EQ(panel->resultsTable()->model()->index(3, 1).data().toString(), "see the map");
    panel->replaceField()->setText("plan");
    EXPECT_EQ(controller->replaceString(), "plan");

    const struct
    {
        const char *button;
        int expectedRow;
    } clicks[] = {{"next", 1}, {"next", 2}, {"previous", 1}, {"previous", 0}, {"previous", 5}};
    controller->setSelectionIndex(0);
    for (const auto &c : clicks) {
        QPushButton *b = panel->button(c.button);
        ASSERT_NE(b, nullptr) << c.button;
        b->click();
        EXPECT_EQ(controller->selectionIndex(), c.expectedRow) << c.button;
    }
    // Row 5 is gamma's second "map": the editor shows it.
    EXPECT_EQ(view.editingTextArea(), gamma->enclosedTextArea().get());

    // The scope and case controls write the preferences, which refresh the list.
    panel->scopeMenu()->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand. Menu entry 1
    // stores scope 2.
    emit panel->scopeMenu()->activated(1);
    EXPECT_EQ(defaults.integerForKey(QLatin1String(TWPreferences::FindScopeKey)), 2);
    panel->ignoreCaseBox()->setChecked(false);
    EXPECT_FALSE(defaults.boolForKey(QLatin1String(TWPreferences::FindIgnoreCaseKey)));
    // Counting case, gamma's "MAP" no longer matches, leaving five rows.
    EXPECT_EQ(panel->resultsTable()->model()->rowCount(), 5);

    // The preview column is drawn with the hit larger than its context.
    const QModelIndex preview = panel->resultsTable()->model()->index(0, 1);
    QStyleOptionViewItem option;
    option.font = panel->font();
    const QSize size = panel->resultsTable()->itemDelegateForColumn(1)->sizeHint(option, preview);
    // The hit is drawn larger than its context, so the preview needs more width than "map root" in
    // the panel's plain font.
    EXPECT_GT(size.width(), QFontMetrics(panel->font()).horizontalAdvance("map root"));

    if (const QByteArray folder = qgetenv("TW_SCREENSHOT_DIR"); !folder.isEmpty()) {
        panel->resize(560, 320);
        QTest::qWait(50);
        panel->grab().save(QString::fromLocal8Bit(folder) + "/find-panel.png");
    }
    panel->close();
}

TEST_F(FindController, ReplaceAllEndsEditingInEveryDocumentSoNoEditorWritesBackOldText)
{
    auto otherDocument = TWMapsDoc::create();
    // The other document gets its own undo manager, so that document can take part in replacing.
    otherDocument->setUndoManager(std::make_shared<UndoManager>());
    auto otherMap = TWMap::create(otherDocument.get());
    otherDocument->addMap(otherMap, true);
    auto otherRoot = TWMapBranch::createWithGraphic(
        TWGraphic::createWithBounds(Rect(10, 10, 80, 30)), nullptr, otherMap.get());
    otherRoot->enclosedTextArea()->setString("needle");
    otherMap->setRoot(otherRoot);
    FindHost otherHost(otherDocument);
    TWGraphicView otherView;
    otherView.setDocument(&otherHost);
    otherHost.canvas = &otherView;
    host.documents = {&host, &otherHost};
    setScope(3);
    beta->enclosedTextArea()->setString("needle");
    settle();

    // The document behind has its label open in its editor.
    otherRoot->enclosedTextArea()->setIsEditing(true);
    ASSERT_EQ(otherView.editingTextArea(), otherRoot->enclosedTextArea().get());

    controller->setFindString("needle");
    controller->setReplaceString("pin");
    // Scope 3 reaches both documents. Editing is ended in both views, so neither editor writes its
    // old text back over "pin".
    ASSERT_TRUE(controller->replaceAll());
    EXPECT_EQ(view.editingTextArea(), nullptr);
    EXPECT_EQ(otherView.editingTextArea(), nullptr);
    EXPECT_EQ(beta->enclosedTextArea()->text().string(), "pin");
    EXPECT_EQ(otherRoot->enclosedTextArea()->text().string(), "pin");
    // The view is detached from its host and the document detached before the objects go out of
    // scope.
    otherView.setDocument(nullptr);
    otherDocument->detach();
}
