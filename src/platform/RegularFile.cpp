/*
 * Decides from stat whether a path the user names is a regular file, and opens only such files for
 * reading, with refusals worded to end a sentence. kindOf() gives the kind and the reason, and
 * refusal() keeps only the reason. openDescriptor() checks first, then opens without blocking and
 * checks again with fstat on the descriptor itself before clearing O_NONBLOCK. open() hands that
 * descriptor to a QFile, but opens the program's resources by name.
 */
#include "platform/RegularFile.h"

#include "platform/TWLocalizedString.h"
#include "platform/WholeFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

namespace {

// Turns an errno value into the text of a refusal: the system's message, or a limit in bytes for a
// name that is too long.
QString said(int error)
{
    // Told as a name too long to save is told: in bytes, as the disk counts.
    if (error == ENAMETOOLONG)
        return TWLocalizedString(StringTable::DadoZiz, QStringLiteral("its name is too long: %1"))
            .arg(WholeFile::nameLimit());
    return QString::fromLocal8Bit(std::strerror(error));
}

// What a file of `mode` is, as a refusal says it; empty for a regular file.
QString kindRefused(mode_t mode)
{
    const auto text = [](const char *words) {
        return TWLocalizedString(StringTable::DadoZiz, QString::fromUtf8(words));
    };
    // A regular file gives an empty reason, which is how callers tell acceptance from refusal.
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return text("it is a folder, not a file");
    if (S_ISFIFO(mode))
        return text("it is a pipe, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return text("it is a device, not a file");
    if (S_ISSOCK(mode))
        return text("it is a socket, not a file");
    return text("it is not a file");
}

// Returns -1, so a failing openDescriptor() can return its result directly.
int refused(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return -1;
}

// The program's own resources (":/..."), which live in its memory: never a
// pipe or a device, and opened as Qt opens them.
bool isResource(const QString &path)
{
    return path.startsWith(QLatin1Char(':'));
}

} // namespace

Kind kindOf(const QString &path, QString *why)
{
    const auto answer = [why](Kind kind, const QString &reason) {
        if (why)
            *why = reason;
        return kind;
    };
    // A resource path is not on disk, so QFileInfo is asked instead of stat; a missing one is
    // worded as ENOENT.
    if (isResource(path)) {
        const QFileInfo resource(path);
        return resource.isFile()  ? answer(Kind::Regular, {})
               : resource.isDir() ? answer(Kind::Folder, kindRefused(S_IFDIR))
                                  : answer(Kind::Missing, said(ENOENT));
    }
    struct stat info
    {};
    // stat follows links, so a link to a folder is Folder and one to a pipe is Special.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return answer(Kind::Missing, said(errno));
    const Kind kind = S_ISREG(info.st_mode)   ? Kind::Regular
                      : S_ISDIR(info.st_mode) ? Kind::Folder
                                              : Kind::Special;
    return answer(kind, kindRefused(info.st_mode));
}

QString refusal(const QString &path)
{
    QString why;
    kindOf(path, &why);
    return why;
}

int openDescriptor(const QString &path, QString *error)
{
    if (const QString why = refusal(path); !why.isEmpty())
        return refused(error, why);
    // Not waiting on a pipe that took the file's place since.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return refused(error, said(errno));
    // The second look is at the opened descriptor, so what is read is what was checked, even if
    // the path changed after refusal().
    struct stat info
    {};
    QString why = ::fstat(fd, &info) == 0 ? kindRefused(info.st_mode) : said(errno);
    // Non-blocking mode is cleared only for a regular file, so its reads behave normally; a
    // failure here also closes the descriptor.
    if (why.isEmpty() && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        why = said(errno);
    if (!why.isEmpty()) {
        ::close(fd);
        return refused(error, why);
    }
    return fd;
}

bool open(QFile &file, const QString &path, QString *error, QIODevice::OpenMode extra)
{
    if (isResource(path)) {
        QString why = refusal(path);
        file.setFileName(path);
        if (why.isEmpty() && !file.open(QIODevice::ReadOnly | extra))
            why = file.errorString();
        // `error` receives `why` either way, so on success it is left empty.
        refused(error, why);
        return why.isEmpty();
    }
    const int fd = openDescriptor(path, error);
    if (fd < 0)
        return false;
    // With AutoCloseHandle, the QFile closes the descriptor when it is closed; on failure it is
    // closed here instead.
    if (!file.open(fd, QIODevice::ReadOnly | extra, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        refused(error, file.errorString());
        return false;
    }
    return true;
}

} // namespace RegularFile
