#include "interface/FilePanel.h"

#include "platform/Alerts.h"
#include "platform/TWLocalizedString.h"
#include "platform/WholeFile.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QChildEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <cerrno>

namespace {
const QString NameFieldName = QStringLiteral("fileNameEdit");
const QString ListName = QStringLiteral("listView");
// Qt's own reading of the name field: it selects in the list the files the
// field names.
const char *const QtReading = "_q_autoCompleteFileName";
} // namespace

FilePanel::FilePanel(QWidget *parent, const QString &title, const QString &directory,
                     const QString &filter)
    : QFileDialog(parent, title, directory, filter)
{
    setOption(QFileDialog::DontUseNativeDialog);
    connect(this, &QFileDialog::filesSelected, this,
            [this](const QStringList &files) { m_chosen = files; });
    // The field's text is read here first: only a name without quotes goes
    // on to Qt's reading.
    if (QLineEdit *field = nameField();
        field && disconnect(field, SIGNAL(textChanged(QString)), this,
                            SLOT(_q_autoCompleteFileName(QString))))
        connect(field, &QLineEdit::textChanged, this, &FilePanel::nameEdited);
    // Qt enables the accept button for the names it reads; the buttons are
    // made anew as the panel is set to open or to save.
    if (auto *buttons = findChild<QDialogButtonBox *>()) {
        buttons->installEventFilter(this);
        for (QAbstractButton *button : buttons->buttons())
            button->installEventFilter(this);
    }
}

QLineEdit *FilePanel::nameField() const
{
    return findChild<QLineEdit *>(NameFieldName);
}

bool FilePanel::holdsQuotes() const
{
    const QLineEdit *field = nameField();
    return field && field->text().contains(u'"');
}

bool FilePanel::namedTooLong() const
{
    if (acceptMode() != AcceptSave)
        return false;
    const QString path = namedFiles().value(0);
    return !path.isEmpty() && !QFileInfo(path).isDir() && !WholeFile::nameFits(path);
}

QString FilePanel::namedPath() const
{
    const QLineEdit *field = nameField();
    const QString name = field ? field->text() : QString();
    if (name.isEmpty())
        return {};
    QString path = QDir::isAbsolutePath(name) ? name : directory().absoluteFilePath(name);
    const QFileInfo info(path);
    if (!defaultSuffix().isEmpty() && !info.isDir() && !info.fileName().contains(u'.'))
        path += u'.' + defaultSuffix();
    return path;
}

QStringList FilePanel::selectedInList() const
{
    const auto *list = findChild<QAbstractItemView *>(ListName);
    QStringList files;
    if (list && list->selectionModel())
        for (const QModelIndex &index : list->selectionModel()->selectedRows())
            files << index.data(QFileSystemModel::FilePathRole).toString();
    return files;
}

QStringList FilePanel::namedFiles() const
{
    if (!holdsQuotes())
        return selectedFiles();
    const QString path = namedPath();
    // Several files chosen in the list are shown quoted: the list holds them.
    if (acceptMode() == AcceptOpen && !QFileInfo::exists(path))
        if (const QStringList listed = selectedInList(); !listed.isEmpty())
            return listed;
    return {path};
}

bool FilePanel::namedFilesUsable() const
{
    const QStringList files = namedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return false;
    if (acceptMode() == AcceptSave)
        return QFileInfo(files.first()).absoluteDir().exists();
    return std::all_of(files.cbegin(), files.cend(),
                       [](const QString &file) { return QFileInfo::exists(file); });
}

void FilePanel::enableAcceptForOwnReading()
{
    // Qt disables the accept button for what it reads in a name with quotes,
    // and for a name it counts too long; it is enabled at once, so that
    // Return pressed right after the name presses it.
    if ((!holdsQuotes() && !namedTooLong()) || !namedFilesUsable())
        return;
    if (const auto *buttons = findChild<QDialogButtonBox *>())
        for (QAbstractButton *button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole &&
                !button->isEnabled())
                button->setEnabled(true);
}

void FilePanel::nameEdited(const QString &text)
{
    // Qt has read the name by now, and may have left its button as it was.
    enableAcceptForOwnReading();
    if (!holdsQuotes()) {
        QMetaObject::invokeMethod(this, QtReading, Q_ARG(QString, text));
        return;
    }
    // Set from the list, the field shows what is selected there; typed, the
    // one file it names is selected, if there is one.
    const QLineEdit *field = nameField();
    auto *list = findChild<QAbstractItemView *>(ListName);
    auto *files = list ? qobject_cast<QFileSystemModel *>(list->model()) : nullptr;
    if (!field || !field->hasFocus() || !files || !list->selectionModel())
        return;
    const QModelIndex index = files->index(namedPath());
    if (index.isValid())
        list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect |
                                                  QItemSelectionModel::Rows);
    else
        list->selectionModel()->clearSelection();
}

bool FilePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildAdded && qobject_cast<QDialogButtonBox *>(watched))
        static_cast<QChildEvent *>(event)->child()->installEventFilter(this);
    if (event->type() == QEvent::EnabledChange)
        if (auto *button = qobject_cast<QPushButton *>(watched); button && !button->isEnabled())
            enableAcceptForOwnReading();
    return QFileDialog::eventFilter(watched, event);
}

void FilePanel::accept()
{
    // Told before Qt's own reading, which refuses some such names silently
    // and lets others through to a save that cannot be made.
    if (namedTooLong()) {
        const auto text = [](const char *words) {
            return TWLocalizedString(StringTable::DadoZiz, QString::fromUtf8(words));
        };
        Alerts::current().runAlertPanel(
            text("The file cannot be saved under this name."),
            WholeFile::Result{ENAMETOOLONG}.explanation() + u' ' + text("Choose a shorter name."),
            {TWLocalizedString(StringTable::General, "OK")});
        return;
    }
    if (!holdsQuotes()) {
        QFileDialog::accept();
        return;
    }
    const QStringList files = namedFiles();
    const QFileInfo first(files.value(0));
    if (files.size() == 1 && first.isDir()) {
        // A folder named so is gone into, as Qt goes into any other.
        setDirectory(first.absoluteFilePath());
        nameField()->clear();
        return;
    }
    if (acceptMode() == AcceptOpen) {
        for (const QString &file : files)
            if (!QFileInfo::exists(file)) {
                QMessageBox::warning(this, windowTitle(),
                                     QFileDialog::tr("%1\nFile not found.\nPlease verify the "
                                                     "correct file name was given.")
                                         .arg(QFileInfo(file).fileName()));
                return;
            }
    } else if (first.exists() && !testOption(DontConfirmOverwrite) &&
               QMessageBox::warning(
                   this, windowTitle(),
                   QFileDialog::tr("%1 already exists.\nDo you want to replace it?")
                       .arg(first.fileName()),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    choose(files);
}

void FilePanel::choose(const QStringList &files)
{
    m_chosen = files;
    QList<QUrl> urls;
    for (const QString &file : files)
        urls << QUrl::fromLocalFile(file);
    emit filesSelected(files);
    emit urlsSelected(urls);
    if (files.size() == 1) {
        emit fileSelected(files.first());
        emit urlSelected(urls.first());
    }
    QDialog::accept();
}
