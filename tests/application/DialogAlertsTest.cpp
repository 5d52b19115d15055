/*
 * Tests DialogAlerts by acting on its panels from inside their own modal loops. Before each
 * blocking run call, a test queues a zero-delay single-shot timer; the timer fires once the
 * panel's event loop runs and finds the panel through activeModalWidget. runPanel does this for
 * file panels and also polls for the message boxes the panel raises, answering each No and
 * recording its text. Each test walks a table of cases, and SCOPED_TRACE names the case in any
 * failure.
 */
#include "application/DialogAlerts.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <memory>

namespace {

// This suite runs without an application object; panels need one.
std::unique_ptr<QApplication> applicationForPanels()
{
    // The arguments are static because QApplication keeps references to argc and argv, so they
    // must stay valid for as long as the object lives.
    static int argc = 1;
    static char name[] = "test_application";
    static char *argv[] = {name, nullptr};
    // Returns null when an application object already exists, so the caller's unique_ptr destroys
    // only an application it made itself.
    return qApp ? nullptr : std::make_unique<QApplication>(argc, argv);
}

// How runPanel acts on the panel: SaveSuggested and SaveTyped run the save panel, the other four
// run the open panel.
enum class Gesture { OpenButton, ListClick, TypedName, DoubleClick, SaveSuggested, SaveTyped };

struct PanelRun
{
    // The open panel's list, or the save panel's one path; empty when the panel was cancelled or
    // refused the name.
    QStringList chosen;
    QString stayedIn; // the folder shown when the panel was cancelled
    QStringList asked; // the panel's own questions, each answered No
};

// Acts on the file panel once it shows, then cancels it if it is still open.
PanelRun runPanel(const QString &directory, const QStringList &fileTypes,
                  const QStringList &packageTypes, Gesture gesture, const QString &item)
{
    // Holds what every step of the run saw; it is returned by value once the blocking panel call
    // has come back.
    PanelRun run;
    bool acted = false;
    // Fires every 10 ms for as long as runPanel runs, the file panel's modal loop included, so a
    // box the panel raises over itself is caught and rejected rather than left waiting for a user.
    // The record joins text and informative text with a space. Because the timer is a local, it
    // stops when runPanel returns.
    QTimer questions;
    QObject::connect(&questions, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            run.asked << box->text() + u' ' + box->informativeText();
            box->reject();
        }
    });
    questions.start(10);
    // Queued before the blocking run call, so it runs inside the panel's modal loop. If no
    // QFileDialog is modal at that moment, acted stays false and the check at the end fails.
    QTimer::singleShot(0, [&] {
        auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!panel)
            return;
        acted = true;
        const QString path = QDir(directory).filePath(item);
        // Qt's own panel widgets, found by their object names. Any of them may be null, so each
        // gesture that uses one checks it first.
        auto *view = panel->findChild<QListView *>(QStringLiteral("listView"));
        auto *name = panel->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *model = view ? qobject_cast<QFileSystemModel *>(view->model()) : nullptr;
        const QModelIndex index = model ? model->index(path) : QModelIndex();
        // Clicks every enabled button whose text, with the & mnemonic marks removed, equals the
        // label. Nothing happens when no button matches.
        const auto press = [panel](const QString &label) {
            for (QPushButton *button : panel->findChildren<QPushButton *>())
                if (button->text().remove(u'&') == label && button->isEnabled())
                    button->click();
        };
        switch (gesture) {
        case Gesture::OpenButton:
            panel->selectFile(path);
            press(QStringLiteral("Open"));
            break;
        case Gesture::ListClick:
            // What a click on the item does, then Open.
            if (index.isValid())
                view->setCurrentIndex(index);
            press(QStringLiteral("Open"));
            break;
        case Gesture::TypedName:
        case Gesture::SaveTyped:
            if (name) {
                name->setFocus();
                name->setText(item);
                // Return in the name field accepts the typed name, just as the user pressing Enter
                // there would.
                QTest::keyClick(name, Qt::Key_Return);
            }
            break;
        case Gesture::DoubleClick:
            // What a double click on the item does: its first click selects it.
            if (index.isValid()) {
                view->setCurrentIndex(index);
                // The activation signal stands in for the double click's second click.
                emit view->activated(index);
            }
            break;
        case Gesture::SaveSuggested:
            press(QStringLiteral("Save"));
            break;
        }
        // A panel that entered a folder or refused a name is still up. Its current folder is
        // recorded, and rejecting it makes the blocking call return with nothing chosen. For
        // example, double-clicking "Notes" leaves the panel in dir/Notes, so stayedIn becomes that
        // path.
        if (panel->isVisible()) {
            run.stayedIn = panel->directory().absolutePath();
            panel->reject();
        }
    });
    // The program's own questions show as the program shows them.
    DialogAlerts alerts;
    const Alerts::Scope shown(&alerts);
    if (gesture == Gesture::SaveSuggested || gesture == Gesture::SaveTyped) {
        Alerts::SavePanelOptions options;
        options.title = QStringLiteral("Save As");
        options.directory = directory;
        options.fileTypes = fileTypes;
        if (gesture == Gesture::SaveSuggested)
            options.fileName = item;
        // The save panel gives an optional; it holds a path only when the save went through.
        if (const std::optional<QString> path = alerts.runSavePanel(options))
            run.chosen << *path;
    } else {
        Alerts::OpenPanelOptions options;
        options.title = QStringLiteral("Open");
        options.directory = directory;
        options.fileTypes = fileTypes;
        // Multiple selection is on, so a name split into several would come back as several paths.
        // The test expects exactly one path, which catches that.
        options.allowsMultipleSelection = true;
        options.packageTypes = packageTypes;
        run.chosen = alerts.runOpenPanel(options);
    }
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from a function
    // that returns void.
    EXPECT_TRUE(acted) << "no file panel showed";
    return run;
}

} // namespace

