#include "platform/WholeFile.h"

#include "FifoWatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

mode_t modeOf(const QString &path)
{
    struct stat info
    {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

} // namespace

TEST(WholeFile, LinksAndPermissionsAreTreatedAsTheKindOfFileAsks)
{
    QTemporaryDir dir;
    const QString elsewhere = dir.filePath("elsewhere"), link = dir.filePath("link");
    const struct
    {
        const char *what;
        WholeFile::Kind kind;
        bool throughLink;   // the link's target gets the bytes
        mode_t permissions; // of the file written
    } cases[] = {
        {"the user's file", WholeFile::Kind::Shared, true, 0640},
        {"the program's own", WholeFile::Kind::Private, false, 0600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(link);
        QFile old(elsewhere);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0640), 0);
        ASSERT_TRUE(QFile::link(elsewhere, link));

        EXPECT_TRUE(WholeFile::write(link, "new", c.kind));
        EXPECT_EQ(contents(elsewhere), c.throughLink ? "new" : "old");
        EXPECT_EQ(S_ISLNK(modeOf(link)), c.throughLink);
        EXPECT_EQ(modeOf(c.throughLink ? elsewhere : link) & 0777, c.permissions);
    }
    // Only a regular file is written over through a link: whatever else
    // stands at its end (only pipes this test made: a link to a device would
    // be the machine's) stays what it was, never opened. A failure leaves
    // nothing beside, and is told in plain words.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const QString pipe = dir.filePath("pipe"), toPipe = dir.filePath("to-pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(pipe, toPipe));
    const struct
    {
        QString path, what; // what is refused, and stays
        int error;
    } refused[] = {
        {dir.filePath("folder"), dir.filePath("folder"), EISDIR},
        {toPipe, pipe, WholeFile::notOrdinaryFile},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.path.toStdString());
        const mode_t before = modeOf(c.what);
        FifoWatch watch(pipe);
        EXPECT_EQ(WholeFile::write(c.path, "x").error, c.error);
        EXPECT_EQ(WholeFile::lastResult().error, c.error);
        WholeFile::Writer streamed(c.path);
        EXPECT_FALSE(streamed.open(QIODevice::WriteOnly));
        EXPECT_TRUE(streamed.result().notOrdinary());
        EXPECT_EQ(modeOf(c.what), before);
        EXPECT_EQ(watch.readersSeen(), 0);
    }
    EXPECT_TRUE(S_ISLNK(modeOf(toPipe)));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                         QDir::NoDotAndDotDot),
              QStringList({"elsewhere", "folder", "link", "pipe", "to-pipe"}));
    EXPECT_EQ(WholeFile::Result{WholeFile::notOrdinaryFile}.explanation(),
              "It is not an ordinary file (a pipe or a device is never written over).");
    EXPECT_EQ(WholeFile::Result{ENOSPC}.explanation(), "There is not enough room on the disk.");
}

// A name the disk takes is written again and again, whatever its length: the
// new file beside it has a short name of its own. One longer is refused
// before anything is made, and told as a name too long.
TEST(WholeFile, NamesUpToTheLongestTheDiskTakesAreWrittenAgain)
{
    QTemporaryDir dir;
    const QString japanese = QString(83, QChar(0x65E5));
    const struct
    {
        const char *what;
        QString name;
        qsizetype bytes;
        bool fits;
    } cases[] = {
        {"Japanese", japanese, 249, true},
        {"a", QString(250, u'a'), 250, true},
        {"b", QString(255, u'b'), 255, true},
        {"c", QString(256, u'c'), 256, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(QFile::encodeName(c.name).size(), c.bytes);
        const QString path = dir.filePath(c.name);
        EXPECT_EQ(WholeFile::nameFits(path), c.fits);
        for (const QByteArray bytes : {"first", "second"}) {
            const WholeFile::Result written = WholeFile::write(path, bytes);
            EXPECT_EQ(written.error, c.fits ? 0 : ENAMETOOLONG);
            // Streamed, as a document is written.
            WholeFile::Writer streamed(path);
            EXPECT_EQ(streamed.open(QIODevice::WriteOnly), c.fits);
            EXPECT_EQ(streamed.result().error, written.error);
            if (!c.fits)
                continue;
            EXPECT_EQ(streamed.write(bytes + " streamed"), bytes.size() + 9);
            EXPECT_TRUE(streamed.commit());
            EXPECT_EQ(contents(path), bytes + " streamed");
        }
        QFile::remove(path);
        EXPECT_EQ(
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
    }
    EXPECT_EQ(WholeFile::Result{ENAMETOOLONG}.explanation(),
              "The name is too long: the disk takes names of at most 255 bytes (an accented "
              "letter takes 2, a Chinese or Japanese character 3).");
}
