// What the docked palettes show after the user switches maps, restyles a map
// and takes steps back and forth: always the settings of the current map and
// of the selection as they are, never those of the map left or of the step
// undone.

#include "DocumentTestSupport.h"
#include "application/TWDDocument.h"
#include "graphics/TWImage.h"
#include "graphics/TWLinkLine.h"
#include "graphics/TWRectangle.h"
#include "interface/TWRainbowAngleControl.h"
#include "support/Image.h"
#include "palettes/TWDockedPalettesController.h"
#include "palettes/TWGraphicBindingController.h"
#include "palettes/TWMapStyleController.h"
#include "palettes/TWPaletteGroup.h"
#include "palettes/TWPaletteMapping.h"
#include "palettes/TWStylePalettes.h"
#include "palettes/TWStyleView.h"
#include "palettes/TWThemePanels.h"
#include "styles/TWStyleManager.h"
#include "styles/TWTheme.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QTest>

namespace {

using namespace TWPaletteIDs;

// A control of a palette by its title: a check box's own, or the label of
// its row.
QWidget *control(QWidget *palette, const QString &title)
{
    // Check boxes are searched by their own text first, then form rows by their label text. A
    // check box wins when both share a title, and null means no match.
    for (QCheckBox *box : palette->findChildren<QCheckBox *>())
        if (box->text() == title)
            return box;
    for (QFormLayout *form : palette->findChildren<QFormLayout *>())
        for (int row = 0; row < form->rowCount(); ++row) {
            QLayoutItem *label = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem *field = form->itemAt(row, QFormLayout::FieldRole);
            auto *text = label ? qobject_cast<QLabel *>(label->widget()) : nullptr;
            if (text && field && text->text() == title)
                return field->widget();
        }
    return nullptr;
}

// What a control shows, as the model's value reads: 1/0 for a check box.
QVariant shown(QWidget *widget)
{
    if (auto *box = qobject_cast<QCheckBox *>(widget))
        return box->checkState() == Qt::PartiallyChecked ? -1 : int(box->isChecked());
    if (auto *popUp = qobject_cast<QComboBox *>(widget))
        return popUp->currentData();
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(widget))
        return spin->value();
    if (auto *slider = qobject_cast<QSlider *>(widget))
        return slider->value();
    return QVariant();
}

class PalettesFollowTheDocument : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        // The document is shown so the docked palettes have views to find. The controllers are
        // cached for the tests.
        document = untitled();
        show(document);
        palettes = document->dockedPalettesController();
        binding = document->graphicBindingController();
        undo = document->undoManager();
    }
    // The selection's settings re-read, as they are after a pause.
    void refreshed()
    {
        settle();
        // Polls until the binding controller has no pending update, within qWaitFor's default
        // five-second limit. Settling on both sides also lets signals queued by that update run.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !binding->updatePending(); }));
        settle();
    }
    QWidget *palette(const QString &id) const { return palettes->paletteView(id); }

    TWDocument *document = nullptr;
    TWDockedPalettesController *palettes = nullptr;
    TWGraphicBindingController *binding = nullptr;
    UndoManager *undo = nullptr;
};

