/*
 * Builds a small WordNet database in a temporary folder, points WNSEARCHDIR at it, and loads the
 * suggestion plug-in from the build's plug-in folder to check its related words and definitions
 * against that data. The fixture writes each data file before its index, recording every synset's
 * byte offset, so index lines and pointers can name those offsets through {id} placeholders. The
 * controller tests must reset TWSuggestionsController and give it a plug-in folder before asking
 * it anything. The last test uses the system's own database, and all of it compiles only when the
 * build defines THINKWEB_SUGGESTION_PLUGIN_DIR.
 */
#include "NeedsInstalled.h"
#include "palettes/TWSuggestionsController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef THINKWEB_SUGGESTION_PLUGIN_DIR

namespace {

// A small database in the files' own form: synset lines begin with their
// byte offset, which pointers and the index refer to.
class WordNetFixture : public ::testing::Test
{
protected:
    // One data-file line before it is written: its offset is stored under id, and body is
    // everything that follows the offset.
    struct Synset
    {
        QString id;
        QString body; // with {id} placeholders for offsets
    };

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Within one file, forward pointers such as S1 to S3 resolve because writeData records
        // every offset before it substitutes any.
        writeData("noun", {{"S1", "05 n 02 dog 0 domestic_dog 0 002 @ {S2} n 0000 ~ {S3} n 0000 | "
                                  "a member of the genus Canis; \"the dog barked all night\""},
                           {"S2", "05 n 02 canine 0 canid 0 000 | any of various fissiped mammals"},
                           {"S3", "05 n 01 puppy 0 001 @ {S1} n 0000 | a young dog"}});
        writeData("verb", {{"V1", "38 v 01 run 0 000 02 + 01 00 + 22 01 | move fast by using "
                                  "one's feet; \"Don't run\""},
                           {"V2", "38 v 02 chase 0 dog 0 000 02 + 08 01 + 09 02 | go after with "
                                  "the intent to catch"}});
        writeIndex("noun",
                   {"canine n 1 0 1 0 {S2}", "dog n 1 2 @ ~ 1 0 {S1}", "puppy n 1 1 @ 1 0 {S3}"});
        writeIndex("verb", {"dog v 1 0 1 0 {V2}", "run v 1 0 1 0 {V1}"});
        // Points the plug-in's database search at the fixture folder; TearDown unsets it again.
        qputenv("WNSEARCHDIR", dir.path().toUtf8());
        loader.setFileName(QStringLiteral(THINKWEB_SUGGESTION_PLUGIN_DIR "/libIdeaspinner.so"));
        ASSERT_TRUE(loader.load()) << loader.errorString().toStdString();
        // qobject_cast gives null when the instance does not implement TWSuggestionProvider, and
        // the next assertion turns that into a failure.
        provider = qobject_cast<TWSuggestionProvider *>(loader.instance());
        ASSERT_TRUE(provider);
    }
    void TearDown() override { qunsetenv("WNSEARCHDIR"); }

    // Each {id} becomes that id's offset as eight zero-padded decimal digits; after the 58-byte
    // header, a data file's first synset is written as 00000058.
    QString substituted(QString text) const
    {
        for (auto it = offsets.cbegin(); it != offsets.cend(); ++it)
            text.replace("{" + it.key() + "}",
                         QStringLiteral("%1").arg(it.value(), 8, 10, QChar('0')));
        return text;
    }
    void writeData(const QString &pos, const QList<Synset> &synsets)
    {
        const QByteArray header = "  1 This database is a fixture.\n  2 Lines of the licence.\n";
        // Offsets are eight digits wide, so each line's length is known first.
        static const QRegularExpression placeholder(QStringLiteral("\\{[A-Z0-9]+\\}"));
        qint64 size = header.size();
        for (const Synset &s : synsets) {
            offsets.insert(s.id, size);
            // Counts bytes, not characters. 9 is the eight-digit offset plus its space. Swapping
            // each placeholder for eight zeros gives the body's length after substitution. 3
            // covers the two trailing spaces and the newline added below.
            size += 9 + QString(s.body).replace(placeholder, QString(8, '0')).toUtf8().size() + 3;
        }
        QByteArray text = header;
        for (const Synset &s : synsets)
            text += substituted("{" + s.id + "} " + s.body).toUtf8() + "  \n";
        write("data." + pos, text);
    }
    void writeIndex(const QString &pos, const QStringList &lines)
    {
        // Index lines only point into data files, so this substitutes offsets and records none.
        QByteArray text = "  1 This database is a fixture.\n";
        for (const QString &line : lines)
            text += substituted(line).toUtf8() + "  \n";
        write("index." + pos, text);
    }
    void write(const QString &name, const QByteArray &bytes)
    {
        // A failed assertion here returns from this helper only, so SetUp carries on writing the
        // other files.
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
    // Shared by every writeData and writeIndex call, so ids must be unique across nouns and verbs.
    QMap<QString, qint64> offsets;
    QPluginLoader loader;
    // The instance belongs to the loader; the fixture never deletes it.
    TWSuggestionProvider *provider = nullptr;
};

} // namespace

