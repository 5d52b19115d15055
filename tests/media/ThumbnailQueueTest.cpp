/*
 * Checks that a thumbnail queue returns a picture it already holds, or else queues a load and
 * returns nothing; that the workers it starts, one per processor at most, take the newest request
 * first; that unreadable files give the load-error picture; and that real threads load every
 * request without going over the processor count. The tests inject a loader that records the paths
 * it reads. HeldWorkers keeps the started workers so that a test runs them on its own thread when
 * it chooses, which makes the load order and the thread counts exact. The last test checks
 * TWMediaImages::thumbnailForFile for each picture type and the peak memory it uses on a large
 * photo.
 */
#include "ProcessMemory.h"
#include "media/TWMediaImages.h"
#include "media/TWMediaNode.h"
#include "media/TWThumbnailQueue.h"
#include "support/TWImageEncryption.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

QVariantMap record(int i, const QString &thumb = {})
{
    // A thumb path, when given, is stored under ThumbPath; the loader tests below show it is tried
    // before the picture itself.
    QVariantMap r = TWMediaRecord::recordForPicture(QStringLiteral("/p/%1.png").arg(i), {});
    if (!thumb.isEmpty())
        r.insert(TWMediaRecord::ThumbPath, thumb);
    return r;
}

QString path(int i)
{
    // The same path record(i) uses, for comparing with what a loader saw.
    return QStringLiteral("/p/%1.png").arg(i);
}

QImage picture()
{
    // The error picture below is this image scaled to 3x3, so a loaded picture and the error
    // picture never compare equal.
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    return image;
}

// Keeps the workers a queue starts, to run them when the test says.
struct HeldWorkers
{
    QList<std::function<void()>> workers;
    // The lambda captures this, so the HeldWorkers must outlive any use of the starter. Each call
    // stores the worker instead of running it.
    TWThumbnailQueue::WorkerStarter starter()
    {
        return [this](std::function<void()> w) { workers.append(std::move(w)); };
    }
};

} // namespace

