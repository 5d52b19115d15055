/*
 * Tests the palette controls bound through a TWGraphicBindingController to the document's
 * selection, checking that values flow both ways: a control edit writes every selected graphic or
 * branch, and a model change shows in the control. The fixture builds two rectangle branches and
 * selects their graphics. Tests change the model directly, then call refreshFromModel before
 * reading a control, and use the undo manager to check step names and to restore state.
 * BindingHost gives palette groups the controller and document, and wideEnd reads connection
 * geometry. Later tests cover the text palette's Maximum Width, numbers typed under two locales
 * and the Terminator pop-up.
 */
#include "../mapdrawing/PrintTestSupport.h"
#include "BranchTestSupport.h"
#include "StyleTestSupport.h"

#include "graphics/TWLinkLine.h"
#include "graphics/TWRectangle.h"
#include "graphics/TWTitleConnection.h"
#include "interface/ColorWell.h"
#include "interface/KeyValueBinding.h"
#include "mapdrawing/TWDPrintController.h"
#include "mapdrawing/TWDPrintSetupPanel.h"
#include "palettes/TWGraphicBindingController.h"
#include "palettes/TWGraphicStyleEditor.h"
#include "palettes/TWMapStyleEditor.h"
#include "palettes/TWPaletteGroup.h"
#include "palettes/TWPaletteHost.h"
#include "palettes/TWPaletteMapping.h"
#include "platform/NumberField.h"
#include "platform/TWLocalizedString.h"
#include "support/BezierPath.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>
#include <libxml/tree.h>
#include <map>

namespace {

// Palette controls bound to the selection's settings: a user change reaches
// every selected graphic or branch, and a model change shows in the control.
class GraphicBindingBinders : public BranchTest::BranchFixture
{
protected:
    // Builds two branches whose rectangles sit at y 100 and y 200. It settles and updates the
    // controller, so the controller reads the two-graphic selection before any test binds a
    // control.
    GraphicBindingBinders()
    {
        for (float y : {100.f, 200.f}) {
            auto branch = TWMapBranch::createWithGraphic(
                TWGraphic::make<TWRectangle>(Rect(500, y, 80, 30)), root.get(), map.get());
            branches.push_back(branch);
            // Inserting at the current count appends, so the selection order matches branches and
            // shape(0) is the first rectangle.
            map->insertObjectInSelectedGraphicsAtIndex(branch->mainGraphic(),
                                                       map->countOfSelectedGraphics());
        }
        settle();
        controller.update();
    }
    // The index must be 0 or 1, the two branches the constructor made.
    TWGraphic &shape(int i) { return *branches[size_t(i)]->mainGraphic(); }
    // Tests call this after setting the model directly and before checking what a bound control
    // shows.
    void refreshFromModel()
    {
        settle();
        controller.update();
    }

    // Members are built in declaration order, so home exists before the controller and is
    // destroyed after it.
    StyleTest::ScopedDataHome home;
    int identity = 0;
    // identity must be declared above this line because the controller takes its address. The
    // document is fetched through the lambda on each call rather than stored.
    TWGraphicBindingController controller{[this] { return document.get(); }, &identity};
    std::vector<std::shared_ptr<TWMapBranch>> branches;
    // Controls are created with new and given this widget as parent, so they are deleted with it.
    QWidget palette;
};

TEST_F(GraphicBindingBinders, ATriStateCheckBoxShowsMixedAndAClickTurnsAllOn)
{
    // Opposite flags across the selection give the mixed value the check box shows as partial.
    shape(0).setDrawsShadow(true);
    shape(1).setDrawsShadow(false);
    refreshFromModel();
    auto *box = new QCheckBox("Shadow", &palette);
    box->adjustSize();
    palette.show();
    // Binding happens after the refresh, so the box's first state comes from the controller's
    // current mixed value.
    KeyValueBinders::bindCheckBox(box, &controller, "drawsShadow");
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);

