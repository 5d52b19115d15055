/*
 * Tests TWTutorController against a loopback HTTP server that serves a plist component list and
 * tutorial pages. The fixture starts the application support and points the server base URL
 * preference at that server. Each test then routes the components path, builds a controller, and
 * calls showTutorWindow or showTutorAlert. It waits until isFetching turns false, then checks the
 * window, the stored preferences map, the recorded alerts and the pages loaded. Alerts go to a
 * recorder, so button answers can be queued ahead and counted afterwards.
 */
#include "application/TWTutorController.h"
#include "ApplicationTestSupport.h"
#include "FifoWatch.h"
#include "LoopbackHTTPServer.h"
#include "application/TWHelpViewer.h"
#include "platform/RecordingAlerts.h"
#include "platform/TWHTTPFetch.h"

#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTemporaryDir>
#include <QTextBrowser>

#include <sys/stat.h>

namespace {

// A component list of "id|status|url" entries.
QByteArray componentList(const QStringList &entries)
{
    // Each entry is split on '|' into id, integer status and url, so it needs all three fields:
    // "c|0|" still yields an empty third field.
    QByteArray out = "<?xml version=\"1.0\"?><plist version=\"1.0\"><array>";
    for (const QString &entry : entries) {
        const QStringList p = entry.split(u'|');
        out += "<dict><key>id</key><string>" + p.at(0).toUtf8() +
               "</string><key>status</key><integer>" + p.at(1).toUtf8() + "</integer>";
        // An empty url leaves out the url key, giving a component with nothing to load.
        if (!p.at(2).isEmpty())
            out += "<key>url</key><string>" + p.at(2).toUtf8() + "</string>";
        out += "</dict>";
    }
    // The trailing string is not a dict, and ListIsCached expects the controller to skip it (three
    // components, not four).
    return out + "<string>not a component</string></array></plist>";
}

class TutorControllerTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        start();
        // The server must be listening before baseURL is read, since the stored base URL includes
        // the port it bound.
        ASSERT_TRUE(server.listen());
        defaults.setString(server.baseURL(), TWPreferences::ServerBaseURLKey);
        server.route("/a.html", {200, "<h1>Page A</h1>"});
        server.route("/b.html", {200, "<h1>Page B</h1>"});
    }

    // For example, page("a.html") gives the base URL followed by "/a.html".
    QString page(const char *name) const { return server.baseURL() + "/" + name; }

    // Asks for the window and waits until the list has come (or failed).
    void showAndWait(TWTutorController &c)
    {
        c.showTutorWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c.isFetching(); }, 60000));
    }

    QVariantMap stored() const
    {
        return defaults.objectForKey(TWTutorController::PreferencesKey).toMap();
    }

    RecordingAlerts alerts;
    // Declared after alerts so the recorder exists when the scope installs it; members are
    // destroyed in reverse, so the scope ends before the recorder does.
    Alerts::Scope alertScope{&alerts};
    LoopbackHTTPServer server;
};

} // namespace

TEST_F(TutorControllerTest, StartUpQuestionAnswers)
{
    struct Case
    {
        int answer;
        bool window;
        bool promptAfter;
    };
    server.route(TWTutorController::ComponentsPath,
                 {200, componentList({"a|0|" + page("a.html")})});
    // Answers index the buttons checked below: 0 "Yes" opens the window and keeps prompting, 1
    // "Don't ask again" opens nothing and clears the prompt, 2 "No" opens nothing but keeps
    // prompting.
    for (const Case &c : {Case{0, true, true}, Case{1, false, false}, Case{2, false, true}}) {
        // Cleared before each case so every controller starts from the preference's default rather
        // than the previous case's answer.
        defaults.removeObjectForKey(TWPreferences::PromptForTutorAtStartupKey);
        alerts.queueAlertResponse(c.answer);
        TWTutorController controller;
        controller.showTutorAlert();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.isFetching(); }, 60000));
        EXPECT_EQ(controller.mainWindow() != nullptr, c.window) << c.answer;
        EXPECT_EQ(defaults.boolForKey(TWPreferences::PromptForTutorAtStartupKey), c.promptAfter);
    }
    // One alert per case, each consuming one queued answer.
    EXPECT_EQ(alerts.alerts().size(), 3);
    EXPECT_EQ(alerts.alerts().first().buttons, QStringList({"Yes", "Don't ask again", "No"}));
}

