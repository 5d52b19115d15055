/*
 * Tests for the export panel: which maps are chosen and when Save is allowed, how a typed, clicked
 * or double-clicked name is resolved against folders and package folders, how its settings widgets
 * write to the user defaults, and which folder it opens in. Each test gets defaults in a temporary
 * ini file with the export defaults registered, and a scope that installs them. Alerts are
 * captured through a RecordingAlerts scope where a test needs them, and Qt's own message boxes are
 * answered by a timer.
 */
#include "exchange/TWExportPanel.h"
#include "platform/RecordingAlerts.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class TWExportPanelTest : public ::testing::Test
{
protected:
    // Declaration order matters: defaults reads a path inside dir, and scope takes the address of
    // defaults, so both must already exist.
    TWExportPanelTest() : defaults(dir.filePath("d.ini")), scope(&defaults)
    {
        TWExportController::registerDefaults(defaults);
    }
    QTemporaryDir dir;
    UserDefaults defaults;
    UserDefaults::Scope scope;
};

// Returns null when the file dialog has no button box, which the callers assert against before
// clicking.
QPushButton *saveButton(const TWExportPanel &panel)
{
    auto *buttons = panel.fileDialog()->findChild<QDialogButtonBox *>();
    return buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
}

TEST_F(TWExportPanelTest, ListsTheMapsAllSelectedAndSaveNeedsOne)
{
    TWExportPanel panel({"Export image to PNG file",
                         "png",
                         TWExportPanelRequest::Settings::Bitmap,
                         {"Current map", "Second", "Mind Map 3"}});
    // The double negative checks that the non-native dialog is in use; the widget lookups below
    // depend on it.
    EXPECT_FALSE(panel.fileDialog()->testOption(QFileDialog::DontUseNativeDialog) == false);
    EXPECT_EQ(panel.mapList()->count(), 3);
    EXPECT_EQ(panel.selectedRows(), QList<int>({0, 1, 2}));
    EXPECT_TRUE(panel.canSave());

    // With no map chosen, Save stays disabled even after a name is typed. A file selected directly
    // is still rejected. Choosing maps again, and letting events run, enables Save.
    panel.mapList()->clearSelection();
    EXPECT_FALSE(panel.canSave());
    ASSERT_TRUE(saveButton(panel));
    EXPECT_FALSE(saveButton(panel)->isEnabled());
    // Typing a name does not enable it while no map is chosen.
    auto *name = panel.fileDialog()->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_TRUE(name);
    name->setText("Plan.png");
    QApplication::processEvents();
    EXPECT_FALSE(saveButton(panel)->isEnabled());
    emit panel.fileDialog()->fileSelected(dir.filePath("Plan.png"));
    EXPECT_EQ(panel.result(), QDialog::Rejected);
    panel.mapList()->item(1)->setSelected(true);
    EXPECT_EQ(panel.selectedRows(), QList<int>({1}));
    panel.selectAllMaps();
    EXPECT_EQ(panel.selectedRows().size(), 3);
    QApplication::processEvents();
    EXPECT_TRUE(saveButton(panel)->isEnabled());
}

