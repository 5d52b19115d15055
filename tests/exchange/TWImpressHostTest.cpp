/*
 * Tests TWImpressHost and TWPowerPointExporter, which write a PowerPoint presentation through a
 * Python bridge that drives LibreOffice Impress. Rows that use the real office unzip the .pptx
 * with libarchive and check its slide parts by XPath through libxml2. Other rows put shell scripts
 * in place of the Python interpreter, through setPython, or in place of soffice on PATH, to bring
 * about failures, hangs, cancellation and quitting. Cleanup is checked by scanning /proc for live
 * command lines that name the row's temporary folder and by requiring that folder to be empty.
 * Rows that need python3 and soffice are marked as needing them when either is missing.
 */
#include "NeedsInstalled.h"
#include "PowerPointTestSupport.h"

#include "exchange/TWImpressHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <archive.h>
#include <archive_entry.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

using namespace PowerPointTest;

namespace {

// Every member of a zip archive by name.
QMap<QString, QByteArray> unzip(const QString &path)
{
    // If the archive cannot be opened, the result is empty. Each member is read in 64 KiB chunks
    // until a read returns 0 or an error, and a repeated name keeps the later data.
    QMap<QString, QByteArray> members;
    archive *a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_filename(a, path.toLocal8Bit().constData(), 65536) == ARCHIVE_OK) {
        archive_entry *entry = nullptr;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
            QByteArray data;
            char buffer[65536];
            la_ssize_t n;
            while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
                data.append(buffer, n);
            members.insert(QString::fromUtf8(archive_entry_pathname(entry)), data);
        }
    }
    archive_read_free(a);
    return members;
}

// The string values of an XPath query over a slide part.
QStringList query(const QByteArray &xml, const char *path)
{
    QStringList out;
    xmlDocPtr doc =
        xmlReadMemory(xml.constData(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc)
        return {QStringLiteral("<unreadable>")};
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    // The prefixes a and p are bound to the DrawingML and PresentationML namespaces that the
    // queries below use.
    xmlXPathRegisterNs(context, BAD_CAST "a",
                       BAD_CAST "http://schemas.openxmlformats.org/drawingml/2006/main");
    xmlXPathRegisterNs(context, BAD_CAST "p",
                       BAD_CAST "http://schemas.openxmlformats.org/presentationml/2006/main");
    xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST path, context);
    if (result && result->nodesetval)
        for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
            // For an element this is its concatenated text; for an attribute it is the attribute's
            // value.
            xmlChar *value = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
            out << QString::fromUtf8(reinterpret_cast<const char *>(value));
            xmlFree(value);
        }
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
    return out;
}

bool impressInstalled()
{
    // The real bridge needs both /usr/bin/python3 and an soffice on PATH.
    return QFile::exists(QStringLiteral("/usr/bin/python3")) &&
           !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty();
}

// The processes that have not ended whose command line names `text`.
QStringList processesNaming(const QString &text)
{
    QStringList found;
    // Non-numeric entries such as "self" give toInt 0 and are skipped by the check below.
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // cmdline holds the NUL-separated arguments; a substring match on them finds any process
        // given the folder as part of an argument.
        if (pid.toInt() <= 0 || !cmdline.open(QIODevice::ReadOnly) ||
            !cmdline.readAll().contains(text.toUtf8()) || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // In stat, the state letter follows the last ")" and a space, since the command name in
        // parentheses may itself hold ")". Zombies ("Z") have ended and are not counted.
        if (line.mid(line.lastIndexOf(')') + 2, 1) != "Z")
            found << pid;
    }
    return found;
}

// Whether an office has begun: it makes its profile folder in the folder
// of its bridge, the one folder in `temporary`.
bool officeBegun(const QString &temporary)
{
    const QDir folders(temporary);
    // Only one level is searched: a profile folder inside any subfolder of `temporary` counts.
    for (const QString &folder : folders.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo(folders.filePath(folder + QStringLiteral("/profile"))).isDir())
            return true;
    return false;
}

} // namespace

class TWImpressHostTest : public ExportTest::ExportFixture
{
protected:
    TWImpressHostTest()
    {
        // Pictures of the maps are written under outDir, and the exporter reports progress to the
        // fixture's panel.
        exporter.setPictureFolder(outDir.filePath(QStringLiteral("pictures")));
        exporter.setProgressPanel(&progress);
    }
    void addNote(TWMapBranch &branch, const QString &text)
    {
        // Each note is inserted as a "Notes" attached text at index 0 of the branch's attached
        // texts.
        auto note = std::make_shared<TWAttachedText>(QStringLiteral("Notes"), nullptr);
        note->setText(std::make_shared<const AttributedString>(text));
        branch.insertObjectInAttachedTextArrayAtIndex(note, 0);
    }

