// Maps added and taken away through the window: after Undo and Redo of a map
// from a template or of a duplicate (in the Compact edition, which has none,
// of an added blank map) the canvas and the Navigator draw it again and a
// save opens as it was saved; Undo of a branch picture leaves no stale paint.
// What each command's Undo and Redo give back the map undo sweep checks.

#include "AcceptanceSupport.h"
#include "MapComparison.h"

#include "application/TWMapSelector.h"
#include "model/TWFileIO.h"
#include "palettes/TWNavigatorView.h"

#include <QDialog>
#include <QHash>
#include <QTableWidget>

namespace {

// Pixels of a picture's opaque part not of that part's most common colour:
// what is drawn on the background.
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
    void SetUp() override
    {
        AcceptanceTest::SetUp();
        defaults.setBool(false, TWPreferences::ShowTemplatesPanelWhenCreatingMapsKey);
        // A modal window the program is about to show, answered once it runs.
        m_watch.setInterval(20);
        m_watch.callOnTimeout([this] {
            if (m_answer())
                m_watch.stop();
        });
    }
    void answerWhenShown(std::function<bool()> answer)
    {
        m_answer = std::move(answer);
        m_watch.start();
    }
    // Whether the window watched for was answered; it is watched for no longer.
    bool answered()
    {
        const bool was = !m_watch.isActive();
        m_watch.stop();
        return was;
    }
    void closeUnsaved(TWDocument *document)
    {
        document->clearChangeCount();
        document->close();
        settle();
    }
    // The Navigator has drawn the current map as it is now: no redraw
    // waiting, and its picture (`ink` its drawn pixels) is the one drawn
    // afresh from the map but for the smoothing where its bands meet.
    testing::AssertionResult navigatorCaughtUp(TWNavigatorView *navigator, int &ink)
    {
        ink = 0;
        if (!navigator || !navigator->isVisible())
            return testing::AssertionSuccess();
        for (QDeadlineTimer deadline(60000); navigator->updatePending() ||
                                             navigator->catchUpPending() ||
                                             !navigator->hasThumbnail();) {
            if (deadline.hasExpired())
                return testing::AssertionFailure() << "the Navigator never caught up";
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            NotificationQueue::defaultQueue().flush();
        }
        settle();
        const QImage kept = navigator->thumbnail().convertToFormat(QImage::Format_ARGB32);
        const QImage fresh = navigator->pictureDrawnAfresh().convertToFormat(QImage::Format_ARGB32);
        ink = inkPixels(kept);
        if (kept.size() != fresh.size())
            return testing::AssertionFailure() << "the Navigator's picture has another size";
        int differing = 0;
        for (int y = 0; y < fresh.height(); ++y)
            for (int x = 0; x < fresh.width(); ++x) {
                const QRgb a = kept.pixel(x, y), b = fresh.pixel(x, y);
                differing += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                                 std::abs(qBlue(a) - qBlue(b)) + std::abs(qAlpha(a) - qAlpha(b)) >
                             96;
            }
        if (const int drawn = inkPixels(fresh); differing * 10 > drawn)
            return testing::AssertionFailure()
                   << differing << " of " << drawn << " pixels differ from the map";
        return testing::AssertionSuccess();
    }

    QTimer m_watch;
    std::function<bool()> m_answer;
};

