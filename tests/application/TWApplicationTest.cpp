/*
 * Exercises the application object built by the fixture's start(), which takes an edition and a
 * set of services and is destroyed by app.reset(). The areas covered are start-up order and
 * deferred windows, the update feed setting, opening files by extension, the autosave timer,
 * tracking of the active document, the template-chooser setting, mail addresses, command enabling,
 * the help viewer, alerts, accessibility attributes, desktop window order and random seeding. Most
 * checks compare the fixture's shared callLog, which the recording services append to, so each
 * test clears it right before the step it checks. Alerts are captured by a RecordingAlerts that is
 * installed for the length of an Alerts::Scope.
 */
#include "ApplicationTestSupport.h"
#include "application/LinkBackRegistry.h"
#include "application/TWHelpViewer.h"
#include "application/TWTemplateSelectorPanelController.h"
#include "graphics/TWMapUtilities.h"
#include "interface/AboutPanelController.h"
#include "platform/NotificationCenter.h"
#include "platform/Random.h"
#include "platform/RecordingAlerts.h"

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTest>
#include <QTextBrowser>
#include <QTimeZone>

TEST_F(ApplicationTest, StartsUpInOrder)
{
    // The whole start-up runs once per edition, and the end of the loop body resets the
    // application and the defaults so the second pass starts from nothing.
    for (Edition edition : {Edition::Deluxe, Edition::Compact}) {
        const bool deluxe = edition == Edition::Deluxe;
        SCOPED_TRACE(deluxe ? "Deluxe" : "Compact");
        callLog().clear();
        defaults.setBool(true, TWPreferences::AutoSaveSwitchKey);
        defaults.setBool(true, TWPreferences::ShowOutlineWindowKey);
        defaults.setBool(true, TWPreferences::ShowToolPaletteKey);
        // This is stored as false so the last check of the pass can show that start-up removed the
        // stored value.
        defaults.setBool(false, TWPreferences::DisplayAPEAlertKey);
        // The server base becomes the prefix of the feed address that start-up writes and that is
        // checked below.
        defaults.setString("https://updates.example.org/", TWPreferences::ServerBaseURLKey);
        // Only writes of the feed key are logged, so the log shows when the feed is registered
        // relative to the crash reporter.
        QObject::connect(&defaults, &UserDefaults::changed, [](const QString &key) {
            if (key == TWApplication::FeedURLKey)
                callLog() << "register " + key;
        });
        // Zeroed so that the later expectation of 5 proves finishLaunching sets the padding
        // itself.
        TWMapUtilities::setDefaultLineFragmentPadding(0);

        TWApplication &a = start(edition);
        // The autosave switch is on, so the timer must already exist when start() returns.
        ASSERT_TRUE(a.saveTimer()); // armed before the crash reporter starts
        // The crash reporter comes first, and the feed key is written after it.
        EXPECT_EQ(callLog(), QStringList({"crash reporter Thinkweb defects@thinkweb.example.org",
                                          "register SUFeedURLKey"}));
        // The feed address is the server base, a fixed path and query, the edition's product type
        // from traits(), and the version.
        EXPECT_EQ(defaults.stringForKey("SUFeedURLKey"),
                  "https://updates.example.org/Updates/update.php?osType=Mac&osVersion=10.5"
                  "&productType=" +
                      a.traits().productType + "&productVersion=1.2");

        callLog().clear();
        // Finishing the launch with one document queues the progress panel and the import, and
        // only the Deluxe edition logs its floating palettes first.
        a.finishLaunching({"/maps/plan.opml"});
        QStringList launched = {"progress panel", "opml /maps/plan.opml"};
        if (deluxe)
            launched.prepend("floating palettes");
        EXPECT_EQ(callLog(), launched);
        EXPECT_EQ(TWMapUtilities::defaultLineFragmentPadding(), 5.0f);
        EXPECT_EQ(LinkBackRegistry::shared().server("ThinkwebLinkBackServer"), &a);

        // The start-up windows come a moment later, in this order.
        QElapsedTimer clock;
        // The clock starts after finishLaunching returns, so the elapsed time is a lower bound on
        // the deferral, with 10 ms allowed for timer granularity.
        clock.start();
        // Spins the event loop until the last deferred window has been logged or qWaitFor's
        // default timeout passes.
        ASSERT_TRUE(QTest::qWaitFor([] { return callLog().contains("update controller"); }));
        EXPECT_GE(clock.elapsed(), TWApplication::AncillaryWindowsDelay - 10);
        // mid skips the entries finishLaunching logged itself, which leaves only the deferred
        // windows in their order.
        EXPECT_EQ(callLog().mid(launched.size()),
                  QStringList({"outline front", "outline only", "tutor alert", "show panel",
                               "update controller"}));
        // The add-on is never installed here: its warning setting goes back to the default.
        EXPECT_FALSE(defaults.hasStoredValue(TWPreferences::DisplayAPEAlertKey));

        // Destroying the application must unregister it as a LinkBack server.
        app.reset();
        EXPECT_EQ(LinkBackRegistry::shared().server("ThinkwebLinkBackServer"), nullptr);
        // Dropping the connection stops the lambda above from logging twice in the next pass, and
        // removing every stored key empties the defaults.
        defaults.disconnect();
        for (const QString &key : defaults.storedKeys())
            defaults.removeObjectForKey(key);
    }
}

