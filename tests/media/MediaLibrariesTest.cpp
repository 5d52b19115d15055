/*
 * Checks that graphics libraries merge into one category tree, that faulty library entries are
 * dropped, that an adornments folder is scanned into a tree of pictures whose keywords come from
 * their folders, and that record search matches the chosen keys without regard to case. The
 * MediaLibraries fixture gives every test its own temporary directory and a UserDefaults file
 * inside it. SetUp and TearDown both re-register image types, so a test that turns EPS off does
 * not leave it off for the next one. Helpers write files and plists below the directory, and
 * outline flattens a parsed node tree into indented lines that each test compares with an expected
 * list.
 */
#include "media/TWAdornmentsFolder.h"
#include "media/TWGraphicsLibraryParser.h"
#include "platform/UserDefaults.h"
#include "support/PropertyList.h"
#include "support/TWImageLoader.h"

#include "FifoWatch.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class MediaLibraries : public ::testing::Test
{
protected:
    // The ASSERT stops the test before any file is written if the temporary directory could not be
    // made; image types are registered afresh from the current defaults.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        TWImageLoader::registerImageTypes();
    }
    void TearDown() override
    {
        // The EPS switch is removed first and the types are registered after it, so the next test
        // starts with the defaults as they are without the key.
        defaults.removeObjectForKey(TWImageLoader::DisableEPSImageLoadingKey);
        TWImageLoader::registerImageTypes();
    }
    // Writes bytes to a path relative to the fixture directory and returns the absolute path.
    // Parent folders are made first, so nested names such as "Adornments/Flags/Old/Torn.tweps"
    // work in one call. A failed open is only an EXPECT, so the test goes on.
    QString touch(const QString &relative, const QByteArray &bytes = "x")
    {
        const QString path = dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The plist's only key is Categories. The folder name passed in decides whether a parser takes
    // the folder as a library at all, as the ".folder" case below shows.
    void library(const QString &relative, const QVariantList &categories)
    {
        const std::optional<QByteArray> plist =
            PropertyList::dataWithPropertyList(QVariantMap{{"Categories", categories}});
        ASSERT_TRUE(plist);
        touch(relative + QStringLiteral("/metaData.plist"), *plist);
    }
    // The switch is followed by registerImageTypes, as in SetUp and TearDown, so the parse that
    // follows runs with EPS turned off.
    void disableEPS()
    {
        defaults.setBool(true, TWImageLoader::DisableEPSImageLoadingKey);
        TWImageLoader::registerImageTypes();
    }
    // One line per node: its depth-indented name, then each record's
    // "ImageName[Keywords]" and where the picture lies below the fixture.
    QStringList outline(const TWMediaNode &node, int depth = 0) const
    {
        // The root has depth 0 and no indent; each level below it adds two spaces.
        QStringList lines{QString(depth * 2, QLatin1Char(' ')) + node.name};
        for (const QVariantMap &r : node.images) {
            QString where = r.value(TWMediaRecord::ImagePath).toString();
            where.remove(0, dir.path().size() + 1);
            // All of a node's records go on the node's own line, one " name[keywords]@where" each,
            // in the node's order.
            lines.last() += QStringLiteral(" %1[%2]@%3")
                                .arg(r.value(TWMediaRecord::ImageName).toString(),
                                     r.value(TWMediaRecord::Keywords).toString(), where);
        }
        // Children follow their parent and each child's whole subtree comes before the next child,
        // so the lines are in preorder.
        for (const auto &child : node.children)
            lines += outline(*child, depth + 1);
        return lines;
    }
    // dir is declared before defaults and scope because members are built in declaration order and
    // defaults takes its file path from dir.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    // scope is built from defaults and so must come after it.
    UserDefaults::Scope scope{&defaults};
};

// SubCategories is added only when the list is not empty, so a leaf category has no such key.
QVariantMap category(const QString &name, const QVariantList &graphics,
                     const QVariantList &sub = {})
{
    QVariantMap c{{"CategoryName", name}, {"Graphics", graphics}};
    if (!sub.isEmpty())
        c.insert("SubCategories", sub);
    return c;
}

// Every graphic also carries an Author key. The test below shows that the parsed record keeps only
// four keys, so Author is not passed through.
QVariantMap graphic(const QString &path, const QStringList &keywords = {"k"})
{
    return {{"ImageFilePath", path}, {"Keywords", keywords}, {"Author", "kept"}};
}

} // namespace

