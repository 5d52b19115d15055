/*
 * Builds the Graphics Library tree for the media browser from the library bundles found in a list
 * of folders. parseDatabase works in two passes. First it reads each bundle's metaData.plist and
 * merges its "Categories" into one catalogue, so categories with the same name from different
 * bundles or folders become one. Only after every folder has been read does it turn that catalogue
 * into nodes: one per category, each holding a picture record for every graphic whose path is an
 * image file. Image paths are made absolute against their own bundle during the merge, because the
 * catalogue no longer records which bundle a graphic came from.
 */
#include "media/TWGraphicsLibraryParser.h"

#include "platform/RegularFile.h"
#include "platform/TWLocalizedString.h"
#include "support/PropertyListReader.h"
#include "support/TWImageLoader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// A metaData.plist beyond this is no catalogue.
constexpr qint64 maxMetaDataSize = 64LL * 1024 * 1024;

} // namespace

TWGraphicsLibraryParser::TWGraphicsLibraryParser(const QStringList &folders) : m_folders(folders) {}

QStringList TWGraphicsLibraryParser::defaultFolders(const QString &resourceFolder)
{
    // The bundled folder always comes first. At most one system-wide folder follows: the first
    // GenericDataLocation entry that differs from the user's writable one. If every entry equals
    // it, only the bundled folder is returned.
    QStringList folders{resourceFolder + QStringLiteral("/Application Support/Thinkweb/Graphics")};
    // For all users: the first system data folder (not the user's own).
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QStringList data = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    for (const QString &folder : data) {
        if (folder != own) {
            folders.append(folder + QStringLiteral("/Thinkweb/Graphics"));
            break;
        }
    }
    return folders;
}

std::shared_ptr<TWMediaNode> TWGraphicsLibraryParser::parseDatabase() const
{
    auto root = std::make_shared<TWMediaNode>();
    root->name = TWLocalizedString(StringTable::DadoZiz, QStringLiteral("Graphics Library"));
    root->iconName = ToolbarIconName;
    // Every folder is merged before any node is built, so a category's node holds the graphics
    // from all bundles that name it.
    QList<Category> catalogue;
    for (const QString &folder : m_folders)
        parseGraphicsLibrariesInFolder(folder, catalogue);
    for (const Category &category : catalogue)
        parseGraphicsLibraryCategory(category, *root);
    return root;
}

void TWGraphicsLibraryParser::parseGraphicsLibrariesInFolder(const QString &folder,
                                                             QList<Category> &catalogue)
{
    // Entries are sorted by locale-aware name, so a category first appears in the order of its
    // bundles' names, and folders are taken in list order. A folder that is missing yields no
    // entries and adds nothing.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::LocaleAware);
    for (const QFileInfo &entry : entries) {
        if (entry.suffix() == LibraryExtension)
            parseGraphicsLibrary(entry.absoluteFilePath(), catalogue);
    }
}

void TWGraphicsLibraryParser::parseGraphicsLibrary(const QString &library,
                                                   QList<Category> &catalogue)
{
    QFile file;
    // A plist larger than maxMetaDataSize, or one that cannot be opened, skips that bundle without
    // any message.
    if (!RegularFile::open(file, library + QStringLiteral("/metaData.plist")) ||
        file.size() > maxMetaDataSize)
        return;
    const std::optional<QVariant> plist = PropertyListReader::propertyListFromData(file.readAll());
    // Only a dictionary at the top level is read. A missing "Categories" key gives an empty list
    // through toList(), so it adds nothing.
    if (!plist || plist->typeId() != QMetaType::QVariantMap)
        return;
    createSearchDataEntries(plist->toMap().value(QStringLiteral("Categories")).toList(), catalogue,
                            library);
}

void TWGraphicsLibraryParser::createSearchDataEntries(const QVariantList &source,
                                                      QList<Category> &target,
                                                      const QString &libraryPath)
{
    const QDir library(libraryPath);
    for (const QVariant &value : source) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap category = value.toMap();
        const QString name = category.value(QStringLiteral("CategoryName")).toString();
        // Merged by exact name. For example, "Arrows" with 3 graphics in bundle A and "Arrows"
        // with 2 in bundle B make one category of 5 graphics, A's first. All unnamed categories
        // merge under the empty name.
        auto found = std::find_if(target.begin(), target.end(),
                                  [&](const Category &c) { return c.name == name; });
        if (found == target.end()) {
            target.append(Category{name, {}, {}});
            // The iterator is taken again after the append, because appending may reallocate the
            // list.
            found = target.end() - 1;
        }
        for (const QVariant &g : category.value(QStringLiteral("Graphics")).toList()) {
            if (g.typeId() != QMetaType::QVariantMap)
                continue;
            QVariantMap graphic = g.toMap();
            const QString relative = graphic.value(QStringLiteral("ImageFilePath")).toString();
            // For example, library "/x/L.ext" with "img/../a.png" becomes "/x/L.ext/a.png". An
            // empty path is kept as it is and is skipped when nodes are built.
            if (!relative.isEmpty())
                graphic.insert(QStringLiteral("ImageFilePath"),
                               QDir::cleanPath(library.filePath(relative)));
            found->graphics.append(graphic);
        }
        // Subcategories merge into the found category's own list, so the same name merges only
        // under the same parent.
        createSearchDataEntries(category.value(QStringLiteral("SubCategories")).toList(),
                                found->subCategories, libraryPath);
    }
}

void TWGraphicsLibraryParser::parseGraphicsLibraryCategory(const Category &category,
                                                           TWMediaNode &node)
{
    // A node is made for every category, even one left without images. Its name is looked up in
    // the "GraphicCategories" table with the plist name as the text.
    auto child = node.addChild(TWLocalizedString("GraphicCategories", category.name),
                               QStringLiteral("folder"));
    for (const QVariantMap &graphic : category.graphics) {
        const QString path = graphic.value(QStringLiteral("ImageFilePath")).toString();
        if (path.isEmpty() || !TWImageLoader::isImageFile(path))
            continue;
        child->images.append(TWMediaRecord::recordForPicture(
            path, TWMediaRecord::localizedKeywords(graphic.value(QStringLiteral("Keywords")))));
    }
    for (const Category &sub : category.subCategories)
        parseGraphicsLibraryCategory(sub, *child);
}
