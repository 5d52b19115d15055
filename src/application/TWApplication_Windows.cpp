/*
 * Builds the application-wide window commands and brings up the start-up windows. createActions
 * makes one QAction per Command, enabled only when the services supply the window it needs. Each
 * trigger goes through run, which refuses a disabled command and hands the rest to a service's
 * window, the outline window, the help viewer or an address. Addresses go through openUrlOrSay,
 * which falls back to an alert when the services cannot open them; the feedback and defect
 * addresses are mailto URLs that mailURL fills from a format. After the interface loads,
 * applicationWindowsAwakeFromNib queues displayAncillaryWindows, which waits out open work and
 * modal windows before showing the windows the preferences ask for.
 */
#include "application/TWApplication.h"
#include "application/TWHelpViewer.h"

#include "interface/AboutPanelController.h"
#include "platform/Alerts.h"
#include "platform/DataFolder.h"
#include "platform/TWLocalizedString.h"
#include "platform/UserDefaults.h"
#include "support/TWPreferences.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>

namespace {
UserDefaults &defaults()
{
    return UserDefaults::standard();
}

// The mail names the system the program runs on, as that system names itself.
const char *const FeedbackFormat =
    "Subject=Thinkweb feedback&body=Product: %1 %2\nSystem: %3\nComments and suggestions:\n";
// mailURL fills %1 with the application name, %2 with the version and %3 with the system name, as
// for the feedback format; the first "&" divides the subject from the body.
const char *const DefectReportFormat =
    "Subject=Thinkweb Defect Report&body=Product: %1 %2\nSystem: %3\nBrief Description:\n\n\n"
    "Is this defect reproducible?\n\n\nIf so, please explain how to reproduce this problem:\n\n\n"
    "Please attach any relevant documents. Thank you.";
} // namespace

// Every action is parented to this object, so it lives as long as the application; m_actions maps
// each Command to its action for action() and run().
void TWApplication::createActions()
{
    struct Entry
    {
        Command command;
        const char *name; // the command's object name
        const char *title;
        // Whether the service that makes the command's window is set; Help is always available
        // because its viewer is built in this file.
        bool available;
    };
    const ApplicationServices &s = m_services;
    // Without the services' opener, the three address commands start disabled.
    const bool canOpen = bool(s.openUrl);
    const Entry entries[] = {
        {Command::About, "orderFrontStandardAboutPanel", "About Thinkweb", bool(s.aboutPanel)},
        {Command::MediaBrowser, "showMediaBrowser", "Media Browser", bool(s.mediaBrowser)},
        {Command::PhotoLibrary, "showPhotoLibrary", "Photo Library", bool(s.mediaBrowser)},
        {Command::GraphicsLibrary, "showGraphicsLibrary", "Graphics Library", bool(s.mediaBrowser)},
        {Command::AdornmentsLibrary, "showAdornmentsLibrary", "Adornments Library",
         bool(s.mediaBrowser)},
        {Command::Preferences, "showPreferencesPanel", "Preferences...", bool(s.preferencesWindow)},
        {Command::OutlinePanel, "showOutlinePanel", "Outline", bool(s.outlineWindow)},
        {Command::BranchNotesPanel, "showBranchNotesPanel", "Branch Notes", bool(s.outlineWindow)},
        {Command::OutlineComboPanel, "showOutlineComboPanel", "Outline and Notes",
         bool(s.outlineWindow)},
        {Command::ToolPalette, "showToolPalette", "Tool Palette", bool(s.toolPalette)},
        {Command::TutorWindow, "showTutorWindow", "Tutorials", bool(s.tutorController)},
        {Command::UpdatePanel, "showUpdatePanel", "Check for Updates...", bool(s.updateController)},
        {Command::VisitThinkweb, "visitThinkweb", "Visit Thinkweb Online", canOpen},
        {Command::SendFeedback, "sendFeedback", "Send Feedback...", canOpen},
        {Command::SubmitDefectReport, "submitDefectReport", "Submit Defect Report...", canOpen},
        {Command::Help, "showHelp", "Thinkweb Help", true},
    };
    for (const Entry &e : entries) {
        // The title is also the key looked up in the translation table.
        auto *action = new QAction(TWLocalizedString(StringTable::DadoZiz, e.title), this);
        action->setObjectName(e.name);
        // A window this build does not have cannot be brought up.
        action->setEnabled(e.available);
        const Command command = e.command;
        // The command is copied into the lambda because the entries array is gone once this method
        // returns.
        connect(action, &QAction::triggered, this, [this, command] { run(command); });
        m_actions.insert(command, action);
    }
    // These lookups assume every Command appears in entries; the roles let Qt place About and
    // Preferences where the platform's menus expect them.
    m_actions.value(Command::About)->setMenuRole(QAction::AboutRole);
    m_actions.value(Command::Preferences)->setMenuRole(QAction::PreferencesRole);
    // The platform's standard help key.
    m_actions.value(Command::Help)->setShortcut(QKeySequence::HelpContents);
}

