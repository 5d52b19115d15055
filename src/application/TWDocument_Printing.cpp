// The document as printing sees it: its pages in the window and the print
// commands of its File menu.
#include "application/TWApplication.h"
#include "application/TWDocument.h"
#include "application/TWDocumentViewController.h"
#include "application/TWOutlineViewController.h"
#include "canvas/TWGraphicView.h"
#include "mapdrawing/TWCPrintController.h"
#include "mapdrawing/TWDPrintController.h"
#include "mapdrawing/TWPageSetupDialog.h"
#include "mapdrawing/TWPrintCanvasController.h"
#include "mapdrawing/TWPrintSetup.h"
#include "mapdrawing/TWPrintView.h"
#include "model/TWMap.h"
#include "model/TWMapsDoc.h"

#include <cmath>

// Without a view controller the result is an empty Size.
Size TWDocument::visibleAreaSize() const
{
    return m_viewController ? m_viewController->visibleAreaSize() : Size();
}

const TWTextArea *TWDocument::editingTextArea() const
{
    const TWGraphicView *view = graphicView();
    return view ? view->editingTextArea() : nullptr;
}

void TWDocument::moveCachedEditingRects(Point offset)
{
    // The next keystroke's prediction starts where the label now is.
    if (TWGraphicView *view = graphicView())
        view->moveCachedEditingBoundsBy(offset.x, offset.y);
}

void TWDocument::currentMapMovedOnCanvas(Point offset)
{
    if (TWGraphicView *view = graphicView())
        view->followMapMovedBy(offset);
}

// Gives the address of the controller that the view controller holds, or null before the window is
// built.
TWPrintCanvasController *TWDocument::printCanvasController() const
{
    return m_viewController ? &m_viewController->printCanvasController() : nullptr;
}

TWPrintView *TWDocument::printView() const
{
    return m_viewController ? m_viewController->printView() : nullptr;
}

std::optional<TWMapDrawing::PageGrid> TWDocument::pageGrid() const
{
    const TWPrintCanvasController *pages = printCanvasController();
    // There is no grid unless pages exist, page frames are turned on and the layout spans at least
    // one page across. Any failing check gives nullopt.
    if (!pages || !m_mapsDocument || !m_mapsDocument->showPageFrames() || pages->pagesWide() < 1)
        return std::nullopt;
    return TWMapDrawing::PageGrid{pages->printablePageSize(), pages->pagesWide(),
                                  pages->pagesHigh()};
}

qreal TWDocument::drawingScale() const
{
    // Only a window with pages draws at the print scale.
    if (!m_viewController)
        return 1;
    // The percent becomes a factor: 150 gives 1.5. Zero, negative or non-finite values fall back
    // to 1.
    const float scale = m_viewController->scaleAmount() / 100.0f;
    return scale > 0 && std::isfinite(scale) ? scale : 1;
}

void TWDocument::printDocument()
{
    TWMap *map = currentMap();
    if (!map)
        return;
    // With the outline window in front the outline is printed instead.
    if (TWOutlineViewController *outline = TWOutlineViewController::keyOutlineViewController()) {
        outline->showPrintPanel();
        return;
    }
    // A missing application object skips the Compact branch, so the document prints through
    // TWDPrintController.
    const TWApplication *application = TWApplication::shared();
    if (application && application->traits().edition == Edition::Compact) {
        // The Compact printer gets the map as a shared pointer, with the main window as parent.
        TWCPrintController::sharedPrintController().printMap(map->shared_from_this(), mainWindow());
        return;
    }
    TWDPrintController::printDocument(this);
}

void TWDocument::runPageLayout()
{
    TWMap *map = currentMap();
    if (!map)
        return;
    // The dialog starts from the page layout stored in the map's print setup.
    auto *dialog =
        new TWPageSetupDialog(TWPrintSetup::pageLayout(map->printSetupDictionary()), mainWindow());
    // The dialog deletes itself once closed, so nothing else frees it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Runs only on OK. The layout is written into a copy of the print-info dictionary, which is
    // then set back whole. Cancel changes nothing.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        OrderedDictionary setup = printInfoDictionary();
        TWPrintSetup::setPageLayout(setup, dialog->pageLayout());
        setPrintInfoDictionary(setup);
    });
    // open() shows the dialog window-modally and returns at once, and the work happens in the
    // accepted handler.
    dialog->open();
}