// Each way of choosing in a file panel chooses the file it names: a folder
// of a package type as a file, and a name holding quotes as it is shown
// (Qt's own panel reads `"` as quoting a list of names), beside a file
// named as the part between the quotes. A name to save longer than the disk
// takes, counted in bytes whatever its script, is told with its cause and
// the panel stays (Qt counts characters).
TEST(DialogAlerts, EachGestureChoosesTheFileItNames)
{
    const std::unique_ptr<QApplication> app = applicationForPanels();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Three folders, each holding a file. "Plan.oo3" and "Old.OO3" carry the package type, the
    // second in upper case, while "Notes" carries no type.
    for (const char *folder : {"Plan.oo3", "Notes", "Old.OO3"}) {
        ASSERT_TRUE(QDir(dir.path()).mkpath(QString::fromLatin1(folder)));
        QFile member(dir.filePath(QString::fromLatin1(folder) + QStringLiteral("/contents.xml")));
        ASSERT_TRUE(member.open(QIODevice::WriteOnly));
    }
    // "draft.ooutline", "v2.tweb" and "double.tweb" are the parts of the quoted names below. If a
    // name were misread at its quotes, it would land on a real file, and that file would be
    // chosen.
    for (const char *file : {"notes\"draft.ooutline", "draft.ooutline", "v2.tweb", "double.tweb"}) {
        QFile made(dir.filePath(QString::fromUtf8(file)));
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    const QStringList outlines = {QStringLiteral("ooutline"), QStringLiteral("oo3")};
    const QStringList documents = {QStringLiteral("tweb")};
    // 250 + 5 = 255 bytes, which is the limit; the next one, 251 + 5, is 256 bytes.
    const QByteArray longest = QByteArray(250, 'n') + ".tweb";
    const QByteArray latin = QByteArray(251, 'n') + ".tweb";
    // 83 characters of three UTF-8 bytes each give 249 bytes, and "nn.tweb" adds 7. That makes 256
    // bytes from only 90 characters, so a limit counted in characters would let it pass.
    const QByteArray cjk = QString(83, QChar(0x5730)).toUtf8() + "nn.tweb";
    // The expected record for the refused names, which is the box's text and informative text
    // joined by a space.
    const char *tooLong = "The file cannot be saved under this name. The name is too long: the "
                          "disk takes names of at most 255 bytes (an accented letter takes 2, a "
                          "Chinese or Japanese character 3). Choose a shorter name.";
    const struct
    {
        const char *what;
        Gesture gesture;
        const char *item;
        const char *chosen;   // nullptr: nothing chosen
        const char *stayedIn; // the folder shown when nothing was chosen
        // Defaults to empty, so every case that does not name a question expects none at all.
        const char *says = ""; // what the panel asks or tells
    } cases[] = {
        {"Open on a package", Gesture::OpenButton, "Plan.oo3", "Plan.oo3", nullptr},
        {"a package's name typed", Gesture::TypedName, "Plan.oo3", "Plan.oo3", nullptr},
        {"a double click on a package", Gesture::DoubleClick, "Plan.oo3", "Plan.oo3", nullptr},
        {"the type in another case", Gesture::DoubleClick, "Old.OO3", "Old.OO3", nullptr},
        // A plain folder is still a folder: entered, not chosen.
        {"a double click on a folder", Gesture::DoubleClick, "Notes", nullptr, "Notes"},
        {"Open on a folder", Gesture::OpenButton, "Notes", nullptr, "Notes"},
        {"a name with a quote clicked, Open", Gesture::ListClick, "notes\"draft.ooutline",
         "notes\"draft.ooutline", nullptr},
        {"a name with a quote, Open", Gesture::OpenButton, "notes\"draft.ooutline",
         "notes\"draft.ooutline", nullptr},
        {"a name with a quote typed", Gesture::TypedName, "notes\"draft.ooutline",
         "notes\"draft.ooutline", nullptr},
        {"a name with a quote double-clicked", Gesture::DoubleClick, "notes\"draft.ooutline",
         "notes\"draft.ooutline", nullptr},
        {"Save As under a name with quotes", Gesture::SaveSuggested, "plan \"v2\" final.tweb",
         "plan \"v2\" final.tweb", nullptr},
        {"a name with both quotes typed", Gesture::SaveTyped, "quote'single\"double.tweb",
         "quote'single\"double.tweb", nullptr},
        {"a 255-byte name typed", Gesture::SaveTyped, longest.constData(), longest.constData(),
         nullptr},
        {"a 256-byte Latin name typed", Gesture::SaveTyped, latin.constData(), nullptr, "",
         tooLong},
        {"a 256-byte Latin name suggested, Save", Gesture::SaveSuggested, latin.constData(),
         nullptr, "", tooLong},
        {"a 256-byte CJK name typed", Gesture::SaveTyped, cjk.constData(), nullptr, "", tooLong},
    };
    // Each case builds a fresh panel and a fresh DialogAlerts, so nothing carries over from one
    // case to the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const bool save = c.gesture == Gesture::SaveSuggested || c.gesture == Gesture::SaveTyped;
        // Save cases offer the document type and open cases the outline types. The package type is
        // passed every time, but runPanel sets it only on the open panel's options.
        const PanelRun run = runPanel(dir.path(), save ? documents : outlines,
                                      {QStringLiteral("oo3")}, c.gesture,
                                      QString::fromUtf8(c.item));
        // Nothing else named is replaced or asked for.
        EXPECT_EQ(run.asked.join(u'|').toStdString(), c.says);
        if (c.chosen) {
            EXPECT_EQ(run.chosen, QStringList{dir.filePath(QString::fromUtf8(c.chosen))});
        } else {
            EXPECT_TRUE(run.chosen.isEmpty());
            // A refused save gives an empty stayedIn, so it is compared against dir.filePath of
            // the empty string.
            EXPECT_EQ(run.stayedIn, dir.filePath(QString::fromUtf8(c.stayedIn)));
        }
    }
}

