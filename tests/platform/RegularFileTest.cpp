#include "platform/RegularFile.h"

#include "FifoWatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket bound at `path`, as a program serving others leaves one.
int boundSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Only a regular file is opened; anything else is refused from what the
// system says of it, in words a sentence can end with, and a pipe is never
// opened at all: a reader is counted and let go at once, so a hang fails.
TEST(RegularFile, OnlyARegularFileIsOpenedAndAnythingElseIsRefusedInWords)
{
    QTemporaryDir dir;
    const auto at = [&dir](const char *name) { return dir.filePath(QLatin1String(name)); };
    QFile made(at("notes.txt"));
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.write("notes");
    made.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(at("pipe"), at("link to pipe")));
    ASSERT_TRUE(QFile::link("/dev/null", at("device")));
    const int socket = boundSocket(at("socket"));
    ASSERT_GE(socket, 0);
    const FifoWatch readers(at("pipe"));

    using Kind = RegularFile::Kind;
    const struct
    {
        QString name;
        const char *refusal; // empty: opened
        Kind kind;
    } cases[] = {
        {"notes.txt", "", Kind::Regular},
        {"missing", "No such file or directory", Kind::Missing},
        {"folder", "it is a folder, not a file", Kind::Folder},
        {"pipe", "it is a pipe, not a file", Kind::Special},
        {"link to pipe", "it is a pipe, not a file", Kind::Special},
        {"device", "it is a device, not a file", Kind::Special},
        {"socket", "it is a socket, not a file", Kind::Special},
        // Told in bytes, as a save tells it, not in the system's words.
        {QString(252, u'n') + ".tweb",
         "its name is too long: the disk takes names of at most 255 bytes (an accented letter "
         "takes 2, a Chinese or Japanese character 3)",
         Kind::Missing},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.left(20).toStdString());
        const QString path = dir.filePath(c.name);
        EXPECT_EQ(RegularFile::refusal(path), QString::fromUtf8(c.refusal));
        QString kindSays = QStringLiteral("unset");
        EXPECT_EQ(RegularFile::kindOf(path, &kindSays), c.kind);
        EXPECT_EQ(kindSays, QString::fromUtf8(c.refusal));
        QFile file;
        QString why;
        const bool opened = RegularFile::open(file, path, &why);
        EXPECT_EQ(opened, !*c.refusal);
        EXPECT_EQ(why, QString::fromUtf8(c.refusal));
        if (opened)
            EXPECT_EQ(file.readAll(), "notes");
    }
    EXPECT_EQ(readers.readersSeen(), 0);
    ::close(socket);
}
