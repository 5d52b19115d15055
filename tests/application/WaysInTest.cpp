// What a user can reach in each edition's document window: every command
// has a menu item, key or toolbar item; the help pages name only places
// that exist.

#include "TWMenuTestSupport.h"
#include "application/TWApplication.h"
#include "application/TWCanvasContextMenu.h"
#include "application/TWHelpViewer.h"
#include "application/TWToolbarController.h"
#include "graphics/TWImage.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QRegularExpression>
#include <QSet>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

namespace {

// Removes every '&', so a mnemonic title such as "&Edit" compares as "Edit".
QString plain(QString title)
{
    return title.remove(u'&');
}

// Gives the parameter suffix of the test names.
QString editionName(Edition edition)
{
    return edition == Edition::Compact ? QStringLiteral("compact") : QStringLiteral("deluxe");
}

// The item reached by walking the titles from the top of the menus; null
// when one of them is missing.
QAction *itemAt(const QList<QAction *> &top, const QStringList &path)
{
    // At each level the last non-separator item with the title wins, and its submenu becomes the
    // next level.
    QList<QAction *> actions = top;
    QAction *found = nullptr;
    for (const QString &title : path) {
        found = nullptr;
        for (QAction *action : std::as_const(actions))
            if (!action->isSeparator() && plain(action->text()) == title)
                found = action;
        if (!found)
            return nullptr;
        // A leaf gives an empty next level, so a path that goes on past a leaf returns null.
        actions = found->menu() ? found->menu()->actions() : QList<QAction *>();
    }
    return found;
}

// Depth-first: each item is added before the items of its submenu; separators are included.
void collectItems(const QList<QAction *> &actions, QList<QAction *> &into)
{
    for (QAction *action : actions) {
        into << action;
        if (action->menu())
            collectItems(action->menu()->actions(), into);
    }
}

} // namespace

// Fixture run once per edition through the parameter.
class EditionMenus : public MenuTest, public testing::WithParamInterface<Edition>
{
protected:
    Edition edition() const override { return GetParam(); }

    QMenuBar *barOf(TWDocument *document) { return document->documentWindow()->menuBar(); }
    // Every menu as the user opens it: validated, with the titles it shows then.
    QList<QAction *> openedMenus(TWDocument *document)
    {
        // findChildren is recursive, so submenus are validated too; their aboutToShow handlers set
        // the enabled state and titles the user would see.
        for (QMenu *menu : barOf(document)->findChildren<QMenu *>())
            emit menu->aboutToShow();
        return barOf(document)->actions();
    }
};

// Instances are named by edition, giving the suffixes "compact" and "deluxe".
INSTANTIATE_TEST_SUITE_P(BothEditions, EditionMenus,
                         testing::Values(Edition::Compact, Edition::Deluxe),
                         [](const auto &info) { return editionName(info.param).toStdString(); });

// --- every command has a way in ---