TEST_F(PalettesFollowTheDocument, MapPalettesShowTheCurrentMapAfterEverySwitchRestyleAndStep)
{
    TWMapsDoc &maps = *document->mapsDocument();
    // Adds a second map, so switching tabs has somewhere to go.
    static_cast<TWDDocument *>(document)->addMapUsingTemplate(false);
    ASSERT_EQ(maps.countOfMaps(), 2);
    const auto map = [&](int i) { return maps.objectInMapsAtIndex(i); };
    // Each of the four settings gets a different value on each map, so a palette still showing the
    // map it left fails the check.
    map(0)->setRainbowSaturation(1.0f);
    map(0)->setRainbowAngle(0.25f);
    map(0)->setShowOutlineNumbers(false);
    map(0)->setShowCheckboxes(false);
    map(1)->setRainbowSaturation(0.2f);
    map(1)->setRainbowAngle(2.0f);
    map(1)->setShowOutlineNumbers(true);
    map(1)->setShowCheckboxes(true);
    maps.setCurrentMapNumber(0);
    settle();
    // Cleared after the setup, so the undos in the step list reach only the theme, map style and
    // numbering steps.
    undo->removeAllActions();

    TWMapPalettes *group = palettes->mapPalettes();
    // Takes the first slider found in the coloring palette.
    auto *saturation = palette(MapColoring)->findChild<QSlider *>();
    QWidget *numbers = control(palette(MapOutlineNumbering), QStringLiteral("Show Outline Numbers"));
    QWidget *checkBoxes = control(palette(MapTasks), QStringLiteral("Check Boxes"));
    ASSERT_TRUE(saturation && numbers && checkBoxes);

    // A theme and a map style whose colouring differs from the map's.
    TWThemeManager &themes = TWThemeManager::sharedThemeManager();
    ASSERT_FALSE(themes.orderedThemes().isEmpty());
    TWThemeSelectorPanelController &selector = themes.themeSelectorPanelController();
    // Applies the first ordered theme to the selected maps through the selector panel.
    const auto chooseTheme = [&] {
        selector.themeSelectorPanel();
        selector.themesArrayController()->setThemes(themes.orderedThemes());
        selector.setMaps(document->selectedMaps());
        selector.themesArrayController()->selectTheme(0);
        selector.ok();
    };
    const auto chooseMapStyle = [&] {
        // Picks the first map style that has a map-group rainbowSaturation differing from the
        // current map's, so the change shows up in the saturation count.
        const float now = maps.currentMap()->rainbowSaturation();
        for (const auto &style : TWStyleManager::sharedStyleManager().mapStyles()) {
            const QVariant value = style->group(TWStyle::MapGroup).value("rainbowSaturation");
            if (value.isValid() && !qFuzzyCompare(value.toFloat(), now)) {
                palettes->stylePalettes()->mapController()->setStyleFromMenuItem(style);
                return;
            }
        }
        ADD_FAILURE() << "no map style colours differently";
    };

    struct Step
    {
        const char *what;
        std::function<void()> act;
    };
    const std::vector<Step> steps{
        {"the second map's tab", [&] { maps.setCurrentMapNumber(1); }},
        {"back to the first", [&] { maps.setCurrentMapNumber(0); }},
        {"a theme chosen", chooseTheme},
        {"the theme undone", [&] { undo->undo(); }},
        {"the theme redone", [&] { undo->redo(); }},
        {"the other map again", [&] { maps.setCurrentMapNumber(1); }},
        {"a map style chosen from its palette", chooseMapStyle},
        {"the map style undone", [&] { undo->undo(); }},
        {"the map style redone", [&] { undo->redo(); }},
        {"outline numbers turned off from the menu",
         [&] { maps.currentMap()->setMapValue(false, QStringLiteral("showOutlineNumbers")); }},
        {"that undone", [&] { undo->undo(); }},
    };
    // -1 matches no saturation set here, so the first step always counts as a change.
    float lastSaturation = -1;
    int saturationChanges = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        settle();
        const TWMap &current = *maps.currentMap();
        // The slider shows saturation as a rounded percentage, so 0.2 reads 20.
        EXPECT_EQ(shown(saturation).toInt(), int(std::lround(current.rainbowSaturation() * 100)));
        EXPECT_FLOAT_EQ(group->rainbowControl()->alpha().toFloat(), current.rainbowSaturation());
        EXPECT_FLOAT_EQ(group->rainbowControl()->angle().toFloat(), current.rainbowAngle());
        EXPECT_EQ(shown(numbers).toInt(), int(current.showOutlineNumbers()));
        EXPECT_EQ(shown(checkBoxes).toInt(), int(current.showCheckboxes()));
        // Counts the steps whose saturation differs from the step before.
        saturationChanges += current.rainbowSaturation() != lastSaturation;
        lastSaturation = current.rainbowSaturation();
    }
    // Each switch and restyle showed another saturation.
    EXPECT_GE(saturationChanges, 8);
}

