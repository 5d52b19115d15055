/*
 * Tests the update controller against a loopback HTTP server, covering its static helpers,
 * start-up scheduling, the first-launch question, list evaluation, refused bodies, failed
 * downloads, joined requests and the beta file. SetUp starts the server, marks the first-launch
 * notice as seen and points the server base URL preference at the server. make() then builds a
 * controller whose clock is the fixture's fixed clock and whose URL opener only records into
 * `opened`. Each test triggers checks and waits on completedChecks, then inspects server request
 * counts, recorded alerts, stored defaults and pendingTimerInterval. Server routes and defaults
 * persist across the cases of a test, so cases reset what they depend on.
 */
#include "application/TWUpdateController.h"
#include "ApplicationTestSupport.h"
#include "LoopbackHTTPServer.h"
#include "ProcessMemory.h"
#include "platform/RecordingAlerts.h"
#include "platform/TWHTTPFetch.h"

#include <QTest>
#include <QThread>
#include <QTimeZone>
#include <climits>

namespace {

// The XML prolog and plist opening tag are shared by versionsList and the refused bodies, so those
// bodies differ from a real list only after this head.
const QByteArray ListHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";

// A versions list whose entries are "version|updateURL" ("|" alone: no URL).
QByteArray versionsList(const QStringList &entries)
{
    QByteArray out = ListHead + "<array>";
    for (const QString &entry : entries) {
        // Splitting a string without "|" still gives one part, so parts.at(0) exists even for an
        // empty entry.
        const QStringList parts = entry.split(u'|');
        out += "<dict><key>version</key><string>" + parts.at(0).toUtf8() + "</string>";
        // "4.0" and "4.0|" both leave out the updateURL key; only a non-empty second part adds it.
        if (parts.size() > 1 && !parts.at(1).isEmpty())
            out += "<key>updateURL</key><string>" + parts.at(1).toUtf8() + "</string>";
        out += "</dict>";
    }
    return out + "</array></plist>";
}

// Fixture holding the recording alerts, the loopback server, a fixed clock and the list of URLs
// the controller asked to open.
class UpdateControllerTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        // The base SetUp runs first so that the defaults written below land in the store it
        // prepares.
        ApplicationTest::SetUp();
        start();
        // The server must be listening before its baseURL is stored on the next lines.
        ASSERT_TRUE(server.listen());
        // Marking the notice as seen keeps the first-launch question out of every test except the
        // one that removes this key.
        defaults.setBool(true, TWUpdateController::SeenNoticeKey);
        defaults.setString(server.baseURL(), TWPreferences::ServerBaseURLKey);
    }

    // Builds a controller for the given running version; each call reads the fixture's current
    // defaults, clock and server.
    std::unique_ptr<TWUpdateController> make(const QString &running = "4.0")
    {
        TWUpdateController::Environment env;
        // The lambda reads `clock` when it is called, so a test that stores dates derived from
        // clock gets exact whole-day differences.
        env.now = [this] { return clock; };
        // Records the URL and reports success, so download tests can count what would have been
        // opened.
        env.openUrl = [this](const QUrl &url) {
            opened << url.toString();
            return true;
        };
        env.currentVersion = running;
        env.startDelay = -1;
        return std::make_unique<TWUpdateController>(env);
    }

    // Runs until the controller has finished `count` checks.
    static bool waitForChecks(TWUpdateController &c, int count = 1)
    {
        // qWaitFor keeps processing events until the count is reached or 60 s pass;
        // completedChecks accumulates, so a second check on the same controller waits for 2.
        return QTest::qWaitFor([&] { return c.completedChecks() >= count; }, 60000);
    }

    // Titles in the order the alerts were shown, for comparison with whole expected lists.
    QStringList alertTitles() const
    {
        QStringList titles;
        for (const RecordingAlerts::Alert &a : alerts.alerts())
            titles << a.title;
        return titles;
    }

    RecordingAlerts alerts;
    // Declared after `alerts`, so the scope is constructed after it and destroyed before it.
    Alerts::Scope alertScope{&alerts};
    LoopbackHTTPServer server;
    // A fixed UTC instant; tests derive last-check dates from it with addDays.
    QDateTime clock = QDateTime(QDate(2026, 3, 1), QTime(12, 0), QTimeZone::utc());
    QStringList opened;
};

} // namespace

