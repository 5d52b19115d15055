#include "application/DialogAlerts.h"

#include "application/TWSaveProgress.h"
#include "interface/FilePanel.h"

#include <QApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace {
// Each question as it is shown ("thinkweb.alerts.debug=true" in QT_LOGGING_RULES).
Q_LOGGING_CATEGORY(lcAlerts, "thinkweb.alerts", QtWarningMsg)

// Name filters match case-sensitively here, so each letter takes either case
// ("*.[mM][mM][aA][pP]"). The user is shown the plain patterns: the dialog
// hides a filter's last parenthesised list, the one it matches with.
QString nameFilter(const QStringList &types)
{
    if (types.isEmpty())
        return QString();
    QStringList shown;
    QStringList patterns;
    for (const QString &type : types) {
        QString pattern = QStringLiteral("*.");
        for (const QChar c : type) {
            if (c.toLower() != c.toUpper())
                pattern += u'[' + c.toLower() + c.toUpper() + u']';
            else
                pattern += c;
        }
        patterns << pattern;
        shown << QStringLiteral("*.") + type.toLower();
    }
    patterns.removeDuplicates();
    shown.removeDuplicates();
    const bool documents = std::all_of(types.cbegin(), types.cend(), [](const QString &type) {
        return type.compare(u"tweb", Qt::CaseInsensitive) == 0;
    });
    const QString name = documents ? QStringLiteral("Thinkweb") : QStringLiteral("Readable files");
    return QStringLiteral("%1 (%2) (%3)").arg(name, shown.join(u' '), patterns.join(u' '));
}

// An open panel in which folders of the package types are documents: chosen
// by Open, by their typed name or by a double click, never entered.
class OpenPanel : public FilePanel
{
public:
    OpenPanel(const Alerts::OpenPanelOptions &options)
        : FilePanel(QApplication::activeWindow(), options.title, options.directory,
                    nameFilter(options.fileTypes)),
          m_packageTypes(options.packageTypes)
    {
        setOption(QFileDialog::HideNameFilterDetails);
        setFileMode(options.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                    : QFileDialog::ExistingFile);
        connect(this, &QFileDialog::directoryEntered, this, [this](const QString &path) {
            if (!isPackage(path))
                return;
            setDirectory(QFileInfo(path).absolutePath());
            choose({QFileInfo(path).absoluteFilePath()});
        });
    }

    void accept() override
    {
        const QStringList files = namedFiles();
        if (!files.isEmpty() && std::all_of(files.cbegin(), files.cend(),
                                            [this](const QString &f) { return isPackage(f); })) {
            choose(files);
            return;
        }
        FilePanel::accept();
    }

private:
    bool isPackage(const QString &path) const
    {
        const QFileInfo info(path);
        return info.isDir() &&
               std::any_of(m_packageTypes.cbegin(), m_packageTypes.cend(),
                           [&info](const QString &type) {
                               return info.suffix().compare(type, Qt::CaseInsensitive) == 0;
                           });
    }

    QStringList m_packageTypes;
};

} // namespace

void DialogAlerts::beep()
{
    QApplication::beep();
}

int DialogAlerts::runAlertPanel(const QString &title, const QString &message,
                                const QStringList &buttons, int safeAnswer)
{
    QMessageBox box(QApplication::activeWindow());
    // Where the toolkit draws the title bar itself, an empty title stays empty.
    box.setWindowTitle(QGuiApplication::applicationDisplayName());
    box.setText(title);
    box.setInformativeText(message);
    QList<QAbstractButton *> made;
    const QStringList names = buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : buttons;
    const qsizetype safe = safeAnswer >= 0 && safeAnswer < names.size() ? safeAnswer : 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Only the safe answer rejects: it is the one Escape presses.
        QPushButton *button = box.addButton(names.at(i), i == safe ? QMessageBox::RejectRole
                                                                   : QMessageBox::AcceptRole);
        made << button;
        if (i == 0)
            box.setDefaultButton(button);
    }
    box.setEscapeButton(made.at(safe));
    qCDebug(lcAlerts).noquote() << "Asking:" << title << "-" << message;
    box.exec();
    if (questionsEnded())
        return Unanswered;
    const qsizetype index = made.indexOf(box.clickedButton());
    return int(index >= 0 ? index : safe);
}

QStringList DialogAlerts::runOpenPanel(const OpenPanelOptions &options)
{
    OpenPanel panel(options);
    const bool chosen = panel.exec() == QDialog::Accepted;
    return chosen && !questionsEnded() ? panel.chosenFiles() : QStringList();
}

std::optional<QString> DialogAlerts::runSavePanel(const SavePanelOptions &options)
{
    FilePanel panel(QApplication::activeWindow(), options.title, options.directory,
                    nameFilter(options.fileTypes));
    panel.setOption(QFileDialog::HideNameFilterDetails);
    panel.setAcceptMode(QFileDialog::AcceptSave);
    panel.setFileMode(QFileDialog::AnyFile);
    if (!options.fileName.isEmpty())
        panel.selectFile(options.fileName);
    if (panel.exec() != QDialog::Accepted || panel.chosenFiles().isEmpty() || questionsEnded())
        return std::nullopt;
    return panel.chosenFiles().first();
}

void DialogAlerts::endShownQuestions()
{
    // Each dialog's exec returns once the event loops above it have; one
    // ended may take others with it.
    QList<QPointer<QDialog>> shown;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QDialog *>(window); dialog && dialog->isModal())
            shown << dialog;
    for (const QPointer<QDialog> &dialog : std::as_const(shown))
        if (dialog && dialog != TWSaveProgress::runningSheet())
            dialog->done(QDialog::Rejected);
}
