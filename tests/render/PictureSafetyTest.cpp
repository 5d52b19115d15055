#include "PictureTestData.h"
#include "platform/RecordingAlerts.h"
#include "render/DrawingContext.h"
#include "GuardedFolders.h"
#include "ProcessMemory.h"
#include "render/PictureDrawing.h"
#include "support/BitmapImageRep.h"
#include "platform/ProgramEnd.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace PictureTestData;

QByteArray eps(const QByteArray &body)
{
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 50 50\n%%EndComments\n" + body +
           "\nshowpage\n";
}

bool draw(QImage &canvas, const Image &picture, Rect rect, bool screen)
{
    QPainter painter(&canvas);
    DrawingContext context(painter, screen);
    return PictureDrawing::drawImage(context, picture, rect);
}

bool draw(QImage &canvas, const QByteArray &bytes, Rect rect, bool screen)
{
    const std::optional<Image> picture = Image::initWithData(bytes);
    EXPECT_TRUE(picture.has_value());
    return picture && draw(canvas, *picture, rect, screen);
}

QImage whiteCanvas(int side = 60)
{
    return DrawingContext::makeImage(Size(side, side), 1.0, Qt::white);
}

int darkPixels(const QImage &image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    return dark;
}

// The program's temporary folder and home, each holding a file a picture
// must not reach; restored afterwards.
class PictureFolders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folders.isReady());
        PictureDrawing::clearCache();
    }
    void TearDown() override
    {
        ASSERT_TRUE(PictureDrawing::waitForRenders(renderWaitMilliseconds));
        QCoreApplication::processEvents();
        PictureDrawing::setEPSTimeLimit(PictureDrawing::epsTimeoutMilliseconds);
        PictureDrawing::clearCache();
    }
    QString folder(const char *name) const { return folders.folder(name); }
    QStringList listing(const char *name) const { return folders.listing(name); }

    GuardedFolders folders;
    RecordingAlerts alerts;
    Alerts::Scope alertsScope{&alerts};
};

TEST_F(PictureFolders, PostScriptReachesNoFileOutsideItsOwnFolder)
{
    // Each picture fills itself black when what it tries succeeds.
    const char *attempts[] = {
        "(%1/made.txt) (w) file dup (x) writestring closefile",
        "(%1/victim.txt) (w) file dup (changed) writestring closefile",
        "(%1/victim.txt) deletefile",
        "(%1/victim.txt) (%1/moved.txt) renamefile",
        "(%1/victim.txt) (r) file 6 string readstring pop (SECRET) eq not { stop } if",
        "/n 0 def (%1/*) { (victim) search { pop pop pop /n n 1 add def } { pop } ifelse } "
        "100 string filenameforall n 0 eq { stop } if",
    };
    for (const char *place : {"tmp", "home"}) {
        for (const char *attempt : attempts) {
            const QByteArray body =
                QByteArray(attempt).replace("%1", QFile::encodeName(folder(place)));
            SCOPED_TRACE(body.toStdString());
            const QByteArray picture =
                eps("{ " + body + " } stopped not { 0 0 50 50 rectfill } if");
            QImage canvas = whiteCanvas();
            draw(canvas, picture, Rect(5, 5, 50, 50), false);
            EXPECT_EQ(darkPixels(canvas), 0);
            EXPECT_EQ(listing("tmp"), QStringList{"victim.txt=SECRET"});
            EXPECT_EQ(listing("home"), QStringList{"victim.txt=SECRET"});
        }
    }
}