// A presentation written as a folder is a file to the user: choosing an
// earlier one asks to replace it, as any other file does, and never opens it.
// A name holding quotes is the name written, though a file is named as the
// part between them.
TEST_F(TWExportPanelTest, ChoosesTheFileNamedAndAnEarlierPackageAsAFile)
{
    RecordingAlerts alerts;
    const Alerts::Scope alertsScope(&alerts);
    const QString folder = dir.filePath("out");
    // Talk.key holds a Data folder, so it stands for a package saved as a folder. Plain.d and
    // Other.pdf are ordinary folders. v2.png exists so that a quoted name would clash with it if
    // the part between the quotes were used.
    ASSERT_TRUE(QDir().mkpath(folder + "/Talk.key/Data"));
    ASSERT_TRUE(QDir().mkpath(folder + "/Plain.d"));
    ASSERT_TRUE(QDir().mkpath(folder + "/Other.pdf"));
    QFile shorter(folder + "/v2.png");
    ASSERT_TRUE(shorter.open(QIODevice::WriteOnly));
    shorter.close();
    // Qt's own questions (to replace another file), answered No.
    QStringList asked;
    QTimer questions;
    // Every 10 ms, any Qt message box that is showing is recorded and answered No; the test then
    // expects none to have appeared.
    QObject::connect(&questions, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            asked << box->text();
            box->reject();
        }
    });
    questions.start(10);
    // The panel opens in this folder because it is stored as the last folder used.
    defaults.setString(folder, "ExportPanelLastFolder");
    enum Route { Typed, Clicked, DoubleClicked };
    const struct
    {
        const char *what;
        const char *fileType;
        Route route;
        QString name;
        int answer;     // -1: nothing asked
        QString chosen; // empty: the panel stays open
        QString shown;  // the folder shown afterwards
        const char *tells = nullptr; // the panel's sentence, when it tells one
    } cases[] = {
        {"its name typed, replaced", "key", Typed, "Talk.key", 0, "Talk.key", ""},
        {"its name without the extension", "key", Typed, "Talk", 0, "Talk.key", ""},
        {"its name typed, kept", "key", Typed, "Talk.key", 1, "", ""},
        {"clicked, then saved", "key", Clicked, "Talk.key", 0, "Talk.key", ""},
        {"double-clicked", "key", DoubleClicked, "Talk.key", 0, "Talk.key", ""},
        {"an ordinary folder opens", "key", Typed, "Plain.d", -1, "", "Plain.d"},
        {"a folder of another format's name opens", "pdf", Typed, "Other.pdf", -1, "", "Other.pdf"},
        {"a name with quotes typed", "png", Typed, "plan \"v2\" final.png", -1,
         "plan \"v2\" final.png", ""},
        // Counted in bytes, as the disk counts, not in characters as Qt does.
        {"a 256-byte name typed", "png", Typed, QString(252, u'n') + ".png", -1, "", "",
         "The name is too long: the disk takes names of at most 255 bytes (an accented letter "
         "takes 2, a Chinese or Japanese character 3). Choose a shorter name."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        asked.clear();
        TWExportPanel panel({"Export", c.fileType, TWExportPanelRequest::Settings::None, {"Map"}});
        FilePanel *files = panel.fileDialog();
        auto *name = files->findChild<QLineEdit *>("fileNameEdit");
        ASSERT_TRUE(name);
        // The answer is queued before the click so the replace question finds it.
        if (c.answer >= 0)
            alerts.queueAlertResponse(c.answer);
        // A folder to be opened changes the Save button's text, so the text stays unchanged
        // exactly when no folder is expected to be shown.
        if (c.route == Typed) {
            ASSERT_TRUE(saveButton(panel));
            const QString save = saveButton(panel)->text();
            name->setText(c.name);
            QApplication::processEvents();
            EXPECT_TRUE(saveButton(panel)->isEnabled());
            // A folder is offered to be opened; a package to be saved over.
            EXPECT_EQ(saveButton(panel)->text() == save, c.shown.isEmpty());
            saveButton(panel)->click();
        } else {
            // The list view fills asynchronously, so the loop polls up to 1000 rounds of 20 ms for
            // the row with the wanted path.
            files->setViewMode(QFileDialog::List);
            panel.show();
            // Once the chooser has listed the folder.
            auto *model = files->findChild<QFileSystemModel *>();
            ASSERT_TRUE(model);
            auto *list = files->findChild<QListView *>("listView");
            ASSERT_TRUE(list);
            const QString path = folder + "/" + c.name;
            QModelIndex index;
            for (int tries = 0; tries < 1000 && !index.isValid(); ++tries) {
                QApplication::processEvents(QEventLoop::AllEvents, 20);
                for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
                    const QModelIndex at = list->model()->index(row, 0, list->rootIndex());
                    if (at.data(QFileSystemModel::FilePathRole).toString() == path)
                        index = at;
                }
            }
            ASSERT_TRUE(index.isValid());
            // Selecting the row copies its name into the name field, which the Save click then
            // uses; a double-click goes through the view's viewport instead.
            if (c.route == Clicked) {
                list->setCurrentIndex(index);
                EXPECT_EQ(name->text(), c.name);
                saveButton(panel)->click();
            } else {
                const QPoint at = list->visualRect(index).center();
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            }
        }
        // Canonical paths are compared so that a temporary folder reached through a symbolic link
        // still matches; an empty shown value means the starting folder.
        const QString shown = QFileInfo(files->directory().absolutePath()).canonicalFilePath();
        EXPECT_EQ(shown, QFileInfo(folder + "/" + c.shown).canonicalFilePath());
        EXPECT_EQ(panel.result(), c.chosen.isEmpty() ? QDialog::Rejected : QDialog::Accepted);
        // Exactly one alert is expected when a reply was queued or the panel must explain itself.
        // For the long name, 252 letters plus ".png" make 256 bytes, one over the limit.
        ASSERT_EQ(alerts.alerts().size(), c.answer >= 0 || c.tells ? 1 : 0);
        if (c.answer >= 0) {
            EXPECT_EQ(alerts.alerts()[0].title, "“Talk.key” already exists.");
            EXPECT_EQ(alerts.alerts()[0].message, "Do you want to replace it?");
        }
        if (c.tells) {
            EXPECT_EQ(alerts.alerts()[0].message.toStdString(), c.tells);
        }
        if (!c.chosen.isEmpty()) {
            EXPECT_EQ(files->chosenFiles().value(0), folder + "/" + c.chosen);
        }
        EXPECT_EQ(asked.join(u'|').toStdString(), "");
        // The package itself is left to the export, which replaces it whole.
        EXPECT_TRUE(QFileInfo(folder + "/Talk.key/Data").isDir());
    }
}