    // Per the expectations, a click on a partial box sets the flag on every selected graphic.
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(shape(0).drawsShadow());
    EXPECT_TRUE(shape(1).drawsShadow());
    // The Checked state is only checked after pending events are processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(box->checkState(), Qt::Checked);

    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(shape(0).drawsShadow());
    EXPECT_FALSE(shape(1).drawsShadow());
    EXPECT_EQ(box->checkState(), Qt::Unchecked);

    // Back from the model: undo, and the refresh shows both on again.
    undo->closeEventGroup();
    undo->undo();
    refreshFromModel();
    EXPECT_EQ(box->checkState(), Qt::Checked);
}

TEST_F(GraphicBindingBinders, NumbersSlidersAndPopUpsWriteTheSelectionAndFollowIt)
{
    // Range 0 to 50, step 1.
    auto *width = new NumberField(0, 50, 1, &palette);
    KeyValueBinders::bindSpinBox(width, &controller, "strokeWidth");
    // Selecting all lets the typed "4" replace the text instead of appending to it.
    width->selectAll();
    QTest::keyClicks(width, "4");
    QTest::keyClick(width, Qt::Key_Return);
    EXPECT_EQ(shape(0).strokeWidth(), 4);
    EXPECT_EQ(shape(1).strokeWidth(), 4);
    // Setting a width is expected to turn the stroke on as well.
    EXPECT_TRUE(shape(1).drawsStroke());

    auto *margin = new QSlider(Qt::Horizontal, &palette);
    margin->setRange(0, 50);
    KeyValueBinders::bindSlider(margin, &controller, "boundaryMargin");
    // Focus is needed for the End key to reach the slider, which moves it to its maximum of 50.
    margin->setFocus();
    QTest::keyClick(margin, Qt::Key_End);
    EXPECT_EQ(branches[0]->boundaryMargin(), 50);
    EXPECT_EQ(branches[1]->boundaryMargin(), 50);

    auto *corner = new QSpinBox(&palette);
    KeyValueBinders::bindSpinBox(corner, &controller, "cornerMode");
    // Only the model changes here; the spin box must pick it up through the refresh.
    shape(0).setCornerMode(2);
    refreshFromModel();
    EXPECT_EQ(corner->value(), 2);

    auto *position = new QComboBox(&palette);
    // Each item's data equals its position value, which the pop-up writes and matches.
    for (int p : {0, 1, 2, 3})
        position->addItem(QString::number(p), p);
    KeyValueBinders::bindPopUp(position, &controller, "textRelativePosition");
    branches[0]->setTextRelativePosition(1);
    branches[1]->setTextRelativePosition(3);
    refreshFromModel();
    // The two branches hold 1 and 3, so no single item can be current.
    EXPECT_EQ(position->currentIndex(), -1) << "mixed shows no item";
    position->setFocus();
    // Down from no current item picks some item. The checks need only that both branches now agree
    // and that the pop-up shows the stored value.
    QTest::keyClick(position, Qt::Key_Down);
    EXPECT_EQ(branches[0]->textRelativePosition(), branches[1]->textRelativePosition());
    EXPECT_EQ(position->currentData().toInt(), branches[0]->textRelativePosition());
}