TEST_P(EditionMenus, EveryCommandHasAWayIn)
{
    TWDocument *document = untitled();
    ASSERT_NE(document, nullptr);

    // What the window's items send.
    QSet<QString> sent;
    QSet<QAction *> items;
    QList<QAction *> all;
    collectItems(barOf(document)->actions(), all);
    for (QAction *action : std::as_const(all)) {
        items << action;
        // Items without a selector, such as submenu holders, add nothing to the set.
        const QString selector = TWMenuDispatcher::itemOfAction(action).selector;
        if (!selector.isEmpty())
            sent << selector;
    }
    auto *toolbar = document->documentWindow()->findChild<TWToolbarController *>();
    ASSERT_NE(toolbar, nullptr);
    // Every item the toolbar allows counts, whether or not it is shown.
    for (const QString &identifier : toolbar->allowedItemIdentifiers())
        sent << toolbar->itemSelector(identifier);
    // The canvas's own keys.
    const QSet<QString> keys{
        "selectNextBranchUp:",    // Up
        "selectNextBranchDown:",  // Down
        "selectNextBranchLeft:",  // Left
        "selectNextBranchRight:", // Right
        "nudgeUp:",
        "nudgeDown:",
        "nudgeLeft:",
        "nudgeRight:",       // Ctrl+arrows
        "addSiblingBranch:", // Shift+Tab
        "deleteForward:",    // Delete
        "deleteBackward:",   // Backspace
        "insertText:",       // a letter: beeps
    };
    sent += keys;

    // Deliberately without a way in.
    const QHash<QString, const char *> exceptions{
        {"bringToFront:", "does nothing: Arrange's items send doBringToFront:"},
        {"sendToBack:", "does nothing: Arrange's items send doSendToBack:"},
        {"doBranchTypes:", "opened a palette that is gone; changes nothing"},
        {"doDisplayOutlineNumbersForToolbar:", "opened a palette that is gone; changes nothing"},
        {"toggleContinuousSpellCheck:", "does nothing; Check Spelling While Typing is the switch"},
        {"spellingType:", "does nothing, as toggleContinuousSpellCheck:"},
        {"saveMapToTemplate:", "does nothing; Map > Save as Template... saves"},
        {"attachGraphic:", "withdrawn: Map > Attach sends doAttach...:"},
        {"sendGraphic:", "withdrawn: Map > Arrange sends the ordering commands"},
        {"clearChangeCount:", "the follow-up of a save, not a user's command"},
    };
    // No place for them is known yet.
    const QHash<QString, const char *> unplaced{
        {"alignLeft:", "the text system's name of alignTWTextLeft:"},
        {"alignCenter:", "the text system's name of alignTWTextCenter:"},
        {"alignRight:", "the text system's name of alignTWTextRight:"},
        {"clear:", "as delete:; no key of this desktop sends it"},
        {"showZoomMenu:", "the zoom menu's pop-up; the window has no control for it"},
        {"addNewDefaultGraphic:", "as Map > New Branch"},
        {"addNewDefaultFirstLevelGraphic:", "a new main branch"},
        {"addNewDefaultFirstLevelGraphicAtSavedLocation:", "a new main branch where last clicked"},
        {"deleteSelectedBranches:", "as Map > Delete Branch"},
        {"changeSpelling:", "the spelling panel's Change goes to the find controller itself"},
        {"setPageLayoutViewMode:", "as View > Page Frames"},
        {"saveDocument:", "as File > Save"},
        {"saveDocumentAs:", "as File > Save As..."},
    };

    // Commands from the graphic view and the document may overlap, so duplicates are removed
    // before checking.
    QStringList commands = TWGraphicView::actionSelectors() + document->menuCommands();
    commands.removeDuplicates();
    QStringList missing;
    for (const QString &command : std::as_const(commands))
        if (!sent.contains(command) && !exceptions.contains(command) && !unplaced.contains(command))
            missing << command;
    EXPECT_EQ(missing, QStringList()) << "commands nothing sends";
    // Each exception is still a command, and still has no way in.
    for (const QString &command : exceptions.keys() + unplaced.keys()) {
        EXPECT_TRUE(commands.contains(command)) << command.toStdString() << ": no longer taken";
        EXPECT_FALSE(sent.contains(command)) << command.toStdString() << ": has a way in now";
    }

    // The application's own commands are items of the window's menus.
    for (int c = 0; c <= int(TWApplication::Command::Help); ++c) {
        QAction *command = app->action(TWApplication::Command(c));
        ASSERT_NE(command, nullptr);
        EXPECT_TRUE(items.contains(command)) << command->text().toStdString();
    }
}

// --- paste as an attached graphic ---

