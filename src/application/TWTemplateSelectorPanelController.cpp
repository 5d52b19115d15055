/*
 * Builds and runs the two-page chooser for a new map: first a list of template groups beside a
 * grid of the selected group's templates, then a grid of themes. Groups come from the template
 * controller and themes from the theme manager, either the ones passed in or the shared ones. Both
 * are copied into item models, and their selection models drive what each page shows and what the
 * selected* accessors return. The dialog is built once on first request and kept. Each run reloads
 * the content, reopens the template page, makes the dialog modal to the given window or to the
 * application, and returns the result that finish() or a close stored.
 */
#include "application/TWTemplateSelectorPanelController.h"

#include "interface/WindowPlacement.h"
#include "palettes/TWThemePanels.h"
#include "platform/TWLocalizedString.h"
#include "platform/UserDefaults.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

// Looks the key up in the DadoZiz string table, for every title and label of the panel.
QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, QString::fromLatin1(key));
}

// Auto-default is off so that a button taking focus does not become the one Return presses. Only
// the buttons made default on purpose answer Return.
QPushButton *button(QHBoxLayout *row, const QString &title, const char *name)
{
    auto *b = new QPushButton(title);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
}

// Takes the smallest selected row because selectedRows() gives no order: with rows 3 and 1
// selected the result is 1. Gives -1 when nothing is selected.
int firstSelectedRow(const QItemSelectionModel *selection)
{
    int first = -1;
    for (const QModelIndex &index : selection->selectedRows())
        first = first < 0 ? index.row() : std::min(first, index.row());
    return first;
}

// Selects the whole row on its own and makes it current. A row out of range, such as row 0 of an
// empty model, clears the selection instead, so the matching selected* accessor gives null.
void selectRow(QItemSelectionModel *selection, int row)
{
    const QModelIndex index = selection->model()->index(row, 0);
    if (!index.isValid()) {
        selection->clearSelection();
        return;
    }
    selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

// A size that is missing or not positive is the registered 100.
double previewSide(const UserDefaults &defaults, const QString &key)
{
    const double side = defaults.doubleForKey(key);
    return side > 0 ? side : 100.0;
}

} // namespace

// The models and selection models are children of this object, not of the dialog, so they survive
// releaseSharedPanel() and a rebuilt panel reuses them.
TWTemplateSelectorPanelController::TWTemplateSelectorPanelController(
    TWTemplateController *templates, TWThemeManager *themes, QObject *parent)
    : QObject(parent), m_templateController(templates), m_themeManager(themes),
      m_groupsModel(new QStandardItemModel(this)),
      m_groupsSelection(new QItemSelectionModel(m_groupsModel, this)),
      m_templatesModel(new QStandardItemModel(this)),
      m_templatesSelection(new QItemSelectionModel(m_templatesModel, this)),
      m_themes(new TWThemeList(this))
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.registerDefaults({{TemplatePreviewSizeKey, 100.0}, {ThemePreviewSizeKey, 100.0}});
    // Kept so the destructor can cut it: the standard defaults object outlives this controller.
    // The key passed on names the one default that changed.
    m_defaultsConnection = connect(&defaults, &UserDefaults::changed, this,
                                   [this](const QString &key) { updatePreviewSizes(key); });
    // Any change of group selection refills the template model from the newly selected group.
    connect(m_groupsSelection, &QItemSelectionModel::selectionChanged, this,
            [this] { showTemplatesOfSelectedGroup(); });
}

TWTemplateSelectorPanelController::~TWTemplateSelectorPanelController()
{
    // Not a child of this object, so it is deleted here. The QPointer is null if the dialog is
    // already gone, and deleting null does nothing.
    disconnect(m_defaultsConnection);
    delete m_panel;
}

namespace {

// Never destroyed; its window goes with the application object.
TWTemplateSelectorPanelController *s_shared = nullptr;

} // namespace

TWTemplateSelectorPanelController &
TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController()
{
    if (!s_shared)
        s_shared = new TWTemplateSelectorPanelController;
    return *s_shared;
}