TEST_F(TutorControllerTest, ListIsCachedAndStatusesSurviveARestart)
{
    server.route(TWTutorController::ComponentsPath,
                 {200, componentList({"a|0|" + page("a.html"), "b|2|" + page("b.html"), "c|0|"})});
    {
        TWTutorController controller;
        // The stored map is expected to mark a first run as soon as the controller is built,
        // before any fetch.
        EXPECT_EQ(stored().value("firstRun"), QVariant(true));
        QSignalSpy loaded(&controller, &TWTutorController::pageLoaded);
        showAndWait(controller);
        ASSERT_NE(controller.mainWindow(), nullptr);
        ASSERT_EQ(controller.componentsArray().size(), 3); // the string is no component
        EXPECT_EQ(controller.currentComponentIndex(), 0);
        ASSERT_TRUE(loaded.wait(5000));
        EXPECT_TRUE(controller.webView()->toPlainText().contains("Page A"));
        controller.openComponent(1); // status 2 stays
        controller.openComponent(2); // no url: chosen, no page
        EXPECT_EQ(loaded.size(), 1);
        // Terminating writes the statuses, the last opened id and the cached list to the
        // preferences. Shown components a and c become -1, while b keeps its status 2.
        controller.applicationWillTerminate();
        EXPECT_EQ(stored().value("a"), QVariant(-1));
        EXPECT_EQ(stored().value("b").toInt(), 2);
        EXPECT_EQ(stored().value("c"), QVariant(-1));
        EXPECT_EQ(stored().value("lastOpenedComponentID"), QVariant("c"));
        EXPECT_EQ(stored().value("cachedComponents").toList().size(), 3);
    }
    // The server is gone: the cached list opens on the component shown last.
    server.route(TWTutorController::ComponentsPath, {500, "down"});
    TWTutorController controller;
    showAndWait(controller);
    ASSERT_NE(controller.mainWindow(), nullptr);
    EXPECT_TRUE(alerts.alerts().isEmpty());
    // Index 2 follows from lastOpenedComponentID being "c", the third cached entry.
    EXPECT_EQ(controller.currentComponentIndex(), 2);
    EXPECT_EQ(controller.componentsTable()->currentRow(), 2);
    EXPECT_EQ(controller.componentsArray().at(0).toMap().value("status"), QVariant(-1));
    // Choosing the row already shown loads nothing.
    QSignalSpy loaded(&controller, &TWTutorController::pageLoaded);
    // Row 2 is already current, so only openComponent(0) should emit pageLoaded, with a.html as
    // the requested URL.
    controller.openComponent(2);
    controller.openComponent(0);
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(controller.requestedURL().toString(), page("a.html"));
}

TEST_F(TutorControllerTest, MissingLastComponentOpensTheFirstWithoutARow)
{
    // The stored last id names no listed component, so the first component is current but no table
    // row is selected.
    defaults.setObject(QVariantMap{{"lastOpenedComponentID", "gone"}},
                       TWTutorController::PreferencesKey);
    server.route(TWTutorController::ComponentsPath,
                 {200, componentList({"a|0|" + page("a.html"), "b|0|" + page("b.html")})});
    TWTutorController controller;
    showAndWait(controller);
    EXPECT_EQ(controller.currentComponentIndex(), 0);
    EXPECT_EQ(controller.componentsTable()->selectedItems().size(), 0);
}

TEST_F(TutorControllerTest, NoListAndNoCacheTellsTheUser)
{
    // Three failures: a 404, a 200 body that is no plist, and a reply with hang set that never
    // answers.
    for (const LoopbackHTTPServer::Reply &reply :
         {LoopbackHTTPServer::Reply{404, "gone"}, LoopbackHTTPServer::Reply{200, "<html/>"},
          LoopbackHTTPServer::Reply{200, "", "", true, true}}) {
        alerts.clear();
        // Removing the stored map removes the cached list, so the failure cannot fall back to a
        // cache.
        defaults.removeObjectForKey(TWTutorController::PreferencesKey);
        server.route(TWTutorController::ComponentsPath, reply);
        TWTutorController controller;
        // A server that never answers meets the fetch's deadline.
        controller.fetcher()->setTimeout(reply.hang ? 300 : 120000);
        showAndWait(controller);
        EXPECT_EQ(controller.mainWindow(), nullptr);
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_EQ(alerts.alerts().first().title, "Could not load tutorials");
        // Asked again, the tutorials come once the list does.
        server.route(TWTutorController::ComponentsPath,
                     {200, componentList({"a|0|" + page("a.html")})});
        showAndWait(controller);
        EXPECT_NE(controller.mainWindow(), nullptr);
    }
}

