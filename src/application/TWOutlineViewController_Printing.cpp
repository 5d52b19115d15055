/*
 * Builds a plain-text rendering of the current map's outline and prints it. showPrintPanel builds,
 * once, a window-modal panel with a read-only preview, an orientation choice and a Print button.
 * Accepting it opens the system print dialog, and accepting that runs startPrintJob. startPrintJob
 * lays the text out at the screen's resolution and gives TWPrintJob two callbacks: one reports the
 * sheet and page count, the other draws one page. m_printOrientation is shared by the panel and
 * the job, with 1 meaning landscape and any other value portrait.
 */
#include "application/TWOutlineViewController.h"

#include "exchange/TWExportController.h"
#include "mapdrawing/TWPrintJob.h"
#include "model/TWMap.h"
#include "model/TWMapsDoc.h"
#include "model/TWMapBranch.h"
#include "platform/TWLocalizedString.h"
#include "platform/UndoManager.h"
#include "support/AttributedString.h"
#include "support/AttributedStringDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>

std::optional<AttributedString> TWOutlineViewController::printText() const
{
    // Without a current map, or a map with no root, there is nothing to print; otherwise the text
    // is the export controller's view of type 0 for that map.
    TWMap *map = currentMap();
    if (!map || !map->root())
        return std::nullopt;
    return TWExportController::sharedExportController().textViewOfType(0, *map);
}

void TWOutlineViewController::updatePrintPreview()
{
    // The view exists only after showPrintPanel has built the panel, so earlier calls do nothing.
    if (!m_printTextView)
        return;
    const std::optional<AttributedString> text = printText();
    // When there is no text the preview is cleared to an empty string rather than left with stale
    // content.
    AttributedStringDocument::setDocumentText(*m_printTextView->document(),
                                              text ? *text : AttributedString());
    // Filling the document carries the view's caret to its end, which the
    // view then scrolls to: the preview opens at the outline's first line.
    m_printTextView->moveCursor(QTextCursor::Start);
    m_printTextView->verticalScrollBar()->setValue(m_printTextView->verticalScrollBar()->minimum());
    m_printTextView->horizontalScrollBar()->setValue(
        m_printTextView->horizontalScrollBar()->minimum());
}

void TWOutlineViewController::showPrintPanel()
{
    // The panel and its widgets are built on the first call only; later calls just refresh the
    // preview and reopen the same dialog, which is parented to m_window.
    if (!m_printPanel) {
        m_printPanel = new QDialog(m_window);
        m_printPanel->setWindowTitle(TWLocalizedString("DadoZiz", QStringLiteral("Print Outline")));
        m_printPanel->setWindowModality(Qt::WindowModal);
        m_printPanel->resize(420, 480);
        auto *layout = new QVBoxLayout(m_printPanel);
        m_printTextView = new QTextEdit;
        m_printTextView->setReadOnly(true);
        layout->addWidget(m_printTextView);
        auto *orientation = new QComboBox;
        orientation->setObjectName(QStringLiteral("printOrientation"));
        orientation->addItem(TWLocalizedString("DadoZiz", QStringLiteral("Portrait")));
        orientation->addItem(TWLocalizedString("DadoZiz", QStringLiteral("Landscape")));
        // Any stored value other than 1 shows Portrait.
        orientation->setCurrentIndex(m_printOrientation == 1 ? 1 : 0);
        // Index 0 is Portrait and 1 is Landscape, matching the values startPrintJob tests.
        connect(orientation, &QComboBox::currentIndexChanged, this,
                [this](int index) { m_printOrientation = index; });
        layout->addWidget(orientation);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
        QPushButton *print = buttons->addButton(
            TWLocalizedString("DadoZiz", QStringLiteral("Print...")), QDialogButtonBox::AcceptRole);
        print->setDefault(true);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::rejected, m_printPanel, &QDialog::reject);
        connect(buttons, &QDialogButtonBox::accepted, this, [this] {
            // The panel is closed first, so only the system print dialog is open while the user
            // chooses a printer.
            m_printPanel->accept();
            // The printer is held by a shared pointer captured in the finished handler, so it
            // outlives this handler; the dialog itself only gets the raw pointer.
            auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
            printer->setDocName(printJobName());
            auto *dialog = new QPrintDialog(printer.get(), m_window);
            // open() does not block, so the result arrives through finished, and the dialog
            // deletes itself once closed.
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->setWindowModality(Qt::WindowModal);
            connect(dialog, &QDialog::finished, this, [this, printer](int result) {
                // Cancelling the print dialog prints nothing.
                if (result == QDialog::Accepted)
                    startPrintJob(*printer);
            });
            dialog->open();
        });
    }
    updatePrintPreview();
    m_printPanel->open();
}

