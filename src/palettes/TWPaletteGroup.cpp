/*
 * Builds the widgets of the map, branch and general palette groups and binds their controls to
 * key-value sources of the current document. TWPaletteGroup keeps the parentless palette widgets
 * by ID, together with a list of binding factories. setDocument deletes the old binders and runs
 * each factory against the new document, so subclasses add every binding in their constructor and
 * call fitPalettes last. TWCurrentMapSettings is the source for map settings: it reads and writes
 * the document's selected maps and emits valueChanged, announcing every key after undo steps,
 * map-tab updates and selection changes. paletteDictionary in each group pairs each palette ID
 * with its widget, localized title and colour.
 */
#include "palettes/TWPaletteGroup.h"

#include "interface/ColorWell.h"
#include "interface/TWImageView.h"
#include "interface/TWRainbowAngleControl.h"
#include "interface/TWShadowPositionBox.h"
#include "mapdrawing/TWMapLayout.h"
#include "model/TWMap.h"
#include "model/TWMapsDoc.h"
#include "palettes/MapsSelection.h"
#include "palettes/TWBranchSuggestionPaletteController.h"
#include "palettes/TWGraphicBindingController.h"
#include "palettes/TWHyperlinkTableView.h"
#include "palettes/TWNavigatorView.h"
#include "palettes/TWOutlineFormatSettingsPanelController.h"
#include "palettes/TWPaletteMapping.h"
#include "platform/Alerts.h"
#include "platform/NumberField.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "support/BoundedFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace TWPaletteIDs;