TEST_F(PalettesFollowTheDocument, SelectionPalettesShowWhatEachUndoAndRedoPutsBack)
{
    TWMap &map = *document->mapsDocument()->currentMap();
    map.removeAllSelectedGraphics();
    // Creates a child branch whose first returned branch carries the branch palette case. Its main
    // graphic is also one end of the link line below.
    const TWMap::BranchList made = map.publicCreateChildrenOfType(1, QString("Line"), false);
    ASSERT_FALSE(made.isEmpty());
    const std::shared_ptr<TWMapBranch> branch = made.first();
    // The type numbers passed here are checked only by the casts that follow.
    const std::shared_ptr<TWGraphic> box =
        branch->publicCreateLinkedGraphicOfType(2, Size(60, 40), std::nullopt, QVariant());
    ASSERT_TRUE(std::dynamic_pointer_cast<TWRectangle>(box));
    // A 20 by 20 blue PNG is encoded into memory and loaded as an Image for the attached picture.
    QImage pixels(20, 20, QImage::Format_ARGB32);
    pixels.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    pixels.save(&buffer, "PNG");
    const std::optional<Image> image = Image::initWithData(png);
    ASSERT_TRUE(image);
    const std::shared_ptr<TWGraphic> picture = map.root()->publicCreateLinkedGraphicOfType(
        4, Size(40, 40), std::nullopt, QVariant::fromValue(*image));
    ASSERT_TRUE(std::dynamic_pointer_cast<TWImage>(picture));
    map.publicCreateLinkLineFromGraphic(map.root()->mainGraphic(), branch->mainGraphic(),
                                        Point(0, 0), true);
    // With exactly one link line, index 0 is the line just made.
    ASSERT_EQ(map.countOfLinkLines(), 1);
    const std::shared_ptr<TWGraphic> line = map.objectInLinkLinesAtIndex(0);
    settle();
    // Cleared so the number of undos in each case matches its number of changes.
    undo->removeAllActions();

    struct Shows
    {
        QString paletteID, title;
        std::function<QVariant()> model;
    };
    struct Case
    {
        const char *what;
        std::shared_ptr<TWGraphic> selected;
        // Changes made as the palette's controls make them, each a step.
        std::vector<std::pair<const char *, QVariant>> changes;
        std::vector<Shows> shows;
    };
    // Turns a bool into 1 or 0, the way shown reads a check box.
    const auto flag = [](bool on) { return QVariant(int(on)); };
    const std::vector<Case> cases{
        {"a line branch",
         branch->mainGraphic(),
         {{"branchType", 2}, {"hasBoundary", 1}, {"showCheckBox", 1}},
         {{BranchMain, "Shape", [&] { return QVariant(branch->branchType()); }},
          {BranchMain, "Boundary", [&] { return flag(branch->hasBoundary()); }},
          {BranchMain, "Check Box", [&] { return flag(branch->showCheckBox()); }}}},
        {"a link line",
         line,
         {{"strokeWidth", 6.0}, {"strokeStyle", 3}},
         {{GeneralLine, "Width", [&] { return QVariant(double(line->strokeWidth())); }},
          {GeneralLine, "Style", [&] { return QVariant(line->strokeStyle()); }}}},
        {"an attached picture",
         picture,
         {{"drawsStroke", int(!picture->drawsStroke())}},
         {{GeneralLine, "Line", [&] { return flag(picture->drawsStroke()); }}}},
        {"an attached rectangle",
         box,
         {{"drawsFill", int(!box->drawsFill())},
          {"drawsShadow", int(!box->drawsShadow())},
          {"cornerMode", 2}},
         {{GeneralFill, "Fill", [&] { return flag(box->drawsFill()); }},
          {GeneralShadow, "Shadow", [&] { return flag(box->drawsShadow()); }},
          {GeneralCorner, "Corners", [&] { return QVariant(box->cornerMode()); }}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        map.removeAllSelectedGraphics();
        // Only the case's graphic is selected. refreshed runs before the originals are read, so
        // the palettes already show it.
        map.publicAddGraphicToSelection(c.selected);
        refreshed();
        std::vector<QVariant> original;
        for (const Shows &s : c.shows)
            original.push_back(s.model());
        for (const auto &[key, value] : c.changes) {
            binding->setValueForKey(value, QString::fromLatin1(key));
            refreshed();
        }
        const auto check = [&](const char *when) {
            SCOPED_TRACE(when);
            for (const Shows &s : c.shows) {
                QWidget *widget = control(palette(s.paletteID), s.title);
                ASSERT_NE(widget, nullptr) << s.title.toStdString();
                // Compared as strings so numbers of different types read alike. A spin box's 6.0
                // and a stroke width of 6 both give "6".
                EXPECT_EQ(shown(widget).toString(), s.model().toString()) << s.title.toStdString();
            }
        };
        check("changed");
        // One undo per change, checking the palettes after each step along the way, not just at
        // the end.
        for (size_t i = 0; i < c.changes.size(); ++i) {
            undo->undo();
            refreshed();
            check("after an undo");
        }
        // After all the undos, the model must hold the values it had before the changes.
        for (size_t i = 0; i < c.shows.size(); ++i)
            EXPECT_EQ(c.shows[i].model(), original[i]) << "every change was undone";
        // The redos leave the changes in place. Later cases share this map and start from that
        // state.
        for (size_t i = 0; i < c.changes.size(); ++i) {
            undo->redo();
            refreshed();
            check("after a redo");
        }
    }
}

} // namespace