TEST_F(PictureFolders, PostScriptGetsBoundedMemoryAndTime)
{
    // A list that grows by 80 MB a step stops at the memory cap, not the clock.
    const QByteArray greedy = eps("/l null def { /l [ l 5000000 array ] def } loop");
    PictureDrawing::Failure failure = PictureDrawing::Failure::None;
    EXPECT_TRUE(PictureDrawing::renderEPS(greedy, QSize(50, 50), 60000, &failure).isNull());
    EXPECT_EQ(failure, PictureDrawing::Failure::Unreadable);

    const QByteArray endless = eps("{ } loop");
    EXPECT_TRUE(PictureDrawing::renderEPS(endless, QSize(50, 50), 1000, &failure).isNull());
    EXPECT_EQ(failure, PictureDrawing::Failure::TimedOut);

    // The largest page still fits under the cap.
    const QImage largest =
        PictureDrawing::renderEPS(epsPicture(), QSize(4096, 4096), 60000, &failure);
    EXPECT_EQ(largest.size(), QSize(4096, 4096));
    EXPECT_EQ(failure, PictureDrawing::Failure::None);
    EXPECT_EQ(listing("tmp"), QStringList{"victim.txt=SECRET"});
}

TEST_F(PictureFolders, PDFGetsBoundedMemoryAndTime)
{
    // Gigabytes of image behind a matte soft mask end the renderer, not the program.
    PictureDrawing::Failure failure = PictureDrawing::Failure::None;
    EXPECT_TRUE(PictureDrawing::renderPDF(mattePDF(), QSize(40, 20), 60000, &failure).isNull());
    EXPECT_EQ(failure, PictureDrawing::Failure::Unreadable);

    EXPECT_TRUE(PictureDrawing::renderPDF(nestedFormsPDF(), QSize(40, 20), 1000, &failure).isNull());
    EXPECT_EQ(failure, PictureDrawing::Failure::TimedOut);

    const QImage largest =
        PictureDrawing::renderPDF(pdfPicture(), QSize(4096, 4096), 60000, &failure);
    EXPECT_EQ(largest.size(), QSize(4096, 4096));
    EXPECT_EQ(failure, PictureDrawing::Failure::None);
    // Opening the page is all a new picture is asked: these open, a damaged one does not.
    const std::pair<QByteArray, bool> opened[] = {
        {mattePDF(), true}, {nestedFormsPDF(), true}, {forgedJPEGPDF(), true},
        {"%PDF-1.4\n1 0 obj << /MediaBox [0 0 50 50] >>\ngarbage", false}};
    for (const auto &[bytes, opens] : opened) {
        const std::optional<Image> picture = Image::initWithData(bytes);
        ASSERT_TRUE(picture.has_value());
        EXPECT_EQ(PictureDrawing::isDrawable(*picture), opens);
    }
    EXPECT_EQ(listing("tmp"), QStringList{"victim.txt=SECRET"});
}

