/*
 * Runs a single preferences window whose four panes are all built in the constructor; each pane
 * writes its defaults at once as its controls change. Only the General and Font panes get toolbar
 * items; the Appearance and ScreenWriter panes are reached only through their show methods.
 * showView swaps the window's central widget and resizes the window around it, and selectItem
 * keeps the toolbar's checked item matching the shown pane. The Font pane works with the shared
 * FontPanel: setFont records which of six fonts is being edited, and the panel's callback,
 * changeFont, stores the converted font and signals the fields to refresh. The update-check
 * controls read and write the check-at-start-up and interval defaults, and updateSettingsChanged
 * redraws them.
 */
#include "application/TWPreferencesInterface.h"

#include "application/TWToolbarImages.h"
#include "application/TWUpdateController.h"
#include "interface/FontPanel.h"
#include "interface/WindowPlacement.h"
#include "platform/CFormat.h"
#include "platform/TWLocalizedString.h"
#include "platform/UserDefaults.h"
#include "support/TWPreferences.h"

#include <QAbstractSpinBox>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, key);
}

UserDefaults &defaults()
{
    return UserDefaults::standard();
}

// identifier points at one of the class's static identifier strings, which are compared by value.
struct ItemDescription
{
    const QString *identifier;
    const char *label;
    const char *image;
};

const ItemDescription *itemDescription(const QString &identifier)
{
    // Lookup is a linear search over four entries; an unknown identifier gives null, and
    // itemForItemIdentifier then makes no action for it.
    static const ItemDescription descriptions[] = {
        {&TWPreferencesInterface::GeneralItem, "General", "TWPreferencesSwitch"},
        {&TWPreferencesInterface::FontItem, "Font", "TWPreferencesText"},
        {&TWPreferencesInterface::AppearanceItem, "Apperance", "Circle3"},
        {&TWPreferencesInterface::ScreenWriterItem, "ScreenWriter", "TWToolbarScreenwriterWindow"},
    };
    for (const ItemDescription &description : descriptions)
        if (*description.identifier == identifier)
            return &description;
    return nullptr;
}

// A check box that shows and writes a boolean default.
QCheckBox *defaultsCheckBox(const char *title, const char *key, QWidget *parent)
{
    auto *box = new QCheckBox(dadoZiz(title), parent);
    const QString k = QString::fromLatin1(key);
    box->setChecked(defaults().boolForKey(k));
    QObject::connect(box, &QCheckBox::toggled, box,
                     [k](bool checked) { defaults().setBool(checked, k); });
    return box;
}

// Pairs a pane label with the TWPreferences getter and setter for one default font.
struct FontSlot
{
    const char *title;
    Font (*get)();
    void (*set)(const Font &);
};

// By font selection, 1 to 6.
const FontSlot FontSlots[] = {
    {"Center Branch:", &TWPreferences::centerFont, &TWPreferences::setCenterFont},
    {"First Level Branches:", &TWPreferences::firstLevelFont, &TWPreferences::setFirstLevelFont},
    {"Branches:", &TWPreferences::branchFont, &TWPreferences::setBranchFont},
    {"Attached Graphics:", &TWPreferences::attachedGraphicFont,
     &TWPreferences::setAttachedGraphicFont},
    {"Branch Notes:", &TWPreferences::branchNotesFont, &TWPreferences::setBranchNotesFont},
    {"Outline Numbers:", &TWPreferences::outlineNumberFont, &TWPreferences::setOutlineNumberFont},
};

const FontSlot *fontSlot(int selection)
{
    // Maps tags 1 to 6 onto FontSlots[0] to [5]: tag 4 gives the attached-graphic slot, while 0 or
    // 7 give null.
    if (selection < 1 || selection > int(std::size(FontSlots)))
        return nullptr;
    return &FontSlots[selection - 1];
}

} // namespace

