// Every command that adds, copies or removes a map, done, undone and redone:
// the maps come back as they were each time, and a save after the redo
// opens as it was saved.

#include "MapComparison.h"
#include "TWMenuTestSupport.h"
#include "application/TWDDocument.h"
#include "application/TWMapTabBar.h"
#include "application/TWTemplateSelectorPanelController.h"
#include "graphics/TWConnectionGraphic.h"
#include "platform/UserDefaults.h"
#include "support/BezierPath.h"
#include "support/Image.h"
#include "support/XMLElement.h"

#include <QBuffer>
#include <QImage>
#include <QItemSelectionModel>
#include <QTimer>

namespace {

using MapComparison::sameMaps;
using MapComparison::snapshot;

QStringList tabLabels(TWDDocument *document)
{
    QStringList labels;
    for (int i = 0; i < document->mapTabView()->count(); ++i)
        labels << document->mapTabView()->tabText(i);
    return labels;
}

// Picks a shipped template by name once the chooser runs, then finishes
// with or without its theme.
void chooseTemplateWhenAsked(const QString &name, bool withTheme)
{
    QTimer::singleShot(0, [name, withTheme] {
        auto &chooser = TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController();
        QItemSelectionModel *selection = chooser.templatesSelection();
        const QAbstractItemModel *model = selection->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 0).data().toString() == name)
                selection->select(model->index(row, 0), QItemSelectionModel::ClearAndSelect);
        chooser.templateNext();
        withTheme ? chooser.done() : chooser.noTheme();
    });
}

class MapUndoSweep : public MenuTest
{
protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        defaults.setBool(false, TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
    }
    TWDDocument *opened(const QString &name)
    {
        auto *document = dynamic_cast<TWDDocument *>(open(savedDocument(name, 20)));
        EXPECT_TRUE(document);
        settle();
        return document;
    }
    void closeAll()
    {
        for (Document *open : documents->documents()) {
            auto *document = static_cast<TWDocument *>(open);
            document->clearChangeCount();
            document->close();
        }
        settle();
    }
    // The document at the path, read as a user opens it: its maps, and no
    // alert about it.
    QStringList reopened(const QString &path)
    {
        alerts.clear();
        TWDocument *document = open(path);
        EXPECT_TRUE(document);
        if (!document)
            return {};
        settle();
        for (const RecordingAlerts::Alert &alert : alerts.alerts())
            ADD_FAILURE() << alert.title.toStdString() << " " << alert.message.toStdString();
        const QStringList maps = snapshot(*document->mapsDocument());
        document->close();
        settle();
        return maps;
    }
};

