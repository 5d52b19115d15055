/*
 * Exercises UserDefaults, a key-value store kept in an INI file: values registered in memory sit
 * beneath the values the user stored, typed reads convert whatever the file gives back, and
 * synchronize writes the stored values so a fresh object on the same path sees them. Each test
 * works in its own temporary directory through the fixture's path. The tests check key escaping
 * against QSettings groups, when the changed signal fires, that iniText gives what QSettings
 * itself would read back, and that a pipe or a link to one at the path is neither read from nor
 * written through.
 */
#include "FifoWatch.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace {

// Gives each test a fresh temporary directory, removed with the fixture, so files from one test
// never reach another.
class UserDefaultsTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Every UserDefaults in a test that is built on path() shares this one file, which is how a
    // new object reads back what an earlier one synchronized.
    QString path() const { return dir.filePath("defaults.ini"); }
};

} // namespace

TEST_F(UserDefaultsTest, StoredValuesOverlayRegisteredOnesAndReadBackTyped)
{
    ASSERT_TRUE(dir.isValid());
    {
        // This object writes; its scope ends before a second object opens the same file, so later
        // reads show only what reached disk.
        UserDefaults d(path());
        d.registerDefaults({{"TWAutoSaveTime", 30}, {"TWFindIgnoreCase", true}});
        EXPECT_EQ(d.integerForKey("TWAutoSaveTime"), 30);
        // Storing 5 makes the key a stored value, which hides any registered value for it.
        d.setInteger(5, "TWAutoSaveTime");
        d.registerDefaults({{"TWAutoSaveTime", 45}}); // the user's value still wins
        EXPECT_EQ(d.integerForKey("TWAutoSaveTime"), 5);
        d.setBool(false, "TWFindIgnoreCase");
        d.setDouble(0.25, "double");
        // Expects 0.25 to read as true, so boolForKey must take any non-zero real as true rather
        // than truncate it to 0.
        EXPECT_TRUE(d.boolForKey("double"));
        d.setString("YES", "yes");
        // Later checks expect this text to read as the integer 42 while stringForKey gives it back
        // unchanged, spaces and all.
        d.setString("  42 apples", "text");
        EXPECT_TRUE(d.synchronize());
    }
    // Registration lives in memory only; stored values come back from the file.
    UserDefaults d(path());
    // A new object on the same path has no registrations, so 5 can only come from the file.
    EXPECT_EQ(d.integerForKey("TWAutoSaveTime"), 5);
    EXPECT_FALSE(d.boolForKey("TWFindIgnoreCase"));
    // The file gives the boolean back as text; every typed read must see it.
    EXPECT_EQ(d.integerForKey("TWFindIgnoreCase"), 0);
    d.setBool(true, "flag");
    EXPECT_TRUE(d.synchronize());
    // A true stored and written must read back through the file as 1 and as 1.0.
    EXPECT_EQ(UserDefaults(path()).integerForKey("flag"), 1);
    EXPECT_EQ(UserDefaults(path()).doubleForKey("flag"), 1.0);
    // 1e300 lies far beyond the long long range, so integerForKey is expected to clamp to the
    // largest long long.
    d.setDouble(1e300, "huge");
    EXPECT_EQ(d.integerForKey("huge"), std::numeric_limits<long long>::max());
    EXPECT_DOUBLE_EQ(d.doubleForKey("double"), 0.25);
    EXPECT_TRUE(d.boolForKey("double")); // a real, though the file gives it back as text
    // The text YES is expected to read as true.
    EXPECT_TRUE(d.boolForKey("yes"));
    EXPECT_EQ(d.integerForKey("text"), 42);
    EXPECT_EQ(d.stringForKey("text"), "  42 apples");
    // Absent keys read as zero values; registered numbers as text without locale.
    EXPECT_EQ(d.integerForKey("missing"), 0);
    // An absent key gives a null QString, not merely an empty one.
    EXPECT_TRUE(d.stringForKey("missing").isNull());
    // Registering TWFindIgnoreCase as true does not override the false that came from the file.
    d.registerDefaults({{"TWFindIgnoreCase", true}, {"TWAutoSaveTime", 30}, {"ratio", 0.25}});
    EXPECT_EQ(d.stringForKey("ratio"), "0.25");
    EXPECT_TRUE(d.boolForKey("ratio"));
    EXPECT_FALSE(d.boolForKey("TWFindIgnoreCase"));
    // Removing the stored false reveals the registered true beneath it.
    d.removeObjectForKey("TWFindIgnoreCase");
    EXPECT_TRUE(d.boolForKey("TWFindIgnoreCase"));
    d.setObject(QVariant(), "TWAutoSaveTime"); // an invalid value removes
    // With the stored value gone, the registered 30 shows through.
    EXPECT_EQ(d.integerForKey("TWAutoSaveTime"), 30);
}

