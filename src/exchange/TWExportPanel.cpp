/*
 * Builds and runs the modal save panel of the exports: an embedded non-native file chooser on the
 * left, and the map list and the format's settings on the right. run() creates a panel, runs it
 * modally and turns the accepted state into a TWExportPanelResult. The chooser's fileSelected
 * signal is the only path to acceptance: it checks that a map is selected, stores the folder for
 * next time, then accepts the dialog. Each settings widget writes its user default on every
 * change, so the edits persist even when the panel is cancelled. For package formats, a chooser
 * subclass treats a folder with the export's suffix as a file to replace rather than a folder to
 * open.
 */
#include "exchange/TWExportPanel.h"

#include "interface/FilePanel.h"
#include "platform/Alerts.h"
#include "platform/NumberField.h"
#include "platform/TWLocalizedString.h"
#include "platform/UserDefaults.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The English text passed in is the lookup key into the DadoZiz string table.
QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, QString::fromUtf8(key));
}

// `startOn` only forces the box on at first and writes nothing. The default is written on each
// toggle, so cancelling the panel does not undo the change.
QCheckBox *boolSetting(const char *label, const QString &key, bool startOn = false)
{
    auto *box = new QCheckBox(dadoZiz(label));
    box->setChecked(startOn || UserDefaults::standard().boolForKey(key));
    QObject::connect(box, &QCheckBox::toggled,
                     [key](bool on) { UserDefaults::standard().setBool(on, key); });
    return box;
}

// Where the last export was saved; the panel opens there next time.
const QString LastFolderKey = QStringLiteral("ExportPanelLastFolder");

// The formats written as a folder, which is one file to the user.
bool writesPackages(const QString &fileType)
{
    // The comparison ignores case, so "KEY" also counts. Every other type is written as a plain
    // file.
    return fileType.compare(QLatin1String("key"), Qt::CaseInsensitive) == 0;
}

// A chooser to which an earlier export written as a package is a file: its
// name typed, or the package clicked, asks to replace it as a file's does,
// where a folder would be opened.
class ExportFileDialog : public FilePanel
{
public:
    // For non-package types nothing is connected, and the chooser behaves as a plain FilePanel.
    // For packages, selecting an existing package copies its name into the name field, so Save
    // targets it instead of its contents.
    ExportFileDialog(QWidget *parent, const QString &title, const QString &fileType)
        : FilePanel(parent, title), m_packages(writesPackages(fileType)), m_suffix(fileType)
    {
        if (!m_packages)
            return;
        connect(this, &QFileDialog::currentChanged, this, [this](const QString &path) {
            if (isPackage(path))
                if (QLineEdit *name = nameEdit())
                    name->setText(QFileInfo(path).fileName());
        });
    }

    // Only an existing folder whose suffix matches the export type counts. When exporting "key", a
    // "Talk.key" folder is a package, but a "Talk" folder stays a folder.
    bool isPackage(const QString &path) const
    {
        const QFileInfo info(path);
        return m_packages && !path.isEmpty() && info.isDir() &&
               info.suffix().compare(m_suffix, Qt::CaseInsensitive) == 0;
    }
    // The package the typed name names; empty when it names none.
    QString typedPackage() const
    {
        const QLineEdit *name = nameEdit();
        if (!m_packages || !name || name->text().trimmed().isEmpty())
            return {};
        // value(0) gives an empty path when nothing is named, and isPackage rejects an empty path.
        const QString path = namedFiles().value(0);
        return isPackage(path) ? path : QString();
    }
    QLineEdit *nameEdit() const { return nameField(); }
    // What the accept button says before the chooser offers to open a folder.
    QString saveLabel() const { return m_saveLabel; }
    // Opening the package's folder, by a double click or Return in the
    // list, chooses it instead. Called once the chooser is set up.
    void watchViews()
    {
        // Recorded before any folder is selected, while the button still carries its save wording;
        // updateSaveButton puts this text back.
        m_saveLabel = labelText(QFileDialog::Accept);
        if (!m_packages)
            return;
        // Only the chooser's list and tree views are watched. Each view is filtered for keys, and
        // its viewport for mouse clicks, which land there rather than on the view.
        for (QAbstractItemView *view : findChildren<QAbstractItemView *>()) {
            if (view->objectName() != u"listView" && view->objectName() != u"treeView")
                continue;
            view->installEventFilter(this);
            view->viewport()->installEventFilter(this);
        }
    }

