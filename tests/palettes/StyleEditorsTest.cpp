/*
 * Tests the graphic and map style editors, which edit working copies of the library's styles, plus
 * the font view that edits a style's string attributes. The shared fixture supplies the library,
 * saved styles plain and bold, a map with branches a and b, and a queue of alert answers.
 * StyleEditors opens the editor on construction and cancels it on destruction. The library
 * therefore changes only where a test calls ok(). Library and disk are checked for the result of
 * each change: rename, duplicate, remove, add, default choice and update.
 */
#include "StyleEditingTestSupport.h"

#include "palettes/TWFontView.h"
#include "palettes/TWGraphicStyleEditor.h"
#include "palettes/TWMapStyleEditor.h"
#include "styles/TWDefaultMapStyle.h"
#include "support/AttributedString.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

namespace {

using StyleEditingTest::Fixture;

// The group.key form that the editor's settings object takes as a key.
const QString FillKey = QStringLiteral("graphic.fillColor");

class StyleEditors : public Fixture
{
protected:
    StyleEditors() { editor.showEditor(); }
    ~StyleEditors() override { editor.cancel(); }

    // Returns the first working copy with this name, or nullptr if there is none; with duplicate
    // names the earlier row wins.
    std::shared_ptr<TWStyle> entry(const QString &name) const
    {
        for (const auto &style : editor.styles())
            if (style->name() == name)
                return style;
        return nullptr;
    }
    QStringList listNames() const
    {
        QStringList names;
        for (const auto &style : editor.styles())
            names << style->name();
        return names;
    }

