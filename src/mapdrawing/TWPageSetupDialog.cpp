/*
 * Builds a dialog with two combo boxes, one for paper and one for orientation, filled from a page
 * layout, and later reads the edited layout back from them. The paper list comes from the default
 * printer's supported sizes. When there is no printer, or it reports none, the list is every
 * standard size except Custom. A current size that the list lacks is put first so it stays
 * selectable. pageLayout() starts from the layout given, swaps in the chosen paper only when it
 * differs, and then always applies the chosen orientation.
 */
#include "mapdrawing/TWPageSetupDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPageSize>
#include <QPrinterInfo>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// The printer's own papers, or every standard size when there is no printer
// and pages go to a file.
QList<QPageSize> availablePapers()
{
    // A null default printer gives an empty list, and so does a printer that reports no sizes;
    // either way the loop below falls back to the standard ids.
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    QList<QPageSize> papers = printer.isNull() ? QList<QPageSize>() : printer.supportedPageSizes();
    if (papers.isEmpty())
        for (int id = 0; id <= int(QPageSize::LastPageSize); ++id)
            if (id != int(QPageSize::Custom))
                papers.append(QPageSize(QPageSize::PageSizeId(id)));
    return papers;
}

// Ids must match; Custom sizes all share one id, so they must also agree in whole points, e.g.
// Custom 500×700 and Custom 500×701 count as different papers.
bool samePaper(const QPageSize &a, const QPageSize &b)
{
    return a.id() == b.id() &&
           (a.id() != QPageSize::Custom ||
            a.size(QPageSize::Point).toSize() == b.size(QPageSize::Point).toSize());
}

} // namespace

TWPageSetupDialog::TWPageSetupDialog(const QPageLayout &layout, QWidget *parent)
    : QDialog(parent), m_layout(layout.isValid() ? layout : QPageLayout())
{
    setWindowTitle(tr("Page Setup"));
    // Blocks only the parent window when there is one, otherwise the whole application.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto *form = new QFormLayout;

    m_paper = new QComboBox;
    m_paper->setObjectName(QStringLiteral("paperSize"));
    const QPageSize current = m_layout.pageSize();
    QList<QPageSize> papers = availablePapers();
    // A size read from a file that no list holds is kept as it is.
    if (current.isValid() && std::none_of(papers.begin(), papers.end(), [&](const QPageSize &p) {
            return samePaper(p, current);
        }))
        papers.prepend(current);
    for (const QPageSize &paper : papers) {
        m_paper->addItem(paper.name(), QVariant::fromValue(paper));
        // Selects the matching entry; with an invalid current size nothing is selected here and
        // the combo box stays on its first item.
        if (current.isValid() && samePaper(paper, current))
            m_paper->setCurrentIndex(m_paper->count() - 1);
    }
    form->addRow(tr("Paper size:"), m_paper);

    m_orientation = new QComboBox;
    m_orientation->setObjectName(QStringLiteral("orientation"));
    m_orientation->addItem(tr("Portrait"), int(QPageLayout::Portrait));
    m_orientation->addItem(tr("Landscape"), int(QPageLayout::Landscape));
    // Any orientation other than Landscape shows as Portrait.
    m_orientation->setCurrentIndex(m_layout.orientation() == QPageLayout::Landscape ? 1 : 0);
    form->addRow(tr("Orientation:"), m_orientation);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layoutBox = new QVBoxLayout(this);
    layoutBox->addLayout(form);
    layoutBox->addWidget(buttons);
}

QPageLayout TWPageSetupDialog::pageLayout() const
{
    QPageLayout chosen = m_layout;
    const QVariant paper = m_paper->currentData();
    // Guards against an empty list, where currentData() holds no page size and the layout's paper
    // is left unchanged.
    if (paper.canConvert<QPageSize>()) {
        const QPageSize size = paper.value<QPageSize>();
        // The printer's limits are kept; margins the new sheet cannot hold are
        // narrowed to it.
        if (!samePaper(size, m_layout.pageSize()))
            chosen.setPageSize(size, m_layout.minimumMargins());
    }
    // The item data is the enum's int value, so the cast restores the exact orientation.
    chosen.setOrientation(QPageLayout::Orientation(m_orientation->currentData().toInt()));
    return chosen;
}
