/*
 * Tests the suggestion plug-in controller and the branch suggestion palette against a fake
 * plug-in. FakeProvider records the words and exclusions of each call and returns a fixed answer.
 * PluginScope writes empty files into a temporary folder, points TWSuggestionsController at it,
 * and installs an opener that records each file opened and hands out a bundle of a chosen version;
 * its destructor clears that static state again. The tests cover finding the plug-in, loading and
 * checking it once, version alerts, filtering out words beyond ASCII, and how the palette takes a
 * branch's words and its context's exclusions. They also cover delayed refresh on text or
 * selection changes, gathering large contexts on another thread, and adding chosen words as
 * children with optional definition notes.
 */
#include "BranchTestSupport.h"

#include "palettes/TWBranchSuggestionPaletteController.h"
#include "palettes/TWSuggestionsController.h"
#include "platform/RecordingAlerts.h"
#include "support/AttributedString.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// version() reports interfaceVersion; the cases accept 1 and refuse 2.
struct FakeProvider : TWSuggestionProvider
{
    int interfaceVersion = 1;
    QStringList answer{"canine", "hound"};
    QVariantList definitions;
    // One entry per getSuggestedWordsForWords call, holding the words and exclusions exactly as
    // passed.
    QList<std::pair<QStringList, QStringList>> calls;

    int version() const override { return interfaceVersion; }
    QStringList getSuggestedWordsForWords(const QStringList &words,
                                          const QStringList &excluding) override
    {
        calls.append({words, excluding});
        return answer;
    }
    // The same definitions come back for any word.
    QVariantList getDefinitionsForWord(const QString &) override { return definitions; }
};

// A plug-in folder with the given files and an opener that hands out the fake.
class PluginScope
{
public:
    // The files are empty; only their names matter for finding the plug-in, and a failed open is
    // reported without stopping the test.
    PluginScope(const QStringList &files, double bundleVersion, FakeProvider *provider)
    {
        for (const QString &name : files) {
            QFile file(dir.filePath(name));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // Reset comes before the new folder, so a plug-in loaded under an earlier scope is not
        // reused.
        TWSuggestionsController::reset();
        TWSuggestionsController::setPluginFolder(dir.path());
        // The opener captures this and records only the file name; the bundle it returns has the
        // given version.
        TWSuggestionsController::setBundleOpener([this, bundleVersion, provider](const QString &p) {
            opened.append(QFileInfo(p).fileName());
            TWSuggestionsController::Bundle bundle;
            bundle.version = bundleVersion;
            // Hands out the fake without taking ownership; in the fixture the provider is declared
            // before the scope, so it outlives the scope's destructor.
            bundle.principalObject = [provider]() -> TWSuggestionProvider * { return provider; };
            return std::optional(bundle);
        });
    }
    // Reset first, then the opener and folder are cleared, so later tests find no plug-in.
    ~PluginScope()
    {
        TWSuggestionsController::reset();
        TWSuggestionsController::setBundleOpener(nullptr);
        TWSuggestionsController::setPluginFolder(QString());
    }
    // QTemporaryDir removes the folder and its files when the scope ends.
    QTemporaryDir dir;
    QStringList opened;
    RecordingAlerts alerts;
    // Declared after alerts, so the recorder exists for the whole time the alert scope is active.
    Alerts::Scope alertsScope{&alerts};
};

// The "first name" case installs both files and expects only this one opened.
const QString first = QStringLiteral("libIdeaspinner.so");
const QString second = QStringLiteral("libBranchProposalSystem.so");

} // namespace