    TWImpressHost impress;
    ProgressPanelController progress;
    // Members are built in declaration order, so `impress` and `progress` exist before the
    // exporter that refers to them.
    TWPowerPointExporter exporter{controller, impress};
};

TEST_F(TWImpressHostTest, WritesARealPresentation)
{
    if (!impressInstalled())
        NEEDS_INSTALLED("LibreOffice Impress is not installed (scripts/install-deps installs it)");
    setPrintingSize({400, 300});
    addNote(*root, QStringLiteral("central note"));
    auto alpha = child(root, 200, "Alpha");
    // The text holds quotes and a non-Latin character, to check that both pass through the bridge
    // unchanged.
    auto one = child(alpha, 150, QStringLiteral("one \"quoted\" ") + QChar(0x4e88), 700);
    addNote(*one, QStringLiteral("note of one"));
    auto two = child(alpha, 250, "two", 700);
    child(two, 250, "deep", 900);
    child(root, 320, "Beta");
    settle();
    controller.refreshMapArrayController();
    const QString path = outDir.filePath(QStringLiteral("map.pptx"));
    ASSERT_TRUE(exporter.exportSelectedMaps({0}, path));
    // Any alert raised during the export fails the test and shows its text.
    for (const auto &alert : alerts.alerts())
        ADD_FAILURE() << alert.title.toStdString() << ": " << alert.message.toStdString();

    const QMap<QString, QByteArray> pptx = unzip(path);
    QStringList slides;
    for (auto it = pptx.cbegin(); it != pptx.cend(); ++it)
        if (it.key().startsWith("ppt/slides/slide") && it.key().endsWith(".xml"))
            slides << it.key();
    // Three slides: the map's picture, then one slide each for Alpha and Beta.
    ASSERT_EQ(slides.size(), 3) << slides.join(' ').toStdString();
    // 9144000 by 6858000 units at 12700 a point is 720 by 540 points.
    EXPECT_EQ(query(pptx["ppt/presentation.xml"], "//p:sldSz/@cx"), QStringList{"9144000"});
    EXPECT_EQ(query(pptx["ppt/presentation.xml"], "//p:sldSz/@cy"), QStringList{"6858000"});

    // The map's picture, wider than the band under the slide's title: the
    // slide's full width, within the band (12700 units a point).
    EXPECT_EQ(query(pptx["ppt/slides/slide1.xml"], "//p:pic").size(), 1);
    EXPECT_EQ(query(pptx["ppt/slides/slide1.xml"], "//p:pic//a:off/@x"), QStringList{"0"});
    EXPECT_EQ(query(pptx["ppt/slides/slide1.xml"], "//p:pic//a:ext/@cx"), QStringList{"9144000"});
    const QStringList top = query(pptx["ppt/slides/slide1.xml"], "//p:pic//a:off/@y");
    const QStringList height = query(pptx["ppt/slides/slide1.xml"], "//p:pic//a:ext/@cy");
    ASSERT_EQ(top.size(), 1);
    ASSERT_EQ(height.size(), 1);
    // The picture must start no higher than 126 points and end by 540 points, the foot of the
    // slide.
    EXPECT_GE(top[0].toLongLong(), 126 * 12700);
    EXPECT_LE(top[0].toLongLong() + height[0].toLongLong(), 540 * 12700);

    // Titles are the paragraphs of the title placeholder; the body is the placeholder that has no
    // type.
    const char *title = "//p:sp[.//p:ph/@type='title']//a:p";
    const char *body = "//p:sp[.//p:ph[not(@type)]]//a:p";
    // The map's slide is titled by its central branch.
    EXPECT_EQ(query(pptx["ppt/slides/slide1.xml"], title), QStringList{"root"});
    // Map text keeps its size by default (hundredths of a point): the
    // export panel's multiplier is 1.
    const QStringList sizes =
        query(pptx["ppt/slides/slide2.xml"], "//p:sp[.//p:ph]//a:r/a:rPr/@sz");
    ASSERT_FALSE(sizes.isEmpty());
    for (const QString &size : sizes)
        EXPECT_GE(size.toInt(), 1000) << size.toStdString();
    EXPECT_EQ(query(pptx["ppt/slides/slide2.xml"], title), QStringList{"Alpha"});
    // Alpha's body lists every branch below it in order, nested ones included.
    EXPECT_EQ(query(pptx["ppt/slides/slide2.xml"], body),
              QStringList({QStringLiteral("one \"quoted\" ") + QChar(0x4e88), "two", "deep"}));
    // Levels below the first are written as lvl 1, 2, ...
    EXPECT_EQ(
        query(pptx["ppt/slides/slide2.xml"], "//p:sp[.//p:ph[not(@type)]]//a:p[a:pPr/@lvl='1']"),
        QStringList{"deep"});
    EXPECT_EQ(query(pptx["ppt/slides/slide3.xml"], title), QStringList{"Beta"});

    QStringList notes;
    for (auto it = pptx.cbegin(); it != pptx.cend(); ++it)
        if (it.key().startsWith("ppt/notesSlides/notesSlide") && it.key().endsWith(".xml"))
            notes << query(it.value(), "//p:sp[.//p:ph/@type='body']//a:p").join('|');
    EXPECT_TRUE(notes.contains("central note")) << notes.join(" / ").toStdString();
    EXPECT_TRUE(notes.join('|').contains("note of one")) << notes.join(" / ").toStdString();
    // The office is not left running after the export.
    EXPECT_FALSE(impress.isRunning());
}