TEST_F(ApplicationTest, StartUpQuestionsWaitUntilTheDocumentsBeingOpenedAreOpen)
{
    defaults.setBool(true, TWPreferences::PromptForTutorAtStartupKey);
    // Shared so that the copy captured by value in workUnderWay sees the later change to false.
    const auto busy = std::make_shared<bool>(true);
    ApplicationServices services = recordingServices();
    services.workUnderWay = [busy] { return *busy; };
    TWApplication &a = start(Edition::Deluxe, std::move(services));
    a.finishLaunching({"/maps/plan.opml"});
    // This waits five deferral periods, long enough that the tutor alert would have appeared had
    // workUnderWay not held it back.
    QTest::qWait(5 * TWApplication::AncillaryWindowsDelay);
    EXPECT_FALSE(callLog().contains("tutor alert"));
    *busy = false;
    // Once no work is reported, the held-back alert appears.
    EXPECT_TRUE(QTest::qWaitFor([] { return callLog().contains("tutor alert"); }));
}

TEST_F(ApplicationTest, TheUsersFeedAddressWinsAndAStartUpWithoutWindowsAsksNothing)
{
    // A feed address stored by the user before start-up must survive start-up unchanged.
    defaults.setString("https://mirror.example.org/feed", "SUFeedURLKey");
    defaults.setBool(false, TWPreferences::PromptForTutorAtStartupKey);
    // With default-constructed services nothing is recorded, and the autosave switch is not set in
    // this test, so no timer exists.
    TWApplication &a = start(Edition::Deluxe, ApplicationServices());
    EXPECT_EQ(defaults.stringForKey("SUFeedURLKey"), "https://mirror.example.org/feed");
    // Without a server base in the defaults, feedURL() holds only the path and query.
    EXPECT_EQ(a.feedURL(), "/Updates/update.php?osType=Mac&osVersion=10.5&productType=Deluxe"
                           "&productVersion=1.2");
    EXPECT_FALSE(a.saveTimer());
    a.finishLaunching();
    a.displayAncillaryWindows();
    // Prompting is off and no services exist, so neither call leaves anything in the log.
    EXPECT_TRUE(callLog().isEmpty());
}

TEST_F(ApplicationTest, OpenFileDispatchesOnTheExtension)
{
    TWApplication &a = start();
    FakeDocument opened;
    struct Case
    {
        const char *path;
        // The value the fake controller returns when asked to open a document; null makes the open
        // fail.
        Document *openResult;
        // The value openFile is expected to return.
        bool answer;
        QString call; // empty: nothing called
    };
    // Extensions are matched without regard to case, and only the last extension of the file name
    // counts, so a suffix after it or a folder named like a document is refused.
    const std::vector<Case> cases = {
        {"/maps/X.TWEB", &opened, true, "open X.TWEB 1"},
        {"/maps/broken.tweb", nullptr, false, "open broken.tweb 1"},
        {"/maps/plan.mmap", nullptr, true, "mmap /maps/plan.mmap"},
        {"/maps/plan.Opml", nullptr, true, "opml /maps/plan.Opml"},
        {"/maps/plan.oo3", nullptr, true, "oo3 /maps/plan.oo3"},
        // What the import commands accept is accepted here too.
        {"/maps/plan.xml", nullptr, true, "mmap /maps/plan.xml"},
        {"/maps/plan.ooutline", nullptr, true, "oo3 /maps/plan.ooutline"},
        // Anything else is refused in an alert naming the file.
        {"/maps/plan", nullptr, false, {}},
        {"/maps/plan.tweb.bak", nullptr, false, {}},
        {"/maps.tweb/plan", nullptr, false, {}},
    };
    RecordingAlerts alerts;
    Alerts::Scope scope(&alerts);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        callLog().clear();
        alerts.clear();
        // Each case sets what the controller's open returns before openFile runs.
        controller.openResult = c.openResult;
        EXPECT_EQ(a.openFile(c.path), c.answer);
        EXPECT_EQ(callLog(), c.call.isEmpty() ? QStringList() : QStringList{c.call});
        // A refused path raises exactly one alert, whose title names the file by its name only,
        // without its folder.
        if (c.call.isEmpty()) {
            ASSERT_EQ(alerts.alerts().size(), 1);
            EXPECT_EQ(alerts.alerts().first().title,
                      "The document “" + QFileInfo(c.path).fileName() + "” could not be opened.");
            EXPECT_TRUE(alerts.alerts().first().message.contains("does not know this kind"));
        } else {
            EXPECT_TRUE(alerts.alerts().isEmpty());
        }
    }
}

