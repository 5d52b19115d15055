/*
 * Collects string helpers, attributed-text appending, directory creation and file writing.
 * leadingParts splits a path into its growing prefixes, and both createPath and
 * existingPortionOfPath walk those prefixes from the root down. writeToFile may first create the
 * file's folders through createPathToFile, and failures there surface as thrown
 * NSGenericException.
 */
#include "interface/OFExtensions.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace OFExtensions {

const QString &horizontalEllipsisString()
{
    static const QString ellipsis(QChar(0x2026));
    return ellipsis;
}

QString stringWithCharacter(char32_t c)
{
    // Characters beyond the BMP become a surrogate pair. For example, 0x1F600 gives 0xD800 |
    // (0xF600 >> 10) = 0xD83D and 0xDC00 | 0x200 = 0xDE00.
    if (c > 0xFFFF) {
        const QChar pair[2] = {QChar(ushort(0xD800 | ((c - 0x10000) >> 10))),
                               QChar(ushort(0xDC00 | (c & 0x3FF)))};
        return QString(pair, 2);
    }
    return QString(QChar(ushort(c)));
}

QString stringByRemovingPrefix(const QString &string, const QString &prefix)
{
    // Only one leading occurrence is removed; a string without the prefix comes back unchanged.
    return string.startsWith(prefix) ? string.mid(prefix.size()) : string;
}

QString stringByRemovingSuffix(const QString &string, const QString &suffix)
{
    return string.endsWith(suffix) ? string.left(string.size() - suffix.size()) : string;
}

void appendString(AttributedString &text, const QString &string, const TextAttributes &attributes)
{
    text.appendAttributedString(AttributedString(string, attributes));
}

void appendString(AttributedString &text, const QString &string)
{
    // The new text continues the attributes of the last character; empty text starts with default
    // attributes.
    const TextAttributes attributes =
        text.isEmpty() ? TextAttributes() : text.attributesAtIndex(text.length() - 1);
    appendString(text, string, attributes);
}

bool directoryExistsAtPath(const QString &path, bool traverseLink)
{
    const QFileInfo info(path);
    // When links are not followed, a symbolic link to a directory does not count as a directory.
    if (!traverseLink && info.isSymLink())
        return false;
    return info.exists() && info.isDir();
}

namespace {

// The leading parts of a path: "/a/b" gives "/", "/a", "/a/b".
QStringList leadingParts(const QString &path)
{
    QStringList parts;
    QString prefix;
    const QStringList components = path.split(u'/');
    for (qsizetype i = 0; i < components.size(); ++i) {
        const QString &component = components[i];
        // A leading slash splits into an empty first component, which becomes the root part. A
        // relative path has no "/" part, and "a//b/" gives "a" and "a/b".
        if (i == 0 && component.isEmpty()) {
            prefix = QStringLiteral("/");
            parts << prefix;
            continue;
        }
        if (component.isEmpty())
            continue; // doubled or trailing slash
        // The root prefix already ends in a slash, so none is added after it.
        if (!prefix.isEmpty() && !prefix.endsWith(u'/'))
            prefix += u'/';
        prefix += component;
        parts << prefix;
    }
    return parts;
}

} // namespace

void createPath(const QString &path, const Permissions &attributes)
{
    if (directoryExistsAtPath(path, true))
        return;
    for (const QString &part : leadingParts(path)) {
        const QFileInfo info(part);
        // A dangling link neither counts as missing nor passes isDir, so it takes the throwing
        // branch.
        if (!info.exists() && !info.isSymLink()) {
            const bool made = attributes ? QDir().mkdir(part, *attributes) : QDir().mkdir(part);
            if (!made)
                throw NSGenericException(
                    QStringLiteral("Unable to create a directory at path: %1").arg(part));
        } else if (!info.isDir()) {
            throw NSGenericException(
                QStringLiteral("Unable to write to path \"%1\" because \"%2\" is not a directory")
                    .arg(path, part));
        }
    }
}

void createPathToFile(const QString &path, const Permissions &attributes)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return; // a bare name lives in the current folder
    // For example, "/file" gives "/" and "dir/file" gives "dir".
    createPath(slash == 0 ? QStringLiteral("/") : path.left(slash), attributes);
}

QString existingPortionOfPath(const QString &path)
{
    const QStringList parts = leadingParts(path);
    qsizetype existing = 0;
    // The count stops at the first missing part. For example, with only /a present, "/a/b/c" gives
    // parts "/", "/a", "/a/b", "/a/b/c", so existing is 2 and the result is "/a/". A single
    // existing part returns without a slash, so a relative "x/y" with only x present gives "x".
    while (existing < parts.size() && QFileInfo::exists(parts[existing]))
        ++existing;
    if (existing == 0)
        return QString();
    // When every part exists, the path is returned as given, including any doubled or trailing
    // slash.
    if (existing == parts.size())
        return path;
    const QString &part = parts[existing - 1];
    if (existing == 1 || part.endsWith(u'/'))
        return part;
    return part + u'/';
}

bool writeToFile(const QByteArray &data, const QString &path, bool atomically,
                 bool createDirectories)
{
    if (createDirectories)
        createPathToFile(path);
    if (atomically) {
        return bool(WholeFile::write(path, data));
    }
    QFile file(path);
    // Truncate drops any older, longer content, and a short write returns false.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(data) == data.size();
}

} // namespace OFExtensions