void TWTemplateSelectorPanelController::releaseSharedPanel()
{
    // Only the dialog goes. Its QPointers, and those of its child widgets, become null, so
    // templateSelectorPanel() builds everything again on the next call.
    if (s_shared)
        delete s_shared->m_panel;
}

TWTemplateController &TWTemplateSelectorPanelController::templateController() const
{
    // Resolved on each call, so setLibraries() takes effect on the next reload.
    return m_templateController ? *m_templateController
                                : TWTemplateController::sharedTemplateController();
}

TWThemeManager &TWTemplateSelectorPanelController::themeManager() const
{
    return m_themeManager ? *m_themeManager : TWThemeManager::sharedThemeManager();
}

void TWTemplateSelectorPanelController::updatePreviewSizes(const QString &key)
{
    const UserDefaults &defaults = UserDefaults::standard();
    // An empty key updates both grids, as at panel creation. Template previews keep the 4:3 shape
    // of the framed previews: a width of 120 gives 120×90. Theme previews are square.
    if (m_templateGrid && (key.isEmpty() || key == TemplatePreviewSizeKey)) {
        const double width = previewSide(defaults, TemplatePreviewSizeKey);
        m_templateGrid->setPreviewSize(QSizeF(width, 0.75 * width));
    }
    if (m_themeGrid && (key.isEmpty() || key == ThemePreviewSizeKey)) {
        const double side = previewSide(defaults, ThemePreviewSizeKey);
        m_themeGrid->setPreviewSize(QSizeF(side, side));
    }
}

QDialog *TWTemplateSelectorPanelController::templateSelectorPanel()
{
    if (m_panel)
        return m_panel;
    m_panel = new QDialog;
    m_panel->setObjectName(QStringLiteral("TWTemplateSelectorPanel"));
    m_panel->setWindowTitle(dadoZiz("New Map"));
    WindowPlacement::place(m_panel, QSize(640, 440));
    // Escape or closing the window is a cancel, never the last run's result.
    connect(m_panel, &QDialog::rejected, this, [this] {
        // finish() also ends in a rejection for a cancel. m_finishing keeps this handler from
        // touching the result finish() has just stored.
        if (m_panel && m_panel->result() == QDialog::Rejected && !m_finishing)
            m_panelResult = Cancelled;
    });
    auto *layout = new QVBoxLayout(m_panel);
    m_contentView = new QStackedWidget;
    layout->addWidget(m_contentView, 1);

    // The template page: groups on the left, their templates on the right.
    m_templateSelectorView = new QWidget;
    auto *templatePage = new QVBoxLayout(m_templateSelectorView);
    templatePage->setContentsMargins(0, 0, 0, 0);
    templatePage->addWidget(new QLabel(dadoZiz("Choose a template for the new map:")));
    auto *lists = new QHBoxLayout;
    m_groupsView = new QListView;
    m_groupsView->setModel(m_groupsModel);
    m_groupsView->setSelectionModel(m_groupsSelection);
    m_groupsView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_groupsView->setMaximumWidth(160);
    lists->addWidget(m_groupsView);
    auto *templateScroll = new QScrollArea;
    m_templateGrid = new TWImageGrid;
    m_templateGrid->setObjectName(QStringLiteral("templatePreviewGrid"));
    m_templateGrid->setDrawTitle(false);
    // The grid shares this controller's model and selection, so selectedTemplate() reads exactly
    // what the grid shows.
    m_templateGrid->setModel(m_templatesModel, m_templatesSelection);
    m_templateGrid->setScrollView(templateScroll);
    // As delegate, a double click in either grid comes back as ok().
    m_templateGrid->setDelegate(this);
    lists->addWidget(templateScroll, 1);
    templatePage->addLayout(lists, 1);
    auto *templateButtons = new QHBoxLayout;
    templateButtons->addStretch(1);
    connect(button(templateButtons, dadoZiz("Cancel"), "cancel"), &QPushButton::clicked, this,
            &TWTemplateSelectorPanelController::cancel);
    QPushButton *next = button(templateButtons, dadoZiz("Next"), "templateNext");
    next->setDefault(true);
    m_templateGrid->enableWhileChosen(next);
    connect(next, &QPushButton::clicked, this, &TWTemplateSelectorPanelController::templateNext);
    templatePage->addLayout(templateButtons);

    // The theme page.
    m_themeSelectorView = new QWidget;
    auto *themePage = new QVBoxLayout(m_themeSelectorView);
    themePage->setContentsMargins(0, 0, 0, 0);
    themePage->addWidget(new QLabel(dadoZiz("Choose a theme for the new map:")));
    auto *themeScroll = new QScrollArea;
    m_themeGrid = new TWImageGrid;
    m_themeGrid->setObjectName(QStringLiteral("themePreviewGrid"));
    m_themeGrid->setModel(m_themes->model(), m_themes->selectionModel());
    m_themeGrid->setScrollView(themeScroll);
    m_themeGrid->setDelegate(this);
    themePage->addWidget(themeScroll, 1);
    auto *themeButtons = new QHBoxLayout;
    connect(button(themeButtons, dadoZiz("Previous"), "themePrevious"), &QPushButton::clicked, this,
            &TWTemplateSelectorPanelController::themePrevious);
    themeButtons->addStretch(1);
    connect(button(themeButtons, dadoZiz("Cancel"), "cancel"), &QPushButton::clicked, this,
            &TWTemplateSelectorPanelController::cancel);
    connect(button(themeButtons, dadoZiz("No Theme"), "noTheme"), &QPushButton::clicked, this,
            &TWTemplateSelectorPanelController::noTheme);
    QPushButton *finished = button(themeButtons, dadoZiz("Done"), "done");
    finished->setDefault(true);
    m_themeGrid->enableWhileChosen(finished);
    connect(finished, &QPushButton::clicked, this, &TWTemplateSelectorPanelController::done);
    themePage->addLayout(themeButtons);

    // The template page is the stack's first page and the theme page its second. showsThemeView()
    // compares against the theme page.
    m_contentView->addWidget(m_templateSelectorView);
    m_contentView->addWidget(m_themeSelectorView);
    // An empty key applies both preview sizes now that both grids exist.
    updatePreviewSizes(QString());
    reloadContent();
    m_themes->selectTheme(0);
    showTemplateView();
    return m_panel;
}

