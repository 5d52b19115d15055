#include "platform/WholeFile.h"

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
    // A failure leaves nothing beside, and is told in plain words.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    EXPECT_EQ(WholeFile::write(dir.filePath("folder"), "x").error, EISDIR);
    EXPECT_EQ(WholeFile::lastResult().error, EISDIR);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"elsewhere", "folder", "link"}));
    EXPECT_EQ(WholeFile::Result{ENOSPC}.explanation(), "There is not enough room on the disk.");
}