TWPreferencesInterface &TWPreferencesInterface::sharedPreferencesInterface()
{
    // Created on first use and never deleted.
    static TWPreferencesInterface *shared = new TWPreferencesInterface;
    return *shared;
}

TWPreferencesInterface::TWPreferencesInterface()
{
    m_window = std::make_unique<QMainWindow>();
    m_window->setObjectName(QStringLiteral("preferencesWindow"));
    m_window->setWindowTitle(dadoZiz("Preferences"));
    // The panes are built before awakeFromNib, which shows the General pane and sizes the window
    // to it.
    buildGeneralView();
    buildFontView();
    buildAppearanceView();
    buildScreenWriterView();
    awakeFromNib();
}

TWPreferencesInterface::~TWPreferencesInterface()
{
    if (m_window)
        m_window->removeEventFilter(this);
    // Replaces the font panel's callback, which captures this object, with null.
    FontPanel::shared().setTarget(m_window.get(), nullptr);
}

void TWPreferencesInterface::awakeFromNib()
{
    // The filter watches for the window's close so that pending spin-box edits are committed.
    m_window->installEventFilter(this);
    // The font panel's changes reach the controller while this window is its target.
    FontPanel::shared().setTarget(m_window.get(), [this](FontPanel &panel) { changeFont(panel); });

    m_toolbar = new QToolBar(m_window.get());
    m_toolbar->setObjectName(ToolbarIdentifier);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setIconSize(QSize(32, 32));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The toolbar cannot be hidden through its context menu.
    m_toolbar->toggleViewAction()->setEnabled(false);
    m_toolbarGroup = new QActionGroup(m_toolbar);
    // An exclusive group keeps at most one pane item checked.
    m_toolbarGroup->setExclusive(true);
    // Each identifier with a description becomes a checkable action owned by the toolbar; only
    // General and Font are listed.
    for (const QString &identifier : allToolbarIdentifiers())
        if (QAction *item = itemForItemIdentifier(identifier)) {
            item->setParent(m_toolbar);
            item->setCheckable(true);
            m_toolbarGroup->addAction(item);
            m_toolbar->addAction(item);
            // The pages are reached from the keyboard too: Tab, then Space.
            if (QWidget *button = m_toolbar->widgetForAction(item))
                button->setFocusPolicy(Qt::TabFocus);
        }
    m_window->addToolBar(Qt::TopToolBarArea, m_toolbar);

    // The window's first size and position come from the General pane.
    showGeneralPreferences();
    m_window->adjustSize();
    WindowPlacement::place(m_window.get(), m_window->size());
}

void TWPreferencesInterface::showPreferencesWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// --- toolbar ---

QStringList TWPreferencesInterface::allToolbarIdentifiers()
{
    // Appearance and ScreenWriter have no toolbar items here.
    return {GeneralItem, FontItem};
}

QAction *TWPreferencesInterface::itemForItemIdentifier(const QString &identifier)
{
    const ItemDescription *description = itemDescription(identifier);
    if (!description)
        return nullptr;
    auto *item = new QAction(TWToolbarImages::icon(QString::fromLatin1(description->image)),
                             dadoZiz(description->label), this);
    item->setObjectName(identifier);
    void (TWPreferencesInterface::*show)() = nullptr;
    // Any identifier other than the first three is routed to the ScreenWriter pane; only described
    // identifiers get this far.
    if (identifier == GeneralItem)
        show = &TWPreferencesInterface::showGeneralPreferences;
    else if (identifier == FontItem)
        show = &TWPreferencesInterface::showFontPreferences;
    else if (identifier == AppearanceItem)
        show = &TWPreferencesInterface::showApperancePreferences;
    else
        show = &TWPreferencesInterface::showScreenWriterPreferences;
    connect(item, &QAction::triggered, this, show);
    return item;
}

QString TWPreferencesInterface::selectedItemIdentifier() const
{
    // A checked item wins; when none is checked, because the shown pane has no item, the
    // identifier recorded by selectItem is returned.
    for (QAction *item : m_toolbar->actions())
        if (item->isChecked())
            return item->objectName();
    return m_window->property("selectedItemIdentifier").toString();
}