TEST_F(TWImpressHostTest, MapsComeOutInOrderWithTheUsersFileMode)
{
    if (!impressInstalled())
        NEEDS_INSTALLED("LibreOffice Impress is not installed (scripts/install-deps installs it)");
    addMaps();
    const QStringList titles{"Alpha", "Beta", "Gamma"};
    for (int i = 0; i < 3; ++i) {
        const std::shared_ptr<TWMap> &m = document->maps()[i];
        // Each map gets a branch carrying its title, which becomes the title of that map's text
        // slide.
        TWMapBranch::createWithGraphic(TWGraphic::createWithBounds({400, 200, 80, 30}),
                                       m->root().get(), m.get())
            ->enclosedTextArea()
            ->setString(titles[i]);
    }
    settle();
    controller.refreshMapArrayController();
    const QString path = outDir.filePath(QStringLiteral("maps.pptx"));
    // umask returns the previous mask, which the destructor puts back when the test ends, whatever
    // way it ends.
    struct RestoreUmask
    {
        mode_t mask;
        ~RestoreUmask() { ::umask(mask); }
    } restore{::umask(027)};
    ASSERT_TRUE(exporter.exportSelectedMaps({0, 1, 2}, path));
    for (const auto &alert : alerts.alerts())
        ADD_FAILURE() << alert.title.toStdString() << ": " << alert.message.toStdString();
    struct stat written;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &written), 0);
    // 0666 under a umask of 027 gives 0640, so the written file's mode follows the user's umask.
    // Masking with 07777 drops the file-type bits.
    EXPECT_EQ(written.st_mode & 07777, 0640u);

    const QMap<QString, QByteArray> pptx = unzip(path);
    const char *title = "//p:sp[.//p:ph/@type='title']//a:p";
    QStringList slides;
    // Slides are read in numbered order until the first missing number.
    for (int n = 1; pptx.contains(QStringLiteral("ppt/slides/slide%1.xml").arg(n)); ++n) {
        const QByteArray &slide = pptx[QStringLiteral("ppt/slides/slide%1.xml").arg(n)];
        // A slide with a picture is recorded as "picture"; any other slide is recorded by its
        // title.
        slides << (query(slide, "//p:pic").isEmpty() ? query(slide, title).join('|')
                                                     : QStringLiteral("picture"));
    }
    // Every map gives its picture slide followed by its branch slide, with the maps in the order
    // selected.
    EXPECT_EQ(slides, QStringList({"picture", "Alpha", "picture", "Beta", "picture", "Gamma"}));
}