    TWGraphicStyleEditor editor;
};

TEST_F(StyleEditors, TheWorkingListHoldsCopiesOfTheLibrarysStylesSortedByName)
{
    // The editor is shown again after saving so its working list includes the new style; lowercase
    // apple is expected before Bold.
    saved(graphicStyle("apple", Color::blackColor(), 1));
    editor.showEditor();
    EXPECT_EQ(listNames(), withShipped({"apple", "Bold", "Plain"}));
    // Each listed style is a separate object from the library's style with the same identifier,
    // but has equal properties.
    for (const auto &style : editor.styles()) {
        const auto original = library().graphicStyleWithIdentifier(style->identifier());
        ASSERT_TRUE(original);
        EXPECT_NE(original, style);
        EXPECT_EQ(original->fullProperties(), style->fullProperties());
    }
    // Editing a style that is not in the library selects nothing.
    editor.editStyle(graphicStyle("Loose", Color::blackColor(), 1));
    EXPECT_TRUE(editor.selectedStyles().isEmpty());
    editor.editStyle(plain);
    EXPECT_EQ(editor.selectedStyle(), entry("Plain"));
    EXPECT_EQ(editor.settings()->style(), entry("Plain"));

    // Names are edited in the table; a style keeps a name, and the list stays sorted.
    QAbstractItemModel *model = editor.tableView()->model();
    const QModelIndex plainName = model->index(editor.rowOfStyle(entry("Plain").get()), 0);
    // A name of only spaces is refused and the style keeps Plain. A real name moves the row to the
    // front and keeps it selected, while the library's plain is untouched.
    EXPECT_FALSE(model->setData(plainName, "   ", Qt::EditRole));
    EXPECT_TRUE(entry("Plain"));
    EXPECT_TRUE(model->setData(plainName, "aardvark", Qt::EditRole));
    EXPECT_EQ(listNames().first(), "aardvark");
    EXPECT_EQ(editor.selectedStyle(), entry("aardvark"));
    EXPECT_EQ(plain->name(), "Plain");
}

// A name typed into the table and ended by Return moves its row to its
// sorted place, selected; ended by Return or by OK, Qt has nothing to say
// about the editor.
TEST_F(StyleEditors, ANameTypedIntoTheTableIsCommittedOnce)
{
    // Static because the handler lambda must capture nothing to convert to a QtMessageHandler
    // function pointer.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type == QtWarningMsg && message.contains(QLatin1String("editor")))
                warnings << message;
        });
    QTableView *table = editor.tableView();
    // The first pass commits the typed name with Return; the second types a name and calls ok()
    // while the line edit is still open.
    for (const bool byOk : {false, true}) {
        SCOPED_TRACE(byOk ? "OK" : "Return");
        if (byOk)
            editor.showEditor();
        const QString name = byOk ? QStringLiteral("zebra") : QStringLiteral("aardvark");
        const QModelIndex index =
            table->model()->index(editor.rowOfStyle(entry(byOk ? "Bold" : "Plain").get()), 0);
        table->setCurrentIndex(index);
        table->edit(index);
        // edit() opens an inline QLineEdit inside the table, found here as a child.
        auto *line = table->findChild<QLineEdit *>();
        ASSERT_TRUE(line);
        line->selectAll();
        QTest::keyClicks(line, name);
        // The void cast gives both branches of the conditional the same type.
        byOk ? (void)editor.ok() : QTest::keyClick(line, Qt::Key_Return);
        // Lets the delegate's commit and the re-sort run before the checks.
        QCoreApplication::processEvents();
        if (!byOk) {
            ASSERT_TRUE(entry(name)) << listNames().join(u',').toStdString();
            EXPECT_EQ(listNames().first(), name);
            EXPECT_EQ(editor.selectedStyle(), entry(name));
        }
    }
    // Restored before the assertion so later messages reach the previous handler.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_F(StyleEditors, DuplicatingGivesAnEqualCopyThatSharesNothingWithTheOriginal)
{
    editor.selectStyles({entry("Bold")});
    // The copy is named with " (Copy)", is selected, and gets a new identifier.
    editor.duplicate();
    const auto copy = entry("Bold (Copy)");
    ASSERT_TRUE(copy);
    EXPECT_EQ(editor.selectedStyle(), copy);
    EXPECT_NE(copy->identifier(), bold->identifier());
    // Compares every key stored in the working Bold's two groups using the manager's equality
    // test.
    for (const QString &group : {TWStyle::GraphicGroup, TWStyle::BranchGroup})
        for (const QString &key : entry("Bold")->group(group).keys())
            EXPECT_TRUE(TWStyleManager::isEqualTo(copy->value(group, key),
                                                  entry("Bold")->value(group, key)))
                << key.toStdString() << " " << copy->value(group, key).typeName() << " "
                << entry("Bold")->value(group, key).typeName();

    // The settings are bound to the selected copy, so this edit must not reach the working Bold or
    // the library's bold, which both keep red.
    editor.settings()->setValueForKey(QVariant::fromValue(Color::colorWithCalibratedRed(0, 0, 1)),
                                      FillKey);
    EXPECT_EQ(copy->value(TWStyle::GraphicGroup, "fillColor").value<Color>(),
              Color::colorWithCalibratedRed(0, 0, 1));
    for (const auto &original : {entry("Bold"), bold})
        EXPECT_EQ(original->value(TWStyle::GraphicGroup, "fillColor").value<Color>(),
                  Color::colorWithCalibratedRed(1, 0, 0));

    // Several at once.
    editor.selectStyles({entry("Bold"), entry("Plain")});
    // Duplicating two styles adds a copy of each; a second Bold copy takes the same name again.
    editor.duplicate();
    EXPECT_EQ(listNames(),
              withShipped({"Bold", "Bold (Copy)", "Bold (Copy)", "Plain", "Plain (Copy)"}));
}

TEST_F(StyleEditors, AcceptingLeavesExactlyTheListedStylesInTheLibrary)
{
    // A file that is not a style, placed in the user folder, must survive accepting.
    const QString folder = library().graphicFolder(true);
    {
        QFile stray(folder + "/notes.txt");
        ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
        stray.write("keep me");
    }
    const QString plainFile = userFile(*plain);
    ASSERT_TRUE(QFile::exists(plainFile));

    editor.selectStyles({entry("Plain")});
    editor.removeSelectedStyles();
    editor.addNewStyle();
    const auto fresh = editor.selectedStyle();
    ASSERT_TRUE(fresh);
    // addNewStyle selected the new style, so its row is found through the selection.
    editor.renameStyle(editor.rowOfStyle(fresh.get()), "Fresh");
    editor.selectStyles({entry("Bold")});
    editor.settings()->setValueForKey(3.5f, "graphic.strokeWidth");
    // Holds the library's own Bold object, to show that accepting updates it in place rather than
    // replacing it.
    const std::shared_ptr<TWStyle> heldBold = bold;
    EXPECT_TRUE(editor.ok());

    EXPECT_FALSE(editor.isOpen());
    EXPECT_EQ(libraryNames(library().graphicStyles()), withShipped({"Bold", "Fresh"}));
    EXPECT_FALSE(QFile::exists(plainFile));
    // Plain's file is gone, the stray file stays, and the library keeps the held object with
    // stroke width 3.5.
    EXPECT_TRUE(QFile::exists(folder + "/notes.txt"));
    // The library keeps its own object, now with the accepted settings, on disk too.
    EXPECT_EQ(library().graphicStyleWithIdentifier(bold->identifier()), heldBold);
    EXPECT_FLOAT_EQ(heldBold->value(TWStyle::GraphicGroup, "strokeWidth").toFloat(), 3.5f);
    // Only changed styles were written: the shipped ones come back unchanged.
    EXPECT_EQ(QDir(folder).entryList({"*.TWStyle"}).size(), 2);
    library().reloadGraphicStyles();
    EXPECT_EQ(libraryNames(library().graphicStyles()), withShipped({"Bold", "Fresh"}));
    EXPECT_FLOAT_EQ(library()
                        .graphicStyleWithIdentifier(bold->identifier())
                        ->value(TWStyle::GraphicGroup, "strokeWidth")
                        .toFloat(),
                    3.5f);
}