// Both libraries hold Animals with a Birds subcategory. The parse must merge same-named categories
// at each depth, keep Food's Birds apart from Animals' Birds, and keep the first library's records
// ahead of the second's inside a merged category.
TEST_F(MediaLibraries, LibrariesMergeSameNamedCategoriesAtEachDepth)
{
    library("app/One.twglib",
            {category("Animals", {graphic("cat.twpng", {"cat", "pet"})},
                      {category("Birds", {graphic("owl.twpng")})}),
             category("Food", {graphic("pear.png")}, {category("Birds", {graphic("hen.png")})})});
    library("system/Two.twglib", {category("Animals", {graphic("dog.twjpg")},
                                           {category("Birds", {graphic("tit.twpng")}),
                                            category("Fish", {graphic("cod.twpng")})}),
                                  category("Tools", {graphic("saw.tweps")})});
    // Not a library: the wrong extension.
    library("system/Three.folder", {category("Animals", {graphic("rat.twpng")})});

    // Folders are given as app, then system; in the expected lines app's records come first in
    // each merged category.
    const auto root =
        TWGraphicsLibraryParser({dir.filePath("app"), dir.filePath("system")}).parseDatabase();
    ASSERT_TRUE(root);
    // Keywords are each followed by a space, so {"cat", "pet"} gives "cat pet " and the default
    // {"k"} gives "k ". ImageName is the file name without its extension.
    const QStringList expected{
        "Graphics Library",
        "  Animals cat[cat pet ]@app/One.twglib/cat.twpng dog[k ]@system/Two.twglib/dog.twjpg",
        "    Birds owl[k ]@app/One.twglib/owl.twpng tit[k ]@system/Two.twglib/tit.twpng",
        "    Fish cod[k ]@system/Two.twglib/cod.twpng",
        "  Food pear[k ]@app/One.twglib/pear.png",
        "    Birds hen[k ]@app/One.twglib/hen.png",
        "  Tools saw[k ]@system/Two.twglib/saw.tweps",
    };
    EXPECT_EQ(outline(*root), expected);
    // Child 0 is Animals and its record 0 is cat. Caption keeps the extension, and the record
    // holds only four keys.
    const QVariantMap cat = root->children.at(0)->images.at(0);
    EXPECT_EQ(cat.value(TWMediaRecord::Caption).toString(), QStringLiteral("cat.twpng"));
    EXPECT_EQ(cat.size(), 4);
}

// Several faults sit in one library: a graphic without a path, a .txt file, entries that are not
// maps (the string "junk" and the number 42), a truncated plist, and a library folder with no
// plist at all. None of them may stop the rest from loading.
TEST_F(MediaLibraries, FaultyLibraryEntriesContributeNothing)
{
    // Without ImageFilePath the entry has nothing to show and is left out.
    QVariantMap noPath = graphic("x.png");
    noPath.remove("ImageFilePath");
    // Without Keywords the record is still kept, with empty keywords, as "plain[]" below.
    QVariantMap noKeywords = graphic("plain.png");
    noKeywords.remove("Keywords");
    // The category that has only a name still becomes a node, "Empty". "Sub/deep.twpng" keeps its
    // subfolder in the path.
    library("app/A.twglib", {category("Mixed", {noPath, noKeywords, graphic("notes.txt"),
                                                QVariant("junk"), graphic("Sub/deep.twpng")}),
                             QVariantMap{{"CategoryName", "Empty"}}, QVariant(42)});
    // Broken.twglib and NoMeta.twglib add nothing, and the folder "missing", which was never made,
    // is passed over without failing the parse.
    touch("app/Broken.twglib/metaData.plist", "<plist><dict><key>Categ");
    QDir().mkpath(dir.filePath("app/NoMeta.twglib"));

    auto root =
        TWGraphicsLibraryParser({dir.filePath("app"), dir.filePath("missing")}).parseDatabase();
    ASSERT_TRUE(root);
    EXPECT_EQ(outline(*root), QStringList({"Graphics Library",
                                           "  Mixed plain[]@app/A.twglib/plain.png "
                                           "deep[k ]@app/A.twglib/Sub/deep.twpng",
                                           "  Empty"}));

    // The same library is rewritten once EPS is off: a.tweps is dropped while b.twpng beside it
    // stays.
    disableEPS();
    library("app/A.twglib", {category("Shapes", {graphic("a.tweps"), graphic("b.twpng")})});
    root = TWGraphicsLibraryParser({dir.filePath("app")}).parseDatabase();
    EXPECT_EQ(outline(*root),
              QStringList({"Graphics Library", "  Shapes b[k ]@app/A.twglib/b.twpng"}));

    // A parser whose only folder does not exist still returns a root, with no children. The
    // adornments folder below returns nullptr instead.
    root = TWGraphicsLibraryParser({dir.filePath("none")}).parseDatabase();
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->children.isEmpty());
}

