/*
 * Tests the string-table parser, the tables shipped with the program, and TWLocalizedString
 * lookups. The broadest check scans every .cpp and .h file under the source tree with regular
 * expressions for literal keys passed to TWLocalizedString or its per-file wrappers. It then looks
 * each key up and expects non-blank text that does not look like an identifier key. A key that is
 * not a string literal in one of the listed forms is not scanned, and so not checked.
 */
#include "platform/TWLocalizedString.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// entries is what parse returns even when it fails, and fails says whether it reports an error.
struct ParseCase {
    const char *name;
    const char *text;
    QHash<QString, QString> entries;
    bool fails;
};

TEST(StringTableTest, ParsesEntriesEscapesAndComments)
{
    // A failed parse keeps the entries read before the error: the missing-semicolon case still
    // yields "a". Entries inside block or line comments are hidden. Escapes for quote, backslash,
    // newline and tab are decoded in the value.
    const ParseCase cases[] = {
        {"empty", "", {}, false},
        {"one entry", R"re("a-b" = "A b";)re", {{"a-b", "A b"}}, false},
        {"comments and spacing",
         "/* head\n \"x\" = \"no\"; */\n// \"y\" = \"no\";\n  \"k\"=\"v\" ;\n",
         {{"k", "v"}},
         false},
        {"escapes", R"re("q" = "say \"hi\"\\\n\tend";)re", {{"q", "say \"hi\"\\\n\tend"}}, false},
        {"non-ASCII", "\"\xc3\xa9\" = \"\xe2\x80\xa6\";", {{"\u00e9", "\u2026"}}, false},
        {"missing semicolon keeps what came before", "\"a\" = \"1\";\n\"b\" = \"2\"", {{"a", "1"}}, true},
        {"unterminated text", "\"a\" = \"1;\n", {}, true},
        {"unknown escape", R"re("a" = "\q";)re", {}, true},
        {"bare word", "a = \"1\";", {}, true},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_EQ(StringTable::parse(QString::fromUtf8(c.text), &error), c.entries);
        // Both the returned table and the error are checked for each case.
        EXPECT_EQ(!error.isEmpty(), c.fails) << error.toStdString();
    }
}

TEST(StringTableTest, ShipsTheTablesTheSystemReadsWithVisibleTexts)
{
    // Only these six tables are checked here, and their values must be non-blank after trimming.
    const QStringList names = StringTable::shippedNames();
    for (const char *table : {StringTable::DadoZiz, StringTable::General,
                              StringTable::GraphicStyleNames, StringTable::MapStyleNames,
                              StringTable::GraphicCategories, StringTable::Graphics}) {
        SCOPED_TRACE(table);
        EXPECT_TRUE(names.contains(QLatin1String(table)));
        const auto &entries = StringTable::shipped(QLatin1String(table));
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            EXPECT_FALSE(it.value().trimmed().isEmpty()) << it.key().toStdString();
    }
}

// A key written as an identifier ("DadoZiz-Title") rather than as English words.
bool looksLikeRawKey(const QString &text)
{
    // Matches "DadoZiz-Title" or "New-Branch". It does not match "Mind Map %d", which has spaces,
    // or "e-mail", because each part after a hyphen must start with a capital letter.
    static const QRegularExpression raw(QStringLiteral("^[A-Za-z0-9]+(-[A-Z][A-Za-z0-9]*)+$"));
    return raw.match(text).hasMatch();
}

struct Lookup {
    QString table, key, where;
};

