#include "application/KeptDocuments.h"

#include "application/CrashReporter.h"
#include "application/DocumentController.h"
#include "application/TWDocument.h"
#include "model/TWFileIO.h"
#include "platform/TWLocalizedString.h"
#include "platform/WholeFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString HolderFile = QStringLiteral("holder");
const QString HeldPrefix = QStringLiteral("held-");

QString dadoZiz(const char *key)
{
    return TWLocalizedString(StringTable::DadoZiz, key);
}

const char *reasonName(KeptDocuments::Reason reason)
{
    switch (reason) {
    case KeptDocuments::Reason::ChangedOnDisk:
        return "changedOnDisk";
    case KeptDocuments::Reason::NotSaved:
        return "notSaved";
    case KeptDocuments::Reason::Untitled:
        break;
    }
    return "untitled";
}

QString descriptionPath(const QString &copy)
{
    const QFileInfo info(copy);
    return info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral(".json");
}

// What lies at `path` itself (S_IFREG, S_IFLNK, S_IFIFO, ...), a link not
// followed; 0 for nothing.
mode_t kindOf(const QString &path)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & S_IFMT;
}

bool isRegular(const QString &path)
{
    return kindOf(path) == S_IFREG;
}

// Up to `limit` bytes of the regular file at `path`; nullopt for anything
// else. A link is not followed (it leads out of the folder), and a FIFO
// would wait for ever for a writer.
std::optional<QByteArray> readRegular(const QString &path, qint64 limit)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> bytes;
    struct stat info{};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        QByteArray read(limit, Qt::Uninitialized);
        qint64 got = 0;
        while (got < limit) {
            const ssize_t n = ::read(fd, read.data() + got, size_t(limit - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        read.truncate(got);
        bytes = std::move(read);
    }
    ::close(fd);
    return bytes;
}

std::optional<QJsonObject> descriptionOf(const QString &copy)
{
    const std::optional<QByteArray> bytes = readRegular(descriptionPath(copy), 64 * 1024);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument json = QJsonDocument::fromJson(*bytes);
    if (!json.isObject())
        return std::nullopt;
    return json.object();
}

// What the notice says of one kept document.
QString described(const std::optional<QJsonObject> &description)
{
    if (!description)
        return dadoZiz("a document whose description was lost");
    const QString reason = description->value(QStringLiteral("reason")).toString();
    const QString file = QFileInfo(description->value(QStringLiteral("file")).toString()).fileName();
    if (reason == u"changedOnDisk")
        return dadoZiz("your changes to “%1”, whose file another program had changed; that file "
                       "is as the other program left it")
            .arg(file);
    if (reason == u"notSaved")
        return dadoZiz("your changes to “%1”, which could not be saved to its file").arg(file);
    return dadoZiz("a new document that had never been saved");
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes `bytes` as the file `path`, replacing whatever stood there (a link
// too) rather than writing through it; the system's reason when it could
// not be written whole, empty once it is.
QString writeWhole(const QString &path, const QByteArray &bytes)
{
    return WholeFile::write(path, bytes, WholeFile::Kind::Private).systemReason();
}

// What the notice calls an entry that is not a regular file.
QString kindName(mode_t kind)
{
    switch (kind) {
    case S_IFLNK:
        return dadoZiz("a link to somewhere else");
    case S_IFIFO:
        return dadoZiz("a pipe");
    case S_IFDIR:
        return dadoZiz("a folder");
    default:
        return dadoZiz("not a regular file");
    }
}

// A name no other copy has: the time first, so that names sort oldest first.
QString freshName()
{
    static int made = 0;
    return QStringLiteral("%1-%2-%3.tweb")
        .arg(QDateTime::currentMSecsSinceEpoch())
        .arg(qint64(getpid()))
        .arg(++made, 4, 10, QLatin1Char('0'));
}

// Why `place` is not a folder of this user's own (a link, another user's
// folder); empty when it is. Only such a folder is trusted with what was in
// the documents, and only what lies in one is given back as the user's work.
QString notOwnFolder(const QString &place, mode_t *mode = nullptr)
{
    struct stat info{};
    if (::lstat(QFile::encodeName(place).constData(), &info) != 0)
        return systemReason(errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return QStringLiteral("it is not a folder of this user's");
    if (mode)
        *mode = info.st_mode;
    return {};
}

bool moveFile(const QString &from, const QString &to, int *error = nullptr)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    if (error)
        *error = errno;
    return false;
}

QByteArray readSmallFile(const QString &path)
{
    return readRegular(path, 4096).value_or(QByteArray()).trimmed();
}

// When a process started, in clock ticks since the boot; empty when unknown.
QString startOf(qint64 pid)
{
    const QByteArray stat = readSmallFile(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name may hold spaces and parentheses: fields count from the last ')'.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return {};
    const QList<QByteArray> fields = stat.mid(end + 2).split(' ');
    return fields.size() > 19 ? QString::fromLatin1(fields.at(19)) : QString();
}

// This process as a holder names it.
QJsonObject thisHolder()
{
    return {{QStringLiteral("host"), QSysInfo::machineHostName()},
            {QStringLiteral("boot"),
             QString::fromLatin1(readSmallFile(QStringLiteral("/proc/sys/kernel/random/boot_id")))},
            {QStringLiteral("pid"), qint64(getpid())},
            {QStringLiteral("started"), startOf(getpid())}};
}

// Whether the program that holds `folder` may still be running. One on
// another host cannot be told from here: its copies stay its own.
bool holderLives(const QString &folder)
{
    const QString holderPath = QDir(folder).filePath(HolderFile);
    // A program writes its holder as a regular file. Anything else there (a
    // link, dangling or not, a pipe) names nobody and is never followed; left
    // as a holder that cannot be read, it would keep the copies from every
    // launch for ever, so they are taken over as nobody's.
    if (const mode_t kind = kindOf(holderPath); kind != 0 && kind != S_IFREG) {
        qWarning("The holder of %s is %s, not one Thinkweb wrote: its kept work is taken over",
                 qPrintable(folder), qPrintable(kindName(kind)));
        return false;
    }
    const QJsonObject holder = QJsonDocument::fromJson(readSmallFile(holderPath)).object();
    const qint64 pid = holder.value(QStringLiteral("pid")).toInteger();
    if (pid <= 0)
        return true; // unreadable: nobody can tell
    const QJsonObject self = thisHolder();
    if (holder.value(QStringLiteral("host")) != self.value(QStringLiteral("host")))
        return true;
    const QString boot = holder.value(QStringLiteral("boot")).toString();
    if (!boot.isEmpty() && boot != self.value(QStringLiteral("boot")).toString())
        return false;
    if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return false;
    // Its number given to a later process.
    const QString started = holder.value(QStringLiteral("started")).toString();
    const QString now = startOf(pid);
    return started.isEmpty() || now.isEmpty() || started == now;
}

void letGoIfEmpty(const QString &holding)
{
    QDir folder(holding);
    QStringList left = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.removeAll(HolderFile);
    if (!left.isEmpty())
        return;
    QFile::remove(folder.filePath(HolderFile));
    QDir().rmdir(holding);
}
} // namespace

KeptDocuments::KeptDocuments(QString folder, QString fallback)
{
    m_places << std::move(folder);
    if (!fallback.isEmpty() && fallback != m_places.first())
        m_places << std::move(fallback);
}

KeptDocuments::~KeptDocuments()
{
    for (const QString &holding : std::as_const(m_holding))
        letGoIfEmpty(holding);
}

QString KeptDocuments::defaultFolder(const QString &programName)
{
    return CrashReporter::defaultFolder() + QStringLiteral("/kept/") + programName;
}

QString KeptDocuments::fallbackFolder(const QString &programName)
{
    // Straight in the temporary folder, whose sticky bit keeps it the user's.
    return QDir::tempPath() + QStringLiteral("/thinkweb-%1-kept-%2").arg(getuid()).arg(programName);
}

QString KeptDocuments::notOpenedFolder(const QString &place)
{
    return QDir(place).filePath(QStringLiteral("could not be opened"));
}

QString KeptDocuments::holdingFolder(const QString &place, QString *failure)
{
    const QString known = m_holding.value(place);
    if (!known.isEmpty() && QFileInfo(known).isDir())
        return known;
    if (place.isEmpty()) {
        *failure = QStringLiteral("no folder");
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(place).toStdString(), error);
    if (error) {
        *failure = QString::fromLocal8Bit(error.message());
        return {};
    }
    mode_t mode = 0;
    *failure = notOwnFolder(place, &mode);
    if (!failure->isEmpty())
        return {};
    // Only the user reads what was in the documents.
    if (mode & (S_IRWXG | S_IRWXO))
        ::chmod(QFile::encodeName(place).constData(), mode & S_IRWXU);
    // Made under another name and renamed whole, so that no launch finds it
    // without its holder.
    static int made = 0;
    // Another host's process of the same number may hold one too.
    const QString name = HeldPrefix + QStringLiteral("%1-%2-%3")
                                          .arg(qint64(getpid()))
                                          .arg(QDateTime::currentMSecsSinceEpoch())
                                          .arg(++made);
    const QString making = QDir(place).filePath(u'.' + name);
    const QString holding = QDir(place).filePath(name);
    if (::mkdir(QFile::encodeName(making).constData(), S_IRWXU) != 0) {
        *failure = systemReason(errno);
        return {};
    }
    // A holding folder whose holder says nothing would never be taken over.
    *failure = writeWhole(QDir(making).filePath(HolderFile), QJsonDocument(thisHolder()).toJson());
    int renameError = 0;
    if (!failure->isEmpty() || !moveFile(making, holding, &renameError)) {
        if (renameError)
            *failure = systemReason(renameError);
        QFile::remove(QDir(making).filePath(HolderFile));
        QDir().rmdir(making);
        return {};
    }
    m_holding.insert(place, holding);
    return holding;
}

std::optional<QString> KeptDocuments::claim(const QString &copy, const QString &place,
                                            QString *failure)
{
    const QString holding = holdingFolder(place, failure);
    if (holding.isEmpty())
        return std::nullopt;
    const QString held = QDir(holding).filePath(QFileInfo(copy).fileName());
    int error = 0;
    // The copy moves first: whoever moves it has it.
    if (!moveFile(copy, held, &error)) {
        if (error != ENOENT)
            *failure = systemReason(error);
        return std::nullopt;
    }
    // One that is not a regular file stays where it lies (reopen names it).
    if (isRegular(descriptionPath(copy)))
        moveFile(descriptionPath(copy), descriptionPath(held));
    return held;
}

QString KeptDocuments::release(const QString &held, const QString &place)
{
    // A name of its own: a program that still knows the old one never takes it.
    const QString released = QDir(place).filePath(freshName());
    // The description first: a launch finds the copy whole.
    int error = 0;
    if (QFileInfo::exists(descriptionPath(held)) &&
        !moveFile(descriptionPath(held), descriptionPath(released), &error)) {
        qWarning("The kept copy %s stays where it is held: %s", qPrintable(held),
                 qPrintable(systemReason(error)));
        return held;
    }
    if (!moveFile(held, released, &error)) {
        moveFile(descriptionPath(released), descriptionPath(held));
        qWarning("The kept copy %s stays where it is held: %s", qPrintable(held),
                 qPrintable(systemReason(error)));
        return held;
    }
    letGoIfEmpty(QFileInfo(held).absolutePath());
    return released;
}

QString KeptDocuments::placeOf(const QString &copy) const
{
    const QFileInfo info(copy);
    const QString parent = info.absolutePath();
    for (const QString &place : m_places) {
        const QString absolute = QFileInfo(place).absoluteFilePath();
        if (parent == absolute ||
            (QFileInfo(parent).absolutePath() == absolute &&
             QFileInfo(parent).fileName().startsWith(HeldPrefix)))
            return place;
    }
    return {};
}

bool KeptDocuments::holds(const QString &copy) const
{
    const QString parent = QFileInfo(copy).absolutePath();
    return std::any_of(m_holding.cbegin(), m_holding.cend(), [&parent](const QString &holding) {
        return QFileInfo(holding).absoluteFilePath() == parent;
    });
}

bool KeptDocuments::keep(TWDocument &document, Reason reason)
{
    QString copy = document.keptCopy();
    // Given back by an earlier keep: taken again before it is rewritten,
    // unless another launch has it now.
    if (!copy.isEmpty() && !holds(copy)) {
        const QString place = placeOf(copy);
        QString failure;
        copy = place.isEmpty() ? QString() : claim(copy, place, &failure).value_or(QString());
    }
    // A copy opened again keeps what it said the first time.
    QJsonObject description =
        copy.isEmpty() ? QJsonObject() : descriptionOf(copy).value_or(QJsonObject());
    if (description.isEmpty()) {
        description.insert(QStringLiteral("reason"), QString::fromLatin1(reasonName(reason)));
        if (!document.fileName().isEmpty())
            description.insert(QStringLiteral("file"), document.fileName());
    }
    // What went wrong in `place`; empty once the copy is written there.
    const auto keepIn = [&](const QString &place) -> QString {
        QString failure;
        const QString holding = holdingFolder(place, &failure);
        if (holding.isEmpty())
            return failure;
        // Written through, a link would change a file outside the folder.
        const bool rewritten =
            QFileInfo(copy).absolutePath() == QFileInfo(holding).absoluteFilePath() &&
            isRegular(copy);
        const QString target = rewritten ? copy : QDir(holding).filePath(freshName());
        if (document.writeKeptCopy(target) != TWFileIO::SaveSucceeded) {
            failure = TWFileIO::lastSaveError();
            return failure.isEmpty() ? QStringLiteral("the copy could not be written") : failure;
        }
        failure = writeWhole(descriptionPath(target), QJsonDocument(description).toJson());
        if (!failure.isEmpty()) {
            if (target != copy)
                QFile::remove(target);
            return failure;
        }
        // The older copy in the other place is this one's past.
        if (!copy.isEmpty() && copy != target)
            discard(copy);
        document.setKeptCopy(release(target, place));
        return {};
    };
    // The kept folder first, also for a copy the second place holds.
    for (const QString &place : std::as_const(m_places)) {
        const QString failure = keepIn(place);
        if (failure.isEmpty())
            return true;
        qWarning("The unsaved changes of %s could not be kept in %s: %s",
                 qPrintable(document.displayName()), qPrintable(place), qPrintable(failure));
    }
    // The older copy taken back stays the document's, to be rewritten by the
    // next keep rather than left behind beside a new one.
    if (!copy.isEmpty())
        document.setKeptCopy(copy);
    return false;
}

KeptDocuments::Notice KeptDocuments::reopen(TWDocumentController &controller)
{
    struct Found
    {
        QString place;
        QString path;
    };
    QList<Found> found;
    QList<Found> strange; // copies, descriptions and holding folders that are not what they seem
    QStringList given;    // holding folders of programs that are gone
    const auto look = [&found, &strange](const QString &place, const QDir &in) {
        for (const QString &name :
             in.entryList({QStringLiteral("*.tweb"), QStringLiteral("*.json")},
                          QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            const QString path = in.filePath(name);
            if (!isRegular(path))
                strange.append({place, path});
            else if (name.endsWith(QStringLiteral(".tweb"), Qt::CaseInsensitive))
                found.append({place, path});
        }
    };
    for (const QString &place : std::as_const(m_places)) {
        const QDir folder(place);
        if (place.isEmpty() || !folder.exists())
            continue;
        if (const QString why = notOwnFolder(place); !why.isEmpty()) {
            qWarning("Kept work is not looked for in %s: %s", qPrintable(place), qPrintable(why));
            continue;
        }
        look(place, folder);
        for (const QString &name : folder.entryList(
                 {HeldPrefix + u'*'}, QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
            const QString holding = folder.filePath(name);
            if (kindOf(holding) != S_IFDIR) {
                strange.append({place, holding});
                continue;
            }
            if (holding == m_holding.value(place) || holderLives(holding))
                continue;
            given << holding;
            look(place, QDir(holding));
        }
    }
    // The oldest first: their names begin with the time they were kept.
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return QFileInfo(a.path).fileName() < QFileInfo(b.path).fileName();
    });

    QStringList said;
    QStringList failed;
    QStringList asideFolders;
    bool allMovedAside = true;
    // Moved, as it is, where the user is told to look, so that it is told
    // once; where it cannot be, it is named where it lies.
    const auto moveAside = [&](const Found &f, const QString &path, bool withDescription) {
        const QString aside = notOpenedFolder(f.place);
        const QString moved = QDir(aside).filePath(QFileInfo(path).fileName());
        int moveError = EEXIST;
        // Only into a folder of the user's own in the place: a link there
        // would take it out.
        if (QDir().mkpath(aside) && notOwnFolder(aside).isEmpty() && kindOf(moved) == 0 &&
            moveFile(path, moved, &moveError)) {
            if (withDescription && isRegular(descriptionPath(path)))
                moveFile(descriptionPath(path), descriptionPath(moved));
            if (!asideFolders.contains(aside))
                asideFolders << aside;
            return moved;
        }
        qWarning("The kept copy %s could not be moved to %s: %s", qPrintable(path),
                 qPrintable(aside), qPrintable(systemReason(moveError)));
        allMovedAside = false;
        return path;
    };
    // Neither read nor opened: a link leads out of the folder, a pipe waits for ever.
    for (const Found &f : std::as_const(strange)) {
        const mode_t kind = kindOf(f.path);
        if (kind == 0)
            continue; // taken by another launch
        const QString lies =
            moveAside(f, f.path, f.path.endsWith(QStringLiteral(".tweb"), Qt::CaseInsensitive));
        qWarning("%s in the kept work is %s, not a copy: it is not opened", qPrintable(f.path),
                 qPrintable(kindName(kind)));
        failed << dadoZiz("• %1: %2\n   %3")
                      .arg(dadoZiz("“%1”, which Thinkweb did not write")
                               .arg(QFileInfo(f.path).fileName()),
                           dadoZiz("it is %1, not a copy Thinkweb kept; it was not opened")
                               .arg(kindName(kind)),
                           lies);
    }
    for (const Found &f : std::as_const(found)) {
        QString failure;
        const QString copy = claim(f.path, f.place, &failure).value_or(QString());
        if (copy.isEmpty()) {
            // Taken by another launch.
            if (failure.isEmpty())
                continue;
            // Not opened where it lies: neither Save nor Don't Save could
            // take it away, and every launch would give it back once more.
            qWarning("The kept copy %s could not be claimed: %s", qPrintable(f.path),
                     qPrintable(failure));
            failed << dadoZiz("• %1: %2\n   %3")
                          .arg(described(descriptionOf(f.path)),
                               dadoZiz("Thinkweb cannot take it from its folder (%1).").arg(failure),
                               f.path);
            allMovedAside = false;
            continue;
        }
        const std::optional<QJsonObject> description = descriptionOf(copy);
        std::unique_ptr<TWDocument> document = TWDocument::makeForEdition();
        TWDocument::LoadError error;
        if (document->readKeptCopy(copy, &error)) {
            if (controller.addUntitledDocument(std::move(document), true))
                said << QStringLiteral("• ") + described(description);
            continue;
        }
        // Never thrown away: moved where the user is told to look, and told once.
        const QString lies = moveAside(f, copy, true);
        qWarning("The kept copy %s could not be opened again: %s", qPrintable(lies),
                 qPrintable(error.reason));
        failed << dadoZiz("• %1: %2\n   %3").arg(described(description), error.reason, lies);
    }
    for (const QString &holding : std::as_const(given)) {
        // What was left of it: descriptions whose copies went.
        const QDir held(holding);
        if (held.entryList({QStringLiteral("*.tweb")}, QDir::Files).isEmpty())
            for (const QString &name : held.entryList({QStringLiteral("*.json")}, QDir::Files))
                QFile::remove(held.filePath(name));
        letGoIfEmpty(holding);
    }

    Notice notice;
    QStringList parts;
    if (!said.isEmpty()) {
        notice.title = dadoZiz("Unsaved work is open again");
        parts << dadoZiz("Thinkweb was ended before it could ask what to do with unsaved work, "
                         "and kept it. It is open again, each as an untitled document:\n\n%1\n\n"
                         "Save a document to keep it; closing it without saving throws it away.")
                     .arg(said.join(u'\n'));
    }
    if (!failed.isEmpty()) {
        if (notice.title.isEmpty())
            notice.title = dadoZiz("Kept work could not be opened again");
        QStringList folders;
        for (const QString &aside : std::as_const(asideFolders))
            folders << QStringLiteral("“%1”").arg(QDir::toNativeSeparators(aside));
        parts << (!allMovedAside
                      ? dadoZiz("Unsaved work that Thinkweb kept could not be opened again. "
                                "Nothing of it was thrown away; each copy lies where it is "
                                "named:\n\n%1")
                            .arg(failed.join(u'\n'))
                      : dadoZiz("Unsaved work that Thinkweb kept could not be opened again. "
                                "Nothing of it was thrown away: each copy was moved, as it was, "
                                "to %1:\n\n%2")
                            .arg(folders.join(dadoZiz(" and ")), failed.join(u'\n')));
    }
    notice.message = parts.join(QStringLiteral("\n\n"));
    return notice;
}

void KeptDocuments::discard(const QString &copy)
{
    if (copy.isEmpty())
        return;
    const QFileInfo info(copy);
    if (!info.absolutePath().section(u'/', -1).startsWith(HeldPrefix)) {
        // Given back for the next launch: gone only if no launch has taken it.
        const QString going = copy + QStringLiteral(".going");
        if (!moveFile(copy, going))
            return;
        QFile::remove(going);
        QFile::remove(descriptionPath(copy));
        return;
    }
    QFile::remove(copy);
    QFile::remove(descriptionPath(copy));
    letGoIfEmpty(info.absolutePath());
}
