/*
 * Tests the template features: reading template files into groups, making maps from them, framing
 * previews, turning typed names into file names, saving documents as templates, the name input
 * panel, the two-step template and theme chooser, and merging a template's package entries into a
 * document. The helpers write template files from map recipes, queue a step to run once a modal
 * loop is running, and find a visible button by object name. The fixtures make standard and custom
 * template folders under the test's dir. Chooser also writes a two-map Basic template and a
 * one-theme folder, then builds the libraries the chooser reads. Tests that point the shared
 * chooser at these libraries hand it back with null libraries and a reload at the end.
 */
#include "DocumentTestSupport.h"
#include "MapComparison.h"
#include "application/TWTemplate.h"
#include "application/TWTemplateSelectorPanelController.h"
#include "application/TWMenuDispatcher.h"
#include "application/TWOutlineView.h"
#include "application/TWOutlineViewController.h"
#include "canvas/SpellableTextView.h"
#include "canvas/TWGraphicView.h"
#include "graphics/TWTextArea.h"
#include "interface/TWInputPanel.h"
#include "palettes/TWThemePanels.h"
#include "model/TWMapBranch.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "support/TWPreferences.h"
#include "support/XMLElement.h"

#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// One map of a written template. The group test uses the difference between an absent name and an
// empty one: with an empty name the map is listed by its root text, and with no name and no root
// text it is listed as Untitled.
struct MapRecipe
{
    std::optional<QString> name;
    QString rootText;
};

// A template file of one map per recipe, in order.
void writeTemplate(const QString &path, const QList<MapRecipe> &maps)
{
    // A fresh maps document is filled and saved, so a template file is simply a saved document
    // that holds one map per recipe.
    auto document = TWMapsDoc::create();
    for (const MapRecipe &recipe : maps) {
        auto map = TWMap::create(document.get());
        document->addMap(map, true);
        map->setName(recipe.name);
        map->root()->enclosedTextArea()->setString(recipe.rootText);
    }
    // A failed save ends only this helper, because ASSERT returns from the function it is in. The
    // fatal failure is still recorded against the calling test.
    ASSERT_EQ(TWFileIO::saveDocument(*document, path), TWFileIO::SaveSucceeded);
    // The document is detached once its bytes are on disk, as the tests do with every document
    // they make with create().
    document->detach();
}

// Runs `step` once the next modal loop has started.
void whenModal(std::function<void()> step)
{
    // A zero-delay single shot runs on the next pass of whatever event loop is running. Calling
    // this just before a modal call therefore runs the step inside that call's own loop, after the
    // panel is up.
    QTimer::singleShot(0, std::move(step));
}

QPushButton *buttonNamed(QWidget *panel, const char *name)
{
    // Only a visible button counts, so hidden buttons with the same object name are passed over.
    // If none is visible the result is nullptr, and callers that click it must check for that
    // first.
    for (QPushButton *b : panel->findChildren<QPushButton *>(QString::fromLatin1(name))) {
        if (b->isVisible())
            return b;
    }
    return nullptr;
}

class Templates : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // mkpath also succeeds when the folder already exists, so SetUp can be run again on the
        // same dir.
        QDir().mkpath(standardFolder());
        QDir().mkpath(customFolder());
    }
    QString standardFolder() const { return dir.filePath("standard"); }
    QString customFolder() const { return dir.filePath("custom"); }
};

TEST_F(Templates, AGroupHoldsOneTemplatePerMapNamedByNameRootTextOrUntitled)
{
    const QString path = standardFolder() + "/Business.twtemplate";
    // The recipes test the naming fallbacks in order. "Plan" keeps its name although it has root
    // text, the empty name falls back to "Root words", and the unnamed map with empty text becomes
    // "Untitled".
    writeTemplate(path,
                  {{QString("Plan"), "ignored"}, {QString(""), "Root words"}, {std::nullopt, ""}});
    auto group = TWTemplateGroup::initWithContentsOfFile(path);
    EXPECT_EQ(group->name, "Business");
    QStringList names;
    auto document = TWMapsDoc::create();
    // For each template, the test checks its identifier, its 640×480 framed preview, and that it
    // can make a map.
    for (const auto &entry : group->templates) {
        names << entry->name;
        EXPECT_FALSE(entry->identifier.isEmpty());
        EXPECT_EQ(entry->previewImage.size(), QSize(640, 480));
        const TWTemplate::MadeMap made = entry->makeMapInDocument(*document);
        EXPECT_EQ(made.outcome, TWTemplate::Outcome::Made);
        ASSERT_TRUE(made.map);
        // A made map gets a fresh identifier, never the template's, so two maps made from one
        // template cannot clash.
        EXPECT_NE(made.map->identifier(), entry->identifier);
    }
    EXPECT_EQ(names, (QStringList{"Plan", "Root words", "Untitled"}));
    // Neither the contents nor a map's preview is taken in as a picture.
    for (const QString &key : document->cachedData().keys()) {
        EXPECT_NE(key, "Thinkweb/Contents.xml");
        EXPECT_FALSE(key.startsWith("Images/MapPreviews/")) << key.toStdString();
    }
    document->detach();

    // Unreadable files give an empty group, never a failure.
    QFile broken(standardFolder() + "/Broken.TWTEMPLATE");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("no archive");
    broken.close();
    // A plain document file with another extension is left out of the listing, although it holds a
    // map.
    writeTemplate(standardFolder() + "/Ordinary.tweb", {{QString("Other"), ""}});
    const auto groups = TWTemplateController::templateGroupsInFolder(standardFolder());
    QStringList listed;
    for (const auto &g : groups)
        listed << QString("%1:%2").arg(g.get()->name).arg(g->templates.size());
    // Groups are listed by file base name with their template counts. The expected list puts
    // Broken before Business.
    EXPECT_EQ(listed, (QStringList{"Broken:0", "Business:3"}));
    // A folder that does not exist lists as empty rather than failing.
    EXPECT_TRUE(TWTemplateController::templateGroupsInFolder(dir.filePath("missing")).isEmpty());
}

