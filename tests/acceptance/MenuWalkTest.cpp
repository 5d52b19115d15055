// Every item of a document window's menu bar and of the canvas's right-click
// menus (on a branch, an attached picture, a link line and the empty canvas),
// chosen in turn on a small document of two maps with pictures, a note, a
// link line and outline numbers: each item is enabled where it should be and
// does what its table row says a user sees. An edit comes back with Undo,
// goes again with Redo, and a save of it opens as it shows. Windows and
// dialogs an item opens are closed with Escape; what an item changed is
// undone, or the document is opened afresh. Under an X server the walk runs
// under a window manager, as a user's windows do.
#include "AcceptanceSupport.h"
#include "MapComparison.h"

#include "application/ExchangeReaders.h"
#include "application/TWImportController.h"
#include "application/TWMapSelector.h"
#include "application/TWOutlinerImportDocuments.h"
#include "graphics/TWLinkLine.h"
#include "model/TWFileIO.h"
#include "model/TWMapBranch.h"

#include "canvas/TWFindController.h"
#include "model/TWHyperlink.h"
#include "model/TWLinkServices.h"
#include "support/Image.h"

#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <algorithm>
#include <iostream>

#ifdef THINKWEB_TEST_XCB
#include "X11Windows.h"
#endif

namespace {

struct RecordingOpener : TWLinkOpener
{
    QList<QUrl> opened;
    bool openURL(const QUrl &url) override
    {
        opened << url;
        return true;
    }
    bool revealFile(const QString &) override { return true; }
};

// What the canvas's right-click menu is opened on.
enum Target { MenuBar = -1, OnBranch, OnPicture, OnLinkLine, OnCanvas, Targets };
const char *const targetNames[Targets] = {"Branch", "Picture", "Link line", "Canvas"};

// An item of the menu bar or of a right-click menu by the positions of its
// menus and itself.
struct Item
{
    QList<int> path;
    QString title; // "Map > Arrange > Bring to Front", "Branch > Style > ..."
    int target = MenuBar;
};

// What a user can tell after an item; a table row names those of which at
// least one must happen.
enum Effect {
    Canvas = 1, // the canvas's pixels on the screen
    Window = 2, // a window, dialog or panel shown
    File = 4,   // a file written
    Asked = 8,  // an alert, a file panel, an address for the desktop
    Clipboard = 16,
    Marks = 32,     // the menus' marks and titles, the window's controls or state
    Documents = 64, // a document opened or closed
    InEffect = 128, // the option already chosen, rightly nothing more
    Off = 256,      // the item is disabled here
    AsIs = 512,     // the object is already so: rightly nothing to see
};
QString effectNames(int effects)
{
    static const char *const names[] = {"canvas", "window",    "file",      "asked",    "clipboard",
                                        "marks",  "documents", "in effect", "disabled", "as is"};
    QStringList made;
    for (int bit = 0; bit < 10; ++bit)
        if (effects & (1 << bit))
            made << QLatin1String(names[bit]);
    return made.isEmpty() ? QStringLiteral("nothing") : made.join(u'+');
}

// What a user could tell apart before and after a menu item.
struct Look
{
    int undoSteps = 0, redoSteps = 0;
    QString undoName;
    bool edited = false;
    int documents = 0;
    bool windowShown = false;
    int maps = 0;
    const void *map = nullptr;
    QList<const void *> selection;
    QString shapes; // every branch's place and whether it is shown
    qreal zoom = 0;
    int scrollX = 0, scrollY = 0;
    Qt::WindowStates windowState;
    QStringList menuMarks; // checked items and titles
    QString shownControls; // visibility of the window's widgets
    QString clipboard;
    int asked = 0;       // alerts, file panels, desktop addresses
    int windowCalls = 0; // the application-wide windows asked for
    QDateTime saved;
    QString files;     // the test folder's files, their sizes and times
    size_t canvas = 0; // the canvas's pixels as shown