void TWPreferencesInterface::selectItem(const QString &identifier)
{
    // Panes without an item leave none of the items selected.
    bool found = false;
    for (QAction *item : m_toolbarGroup->actions()) {
        if (item->objectName() == identifier) {
            item->setChecked(true);
            found = true;
        }
    }
    if (!found)
        if (QAction *checked = m_toolbarGroup->checkedAction()) {
            // An exclusive group will not let its checked action be unchecked, so exclusivity is
            // lifted for that one change.
            m_toolbarGroup->setExclusive(false);
            checked->setChecked(false);
            m_toolbarGroup->setExclusive(true);
        }
    // Recorded every time, so panes without an item are still reported by selectedItemIdentifier.
    m_window->setProperty("selectedItemIdentifier", identifier);
}

// --- panes ---

void TWPreferencesInterface::showGeneralPreferences()
{
    showView(m_generalView);
    selectItem(GeneralItem);
}

void TWPreferencesInterface::showFontPreferences()
{
    showView(m_fontView);
    selectItem(FontItem);
}

void TWPreferencesInterface::showApperancePreferences()
{
    showView(m_appearanceView);
    selectItem(AppearanceItem);
}

void TWPreferencesInterface::showScreenWriterPreferences()
{
    showView(m_screenWriterView);
    selectItem(ScreenWriterItem);
}

QWidget *TWPreferencesInterface::currentView() const
{
    return m_window->centralWidget();
}

void TWPreferencesInterface::showView(QWidget *pane)
{
    // A null pane, or the pane already shown, changes nothing, so reselecting an item never
    // resizes the window.
    if (!pane || pane == m_window->centralWidget())
        return;
    const QRect frame = m_window->geometry();
    const QWidget *content = m_window->centralWidget();
    // What the window adds around its content (the toolbar), measured before the switch.
    const int chromeWidth = content ? frame.width() - content->width() : 0;
    // Before any pane is shown there is no content to measure against, so the width allowance is 0
    // and the height comes from the window's size hint.
    const int chromeHeight =
        content ? frame.height() - content->height() : m_window->sizeHint().height();
    // Taken before the pane becomes the central widget, which may resize it.
    const QSize paneSize = pane->size();
    if (QWidget *previous = m_window->takeCentralWidget()) {
        // The panes stay the window's, shown again later.
        previous->hide();
        // takeCentralWidget hands the old pane back to the caller, so it is reparented to the
        // window and kept for later.
        previous->setParent(m_window.get());
    }
    pane->move(0, 0);
    m_window->setCentralWidget(pane);
    pane->show();
    // The first pane is not sized here; awakeFromNib sizes the window after it.
    if (!content)
        return;
    // The top edge stays where it is: the window grows or shrinks at the bottom.
    WindowPlacement::place(m_window.get(),
                           QRect(frame.topLeft(), QSize(chromeWidth + paneSize.width(),
                                                        chromeHeight + paneSize.height())));
}

// --- update checks ---

int TWPreferencesInterface::updateCheckMode() const
{
    // Mode 1, checking at an interval, whenever a positive interval is stored; otherwise mode 0,
    // checking at start-up.
    return defaults().integerForKey(ScheduledCheckIntervalKey) > 0 ? 1 : 0;
}

void TWPreferencesInterface::setUpdateCheckMode(int mode)
{
    endEditing();
    // Mode 0 sets check-at-start-up true and mode 1 sets it false; mode 1 then asks for a 7-day
    // interval and mode 0 for 0 days, both through the object's updateCheckInterval property.
    defaults().setBool(mode != 1, CheckAtStartupKey);
    setProperty("updateCheckInterval", mode == 1 ? 7 : 0);
}

