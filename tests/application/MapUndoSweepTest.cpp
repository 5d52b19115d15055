// Every command that adds, copies or removes a map, done, undone and redone:
// the maps come back as they were each time, and a save after the redo
// opens as it was saved. A branch picture's Undo puts back every place.

#include "MapComparison.h"
#include "TWMenuTestSupport.h"
#include "application/TWDDocument.h"
#include "application/TWMapTabBar.h"
#include "graphics/TWConnectionGraphic.h"
#include "graphics/TWEnclosedGraphic.h"
#include "graphics/TWTextArea.h"
#include "model/TWBranchOrdering.h"
#include "model/TWHyperlink.h"
#include "palettes/TWThemePanels.h"
#include "platform/UserDefaults.h"
#include "styles/TWTheme.h"
#include "support/BezierPath.h"

#include <QFile>
#include <QTimer>

namespace {

using namespace MapComparison;

// Reads the tab titles left to right from the map tab view. The sweep takes them after the step
// and compares them after each redo, so a tab that a replay renames or moves shows up as a
// failure.
QStringList tabLabels(TWDDocument *document)
{
    QStringList labels;
    for (int i = 0; i < document->mapTabView()->count(); ++i)
        labels << document->mapTabView()->tabText(i);
    return labels;
}

// Where each branch of a map has its shape, its label and its connection as
// drawn, a line each in tree order.
std::string places(const TWMap &map)
{
    // Formats a rectangle as " x,y wxh". For example, a rect at 10,20 sized 30 by 40 gives " 10,20
    // 30x40".
    const auto text = [](Rect r) {
        return QStringLiteral(" %1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QStringList made;
    // The list works as a queue: takeFirst removes the front and each branch's children go on the
    // end. A root with children A and B, where A has child C, yields the lines in the order root,
    // A, B, C.
    QList<std::shared_ptr<TWMapBranch>> pending{map.root()};
    while (!pending.isEmpty()) {
        const std::shared_ptr<TWMapBranch> branch = pending.takeFirst();
        QString place = branch->enclosedTextArea()->text().string() + QStringLiteral(": shape") +
                        text(branch->mainGraphic()->bounds()) + QStringLiteral(", label") +
                        text(branch->enclosedTextArea()->bounds());
        // Only branches that have a connection graphic get the connection part. The path's control
        // points are appended after the bounds, so a reshaped curve whose bounds stay the same
        // still changes the text.
        if (const auto &connection = branch->connectionGraphic()) {
            place += QStringLiteral(", connection") + text(connection->bounds());
            if (const std::shared_ptr<BezierPath> path = connection->bezierPath())
                for (const BezierPath::Element &e : path->elements())
                    for (const Point &q : e.points)
                        place += QStringLiteral(" %1,%2").arg(q.x).arg(q.y);
        }
        made << place;
        pending << branch->children();
    }
    // Joins the lines with newlines, one branch per line.
    return made.join(u'\n').toStdString();
}

// The labels of a branch's children in the order they stand.
QStringList standing(const TWMapBranch &parent)
{
    // Sorts a copy, so the branch's own list is left alone. std::stable_sort keeps children that
    // the comparator ranks equal (result 0) in their stored order.
    TWMapBranch::BranchList children = parent.children();
    std::stable_sort(children.begin(), children.end(), [](const auto &a, const auto &b) {
        return orderChildrenByPosition(*a, *b) < 0;
    });
    QStringList labels;
    for (const std::shared_ptr<TWMapBranch> &child : children)
        labels << child->enclosedTextArea()->text().string();
    return labels;
}

// The first branch under the root with children of its own to order.
std::shared_ptr<TWMapBranch> parentOfSeveral(const TWMap &map)
{
    // Looks only at the root's direct children and returns the first one with two or more
    // children.
    for (const std::shared_ptr<TWMapBranch> &child : map.root()->children())
        if (child->countOfChildren() > 1)
            return child;
    // ADD_FAILURE records the failure but lets the test go on. Returning the root gives callers a
    // branch to work on instead of a null pointer.
    ADD_FAILURE() << "no branch under the root has children to order";
    return map.root();
}

class MapUndoSweep : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        // The preference is set to false before any command runs, so the map-creating commands are
        // not met by the templates panel.
        defaults.setBool(false, TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
    }
    TWDDocument *opened(const QString &name)
    {
        // dynamic_cast yields null for any other document type. EXPECT_TRUE records that failure
        // but still returns the null, so callers assert on it themselves.
        auto *document = dynamic_cast<TWDDocument *>(open(savedDocument(name, 20)));
        EXPECT_TRUE(document);
        settle();
        return document;
    }
    // A shipped template's map, its title left as the command starts editing it.
    void addFromTemplate(TWDDocument *document, const QString &name, bool withTheme)
    {
        // The pick is queued before the command is sent. A zero-delay timer runs it from the event
        // loop while the command is waiting for a choice.
        QTimer::singleShot(0, [name, withTheme] { pickTemplate(name, withTheme); });
        ASSERT_TRUE(send(document, "addMapFromTemplate:"));
        settle();
        // Ends the title edit the command began, so later snapshots and undo steps see the title
        // committed.
        document->graphicView()->endEditingTextNotification();
    }
    void closeAll()
    {
        for (Document *open : documents->documents()) {
            // Change counts are cleared before closing, so a document with edits closes without
            // asking to save.
            static_cast<TWDocument *>(open)->clearChangeCount();
            static_cast<TWDocument *>(open)->close();
        }
        settle();
    }
};

TEST_F(MapUndoSweep, RedoGivesBackWhatUndoTookAndSavesAsItShows)
{
    struct Case
    {
        // Names the case in SCOPED_TRACE so each failure message shows which step it came from.
        const char *what;
        std::function<void(TWDDocument *)> act;
        // Readies the document where the step needs more than it holds.
        std::function<void(TWDDocument *)> prepare = nullptr;
        // What the new map's first level holds in order, read before the step.
        std::function<QStringList(TWDDocument *)> firstLevel = nullptr;
    };
    // Builds a case action that adds a map from the named template, converting the name from
    // Latin-1.
    const auto fromTemplate = [this](const char *name, bool withTheme) {
        return [this, name, withTheme](TWDDocument *d) {
            addFromTemplate(d, QString::fromLatin1(name), withTheme);
        };
    };
    const auto command = [this](const char *selector) {
        return [this, selector](TWDDocument *d) {
            // An ASSERT inside a void lambda returns only from the lambda. A failed send is
            // recorded and the test carries on to compare the snapshots.
            ASSERT_TRUE(send(d, QString::fromLatin1(selector)));
        };
    };
    // The dropped-tab case's prepare sets this and its act reads it. Both capture it by reference,
    // so it must outlive the cases array.
    TWDDocument *source = nullptr;
    const Case cases[] = {
        {"Add Map", command("addMap:")},
        {"Project Plan with its theme", fromTemplate("Project Plan", true)},
        {"Meeting without a theme", fromTemplate("Meeting", false)},
        {"Blank with its theme", fromTemplate("Blank", true)},
        {"Blank without a theme", fromTemplate("Blank", false)},
        {"Duplicate Map", command("duplicateCurrentMap:"), nullptr,
         [](TWDDocument *d) { return standing(*mapOf(d).root()); }},
        {"New Map from Branch", command("createNewMapFromSelectedBranch:"),
         [](TWDDocument *d) { selectOnly(mapOf(d), parentOfSeveral(mapOf(d))); },
         [](TWDDocument *d) { return standing(*parentOfSeveral(mapOf(d))); }},
        {"New Map from the central branch", command("createNewMapFromSelectedBranch:"),
         [](TWDDocument *d) { selectOnly(mapOf(d), mapOf(d).root()); },
         [](TWDDocument *d) { return standing(*mapOf(d).root()); }},
        {"a tab dropped from another document",
         [&](TWDDocument *d) { d->copyMapFromDocument(source, 0); },
         [&](TWDDocument *) { source = opened(QStringLiteral("source.tweb")); }},
        {"deleting a map",
         [this](TWDDocument *d) {
             // Answers in advance, with response 0, any alert that closing the tab raises.
             alerts.queueAlertResponse(0);
             d->closeCurrentMapTab();
         },
         [](TWDDocument *d) {
             // Gives the document a second map at index 1 and goes back to map 0. Closing the
             // current tab then deletes the first map while one map remains.
             d->mapsDocument()->publicCreateNewMapAtIndex(1);
             d->mapsDocument()->setCurrentMapNumber(0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from its own freshly opened copy of start.tweb, so no case sees
        // another's changes.
        TWDDocument *document = opened(QStringLiteral("start.tweb"));
        ASSERT_TRUE(document);
        TWMapsDoc &maps = *document->mapsDocument();
        if (c.prepare)
            c.prepare(document);
        settle();
        // The snapshot is taken after prepare has run and settled. That way prepare's changes
        // belong to before, and undo only has to take back the act.
        const QByteArray before = snapshot(maps);
        // Read before the act because afterwards the current map is the new one. For New Map from
        // Branch, these are the chosen branch's children in position order, which must become the
        // new map's root children in the same order.
        const QStringList firstLevel = c.firstLevel ? c.firstLevel(document) : QStringList();
        c.act(document);
        settle();
        if (c.firstLevel) {
            // With one child any order would match, so at least two are required for the order
            // check to mean anything.
            ASSERT_GT(firstLevel.size(), 1);
            EXPECT_EQ(standing(*maps.currentMap()->root()), firstLevel);
        }
        const QByteArray done = snapshot(maps);
        const QStringList labels = tabLabels(document);
        // If the act changed nothing, every later undo and redo comparison would pass trivially.
        ASSERT_NE(before, done);

        // The second round undoes a redo. It checks that the redo left an undo step that restores
        // the map exactly again.
        for (int round = 0; round < 2; ++round) {
            document->undoManager()->undo();
            settle();
            EXPECT_TRUE(same(snapshot(maps), before));
            document->undoManager()->redo();
            settle();
            EXPECT_TRUE(same(snapshot(maps), done));
            // The tab titles taken after the act must come back after each redo.
            EXPECT_EQ(tabLabels(document), labels);
        }
        EXPECT_FALSE(labels.join(u' ').contains(QLatin1String("DadoZiz")))
            << labels.join(u' ').toStdString();

        // Saved after the redo and read as a user opens it: the maps as they
        // show, and no alert.
        const QString redone = dir.filePath(QStringLiteral("redone.tweb"));
        // Written after the final redo. Everything is then closed so the reopened document depends
        // only on what was written to disk.
        ASSERT_EQ(document->writeToFile(redone), TWFileIO::SaveSucceeded);
        closeAll();
        // Alerts are cleared after closing, so only alerts raised while opening the saved file are
        // counted below.
        alerts.clear();
        TWDocument *read = open(redone);
        ASSERT_TRUE(read);
        settle();
        // Each recorded alert becomes its own failure, with its title and message.
        for (const RecordingAlerts::Alert &alert : alerts.alerts())
            ADD_FAILURE() << alert.title.toStdString() << " " << alert.message.toStdString();
        // The reopened maps are compared with done, the redone state, not with before.
        EXPECT_TRUE(same(snapshot(*read->mapsDocument()), done));
        closeAll();
    }
}

// A picture put into a branch moves its label clear of it, however the
// map's branches hold their labels: one Undo puts every place back, and the
// map as a save writes it.
TEST_F(MapUndoSweep, UndoingABranchPicturePutsBackEveryPlaceItMoved)
{
    // Without a usable picture the test stops here.
    const std::optional<Image> picture = branchPicture();
    ASSERT_TRUE(picture);
    TWDDocument *document = opened(QStringLiteral("start.tweb"));
    ASSERT_TRUE(document);
    TWMapsDoc &maps = *document->mapsDocument();
    // A hand-made map, and the template's with and without its theme.
    for (bool withTheme : {false, true})
        addFromTemplate(document, QStringLiteral("Project Plan"), withTheme);
    ASSERT_EQ(maps.countOfMaps(), 3);
    for (int m = 0; m < maps.countOfMaps(); ++m) {
        maps.setCurrentMapNumber(m);
        settle();
        TWMap &map = *maps.currentMap();
        // The hand-made map's branches are alike: its first three stand for all.
        const auto branches = map.root()->children().mid(0, m == 0 ? 3 : -1);
        for (const std::shared_ptr<TWMapBranch> &branch : branches) {
            SCOPED_TRACE(branch->enclosedTextArea()->text().string().toStdString());
            // Taken per branch. Each iteration ends with an undo, so the map is back to this state
            // before the next branch.
            const std::string before = places(map);
            const QByteArray saved = comparable(map);
            branch->publicSetEnclosedImageFromImage(&*picture);
            settle();
            ASSERT_TRUE(branch->enclosedImage());
            EXPECT_NE(places(map), before);
            // The picture must be one undo step under this name. A single undo then has to take
            // back the label move along with the image.
            EXPECT_EQ(document->undoManager()->undoActionName(),
                      QStringLiteral("Set branch image"));
            document->undoManager()->undo();
            settle();
            EXPECT_FALSE(branch->enclosedImage());
            // The places are compared exactly as text, so any moved shape, label or curve point
            // fails the check.
            EXPECT_EQ(places(map), before);
            EXPECT_TRUE(same(comparable(map), saved));
        }
    }
}

// Steps whose change derives geometry (room for number labels, a theme's
// branch types): Undo and Redo give back what was shown, connections' curves
// included, and what a save writes, twice over; each keeps the name of its
// step, and a save after the redo reopens as shown. A theme keeps every
// branch on its side.
TEST_F(MapUndoSweep, ReplayedStepsDeriveNoGeometryAgain)
{
    const std::optional<Image> picture = branchPicture();
    ASSERT_TRUE(picture);
    const auto command = [this](const char *selector) {
        return [this, selector](TWDDocument *d) {
            ASSERT_TRUE(send(d, QString::fromLatin1(selector)));
        };
    };
    // Drives the theme selector panel: it builds the panel, loads the ordered themes, targets the
    // selected maps, picks the named theme by index and confirms. If the name is missing, the
    // ASSERT leaves the lambda, nothing changes, and ASSERT_NE(before, done) fails.
    const auto theme = [](const char *name) {
        return [name](TWDDocument *d) {
            TWThemeManager &themes = TWThemeManager::sharedThemeManager();
            TWThemeSelectorPanelController &selector = themes.themeSelectorPanelController();
            selector.themeSelectorPanel();
            const auto ordered = themes.orderedThemes();
            selector.themesArrayController()->setThemes(ordered);
            selector.setMaps(d->selectedMaps());
            const auto at = std::find_if(ordered.begin(), ordered.end(),
                                         [name](const auto &t) { return t->name == name; });
            ASSERT_NE(at, ordered.end()) << name;
            selector.themesArrayController()->selectTheme(int(at - ordered.begin()));
            selector.ok();
        };
    };
    const auto pictured = [&](TWDDocument *d) {
        // mid(0, 2) gives the first two children, or fewer if the root has fewer.
        for (const auto &branch : mapOf(d).root()->children().mid(0, 2))
            branch->publicSetEnclosedImageFromImage(&*picture);
    };
    // The same 96 by 64 pixels serve the data, file and linked-graphic cases. The size matches the
    // Size(96, 64) passed alongside the data.
    QImage pixels(96, 64, QImage::Format_ARGB32);
    pixels.fill(QColor(40, 120, 40));
    const QByteArray pictureData = ImageTestData::encoded("png", pixels);
    const QString pictureFile = dir.filePath(QStringLiteral("picture.png"));
    {
        QFile file(pictureFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(pictureData), pictureData.size());
    }
    const QString edited = QStringLiteral(THINKWEB_TEST_DATA "/opening/opens-edited.tweb");
    const struct
    {
        const char *what;
        // An empty file means a saved copy of start.tweb.
        QString file; // else a generated map
        std::function<void(TWDDocument *)> prepare;
        std::function<void(TWDDocument *)> act;
    } steps[] = {
        {"Show Outline Numbers", {}, pictured, command("doDisplayOutlineNumbers:")},
        {"Hide Outline Numbers", {},
         [&](TWDDocument *d) {
             // Outline numbers are turned on after the pictures, so the menu toggle in the act
             // turns them off.
             pictured(d);
             mapOf(d).setShowOutlineNumbers(true);
         },
         command("doDisplayOutlineNumbers:")},
        {"Hide Children of the central branch", {},
         [](TWDDocument *d) { selectOnly(mapOf(d), mapOf(d).root()); },
         command("toggleHideChildren:")},
        {"Duplicate Map of a numbered map", {},
         [](TWDDocument *d) { mapOf(d).setShowOutlineNumbers(true); },
         command("duplicateCurrentMap:")},
        {"the Night theme", edited, nullptr, theme("Night")},
        {"the Paper Notes theme", edited, nullptr, theme("Paper Notes")},
        // A branch's own steps that measure its connections or make room.
        {"a Line branch with children made an Oval", {},
         [](TWDDocument *d) { parentOfSeveral(mapOf(d))->publicChangeToBranchType(1); },
         [](TWDDocument *d) { parentOfSeveral(mapOf(d))->publicChangeToBranchType(3); }},
        {"an Oval with children made a Line", {},
         [](TWDDocument *d) { parentOfSeveral(mapOf(d))->publicChangeToBranchType(3); },
         [](TWDDocument *d) { parentOfSeveral(mapOf(d))->publicChangeToBranchType(1); }},
        {"the label above its picture", {}, pictured,
         [](TWDDocument *d) { mapOf(d).root()->children().first()->publicSetTextRelativePosition(1); }},
        // Steps that resize a branch with children and make room for it.
        {"a picture put into a branch with children", {}, nullptr,
         [&](TWDDocument *d) { parentOfSeveral(mapOf(d))->publicSetEnclosedImageFromImage(&*picture); }},
        {"a picture's data put into a branch with children", {}, nullptr,
         [&](TWDDocument *d) {
             parentOfSeveral(mapOf(d))->publicSetEnclosedImageFromData(pictureData, QStringLiteral("png"),
                                                                       Size(96, 64));
         }},
        {"a picture file put into a branch with children", {}, nullptr,
         [&](TWDDocument *d) { parentOfSeveral(mapOf(d))->publicSetEnclosedImageFromFilename(pictureFile); }},
        {"a picture taken out of a branch with children", {},
         [&](TWDDocument *d) { parentOfSeveral(mapOf(d))->publicSetEnclosedImageFromImage(&*picture); },
         [](TWDDocument *d) { parentOfSeveral(mapOf(d))->publicSetEnclosedImageFromData({}, {}, Size()); }},
        {"a picture attached beside a branch with children", {}, nullptr,
         [&](TWDDocument *d) {
             // The linked graphic gets the encoded PNG under "data" and its format under "type".
             parentOfSeveral(mapOf(d))->publicCreateLinkedGraphicOfType(
                 TWMapBranch::LinkedPackageImage, Size(96, 64), std::nullopt,
                 QVariantMap{{QStringLiteral("data"), pictureData}, {QStringLiteral("type"), QStringLiteral("png")}});
         }},
        {"a check box shown", {}, nullptr,
         [](TWDDocument *d) { parentOfSeveral(mapOf(d))->publicSetShowCheckbox(true); }},
        {"a link added", {}, nullptr,
         [](TWDDocument *d) {
             parentOfSeveral(mapOf(d))->publicAddHyperlinkWithLinkType(
                 TWHyperlink::URL, QStringLiteral("https://example.org/"), {}, {}, {}, {}, {}, 0);
         }},
        {"a label held to 20 pt", {}, nullptr,
         [](TWDDocument *d) { parentOfSeveral(mapOf(d))->publicContstrainToWidth(20, true); }},
        {"a childless label held to 20 pt", {}, nullptr,
         [](TWDDocument *d) {
             parentOfSeveral(mapOf(d))->children().first()->publicContstrainToWidth(20, true);
         }},
    };
    // Each branch's side of the root, and where its text sits, whatever
    // order a new shape leaves its siblings in.
    const auto sides = [](TWMap &map, bool withText) {
        // One line per branch with its label, side and text position. For example, a branch
        // labelled Plan that sits left of the root with text position 2 gives "Plan left 2".
        // Sorting makes sibling order irrelevant.
        QStringList places;
        for (const auto &branch : map.allBranches())
            places << QStringLiteral("%1 %2 %3")
                          .arg(branch->enclosedTextArea()->text().string(),
                               branch->isToLeftOfRoot() ? u"left" : u"right")
                          .arg(withText ? branch->textRelativePosition() : 0);
        places.sort();
        return places;
    };
    // Every number label shown holds its number on one line.
    const auto numbersWhole = [](TWMapsDoc &maps) {
        QStringList cut;
        for (int m = 0; m < maps.countOfMaps(); ++m)
            for (const auto &branch : maps.objectInMapsAtIndex(m)->allBranches())
                for (int i = 0; i < branch->countOfOtherEnclosedGraphics(); ++i) {
                    const auto record = branch->objectInOtherEnclosedGraphicsAtIndex(i);
                    const auto *label = dynamic_cast<TWTextArea *>(record->graphic().get());
                    // Skips enclosed graphics that are not the outline number, that are not text
                    // areas, and branches that do not show the number label.
                    if (record->name() != TWMapBranch::OutlineNumberKey || !label ||
                        !branch->showsOutlineNumberLabel())
                        continue;
                    const Rect at = label->bounds();
                    // A label counts as cut when the height it needs at its current width exceeds
                    // its height by more than half a point. At height 14, needing 14.3 passes and
                    // needing 15 fails.
                    if (label->requiredSizeForWidth(at.width()).height > at.height() + 0.5f)
                        cut << label->text().string();
                }
        return cut;
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        TWDocument *opened = step.file.isEmpty() ? open(savedDocument(QStringLiteral("start.tweb")))
                                                 : open(step.file);
        auto *document = dynamic_cast<TWDDocument *>(opened);
        ASSERT_TRUE(document);
        settle();
        if (step.prepare)
            step.prepare(document);
        settle();
        UndoManager &undo = *document->undoManager();
        // Cleared after prepare, so the first undo takes back only the act and the redo name below
        // refers to it.
        undo.removeAllActions();
        TWMapsDoc &maps = *document->mapsDocument();
        const QByteArray before = snapshot(maps);
        const QStringList left = sides(mapOf(document), false);
        const QStringList placed = sides(mapOf(document), true);
        const std::string drawn = places(mapOf(document));
        step.act(document);
        settle();
        const QByteArray done = snapshot(maps);
        const std::string drawnDone = places(mapOf(document));
        // Read right after the act. After each undo this must be the redo name, and after each
        // redo the undo name again.
        const QString name = undo.undoActionName();
        ASSERT_NE(before, done);
        EXPECT_EQ(sides(mapOf(document), false), left);
        EXPECT_EQ(numbersWhole(maps), QStringList());
        for (int round = 0; round < 2; ++round) {
            undo.undo();
            settle();
            // After an undo the full positions, text included, must match what was there before
            // the act.
            EXPECT_EQ(sides(mapOf(document), true), placed);
            EXPECT_TRUE(same(snapshot(maps), before)) << "undone, round " << round;
            EXPECT_EQ(places(mapOf(document)), drawn) << "undone, round " << round;
            EXPECT_EQ(undo.redoActionName(), name);
            undo.redo();
            settle();
            EXPECT_TRUE(same(snapshot(maps), done)) << "redone, round " << round;
            EXPECT_EQ(places(mapOf(document)), drawnDone) << "redone, round " << round;
            EXPECT_EQ(undo.undoActionName(), name);
            EXPECT_EQ(numbersWhole(maps), QStringList());
        }
        const QString redone = dir.filePath(QStringLiteral("redone.tweb"));
        // The reopened document is compared with done, the state after the second redo.
        ASSERT_EQ(document->writeToFile(redone), TWFileIO::SaveSucceeded);
        closeAll();
        TWDocument *read = open(redone);
        ASSERT_TRUE(read);
        settle();
        EXPECT_TRUE(same(snapshot(*read->mapsDocument()), done));
        closeAll();
    }
}

} // namespace