TEST_P(EditionMenus, PasteAsAttachedGraphicSitsBesidePasteAndAttachesTheClipboard)
{
    TWDocument *document = untitled();
    ASSERT_NE(document, nullptr);
    TWMap &map = mapOf(document);
    const std::shared_ptr<TWMapBranch> idea = addChild(map, QStringLiteral("idea"));
    ASSERT_NE(idea, nullptr);
    settle(); // the new branch is a step of its own

    // Both items are looked up after the menus are validated, as the user sees them.
    QAction *paste = itemAt(openedMenus(document), {"Edit", "Paste"});
    QAction *attach = itemAt(openedMenus(document), {"Edit", "Paste as Attached Graphic"});
    ASSERT_NE(paste, nullptr);
    ASSERT_NE(attach, nullptr);
    const QList<QAction *> edit = menuHolding(document, paste)->actions();
    // The attach item must come directly after Paste in the same menu.
    EXPECT_EQ(edit.indexOf(attach), edit.indexOf(paste) + 1);

    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // Each case gives the clipboard content, whether the item is enabled and a test of the graphic
    // made.
    struct Case
    {
        const char *name;
        std::function<QMimeData *()> clipboard;
        bool enabled;
        std::function<bool(const TWGraphic &)> attached; // what the branch gets
    };
    const Case cases[] = {
        {"text",
         [] {
             // A fresh QMimeData each time, since the clipboard takes ownership of what it is
             // given.
             auto *data = new QMimeData;
             data->setText(QStringLiteral("beside the idea"));
             return data;
         },
         true,
         [](const TWGraphic &g) {
             const auto *text = dynamic_cast<const TWTextArea *>(&g);
             return text && text->text().string() == QStringLiteral("beside the idea");
         }},
        {"picture",
         [&picture] {
             auto *data = new QMimeData;
             data->setImageData(picture);
             return data;
         },
         true, [](const TWGraphic &g) { return dynamic_cast<const TWImage *>(&g) != nullptr; }},
        {"a copied branch",
         [] {
             // Branch data makes the item disabled even though plain text is present as well.
             auto *data = new QMimeData;
             data->setData(TWGraphicView::BranchPboardType, "<XMLObj/>");
             data->setText(QStringLiteral("idea"));
             return data;
         },
         false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->setMimeData(c.clipboard());
        // Reselecting the branch and reopening the menus recomputes the item's enabled state for
        // the new clipboard.
        selectOnly(map, idea);
        openedMenus(document);
        EXPECT_EQ(attach->isEnabled(), c.enabled);
        const qsizetype before = idea->linkedGraphics().size();
        // Triggering a disabled QAction does nothing, so the count must stay the same.
        attach->trigger();
        if (!c.enabled) {
            EXPECT_EQ(idea->linkedGraphics().size(), before);
            continue;
        }
        ASSERT_EQ(idea->linkedGraphics().size(), before + 1);
        const std::shared_ptr<TWGraphic> made = idea->linkedGraphics().last();
        EXPECT_TRUE(c.attached(*made));
        // The new graphic becomes the selection.
        EXPECT_TRUE(map.isGraphicSelected(made.get()));
        // One step of Undo takes it back.
        settle();
        document->undoManager()->undo();
        settle();
        EXPECT_EQ(idea->linkedGraphics().size(), before);
    }
    // Clears the clipboard so later tests do not see the last case's content.
    QGuiApplication::clipboard()->clear();
}

// --- the help pages ---

namespace {

// A place as a help page names it: the page's file name and the titles from the top menu down.
struct NamedPlace
{
    QString page;
    QStringList path;
};

QString resourcesFolder()
{
    // Resolved from the test data folder by going up two levels.
    return QStringLiteral(THINKWEB_TEST_DATA "/../../resources");
}

// "Edit > Paste" becomes {"Edit", "Paste"}, each part trimmed.
QStringList pathOf(const QString &bold)
{
    QStringList path;
    for (const QString &part : bold.split(u'>'))
        path << part.trimmed();
    return path;
}

// The menu places a page names, as its viewer shows it: bold text with
// "Menu > Item". On the page of the menus, each bold name under a menu's
// heading is that menu's item; the heading of the program's own menu names
// the product, whose menu bears the application's name.
QList<NamedPlace> placesShown(const QString &name, const QTextDocument &page,
                              const QString &applicationMenu)
{
    QList<NamedPlace> places;
    const bool menusPage = name == QLatin1String("menus.html");
    QString menu;
    for (QTextBlock block = page.begin(); block.isValid(); block = block.next()) {
        // A level-2 heading sets the current menu; one that starts the application's name is
        // replaced by the full name, so it matches the bar's title.
        if (block.blockFormat().headingLevel() == 2) {
            menu = block.text().trimmed();
            if (applicationMenu.startsWith(menu))
                menu = applicationMenu;
            continue;
        }
        // Bold fragments in a row join into one run; a plain fragment after bold text starts a new
        // run. Bold "Map", plain " > ", bold "Attach" gives two runs with no '>', so outside the
        // menus page neither is recorded.
        QStringList runs{QString()};
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().fontWeight() >= QFont::Bold)
                runs.last() += fragment.text();
            else if (!runs.last().isEmpty())
                runs << QString();
        }
        for (const QString &text : std::as_const(runs)) {
            if (text.isEmpty())
                continue;
            // On the menus page each bold run under a heading is an item of that menu; elsewhere,
            // and before the first heading, only runs containing '>' count.
            if (menusPage && !menu.isEmpty())
                places.append({name, QStringList{menu} + pathOf(text)});
            else if (text.contains(u'>'))
                places.append({name, pathOf(text)});
        }
    }
    return places;
}

} // namespace