TEST_F(GraphicBindingBinders, AColourWellAndAnEnabledStateFollowTheFillFlags)
{
    auto *well = new ColorWell(&palette);
    auto *colorEnabled = new QWidget(&palette);
    KeyValueBinders::bindColorWell(well, &controller, "fillColor");
    // The transform negates the inherits flag. When TWMixedNegateBoolean gives no value,
    // value_or(true) makes the result false and the widget disabled.
    KeyValueBinders::bindEnabled(colorEnabled, &controller, "inheritsFill", [](const QVariant &v) {
        return QVariant(!TWMixedNegateBoolean(v).value_or(true));
    });
    shape(0).setInheritsFill(true);
    shape(1).setInheritsFill(true);
    refreshFromModel();
    EXPECT_TRUE(colorEnabled->isEnabled());

    const Color green = Color::colorWithCalibratedRed(0, 1, 0);
    // Choosing a colour writes both shapes and clears their inheritsFill. The enabled state is
    // expected to follow without a refresh.
    well->chooseColor(green);
    EXPECT_EQ(shape(0).fillColor(), std::optional<Color>(green));
    EXPECT_EQ(shape(1).fillColor(), std::optional<Color>(green));
    EXPECT_FALSE(shape(1).inheritsFill());
    EXPECT_FALSE(colorEnabled->isEnabled());
    EXPECT_EQ(well->color(), std::optional<Color>(green));

    const Color red = Color::colorWithCalibratedRed(1, 0, 0);
    // Only shape(0) changes, yet after the refresh the well is expected to show red.
    shape(0).setFillColor(red);
    refreshFromModel();
    EXPECT_EQ(well->color(), std::optional<Color>(red));
}

// The document window as the palettes see it: its selection's settings.
class BindingHost : public QObject, public TWPaletteHost
{
public:
    // Keeps raw pointers without owning them, so the controller and document must outlive the
    // host.
    BindingHost(TWGraphicBindingController *controller, TWMapsDoc *document)
        : m_controller(controller), m_document(document)
    {}
    QObject *hostObject() override { return this; }
    TWMapsDoc *mapsDocument() const override { return m_document; }
    UndoManager *undoManager() const override { return m_document->undoManager(); }
    TWGraphicBindingController *graphicBindingController() const override { return m_controller; }
    // No view, no selected maps, and a default connection for map changes, so nothing here fires
    // that callback.
    TWGraphicView *graphicView() const override { return nullptr; }
    QList<std::shared_ptr<TWMap>> selectedMaps() const override { return {}; }
    QMetaObject::Connection connectSelectedMapsChanged(QObject *, std::function<void()>) override
    {
        return {};
    }
    void scaleToFitMapOnSinglePage() override {}
    void orderFrontFontPanel() override {}

private:
    TWGraphicBindingController *m_controller;
    TWMapsDoc *m_document;
};

// The middle of the wide end of a first-level branch's connection as drawn.
Point wideEnd(const TWMapBranch &branch)
{
    // The cast yields null when the connection is not a title connection. Then, as with a path of
    // under three elements, the function returns NaN, which fails any EXPECT_NEAR it reaches.
    const auto connection =
        std::dynamic_pointer_cast<TWTitleConnection>(branch.connectionGraphic());
    const std::shared_ptr<BezierPath> path = connection ? connection->bezierPath() : nullptr;
    if (!path || path->elementCount() < 3)
        return Point(NAN, NAN);
    // Takes the midpoint of element 1's last point and element 2's first point. For example, a =
    // (10, 20) and b = (30, 40) give (20, 30).
    const Point a = path->elementAtIndex(1).points[2], b = path->elementAtIndex(2).points[0];
    return Point((a.x + b.x) / 2, (a.y + b.y) / 2);
}

