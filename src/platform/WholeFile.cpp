#include "platform/WholeFile.h"

#include "platform/TWLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace WholeFile {

namespace {

thread_local Result g_lastResult;

// What a writer holds before it writes: about what a file's buffer holds.
constexpr qsizetype heldSize = 64 * 1024;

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

// 0 when `target` (what `path` names, through its links) may be written
// over as the user's file: a regular file, nothing yet, or a pipe standing at
// the path itself, which the new file takes the place of unopened. A device,
// or anything but a regular file reached through a link, would be replaced
// where it lies (as root, a device for the whole machine).
int refusal(const QString &path, const QString &target)
{
    struct stat info
    {};
    if (::stat(QFile::encodeName(target).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return 0;
    if (S_ISDIR(info.st_mode))
        return EISDIR;
    const bool device = S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode);
    return device || target != path ? notOrdinaryFile : 0;
}

// A new file beside `target`, opened for writing; -1 with errno set.
int openBeside(const QString &target, mode_t mode, QByteArray *name)
{
    const QString pattern = templateBeside(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name =
            QFile::encodeName(pattern.chopped(6) +
                              QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1 << 24),
                                                       6, 16, QLatin1Char('0')));
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

bool Result::notOrdinary() const
{
    return error == notOrdinaryFile || error == EISDIR;
}

bool Result::noRoom() const
{
    return error == ENOSPC || error == EDQUOT;
}

bool Result::notPermitted() const
{
    return error == EACCES || error == EPERM || error == EROFS;
}

bool Result::nameTooLong() const
{
    return error == ENAMETOOLONG;
}

QString Result::systemReason() const
{
    if (error == notOrdinaryFile)
        return TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Not an ordinary file"));
    return error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
}

QString Result::explanation() const
{
    if (!error)
        return {};
    if (noRoom())
        return TWLocalizedString(StringTable::DadoZiz,
                                 QStringLiteral("There is not enough room on the disk."));
    if (nameTooLong())
        return TWLocalizedString(StringTable::DadoZiz, QStringLiteral("The name is too long: %1."))
            .arg(nameLimit());
    if (error == notOrdinaryFile)
        return TWLocalizedString(StringTable::DadoZiz,
                                 QStringLiteral("It is not an ordinary file (a pipe or a device "
                                                "is never written over)."));
    return TWLocalizedString(StringTable::DadoZiz, QStringLiteral("The system said: %1."))
        .arg(systemReason());
}

bool nameFits(const QString &path)
{
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const long most = ::pathconf(folder.constData(), _PC_NAME_MAX);
    const qsizetype name = QFile::encodeName(info.fileName()).size();
    return name <= (most > 0 ? most : NAME_MAX) && folder.size() + 1 + name < PATH_MAX;
}

QString nameLimit()
{
    return TWLocalizedString(StringTable::DadoZiz,
                             QStringLiteral("the disk takes names of at most 255 bytes (an accented "
                                            "letter takes 2, a Chinese or Japanese character 3)"));
}

QString templateBeside(const QString &path)
{
    return QFileInfo(path).absolutePath() + QStringLiteral("/.thinkweb-XXXXXX");
}

Writer::Writer(const QString &path, Kind kind) : m_path(path), m_kind(kind) {}

Writer::~Writer()
{
    cancelWriting();
}

bool Writer::open(OpenMode mode)
{
    if (isOpen() || (mode & ReadWrite) != WriteOnly) {
        qWarning("WholeFile::Writer opens once, to write only");
        return false;
    }
    m_error = 0;
    m_target = m_kind == Kind::Shared ? linkTarget(m_path) : m_path;
    // Refused before anything is made: the rename would fail at the end.
    if (!nameFits(m_target))
        return fail(ENAMETOOLONG);
    if (m_kind == Kind::Shared)
        if (const int refused = refusal(m_path, m_target))
            return fail(refused);
    struct stat old
    {};
    const bool replacing = m_kind == Kind::Shared &&
                           ::stat(QFile::encodeName(m_target).constData(), &old) == 0 &&
                           S_ISREG(old.st_mode);
    m_fd = openBeside(m_target, m_kind == Kind::Shared ? 0666 : 0600, &m_making);
    if (m_fd < 0) {
        m_making.clear();
        return fail(errno);
    }
    // The old file's permissions, which the new one was made without.
    if (replacing && ::fchmod(m_fd, old.st_mode & 07777) != 0) {
        const int error = errno;
        cancelWriting();
        return fail(error);
    }
    return QIODevice::open(mode | Unbuffered);
}

bool Writer::fail(int error)
{
    if (!m_error)
        m_error = error ? error : EIO;
    setErrorString(result().systemReason());
    return false;
}

bool Writer::writeOut(const char *data, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t n = ::write(m_fd, data + done, size_t(size - done));
        if (n > 0)
            done += n;
        else if (n == 0)
            return fail(EIO);
        else if (errno != EINTR)
            return fail(errno);
    }
    return true;
}

bool Writer::flushHeld()
{
    const bool written = writeOut(m_held.constData(), m_held.size());
    m_held.clear();
    return written;
}

qint64 Writer::writeData(const char *data, qint64 size)
{
    if (m_error || m_fd < 0)
        return -1;
    if (m_held.size() + size > heldSize && !flushHeld())
        return -1;
    if (size >= heldSize)
        return writeOut(data, size) ? size : -1;
    m_held.append(data, qsizetype(size));
    return size;
}

bool Writer::commit()
{
    if (m_fd < 0)
        return false;
    if (!m_error && flushHeld() && ::fsync(m_fd) != 0)
        fail(errno);
    if (::close(m_fd) != 0)
        fail(errno);
    m_fd = -1;
    // Looked at again: a pipe may have taken the file's place meanwhile.
    if (!m_error && m_kind == Kind::Shared)
        if (const int refused = refusal(m_path, m_target))
            fail(refused);
    if (!m_error && ::rename(m_making.constData(), QFile::encodeName(m_target).constData()) != 0)
        fail(errno);
    if (m_error) {
        cancelWriting();
        return false;
    }
    m_making.clear();
    QIODevice::close();
    return true;
}

void Writer::cancelWriting()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_making.isEmpty())
        ::unlink(m_making.constData());
    m_making.clear();
    m_held.clear();
    if (isOpen())
        QIODevice::close();
}

Result write(const QString &path, const QByteArray &bytes, Kind kind)
{
    Writer file(path, kind);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        file.commit();
    g_lastResult = file.result();
    return g_lastResult;
}

Result lastResult()
{
    return g_lastResult;
}

} // namespace WholeFile