// The width starts at the registered 600 and is disabled until its checkbox is checked. Each
// change is written to the defaults at once.
TEST_F(TWExportPanelTest, SettingsEditTheDefaults)
{
    TWExportPanel panel({"Export image to PNG file",
                         "png",
                         TWExportPanelRequest::Settings::Bitmap,
                         {"Current map", "Second", "Mind Map 3"}});
    QCheckBox *specific = nullptr;
    for (QCheckBox *box : panel.findChildren<QCheckBox *>())
        if (box->text() == "Specific width")
            specific = box;
    ASSERT_TRUE(specific);
    auto *width = panel.findChild<QSpinBox *>();
    ASSERT_TRUE(width);
    EXPECT_EQ(width->value(), 600);
    EXPECT_FALSE(width->isEnabled());
    specific->setChecked(true);
    width->setValue(800);
    EXPECT_TRUE(defaults.boolForKey("ExportBitmapSpecificWidthEnabled"));
    EXPECT_EQ(defaults.integerForKey("ExportBitmapSpecificWidth"), 800);
    EXPECT_TRUE(width->isEnabled());

    // Saved the screenshot when asked, to look at the panel.
    const QByteArray shots = qgetenv("THINKWEB_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        panel.show();
        panel.fileDialog()->setDirectory(dir.path());
        panel.fileDialog()->selectFile("Plan.png");
        QApplication::processEvents();
        EXPECT_TRUE(panel.grab().save(QString::fromLocal8Bit(shots) + "/export-panel.png"));
    }
}