TEST_F(Templates, FramedPreviewsAndTheirMonochromeVersion)
{
    QImage red(40, 30, QImage::Format_ARGB32);
    red.fill(Qt::red);
    // A 40×30 source is scaled into a 640×480 frame with the title "T". The checks sample fixed
    // pixels rather than comparing whole images.
    const QImage framed = TWTemplate::templateImageFromPreviewImage(red, QSize(640, 480), "T");
    ASSERT_EQ(framed.size(), QSize(640, 480));
    // The picture fills the area above the title strip; the frame line is white under the tint.
    const QColor inside = framed.pixelColor(320, 200);
    EXPECT_GT(inside.red(), 180);
    EXPECT_LT(inside.green(), 60);
    const QColor corner = framed.pixelColor(2, 2);
    EXPECT_LT(corner.red(), 100);
    EXPECT_GT(corner.blue(), 180);
    // The frame line is expected on row 392, which is 480 − 8 − 80, where green is high although
    // the picture is red.
    const QColor frameLine = framed.pixelColor(320, 480 - 8 - 80);
    EXPECT_GT(frameLine.green(), 200);
    // The effects version keeps the size and must be grey: at the sampled pixel red, green and
    // blue are equal.
    const QImage grey = TWTemplate::imageWithEffectsAppliedToImage(framed);
    ASSERT_EQ(grey.size(), framed.size());
    const QColor g = grey.pixelColor(320, 200);
    EXPECT_EQ(g.red(), g.green());
    EXPECT_EQ(g.green(), g.blue());
}

