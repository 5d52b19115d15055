#pragma once

#include "BranchTestSupport.h"
#include "mapdrawing/TWPrintCanvasController.h"
#include "mapdrawing/TWPrintDocument.h"
#include "mapdrawing/TWPrintJob.h"
#include "mapdrawing/TWPrintSetup.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

namespace PrintTest {

// A print into the PDF file at `path`, as the print dialog's file choice sends it.
inline TWPrintJob::Destination toFile(const QString &path)
{
    TWPrintJob::Destination destination;
    destination.file = path;
    return destination;
}

// Prints `pages` into the file at `path` as the window does, from the event
// loop: false, with the reason in `error`, when nothing was printed.
inline bool printAsTheWindowDoes(TWPrintJob::Pages pages, const QString &path,
                                 QString *error = nullptr)
{
    auto *job = new TWPrintJob(std::move(pages), toFile(path), "Printed", nullptr);
    job->setTellsFailure(false);
    std::optional<bool> succeeded;
    QObject::connect(job, &TWPrintJob::finished, [&succeeded, error, job](bool success) {
        succeeded = success;
        if (error)
            *error = job->error();
    });
    job->start();
    // A minute of the processor under the sanitizers; a hang still fails here.
    const QDeadlineTimer bound(600000);
    while (!succeeded && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(succeeded.has_value()) << "the print never ended";
    return succeeded.value_or(false);
}

// A document window as printing sees it: the maps document, a scale and an
// editor whose moves are noted.
class FakePrintDocument : public TWPrintDocument
{
public:
    TWMapsDoc *doc = nullptr;
    std::optional<float> scale;
    Size visible;
    const TWTextArea *editing = nullptr;
    QList<Point> editorMoves;
    QString file;

    TWMapsDoc *mapsDocument() const override { return doc; }
    float scaleAmount() const override { return scale ? *scale : TWPrintDocument::scaleAmount(); }
    Size visibleAreaSize() const override { return visible; }
    const TWTextArea *editingTextArea() const override { return editing; }
    void moveCachedEditingRects(Point offset) override { editorMoves.append(offset); }
    QString fileName() const override { return file; }
};

// A map on a custom sheet with no hardware margins, so that the printable
// page is exactly the sheet less the map's margins.
class PrintFixture : public BranchTest::BranchFixture
{
protected:
    PrintFixture()
    {
        printDocument.doc = document.get();
        setPaper(Size(500, 700));
    }

    void setPaper(Size paper, const OrderedDictionary &extra = {})
    {
        OrderedDictionary setup = map->printSetupDictionary();
        setup.setValue(TWPrintSetup::PaperSize, paper.toString());
        for (const auto &[key, value] : extra)
            setup.setValue(key, value);
        map->setPrintSetupDictionary(setup);
        settle();
        undo->removeAllActions();
    }

    // Moves the whole tree so that its drawing's top-left corner lies at the
    // point (map units), without leaving an undo step behind.
    void placeDrawingAt(float x, float y)
    {
        const Rect r = map->getBoundingDrawingRectForAllGraphics();
        root->moveBranchBy(x - r.x(), y - r.y(), true);
        settle();
        undo->removeAllActions();
    }
    Rect drawing() { return map->getBoundingDrawingRectForAllGraphics(); }

    FakePrintDocument printDocument;
};

// A print scheduler of the test's own, in a temporary folder, with queues
// that refuse jobs ("refuser") and that take them but print nothing
// ("held", paused). CUPS_SERVER points at it while it lives.
class Scheduler
{
public:
    Scheduler()
    {
        const QString d = m_dir.path();
        for (const char *sub : {"spool", "tmp", "cache", "state", "ppd"})
            QDir(d).mkpath(QString::fromLatin1(sub));
        m_socket = d + QStringLiteral("/cups.sock");
        write(QStringLiteral("cupsd.conf"),
              QStringLiteral("Listen %1\nLogLevel warn\nDefaultPolicy default\n"
                             "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                             "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n"
                             "</Policy>\n")
                  .arg(m_socket));
        write(QStringLiteral("cups-files.conf"),
              QStringLiteral("ServerRoot %1\nRequestRoot %1/spool\nTempDir %1/tmp\n"
                             "CacheDir %1/cache\nStateDir %1/state\nServerBin /usr/lib/cups\n"
                             "DataDir /usr/share/cups\nAccessLog %1/access_log\n"
                             "ErrorLog %1/error_log\nPageLog %1/page_log\nFileDevice Yes\n")
                  .arg(d));
        m_previous = qgetenv("CUPS_SERVER");
        qputenv("CUPS_SERVER", QFile::encodeName(m_socket));
        m_cupsd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Gone with the test, however it ends.
        m_cupsd.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_cupsd.start(QStringLiteral("/usr/sbin/cupsd"),
                      {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/cupsd.conf"),
                       QStringLiteral("-s"), d + QStringLiteral("/cups-files.conf")});
        if (!m_cupsd.waitForStarted(30000))
            return;
        if (!QTest::qWaitFor([&] { return QFile::exists(m_socket) || m_cupsd.state() != QProcess::Running; },
                             30000) ||
            m_cupsd.state() != QProcess::Running)
            return;
        m_ready = run("lpadmin", {"-p", "refuser", "-v", "file:///dev/null", "-E"}) &&
                  run("cupsreject", {"refuser"}) &&
                  run("lpadmin", {"-p", "held", "-v", "file:///dev/null", "-E"}) &&
                  run("cupsdisable", {"held"});
    }
    ~Scheduler()
    {
        stop();
        if (m_previous.isNull())
            qunsetenv("CUPS_SERVER");
        else
            qputenv("CUPS_SERVER", m_previous);
    }
    bool ready() const { return m_ready; }
    QString socket() const { return m_socket; }
    // Ends the scheduler, as one that quit under a print.
    void stop()
    {
        if (m_cupsd.state() == QProcess::NotRunning)
            return;
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(30000))
            m_cupsd.kill();
        m_cupsd.waitForFinished(30000);
    }

private:
    void write(const QString &name, const QString &text)
    {
        QFile f(m_dir.filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toUtf8());
    }
    bool run(const char *program, const QStringList &arguments)
    {
        QProcess p;
        p.start(QString::fromLatin1(program), arguments);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    QString m_socket;
    QByteArray m_previous;
    QProcess m_cupsd;
    bool m_ready = false;
};

// Whether a test may go without what it needs from the machine (a print
// scheduler): only where the run says so.
inline bool mayGoWithoutTools()
{
    return qEnvironmentVariableIntValue("THINKWEB_TESTS_MAY_SKIP") == 1;
}

} // namespace PrintTest