namespace {

// Every palette widget has this fixed width.
constexpr int PaletteWidth = 286;
// The height given to a palette that has no layout of its own.
constexpr int EmptyPaletteHeight = 40;

QString dadoZiz(const char *key)
{
    // Each title is looked up in the DadoZiz table, keyed by its untranslated text.
    return TWLocalizedString("DadoZiz", QString::fromLatin1(key));
}

QPushButton *button(QWidget *parent, const char *title, std::function<void()> action)
{
    auto *b = new QPushButton(dadoZiz(title), parent);
    // The button is the connection's context, so the captured action goes away with the button.
    QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

QComboBox *popUp(const QList<std::pair<const char *, int>> &items)
{
    auto *box = new QComboBox;
    // The visible text is localized; the integer is stored as the item's data.
    for (const auto &[title, value] : items)
        box->addItem(dadoZiz(title), value);
    return box;
}

NumberField *spin(double minimum, double maximum, double step = 1)
{
    // Fields are built with 1 as the third argument; the step is set separately from the caller's
    // value.
    auto *box = new NumberField(minimum, maximum, 1);
    box->setSingleStep(step);
    return box;
}

const QList<std::pair<const char *, int>> &lineStyles()
{
    static const QList<std::pair<const char *, int>> items{
        {"Solid", 1},       {"Dots", 2},     {"Short dashes", 3}, {"Dashes", 4},
        {"Long dashes", 5}, {"Dash dot", 6}, {"Dash dot dot", 7}};
    return items;
}

// Each item is the index of the end it stores.
const QList<std::pair<const char *, int>> &terminators()
{
    // The list is built once, in the order of terminatorEnds, so each item's value is its
    // position: the first end is 0, the second 1.
    static const QList<std::pair<const char *, int>> items = [] {
        QList<std::pair<const char *, int>> made;
        for (const auto &end : TWGraphicBindingController::terminatorEnds())
            made.append({end.title, int(made.size())});
        return made;
    }();
    return items;
}

} // namespace

// --- TWCurrentMapSettings ---

TWCurrentMapSettings::TWCurrentMapSettings(QObject *parent) : KeyValueBindable(parent) {}

const QStringList &TWCurrentMapSettings::keys()
{
    // The MapsSelection view-option keys plus the four handled here. announceAllKeys emits each of
    // them.
    static const QStringList keys =
        MapsSelection::viewOptionKeys() +
        QStringList{"showPriorities", "rainbowAngle", "rainbowSaturation", "outlineFormatSettings"};
    return keys;
}

void TWCurrentMapSettings::setDocument(TWPaletteHost *document)
{
    // Every old connection and observer is dropped first, so after a switch (or a null document)
    // nothing still reports the old document.
    disconnect(m_selectedMapsConnection);
    for (const QMetaObject::Connection &connection : std::as_const(m_undoConnections))
        disconnect(connection);
    m_undoConnections.clear();
    m_document = document;
    m_observers.clear();
    // Clearing the observed maps makes the next observeMap count any non-empty selection as new.
    // Once set up, a closed undo group, an undo or a redo each announce every key.
    m_observedMaps.clear();
    // Without a maps document, the settings stay silent and report nothing.
    if (!document || !document->mapsDocument())
        return;
    // The maps do not announce most of their settings: every change is a
    // step (a theme, a map style, a menu's toggle), and a step undone or
    // redone may put back any of them.
    if (UndoManager *undo = document->undoManager())
        for (auto signal :
             {&UndoManager::groupClosed, &UndoManager::didUndo, &UndoManager::didRedo})
            m_undoConnections << connect(undo, signal, this,
                                         &TWCurrentMapSettings::announceAllKeys);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Posted after changes the tabs show (a theme), and on a switch of map
    // before the new map is current.
    m_observers.push_back(center.observe(TWMapsDoc::UpdateMapTabsNotification,
                                         document->mapsDocument(), [this](const Notification &) {
                                             // observeMap returns false when the selection is
                                             // unchanged; in that case every key is announced here
                                             // instead, so the palettes still refresh.
                                             if (!observeMap())
                                                 announceAllKeys();
                                         }));
    // The map made current announces its selection once it is.
    m_observers.push_back(center.observe(
        TWMap::SelectedGraphicsChangedNotification, nullptr, [this](const Notification &n) {
            // Selection notifications from any map are observed, but only the current map's are
            // acted on.
            TWMapsDoc *maps = m_document ? m_document->mapsDocument() : nullptr;
            if (maps && maps->currentMap() && n.sender == maps->currentMap().get())
                observeMap();
        }));
    m_selectedMapsConnection = document->connectSelectedMapsChanged(this, [this] { observeMap(); });
    // The first observe announces every key if any map is selected. With an empty selection both
    // lists are empty, so nothing is announced.
    observeMap();
}

std::vector<std::shared_ptr<TWMap>> TWCurrentMapSettings::maps() const
{
    std::vector<std::shared_ptr<TWMap>> picked;
    // A fresh copy of the selected maps, empty when there is no maps document.
    if (m_document && m_document->mapsDocument())
        for (const std::shared_ptr<TWMap> &map : m_document->selectedMaps())
            picked.push_back(map);
    return picked;
}

TWMap *TWCurrentMapSettings::map() const
{
    const auto picked = maps();
    // The first selected map, or null.
    return picked.empty() ? nullptr : picked.front().get();
}

bool TWCurrentMapSettings::observeMap()
{
    const auto picked = maps();
    std::vector<const void *> now;
    for (const auto &map : picked)
        now.push_back(map.get());
    // The selection is compared by map addresses in order, so the same maps in the same order
    // count as no change.
    if (now == m_observedMaps)
        return false;
    m_observedMaps = now;
    // The document's own two observers stay; those of the maps are renewed.
    if (m_observers.size() > 2)
        m_observers.resize(2);
    // Two observers are kept from setDocument; the rest are replaced with one per selected map,
    // forwarding each value change under the map's key name.
    for (const auto &map : picked)
        m_observers.push_back(NotificationCenter::defaultCenter().observe(
            TWMap::ValueChangeNotification, map.get(), [this](const Notification &n) {
                emit valueChanged(n.userInfo.value(TWMap::KeyKey).toString());
            }));
    announceAllKeys();
    return true;
}

void TWCurrentMapSettings::announceAllKeys()
{
    for (const QString &key : keys())
        emit valueChanged(key);
}

QVariant TWCurrentMapSettings::valueForKey(const QString &key) const
{
    const auto picked = maps();
    // With no selected map, every key reads as an invalid QVariant.
    if (picked.empty())
        return {};
    // The settings without a mixed state in their controls show the first map's.
    TWMap *first = picked.front().get();
    // These three settings come from the first map alone.
    if (key == u"rainbowAngle")
        return first->rainbowAngle();
    if (key == u"rainbowSaturation")
        return first->rainbowSaturation();
    if (key == u"outlineFormatSettings")
        return first->outlineFormatSettings();
    MapsSelection selection;
    selection.setMaps(picked);
    // showPriorities reads as the mixed marker when any map differs from the first. For example,
    // maps with true and false give the marker.
    if (key == u"showPriorities") {
        const QVariant value = first->showPriorities();
        for (const auto &map : picked)
            if (map->showPriorities() != value.toBool())
                return MapsSelection::mixedMarker();
        return value;
    }
    // Every other key is resolved through a MapsSelection over all selected maps.
    return selection.valueForKey(key);
}

void TWCurrentMapSettings::setValueForKey(const QVariant &value, const QString &key)
{
    const auto picked = maps();
    if (picked.empty())
        return;
    // The three keys handled here are written to each map. All other keys go through MapsSelection
    // once for the whole set.
    for (const auto &map : picked) {
        if (key == u"rainbowAngle")
            map->setRainbowAngle(value.toFloat());
        else if (key == u"rainbowSaturation")
            map->setRainbowSaturation(value.toFloat());
        else if (key == u"outlineFormatSettings")
            map->setOutlineFormatSettings(value.toStringList());
    }
    if (key != u"rainbowAngle" && key != u"rainbowSaturation" && key != u"outlineFormatSettings") {
        MapsSelection selection;
        selection.setMaps(picked);
        selection.setValueForKey(value, key);
    }
    // The change is announced after the write, and the maps' own observers may announce it again.
    emit valueChanged(key);
}

// --- TWPaletteGroup ---

TWPaletteGroup::TWPaletteGroup(QObject *parent) : QObject(parent) {}

TWPaletteGroup::~TWPaletteGroup()
{
    // The palette widgets have no parent, so the group deletes them. The QPointer skips any
    // already deleted elsewhere.
    for (const QPointer<QWidget> &palette : std::as_const(m_palettes))
        delete palette.data();
}

QWidget *TWPaletteGroup::makePalette(const QString &paletteID, const QString &objectName)
{
    // The widget is created without a parent and recorded under its palette ID.
    auto *palette = new QWidget;
    palette->setObjectName(objectName);
    palette->setFixedWidth(PaletteWidth);
    m_palettes.insert(paletteID, palette);
    return palette;
}

void TWPaletteGroup::fitPalettes()
{
    for (const QPointer<QWidget> &palette : std::as_const(m_palettes)) {
        // A view that others fill later starts as a short empty strip.
        if (palette->layout())
            palette->adjustSize();
        else
            palette->resize(PaletteWidth, EmptyPaletteHeight);
    }
}

TWPaletteEntry TWPaletteGroup::entry(const QString &id, const char *titleKey,
                                     const Color &colour) const
{
    // The entry carries the palette widget, its localized title and the same colour in both colour
    // slots.
    return {m_palettes.value(id), dadoZiz(titleKey), colour, colour};
}

TWPaletteHost *TWPaletteGroup::document() const
{
    return m_document;
}

void TWPaletteGroup::setDocument(TWPaletteHost *document)
{
    // The old binders are deleted before rebinding; binders already destroyed elsewhere are
    // skipped.
    for (const QPointer<KeyValueBinder> &binder : std::as_const(m_binders))
        delete binder.data();
    m_binders.clear();
    m_document = document;
    if (!document)
        return;
    // The factories run in the order they were added, and only for a non-null document. A factory
    // that returns null adds no binder.
    for (const Binding &binding : m_bindings)
        if (KeyValueBinder *binder = binding(document))
            m_binders.append(binder);
}

// --- TWMapPalettes ---

TWMapPalettes::TWMapPalettes(QObject *parent)
    : TWPaletteGroup(parent), m_mapSettings(new TWCurrentMapSettings(this))
{
    using namespace KeyValueBinders;
    // The binding lambdas capture this plain pointer.
    TWCurrentMapSettings *settings = m_mapSettings;

    QWidget *background = makePalette(MapBackground, QStringLiteral("mapBackgroundPalette"));
    auto *backgroundRow = new QHBoxLayout(background);
    backgroundRow->addWidget(button(background, "Choose...", [this] { setBackgroundImage(); }));
    backgroundRow->addWidget(button(background, "Clear", [this] { clearBackgroundImage(); }));
    backgroundRow->addWidget(
        button(background, "Original Size", [this] { makeImageOriginalSize(); }));

    QWidget *layout = makePalette(MapLayout, QStringLiteral("mapLayoutPaletteDeluxe"));
    auto *layoutRow = new QHBoxLayout(layout);
    layoutRow->addWidget(button(layout, "Auto Layout", [this] { autoLayoutMap(); }));
    layoutRow->addStretch(1);

    QWidget *coloring = makePalette(MapColoring, QStringLiteral("mapColoringPalette"));
    auto *coloringRow = new QHBoxLayout(coloring);
    // The rainbow control is bound by hand in setDocument, not through the factories.
    m_rainbowControl = new TWRainbowAngleControl(coloring);
    m_rainbowControl->setFixedSize(m_rainbowControl->sizeHint());
    coloringRow->addWidget(m_rainbowControl);
    auto *saturation = new QSlider(Qt::Horizontal);
    saturation->setRange(0, 100);
    coloringRow->addWidget(new QLabel(dadoZiz("Saturation")));
    coloringRow->addWidget(saturation, 1);
    // The slider shows the saturation as a percentage. For example, 0.37 shows as 37, and moving
    // the slider to 37 writes back 0.37.
    addBinding([settings, saturation](TWPaletteHost *) {
        return bindSlider(
            saturation, settings, QStringLiteral("rainbowSaturation"),
            [](const QVariant &v) { return QVariant(int(std::lround(v.toDouble() * 100))); },
            [](const QVariant &v) { return QVariant(v.toDouble() / 100); });
    });

    QWidget *zoom = makePalette(MapScaleAndZoom, QStringLiteral("mapScaleAndZoomPalette"));
    auto *zoomRow = new QHBoxLayout(zoom);
    zoomRow->addWidget(button(zoom, "Scale to Fit Page", [this] { scaleToFitPage(); }));
    zoomRow->addStretch(1);

    // This helper is only used within the constructor. Each row becomes a check box bound to its
    // settings key, and the column is returned so callers can add more widgets.
    const auto checkBoxes = [&](QWidget *palette,
                                const QList<std::pair<const char *, QString>> &rows) {
        auto *column = new QVBoxLayout(palette);
        column->setSpacing(2);
        for (const auto &[title, key] : rows) {
            auto *box = new QCheckBox(dadoZiz(title));
            column->addWidget(box);
            addBinding([settings, box, key = key](TWPaletteHost *) {
                return bindCheckBox(box, settings, key);
            });
        }
        return column;
    };
    checkBoxes(makePalette(MapViewOptions, QStringLiteral("mapViewOptionsPalette")),
               {{"Attached Graphics", "showAttachedGraphics"},
                {"Boundaries", "showBoundaries"},
                {"Collapse Signs", "showCollapseSign"},
                {"Link Lines", "showLinkLines"}});
    QWidget *numbering =
        makePalette(MapOutlineNumbering, QStringLiteral("mapOutlineNumberingPalette"));
    // The Format button is placed under the outline-number check box.
    checkBoxes(numbering, {{"Show Outline Numbers", "showOutlineNumbers"}})
        ->addWidget(button(numbering, "Format...", [this] { editOutlineNumberingFormat(); }));
    checkBoxes(makePalette(MapTasks, QStringLiteral("mapTasksPalette")),
               {{"Check Boxes", "showCheckboxes"},
                {"Percent Complete", "showPercentComplete"},
                {"Priorities", "showPriorities"}});

    // The style list comes with the style palettes; the view is theirs to fill.
    makePalette(MapStyle, QStringLiteral("mapStylePalette"));

    QWidget *navigator = makePalette(MapNavigator, QStringLiteral("mapNavigatorPalette"));
    auto *navigatorBox = new QVBoxLayout(navigator);
    navigatorBox->setContentsMargins(0, 0, 0, 0);
    m_navigatorView = new TWNavigatorView(navigator);
    // The navigator has a fixed height, so fitPalettes sizes its palette around it.
    m_navigatorView->setFixedHeight(180);
    navigatorBox->addWidget(m_navigatorView);

    // Sizing happens after every palette has been built.
    fitPalettes();
}

TWMapPalettes::~TWMapPalettes() = default;

void TWMapPalettes::setDocument(TWPaletteHost *document)
{
    // If either hand-bound control has been destroyed, only the settings and the factory bindings
    // follow the document.
    if (!m_rainbowControl || !m_navigatorView) {
        m_mapSettings->setDocument(document);
        TWPaletteGroup::setDocument(document);
        return;
    }
    // The old hand bindings and the connection are removed before the settings switch documents.
    m_rainbowControl->unbind(TWRainbowAngleControl::AngleBinding);
    m_rainbowControl->unbind(TWRainbowAngleControl::AlphaBinding);
    disconnect(m_rainbowConnection);
    m_mapSettings->setDocument(document);
    TWPaletteGroup::setDocument(document);
    if (document) {
        TWCurrentMapSettings *settings = m_mapSettings;
        // The control is given the new document's values before it is bound.
        m_rainbowControl->setAngle(settings->valueForKey(QStringLiteral("rainbowAngle")));
        m_rainbowControl->setAlpha(settings->valueForKey(QStringLiteral("rainbowSaturation")));
        m_rainbowControl->bind(TWRainbowAngleControl::AngleBinding, [settings](const QVariant &v) {
            // A value is written only when it differs, so showing a value that came from the map
            // does not write it back.
            if (settings->valueForKey(QStringLiteral("rainbowAngle")) != v)
                settings->setValueForKey(v, QStringLiteral("rainbowAngle"));
        });
        m_rainbowControl->bind(TWRainbowAngleControl::AlphaBinding, [settings](const QVariant &v) {
            if (settings->valueForKey(QStringLiteral("rainbowSaturation")) != v)
                settings->setValueForKey(v, QStringLiteral("rainbowSaturation"));
        });
        // The control shows the map's values whatever changed them.
        m_rainbowConnection =
            connect(settings, &KeyValueBindable::valueChanged, m_rainbowControl,
                    [control = m_rainbowControl.data(), settings](const QString &key) {
                        if (key == u"rainbowAngle")
                            control->setAngle(settings->valueForKey(key));
                        else if (key == u"rainbowSaturation")
                            control->setAlpha(settings->valueForKey(key));
                    });
    }
    // The navigator follows the same document.
    m_navigatorView->setDocument(document);
}

TWPaletteTable TWMapPalettes::paletteDictionary() const
{
    const Color black = Color::colorWithDeviceRed(0, 0, 0, 1.0);
    const Color blue = Color::colorWithDeviceRed(0.2, 0.4, 0.6, 1.0);
    // The table is keyed by palette ID; each entry has a localized title and a colour.
    TWPaletteTable table;
    table.insert(MapBackground, entry(MapBackground, "Background", black));
    table.insert(MapLayout, entry(MapLayout, "Layout", black));
    table.insert(MapColoring, entry(MapColoring, "Coloring", black));
    table.insert(MapScaleAndZoom, entry(MapScaleAndZoom, "Zoom", blue));
    table.insert(MapViewOptions, entry(MapViewOptions, "View Options", black));
    table.insert(MapOutlineNumbering, entry(MapOutlineNumbering, "Outline Numbering", black));
    table.insert(MapStyle, entry(MapStyle, "Map Style", black));
    table.insert(MapTasks, entry(MapTasks, "Tasks", black));
    table.insert(MapNavigator, entry(MapNavigator, "Navigator", blue));
    return table;
}

void TWMapPalettes::autoLayoutMap()
{
    // Each selected map is auto-arranged, not only the current one.
    for (const auto &map : m_mapSettings->maps())
        TWMapLayout::autoArrange(*map);
}

void TWMapPalettes::setBackgroundImage()
{
    // Without a selected map, no panel is opened. Only the first chosen path is used.
    if (!m_mapSettings->map())
        return;
    Alerts::OpenPanelOptions options;
    options.fileTypes = TWImageView::imageFileTypes();
    const QStringList chosen = Alerts::current().runOpenPanel(options);
    if (!chosen.isEmpty())
        setBackgroundImageFromFile(chosen.first());
}

bool TWMapPalettes::setBackgroundImageFromFile(const QString &path)
{
    const auto maps = m_mapSettings->maps();
    if (maps.empty())
        return false;
    std::optional<Image> image;
    // A failed or over-limit read leaves no bytes, which leads to the alert below.
    if (const auto bytes = BoundedFile::read(path, BoundedFile::MaximumMediaFileSize))
        image = Image::initWithData(*bytes);
    // A picture with zero or negative width or height is treated as unreadable.
    if (!image || image->size().width <= 0 || image->size().height <= 0) {
        // The map keeps the picture it has.
        Alerts::current().runAlertPanel(
            dadoZiz("The picture could not be read"),
            dadoZiz("The file \"%1\" is not a picture this program can read.")
                .replace(QStringLiteral("%1"), QFileInfo(path).fileName()),
            {TWLocalizedString("General", QStringLiteral("OK"))});
        return false;
    }
    // One decoded image is shared by every selected map.
    const auto shared = std::make_shared<Image>(*image);
    for (const auto &map : maps)
        map->setBackgroundImage(shared);
    return true;
}

void TWMapPalettes::clearBackgroundImage()
{
    for (const auto &map : m_mapSettings->maps())
        map->setBackgroundImage(nullptr);
}

void TWMapPalettes::makeImageOriginalSize()
{
    for (const auto &map : m_mapSettings->maps()) {
        const std::shared_ptr<Image> image = map->backgroundImage();
        // Maps with no picture, or with a zero-sized one, are skipped. The others take the
        // picture's own width and height.
        if (!image || image->size().width == 0 || image->size().height == 0)
            continue;
        map->setBackgroundImageWidth(image->size().width);
        map->setBackgroundImageHeight(image->size().height);
    }
}

void TWMapPalettes::editOutlineNumberingFormat()
{
    // The panel edits outlineFormatSettings on the settings object, so the result is written to
    // every selected map.
    if (m_mapSettings->map())
        TWOutlineFormatSettingsPanelController::sharedPanelController().displayPanelForObject(
            m_mapSettings, QStringLiteral("outlineFormatSettings"));
}

void TWMapPalettes::scaleToFitPage()
{
    // Without a document, the button does nothing.
    if (document())
        document()->scaleToFitMapOnSinglePage();
}

// --- TWBranchPalettes ---

TWBranchPalettes::TWBranchPalettes(QObject *parent) : TWPaletteGroup(parent)
{
    using namespace KeyValueBinders;
    // The binding controller is looked up from the document when a factory runs, not when the
    // palette is built.
    const auto controller = [](TWPaletteHost *document) {
        return document->graphicBindingController();
    };

    QWidget *main = makePalette(BranchMain, QStringLiteral("branchMainPalette"));
    auto *form = new QFormLayout(main);
    QComboBox *shape = popUp(
        {{"Line", 1}, {"Rectangle", 2}, {"Oval", 3}, {"Picture", 4}, {"Flexi", 5}, {"Cloud", 6}});
    form->addRow(dadoZiz("Shape"), shape);
    // The factory copies the combo box and the lookup, so it can run after the constructor has
    // returned.
    addBinding([=](TWPaletteHost *d) { return bindPopUp(shape, controller(d), "branchType"); });
    QComboBox *connection = popUp(lineStyles());
    form->addRow(dadoZiz("Connection Line"), connection);
    addBinding(
        [=](TWPaletteHost *d) { return bindPopUp(connection, controller(d), "connectionStyle"); });
    addBinding([=](TWPaletteHost *d) {
        // The connection line menu's enabled state follows connectionStyleEnabled.
        return bindEnabled(connection, controller(d), "connectionStyleEnabled");
    });
    const QList<std::pair<const char *, const char *>> boxes{
        {"Boundary", "hasBoundary"},
        {"Check Box", "showCheckBox"},
        {"Hide Children's Numbers", "hideChildrenOutlineNumbers"},
        {"Restart Children's Numbers", "resetChildrenOutlineNumbers"},
        {"Own Numbering for Children", "childrenOutlineNumberFormatOverrideEnabled"}};
    for (const auto &[title, key] : boxes) {
        auto *box = new QCheckBox(dadoZiz(title));
        form->addRow(box);
        addBinding([=, key = QString::fromLatin1(key)](TWPaletteHost *d) {
            return bindCheckBox(box, controller(d), key);
        });
    }
    QPushButton *format =
        button(main, "Numbering Format...", [this] { editOutlineNumberingFormat(); });
    form->addRow(format);
    addBinding([=](TWPaletteHost *d) {
        // The format button is enabled only when the override key's value, read as an int, is 1.
        return bindEnabled(format, controller(d), "childrenOutlineNumberFormatOverrideEnabled",
                           [](const QVariant &v) { return QVariant(v.toInt() == 1); });
    });

    // Suggestions and hyperlinks fill their own views.
    auto *suggestions = new TWBranchSuggestionPaletteController(
        makePalette(BranchSuggestions, QStringLiteral("branchSuggestionsPalette")),
        [this]() -> TWMapsDoc * { return document() ? document()->mapsDocument() : nullptr; },
        this);
    // The suggestion controller gets a getter that asks for the maps document at call time, and
    // null without a document.
    suggestions->awakeFromNib();
    auto *hyperlinks = new TWHyperlinkPalette;
    auto *hyperlinkLayout =
        new QVBoxLayout(makePalette(BranchHyperlink, QStringLiteral("branchHyperlinkPalette")));
    hyperlinkLayout->addWidget(hyperlinks);
    // The hyperlink palette is not a binder. This factory only hands it the document and returns
    // null, so setDocument adds nothing for it.
    addBinding([hyperlinks](TWPaletteHost *d) -> KeyValueBinder * {
        hyperlinks->setDocument(d);
        return nullptr;
    });

    fitPalettes();
}

TWPaletteTable TWBranchPalettes::paletteDictionary() const
{
    const Color green = Color::colorWithDeviceRed(0.34, 0.57, 0.11, 1.0);
    TWPaletteTable table;
    table.insert(BranchMain, entry(BranchMain, "Branch", green));
    table.insert(BranchSuggestions, entry(BranchSuggestions, "Ideaspinner", green));
    table.insert(BranchHyperlink, entry(BranchHyperlink, "Hyperlinks", green));
    return table;
}

void TWBranchPalettes::editOutlineNumberingFormat()
{
    // The panel edits the children's format override on the binding controller.
    if (document())
        TWOutlineFormatSettingsPanelController::sharedPanelController().displayPanelForObject(
            document()->graphicBindingController(),
            QStringLiteral("childrenOutlineNumberFormatOverride"));
}

// --- TWGeneralPalettes ---

TWGeneralPalettes::TWGeneralPalettes(QObject *parent) : TWPaletteGroup(parent)
{
    using namespace KeyValueBinders;
    const auto controller = [](TWPaletteHost *document) {
        return document->graphicBindingController();
    };
    // The helpers capture by reference only while the constructor runs. The binding lambdas they
    // add copy the widget, the lookup and the key.
    const auto check = [&](QFormLayout *form, const char *title, const char *key) {
        auto *box = new QCheckBox(dadoZiz(title));
        form->addRow(box);
        addBinding([=, key = QString::fromLatin1(key)](TWPaletteHost *d) {
            return bindCheckBox(box, controller(d), key);
        });
    };
    const auto well = [&](QFormLayout *form, const char *title, const char *key) {
        auto *colour = new ColorWell;
        colour->setFixedSize(44, 22);
        form->addRow(dadoZiz(title), colour);
        addBinding([=, key = QString::fromLatin1(key)](TWPaletteHost *d) {
            return bindColorWell(colour, controller(d), key);
        });
    };
    const auto number = [&](QFormLayout *form, const char *title, const char *key, double max) {
        // Number fields run from 0 up to the given maximum in steps of 0.5, and are named after
        // their key.
        NumberField *box = spin(0, max, 0.5);
        box->setObjectName(QString::fromLatin1(key));
        form->addRow(dadoZiz(title), box);
        addBinding([=, key = QString::fromLatin1(key)](TWPaletteHost *d) {
            return bindSpinBox(box, controller(d), key);
        });
        return box;
    };
    const auto choice = [&](QFormLayout *form, const char *title, const char *key,
                            const QList<std::pair<const char *, int>> &items) {
        QComboBox *box = popUp(items);
        box->setObjectName(QString::fromLatin1(key));
        form->addRow(dadoZiz(title), box);
        addBinding([=, key = QString::fromLatin1(key)](TWPaletteHost *d) {
            return bindPopUp(box, controller(d), key);
        });
    };

    auto *fill = new QFormLayout(makePalette(GeneralFill, QStringLiteral("generalFillPalette")));
    check(fill, "Inherit Fill", "inheritsFill");
    check(fill, "Fill", "drawsFill");
    well(fill, "Color", "fillColor");

    auto *line = new QFormLayout(makePalette(GeneralLine, QStringLiteral("generalLinePalette")));
    check(line, "Inherit Line", "inheritsStroke");
    check(line, "Line", "drawsStroke");
    well(line, "Color", "strokeColor");
    number(line, "Width", "strokeWidth", 50);
    choice(line, "Style", "strokeStyle", lineStyles());

    QWidget *shadowPalette = makePalette(GeneralShadow, QStringLiteral("generalShadowPalette"));
    auto *shadowRow = new QHBoxLayout(shadowPalette);
    auto *shadow = new QFormLayout;
    check(shadow, "Inherit Shadow", "inheritsShadow");
    check(shadow, "Shadow", "drawsShadow");
    well(shadow, "Color", "shadowColor");
    number(shadow, "Blur", "shadowBlurRadius", 50);
    shadow->addRow(button(shadowPalette, "Default", [this] { restoreDefaultShadow(); }));
    shadowRow->addLayout(shadow, 1);
    // The shadow position box is bound by hand in setDocument.
    m_shadowPositionBox = new TWShadowPositionBox(shadowPalette);
    m_shadowPositionBox->setFixedSize(60, 60);
    shadowRow->addWidget(m_shadowPositionBox, 0, Qt::AlignTop);

    auto *corner =
        new QFormLayout(makePalette(GeneralCorner, QStringLiteral("generalCornerPalette")));
    choice(corner, "Corners", "cornerMode", {{"Square", 0}, {"Rounded", 1}, {"Angled", 2}});
    number(corner, "Amount", "cornerAmount", 100);

    auto *terminator =
        new QFormLayout(makePalette(GeneralTerminator, QStringLiteral("generalTerminatorPalette")));
    // Start and end share one list, so each stores the index of its end.
    choice(terminator, "Start", "terminatorStartEnd", terminators());
    number(terminator, "Start Size", "terminatorStartWidth", 50);
    choice(terminator, "End", "terminatorEndEnd", terminators());
    number(terminator, "End Size", "terminatorEndWidth", 50);

    QWidget *ordering = makePalette(GeneralOrdering, QStringLiteral("generalOrderingPalette"));
    auto *orderingRow = new QHBoxLayout(ordering);
    orderingRow->addWidget(button(ordering, "To Front", [this] { graphicBringToFront(); }));
    orderingRow->addWidget(button(ordering, "Forward", [this] { graphicBringForward(); }));
    orderingRow->addWidget(button(ordering, "Back", [this] { graphicSendBack(); }));
    orderingRow->addWidget(button(ordering, "To Back", [this] { graphicSendToBack(); }));

    // The style list comes with the style palettes; the view is theirs to fill.
    makePalette(GeneralStyle, QStringLiteral("generalStylePalette"));

    QWidget *textPalette = makePalette(GeneralText, QStringLiteral("generalTextPalette"));
    auto *text = new QFormLayout(textPalette);
    well(text, "Text Color", "fontColor");
    number(text, "Maximum Width", "textMaxWidth", 2000);
    text->addRow(button(textPalette, "Font...", [this] { textSetFont(); }));

    fitPalettes();
}

void TWGeneralPalettes::setDocument(TWPaletteHost *document)
{
    // Without the position box, only the factory bindings follow the document.
    if (!m_shadowPositionBox) {
        TWPaletteGroup::setDocument(document);
        return;
    }
    // The old offset bindings and the refresh connection are removed before rebinding.
    m_shadowPositionBox->unbind(QStringLiteral("xOffset"));
    m_shadowPositionBox->unbind(QStringLiteral("yOffset"));
    disconnect(m_shadowConnection);
    TWPaletteGroup::setDocument(document);
    if (!document)
        return;
    TWGraphicBindingController *controller = document->graphicBindingController();
    // The box shows the controller's shadow offsets and is enabled only when drawsShadow is
    // nonzero.
    const auto show = [box = m_shadowPositionBox.data(), controller] {
        box->setValueForKey(QStringLiteral("xOffset"), controller->shadowOffsetWidth());
        box->setValueForKey(QStringLiteral("yOffset"), controller->shadowOffsetHeight());
        box->setEnabled(controller->drawsShadow() != 0);
    };
    show();
    // Dragging in the box writes its offsets to the controller as floats.
    m_shadowPositionBox->bind(QStringLiteral("xOffset"), [controller](const QVariant &v) {
        controller->setValueForKey(v.toFloat(), QStringLiteral("shadowOffsetWidth"));
    });
    m_shadowPositionBox->bind(QStringLiteral("yOffset"), [controller](const QVariant &v) {
        controller->setValueForKey(v.toFloat(), QStringLiteral("shadowOffsetHeight"));
    });
    m_shadowConnection = connect(controller, &KeyValueBindable::valueChanged, m_shadowPositionBox,
                                 [show](const QString &key) {
                                     // Any key starting with "shadow" (including the offsets and
                                     // the colour), or drawsShadow, refreshes the box.
                                     if (key.startsWith(u"shadow") || key == u"drawsShadow")
                                         show();
                                 });
}

TWPaletteTable TWGeneralPalettes::paletteDictionary() const
{
    // All general palettes share one colour.
    const Color gold = Color::colorWithDeviceRed(0.82, 0.63, 0.06, 1.0);
    TWPaletteTable table;
    table.insert(GeneralFill, entry(GeneralFill, "Fill", gold));
    table.insert(GeneralLine, entry(GeneralLine, "Line", gold));
    table.insert(GeneralShadow, entry(GeneralShadow, "Shadow", gold));
    table.insert(GeneralCorner, entry(GeneralCorner, "Corner", gold));
    table.insert(GeneralTerminator, entry(GeneralTerminator, "Terminator", gold));
    table.insert(GeneralOrdering, entry(GeneralOrdering, "Ordering", gold));
    table.insert(GeneralStyle, entry(GeneralStyle, "Graphic Style", gold));
    table.insert(GeneralText, entry(GeneralText, "Text", gold));
    return table;
}

namespace {
TWMap *currentMapOf(TWPaletteHost *document)
{
    // Returns the maps document's current map, or null without a document or maps document.
    if (!document || !document->mapsDocument())
        return nullptr;
    return document->mapsDocument()->currentMap().get();
}
} // namespace

void TWGeneralPalettes::graphicBringForward()
{
    // The ordering commands act on the current map's selected graphics, not on every selected map.
    if (TWMap *map = currentMapOf(document()))
        map->publicMoveSelectedGraphicsForward();
}

void TWGeneralPalettes::graphicBringToFront()
{
    if (TWMap *map = currentMapOf(document()))
        map->publicMoveSelectedGraphicsToFront();
}

void TWGeneralPalettes::graphicSendToBack()
{
    if (TWMap *map = currentMapOf(document()))
        map->publicMoveSelectedGraphicsToBack();
}

void TWGeneralPalettes::graphicSendBack()
{
    if (TWMap *map = currentMapOf(document()))
        map->publicMoveSelectedGraphicsBack();
}

void TWGeneralPalettes::restoreDefaultShadow()
{
    // Without a document, the button does nothing.
    if (document())
        document()->graphicBindingController()->restoreDefaultShadow();
}

void TWGeneralPalettes::textSetFont()
{
    // The same panel as the toolbar's: it opens on the selection's font.
    if (TWPaletteHost *doc = document())
        doc->orderFrontFontPanel();
}