    bool sameDocumentAs(const Look &o) const
    {
        return undoSteps == o.undoSteps && undoName == o.undoName && edited == o.edited &&
               documents == o.documents && windowShown == o.windowShown && maps == o.maps &&
               map == o.map && selection == o.selection && shapes == o.shapes && zoom == o.zoom &&
               scrollX == o.scrollX && scrollY == o.scrollY && windowState == o.windowState &&
               menuMarks == o.menuMarks && shownControls == o.shownControls && saved == o.saved;
    }
    bool operator==(const Look &o) const
    {
        return sameDocumentAs(o) && redoSteps == o.redoSteps && clipboard == o.clipboard &&
               asked == o.asked && windowCalls == o.windowCalls && files == o.files &&
               canvas == o.canvas;
    }
    // What differs from `o` that a user can tell.
    int effectsSince(const Look &o) const
    {
        int e = 0;
        e |= canvas != o.canvas ? Canvas : 0;
        e |= windowCalls != o.windowCalls ? Window : 0;
        e |= saved != o.saved || files != o.files ? File : 0;
        e |= asked != o.asked ? Asked : 0;
        e |= clipboard != o.clipboard ? Clipboard : 0;
        e |= menuMarks != o.menuMarks || shownControls != o.shownControls ||
                     windowState != o.windowState
                 ? Marks
                 : 0;
        e |= documents != o.documents || windowShown != o.windowShown ? Documents : 0;
        return e;
    }
};

void describeShapes(const TWMapBranch &branch, QString &out)
{
    if (const auto &shape = branch.mainGraphic()) {
        const Rect b = shape->bounds();
        out += QStringLiteral("%1,%2,%3,%4;").arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height());
    }
    for (const auto &child : branch.children())
        describeShapes(*child, out);
    out += QLatin1Char('/');
}

} // namespace

class MenuWalk : public AcceptanceTest
{
protected:
    void SetUp() override
    {
#ifdef THINKWEB_TEST_XCB
        const QString why = manager.start();
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
#endif
        AcceptanceTest::SetUp();
        links.opener = &opener;
        linksScope = std::make_unique<TWLinkServices::Scope>(links);
        // A Compact window offers its map selector over a document of several
        // maps as it opens: the user keeps the map shown.
        selectorCloser.setInterval(20);
        selectorCloser.callOnTimeout([] {
            if (auto *selector = qobject_cast<TWMapSelector *>(QApplication::activeModalWidget()))
                selector->reject();
        });
    }
    void TearDown() override
    {
        linksScope.reset();
        AcceptanceTest::TearDown();
    }
    // The import commands, as the program has them.
    void beforeLaunch() override
    {
        importer = std::make_unique<TWImportController>(*documentController);
        services.importers = importer.get();
        outlinerDocuments = std::make_unique<TWOutlinerImportDocuments>(*documentController);
        outlinerDocuments->install(*importer);
        installExchangeReaders(*importer);
    }
    static TWMapBranch &branchNamed(TWMap &map, const char *start)
    {
        for (const auto &branch : map.root()->children())
            if (label(*branch).startsWith(QLatin1String(start)))
                return *branch;
        ADD_FAILURE() << "no branch " << start;
        return *map.root();
    }

