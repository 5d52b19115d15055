/*
 * Holds the theme selector and theme save panels and the name-and-preview list both show.
 * TWThemeList keeps themes and a QStandardItemModel of their names in the same row order, adding
 * each preview once it has rendered. The selector shows that list in an image grid as a
 * window-modal sheet; on Apply it sets the chosen theme on each stored map in one undo group, also
 * recording link line and connection places so that undo and redo put them back as measured. The
 * save panel runs an application-modal dialog that makes a new custom theme from the stored map or
 * updates the selected one, with an alert on failure. TWThemeManager creates each controller on
 * first request; setMaps or setMap must come before ok or save, and cancel clears them.
 */
#include "palettes/TWThemePanels.h"

#include "graphics/TWConnectionGraphic.h"
#include "graphics/TWLinkLine.h"
#include "model/TWMap.h"
#include "model/TWMapBranch.h"
#include "model/TWMapsDoc.h"
#include "platform/Alerts.h"
#include "platform/NotificationCenter.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "platform/WholeFile.h"
#include "render/PictureDrawing.h"

#include <QApplication>
#include <QCheckBox>
#include <QCollator>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, QString::fromLatin1(key));
}

// A size that is missing or not positive is the registered 100.
double previewSide(const UserDefaults &defaults, const QString &key)
{
    const double side = defaults.doubleForKey(key);
    // For example a stored 0 or -5 gives 100, while 150 stays 150.
    return side > 0 ? side : 100.0;
}

} // namespace

// --- the list ---

TWThemeList::TWThemeList(QObject *parent)
    : QObject(parent), m_model(new QStandardItemModel(this)),
      m_selection(new QItemSelectionModel(m_model, this))
{}

void TWThemeList::setThemes(const TWThemeManager::ThemeList &themes)
{
    // Row r of the model is always m_themes[r], which selectedTheme and showReadyPreviews rely on;
    // clearing the model also drops every shown preview, so each is looked up again below.
    m_themes = themes;
    m_model->clear();
    for (const std::shared_ptr<TWTheme> &theme : themes) {
        auto *item = new QStandardItem(theme->name);
        item->setEditable(false);
        m_model->appendRow(item);
    }
    showReadyPreviews();
}

void TWThemeList::showReadyPreviews()
{
    // A preview still rendering shows when it is ready: the list never
    // waits for one.
    bool pending = false;
    // Bounded by both sizes so a mismatch between the list and the model cannot index past either.
    for (qsizetype row = 0; row < m_themes.size() && row < m_model->rowCount(); ++row) {
        QStandardItem *item = m_model->item(int(row));
        // PreviewShownRole marks rows already done, so later passes triggered by picturesReady
        // only touch rows that are still waiting.
        if (!item || item->data(PreviewShownRole).toBool())
            continue;
        if (const std::optional<QImage> preview = m_themes[row]->previewImageIfReady()) {
            item->setData(*preview, Qt::DecorationRole);
            item->setData(true, PreviewShownRole);
        } else {
            pending = true;
        }
    }
    // The connection exists only while some preview is pending: it is made once and dropped when
    // the last preview has shown, and std::exchange clears m_waiting so a later pending pass
    // connects again.
    if (pending && !m_waiting)
        m_waiting = connect(&PictureEvents::shared(), &PictureEvents::picturesReady, this,
                            &TWThemeList::showReadyPreviews);
    else if (!pending && m_waiting)
        disconnect(std::exchange(m_waiting, {}));
}

std::shared_ptr<TWTheme> TWThemeList::selectedTheme() const
{
    // With several rows selected the lowest one wins: rows 4 and 2 selected give the theme of row
    // 2; no selection, or a row past m_themes, gives null.
    const QModelIndexList rows = m_selection->selectedRows();
    int first = -1;
    for (const QModelIndex &index : rows)
        first = first < 0 ? index.row() : std::min(first, index.row());
    return first >= 0 && first < m_themes.size() ? m_themes[first] : nullptr;
}

