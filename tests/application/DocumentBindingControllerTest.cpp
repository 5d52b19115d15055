/*
 * Selects the untitled document's main graphic with its fill turned off, then checks that the
 * binding controller schedules an update and, once that settles, reports no fill and the root's
 * branch type.
 */
#include "DocumentTestSupport.h"

#include "palettes/TWGraphicBindingController.h"

#include <QTest>

// The document's inspector follows its current map's selection.
TEST_F(DocumentTest, TheDocumentsBindingControllerFollowsItsSelection)
{
    TWDocument *document = untitled();
    ASSERT_TRUE(document);
    settle();
    TWGraphicBindingController *controller = document->graphicBindingController();
    ASSERT_TRUE(controller);
    TWMap *map = document->mapsDocument()->currentMap().get();
    ASSERT_TRUE(map && map->root());

    map->removeAllSelectedGraphics();
    map->root()->mainGraphic()->setDrawsFill(false);
    map->insertObjectInSelectedGraphicsAtIndex(map->root()->mainGraphic(), 0);
    // Flushing delivers the selection change, so an update must be pending until the event loop
    // applies it.
    NotificationQueue::defaultQueue().flush();
    EXPECT_TRUE(controller->updatePending());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->updatePending(); }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(controller->drawsFill(), 0);
    EXPECT_EQ(controller->branchType(), map->root()->branchType());
}