TEST(SuggestionPlugin, FoundLoadedOnceAndVersionChecked)
{
    // A bundle below 4.0 is refused and 4.0 or 4.2 is accepted; interface version 2 is refused
    // even in a 5.0 bundle.
    const struct
    {
        const char *name;
        QStringList files;
        double bundleVersion;
        int interfaceVersion;
        bool installed;
        QString opened;
        bool usable;
        QString alert;
    } cases[] = {
        {"none installed", {}, 4.0, 1, false, {}, false, {}},
        {"the first name", {first, second}, 4.0, 1, true, first, true, {}},
        {"the second name", {second}, 4.2, 1, true, second, true, {}},
        {"too old",
         {first},
         3.9,
         1,
         true,
         first,
         false,
         "This version of Thinkweb works with Ideaspinnor version 4.0 - you have version 3.9 "
         "installed. Please download and install the latest version from " +
             TWSuggestionsController::DownloadAddress + "."},
        {"another interface",
         {first},
         5.0,
         2,
         true,
         first,
         false,
         "This version of Thinkweb works with Ideaspinnor version 1 - you have version 2 "
         "installed. Please install the correct version."},
    };
    for (const auto &c : cases) {
        FakeProvider provider;
        provider.interfaceVersion = c.interfaceVersion;
        PluginScope scope(c.files, c.bundleVersion, &provider);
        // Installed depends on the files alone: the too-old and wrong-interface cases still count
        // as installed.
        EXPECT_EQ(TWSuggestionsController::suggestionPluginInstalled(), c.installed) << c.name;
        // Asked twice: loaded and checked once, and at most one alert.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(TWSuggestionsController::bps() != nullptr, c.usable) << c.name;
        // Over both bps() calls at most one file is opened.
        EXPECT_EQ(scope.opened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened})
            << c.name;
        if (c.alert.isEmpty()) {
            EXPECT_TRUE(scope.alerts.alerts().isEmpty()) << c.name;
        } else {
            ASSERT_EQ(scope.alerts.alerts().size(), 1) << c.name;
            EXPECT_EQ(scope.alerts.alerts().first().title, "Ideaspinnor Error");
            EXPECT_EQ(scope.alerts.alerts().first().message, c.alert) << c.name;
            EXPECT_EQ(scope.alerts.alerts().first().buttons, QStringList{"OK"});
        }
        // An unusable plug-in gives no value rather than an empty list.
        EXPECT_EQ(TWSuggestionsController::suggestionsForWords({"dog"}, {}).has_value(), c.usable);
    }
}

TEST(SuggestionPlugin, OnlyASCIIWordsReachThePlugin)
{
    FakeProvider provider;
    PluginScope scope({first}, 4.0, &provider);
    // Any word with a letter beyond ASCII is dropped from both lists; the hyphen is kept. When no
    // word is left, the plug-in is not called and there is no value, even if exclusions remain.
    const struct
    {
        QStringList words, excluded;
        bool asked;
        QStringList passedWords, passedExcluded;
    } cases[] = {
        {{"naïve", "well-known"}, {"café", "cat"}, true, {"well-known"}, {"cat"}},
        {{"naïve"}, {"cat"}, false, {}, {}},
        {{}, {}, false, {}, {}},
        {{"a", "b"}, {}, true, {"a", "b"}, {}},
    };
    for (const auto &c : cases) {
        provider.calls.clear();
        const auto answer = TWSuggestionsController::suggestionsForWords(c.words, c.excluded);
        EXPECT_EQ(answer.has_value(), c.asked);
        ASSERT_EQ(provider.calls.size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(provider.calls.first().first, c.passedWords);
            EXPECT_EQ(provider.calls.first().second, c.passedExcluded);
            // The plug-in's answer is passed through unchanged.
            EXPECT_EQ(*answer, provider.answer);
        }
    }
}

namespace {

class SuggestionPalette : public BranchTest::BranchFixture
{
protected:
    // The tree is root with dog (holding puppy) and cat (holding kitten); the palette is shown,
    // and a refresh delay of 40 against the default 1500 is set before awakeFromNib.
    SuggestionPalette()
    {
        dog = child(root, 100, "dog well-known naïve dog");
        cat = child(root, 200, "cat");
        kitten = child(cat, 250, "kitten");
        puppy = child(dog, 150, "puppy");
        settle();
        palette.resize(200, 200);
        palette.show();
        controller.setRefreshDelay(40);
        controller.awakeFromNib();
    }
    // Clears the selection and then selects only the branch's main graphic.
    void select(const std::shared_ptr<TWMapBranch> &branch)
    {
        map->removeAllSelectedGraphics();
        map->insertObjectInSelectedGraphicsAtIndex(branch->mainGraphic(), 0);
        settle();
    }
    void waitForRefresh()
    {
        // However long a busy machine takes to reach the delay's end.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.refreshPending(); }, 30000));
    }
    // Labels of the branch's children in child order.
    QStringList childNames(const TWMapBranch &branch) const
    {
        QStringList names;
        for (const auto &c : branch.children())
            names.append(c->enclosedTextArea()->text().string());
        return names;
    }