    void accept() override
    {
        const QString package = typedPackage();
        if (package.isEmpty()) {
            FilePanel::accept();
            return;
        }
        const int answer = Alerts::current().runAlertPanel(
            dadoZiz("“%1” already exists.").arg(QFileInfo(package).fileName()),
            dadoZiz("Do you want to replace it?"),
            {dadoZiz("Replace"), TWLocalizedString(StringTable::General, "Cancel")}, 1);
        // Only the first button, Replace, goes ahead. Any other answer leaves the chooser open so
        // another name can be picked.
        if (answer == 0)
            choose({package});
    }

protected:
    // A double click counts only on a viewport, and Return or Enter only on the view itself; the
    // index is the item under the pointer or the current item. With no such item the path is empty
    // and the event passes on unchanged.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QAbstractItemView *view = qobject_cast<QAbstractItemView *>(watched);
        if (!view && watched->parent())
            view = qobject_cast<QAbstractItemView *>(watched->parent());
        QModelIndex index;
        if (view && event->type() == QEvent::MouseButtonDblClick && watched != view)
            index = view->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
        else if (view && event->type() == QEvent::KeyPress && watched == view) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                index = view->currentIndex();
        }
        const QString path = index.data(QFileSystemModel::FilePathRole).toString();
        if (!isPackage(path))
            return FilePanel::eventFilter(watched, event);
        // The package's name goes into the field before accept(), so typedPackage finds it and the
        // replace confirmation runs. Returning true keeps the chooser from opening the folder.
        if (QLineEdit *name = nameEdit())
            name->setText(QFileInfo(path).fileName());
        accept();
        return true;
    }

private:
    bool m_packages;
    QString m_suffix;
    QString m_saveLabel;
};

// A remembered folder that has since been removed falls back to the home folder.
QString startFolder()
{
    const QString last = UserDefaults::standard().stringForKey(LastFolderKey);
    if (!last.isEmpty() && QDir(last).exists())
        return last;
    // Never the program's working folder, which the user did not choose.
    return QDir::homePath();
}

} // namespace

TWExportPanel::TWExportPanel(const TWExportPanelRequest &request, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(request.title);

    auto *files = new ExportFileDialog(this, request.title, request.fileType);
    m_files = files;
    // The embedded layout and the view and field lookups below rely on the chooser being built
    // from widgets, which the native dialog would not be.
    m_files->setOption(QFileDialog::DontUseNativeDialog);
    m_files->setAcceptMode(QFileDialog::AcceptSave);
    m_files->setFileMode(QFileDialog::AnyFile);
    m_files->setDirectory(startFolder());
    m_files->setDefaultSuffix(request.fileType);
    m_files->setNameFilter(
        QStringLiteral("%1 (*.%2)").arg(request.fileType.toUpper(), request.fileType));
    // Makes the chooser a child widget inside this dialog instead of a window of its own.
    m_files->setWindowFlags(Qt::Widget);
    m_files->setSizeGripEnabled(false);
    // Runs after the options above, so that the chooser's views and accept label already exist
    // when it looks for them.
    files->watchViews();
    connect(m_files, &QFileDialog::fileSelected, this, [this](const QString &path) {
        if (!canSave()) {
            m_files->show(); // accepting hid the embedded chooser
            return;
        }
        m_chosen = path;
        // The folder is remembered only when a save is actually accepted.
        UserDefaults::standard().setString(QFileInfo(path).absolutePath(), LastFolderKey);
        accept();
    });
    // Cancelling the embedded chooser cancels the whole panel.
    connect(m_files, &QFileDialog::rejected, this, &QDialog::reject);
    // The chooser enables its button again as the name is typed; queued, this
    // runs after it.
    for (QLineEdit *edit : m_files->findChildren<QLineEdit *>())
        connect(edit, &QLineEdit::textChanged, this, &TWExportPanel::updateSaveButton,
                Qt::QueuedConnection);

    auto *mapsBox = new QGroupBox(dadoZiz("Maps to export"));
    m_maps = new QListWidget;
    m_maps->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows keep the request's order, so a row number is the map's index in `mapNames`.
    m_maps->addItems(request.mapNames);
    auto *selectAll = new QPushButton(dadoZiz("Select All"));
    connect(selectAll, &QPushButton::clicked, this, &TWExportPanel::selectAllMaps);
    connect(m_maps, &QListWidget::itemSelectionChanged, this, &TWExportPanel::updateSaveButton);
    auto *mapsLayout = new QVBoxLayout(mapsBox);
    mapsLayout->addWidget(m_maps);
    mapsLayout->addWidget(selectAll);

    auto *side = new QVBoxLayout;
    side->addWidget(mapsBox, 1);
    if (QWidget *settings = makeSettings(request))
        side->addWidget(settings);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(m_files, 1);
    layout->addLayout(side);
    // Every map starts selected, and the Save button's state is set before the panel is shown.
    selectAllMaps();
    resize(920, 480);
}

