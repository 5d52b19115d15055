/*
 * Runs one shared Print sheet for a map: it lays the map out across a grid of pages, lets the user
 * choose the page count, the map's size, its position and its background, and shows a scaled
 * preview. Each setting change goes through update(), which redoes the page layout and then the
 * preview. The preview then reloads the sheet's controls, which are found by object name. Print
 * closes the sheet, keeps the pages computed from the shared view, and hands them to a print
 * dialog and then a TWPrintJob. m_reloading keeps control changes made by the code from feeding
 * back into the setters.
 */
#include "mapdrawing/TWCPrintController.h"

#include "mapdrawing/TWMapImages.h"
#include "mapdrawing/TWMap_Drawing.h"
#include "mapdrawing/TWPrintJob.h"
#include "mapdrawing/TWPrintSetup.h"
#include "model/TWMap.h"
#include "platform/TWLocalizedString.h"
#include "render/DrawingContext.h"
#include "render/PictureDrawing.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPageSize>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The slider's positions between m_minMapSize and m_maxMapSize; the slider handler and
// reloadControls() convert between a position and a factor in opposite directions.
constexpr int sliderSteps = 1000;
// The preview is at most this many pixels each way.
constexpr qreal previewPixels = 360;

// The size a picture of the map made as a PDF page has: whole points, as
// the page size rounds them.
Size pictureSizeFor(Size bounds)
{
    // QPageSize rounds the size to whole points, so the picture matches the page a PDF picture of
    // the map would get.
    const QSizeF points = QPageSize(bounds.toQt(), QPageSize::Point).size(QPageSize::Point);
    return Size(float(points.width()), float(points.height()));
}

} // namespace

TWCPrintController &TWCPrintController::sharedPrintController()
{
    // Made on first use and kept for the program's life, so every document shares this one
    // controller and its view.
    static TWCPrintController *controller = new TWCPrintController;
    return *controller;
}

TWCPrintController::TWCPrintController() : m_view(Size(100, 100))
{
    // The preview's pictures were placeholders until now.
    connect(&PictureEvents::shared(), &PictureEvents::picturesReady, this, [this] {
        // The handler is skipped while no sheet is open, so no preview is drawn.
        if (isOpen())
            updatePreview();
    });
}

TWCPrintController::~TWCPrintController()
{
    // QPointer yields null once the sheet has been deleted, so this deletes nothing when no sheet
    // is left.
    delete m_sheet.data();
}

Size TWCPrintController::pageSize() const
{
    // With the map gone, the default print setup gives the page size.
    const std::shared_ptr<TWMap> map = m_map.lock();
    const QPageLayout layout =
        TWPrintSetup::pageLayout(map ? map->printSetupDictionary() : OrderedDictionary());
    return TWPrintSetup::imageableBounds(layout).size;
}

// --- opening and closing ---

void TWCPrintController::printMap(const std::shared_ptr<TWMap> &map, QWidget *window)
{
    if (!map)
        return;
    // One sheet at a time: the one open comes forward rather than nothing.
    if (isOpen()) {
        // Returns without taking the new map, so the open sheet keeps its own map.
        TWPrintSetup::bringSheetForward(m_sheet);
        return;
    }
    m_map = map;
    // Light labels on a dark background would come out white on white.
    if (TWMapImages::hasDarkBackground(*map))
        m_printBackground = true;
    // This must come before setMapSize(): layOutPages() sets m_originalMapSize and m_maxMapSize,
    // which that call reads.
    layOutPages();
    setMapSize(m_maxMapSize); // as large as fits, previewed once
    buildSheet(window);
    m_sheet->open();
}

void TWCPrintController::closeSheet()
{
    if (m_sheet) {
        m_sheet->hide();
        // deleteLater rather than delete, because this runs from the sheet's own button and
        // rejected signals while the sheet is still handling them.
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }
}

void TWCPrintController::cancel()
{
    closeSheet();
}

void TWCPrintController::print()
{
    const std::shared_ptr<TWMap> map = m_map.lock();
    // The parent and the map are read before closeSheet() clears m_sheet.
    QWidget *window = m_sheet ? m_sheet->parentWidget() : nullptr;
    closeSheet();
    if (!map)
        return;
    const QPageLayout layout = TWPrintSetup::pageLayout(map->printSetupDictionary());
    const QString name = TWPrintJob::jobName(map->document(), window);
    // Another document's sheet may redraw the shared view while the print
    // runs: the print keeps the picture chosen on its own sheet.
    TWPrintJob::Pages pages = m_view.printPages(layout);
    // Shared with the finished handler so the printer outlives the dialog, which deletes itself on
    // close.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setPageLayout(layout);
    printer->setDocName(name);
    auto *dialog = new QPrintDialog(printer.get(), window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The pages are fixed by the sheet's grid, so the dialog offers no page range.
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);
    connect(dialog, &QDialog::finished, this,
            [this, printer, pages, name, window = QPointer<QWidget>(window)](int result) {
                if (result != QDialog::Accepted) {
                    emit printOperationDidRun(false);
                    return;
                }
                // A QPointer stands in for the window, so the job gets null if the window closed
                // while the dialog was open.
                auto *job = new TWPrintJob(pages, TWPrintJob::destinationOf(*printer), name, window);
                connect(job, &TWPrintJob::finished, this,
                        [this](bool success) { emit printOperationDidRun(success); });
                job->start();
            });
    dialog->open();
}