// Each case is checked in both argument orders, so the comparison must be antisymmetric.
TEST(UpdateHelpers, VersionsCompareByNumber)
{
    struct Case
    {
        const char *a;
        const char *b;
        int expected;
    };
    // "4.10" beats "4.9" because components compare as numbers; "4" equals "4.0"; a beta such as
    // 4.1b2 sorts below 4.1, and "a" below "b"; surrounding spaces are ignored and "" equals "0".
    const Case cases[] = {
        {"4.0", "4.0", 0},    {"4.10", "4.9", 1},    {"4.0.1", "4.0", 1},    {"4", "4.0", 0},
        {"4.1b2", "4.1", -1}, {"4.1b3", "4.1b2", 1}, {"4.1a9", "4.1b1", -1}, {"3.9", "4.0b1", -1},
        {" 5.0 ", "5.0", 0},  {"", "0", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TWUpdateController::compareVersions(c.a, c.b), c.expected) << c.a << " " << c.b;
        EXPECT_EQ(TWUpdateController::compareVersions(c.b, c.a), -c.expected) << c.b << " " << c.a;
    }
}

TEST(UpdateHelpers, BetaTextAndAddressesAndIcons)
{
    // Surrounding whitespace and line ends are trimmed; text with path characters or an inner
    // space, empty text, and a 40-character run of digits all give an empty result.
    const std::pair<QByteArray, QString> betas[] = {
        {"4.1b3\n", "4.1b3"},
        {"  4.2b1\r\n", "4.2b1"},
        {"4.1b3/../x", ""},
        {"4.1 b3", ""},
        {"", ""},
        {QByteArray(40, '1'), ""},
    };
    for (const auto &[text, expected] : betas)
        EXPECT_EQ(TWUpdateController::sanitizedBetaVersion(text), expected) << text.constData();

    const std::pair<const char *, bool> urls[] = {
        {"https://updates.example.org/x", true},
        {"http://updates.example.org/x", false},
        {"http://127.0.0.1:8080/x", true},
        {"http://localhost/x", true},
        {"http://[::1]/x", true},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"https:///nohost", false},
    };
    for (const auto &[url, ok] : urls)
        EXPECT_EQ(TWHTTPFetch::isAcceptableURL(QUrl(url)), ok) << url;

    // Types 1 to 3 map to icon names, and the string "3" counts like the number; 0, 4 and a null
    // variant give an empty name.
    const std::pair<QVariant, QString> icons[] = {
        {1, "TWUpdateChangeNew"},
        {2, "TWUpdateChangeImproved"},
        {"3", "TWUpdateChangeFixed"},
        {0, ""},
        {4, ""},
        {QVariant(), ""},
    };
    for (const auto &[type, name] : icons)
        EXPECT_EQ(TWUpdateIconTransformer::transformedValue(type), name)
            << type.toString().toStdString();
}