// Returns null for None, so no Settings box is added. `m_background` is set only for Vector, Jpeg
// and Bitmap; for the other formats it stays null, and run() leaves the background choice unset.
QWidget *TWExportPanel::makeSettings(const TWExportPanelRequest &request)
{
    const TWExportPanelRequest::Settings settings = request.settings;
    if (settings == TWExportPanelRequest::Settings::None)
        return nullptr;
    auto *box = new QGroupBox(dadoZiz("Settings"));
    auto *form = new QFormLayout(box);
    UserDefaults &defaults = UserDefaults::standard();
    switch (settings) {
    case TWExportPanelRequest::Settings::Vector:
        m_background =
            boolSetting("Include map background", "ExportMapBackground", request.darkBackground);
        form->addRow(m_background);
        break;
    case TWExportPanelRequest::Settings::Jpeg: {
        auto *quality = new QSlider(Qt::Horizontal);
        quality->setRange(0, 100);
        // The stored factor runs from 0 to 1, and the slider from 0 to 100, with rounding: a
        // stored 0.857 gives 85.7 + 0.5 = 86.2, so the slider shows 86.
        quality->setValue(int(defaults.doubleForKey("ExportJpegCompressionFactor") * 100 + 0.5));
        connect(quality, &QSlider::valueChanged, quality, [](int value) {
            UserDefaults::standard().setDouble(value / 100.0, "ExportJpegCompressionFactor");
        });
        form->addRow(dadoZiz("Quality:"), quality);
    }
        // JPEG gets the quality slider and then every Bitmap row: background and specific width.
        [[fallthrough]];
    case TWExportPanelRequest::Settings::Bitmap: {
        m_background =
            boolSetting("Include map background", "ExportMapBackground", request.darkBackground);
        form->addRow(m_background);
        // The width field is only greyed out while the box is unchecked; its value is stored on
        // every change either way.
        auto *enabled = boolSetting("Specific width", "ExportBitmapSpecificWidthEnabled");
        auto *width = new QSpinBox;
        width->setRange(0, 100000);
        width->setSuffix(dadoZiz(" pixels"));
        width->setValue(int(defaults.integerForKey("ExportBitmapSpecificWidth")));
        width->setEnabled(enabled->isChecked());
        connect(enabled, &QCheckBox::toggled, width, &QWidget::setEnabled);
        connect(width, &QSpinBox::valueChanged, width, [](int value) {
            UserDefaults::standard().setInteger(value, "ExportBitmapSpecificWidth");
        });
        form->addRow(enabled, width);
        break;
    }
    case TWExportPanelRequest::Settings::Text: {
        form->addRow(boolSetting("Include notes", "ExportTextIncludeBranchNotes"));
        form->addRow(boolSetting("Include text of attached graphics",
                                 "ExportTextIncludeAttachedGraphicText"));
        form->addRow(boolSetting("Include hidden branches", "ExportTextIncludeHiddenText"));
        break;
    }
    case TWExportPanelRequest::Settings::PowerPoint: {
        form->addRow(boolSetting("Include hidden branches", "ExportPPTIncludeHiddenBranchText"));
        auto *zoom = new QSpinBox;
        zoom->setRange(1, 1000);
        zoom->setSuffix(QStringLiteral(" %"));
        zoom->setValue(int(defaults.integerForKey("ExportPPTZoomPercent")));
        connect(zoom, &QSpinBox::valueChanged, zoom, [](int value) {
            UserDefaults::standard().setInteger(value, "ExportPPTZoomPercent");
        });
        form->addRow(dadoZiz("Map picture zoom:"), zoom);
        auto *perPage = new QSpinBox;
        perPage->setRange(1, 100);
        perPage->setValue(int(defaults.integerForKey("ExportPPTSubBranchesPerPage")));
        connect(perPage, &QSpinBox::valueChanged, perPage, [](int value) {
            UserDefaults::standard().setInteger(value, "ExportPPTSubBranchesPerPage");
        });
        form->addRow(dadoZiz("Sub-branches per slide:"), perPage);
        auto *multiplier = new NumberField(0.1, 10.0, 2);
        multiplier->setSingleStep(0.1);
        multiplier->setValue(defaults.doubleForKey("ExportPPTTextSizeMultiplier"));
        connect(multiplier, &QDoubleSpinBox::valueChanged, multiplier, [](double value) {
            UserDefaults::standard().setDouble(value, "ExportPPTTextSizeMultiplier");
        });
        form->addRow(dadoZiz("Text size multiplier:"), multiplier);
        break;
    }
    case TWExportPanelRequest::Settings::Keynote: {
        auto *version = new QComboBox;
        // The chosen index, not the label, is stored, so the list's order decides what a stored
        // value means.
        for (const char *label :
             {"Keynote 2, 800 x 600", "Keynote 2, 1024 x 768", "Keynote 3, 800 x 600",
              "Keynote 3, 1024 x 768", "Keynote 3, 1280 x 720", "Keynote 3, 1680 x 1050",
              "Keynote 3, 1920 x 1080"})
            version->addItem(dadoZiz(label));
        version->setCurrentIndex(int(defaults.integerForKey("ExportKeynoteVersionAndSize")));
        connect(version, &QComboBox::currentIndexChanged, version, [](int index) {
            UserDefaults::standard().setInteger(index, "ExportKeynoteVersionAndSize");
        });
        form->addRow(dadoZiz("Template:"), version);
        form->addRow(
            boolSetting("Include hidden branches", "ExportKeynoteIncludeHiddenBranchText"));
        auto *zoom = new QSpinBox;
        zoom->setRange(1, 1000);
        zoom->setSuffix(QStringLiteral(" %"));
        zoom->setValue(int(defaults.integerForKey("ExportKeynoteZoomPercent")));
        connect(zoom, &QSpinBox::valueChanged, zoom, [](int value) {
            UserDefaults::standard().setInteger(value, "ExportKeynoteZoomPercent");
        });
        form->addRow(dadoZiz("Map zoom:"), zoom);
        auto *perPage = new QSpinBox;
        perPage->setRange(1, 100);
        perPage->setValue(int(defaults.integerForKey("ExportKeynoteSubBranchesPerPage")));
        connect(perPage, &QSpinBox::valueChanged, perPage, [](int value) {
            UserDefaults::standard().setInteger(value, "ExportKeynoteSubBranchesPerPage");
        });
        form->addRow(dadoZiz("Sub-branches per slide:"), perPage);
        auto *multiplier = new NumberField(0.1, 10.0, 2);
        multiplier->setSingleStep(0.1);
        multiplier->setValue(defaults.doubleForKey("ExportKeynoteTextSizeMultiplier"));
        connect(multiplier, &QDoubleSpinBox::valueChanged, multiplier, [](double value) {
            UserDefaults::standard().setDouble(value, "ExportKeynoteTextSizeMultiplier");
        });
        form->addRow(dadoZiz("Text size multiplier:"), multiplier);
        break;
    }
    // Reached only in name, since None returned earlier; it keeps the switch covering every
    // Settings value.
    case TWExportPanelRequest::Settings::None:
        break;
    }
    return box;
}