    // Members are built in this order and destroyed in reverse, so the controller goes first and
    // the provider last.
    FakeProvider provider;
    PluginScope plugin{{first}, 4.0, &provider};
    QWidget palette;
    // The document is fetched through the lambda each time, not captured once.
    TWBranchSuggestionPaletteController controller{&palette, [this] { return document.get(); }};
    std::shared_ptr<TWMapBranch> dog, cat, kitten, puppy;
};

} // namespace

TEST_F(SuggestionPalette, WordsComeFromTheBranchAndExclusionsFromItsContext)
{
    // wordsOnBranch splits on spaces and drops the repeated "dog", keeping "naïve"; that word is
    // left out only when the plug-in is asked.
    EXPECT_EQ(TWBranchSuggestionPaletteController::wordsOnBranch(*dog),
              QStringList({"dog", "well-known", "naïve"}));
    // Going by these cases, dog and the root are asked with every word in the map, and kitten only
    // with its own and cat's words.
    const struct
    {
        std::shared_ptr<TWMapBranch> branch;
        QStringList words, excluded;
    } cases[] = {
        {dog, {"dog", "well-known"}, {"root", "dog", "well-known", "puppy", "cat", "kitten"}},
        {kitten, {"kitten"}, {"cat", "kitten"}},
        {root, {"root"}, {"root", "dog", "well-known", "puppy", "cat", "kitten"}},
    };
    for (const auto &c : cases) {
        provider.calls.clear();
        EXPECT_EQ(TWBranchSuggestionPaletteController::suggestionsForBranch(*c.branch),
                  provider.answer);
        ASSERT_EQ(provider.calls.size(), 1);
        EXPECT_EQ(provider.calls.first().first, c.words);
        QStringList excluded = provider.calls.first().second;
        // Both lists are sorted because only their contents are compared here; the next test
        // checks order.
        excluded.sort();
        QStringList expected = c.excluded;
        expected.sort();
        EXPECT_EQ(excluded, expected);
    }
}

TEST_F(SuggestionPalette, ExclusionsAreTheContextsDistinctWordsInTreeOrder)
{
    // Words met again further on, in a deeper branch, after an empty label;
    // letters beyond ASCII keep their word together (and out of the plug-in).
    const auto known = child(dog, 300, "well-known puppy Zebra-crossing \U0001D49Clpha");
    child(dog, 310, "");
    // "zebra" differs from "Zebra-crossing" and is kept; "x-ray-" keeps its trailing hyphen;
    // "puppy" and "dog" are already met and are not repeated.
    child(known, 320, "zebra puppy dog x-ray- na\u00efve");
    for (const auto &[branch, words, excluded] :
         {std::tuple{
              puppy, QStringList{"puppy"},
              QStringList{"dog", "well-known", "puppy", "Zebra-crossing", "zebra", "x-ray-"}},
          {known, QStringList{"well-known", "puppy", "Zebra-crossing"},
           QStringList{"dog", "well-known", "puppy", "Zebra-crossing", "zebra", "x-ray-"}},
          {cat, QStringList{"cat"},
           QStringList{"root", "dog", "well-known", "puppy", "Zebra-crossing", "zebra", "x-ray-",
                       "cat", "kitten"}}}) {
        // The exclusions are checked unsorted: depth first in child order, each word at its first
        // appearance; puppy and known share dog's context, and cat gets the whole map.
        SCOPED_TRACE(BranchTest::nameOf(*branch).toStdString());
        provider.calls.clear();
        TWBranchSuggestionPaletteController::suggestionsForBranch(*branch);
        ASSERT_EQ(provider.calls.size(), 1);
        EXPECT_EQ(provider.calls.first().first, words);
        EXPECT_EQ(provider.calls.first().second, excluded);
    }
}