// The Text palette's Maximum Width is taken once typed, not digit by digit;
// the central branch's label wraps to it, the connections of its children
// start from the centre of its new shape at once, and Undo gives back each
// shape as it was shown.
TEST_F(GraphicBindingBinders, TheMaximumWidthIsTakenOnceTypedAndConnectionsFollowTheShape)
{
    // Only the central branch's graphic is selected, so the Text palette edits the root.
    map->removeAllSelectedGraphics();
    map->insertObjectInSelectedGraphicsAtIndex(root->mainGraphic(), 0);
    refreshFromModel();
    BindingHost host(&controller, document.get());
    TWGeneralPalettes palettes;
    palettes.setDocument(&host);
    QWidget *text = palettes.paletteDictionary().value(TWPaletteIDs::GeneralText).palette;
    auto *field =
        text ? text->findChild<QDoubleSpinBox *>(QStringLiteral("textMaxWidth")) : nullptr;
    ASSERT_TRUE(field);
    field->setFocus();
    field->selectAll();

    // The root's bounds before any typing, which the digit and final undo steps must keep.
    const Rect shown = root->mainGraphic()->bounds();
    const struct
    {
        const char *what;
        QString keys; // typed, then Return when it ends in "\n"
        bool undo;
        float width; // the root's own width afterwards; 0: none set
        Rect shape;  // the root's shape afterwards; empty: not known beforehand
    } steps[] = {
        {"a first digit", "1", false, 0, shown}, {"a second digit", "2", false, 0, shown},
        {"Return", "\n", false, 12, {}},         {"a width typed over it", "110\n", false, 110, {}},
        {"undone once", "", true, 12, {}},       {"undone again", "", true, 0, shown},
    };
    // Records the first shape seen for each width. A later step with the same width must show that
    // shape again, such as the first undo returning to 12. Steps whose shape is given are never
    // recorded.
    std::map<float, Rect> shapes;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        if (step.undo)
            undo->undo();
        // A newline becomes the Return key; every other character is typed on its own.
        for (QChar c : step.keys)
            if (c == u'\n')
                QTest::keyClick(field, Qt::Key_Return);
            else
                QTest::keyClicks(field, QString(c));
        settle();
        EXPECT_EQ(root->textMaxWidthSet(), step.width > 0);
        if (step.width > 0)
            EXPECT_EQ(root->ownTextMaxWidth(), step.width);
        const Rect shape = root->mainGraphic()->bounds();
        if (!step.shape.isEmpty())
            EXPECT_EQ(shape, step.shape);
        else if (!shapes.emplace(step.width, shape).second)
            EXPECT_EQ(shape, shapes[step.width]) << "as it was shown";
        // Each child's connection must start at the centre of the root's current shape within
        // 0.01.
        for (const auto &branch : branches) {
            const Point end = wideEnd(*branch);
            EXPECT_NEAR(end.x, shape.midX(), 0.01);
            EXPECT_NEAR(end.y, shape.midY(), 0.01);
        }
    }
    // At 12 points the label is a column; at 110 it is one line again.
    EXPECT_GT(shapes[12].height(), shown.height() * 2);
    EXPECT_LT(shapes[110].height(), shapes[12].height());
    // Clears the palettes' document before the test's locals are destroyed.
    palettes.setDocument(nullptr);
}