// Table of start-up cases: the mode, interval and days since the last check decide whether start()
// checks at once or leaves a pending timer, and how long it is.
TEST_F(UpdateControllerTest, StartAndTimersFollowModeIntervalAndLastCheck)
{
    struct Case
    {
        const char *name;
        bool seen;
        int mode;
        int interval;
        int daysSinceLastCheck; // -1: never checked
        std::optional<int> timer;
        int requests;
    };
    // One day in milliseconds, the unit of pendingTimerInterval.
    const int day = 86400 * 1000;
    // Interval 7 checked 2 days ago leaves 5 days; 100 days is 8,640,000,000 ms, beyond INT_MAX,
    // so the expected timer is INT_MAX; interval 0, a negative one or mode 5 leaves no timer and
    // makes no request.
    const Case cases[] = {
        {"mode 1 checks at once", true, 1, 7, -1, std::nullopt, 1},
        {"mode 2 never checked is due now", true, 2, 7, -1, 0, 0},
        {"mode 2 overdue is due now", true, 2, 7, 9, 0, 0},
        {"mode 2 waits the rest", true, 2, 7, 2, 5 * day, 0},
        {"mode 2 long interval looks again later", true, 2, 100, 0, INT_MAX, 0},
        {"interval 0 never", true, 2, 0, -1, std::nullopt, 0},
        {"negative interval never", true, 2, -3, -1, std::nullopt, 0},
        {"other mode never", true, 5, 7, -1, std::nullopt, 0},
    };
    // The listed version equals the running 4.0, so the mode 1 check ends without a window or
    // alert.
    server.route(TWUpdateController::VersionsPath, {200, versionsList({"4.0|"})});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults.setInteger(c.mode, TWUpdateController::CheckOnStartupKey);
        defaults.setInteger(c.interval, TWUpdateController::CheckIntervalKey);
        // An invalid QVariant stands for "never checked"; otherwise the last check lies that many
        // days before clock.
        defaults.setObject(
            c.daysSinceLastCheck < 0 ? QVariant() : QVariant(clock.addDays(-c.daysSinceLastCheck)),
            TWUpdateController::LastCheckKey);
        // Request counts on the server carry over between cases, so each case measures the
        // difference.
        const int before = server.requests(TWUpdateController::VersionsPath);
        auto controller = make();
        controller->start();
        // Only cases that should request wait; the others inspect the timer without letting it
        // fire.
        if (c.requests) {
            ASSERT_TRUE(waitForChecks(*controller));
        }
        EXPECT_EQ(server.requests(TWUpdateController::VersionsPath) - before, c.requests);
        if (c.requests == 0) {
            EXPECT_EQ(controller->pendingTimerInterval(), c.timer);
        }
        EXPECT_TRUE(alerts.alerts().isEmpty());
    }
    // Changing the mode reschedules at once.
    auto controller = make();
    // Set after the controller exists: the pending timer below changes without another start()
    // call.
    defaults.setObject(clock, TWUpdateController::LastCheckKey);
    defaults.setInteger(2, TWUpdateController::CheckOnStartupKey);
    defaults.setInteger(3, TWUpdateController::CheckIntervalKey);
    EXPECT_EQ(controller->pendingTimerInterval(), 3 * day);
    defaults.setInteger(1, TWUpdateController::CheckOnStartupKey);
    EXPECT_EQ(controller->pendingTimerInterval(), std::nullopt);
}

