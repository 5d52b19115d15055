/*
 * Runs the Deluxe print sheet for the shared controller. open() copies the current map's print
 * setup, and the sheet's controls read and write that copy through valueForKey() and
 * setValueForKey(). Each write emits valueChanged() for its key, recomputes automatic margins and
 * announces new page counts. Print commits pending edits, stores the copy in the map as one undo
 * step, closes the sheet and runs a print dialog whose acceptance starts a TWPrintJob. Cancel,
 * Escape or the sheet going away only drop the copy. m_document marks the sheet as open and is
 * cleared before the print dialog runs.
 */
#include "mapdrawing/TWDPrintController.h"
#include "mapdrawing/TWMapImages.h"

#include "mapdrawing/TWDPrintSetupPanel.h"
#include "mapdrawing/TWPrintCanvasController.h"
#include "mapdrawing/TWPrintDocument.h"
#include "mapdrawing/TWPrintJob.h"
#include "mapdrawing/TWPrintPageBorder.h"
#include "mapdrawing/TWPrintSetup.h"
#include "mapdrawing/TWPrintView.h"
#include "model/TWMap.h"
#include "platform/Alerts.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "support/Image.h"

#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <cmath>

using namespace TWPrintSetup;

TWDPrintController &TWDPrintController::shared()
{
    // Kept for the rest of the run, as the sheet's controller always was.
    static TWDPrintController *controller = new TWDPrintController;
    return *controller;
}

void TWDPrintController::printDocument(TWPrintDocument *document)
{
    shared().open(document);
}

TWDPrintController::TWDPrintController() = default;

TWDPrintController::~TWDPrintController()
{
    // The sheet is parented to the document's window and may already be gone; the QPointer is then
    // null and nothing is deleted.
    delete m_sheet.data();
}

TWDPrintSetupPanel *TWDPrintController::sheet() const
{
    return m_sheet;
}

// --- opening and closing ---

void TWDPrintController::open(TWPrintDocument *document)
{
    TWMap *map = document ? document->currentMap() : nullptr;
    // A document without a current map opens nothing.
    if (!map)
        return;
    // One sheet at a time: the one open comes forward rather than nothing.
    if (isOpen()) {
        TWPrintSetup::bringSheetForward(m_sheet);
        return;
    }
    // Set first, as isOpen() reads it.
    m_document = document;
    // A copy: Cancel must leave the map as it was.
    OrderedDictionary setup = map->printSetupDictionary();
    // Light labels on a dark background would come out white on white: the
    // sheet starts with the background on until the map's setup says.
    if (!setup.contains(PrintBackground) && TWMapImages::hasDarkBackground(*map))
        setup.setValue(PrintBackground, true);
    // The sheet made below missed these announcements, and its constructor reads every control's
    // value itself.
    setDictionary(setup);
    pageCountsChanged();
    m_sheet = new TWDPrintSetupPanel(this, document->mainWindow());
    // Escape and the sheet's close button end it as Cancel does, and so does
    // its window closing under it: else the run would keep a sheet open that
    // no one sees, and Print would do nothing from then on.
    connect(m_sheet, &QDialog::rejected, this, &TWDPrintController::cancel);
    // (closeSheet() cuts this before it lets the sheet go.)
    connect(m_sheet, &QObject::destroyed, this, [this](QObject *gone) {
        // Half destroyed: it hears no more of the settings.
        disconnect(this, nullptr, gone, nullptr);
        m_sheet = nullptr;
        // cleanUp() also clears m_document, so isOpen() turns false and the next open() builds a
        // new sheet.
        cleanUp();
    });
    m_sheet->open();
}