TEST_F(ApplicationTest, ImportsAreRefusedWhenNoImporterIsBuilt)
{
    ApplicationServices services = recordingServices();
    // With no importers and no document controller, every kind of file fails to open.
    services.importers = nullptr;
    services.documentController = nullptr;
    TWApplication &a = start(Edition::Deluxe, services);
    RecordingAlerts alerts;
    Alerts::Scope scope(&alerts);
    for (const char *path : {"a.mmap", "a.opml", "a.oo3", "a.tweb"})
        EXPECT_FALSE(a.openFile(path)) << path;
    // The three imports say why; the document has no controller to fail in.
    EXPECT_EQ(alerts.alerts().size(), 3);
}

TEST_F(ApplicationTest, AutosaveFollowsItsSettings)
{
    TWApplication &a = start();
    // No timer exists until the autosave switch is set.
    EXPECT_FALSE(a.saveTimer());

    struct Step
    {
        const char *key;
        QVariant value;
        int expectedMinutes; // 0: no timer
    };
    const std::vector<Step> steps = {
        {"TWAutoSaveSwitch", true, 30},
        {"TWAutoSaveTime", 5, 5},
        // Periods under a minute would save without pause.
        {"TWAutoSaveTime", 0, 1},
        {"TWAutoSaveTime", -3, 1},
        {"TWAutoSaveTime", "abc", 1},
        {"TWAutoSaveTime", 10, 10},
        {"TWAutoSaveSwitch", false, 0},
        {"TWAutoSaveTime", 20, 0},
        {"TWAutoSaveSwitch", true, 20},
    };
    // A QPointer becomes null when its QTimer is deleted, so finding it null after every write
    // shows that each change deletes the old timer instead of adjusting it.
    QPointer<QTimer> previous;
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.key) + " " + s.value.toString().toStdString());
        defaults.setObject(s.value, s.key);
        // Any change ends the running period at once.
        EXPECT_TRUE(previous.isNull());
        QTimer *timer = a.saveTimer();
        if (s.expectedMinutes == 0) {
            EXPECT_FALSE(timer);
            continue;
        }
        ASSERT_TRUE(timer);
        EXPECT_TRUE(timer->isActive());
        EXPECT_FALSE(timer->isSingleShot());
        // The interval is in milliseconds; for example, 5 minutes gives 300000.
        EXPECT_EQ(timer->interval(), s.expectedMinutes * 60000);
        previous = timer;
    }
}

TEST_F(ApplicationTest, AutosaveSavesOnlyChangedDocumentsThatHaveAFile)
{
    TWApplication &a = start();
    FakeDocument changed("/maps/a.tweb", true);
    FakeDocument unchanged("/maps/b.tweb", false);
    FakeDocument untitled(QString(), true);
    controller.docs = {&changed, &unchanged, &untitled};
    defaults.setBool(true, TWPreferences::AutoSaveSwitchKey);
    ASSERT_TRUE(a.saveTimer());
    // Emitting timeout directly saves once through the timer's connection, and the direct call
    // below saves a second time.
    QMetaObject::invokeMethod(a.saveTimer(), "timeout", Qt::DirectConnection);
    a.autoSaveDocuments();
    // Two saves for the changed document with a path; the unchanged one and the one without a file
    // are skipped both times.
    EXPECT_EQ(changed.saves, 2);
    EXPECT_EQ(unchanged.saves, 0);
    EXPECT_EQ(untitled.saves, 0);
}