// Table of first-launch cases: whether an update address is set and the answer given decide if the
// question is asked and a check is made.
TEST_F(UpdateControllerTest, FirstLaunchAsksOnlyWithAnUpdateAddressAndYesChecksByHand)
{
    struct Case
    {
        const char *name;
        bool address;
        int answer;
        QStringList titles;
        bool seen;
        int requests;
    };
    // Answer 0 is the first button, taken as yes; answer 1 as no.
    const Case cases[] = {
        {"address, yes: asks and checks", true, 0, {"Update Checking"}, true, 1},
        {"address, no: asks only", true, 1, {"Update Checking"}, true, 0},
        {"no address: neither asks nor checks", false, 0, {}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        // With the seen flag removed and mode 0, the question is the only thing that can lead to a
        // request.
        defaults.removeObjectForKey(TWUpdateController::SeenNoticeKey);
        defaults.setInteger(0, TWUpdateController::CheckOnStartupKey);
        defaults.setString(c.address ? server.baseURL() : QString(),
                           TWPreferences::ServerBaseURLKey);
        alerts.queueAlertResponse(c.answer);
        const int before = server.requests(TWUpdateController::VersionsPath);
        auto controller = make();
        controller->start();
        if (c.requests) {
            ASSERT_TRUE(waitForChecks(*controller));
        }
        EXPECT_EQ(server.requests(TWUpdateController::VersionsPath) - before, c.requests);
        // Only the first title is compared; the check made after a yes may be followed by other
        // alerts.
        EXPECT_EQ(alertTitles().mid(0, 1), c.titles);
        EXPECT_EQ(defaults.boolForKey(TWUpdateController::SeenNoticeKey), c.seen);
        EXPECT_EQ(controller->pendingTimerInterval(), std::nullopt);
    }
}

// With the address empty, automatic checks in modes 1 and 2 stay silent and leave no timer, while
// a manual check shows one alert explaining why.
TEST_F(UpdateControllerTest, WithoutAnUpdateAddressAutomaticChecksAreSilentAndByHandSaysSo)
{
    defaults.setString(QString(), TWPreferences::ServerBaseURLKey);
    // Both automatic modes must stay silent and leave no timer without an address.
    for (const long long mode : {1, 2}) {
        SCOPED_TRACE(mode);
        alerts.clear();
        defaults.setInteger(mode, TWUpdateController::CheckOnStartupKey);
        defaults.setInteger(1, TWUpdateController::CheckIntervalKey);
        auto controller = make();
        controller->start();
        controller->automaticUpdate();
        EXPECT_TRUE(alerts.alerts().isEmpty());
        EXPECT_EQ(controller->pendingTimerInterval(), std::nullopt);
        // Only a check asked for by hand reports the missing address.
        controller->manualUpdate();
        ASSERT_EQ(alertTitles(), QStringList{"No update address is set."});
        EXPECT_TRUE(alerts.alerts().last().message.endsWith(
            "Please check thinkweb.example.org for version information."));
    }
    // A set but unusable address is a different fault, and said so.
    alerts.clear();
    // A non-empty address that is not a URL gets its own title rather than the missing-address
    // one.
    defaults.setString("not a url", TWPreferences::ServerBaseURLKey);
    make()->manualUpdate();
    EXPECT_EQ(alertTitles(), QStringList{"Version information URL not correct."});
}

// Table of lists and running versions: checks whether a window appears, how its text starts,
// whether download is enabled and whether downloading opens the latest entry's address.
TEST_F(UpdateControllerTest, ListIsEvaluatedAgainstTheRunningVersion)
{
    struct Case
    {
        const char *name;
        QStringList list;
        const char *running;
        bool manual;
        bool window;
        const char *text; // start of the information text
        bool download;
        bool trusted; // the latest entry's address may be opened
    };
    // https on a loopback host passes isAcceptableURL, so this address counts as openable.
    const QString url = "https://127.0.0.1/Thinkweb41.dmg";
    // An up-to-date automatic check stays silent while a manual one shows the window; a newer
    // entry enables download only with an acceptable address; a running version newer than the
    // list counts as latest, and an unlisted older one gets the download.
    const Case cases[] = {
        {"latest, automatic: silent", {"4.0|" + url, "3.0|"}, "4.0", false, false, "", false, true},
        {"latest, manual",
         {"4.0|" + url, "3.0|"},
         "4.0",
         true,
         true,
         "You have the latest",
         false,
         true},
        {"newer, automatic",
         {"4.1|" + url, "4.0|"},
         "4.0",
         false,
         true,
         "The latest version",
         true,
         true},
        {"newer, manual",
         {"4.1|" + url, "4.0|"},
         "4.0",
         true,
         true,
         "The latest version",
         true,
         true},
        {"newer elsewhere",
         {"4.1|https://evil.example.net/x.dmg"},
         "4.0",
         true,
         true,
         "The latest version",
         false,
         false},
        {"newer over http",
         {"4.1|http://127.0.0.1/x.dmg"},
         "4.0",
         true,
         true,
         "The latest version",
         false,
         false},
        {"running newer than the list, automatic",
         {"4.1|" + url},
         "4.2",
         false,
         false,
         "",
         false,
         true},
        {"running newer than the list, manual",
         {"4.1|" + url},
         "4.2",
         true,
         true,
         "You have the latest",
         false,
         true},
        {"unlisted older build",
         {"4.1|" + url},
         "3.5",
         false,
         true,
         "The latest version",
         true,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        // Each case replaces the route, so the controller made next reads only this case's list.
        server.route(TWUpdateController::VersionsPath, {200, versionsList(c.list)});
        auto controller = make(c.running);
        c.manual ? controller->manualUpdate() : controller->automaticUpdate();
        ASSERT_TRUE(waitForChecks(*controller));
        EXPECT_TRUE(alerts.alerts().isEmpty());
        // A window exists only when the case expects one; automatic checks that find nothing new
        // make none.
        EXPECT_EQ(controller->updatesWindow() != nullptr, c.window);
        EXPECT_TRUE(controller->informationText().startsWith(QLatin1String(c.text)) ||
                    (!*c.text && controller->informationText().isEmpty()));
        EXPECT_EQ(controller->downloadEnabled(), c.download);
        // The array keeps every listed entry, not only the newest.
        EXPECT_EQ(controller->versionsArray().size(), c.list.size());
        // Downloading opens only a secure address on the maker's host.
        controller->downloadLatestVersion();
        EXPECT_EQ(opened.size(), c.trusted ? 1 : 0);
        // A refused address gives one beep instead of an open; an accepted one gives no beep.
        EXPECT_EQ(alerts.beepCount(), c.trusted ? 0 : 1);
        opened.clear();
    }
}

// Checks that bodies which are not a non-empty array of version dicts empty the version array,
// show one alert, still record the check time and schedule the next interval.
TEST_F(UpdateControllerTest, AnythingButAListCountsAsACheckAndIsRefused)
{
    // An HTML page, an empty array, a dict root, an array of plain strings, and a document type
    // that declares an external entity.
    const QByteArray bodies[] = {
        "<html>moved</html>",
        ListHead + "<array/></plist>",
        ListHead + "<dict><key>version</key><string>9</string></dict></plist>",
        ListHead + "<array><string>9.0</string></array></plist>",
        "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<plist><array><dict><key>version</key><string>&x;</string></dict></array></plist>",
    };
    // Mode 2, so a timer is scheduled after each check and can be inspected.
    defaults.setInteger(2, TWUpdateController::CheckOnStartupKey);
    for (const QByteArray &body : bodies) {
        SCOPED_TRACE(body.constData());
        alerts.clear();
        defaults.removeObjectForKey(TWUpdateController::LastCheckKey);
        // A good list first fills versionsArray, so emptying it after the bad body is visible.
        server.route(TWUpdateController::VersionsPath, {200, versionsList({"4.1|"})});
        auto controller = make();
        controller->manualUpdate();
        ASSERT_TRUE(waitForChecks(*controller));
        ASSERT_EQ(controller->versionsArray().size(), 1);

        server.route(TWUpdateController::VersionsPath, {200, body});
        controller->manualUpdate();
        ASSERT_TRUE(waitForChecks(*controller, 2));
        EXPECT_TRUE(controller->versionsArray().isEmpty());
        ASSERT_EQ(alertTitles(), QStringList{"Unable to download version information."});
        EXPECT_TRUE(alerts.alerts().first().message.endsWith(": Can't convert string to plist"));
        // The time stored is the controller's clock, so a refused list still counts as a finished
        // check.
        EXPECT_EQ(defaults.objectForKey(TWUpdateController::LastCheckKey).toDateTime(), clock);
        // Done for the interval: the next check in a week, not a retry.
        EXPECT_EQ(controller->pendingTimerInterval(), 7 * 86400 * 1000);
    }
}

// Table of failed downloads, each run in both modes and both manual and automatic, with the
// cleanup checked by a successful check afterwards.
TEST_F(UpdateControllerTest, FailedDownloadsAreToldOnlyByHandAndRetriedInMode2)
{
    struct Case
    {
        const char *name;
        LoopbackHTTPServer::Reply reply;
        const char *error;
        // A body without a length from a server of its own: its size, chunks and pause.
        qint64 streamed = 0;
        int chunk = 0;
        int pauseMs = 0;
    };
    // A redirect, a 4000-byte body over the 1000-byte limit set below (with and without a length),
    // a 500 reply, 50 MiB in 64 KiB chunks, and 1 MiB sent one byte every 20 ms, which hits the
    // 300 ms time-out.
    const Case cases[] = {
        {"redirect", {301, "", "Location: http://evil.example.net/list\r\n"}, "redirected"},
        {"too large", {200, QByteArray(4000, 'x')}, "more data"},
        {"too large, no length", {200, QByteArray(4000, 'x'), "", false}, "more data"},
        {"time-out", {200, "", "", true, true}, "timed out"},
        {"server error", {500, "oops"}, ""},
        {"50 MB in chunks", {}, "more data", 50 << 20, 64 << 10, 0},
        {"a byte at a time", {}, "timed out", 1 << 20, 1, 20},
    };
    for (const Case &c : cases) {
        for (const int mode : {1, 2}) {
            for (const bool manual : {false, true}) {
                SCOPED_TRACE(QStringLiteral("%1 mode %2 manual %3")
                                 .arg(c.name)
                                 .arg(mode)
                                 .arg(manual)
                                 .toStdString());
                alerts.clear();
                defaults.setInteger(mode, TWUpdateController::CheckOnStartupKey);
                defaults.removeObjectForKey(TWUpdateController::LastCheckKey);
                server.route(TWUpdateController::VersionsPath, c.reply);
                // Streamed cases get a server of their own, so the base URL preference is switched
                // to it below.
                std::optional<StreamingHTTPServer> stream;
                if (c.streamed) {
                    stream.emplace(c.streamed, c.chunk, c.pauseMs);
                    ASSERT_TRUE(stream->isListening());
                }
                defaults.setString(stream ? stream->baseURL() : server.baseURL(),
                                   TWPreferences::ServerBaseURLKey);
                auto controller = make();
                // The 4000-byte bodies and streamed bodies all exceed this 1000-byte limit.
                controller->fetcher()->setMaximumSize(1000);
                // Only the cases about the time-out wait for it: on a busy
                // machine a short one would end the others first.
                const bool timesOut = QByteArray(c.error) == "timed out";
                controller->fetcher()->setTimeout(timesOut ? 300 : 120000);
                const Memory before = Memory::now();
                manual ? controller->manualUpdate() : controller->automaticUpdate();
                // This thread busy, as a window's is at times, while the
                // server sends what it can: it stops once nothing is taken.
                for (qint64 last = -1; stream && c.pauseMs == 0 && stream->sent() != last &&
                                       stream->sent() < c.streamed;) {
                    last = stream->sent();
                    QThread::msleep(300);
                }
                ASSERT_TRUE(waitForChecks(*controller));
                EXPECT_FALSE(controller->downloadActive());
                // A failed download leaves the last-check time unset, unlike a refused body.
                EXPECT_FALSE(defaults.objectForKey(TWUpdateController::LastCheckKey).isValid());
                // Mode 2 schedules a retry after RetryDelay; mode 1 leaves no timer.
                EXPECT_EQ(controller->pendingTimerInterval(),
                          mode == 2 ? std::optional<int>(TWUpdateController::RetryDelay)
                                    : std::nullopt);
                if (stream) {
                    // What the server could send went no further than the
                    // system's buffers: the client held a little of it at most.
                    EXPECT_LT(stream->sent(), 16 << 20);
                    EXPECT_LT(Memory::now().rss - before.rss, 16 << 20);
                }
                if (!manual) {
                    EXPECT_TRUE(alerts.alerts().isEmpty());
                } else {
                    ASSERT_EQ(alertTitles(),
                              QStringList{"Unable to download version information."});
                    // The server error case expects an empty string, and any message contains
                    // that.
                    EXPECT_TRUE(alerts.alerts().first().message.contains(c.error));
                }
                // The failed check leaves nothing behind: the next one is made.
                server.route(TWUpdateController::VersionsPath, {200, versionsList({"4.0"})});
                defaults.setString(server.baseURL(), TWPreferences::ServerBaseURLKey);
                controller->fetcher()->setTimeout(120000);
                controller->automaticUpdate();
                ASSERT_TRUE(waitForChecks(*controller, 2));
                EXPECT_TRUE(defaults.objectForKey(TWUpdateController::LastCheckKey).isValid());
            }
        }
    }
}

// A second request made while a download runs joins it instead of starting another, and the joined
// manual request gets the failure alert.
TEST_F(UpdateControllerTest, ASecondRequestDuringADownloadJoinsItAndByHandIsTold)
{
    // The same kind of reply as the time-out case above, so the download stays open until the
    // fetcher's time-out.
    server.route(TWUpdateController::VersionsPath, {200, "", "", true, true});
    auto controller = make();
    // Long enough that the second request surely comes while the first waits.
    controller->fetcher()->setTimeout(3000);
    controller->automaticUpdate();
    // The download is active as soon as the call returns, before any event is processed.
    EXPECT_TRUE(controller->downloadActive());
    // Waits until the server has the request, so the next two calls surely join a running
    // download.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.requests(TWUpdateController::VersionsPath) == 1; }, 60000));
    controller->manualUpdate();
    controller->automaticUpdate();
    // A manual request that joins keeps the check manual even after a later automatic one.
    EXPECT_TRUE(controller->isManualUpdate());
    ASSERT_TRUE(waitForChecks(*controller));
    // Still one request: neither joined call fetched again.
    EXPECT_EQ(server.requests(TWUpdateController::VersionsPath), 1);
    // The check asked for by hand is told how it ended.
    EXPECT_EQ(alertTitles(), QStringList{"Unable to download version information."});
}

// Table of beta cases: a running beta absent from the list makes the controller fetch the beta
// file and ask, by alert, what to do.
TEST_F(UpdateControllerTest, UnlistedBetaBuildsAskForTheBetaFile)
{
    struct Case
    {
        const char *name;
        const char *running;
        LoopbackHTTPServer::Reply beta;
        QStringList titles;
        int answer;
        QStringList opened;
    };
    // The list names 4.1, so the running 4.1b2 is unlisted in every case.
    const QString production = "https://127.0.0.1/Thinkweb41.dmg";
    const QString base = server.baseURL();
    // Answer 0 opens the beta file, whose name drops the dots of "4.1b3" to give Thinkweb41b3.dmg;
    // answer 1 opens the listed production address; answer 2 opens nothing; a same, older or
    // rejected beta text shows "Beta Release", and a 404 adds an error alert first.
    const Case cases[] = {
        {"newer beta, download it",
         "4.1b2",
         {200, "4.1b3\n"},
         {"Newer Beta Release Available"},
         0,
         {base + "/DownloadFiles/Thinkweb41b3.dmg"}},
        {"newer beta, production instead",
         "4.1b2",
         {200, "4.1b3"},
         {"Newer Beta Release Available"},
         1,
         {production}},
        {"newer beta, cancel", "4.1b2", {200, "4.1b3"}, {"Newer Beta Release Available"}, 2, {}},
        {"running the latest beta", "4.1b2", {200, "4.1b2"}, {"Beta Release"}, 0, {}},
        {"older beta on the server", "4.1b2", {200, "4.1b1"}, {"Beta Release"}, 0, {}},
        {"beta text injected", "4.1b2", {200, "4.1b3/../../x?y"}, {"Beta Release"}, 0, {}},
        {"no beta file",
         "4.1b2",
         {404, "gone"},
         {"Error downloading beta information", "Beta Release"},
         0,
         {}},
    };
    server.route(TWUpdateController::VersionsPath, {200, versionsList({"4.1|" + production})});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        opened.clear();
        // Only the beta route changes per case; the list route set above stays.
        server.route(TWUpdateController::BetaPath, c.beta);
        alerts.queueAlertResponse(c.answer);
        auto controller = make(c.running);
        controller->automaticUpdate();
        ASSERT_TRUE(waitForChecks(*controller));
        EXPECT_EQ(alertTitles(), c.titles);
        EXPECT_EQ(opened, c.opened);
        // The beta path answers with alerts alone, never the updates window.
        EXPECT_EQ(controller->updatesWindow(), nullptr);
    }
    // A listed beta build is an ordinary version: no beta file is asked for.
    const int before = server.requests(TWUpdateController::BetaPath);
    server.route(TWUpdateController::VersionsPath,
                 {200, versionsList({"4.1b2|" + production, "4.0|"})});
    auto controller = make("4.1b2");
    controller->automaticUpdate();
    ASSERT_TRUE(waitForChecks(*controller));
    EXPECT_EQ(server.requests(TWUpdateController::BetaPath), before);
    EXPECT_EQ(controller->updatesWindow(), nullptr);
}