int TWPreferencesInterface::updateCheckInterval() const
{
    // Stored seconds are divided down to whole days, truncating.
    return int(defaults().integerForKey(ScheduledCheckIntervalKey) / SecondsPerDay);
}

void TWPreferencesInterface::setUpdateCheckInterval(int days)
{
    // 64 bits: a large number of days must not wrap into a negative interval.
    const long long seconds = (long long)days * SecondsPerDay;
    // Zero or negative days remove the key, which turns updateCheckMode back to 0.
    if (seconds < 1)
        defaults().removeObjectForKey(ScheduledCheckIntervalKey);
    else
        defaults().setInteger(seconds, ScheduledCheckIntervalKey);
    // Lets the General pane redraw its update controls.
    emit updateSettingsChanged();
}

void TWPreferencesInterface::checkForUpdateNow()
{
    // The update controller is fetched on first use.
    if (!m_updateController)
        m_updateController = &TWUpdateController::sharedUpdateController();
    m_updateController->manualUpdate();
}

// --- default fonts ---

QString TWPreferencesInterface::fontString(const Font &font)
{
    // The name followed by the size rounded to whole points, so 11.6 points shows as 12.
    return QStringLiteral("%1 %2").arg(font.fontName(), CFormat::format("%.0f", font.pointSize()));
}

QString TWPreferencesInterface::centerFontString() const
{
    return fontString(TWPreferences::centerFont());
}

QString TWPreferencesInterface::firstLevelFontString() const
{
    return fontString(TWPreferences::firstLevelFont());
}

QString TWPreferencesInterface::nodeFontString() const
{
    return fontString(TWPreferences::branchFont());
}

QString TWPreferencesInterface::attachedGraphicFontString() const
{
    return fontString(TWPreferences::attachedGraphicFont());
}

QString TWPreferencesInterface::branchNotesFontString() const
{
    return fontString(TWPreferences::branchNotesFont());
}

QString TWPreferencesInterface::outlineNumberFontString() const
{
    return fontString(TWPreferences::outlineNumberFont());
}

void TWPreferencesInterface::setFont(int tag)
{
    // An out-of-range tag is still recorded; changeFont then ignores panel changes until a valid
    // tag is set.
    m_currentFontSelection = tag;
    FontPanel &panel = FontPanel::shared();
    if (const FontSlot *slot = fontSlot(tag))
        panel.setSelectedFont(slot->get(), false);
    panel.orderFront(m_window.get());
}

void TWPreferencesInterface::changeFont(FontPanel &panel)
{
    const FontSlot *slot = fontSlot(m_currentFontSelection);
    if (!slot)
        return;
    // The panel's change is applied to the slot's current font, and the result is stored as that
    // slot's new default.
    slot->set(panel.convertFont(slot->get()));
    emit fontStringsChanged();
}

// --- editing ---

void TWPreferencesInterface::endEditing()
{
    for (QAbstractSpinBox *box : m_window->findChildren<QAbstractSpinBox *>())
        if (box->hasFocus())
            box->interpretText();
}

void TWPreferencesInterface::closingWindow()
{
    endEditing();
}

bool TWPreferencesInterface::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window.get() && event->type() == QEvent::Close)
        closingWindow();
    // The close event is passed on unchanged, so the window still closes.
    return QObject::eventFilter(watched, event);
}

// --- the panes' controls ---