QString TWOutlineViewController::printJobName() const
{
    TWMap *map = currentMap();
    // Without a map the job name is derived from a null document and the window.
    return TWPrintJob::jobName(map ? map->document() : nullptr, m_window);
}

TWPrintJob *TWOutlineViewController::startPrintJob(QPrinter &printer)
{
    const std::optional<AttributedString> text = printText();
    // Returns null and prints nothing when there is no map to print; otherwise the job is started
    // before it is returned.
    if (!text)
        return nullptr;
    // The orientation is set before the page layout is read, so that the sheet below already has
    // it.
    printer.setPageOrientation(m_printOrientation == 1 ? QPageLayout::Landscape
                                                       : QPageLayout::Portrait);
    const QPageLayout sheet = printer.pageLayout();
    // Laid out at the resolution of the screen the preview is shown on, and
    // scaled to the printer as a whole, so that the page is the preview's: the
    // text's indents and spacing are in the preview's pixels, while its fonts
    // follow the resolution they are laid out at.
    const int dpi = m_window ? m_window->logicalDpiY() : 96;
    // The 1×1 image serves only as a paint device carrying the screen's resolution; the document
    // is laid out against it, and the destructor clears that paint device from the layout.
    struct Laid
    {
        QImage screen{1, 1, QImage::Format_ARGB32_Premultiplied};
        QTextDocument document;
        ~Laid() { document.documentLayout()->setPaintDevice(nullptr); }
    };
    // Shared so that both callbacks keep the laid-out document alive for as long as the job holds
    // them.
    auto laid = std::make_shared<Laid>();
    // For 96 dpi: 96 / 0.0254 = 3779.5, rounded to 3780 dots per meter.
    const int dotsPerMeter = int(std::lround(dpi / 0.0254));
    laid->screen.setDotsPerMeterX(dotsPerMeter);
    laid->screen.setDotsPerMeterY(dotsPerMeter);
    laid->document.documentLayout()->setPaintDevice(&laid->screen);
    AttributedStringDocument::setDocumentText(laid->document, *text);
    // A 2 cm margin in preview pixels: at 96 dpi, 2 / 2.54 × 96 ≈ 75.6.
    laid->document.setDocumentMargin(2 / 2.54 * dpi);
    // The paint rect in points is converted to pixels; at 96 dpi a 540 × 720 pt rect gives 720 ×
    // 960 pixel pages.
    laid->document.setPageSize(sheet.paintRect(QPageLayout::Point).size() * dpi / 72);

    TWPrintJob::Pages pages;
    // The job always gets the sheet fixed above, and preparation fails when the document has no
    // pages.
    pages.prepare = [laid, sheet](QPageLayout &chosen, int &count, QString *) {
        chosen = sheet;
        count = laid->document.pageCount();
        return count > 0;
    };
    pages.drawPage = [laid](QPainter &painter, int page) {
        // Each page is its band of the laid-out text, scaled to the paper.
        const QSizeF body = laid->document.pageSize();
        const QPaintDevice *device = painter.device();
        // With no device or an empty page size nothing is drawn, yet the page still reports
        // success.
        if (!device || body.isEmpty())
            return true;
        painter.scale(device->width() / body.width(), device->height() / body.height());
        // Pages count from 1: with 960-pixel pages, page 3 is shifted up by 1920, and the clip
        // below spans y 1920 to 2880.
        painter.translate(0, -(page - 1) * body.height());
        const QRectF view(0, (page - 1) * body.height(), body.width(), body.height());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        // The text is drawn black whatever the palette's text colour.
        context.palette.setColor(QPalette::Text, Qt::black);
        laid->document.documentLayout()->draw(&painter, context);
        return true;
    };
    auto *job = new TWPrintJob(std::move(pages), TWPrintJob::destinationOf(printer),
                               printJobName(), m_window,
                               TWLocalizedString("DadoZiz", QStringLiteral("The outline could not be printed.")));
    job->start();
    return job;
}