// Worker counts are min(processors, requests): 2 for 2 and 10, and 3 for 4 and 3. A path asked for
// again moves to the newest end. In the third case, 0..4 are queued and then 0 and 2 are asked for
// again, which gives the load order 2, 0, 4, 3, 1.
TEST(ThumbnailQueue, WorkersPerProcessorServeTheNewestRequestFirst)
{
    const struct
    {
        int processors;
        int requests;
        QList<int> askedAgain;
        int workers;
        QList<int> loadOrder;
    } cases[] = {
        {2, 10, {}, 2, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {2, 10, {3}, 2, {3, 9, 8, 7, 6, 5, 4, 2, 1, 0}},
        {1, 5, {0, 2}, 1, {2, 0, 4, 3, 1}},
        {4, 3, {2}, 3, {2, 1, 0}},
    };
    for (const auto &c : cases) {
        HeldWorkers held;
        QStringList loaded;
        TWThumbnailQueue queue;
        queue.setProcessorCount(c.processors);
        queue.setWorkerStarter(held.starter());
        queue.setLoader([&](const QString &p) {
            loaded.append(p);
            return picture();
        });
        // Nothing is cached yet, so each first call queues a load and returns no picture.
        for (int i = 0; i < c.requests; ++i)
            EXPECT_FALSE(queue.photo(record(i)));
        // Asking again does not add an entry, since queuedPaths stays at the number of requests.
        for (const int i : c.askedAgain)
            EXPECT_FALSE(queue.photo(record(i)));
        // threadCount counts the workers started but not yet finished, which here is all of them.
        EXPECT_EQ(held.workers.size(), c.workers) << c.processors << " processors";
        EXPECT_EQ(queue.threadCount(), c.workers);
        EXPECT_EQ(queue.queuedPaths().size(), c.requests);

        // The first worker takes everything; the others find the queue empty.
        for (const auto &worker : held.workers)
            worker();
        QStringList expected;
        for (const int i : c.loadOrder)
            expected.append(path(i));
        EXPECT_EQ(loaded, expected) << c.processors << " processors";
        // Every worker has returned, so the count is back to zero and nothing is left queued.
        EXPECT_EQ(queue.threadCount(), 0);
        EXPECT_TRUE(queue.queuedPaths().isEmpty());
        // Each path is now served from the cache without starting a worker, so workersStarted
        // still equals the first count.
        for (int i = 0; i < c.requests; ++i)
            EXPECT_TRUE(queue.photo(record(i)).has_value());
        EXPECT_EQ(queue.workersStarted(), c.workers);
    }
}

TEST(ThumbnailQueue, UnreadableFilesShowTheLoadErrorPicture)
{
    // A thumb that can be read is the only file tried. If it cannot be read, the picture is tried
    // next and a warning is logged only when both fail, naming the thumb; without a thumb the
    // warning names the picture.
    const QImage error = picture().scaled(3, 3);
    const struct
    {
        QString thumb;
        QStringList readable;
        QStringList tried;
        QString shown; // "error", or the file that gave the picture
        QString logged;
    } cases[] = {
        {{}, {path(1)}, {path(1)}, path(1), {}},
        {"/t/1.png", {"/t/1.png", path(1)}, {"/t/1.png"}, "/t/1.png", {}},
        {"/t/1.png", {path(1)}, {"/t/1.png", path(1)}, path(1), {}},
        {{}, {}, {path(1)}, "error", "Unable to load image at /p/1.png"},
        {"/t/1.png", {}, {"/t/1.png", path(1)}, "error", "Unable to load thumb image at /t/1.png"},
    };
    for (const auto &c : cases) {
        HeldWorkers held;
        QStringList tried;
        TWThumbnailQueue queue;
        queue.setWorkerStarter(held.starter());
        queue.setLoadErrorImage(error);
        queue.setLoader([&](const QString &p) {
            tried.append(p);
            QImage image = picture();
            // The text tag records which path gave each picture, so the picture shown can be
            // traced to its file.
            image.setText(QStringLiteral("from"), p);
            return c.readable.contains(p) ? image : QImage();
        });
        // qInstallMessageHandler takes a plain function pointer, so the handler lambda cannot
        // capture; a static local is the list it can reach. The list is cleared for each case.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &m) { warnings.append(m); });
        queue.photo(record(1, c.thumb));
        ASSERT_EQ(held.workers.size(), 1);
        held.workers.first()();
        // The previous handler is restored before the checks, so their own output is not captured.
        qInstallMessageHandler(previous);

        EXPECT_EQ(tried, c.tried) << c.shown.toStdString();
        // The second call gets the result the worker stored, whether a picture or the error image.
        const std::optional<QImage> shown = queue.photo(record(1, c.thumb));
        ASSERT_TRUE(shown);
        if (c.shown == QLatin1String("error"))
            EXPECT_EQ(*shown, error);
        else
            EXPECT_EQ(shown->text(QStringLiteral("from")), c.shown);
        EXPECT_EQ(warnings, c.logged.isEmpty() ? QStringList() : QStringList{c.logged});
    }
}

TEST(ThumbnailQueue, HeldPicturesAndPicturesBeingReadStartNoWork)
{
    HeldWorkers held;
    TWThumbnailQueue queue;
    queue.setProcessorCount(1);
    queue.setWorkerStarter(held.starter());

    // A record that carries CachedThumb is answered at once and starts no worker.
    QVariantMap withThumb = record(0);
    withThumb.insert(TWMediaRecord::CachedThumb, picture());
    ASSERT_TRUE(queue.photo(withThumb));
    EXPECT_TRUE(held.workers.isEmpty());

    // Asked for again while a worker reads it: not queued a second time.
    int loads = 0;
    QStringList queuedDuringLoad;
    // While the loader runs, the path is in processingPaths, and asking for it again neither
    // returns a picture nor queues it a second time.
    queue.setLoader([&](const QString &p) {
        ++loads;
        EXPECT_FALSE(queue.photo(record(1)));
        queuedDuringLoad = queue.queuedPaths();
        EXPECT_TRUE(queue.processingPaths().contains(p));
        return picture();
    });
    queue.photo(record(1));
    ASSERT_EQ(held.workers.size(), 1);
    held.workers.first()();
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(queuedDuringLoad.isEmpty());
    EXPECT_TRUE(queue.isCached(path(1)));

    // After clearCache the same request misses again and starts a second worker.
    queue.clearCache();
    EXPECT_FALSE(queue.isCached(path(1)));
    EXPECT_FALSE(queue.photo(record(1)));
    EXPECT_EQ(held.workers.size(), 2);
}

TEST(ThumbnailQueue, ThreadsLoadEverythingAndEnd)
{
    // No starter is set, so the queue runs its workers on its own threads.
    constexpr int processors = 3, requests = 24;
    std::atomic<int> running{0}, most{0};
    TWThumbnailQueue queue;
    queue.setProcessorCount(processors);
    queue.setLoader([&](const QString &) {
        // running counts the loads in progress, and most keeps the highest count seen across all
        // threads.
        const int now = ++running;
        int seen = most;
        // compare_exchange_weak reloads seen when it fails, so the loop ends once most is at least
        // now, whether this thread raised it or another did.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // The sleep makes loads overlap, so going over the processor count would show up in most.
        QThread::usleep(500);
        --running;
        return picture();
    });
    QSignalSpy loaded(&queue, &TWThumbnailQueue::thumbnailLoaded);
    for (int i = 0; i < requests; ++i)
        queue.photo(record(i));
    QElapsedTimer clock;
    clock.start();
    // Events are processed while waiting, so a signal delivered through the event loop can arrive.
    // The wait gives up after 10 seconds.
    while (loaded.size() < requests && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(loaded.size(), requests);
    EXPECT_LE(most.load(), processors);
    // A worker may take more than one request, so at most one worker per request is started.
    EXPECT_LE(queue.workersStarted(), requests);
    // Workers end only after the queue runs dry, so the count may still be above zero just after
    // the last signal.
    while (queue.threadCount() > 0 && clock.elapsed() < 10000)
        QThread::msleep(1);
    EXPECT_EQ(queue.threadCount(), 0);
    for (int i = 0; i < requests; ++i)
        EXPECT_TRUE(queue.isCached(path(i)));
}

TEST(MediaThumbnails, EachPictureTypeGivesAThumbnailWithinItsSize)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A 400x100 picture fitted within 64 keeps its 4:1 shape, giving 64x16.
    QImage wide(400, 100, QImage::Format_ARGB32);
    wide.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    wide.save(&buffer, "PNG");
    // The EPS bounding box is 40x20, which gives 64x32, and its fill colour is blue.
    const QByteArray eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 20\n"
                           "0 0 1 setrgbcolor 0 0 40 20 rectfill showpage\n%%EOF\n";
    const struct
    {
        const char *name;
        QByteArray bytes;
        QSize size; // empty: no thumbnail
    } cases[] = {
        {"wide.png", png, QSize(64, 16)},
        {"wide.twpng", TWImageEncryption::encryptedData(png), QSize(64, 16)},
        {"plain.twpng", png, QSize()},
        {"box.tweps", TWImageEncryption::encryptedData(QByteArray(30, '\x01') + eps),
         QSize(64, 32)},
        {"notes.txt", "hello", QSize()},
    };
    for (const auto &c : cases) {
        QFile file(dir.filePath(QString::fromLatin1(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        const QImage thumb = TWMediaImages::thumbnailForFile(file.fileName(), 64);
        EXPECT_EQ(thumb.isNull() ? QSize() : thumb.size(), c.size) << c.name;
        if (!thumb.isNull()) {
            // The centre pixel shows the picture's own colour: blue for EPS, green for the others.
            const QColor centre = thumb.pixelColor(thumb.width() / 2, thumb.height() / 2);
            EXPECT_EQ(centre,
                      QString(c.name).endsWith("eps") ? QColor(Qt::blue) : QColor(Qt::green))
                << c.name;
        }
    }

    // A large photo is read at the thumbnail's size, never decoded whole (64 MB).
    QFile photo(dir.filePath("large.jpg"));
    {
        QImage large(4000, 4000, QImage::Format_RGB32);
        large.fill(Qt::green);
        ASSERT_TRUE(photo.open(QIODevice::WriteOnly));
        ASSERT_TRUE(large.save(&photo, "JPEG", 50));
        photo.close();
    }
    // The peak is reset first, so the rise measures only this call. The bound is 16 MiB (16 <<
    // 20), a quarter of the 64 MB a full 4000x4000 decode at 4 bytes a pixel would need.
    ASSERT_TRUE(Memory::resetPeak());
    const qint64 before = Memory::now().peak;
    // A square photo fitted within 64 gives exactly 64x64.
    EXPECT_EQ(TWMediaImages::thumbnailForFile(photo.fileName(), 64).size(), QSize(64, 64));
    EXPECT_LT(Memory::now().peak - before, 16 << 20);
}