// The user's folder gets the presentation asked for and nothing else, none
// of the office's files (its lock file): when it is written, and when the
// disk has no room at all, the earlier presentation staying as it was.
TEST_F(TWImpressHostTest, TheUsersFolderGetsThePresentationAndNothingElse)
{
    if (!impressInstalled())
        NEEDS_INSTALLED("LibreOffice Impress is not installed (scripts/install-deps installs it)");
    child(root, 200, "Alpha");
    settle();
    controller.refreshMapArrayController();
    const QByteArray earlier = "an earlier presentation";
    const struct
    {
        const char *what;
        bool room;
    } cases[] = {
        {"room enough, over an earlier presentation", true},
        {"a disk with no room at all, over an earlier presentation", false},
    };
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        // Each row gets its own folder, which the no-room row mounts over.
        const QString folder = outDir.filePath(QStringLiteral("out%1").arg(++row));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QByteArray mountPoint = QFile::encodeName(folder);
        // The guard unmounts on every way out of the row, including a failed ASSERT or a skip;
        // MNT_DETACH unmounts even while something still uses the mount.
        const auto unmount = qScopeGuard([&] {
            if (!c.room)
                ::umount2(mountPoint.constData(), MNT_DETACH);
        });
        // A 256 KiB tmpfs stands for a full disk; mounting needs the super-user, so without it the
        // test is skipped.
        if (!c.room && ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "a full disk is a small one mounted, which only the super-user may: "
                         << std::strerror(errno);
        const QString path = folder + QStringLiteral("/talk.pptx");
        {
            // The earlier presentation is written after the mount, so it lies on the small disk.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(earlier), earlier.size());
        }
        if (!c.room) {
            const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/filler")).constData(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            const QByteArray block(4096, 'f');
            // Writes until the disk is full; the write that fails must fail with ENOSPC.
            while (::write(fd, block.constData(), size_t(block.size())) > 0) {
            }
            EXPECT_EQ(errno, ENOSPC);
            ::close(fd);
        }
        // The export reports success only when there was room.
        EXPECT_EQ(exporter.exportSelectedMaps({0}, path), c.room);
        // Hidden entries are listed too, so an office lock file or a temporary file left in the
        // folder fails the check.
        EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                  c.room ? QStringList{"talk.pptx"} : QStringList({"filler", "talk.pptx"}));
        if (c.room) {
            EXPECT_TRUE(alerts.alerts().isEmpty());
            EXPECT_TRUE(unzip(path).contains("ppt/presentation.xml"));
            continue;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // A failed write leaves the earlier presentation's bytes unchanged.
        EXPECT_EQ(file.readAll(), earlier);
        ASSERT_EQ(alerts.alerts().size(), 1);
        EXPECT_TRUE(alerts.alerts()[0].message.contains("There is not enough room on the disk."))
            << alerts.alerts()[0].message.toStdString();
    }
}

TEST(TWImpressHost, AProgramThatFailsOrHangsIsEndedAndReported)
{
    QTemporaryDir dir;
    // Stand-ins for the bridge's interpreter: each ignores the program given.
    const struct
    {
        const char *script;
        bool launches;
        const char *error;
    } cases[] = {
        {"exec sleep 30", false, "did not answer within 1 seconds"},
        {"echo '{\"ok\": false, \"error\": \"no bridge\"}'", false, "no bridge"},
        {"echo 'starting'; echo '{\"ok\": true}'; read line; exit 3", true, "ended unexpectedly"},
        {"echo '{\"ok\": true}'; read line; echo '{\"ok\": false, \"error\": \"no slide\"}'; "
         "exec sleep 30",
         true, "no slide"},
    };
    int i = 0;
    for (const auto &c : cases) {
        const QString path = dir.filePath(QStringLiteral("python%1").arg(i++));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("#!/bin/sh\n") + c.script + "\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A fresh host for each row, so nothing from an earlier row carries over.
        TWImpressHost host;
        host.setPython(path);
        // Both timeouts are one second, which the first row's message names.
        host.setTimeouts(1, 1);
        QString error;
        ASSERT_EQ(host.launch(&error), c.launches) << c.script;
        if (c.launches)
            EXPECT_FALSE(host.run(TWPowerPointOperation::addTextSlide(2), &error)) << c.script;
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
        // quit must end even a script that is still sleeping.
        host.quit();
        EXPECT_FALSE(host.isRunning());
    }
}