void TWTemplateSelectorPanelController::reloadContent()
{
    // The selection is captured before the model is cleared. A group is found again by pointer, so
    // a group missing from the new list falls back to row 0.
    const std::shared_ptr<TWTemplateGroup> previous = selectedTemplateGroup();
    m_groups = templateController().allTemplateGroups();
    m_groupsModel->clear();
    for (const std::shared_ptr<TWTemplateGroup> &group : std::as_const(m_groups)) {
        auto *item = new QStandardItem(group->name);
        item->setEditable(false);
        m_groupsModel->appendRow(item);
    }
    const int kept = previous ? int(m_groups.indexOf(previous)) : -1;
    selectRow(m_groupsSelection, kept >= 0 ? kept : 0);
    // Called directly because selecting row 0 of an empty list emits no change, and the old
    // templates would otherwise stay.
    showTemplatesOfSelectedGroup();

    // The selected theme is kept by pointer the same way, falling back to the first theme.
    const std::shared_ptr<TWTheme> theme = selectedTheme();
    const TWThemeManager::ThemeList themes = themeManager().orderedThemes();
    m_themes->setThemes(themes);
    const int themeRow = theme ? int(themes.indexOf(theme)) : -1;
    m_themes->selectTheme(themeRow >= 0 ? themeRow : 0);
}

void TWTemplateSelectorPanelController::showTemplatesOfSelectedGroup()
{
    m_templatesModel->clear();
    if (const std::shared_ptr<TWTemplateGroup> group = selectedTemplateGroup()) {
        for (const std::shared_ptr<TWTemplate> &entry : std::as_const(group->templates)) {
            auto *item = new QStandardItem(entry->name);
            item->setEditable(false);
            // The framed preview is the decoration the grid draws for each template.
            item->setData(entry->previewImage, Qt::DecorationRole);
            m_templatesModel->appendRow(item);
        }
    }
    // Selects the first template, or clears the selection when the group has none.
    selectRow(m_templatesSelection, 0);
}