TEST_F(StyleEditors, AcceptingReportsAStyleThatCouldNotBeWritten)
{
    // A folder where Bold's file goes makes its write fail.
    ASSERT_TRUE(QFile::remove(userFile(*bold)));
    // A directory at the path where Bold's file is written makes that write fail.
    ASSERT_TRUE(QDir().mkpath(userFile(*bold)));
    editor.selectStyles({entry("Bold")});
    editor.settings()->setValueForKey(4.0f, "graphic.strokeWidth");
    // ok() returns false and raises one alert. Plain's file is still written, and the in-memory
    // Bold keeps the accepted 4.0.
    EXPECT_FALSE(editor.ok());
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().first().title, "Some styles could not be saved.");
    // The rest is done, and the session keeps the accepted settings.
    EXPECT_TRUE(QFile::exists(userFile(*plain)));
    EXPECT_FLOAT_EQ(bold->value(TWStyle::GraphicGroup, "strokeWidth").toFloat(), 4.0f);
}

TEST_F(StyleEditors, AcceptingWhileANameIsTypedKeepsTheTypedName)
{
    // The window is shown so that addNewStyle's name editor can open.
    editor.window()->show();
    editor.addNewStyle();
    QCoreApplication::processEvents(); // the name editor opens on the next pass
    auto *field = editor.tableView()->findChild<QLineEdit *>();
    ASSERT_TRUE(field);
    field->setText("Typed Name");
    // ok() takes the text still being typed as the new style's name.
    editor.ok();
    EXPECT_EQ(libraryNames(library().graphicStyles()),
              withShipped({"Bold", "Plain", "Typed Name"}));
}

TEST_F(StyleEditors, CancellingAfterEditsChangesNoStyleAndNoFile)
{
    const QString folder = library().graphicFolder(true);
    // Snapshots of the folder, Bold's properties and the library list, compared after cancel.
    const auto files = folderContents(folder);
    const OrderedDictionary boldBefore = bold->fullProperties();
    const auto before = library().graphicStyles();

    editor.selectStyles({entry("Bold")});
    editor.settings()->setValueForKey(QVariant::fromValue(Color::blackColor()), FillKey);
    editor.restoreDefaultShadow();
    editor.renameStyle(editor.rowOfStyle(entry("Bold").get()), "Heavy");
    editor.selectStyles({entry("Plain")});
    editor.removeSelectedStyles();
    editor.addNewStyle();
    // Cancel discards every edit above: the working list is emptied, and the library, Bold and the
    // folder are unchanged.
    editor.cancel();

    EXPECT_FALSE(editor.isOpen());
    EXPECT_TRUE(editor.styles().isEmpty());
    EXPECT_EQ(library().graphicStyles(), before);
    EXPECT_EQ(bold->fullProperties(), boldBefore);
    EXPECT_EQ(folderContents(folder), files);
}

