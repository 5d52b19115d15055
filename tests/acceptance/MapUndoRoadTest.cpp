// Maps added and taken away through the window: Undo and Redo of a map from
// a template, of a duplicate (in the Compact edition, which has none, of an
// added blank map) give the map back as it was, drawn on the canvas and in
// the Navigator, and a document saved after them opens as it was saved.

#include "AcceptanceSupport.h"
#include "MapComparison.h"

#include "application/TWMapSelector.h"
#include "application/TWTemplateSelectorPanelController.h"
#include "model/TWFileIO.h"
#include "palettes/TWNavigatorView.h"
#include "support/Image.h"

#include <QBuffer>
#include <QDialog>
#include <QHash>
#include <QItemSelectionModel>
#include <QTableWidget>

namespace {

// Pixels of an image not of its most common colour: what is drawn on the
// background.
int drawnPixels(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    int most = 0;
    for (int count : std::as_const(counts))
        most = std::max(most, count);
    return image.width() * image.height() - most;
}

// Pixels of a picture with transparency drawn on its opaque part and not of
// that part's most common colour: a map's drawing on its page.
int inkPixels(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QHash<QRgb, int> counts;
    int page = 0, most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QRgb c = image.pixel(x, y); qAlpha(c) > 0) {
                ++page;
                most = std::max(most, ++counts[c]);
            }
    return page - most;
}

} // namespace

class MapUndoRoad : public AcceptanceTest
{
protected:
    MapUndoRoad()
    {
        // The template chooser, once it shows on the screen: the template of
        // the name, then the theme page, then Done (its theme) or No Theme.
        m_chooserWatch.setInterval(20);
        m_chooserWatch.callOnTimeout([this] {
            auto &chooser =
                TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController();
            QDialog *panel = chooser.templateSelectorPanel();
            if (!panel->isVisible() || !panel->windowHandle() ||
                !panel->windowHandle()->isExposed())
                return;
            m_chooserWatch.stop();
            QItemSelectionModel *selection = chooser.templatesSelection();
            const QAbstractItemModel *model = selection->model();
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->index(row, 0).data().toString() == m_templateName)
                    selection->select(model->index(row, 0), QItemSelectionModel::ClearAndSelect);
            chooser.templateNext();
            m_withTheme ? chooser.done() : chooser.noTheme();
        });
        // The Compact window offers its map selector over a document of
        // several maps as it opens: the row is double-clicked once it runs.
        m_selectorWatch.setInterval(20);
        m_selectorWatch.callOnTimeout([this] {
            auto *selector = qobject_cast<TWMapSelector *>(QApplication::activeModalWidget());
            if (!selector || !selector->isVisible())
                return;
            m_selectorWatch.stop();
            QTableWidget *table = selector->tableView();
            const QRect cell = table->visualRect(table->model()->index(m_pickRow, 0));
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cell.center());
            m_pickedMap = true;
        });
    }
    void chooseTemplateWhenShown(const QString &name, bool withTheme)
    {
        m_templateName = name;
        m_withTheme = withTheme;
        m_chooserWatch.start();
    }
    void pickMapWhenSelectorShows(int row)
    {
        m_pickRow = row;
        m_pickedMap = false;
        m_selectorWatch.start();
    }
    // Runs the event loop until `done` holds; false when a minute passed first.
    template <class Done> bool waitUntil(Done done)
    {
        QDeadlineTimer deadline(60000);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            NotificationQueue::defaultQueue().flush();
        }
        settle();
        return true;
    }
    // The Navigator has drawn the current map as it is now: no redraw
    // waiting, and its picture is the one drawn afresh from the map but for
    // the smoothing where its bands meet.
    testing::AssertionResult navigatorCaughtUp(TWNavigatorView *navigator)
    {
        if (!navigator || !navigator->isVisible())
            return testing::AssertionSuccess();
        if (!waitUntil([navigator] {
                return !navigator->updatePending() && !navigator->catchUpPending() &&
                       navigator->hasThumbnail();
            }))
            return testing::AssertionFailure() << "the Navigator never caught up";
        const QImage kept = navigator->thumbnail().convertToFormat(QImage::Format_ARGB32);
        const QImage fresh = navigator->pictureDrawnAfresh().convertToFormat(QImage::Format_ARGB32);
        if (kept.size() != fresh.size())
            return testing::AssertionFailure() << "the Navigator's picture has another size";
        const int drawn = inkPixels(fresh);
        int differing = 0;
        for (int y = 0; y < fresh.height(); ++y)
            for (int x = 0; x < fresh.width(); ++x) {
                const QRgb a = kept.pixel(x, y), b = fresh.pixel(x, y);
                differing += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                                 std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b)) >
                             96;
            }
        if (differing * 10 > drawn)
            return testing::AssertionFailure()
                   << differing << " of " << drawn << " pixels differ from the map";
        return testing::AssertionSuccess();
    }

    QTimer m_chooserWatch;
    QString m_templateName;
    bool m_withTheme = false;
    QTimer m_selectorWatch;
    int m_pickRow = 0;
    bool m_pickedMap = false;
};