// A number typed into any field that writes its model is taken as typed,
// under a locale that writes a point and one that writes a comma: "2", the
// separator and "5" are 2.5 however the field is bound, places past the
// field's own are rounded, and what the model says meanwhile waits until the
// typing ends. A number typed into a palette is one undo step, named as the
// graphic's own operation names it.
TEST_F(GraphicBindingBinders, ANumberTypedIntoAnyBoundFieldIsTakenAsTyped)
{
    using PrintTest::FakePrintDocument;
    BindingHost host(&controller, document.get());
    FakePrintDocument printing;
    printing.doc = document.get();
    std::unique_ptr<TWGeneralPalettes> palettes;
    std::unique_ptr<TWGraphicStyleEditor> graphicStyles;
    std::unique_ptr<TWMapStyleEditor> mapStyles;
    std::unique_ptr<TWDPrintController> printer;
    // The fields are made anew under each locale.
    const auto palette = [&](const QString &id, const char *key) {
        if (!palettes) {
            palettes = std::make_unique<TWGeneralPalettes>();
            palettes->setDocument(&host);
        }
        QWidget *view = palettes->paletteDictionary().value(id).palette;
        return view ? view->findChild<NumberField *>(QString::fromLatin1(key)) : nullptr;
    };
    // Shows the editor, selects its first style and finds the field whose styleKey property
    // matches. It returns nullptr when there are no styles, which fails the row's assertion.
    const auto styleField = [](TWStyleListEditor &editor, const char *key) -> NumberField * {
        editor.showEditor();
        if (editor.styles().isEmpty())
            return nullptr;
        editor.selectStyles({editor.styles().first()});
        for (NumberField *field : editor.window()->findChildren<NumberField *>())
            if (field->property("styleKey").toString() == QLatin1String(key))
                return field;
        return nullptr;
    };
    const auto printSheet = [&](const char *key) -> NumberField * {
        if (!printer) {
            printer = std::make_unique<TWDPrintController>();
            printer->open(&printing);
            // Manual margins are turned on before the sheet is read, and each row asserts its
            // field is enabled.
            printer->setValueForKey(true, TWPrintSetup::ManualMargins);
        }
        return printer->sheet() ? qobject_cast<NumberField *>(
                                      printer->sheet()->control(QString::fromLatin1(key)))
                                : nullptr;
    };
    // NaN when there is no editor or selected style, so the row's EXPECT_NEAR fails.
    const auto styleValue = [](TWStyleListEditor *editor, const QString &group, const char *key) {
        return editor && editor->selectedStyle()
                   ? editor->selectedStyle()->value(group, QString::fromLatin1(key)).toDouble()
                   : NAN;
    };
    // In each row, typing whole, separator and places gives taken once rounded to the field's own
    // places. For example, "12" and "75" give 12.75, taken as 12.8, while "0" and "55" stay 0.55.
    const struct Row
    {
        const char *name;
        std::function<NumberField *()> field;
        // Says the model's value again, as a refresh does.
        std::function<void()> announce;
        std::function<double()> model;
        const char *whole, *places; // typed on either side of the separator
        double taken;
        const char *step = nullptr; // the undo step named, where there is one
    } rows[] = {
        {"Line width", [&] { return palette(TWPaletteIDs::GeneralLine, "strokeWidth"); },
         [&] { emit controller.valueChanged("strokeWidth"); },
         [&] { return double(shape(0).strokeWidth()); }, "2", "5", 2.5, "Set Line Width"},
        {"Shadow blur", [&] { return palette(TWPaletteIDs::GeneralShadow, "shadowBlurRadius"); },
         [&] { emit controller.valueChanged("shadowBlurRadius"); },
         [&] { return shape(1).shadow() ? shape(1).shadow()->shadowBlurRadius() : NAN; }, "2",
         "5", 2.5, "Set Shadow Blur"},
        {"Corner amount", [&] { return palette(TWPaletteIDs::GeneralCorner, "cornerAmount"); },
         [&] { emit controller.valueChanged("cornerAmount"); },
         [&] { return double(shape(0).cornerAmount()); }, "12", "75", 12.8,
         "Set Rectangle Corner Radius"},
        {"Maximum width", [&] { return palette(TWPaletteIDs::GeneralText, "textMaxWidth"); },
         [&] { emit controller.valueChanged("textMaxWidth"); },
         [&] { return double(branches[1]->ownTextMaxWidth()); }, "2", "5", 2.5,
         "Set Width Constraint"},
        {"style's line width", [&] { return styleField(*graphicStyles, "graphic.strokeWidth"); },
         [&] { emit graphicStyles->settings()->valueChanged("graphic.strokeWidth"); },
         [&] { return styleValue(graphicStyles.get(), TWStyle::GraphicGroup, "strokeWidth"); },
         "2", "5", 2.5},
        {"map style's background opacity",
         [&] { return styleField(*mapStyles, "map.backgroundImageOpacity"); },
         [&] { emit mapStyles->settings()->valueChanged("map.backgroundImageOpacity"); },
         [&] { return styleValue(mapStyles.get(), TWStyle::MapGroup, "backgroundImageOpacity"); },
         "0", "5", 0.5},
        {"map style's saturation", [&] { return styleField(*mapStyles, "map.rainbowSaturation"); },
         [&] { emit mapStyles->settings()->valueChanged("map.rainbowSaturation"); },
         [&] { return styleValue(mapStyles.get(), TWStyle::MapGroup, "rainbowSaturation"); },
         "0", "55", 0.55},
        {"print margin", [&] { return printSheet("leftMargin"); },
         [&] { emit printer->valueChanged("leftMargin"); },
         [&] {
             return TWPrintSetup::floatValue(printer->printSetupDictionary(), "leftMargin");
         },
         "12", "75", 12.8},
        {"print frame width", [&] { return printSheet("frameWidth"); },
         [&] { emit printer->valueChanged("frameWidth"); },
         [&] {
             return TWPrintSetup::floatValue(printer->printSetupDictionary(), "frameWidth");
         },
         "2", "5", 2.5},
    };
    // The default locale is saved here and restored once both locales have run.
    const QLocale before;
    // Clearing the stack lets the undo loop at the end of each locale reverse only this test's
    // steps.
    undo->removeAllActions();
    // The C locale writes a point and the German one a comma, so "2,5" must also give 2.5.
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        // Every field and editor is rebuilt for the new locale. The printer and palettes are
        // recreated lazily by their lambdas.
        palettes.reset();
        graphicStyles = std::make_unique<TWGraphicStyleEditor>();
        mapStyles = std::make_unique<TWMapStyleEditor>();
        printer.reset();
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            NumberField *field = row.field();
            ASSERT_TRUE(field);
            ASSERT_TRUE(field->isEnabled());
            field->setFocus();
            field->selectAll();
            const QString typed =
                QString::fromLatin1(row.whole) + locale.decimalPoint() + row.places;
            // The model's value is announced between the whole part and the separator. The field
            // must keep the partly typed text, which the next check compares against typed.
            QTest::keyClicks(field, QString::fromLatin1(row.whole));
            row.announce();
            QTest::keyClicks(field, locale.decimalPoint() + row.places);
            EXPECT_EQ(field->text().toStdString(), typed.toStdString()) << "rewritten as typed";
            QTest::keyClick(field, Qt::Key_Return);
            settle();
            // The model is checked within 1e-5 and the field within 1e-9.
            EXPECT_NEAR(row.model(), row.taken, 1e-5);
            EXPECT_NEAR(field->value(), row.taken, 1e-9);
            // Only palette rows name a step; style and print rows leave it null.
            if (row.step) {
                undo->closeEventGroup();
                EXPECT_EQ(undo->undoActionName().toStdString(), row.step);
            }
        }
        // Detaching the palettes and cancelling the print sheet comes before the undo loop and the
        // next locale's rebuild.
        if (palettes)
            palettes->setDocument(nullptr);
        if (printer)
            printer->cancel();
        // The next locale starts from the same map.
        while (undo->canUndo())
            undo->undo();
        refreshFromModel();
    }
    QLocale::setDefault(before);
}