void TWDPrintController::closeSheet()
{
    if (m_sheet) {
        // Cut first, so the rejected and destroyed connections cannot run cancel() or cleanUp()
        // again while the sheet goes.
        m_sheet->disconnect(this);
        m_sheet->hide();
        // Deferred, since this runs from the sheet's own Print and Cancel clicks.
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
}

void TWDPrintController::cleanUp()
{
    m_document = nullptr;
    // Emptying the copy also emits valueChanged for every noted key.
    setDictionary(OrderedDictionary());
}

void TWDPrintController::cancel()
{
    closeSheet();
    cleanUp();
}

void TWDPrintController::print()
{
    // Kept locally because cleanUp() below clears m_document before the print operation needs it.
    TWPrintDocument *document = m_document;
    TWMap *map = document ? document->currentMap() : nullptr;
    // If the map has gone since the sheet opened, the sheet just closes.
    if (!map) {
        cancel();
        return;
    }
    if (m_sheet)
        m_sheet->commitEditing();
    // Read now, as cleanUp() empties the copy.
    const bool printBackground = boolValue(m_setup, PrintBackground);
    UndoManager *undo = map->undoManager();
    // The new setup and any rescaling become one undo step under one name.
    if (undo)
        undo->beginUndoGrouping();
    {
        // A fit lays the pages out once, for the new setup and the new scale.
        const bool fit = boolValue(m_setup, ScaleToFitSinglePage);
        std::optional<TWPrintCanvasController::UpdateBatch> batch;
        // Optional, so a batch exists only when fitting.
        if (fit)
            batch.emplace(document->mapsDocument());
        map->setPrintSetupDictionary(m_setup);
        if (fit)
            document->scaleToFitMapOnSinglePage();
    }
    if (undo) {
        undo->setActionName(TWLocalizedString(StringTable::DadoZiz,
                                              QStringLiteral("Update print setup information")));
        undo->endUndoGrouping();
    }
    closeSheet();
    cleanUp();
    // Runs after the sheet has closed, so the print dialog opens on the window alone.
    runPrintOperation(document, printBackground);
}

// --- the print operation ---

void TWDPrintController::runPrintOperation(TWPrintDocument *document, bool printBackground)
{
    // Held by the dialog's callback and then by the job's done callback, so the printer and any
    // view made here outlive this call.
    struct Operation
    {
        std::unique_ptr<TWPrintCanvasController> ownController;
        std::unique_ptr<TWPrintView> ownView;
        QPointer<TWPrintView> view;
        QPrinter printer{QPrinter::HighResolution};
    };
    auto op = std::make_shared<Operation>();
    TWPrintCanvasController *controller = document->printCanvasController();
    op->view = document->printView();
    // The document's view is used only when it belongs to the document's own canvas controller.
    // Otherwise a private pair is made that ignores update notifications.
    if (!controller || !op->view || op->view->printCanvasController() != controller) {
        op->ownController = std::make_unique<TWPrintCanvasController>(document);
        op->ownView = std::make_unique<TWPrintView>(op->ownController.get());
        op->ownView->setFollowsUpdateNotifications(false);
        controller = op->ownController.get();
        op->view = op->ownView.get();
    }
    controller->calculatePrintablePageSize();
    op->view->updatePrintCanvas();
    const TWPrintView::PrintOptions options{.printBackground = printBackground, .date = {}};
    QWidget *window = document->mainWindow();
    const QString name = TWPrintJob::jobName(document->mapsDocument(), window);

    op->printer.setPageLayout(document->printInfo());
    op->printer.setDocName(name);
    // A from and to of 0 opens the dialog with no page range set.
    op->printer.setFromTo(0, 0);
    auto *dialog = new QPrintDialog(&op->printer, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // At least 1, so a view with no pages still gives the dialog a valid range.
    dialog->setMinMax(1, std::max(1, op->view->numberOfPages()));
    connect(dialog, &QDialog::finished, this, [this, op, options, name, window](int result) {
        // Cancelled, or the view was destroyed while the dialog was up.
        if (result != QDialog::Accepted || !op->view) {
            emit printOperationDidRun(false);
            return;
        }
        // The job keeps what it prints until its last page.
        TWPrintJob::Pages pages = op->view->printPages(options);
        // Capturing op keeps the printer and any private view alive while the job holds this
        // callback; the view's own done callback still runs.
        pages.done = [op, done = pages.done] {
            if (done)
                done();
        };
        auto *job =
            new TWPrintJob(std::move(pages), TWPrintJob::destinationOf(op->printer), name, window);
        // The job's result is passed on as printOperationDidRun.
        connect(job, &TWPrintJob::finished, this,
                [this](bool success) { emit printOperationDidRun(success); });
        job->start();
    });
    dialog->open();
}

// --- the dictionary ---

void TWDPrintController::setDictionary(const OrderedDictionary &setup)
{
    m_setup = setup;
    // Only keys the sheet has read or written are announced; others change silently.
    for (const QString &key : std::as_const(m_keys))
        emit valueChanged(key);
}

void TWDPrintController::noteKey(const QString &key)
{
    // Each key is noted once, in first-use order.
    if (!m_keys.contains(key))
        m_keys.append(key);
}

void TWDPrintController::pageCountsChanged()
{
    // Both counts are computed on demand, so they are announced whenever anything they depend on
    // may have changed.
    emit valueChanged(QStringLiteral("pagesWide"));
    emit valueChanged(QStringLiteral("pagesHigh"));
}

QVariant TWDPrintController::valueForKey(const QString &key)
{
    if (key == QLatin1String("printSetupDictionary"))
        return QVariant::fromValue(m_setup);
    if (key == QLatin1String("pagesWide"))
        return pagesWide();
    if (key == QLatin1String("pagesHigh"))
        return pagesHigh();
    // Noted so that a later dictionary swap announces this key too.
    noteKey(key);
    return m_setup.value(key);
}

void TWDPrintController::setValueForKey(const QVariant &value, const QString &key)
{
    if (key == QLatin1String("printSetupDictionary")) {
        // A value that is not a dictionary empties the copy.
        setDictionary(OrderedDictionary::fromVariant(value).value_or(OrderedDictionary()));
        pageCountsChanged();
        return;
    }
    // The page counts are read-only; writes to them are dropped.
    if (key == QLatin1String("pagesWide") || key == QLatin1String("pagesHigh"))
        return;
    noteKey(key);
    // An invalid value removes the key.
    if (value.isValid())
        m_setup.setValue(key, value);
    else
        m_setup.remove(key);
    emit valueChanged(key);
    // Runs after the key's own announcement, and does nothing while margins are manual.
    updateAutomaticMargins();
    // Margins, paper and scaling all change how many pages the map needs.
    pageCountsChanged();
}

namespace {

int countFor(TWPrintDocument *document, const OrderedDictionary &setup, bool wide)
{
    // Fitting the map on one page gives 1 both ways.
    if (boolValue(setup, ScaleToFitSinglePage))
        return 1;
    TWMap *map = document ? document->currentMap() : nullptr;
    if (!map)
        return 1;
    // The printable page comes from this setup's page layout and margins.
    const Size page = TWPrintCanvasController::printablePageSize(pageLayout(setup), setup);
    const Rect r = map->getBoundingDrawingRectForAllGraphics();
    // scaleAmount is a percentage. With 150 and graphics at x 100 and 900 wide, the far edge lands
    // at 1.5 × 100 + 1.5 × 900 = 1500 points, counted from the origin rather than from the
    // graphics' left side.
    const double s = document->scaleAmount() / 100.0;
    return wide ? TWPrintCanvasController::pagesForExtent(s * r.x() + s * r.width(), page.width)
                : TWPrintCanvasController::pagesForExtent(s * r.y() + s * r.height(), page.height);
}

int wholePoints(double v)
{
    // Truncates toward zero, so 14.6 gives 14 and -3.7 gives -3; values that are not finite, or
    // 1e9 or more in size, give 0.
    return std::isfinite(v) && std::abs(v) < 1.0e9 ? int(std::trunc(v)) : 0;
}

} // namespace

int TWDPrintController::pagesWide() const
{
    return countFor(m_document, m_setup, true);
}

int TWDPrintController::pagesHigh() const
{
    return countFor(m_document, m_setup, false);
}

// --- margins ---

std::optional<TWDPrintController::Margins>
TWDPrintController::automaticMargins(const OrderedDictionary &setup)
{
    // Manual margins are left as the user set them, so nothing is computed.
    if (boolValue(setup, ManualMargins))
        return std::nullopt;
    const int frameWidth = intValue(setup, FrameWidth);
    // The frame counts only when it prints and is at least 1 point wide.
    const int side = boolValue(setup, PrintFrame) && frameWidth >= 1 ? frameWidth : 0;
    Margins m{side, side, side, side};
    auto textHeight = [&](const QString &key) -> std::optional<int> {
        const std::optional<AttributedString> text = attributedStringValue(setup, key);
        if (!text || text->isEmpty())
            return std::nullopt;
        return wholePoints(TWPrintPageBorder::textHeight(*text));
    };
    // Header text sits inside the frame: a frame of 3 and text 14.6 high give a top of 17.
    if (const std::optional<int> h = textHeight(HeaderAttributedString))
        m.top = side + *h;
    if (const std::optional<int> h = textHeight(FooterAttributedString))
        m.bottom = side + *h;
    // A picture's margin adds the frame width whether or not a frame prints.
    if (!boolValue(setup, ResizeHeaderImageToTextSize))
        if (const std::optional<Image> picture = Image::initWithData(dataValue(setup, HeaderImage)))
            m.top =
                std::max(m.top, std::min(wholePoints(picture->size().height), 200) + frameWidth);
    // A picture scaled to the text leaves the margin to the text. An unscaled footer picture needs
    // its height plus the frame width. The header picture above counts at most 200 points, so one
    // 250 high with a frame width of 3 gives a top of at least 203.
    if (!boolValue(setup, ResizeFooterImageToTextSize))
        if (const std::optional<Image> picture = Image::initWithData(dataValue(setup, FooterImage)))
            m.bottom = std::max(m.bottom, wholePoints(picture->size().height) + frameWidth);
    // Crop marks need at least 10 points on every side.
    if (boolValue(setup, PrintCropMarks)) {
        m.left = std::max(m.left, 10);
        m.right = std::max(m.right, 10);
        m.top = std::max(m.top, 10);
        m.bottom = std::max(m.bottom, 10);
    }
    return m;
}

void TWDPrintController::updateAutomaticMargins()
{
    const std::optional<Margins> m = automaticMargins(m_setup);
    // Manual margins stay as typed.
    if (!m)
        return;
    m_setup.setValue(LeftMargin, m->left);
    m_setup.setValue(RightMargin, m->right);
    m_setup.setValue(TopMargin, m->top);
    m_setup.setValue(BottomMargin, m->bottom);
    // Announced directly, since the margin fields reload on these keys.
    for (const QString &key : {LeftMargin, RightMargin, TopMargin, BottomMargin})
        emit valueChanged(key);
}

// --- field codes ---

void TWDPrintController::insertFieldWithTag(int tag, QPlainTextEdit *textView)
{
    // Tag 0 is logged and ignored.
    if (tag == 0) {
        qWarning("Field tag %i is unknown", tag);
        return;
    }
    const QString code = TWPrintPageBorder::fieldCodeForTag(tag);
    // A tag with no code, or a missing view, inserts nothing.
    if (code.isEmpty() || !textView)
        return;
    textView->insertPlainText(code);
}