// Every literal key the sources look up, through TWLocalizedString or the
// per-file helpers that wrap it.
QList<Lookup> lookupsInSources()
{
    // Optionally one of three wrappers, then a double-quoted literal that may contain escaped
    // characters; the literal's contents are the key.
    const QString literal = QStringLiteral(R"re(\s*(?:QStringLiteral\(|QString::from\w+\(|QLatin1String\()?\s*"((?:[^"\\]|\\.)*)\")re");
    struct Form {
        QRegularExpression pattern;
        const char *table; // nullptr: the table is the first capture
    };
    // The first form takes its table either as a StringTable constant's identifier (capture 1) or
    // as a quoted name (capture 2), with the key in capture 3. Each other form names a fixed
    // table, with the key in capture 1.
    const Form forms[] = {
        {QRegularExpression(QStringLiteral(R"re(TWLocalizedString\(\s*(?:StringTable::(\w+)|"(\w+)")\s*,)re") + literal),
         nullptr},
        {QRegularExpression(QStringLiteral(R"re(\bdadoZiz\()re") + literal), StringTable::DadoZiz},
        {QRegularExpression(QStringLiteral(R"re(\bgeneral\()re") + literal), StringTable::General},
        {QRegularExpression(QStringLiteral(R"re(\bpptString\()re") + literal), StringTable::PowerPoint},
        {QRegularExpression(QStringLiteral(R"re(\bnameUndoAction\()re") + literal), StringTable::DadoZiz},
        {QRegularExpression(QStringLiteral(R"re(\bdefaultText\()re") + literal), StringTable::DadoZiz},
    };
    QList<Lookup> found;
    // Reaches the source tree from the test-data folder, two levels up.
    QDirIterator files(QStringLiteral(THINKWEB_TEST_DATA "/../../src"),
                       {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // Files that cannot be opened are skipped without notice.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(file.readAll());
        for (const Form &form : forms) {
            for (auto it = form.pattern.globalMatch(source); it.hasNext();) {
                const auto match = it.next();
                // literal is appended to every pattern, so the key is always the last capture.
                const int keyGroup = form.pattern.captureCount();
                const QString table = form.table ? QString::fromLatin1(form.table)
                                      : match.captured(1).isEmpty() ? match.captured(2)
                                                                    : match.captured(1);
                // where keeps the last two path parts, such as "palettes/X.cpp", for the trace
                // message.
                found.append({table, match.captured(keyGroup),
                              file.fileName().section(QLatin1Char('/'), -2)});
            }
        }
    }
    return found;
}

// Returns the StringTable constant whose text equals name, or null when none does.
const char *tableConstant(const QString &name)
{
    for (const char *table : {StringTable::DadoZiz, StringTable::General, StringTable::ScreenWriter,
                              StringTable::PowerPoint, StringTable::GraphicStyleNames,
                              StringTable::MapStyleNames, StringTable::GraphicCategories,
                              StringTable::Graphics})
        if (name == QLatin1String(table))
            return table;
    return nullptr;
}

TEST(StringTableTest, EveryKeyTheSourcesLookUpResolvesToVisibleText)
{
    const QList<Lookup> lookups = lookupsInSources();
    QSet<QString> keys;
    for (const Lookup &l : lookups)
        keys.insert(l.key);
    // The scan must keep finding the lookups, including the identifier keys.
    EXPECT_GT(lookups.size(), 300);
    EXPECT_TRUE(keys.contains(QStringLiteral("DadoZiz-Title")));
    EXPECT_TRUE(keys.contains(QStringLiteral("New-Branch")));

    for (const Lookup &l : lookups) {
        SCOPED_TRACE((l.where + QLatin1Char(' ') + l.table + QLatin1Char(':') + l.key).toStdString());
        const QByteArray table = l.table.toLatin1();
        const char *known = tableConstant(l.table);
        // Unknown table names are passed as their own Latin-1 bytes; table stays alive for the
        // whole call.
        const QString text = TWLocalizedString(known ? known : table.constData(), l.key);
        EXPECT_FALSE(text.trimmed().isEmpty());
        EXPECT_FALSE(looksLikeRawKey(text)) << text.toStdString();
    }
}

// Identifier keys map to English text. A key with no entry comes back unchanged, and a table that
// does not exist gives back the key rather than another table's text.
TEST(StringTableTest, IdentifierKeysHaveEnglishTexts)
{
    const struct {
        const char *table, *key, *text;
    } cases[] = {
        {StringTable::DadoZiz, "DadoZiz-Title", "Main Idea"},
        {StringTable::DadoZiz, "New-Branch", "New Branch"},
        {StringTable::DadoZiz, "DadoZiz %d", "Mind Map %d"},
        {StringTable::DadoZiz, "Edit text", "Edit text"},         // English keys stand
        {StringTable::MapStyleNames, "Night", "Night"},
        {StringTable::Graphics, "Some Word", "Some Word"},          // no entry: the key
        {"NoSuchTable", "DadoZiz-Title", "DadoZiz-Title"},          // tables do not mix
    };
    for (const auto &c : cases)
        EXPECT_EQ(TWLocalizedString(c.table, QString::fromUtf8(c.key)), QString::fromUtf8(c.text))
            << c.table << ":" << c.key;
}

} // namespace