TEST_F(StyleEditors, SettingsActionsWriteThePickedStyle)
{
    editor.selectStyles({entry("Bold")});
    const auto style = entry("Bold");
    // Writes the default shadow into the selected style: blur 10, offset 0 and -4, and black at
    // 0.75 alpha.
    editor.restoreDefaultShadow();
    EXPECT_FLOAT_EQ(style->value(TWStyle::GraphicGroup, "shadowBlurRadius").toFloat(), 10.0f);
    EXPECT_FLOAT_EQ(style->value(TWStyle::GraphicGroup, "shadowOffsetWidth").toFloat(), 0.0f);
    EXPECT_FLOAT_EQ(style->value(TWStyle::GraphicGroup, "shadowOffsetHeight").toFloat(), -4.0f);
    EXPECT_EQ(style->value(TWStyle::GraphicGroup, "shadowColor").value<Color>(),
              Color::colorWithDeviceWhite(0.0, 0.75));

    const struct
    {
        bool on;
        bool present;
    } switches[] = {{true, true}, {false, false}, {true, true}};
    // Turning the override on stores an empty list, turning it off removes the key, and the
    // checkbox follows which of the two happened.
    for (const auto &s : switches) {
        editor.switchEnableBranchOutlineNumberOverride(s.on);
        const QVariant value =
            style->value(TWStyle::BranchGroup, "childrenOutlineNumberFormatOverride");
        EXPECT_EQ(value.isValid(), s.present);
        if (s.present)
            EXPECT_TRUE(value.toList().isEmpty());
        EXPECT_EQ(editor.outlineOverrideSwitch()->isChecked(), s.present);
    }
}

TEST_F(StyleEditors, SetAsDefaultNeedsOnePickedStyleAndTheTickFollowsTheMap)
{
    const struct
    {
        QStringList picked;
        std::optional<QString> defaultName;
    } cases[] = {{{}, std::nullopt}, {{"Bold", "Plain"}, std::nullopt}, {{"Plain"}, "Plain"}};
    // The map's default is cleared before each case. Setting a default takes effect only when
    // exactly one style is picked.
    for (const auto &k : cases) {
        map->setDefaultGraphicStyle(nullptr);
        QList<std::shared_ptr<TWStyle>> picked;
        for (const QString &name : k.picked)
            picked << entry(name);
        editor.selectStyles(picked);
        editor.setAsDefault();
        EXPECT_EQ(map->defaultGraphicStyleID(),
                  k.defaultName ? std::optional<QString>(entry(*k.defaultName)->identifier())
                                : std::nullopt);
    }
    // Plain is the default: white tick while picked, black otherwise, none on Bold.
    const int boldRow = editor.rowOfStyle(entry("Bold").get());
    const int plainRow = editor.rowOfStyle(entry("Plain").get());
    EXPECT_EQ(editor.defaultTickColor(plainRow), QColor(Qt::white));
    EXPECT_EQ(editor.defaultTickColor(boldRow), std::nullopt);
    editor.selectStyles({entry("Bold")});
    EXPECT_EQ(editor.defaultTickColor(plainRow), QColor(Qt::black));
    EXPECT_EQ(editor.defaultTickColor(boldRow), std::nullopt);
}

TEST_F(StyleEditors, UpdatingExistingGraphicsAppliesTheEditedStyleOnYes)
{
    // Only a uses Bold, so b never changes.
    a->mainGraphic()->setStyleID(bold->identifier());
    // The answer 1 comes first, so a still has stroke style 1 when it is checked. Answering 0
    // applies the edited Bold and gives stroke style 6.
    for (int answer : {1, 0}) {
        editor.selectStyles({entry("Bold")});
        editor.settings()->setValueForKey(6, "graphic.strokeStyle");
        alerts.queueAlertResponse(answer);
        editor.updateExistingGraphics();
        EXPECT_EQ(a->mainGraphic()->strokeStyle(), answer == 0 ? 6 : 1) << answer;
        EXPECT_EQ(b->mainGraphic()->strokeStyle(), 1);
    }
}

