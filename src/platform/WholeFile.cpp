#include "platform/WholeFile.h"

#include "platform/TWLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WholeFile {

namespace {

thread_local Result g_lastResult;

// The file a link at `path` leads to, however many links deep; `path`
// itself when it is none. A dangling link gives where it points.
QString linkTarget(const QString &path)
{
    QString target = path;
    for (int depth = 0; depth < 40; ++depth) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            return target;
        target = info.symLinkTarget();
    }
    return target;
}

// A new file beside `target`, opened for writing; -1 with errno set.
int openBeside(const QString &target, mode_t mode, QByteArray *name)
{
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                  QStringLiteral("-%1").arg(QRandomGenerator::global()->generate(),
                                                            8, 16, QLatin1Char('0')));
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

Result done(int error)
{
    g_lastResult = Result{error};
    return g_lastResult;
}

} // namespace

bool Result::noRoom() const
{
    return error == ENOSPC || error == EDQUOT;
}

bool Result::notPermitted() const
{
    return error == EACCES || error == EPERM || error == EROFS;
}

QString Result::systemReason() const
{
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}

QString Result::explanation() const
{
    if (!error)
        return {};
    if (noRoom())
        return TWLocalizedString(StringTable::DadoZiz,
                                 QStringLiteral("There is not enough room on the disk."));
    return TWLocalizedString(StringTable::DadoZiz, QStringLiteral("The system said: %1."))
        .arg(systemReason());
}

Result write(const QString &path, const QByteArray &bytes, Kind kind)
{
    const QString target = kind == Kind::Shared ? linkTarget(path) : path;
    mode_t mode = kind == Kind::Shared ? 0666 : 0600;
    struct stat old
    {};
    const bool replacing =
        kind == Kind::Shared && ::stat(QFile::encodeName(target).constData(), &old) == 0;
    QByteArray making;
    const int fd = openBeside(target, mode, &making);
    if (fd < 0)
        return done(errno);
    int error = 0;
    // The old file's permissions, which the new one was made without.
    if (replacing && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
        error = errno;
    for (qsizetype done = 0; done < bytes.size() && !error;) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n == 0)
            error = EIO;
        else if (errno != EINTR)
            error = errno;
    }
    if (!error && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && !error)
        error = errno;
    if (!error && ::rename(making.constData(), QFile::encodeName(target).constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(making.constData());
        return done(error);
    }
    return done(0);
}

Result lastResult()
{
    return g_lastResult;
}

} // namespace WholeFile