TEST_F(ApplicationTest, TheActiveDocumentFollowsTheMainWindow)
{
    TWApplication &a = start();
    FakeDocument first, second, stray;
    QWidget outline;
    controller.docs = {&first, &second};
    // Counts every emission, so the steps can check that the signal comes only when the active
    // document really changes.
    QSignalSpy changes(&a, &TWApplication::currentlyActiveDocumentChanged);
    EXPECT_EQ(a.currentlyActiveDocument(), nullptr);

    // Posts the notification a document sends just before it closes.
    const auto willClose = [](Document *document) {
        NotificationCenter::defaultCenter().post(Document::WillCloseNotification, document);
    };
    struct Step
    {
        const char *what;
        std::function<void()> act;
        Document *expected;
    };
    const std::vector<Step> steps = {
        {"first window becomes main",
         [&] {
             controller.current = &first;
             windowSystem.activate(first.mainWindow());
         },
         &first},
        {"second window comes to the front",
         [&] {
             controller.current = &second;
             windowSystem.activate(second.mainWindow());
         },
         &second},
        {"a window of no document becomes main: the frontmost document window counts",
         [&] {
             // With no current document in the controller, the outline window's activation leaves
             // the frontmost document window, the second, as the active one.
             controller.current = nullptr;
             windowSystem.activate(&outline);
         },
         &second},
        {"closing the active document clears it", [&] { willClose(&second); }, nullptr},
        {"the next main-window change picks the frontmost remaining one",
         [&] {
             // The second document leaves both the controller's list and the window order before
             // the next activation is reported.
             controller.docs = {&first};
             windowSystem.remove(second.mainWindow());
         },
         &first},
        {"another document closing changes nothing", [&] { willClose(&stray); }, &first},
        {"the main window's document counts even when the controller does not list it",
         [&] {
             controller.docs.clear();
             // Only the stray document's window is ordered, and it is then activated.
             windowSystem.order = {stray.mainWindow()};
             windowSystem.activate(stray.mainWindow());
         },
         &stray},
        {"no document window at all", [&] { windowSystem.activate(&outline); }, nullptr},
    };
    // The count grows only when a step's expected document differs from the previous step's, which
    // matches the rule of announcing changes only.
    int expectedChanges = 0;
    Document *before = nullptr;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(a.currentlyActiveDocument(), s.expected);
        if (s.expected != before)
            ++expectedChanges;
        before = s.expected;
        // Announced only when it changes.
        EXPECT_EQ(changes.size(), expectedChanges);
    }
    {
        // The document is destroyed at the end of this block; the application must then drop its
        // pointer and announce null once.
        FakeDocument freed;
        a.setCurrentlyActiveDocument(&freed);
        // Cleared after setting it, so only the emission caused by the destruction is counted.
        changes.clear();
    }
    EXPECT_EQ(a.currentlyActiveDocument(), nullptr);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.first().first().value<Document *>(), nullptr);
}

TEST_F(ApplicationTest, NewDocumentFromTemplateRestoresTheUsersSettingASecondLater)
{
    const char *key = TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey;
    struct Case
    {
        const char *what;
        QVariant stored; // invalid: none
        // How many new documents are requested one right after another.
        int requests;
    };
    const std::vector<Case> cases = {
        {"no setting of the user's", QVariant(), 1},
        {"switched off", false, 1},
        {"switched on", true, 1},
        {"two requests within the second", false, 2},
    };
    TWApplication &a = start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        callLog().clear();
        defaults.setObject(c.stored, key);
        QElapsedTimer sinceLast;
        for (int i = 0; i < c.requests; ++i) {
            a.newDocumentFromTemplate();
            // Restarted on each request, so the check below measures from the last one.
            sinceLast.start();
            // The chooser is shown for the new document.
            EXPECT_TRUE(defaults.boolForKey(key));
        }
        // Each request creates exactly one new document.
        EXPECT_EQ(callLog().count("newDocument"), c.requests);
        // Waits half the restore delay, measured from the last request.
        QTest::qWait(TWApplication::RevertTemplateSettingDelay / 2);
        // Not yet, unless a busy machine let the whole delay pass meanwhile.
        if (sinceLast.elapsed() < TWApplication::RevertTemplateSettingDelay)
            EXPECT_TRUE(defaults.boolForKey(key));
        // The other half plus 300 ms of slack, after which the restore must have happened.
        QTest::qWait(TWApplication::RevertTemplateSettingDelay / 2 + 300);
        // The restore brings back the exact earlier state, either no stored value or the stored
        // bool, and true is what an absent value reads as; with two requests it is the user's
        // false that returns, not the true set by the first request.
        EXPECT_EQ(defaults.hasStoredValue(key), c.stored.isValid());
        EXPECT_EQ(defaults.boolForKey(key), c.stored.isValid() ? c.stored.toBool() : true);
    }
}