TEST_F(StyleEditors, TheMapEditorDuplicatesSetsTheDefaultAndUpdatesMaps)
{
    auto sunny = TWStyle::create(TWStyle::MapStyle);
    sunny->setName("Sunny");
    sunny->setValue(TWStyle::MapGroup, "rainbowAngle", 1.0f);
    saved(sunny);
    // The map uses Sunny, so updating existing maps reaches it.
    map->setMapStyle(sunny);

    TWMapStyleEditor mapEditor;
    const auto named = [&mapEditor](const QString &name) -> std::shared_ptr<TWStyle> {
        for (const auto &style : mapEditor.styles())
            if (style->name() == name)
                return style;
        return nullptr;
    };
    mapEditor.editStyle(sunny);
    ASSERT_EQ(mapEditor.selectedStyle(), named("Sunny"));
    const qsizetype count = mapEditor.styles().size();
    // The copy is selected after duplicating, so the angle edit changes the copy while Sunny keeps
    // 1.0.
    mapEditor.duplicate();
    ASSERT_EQ(mapEditor.styles().size(), count + 1);
    ASSERT_TRUE(named("Sunny (Copy)"));
    EXPECT_EQ(mapEditor.selectedStyle(), named("Sunny (Copy)"));
    mapEditor.settings()->setValueForKey(2.0f, "map.rainbowAngle");
    EXPECT_FLOAT_EQ(named("Sunny")->value(TWStyle::MapGroup, "rainbowAngle").toFloat(), 1.0f);

    mapEditor.selectStyles({named("Sunny")});
    EXPECT_FALSE(mapEditor.isDefaultStyle(*named("Sunny")));
    // Making Sunny the default sets the default map style's identifier to Sunny's.
    mapEditor.setAsDefault();
    EXPECT_EQ(TWDefaultMapStyle::identifier(), sunny->identifier());
    EXPECT_TRUE(mapEditor.isDefaultStyle(*named("Sunny")));
    mapEditor.settings()->setValueForKey(3.0f, "map.rainbowAngle");
    // Updating maps applies the working Sunny's angle 3.0 to the map without touching the
    // library's Sunny; cancel leaves the library's value at 1.0.
    mapEditor.updateExistingMaps(); // answered Yes by default
    EXPECT_FLOAT_EQ(map->rainbowAngle(), 3.0f);
    // Still only the working copy: the library's style is as it was.
    EXPECT_FLOAT_EQ(sunny->value(TWStyle::MapGroup, "rainbowAngle").toFloat(), 1.0f);
    mapEditor.cancel();
    EXPECT_FLOAT_EQ(library()
                        .mapStyleWithIdentifier(sunny->identifier())
                        ->value(TWStyle::MapGroup, "rainbowAngle")
                        .toFloat(),
                    1.0f);
}

TEST(TWFontViewTest, TheSampleNamesTheFontAndItsSizeDrawnAtTwelvePoints)
{
    const struct
    {
        Font font;
        QString text;
    } cases[] = {
        {Font("DejaVuSans", 24), "DejaVu Sans (24pt)"},
        {Font("DejaVuSans-Bold", 13.6), "DejaVu Sans Bold (14pt)"},
        {Font("NoSuchFontHere", 9), "NoSuchFontHere (9pt)"},
    };
    // The sample shows the font's display name with its size rounded (13.6 becomes 14pt), or the
    // unknown name as given. It is always drawn at 12 points.
    TWFontView view;
    for (const auto &k : cases) {
        OrderedDictionary attributes;
        attributes.setValue(NSFontAttributeName, QVariant::fromValue(k.font));
        view.setStringAttributes(attributes);
        EXPECT_EQ(view.sampleText(), k.text);
        EXPECT_DOUBLE_EQ(view.sampleFont().pointSizeF(), 12.0) << k.text.toStdString();
    }
}

TEST(TWFontViewTest, ChoicesAreWrittenToTheBoundKeyKeepingTheOtherAttribute)
{
    TWSelectedStyleSettings settings;
    auto style = TWStyle::create(TWStyle::GraphicStyle);
    settings.setStyle(style);
    TWFontView view;
    view.bind(&settings, "graphic.stringAttributes");
    // A fresh style's string attributes start at Helvetica 16.
    EXPECT_EQ(view.font(), Font("Helvetica", 16));

    view.setFontColor(Color::colorWithCalibratedRed(0, 1, 0));
    QFont chosen("DejaVu Sans");
    chosen.setPointSizeF(20);
    chosen.setBold(true);
    // Changing the font keeps the colour set before it. The bold DejaVu Sans at 20 points is
    // stored as the font named DejaVuSans-Bold.
    view.changeFont(chosen);
    const auto stored =
        OrderedDictionary::fromVariant(style->value(TWStyle::GraphicGroup, "stringAttributes"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->value(NSFontAttributeName).value<Font>(), Font("DejaVuSans-Bold", 20));
    EXPECT_EQ(stored->value(NSForegroundColorAttributeName).value<Color>(),
              Color::colorWithCalibratedRed(0, 1, 0));
    EXPECT_EQ(view.fontColor(), Color::colorWithCalibratedRed(0, 1, 0));
}

} // namespace