TEST_F(MapUndoSweep, RedoGivesBackWhatUndoTookAndSavesAsItShows)
{
    struct Case
    {
        const char *what;
        // Readies the document; the step is what `act` does.
        std::function<void(TWDDocument *)> prepare;
        std::function<void(TWDDocument *)> act;
    };
    const auto nothing = [](TWDDocument *) {};
    const auto fromTemplate = [this](const char *name, bool withTheme) {
        return [this, name, withTheme](TWDDocument *document) {
            chooseTemplateWhenAsked(QString::fromLatin1(name), withTheme);
            ASSERT_TRUE(send(document, "addMapFromTemplate:"));
            settle();
            // The title the command starts editing is left as it stands.
            document->graphicView()->endEditingTextNotification();
        };
    };
    TWDDocument *source = nullptr;
    const Case cases[] = {
        {"Add Map", nothing, [this](TWDDocument *d) { ASSERT_TRUE(send(d, "addMap:")); }},
        {"Project Plan with its theme", nothing, fromTemplate("Project Plan", true)},
        {"Meeting without a theme", nothing, fromTemplate("Meeting", false)},
        {"Blank with its theme", nothing, fromTemplate("Blank", true)},
        {"Blank without a theme", nothing, fromTemplate("Blank", false)},
        {"Duplicate Map", nothing,
         [this](TWDDocument *d) { ASSERT_TRUE(send(d, "duplicateCurrentMap:")); }},
        {"New Map from Branch",
         [](TWDDocument *d) { selectOnly(mapOf(d), mapOf(d).root()->children().first()); },
         [this](TWDDocument *d) { ASSERT_TRUE(send(d, "createNewMapFromSelectedBranch:")); }},
        {"a tab dropped from another document",
         [&](TWDDocument *) { source = opened(QStringLiteral("source.tweb")); },
         [&](TWDDocument *d) { d->copyMapFromDocument(source, 0); }},
        {"deleting a map",
         [](TWDDocument *d) {
             d->mapsDocument()->publicCreateNewMapAtIndex(1);
             d->mapsDocument()->setCurrentMapNumber(0);
         },
         [this](TWDDocument *d) {
             alerts.queueAlertResponse(0);
             d->closeCurrentMapTab();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TWDDocument *document = opened(QStringLiteral("start.tweb"));
        ASSERT_TRUE(document);
        TWMapsDoc &maps = *document->mapsDocument();
        c.prepare(document);
        settle();
        const QStringList before = snapshot(maps);
        c.act(document);
        settle();
        const QStringList done = snapshot(maps);
        const QStringList labels = tabLabels(document);
        ASSERT_NE(before, done);
        const QString first = dir.filePath(QStringLiteral("done.tweb"));
        ASSERT_EQ(document->writeToFile(first), TWFileIO::SaveSucceeded);

        for (int round = 0; round < 2; ++round) {
            document->undoManager()->undo();
            settle();
            EXPECT_TRUE(sameMaps(snapshot(maps), before));
            document->undoManager()->redo();
            settle();
            EXPECT_TRUE(sameMaps(snapshot(maps), done));
            EXPECT_EQ(tabLabels(document), labels);
        }
        for (const QString &label : tabLabels(document))
            EXPECT_FALSE(label.contains(QLatin1String("DadoZiz"))) << label.toStdString();

        const QString redone = dir.filePath(QStringLiteral("redone.tweb"));
        ASSERT_EQ(document->writeToFile(redone), TWFileIO::SaveSucceeded);
        closeAll();
        const QStringList saved = reopened(first);
        EXPECT_EQ(saved.size(), done.size());
        EXPECT_TRUE(sameMaps(reopened(redone), saved));
    }
}

// Where each branch of a map has its shape, its label and its connection,
// a line each in tree order.
std::string places(const TWMap &map)
{
    QStringList made;
    QList<std::shared_ptr<TWMapBranch>> pending{map.root()};
    const auto text = [](Rect r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    while (!pending.isEmpty()) {
        const std::shared_ptr<TWMapBranch> branch = pending.takeFirst();
        QString place = branch->enclosedTextArea()->text().string() + QStringLiteral(": shape ") +
                        text(branch->mainGraphic()->bounds()) + QStringLiteral(", label ") +
                        text(branch->enclosedTextArea()->bounds());
        // The connection as it is drawn, from its shape.
        if (const auto &connection = branch->connectionGraphic()) {
            const std::shared_ptr<BezierPath> path = connection->bezierPath();
            place += QStringLiteral(", connection ") + text(connection->bounds()) +
                     QStringLiteral(" drawn");
            for (const BezierPath::Element &e : path ? path->elements() : std::vector<BezierPath::Element>())
                for (const Point &q : e.points)
                    place += QStringLiteral(" %1,%2").arg(q.x).arg(q.y);
        }
        made << place;
        pending << branch->children();
    }
    return made.join(u'\n').toStdString();
}

// A picture put into a branch moves its label clear of it, however the
// map's branches hold their labels: one Undo puts every place back.
TEST_F(MapUndoSweep, UndoingABranchPicturePutsBackEveryPlaceItMoved)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage(48, 32, QImage::Format_ARGB32).save(&buffer, "PNG");
    const std::optional<Image> picture = Image::initWithData(png);
    ASSERT_TRUE(picture);

    TWDDocument *document = opened(QStringLiteral("start.tweb"));
    ASSERT_TRUE(document);
    TWMapsDoc &maps = *document->mapsDocument();
    // A hand-made map, and the template's with and without its theme.
    for (bool withTheme : {false, true}) {
        chooseTemplateWhenAsked(QStringLiteral("Project Plan"), withTheme);
        ASSERT_TRUE(send(document, "addMapFromTemplate:"));
        document->graphicView()->endEditingTextNotification();
        settle();
    }
    ASSERT_EQ(maps.countOfMaps(), 3);
    for (int m = 0; m < maps.countOfMaps(); ++m) {
        maps.setCurrentMapNumber(m);
        settle();
        TWMap &map = *maps.currentMap();
        for (const std::shared_ptr<TWMapBranch> &branch : map.root()->children().mid(0, 3)) {
            SCOPED_TRACE(branch->enclosedTextArea()->text().string().toStdString());
            const std::string before = places(map);
            branch->publicSetEnclosedImageFromImage(&*picture);
            settle();
            ASSERT_TRUE(branch->enclosedImage());
            EXPECT_NE(places(map), before);
            EXPECT_EQ(document->undoManager()->undoActionName(),
                      QStringLiteral("Set branch image"));
            document->undoManager()->undo();
            settle();
            EXPECT_FALSE(branch->enclosedImage());
            EXPECT_EQ(places(map), before);
        }
    }
}

} // namespace
