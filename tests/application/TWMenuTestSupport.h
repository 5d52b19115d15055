/*
 * A test fixture that starts an application whose document controller, importers and exporters are
 * real program objects, and gives helpers for driving a document's map and menus. SetUp creates
 * the import controller and export menu before start, because the services get raw pointers to
 * them. The helpers can select a single branch, add a child under the root, find the menu bar menu
 * that holds an action, and send a menu item through a document's dispatcher.
 */
#pragma once

#include "DocumentTestSupport.h"
#include "application/TWExportMenu.h"
#include "application/TWImportController.h"
#include "application/TWMenuDispatcher.h"
#include "graphics/TWTextArea.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

// Documents with their menu bars, in an application whose importers are the
// program's own import controller.
class MenuTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        importer = std::make_unique<TWImportController>(*documents);
        exporter = std::make_unique<TWExportMenu>(*documents);
        app.reset();
        ApplicationServices services = recordingServices();
        services.documentController = documents.get();
        services.importers = importer.get();
        services.exporters = exporter.get();
        start(edition(), std::move(services));
    }
    virtual Edition edition() const { return Edition::Deluxe; }
    void TearDown() override
    {
        DocumentTest::TearDown();
        // The application goes before the importer and exporter that its services point to.
        app.reset();
        importer.reset();
        exporter.reset();
    }

    static TWMap &mapOf(TWDocument *document) { return *document->mapsDocument()->currentMap(); }
    static void selectOnly(TWMap &map, const std::shared_ptr<TWMapBranch> &branch)
    {
        map.removeAllSelectedGraphics();
        // A null branch leaves nothing selected.
        if (branch)
            map.insertObjectInSelectedGraphicsAtIndex(branch->enclosedTextArea(), 0);
    }
    // A new child of the root with its own label.
    static std::shared_ptr<TWMapBranch> addChild(TWMap &map, const QString &name)
    {
        selectOnly(map, map.root());
        const auto made = map.publicCreateChildrenOfType(-1, name, false);
        // Null when no child was made.
        return made.isEmpty() ? nullptr : made.first();
    }
    // The menu of the window's bar holding the item, or null.
    static QMenu *menuHolding(TWDocument *document, QAction *action)
    {
        // Only menus below the window's menu bar are searched.
        for (QMenu *menu : document->documentWindow()->menuBar()->findChildren<QMenu *>())
            if (menu->actions().contains(action))
                return menu;
        return nullptr;
    }
    bool send(TWDocument *document, const QString &selector, int tag = 0)
    {
        TWMenuItem item;
        item.selector = selector;
        item.tag = tag;
        // The item carries only a selector and a tag.
        return document->menuDispatcher()->sendItem(item);
    }

    std::unique_ptr<TWImportController> importer;
    std::unique_ptr<TWExportMenu> exporter;
};