    // The map every item starts from: a central branch with three main
    // branches; "Beta" has a note, a web link, a picture and a child, and is
    // selected; "Alpha" has an attached picture and a link line to "Gamma";
    // the branches show outline numbers. A second map holds a branch.
    QString writeMap()
    {
        TWDocument *made = newDocument();
        if (!made)
            return {};
        TWMap *map = currentMap(made);
        // "Alpha" carries a misspelt word for the spelling commands.
        for (const char *record : {"Alpha qzxvbrt", "Beta|A note for Beta", "Gamma"}) {
            map->setSelectedBranches({map->root()->shared_from_this()});
            const auto branches = map->publicCreateChildrenOfType(-1, std::nullopt, false);
            if (branches.isEmpty())
                return {};
            branches.first()->populateBranchWithDataFromString(QString::fromLatin1(record));
        }
        TWMapBranch &beta = branchNamed(*map, "Beta");
        beta.publicAddHyperlinkWithLinkType(
            TWHyperlink::URL, QStringLiteral("https://example.org/"), std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, 0);
        map->setSelectedBranches({beta.shared_from_this()});
        map->publicCreateChildrenOfType(-1, QStringLiteral("Beta one"), false);
        const std::optional<Image> picture = MapComparison::branchPicture();
        if (!picture)
            return {};
        beta.publicSetEnclosedImageFromImage(&*picture);
        TWMapBranch &alpha = branchNamed(*map, "Alpha");
        if (!alpha.publicCreateLinkedGraphicOfType(TWMapBranch::LinkedImage, Size(48, 32),
                                                   std::nullopt, QVariant::fromValue(*picture)))
            return {};
        map->setShowOutlineNumbers(true);
        settle();
        // The link line as a user draws it: Ctrl-drag from label to label.
        const TWMapBranch &gamma = branchNamed(*map, "Gamma");
        drag(made, windowPoint(made, *alpha.enclosedTextArea()),
             windowPoint(made, *gamma.enclosedTextArea()), 8, Qt::ControlModifier);
        if (map->countOfLinkLines() != 1)
            return {};
        map->setSelectedBranches({beta.shared_from_this()});
        // A zoom no step of the Zoom menu has, so that each step changes it.
        map->setZoomAmount(80);
        // A second map, for the commands that go between maps.
        made->addMapUsingTemplate(false);
        TWMap *second = currentMap(made);
        second->setSelectedBranches({second->root()->shared_from_this()});
        second->publicCreateChildrenOfType(-1, QStringLiteral("Delta"), false);
        made->mapsDocument()->setCurrentMapNumber(0);
        settle();
        const QString path = dir.filePath("menus.tweb");
        if (made->writeToFile(path) != 0)
            return {};
        made->clearChangeCount();
        made->mainWindow()->close();
        settle();
        return path;
    }