TEST_F(TutorControllerTest, PagesLoadNoFileTheyNameOutsideTheirOwnFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("help"));
    const QString fifo = dir.filePath("pipe");
    const QString helpFifo = dir.filePath("help/pipe");
    // Two FIFOs: one beside the help folder and one inside it. The watches report whether anything
    // opened them for reading.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(helpFifo).constData(), 0600), 0);
    FifoWatch watch(fifo), helpWatch(helpFifo);
    QImage dot(4, 4, QImage::Format_ARGB32);
    dot.fill(Qt::red);
    ASSERT_TRUE(dot.save(dir.filePath("help/dot.png")));
    ASSERT_TRUE(dot.save(dir.filePath("outside.png")));
    // The page names the outer pipe by absolute path, by file URL and as "../pipe" from the help
    // folder. It names the inner pipe as "pipe", an image outside the help folder by absolute
    // path, and /dev/zero as a stylesheet.
    const QByteArray pictures = "<p>Pictures</p><img src=\"" + QFile::encodeName(fifo) +
                                "\"><img src=\"file://" + QFile::encodeName(fifo) +
                                "\"><img src=\"pipe\"><img src=\"../pipe\"><img src=\"" +
                                QFile::encodeName(dir.filePath("outside.png")) +
                                "\"><link rel=\"stylesheet\" href=\"/dev/zero\">";
    {
        QFile help(dir.filePath("help/index.html"));
        ASSERT_TRUE(help.open(QIODevice::WriteOnly));
        // Only the help copy adds dot.png, which lies inside the help page's own folder.
        help.write(pictures + "<img src=\"dot.png\">");
    }
    server.route("/pictures.html", {200, pictures});
    server.route(TWTutorController::ComponentsPath,
                 {200, componentList({"pictures|0|" + page("pictures.html")})});

    TWTutorController controller;
    TWHelpViewer help(nullptr, Edition::Deluxe);
    // The picture a browser shows for a file.
    const auto picture = [](QTextBrowser *browser, const QString &file) {
        return qvariant_cast<QImage>(browser->document()->resource(QTextDocument::ImageResource,
                                                                   QUrl::fromLocalFile(file)));
    };
    const struct
    {
        const char *name;
        std::function<QTextBrowser *()> show;
    } readers[] = {
        {"a fetched tutorial",
         [&] {
             QSignalSpy loaded(&controller, &TWTutorController::pageLoaded);
             showAndWait(controller);
             // The spy is created before showAndWait so a pageLoaded emitted during the wait is
             // still counted.
             EXPECT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 60000));
             return controller.webView();
         }},
        {"a help page",
         [&] {
             help.showPage(QUrl::fromLocalFile(dir.filePath("help/index.html")));
             return help.browser();
         }},
    };
    for (const auto &reader : readers) {
        SCOPED_TRACE(reader.name);
        QTextBrowser *browser = reader.show();
        ASSERT_NE(browser, nullptr);
        // Laid out and drawn: every picture has been asked for.
        browser->resize(400, 300);
        browser->grab();
        EXPECT_TRUE(browser->toPlainText().contains("Pictures"));
        EXPECT_EQ(watch.readersSeen(), 0);
        EXPECT_EQ(helpWatch.readersSeen(), 0);
        // A 1x1 result rather than the 4x4 file shows the outside image was not read from disk.
        EXPECT_EQ(picture(browser, dir.filePath("outside.png")).size(), QSize(1, 1));
    }
    // What lies in the help's own folder is shown.
    EXPECT_EQ(picture(help.browser(), dir.filePath("help/dot.png")).size(), QSize(4, 4));
}

TEST_F(TutorControllerTest, PagesComeOnlyFromSafeAddresses)
{
    const std::pair<const char *, bool> urls[] = {
        {"https://tutorials.example.org/a.html", true},
        {"http://127.0.0.1:9/a.html", true},
        {"http://tutorials.example.org/a.html", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"qrc:/tutorials/styles.html", true},
        {"qrc:/images/zapMarker.png", false},
        {"data:text/html,<b>x</b>", false},
    };
    for (const auto &[url, allowed] : urls)
        EXPECT_EQ(TWTutorController::isAllowedPage(QUrl(url)), allowed) << url;

    // The only component points at a refused file URL.
    server.route(TWTutorController::ComponentsPath,
                 {200, componentList({"evil|0|file:///etc/passwd"})});
    TWTutorController controller;
    showAndWait(controller);
    // The component is still selected, but nothing is requested and none of the file's text
    // appears.
    EXPECT_EQ(controller.currentComponentIndex(), 0);
    EXPECT_TRUE(controller.requestedURL().isEmpty());
    EXPECT_FALSE(controller.webView()->toPlainText().contains("root"));
}

TEST_F(TutorControllerTest, WithoutAServerTheShippedTutorialsShow)
{
    // With an empty base URL the controller is expected to use its built-in qrc tutorials.
    defaults.setString(QString(), TWPreferences::ServerBaseURLKey);
    TWTutorController controller;
    controller.showTutorWindow();
    // No wait is needed: without a fetch the window and the three built-in components are there as
    // soon as showTutorWindow returns.
    ASSERT_NE(controller.mainWindow(), nullptr);
    EXPECT_EQ(controller.componentsArray().size(), 3);
    EXPECT_EQ(controller.requestedURL().toString(), "qrc:/tutorials/first-map.html");
    EXPECT_TRUE(controller.webView()->toPlainText().contains("Your first map"));
    EXPECT_EQ(controller.componentsTable()->item(1, 0)->text(), "Growing branches");
}