// Each item of the Terminator pop-up stores the arrow style and fill its
// name says, at either end, as one named step; the stored pair is what the
// file holds, and a stored pair shows as the item that names it.
TEST_F(GraphicBindingBinders, TheTerminatorPopUpStoresTheEndItNames)
{
    // A link line joins the two rectangles and is then the only selected graphic.
    auto line = TWGraphic::make<TWLinkLine>();
    line->setBranch(branches[0].get());
    line->setStartGraphicNumber(shape(0).graphicNumber());
    line->setEndGraphicNumber(shape(1).graphicNumber());
    map->insertObjectInLinkLinesAtIndex(line, 0);
    map->removeAllSelectedGraphics();
    map->insertObjectInSelectedGraphicsAtIndex(line, 0);
    refreshFromModel();
    BindingHost host(&controller, document.get());
    TWGeneralPalettes palettes;
    palettes.setDocument(&host);
    QWidget *view = palettes.paletteDictionary().value(TWPaletteIDs::GeneralTerminator).palette;
    ASSERT_TRUE(view);
    // Serialises the line into a "graphic" root element with libxml2. The text is copied out
    // before the buffer and document are freed; the document owns the root once it is set.
    const auto written = [&] {
        xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
        xmlNodePtr container = xmlNewNode(nullptr, BAD_CAST "graphic");
        xmlDocSetRootElement(doc, container);
        line->addXmlDataToNode(container);
        xmlBufferPtr buffer = xmlBufferCreate();
        xmlNodeDump(buffer, doc, container, 0, 0);
        const QByteArray text(reinterpret_cast<const char *>(xmlBufferContent(buffer)),
                              xmlBufferLength(buffer));
        xmlBufferFree(buffer);
        xmlFreeDoc(doc);
        return text;
    };
    const struct End
    {
        const char *key, *element, *step;
        std::function<void(int, bool)> store;
        std::function<std::pair<int, bool>()> stored;
    } ends[] = {
        {"terminatorStartEnd", "start", "Set Start Link Arrow",
         [&](int style, bool filled) {
             line->setStartArrowStyle(style);
             line->setStartFilled(filled);
         },
         [&] {
             return std::pair{line->startArrowStyle(), line->startFilled()};
         }},
        {"terminatorEndEnd", "end", "Set End Link Arrow",
         [&](int style, bool filled) {
             line->setEndArrowStyle(style);
             line->setEndFilled(filled);
         },
         [&] {
             return std::pair{line->endArrowStyle(), line->endFilled()};
         }},
    };
    // "Arrow" and "Open arrow" share style 1 and differ only in fill, so the fill is needed to
    // tell them apart.
    const struct
    {
        const char *title;
        int style;
        bool filled;
    } items[] = {{"None", 0, true},
                 {"Arrow", 1, true},
                 {"Open arrow", 1, false},
                 {"Circle", 2, true},
                 {"Square", 3, true}};
    for (const End &end : ends) {
        auto *box = view->findChild<QComboBox *>(QString::fromLatin1(end.key));
        ASSERT_TRUE(box) << end.key;
        // The pop-up must hold exactly the five items below.
        ASSERT_EQ(box->count(), int(std::size(items)));
        for (const auto &item : items) {
            SCOPED_TRACE(std::string(end.element) + " " + item.title);
            const int index = box->findText(TWLocalizedString("DadoZiz", item.title));
            ASSERT_GE(index, 0);
            // From a pair no item names (a diamond from an import): no item shown.
            end.store(4, !item.filled);
            refreshFromModel();
            EXPECT_EQ(box->currentIndex(), -1);
            // Emitting activated stands in for the user choosing the item.
            emit box->activated(index);
            EXPECT_EQ(end.stored(), std::pair(item.style, item.filled));
            undo->closeEventGroup();
            EXPECT_EQ(undo->undoActionName().toStdString(), end.step);
            const QByteArray xml = written();
            const QByteArray prefix = QByteArray("<") + end.element;
            // For "Open arrow" at the start this looks for "<startArrowStyle>1<" and
            // "<startFilled>NO<".
            EXPECT_TRUE(
                xml.contains(prefix + "ArrowStyle>" + QByteArray::number(item.style) + "<"));
            EXPECT_TRUE(xml.contains(prefix + "Filled>" + (item.filled ? "YES" : "NO") + "<"));
            // The pair stored apart shows as its item.
            end.store(0, true);
            refreshFromModel();
            end.store(item.style, item.filled);
            refreshFromModel();
            EXPECT_EQ(box->currentIndex(), index);
        }
    }
    // Lines that differ only in the fill show no item.
    auto other = TWGraphic::make<TWLinkLine>();
    // The other line differs from this one only in its start fill. It is added only to the
    // selection, not to the map's link lines.
    other->setStartArrowStyle(1);
    other->setStartFilled(false);
    line->setStartArrowStyle(1);
    line->setStartFilled(true);
    map->insertObjectInSelectedGraphicsAtIndex(other, 1);
    refreshFromModel();
    // -1 is the mixed result for the two start pairs.
    EXPECT_EQ(controller.terminatorStartEnd(), -1);
    palettes.setDocument(nullptr);
}

} // namespace