// The two spin boxes are told apart by their maximum: the one going to 1000 is the zoom. Any
// change is written to the defaults at once, and unchecking the hidden-branches box stores false.
TEST_F(TWExportPanelTest, PresentationSettingsEditTheDefaults)
{
    TWExportPanel panel({"Export to LibreOffice Impress",
                         "pptx",
                         TWExportPanelRequest::Settings::PowerPoint,
                         {"Current map", "Second"}});
    const QList<QSpinBox *> spins = panel.findChildren<QSpinBox *>();
    QSpinBox *zoom = nullptr, *perPage = nullptr;
    for (QSpinBox *spin : spins)
        (spin->maximum() == 1000 ? zoom : perPage) = spin;
    auto *multiplier = panel.findChild<QDoubleSpinBox *>();
    ASSERT_TRUE(zoom && perPage && multiplier);
    EXPECT_EQ(zoom->value(), 100);
    EXPECT_EQ(perPage->value(), 10);
    // No slide could take fewer than one sub-branch.
    EXPECT_EQ(perPage->minimum(), 1);
    zoom->setValue(50);
    perPage->setValue(4);
    multiplier->setValue(1.5);
    EXPECT_EQ(defaults.integerForKey("ExportPPTZoomPercent"), 50);
    EXPECT_EQ(defaults.integerForKey("ExportPPTSubBranchesPerPage"), 4);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey("ExportPPTTextSizeMultiplier"), 1.5);
    for (QCheckBox *box : panel.findChildren<QCheckBox *>())
        if (box->text() == "Include hidden branches")
            box->setChecked(false);
    EXPECT_FALSE(defaults.boolForKey("ExportPPTIncludeHiddenBranchText"));
}

} // namespace

// Defined after the anonymous namespace closes, which still works because the fixture is visible
// anywhere in this file. The working folder is moved to a temporary one to show that the panel
// never opens there.
TEST_F(TWExportPanelTest, OpensInTheLastFolderSavedToNeverTheWorkingFolder)
{
    const TWExportPanelRequest request{"Export image to PNG file",
                                       "png",
                                       TWExportPanelRequest::Settings::Bitmap,
                                       {"Current map"}};
    QTemporaryDir working;
    QTemporaryDir chosen;
    ASSERT_TRUE(working.isValid() && chosen.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    const QString gone = chosen.filePath("removed");
    struct Case
    {
        const char *what;
        QString stored; // null: nothing stored
        QString expected;
    };
    // With nothing stored, or with a stored folder that no longer exists, the panel falls back to
    // the home folder.
    const Case cases[] = {
        {"first use", QString(), QDir::homePath()},
        {"a remembered folder", chosen.path(), chosen.path()},
        {"a folder since removed", gone, QDir::homePath()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored.isNull())
            defaults.removeObjectForKey("ExportPanelLastFolder");
        else
            defaults.setString(c.stored, "ExportPanelLastFolder");
        TWExportPanel panel(request);
        EXPECT_EQ(QFileInfo(panel.fileDialog()->directory().absolutePath()).canonicalFilePath(),
                  QFileInfo(c.expected).canonicalFilePath());
    }

    // Saving remembers the folder of the file chosen.
    defaults.removeObjectForKey("ExportPanelLastFolder");
    {
        // All maps start selected, so selecting a file accepts and stores its folder, and the next
        // panel opens there. Rejecting leaves the stored value unchanged.
        TWExportPanel panel(request);
        emit panel.fileDialog()->fileSelected(chosen.filePath("Plan.png"));
        EXPECT_EQ(panel.result(), QDialog::Accepted);
    }
    TWExportPanel next(request);
    EXPECT_EQ(QFileInfo(next.fileDialog()->directory().absolutePath()).canonicalFilePath(),
              QFileInfo(chosen.path()).canonicalFilePath());
    // Cancelling leaves it as it was.
    {
        TWExportPanel panel(request);
        panel.fileDialog()->reject();
    }
    EXPECT_EQ(defaults.stringForKey("ExportPanelLastFolder"), chosen.path());
    QDir::setCurrent(previous);
}