TEST_F(SuggestionPalette, RefreshFollowsPlainTextChangesAfterTheDelay)
{
    // A controller with no parent and no document getter starts with a delay of 1500.
    EXPECT_EQ(TWBranchSuggestionPaletteController(nullptr, {}).refreshDelay(), 1500);
    select(cat);
    waitForRefresh();
    provider.calls.clear();
    // Typed faster than the delay, whatever the machine's load: each change
    // restarts it, and the last one's delay is the fixture's.
    controller.setRefreshDelay(600000);
    for (const char *typed : {"cats", "catsu", "catsup"}) {
        cat->enclosedTextArea()->setString(QString::fromLatin1(typed));
        settle();
        // qWait lets the change notifications run between keystrokes.
        QTest::qWait(5);
    }
    EXPECT_TRUE(controller.refreshPending());
    EXPECT_TRUE(provider.calls.isEmpty());
    // Once the delay is lowered, the pending refresh completes and asks only about the last text.
    controller.setRefreshDelay(40);
    waitForRefresh();
    ASSERT_EQ(provider.calls.size(), 1);
    EXPECT_EQ(provider.calls.first().first, QStringList{"catsup"});
    EXPECT_EQ(controller.suggestions(), provider.answer);
    EXPECT_TRUE(controller.canAddBranches());
    EXPECT_TRUE(controller.addButton()->isEnabled());

    // Only the attributes change: the plain text is the same.
    TextAttributes bold;
    bold.insert(NSFontAttributeName,
                QVariant::fromValue(Font(QStringLiteral("Helvetica-Bold"), 14)));
    cat->enclosedTextArea()->setText(AttributedString(QStringLiteral("catsup"), bold));
    settle();
    // A change in attributes alone leaves the words the same, so no refresh is scheduled.
    EXPECT_FALSE(controller.refreshPending());

    // Collapsed: the list keeps what it shows.
    defaults.setBool(true, TWBranchSuggestionPaletteController::CollapsedKey);
    provider.answer = QStringList{"other"};
    // While collapsed, updateSuggestions leaves the list showing the earlier answer.
    controller.updateSuggestions();
    EXPECT_EQ(controller.suggestions(), QStringList({"canine", "hound"}));
    defaults.setBool(false, TWBranchSuggestionPaletteController::CollapsedKey);
    // Clearing the collapsed default updates the list without another updateSuggestions call.
    EXPECT_EQ(controller.suggestions(), QStringList{"other"});

    // A branch without plain words empties the list.
    provider.calls.clear();
    // With no ASCII word there is no plug-in call, the list empties, and the add button is
    // disabled.
    kitten->enclosedTextArea()->setString(QStringLiteral("ñandú"));
    select(kitten);
    waitForRefresh();
    EXPECT_TRUE(provider.calls.isEmpty());
    EXPECT_TRUE(controller.suggestions().isEmpty());
    EXPECT_FALSE(controller.addButton()->isEnabled());
}