TEST_F(MediaLibraries, AdornmentsFolderListsPicturesWithPathKeywords)
{
    // readme.txt is made so that its absence from the tree shows that text files are left out.
    touch("Adornments/Star.twpng");
    touch("Adornments/Flags/Red Flag.twpng");
    touch("Adornments/Flags/Green.png");
    touch("Adornments/Flags/Photo.jfif");
    touch("Adornments/Flags/readme.txt");
    // Without a suffix: taken by its bytes, as a map reads it; a pipe or a
    // device named as a picture is neither listed nor opened.
    QByteArray jpeg;
    // A real 4x4 JPEG is written into memory, so "Camera", which has no suffix, is known as a
    // picture only by its bytes. "Notes" holds plain text and is not listed.
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImage(4, 4, QImage::Format_RGB32).save(&buffer, "JPEG");
    touch("Adornments/Flags/Camera", jpeg);
    touch("Adornments/Flags/Notes", "hello");
    // Pipe.png and Upload are FIFOs, and Device.png links to a character device. Opening a FIFO
    // for reading with no writer would block, so the scan must not open them.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("Adornments/Flags/Pipe.png")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("Adornments/Flags/Upload")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("Adornments/Flags/Device.png")));
    // The readersSeen counts of both watches are checked at the end to add up to zero.
    const FifoWatch pngReaders(dir.filePath("Adornments/Flags/Pipe.png")),
        readers(dir.filePath("Adornments/Flags/Upload"));
    // A picture two folders down takes both folder names as keywords: "Flags Old Torn ".
    touch("Adornments/Flags/Old/Torn.tweps");
    // The hidden folder, the dot file and the photo library folder are all left out of the
    // expected tree.
    touch("Adornments/.hidden/Secret.png");
    touch("Adornments/.Dot.png");
    touch("Adornments/My iPhoto Library/Photo.png");
    // An empty folder still becomes a node: "  Empty" in the expected lines.
    QDir().mkpath(dir.filePath("Adornments/Empty"));
    // A link back up the tree would make the scan endless.
    ASSERT_TRUE(QFile::link(dir.filePath("Adornments"), dir.filePath("Adornments/Flags/Loop")));

    const TWAdornmentsFolder folder(dir.filePath("Adornments"));
    auto root = folder.parseDatabase();
    ASSERT_TRUE(root);
    // Children and records are sorted by name: Empty comes before Flags, and in Flags the records
    // run Camera, Green, Photo, Red Flag. The Loop link back to Adornments adds no node.
    const QStringList expected{
        "Adornments Library Star[Star ]@Adornments/Star.twpng",
        "  Empty",
        "  Flags Camera[Flags Camera ]@Adornments/Flags/Camera "
        "Green[Flags Green ]@Adornments/Flags/Green.png "
        "Photo[Flags Photo ]@Adornments/Flags/Photo.jfif "
        "Red Flag[Flags Red Flag ]@Adornments/Flags/Red Flag.twpng",
        "    Old Torn[Flags Old Torn ]@Adornments/Flags/Old/Torn.tweps",
    };
    EXPECT_EQ(outline(*root), expected);

    TWAdornmentsFolder shallow(dir.filePath("Adornments"));
    // Depth 1 keeps the root's own folders but not theirs: Old under Flags goes, leaving the first
    // three lines.
    shallow.setMaxDepth(1);
    root = shallow.parseDatabase();
    ASSERT_TRUE(root);
    EXPECT_EQ(outline(*root), expected.mid(0, 3));

    disableEPS();
    // The same folder object is parsed again with EPS off. Old is index path {1, 0}, since Empty
    // is 0 and Flags is 1. It keeps its node but loses Torn, and it has no children, so {1, 0, 0}
    // is null.
    root = folder.parseDatabase();
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->nodeAtIndexPath({1, 0})->images.isEmpty());
    EXPECT_EQ(root->nodeAtIndexPath({1, 0, 0}), nullptr);

    EXPECT_EQ(TWAdornmentsFolder(dir.filePath("nothing")).parseDatabase(), nullptr);
    EXPECT_EQ(pngReaders.readersSeen() + readers.readersSeen(), 0);
}

// The adornment keys include ImagePath, so "png", or "red" in a folder name, matches through the
// path. The graphics keys look only at keywords and name. An empty search returns every record in
// its order.
TEST(MediaRecords, SearchMatchesAnyKeyIgnoringCase)
{
    const QList<QVariantMap> records{
        TWMediaRecord::recordForPicture("/lib/Flags/Red.twpng", "Flags Red "),
        TWMediaRecord::recordForPicture("/lib/Star.png", "Star "),
        TWMediaRecord::recordForPicture("/lib/red/Blue.png", "Blue "),
    };
    // With these keys "RED" matches Red through its keywords and Blue through "/lib/red/". Star
    // matches neither.
    const QStringList adornmentKeys{TWMediaRecord::Caption, TWMediaRecord::ImagePath,
                                    TWMediaRecord::Keywords};
    const QStringList graphicsKeys{TWMediaRecord::Keywords, TWMediaRecord::ImageName};
    const struct
    {
        QStringList keys;
        QString search;
        QStringList names;
    } cases[] = {
        {adornmentKeys, "RED", {"Red", "Blue"}},
        {graphicsKeys, "red", {"Red"}},
        {graphicsKeys, "png", {}},
        {adornmentKeys, "png", {"Red", "Star", "Blue"}},
        {graphicsKeys, "", {"Red", "Star", "Blue"}},
    };
    // The search string is added to a failure message, so the failing case can be told apart.
    for (const auto &c : cases) {
        QStringList names;
        for (const QVariantMap &r : TWMediaRecord::search(records, c.keys, c.search))
            names.append(r.value(TWMediaRecord::ImageName).toString());
        EXPECT_EQ(names, c.names) << c.search.toStdString();
    }
}