TEST_F(ApplicationTest, QuittingWithinTheSecondStillRestoresTheTemplateSetting)
{
    defaults.setBool(false, TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
    start().newDocumentFromTemplate();
    // The application is destroyed well within the delay, and the user's false must still be back.
    app.reset();
    EXPECT_FALSE(defaults.boolForKey(TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey));
}

// The template chooser's window goes with the application object it was
// shown under: kept for the next one, it would draw through a connection to
// the window system that went with the first.
TEST_F(ApplicationTest, TheTemplateChoosersWindowGoesWithTheApplication)
{
    // The shared controller outlives each application, while the QPointer below turns null once
    // its dialog is deleted.
    auto &chooser = TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController();
    start();
    const QPointer<QDialog> panel = chooser.templateSelectorPanel();
    ASSERT_TRUE(panel);
    app.reset();
    // Destroying the application deletes the chooser's dialog.
    EXPECT_FALSE(panel);
    start();
    // The next application gets a dialog built afresh.
    EXPECT_TRUE(chooser.templateSelectorPanel());
}

TEST_F(ApplicationTest, FeedbackAndDefectMailsHaveTheirExactAddresses)
{
    TWApplication &a = start(Edition::Compact);
    // The system name is inserted into both mail bodies, and the assertion limits it to the
    // characters these expectations let through unchanged, so escaping its spaces alone yields the
    // expected text.
    const QString os = QSysInfo::prettyProductName();
    // What the expectations below assume of this machine's system name.
    for (QChar c : os)
        ASSERT_TRUE(c.isLetterOrNumber() || QStringLiteral(" ./()-_").contains(c))
            << os.toStdString();
    QString escapedOS = os;
    escapedOS.replace(" ", "%20");

    EXPECT_EQ(a.feedbackURL().toString(QUrl::FullyEncoded),
              "mailto:feedback@thinkweb.example.org?Subject=Thinkweb%20feedback&body=Product:"
              "%20Thinkweb%20Compact%201.2%0ASystem:%20" +
                  escapedOS + "%0AComments%20and%20suggestions:%0A");
    EXPECT_EQ(a.defectReportURL().toString(QUrl::FullyEncoded),
              "mailto:defects@thinkweb.example.org?Subject=Thinkweb%20Defect%20Report&body="
              "Product:%20Thinkweb%20Compact%201.2%0ASystem:%20" +
                  escapedOS +
                  "%0ABrief%20Description:%0A%0A%0AIs%20this%20defect%20reproducible?%0A%0A%0A"
                  "If%20so,%20please%20explain%20how%20to%20reproduce%20this%20problem:%0A%0A%0A"
                  "Please%20attach%20any%20relevant%20documents.%20Thank%20you.");
}

TEST_F(ApplicationTest, CommandsCallTheirWindowsAndAreDisabledWithoutThem)
{
    using C = TWApplication::Command;
    struct Case
    {
        C command;
        QStringList calls;
        // The address the command must hand to openUrl, or empty when none.
        QUrl url;
    };
    const std::vector<Case> cases = {
        {C::About, {"show panel"}, {}},
        {C::MediaBrowser, {"media browser"}, {}},
        {C::PhotoLibrary, {"photo library"}, {}},
        {C::GraphicsLibrary, {"graphics library"}, {}},
        {C::AdornmentsLibrary, {"adornments library"}, {}},
        {C::Preferences, {"preferences"}, {}},
        {C::OutlinePanel, {"outline front", "outline only"}, {}},
        {C::BranchNotesPanel, {"outline front", "notes only"}, {}},
        {C::OutlineComboPanel, {"outline front", "split view"}, {}},
        {C::ToolPalette, {"show panel"}, {}},
        {C::TutorWindow, {"tutor window"}, {}},
        {C::UpdatePanel, {"update controller", "manual update"}, {}},
        {C::VisitThinkweb, {}, AboutPanelController::webSiteURL},
    };
    {
        // This scope ends with the application reset, before the bare application below is
        // started.
        TWApplication &a = start();
        for (const Case &c : cases) {
            SCOPED_TRACE(a.action(c.command)->objectName().toStdString());
            callLog().clear();
            openedUrls.clear();
            // With recording services, every command in the table is enabled.
            ASSERT_TRUE(a.action(c.command)->isEnabled());
            a.action(c.command)->trigger();
            EXPECT_EQ(callLog(), c.calls);
            EXPECT_EQ(openedUrls, c.url.isEmpty() ? QList<QUrl>() : QList<QUrl>{c.url});
        }
        // The tool palette command closes a palette that is shown.
        callLog().clear();
        // With the palette shown, the same command closes it instead of showing it.
        defaults.setBool(true, TWPreferences::ShowToolPaletteKey);
        a.run(C::ToolPalette);
        EXPECT_EQ(callLog(), QStringList{"close palette"});
        openedUrls.clear();
        a.run(C::SendFeedback);
        a.run(C::SubmitDefectReport);
        // The two mail commands hand their URLs to openUrl, in this order.
        EXPECT_EQ(openedUrls, (QList<QUrl>{a.feedbackURL(), a.defectReportURL()}));
        app.reset();
    }
    // Default-constructed services leave every command in the table disabled, and running one
    // records nothing.
    TWApplication &bare = start(Edition::Deluxe, ApplicationServices());
    callLog().clear();
    // Help needs no service: its pages have a viewer of their own.
    EXPECT_TRUE(bare.action(C::Help)->isEnabled());
    for (const Case &c : cases) {
        EXPECT_FALSE(bare.action(c.command)->isEnabled()) << int(c.command);
        bare.run(c.command); // does nothing
    }
    EXPECT_TRUE(callLog().isEmpty());
}

TEST_F(ApplicationTest, HelpShowsTheShippedPagesOrSaysWhereTheyAreMissing)
{
    // The folder the program finds by itself: the build tree beside the test program.
    const QString page = "/Application Support/Thinkweb/Help/index.html";
    QString built;
    {
        ApplicationServices services = recordingServices();
        // An empty resource folder makes the program find the help itself; the path it finds,
        // minus the page's own tail, is the folder the second case passes explicitly.
        services.resourceFolder.clear();
        built = start(Edition::Deluxe, services).helpURL().toLocalFile();
        app.reset();
        ASSERT_TRUE(built.endsWith(page)) << built.toStdString();
        built.chop(page.size());
    }
    struct Case
    {
        const char *name;
        QString resourceFolder;
        bool shown;
    };
    const Case cases[] = {
        {"found beside the program", {}, true},
        {"found in the given folder", built, true},
        {"missing", dir.filePath("nowhere"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationServices services = recordingServices();
        services.resourceFolder = c.resourceFolder;
        TWApplication &a = start(Edition::Deluxe, services);
        RecordingAlerts alerts;
        Alerts::Scope scope(&alerts);
        openedUrls.clear();
        a.action(TWApplication::Command::Help)->trigger();
        // The help shows in its own viewer, so nothing goes to openUrl.
        EXPECT_TRUE(openedUrls.isEmpty()) << "no browser needed";
        if (!c.shown) {
            EXPECT_EQ(a.helpViewer(), nullptr);
            ASSERT_EQ(alerts.alerts().size(), 1);
            EXPECT_EQ(alerts.alerts().first().title, "Thinkweb Help is not installed.");
            EXPECT_TRUE(alerts.alerts().first().message.contains(dir.filePath("nowhere")));
            app.reset();
            continue;
        }
        EXPECT_TRUE(alerts.alerts().isEmpty())
            << alerts.alerts().first().message.toStdString();
        ASSERT_NE(a.helpViewer(), nullptr);
        EXPECT_TRUE(a.helpViewer()->isVisible());
        EXPECT_EQ(a.helpViewer()->currentPage(), a.helpURL());
        EXPECT_EQ(a.helpViewer()->currentTitle(), "Thinkweb Help");
        // A page of the tasks, reached by its link, has its own title.
        emit a.helpViewer()->browser()->anchorClicked(QUrl("first-map.html"));
        EXPECT_EQ(a.helpViewer()->currentTitle(), "Your first map");
        EXPECT_TRUE(a.helpViewer()->browser()->toPlainText().contains("Tab"));
        // A link that leaves the pages goes to the desktop.
        emit a.helpViewer()->browser()->anchorClicked(QUrl("https://example.org/"));
        EXPECT_EQ(openedUrls, QList<QUrl>{QUrl("https://example.org/")});
        app.reset();
    }
}

TEST_F(ApplicationTest, AddressesNothingHereCanOpenAreToldInAnAlert)
{
    ApplicationServices services = recordingServices();
    // Every request to open an address fails.
    services.openUrl = [](const QUrl &) { return false; };
    TWApplication &a = start(Edition::Deluxe, services);
    RecordingAlerts alerts;
    Alerts::Scope scope(&alerts);
    const struct {
        TWApplication::Command command;
        const char *says;
    } cases[] = {
        {TWApplication::Command::VisitThinkweb, "No web browser"},
        {TWApplication::Command::SendFeedback, "No mail program"},
        {TWApplication::Command::SubmitDefectReport, "No mail program"},
    };
    for (const auto &c : cases) {
        alerts.clear();
        a.run(c.command);
        // Each failing command gives exactly one alert, whose message begins by naming the missing
        // kind of program.
        ASSERT_EQ(alerts.alerts().size(), 1) << c.says;
        EXPECT_TRUE(alerts.alerts().first().message.startsWith(c.says));
    }
}

TEST_F(ApplicationTest, AccessibilityListsDocumentWindows)
{
    TWApplication &a = start();
    FakeDocument first, second;
    controller.docs = {&second, &first};
    // The main window is null while no document is active.
    EXPECT_EQ(a.accessibilityAttributeValue("AXMainWindow").value<QWidget *>(), nullptr);
    a.setCurrentlyActiveDocument(&first);
    // The windows come in the controller's order, not in the order the documents became active.
    EXPECT_EQ(a.accessibilityAttributeValue("AXWindows").value<QList<QWidget *>>(),
              (QList<QWidget *>{second.mainWindow(), first.mainWindow()}));
    EXPECT_EQ(a.accessibilityAttributeValue("AXMainWindow").value<QWidget *>(), first.mainWindow());
    // An attribute with no handling yields an invalid QVariant.
    EXPECT_FALSE(a.accessibilityAttributeValue("AXTitle").isValid());
}

TEST_F(ApplicationTest, TheDesktopOrdersWindowsByLastActivation)
{
    start();
    // Built after start(), it follows window activation events, which are sent directly below.
    DesktopWindowSystem desktop;
    QSignalSpy changes(&desktop, &WindowSystem::mainWindowChanged);
    QWidget first, second, hidden, never;
    first.show();
    second.show();
    never.show();
    const auto activate = [](QWidget *w) {
        QEvent event(QEvent::WindowActivate);
        QCoreApplication::sendEvent(w, &event);
    };
    activate(&first);
    // A hidden widget's activation is not listed, and a shown widget that was never activated is
    // listed after the activated ones.
    activate(&hidden); // not shown: not listed
    activate(&second);
    activate(&first);
    // Reactivating first moves it back to the front.
    EXPECT_EQ(desktop.orderedWindows(), (QList<QWidget *>{&first, &second, &never}));
    // Four signals for the four activation events sent.
    EXPECT_EQ(changes.size(), 4);
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&first, &deactivate);
    // Deactivation is also announced.
    EXPECT_EQ(changes.size(), 5);
}

TEST_F(ApplicationTest, SeedsTheRandomNumbersFromTheClock)
{
    // Seconds elapsed since a fixed epoch, cut to 32 bits.
    const auto secondsSince2001 = [] {
        return quint32(QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc())
                           .secsTo(QDateTime::currentDateTimeUtc()));
    };
    const quint32 before = secondsSince2001();
    start();
    const long drawn = Random::next();
    const quint32 after = secondsSince2001();
    QList<long> expected;
    // The range is inclusive, so it covers a second boundary falling during start(); seeding with
    // each candidate and drawing once gives every value the application's seeding could produce.
    for (quint32 seconds = before; seconds <= after; ++seconds) {
        Random::seed(seconds);
        expected << Random::next();
    }
    EXPECT_TRUE(expected.contains(drawn));
}