// --- the settings ---

void TWCPrintController::setPagesWide(int pages)
{
    // The same 1 to 100 range as the spin boxes.
    m_pagesWide = std::clamp(pages, 1, 100);
    update();
}

void TWCPrintController::setPagesHigh(int pages)
{
    m_pagesHigh = std::clamp(pages, 1, 100);
    update();
}

void TWCPrintController::setPrintBackground(bool print)
{
    m_printBackground = print;
    update();
}

int TWCPrintController::alignment() const
{
    const int index = int(m_view.alignment());
    // Any value outside the nine grid positions reads as 0, the top-left button.
    return index >= 0 && index <= 8 ? index : 0;
}

void TWCPrintController::setAlignment(int index)
{
    // An index out of range leaves the alignment as it was, but the layout is still redone.
    if (index >= 0 && index <= 8)
        m_view.setAlignment(TWCPrintImageView::Alignment(index));
    update();
}

void TWCPrintController::setMapSize(float factor)
{
    // A factor that is zero, negative or not finite keeps the previous size, which is then applied
    // again: original 500×300 at 2 gives a picture of 1000×600.
    if (std::isfinite(factor) && factor > 0)
        m_mapSize = factor;
    m_view.setPictureSize(
        Size(m_originalMapSize.width * m_mapSize, m_originalMapSize.height * m_mapSize));
    updatePreview();
}

// --- updates ---

void TWCPrintController::update()
{
    layOutPages();
    updatePreview();
}

void TWCPrintController::layOutPages()
{
    // This runs first because updateSizeBindings() below needs the new m_originalMapSize.
    updateMapImage();
    const Size page = pageSize();
    m_view.setPageSize(page);
    // The frame is the whole grid of pages: 2 wide and 3 high of 540×720 gives 1080×2160.
    m_view.setFrameSize(Size(m_pagesWide * page.width, m_pagesHigh * page.height));
    const std::shared_ptr<TWMap> map = m_map.lock();
    const QPageLayout layout =
        TWPrintSetup::pageLayout(map ? map->printSetupDictionary() : OrderedDictionary());
    m_view.setPrintOrigin(TWPrintSetup::imageableBounds(layout).origin);
    updateSizeBindings();
}

void TWCPrintController::updateMapImage()
{
    const std::shared_ptr<TWMap> map = m_map.lock();
    // Cleared first, so a map that is gone or has no finite bounds leaves an empty picture of size
    // zero.
    m_view.setPicture(std::nullopt);
    m_view.setPictureDrawer(nullptr);
    m_originalMapSize = Size();
    if (map) {
        const Rect source = map->getBoundingDrawingRectForAllGraphics();
        if (!source.isEmpty() && std::isfinite(source.size.width) &&
            std::isfinite(source.size.height)) {
            m_originalMapSize = pictureSizeFor(source.size);
            // The background choice is copied into the drawer, so changing it means building a new
            // drawer; update() does this through layOutPages().
            const bool background = m_printBackground;
            // A weak pointer, so the drawer does not keep a closed map alive, and it draws nothing
            // once the map is gone.
            std::weak_ptr<TWMap> weak = map;
            // The preview and the print draw the map itself, without
            // selection and with the background as asked; the map's own
            // settings are left alone.
            m_view.setPictureDrawer(
                [weak, source, background](const DrawingContext &context, const Rect &target) {
                    if (const std::shared_ptr<TWMap> m = weak.lock())
                        TWMapDrawing::drawMapInRect(context, *m, target, source,
                                                    TWMapExpansionState::defaultExpansionState(),
                                                    background);
                });
        }
    }
    m_view.setPictureSize(
        Size(m_originalMapSize.width * m_mapSize, m_originalMapSize.height * m_mapSize));
}

void TWCPrintController::updateSizeBindings()
{
    const Size frame = m_view.frameSize();
    const float w = m_originalMapSize.width, h = m_originalMapSize.height;
    // The largest factor at which the map still fits the frame: frame 1080×2160 and map 540×400
    // give min(2, 5.4) = 2. m_mapSize itself is not clamped here.
    float maximum = w > 0 && h > 0 ? std::min(frame.width / w, frame.height / h) : 1.0f;
    if (!std::isfinite(maximum) || maximum <= 0)
        maximum = 1.0f;
    m_maxMapSize = maximum;
    emit maxMapSizeChanged(m_maxMapSize);
}

void TWCPrintController::updatePreview()
{
    const Size frame = m_view.frameSize();
    const qreal longest = std::max(frame.width, frame.height);
    // This shrinks the longest side to 360 pixels and never enlarges: 2160 gives 1/6, while a
    // 200×100 frame stays at 1.
    const qreal scale = longest > 0 ? std::min<qreal>(1, previewPixels / longest) : 1;
    m_preview = m_view.previewImage(scale);
    emit previewChanged(m_preview);
    reloadControls();
}