// Every page, whatever it costs, is drawn on the screen as a pale box at
// once, rendered by another process and then drawn or told of once; the
// program keeps no more than the page at the size it is drawn.
TEST_F(PictureFolders, TheScreenDrawsAPlaceholderWhileAPageRenders)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        // Short for the endless ones; ample for the rest on a busy machine.
        int timeLimit;
        const char *told; // a part of the message, or null: drawn
    };
    const Case cases[] = {
        {"sound", epsPicture(), 30000, nullptr},
        {"endless", eps("{ } loop"), 1500, "A PostScript picture in this document took longer"},
        {"broken", eps("this is { not PostScript ]"), 30000, "its PostScript has errors"},
        // PDF pages: the screen's placeholder until their renderer is done.
        {"sound PDF", pdfPicture(), 30000, nullptr},
        {"nested forms", nestedFormsPDF(), 1500, "A PDF picture in this document took longer"},
        {"matte", mattePDF(), 30000, "A PDF picture in this document could not be drawn"},
        // Seconds of work to scale its declared pixels down.
        {"forged JPEG", forgedJPEGPDF(), 1500, "A PDF picture in this document took longer"},
        {"damaged PDF", "%PDF-1.4\n1 0 obj << /MediaBox [0 0 50 50] >>\ngarbage", 30000,
         "could not be drawn: it is damaged"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PictureDrawing::setEPSTimeLimit(c.timeLimit);
        // An alert an earlier test queued is not this case's.
        QCoreApplication::processEvents();
        alerts.clear();
        QSignalSpy ready(&PictureEvents::shared(), &PictureEvents::picturesReady);
        const std::optional<Image> picture = Image::initWithData(c.bytes);
        ASSERT_TRUE(picture.has_value());
        const bool peakReset = Memory::resetPeak();
        const Memory before = Memory::now();
        QImage canvas = whiteCanvas();
        // Drawn at once, as a pale box, while the renderer is still at work:
        // one that never ends is still rendering when the draw has returned.
        EXPECT_TRUE(draw(canvas, *picture, Rect(5, 5, 50, 50), true));
        EXPECT_NE(canvas.pixel(30, 30), qRgb(255, 255, 255));
        if (c.timeLimit < 30000) {
            EXPECT_FALSE(PictureDrawing::waitForRenders(0));
        }
        ASSERT_TRUE(PictureDrawing::waitForRenders(renderWaitMilliseconds));
        EXPECT_TRUE(ready.wait(renderWaitMilliseconds));

        // Every size after: the picture, or nothing and no render, at once.
        for (int side : {50, 80, 17}) {
            QImage again = whiteCanvas(90);
            EXPECT_EQ(draw(again, *picture, Rect(0, 0, side, side), false), !c.told);
            EXPECT_EQ(draw(again, *picture, Rect(0, 0, side, side), true), !c.told);
            if (!c.told)
                EXPECT_TRUE(isNear(again.pixel(side / 20, side / 20), qRgb(30, 60, 220)));
            else
                EXPECT_EQ(again, whiteCanvas(90));
        }
        EXPECT_TRUE(PictureDrawing::waitForRenders(0)) << "the screen rendered a size again";
        // Whatever the renderer took, the program took a few small pages.
        const Memory after = Memory::now();
        EXPECT_LT(after.rss - before.rss, qint64(24) << 20);
        if (peakReset) {
            EXPECT_LT(after.peak - before.rss, qint64(24) << 20);
        }
        // The user hears once of a picture that could not be drawn.
        QCoreApplication::processEvents();
        ASSERT_EQ(alerts.alerts().size(), c.told ? 1 : 0);
        if (c.told) {
            EXPECT_TRUE(alerts.alerts().front().message.contains(c.told))
                << alerts.alerts().front().message.toStdString();
        }
    }
}