TEST_F(WordNetFixture, RelatedWordsLeaveOutTheWordsAndTheExcluded)
{
    EXPECT_EQ(provider->version(), 1);
    // Synonyms from every sense, nouns before verbs and with underscores turned into spaces, come
    // before the words reached through pointers. The queried word and the excluded words are
    // matched regardless of case, as "Dog" and "Domestic Dog" show. Unknown words give an empty
    // list, and so does "run", which has neither synonyms nor pointers.
    const struct
    {
        QStringList words, excluded, expected;
    } cases[] = {
        {{"dog"}, {"puppy"}, {"domestic dog", "chase", "canine", "canid"}},
        {{"Dog"}, {}, {"domestic dog", "chase", "canine", "canid", "puppy"}},
        {{"canine"}, {}, {"canid"}},
        {{"puppy"}, {"Domestic Dog"}, {"dog"}},
        {{"aardvark", "zebra"}, {}, {}},
        {{"run"}, {}, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(provider->getSuggestedWordsForWords(c.words, c.excluded), c.expected)
            << c.words.join(' ').toStdString();
}

TEST_F(WordNetFixture, DefinitionsCarryTheirFormAndTheVerbFramesOfTheWord)
{
    // One sense as the plug-in reports it: the gloss without its quoted example and the semicolon
    // before it, the word asked about as avatar, and the verb frames that apply to that word.
    const auto definition = [](const char *text, const char *avatar, QStringList frames) {
        return QVariant(
            QVariantMap{{"definition", text}, {"avatar", avatar}, {"verbFrames", frames}});
    };
    // Only words with an index line get definitions, so "chase" gets none even though it is a
    // synonym in V2. Frames for word 00 apply to every word of the synset, as in V1, but each of
    // V2's frames is tied to one word, so "dog", V2's second word, gets only its own.
    const struct
    {
        QString word;
        QVariantList expected;
    } cases[] = {
        {"dog",
         {definition("a member of the genus Canis", "dog", {}),
          definition("go after with the intent to catch", "dog", {"Somebody ----s somebody"})}},
        {"chase", {}},
        {"run",
         {definition("move fast by using one's feet", "run",
                     {"Something ----s", "Somebody ----s PP"})}},
        {"puppy", {definition("a young dog", "puppy", {})}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(provider->getDefinitionsForWord(c.word), c.expected) << c.word.toStdString();

    // Without the database there is nothing to say.
    qputenv("WNSEARCHDIR", dir.filePath("missing").toUtf8());
    EXPECT_TRUE(provider->getDefinitionsForWord("dog").isEmpty());
    EXPECT_TRUE(provider->getSuggestedWordsForWords({"dog"}, {}).isEmpty());
}

TEST_F(WordNetFixture, TheControllerLoadsThePluginFromItsFolder)
{
    // QPluginLoader::metaData() holds the plug-in's embedded JSON under the MetaData key.
    const QJsonObject meta = loader.metaData().value("MetaData").toObject();
    EXPECT_EQ(meta.value("CFBundleVersion").toString(), "4.0");
    // reset clears whatever an earlier test left. bps() can equal the fixture's provider because
    // Qt shares one root instance per plug-in library.
    TWSuggestionsController::reset();
    TWSuggestionsController::setPluginFolder(QStringLiteral(THINKWEB_SUGGESTION_PLUGIN_DIR));
    EXPECT_TRUE(TWSuggestionsController::suggestionPluginInstalled());
    EXPECT_EQ(TWSuggestionsController::bps(), provider);
    // A word missing from the database, here one with a non-ASCII letter, adds nothing, so only
    // canine's related word remains.
    EXPECT_EQ(TWSuggestionsController::suggestionsForWords({"canine", "naïve"}, {}),
              QStringList{"canid"});
    // Resetting and setting an empty folder put the controller back on its default search for the
    // tests that follow.
    TWSuggestionsController::reset();
    TWSuggestionsController::setPluginFolder(QString());
}

// Where WordNet's database is installed, the build puts the plug-in where the
// program looks for it, and the real database answers.
TEST(WordNetInstalled, TheProgramFindsThePluginAndItsDatabase)
{
    // Detects the system database by one of its files.
    if (!QFileInfo::exists(QStringLiteral("/usr/share/wordnet/index.noun")))
        NEEDS_INSTALLED("WordNet's database is not installed (scripts/install-deps installs it)");
    TWSuggestionsController::reset();
    TWSuggestionsController::setPluginFolder(QString());
    // With an empty plug-in folder the controller must still find the bundle; on failure the
    // assertion prints the folder it searched.
    const std::optional<QString> bundle = TWSuggestionsController::suggestionsBundlePath();
    ASSERT_TRUE(bundle) << TWSuggestionsController::pluginFolder().toStdString();
    EXPECT_TRUE(TWSuggestionsController::suggestionPluginInstalled());
    // A missing answer fails the assertion, and an empty list fails the expectation after it.
    const std::optional<QStringList> words =
        TWSuggestionsController::suggestionsForWords({"dog"}, {});
    ASSERT_TRUE(words);
    EXPECT_FALSE(words->isEmpty());
    TWSuggestionsController::reset();
}

#endif