// What every file dialog shows in its list of file types: the plain patterns,
// never the either-case patterns it matches with.
TEST(DialogAlerts, FileDialogsShowPlainFileTypes)
{
    const std::unique_ptr<QApplication> app = applicationForPanels();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    enum class Kind { Open, OpenSeveral, OpenPackages, Save };
    // Nine extensions; the "a picture" case expects them shown in this order inside one entry.
    const QStringList pictures = {"png", "jpg", "jpeg", "tif", "tiff", "gif", "bmp", "pdf", "eps"};
    // The first case gives the same type in two cases and expects a single pattern. Each expected
    // string is the one entry the combo may hold.
    const struct
    {
        const char *what;
        Kind kind;
        QStringList types;
        QString shown;
    } cases[] = {
        {"Open of documents, both cases given", Kind::Open, {"tweb", "TWEB"}, "Thinkweb (*.tweb)"},
        {"Save As", Kind::Save, {"tweb"}, "Thinkweb (*.tweb)"},
        {"a picture", Kind::Open, pictures,
         "Readable files (*.png *.jpg *.jpeg *.tif *.tiff *.gif *.bmp *.pdf *.eps)"},
        {"an import of several", Kind::OpenSeveral, {"opml", "mmap"},
         "Readable files (*.opml *.mmap)"},
        {"an import of packages", Kind::OpenPackages, {"ooutline", "oo3"},
         "Readable files (*.ooutline *.oo3)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QStringList shown;
        bool seen = false;
        // The same zero-delay technique as in runPanel: read every entry of the type list by its
        // object name, then reject the panel so that the run call returns.
        QTimer::singleShot(0, [&] {
            auto *panel = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!panel)
                return;
            seen = true;
            if (auto *combo = panel->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
                for (int i = 0; i < combo->count(); ++i)
                    shown << combo->itemText(i);
            panel->reject();
        });
        DialogAlerts alerts;
        if (c.kind == Kind::Save) {
            Alerts::SavePanelOptions options;
            options.directory = dir.path();
            options.fileTypes = c.types;
            // A cancelled save panel gives an empty optional, which converts to false.
            EXPECT_FALSE(alerts.runSavePanel(options));
        } else {
            Alerts::OpenPanelOptions options;
            options.directory = dir.path();
            options.fileTypes = c.types;
            options.allowsMultipleSelection = c.kind == Kind::OpenSeveral;
            if (c.kind == Kind::OpenPackages)
                options.packageTypes = {QStringLiteral("oo3")};
            EXPECT_TRUE(alerts.runOpenPanel(options).isEmpty());
        }
        ASSERT_TRUE(seen) << "no file dialog showed";
        // The list is compared whole, so an extra entry in the combo also fails.
        EXPECT_EQ(shown, QStringList{c.shown});
    }
}

// Escape gives the answer the caller named safe wherever it stands, Return
// the first; with three buttons as with two.
TEST(DialogAlerts, EscapeGivesTheNamedSafeAnswerAndReturnTheFirst)
{
    const std::unique_ptr<QApplication> app = applicationForPanels();
    const struct
    {
        QStringList buttons;
        // The index of the Escape answer in buttons. Return is always expected to give 0, the
        // first button.
        int safe;
    } questions[] = {
        {{"Cancel", "Open"}, 0},
        {{"OK", "Show in Folder"}, 0},
        {{"Revert", "Cancel"}, 1},
        {{"Save", "Cancel", "Don't Save"}, 1},
        {{"Yes", "Don't ask again", "No"}, 2},
        {{"OK"}, 0},
    };
    for (const auto &q : questions) {
        // Each question runs twice, once per key, each time with a new DialogAlerts.
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            SCOPED_TRACE(q.buttons.join(u'/').toStdString() + (key == Qt::Key_Escape ? " Escape"
                                                                                     : " Return"));
            bool stayedUp = false;
            // An ASSERT inside the lambda leaves only the lambda, so a missing box just skips the
            // key press.
            QTimer::singleShot(0, [&] {
                QWidget *box = QApplication::activeModalWidget();
                ASSERT_TRUE(box);
                QTest::keyClick(box, key);
                // A box still up after the key is closed, so the blocking run call returns, and
                // the failure is reported through stayedUp.
                if (box->isVisible()) {
                    stayedUp = true;
                    box->close();
                }
            });
            DialogAlerts alerts;
            const int answer = alerts.runAlertPanel(QStringLiteral("Question"), QString(),
                                                    q.buttons, q.safe);
            EXPECT_FALSE(stayedUp) << "the key left the question up";
            EXPECT_EQ(answer, key == Qt::Key_Escape ? q.safe : 0);
        }
    }
}