std::shared_ptr<TWTemplateGroup> TWTemplateSelectorPanelController::selectedTemplateGroup() const
{
    const int row = firstSelectedRow(m_groupsSelection);
    // Model rows mirror m_groups in order, so a row indexes the list directly. The bounds check
    // covers an empty list.
    return row >= 0 && row < m_groups.size() ? m_groups[row] : nullptr;
}

std::shared_ptr<TWTemplate> TWTemplateSelectorPanelController::selectedTemplate() const
{
    const std::shared_ptr<TWTemplateGroup> group = selectedTemplateGroup();
    const int row = firstSelectedRow(m_templatesSelection);
    // The template model is filled from this same group's list in order, so the row indexes it
    // directly.
    return group && row >= 0 && row < group->templates.size() ? group->templates[row] : nullptr;
}

std::shared_ptr<TWTheme> TWTemplateSelectorPanelController::selectedTheme() const
{
    return m_themes->selectedTheme();
}

void TWTemplateSelectorPanelController::showTemplateView()
{
    // Builds the panel first if needed, so the page widgets exist.
    templateSelectorPanel();
    m_contentView->setCurrentWidget(m_templateSelectorView);
    giveKeyboardToChoice();
}

void TWTemplateSelectorPanelController::showThemeView()
{
    templateSelectorPanel();
    m_contentView->setCurrentWidget(m_themeSelectorView);
    giveKeyboardToChoice();
}

void TWTemplateSelectorPanelController::giveKeyboardToChoice()
{
    // Each page opens with the keys in what it asks the user to choose, so
    // that the arrows choose at once: the templates (the list of groups
    // beside them mostly holds one), then the themes.
    TWImageGrid *choice = showsThemeView() ? m_themeGrid : m_templateGrid;
    if (choice)
        choice->setFocus(Qt::OtherFocusReason);
}

bool TWTemplateSelectorPanelController::showsThemeView() const
{
    // False before the panel is built.
    return m_contentView && m_contentView->currentWidget() == m_themeSelectorView;
}

void TWTemplateSelectorPanelController::ok(TWImageGrid *grid)
{
    if (grid == m_templateGrid)
        templateNext();
    else if (grid == m_themeGrid)
        done();
}

void TWTemplateSelectorPanelController::finish(int result)
{
    // Stored before done() is called, because done() can emit the rejection whose handler also
    // writes the result. For example, cancel() stores 0 and then calls done(Rejected).
    m_panelResult = result;
    if (m_panel) {
        m_finishing = true;
        // Ends the exec() loop of runModalSheetForWindow().
        m_panel->done(result == Cancelled ? QDialog::Rejected : QDialog::Accepted);
        m_finishing = false;
    }
}

int TWTemplateSelectorPanelController::runModalSheetForWindow(QWidget *window)
{
    QDialog *panel = templateSelectorPanel();
    reloadContent();
    showTemplateView();
    if (window) {
        // setParent() resets the window flags, so Qt::Dialog is passed again to keep the panel a
        // separate window. Window modality blocks only the given window.
        panel->setParent(window, panel->windowFlags() | Qt::Dialog);
        panel->setWindowModality(Qt::WindowModal);
    } else {
        panel->setParent(nullptr, panel->windowFlags() | Qt::Dialog);
        panel->setWindowModality(Qt::ApplicationModal);
    }
    // Made a window again above: the page shown names the keys' place anew.
    giveKeyboardToChoice();
    m_running = true;
    // Blocks until finish() or a close ends the dialog.
    panel->exec();
    m_running = false;
    // The panel may outlive the window it was a sheet on.
    panel->setParent(nullptr, panel->windowFlags() | Qt::Dialog);
    return m_panelResult;
}

std::unique_ptr<TWTemplateSelectorPanelController>
TWTemplateSelectorPanelController::makeAnother() const
{
    // Null libraries stay null, so the new chooser also falls back to the shared ones.
    return std::make_unique<TWTemplateSelectorPanelController>(m_templateController,
                                                               m_themeManager);
}

void TWTemplateSelectorPanelController::rereadTemplates()
{
    // The groups are forgotten first so that allTemplateGroups() reads the files again. Without a
    // panel, its first build loads the fresh groups anyway.
    templateController().forgetTemplateGroups();
    if (m_panel)
        reloadContent();
}
