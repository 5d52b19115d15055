// An imported outline in a maximised window under a window manager: what
// Undo brings back is on the screen, as the X server shows it, not only in a
// fresh paint. (Any size shows it; the smallest outline keeps the walk short.)

#include "WindowManagerSupport.h"

#include "ImportedOutline.h"
#include "graphics/TWConnectionGraphic.h"

#include <QMenu>
#include <functional>

#ifdef THINKWEB_TEST_XCB

namespace {

class ImportedMapUnderAWindowManager : public UnderAWindowManager
{
protected:
    QString importedOutline(int total)
    {
        const QString path = Acceptance::importedOutline(*documentController, total);
        settle();
        return path;
    }
    // The branches besides the root that show in the canvas, by their
    // shapes or their connections.
    static int branchesInView(TWDocument *document)
    {
        TWGraphicView *view = document->graphicView();
        const QRectF shown(view->viewport()->rect());
        TWMap *map = currentMap(document);
        int count = 0;
        for (const auto &branch : map->allBranches()) {
            if (branch == map->root() || branch->hidden())
                continue;
            const auto &connection = branch->connectionGraphic();
            count += view->viewportRectFromMap(branch->mainGraphic()->drawingBounds())
                         .intersects(shown) ||
                     (connection &&
                      view->viewportRectFromMap(connection->drawingBounds()).intersects(shown));
        }
        return count;
    }
};

} // namespace

// Hide Children on the central branch from the Map menu or the right-click
// menu, then Undo from the Edit menu or by Ctrl+Z on the keyboard: the map
// grows back onto the screen at once, wherever the canvas grew.
TEST_P(ImportedMapUnderAWindowManager, ChildrenShownAgainByUndoAreOnTheScreen)
{
    const QString path = importedOutline(20);
    ASSERT_FALSE(path.isEmpty());
    TWDocument *document = openDocument(path);
    ASSERT_TRUE(document);
    QWidget *window = document->mainWindow();
    window->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([window] { return window->isMaximized(); }, 20000));
    wait(300);
    x.activate(xcb_window_t(window->winId()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return x.inputFocus() == xcb_window_t(window->winId()) || window->isActiveWindow(); },
        20000));
    TWMap *map = currentMap(document);
    const std::shared_ptr<TWMapBranch> root = map->root();

    const auto byMenu = [&] { ASSERT_TRUE(choose(document, {"Map", "Arrange", "Hide Children"})); };
    const auto byRightClick = [&] {
        QTest::mouseClick(windowHandle(document), Qt::RightButton, {},
                          windowPoint(document, *root->enclosedTextArea()));
        QMenu *menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            return menu && menu->isVisible();
        })) << "no menu opened";
        settle();
        QAction *hide = nullptr;
        for (QAction *action : menu->actions())
            if (Acceptance::plainMenuText(action->text()) == u"Hide Children")
                hide = action;
        ASSERT_TRUE(hide && hide->isEnabled());
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {},
                          menu->actionGeometry(hide).center());
        settle();
    };
    const auto undoByMenu = [&] {
        ASSERT_TRUE(choose(document, {"Edit", "Undo Show/Hide Children"}));
    };
    const auto undoByKey = [&] { pressOnKeyboard('z', XCB_MOD_MASK_CONTROL); };
    const struct
    {
        const char *what;
        std::function<void()> hide, undo;
    } routes[] = {
        {"Map menu, Edit menu", byMenu, undoByMenu},
        {"right-click menu, Ctrl+Z", byRightClick, undoByKey},
    };
    for (const auto &route : routes) {
        SCOPED_TRACE(route.what);
        map->removeAllSelectedGraphics();
        map->insertObjectInSelectedGraphicsAtIndex(root->mainGraphic(), 0);
        document->graphicView()->centerSelection();
        settle();
        ASSERT_GT(branchesInView(document), 0);
        route.hide();
        ASSERT_TRUE(root->childrenHidden());
        wait(200);
        route.undo();
        ASSERT_FALSE(root->childrenHidden());
        wait(200);
        ASSERT_GT(branchesInView(document), 0);
        QString step = QStringLiteral("undone-") + QString::fromLatin1(route.what);
        step.remove(u' ').replace(u',', u'-');
        EXPECT_EQ(staleCanvasPixels(document, step), 0);
    }
    document->clearChangeCount();
}

ACCEPTANCE_EDITIONS(ImportedMapUnderAWindowManager);

#endif