void TWPreferencesInterface::buildGeneralView()
{
    m_generalView = new QWidget(m_window.get());
    m_generalView->setObjectName(QStringLiteral("generalView"));
    auto *layout = new QVBoxLayout(m_generalView);

    auto *autoSave = new QHBoxLayout;
    autoSave->addWidget(
        defaultsCheckBox("Save documents every", TWPreferences::AutoSaveSwitchKey, m_generalView));
    auto *minutes = new QSpinBox(m_generalView);
    // Auto-save time is kept between 1 and 600 minutes, and each change is written at once.
    minutes->setRange(1, 600);
    minutes->setSuffix(QLatin1Char(' ') + dadoZiz("minutes"));
    minutes->setValue(int(defaults().integerForKey(TWPreferences::AutoSaveTimeKey)));
    connect(minutes, &QSpinBox::valueChanged, minutes,
            [](int value) { defaults().setInteger(value, TWPreferences::AutoSaveTimeKey); });
    autoSave->addWidget(minutes);
    autoSave->addStretch(1);
    layout->addLayout(autoSave);
    layout->addWidget(defaultsCheckBox("Keep a backup copy when saving",
                                       TWPreferences::SaveBackupSwitchKey, m_generalView));
    layout->addWidget(defaultsCheckBox("Show templates when adding maps",
                                       TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey,
                                       m_generalView));
    layout->addWidget(defaultsCheckBox("Show page frames in new documents",
                                       TWPreferences::ShowPageFramesWhenCreatingDocumentsKey,
                                       m_generalView));
    layout->addWidget(defaultsCheckBox("Ask about tutorials at start-up",
                                       TWPreferences::PromptForTutorAtStartupKey, m_generalView));

    auto *updates = new QGridLayout;
    auto *atStartup = new QRadioButton(dadoZiz("Check for updates at start-up"), m_generalView);
    atStartup->setObjectName(QStringLiteral("checkAtStartup"));
    auto *atInterval = new QRadioButton(dadoZiz("Check for updates every"), m_generalView);
    atInterval->setObjectName(QStringLiteral("checkAtInterval"));
    auto *modes = new QButtonGroup(m_generalView);
    modes->addButton(atStartup, 0);
    modes->addButton(atInterval, 1);
    auto *days = new QSpinBox(m_generalView);
    days->setObjectName(QStringLiteral("updateCheckInterval"));
    days->setRange(1, 365);
    // "1 day", "2 days".
    const auto daysSuffix = [days](int value) {
        // The suffix follows the value: "1 day" for 1, "2 days" for 2.
        days->setSuffix(QLatin1Char(' ') + (value == 1 ? dadoZiz("day") : dadoZiz("days")));
    };
    daysSuffix(days->value());
    connect(days, &QSpinBox::valueChanged, days, daysSuffix);
    auto *checkNow = new QPushButton(dadoZiz("Check Now"), m_generalView);
    checkNow->setObjectName(QStringLiteral("checkNow"));
    updates->addWidget(atStartup, 0, 0, 1, 2);
    updates->addWidget(atInterval, 1, 0);
    updates->addWidget(days, 1, 1);
    updates->addWidget(checkNow, 2, 0, 1, 1, Qt::AlignLeft);
    layout->addSpacing(12);
    layout->addLayout(updates);
    layout->addStretch(1);

    const auto refresh = [this, modes, days] {
        // Signals are blocked so that writing the stored values back does not call
        // setUpdateCheckInterval, which would emit updateSettingsChanged and run refresh again.
        const QSignalBlocker quietModes(modes);
        const QSignalBlocker quietDays(days);
        const int mode = updateCheckMode();
        modes->button(mode)->setChecked(true);
        days->setEnabled(mode == 1);
        // A missing interval reads as 0 days and is shown as 1, the spin box's minimum.
        days->setValue(std::max(updateCheckInterval(), 1));
    };
    refresh();
    connect(this, &TWPreferencesInterface::updateSettingsChanged, m_generalView, refresh);
    connect(modes, &QButtonGroup::idClicked, this, [this](int mode) { setUpdateCheckMode(mode); });
    connect(days, &QSpinBox::valueChanged, this, [this](int value) {
        // The day count is stored only in interval mode; in start-up mode the spin box is
        // disabled.
        if (updateCheckMode() == 1)
            setUpdateCheckInterval(value);
    });
    connect(checkNow, &QPushButton::clicked, this, &TWPreferencesInterface::checkForUpdateNow);
    m_generalView->adjustSize();
    m_generalView->hide();
}