    // A fresh copy of the map, opened, edited once (so that saving and
    // reverting have something to do) and with "Beta" selected.
    void openFresh()
    {
        if (document) {
            document->clearChangeCount();
            if (QWidget *window = document->mainWindow())
                window->close();
            settle();
        }
        const QString copy = dir.filePath(QStringLiteral("copy-%1.tweb").arg(++copies));
        QFile::copy(master, copy);
        // A window smaller than the map's canvas, so that it can scroll.
        selectorCloser.start();
        document = openDocument(copy, QSize(640, 420));
        selectorCloser.stop();
        ASSERT_TRUE(document);
        copyPath = copy;
        TWMap *map = currentMap(document);
        TWMapBranch &gamma = branchNamed(*map, "Gamma");
        map->setSelectedBranches({gamma.shared_from_this()});
        map->publicCreateChildrenOfType(-1, QStringLiteral("Gamma one"), false);
        selectBeta();
        // Scrolled to a corner, away from where centring puts the map, and
        // with words to find, as a user who has searched before.
        if (TWGraphicView *view = document->graphicView()) {
            view->performPendingLayout();
            settle();
            view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->minimum());
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
        }
        TWFindController::shared().setFindString(QStringLiteral("one"));
        settle();
        baseline = look();
    }
    void selectBeta()
    {
        TWMap *map = currentMap(document);
        map->setSelectedBranches({branchNamed(*map, "Beta").shared_from_this()});
        settle();
    }

    QMenu *menuAt(const QList<QAction *> &actions, int index)
    {
        if (index >= actions.size() || !actions.at(index)->menu())
            return nullptr;
        QMenu *menu = actions.at(index)->menu();
        emit menu->aboutToShow();
        return menu;
    }
    QList<QAction *> barActions() const
    {
        return static_cast<QMainWindow *>(document->mainWindow())->menuBar()->actions();
    }
    // Every leaf item below the menu, validated as an opening menu is.
    void collect(QMenu *menu, QList<int> path, const QString &title, QList<Item> &items)
    {
        const QList<QAction *> actions = menu->actions();
        for (int i = 0; i < actions.size(); ++i) {
            QAction *action = actions.at(i);
            if (action->isSeparator() || !action->isVisible())
                continue;
            const QString name =
                title + QStringLiteral(" > ") + Acceptance::plainMenuText(action->text());
            if (QMenu *sub = action->menu()) {
                emit sub->aboutToShow();
                collect(sub, path + QList<int>{i}, name, items);
            } else {
                items.append({path + QList<int>{i}, name});
            }
        }
    }
    QList<Item> allItems()
    {
        QList<Item> items;
        const QList<QAction *> bar = barActions();
        for (int i = 0; i < bar.size(); ++i)
            if (QMenu *menu = menuAt(bar, i))
                collect(menu, {i}, Acceptance::plainMenuText(bar.at(i)->text()), items);
        for (int target = 0; target < Targets; ++target) {
            QList<Item> own;
            if (QMenu *menu = rightClick(target))
                collect(menu, {}, QLatin1String(targetNames[target]), own);
            for (Item &item : own)
                item.target = target;
            items << own;
        }
        return items;
    }
    // Where on the current map a right-click meets the target.
    std::optional<Point> targetPoint(int target)
    {
        TWMap *map = currentMap(document);
        if (!map || map->root()->children().size() < 3)
            return std::nullopt;
        const auto middle = [](const Rect &r) { return Point(r.midX(), r.midY()); };
        const TWMapBranch &alpha = branchNamed(*map, "Alpha");
        switch (target) {
        case OnBranch:
            return middle(branchNamed(*map, "Beta").enclosedTextArea()->bounds());
        case OnPicture:
            if (alpha.linkedGraphics().isEmpty())
                return std::nullopt;
            return middle(alpha.linkedGraphics().first()->bounds());
        case OnLinkLine: {
            if (map->linkLines().isEmpty())
                return std::nullopt;
            const std::shared_ptr<TWLinkLine> line = map->linkLines().first();
            // The curve's middle.
            const Point p0 = line->getStartPoint(), p1 = line->intermediatePoint1(),
                        p2 = line->intermediatePoint2(), p3 = line->getEndPoint();
            return Point((p0.x + 3 * p1.x + 3 * p2.x + p3.x) / 8,
                         (p0.y + 3 * p1.y + 3 * p2.y + p3.y) / 8);
        }
        case OnCanvas: {
            const Rect all = map->getBoundingDrawingRectForAllGraphics();
            return Point(all.maxX() + 60, all.midY());
        }
        }
        return std::nullopt;
    }
    // The right-click menu on the target, as the canvas makes it.
    QMenu *rightClick(int target)
    {
        const std::optional<Point> at = targetPoint(target);
        if (!at)
            return nullptr;
        document->prepareContextMenu(*at);
        settle(1);
        return document->contextMenu(*at);
    }
    // The item, its menus opened on the way.
    QAction *itemAt(const Item &item)
    {
        return itemAt(item.path, item.target);
    }
    QAction *itemAt(const QList<int> &path, int target = MenuBar)
    {
        QList<QAction *> actions;
        if (target == MenuBar) {
            actions = barActions();
        } else {
            QMenu *menu = rightClick(target);
            if (!menu)
                return nullptr;
            emit menu->aboutToShow();
            actions = menu->actions();
        }
        for (int i = 0; i < path.size(); ++i) {
            if (path.at(i) >= actions.size())
                return nullptr;
            QAction *action = actions.at(path.at(i));
            if (i + 1 == path.size())
                return action;
            QMenu *menu = action->menu();
            if (!menu)
                return nullptr;
            emit menu->aboutToShow();
            actions = menu->actions();
        }
        return nullptr;
    }
    void marks(QMenu *menu, QStringList &out)
    {
        emit menu->aboutToShow();
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            out << action->text() + (action->isChecked() ? QStringLiteral(" [x]") : QString());
            if (QMenu *sub = action->menu())
                marks(sub, out);
        }
    }

    Look look()
    {
        Look l;
        l.documents = int(documentController->documents().size());
        l.asked =
            int(alerts.alerts().size() + alerts.openPanels().size() + alerts.savePanels().size()) +
            int(desktopUrls.size()) + int(opener.opened.size());
        l.windowCalls = windows.calls;
        for (const QFileInfo &file : QDir(dir.path()).entryInfoList(QDir::Files))
            l.files += file.fileName() + QLatin1Char(' ') + QString::number(file.size()) +
                       QLatin1Char(' ') + file.lastModified().toString(Qt::ISODateWithMs) +
                       QLatin1Char(';');
        if (const QMimeData *data = QApplication::clipboard()->mimeData())
            for (const QString &format : data->formats())
                l.clipboard += format + QLatin1Char('=') +
                               QString::number(qHash(data->data(format))) + QLatin1Char(';');
        if (!document || !documentController->documents().contains(document.data()))
            return l;
        QWidget *window = document->mainWindow();
        l.windowShown = window && window->isVisible();
        UndoManager *undo = document->undoManager();
        l.undoSteps = undo->undoStepCount();
        l.redoSteps = undo->redoStepCount();
        l.undoName = undo->undoActionName();
        l.edited = document->isDocumentEdited();
        l.saved = QFileInfo(copyPath).lastModified();
        if (TWMapsDoc *maps = document->mapsDocument()) {
            l.maps = maps->countOfMaps();
            l.map = maps->currentMap().get();
        }
        if (TWMap *map = currentMap(document)) {
            for (const auto &graphic : map->selectedGraphics())
                l.selection << graphic.get();
            if (map->root())
                describeShapes(*map->root(), l.shapes);
        }
        if (TWGraphicView *view = document->graphicView()) {
            if (window && window->isVisible()) {
                const QImage shown = canvasPart(document, shownImage(document));
                l.canvas = qHashBits(shown.constBits(), size_t(shown.sizeInBytes()));
            }
            l.zoom = view->zoomFactor();
            l.scrollX = view->horizontalScrollBar()->value();
            l.scrollY = view->verticalScrollBar()->value();
        }
        if (!window)
            return l;
        l.windowState = window->windowState();
        for (QAction *action : barActions())
            if (QMenu *menu = action->menu())
                marks(menu, l.menuMarks);
        for (QWidget *child : window->findChildren<QWidget *>())
            if (!qobject_cast<QMenu *>(child))
                l.shownControls += child->isVisible() ? QLatin1Char('1') : QLatin1Char('0');
        return l;
    }

    // Windows, dialogs and pop-ups that were not there before: noted, then
    // dismissed as a user would, with Escape (or their close box).
    void dismissNew(const QSet<QWidget *> &before, QStringList &appeared)
    {
        // A modal dialog counts even when an earlier item left it shown.
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<QDialog *>(modal);
            dialog && !(document && modal == document->mainWindow())) {
            appeared << QString::fromLatin1(dialog->metaObject()->className());
            QTest::keyClick(dialog, Qt::Key_Escape);
            if (QApplication::activeModalWidget() == dialog) {
                dialog->reject();
                dialog->hide();
            }
            return;
        }
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isVisible() || (before.contains(top) && top != modal) ||
                (document && top == document->mainWindow()))
                continue;
            appeared << QString::fromLatin1(top->metaObject()->className());
            const QPointer<QWidget> guard(top);
            if (auto *menu = qobject_cast<QMenu *>(top)) {
                menu->hide();
                continue;
            }
            QTest::keyClick(top, Qt::Key_Escape);
            if (guard && guard->isVisible()) {
                if (auto *dialog = qobject_cast<QDialog *>(guard.data()))
                    dialog->reject();
                else
                    guard->close();
            }
            if (guard && guard->isVisible())
                guard->hide();
        }
    }
    static QSet<QWidget *> shownWindows()
    {
        QSet<QWidget *> shown;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible())
                shown.insert(top);
        return shown;
    }

    // Whether the item is one of several options of its menu, one of which
    // is marked (not a setting turned on and off by itself).
    bool inGroup(const Item &item)
    {
        QMenu *menu = nullptr;
        if (item.path.size() >= 2) {
            QAction *parent = itemAt(item.path.mid(0, item.path.size() - 1), item.target);
            menu = parent ? parent->menu() : nullptr;
        } else if (item.target != MenuBar) {
            menu = rightClick(item.target);
        }
        if (!menu)
            return false;
        int options = 0;
        for (QAction *action : menu->actions())
            options += action->isCheckable();
        return options > 1;
    }

    // Chooses the item: what a user can tell changed (Effect), Off when the
    // item is disabled; `appeared` names the windows it showed.
    int choose(const Item &item, QStringList &appeared, Look &before, Look &after)
    {
        QAction *action = itemAt(item);
        if (!action)
            return -1;
        if (!action->isEnabled())
            return Off;
        QApplication::clipboard()->setText(QStringLiteral("Pasted words"));
        settle();
        alerts.clear();
        // Closing and quitting ask about the unsaved edit; the user keeps
        // the document.
        const QString last = item.title.section(QStringLiteral(" > "), -1);
        if (last == QLatin1String("Close") || last == QLatin1String("Quit"))
            alerts.queueAlertResponse(1);
        // Looking refreshes the palettes, which may refill a Style menu:
        // its item is found again afterwards.
        before = look();
        action = itemAt(item);
        const bool wasChecked = action && action->isChecked();
        const QSet<QWidget *> windowsBefore = shownWindows();
        QTimer closer;
        closer.setInterval(30);
        QObject::connect(&closer, &QTimer::timeout, [&] { dismissNew(windowsBefore, appeared); });
        closer.start();
        action = itemAt(item);
        if (action)
            action->trigger();
        settle();
        after = look();
        dismissNew(windowsBefore, appeared);
        closer.stop();
        settle();

        int did = after.effectsSince(before) | (appeared.isEmpty() ? 0 : Window);
        // Choosing the option already in effect (its mark stays) is right
        // to change nothing.
        if (wasChecked && alive())
            if (QAction *now = itemAt(item); now && now->isChecked() && inGroup(item))
                did |= InEffect;
        return did;
    }
    bool alive() const
    {
        return document && documentController->documents().contains(document.data());
    }

    // An edit the item made: Undo shows the maps as before it, Redo as after
    // it, each drawn as it now is, and a save after the Redo opens as it
    // shows. What went wrong, or empty.
    QStringList comesBack(const Item &item, const QByteArray &before, int index)
    {
        QStringList wrong;
        TWMapsDoc &maps = *document->mapsDocument();
        const QByteArray done = MapComparison::shown(maps, true);
        const QString step = QStringLiteral("item-%1").arg(index);
        for (const bool undoing : {true, false}) {
            UndoManager *undo = document->undoManager();
            undoing ? undo->undo() : undo->redo();
            settle();
            const char *what = undoing ? "Undo" : "Redo";
            if (!alive())
                return {QLatin1String(what) + QStringLiteral(" closed the document")};
            if (const auto same = MapComparison::same(
                    MapComparison::shown(*document->mapsDocument(), true), undoing ? before : done);
                !same)
                wrong << QLatin1String(what) + QStringLiteral(" gives other maps back: ") +
                             QString::fromUtf8(same.message());
            if (const int stale = staleCanvasPixels(document, step + u'-' + QLatin1String(what)))
                wrong << QLatin1String(what) +
                             QStringLiteral(" left %1 pixels unpainted").arg(stale);
        }
        Q_UNUSED(item);
        const QString saved = dir.filePath(QStringLiteral("reopened-%1.tweb").arg(index));
        if (document->writeToFile(saved) != TWFileIO::SaveSucceeded)
            return wrong << QStringLiteral("the edit could not be saved");
        auto *reopened = static_cast<TWDocument *>(
            documentController->openDocument(QUrl::fromLocalFile(saved), false));
        if (!reopened)
            return wrong << QStringLiteral("the save did not open");
        if (const auto same =
                MapComparison::same(MapComparison::shown(*reopened->mapsDocument(), true), done);
            !same)
            wrong << QStringLiteral("the save opens otherwise: ") +
                         QString::fromUtf8(same.message());
        reopened->clearChangeCount();
        reopened->close();
        QFile::remove(saved);
        // The window's document is still kept where it was.
        maps.undoManager()->disableUndoRegistration();
        maps.setFilename(copyPath);
        maps.undoManager()->enableUndoRegistration();
        settle();
        return wrong;
    }
    // Back to the map as it was: undone and reselected, else opened afresh.
    void restore()
    {
        if (document && documentController->documents().contains(document.data())) {
            UndoManager *undo = document->undoManager();
            for (int guard = 0;
                 guard < 20 && undo->undoStepCount() > baseline.undoSteps && undo->canUndo();
                 ++guard) {
                undo->undo();
                settle(1);
            }
            for (int guard = 0;
                 guard < 20 && undo->undoStepCount() < baseline.undoSteps && undo->canRedo();
                 ++guard) {
                undo->redo();
                settle(1);
            }
            selectBeta();
            const Look now = look();
            if (now.sameDocumentAs(baseline))
                return;
        }
        openFresh();
    }

