#include "DocumentTestSupport.h"
#include "FileSizeLimit.h"
#include "StyleTestSupport.h"

#include "application/KeptDocuments.h"
#include "application/TWTemplate.h"
#include "exchange/KeynoteExportController.h"
#include "exchange/TWExportController.h"
#include "exchange/TWOPMLExport.h"
#include "graphics/TWTextArea.h"
#include "palettes/TWGraphicBindingController.h"
#include "palettes/TWGraphicStyleController.h"
#include "palettes/TWGraphicStyleEditor.h"
#include "palettes/TWMapStyleController.h"
#include "palettes/TWStyleView.h"
#include "palettes/TWThemePanels.h"
#include "styles/TWStyleManager.h"
#include "styles/TWTheme.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QMenu>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>
#include <sys/resource.h>

namespace {

// Text of `size` characters that no compression shrinks, so that a packed
// file grows with it too.
QString padding(int size)
{
    QRandomGenerator random{quint32(size)};
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random.bounded(256));
    return QString::fromLatin1(bytes.toBase64().left(size));
}

// Every file under `folder` by name, with a digest of its bytes: kept work
// moves between a place and its holding folder, and a file left beside
// would show too. The note of who holds kept work comes and goes with it.
std::string filesUnder(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (it.fileName() == u"holder")
            continue;
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : "unread";
        files << it.fileName() + u' ' + QString::number(bytes.size()) + u' ' +
                     QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
    }
    files.sort();
    return files.join(u'\n').toStdString();
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The document's text of a package, as a reader gets it.
QByteArray packedText(const QString &path)
{
    const std::optional<PackageData> entries = TWFileIO::documentDictionaryFromFile(path);
    return entries ? entries->value(QStringLiteral("Thinkweb/Contents.xml")) : QByteArray();
}

class WholeWrites : public DocumentTest
{
protected:
    StyleTest::ScopedDataHome home;
};