TEST_P(MapUndoRoad, AnAddedMapComesBackWithRedoDrawnAndSavesWhole)
{
    enum class Command { FromTemplate, Duplicate, Blank };
    struct Case
    {
        const char *what;
        Command command;
        const char *templateName;
        bool withTheme;
        const char *title; // the added map's central text
    };
    // The Compact edition has no Duplicate Map; its Add Map stands in.
    const bool compact = edition() == Edition::Compact;
    const Case cases[] = {
        {"Project Plan", Command::FromTemplate, "Project Plan", true, "Project"},
        {"Meeting", Command::FromTemplate, "Meeting", false, "Meeting"},
        {"Blank", Command::FromTemplate, "Blank", false, "Central Topic"},
        compact ? Case{"Add Map", Command::Blank, nullptr, false, "Main Idea"}
                : Case{"Duplicate Map", Command::Duplicate, nullptr, false, "Main Idea"},
    };
    UserDefaults::standard().setBool(false, TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TWDocument *document = newDocument();
        ASSERT_TRUE(document);
        key(document, Qt::Key_Escape);
        TWMapsDoc *maps = document->mapsDocument();
        const int count = maps->countOfMaps();
        switch (c.command) {
        case Command::FromTemplate:
            chooseTemplateWhenShown(QString::fromLatin1(c.templateName), c.withTheme);
            ASSERT_TRUE(choose(document, {"Map", "Add Map from Template..."}));
            ASSERT_FALSE(m_chooserWatch.isActive()) << "the chooser never showed";
            break;
        case Command::Duplicate:
            grow(document, *currentMap(document)->root(), {"First", "Second"});
            ASSERT_TRUE(choose(document, {"Map", "Duplicate Map"}));
            break;
        case Command::Blank:
            // A first map that looks otherwise than the blank one.
            grow(document, *currentMap(document)->root(), {"First", "Second"});
            ASSERT_TRUE(choose(document, {"Map", "Add Map"}));
            break;
        }
        ASSERT_EQ(maps->countOfMaps(), count + 1);
        key(document, Qt::Key_Escape);
        const auto step = [&c](const char *name) {
            return QStringLiteral("%1-%2").arg(QLatin1String(c.what), QLatin1String(name));
        };
        TWMap *added = currentMap(document);
        ASSERT_TRUE(added);
        EXPECT_EQ(label(*added->root()), QLatin1String(c.title));
        const QString saved = MapComparison::comparable(*added);
        const Rect area = added->getBoundingDrawingRectForAllGraphics();
        // The map on the canvas and in the Navigator, where the window has one.
        auto *navigator = document->mainWindow()->findChild<TWNavigatorView *>();
        // What the Navigator shows of the map; the window's grab keeps its look.
        const auto navigatorPixels = [&](const QString &step) {
            if (!navigator || !navigator->isVisible())
                return 0;
            grab(document, step);
            return inkPixels(navigator->thumbnail());
        };
        // Nothing selected, as the reopened map shows: a click on the empty canvas.
        click(document, document->graphicView()->viewport()->mapTo(document->mainWindow(),
                                                                     QPoint(8, 8)));
        ASSERT_TRUE(added->selectedGraphics().isEmpty());
        const int drawn = drawnPixels(grabMapArea(document, area, step("added")));
        ASSERT_GT(drawn, 200) << "the added map is not drawn";
        ASSERT_TRUE(navigatorCaughtUp(navigator));
        const int thumbnail = navigatorPixels(step("added"));

        key(document, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(maps->countOfMaps(), count) << "Undo left the map";
        EXPECT_NE(currentMap(document), added);
        key(document, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_EQ(maps->countOfMaps(), count + 1) << "Redo did not bring the map back";
        EXPECT_EQ(currentMap(document), added);
        EXPECT_TRUE(MapComparison::sameMaps({MapComparison::comparable(*added)}, {saved}))
            << "Redo gave back another map than Undo took";
        // The canvas and the Navigator show the map as they did before Undo.
        EXPECT_GT(drawnPixels(grabMapArea(document, area, step("redone"))), drawn * 9 / 10);
        EXPECT_TRUE(navigatorCaughtUp(navigator));
        EXPECT_GE(navigatorPixels(step("redone")), thumbnail * 9 / 10);

        const QString path = dir.filePath(QStringLiteral("redone.tweb"));
        ASSERT_EQ(document->writeToFile(path), TWFileIO::SaveSucceeded);
        document->clearChangeCount();
        document->close();
        settle();
        alerts.clear();
        // The added map is the one to look at again: the Compact window asks
        // which map to show, the Deluxe window shows the saved current one.
        if (compact)
            pickMapWhenSelectorShows(count);
        TWDocument *reopened = openDocument(path);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(m_pickedMap, compact) << "the map selector";
        m_selectorWatch.stop();
        for (const RecordingAlerts::Alert &alert : alerts.alerts())
            ADD_FAILURE() << alert.title.toStdString() << ": " << alert.message.toStdString();
        ASSERT_EQ(reopened->mapsDocument()->countOfMaps(), count + 1);
        EXPECT_EQ(reopened->mapsDocument()->currentMapNumber(), count);
        TWMap *read = reopened->mapsDocument()->objectInMapsAtIndex(count).get();
        EXPECT_TRUE(MapComparison::sameMaps({MapComparison::comparable(*read)}, {saved}))
            << "the map saved after Redo opens otherwise";
        EXPECT_GT(drawnPixels(grabMapArea(reopened, area, step("reopened"))), drawn * 9 / 10);
        reopened->clearChangeCount();
        reopened->close();
        settle();
    }
}

// A picture put into a branch of a template's map moves its label and its
// connection; Undo puts the map back, and the canvas shows it as it is.
TEST_P(MapUndoRoad, UndoingABranchPictureLeavesTheCanvasAsBefore)
{
    QImage picture(96, 64, QImage::Format_ARGB32);
    picture.fill(QColor(40, 120, 40));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const std::optional<Image> image = Image::initWithData(png);
    ASSERT_TRUE(image);
    UserDefaults::standard().setBool(false, TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
    for (bool withTheme : {false, true}) {
        SCOPED_TRACE(withTheme ? "with its theme" : "without a theme");
        TWDocument *document = newDocument();
        ASSERT_TRUE(document);
        key(document, Qt::Key_Escape);
        chooseTemplateWhenShown(QStringLiteral("Project Plan"), withTheme);
        ASSERT_TRUE(choose(document, {"Map", "Add Map from Template..."}));
        key(document, Qt::Key_Escape);
        TWMap *map = currentMap(document);
        click(document, document->graphicView()->viewport()->mapTo(document->mainWindow(),
                                                                     QPoint(8, 8)));
        for (const std::shared_ptr<TWMapBranch> &branch : map->root()->children()) {
            const QString name = label(*branch);
            SCOPED_TRACE(name.toStdString());
            const QString before = MapComparison::comparable(*map);
            branch->publicSetEnclosedImageFromImage(&*image);
            settle();
            ASSERT_TRUE(branch->enclosedImage());
            EXPECT_EQ(staleCanvasPixels(document, QStringLiteral("%1-%2-pictured")
                                                      .arg(withTheme ? "theme" : "plain", name)),
                      0);
            // The whole canvas painted afresh, as a scroll would: what Undo
            // leaves unpainted then shows the picture's state.
            document->graphicView()->viewport()->repaint();
            key(document, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_FALSE(branch->enclosedImage());
            EXPECT_TRUE(MapComparison::sameMaps({MapComparison::comparable(*map)}, {before}));
            EXPECT_EQ(staleCanvasPixels(document, QStringLiteral("%1-%2-undone")
                                                      .arg(withTheme ? "theme" : "plain", name)),
                      0);
        }
        document->clearChangeCount();
        document->close();
        settle();
    }
}

ACCEPTANCE_EDITIONS(MapUndoRoad);