// Rows come out ascending, each one an index into the request's `mapNames`.
QList<int> TWExportPanel::selectedRows() const
{
    QList<int> rows;
    for (int i = 0; i < m_maps->count(); ++i)
        if (m_maps->item(i)->isSelected())
            rows << i;
    return rows;
}

void TWExportPanel::selectAllMaps()
{
    m_maps->selectAll();
    updateSaveButton();
}

bool TWExportPanel::canSave() const
{
    return !selectedRows().isEmpty();
}

// Save needs a selected map and a name that is not blank. If the name field cannot be found, only
// the map selection decides.
void TWExportPanel::updateSaveButton()
{
    // With no map chosen Save would write nothing and look like success.
    const auto *name = m_files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    // For example, with two maps selected but a name of only spaces, Save stays disabled.
    const bool enabled = canSave() && (!name || !name->text().trimmed().isEmpty());
    // The button is looked up as Save, or else as Open, since the chooser may have switched roles
    // while a folder is selected.
    if (auto *buttons = m_files->findChild<QDialogButtonBox *>())
        if (QPushButton *save = buttons->button(QDialogButtonBox::Save)
                                    ? buttons->button(QDialogButtonBox::Save)
                                    : buttons->button(QDialogButtonBox::Open)) {
            save->setEnabled(enabled);
            // The chooser offers to open what is a folder to it.
            const auto *files = static_cast<const ExportFileDialog *>(m_files);
            // When the typed name is an existing package, the chooser's wording is replaced by the
            // label recorded in watchViews, because pressing the button replaces the package.
            if (!files->typedPackage().isEmpty())
                save->setText(files->saveLabel());
        }
}

std::optional<TWExportPanelResult> TWExportPanel::run(const TWExportPanelRequest &request)
{
    TWExportPanel panel(request);
    // The checks are repeated here, so a run with no path or no selected map returns nothing even
    // if the dialog reports acceptance.
    if (panel.exec() != QDialog::Accepted || panel.m_chosen.isEmpty() || !panel.canSave())
        return std::nullopt;
    TWExportPanelResult result{panel.m_chosen, panel.selectedRows(), {}};
    // The background choice is reported only when the box was offered; otherwise
    // `includeBackground` stays empty.
    if (panel.m_background)
        result.includeBackground = panel.m_background->isChecked();
    return result;
}