void TWPreferencesInterface::buildFontView()
{
    m_fontView = new QWidget(m_window.get());
    m_fontView->setObjectName(QStringLiteral("fontView"));
    auto *grid = new QGridLayout(m_fontView);
    QList<QLineEdit *> fields;
    // Tag n sits on row n − 1 and carries the same number as the getter and setter index in
    // fontSlot.
    for (int tag = 1; tag <= int(std::size(FontSlots)); ++tag) {
        const int row = tag - 1;
        grid->addWidget(new QLabel(dadoZiz(FontSlots[row].title), m_fontView), row, 0,
                        Qt::AlignRight);
        auto *field = new QLineEdit(m_fontView);
        field->setReadOnly(true);
        field->setMinimumWidth(200);
        field->setObjectName(QStringLiteral("fontField%1").arg(tag));
        grid->addWidget(field, row, 1);
        fields << field;
        auto *button = new QPushButton(dadoZiz("Set..."), m_fontView);
        button->setObjectName(QStringLiteral("fontButton%1").arg(tag));
        button->setProperty("tag", tag);
        connect(button, &QPushButton::clicked, this, [this, tag] { setFont(tag); });
        grid->addWidget(button, row, 2);
    }
    // An empty stretching row below the six keeps them at the top of the pane.
    grid->setRowStretch(grid->rowCount(), 1);
    const auto refresh = [this, fields] {
        // The texts follow FontSlots' order, so field i shows slot i + 1.
        const QString texts[] = {centerFontString(),      firstLevelFontString(),
                                 nodeFontString(),        attachedGraphicFontString(),
                                 branchNotesFontString(), outlineNumberFontString()};
        for (int i = 0; i < fields.size(); ++i)
            fields.at(i)->setText(texts[i]);
    };
    refresh();
    connect(this, &TWPreferencesInterface::fontStringsChanged, m_fontView, refresh);
    m_fontView->adjustSize();
    m_fontView->hide();
}

void TWPreferencesInterface::buildAppearanceView()
{
    m_appearanceView = new QWidget(m_window.get());
    m_appearanceView->setObjectName(QStringLiteral("appearanceView"));
    auto *form = new QFormLayout(m_appearanceView);
    auto *type = new QComboBox(m_appearanceView);
    // Each type's code is stored as item data; a stored branch type with no matching code makes
    // findData return −1, and Line is shown.
    const QList<std::pair<const char *, int>> types{
        {"Line", 1}, {"Rectangle", 2}, {"Oval", 3}, {"Image", 4}, {"FlexiBranch", 5}};
    for (const auto &[title, code] : types)
        type->addItem(dadoZiz(title), code);
    type->setCurrentIndex(std::max(0, type->findData(TWPreferences::branchType())));
    connect(type, &QComboBox::currentIndexChanged, type,
            [type](int) { TWPreferences::setBranchType(type->currentData().toInt()); });
    form->addRow(dadoZiz("New branches:"), type);
    form->addRow(defaultsCheckBox("Snap lines while moving", TWPreferences::SnapLinesModeKey,
                                  m_appearanceView));
    form->addRow(defaultsCheckBox("Check spelling while typing",
                                  TWPreferences::CheckSpellingSwitchKey, m_appearanceView));
    m_appearanceView->adjustSize();
    m_appearanceView->hide();
}

void TWPreferencesInterface::buildScreenWriterView()
{
    m_screenWriterView = new QWidget(m_window.get());
    m_screenWriterView->setObjectName(QStringLiteral("screenWriterView"));
    auto *layout = new QVBoxLayout(m_screenWriterView);
    auto *label =
        new QLabel(dadoZiz("ScreenWriter has no settings of its own."), m_screenWriterView);
    label->setWordWrap(true);
    layout->addWidget(label);
    layout->addStretch(1);
    // The pane holds only a label, so it gets a fixed size instead of adjustSize.
    m_screenWriterView->resize(360, 120);
    m_screenWriterView->hide();
}
