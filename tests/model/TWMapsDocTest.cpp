/*
 * Tests for TWMapsDoc's document-level state: the preferences it reads at creation, the key-value
 * setters and their undo steps, the keyword, category, character and scene lists, cached package
 * data, the fallback graphic type, string-to-bool parsing and deep copies. Each test edits a
 * fixture document bound to the fixture's undo manager. Calling closeStep after a run of edits
 * seals it as one undo step, so the tests can count steps and read their action names. Warnings
 * are counted through WarningCapture, and notifications through a NotificationRecorder writing
 * into an EventLog.
 */
#include "BranchTestSupport.h"
#include "TWMapsDocTestSupport.h"
#include "model/TWAttachedTextCategory.h"
#include "model/TWResource.h"

using namespace MapsDocTest;

namespace {

class TWMapsDocTest : public MapsDocFixture
{
protected:
    // Members are initialized before the constructor body runs, so document already exists here,
    // and every edit it registers goes to the fixture's undo manager.
    TWMapsDocTest() { document->setUndoManager(undo); }
    // Ends the open event group, so every edit since the previous call undoes and redoes as one
    // step.
    void closeStep() { undo->closeEventGroup(); }

    std::shared_ptr<TWMapsDoc> document = TWMapsDoc::create();
};

TEST_F(TWMapsDocTest, ANewDocumentTakesThePreferences)
{
    // The preferences are set before create() so the new document reads 5, 3 and true; the
    // fixture's document was made earlier and keeps its own values.
    defaults.setInteger(5, TWPreferences::InitialBranchTypeKey);
    defaults.setInteger(3, TWPreferences::InitialAttachedGraphicTypeKey);
    defaults.setBool(true, TWPreferences::ShowPageFramesWhenCreatingDocumentsKey);
    EventLog log;
    // The recorder exists before the document is made, so the page-frames notification posted
    // during creation is caught; exactly one is expected, sent by the new document.
    NotificationRecorder recorder(log, {TWMapsDoc::PageFramesVisibilityChangedNotification});

    auto fresh = TWMapsDoc::create();
    EXPECT_EQ(fresh->graphicClassIdentifier(), 5);
    EXPECT_EQ(fresh->attachedGraphicClassIdentifier(), 3);
    EXPECT_TRUE(fresh->showPageFrames());
    ASSERT_EQ(recorder.notifications().size(), 1);
    EXPECT_EQ(recorder.notifications().at(0).sender, fresh.get());
}

// Every field settable by key: the setter registers its inverse under its
// action name, posts what it posts, and registers nothing for an equal value.
TEST_F(TWMapsDocTest, EverySetterUndoesRedoesAndSkipsEqualValues)
{
    // A valid leap-day date at noon UTC, which differs from what a new document holds.
    const CalendarDate date =
        *CalendarDate::dateWithYear(2020, 2, 29, 12, 0, 0, *TimeZone::timeZoneWithName("UTC"));
    const OrderedDictionary html{{"title", "Plan"}, {"width", 800}};
    // Each case names a key, a value that must differ from a new document's, and the expected undo
    // action name; an empty name means the inverse is registered without a name.
    struct Case
    {
        const char *key;
        QVariant value;
        QString actionName;
    };
    const Case cases[] = {
        {"creator", QStringLiteral("Ann"), "Update document meta-data"},
        {"creator", QVariant(), "Update document meta-data"}, // none
        {"organization", QStringLiteral("Works"), "Update document meta-data"},
        {"comments", QStringLiteral("notes"), "Update document meta-data"},
        {"filename", QStringLiteral("/tmp/a.tweb"), ""},
        {"creationDate", QVariant::fromValue(date), ""},
        {"lastSaveDate", QVariant::fromValue(date), ""},
        {"revisionNumber", 4, ""},
        {"graphicClassIdentifier", 6, ""},
        {"attachedGraphicClassIdentifier", 2, ""},
        {"showPageFrames", true, "Show/hide page frames"},
        {"htmlSetupDictionary", QVariant::fromValue(html), "Update html setup information"},
        {"presentationSetupDictionary", QVariant::fromValue(OrderedDictionary{{"transition", 2}}),
         "Update presentation setup information"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh document and undo manager for each case, so every case starts from defaults with
        // zero steps.
        auto steps = std::make_shared<UndoManager>();
        auto doc = TWMapsDoc::create();
        doc->setUndoManager(steps);
        EventLog log;
        NotificationRecorder recorder(log, {TWMapsDoc::PageFramesVisibilityChangedNotification});
        const QVariant before = doc->valueForKey(c.key);
        // Guards the case itself: an equal value registers nothing, and the undo checks below
        // would then prove nothing.
        ASSERT_NE(before, c.value);

        ASSERT_TRUE(doc->setMDValue(c.value, c.key));
        steps->closeEventGroup();
        EXPECT_EQ(doc->valueForKey(c.key), c.value);
        EXPECT_EQ(steps->undoActionName(), c.actionName);
        steps->undo();
        EXPECT_EQ(doc->valueForKey(c.key), before);
        EXPECT_EQ(steps->redoActionName(), c.actionName);
        steps->redo();
        EXPECT_EQ(doc->valueForKey(c.key), c.value);
        // Only showPageFrames posts the visibility notification: once on set, once on undo and
        // once on redo, giving 3; every other key posts none.
        EXPECT_EQ(log.events.size(), QByteArray(c.key) == "showPageFrames" ? 3 : 0);

        // Setting an equal value again registers nothing, so the stack still holds the single
        // step.
        doc->setMDValue(c.value, c.key);
        steps->closeEventGroup();
        EXPECT_EQ(steps->undoStepCount(), 1);
    }

    WarningCapture warnings;
    // An unknown key is refused: setMDValue returns false and writes one warning line.
    EXPECT_FALSE(document->setMDValue(1, "noSuchKey"));
    EXPECT_EQ(warnings.lines().size(), 1);
}

// A map not yet numbered is numbered as opening it will number it before it
// is saved, so that a second save writes what the first wrote; a numbered
// one is left as it is.
TEST_F(TWMapsDocTest, SavingNumbersOnlyTheMapsNotYetNumbered)
{
    // Counts outline recalculations, and clears the flag as a recalculation would, so the flag
    // reads false after saving in both runs.
    struct CountingLayout : BranchTest::RecordingLayout
    {
        int numbered = 0;
        void recalculateOutlineNumbers(TWMap &map) override
        {
            ++numbered;
            map.setOutlineNumbersNeedUpdating(false);
        }
    };
    for (const bool needs : {true, false}) {
        SCOPED_TRACE(needs);
        std::shared_ptr<TWMapsDoc> document = documentWithMaps(1);
        const std::shared_ptr<TWMap> map = document->maps().first();
        auto layout = std::make_shared<CountingLayout>();
        map->setLayoutServices(layout);
        map->setOutlineNumbersNeedUpdating(needs);
        // The flag's value, 1 or 0, is part of the file name, so the two runs write separate
        // files.
        const QString path = tempDir.filePath(QStringLiteral("numbered%1.tweb").arg(needs));
        // saveToFile returns 0 on success.
        ASSERT_EQ(document->saveToFile(path), 0);
        EXPECT_EQ(layout->numbered, needs ? 1 : 0);
        EXPECT_FALSE(map->outlineNumbersNeedUpdating());
        document->detach();
    }
}

TEST_F(TWMapsDocTest, KeywordsAndCategoriesAreUndoableButRemovingAllIsNot)
{
    const TWMapsDoc::Keyword alpha{{"keyword", "alpha"}};
    const TWMapsDoc::Keyword beta{{"keyword", "beta"}};
    document->insertObjectInKeywordsAtIndex(alpha, 0);
    document->insertObjectInKeywordsAtIndex(beta, 1);
    // Both inserts fall in one group, so they form one step named for the meta-data update.
    closeStep();
    EXPECT_EQ(undo->undoActionName(), "Update document meta-data");
    document->replaceObjectInKeywordsAtIndex(0, beta);
    closeStep();
    document->removeObjectFromKeywordsAtIndex(1);
    closeStep();
    EXPECT_EQ(document->keywords(), (QList<TWMapsDoc::Keyword>{beta}));
    undo->undo();
    // Undoing the removal puts beta back at index 1 and keeps the replacement, giving {beta,
    // beta}; the next undo reverts the replacement at index 0.
    EXPECT_EQ(document->keywords(), (QList<TWMapsDoc::Keyword>{beta, beta}));
    undo->undo();
    EXPECT_EQ(document->keywords(), (QList<TWMapsDoc::Keyword>{alpha, beta}));

    auto notes = std::make_shared<TWAttachedTextCategory>(QStringLiteral("N"),
                                                          QStringLiteral("Notes"), std::nullopt);
    document->insertObjectInAttachedTextCategoriesAtIndex(notes, 0);
    closeStep();
    undo->undo();
    EXPECT_EQ(document->countOfAttachedTextCategories(), 0);
    undo->redo();
    EXPECT_EQ(document->attachedTextCategories(), TWMapsDoc::CategoryList{notes});

    // Removing all keywords and categories registers no step, so the count taken here stays the
    // same and the lists cannot be restored by undo.
    const int steps = undo->undoStepCount();
    document->removeAllKeywords();
    document->removeAllAttachedTextCategories();
    closeStep();
    EXPECT_EQ(document->countOfKeywords(), 0);
    EXPECT_EQ(document->countOfAttachedTextCategories(), 0);
    EXPECT_EQ(undo->undoStepCount(), steps);
}

TEST_F(TWMapsDocTest, RemovingAllCharactersAndScenesIsOneUndoableStep)
{
    WarningCapture warnings;
    // Four bad indexes: inserting at 1 into an empty list, removing from empty scenes, replacing
    // at -1 and reading at 3. Each writes one warning line, the read returns an invalid QVariant,
    // and none registers a step.
    document->insertObjectInKeywordsAtIndex({{"keyword", "x"}}, 1);
    document->removeObjectFromScenesAtIndex(0);
    document->replaceObjectInCharactersAtIndex(-1, 1);
    EXPECT_FALSE(document->objectInCharactersAtIndex(3).isValid());
    EXPECT_EQ(warnings.lines().size(), 4) << "bad indexes are refused with a line";
    closeStep();
    EXPECT_FALSE(undo->canUndo());

    document->insertObjectInCharactersAtIndex(QStringLiteral("ANNA"), 0);
    document->insertObjectInCharactersAtIndex(QStringLiteral("BEN"), 1);
    document->insertObjectInScenesAtIndex(QStringLiteral("INT. HOUSE"), 0);
    closeStep();
    // Unlike keywords, removing all characters and all scenes is registered, and both removals
    // fall in one group that a single undo reverses.
    document->removeAllCharacters();
    document->removeAllScenes();
    closeStep();
    EXPECT_EQ(document->countOfCharacters() + document->countOfScenes(), 0);
    undo->undo();
    EXPECT_EQ(document->characters(), (QVariantList{"ANNA", "BEN"}));
    EXPECT_EQ(document->scenes(), (QVariantList{"INT. HOUSE"}));
}

TEST_F(TWMapsDocTest, CachedDataIsUndoable)
{
    const QString path = "Images/Graphic1/ExtractedImage.tiff";
    document->setObjectInCachedData(QByteArray("one"), path);
    closeStep();
    document->setObjectInCachedData(QByteArray("two"), path);
    closeStep();
    // Passing no data removes the path's entry, and this counts as an undoable change.
    document->setObjectInCachedData(std::nullopt, path); // no data removes the path
    closeStep();
    EXPECT_EQ(document->countOfCachedData(), 0);
    // Nothing to do: an empty path, a missing path, equal data.
    document->setObjectInCachedData(QByteArray("x"), QString());
    document->removeObjectForKeyInCachedData("missing");
    closeStep();
    EXPECT_EQ(undo->undoStepCount(), 3);

    undo->undo();
    EXPECT_EQ(document->objectForKeyInCachedData(path), QByteArray("two"));
    undo->undo();
    EXPECT_EQ(document->objectForKeyInCachedData(path), QByteArray("one"));
    // After two undos the stored value is already "one", so this registers nothing. The one step
    // left is the first insert, and undoing it empties the cache.
    document->setObjectInCachedData(QByteArray("one"), path);
    closeStep();
    EXPECT_EQ(undo->undoStepCount(), 1);
    undo->undo();
    EXPECT_EQ(document->countOfCachedData(), 0);
}

TEST_F(TWMapsDocTest, APictureLeavingMemoryRemovesDataOnlyFromItsOwnDocument)
{
    auto other = TWMapsDoc::create();
    const QString path = "Images/Graphic7/ExtractedImage.tiff";
    document->setObjectInCachedData(QByteArray("pixels"), path);
    other->setObjectInCachedData(QByteArray("pixels"), path);
    closeStep();

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The sender picks the document: only document loses the entry, while other keeps the same
    // path.
    center.post(TWMapsDoc::RemoveFromCachedDataNotification, document.get(),
                {{TWMapsDoc::PathKey, path}});
    EXPECT_EQ(document->objectForKeyInCachedData(path), std::nullopt);
    EXPECT_EQ(other->objectForKeyInCachedData(path), QByteArray("pixels"));

    // No path, or no sender, removes nothing.
    center.post(TWMapsDoc::RemoveFromCachedDataNotification, other.get());
    // Together with the post above: a post without PathKey, or with a null sender, removes
    // nothing.
    center.post(TWMapsDoc::RemoveFromCachedDataNotification, nullptr, {{TWMapsDoc::PathKey, path}});
    EXPECT_EQ(other->objectForKeyInCachedData(path), QByteArray("pixels"));

    closeStep();
    // The removal made through the notification was registered as a step, so undo brings the
    // pixels back.
    undo->undo();
    EXPECT_EQ(document->objectForKeyInCachedData(path), QByteArray("pixels"));
}

TEST_F(TWMapsDocTest, AnUnknownGraphicTypeFallsBackOnThePreference)
{
    defaults.setInteger(6, TWPreferences::InitialBranchTypeKey);
    // 0 and 8 are not accepted codes, so both the default type and the stored identifier fall back
    // on the preference, 6; 7 is kept as it stands.
    for (int code : {0, 8}) {
        document->setGraphicClassIdentifier(code);
        EXPECT_EQ(document->getDefaultGraphicType(), 6);
        EXPECT_EQ(document->graphicClassIdentifier(), 6);
    }
    document->setGraphicClassIdentifier(7);
    EXPECT_EQ(document->getDefaultGraphicType(), 7);

    // An unknown preference too gives a line.
    defaults.setInteger(42, TWPreferences::InitialBranchTypeKey);
    document->setGraphicClassIdentifier(0);
    WarningCapture warnings;
    // With the preference also unknown (42), the result is 1 and one warning line is written.
    EXPECT_EQ(document->getDefaultGraphicType(), 1);
    EXPECT_EQ(warnings.lines().size(), 1);
}

TEST_F(TWMapsDocTest, BoolFromString)
{
    // Only "yes" in any letter case gives true; "1", a trailing space and no string all give
    // false.
    EXPECT_TRUE(TWMapsDoc::boolFromString(QStringLiteral("yEs")));
    EXPECT_FALSE(TWMapsDoc::boolFromString(QStringLiteral("1")));
    EXPECT_FALSE(TWMapsDoc::boolFromString(QStringLiteral("YES ")));
    EXPECT_FALSE(TWMapsDoc::boolFromString(std::nullopt));
}

TEST_F(TWMapsDocTest, ACopyIsDeepAndStandsAlone)
{
    document->addMap(TWMap::create(document.get()), false);
    // The second argument marks this map as current; the copy is expected to keep its second map
    // current.
    document->addMap(TWMap::create(document.get()), true);
    document->setCreator(QStringLiteral("Ann"));
    document->setRevisionNumber(9);
    document->insertObjectInKeywordsAtIndex({{"keyword", "k"}}, 0);
    document->addResource(std::make_shared<TWResource>());
    document->setObjectInCachedData(QByteArray("p"), "Images/Graphic1/a.png");
    closeStep();

    auto copy = document->copy();
    // The copy's revision number restarts at 0, while creator, keywords and cached data compare
    // equal to the original's.
    EXPECT_EQ(copy->revisionNumber(), 0);
    EXPECT_EQ(copy->creator(), QStringLiteral("Ann"));
    EXPECT_EQ(copy->keywords(), document->keywords());
    EXPECT_EQ(copy->cachedData(), document->cachedData());
    ASSERT_EQ(copy->countOfMaps(), 2);
    for (int i = 0; i < 2; ++i) {
        // Each copied map points back to the copy, not to the original.
        EXPECT_EQ(copy->maps().at(i)->document(), copy.get());
        // The identifier names the preview the copy's package data holds.
        EXPECT_EQ(copy->maps().at(i)->identifier(), document->maps().at(i)->identifier());
    }
    EXPECT_EQ(copy->currentMap(), copy->maps().at(1));
    ASSERT_EQ(copy->countOfResources(), 1);
    // Resources are new objects equal in content, and they use the copy's own undo manager, which
    // is separate from the fixture's.
    EXPECT_NE(copy->resources().at(0), document->resources().at(0));
    EXPECT_TRUE(copy->resources().at(0)->isEqual(*document->resources().at(0)));
    ASSERT_NE(copy->undoManager(), nullptr);
    EXPECT_NE(copy->undoManager(), undo.get());
    EXPECT_EQ(copy->resources().at(0)->undoManager(), copy->undoManager());

    // The copy's live XML element is distinct from the original's.
    EXPECT_FALSE(copy->liveXMLElement() == document->liveXMLElement());
}

} // namespace