QByteArray hostile(const char *name)
{
    QFile file(QStringLiteral(THINKWEB_TEST_DATA "/hostile/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Looks, over and over while it lives, at every renderer folder in `tmp` and
// keeps the most files and bytes any one of them held.
class FolderSampler
{
public:
    explicit FolderSampler(const QString &tmp)
        : m_tmp(QFile::encodeName(tmp)), m_thread([this] { run(); })
    {
    }
    ~FolderSampler() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    qint64 mostBytes() const { return m_bytes; }
    qint64 mostFiles() const { return m_files; }
    int folders() const { return m_seen; }

private:
    void run()
    {
        QSet<QByteArray> seen;
        while (!m_stop) {
            DIR *tmp = opendir(m_tmp.constData());
            while (const dirent *entry = tmp ? readdir(tmp) : nullptr) {
                const QByteArray folder = m_tmp + '/' + entry->d_name;
                if (!folder.contains("thinkweb-page-"))
                    continue;
                seen.insert(folder);
                qint64 files = 0, bytes = 0;
                if (DIR *inside = opendir(folder.constData())) {
                    while (const dirent *file = readdir(inside)) {
                        struct stat st{};
                        if (file->d_name[0] == '.' ||
                            fstatat(dirfd(inside), file->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                            continue;
                        ++files;
                        bytes += std::max<qint64>(st.st_size, qint64(st.st_blocks) * 512);
                    }
                    closedir(inside);
                }
                m_files = std::max<qint64>(m_files, files);
                m_bytes = std::max(m_bytes.load(), bytes);
            }
            if (tmp)
                closedir(tmp);
            m_seen = int(seen.size());
        }
    }

    QByteArray m_tmp;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_bytes{0}, m_files{0};
    std::atomic<int> m_seen{0};
    std::thread m_thread;
};

TEST_F(PictureFolders, PostScriptThatFillsItsFolderIsEndedWithinTheBudget)
{
    // Each would write gigabytes or millions of files in the time it is given.
    for (const char *name : {"fills-its-folder.eps", "many-empty-files.eps", "grows-one-file.eps"}) {
        SCOPED_TRACE(name);
        const QByteArray picture = hostile(name);
        ASSERT_FALSE(picture.isEmpty());
        FolderSampler sampler(folder("tmp"));
        PictureDrawing::Failure failure = PictureDrawing::Failure::None;
        EXPECT_TRUE(PictureDrawing::renderEPS(picture, QSize(50, 50), 60000, &failure).isNull());
        sampler.stop();
        EXPECT_EQ(failure, PictureDrawing::Failure::FolderFull);
        EXPECT_EQ(sampler.folders(), 1);
        // The picture handed over takes a block of the disk at least.
        EXPECT_LE(sampler.mostBytes(), PictureDrawing::epsFolderBudgetBytes + picture.size() + 4096);
        // No file is made beside the picture, however busy the machine.
        EXPECT_LE(sampler.mostFiles(), 1);
        EXPECT_EQ(listing("tmp"), QStringList{"victim.txt=SECRET"});
    }
}

TEST_F(PictureFolders, SeveralPicturesFillingTheirFoldersAtOnceEachStayWithinTheBudget)
{
    QCoreApplication::processEvents();
    alerts.clear();
    FolderSampler sampler(folder("tmp"));
    // Four different pictures: the screen renders them side by side.
    for (int i = 0; i < 4; ++i) {
        QImage canvas = whiteCanvas();
        draw(canvas, hostile("fills-its-folder.eps") + "% copy " + QByteArray::number(i) + '\n',
             Rect(5, 5, 50, 50), true);
    }
    ASSERT_TRUE(PictureDrawing::waitForRenders(renderWaitMilliseconds));
    sampler.stop();
    EXPECT_EQ(sampler.folders(), 4);
    EXPECT_LE(sampler.mostBytes(),
              PictureDrawing::epsFolderBudgetBytes + hostile("fills-its-folder.eps").size() + 4096);
    EXPECT_EQ(listing("tmp"), QStringList{"victim.txt=SECRET"});
    // Told once a picture, as for one that takes too long.
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.alerts().size(), 4);
    EXPECT_TRUE(alerts.alerts().front().message.contains("temporary files"));
}

// The nice value of each renderer of ours that has confined itself.
QList<int> rendererNiceness()
{
    QList<int> found;
    QDir proc(QStringLiteral("/proc"));
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(proc.filePath(pid + QStringLiteral("/stat")));
        QFile status(proc.filePath(pid + QStringLiteral("/status")));
        if (!stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        if (!line.contains("(thinkweb-page-r"))
            continue;
        // Fields after the name: state, parent, ... nice is the 17th.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 16 && fields[1].toInt() == int(getpid()) &&
            status.readAll().contains("Seccomp:\t2"))
            found << fields[16].toInt();
    }
    return found;
}

// Every drawing off the screen (an image, a PDF, a printer, the pages an
// export asks for) makes its pages ready ahead: each rendered once, together,
// where the caller does not wait, its event loop turning all along and its
// renderers at its own priority however busy the processor; the drawing then
// starts no render, and draws each page at the size its device rasterises
// it. A page that failed is never rendered again; a wait stopped draws nothing.
// Without a wait that shows progress the window's thread waits for nothing.
TEST_F(PictureFolders, DrawingsOffTheScreenMakeTheirPagesReadyAhead)
{
    PictureDrawing::setEPSTimeLimit(60000);
    QList<Image> pictures;
    // Pages that take their renderer a while each.
    for (int salt = 0; salt < 4; ++salt)
        pictures << *Image::initWithData(nestedFormsPDF(5, salt));
    // Damaged: fails at once, and is remembered.
    pictures << *Image::initWithData("%PDF-1.4\n1 0 obj << /MediaBox [0 0 40 20] >>\ngarbage");
    const auto drawAll = [&](DrawingContext &context) {
        for (qsizetype i = 0; i < pictures.size(); ++i)
            PictureDrawing::drawImage(context, pictures[i], Rect(40 * i, 0, 40, 20));
    };
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
    QTemporaryDir printed;
    // 40 x 20 points at 300 pixels an inch on a vector device.
    const QByteArray vectorRaster = "/Width 167\n/Height 84";
    const struct
    {
        const char *name;
        bool busy; // two threads keep the processor busy meanwhile
        std::function<bool()> draw; // whether the pages were drawn as they should be
    } drawers[] = {
        {"image at 2 pixels a point", false,
         [&] {
             QImage canvas = DrawingContext::makeImage(Size(200, 20), 2.0, Qt::white);
             const bool drawn = PictureDrawing::drawWhenReady(canvas, [&](QPainter &painter) {
                 DrawingContext context(painter, 2.0);
                 drawAll(context);
             });
             bool halves = true;
             for (int i = 0; i < 4; ++i)
                 halves = halves && isNear(canvas.pixel(80 * i + 10, 20), red) &&
                          isNear(canvas.pixel(80 * i + 70, 20), blue);
             return drawn && halves && canvas.pixel(80 * 4 + 40, 20) == qRgb(255, 255, 255);
         }},
        {"image, the processor busy", true,
         [&] {
             QImage canvas = DrawingContext::makeImage(Size(200, 20), 1.0, Qt::white);
             const bool drawn = PictureDrawing::drawWhenReady(canvas, [&](QPainter &painter) {
                 DrawingContext context(painter, 1.0);
                 drawAll(context);
             });
             return drawn && isNear(canvas.pixel(125, 10), red) &&
                    isNear(canvas.pixel(155, 10), blue);
         }},
        {"PDF", false,
         [&] {
             QByteArray pdf;
             QBuffer buffer(&pdf);
             buffer.open(QIODevice::WriteOnly);
             {
                 QPdfWriter writer(&buffer);
                 DrawingContext::preparePdfWriter(writer, Size(200, 20));
                 if (!PictureDrawing::drawWhenReady(writer, [&](QPainter &painter) {
                         DrawingContext context(painter, false);
                         drawAll(context);
                     }))
                     return false;
             }
             return pdf.count(vectorRaster) == 4;
         }},
        {"printer", false,
         [&] {
             QPrinter printer(QPrinter::HighResolution);
             printer.setOutputFormat(QPrinter::PdfFormat);
             printer.setOutputFileName(printed.filePath(QStringLiteral("printed.pdf")));
             if (!PictureDrawing::drawWhenReady(printer, [&](QPainter &painter) {
                     DrawingContext context(painter, false);
                     drawAll(context);
                 }))
                 return false;
             QFile file(printer.outputFileName());
             return file.open(QIODevice::ReadOnly) && file.readAll().count(vectorRaster) == 4;
         }},
        {"pages an export asks for", false,
         [&] {
             const auto ask = [&] {
                 QList<QImage> pages;
                 for (const Image &picture : pictures)
                     pages << PictureDrawing::pageImage(picture.data(), true, QSize(40, 20));
                 return pages;
             };
             if (!PictureDrawing::prepare([&] { ask(); }))
                 return false;
             const QList<QImage> pages = ask();
             return std::count_if(pages.begin(), pages.end(), [](const QImage &page) {
                        return page.size() == QSize(40, 20);
                    }) == 4 &&
                    pages.last().isNull();
         }},
    };
    QObject receiver;
    for (const auto &d : drawers) {
        SCOPED_TRACE(d.name);
        PictureDrawing::clearCache();
        std::atomic<bool> stop{false};
        std::vector<std::thread> busy;
        for (int i = 0; d.busy && i < 2; ++i)
            busy.emplace_back([&stop] {
                while (!stop)
                    std::atomic_signal_fence(std::memory_order_seq_cst);
            });
        // Counts each turn of the caller's event loop, and each time the
        // wait came back to it while pages were rendering.
        int turns = 0, whileRendering = 0;
        std::function<void()> again = [&] {
            ++turns;
            QMetaObject::invokeMethod(&receiver, again, Qt::QueuedConnection);
        };
        QMetaObject::invokeMethod(&receiver, again, Qt::QueuedConnection);
        const PictureDrawing::ReadyWaitScope wait([&](int, int) {
            whileRendering += !PictureDrawing::waitForRenders(0);
            QCoreApplication::processEvents();
            return true;
        });
        const int before = PictureDrawing::pageRendersStarted();
        EXPECT_TRUE(d.draw());
        // Each page once, the damaged one too; and not once more drawn again.
        EXPECT_EQ(PictureDrawing::pageRendersStarted() - before, 5);
        // The wait comes back every few milliseconds while the pages take
        // their renderers long: many more times than there are pages, which a
        // wait that turned once (or once a page) and then held would not.
        EXPECT_GT(whileRendering, 4 * pictures.size());
        const int turnsBefore = turns;
        EXPECT_TRUE(d.draw());
        EXPECT_EQ(PictureDrawing::pageRendersStarted() - before, 5);
        EXPECT_EQ(turns, turnsBefore) << "a drawing of pages ready waited";
        stop = true;
        for (std::thread &t : busy)
            t.join();
        QCoreApplication::removePostedEvents(&receiver);
    }

    // Renderers run at the caller's priority; the user may stop the wait,
    // and nothing is drawn then. The program's end stops it whatever the
    // wait says, and leaves nothing of the renders: no renderer, no folder,
    // no picture remembered as failed nor told of.
    pictures.first() = *Image::initWithData(nestedFormsPDF(6, 0));
    for (const bool ending : {false, true}) {
        SCOPED_TRACE(ending ? "the program's end" : "the user");
        // What the row before left rendering ends, and is told, before this one.
        ASSERT_TRUE(PictureDrawing::waitForRenders(renderWaitMilliseconds));
        QCoreApplication::processEvents();
        PictureDrawing::clearCache();
        alerts.clear();
        const auto restore = qScopeGuard([] { ProgramEnd::requested = false; });
        QList<int> niceness;
        int steps = 0, stepsAfterEnd = 0;
        {
            const PictureDrawing::ReadyWaitScope wait([&](int ready, int total) {
                EXPECT_LT(ready, total);
                EXPECT_EQ(total, 5);
                if (ProgramEnd::isRequested())
                    ++stepsAfterEnd;
                if (niceness.isEmpty())
                    niceness << rendererNiceness();
                if (ending && !niceness.isEmpty() && !ProgramEnd::isRequested())
                    PictureDrawing::stopAllForEnd();
                // Stopped once a renderer was seen (a hang fails the bound).
                return (ending || niceness.isEmpty()) && ++steps < 20000;
            });
            QImage canvas = DrawingContext::makeImage(Size(200, 20), 1.0, Qt::white);
            const QImage blank = canvas;
            EXPECT_FALSE(PictureDrawing::drawWhenReady(canvas, [&](QPainter &painter) {
                DrawingContext context(painter, 1.0);
                drawAll(context);
            }));
            EXPECT_EQ(canvas, blank);
        }
        EXPECT_LT(steps, 20000);
        ASSERT_FALSE(niceness.isEmpty());
        for (const int nice : std::as_const(niceness))
            EXPECT_EQ(nice, getpriority(PRIO_PROCESS, 0));
        if (!ending)
            continue;
        EXPECT_EQ(stepsAfterEnd, 0);
        EXPECT_TRUE(rendererNiceness().isEmpty());
        EXPECT_EQ(QDir(folder("tmp")).entryList({QStringLiteral("thinkweb-page-*")}, QDir::Dirs),
                  QStringList());
        EXPECT_FALSE(PictureDrawing::prepare([] {}));
        QCoreApplication::processEvents();
        EXPECT_TRUE(alerts.alerts().isEmpty());
        // Another launch renders it again.
        ProgramEnd::requested = false;
        EXPECT_FALSE(
            PictureDrawing::pageIfReady(pictures.first().data(), true, QSize(40, 20)).has_value());
        PictureDrawing::stopAllForEnd();
    }
    ASSERT_TRUE(PictureDrawing::waitForRenders(renderWaitMilliseconds));

    // Without such a wait, and under a FromReadyScope whatever wait is
    // outside it, the window's thread waits for nothing: each page not ready
    // stands in as a placeholder and starts rendering, once, for the next
    // drawing; those pages ready are drawn.
    const auto drawnFromReady = [&](bool inScope, bool *standIns) {
        std::optional<PictureDrawing::ReadyWaitScope> outer;
        std::optional<PictureDrawing::FromReadyScope> fromReady;
        if (inScope) {
            outer.emplace([](int, int) {
                ADD_FAILURE() << "waited for a picture";
                return false;
            });
            fromReady.emplace();
        }
        QImage canvas = DrawingContext::makeImage(Size(200, 20), 1.0, Qt::white);
        EXPECT_TRUE(PictureDrawing::drawWhenReady(canvas, [&](QPainter &painter) {
            DrawingContext context(painter, 1.0);
            drawAll(context);
        }));
        if (fromReady)
            *standIns = fromReady->drewStandIns();
        return canvas;
    };
    for (const bool inScope : {false, true}) {
        SCOPED_TRACE(inScope ? "under a FromReadyScope" : "without a wait");
        PictureDrawing::clearCache();
        // Their renderers use the time limit: still rendering once drawn.
        for (int salt = 0; salt < 4; ++salt)
            pictures[salt] = *Image::initWithData(nestedFormsPDF(9, salt + 20 * inScope));
        PictureDrawing::setEPSTimeLimit(3000);
        const int waited = PictureDrawing::picturesWaitedFor();
        const int started = PictureDrawing::pageRendersStarted();
        bool standIns = false;
        QImage canvas = drawnFromReady(inScope, &standIns);
        EXPECT_EQ(PictureDrawing::picturesWaitedFor(), waited);
        if (inScope) {
            EXPECT_TRUE(standIns);
        }
        EXPECT_FALSE(PictureDrawing::waitForRenders(0)) << "the drawing waited for its pages";
        EXPECT_EQ(PictureDrawing::pageRendersStarted() - started, 5);
        EXPECT_NE(canvas.pixel(20, 10), qRgb(255, 255, 255)) << "no placeholder";
        ASSERT_TRUE(PictureDrawing::waitForRenders(renderWaitMilliseconds));
        canvas = drawnFromReady(inScope, &standIns);
        EXPECT_EQ(PictureDrawing::pageRendersStarted() - started, 5);
        EXPECT_EQ(PictureDrawing::picturesWaitedFor(), waited);
    }
    // Pages that render in time are drawn, once ready, as themselves.
    PictureDrawing::clearCache();
    PictureDrawing::setEPSTimeLimit(60000);
    for (int salt = 0; salt < 4; ++salt)
        pictures[salt] = *Image::initWithData(nestedFormsPDF(4, salt));
    bool standIns = true;
    drawnFromReady(true, &standIns);
    EXPECT_TRUE(standIns);
    ASSERT_TRUE(PictureDrawing::waitForRenders(renderWaitMilliseconds));
    const QImage ready = drawnFromReady(true, &standIns);
    EXPECT_FALSE(standIns);
    EXPECT_TRUE(isNear(ready.pixel(125, 10), red));
    EXPECT_TRUE(isNear(ready.pixel(155, 10), blue));
}

// A shadow's layer asks for its pictures at sizes of its own (coarser on a
// printer, as fine as the blur needs): the pass that notes a drawing's
// pictures notes them too, for pictures anywhere on the page, so the drawing
// after decodes nothing on the window's thread.
TEST_F(PictureFolders, AShadowsPicturesAreNotedWithTheDrawingsOwn)
{
    QImage noise(1200, 1000, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, (x ^ y) & 255));
    const Image bitmap = *Image::initWithData(ImageTestData::encoded("png", noise));
    const Shadow shadow(Size(8, -8), 10, std::nullopt);
    // Far from the drawing's origin, as a branch's picture on a page is.
    const Rect at(420, 300, 120, 100);
    const auto draw = [&](QPainter &painter) {
        DrawingContext context(painter, false);
        context.drawWithShadow(shadow, at.toQt(), [&](DrawingContext &c) {
            PictureDrawing::drawImage(c, bitmap, at);
        });
    };
    QTemporaryDir printed;
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    DrawingContext::preparePdfWriter(writer, Size(600, 450));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printed.filePath(QStringLiteral("printed.pdf")));
    QImage image = DrawingContext::makeImage(Size(600, 450), 2.0, Qt::white);
    const struct
    {
        const char *name;
        QPaintDevice &device;
    } devices[] = {{"image", image}, {"PDF", writer}, {"printer", printer}};
    for (const auto &d : devices) {
        SCOPED_TRACE(d.name);
        PictureDrawing::clearCache();
        const PictureDrawing::ReadyWaitScope wait([](int, int) { return true; });
        ASSERT_TRUE(PictureDrawing::prepareToDraw(d.device, draw));
        const qint64 decoded = BitmapImageRep::decodedBytesSoFar();
        const int waited = PictureDrawing::picturesWaitedFor();
        {
            const PictureDrawing::PreparedScope prepared;
            QPainter painter(&d.device);
            draw(painter);
        }
        EXPECT_EQ(BitmapImageRep::decodedBytesSoFar(), decoded) << "a size was not noted";
        EXPECT_EQ(PictureDrawing::picturesWaitedFor(), waited);
    }
    // The shadow is drawn where it falls: right of and below the picture.
    EXPECT_LT(qGray(image.pixel(2 * (420 + 120 + 1), 2 * (300 + 50))), 200);
}

// Folders of renders a killed program left go at the next launch; those a
// running render holds, those just made, another's and links stay.
TEST_F(PictureFolders, ALaunchRemovesOnlyTheRenderFoldersNobodyHolds)
{
    const QDir tmp(folder("tmp"));
    const QDir outside(folders.path());
    ASSERT_TRUE(outside.mkpath(QStringLiteral("outside")));
    const struct
    {
        const char *name;
        bool old, held, link, stays;
    } entries[] = {
        {"thinkweb-page-left1", true, false, false, false},
        {"thinkweb-page-held1", true, true, false, true},
        {"thinkweb-page-made1", false, false, false, true},
        {"thinkweb-page-link1", true, false, true, true},
        {"thinkweb-kept-other", true, false, false, true},
    };
    std::vector<int> holds;
    const auto release = qScopeGuard([&holds] {
        for (const int fd : holds)
            close(fd);
    });
    for (const auto &e : entries) {
        const QString path = tmp.filePath(QString::fromLatin1(e.name));
        if (e.link) {
            ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("outside")), path));
        } else {
            ASSERT_TRUE(tmp.mkpath(QString::fromLatin1(e.name) + QStringLiteral("/inner")));
            QFile picture(path + QStringLiteral("/inner/picture.pdf"));
            ASSERT_TRUE(picture.open(QIODevice::WriteOnly) && picture.write("%PDF") == 4);
        }
        if (e.held) {
            const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
            holds.push_back(fd);
        }
        if (e.old) {
            const timespec times[2] = {{time(nullptr) - 600, 0}, {time(nullptr) - 600, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times,
                                AT_SYMLINK_NOFOLLOW),
                      0);
        }
    }
    PictureDrawing::sweepStaleRenderFolders();
    for (const auto &e : entries)
        EXPECT_EQ(QFileInfo::exists(tmp.filePath(QString::fromLatin1(e.name))) ||
                      QFileInfo(tmp.filePath(QString::fromLatin1(e.name))).isSymLink(),
                  e.stays)
            << e.name;
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("outside"))));
}

TEST_F(PictureFolders, PrintingWaitsForTheRenderTheScreenStarted)
{
    // The order is what counts, not the clock: a busy machine may take long.
    PictureDrawing::setEPSTimeLimit(60000);
    QImage screen = whiteCanvas();
    EXPECT_TRUE(draw(screen, epsPicture(), Rect(0, 0, 50, 50), true));
    QImage printed = whiteCanvas();
    EXPECT_TRUE(draw(printed, epsPicture(), Rect(0, 0, 50, 50), false));
    EXPECT_TRUE(isNear(printed.pixel(2, 2), qRgb(30, 60, 220)));
}

} // namespace
