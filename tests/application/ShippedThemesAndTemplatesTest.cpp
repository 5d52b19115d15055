// The themes and templates shipped in the resources, and the code that
// makes them: THINKWEB_REGENERATE_SHIPPED=1 writes them anew into
// resources/themes and resources/templates (look at them in the chooser
// before committing).

#include "DocumentTestSupport.h"
#include "application/TWTemplate.h"
#include "application/TWTemplateSelectorPanelController.h"
#include "graphics/TWGraphic.h"
#include "graphics/TWTextArea.h"
#include "mapdrawing/TWMapLayout.h"
#include "model/TWMapDrawingServices.h"
#include "palettes/TWThemePanels.h"
#include "styles/TWStyleManager.h"
#include "styles/TWTheme.h"
#include "support/AttributedString.h"
#include "support/Color.h"
#include "support/XMLElement.h"

#include <QDialog>
#include <QDir>
#include <QTest>
#include <cmath>

namespace {

// Resources two folders above the test data folder; `regenerate` writes its themes and templates
// into folders under it.
const QString ResourcesFolder = QStringLiteral(THINKWEB_TEST_DATA "/../../resources");

// What one shipped theme is made from: the name and identifier go into the written theme, and the
// map style and level styles are identifiers looked up in the shared style manager.
struct ThemeRecipe
{
    QString name;
    QString identifier;
    QString mapStyle;
    // A branch at depth d takes levels[min(d, size - 1)], so every level past the last reuses the
    // last style.
    QStringList levels; // graphic styles, root first
};

// Built once. Classic has three levels, so its sample map gets one deeper Detail branch; the other
// two have two levels, so every branch below the root shares their second style.
const QList<ThemeRecipe> &themeRecipes()
{
    static const QList<ThemeRecipe> recipes{
        {"Classic",
         TWTheme::DefaultThemeIdentifier,
         "6E1F6B0C-3F0A-4E0E-9C55-1D2B3A4C5E01",
         {"6E1F6B0C-3F0A-4E0E-9C55-1D2B3A4C5D02", "6E1F6B0C-3F0A-4E0E-9C55-1D2B3A4C5D01",
          "6E1F6B0C-3F0A-4E0E-9C55-1D2B3A4C5D04"}},
        {"Paper Notes",
         "5B0D3C2A-7E41-4F6B-8A19-2C4E6F8A0B11",
         "6E1F6B0C-3F0A-4E0E-9C55-1D2B3A4C5E03",
         {"6E1F6B0C-3F0A-4E0E-9C55-1D2B3A4C5D01", "6E1F6B0C-3F0A-4E0E-9C55-1D2B3A4C5D03"}},
        {"Night",
         "5B0D3C2A-7E41-4F6B-8A19-2C4E6F8A0B12",
         "6E1F6B0C-3F0A-4E0E-9C55-1D2B3A4C5E02",
         // Light text: lines draw their labels on the dark background.
         {"6E1F6B0C-3F0A-4E0E-9C55-1D2B3A4C5D05", "6E1F6B0C-3F0A-4E0E-9C55-1D2B3A4C5D06"}},
    };
    return recipes;
}

// One map of the shipped template: its name in the chooser, the root's label, and the labels of
// the root's children in order (none for Blank, which is only a root).
struct TemplateRecipe
{
    QString mapName;
    QString root;
    QStringList children;
};

// All four become maps of one document, and the load test expects their names in exactly this
// order.
const QList<TemplateRecipe> &templateRecipes()
{
    static const QList<TemplateRecipe> recipes{
        {"Blank", "Central Topic", {}},
        {"Project Plan", "Project", {"Goals", "Tasks", "People", "Dates", "Risks"}},
        {"Meeting", "Meeting", {"Agenda", "Decisions", "Action Items"}},
        {"Weekly Plan", "This Week", {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday"}},
    };
    return recipes;
}

class Shipped : public DocumentTest
{
protected:
    // Every label at its natural size, the tree arranged.
    void tidy(TWMap &map)
    {
        // A stack, so the walk is depth first; the order does not matter, as each branch is sized
        // alone, but all are sized before `autoArrange` places them.
        QList<std::shared_ptr<TWMapBranch>> pending{map.root()};
        while (!pending.isEmpty()) {
            auto branch = pending.takeLast();
            branch->makeNaturalSize();
            pending += branch->children();
        }
        map.drawingServices().autoArrange(map);
        settle();
    }
    // A map with the recipe's children (or a chain one deep per level).
    std::shared_ptr<TWMap> addMap(TWMapsDoc &document, const QString &root,
                                  const QStringList &children, bool sized = false)
    {
        // Each name becomes a child of the root: the selection is reset to the root's label before
        // every `publicCreateChildrenOfType`, so no child is made under an earlier one.
        auto map = TWMap::create(&document);
        // The layout a document window gives its maps, for labels sized to
        // their text: a template's map is shown as it is stored.
        if (sized)
            map->setLayoutServices(std::make_shared<TWMapLayout>());
        document.addMap(map, true);
        map->root()->enclosedTextArea()->setString(root);
        for (const QString &name : children) {
            map->removeAllSelectedGraphics();
            map->insertObjectInSelectedGraphicsAtIndex(map->root()->enclosedTextArea(), 0);
            map->publicCreateChildrenOfType(-1, name, false);
        }
        // Nothing is left selected in the map that is arranged and stored.
        map->removeAllSelectedGraphics();
        tidy(*map);
        return map;
    }

    // Themes first, each from its own document detached at its end, then all templates in one
    // document.
    void regenerate()
    {
        TWStyleManager &styles = TWStyleManager::sharedStyleManager();
        const QString themes = ResourcesFolder + "/themes";
        QDir().mkpath(themes);
        for (const ThemeRecipe &recipe : themeRecipes()) {
            auto document = TWMapsDoc::create();
            // The root shows the theme's own name, over three children.
            auto map = addMap(*document, recipe.name, {"Idea", "Plan", "Next"});
            // Deeper levels along the first children.
            auto branch = map->root()->children().first();
            // From level 2 up, one Detail branch per level under the previous one: for Classic's
            // three levels the loop runs once, under Idea; for two levels it does not run.
            for (int level = 2; level < recipe.levels.size(); ++level) {
                map->removeAllSelectedGraphics();
                map->insertObjectInSelectedGraphicsAtIndex(branch->enclosedTextArea(), 0);
                branch = map->publicCreateChildrenOfType(-1, "Detail", false).first();
            }
            map->removeAllSelectedGraphics();
            map->setMapStyle(styles.mapStyleWithIdentifier(recipe.mapStyle));
            // Breadth first, one depth at a time: for Paper Notes the root gets levels[0] and
            // Idea, Plan and Next get levels[1].
            QList<std::shared_ptr<TWMapBranch>> level{map->root()};
            for (int depth = 0; !level.isEmpty(); ++depth) {
                const auto style = styles.graphicStyleWithIdentifier(
                    recipe.levels[std::min<int>(depth, recipe.levels.size() - 1)]);
                QList<std::shared_ptr<TWMapBranch>> next;
                for (const auto &b : level) {
                    b->mainGraphic()->setStyle(style);
                    next += b->children();
                }
                level = next;
            }
            // Arranged again once the styles are set, so the sizes and places saved in the theme
            // are those of the styled labels.
            tidy(*map);
            // The theme takes the map's current settings; its name and identifier are then set
            // from the recipe, and the identifier also names its file.
            auto theme = map->newThemeFromCurrentSettings();
            theme->name = recipe.name;
            theme->identifier = recipe.identifier;
            // On a failed write the assertion returns from `regenerate`, so no later theme or
            // template is written.
            ASSERT_TRUE(theme->writeToFile(themes + "/" + recipe.identifier + ".TWTheme"));
            document->detach();
        }
        const QString templates = ResourcesFolder + "/templates";
        QDir().mkpath(templates);
        auto document = TWMapsDoc::create();
        for (const TemplateRecipe &recipe : templateRecipes())
            addMap(*document, recipe.root, recipe.children, true)->setName(recipe.mapName);
        // The single template file is named Basic, the one group the load test expects.
        ASSERT_EQ(TWFileIO::saveDocument(*document, templates + "/Basic.twtemplate"),
                  TWFileIO::SaveSucceeded);
        document->detach();
    }
};

TEST_F(Shipped, ThemesAndTemplatesLoadFromTheResources)
{
    // Only exactly 1 regenerates; when the variable is unset or not a number its value reads as 0
    // and the test only loads.
    if (qEnvironmentVariableIntValue("THINKWEB_REGENERATE_SHIPPED") == 1)
        regenerate();

    TWThemeManager themes(QString(), dir.filePath("custom"));
    QStringList names;
    // Each theme needs a preview image, at least one level style and a map style.
    for (const auto &theme : themes.orderedThemes()) {
        names << theme->name;
        EXPECT_FALSE(theme->previewImage().isNull()) << theme->name.toStdString();
        EXPECT_FALSE(theme->branchLevelStyleIDs.isEmpty());
        EXPECT_TRUE(theme->mapStyle);
    }
    // The manager's order, which differs from the recipes' order.
    EXPECT_EQ(names, (QStringList{"Classic", "Night", "Paper Notes"}));

    TWTemplateController templates(QString(), dir.filePath("customTemplates"));
    const auto groups = templates.allTemplateGroups();
    // One group only: the Basic template file.
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0]->name, "Basic");
    QStringList templateNames;
    for (const auto &entry : groups[0]->templates)
        templateNames << entry->name;
    EXPECT_EQ(templateNames, (QStringList{"Blank", "Project Plan", "Meeting", "Weekly Plan"}));
}

// A shipped template's map is shown as stored, with no theme to size its
// labels again: every label is as large as its text, unwrapped, and a
// shaped branch holds its label.
TEST_F(Shipped, EveryTemplatesLabelsHoldTheirWholeText)
{
    TWTemplateController templates(QString(), dir.filePath("customTemplates"));
    const auto groups = templates.allTemplateGroups();
    ASSERT_FALSE(groups.isEmpty());
    auto document = TWMapsDoc::create();
    // Each entry makes its map in one shared document, detached at the end.
    for (const auto &entry : groups[0]->templates) {
        SCOPED_TRACE(entry->name.toStdString());
        auto map = entry->makeMapInDocument(*document).map;
        ASSERT_TRUE(map);
        // Breadth first: a branch's children are queued before it is checked, so the whole tree is
        // visited.
        QList<std::shared_ptr<TWMapBranch>> pending{map->root()};
        while (!pending.isEmpty()) {
            const auto branch = pending.takeFirst();
            pending += branch->children();
            const TWTextArea &text = *branch->enclosedTextArea();
            SCOPED_TRACE(text.text().string().toStdString());
            const Rect bounds = text.bounds();
            // The size the label needs on one line; the half-point margin allows for rounding in
            // the stored bounds.
            const Size line = text.requiredSizeForWidth(TWMapBranch::UnlimitedTextWidth);
            EXPECT_LE(line.width, bounds.width() + 0.5f);
            EXPECT_LE(line.height, bounds.height() + 0.5f);
            // Only the root's shape is checked to contain its label.
            if (branch == map->root())
                EXPECT_TRUE(branch->mainGraphic()->bounds().contains(bounds));
        }
    }
    document->detach();
}

// Every level of every shipped theme writes its labels in a colour that
// stands out from the map's background (where a line branch puts them) and
// from its own fill: black on the default, and the style's colour when it
// applies its font.
TEST_F(Shipped, EveryThemesLabelsStandOutFromWhatIsBehindThem)
{
    // The weighted sum 0.299, 0.587 and 0.114 of red, green and blue; the 0.45 margin below is on
    // the same scale as the components.
    const auto luminance = [](const Color &c) {
        return 0.299 * c.redComponent() + 0.587 * c.greenComponent() + 0.114 * c.blueComponent();
    };
    // Falls back when the value holds no colour, as when a style sets none.
    const auto colour = [](const QVariant &v, const Color &fallback) {
        return v.canConvert<Color>() ? v.value<Color>() : fallback;
    };
    TWThemeManager themes(QString(), dir.filePath("custom"));
    for (const auto &theme : themes.orderedThemes()) {
        SCOPED_TRACE(theme->name.toStdString());
        ASSERT_TRUE(theme->mapStyle);
        // The canvas is white unless the map style applies its background, and then its colour, or
        // white again if it has none.
        const bool painted = theme->mapStyle->value(TWStyle::MapGroup, "applyBackground").toBool();
        const Color background =
            painted ? colour(theme->mapStyle->value(TWStyle::MapGroup, "backgroundColor"),
                             Color::whiteColor())
                    : Color::whiteColor();
        // Every level the theme defines, root first.
        for (int level = 0; level < theme->branchLevelStyleIDs.size(); ++level) {
            const auto style = TWTheme::mainGraphicStyleForBranchLevel(level, *theme);
            ASSERT_TRUE(style) << level;
            SCOPED_TRACE(style->name().toStdString());
            // Black unless the style applies its font; then the foreground colour of its string
            // attributes, black again if that has none.
            Color text = Color::blackColor();
            if (style->value(TWStyle::GraphicGroup, "applyFont").toBool())
                text = colour(style->value(TWStyle::GraphicGroup, "stringAttributes")
                                  .value<OrderedDictionary>()
                                  .value(NSForegroundColorAttributeName),
                              text);
            // Checked for every level, not only lines, as any label may show on the background.
            EXPECT_GT(std::abs(luminance(text) - luminance(background)), 0.45) << "background";
            // Branch type 1 is taken here as the line branch; a line's label is not drawn on a
            // fill, so its fill is skipped.
            const bool line = style->value(TWStyle::BranchGroup, "applyBranchType").toBool() &&
                              style->value(TWStyle::BranchGroup, "branchType").toInt() == 1;
            // Only a fill the style both applies and draws is compared.
            if (!line && style->value(TWStyle::GraphicGroup, "applyFill").toBool() &&
                style->value(TWStyle::GraphicGroup, "drawsFill").toBool())
                EXPECT_GT(std::abs(luminance(text) -
                                   luminance(colour(
                                       style->value(TWStyle::GraphicGroup, "fillColor"), text))),
                          0.45)
                    << "fill";
        }
    }
}

} // namespace