void TWApplication::run(Command command)
{
    const ApplicationServices &s = m_services;
    // run can also be called directly, not only from a trigger: a disabled action means the
    // service for its window is empty and must not be called. A command with no action yet is let
    // through.
    if (QAction *a = action(command); a && !a->isEnabled())
        return;
    switch (command) {
    case Command::About:
        s.aboutPanel()->showPanel();
        break;
    case Command::MediaBrowser:
        s.mediaBrowser()->showMediaBrowser();
        break;
    case Command::PhotoLibrary:
        s.mediaBrowser()->showPhotoLibrary();
        break;
    case Command::GraphicsLibrary:
        s.mediaBrowser()->showGraphicsLibrary();
        break;
    case Command::AdornmentsLibrary:
        s.mediaBrowser()->showAdornmentsLibrary();
        break;
    case Command::Preferences:
        s.preferencesWindow()->showPreferencesWindow();
        break;
    case Command::OutlinePanel:
        showOutline(&OutlineWindow::showOutlineOnly);
        break;
    case Command::BranchNotesPanel:
        showOutline(&OutlineWindow::showNotesOnly);
        break;
    case Command::OutlineComboPanel:
        showOutline(&OutlineWindow::showSplitView);
        break;
    case Command::ToolPalette:
        // The palette itself records whether it is shown.
        if (defaults().boolForKey(TWPreferences::ShowToolPaletteKey))
            s.toolPalette()->closePanel();
        else
            s.toolPalette()->showPanel();
        break;
    case Command::TutorWindow:
        s.tutorController()->showTutorWindow();
        break;
    case Command::UpdatePanel:
        s.updateController()->manualUpdate();
        break;
    case Command::VisitThinkweb:
        openUrlOrSay(AboutPanelController::webSiteURL);
        break;
    case Command::SendFeedback:
        openUrlOrSay(feedbackURL());
        break;
    case Command::SubmitDefectReport:
        openUrlOrSay(defectReportURL());
        break;
    case Command::Help:
        showHelp();
        break;
    }
}

// Checks the service itself because displayAncillaryWindows calls this without run's enabled
// check; the window comes to the front before show chooses which of its views appears.
void TWApplication::showOutline(void (OutlineWindow::*show)())
{
    if (!m_services.outlineWindow)
        return;
    OutlineWindow *window = m_services.outlineWindow();
    window->makeKeyAndOrderFront();
    (window->*show)();
}

bool TWApplication::openUrl(const QUrl &url) const
{
    // False when the services give no opener, so openUrlOrSay falls back to its alert.
    return m_services.openUrl && m_services.openUrl(url);
}

QUrl TWApplication::helpURL() const
{
    // With resourceFolder "/opt/tw", the page is "/opt/tw/Application
    // Support/Thinkweb/Help/index.html"; an empty folder falls back to DataFolder::path().
    QString folder = m_services.resourceFolder;
    if (folder.isEmpty())
        folder = DataFolder::path();
    return QUrl::fromLocalFile(folder +
                               QStringLiteral("/Application Support/Thinkweb/Help/index.html"));
}

void TWApplication::showHelp()
{
    const QUrl url = helpURL();
    // Checked before the viewer is made, so a missing install gives an alert naming the path in
    // native form instead of an empty viewer.
    if (!QFileInfo(url.toLocalFile()).isFile()) {
        Alerts::current().runAlertPanel(
            TWLocalizedString(StringTable::DadoZiz, "Thinkweb Help is not installed."),
            TWLocalizedString(StringTable::DadoZiz, "The help pages were not found at “%1”.")
                .arg(QDir::toNativeSeparators(url.toLocalFile())),
            {TWLocalizedString(StringTable::General, "OK")});
        return;
    }
    // Made once and kept; the viewer hands the links it is asked to open to openUrlOrSay.
    if (!m_helpViewer)
        m_helpViewer =
            std::make_unique<TWHelpViewer>([this](const QUrl &link) { openUrlOrSay(link); },
                                           m_traits.edition);
    m_helpViewer->showPage(url);
}

