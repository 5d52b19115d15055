/*
 * Tests of the graphic and map style palettes, built on the fixture's document, map, graphics a, b
 * and c, selection binding, style library and queued alert answers. Each test wires a graphic
 * controller and a map controller to their own preview views and the fixture's document. It then
 * acts through selection, menu actions, save panels and closed undo groups, and checks the
 * selected styles, the previews, the library files and the map. The helper contentsOf turns a menu
 * into plain string lists so that assertions compare names. Timed updates are either awaited with
 * QTest::qWaitFor or forced through updateSelectedStyle.
 */
#include "StyleEditingTestSupport.h"

#include "palettes/TWGraphicStyleController.h"
#include "palettes/TWGraphicStyleEditor.h"
#include "palettes/TWMapStyleController.h"
#include "palettes/TWPaletteMapping.h"
#include "palettes/TWPalettesController.h"
#include "palettes/TWStylePalettes.h"
#include "palettes/TWStyleView.h"
#include "styles/TWDefaultMapStyle.h"

#include <QMenu>
#include <QTest>
#include <functional>

namespace {

using StyleEditingTest::Fixture;

// The style items of a menu: their styles' names in order, and which is checked.
struct MenuContents
{
    QStringList names;
    QStringList checked;
    QStringList tail; // the texts after the style items
};

// Walks the actions in menu order. An action that styleOfAction maps to a style adds that style's
// name, and adds it to checked too if the action is checked. Any other action adds "-" for a
// separator or else its text. So a menu that ends with a separator and an Edit Styles item gives a
// tail of {"-", "Edit Styles"}.
MenuContents contentsOf(const QMenu *menu)
{
    MenuContents contents;
    for (QAction *action : menu->actions()) {
        if (const auto style = TWStyleView::styleOfAction(action)) {
            contents.names << style->name();
            if (action->isChecked())
                contents.checked << style->name();
        } else {
            contents.tail << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
    }
    return contents;
}

// Gives each controller a 150 by 50 preview before it gets the document; the menu test later
// expects the style icons to come in that same size.
class StylePalettes : public Fixture
{
protected:
    StylePalettes()
    {
        preview.resize(150, 50);
        graphicController.setPreview(&preview);
        graphicController.setDocument(link);
        // The selection's style, pending since the document was set, is
        // taken now: on a busy machine it would come in the middle of a test.
        graphicController.update();
        mapPreview.resize(150, 50);
        mapController.setPreview(&mapPreview);
        mapController.setDocument(link);
    }

    // The previews are declared before the controllers, so the controllers are destroyed first and
    // never outlive the views they were given.
    TWStyleView preview;
    TWStyleView mapPreview;
    TWGraphicStyleController graphicController;
    TWMapStyleController mapController;
};

// Each case selects graphics, then checks that the controller waits 100 ms before taking the
// binding's current style. With a on Bold and b on Plain, selecting both checks Bold in the menu.
// An unstyled graphic yields a new style with nothing checked.
TEST_F(StylePalettes, GraphicPaletteShowsTheSelectionsStyleAfterTheDelayAndMarksItInTheMenu)
{
    a->mainGraphic()->setStyleID(bold->identifier());
    b->mainGraphic()->setStyleID(plain->identifier());
    const struct
    {
        const char *name;
        std::vector<std::shared_ptr<TWGraphic>> selection;
        QStringList checked;
        bool isNew;
    } cases[] = {
        {"one styled graphic", {b->mainGraphic()}, {"Plain"}, false},
        {"differing styles", {a->mainGraphic(), b->mainGraphic()}, {"Bold"}, false},
        {"no style at all", {c->mainGraphic()}, {}, true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        select(k.selection);
        const std::shared_ptr<TWStyle> before = graphicController.selectedStyle();
        ASSERT_TRUE(graphicController.updatePending());
        EXPECT_EQ(graphicController.updateInterval(), 100);
        // The preview can differ from the binding only when the new selection changes the style;
        // when the style is the same, it already matches.
        if (before != binding.currentStyle())
            EXPECT_NE(preview.style(), binding.currentStyle()) << "shown before the delay";
        // The delay's end, however long a busy machine takes to reach it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !graphicController.updatePending(); }, 30000));
        EXPECT_EQ(graphicController.selectedStyle(), binding.currentStyle());
        EXPECT_EQ(preview.style(), binding.currentStyle());
        EXPECT_EQ(binding.currentStyleIsNew(), k.isNew);
        EXPECT_EQ(contentsOf(graphicController.styleMenu()).checked, k.checked);
        // The preview drops down the controller's own menu object, not a menu of its own.
        EXPECT_EQ(preview.styleMenu(), graphicController.styleMenu());
    }
}

TEST_F(StylePalettes, TheStyleMenuListsPicturesByNameThenEditStylesAndFollowsTheLibrary)
{
    saved(graphicStyle("apple", Color::blackColor(), 1));
    graphicController.setSelectedStyle(plain);
    const MenuContents menu = contentsOf(graphicController.styleMenu());
    // Ignoring case: "apple" comes before "Bold".
    EXPECT_EQ(menu.names, withShipped({"apple", "Bold", "Plain"}));
    EXPECT_EQ(menu.names.first(), "apple");
    EXPECT_EQ(menu.checked, QStringList({"Plain"}));
    EXPECT_EQ(menu.tail, QStringList({"-", "Edit Styles"}));
    for (QAction *action : graphicController.styleMenu()->actions()) {
        if (!TWStyleView::styleOfAction(action))
            continue;
        // Style items carry a picture and no text. On failure, the tooltip shows which item broke
        // the rule.
        EXPECT_TRUE(action->text().isEmpty());
        EXPECT_TRUE(action->icon().availableSizes().contains(QSize(150, 50)))
            << action->toolTip().toStdString();
    }

    // A new library style shows at once, in the menu of its kind only.
    saved(graphicStyle("Zest", Color::blackColor(), 1));
    EXPECT_EQ(contentsOf(graphicController.styleMenu()).names,
              withShipped({"apple", "Bold", "Plain", "Zest"}));
    // The map names are read before Evening is saved, so the expected list adds Evening once,
    // sorted without regard to case as the menu is.
    const QStringList mapNames = libraryNames(library().mapStyles());
    auto mapStyle = TWStyle::create(TWStyle::MapStyle);
    mapStyle->setName("Evening");
    saved(mapStyle);
    QStringList expected = mapNames + QStringList{"Evening"};
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(contentsOf(mapController.styleMenu()).names, expected);
    // The graphic menu grows by exactly the four graphic styles in play (apple, Bold, Plain,
    // Zest); the map style Evening does not enter it.
    EXPECT_EQ(contentsOf(graphicController.styleMenu()).names.size(),
              shippedGraphicNames.size() + 4);
}

// Menus hold the style menu as their Style submenu: a refresh refills the
// same menu, and one that is open keeps its items until it closes.
TEST_F(StylePalettes, TheStyleMenuStaysTheOneMenuOthersHoldThroughRefreshes)
{
    graphicController.setSelectedStyle(plain);
    QMenu *menu = graphicController.styleMenu();
    QMenu holder;
    QAction *submenu = holder.addMenu(menu);
    graphicController.setSelectedStyle(bold);
    EXPECT_EQ(graphicController.styleMenu(), menu);
    EXPECT_TRUE(holder.actions().contains(submenu));
    EXPECT_EQ(contentsOf(menu).checked, QStringList({"Bold"}));
    EXPECT_EQ(preview.styleMenu(), menu);

    // While the menu is open, choosing Plain must leave Bold checked, because the items under the
    // pointer stay as they are.
    menu->popup(QPoint(0, 0));
    ASSERT_TRUE(menu->isVisible());
    graphicController.setSelectedStyle(plain);
    EXPECT_EQ(contentsOf(menu).checked, QStringList({"Bold"})) << "changed under the pointer";
    menu->close();
    // Processing posted events, deferred deletions included, lets the refill that waited for the
    // close run before the menu is read again.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(contentsOf(menu).checked, QStringList({"Plain"}));
    EXPECT_EQ(contentsOf(menu).names, withShipped({"Bold", "Plain"}));
}

// Left and right clicks, and the Space and Return keys, open the menu only when the preview has
// one. With no menu set, nothing opens.
TEST_F(StylePalettes, AClickOnThePreviewDropsItsMenuDown)
{
    graphicController.setSelectedStyle(bold);
    const struct
    {
        Qt::MouseButton button;
        bool withMenu;
        Qt::Key key = Qt::Key_unknown; // pressed by the keyboard instead
    } cases[] = {{Qt::LeftButton, true},
                 {Qt::RightButton, true},
                 {Qt::LeftButton, false},
                 {Qt::NoButton, true, Qt::Key_Space},
                 {Qt::NoButton, true, Qt::Key_Return},
                 {Qt::NoButton, false, Qt::Key_Space}};
    for (const auto &k : cases) {
        preview.setStyleMenu(k.withMenu ? graphicController.styleMenu() : nullptr);
        if (k.key != Qt::Key_unknown)
            QTest::keyClick(&preview, k.key);
        else
            QTest::mouseClick(&preview, k.button, {}, QPoint(20, 20));
        // For the key cases the message prints NoButton; the case order tells them apart.
        EXPECT_EQ(graphicController.styleMenu()->isVisible(), k.withMenu) << k.button;
        // Closed after each case, so the next one starts from a hidden menu.
        graphicController.styleMenu()->close();
    }
    // The accent colour depends only on the style kind.
    EXPECT_EQ(TWStyleView::accentColor(TWStyle::GraphicStyle),
              QColor::fromRgbF(0.82f, 0.63f, 0.06f));
    EXPECT_EQ(TWStyleView::accentColor(TWStyle::MapStyle), QColor(Qt::black));
}

// Set as default is the first item of the selected style's submenu. It is checked when the map's
// default is already the chosen style. Triggering it then clears the default to nullopt; otherwise
// the default becomes the chosen style. For example, with Plain as the default and Bold chosen,
// the default becomes Bold.
TEST_F(StylePalettes, SetAsDefaultFromTheMenuTogglesTheMapsDefaultGraphicStyle)
{
    const struct
    {
        std::shared_ptr<TWStyle> before;
        std::shared_ptr<TWStyle> chosen;
        std::optional<QString> after;
    } cases[] = {
        {nullptr, bold, bold->identifier()},
        {bold, bold, std::nullopt},
        {plain, bold, bold->identifier()},
    };
    for (const auto &k : cases) {
        map->setDefaultGraphicStyle(k.before);
        graphicController.setSelectedStyle(k.chosen);
        // Each pass gets a freshly built submenu, which the test owns and deletes at the end of
        // the pass.
        std::unique_ptr<QMenu> menu(graphicController.selectedStyleSubMenu());
        QAction *setDefault = menu->actions().value(0);
        ASSERT_TRUE(setDefault);
        EXPECT_EQ(setDefault->isChecked(), k.before == k.chosen);
        setDefault->trigger();
        EXPECT_EQ(map->defaultGraphicStyleID(), k.after);
    }
}

// For a non-custom style only Set as default and Save As... are enabled. A custom style also
// enables Revert, Save and Delete. Separators are not counted.
TEST_F(StylePalettes, TheSelectedStyleMenuOffersRevertSaveAndDeleteOnlyForCustomStyles)
{
    for (bool custom : {true, false}) {
        auto style = graphicStyle("S", Color::blackColor(), 1);
        style->setCustom(custom);
        graphicController.setSelectedStyle(style);
        std::unique_ptr<QMenu> menu(graphicController.selectedStyleSubMenu());
        QStringList enabled;
        for (QAction *action : menu->actions())
            if (!action->isSeparator() && action->isEnabled())
                enabled << action->text();
        EXPECT_EQ(enabled,
                  custom ? QStringList({"Set as default", "Revert", "Save", "Save As...", "Delete"})
                         : QStringList({"Set as default", "Save As..."}))
            << custom;
    }
}

// a and b differ in both fill and stroke, so the binding reports -1 (mixed) for each setting.
TEST_F(StylePalettes, SaveAsOfAMixedSelectionStoresNoMixedValue)
{
    a->mainGraphic()->setDrawsFill(true);
    b->mainGraphic()->setDrawsFill(false);
    a->mainGraphic()->setDrawsStroke(false);
    b->mainGraphic()->setDrawsStroke(true);
    select({a->mainGraphic(), b->mainGraphic()});
    ASSERT_EQ(binding.drawsFill(), -1);
    ASSERT_EQ(binding.drawsStroke(), -1);
    const qsizetype before = library().graphicStyles().size();

    // A name of only blanks is refused, and no style is added to the library.
    EXPECT_FALSE(graphicController.savePanelSave("  "));
    EXPECT_EQ(library().graphicStyles().size(), before);

    ASSERT_TRUE(graphicController.savePanelSave("Mixed"));
    const std::shared_ptr<TWStyle> style = graphicController.selectedStyle();
    ASSERT_TRUE(style);
    EXPECT_EQ(style->name(), "Mixed");
    EXPECT_EQ(library().graphicStyleWithIdentifier(style->identifier()), style);
    // Read back from its file: no key holds the mixed marker.
    const auto stored = TWStyle::createWithContentsOfFile(userFile(*style));
    ASSERT_TRUE(stored);
    // Every key in the graphic and branch groups is scanned for a number equal to -1.
    for (const QString &group : {TWStyle::GraphicGroup, TWStyle::BranchGroup}) {
        const OrderedDictionary values = stored->group(group);
        for (const QString &key : values.keys()) {
            bool number = false;
            const int value = values.value(key).toInt(&number);
            EXPECT_FALSE(number && value == -1) << group.toStdString() << "." << key.toStdString();
        }
    }
    // The two mixed settings are left out of the file rather than stored.
    for (const char *key : {"drawsFill", "drawsStroke"})
        EXPECT_FALSE(stored->value(TWStyle::GraphicGroup, key).isValid()) << key;
    // Both source graphics take the new style's identifier.
    for (const auto &graphic : {a->mainGraphic(), b->mainGraphic()})
        EXPECT_EQ(graphic->styleID(), style->identifier());
    EXPECT_EQ(binding.currentStyle(), style);
}

// Save As gives the new style to what it was made from, a label selected
// as after typing it included: the menu then offers the style's own items,
// and an update of the style reaches the branch.
TEST_F(StylePalettes, SaveAsGivesTheNewStyleToTheSelectedGraphics)
{
    // In the label case the enclosed text area is selected, yet the style still lands on the main
    // graphic.
    const std::pair<const char *, std::shared_ptr<TWGraphic>> selections[] = {
        {"the shape", a->mainGraphic()}, {"the label", a->enclosedTextArea()}};
    for (const auto &[what, selected] : selections) {
        SCOPED_TRACE(what);
        // Reset each pass, so the previous pass's style identifier and fill do not carry over.
        a->mainGraphic()->setStyleID(std::nullopt);
        a->mainGraphic()->setDrawsFill(true);
        select({selected});
        ASSERT_TRUE(graphicController.savePanelSave(QStringLiteral("Saved from ") + what));
        const std::shared_ptr<TWStyle> style = graphicController.selectedStyle();
        ASSERT_TRUE(style);
        EXPECT_EQ(a->mainGraphic()->styleID(), style->identifier());
        EXPECT_EQ(binding.currentStyle(), style);
        EXPECT_FALSE(binding.currentStyleIsNew());
        std::unique_ptr<QMenu> menu(graphicController.selectedStyleSubMenu());
        QStringList enabled;
        for (QAction *action : menu->actions())
            if (action->isEnabled() && !action->isSeparator())
                enabled << action->text();
        EXPECT_TRUE(enabled.contains(QStringLiteral("Revert"))) << enabled.join(u',').toStdString();
        // Turning off drawsFill in the saved style and pushing that update through the map turns
        // off fill on a, which shows that the graphic is bound to the style.
        style->setValue(TWStyle::GraphicGroup, "drawsFill", false);
        map->updateStyleForGraphicsWithStyleID(style->identifier());
        EXPECT_FALSE(a->mainGraphic()->drawsFill());
    }
}

TEST_F(StylePalettes, SavingCopiesTheShownSettingsIntoCustomStylesOnly)
{
    a->mainGraphic()->setStyleID(bold->identifier());
    a->mainGraphic()->setDrawsFill(false);
    b->mainGraphic()->setDrawsFill(true);
    // Bold stores true while a draws no fill. Saving with a alone therefore writes false, while a
    // and b together are mixed and leave true in place.
    bold->setValue(TWStyle::GraphicGroup, "drawsFill", true);
    const struct
    {
        bool custom;
        std::vector<std::shared_ptr<TWGraphic>> selection;
        bool drawsFill; // in the saved file afterwards
    } cases[] = {
        {false, {a->mainGraphic()}, true},                  // standard styles are never saved
        {true, {a->mainGraphic(), b->mainGraphic()}, true}, // mixed: kept as it was
        {true, {a->mainGraphic()}, false},
    };
    for (const auto &k : cases) {
        select(k.selection);
        bold->setCustom(k.custom);
        graphicController.setSelectedStyle(bold);
        graphicController.saveSelectedStyle();
        // The user file of bold is read back after each save.
        const auto stored = TWStyle::createWithContentsOfFile(userFile(*bold));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->value(TWStyle::GraphicGroup, "drawsFill").toBool(), k.drawsFill)
            << k.custom << k.selection.size();
    }
}

// Queued answers drive the two alerts. An answer of 1 to the first alert stops there: one alert,
// no change. An answer of 0 asks again and copies a's stroke 7 into Bold. A second 0 also restyles
// c, which shares Bold, from 3 to 7.
TEST_F(StylePalettes, UpdatingTheStyleAsksTwiceAndRestylesTheMapsGraphicsOnYes)
{
    a->mainGraphic()->setStyleID(bold->identifier());
    c->mainGraphic()->setStyleID(bold->identifier());
    const struct
    {
        int first, second;
        bool styleChanged, othersRestyled;
    } cases[] = {{1, 0, false, false}, {0, 1, true, false}, {0, 0, true, true}};
    for (const auto &k : cases) {
        // Strokes and Bold's value are reset each pass, so every case starts from a at 7, c at 3
        // and Bold at 3.
        c->mainGraphic()->setStrokeStyle(3);
        a->mainGraphic()->setStrokeStyle(7);
        bold->setValue(TWStyle::GraphicGroup, "strokeStyle", 3);
        select({a->mainGraphic()});
        alerts.clear();
        alerts.queueAlertResponse(k.first);
        alerts.queueAlertResponse(k.second);
        graphicController.updateSelectedStyle();
        EXPECT_EQ(alerts.alerts().size(), k.first == 0 ? 2 : 1);
        EXPECT_EQ(bold->value(TWStyle::GraphicGroup, "strokeStyle").toInt(),
                  k.styleChanged ? 7 : 3);
        if (k.styleChanged) // written at once, whatever the editor is left with
            EXPECT_EQ(TWStyle::createWithContentsOfFile(userFile(*bold))
                          ->value(TWStyle::GraphicGroup, "strokeStyle")
                          .toInt(),
                      7);
        EXPECT_EQ(c->mainGraphic()->strokeStyle(), k.othersRestyled ? 7 : 3);
        // The shared editor is cancelled so that whatever it holds does not carry into the next
        // case.
        TWGraphicStyleEditor::sharedGraphicStyleEditor().cancel();
    }
}

// --- the map style palette ---

TEST_F(StylePalettes, MapPaletteFollowsSettingsAfterTwoSecondsAndAMapSwitchAtOnce)
{
    // Setting the opacity, settling and forcing an update gives a known starting style that reads
    // 1.0.
    map->setBackgroundImageOpacity(1.0f);
    settle();
    mapController.updateSelectedStyle();
    const auto opacity = [this] {
        return mapController.selectedStyle()
            ->value(TWStyle::MapGroup, "backgroundImageOpacity")
            .toFloat();
    };
    EXPECT_TRUE(mapController.selectedStyleIsNew());
    EXPECT_FLOAT_EQ(opacity(), 1.0f);

    // A drag: each step restarts the wait.
    for (float step : {0.8f, 0.6f, 0.4f}) {
        // Each step closes an undo group, which restarts the 2000 ms wait while the style still
        // reads 1.0. After the drag, a forced update takes the last value, 0.4.
        map->setBackgroundImageOpacity(step);
        undo->closeEventGroup();
        EXPECT_TRUE(mapController.updatePending());
        EXPECT_EQ(mapController.updateInterval(), 2000);
        EXPECT_FLOAT_EQ(opacity(), 1.0f);
    }
    // Nothing else happened: no new wait.
    mapController.updateSelectedStyle();
    undo->closeEventGroup();
    EXPECT_FALSE(mapController.updatePending());
    EXPECT_FLOAT_EQ(opacity(), 0.4f);

    // The second map has opacity 0.25. Switching to it drops the wait pending for the first map
    // and shows the second map's settings at once.
    auto second = TWMap::create(document.get());
    second->setBackgroundImageOpacity(0.25f);
    document->addMap(second, false);
    map->setBackgroundImageOpacity(0.3f);
    undo->closeEventGroup();
    ASSERT_TRUE(mapController.updatePending());
    document->setCurrentMapNumber(1);
    EXPECT_FALSE(mapController.updatePending());
    EXPECT_FLOAT_EQ(opacity(), 0.25f);
    EXPECT_EQ(mapPreview.style(), mapController.selectedStyle());
}

TEST_F(StylePalettes, SavingAFreshMapStyleNamesItInTheMapAndMakesItKnown)
{
    ASSERT_FALSE(map->mapStyleID());
    EXPECT_TRUE(mapController.selectedStyleIsNew());
    // An empty name is refused, and the map keeps its unsaved style.
    EXPECT_FALSE(mapController.savePanelSave(""));
    EXPECT_TRUE(mapController.selectedStyleIsNew());

    map->setRainbowAngle(1.25f);
    ASSERT_TRUE(mapController.savePanelSave("Sunny"));
    ASSERT_TRUE(map->mapStyleID());
    const std::shared_ptr<TWStyle> style = library().mapStyleWithIdentifier(*map->mapStyleID());
    ASSERT_TRUE(style);
    EXPECT_EQ(style->name(), "Sunny");
    EXPECT_FLOAT_EQ(style->value(TWStyle::MapGroup, "rainbowAngle").toFloat(), 1.25f);
    EXPECT_EQ(mapController.selectedStyle(), style);
    EXPECT_FALSE(mapController.selectedStyleIsNew());
    EXPECT_EQ(contentsOf(mapController.styleMenu()).checked, QStringList({"Sunny"}));

    // The default map style's identifier becomes the one just saved.
    mapController.setSelectedStyleAsDefault();
    EXPECT_EQ(TWDefaultMapStyle::identifier(), style->identifier());

    // Deleting it leaves the map a fresh style of its settings.
    mapController.deleteSelectedStyle();
    EXPECT_FALSE(library().mapStyleWithIdentifier(style->identifier()));
    EXPECT_TRUE(mapController.selectedStyleIsNew());
}

// The saved style sets applyOutlineNumbering to true and applyBackground to false, so saving can
// be checked to keep both flags.
TEST_F(StylePalettes, ChoosingAMapStyleAppliesItAndSavingKeepsItsApplyFlags)
{
    auto night = TWStyle::create(TWStyle::MapStyle);
    night->setName("Midnight");
    night->setValue(TWStyle::MapGroup, "rainbowAngle", 2.0f);
    night->setValue(TWStyle::MapGroup, "applyOutlineNumbering", true);
    night->setValue(TWStyle::MapGroup, "applyBackground", false);
    saved(night);
    // Chosen from the menu: applied once the menu is done, which rebuilds it.
    QAction *item = nullptr;
    for (QAction *action : mapController.styleMenu()->actions())
        if (TWStyleView::styleOfAction(action) == night)
            item = action;
    ASSERT_TRUE(item);
    item->trigger();
    // Triggering the item alone does not apply the style; the map gets it only after events are
    // processed.
    EXPECT_FALSE(map->mapStyleID());
    QCoreApplication::processEvents();
    EXPECT_EQ(map->mapStyleID(), night->identifier());
    EXPECT_FLOAT_EQ(map->rainbowAngle(), 2.0f);
    EXPECT_EQ(mapController.selectedStyle(), night);

    // Saving copies the map's new angle 0.5 into the style and leaves its flags alone.
    // applyColoring, never set in this test, reads true.
    map->setRainbowAngle(0.5f);
    mapController.saveSelectedStyle();
    EXPECT_FLOAT_EQ(night->value(TWStyle::MapGroup, "rainbowAngle").toFloat(), 0.5f);
    EXPECT_TRUE(night->flag(TWStyle::MapGroup, "applyOutlineNumbering"));
    EXPECT_FALSE(night->flag(TWStyle::MapGroup, "applyBackground"));
    EXPECT_TRUE(night->flag(TWStyle::MapGroup, "applyColoring"));
}

TEST_F(StylePalettes, AClosingDocumentLeavesThePalettesWithoutOne)
{
    // The notification carries the fixture's document identity. Both controllers drop their
    // document, and a later save returns false.
    NotificationCenter::defaultCenter().post(
        TWGraphicBindingController::DocumentWillCloseNotification, &documentIdentity);
    EXPECT_TRUE(graphicController.document().isNull());
    EXPECT_TRUE(mapController.document().isNull());
    // Nothing to act on, nothing done.
    EXPECT_FALSE(mapController.savePanelSave("Late"));
    EXPECT_FALSE(graphicController.savePanelSave("Late"));
}

// The registry builds its own palettes. For each palette id, the palette widget contains the
// preview, is at least as tall as it, and the preview drops down that controller's menu.
TEST_F(StylePalettes, TheRegistryFillsBothStylePalettesWithAPreviewAndItsMenu)
{
    TWPalettesController registry;
    TWStylePalettes *palettes = registry.stylePalettes();
    ASSERT_TRUE(palettes);
    const struct
    {
        QString id;
        TWStyleView *preview;
        QMenu *menu;
    } cases[] = {
        {TWPaletteIDs::GeneralStyle, palettes->graphicPreview(),
         palettes->graphicController()->styleMenu()},
        {TWPaletteIDs::MapStyle, palettes->mapPreview(), palettes->mapController()->styleMenu()},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.id.toStdString());
        ASSERT_TRUE(k.preview);
        QWidget *palette = registry.paletteView(k.id);
        ASSERT_TRUE(palette);
        EXPECT_TRUE(palette->isAncestorOf(k.preview));
        EXPECT_GE(palette->height(), k.preview->height());
        ASSERT_TRUE(k.menu);
        EXPECT_EQ(k.preview->styleMenu(), k.menu);
    }
    // The map menu lists the library even before a document comes.
    EXPECT_EQ(contentsOf(palettes->mapController()->styleMenu()).names,
              libraryNames(library().mapStyles()));
    // Passing a null document clears the graphic controller's document.
    registry.setDocument(nullptr);
    EXPECT_TRUE(palettes->graphicController()->document().isNull());
}

TEST_F(StylePalettes, AStylesMenuPictureIsTheStylesPreviewAfterEveryChangeToIt)
{
    // The menu keeps the pictures it drew: what one shows must still be
    // what the style looks like now.
    const QSize size(150, 50);
    const auto style = graphicStyle("Kept", Color::whiteColor(), 1);
    const struct
    {
        const char *name;
        std::function<void()> change;
        QSize size;
        bool looksDifferent;
    } cases[] = {
        {"unchanged", [] {}, size, false},
        {"fill changed in place",
         [&] {
             style->setValue(TWStyle::GraphicGroup, "fillColor",
                             QVariant::fromValue(Color::colorWithCalibratedRed(0, 0, 1)));
         },
         size, true},
        {"stroke width changed in place",
         [&] { style->setValue(TWStyle::GraphicGroup, "strokeWidth", 6.0f); }, size, true},
        {"renamed", [&] { style->setName("Renamed at last"); }, size, true},
        {"another size", [] {}, QSize(120, 40), false},
        {"back to the first size", [] {}, size, false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.name);
        // before and shown both come from previewOf at the same size, while drawn is rendered anew
        // by the style. shown must equal drawn, and before differs from shown only after a visible
        // change.
        const QImage before = TWStyleView::previewOf(style, k.size);
        k.change();
        const QImage shown = TWStyleView::previewOf(style, k.size);
        const QImage drawn = style->previewOfSize(Size(float(k.size.width()), float(k.size.height())));
        ASSERT_EQ(shown.size(), drawn.size());
        EXPECT_TRUE(shown == drawn) << "a picture of the style as it was";
        EXPECT_EQ(before != shown, k.looksDifferent);
    }
    // Another style object under the same identifier draws its own picture.
    const auto twin = style->copy();
    twin->setValue(TWStyle::GraphicGroup, "strokeWidth", 1.0f);
    EXPECT_TRUE(TWStyleView::previewOf(twin, size) == twin->previewOfSize(Size(150, 50)));
    EXPECT_FALSE(TWStyleView::previewOf(twin, size) == TWStyleView::previewOf(style, size));
    // A nameless style is named as it is drawn, picture or not.
    const auto nameless = graphicStyle("", Color::whiteColor(), 1);
    // previewOf names a nameless style "Untitled" as a side effect.
    TWStyleView::previewOf(nameless, size);
    EXPECT_EQ(nameless->name(), "Untitled");
}

} // namespace