void TWThemeList::selectTheme(int row)
{
    // Any row out of range, -1 included, clears the selection instead.
    if (row < 0 || row >= m_model->rowCount()) {
        m_selection->clearSelection();
        return;
    }
    m_selection->select(m_model->index(row, 0),
                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the current index without touching the selection just made, so keyboard
    // movement starts from the selected row.
    m_selection->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
}

// --- the selector ---

TWThemeSelectorPanelController::TWThemeSelectorPanelController(QObject *parent)
    : QObject(parent), m_themes(new TWThemeList(this))
{
    UserDefaults &defaults = UserDefaults::standard();
    // The registered 100 is what a missing key reads as; a change of this key resizes the grid's
    // previews.
    defaults.registerDefaults({{PreviewSizeKey, 100.0}});
    m_defaultsConnection =
        connect(&defaults, &UserDefaults::changed, this, [this](const QString &key) {
            if (key == PreviewSizeKey)
                updatePreviewSize();
        });
}

TWThemeSelectorPanelController::~TWThemeSelectorPanelController()
{
    // Disconnected first so a defaults change cannot reach the lambda of a controller that is
    // being destroyed.
    disconnect(m_defaultsConnection);
    delete m_panel;
}

void TWThemeSelectorPanelController::updatePreviewSize()
{
    // No grid exists before the panel is built; themeSelectorPanel calls this at its end to apply
    // the current size.
    if (!m_grid)
        return;
    const double side = previewSide(UserDefaults::standard(), PreviewSizeKey);
    m_grid->setPreviewSize(QSizeF(side, side));
}

void TWThemeSelectorPanelController::setUpdateAllGraphicsToDefaultStyle(bool on)
{
    m_updateAllGraphics = on;
    // Keeps the check box in step when the flag is set from code; the toggled connection below
    // covers clicks.
    if (m_restyle)
        m_restyle->setChecked(on);
}

QDialog *TWThemeSelectorPanelController::themeSelectorPanel()
{
    // Built once and reused, so the grid, check box and buttons keep their state between openings.
    if (m_panel)
        return m_panel;
    m_panel = new QDialog;
    m_panel->setObjectName(QStringLiteral("TWThemeSelector"));
    m_panel->setWindowTitle(dadoZiz("Choose Theme"));
    auto *layout = new QVBoxLayout(m_panel);
    layout->addWidget(new QLabel(dadoZiz("Choose a theme for the selected maps:")));
    auto *scroll = new QScrollArea;
    scroll->setMinimumSize(420, 300);
    m_grid = new TWImageGrid;
    m_grid->setModel(m_themes->model(), m_themes->selectionModel());
    m_grid->setScrollView(scroll);
    m_grid->setDelegate(this);
    layout->addWidget(scroll, 1);
    m_restyle = new QCheckBox(dadoZiz("Restyle all branches with the theme"));
    m_restyle->setObjectName(QStringLiteral("restyle"));
    m_restyle->setChecked(m_updateAllGraphics);
    connect(m_restyle, &QCheckBox::toggled, this, [this](bool on) { m_updateAllGraphics = on; });
    layout->addWidget(m_restyle);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(dadoZiz("Apply"));
    m_grid->enableWhileChosen(buttons->button(QDialogButtonBox::Ok));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { ok(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { cancel(); });
    layout->addWidget(buttons);
    updatePreviewSize();
    return m_panel;
}

void TWThemeSelectorPanelController::beginSheet(QWidget *window)
{
    QDialog *panel = themeSelectorPanel();
    // Passing the dialog's own window flags keeps it a separate window while making it a child of
    // the document window, so WindowModal blocks only that window.
    panel->setParent(window, panel->windowFlags());
    panel->setWindowModality(Qt::WindowModal);
    // The arrows choose a theme at once.
    if (m_grid)
        m_grid->setFocus(Qt::OtherFocusReason);
    // open() returns at once; the outcome arrives later through accepted and rejected, which call
    // ok and cancel.
    panel->open();
}

namespace {

// The map's theme, given back by undo with the map's look.
void setThemeIDUndoably(const std::shared_ptr<TWMap> &map, const std::optional<QString> &id)
{
    // The undo holds the map weakly so it does not keep a closed map alive; calling
    // setThemeIDUndoably again from the undo registers the redo with the ID in force then, so undo
    // and redo keep alternating.
    std::weak_ptr<TWMap> weak = map;
    UndoManager::registerUndo(map->undoManager(), [weak, old = map->themeID()] {
        if (const std::shared_ptr<TWMap> m = weak.lock())
            setThemeIDUndoably(m, old);
    });
    map->setThemeID(id);
}

// Previews and thumbnails follow the restyle, its undo and its redo: run at
// the start and the end of the step, whichever way it is replayed this runs
// once the maps look as the step leaves them.
void refreshPreviewsAfterReplay(UndoManager *undo, const QList<std::weak_ptr<TWMap>> &maps)
{
    UndoManager::registerUndo(undo, [undo, maps] {
        for (const std::weak_ptr<TWMap> &weak : maps)
            if (const std::shared_ptr<TWMap> map = weak.lock()) {
                map->setNeedsUpdatePreviewImage(true);
                if (TWMapsDoc *document = map->document())
                    NotificationCenter::defaultCenter().post(TWMapsDoc::UpdateMapTabsNotification,
                                                             NotificationObject(document->shared_from_this()));
            }
        // Registering again inside the replay puts the refresh into the opposite step (the redo
        // when undoing), so it runs on every later replay too.
        refreshPreviewsAfterReplay(undo, maps);
    });
}

// The link lines and connections of the restyled maps as they were
// measured. A restyle moves their ends, and replaying it would measure them
// again from ends put back one by one, a little off each time (and a
// connection as saved may not be where measuring puts it); the step puts
// them back as recorded instead, once everything else is back.
struct LinkLinePlaces
{
    struct Place
    {
        // Weak pointers let a line or connection removed after the restyle be skipped instead of
        // kept alive.
        std::weak_ptr<TWLinkLine> line;
        Rect bounds;
        Point intermediate1, intermediate2, drawnStart, drawnEnd;
    };
    struct Connection
    {
        std::weak_ptr<TWConnectionGraphic> graphic;
        Rect bounds;
    };
    struct OfMap
    {
        std::weak_ptr<TWMap> map;
        std::vector<Place> lines;
        std::vector<Connection> connections;
    };
    std::vector<OfMap> maps;
};

std::shared_ptr<LinkLinePlaces> takeLinkLinePlaces(const QList<std::shared_ptr<TWMap>> &maps)
{
    // Shared so that the undo closures registered at the start and the end of the step can hold
    // the same record.
    auto taken = std::make_shared<LinkLinePlaces>();
    for (const std::shared_ptr<TWMap> &map : maps) {
        LinkLinePlaces::OfMap of{map, {}, {}};
        for (const std::shared_ptr<TWLinkLine> &line : map->linkLines())
            of.lines.push_back({line, line->bounds(), line->intermediatePoint1(),
                                line->intermediatePoint2(), line->previouslyDrawnStartPoint(),
                                line->previouslyDrawnEndPoint()});
        // Only branches that own a connection graphic are recorded.
        for (const std::shared_ptr<TWMapBranch> &branch : map->allBranches())
            if (const auto &connection = branch->connectionGraphic())
                of.connections.push_back({connection, connection->bounds()});
        taken->maps.push_back(std::move(of));
    }
    return taken;
}

void putBackLinkLinePlaces(UndoManager *undo, const LinkLinePlaces &taken)
{
    // Registration is off while putting things back, so these setters add no undo actions of their
    // own to the step being replayed.
    if (undo)
        undo->disableUndoRegistration();
    for (const LinkLinePlaces::OfMap &of : taken.maps) {
        const std::shared_ptr<TWMap> map = of.map.lock();
        if (!map)
            continue;
        // A connection's curve is kept from its last fit, made while the
        // shapes were put back one by one: it is placed again between the
        // ends as they now stand, and the bounds as recorded put back.
        for (const LinkLinePlaces::Connection &connection : of.connections)
            if (const std::shared_ptr<TWConnectionGraphic> graphic = connection.graphic.lock();
                graphic && graphic->map() == map.get()) {
                graphic->updateBounds();
                graphic->setBounds(connection.bounds);
            }
        for (const LinkLinePlaces::Place &place : of.lines) {
            const std::shared_ptr<TWLinkLine> line = place.line.lock();
            // A line no longer in the map is skipped rather than placed again.
            if (!line || !map->linkLines().contains(line))
                continue;
            line->setIntermediatePoint1(place.intermediate1);
            line->setIntermediatePoint2(place.intermediate2);
            line->setPreviouslyDrawnStartPoint(place.drawnStart);
            line->setPreviouslyDrawnEndPoint(place.drawnEnd);
            line->setBounds(place.bounds);
        }
        // The canvas is sized again from the map as it now stands.
        if (TWMapsDoc *document = map->document())
            NotificationCenter::defaultCenter().post(
                TWMap::PrintCanvasControllerNeedsUpdateWhenIdleNotification, document);
    }
    if (undo)
        undo->enableUndoRegistration();
}

// Registered at the start and the end of the step: whichever way it is
// replayed, `target` is put back last, and `other` when that is replayed.
void registerLinkLinePlaces(UndoManager *undo, std::shared_ptr<LinkLinePlaces> target,
                            std::shared_ptr<LinkLinePlaces> other)
{
    // Roles swap on each replay: undoing puts back `was` and registers a redo that puts back
    // `now`, and that redo registers an undo that puts back `was` again.
    UndoManager::registerUndo(undo, [undo, target, other] {
        registerLinkLinePlaces(undo, other, target);
        putBackLinkLinePlaces(undo, *target);
    });
}

} // namespace

void TWThemeSelectorPanelController::ok()
{
    const std::shared_ptr<TWTheme> theme = m_themes->selectedTheme();
    if (!theme)
        return;
    // One step for every map the theme restyles, wherever it was chosen.
    UndoManager *undo = m_maps.isEmpty() ? nullptr : m_maps.first()->undoManager();
    if (undo)
        undo->beginUndoGrouping();
    QList<std::weak_ptr<TWMap>> changed;
    for (const std::shared_ptr<TWMap> &map : std::as_const(m_maps))
        changed.append(map);
    refreshPreviewsAfterReplay(undo, changed);
    // With no manager or with registration off, no places are taken and none are registered.
    const bool recorded = undo && undo->isUndoRegistrationEnabled();
    const std::shared_ptr<LinkLinePlaces> was = recorded ? takeLinkLinePlaces(m_maps) : nullptr;
    // `now` starts empty and is registered before the restyle; it is filled in after, and the
    // closure registered at the start sees that content through the shared pointer.
    const auto now = std::make_shared<LinkLinePlaces>();
    if (recorded)
        registerLinkLinePlaces(undo, was, now);
    for (const std::shared_ptr<TWMap> &map : std::as_const(m_maps)) {
        setThemeIDUndoably(map, theme->identifier);
        // The check box decides whether every branch's graphics take the theme too.
        map->updateThemeIncludingGraphics(m_updateAllGraphics);
    }
    if (recorded) {
        *now = std::move(*takeLinkLinePlaces(m_maps));
        registerLinkLinePlaces(undo, was, now);
    }
    refreshPreviewsAfterReplay(undo, changed);
    UndoManager::setActionName(undo, dadoZiz("Apply Theme"));
    if (undo)
        undo->endUndoGrouping();
    // The thumbnails show the new look now.
    for (const std::shared_ptr<TWMap> &map : std::as_const(m_maps))
        if (TWMapsDoc *document = map->document())
            NotificationCenter::defaultCenter().post(TWMapsDoc::UpdateMapTabsNotification,
                                                     NotificationObject(document->shared_from_this()));
    // Clears the maps and closes the panel; done(Rejected) is used for Apply as well.
    cancel();
}

void TWThemeSelectorPanelController::cancel()
{
    // Dropping the maps keeps the controller from holding them between openings.
    m_maps.clear();
    if (m_panel)
        m_panel->done(QDialog::Rejected);
}

// --- the save panel ---

TWThemeSavePanelController::TWThemeSavePanelController(TWThemeManager &manager, QObject *parent)
    : QObject(parent), m_manager(manager), m_themes(new TWThemeList(this))
{}

TWThemeSavePanelController::~TWThemeSavePanelController()
{
    delete m_panel;
}

void TWThemeSavePanelController::setNewThemeName(const QString &name)
{
    m_newThemeName = name;
    // Setting the same text again would emit textChanged and reset the cursor, so it is set only
    // when it differs.
    if (m_nameField && m_nameField->text() != name)
        m_nameField->setText(name);
}

void TWThemeSavePanelController::setUpdateExistingTheme(bool on)
{
    m_updateExisting = on;
    // Only one button is checked: sibling radio buttons are exclusive, so the other turns off by
    // itself.
    if (m_updateChoice)
        (on ? m_updateChoice : m_newChoice)->setChecked(true);
}

QDialog *TWThemeSavePanelController::themeSavePanel()
{
    if (m_panel)
        return m_panel;
    m_panel = new QDialog;
    m_panel->setObjectName(QStringLiteral("TWThemeSave"));
    m_panel->setWindowTitle(dadoZiz("Save Theme"));
    auto *layout = new QVBoxLayout(m_panel);
    m_newChoice = new QRadioButton(dadoZiz("Save as a new theme named:"));
    m_nameField = new QLineEdit(m_newThemeName);
    m_nameField->setObjectName(QStringLiteral("name"));
    m_updateChoice = new QRadioButton(dadoZiz("Update an existing theme:"));
    m_list = new QListView;
    m_list->setModel(m_themes->model());
    m_list->setSelectionModel(m_themes->selectionModel());
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(m_newChoice);
    layout->addWidget(m_nameField);
    layout->addWidget(m_updateChoice);
    layout->addWidget(m_list, 1);
    (m_updateExisting ? m_updateChoice : m_newChoice)->setChecked(true);
    // Only the update button is watched: checking the new-theme button unchecks it, which reports
    // false.
    connect(m_updateChoice, &QRadioButton::toggled, this,
            [this](bool on) { m_updateExisting = on; });
    connect(m_nameField, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_newThemeName = text; });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { save(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { cancel(); });
    layout->addWidget(buttons);
    return m_panel;
}

void TWThemeSavePanelController::runModal()
{
    QDialog *panel = themeSavePanel();
    TWThemeManager::ThemeList themes = m_manager.allThemes().values();
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // QCollator compares by locale ignoring case; the stable sort keeps themes with equal names in
    // the manager's order.
    std::stable_sort(themes.begin(), themes.end(), [&collator](const auto &a, const auto &b) {
        return collator.compare(a->name, b->name) < 0;
    });
    m_themes->setThemes(themes);
    panel->setWindowModality(Qt::ApplicationModal);
    // Typing goes where it is asked for: the new theme's name, or the list.
    if (m_updateExisting) {
        m_list->setFocus();
    } else {
        m_nameField->setFocus();
        m_nameField->selectAll();
    }
    // exec blocks in a modal loop until save or cancel calls done on the panel.
    panel->exec();
    // Made afresh for each run (the choices are kept here), so no dialog
    // outlives the application object it was made under.
    delete m_panel;
}

void TWThemeSavePanelController::save()
{
    if (m_updateExisting) {
        const std::shared_ptr<TWTheme> theme = m_themes->selectedTheme();
        // With no theme selected nothing happens and the panel stays open.
        if (!theme)
            return;
        // Without a map nothing is written, yet the panel still closes as after a success.
        if (m_map && !m_manager.updateTheme(*theme, *m_map))
            return alertNotSaved(theme->name);
    } else {
        if (m_nameField)
            m_newThemeName = m_nameField->text();
        // An empty name does nothing and leaves the panel open.
        if (m_newThemeName.isEmpty())
            return;
        if (m_map && !m_manager.createNewCustomThemeWithName(m_newThemeName, *m_map))
            return alertNotSaved(m_newThemeName);
    }
    cancel();
}

void TWThemeSavePanelController::alertNotSaved(const QString &name)
{
    // The panel stays open: the user may choose another name or try again.
    const WholeFile::Result result = WholeFile::lastResult();
    // A true result carries no error, so only the name is shown; otherwise its explanation follows
    // after a blank line.
    Alerts::current().runAlertPanel(
        dadoZiz("The theme could not be saved."),
        result ? name : name + QStringLiteral("\n\n") + result.explanation(),
        {TWLocalizedString(StringTable::General, QStringLiteral("OK"))});
}

void TWThemeSavePanelController::cancel()
{
    // The map is released so the controller does not keep it between runs.
    m_map.reset();
    if (m_panel)
        m_panel->done(QDialog::Rejected);
}

// --- opening them ---

TWThemeSelectorPanelController &TWThemeManager::themeSelectorPanelController()
{
    // Made on first request and kept by the manager from then on, so its panel and choices
    // persist.
    if (!m_selector)
        m_selector = std::make_shared<TWThemeSelectorPanelController>();
    return *m_selector;
}

TWThemeSavePanelController &TWThemeManager::themeSavePanelController()
{
    if (!m_save)
        m_save = std::make_shared<TWThemeSavePanelController>(*this);
    return *m_save;
}

void TWThemeManager::showThemeSelectorPanel(QWidget *window,
                                            const QList<std::shared_ptr<TWMap>> &maps)
{
    // Without a window there is nothing to attach the sheet to, so only a warning is logged.
    if (!window) {
        qWarning("Can't locate window for the document");
        return;
    }
    TWThemeSelectorPanelController &selector = themeSelectorPanelController();
    // Built first so the grid is attached to the list model before the themes arrive.
    selector.themeSelectorPanel();
    // The themes are reloaded from the manager on each opening, so added or renamed themes appear.
    selector.themesArrayController()->setThemes(orderedThemes());
    selector.setMaps(maps);
    selector.beginSheet(window);
}

void TWThemeManager::showThemeSavePanel(const std::shared_ptr<TWMap> &map)
{
    TWThemeSavePanelController &panel = themeSavePanelController();
    // The map must be set before runModal, which blocks until the dialog closes.
    panel.setMap(map);
    panel.runModal();
}