void TWApplication::openUrlOrSay(const QUrl &url) const
{
    if (openUrl(url))
        return;
    // For a mailto address the alert names only the address (its path, without the query); for a
    // web address it names the whole URL.
    const bool mail = url.scheme() == QLatin1String("mailto");
    Alerts::current().runAlertPanel(
        TWLocalizedString(StringTable::DadoZiz, "The address could not be opened."),
        (mail ? TWLocalizedString(StringTable::DadoZiz,
                                  "No mail program is set up on this computer. Write to %1 "
                                  "from the mail program you use.")
              : TWLocalizedString(StringTable::DadoZiz,
                                  "No web browser is set up on this computer. Open %1 in the "
                                  "browser you use."))
            .arg(mail ? url.path() : url.toString()),
        {TWLocalizedString(StringTable::General, "OK")});
}

// Fills the format, percent-encodes it and appends it as the query of a mailto URL to the given
// address.
QUrl TWApplication::mailURL(const QString &address, const QString &format) const
{
    // The product as its windows name it: the edition string's platform tag
    // names another system.
    const QString text =
        format.arg(m_traits.applicationName, applicationVersion(), QSysInfo::prettyProductName());
    // Only what may not stand in an address is escaped: "=" and "&" keep
    // dividing the subject from the body.
    const QByteArray query = QUrl::toPercentEncoding(text, "!$&'()*+,/:;=?@");
    // The query is already encoded, so fromEncoded keeps it byte for byte. For example, "Subject=A
    // b&body=..." becomes "Subject=A%20b&body=..." and newlines become %0A. Strict mode makes a
    // malformed result an invalid URL rather than a repaired one.
    return QUrl::fromEncoded("mailto:" + address.toUtf8() + '?' + query, QUrl::StrictMode);
}

QUrl TWApplication::feedbackURL() const
{
    // The format is plain ASCII, so Latin-1 reads it unchanged.
    return mailURL(FeedbackAddress, QString::fromLatin1(FeedbackFormat));
}

QUrl TWApplication::defectReportURL() const
{
    return mailURL(DefectReportAddress, QString::fromLatin1(DefectReportFormat));
}

// --- start-up windows ---

void TWApplication::applicationWindowsAwakeFromNib()
{
    // Made now so that it hears the loading of the first document.
    if (m_services.progressPanel)
        m_services.progressPanel();
    // Runs from the event loop after this returns, so the launch is not held up by the windows.
    QTimer::singleShot(AncillaryWindowsDelay, this, &TWApplication::displayAncillaryWindows);
}

void TWApplication::displayAncillaryWindows()
{
    const ApplicationServices &s = m_services;
    // The timer also runs inside the waits of a document being opened: a
    // question asked there would hold the opening until answered. One
    // question at a time: a notice showing (the kept work) is answered first.
    if (m_ending)
        return;
    // Tries again every AncillaryWindowsDelay ms until no work runs and no modal window shows, so
    // the warning below never stacks on another question.
    if ((s.workUnderWay && s.workUnderWay()) || activeModalWidget()) {
        QTimer::singleShot(AncillaryWindowsDelay, this, &TWApplication::displayAncillaryWindows);
        return;
    }
    const QString apeKey = TWPreferences::DisplayAPEAlertKey;
    if (!QFileInfo::exists(ApplicationEnhancerPath)) {
        // Warn again should the add-on be installed later.
        defaults().removeObjectForKey(apeKey);
    } else if (defaults().boolForKey(apeKey)) {
        const QString title =
            TWLocalizedString(StringTable::DadoZiz, "Unsanity Application Enhancer detected");
        const QString message = TWLocalizedString(
            StringTable::DadoZiz,
            "Application Enhancer by Unsanity appears to be installed on this system. It has been "
            "known to cause stability and performance issues with some applications including "
            "Thinkweb.\n\nWe strongly recommend that you uninstall Application Enhancer from your "
            "system to avoid these issues.");
        // Answer 1 is the second button, "Don't warn me again", which turns the warning off; OK
        // leaves it on, so it shows at each launch.
        const int answer = Alerts::current().runAlertPanel(
            title, message,
            {TWLocalizedString(StringTable::General, "OK"),
             TWLocalizedString(StringTable::DadoZiz, "Don't warn me again")}, 0);
        if (answer == 1)
            defaults().setBool(false, apeKey);
    }
    // showOutline checks its own service; the tutor and palette windows are checked here before
    // they are called.
    if (defaults().boolForKey(TWPreferences::ShowOutlineWindowKey))
        showOutline(&OutlineWindow::showOutlineOnly);
    if (defaults().boolForKey(TWPreferences::PromptForTutorAtStartupKey) && s.tutorController)
        s.tutorController()->showTutorAlert();
    if (defaults().boolForKey(TWPreferences::ShowToolPaletteKey) && s.toolPalette)
        s.toolPalette()->showPanel();
    // Made once; it runs its own schedule of checks.
    if (s.updateController)
        s.updateController();
}