// Given up while it starts, while it works, ended after its bridge has gone,
// or the program gone, however it went (its bridge's input ends): the office
// it started and its folder never outlive it.
TEST(TWImpressHost, NothingItStartedOutlivesItWhenEverItIsEnded)
{
    QTemporaryDir dir;
    // TMPDIR is restored on leaving the test; each row points it at its own folder, where the
    // host's bridge makes its folder.
    const QByteArray temporaryBefore = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", temporaryBefore); });
    enum Moment { Starting, Working, Quit, QuitInBackground, ProgramGone };
    // Stand-ins for the bridge: each starts an "office" that keeps writing
    // its profile into the bridge's folder ($2) until it is killed, then
    // behaves as told.
    const QByteArray office =
        "sh -c 'while :; do mkdir -p \"$0/profile\"; sleep 0.05; done' \"$2\" &\n";
    // A stand-in office for the real bridge that ignores being asked to end,
    // and hands over to a process of its own as the real one's launcher does.
    const QString deaf = dir.filePath(QStringLiteral("deaf"));
    ASSERT_TRUE(QDir().mkpath(deaf));
    {
        QFile file(deaf + QStringLiteral("/soffice"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n"
                   "for a; do case \"$a\" in -env:UserInstallation=file://*)\n"
                   "    profile=\"${a#-env:UserInstallation=file://}\";; esac; done\n"
                   "trap '' TERM\n"
                   "(while :; do mkdir -p \"$profile\"; sleep 0.05; done) &\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const struct
    {
        const char *what;
        QByteArray script; // empty: the real bridge
        Moment moment;
        QString officeFolder; // where the real bridge finds its office; empty: the real one
        // The office stopped after its first answer, and asked for more.
        bool officeHangs = false;
    } cases[] = {
        {"given up while starting", office + "exec sleep 60", Starting, {}},
        {"given up while working", office + "echo '{\"ok\": true}'; read line; exec sleep 60",
         Working, {}},
        {"quit, the office outliving the bridge",
         office + "echo '{\"ok\": true}'; read line; echo '{\"ok\": true}'; exit 0", Quit, {}},
        {"quit in the background, the office outliving the bridge",
         office + "echo '{\"ok\": true}'; read line; echo '{\"ok\": true}'; exit 0",
         QuitInBackground, {}},
        {"the real office given up while starting", {}, Starting, {}},
        {"the real office quit in the background", {}, QuitInBackground, {}},
        {"the program gone while an office deaf to being asked to end starts", {}, ProgramGone,
         deaf},
        {"the program gone while the real office runs", {}, ProgramGone, {}},
        {"the program gone while the office hangs in an operation", {}, ProgramGone, {}, true},
    };
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Rows that use the real bridge are marked as needing the office and skipped when it is
        // missing.
        if (c.script.isEmpty() && !impressInstalled()) {
            TestSupport::rowNeedsInstalled(
                "LibreOffice Impress is not installed (scripts/install-deps installs it)");
            continue;
        }
        const QString temporary = dir.filePath(QStringLiteral("tmp%1").arg(++row));
        ASSERT_TRUE(QDir().mkpath(temporary));
        qputenv("TMPDIR", QFile::encodeName(temporary));
        // Given up once the office has begun, whatever the bridge is doing.
        bool officeSeen = false;
        // Only a Starting row gives up during launch; Working rows set giveUp after the launch
        // succeeds.
        bool giveUp = c.moment == Starting;
        const auto seeOffice = [&] {
            officeSeen = officeSeen || officeBegun(temporary);
            return officeSeen;
        };
        const auto waitForOffice = [&] {
            // Polls every 10 ms for up to 90 seconds.
            const QDeadlineTimer begun(90000);
            while (!seeOffice() && !begun.hasExpired())
                QThread::msleep(10);
        };
        if (c.moment == ProgramGone) {
            // The real bridge as the program starts it, whose input ends as
            // when the program is killed: nothing is left to end the office
            // but the bridge.
            const QString folder = temporary + QStringLiteral("/bridge");
            ASSERT_TRUE(QDir().mkpath(folder));
            const QString script = folder + QStringLiteral("/thinkweb-impress.py");
            // The bridge script is copied out of the program's Qt resources and run directly, not
            // through TWImpressHost.
            ASSERT_TRUE(QFile::copy(QStringLiteral(":/exchange/thinkweb-impress.py"), script));
            ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/tmp")));
            QProcess bridge;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // SAL_USE_VCLPLUGIN=svp selects LibreOffice's headless backend.
            environment.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("svp"));
            environment.insert(QStringLiteral("TMPDIR"), folder + QStringLiteral("/tmp"));
            // Putting the deaf soffice first on PATH makes the bridge start it in place of the
            // real one.
            if (!c.officeFolder.isEmpty())
                environment.insert(QStringLiteral("PATH"),
                                   c.officeFolder + u':' + environment.value(QStringLiteral("PATH")));
            bridge.setProcessEnvironment(environment);
            // setsid makes the bridge the leader of a new session and process group whose id is
            // its pid, so kill(-group) reaches what it started unless they left that group.
            bridge.setChildProcessModifier([] { ::setsid(); });
            bridge.start(QStringLiteral("/usr/bin/python3"), {script, folder});
            ASSERT_TRUE(bridge.waitForStarted());
            // Whatever the row leaves behind goes with the bridge's session.
            const auto endSession = qScopeGuard(
                [group = pid_t(bridge.processId())] { ::kill(-group, SIGKILL); });
            if (c.officeFolder.isEmpty()) {
                // Once the real office has answered.
                while (!bridge.canReadLine() && bridge.waitForReadyRead(90000)) {
                }
                EXPECT_TRUE(bridge.readLine().contains("\"ok\": true"));
            }
            waitForOffice();
            if (c.officeHangs) {
                // The bridge waits in the operation for an answer that never comes.
                for (const QString &pid : processesNaming(temporary))
                    if (pid.toLongLong() != bridge.processId())
                        ::kill(pid.toInt(), SIGSTOP);
                bridge.write("{\"op\": \"addTextSlide\", \"slide\": 1}\n");
                EXPECT_TRUE(bridge.waitForBytesWritten(10000));
            }
            // Ending the bridge's input is what the program's death looks like to it; the bridge
            // alone must then end the office and remove the folder.
            bridge.closeWriteChannel();
            EXPECT_TRUE(bridge.waitForFinished(60000));
            EXPECT_TRUE(officeSeen);
            EXPECT_EQ(processesNaming(temporary), QStringList());
            EXPECT_EQ(
                QDir(temporary).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                QStringList());
            continue;
        }
        TWImpressHost host;
        if (!c.script.isEmpty()) {
            const QString path = dir.filePath(QStringLiteral("python%1").arg(row));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n" + c.script + "\n");
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            host.setPython(path);
        }
        // Returning false asks the host to give up; that happens once the office has begun and the
        // row has chosen to give up.
        host.setWhileWaiting([&] { return !(seeOffice() && giveUp); });
        QString error;
        if (c.moment == Starting) {
            EXPECT_FALSE(host.launch(&error));
            // A launch given up while waiting reports "cancelled".
            EXPECT_EQ(error, "cancelled");
        } else {
            ASSERT_TRUE(host.launch(&error)) << error.toStdString();
            giveUp = c.moment == Working;
            if (c.moment == Working) {
                EXPECT_FALSE(host.run(TWPowerPointOperation::addTextSlide(1), &error));
            } else {
                // Quitting waits until the office has begun, so there is an office that must be
                // ended.
                waitForOffice();
                if (c.moment == Quit)
                    host.quit();
                else
                    host.quitInBackground();
            }
        }
        EXPECT_TRUE(officeSeen);
        if (c.moment == QuitInBackground) {
            // Ends on its own time, the program's events going on: the
            // bridge removes the folder before it has itself ended.
            QDeadlineTimer ended(60000);
            // Events are processed for up to 60 seconds until the folder is empty and no process
            // names it.
            while ((!QDir(temporary).isEmpty() || !processesNaming(temporary).isEmpty()) &&
                   !ended.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        // After both kinds of quit, and after giving up, no process names the folder and the
        // folder is empty.
        EXPECT_FALSE(host.isRunning());
        EXPECT_EQ(processesNaming(temporary), QStringList());
        EXPECT_EQ(QDir(temporary).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                  QStringList());
    }
}

TEST_F(TWImpressHostTest, AMissingProgramIsReportedAtOnce)
{
    // The path names no program, so the host cannot start.
    impress.setPython(outDir.filePath(QStringLiteral("no-such-python")));
    controller.refreshMapArrayController();
    EXPECT_FALSE(exporter.exportSelectedMaps({0}, outDir.filePath(QStringLiteral("x.pptx"))));
    ASSERT_EQ(alerts.alerts().size(), 1);
    // Exactly one alert names the missing program, and no presentation file is created.
    EXPECT_EQ(alerts.alerts()[0].title, "Unable to start LibreOffice Impress");
    EXPECT_TRUE(alerts.alerts()[0].message.contains("no-such-python"));
    EXPECT_FALSE(QFile::exists(outDir.filePath(QStringLiteral("x.pptx"))));
}