// Whatever way the user moves on, the list ends up asking about the branch
// selected now.
TEST_F(SuggestionPalette, TheListFollowsTheBranchSelectedNow)
{
    // Another "cat", under the dog: same words, other context.
    const std::shared_ptr<TWMapBranch> dogCat = child(dog, 160, "cat");
    settle();
    select(cat);
    waitForRefresh();
    const struct
    {
        const char *what;
        bool hiddenMeanwhile;
        std::shared_ptr<TWMapBranch> next;
        QStringList excluded; // the context the plug-in is asked with
    } cases[] = {
        {"another branch with the same words",
         false,
         dogCat,
         {"cat", "dog", "puppy", "well-known"}},
        {"a branch chosen while the palette was put away", true, kitten, {"cat", "kitten"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.hiddenMeanwhile)
            controller.tableView()->hide();
        provider.calls.clear();
        select(c.next);
        waitForRefresh();
        if (c.hiddenMeanwhile) {
            EXPECT_TRUE(provider.calls.isEmpty());
            controller.tableView()->show();
            // The wait's result is not checked; the ASSERT_EQ below fails if no call came.
            QTest::qWaitFor([&] { return !provider.calls.isEmpty(); }, 30000);
        }
        ASSERT_EQ(provider.calls.size(), 1);
        QStringList excluded = provider.calls.first().second;
        excluded.sort();
        QStringList expected = c.excluded;
        expected.sort();
        EXPECT_EQ(excluded, expected);
    }
}

// A large context's words are gathered on another thread: the plug-in is
// asked what it would be asked at once, and only about the latest refresh.
TEST_F(SuggestionPalette, ALargeContextIsGatheredApartAndOnlyTheLatestRefreshShows)
{
    // The delay is long enough that only the explicit updateSuggestions calls below refresh the
    // list.
    controller.setRefreshDelay(600000); // refreshes come only from here
    const QStringList names{"alpha", "beta gamma", "delta-epsilon", "beta"};
    // Enough extra labels under the root to push cat's context to TextsGatheredApart texts or
    // more.
    for (std::size_t i = 0; i < TWBranchSuggestionPaletteController::TextsGatheredApart; ++i)
        child(root, 400 + float(i), names.at(qsizetype(i % 4)));
    settle();
    const auto waitForWords = [] {
        QTest::qWaitFor([] { return !TWBranchSuggestionPaletteController::gatheringAnywhere(); },
                        30000);
    };
    select(cat);
    provider.calls.clear();
    controller.updateSuggestions();
    // Straight after the request the words are still being gathered and the plug-in has not been
    // called.
    EXPECT_TRUE(TWBranchSuggestionPaletteController::gatheringAnywhere());
    EXPECT_TRUE(provider.calls.isEmpty());
    waitForWords();
    ASSERT_EQ(provider.calls.size(), 1);
    const auto gathered = provider.calls.first();
    provider.calls.clear();
    TWBranchSuggestionPaletteController::suggestionsForBranch(*cat);
    ASSERT_EQ(provider.calls.size(), 1);
    // The words gathered apart equal those of a direct suggestionsForBranch call.
    EXPECT_EQ(gathered.first, provider.calls.first().first);
    EXPECT_EQ(gathered.second, provider.calls.first().second);

    // Another branch chosen while the words are gathered: its list stays.
    provider.calls.clear();
    controller.updateSuggestions();
    // kitten's small context is answered at once; when cat's gathering ends later it neither
    // replaces the list nor calls the plug-in.
    select(kitten);
    provider.answer = QStringList{"fresh"};
    controller.updateSuggestions();
    EXPECT_EQ(controller.suggestions(), QStringList{"fresh"});
    waitForWords();
    EXPECT_FALSE(TWBranchSuggestionPaletteController::gatheringAnywhere());
    EXPECT_EQ(controller.suggestions(), QStringList{"fresh"});
    ASSERT_EQ(provider.calls.size(), 1);
    EXPECT_EQ(provider.calls.first().first, QStringList{"kitten"});

    // A branch with no word for the plug-in (a number, letters beyond
    // ASCII) leaves the large context's words ungathered.
    for (const char *label : {"2026", "na\u00efve", ""}) {
        SCOPED_TRACE(label);
        // A number, a word beyond ASCII or an empty label leaves no word, so nothing is gathered,
        // the list empties and adding is off.
        kitten->enclosedTextArea()->setString(QString::fromUtf8(label));
        provider.calls.clear();
        controller.updateSuggestions();
        EXPECT_FALSE(TWBranchSuggestionPaletteController::gatheringAnywhere());
        EXPECT_TRUE(provider.calls.isEmpty());
        EXPECT_TRUE(controller.suggestions().isEmpty());
        EXPECT_FALSE(controller.canAddBranches());
    }
}

// Thousands of distinct words, some differing only in case or by a hyphen,
// come once each in the order first met, as a plain list finds them.
TEST_F(SuggestionPalette, ManyDistinctWordsKeepTheirFirstPlace)
{
    // Three letters for each number below 26 cubed.
    const auto numbered = [](int n) {
        // Digits run least significant first: 27 gives "bba", 676 gives "aab".
        return QString(QChar(u'a' + n % 26)) + QChar(u'a' + n / 26 % 26) + QChar(u'a' + n / 676);
    };
    QStringList expected{"cat", "kitten"};
    for (int i = 0; i < 3000; ++i) {
        // Each label repeats an upper-case word three times in a row, pairs it with its lower-case
        // form, adds a hyphenated compound and ends with "cat", so most words are met more than
        // once.
        const QString label = numbered(i) + u' ' + numbered(i / 3).toUpper() + u' ' +
                              numbered(i / 3) + u'-' + numbered(i % 700) + QStringLiteral(" cat");
        child(cat, 400 + float(i), label);
        for (const QString &word : label.split(u' '))
            if (!expected.contains(word))
                expected.append(word);
    }
    // kitten comes before the 3000 new children, so the list starts with cat and kitten.
    EXPECT_EQ(TWBranchSuggestionPaletteController::contextWords(*kitten), expected);
}

TEST_F(SuggestionPalette, DoubleClickAddsSelectedWordsAsChildrenWithNotes)
{
    // Each map gives the word a note line "As in" plus its avatar, then the definition; non-empty
    // verbFrames add "Usage:" and one line per frame.
    provider.definitions = {
        QVariantMap{{"definition", "a domesticated carnivore"},
                    {"avatar", "dog"},
                    {"verbFrames", QStringList()}},
        QVariantMap{{"definition", "go after with the intent to catch"},
                    {"avatar", "hound"},
                    {"verbFrames", QStringList{"Somebody ----s somebody", "Somebody ----s"}}},
    };
    select(cat);
    controller.updateSuggestions();
    ASSERT_EQ(controller.tableView()->count(), 2);
    const struct
    {
        const char *name;
        bool fromList;
        int clicks;
        QList<int> rows;
        bool definitions;
        QStringList added;
    } cases[] = {
        {"single click", true, 1, {0}, false, {}},
        {"nothing selected", true, 2, {}, false, {}},
        {"double click", true, 2, {1, 0}, false, {"hound", "canine"}},
        {"add button with notes", false, 0, {0}, true, {"canine"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Notes are written only when this default is set for the case.
        defaults.setBool(c.definitions, TWBranchSuggestionPaletteController::AddDefinitionsKey);
        controller.tableView()->clearSelection();
        for (const int row : c.rows)
            controller.tableView()->item(row)->setSelected(true);
        // Re-selecting cat after changing the rows makes sure additions go under cat.
        select(cat);
        const QStringList before = childNames(*cat);
        controller.addBranches(c.fromList, c.clicks);
        settle();
        // The branches added are the children beyond the earlier count, sorted because their order
        // is not checked.
        QStringList added = childNames(*cat).mid(before.size());
        QStringList expected = c.added;
        added.sort();
        expected.sort();
        EXPECT_EQ(added, expected);
        if (c.definitions) {
            const auto notes = cat->children().last()->primaryAttachedText();
            ASSERT_TRUE(notes);
            // Traced through both maps: the first gives its two lines and a blank line; the second
            // adds "Usage:" and its two frames before the blank line, and one more newline ends
            // the note.
            EXPECT_EQ(notes->string(), "As in dog\n a domesticated carnivore\n\n"
                                       "As in hound\n go after with the intent to catch\nUsage:\n"
                                       "Somebody ----s somebody\nSomebody ----s\n\n\n");
        } else if (!added.isEmpty()) {
            // Without the definitions default the new branch has no attached text.
            EXPECT_FALSE(cat->children().last()->primaryAttachedText());
        }
    }
}