TEST_P(EditionMenus, HelpAndTutorialsNameOnlyPlacesThatExist)
{
    TWDocument *document = untitled();
    ASSERT_NE(document, nullptr);
    const QList<QAction *> bar = openedMenus(document);
    // A path that starts with no menu of the bar is a right-click item of the map.
    std::unique_ptr<QMenu> mapMenu(TWCContextMenuController::menuForMap(
        mapOf(document), Point(-500, -500), document->documentWindow()));
    ASSERT_NE(mapMenu, nullptr);
    QStringList barTitles;
    for (QAction *menu : bar)
        barTitles << plain(menu->text());

    const QString applicationMenu = app->applicationName();
    QList<NamedPlace> places;
    // The help pages in the help window, the tutorials in the plain text view
    // of theirs.
    TWHelpViewer help(nullptr, edition());
    QTextBrowser tutorials;
    const struct
    {
        QString folder;
        std::function<const QTextDocument &(const QUrl &)> show;
    } readers[] = {
        {resourcesFolder() + "/share/Application Support/Thinkweb/Help",
         [&](const QUrl &page) -> const QTextDocument & {
             help.showPage(page);
             return *help.browser()->document();
         }},
        {resourcesFolder() + "/tutorials",
         [&](const QUrl &page) -> const QTextDocument & {
             tutorials.setSource(page);
             return *tutorials.document();
         }},
    };
    for (const auto &reader : readers) {
        // An empty folder fails the test, so a moved folder cannot pass with no places read.
        const QStringList pages = QDir(reader.folder).entryList({"*.html"}, QDir::Files);
        ASSERT_FALSE(pages.isEmpty()) << reader.folder.toStdString();
        for (const QString &page : pages)
            places += placesShown(
                page, reader.show(QUrl::fromLocalFile(reader.folder + u'/' + page)),
                applicationMenu);
    }
    // The menus page names every menu's items; the tasks name a few.
    EXPECT_GT(places.size(), 60);

    for (const NamedPlace &place : std::as_const(places)) {
        // The first title picks the tree: a bar menu, or else the map's context menu.
        const bool onTheBar = barTitles.contains(place.path.first());
        QAction *found =
            onTheBar ? itemAt(bar, place.path) : itemAt(mapMenu->actions(), place.path);
        EXPECT_NE(found, nullptr) << place.page.toStdString() << ": "
                                  << place.path.join(" > ").toStdString()
                                  << (onTheBar ? "" : " (right-click menu of the map)");
    }
}