#ifdef THINKWEB_TEST_XCB
    X11::ManagerWhereShown manager;
#endif
    std::unique_ptr<TWImportController> importer;
    std::unique_ptr<TWOutlinerImportDocuments> outlinerDocuments;
    QTimer selectorCloser;
    RecordingOpener opener;
    TWLinkServices links;
    std::unique_ptr<TWLinkServices::Scope> linksScope;
    QString master, copyPath;
    int copies = 0;
    QPointer<TWDocument> document;
    Look baseline;
};

namespace {

// What each item does, by its menu path: the first row whose pattern
// matches the item's title names the effects of which at least one must
// follow; Off, that the item is disabled on this document with "Beta"
// selected (or the right-clicked object).
struct Row
{
    const char *pattern;
    int effects;
};
const Row expected[] = {
    // The application's menu: the About panel, the preferences, updates,
    // services, hiding, quitting (kept from).
    {"^Thinkweb[^>]* > ", Window | Asked | Marks | Documents},
    {"^File > (New|Open\\.\\.\\.|Open Recent > .*)$", Documents | Window | Asked},
    {"^File > Open Recent > Clear Menu$", Marks},
    {"^File > (Close|Close Window)$", Asked | Documents},
    {"^File > (Save|Save As\\.\\.\\.|Save a Copy As\\.\\.\\.|Duplicate)$",
     File | Asked | Documents},
    {"^File > Revert to Saved$", Asked | Canvas},
    {"^File > (Import|Export) > ", Asked | Window | File | Documents},
    {"^File > (Page Setup|Print).*", Window | Asked},
    {"^File > ", Window | Asked | File},
    {"^Edit > Undo( .*)?$", Canvas | Marks},
    {"^Edit > Redo( .*)?$", Off},
    {"^Edit > Copy$", Clipboard},
    {"^Edit > (Cut|Delete)$", Canvas},
    {"^Edit > Paste$", Canvas},
    {"^Edit > (Select All|Select Siblings|Select Descendants|Select Map Title)$", Canvas},
    {"^Edit > Edit LinkBack Item$", Off},
    {"^Edit > Find > ", Window | Canvas},
    {"^Edit > Spelling > Check Spelling While Typing$", Marks},
    {"^Edit > Spelling > ", Window | Canvas},
    {"^Edit > ", Canvas | Window | Clipboard},
    {"^Map > (Add Map|Add Map from Template\\.\\.\\.|Duplicate Map|Delete Map|New Map from "
     "Branch)$",
     Canvas | Window | Marks},
    {"^Map > Save as Template\\.\\.\\.$", Window | Asked | File},
    {"^Map > Document Properties\\.\\.\\.$", Window},
    // The branch is a line already.
    {"^Map > Branch Type > Line$", Off},
    {"^Map > (Previous|Next|Choose) Map.*", Canvas | Window},
    {"^Map > Default Branch Type > ", Marks | InEffect},
    {"^Map > Layout > ", Canvas | Marks | InEffect},
    {"^Map > Attach > Attach Image\\.\\.\\.$", Asked | Window},
    // They act on attached graphics and pictures, not on a branch.
    {"^Map > Arrange > (Bring to Front|Bring Forward|Send Backward|Send to Back)$", Off},
    {"^Map > ", Canvas},
    {"^Format > (Choose Theme|Save Theme)\\.\\.\\.$", Window | Asked},
    {"^Format > Make Natural Size$", Off},
    {"^Format > ", Canvas},
    {"^View > (Page Frames|Show .*|Hide .*|Toolbar.*|Customize Toolbar\\.\\.\\.)$",
     Canvas | Marks | Window},
    {"^View > ", Canvas | Marks | InEffect},
    {"^Window > ", Window | Marks | Documents},
    {"^Help > ", Window | Asked},
    // Right-click menus: what they add, change, copy or show. "Beta" has a
    // line, the picture is the only attached graphic, the link line lies
    // behind the branches.
    {"^Branch > Shape > Line$", AsIs},
    {"^Picture > (Bring To Front|Bring Forward)$", AsIs},
    {"^Link line > (Send To Back|Send Back)$", AsIs},
    {"^(Branch|Picture|Link line|Canvas) > (Copy|Copy Style)$", Clipboard},
    {"^(Branch|Picture|Link line|Canvas) > Style > ", Canvas | Window | Asked | Marks},
    {"^(Branch|Picture|Link line|Canvas) > .*(Image|Picture)\\.\\.\\.$", Asked | Window},
    {"^(Branch|Picture|Link line|Canvas) > ", Canvas | Window | Marks | InEffect},
};

const Row *rowFor(const QString &title)
{
    for (const Row &row : expected)
        if (QRegularExpression(QLatin1String(row.pattern)).match(title).hasMatch())
            return &row;
    return nullptr;
}

} // namespace