// Each key gets its own number i + 1, so a key mangled or merged with another on the round trip
// reads back a wrong number or zero.
TEST_F(UserDefaultsTest, KeysWithSlashesBackslashesAndPercentsRoundTrip)
{
    // The keys mix slashes that QSettings would treat as group separators, backslashes, spaces,
    // percent signs including an escape-like %2F, and characters that mean something in INI text.
    const QStringList keys = {
        "Export/Path", "Export/Path/Deeper", "a\\b",      "with space",    "50% off/x",
        "a%2Fb",       "/leading",           "trailing/", "double//slash", "Export Path = yes;"};
    {
        UserDefaults d(path());
        for (int i = 0; i < keys.size(); ++i)
            d.setInteger(i + 1, keys[i]);
        // Export is both a plain key and a prefix of Export/Path; both must survive side by side.
        d.setString("no group", "Export");
        d.synchronize();
    }
    UserDefaults d(path());
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(d.integerForKey(keys[i]), i + 1) << keys[i].toStdString();
    EXPECT_EQ(d.stringForKey("Export"), "no group");
    // storedKeys must list the keys as given, unescaped, and nothing else; both lists are sorted
    // because no order is relied on.
    QStringList stored = d.storedKeys(), expected = keys;
    expected << "Export";
    stored.sort();
    expected.sort();
    EXPECT_EQ(stored, expected);
    // Nothing became a settings group.
    EXPECT_TRUE(QSettings(path(), QSettings::IniFormat).childGroups().isEmpty());
    // A percent sign not followed by two hex digits is left as it stands.
    EXPECT_EQ(UserDefaults::unescapeKey("100%"), "100%");
}

// changed fires when the value a key reads as changes, counting registered values, and names that
// key.
TEST_F(UserDefaultsTest, ChangeSignalNamesTheKeyOnlyWhenTheValueChanges)
{
    UserDefaults d(path());
    QStringList changes;
    // Collects each key the signal names, in order, for the comparison at the end.
    QObject::connect(&d, &UserDefaults::changed, [&](const QString &key) { changes << key; });
    // A key that had no value now reads 1, so this emits the first a.
    d.registerDefaults({{"a", 1}});
    // 2 replaces the registered 1 and emits; the same 2 again on the next line changes nothing and
    // stays silent.
    d.setInteger(2, "a");
    d.setInteger(2, "a");
    d.registerDefaults({{"a", 3}}); // hidden by the stored value
    d.removeObjectForKey("a");      // back to the registered 3
    // A second removal finds nothing stored and stays silent.
    d.removeObjectForKey("a");
    d.setInteger(3, "a"); // stored, but the value stays 3
    d.setString("x", "b/c");
    // An empty key is refused without a signal, and nothing can be read back under it.
    d.setInteger(1, QString()); // refused
    // Four changes in all: registering 1, setting 2, removing back to 3, and the new key b/c.
    EXPECT_EQ(changes, QStringList({"a", "a", "a", "b/c"}));
    EXPECT_FALSE(d.objectForKey(QString()).isValid());
}