TEST_F(Templates, TemplateNamesAreMadeSafeAsFileNames)
{
    // Each typed name is paired with the expected file name, where nullopt means the name is
    // refused. The cases show the rules. Slashes, backslashes and colons become dashes ("a/b\c:d"
    // → "a-b-c-d"). Leading dots are dropped, so "../../etc/passwd" turns into "..-..-etc-passwd"
    // and then "-..-etc-passwd", and ".hidden" becomes "hidden". A name left empty after trimming
    // spaces and dots ("  ...  " or "") gives nullopt.
    const struct
    {
        QString typed;
        std::optional<QString> fileName;
    } cases[] = {
        {"Weekly plan", QString("Weekly plan")},
        {"../../etc/passwd", QString("-..-etc-passwd")},
        {".hidden", QString("hidden")},
        {"  ...  ", std::nullopt},
        {"", std::nullopt},
        {"a/b\\c:d", QString("a-b-c-d")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(TWTemplateController::sanitizedTemplateName(c.typed), c.fileName);
    }
}

TEST_F(Templates, SavingAsTemplateAsksBeforeReplacingAndLeavesTheDocumentAlone)
{
    // The controller reads standard templates from one folder and saves the user's templates into
    // the other.
    TWTemplateController controller(standardFolder(), customFolder());
    TWDocument *document = untitled();
    TWMapsDoc &maps = *document->mapsDocument();
    maps.currentMap()->setName(QString("Kept"));
    settle();
    // Edited, and still so afterwards: a template is no save of the document.
    ASSERT_TRUE(document->isDocumentEdited());
    // The revision and last save date are kept so that every case can prove that saving a template
    // never counts as saving the document.
    const int revision = maps.revisionNumber();
    const auto saveDate = maps.lastSaveDate();

    using R = TWTemplateController::SaveResult;
    // The cases run in order against one file. The first save makes Mine with no alert. The second
    // asks to replace it, and answer 1 cancels and keeps the old file. The third asks again, and
    // answer 0 replaces it. An unusable name is refused with one alert.
    const struct
    {
        QString name;
        std::optional<int> answer; // to the replace alert
        R result;
        int alerts;
    } cases[] = {
        {"Mine", std::nullopt, R::Saved, 0},
        {"Mine", 1, R::Cancelled, 1}, // Cancel keeps the old file
        {"Mine", 0, R::Saved, 1},
        {" . ", std::nullopt, R::InvalidName, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Alerts are counted as a difference from before the case, because the fixture's alert log
        // is cumulative.
        const int before = alerts.alerts().size();
        if (c.answer)
            alerts.queueAlertResponse(*c.answer);
        EXPECT_EQ(controller.saveMapsDocumentAsTemplate(maps, c.name), c.result);
        EXPECT_EQ(alerts.alerts().size() - before, c.alerts);
        EXPECT_EQ(maps.revisionNumber(), revision);
        EXPECT_EQ(maps.lastSaveDate(), saveDate);
    }
    // Only one file is left after all the saves, named from the typed name plus the template
    // extension.
    EXPECT_EQ(QDir(customFolder()).entryList(QDir::Files), QStringList{"Mine.twtemplate"});
    ASSERT_EQ(controller.customTemplateGroups().size(), 1);
    // The template takes its name from the saved map ("Kept"), not from the file name "Mine".
    const std::shared_ptr<TWTemplate> kept = controller.customTemplateGroups()[0]->templates[0];
    EXPECT_EQ(kept->name, "Kept");
    EXPECT_TRUE(document->isDocumentEdited());
    // The map is read from the file when the template is chosen: the saved
    // map's, and none once the file has gone.
    auto target = TWMapsDoc::create();
    // Making the map reads the template file at that moment, so the result follows what is on disk
    // rather than what was listed.
    const TWTemplate::MadeMap made = kept->makeMapInDocument(*target);
    ASSERT_TRUE(made.map);
    EXPECT_EQ(made.map->mapName(), "Kept");
    EXPECT_NE(made.map->identifier(), maps.currentMap()->identifier());
    ASSERT_TRUE(QFile::remove(customFolder() + "/Mine.twtemplate"));
    // Once its file has gone, the same template object reports Changed instead of making a map.
    EXPECT_EQ(kept->makeMapInDocument(*target).outcome, TWTemplate::Outcome::Changed);

    // Keystrokes the canvas still holds back go into the template, as into
    // a save of the document.
    show(document);
    TWGraphicView *view = document->graphicView();
    ASSERT_TRUE(view);
    TWMap &map = *maps.currentMap();
    // The root's text area alone is selected, so editing starts on the central branch.
    map.removeAllSelectedGraphics();
    map.insertObjectInSelectedGraphicsAtIndex(map.root()->enclosedTextArea(), 0);
    view->startEditingSelectedBranch();
    view->setRedrawTime(0.1);
    // Select all, then typing, replaces the root's text. The canvas holds back the keystrokes
    // (hasStoredText), so the map itself does not have them yet.
    view->editorView()->selectAll();
    QTest::keyClicks(view->editorView(), QStringLiteral("Typed"));
    ASSERT_TRUE(view->hasStoredText());
    // This is the document-level save, which must push the canvas's held text into the map before
    // writing. The maps-level call above has no view to ask.
    EXPECT_EQ(controller.saveDocumentAsTemplate(*document, "Typed"), R::Saved);
    const auto typed = controller.customTemplateGroups();
    ASSERT_EQ(typed.size(), 1);
    const TWTemplate::MadeMap madeTyped = typed[0]->templates[0]->makeMapInDocument(*target);
    ASSERT_TRUE(madeTyped.map);
    // The made map's root carries the typed text, which proves the held keystrokes reached the
    // file.
    EXPECT_EQ(madeTyped.map->root()->enclosedTextArea()->outlineString(), "Typed");
    // Editing is ended and the target is detached so that later steps and tests do not inherit
    // them.
    view->endEditingTextArea();
    target->detach();

    // A folder that cannot be made or written in is named as a document's
    // save names it, never by a number.
    QFile blocker(dir.filePath("not a folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString unwritable = blocker.fileName() + "/Templates";
    TWTemplateController elsewhere(standardFolder(), unwritable);
    alerts.clear();
    // Failure gives WriteFailed and exactly one alert. Its wording names the folder by its path.
    EXPECT_EQ(elsewhere.saveMapsDocumentAsTemplate(maps, "Mine"), R::WriteFailed);
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts()[0].title, "The template could not be saved.");
    EXPECT_EQ(alerts.alerts()[0].message,
              "The folder “" + unwritable + "” does not exist or cannot be written in.");
}

TEST_F(Templates, TheInputPanelRefusesEmptyTextAndStartsFromTheGivenText)
{
    TWInputPanel panel;
    // Each case gives the initial text, what is typed (empty means "keep the initial text"),
    // whether to cancel, and the expected result and text.
    const struct
    {
        QString initial;
        QString typed;
        bool cancel;
        int result;
        QString text;
    } cases[] = {
        {"", "Trip", false, TWInputPanel::OK, "Trip"},
        {"Start", "", false, TWInputPanel::OK, "Start"}, // untouched initial text
        {"Start", "Typed", true, TWInputPanel::Cancel, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        bool sawInitial = false;
        bool emptyRefused = true;
        // The step runs inside the panel's modal loop. It checks the initial text, then clicks OK
        // on an empty field, which must leave the panel visible. Finally it fills the field and
        // clicks OK or Cancel.
        whenModal([&] {
            sawInitial = panel.textField()->text() == c.initial;
            // OK with an empty field leaves the panel up.
            panel.textField()->clear();
            QTest::mouseClick(panel.okButton(), Qt::LeftButton);
            emptyRefused = panel.panel()->isVisible();
            // An empty typed value puts the initial text back, so the "Start" case returns the
            // initial text untouched.
            panel.textField()->setText(c.typed.isEmpty() ? c.initial : c.typed);
            QTest::mouseClick(c.cancel ? panel.cancelButton() : panel.okButton(), Qt::LeftButton);
        });
        EXPECT_EQ(panel.runInputPanelWithTitle("Save Template As", c.initial), c.result);
        EXPECT_TRUE(sawInitial);
        EXPECT_TRUE(emptyRefused);
        EXPECT_EQ(panel.panel()->windowTitle(), "Save Template As");
        // The input string is only checked after OK, because the test does not rely on its value
        // after Cancel.
        if (!c.cancel)
            EXPECT_EQ(panel.inputString(), c.text);
    }
}

class Chooser : public Templates
{
protected:
    void SetUp() override
    {
        Templates::SetUp();
        // Basic holds two maps, One and Two, so that selecting a template other than the first can
        // be seen.
        writeTemplate(standardFolder() + "/Basic.twtemplate",
                      {{QString("One"), ""}, {QString("Two"), ""}});
        // A single theme is written with the default identifier, so the themes folder holds one
        // theme, named "Only".
        auto theme = std::make_shared<TWTheme>();
        theme->name = "Only";
        theme->identifier = TWTheme::DefaultThemeIdentifier;
        ASSERT_TRUE(theme->writeToFile(themesFolder() + "/" + theme->identifier + ".TWTheme"));
    }
    // The folder is made on each call because the member initializers below run when the fixture
    // is built, before SetUp.
    QString themesFolder() const
    {
        QDir().mkpath(dir.filePath("themes"));
        return dir.filePath("themes");
    }

    TWTemplateController templates{standardFolder(), customFolder()};
    TWThemeManager themes{themesFolder(), dir.filePath("customThemes")};
};

TEST_F(Chooser, ButtonsAndDoubleClicksGiveTheThreeResults)
{
    TWTemplateSelectorPanelController chooser(&templates, &themes);
    QDialog *panel = chooser.templateSelectorPanel();
    // The ASSERT inside the lambda returns only from the lambda, so a missing button ends that
    // press but not the whole case.
    const auto press = [panel](const char *name) {
        QPushButton *b = buttonNamed(panel, name);
        ASSERT_TRUE(b) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    };
    // Each case drives one modal run to an end. The expected results are 1 for done, 2 for no
    // theme and 0 for cancel. Going back from the theme view to the template view must leave the
    // theme view hidden.
    const struct
    {
        const char *label;
        std::function<void()> steps;
        int result;
    } cases[] = {
        {"next, done",
         [&] {
             press("templateNext");
             press("done");
         },
         1},
        {"next, no theme",
         [&] {
             press("templateNext");
             press("noTheme");
         },
         2},
        {"cancel", [&] { press("cancel"); }, 0},
        {"next, previous, cancel",
         [&] {
             press("templateNext");
             press("themePrevious");
             EXPECT_FALSE(chooser.showsThemeView());
             press("cancel");
         },
         0},
        {"double clicks",
         [&] {
             // Calling ok on a grid stands in for a double click on it. The first double click
             // moves from templates to themes, and the second finishes with result 1.
             chooser.ok(chooser.templatePreviewGrid());
             EXPECT_TRUE(chooser.showsThemeView());
             chooser.ok(chooser.themePreviewGrid());
         },
         1},
        // Escape after a finished run is a cancel, not the last result.
        {"escape", [&] { QTest::keyClick(panel, Qt::Key_Escape); }, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        whenModal(c.steps);
        // The run's return value, the stored panelResult and the hidden panel are checked after
        // every case. The escape case therefore proves that a result is not carried over from an
        // earlier run.
        EXPECT_EQ(chooser.runModalSheetForWindow(nullptr), c.result);
        EXPECT_EQ(chooser.panelResult(), c.result);
        EXPECT_FALSE(panel->isVisible());
    }
    // The selections made in earlier runs stay in place after they finish: the group Basic, its
    // first template and the only theme.
    ASSERT_TRUE(chooser.selectedTemplateGroup());
    EXPECT_EQ(chooser.selectedTemplateGroup()->name, "Basic");
    EXPECT_EQ(chooser.selectedTemplate()->name, "One");
    EXPECT_EQ(chooser.selectedTheme()->name, "Only");
}

TEST_F(Chooser, PreviewSizeDefaultsResizeBothGridsAtOnce)
{
    TWTemplateSelectorPanelController chooser(&templates, &themes);
    // The panel is built first so the grids exist before the defaults change.
    chooser.templateSelectorPanel();
    EXPECT_FALSE(chooser.templatePreviewGrid()->drawTitle());
    const struct
    {
        double size;
        QSizeF templates;
    } cases[] = {{100, {100, 75}}, {200, {200, 150}}};
    for (const auto &c : cases) {
        // Both keys are written before reading, and the grids are expected to follow at once,
        // without the panel being rebuilt.
        defaults.setDouble(c.size, TWTemplateSelectorPanelController::TemplatePreviewSizeKey);
        defaults.setDouble(c.size, TWTemplateSelectorPanelController::ThemePreviewSizeKey);
        EXPECT_FLOAT_EQ(chooser.templatePreviewGrid()->previewWidth(), c.templates.width());
        EXPECT_FLOAT_EQ(chooser.templatePreviewGrid()->previewHeight(), c.templates.height());
        EXPECT_FLOAT_EQ(chooser.themePreviewGrid()->previewWidth(), c.size);
        EXPECT_FLOAT_EQ(chooser.themePreviewGrid()->previewHeight(), c.size);
    }
}

TEST_F(Chooser, ANewMapComesFromTheTemplateWithOrWithoutItsTheme)
{
    // The shared chooser, which the document's own commands use, is pointed at this fixture's
    // libraries.
    auto &shared = TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController();
    shared.setLibraries(&templates, &themes);
    TWDocument *document = untitled();
    TWMapsDoc *maps = document->mapsDocument();
    const struct
    {
        const char *button;
        bool themed;
    } cases[] = {{"done", true}, {"noTheme", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        const int before = maps->countOfMaps();
        whenModal([&] {
            QDialog *panel = shared.templateSelectorPanel();
            QTest::mouseClick(buttonNamed(panel, "templateNext"), Qt::LeftButton);
            QTest::mouseClick(buttonNamed(panel, c.button), Qt::LeftButton);
        });
        // addMapUsingTemplate(true) runs the chooser modally. The queued step picks the first
        // template and then either keeps the theme or drops it.
        document->addMapUsingTemplate(true);
        ASSERT_EQ(maps->countOfMaps(), before + 1);
        const auto made = maps->currentMap();
        // The new map is appended and made current, so its index equals the old count.
        EXPECT_EQ(maps->currentMapNumber(), before);
        EXPECT_EQ(made->mapName(), "One");
        EXPECT_NE(made->identifier(), templates.allTemplateGroups()[0]->templates[0]->identifier);
        // Only "done" applies the chosen theme, so a theme ID is present in that case only.
        EXPECT_EQ(made->themeID().has_value(), c.themed);
    }
    // The shared state is restored: the libraries are dropped, the default theme is removed from
    // the shared manager, and the standard themes are read again.
    shared.setLibraries(nullptr, nullptr);
    TWThemeManager::sharedThemeManager().removeTheme(TWTheme::DefaultThemeIdentifier);
    TWThemeManager::sharedThemeManager().reloadStandardThemes();
}

TEST_F(Chooser, AMapFromATemplateKeepsItsTitleWhereABlankMapIsNamedAsNew)
{
    // Saved by the user: maps without child branches.
    writeTemplate(customFolder() + "/Mine.twtemplate",
                  {{QString("Agenda only"), "Agenda"}, {QString("Nothing yet"), ""}});
    auto &shared = TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController();
    shared.setLibraries(&templates, &themes);
    // reloadContent makes the chooser list the custom file written above.
    shared.reloadContent();
    TWDocument *document = untitled();
    // Rows whose first-column text matches the name are selected with ClearAndSelect. If several
    // match, the last one wins.
    const auto select = [](QItemSelectionModel *selection, const QString &name) {
        const QAbstractItemModel *model = selection->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == name)
                selection->select(model->index(row, 0), QItemSelectionModel::ClearAndSelect);
    };
    const struct
    {
        const char *templateName; // null: the chooser is cancelled
        QString title;
    } cases[] = {{"Agenda only", "Agenda"}, {"Nothing yet", ""}, {nullptr, "Main Idea"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.templateName ? c.templateName : "cancelled");
        whenModal([&] {
            if (!c.templateName) {
                shared.cancel();
                return;
            }
            select(shared.templateGroupsSelection(), "Mine");
            select(shared.templatesSelection(), QString::fromLatin1(c.templateName));
            shared.templateNext();
            shared.noTheme();
        });
        TWMenuItem item;
        item.selector = QStringLiteral("addMapFromTemplate:");
        // The menu item goes through the document's dispatcher by its selector, and sendItem
        // reports whether it was handled.
        ASSERT_TRUE(document->menuDispatcher()->sendItem(item));
        const auto made = document->mapsDocument()->currentMap();
        EXPECT_EQ(made->root()->enclosedTextArea()->text().string(), c.title);
        // The map name is only checked when a template was chosen, because the blank map's name is
        // not part of this test.
        if (c.templateName) {
            EXPECT_EQ(made->mapName(), QString::fromLatin1(c.templateName));
        }
    }
    shared.setLibraries(nullptr, nullptr);
    shared.reloadContent();
}

// File › New offers the chooser once the window shows, where the preference
// says so; the document it gives is as a new one is: one map, unedited, and
// nothing to undo.
TEST_F(Chooser, ANewDocumentOffersTheChooserOnceItsWindowShows)
{
    writeTemplate(customFolder() + "/Mine.twtemplate", {{QString("Agenda only"), "Agenda"}});
    auto &shared = TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController();
    shared.setLibraries(&templates, &themes);
    shared.reloadContent();
    // Windows must show here, because the chooser is offered only once a new document's window
    // appears.
    documents->setShowsWindows(true);
    const struct
    {
        bool offered;
        const char *templateName; // null: the chooser is cancelled
        QString title;
        // While the chooser shows, the user renames the central branch in
        // the Outline window, and is still typing when it closes.
        bool typedInOutline = false;
    } cases[] = {{true, "Agenda only", "Agenda"},
                 {true, nullptr, "Main Idea"},
                 {false, nullptr, "Main Idea"},
                 {true, "Agenda only", "Agenda", true},
                 {true, nullptr, "Main Idea", true}};
    const QString typed = QStringLiteral("Typed meanwhile");
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.offered ? "offered, " : "not offered, ") +
                     (c.templateName ? c.templateName : "cancelled") +
                     (c.typedInOutline ? ", typed in the outline" : ""));
        // The preference decides whether the chooser is offered at all, and it is set for each
        // case before the document is made.
        UserDefaults::standard().setBool(c.offered,
                                         TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
        TWDocument *document = untitled();
        TWOutlineViewController outline(false);
        bool shown = false;
        whenModal([&] {
            // The step runs whether or not a chooser appeared, so isRunning records whether it was
            // actually offered.
            shown = shared.isRunning();
            if (c.typedInOutline) {
                // The outline is opened on the same document and its root is renamed while the
                // chooser is up. The edit is left unfinished.
                outline.setDocument(document);
                outline.selectBranches({document->mapsDocument()->currentMap()->root().get()});
                outline.editSelection();
                ASSERT_NE(outline.editorView(), nullptr);
                QTest::keyClicks(outline.editorView(), typed);
            }
            if (!c.templateName) {
                shared.cancel();
                return;
            }
            const auto select = [](QItemSelectionModel *selection, const QString &name) {
                const QAbstractItemModel *model = selection->model();
                for (int row = 0; row < model->rowCount(); ++row)
                    if (model->index(row, 0).data().toString() == name)
                        selection->select(model->index(row, 0),
                                          QItemSelectionModel::ClearAndSelect);
            };
            select(shared.templateGroupsSelection(), "Mine");
            select(shared.templatesSelection(), QString::fromLatin1(c.templateName));
            shared.templateNext();
            shared.noTheme();
        });
        // settle lets the window show and the chooser run, and processes the queued step.
        settle();
        EXPECT_EQ(shown, c.offered);
        TWMapsDoc *maps = document->mapsDocument();
        const auto title = [maps](int map) {
            return maps->objectInMapsAtIndex(map)->root()->enclosedTextArea()->text().string();
        };
        if (c.typedInOutline) {
            // The user's map stays as typed, the template's beside it.
            ASSERT_EQ(maps->countOfMaps(), c.templateName ? 2 : 1);
            EXPECT_EQ(title(0), typed);
            EXPECT_EQ(title(maps->currentMapNumber()), c.templateName ? c.title : typed);
            EXPECT_TRUE(document->isDocumentEdited());
            UndoManager &undo = *document->undoManager();
            // One undo takes off the last change. After a template, that is the added map, so the
            // typed text stays. After a cancel, it is the typing, so "Main Idea" comes back.
            undo.undo();
            ASSERT_EQ(maps->countOfMaps(), 1);
            EXPECT_EQ(title(0), c.templateName ? typed : QStringLiteral("Main Idea"));
            // If the document is still edited, a response is queued so that the close below
            // answers its prompt instead of waiting.
            if (document->isDocumentEdited())
                alerts.queueAlertResponse(2);
        } else {
            ASSERT_EQ(maps->countOfMaps(), 1);
            EXPECT_EQ(maps->currentMap()->root()->enclosedTextArea()->text().string(), c.title);
            // Without typing, the result must look like a new document: unedited and with nothing
            // to undo.
            EXPECT_FALSE(document->isDocumentEdited());
            EXPECT_FALSE(document->undoManager()->canUndo());
        }
        // Each case closes its window and settles, so the next case starts with a new document.
        document->documentWindow()->close();
        settle();
    }
    shared.setLibraries(nullptr, nullptr);
    shared.reloadContent();
}

// The document's package entries, path and bytes.
QList<std::pair<QString, QByteArray>> entriesOf(const TWMapsDoc &document)
{
    // Entries are listed in the cached data's own order. Entries with no bytes are recorded as an
    // empty array, so two snapshots compare equal only if both paths and bytes match.
    QList<std::pair<QString, QByteArray>> entries;
    for (auto it = document.cachedData().cbegin(); it != document.cachedData().cend(); ++it)
        entries.append({it.key(), it->bytes().value_or(QByteArray())});
    return entries;
}

// A template's branch picture comes with its map as part of the step, under
// a path of its own where the document holds other bytes under the
// template's. A file replaced since it was listed brings none of its own.
TEST_F(Templates, ATemplatesPictureComesWithItsMap)
{
    const std::optional<Image> picture = MapComparison::branchPicture();
    ASSERT_TRUE(picture);
    auto source = TWMapsDoc::create();
    auto map = TWMap::create(source.get());
    source->addMap(map, true);
    // Setting the root's image stores the picture's bytes in the source's cached data under a
    // path, which is read back below.
    map->root()->publicSetEnclosedImageFromImage(&*picture);
    const QString path = map->root()->enclosedImage()->imageFilename().value_or(QString());
    ASSERT_FALSE(path.isEmpty());
    const QByteArray bytes = source->objectForKeyInCachedData(path).value_or(QByteArray());
    const QString file = customFolder() + "/Pictured.twtemplate";
    ASSERT_EQ(TWFileIO::saveDocument(*source, file), TWFileIO::SaveSucceeded);
    const auto group = TWTemplateGroup::initWithContentsOfFile(file);
    ASSERT_EQ(group->templates.size(), 1);
    // The cases are: path free, where the picture keeps its path; path taken, where the target
    // already holds other bytes there; and replaced, where the file is rewritten after the group
    // was read.
    const struct
    {
        const char *label;
        bool taken;
        bool replaced;
    } cases[] = {
        {"path free", false, false},
        {"path taken", true, false},
        {"replaced since listed", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        TWDocument *document = untitled();
        TWMapsDoc &target = *document->mapsDocument();
        UndoManager &undo = *document->undoManager();
        if (c.taken) {
            // Registration is off while the clash is set up, so this entry is part of the baseline
            // that undo returns to.
            undo.disableUndoRegistration();
            target.setObjectInCachedData(QByteArray("other"), path);
            undo.enableUndoRegistration();
        }
        // The snapshot is taken before making the map, so the comparisons after an undo, or after
        // a refusal, cover every entry.
        const auto before = entriesOf(target);
        if (c.replaced) {
            // The same picture, so that only its map tells the files apart.
            map->root()->enclosedTextArea()->setString(QStringLiteral("Replaced"));
            ASSERT_EQ(TWFileIO::saveDocument(*source, file), TWFileIO::SaveSucceeded);
        }
        // In the replaced case, making the map reports Changed and leaves the entries and undo
        // stack unchanged.
        const auto made = group->templates[0]->makeMapInDocument(target);
        if (c.replaced) {
            EXPECT_EQ(made.outcome, TWTemplate::Outcome::Changed);
            EXPECT_EQ(entriesOf(target), before);
            EXPECT_FALSE(undo.canUndo());
            continue;
        }
        ASSERT_TRUE(made.map);
        const QString shown =
            made.map->root()->enclosedImage()->imageFilename().value_or(QString());
        // The picture keeps the template's path exactly when that path is free. When it is taken,
        // the picture moves to another path and the document's "other" bytes stay where they were.
        EXPECT_EQ(shown != path, c.taken) << shown.toStdString();
        EXPECT_EQ(target.objectForKeyInCachedData(shown), bytes);
        if (c.taken) {
            EXPECT_EQ(target.objectForKeyInCachedData(path), QByteArray("other"));
        }
        // Closing the event group makes the whole step a single undo, so one undo removes the map
        // and every entry it brought.
        undo.closeEventGroup();
        ASSERT_TRUE(undo.canUndo());
        undo.undo();
        EXPECT_EQ(entriesOf(target), before);
    }
    source->detach();
}

// This does the same as the lambdas above: it selects the rows whose first-column text equals the
// name.
void selectNamed(QItemSelectionModel *selection, const QString &name)
{
    const QAbstractItemModel *model = selection->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toString() == name)
            selection->select(model->index(row, 0), QItemSelectionModel::ClearAndSelect);
}

// Another launch replaces or removes the user's template while this one's
// chooser lists it: the map made is the one chosen, or the user is told and
// chooses again from the list read afresh.
TEST_F(Chooser, ATemplateReplacedWhileListedIsToldAndChosenAgain)
{
    const QString mine = customFolder() + "/Mine.twtemplate";
    auto &shared = TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController();
    shared.setLibraries(&templates, &themes);
    TWDocument *document = untitled();
    const struct
    {
        const char *label;
        // nullopt leaves the file alone, an empty list removes it, and a non-empty list rewrites
        // it with those maps.
        std::optional<QList<MapRecipe>> replacement; // empty: removed
        const char *chosenAgain;                    // null: the second chooser is cancelled
        QString title;
        int alerts;
    } cases[] = {
        {"left alone", std::nullopt, nullptr, "Plan root", 0},
        {"replaced", QList<MapRecipe>{{QString("Holiday Plan"), "Beach"}}, "Holiday Plan",
         "Beach", 1},
        {"removed", QList<MapRecipe>{}, nullptr, "Main Idea", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts by writing the same two-map Mine file.
        writeTemplate(mine, {{QString("Agenda"), "Agenda root"}, {QString("Project Plan"),
                                                                   "Plan root"}});
        // The controller forgets its groups so that the file just written is read afresh.
        templates.forgetTemplateGroups();
        alerts.clear();
        // The first run picks Project Plan and then changes the file before confirming. A second
        // run is only expected when an alert is, and it either cancels or picks the template named
        // for it from the list read again.
        QList<std::function<void()>> runs{[&] {
            selectNamed(shared.templateGroupsSelection(), "Mine");
            selectNamed(shared.templatesSelection(), "Project Plan");
            if (c.replacement && c.replacement->isEmpty())
                QFile::remove(mine);
            else if (c.replacement)
                writeTemplate(mine, *c.replacement);
            shared.templateNext();
            shared.noTheme();
        }};
        if (c.alerts)
            runs << [&] {
                if (!c.chosenAgain)
                    return shared.cancel();
                selectNamed(shared.templateGroupsSelection(), "Mine");
                selectNamed(shared.templatesSelection(), c.chosenAgain);
                shared.templateNext();
                shared.noTheme();
            };
        // Each run of the chooser takes the next step once it shows.
        QTimer driver;
        // The zero-interval timer checks on every pass of the event loop. A step is taken only
        // while a chooser run is up and visible, so each run gets exactly one step.
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (shared.isRunning() && shared.templateSelectorPanel()->isVisible() &&
                !runs.isEmpty())
                runs.takeFirst()();
        });
        driver.start(0);
        TWMenuItem item;
        item.selector = QStringLiteral("addMapFromTemplate:");
        ASSERT_TRUE(document->menuDispatcher()->sendItem(item));
        driver.stop();
        // An empty list shows that every expected chooser run took place.
        EXPECT_TRUE(runs.isEmpty());
        const auto made = document->mapsDocument()->currentMap();
        // "Main Idea" in the removed case is the map already current when the second chooser was
        // cancelled.
        EXPECT_EQ(made->root()->enclosedTextArea()->text().string(), c.title);
        ASSERT_EQ(alerts.alerts().size(), c.alerts);
        if (c.alerts) {
            // The alert's title tells the user that the template has changed.
            EXPECT_EQ(alerts.alerts()[0].title, "The template has changed.");
        }
    }
    shared.setLibraries(nullptr, nullptr);
    shared.reloadContent();
}

// Map › Add Map from Template… in a second document while the chooser is
// open on the first: each window has its own chooser and gets its own map.
TEST_F(Chooser, TwoDocumentsEachGetTheirOwnChooserAndMap)
{
    auto &shared = TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController();
    shared.setLibraries(&templates, &themes);
    TWDocument *first = untitled();
    TWDocument *second = untitled();
    show(first);
    show(second);
    // A document's chooser is the visible dialog with that object name among its window's
    // children.
    const auto chooserOf = [](TWDocument *document) -> QDialog * {
        for (auto *panel : document->documentWindow()->findChildren<QDialog *>(
                 QStringLiteral("TWTemplateSelectorPanel")))
            if (panel->isVisible())
                return panel;
        return nullptr;
    };
    QAction *secondItem =
        second->menuDispatcher()->actionFor(QStringLiteral("addMapFromTemplate:"));
    ASSERT_TRUE(secondItem);
    bool bothShown = false;
    // The first chooser's step queues the second's step and then triggers the second document's
    // command. That opens a nested modal run, which picks One with its buttons and closes. Control
    // then returns here, and Two is picked for the first document.
    whenModal([&] {
        EXPECT_TRUE(chooserOf(first));
        // The second document's chooser: its first template, by its buttons.
        whenModal([&] {
            QDialog *own = chooserOf(second);
            // The second document's chooser must be its own dialog, visible at the same time as
            // the first one's.
            bothShown = own && chooserOf(first) && own != chooserOf(first);
            if (!bothShown)
                return;
            QTest::mouseClick(buttonNamed(own, "templateNext"), Qt::LeftButton);
            QTest::mouseClick(buttonNamed(own, "noTheme"), Qt::LeftButton);
        });
        second->documentWindow()->activateWindow();
        secondItem->trigger();
        // Then the first document's: its second template.
        selectNamed(shared.templatesSelection(), "Two");
        shared.templateNext();
        shared.noTheme();
    });
    QAction *firstItem = first->menuDispatcher()->actionFor(QStringLiteral("addMapFromTemplate:"));
    ASSERT_TRUE(firstItem);
    firstItem->trigger();
    settle();
    EXPECT_TRUE(bothShown);
    EXPECT_EQ(first->mapsDocument()->currentMap()->mapName(), "Two");
    EXPECT_EQ(second->mapsDocument()->currentMap()->mapName(), "One");
    // Each document ends with its starting map plus the one made, so neither received the other's
    // map.
    EXPECT_EQ(first->mapsDocument()->countOfMaps(), 2);
    EXPECT_EQ(second->mapsDocument()->countOfMaps(), 2);
    shared.setLibraries(nullptr, nullptr);
    shared.reloadContent();
}

// The map's text as both readers of a template take it: a leaf naming an
// entry renamed on the way in follows it, escaped as the writer escapes.
TEST_F(Templates, PackageEntriesOfATemplateNeverReplaceTheDocumentsOwn)
{
    const auto graphic = [](const QByteArray &picture) {
        return "<TWGraphic><imageFilename>" + picture + "</imageFilename></TWGraphic>";
    };
    // A label's words and an attribute that mention a path are never rewritten. Only a leaf whose
    // text is exactly a path follows a renamed entry.
    const QByteArray others = "<label>see Images/Graphic1/picture.png</label>"
                              "<TWGraphic name=\"Images/Graphic1/picture.png\"/>";
    const struct
    {
        const char *what;
        PackageData incoming;
        QByteArray text;
        QByteArray renamed; // the text afterwards
        QList<std::pair<QString, QByteArray>> stored;
    } cases[] = {
        {"paths held with other bytes take the next free number",
         {{"Images/Graphic1/picture.png", "theirs"},
          {"Images/Graphic2/same.png", "same"},
          {"Images/New/fresh.png", "fresh"},
          {"Images/R&D/a.png", "theirs too"}},
         "<TWMap><root>" + graphic("Images/Graphic1/picture.png") +
             graphic("Images/Graphic2/same.png") + graphic("Images/New/fresh.png") +
             graphic("Images/R&amp;D/a.png") + others + "</root></TWMap>",
         "<TWMap><root>" + graphic("Images/Graphic1/picture-3.png") +
             graphic("Images/Graphic2/same.png") + graphic("Images/New/fresh.png") +
             graphic("Images/R&amp;D/a-2.png") + others + "</root></TWMap>",
         {{"Images/Graphic1/picture.png", "mine"},
          {"Images/Graphic1/picture-2.png", "taken"},
          {"Images/Graphic1/picture-3.png", "theirs"},
          {"Images/Graphic2/same.png", "same"},
          {"Images/New/fresh.png", "fresh"},
          {"Images/R&D/a.png", "mine too"},
          {"Images/R&D/a-2.png", "theirs too"}}},
        {"nothing held with other bytes: the text as it was",
         {{"Images/Graphic2/same.png", "same"}, {"Images/New/fresh.png", "fresh"}},
         "<TWMap><root>" + graphic("Images/Graphic2/same.png") + others + "</root></TWMap>",
         "<TWMap><root>" + graphic("Images/Graphic2/same.png") + others + "</root></TWMap>",
         {{"Images/Graphic2/same.png", "same"}, {"Images/New/fresh.png", "fresh"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TWDocument *document = untitled();
        TWMapsDoc &maps = *document->mapsDocument();
        // The document's own entries are the clashes that the incoming package is measured
        // against.
        maps.setObjectInCachedData(QByteArray("mine"), "Images/Graphic1/picture.png");
        maps.setObjectInCachedData(QByteArray("same"), "Images/Graphic2/same.png");
        maps.setObjectInCachedData(QByteArray("taken"), "Images/Graphic1/picture-2.png");
        maps.setObjectInCachedData(QByteArray("mine too"), "Images/R&D/a.png");
        // needsRenaming must agree with whether merging changes the text.
        EXPECT_EQ(TWTemplateGroup::needsRenaming(maps, c.incoming), c.text != c.renamed);
        QByteArray text = c.text;
        // The text is rewritten in place and the incoming entries are stored. The document's own
        // bytes are never replaced.
        TWTemplateGroup::mergeCachedData(maps, c.incoming, text);
        EXPECT_EQ(text, c.renamed);
        for (const auto &[path, bytes] : c.stored)
            EXPECT_EQ(maps.objectForKeyInCachedData(path), bytes) << path.toStdString();
    }
}

} // namespace