TEST_P(MenuWalk, EveryItemDoesWhatItsRowSaysAndComesBack)
{
    master = writeMap();
    ASSERT_FALSE(master.isEmpty()) << "the walk's document could not be made";
    openFresh();
    ASSERT_TRUE(document);
    const QList<Item> items = allItems();
    ASSERT_GT(items.size(), 50);
    for (int target = 0; target < Targets; ++target)
        EXPECT_TRUE(std::any_of(items.begin(), items.end(),
                                [target](const Item &i) { return i.target == target; }))
            << "no right-click menu on the " << targetNames[target];

    QStringList wrong, walked;
    QSet<QString> undone;
    int chosen = 0;
    const bool trace = qEnvironmentVariableIsSet("MENU_WALK_TRACE");
    for (const Item &item : items) {
        const Row *row = rowFor(item.title);
        const auto report = [&](const QString &what) {
            wrong << item.title + QStringLiteral(": ") + what;
        };
        if (!row) {
            wrong << item.title + QStringLiteral(": no row says what it does");
            continue;
        }
        // The document opens scrolled to where centring the selection puts
        // it: a user who centres has scrolled away first.
        if (item.title == QLatin1String("View > Center"))
            if (TWGraphicView *view = document->graphicView()) {
                view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
                view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
                settle();
            }
        QStringList appeared;
        Look before, after;
        const QByteArray maps = MapComparison::shown(*document->mapsDocument(), true);
        const int did = choose(item, appeared, before, after);
        if (trace)
            std::cerr << item.title.toStdString() << ": "
                      << (did < 0 ? "unreachable" : effectNames(did).toStdString()) << ' '
                      << appeared.join(u',').toStdString() << std::endl;
        if (did < 0) {
            report(QStringLiteral("not reachable"));
            continue;
        }
        if ((did == Off) != (row->effects == Off)) {
            report(did == Off ? QStringLiteral("disabled") : QStringLiteral("enabled"));
        } else if (did != Off) {
            ++chosen;
            walked << item.title;
            if (!(did & row->effects) && !(row->effects & AsIs))
                report(QStringLiteral("did %1, not %2")
                           .arg(effectNames(did), effectNames(row->effects)));
            // Each kind of edit, by its Undo item's name, once.
            if (alive() && after.undoSteps > before.undoSteps &&
                after.documents == before.documents && !undone.contains(after.undoName)) {
                undone.insert(after.undoName);
                for (const QString &lost : comesBack(item, maps, chosen))
                    report(lost);
            }
        }
        restore();
        ASSERT_TRUE(document) << "no document after " << item.title.toStdString();
    }
    std::cout << Acceptance::editionName(edition()) << ": " << chosen << " of " << items.size()
              << " items chosen" << std::endl;
    // The panels of find and spelling belong to each application object, so
    // a second one in the same run shows them too.
    for (const char *panel : {"Edit > Find > Find...", "Edit > Spelling > Show Spelling..."})
        EXPECT_TRUE(walked.contains(QLatin1String(panel))) << panel << " was not walked";
    EXPECT_TRUE(wrong.isEmpty()) << wrong.size() << " items went wrong:\n  "
                                 << wrong.join(QStringLiteral("\n  ")).toStdString();
}

ACCEPTANCE_EDITIONS(MenuWalk);