// Writes the same values once through QSettings and once through iniText, reads both files with
// QSettings, and requires the same keys and an equal value for each.
TEST_F(UserDefaultsTest, TheWrittenFileReadsBackAsQSettingsOwnWouldForEveryKindOfValue)
{
    // The values cover what QSettings writes in different ways: numbers, empty and spaced text,
    // characters INI needs escaped, text beginning with @, non-ASCII text, lists of zero, one and
    // several items, raw bytes with NUL, a map, a QRect, and keys with spaces and non-ASCII
    // characters.
    const QVariantMap values = {
        {"bool", true},
        {"int", -42},
        {"long", 1LL << 40},
        {"real", 0.1},
        {"huge", 1e300},
        {"empty", QString()},
        {"spaces", QString(" lead and trail ")},
        {"separators", QString("a,b;c=d")},
        {"escapes", QString("quote\" back\\ tab\t line\n return\r bell\a")},
        {"controls then hex digits", QString::fromUtf8("\x01"
                                                       "a\x02"
                                                       "9F")},
        {"at", QString("@at")},
        {"at at", QString("@@")},
        {"looks serialised", QString("@Variant(x)")},
        {"wide", QString::fromUtf8("Grüße 😀 中文")},
        {"no list", QStringList()},
        {"list of one", QStringList{"one"}},
        {"list", QStringList{"a", "b, c", " d "}},
        {"mixed list", QVariantList{1, "x", 2.5}},
        {"variant list of one", QVariantList{"single"}},
        {"bytes", QByteArray("\x00\xff\x7f"
                             "A\\",
                             6)},
        {"map", QVariantMap{{"k", 1}, {"l", QStringList{"m"}}}},
        {"rect", QRect(1, 2, 3, 4)},
        {"key with space", 1},
        {QString::fromUtf8("key ü 😀 %25 a.b-c_d"), 2},
    };
    // ours holds iniText's output, theirs what QSettings itself writes.
    const QString ours = dir.filePath("ours.ini"), theirs = dir.filePath("theirs.ini");
    {
        // Leaving this scope destroys the QSettings, which writes theirs.ini before the copy is
        // taken.
        QSettings settings(theirs, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    // Read from a copy: QSettings would answer from what the writer held.
    ASSERT_TRUE(QFile::copy(theirs, theirs + ".copy"));
    QFile file(ours);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // iniText builds the whole file's bytes from the map without touching disk, and the raw QFile
    // write puts them down unchanged.
    file.write(UserDefaults::iniText(values));
    file.close();
    const QSettings expected(theirs + ".copy", QSettings::IniFormat);
    const QSettings read(ours, QSettings::IniFormat);
    // Text QSettings could not parse would show as a status other than NoError.
    EXPECT_EQ(read.status(), QSettings::NoError);
    EXPECT_EQ(read.allKeys(), expected.allKeys());
    for (const QString &key : expected.allKeys())
        EXPECT_EQ(read.value(key), expected.value(key)) << key.toStdString();
}

TEST_F(UserDefaultsTest, OnlyARegularFileIsReadAndNothingElseIsWrittenThrough)
{
    ASSERT_TRUE(dir.isValid());
    // Only pipes this test made: a link to a device would be the machine's.
    const QString pipe = dir.filePath("pipe");
    const QString file = dir.filePath("kept.ini");
    // Three things stand at the settings path in turn: a pipe, a link to a pipe, and a link to a
    // regular file; only the last is read and written through.
    const struct
    {
        const char *name;
        QString linkTo; // empty: a pipe stands at the path itself
        bool writtenThrough;
    } cases[] = {
        {"a pipe", {}, false},
        {"a link to a pipe", pipe, false},
        {"a link to a file", file, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts clean: the settings path, the pipe and the kept file are removed and
        // made again.
        QFile::remove(path());
        QFile::remove(pipe);
        QFile::remove(file);
        {
            QFile kept(file);
            ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
            // kept.ini holds old=1, so a read through the link shows as integerForKey("old") being
            // 1.
            kept.write("[General]\nold=1\n");
        }
        // The pipe exists in every case, even when only a link at the path leads to it.
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        if (c.linkTo.isEmpty())
            ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
        else
            ASSERT_TRUE(QFile::link(c.linkTo, path()));
        // FifoWatch watches whichever pipe the settings path leads to; optional lets it be ended
        // at a chosen point by reset.
        std::optional<FifoWatch> watch(std::in_place, c.linkTo.isEmpty() ? path() : pipe);
        // The program starts from the defaults, without waiting on the pipe.
        UserDefaults d(path());
        EXPECT_EQ(d.integerForKey("old"), c.writtenThrough ? 1 : 0);
        // No reader opened the pipe, which would otherwise wait for a writer.
        EXPECT_EQ(watch->readersSeen(), 0);
        watch.reset(); // a file stands at the path from here on
        d.setInteger(2, "new");
        EXPECT_TRUE(d.synchronize());
        EXPECT_EQ(UserDefaults(path()).integerForKey("new"), 2);
        // The link is kept only when it led to a regular file; otherwise a plain file replaced
        // whatever stood at the path.
        EXPECT_EQ(QFileInfo(path()).isSymLink(), c.writtenThrough);
        // The pipe is still a pipe: nothing was written into or over it.
        struct stat info
        {};
        ASSERT_EQ(::stat(QFile::encodeName(pipe).constData(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        // The kept file gets the new value only when the link to it was written through.
        EXPECT_EQ(UserDefaults(file).integerForKey("new"), c.writtenThrough ? 2 : 0);
    }
}