namespace {

// THINKWEB_SCREENSHOT_DIR=<folder> (under xvfb-run with the xcb platform)
// writes the chooser's two pages and the theme selector as a user sees them.
TEST_F(Shipped, ScreenshotsOfTheChooserAndTheThemeSelector)
{
    const QString folder = qEnvironmentVariable("THINKWEB_SCREENSHOT_DIR");
    // Skipped unless a folder is given, so ordinary runs write no images.
    if (folder.isEmpty())
        GTEST_SKIP() << "THINKWEB_SCREENSHOT_DIR not set";
    TWTemplateController templates(QString(), dir.filePath("customTemplates"));
    TWThemeManager themes(QString(), dir.filePath("custom"));
    // The chooser reads templates and themes from the same two controllers.
    TWTemplateSelectorPanelController chooser(&templates, &themes);
    QDialog *panel = chooser.templateSelectorPanel();
    // Shows the window in front, lets events run and waits 300 ms before grabbing it, then saves
    // the image under the given name in the folder.
    const auto shoot = [&](QWidget *window, const QString &name) {
        window->show();
        window->raise();
        settle();
        QTest::qWait(300);
        EXPECT_TRUE(window->grab().save(folder + "/" + name));
    };
    // Loaded before the first shot; the same dialog is shot again after switching to its theme
    // page.
    chooser.reloadContent();
    shoot(panel, "chooser-templates.png");
    chooser.showThemeView();
    shoot(panel, "chooser-themes.png");
    panel->hide();

    // The selector is given the loaded themes, the first selected, at a fixed 520 by 420 size.
    TWThemeSelectorPanelController selector;
    QDialog *sheet = selector.themeSelectorPanel();
    selector.themesArrayController()->setThemes(themes.orderedThemes());
    selector.themesArrayController()->selectTheme(0);
    sheet->resize(520, 420);
    shoot(sheet, "theme-selector.png");
    sheet->hide();
}

} // namespace