// Run in a process of its own (see the next test): the limit binds only it.
TEST_F(WholeWrites, EveryWriterLeavesTheOldFileAsItWasAndSaysSoWhenTheDiskRefuses)
{
    if (!isFileSizeChild())
        GTEST_SKIP() << "run by WholeWritesInAProcess";
    TWDocument *document = untitled();
    TWMapsDoc &maps = *document->mapsDocument();
    TWMap &map = *maps.currentMap();
    const auto setText = [&map](const QString &text) {
        map.root()->enclosedTextArea()->setString(text);
    };
    // Whether an alert of `title` that names the cause came after the first `before`.
    const auto alerted = [this](qsizetype before, const QString &title) {
        for (qsizetype i = before; i < alerts.alerts().size(); ++i)
            if (alerts.alerts()[i].title == title &&
                alerts.alerts()[i].message.contains(QStringLiteral("File too large")))
                return true;
        return false;
    };

    TWExportController exporter;
    const QString exports = dir.filePath("exports");
    QDir().mkpath(exports);
    // What the user names is named as long as a disk takes (249 to 255
    // bytes), which leaves no room for a temporary name made from it.
    const QString named = QString(245, u'n');
    const QString opml = exports + "/" + named + ".opml", png = exports + "/" + named + ".png",
                  keynote = exports + "/" + named + ".key";

    TWStyleManager &library = TWStyleManager::sharedStyleManager();
    library.reloadMapStyles();
    auto keeper = TWStyle::create(TWStyle::MapStyle);
    keeper->setName("Keeper");
    ASSERT_TRUE(library.saveStyle(keeper));
    TWMapStyleController styles;
    styles.setDocument(document);
    styles.applyStyle(keeper);
    // A graphic style the central branch's shape has, selected.
    auto shapes = TWStyle::create(TWStyle::GraphicStyle);
    shapes->setName("Shapes");
    ASSERT_TRUE(library.saveStyle(shapes));
    map.root()->mainGraphic()->setStyleID(shapes->identifier());
    map.removeAllSelectedGraphics();
    map.insertObjectInSelectedGraphicsAtIndex(map.root()->mainGraphic(), 0);
    TWGraphicBindingController &binding = *document->graphicBindingController();
    binding.update();
    ASSERT_EQ(binding.currentStyle(), shapes);
    TWGraphicStyleController graphicStyles;
    graphicStyles.setDocument(document);

    const QString standardThemes = dir.filePath("themes"), customThemes = dir.filePath("mine");
    QDir().mkpath(standardThemes);
    QDir().mkpath(customThemes);
    TWThemeManager themes(standardThemes, customThemes);
    ASSERT_TRUE(themes.createNewCustomThemeWithName("Existing", map));
    TWThemeSavePanelController themePanel(themes);
    themePanel.themeSavePanel();

    const QString standardTemplates = dir.filePath("templates"),
                  customTemplates = dir.filePath("own");
    QDir().mkpath(customTemplates);
    TWTemplateController templates(standardTemplates, customTemplates);

    const QString settings = dir.filePath("settings");
    UserDefaults keptSettings(settings + "/thinkweb.ini");
    QStringList settingsWritten;
    KeptDocuments kept(dir.filePath("kept"));

    struct Writer
    {
        const char *name;
        QString folder;
        // Writes `text` the user's way; true when the user is told it failed.
        std::function<bool(const QString &text)> write;
        // Whether what is there now holds `text`, whole.
        std::function<bool(const QString &text)> holds;
    };
    const Writer writers[] = {
        {"OPML export", exports,
         [&](const QString &text) {
             setText(text);
             const qsizetype before = alerts.alerts().size();
             TWOPMLExport().exportDadoZiz(map, opml, exporter);
             return alerted(before, "Error saving file");
         },
         [&](const QString &text) {
             return contents(opml).endsWith("</opml>\n") && contents(opml).contains(text.toUtf8());
         }},
        {"picture export", exports,
         [&](const QString &text) {
             const qsizetype before = alerts.alerts().size();
             exporter.writeData(text.toLatin1(), png);
             return alerted(before, "Error saving file");
         },
         [&](const QString &text) { return contents(png) == text.toLatin1(); }},
        {"Keynote export over an earlier one", exports,
         [&](const QString &text) {
             setText(text);
             const qsizetype before = alerts.alerts().size();
             KeynoteExportController::sharedExporter().exportMapsToFiles(
                 {{maps.currentMap(), keynote}});
             return alerted(before, "Error exporting to Keynote");
         },
         [&](const QString &text) {
             return contents(keynote + "/index.apxl").contains(text.toUtf8());
         }},
        {"map style update", library.mapFolder(true),
         [&](const QString &text) {
             keeper->setName(text);
             const qsizetype before = alerts.alerts().size();
             alerts.queueAlertResponse(0); // OK to "will be updated"
             styles.askToUpdateSelectedStyle();
             return alerted(before, "The style could not be saved.");
         },
         [&](const QString &text) {
             const TWStyleManager::StyleList read =
                 TWStyleManager::stylesInFolder(library.mapFolder(true));
             return read.size() == 1 && read.first()->name() == text;
         }},
        {"graphic style update", library.graphicFolder(true),
         [&](const QString &text) {
             shapes->setName(text);
             const qsizetype before = alerts.alerts().size();
             alerts.queueAlertResponse(0); // OK to "will be updated"
             alerts.queueAlertResponse(1); // existing graphics as they are
             graphicStyles.updateSelectedStyle();
             TWGraphicStyleEditor::sharedGraphicStyleEditor().cancel();
             const bool told = alerted(before, "The style could not be saved.");
             // Not said to be updated when it was not.
             bool saidUpdated = false;
             for (qsizetype i = before; i < alerts.alerts().size(); ++i)
                 saidUpdated |= alerts.alerts()[i].title.startsWith("The style has been updated.");
             if (told)
                 alerts.clear();
             return told && !saidUpdated;
         },
         [&](const QString &text) {
             const TWStyleManager::StyleList read =
                 TWStyleManager::stylesInFolder(library.graphicFolder(true));
             return read.size() == 1 && read.first()->name() == text;
         }},
        {"theme update", customThemes,
         [&](const QString &text) {
             themePanel.setMap(maps.currentMap());
             themePanel.setUpdateExistingTheme(true);
             themePanel.themesArrayController()->setThemes(themes.orderedThemes());
             themePanel.themesArrayController()->selectTheme(0);
             if (const std::shared_ptr<TWTheme> theme =
                     themePanel.themesArrayController()->selectedTheme())
                 theme->name = text;
             themePanel.themeSavePanel()->show();
             const qsizetype before = alerts.alerts().size();
             themePanel.save();
             // Told, and the panel stays for another try.
             return alerted(before, "The theme could not be saved.") &&
                    themePanel.themeSavePanel()->isVisible();
         },
         [&](const QString &text) {
             themes.reloadCustomThemes();
             const TWThemeManager::ThemeList read = themes.orderedThemes();
             return read.size() == 1 && read.first()->name == text;
         }},
        {"template", customTemplates,
         [&](const QString &text) {
             setText(text);
             const qsizetype before = alerts.alerts().size();
             alerts.queueAlertResponse(0); // replace the template of that name
             templates.saveMapsDocumentAsTemplate(maps, named.left(240));
             return alerted(before, "The template could not be saved.");
         },
         [&](const QString &text) {
             return packedText(customTemplates + "/" + named.left(240) + ".twtemplate")
                 .contains(text.toUtf8());
         }},
        // One object throughout, as the program keeps one, and a key of its
        // own for every write: what a failed write could not write is still
        // written by the next.
        {"settings", settings,
         [&](const QString &text) {
             settingsWritten << text;
             keptSettings.setString(text, QStringLiteral("Big %1").arg(settingsWritten.size()));
             return !keptSettings.synchronize();
         },
         [&](const QString &text) {
             const UserDefaults read(settings + "/thinkweb.ini");
             for (qsizetype i = 0; i < settingsWritten.size(); ++i)
                 if (read.stringForKey(QStringLiteral("Big %1").arg(i + 1)) != settingsWritten[i])
                     return false;
             return settingsWritten.last() == text;
         }},
        {"kept work", dir.filePath("kept"),
         [&](const QString &text) {
             setText(text);
             return !kept.keep(*document, KeptDocuments::Reason::Untitled);
         },
         [&](const QString &text) {
             return packedText(document->keptCopy()).contains(text.toUtf8());
         }},
    };

    for (const Writer &writer : writers) {
        SCOPED_TRACE(writer.name);
        // A good file to begin with.
        ASSERT_FALSE(writer.write("first"));
        ASSERT_TRUE(writer.holds("first"));
        for (const int size : {1024, 5 * 1024, 40 * 1024}) {
            SCOPED_TRACE(size);
            const QString text = padding(size);
            const std::string before = filesUnder(writer.folder);
            bool told = false;
            {
                FileSizeLimit limit(rlim_t(size / 2));
                ASSERT_TRUE(limit.active);
                told = writer.write(text);
            }
            EXPECT_TRUE(told);
            EXPECT_EQ(filesUnder(writer.folder), before);
            // With room, the same write is whole.
            EXPECT_FALSE(writer.write(text));
            EXPECT_TRUE(writer.holds(text));
        }
    }
}

TEST(WholeWritesInAProcess, EveryWriterUnderAFileSizeLimit)
{
    expectTestInAChildPasses(QStringLiteral("WholeWrites.*"));
}

} // namespace