// --- the sheet ---

void TWCPrintController::buildSheet(QWidget *window)
{
    auto *sheet = new QDialog(window);
    sheet->setWindowTitle(tr("Print"));
    // Window-modal over the document's window, application-modal when there is none.
    sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(sheet);

    auto *preview = new QLabel;
    // The object names are how reloadControls() finds each control again, so renaming one here
    // breaks its reload.
    preview->setObjectName("preview");
    preview->setAlignment(Qt::AlignCenter);
    preview->setMinimumSize(int(previewPixels) / 2, int(previewPixels) / 2);
    layout->addWidget(preview);

    auto *form = new QFormLayout;
    auto *wide = new QSpinBox;
    wide->setObjectName("pagesWide");
    wide->setRange(1, 100);
    auto *high = new QSpinBox;
    high->setObjectName("pagesHigh");
    high->setRange(1, 100);
    form->addRow(tr("Pages wide:"), wide);
    form->addRow(tr("Pages high:"), high);
    auto *size = new QSlider(Qt::Horizontal);
    size->setObjectName("mapSize");
    size->setRange(0, sliderSteps);
    form->addRow(tr("Size:"), size);

    auto *grid = new QGridLayout;
    const QStringList arrows{"↖", "↑", "↗", "←", "•", "→", "↙", "↓", "↘"};
    auto *positions = new QButtonGroup(sheet);
    positions->setExclusive(true);
    for (int index = 0; index <= 8; ++index) {
        auto *button = new QToolButton;
        button->setObjectName(QStringLiteral("alignment%1").arg(index));
        button->setCheckable(true);
        button->setText(arrows[index]);
        button->setFixedSize(22, 22);
        positions->addButton(button, index);
        // Indices 0 to 8 fill the grid row by row: index 5 goes to row 1, column 2, matching the
        // arrow list's order.
        grid->addWidget(button, index / 3, index % 3);
    }
    auto *gridHolder = new QWidget;
    gridHolder->setLayout(grid);
    form->addRow(tr("Position:"), gridHolder);
    auto *background = new QCheckBox(tr("Print the background"));
    background->setObjectName("printBackground");
    form->addRow(background);
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox;
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName("cancel");
    QPushButton *print = buttons->addButton(tr("Print"), QDialogButtonBox::AcceptRole);
    print->setObjectName("print");
    print->setDefault(true);
    layout->addWidget(buttons);

    // Set before reloadControls(), which does nothing without a sheet; the handlers are connected
    // only after this first fill.
    m_sheet = sheet;
    reloadControls();

    connect(wide, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_reloading)
            setPagesWide(v);
    });
    connect(high, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_reloading)
            setPagesHigh(v);
    });
    connect(size, &QSlider::valueChanged, this, [this](int step) {
        if (!m_reloading)
            setMapSize(m_minMapSize + (m_maxMapSize - m_minMapSize) * step / float(sliderSteps));
    });
    // Not guarded: idClicked comes only from clicks, not from the setChecked() call in
    // reloadControls().
    connect(positions, &QButtonGroup::idClicked, this, [this](int id) { setAlignment(id); });
    connect(background, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_reloading)
            setPrintBackground(on);
    });
    connect(cancel, &QPushButton::clicked, this, &TWCPrintController::cancel);
    connect(print, &QPushButton::clicked, this, &TWCPrintController::print);
    // Escape and the close button end it as Cancel does: a sheet only hidden
    // would keep Print from opening another.
    connect(sheet, &QDialog::rejected, this, &TWCPrintController::cancel);
}

void TWCPrintController::reloadControls()
{
    if (!m_sheet)
        return;
    // setValue and setChecked emit change signals, and the handlers check this flag to ignore
    // them.
    m_reloading = true;
    if (auto *wide = m_sheet->findChild<QSpinBox *>("pagesWide"))
        wide->setValue(m_pagesWide);
    if (auto *high = m_sheet->findChild<QSpinBox *>("pagesHigh"))
        high->setValue(m_pagesHigh);
    if (auto *size = m_sheet->findChild<QSlider *>("mapSize")) {
        const float span = m_maxMapSize - m_minMapSize;
        // The inverse of the slider handler: factor 1.1 between 0.1 and 2.1 gives position 500.
        // When there is no span, the slider sits at the end.
        const float step = span > 0 ? (m_mapSize - m_minMapSize) / span * sliderSteps : sliderSteps;
        size->setValue(int(std::lround(std::clamp(step, 0.0f, float(sliderSteps)))));
    }
    if (auto *position =
            m_sheet->findChild<QToolButton *>(QStringLiteral("alignment%1").arg(alignment())))
        position->setChecked(true);
    if (auto *background = m_sheet->findChild<QCheckBox *>("printBackground"))
        background->setChecked(m_printBackground);
    if (auto *preview = m_sheet->findChild<QLabel *>("preview"))
        preview->setPixmap(QPixmap::fromImage(m_preview));
    m_reloading = false;
}