// A map added through the Map menu, pictures put into its branches and
// undone, the map undone and redone, saved and opened again.
TEST_P(MapUndoRoad, AnAddedMapComesBackWithRedoDrawnAndSavesWhole)
{
    struct Case
    {
        const char *item;         // of the Map menu
        const char *templateName; // else the first map grows, to differ from the added one
        bool withTheme;
        const char *title; // the added map's central text
        bool pictures;     // put into each branch and undone
    };
    // The Compact edition has no Duplicate Map; its Add Map stands in.
    const bool compact = edition() == Edition::Compact;
    const Case cases[] = {
        {"Add Map from Template...", "Project Plan", true, "Project", true},
        {"Add Map from Template...", "Project Plan", false, "Project", true},
        {"Add Map from Template...", "Meeting", false, "Meeting", false},
        {"Add Map from Template...", "Blank", false, "Central Topic", false},
        {compact ? "Add Map" : "Duplicate Map", nullptr, false, "Main Idea", false},
    };
    const std::optional<Image> picture = MapComparison::branchPicture();
    ASSERT_TRUE(picture);
    for (const Case &c : cases) {
        const QString what = QLatin1String(c.templateName ? c.templateName : c.item) +
                             QLatin1String(c.withTheme ? "-theme" : "");
        SCOPED_TRACE(what.toStdString());
        TWDocument *document = newDocument();
        ASSERT_TRUE(document);
        key(document, Qt::Key_Escape);
        TWMapsDoc *maps = document->mapsDocument();
        const int count = maps->countOfMaps();
        if (c.templateName)
            answerWhenShown([&c] {
                QDialog *panel =
                    TWTemplateSelectorPanelController::sharedTemplateSelectorPanelController()
                        .templateSelectorPanel();
                if (!panel->isVisible() || !panel->windowHandle()->isExposed())
                    return false;
                MapComparison::pickTemplate(QLatin1String(c.templateName), c.withTheme);
                return true;
            });
        else
            grow(document, *currentMap(document)->root(), {"First", "Second"});
        ASSERT_TRUE(choose(document, {"Map", c.item}));
        ASSERT_TRUE(answered()) << "the chooser never showed";
        ASSERT_EQ(maps->countOfMaps(), count + 1);
        key(document, Qt::Key_Escape);
        TWMap *added = currentMap(document);
        ASSERT_TRUE(added);
        EXPECT_EQ(label(*added->root()), QLatin1String(c.title));
        // Nothing selected, as the reopened map shows: a click on the empty canvas.
        click(document,
              document->graphicView()->viewport()->mapTo(document->mainWindow(), QPoint(8, 8)));
        ASSERT_TRUE(added->selectedGraphics().isEmpty());
        const QByteArray saved = MapComparison::comparable(*added);
        const Rect area = added->getBoundingDrawingRectForAllGraphics();
        const auto drawn = [&](TWDocument *in, const char *step) {
            return inkPixels(grabMapArea(in, area, what + u'-' + QLatin1String(step)));
        };
        // The map on the canvas and in the Navigator, where the window has one.
        auto *navigator = document->mainWindow()->findChild<TWNavigatorView *>();
        const int shown = drawn(document, "added");
        ASSERT_GT(shown, 200) << "the added map is not drawn";
        int thumbnail = 0, redrawn = 0;
        ASSERT_TRUE(navigatorCaughtUp(navigator, thumbnail));

        // A picture put into a branch moves its label and connection; after
        // its Undo the canvas shows the map as it is, nothing of it stale.
        for (const std::shared_ptr<TWMapBranch> &branch : added->root()->children()) {
            if (!c.pictures)
                break;
            const QString step = what + u'-' + label(*branch);
            SCOPED_TRACE(step.toStdString());
            branch->publicSetEnclosedImageFromImage(&*picture);
            settle();
            ASSERT_TRUE(branch->enclosedImage());
            EXPECT_EQ(staleCanvasPixels(document, step + QLatin1String("-pictured")), 0);
            // The whole canvas painted afresh, as a scroll would: what Undo
            // leaves unpainted then shows the picture's state.
            document->graphicView()->viewport()->repaint();
            key(document, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_FALSE(branch->enclosedImage());
            EXPECT_EQ(staleCanvasPixels(document, step + QLatin1String("-undone")), 0);
        }

        key(document, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(maps->countOfMaps(), count) << "Undo left the map";
        key(document, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_EQ(maps->countOfMaps(), count + 1) << "Redo did not bring the map back";
        EXPECT_EQ(currentMap(document), added);
        // The canvas and the Navigator show the map as they did before Undo.
        EXPECT_GT(drawn(document, "redone"), shown * 9 / 10);
        EXPECT_TRUE(navigatorCaughtUp(navigator, redrawn));
        EXPECT_GE(redrawn, thumbnail * 9 / 10);

        const QString path = dir.filePath(QStringLiteral("redone.tweb"));
        ASSERT_EQ(document->writeToFile(path), TWFileIO::SaveSucceeded);
        closeUnsaved(document);
        alerts.clear();
        // The added map is the one to look at again: the Compact window offers
        // its map selector over a document of several maps as it opens, the
        // Deluxe window shows the saved current one.
        if (compact)
            answerWhenShown([count] {
                auto *selector = qobject_cast<TWMapSelector *>(QApplication::activeModalWidget());
                if (!selector || !selector->isVisible())
                    return false;
                QTableWidget *table = selector->tableView();
                const QPoint row = table->visualRect(table->model()->index(count, 0)).center();
                QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row);
                QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, row);
                return true;
            });
        TWDocument *reopened = openDocument(path);
        ASSERT_TRUE(reopened);
        EXPECT_TRUE(answered()) << "the map selector never showed";
        for (const RecordingAlerts::Alert &alert : alerts.alerts())
            ADD_FAILURE() << alert.title.toStdString() << ": " << alert.message.toStdString();
        ASSERT_EQ(reopened->mapsDocument()->countOfMaps(), count + 1);
        EXPECT_EQ(reopened->mapsDocument()->currentMapNumber(), count);
        EXPECT_TRUE(MapComparison::same(
            MapComparison::comparable(*reopened->mapsDocument()->objectInMapsAtIndex(count)),
            saved))
            << "the map saved after Redo opens otherwise";
        EXPECT_GT(drawn(reopened, "reopened"), shown * 9 / 10);
        closeUnsaved(reopened);
    }
}

ACCEPTANCE_EDITIONS(MapUndoRoad);
