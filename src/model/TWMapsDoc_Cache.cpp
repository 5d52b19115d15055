/*
 * Keeps a path-keyed cache of package entries for the document. Every add, replace or remove of a
 * single entry registers its inverse with the document's undo stack. Readers get an entry's raw
 * bytes or picture bytes by path, and a notification carrying a path drops that entry. For saving,
 * the cache is cut down to entries that a map's preview or references name, a version string is
 * added, and the freshly generated XML contents go under the contents path, replacing any cached
 * entry there.
 */
#include "model/TWFileIO.h"
#include "model/TWMap.h"
#include "model/TWMapsDoc_Private.h"
#include "platform/CFormat.h"

#include <QSet>

void TWMapsDoc::setObjectInCachedData(const std::optional<QByteArray> &data, const QString &path)
{
    if (path.isEmpty())
        return;
    // A null optional means no data, so the entry is removed instead of being stored empty; on a
    // path with no entry this does nothing.
    if (!data) {
        removeObjectForKeyInCachedData(path);
        return;
    }
    setObjectInCachedData(PackageEntry(*data), path);
}

void TWMapsDoc::setObjectInCachedData(const PackageEntry &data, const QString &path)
{
    if (path.isEmpty())
        return;
    const auto existing = m_cachedData.constFind(path);
    if (existing != m_cachedData.cend()) {
        // Writing an entry equal to the stored one registers no undo step, so repeated writes of
        // the same data leave the undo history unchanged.
        if (*existing == data)
            return;
        registerUndo([old = *existing, path](TWMapsDoc &d) { d.setObjectInCachedData(old, path); });
    } else {
        // A new path's inverse is a removal; a replaced entry's inverse puts the old entry back
        // under the same path.
        registerUndo([path](TWMapsDoc &d) { d.removeObjectForKeyInCachedData(path); });
    }
    m_cachedData.insert(path, data);
}

void TWMapsDoc::removeObjectForKeyInCachedData(const QString &path)
{
    const auto existing = m_cachedData.constFind(path);
    if (existing == m_cachedData.cend())
        return;
    registerUndo([old = *existing, path](TWMapsDoc &d) { d.setObjectInCachedData(old, path); });
    m_cachedData.remove(path);
}

void TWMapsDoc::removeAllObjectsInCachedData()
{
    // Unlike a single removal, clearing registers no undo step.
    m_cachedData.clear();
}

std::optional<QByteArray> TWMapsDoc::objectForKeyInCachedData(const QString &path) const
{
    const auto existing = m_cachedData.constFind(path);
    if (existing == m_cachedData.cend())
        return std::nullopt;
    // An entry can exist yet yield no bytes; the caller then gets nullopt, as for a missing path,
    // but only this case logs a warning.
    std::optional<QByteArray> bytes = existing->bytes();
    if (!bytes)
        qWarning("Cannot read package data %s", qUtf8Printable(path));
    return bytes;
}

std::optional<QByteArray> TWMapsDoc::pictureInCachedData(const QString &path) const
{
    const auto existing = m_cachedData.constFind(path);
    if (existing == m_cachedData.cend())
        return std::nullopt;
    std::optional<QByteArray> bytes = existing->pictureBytes();
    if (!bytes)
        qWarning("Cannot read picture %s", qUtf8Printable(path));
    return bytes;
}

void TWMapsDoc::removeFromCachedData(const Notification &notification)
{
    // A missing or non-string path in the notification reads as an empty string and is ignored.
    const QString path = notification.userInfo.value(PathKey).toString();
    if (!path.isEmpty())
        removeObjectForKeyInCachedData(path);
}

namespace {
// Every package path the document's maps refer to, gathered once per save
// rather than once per entry.
QSet<QString> referencedPaths(const TWMapsDoc::MapList &maps)
{
    QSet<QString> paths;
    for (const std::shared_ptr<TWMap> &map : maps) {
        for (const QString &path : map->referencedPackagePaths())
            paths.insert(path);
    }
    return paths;
}
} // namespace

bool TWMapsDoc::hasIdentifier(const QString &path)
{
    // Stops at the first map that refers to the path; with no maps the answer is false.
    for (const std::shared_ptr<TWMap> &map : std::as_const(m_maps)) {
        if (map->refersToPackagePath(path))
            return true;
    }
    return false;
}

PackageEntries TWMapsDoc::stripUnusedDataFromCache(const PackageEntries &data)
{
    // Every map names its preview; what else is named takes a walk through
    // every graphic of every map, which only other entries need.
    QSet<QString> previews;
    for (const std::shared_ptr<TWMap> &map : std::as_const(m_maps))
        previews.insert(map->previewPath());
    // The full reference walk runs lazily, at most once, and only when the first entry that is not
    // a preview comes up. With entries {preview A, image B, image C}, A is kept without a walk, B
    // triggers it, and C reuses the same set.
    std::optional<QSet<QString>> used;
    PackageEntries stripped;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        if (!previews.contains(it.key())) {
            if (!used)
                used = referencedPaths(m_maps);
            if (!used->contains(it.key()))
                continue;
        }
        stripped.insert(it.key(), it.value());
    }
    return stripped;
}

QVariantMap TWMapsDoc::generateSaveDictionary()
{
    const QByteArray contents = xmlDocumentData();
    QVariantMap dictionary = packageEntriesBesideContents();
    dictionary.insert(ContentsPath, contents);
    return dictionary;
}

QVariantMap TWMapsDoc::packageEntriesBesideContents()
{
    QVariantMap dictionary;
    // The version is written as major and minor joined by a dot, for example 3 and 1 give "3.1".
    dictionary.insert(
        QString::fromLatin1(TWFileIO::fileVersionPath),
        CFormat::format("%d.%d", TWFileIO::fileVersionMajor, TWFileIO::fileVersionMinor));
    // Stripping affects only what is written; unreferenced entries stay in m_cachedData.
    const PackageEntries used = stripUnusedDataFromCache(m_cachedData);
    // Spooled entries travel as the PackageEntry itself; the others become their bytes, and an
    // unreadable entry becomes an empty byte array.
    for (auto it = used.cbegin(); it != used.cend(); ++it) {
        // What waits in a spool is copied from there when the package is written.
        if (it->isSpooled())
            dictionary.insert(it.key(), QVariant::fromValue(*it));
        else
            dictionary.insert(it.key(), it->bytes().value_or(QByteArray()));
    }
    // No cached entry may stand in for the contents written now.
    dictionary.remove(ContentsPath);
    return dictionary;
}
